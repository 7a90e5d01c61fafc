#include "Shared/src/lib/Sha256.h"

#include <cryptopp/sha.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace quorvan::update {

struct Sha256::Impl {
  CryptoPP::SHA256 hash;
};

Sha256::Sha256() : m_impl(std::make_unique<Impl>()) {}
Sha256::~Sha256() = default;

void Sha256::update(const void* data, size_t size) {
  m_impl->hash.Update(static_cast<const CryptoPP::byte*>(data), size);
}

std::string Sha256::finish_hex() {
  CryptoPP::byte digest[CryptoPP::SHA256::DIGESTSIZE];
  m_impl->hash.Final(digest);
  static const char digits[] = "0123456789abcdef";
  std::string hex(64, '0');
  for (int i = 0; i < 32; ++i) {
    hex[2 * i] = digits[digest[i] >> 4];
    hex[2 * i + 1] = digits[digest[i] & 15];
  }
  return hex;
}

std::string sha256_hex(const void* data, size_t size) {
  Sha256 h;
  h.update(data, size);
  return h.finish_hex();
}

Result<std::string> sha256_file_hex(const std::filesystem::path& path, const StopCheck& keep_going) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error("falha ao abrir " + path.string(), Error::System(errno));
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  constexpr size_t kBlock = 65536;
  std::vector<uint8_t> buffer(kBlock);
  Sha256 h;
  for (;;) {
    if (keep_going && !keep_going()) {
      ::close(fd);
      return Error::Cancelled();
    }
    ssize_t n = ::read(fd, buffer.data(), kBlock);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return Error("falha ao ler " + path.string(), Error::System(e));
    }
    if (n == 0) break;
    h.update(buffer.data(), static_cast<size_t>(n));
  }
  ::close(fd);
  return h.finish_hex();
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
