// The pack manager over archives made by the writer: path normalisation, registration order, search
// modes, refused archives, the prefetch cache and resident files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <thread>

#include "resource/PackPath.h"
#include "resource/TivorPackManager.h"
#include "resource/tests/PackTestSupport.h"

using namespace packtest;

namespace {

std::string Text(const CMappedFileBlock& block) {
  const char* p = reinterpret_cast<const char*>(block.GetData());
  return std::string(p, p + block.GetSize());
}

std::string ReadText(CTivorPackManager& m, const char* path) {
  CMappedFileBlock block;
  const void* data = nullptr;
  if (!m.OpenFile(&block, path, &data)) return "<missing>";
  EXPECT_EQ(data, block.GetData());
  return Text(block);
}

// Runs a test inside a fresh folder, so that the manager's "pack/..." paths land there.
class CWorkingFolder {
 public:
  CWorkingFolder() : m_old(std::filesystem::current_path()) { std::filesystem::current_path(m_dir.Path()); }
  ~CWorkingFolder() { std::filesystem::current_path(m_old); }
  const std::filesystem::path& Path() const { return m_dir.Path(); }

 private:
  CTempDir m_dir;
  std::filesystem::path m_old;
};

void WriteArchive(const std::filesystem::path& path, const std::map<std::string, std::string>& files,
                  EPackCompression compression = EPackCompression::Auto) {
  CQuorvanPackWriter w;
  for (const auto& [name, text] : files) ASSERT_TRUE(w.AddBytes(name, Bytes(text), compression));
  WriteFile(path, BuildArchive(w));
}

TEST(NormalizePackPath, LowerCasesTurnsSeparatorsAndDropsOneDrivePrefix) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\Data\\X.TXT", "data/x.txt"},
      {"d:/ymap/a.b", "ymap/a.b"},
      {"1:/a", "1:/a"},
      {"c:", "c:"},
      {"c:/d:/x", "d:/x"},
      {"\\\\server\\Share", "//server/share"},
      {"Ünï\\CODE", "Ünï/code"},  // bytes outside ASCII stay
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(NormalizePackPathCopy(in), out) << in;
  EXPECT_EQ(NormalizePackPathCopy(nullptr), "");
  EXPECT_STREQ(GetRootPackPath(), "pack/root.qvp");
}

class TivorPackManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { SetTestPackKeys(); }
  CWorkingFolder folder;
};

TEST_F(TivorPackManagerTest, ReadsStoredAndPackedEntriesByAnySpellingOfTheirPath) {
  const std::string big(20000, 'x');
  WriteArchive("pack/a.qvp", {{"data/sub/file.txt", "stored text"}}, EPackCompression::Store);
  WriteArchive("pack/b.qvp", {{"Data/Big.BIN", big}, {"empty", ""}}, EPackCompression::Lz4);
  CTivorPackManager m;
  m.SetSearchMode(1, false);
  ASSERT_TRUE(m.InitializePackKey());
  ASSERT_TRUE(m.RegisterPack("pack/a.qvp"));
  ASSERT_TRUE(m.RegisterPack("pack/b.qvp"));
  EXPECT_EQ(&CTivorPackManager::Instance(), &m);

  EXPECT_EQ(ReadText(m, "C:\\Data\\Sub\\FILE.txt"), "stored text");
  EXPECT_EQ(ReadText(m, "data/sub/file.txt"), "stored text");
  EXPECT_EQ(ReadText(m, "DATA\\BIG.bin"), big);
  EXPECT_EQ(ReadText(m, "empty"), "");
  EXPECT_EQ(ReadText(m, "data/none.txt"), "<missing>");
  EXPECT_TRUE(m.FileExists("Data\\Big.bin"));
  EXPECT_FALSE(m.FileExists("data/none.txt"));
  EXPECT_FALSE(m.FileExists(""));
  EXPECT_FALSE(m.FileExists(nullptr));

  SPackLoadingTelemetry t;
  m.GetLoadingTelemetry(&t);
  EXPECT_EQ(t.values[0], 4u);  // reads over both archives
  EXPECT_EQ(t.values[6], 1u);  // the empty entry is stored even with LZ4 asked for
}

