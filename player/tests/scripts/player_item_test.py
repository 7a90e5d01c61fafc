import player
import playertest

BAD = "bad argument type for built-in operation"
SWORD7, SWORD8, BLESS, DETACH, SASH_DETACH, OLD_SASH_DETACH, KEY, CHEST = 11, 12, 25, 26, 27, 39046, 28, 29
STONE, GOLD_STONE, HELMET_STONE, ROD, ARROW, FREE_ARROW, GEM, SOCKET_GEM = 30, 31, 32, 33, 34, 35, 36, 37
SASH, CAPE, BELT, AXE, POTION = 40, 41, 50, 60, 70


def raises(kind, text, fn, *args):
    try:
        fn(*args)
    except kind as e:
        assert text is None or str(e) == text, (fn.__name__, args, str(e))
        return
    raise AssertionError("%s%r did not raise %s" % (fn.__name__, args, kind.__name__))


def put(cell, vnum, count=1, sockets=(0, 0, 0), window=1, flags=0):
    playertest.cell(window, cell, vnum, count, flags, 0)
    for i, value in enumerate(sockets):
        player.SetItemOrlemSocket(window, cell, i, value)


def test_writing_cells():
    playertest.reset()
    player.SetItemData(3, POTION, 300)  # the count keeps its low 8 bits
    assert (player.GetItemIndex(3), player.GetItemCount(3), player.isItem(3)) == (POTION, 44, 1)
    # The short form leaves a count of 0 alone; the long form writes it.
    player.SetItemCount(3, 0)
    assert player.GetItemCount(3) == 44
    player.SetItemCount(1, 3, 0)
    assert player.GetItemCount(3) == 0
    player.SetItemCount(5, 3, 7)
    assert player.GetItemCount(5, 3) == 7
    player.SetItemOrlemSocket(3, 1, -5)
    player.SetItemOrlemSocket(5, 3, 2, 9)
    assert (player.GetItemOrlemSocket(3, 1), player.GetItemOrlemSocket(5, 3, 2)) == (-5, 9)
    player.SetItemAttribute(3, 6, 257, 70000)  # a byte type and a signed 16-bit value
    assert player.GetItemAttribute(3, 6) == (1, 70000 - 65536)
    player.SetItemAttribute(5, 3, 0, 4, -3)
    assert player.GetItemAttribute(5, 3, 0) == (4, -3)
    raises(TypeError, BAD, player.SetItemAttribute, 3, 6, 1)
    raises(TypeError, BAD, player.SetItemAttribute, 1, 1, 3, 6, 1, 2)


def test_moving_items():
    playertest.reset()
    put(1, POTION, 5)
    put(2, SWORD7)
    player.MoveItem(1, 2)
    assert (player.GetItemIndex(1), player.GetItemIndex(2), player.GetItemCount(2)) == (SWORD7, POTION, 5)
    # Between windows the request is read and checked, and moves nothing.
    assert player.MoveItem(1, 1, 1, 2) is None
    assert (player.GetItemIndex(1), player.GetItemIndex(2)) == (SWORD7, POTION)
    for args in [(1,), (1, 2, 3), (1, "x"), (1, 1, 1, "x")]:
        assert player.MoveItem(*args) is None
    assert (player.GetItemIndex(1), player.GetItemIndex(2)) == (SWORD7, POTION)


def test_sell_prices():
    playertest.reset()
    put(1, POTION, 200)
    put(2, ARROW, 200)
    put(3, FREE_ARROW, 200)
    put(4, SWORD7, 3)
    put(6, GEM, 1, window=2)
    cases = [
        ((1,), 400),       # 200 x 10 / 5
        ((2,), 4),         # 200 per gold piece at 10 / 5
        ((3,), 0),         # a per-gold price of 0 sells for nothing
        ((1, 4), 6),
        ((2, 6), 1000),    # 5001 / 5 in the equipment window
        ((9,), 0),         # an empty cell
        ((7, 1), 0),       # a window with no cells
    ]
    for args, price in cases:
        assert player.GetISellItemPrice(*args) == price, (args, player.GetISellItemPrice(*args))
    assert player.GetISellItemPrice() is None


