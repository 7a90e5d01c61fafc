/*
 * Keeps one picture of guild marks in memory as 32-bit pixels and, beside it, a grid of
 * LZO-compressed blocks with a CRC each, the form in which the picture is compared and exchanged
 * with the mark server. Load fills the pixels from disk, or from an empty picture it saves itself,
 * and then builds every block. A block that arrives compressed is unpacked, pasted into the pixels
 * and recorded in the grid. Until Load or Create has succeeded, saving and rectangle copies are
 * refused.
 */
#include "UserInterface/GuildMarkImage.h"

#include <fcntl.h>
#include <lzo/lzo1x.h>
#include <stb_image.h>
#include <stb_image_write.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/Crc32.h"
#include "core/ErrorLog.h"
#include "core/Lzo.h"

using namespace guild_mark;

namespace guild_mark {

// Marks are numbered row by row within an image, and images follow one another. Blocks are four
// marks wide and one row of blocks holds 128 marks, so position 130 lies in blockRow 1, and its
// column is 130 / 4 = 32 modulo kBlockColumns.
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

// stb_image works in RGBA while m_pixels holds BGRA. The swap is its own inverse, so Load and Save
// share it.
void SwapRedBlue(uint8_t* pixels, size_t count) {
  for (size_t i = 0; i < count; ++i) std::swap(pixels[i * 4], pixels[i * 4 + 2]);
}

}  // namespace

void SGuildMarkBlock::Compress(const uint8_t* raw) {
  uint8_t out[kBlockCompressedMax];
  lzo_uint size = sizeof(out);
  void* work = CLZO::Instance().GetWorkMemory();
  // Without work memory the compressor is not called and the block ends up empty, as after a
  // failed compression.
  const int result = work ? lzo1x_999_compress(raw, kBlockRawSize, out, &size, work) : LZO_E_ERROR;
  if (result != LZO_E_OK || size > kBlockCompressedMax) {
    SysErrFormat("SGuildMarkBlock::Compress: Error! %zu > %zu", kBlockRawSize, static_cast<size_t>(size));
    m_compressed.clear();
    m_compressedSize = 0;
  } else {
    m_compressed.assign(out, out + size);
    m_compressedSize = size;
  }
  // The CRC covers the raw pixels, not the compressed bytes, so equal pictures match even if they
  // were compressed differently.
  m_crc = CRC32Compute(raw, kBlockRawSize);
}

CGuildMarkImage::CGuildMarkImage() : m_pixels(size_t{kImageSize} * kImageSize * 4, 0) {}

// Clears only the pixels; the blocks keep their old data until BuildAllBlocks runs, as Load does
// afterwards.
void CGuildMarkImage::Create() {
  std::fill(m_pixels.begin(), m_pixels.end(), 0);
  m_loaded = true;
}

bool CGuildMarkImage::Load(const char* path) {
  m_loaded = false;
  int width = 0, height = 0, channels = 0;
  // The header is read first, so that nothing but a picture of a mark image's size is ever decoded.
  if (stbi_info(path, &width, &height, &channels)) {
    // A readable picture of the wrong size is refused and its file left alone, unlike an
    // unreadable one, which is replaced below.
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
    stbi_uc* picture = stbi_load(path, &width, &height, &channels, 4);
    // The size is checked again because stbi_load opens the file anew, and the copy below reads
    // exactly m_pixels.size() bytes.
    if (picture && width == kImageSize && height == kImageSize) {
      std::memcpy(m_pixels.data(), picture, m_pixels.size());
      SwapRedBlue(m_pixels.data(), m_pixels.size() / 4);
      m_loaded = true;
    }
    stbi_image_free(picture);
  }
  if (!m_loaded) {
    // Missing, empty, cut short or not a picture at all: the file is replaced by an empty picture, whose
    // blocks the mark server then fills again.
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
  // The swap is done on a copy, so the picture in memory stays BGRA.
  std::vector<uint8_t> copy(m_pixels);
  SwapRedBlue(copy.data(), copy.size() / 4);
  std::string bytes;
  const auto append = [](void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
  };
  if (stbi_write_tga_to_func(append, &bytes, kImageSize, kImageSize, 4, copy.data()) == 0) return false;
  // Written beside the file and renamed over it, so that a crash or a full disk never leaves half a picture.
  const std::string temporary = std::string(path) + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  for (size_t done = 0; ok && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // A write interrupted by a signal is retried, and a short write continues from done.
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  // The call stands before "&& ok" so that it runs even after a failed write; for close this keeps
  // the descriptor from leaking. Syncing before the rename puts the data on disk before the final
  // name refers to it.
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temporary.c_str(), path) == 0;
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

void CGuildMarkImage::BuildAllBlocks() {
  uint8_t raw[kBlockRawSize];
  for (int row = 0; row < kBlockRows; ++row) {
    for (int column = 0; column < kBlockColumns; ++column) {
      // GetRect leaves the buffer untouched when it refuses, so clearing it makes such a block
      // compress as empty pixels.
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
  // y counts from the bottom of the picture while m_pixels starts with its top row: y = 0 with
  // height 12 begins at row kImageSize - 12. Rows inside the rectangle keep their top-to-bottom
  // order.
  const int top = kImageSize - y - height;
  for (int row = 0; row < height; ++row)
    std::memcpy(out + size_t(row) * width * 4, m_pixels.data() + (size_t(top + row) * kImageSize + x) * 4,
                size_t(width) * 4);
  return true;
}

// Changes the pixels only. The compressed data and CRC of the blocks touched stay stale until the
// caller updates them or runs BuildAllBlocks.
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
  // Passed in as the room in raw and returned as the size produced; a shorter result is rejected
  // below.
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
  // A block that lands nowhere (the picture is not loaded) is not taken: its CRC would tell the mark
  // server that the block is here.
  if (!PutRect(column * kBlockWidth, row * kBlockHeight, kBlockWidth, kBlockHeight, raw)) {
    SysErrFormat("CGuildMarkImage::CopyBlockFromCompressedData: no picture to paste block %u into",
                 static_cast<unsigned>(blockIndex));
    return false;
  }
  if (size <= kBlockCompressedMax) {
    SGuildMarkBlock& block = m_blocks[row][column];
    // The received bytes are stored as they came, which saves compressing the block again.
    block.m_compressed.assign(data, data + size);
    block.m_compressedSize = size;
    block.m_crc = CRC32Compute(raw, kBlockRawSize);
  }
  return true;
}

// Writes kBlocksPerImage values in row-major order, the same numbering that
// CopyBlockFromCompressedData and GetBlock use.
void CGuildMarkImage::GetBlockCRCList(uint32_t* crcs) const {
  for (uint32_t i = 0; i < kBlocksPerImage; ++i)
    crcs[i] = m_blocks[i / kBlockColumns][i % kBlockColumns].m_crc;
}

const SGuildMarkBlock& CGuildMarkImage::GetBlock(uint32_t blockIndex) const {
  // The row wraps around, so an index past the last block yields an existing block rather than
  // reading outside the array.
  return m_blocks[(blockIndex / kBlockColumns) % kBlockRows][blockIndex % kBlockColumns];
}
