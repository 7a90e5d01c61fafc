// Reads arbitrary bytes as a map's "MapProperty.txt".
#include "world/MapOutdoor.h"
#include "world/fuzz/FuzzFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  static world_fuzz::CFuzzFiles files("fuzz/mapproperty.txt");
  static CMapOutdoor map;
  files.Set(bytes, size);
  map.SetName("fuzz");
  map.LoadProperty();
  return 0;
}
