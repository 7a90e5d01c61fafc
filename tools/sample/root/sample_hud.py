# The sample's interface in the game: the main character's hit points, spell points and stamina as
# gauges, the quick slots with their items' icons, the keys that walk, attack and open the chat field,
# and the box a quest or event dialogue from the server is typed into, with its answer buttons.
import sys

import app
import chr
import chrmgr
import dbg
import event
import item
import net
import player
import wndMgr

FONT = "Arial:14"
BUTTON_PICTURES = "sample/login/button_%s.png"
SLOT_PICTURE = "sample/slot.png"
GAUGES = (("HP", player.HP, player.MAX_HP, 0xFFC03028),
          ("SP", player.SP, player.MAX_SP, 0xFF3060C8),
          ("ST", player.STAMINA, player.MAX_STAMINA, 0xFFD0B040))
GAUGE_WIDTH, GAUGE_HEIGHT, GAUGE_STEP = 180, 10, 18
QUICK_SLOTS, CELL = 8, 32
# W A S D walk as the arrow keys do: the player's keyboard state knows the arrows' codes only.
WALK_KEYS = {app.DIK_UP: app.DIK_UP, app.DIK_DOWN: app.DIK_DOWN, app.DIK_LEFT: app.DIK_LEFT,
             app.DIK_RIGHT: app.DIK_RIGHT, app.DIK_W: app.DIK_UP, app.DIK_S: app.DIK_DOWN,
             app.DIK_A: app.DIK_LEFT, app.DIK_D: app.DIK_RIGHT}
USE_KEYS = (app.DIK_1, app.DIK_2, app.DIK_3, app.DIK_4)
# The guard's folder, which player races without a motion set wear, has a single attack motion: each attack
# of such a main character plays it, bare-handed or with a one-handed sword.
ATTACK_MODES = (chr.MOTION_MODE_GENERAL, chr.MOTION_MODE_ONEHAND_SWORD)
# The dialogue box at the top middle, clear of the shop window that opens under it on the left.
DIALOGUE_SIZE = (380, 200)
DIALOGUE_TOP = 56
DIALOGUE_LINES = 6
DIALOGUE_LETTERS = 40
TARGET_SIZE = (240, 44)
# The gauges' panel: its right edge and its bottom, which the windows at the top keep clear of.
GAUGES_RIGHT, GAUGES_BOTTOM = 24 - 8 + 36 + GAUGE_WIDTH + 96, 18 - 6 + len(GAUGES) * GAUGE_STEP + 8
# The inventory's width and margin at the right of the window.
INVENTORY_WIDTH = 16 + 5 * 32
# Seconds the target board shows a fallen target.
FALLEN_SHOWN = 2.0
# Update steps of the game's clock (16 or 17 ms each) that a damage number may wait its turn (a quarter of
# a second) and takes to rise and fade (1.2 s), and a few more.
DAMAGE_NUMBER_STEPS = 100
# Update steps after a blow by which its damage numbers stand drawn at their full strength.
DAMAGE_NUMBER_SHOWN_STEPS = 12
# Update steps after the Return that opened the chat field is let go during which an empty line's Return
# is still that key's own: held past the keyboard's repeat delay it repeats, and the input method hands
# over the last repeats a little after the key is up.
OPENING_RETURN_STEPS = 10


class _Handler:
    """Callbacks of a window: the given ones act; the window raises no other."""
    def __init__(self, **events):
        self.__dict__.update(events)


def text_line(parent, x, y, text="", color=0xFFE8DFC8, layer="UI", outline=False):
    line = wndMgr.RegisterTextLine(_Handler(), layer)
    if parent:
        wndMgr.SetParent(line, parent)
    wndMgr.SetWindowPosition(line, x, y)
    wndMgr.SetFontName(line, FONT)
    wndMgr.SetFontColor(line, color)
    if outline:
        wndMgr.SetOutline(line, 1)
    wndMgr.SetText(line, text)
    wndMgr.Show(line)
    return line


def _bar(parent, x, y, width, height, color, layer="UI"):
    bar = wndMgr.RegisterBar(_Handler(), layer)
    if parent:
        wndMgr.SetParent(bar, parent)
    wndMgr.SetWindowPosition(bar, x, y)
    wndMgr.SetWindowSize(bar, width, height)
    wndMgr.SetColor(bar, color)
    wndMgr.Show(bar)
    return bar


