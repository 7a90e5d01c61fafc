# The player's items: the inventory grid on the right of the game window, what the main character wears
# over it, and the hand that carries an item from one slot to another. The grid shows the items the server
# says the player carries, each with its icon and, for a stack, its count; it stays empty until the player
# is in the game. A left click picks an item up (its icon follows the mouse) and a left click on another
# slot, or a drag onto it, puts it there: an inventory cell moves the item, a quick slot takes it. A right
# click uses the item (a weapon, armour or arrows are put on), an item carried onto the slot it is worn in
# is put on there, a right click on what is worn takes it off, and hovering shows its name.
import dbg
import item
import net
import player
import wndMgr

# The whole first page of the inventory, as the server fills it: five cells across, nine down.
COLUMNS, ROWS = 5, 9
CELLS = COLUMNS * ROWS
CELL = 32
# The grid's top: its last row ends above the minimap of a window 640 pixels high.
TOP = 200
SLOT_PICTURE = "sample/slot.png"
FONT = "Arial:14"
# Where the count of a stack is drawn: the digit pictures of the number line.
DIGITS = "d:/drel work/ui/game/taskbar/"
# What the main character wears, in a row over the grid: each worn cell with its place in the row, the
# cells it is tall and its name.
EQUIPMENT = ((item.EQUIPMENT_WEAPON, 0, 2, "weapon"), (item.EQUIPMENT_BODY, 48, 3, "body"),
             (item.EQUIPMENT_ARROW, 96, 1, "arrows"))
EQUIPMENT_HEIGHT = 3 * CELL
# The room between the worn items and the grid under them.
EQUIPMENT_GAP = 8


class _Handler:
    """Callbacks of a window: the given ones act; the window raises no other."""
    def __init__(self, **events):
        self.__dict__.update(events)


def item_icon(vnum):
    """The icon of an item of the item table, or 0."""
    if not vnum:
        return 0
    item.SelectItem(vnum)
    return item.GetIconImage()


def item_name(vnum):
    item.SelectItem(vnum)
    return item.GetItemName() or "item %d" % vnum


def item_label(cell):
    """What a tooltip says of the item in an inventory cell: its name, and its count for a stack."""
    count = player.GetItemCount(cell)
    return item_name(player.GetItemIndex(cell)) + (" x%d" % count if count > 1 else "")


class ToolTip:
    """A line of text on a dark backdrop beside the mouse, over every other window, clear of the pointer. A
    click on it is its own: it never reaches the world behind it. The pointer moved onto it has left the
    slot it tells of, which hides it."""
    def __init__(self):
        self.board = wndMgr.RegisterBar(_Handler(), "TOOLTIP")
        wndMgr.SetColor(self.board, 0xE8101010)
        self.text = wndMgr.RegisterTextLine(_Handler(), "TOOLTIP")
        wndMgr.AddFlag(self.text, "not_pick")
        wndMgr.SetParent(self.text, self.board)
        wndMgr.SetWindowPosition(self.text, 6, 3)
        wndMgr.SetFontName(self.text, FONT)
        wndMgr.SetFontColor(self.text, 0xFFF0E6C8)
        wndMgr.Show(self.text)
        self.shown = ""

    def Show(self, text):
        wndMgr.SetText(self.text, text)
        width, height = wndMgr.GetTextSize(self.text)
        board_width, board_height = width + 12, max(height, 14) + 8
        wndMgr.SetWindowSize(self.board, board_width, board_height)
        # Above the pointer and to its right, or to its left where the window ends: clear of the pointer.
        x, y = wndMgr.GetMousePosition()
        left = x + 16 if x + 16 + board_width <= wndMgr.GetScreenWidth() else max(x - 16 - board_width, 0)
        wndMgr.SetWindowPosition(self.board, left, max(y - 8 - board_height, 0))
        wndMgr.Show(self.board)
        wndMgr.SetTop(self.board)
        if text != self.shown:
            self.shown = text
            dbg.TraceError("system.py: items: tooltip \"%s\"" % text)

    def Hide(self):
        wndMgr.Hide(self.board)
        self.shown = ""

    def destroy(self):
        wndMgr.Destroy(self.board)


class Hand:
    """The item the player has picked up with the mouse: its kind of slot (inventory or quick slot), the
    slot and the item; its icon follows the mouse until it is put down or dropped back."""
    def __init__(self):
        self.icon = wndMgr.RegisterImageBox(_Handler(), "TOOLTIP")
        self.kind = self.slot = self.vnum = None

    def IsHolding(self):
        return self.kind is not None

    def Take(self, kind, slot, vnum):
        self.kind, self.slot, self.vnum = kind, slot, vnum
        icon = item_icon(vnum)
        if icon:
            item.SelectItem(vnum)
            wndMgr.LoadImage(self.icon, item.GetIconImageFileName())
        width, height = item.GetItemSize()
        wndMgr.AttachIcon(kind, vnum, slot, width, height)
        self.Update()
        wndMgr.Show(self.icon)
        dbg.TraceError("system.py: items: took %s from %s slot %d" %
                       (item_name(vnum), "a quick" if kind == player.SLOT_TYPE_QUICK_SLOT else "an inventory", slot))

    def Drop(self):
        """Ends the carrying (the window manager tells DeattachObject)."""
        if self.IsHolding():
            wndMgr.DeattachIcon()

    def DeattachObject(self):
        if self.IsHolding():
            dbg.TraceError("system.py: items: let go")
        self.kind = self.slot = self.vnum = None
        wndMgr.Hide(self.icon)

    def Update(self):
        if self.IsHolding():
            # Just below and right of the pointer: a click goes to the slot under the pointer, not to it.
            x, y = wndMgr.GetMousePosition()
            wndMgr.SetWindowPosition(self.icon, x + 2, y + 2)

    def destroy(self):
        wndMgr.Destroy(self.icon)


