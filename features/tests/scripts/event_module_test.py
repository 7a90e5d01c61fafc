import gc

import event
import eventMgr
import featuretest as t

CALLS = []


class Dialogue:
    """A dialogue window that records the callbacks it gets."""
    def __getattr__(self, name):
        if name.startswith("__"):
            raise AttributeError(name)
        return lambda *args: CALLS.append((name,) + args)


class Raising:
    def DoneEvent(self):
        return 1 // 0


def raises_type_error(function, *args):
    try:
        function(*args)
    except TypeError as error:
        return str(error) == "bad argument type for built-in operation"
    return False


def test_constants():
    assert (event.BOX_VISIBLE_LINE_COUNT, event.BUTTON_TYPE_NEXT, event.BUTTON_TYPE_DONE,
            event.BUTTON_TYPE_CANCEL) == (5, 0, 1, 2)


def test_box_position_and_colour():
    box = event.RegisterEventSetFromString("ab")
    assert box >= 0
    event.UpdateEventSet(box, 10, 20)
    assert t.BoxPosition(box) == (10, -20), "the y argument is negated"
    event.SetYPosition(box, 20)
    assert t.BoxPosition(box) == (10, 20)
    event.SetFontColor(box, 1.0, 0.5, 0.0)
    assert t.BoxColor(box) == 0xFFFF8000
    event.SetFontColor(box, 0x8000FF00)
    assert t.BoxColor(box) == 0xFF00FF00
    assert raises_type_error(event.SetFontColor, box, 1.0, 0.5)
    assert raises_type_error(event.SetFontColor, box, 1, 2, 3, 4)
    assert raises_type_error(event.SetFontColor, "box", 0xFFFFFFFF)
    event.ClearEventSet(box)


def test_typing_lines_and_counts():
    box = event.RegisterEventSetFromString("one[ENTER]two[ENTER]three\n")
    event.SetEventSetWidth(box, 200)
    event.SetRestrictedCount(box, 30)
    event.AllProcessEventSet(box)
    assert t.BoxLines(box) == ["one", "two", "three"]
    assert event.GetProcessedLineCount(box) == 2
    assert event.GetLineCount(box) == 2
    assert event.GetTotalLineCount(box) == 1
    assert event.GetEventSetLocalYPosition(box) == 32
    event.AddEventSetLocalYPosition(box, 4)
    assert event.GetEventSetLocalYPosition(box) == 36
    assert event.GetLineHeight(box) == 12
    event.InsertText(box, "centred")
    event.InsertTextInline(box, "inline", 50)
    assert t.BoxLines(box)[2:] == ["centred", "inline", ""]
    event.SetVisibleLineCount(box, 2)
    event.SetVisibleStartLine(box, 1)
    assert event.GetVisibleStartLine(box) == 1
    event.RenderEventSet(box)
    assert event.IsWait(box) == 1
    event.Skip(box)
    assert event.IsWait(box) == 0
    event.ClearEventSet(box)
    assert event.IsWait(box) == 0


def test_handlers_are_kept_and_called():
    del CALLS[:]
    box = event.RegisterEventSetFromString("[QUESTION a;Yes|b;No][NEXT][FADE_IN speed;0.5]x[DONE]")
    handler = Dialogue()
    event.SetEventHandler(box, handler)
    del handler
    gc.collect()
    event.AllProcessEventSet(box)
    assert CALLS == [("MakeQuestion", 2), ("AppendQuestion", "Yes", 0), ("AppendQuestion", "No", 1),
                     ("MakeNextButton", 0), ("FadeIn", 0.5)], CALLS
    event.EndEventProcess(box)
    event.UpdateEventSet(box, 0, 0)
    assert CALLS[-2:] == [("MakeNextButton", 1), ("DoneEvent",)], CALLS
    event.ClearEventSet(box)