def painter(parent, render, layer="UI"):
    """A window of no size that draws what render() draws in its place among the windows: under the
    windows above it, over those below. The mouse never finds it."""
    window = wndMgr.Register(_Handler(OnRender=render), layer)
    if parent:
        wndMgr.SetParent(window, parent)
    wndMgr.SetWindowSize(window, 0, 0)
    wndMgr.Show(window)
    return window


def prepare_attacks():
    """Gives the main character's race its attack chain once the character stands in the world; true
    when done."""
    vid = player.GetMainCharacterIndex()
    if not vid or not chr.HasInstance(vid):
        return False
    chr.SelectInstance(vid)
    race = chr.GetRace()
    # A race registered with its motion set has its combos from it.
    motion_sets = sys.modules.get("sample_motion_sets")
    if not motion_sets or race not in motion_sets.REGISTERED_RACES:
        chrmgr.SelectRace(race)
        for mode in ATTACK_MODES:
            chrmgr.ReserveComboAttack(mode, 1)
            chrmgr.RegisterComboAttack(mode, 0, chr.MOTION_NORMAL_ATTACK)
    dbg.TraceError("system.py: keys: the attack of race %d is ready" % race)
    return True


class Gauges:
    """Three gauges one under the other on a dark panel, each with its name before it and its values
    after it."""
    def __init__(self, x, y):
        self.rows = []
        self.panel = _bar(None, x - 8, y - 6, 36 + GAUGE_WIDTH + 96, len(GAUGES) * GAUGE_STEP + 8, 0xB0101010)
        self.windows = [self.panel]
        for row, (label, point, max_point, color) in enumerate(GAUGES):
            top = 6 + row * GAUGE_STEP
            frame = _bar(self.panel, 36, top, GAUGE_WIDTH, GAUGE_HEIGHT, 0xFF302820)
            fill = _bar(frame, 0, 0, 0, GAUGE_HEIGHT, color)
            text_line(self.panel, 8, top - 3, label, 0xFFF0D28A, outline=True)
            value = text_line(self.panel, 44 + GAUGE_WIDTH, top - 3, "", 0xFFF4EEE0, outline=True)
            self.rows.append((point, max_point, frame, fill, value))
        self.values = None

    def Refresh(self):
        values = tuple((player.GetStatus(point), player.GetStatus(max_point)) for point, max_point, _, _, _ in self.rows)
        if values == self.values:
            return
        # Hit points that rise while the gauges show the server's points are logged: a potion's work.
        if self.values and self.values[0][1] > 0 and values[0][0] > self.values[0][0]:
            dbg.TraceError("system.py: hud: the hit points rose from %d to %d" % (self.values[0][0], values[0][0]))
        self.values = values
        for (current, most), (_, _, _, fill, value) in zip(values, self.rows):
            share = min(max(current, 0), most) / most if most > 0 else 0.0
            wndMgr.SetWindowSize(fill, int(GAUGE_WIDTH * share), GAUGE_HEIGHT)
            # Until the server has sent the points there are none to show, not "0 / 0".
            wndMgr.SetText(value, "%d / %d" % (current, most) if most > 0 else "")

    def Text(self):
        return ", ".join("%s %d/%d" % (label, current, most)
                         for (label, _, _, _), (current, most) in zip(GAUGES, self.values or ()))