def test_grades_and_valuables():
    playertest.reset()
    put(1, SWORD7)
    put(2, POTION)
    put(3, GEM)
    put(4, SOCKET_GEM)
    assert [player.GetItemGrade(c) for c in (1, 2)] == [7, 0]
    assert player.GetItemGrade(1, 1) == 7
    assert [player.IsValuableItem(c) for c in (1, 2, 3, 4)] == [0, 0, 1, 1]
    raises(RuntimeError, "Can't find item data", player.GetItemGrade, 9)
    raises(RuntimeError, "Can't find item data", player.IsValuableItem, 9)
    assert player.IsRefineGradeScroll(1) is None and player.IsRefineGradeScroll() is None


def test_item_links():
    playertest.reset()
    put(1, SWORD7, 1, sockets=(1, -1, 255))
    player.SetItemAttribute(1, 0, 7, 25)
    player.SetItemAttribute(1, 6, 255, -3)
    link = "item:b:0:1:ffffffff:ff:7:25" + ":0:0" * 5 + ":ff:-3"
    assert player.GetItemLink(1) == "|cffffc700|H%s|h[Sword+7]|h|r" % link
    playertest.code_page(1256)
    assert player.GetItemLink(1) == " |h|r[Sword+7]|cffffc700|H%s|h" % link
    playertest.code_page(65001)
    assert player.GetItemLink(9) == "" and player.GetItemLink(7, 1) == ""


def test_refine_checks():
    playertest.reset()
    put(1, SWORD7)
    put(2, SWORD8)
    put(3, ROD)
    put(905, SWORD7)
    cases = [
        ((BLESS, 1), player.REFINE_OK),
        ((BLESS, 1, 1), player.REFINE_OK),
        ((BLESS, 2), player.REFINE_NOT_NEXT_GRADE_ITEM),
        ((BLESS, 3), player.REFINE_CANT_REFINE_ROD),
        ((BLESS, 9), player.REFINE_CANT),
        ((DETACH, 1), player.REFINE_CANT),
        ((999, 1), player.REFINE_CANT),
        ((BLESS, 905), player.REFINE_CANT_REFINE_ORLEM_TO_EQUIPMENT),
        ((BLESS, 2, 905), player.REFINE_CANT_REFINE_ORLEM_TO_EQUIPMENT),
    ]
    for args, answer in cases:
        assert player.CanRefine(*args) == answer, (args, player.CanRefine(*args))
    raises(TypeError, BAD, player.CanRefine, BLESS)
    raises(TypeError, BAD, player.CanRefine, BLESS, "1")


def test_stone_checks():
    playertest.reset()
    put(1, SWORD7, sockets=(3, 1, 0))      # a stone, a silver socket
    put(2, SWORD7, sockets=(1, 2, 0))      # a silver and a gold socket
    put(3, SWORD7, sockets=(28, 28, 0))    # both taken
    put(4, ROD, sockets=(1, 1, 1))
    put(5, SWORD7, sockets=(0, 0, 2))      # gold in the last socket
    cases = [
        ((STONE, 1), player.ATTACH_ORLEM_OK),
        ((GOLD_STONE, 1), player.ATTACH_ORLEM_NOT_EXIST_GOLD_SOCKET),
        ((GOLD_STONE, 2), player.ATTACH_ORLEM_OK),
        ((STONE, 3), player.ATTACH_ORLEM_NO_MATCHABLE_SOCKET),
        ((GOLD_STONE, 3), player.ATTACH_ORLEM_NO_MATCHABLE_SOCKET),
        ((GOLD_STONE, 5), player.ATTACH_ORLEM_OK),
        ((HELMET_STONE, 1), player.ATTACH_ORLEM_NOT_MATCHABLE_ITEM),
        ((STONE, 4), player.ATTACH_ORLEM_CANT),
        ((STONE, 1, 1), player.ATTACH_ORLEM_OK),
        ((STONE, 910), player.ATTACH_ORLEM_CANT_ATTACH_TO_EQUIPMENT),
    ]
    for args, answer in cases:
        assert player.CanAttachOrlem(*args) == answer, (args, player.CanAttachOrlem(*args))
    raises(RuntimeError, "can't find item data", player.CanAttachOrlem, STONE, 9)
    raises(RuntimeError, "can't find item data", player.CanAttachOrlem, 999, 1)
    assert player.CanAttachOrlem(STONE) is None


