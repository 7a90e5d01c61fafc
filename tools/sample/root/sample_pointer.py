# The player's mouse and pick-up key in the world: a left click on the ground walks the main character
# there, a click on a character targets it (the guard is talked to, the wolf attacked), a click while an
# item is carried puts the item back, a drag with the right or the middle button turns the camera around
# the main character, and Z picks up the nearest item on the ground within reach. Where the characters and
# a spot of open ground beside where the main character entered the world stand on the screen is written
# to the error log as it changes, so that the headless run can click on them; so are the ground a click
# walks to, every walk of the main character and its stop, the character under the pointer when another
# comes there, and the way the camera looks once it has turned.
import math

import app
import background
import chr
import dbg
import grp
import item
import player
import wndMgr

GUARD_VID = 0x7001
# The potions the server puts on the ground beside the entry spot.
POTIONS_VID = 0x9001
# The middle button among the ones dragging the camera (the player's button numbers are left and right).
MIDDLE = "middle"
WOLF_VID = 0x7101
PICK_UP_KEY = app.DIK_Z
# The world's camera: its vertical field of view in degrees.
FIELD_OF_VIEW = 30.0
# Update steps of the game's clock the main character stands still before it counts as stopped, the
# fallen wolf's body keeps its height before its fall counts as ended, and the camera keeps its heading
# before it counts as at rest: a walk, a fall and a turn move them every step, however few steps a second
# a busy machine makes.
STILL_STEPS = 10
POTION_CELL = 0
OFF_SCREEN = (-100, -100)
# The spot of open ground to walk to, from the entry spot as the camera first looks at it: this far to
# the right and this far ahead. It lies within the pick-up reach (300) of the potions the server puts
# beside the entry spot, and on the screen clear of them by a few times what their box can turn: they
# come to rest turned at random, and their box, which a press meets before the ground, with them. Their
# name hangs below them, and the spot stands above its top.
SPOT_ACROSS = 80.0
SPOT_AHEAD = 150.0


class _Handler:
    """Callbacks of a window: the given ones act; the window raises no other."""
    def __init__(self, **events):
        self.__dict__.update(events)


def project(width, height, x, y, z):
    """The window pixel a map point (y growing south, as characters are placed) is drawn at through the
    current camera, or OFF_SCREEN when it lies behind the camera."""
    eye, target = grp.GetCameraPosition(), grp.GetTargetPosition()
    forward = [t - e for t, e in zip(target, eye)]
    length = math.sqrt(sum(f * f for f in forward))
    if length == 0.0:
        return OFF_SCREEN
    forward = [f / length for f in forward]
    # The camera never rolls: its right lies level, its up is square to both.
    right = [forward[1], -forward[0], 0.0]
    length = math.hypot(right[0], right[1])
    if length == 0.0:
        return OFF_SCREEN
    right = [r / length for r in right]
    up = [right[1] * forward[2] - right[2] * forward[1],
          right[2] * forward[0] - right[0] * forward[2],
          right[0] * forward[1] - right[1] * forward[0]]
    offset = [x - eye[0], -y - eye[1], z - eye[2]]
    depth = sum(o * f for o, f in zip(offset, forward))
    if depth <= 0.0:
        return OFF_SCREEN
    focal = 1.0 / math.tan(math.radians(FIELD_OF_VIEW) / 2.0)
    across = sum(o * r for o, r in zip(offset, right)) / depth * focal * height / width
    upwards = sum(o * u for o, u in zip(offset, up)) / depth * focal
    return int(width / 2.0 * (1.0 + across)), int(height / 2.0 * (1.0 - upwards))


def beside(x, y, z, across, ahead):
    """The map point (y growing south) `across` units to the camera's right of a map point and `ahead`
    units further from the camera, level with it; None while the camera looks straight down."""
    eye, target = grp.GetCameraPosition(), grp.GetTargetPosition()
    forward = [target[0] - eye[0], target[1] - eye[1]]
    length = math.hypot(forward[0], forward[1])
    if length == 0.0:
        return None
    forward = [f / length for f in forward]
    # In the world y grows north; the camera's level right is its level forward turned clockwise.
    right = [forward[1], -forward[0]]
    wx = x + right[0] * across + forward[0] * ahead
    wy = -y + right[1] * across + forward[1] * ahead
    return wx, -wy, z