class QuickSlots:
    """The quick slots of the current page in a row: a slot holding an inventory item shows its icon and
    count. Keys 1 to 4 or a right click use a slot; an item carried from the inventory is put on the slot
    clicked, and one carried from a quick slot moves there."""
    def __init__(self, x, y, hand, tooltip):
        self.hand = hand
        self.tooltip = tooltip
        self.handler = _Handler(OnSelectEmptySlot=self.OnSelectEmptySlot, OnSelectItemSlot=self.OnSelectItemSlot,
                                OnUnselectItemSlot=self.Use, OnUseSlot=self.Use,
                                OnOverInItem=self.OnOverInItem, OnOverOutItem=self.tooltip.Hide)
        self.window = wndMgr.RegisterSlotWindow(self.handler, "UI")
        wndMgr.SetWindowPosition(self.window, x, y)
        wndMgr.SetWindowSize(self.window, QUICK_SLOTS * CELL, CELL)
        for index in range(QUICK_SLOTS):
            wndMgr.AppendSlot(self.window, index, index * CELL, 0, CELL, CELL)
        wndMgr.SetSlotBaseImage(self.window, SLOT_PICTURE, 1.0, 1.0, 1.0, 1.0)
        # Each slot's key in its top left corner, over the item's icon and within the row, where the chat's
        # lines beside the row cannot run into it; the mouse goes through it to the slot.
        self.keys = []
        for index in range(len(USE_KEYS)):
            key = text_line(self.window, index * CELL + 3, 0, str(index + 1), 0xFFF0D28A, outline=True)
            wndMgr.AddFlag(key, "not_pick")
            self.keys.append(key)
        self.filled = 0

    def Cell(self, index):
        kind, position = player.GetLocalQuickSlot(index)
        return position if kind == player.SLOT_TYPE_INVENTORY else None

    def Refresh(self):
        from sample_inventory import show_items
        self.filled = show_items(self.window, [self.Cell(index) for index in range(QUICK_SLOTS)])

    def Use(self, index):
        if self.Cell(index) is None:
            return
        player.RequestUseLocalQuickSlot(index)
        dbg.TraceError("system.py: items: quick slot %d used" % (index + 1))

    def OnSelectItemSlot(self, index):
        if self.hand.IsHolding():
            self.OnSelectEmptySlot(index)
            return
        cell = self.Cell(index)
        if cell is not None:
            self.tooltip.Hide()
            self.hand.Take(player.SLOT_TYPE_QUICK_SLOT, index, player.GetItemIndex(cell))

    def OnSelectEmptySlot(self, index):
        if not self.hand.IsHolding():
            return
        kind, source = self.hand.kind, self.hand.slot
        self.hand.Drop()
        if kind == player.SLOT_TYPE_INVENTORY:
            player.RequestAddLocalQuickSlot(index, player.SLOT_TYPE_INVENTORY, source)
            dbg.TraceError("system.py: items: cell %d put on quick slot %d" % (source, index + 1))
        elif kind == player.SLOT_TYPE_QUICK_SLOT and source != index:
            player.RequestMoveGlobalQuickSlotToLocalQuickSlot(
                player.LocalQuickSlotIndexToGlobalQuickSlotIndex(source), index)
            dbg.TraceError("system.py: items: quick slot %d moved to %d" % (source + 1, index + 1))

    def OnOverInItem(self, index):
        from sample_inventory import item_label
        cell = self.Cell(index)
        # While an item is carried the slots under it only say where it would go.
        if cell is not None and not self.hand.IsHolding():
            self.tooltip.Show(item_label(cell))


def dialogue_place(width):
    """The dialogue box's top left: at the top middle right of the gauges where the window is wide enough,
    else under them."""
    x = (width - DIALOGUE_SIZE[0]) // 2
    if x >= GAUGES_RIGHT + 8:
        return x, DIALOGUE_TOP
    if GAUGES_RIGHT + 8 + DIALOGUE_SIZE[0] <= width - INVENTORY_WIDTH - 8:
        return GAUGES_RIGHT + 8, DIALOGUE_TOP
    return max(x, 0), GAUGES_BOTTOM + 8


