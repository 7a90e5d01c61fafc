// Property files as read from packs or disk: the parse, and every key the file names read back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/TextFileLoader.h"
#include "resource/Property.h"

namespace {

// Takes in the sizes and checksums read below, so that the results of those calls are used.
size_t g_sink = 0;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Exactly 1 MiB still passes; the bound also keeps both narrowing casts of the size below in
  // range.
  if (size > (1u << 20)) return 0;
  CProperty property("property/fuzz.prt");
  if (!property.ReadFromMemory(data, static_cast<uint32_t>(size), "property/fuzz.prt")) return 0;
  g_sink += property.GetCRC() + property.GetCRCText().size() + property.GetEntryCount();

  // A second, separate split of the same bytes supplies the keys to ask the property for.
  CMemoryTextFileLoader lines;
  lines.LoadLines(static_cast<int32_t>(size), reinterpret_cast<const char*>(data));
  std::vector<std::string> tokens, values;
  std::string value;
  for (uint32_t i = 0; lines.IsLineIndexValid(i); ++i) {
    lines.TokenizeLine(i, tokens, " \t");
    // A line without tokens has no front() to read.
    if (tokens.empty()) continue;
    property.GetString(tokens.front().c_str(), value);
    values.clear();
    property.GetVector(tokens.front().c_str(), values);
    g_sink += value.size() + values.size();
  }
  // Stored in one letter case and asked for in another; neither result is checked.
  property.PutString("propertytype", "Building");
  property.GetString("PropertyType", value);
  return 0;
}
