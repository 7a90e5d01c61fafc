#include <gtest/gtest.h>

#include <cstring>

#include "actor/ItemManager.h"
#include "actor/ItemTableWriter.h"
#include "actor/tests/ItemFixtures.h"
#include "core/KeySettings.h"
#include "render/GraphicImage.h"
#include "resource/ResourceManager.h"
#include "render/tests/ImageFiles.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Overwrites four bytes in the machine's own byte order. memcpy allows any alignment, but offset +
// 4 must lie within the vector.
void SetU32(Bytes& bytes, size_t offset, uint32_t value) { std::memcpy(bytes.data() + offset, &value, 4); }

// Stands for the model resources items name; loads nothing.
class CTestModel : public CResource {
 public:
  using CResource::CResource;

 protected:
  bool OnLoad(uint32_t, const void*) override { return true; }
  void OnClear() override {}
  // Reports content even though OnLoad stores nothing, so a model made by the fixture's factory
  // never looks empty.
  bool OnIsEmpty() const override { return false; }
  bool OnIsType(uint32_t typeId) const override { return MatchesType(typeId); }
};

// Gives each record something different to lose: the first a sub-type, the second a vnum range of
// 5, the third a negative value, a refine target and a bonus. A wrong record stride or field
// offset shows up in at least one of them.
std::vector<TItemProtoRecord> ThreeRecords() {
  std::vector<TItemProtoRecord> records = {ItemRecord(10, "Blade", 0, 1, 2), ItemRecord(20, "Helm", 5, 2),
                                           ItemRecord(30, "Potion", 0, 3)};
  records[2].alValues[5] = -7;
  records[2].bRefineEffectBonus = 9;
  records[2].dwRefinedVnum = 31;
  return records;
}

}  // namespace

