// Property files: reading, keys and values, saving, registration by CRC, reserved CRCs and deletion.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/Crc32.h"
#include "resource/Property.h"
#include "resource/TivorPackManager.h"
#include "resource/tests/PackTestSupport.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  // Binary mode keeps the CRLF line ends that the tests compare.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void Write(const fs::path& path, const std::string& text) {
  packtest::WriteFile(path, std::vector<unsigned char>(text.begin(), text.end()));
}

// A working folder with loose files, a pack manager that reads them, and a property manager.
class PropertyTest : public ::testing::Test {
 protected:
  // The members are built in declaration order, so the folder exists and the old working directory
  // is saved before the switch. Relative names such as "property/a.prb" then land in the temporary
  // folder.
  PropertyTest() : old(fs::current_path()) { fs::current_path(dir.Path()); }
  // The destructor body runs before the members are destroyed, so the process has left the
  // temporary folder by the time it is removed.
  ~PropertyTest() override { fs::current_path(old); }
  packtest::CTempDir dir;
  fs::path old;
  CTivorPackManager packs;
  CPropertyManager properties;
};

TEST_F(PropertyTest, ReadsTheCrcLineAndKeyLines) {
  const std::string text =
      "YPRT\r\n12345\r\n"
      "PropertyType\t\t\"Tree\"\r\n"
      "TreeFile \"d:/drel work/tree/a b.spt\"\r\n"
      "Empty\r\n"
      "propertytype \"Building\"\r\n"  // a second line of one key: the first wins
      "Broken \"unclosed\r\n";
  // The name given here is normalised to lower case and forward slashes, and it is the one
  // GetFileName returns, not the shorter name passed to ReadFromMemory.
  CProperty p("Property\\Tree\\A.PRT");
  ASSERT_TRUE(p.ReadFromMemory(text.data(), static_cast<uint32_t>(text.size()), "a.prt"));
  EXPECT_EQ(p.GetCRC(), 12345u);
  EXPECT_STREQ(p.GetFileName(), "property/tree/a.prt");
  EXPECT_STREQ(p.GetBaseName(), "a.prt");
  std::string value;
  ASSERT_TRUE(p.GetString("PROPERTYTYPE", value));
  EXPECT_EQ(value, "Tree");
  ASSERT_TRUE(p.GetString("treefile", value));
  EXPECT_EQ(value, "d:/drel work/tree/a b.spt");
  testing::internal::CaptureStderr();
  // A key without a value counts as an entry, but asking for its string fails and writes a
  // message.
  EXPECT_FALSE(p.GetString("empty", value));
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "CProperty::GetString : key(empty) in property(property/tree/a.prt) has no value"),
            std::string::npos);
  EXPECT_FALSE(p.GetString("unknown", value));
  // The three are propertytype, treefile and empty. The repeated key and the line with the
  // unclosed quote add nothing, and the latter does not make the whole read fail.
  EXPECT_EQ(p.GetEntryCount(), 3u);

  std::vector<std::string> list = {"kept"};
  EXPECT_TRUE(p.GetVector("TreeFile", list));
  // GetVector appends to the list it is given: "kept" plus the one value of the key makes two.
  EXPECT_EQ(list.size(), 2u);

  CProperty crcOnly("x.prb");
  // The CRC line may end with the data, without a line break.
  const std::string minimal = "YPRT\r\n12345";
  ASSERT_TRUE(crcOnly.ReadFromMemory(minimal.data(), static_cast<uint32_t>(minimal.size()), "x"));
  EXPECT_EQ(crcOnly.GetCRC(), 12345u);
  EXPECT_EQ(crcOnly.GetEntryCount(), 0u);
  CProperty wide("w.prb");
  // 4294967297 is 2^32 + 1, so the number becomes 1 while GetCRCText keeps the digits as they were
  // written.
  const std::string big = "YPRT\r\n4294967297\r\n";  // only the low 32 bits count
  ASSERT_TRUE(wide.ReadFromMemory(big.data(), static_cast<uint32_t>(big.size()), "w"));
  EXPECT_EQ(wide.GetCRC(), 1u);
  EXPECT_EQ(wide.GetCRCText(), "4294967297");
}

TEST_F(PropertyTest, BadMagicIsDroppedSilentlyAndAMissingLineBreakIsLogged) {
  struct SCase {
    const char* bytes;
    bool logged;
  };
  // A wrong or incomplete FourCC is taken as some other kind of file and stays silent. After a
  // correct FourCC a CRLF must follow, so both a lone line feed and the end of the data are
  // logged.
  const SCase cases[] = {{"YPRX\r\n1\r\n", false}, {"YPR", false}, {"YPRT\n1\r\n", true}, {"YPRT", true}};
  for (const SCase& c : cases) {
    CProperty p("bad.prb");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(p.ReadFromMemory(c.bytes, static_cast<uint32_t>(std::strlen(c.bytes)), "bad.prb")) << c.bytes;
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("CProperty::ReadFromMemory: File format error after FourCC: bad.prb") != std::string::npos,
              c.logged)
        << c.bytes;
  }
  Write("property/bad.prb", "YPRX\r\n1\r\n");
  EXPECT_FALSE(properties.RegisterFile("property/bad.prb"));
  // A file that does not exist fails like one with a bad magic, and neither leaves a registered
  // property behind.
  EXPECT_FALSE(properties.RegisterFile("property/none.prb"));
  EXPECT_EQ(properties.GetPropertyCount(), 0u);
}

