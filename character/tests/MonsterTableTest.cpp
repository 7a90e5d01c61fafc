// The monster table: the stored record layouts and where each puts the fields, the refusals of broken or
// unknown tables, the first record of a vnum winning, the key from the settings, and the answers the table
// gives to characters and to lookups of unknown monsters.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "character/MobTableWriter.h"
#include "character/PythonNonPlayer.h"
#include "character/tests/CharacterTestSupport.h"
#include "core/KeySettings.h"
#include "core/Lzo.h"

using character_test::CCharacterFixture;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kKey[16] = {0x31, 0x41, 0x59, 0x26, 0x53, 0x58, 0x97, 0x93,
                              0x23, 0x84, 0x62, 0x64, 0x33, 0x83, 0x27, 0x95};
// The bytes of kKey again as hexadecimal text, two digits a byte, which is the form the settings
// take. The two must change together: AddTable enciphers with kKey while LoadNonPlayerData gets
// its key from this text.
constexpr const char* kKeyHex = "31415926535897932384626433832795";

// Appends the value low byte first, whatever the byte order of the machine: 2 becomes 02 00 00 00.
void PutU32(Bytes& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A table file around the given unpacked bytes, whatever they hold.
Bytes TableOfBytes(const Bytes& plain, uint32_t count, const uint8_t* key = nullptr) {
  // The count is written as given and not checked against the bytes, so a caller can claim any
  // record size: 1000 bytes with a count of 2 claim records of 500.
  static CLZO codec;
  CLZObject block;
  const bool ok = key ? codec.CompressWithKey(block, plain.data(), uint32_t(plain.size()), key)
                      : codec.Compress(block, plain.data(), uint32_t(plain.size()));
  // EXPECT rather than ASSERT, since an ASSERT returns without a value and so does not compile in
  // a function that returns one.
  EXPECT_TRUE(ok);
  // The header is 12 bytes: the fourcc at 0, the record count at 4 and the length of the packed
  // block at 8. The tests that patch a file rely on these offsets.
  Bytes file = {'M', 'M', 'P', 'T'};
  PutU32(file, count);
  PutU32(file, block.GetOutputSize());
  file.insert(file.end(), block.GetBuffer(), block.GetBuffer() + block.GetOutputSize());
  return file;
}

TMobTable Monster(uint32_t vnum, const char* name, uint8_t level = 1) {
  TMobTable record;
  // Clearing the whole record ends both names, because strncpy is given one byte less than each
  // field and writes no terminator when the text fills it. It also leaves no stray bytes for the
  // memcmp of whole records to trip over.
  std::memset(&record, 0, sizeof(record));
  record.dwVnum = vnum;
  std::strncpy(record.szName, name, sizeof(record.szName) - 1);
  std::strncpy(record.szDisplayName, name, sizeof(record.szDisplayName) - 1);
  record.bLevel = level;
  return record;
}

// A record with every field the client reads set to a value of its own, and the fields on both sides of
// each place where a stored layout moves them.
TMobTable FullMonster() {
  TMobTable r = Monster(101, "wolf", 12);
  std::strcpy(r.szDisplayName, "Grey Wolf");
  r.bType = 2;
  r.bGrade = 4;
  r.dwGoldMin = 11, r.dwGoldMax = 22, r.dwExp = 333, r.dwMaxHP = 4444;
  r.bRegenCycle = 7, r.bRegenPercent = 8;
  r.dwAIFlag = 1, r.dwRaceFlag = 0x30;
  r.bST = 15, r.bDX = 16;
  r.dwDamageRange[0] = 50, r.dwDamageRange[1] = 60;
  // Gives the values 10 to 20, so the eleventh and last entry holds the 20 that the poison lookup
  // expects.
  for (uint8_t i = 0; i < 11; ++i) r.abResist[i] = static_cast<uint8_t>(10 + i);
  r.bOnClickType = 3;
  r.fDamMultiply = 1.5f;
  r.dwTintColor = 0xFF112233;
  for (uint32_t i = 0; i < 5; ++i) r.aSkills[i] = {900 + i, static_cast<uint8_t>(i + 1)};
  // These five bytes follow the skills at record offset 458. The 443-byte layout stores them 20
  // bytes earlier, so distinct values show whether they come back to the right place.
  for (uint8_t i = 0; i < 5; ++i) r.reserved458[i] = static_cast<uint8_t>(0xA0 + i);
  return r;
}

// Where the stored record of each size keeps record offset `offset`; -1 where it keeps nothing.
int StoredPosition(uint32_t size, int offset) {
  // Sizes 464, 470 and 471 have extra stored bytes that the record skips, so later fields sit
  // further on: record offset 337 is at 338 in the first and at 340 in the other two. Size 443
  // lacks the last four skill pairs, 20 bytes at record offsets 438 to 457, so offset 458 is
  // stored at 438.
  switch (size) {
    case 464:
      return offset < 337 ? offset : offset + 1;
    case 470:
    case 471:
      return offset < 266 ? offset : offset < 337 ? offset + 1 : offset + 3;
    case 443:
      return offset < 438 ? offset : offset < 458 ? -1 : offset - 20;
    default:
      return offset;
  }
}

}  // namespace

