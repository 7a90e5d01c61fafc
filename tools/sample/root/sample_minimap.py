# The sample's minimap in the bottom right corner of the game window: the terrain of the loaded map around
# the main character cut to a circle, a dot for every character near it, the player's mark and the camera's
# view. Without a main character it stays on the place where the sample server lets the player in.
import miniMap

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

    def Position(self):
        position = getattr(player, "GetMainCharacterPosition", None)
        if position is None:
            return ENTRY
        x, y = position()[:2]
        return float(x), float(y)

    def Update(self):
        x, y = self.Position()
        miniMap.Update(x, y)

    def Render(self):
        miniMap.Render(self.x, self.y)

    def destroy(self):
        miniMap.Hide()
        miniMap.Destroy()