def show_items(window, cells, origin=0):
    """Fills the slots of a slot window from the player's inventory cells origin + index."""
    filled = 0
    for index, cell in enumerate(cells):
        vnum = player.GetItemIndex(cell) if cell is not None else 0
        icon = item_icon(vnum)
        if icon:
            item_width, item_height = item.GetItemSize()
            wndMgr.SetSlot(window, index + origin, vnum, item_width, item_height, icon)
            count = player.GetItemCount(cell)
            wndMgr.SetSlotCount(window, index + origin, count if count > 1 else 0)
            filled += 1
        else:
            wndMgr.ClearSlot(window, index + origin)
    wndMgr.RefreshSlot(window)
    return filled


class Equipment:
    """What the main character wears, a slot for each worn cell: a right click takes the item off, hovering
    shows its name; an item of the inventory carried onto a slot is put on there (the server says where it
    is not worn)."""
    def __init__(self, hand, tooltip):
        self.hand, self.tooltip = hand, tooltip
        # A slot draws its frame in its first cell only: the cells under it in a tall slot are framed by
        # pictures under the slots' window, which takes the clicks.
        self.frames = []
        for _, x, rows, _ in EQUIPMENT:
            for row in range(1, rows):
                frame = wndMgr.RegisterImageBox(_Handler(), "UI")
                wndMgr.LoadImage(frame, SLOT_PICTURE)
                wndMgr.AddFlag(frame, "not_pick")
                self.frames.append((frame, x, row * CELL))
        self.window = wndMgr.RegisterSlotWindow(self, "UI")
        wndMgr.SetWindowSize(self.window, COLUMNS * CELL, EQUIPMENT_HEIGHT)
        for cell, x, rows, _ in EQUIPMENT:
            wndMgr.AppendSlot(self.window, cell, x, 0, CELL, rows * CELL)
        wndMgr.SetSlotBaseImage(self.window, SLOT_PICTURE, 1.0, 1.0, 1.0, 1.0)
        self.worn = None

    def Place(self, left, top):
        wndMgr.SetWindowPosition(self.window, left, top)
        for frame, x, y in self.frames:
            wndMgr.SetWindowPosition(frame, left + x, top + y)

    def Show(self):
        for frame, _, _ in self.frames:
            wndMgr.Show(frame)
        wndMgr.Show(self.window)

    def Hide(self):
        wndMgr.Hide(self.window)
        for frame, _, _ in self.frames:
            wndMgr.Hide(frame)

    def Places(self):
        x, y = wndMgr.GetWindowGlobalPosition(self.window)
        return ", ".join("%s (%d, %d)" % (name, x + left + CELL // 2, y + rows * CELL // 2)
                         for _, left, rows, name in EQUIPMENT)

    def Refresh(self):
        worn = []
        for cell, _, _, name in EQUIPMENT:
            vnum = player.GetItemIndex(cell)
            icon = item_icon(vnum)
            if icon:
                item_width, item_height = item.GetItemSize()
                wndMgr.SetSlot(self.window, cell, vnum, item_width, item_height, icon)
                worn.append("%s %s" % (name, item_name(vnum)))
            else:
                wndMgr.ClearSlot(self.window, cell)
                worn.append("%s nothing" % name)
        wndMgr.RefreshSlot(self.window)
        if worn != self.worn:
            self.worn = worn
            dbg.TraceError("system.py: items: wearing %s" % ", ".join(worn))

    def Clear(self):
        for cell, _, _, _ in EQUIPMENT:
            wndMgr.ClearSlot(self.window, cell)
        wndMgr.RefreshSlot(self.window)
        self.worn = None

    # The slots' events.
    def OnSelectItemSlot(self, cell):
        self.PutDown(cell)

    def OnSelectEmptySlot(self, cell):
        self.PutDown(cell)

    def PutDown(self, cell):
        """What the hand carries, put down on a worn cell: an item of the inventory goes to be worn there."""
        kind, source, vnum = self.hand.kind, self.hand.slot, self.hand.vnum
        self.hand.Drop()
        if kind != player.SLOT_TYPE_INVENTORY or not vnum:
            return
        net.SendItemMovePacket(player.INVENTORY, source, player.EQUIPMENT, cell, player.GetItemCount(source))
        dbg.TraceError("system.py: items: carrying %s onto the worn cell %d" % (item_name(vnum), cell))

    def OnUnselectItemSlot(self, cell):
        self.TakeOff(cell)

    def OnUseSlot(self, cell):
        self.TakeOff(cell)

    def TakeOff(self, cell):
        vnum = player.GetItemIndex(cell)
        if not vnum:
            return
        self.tooltip.Hide()
        net.SendItemUsePacket(player.EQUIPMENT, cell)
        dbg.TraceError("system.py: items: taking off %s" % item_name(vnum))

    def OnOverInItem(self, cell):
        if player.GetItemIndex(cell) and not self.hand.IsHolding():
            self.tooltip.Show(item_name(player.GetItemIndex(cell)) + " (worn)")

    def OnOverOutItem(self):
        self.tooltip.Hide()

    def destroy(self):
        wndMgr.Destroy(self.window)
        for frame, _, _ in self.frames:
            wndMgr.Destroy(frame)


class SampleInventory:
    def __init__(self, width, hand=None, tooltip=None):
        self.hand = hand or Hand()
        self.tooltip = tooltip or ToolTip()
        self.grid = wndMgr.RegisterGridSlotWindow(self, "UI")
        wndMgr.ArrangeSlot(self.grid, 0, COLUMNS, ROWS, CELL, CELL, 0, 0)
        wndMgr.SetSlotBaseImage(self.grid, SLOT_PICTURE, 1.0, 1.0, 1.0, 1.0)
        self.equipment = Equipment(self.hand, self.tooltip)
        self.__Place(width - 16 - COLUMNS * CELL, TOP)
        self.filled = 0
        self.active = False

    def __Place(self, left, top):
        wndMgr.SetWindowPosition(self.grid, left, top)
        self.equipment.Place(left, top - EQUIPMENT_GAP - EQUIPMENT_HEIGHT)

    def Layout(self, width, height):
        """At the right, clear of the minimap in the bottom right corner (16 + 128 high) on a low screen,
        what is worn over it."""
        top = max(8 + EQUIPMENT_HEIGHT + EQUIPMENT_GAP, min(TOP, height - 16 - 128 - 8 - ROWS * CELL))
        self.__Place(width - 16 - COLUMNS * CELL, top)
        if self.active:
            self.__TellPlaces()

    def __TellPlaces(self):
        dbg.TraceError("system.py: items: inventory at (%d, %d)" % wndMgr.GetWindowGlobalPosition(self.grid))
        dbg.TraceError("system.py: items: equipment: %s" % self.equipment.Places())

    def IconCount(self):
        return self.filled

    def Show(self):
        self.active = True
        self.Refresh()
        wndMgr.Show(self.grid)
        self.equipment.Show()
        self.__TellPlaces()

    def Hide(self):
        """Out of the game the grid is empty and hidden."""
        self.active = False
        self.hand.Drop()
        self.tooltip.Hide()
        # The items go; the cells stay, laid out for the next time in the game.
        show_items(self.grid, [None] * CELLS)
        self.equipment.Clear()
        wndMgr.Hide(self.grid)
        self.equipment.Hide()
        self.filled = 0

    def Refresh(self):
        if self.active:
            self.filled = show_items(self.grid, range(CELLS))
            self.equipment.Refresh()

    def RefreshEquipment(self):
        if self.active:
            self.equipment.Refresh()

    # The grid's events.
    def OnSelectItemSlot(self, cell):
        if self.hand.IsHolding():
            self.OnSelectEmptySlot(cell)
            return
        self.tooltip.Hide()
        self.hand.Take(player.SLOT_TYPE_INVENTORY, cell, player.GetItemIndex(cell))

    def OnSelectEmptySlot(self, cell):
        if not self.hand.IsHolding():
            return
        kind, source = self.hand.kind, self.hand.slot
        self.hand.Drop()
        if kind != player.SLOT_TYPE_INVENTORY or source == cell:
            return
        net.SendItemMovePacket(player.INVENTORY, source, player.INVENTORY, cell, player.GetItemCount(source))
        dbg.TraceError("system.py: items: moving cell %d to cell %d" % (source, cell))

    def OnUnselectItemSlot(self, cell):
        self.Use(cell)

    def OnUseSlot(self, cell):
        self.Use(cell)

    def Use(self, cell):
        vnum = player.GetItemIndex(cell)
        if not vnum:
            return
        net.SendItemUsePacket(player.INVENTORY, cell)
        dbg.TraceError("system.py: items: using %s in cell %d" % (item_name(vnum), cell))

    def OnOverInItem(self, cell):
        # While an item is carried the cells under it only say where it would go.
        if player.GetItemIndex(cell) and not self.hand.IsHolding():
            self.tooltip.Show(item_label(cell))

    def OnOverOutItem(self):
        self.tooltip.Hide()

    def destroy(self):
        wndMgr.Destroy(self.grid)
        self.equipment.destroy()
        self.hand.destroy()
        self.tooltip.destroy()
