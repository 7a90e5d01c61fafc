# The guard's shop as the player sees it: a click on the guard makes the server open its shop, and a small
# window lists what it sells, each item with its icon, name and price, and the player's gold. A click on
# an item buys it (the bought item shows in the inventory); the close button or Escape closes the window.
# Where each item stands on the screen is written to the error log, for the headless run to click on.
import dbg
import item
import net
import player
import shop
import wndMgr

# On the left, under the gauges and clear of the dialogue box the same click opens at the top middle, and
# above the chat.
BOARD_X, BOARD_Y = 24, 268
CELL = 32
# Each item stands in a column: its icon (at most three cells tall), its name and its price under it.
COLUMN_WIDTH, ICON_HEIGHT = 150, 3 * CELL
# What a refusal of the shop says to the player, by the word the stream gives it.
REFUSALS = {
    "NOT_ENOUGH_MONEY": "You do not have enough gold for this item.",
    "NOT_ENOUGH_MONEY_EX": "You do not have enough gold for this item.",
    "SOLDOUT": "This item is sold out. Choose another one.",
    "INVENTORY_FULL": "Your inventory is full. Make room, then buy again.",
    "INVALID_POS": "The shop has nothing there. Choose an item it lists.",
}
# The columns the window has room for; a shop's further items are not listed.
MAX_ITEMS = 5
SHOP_SLOTS = 40
INVENTORY_CELLS = 45
MARGIN, TITLE_HEIGHT, TEXT_HEIGHT, FOOTER_HEIGHT = 12, 28, 40, 60
BOARD_HEIGHT = TITLE_HEIGHT + ICON_HEIGHT + TEXT_HEIGHT + FOOTER_HEIGHT


