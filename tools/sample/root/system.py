# The sample installation's start script: opens the game window, logs through "dbg", reads a localised
# text and a file from the packs, plays a sound and music, shows the login window, whose id and password
# fields take typing through the input method, logs in to the sample server, shows a chat window that
# takes a typed line, opens a page in the web page window, draws the world with the names over its
# characters under the interface's windows, shows two effects and the bolt the sample server's guard sends
# flying, and runs the frame loop until the window is closed.
import os
import sys
import types

import app
import dbg
import effect
import grpText
import pack
import snd
import wndMgr

COMMAND_LINE = __COMMAND_LINE__.split()


def option(name, default):
    for word in COMMAND_LINE:
        if word.startswith(name + "="):
            return word[len(name) + 1:]
    return default


def read_locale_text(name):
    """Lines "KEY<tab>text" of a localised file of the locale's folder; none when it is missing or damaged
    (a half of the file would give half of the window's words)."""
    texts = {}
    path = app.GetLocalePath() + "/" + name
    if not read_pack_text(path):
        return texts
    handle = app.OpenTextFile(path)
    try:
        for index in range(app.GetTextFileLineCount(handle)):
            line = app.GetTextFileLine(handle, index)
            if "\t" in line:
                key, text = line.split("\t", 1)
                texts[key] = text
    finally:
        app.CloseTextFile(handle)
    return texts


def read_pack_text(name):
    """The bytes of a text of the packs; b"" with a line saying so when it is missing, empty or cut short (a
    text of the installation ends with a line break)."""
    text = pack.Get(name) or b""
    if not text.endswith((b"\n", b"\r")):
        dbg.TraceError("system.py: %s is missing or damaged; going on without it" % name)
        return b""
    return text


def make_text(text, x, y, color=0xFFFFFFFF, font="Arial:18"):
    handle = grpText.Generate()
    grpText.SetFontName(handle, font)
    grpText.SetFontColor(handle, color)
    grpText.SetText(handle, text)
    grpText.SetPosition(handle, x, y)
    grpText.Update(handle)
    return handle


# Lines in several scripts, laid out in the packs' fonts for the report (never drawn).
SAMPLE_LINES = [
    ("Latin", "Quorvan: the sample installation draws text."),
    ("Korean", "\ud55c\uad6d\uc5b4: \uc0d8\ud50c \uc124\uce58\ub97c \ud658\uc601\ud569\ub2c8\ub2e4."),
    ("Vietnamese", "Ti\u1ebfng Vi\u1ec7t: Ch\u00e0o m\u1eebng \u0111\u1ebfn v\u1edbi b\u1ea3n m\u1eabu."),
]


def make_sample_texts():
    return [make_text(text, 24, 24 + 30 * index) for index, (_, text) in enumerate(SAMPLE_LINES)]


class _Painter:
    """The handler of a window that draws what render() draws, in its place among the windows."""
    def __init__(self, render):
        self.render = render

    def OnRender(self):
        self.render()


def load_pack_module(name):
    """A module of the start scripts that the packs carry (the interpreter imports only from disk)."""
    source = pack.Get(name + ".py")
    if not source:
        raise ImportError("%s.py is missing or damaged: update the game to repair it" % name)
    # Each module ends with a line that names it: one cut short lacks it, though what is left of it may
    # still read as a script.
    if not source.rstrip().endswith(("# end of %s.py" % name).encode()):
        raise ImportError("%s.py is damaged (cut short): update the game to repair it" % name)
    try:
        code = compile(source, name + ".py", "exec")
    except (SyntaxError, ValueError) as error:
        raise ImportError("%s.py is damaged (%s): update the game to repair it" % (name, error)) from None
    module = types.ModuleType(name)
    exec(code, module.__dict__)
    sys.modules[name] = module
    return module