TEST_F(TivorPackManagerTest, StartUpOrderOfTheFortyEightArchivesDecidesWhoHoldsAPath) {
  const char* names[] = {"acce", "acce_boards", "background", "bgm", "bin", "effect", "environment", "guild",
                         "icon", "interface", "item", "locale", "maps", "monster", "monster2_1", "monster2_2",
                         "npc", "npc_mount", "npc_pet", "npc2", "pc_assassin", "pc_common", "pc_shaman", "pc_sura",
                         "pc_warrior", "pc2_assassin", "pc2_common", "pc2_shaman", "pc2_sura", "pc2_warrior",
                         "pc3", "property", "karvelind", "season1", "season2", "sound_1", "sound_2", "special",
                         "terrainmaps", "textureset", "tree", "ui", "uiloading", "zone_1", "zone_2", "zone_3",
                         "zone_4", "root"};
  static_assert(sizeof(names) / sizeof(names[0]) == 48);
  for (size_t i = 0; i < 48; ++i) {
    std::map<std::string, std::string> files = {{"shared.txt", names[i]}, {std::string(names[i]) + ".txt", "own"}};
    if (i >= 40) files["late.txt"] = names[i];  // held by the last eight only
    WriteArchive(std::string("pack/") + names[i] + ".qvp", files);
  }
  CTivorPackManager m;
  m.SetSearchMode(1, false);
  ASSERT_TRUE(m.InitializePackKey());
  for (const char* name : names) ASSERT_TRUE(m.RegisterPack((std::string("pack/") + name + ".qvp").c_str()));
  EXPECT_EQ(ReadText(m, "shared.txt"), "acce");
  EXPECT_EQ(ReadText(m, "late.txt"), "tree");
  EXPECT_EQ(ReadText(m, "root.txt"), "own");

  std::vector<std::string> listed = {"kept"};
  m.ListFiles(listed, "pc2_", ".txt");
  EXPECT_EQ(listed, (std::vector<std::string>{"kept", "pc2_assassin.txt", "pc2_common.txt", "pc2_shaman.txt",
                                              "pc2_sura.txt", "pc2_warrior.txt"}));
  listed.clear();
  m.ListFiles(listed, nullptr, "");
  EXPECT_EQ(listed.size(), 48u + 2u);
}

TEST_F(TivorPackManagerTest, SearchModesChooseBetweenDiskAndArchives) {
  WriteArchive("pack/a.qvp", {{"both.txt", "from pack"}, {"packonly.txt", "pack only"}});
  WriteFile("both.txt", Bytes("from disk"));
  WriteFile("Both.TXT", Bytes("capitals on disk"));  // never read: names on disk are lower case
  WriteFile("pack/loose/diskonly.txt", Bytes("disk only"));
  WriteFile("pack/loose/both.txt", Bytes("from folder"));
  WriteFile("pack/loose/folderonly.txt", Bytes("folder only"));
  WriteFile("pack/loose/Upper.txt", Bytes("capitals in the folder"));

  struct SCase {
    uint8_t mode;
    bool disk;
    const char* exact;     // "both.txt" exists on disk, in the folder and in the archive
    const char* spelling;  // "Both.TXT" is read as both.txt wherever it is looked for
    const char* folder;    // "FolderOnly.TXT" exists only as pack/loose/folderonly.txt
    const char* diskOnly;
  };
  const SCase cases[] = {
      {0, true, "from disk", "from disk", "folder only", "disk only"},
      {1, true, "from pack", "from pack", "folder only", "disk only"},
      {1, false, "from pack", "from pack", "<missing>", "<missing>"},
      {0, false, "from pack", "from pack", "<missing>", "<missing>"},
  };
  for (const SCase& c : cases) {
    CTivorPackManager m;
    m.SetSearchMode(c.mode, c.disk);
    m.AddDiskDirectory("LOOSE");
    m.AddDiskDirectory("loose");
    ASSERT_TRUE(m.InitializePackKey());
    ASSERT_TRUE(m.RegisterPack("pack/a.qvp"));
    SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " disk " << c.disk);
    EXPECT_EQ(m.GetSearchMode(), c.mode);
    EXPECT_EQ(ReadText(m, "both.txt"), c.exact);
    EXPECT_EQ(ReadText(m, "Both.TXT"), c.spelling);
    EXPECT_EQ(ReadText(m, "FolderOnly.TXT"), c.folder);
    EXPECT_EQ(ReadText(m, "DiskOnly.txt"), c.diskOnly);
    EXPECT_EQ(ReadText(m, "packonly.txt"), "pack only");
    EXPECT_EQ(ReadText(m, "Upper.txt"), "<missing>");
    EXPECT_FALSE(m.FileExists("pack/loose/Upper.txt"));
    EXPECT_EQ(m.FileExists("diskonly.txt"), c.disk);
    std::vector<std::string> listed;
    m.ListFiles(listed, "disk", nullptr);
    EXPECT_EQ(listed.size(), c.disk ? 1u : 0u);
  }
}