TEST_F(PropertyTest, SaveWritesTheFormatAndReadsBack) {
  fs::create_directories("property");
  CProperty p("property/new.prb");
  p.PutString("PropertyType", "Building");
  p.PutString("propertytype", "Effect");  // replaces
  p.PutVector("list", {"a b", "c"});
  // PutVector differs here from PutString, which replaces the value of an existing key; both treat
  // the key without regard to case.
  p.PutVector("LIST", {"ignored"});  // an existing key keeps its values
  p.PutVector("none", {});
  ASSERT_TRUE(p.Save("property/new.prb"));
  const uint32_t crc = p.GetCRC();
  EXPECT_EQ(p.GetCRCText(), std::to_string(crc));
  // Keys come out in lower case and in alphabetical order, not in the order they were put. One tab
  // follows the key and another stands before each quoted value, so the empty list leaves a key
  // with a single tab.
  EXPECT_EQ(ReadAll("property/new.prb"), "YPRT\r\n" + std::to_string(crc) +
                                              "\r\nlist\t\t\"a b\"\t\"c\"\r\nnone\t\r\npropertytype\t\t\"Effect\"\r\n");
  CProperty* saved = nullptr;
  // Save also registers the written property with the manager; there is no RegisterFile call in
  // between.
  ASSERT_TRUE(properties.FindByCRC(crc, &saved));
  std::vector<std::string> values;
  ASSERT_TRUE(saved->GetVector("list", values));
  EXPECT_EQ(values, (std::vector<std::string>{"a b", "c"}));

  // A long target name is no problem for the stamp that seeds a new CRC.
  CProperty longName("long.prb");
  // The last path component has 254 characters, just below the 255 that common file systems allow.
  const std::string target = "property/" + std::string(250, 'n') + ".prb";
  ASSERT_TRUE(longName.Save(target.c_str()));
  EXPECT_NE(longName.GetCRC(), crc);
  CProperty nowhere("x.prb");
  // Save does not create missing folders.
  EXPECT_FALSE(nowhere.Save("no/such/folder/x.prb"));
}

TEST_F(PropertyTest, TheLastFileWithACrcWinsAndEarlierPointersStayValid) {
  Write("property/a.prb", "YPRT\r\n77\r\nname \"first\"\r\n");
  Write("property/b.prb", "YPRT\r\n77\r\nname \"second\"\r\n");
  CProperty* first = nullptr;
  CProperty* second = nullptr;
  ASSERT_TRUE(properties.RegisterFile("property/a.prb", &first));
  ASSERT_TRUE(properties.RegisterFile("property/b.prb", &second));
  CProperty* found = nullptr;
  ASSERT_TRUE(properties.FindByCRC(77, &found));
  // Registering a second file under CRC 77 replaces the first in the lookup and keeps the count at
  // 1. The replaced object has to stay alive, because callers may still hold the pointer they were
  // given.
  EXPECT_EQ(found, second);
  std::string value;
  EXPECT_TRUE(first->GetString("name", value));  // still a live object (checked under the sanitizers)
  EXPECT_EQ(value, "first");
  EXPECT_EQ(properties.GetPropertyCount(), 1u);
}

TEST_F(PropertyTest, ReservedCrcsAreNeverHandedOut) {
  const uint32_t plain = CRC32Compute("abc", 3);
  // The plain CRC-32 of the text is handed out as long as it is not reserved; once it is, another
  // number has to be found.
  EXPECT_EQ(properties.GetUniqueCRC("abc"), plain);
  properties.ReserveCRC(plain);
  const uint32_t other = properties.GetUniqueCRC("abc");
  EXPECT_NE(other, plain);
  EXPECT_FALSE(properties.IsReserved(other));

  // One number per line, and the empty line is skipped. 4294967326 is 2^32 + 30, so it reserves
  // 30, by the same 32-bit rule as a property's own CRC.
  Write("pack/loose/property/reserve", "10\r\n20\r\n\r\n4294967326\r\n");
  Write("pack/loose/property/tree/t.prt", "YPRT\r\n1\r\n");
  Write("pack/loose/property/b.prb", "YPRT\r\n2\r\n");
  // Has valid property contents but a different extension, so registration must pass it over: the
  // count stays at 2 and CRC 3 is not found.
  Write("pack/loose/property/skip.txt", "YPRT\r\n3\r\n");
  packs.AddDiskDirectory("loose");
  ASSERT_TRUE(properties.RegisterAll("reserve"));
  EXPECT_TRUE(properties.IsReserved(10));
  EXPECT_TRUE(properties.IsReserved(20));
  EXPECT_TRUE(properties.IsReserved(30));
  EXPECT_EQ(properties.GetPropertyCount(), 2u);
  EXPECT_FALSE(properties.FindByCRC(3, nullptr));
}

