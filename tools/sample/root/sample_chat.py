# The sample's chat window, shown while the player is in the game: the chat's lines over the bottom left
# of the game window and, while it is open, a field below them that takes a line typed through the input
# method; Return writes the line into the chat and closes the field, and the text of a line longer than
# the field scrolls inside it. Whispers that reach the game phase show among the lines.
import chat
import dbg
import ime
import net
import wndMgr

CHAT_SET = chat.CHAT_SET_CHAT_WINDOW
LINE_STEP = 17
VISIBLE_LINES = 6
FIELD_PICTURE = "sample/login/field.png"
FIELD_WIDTH = 200
# How far right of their left edge the chat's lines may draw: the rest of a longer line is cut off. A
# click on the lines is theirs, never the world's behind them: their window covers what they draw.
LINES_WIDTH = 560
# Pixels between the field's edges and its text.
FIELD_MARGIN = 8
# The most a chat line holds, counted in the bytes of the input method's code page; within the last
# ROOM_SHOWN of them the room left is shown beside the field.
LINE_BYTES = 64
ROOM_SHOWN = 10


def code_page_codec():
    """The Python codec of the input method's code page, or None when Python has none for it."""
    page = ime.GetCodePage()
    name = "utf-8" if page == 65001 else "cp%d" % page
    try:
        "".encode(name)
    except LookupError:
        return None
    return name


def byte_count(text):
    codec = code_page_codec()
    return len(text.encode(codec, "replace")) if codec else len(text.encode("utf-8"))


def unsendable(text):
    """The letters of text the code page cannot carry (emoji and the like), in order, each once."""
    codec = code_page_codec()
    if not codec:
        return []
    found = []
    for letter in text:
        try:
            letter.encode(codec)
        except UnicodeEncodeError:
            if letter not in found:
                found.append(letter)
    return found


class _Silent:
    """The handler of a window that raises nothing."""


class _Painter:
    """The handler of a window that only draws."""
    def __init__(self, render):
        self.OnRender = render


