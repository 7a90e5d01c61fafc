#pragma once
// "error.txt" in the update folder: why the last run failed, for the player and for support.
#include <filesystem>

#include "Shared/src/lib/Error.h"

namespace quorvan::update {

// Writes the error chain (each message cut to 1 KiB, its control characters escaped) and a line feed; writes
// nothing when there is no real update folder beside the executable or when "error.txt" is a link. Failures
// to write are ignored.
void write_error_file(const std::filesystem::path& executable_path, const Error& error);

}  // namespace quorvan::update