def test_detach_and_unlock_checks():
    playertest.reset()
    put(1, SWORD7, sockets=(3, 1, 0))
    put(2, SWORD7, sockets=(1, 2, 0))
    put(3, SASH, sockets=(0, 5, 0))
    put(4, SASH)
    put(5, CAPE, sockets=(0, 5, 0))
    put(6, GEM, sockets=(9, 9, 9))         # not refineable
    put(7, CHEST)
    cases = [
        (player.CanDetach, (DETACH, 1), 1),
        (player.CanDetach, (DETACH, 2), 0),
        (player.CanDetach, (DETACH, 6), 0),
        (player.CanDetach, (DETACH, 3), 0),
        (player.CanDetach, (SASH_DETACH, 3), 1),
        (player.CanDetach, (OLD_SASH_DETACH, 3), 1),
        (player.CanDetach, (SASH_DETACH, 4), 0),
        (player.CanDetach, (SASH_DETACH, 5), 0),
        (player.CanDetach, (SASH_DETACH, 1), 0),
        (player.CanDetach, (BLESS, 1), 0),
        (player.CanDetach, (DETACH, 1, 1), 1),
        (player.CanUnlock, (KEY, 7), 1),
        (player.CanUnlock, (KEY, 1), 0),
        (player.CanUnlock, (DETACH, 7), 0),
    ]
    for fn, args, answer in cases:
        assert fn(*args) == answer, (fn.__name__, args, fn(*args))
    for fn in (player.CanDetach, player.CanUnlock):
        raises(RuntimeError, "Can't find item data", fn, 999, 7)
        raises(TypeError, BAD, fn, 1)
    raises(RuntimeError, "Can't find item data", player.CanDetach, DETACH, 9)
    raises(RuntimeError, "Can't find item data", player.CanUnlock, KEY, 9)


def test_checks_leave_the_last_prototype_selected():
    playertest.reset()
    put(1, SWORD7)
    player.CanRefine(BLESS, 1)
    assert playertest.selected() == SWORD7
    player.CanUnlock(KEY, 1)
    assert playertest.selected() == SWORD7
    player.CanDetach(BLESS, 1)  # stops at the scroll
    assert playertest.selected() == BLESS


def test_dragon_soul_refine_requests():
    playertest.reset()
    playertest.sent()
    player.SendDragonSoulRefine(player.DRAGON_SOUL_REFINE_CLOSE)
    player.SendDragonSoulRefine(2, {0: (1, 5), 14: (5, 900)})
    player.SendDragonSoulRefine(258, {3: (5, 65536 + 7)})  # sub-header and cell keep their low bits
    assert playertest.sent() == [
        "SendDragonSoulRefinePacket(1)",
        "SendDragonSoulRefinePacket(2, 0:1:5, 14:5:900)",
        "SendDragonSoulRefinePacket(2, 3:5:7)",
    ]
    for args in [(2, {15: (1, 5)}), (3, {-1: (1, 5)}), (4, {"a": (1, 5)}), (2, [(1, 5)]), (5, {}), (0,)]:
        raises(TypeError, BAD, player.SendDragonSoulRefine, *args)
    for args in [(), ("x",), (2,), (2, {0: [1, 5]}), (2, {0: (1,)}), (2, {0: ("a", 5)})]:
        assert player.SendDragonSoulRefine(*args) is None
    assert playertest.sent() == []


def test_loot_filter_requests():
    playertest.reset()
    playertest.sent()
    player.SendLootFilterSettings(bytes(range(36)))
    player.SendLootFilterSettings("a" * 36)
    player.RequestLootFilterSettings()
    assert playertest.sent() == [
        "SendLootFilterSettingsPacket(" + bytes(range(36)).hex() + ")",
        "SendLootFilterSettingsPacket(" + "61" * 36 + ")",
        "SendLootFilterSettingsRequestPacket()",
    ]
    for args in [(), (b"x" * 35,), (b"x" * 37,), (36,)]:
        raises(TypeError, BAD, player.SendLootFilterSettings, *args)
    raises(TypeError, BAD, player.RequestLootFilterSettings, 1)
    assert playertest.sent() == []
