# The sample's screens in the order the login passes through them: the login window, the character
# selection, the loading screen, the game's interface, and back to the login window when the game server
# goes away. Updated and drawn every frame as one of the start script's overlays.
import sys

import app
import dbg
import net
import player
import wndMgr

# What a failed login says to the player: by the authentication server's answer, or by what went wrong
# with the connection.
LOGIN_FAILURES = {
    "WRONGPWD": "The password is wrong. Type it again and press Login.",
    "NOID": "There is no account with this login. Check it and press Login.",
    "ALREADY": "This account is already in the game. Wait a moment and press Login again.",
    "FULL": "The server is full. Try again in a while.",
    "BLOCK": "This account is blocked.",
    "TIMEOUT": "The server did not answer. Try again in a moment.",
    "CLOSED": "The server closed the connection. Try again in a moment.",
    "UNKNOWN": "The client closed the connection: the server sent what it cannot read. Check that client and server match.",
    "NOKEY": "This installation is damaged: its login key is missing. Update or reinstall the game.",
    "cannot connect": "The server cannot be reached. Try again in a moment, then press Login.",
}

# What the client says when it turns down a change of what the main character wears.
NOTIFY_MESSAGES = {
    "CANNOT_EQUIP_SHOP": "You cannot change what you wear while a shop is open.",
    "CANNOT_EQUIP_EXCHANGE": "You cannot change what you wear while trading.",
    "CANNOT_EQUIP_ATTACK": "You cannot change what you wear in the middle of an attack.",
}

# What the player is told when the game turns down a shot, an attack or a skill, by the reason it gives.
SHOT_REFUSALS = {
    "EMPTY_ARROW": "You have no arrows. Buy arrows from the guard and right-click them to wear them.",
    "IN_SAFE": "You cannot shoot from a safe place.",
    "DEST_IN_SAFE": "You cannot shoot at someone who stands in a safe place.",
    "NEED_TARGET": "Choose a target first: click a character.",
}
ATTACK_REFUSALS = {
    "IN_SAFE": "You cannot attack from a safe place.",
    "DEST_IN_SAFE": "You cannot attack someone who stands in a safe place.",
}
SKILL_REFUSALS = {
    "NEED_TARGET": "Choose a target first: click a character.",
    "NOT_YET_LEARN": "You have not learnt that skill yet.",
    "WAIT_COOLTIME": "That skill is not ready again yet.",
    "NOT_ENOUGH_HP": "You have too few hit points for that skill.",
    "NOT_ENOUGH_SP": "You have too few spell points for that skill.",
    "IN_SAFE": "You cannot use that skill in a safe place.",
    "CANNOT_ATTACK_ENEMY_IN_SAFE_AREA": "You cannot use that skill on someone in a safe place.",
    "CANNOT_ATTACK": "That skill cannot be used on this target.",
    "CANNOT_APPROACH": "You cannot get close enough to use that skill.",
    "CANNOT_USE_SELF": "That skill cannot be used on yourself.",
    "ONLY_FOR_ALLIANCE": "That skill is only for your allies.",
    "ONLY_FOR_GUILD_WAR": "That skill is only for guild wars.",
    "NOT_MATCHABLE_WEAPON": "That skill needs another weapon.",
    "NOT_HORSE_SKILL": "That skill cannot be used on horseback.",
    "HAVE_TO_RIDE": "That skill is used on horseback.",
    "EQUIP_FISHING_ROD": "That skill needs a fishing rod in hand.",
    "REMOVE_FISHING_ROD": "Put the fishing rod away first.",
    "NEED_EMPTY_BOTTLE": "That skill needs an empty bottle.",
    "NEED_POISON_BOTTLE": "That skill needs a bottle of poison.",
}

# The board of a login failure's message: its least width, and the room on each side of a longer message.
MESSAGE_WIDTH, MESSAGE_MARGIN = 560, 16


def sample_chat_module():
    return sys.modules["sample_chat"]


