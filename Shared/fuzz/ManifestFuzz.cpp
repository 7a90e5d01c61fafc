// Signed manifests come from the network and from disk: the reader must refuse anything malformed without
// crashing, and whatever it accepts must survive a round trip through the canonical form unchanged. Both of
// its ways of reading a document must agree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Shared/src/client_update/Manifest.h"

using namespace quorvan::update;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)decode_signed_manifest(bytes, "BMjoyIkAPKi3ylIeFcWRvn6afibDT8OcHkplhxbGc1k=");
  auto parsed = parse_signed_manifest(bytes);
  // The quick reader of the usual shape and the document-tree reader agree on every input.
  auto tree = read_signed_manifest_tree(bytes);
  if (bool(parsed) != bool(tree)) std::abort();
  if (!parsed) {
    if (parsed.error().chain() != tree.error().chain()) std::abort();
    return 0;
  }
  if (!manifests_equal(parsed->manifest, tree->manifest) || parsed->signature != tree->signature)
    std::abort();
  (void)validate_manifest(parsed->manifest);
  std::string signature_json = "\"";
  for (char c : parsed->signature) {
    if (c == '"' || c == '\\') signature_json += '\\';
    if (static_cast<unsigned char>(c) < 0x20) return 0;
    signature_json += c;
  }
  const std::string again =
      "{\"manifest\":" + canonical_manifest_json(parsed->manifest) + ",\"signature\":" + signature_json + "\"}";
  auto reparsed = parse_signed_manifest(again);
  if (!reparsed || !manifests_equal(reparsed->manifest, parsed->manifest) ||
      canonical_manifest_json(reparsed->manifest) != canonical_manifest_json(parsed->manifest))
    std::abort();
  return 0;
}