TEST_F(TivorPackManagerTest, FileProviderReplacesEveryDiskAccess) {
  WriteFile("pack/loose/x.txt", Bytes("real disk"));
  std::vector<std::string> asked;
  static const char kBytes[] = "provided";
  CTivorPackManager m([&](const std::string& path, CMappedFileBlock* block) {
    asked.push_back(path + (block ? "+" : "?"));
    if (path != "pack/x.txt") return false;
    if (block) block->AttachMemory(8, kBytes);
    return true;
  });
  m.AddDiskDirectory("loose");
  EXPECT_EQ(ReadText(m, "PACK\\X.txt"), "provided");
  EXPECT_TRUE(m.FileExists("pack/x.txt"));
  EXPECT_EQ(ReadText(m, "x.txt"), "<missing>");
  EXPECT_EQ(asked, (std::vector<std::string>{"pack/x.txt+", "pack/x.txt?", "x.txt+"}));
}

// With disk reading off, the folders the client downloads into are read from disk all the same, but
// only their own files, only by a path that stays inside them, and never in place of an archive's file.
TEST_F(TivorPackManagerTest, DownloadFoldersAreReadAfterTheArchivesAndOnlyForTheirOwnFiles) {
  WriteArchive("pack/a.qvp", {{"mark/10/001.jpg", "from pack"}, {"packonly.txt", "pack only"}});
  WriteFile("mark/10/001.jpg", Bytes("disk copy"));
  WriteFile("mark/10/002.jpg", Bytes("symbol"));
  WriteFile("mark/_0.tga", Bytes("marks"));
  WriteFile("mark/10/sub/003.jpg", Bytes("deeper"));
  WriteFile("mark/other/004.jpg", Bytes("other folder"));
  WriteFile("secret.txt", Bytes("secret"));
  WriteFile("mark/10/Upper.jpg", Bytes("capitals"));
  std::filesystem::create_directories("mark/10/folder.jpg");
  std::filesystem::create_symlink(std::filesystem::absolute("secret.txt"), "mark/10/link.jpg");
  const std::string absolute = std::filesystem::absolute("mark/10/002.jpg").string();

  CTivorPackManager m;
  m.SetSearchMode(1, false);
  ASSERT_TRUE(m.InitializePackKey());
  ASSERT_TRUE(m.RegisterPack("pack/a.qvp"));
  EXPECT_EQ(ReadText(m, "mark/10/002.jpg"), "<missing>") << "no folder given yet";
  m.SetDownloadFolders({"MARK\\10\\", "mark"});

  const std::pair<const char*, const char*> cases[] = {
      {"mark/10/001.jpg", "from pack"},
      {"mark/10/002.jpg", "symbol"},
      {"MARK\\10\\002.JPG", "symbol"},
      {"c:/mark/10/002.jpg", "symbol"},
      {"mark/_0.tga", "marks"},
      {"packonly.txt", "pack only"},
      {"mark/10/upper.jpg", "<missing>"},
      {"mark/10/sub/003.jpg", "<missing>"},
      {"mark/other/004.jpg", "<missing>"},
      {"mark/10/../../secret.txt", "<missing>"},
      {"mark/10/./002.jpg", "<missing>"},
      {"mark//10/002.jpg", "<missing>"},
      {"mark/10/link.jpg", "<missing>"},
      {"mark/10/folder.jpg", "<missing>"},
      {"mark/10", "<missing>"},
      {"secret.txt", "<missing>"},
      {absolute.c_str(), "<missing>"},
  };
  for (const auto& [path, text] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(ReadText(m, path), text);
    EXPECT_EQ(m.FileExists(path), std::string(text) != "<missing>");
  }

  // The folders given last are the only ones; one that is not a plain folder beside the game is refused.
  testing::internal::CaptureStderr();
  m.SetDownloadFolders({"mark/../..", "/tmp", "mark/./10", "", "mark/other"});
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("the download folder \"mark/../..\" is not a plain folder"), std::string::npos) << log;
  EXPECT_NE(log.find("\"/tmp\""), std::string::npos) << log;
  EXPECT_EQ(ReadText(m, "mark/other/004.jpg"), "other folder");
  EXPECT_EQ(ReadText(m, "mark/10/002.jpg"), "<missing>");
  EXPECT_EQ(ReadText(m, "secret.txt"), "<missing>");

  // With disk reading on, the disk is read as the search mode says, download folders or not.
  CTivorPackManager open;
  open.SetSearchMode(0, true);
  open.SetDownloadFolders({"mark/10"});
  ASSERT_TRUE(open.InitializePackKey());
  ASSERT_TRUE(open.RegisterPack("pack/a.qvp"));
  EXPECT_EQ(ReadText(open, "mark/10/001.jpg"), "disk copy");
  EXPECT_EQ(ReadText(open, "secret.txt"), "secret");
}