class GamePhaseWindow:
    """The stream's and the player's game window: hands each callback to every handler whose class
    defines it, and has no other: a callback nobody defines is one the sample does not answer, which the
    client records. The server's commands are left to the game's own handler."""
    def __init__(self, handlers):
        self.handlers = handlers

    def BINARY_ServerCommand_Run(self, line):
        """The server's commands are the game's own to carry out: none is taken here."""
        return 0

    def __getattr__(self, name):
        if name.startswith("__"):
            raise AttributeError(name)
        targets = [getattr(handler, name) for handler in self.handlers if hasattr(type(handler), name)]
        if not targets:
            raise AttributeError(name)

        def call(*args):
            result = None
            for target in targets:
                result = target(*args) or result
            return result
        return call


class Refusals:
    """The game's refusals of what the player tried (a shot, an attack, a skill, a pick-up), each told in
    the chat once: the game raises a refusal several times for one try (the press, the release, the
    reserved action after them), and the same word said again within a moment says nothing new."""
    # Seconds of the game's clock within which the same refusal is not said again.
    AGAIN_AFTER = 1.5

    def __init__(self, chat):
        self.chat = chat
        self.said = None

    def Tell(self, kind, reason, text):
        now = app.GetTime()
        if self.said and self.said[1] == text and now - self.said[0] < self.AGAIN_AFTER:
            return
        self.said = (now, text)
        self.chat.Info(text)
        dbg.TraceError("system.py: refused: %s %s: %s" % (kind, reason, text))

    def OnCannotShot(self, vid, reason):
        self.Tell("shot", reason, SHOT_REFUSALS.get(reason, "You cannot shoot now."))

    def OnCannotShotError(self, vid, reason):
        self.Tell("shot", reason, SHOT_REFUSALS.get(reason, "You cannot shoot now."))

    def OnCannotAttack(self, vid, reason):
        self.Tell("attack", reason, ATTACK_REFUSALS.get(reason, "You cannot attack now."))

    def OnCannotUseSkill(self, vid, reason):
        self.Tell("skill", reason, SKILL_REFUSALS.get(reason, "You cannot use that skill now."))

    def OnCannotPickItem(self):
        self.Tell("pick-up", "owner", "That item is someone else's: you cannot pick it up.")

    def OnCannotMining(self):
        self.Tell("mining", "mounted", "You cannot mine on horseback.")

    def OnFishingWrongPlace(self):
        self.Tell("fishing", "place", "You cannot fish here.")


class Unshown:
    """What the game tells that the sample has no window for: the party, the guild, the friends, the
    skills, private shops and the name of the map entered. Each news is logged once as it changes; the
    windows that would show it are not part of the sample."""
    def __init__(self):
        self.told = {}

    def __Tell(self, what, news):
        if self.told.get(what) == news:
            return
        self.told[what] = news
        dbg.TraceError("system.py: unshown: %s: %s" % (what, news))

    def AddPartyMember(self, pid, name):
        self.__Tell("party member %d" % pid, "%s joined" % name)

    def LinkPartyMember(self, pid, vid):
        self.__Tell("party member %d" % pid, "in view as %d" % vid)

    def RefreshSkill(self):
        self.__Tell("skills", "changed")

    def RefreshMessenger(self):
        self.__Tell("friends", "changed")

    def RefreshGuildInfoPage(self):
        self.__Tell("guild", "changed")

    def RefreshGuildMemberPage(self):
        self.__Tell("guild members", "changed")

    def RefreshTargetBoardByName(self, name):
        self.__Tell("target", name)

    def BINARY_PrivateShop_Disappear(self, vid):
        self.__Tell("private shop %d" % vid, "gone")

    def ShowMapName(self, name, x, y):
        self.__Tell("map", "%s at (%d, %d)" % (name, x, y))

    def BINARY_CheckGameButton(self):
        self.__Tell("game buttons", "checked")

    def RefreshAlignment(self):
        self.__Tell("alignment", "changed")

    def SetAffect(self, affect):
        self.__Tell("affect %d" % affect, "on")

    def ResetAffect(self, affect):
        self.__Tell("affect %d" % affect, "off")

    def ClearAffects(self):
        self.__Tell("affects", "cleared")


