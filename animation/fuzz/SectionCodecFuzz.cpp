// The section codecs called directly, with buffers laid out as the file reader lays them out (the stored
// bytes followed by zeroed spare bytes, the destination rounded up to four bytes). Input: one byte of
// codec (bits 0-1: Zodev0, Voded1, LZ-rANS triple, LZ-rANS), entry point (bits 2-3) and byte order (bit 7),
// the expanded size and the two split points as 16-bit little-endian numbers, then the stored bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "animation/Decompress.h"
#include "animation/File.h"
#include "animation/Voded1.h"
#include "animation/Zodev0.h"

using namespace animation;

namespace {

uint32_t Le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

size_t g_sink = 0;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kHead = 7;
  if (size < kHead || size > (1u << 20)) return 0;
  const uint32_t format = 1 + (data[0] & 3);
  const uint32_t mode = (data[0] >> 2) & 3;
  const bool reversed = (data[0] & 0x80) != 0;
  const uint32_t expanded = Le16(data + 1);
  const uint32_t first16Bit = Le16(data + 3);
  const uint32_t first8Bit = Le16(data + 5);
  const uint32_t storedSize = static_cast<uint32_t>(size - kHead);

  std::vector<uint8_t> stored(storedSize + SectionCodecPadding(format) + 4, 0);
  if (storedSize) std::memcpy(stored.data(), data + kHead, storedSize);
  std::vector<uint8_t> destination((expanded + 3) & ~3u);
  uint8_t* out = destination.empty() ? nullptr : destination.data();

  bool ok = false;
  switch (mode) {
    case 0:  // a whole section with its split points, as files store them
      ok = GrannyDecompressData(format, reversed, storedSize, stored.data(), first16Bit, first8Bit, expanded,
                                out);
      break;
    case 1:  // one chunk
      ok = GrannyDecompressDataChunk(format, reversed, storedSize, stored.data(), expanded, out);
      break;
    case 2: {  // a stream fed in pieces whose sizes the split points choose
      granny_file_decompressor* state =
          GrannyBeginFileDecompression(format, reversed, expanded, out, 0, nullptr);
      if (!state) break;
      const uint32_t piece = 1 + first16Bit % 4096;
      ok = true;
      for (uint32_t at = 0; ok && at < storedSize; at += piece)
        ok = GrannyDecompressIncremental(state, storedSize - at < piece ? storedSize - at : piece,
                                         stored.data() + at);
      ok = GrannyEndFileDecompression(state) && ok;
      break;
    }
    default: {  // parts with their own ends
      const uint32_t ends[3] = {first16Bit, first8Bit, expanded};
      const int32_t parts = 1 + static_cast<int32_t>(first8Bit % 3);
      const uint32_t* last = ends + 3 - parts;
      if (format == GrannyZodev0Compression)
        ok = Zodev0DecompressParts(reversed, storedSize, stored.data(), parts, last, out);
      else if (format == GrannyVoded1Compression)
        ok = Voded1DecompressParts(reversed, storedSize, stored.data(), parts, last, out);
      break;
    }
  }
  if (ok)
    for (uint8_t b : destination) g_sink += b;
  return 0;
}