class SampleChat:
    def __init__(self, make_field, width, height, name="sample"):
        self.name = name
        self.bottom = height - 52
        self.__SetUpLines()
        # The lines are drawn among the interface's windows, over the world and its names, inside their
        # window, which grows upwards with the lines shown.
        self.width = width
        self.lines = wndMgr.Register(_Painter(self.RenderLines), "UI")
        self.shown_lines = None
        self.__PlaceLines()
        self.frame = wndMgr.RegisterImageBox(self, "UI")
        wndMgr.LoadImage(self.frame, FIELD_PICTURE)
        wndMgr.SetWindowPosition(self.frame, 24, self.bottom + 8)
        # What the field holds beyond its width is cut off at its edges.
        wndMgr.AddFlag(self.frame, "clip")
        self.field = make_field(_Parent(self.frame), FIELD_MARGIN, 4, LINE_BYTES, on_return=self.Send)
        # The room left in a line near its end, and "Line full" once nothing more fits.
        self.room = wndMgr.RegisterTextLine(_Silent(), "UI")
        self.room_said = None
        wndMgr.SetFontName(self.room, "Arial:14")
        wndMgr.SetOutline(self.room, 1)
        wndMgr.Hide(self.room)
        self.field.on_update = self.Scroll
        self.field.on_escape = self.Escape
        # The field shows only while it is open to type into: closed, or left for another window, it leaves
        # no empty box behind.
        self.field.line.events["OnKillFocus"] = self.FieldLeft
        wndMgr.Hide(self.frame)
        net.SetPhaseWindow(net.PHASE_WINDOW_GAME, self)

    def __SetUpLines(self):
        chat.CreateChatSet(CHAT_SET)
        chat.SetPosition(CHAT_SET, 24, self.bottom)
        chat.SetStep(CHAT_SET, LINE_STEP)
        chat.SetHeight(CHAT_SET, LINE_STEP * (VISIBLE_LINES - 1))
        # The window keeps its lines on screen while its field is there to type into.
        chat.SetBoardState(CHAT_SET, chat.BOARD_STATE_EDIT)
        self.Info("Return: chat.  W A S D: walk.  Space: attack.  Click the guard to talk and trade.")

    def Layout(self, width, height):
        self.width = width
        self.bottom = height - 52
        chat.SetPosition(CHAT_SET, 24, self.bottom)
        wndMgr.SetWindowPosition(self.frame, 24, self.bottom + 8)
        self.__PlaceLines()
        self.ShowRoom()

    def __LinesWidth(self):
        return max(0, min(LINES_WIDTH, self.width - 48))

    def __PlaceLines(self):
        """The lines' window over the lines shown now, each LINE_STEP high above the bottom; what they
        draw is cut to it."""
        self.shown_lines = chat.GetVisibleLineCount(CHAT_SET)
        top = self.bottom - LINE_STEP * self.shown_lines
        wndMgr.SetWindowPosition(self.lines, 24, top)
        wndMgr.SetWindowSize(self.lines, self.__LinesWidth(), self.bottom - top)
        wndMgr.SetClippingMaskRect(self.lines, 24, top, 24 + self.__LinesWidth(), self.bottom)

    def Area(self):
        """The box (left, top, right, bottom) the lines may take."""
        return 24, self.bottom - LINE_STEP * VISIBLE_LINES, 24 + self.__LinesWidth(), self.bottom

    def FieldArea(self):
        """The box (left, top, right, bottom) of the field under the lines."""
        return (24, self.bottom + 8, 24 + FIELD_WIDTH, self.bottom + 8 + wndMgr.GetWindowHeight(self.frame))

    def Show(self):
        """The lines, shown while the player is in the game; the field waits for Open()."""
        wndMgr.Show(self.lines)

    def Hide(self):
        self.Close()
        wndMgr.Hide(self.lines)

    def Clear(self):
        """Forgets the lines of a game left: the next one starts with the keys' line alone."""
        chat.Clear()
        self.__SetUpLines()

    def Open(self):
        """Shows the field and gives it the keys."""
        wndMgr.Show(self.frame)
        self.field.Focus()

    def Info(self, line):
        chat.AppendChat(chat.CHAT_TYPE_INFO, line)

    def Send(self):
        text = self.field.GetText().strip()
        if text:
            chat.AppendChat(chat.CHAT_TYPE_TALKING, "%s : %s" % (self.name, text))
        self.Close()

    def Close(self):
        """Empties the field, hides it and gives the keys back to the game."""
        self.field.SetText("")
        self.Scroll()
        wndMgr.KillFocus(self.field.hwnd)
        wndMgr.Hide(self.frame)
        wndMgr.Hide(self.room)

    def FieldLeft(self):
        self.field.OnKillFocus()
        wndMgr.Hide(self.frame)
        wndMgr.Hide(self.room)

    def Escape(self):
        self.Close()
        dbg.TraceError("system.py: chat: field closed")

    def Scroll(self):
        """Keeps the end of the text, where the caret is, inside the field, and says when the line is near
        its end or full."""
        text_width, _ = wndMgr.GetTextSize(self.field.hwnd)
        room = FIELD_WIDTH - 2 * FIELD_MARGIN
        wndMgr.SetWindowPosition(self.field.hwnd, FIELD_MARGIN - max(0, text_width + 2 - room), 4)
        self.ShowRoom()

    def ShowRoom(self):
        left = LINE_BYTES - byte_count(self.field.GetText())
        if left > ROOM_SHOWN or not wndMgr.IsShow(self.frame):
            wndMgr.Hide(self.room)
            self.room_said = None
            return
        full = left <= 0
        wndMgr.SetFontColor(self.room, 0xFFFF7060 if full else 0xFFD0C8B0)
        said = "Line full" if full else "%d left" % left
        if said != self.room_said:
            self.room_said = said
            dbg.TraceError("system.py: chat: the field shows \"%s\"" % said)
        wndMgr.SetText(self.room, said)
        # The line's window covers its text, so that a click on it is its own.
        wndMgr.SetWindowSize(self.room, *wndMgr.GetTextSize(self.room))
        x, y = wndMgr.GetWindowGlobalPosition(self.frame)
        wndMgr.SetWindowPosition(self.room, x + FIELD_WIDTH + 6, y + 4)
        wndMgr.Show(self.room)
        wndMgr.SetTop(self.room)
        if full:
            dbg.TraceError("system.py: chat: the line is full")

    def OnRecvWhisper(self, whisper_type, sender, line):
        chat.AppendChat(chat.CHAT_TYPE_WHISPER, line)

    def Update(self):
        chat.Update(CHAT_SET)
        if chat.GetVisibleLineCount(CHAT_SET) != self.shown_lines:
            self.__PlaceLines()

    def RenderLines(self):
        chat.Render(CHAT_SET)

    def LineCount(self):
        return chat.GetLineCount(CHAT_SET)

    def OnMouseLeftButtonDown(self):
        self.Open()
        return 1

    def destroy(self):
        net.ClearPhaseWindow(net.PHASE_WINDOW_GAME, self)
        wndMgr.Destroy(self.room)
        wndMgr.Destroy(self.frame)
        wndMgr.Destroy(self.lines)
        chat.Clear()


class _Parent:
    """The frame as the parent a field is placed in."""
    def __init__(self, hwnd):
        self.hwnd = hwnd
