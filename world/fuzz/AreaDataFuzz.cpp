// Reads arbitrary bytes as a cell's "AreaData.txt" and plays the area it makes.
#include "world/fuzz/AreaFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  static world_fuzz::CAreaFuzz fuzz("cell/areadata.txt");
  fuzz.Run(bytes, size);
  return 0;
}
