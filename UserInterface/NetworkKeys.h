#pragma once
// Key material of the login connections. The per-locale login key enciphers the authentication, the
// login phase and the mark-server connections; the session pair (the client key and its enciphered copy)
// takes over the game connection from the character selection on. The values shared with the servers
// are settings of "configs/keys":
//   login_key_drel, login_key_we_korea   the 16-character login key of each locale
//   auth_key_string                      32 characters; its first 16 encipher the client key (locale drel)
//   auth_key_table_seed, auth_key_table_xor, auth_key_table_add
//                                        numbers from which the other locales build the key table whose
//                                        bytes 37-52 encipher the client key
#include <cstdint>
#include <string>

// The active locale's name (set at start-up); it picks the login key and the client key's cipher.
void NetworkKeys_SetLocaleName(const std::string& name);
bool NetworkKeys_IsDrel();
// The 16-byte login key of the active locale. A missing or malformed setting gives 16 zero bytes and one
// error-log line.
void NetworkKeys_GetLoginKey(uint8_t key[16]);
// The 16 bytes under which the client key is enciphered.
void NetworkKeys_GetClientKeyCipherKey(uint8_t key[16]);
// The receive key of a session whose send key is clientKey (what a server computes from packet 109).
void NetworkKeys_EncipherClientKey(const uint8_t clientKey[16], uint8_t out[16]);

// The process-wide session key block, made anew by every authentication connect from the system's
// random source. Before the first one it holds zeros.
void NetworkKeys_MakeClientKey();
bool NetworkKeys_HasClientKey();
const uint8_t* NetworkKeys_GetClientKey();
const uint8_t* NetworkKeys_GetEncipheredClientKey();
// Back to no key (tests).
void NetworkKeys_ResetForTest();
