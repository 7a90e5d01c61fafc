// The update folder, its lock, the stored manifests and the file-system operations beneath them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Shared/src/client_update/LocalState.h"
#include "Shared/tests/UpdateTestSupport.h"

namespace quorvan::update::test {
namespace {

// Exercises the update folder and its file operations on a real file system. SetUp gives each test
// a game folder and, beside it, an outside folder with one file that must survive. Many tests
// plant a link, file or folder where something else belongs, call one operation, then check both
// the repaired place and the outside file. Operations return a result holding an error or a value;
// a look-up that finds nothing is a success with an empty value inside. SetUp does not create the
// update folder: taking the lock does, and tests without a lock create it themselves.
class LocalStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    game = dir.path() / "game";
    outside = dir.path() / "outside";
    fs::create_directories(game);
    fs::create_directories(outside);
    // An operation that followed a link into outside would change this content or leave another
    // name beside it, so tests compare the text, the folder listing or both.
    write_file(outside / "precious", "do not touch");
  }
  fs::path folder() const { return update_folder_of(game); }

  TempDir dir;
  fs::path game;
  fs::path outside;
};

// Lists one level only and gives links by their own name. The sort is needed because
// directory_iterator promises no order, while callers compare with a fixed list.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Three obstacles are planted in turn: a link for the folder, a plain file for the folder, and a
// link for the lock file. Each must be replaced by the real thing, with the link's target left
// alone.
TEST_F(LocalStateTest, LockRepairsWhatStandsInPlaceOfTheFolderAndNeverFollowsALink) {
  fs::create_directory_symlink(outside, folder());
  {
    // The lock lives in an inner scope so that it is released at the closing brace. Otherwise the
    // later acquisitions in this test would be refused as a second holder.
    auto lock = acquire_update_lock(game);
    ASSERT_TRUE(lock) << lock.error().full_text();
    EXPECT_FALSE(fs::is_symlink(folder()));
    EXPECT_TRUE(fs::is_directory(folder()));
    EXPECT_TRUE(fs::is_regular_file(folder() / "lock"));
  }
  // Had the lock been made through the link, the listing would also show "lock" here.
  EXPECT_EQ(names_in(outside), std::vector<std::string>{"precious"});

  // The first round left a real folder behind; it has to go before a plain file can take its name.
  fs::remove_all(folder());
  write_file(folder(), "a file where the folder belongs");
  fs::path lock_link_target = outside / "lock-target";
  {
    auto lock = acquire_update_lock(game);
    ASSERT_TRUE(lock) << lock.error().full_text();
    EXPECT_TRUE(fs::is_directory(folder()));
  }
  // create_symlink fails when the name is taken, so any lock file left by the previous round is
  // removed first.
  fs::remove(folder() / "lock");
  fs::create_symlink(outside / "precious", folder() / "lock");
  {
    auto lock = acquire_update_lock(game);
    ASSERT_TRUE(lock) << lock.error().full_text();
    EXPECT_FALSE(fs::is_symlink(folder() / "lock"));
  }
  // Opening the lock through the link could have truncated or rewritten this file.
  EXPECT_EQ(read_file(outside / "precious"), "do not touch");
}

// Covers a second attempt in the same process, one from a child process, and one after the
// release.
TEST_F(LocalStateTest, ASecondHolderFailsAtOnceUntilTheFirstReleases) {
  auto first = acquire_update_lock(game);
  ASSERT_TRUE(first);
  auto second = acquire_update_lock(game);
  ASSERT_FALSE(second);
  // message() gives the outermost text only. The chain must be longer than that one entry, so the
  // underlying cause is kept too.
  EXPECT_EQ(second.error().message(), "já existe uma atualização em andamento");
  EXPECT_GE(second.error().chain().size(), 2u) << "the system's reason is attached";

  // Another process is refused as well while the lock is held.
  pid_t child = ::fork();
  // The child reports through its exit code, 0 meaning it was refused. It leaves with _exit, so
  // the lock object and the temporary folder it inherited are not destroyed a second time in the
  // child, and gtest does not go on running there.
  if (child == 0) _exit(acquire_update_lock(game) ? 1 : 0);
  int status = 0;
  ::waitpid(child, &status, 0);
  // WIFEXITED comes first because WEXITSTATUS means nothing for a child ended by a signal.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  { auto released = std::move(first); }
  // The holder was moved into a block that has ended, which destroys it and frees the lock, so a
  // new attempt succeeds.
  EXPECT_TRUE(acquire_update_lock(game));
}

