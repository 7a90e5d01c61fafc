/*
 * Turns the key settings into a master key, mixes that with an archive's salt into the archive's
 * own key, and seals or opens bodies with AES-256-GCM under it. The order is BuildPackMasterKey,
 * then DerivePackArchiveKey, then the AesGcm functions, which take the same salt again as
 * associated data. No state is kept between calls: the settings are asked for anew and each cipher
 * is built for one body. Exceptions from Crypto++ in the derivation and the cipher come back as
 * false.
 */
#include "resource/PackCrypto.h"

#include <cryptopp/aes.h>
#include <cryptopp/gcm.h>
#include <cryptopp/hmac.h>
#include <cryptopp/misc.h>
#include <cryptopp/sha.h>

#include <chrono>
#include <cstring>
#include <exception>
#include <vector>

#include "core/KeySettings.h"

// The steady clock never runs backwards but starts at an arbitrary point, so only the difference
// of two values has a meaning.
uint64_t SteadyClockMicros() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// Null or size 0 does nothing, which lets BuildPackMasterKey wipe tables that were never loaded.
void PackWipe(void* p, size_t size) {
  if (p && size) CryptoPP::SecureWipeBuffer(static_cast<CryptoPP::byte*>(p), size);
}

namespace {

bool ReadHexSetting(const char* name, size_t size, std::vector<uint8_t>& out) {
  auto value = CKeySettings::Instance().GetHex(name);
  if (!value || value->size() != size) {
    if (value) PackWipe(value->data(), value->size());
    return false;
  }
  // Moved, not copied: a copy would leave key bytes behind that the wipe in BuildPackMasterKey
  // does not reach.
  out = std::move(*value);
  return true;
}

bool ReadTextSetting(const char* name, size_t size, std::string& out) {
  auto value = CKeySettings::Instance().Get(name);
  if (!value || value->size() != size) return false;
  out = std::move(*value);
  return true;
}

// The amount counts modulo 8, so callers may pass any number. Rotating 0x81 by 9 is rotating by 1:
// 0x02 | 0x01 gives 0x03.
unsigned char RotateLeft8(unsigned char v, unsigned amount) {
  amount &= 7;
  if (!amount) return v;
  return static_cast<unsigned char>((v << amount) | (v >> (8 - amount)));
}

}  // namespace

bool BuildPackMasterKey(unsigned char* out) {
  if (!out) return false;
  std::memset(out, 0, kPackKeySize);
  std::vector<uint8_t> table1, table2, mix;
  // Reading stops at the first setting that fails; the later vectors then stay empty.
  bool ok = ReadHexSetting(kPackKeyTable1Setting, 32, table1) &&
            ReadHexSetting(kPackKeyTable2Setting, 32, table2) && ReadHexSetting(kPackKeyMixSetting, 8, mix);
  if (ok) {
    // Every byte takes one byte of each table at a position-dependent index, then an exclusive-or,
    // a rotation, an addition and a second exclusive-or, all with position-dependent amounts.
    for (unsigned i = 0; i < kPackKeySize; ++i) {
      // The mask wraps the index into the 32-byte table: with mix[0] 5 and mix[1] 3, byte 7 takes
      // entry 38 & 31 = 6. An odd multiplier reaches every entry once.
      unsigned char a = table1[(i * mix[0] + mix[1]) & 31];
      unsigned char b = table2[(i * mix[2] + mix[3]) & 31];
      unsigned char v = RotateLeft8(static_cast<unsigned char>(a ^ b), i * mix[4] + mix[5]);
      v = static_cast<unsigned char>(v + mix[6] * (i + 1));
      // The cast keeps the low byte of the sum: for i = 5 the product is 305 (0x131) and adds
      // 0x31. Any change to these steps gives another key, and existing archives no longer open.
      v = static_cast<unsigned char>(v ^ (mix[7] + i * 0x3Du));
      out[i] = v;
    }
  }
  PackWipe(table1.data(), table1.size());
  PackWipe(table2.data(), table2.size());
  PackWipe(mix.data(), mix.size());
  return ok;
}

bool GetPackInfoLabel(std::string& out) { return ReadTextSetting(kPackInfoLabelSetting, kPackInfoLabelSize, out); }

bool GetPackIndexSuffix(std::string& out) {
  return ReadTextSetting(kPackIndexSuffixSetting, kPackIndexSuffixSize, out);
}

