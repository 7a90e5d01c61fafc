/*
 * Opens an encrypted pack archive and hands out its entries decrypted, unpacked and checked.
 * Opening reads the header, derives the archive key from the master key and the header's salt,
 * then decrypts the index into a table of entries and a map from name to position. Reading an
 * entry looks up its name, reads the stored body, decrypts it, unpacks it if flagged and compares
 * its SHA-256 with the index. An object opens at most one archive, and the table does not change
 * afterwards, so the mutex has to cover only the read itself.
 */
#include "resource/QuorvanPack.h"

#include <fcntl.h>
#include <lz4.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>

namespace {

// File offsets passed to pread are signed, so larger sizes and offsets are refused before they are
// cast.
constexpr uint64_t kMaxSigned64 = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());

bool ReadRangeWith(const PackReadFunction& reader, uint64_t fileSize, uint64_t offset, uint64_t size,
                   std::vector<unsigned char>& out) {
  // Subtracting avoids the wrap that offset + size could have. In a 100-byte file, offset 90 with
  // size 2^64 - 50 would add up to 40 and seem to fit, while 100 - 90 leaves 10 and refuses it.
  // The check also comes before the resize, so a false size cannot ask for more memory than the
  // file is long.
  if (offset > fileSize || size > fileSize - offset || size > kMaxSigned64) return false;
  out.resize(size);
  if (size == 0) return true;
  return reader && reader(offset, out.data(), size);
}

