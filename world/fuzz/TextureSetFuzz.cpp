// Reads arbitrary bytes as a texture set file.
#include "world/TextureSet.h"
#include "world/fuzz/FuzzFiles.h"

// Loads each input into one texture set kept between runs and, if that succeeds, loads its extra
// textures and reloads it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  static world_fuzz::CFuzzFiles files("textureset/fuzz.txt");
  static CTextureSet set;
  files.Set(bytes, size);
  if (set.Load("textureset\\fuzz.txt", 1.0f / 3200.0f)) {
    // Goes one index past the last: a count of 2 asks for 0, 1 and 2.
    for (uint32_t i = 0; i <= set.GetTextureCount(); ++i) {
      set.LoadNormalTexture(i);
      set.LoadEnhancedDiffuseTexture(i);
    }
    set.Reload(1.0f / 3200.0f);
  }
  return 0;
}
