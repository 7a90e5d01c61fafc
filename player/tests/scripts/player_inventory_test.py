import player
import playertest

BAD = "bad argument type for built-in operation"
SWORD7, CHEST, BELT, POTION = 11, 29, 50, 70


def raises(kind, text, fn, *args):
    try:
        fn(*args)
    except kind as e:
        assert text is None or str(e) == text, (fn.__name__, args, str(e))
        return
    raise AssertionError("%s%r did not raise %s" % (fn.__name__, args, kind.__name__))


def test_positions_of_the_readers():
    playertest.reset()
    playertest.cell(1, 7, SWORD7, 1, 0, 0)
    playertest.cell(5, 7, CHEST, 2, 0, 0)
    playertest.cell(1, 923, BELT, 1, 0, 0)
    playertest.cell(1, 944, POTION, 4, 0, 0)
    cases = [
        ((7,), SWORD7), ((1, 7), SWORD7), ((5, 7), CHEST), ((3, 7), 0),
        ((2, 923), BELT), ((1, 923), BELT),
        ((2, 944), 0), ((1, 944), POTION),    # the equipment window ends before cell 944
        ((1, 978), 0), ((5, 960), 0),
        ((256 + 1, 65536 + 7), SWORD7),       # the window keeps 8 bits, the cell 16
    ]
    for args, vnum in cases:
        assert player.GetItemIndex(*args) == vnum, (args, player.GetItemIndex(*args))


def test_record_fields():
    playertest.reset()
    playertest.cell(1, 3, POTION, 200, 0x30, 0x104)
    player.SetItemOrlemSocket(3, 2, 77)
    player.SetItemAttribute(3, 4, 9, -12)
    assert (player.GetItemFlags(3), player.GetItemCount(3)) == (0x30, 200)
    assert player.GetItemOrlemSocket(3, 2) == 77 and player.GetItemOrlemSocket(1, 3, 2) == 77
    assert player.GetItemAttribute(3, 4) == (9, -12)
    assert (player.GetItemOrlemSocket(10, 3), player.GetItemOrlemSocket(3, -1)) == (0, 0)
    assert (player.GetItemAttribute(10, 7), player.GetItemAttribute(3, -1)) == ((0, 0), (0, 0))
    assert (player.GetItemTypeBySlot(3), player.GetItemSubTypeBySlot(3)) == (3, 0)
    assert (player.GetItemTypeBySlot(4), player.GetItemSubTypeBySlot(1, 4)) == (0, 0)
    assert [player.IsAntiFlagBySlot(3, m) for m in (0x4, 0x100, 0x8, 0x10C)] == [1, 1, 0, 1]
    assert player.IsAntiFlagBySlot(1, 3, 0x4) == 1 and player.IsAntiFlagBySlot(4, 0xFFFF) == 0


def test_count_by_vnum_covers_carried_worn_and_belt_cells():
    playertest.reset()
    for window, cell, count in [(1, 0, 10), (1, 899, 20), (1, 905, 3), (1, 970, 4), (5, 0, 50)]:
        playertest.cell(window, cell, POTION, count, 0, 0)
    assert player.GetItemCountByVnum(POTION) == 37
    assert player.GetItemCountByVnum(12345) == 0
    for args in [(), (POTION, 1), ("x",)]:
        raises(TypeError, BAD, player.GetItemCountByVnum, *args)


def test_reader_argument_errors():
    playertest.reset()
    for fn, args in [
        (player.GetItemIndex, ()), (player.GetItemIndex, (1, 2, 3)), (player.GetItemIndex, ("x",)),
        (player.GetItemFlags, (1.5,)), (player.GetItemCount, (1, "x")), (player.GetItemOrlemSocket, (3,)),
        (player.GetItemOrlemSocket, (1, 2, 3, 4)), (player.GetItemAttribute, (3, "x")),
        (player.GetItemTypeBySlot, ()), (player.IsAntiFlagBySlot, (3,)),
    ]:
        raises(TypeError, BAD, fn, *args)