class SamplePointer:
    def __init__(self, play, width, height):
        self.play = play
        self.width, self.height = width, height
        # Below every interface window: what no window takes goes to the world.
        self.window = wndMgr.Register(_Handler(OnMouseLeftButtonDown=self.OnMouseLeftButtonDown,
                                               OnMouseLeftButtonUp=self.OnMouseLeftButtonUp,
                                               OnMouseRightButtonDown=self.OnMouseRightButtonDown,
                                               OnMouseRightButtonUp=self.OnMouseRightButtonUp,
                                               OnMouseMiddleButtonDown=self.OnMouseMiddleButtonDown,
                                               OnMouseMiddleButtonUp=self.OnMouseMiddleButtonUp,
                                               OnKeyDown=self.OnKeyDown), "GAME")
        wndMgr.SetWindowPosition(self.window, 0, 0)
        wndMgr.SetWindowSize(self.window, width, height)
        wndMgr.Hide(self.window)
        self.active = False
        self.entry = None
        self.spot = None
        self.places = None
        self.frames = 0
        # Update steps of the game's clock so far.
        self.steps = 0
        # The main character's last move of an update step (units), and the ground the last click walked
        # it to: a walk ends on the step that reaches or passes that point.
        self.moved = 0.0
        self.at = None
        self.aim = None
        self.still = 0
        self.walking = False
        self.potions = None
        # The wolf's height as it stands, and when it fell (its fall is told once it lies still).
        self.wolf_standing = None
        self.wolf_fell = None
        # The character under the pointer, as last told (-1 for none).
        self.over = -1
        # The press that put a carried item back: its release walks nowhere either.
        self.dropped = False
        # The buttons whose press began a camera drag: their releases end it.
        self.dragging = set()
        # The way the camera looks (degrees), as last told, and as last seen with the update step since
        # which it has not changed.
        self.heading = None
        self.turning = None

    def Layout(self, width, height):
        self.width, self.height = width, height
        wndMgr.SetWindowSize(self.window, width, height)
        self.places = None

    def __InGame(self):
        return self.play.state == "game" and player.GetMainCharacterIndex() != 0

    # Events of the window under the interface.
    def OnMouseLeftButtonDown(self):
        if not self.active:
            return 0
        hand = self.play.inventory.hand
        if hand.IsHolding():
            # A click in the world puts a carried item back where it was taken from; nobody walks.
            hand.Drop()
            self.dropped = True
            return 1
        player.SetMouseState(player.MBT_LEFT, player.MBS_PRESS)
        x, y = wndMgr.GetMousePosition()
        dbg.TraceError("system.py: pointer: pressed at (%d, %d)%s" % (x, y, self.__Picked()))
        return 1

    def OnMouseLeftButtonUp(self):
        if self.dropped:
            self.dropped = False
        elif self.active:
            player.SetMouseState(player.MBT_LEFT, player.MBS_CLICK)
            self.__TellAim()
        return 1

    def __TellAim(self):
        """Tells the ground the release aimed the walk at, and how far from the pointer that ground is drawn:
        a button held over several update steps aims again each step as the camera follows, so the place
        clicked first need not be where the walk ends."""
        if chr.Pick() >= 0:
            return
        x, y, z = background.GetPickingPoint()
        if (x, y, z) == (0.0, 0.0, 0.0):
            return
        self.aim = (x, y)
        px, py = project(self.width, self.height, x, y, z)
        mx, my = wndMgr.GetMousePosition()
        dbg.TraceError("system.py: pointer: the click aimed at (%d, %d), drawn %d pixels from the pointer" %
                       (x, y, math.hypot(px - mx, py - my)))

    # A press of the right or the middle button begins turning the camera with the pointer; its release
    # ends it (a release where the pointer did not move selects the character under it). While an item is
    # carried the right button is left to the window manager, whose release lets go of the item.
    def OnMouseRightButtonDown(self):
        if not self.active or self.play.inventory.hand.IsHolding():
            return 0
        player.SetMouseState(player.MBT_RIGHT, player.MBS_PRESS)
        self.dragging.add(player.MBT_RIGHT)
        return 1

    def OnMouseRightButtonUp(self):
        if player.MBT_RIGHT not in self.dragging:
            return 0
        self.dragging.discard(player.MBT_RIGHT)
        player.SetMouseState(player.MBT_RIGHT, player.MBS_CLICK)
        return 1

    def OnMouseMiddleButtonDown(self):
        if not self.active:
            return 0
        player.SetMouseMiddleButtonState(player.MBS_PRESS)
        self.dragging.add(MIDDLE)
        return 1

    def OnMouseMiddleButtonUp(self):
        if MIDDLE not in self.dragging:
            return 0
        self.dragging.discard(MIDDLE)
        player.SetMouseMiddleButtonState(player.MBS_CLICK)
        return 1

    def OnKeyDown(self, key):
        if not self.active or key != PICK_UP_KEY or self.play.chat.field.HasFocus():
            return 0
        self.potions = player.GetItemCount(POTION_CELL)
        reached = player.PickCloseItem()
        dbg.TraceError("system.py: pick-up: key pressed")
        if not reached:
            self.potions = None
            self.play.refusals.Tell("pick-up", "reach", "Nothing lies within reach to pick up: walk closer.")
        return 1

    def __Picked(self):
        vid = chr.Pick()
        if vid >= 0:
            return " on %s" % self.__Name(vid)
        # A thing on the ground (its body or its name) takes the press before the ground does.
        vid = item.Pick()
        if vid >= 0:
            return " on %s" % ("the potions" if vid == POTIONS_VID else "item %d" % vid)
        return ""

    @staticmethod
    def __Name(vid):
        return {GUARD_VID: "the guard", WOLF_VID: "the wolf"}.get(vid, "character %d" % vid)

    def Update(self):
        self.steps += 1
        active = self.__InGame()
        if active != self.active:
            self.active = active
            (wndMgr.Show if active else wndMgr.Hide)(self.window)
            if active:
                # The camera turns only when the player drags it: left to follow the walk, it swings round
                # by itself while the main character walks sideways (A, D), and the keys' directions with
                # it. The player's state sets the follow again whenever it is cleared.
                player.SetAutoCameraRotationSpeed(0.0)
            if not active:
                self.entry = self.spot = self.places = self.wolf_standing = self.heading = self.turning = None
                self.at = self.aim = None
                self.still, self.walking, self.over = 0, False, -1
                self.wolf_fell = None
        if not active:
            for button in list(self.dragging):
                # The world went while the camera was being turned: the drag ends with it.
                self.dragging.discard(button)
                player.ResetCameraRotation()
            return
        x, y, z = player.GetMainCharacterPosition()
        if self.entry is None:
            self.entry = (x, y, z)
        # Any move counts, however short: a walk key held for a single update step is a walk too.
        if self.at and (x, y) != self.at:
            self.moved = math.hypot(x - self.at[0], y - self.at[1])
            self.still = 0
            if not self.walking:
                self.walking = True
                dbg.TraceError("system.py: pointer: the main character walks from (%d, %d)" % self.at)
        elif self.walking:
            self.still += 1
            if self.still == STILL_STEPS:
                self.walking = False
                ex, ey, _ = self.entry
                line = "system.py: pointer: the main character stopped at (%d, %d), %d from where it entered" % (
                    x, y, math.hypot(x - ex, y - ey))
                if self.spot:
                    line += ", %d from the spot beside it" % math.hypot(x - self.spot[0], y - self.spot[1])
                if self.aim:
                    line += ", %d from where the click aimed after a last step of %d" % (
                        math.hypot(x - self.aim[0], y - self.aim[1]), math.ceil(self.moved))
                    # The aim was this walk's own.
                    self.aim = None
                dbg.TraceError(line)
        self.at = (x, y)
        over = chr.Pick()
        if over != self.over:
            self.over = over
            dbg.TraceError("system.py: pointer: over %s" % (self.__Name(over) if over >= 0 else "nothing"))
        if self.potions is not None and player.GetItemCount(POTION_CELL) != self.potions:
            dbg.TraceError("system.py: pick-up: %d potions in cell %d now" %
                           (player.GetItemCount(POTION_CELL), POTION_CELL))
            self.potions = None

    def Render(self):
        # Screen positions are read while the world's camera is in place, after the world was drawn.
        if not self.active:
            return
        self.frames += 1
        self.__WatchTheWolf()
        self.__WatchTheCamera()
        # Looked at every frame, so that the latest line always tells where things stand now.
        places = [("main", chr.GetProjectPosition(player.GetMainCharacterIndex(), 0))]
        for name, vid, height in (("guard", GUARD_VID, 160), ("wolf", WOLF_VID, 60)):
            places.append((name, self.__Body(vid, height)))
        if self.spot is None:
            self.spot = beside(*self.entry, across=SPOT_ACROSS, ahead=SPOT_AHEAD)
        if self.spot:
            places.append(("spot", project(self.width, self.height, *self.spot)))
        places = tuple((name, tuple(place)) for name, place in places)
        if self.__Moved(places):
            self.places = places
            dbg.TraceError("system.py: places: %s" % ", ".join("%s (%d, %d)" % ((name,) + place)
                                                                for name, place in places))

    def __Moved(self, places):
        """Whether a place moved since it was last told: by more than a pixel (a figure in a fight sways by
        one, which is told once it goes further), or onto or off the screen."""
        if self.places is None or len(places) != len(self.places):
            return True
        for (_, now), (_, told) in zip(places, self.places):
            if (now == OFF_SCREEN) != (told == OFF_SCREEN):
                return True
            if max(abs(now[0] - told[0]), abs(now[1] - told[1])) > 1:
                return True
        return False

    def __WatchTheCamera(self):
        """Tells the way the camera looks in the world once it has come to rest, and again whenever it has
        come to rest a degree or more from there, but not while a drag goes on (the game puts the pointer
        back where the drag began, so the drag itself is never seen). A drag's turn goes on over a few
        update steps after the button is let go: the camera is at rest once it has kept its heading for
        as many update steps as a walk that stopped."""
        if self.dragging:
            self.turning = None
            return
        heading = app.GetCameraRotation()
        if self.turning is None or heading != self.turning[0]:
            self.turning = (heading, self.steps)
            return
        if self.steps - self.turning[1] < STILL_STEPS:
            return
        if self.heading is None or abs(heading - self.heading) >= 1.0:
            self.heading = heading
            dbg.TraceError("system.py: camera: looks %d degrees around" % round(heading))

    def __WatchTheWolf(self):
        """Tells once how the wolf lies after it fell, once its fall has ended: how high its body is then
        and as it stood, and where the bodies of the wolf and the main character are on the screen."""
        if not chr.HasInstance(WOLF_VID):
            # The wolf's height as it stands is its race's: it is kept for the wolf that comes back.
            self.wolf_fell = None
            return
        if self.play.hud.fallen != WOLF_VID:
            box = self.__BoundBox(WOLF_VID)
            self.wolf_standing = max(self.wolf_standing or 0.0, box[5] - box[2])
            self.wolf_fell = None
            return
        if self.wolf_fell is False:
            return
        # The fall is over once the body's height, which the fall changed, has stayed the same for a few
        # update steps.
        box = self.__BoundBox(WOLF_VID)
        height = box[5] - box[2]
        if self.wolf_fell is None or height != self.wolf_fell[0]:
            self.wolf_fell = (height, self.wolf_fell is not None, self.steps)
            return
        _, fell, since = self.wolf_fell
        if not fell or self.wolf_standing is None or self.steps - since < STILL_STEPS:
            return
        self.wolf_fell = False
        main_vid = player.GetMainCharacterIndex()
        main = self.__ScreenBox(main_vid, self.__BoundBox(main_vid))
        dbg.TraceError("system.py: fight: the wolf lies %d units high, %d as it stood; on the screen at "
                       "(%d, %d)-(%d, %d), the main character at (%d, %d)-(%d, %d)" %
                       ((box[5] - box[2], self.wolf_standing) + self.__ScreenBox(WOLF_VID, box) + main))

    @staticmethod
    def __BoundBox(vid):
        """The box around a character's body as it is posed now: (x, y, z) low, then high, around its
        feet."""
        chr.SelectInstance(vid)
        return chr.GetBoundBox()

    def __ScreenBox(self, vid, box):
        """The window rectangle (left, top, right, bottom) a character's box covers on the screen."""
        px, py, pz = chr.GetPixelPosition(vid)
        corners = [project(self.width, self.height, px + x, py - y, pz + z)
                   for x in (box[0], box[3]) for y in (box[1], box[4]) for z in (box[2], box[5])]
        xs, ys = [c[0] for c in corners], [c[1] for c in corners]
        return min(xs), min(ys), max(xs), max(ys)

    @staticmethod
    def __Body(vid, height):
        """The middle of a character's body on the screen: halfway between its feet and the top of a body
        this tall."""
        if not chr.HasInstance(vid):
            return OFF_SCREEN
        feet = chr.GetProjectPosition(vid, 0)
        head = chr.GetProjectPosition(vid, height)
        if feet == OFF_SCREEN or head == OFF_SCREEN:
            return OFF_SCREEN
        return (feet[0] + head[0]) // 2, (feet[1] + head[1]) // 2

    def destroy(self):
        wndMgr.Destroy(self.window)


def attach(load, game, play, width, height):
    """The shop window and the pointer, updated and drawn with the start script's other overlays."""
    parts = [load("sample_shop").SampleShop(load, play), SamplePointer(play, width, height)]
    game.overlays.extend(parts)
    return _Parts(parts)


class _Parts:
    def __init__(self, parts):
        self.parts = parts

    def destroy(self):
        for part in self.parts:
            part.destroy()