TEST_F(TivorPackManagerTest, RefusedArchivesAreLoggedAndTheOthersStillServe) {
  WriteArchive("pack/good1.qvp", {{"one.txt", "1"}});
  WriteArchive("pack/good2.qvp", {{"two.txt", "2"}});
  CQuorvanPackWriter w;
  ASSERT_TRUE(w.AddBytes("bad.txt", Bytes("bad"), EPackCompression::Store));
  auto bad = BuildArchive(w);
  bad[bad.size() - 1] ^= 1;  // index tag
  WriteFile("pack/bad.qvp", bad);

  CTivorPackManager m;
  m.SetSearchMode(1, false);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(m.RegisterPack("pack/good1.qvp"));  // no key yet: refused without a line
  std::string beforeKey = testing::internal::GetCapturedStderr();
  EXPECT_EQ(beforeKey, "");

  ASSERT_TRUE(m.InitializePackKey());
  testing::internal::CaptureStderr();
  EXPECT_TRUE(m.RegisterPack("pack/good1.qvp"));
  EXPECT_FALSE(m.RegisterPack("pack/bad.qvp"));
  EXPECT_FALSE(m.RegisterPack("pack/missing.qvp"));
  EXPECT_TRUE(m.RegisterPack("pack/good2.qvp"));
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find(" :: CQuorvanPack: could not open pack or verify its index: pack/bad.qvp\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("verify its index: pack/missing.qvp\n"), std::string::npos) << log;
  EXPECT_EQ(ReadText(m, "one.txt"), "1");
  EXPECT_EQ(ReadText(m, "two.txt"), "2");
  EXPECT_FALSE(m.IsInPacks("bad.txt"));

  // An opener given to the registration replaces the archive's own open.
  int calls = 0;
  EXPECT_FALSE(m.RegisterPack("pack/good1.qvp", [&](CQuorvanPack&, const char*, const unsigned char* key) {
    ++calls;
    EXPECT_NE(key, nullptr);
    return false;
  }));
  EXPECT_EQ(calls, 1);
}

class PrefetchTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kMiB = 1u << 20;
  void SetUp() override {
    SetTestPackKeys();
    static std::vector<unsigned char> shared(kPackPrefetchCacheLimit + 1, 0x5A);
    big = shared.data();
  }
  // Disk files of any size from one shared buffer; "<n>mib/..." has n MiB, "over" 64 MiB + 1 byte.
  std::unique_ptr<CTivorPackManager> Make() {
    return std::make_unique<CTivorPackManager>([this](const std::string& path, CMappedFileBlock* block) {
      uint64_t size = path == "over" ? kPackPrefetchCacheLimit + 1 : std::stoul(path) * uint64_t(kMiB);
      if (block) block->AttachMemory(static_cast<uint32_t>(size), big);
      return true;
    });
  }
  const unsigned char* big = nullptr;
};

