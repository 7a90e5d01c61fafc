import quest
import featurestest as t

CLOCK, COUNTER = 0x08, 0x20
TYPES = ["QUEST_TYPE_MAIN", "QUEST_TYPE_SUB", "QUEST_TYPE_LEVELUP", "QUEST_TYPE_EVENT", "QUEST_TYPE_COLLECTION",
         "QUEST_TYPE_SYSTEM", "QUEST_TYPE_SCROLL", "QUEST_TYPE_DAILY", "QUEST_TYPE_UNEXPOSED", "QUEST_TYPE_MAX"]


def apply(index, mode=0, type=0, confirmed=0, title="", clock_name="", counter_name="", icon="", flags=0,
          clock=0, counter=0):
    t.ApplyQuest(index, mode, type, confirmed, title, clock_name, counter_name, icon, flags, clock, counter)


def raises(error, text, fn, *args):
    try:
        fn(*args)
    except error as e:
        assert text is None or str(e) == text, str(e)
        return
    raise AssertionError("%s%r did not raise" % (fn.__name__, args))


def test_constants():
    assert quest.QUEST_MAX_NUM == 5
    for value, name in enumerate(TYPES):
        assert getattr(quest, name) == value, name


def test_reading_the_list_by_position():
    quest.Clear()
    t.SetNow(1000)
    apply(7, mode=1, type=1, title="Wolves", counter_name="killed", icon="wolf.tga", flags=COUNTER | CLOCK,
          counter=3, clock_name="left", clock=60)
    apply(9, mode=1, type=8, confirmed=1, title="Hidden")
    assert quest.GetQuestCount() == 2
    title, icon, counter_name, counter = quest.GetQuestData(0)
    assert (title, counter_name, counter) == ("Wolves", "killed", 3)
    assert icon != 0
    # No icon of the name and no scroll image installed: no image at all.
    assert quest.GetQuestData(1)[1] == 0
    assert [quest.GetQuestIndex(i) for i in range(2)] == [7, 9]
    ex = quest.GetQuestDataEx(1)
    assert ex[:4] == (9, 8, 1, "Hidden")
    t.SetNow(1010)
    assert quest.GetQuestLastTime(0) == ("left", 50)
    t.SetNow(1070)
    assert quest.GetQuestLastTime(0) == ("left", -10)


def test_positions_past_the_end():
    quest.Clear()
    for i in range(5):
        apply(i + 1, mode=1)
    raises(RuntimeError, "Failed to find quest by index 5", quest.GetQuestData, 5)
    raises(RuntimeError, "Failed to find quest by index 5", quest.GetQuestIndex, 5)
    raises(RuntimeError, "Failed to find quest by index -1", quest.GetQuestLastTime, -1)
    raises(RuntimeError, "Failed to find quest by array index 5", quest.GetQuestDataEx, 5)


def test_counting_and_confirming():
    quest.Clear()
    apply(1, type=0)
    apply(2, type=8)
    apply(3, type=8, confirmed=1)
    apply(4, type=3, confirmed=1)
    assert quest.GetQuestCountByType(9) == 2
    assert quest.GetQuestCountByType(9, 1) == 1
    assert quest.GetQuestCountByType(8) == 2
    assert quest.GetQuestCountByType(8, 1) == 1
    quest.MarkQuestConfirmed(2)
    quest.MarkQuestConfirmed(99)
    assert quest.GetQuestCountByType(8, 1) == 0
    assert quest.GetQuestDataEx(1)[2] == 1


def test_bad_arguments_raise_type_errors():
    text = "bad argument type for built-in operation"
    quest.Clear()
    apply(1)
    for fn, args in [(quest.GetQuestData, ()), (quest.GetQuestData, ("0",)), (quest.GetQuestIndex, (None,)),
                     (quest.GetQuestLastTime, ()), (quest.GetQuestDataEx, (0.5,)),
                     (quest.GetQuestCountByType, ()), (quest.GetQuestCountByType, (10,)),
                     (quest.GetQuestCountByType, (-1,)), (quest.GetQuestCountByType, (1, "x")),
                     (quest.MarkQuestConfirmed, ("1",))]:
        raises(TypeError, text, fn, *args)
    quest.Clear()
    assert quest.GetQuestCount() == 0