TEST(MonsterTableFile, EveryLayoutPlacesTheFieldsWhereItStoresThem) {
  // Two stored records of a byte pattern with no zero in it: each record byte must come from its stored
  // position, text fields end inside their width, and what a layout lacks is zero.
  for (uint32_t size : {443u, 463u, 464u, 470u, 471u}) {
    // The pattern runs from 1 to 251 and repeats. None of the five sizes is a multiple of 251, so
    // the second record starts at another value than the first, and a wrong stride or a field
    // shifted by one byte shows.
    Bytes plain(2 * size);
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i % 251 + 1);
    std::vector<TMobTable> records;
    const Bytes file = TableOfBytes(plain, 2);
    const SMobTableRead read = ReadMobProtoFile(file.data(), file.size(), nullptr, records);
    ASSERT_EQ(read.error, EMobTableError::None) << size;
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(read.recordSize, size);
    for (size_t r = 0; r < 2; ++r) {
      const auto* bytes = reinterpret_cast<const uint8_t*>(&records[r]);
      for (int offset = 0; offset < 463; ++offset) {
        // The last byte of each of the three text fields, at offsets 132, 261 and 412. The reader
        // must put a zero there even though the stored byte is not zero.
        const bool textEnd = offset == 4 + 128 || offset == 133 + 128 || offset == 348 + 64;
        const int position = StoredPosition(size, offset);
        const uint8_t expected = textEnd || position < 0 ? 0 : plain[r * size + position];
        ASSERT_EQ(bytes[offset], expected) << "size " << size << ", record " << r << ", offset " << offset;
      }
    }
  }
}

// The round trip through writer and reader complements the byte pattern test, which builds its
// file without the writer: an error made the same way on both sides would pass here but not there.
TEST(MonsterTableFile, WriterAndReaderAgreeOnEveryLayout) {
  const TMobTable full = FullMonster();
  for (uint32_t size : {443u, 463u, 464u, 470u, 471u}) {
    const Bytes file = WriteMobTable({full, Monster(7, "crow")}, {size, kKey});
    std::vector<TMobTable> records;
    ASSERT_EQ(ReadMobProtoFile(file.data(), file.size(), kKey, records).error, EMobTableError::None) << size;
    ASSERT_EQ(records.size(), 2u);
    TMobTable expected = full;
    // Pairs 1 to 4 are lost when written at this size and must come back as zero, not as leftovers
    // or as the bytes that follow.
    if (size == 443)  // one skill pair only
      for (int i = 1; i < 5; ++i) expected.aSkills[i] = {0, 0};
    EXPECT_EQ(std::memcmp(&records[0], &expected, sizeof(TMobTable)), 0) << size;
    EXPECT_STREQ(records[1].szName, "crow") << size;
  }
  // The writer refuses a record size that is no known layout, and an empty list, by returning no
  // bytes at all.
  EXPECT_TRUE(WriteMobTable({full}, {500, nullptr}).empty());
  EXPECT_TRUE(WriteMobTable({}, {}).empty());
}