TEST(ItemTableFile, FormsAndRefusals) {
  const std::vector<TItemProtoRecord> records = ThreeRecords();
  // The first byte is 1 and the rest are zero. The length is right, so only the content of the key
  // can cause the refusal.
  const uint8_t wrongKey[16] = {1};
  Bytes plain = WriteItemTable(records);
  // The options are, in order, the old header form, the record size and the key; a null key leaves
  // the block unenciphered.
  Bytes enciphered = WriteItemTable(records, {false, 156, kTestItemKey});
  Bytes mipt152 = WriteItemTable(records, {true, 152, nullptr});
  Bytes mipx158 = WriteItemTable(records, {false, 158, nullptr});
  ASSERT_FALSE(plain.empty());
  ASSERT_FALSE(enciphered.empty());

  struct SCase {
    const char* name;
    Bytes bytes;
    const uint8_t* key;
    bool ok;
  };
  std::vector<SCase> cases = {
      {"plain", plain, nullptr, true},
      {"plain with a key at hand", plain, kTestItemKey, true},
      {"enciphered", enciphered, kTestItemKey, true},
      {"enciphered, wrong key", enciphered, wrongKey, false},
      {"enciphered, no key", enciphered, nullptr, false},
      {"old header, 152-byte records", mipt152, nullptr, true},
      {"158-byte records", mipx158, nullptr, true},
      {"empty", {}, nullptr, false},
      {"three bytes", Bytes(plain.begin(), plain.begin() + 3), nullptr, false},
      {"cut short", Bytes(plain.begin(), plain.end() - 1), nullptr, false},
      {"one byte more", [&] { Bytes b = plain; b.push_back(0); return b; }(), nullptr, false},
  };
  // Damages a copy of the base, so each case has a single wrong field and the shared tables stay
  // intact for the later cases. The key is null because both bases used here are plain.
  auto patched = [&](const char* name, const Bytes& base, size_t offset, uint32_t value) {
    Bytes bytes = base;
    SetU32(bytes, offset, value);
    cases.push_back({name, bytes, nullptr, false});
  };
  // Offsets in the new form: magic 0, version 4, record size 8, count 12, block size 16. The block
  // starts at 20 with its own magic, followed by the enciphered, compressed and decompressed sizes
  // at 24, 28 and 32, and a second magic at 36.
  patched("bad magic", plain, 0, 0x5850494E);
  patched("version 2", plain, 4, 2);
  patched("record size 157", plain, 8, 157);
  patched("record size 152 for 156-byte records", plain, 8, 152);
  patched("count 2 of 3", plain, 12, 2);
  patched("count 0", plain, 12, 0);
  // The right value is the file size less the 20-byte header, so subtracting 21 claims one byte
  // too few.
  patched("block size off by one", plain, 16, uint32_t(plain.size() - 21));
  // The old header has no version or record size, which puts its count directly after the magic,
  // at offset 4.
  patched("old header: count 2 of 3", mipt152, 4, 2);
  patched("block magic", plain, 20, 0);
  patched("second block magic", plain, 36, 0);
  patched("compressed size 0", plain, 28, 0);
  patched("decompressed size 0", plain, 32, 0);
  // The value is 64 MiB plus one byte, which must be refused from the size field itself, before it
  // is taken as a buffer size.
  patched("decompressed size beyond the limit", plain, 32, 0x4000001);
  // Three records of 156 bytes make 468; 467 no longer matches the count times the record size.
  patched("decompressed size one short", plain, 32, 3 * 156 - 1);
  patched("compressed size past the file", plain, 28, uint32_t(plain.size()));
  patched("enciphered size not whole blocks", plain, 24, 12);

  for (const SCase& c : cases) {
    std::vector<TItemProtoRecord> read;
    EXPECT_EQ(ReadItemProtoFile(c.bytes.data(), c.bytes.size(), c.key, read), c.ok) << c.name;
    // A refused file has only its return value checked, as nothing is promised here about the
    // output vector.
    if (!c.ok) continue;
    ASSERT_EQ(read.size(), 3u) << c.name;
    EXPECT_EQ(read[1].dwVnum, 20u) << c.name;
    EXPECT_STREQ(read[1].szLocaleName, "Helm") << c.name;
    EXPECT_EQ(read[0].bSubType, 2) << c.name;
    EXPECT_EQ(Field(read[2].alValues[5]), -7) << c.name;
    EXPECT_EQ(Field(read[2].dwRefinedVnum), 31u) << c.name;
    EXPECT_EQ(read[2].bRefineEffectBonus, 9) << c.name;
    // Records of 152 bytes carry no vnum range.
    EXPECT_EQ(read[1].dwVnumRange, c.bytes == mipt152 ? 0u : 5u) << c.name;
  }
}

TEST(ItemTableFile, NameHashTakesBytesAsSigned) {
  EXPECT_EQ(HashItemName(""), 5381u);
  EXPECT_EQ(HashItemName("a"), 5381u * 33 + 'a');
  // The byte 0xC3 is 195 unsigned but 195 - 256 = -61 signed. Adding 195 instead would give
  // another hash for names with bytes above 127.
  EXPECT_EQ(HashItemName("\xC3"), 5381u * 33 - 61);
}

TEST(ItemTableFile, NamesAreCutToTheirFields) {
  TItemProtoRecord record = ItemRecord(1, "");
  // Fills both fields to the last byte, leaving no terminator. The strlen calls below rely on the
  // reader to end each name within its field; here 24 letters remain.
  std::memset(record.szName, 'n', sizeof(record.szName));
  std::memset(record.szLocaleName, 'l', sizeof(record.szLocaleName));
  const Bytes bytes = WriteItemTable({record});
  std::vector<TItemProtoRecord> read;
  ASSERT_TRUE(ReadItemProtoFile(bytes.data(), bytes.size(), nullptr, read));
  EXPECT_EQ(std::strlen(read[0].szName), 24u);
  EXPECT_EQ(std::strlen(read[0].szLocaleName), 24u);
}

