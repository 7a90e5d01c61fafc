# The start script of the game frame benchmark: the sample map seen as the sample's game shows it, with
# "characters=N" characters of the sample race standing and walking around the camera's target (with
# "names=1" each with its name over it, as the game's text tails show them; with "players=1" they are
# players, the one in the middle the main character, as in a crowded town; "spacing=N" units apart),
# "effects=N" effects and, with "interface=1", a panel of text lines and item slots. Once every character
# has its model in and the frame drew them all (or "wait=SECONDS" passed), and after "warmup=N" frames
# more, it adds up the application's own timings of "frames=N" frames, writes them per frame to
# "report=FILE" with the number of characters drawn, and leaves. With "marks=DIR" it writes DIR/start as the
# first measured frame begins and waits for DIR/go, then writes DIR/stop after the last one and waits for
# DIR/done: a profiler outside can count exactly the measured frames.
import os
import re
import time

import app
import background
import chr
import chrmgr
import effect
import item
import player
import textTail
import wndMgr

COMMAND_LINE = __COMMAND_LINE__.split()


def option(name, default):
    for word in COMMAND_LINE:
        if word.startswith(name + "="):
            return word[len(name) + 1:]
    return default


CHARACTERS = int(option("characters", "100"))
EFFECTS = int(option("effects", "10"))
INTERFACE = option("interface", "1") == "1"
NAMES = option("names", "0") == "1"
PLAYERS = option("players", "0") == "1"
WARMUP = int(option("warmup", "60"))
FRAMES = int(option("frames", "300"))
WAIT_SECONDS = float(option("wait", "180"))
REPORT = option("report", "")
MARKS = option("marks", "")
TARGET = (306, 326)
GUARD_RACE, GUARD_FOLDER = 20100, "sample_guard"
# Between neighbours of the square the characters stand in ("spacing=N"): a crowd stands closer, so that
# the camera sees it whole.
SPACING = int(option("spacing", "150"))


class Silent:
    def __getattr__(self, name):
        if name.startswith("On"):
            return lambda *args: None
        raise AttributeError(name)


def build_world():
    background.Initialize()
    background.WarpTest(*TARGET)
    x, y = TARGET[0] * 100.0, TARGET[1] * 100.0
    ground = background.GetHeight(x, y)
    app.SetCenterPosition(x, -y, ground)
    app.SetCamera(2400.0, 6.0, 138.0, 100.0)
    return x, y, ground