TEST(MonsterTableFile, BrokenAndUnknownTablesAreRefused) {
  const Bytes good = WriteMobTable({Monster(1, "a"), Monster(2, "b")});
  // Overwrites four bytes of a fresh copy of the good file, so each case has just one thing wrong.
  // Offset 0 is the fourcc, 4 the count and 8 the block length.
  auto patched = [&](size_t offset, uint32_t value) {
    Bytes bytes = good;
    std::memcpy(bytes.data() + offset, &value, 4);
    return bytes;
  };
  const Bytes enciphered = WriteMobTable({Monster(1, "a")}, {463, kKey});
  const uint8_t wrongKey[16] = {1};
  // The record size is the unpacked length divided by the count. The good table unpacks to 2 * 463
  // = 926 bytes, so a count of 0xFFFFFFFF gives a size of 0, which no layout has. For the block
  // length, the file size less 13 is one byte less than the block, as the header takes 12, while
  // the whole file size is 12 too many.
  struct SCase {
    const char* name;
    Bytes bytes;
    const uint8_t* key;
    EMobTableError error;
    // Records in the vector after the read; a refused table must leave none behind.
    size_t count;
  };
  const SCase cases[] = {
      {"whole", good, nullptr, EMobTableError::None, 2},
      {"enciphered", enciphered, kKey, EMobTableError::None, 1},
      {"enciphered, wrong key", enciphered, wrongKey, EMobTableError::Block, 0},
      {"enciphered, no key", enciphered, nullptr, EMobTableError::Block, 0},
      {"empty", {}, nullptr, EMobTableError::Short, 0},
      {"fourcc only", Bytes(good.begin(), good.begin() + 4), nullptr, EMobTableError::Short, 0},
      {"other fourcc", patched(0, 0x5450494D), nullptr, EMobTableError::Fourcc, 0},
      {"block cut short", Bytes(good.begin(), good.end() - 1), nullptr, EMobTableError::Short, 0},
      {"block length past the end", patched(8, uint32_t(good.size())), nullptr, EMobTableError::Short, 0},
      {"block length short of the block", patched(8, uint32_t(good.size() - 13)), nullptr,
       EMobTableError::Block, 0},
      {"no records", patched(4, 0), nullptr, EMobTableError::NoRecords, 0},
      // 926 unpacked bytes as 3 records of 308: a size no layout has.
      {"unknown record size", patched(4, 3), nullptr, EMobTableError::RecordSize, 0},
      {"a count far beyond the bytes", patched(4, 0xFFFFFFFF), nullptr, EMobTableError::RecordSize, 0},
      // Unpacked length 1000 as 2 records of 500, no remainder: refused rather than read as zero records.
      {"500-byte records", TableOfBytes(Bytes(1000, 7), 2), nullptr, EMobTableError::RecordSize, 0},
      // Unpacked length 929 as 2 records of 464 with one byte over: read with a stride of 464.
      {"464-byte records and a byte over", TableOfBytes(Bytes(929, 7), 2), nullptr, EMobTableError::None, 2},
  };
  for (const SCase& c : cases) {
    std::vector<TMobTable> records;
    const SMobTableRead read = ReadMobProtoFile(c.bytes.data(), c.bytes.size(), c.key, records);
    EXPECT_EQ(read.error, c.error) << c.name;
    EXPECT_EQ(records.size(), c.count) << c.name;
  }
}

// Gives each test an empty table and the key it needs. Tests put enciphered files among the
// fixture's files with AddTable, read them with Load and then look at the table and at what was
// logged.
class MonsterTable : public testing::Test, public CCharacterFixture {
 protected:
  MonsterTable() { CKeySettings::Instance().Set(kMobTableKeySetting, kKeyHex); }
  // The settings are one shared instance, so a key left here, or one a test has put in its place,
  // would reach the tests that run afterwards.
  ~MonsterTable() override { CKeySettings::Instance().Clear(); }

  void AddTable(const std::string& path, const std::vector<TMobTable>& records, uint32_t size = 463) {
    const Bytes bytes = WriteMobTable(records, {size, kKey});
    // Built from a pair of iterators because the file holds zero bytes, at which a string made
    // from a plain pointer would end.
    files.files[path] = std::string(bytes.begin(), bytes.end());
  }
  // Captures standard error around this one load. The capture must be ended before the next
  // begins, since googletest allows only one at a time.
  bool Load(const char* path) {
    testing::internal::CaptureStderr();
    const bool loaded = table.LoadNonPlayerData(path);
    errors = testing::internal::GetCapturedStderr();
    return loaded;
  }

  CPythonNonPlayer table;
  // What the latest Load logged. Each load replaces it, so check it before loading again.
  std::string errors;
};

// Loads add to the records already there. The second file brings 6 and 8, but 6 is taken, so the
// count is three: 5, 6 and 8.
TEST_F(MonsterTable, TheFirstRecordOfAVnumWinsWithinAndAcrossFiles) {
  AddTable("locale/a/mob_proto", {Monster(5, "first", 1), Monster(6, "six"), Monster(5, "second", 2)});
  AddTable("locale/b/mob_proto", {Monster(6, "other six"), Monster(8, "eight")}, 470);
  ASSERT_TRUE(Load("locale/a/mob_proto"));
  ASSERT_TRUE(Load("locale/b/mob_proto"));
  EXPECT_EQ(table.GetRecordCount(), 3u);
  EXPECT_EQ(table.GetMonsterName(5), "first");
  // The level tells the two records of vnum 5 apart as well as the name does, so a record pieced
  // together from both would fail.
  EXPECT_EQ(table.GetMonsterLevel(5), 1u);
  EXPECT_EQ(table.GetMonsterName(6), "six");
  EXPECT_EQ(table.GetMonsterName(8), "eight");
  table.DeleteAllRecords();
  EXPECT_EQ(table.GetTable(5), nullptr);
}

