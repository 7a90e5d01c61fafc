#pragma once
// Moving verified, staged files into the game folder: the end of a normal update run, and the applier's
// replacement of the executable.
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "Shared/src/client_update/LocalState.h"
#include "Shared/src/client_update/Manifest.h"

namespace quorvan::update {

struct DownloadJob {
  fs::path staging_path;  // "<index>.next" in the update folder
  PatchFile entry;
  fs::path local_path;  // where the file belongs in the game folder
};

// The version floor: the highest version ever installed, kept in "version_floor" beside
// "installed.json" so that a missing or damaged record of the installed release still refuses an older
// one. An absent or unreadable floor is 0.
inline constexpr const char* kVersionFloorName = "version_floor";
uint64_t read_version_floor(const fs::path& update_folder);
Status check_version_rules(const Manifest* installed, const Manifest& offered, uint64_t floor = 0);
Result<std::pair<size_t, PatchFile>> find_launch_executable(const Manifest& manifest);

// A stop request is honoured while the files the old release installed are checked before deletion;
// "pending.json" stays, so the next run finishes the same installation. With record_is_current,
// "installed.json" already holds offered's bytes and is left as it is.
Status commit_update(const fs::path& game_folder, const fs::path& update_folder,
                     const StoredManifest& offered, const Manifest* installed,
                     const std::vector<DownloadJob>& jobs, const StopCheck& keep_going = {},
                     bool record_is_current = false);
Status apply_pending_update(const fs::path& executable_path, std::string_view public_key_text);

}  // namespace quorvan::update