class LoginStatus:
    """Logs in to the sample server and logs each step."""

    def __init__(self):
        self.login = None
        self.state = None
        self.detail = ""
        self.Poll()

    def Start(self, auth, game, mark, account=None):
        sample_login = load_pack_module("sample_login")
        self.login = sample_login.SampleLogin(("127.0.0.1", auth), ("127.0.0.1", game), ("127.0.0.1", mark),
                                              report=self.Report, **({"account": account} if account else {}))
        self.login.Start()
        self.Poll()

    def Report(self, line):
        dbg.TraceError("system.py: login: %s" % line)
        self.detail = line

    def Poll(self):
        state = self.login.state if self.login else "idle"
        if state != self.state:
            self.state = state
            dbg.TraceError("system.py: login: %s" % state)

    def Done(self):
        return self.login is None or self.login.Done()


class NewsPage:
    """The packs' sample page in the game's web page window, at the right of the login window and as tall
    as it; shown beside the login window, not over the world. The web view reads files, so the page is
    copied out of the packs first."""
    def __init__(self, width, height):
        self.shown = False
        self.Layout(width, height)

    def Layout(self, width, height):
        self.rect = (width - 320, 24, width - 16, (height + 260) // 2)
        if app.IsWebPageMode():
            app.MoveWebPage(self.rect)

    def Show(self):
        # A page already open stays as it is: each failed login in a row would load it anew.
        if self.shown and app.IsWebPageMode():
            return 1
        page = read_pack_text("sample/news_html.txt")
        if not page:
            return 0
        path = os.path.join(os.getcwd(), "web", "news.html")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(page)
        app.ShowWebPage("file://" + path, self.rect)
        self.shown = bool(app.IsWebPageMode())
        return app.IsWebPageMode()

    def Hide(self):
        self.shown = False
        app.HideWebPage()


def open_login_window(login_window):
    """Shows the login window over the game window; "Exit" closes the client. The login remembered at the
    last start is filled in, else the sample account's."""
    def on_login(login, password):
        dbg.TraceError("system.py: login requested for %s" % login)
    window = login_window.LoginWindow(on_login, app.Exit)
    window.FillAccount(option("login", "sample"), "sample")
    return window


class SampleScene:
    """A spark and a square placed before the camera, below the login window, and the trailing bolt the
    sample server's characters launch at each other; the world's effects and projectiles are updated and
    drawn by app.UpdateGame and app.RenderGame."""
    BOLT = effect.FLY_EXP

    def __init__(self):
        app.SetCenterPosition(0.0, 0.0, 0.0)
        app.SetCamera(320.0, 8.0, 0.0, 20.0)
        effect.RegisterEffect("effect/sample/spark.mse")
        effect.RegisterEffect("effect/sample/square.mse")
        effect.RegisterIndexedFlyData(self.BOLT, effect.INDEX_FLY_TYPE_NORMAL, "effect/sample/bolt.msf")
        self.spark = self.square = 0
        self.effectsAt = ((-30.0, 0.0, -50.0), (30.0, 0.0, -50.0))

    def CreateEffects(self):
        # Effects start at the selected character, so they wait for one; then they are moved apart.
        self.spark = effect.CreateEffect("effect/sample/spark.mse")
        self.square = effect.CreateEffect("effect/sample/square.mse") if self.spark else 0
        if self.spark:
            self.MoveEffects(*self.effectsAt)
            dbg.TraceError("system.py: effects %d and %d placed" % (self.spark, self.square))

    def MoveEffects(self, spark_at, square_at):
        self.effectsAt = (spark_at, square_at)
        effect.SetPosition(self.spark, *spark_at)
        effect.SetPosition(self.square, *square_at)

    def Update(self):
        if not self.spark:
            self.CreateEffects()
        app.UpdateGame()

    def Render(self):
        app.RenderGame()


class Game:
    def __init__(self, frames_to_run, login, quit_after_login):
        self.frames = 0
        self.frames_to_run = frames_to_run
        self.login = login
        self.quit_after_login = quit_after_login
        self.scene = SampleScene()
        self.overlays = []  # parts of the game that update and draw every frame
        # The world is drawn by the lowest window of all, so that every interface window covers it and
        # the names over its characters.
        self.world = wndMgr.Register(_Painter(self.RenderWorld), "GAME")
        wndMgr.SetWindowSize(self.world, 0, 0)
        wndMgr.Show(self.world)
        # Whether the world is drawn: out of the game the login window stands on a plain backdrop.
        self.show_world = lambda: True
        self.world_frames = 0
        self.after_first_frame = None
        # Parts laid out from the window's size (Layout(width, height)), again whenever it changes.
        self.layouts = []
        self.size = None
        # The boxes (name, left, top, right, bottom) of the game's windows, told after each layout.
        self.places = None

    def Update(self, x, y):
        if self.frames and self.after_first_frame:
            self.after_first_frame()
            self.after_first_frame = None
        size = (wndMgr.GetScreenWidth(), wndMgr.GetScreenHeight())
        if size != self.size and size[0] > 0 and size[1] > 0:
            self.size = size
            for part in self.layouts:
                part.Layout(*size)
            dbg.TraceError("system.py: layout: the windows laid out for %dx%d" % size)
            if self.places:
                dbg.TraceError("system.py: layout: %dx%d: %s" % (size + (", ".join(
                    "%s (%d, %d, %d, %d)" % place for place in self.places()),)))
        self.scene.Update()
        for overlay in self.overlays:
            overlay.Update()

    def RenderWorld(self):
        if not self.show_world():
            return
        self.world_frames += 1
        self.scene.Render()
        for overlay in self.overlays:
            render = getattr(overlay, "RenderWorld", None)
            if render:
                render()

    def Render(self):
        for overlay in self.overlays:
            render = getattr(overlay, "Render", None)
            if render:
                render()
        self.login.Poll()
        self.frames += 1
        if self.quit_after_login and self.login.Done():
            app.Exit()
        elif self.frames_to_run and self.frames >= self.frames_to_run:
            app.Exit()

    def ChangeCursor(self, number):
        pass


def main():
    dbg.TraceError("system.py: start, locale %s, code page %d" % (app.GetLocaleName(), app.GetDefaultCodePage()))
    locale_data = app.LoadLocaleData(app.GetLocalePath())
    dbg.TraceError("system.py: locale data %s" % ("loaded" if locale_data else "failed to load"))
    if not locale_data:
        # Without its items, monsters and skills the game would play a world it cannot name; the client
        # has told the player which table is damaged.
        return
    texts = read_locale_text("locale_game.txt")
    title = texts.get("WINDOW_TITLE", "Quorvan")
    about = read_pack_text("sample/about.txt")
    if about:
        dbg.TraceError("system.py: %s" % about.decode("utf-8", "replace").strip())

    width = int(option("width", "1024"))
    height = int(option("height", "768"))
    app.Create(title, width, height, 1)
    login = LoginStatus()
    ports = (int(option("auth_port", "11002")), int(option("game_port", "13000")), int(option("mark_port", "13001")))
    if option("login_wait", "0") != "1":
        login.Start(*ports)
    game = Game(int(option("frames", "0")), login, option("quit_after_login", "0") == "1")
    app.SetMouseHandler(game)
    app.SetFPS(60)
    chime = snd.PlaySound("sound/ui/sample_chime.wav")
    snd.FadeInMusic("bgm/sample_theme.mp3")
    dbg.TraceError("system.py: sound %s, music fading in" % ("playing" if chime >= 0 else "silent"))
    sample_login_window = load_pack_module("sample_login_window")
    login_window = open_login_window(sample_login_window)
    chat_window = load_pack_module("sample_chat").SampleChat(sample_login_window.EditField, width, height)
    game.overlays.append(chat_window)
    mini_map = load_pack_module("sample_minimap").SampleMiniMap(width, height)
    game.overlays.append(mini_map)
    inventory = load_pack_module("sample_inventory").SampleInventory(width)
    # The window manager tells the hand when an item carried with the mouse is let go.
    wndMgr.SetMouseHandler(inventory.hand)
    game.overlays.append(inventory.hand)
    load_pack_module("sample_motion_sets").load()
    characters = load_pack_module("sample_characters").SampleCharacters()
    game.overlays.append(load_pack_module("sample_world").SampleWorld(login, game.scene,
                                                                      option("quit_when_world_shown", "0") == "1",
                                                                      int(option("walk_frames", "0"))))
    game.overlays.append(characters)
    play = load_pack_module("sample_play").SamplePlay(load_pack_module, login, login_window, chat_window, inventory,
                                                     width, height, option("select_wait", "0") == "1", ports)
    game.overlays.insert(0, play)
    game.show_world = play.ShowsWorld
    hands = load_pack_module("sample_pointer").attach(load_pack_module, game, play, width, height)

    report = option("report", "")
    if report:
        with open(report, "w") as out:
            out.write("title=%s\n" % title)
            out.write("about=%s\n" % about.decode("utf-8", "replace").strip())
            out.write("localedata=%d\n" % locale_data)
            out.write("modules=%s\n" % ",".join(sorted(m for m in ("app", "dbg", "pack", "net", "snd", "wndMgr")
                                                         if __import__(m))))
    web_page = []
    news = NewsPage(width, height)
    game.layouts += [login_window, news, chat_window, mini_map, inventory, play] + hands.parts

    def window_place(name, window):
        x, y = wndMgr.GetWindowGlobalPosition(window)
        return name, x, y, x + wndMgr.GetWindowWidth(window), y + wndMgr.GetWindowHeight(window)
    game.places = lambda: [window_place("gauges", play.hud.gauges.panel),
                           window_place("target", play.hud.target.board),
                           window_place("slots", play.hud.slots.window),
                           ("chat",) + chat_window.Area(), ("chatfield",) + chat_window.FieldArea(),
                           ("minimap",) + mini_map.Area(), window_place("inventory", inventory.grid),
                           window_place("equipment", inventory.equipment.window),
                           window_place("message", play.message_board)]

    def show_page():
        # Once the first frame is out: the page's engine takes a while to load. The play shows and hides
        # the page from then on only, so a login that fails before the first frame does not open it early.
        play.page = news
        web_page.append(news.Show())
        dbg.TraceError("system.py: web page %s" % ("open" if web_page[0] else "not shown"))
    game.after_first_frame = show_page
    dbg.TraceError("system.py: window open, entering the frame loop")
    app.Loop()
    hands.destroy()
    play.destroy()
    login_window.destroy()
    chat_lines = chat_window.LineCount()
    chat_window.destroy()
    mini_map.destroy()
    inventory_icons = inventory.IconCount()
    wndMgr.SetMouseHandler(None)
    inventory.destroy()
    app.SetMouseHandler(None)
    if report:
        texts = make_sample_texts()
        with open(report, "a") as out:
            out.write("frames=%d\n" % game.frames)
            out.write("texts=%s\n" % ",".join("%s:%dx%d" % ((name,) + grpText.GetSize(handle))
                                                for (name, _), handle in zip(SAMPLE_LINES, texts)))
            out.write("login=%s\n" % login.login.state)
            out.write("webpage=%d\n" % (web_page[0] if web_page else 0))
            out.write("effects=%d,%d\n" % (game.scene.spark, game.scene.square))
            out.write("chatlines=%d\n" % chat_lines)
            out.write("inventoryicons=%d\n" % inventory_icons)
    diagnostics = app.GetGraphicDiagnosticStats()
    dbg.TraceError("system.py: post-process: %d frames prepared, %d passes; the world drawn in %d frames" %
                   (diagnostics[0], diagnostics[2], game.world_frames))
    dbg.TraceError("system.py: frame loop left after %d frames" % game.frames)


main()
