# The sample's minimap in the bottom right corner of the game window: the terrain of the loaded map around
# the main character cut to a circle, a dot for every character near it, the player's mark and the camera's
# view. It is drawn among the interface's windows while the player is in the game.
import miniMap
import wndMgr

try:
    import player
except ImportError:
    player = None

ENTRY = (30600.0, 32600.0)
SIZE = 128
MARGIN = 16


class SampleMiniMap:
    def __init__(self, width, height):
        self.x = width - MARGIN - SIZE
        self.y = height - MARGIN - SIZE
        miniMap.Create()
        miniMap.SetMiniMapSize(SIZE, SIZE)
        miniMap.SetScale(2.0)
        miniMap.Show()
        # The window covers the map, so that a click on the map is the map's and never walks the main
        # character to the ground behind it.
        self.window = wndMgr.Register(self, "UI")
        self.__Place()
        wndMgr.Show(self.window)

    def Layout(self, width, height):
        self.x = width - MARGIN - SIZE
        self.y = height - MARGIN - SIZE
        self.__Place()

    def __Place(self):
        wndMgr.SetWindowPosition(self.window, self.x, self.y)
        wndMgr.SetWindowSize(self.window, SIZE, SIZE)

    def Area(self):
        """The box (left, top, right, bottom) the map is drawn in."""
        return self.x, self.y, self.x + SIZE, self.y + SIZE

    def Position(self):
        position = getattr(player, "GetMainCharacterPosition", None)
        if position is None:
            return ENTRY
        x, y = position()[:2]
        return float(x), float(y)

    def Update(self):
        x, y = self.Position()
        miniMap.Update(x, y)

    def OnRender(self):
        if player is not None and player.GetMainCharacterIndex():
            miniMap.Render(self.x, self.y)

    def destroy(self):
        wndMgr.Destroy(self.window)
        miniMap.Hide()
        miniMap.Destroy()
