/*
 * Reads and writes compressed blocks in steps that must run in order: BeginDecompress then
 * Decompress, or BeginCompress, Compress and optionally Encipher. The steps pass sizes to each
 * other through the block's header, which each one reads again. While reading, m_header points
 * into the caller's block and m_buffer receives the restored data; while writing, both point at
 * the block being built. Output buffers of small blocks come from a stack shared by all objects.
 */
#include "core/Lzo.h"

#include <lzo/lzo1x.h>

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/ErrorLog.h"
#include "core/Xtea.h"

namespace {

// The largest size served from the stack. Each spare block has 65536 bytes, so any of them fits
// any such request.
constexpr uint32_t kPooledLimit = 0xFFFF;
constexpr size_t kPooledBlockSize = 65536;
constexpr size_t kHeaderSize = 20;

// Spare 64 KiB output buffers; the last one handed back is the next one taken.
struct BufferStack {
  std::vector<uint8_t*> free;
  ~BufferStack() {
    for (uint8_t* block : free) delete[] block;
  }
};

BufferStack& Spares() {
  static BufferStack stack;
  return stack;
}

// memcpy permits any alignment. Bytes are taken in the machine's own order, so the little-endian
// fields need a little-endian machine.
uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

}  // namespace

CLZObject::~CLZObject() { Clear(); }

// Forgets the buffer without releasing it; Clear is the call that gives it back first.
void CLZObject::Initialize() {
  m_buffer = nullptr;
  m_bufferSize = 0;
  m_header = nullptr;
  m_input = nullptr;
  m_compressed = false;
}

void CLZObject::Clear() {
  if (m_buffer) {
    // m_bufferSize is the size asked for, not the block's capacity. This test must match the one
    // in TakeBuffer, or a buffer would go back the wrong way.
    if (m_bufferSize <= kPooledLimit)
      Spares().free.push_back(m_buffer);
    else
      delete[] m_buffer;
  }
  Initialize();
}

// Overwrites m_buffer, so callers run Clear beforehand. Size 0 still takes a spare block, which
// keeps m_buffer non-null for an empty result.
void CLZObject::TakeBuffer(uint32_t size) {
  m_bufferSize = size;
  if (size <= kPooledLimit) {
    std::vector<uint8_t*>& spares = Spares().free;
    if (!spares.empty()) {
      m_buffer = spares.back();
      spares.pop_back();
    } else {
      m_buffer = new uint8_t[kPooledBlockSize];
    }
  } else {
    m_buffer = new uint8_t[size];
  }
  // A recycled block may still hold the data of its previous user.
  std::memset(m_buffer, 0, size);
}

CLZObject::SHeader CLZObject::ReadHeader() const {
  SHeader h;
  h.fourcc = Load32(m_header);
  h.encryptedSize = Load32(m_header + 4);
  h.compressedSize = Load32(m_header + 8);
  h.realSize = Load32(m_header + 12);
  return h;
}

void CLZObject::WriteHeader(const SHeader& h) {
  Store32(m_buffer, h.fourcc);
  Store32(m_buffer + 4, h.encryptedSize);
  Store32(m_buffer + 8, h.compressedSize);
  Store32(m_buffer + 12, h.realSize);
}

bool CLZObject::BeginDecompress(const void* block, size_t blockLength) {
  Clear();
  const auto* bytes = static_cast<const uint8_t*>(block);
  // The 16 bytes cover the four fields loaded below; the null and length tests come first so that
  // Load32 stays inside the block.
  if (!bytes || blockLength < 16 || Load32(bytes) != kFourCC) {
    SysErrFormat("LZObject: not a valid data");
    return false;
  }
  const uint32_t e = Load32(bytes + 4);
  const uint32_t c = Load32(bytes + 8);
  const uint32_t n = Load32(bytes + 12);
  // Every byte the decoder will touch must lie inside the block: 20 + C bytes for a plain block, and for
  // an enciphered one 16 + E bytes holding the key check and the C bytes of data.
  const bool fits = e == 0 ? uint64_t{kHeaderSize} + c <= blockLength
                           : uint64_t{16} + e <= blockLength && uint64_t{c} + 4 <= e;
  if (!fits) {
    SysErrFormat(
        "LZObject: block of %zu bytes is shorter than its header says (enciphered %u, compressed %u)",
        blockLength, e, c);
    return false;
  }
  if (n > kMaxUncompressedSize) {
    SysErrFormat("LZObject: uncompressed size %u is beyond the limit of %u", n, kMaxUncompressedSize);
    return false;
  }
  // With C = 4 the limit is 4 * 256 + 256 = 1280, so N = 1281 is refused.
  if (uint64_t{n} > uint64_t{c} * kMaxExpansion + kMaxExpansion) {
    SysErrFormat("LZObject: uncompressed size %u cannot come from %u compressed bytes", n, c);
    return false;
  }
  m_header = bytes;
  m_input = bytes + kHeaderSize;
  TakeBuffer(n);
  return true;
}

void CLZObject::Decipher(const uint8_t* key, uint8_t* scratch) const {
  const SHeader h = ReadHeader();
  XteaDecipherBlocks(scratch, m_header + 16, key, static_cast<int32_t>(h.encryptedSize));
}

