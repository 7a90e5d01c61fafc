# The sample's character selection: a board listing the account's characters with their levels. Up and
# Down or a click move the choice; Return, or a click on the chosen character, enters the game with it.
import app
import dbg
import net
import wndMgr

SLOT_COUNT = 5
BOARD_PICTURE = "sample/login/board.png"
BOARD_SIZE = (360, 260)
FONT = "Arial:14"
CHOSEN, OTHER = 0xFFF0D28A, 0xFFB8B0A0


class _Handler:
    """Callbacks of a window: the given ones act; the window raises no other."""
    def __init__(self, **events):
        self.__dict__.update(events)


def _text(parent, x, y, text, color, handler=None):
    line = wndMgr.RegisterTextLine(handler or _Handler(), "UI")
    wndMgr.SetParent(line, parent)
    wndMgr.SetWindowPosition(line, x, y)
    wndMgr.SetFontName(line, FONT)
    wndMgr.SetFontColor(line, color)
    wndMgr.SetText(line, text)
    wndMgr.Show(line)
    return line


def account_characters():
    """(slot, name, level) of every used slot of the account's list."""
    found = []
    for slot in range(SLOT_COUNT):
        name = net.GetAccountCharacterSlotDataString(slot, net.ACCOUNT_CHARACTER_SLOT_NAME)
        if name:
            found.append((slot, name, net.GetAccountCharacterSlotDataInteger(slot, net.ACCOUNT_CHARACTER_SLOT_LEVEL)))
    return found


class SampleSelect:
    def __init__(self, width, height):
        self.handler = _Handler(OnKeyDown=self.OnKeyDown)
        self.board = wndMgr.RegisterImageBox(self.handler, "UI")
        wndMgr.LoadImage(self.board, BOARD_PICTURE)
        wndMgr.SetWindowPosition(self.board, (width - BOARD_SIZE[0]) // 2, (height - BOARD_SIZE[1]) // 2)
        _text(self.board, 24, 20, "Select a character", 0xFFF0D28A)
        # A click on a row, or beside it on the board, chooses it; a click on the chosen row enters the game.
        self.rows = [_text(self.board, 40, 60 + 28 * index, "", OTHER,
                           _Handler(OnMouseLeftButtonDown=lambda index=index: self.__Click(index)))
                     for index in range(SLOT_COUNT)]
        self.handler.OnMouseLeftButtonDown = self.__ClickBoard
        _text(self.board, 24, 226, "Click, Up, Down: choose    Return: enter", 0xFFB69B55)
        self.characters = []
        self.chosen = 0
        self.select = None

    def Layout(self, width, height):
        wndMgr.SetWindowPosition(self.board, (width - BOARD_SIZE[0]) // 2, (height - BOARD_SIZE[1]) // 2)

    def IsOpen(self):
        return self.select is not None

    def Open(self, select):
        """Shows the list; select(slot) is called once the player has chosen."""
        self.characters = account_characters()
        self.chosen = 0
        self.select = select
        for index, row in enumerate(self.rows):
            if index < len(self.characters):
                _, name, level = self.characters[index]
                wndMgr.SetText(row, "%s    level %d" % (name, level))
            else:
                wndMgr.SetText(row, "")
        self.__Mark()
        wndMgr.Show(self.board)
        wndMgr.SetTop(self.board)
        dbg.TraceError("system.py: select: %d characters shown: %s" %
                       (len(self.characters), ", ".join(name for _, name, _ in self.characters)))
        if not self.characters:
            # Nothing to choose from: the list is empty, and the first slot is asked for as it stands.
            self.__Pick(0, "no character")

    def Close(self):
        """Takes the list away unchosen: the login it was shown for has ended, and its rows choose nothing."""
        if self.select is not None or wndMgr.IsShow(self.board):
            dbg.TraceError("system.py: select: closed unchosen")
        self.select = None
        wndMgr.Hide(self.board)

    def __Mark(self):
        for index, row in enumerate(self.rows):
            wndMgr.SetFontColor(row, CHOSEN if index == self.chosen else OTHER)

    def __Pick(self, slot, name):
        select, self.select = self.select, None
        wndMgr.Hide(self.board)
        dbg.TraceError("system.py: select: picked %s (slot %d)" % (name, slot))
        select(slot)

    def __ClickBoard(self):
        _, y = wndMgr.GetMouseLocalPosition(self.board)
        index = (y - 56) // 28
        if 0 <= index < SLOT_COUNT:
            self.__Click(index)
        return 1

    def __Click(self, index):
        if self.select is None or index >= len(self.characters):
            return 1
        if index == self.chosen:
            slot, name, _ = self.characters[index]
            self.__Pick(slot, name)
            return 1
        self.chosen = index
        self.__Mark()
        return 1

    def OnKeyDown(self, key):
        if self.select is None or not self.characters:
            return 0
        if key in (app.DIK_UP, app.DIK_W):
            self.chosen = (self.chosen - 1) % len(self.characters)
        elif key in (app.DIK_DOWN, app.DIK_S):
            self.chosen = (self.chosen + 1) % len(self.characters)
        elif key == app.DIK_RETURN:
            slot, name, _ = self.characters[self.chosen]
            self.__Pick(slot, name)
        else:
            return 0
        self.__Mark()
        return 1

    def destroy(self):
        wndMgr.Destroy(self.board)
