#include "Shared/src/client_update/UpdateEntry.h"

#include <optional>
#include <string>

#include "Shared/src/client_update/Check.h"
#include "Shared/src/client_update/ErrorFile.h"
#include "Shared/src/client_update/Install.h"
#include "Shared/src/client_update/UpdateSettings.h"
#include "Shared/src/lib/Utf8.h"

namespace quorvan::update {

std::optional<std::string> utf16_to_utf8(const uint16_t* text, size_t length) {
  std::string out;
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= length || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return std::nullopt;
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00u);
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return std::nullopt;
    }
    append_utf8(out, c);
  }
  return out;
}

}  // namespace quorvan::update

extern "C" int32_t update_entry(const uint16_t* executable_path, size_t length, int32_t mode,
                                quorvan::update::UpdateCallback callback, void* user) {
  using namespace quorvan::update;
  if (!executable_path || length == 0) return 0;
  auto utf8 = utf16_to_utf8(executable_path, length);
  // A NUL would end the name early for the system and point every file operation at another path.
  if (!utf8 || utf8->find('\0') != std::string::npos) return 0;
  const fs::path executable(*utf8);
  const std::string key = manifest_public_key();
  if (mode == 0) {
    HttpOptions options;
    options.ca_file = update_ca_file();
    auto result = check_and_prepare_update(executable, update_base_url(), key, callback, user, options);
    if (!result) {
      write_error_file(executable, result.error());
      return 0;
    }
    return *result;
  }
  if (auto s = apply_pending_update(executable, key); !s) {
    write_error_file(executable, s.error());
    return 0;
  }
  return 1;
}
