import exchange

SIDES = ["Self", "Target"]


def get(name, side, *args):
    return getattr(exchange, name + "From" + side)(*args)


def test_constant_and_flags():
    assert exchange.EXCHANGE_ITEM_MAX_NUM == 12
    assert exchange.isTrading() == 1
    assert exchange.GetElkMode() is False
    exchange.SetElkMode(5)
    assert exchange.GetElkMode() is True
    exchange.SetElkMode(0)
    assert exchange.GetElkMode() is False


def test_both_sides():
    assert get("GetName", "Self") == "me"
    assert get("GetName", "Target") == "\u00e9lan"
    assert get("GetLevel", "Self") == 4000000000
    assert get("GetLevel", "Target") == 12
    assert get("GetElk", "Self") == -3
    assert get("GetElk", "Target") == 5000000000
    assert (get("GetAccept", "Self"), get("GetAccept", "Target")) == (0, 1)
    assert get("GetItemVnum", "Self", 0) == 1001
    assert get("GetItemCount", "Self", 0) == 5
    assert get("GetItemVnum", "Target", 11) == 2002
    assert get("GetItemCount", "Target", 11) == 200
    assert get("GetItemOrlemSocket", "Self", 0, 2) == 4000000000
    assert get("GetItemAttribute", "Self", 0, 6) == (3, -12)


def test_slots_use_their_low_byte_and_bad_indexes_answer_zero():
    # (slot, vnum, count) as the scripts see the own side: slot 256 reads slot 0, 12 or more reads nothing.
    for slot, vnum, count in [(0, 1001, 5), (256, 1001, 5), (12, 0, 0), (255, 0, 0), (-256, 1001, 5), (-1, 0, 0)]:
        assert get("GetItemVnum", "Self", slot) == vnum, slot
        assert get("GetItemCount", "Self", slot) == count, slot
    for side in SIDES:
        assert get("GetItemOrlemSocket", side, 0, 3) == 0
        assert get("GetItemOrlemSocket", side, 0, -1) == 0
        assert get("GetItemOrlemSocket", side, 12, 0) == 0
        assert get("GetItemAttribute", side, 0, 7) == (0, 0)
        assert get("GetItemAttribute", side, 0, -1) == (0, 0)
        assert get("GetItemAttribute", side, 12, 0) == (0, 0)
    assert get("GetItemOrlemSocket", "Self", 256, 2) == 4000000000


def test_bad_arguments_return_none():
    for side in SIDES:
        assert get("GetItemVnum", side) is None
        assert get("GetItemCount", side, "0") is None
        assert get("GetItemOrlemSocket", side, 0) is None
        assert get("GetItemAttribute", side, 0, "6") is None
    assert exchange.SetElkMode() is None
    assert exchange.SetElkMode("1") is None
    assert exchange.GetElkMode() is False


def test_init_trading_closes_and_keeps_the_sides():
    exchange.InitTrading()
    assert exchange.isTrading() == 0
    assert get("GetItemVnum", "Self", 0) == 1001
