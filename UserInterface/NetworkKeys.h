#pragma once
// Key material of the login connections. The locale's login key (Locale_GetSecurityKey: the setting
// locale_key_<locale> of "configs/keys") enciphers the authentication, the login phase and the
// mark-server connections; the session pair (the client key and its enciphered copy) takes over the game
// connection from the character selection on. The other values shared with the servers are settings too:
//   auth_key_string                      32 characters; its first 16 encipher the client key (locale drel)
//   auth_key_table_seed, auth_key_table_xor, auth_key_table_add
//                                        numbers from which the other locales build the key table whose
//                                        bytes 37-52 encipher the client key
#include <cstddef>
#include <cstdint>
#include <string>

// The 16-byte login key of the active locale. False, with the key zeroed and one error-log line naming
// the setting, when the installation holds no 16-character key for the locale: a login must then not
// start, since anything sent under it could be read by anyone.
bool NetworkKeys_GetLoginKey(uint8_t key[16]);
// The 16 bytes under which the client key is enciphered; false (and an error-log line) when the settings
// they come from are missing or malformed.
bool NetworkKeys_GetClientKeyCipherKey(uint8_t key[16]);
// Whether a login can start: the login key and the client key's cipher are both there. Logs what is not.
bool NetworkKeys_CanLogin();
// The receive key of a session whose send key is clientKey (what a server computes from packet 109).
bool NetworkKeys_EncipherClientKey(const uint8_t clientKey[16], uint8_t out[16]);

// The process-wide session key block, made anew by every authentication connect from the system's
// random source. Before the first one it holds zeros. False, with an error-log line, when the random
// source fails or the cipher key is missing: the block is then left without a key.
bool NetworkKeys_MakeClientKey();
bool NetworkKeys_HasClientKey();
const uint8_t* NetworkKeys_GetClientKey();
const uint8_t* NetworkKeys_GetEncipheredClientKey();
// Back to no key (tests).
void NetworkKeys_ResetForTest();
// Replaces the system's random source (tests); null restores it. The function has getrandom's contract.
using NetworkKeysRandomSource = long (*)(void* buffer, size_t size, unsigned flags);
void NetworkKeys_SetRandomSourceForTest(NetworkKeysRandomSource source);