class TargetBoard:
    """The name and the health of the character the player fights, at the top middle of the window, right
    of the gauges where the window is narrow."""
    def __init__(self, width):
        self.board = _bar(None, 0, 8, TARGET_SIZE[0], TARGET_SIZE[1], 0xC0101010)
        self.Layout(width)
        self.name = text_line(self.board, 0, 4, "", 0xFFFF9C84, outline=True)
        wndMgr.SetWindowHorizontalAlign(self.name, wndMgr.HORIZONTAL_ALIGN_CENTER)
        wndMgr.SetHorizontalAlign(self.name, wndMgr.TEXT_HORIZONTAL_ALIGN_CENTER)
        self.frame = _bar(self.board, 10, 26, TARGET_SIZE[0] - 20, 10, 0xFF302820)
        self.fill = _bar(self.frame, 0, 0, 0, 10, 0xFFC03028)
        wndMgr.Hide(self.board)
        self.vid = 0
        self.percent = None
        # When the target fell: its board stays a moment to show it, then goes.
        self.fallen_at = None

    def Layout(self, width):
        wndMgr.SetWindowPosition(self.board, max((width - TARGET_SIZE[0]) // 2, GAUGES_RIGHT + 8), 8)

    def Set(self, vid, name, percent):
        self.vid, self.percent = vid, percent
        self.fallen_at = app.GetTime() if percent <= 0 else None
        wndMgr.SetText(self.name, "%s  %d%%" % (name, percent))
        wndMgr.SetWindowSize(self.fill, (TARGET_SIZE[0] - 20) * max(0, min(percent, 100)) // 100, 10)
        wndMgr.Show(self.board)

    def Close(self):
        self.vid, self.percent, self.fallen_at = 0, None, None
        wndMgr.Hide(self.board)

    def Update(self):
        # A target that has gone from the world, or fell a while ago, takes its board along.
        if self.vid and (not chr.HasInstance(self.vid) or
                         (self.fallen_at is not None and app.GetTime() - self.fallen_at >= FALLEN_SHOWN)):
            self.Close()

    def destroy(self):
        wndMgr.Destroy(self.board)


class Dialogue:
    """The box a dialogue from the server types itself into, at the top middle of the game window, with a
    button for each answer it offers; an answer goes back to the server and closes the box."""
    def __init__(self, width, height):
        self.x, self.y = dialogue_place(width)
        # Opaque, as the shop window: the world behind does not show through the text.
        self.board = _bar(None, self.x, self.y, DIALOGUE_SIZE[0], DIALOGUE_SIZE[1], 0xFF181410)
        # The typed text is drawn with the box, under the windows above it.
        painter(self.board, self.Render)
        wndMgr.Hide(self.board)
        self.index = -1
        self.buttons = []
        self.answers = []

    def IsOpen(self):
        return self.index >= 0

    def Layout(self, width):
        self.x, self.y = dialogue_place(width)
        wndMgr.SetWindowPosition(self.board, self.x, self.y)
        # Where a click answers, for the headless run.
        for answer, button in enumerate(self.buttons):
            self.__SayButton(answer, button)

    def Bottom(self):
        return self.y + DIALOGUE_SIZE[1]

    def Open(self, skin, index):
        self.Close()
        self.index = index
        event.SetEventHandler(index, self)
        event.SetEventSetWidth(index, DIALOGUE_SIZE[0] - 40)
        # A line breaks after this many letters: as many as the box's width holds.
        event.SetRestrictedCount(index, DIALOGUE_LETTERS)
        event.SetVisibleLineCount(index, DIALOGUE_LINES)
        wndMgr.Show(self.board)
        wndMgr.SetTop(self.board)
        dbg.TraceError("system.py: dialogue: opened (skin %d)" % skin)

    # Callbacks of the event box.
    def MakeQuestion(self, count):
        self.__ClearButtons()

    def AppendQuestion(self, text, answer):
        button = wndMgr.RegisterButton(_Handler(CallEvent=lambda: self.Answer(answer)), "UI")
        wndMgr.SetParent(button, self.board)
        wndMgr.SetWindowPosition(button, 20 + (len(self.buttons) % 3) * 116,
                                 DIALOGUE_SIZE[1] - 38 - 32 * (len(self.buttons) // 3))
        for state, picture in (("Up", "up"), ("Over", "over"), ("Down", "down")):
            getattr(wndMgr, "Set%sVisual" % state)(button, BUTTON_PICTURES % picture)
        caption = text_line(button, 0, 6, text)
        wndMgr.SetWindowHorizontalAlign(caption, wndMgr.HORIZONTAL_ALIGN_CENTER)
        wndMgr.SetHorizontalAlign(caption, wndMgr.TEXT_HORIZONTAL_ALIGN_CENTER)
        wndMgr.Show(button)
        self.buttons.append(button)
        self.answers.append(answer)
        self.__SayButton(len(self.buttons) - 1, button)

    def __SayButton(self, index, button):
        # The middle of the button, in window pixels: where a click answers.
        x, y = wndMgr.GetWindowGlobalPosition(button)
        dbg.TraceError("system.py: dialogue: answer %d at (%d, %d)" % (
            self.answers[index], x + wndMgr.GetWindowWidth(button) // 2, y + wndMgr.GetWindowHeight(button) // 2))

    def MakeNextButton(self, kind):
        pass

    def DoneEvent(self):
        pass

    def Answer(self, answer):
        if self.index < 0:
            return
        event.SelectAnswer(self.index, answer)
        dbg.TraceError("system.py: dialogue: answered %d" % answer)
        self.Close()

    def Close(self):
        if self.index >= 0:
            event.ClearEventSet(self.index)
            self.index = -1
        self.__ClearButtons()
        wndMgr.Hide(self.board)

    def __ClearButtons(self):
        for button in self.buttons:
            wndMgr.Destroy(button)
        self.buttons = []
        self.answers = []

    def Update(self):
        if self.index >= 0:
            # The box's y is given upwards.
            event.UpdateEventSet(self.index, self.x + 20, -(self.y + 16))

    def Render(self):
        if self.index >= 0:
            event.RenderEventSet(self.index)

    def destroy(self):
        self.Close()
        wndMgr.Destroy(self.board)


class SampleHud:
    """The game's interface over the world; shown while the player is in the game."""
    def __init__(self, width, height, chat, hand, tooltip, say):
        # The gauges at the top left, the target board at the top middle, the quick slots at the bottom
        # middle.
        self.gauges = Gauges(24, 18)
        self.slots = QuickSlots((width - QUICK_SLOTS * CELL) // 2, height - 46, hand, tooltip)
        self.target = TargetBoard(width)
        # The last target that fell, until it is seen standing again.
        self.fallen = None
        self.dialogue = Dialogue(width, height)
        # The chat window, whose field Return opens.
        self.chat = chat
        # Lines for the player in the chat window.
        self.say = say
        # Keys reach the interface's windows when no field takes them; this one turns them into the main
        # character's walking and attacks.
        self.key_handler = _Handler(OnKeyDown=self.OnKeyDown, OnKeyUp=self.OnKeyUp)
        self.keys = wndMgr.Register(self.key_handler, "GAME")
        wndMgr.SetWindowSize(self.keys, 0, 0)
        self.windows = [self.gauges.panel, self.slots.window, self.keys]
        self.active = False
        self.attacks_ready = False
        self.points_shown = False
        # Held keys and the walking key each one holds.
        self.held = {}
        # The player reads the attack key once a game update: a tap of Space pressed and let go between two
        # updates is held until the next one has read it, so that every tap is an attack.
        self.attack_unread = False
        self.attack_released = False
        # While the Return that opened the chat field is held, and a few steps after, its input-method
        # Returns (the key's repeats) close nothing; the steps left once it is up.
        self.opening_chat = False
        self.opening_steps = None
        # The main character's hit points at the last step, and the steps since the last blow of a fight.
        self.hit_points = None
        self.steps_since_blow = None
        self.Hide()

    def Show(self):
        self.active = True
        for window in self.windows:
            wndMgr.Show(window)
        self.Refresh()

    def Hide(self):
        self.active = False
        self.ReleaseKeys()
        for window in self.windows:
            wndMgr.Hide(window)
        self.dialogue.Close()
        self.target.Close()
        self.attacks_ready = False
        self.points_shown = False
        self.hit_points = self.steps_since_blow = None
        self.opening_chat, self.opening_steps = False, None

    def ReleaseKeys(self):
        for key, code in self.held.items():
            if code == app.DIK_SPACE:
                player.SetAttackKeyState(0)
            else:
                player.SetSingleDIKKeyState(code, 0)
        self.held.clear()
        self.attack_unread = self.attack_released = False

    def Refresh(self):
        self.gauges.Refresh()
        self.slots.Refresh()

    def Layout(self, width, height):
        wndMgr.SetWindowPosition(self.slots.window, (width - QUICK_SLOTS * CELL) // 2, height - 46)
        self.target.Layout(width)
        self.dialogue.Layout(width)

    def OnKeyDown(self, key):
        if not self.active or self.chat.field.HasFocus():
            return 0
        if key in WALK_KEYS:
            code = WALK_KEYS[key]
            player.SetSingleDIKKeyState(code, 1)
        elif key == app.DIK_SPACE:
            code = key
            if key not in self.held:
                player.SetAttackKeyState(1)
                self.attack_unread, self.attack_released = True, False
        elif key in USE_KEYS:
            self.slots.Use(USE_KEYS.index(key))
            return 1
        elif key == app.DIK_RETURN:
            self.ReleaseKeys()
            self.chat.Open()
            self.opening_chat = True
            self.opening_steps = None
            dbg.TraceError("system.py: chat: field opened")
            return 1
        else:
            return 0
        if key not in self.held:
            self.held[key] = code
            dbg.TraceError("system.py: keys: %s pressed" % ("attack" if key == app.DIK_SPACE else "walk %d" % code))
        return 1

    def OnKeyUp(self, key):
        if key == app.DIK_RETURN and self.opening_chat:
            self.opening_steps = OPENING_RETURN_STEPS
        if key not in self.held:
            return 0
        code = self.held.pop(key)
        if code == app.DIK_SPACE:
            if self.attack_unread:
                self.attack_released = True
            else:
                player.SetAttackKeyState(0)
                dbg.TraceError("system.py: keys: attack let go")
        elif code not in self.held.values():
            player.SetSingleDIKKeyState(code, 0)
            dbg.TraceError("system.py: keys: walk %d let go" % code)
        return 1

    # Game-phase callbacks of the stream.
    def RefreshStatus(self):
        self.gauges.Refresh()
        # The first time the server's points fill the gauges, what they show is logged.
        if not self.points_shown and any(most for _, most in self.gauges.values or ()):
            self.points_shown = True
            dbg.TraceError("system.py: hud: the server's points: %s" % self.gauges.Text())

    def RefreshCharacter(self):
        self.gauges.Refresh()

    def RefreshInventory(self):
        self.slots.Refresh()

    def OpenQuestWindow(self, skin, index):
        self.dialogue.Open(skin, index)

    def SetHPTargetBoard(self, vid, percent):
        name = chr.GetNameByVID(vid) if chr.HasInstance(vid) else ""
        name = name or "vid %d" % vid
        self.target.Set(vid, name, percent)
        self.steps_since_blow = 0
        dbg.TraceError("system.py: fight: %s has %d%% of its hit points" % (name, percent))
        # Said once for each fall, however often the fallen target's board is shown again.
        if percent <= 0 and self.fallen != vid:
            self.fallen = vid
            self.say("%s is defeated. It will be back in a while." % name)
            dbg.TraceError("system.py: fight: %s is defeated" % name)
        elif percent > 0 and self.fallen == vid:
            self.fallen = None

    def CloseTargetBoard(self):
        self.target.Close()

    def CloseTargetBoardIfDifferent(self, vid):
        if vid != self.target.vid:
            self.target.Close()

    def Update(self):
        # Runs after the game's update, which has read the attack key by now.
        if self.attack_unread:
            self.attack_unread = False
            if self.attack_released:
                self.attack_released = False
                player.SetAttackKeyState(0)
                dbg.TraceError("system.py: keys: attack tapped")
        if self.active:
            if not self.attacks_ready:
                self.attacks_ready = prepare_attacks()
            self.gauges.Refresh()
            self.dialogue.Update()
            self.target.Update()
            self.__CountBlowSteps()
        if self.opening_steps is not None:
            self.opening_steps -= 1
            if self.opening_steps <= 0:
                self.opening_chat, self.opening_steps = False, None

    def __CountBlowSteps(self):
        """Says when the damage numbers of the fight's last blow, given or taken, show, and once when they
        have gone: they rise and fade on the game's clock, which steps once an update however long the
        frames take."""
        hit_points = self.gauges.values[0][0] if self.gauges.values else None
        if self.hit_points is not None and hit_points is not None and hit_points < self.hit_points:
            self.steps_since_blow = 0
        self.hit_points = hit_points
        if self.steps_since_blow is None:
            return
        self.steps_since_blow += 1
        if self.steps_since_blow == DAMAGE_NUMBER_SHOWN_STEPS:
            dbg.TraceError("system.py: fight: the blow's damage numbers show")
        if self.steps_since_blow >= DAMAGE_NUMBER_STEPS:
            self.steps_since_blow = None
            dbg.TraceError("system.py: fight: the damage numbers have faded")

    def destroy(self):
        self.Hide()
        self.dialogue.destroy()
        self.target.destroy()
        for window in self.windows:
            wndMgr.Destroy(window)
        self.windows = []
