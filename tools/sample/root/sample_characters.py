# The sample's characters: two of the sample guard's race before the camera, the first standing with its
# name over it, the second walking a short loop around it. Their name tails are shown, placed and drawn
# every frame through the text tails.
import chr
import dbg
import textTail

GUARD_RACE = 20100
GUARD_FOLDER = "sample_guard"
STANDING, WALKING = 1001, 1002
STANDING_AT = (-40, 0)
# The corners of the walking guard's loop, in map units; it heads for the next one as it reaches each.
LOOP = [(40, -40), (100, -40), (100, 40), (40, 40)]
NEAR = 8


class SampleCharacters:
    def __init__(self):
        try:
            import chrmgr
            register = getattr(chrmgr, "RegisterRaceName", None)
        except ImportError:
            register = None
        if register:
            register(GUARD_RACE, GUARD_FOLDER)
        self.created = []
        for vid, (x, y) in ((STANDING, STANDING_AT), (WALKING, LOOP[0])):
            if chr.CreateNPCPreviewInstance(vid, GUARD_RACE):
                chr.SelectInstance(vid)
                chr.SetPixelPosition(x, y)
                chr.SetLoopMotion(chr.MOTION_WAIT)
                self.created.append(vid)
        self.corner = 0
        if WALKING in self.created:
            self.corner = 1
            chr.MoveToDestPosition(WALKING, *LOOP[1])
        dbg.TraceError("system.py: sample characters: %d of 2 created" % len(self.created))

    def Count(self):
        return len(self.created)

    def Update(self):
        if WALKING in self.created:
            x, y, _ = chr.GetPixelPosition(WALKING)
            tx, ty = LOOP[self.corner]
            if abs(x - tx) < NEAR and abs(y - ty) < NEAR:
                self.corner = (self.corner + 1) % len(LOOP)
                chr.MoveToDestPosition(WALKING, *LOOP[self.corner])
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