// Holds the in-memory files and the manager under test, and prepares the process-wide key and
// model factory that its loads depend on. The helpers add files in the form the loaders expect,
// and Find turns a lookup into a pointer that is null on failure.
class ItemManagerFixture : public testing::Test {
 protected:
  ItemManagerFixture() {
    CKeySettings::Instance().Set(kItemTableKeySetting, kTestItemKeyHex);
    CResourceManager::Instance().RegisterFactory("gr2", [](const char* path) -> CResource* { return new CTestModel(path); });
  }
  // Items go back to the pool while the files and settings still exist. Clearing the settings
  // keeps a key changed by one test from reaching the next.
  ~ItemManagerFixture() override {
    manager.ReturnAllToPool();
    CKeySettings::Instance().Clear();
  }
  void Add(const std::string& path, const std::string& text) { files.Add(path, TextBytes(text)); }
  // The bytes are a real 2 by 2 image, since some tests go on to load the icon and not just look
  // for its path.
  void AddIcon(const std::string& path) { files.Add(path, render_test::EncodeImage("tga", 2, 2)); }
  // The table is enciphered with the fixture's key, so loading it also depends on the manager
  // reading that key from the settings.
  void AddTable(const std::string& path, const std::vector<TItemProtoRecord>& records) {
    files.Add(path, WriteItemTable(records, {false, 156, kTestItemKey}));
  }
  CItemData* Find(uint32_t vnum) {
    CItemData* item = nullptr;
    return manager.FindItemData(vnum, &item) ? item : nullptr;
  }

  // Declared before the manager and therefore destroyed after it, so the files outlast the manager
  // that loads from them.
  render_test::CImageFiles files;
  CItemManager manager;
};

TEST_F(ItemManagerFixture, TableKeyComesFromTheSettings) {
  AddTable("locale/item_proto", {ItemRecord(7, "Stone")});
  ASSERT_TRUE(manager.LoadItemTable("locale/item_proto"));
  ASSERT_NE(Find(7), nullptr);

  // This key is well formed but not the one the table was written with, so the load gets as far as
  // the table and fails there. The eight-digit key further down is rejected for its length
  // instead.
  CKeySettings::Instance().Set(kItemTableKeySetting, "00112233445566778899aabbccddeeff");
  manager.ReturnAllToPool();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(manager.LoadItemTable("locale/item_proto"));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Tabela de itens inválida: locale/item_proto"),
            std::string::npos);

  // Letters no time stamp of the log can hold.
  CKeySettings::Instance().Set(kItemTableKeySetting, "beefcafe");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(manager.LoadItemTable("locale/item_proto"));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("item_proto_key is not 32 hexadecimal digits"), std::string::npos);
  EXPECT_EQ(log.find("beefcafe"), std::string::npos);  // the value itself is never logged
  EXPECT_FALSE(manager.LoadItemTable("locale/missing"));
}

TEST_F(ItemManagerFixture, ABlockOfAnotherKindIsRefusedByTheCodecInItsOwnWords) {
  Bytes table = WriteItemTable({ItemRecord(7, "Stone")}, {false, 156, kTestItemKey});
  // In memory the new value reads "NCOZ", one letter off. The outer header stays valid, so the
  // table passes the header checks and the codec is what refuses it.
  SetU32(table, 20, 0x5A4F434E);  // the block after the 20-byte header no longer says "MCOZ"
  files.Add("locale/item_proto", table);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(manager.LoadItemTable("locale/item_proto"));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find(":: LZObject: not a valid data\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Tabela de itens inválida: locale/item_proto"), std::string::npos) << log;
}