class SampleShop:
    """The shop window, one of the stream's game-phase handlers."""
    def __init__(self, load, play):
        hud = load("sample_hud")
        self.hud = hud
        self.x, self.y = BOARD_X, BOARD_Y
        self.gold_shown = ""
        # Opaque: nothing of the world, the characters' names least of all, shows through the list.
        self.board = hud._bar(None, BOARD_X, BOARD_Y, self.__Width(MAX_ITEMS), BOARD_HEIGHT, 0xFF181410)
        self.title = hud.text_line(self.board, MARGIN, 8, "Shop", 0xFFF0D28A)
        self.slots = 0
        top = TITLE_HEIGHT + ICON_HEIGHT + 4
        self.names = [hud.text_line(self.board, MARGIN + column * COLUMN_WIDTH, top) for column in range(MAX_ITEMS)]
        self.prices = [hud.text_line(self.board, MARGIN + column * COLUMN_WIDTH, top + 16, "", 0xFFD0B040)
                       for column in range(MAX_ITEMS)]
        # A refusal of the shop is said on its own line, over the player's gold, which stays in view.
        self.refusal = hud.text_line(self.board, MARGIN, BOARD_HEIGHT - FOOTER_HEIGHT + 4, "", 0xFFFF9C84)
        self.gold = hud.text_line(self.board, MARGIN, BOARD_HEIGHT - FOOTER_HEIGHT + 32, "", 0xFFB69B55)
        self.close = wndMgr.RegisterButton(hud._Handler(CallEvent=self.OnClose), "UI")
        wndMgr.SetParent(self.close, self.board)
        for state, picture in (("Up", "up"), ("Over", "over"), ("Down", "down")):
            getattr(wndMgr, "Set%sVisual" % state)(self.close, hud.BUTTON_PICTURES % picture)
        caption = hud.text_line(self.close, 0, 6, "Close")
        wndMgr.SetWindowHorizontalAlign(caption, wndMgr.HORIZONTAL_ALIGN_CENTER)
        wndMgr.SetHorizontalAlign(caption, wndMgr.TEXT_HORIZONTAL_ALIGN_CENTER)
        wndMgr.Show(self.close)
        # Escape reaches the windows that are shown; this one takes it while the shop is open.
        self.keys = wndMgr.Register(hud._Handler(OnPressEscapeKey=self.OnPressEscapeKey), "UI")
        wndMgr.SetWindowSize(self.keys, 0, 0)
        self.items = []  # the shop slot each column sells
        self.buying = None  # (vnum, the inventory before the purchase)
        wndMgr.Hide(self.board)
        self.play = play
        play.phase_window.handlers.append(self)

    def Layout(self, width, height):
        """Under the dialogue box, above the chat's lines (six lines of 17 pixels over its field) where the
        window is tall enough."""
        chat_top = height - 52 - 5 * 17 - 8
        self.y = max(8, min(self.play.hud.dialogue.Bottom() + 12, chat_top - BOARD_HEIGHT))
        wndMgr.SetWindowPosition(self.board, self.x, self.y)
        if self.IsOpen():
            self.__SayPlaces()

    @staticmethod
    def __Width(columns):
        return MARGIN + columns * COLUMN_WIDTH

    def IsOpen(self):
        return wndMgr.IsShow(self.board)

    def __MakeSlots(self, count):
        """A slot window with a column's icon place for each item listed."""
        if self.slots:
            wndMgr.Destroy(self.slots)
        self.slots = wndMgr.RegisterSlotWindow(self.hud._Handler(OnSelectItemSlot=self.OnSelectItemSlot), "UI")
        wndMgr.SetParent(self.slots, self.board)
        wndMgr.SetWindowPosition(self.slots, MARGIN, TITLE_HEIGHT)
        wndMgr.SetWindowSize(self.slots, max(count, 1) * COLUMN_WIDTH, ICON_HEIGHT)
        for column in range(count):
            wndMgr.AppendSlot(self.slots, column, column * COLUMN_WIDTH, 0, CELL, ICON_HEIGHT)
        wndMgr.Show(self.slots)

    # Game-phase callbacks of the stream.
    def StartShop(self, vid):
        shop.Open(0, 0)
        self.items = [slot for slot in range(SHOP_SLOTS) if shop.GetItemID(slot)][:MAX_ITEMS]
        self.__MakeSlots(len(self.items))
        heights = []
        for column in range(MAX_ITEMS):
            if column >= len(self.items):
                wndMgr.SetText(self.names[column], "")
                wndMgr.SetText(self.prices[column], "")
                continue
            slot = self.items[column]
            vnum = shop.GetItemID(slot)
            item.SelectItem(vnum)
            cells = min(item.GetItemSize()[1], ICON_HEIGHT // CELL)
            heights.append(cells)
            icon = item.GetIconImage()
            if icon:
                wndMgr.SetSlot(self.slots, column, vnum, 1, cells, icon)
                count = shop.GetItemCount(slot)
                wndMgr.SetSlotCount(self.slots, column, count if count > 1 else 0)
            wndMgr.SetText(self.names[column], item.GetItemName() or "item %d" % vnum)
            wndMgr.SetText(self.prices[column], "%d gold" % shop.GetItemPrice(slot))
        wndMgr.RefreshSlot(self.slots)
        width = self.__Width(max(len(self.items), 2))
        wndMgr.SetWindowSize(self.board, width, BOARD_HEIGHT)
        wndMgr.SetWindowPosition(self.close, width - MARGIN - 96, BOARD_HEIGHT - FOOTER_HEIGHT + 26)
        self.__ShowGold()
        wndMgr.Show(self.board)
        wndMgr.Show(self.keys)
        wndMgr.SetTop(self.board)
        dbg.TraceError("system.py: shop: opened with %d items" % len(self.items))
        self.heights = heights
        self.__SayPlaces()

    def __SayPlaces(self):
        for column, (slot, cells) in enumerate(zip(self.items, self.heights)):
            # The middle of the item's icon, in window pixels.
            x = self.x + MARGIN + column * COLUMN_WIDTH + CELL // 2
            y = self.y + TITLE_HEIGHT + cells * CELL // 2
            dbg.TraceError("system.py: shop: slot %d sells item %d for %d at (%d, %d)" %
                           (slot, shop.GetItemID(slot), shop.GetItemPrice(slot), x, y))
        left, top, close_width, close_height = wndMgr.GetWindowRect(self.close)
        dbg.TraceError("system.py: shop: the close button at (%d, %d)" % (left + close_width // 2, top + close_height // 2))
        # The window's bare parts beside the icons (left, top, right, bottom, inside), where only the window
        # itself shows.
        bare = []
        for column in range(len(self.items)):
            left = self.x + MARGIN + column * COLUMN_WIDTH + CELL + 16
            bare.append("(%d, %d, %d, %d)" % (left, self.y + TITLE_HEIGHT, left + COLUMN_WIDTH - CELL - 32,
                                              self.y + TITLE_HEIGHT + ICON_HEIGHT - 1))
        dbg.TraceError("system.py: shop: bare at %s" % ", ".join(bare))

    def EndShop(self):
        self.__Hide()

    def RefreshShop(self):
        if self.IsOpen():
            self.StartShop(0)

    def OnShopError(self, word):
        said = REFUSALS.get(word, "The shop refused this purchase.")
        wndMgr.SetText(self.refusal, said)
        dbg.TraceError("system.py: shop: the server refused: %s, saying \"%s\" over \"%s\"" %
                       (word, said, self.gold_shown))
        self.buying = None

    def RefreshInventory(self):
        if not self.buying:
            return
        vnum, before = self.buying
        for cell in range(INVENTORY_CELLS):
            held, count = before[cell]
            if player.GetItemIndex(cell) != vnum or (held == vnum and player.GetItemCount(cell) <= count):
                continue
            joined = ", joining the %d there" % count if held == vnum else ""
            dbg.TraceError("system.py: shop: bought item %d into cell %d%s" % (vnum, cell, joined))
            self.buying = None
            break
        self.__ShowGold()

    def RefreshStatus(self):
        self.__ShowGold()

    # The window's own events.
    def OnSelectItemSlot(self, column):
        if column >= len(self.items):
            return
        slot = self.items[column]
        vnum = shop.GetItemID(slot)
        self.buying = (vnum, [(player.GetItemIndex(cell), player.GetItemCount(cell))
                              for cell in range(INVENTORY_CELLS)])
        wndMgr.SetText(self.refusal, "")
        net.SendShopBuyPacket(slot)
        dbg.TraceError("system.py: shop: buying slot %d (item %d for %d)" % (slot, vnum, shop.GetItemPrice(slot)))

    def OnClose(self):
        if not self.IsOpen():
            return
        net.SendShopEndPacket()
        self.__Hide()

    def OnPressEscapeKey(self):
        if not self.IsOpen():
            return 0
        self.OnClose()
        return 1

    def __ShowGold(self):
        if self.IsOpen() or self.items:
            self.gold_shown = "Gold: %d" % player.GetElk()
            wndMgr.SetText(self.gold, self.gold_shown)

    def __Hide(self):
        if not self.IsOpen():
            return
        wndMgr.Hide(self.board)
        wndMgr.Hide(self.keys)
        wndMgr.SetText(self.refusal, "")
        shop.Close()
        self.items = []
        dbg.TraceError("system.py: shop: closed")

    def Update(self):
        # A shop open when the game server goes away closes with the game, clear of the login window.
        if self.play.state != "game" and self.IsOpen():
            self.buying = None
            self.__Hide()

    def Render(self):
        pass

    def destroy(self):
        for window in (self.keys, self.close, self.slots, self.board):
            if window:
                wndMgr.Destroy(window)