TEST_F(LocalStateTest, LocalManifestIsReadWithItsExactBytes) {
  auto lock = acquire_update_lock(game);
  ASSERT_TRUE(lock);
  // Before anything is stored, the outer result is a success and the inner value is empty: a
  // missing manifest is no error.
  auto none = load_local_manifest(folder(), "installed.json", test_key().public_text);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  Manifest m = make_manifest(3, {make_entry("app.bin", "exe"), make_entry("pack/root.qvp", "root")});
  // The blanks and the newline are not part of the serialized form. Bytes rebuilt from the parsed
  // values would lack them, so the comparison below passes only if the raw file content is kept.
  const std::string bytes = "  " + signed_json(m) + "\n";
  write_file(folder() / "installed.json", bytes);
  // A staged file beside a valid manifest must still be there after loading; only an invalid
  // manifest empties the folder.
  write_file(folder() / "0.next", "staged");
  auto loaded = load_local_manifest(folder(), "installed.json", test_key().public_text);
  ASSERT_TRUE(loaded) << loaded.error().full_text();
  ASSERT_TRUE(*loaded);
  EXPECT_EQ((*loaded)->bytes, bytes);
  EXPECT_TRUE(manifests_equal((*loaded)->manifest, m));
  EXPECT_TRUE(fs::exists(folder() / "0.next"));
}

// An invalid stored manifest costs everything in the folder but the lock, and is not reported.
TEST_F(LocalStateTest, InvalidLocalManifestEmptiesTheFolderExceptTheLock) {
  Manifest m = make_manifest(3, {make_entry("app.bin", "exe"), make_entry("pack/root.qvp", "root")});
  // Each plant puts one kind of invalid manifest at the path it is given. The lambdas hold m by
  // reference, which is sound because they run only inside this test.
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> plant;
  } cases[] = {
      {"signed by another key", [&](const fs::path& p) { write_file(p, signed_json(m, other_key())); }},
      {"fails validation",
       [&](const fs::path& p) {
         // signed_json signs the changed copy with the right key, so the signature holds and the
         // channel alone causes the refusal.
         Manifest bad = m;
         bad.channel = "x";
         write_file(p, signed_json(bad));
       }},
      {"not JSON", [&](const fs::path& p) { write_file(p, "garbage"); }},
      {"one byte over the limit",
       [&](const fs::path& p) {
         write_file(p, signed_json(m));
         fs::resize_file(p, kLocalManifestLimit + 1);  // a sparse tail: the size alone refuses it
       }},
      {"a folder", [&](const fs::path& p) { fs::create_directories(p / "inner"); }},
      {"a link to a valid manifest",
       [&](const fs::path& p) {
         // Three steps up from the manifest lead through the update folder and the game folder to
         // the temporary root, where outside lies. The target is a valid manifest, so being a link
         // is the only reason to refuse it.
         write_file(p.parent_path().parent_path().parent_path() / "outside" / "valid.json", signed_json(m));
         fs::create_symlink(p.parent_path().parent_path().parent_path() / "outside" / "valid.json", p);
       }},
  };
  // Each round takes the lock anew and releases it at the end of the body. The wipe checked in one
  // round also frees the name installed.json for the next plant.
  for (const auto& c : cases) {
    auto lock = acquire_update_lock(game);
    ASSERT_TRUE(lock);
    // These neighbours are sound in themselves, a signed manifest, a staged file and a folder with
    // content, yet all must go together with the bad manifest.
    write_file(folder() / "pending.json", signed_json(m));
    write_file(folder() / "3.next", "staged");
    fs::create_directories(folder() / "sub");
    write_file(folder() / "sub" / "x", "y");
    c.plant(folder() / "installed.json");
    auto loaded = load_local_manifest(folder(), "installed.json", test_key().public_text);
    // The caller sees the same answer as for a manifest that was never stored: success with an
    // empty value.
    ASSERT_TRUE(loaded) << c.name << ": " << loaded.error().full_text();
    EXPECT_FALSE(*loaded) << c.name;
    EXPECT_EQ(names_in(folder()), std::vector<std::string>{"lock"}) << c.name;
  }
  // The wipe removes the link and not the file it points to.
  EXPECT_TRUE(fs::exists(outside / "valid.json"));
  EXPECT_EQ(read_file(outside / "precious"), "do not touch");
}