TEST_F(MonsterTable, FailedLoadsSayWhyAndKeepTheRecords) {
  AddTable("locale/good/mob_proto", {Monster(5, "five")});
  // With 13 characters this is longer than the 12-byte header, so it is refused for its fourcc and
  // not for its length.
  files.files["locale/text/mob_proto"] = "MIPX and more";
  // A sound block under the right key that unpacks to 1000 bytes for 2 records. It passes the
  // fourcc and the codec and fails only at the record size, so the log can name 500 and a
  // remainder of 0.
  files.files["locale/odd/mob_proto"] = [] {
    const Bytes bytes = TableOfBytes(Bytes(1000, 7), 2, kKey);
    return std::string(bytes.begin(), bytes.end());
  }();
  ASSERT_TRUE(Load("locale/good/mob_proto"));

  EXPECT_FALSE(Load("locale/text/mob_proto"));
  EXPECT_NE(errors.find("CPythonNonPlayer::LoadNonPlayerData: invalid Mob proto type locale/text/mob_proto"),
            std::string::npos)
      << errors;
  EXPECT_FALSE(Load("locale/odd/mob_proto"));
  EXPECT_NE(errors.find("invalid size 1000 check data format. structSize 500, structDiff 0"),
            std::string::npos)
      << errors;
  EXPECT_FALSE(Load("locale/missing/mob_proto"));

  // Another installation's key does not read this one's table, and the key itself is never logged.
  CKeySettings::Instance().Set(kMobTableKeySetting, "00112233445566778899aabbccddeeff");
  EXPECT_FALSE(Load("locale/good/mob_proto"));
  // The short key holds letters, so no time stamp of the log can look like it.
  CKeySettings::Instance().Set(kMobTableKeySetting, "7e57ab1e");
  EXPECT_FALSE(Load("locale/good/mob_proto"));
  EXPECT_NE(errors.find("mob_proto_key is not 32 hexadecimal digits"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("7e57ab1e"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("aabbccddeeff"), std::string::npos) << errors;

  // Five loads have failed since the good one, and its record is still there: a refused file
  // neither clears nor changes the table.
  EXPECT_EQ(table.GetRecordCount(), 1u);
  EXPECT_EQ(table.GetMonsterName(5), "five");
}

TEST_F(MonsterTable, ABlockThatDoesNotUnpackIsToldOfByTheCodecAlone) {
  AddTable("locale/good/mob_proto", {Monster(5, "five")});
  std::string notABlock = files.files["locale/good/mob_proto"];
  notABlock[12] = 'X';  // the block after "MMPT", the count and its length
  files.files["locale/other/mob_proto"] = notABlock;
  // Each case breaks one thing: the first has the right key and a damaged block, the second an
  // intact file and another key. The codec names the cause itself, so the loader must add no line
  // of its own.
  struct SCase {
    const char* name;
    const char* path;
    const char* key;
    const char* line;
  } cases[] = {
      {"not a block", "locale/other/mob_proto", kKeyHex, ":: LZObject: not a valid data\n"},
      {"another installation's key", "locale/good/mob_proto", "00112233445566778899aabbccddeeff",
       ":: LZObject: key incorrect\n"},
  };
  for (const SCase& c : cases) {
    CKeySettings::Instance().Set(kMobTableKeySetting, c.key);
    EXPECT_FALSE(Load(c.path)) << c.name;
    EXPECT_NE(errors.find(c.line), std::string::npos) << c.name << ": " << errors;
    EXPECT_EQ(errors.find("CPythonNonPlayer"), std::string::npos) << c.name << ": " << errors;
  }
}

TEST_F(MonsterTable, LookupsOfKnownAndUnknownMonsters) {
  // Stored in the 464-byte layout, so the answers below also depend on the reader having moved the
  // fields back into place.
  AddTable("locale/mob_proto", {FullMonster()}, 464);
  ASSERT_TRUE(Load("locale/mob_proto"));
  const CPythonNonPlayer& t = table;
  // The display name is returned, not szName, which is still "wolf" in this record.
  EXPECT_EQ(t.GetMonsterName(101), "Grey Wolf");
  EXPECT_EQ(t.GetMonsterLevel(101), 12u);
  uint8_t type = 0;
  EXPECT_TRUE(t.GetInstanceType(101, &type));
  EXPECT_EQ(type, 2);
  EXPECT_TRUE(t.IsMonsterStone(101));
  EXPECT_EQ(t.GetEventType(101), CPythonNonPlayer::ON_CLICK_EVENT_TALK);
  EXPECT_EQ(t.GetMobTint(101), 0xFF112233u);
  EXPECT_TRUE(t.IsAggressiveMob(101));
  // One shared bit is enough: 0x30 and 0x11 have 0x10 in common, while 0x30 and 0x0F have none.
  EXPECT_TRUE(t.IsMonsterRaceFlag(101, 0x11));
  EXPECT_FALSE(t.IsMonsterRaceFlag(101, 0x0F));
  EXPECT_EQ(t.GetMonsterRaceFlag(101), 0x30u);
  EXPECT_EQ(t.GetMonsterResist(101, CPythonNonPlayer::MOB_RESIST_POISON), 20);
  // An index equal to the number of resistances answers 0 instead of reading past the array.
  EXPECT_EQ(t.GetMonsterResist(101, CPythonNonPlayer::MOB_RESIST_MAX_NUM), 0);
  EXPECT_FLOAT_EQ(t.GetMonsterDamageMultiply(101), 1.5f);
  EXPECT_EQ(t.GetMonsterST(101), 15);
  EXPECT_EQ(t.GetMonsterDX(101), 16);
  EXPECT_EQ(t.GetMonsterDamageMin(101), 50u);
  EXPECT_EQ(t.GetMonsterDamageMax(101), 60u);
  EXPECT_EQ(t.GetMonsterExp(101), 333u);
  EXPECT_EQ(t.GetMonsterMaxHP(101), 4444u);
  EXPECT_EQ(t.GetMonsterGoldMin(101), 11u);
  EXPECT_EQ(t.GetMonsterGoldMax(101), 22u);
  EXPECT_EQ(t.GetMonsterRegenCycle(101), 7);
  EXPECT_EQ(t.GetMonsterRegenPercent(101), 8);

  // For an unknown vnum the output stays as it was and only the return value tells. The plain
  // getters answer an empty name, 0 or false, so a caller cannot tell an unknown monster from one
  // that really has level 0.
  std::string name = "unchanged";
  EXPECT_FALSE(t.FindMonsterName(102, &name));
  EXPECT_EQ(name, "unchanged");
  EXPECT_EQ(t.GetMonsterName(102), "");
  EXPECT_FALSE(t.GetInstanceType(102, &type));
  EXPECT_FALSE(t.IsAggressiveMob(102));
  EXPECT_FALSE(t.IsMonsterStone(102));
  EXPECT_EQ(t.GetMonsterLevel(102), 0u);
  EXPECT_EQ(t.GetMonsterResist(102, 0), 0);
  EXPECT_EQ(t.GetMobTint(102), 0u);
}

TEST_F(MonsterTable, CharactersReadTheirRaceFromTheTable) {
  TMobTable wolf = FullMonster();
  // The characters made below are of this race, and the table finds a record by its vnum, so the
  // record has to carry that number.
  wolf.dwVnum = kMonsterRace;
  AddTable("locale/mob_proto", {wolf});
  ASSERT_TRUE(Load("locale/mob_proto"));
  ICharacterMonsterTable::Set(&table);
  application.showMobAIFlag = true;

  CInstanceBase* character = Create(40, CInstanceBase::TYPE_ENEMY, kMonsterRace);
  ASSERT_NE(character, nullptr);
  // Goes from the character's id to its race and from there to the record, whose click type is 3.
  // No character has the id 41, which gives 0.
  EXPECT_EQ(table.GetEventTypeByVID(40), CPythonNonPlayer::ON_CLICK_EVENT_TALK);
  EXPECT_EQ(table.GetEventTypeByVID(41), 0);
  // An aggressive monster's name is marked while the option is on.
  EXPECT_EQ(character->GetNameString(), "name40*");
  uint32_t level = 0;
  EXPECT_TRUE(ICharacterMonsterTable::Get()->GetLevel(kMonsterRace, &level));
  EXPECT_EQ(level, 12u);
  // Puts the usual table back before the test ends: this one is a member of the derived fixture
  // and so is destroyed before the CCharacterFixture base.
  ICharacterMonsterTable::Set(&monsters);
}
