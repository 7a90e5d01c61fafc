#include "Shared/src/lib/Sha256.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace quorvan::update {
namespace {

constexpr size_t kBlock = 65536;
const char kDigits[] = "0123456789abcdef";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string to_hex(const Sha256Digest& digest) {
  std::string hex(64, '0');
  for (size_t i = 0; i < 32; ++i) {
    hex[2 * i] = kDigits[digest[i] >> 4];
    hex[2 * i + 1] = kDigits[digest[i] & 15];
  }
  return hex;
}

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

Result<uint64_t> sha256_fd(int fd, const std::filesystem::path& path, Sha256Digest& out,
                           const StopCheck& keep_going, uint64_t size_hint) {
  thread_local std::unique_ptr<uint8_t[]> buffer;
  if (!buffer) buffer.reset(new uint8_t[kBlock]);
  if (size_hint > kBlock) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  Sha256 h;
  uint64_t total = 0;
  for (;;) {
    if (keep_going && !keep_going()) return Error::Cancelled();
    const ssize_t n = ::read(fd, buffer.get(), kBlock);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error("falha ao ler " + path.string(), Error::System(errno));
    }
    if (n == 0) break;
    h.update(buffer.get(), static_cast<size_t>(n));
    total += static_cast<uint64_t>(n);
    // A regular file that gives fewer bytes than asked has been read to its end.
    if (total == size_hint && static_cast<size_t>(n) < kBlock) break;
  }
  h.finish(out.data());
  return total;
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