TEST_F(ItemManagerFixture, FailedTableKeepsTheItems) {
  AddTable("a/item_proto", {ItemRecord(5, "Five", 3)});
  // Four bytes are far short of a header, so this load must fail before it touches what the first
  // table left behind.
  files.Add("b/item_proto", TextBytes("MIPX"));
  ASSERT_TRUE(manager.LoadItemTable("a/item_proto"));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(manager.LoadItemTable("b/item_proto"));
  testing::internal::GetCapturedStderr();
  ASSERT_NE(Find(5), nullptr);
  // Range 3 makes the record for 5 answer for 5, 6 and 7. Vnum 6 has no record of its own, so
  // finding it proves the range survived.
  EXPECT_EQ(Find(6), Find(5));  // the range list is untouched too
}

TEST_F(ItemManagerFixture, RangeLookups) {
  // A range of 10 covers 1000 to 1009, the end being vnum + range and not included. A range of 0
  // covers just the record's own vnum, so 2001 is unknown.
  AddTable("item_proto", {ItemRecord(0, "Zero"), ItemRecord(1000, "Ranged", 10), ItemRecord(2000, "Single")});
  ASSERT_TRUE(manager.LoadItemTable("item_proto"));
  const CItemData* ranged = Find(1000);
  ASSERT_NE(ranged, nullptr);
  EXPECT_EQ(Find(1005), ranged);
  EXPECT_EQ(Find(1009), ranged);
  EXPECT_EQ(Find(1010), nullptr);
  EXPECT_EQ(Find(999), nullptr);
  EXPECT_EQ(Find(0), nullptr);

  // Vnum 0 can be selected although Find(0) gives nothing even with a record of vnum 0 in the
  // table.
  EXPECT_TRUE(manager.SelectItemData(0));
  EXPECT_EQ(manager.GetSelectedItemDataPointer()->GetIndex(), 0u);
  EXPECT_TRUE(manager.SelectItemData(1003));
  EXPECT_EQ(manager.GetSelectedItemDataPointer(), ranged);
  EXPECT_FALSE(manager.SelectItemData(2001));
  EXPECT_EQ(manager.GetSelectedItemDataPointer(), ranged);  // unchanged by a failed selection

  manager.ReturnAllToPool();
  // The selection is dropped along with the items; otherwise it would point at an item already
  // back in the pool.
  EXPECT_EQ(manager.GetSelectedItemDataPointer(), nullptr);
  EXPECT_EQ(Find(1000), nullptr);
}

TEST_F(ItemManagerFixture, IconFallbacksOfTableRecords) {
  AddIcon("icon/item/00100.tga");
  AddIcon("icon/item/11240.tga");
  AddIcon("icon/item/00300.tga");
  // Record order matters, since a name can lend its icon only to records that come after it. Vnum
  // 455 has neither an icon of its own, nor 00450, nor an earlier namesake, so it gets a fixed
  // icon name, assigned although no such file was added.
  AddTable("item_proto", {ItemRecord(100, "Sword"), ItemRecord(101, "Sword"), ItemRecord(11245, "Ring"),
                          ItemRecord(300, "Bow"), ItemRecord(301, "Bow+1"), ItemRecord(455, "Lonely")});
  ASSERT_TRUE(manager.LoadItemTable("item_proto"));
  struct SCase {
    uint32_t vnum;
    const char* icon;
  };
  for (const SCase& c : std::vector<SCase>{{100, "icon/item/00100.tga"},
                                           {101, "icon/item/00100.tga"},   // an earlier record of the same name
                                           {11245, "icon/item/11240.tga"},  // rounded down to ten
                                           {301, "icon/item/00300.tga"},
                                           {455, "icon/item/27995.tga"}}) {
    ASSERT_NE(Find(c.vnum), nullptr) << c.vnum;
    EXPECT_EQ(Find(c.vnum)->GetIconFileName(), c.icon) << c.vnum;
    // These records come without an item list and so without a model, which leaves the bag as the
    // model for dropping.
    EXPECT_EQ(Find(c.vnum)->GetDropModelFileName(), CItemData::kBagModelFileName) << c.vnum;
  }
}

