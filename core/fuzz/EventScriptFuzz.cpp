// Event and quest texts from the server: the tag parse under a double-byte and a UTF-8 code page, then
// every queued command popped.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/CodePage.h"
#include "core/EventScriptTags.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool once = [] {
    SetFontFamilyProbe([](const std::string&, uint32_t) { return std::string(); });
    return true;
  }();
  (void)once;
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const uint32_t codePage : {949u, 65001u}) {
    SetActiveCodePage(codePage);
    CEventScriptParser parser;
    EventScript_ParseText(parser, text);
    SEventScriptCommand command;
    while (EventScript_PopCommand(parser, &command)) {
    }
  }
  return 0;
}
