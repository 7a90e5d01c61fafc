/*
 * Collects named inputs and writes them as one encrypted archive: a header, the sealed bodies,
 * then a sealed index that locates them. The Add functions all end in AddInput, which normalizes
 * and checks the name; disk files are only noted there and read during writing. WriteTo does the
 * work for both outputs through a sink, either a buffer or a file. Each call draws a new salt and
 * new nonces, so the same inputs give different bytes every time.
 */
#include "resource/PackWriter.h"

#include <cryptopp/osrng.h>
#include <lz4.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "resource/PackCrypto.h"
#include "resource/PackPath.h"
#include "resource/QuorvanPack.h"

namespace {

void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

void PutU16(std::vector<unsigned char>& out, uint16_t v) {
  out.push_back(static_cast<unsigned char>(v));
  out.push_back(static_cast<unsigned char>(v >> 8));
}
// Little-endian whatever the machine: 0x01020304 is written as 04 03 02 01.
void PutU32(std::vector<unsigned char>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
void PutU64(std::vector<unsigned char>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
void PutBytes(std::vector<unsigned char>& out, const void* p, size_t n) {
  auto* b = static_cast<const unsigned char*>(p);
  out.insert(out.end(), b, b + n);
}

bool ReadWholeFile(const std::string& path, std::vector<unsigned char>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Where the archive goes: appended bytes, and the header written last at offset 0.
struct SBufferSink {
  std::vector<unsigned char>& out;
  bool Append(const unsigned char* p, size_t n) {
    out.insert(out.end(), p, p + n);
    return true;
  }
  bool WriteHeader(const std::vector<unsigned char>& header) {
    // Overwrites the start of the buffer, so a placeholder of at least this size must have been
    // appended first.
    std::memcpy(out.data(), header.data(), header.size());
    return true;
  }
};

struct SFileSink {
  std::FILE* file;
  bool Append(const unsigned char* p, size_t n) { return n == 0 || std::fwrite(p, 1, n, file) == n; }
  bool WriteHeader(const std::vector<unsigned char>& header) {
    return std::fseek(file, 0, SEEK_SET) == 0 && std::fwrite(header.data(), 1, header.size(), file) == header.size();
  }
};

}  // namespace

bool CQuorvanPackWriter::AddInput(SInput input) {
  // Normalized before the checks, so "UI\A.tga" and "ui/a.tga" count as duplicates.
  NormalizePackPath(input.name);
  // The index record stores the name's length in 16 bits.
  if (input.name.empty() || input.name.size() > 0xFFFF) return false;
  if (input.bytes.size() > 0xFFFFFFFFull) return false;
  if (!m_names.insert(input.name).second) return false;
  m_inputs.push_back(std::move(input));
  return true;
}

bool CQuorvanPackWriter::AddBytes(const std::string& name, std::vector<unsigned char> bytes,
                                  EPackCompression compression) {
  SInput input;
  input.name = name;
  input.bytes = std::move(bytes);
  input.compression = compression;
  return AddInput(std::move(input));
}

// The file is opened only when the archive is written, so it must still exist then. Its size is
// checked at that point too.
bool CQuorvanPackWriter::AddDiskFile(const std::string& name, const std::string& diskPath,
                                     EPackCompression compression) {
  SInput input;
  input.name = name;
  input.diskPath = diskPath;
  input.compression = compression;
  return AddInput(std::move(input));
}

bool CQuorvanPackWriter::AddFolder(const std::string& folder, EPackCompression compression, std::string* error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<fs::path> files;
  for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec)) files.push_back(it->path());
  }
  if (ec) {
    SetError(error, "cannot walk folder " + folder + ": " + ec.message());
    return false;
  }
  std::sort(files.begin(), files.end());  // the same folder always gives the same archive layout
  for (const fs::path& file : files) {
    // The name is relative to the folder: "data/UI/A.tga" under "data" is added as "UI/A.tga",
    // then lower-cased by AddInput. Two files that differ only in case therefore collide and end
    // the call; those added before stay in the writer.
    std::string name = file.lexically_relative(folder).generic_string();
    if (!AddDiskFile(name, file.string(), compression)) {
      SetError(error, "cannot add " + file.string() + " (empty, too long or duplicate name)");
      return false;
    }
  }
  return true;
}

