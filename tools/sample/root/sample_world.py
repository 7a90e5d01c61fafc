# The sample's world: the sample server lets the main character in beside the guard, north of the sample
# map's lake, and the game loads the map there and keeps the camera on the main character. Once in the
# game the camera is turned to look south-east past the crate house and between the trees to the lake, and
# the sample's two effects move along to stay in view.
import app
import background
import chr
import dbg
import effect
import player

MAP_NAME = "sample_map"
CAMERA_DISTANCE = 2400.0
CAMERA_PITCH = 6.0
CAMERA_ROTATION = 138.0
# Frames the map is drawn before the run can end by option.
FRAMES_TO_SHOW = 30
# The wolf the sample server places beside the player a while after the entry, the last of what it sends
# to enter the world: a run that ends once the world is shown waits for it, whatever the pace of the frames.
WOLF_VID = 0x7101
WOLF_RACE = 20101
# A character of the wolf's race, made and taken away at once, tells whether the wolf can be made at all:
# one whose race cannot be made (its files damaged, and named) is not waited for.
PROBE_VID = 0x7F01
# The key the main character walks ahead with, when the run asks it to walk.
WALK_KEY = app.DIK_UP


class SampleWorld:
    def __init__(self, login, scene, quit_when_shown=False, walk_frames=0):
        self.login = login
        self.walk_frames = walk_frames
        self.scene = scene
        self.quit_when_shown = quit_when_shown
        self.loaded = False
        self.failed = False
        self.frames = 0
        self.wolf_frames = 0
        self.wolf_made = None

    def Load(self):
        name = background.GetCurrentMapName()
        if name != MAP_NAME:
            dbg.TraceError("system.py: world: %s did not load (current map \"%s\")" % (MAP_NAME, name))
            self.failed = True
            return
        # Where the game put the main character: the camera follows it from here on.
        x, y, ground = player.GetMainCharacterPosition()
        app.SetCamera(CAMERA_DISTANCE, CAMERA_PITCH, CAMERA_ROTATION, 100.0)
        # The effects were placed around the origin: they come along, in front of the camera's target.
        self.scene.MoveEffects((x - 40.0, -y, ground + 120.0), (x + 40.0, -y, ground + 120.0))
        dbg.TraceError("system.py: world: %s loaded at (%d, %d), ground %d" % (name, x, y, ground))
        self.loaded = True

    def Update(self):
        if not self.loaded and not self.failed and self.login.login and self.login.login.state == "game":
            self.Load()

    def Render(self):
        if not self.loaded:
            return
        self.frames += 1
        if self.walk_frames:
            self.Walk()
        if self.frames == FRAMES_TO_SHOW:
            patches, splats, _, _ = background.GetRenderedSplatNum()
            objects = background.GetRenderedGraphicThingInstanceNum()
            dbg.TraceError("system.py: world: %s drawn, %d patches, %d splats, %d objects" %
                           (MAP_NAME, patches, splats, objects[0] + objects[1]))
        if chr.HasInstance(WOLF_VID):
            self.wolf_frames += 1
        elif self.quit_when_shown and self.frames >= FRAMES_TO_SHOW and self.wolf_made is None:
            self.wolf_made = self.CanMakeWolf()
        wolf_seen = self.wolf_frames >= FRAMES_TO_SHOW or self.wolf_made is False
        if (self.quit_when_shown and self.frames >= max(FRAMES_TO_SHOW, self.walk_frames + FRAMES_TO_SHOW) and
                wolf_seen):
            self.quit_when_shown = False
            app.Exit()

    def CanMakeWolf(self):
        """Whether a character of the wolf's race can be made: the wolf the server places is one."""
        made = chr.CreateNPCPreviewInstance(PROBE_VID, WOLF_RACE)
        if made:
            chr.DeleteInstance(PROBE_VID)
        else:
            dbg.TraceError("system.py: world: the wolf's race cannot be made; the run ends without it")
        return bool(made)

    def Walk(self):
        """The main character walks ahead, as the player's key would make it, for the frames asked."""
        if self.frames == 1:
            player.SetSingleDIKKeyState(WALK_KEY, 1)
            dbg.TraceError("system.py: world: the main character walks")
        elif self.frames == 1 + self.walk_frames:
            player.SetSingleDIKKeyState(WALK_KEY, 0)
            x, y, _ = player.GetMainCharacterPosition()
            dbg.TraceError("system.py: world: the main character stopped at (%d, %d)" % (x, y))
