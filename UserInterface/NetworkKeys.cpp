/*
 * Supplies the login key and the per-session client key, reading the fixed keys from settings and
 * drawing the session key from the system's random source. Making a client key fills it with
 * random bytes, then enciphers a copy with XTEA under a cipher key that is derived again from the
 * settings on every call. The plain key, its enciphered copy and a flag saying both are valid are
 * shared by the whole process without a lock. Make the key before reading it through the getters,
 * which hand out pointers to those same blocks.
 */
#include "UserInterface/NetworkKeys.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "UserInterface/Locale.h"
#include "core/ErrorLog.h"
#include "core/KeySettings.h"
#include "core/Xtea.h"

namespace {

uint8_t g_clientKey[16] = {};
uint8_t g_encipheredClientKey[16] = {};
bool g_hasClientKey = false;

long SystemRandom(void* buffer, size_t size, unsigned flags) { return ::getrandom(buffer, size, flags); }
NetworkKeysRandomSource g_randomSource = SystemRandom;

// Clears `ok` on a missing, empty or malformed value but never sets it, so several reads can share
// one flag that starts true. Base 0 takes decimal, 0x hex and leading-zero octal; "12ab" stops at
// 'a' and fails.
uint32_t ReadNumberSetting(const char* name, bool* ok) {
  const auto value = CKeySettings::Instance().Get(name);
  if (!value || value->empty()) {
    *ok = false;
    return 0;
  }
  char* end = nullptr;
  const unsigned long number = std::strtoul(value->c_str(), &end, 0);
  if (*end != '\0') *ok = false;
  return static_cast<uint32_t>(number);
}

// Fills the buffer from the system's random source. An interrupted call is tried again; any other
// failure gives up, since a key made from what the buffer happened to hold would be guessable.
bool FillRandom(uint8_t* out, size_t size) {
  // The source may deliver fewer bytes than asked, so each round requests only the rest.
  size_t filled = 0;
  while (filled < size) {
    const long got = g_randomSource(out + filled, size - filled, 0);
    if (got > 0) {
      filled += static_cast<size_t>(got);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    SysErrFormat("NetworkKeys: the system's random source failed (%s); no session key is made",
                 got < 0 ? std::strerror(errno) : "no bytes");
    return false;
  }
  return true;
}

}  // namespace

bool NetworkKeys_GetLoginKey(uint8_t key[16]) {
  std::memset(key, 0, 16);
  const char* value = Locale_GetSecurityKey();
  if (std::strlen(value) != 16) {
    SysErrFormat("configs/keys: %s must be 16 characters; no login starts without it",
                 Locale_GetSecurityKeySetting().c_str());
    return false;
  }
  std::memcpy(key, value, 16);
  return true;
}

bool NetworkKeys_GetClientKeyCipherKey(uint8_t key[16]) {
  std::memset(key, 0, 16);
  if (Locale_IsDrel()) {
    const auto value = CKeySettings::Instance().Get("auth_key_string");
    if (!value || value->size() != 32) {
      SysErrFormat("configs/keys: auth_key_string must be 32 characters");
      return false;
    }
    // The setting must have 32 characters, but only the first 16 become the key.
    std::memcpy(key, value->data(), 16);
    return true;
  }
  bool ok = true;
  uint32_t running = ReadNumberSetting("auth_key_table_seed", &ok);
  const uint32_t mix = ReadNumberSetting("auth_key_table_xor", &ok);
  const uint32_t step = ReadNumberSetting("auth_key_table_add", &ok);
  if (!ok) {
    SysErrFormat(
        "configs/keys: auth_key_table_seed, auth_key_table_xor and auth_key_table_add must be numbers");
    return false;
  }
  // The running value also gives the table's length: 16 to 47 words, so bytes 37-52 always lie inside.
  const size_t words = 16 + (running >> 27);
  std::vector<uint32_t> table(words);
  for (uint32_t& word : table) {
    // The value is stepped before it is stored, so the seed itself is not in the table. With seed
    // 1, xor 3 and add 5 the words begin 7, 9; sums wrap at 32 bits.
    running = (running ^ mix) + step;
    word = running;
  }
  for (int i = 0; i < 16; ++i) {
    const size_t at = 37 + static_cast<size_t>(i);
    // Takes bytes lowest first within each word, whatever the machine's byte order: byte 37 is
    // bits 8-15 of word 9, byte 52 the low byte of word 13.
    key[i] = static_cast<uint8_t>(table[at / 4] >> (8 * (at % 4)));
  }
  return true;
}

bool NetworkKeys_CanLogin() {
  uint8_t key[16];
  // Both checks run before the results are combined, so one call logs the problems of both
  // settings.
  const bool login = NetworkKeys_GetLoginKey(key);
  const bool cipher = NetworkKeys_GetClientKeyCipherKey(key);
  std::memset(key, 0, sizeof(key));
  return login && cipher;
}

// `out` is written even when the result is false, so callers must check it.
bool NetworkKeys_EncipherClientKey(const uint8_t clientKey[16], uint8_t out[16]) {
  uint8_t cipherKey[16];
  const bool ok = NetworkKeys_GetClientKeyCipherKey(cipherKey);
  XteaEncipherBlocks(out, clientKey, cipherKey, 16);
  std::memset(cipherKey, 0, sizeof(cipherKey));
  return ok;
}

bool NetworkKeys_MakeClientKey() {
  // The session's send key must not be guessable: it comes from the system's random source, not from
  // the game's seeded generator.
  g_hasClientKey = false;
  if (!FillRandom(g_clientKey, sizeof(g_clientKey)) ||
      !NetworkKeys_EncipherClientKey(g_clientKey, g_encipheredClientKey)) {
    // A failure may come after some random bytes were written, so both blocks are wiped.
    std::memset(g_clientKey, 0, sizeof(g_clientKey));
    std::memset(g_encipheredClientKey, 0, sizeof(g_encipheredClientKey));
    return false;
  }
  g_hasClientKey = true;
  return true;
}

bool NetworkKeys_HasClientKey() { return g_hasClientKey; }
const uint8_t* NetworkKeys_GetClientKey() { return g_clientKey; }
const uint8_t* NetworkKeys_GetEncipheredClientKey() {
  // Before any key is made the block holds zeros, and its copy is the zeros enciphered.
  if (!g_hasClientKey) NetworkKeys_EncipherClientKey(g_clientKey, g_encipheredClientKey);
  return g_encipheredClientKey;
}

void NetworkKeys_SetRandomSourceForTest(NetworkKeysRandomSource source) {
  g_randomSource = source ? source : SystemRandom;
}

void NetworkKeys_ResetForTest() {
  std::memset(g_clientKey, 0, sizeof(g_clientKey));
  std::memset(g_encipheredClientKey, 0, sizeof(g_encipheredClientKey));
  g_hasClientKey = false;
}
