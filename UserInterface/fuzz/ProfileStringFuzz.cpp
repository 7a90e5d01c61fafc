// Arbitrary bytes as "orlem2client.dat", the localised start-up texts read by section and key: the locale's
// section, then the string table, then the section "en". Whatever the file holds, a text comes back, no
// longer than the reader keeps, and a key the file gives a value in the locale's section reads as that
// value.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "UserInterface/Locale.h"

namespace {

void Write(const char* path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  // The file is read from the working folder: each input runs in a folder of the harness's own and the
  // caller's folder is restored afterwards, so relative corpus paths keep working.
  static const std::filesystem::path folder = [] {
    std::string path = (std::filesystem::temp_directory_path() / "qv-profile-fuzz-XXXXXX").string();
    if (!::mkdtemp(path.data())) std::abort();
    return std::filesystem::path(path);
  }();
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  Write("orlem2client.dat", data, size);
  Locale_SetNameAndPath("drel", "locale/drel");
  for (const char* key : {"APP_NAME", "app_name", "", "=", "[drel]", "LOGIN_FAILURE_WRONG_PASSWORD"}) {
    const char* text = GetLocalizedText(900, key);
    if (!text || std::strlen(text) > 511) std::abort();
  }
  // A file that holds exactly the locale's section and one key: the value comes back as it stands.
  const std::string line(reinterpret_cast<const char*>(data), size);
  if (line.find_first_of("\r\n[];=\t \0", 0, 9) == std::string::npos && !line.empty() && line.size() < 200) {
    const std::string file = "[drel]\nKEY=" + line + "\n";
    Write("orlem2client.dat", reinterpret_cast<const uint8_t*>(file.data()), file.size());
    if (line != GetLocalizedText(901, "KEY")) std::abort();
  }
  std::filesystem::current_path(previous);
  return 0;
}
