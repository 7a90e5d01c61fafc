#pragma once
// The signed manifest: what a complete installation looks like, as published by the patch server.
// Every manifest the update core acts on has been parsed, verified and validated by
// decode_signed_manifest.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Shared/src/lib/Error.h"

namespace quorvan::update {

enum class FileRole { client };

struct PatchFile {
  std::string path;
  uint64_t size = 0;
  uint64_t compressed_size = 0;
  std::string sha256;
  std::string url;
  FileRole role = FileRole::client;

  bool operator==(const PatchFile&) const = default;
};

struct Manifest {
  uint32_t schema = 0;
  std::string product;
  std::string channel;
  uint64_t version = 0;
  std::string generated_at;
  std::string launch_executable;
  std::vector<PatchFile> files;
};

struct SignedManifest {
  Manifest manifest;
  std::string signature;
};

// A verified manifest with the exact bytes of the signed document it was read from; those bytes are
// what gets stored, so a stored manifest always carries the server's signature.
struct StoredManifest {
  Manifest manifest;
  std::string bytes;
};

inline constexpr uint64_t kMaxFileSize = 21474836480ull;
// The largest signed manifest document, served or stored: room for about 250,000 entries with paths of
// ordinary length (an entry takes some 230 bytes plus its path), far beyond any installation's file
// count. A larger document is refused with "manifesto excede o tamanho permitido".
inline constexpr uint64_t kManifestSizeLimit = 64ull << 20;

// Strict reader of the JSON form (object or array form); no signature check, no validation.
Result<SignedManifest> parse_signed_manifest(std::string_view bytes);
// The same reader through a full document tree, for every shape; parse_signed_manifest takes the usual
// shape without the tree and gives exactly what this gives.
Result<SignedManifest> read_signed_manifest_tree(std::string_view bytes);
// The signed message: compact JSON in canonical key order.
std::string canonical_manifest_json(const Manifest& manifest);

// `decoded`, when given, is a manifest decoded earlier in the same run with the same key: a document of
// exactly its bytes gives its manifest without being parsed and verified a second time.
Result<Manifest> decode_signed_manifest(std::string_view bytes, std::string_view public_key_text,
                                        const StoredManifest* decoded = nullptr);
Result<Manifest> verify_manifest_signature(const SignedManifest& signed_manifest,
                                           std::string_view public_key_text);
Status validate_manifest(const Manifest& manifest);
bool manifests_equal(const Manifest& a, const Manifest& b);
// The publisher's side: signs with a 32-byte Ed25519 seed given in Base64.
Result<SignedManifest> sign_manifest(const Manifest& manifest, std::string_view private_key_text);

// True when the lower-cased path is one the update may install.
bool in_update_catalogue(std::string_view lower_path);

}  // namespace quorvan::update
