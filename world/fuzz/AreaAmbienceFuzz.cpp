// Reads arbitrary bytes as a cell's "AreaAmbienceData.txt" and plays the emitters it makes.
#include "world/fuzz/AreaFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  static world_fuzz::CAreaFuzz fuzz("cell/areaambiencedata.txt");
  fuzz.Run(bytes, size);
  return 0;
}
