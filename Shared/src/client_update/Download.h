#pragma once
// Fetching one gzip object for one manifest entry: resumable across runs and broken connections, then
// decompressed, checked by size and SHA-256 and only then moved into its staged place.
#include <filesystem>
#include <string>

#include "Shared/src/client_update/HttpClient.h"
#include "Shared/src/client_update/LocalState.h"
#include "Shared/src/client_update/Manifest.h"
#include "Shared/src/client_update/Progress.h"

namespace quorvan::update {

Status download_object(HttpClient& client, const std::string& base_url, const PatchFile& entry,
                       const fs::path& staged_target, const fs::path& download_file, UpdateProgress& progress,
                       ProgressReporter& reporter);
Result<uint64_t> prepare_partial_download(const fs::path& download_file, const PatchFile& entry);
// Checks `keep_going` between blocks, so that a stop request ends even a large object's unpacking at once.
Status unpack_downloaded_object(const fs::path& download_file, const PatchFile& entry,
                                const fs::path& staged_target, const StopCheck& keep_going = {});

}  // namespace quorvan::update