TEST_F(ItemManagerFixture, IconImageFallsBackAndIsSoughtAgain) {
  AddIcon("icon/item/00100.tga");
  CItemData* own = manager.MakeItemData(100);
  own->SetDefaultItemData("icon/item/00100.tga", nullptr);
  CItemData* missing = manager.MakeItemData(200);
  missing->SetDefaultItemData("icon/item/00200.tga", nullptr);

  ASSERT_NE(own->GetIconImage(), nullptr);
  EXPECT_EQ(own->GetIconImage(), GetResourceAsImage("icon/item/00100.tga"));
  EXPECT_EQ(missing->GetIconImage(), nullptr);  // neither its icon nor the fallback exists
  AddIcon(CItemData::kFallbackIconFileName);
  // The earlier failure was not remembered: the same item searches again and now finds the
  // fallback. A cached null would keep the icon missing after its file appears.
  ASSERT_NE(missing->GetIconImage(), nullptr);
  EXPECT_EQ(missing->GetIconImage(), GetResourceAsImage(CItemData::kFallbackIconFileName));
}

TEST_F(ItemManagerFixture, ItemList) {
  // A usable line has three or four fields: vnum, kind, icon and an optional model. The line for
  // 300 has five and the one for 400 has two, so both are reported and skipped, leaving the items
  // 100, 200 and 500.
  Add("item_list.txt",
      "100\tWEAPON\ticon/item/00100.tga\td:/drel work/item/weapon/00100.gr2\n"
      "\n"
      "200\tETC\t\t\ticon/item/00200.tga\n"
      "300\tETC\ticon/a.tga\tmodel.gr2\textra\n"
      "400\tETC\n"
      "100\tWEAPON\ticon/item/00101.tga\td:/drel work/item/weapon/00101.gr2\n"
      "500\tETC\ticon/a.tga\tbox.gr2\n"
      "500\tETC\ticon/a.tga\n");
  testing::internal::CaptureStderr();
  ASSERT_TRUE(manager.LoadItemList("item_list.txt"));
  const std::string log = testing::internal::GetCapturedStderr();
  // Line numbers count from 0; the blank line is part of the break before it.
  EXPECT_NE(log.find(" CItemManager::LoadItemList(item_list.txt) - StrangeLine in 2\n"), std::string::npos) << log;
  EXPECT_NE(log.find("StrangeLine in 3\n"), std::string::npos) << log;
  EXPECT_EQ(manager.GetItems().size(), 3u);

  CItemData* sword = manager.MakeItemData(100);
  EXPECT_EQ(sword->GetIconFileName(), "icon/item/00101.tga");  // the last line of a vnum wins
  EXPECT_EQ(sword->GetModelFileName(), "d:/drel work/item/weapon/00101.gr2");
  EXPECT_EQ(sword->GetDropModelFileName(), sword->GetModelFileName());
  // No model file was added. The fixture's gr2 factory makes the resource from its path, so
  // comparing pointers is enough to show which path the item uses.
  ASSERT_NE(sword->GetModelResource(), nullptr);
  EXPECT_EQ(sword->GetModelResource(), CResourceManager::Instance().GetResourcePointer("d:/drel work/item/weapon/00101.gr2"));
  EXPECT_EQ(sword->GetSubModelResource(), sword->GetModelResource());
  EXPECT_EQ(sword->GetDropModelThing(), sword->GetModelResource());
  // Listed again without a model, an item drops the model of its earlier line.
  CItemData* box = manager.MakeItemData(500);
  EXPECT_EQ(box->GetModelResource(), nullptr);
  EXPECT_EQ(box->GetDropModelThing(), CResourceManager::Instance().GetResourcePointer(CItemData::kBagModelFileName));
  CItemData* bag = manager.MakeItemData(200);  // a run of tabs separates once
  EXPECT_EQ(bag->GetIconFileName(), "icon/item/00200.tga");
  EXPECT_EQ(bag->GetModelFileName(), "");
  EXPECT_EQ(bag->GetDropModelFileName(), CItemData::kBagModelFileName);

  // A table record of a listed vnum keeps the list's files.
  AddTable("item_proto", {ItemRecord(100, "Sword")});
  ASSERT_TRUE(manager.LoadItemTable("item_proto"));
  // The record is written into the item the list created, so pointers taken before the table load
  // stay good and only the table data is new.
  EXPECT_EQ(Find(100), sword);
  EXPECT_EQ(sword->GetIconFileName(), "icon/item/00101.tga");
  EXPECT_STREQ(sword->GetDisplayName(), "Sword");
  EXPECT_FALSE(manager.LoadItemList("missing.txt"));
}

