# The sample installation's start script: opens the game window, logs through "dbg", reads a localised
# text and a file from the packs, plays a sound and music, shows two effects and a flying bolt, and runs the
# frame loop until the window is closed.
import app
import dbg
import effect
import pack
import snd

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


class SampleScene:
    """A spark and a square placed before the camera, and a trailing bolt launched across them again and
    again; the world's effects and projectiles are updated and drawn by app.UpdateGame and app.RenderGame."""
    BOLT = effect.FLY_EXP
    BOLT_FROM = (-70.0, 0.0, 45.0)
    BOLT_TO = (70.0, 0.0, 45.0)
    LAUNCH_EVERY = 60

    def __init__(self):
        app.SetCenterPosition(0.0, 0.0, 0.0)
        app.SetCamera(320.0, 8.0, 0.0, 20.0)
        effect.RegisterEffect("effect/sample/spark.mse")
        effect.RegisterEffect("effect/sample/square.mse")
        effect.RegisterIndexedFlyData(self.BOLT, effect.INDEX_FLY_TYPE_NORMAL, "effect/sample/bolt.msf")
        # Effects start at the selected character, who stands at the centre; then they are moved apart.
        self.spark = effect.CreateEffect("effect/sample/spark.mse")
        self.square = effect.CreateEffect("effect/sample/square.mse")
        effect.SetPosition(self.spark, -30.0, 0.0, 10.0)
        effect.SetPosition(self.square, 30.0, 0.0, 10.0)
        self.updates = 0
        self.bolts = 0
        dbg.TraceError("system.py: effects %d and %d placed" % (self.spark, self.square))

    def Update(self):
        if self.updates % self.LAUNCH_EVERY == 0:
            self.bolts += app.StandInLaunchIndexedFly(self.BOLT, *(self.BOLT_FROM + self.BOLT_TO))
        self.updates += 1
        app.UpdateGame()

    def Render(self):
        app.RenderGame()


class Game:
    def __init__(self, frames_to_run):
        self.frames = 0
        self.frames_to_run = frames_to_run
        self.scene = SampleScene()

    def Update(self, x, y):
        self.scene.Update()

    def Render(self):
        self.scene.Render()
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

    report = option("report", "")
    if report:
        with open(report, "w") as out:
            out.write("title=%s\n" % title)
            out.write("about=%s\n" % about.decode("utf-8", "replace").strip())
            out.write("modules=%s\n" % ",".join(sorted(m for m in ("app", "dbg", "pack", "net", "snd", "wndMgr")
                                                         if __import__(m))))
    dbg.TraceError("system.py: window open, entering the frame loop")
    app.Loop()
    app.SetMouseHandler(None)
    if report:
        with open(report, "a") as out:
            out.write("frames=%d\n" % game.frames)
            out.write("effects=%d,%d\nbolts=%d\n" % (game.scene.spark, game.scene.square, game.scene.bolts))
    dbg.TraceError("system.py: frame loop left after %d frames" % game.frames)


main()
