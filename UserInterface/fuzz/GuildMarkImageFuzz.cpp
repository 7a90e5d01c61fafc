// The mark image file as found on disk (written by an earlier run, or by anyone): loaded as the client
// loads it, then cut into blocks.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "UserInterface/GuildMarkImage.h"
#include "core/Lzo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (4u << 20)) return 0;
  // The client holds the compressor for the life of the process; the blocks are cut with it.
  static CLZO compressor;
  static const std::string path = "/tmp/qv_mark_image_fuzz_" + std::to_string(getpid()) + ".tga";
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return 0;
  // An empty input leaves an empty file; fwrite is not given the null buffer that comes with it.
  if (size > 0) std::fwrite(data, 1, size, file);
  std::fclose(file);
  // One picture serves every input, as the mark manager keeps its pictures: loading replaces all of it.
  static CGuildMarkImage& image = *new CGuildMarkImage();
  if (image.Load(path.c_str())) {
    uint32_t crcs[guild_mark::kBlocksPerImage];
    image.GetBlockCRCList(crcs);
    if (image.GetPixels().size() != size_t{guild_mark::kImageSize} * guild_mark::kImageSize * 4)
      __builtin_trap();
  }
  std::remove(path.c_str());
  return 0;
}
