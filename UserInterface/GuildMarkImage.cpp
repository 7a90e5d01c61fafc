#include "UserInterface/GuildMarkImage.h"

#include <lzo/lzo1x.h>
#include <stb_image.h>
#include <stb_image_write.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "core/Crc32.h"
#include "core/ErrorLog.h"
#include "core/Lzo.h"

using namespace guild_mark;

namespace guild_mark {

SMarkPlace GetMarkPlace(uint32_t markID) {
  SMarkPlace place{};
  place.imageIndex = markID / kMarksPerImage;
  place.position = markID % kMarksPerImage;
  place.x = static_cast<int>(place.position % kMarksPerRow) * kMarkWidth;
  place.y = static_cast<int>(place.position / kMarksPerRow) * kMarkHeight;
  place.blockRow = static_cast<int>(place.position / 128);
  place.blockColumn = static_cast<int>((place.position / 4) % kBlockColumns);
  return place;
}

}  // namespace guild_mark

namespace {

void SwapRedBlue(uint8_t* pixels, size_t count) {
  for (size_t i = 0; i < count; ++i) std::swap(pixels[i * 4], pixels[i * 4 + 2]);
}

bool FileExists(const char* path) {
  struct stat info;
  return ::stat(path, &info) == 0 || errno != ENOENT;
}

}  // namespace

void SGuildMarkBlock::Compress(const uint8_t* raw) {
  uint8_t out[kBlockCompressedMax];
  lzo_uint size = sizeof(out);
  void* work = CLZO::Instance().GetWorkMemory();
  const int result = work ? lzo1x_999_compress(raw, kBlockRawSize, out, &size, work) : LZO_E_ERROR;
  if (result != LZO_E_OK || size > kBlockCompressedMax) {
    SysErrFormat("SGuildMarkBlock::Compress: Error! %zu > %zu", kBlockRawSize, static_cast<size_t>(size));
    m_compressed.clear();
    m_compressedSize = 0;
  } else {
    m_compressed.assign(out, out + size);
    m_compressedSize = size;
  }
  m_crc = CRC32Compute(raw, kBlockRawSize);
}

CGuildMarkImage::CGuildMarkImage() : m_pixels(size_t{kImageSize} * kImageSize * 4, 0) {}

void CGuildMarkImage::Create() {
  std::fill(m_pixels.begin(), m_pixels.end(), 0);
  m_loaded = true;
}

bool CGuildMarkImage::Load(const char* path) {
  m_loaded = false;
  int width = 0, height = 0, channels = 0;
  auto sizeIsRight = [&] {
    if (width != kImageSize) {
      SysErrFormat("CGuildMarkImage: %s width must be %u (got %d)", path, static_cast<unsigned>(kImageSize),
                   width);
      return false;
    }
    if (height != kImageSize) {
      SysErrFormat("CGuildMarkImage: %s height must be %u (got %d)", path, static_cast<unsigned>(kImageSize),
                   height);
      return false;
    }
    return true;
  };
  // The header gives the size: a picture of another size is refused before it is decoded, so that a few
  // bytes claiming a huge picture cost nothing.
  if (stbi_info(path, &width, &height, &channels) && !sizeIsRight()) return false;
  stbi_uc* picture = stbi_load(path, &width, &height, &channels, 4);
  if (picture) {
    if (!sizeIsRight()) {
      stbi_image_free(picture);
      return false;
    }
    std::memcpy(m_pixels.data(), picture, m_pixels.size());
    stbi_image_free(picture);
    SwapRedBlue(m_pixels.data(), m_pixels.size() / 4);
    m_loaded = true;
  } else if (FileExists(path)) {
    // A file that is there but cannot be read is left alone: it may be fine again later, and the marks
    // are fetched from the server either way.
    SysErrFormat("CGuildMarkImage: cannot read file %s", path);
    return false;
  } else {
    Create();
    if (!Save(path)) {
      SysErrFormat("CGuildMarkImage: cannot create file %s", path);
      return false;
    }
  }
  BuildAllBlocks();
  return true;
}

