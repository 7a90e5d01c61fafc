# The sample's chat window: the chat's lines over the bottom left of the game window and a field below
# them that takes a line typed through the input method; Return writes the line into the chat. Whispers
# that reach the game phase show among the lines.
import chat
import net
import wndMgr

CHAT_SET = chat.CHAT_SET_CHAT_WINDOW
LINE_STEP = 17
VISIBLE_LINES = 6
FIELD_PICTURE = "sample/login/field.png"


class SampleChat:
    def __init__(self, make_field, width, height, name="sample"):
        self.name = name
        self.bottom = height - 52
        chat.CreateChatSet(CHAT_SET)
        chat.SetPosition(CHAT_SET, 24, self.bottom)
        chat.SetStep(CHAT_SET, LINE_STEP)
        chat.SetHeight(CHAT_SET, LINE_STEP * (VISIBLE_LINES - 1))
        # The window keeps its lines on screen while its field is there to type into.
        chat.SetBoardState(CHAT_SET, chat.BOARD_STATE_EDIT)
        self.frame = wndMgr.RegisterImageBox(self, "UI")
        wndMgr.LoadImage(self.frame, FIELD_PICTURE)
        wndMgr.SetWindowPosition(self.frame, 24, self.bottom + 8)
        wndMgr.Show(self.frame)
        self.field = make_field(_Parent(self.frame), 8, 4, 64, on_return=self.Send)
        chat.AppendChat(chat.CHAT_TYPE_INFO, "Chat: click the field below, type a line and press Return.")
        net.SetPhaseWindow(net.PHASE_WINDOW_GAME, self)

    def Send(self):
        text = self.field.GetText().strip()
        if text:
            chat.AppendChat(chat.CHAT_TYPE_TALKING, "%s : %s" % (self.name, text))
        self.field.SetText("")

    def OnRecvWhisper(self, whisper_type, sender, line):
        chat.AppendChat(chat.CHAT_TYPE_WHISPER, line)

    def Update(self):
        chat.Update(CHAT_SET)

    def Render(self):
        chat.Render(CHAT_SET)

    def LineCount(self):
        return chat.GetLineCount(CHAT_SET)

    def OnMouseLeftButtonDown(self):
        self.field.Focus()
        return 1

    def __getattr__(self, name):
        # Other callbacks of the frame do nothing.
        if name.startswith("On"):
            return lambda *args: None
        raise AttributeError(name)

    def destroy(self):
        net.ClearPhaseWindow(net.PHASE_WINDOW_GAME, self)
        wndMgr.Destroy(self.frame)
        chat.Clear()


class _Parent:
    """The frame as the parent a field is placed in."""
    def __init__(self, hwnd):
        self.hwnd = hwnd
