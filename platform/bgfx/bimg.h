// Image containers: header parsing (DDS, PNG, JPEG, TGA, BMP), decoding to RGBA8 and TGA/PNG writing.
#pragma once

#include <cstdint>

#include "platform/bgfx/bgfx.h"
#include "platform/bgfx/bx.h"

namespace bimg {

// The renderer's texture formats.
using TextureFormat = bgfx::TextureFormat;

struct Orientation {
  enum Enum { R0, R90, R180, R270, HFlip, HFlipR90, HFlipR270, VFlip };
};

struct ImageContainer {
  bx::AllocatorI* m_allocator = nullptr;
  void* m_data = nullptr;  // pixels of every mip, mip 0 first (null after a header-only parse)
  TextureFormat::Enum m_format = TextureFormat::Unknown;
  Orientation::Enum m_orientation = Orientation::R0;
  uint32_t m_size = 0;    // bytes of pixel data
  uint32_t m_offset = 0;  // where the pixel data begins in the parsed file
  uint32_t m_width = 0;
  uint32_t m_height = 0;
  uint32_t m_depth = 0;
  uint16_t m_numLayers = 0;
  uint8_t m_numMips = 0;
  bool m_hasAlpha = false;
  bool m_cubeMap = false;
  bool m_ktx = false;
  bool m_ktxLE = false;
  bool m_srgb = false;
  bool m_decoderOwned = false;  // m_data is the decoder's own buffer, freed with the container
};

struct ImageMip {
  TextureFormat::Enum m_format;
  uint32_t m_width;
  uint32_t m_height;
  uint32_t m_depth;
  uint32_t m_blockSize;  // bytes per 4x4 block (compressed) or per pixel
  uint32_t m_size;
  uint8_t m_bpp;
  bool m_hasAlpha;
  const uint8_t* m_data;
};

// Bits per pixel of a format (compressed formats: the per-pixel average), 0 when unknown.
uint8_t getBitsPerPixel(TextureFormat::Enum format);
const char* getName(TextureFormat::Enum format);
bool isCompressed(TextureFormat::Enum format);
bool isDepth(TextureFormat::Enum format);
// Bytes of one mip of the given size (compressed formats round up to whole 4x4 blocks).
uint32_t imageGetSize(TextureFormat::Enum format, uint32_t width, uint32_t height);

// Header only, nothing decoded: fills the container's description of a DDS, PNG, JPEG, TGA or BMP file.
// For DDS, m_offset is where its pixel data starts; the other formats describe the RGBA8 picture they
// decode to (m_offset 0). Refuses files too short for their header, sides above 16384, and files whose
// header claims more pixels than their bytes can hold (uncompressed and run-length pixels, PNG image data
// at the deflate limit); a PNG with an empty image-data chunk is refused too.
bool imageParse(ImageContainer& imageContainer, const void* data, uint32_t size, bx::Error* err = nullptr);

// Pixels of one side and mip of a container parsed from data; false when the mip lies beyond size.
bool imageGetRawData(const ImageContainer& imageContainer, uint16_t side, uint8_t lod, const void* data,
                     uint32_t size, ImageMip& mip);

// Decodes a DDS, PNG, JPEG, TGA or BMP image. dstFormat RGBA8 or BGRA8 gives every mip in that format;
// Count keeps a DDS file's own format. Returns null when the data is not a supported image, when its
// header is refused as above, or when it claims more than 4096 x 4096 pixels (PNG, JPEG, TGA, BMP) or a
// side above 16384 (DDS). Free with imageFree.
ImageContainer* imageParse(bx::AllocatorI* allocator, const void* data, uint32_t size,
                           TextureFormat::Enum dstFormat = TextureFormat::Count, bx::Error* err = nullptr);
void imageFree(ImageContainer* imageContainer);

// RGBA8 <-> BGRA8 (the same operation both ways). dst may equal src.
void imageSwizzleBgra8(void* dst, uint32_t dstPitch, uint32_t width, uint32_t height, const void* src,
                       uint32_t srcPitch);

// Decodes BC1/BC2/BC3 blocks into RGBA8 rows of width * 4 bytes.
bool imageDecodeToRgba8(void* dst, const void* src, uint32_t width, uint32_t height, uint32_t dstPitch,
                        TextureFormat::Enum srcFormat);

// Uncompressed 32-bit TGA of BGRA8 pixels (or 8-bit grey). Returns bytes written.
int32_t imageWriteTga(bx::WriterI* writer, uint32_t width, uint32_t height, uint32_t pitch, const void* src,
                      bool grayscale, bool yflip, bx::Error* err = nullptr);
// PNG of RGBA8 or BGRA8 pixels (written as RGBA). Returns bytes written.
int32_t imageWritePng(bx::WriterI* writer, uint32_t width, uint32_t height, uint32_t pitch, const void* src,
                      TextureFormat::Enum format, bool yflip, bx::Error* err = nullptr);

}  // namespace bimg