// `output` is the path being written, or null for a buffer; it serves to leave the archive out of
// its own contents.
template <class Sink>
bool CQuorvanPackWriter::WriteTo(Sink& sink, const unsigned char* masterKey, std::string* error,
                                 const std::string* output) const {
  if (!masterKey) {
    SetError(error, "no master key");
    return false;
  }
  std::string suffix;
  if (!GetPackIndexSuffix(suffix)) {
    SetError(error, "the index suffix setting is missing or not 6 characters");
    return false;
  }
  CryptoPP::AutoSeededRandomPool random;
  unsigned char salt[kPackSaltSize];
  unsigned char indexNonce[kPackNonceFieldSize];
  random.GenerateBlock(salt, sizeof(salt));
  random.GenerateBlock(indexNonce, sizeof(indexNonce));

  unsigned char archiveKey[kPackKeySize];
  if (!DerivePackArchiveKey(masterKey, salt, archiveKey)) {
    SetError(error, "the key-derivation label setting is missing or not 15 characters");
    return false;
  }
  // Wipes the archive key on every way out from here on, early returns and exceptions included.
  struct SWipe {
    unsigned char* key;
    ~SWipe() { PackWipe(key, kPackKeySize); }
  } wipe{archiveKey};

  // Zeros hold the header's place, since the entry count and the index's position are known only
  // at the end.
  std::vector<unsigned char> header(kPackHeaderSize, 0);
  if (!sink.Append(header.data(), header.size())) {
    SetError(error, "write failed");
    return false;
  }

  std::vector<unsigned char> records;
  uint64_t offset = kPackHeaderSize;
  std::vector<unsigned char> bytes, plain, stored;
  uint32_t entryCount = 0;
  for (const SInput& input : m_inputs) {
    const std::vector<unsigned char>* source = &input.bytes;
    std::error_code sameError;
    // A folder being packed may contain the archive itself, which WriteFile has already opened and
    // emptied. If the comparison fails, the input is treated as an ordinary file.
    if (output && !input.diskPath.empty() && std::filesystem::equivalent(input.diskPath, *output, sameError))
      continue;
    if (!input.diskPath.empty()) {
      if (!ReadWholeFile(input.diskPath, bytes)) {
        SetError(error, "cannot read " + input.diskPath);
        return false;
      }
      // AddInput saw no bytes for a disk file, so the limit is applied here.
      if (bytes.size() > 0xFFFFFFFFull) {
        SetError(error, "file too large: " + input.diskPath);
        return false;
      }
      source = &bytes;
    }
    const std::vector<unsigned char>& raw = *source;

    uint16_t flags = 0;
    const unsigned char* body = raw.data();
    size_t bodySize = raw.size();
    // LZ4 takes sizes as int, hence the upper limit. Empty and larger inputs are stored as they
    // are.
    if (input.compression != EPackCompression::Store && !raw.empty() && raw.size() <= 0x7FFFFFFFu) {
      int bound = LZ4_compressBound(static_cast<int>(raw.size()));
      plain.resize(4 + static_cast<size_t>(bound));
      uint32_t size = static_cast<uint32_t>(raw.size());
      // The LZ4 block does not carry its unpacked size, so four little-endian bytes in front of it
      // do.
      for (int i = 0; i < 4; ++i) plain[i] = static_cast<unsigned char>(size >> (8 * i));
      int packed = LZ4_compress_default(reinterpret_cast<const char*>(raw.data()),
                                        reinterpret_cast<char*>(plain.data() + 4), static_cast<int>(raw.size()), bound);
      // EPackCompression::Lz4 keeps the packed form even when it is larger; otherwise it must save
      // space, prefix included. For 100 raw bytes packed to 96, 4 + 96 is not below 100, so the
      // raw bytes are stored. A result of 0 means LZ4 failed, and the raw bytes are stored too.
      if (packed > 0 && (input.compression == EPackCompression::Lz4 || 4 + static_cast<size_t>(packed) < raw.size())) {
        flags = kPackFlagLz4;
        body = plain.data();
        bodySize = 4 + static_cast<size_t>(packed);
      }
    }

    unsigned char nonce[kPackNonceFieldSize];
    // All bodies share one archive key, and GCM must not see the same IV twice under one key, so
    // each entry draws its own nonce.
    random.GenerateBlock(nonce, sizeof(nonce));
    unsigned char digest[kPackDigestSize];
    // Taken over the raw bytes, before compression, so it describes the file's contents and not
    // the stored body.
    PackSha256(raw.data(), raw.size(), digest);
    stored.resize(bodySize + kPackTagSize);
    // The name is part of the associated data, so a body opens only under the entry name it was
    // sealed with.
    if (!AesGcmEncryptSeal(body, bodySize, salt, archiveKey, nonce, input.name.data(), input.name.size(),
                           stored.data()) ||
        !sink.Append(stored.data(), stored.size())) {
      SetError(error, "cannot write entry " + input.name);
      return false;
    }

    // A record is 84 fixed bytes followed by the name: "ui/a.tga" takes 92. The order and widths
    // are the file format, which a reader must follow exactly.
    PutU16(records, static_cast<uint16_t>(input.name.size()));
    PutU16(records, flags);
    PutU64(records, offset);
    PutU64(records, stored.size());
    PutU64(records, raw.size());
    PutBytes(records, nonce, sizeof(nonce));
    PutBytes(records, digest, sizeof(digest));
    PutBytes(records, input.name.data(), input.name.size());
    offset += stored.size();
    // Counted here and not taken from m_inputs, because the output file may have been skipped.
    ++entryCount;
  }

  std::vector<unsigned char> index;
  PutBytes(index, kPackIndexMagic, sizeof(kPackIndexMagic));
  PutU16(index, kPackIndexVersion);
  PutU16(index, 0);
  PutU32(index, entryCount);
  PutBytes(index, records.data(), records.size());
  stored.resize(index.size() + kPackTagSize);
  // The index is sealed like an entry, but with the suffix setting in place of a name and the
  // nonce that goes into the header.
  if (!AesGcmEncryptSeal(index.data(), index.size(), salt, archiveKey, indexNonce, suffix.data(), suffix.size(),
                         stored.data()) ||
      !sink.Append(stored.data(), stored.size())) {
    SetError(error, "cannot write the index");
    return false;
  }

  // The fields must add up to kPackHeaderSize: the first body starts right there, and a longer
  // header would overwrite it.
  header.clear();
  PutBytes(header, kPackMagic, sizeof(kPackMagic));
  PutU16(header, kPackFormatVersion);
  PutU16(header, static_cast<uint16_t>(kPackHeaderSize));
  PutU32(header, 0);
  PutU32(header, entryCount);
  PutU32(header, 0);
  // After the last entry `offset` is where the index starts, and `stored` still holds the sealed
  // index, whose size includes the tag.
  PutU64(header, offset);
  PutU64(header, stored.size());
  PutBytes(header, salt, sizeof(salt));
  PutBytes(header, indexNonce, sizeof(indexNonce));
  PutU64(header, 0);
  if (!sink.WriteHeader(header)) {
    SetError(error, "cannot write the header");
    return false;
  }
  return true;
}

bool CQuorvanPackWriter::WriteToBuffer(std::vector<unsigned char>& out, const unsigned char* masterKey,
                                       std::string* error) const {
  // Emptied first because offsets count from the start of the buffer and the header is copied to
  // its beginning.
  out.clear();
  SBufferSink sink{out};
  return WriteTo(sink, masterKey, error);
}

bool CQuorvanPackWriter::WriteFile(const std::string& path, const unsigned char* masterKey, std::string* error) const {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    SetError(error, "cannot create " + path);
    return false;
  }
  SFileSink sink{file};
  bool ok = WriteTo(sink, masterKey, error, &path);
  // Closing flushes the remaining bytes and can itself fail, for instance on a full disk. The file
  // is closed in either case, but an earlier error message is kept.
  if (std::fclose(file) != 0 && ok) {
    SetError(error, "cannot finish " + path);
    ok = false;
  }
  // Removed after the close, so that no half-written archive remains under this name.
  if (!ok) std::remove(path.c_str());
  return ok;
}
