// CRC-32 throughput: ours against zlib's crc32 over the same bytes, on 1 MiB buffers and on strings of
// the length of a typical asset path.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/Crc32.h"

namespace {

// Measures the throughput of two checksum functions, with and without case folding, and of zlib's
// crc32 as the reference. Each benchmark fills its buffer before the timed loop from a generator
// with a fixed seed, so equal lengths give all three identical bytes.
std::vector<uint8_t> RandomBytes(size_t n) {
  std::vector<uint8_t> bytes(n);
  std::mt19937 rng(1);
  for (auto& b : bytes) b = static_cast<uint8_t>(rng());
  return bytes;
}

void BM_CRC32Compute(benchmark::State& state) {
  const auto bytes = RandomBytes(static_cast<size_t>(state.range(0)));
  // The result is handed to DoNotOptimize so that the compiler cannot drop the otherwise unused
  // call.
  for (auto _ : state) benchmark::DoNotOptimize(CRC32Compute(bytes.data(), bytes.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_ZlibCrc32(benchmark::State& state) {
  const auto bytes = RandomBytes(static_cast<size_t>(state.range(0)));
  // Zero is zlib's starting value for a new checksum.
  for (auto _ : state) benchmark::DoNotOptimize(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_CRC32ComputeNoCase(benchmark::State& state) {
  const auto bytes = RandomBytes(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(CRC32ComputeNoCase(bytes.data(), bytes.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

}  // namespace

// All three need the same sizes to be comparable: 1,048,576 bytes and 40.
BENCHMARK(BM_CRC32Compute)->Arg(1 << 20)->Arg(40);
BENCHMARK(BM_ZlibCrc32)->Arg(1 << 20)->Arg(40);
BENCHMARK(BM_CRC32ComputeNoCase)->Arg(1 << 20)->Arg(40);