def test_same_vnum():
    playertest.reset()
    playertest.cell(1, 5, SWORD7, 1, 0, 0)
    assert [player.IsSameItemVnum(SWORD7, 5), player.IsSameItemVnum(SWORD7, 1, 5), player.IsSameItemVnum(1, 5)] == [1, 1, 0]
    assert player.IsSameItemVnum(0, 5000) == 1  # nothing there counts as vnum 0
    for args in [(1,), (1, 2, 3, 4), ("x", 5)]:
        raises(TypeError, None, player.IsSameItemVnum, *args)


def test_cell_tests():
    playertest.reset()
    def cells(fn, *window):
        return [c for c in range(890, 990) if fn(*(window + (c,)))]

    assert player.SlotTypeToInvenType(1) == 1 and player.SlotTypeToInvenType(11) == 5
    assert player.SlotTypeToInvenType(256 + 11) == 5 and player.SlotTypeToInvenType(2) == 0
    # Both ranges end with cell 944, one past the equipment window: the interface's slot pages count on it.
    assert cells(player.IsEquipmentSlot) == list(range(900, 945))
    assert cells(player.IsDSEquipmentSlot, 1) == list(range(932, 945))
    assert cells(player.IsDSEquipmentSlot, 2) == []
    assert cells(player.IsCostumeSlot) == list(range(919, 924))
    assert cells(player.IsBeltInventorySlot) == list(range(962, 978))
    for fn, args in [(player.IsEquipmentSlot, ()), (player.IsDSEquipmentSlot, (1,)), (player.IsCostumeSlot, ("x",)),
                     (player.IsBeltInventorySlot, (1, 2)), (player.SlotTypeToInvenType, ()),
                     (player.IsEquippingBelt, (1,)), (player.IsAvailableBeltInventoryCell, ())]:
        raises(TypeError, None, fn, *args)


def test_belt_cells_open_with_the_grade_of_the_worn_belt():
    playertest.reset()
    assert player.IsEquippingBelt() == 0
    assert player.IsAvailableBeltInventoryCell(962) == 0
    playertest.cell(1, 923, BELT, 0, 0, 0)  # a record with no count is no belt
    assert player.IsEquippingBelt() == 0
    playertest.cell(1, 923, BELT, 1, 0, 0)
    assert player.IsEquippingBelt() == 1
    open_cells = [i for i in range(16) if player.IsAvailableBeltInventoryCell(962 + i)]
    assert open_cells == [0, 1, 2, 4, 5, 6], open_cells
    assert player.IsAvailableBeltInventoryCell(961) == 0 and player.IsAvailableBeltInventoryCell(978) == 0
    playertest.cell(1, 923, SWORD7, 1, 0, 0)  # value 0 of a sword is grade 0
    assert [i for i in range(16) if player.IsAvailableBeltInventoryCell(962 + i)] == []


def test_automatic_potions():
    playertest.reset()
    assert player.GetAutoPotionInfo(player.AUTO_POTION_TYPE_HP) == (0, 0, 0, 0)
    player.SetAutoPotionInfo(player.AUTO_POTION_TYPE_SP, 5, 100, 200, 17)
    assert player.GetAutoPotionInfo(1) == (1, 100, 200, 17)
    assert player.GetAutoPotionInfo(0) == (0, 0, 0, 0)
    for args in [(2,), (-1,)]:
        raises(TypeError, BAD, player.GetAutoPotionInfo, *args)
    raises(TypeError, BAD, player.SetAutoPotionInfo, 2, 1, 1, 1, 1)
    for fn, args in [(player.GetAutoPotionInfo, ()), (player.SetAutoPotionInfo, (0, 1, 2, 3))]:
        raises(TypeError, None, fn, *args)
    assert player.GetAutoPotionInfo(1) == (1, 100, 200, 17)
