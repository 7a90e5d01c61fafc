// Compressed blocks read from table files: the first 16 bytes are the key, the rest is the block.
#include <cstddef>
#include <cstdint>

#include "core/Lzo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CLZO codec;
  if (size < 16) return 0;
  CLZObject object;
  codec.DecompressWithKey(object, data + 16, size - 16, data);
  return 0;
}