TEST_F(ItemManagerFixture, Descriptions) {
  // Old texts are planted first so that an empty result proves the loader cleared them, not that
  // they were never set.
  for (uint32_t vnum : {1u, 2u, 3u, 4u}) manager.MakeItemData(vnum)->SetDescription("old");
  Add("itemdesc.txt",
      "1\tname\t\"A \"sharp\" blade\"\t\"summary\n"
      "2\tname\t\"\t\"\n"
      "3\n"
      "4\t\t\tonly a summary\n"
      "9\tname\tnobody\tnothing\n");
  ASSERT_TRUE(manager.LoadItemDesc("itemdesc.txt"));
  EXPECT_EQ(manager.MakeItemData(1)->GetDescription(), "A \"sharp\" blade");
  EXPECT_EQ(manager.MakeItemData(1)->GetSummary(), "summary");
  EXPECT_EQ(manager.MakeItemData(2)->GetDescription(), "\"");
  EXPECT_EQ(manager.MakeItemData(3)->GetDescription(), "");
  EXPECT_EQ(manager.MakeItemData(3)->GetSummary(), "");
  EXPECT_EQ(manager.MakeItemData(4)->GetDescription(), "");
  EXPECT_EQ(manager.MakeItemData(4)->GetSummary(), "only a summary");
  EXPECT_EQ(manager.GetItems().size(), 4u);  // vnum 9 made nothing
  EXPECT_FALSE(manager.LoadItemDesc("missing.txt"));
}

