/*
 * Checks the path, folder and file helpers against a real file system rather than fakes. Each test
 * starts in an empty folder of its own that is also the current folder, so the relative names in
 * the test bodies land there and vanish with it. RecordingDir turns the callbacks of a folder walk
 * into lists that can be compared. The pure string helpers run from tables, many with outputs
 * filled beforehand to show whether a helper overwrites, appends or leaves them alone.
 */
#include "core/Paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A fresh folder that is the current folder for the test's duration.
class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    // The process id and the test's name keep test processes running side by side apart. An id can
    // come round again, so leftovers under the same name are cleared first.
    dir_ = fs::temp_directory_path() /
           ("qv_paths_" + std::to_string(getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
  }
  void TearDown() override {
    // Step out before deleting: if the current folder were gone, current_path() in the next SetUp
    // would throw.
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  static void Touch(const fs::path& path, const std::string& content = "x") {
    // A bare file name has an empty parent path, which create_directories cannot make, so "."
    // stands in for it.
    fs::create_directories(path.parent_path().empty() ? "." : path.parent_path());
    std::ofstream(path) << content;
  }
  fs::path old_, dir_;
};

class RecordingDir : public CDir {
 public:
  std::vector<std::string> files, folders;
  // Negative means no limit.
  int stopAfter = -1;

 protected:
  bool OnFolder(const char*, const char* folderPath, const char* name) override {
    // The two parts are joined without a separator, so the expected "w/sub.dir" also shows that
    // folderPath arrives with its slash, even when Walk was given plain "w".
    folders.push_back(std::string(folderPath) + name);
    return Continue();
  }
  bool OnFile(const char* folderPath, const char* name) override {
    files.push_back(std::string(folderPath) + name);
    return Continue();
  }

 private:
  // False ends the walk. The entry just recorded is already counted: with stopAfter 2 the first
  // gives 1 < 2 and goes on, the second gives 2 < 2 and stops.
  bool Continue() { return stopAfter < 0 || static_cast<int>(files.size() + folders.size()) < stopAfter; }
};

// A folder's entries come in no fixed order, so the names are compared as a set.
std::set<std::string> Sorted(const std::vector<std::string>& v) { return {v.begin(), v.end()}; }

TEST_F(PathsTest, WalkFiltersByExtension) {
  for (const char* name : {"c.tga", "d.dds", "e.TGA", "noext", ".hidden.tga", "f.txt"}) Touch(fs::path("w") / name);
  fs::create_directories("w/sub.dir");

  const struct {
    const char* filter;
    bool check;
    std::set<std::string> files;
  } cases[] = {
      {"tga;dds", true, {"w/c.tga", "w/d.dds"}},  // two extensions compare exactly
      {"tga", true, {"w/c.tga", "w/e.TGA"}},      // one compares ignoring case
      {"*.*", false, {"w/c.tga", "w/d.dds", "w/e.TGA", "w/f.txt"}},
  };
  for (const auto& c : cases) {
    RecordingDir dir;
    dir.Walk(c.filter, "w", c.check);
    EXPECT_EQ(Sorted(dir.files), c.files) << c.filter;
    // The filter applies to files alone: the subfolder is reported in each of the three cases.
    EXPECT_EQ(dir.folders, std::vector<std::string>{"w/sub.dir"}) << c.filter;
  }

  RecordingDir stopping;
  stopping.stopAfter = 2;
  stopping.Walk("*.*", "w/", false);
  // Only the sum is checked, because which two of the five entries come first depends on the file
  // system.
  EXPECT_EQ(stopping.files.size() + stopping.folders.size(), 2u);

  RecordingDir missing;
  missing.Walk("*.*", "no/such/folder", false);
  EXPECT_TRUE(missing.files.empty());
}

TEST_F(PathsTest, RemoveDirectoryTreeDeletesEverythingButNeverFollowsLinks) {
  Touch("tree/a.txt");
  Touch("tree/Upper/B.txt");
  Touch("tree/Upper/deeper/c.bin");
  Touch("tree/.hidden/d.txt");  // passed over by the walk, so its folder stays
  // Read-only files must go too.
  chmod("tree/a.txt", 0444);
  Touch("outside/keep.txt");
  // The target is absolute because a relative one would be resolved from the link's own folder,
  // not from the current one.
  fs::create_directory_symlink(dir_ / "outside", "tree/link.dir");
  fs::create_symlink(dir_ / "outside/keep.txt", "tree/Upper/file-link.txt");

  // A link in place of the tree is not walked, with or without a trailing separator.
  fs::create_directory_symlink(dir_ / "outside", "linked-tree");
  EXPECT_FALSE(RemoveDirectoryTree("linked-tree"));
  // A trailing separator makes the system resolve the link to its target, so this spelling needs
  // its own check.
  EXPECT_FALSE(RemoveDirectoryTree("linked-tree/"));
  EXPECT_TRUE(fs::exists("outside/keep.txt"));

  EXPECT_FALSE(RemoveDirectoryTree("tree"));  // the hidden folder keeps it from going
  EXPECT_TRUE(fs::exists("tree/.hidden/d.txt"));
  EXPECT_FALSE(fs::exists("tree/Upper"));
  EXPECT_FALSE(fs::exists("tree/a.txt"));
  // is_symlink looks at the link itself, where exists would follow it to the outside folder.
  EXPECT_FALSE(fs::is_symlink("tree/link.dir"));
  EXPECT_TRUE(fs::exists("outside/keep.txt"));

  fs::remove_all("tree/.hidden");
  Touch("tree/again/x.y");
  Touch("tree/noext");  // names without "." are passed over by the walk as well
  EXPECT_FALSE(RemoveDirectoryTree("tree"));
  fs::remove("tree/noext");
  EXPECT_TRUE(RemoveDirectoryTree("tree"));
  EXPECT_FALSE(fs::exists("tree"));
  EXPECT_TRUE(fs::exists("outside/keep.txt"));
}

TEST_F(PathsTest, PathParts) {
  // The directory keeps its closing separator, of either kind. The extension starts after the last
  // dot of the file name, so "c.tar.gz" splits into "c.tar" and "gz", while the dot in "a.b/c"
  // belongs to a folder and gives no extension.
  const struct {
    const char* path;
    const char* directory;
    const char* file;
    const char* extension;
    const char* name;  // SplitPath's name without extension
  } cases[] = {
      {"a/b/c.txt", "a/b/", "c.txt", "txt", "c"},
      {"c.txt", "", "c.txt", "txt", "c"},
      {"a\\b\\c.tar.gz", "a\\b\\", "c.tar.gz", "gz", "c.tar"},
      {"a.b/c", "a.b/", "c", "", "c"},
      {"a/c.tga", "a/", "c.tga", "tga", "c"},
      {"folder/", "folder/", "", "", ""},
      {"", "", "", "", ""},
  };
  for (const auto& c : cases) {
    // The "?" must be replaced even when the part is empty, as the directory of "c.txt" is.
    std::string directory = "?", file = "?", extension;
    GetDirectoryPart(c.path, directory);
    GetFileNamePart(c.path, file);
    GetFileExtension(c.path, std::strlen(c.path), extension);
    EXPECT_EQ(directory, c.directory) << c.path;
    EXPECT_EQ(file, c.file) << c.path;
    EXPECT_EQ(extension, c.extension) << c.path;
    EXPECT_STREQ(GetDirectoryPartStatic(c.path), c.directory);

    // SplitPathStrings appends to its outputs, so the "<" stays in front: "c.txt" gives "<", "<c"
    // and "<txt".
    std::string d = "<", n = "<", e = "<";
    SplitPathStrings(c.path, std::strlen(c.path), d, n, e);
    EXPECT_EQ(d, std::string("<") + c.directory) << c.path;
    EXPECT_EQ(n, std::string("<") + c.name) << c.path;
    EXPECT_EQ(e, std::string("<") + c.extension) << c.path;
  }

  // Absent parts stay unwritten; long parts are cut to their buffer.
  char d[8] = "keep", n[4] = "kep", e[8] = "keep";
  // The 4-byte name buffer holds three characters of "noext" and the terminator.
  SplitPathBuffers("noext", 5, d, sizeof(d), n, sizeof(n), e, sizeof(e));
  EXPECT_STREQ(d, "keep");
  EXPECT_STREQ(n, "noe");
  EXPECT_STREQ(e, "keep");
}

TEST_F(PathsTest, NormalisingAndPrefixes) {
  std::string path = "D:\\Drel Work\\Effect.MSE";
  NormalizeSlashLower(path);
  EXPECT_EQ(path, "d:/drel work/effect.mse");
  char text[] = "ABC\\def";
  LowerCaseCString(text);
  EXPECT_STREQ(text, "abc\\def");
  NormalizeSlashLowerCString(text);
  EXPECT_STREQ(text, "abc/def");
  char buffer[8] = "xxxxxxx";
  // Only three characters are written. The string ends at the terminator the array already had, so
  // callers must supply their own.
  CopyNormalizedPathToBuffer("A\\B", buffer);
  EXPECT_STREQ(buffer, "a/bxxxx");  // no terminator written

  std::string rest = "unchanged";
  // The prefix matches regardless of case and slash direction, but the rest is cut from the path
  // as given and keeps its capitals.
  EXPECT_TRUE(StripPathPrefix("D:\\Game\\", "d:/game/Pack/Item.eix", rest));
  EXPECT_EQ(rest, "Pack/Item.eix");
  rest = "unchanged";
  EXPECT_FALSE(StripPathPrefix("d:/game/", "d:/game/", rest));  // not strictly shorter
  EXPECT_FALSE(StripPathPrefix("d:/other/", "d:/game/x", rest));
  EXPECT_EQ(rest, "unchanged");

  EXPECT_TRUE(IsDrivePath("c:/x"));
  EXPECT_FALSE(IsDrivePath("/x/y"));
}

TEST_F(PathsTest, CreateDirectoryPathMakesEveryFolderButTheLast) {
  // The drive is dropped, so the folders appear below the current folder.
  CreateDirectoryPath("c:/x/y/z.txt");
  EXPECT_TRUE(fs::is_directory("x/y"));
  EXPECT_FALSE(fs::exists("x/y/z.txt"));
  // With a separator at the end the last name is empty, so "r" counts as a folder and is made.
  CreateDirectoryPath("p\\q\\r\\");
  EXPECT_TRUE(fs::is_directory("p/q/r"));
  CreateDirectoryPath("x/y/again");  // existing folders are fine
  EXPECT_TRUE(fs::is_directory("x/y"));
  CreateDirectoryPath((dir_ / "abs/sub/file").c_str());
  EXPECT_TRUE(fs::is_directory("abs/sub"));

  // A folder counts as existing as well.
  EXPECT_TRUE(FileExistsOnDisk("x"));
  EXPECT_FALSE(FileExistsOnDisk("x/y/z.txt"));
}

TEST_F(PathsTest, ProcessFolders) {
  std::string cwd;
  CurrentDirWithSlash(cwd);
  EXPECT_EQ(cwd, fs::current_path().string() + "/");
  std::string module;
  GetModulePath(module);
  // Compares the files behind the two paths, not their spelling. On Linux /proc/self/exe leads to
  // the running program.
  EXPECT_TRUE(fs::equivalent(module, "/proc/self/exe"));
}

TEST_F(PathsTest, FormattingIntoBuffers) {
  EXPECT_STREQ(FormatStatic("%s-%d", "a", 5), "a-5");
  EXPECT_EQ(std::strlen(FormatStatic("%s", std::string(400, 'x').c_str())), 255u);

  char buffer[12] = "n=";
  // Twelve bytes hold "n=", nine of the ten digits and the terminator.
  AppendUInt(buffer, sizeof(buffer), 4000000000u);
  EXPECT_STREQ(buffer, "n=400000000");  // cut to the buffer
  char digits[16] = "v";
  // Both the sign and the fraction are dropped.
  AppendIntegerDigits(digits, sizeof(digits), -123.9);
  EXPECT_STREQ(digits, "v123");
}

TEST_F(PathsTest, FileBaseModes) {
  CFileBase file;
  EXPECT_TRUE(file.IsClosed());
  EXPECT_FALSE(file.Open("missing.bin", CFileBase::FILEMODE_READ));
  EXPECT_TRUE(file.IsClosed());

  ASSERT_TRUE(file.Open("data.bin", CFileBase::FILEMODE_WRITE));  // created
  EXPECT_EQ(file.GetSize(), 0u);
  ASSERT_TRUE(file.Write("hello world", 11));
  EXPECT_EQ(file.GetSize(), 11u);
  file.Seek(100);  // clamped to the size
  EXPECT_EQ(file.Tell(), 11u);
  file.Seek(6);
  // Read delivers raw bytes, so the zeroed sixth byte ends the string.
  char buffer[6] = {};
  ASSERT_TRUE(file.Read(buffer, 5));
  EXPECT_STREQ(buffer, "world");
  file.Skip(-5);
  EXPECT_EQ(file.Tell(), 6u);
  EXPECT_STREQ(file.GetFileName(), "data.bin");
  file.Close();
  EXPECT_EQ(file.GetSize(), 0u);

  ASSERT_TRUE(file.Open("data.bin", CFileBase::FILEMODE_READ));
  EXPECT_EQ(file.GetSize(), 11u);
  EXPECT_FALSE(file.Write("x", 1));  // read only
  // Opened while data.bin is still open, with no Close between. Mode 0 creates a file that is not
  // there.
  ASSERT_TRUE(file.Open("other.bin", 0));
  EXPECT_TRUE(fs::exists("other.bin"));
}

TEST_F(PathsTest, TemporaryFilesAreUniqueAndDeleted) {
  const std::string a = TempFileName();
  const std::string b = TempFileName("property");
  ASSERT_FALSE(a.empty());
  EXPECT_TRUE(fs::exists(a));
  EXPECT_NE(a, b);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(fs::path(a).filename().string().rfind("tvk", 0), 0u);
  EXPECT_EQ(fs::path(b).filename().string().rfind("pro", 0), 0u);
  fs::remove(a);
  fs::remove(b);

  // Held outside the block, as a copy, because the name is needed after the object is gone.
  std::string name;
  {
    CTempFile temp;
    ASSERT_FALSE(temp.IsClosed());
    name = temp.GetFileName();
    EXPECT_TRUE(temp.Write("abc", 3));
    // The size is read while the file is still open, so written bytes must reach it without
    // waiting for a close.
    EXPECT_EQ(fs::file_size(name), 3u);
  }
  EXPECT_FALSE(fs::exists(name));
}

}  // namespace
