// Reads arbitrary bytes as an environment file.
#include "world/EnvironmentData.h"
#include "world/fuzz/FuzzFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  static world_fuzz::CFuzzFiles files("fuzz/fuzz.msenv");
  files.Set(bytes, size);
  TEnvironmentData data;
  LoadEnvironmentData("fuzz/fuzz.msenv", &data);
  return 0;
}
