# The sample's characters: two of the sample guard's race before the camera, the first standing with its
# name over it, the second walking a short loop beside it. Their name tails are shown, placed and drawn
# every frame through the text tails.
#
# The sample has one character model: the races the sample server announces (the player's characters,
# the guard and the wolf) are given the sample guard's folder too, so that every character it sends in
# has a body.
import chr
import chrmgr
import dbg
import textTail

GUARD_RACE = 20100
GUARD_FOLDER = "sample_guard"
# The selectable characters' races and the wolf's.
OTHER_RACES = (0, 1, 2, 20101)
STANDING, WALKING = 1001, 1002
NAMES = {STANDING: "Sentry", WALKING: "Patrol"}
# Map offsets from the point the camera looks at, chosen so that both stand left of the login window in
# the sample's view of the world.
STANDING_AT = (0, -600)
# The corners of the walking guard's loop; it heads for the next one as it reaches each.
LOOP = [(860, -40), (940, -40), (940, 40), (860, 40)]
NEAR = 8
# Frames the guards are drawn in the world before their places on the screen are logged.
FRAMES_TO_SHOW = 30


class SampleCharacters:
    def __init__(self):
        for race in (GUARD_RACE,) + OTHER_RACES:
            chrmgr.RegisterRaceName(race, GUARD_FOLDER)
        self.created = []
        # The guards stand around this map point: the origin until the world moves them along.
        self.origin = (0, 0)
        self.followed = False
        self.frames = 0
        self.__CreateAll()
        dbg.TraceError("system.py: sample characters: %d of 2 created" % len(self.created))

    def __Places(self):
        return ((STANDING, STANDING_AT), (WALKING, LOOP[0]))

    def __Create(self, vid, x, y):
        # An empty character set up piece by piece, so that its name is known when its name tail is made.
        chr.CreateInstance(vid)
        chr.SelectInstance(vid)
        chr.SetVirtualID(vid)
        chr.SetInstanceType(chr.INSTANCE_TYPE_NPC)
        chr.SetRace(GUARD_RACE)
        chr.SetNameString(NAMES[vid])
        chr.SetArmor(0)
        chr.SetMotionMode(chr.MOTION_MODE_GENERAL)
        chr.SetLoopMotion(chr.MOTION_WAIT)
        chr.SetPixelPosition(x, y)
        chr.Show()
        textTail.RegisterCharacterTextTail(0, vid)
        return chr.HasInstance(vid) and chr.GetRace() == GUARD_RACE

    def __CreateAll(self):
        self.created = []
        for vid, (dx, dy) in self.__Places():
            if chr.HasInstance(vid) or self.__Create(vid, self.origin[0] + dx, self.origin[1] + dy):
                self.created.append(vid)
        self.corner = 0
        if WALKING in self.created:
            self.corner = 1
            self.__Walk()

    def Follow(self, x, y):
        """Places the guards around the map point (x, y), as they stood around the origin. The arrival of
        the player's character clears the characters around it, so those that went are made again."""
        self.origin = (int(x), int(y))
        for vid, (dx, dy) in self.__Places():
            if chr.HasInstance(vid):
                chr.SelectInstance(vid)
                chr.SetPixelPosition(self.origin[0] + dx, self.origin[1] + dy)
        self.__CreateAll()
        self.followed = True
        self.frames = 0
        dbg.TraceError("system.py: sample characters: %d of 2 stand at (%d, %d)" %
                       ((len(self.created),) + self.origin))

    def __Walk(self):
        tx, ty = LOOP[self.corner]
        chr.MoveToDestPosition(WALKING, self.origin[0] + tx, self.origin[1] + ty)

    def Count(self):
        return len(self.created)

    def Update(self):
        if WALKING in self.created and chr.HasInstance(WALKING):
            x, y, _ = chr.GetPixelPosition(WALKING)
            tx, ty = LOOP[self.corner]
            if abs(x - self.origin[0] - tx) < NEAR and abs(y - self.origin[1] - ty) < NEAR:
                self.corner = (self.corner + 1) % len(LOOP)
                self.__Walk()
        textTail.UpdateAllTextTail()

    def Render(self):
        # Names are chosen, placed over their owners and drawn over the world. The guards' names show
        # wherever the player's character is; the others' only near it.
        textTail.HideAllTextTail()
        textTail.ShowAllTextTail()
        for vid in self.created:
            textTail.ShowCharacterTextTail(vid)
        textTail.UpdateShowingTextTail()
        textTail.ArrangeTextTail()
        textTail.Render()
        if self.followed:
            self.frames += 1
            if self.frames == FRAMES_TO_SHOW:
                self.__LogPlaces()

    def __LogPlaces(self):
        # Where each guard stands on the screen and where its name is drawn, in window pixels.
        places = []
        for vid in self.created:
            if not chr.HasInstance(vid):
                continue
            feet = chr.GetProjectPosition(vid, 0)
            name = textTail.GetPosition(vid)
            places.append("%s at (%d, %d) named at (%d, %d)" % ((NAMES[vid],) + tuple(feet) +
                                                                (int(name[0]), int(name[1]))))
        dbg.TraceError("system.py: sample characters drawn: %s" % ", ".join(places))

    def destroy(self):
        for vid in self.created:
            chr.DeleteInstance(vid)
        self.created = []
