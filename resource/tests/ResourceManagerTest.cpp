// Resources and their manager: keys, factories, the load on first reference, deferred unloading with an
// injected clock, shutdown, the static cache and paths that share a CRC-32.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "resource/tests/PackTestSupport.h"
#include "resource/tests/ResourceTestSupport.h"

using namespace restest;

namespace {

// Joins the gtest fixture to the shared one, whose members the tests use directly: files holds the
// bytes a path will load, onCreate holds hooks for new resources, now is the clock in milliseconds
// that only a test moves, and manager is the object under test. Gtest builds a new fixture for
// each test, so none of these carry over.
class ResourceManagerTest : public ::testing::Test, public CResourceFixture {};

TEST_F(ResourceManagerTest, SpellingsOfOnePathNameOneResource) {
  CTestResource* a = Get("UI/Icon\\A.TST");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->GetFileNameString(), "ui\\icon\\a.tst");
  EXPECT_EQ(Get("ui\\icon/a.tst"), a);
  EXPECT_EQ(manager->GetResourceCount(), 1u);
  EXPECT_TRUE(a->CallOnIsType(CTestResource::Type()));
  EXPECT_TRUE(a->CallOnIsType(CResource::TypeId()));
  EXPECT_FALSE(a->CallOnIsType(CResource::StringCRC32("CGraphicImage")));
  EXPECT_EQ(CResource::StringCRC32(nullptr), 0u);
  const char* text = nullptr;
  EXPECT_EQ(CResourceManager::NormalizePathKey("A/B", &text), CResourceManager::NormalizePathKey("a\\b"));
  EXPECT_STREQ(text, "a\\b");
  uint32_t created = 0, time = 0;
  manager->GetLoadStats(&created, &time);
  // One, although the path was asked for twice: the count is of objects created, and the second
  // spelling found the first object.
  EXPECT_EQ(created, 1u);
  manager->ResetFrameCounter();
  manager->GetLoadStats(&created, &time);
  EXPECT_EQ(created, 0u);
}

TEST_F(ResourceManagerTest, UnsupportedPathsAreRefusedWithALogLine) {
  struct SCase {
    const char* path;
    const char* line;
  };
  // Each expected line is searched for as a substring of the log, so an entry may leave out the
  // prefix.
  const SCase cases[] = {
      {"noextension", "ResourceManager::GetResourcePointer: NOT SUPPORT FILE noextension\n"},
      {"a.png", "NOT SUPPORT FILE a.png\n"},
      {"a.tstxxxxxx", "NOT SUPPORT FILE a.tstxxxxxx\n"},  // cut to 8 characters: "tstxxxxx"
      {"", "CResourceManager::GetResourcePointer: filename error!\n"},
  };
  for (const SCase& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(manager->GetResourcePointer(c.path), nullptr) << c.path;
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
  }
  // The extension of "a.tstxxxxxx" has 9 characters. A factory registered under the first 8 now
  // serves the same path that was refused above.
  manager->RegisterFactory("tstxxxxx", [](const char* p) { return new CTestResource(p); });
  EXPECT_NE(manager->GetResourcePointer("a.tstxxxxxx"), nullptr);
  EXPECT_EQ(manager->GetResourcePointerByType("", -1), nullptr);
  testing::internal::CaptureStderr();
  // The extension alone would have found a factory, but an explicit type is not replaced by it:
  // type 7 has none, so the path is refused.
  EXPECT_EQ(manager->GetResourcePointerByType("b.tst", 7), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("NOT SUPPORT FILE b.tst"), std::string::npos);
}

TEST_F(ResourceManagerTest, FirstReferenceLoadsAndLastReleaseUnloadsThirtySecondsLater) {
  files["data/a.tst"] = "alpha";
  CTestResource* r = Get("data/a.tst");
  // Looking a resource up only creates the object; its data is read by the first AddReference.
  EXPECT_EQ(r->GetState(), CResource::STATE_EMPTY);
  r->AddReference();
  EXPECT_EQ(r->GetState(), CResource::STATE_EXIST);
  EXPECT_EQ(r->bytes, "alpha");
  r->Release();
  // One millisecond short of the 30000 ms wait, so the update must leave the data alone.
  now += 29999;
  manager->Update();
  EXPECT_EQ(r->GetState(), CResource::STATE_EXIST);

  // Referenced again inside the 30 s: no second read.
  r->AddReference();
  // Counted from the first release, this one comes at 29999 ms, so the data is due at 59999. The
  // next update runs at 59998 and keeps it; one more millisecond unloads it.
  r->Release();  // the wait starts again
  now += 29999;
  manager->Update();
  EXPECT_EQ(r->loads, 1);
  now += 1;
  manager->Update();
  // Unloading drops the data but not the object, so r stays valid and can be loaded again below.
  EXPECT_EQ(r->GetState(), CResource::STATE_EMPTY);
  EXPECT_EQ(manager->GetUnloadCount(), 1u);

  // Due, but referenced again just before the update: it keeps its data and leaves the queue.
  r->AddReference();
  EXPECT_EQ(r->loads, 2);
  r->Release();
  now += 30000;
  r->AddReference();
  manager->Update();
  EXPECT_EQ(r->GetState(), CResource::STATE_EXIST);
  EXPECT_EQ(manager->GetUnloadCount(), 1u);
}