bool CLZObject::Decompress(const uint8_t* key) {
  if (!m_header || !m_buffer) return false;
  const SHeader h = ReadHeader();
  // Goes in as the room in m_buffer and comes back as the bytes written.
  lzo_uint outLength = h.realSize;

  if (h.encryptedSize != 0) {
    // E is at most the block's length (checked when reading began), so the rounding cannot overflow.
    const size_t scratchSize = (static_cast<size_t>(h.encryptedSize) + 7) / 8 * 8;
    alignas(8) uint8_t stackScratch[8192];
    std::unique_ptr<uint8_t[]> heapScratch;
    uint8_t* scratch = stackScratch;
    // E up to 8191 rounds to at most 8192 and fits the stack array; from 8192 on the heap is used.
    if (h.encryptedSize >= sizeof(stackScratch)) {
      heapScratch.reset(new (std::nothrow) uint8_t[scratchSize]);
      if (!heapScratch) {
        SysErrFormat("LZObject: cannot allocate %zu bytes to decipher", scratchSize);
        return false;
      }
      scratch = heapScratch.get();
    }
    Decipher(key, scratch);
    // A wrong key garbles this word, so it is tested before the data reaches the decoder.
    if (Load32(scratch) != kFourCC) {
      SysErrFormat("LZObject: key incorrect");
      return false;
    }
    // The data follows the 4-byte key check. BeginDecompress made sure that C + 4 is at most E, so
    // the input ends inside scratch.
    const int r = lzo1x_decompress_safe(scratch + 4, h.compressedSize, m_buffer, &outLength, nullptr);
    if (r != LZO_E_OK) {
      SysErrFormat("LZObject: Decompress failed(decrypt) ret %d\n", r);
      return false;
    }
  } else {
    const int r =
        lzo1x_decompress_safe(m_header + kHeaderSize, h.compressedSize, m_buffer, &outLength, nullptr);
    if (r != LZO_E_OK) {
      SysErrFormat("LZObject: Decompress failed : ret %d, CompressedSize %d\n", r,
                   static_cast<int>(h.compressedSize));
      return false;
    }
  }
  // The decoder also succeeds when it writes fewer bytes than it has room for, so the header's N
  // is checked separately.
  if (outLength != h.realSize) {
    SysErrFormat("LZObject: Size differs");
    return false;
  }
  return true;
}

// Keeps a pointer to the data, not a copy: it must stay valid until Compress has run.
void CLZObject::BeginCompress(const void* data, uint32_t length) {
  Clear();
  m_input = static_cast<const uint8_t*>(data);
  // Header, LZO1X's worst case for this input, and the 26 bytes by which the enciphered length can pass
  // the compressed one.
  const uint64_t worstCase = kHeaderSize + uint64_t{length} + length / 16 + 67 + 26;
  const uint64_t classic = uint64_t{length} + length / 64 + 47;
  const uint64_t bufferSize = worstCase > classic ? worstCase : classic;
  if (bufferSize > UINT32_MAX) return;  // Compress then fails
  TakeBuffer(static_cast<uint32_t>(bufferSize));
  m_header = m_buffer;
  // E and C stay 0 until Compress and Encipher know them; N is stored now because Compress reads
  // the input length from here.
  SHeader h;
  h.fourcc = kFourCC;
  h.realSize = length;
  WriteHeader(h);
}

bool CLZObject::Compress() {
  if (!m_buffer) {
    SysErrFormat("LZO: lzo1x_999_compress failed");
    return false;
  }
  // WriteHeader covers only the first 16 bytes, so the second code is stored separately.
  Store32(m_buffer + 16, kFourCC);
  SHeader h = ReadHeader();
  CLZO* codec = CLZO::InstancePtr();
  lzo_uint outLength = 0;
  // Work memory is null when the library failed to start or the allocation failed.
  if (!codec || !codec->GetWorkMemory() ||
      lzo1x_999_compress(m_input, h.realSize, m_buffer + kHeaderSize, &outLength, codec->GetWorkMemory()) !=
          LZO_E_OK) {
    SysErrFormat("LZO: lzo1x_999_compress failed");
    return false;
  }
  h.compressedSize = static_cast<uint32_t>(outLength);
  WriteHeader(h);
  // Lets Encipher run and switches GetOutputSize from N to the block's length.
  m_compressed = true;
  return true;
}

bool CLZObject::Encipher(const uint8_t* key) {
  if (!m_compressed) return false;
  SHeader h = ReadHeader();
  // Enciphers in place, from the key check on. C + 19 counts the 4 check bytes, the data and 15
  // more: 29 for C = 10. The returned length becomes E.
  h.encryptedSize = static_cast<uint32_t>(
      XteaEncipherBlocks(m_buffer + 16, m_buffer + 16, key, static_cast<int32_t>(h.compressedSize + 19)));
  WriteHeader(h);
  return true;
}

// Gives 0 without a block and N until Compress has succeeded; after that a plain block with C = 10
// gives 30.
uint32_t CLZObject::GetOutputSize() const {
  if (!m_header) return 0;
  const SHeader h = ReadHeader();
  if (!m_compressed) return h.realSize;
  return h.encryptedSize != 0 ? h.encryptedSize + kHeaderSize : h.compressedSize + kHeaderSize;
}

CLZO::CLZO() {
  if (lzo_init() != LZO_E_OK) {
    SysErrFormat("LZO: cannot initialize");
    return;
  }
  m_workMemory = new (std::nothrow) uint8_t[kWorkMemorySize];
  if (!m_workMemory) SysErrFormat("LZO: cannot alloc memory");
}

CLZO::~CLZO() { delete[] m_workMemory; }

// A refused block never reaches Decompress, whose output stays in the object until its next Clear.
bool CLZO::DecompressWithKey(CLZObject& object, const void* block, size_t blockLength, const uint8_t* key) {
  return object.BeginDecompress(block, blockLength) && object.Decompress(key);
}

bool CLZO::Compress(CLZObject& object, const void* data, uint32_t length) {
  object.BeginCompress(data, length);
  return object.Compress();
}

bool CLZO::CompressWithKey(CLZObject& object, const void* data, uint32_t length, const uint8_t* key) {
  return Compress(object, data, length) && object.Encipher(key);
}
