// Image containers: DDS headers and mip offsets, decoding of every supported format, refusal of bad files,
// and the TGA and PNG writers.
#include "platform/bgfx/bimg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/bgfx/tests/test_support.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

using bimg::TextureFormat;
using namespace bgfx_test;

// One row of the format table: a DDS header layout paired with what the header parse must report
// for it. The rows are 8x4, so width and height cannot be swapped unnoticed.
struct FormatCase {
  const char* name;
  DdsLayout desc;
  TextureFormat::Enum format;
  // Bytes of the 8x4 top level alone. Block formats count 4x4 blocks, so BC1 needs 2 blocks of 8
  // bytes = 16 and BC3 2 of 16 = 32. Plain formats count texels: 8 * 4 * 4 = 128 for 32 bits, 8 *
  // 4 * 16 = 512 for RGBA32F.
  uint32_t mip0Bytes;
  // Comes from the file's pixel format, not from the texture format: A8R8G8B8 and X8R8G8B8 both
  // map to BGRA8, but the second has an alpha mask of 0 and must report no alpha.
  bool hasAlpha;
};

const FormatCase kFormats[] = {
    {"DXT1", {8, 4, 1, fourCC("DXT1"), 0, 0, 0, 0, 0, 0}, TextureFormat::BC1, 16, true},
    {"DXT3", {8, 4, 1, fourCC("DXT3"), 0, 0, 0, 0, 0, 0}, TextureFormat::BC2, 32, true},
    {"DXT5", {8, 4, 1, fourCC("DXT5"), 0, 0, 0, 0, 0, 0}, TextureFormat::BC3, 32, true},
    {"A8R8G8B8", {8, 4, 1, 0, 0x41, 32, 0xff0000, 0xff00, 0xff, 0xff000000}, TextureFormat::BGRA8, 128, true},
    {"X8R8G8B8", {8, 4, 1, 0, 0x40, 32, 0xff0000, 0xff00, 0xff, 0}, TextureFormat::BGRA8, 128, false},
    {"A8B8G8R8", {8, 4, 1, 0, 0x41, 32, 0xff, 0xff00, 0xff0000, 0xff000000}, TextureFormat::RGBA8, 128, true},
    {"L8", {8, 4, 1, 0, 0x20000, 8, 0xff, 0, 0, 0}, TextureFormat::R8, 32, false},
    {"A8", {8, 4, 1, 0, 0x2, 8, 0, 0, 0, 0xff}, TextureFormat::A8, 32, true},
    {"A32B32G32R32F", {8, 4, 1, 116, 0, 0, 0, 0, 0, 0}, TextureFormat::RGBA32F, 512, true},
};

// Builds a three-level file for each table row and checks both the parsed header and the position
// of the last level, which is right only if every level before it was sized correctly.
TEST(DdsHeader, EachFormatParsesWithItsMipOffsets) {
  for (const FormatCase& c : kFormats) {
    SCOPED_TRACE(c.name);
    DdsLayout desc = c.desc;
    desc.mips = 3;  // 8x4, 4x2, 2x1
    // A level smaller than a block still takes a whole one. For BC1 both 4x2 and 2x1 cost 8 bytes,
    // so the file is 128 + 16 + 8 + 8 = 160 bytes and the last level starts at 152.
    uint32_t mip1 = bimg::imageGetSize(c.format, 4, 2), mip2 = bimg::imageGetSize(c.format, 2, 1);
    auto file = withPixels(ddsHeader(desc), c.mip0Bytes + mip1 + mip2);
    bimg::ImageContainer ic;
    ASSERT_TRUE(bimg::imageParse(ic, file.data(), uint32_t(file.size())));
    EXPECT_EQ(ic.m_format, c.format);
    EXPECT_EQ(ic.m_width, 8u);
    EXPECT_EQ(ic.m_height, 4u);
    EXPECT_EQ(ic.m_depth, 1u);
    EXPECT_EQ(ic.m_numLayers, 1);
    EXPECT_EQ(ic.m_numMips, 3);
    EXPECT_FALSE(ic.m_cubeMap);
    EXPECT_EQ(ic.m_hasAlpha, c.hasAlpha);
    // The pixels follow the 4-byte magic and the 124-byte DDS header.
    EXPECT_EQ(ic.m_offset, 128u);
    bimg::ImageMip mip;
    ASSERT_TRUE(bimg::imageGetRawData(ic, 0, 2, file.data(), uint32_t(file.size()), mip));
    EXPECT_EQ(mip.m_data - file.data(), 128 + c.mip0Bytes + mip1);
    EXPECT_EQ(mip.m_width, 2u);
    EXPECT_EQ(mip.m_height, 1u);
    EXPECT_EQ(mip.m_size, mip2);
    // Levels count from 0, so with three of them index 3 is the first one out of range.
    EXPECT_FALSE(bimg::imageGetRawData(ic, 0, 3, file.data(), uint32_t(file.size()), mip)) << "no fourth mip";
  }
}