class SamplePlay:
    """load(name) gives a module of the start scripts the packs carry."""
    def __init__(self, load, status, login_window, chat, inventory, width, height, wait_for_choice, ports):
        sample_hud, sample_loading, sample_select = load("sample_hud"), load("sample_loading"), load("sample_select")
        self.status = status
        self.login_window = login_window
        self.chat = chat
        self.inventory = inventory
        self.select = sample_select.SampleSelect(width, height)
        self.loading = sample_loading.SampleLoading(width, height)
        self.hud = sample_hud.SampleHud(width, height, chat, inventory.hand, inventory.tooltip, chat.Info)
        # Out of the game a plain backdrop stands behind the login window in place of the world.
        self.backdrop = sample_hud._bar(None, 0, 0, width, height, 0xFF1E2630, "GAME")
        # What went wrong, under the login window's board (the news page stands at the top right), as wide
        # as what it says.
        self.width, self.height = width, height
        self.message_board = sample_hud._bar(None, (width - MESSAGE_WIDTH) // 2, (height + 260) // 2 + 12,
                                             MESSAGE_WIDTH, 32, 0xE0201010)
        self.message = sample_hud.text_line(self.message_board, 0, 8, "", 0xFFFFC0A0, outline=True)
        wndMgr.SetWindowHorizontalAlign(self.message, wndMgr.HORIZONTAL_ALIGN_CENTER)
        wndMgr.SetHorizontalAlign(self.message, wndMgr.TEXT_HORIZONTAL_ALIGN_CENTER)
        wndMgr.Hide(self.message_board)
        self.state = None
        self.chosen = ""
        # The news page beside the login window (Show() and Hide()), if the start script has one: it would
        # stand over the loading screen and the world.
        self.page = None
        # Chat lines typed in the game go to the server, which says them back.
        chat.field.on_return = self.SendChat
        self.refusals = Refusals(chat)
        self.phase_window = GamePhaseWindow([self.hud, self, chat, self.refusals, Unshown()])
        net.SetPhaseWindow(net.PHASE_WINDOW_GAME, self.phase_window)
        # The player's refusals and changes come to the same window.
        player.SetGameWindow(self.phase_window)
        self.wait_for_choice = wait_for_choice
        self.ports = ports
        login_window.on_login = self.OnLogin
        self.__Hook()

    def __Hook(self):
        if self.wait_for_choice and self.status.login:
            self.status.login.pick = self.OpenSelect

    def OnLogin(self, login, password):
        """The login window's "Login": logs in with the typed account unless a login is under way or done."""
        dbg.TraceError("system.py: login requested for %s" % login)
        current = self.status.login
        if current and current.state not in ("failed", "disconnected"):
            return
        wndMgr.Hide(self.message_board)
        self.status.detail = ""
        # A new login: its end is told even where it ends as the last one did (no server, twice).
        self.state = None
        self.status.Start(*self.ports, account=(login, password))
        self.__Hook()

    def OpenSelect(self, select):
        self.__HideLoginWindow()

        def chosen(slot):
            self.chosen = net.GetAccountCharacterSlotDataString(slot, net.ACCOUNT_CHARACTER_SLOT_NAME)
            wndMgr.Hide(self.message_board)
            self.__HidePage()
            self.loading.Show(self.chosen or "the character")
            select(slot)
        self.select.Open(chosen)

    def __HideLoginWindow(self):
        for field in self.login_window.fields.values():
            wndMgr.KillFocus(field.hwnd)
        wndMgr.Hide(self.login_window.board.hwnd)

    def SendChat(self):
        """Return in the chat field: sends its line, and closes it either way."""
        field = self.chat.field
        text = field.GetText().strip()
        if not text and self.hud.opening_chat:
            return
        if not text or self.state != "game":
            self.chat.Send()
            dbg.TraceError("system.py: chat: field closed")
            return
        self.chat.Close()
        # Letters the chat's code page cannot carry would be lost on the way: they go as "?", and the player
        # is told which.
        lost = sample_chat_module().unsendable(text)
        if lost:
            text = "".join("?" if letter in lost else letter for letter in text)
            self.chat.Info("Emoji and letters this chat cannot carry were sent as \"?\".")
            dbg.TraceError("system.py: chat: %d letter(s) the code page cannot carry sent as ?" % len(lost))
        net.SendChatPacket(text)
        dbg.TraceError("system.py: chat: sent \"%s\"" % text)

    def RefreshInventory(self):
        self.inventory.Refresh()

    def RefreshEquipment(self):
        self.inventory.RefreshEquipment()

    def BINARY_AppendNotifyMessage(self, kind):
        """What the client itself turns down, in the player's words in the chat."""
        text = NOTIFY_MESSAGES.get(kind, kind)
        self.chat.Info(text)
        dbg.TraceError("system.py: items: refused: %s" % text)

    def Layout(self, width, height):
        self.width, self.height = width, height
        wndMgr.SetWindowSize(self.backdrop, width, height)
        self.select.Layout(width, height)
        self.loading.Layout(width, height)
        self.hud.Layout(width, height)
        self.__PlaceMessage()

    def ShowsWorld(self):
        """The world is drawn from the loading of the chosen character on, until the player leaves."""
        return self.state in ("loading", "entering", "game")

    def __HidePage(self):
        if self.page:
            self.page.Hide()

    def __Enter(self, state):
        # From the loading screen on, the world takes the whole window.
        if state in ("loading", "entering", "game"):
            self.__HidePage()
        if state == "select" and not self.select.IsOpen():
            self.__HideLoginWindow()
        elif state == "game":
            wndMgr.Hide(self.backdrop)
            self.chat.Show()
            self.hud.Show()
            self.inventory.Show()
            dbg.TraceError("system.py: hud: %s; %d quick slots filled" % (self.hud.gauges.Text(), self.hud.slots.filled))
        elif state == "disconnected":
            self.__BackToLogin("The connection to the game server was lost. Press Login to play again.")
        elif state == "reselect":
            self.__BackToSelection()
        elif state == "failed":
            error = self.status.login.error
            self.__BackToLogin(LOGIN_FAILURES.get(error, "The login failed (%s). Press Login to try again." % error))

    def __BackToLogin(self, why):
        # Whatever the login had reached goes: the selection's list (its rows would choose for a login
        # that has ended), the loading screen, the game's windows.
        self.select.Close()
        self.chosen = ""
        self.hud.Hide()
        self.chat.Hide()
        # What was said in the game left goes with it (a greeting to another character, a wolf's fall).
        self.chat.Clear()
        self.loading.Hide()
        self.inventory.Hide()
        # The old world, its characters, their names and the items on the ground go; so do the player's
        # items and points.
        net.SetOfflinePhase()
        player.Clear()
        wndMgr.Show(self.backdrop)
        if self.page:
            self.page.Show()
        wndMgr.SetText(self.message, why)
        self.__PlaceMessage()
        wndMgr.Show(self.message_board)
        wndMgr.Show(self.login_window.board.hwnd)
        # A field being typed into keeps the focus (and what it is composing).
        if not any(field.HasFocus() for field in self.login_window.fields.values()):
            self.login_window.fields["id"].Focus()
        dbg.TraceError("system.py: back to the login window: %s" % why)

    def __BackToSelection(self):
        """The chosen character's map did not load: the selection again, saying why, for another choice."""
        login = self.status.login
        self.loading.Hide()
        wndMgr.Show(self.backdrop)
        if login.failed_map:
            why = ("The map %s could not be loaded: this installation may be damaged. Choose a character, "
                   "or update the game." % login.failed_map)
        else:
            why = ("No map covers the place the server sent you to. Choose a character, or update the "
                   "game.")
        wndMgr.SetText(self.message, why)
        self.__PlaceMessage()
        wndMgr.Show(self.message_board)
        dbg.TraceError("system.py: back to the selection: %s" % why)
        self.OpenSelect(login.Select)

    def __PlaceMessage(self):
        """The message under the login window's board, as wide as what it says."""
        text_width, _ = wndMgr.GetTextSize(self.message)
        board_width = min(self.width, max(MESSAGE_WIDTH, text_width + 2 * MESSAGE_MARGIN))
        wndMgr.SetWindowSize(self.message_board, board_width, 32)
        wndMgr.SetWindowPosition(self.message_board, (self.width - board_width) // 2, (self.height + 260) // 2 + 12)

    def Update(self):
        login = self.status.login
        state = login.state if login else "idle"
        if state != self.state:
            self.__Enter(state)
            self.state = state
        if self.loading.IsShown():
            self.loading.Step(state)
        self.hud.Update()

    def destroy(self):
        net.ClearPhaseWindow(net.PHASE_WINDOW_GAME, self.phase_window)
        player.SetGameWindow(None)
        self.select.destroy()
        self.loading.destroy()
        self.hud.destroy()
        wndMgr.Destroy(self.message_board)
        wndMgr.Destroy(self.backdrop)
