// Image containers: our own DDS reader and block decoder; PNG, JPEG, TGA and BMP through stb_image.
#include "platform/bgfx/bimg.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_TGA
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
// The decoder refuses longer sides than this. It equals kMaxSide, so the header checks and the
// decoder agree on the limit, and it has to be defined before the include to take effect.
#define STBI_MAX_DIMENSIONS 16384
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace bimg {

namespace {

// One row of the format table. For block formats bpp is the average over a block, from which
// mipBytes derives the block size.
struct FormatInfo {
  const char* name;
  uint8_t bpp;
  bool compressed;
};

// Indexed directly by TextureFormat, so the rows must stay in the order of that enum. isCompressed
// and isDepth also rely on this order: block formats come before Unknown and depth formats after
// UnknownDepth.
const FormatInfo kFormats[TextureFormat::Count] = {
    {"BC1", 4, true},      {"BC2", 8, true},      {"BC3", 8, true},       {"BC4", 4, true},
    {"BC5", 8, true},      {"BC6H", 8, true},     {"BC7", 8, true},       {"ETC1", 4, true},
    {"ETC2", 4, true},     {"ETC2A", 8, true},    {"ETC2A1", 4, true},    {"Unknown", 0, false},
    {"R1", 1, false},      {"A8", 8, false},      {"R8", 8, false},       {"R8I", 8, false},
    {"R8U", 8, false},     {"R8S", 8, false},     {"R16", 16, false},     {"R16I", 16, false},
    {"R16U", 16, false},   {"R16F", 16, false},   {"R16S", 16, false},    {"R32I", 32, false},
    {"R32U", 32, false},   {"R32F", 32, false},   {"RG8", 16, false},     {"RG16", 32, false},
    {"RG16F", 32, false},  {"RG32F", 64, false},  {"RGB8", 24, false},    {"BGRA8", 32, false},
    {"RGBA8", 32, false},  {"RGBA16", 64, false}, {"RGBA16F", 64, false}, {"RGBA32F", 128, false},
    {"B5G6R5", 16, false}, {"R5G6B5", 16, false}, {"BGRA4", 16, false},   {"RGBA4", 16, false},
    {"BGR5A1", 16, false}, {"RGB5A1", 16, false}, {"RGB10A2", 32, false}, {"UnknownDepth", 0, false},
    {"D16", 16, false},    {"D24", 32, false},    {"D24S8", 32, false},   {"D32", 32, false},
    {"D32F", 32, false},
};

// Builds a little-endian value byte by byte, so neither the host's byte order nor the alignment of
// p matters. The caller must have checked that four bytes are there.
uint32_t read32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The first character lands in the lowest byte, as read32 would load it from a file: 'D','D','S','
// ' gives 0x20534444. Being constexpr, it can also serve as a case label.
constexpr uint32_t fourCC(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
         uint32_t(uint8_t(d)) << 24;
}

constexpr uint32_t kDdsMagic = fourCC('D', 'D', 'S', ' ');
// Does not count the four magic bytes in front, so pixel data begins at 128, or at 148 when the
// extended header follows.
constexpr uint32_t kDdsHeaderSize = 124;
// These bits belong to different header words: this one to the flags at byte 8, the kDdsPf ones to
// the pixel-format flags at 80 and the kDdsCaps2 ones to the word at 112. That is why
// kDdsPfLuminance can have the same value as this one.
constexpr uint32_t kDdsFlagMipCount = 0x20000;
constexpr uint32_t kDdsPfAlphaPixels = 0x1;
constexpr uint32_t kDdsPfAlpha = 0x2;
constexpr uint32_t kDdsPfFourCC = 0x4;
constexpr uint32_t kDdsPfRgb = 0x40;
constexpr uint32_t kDdsPfLuminance = 0x20000;
constexpr uint32_t kDdsCaps2Cube = 0x200;
constexpr uint32_t kDdsCaps2Volume = 0x200000;
// Longest side, and greatest depth, that the header parsers accept. The bound keeps the 64-bit
// size sums below from overflowing.
constexpr uint32_t kMaxSide = 16384;
// Largest picture decoded from PNG, JPEG, TGA or BMP: 64 MiB of RGBA8.
constexpr uint64_t kMaxDecodedPixels = uint64_t(4096) * 4096;
// Compressed pictures (PNG, JPEG, run-length TGA) can claim far more pixels per file byte, and the decoder
// works on its own buffer before converting: it may fill at most 16 MiB (2048 x 2048 of RGBA8).
constexpr uint64_t kMaxCompressedDecodeBytes = uint64_t(2048) * 2048 * 4;
// Deflate never expands a stored byte into more than 1032 output bytes (258 per two-bit match code).
constexpr uint64_t kMaxDeflateRatio = 1032;

// Callers may pass no error object, so every parser reports through here and signals failure by
// its return value as well.
void setError(bx::Error* err, const char* message) {
  if (err) err->setError(bx::kErrorInvalidArgument, message);
}

// Bytes of one mip, counted wide: a file can describe 16384 x 16384 float texels, which pass 4 GiB.
uint64_t mipBytes(TextureFormat::Enum format, uint32_t width, uint32_t height) {
  // Count also serves as a "keep the format" request in imageParse, and it has no row in the
  // table.
  if (format >= TextureFormat::Count) return 0;
  if (isCompressed(format)) {
    // A 4-bit format gives 8 bytes per block and an 8-bit one 16. Partial blocks are stored whole:
    // a 5 x 5 BC1 mip takes 2 x 2 blocks, 32 bytes.
    uint64_t blockBytes = kFormats[format].bpp * 2;  // 16 texels
    return uint64_t((width + 3) / 4) * ((height + 3) / 4) * blockBytes;
  }
  // Bits are rounded up to a byte once for the whole mip, not for each row: 9 x 2 texels of R1 are
  // 18 bits and take 3 bytes.
  return (uint64_t(width) * height * kFormats[format].bpp + 7) / 8;
}

// Sums the first `mips` levels of one side, each with all its depth slices. Passing a level number
// as `mips` gives the distance from the start of the side to that level, which is how
// imageGetRawData uses it.
uint64_t chainSize(TextureFormat::Enum format, uint32_t w, uint32_t h, uint32_t d, uint8_t mips) {
  uint64_t total = 0;
  for (uint8_t m = 0; m < mips; ++m) {
    // Each dimension halves on its own and stops at 1, so an 8 x 2 image goes through 4 x 1, 2 x 1
    // and 1 x 1.
    total += mipBytes(format, std::max(1u, w >> m), std::max(1u, h >> m)) * std::max(1u, d >> m);
  }
  return total;
}

// Reads the fixed header, maps its pixel format to ours, then proves that all layers, faces and
// mips lie inside the file. ic is written only after the last check, so a refused file leaves it
// as it was. imageGetRawData and imageParse build on the sizes proved here.
bool parseDds(ImageContainer& ic, const uint8_t* data, uint32_t size, bx::Error* err) {
  // The length test has to come first, because the other two read eight bytes. It also covers
  // every fixed-offset read further down, the last of which ends at byte 116.
  if (size < 4 + kDdsHeaderSize || read32(data) != kDdsMagic || read32(data + 4) != kDdsHeaderSize) {
    setError(err, "DDS: header missing or truncated");
    return false;
  }
  uint32_t flags = read32(data + 8);
  uint32_t height = read32(data + 12);
  uint32_t width = read32(data + 16);
  uint32_t depth = read32(data + 24);
  // The mip count field only means something when its flag is set. Without the flag the file holds
  // a single level.
  uint32_t mips = (flags & kDdsFlagMipCount) ? read32(data + 28) : 1;
  uint32_t pfFlags = read32(data + 80);
  uint32_t fcc = read32(data + 84);
  uint32_t bits = read32(data + 88);
  uint32_t rMask = read32(data + 92), gMask = read32(data + 96), bMask = read32(data + 100),
           aMask = read32(data + 104);
  uint32_t caps2 = read32(data + 112);
  uint32_t offset = 4 + kDdsHeaderSize;
  uint32_t layers = 1;
  bool cube = (caps2 & kDdsCaps2Cube) != 0;
  bool volume = (caps2 & kDdsCaps2Volume) != 0;
  // Stays true unless a format below is known to carry no meaningful alpha. When false,
  // convertToRgba8 overwrites alpha with 255.
  bool hasAlpha = true;
  TextureFormat::Enum format = TextureFormat::Unknown;

  // This code announces a second header of 20 bytes, which replaces the format, cube and volume
  // information of the first.
  if ((pfFlags & kDdsPfFourCC) && fcc == fourCC('D', 'X', '1', '0')) {
    if (size < offset + 20) {
      setError(err, "DDS: extended header truncated");
      return false;
    }
    uint32_t dxgi = read32(data + offset);
    uint32_t dimension = read32(data + offset + 4);
    uint32_t misc = read32(data + offset + 8);
    // A stored count of 0 is taken as one layer. For cube maps the count is in whole cubes, so the
    // faces are multiplied in later.
    layers = std::max(1u, read32(data + offset + 12));
    offset += 20;
    cube = (misc & 0x4) != 0;
    volume = dimension == 4;
    switch (dxgi) {
      case 71:
      case 72:
        format = TextureFormat::BC1;
        break;
      case 74:
      case 75:
        format = TextureFormat::BC2;
        break;
      case 77:
      case 78:
        format = TextureFormat::BC3;
        break;
      case 28:
      case 29:
        format = TextureFormat::RGBA8;
        break;
      case 87:
      case 91:
        format = TextureFormat::BGRA8;
        break;
      case 88:
      case 93:
        // Same byte layout as the case above, but the fourth byte is not alpha.
        format = TextureFormat::BGRA8;
        hasAlpha = false;
        break;
      case 2:
        format = TextureFormat::RGBA32F;
        break;
      case 10:
        format = TextureFormat::RGBA16F;
        break;
      case 41:
        format = TextureFormat::R32F;
        break;
      case 61:
        format = TextureFormat::R8;
        break;
      case 65:
        format = TextureFormat::A8;
        break;
      // Leaves the format Unknown, which the check after all the branches turns into an error.
      default:
        break;
    }
  } else if (pfFlags & kDdsPfFourCC) {
    switch (fcc) {
      case fourCC('D', 'X', 'T', '1'):
        format = TextureFormat::BC1;
        break;
      // DXT2 and DXT4 have the block layouts of DXT3 and DXT5. They differ only in premultiplied
      // colour, which the container does not record.
      case fourCC('D', 'X', 'T', '2'):
      case fourCC('D', 'X', 'T', '3'):
        format = TextureFormat::BC2;
        break;
      case fourCC('D', 'X', 'T', '4'):
      case fourCC('D', 'X', 'T', '5'):
        format = TextureFormat::BC3;
        break;
      case 113:
        format = TextureFormat::RGBA16F;
        break;
      case 114:
        format = TextureFormat::R32F;
        break;
      case 116:
        format = TextureFormat::RGBA32F;
        break;
      default:
        break;
    }
  } else if ((pfFlags & kDdsPfRgb) && bits == 32) {
    // Alpha counts only if the flag is set and the mask is the top byte. Otherwise the fourth byte
    // is padding and the picture is opaque.
    hasAlpha = (pfFlags & kDdsPfAlphaPixels) && aMask == 0xff000000u;
    // Masks apply to the little-endian word, so red in 0x00ff0000 is the third byte in the file,
    // which makes the order B, G, R, A. Any other mask layout leaves the format Unknown.
    if (rMask == 0x00ff0000u && gMask == 0x0000ff00u && bMask == 0x000000ffu) format = TextureFormat::BGRA8;
    if (rMask == 0x000000ffu && gMask == 0x0000ff00u && bMask == 0x00ff0000u) format = TextureFormat::RGBA8;
  } else if ((pfFlags & kDdsPfLuminance) && bits == 8) {
    format = TextureFormat::R8;
    hasAlpha = false;
  } else if ((pfFlags & kDdsPfAlpha) && bits == 8) {
    format = TextureFormat::A8;
  }
  if (format == TextureFormat::Unknown) {
    setError(err, "DDS: unsupported pixel format");
    return false;
  }
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) {
    setError(err, "DDS: bad size");
    return false;
  }
  // The depth field may hold anything for flat images, so it is used only for volumes.
  if (!volume) depth = 1;
  // The layer limit keeps layers times six faces at 12288 or less, which fits the 16-bit layer
  // field and the 16-bit side index of imageGetRawData.
  if (depth == 0 || depth > kMaxSide || layers > 2048) {
    setError(err, "DDS: bad depth or layer count");
    return false;
  }
  uint32_t fullChain = 1;
  // Counts the halvings down to 1: a longest side of 256 allows 9 levels, and kMaxSide allows 15.
  // This makes the narrowing of mips to uint8_t lossless and keeps the shifts in chainSize below
  // 32.
  for (uint32_t s = std::max({width, height, depth}); s > 1; s >>= 1) ++fullChain;
  if (mips == 0) mips = 1;
  if (mips > fullChain) {
    setError(err, "DDS: more mips than the size allows");
    return false;
  }
  uint64_t sides = uint64_t(layers) * (cube ? 6 : 1);
  // Cannot overflow 64 bits. The largest slice is 2^14 x 2^14 texels of 16 bytes, 2^32 bytes; 2^14
  // slices make 2^46, a whole mip chain less than twice that, and 12288 sides stay under 2^61.
  uint64_t pixels = chainSize(format, width, height, depth, uint8_t(mips)) * sides;
  // The subtraction cannot wrap, since size was checked against the header, and against the
  // extended one where present. Extra bytes after the pixels are accepted.
  if (pixels > size - offset) {
    setError(err, "DDS: pixel data truncated");
    return false;
  }
  ic = ImageContainer{};
  ic.m_format = format;
  ic.m_size = uint32_t(pixels);
  ic.m_offset = offset;
  ic.m_width = width;
  ic.m_height = height;
  ic.m_depth = depth;
  ic.m_numLayers = uint16_t(layers);
  ic.m_numMips = uint8_t(mips);
  ic.m_hasAlpha = hasAlpha;
  ic.m_cubeMap = cube;
  return true;
}

// ---- headers of the decoded formats -----------------------------------------------------------------------
// Each learns the size of a PNG, JPEG, TGA or BMP file without decoding it, and refuses a file whose header
// claims more pixels than its bytes can hold, so that a few bytes never make the decoder allocate a huge
// picture. The decoder runs only on files that pass.

enum class FileKind { Dds, Png, Jpeg, Tga, Bmp, Unknown };

// PNG and JPEG store numbers with the highest byte first, unlike DDS, TGA and BMP.
uint32_t read32be(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
uint16_t read16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint16_t read16be(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// TGA has no signature at its start, so the header fields are tested for plausible, mutually
// consistent values. parseTga relies on what passes here: at least 18 bytes and a pixel size that
// is never 0.
bool isTgaHeader(const uint8_t* d, uint32_t size) {
  if (size < 18) return false;
  const uint8_t colourMapType = d[1], type = d[2], mapBits = d[7], bits = d[16];
  if (colourMapType > 1) return false;
  if (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11) return false;
  const bool indexed = type == 1 || type == 9;
  // A colour map must be present exactly when the pixels are indices into one.
  if (indexed != (colourMapType == 1)) return false;
  if (colourMapType == 1 && mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32) return false;
  if (indexed) return bits == 8 || bits == 16;
  return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

// Order matters: formats with a signature come first and the TGA guess last. Each test checks the
// length before it reads.
FileKind detectKind(const uint8_t* d, uint32_t size) {
  if (size >= 4 && read32(d) == kDdsMagic) return FileKind::Dds;
  if (size >= 8 && std::memcmp(d, kPngSignature, 8) == 0) return FileKind::Png;
  if (size >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return FileKind::Jpeg;
  if (size >= 2 && d[0] == 'B' && d[1] == 'M') return FileKind::Bmp;
  if (isTgaHeader(d, size)) return FileKind::Tga;
  return FileKind::Unknown;
}

// Fills in a container for a file that stb_image will decode. It describes the RGBA8 result rather
// than the stored pixels, and sets neither data nor offset, because the file holds no raw pixels
// to point at.
void describeDecoded(ImageContainer& ic, uint32_t width, uint32_t height, bool hasAlpha) {
  ic = ImageContainer{};
  ic.m_format = TextureFormat::RGBA8;  // what the decoder gives
  ic.m_width = width;
  ic.m_height = height;
  ic.m_depth = 1;
  ic.m_numLayers = 1;
  ic.m_numMips = 1;
  ic.m_hasAlpha = hasAlpha;
}

// Takes 64-bit sides so that callers can pass widened values without losing bits. After it passes,
// width times height is at most 2^28.
bool checkSides(uint64_t width, uint64_t height, bx::Error* err) {
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) {
    setError(err, "bad image size");
    return false;
  }
  return true;
}

bool parsePng(ImageContainer& ic, const uint8_t* d, uint32_t size, bx::Error* err) {
  // The signature is 8 bytes and the IHDR chunk 25: length, type, 13 bytes of data and a checksum.
  // With both present the fixed offsets up to 25 can be read.
  if (size < 8 + 25 || read32be(d + 8) != 13 || std::memcmp(d + 12, "IHDR", 4) != 0) {
    setError(err, "PNG: header missing or truncated");
    return false;
  }
  const uint32_t width = read32be(d + 16), height = read32be(d + 20);
  const uint8_t depth = d[24], colour = d[25];
  uint32_t channels = 0;
  switch (colour) {
    case 0:
    // A palette picture stores one index per pixel, so it counts as one channel here even though
    // it decodes to colour.
    case 3:
      channels = 1;
      break;
    case 2:
      channels = 3;
      break;
    case 4:
      channels = 2;
      break;
    case 6:
      channels = 4;
      break;
    default:
      setError(err, "PNG: bad colour type");
      return false;
  }
  if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16) {
    setError(err, "PNG: bad bit depth");
    return false;
  }
  if (!checkSides(width, height, err)) return false;
  // Walk the chunks: every one must lie inside the file, image data must be there and no image-data chunk
  // may be empty (the decoder copies from a null buffer for one).
  uint64_t imageData = 0;
  bool transparency = false, ended = false;
  // `at` starts on IHDR, just after the signature, and never exceeds size, so the subtractions
  // below cannot wrap. A chunk costs 12 bytes besides its data: length, type and checksum.
  for (uint32_t at = 8; !ended;) {
    if (size - at < 12) {
      setError(err, "PNG: chunk truncated");
      return false;
    }
    const uint32_t length = read32be(d + at);
    if (length > size - at - 12) {
      setError(err, "PNG: chunk truncated");
      return false;
    }
    const uint8_t* type = d + at + 4;
    if (std::memcmp(type, "IDAT", 4) == 0) {
      if (length == 0) {
        setError(err, "PNG: empty image-data chunk");
        return false;
      }
      imageData += length;
    } else if (std::memcmp(type, "tRNS", 4) == 0) {
      // A tRNS chunk gives transparency to pictures whose colour type has no alpha channel.
      transparency = true;
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      ended = true;
    }
    // Cannot overflow, as length was checked against what remains. A file that ends exactly after
    // a chunk but has no IEND is let through.
    at += 12 + length;
    if (at >= size) break;
  }
  // Each row is rounded up to whole bytes and has one filter byte in front. For 100 x 100 pixels
  // of 8-bit RGB that is 301 x 100 = 30100 bytes, so the check below asks for at least 29 bytes of
  // image data (29 x 1032 + 1024 = 30952).
  const uint64_t rowBytes = (uint64_t(width) * channels * depth + 7) / 8 + 1;
  if (imageData == 0 || rowBytes * height > imageData * kMaxDeflateRatio + 1024) {
    setError(err, "PNG: image data too short for the size");
    return false;
  }
  describeDecoded(ic, width, height, colour == 4 || colour == 6 || transparency);
  return true;
}

// Counts the entropy-coded bytes of the scan starting at `at` (just after its header): they run up to the
// next marker other than a stuffed zero or a restart marker. Returns where that marker starts.
uint32_t skipScanData(const uint8_t* d, uint32_t size, uint32_t at, uint64_t& scanBytes) {
  // For the bytes FF 00 12 FF D3 34 FF D9 this counts three data bytes (the stuffed FF, 12 and
  // 34), steps over the restart marker D3 and returns 6, the position of FF D9.
  for (; at < size; ++at) {
    if (d[at] != 0xFF) {
      ++scanBytes;
      continue;
    }
    // A lone 0xFF at the very end has no second byte to look at.
    if (at + 1 >= size) return size;
    const uint8_t next = d[at + 1];
    if (next == 0x00) {  // a stuffed 0xFF data byte
      ++scanBytes;
      ++at;
    } else if (next >= 0xD0 && next <= 0xD7) {  // restart marker inside the scan
      // A second 0xFF falls through both this and the next test: the loop moves on by one byte and
      // looks at it again as a possible marker start.
      ++at;
    } else if (next != 0xFF) {
      return at;
    }
  }
  return size;
}

// The Huffman tables of one segment: a class and slot byte, 16 code counts, then that many symbols. A
// table holds at most 256 codes (the decoder's tables have room for no more), and the tables fill the
// segment exactly. Each table defined is marked by its class (DC 0, AC 1) and slot.
bool checkHuffmanTables(const uint8_t* p, uint32_t length, bool (&defined)[2][4], bx::Error* err) {
  while (length > 0) {
    uint32_t codes = 0;
    // The counts are read only if all 17 leading bytes are there. The test below checks the length
    // again before it subtracts 17, so that the subtraction cannot wrap.
    if (length >= 17)
      for (uint32_t i = 1; i <= 16; ++i) codes += p[i];
    if (length < 17 || codes > 256 || codes > length - 17) {
      setError(err, "JPEG: bad Huffman table");
      return false;
    }
    // Tables with another class or slot are stepped over without being marked, so a scan that
    // names them is refused later.
    if (p[0] >> 4 <= 1 && (p[0] & 15) <= 3) defined[p[0] >> 4][p[0] & 15] = true;
    p += 17 + codes;
    length -= 17 + codes;
  }
  return true;
}

// A JPEG describes its size in the frame header, but the pixels come from the scans: every minimum coded
// unit takes at least one bit of scan data in some scan. A header claiming millions of pixels over a few
// bytes of scan data (or none) is refused here instead of decoded into a picture of zeros.
bool parseJpeg(ImageContainer& ic, const uint8_t* d, uint32_t size, bx::Error* err) {
  // Starts after the two bytes of the start-of-image marker, which detectKind has already seen.
  uint32_t at = 2;
  uint32_t width = 0, height = 0, maxH = 1, maxV = 1;
  bool frame = false;
  uint64_t scanBytes = 0;
  bool progressive = false;
  // First index is the class (0 for DC, 1 for AC), second the slot. Marks persist across scans,
  // since a table stays in force until it is redefined.
  bool defined[2][4] = {};
  // Four bytes are a marker and its length field, so both can be read without further checks.
  while (at + 4 <= size) {
    if (d[at] != 0xFF) {
      if (!frame) {
        setError(err, "JPEG: bad marker");
        return false;
      }
      // The decoder passes over stray bytes after a scan to the next marker: so does this check, or a
      // table behind them would reach the decoder unchecked.
      while (at < size && d[at] != 0xFF) ++at;
      continue;
    }
    const uint8_t marker = d[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    // These markers stand alone. Reading a length after them would take the next marker for one.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
      at += 2;
      continue;
    }
    if (marker == 0xD9) break;  // end of image
    const uint16_t length = read16be(d + at + 2);
    // The length includes its own two bytes, hence the minimum of 2. A segment that does not fit
    // ends the walk, and the checks after the loop judge what was found up to there.
    if (length < 2 || length > size - at - 2) {
      // The decoder reads a table segment cut short by the end of the file as far as it claims.
      if (marker == 0xC4 && length >= 2) {
        setError(err, "JPEG: bad Huffman table");
        return false;
      }
      break;
    }
    // The C0 to CF range holds the frame headers, except for C4 (Huffman tables), C8 (reserved)
    // and CC (arithmetic coding conditions).
    const bool isFrame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (isFrame && !frame) {
      if (length < 8) break;
      height = read16be(d + at + 5), width = read16be(d + at + 7);
      if (!checkSides(width, height, err)) return false;
      const uint32_t components = d[at + 9];
      // Eight bytes precede the component list and each component takes three, so this also bounds
      // the sampling bytes read below.
      if (components == 0 || length < 8 + 3 * components) {
        setError(err, "JPEG: bad frame header");
        return false;
      }
      for (uint32_t c = 0; c < components; ++c) {
        const uint8_t sampling = d[at + 11 + 3 * c];
        // The largest factors give the size of a coded unit: factors of 2 x 2 make it 16 x 16
        // pixels. Starting from 1 and clamping to 1..4 keeps the divisor in the unit count from
        // being 0.
        maxH = std::max<uint32_t>(maxH, std::clamp(sampling >> 4, 1, 4));
        maxV = std::max<uint32_t>(maxV, std::clamp(sampling & 15, 1, 4));
      }
      frame = true;
      progressive = marker == 0xC2;
    } else if (marker == 0xDA) {
      if (!frame) break;  // a scan before any frame header
      // The decoder takes a scan's tables as they stand: one never defined decodes from what its memory
      // holds. A DC scan of a progressive picture uses DC tables only (none when it refines), a later
      // one AC tables only; a sequential scan uses both.
      const uint32_t count = length >= 3 ? d[at + 4] : 0;
      // A scan header is two length bytes, a component count, two bytes per component and three
      // closing bytes, 6 + 2 * count in all. Only with that much present can the reads below stay
      // inside the segment.
      if (length >= 3 && length >= 6 + 2 * count) {
        const uint8_t* scan = d + at + 5;
        // `start` is the first coefficient of the scan, 0 meaning DC. The upper four bits of the
        // last byte are non-zero when the scan refines values sent earlier.
        const uint8_t start = scan[2 * count], refine = scan[2 * count + 2] >> 4;
        for (uint32_t c = 0; c < count; ++c) {
          const uint32_t dc = scan[2 * c + 1] >> 4, ac = scan[2 * c + 1] & 15;
          const bool needDc = start == 0 && (!progressive || refine == 0);
          const bool needAc = !progressive || start > 0;
          // The range test comes before the lookup, because four-bit slot numbers reach 15 while
          // `defined` has four slots.
          if ((needDc && (dc > 3 || !defined[0][dc])) || (needAc && (ac > 3 || !defined[1][ac]))) {
            setError(err, "JPEG: scan uses an undefined Huffman table");
            return false;
          }
        }
      }
      // Entropy-coded data has no length field, so its end has to be searched for. scanBytes adds
      // up over all scans, as progressive pictures spread their data over several.
      at = skipScanData(d, size, at + 2 + length, scanBytes);
      continue;
    } else if (marker == 0xC4 && !checkHuffmanTables(d + at + 4, length - 2u, defined, err)) {
      return false;
    }
    at += 2 + length;
  }
  if (!frame) {
    setError(err, "JPEG: no frame header");
    return false;
  }
  // Both divisions round up, as partial units at the edges are coded whole. At 1920 x 1080 with 2
  // x 2 sampling there are 120 x 68 = 8160 units, so the scans must hold at least 1020 bytes.
  const uint64_t units =
      uint64_t((width + 8 * maxH - 1) / (8 * maxH)) * ((height + 8 * maxV - 1) / (8 * maxV));
  if (scanBytes * 8 < units) {
    setError(err, "JPEG: scan data too short for the size");
    return false;
  }
  describeDecoded(ic, width, height, false);
  return true;
}

// Call only after isTgaHeader has accepted the bytes: there is no length check here, and the
// division by pixelBytes relies on a non-zero bit count.
bool parseTga(ImageContainer& ic, const uint8_t* d, uint32_t size, bx::Error* err) {
  const uint32_t width = read16(d + 12), height = read16(d + 14);
  if (!checkSides(width, height, err)) return false;
  const uint8_t type = d[2], bits = d[16];
  // Map entries are rounded up to whole bytes, so 15-bit entries take two. 256 entries of 24 bits
  // are 768 bytes, and without an identification field the pixels then begin at 786.
  const uint64_t mapBytes = d[1] ? uint64_t(read16(d + 5)) * ((d[7] + 7) / 8) : 0;
  const uint64_t offset = 18 + uint64_t(d[0]) + mapBytes;
  const uint64_t pixelBytes = (bits + 7) / 8;
  const uint64_t pixels = uint64_t(width) * height;
  // Becomes 0 when the identification field and colour map alone pass the end of the file, instead
  // of wrapping.
  const uint64_t available = offset < size ? size - offset : 0;
  // Uncompressed pixels are stored one after the other; a run-length packet is at least a count byte and
  // one pixel, and stands for at most 128 pixels.
  const uint64_t most = type < 9 ? available / pixelBytes : (available + pixelBytes) / (pixelBytes + 1) * 128;
  if (pixels > most) {
    setError(err, "TGA: pixel data too short for the size");
    return false;
  }
  // 16-bit pixels have a spare bit that is alpha only if the low four descriptor bits say so.
  describeDecoded(ic, width, height, bits == 32 || (bits == 16 && (d[17] & 0xf) != 0));
  return true;
}

bool parseBmp(ImageContainer& ic, const uint8_t* d, uint32_t size, bx::Error* err) {
  // 14 bytes of file header plus the smallest information header, 12 bytes. The longer kind checks
  // its own size below.
  if (size < 14 + 12) {
    setError(err, "BMP: header truncated");
    return false;
  }
  const uint32_t offset = read32(d + 10), infoSize = read32(d + 14);
  int64_t width = 0, height = 0;
  uint32_t bits = 0, compression = 0;
  // The short header stores unsigned 16-bit sides and has no compression field. The longer one
  // stores signed 32-bit sides, where the sign of the height gives the row order.
  if (infoSize == 12) {
    width = read16(d + 18);
    height = read16(d + 20);
    bits = read16(d + 24);
  } else if (infoSize >= 40 && size >= 14 + 40) {
    width = int32_t(read32(d + 18));
    height = int32_t(read32(d + 22));
    bits = read16(d + 28);
    compression = read32(d + 30);
  } else {
    setError(err, "BMP: unsupported header");
    return false;
  }
  // height is 64 bits wide, so even the lowest 32-bit value can be negated without overflow.
  if (height < 0) height = -height;  // rows stored top first
  if (width < 0 || !checkSides(uint64_t(width), uint64_t(height), err)) return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    setError(err, "BMP: bad bit count");
    return false;
  }
  // 0 is plain pixels and 3 is plain pixels with channel masks. Both store every pixel in full,
  // which the size check below depends on.
  if (compression != 0 && compression != 3) {
    setError(err, "BMP: compressed pixels are not supported");
    return false;
  }
  // Rows are padded to a multiple of four bytes: three 24-bit pixels are 72 bits and take 12
  // bytes.
  const uint64_t stride = (uint64_t(width) * bits + 31) / 32 * 4;
  // The offset is tested first so that size - offset cannot wrap.
  if (offset > size || stride * uint64_t(height) > size - offset) {
    setError(err, "BMP: pixel data too short for the size");
    return false;
  }
  describeDecoded(ic, uint32_t(width), uint32_t(height), bits == 32);
  return true;
}

// Bytes the decoder fills for a compressed picture whose header parsed (0 for uncompressed ones): PNG rows
// as inflated (16-bit samples take twice the room), JPEG and run-length TGA as RGBA8.
uint64_t compressedDecodeBytes(const uint8_t* d, uint32_t size, const ImageContainer& header) {
  // header must come from a successful parseHeader on the same bytes, as the PNG and TGA fields
  // are read here without length checks.
  const uint64_t pixels = uint64_t(header.m_width) * header.m_height;
  switch (detectKind(d, size)) {
    case FileKind::Png: {
      const uint32_t channels = d[25] == 2 ? 3 : d[25] == 4 ? 2 : d[25] == 6 ? 4 : 1;
      // Takes the larger of the RGBA8 result and the stored rows. For 2048 x 2048 RGBA, 8-bit
      // samples come to exactly 16 MiB and pass imageParse's limit, while 16-bit samples come to
      // 32 MiB and do not.
      return std::max(pixels * 4, (pixels * channels * d[24] + 7) / 8);
    }
    case FileKind::Jpeg:
      return pixels * 4;
    case FileKind::Tga:
      return d[2] >= 9 ? pixels * 4 : 0;
    default:
      return 0;
  }
}

// Shared by both imageParse overloads, so a file is described by the same rules whether or not it
// is then decoded. The parsers report their own errors; only an unrecognised file gets the message
// at the end.
bool parseHeader(ImageContainer& ic, const uint8_t* d, uint32_t size, bx::Error* err) {
  switch (detectKind(d, size)) {
    case FileKind::Dds:
      return parseDds(ic, d, size, err);
    case FileKind::Png:
      return parsePng(ic, d, size, err);
    case FileKind::Jpeg:
      return parseJpeg(ic, d, size, err);
    case FileKind::Tga:
      return parseTga(ic, d, size, err);
    case FileKind::Bmp:
      return parseBmp(ic, d, size, err);
    case FileKind::Unknown:
      break;
  }
  setError(err, "not a supported image");
  return false;
}

// ---- block decoding ---------------------------------------------------------------------------------------

void rgb565(uint16_t c, uint8_t* out) {
  // Widens each channel by repeating its top bits below, so that 0 stays 0 and the maximum becomes
  // 255. A 5-bit 16 becomes 128 | 4 = 132.
  uint8_t r = uint8_t((c >> 11) & 31), g = uint8_t((c >> 5) & 63), b = uint8_t(c & 31);
  out[0] = uint8_t(r << 3 | r >> 2);
  out[1] = uint8_t(g << 2 | g >> 4);
  out[2] = uint8_t(b << 3 | b >> 2);
  out[3] = 255;
}

// Colour part of a BC1/BC2/BC3 block into 16 RGBA texels. BC1 alone has the 3-colour + transparent mode.
void decodeColour(const uint8_t* block, uint8_t texels[16][4], bool bc1) {
  uint16_t c0 = uint16_t(block[0] | block[1] << 8), c1 = uint16_t(block[2] | block[3] << 8);
  uint8_t palette[4][4];
  rgb565(c0, palette[0]);
  rgb565(c1, palette[1]);
  // In BC1 the order of the two endpoints selects the mode, so they are compared as raw 16-bit
  // values before any expansion. BC2 and BC3 use the four-colour mode whatever the order.
  if (c0 > c1 || !bc1) {
    for (int i = 0; i < 3; ++i) {
      palette[2][i] = uint8_t((2 * palette[0][i] + palette[1][i]) / 3);
      palette[3][i] = uint8_t((palette[0][i] + 2 * palette[1][i]) / 3);
    }
    palette[2][3] = palette[3][3] = 255;
  } else {
    for (int i = 0; i < 3; ++i) {
      palette[2][i] = uint8_t((palette[0][i] + palette[1][i]) / 2);
      palette[3][i] = 0;
    }
    palette[2][3] = 255;
    palette[3][3] = 0;
  }
  // Two bits per texel, row by row from the lowest bits: a first index byte of 0xE4 gives the top
  // row palette entries 0, 1, 2 and 3.
  uint32_t bitsWord = read32(block + 4);
  for (int i = 0; i < 16; ++i) std::memcpy(texels[i], palette[(bitsWord >> (2 * i)) & 3], 4);
}

// Expands one block into 16 texels, row by row. Whatever is neither BC1 nor BC2 is taken as BC3,
// so the caller must filter formats, as imageDecodeToRgba8 does. In BC2 and BC3 the alpha half
// comes first and the colours start at byte 8.
void decodeBlock(TextureFormat::Enum format, const uint8_t* block, uint8_t texels[16][4]) {
  if (format == TextureFormat::BC1) {
    decodeColour(block, texels, true);
  } else if (format == TextureFormat::BC2) {
    decodeColour(block + 8, texels, false);
    // Must run after decodeColour, which sets alpha to 255. Each byte holds two texels, low half
    // first, and a 4-bit value is doubled up: 0xA becomes 0xAA.
    for (int i = 0; i < 16; ++i) {
      uint8_t a = uint8_t((block[i / 2] >> ((i & 1) * 4)) & 0xf);
      texels[i][3] = uint8_t(a << 4 | a);
    }
  } else {
    decodeColour(block + 8, texels, false);
    uint8_t a[8];
    a[0] = block[0];
    a[1] = block[1];
    // With the first endpoint larger there are six blends between the two: 255 and 0 give 218 for
    // index 2 (6 * 255 / 7). Otherwise there are four blends plus fixed 0 and 255: 0 and 255 give
    // 51 for index 2.
    if (a[0] > a[1]) {
      for (int i = 1; i < 7; ++i) a[i + 1] = uint8_t(((7 - i) * a[0] + i * a[1]) / 7);
    } else {
      for (int i = 1; i < 5; ++i) a[i + 1] = uint8_t(((5 - i) * a[0] + i * a[1]) / 5);
      a[6] = 0;
      a[7] = 255;
    }
    // Sixteen 3-bit indices fill 48 bits and cross byte borders, so the six bytes are joined into
    // one word first.
    uint64_t bitsWord = 0;
    for (int i = 0; i < 6; ++i) bitsWord |= uint64_t(block[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i) texels[i][3] = a[(bitsWord >> (3 * i)) & 7];
  }
}

// Converts one tightly packed 2D slice; dst must hold w * h * 4 bytes. Returns false for formats
// without a conversion, such as RGBA16F and R32F, which imageParse can still load in their own
// format.
bool convertToRgba8(uint8_t* dst, const uint8_t* src, uint32_t w, uint32_t h, TextureFormat::Enum format,
                    bool hasAlpha) {
  if (isCompressed(format)) {
    if (!imageDecodeToRgba8(dst, src, w, h, w * 4, format)) return false;
  } else {
    size_t n = size_t(w) * h;
    switch (format) {
      case TextureFormat::RGBA8:
        std::memcpy(dst, src, n * 4);
        break;
      case TextureFormat::BGRA8:
        imageSwizzleBgra8(dst, w * 4, w, h, src, w * 4);
        break;
      case TextureFormat::R8:
        // Red alone is kept and green and blue become 0, as when a shader samples a one-channel
        // texture, rather than being spread to grey.
        for (size_t i = 0; i < n; ++i)
          dst[i * 4] = src[i], dst[i * 4 + 1] = 0, dst[i * 4 + 2] = 0, dst[i * 4 + 3] = 255;
        break;
      case TextureFormat::A8:
        for (size_t i = 0; i < n; ++i)
          dst[i * 4] = dst[i * 4 + 1] = dst[i * 4 + 2] = 0, dst[i * 4 + 3] = src[i];
        break;
      case TextureFormat::RGBA32F:
        // Goes over components, four to a texel. The source may sit at any address inside a file,
        // hence the memcpy instead of a float pointer.
        for (size_t i = 0; i < n * 4; ++i) {
          float f;
          std::memcpy(&f, src + i * 4, 4);
          // Written so that a NaN, which every comparison refuses, ends up as 0 rather than converted.
          f = f > 0.0f ? std::min(f, 1.0f) : 0.0f;
          // Adding 0.5 rounds to nearest instead of cutting off: 0.5 becomes 128.
          dst[i] = uint8_t(f * 255.0f + 0.5f);
        }
        break;
      default:
        return false;
    }
  }
  // Runs after every conversion, so padding bytes stored in place of alpha never reach the result.
  if (!hasAlpha) {
    for (size_t i = 0; i < size_t(w) * h; ++i) dst[i * 4 + 3] = 255;
  }
  return true;
}

// Puts the container and its pixels into one block, with the pixels right behind the object, so
// that a single release in imageFree returns both. Returns null when the allocator does.
ImageContainer* allocContainer(bx::AllocatorI* allocator, uint32_t dataSize) {
  // Static because the container keeps a pointer to its allocator, which imageFree uses long after
  // this call returns.
  static bx::DefaultAllocator fallback;
  if (!allocator) allocator = &fallback;
  void* mem = allocator->realloc(nullptr, sizeof(ImageContainer) + dataSize, 16, __FILE__, __LINE__);
  if (!mem) return nullptr;
  auto* ic = new (mem) ImageContainer();
  ic->m_allocator = allocator;
  ic->m_data = reinterpret_cast<uint8_t*>(mem) + sizeof(ImageContainer);
  ic->m_size = dataSize;
  return ic;
}

}  // namespace

uint8_t getBitsPerPixel(TextureFormat::Enum format) {
  return format < TextureFormat::Count ? kFormats[format].bpp : 0;
}
const char* getName(TextureFormat::Enum format) {
  return format < TextureFormat::Count ? kFormats[format].name : "?";
}
// Holds because the enum lists all block formats before Unknown.
bool isCompressed(TextureFormat::Enum format) { return format < TextureFormat::Unknown; }
bool isDepth(TextureFormat::Enum format) {
  return format > TextureFormat::UnknownDepth && format < TextureFormat::Count;
}

// Bytes of one 2D slice. The result is narrowed to 32 bits, so it serves sizes below 4 GiB; the
// checks on file headers use mipBytes instead.
uint32_t imageGetSize(TextureFormat::Enum format, uint32_t width, uint32_t height) {
  return uint32_t(mipBytes(format, width, height));
}

// Only describes the image: nothing is decoded or allocated, and on failure imageContainer keeps
// its old contents.
bool imageParse(ImageContainer& imageContainer, const void* data, uint32_t size, bx::Error* err) {
  if (!data) {
    setError(err, "no data");
    return false;
  }
  return parseHeader(imageContainer, static_cast<const uint8_t*>(data), size, err);
}

// Finds one mip of one side inside the original DDS bytes and points into them without copying, so
// data must outlive mip. side counts faces within layers: face f of cube layer n is n * 6 + f.
bool imageGetRawData(const ImageContainer& ic, uint16_t side, uint8_t lod, const void* data, uint32_t size,
                     ImageMip& mip) {
  uint32_t sides = uint32_t(ic.m_numLayers) * (ic.m_cubeMap ? 6 : 1);
  // Only DDS containers describe raw pixels inside the file; their data never starts at 0.
  if (!data || ic.m_offset == 0 || side >= sides || lod >= ic.m_numMips) return false;
  // Each side stores its whole mip chain before the next side begins. For a 4 x 4 BC1 cube with
  // three mips of 8 bytes each, side 1 at lod 2 starts at 128 + 24 + 16 = 168.
  uint64_t perSide = chainSize(ic.m_format, ic.m_width, ic.m_height, ic.m_depth, ic.m_numMips);
  uint64_t offset =
      ic.m_offset + perSide * side + chainSize(ic.m_format, ic.m_width, ic.m_height, ic.m_depth, lod);
  uint32_t w = std::max(1u, ic.m_width >> lod), h = std::max(1u, ic.m_height >> lod),
           d = std::max(1u, ic.m_depth >> lod);
  uint64_t bytes = mipBytes(ic.m_format, w, h) * d;
  // Checked again here because the caller may pass another size than the one the container was
  // parsed with.
  if (offset + bytes > size) return false;
  mip.m_format = ic.m_format;
  mip.m_width = w;
  mip.m_height = h;
  mip.m_depth = d;
  mip.m_bpp = getBitsPerPixel(ic.m_format);
  mip.m_blockSize = isCompressed(ic.m_format) ? mip.m_bpp * 2 : mip.m_bpp / 8;
  mip.m_size = uint32_t(bytes);
  mip.m_hasAlpha = ic.m_hasAlpha;
  mip.m_data = static_cast<const uint8_t*>(data) + offset;
  return true;
}

// Returns a container that owns its pixels, to be released with imageFree. DDS data is copied or
// converted mip by mip; the other kinds go through stb_image and give a single mip. dstFormat
// Count keeps a DDS file's own format and means RGBA8 for the decoded kinds.
ImageContainer* imageParse(bx::AllocatorI* allocator, const void* data, uint32_t size,
                           TextureFormat::Enum dstFormat, bx::Error* err) {
  if (!data || size == 0) {
    setError(err, "no data");
    return nullptr;
  }
  if (dstFormat != TextureFormat::Count && dstFormat != TextureFormat::RGBA8 &&
      dstFormat != TextureFormat::BGRA8) {
    setError(err, "unsupported conversion");
    return nullptr;
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (size >= 4 && read32(bytes) == kDdsMagic) {
    ImageContainer header;
    if (!parseDds(header, bytes, size, err)) return nullptr;
    uint32_t sides = uint32_t(header.m_numLayers) * (header.m_cubeMap ? 6 : 1);
    TextureFormat::Enum out = dstFormat == TextureFormat::Count ? header.m_format : dstFormat;
    uint64_t outSize =
        chainSize(out, header.m_width, header.m_height, header.m_depth, header.m_numMips) * sides;
    // Converting can enlarge the data: BC1 grows eightfold as RGBA8. The limit makes the narrowing
    // to 32 bits lossless and leaves room to add the container's own size.
    if (outSize > UINT32_MAX / 2) {
      setError(err, "image too large");
      return nullptr;
    }
    ImageContainer* ic = allocContainer(allocator, uint32_t(outSize));
    if (!ic) return nullptr;
    void* pixels = ic->m_data;
    // Copying the header over the new container replaces its allocator and data pointer, so both
    // are saved first and put back after.
    bx::AllocatorI* owner = ic->m_allocator;
    *ic = header;
    ic->m_allocator = owner;
    ic->m_data = pixels;
    ic->m_size = uint32_t(outSize);
    ic->m_offset = 0;
    ic->m_format = out;
    uint8_t* dst = static_cast<uint8_t*>(pixels);
    for (uint32_t s = 0; s < sides; ++s) {
      for (uint8_t m = 0; m < header.m_numMips; ++m) {
        ImageMip mip;
        // Cannot fail here: parseDds has shown that all sides and mips lie within these same
        // bytes, and the loops stay inside its counts.
        imageGetRawData(header, uint16_t(s), m, bytes, size, mip);
        // Unchanged formats are copied with all depth slices at once. Alpha is copied as stored,
        // so the header's m_hasAlpha is passed on at the end.
        if (out == header.m_format) {
          std::memcpy(dst, mip.m_data, mip.m_size);
          dst += mip.m_size;
          continue;
        }
        // The conversion handles one 2D slice, so volumes go slice by slice and dst advances by
        // the RGBA8 size.
        for (uint32_t z = 0; z < mip.m_depth; ++z) {
          const uint8_t* src =
              mip.m_data + size_t(z) * imageGetSize(header.m_format, mip.m_width, mip.m_height);
          if (!convertToRgba8(dst, src, mip.m_width, mip.m_height, header.m_format, header.m_hasAlpha)) {
            setError(err, "no conversion from this format");
            imageFree(ic);
            return nullptr;
          }
          // convertToRgba8 only produces RGBA8, so BGRA8 needs a second pass, done in place.
          if (out == TextureFormat::BGRA8) {
            imageSwizzleBgra8(dst, mip.m_width * 4, mip.m_width, mip.m_height, dst, mip.m_width * 4);
          }
          dst += size_t(mip.m_width) * mip.m_height * 4;
        }
      }
    }
    ic->m_hasAlpha = out == header.m_format ? header.m_hasAlpha : true;
    return ic;
  }
  // stb_image takes the length as an int. DDS files have returned above and are not bound by this.
  if (size > INT32_MAX) {
    setError(err, "image too large");
    return nullptr;
  }
  ImageContainer header;
  if (!parseHeader(header, bytes, size, err)) return nullptr;
  // Two limits apply: a 4096 x 4096 uncompressed BMP passes, while a PNG of that size would need
  // 64 MiB of decoder room and is refused. Both must be checked before the decoder allocates
  // anything.
  if (uint64_t(header.m_width) * header.m_height > kMaxDecodedPixels ||
      compressedDecodeBytes(bytes, size, header) > kMaxCompressedDecodeBytes) {
    setError(err, "image too large");
    return nullptr;
  }
  int w = 0, h = 0, comp = 0;
  // The 4 asks for RGBA output whatever the file holds, while comp still receives the channel
  // count of the file. That is why alpha is judged from comp further down.
  stbi_uc* decoded = stbi_load_from_memory(bytes, int(size), &w, &h, &comp, 4);
  if (!decoded) {
    setError(err, stbi_failure_reason());
    return nullptr;
  }
  // The container takes the decoder's buffer as it is: no second copy of the pixels.
  static bx::DefaultAllocator fallback;
  bx::AllocatorI* owner = allocator ? allocator : &fallback;
  void* mem = owner->realloc(nullptr, sizeof(ImageContainer), 16, __FILE__, __LINE__);
  if (!mem) {
    // The container does not own the buffer yet, so it has to be released here.
    stbi_image_free(decoded);
    return nullptr;
  }
  auto* ic = new (mem) ImageContainer();
  ic->m_allocator = owner;
  ic->m_data = decoded;
  // Tells imageFree that the pixels are a separate buffer from stb_image, unlike DDS pixels, which
  // share the container's block.
  ic->m_decoderOwned = true;
  ic->m_size = uint32_t(w) * uint32_t(h) * 4;
  ic->m_format = dstFormat == TextureFormat::BGRA8 ? TextureFormat::BGRA8 : TextureFormat::RGBA8;
  if (ic->m_format == TextureFormat::BGRA8) {
    imageSwizzleBgra8(ic->m_data, uint32_t(w) * 4, uint32_t(w), uint32_t(h), ic->m_data, uint32_t(w) * 4);
  }
  ic->m_width = uint32_t(w);
  ic->m_height = uint32_t(h);
  ic->m_depth = 1;
  ic->m_numLayers = 1;
  ic->m_numMips = 1;
  ic->m_hasAlpha = comp == 2 || comp == 4;
  return ic;
}

void imageFree(ImageContainer* ic) {
  if (!ic) return;
  // Read before the destructor runs, because the pointer lives in the object about to be
  // destroyed. The decoder's buffer has to go first for the same reason.
  bx::AllocatorI* allocator = ic->m_allocator;
  if (ic->m_decoderOwned) stbi_image_free(ic->m_data);
  ic->~ImageContainer();
  // A size of 0 releases the block, including DDS pixels stored behind the container.
  allocator->realloc(ic, 0, 16, __FILE__, __LINE__);
}

// Swaps the first and third byte of each texel, so the same call turns RGBA into BGRA and back.
// All four bytes are read before any is written, so src and dst may be the same buffer if the
// pitches are equal.
void imageSwizzleBgra8(void* dst, uint32_t dstPitch, uint32_t width, uint32_t height, const void* src,
                       uint32_t srcPitch) {
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* s = static_cast<const uint8_t*>(src) + size_t(y) * srcPitch;
    uint8_t* d = static_cast<uint8_t*>(dst) + size_t(y) * dstPitch;
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t r = s[x * 4], g = s[x * 4 + 1], b = s[x * 4 + 2], a = s[x * 4 + 3];
      d[x * 4] = b;
      d[x * 4 + 1] = g;
      d[x * 4 + 2] = r;
      d[x * 4 + 3] = a;
    }
  }
}

// Decodes one 2D slice of BC1, BC2 or BC3 and returns false, with dst untouched, for other
// formats. src must hold all blocks, including partial ones at the edges.
bool imageDecodeToRgba8(void* dst, const void* src, uint32_t width, uint32_t height, uint32_t dstPitch,
                        TextureFormat::Enum srcFormat) {
  if (srcFormat != TextureFormat::BC1 && srcFormat != TextureFormat::BC2 && srcFormat != TextureFormat::BC3)
    return false;
  uint32_t blockBytes = srcFormat == TextureFormat::BC1 ? 8 : 16;
  const uint8_t* block = static_cast<const uint8_t*>(src);
  for (uint32_t by = 0; by < (height + 3) / 4; ++by) {
    for (uint32_t bx = 0; bx < (width + 3) / 4; ++bx, block += blockBytes) {
      uint8_t texels[16][4];
      decodeBlock(srcFormat, block, texels);
      for (uint32_t ty = 0; ty < 4; ++ty) {
        for (uint32_t tx = 0; tx < 4; ++tx) {
          uint32_t x = bx * 4 + tx, y = by * 4 + ty;
          // Blocks always decode to 4 x 4 texels, but the image may end inside one: at width 6 the
          // second block writes only columns 4 and 5. Without this test small mips would write
          // past dst.
          if (x < width && y < height) {
            std::memcpy(static_cast<uint8_t*>(dst) + size_t(y) * dstPitch + x * 4, texels[ty * 4 + tx], 4);
          }
        }
      }
    }
  }
  return true;
}

// Writes an uncompressed TGA and returns the bytes written, or 0 for bad arguments. Pixels go out
// as they are, without a channel swap, so colour input must already be in TGA's B, G, R, A order.
// Sides are limited by the 16-bit header fields.
int32_t imageWriteTga(bx::WriterI* writer, uint32_t width, uint32_t height, uint32_t pitch, const void* src,
                      bool grayscale, bool yflip, bx::Error* err) {
  uint32_t bpp = grayscale ? 1 : 4;
  if (!writer || !src || width == 0 || height == 0 || width > 65535 || height > 65535 ||
      pitch < width * bpp) {
    if (err) err->setError(bx::kErrorInvalidArgument, "TGA: bad image");
    return 0;
  }
  uint8_t header[18] = {};
  header[2] = grayscale ? 3 : 2;
  // Sides are stored low byte first: 300 becomes 0x2C, 0x01.
  header[12] = uint8_t(width);
  header[13] = uint8_t(width >> 8);
  header[14] = uint8_t(height);
  header[15] = uint8_t(height >> 8);
  header[16] = uint8_t(bpp * 8);
  // Rows are stored top first (descriptor bit 5); yflip writes them bottom first instead.
  header[17] = uint8_t((grayscale ? 0 : 8) | 0x20);
  // Stands in when the caller passes no error object, so that a failed write still ends the row
  // loop.
  bx::Error local;
  bx::Error* e = err ? err : &local;
  int32_t total = writer->write(header, sizeof(header), e);
  for (uint32_t y = 0; y < height && e->isOk(); ++y) {
    uint32_t row = yflip ? height - 1 - y : y;
    total += writer->write(static_cast<const uint8_t*>(src) + size_t(row) * pitch, int32_t(width * bpp), e);
  }
  return total;
}

namespace {
// Callback for stb_image_write. context must be the pair built in imageWritePng, with exactly
// these types, as the cast cannot check it. The callback returns nothing, so failures travel
// through the error object.
void writeToWriter(void* context, void* data, int size) {
  auto* target = static_cast<std::pair<bx::WriterI*, bx::Error*>*>(context);
  target->first->write(data, size, target->second);
}
}  // namespace

// Encodes RGBA8 or BGRA8 as PNG and returns the bytes the writer took, or 0 for bad arguments.
// pitch may exceed width * 4; the padding is dropped.
int32_t imageWritePng(bx::WriterI* writer, uint32_t width, uint32_t height, uint32_t pitch, const void* src,
                      TextureFormat::Enum format, bool yflip, bx::Error* err) {
  if (!writer || !src || width == 0 || height == 0 || width > 65535 || height > 65535 || pitch < width * 4 ||
      (format != TextureFormat::RGBA8 && format != TextureFormat::BGRA8)) {
    if (err) err->setError(bx::kErrorInvalidArgument, "PNG: bad image");
    return 0;
  }
  // The encoder expects RGBA, so the rows are gathered into a packed copy. Row flipping and
  // channel order are settled here too, and the caller's pixels stay unchanged.
  std::vector<uint8_t> rgba(size_t(width) * height * 4);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* s = static_cast<const uint8_t*>(src) + size_t(yflip ? height - 1 - y : y) * pitch;
    uint8_t* d = rgba.data() + size_t(y) * width * 4;
    if (format == TextureFormat::BGRA8) {
      imageSwizzleBgra8(d, width * 4, width, 1, s, pitch);
    } else {
      std::memcpy(d, s, size_t(width) * 4);
    }
  }
  bx::Error local;
  bx::Error* e = err ? err : &local;
  // Passes writes on to the caller's writer and adds up the returned counts, because the encoder
  // reports only success or failure and not how much was written.
  struct Counter : bx::WriterI {
    bx::WriterI* inner;
    int32_t total = 0;
    int32_t write(const void* data, int32_t size, bx::Error* er) override {
      int32_t n = inner->write(data, size, er);
      total += n;
      return n;
    }
  } counter;
  counter.inner = writer;
  std::pair<bx::WriterI*, bx::Error*> context{&counter, e};
  if (!stbi_write_png_to_func(writeToWriter, &context, int(width), int(height), 4, rgba.data(),
                              int(width * 4))) {
    // The encoder's result covers encoding only. Errors from the writer itself are already in e
    // through the callback.
    e->setError(bx::kErrorReaderWriterWrite, "PNG: encoder failed");
  }
  return counter.total;
}

}  // namespace bimg
