# The sample's screens in the order the login passes through them: the login window, the character
# selection, the loading screen, the game's interface, and back to the login window when the game server
# goes away. Updated and drawn every frame as one of the start script's overlays.
import dbg
import item
import net
import player
import wndMgr

INVENTORY_CELLS = 20


class GamePhaseWindow:
    """The stream's game-phase window: hands each callback to every handler whose class defines it."""
    def __init__(self, handlers):
        self.handlers = handlers

    def __getattr__(self, name):
        if name.startswith("__"):
            raise AttributeError(name)
        targets = [getattr(handler, name) for handler in self.handlers if hasattr(type(handler), name)]

        def call(*args):
            result = None
            for target in targets:
                result = target(*args) or result
            return result
        return call


class SamplePlay:
    """load(name) gives a module of the start scripts the packs carry."""
    def __init__(self, load, status, login_window, chat, inventory, width, height, wait_for_choice, ports):
        sample_hud, sample_loading, sample_select = load("sample_hud"), load("sample_loading"), load("sample_select")
        self.item_icon = sample_hud.item_icon
        self.status = status
        self.login_window = login_window
        self.chat = chat
        self.inventory = inventory
        self.select = sample_select.SampleSelect(width, height)
        self.loading = sample_loading.SampleLoading(width, height)
        self.hud = sample_hud.SampleHud(width, height, chat.field)
        self.message = sample_hud.text_line(None, 0, 0, "", 0xFFFF8060, "TOP_MOST")
        wndMgr.SetWindowPosition(self.message, (width - 360) // 2, (height - 260) // 2 - 28)
        self.state = None
        self.chosen = ""
        # Chat lines typed in the game go to the server, which says them back.
        chat.field.on_return = self.SendChat
        self.phase_window = GamePhaseWindow([self.hud, self, chat])
        net.SetPhaseWindow(net.PHASE_WINDOW_GAME, self.phase_window)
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
        wndMgr.Hide(self.message)
        self.status.detail = ""
        self.status.Start(*self.ports, account=(login, password))
        self.__Hook()

    def OpenSelect(self, select):
        self.__HideLoginWindow()

        def chosen(slot):
            self.chosen = net.GetAccountCharacterSlotDataString(slot, net.ACCOUNT_CHARACTER_SLOT_NAME)
            self.loading.Show(self.chosen or "the character")
            select(slot)
        self.select.Open(chosen)

    def __HideLoginWindow(self):
        for field in self.login_window.fields.values():
            wndMgr.KillFocus(field.hwnd)
        wndMgr.Hide(self.login_window.board.hwnd)

    def SendChat(self):
        field = self.chat.field
        text = field.GetText().strip()
        if not text and self.hud.opening_chat:
            return
        field.SetText("")
        wndMgr.KillFocus(field.hwnd)
        if not text:
            return
        if self.state == "game":
            net.SendChatPacket(text)
            dbg.TraceError("system.py: chat: sent \"%s\"" % text)
        else:
            self.chat.Send()

    def RefreshInventory(self):
        """The inventory grid shows the player's own items once the server has sent them."""
        cells = [(cell, player.GetItemIndex(cell)) for cell in range(INVENTORY_CELLS)]
        if not any(vnum for _, vnum in cells):
            return
        grid = self.inventory.grid
        for cell, vnum in cells:
            icon = self.item_icon(vnum)
            if icon:
                item_width, item_height = item.GetItemSize()
                wndMgr.SetSlot(grid, cell, vnum, item_width, item_height, icon)
                wndMgr.SetSlotCount(grid, cell, player.GetItemCount(cell))
            else:
                wndMgr.ClearSlot(grid, cell)
        wndMgr.RefreshSlot(grid)

    def __Enter(self, state):
        if state == "select" and not self.select.IsOpen():
            self.__HideLoginWindow()
        elif state == "game":
            self.hud.Show()
            self.RefreshInventory()
            dbg.TraceError("system.py: hud: %s; %d quick slots filled" % (self.hud.gauges.Text(), self.hud.slots.filled))
        elif state in ("disconnected", "failed"):
            self.__BackToLogin("Disconnected from the server." if state == "disconnected" else
                               "The login failed: %s" % self.status.login.error)

    def __BackToLogin(self, why):
        self.hud.Hide()
        self.loading.Hide()
        wndMgr.SetText(self.message, why)
        wndMgr.Show(self.message)
        wndMgr.Show(self.login_window.board.hwnd)
        # A field being typed into keeps the focus (and what it is composing).
        if not any(field.HasFocus() for field in self.login_window.fields.values()):
            self.login_window.fields["id"].Focus()
        dbg.TraceError("system.py: back to the login window: %s" % why)

    def Update(self):
        login = self.status.login
        state = login.state if login else "idle"
        if state != self.state:
            self.__Enter(state)
            self.state = state
        if self.loading.IsShown():
            self.loading.Step(state)
        self.hud.Update()

    def Render(self):
        self.hud.Render()

    def destroy(self):
        net.ClearPhaseWindow(net.PHASE_WINDOW_GAME, self.phase_window)
        self.select.destroy()
        self.loading.destroy()
        self.hud.destroy()
        wndMgr.Destroy(self.message)
