#pragma once
// Guild marks are 16 x 12 pictures packed 1280 to a 512 x 512 mark image. Each image is cut into 80
// blocks of 64 x 48 pixels (4 x 4 marks) that travel LZO-compressed with the CRC-32 of their pixels,
// so the client can tell the mark server which blocks it already holds.
//
// Pixels are four bytes, blue, green, red, alpha. Rows count from the bottom: the rectangle at (x, y)
// with height h covers picture rows 512 - y - h .. 512 - y - 1 from the top, its own rows top to bottom.
// Block row 0 is the bottom strip; the top 32 rows are never used.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace guild_mark {
constexpr int kMarkWidth = 16;
constexpr int kMarkHeight = 12;
constexpr int kImageSize = 512;
constexpr int kMarksPerRow = 32;
constexpr uint32_t kMarksPerImage = 1280;
constexpr uint32_t kMaxImages = 5;
constexpr uint32_t kMaxMarkID = kMarksPerImage * kMaxImages - 1;  // 6399
constexpr int kBlockWidth = 64;
constexpr int kBlockHeight = 48;
constexpr int kBlockColumns = 8;
constexpr int kBlockRows = 10;
constexpr uint32_t kBlocksPerImage = kBlockColumns * kBlockRows;  // 80
constexpr size_t kBlockRawSize = kBlockWidth * kBlockHeight * 4;  // 12288
constexpr size_t kBlockCompressedMax = 13123;                     // LZO1X's worst case for 12288 bytes

struct SMarkPlace {
  uint32_t imageIndex;
  uint32_t position;  // 0..1279 within the image
  int x, y;           // in the image, y counted from the bottom
  int blockRow, blockColumn;
};

// Where a mark id lives.
SMarkPlace GetMarkPlace(uint32_t markID);
}  // namespace guild_mark

struct SGuildMarkBlock {
  // Compresses the 12288 raw bytes into the block and records their CRC-32.
  void Compress(const uint8_t* raw);

  std::vector<uint8_t> m_compressed;  // m_compressedSize bytes, at most 13123
  size_t m_compressedSize = 0;
  uint32_t m_crc = 0;
};

class CGuildMarkImage {
 public:
  CGuildMarkImage();
  virtual ~CGuildMarkImage() = default;

  // Reads a 512 x 512 picture (a picture of another size is refused and left as it is); a file that does
  // not read as a picture (missing, empty, cut short) is replaced by an empty picture. The 80 blocks are
  // built from what is loaded.
  bool Load(const char* path);
  // Replaces the file as a whole (written beside it, then renamed over it).
  bool Save(const char* path) const;
  // An empty (all zero), loaded picture.
  void Create();
  // Decompresses one block and pastes it at its place; a block that is not exactly 12288 bytes after
  // decompression, or that has no loaded picture to land in, is refused and the picture stays as it was.
  bool CopyBlockFromCompressedData(uint32_t blockIndex, const uint8_t* data, size_t size);
  void GetBlockCRCList(uint32_t* crcs) const;

  bool IsLoaded() const { return m_loaded; }
  const SGuildMarkBlock& GetBlock(uint32_t blockIndex) const;
  // The picture as held in memory: 512 x 512 pixels, blue, green, red, alpha, top row first.
  const std::vector<uint8_t>& GetPixels() const { return m_pixels; }

 private:
  void BuildAllBlocks();
  // Rectangles are copied only into or out of a loaded picture, and only when they lie inside it.
  bool CanCopyRect(int x, int y, int width, int height) const;
  bool GetRect(int x, int y, int width, int height, uint8_t* out) const;
  bool PutRect(int x, int y, int width, int height, const uint8_t* in);

  SGuildMarkBlock m_blocks[guild_mark::kBlockRows][guild_mark::kBlockColumns];
  std::vector<uint8_t> m_pixels;
  bool m_loaded = false;
};
