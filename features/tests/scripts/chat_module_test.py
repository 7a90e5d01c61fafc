import chat
import featuretest as t

CONSTANTS = {
    "CHAT_TYPE_TALKING": 0, "CHAT_TYPE_INFO": 1, "CHAT_TYPE_NOTICE": 2, "CHAT_TYPE_PARTY": 3,
    "CHAT_TYPE_GUILD": 4, "CHAT_TYPE_COMMAND": 5, "CHAT_TYPE_SHOUT": 6, "CHAT_TYPE_WHISPER": 7,
    "CHAT_TYPE_BIG_NOTICE": 8, "CHAT_TYPE_MONARCH_NOTICE": 9, "CHAT_TYPE_DICE_INFO": 10,
    "WHISPER_TYPE_CHAT": 0, "WHISPER_TYPE_SYSTEM": 255, "WHISPER_TYPE_GM": 5,
    "WHISPER_TYPE_GLOBAL_SHOP_GREEN": 6, "WHISPER_TYPE_GLOBAL_SHOP_BLUE": 7,
    "WHISPER_TYPE_GLOBAL_SHOP_ORANGE": 8, "WHISPER_TYPE_GLOBAL_SHOP_RED": 9,
    "BOARD_STATE_VIEW": 0, "BOARD_STATE_EDIT": 1, "BOARD_STATE_LOG": 2,
    "CHAT_SET_CHAT_WINDOW": 0, "CHAT_SET_LOG_WINDOW": 1,
}


def test_constants():
    for name, value in CONSTANTS.items():
        assert getattr(chat, name) == value, name


def test_chat_sets_and_lines():
    assert chat.CreateChatSet(0) == 0
    chat.SetStep(0, 20)
    assert chat.CreateChatSet(0) == 0
    assert chat.GetLineStep(0) == 20, "a second creation keeps the set"
    chat.SetStep(0, 0)
    assert chat.GetLineStep(0) == 20
    chat.SetHeight(0, 60)
    chat.SetPosition(0, 10, 400)
    for i in range(5):
        chat.AppendChat(chat.CHAT_TYPE_TALKING, "line %d" % i)
    chat.AppendChat(chat.CHAT_TYPE_SHOUT, b"shout")
    assert chat.GetLineCount(0) == 6
    chat.DisableChatMode(0, chat.CHAT_TYPE_SHOUT)
    assert chat.GetLineCount(0) == 5
    assert t.Showing(0) == ["line 1", "line 2", "line 3", "line 4"]
    chat.EnableChatMode(0, chat.CHAT_TYPE_SHOUT)
    chat.SetEndPos(0, 0.0)
    assert t.Showing(0) == ["line 1", "line 2", "line 3", "line 4"], "the oldest page ends at index 4"
    chat.SetEndPos(0, 1.0)
    assert chat.GetVisibleLineCount(0) == 4
    chat.SetBoardState(0, chat.BOARD_STATE_LOG)
    chat.Update(0)
    chat.Render(0)
    chat.Close()
    chat.SetChatColor(chat.CHAT_TYPE_PARTY, 255, 0, 0)
    chat.ArrangeShowingChat(0)
    chat.ToggleChatMode(0, chat.CHAT_TYPE_TALKING)
    assert chat.GetLineCount(0) == 1
    assert chat.GetLineCount(9) == 0
    chat.Clear()
    assert t.Store() == []
    assert chat.GetLineCount(0) == 0


def test_delayed_lines():
    chat.CreateChatSet(1)
    chat.AppendChatWithDelay(chat.CHAT_TYPE_NOTICE, "soon", 2000)
    chat.Update(1)
    assert "soon" not in t.Store()
    t.AdvanceSeconds(2)
    chat.Update(1)
    assert t.Store()[-1] == "soon"
    chat.Clear()


