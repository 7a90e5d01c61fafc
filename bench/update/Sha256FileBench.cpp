// Digest of a 1 GiB file from a warm page cache: the update core's sha256_file_hex against OpenSSL's
// EVP SHA-256 reading the same file in the same 64 KiB blocks. Both use the CPU's SHA instructions when
// present, so the ratio shows what the file loop and the hash wrapper cost. Then the digest of 64-byte
// buffers against a reused OpenSSL context, kept object and one-call hex, where the per-digest cost shows.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "Shared/src/lib/Sha256.h"
#include "bench/Repeated.h"

namespace {

constexpr size_t kFileSize = size_t(1) << 30;
constexpr size_t kBlock = 65536;

class BenchFile {
 public:
  BenchFile() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qv-sha-bench-XXXXXX").string();
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) throw std::runtime_error("mkstemp");
    m_path = tmpl;
    std::mt19937_64 rng(42);
    std::vector<uint64_t> block(kBlock / 8);
    for (size_t done = 0; done < kFileSize; done += kBlock) {
      for (auto& v : block) v = rng();
      if (::write(fd, block.data(), kBlock) != static_cast<ssize_t>(kBlock))
        throw std::runtime_error("write");
    }
    ::close(fd);
  }
  ~BenchFile() { std::filesystem::remove(m_path); }
  const std::filesystem::path& path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

const BenchFile& bench_file() {
  static BenchFile file;
  return file;
}

std::string openssl_file_hex(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("open");
  std::vector<unsigned char> buffer(kBlock);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  for (ssize_t n; (n = ::read(fd, buffer.data(), kBlock)) > 0;)
    EVP_DigestUpdate(ctx, buffer.data(), size_t(n));
  unsigned char digest[32];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx, digest, &len);
  EVP_MD_CTX_free(ctx);
  ::close(fd);
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned i = 0; i < len; ++i) {
    hex += digits[digest[i] >> 4];
    hex += digits[digest[i] & 15];
  }
  return hex;
}

template <class F>
double seconds(F&& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Alternates the two digests over the same warm file and reports both speeds and their ratio.
void BM_Sha256FileHexAgainstOpenSsl(benchmark::State& state) {
  const auto& path = bench_file().path();
  if (*quorvan::update::sha256_file_hex(path) != openssl_file_hex(path)) {
    state.SkipWithError("digests differ");
    return;
  }
  double ours = 0, reference = 0;
  for (auto _ : state) {
    ours += seconds([&] { benchmark::DoNotOptimize(quorvan::update::sha256_file_hex(path)); });
    reference += seconds([&] { benchmark::DoNotOptimize(openssl_file_hex(path)); });
  }
  const double gb = double(kFileSize) * double(state.iterations()) / 1e9;
  state.counters["ours_GBps"] = gb / ours;
  state.counters["openssl_GBps"] = gb / reference;
  state.counters["ratio"] = reference / ours;
}
BENCHMARK(BM_Sha256FileHexAgainstOpenSsl)->Unit(benchmark::kMillisecond)->Iterations(5)->Apply(Repeated<5>);

// OpenSSL as a careful user drives it for many small digests: the digest fetched once and one context
// reused, so no digest is looked up per call.
class OpenSslReused {
 public:
  OpenSslReused() : m_md(EVP_MD_fetch(nullptr, "SHA256", nullptr)), m_ctx(EVP_MD_CTX_new()) {}
  ~OpenSslReused() {
    EVP_MD_CTX_free(m_ctx);
    EVP_MD_free(m_md);
  }
  OpenSslReused(const OpenSslReused&) = delete;
  OpenSslReused& operator=(const OpenSslReused&) = delete;
  void digest(const void* data, size_t size, unsigned char out[32]) {
    unsigned int len = 0;
    EVP_DigestInit_ex2(m_ctx, m_md, nullptr);
    EVP_DigestUpdate(m_ctx, data, size);
    EVP_DigestFinal_ex(m_ctx, out, &len);
  }
  std::string hex(const void* data, size_t size) {
    static const char digits[] = "0123456789abcdef";
    unsigned char d[32];
    digest(data, size, d);
    std::string out(64, '0');
    for (int i = 0; i < 32; ++i) {
      out[2 * i] = digits[d[i] >> 4];
      out[2 * i + 1] = digits[d[i] & 15];
    }
    return out;
  }

 private:
  EVP_MD* m_md;
  EVP_MD_CTX* m_ctx;
};

// Digests of 64-byte buffers, the context reused on both sides: what a digest costs beyond its two
// compression rounds. The goal is a ratio of at least 0.9.
void BM_Sha256SmallBuffersAgainstOpenSsl(benchmark::State& state) {
  constexpr int kRounds = 200000;
  unsigned char input[64];
  for (int i = 0; i < 64; ++i) input[i] = static_cast<unsigned char>(i * 7);
  quorvan::update::Sha256 ours_ctx;
  OpenSslReused openssl;
  unsigned char ours_digest[32], reference_digest[32];
  double ours = 0, reference = 0;
  for (auto _ : state) {
    ours += seconds([&] {
      for (int i = 0; i < kRounds; ++i) {
        ours_ctx.update(input, sizeof input);
        ours_ctx.finish(ours_digest);
        input[0] = ours_digest[0];
      }
    });
    reference += seconds([&] {
      for (int i = 0; i < kRounds; ++i) {
        openssl.digest(input, sizeof input, reference_digest);
        input[0] = reference_digest[0];
      }
    });
  }
  const double digests = double(kRounds) * double(state.iterations());
  state.counters["ours_Mdigests_per_s"] = digests / ours / 1e6;
  state.counters["openssl_Mdigests_per_s"] = digests / reference / 1e6;
  state.counters["ratio"] = reference / ours;
}
BENCHMARK(BM_Sha256SmallBuffersAgainstOpenSsl)->Unit(benchmark::kMillisecond)->Iterations(10)->Apply(Repeated<7>);

// The one-call sha256_hex of 64 bytes against the reused OpenSSL context writing the same hexadecimal
// string. The goal is a ratio of at least 0.9.
void BM_Sha256HexOneCallAgainstOpenSsl(benchmark::State& state) {
  constexpr int kRounds = 200000;
  unsigned char input[64];
  for (int i = 0; i < 64; ++i) input[i] = static_cast<unsigned char>(i * 3);
  OpenSslReused openssl;
  if (quorvan::update::sha256_hex(input, sizeof input) != openssl.hex(input, sizeof input)) {
    state.SkipWithError("digests differ");
    return;
  }
  double ours = 0, reference = 0;
  for (auto _ : state) {
    ours += seconds([&] {
      for (int i = 0; i < kRounds; ++i) {
        std::string hex = quorvan::update::sha256_hex(input, sizeof input);
        input[0] = static_cast<unsigned char>(hex[0]);
        benchmark::DoNotOptimize(hex);
      }
    });
    reference += seconds([&] {
      for (int i = 0; i < kRounds; ++i) {
        std::string hex = openssl.hex(input, sizeof input);
        input[0] = static_cast<unsigned char>(hex[0]);
        benchmark::DoNotOptimize(hex);
      }
    });
  }
  const double digests = double(kRounds) * double(state.iterations());
  state.counters["ours_Mdigests_per_s"] = digests / ours / 1e6;
  state.counters["openssl_Mdigests_per_s"] = digests / reference / 1e6;
  state.counters["ratio"] = reference / ours;
}
BENCHMARK(BM_Sha256HexOneCallAgainstOpenSsl)->Unit(benchmark::kMillisecond)->Iterations(10)->Apply(Repeated<7>);

}  // namespace