TEST_F(ItemManagerFixture, ScaleFile) {
  for (uint32_t vnum = 850; vnum <= 853; ++vnum) manager.MakeItemData(vnum);
  manager.MakeItemData(900);
  // The fields are vnum, job, sex and three scales in percent, then the position. A single
  // position number is z, three are x, y and z, and none means the default z. Job and sex are read
  // without regard to case.
  Add("acce/item_scale.txt",
      "850\tjob_sura\tf\t70\t70\t70\n"
      "850\tJOB_WARRIOR\tM\t100\t110\t120\t1.5\n"
      "900\tJOB_SHAMAN\tM\t50\t50\t50\t0.1\t0.2\t0.3\n"
      "900\tJOB_OTHER\tX\t50\t50\t50\n"
      "900\tJOB_SHAMAN\tM\t50\n");
  testing::internal::CaptureStderr();
  ASSERT_TRUE(manager.LoadItemScale("acce/item_scale.txt"));
  // Lines count from 0, so 4 is the last line, which has one scale where three are needed.
  EXPECT_NE(testing::internal::GetCapturedStderr().find("LoadItemScale: invalid line 4 (acce/item_scale.txt)."),
            std::string::npos);

  float s[6];
  // Each call overwrites all six floats: s[0] to s[2] are the scale and s[3] to s[5] the position.
  auto entry = [&](uint32_t vnum, uint32_t index) {
    manager.MakeItemData(vnum)->GetScaleEntry(index, &s[0], &s[1], &s[2], &s[3], &s[4], &s[5]);
  };
  // The file names only 850, yet its lines apply to 851, 852 and 853 as well.
  for (uint32_t vnum = 850; vnum <= 853; ++vnum) {
    entry(vnum, 8);  // sura, female
    EXPECT_FLOAT_EQ(s[0], 0.7f) << vnum;
    EXPECT_FLOAT_EQ(s[2], 0.7f) << vnum;
    EXPECT_FLOAT_EQ(s[3], 0.0f) << vnum;
    EXPECT_FLOAT_EQ(s[5], 30.0f) << vnum;  // the default z of a female sura, times 100
    // The file gives z as 1.5 and the entry returns it times 100, hence 150. The scale of 110
    // percent comes back as 1.1.
    entry(vnum, 1);                         // warrior, male: z from the seventh field
    EXPECT_FLOAT_EQ(s[1], 1.1f) << vnum;
    EXPECT_FLOAT_EQ(s[5], 150.0f) << vnum;
  }
  // Scale lines reach only items that exist: vnum 854 was never defined and stays unknown.
  EXPECT_EQ(Find(854), nullptr);
  EXPECT_EQ(manager.GetItems().size(), 5u);
  entry(900, 4);  // shaman, male, full position
  EXPECT_FLOAT_EQ(s[3], 10.0f);
  EXPECT_FLOAT_EQ(s[4], 20.0f);
  EXPECT_FLOAT_EQ(s[5], 30.0f);
  // The line with JOB_OTHER and sex X lands at index 1, the place of a male warrior, so an unknown
  // sex counts as male.
  entry(900, 1);  // an unknown job counts as warrior; an unknown pair has default z 0
  EXPECT_FLOAT_EQ(s[0], 0.5f);
  EXPECT_FLOAT_EQ(s[5], 0.0f);
  EXPECT_FALSE(manager.LoadItemScale("acce/missing.txt"));
}

TEST_F(ItemManagerFixture, SearchByText) {
  // The literals are split before the E because a hex escape takes in every hex digit that
  // follows, and E is one. Names 40 and 50 are the same word, once as UTF-8 and once with single
  // bytes that are not valid UTF-8.
  AddTable("item_proto", {ItemRecord(30, "Short Sword"), ItemRecord(10, "Long SWORD"), ItemRecord(20, "Shield"),
                          ItemRecord(40, "\xC3\x89P\xC3\x89" "E"), ItemRecord(50, "\xC9P\xC9" "E")});
  ASSERT_TRUE(manager.LoadItemTable("item_proto"));
  Find(20)->SetDescription("Blocks a sword");
  struct SCase {
    const char* text;
    size_t max;
    std::vector<uint32_t> vnums;
  };
  const std::vector<SCase> cases = {
      {"sword", 10, {10, 20, 30}},
      {"SwOrD", 1, {10}},
      {"\xC3\xA9p\xC3\xA9" "e", 10, {40}},  // Unicode lower case of valid UTF-8
      {"\xE9p\xE9" "e", 10, {50}},          // byte-wise lower case of other text
      {"", 10, {}},
      {"sword", 0, {}},
      {"no such thing", 10, {}},
  };
  for (const SCase& c : cases) {
    std::vector<uint32_t> vnums;
    manager.SearchItemsByText(c.text, &vnums, c.max);
    EXPECT_EQ(vnums, c.vnums) << c.text;
  }
  manager.SearchItemsByText("sword", nullptr, 10);  // no list: nothing happens
}

