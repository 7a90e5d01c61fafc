#pragma once
// The update core's one entry point, with a plain calling interface so that the launcher's worker and
// the applier can call it alike.
#include <cstddef>
#include <cstdint>

#include "Shared/src/client_update/HttpClient.h"
#include "Shared/src/client_update/Progress.h"

// Mode 0 checks and prepares the installation (result 1: start the game, 2: hand over to the applier);
// any other mode installs the staged executable (result 1). Result 0 is a failure, whose reason is left
// in "error.txt" of the update folder; so is result 3, a failure because the patch server sent too slowly
// for a download to finish, which the launcher tells the player. The path is UTF-16, `length` in UTF-16
// units; a path that is not UTF-8 on disk arrives in the form path_to_utf16 gives it
// (Shared/src/lib/Utf8.h).
extern "C" int32_t update_entry(const uint16_t* executable_path, size_t length, int32_t mode,
                                quorvan::update::UpdateCallback callback, void* user);

namespace quorvan::update {

inline constexpr int32_t kUpdateFailed = 0;
inline constexpr int32_t kUpdateStartGame = 1;
inline constexpr int32_t kUpdateHandOver = 2;
inline constexpr int32_t kUpdateServerTooSlow = 3;

// update_entry with the patch server's client built on `options` (its time limits and their clock);
// update_entry gives the defaults.
int32_t update_entry_with_options(const uint16_t* executable_path, size_t length, int32_t mode,
                                  UpdateCallback callback, void* user, HttpOptions options);

}  // namespace quorvan::update
