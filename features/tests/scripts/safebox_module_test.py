# Module "safebox" over storages the test filled: a safebox of 10 slots with potions in slot 9 and
# 4000000000 in money, a mall of 5 slots with a sword in slot 4.
import safebox


def test_constants_and_sizes():
    assert (safebox.SAFEBOX_SLOT_X_COUNT, safebox.SAFEBOX_SLOT_Y_COUNT, safebox.SAFEBOX_PAGE_SIZE) == (5, 9, 45)
    assert safebox.GetCurrentSafeboxSize() == 10
    assert safebox.GetMallSize() == 5
    assert safebox.GetMoney() == 4000000000


def test_safebox_slots():
    assert safebox.GetItemID(9) == 27001
    assert safebox.GetItemCount(9) == 200
    assert safebox.GetItemFlags(9) == 0x44
    assert safebox.GetItemOrlemSocket(9, 1) == -3
    assert safebox.GetItemAttribute(9, 0) == (5, 300)
    assert safebox.GetItemAttribute(9, 6) == (9, -1)
    assert safebox.GetItemAttribute(9, 7) == (0, 0)
    assert safebox.GetItemAttribute(9, -1) == (0, 0)
    assert safebox.GetItemID(0) == 0
    # Socket indices past the three, negative ones included, give None without a message.
    assert safebox.GetItemOrlemSocket(9, 3) is None
    assert safebox.GetItemOrlemSocket(9, -1) is None


def test_slots_out_of_range():
    assert safebox.GetItemID(10) is None
    assert safebox.GetItemCount(-1) is None
    assert safebox.GetItemAttribute(10, 0) == (0, 0)
    assert safebox.GetMallItemID(5) is None
    assert safebox.GetMallItemAttribute(5, 0) == (0, 0)


def test_mall_slots():
    assert safebox.GetMallItemID(4) == 10
    assert safebox.GetMallItemCount(4) == 1
    assert safebox.GetMallItemOrlemSocket(4, 2) == 28030
    assert safebox.GetMallItemAttribute(4, 3) == (71, 15)


def test_bad_arguments():
    for function in (safebox.GetItemID, safebox.GetItemCount, safebox.GetItemFlags, safebox.GetMallItemID,
                     safebox.GetMallItemCount):
        try:
            function("9")
        except TypeError as error:
            assert str(error) == "bad argument type for built-in operation"
        else:
            raise AssertionError("%s did not raise" % function.__name__)
    for function in (safebox.GetItemOrlemSocket, safebox.GetMallItemOrlemSocket):
        try:
            function(9, "1")
        except TypeError:
            pass
        else:
            raise AssertionError("%s did not raise" % function.__name__)
    assert safebox.GetItemAttribute("9", 0) is None
    assert safebox.GetMallItemAttribute(4) is None
