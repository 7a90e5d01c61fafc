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
GAUGE_WIDTH, GAUGE_HEIGHT, GAUGE_STEP = 180, 10, 16
QUICK_SLOTS, CELL = 8, 32
WALK_KEYS = (app.DIK_UP, app.DIK_DOWN, app.DIK_LEFT, app.DIK_RIGHT, app.DIK_W, app.DIK_A, app.DIK_S, app.DIK_D)
USE_KEYS = (app.DIK_1, app.DIK_2, app.DIK_3, app.DIK_4)
# The guard's folder, which player races without a motion set wear, has a single attack motion: each attack
# of such a main character plays it, bare-handed or with a one-handed sword.
ATTACK_MODES = (chr.MOTION_MODE_GENERAL, chr.MOTION_MODE_ONEHAND_SWORD)
DIALOGUE_SIZE = (380, 220)
DIALOGUE_LINES = 6


class _Handler:
    """Callbacks of a window: the given ones act, the others do nothing."""
    def __init__(self, **events):
        self.events = events

    def __getattr__(self, name):
        if name.startswith("On") or name in ("CallEvent", "DownEvent", "ShowToolTip", "HideToolTip"):
            return self.events.get(name, lambda *args: None)
        raise AttributeError(name)


def text_line(parent, x, y, text="", color=0xFFE8DFC8, layer="UI"):
    line = wndMgr.RegisterTextLine(_Handler(), layer)
    if parent:
        wndMgr.SetParent(line, parent)
    wndMgr.SetWindowPosition(line, x, y)
    wndMgr.SetFontName(line, FONT)
    wndMgr.SetFontColor(line, color)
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


def item_icon(vnum):
    """The icon of an item of the item table, or 0."""
    if not vnum:
        return 0
    item.SelectItem(vnum)
    return item.GetIconImage()


class Gauges:
    """Three gauges one under the other, each with its values beside it."""
    def __init__(self, x, y):
        self.rows = []
        self.windows = []
        for row, (label, point, max_point, color) in enumerate(GAUGES):
            top = y + row * GAUGE_STEP
            frame = _bar(None, x + 28, top, GAUGE_WIDTH, GAUGE_HEIGHT, 0xC0202020)
            fill = _bar(frame, 0, 0, 0, GAUGE_HEIGHT, color)
            name = text_line(None, x, top - 3, label, 0xFFB69B55)
            value = text_line(None, x + 36 + GAUGE_WIDTH, top - 3)
            self.rows.append((point, max_point, frame, fill, value))
            self.windows += [frame, name, value]
        self.values = None

    def Refresh(self):
        values = tuple((player.GetStatus(point), player.GetStatus(max_point)) for point, max_point, _, _, _ in self.rows)
        if values == self.values:
            return
        self.values = values
        for (current, most), (_, _, _, fill, value) in zip(values, self.rows):
            share = min(max(current, 0), most) / most if most > 0 else 0.0
            wndMgr.SetWindowSize(fill, int(GAUGE_WIDTH * share), GAUGE_HEIGHT)
            wndMgr.SetText(value, "%d / %d" % (current, most))

    def Text(self):
        return ", ".join("%s %d/%d" % (label, current, most)
                         for (label, _, _, _), (current, most) in zip(GAUGES, self.values or ()))


class QuickSlots:
    """The quick slots of the current page in a row; a slot holding an inventory item shows its icon and
    count. Keys 1 to 4 use the first four."""
    def __init__(self, x, y):
        self.handler = _Handler()
        self.window = wndMgr.RegisterSlotWindow(self.handler, "UI")
        wndMgr.SetWindowPosition(self.window, x, y)
        wndMgr.SetWindowSize(self.window, QUICK_SLOTS * CELL, CELL)
        for index in range(QUICK_SLOTS):
            wndMgr.AppendSlot(self.window, index, index * CELL, 0, CELL, CELL)
        wndMgr.SetSlotBaseImage(self.window, SLOT_PICTURE, 1.0, 1.0, 1.0, 1.0)
        wndMgr.Show(self.window)
        self.filled = 0

    def Refresh(self):
        self.filled = 0
        for index in range(QUICK_SLOTS):
            kind, position = player.GetLocalQuickSlot(index)
            vnum = player.GetItemIndex(position) if kind == player.SLOT_TYPE_INVENTORY else 0
            icon = item_icon(vnum)
            if icon:
                wndMgr.SetSlot(self.window, index, vnum, 1, 1, icon)
                wndMgr.SetSlotCount(self.window, index, player.GetItemCount(position))
                self.filled += 1
            else:
                wndMgr.ClearSlot(self.window, index)
        wndMgr.RefreshSlot(self.window)

    def Use(self, index):
        player.RequestUseLocalQuickSlot(index)