// A manifest that cannot be read at all is reported, and the staged work stays.
TEST_F(LocalStateTest, UnreadableLocalManifestIsAnErrorAndWipesNothing) {
  // The folder itself lists fine; only the look-up of the stored manifest fails (its name is longer than
  // the file system allows), so a wipe would reach the staged work.
  auto lock = acquire_update_lock(game);
  ASSERT_TRUE(lock);
  write_file(folder() / "3.next", "staged");
  write_file(folder() / "pending.json", "{}");
  // The name has 300 characters, while common file systems allow 255 bytes, so the look-up fails
  // with something other than "not found".
  auto unreadable = load_local_manifest(folder(), std::string(300, 'i'), test_key().public_text);
  EXPECT_FALSE(unreadable);
  EXPECT_EQ(names_in(folder()), (std::vector<std::string>{"3.next", "lock", "pending.json"}));

  fs::create_directory_symlink(dir.path() / "loop", dir.path() / "loop");  // every look-up through it fails
  // Here the folder itself cannot be resolved, and that too must come back as an error and not as
  // an absent manifest.
  auto loaded = load_local_manifest(dir.path() / "loop", "installed.json", test_key().public_text);
  EXPECT_FALSE(loaded);

  // The failure is a link loop, not a missing path, so it must not be taken for the success that a
  // missing path gives.
  auto removed = remove_path(dir.path() / "loop" / "x");
  ASSERT_FALSE(removed) << "only a missing path counts as removed";
  EXPECT_EQ(removed.error().message(), "falha ao remover " + (dir.path() / "loop" / "x").string());
}

// The destination starts as a link and a leftover pending.new lies beside it. The write must
// replace the link itself and leave no pending.new behind.
TEST_F(LocalStateTest, AtomicWriteReplacesALinkAndAStaleTemporary) {
  fs::create_directories(folder());
  fs::create_symlink(outside / "precious", folder() / "pending.json");
  write_file(folder() / "pending.new", "stale");
  ASSERT_TRUE(write_file_atomically(folder() / "pending.json", "fresh"));
  EXPECT_FALSE(fs::is_symlink(folder() / "pending.json"));
  EXPECT_EQ(read_file(folder() / "pending.json"), "fresh");
  EXPECT_FALSE(fs::exists(folder() / "pending.new"));
  EXPECT_EQ(read_file(outside / "precious"), "do not touch");
  // The same call also has to work when there is no earlier file to replace.
  ASSERT_TRUE(write_file_atomically(folder() / "download.id", "objects/x"));
  EXPECT_EQ(read_file(folder() / "download.id"), "objects/x");
}

TEST_F(LocalStateTest, RemovePathNeverFollowsLinks) {
  EXPECT_TRUE(remove_path(game / "missing"));
  // Even the parent is missing here; that counts as already removed, just like a missing last
  // component.
  EXPECT_TRUE(remove_path(game / "missing" / "below"));
  fs::create_directories(game / "tree" / "a" / "b");
  write_file(game / "tree" / "a" / "b" / "f", "x");
  // Links are planted inside the tree at two depths, one to a folder and one to a file. A removal
  // that descended through the first would delete the outside content.
  fs::create_directory_symlink(outside, game / "tree" / "to-outside");
  fs::create_symlink(outside / "precious", game / "tree" / "a" / "file-link");
  ASSERT_TRUE(remove_path(game / "tree"));
  EXPECT_FALSE(fs::exists(game / "tree"));
  // Now the path handed in is itself a link, so only the link may be removed.
  fs::create_directory_symlink(outside, game / "dir-link");
  ASSERT_TRUE(remove_path(game / "dir-link"));
  EXPECT_EQ(read_file(outside / "precious"), "do not touch");
}

