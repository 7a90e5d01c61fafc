# Module "shop" over a shop the test filled: tab 0 "Weapons", tab 1 "Armour" paid in the second coin,
# and a sword in slot 41 (tab 1, slot 1).
import shop


def test_constants():
    assert (shop.SHOP_SLOT_COUNT, shop.SHOP_COIN_TYPE_GOLD, shop.SHOP_COIN_TYPE_SECONDARY_COIN) == (40, 0, 1)


def test_window_flags():
    shop.Open(1, 0)
    assert (shop.IsOpen(), shop.IsPrivateShop(), shop.IsMainPlayerPrivateShop()) == (1, 1, 0)
    shop.Open("private")  # bad arguments read as 0
    assert (shop.IsOpen(), shop.IsPrivateShop(), shop.IsMainPlayerPrivateShop()) == (1, 0, 0)
    shop.Close()
    assert shop.IsOpen() == 0


def test_tabs():
    assert shop.GetTabCount() == 2
    assert shop.GetTabName(0) == "Weapons"
    assert shop.GetTabName(2) is None
    assert shop.GetTabName(-1) is None
    assert shop.GetTabCoinType(1) == shop.SHOP_COIN_TYPE_SECONDARY_COIN
    assert shop.GetTabCoinType(2) == 255


def test_slots():
    assert shop.GetItemID(41) == 10
    assert shop.GetItemCount(41) == 3
    assert shop.GetItemPrice(41) == 5000000000
    assert shop.GetItemOrlemSocket(41, 2) == 28030
    assert shop.GetItemAttribute(41, 6) == (71, -12)
    # Out of range: an empty slot, the slot past the tabs, socket and attribute indices past the record.
    assert shop.GetItemPrice(0) == 0
    for value in (shop.GetItemID(120), shop.GetItemCount(-1), shop.GetItemPrice(999)):
        assert value == 0
    assert shop.GetItemOrlemSocket(41, 3) == 0
    assert shop.GetItemOrlemSocket(41, -1) == 0
    assert shop.GetItemAttribute(41, 7) == (0, 0)
    assert shop.GetItemAttribute(0, 7) == (0, 0)
    assert shop.GetItemAttribute(120, 0) == (0, 0)


def test_bad_arguments_return_none():
    assert shop.GetItemID("41") is None
    assert shop.GetItemAttribute(41) is None
    assert shop.GetTabName(1.5) is None
    assert shop.AddPrivateShopItemStock(1, 2, 3) is None
    assert shop.GetPrivateShopItemPrice(1) is None
    assert shop.BuildPrivateShop(5) is None


def test_private_shop_stock():
    shop.ClearPrivateShopStock()
    shop.AddPrivateShopItemStock(1, 3, 2, 18000000000000000000)
    shop.AddPrivateShopItemStock(5, 1, 4, 10)
    shop.AddPrivateShopItemStock(1, 9, 1, 20)
    shop.DelPrivateShopItemStock(1, 9)
    assert shop.GetPrivateShopItemPrice(1, 3) == 18000000000000000000
    assert shop.GetPrivateShopItemPrice(1, 9) == 0
    shop.BuildPrivateShop("Stall")
