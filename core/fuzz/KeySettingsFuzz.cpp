// "configs/keys" text: the settings parse, then every name the text mentions read as text and as hex.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "core/KeySettings.h"

namespace {

size_t g_sink = 0;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  CKeySettings& settings = CKeySettings::Instance();
  settings.Clear();
  settings.LoadText(text);

  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string name;
    words >> name;
    if (auto value = settings.Get(name)) {
      // A value is never empty and never starts or ends with a blank.
      if (value->empty() || value->front() == ' ' || value->back() == ' ' || value->back() == '\t')
        __builtin_trap();
      g_sink += value->size();
    }
    if (auto bytes = settings.GetHex(name)) g_sink += bytes->size();
  }
  settings.Clear();
  return 0;
}
