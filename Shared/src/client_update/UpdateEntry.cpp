/*
 * Turns a UTF-16 executable path into a file path and runs one of two update steps on it. Mode 0
 * checks the server and prepares an update, reporting through the callback; any other mode applies
 * a pending update and leaves the callback unused. Errors from either step go to an error file and
 * come back as a result code.
 */
#include "Shared/src/client_update/UpdateEntry.h"

#include <string>

#include "Shared/src/client_update/Check.h"
#include "Shared/src/client_update/ErrorFile.h"
#include "Shared/src/client_update/Install.h"
#include "Shared/src/client_update/UpdateSettings.h"
#include "Shared/src/lib/Utf8.h"

extern "C" int32_t update_entry(const uint16_t* executable_path, size_t length, int32_t mode,
                                quorvan::update::UpdateCallback callback, void* user) {
  return quorvan::update::update_entry_with_options(executable_path, length, mode, callback, user, {});
}

namespace quorvan::update {

int32_t update_entry_with_options(const uint16_t* executable_path, size_t length, int32_t mode,
                                  UpdateCallback callback, void* user, HttpOptions options) {
  // No error file for a bad path, since write_error_file needs the executable's path.
  if (!executable_path || length == 0) return kUpdateFailed;
  auto utf8 = utf16_to_path(executable_path, length);
  // A NUL would end the name early for the system and point every file operation at another path.
  if (!utf8 || utf8->find('\0') != std::string::npos) return kUpdateFailed;
  const fs::path executable(*utf8);
  const std::string key = manifest_public_key();
  if (mode == 0) {
    // Overrides any ca_file the caller set in options.
    options.ca_file = update_ca_file();
    auto result = check_and_prepare_update(executable, update_base_url(), key, callback, user, options);
    if (!result) {
      write_error_file(executable, result.error());
      return result.error().is_server_too_slow() ? kUpdateServerTooSlow : kUpdateFailed;
    }
    return *result;
  }
  if (auto s = apply_pending_update(executable, key); !s) {
    write_error_file(executable, s.error());
    return kUpdateFailed;
  }
  return kUpdateStartGame;
}

}  // namespace quorvan::update