TEST_F(LocalStateTest, RenameNeverDeletesAFolderWithContent) {
  write_file(game / "src1", "one");
  write_file(game / "target-file", "old");
  ASSERT_TRUE(rename_replacing(game / "src1", game / "target-file"));
  EXPECT_EQ(read_file(game / "target-file"), "one");

  write_file(game / "src2", "two");
  fs::create_directories(game / "empty-folder");
  // A plain rename cannot put a file over a folder, even an empty one, so success means the empty
  // folder was cleared out of the way.
  ASSERT_TRUE(rename_replacing(game / "src2", game / "empty-folder"));
  EXPECT_EQ(read_file(game / "empty-folder"), "two");

  write_file(game / "src3", "three");
  fs::create_directories(game / "user-folder");
  write_file(game / "user-folder" / "diary.txt", "mine");
  // A folder with content may hold the user's files, so the call refuses. The source must also
  // stay where it was, so that nothing is lost on either side.
  auto refused = rename_replacing(game / "src3", game / "user-folder");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "pasta com conteúdo no lugar de " + (game / "user-folder").string());
  EXPECT_EQ(read_file(game / "user-folder" / "diary.txt"), "mine");
  EXPECT_TRUE(fs::exists(game / "src3"));

  write_file(game / "src4", "four");
  fs::create_symlink(outside / "precious", game / "link-target");
  // The new file takes the place of the link; writing through it would have changed the outside
  // file.
  ASSERT_TRUE(rename_replacing(game / "src4", game / "link-target"));
  EXPECT_FALSE(fs::is_symlink(game / "link-target"));
  EXPECT_EQ(read_file(outside / "precious"), "do not touch");
}

TEST_F(LocalStateTest, EnsureRealDirectoryReplacesFilesAndLinks) {
  write_file(game / "lib", "a file named lib");
  ASSERT_TRUE(ensure_real_directory(game / "lib"));
  EXPECT_TRUE(fs::is_directory(game / "lib"));
  fs::create_directory_symlink(outside, game / "bgm");
  ASSERT_TRUE(ensure_real_directory(game / "bgm"));
  EXPECT_TRUE(fs::is_directory(game / "bgm"));
  EXPECT_FALSE(fs::is_symlink(game / "bgm"));
  write_file(game / "lib" / "kept.pyc", "x");
  // A second call on a folder that is already real must change nothing, so the file inside it
  // survives.
  ASSERT_TRUE(ensure_real_directory(game / "lib"));
  EXPECT_TRUE(fs::exists(game / "lib" / "kept.pyc"));
  EXPECT_EQ(names_in(outside), std::vector<std::string>{"precious"});
}

TEST_F(LocalStateTest, ResolveLocalPathWalksComponentByComponent) {
  write_file(game / "lib", "a file named lib");
  // With true as the last argument, folders on the way are created and a file standing in for one
  // is replaced. The answer is in lower case: LIB/Sub/UI.pyc becomes lib/sub/ui.pyc.
  auto created = resolve_local_path(game, "LIB/Sub/UI.pyc", true);
  ASSERT_TRUE(created) << created.error().full_text();
  EXPECT_EQ(*created, game / "lib" / "sub" / "ui.pyc");
  EXPECT_TRUE(fs::is_directory(game / "lib" / "sub"));

  // With false nothing is created, and the path is still returned although its folders do not
  // exist.
  auto missing = resolve_local_path(game, "bgm/a/b.mp3", false);
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, game / "bgm" / "a" / "b.mp3");
  EXPECT_FALSE(fs::exists(game / "bgm"));

  fs::create_directory_symlink(outside, game / "pack");
  // Without repair a link on the way is an error, which names the component that redirects (pack)
  // and not the whole path asked for.
  auto redirected = resolve_local_path(game, "pack/x.qvp", false);
  ASSERT_FALSE(redirected);
  EXPECT_EQ(redirected.error().full_text(), "caminho redirecionado: " + (game / "pack").string());

  auto repaired = resolve_local_path(game, "pack/x.qvp", true);
  ASSERT_TRUE(repaired);
  EXPECT_FALSE(fs::is_symlink(game / "pack"));
  EXPECT_EQ(names_in(outside), std::vector<std::string>{"precious"});
}

