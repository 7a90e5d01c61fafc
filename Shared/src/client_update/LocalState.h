#pragma once
// The update folder ".quorvan-update" beside the executable, its lock, the locally stored manifests and
// the small file-system operations the rest of the update core relies on. "Link" means a symbolic link:
// links are never followed, a link in the way is removed itself.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Shared/src/client_update/Manifest.h"
#include "Shared/src/lib/Error.h"
#include "Shared/src/lib/Sha256.h"

namespace quorvan::update {

namespace fs = std::filesystem;

inline constexpr const char* kUpdateFolderName = ".quorvan-update";
// Every manifest the server may serve can be stored and read back.
inline constexpr uint64_t kLocalManifestLimit = kManifestSizeLimit;

fs::path update_folder_of(const fs::path& game_folder);

enum class EntryType { file, folder, other };
struct Metadata {
  EntryType type = EntryType::file;
  uint64_t size = 0;
};

// Holds the exclusive lock on "lock" in the update folder until destroyed.
class UpdateLock {
 public:
  UpdateLock(fs::path folder, int fd) : m_folder(std::move(folder)), m_fd(fd) {}
  UpdateLock(UpdateLock&& other) noexcept : m_folder(std::move(other.m_folder)), m_fd(other.m_fd) { other.m_fd = -1; }
  UpdateLock& operator=(UpdateLock&&) = delete;
  ~UpdateLock();
  const fs::path& folder() const { return m_folder; }

 private:
  fs::path m_folder;
  int m_fd = -1;
};

Result<UpdateLock> acquire_update_lock(const fs::path& game_folder);
// Nothing when the file does not exist. An invalid file (a link, a folder, too large, or bytes that do
// not decode, verify or validate) empties the update folder except "lock" and also yields nothing; an
// error is returned only when the file cannot be read or the folder cannot be emptied.
// `decoded`: as for decode_signed_manifest. `same_as_decoded`, when given, is set for a file of exactly
// `decoded`'s bytes, which then yields nothing: the caller takes `decoded` itself instead of a copy.
Result<std::optional<StoredManifest>> load_local_manifest(const fs::path& update_folder,
                                                          std::string_view name,
                                                          std::string_view public_key_text,
                                                          const StoredManifest* decoded = nullptr,
                                                          bool* same_as_decoded = nullptr);
Status write_file_atomically(const fs::path& target, std::string_view bytes);
Status remove_path(const fs::path& path);
Status ensure_real_directory(const fs::path& path);
// As above; sets `*changed` when something on the disk was (or may have been) removed or made.
Status ensure_real_directory(const fs::path& path, bool* changed);
Result<std::optional<Metadata>> metadata_without_redirect(const fs::path& path);
Status rename_replacing(const fs::path& source, const fs::path& target);
// Local paths are the manifest's paths lower-cased, so that the comparisons the manifest makes without
// regard to case hold on a case-sensitive file system. With `create_folders`, `*changed` (when given) is
// set once a folder on the way was made or something in its place removed.
Result<fs::path> resolve_local_path(const fs::path& game_folder, std::string_view manifest_path,
                                    bool create_folders, bool* changed = nullptr);
Status remove_temp_files(const fs::path& update_folder);
// The names in a folder, "." and ".." left out.
Result<std::vector<std::string>> list_folder(const fs::path& folder);
// Removes, each with remove_path, the entries of `folder` whose names `which` selects.
Status remove_entries(const fs::path& folder, const std::function<bool(const std::string&)>& which);

// Writes all bytes to an open file; "falha ao gravar <path>" with the system's reason on failure.
Status write_all(int fd, const char* data, size_t size, const fs::path& path);
// Flushes an open file to disk and closes it, whatever the outcome.
Status sync_and_close(int fd, const fs::path& path);

Result<bool> file_matches_entry(const fs::path& path, const PatchFile& entry, const StopCheck& keep_going = {});
// The same for the file `name` in the folder open as `folder_fd` (AT_FDCWD: `name` is a path); `path_of`
// gives the file's full path and is asked only for the text of an error.
Result<bool> file_matches_entry_at(int folder_fd, const char* name, const PatchFile& entry,
                                   const StopCheck& keep_going, const std::function<fs::path()>& path_of);

// The path with its extension replaced (".next" → ".part"; a name without one gets it appended).
fs::path with_extension(const fs::path& path, std::string_view extension);

// Test seam: called after each step that changes the disk (rename, delete, write), with its name.
using DiskStepHook = void (*)(const char* step);
void set_disk_step_hook(DiskStepHook hook);
void disk_step(const char* step);

}  // namespace quorvan::update