TEST_F(ResourceManagerTest, AtMostThirtyUnloadsAStep) {
  std::vector<CTestResource*> all;
  for (int i = 0; i < 40; ++i) {
    std::string name = "r" + std::to_string(i) + ".tst";
    files[name] = "x";
    all.push_back(Get(name.c_str()));
    all.back()->AddReference();
  }
  for (auto* r : all) r->Release();
  // All 40 fall due at the same moment. The first update takes 30 and the second the remaining 10,
  // with the clock standing still between them.
  now += 30000;
  manager->Update();
  EXPECT_EQ(manager->GetUnloadCount(), 30u);
  manager->Update();
  EXPECT_EQ(manager->GetUnloadCount(), 40u);
}

TEST_F(ResourceManagerTest, MissingFilesLetTheResourceDecide) {
  // A missing file still reaches the resource's load, with no data. This one accepts that and
  // counts as loaded; strict, below, refuses it through failEmpty.
  CTestResource* lenient = Get("missing.tst");
  lenient->AddReference();
  EXPECT_EQ(lenient->GetState(), CResource::STATE_EXIST);
  // The hook must be in place before Get, which creates the object.
  onCreate["strict.tst"] = [](CTestResource* r) { r->failEmpty = true; };
  CTestResource* strict = Get("strict.tst");
  strict->AddReference();
  EXPECT_EQ(strict->GetState(), CResource::STATE_ERROR);
  strict->AddReference();
  EXPECT_EQ(strict->loads, 1);  // failed resources are not loaded again until unloaded
  files["broken.tst"] = "FAIL";
  CTestResource* broken = Get("broken.tst");
  testing::internal::CaptureStderr();
  // Loads the bytes directly, with no reference taken. The test resource rejects "FAIL", which
  // must give a false result, a log line and the error state.
  EXPECT_FALSE(broken->LoadFromMemory(4, "FAIL"));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("CResource::LoadFromMemory Error broken.tst"),
            std::string::npos);
  EXPECT_EQ(broken->GetState(), CResource::STATE_ERROR);
}

TEST_F(ResourceManagerTest, ReloadReadsTheFileAgain) {
  files["a.tst"] = "one";
  CTestResource* r = Get("a.tst");
  r->AddReference();
  files["a.tst"] = "two";
  r->Reload();
  EXPECT_EQ(r->bytes, "two");
  EXPECT_EQ(r->GetState(), CResource::STATE_EXIST);
}

TEST_F(ResourceManagerTest, ShutdownUnloadsAtOnce) {
  files["a.tst"] = "a";
  files["b.tst"] = "b";
  files["s.tst"] = "s";
  CTestResource* a = Get("a.tst");
  CTestResource* b = Get("b.tst");
  a->AddReference();
  b->AddReference();
  a->Release();  // queued
  // Caching the same path twice must add one static reference, not two; otherwise the single
  // release at shutdown would leave s loaded.
  manager->LoadStaticCache("S.tst");
  manager->LoadStaticCache("S.tst");
  CTestResource* s = Get("s.tst");
  EXPECT_EQ(s->GetReferenceCount(), 1);
  EXPECT_EQ(s->GetState(), CResource::STATE_EXIST);

  // The clock has not moved since a was released, so its unloading here does not wait for the 30
  // s. b is still referenced and keeps its data until its own release, which then unloads at once
  // instead of queuing.
  manager->Shutdown();
  EXPECT_TRUE(IsResourceShutdown());
  EXPECT_EQ(a->GetState(), CResource::STATE_EMPTY);
  EXPECT_EQ(s->GetState(), CResource::STATE_EMPTY);  // its static reference went, and with it the data
  EXPECT_EQ(b->GetState(), CResource::STATE_EXIST);
  b->Release();
  EXPECT_EQ(b->GetState(), CResource::STATE_EMPTY);

  const int alive = CTestResource::s_alive;
  // Deletes a, b and s, so none of the three pointers may be used after this.
  manager->__DestroyResourceMap();
  EXPECT_EQ(CTestResource::s_alive, alive - 3);
  EXPECT_EQ(manager->GetResourceCount(), 0u);
}

TEST_F(ResourceManagerTest, InsertingUnderAnOccupiedKeyKeepsTheFirst) {
  auto* first = new CTestResource("first.tst");
  auto* second = new CTestResource("second.tst");
  EXPECT_EQ(manager->InsertResourcePointer(42, first), first);
  // Taken once both objects exist, so the drop by one below is the deletion of second. Inserting
  // hands over ownership: on an occupied key the new object is destroyed, and the caller must go
  // on with the returned pointer.
  const int alive = CTestResource::s_alive;
  testing::internal::CaptureStderr();
  EXPECT_EQ(manager->InsertResourcePointer(42, second), first);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("CResource::InsertResourcePointer: second.tst is already registered"),
            std::string::npos);
  EXPECT_EQ(CTestResource::s_alive, alive - 1);
  EXPECT_EQ(manager->FindResource(42), first);
}

