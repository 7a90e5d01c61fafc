#pragma once
// The patch server's address and the manifest signer's public key, read from the key settings so that
// a release can point at another server or signer without a new build.
#include <string>

namespace quorvan::update {

inline constexpr const char* kDefaultUpdateBaseUrl = "https://patch.quorvangames.com/client-direct";
inline constexpr const char* kDefaultManifestPublicKey = "BMjoyIkAPKi3ylIeFcWRvn6afibDT8OcHkplhxbGc1k=";

std::string update_base_url();
std::string manifest_public_key();
// A file of certificates to trust for the patch server instead of the system's; empty: the system's.
std::string update_ca_file();

}  // namespace quorvan::update
