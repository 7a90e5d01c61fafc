// Sub-image files from the packs: the key and value line reader on any bytes.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "render/GraphicSubImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::map<std::string, std::string> values;
  CGraphicSubImage::ParseLines(reinterpret_cast<const char*>(data), size, values);
  return 0;
}