// The game's registration names each property file of the installation it cannot take whole: one emptied,
// one whose head is gone, and one cut short in its last line; what it places would be missing from the
// world or placed wrong.
TEST_F(PropertyTest, RegistrationNamesEveryPropertyFileItCannotTakeWhole) {
  Write("pack/loose/property/whole.prb", "YPRT\r\n1\r\nPropertyType\t\"Building\"\r\n");
  Write("pack/loose/property/empty.prt", "");
  Write("pack/loose/property/headless.prt", "\r\n2\r\n");
  Write("pack/loose/property/cut.pre", "YPRT\r\n3\r\nPropertyType\t\"Eff");
  packs.AddDiskDirectory("loose");
  testing::internal::CaptureStderr();
  // No reserve list exists in this test, and damaged files are reported without making the call as
  // a whole fail.
  ASSERT_TRUE(properties.RegisterAll("reserve"));
  const std::string log = testing::internal::GetCapturedStderr();
  for (const char* damaged : {"property/empty.prt", "property/headless.prt", "property/cut.pre"})
    EXPECT_NE(log.find("The game's file \"" + std::string(damaged) + "\" is missing or damaged"),
              std::string::npos)
        << damaged << "\n"
        << log;
  EXPECT_EQ(log.find("whole.prb\" is missing"), std::string::npos) << log;
  // The whole file is still registered although its neighbours are damaged.
  EXPECT_TRUE(properties.FindByCRC(1, nullptr));
}

TEST_F(PropertyTest, DeleteRemovesTheFileAndReservesItsCrc) {
  Write("property/gone.prd", "YPRT\r\n555\r\n");
  Write("property/byname.prd", "YPRT\r\n556\r\n");
  ASSERT_TRUE(properties.RegisterFile("property/gone.prd"));
  ASSERT_TRUE(properties.Delete(555));
  EXPECT_FALSE(fs::exists("property/gone.prd"));
  EXPECT_FALSE(properties.FindByCRC(555, nullptr));
  EXPECT_TRUE(properties.IsReserved(555));
  EXPECT_FALSE(properties.Delete(555));
  // This file was never registered, yet its CRC 556 ends up in the reserve list, so deleting by
  // name does not depend on an earlier registration.
  ASSERT_TRUE(properties.DeleteByName("property/byname.prd"));
  // The reserve list lies on disk beside the properties, one number per line, so that a deleted
  // CRC stays taken in later runs.
  EXPECT_EQ(ReadAll("property/reserve"), "555\r\n556\r\n");
  EXPECT_FALSE(properties.DeleteByName("property/none.prd"));
}

TEST_F(PropertyTest, SavedFilesAreNamedInLowerCaseAndDeletedByThatName) {
  fs::create_directories("property");
  CProperty p("Property/Tree/New.PRB");
  p.PutString("PropertyType", "Tree");
  // The target differs from the name given to the constructor; the registered property takes the
  // target, lower-cased and with forward slashes.
  ASSERT_TRUE(p.Save("Property\\New.PRB"));
  EXPECT_TRUE(fs::exists("property/new.prb"));
  EXPECT_FALSE(fs::exists("property/New.PRB"));
  CProperty* saved = nullptr;
  ASSERT_TRUE(properties.FindByCRC(p.GetCRC(), &saved));
  EXPECT_STREQ(saved->GetFileName(), "property/new.prb");
  ASSERT_TRUE(properties.Delete(p.GetCRC()));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator("property")) left.push_back(entry.path().filename().string());
  // Delete has to find the file under its lower-case name. On a case-sensitive file system a
  // leftover in any spelling would show up in this list beside the reserve file.
  EXPECT_EQ(left, std::vector<std::string>{"reserve"});
}

TEST_F(PropertyTest, TheFolderWalkRegistersEveryFile) {
  Write("property/a/one.prb", "YPRT\r\n1\r\n");
  Write("property/a/b/two.pre", "YPRT\r\n2\r\n");
  Write("property/three.prt", "YPRT\r\n3\r\n");
  CPropertyLoader loader(properties);
  // The walk starts at "property" and goes down through nested folders; the registered name keeps
  // the full path from there, as the check on the second file shows.
  loader.Walk("*.*", "property");
  EXPECT_EQ(properties.GetPropertyCount(), 3u);
  CProperty* two = nullptr;
  ASSERT_TRUE(properties.FindByCRC(2, &two));
  EXPECT_STREQ(two->GetFileName(), "property/a/b/two.pre");
}

}  // namespace