TEST_F(PrefetchTest, EntriesAreCachedOnceAndServedOnce) {
  auto m = Make();
  uint32_t size = 0;
  ASSERT_TRUE(m->PrefetchEntry("1mib/a", &size));
  EXPECT_EQ(size, kMiB);
  ASSERT_TRUE(m->PrefetchEntry("1MIB\\A", &size));
  EXPECT_TRUE(m->IsPrefetched("1mib/a"));
  SPackCacheStats s;
  m->GetStats(&s);
  EXPECT_EQ(s.entries, 1u);
  EXPECT_EQ(s.insertions, 1u);
  EXPECT_EQ(s.cachedBytes, kMiB);

  CMappedFileBlock block;
  const void* data = nullptr;
  ASSERT_TRUE(m->TakePrefetched(&block, "1mib/a", &data));
  EXPECT_NE(data, big);  // the cache held its own copy and handed it over
  EXPECT_EQ(block.GetSize(), kMiB);
  EXPECT_FALSE(m->TakePrefetched(&block, "1mib/a", &data));
  m->GetStats(&s);
  EXPECT_EQ(s.entries, 0u);
  EXPECT_EQ(s.cachedBytes, 0u);
  EXPECT_EQ(s.hits, 1u);
  EXPECT_GE(s.misses, 1u);
}

TEST_F(PrefetchTest, SizeLimitAndOldestFirstEviction) {
  auto m = Make();
  uint32_t size = 0;
  EXPECT_FALSE(m->PrefetchEntry("over", &size));
  EXPECT_TRUE(m->PrefetchEntry("64mib/exact", &size));  // exactly the limit is accepted
  SPackCacheStats s;
  m->GetStats(&s);
  EXPECT_EQ(s.cachedBytes, uint64_t(kPackPrefetchCacheLimit));

  auto fresh = Make();
  for (const char* p : {"15mib/a", "15mib/b", "15mib/c", "15mib/d"}) ASSERT_TRUE(fresh->PrefetchEntry(p, &size));
  ASSERT_TRUE(fresh->PrefetchEntry("8mib/e", &size));  // 60 + 8 > 64: the oldest goes
  fresh->GetStats(&s);
  EXPECT_EQ(s.evictions, 1u);
  EXPECT_EQ(s.cachedBytes, 53ull * kMiB);
  EXPECT_FALSE(fresh->IsPrefetched("15mib/a"));
  EXPECT_TRUE(fresh->IsPrefetched("15mib/b"));
  EXPECT_TRUE(fresh->IsPrefetched("8mib/e"));

  // A taken entry leaves the eviction order too: the next eviction still takes the oldest one left.
  CMappedFileBlock taken;
  ASSERT_TRUE(fresh->TakePrefetched(&taken, "15mib/c", nullptr));
  ASSERT_TRUE(fresh->PrefetchEntry("30mib/f", &size));  // 38 + 30 > 64
  EXPECT_FALSE(fresh->IsPrefetched("15mib/b"));
  EXPECT_TRUE(fresh->IsPrefetched("15mib/d"));
  fresh->GetStats(&s);
  EXPECT_EQ(s.evictions, 2u);
  EXPECT_EQ(s.cachedBytes, 53ull * kMiB);
}

TEST_F(PrefetchTest, FourThreadsPrefetchingOnePathInsertItOnce) {
  auto m = Make();
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      uint32_t size = 0;
      for (int r = 0; r < 20; ++r) ok += m->PrefetchEntry("2mib/same", &size);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok, 80);
  SPackCacheStats s;
  m->GetStats(&s);
  EXPECT_EQ(s.entries, 1u);
  EXPECT_EQ(s.cachedBytes, 2u * kMiB);
}

