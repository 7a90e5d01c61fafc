/*
 * Puts staged files in place and keeps the records that say which release is installed.
 * commit_update finishes a normal run: it renames the staged files, deletes what the old release
 * left behind, then updates the installed record and the version floor and removes "pending.json"
 * last. apply_pending_update replaces only the executable, after taking the update lock and
 * checking the pending manifest against the installed one and the floor. Both rely on staged files
 * being in the update folder already.
 */
#include "Shared/src/client_update/Install.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_set>

namespace quorvan::update {

// The whole content must be digits: any other character, a trailing line feed included, makes the
// floor 0, as does an empty file. commit_update therefore writes the bare number.
uint64_t read_version_floor(const fs::path& update_folder) {
  std::FILE* file = std::fopen((update_folder / kVersionFloorName).c_str(), "rb");
  if (!file) return 0;
  char text[24] = {};
  const size_t n = std::fread(text, 1, sizeof text - 1, file);
  std::fclose(file);
  uint64_t floor = 0;
  for (size_t i = 0; i < n; ++i) {
    // The bound leaves room for one more digit of up to 9, so the next line cannot wrap around.
    if (text[i] < '0' || text[i] > '9' || floor > (UINT64_MAX - 9) / 10) return 0;
    floor = floor * 10 + uint64_t(text[i] - '0');
  }
  return floor;
}

// The floor applies even with no installed manifest. With a floor of 7, version 6 is refused and 7
// passes. An equal version is accepted only with equal content, so a release cannot change under
// the same number.
Status check_version_rules(const Manifest* installed, const Manifest& offered, uint64_t floor) {
  if (offered.version < floor) return Error("o servidor ofereceu uma versão anterior");
  if (!installed) return {};
  if (offered.version < installed->version) return Error("o servidor ofereceu uma versão anterior");
  if (offered.version == installed->version && !manifests_equal(*installed, offered))
    return Error("a versão instalada recebeu um manifesto diferente");
  return {};
}

// Returns the entry's position in the manifest along with a copy of it.
Result<std::pair<size_t, PatchFile>> find_launch_executable(const Manifest& manifest) {
  for (size_t i = 0; i < manifest.files.size(); ++i)
    if (equals_ignore_ascii_case(manifest.files[i].path, manifest.launch_executable))
      return std::make_pair(i, manifest.files[i]);
  return Error("manifesto sem executável");
}

// The order matters: an error or a stop at any step returns before "pending.json" is removed, so
// the installation stays marked as unfinished.
Status commit_update(const fs::path& game_folder, const fs::path& update_folder,
                     const StoredManifest& offered, const Manifest* installed,
                     const std::vector<DownloadJob>& jobs, const StopCheck& keep_going,
                     bool record_is_current) {
  for (const DownloadJob& job : jobs) {
    if (auto s = rename_replacing(job.staging_path, job.local_path); !s)
      return Error("falha ao instalar " + job.local_path.string(), s.error());
  }
  // A release that lists the same paths in the same order as the installed one leaves nothing behind.
  const auto same_paths = [&] {
    // Callers may pass the offered manifest itself as the installed one; the comparison is then
    // needless.
    if (installed == &offered.manifest) return true;
    if (installed->files.size() != offered.manifest.files.size()) return false;
    for (size_t i = 0; i < installed->files.size(); ++i)
      if (!equals_ignore_ascii_case(installed->files[i].path, offered.manifest.files[i].path)) return false;
    return true;
  };
  // Without an installed manifest there is no list of old files, so nothing is deleted.
  if (installed && !same_paths()) {
    std::unordered_set<std::string> offered_paths;
    for (const PatchFile& f : offered.manifest.files) offered_paths.insert(ascii_lower(f.path));
    for (const PatchFile& old : installed->files) {
      // This file is never deleted here, even when the offered release no longer lists it.
      if (equals_ignore_ascii_case(old.path, "app.bin")) continue;
      // Compared in lower case: if "Data/A.pak" became "data/a.pak", the file counts as still
      // listed and is kept.
      if (offered_paths.count(ascii_lower(old.path))) continue;
      auto local = resolve_local_path(game_folder, old.path, false);
      if (!local) return local.error();
      // Only a file that still holds exactly what the old release installed is ours to delete; a file
      // the user changed or replaced stays.
      auto matches = file_matches_entry(*local, old, keep_going);
      if (!matches) return matches.error();
      if (*matches) {
        if (auto s = remove_path(*local); !s) return Error("falha ao remover arquivo antigo " + local->string(), s.error());
      }
    }
  }
  if (!record_is_current)
    if (auto s = write_file_atomically(update_folder / "installed.json", offered.bytes); !s) return s;
  // The floor only rises; it outlives a record of the installed release that goes missing or bad.
  if (offered.manifest.version > read_version_floor(update_folder))
    if (auto s = write_file_atomically(update_folder / kVersionFloorName, std::to_string(offered.manifest.version));
        !s)
      return s;
  if (auto s = remove_path(update_folder / "pending.json"); !s) return s;
  return remove_temp_files(update_folder);
}

// The lock lives until the function returns, so it covers every check and the final rename.
Status apply_pending_update(const fs::path& executable_path, std::string_view public_key_text) {
  const fs::path game_folder = executable_path.parent_path();
  if (game_folder.empty()) return Error("executável sem pasta");
  auto lock = acquire_update_lock(game_folder);
  if (!lock) return lock.error();
  const fs::path& folder = lock->folder();
  auto pending = load_local_manifest(folder, "pending.json", public_key_text);
  if (!pending) return pending.error();
  if (!*pending) return Error("nenhuma atualização preparada");
  auto installed = load_local_manifest(folder, "installed.json", public_key_text, &**pending);
  if (!installed) return installed.error();
  // Points into `installed`, which must outlive its use; null means no record, and then only the
  // floor limits the version.
  const Manifest* installed_manifest = *installed ? &(*installed)->manifest : nullptr;
  if (auto s = check_version_rules(installed_manifest, (*pending)->manifest, read_version_floor(folder)); !s)
    return s;
  auto exe = find_launch_executable((*pending)->manifest);
  if (!exe) return exe.error();
  const PatchFile& entry = exe->second;
  auto current = file_matches_entry(executable_path, entry);
  if (!current) return current.error();
  // The executable already has the wanted content, so a repeated call succeeds and needs no staged
  // file.
  if (*current) return {};
  const fs::path staged = folder / "game.next";
  // Checked here, under the lock and just before use, so a damaged or incomplete staged file never
  // replaces the working executable.
  auto staged_ok = file_matches_entry(staged, entry);
  if (!staged_ok) return staged_ok.error();
  if (!*staged_ok) return Error("executável preparado inválido");
  // Downloaded files carry no mode bits; the executable must be runnable before it takes the old one's place.
  if (::chmod(staged.c_str(), 0755) != 0)
    return Error("falha ao instalar " + executable_path.string(), Error::System(errno));
  if (auto s = rename_replacing(staged, executable_path); !s)
    return Error("falha ao instalar " + executable_path.string(), s.error());
  // "pending.json", the installed record and the floor stay as they were; changing them is
  // commit_update's part.
  return {};
}

}  // namespace quorvan::update
