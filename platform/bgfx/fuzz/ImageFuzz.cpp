// Image containers from untrusted bytes: header parse, every mip's bounds, and full decoding.
#include <cstddef>
#include <cstdint>

#include "platform/bgfx/bimg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Sizes up to 1 << 24 pass, so the narrowing to uint32_t below loses nothing.
  if (size > (1u << 24)) return 0;
  uint32_t n = uint32_t(size);
  bimg::ImageContainer header;
  if (bimg::imageParse(header, data, n)) {
    uint32_t sides = uint32_t(header.m_numLayers) * (header.m_cubeMap ? 6 : 1);
    for (uint32_t side = 0; side < sides && side < 16; ++side) {
      for (uint8_t mip = 0; mip < header.m_numMips; ++mip) {
        bimg::ImageMip m;
        if (bimg::imageGetRawData(header, uint16_t(side), mip, data, n, m)) {
          // Touching the last byte exposes a mip range that runs past the input; volatile keeps
          // the unused read from being dropped.
          volatile uint8_t last = m.m_size ? m.m_data[m.m_size - 1] : 0;
          (void)last;
        }
      }
    }
  }
  bx::DefaultAllocator allocator;
  // RGBA8 exercises the conversion of every mip, Count the path that keeps a DDS file's own
  // format.
  for (auto format : {bimg::TextureFormat::RGBA8, bimg::TextureFormat::Count}) {
    if (bimg::ImageContainer* image = bimg::imageParse(&allocator, data, n, format)) bimg::imageFree(image);
  }
  return 0;
}
