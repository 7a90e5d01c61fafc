// Reads arbitrary bytes as "AtlasInfo.txt", the table of the maps' names, bases and sizes.
#include "world/MapManager.h"
#include "world/fuzz/FuzzFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  static world_fuzz::CFuzzFiles files("atlasinfo.txt");
  files.Set(bytes, size);
  CMapManager manager;
  manager.SetAtlasInfoFileName("atlasinfo.txt");
  manager.LoadAtlasInfo();
  return 0;
}
