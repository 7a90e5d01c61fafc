# The sample installation's interface scripts, loaded from its packs as its start script loads them, with
# the game's own modules: the game's interface as a player sees it (gauges, target board, quick slots, the
# chat's lines and its open field near the end of a line, inventory, an item's tooltip, the guard's
# dialogue with its answer, the shop window, the minimap), then the loading screen over it; and the login
# window. The test drives them from the engine's side, in steps: each function below is one.
import sys
import types

import app
import chat
import event
import pack
import systemSetting
import wndMgr

_module = types.ModuleType("sample_interface")


def load(name):
    """A module of the start scripts, from the packs."""
    module = types.ModuleType(name)
    exec(compile(pack.Get(name + ".py"), name + ".py", "exec"), module.__dict__)
    sys.modules[name] = module
    return module


class _World:
    """The world under the interface, as the start script's pointer: a window under every other over the
    whole game window, which takes what no window of the interface takes."""
    def __init__(self):
        self.presses = 0

    def OnMouseLeftButtonDown(self):
        self.presses += 1
        return 1


class _Login:
    """The login as the start script's status shows it."""
    state = "select"
    failed_map = ""


class _Status:
    login = _Login()


class _Game:
    overlays = []


def build_game():
    """The game's interface as the play shows it once the player is in the game."""
    width, height = wndMgr.GetScreenWidth(), wndMgr.GetScreenHeight()
    _module.world_handler = _World()
    world = wndMgr.Register(_module.world_handler, "GAME")
    wndMgr.SetWindowPosition(world, 0, 0)
    wndMgr.SetWindowSize(world, width, height)
    wndMgr.Show(world)
    _module.world = world
    login_window = load("sample_login_window")
    chat_window = load("sample_chat").SampleChat(login_window.EditField, width, height)
    minimap = load("sample_minimap").SampleMiniMap(width, height)
    inventory = load("sample_inventory").SampleInventory(width)
    window = login_window.LoginWindow(lambda login, password: None, lambda: None)
    play = load("sample_play").SamplePlay(load, _Status(), window, chat_window, inventory, width, height,
                                          False, (0, 0, 0))
    parts = load("sample_pointer").attach(load, _Game(), play, width, height)
    shop = parts.parts[0]
    # The play goes through the selection into the game: the login window goes, the interface of the game
    # shows.
    play.Update()
    _Login.state = "game"
    play.Update()
    for part in (chat_window, minimap, inventory.hand):
        part.Update()
    # Lines in the chat, one far longer than the window is wide.
    for line in ("Guard: Welcome. Come and see me if you need anything.", "Sample Wolf is defeated.",
                 "sample : " + "a long line " * 40):
        chat_window.Info(line)
    # The chat's field open, its line near its end: the room left shows beside it.
    chat_window.Open()
    chat_window.field.SetText("x" * 60)
    chat_window.Scroll()
    chat_window.Update()
    # The guard's dialogue with its answer, the shop, the target board.
    index = event.RegisterEventSetFromString(
        "Guard[ENTER]The road to the north is quiet today.[ENTER][QUESTION 0;Thank you]")
    play.hud.OpenQuestWindow(0, index)
    event.AllProcessEventSet(index)
    play.hud.dialogue.Update()
    shop.StartShop(0x7001)
    play.hud.SetHPTargetBoard(0x7101, 75)
    _module.play, _module.inventory, _module.chat_window, _module.parts = play, inventory, chat_window, parts
    _module.minimap = minimap
    _module.first_slot = tuple(c + 16 for c in wndMgr.GetWindowGlobalPosition(play.hud.slots.window))


def show_tooltip():
    """The tooltip of the item under the pointer, as a slot shows it when the pointer comes over an item."""
    _module.inventory.tooltip.Show("Red Potion x3")


def show_loading():
    _module.play.loading.Show("Aldren")


def destroy_game():
    _module.parts.destroy()
    _module.play.destroy()
    _module.chat_window.destroy()
    _module.minimap.destroy()
    _module.inventory.destroy()
    wndMgr.Destroy(_module.world)
    chat.Clear()


# ---- The ways back to the login window ----

class _PlayedLogin:
    """A login as the start script's status holds it, moved from phase to phase by the test: the states
    and the failure the sample's own login reports."""
    def __init__(self, account):
        self.account = account
        self.state = "connecting"
        self.error = ""
        self.failed_map = None
        self.pick = None
        self.picked = []

    def Select(self, slot):
        self.picked.append(slot)


class _PlayedStatus:
    def __init__(self):
        self.login = None
        self.detail = ""
        self.started = []

    def Start(self, auth, game, mark, account=None):
        self.started.append(account)
        self.login = _PlayedLogin(account)