// Starts from one valid DXT1 file and spoils a single property per case, so a refusal can be
// traced to that property. Both parse overloads have to refuse.
TEST(DdsHeader, TruncatedOrBogusFilesAreRefused) {
  const DdsLayout dxt1{8, 8, 4, fourCC("DXT1"), 0, 0, 0, 0, 0, 0};
  const uint32_t chain = 32 + 8 + 8 + 8;  // 8x8, 4x4, 2x2, 1x1 in 4x4 blocks
  auto good = withPixels(ddsHeader(dxt1), chain);
  bimg::ImageContainer ic;
  // The unspoilt file must pass first, otherwise the refusals below would prove nothing.
  ASSERT_TRUE(bimg::imageParse(ic, good.data(), uint32_t(good.size())));

  struct Case {
    const char* name;
    std::vector<uint8_t> file;
  };
  auto withLayout = [&](DdsLayout s, size_t bytes) { return withPixels(ddsHeader(s), bytes); };
  DdsLayout zeroWide = dxt1, huge = dxt1, tooManyMips = dxt1, unknown = dxt1;
  zeroWide.width = 0;
  // The payload given to this case is 1 << 20 bytes, more than the roughly 575000 that four DXT1
  // levels from 100000x8 need. The refusal therefore has to come from the side length and not from
  // missing data.
  huge.width = 100000;
  // An 8x8 image has four levels (8, 4, 2, 1). The case adds 8 bytes of payload for the fifth, so
  // the file is long enough and the level count itself must be rejected.
  tooManyMips.mips = 5;
  // 16384 * 16384 * 16 is exactly 2^32, which becomes 0 in a 32-bit byte count. With such a wrap
  // the 64 bytes of payload would look sufficient, so the size has to be computed in a wider type.
  DdsLayout hugeFloat{16384, 16384, 1, 116, 0, 0, 0, 0, 0, 0};  // 4 GiB of RGBA32F texels
  unknown.fourCC = fourCC("ATI2");
  auto badMagic = good;
  badMagic[0] = 'X';
  const Case cases[] = {
      {"last mip one byte short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
      {"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 100)},
      {"bad magic", badMagic},
      {"zero width", withLayout(zeroWide, chain)},
      {"side beyond every texture limit", withLayout(huge, 1 << 20)},
      {"more mips than the size allows", withLayout(tooManyMips, chain + 8)},
      {"pixel data past 4 GiB, tiny file", withLayout(hugeFloat, 64)},
      {"unsupported pixel format", withLayout(unknown, chain)},
  };
  for (const Case& c : cases) {
    // Declared inside the loop so that an error left by one case cannot satisfy the check of the
    // next.
    bx::Error err;
    EXPECT_FALSE(bimg::imageParse(ic, c.file.data(), uint32_t(c.file.size()), &err)) << c.name;
    EXPECT_FALSE(err.isOk()) << c.name;
    bx::DefaultAllocator alloc;
    // A null result leaves nothing to free, which is why this loop has no imageFree.
    EXPECT_EQ(bimg::imageParse(&alloc, c.file.data(), uint32_t(c.file.size()), TextureFormat::RGBA8), nullptr)
        << c.name;
  }
}

// With the fourCC "DX10" a 20-byte extension follows the ordinary header and carries the format as
// a DXGI number. The pixels then begin at 128 + 20 = 148.
TEST(DdsHeader, ExtendedHeaderNamesTheFormatAndMovesThePixels) {
  struct Case {
    const char* name;
    uint32_t dxgi;
    TextureFormat::Enum format;
    bool hasAlpha;
  };
  const Case cases[] = {
      {"R8G8B8A8", 28, TextureFormat::RGBA8, true},
      {"B8G8R8X8", 88, TextureFormat::BGRA8, false},
      {"BC3", 77, TextureFormat::BC3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = ddsHeader({4, 4, 1, fourCC("DX10"), 0, 0, 0, 0, 0, 0});
    // The fields not written below stay zero.
    std::vector<uint8_t> extended(20, 0);
    put32(extended, 0, c.dxgi);
    put32(extended, 4, 3);   // 2D
    put32(extended, 12, 1);  // one layer
    file.insert(file.end(), extended.begin(), extended.end());
    const uint32_t bytes = bimg::imageGetSize(c.format, 4, 4);
    auto whole = withPixels(file, bytes);
    bimg::ImageContainer ic;
    ASSERT_TRUE(bimg::imageParse(ic, whole.data(), uint32_t(whole.size())));
    EXPECT_EQ(ic.m_format, c.format);
    EXPECT_EQ(ic.m_hasAlpha, c.hasAlpha);
    EXPECT_EQ(ic.m_offset, 148u);
    EXPECT_EQ(ic.m_numLayers, 1);
    // The cut must be measured from byte 148. For BC3 the shortened file has 163 bytes, still more
    // than 128 + 16 = 144, so a parser that forgot the extension would accept it.
    auto cut = std::vector<uint8_t>(whole.begin(), whole.end() - 1);
    EXPECT_FALSE(bimg::imageParse(ic, cut.data(), uint32_t(cut.size()))) << "pixels end past the file";
    // 140 bytes hold the whole ordinary header but just 12 of the 20 extension bytes.
    auto headerOnly = std::vector<uint8_t>(file.begin(), file.begin() + 140);
    EXPECT_FALSE(bimg::imageParse(ic, headerOnly.data(), uint32_t(headerOnly.size())))
        << "extended header cut";
  }
}

// The parse accepts a cube map and reports it through m_cubeMap; turning it down is left to the
// caller. The faces lie one after another and are addressed by the side index of imageGetRawData.
TEST(DdsHeader, CubeMapsAreDescribedSoCallersCanRefuseThem) {
  DdsLayout cube{4, 4, 1, fourCC("DXT1"), 0, 0, 0, 0, 0, 0, 0xFE00};
  // A 4x4 DXT1 face is a single 8-byte block, so six faces take 48 bytes.
  auto file = withPixels(ddsHeader(cube), 6 * 8);
  bimg::ImageContainer ic;
  ASSERT_TRUE(bimg::imageParse(ic, file.data(), uint32_t(file.size())));
  EXPECT_TRUE(ic.m_cubeMap);
  bimg::ImageMip mip;
  ASSERT_TRUE(bimg::imageGetRawData(ic, 5, 0, file.data(), uint32_t(file.size()), mip));
  // Side 5 is the last face: five blocks lie before it, which puts it at 128 + 40 = 168.
  EXPECT_EQ(mip.m_data - file.data(), 128 + 5 * 8);
  auto shortFile = withPixels(ddsHeader(cube), 5 * 8);
  EXPECT_FALSE(bimg::imageParse(ic, shortFile.data(), uint32_t(shortFile.size()))) << "six faces needed";
}

// Hand-made files of known colour go through the allocating parse with RGBA8 as the target, and
// the first texel is compared byte by byte.
TEST(Decode, DdsFormatsDecodeToRgba8) {
  bx::DefaultAllocator alloc;
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    uint8_t expected[4];  // first texel, RGBA
  };
  // DXT1 solid pure red (565: 0xF800); DXT5 with alpha endpoints 255/0 and all indices 1 (alpha 0).
  std::vector<uint8_t> dxt1 = ddsHeader({4, 4, 1, fourCC("DXT1"), 0, 0, 0, 0, 0, 0});
  bc1Solid(dxt1, 0xF800);
  std::vector<uint8_t> dxt5 = ddsHeader({4, 4, 1, fourCC("DXT5"), 0, 0, 0, 0, 0, 0});
  // Three bytes hold eight indices: 0x49, 0x92, 0x24 read low byte first give 0x249249, which is
  // the bit group 001 eight times. Two such triples cover the 16 texels, and index 1 selects the
  // second endpoint, 0.
  const uint8_t alpha[8] = {255, 0, 0x49, 0x92, 0x24, 0x49, 0x92, 0x24};  // every 3-bit index = 1
  dxt5.insert(dxt5.end(), alpha, alpha + 8);
  bc1Solid(dxt5, 0x07E0);
  std::vector<uint8_t> dxt3 = ddsHeader({4, 4, 1, fourCC("DXT3"), 0, 0, 0, 0, 0, 0});
  // DXT3 stores 4 bits of alpha per texel, so 8 bytes cover the block. The 4-bit value 7 widens to
  // 7 * 17 = 119 = 0x77.
  for (int i = 0; i < 8; ++i) dxt3.push_back(0x77);  // alpha 7 -> 0x77
  bc1Solid(dxt3, 0x001F);
  std::vector<uint8_t> bgra = ddsHeader({1, 1, 1, 0, 0x41, 32, 0xff0000, 0xff00, 0xff, 0xff000000});
  // The masks put blue in the lowest byte, so the file order is B, G, R, A and the expected RGBA
  // texel is 30, 20, 10, 40.
  bgra.insert(bgra.end(), {10, 20, 30, 40});
  std::vector<uint8_t> xrgb = ddsHeader({1, 1, 1, 0, 0x40, 32, 0xff0000, 0xff00, 0xff, 0});
  // The fourth byte is stored as 0 on purpose: the format has no alpha, and the decoder must give
  // 255 instead of passing the stored byte on.
  xrgb.insert(xrgb.end(), {10, 20, 30, 0});
  std::vector<uint8_t> lum = ddsHeader({1, 1, 1, 0, 0x20000, 8, 0xff, 0, 0, 0});
  // Luminance is kept as a one-channel red format, so it decodes to 99, 0, 0, 255 and is not
  // spread over green and blue.
  lum.push_back(99);
  std::vector<uint8_t> f32 = ddsHeader({1, 1, 1, 116, 0, 0, 0, 0, 0, 0});
  // Floats are clamped to 0..1 and rounded: 0.5 * 255 = 127.5 becomes 128, and 2.0 becomes 255.
  const float texel[4] = {1.0f, 0.5f, 0.0f, 2.0f};
  f32.resize(128 + 16);
  std::memcpy(f32.data() + 128, texel, 16);
  const Case cases[] = {
      {"DXT1", dxt1, {255, 0, 0, 255}},
      {"DXT3", dxt3, {0, 0, 255, 0x77}},
      {"DXT5", dxt5, {0, 255, 0, 0}},
      {"A8R8G8B8", bgra, {30, 20, 10, 40}},
      {"X8R8G8B8", xrgb, {30, 20, 10, 255}},
      {"L8", lum, {99, 0, 0, 255}},
      {"A32B32G32R32F", f32, {255, 128, 0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bimg::ImageContainer* ic =
        bimg::imageParse(&alloc, c.file.data(), uint32_t(c.file.size()), TextureFormat::RGBA8);
    ASSERT_NE(ic, nullptr);
    EXPECT_EQ(ic->m_format, TextureFormat::RGBA8);
    // Guards the four-byte read below.
    ASSERT_GE(ic->m_size, 4u);
    const uint8_t* p = static_cast<const uint8_t*>(ic->m_data);
    EXPECT_EQ(std::vector<uint8_t>(p, p + 4), std::vector<uint8_t>(c.expected, c.expected + 4));
    bimg::imageFree(ic);
  }
}

// Encodes tightly packed RGBA pixels in memory with stb_image_write. An unknown kind matches none
// of the branches and gives an empty vector.
std::vector<uint8_t> encode(const char* kind, int w, int h, const std::vector<uint8_t>& rgba) {
  std::vector<uint8_t> out;
  // stb may deliver a file in several pieces, so the sink appends. It captures nothing because it
  // has to convert to a plain function pointer; the output vector travels through ctx.
  auto sink = [](void* ctx, void* data, int size) {
    auto* v = static_cast<std::vector<uint8_t>*>(ctx);
    v->insert(v->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  };
  std::string k = kind;
  if (k == "png") stbi_write_png_to_func(sink, &out, w, h, 4, rgba.data(), w * 4);
  if (k == "tga") stbi_write_tga_to_func(sink, &out, w, h, 4, rgba.data());
  if (k == "bmp") stbi_write_bmp_to_func(sink, &out, w, h, 4, rgba.data());
  if (k == "jpg") stbi_write_jpg_to_func(sink, &out, w, h, 4, rgba.data(), 95);
  return out;
}

TEST(Decode, PngJpegTgaBmpDecodeToRgba8) {
  // 8x8: top half red, bottom half blue (flat areas survive JPEG nearly unchanged).
  std::vector<uint8_t> rgba(8 * 8 * 4);
  for (int i = 0; i < 64; ++i) {
    bool top = i < 32;
    rgba[i * 4 + 0] = top ? 255 : 0;
    rgba[i * 4 + 1] = 0;
    rgba[i * 4 + 2] = top ? 0 : 255;
    rgba[i * 4 + 3] = 255;
  }
  bx::DefaultAllocator alloc;
  for (const char* kind : {"png", "jpg", "tga", "bmp"}) {
    SCOPED_TRACE(kind);
    auto file = encode(kind, 8, 8, rgba);
    ASSERT_FALSE(file.empty());
    bimg::ImageContainer* ic =
        bimg::imageParse(&alloc, file.data(), uint32_t(file.size()), TextureFormat::RGBA8);
    ASSERT_NE(ic, nullptr);
    EXPECT_EQ(ic->m_width, 8u);
    EXPECT_EQ(ic->m_height, 8u);
    EXPECT_EQ(ic->m_numMips, 1);
    const uint8_t* p = static_cast<const uint8_t*>(ic->m_data);
    // JPEG is lossy even at quality 95; the other three formats must return the exact bytes.
    int tolerance = std::string(kind) == "jpg" ? 12 : 0;
    EXPECT_NEAR(p[0], 255, tolerance);
    EXPECT_NEAR(p[2], 0, tolerance);
    // Texel 0 of row 7, blue channel. TGA and BMP can store their rows bottom first, so this also
    // shows that the decoder puts them in top-first order.
    EXPECT_NEAR(p[(7 * 8) * 4 + 2], 255, tolerance) << "bottom row is blue";
    EXPECT_NEAR(p[(7 * 8) * 4 + 0], 0, tolerance);
    bimg::imageFree(ic);

    // Truncated files fail cleanly.
    bimg::ImageContainer* cut =
        bimg::imageParse(&alloc, file.data(), uint32_t(file.size() / 3), TextureFormat::RGBA8);
    // Either result is accepted for the cut file; a container that does come back is freed.
    if (cut) bimg::imageFree(cut);
  }
  const char junk[] = "not an image at all";
  EXPECT_EQ(bimg::imageParse(&alloc, junk, sizeof(junk), TextureFormat::RGBA8), nullptr);
}

// Takes ints so that character literals and values above 127 can share one list without narrowing
// errors.
std::vector<uint8_t> bytes(std::initializer_list<int> list) {
  std::vector<uint8_t> v;
  for (int b : list) v.push_back(uint8_t(b));
  return v;
}

// Appends with the high byte first, as PNG stores its numbers: 13 becomes 0, 0, 0, 13.
void put32be(std::vector<uint8_t>& v, uint32_t x) {
  for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
}

// A PNG of well-formed chunks (checksums left zero): IHDR of the size, one IDAT of the given length, IEND.
std::vector<uint8_t> pngChunks(uint32_t w, uint32_t h, uint32_t idatLength, uint8_t depth = 8) {
  std::vector<uint8_t> v = bytes({0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'});
  put32be(v, 13);
  v.insert(v.end(), {'I', 'H', 'D', 'R'});
  put32be(v, w);
  put32be(v, h);
  // Five header bytes (bit depth, colour type 6 for RGBA, then three zeros) complete the 13
  // announced above with width and height; the last four zeros are the checksum.
  v.insert(v.end(), {depth, 6, 0, 0, 0, 0, 0, 0, 0});
  put32be(v, idatLength);
  v.insert(v.end(), {'I', 'D', 'A', 'T'});
  // The four bytes beyond idatLength fill the checksum slot of the chunk with the same value.
  v.insert(v.end(), idatLength + 4, 0x78);
  put32be(v, 0);
  v.insert(v.end(), {'I', 'E', 'N', 'D', 0, 0, 0, 0});
  return v;
}

// A real JPEG of 16 x 16 whose frame header is rewritten to claim another size and frame type, and whose
// scan data is optionally dropped (the scan header is kept, the end-of-image marker follows it).
std::vector<uint8_t> jpegClaiming(uint16_t w, uint16_t h, uint8_t frameMarker, bool withScanData) {
  std::vector<uint8_t> rgba(16 * 16 * 4, 0x60);
  std::vector<uint8_t> v = encode("jpg", 16, 16, rgba);
  // Walks the JPEG segments, starting behind the two-byte start marker. Each has 0xFF, a marker
  // byte and a big-endian length that counts itself but not the marker, hence the step of 2 +
  // length.
  for (size_t at = 2; at + 4 < v.size();) {
    const uint8_t marker = v[at + 1];
    const size_t length = size_t(v[at + 2]) << 8 | v[at + 3];
    if (marker == 0xC0) {
      v[at + 1] = frameMarker;
      // In the frame header the sample precision comes at offset 4, then height, then width, both
      // high byte first: 4096 is stored as 0x10, 0x00.
      v[at + 5] = uint8_t(h >> 8), v[at + 6] = uint8_t(h);
      v[at + 7] = uint8_t(w >> 8), v[at + 8] = uint8_t(w);
    } else if (marker == 0xDA) {
      if (!withScanData) {
        // Keeps the scan header and drops the compressed data behind it, then closes the file with
        // the end-of-image marker.
        v.resize(at + 2 + length);
        v.insert(v.end(), {0xFF, 0xD9});
      }
      // Compressed data follows the scan header without any length field, so the segment walk
      // cannot go on past it.
      break;
    }
    at += 2 + length;
  }
  return v;
}

// An 18-byte TGA header with little-endian sizes, then filler. pixelBytes is independent of the
// claimed size, which lets callers build files that promise more than they hold.
std::vector<uint8_t> tgaHeader(int type, uint16_t w, uint16_t h, int bits, size_t pixelBytes) {
  std::vector<uint8_t> v(18, 0);
  v[2] = uint8_t(type);
  v[12] = uint8_t(w), v[13] = uint8_t(w >> 8), v[14] = uint8_t(h), v[15] = uint8_t(h >> 8);
  v[16] = uint8_t(bits);
  v.insert(v.end(), pixelBytes, 0x11);
  return v;
}

// Builds a BMP with the 14-byte file header and the 40-byte info header. As with the TGA helper,
// the payload length is free. A negative height means rows stored top first and is written in
// two's complement.
std::vector<uint8_t> bmpHeader(int32_t w, int32_t h, int bits, uint32_t compression, size_t pixelBytes) {
  std::vector<uint8_t> v(54, 0);
  auto put32 = [&v](size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i));
  };
  v[0] = 'B', v[1] = 'M';
  put32(2, uint32_t(54 + pixelBytes));
  // Up to 8 bits per pixel a palette of four bytes per colour sits before the pixels: 1 bit gives
  // 54 + 8 = 62, 8 bits give 54 + 1024 = 1078.
  put32(10, 54 + (bits <= 8 ? 4u << bits : 0));
  put32(14, 40);
  put32(18, uint32_t(w));
  put32(22, uint32_t(h));
  v[26] = 1;
  v[28] = uint8_t(bits);
  put32(30, compression);
  if (bits <= 8) v.insert(v.end(), size_t(4) << bits, 0xff);
  v.insert(v.end(), pixelBytes, 0);
  return v;
}

TEST(ImageHeader, SizesOfEveryFormatWithoutDecoding) {
  // 37 and 21 are multiples of neither 4 nor 8, so a size rounded up to a block or padded row
  // would show.
  std::vector<uint8_t> rgba(37 * 21 * 4, 0x80);
  for (const char* kind : {"png", "jpg", "tga", "bmp"}) {
    SCOPED_TRACE(kind);
    auto file = encode(kind, 37, 21, rgba);
    bimg::ImageContainer ic;
    ASSERT_TRUE(bimg::imageParse(ic, file.data(), uint32_t(file.size())));
    EXPECT_EQ(ic.m_width, 37u);
    EXPECT_EQ(ic.m_height, 21u);
    EXPECT_EQ(ic.m_depth, 1u);
    EXPECT_EQ(ic.m_numLayers, 1);
    EXPECT_EQ(ic.m_numMips, 1);
    EXPECT_FALSE(ic.m_cubeMap);
    // The overload without an allocator reads the header and leaves the pixels alone.
    EXPECT_EQ(ic.m_data, nullptr);
    bimg::ImageMip mip;
    EXPECT_FALSE(bimg::imageGetRawData(ic, 0, 0, file.data(), uint32_t(file.size()), mip))
        << "compressed files hold no raw mip";
  }
  // Uncompressed TGA, top-down and bottom-up BMP, and a 1-bit BMP whose rows are padded to 4 bytes.
  struct Case {
    const char* name;
    // The payloads match the padded rows exactly: 6 pixels of 24 bits are 18 bytes, padded to 20,
    // and 33 pixels of 1 bit are 5 bytes, padded to 8.
    std::vector<uint8_t> file;
    uint32_t w, h;
  } cases[] = {
      {"raw TGA", tgaHeader(2, 5, 3, 24, 5 * 3 * 3), 5, 3},
      {"bottom-up BMP", bmpHeader(6, 2, 24, 0, 2 * 20), 6, 2},
      {"top-down BMP", bmpHeader(6, -2, 24, 0, 2 * 20), 6, 2},
      {"1-bit BMP", bmpHeader(33, 3, 1, 0, 3 * 8), 33, 3},
  };
  for (const Case& c : cases) {
    bimg::ImageContainer ic;
    ASSERT_TRUE(bimg::imageParse(ic, c.file.data(), uint32_t(c.file.size()))) << c.name;
    EXPECT_EQ(ic.m_width, c.w) << c.name;
    EXPECT_EQ(ic.m_height, c.h) << c.name;
  }
}

// Files found by fuzzing and hand-made lies: each is refused by the header parse and by the decoder
// before any pixel memory is taken.
TEST(ImageHeader, HostileFilesAreRefusedBeforeDecoding) {
  // Takes the vector by value, so the caller's file stays whole.
  auto withoutLastByte = [](std::vector<uint8_t> v) {
    v.pop_back();
    return v;
  };
  struct Case {
    const char* name;
    // The claimed sizes can be read from the bytes. In the first TGA, 0x02, 0x31 low byte first is
    // 0x3102 = 12546; in the JPEG frame, 0x4E, 0x20 high byte first is 20000.
    std::vector<uint8_t> file;
  } cases[] = {
      {"PNG whose image-data chunk is empty and cut (fuzzer)",
       bytes({0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
              0x44, 0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00,
              0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x49, 0x44, 0x41, 0x54})},
      {"PNG with a well-formed empty image-data chunk", pngChunks(2, 2, 0)},
      {"PNG claiming 4096 x 4096 from 10 bytes of image data", pngChunks(4096, 4096, 10)},
      {"PNG whose last chunk runs past the end", withoutLastByte(pngChunks(2, 2, 8))},
      {"headerless TGA claiming 12546 x 2050 (fuzzer)",
       bytes({0x00, 0x00, 0x02, 0x35, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
              0x02, 0x31, 0x02, 0x08, 0x20, 0x28, 0x00, 0x00, 0xff, 0x00, 0xff})},
      {"TGA header alone claiming 8192 x 8192 (fuzzer)",
       bytes({0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x20,
              0x20, 0x28})},
      {"raw TGA one pixel short", tgaHeader(2, 5, 3, 24, 5 * 3 * 3 - 1)},
      {"run-length TGA claiming 4096 x 4096 from 64 bytes", tgaHeader(10, 4096, 4096, 32, 64)},
      {"BMP claiming 4000 x 4000 from 100 bytes", bmpHeader(4000, 4000, 24, 0, 100)},
      {"run-length BMP", bmpHeader(8, 8, 8, 1, 64)},
      {"JPEG frame claiming 20000 pixels wide",
       bytes({0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x10, 0x4E, 0x20,
              0x03, 0x01, 0x22, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01})},
      {"JPEG scan before any frame header", bytes({0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02, 0x00, 0x00})},
      {"JPEG segment running past the end", bytes({0xFF, 0xD8, 0xFF, 0xE0, 0x40, 0x00, 0x00, 0x00})},
      // Every 8 x 8 block takes scan data: a frame of 4096 x 4096 needs kilobytes of it, not a few bytes.
      {"baseline JPEG claiming 4096 x 4096 over a 16 x 16 scan", jpegClaiming(4096, 4096, 0xC0, true)},
      {"progressive JPEG claiming 4096 x 4096 over a 16 x 16 scan", jpegClaiming(4096, 4096, 0xC2, true)},
      {"baseline JPEG claiming 4096 x 4096 without scan data", jpegClaiming(4096, 4096, 0xC0, false)},
      {"progressive JPEG claiming 4096 x 4096 without scan data", jpegClaiming(4096, 4096, 0xC2, false)},
      {"JPEG of its real size without scan data", jpegClaiming(16, 16, 0xC0, false)},
  };
  bx::DefaultAllocator alloc;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bimg::ImageContainer ic;
    bx::Error err;
    EXPECT_FALSE(bimg::imageParse(ic, c.file.data(), uint32_t(c.file.size()), &err));
    EXPECT_FALSE(err.isOk());
    EXPECT_EQ(bimg::imageParse(&alloc, c.file.data(), uint32_t(c.file.size()), TextureFormat::RGBA8),
              nullptr);
  }
}

// Sizes are learnt from the header; decoding is refused above the caps: 4096 x 4096 pixels for every
// format, and 16 MiB of decoder buffer for compressed ones. The image data of the PNG rows holds enough bytes
// for their size but is not a valid stream, so a decode that starts fails on it instead.
TEST(Decode, SizesAboveTheDecodeCapAreKnownButNotDecoded) {
  // Unpacked PNG size: 2048 rows of 8 bytes per pixel plus one filter byte each. Deflate expands
  // by at most about 1032 to 1, so the rows divide by 1032 and add 1 to reach the least plausible
  // amount of image data, here 32516 bytes.
  const uint32_t rgba16Rows = 2048 * (2048 * 8 + 1);
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    // True when the cap itself must stop the decode. 5000 * 4000 = 20000000 pixels exceed 4096 *
    // 4096 = 16777216, and the first two PNGs need 32 MiB each. The last needs exactly 16 MiB,
    // which is still allowed.
    bool refused;
  } cases[] = {
      {"1-bit BMP of 5000 x 4000 (2.5 MB)", bmpHeader(5000, 4000, 1, 0, size_t((5000 + 31) / 32 * 4) * 4000),
       true},
      {"16-bit RGBA PNG of 2048 x 2048", pngChunks(2048, 2048, rgba16Rows / 1032 + 1, 16), true},
      {"8-bit RGBA PNG of 4096 x 2048", pngChunks(4096, 2048, 2 * 2048 * (2048 * 4 + 1) / 1032 + 1), true},
      {"8-bit RGBA PNG of 2048 x 2048", pngChunks(2048, 2048, 2048 * (2048 * 4 + 1) / 1032 + 1), false},
  };
  bx::DefaultAllocator alloc;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bimg::ImageContainer ic;
    ASSERT_TRUE(bimg::imageParse(ic, c.file.data(), uint32_t(c.file.size())));
    bx::Error err;
    EXPECT_EQ(bimg::imageParse(&alloc, c.file.data(), uint32_t(c.file.size()), TextureFormat::RGBA8, &err),
              nullptr);
    // Every row returns null, so the message is what tells a refusal by size from a decode that
    // started and then failed.
    EXPECT_EQ(err.getMessage() == "image too large", c.refused) << err.getMessage();
  }
}

TEST(Decode, PixelsAreTheDecodersBufferWithoutASecondCopy) {
  // Passes each request on to a real allocator and remembers the largest size asked for.
  struct CountingAllocator : bx::AllocatorI {
    void* realloc(void* ptr, size_t size, size_t align, const char* file, uint32_t line) override {
      largest = std::max(largest, size);
      return inner.realloc(ptr, size, align, file, line);
    }
    bx::DefaultAllocator inner;
    size_t largest = 0;
  } counting;
  std::vector<uint8_t> rgba(64 * 64 * 4, 0x40);
  auto file = encode("png", 64, 64, rgba);
  // BGRA8 needs its channels swapped, and that must not cost a second buffer either.
  for (auto format : {TextureFormat::RGBA8, TextureFormat::BGRA8}) {
    bimg::ImageContainer* ic = bimg::imageParse(&counting, file.data(), uint32_t(file.size()), format);
    ASSERT_NE(ic, nullptr);
    EXPECT_EQ(ic->m_size, 64u * 64u * 4u);
    EXPECT_EQ(static_cast<const uint8_t*>(ic->m_data)[64 * 64 * 4 - 1], 0x40);
    bimg::imageFree(ic);
  }
  // The pixels take 64 * 64 * 4 = 16384 bytes, so a copy made through this allocator would exceed
  // the limit by far.
  EXPECT_LT(counting.largest, 1024u) << "only the container record comes from the allocator";
}

TEST(Writers, SwizzleTgaAndPng) {
  // 2x2 BGRA, top row (B=1,G=2,R=3,A=4) (5,6,7,8), bottom row (9..12) (13..16).
  std::vector<uint8_t> bgra(16);
  for (int i = 0; i < 16; ++i) bgra[i] = uint8_t(i + 1);
  std::vector<uint8_t> rgba(16);
  // Pitches are in bytes: two pixels of four bytes make 8.
  bimg::imageSwizzleBgra8(rgba.data(), 8, 2, 2, bgra.data(), 8);
  EXPECT_EQ(rgba[0], 3);
  EXPECT_EQ(rgba[2], 1);
  EXPECT_EQ(rgba[3], 4);

  for (bool yflip : {false, true}) {
    bx::MemoryWriter tga;
    int32_t n = bimg::imageWriteTga(&tga, 2, 2, 8, bgra.data(), false, yflip);
    const std::string& t = tga.data();
    ASSERT_EQ(n, 18 + 16);
    ASSERT_EQ(t.size(), 34u);
    EXPECT_EQ(t[2], 2) << "uncompressed true colour";
    EXPECT_EQ(uint8_t(t[16]), 32);
    // The flag is expected for both values of yflip: flipping reorders the stored rows and leaves
    // the header as it is. The first pixel byte is then 9, from the bottom row, instead of 1.
    EXPECT_EQ(uint8_t(t[17]) & 0x20, 0x20) << "rows stored top first";
    EXPECT_EQ(uint8_t(t[18]), yflip ? 9 : 1);
  }
  bx::MemoryWriter bad;
  bx::Error err;
  EXPECT_EQ(bimg::imageWriteTga(&bad, 2, 2, 4, bgra.data(), false, false, &err), 0)
      << "pitch below width * 4";
  EXPECT_FALSE(err.isOk());

  // PNG of BGRA pixels decodes back to the same colours in RGBA order; yflip swaps the rows.
  bx::DefaultAllocator alloc;
  for (bool yflip : {false, true}) {
    bx::MemoryWriter png;
    ASSERT_GT(bimg::imageWritePng(&png, 2, 2, 8, bgra.data(), TextureFormat::BGRA8, yflip), 0);
    bimg::ImageContainer* ic =
        bimg::imageParse(&alloc, png.data().data(), uint32_t(png.data().size()), TextureFormat::RGBA8);
    ASSERT_NE(ic, nullptr);
    const uint8_t* p = static_cast<const uint8_t*>(ic->m_data);
    // Flipped, the first pixel is B=9, G=10, R=11, so red reads 11 and blue 9.
    EXPECT_EQ(p[0], yflip ? 11 : 3);
    EXPECT_EQ(p[2], yflip ? 9 : 1);
    bimg::imageFree(ic);
  }
  bx::MemoryWriter png;
  EXPECT_EQ(bimg::imageWritePng(&png, 2, 2, 8, bgra.data(), TextureFormat::R8, false), 0)
      << "only 32-bit sources";
}

TEST(Writers, FileWriterReportsOpenFailures) {
  bx::FileWriter writer;
  bx::Error err;
  EXPECT_FALSE(writer.open("/nonexistent-dir/x.png", false, &err));
  EXPECT_FALSE(err.isOk());
  std::string path = ::testing::TempDir() + "bgfx_writer_test.tga";
  // The same writer is opened again after its failure, so a failed open must leave it usable.
  ASSERT_TRUE(writer.open(path.c_str()));
  const uint8_t px[4] = {1, 2, 3, 4};
  // 18 header bytes plus one pixel of 4.
  EXPECT_EQ(bimg::imageWriteTga(&writer, 1, 1, 4, px, false, false), 22);
  // Must come before the size check, since bytes still buffered by the writer would not be
  // counted.
  writer.close();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::fseek(f, 0, SEEK_END);
  EXPECT_EQ(std::ftell(f), 22);
  std::fclose(f);
  std::remove(path.c_str());
}

}  // namespace
