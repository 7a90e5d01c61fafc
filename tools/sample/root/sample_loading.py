# The sample's loading screen: while the chosen character is loaded and enters the game, a dark cover
# over the game window with a line saying so and a bar that fills as the steps pass.
import dbg
import wndMgr

FONT = "Arial:18"
BAR_WIDTH, BAR_HEIGHT = 320, 12
# The steps of the login the screen covers, and how far the bar stands at each.
STEPS = {"select": 0.1, "loading": 0.4, "entering": 0.8, "game": 1.0}


class _Silent:
    """The handler of a window that raises nothing."""


class SampleLoading:
    def __init__(self, width, height):
        self.handler = _Silent()
        self.cover = wndMgr.RegisterBar(self.handler, "TOP_MOST")
        wndMgr.SetWindowSize(self.cover, width, height)
        # Opaque: nothing of the world being loaded shows through.
        wndMgr.SetColor(self.cover, 0xFF101418)
        self.text = wndMgr.RegisterTextLine(self.handler, "TOP_MOST")
        wndMgr.SetParent(self.text, self.cover)
        wndMgr.SetWindowPosition(self.text, (width - BAR_WIDTH) // 2, height // 2 - 36)
        wndMgr.SetFontName(self.text, FONT)
        wndMgr.SetFontColor(self.text, 0xFFF0D28A)
        wndMgr.Show(self.text)
        self.frame = wndMgr.RegisterBar(self.handler, "TOP_MOST")
        wndMgr.SetParent(self.frame, self.cover)
        wndMgr.SetWindowPosition(self.frame, (width - BAR_WIDTH) // 2, height // 2)
        wndMgr.SetWindowSize(self.frame, BAR_WIDTH, BAR_HEIGHT)
        wndMgr.SetColor(self.frame, 0xFF3A3428)
        wndMgr.Show(self.frame)
        self.bar = wndMgr.RegisterBar(self.handler, "TOP_MOST")
        wndMgr.SetParent(self.bar, self.frame)
        wndMgr.SetWindowSize(self.bar, 0, BAR_HEIGHT)
        wndMgr.SetColor(self.bar, 0xFFD0A040)
        wndMgr.Show(self.bar)
        self.shown = False
        self.progress = 0.0

    def Layout(self, width, height):
        wndMgr.SetWindowSize(self.cover, width, height)
        wndMgr.SetWindowPosition(self.text, (width - BAR_WIDTH) // 2, height // 2 - 36)
        wndMgr.SetWindowPosition(self.frame, (width - BAR_WIDTH) // 2, height // 2)

    def Show(self, name):
        wndMgr.SetText(self.text, "Loading %s ..." % name)
        self.progress = 0.0
        self.__Fill()
        wndMgr.Show(self.cover)
        self.shown = True
        dbg.TraceError("system.py: loading: %s" % name)

    def IsShown(self):
        return self.shown

    def Step(self, state):
        """Fills the bar up to the login's step; hides the screen once the game is there."""
        self.progress = max(self.progress, STEPS.get(state, self.progress))
        self.__Fill()
        if state in ("game", "failed", "disconnected", "reselect"):
            self.Hide()

    def __Fill(self):
        wndMgr.SetWindowSize(self.bar, int(BAR_WIDTH * self.progress), BAR_HEIGHT)

    def Hide(self):
        if self.shown:
            wndMgr.Hide(self.cover)
            self.shown = False

    def destroy(self):
        wndMgr.Destroy(self.cover)