def build_play():
    """The play as the start script makes it, its login waiting for the player at the login window and at
    the selection; the first login under way."""
    width, height = wndMgr.GetScreenWidth(), wndMgr.GetScreenHeight()
    login_window = load("sample_login_window")
    chat_window = load("sample_chat").SampleChat(login_window.EditField, width, height)
    inventory = load("sample_inventory").SampleInventory(width)
    window = login_window.LoginWindow(lambda login, password: None, lambda: None)
    window.FillAccount("sample", "sample")
    status = _PlayedStatus()
    play = load("sample_play").SamplePlay(load, status, window, chat_window, inventory, width, height, True,
                                          (0, 0, 0))
    parts = load("sample_pointer").attach(load, _Game(), play, width, height)
    # The account's characters as the server would list them.
    sys.modules["sample_select"].account_characters = lambda: [(0, "Aldren", 12), (1, "Brisa", 7)]
    _module.play, _module.status, _module.login_window = play, status, window
    _module.chat_window, _module.inventory, _module.parts = chat_window, inventory, parts
    _module.ends = sorted(play_module().LOGIN_FAILURES) + ["disconnected"]
    window.submit()
    step()
    _module.allowed = (window.board.hwnd, play.message_board, play.backdrop)


def play_module():
    return sys.modules["sample_play"]


def step():
    """One frame of the play and its parts."""
    _module.play.Update()
    for part in _module.parts.parts + [_module.chat_window, _module.inventory.hand]:
        part.Update()


def reach(phase):
    """Moves the login under way to the phase, as the sample's login and the player would."""
    login = _module.status.login
    if phase == "login":
        login.state = "login"
    if phase in ("selection", "loading", "entering", "game", "selection again"):
        login.state = "select"
        login.pick(login.Select)
        step()
    if phase in ("loading", "entering", "game", "selection again"):
        # Return on the list: the first character.
        _module.play.select.OnKeyDown(app.DIK_RETURN)
        login.state = "loading"
        step()
    if phase in ("entering", "game"):
        login.state = "entering"
        step()
    if phase == "game":
        login.state = "game"
        step()
    if phase == "selection again":
        # The character's map did not load: the selection again, for another choice.
        login.failed_map = "sample_map"
        login.state = "reselect"
        step()
    step()


def end(how):
    """The login ends: lost, closed, refused or unanswered, as the sample's login reports it."""
    login = _module.status.login
    if how == "disconnected":
        login.state = "disconnected" if login.state == "game" else "failed"
        login.error = "CLOSED"
    else:
        login.state, login.error = "failed", how
    step()
    step()
    _module.told = wndMgr.GetText(_module.play.message)
    _module.login_shown = wndMgr.IsShow(_module.login_window.board.hwnd)
    # Where the selection's first row stands (shown or not), and the choices made so far.
    x, y = wndMgr.GetWindowGlobalPosition(_module.play.select.rows[0])
    _module.first_row = (x + 10, y + 8)
    _module.ended = login


def picks():
    """The characters the ended login was asked to enter with."""
    return _module.ended.picked


def end_at_once(how):
    """The login just started ends before the play's next frame (no server to connect to)."""
    wndMgr.Hide(_module.play.message_board)
    _module.status.login.state, _module.status.login.error = "failed", how
    step()
    _module.told = wndMgr.GetText(_module.play.message) if wndMgr.IsShow(_module.play.message_board) else ""


def password_stars():
    """Where the password field's stars stand: a point just past the first third of them, and how many
    there are."""
    field = _module.login_window.fields["password"]
    x, y = wndMgr.GetWindowGlobalPosition(field.hwnd)
    width, height = wndMgr.GetTextSize(field.hwnd)
    _module.stars = (x + width // 3 + 1, y + height // 2)
    _module.star_count = len(field.GetText())


def typing_into():
    """The field that has the keys."""
    return [name for name, field in _module.login_window.fields.items() if field.HasFocus()]


def destroy_play():
    _module.parts.destroy()
    _module.play.destroy()
    _module.chat_window.destroy()
    _module.inventory.destroy()
    _module.login_window.destroy()
    chat.Clear()


# ---- The login window and its "Remember login" box ----

def open_login():
    """The login window as the start script opens it, the account filled in; where its box is."""
    module = load("sample_login_window")
    _module.logins = []
    _module.login_window = module.LoginWindow(lambda login, password: _module.logins.append((login, password)),
                                              lambda: None)
    # The sample's account, as the start script offers it.
    _module.login_window.FillAccount("sample", "sample")
    x, y = wndMgr.GetWindowGlobalPosition(_module.login_window.remember.hwnd)
    _module.remember_box = (x + 8, y + 8)
    _module.login_field = _module.login_window.fields["id"].GetText()
    _module.password_field = _module.login_window.fields["password"].GetText()
    _module.remembering = _module.login_window.IsRemembering()


def type_account(login, password):
    _module.login_window.set_field("id", login)
    _module.login_window.set_field("password", password)


def close_login():
    _module.login_window.destroy()


def kept_login():
    return systemSetting.GetSaveID()


_module.__dict__.update({name: value for name, value in globals().items() if not name.startswith("__")})
sys.modules["sample_interface"] = _module
