# The sample's inventory: a grid of item slots on the right of the game window, below the web page, holding one of each
# sample item, each drawn with its icon from the item table.
import item
import wndMgr

COLUMNS, ROWS = 5, 4
CELL = 32
SLOT_PICTURE = "sample/slot.png"
# (slot, vnum): a slot is the top cell of an item as tall as its size says.
SAMPLE_ITEMS = [(0, 10), (1, 11), (2, 2000), (3, 11200), (4, 27001), (14, 27001)]


class SampleInventory:
    def __init__(self, width):
        self.grid = wndMgr.RegisterGridSlotWindow(self, "UI")
        wndMgr.ArrangeSlot(self.grid, 0, COLUMNS, ROWS, CELL, CELL, 0, 0)
        wndMgr.SetSlotBaseImage(self.grid, SLOT_PICTURE, 1.0, 1.0, 1.0, 1.0)
        wndMgr.SetWindowPosition(self.grid, width - 16 - COLUMNS * CELL, 240)
        self.filled = 0
        for slot, vnum in SAMPLE_ITEMS:
            item.SelectItem(vnum)
            width_cells, height_cells = item.GetItemSize()
            icon = item.GetIconImage()
            wndMgr.SetSlot(self.grid, slot, vnum, width_cells, height_cells, icon)
            self.filled += 1 if icon else 0
        wndMgr.RefreshSlot(self.grid)
        wndMgr.Show(self.grid)

    def IconCount(self):
        return self.filled

    def __getattr__(self, name):
        # The grid's callbacks do nothing.
        if name.startswith("On"):
            return lambda *args: None
        raise AttributeError(name)

    def destroy(self):
        wndMgr.Destroy(self.grid)