bool CGuildMarkImage::Save(const char* path) const {
  if (!m_loaded) return false;
  std::vector<uint8_t> copy(m_pixels);
  SwapRedBlue(copy.data(), copy.size() / 4);
  return stbi_write_tga(path, kImageSize, kImageSize, 4, copy.data()) != 0;
}

void CGuildMarkImage::BuildAllBlocks() {
  uint8_t raw[kBlockRawSize];
  for (int row = 0; row < kBlockRows; ++row) {
    for (int column = 0; column < kBlockColumns; ++column) {
      std::memset(raw, 0, sizeof(raw));
      GetRect(column * kBlockWidth, row * kBlockHeight, kBlockWidth, kBlockHeight, raw);
      m_blocks[row][column].Compress(raw);
    }
  }
}

bool CGuildMarkImage::CanCopyRect(int x, int y, int width, int height) const {
  return m_loaded && x >= 0 && y >= 0 && width > 0 && height > 0 && x + width <= kImageSize &&
         y + height <= kImageSize;
}

bool CGuildMarkImage::GetRect(int x, int y, int width, int height, uint8_t* out) const {
  if (!CanCopyRect(x, y, width, height)) return false;
  const int top = kImageSize - y - height;
  for (int row = 0; row < height; ++row)
    std::memcpy(out + size_t(row) * width * 4, m_pixels.data() + (size_t(top + row) * kImageSize + x) * 4,
                size_t(width) * 4);
  return true;
}

bool CGuildMarkImage::PutRect(int x, int y, int width, int height, const uint8_t* in) {
  if (!CanCopyRect(x, y, width, height)) return false;
  const int top = kImageSize - y - height;
  for (int row = 0; row < height; ++row)
    std::memcpy(m_pixels.data() + (size_t(top + row) * kImageSize + x) * 4, in + size_t(row) * width * 4,
                size_t(width) * 4);
  return true;
}

bool CGuildMarkImage::CopyBlockFromCompressedData(uint32_t blockIndex, const uint8_t* data, size_t size) {
  if (blockIndex >= kBlocksPerImage) return false;
  uint8_t raw[kBlockRawSize];
  lzo_uint rawSize = sizeof(raw);
  if (lzo1x_decompress_safe(data, size, raw, &rawSize, nullptr) != LZO_E_OK) {
    SysErrFormat("CGuildMarkImage::CopyBlockFromCompressedData: cannot decompress, compressed size = %u",
                 static_cast<unsigned>(size));
    return false;
  }
  if (rawSize != kBlockRawSize) {
    SysErrFormat("CGuildMarkImage::CopyBlockFromCompressedData: image corrupted, decompressed size = %zu",
                 static_cast<size_t>(rawSize));
    return false;
  }
  const int row = static_cast<int>(blockIndex / kBlockColumns);
  const int column = static_cast<int>(blockIndex % kBlockColumns);
  PutRect(column * kBlockWidth, row * kBlockHeight, kBlockWidth, kBlockHeight, raw);
  if (size <= kBlockCompressedMax) {
    SGuildMarkBlock& block = m_blocks[row][column];
    block.m_compressed.assign(data, data + size);
    block.m_compressedSize = size;
    block.m_crc = CRC32Compute(raw, kBlockRawSize);
  }
  return true;
}

void CGuildMarkImage::GetBlockCRCList(uint32_t* crcs) const {
  for (uint32_t i = 0; i < kBlocksPerImage; ++i)
    crcs[i] = m_blocks[i / kBlockColumns][i % kBlockColumns].m_crc;
}

const SGuildMarkBlock& CGuildMarkImage::GetBlock(uint32_t blockIndex) const {
  return m_blocks[(blockIndex / kBlockColumns) % kBlockRows][blockIndex % kBlockColumns];
}
