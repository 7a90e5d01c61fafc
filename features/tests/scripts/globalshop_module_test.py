# Module "globalshop" over a market page the test filled: listings 31 (item 11, "Sharp") and 32 (item 12,
# a description of 256 "d" with no terminator) on the market, listing 33 among the player's own; market
# page 2 of 40 listings. Items 11 and 12 are named "Long Sword" and "Short Sword".
import globalshop


def test_lists_and_counters():
    assert globalshop.GetCountItens() == 2
    assert globalshop.GetCountItens(2) == 1
    assert globalshop.GetCountItens(1) == 0
    assert globalshop.GetPage(1) == 2 and globalshop.GetPage() == 1 and globalshop.GetPage(0) == 1
    assert globalshop.GetTotalItens(1) == 40 and globalshop.GetTotalItens(5) == 0
    globalshop.FilterItens()
    assert globalshop.GetCountItens(1) == 2


def test_listing_fields():
    assert globalshop.GetItemIndex(0) == 31
    assert globalshop.GetItemVnum(1) == 12
    assert globalshop.GetItemCount(0) == 7
    assert globalshop.GetItemDesc(0) == "Sharp"
    assert globalshop.GetItemDesc(1) == "d" * 256
    assert globalshop.GetItemDesc(0, 2) == "Mine"
    assert globalshop.GetItemGold(1) == 1032
    assert globalshop.GetItemCash(1) == 20
    assert globalshop.GetItemSocket(0, 2) == 28030
    assert globalshop.GetItemSocket(0, 3) == 0
    assert globalshop.GetItemAttribute(0, 6) == (71, -12)
    assert globalshop.GetItemAttribute(0, 7) == (0, 0)
    assert globalshop.GetItemDate(0) == 1700000000
    assert globalshop.GetItemDateBuy(0) == 0
    assert globalshop.GetItemStatus(0) == 0
    assert globalshop.GetItemBuyerType(0) == 1


def test_out_of_range_and_bad_arguments():
    assert globalshop.GetItemDesc(-1) == ""
    assert globalshop.GetItemIndex(2) == 0
    assert globalshop.GetItemVnum(0, 1) == 11
    assert globalshop.GetItemGold(5, 2) == 0
    assert globalshop.GetItemAttribute(9, 0) == (0, 0)
    assert globalshop.GetItemIndex("0") is None
    assert globalshop.GetItemSocket(0) is None
    assert globalshop.GetCountItens("x") is None


def test_requests():
    globalshop.Open()
    globalshop.Close()
    globalshop.SellItem(1, 44, 3, 5000000000, 0, "a fine blade", True)
    globalshop.SellItem(256, 44, 3, 1, 0, "", False)   # window past 255
    globalshop.SellItem(1, 44, 0, 1, 0, "", False)     # no count
    globalshop.SellItem(1, 65536, 1, 1, 0, "", False)  # cell past 65535
    assert globalshop.SellItem(1, 44, 1, -1, 0, "", False) is None
    globalshop.BuyItem(31, 0)
    globalshop.BuyItem(32, 1)
    globalshop.BuyItem(7, 2)
    globalshop.BuyItem(0, 0)
    globalshop.RemoveItem(33)
    globalshop.RemoveItem(0)
    globalshop.RetireItem(33)
    globalshop.RefreshItens()
    globalshop.RefreshItens(3, 2, "sword")
    globalshop.RefreshItens(-4, 9, "axe")
    assert globalshop.RefreshItens(1, 1, 5) is None
    globalshop.GoldDeposit(9223372036854775807)
    globalshop.GoldDeposit(9223372036854775808)
    globalshop.GoldRetire(1)


def test_settings_and_clear():
    globalshop.SetHandler(object())
    globalshop.SearchSetName("ABC")
    globalshop.SetTranslateSkillBook("Skill book")
    globalshop.Clear()
    assert globalshop.GetCountItens() == 0 and globalshop.GetGold() == 0
