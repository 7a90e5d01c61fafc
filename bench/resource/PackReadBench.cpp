// Reading every entry of a generated 256 MiB archive (mixed sizes, half of them LZ4-packed) through the
// archive reader, against the bare primitives (AES-256-GCM decryption, LZ4 decompression, SHA-256) on
// the same stored bytes in the same run. Each run reports the reader's throughput as a share of the
// primitives' ("ratio") for its thread count; the goal is at least 0.8 on one thread.
#include <benchmark/benchmark.h>
#include <cryptopp/aes.h>
#include <cryptopp/gcm.h>
#include <cryptopp/sha.h>
#include <lz4.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "core/KeySettings.h"
#include "resource/PackCrypto.h"
#include "resource/PackWriter.h"
#include "resource/QuorvanPack.h"
#include "bench/Repeated.h"

namespace {

constexpr uint64_t kArchiveBytes = 256ull << 20;

struct SFixture {
  std::string path;
  unsigned char master[32] = {};
  unsigned char archiveKey[32] = {};
  std::unique_ptr<CQuorvanPack> pack;
  std::vector<std::vector<unsigned char>> stored;  // each entry's stored body, for the primitives
  uint64_t unpackedBytes = 0;

  SFixture() {
    auto& s = CKeySettings::Instance();
    s.Set(kPackKeyTable1Setting, "00112233445566778899aabbccddeeff0123456789abcdef0123456789abcdef");
    s.Set(kPackKeyTable2Setting, "fedcba9876543210fedcba9876543210ffeeddccbbaa99887766554433221100");
    s.Set(kPackKeyMixSetting, "0301070511020d09");
    s.Set(kPackInfoLabelSetting, "bench key label");
    s.Set(kPackIndexSuffixSetting, "bindex");
    BuildPackMasterKey(master);

    // Sizes from 1 KiB to 1 MiB; even entries are text-like and packed, odd ones random and stored.
    std::mt19937 rng(7);
    CQuorvanPackWriter writer;
    static const char words[] = "terrain actor motion effect sound group list item skill ";
    for (unsigned i = 0; unpackedBytes < kArchiveBytes; ++i) {
      size_t size = size_t(1024) << (rng() % 11);
      size = std::min<uint64_t>(size + rng() % size, kArchiveBytes - unpackedBytes + 1);
      std::vector<unsigned char> bytes(size);
      bool packed = (i % 2) == 0;
      if (packed) {
        for (size_t k = 0; k < size; ++k) bytes[k] = static_cast<unsigned char>(words[(k * 7 + k / 61) % (sizeof(words) - 1)]);
        for (size_t k = 0; k < size; k += 97) bytes[k] = static_cast<unsigned char>(rng());
      } else {
        for (auto& b : bytes) b = static_cast<unsigned char>(rng());
      }
      writer.AddBytes("bench/" + std::to_string(i) + ".bin", std::move(bytes),
                      packed ? EPackCompression::Lz4 : EPackCompression::Store);
      unpackedBytes += size;
    }
    path = (std::filesystem::temp_directory_path() / ("pack_bench_" + std::to_string(::getpid()) + ".qvp")).string();
    std::string error;
    if (!writer.WriteFile(path, master, &error)) {
      std::fprintf(stderr, "cannot write the archive: %s\n", error.c_str());
      std::abort();
    }
    pack = std::make_unique<CQuorvanPack>();
    if (!pack->Open(path.c_str(), master)) std::abort();

    std::vector<unsigned char> header;
    pack->ReadRange(0, 88, header);
    DerivePackArchiveKey(master, header.data() + 40, archiveKey);
    salt.assign(header.begin() + 40, header.begin() + 56);
    for (const SPackEntry& e : pack->GetEntries()) {
      stored.emplace_back();
      pack->ReadRange(e.offset, e.storedSize, stored.back());
    }
  }
  ~SFixture() { std::filesystem::remove(path); }
  std::vector<unsigned char> salt;
};

SFixture& Fixture() {
  static SFixture f;
  return f;
}

// Reads every entry with `threads` threads, each taking every n-th entry from its own index on; returns
// the unpacked bytes per second.
template <class ReadOne>
double ReadAll(int threads, ReadOne readOne) {
  SFixture& f = Fixture();
  const size_t n = f.pack->GetEntries().size();
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      for (size_t i = static_cast<size_t>(t); i < n; i += static_cast<size_t>(threads)) readOne(i);
    });
  for (auto& w : workers) w.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return double(f.unpackedBytes) / seconds;
}

void ReadThroughPack(size_t i) {
  SFixture& f = Fixture();
  SPackEntryData out;
  if (!f.pack->ReadEntry(f.pack->GetEntries()[i].name, out)) std::abort();
  benchmark::DoNotOptimize(out.data);
  std::free(out.data);
}

void ReadThroughPrimitives(size_t i) {
  SFixture& f = Fixture();
  const SPackEntry& e = f.pack->GetEntries()[i];
  const std::vector<unsigned char>& body = f.stored[i];
  const size_t plainSize = body.size() - 16;
  std::unique_ptr<unsigned char[]> plain(new unsigned char[plainSize + 1]);
  CryptoPP::GCM<CryptoPP::AES>::Decryption gcm;
  gcm.SetKeyWithIV(f.archiveKey, 32, e.nonce.data(), 12);
  gcm.Update(f.salt.data(), f.salt.size());
  gcm.Update(reinterpret_cast<const CryptoPP::byte*>(e.name.data()), e.name.size());
  gcm.ProcessData(plain.get(), body.data(), plainSize);
  if (!gcm.TruncatedVerify(body.data() + plainSize, 16)) std::abort();
  const unsigned char* output = plain.get();
  std::unique_ptr<unsigned char[]> unpacked;
  if (e.flags & kPackFlagLz4) {
    unpacked.reset(new unsigned char[e.unpackedSize]);
    if (LZ4_decompress_safe(reinterpret_cast<const char*>(plain.get() + 4),
                            reinterpret_cast<char*>(unpacked.get()), static_cast<int>(plainSize - 4),
                            static_cast<int>(e.unpackedSize)) != static_cast<int>(e.unpackedSize))
      std::abort();
    output = unpacked.get();
  }
  unsigned char digest[32];
  CryptoPP::SHA256().CalculateDigest(digest, output, e.unpackedSize);
  benchmark::DoNotOptimize(digest);
}

// Each iteration reads the whole archive through the reader and then through the bare primitives, with
// the same number of threads. The counters of a run are worked out from that run's own timings, so that
// every repetition reports its own ratio.
void BM_PackReadAgainstPrimitives(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  Fixture();
  double packSeconds = 0, primitiveSeconds = 0, bytes = 0;
  for (auto _ : state) {
    const double pack = ReadAll(threads, ReadThroughPack);
    const double primitives = ReadAll(threads, ReadThroughPrimitives);
    const double size = double(Fixture().unpackedBytes);
    packSeconds += size / pack;
    primitiveSeconds += size / primitives;
    bytes += size;
    state.SetIterationTime(size / pack);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["pack_MBps"] = bytes / packSeconds / 1e6;
  state.counters["primitives_MBps"] = bytes / primitiveSeconds / 1e6;
  state.counters["ratio"] = primitiveSeconds / packSeconds;
}

BENCHMARK(BM_PackReadAgainstPrimitives)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Apply(Repeated<5>);

}  // namespace