def build_characters(x, y):
    """The vids of the characters made."""
    chrmgr.RegisterRaceName(GUARD_RACE, GUARD_FOLDER)
    made = []
    side = max(1, int(CHARACTERS ** 0.5))
    # The main character stands in the middle of the square (an even index: those stand still).
    middle = (side // 2) * side + side // 2
    middle -= middle % 2
    for index in range(CHARACTERS):
        vid = 5000 + index
        if not chr.CreateNPCPreviewInstance(vid, GUARD_RACE):
            continue
        chr.SelectInstance(vid)
        px = int(x) + (index % side - side // 2) * SPACING
        py = int(y) + (index // side - side // 2) * SPACING
        chr.SetPixelPosition(px, py)
        chr.SetLoopMotion(chr.MOTION_WAIT)
        if PLAYERS:
            chr.SetInstanceType(chr.INSTANCE_TYPE_PLAYER)
            if index == middle:
                player.SetMainCharacterIndex(vid)
        if NAMES:
            chr.SetNameString("Walker %d" % index)
            textTail.RegisterCharacterTextTail(0, vid)
        if index % 2:
            chr.MoveToDestPosition(vid, px + 4 * SPACING, py)
        made.append(vid)
    return made


def drawn_characters(vids):
    """How many of the characters the last frame drew with their model in: those whose model has a
    bounding box, at most as many as the character manager counted drawn."""
    with_model = 0
    for vid in vids:
        chr.SelectInstance(vid)
        left, top, right, bottom = chr.GetBoundBoxOnlyXY()
        if right > left and bottom > top:
            with_model += 1
    counted = re.search(r"RC (\d+)", app.GetInfo(app.INFO_ACTOR))
    return min(with_model, int(counted.group(1)) if counted else 0)


def build_effects(x, y, ground):
    if not EFFECTS:
        return 0
    effect.RegisterEffect("effect/sample/spark.mse")
    made = 0
    for index in range(EFFECTS):
        handle = effect.CreateEffect("effect/sample/spark.mse")
        effect.SetPosition(handle, x + (index % 5 - 2) * 80.0, -y + (index // 5) * 80.0, ground + 120.0)
        made += 1
    return made


def build_interface(handler):
    windows = []
    if not INTERFACE:
        return windows
    for row in range(12):
        line = wndMgr.RegisterTextLine(handler, "UI")
        wndMgr.SetWindowPosition(line, 8, 8 + row * 14)
        wndMgr.SetFontName(line, "Arial:12")
        wndMgr.SetText(line, "Line %d of the interface over the game" % row)
        wndMgr.Show(line)
        windows.append(line)
    grid = wndMgr.RegisterGridSlotWindow(handler, "UI")
    wndMgr.ArrangeSlot(grid, 0, 5, 4, 32, 32, 0, 0)
    wndMgr.SetSlotBaseImage(grid, "sample/slot.png", 1.0, 1.0, 1.0, 1.0)
    wndMgr.SetWindowPosition(grid, 150, 20)
    for slot, vnum in enumerate((10, 11, 2000, 27001, 27001)):
        item.SelectItem(vnum)
        wndMgr.SetSlot(grid, slot, vnum, 1, 1, item.GetIconImage())
    wndMgr.RefreshSlot(grid)
    wndMgr.Show(grid)
    windows.append(grid)
    return windows


# The application's timings (milliseconds) of a frame: the parts of the game's render step, the window
# tree and the frame's end.
PARTS = ("deform", "effect_update", "shadow", "world", "characters", "late_passes", "unused", "projectiles")


def mark(name, answer):
    """Tells the profiler outside that the measured frames begin or end, and waits until it has seen it."""
    if not MARKS:
        return
    with open(os.path.join(MARKS, name), "w"):
        pass
    deadline = time.monotonic() + 600
    while not os.path.exists(os.path.join(MARKS, answer)) and time.monotonic() < deadline:
        time.sleep(0.02)


class Frame:
    """Frames before the characters are all drawn are not counted; then WARMUP frames, then the measured
    ones."""
    def __init__(self, vids):
        self.vids = vids
        self.drawn = 0
        self.ready = not vids
        self.deadline = time.monotonic() + WAIT_SECONDS
        self.frames = 0
        # The application's timings of a pass are complete only once the pass has ended: they are read at
        # the next update, before the next pass clears them, for each counted frame an update follows.
        self.profile_due = False
        self.profiled = 0
        self.sums = dict((name, 0.0) for name in PARTS + ("render", "update", "text_tails", "text_tail_update",
                                                          "render_game", "script_render"))
        # Summed over the frames read after their end ("profiled"): the frame's parts and its whole.
        self.profile_sums = dict((name, 0.0) for name in ("cull", "interface", "script", "frame_end", "frame_render"))

    def Counting(self):
        return self.ready and self.frames >= WARMUP

    def Update(self, x, y):
        if self.profile_due:
            self.profile_due = False
            self.profiled += 1
            profile = app.GetFrameProfileStats()
            self.profile_sums["cull"] += profile[0]
            self.profile_sums["interface"] += profile[1]
            self.profile_sums["script"] += profile[2]
            self.profile_sums["frame_end"] += profile[4]
            self.profile_sums["frame_render"] += profile[5]
        start = time.perf_counter()
        app.UpdateGame()
        if self.Counting():
            self.sums["update"] += (time.perf_counter() - start) * 1000.0
        if NAMES:
            start = time.perf_counter()
            textTail.UpdateAllTextTail()
            if self.Counting():
                spent = (time.perf_counter() - start) * 1000.0
                self.sums["text_tails"] += spent
                self.sums["text_tail_update"] += spent

    def Render(self):
        begin = time.perf_counter()
        app.RenderGame()
        if self.Counting():
            self.sums["render_game"] += (time.perf_counter() - begin) * 1000.0
        if NAMES:
            # As the game shows the names: every tail placed again, the overlapping ones moved apart.
            start = time.perf_counter()
            textTail.HideAllTextTail()
            textTail.ShowAllTextTail()
            textTail.UpdateShowingTextTail()
            textTail.ArrangeTextTail()
            textTail.Render()
            if self.Counting():
                self.sums["text_tails"] += (time.perf_counter() - start) * 1000.0
        if not self.ready:
            self.drawn = drawn_characters(self.vids)
            self.ready = self.drawn == len(self.vids)
            if not self.ready and time.monotonic() > self.deadline:
                app.Exit()
            return
        self.frames += 1
        if self.frames <= WARMUP:
            if self.frames == WARMUP:
                mark("start", "go")
            return
        self.sums["script_render"] += (time.perf_counter() - begin) * 1000.0
        # This frame's game render step, timed as it ran above.
        for name, value in zip(PARTS, app.GetRenderProfileStats()):
            self.sums[name] += value
        # The whole of the frame before (the render time is kept until the next one ends).
        self.sums["render"] += app.GetFrameProfileStats()[5]
        self.profile_due = True
        if self.frames >= WARMUP + FRAMES:
            mark("stop", "done")
            app.Exit()

    def ChangeCursor(self, number):
        pass


def main():
    app.LoadLocaleData(app.GetLocalePath())
    app.Create("game frame", 320, 200, 1)
    x, y, ground = build_world()
    vids = build_characters(x, y)
    effects = build_effects(x, y, ground)
    handler = Silent()
    windows = build_interface(handler)
    frame = Frame(vids)
    app.SetMouseHandler(frame)
    app.Loop()
    app.SetMouseHandler(None)
    for window in windows:
        wndMgr.Destroy(window)
    if REPORT:
        counted = max(1, frame.frames - WARMUP)
        with open(REPORT, "w") as out:
            # Only a run whose characters were all drawn reports them.
            out.write("map=%s\ncharacters=%d\neffects=%d\nframes=%d\n" %
                      (background.GetCurrentMapName(), frame.drawn if frame.ready else 0, effects, counted))
            for name, total in sorted(frame.sums.items()):
                out.write("%s_ms=%.4f\n" % (name, total / counted))
            out.write("profiled=%d\n" % frame.profiled)
            for name, total in sorted(frame.profile_sums.items()):
                out.write("%s_ms=%.4f\n" % (name, total / max(1, frame.profiled)))


main()
