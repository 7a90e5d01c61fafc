# The sample's characters: two of the sample guard's race before the camera, the first standing with its
# name over it, the second walking a short loop around it. Their name tails are shown, placed and drawn
# every frame through the text tails.
import chr
import chrmgr
import dbg
import textTail

GUARD_RACE = 20100
GUARD_FOLDER = "sample_guard"
STANDING, WALKING = 1001, 1002
STANDING_AT = (-900, 0)
# The corners of the walking guard's loop, in map units; it heads for the next one as it reaches each.
LOOP = [(860, -40), (940, -40), (940, 40), (860, 40)]
NEAR = 8


class SampleCharacters:
    def __init__(self):
        chrmgr.RegisterRaceName(GUARD_RACE, GUARD_FOLDER)
        self.created = []
        # The guards stand around this map point: the origin until the world moves them along.
        self.origin = (0, 0)
        for vid, (x, y) in ((STANDING, STANDING_AT), (WALKING, LOOP[0])):
            if chr.CreateNPCPreviewInstance(vid, GUARD_RACE):
                chr.SelectInstance(vid)
                chr.SetPixelPosition(x, y)
                chr.SetLoopMotion(chr.MOTION_WAIT)
                self.created.append(vid)
        self.corner = 0
        if WALKING in self.created:
            self.corner = 1
            self.__Walk()
        dbg.TraceError("system.py: sample characters: %d of 2 created" % len(self.created))

    def Follow(self, x, y):
        """Places the guards around the map point (x, y), as they stood around the origin."""
        self.origin = (int(x), int(y))
        for vid, (dx, dy) in ((STANDING, STANDING_AT), (WALKING, LOOP[0])):
            if vid in self.created:
                chr.SelectInstance(vid)
                chr.SetPixelPosition(self.origin[0] + dx, self.origin[1] + dy)
        if WALKING in self.created:
            self.corner = 1
            self.__Walk()

    def __Walk(self):
        tx, ty = LOOP[self.corner]
        chr.MoveToDestPosition(WALKING, self.origin[0] + tx, self.origin[1] + ty)

    def Count(self):
        return len(self.created)

    def Update(self):
        if WALKING in self.created:
            x, y, _ = chr.GetPixelPosition(WALKING)
            tx, ty = LOOP[self.corner]
            if abs(x - self.origin[0] - tx) < NEAR and abs(y - self.origin[1] - ty) < NEAR:
                self.corner = (self.corner + 1) % len(LOOP)
                self.__Walk()
        textTail.UpdateAllTextTail()

    def Render(self):
        # Names are chosen, placed over their owners and drawn over the world.
        textTail.HideAllTextTail()
        textTail.ShowAllTextTail()
        textTail.UpdateShowingTextTail()
        textTail.ArrangeTextTail()
        textTail.Render()

    def destroy(self):
        for vid in self.created:
            chr.DeleteInstance(vid)
        self.created = []
