#pragma once
// Test-only key material and helpers that make and hand-edit archives.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "resource/PackWriter.h"

namespace packtest {

// Puts the tests' own key tables, mixing constants, label and suffix into the key settings.
void SetTestPackKeys();
std::array<unsigned char, 32> TestMasterKey();

std::vector<unsigned char> Bytes(const std::string& text);
// Bytes that compress well and bytes that do not, of the given length.
std::vector<unsigned char> Compressible(size_t size, unsigned seed);
std::vector<unsigned char> Random(size_t size, unsigned seed);

std::vector<unsigned char> BuildArchive(const CQuorvanPackWriter& writer);

// Decrypts the index of an archive image, lets `edit` change its plaintext (and the header's file count),
// then encrypts it again in place so that the tag is valid for the edited bytes.
void ResealIndex(std::vector<unsigned char>& archive,
                 const std::function<void(std::vector<unsigned char>& plain, uint32_t& fileCount)>& edit);

// Offsets inside the index plaintext of the record of the entry at `position`.
size_t RecordOffset(const std::vector<unsigned char>& plain, uint32_t position);

uint64_t GetU64(const unsigned char* p);
void PutU64(unsigned char* p, uint64_t v);

void WriteFile(const std::filesystem::path& path, const std::vector<unsigned char>& bytes);

// A fresh temporary folder, removed with the object.
class CTempDir {
 public:
  CTempDir();
  ~CTempDir();
  const std::filesystem::path& Path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

}  // namespace packtest

namespace packtest {
// Decrypts the body of the entry at `position`, lets `edit` change its plaintext in place (same length),
// and encrypts it again under the same nonce and name.
void ResealBody(std::vector<unsigned char>& archive, uint32_t position,
                const std::function<void(std::vector<unsigned char>& plain)>& edit);
}  // namespace packtest