def test_bad_arguments_return_none_and_do_nothing():
    before = t.Store()
    assert chat.AppendChat("0", "text") is None
    assert chat.AppendChat(0) is None
    assert chat.AppendChat(0.5, "text") is None
    assert chat.AppendChatWithDelay(0, "x") is None
    assert t.Store() == before
    calls = [
        (chat.SetChatColor, (0, 1, 2)), (chat.CreateChatSet, ("a",)), (chat.Update, ()), (chat.Render, (None,)),
        (chat.SetBoardState, (0,)), (chat.SetPosition, (0, 1)), (chat.SetHeight, (0, "x")),
        (chat.SetStep, ()), (chat.ToggleChatMode, (0,)), (chat.EnableChatMode, ("0", 1)),
        (chat.DisableChatMode, (0, 1.5)), (chat.SetEndPos, (0, "end")), (chat.GetLineCount, ()),
        (chat.GetVisibleLineCount, ("x",)), (chat.GetLineStep, ([],)), (chat.ArrangeShowingChat, ()),
        (chat.IgnoreCharacter, (1,)), (chat.IsIgnoreCharacter, ()), (chat.CreateWhisper, (None,)),
        (chat.AppendWhisper, (0, "ana")), (chat.RenderWhisper, ("ana", 1.0)), (chat.SetWhisperBoxSize, ("ana",)),
        (chat.SetWhisperPosition, (1.0, "ana")), (chat.ClearWhisper, (3,)), (chat.InitWhisper, ()),
        (chat.GetLinkFromHyperlink, (5,)),
    ]
    for function, args in calls:
        assert function(*args) is None, function.__name__


def test_ignore_list_toggles():
    chat.IgnoreCharacter("eve")
    assert chat.IsIgnoreCharacter("eve") == 1
    chat.IgnoreCharacter("eve")
    assert chat.IsIgnoreCharacter("eve") == 0


def test_values_far_out_are_held_to_what_they_set():
    """A scroll position lies from the oldest page to the newest, a whisper box from none to the world's
    bound; one that is no number leaves what was set before."""
    world = 2.0 ** 24
    chat.CreateChatSet(0)
    chat.SetHeight(0, 60)
    for i in range(10):
        chat.AppendChat(chat.CHAT_TYPE_TALKING, "line %d" % i)
    chat.AppendWhisper(chat.WHISPER_TYPE_CHAT, "bo", "hi")
    cases = [
        # (what, set, read back, holds; the first value set is kept for no number)
        ("end position", lambda v: chat.SetEndPos(0, v), lambda: t.Showing(0)[-1],
         {-1e30: "line 4", 1e30: "line 9", float("nan"): "line 9"}),
        ("whisper position", lambda v: chat.SetWhisperPosition("bo", v), lambda: t.Whisper("bo")[2],
         {1e30: 1.0, float("-inf"): 0.0, 0.25: 0.25, float("nan"): 0.25}),
        ("whisper box", lambda v: chat.SetWhisperBoxSize("bo", v, v), lambda: t.Whisper("bo")[:2],
         {3.4e38: (world, world), -1e30: (0.0, 0.0), 50.0: (50.0, 50.0), float("nan"): (50.0, 50.0)}),
    ]
    for what, put, read, expected in cases:
        for value, held in expected.items():
            put(value)
            assert read() == held, (what, value, read())
    chat.ClearWhisper("bo")
    chat.Close()


class WhisperButtons:
    def __init__(self):
        self.names = []

    def MakeWhisperButton(self, name):
        self.names.append(name)


def test_whispers():
    chat.AppendWhisper(chat.WHISPER_TYPE_GM, "zed", "hello")
    chat.CreateWhisper("amy")
    chat.SetWhisperBoxSize("zed", 200.0, 80.0)
    chat.SetWhisperPosition("zed", 0.5)
    chat.RenderWhisper("zed", 10.0, 20.0)
    chat.RenderWhisper("nobody", 10.0, 20.0)
    chat.SetWhisperBoxSize("nobody", 1.0, 1.0)
    assert t.Whisper("zed") == (200.0, 80.0, 0.5, ["hello"], 1)
    assert t.Whisper("amy") == (300.0, 120.0, 1.0, [], 0)
    buttons = WhisperButtons()
    chat.InitWhisper(buttons)
    assert buttons.names == ["amy", "zed"]
    chat.InitWhisper(None)
    chat.ClearWhisper("zed")
    assert t.Whisper("zed") is None
    chat.Clear()


def test_item_links():
    assert chat.GetLinkFromHyperlink("item:1:0:0:0:0") == "|cfff1e6c0|Hitem:1:0:0:0:0|h[Sword]|h|r"
    assert chat.GetLinkFromHyperlink("item:1:0:0:0:0:a:10") == "|cffffc700|Hitem:1:0:0:0:0:a:10|h[Sword]|h|r"
    assert chat.GetLinkFromHyperlink("items:1:0:0:0:0") == ""
    assert chat.GetLinkFromHyperlink("item:1:0:0:0") == ""
