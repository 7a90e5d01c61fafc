# The sample installation's start script: opens the game window, logs through "dbg", reads a localised
# text and a file from the packs, and runs the frame loop until the window is closed.
import app
import dbg
import pack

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

    report = option("report", "")
    if report:
        with open(report, "w") as out:
            out.write("title=%s\n" % title)
            out.write("about=%s\n" % about.decode("utf-8", "replace").strip())
            out.write("modules=%s\n" % ",".join(sorted(m for m in ("app", "dbg", "pack", "net", "wndMgr")
                                                         if __import__(m))))
    dbg.TraceError("system.py: window open, entering the frame loop")
    app.Loop()
    app.SetMouseHandler(None)
    if report:
        with open(report, "a") as out:
            out.write("frames=%d\n" % game.frames)
    dbg.TraceError("system.py: frame loop left after %d frames" % game.frames)


main()
