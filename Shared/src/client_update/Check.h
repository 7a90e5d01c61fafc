#pragma once
// The normal update run: decide from the stored manifests and, when needed, the server's manifest whether
// the installation is complete; fetch and stage what is missing; install it, or stage a new executable
// and ask for the hand-over to the applier.
#include <filesystem>
#include <string>
#include <string_view>

#include "Shared/src/client_update/HttpClient.h"
#include "Shared/src/client_update/Manifest.h"
#include "Shared/src/client_update/Progress.h"

namespace quorvan::update {

inline constexpr uint64_t kRemoteManifestLimit = kManifestSizeLimit;

// The patch server's base URL must be HTTPS, with a host, no blanks or control characters, no query or
// fragment and no trailing "/"; anything else is refused with a message that names it. An empty one is
// a missing setting.
Status check_base_url(std::string_view base_url);

// `decoded`: as for decode_signed_manifest.
Result<StoredManifest> fetch_remote_manifest(HttpClient& client, const std::string& base_url,
                                             std::string_view public_key_text, ProgressReporter& reporter,
                                             const StoredManifest* decoded = nullptr);

// 1: the game may start; 2: hand over to the applier.
Result<int> check_and_prepare_update(const std::filesystem::path& executable_path, const std::string& base_url,
                                     std::string_view public_key_text, UpdateCallback callback, void* user,
                                     const HttpOptions& http_options = {},
                                     const ProgressReporter::Sleep& sleep = {});

}  // namespace quorvan::update