def test_a_raising_handler_is_printed_not_propagated():
    box = event.RegisterEventSetFromString("[DONE]")
    event.SetEventHandler(box, Raising())
    event.AllProcessEventSet(box)
    event.ClearEventSet(box)


def test_interface_window_and_senders():
    window = Dialogue()
    event.SetInterfaceWindow(window)
    del CALLS[:]
    box = event.RegisterEventSetFromString("[QUESTBUTTON idx;3|name;Wolves|icon_type;|icon_name;]")
    event.AllProcessEventSet(box)
    assert CALLS == [("RecvQuest", 3, "Wolves")]
    assert raises_type_error(event.SetInterfaceWindow)
    event.SetInterfaceWindow(None)
    t.Sent()
    event.SelectAnswer(box + 7, 1)
    assert t.Sent() == []
    event.SelectAnswer(box, 258)
    assert t.Sent() == ["answer 2"]
    event.ClearEventSet(box)
    event.QuestButtonClick(12)
    assert t.Sent() == ["button 12"], "sent with no box at all"


def test_left_time_countdown():
    event.SetLeftTimeString("left %d")
    box = event.RegisterEventSetFromString("q[CONFIRM_WAIT timeout;10]")
    event.AllProcessEventSet(box)
    t.AdvanceSeconds(4)
    event.UpdateEventSet(box, 0, 0)
    assert t.BoxLines(box)[0] == "left 6"
    event.ClearEventSet(box)


def test_argument_rules():
    silent = [
        (event.RegisterEventSet, (1,)), (event.RegisterEventSetFromString, ()), (event.ClearEventSet, ("a",)),
        (event.SetRestrictedCount, (0,)), (event.GetEventSetLocalYPosition, ()),
        (event.AddEventSetLocalYPosition, (0, "a")), (event.InsertText, (0,)), (event.InsertTextInline, (0, "a")),
        (event.UpdateEventSet, (0, 1)), (event.RenderEventSet, (None,)), (event.SetEventSetWidth, (0,)),
        (event.Skip, ()), (event.IsWait, ("0",)), (event.EndEventProcess, ()), (event.SelectAnswer, (0,)),
        (event.GetLineCount, ()), (event.SetVisibleStartLine, (0,)), (event.GetVisibleStartLine, ()),
        (event.SetEventHandler, (0,)), (event.SetLeftTimeString, (3,)), (event.QuestButtonClick, ("x",)),
        (eventMgr.Update, (1.0, 2.0)),
    ]
    for function, args in silent:
        assert function(*args) is None, function.__name__
    for function, args in [(event.SetVisibleLineCount, ("a", 1)), (event.GetLineHeight, ()),
                           (event.SetYPosition, (0,)), (event.GetProcessedLineCount, (None,)),
                           (event.AllProcessEventSet, ("0",)), (event.GetTotalLineCount, ())]:
        assert raises_type_error(function, *args), function.__name__
    assert event.RegisterEventSetFromString("") == -1
    assert event.RegisterEventSet("no/such/file.txt") == -1
    assert event.IsWait(99) == 0
    assert event.GetLineCount(-1) == 0


def test_destroy_forgets_every_box():
    box = event.RegisterEventSetFromString("x")
    event.Destroy()
    assert event.IsWait(box) == 0
    assert event.RegisterEventSetFromString("y") == 0


def test_game_event_centre():
    """The centre stands within the world's bound; a coordinate that is no number keeps the one before."""
    world = 2.0 ** 24
    nan = float("nan")
    cases = [
        # (centre given, centre held: the map's rows run against the world's)
        ((1.0, 2.0, 3.0), (1.0, -2.0, 3.0)),
        ((1e30, -3.4e38, float("-inf")), (world, world, -world)),
        ((nan, nan, 7.0), (world, world, 7.0)),
    ]
    for given, held in cases:
        eventMgr.Update(*given)
        assert t.GameEventCenter() == held, (given, t.GameEventCenter())
