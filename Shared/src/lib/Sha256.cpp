/*
 * Hashes memory and files with SHA-256 and writes digests as hexadecimal or compares them with it.
 * A file passes through three layers: sha256_file_hex opens and closes the descriptor, sha256_fd
 * turns an early stop into an Error that names the path, and sha256_fd_blocks does the reading and
 * hashing. Read errors and stop requests therefore start in that one loop. The ASCII case helpers
 * at the end stand apart from the hashing.
 */
#include "Shared/src/lib/Sha256.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace quorvan::update {
namespace {

constexpr size_t kBlock = 65536;
const char kDigits[] = "0123456789abcdef";

// The value of each hexadecimal digit of either case; -1 for any other byte.
constexpr std::array<int8_t, 256> kHexValue = [] {
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int c = 0; c < 10; ++c) t['0' + c] = int8_t(c);
  for (int c = 0; c < 6; ++c) t['a' + c] = t['A' + c] = int8_t(10 + c);
  return t;
}();

int hex_value(char c) { return kHexValue[static_cast<unsigned char>(c)]; }

}  // namespace

std::string to_hex(const Sha256Digest& digest) {
  std::string hex(64, '0');
  for (size_t i = 0; i < 32; ++i) {
    hex[2 * i] = kDigits[digest[i] >> 4];
    hex[2 * i + 1] = kDigits[digest[i] & 15];
  }
  return hex;
}

// A byte that is no digit has the value -1, which no half byte (0 to 15) equals, so malformed text
// of the right length fails the comparison without a check of its own.
bool digest_equals_hex(const Sha256Digest& digest, std::string_view hex) {
  if (hex.size() != 64) return false;
  for (size_t i = 0; i < 32; ++i)
    if (hex_value(hex[2 * i]) != (digest[i] >> 4) || hex_value(hex[2 * i + 1]) != (digest[i] & 15))
      return false;
  return true;
}

std::string Sha256::finish_hex() {
  Sha256Digest digest;
  finish(digest.data());
  return to_hex(digest);
}

std::string sha256_hex(const void* data, size_t size) {
  Sha256 h;
  h.update(data, size);
  return h.finish_hex();
}

FdDigest sha256_fd_blocks(int fd, Sha256Digest& out, const StopCheck& keep_going, uint64_t size_hint) {
  // Kept for the thread's lifetime, so hashing many files allocates the block once per thread and
  // not once per file.
  thread_local std::unique_ptr<uint8_t[]> buffer;
  if (!buffer) buffer.reset(new uint8_t[kBlock]);
  if (size_hint > kBlock) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  Sha256 h;
  FdDigest result;
  for (;;) {
    // Asked before the first read as well, and again after an interrupted one; on either early
    // return `out` is left unwritten.
    if (keep_going && !keep_going()) {
      result.stop = FdDigest::Stop::cancelled;
      return result;
    }
    const ssize_t n = ::read(fd, buffer.get(), kBlock);
    if (n < 0) {
      if (errno == EINTR) continue;
      result.stop = FdDigest::Stop::read_failed;
      result.error = errno;
      return result;
    }
    if (n == 0) break;
    h.update(buffer.get(), static_cast<size_t>(n));
    // With 70000 bytes and that size as the hint, reads of 65536 and 4464 end the loop. At exactly
    // 65536 the block is full, so one more read has to return 0.
    result.bytes += static_cast<uint64_t>(n);
    // A regular file that gives fewer bytes than asked has been read to its end.
    if (result.bytes == size_hint && static_cast<size_t>(n) < kBlock) break;
  }
  h.finish(out.data());
  return result;
}

Result<uint64_t> sha256_fd(int fd, const std::filesystem::path& path, Sha256Digest& out,
                           const StopCheck& keep_going, uint64_t size_hint) {
  const FdDigest d = sha256_fd_blocks(fd, out, keep_going, size_hint);
  if (d.stop == FdDigest::Stop::cancelled) return Error::Cancelled();
  if (d.stop == FdDigest::Stop::read_failed) return Error("falha ao ler " + path.string(), Error::System(d.error));
  return d.bytes;
}

Result<std::string> sha256_file_hex(const std::filesystem::path& path, const StopCheck& keep_going) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error("falha ao abrir " + path.string(), Error::System(errno));
  Sha256Digest digest;
  auto read = sha256_fd(fd, path, digest, keep_going);
  ::close(fd);
  if (!read) return read.error();
  return to_hex(digest);
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

}  // namespace quorvan::update
