// Reads arbitrary bytes as a map's "Setting.txt".
#include "world/MapOutdoor.h"
#include "world/fuzz/FuzzFiles.h"

// Loads each input into one map kept between runs, with a one-texture set served beside it for
// settings that name textureset/fuzz.txt.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  static world_fuzz::CFuzzFiles files("fuzz/setting.txt");
  static bool once = [] {
    files.Add(
        "textureset/fuzz.txt",
        "TextureSet\nTextureCount 1\nStart Texture001\n\"a.tga\"\n1\n1\n0\n0\n1\n0\n0\nEnd Texture001\n");
    return true;
  }();
  (void)once;
  static CMapOutdoor map;
  files.Set(bytes, size);
  map.LoadSetting("fuzz\\setting.txt");
  return 0;
}
