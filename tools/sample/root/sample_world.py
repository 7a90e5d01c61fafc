# The sample's world: once the login has entered the game, the sample map is loaded through the game
# background at a fixed place of the atlas, at the south-east edge of its forest, and the camera looks
# from among the trees south-east over the plain to the lake. The sample's two effects and its bolt move
# along to stay in view.
import app
import background
import dbg
import effect

MAP_NAME = "sample_map"
# Global position of the camera's target, in hundreds of units as the warp test takes them; the sample
# map's atlas entry starts at the origin, so this is also the map position.
TARGET = (306, 326)
CAMERA_DISTANCE = 2400.0
CAMERA_PITCH = 6.0
CAMERA_ROTATION = 138.0
# Frames the map is drawn before the run can end by option.
FRAMES_TO_SHOW = 30


class SampleWorld:
    def __init__(self, login, scene, quit_when_shown=False):
        self.login = login
        self.scene = scene
        self.quit_when_shown = quit_when_shown
        self.loaded = False
        self.frames = 0

    def Load(self):
        background.Destroy()
        background.Initialize()
        background.WarpTest(*TARGET)
        name = background.GetCurrentMapName()
        if name != MAP_NAME:
            dbg.TraceError("system.py: world: %s did not load (current map \"%s\")" % (MAP_NAME, name))
            return
        x, y = TARGET[0] * 100.0, TARGET[1] * 100.0
        ground = background.GetHeight(x, y)
        # The centre the camera follows is a world position: y grows northwards there.
        app.SetCenterPosition(x, -y, ground)
        app.SetCamera(CAMERA_DISTANCE, CAMERA_PITCH, CAMERA_ROTATION, 100.0)
        # The effects were placed around the origin: they come along, in front of the camera's target.
        effect.SetPosition(self.scene.spark, x - 40.0, -y, ground + 120.0)
        effect.SetPosition(self.scene.square, x + 40.0, -y, ground + 120.0)
        self.scene.BOLT_FROM = (x - 120.0, -y, ground + 160.0)
        self.scene.BOLT_TO = (x + 120.0, -y, ground + 160.0)
        dbg.TraceError("system.py: world: %s loaded at (%d, %d), ground %d" % (name, x, y, ground))
        self.loaded = True

    def Update(self):
        if not self.loaded and self.login.login and self.login.login.state == "game":
            self.Load()

    def Render(self):
        if not self.loaded:
            return
        self.frames += 1
        if self.frames == FRAMES_TO_SHOW:
            patches, splats, _, _ = background.GetRenderedSplatNum()
            objects = background.GetRenderedGraphicThingInstanceNum()
            dbg.TraceError("system.py: world: %s drawn, %d patches, %d splats, %d objects" %
                           (MAP_NAME, patches, splats, objects[0] + objects[1]))
            if self.quit_when_shown:
                app.Exit()