TEST_F(ResourceManagerTest, PathsSharingAKeyAreDifferentResources) {
  const char* a = "icon\\item\\29685295.tga";
  const char* b = "icon\\item\\32060020.tga";
  // The premise of the test: both paths give the same key, so a lookup by key alone would return
  // the wrong image. The manager has to compare the names as well.
  ASSERT_EQ(CResourceManager::NormalizePathKey(a), CResourceManager::NormalizePathKey(b));
  files["icon/item/29685295.tga"] = "first image";
  files["icon/item/32060020.tga"] = "second image";
  CTestResource* ra = Get(a);
  CTestResource* rb = Get("ICON/ITEM/32060020.TGA");
  ASSERT_NE(ra, nullptr);
  ASSERT_NE(rb, nullptr);
  EXPECT_NE(ra, rb);
  EXPECT_EQ(rb->GetFileNameString(), b);
  EXPECT_EQ(Get(b), rb);
  EXPECT_EQ(Get(a), ra);
  rb->AddReference();
  EXPECT_EQ(rb->bytes, "second image");
  EXPECT_EQ(manager->GetResourceCount(), 2u);
}

TEST_F(ResourceManagerTest, DumpStatsListsLoadedResourcesBySizeThenByLoadTime) {
  const uint32_t imageType = CResource::StringCRC32("CGraphicImage");
  files["big.tga"] = "x";
  files["small.tga"] = "x";
  files["sheet.sub"] = "x";
  files["data.tst"] = "x";
  // The extra type makes these three answer as images. sheet.sub still prints 0.0 below, not the
  // 1.0 that 16 x 16 would give, so a .sub file is not measured by its dimensions.
  for (const char* name : {"big.tga", "small.tga", "sheet.sub"})
    onCreate[name] = [imageType](CTestResource* r) { r->extraType = imageType; };
  onCreate["data.tst"] = [this](CTestResource* r) { r->onLoad = [this] { now += 7; }; };
  // The hook is called without a check, so each .sub path requested in this test needs an entry in
  // onCreate.
  manager->RegisterFactory("sub", [this](const char* path) {
    auto* r = new CTestResource(path);
    onCreate[path](r);
    return r;
  });
  manager->SetImageSizeFunction([](const CResource& image, uint32_t& w, uint32_t& h) {
    w = image.GetFileNameString() == "big.tga" ? 64 : 16;
    h = 16;
    return true;
  });
  for (const char* name : {"small.tga", "big.tga", "sheet.sub"}) Get(name)->AddReference();
  ASSERT_TRUE(Get("data.tst")->LoadFromMemory(1, "x"));  // the build is timed: 7 ms
  // Never referenced, so it has no data and must not appear in either list.
  Get("unloaded.tst");

  packtest::CTempDir dir;
  const std::string out = (dir.Path() / "stats.txt").string();
  ASSERT_TRUE(manager->DumpStats(out.c_str()));
  std::ifstream in(out);
  std::stringstream text;
  // The first list is ordered by size, the second by load time, where the three that took 0 ms
  // follow in the order of the first list. The images come to 5 KiB, about 0.005 MiB, which prints
  // as 0.00mb.
  text << in.rdbuf();
  // 64 x 16 x 4 = 4 KiB and 16 x 16 x 4 = 1 KiB; the sub-image file and the data file are not on disk.
  EXPECT_EQ(text.str(),
            "   4.0 big.tga\n   1.0 small.tga\n   0.0 sheet.sub\n   0.0 data.tst\ntotal: 0.00mb"
            "7    data.tst\n0    big.tga\n0    small.tga\n0    sheet.sub\ntotal: 0.00mb");
  // The parent folder does not exist, so the output file cannot be opened and the dump reports
  // failure.
  EXPECT_FALSE(manager->DumpStats((dir.Path() / "no/such/folder").string().c_str()));
}

TEST_F(ResourceManagerTest, DumpStatsTakesTheSizeOfAFileOnDiskByItsPath) {
  packtest::CTempDir dir;
  // Puts the working folder back even when an ASSERT leaves the test early. Declared after dir, it
  // is destroyed first, so the process has left the temporary folder before dir goes away.
  struct SWorkingFolder {
    std::filesystem::path old = std::filesystem::current_path();
    ~SWorkingFolder() { std::filesystem::current_path(old); }
  } restore;
  std::filesystem::current_path(dir.Path());
  packtest::WriteFile("ui/sheet.sub", std::vector<unsigned char>(3072, 'x'));
  // The load gets this single byte, while the file on disk has 3072. The 3.0 expected below
  // therefore proves that the size comes from the disk: 3072 / 1024.
  files["ui/sheet.sub"] = "x";
  manager->RegisterFactory("sub", [](const char* path) { return new CTestResource(path); });
  Get("UI/Sheet.sub")->AddReference();
  ASSERT_TRUE(manager->DumpStats("stats.txt"));
  std::ifstream in("stats.txt");
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first, "   3.0 ui\\sheet.sub");
}

}  // namespace