bool DerivePackArchiveKey(const unsigned char* masterKey, const unsigned char* salt, unsigned char* out) {
  if (!masterKey || !salt || !out) return false;
  std::string label;
  if (!GetPackInfoLabel(label)) return false;
  try {
    CryptoPP::SecByteBlock prk(CryptoPP::SHA256::DIGESTSIZE);  // wiped by its destructor
    CryptoPP::HMAC<CryptoPP::SHA256> extract(salt, kPackSaltSize);
    extract.Update(masterKey, kPackKeySize);
    extract.Final(prk);
    // One expand block is enough because SHA-256 yields 32 bytes, exactly kPackKeySize. A longer
    // key would need further blocks.
    CryptoPP::HMAC<CryptoPP::SHA256> expand(prk, prk.size());
    const unsigned char counter = 0x01;
    expand.Update(reinterpret_cast<const CryptoPP::byte*>(label.data()), label.size());
    expand.Update(&counter, 1);
    expand.Final(out);
  } catch (const std::exception&) {
    PackWipe(label.data(), label.size());
    return false;
  }
  PackWipe(label.data(), label.size());
  return true;
}

namespace {

// Decrypts `plainSize` bytes of `stored` into `plain` (which may be `stored` itself) and checks the tag
// that follows them.
bool AesGcmDecryptInto(const unsigned char* stored, size_t plainSize, unsigned char* plain,
                       const unsigned char* salt, const unsigned char* key, const unsigned char* nonceField,
                       const void* suffix, size_t suffixSize) {
  try {
    CryptoPP::GCM<CryptoPP::AES>::Decryption gcm;
    // Only the first 12 bytes of the 24-byte nonce field serve as the IV.
    gcm.SetKeyWithIV(key, kPackKeySize, nonceField, kPackIvSize);
    // Associated data must go in before the ciphertext, in the same order as in AesGcmEncryptSeal,
    // or the tag does not match.
    gcm.Update(salt, kPackSaltSize);
    if (suffixSize) gcm.Update(static_cast<const CryptoPP::byte*>(suffix), suffixSize);
    if (plainSize) gcm.ProcessData(plain, stored, plainSize);
    // The plaintext is already written when the tag is checked, so a false result means `plain`
    // holds unverified bytes. In-place decryption leaves the tag intact, as it lies past
    // plainSize.
    return gcm.TruncatedVerify(stored + plainSize, kPackTagSize);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

bool AesGcmDecryptVerify(const unsigned char* stored, size_t storedSize, const unsigned char* salt,
                         const unsigned char* key, const unsigned char* nonceField, const void* suffix,
                         size_t suffixSize, PackHeapBuffer& out, size_t& outSize) {
  out.reset();
  outSize = 0;
  // The size test keeps the subtraction below from wrapping around. A body of exactly 16 bytes is
  // a bare tag and yields empty plaintext.
  if (storedSize < kPackTagSize || !stored || !salt || !key || !nonceField) return false;
  const size_t plainSize = storedSize - kPackTagSize;
  // Held locally until the tag has passed, so that the caller never receives unverified bytes; on
  // failure it is freed here.
  PackHeapBuffer plain;
  if (plainSize) {
    plain.reset(static_cast<unsigned char*>(std::malloc(plainSize)));
    if (!plain) return false;
  }
  if (!AesGcmDecryptInto(stored, plainSize, plain.get(), salt, key, nonceField, suffix, suffixSize)) return false;
  out = std::move(plain);
  outSize = plainSize;
  return true;
}

bool AesGcmDecryptVerifyInPlace(unsigned char* data, size_t storedSize, const unsigned char* salt,
                                const unsigned char* key, const unsigned char* nonceField, const void* suffix,
                                size_t suffixSize, size_t& plainSize) {
  plainSize = 0;
  if (storedSize < kPackTagSize || !data || !salt || !key || !nonceField) return false;
  const size_t size = storedSize - kPackTagSize;
  if (!AesGcmDecryptInto(data, size, data, salt, key, nonceField, suffix, suffixSize)) return false;
  plainSize = size;
  return true;
}

bool AesGcmEncryptSeal(const unsigned char* plain, size_t plainSize, const unsigned char* salt,
                       const unsigned char* key, const unsigned char* nonceField, const void* suffix,
                       size_t suffixSize, unsigned char* out) {
  // A null `plain` is accepted with size 0, as for an empty file; the output is then the tag
  // alone.
  if (!salt || !key || !nonceField || !out || (plainSize && !plain)) return false;
  try {
    CryptoPP::GCM<CryptoPP::AES>::Encryption gcm;
    gcm.SetKeyWithIV(key, kPackKeySize, nonceField, kPackIvSize);
    gcm.Update(salt, kPackSaltSize);
    if (suffixSize) gcm.Update(static_cast<const CryptoPP::byte*>(suffix), suffixSize);
    if (plainSize) gcm.ProcessData(out, plain, plainSize);
    gcm.TruncatedFinal(out + plainSize, kPackTagSize);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

bool PackBytesEqual(const unsigned char* a, const unsigned char* b, size_t size) {
  return CryptoPP::VerifyBufsEqual(a, b, size);
}

// Writes kPackDigestSize (32) bytes to `out`.
void PackSha256(const void* data, size_t size, unsigned char* out) {
  CryptoPP::SHA256().CalculateDigest(out, static_cast<const CryptoPP::byte*>(data), size);
}
