# The sample installation's start script: opens the game window, logs through "dbg", reads a localised
# text and a file from the packs, plays a sound and music, shows the login window and runs the frame loop
# until the window is closed.
import app
import dbg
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
    """Lines "KEY<tab>text" of a localised file of the locale's folder."""
    texts = {}
    handle = app.OpenTextFile(app.GetLocalePath() + "/" + name)
    try:
        for index in range(app.GetTextFileLineCount(handle)):
            line = app.GetTextFileLine(handle, index)
            if "\t" in line:
                key, text = line.split("\t", 1)
                texts[key] = text
    finally:
        app.CloseTextFile(handle)
    return texts


LOGIN_PICTURES = "sample/login/"
LOGIN_FONT = "Arial:14"


class Widget:
    """A window of the interface and the callbacks it raises; the handler the window calls."""
    def __init__(self, register, layer="UI", parent=None, x=0, y=0):
        self.hwnd = register(self, layer)
        if parent:
            wndMgr.SetParent(self.hwnd, parent.hwnd)
        wndMgr.SetWindowPosition(self.hwnd, x, y)
        self.events = {}

    def show(self):
        wndMgr.Show(self.hwnd)
        return self

    def __getattr__(self, name):
        # Callbacks the window raises; only those given an action do anything.
        if name.startswith("On") or name in ("CallEvent", "DownEvent", "ShowToolTip", "HideToolTip"):
            return self.events.get(name, lambda *args: None)
        raise AttributeError(name)


def text_line(parent, x, y, text, color=0xFFE8DFC8, secret=False):
    line = Widget(wndMgr.RegisterTextLine, parent=parent, x=x, y=y)
    wndMgr.SetFontName(line.hwnd, LOGIN_FONT)
    wndMgr.SetFontColor(line.hwnd, color)
    wndMgr.SetSecret(line.hwnd, 1 if secret else 0)
    wndMgr.SetText(line.hwnd, text)
    return line.show()


class LoginWindow:
    """The sample login window: a board with the id and password fields and two buttons. The fields show
    what the edit buffer holds; on_login receives the id and the password."""
    def __init__(self, on_login, on_exit):
        width, height = wndMgr.GetScreenWidth(), wndMgr.GetScreenHeight()
        self.board = Widget(wndMgr.RegisterImageBox)
        wndMgr.LoadImage(self.board.hwnd, LOGIN_PICTURES + "board.png")
        wndMgr.SetWindowPosition(self.board.hwnd, (width - 360) // 2, (height - 260) // 2)
        self.title = text_line(self.board, 24, 20, "Quorvan", 0xFFF0D28A)
        self.fields = {}
        for row, (name, label, secret) in enumerate((("id", "Login", False), ("password", "Password", True))):
            top = 64 + row * 56
            text_line(self.board, 24, top, label, 0xFFB69B55)
            frame = Widget(wndMgr.RegisterImageBox, parent=self.board, x=24, y=top + 20)
            wndMgr.LoadImage(frame.hwnd, LOGIN_PICTURES + "field.png")
            frame.show()
            value = text_line(frame, 8, 4, "", secret=secret)
            frame.events["OnMouseLeftButtonDown"] = lambda value=value: wndMgr.SetFocus(value.hwnd) or 1
            self.fields[name] = value
        self.remember = Widget(wndMgr.RegisterQuorvanCheckBox, parent=self.board, x=24, y=184)
        wndMgr.SetWindowSize(self.remember.hwnd, 16, 16)
        self.remember.show()
        text_line(self.board, 48, 184, "Remember login", 0xFFB69B55)
        self.buttons = []
        for column, (caption, action) in enumerate((("Login", self.submit), ("Exit", on_exit))):
            button = Widget(wndMgr.RegisterButton, parent=self.board, x=136 + column * 112, y=214)
            wndMgr.SetUpVisual(button.hwnd, LOGIN_PICTURES + "button_up.png")
            wndMgr.SetOverVisual(button.hwnd, LOGIN_PICTURES + "button_over.png")
            wndMgr.SetDownVisual(button.hwnd, LOGIN_PICTURES + "button_down.png")
            button.events["CallEvent"] = action
            button.show()
            caption_line = text_line(button, 0, 6, caption)
            wndMgr.SetWindowHorizontalAlign(caption_line.hwnd, wndMgr.HORIZONTAL_ALIGN_CENTER)
            wndMgr.SetHorizontalAlign(caption_line.hwnd, wndMgr.TEXT_HORIZONTAL_ALIGN_CENTER)
            self.buttons.append(button)
        self.on_login = on_login
        self.board.show()
        wndMgr.SetFocus(self.fields["id"].hwnd)

    def set_field(self, name, text):
        wndMgr.SetText(self.fields[name].hwnd, text)

    def submit(self):
        self.on_login(wndMgr.GetText(self.fields["id"].hwnd), wndMgr.GetText(self.fields["password"].hwnd))

    def destroy(self):
        for widget in [self.board] + self.buttons:
            wndMgr.Destroy(widget.hwnd)


def open_login_window():
    """Shows the login window over the game window; "Exit" closes the client."""
    def on_login(login, password):
        dbg.TraceError("system.py: login requested for %s" % login)
    window = LoginWindow(on_login, app.Exit)
    window.set_field("id", option("login", "sample"))
    window.set_field("password", "sample")
    return window


class Game:
    def __init__(self, frames_to_run):
        self.frames = 0
        self.frames_to_run = frames_to_run

    def Update(self, x, y):
        pass

    def Render(self):
        self.frames += 1
        if self.frames_to_run and self.frames >= self.frames_to_run:
            app.Exit()

    def ChangeCursor(self, number):
        pass


def main():
    dbg.TraceError("system.py: start, locale %s, code page %d" % (app.GetLocaleName(), app.GetDefaultCodePage()))
    texts = read_locale_text("locale_game.txt")
    title = texts.get("WINDOW_TITLE", "Quorvan")
    about = pack.Get("sample/about.txt") or b""
    dbg.TraceError("system.py: %s" % about.decode("utf-8", "replace").strip())

    width = int(option("width", "1024"))
    height = int(option("height", "768"))
    app.Create(title, width, height, 1)
    game = Game(int(option("frames", "0")))
    app.SetMouseHandler(game)
    app.SetFPS(60)
    chime = snd.PlaySound("sound/ui/sample_chime.wav")
    snd.FadeInMusic("bgm/sample_theme.mp3")
    dbg.TraceError("system.py: sound %s, music fading in" % ("playing" if chime >= 0 else "silent"))
    login = open_login_window()

    report = option("report", "")
    if report:
        with open(report, "w") as out:
            out.write("title=%s\n" % title)
            out.write("about=%s\n" % about.decode("utf-8", "replace").strip())
            out.write("modules=%s\n" % ",".join(sorted(m for m in ("app", "dbg", "pack", "net", "snd", "wndMgr")
                                                         if __import__(m))))
    dbg.TraceError("system.py: window open, entering the frame loop")
    app.Loop()
    login.destroy()
    app.SetMouseHandler(None)
    if report:
        with open(report, "a") as out:
            out.write("frames=%d\n" % game.frames)
    dbg.TraceError("system.py: frame loop left after %d frames" % game.frames)


main()
