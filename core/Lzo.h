#pragma once
// Self-describing compressed blocks. Layout, all fields little-endian 32-bit:
//   0  "MCOZ"
//   4  E: bytes from offset 16 that are XTEA-enciphered (0: plain)
//   8  C: length of the LZO1X data
//   12 N: length of the data before compression
//   16 "MCOZ" again; when enciphered it is the key check
//   20 C bytes of LZO1X data (enciphered blocks carry zero padding up to 16 + E)
#include <cstddef>
#include <cstdint>

#include "core/Singleton.h"

// One block being read or written. Outputs of at most 0xFFFF bytes use 64 KiB buffers recycled through a
// process-wide free list; larger ones are allocated at their size.
class CLZObject {
 public:
  // Blocks claiming more decompressed data than this are refused before anything is allocated.
  static constexpr uint32_t kMaxUncompressedSize = 256u << 20;
  // LZO1X restores fewer than 256 bytes per compressed byte (a run-length byte adds at most 255 to a
  // match), so N beyond 256 C + 256 cannot come from C bytes: such a header is refused before its
  // buffer is taken, and the output a block can claim stays in proportion to its size.
  static constexpr uint32_t kMaxExpansion = 256;
  static constexpr uint32_t kFourCC = 'M' | 'C' << 8 | 'O' << 16 | 'Z' << 24;

  CLZObject() = default;
  ~CLZObject();
  CLZObject(const CLZObject&) = delete;
  CLZObject& operator=(const CLZObject&) = delete;

  void Initialize();
  // Returns or frees the buffer and resets every field.
  void Clear();

  // Reading. The block must stay valid until Decompress has run. Refuses (with an error-log line) a
  // wrong code, a header whose sizes do not fit inside blockLength, an oversized N and an N that C bytes
  // cannot produce; otherwise takes a zero-filled output buffer of N bytes.
  bool BeginDecompress(const void* block, size_t blockLength);
  // Restores the N bytes into the buffer; the key is used only for enciphered blocks.
  bool Decompress(const uint8_t* key);
  // Deciphers the E enciphered bytes into scratch (room for E rounded up to 8 bytes).
  void Decipher(const uint8_t* key, uint8_t* scratch) const;

  // Writing: header, then the compressed data; Encipher optionally covers them with XTEA.
  void BeginCompress(const void* data, uint32_t length);
  bool Compress();
  bool Encipher(const uint8_t* key);

  // Reading: N. Writing, once compressed: the whole block's length.
  uint32_t GetOutputSize() const;
  uint8_t* GetBuffer() const { return m_buffer; }

 private:
  struct SHeader {
    uint32_t fourcc = 0;
    uint32_t encryptedSize = 0;
    uint32_t compressedSize = 0;
    uint32_t realSize = 0;
  };

  SHeader ReadHeader() const;
  void WriteHeader(const SHeader& header);
  void TakeBuffer(uint32_t size);

  uint8_t* m_buffer = nullptr;
  uint32_t m_bufferSize = 0;
  const uint8_t* m_header = nullptr;
  const uint8_t* m_input = nullptr;
  bool m_compressed = false;
};

// The LZO codec: checks the library once and owns the compressor's work memory, which the guild-emblem
// code borrows as well.
class CLZO : public CSingleton<CLZO> {
 public:
  static constexpr size_t kWorkMemorySize = 0x70000;

  CLZO();
  ~CLZO() override;

  uint8_t* GetWorkMemory() const { return m_workMemory; }

  bool DecompressWithKey(CLZObject& object, const void* block, size_t blockLength, const uint8_t* key);
  bool Compress(CLZObject& object, const void* data, uint32_t length);
  bool CompressWithKey(CLZObject& object, const void* data, uint32_t length, const uint8_t* key);

 private:
  uint8_t* m_workMemory = nullptr;
};
