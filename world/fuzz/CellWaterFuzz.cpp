// Reads arbitrary bytes as a cell's "water.wtr".
#include "world/fuzz/CellFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  return world_fuzz::FuzzCellFile("water.wtr", bytes, size);
}
