// Reads arbitrary bytes as a cell's "height.raw".
#include "world/fuzz/CellFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  return world_fuzz::FuzzCellFile("height.raw", bytes, size);
}
