/*
 * Builds pack archives in memory under fixed test keys, then decrypts, edits and re-encrypts their
 * parts, so that a test can damage one field while the authentication tag stays valid. The key
 * settings are shared by the whole process, and asking for the master key sets them anew each
 * time. Body edits go through the index edit first, because the index record says where the body
 * lies and holds its nonce and name. Both rely on fixed byte offsets in the header and records, so
 * a layout change must be repeated here.
 */
#include "resource/tests/PackTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>

#include "core/KeySettings.h"
#include "resource/PackCrypto.h"
#include "resource/QuorvanPack.h"

namespace packtest {

void SetTestPackKeys() {
  auto& s = CKeySettings::Instance();
  s.Set(kPackKeyTable1Setting, "0f1e2d3c4b5a69788796a5b4c3d2e1f00112233445566778899aabbccddeeff0");
  s.Set(kPackKeyTable2Setting, "a1b2c3d4e5f60718293a4b5c6d7e8f90f0e1d2c3b4a5968778695a4b3c2d1e0f");
  s.Set(kPackKeyMixSetting, "0705030b0213290d");
  s.Set(kPackInfoLabelSetting, "test pack label");
  s.Set(kPackIndexSuffixSetting, "tindex");
}

// Resets the shared key settings as a side effect, so a test that wants a different setting has to
// change it after this call.
std::array<unsigned char, 32> TestMasterKey() {
  SetTestPackKeys();
  std::array<unsigned char, 32> key{};
  EXPECT_TRUE(BuildPackMasterKey(key.data()));
  return key;
}

std::vector<unsigned char> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<unsigned char> Compressible(size_t size, unsigned seed) {
  std::vector<unsigned char> out(size);
  static const char words[] = "group actor motion effect terrain ";
  // The text repeats every 34 characters, the terminating zero being left out, and the seed shifts
  // the start: seed 3 begins with "up actor".
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<unsigned char>(words[(i + seed) % (sizeof(words) - 1)]);
  return out;
}

std::vector<unsigned char> Random(size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<unsigned char> out(size);
  for (auto& b : out) b = static_cast<unsigned char>(rng());
  return out;
}

std::vector<unsigned char> BuildArchive(const CQuorvanPackWriter& writer) {
  auto key = TestMasterKey();
  std::vector<unsigned char> out;
  std::string error;
  EXPECT_TRUE(writer.WriteToBuffer(out, key.data(), &error)) << error;
  return out;
}

uint64_t GetU64(const unsigned char* p) {
  uint64_t v = 0;
  // Little-endian: starting at the highest byte, 01 02 followed by six zero bytes gives 0x0201.
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

void PutU64(unsigned char* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

void ResealIndex(std::vector<unsigned char>& archive,
                 const std::function<void(std::vector<unsigned char>& plain, uint32_t& fileCount)>& edit) {
  ASSERT_GE(archive.size(), 88u);
  auto master = TestMasterKey();
  unsigned char* h = archive.data();
  uint64_t indexOffset = GetU64(h + 24), indexSize = GetU64(h + 32);
  const unsigned char* salt = h + 40;
  const unsigned char* nonce = h + 56;
  unsigned char key[32];
  ASSERT_TRUE(DerivePackArchiveKey(master.data(), salt, key));
  std::string suffix;
  ASSERT_TRUE(GetPackIndexSuffix(suffix));
  PackHeapBuffer plainBuf;
  size_t plainSize = 0;
  // The index is sealed with the suffix setting in the argument where an entry's body has its
  // name.
  ASSERT_TRUE(AesGcmDecryptVerify(h + indexOffset, indexSize, salt, key, nonce, suffix.data(), suffix.size(),
                                  plainBuf, plainSize));
  std::vector<unsigned char> plain(plainBuf.get(), plainBuf.get() + plainSize);
  uint32_t fileCount = 0;
  std::memcpy(&fileCount, h + 16, 4);
  edit(plain, fileCount);
  std::vector<unsigned char> stored(plain.size() + 16);
  ASSERT_TRUE(AesGcmEncryptSeal(plain.data(), plain.size(), archive.data() + 40, key, archive.data() + 56,
                                suffix.data(), suffix.size(), stored.data()));
  // Cuts off everything from the index onwards, which assumes the index is the last part of the
  // image. The edit may have changed its length, so the size in the header is rewritten below. The
  // insert may reallocate, so the header is reached through archive.data() again, not through h.
  archive.resize(indexOffset);
  archive.insert(archive.end(), stored.begin(), stored.end());
  PutU64(archive.data() + 32, stored.size());
  std::memcpy(archive.data() + 16, &fileCount, 4);
}

size_t RecordOffset(const std::vector<unsigned char>& plain, uint32_t position) {
  size_t at = 12;
  // A record is 84 fixed bytes plus its name, whose 16-bit length comes first. After the 12-byte
  // index head, a first name of 23 characters puts record 1 at 12 + 84 + 23 = 119.
  for (uint32_t i = 0; i < position; ++i) at += 84 + (plain[at] | (plain[at + 1] << 8));
  return at;
}

void WriteFile(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

CTempDir::CTempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "packtestXXXXXX").string();
  char* made = ::mkdtemp(pattern.data());
  EXPECT_NE(made, nullptr);
  // mkdtemp has replaced the X characters inside the pattern itself, so it now holds the real
  // path.
  m_path = pattern;
}

CTempDir::~CTempDir() {
  // The error code overload reports failure without throwing, which a destructor must not do.
  std::error_code ec;
  std::filesystem::remove_all(m_path, ec);
}

}  // namespace packtest

namespace packtest {

void ResealBody(std::vector<unsigned char>& archive, uint32_t position,
                const std::function<void(std::vector<unsigned char>& plain)>& edit) {
  std::vector<unsigned char> index;
  // An edit that only copies the plaintext is the way to get at the decrypted index; the archive
  // keeps the same contents.
  ResealIndex(archive, [&](std::vector<unsigned char>& plain, uint32_t&) { index = plain; });
  size_t at = RecordOffset(index, position);
  size_t nameLength = index[at] | (index[at + 1] << 8);
  uint64_t offset = GetU64(&index[at + 4]), stored = GetU64(&index[at + 12]);
  const unsigned char* nonce = &index[at + 28];
  std::string name(reinterpret_cast<const char*>(&index[at + 84]), nameLength);
  auto master = TestMasterKey();
  unsigned char key[32];
  ASSERT_TRUE(DerivePackArchiveKey(master.data(), archive.data() + 40, key));
  PackHeapBuffer plainBuf;
  size_t plainSize = 0;
  ASSERT_TRUE(AesGcmDecryptVerify(archive.data() + offset, stored, archive.data() + 40, key, nonce, name.data(),
                                  name.size(), plainBuf, plainSize));
  std::vector<unsigned char> plain(plainBuf.get(), plainBuf.get() + plainSize);
  edit(plain);
  // The sealed body goes back over its old bytes, so another length would run into what follows or
  // leave a stale tail.
  ASSERT_EQ(plain.size(), plainSize);
  ASSERT_TRUE(AesGcmEncryptSeal(plain.data(), plain.size(), archive.data() + 40, key, nonce, name.data(),
                                name.size(), archive.data() + offset));
}

}  // namespace packtest
