// Section codec decode speed on a 16 MiB section, with zlib's inflate on the same data as a reference. The
// LZ-rANS streams come from the test encoder in two forms: new offsets from a 64-byte search only, and from
// hash chains over 32 KiB, the window zlib searches.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "animation/LzRans.h"
#include "animation/Voded1.h"
#include "animation/Zodev0.h"
#include "animation/tests/LzRansEncoder.h"
#include "animation/tests/Voded1Encoder.h"
#include "animation/tests/Zodev0Encoder.h"
#include "bench/FrameRatio.h"
#include "bench/Repeated.h"
#if ANIMATION_BENCH_ZLIB
#include <zlib.h>
#endif

namespace {

using namespace animation;

// Section-like content: vertex records whose values drift slowly, with some noise.
const std::vector<uint8_t>& Section() {
  // The section is built on the first call and then shared by every benchmark here, so all the
  // codecs are timed on identical bytes. The fixed seed keeps those bytes the same from run to
  // run.
  static const std::vector<uint8_t> data = [] {
    std::vector<uint8_t> bytes(16u << 20);
    std::mt19937 random(1);
    // The bound keeps whole 40-byte records only: 16777216 bytes hold 419430 of them, and the last
    // 16 bytes stay zero.
    for (size_t i = 0; i + 40 <= bytes.size(); i += 40) {
      float record[10];
      // The slow value climbs by 0.125 per record and starts again after 977 records, so record 8
      // holds 1.0, 2.0, 3.0 and so on. A full cycle is 39080 bytes, which puts the previous
      // cycle's copy of a record beyond a 32768-byte window.
      for (int k = 0; k < 10; ++k) record[k] = static_cast<float>((i / 40) % 977) * 0.125f + static_cast<float>(k);
      if (random() % 4 == 0) record[random() % 10] += 0.001f * static_cast<float>(random() % 100);
      std::memcpy(&bytes[i], record, 40);
    }
    return bytes;
  }();
  return data;
}

// The loop shared by the LZ-rANS benchmarks. Throughput counts decoded bytes, which lets it be
// compared across codecs, while "ratio" is the encoded size over the decoded size, so smaller
// means better compression.
void Decode(benchmark::State& state, const std::vector<uint8_t>& stream) {
  const std::vector<uint8_t>& section = Section();
  std::vector<uint8_t> out(section.size());
  for (auto _ : state) {
    if (LzRansDecodeOnce(out.data(), out.size(), stream.data(), stream.size(), nullptr) != 0) {
      state.SkipWithError("the stream was refused");
      // SkipWithError only marks the run as failed; the loop has to be left by hand.
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(section.size()));
  state.counters["ratio"] = static_cast<double>(stream.size()) / static_cast<double>(section.size());
}

void LzRansDecodeCompressed(benchmark::State& state) {
  // The benchmark library may call this function several times while it settles on an iteration
  // count. The static keeps the slow encoding to one pass, done before the timed loop starts.
  static const std::vector<uint8_t> stream = fixture::EncodeLzRans(Section().data(), Section().size());
  Decode(state, stream);
}
BENCHMARK(LzRansDecodeCompressed)->Unit(benchmark::kMillisecond);

const std::vector<uint8_t>& WindowedStream() {
  // Held in a function of its own so that the windowed benchmark and the comparison with inflate
  // use one encoding instead of each making theirs.
  static const std::vector<uint8_t> stream = fixture::EncodeLzRans(Section().data(), Section().size(), 32768);
  return stream;
}

void LzRansDecodeWindowed(benchmark::State& state) { Decode(state, WindowedStream()); }
BENCHMARK(LzRansDecodeWindowed)->Unit(benchmark::kMillisecond);

void LzRansDecodeStored(benchmark::State& state) {
  static const std::vector<uint8_t> stream = fixture::EncodeLzRansStored(Section().data(), Section().size());
  Decode(state, stream);
}
BENCHMARK(LzRansDecodeStored)->Unit(benchmark::kMillisecond);

// Voded1 streams from the test encoder hold literals only.
void Voded1DecodeLiterals(benchmark::State& state) {
  const std::vector<uint8_t>& section = Section();
  static const std::vector<uint8_t> stored = [&] {
    std::vector<uint8_t> s = fixture::EncodeVoded1Literals(section.data(), {static_cast<uint32_t>(section.size())}, false);
    // Four zero bytes follow the stream as padding. They are not part of it, which is why the size
    // given to the decoder below is the vector's size less 4.
    s.resize(s.size() + 4);
    return s;
  }();
  std::vector<uint8_t> in = stored;
  std::vector<uint8_t> out(section.size());
  for (auto _ : state) {
    if (!Voded1DecompressOnePart(false, static_cast<uint32_t>(stored.size() - 4), in.data(),
                                 static_cast<uint32_t>(out.size()), out.data())) {
      state.SkipWithError("the stream was refused");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(section.size()));
  state.counters["ratio"] = static_cast<double>(stored.size()) / static_cast<double>(section.size());
}
// Fixing the count at 2 stops the library from searching for one. With seven repetitions that
// makes 14 timed decodes of 16 MiB.
BENCHMARK(Voded1DecodeLiterals)->Unit(benchmark::kMillisecond)->Iterations(2)->Apply(Repeated<7>);

// Zodev0 streams from the test encoder hold literals only.
void Zodev0DecodeLiterals(benchmark::State& state) {
  const std::vector<uint8_t>& section = Section();
  static const std::vector<uint8_t> stored =
      fixture::EncodeZodev0Literals(section.data(), {static_cast<uint32_t>(section.size())}, false);
  std::vector<uint8_t> in = stored;
  // Only this copy gets the four zero bytes of padding; the size passed to the decoder comes from
  // the unpadded stream.
  in.resize(in.size() + 4);
  std::vector<uint8_t> out(section.size());
  for (auto _ : state) {
    if (!Zodev0DecompressOnePart(false, static_cast<uint32_t>(stored.size()), in.data(),
                                 static_cast<uint32_t>(out.size()), out.data())) {
      state.SkipWithError("the stream was refused");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(section.size()));
  state.counters["ratio"] = static_cast<double>(stored.size()) / static_cast<double>(section.size());
}
BENCHMARK(Zodev0DecodeLiterals)->Unit(benchmark::kMillisecond)->Iterations(2)->Apply(Repeated<7>);

#if ANIMATION_BENCH_ZLIB
const std::vector<uint8_t>& Deflated() {
  const std::vector<uint8_t>& section = Section();
  static const std::vector<uint8_t> packed = [&] {
    // compress2 reads size as the room available and overwrites it with the length produced. The
    // buffer therefore starts at zlib's worst-case bound and is cut to the real length afterwards.
    uLongf size = compressBound(section.size());
    std::vector<uint8_t> out(size);
    compress2(out.data(), &size, section.data(), section.size(), 6);
    out.resize(size);
    return out;
  }();
  return packed;
}

void ZlibInflateReference(benchmark::State& state) {
  const std::vector<uint8_t>& section = Section();
  const std::vector<uint8_t>& packed = Deflated();
  std::vector<uint8_t> out(section.size());
  for (auto _ : state) {
    // uncompress also uses size both ways, so it is set back to the full capacity before each
    // call.
    uLongf size = out.size();
    if (uncompress(out.data(), &size, packed.data(), packed.size()) != Z_OK) {
      state.SkipWithError("inflate failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(section.size()));
  state.counters["ratio"] = static_cast<double>(packed.size()) / static_cast<double>(section.size());
}
BENCHMARK(ZlibInflateReference)->Unit(benchmark::kMillisecond);

// Inflate and an LZ-rANS decode of the same section in turn: "ratio" is the inflate time over the LZ-rANS
// time, above 1 when LZ-rANS decodes faster. Argument 0: the short-search stream; 1: the windowed one.
void LzRansVersusInflate(benchmark::State& state) {
  const std::vector<uint8_t>& section = Section();
  static const std::vector<uint8_t> shortSearch = fixture::EncodeLzRans(section.data(), section.size());
  // Both streams and the deflated copy are ready before RunFrameRatio starts its clocks, so no
  // encoding falls inside a timed frame.
  const std::vector<uint8_t>& stream = state.range(0) ? WindowedStream() : shortSearch;
  const std::vector<uint8_t>& packed = Deflated();
  std::vector<uint8_t> out(section.size());
  bool ok = true;
  RunFrameRatio(
      state, "inflate_ms",
      [&] {
        uLongf size = out.size();
        // A failure sticks: once ok is false, the && skips the decode in both workloads for the
        // remaining frames. The lambdas cannot break out of RunFrameRatio's loop, so the error is
        // reported after it returns, and the timings of such a run mean nothing.
        ok = ok && uncompress(out.data(), &size, packed.data(), packed.size()) == Z_OK;
        benchmark::DoNotOptimize(out.data());
      },
      "lzrans_ms",
      [&] {
        ok = ok && LzRansDecodeOnce(out.data(), out.size(), stream.data(), stream.size(), nullptr) == 0;
        benchmark::DoNotOptimize(out.data());
      });
  if (!ok) state.SkipWithError("a stream was refused");
  // Both sizes are fractions of the section's size, so the speed ratio can be read next to what
  // each format saves.
  state.counters["lzrans_size"] = static_cast<double>(stream.size()) / static_cast<double>(section.size());
  state.counters["zlib_size"] = static_cast<double>(packed.size()) / static_cast<double>(section.size());
}
// Each argument gets 7 runs of 20 frames, and each frame decodes the section once with inflate and
// once with LZ-rANS.
BENCHMARK(LzRansVersusInflate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20)->Apply(Repeated<7>);
#endif

}  // namespace