// A search finds items by the texts they hold now: a table loaded again with new names, descriptions read
// again, an item given its defaults again (which drops its description) and items handed back to the pool
// and taken again for other vnums.
TEST_F(ItemManagerFixture, SearchFindsTheTextsAsTheyAreNow) {
  const auto search = [&](const char* text) {
    std::vector<uint32_t> vnums;
    manager.SearchItemsByText(text, &vnums, 10);
    return vnums;
  };
  AddTable("item_proto", {ItemRecord(10, "Long Sword"), ItemRecord(20, "Shield")});
  ASSERT_TRUE(manager.LoadItemTable("item_proto"));
  Add("itemdesc.txt", "20\tShield\tStops an axe\tBlocks\n");
  ASSERT_TRUE(manager.LoadItemDesc("itemdesc.txt"));
  ASSERT_EQ(search("sword"), std::vector<uint32_t>{10});
  ASSERT_EQ(search("AXE"), std::vector<uint32_t>{20});

  // Adding the same path again replaces the file, and the second load renames item 10 in place,
  // without a return to the pool in between.
  AddTable("item_proto", {ItemRecord(10, "Great Club"), ItemRecord(20, "Shield")});
  ASSERT_TRUE(manager.LoadItemTable("item_proto"));
  EXPECT_EQ(search("sword"), std::vector<uint32_t>{}) << "the old name is gone";
  EXPECT_EQ(search("club"), std::vector<uint32_t>{10});

  Add("itemdesc.txt", "20\tShield\tStops a SWORD\tBlocks\n");
  ASSERT_TRUE(manager.LoadItemDesc("itemdesc.txt"));
  EXPECT_EQ(search("axe"), std::vector<uint32_t>{});
  EXPECT_EQ(search("sword"), std::vector<uint32_t>{20});
  Find(20)->SetDefaultItemData(nullptr, nullptr);
  EXPECT_EQ(search("sword"), std::vector<uint32_t>{}) << "the description went with the defaults";

  manager.ReturnAllToPool();
  EXPECT_EQ(search("club"), std::vector<uint32_t>{});
  CItemData* reused = manager.MakeItemData(30);
  EXPECT_EQ(search("club"), std::vector<uint32_t>{}) << "an item taken again from the pool holds no old text";
  // The name is set on the item itself, not through a manager load, and the next search must still
  // see it.
  reused->SetItemTableData(ItemRecord(30, "Bow"));
  EXPECT_EQ(search("bow"), std::vector<uint32_t>{30});
}

TEST_F(ItemManagerFixture, LocaleFolder) {
  Add("locale/xx/item_list.txt", "100\tWEAPON\ticon/item/00100.tga\tsword.gr2\n");
  AddTable("locale/xx/item_proto", {ItemRecord(100, "Sword"), ItemRecord(200, "Shield")});
  Add("locale/xx/itemdesc.txt", "200\tShield\tA shield\tBlocks\n");
  // This item is in neither the list nor the table, so it can only vanish if the manager is
  // emptied before loading.
  manager.MakeItemData(999);
  testing::internal::CaptureStderr();
  // The folder is read as list, table, then descriptions. The list comes first so that table
  // records keep its files, and the descriptions last because they reach only items that already
  // exist.
  ASSERT_TRUE(manager.LoadLocaleItemData("locale/xx"));
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("Falha"), std::string::npos);
  EXPECT_EQ(Find(999), nullptr);  // everything from before went back to the pool
  ASSERT_NE(Find(100), nullptr);
  EXPECT_EQ(Find(100)->GetModelFileName(), "sword.gr2");
  EXPECT_EQ(Find(200)->GetSummary(), "Blocks");

  // The list and the descriptions are optional: without them the load logs each failure and still
  // succeeds. The table is required, and its absence below ends the load.
  files.files.erase("locale/xx/item_list.txt");
  files.files.erase("locale/xx/itemdesc.txt");
  testing::internal::CaptureStderr();
  EXPECT_TRUE(manager.LoadLocaleItemData("locale/xx"));
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Falha ao ler locale/xx/item_list.txt"), std::string::npos);
  EXPECT_NE(log.find("Falha ao ler locale/xx/itemdesc.txt"), std::string::npos);

  files.files.erase("locale/xx/item_proto");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(manager.LoadLocaleItemData("locale/xx"));
  log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Falha ao ler locale/xx/item_proto"), std::string::npos);
  EXPECT_EQ(log.find("itemdesc"), std::string::npos);  // nothing after the table
}
