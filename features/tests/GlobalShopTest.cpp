/*
 * Checks the global shop from the raw packet layout up to its Python module. Listings and updates
 * are built as bytes at fixed offsets and copied into the packed structs, so a moved field breaks
 * the tests. They then go through the shop's market, filtered and own lists, its totals and its
 * store of early updates. The search filter tests add real item and skill tables, because the
 * filter text names the matching numbers. The last tests run scripts and compare the requests sent
 * and the handler calls received.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "actor/ItemManager.h"
#include "actor/tests/ItemFixtures.h"
#include "core/CodePage.h"
#include "core/PythonUtils.h"
#include "features/PythonGlobalShopModule.h"
#include "features/tests/CommerceTestSupport.h"
#include "player/PythonSkill.h"
#include "resource/TivorPackManager.h"
#include "tests/TestPaths.h"
#include "tests/python_harness/PythonHarness.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Copies byte by byte because many offsets are unaligned, such as the four-byte id at 1. Name T
// explicitly: a plain literal would be written as a four-byte int over the next fields. Nothing
// checks the end of the buffer, so the offset plus the size has to fit.
template <typename T>
void Put(Bytes& bytes, size_t offset, T value) {
  std::memcpy(bytes.data() + offset, &value, sizeof(value));
}

// A listing as the packet carries it, written field by field at its offsets.
SGlobalShopItem Listing(uint32_t id, uint8_t kind, uint32_t vnum = 10, const std::string& description = "",
                        uint8_t status = 0) {
  // The last field starts at 327 and takes eight bytes, which makes 335.
  Bytes bytes(335, 0);
  Put<uint8_t>(bytes, 0, 0xEE);
  Put<uint32_t>(bytes, 1, id);
  Put<uint8_t>(bytes, 5, kind);
  Put<uint32_t>(bytes, 6, vnum);
  Put<uint16_t>(bytes, 10, 7);
  // The description ends at 12 + 256 = 268, where the next field begins. A text of 256 characters
  // fills it and leaves no terminator.
  std::memcpy(bytes.data() + 12, description.data(), std::min<size_t>(description.size(), 256));
  Put<int64_t>(bytes, 268, 1000 + id);
  Put<int64_t>(bytes, 276, 20);
  // The last entry of each array is the one filled: the third of four bytes here, and below the
  // seventh of three bytes, which ends at 296 + 21 = 317, just where the status starts. A wrong
  // array length would shift everything behind it.
  Put<uint32_t>(bytes, 284 + 8, 28030);
  Put<uint8_t>(bytes, 296 + 18, 71);
  Put<int16_t>(bytes, 296 + 19, -12);
  Put<uint8_t>(bytes, 317, status);
  Put<uint8_t>(bytes, 318, 1);
  Put<int64_t>(bytes, 319, 1700000000);
  Put<int64_t>(bytes, 327, 0);
  SGlobalShopItem item;
  // Copies as many bytes as the struct has, so the struct must not grow beyond the 335 above.
  std::memcpy(&item, bytes.data(), sizeof(item));
  return item;
}

// Builds an update in the same way; the sale time at 8 ends the 16 bytes.
SGlobalShopItemUpdate Update(uint32_t id, uint8_t kind, uint8_t status, uint8_t buyer, int64_t saleTime) {
  Bytes bytes(16, 0);
  Put<uint32_t>(bytes, 1, id);
  Put<uint8_t>(bytes, 5, kind);
  Put<uint8_t>(bytes, 6, status);
  Put<uint8_t>(bytes, 7, buyer);
  Put<int64_t>(bytes, 8, saleTime);
  SGlobalShopItemUpdate update;
  std::memcpy(&update, bytes.data(), sizeof(update));
  return update;
}

std::vector<uint32_t> Ids(const std::vector<SGlobalShopItem>& list) {
  std::vector<uint32_t> ids;
  // The id is copied out first, since push_back takes a reference and the field is unaligned.
  for (const SGlobalShopItem& item : list) ids.push_back(uint32_t{item.id});
  return ids;
}

}  // namespace

TEST(GlobalShop, ListingsReplaceTheirIdInEveryList) {
  CPythonGlobalShop shop;
  shop.AppendItem(Listing(1, 0));
  shop.AppendItem(Listing(2, 0));
  // The filtered list is now a copy of the market with listings 1 and 2. The append of listing 3
  // further down does not reach it until the next FilterItems, whereas the change of listing 1
  // removes it from both lists at once.
  shop.FilterItems();
  shop.AppendItem(Listing(1, 1));  // listing 1 becomes one of the player's own
  shop.AppendItem(Listing(3, 0));
  EXPECT_EQ(Ids(shop.GetList(CPythonGlobalShop::LIST_MARKET)), (std::vector<uint32_t>{2, 3}));
  EXPECT_EQ(Ids(shop.GetList(CPythonGlobalShop::LIST_FILTERED)), (std::vector<uint32_t>{2}));
  EXPECT_EQ(Ids(shop.GetList(CPythonGlobalShop::LIST_OWN)), (std::vector<uint32_t>{1}));
  // An unknown list number falls back to the market list.
  EXPECT_EQ(Ids(shop.GetList(7)), (std::vector<uint32_t>{2, 3}));
  shop.FilterItems();
  EXPECT_EQ(shop.GetListSize(CPythonGlobalShop::LIST_FILTERED), 2u);

  // Receiving counts own listings that are new to the own list only.
  shop.SetTabCounts(CPythonGlobalShop::KIND_OWN, 1, 3);
  // Listing 1 is already in the own list and only replaced, listing 4 is new, and listing 5
  // belongs to the market, whose total receiving leaves alone. The own total thus goes from 3 to
  // 4.
  shop.ReceiveItem(Listing(1, 1));
  shop.ReceiveItem(Listing(4, 1));
  shop.ReceiveItem(Listing(5, 0));
  EXPECT_EQ(shop.GetTotalItems(CPythonGlobalShop::KIND_OWN), 4u);
  EXPECT_EQ(shop.GetTotalItems(CPythonGlobalShop::KIND_MARKET), 0u);
}

TEST(GlobalShop, UpdatesOfOwnAndMarketListings) {
  CPythonGlobalShop shop;
  // An update ahead of its own listing waits for it.
  shop.UpdateItem(Update(9, 1, 1, 3, 555));
  EXPECT_EQ(shop.GetPendingUpdateCount(), 1u);
  shop.ReceiveItem(Listing(9, 1));
  // The reference points into the list and is good only until the list next changes, so it is read
  // before anything else is received.
  const SGlobalShopItem& own = shop.GetList(CPythonGlobalShop::LIST_OWN)[0];
  EXPECT_EQ(Field(own.status), 1);
  EXPECT_EQ(Field(own.buyerType), 3);
  EXPECT_EQ(Field(own.saleTime), 555);

  // Status 2 takes an own listing away and lowers the own total, never below 0.
  shop.SetTabCounts(CPythonGlobalShop::KIND_OWN, 1, 3);
  shop.ReceiveItem(Listing(10, 1));
  // Receiving listing 10 has raised the total from 3 to 4, and taking listing 9 away brings it
  // back to 3.
  shop.UpdateItem(Update(9, 1, 2, 0, 0));
  EXPECT_EQ(Ids(shop.GetList(CPythonGlobalShop::LIST_OWN)), (std::vector<uint32_t>{10}));
  EXPECT_EQ(shop.GetTotalItems(CPythonGlobalShop::KIND_OWN), 3u);
  // With the total forced to 0 while a listing is left, the removal would wrap the unsigned count
  // round to a huge number if it were lowered unchecked.
  shop.SetTabCounts(CPythonGlobalShop::KIND_OWN, 1, 0);
  shop.UpdateItem(Update(10, 1, 2, 0, 0));
  EXPECT_EQ(shop.GetTotalItems(CPythonGlobalShop::KIND_OWN), 0u);

  // A market update of status 0 changes the sale, not the status; another status removes the listing.
  shop.SetTabCounts(CPythonGlobalShop::KIND_MARKET, 2, 8);
  // Status 4 differs from the update's 0, so an overwritten status would show.
  shop.AppendItem(Listing(20, 0, 10, "", 4));
  shop.UpdateItem(Update(20, 0, 0, 6, 777));
  const SGlobalShopItem& market = shop.GetList(CPythonGlobalShop::LIST_MARKET)[0];
  EXPECT_EQ(Field(market.status), 4);
  EXPECT_EQ(Field(market.buyerType), 6);
  EXPECT_EQ(Field(market.saleTime), 777);
  shop.UpdateItem(Update(21, 0, 1, 0, 0));  // unknown: nothing
  EXPECT_EQ(shop.GetTotalItems(CPythonGlobalShop::KIND_MARKET), 8u);
  // The listing is known this time, so the market total falls from 8 to 7, unlike after the update
  // for 21.
  shop.UpdateItem(Update(20, 0, 1, 0, 0));
  EXPECT_TRUE(shop.GetList(CPythonGlobalShop::LIST_MARKET).empty());
  EXPECT_EQ(shop.GetTotalItems(CPythonGlobalShop::KIND_MARKET), 7u);
  EXPECT_EQ(shop.GetPendingUpdateCount(), 1u);  // a pending update stays after its listing came
  // Clearing the own list is what empties the store of waiting updates.
  shop.ClearLists(CPythonGlobalShop::KIND_OWN);
  EXPECT_EQ(shop.GetPendingUpdateCount(), 0u);
}

TEST(GlobalShop, PendingUpdatesAreBounded) {
  CPythonGlobalShop shop;
  // Every id is different, so each update asks for a place of its own and the last 50 find the
  // store full.
  for (uint32_t id = 1; id <= CPythonGlobalShop::kPendingUpdateLimit + 50; ++id)
    shop.UpdateItem(Update(id, 1, 1, 0, 1));
  EXPECT_EQ(shop.GetPendingUpdateCount(), CPythonGlobalShop::kPendingUpdateLimit);
  // An id already waiting still takes its newer update.
  shop.UpdateItem(Update(5, 1, 3, 0, 99));
  // The sale time must be the 99 of the second update; a 1 would mean that the full store had
  // refused to replace the entry.
  shop.ReceiveItem(Listing(5, 1));
  EXPECT_EQ(Field(shop.GetList(CPythonGlobalShop::LIST_OWN)[0].saleTime), 99);
}

TEST(GlobalShop, CountersAndResets) {
  CPythonGlobalShop shop;
  EXPECT_EQ(shop.GetTranslateSkillBook(), "Livro de Skill");
  struct SCase {
    uint32_t kind;
    uint32_t page;
    uint32_t total;
  };
  shop.SetTabCounts(1, 4, 90);
  // Kinds 0 to 2 exist. Setting kind 3 is ignored, and reading an unknown kind gives page 1 and
  // total 0, the same as a kind never set.
  shop.SetTabCounts(3, 9, 9);  // no such kind
  for (const SCase& c : {SCase{0, 1, 0}, SCase{1, 4, 90}, SCase{2, 1, 0}, SCase{3, 1, 0}, SCase{5, 1, 0}}) {
    EXPECT_EQ(shop.GetPage(c.kind), c.page) << c.kind;
    EXPECT_EQ(shop.GetTotalItems(c.kind), c.total) << c.kind;
  }
  // Only the ASCII letters are lowered. The two bytes C3 84 are a capital A with diaeresis in
  // UTF-8 and must come through unchanged.
  shop.SetSearchName("Sword OF \xC3\x84ges");
  EXPECT_EQ(shop.GetSearchName(), "sword of \xC3\x84ges");
  shop.AppendItem(Listing(1, 0));
  // Clear also empties the skill book word, which only Reset brings back, and returns page 4 of
  // kind 1 to 1.
  shop.Clear();
  EXPECT_EQ(shop.GetTranslateSkillBook(), "");
  EXPECT_EQ(shop.GetListSize(0), 0u);
  EXPECT_EQ(shop.GetPage(1), 1u);
  shop.Reset();
  EXPECT_EQ(shop.GetTranslateSkillBook(), "Livro de Skill");
}

TEST(GlobalShop, DescriptionsAreReadWithinTheirField) {
  // Fills the whole field, so a reader that looks for a terminator would run on into the price
  // behind it.
  const std::string full(256, 'x');
  const SGlobalShopItem item = Listing(1, 0, 10, full);
  EXPECT_EQ(GetGlobalShopItemDescription(item), full);
  EXPECT_EQ(GetGlobalShopItemDescription(Listing(1, 0, 10, "short")), "short");
}

// Supplies the item and skill tables that BuildSearchFilter searches. The skills are read from
// text files held in memory, through a pack manager whose loader looks them up in a map.
class GlobalShopFilter : public ::testing::Test {
 protected:
  GlobalShopFilter() {
    // The substitute probe goes in before the code page is set, so the fonts installed on the
    // machine have no influence. 65001 is UTF-8.
    SetFontFamilyProbe([](const std::string&, uint32_t) { return std::string(); });
    SetActiveCodePage(65001);
  }
  // The code page is global, so it is put back for the tests that follow.
  ~GlobalShopFilter() override { ResetCodePageForTest(); }

  void AddItem(uint32_t vnum, const char* name) {
    items.MakeItemData(vnum)->SetItemTableData(ItemRecord(vnum, name));
  }
  // Writes a small skill file, registers it and checks that the skill can be found. A failed
  // ASSERT leaves only this helper, not the test that called it.
  void AddSkill(uint32_t index, const std::string& name) {
    SSkillData* data = nullptr;
    files["skill/" + std::to_string(index) + ".txt"] = "type active\nname \"" + name + "\"\niconfilename i\n";
    ASSERT_TRUE(skills.RegisterSkill(index, ("skill/" + std::to_string(index) + ".txt").c_str()));
    ASSERT_TRUE(skills.GetSkillData(index, &data));
  }

  // Declared ahead of the pack manager that reads it, so it is destroyed later. A map also keeps
  // its entries in place when files are added, so the memory handed out stays valid.
  std::map<std::string, std::string> files;
  CTivorPackManager packs{[this](const std::string& path, CMappedFileBlock* block) {
    auto it = files.find(path);
    if (it == files.end()) return false;
    // Without a block the caller only asks whether the file exists.
    if (block) block->AttachMemory(static_cast<uint32_t>(it->second.size()), it->second.data());
    return true;
  }};
  CItemManager items;
  CPythonSkill skills;
  CPythonGlobalShop shop;
};

TEST_F(GlobalShopFilter, TextWithTheItemsAndSkillsThatHoldIt) {
  AddItem(11, "Long Sword");
  AddItem(12, "Short SWORD");
  AddItem(13, "Shield");
  AddSkill(4, "Sword Aura");
  AddSkill(5, "Healing");
  struct SCase {
    std::string text;
    std::string filter;
  };
  // Matching ignores case and accepts part of a name, but the typed text is kept as it was. A part
  // without matches is left out, and an empty text gives an empty filter instead of matching
  // everything.
  const SCase cases[] = {
      {"sword", "sword|item:11,12|skill:4"},
      {"SHIELD", "SHIELD|item:13"},
      {"heal", "heal|skill:5"},
      {"nothing", "nothing"},
      {"", ""},
  };
  for (const SCase& c : cases) EXPECT_EQ(shop.BuildSearchFilter(c.text), c.filter) << c.text;
}

TEST_F(GlobalShopFilter, LongFiltersAreCutAtAWholeNumber) {
  // At most 80 items: "|item:" and 80 numbers of five digits with 79 commas make 485 characters.
  for (uint32_t vnum = 10000; vnum < 10100; ++vnum) AddItem(vnum, "Rune");
  std::string filter = shop.BuildSearchFilter("rune");
  EXPECT_EQ(filter.size(), 4u + 485u);
  EXPECT_EQ(filter.substr(0, 16), "rune|item:10000,");
  // Of the 100 matching items the first 80 by number are kept, so the last one is 10000 + 79.
  EXPECT_EQ(filter.substr(filter.size() - 6), ",10079");
}

TEST_F(GlobalShopFilter, TooLongFiltersKeepTheirWholeNumbersAndDropTheText) {
  // 80 items and 40 skills of ten-digit numbers make a suffix of 1331 characters: it ends before the
  // comma that would cross 1024, and with the text it would not fit, so it goes alone.
  for (uint32_t vnum = 1000000000u; vnum < 1000000100u; ++vnum) AddItem(vnum, "Rune");
  for (uint32_t index = 4000000000u; index < 4000000040u; ++index) AddSkill(index, "Rune Skill");
  std::string filter = shop.BuildSearchFilter("rune");
  // The items take 6 + 800 + 79 = 885 characters and "|skill:" makes 892. Twelve skill numbers
  // with eleven commas add 131, which gives 1023; a thirteenth would need 11 more. The last number
  // is therefore 4000000011.
  EXPECT_EQ(filter.size(), 1023u);
  EXPECT_EQ(filter.substr(0, 17), "|item:1000000000,");
  EXPECT_EQ(filter.substr(filter.size() - 11), ",4000000011");

  // A short suffix that does not fit beside a long text also goes alone.
  AddSkill(7, std::string(1020, 'Q'));
  // "|skill:7" has 8 characters: with 1020 before it the sum is 1028 and the text is dropped, with
  // 1015 it is 1023 and both stay.
  EXPECT_EQ(shop.BuildSearchFilter(std::string(1020, 'q')), "|skill:7");
  EXPECT_EQ(shop.BuildSearchFilter(std::string(1015, 'q')), std::string(1015, 'q') + "|skill:7");
}

TEST_F(GlobalShopFilter, ModuleFromScripts) {
  PythonHarnessInitialize();
  ASSERT_NE(initglobalshop(), nullptr);
  commercetest::CRecordingGlobalShopSender sender;
  shop.SetPacketSender(&sender);
  AddItem(11, "Long Sword");
  AddItem(12, "Short Sword");
  shop.SetTabCounts(CPythonGlobalShop::KIND_MARKET, 2, 40);
  // Listings 31 and 32 are on the market and 33 is the player's own. The second description fills
  // its field without a terminator.
  shop.AppendItem(Listing(31, 0, 11, "Sharp"));
  shop.AppendItem(Listing(32, 0, 12, std::string(256, 'd')));
  shop.AppendItem(Listing(33, 1, 12, "Mine"));
  const ::testing::AssertionResult result =
      RunPythonTestScript(std::string(QV_FEATURES_TEST_SCRIPTS) + "/globalshop_module_test.py");
  EXPECT_TRUE(result) << result.message();
  // The whole list is compared, so a missing, extra or reordered request fails. The search for
  // "sword" carries both item numbers, while "axe" matches nothing and goes out alone. The amounts
  // 5000000000 and 9223372036854775807, the largest signed 64-bit number, would not survive a
  // 32-bit step on the way from the script.
  EXPECT_EQ(sender.sent, (std::vector<std::string>{
                             "Open",
                             "Close",
                             "Sell 1 44 3 5000000000 0 a fine blade 1",
                             "Buy 31 0",
                             "Buy 32 1",
                             "Remove 33",
                             "Retire 33",
                             "Refresh 1 1 ",
                             "Refresh 3 2 sword|item:11,12",
                             "Refresh 1 1 axe",
                             "Deposit 9223372036854775807",
                             "Retire gold 1",
                         }));
  EXPECT_EQ(shop.GetHandler(), nullptr);
}

TEST(GlobalShopHandler, HearsGoldCashAndRefreshes) {
  PythonHarnessInitialize();
  ASSERT_NE(initglobalshop(), nullptr);
  CPythonGlobalShop shop;
  // No handler: nothing to tell.
  shop.SetGoldCash(1, 2);
  // The event list is kept in builtins so that the second script can read it. Deleting the name
  // "handler" leaves the shop's own reference as the one that keeps the object alive.
  ASSERT_TRUE(
      RunPythonTestText("import builtins, globalshop\n"
                        "class Handler:\n"
                        "    def __init__(self):\n"
                        "        self.events = []\n"
                        "    def BINARY_Refresh(self):\n"
                        "        self.events.append('refresh')\n"
                        "    def BINARY_RefreshGoldCash(self, gold, cash):\n"
                        "        self.events.append((gold, cash))\n"
                        "handler = Handler()\n"
                        "globalshop.SetHandler(handler)\n"
                        "builtins.shop_events = handler.events\n"
                        "del handler\n",
                        "handler_setup.py"));
  // One amount is beyond 32 bits and the other is negative, so both must arrive as signed 64-bit
  // numbers.
  shop.SetGoldCash(5000000000LL, -1);
  shop.AppendItem(Listing(20, 0));
  shop.UpdateItem(Update(21, 0, 0, 1, 1));  // not on the page: no refresh
  // The first of the two expected refreshes; the second comes from NotifyRefresh. Appending
  // listing 20 caused none.
  shop.UpdateItem(Update(20, 0, 0, 1, 1));
  shop.UpdateItem(Update(22, 1, 0, 1, 1));  // stored for later: no refresh
  shop.NotifyRefresh();
  EXPECT_TRUE(
      RunPythonTestText("import builtins\n"
                        "assert builtins.shop_events == [(5000000000, -1), 'refresh', 'refresh'], "
                        "builtins.shop_events\n",
                        "handler_check.py"));
  shop.Clear();
  EXPECT_EQ(shop.GetHandler(), nullptr);
}
