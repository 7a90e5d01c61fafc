// Reading files by path: keyed token files, key/value files and the group/list loader with its cache.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "core/Crc32.h"
#include "core/GroupTextParser.h"
#include "resource/PackFiles.h"
#include "resource/TivorPackManager.h"

namespace {

// A pack manager whose only files are the ones the test puts in `files` (by normalised path).
class PackFilesTest : public ::testing::Test {
 protected:
  PackFilesTest()
      : packs([this](const std::string& path, CMappedFileBlock* block) {
          auto it = files.find(path);
          if (it == files.end()) return false;
          if (block) block->AttachMemory(static_cast<uint32_t>(it->second.size()), it->second.data());
          return true;
        }) {}
  ~PackFilesTest() override { CTextFileLoader::DestroyCache(); }
  std::map<std::string, std::string> files;
  CTivorPackManager packs;
};

TEST_F(PackFilesTest, KeyedTokenFileReadsLinesAndStartEndBlocks) {
  files["keys.txt"] =
      "Color 1 2 3\r\n"
      "start Items\n"
      "Sword 10\n"
      "\n"
      "Shield 20 \"Big Shield\"\n"
      "END\n"
      "color 9\n"           // a later line of an earlier key is ignored
      "Lonely\n"            // a key with no tokens
      "kept again\n"        // the key is in the map before the call: the old value stays
      "start Open\n"
      "A b\n";              // a block without its end runs to the end of the file
  std::map<std::string, std::vector<std::string>> map = {{"kept", {"old"}}};
  ASSERT_TRUE(ReadKeyedTokenFile("KEYS.txt", map));
  using V = std::vector<std::string>;
  EXPECT_EQ(map["color"], (V{"1", "2", "3"}));
  EXPECT_EQ(map["items"], (V{"sword", "10", "shield", "20", "Big Shield"}));
  EXPECT_EQ(map["lonely"], V{});
  EXPECT_EQ(map["kept"], V{"old"});
  EXPECT_EQ(map["open"], (V{"a", "b"}));
  EXPECT_EQ(map.size(), 5u);

  std::map<std::string, std::vector<std::string>> untouched = {{"x", {}}};
  EXPECT_FALSE(ReadKeyedTokenFile("missing.txt", untouched));
  EXPECT_EQ(untouched.size(), 1u);
}

TEST_F(PackFilesTest, KeyValueFileWantsTwoTokensALine) {
  files["good.txt"] = "Name Value\n\nname Later\nOther \"X Y\"\n";
  files["bad.txt"] = "a 1\nb 2 3\nc 4\n";
  std::map<std::string, std::string> map;
  ASSERT_TRUE(ReadKeyValueFile("good.txt", map));
  EXPECT_EQ(map, (std::map<std::string, std::string>{{"name", "later"}, {"other", "x y"}}));
  map.clear();
  EXPECT_FALSE(ReadKeyValueFile("bad.txt", map));
  EXPECT_EQ(map, (std::map<std::string, std::string>{{"a", "1"}}));
  EXPECT_FALSE(ReadKeyValueFile("missing.txt", map));
}

TEST_F(PackFilesTest, BlocksAndExistenceGoThroughThePackManager) {
  files["data/a.bin"] = "abc";
  CMappedFileBlock block;
  ASSERT_TRUE(ReadFileThroughPacks(&block, "Data\\A.bin"));
  EXPECT_EQ(block.GetSize(), 3u);
  EXPECT_FALSE(ReadFileThroughPacks(&block, "data/none.bin"));
  EXPECT_EQ(block.GetSize(), 0u);  // what the block held was released first
  EXPECT_TRUE(IsFileInPacksOrDisk("DATA/a.bin"));
  EXPECT_FALSE(IsFileInPacksOrDisk("data/none.bin"));
}

TEST_F(PackFilesTest, LoaderReadsGroupFilesAndTheCacheKeepsOneLoaderPerPath) {
  files["race/a.msm"] = "ScriptType Sample\nGroup Part\n{\n Key 7\n}\n";
  CTextFileLoader loader;
  ASSERT_TRUE(loader.LoadFile("race/A.msm"));
  EXPECT_EQ(loader.GetSourceName(), "race/A.msm");
  EXPECT_EQ(loader.CountChildren(), 1u);
  EXPECT_FALSE(loader.LoadFile("race/none.msm"));
  EXPECT_EQ(loader.CountChildren(), 0u);

  // Cache off: every call parses again and sees the file as it is now.
  CTextFileLoader* first = CTextFileLoader::OpenCached("race/a.msm");
  EXPECT_EQ(first->CountChildren(), 1u);
  files["race/a.msm"] = "Group One\n{\n}\nGroup Two\n{\n}\n";
  EXPECT_EQ(CTextFileLoader::OpenCached("race/a.msm")->CountChildren(), 2u);

  CTextFileLoader::EnableCache();
  CTextFileLoader* cached = CTextFileLoader::OpenCached("race/a.msm");
  cached->EnterChild(0);
  files["race/a.msm"] = "";
  EXPECT_EQ(CTextFileLoader::OpenCached("race/a.msm"), cached);
  EXPECT_EQ(cached->CountChildren(), 2u);  // the same loader, back at its root

  // Two spellings of one file are two entries; a missing file gives an empty loader that is kept.
  CTextFileLoader* upper = CTextFileLoader::OpenCached("RACE/A.MSM");
  EXPECT_NE(upper, cached);
  CTextFileLoader* missing = CTextFileLoader::OpenCached("race/none.msm");
  EXPECT_EQ(missing->CountChildren(), 0u);
  EXPECT_EQ(CTextFileLoader::OpenCached("race/none.msm"), missing);
}

// A file cut off inside a group gives an empty loader, and the cache keeps that one: what came before the
// cut is not the file it was written as.
TEST_F(PackFilesTest, AFileCutOffInAGroupGivesAnEmptyLoader) {
  CTextFileLoader::EnableCache();
  files["race/cut.msa"] = "MotionFileName \"a.gr2\"\nGroup AttackingData\n{\n    AttackType 0\n";
  CTextFileLoader* loader = CTextFileLoader::OpenCached("race/cut.msa");
  EXPECT_TRUE(loader->IsUnloaded());
  EXPECT_FALSE(loader->HasKey("motionfilename"));
  EXPECT_EQ(CTextFileLoader::OpenCached("race/cut.msa"), loader);
}

TEST_F(PackFilesTest, PathsSharingACrcKeepTheirOwnLoaders) {
  const char* a = "data/f39857.txt";
  const char* b = "data/f26004200.txt";
  ASSERT_EQ(CRC32Compute(a, std::strlen(a)), CRC32Compute(b, std::strlen(b)));
  files[a] = "Group A\n{\n}\n";
  files[b] = "Group B1\n{\n}\nGroup B2\n{\n}\n";
  CTextFileLoader::EnableCache();
  CTextFileLoader* la = CTextFileLoader::OpenCached(a);
  CTextFileLoader* lb = CTextFileLoader::OpenCached(b);
  EXPECT_NE(la, lb);
  EXPECT_EQ(la->CountChildren(), 1u);
  EXPECT_EQ(lb->CountChildren(), 2u);
  EXPECT_EQ(CTextFileLoader::OpenCached(a), la);
}

}  // namespace
