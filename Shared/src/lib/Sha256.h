#pragma once
// SHA-256 over memory and over files read in 64 KiB blocks.
#include <cryptopp/sha.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "Shared/src/lib/Error.h"

namespace quorvan::update {

using Sha256Digest = std::array<uint8_t, 32>;

// One running digest. The state lives in the object itself, so a digest reused for many inputs costs
// no allocation.
class Sha256 {
 public:
  Sha256() = default;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(const void* data, size_t size) {
    m_hash.Update(static_cast<const CryptoPP::byte*>(data), size);
  }
  // The digest; the object starts over afterwards.
  void finish(uint8_t out[32]) { m_hash.Final(out); }
  // Lower-case hexadecimal digest; the object starts over afterwards.
  std::string finish_hex();

 private:
  CryptoPP::SHA256 m_hash;
};

std::string sha256_hex(const void* data, size_t size);
std::string to_hex(const Sha256Digest& digest);
// True when `hex` is the 64 hexadecimal digits of `digest`, in either case.
bool digest_equals_hex(const Sha256Digest& digest, std::string_view hex);

// Called between blocks while a file is hashed; returning false abandons the hash with "atualização
// cancelada", so that a stop request is honoured within one block even on a large file.
using StopCheck = std::function<bool()>;

// 64 lower-case hexadecimal digits, or "falha ao abrir <path>" with the system's reason, or a read error.
Result<std::string> sha256_file_hex(const std::filesystem::path& path, const StopCheck& keep_going = {});
// The digest of an open file read from its current position to its end, in 64 KiB blocks through a
// buffer kept per thread; `path` only names the file in errors. `size_hint` is the file's size when
// known (a read that comes up short at that size is taken for the end, sparing a last empty read).
// Returns the number of bytes hashed.
Result<uint64_t> sha256_fd(int fd, const std::filesystem::path& path, Sha256Digest& out,
                           const StopCheck& keep_going = {}, uint64_t size_hint = UINT64_MAX);

// sha256_fd without the error text, for a caller that names the file only when something goes wrong:
// `bytes` hashed, or why the hash stopped (with the system's error code for a failed read).
struct FdDigest {
  enum class Stop { finished, cancelled, read_failed };
  uint64_t bytes = 0;
  Stop stop = Stop::finished;
  int error = 0;
};
FdDigest sha256_fd_blocks(int fd, Sha256Digest& out, const StopCheck& keep_going = {},
                          uint64_t size_hint = UINT64_MAX);

bool equals_ignore_ascii_case(std::string_view a, std::string_view b);
std::string ascii_lower(std::string_view s);

}  // namespace quorvan::update
