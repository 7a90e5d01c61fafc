#pragma once
// Publishing a release: from an installation folder and a signing key, the gzip objects and the signed
// manifest the update core reads, laid out as the patch server serves them:
//   <site>/client-direct/client/manifest.json and <site>/client-direct/objects/<sha256 of gzip>.gz
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Shared/src/client_update/Manifest.h"
#include "Shared/src/lib/Error.h"

namespace quorvan::publish {

namespace fs = std::filesystem;

struct SigningKey {
  std::string private_text;  // Base64 of the 32-byte Ed25519 seed
  std::string public_text;   // Base64 of the public key
};

// A new key pair, or the pair of a given seed.
update::Result<SigningKey> make_signing_key();
update::Result<SigningKey> signing_key_from_seed(const uint8_t seed[32]);
// A key file holds the private text on its first line.
update::Result<SigningKey> read_signing_key(const fs::path& file);
update::Status write_signing_key(const fs::path& file, const SigningKey& key);

std::string gzip_bytes(const std::string& data);
std::string sha256_hex_of(const std::string& data);
// The manifest entry of a file whose object is the gzip of `content`.
update::PatchFile make_entry(const std::string& path, const std::string& content);
update::Manifest make_manifest(uint64_t version, std::vector<update::PatchFile> files,
                               const std::string& launch_executable = "app.bin");
update::Result<std::string> signed_document(const update::Manifest& manifest, const SigningKey& key);

// The files of an installation that a release carries (those of the update catalogue), by their
// lower-cased relative path.
update::Result<std::vector<std::string>> release_paths(const fs::path& installation);

struct PublishResult {
  update::Manifest manifest;
  std::string document;
};
// Publishes the installation as release `version` under `site`.
update::Result<PublishResult> publish_installation(const fs::path& installation, const SigningKey& key,
                                                   const fs::path& site, uint64_t version);

}  // namespace quorvan::publish