TEST_F(TivorPackManagerTest, ResidentFilesAreServedWithoutCopiesInDistributionModeOnly) {
  WriteArchive("pack/a.qvp", {{"keep.txt", "resident bytes"}});
  CTivorPackManager m;
  m.SetSearchMode(1, false);
  ASSERT_TRUE(m.InitializePackKey());
  ASSERT_TRUE(m.RegisterPack("pack/a.qvp"));
  m.KeepResident("keep.txt");
  EXPECT_FALSE(m.IsPrefetched("keep.txt"));

  m.MarkDistributionMode();
  m.KeepResident("KEEP.TXT");
  EXPECT_TRUE(m.IsPrefetched("keep.txt"));
  CMappedFileBlock a, b;
  const void* pa = nullptr;
  const void* pb = nullptr;
  ASSERT_TRUE(m.OpenFile(&a, "keep.txt", &pa));
  ASSERT_TRUE(m.OpenFile(&b, "keep.txt", &pb));
  EXPECT_EQ(pa, pb);
  EXPECT_EQ(Text(a), "resident bytes");
  uint32_t size = 0;
  EXPECT_TRUE(m.PrefetchEntry("keep.txt", &size));  // already resident: nothing is cached
  EXPECT_EQ(size, 14u);
  SPackCacheStats s;
  m.GetStats(&s);
  EXPECT_EQ(s.entries, 0u);
}

// Each kind of damage, among intact archives: a damaged index refuses the whole archive with the error
// line, a damaged entry fails only its own read; the other archives serve either way.
TEST_F(TivorPackManagerTest, DamagedArchivesAmongIntactOnes) {
  struct SCase {
    const char* what;
    bool opens;
    std::function<void(std::vector<unsigned char>&)> damage;
  };
  auto record = [](size_t field, std::function<void(unsigned char*)> change) {
    return [=](std::vector<unsigned char>& a) {
      ResealIndex(a, [&](auto& p, auto&) { change(&p[RecordOffset(p, 0) + field]); });
    };
  };
  const SCase cases[] = {
      {"truncated", false, [](auto& a) { a.resize(a.size() / 2); }},
      {"wrong magic", false, [](auto& a) { a[0] = 'X'; }},
      {"wrong version", false, [](auto& a) { a[8] = 9; }},
      {"bad index tag", false, [](auto& a) { a.back() ^= 1; }},
      {"body overlapping the header", false, record(4, [](unsigned char* o) { PutU64(o, 40); })},
      {"body past the index", false, record(12, [](unsigned char* s) { PutU64(s, GetU64(s) + 1); })},
      {"name too long for its record", false, record(0, [](unsigned char* n) { n[0] += 1; })},
      {"wrong entry tag", true, [](auto& a) { a[88] ^= 1; }},
      {"digest mismatch", true, record(52, [](unsigned char* d) { d[0] ^= 1; })},
  };
  WriteArchive("pack/before.qvp", {{"before.txt", "b"}});
  WriteArchive("pack/after.qvp", {{"after.txt", "a"}});
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    CQuorvanPackWriter w;
    ASSERT_TRUE(w.AddBytes("damaged.txt", Bytes("damaged entry"), EPackCompression::Store));
    auto image = BuildArchive(w);
    c.damage(image);
    WriteFile("pack/damaged.qvp", image);

    CTivorPackManager m;
    m.SetSearchMode(1, false);
    ASSERT_TRUE(m.InitializePackKey());
    testing::internal::CaptureStderr();
    EXPECT_TRUE(m.RegisterPack("pack/before.qvp"));
    EXPECT_EQ(m.RegisterPack("pack/damaged.qvp"), c.opens);
    EXPECT_TRUE(m.RegisterPack("pack/after.qvp"));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("CQuorvanPack: could not open pack or verify its index: pack/damaged.qvp") != std::string::npos,
              !c.opens);
    EXPECT_EQ(m.IsInPacks("damaged.txt"), c.opens);
    EXPECT_EQ(ReadText(m, "damaged.txt"), "<missing>");
    EXPECT_EQ(ReadText(m, "before.txt"), "b");
    EXPECT_EQ(ReadText(m, "after.txt"), "a");
  }
}

}  // namespace
