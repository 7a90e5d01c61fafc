// Font identifiers as scripts and interface files name them: "face[:size[style letters]][.ext]".
#include <cstddef>
#include <cstdint>
#include <string>

#include "ui/FontTexture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  SFontIdentifier font;
  if (ParseFontIdentifier(text.c_str(), &font)) {
    // What parses names a face the font table can hold, at a size the atlas can draw.
    if (font.face.empty() || font.face.size() > 31 || font.size < 1 || font.size > 512) __builtin_trap();
    if (font.face.find(':') != std::string::npos) __builtin_trap();
  }
  IsTitleFontName(text);
  IsBoldFontName(text);
  return 0;
}