// The archive's file stays open for as long as its reader exists.
struct SPackFile {
  int fd = -1;
  ~SPackFile() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

CQuorvanPack::~CQuorvanPack() { PackWipe(m_key.data(), m_key.size()); }

bool CQuorvanPack::ReadFieldU16(const unsigned char*& cursor, const unsigned char* end, uint16_t& out) {
  if (end - cursor < 2) return false;
  // Fields are little-endian whatever the host: bytes 34 12 give 0x1234. The cursor moves only
  // when the whole field was there.
  out = static_cast<uint16_t>(cursor[0] | (cursor[1] << 8));
  cursor += 2;
  return true;
}

bool CQuorvanPack::ReadFieldU32(const unsigned char*& cursor, const unsigned char* end, uint32_t& out) {
  if (end - cursor < 4) return false;
  out = 0;
  for (int i = 3; i >= 0; --i) out = (out << 8) | cursor[i];
  cursor += 4;
  return true;
}

bool CQuorvanPack::ReadFieldU64(const unsigned char*& cursor, const unsigned char* end, uint64_t& out) {
  if (end - cursor < 8) return false;
  out = 0;
  for (int i = 7; i >= 0; --i) out = (out << 8) | cursor[i];
  cursor += 8;
  return true;
}

bool CQuorvanPack::ReadFieldBytes(const unsigned char*& cursor, const unsigned char* end, void* out,
                                  size_t size) {
  if (static_cast<size_t>(end - cursor) < size) return false;
  if (size) std::memcpy(out, cursor, size);
  cursor += size;
  return true;
}

bool CQuorvanPack::Open(const char* path, const unsigned char* key) {
  if (!path || m_reader) return false;
  auto file = std::make_shared<SPackFile>();
  file->fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (file->fd < 0) return false;
  off_t end = ::lseek(file->fd, 0, SEEK_END);
  if (end < 0) return false;
  // The lambda shares ownership of the descriptor, so the file closes when the last copy of the
  // reader goes, including when opening fails.
  PackReadFunction reader = [file](uint64_t offset, void* buffer, uint64_t size) -> bool {
    if (size > kMaxSigned64 || offset > kMaxSigned64) return false;
    auto* out = static_cast<unsigned char*>(buffer);
    uint64_t done = 0;
    while (done < size) {
      // pread may return fewer bytes than asked, so the loop continues from where it stopped. It
      // takes its own offset and leaves the descriptor's position alone.
      ssize_t got = ::pread(file->fd, out + done, size - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;  // an error, or the file ended before the range did
      done += static_cast<uint64_t>(got);
    }
    return true;
  };
  return ReadHeaderAndIndex(static_cast<uint64_t>(end), std::move(reader), key);
}

// Everything is parsed into locals and moved into the members only at the end, so a refused
// archive leaves the object unopened and ready for another attempt.
bool CQuorvanPack::ReadHeaderAndIndex(uint64_t fileSize, PackReadFunction reader, const unsigned char* key) {
  if (m_reader || !reader || !key || fileSize < kPackHeaderSize) return false;

  std::vector<unsigned char> header;
  if (!ReadRangeWith(reader, fileSize, 0, kPackHeaderSize, header)) return false;
  const unsigned char* cur = header.data();
  const unsigned char* end = cur + header.size();
  if (std::memcmp(cur, kPackMagic, sizeof(kPackMagic)) != 0) return false;
  cur += sizeof(kPackMagic);
  uint16_t version = 0, headerSize = 0;
  // The reserved fields start at 1, so they pass the zero test below only if zeros were really
  // read.
  uint32_t fileCount = 0, reserved1 = 1, reserved2 = 1;
  uint64_t indexOffset = 0, indexSize = 0;
  unsigned char salt[kPackSaltSize];
  unsigned char indexNonce[kPackNonceFieldSize];
  unsigned char trailer[8];
  if (!ReadFieldU16(cur, end, version) || !ReadFieldU16(cur, end, headerSize) ||
      !ReadFieldU32(cur, end, reserved1) || !ReadFieldU32(cur, end, fileCount) ||
      !ReadFieldU32(cur, end, reserved2) || !ReadFieldU64(cur, end, indexOffset) ||
      !ReadFieldU64(cur, end, indexSize) || !ReadFieldBytes(cur, end, salt, sizeof(salt)) ||
      !ReadFieldBytes(cur, end, indexNonce, sizeof(indexNonce)) ||
      !ReadFieldBytes(cur, end, trailer, sizeof(trailer)))
    return false;
  if (version != kPackFormatVersion || headerSize != kPackHeaderSize || reserved1 != 0 || reserved2 != 0)
    return false;
  for (unsigned char b : trailer)
    if (b != 0) return false;
  if (indexOffset < kPackHeaderSize || indexSize < kPackIndexHeaderSize + kPackTagSize) return false;

  std::vector<unsigned char> storedIndex;
  if (!ReadRangeWith(reader, fileSize, indexOffset, indexSize, storedIndex)) return false;

  std::array<unsigned char, kPackKeySize> archiveKey{};
  // Wipes the local copy of the key on every way out, success included; by then m_key holds its
  // own copy, which the destructor wipes.
  struct SWipeOnExit {
    std::array<unsigned char, kPackKeySize>& key;
    ~SWipeOnExit() { PackWipe(key.data(), key.size()); }
  } wipe{archiveKey};
  if (!DerivePackArchiveKey(key, salt, archiveKey.data())) return false;

  std::string suffix;
  if (!GetPackIndexSuffix(suffix)) return false;
  PackHeapBuffer plain;
  size_t plainSize = 0;
  // The suffix from the key settings takes the place that an entry's name takes in ReadEntry, so a
  // different suffix makes the index fail to verify.
  if (!AesGcmDecryptVerify(storedIndex.data(), storedIndex.size(), salt, archiveKey.data(), indexNonce,
                           suffix.data(), suffix.size(), plain, plainSize))
    return false;

  cur = plain.get();
  end = cur + plainSize;
  unsigned char magic[4];
  uint16_t indexVersion = 0, indexReserved = 1;
  uint32_t count = 0;
  if (!ReadFieldBytes(cur, end, magic, sizeof(magic)) || std::memcmp(magic, kPackIndexMagic, 4) != 0 ||
      !ReadFieldU16(cur, end, indexVersion) || !ReadFieldU16(cur, end, indexReserved) ||
      !ReadFieldU32(cur, end, count))
    return false;
  // Each record needs its fixed part and at least one name byte, so the division bounds the count
  // before memory is reserved for it. The count must also match the one in the header.
  if (indexVersion != kPackIndexVersion || indexReserved != 0 || count != fileCount ||
      count > (plainSize - kPackIndexHeaderSize) / (kPackRecordFixedSize + 1))
    return false;

  std::vector<SPackEntry> entries;
  std::unordered_map<std::string, uint32_t> nameMap;
  entries.reserve(count);
  nameMap.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    SPackEntry e;
    uint16_t nameLength = 0;
    if (!ReadFieldU16(cur, end, nameLength) || !ReadFieldU16(cur, end, e.flags) ||
        !ReadFieldU64(cur, end, e.offset) || !ReadFieldU64(cur, end, e.storedSize) ||
        !ReadFieldU64(cur, end, e.unpackedSize) || !ReadFieldBytes(cur, end, e.nonce.data(), e.nonce.size()) ||
        !ReadFieldBytes(cur, end, e.digest.data(), e.digest.size()))
      return false;
    if (nameLength == 0 || static_cast<size_t>(end - cur) < nameLength) return false;
    e.name.assign(reinterpret_cast<const char*>(cur), nameLength);
    cur += nameLength;
    // Unknown flags are refused, and a body must lie wholly between header and index: with the
    // index at 1000, a body at 900 may hold at most 100 bytes. The unpacked size must fit the
    // 32-bit size that ReadEntry returns.
    if ((e.flags & ~kPackFlagLz4) != 0 || e.storedSize < kPackTagSize || e.offset < kPackHeaderSize ||
        e.offset > indexOffset || e.storedSize > indexOffset - e.offset || e.unpackedSize > 0xFFFFFFFFull)
      return false;
    // The map stores the entry's position in the table. A repeated name refuses the whole archive,
    // because a lookup could reach only one of the two.
    if (!nameMap.emplace(e.name, i).second) return false;
    entries.push_back(std::move(e));
  }
  if (cur != end) return false;

  // A set m_reader is what marks the archive as open, so this comes after the last check that can
  // fail.
  m_reader = std::move(reader);
  m_fileSize = fileSize;
  std::memcpy(m_salt.data(), salt, sizeof(salt));
  m_key = archiveKey;
  m_entries = std::move(entries);
  m_nameMap = std::move(nameMap);
  return true;
}

bool CQuorvanPack::ReadRange(uint64_t offset, uint64_t size, std::vector<unsigned char>& out) {
  return ReadRangeWith(m_reader, m_fileSize, offset, size, out);
}

bool CQuorvanPack::FindEntry(const std::string& name) const { return m_nameMap.count(name) != 0; }

void CQuorvanPack::CountSample(size_t first, uint64_t micros) {
  // Each kind of step owns three neighbouring slots: count, total time and longest time. Samples
  // of 30 and 50 microseconds leave 2, 80 and 50.
  m_counters[first].fetch_add(1, std::memory_order_relaxed);
  m_counters[first + 1].fetch_add(micros, std::memory_order_relaxed);
  uint64_t seen = m_counters[first + 2].load(std::memory_order_relaxed);
  // A failed exchange reloads seen, so the loop ends as soon as this sample is stored or another
  // thread has stored one at least as long.
  while (micros > seen && !m_counters[first + 2].compare_exchange_weak(seen, micros, std::memory_order_relaxed)) {
  }
}

void CQuorvanPack::GetTimingCounters(SPackTimingCounters& out) const {
  // Twelve is four timed steps with three slots each. The slots are loaded one by one, so a
  // snapshot taken during a read may mix older and newer values.
  for (size_t i = 0; i < 12; ++i) out.values[i] = m_counters[i].load(std::memory_order_relaxed);
}

// The caller's data is replaced only after the last check, so a failed read leaves it untouched.
// The name must match the index exactly; nothing is normalised here.
bool CQuorvanPack::ReadEntry(const std::string& name, SPackEntryData& out) {
  auto found = m_nameMap.find(name);
  if (found == m_nameMap.end()) return false;
  const SPackEntry& e = m_entries[found->second];

  // The stored body is read into memory that is not cleared first and decrypted where it lies: an
  // entry's bytes pass through one buffer fewer on the way out.
  if (e.offset > m_fileSize || e.storedSize > m_fileSize - e.offset || e.storedSize > kMaxSigned64 ||
      e.storedSize > std::numeric_limits<size_t>::max())
    return false;
  const size_t storedSize = static_cast<size_t>(e.storedSize);
  PackHeapBuffer plain(static_cast<unsigned char*>(std::malloc(storedSize ? storedSize : 1)));
  if (!plain) return false;
  uint64_t start = SteadyClockMicros();
  bool readOk;
  {
    // The lock covers only the read, so several threads can decrypt and unpack at the same time.
    std::lock_guard<std::mutex> lock(m_readMutex);
    readOk = storedSize == 0 || (m_reader && m_reader(e.offset, plain.get(), storedSize));
  }
  CountSample(kReads, SteadyClockMicros() - start);
  if (!readOk) return false;

  start = SteadyClockMicros();
  size_t plainSize = 0;
  // The entry's own name takes part in the verification, so a body stored under one name does not
  // verify under another.
  bool decrypted = AesGcmDecryptVerifyInPlace(plain.get(), storedSize, m_salt.data(), m_key.data(),
                                              e.nonce.data(), e.name.data(), e.name.size(), plainSize);
  CountSample(kDecrypts, SteadyClockMicros() - start);
  if (!decrypted) return false;

  PackHeapBuffer output;
  if (!(e.flags & kPackFlagLz4)) {
    if (plainSize != e.unpackedSize) return false;
    // An empty entry hands out no buffer.
    if (plainSize) output = std::move(plain);
  } else {
    const unsigned char* cur = plain.get();
    const unsigned char* end = cur + plainSize;
    uint32_t declared = 0;
    // A packed body starts with its unpacked size: bytes 00 10 00 00 mean 4096 and must equal the
    // size in the index. Zero is refused, since empty entries are stored unpacked, and LZ4 takes
    // its sizes as int, hence the upper limit.
    if (!ReadFieldU32(cur, end, declared)) return false;
    if (declared == 0 || declared != e.unpackedSize || declared > 0x7FFFFFFFu) return false;
    // This cannot wrap, because the field just read proves that at least four bytes are there.
    const size_t packedSize = plainSize - 4;
    if (packedSize > 0x7FFFFFFFu) return false;
    output.reset(static_cast<unsigned char*>(std::malloc(declared)));
    if (!output) return false;
    start = SteadyClockMicros();
    int got = LZ4_decompress_safe(reinterpret_cast<const char*>(cur), reinterpret_cast<char*>(output.get()),
                                  static_cast<int>(packedSize), static_cast<int>(declared));
    CountSample(kDecompressions, SteadyClockMicros() - start);
    // Output shorter than declared is refused too, as the rest of the buffer would be
    // uninitialised.
    if (got < 0 || static_cast<uint32_t>(got) != declared) return false;
  }

  start = SteadyClockMicros();
  unsigned char digest[kPackDigestSize];
  // The digest covers the unpacked bytes, so it checks the result of decompression as well as that
  // of decryption.
  PackSha256(output.get(), e.unpackedSize, digest);
  CountSample(kDigests, SteadyClockMicros() - start);
  if (!PackBytesEqual(digest, e.digest.data(), kPackDigestSize)) return false;

  // Any buffer from an earlier read is freed here, so one SPackEntryData can be reused. The new
  // one comes from malloc and passes to the caller's object, to be released with free.
  if (out.data) std::free(out.data);
  out.data = output.release();
  out.size = static_cast<uint32_t>(e.unpackedSize);
  return true;
}
