#pragma once
// Reader of one ".qvp" pack archive: a fixed header, the encrypted entry bodies and an encrypted,
// authenticated index. Every entry is decrypted, optionally LZ4-unpacked and checked against its SHA-256
// digest when it is read. Failures return false and log nothing; the pack manager reports failed opens.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "resource/PackCrypto.h"

inline constexpr char kPackMagic[8] = {'Q', 'V', 'P', 'A', 'C', 'K', '0', '1'};
inline constexpr char kPackIndexMagic[4] = {'Q', 'V', 'I', 'X'};
inline constexpr uint16_t kPackFormatVersion = 1;
inline constexpr uint16_t kPackIndexVersion = 1;
inline constexpr uint64_t kPackHeaderSize = 88;
inline constexpr uint64_t kPackIndexHeaderSize = 12;
inline constexpr uint64_t kPackRecordFixedSize = 84;
inline constexpr uint16_t kPackFlagLz4 = 0x0001;

// Reads exactly `size` bytes at `offset` into the buffer.
using PackReadFunction = std::function<bool(uint64_t offset, void* buffer, uint64_t size)>;

struct SPackEntry {
  std::string name;
  uint16_t flags = 0;
  uint64_t offset = 0;
  uint64_t storedSize = 0;
  uint64_t unpackedSize = 0;
  std::array<unsigned char, kPackNonceFieldSize> nonce{};
  std::array<unsigned char, kPackDigestSize> digest{};
};

// The unpacked bytes of an entry: a buffer from the C allocator that the receiver frees with free().
struct SPackEntryData {
  unsigned char* data = nullptr;
  uint32_t size = 0;
};

// Twelve counters: reads, read time total, read time maximum, then the same three for decryptions,
// decompressions and digests. Times are microseconds.
struct SPackTimingCounters {
  uint64_t values[12] = {};
};

class CQuorvanPack {
 public:
  CQuorvanPack() = default;
  ~CQuorvanPack();
  CQuorvanPack(const CQuorvanPack&) = delete;
  CQuorvanPack& operator=(const CQuorvanPack&) = delete;

  bool Open(const char* path, const unsigned char* key);
  bool ReadHeaderAndIndex(uint64_t fileSize, PackReadFunction reader, const unsigned char* key);

  bool ReadEntry(const std::string& name, SPackEntryData& out);
  bool FindEntry(const std::string& name) const;
  void GetTimingCounters(SPackTimingCounters& out) const;

  const std::vector<SPackEntry>& GetEntries() const { return m_entries; }
  uint64_t GetFileSize() const { return m_fileSize; }

  bool ReadRange(uint64_t offset, uint64_t size, std::vector<unsigned char>& out);

  static bool ReadFieldU16(const unsigned char*& cursor, const unsigned char* end, uint16_t& out);
  static bool ReadFieldU32(const unsigned char*& cursor, const unsigned char* end, uint32_t& out);
  static bool ReadFieldU64(const unsigned char*& cursor, const unsigned char* end, uint64_t& out);
  static bool ReadFieldBytes(const unsigned char*& cursor, const unsigned char* end, void* out, size_t size);

 private:
  enum ECounter : size_t {
    kReads = 0,
    kDecrypts = 3,
    kDecompressions = 6,
    kDigests = 9,
  };
  void CountSample(size_t first, uint64_t micros);

  PackReadFunction m_reader;
  std::mutex m_readMutex;
  uint64_t m_fileSize = 0;
  std::array<unsigned char, kPackSaltSize> m_salt{};
  std::array<unsigned char, kPackKeySize> m_key{};
  std::vector<SPackEntry> m_entries;
  std::unordered_map<std::string, uint32_t> m_nameMap;
  std::atomic<uint64_t> m_counters[12] = {};
};
