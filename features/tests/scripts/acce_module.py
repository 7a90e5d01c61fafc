import acce
import featurestest as t

CONSTANTS = {"ABSORPTION_SOCKET": 0, "ABSORBED_SOCKET": 1, "CLEAN_ATTR_VALUE0": 7, "WINDOW_MAX_MATERIALS": 2,
             "CLEAN_ATTR_VALUE_FIELD": 0, "LIMIT_RANGE": 1000, "ACCE_REVERSAL_VNUM_1": 39046,
             "ACCE_REVERSAL_VNUM_2": 90000}


def test_constants():
    for name, value in CONSTANTS.items():
        assert getattr(acce, name) == value, name


def test_requests_are_sent_as_given():
    t.SentRequests()
    acce.SendCloseRequest()
    acce.Add(1, 45, 0)
    acce.Add(2, 70000, 1)
    acce.Remove(1)
    assert t.SentRequests() == ["SendAcceClosePacket()", "SendAcceAddPacket(1, 45, 0)",
                                "SendAcceAddPacket(2, 4464, 1)", "SendAcceRemovePacket(1)"]


def test_refine_needs_the_second_material():
    acce.Clear()
    t.SentRequests()
    t.AcceMaterial(100, 0, 1, 10)
    acce.SendRefineRequest()
    assert t.SentRequests() == []
    t.AcceMaterial(200, 1, 5, 11)
    acce.SendRefineRequest()
    assert t.SentRequests() == ["SendAcceRefinePacket()"]


def test_window_state():
    acce.Clear()
    t.AcceMaterial(100, 0, 3, 10)
    t.AcceMaterial(150, 1, 1, 11)
    assert acce.GetPrice() == 100
    assert acce.GetAttachedItem(0) == (1, 10)
    assert acce.GetAttachedItem(1) == (1, 11)
    assert acce.GetAttachedItem(2) == (0, 0)
    t.AcceResult(85001, 4, 4000000000)
    assert acce.GetResultItem() == (85001, 4, 4000000000)
    t.AcceMaterial(300, 0)
    assert acce.GetPrice() == 100
    t.AcceMaterial(400, 1)
    assert acce.GetPrice() == 400
    assert acce.GetAttachedItem(1) == (0, 0)
    acce.Clear()
    assert (acce.GetPrice(), acce.GetResultItem()) == (0, (0, 0, 0))


def test_bad_arguments_return_none_and_send_nothing():
    t.SentRequests()
    assert acce.Add(1, 2) is None
    assert acce.Add("1", 2, 0) is None
    assert acce.Remove() is None
    assert acce.GetAttachedItem("0") is None
    assert t.SentRequests() == []