TEST_F(LocalStateTest, MetadataRefusesLinks) {
  fs::create_symlink(outside / "precious", game / "l");
  auto md = metadata_without_redirect(game / "l");
  ASSERT_FALSE(md);
  EXPECT_EQ(md.error().full_text(), "caminho redirecionado: " + (game / "l").string());
  // A missing path is a success with an empty value, so callers must check both levels, as the
  // test below does for the real file.
  auto none = metadata_without_redirect(game / "nothing");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  write_file(game / "f", "12345");
  auto file = metadata_without_redirect(game / "f");
  ASSERT_TRUE(file && *file);
  EXPECT_EQ((*file)->size, 5u);
  EXPECT_EQ((*file)->type, EntryType::file);
}

TEST_F(LocalStateTest, RemoveTempFilesLeavesStagedFiles) {
  fs::create_directories(folder());
  for (const char* name : {"error.txt", "download.gz", "download.id", "game.download.gz", "game.download.id", "0.next",
                           "0.part", "game.next", "pending.json", "installed.json", "lock"})
    write_file(folder() / name, "x");
  // The name begins like a temporary file but ends otherwise, so it must not be matched by its
  // beginning.
  fs::create_symlink(outside / "precious", folder() / "download.gz.link");
  ASSERT_TRUE(remove_temp_files(folder()));
  // Of the twelve names planted, error.txt and the four download files go and seven stay, in the
  // sorted order of names_in.
  EXPECT_EQ(names_in(folder()), (std::vector<std::string>{"0.next", "0.part", "download.gz.link", "game.next",
                                                          "installed.json", "lock", "pending.json"}));
}

TEST_F(LocalStateTest, FileMatchesEntryOnlyForTheSameRegularFile) {
  const std::string content = "the installed file";
  PatchFile entry = make_entry("bgm/a.mp3", content);
  write_file(game / "same", content);
  // Same length as the original with only the first letter changed, so the size cannot tell them
  // apart and the digest must.
  write_file(game / "changed", std::string(content).replace(0, 1, "T"));
  write_file(game / "longer", content + "!");
  fs::create_directories(game / "folder");
  // The link leads to a file that would match; it is refused for being a link.
  fs::create_symlink(game / "same", game / "link");
  ::mkfifo((game / "fifo").c_str(), 0644);
  PatchFile upper = entry;
  // The digest is hex text, and the same digits in capitals must count as the same digest.
  for (auto& c : upper.sha256) c = char(std::toupper(c));
  struct Case {
    const char* name;
    const PatchFile& entry;
    bool expected;
  } cases[] = {{"same", entry, true},     {"same", upper, true},    {"changed", entry, false},
               {"longer", entry, false},  {"folder", entry, false}, {"link", entry, false},
               {"missing", entry, false}, {"fifo", entry, false},   {"same/under-a-file", entry, false}};
  for (const auto& c : cases) {
    // A mismatch of any kind listed is a plain false, not an error, even for a path beneath a
    // regular file. The fifo case needs the type checked before opening: reading a fifo without a
    // writer would block the test.
    auto r = file_matches_entry(game / c.name, c.entry);
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(*r, c.expected) << c.name;
  }
}

TEST_F(LocalStateTest, FileDigestNamesTheFileItCannotOpen) {
  auto r = sha256_file_hex(game / "missing");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "falha ao abrir " + (game / "missing").string());
  write_file(game / "abc", "abc");
  // This is the well-known SHA-256 test vector for the three bytes "abc".
  EXPECT_EQ(*sha256_file_hex(game / "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  int calls = 0;
  // The callback returns true to go on and false to stop. The first call raises calls to 1, and 1
  // < 1 is false, so the work stops there. It must therefore be asked at least once even for a
  // tiny file.
  auto stopped = sha256_file_hex(game / "abc", [&] { return ++calls < 1; });
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().message(), "atualização cancelada");
}

}  // namespace
}  // namespace quorvan::update::test
