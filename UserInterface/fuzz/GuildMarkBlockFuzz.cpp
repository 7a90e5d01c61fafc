// Guild mark blocks as the mark server sends them: the first byte is the block index, the rest the
// compressed block, pasted into a loaded mark image.
#include <cstddef>
#include <cstdint>

#include "UserInterface/GuildMarkImage.h"

namespace {

size_t g_sink = 0;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 65536) return 0;
  static CGuildMarkImage* image = [] {
    auto* created = new CGuildMarkImage();
    created->Create();
    return created;
  }();
  const uint32_t blockIndex = data[0];
  const bool pasted = image->CopyBlockFromCompressedData(blockIndex, data + 1, size - 1);
  if (pasted && blockIndex >= guild_mark::kBlocksPerImage) __builtin_trap();
  uint32_t crcs[guild_mark::kBlocksPerImage];
  image->GetBlockCRCList(crcs);
  if (blockIndex < guild_mark::kBlocksPerImage) {
    const SGuildMarkBlock& block = image->GetBlock(blockIndex);
    if (block.m_compressedSize > guild_mark::kBlockCompressedMax ||
        block.m_compressed.size() != block.m_compressedSize)
      __builtin_trap();
    g_sink += block.m_crc + crcs[blockIndex];
  }
  return 0;
}
