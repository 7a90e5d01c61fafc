// Reads arbitrary bytes as a tree file; a file that loads is also computed.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "tree/SptReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  STreeRecords tree;
  try {
    LoadSptRecords(tree, data, size);
  } catch (const std::exception&) {
    return 0;
  }
  try {
    ComputeTreeRecords(tree, nullptr, 1, true);
  } catch (const std::exception&) {
  }
  return 0;
}
