#pragma once
// Key material and the authenticated cipher shared by the archive reader and the archive writer.
// The master-key tables, their mixing constants, the key-derivation label and the index suffix are
// settings (CKeySettings, "configs/keys"); none of them is ever logged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

inline constexpr size_t kPackKeySize = 32;
inline constexpr size_t kPackSaltSize = 16;
inline constexpr size_t kPackNonceFieldSize = 24;
inline constexpr size_t kPackIvSize = 12;
inline constexpr size_t kPackTagSize = 16;
inline constexpr size_t kPackDigestSize = 32;
inline constexpr size_t kPackInfoLabelSize = 15;
inline constexpr size_t kPackIndexSuffixSize = 6;

// Names of the settings that hold the key material.
inline constexpr const char* kPackKeyTable1Setting = "pack_key_table_1";   // 32 bytes in hex
inline constexpr const char* kPackKeyTable2Setting = "pack_key_table_2";   // 32 bytes in hex
inline constexpr const char* kPackKeyMixSetting = "pack_key_mix";          // 8 bytes in hex
inline constexpr const char* kPackInfoLabelSetting = "pack_info_label";    // 15 ASCII characters
inline constexpr const char* kPackIndexSuffixSetting = "pack_index_suffix";  // 6 ASCII characters

// A heap buffer from the C allocator (the readers hand their outputs on to code that frees with free()).
struct SFreeDeleter {
  void operator()(void* p) const noexcept { std::free(p); }
};
using PackHeapBuffer = std::unique_ptr<unsigned char, SFreeDeleter>;

// Microseconds of the steady clock, for the archives' timing counters.
uint64_t SteadyClockMicros();

// Writes the 32-byte master key from the two tables and the mixing constants of the settings.
// False (and the output zeroed) when a setting is missing or malformed.
bool BuildPackMasterKey(unsigned char* out);

// The key-derivation label and the index suffix, checked for their lengths. False when missing.
bool GetPackInfoLabel(std::string& out);
bool GetPackIndexSuffix(std::string& out);

// HKDF-SHA256 of one archive: extract keyed with the salt over the master key, then one expand block
// over the info label. Temporary key material is wiped before its memory is released.
bool DerivePackArchiveKey(const unsigned char* masterKey, const unsigned char* salt, unsigned char* out);

// Decrypts and authenticates one stored body (ciphertext followed by the 16-byte tag). The associated
// data is the salt followed by the suffix. On success `out` holds the plaintext (null for 0 bytes).
bool AesGcmDecryptVerify(const unsigned char* stored, size_t storedSize, const unsigned char* salt,
                         const unsigned char* key, const unsigned char* nonceField, const void* suffix,
                         size_t suffixSize, PackHeapBuffer& out, size_t& outSize);

// The same over a buffer holding the stored body, decrypted where it lies: on success its first
// `plainSize` bytes are the plaintext. On failure the buffer's bytes are not to be used.
bool AesGcmDecryptVerifyInPlace(unsigned char* data, size_t storedSize, const unsigned char* salt,
                                const unsigned char* key, const unsigned char* nonceField, const void* suffix,
                                size_t suffixSize, size_t& plainSize);

// The writer's counterpart: appends ciphertext and tag for `plain` to `out` (which must have room for
// plainSize + 16 bytes).
bool AesGcmEncryptSeal(const unsigned char* plain, size_t plainSize, const unsigned char* salt,
                       const unsigned char* key, const unsigned char* nonceField, const void* suffix,
                       size_t suffixSize, unsigned char* out);

// Constant-time comparison of two byte ranges of equal length.
bool PackBytesEqual(const unsigned char* a, const unsigned char* b, size_t size);

// SHA-256 of a byte range.
void PackSha256(const void* data, size_t size, unsigned char* out);

// Overwrites key material so that the compiler cannot drop the stores.
void PackWipe(void* p, size_t size);