class Dialogue:
    """The box a dialogue from the server types itself into, in the middle of the game window, with a
    button for each answer it offers; an answer goes back to the server and closes the box."""
    def __init__(self, width, height):
        self.handler = _Handler()
        self.x, self.y = (width - DIALOGUE_SIZE[0]) // 2, height // 2 - DIALOGUE_SIZE[1]
        self.board = _bar(None, self.x, self.y, DIALOGUE_SIZE[0], DIALOGUE_SIZE[1], 0xE0181410)
        wndMgr.Hide(self.board)
        self.index = -1
        self.buttons = []

    def IsOpen(self):
        return self.index >= 0

    def Open(self, skin, index):
        self.Close()
        self.index = index
        event.SetEventHandler(index, self)
        event.SetEventSetWidth(index, DIALOGUE_SIZE[0] - 40)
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
                                 DIALOGUE_SIZE[1] - 36 - 28 * (len(self.buttons) // 3))
        for state, picture in (("Up", "up"), ("Over", "over"), ("Down", "down")):
            getattr(wndMgr, "Set%sVisual" % state)(button, BUTTON_PICTURES % picture)
        caption = text_line(button, 0, 6, text)
        wndMgr.SetWindowHorizontalAlign(caption, wndMgr.HORIZONTAL_ALIGN_CENTER)
        wndMgr.SetHorizontalAlign(caption, wndMgr.TEXT_HORIZONTAL_ALIGN_CENTER)
        wndMgr.Show(button)
        self.buttons.append(button)
        # The middle of the button, in window pixels: where a click answers.
        x, y = wndMgr.GetWindowGlobalPosition(button)
        dbg.TraceError("system.py: dialogue: answer %d at (%d, %d)" % (
            answer, x + wndMgr.GetWindowWidth(button) // 2, y + wndMgr.GetWindowHeight(button) // 2))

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

    def Update(self):
        if self.index >= 0:
            # The box's y is given upwards.
            event.UpdateEventSet(self.index, self.x + 20, -(self.y + 20))

    def Render(self):
        if self.index >= 0:
            event.RenderEventSet(self.index)

    def destroy(self):
        self.Close()
        wndMgr.Destroy(self.board)


class SampleHud:
    """The game's interface over the world; shown while the player is in the game."""
    def __init__(self, width, height, chat_field):
        # The gauges under the start script's lines at the top left, the quick slots at the bottom middle.
        self.gauges = Gauges(24, 250)
        self.slots = QuickSlots((width - QUICK_SLOTS * CELL) // 2, height - 46)
        self.dialogue = Dialogue(width, height)
        self.chat_field = chat_field
        # Keys reach the interface's windows when no field takes them; this one turns them into the main
        # character's walking and attacks.
        self.key_handler = _Handler(OnKeyDown=self.OnKeyDown, OnKeyUp=self.OnKeyUp)
        self.keys = wndMgr.Register(self.key_handler, "GAME")
        wndMgr.SetWindowSize(self.keys, 0, 0)
        self.windows = self.gauges.windows + [self.slots.window, self.keys]
        self.active = False
        self.attacks_ready = False
        self.points_shown = False
        self.held = set()
        # While the Return that opened the chat field is held, its input-method Return sends nothing.
        self.opening_chat = False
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

    def ReleaseKeys(self):
        for key in self.held:
            if key == app.DIK_SPACE:
                player.SetAttackKeyState(0)
            else:
                player.SetSingleDIKKeyState(key, 0)
        self.held.clear()

    def Refresh(self):
        self.gauges.Refresh()
        self.slots.Refresh()

    def OnKeyDown(self, key):
        if not self.active or self.chat_field.HasFocus():
            return 0
        if key in WALK_KEYS:
            player.SetSingleDIKKeyState(key, 1)
        elif key == app.DIK_SPACE:
            player.SetAttackKeyState(1)
        elif key in USE_KEYS:
            self.slots.Use(USE_KEYS.index(key))
            return 1
        elif key == app.DIK_RETURN:
            self.chat_field.Focus()
            self.opening_chat = True
            dbg.TraceError("system.py: chat: field opened")
            return 1
        else:
            return 0
        if key not in self.held:
            self.held.add(key)
            dbg.TraceError("system.py: keys: %s pressed" % ("attack" if key == app.DIK_SPACE else "walk %d" % key))
        return 1

    def OnKeyUp(self, key):
        if key == app.DIK_RETURN:
            self.opening_chat = False
        if key not in self.held:
            return 0
        self.held.discard(key)
        if key == app.DIK_SPACE:
            player.SetAttackKeyState(0)
        else:
            player.SetSingleDIKKeyState(key, 0)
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
        name = "vid %d" % vid
        if chr.HasInstance(vid):
            chr.SelectInstance(vid)
            name = chr.GetName() or name
        dbg.TraceError("system.py: fight: %s has %d%% of its hit points" % (name, percent))

    def Update(self):
        if self.active:
            if not self.attacks_ready:
                self.attacks_ready = prepare_attacks()
            self.gauges.Refresh()
            self.dialogue.Update()

    def Render(self):
        if self.active:
            self.dialogue.Render()

    def destroy(self):
        self.Hide()
        self.dialogue.destroy()
        for window in self.windows:
            wndMgr.Destroy(window)
        self.windows = []
