#pragma once
// The patch server's address and the manifest signer's public key, read from the key settings so that
// a release can point at another server or signer without a new build.
#include <string>

namespace quorvan::update {

inline constexpr const char* kDefaultManifestPublicKey = "BMjoyIkAPKi3ylIeFcWRvn6afibDT8OcHkplhxbGc1k=";

// The "update_base_url" setting; empty when it is missing (check_base_url then says so). There is no
// built-in address: a copy without the setting fails at once instead of waiting on a server it cannot reach.
std::string update_base_url();
std::string manifest_public_key();
// A file of certificates to trust for the patch server instead of the system's; empty: the system's.
std::string update_ca_file();

}  // namespace quorvan::update
