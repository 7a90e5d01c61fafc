// Decoding a 2048 x 2048 PNG and TGA into a texture through the image resource path (header checks, the
// decoder, the texture creation on the recording back end) against the decoder's own decode of the same
// bytes into RGBA8, in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/Repeated.h"
#include "platform/bgfx/recording.h"
#include "render/Renderer.h"
#include "render/Texture.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_TGA
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

namespace ui = quorvan::bgfx_ui;
constexpr int kSide = 2048;

// Interface art stand-in: smooth gradients with some texture, RGBA.
std::vector<uint8_t> Picture(const char* kind) {
  // Raw pixels take 2048 * 2048 * 4 = 16,777,216 bytes; the size_t casts here and below keep the
  // products out of int.
  std::vector<uint8_t> rgba(size_t(kSide) * kSide * 4);
  uint32_t noise = 12345;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      // The seed is fixed and the unsigned arithmetic wraps, so every call yields the same picture
      // and both decoders get the same bytes from run to run.
      noise = noise * 1664525u + 1013904223u;
      uint8_t* p = &rgba[(size_t(y) * kSide + x) * 4];
      p[0] = uint8_t(x / 8);
      p[1] = uint8_t(y / 8);
      // A checkerboard of 64-pixel squares with two bits of noise: blue lies in 200 to 203 or 40
      // to 43, so the sum never passes 255. The noise comes from the top bits because the low bits
      // of such a generator repeat after short periods.
      p[2] = uint8_t(((x / 64 + y / 64) & 1) ? 200 : 40) + uint8_t((noise >> 28) & 3);
      p[3] = 255;
    }
  std::vector<uint8_t> out;
  // The writer may hand over its output in pieces, so each call appends. The lambda captures
  // nothing, as it must convert to a plain function pointer; the vector travels through `context`.
  auto sink = [](void* context, void* data, int size) {
    auto* v = static_cast<std::vector<uint8_t>*>(context);
    v->insert(v->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  };
  // A kind other than "png" or "tga" matches neither test and returns an empty vector.
  if (std::string(kind) == "png") stbi_write_png_to_func(sink, &out, kSide, kSide, 4, rgba.data(), kSide * 4);
  if (std::string(kind) == "tga") stbi_write_tga_to_func(sink, &out, kSide, kSide, 4, rgba.data());
  return out;
}

void Decode(benchmark::State& state, const char* kind) {
  bgfx::recording::reset();
  bgfx::recording::setEnabled(true);
  static int headless;
  if (!ui::InitializeDevice(&headless, 64, 64, false, 0)) {
    state.SkipWithError("renderer did not start");
    return;
  }
  const std::vector<uint8_t> file = Picture(kind);
  // One decode of each kind before the timed ones: the first touches every page of the decoders'
  // buffers, which a cold run would charge to whichever side went first.
  {
    uint16_t w = 0, h = 0;
    bgfx::TextureHandle texture =
        ui::CreateTextureFromMemory(file.data(), uint32_t(file.size()), BGFX_SAMPLER_U_CLAMP, &w, &h);
    int rw = 0, rh = 0, comp = 0;
    // The 4 asks for four channels whatever the file holds, so the reference also ends in RGBA8.
    stbi_image_free(stbi_load_from_memory(file.data(), int(file.size()), &rw, &rh, &comp, 4));
    if (bgfx::isValid(texture)) bgfx::destroy(texture);
    ui::BeginFrame(64, 64, false, 0);
    ui::EndFrame();
    bgfx::recording::clearFrames();
  }
  double ours = 0, reference = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    // The first interval covers the whole resource path including texture creation, the second the
    // bare decode alone. The validity check comes after t2 and so is charged to neither.
    const auto t0 = std::chrono::steady_clock::now();
    uint16_t w = 0, h = 0;
    bgfx::TextureHandle texture =
        ui::CreateTextureFromMemory(file.data(), uint32_t(file.size()), BGFX_SAMPLER_U_CLAMP, &w, &h);
    const auto t1 = std::chrono::steady_clock::now();
    int rw = 0, rh = 0, comp = 0;
    stbi_uc* pixels = stbi_load_from_memory(file.data(), int(file.size()), &rw, &rh, &comp, 4);
    const auto t2 = std::chrono::steady_clock::now();
    if (!bgfx::isValid(texture) || !pixels) {
      state.SkipWithError("decode failed");
      break;
    }
    // Pixels and texture are released every iteration and the recorded frames cleared, outside
    // both intervals, so nothing piles up over the run.
    stbi_image_free(pixels);
    bgfx::destroy(texture);
    ui::BeginFrame(64, 64, false, 0);
    ui::EndFrame();
    bgfx::recording::clearFrames();
    ours += std::chrono::duration<double>(t1 - t0).count();
    reference += std::chrono::duration<double>(t2 - t1).count();
    // With UseManualTime the library reports only what is set here, so the reference decode and
    // the cleanup stay out of the benchmark's own time.
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    ++runs;
  }
  // No run is counted when the first decode fails, and the averages would then divide by zero.
  if (runs > 0) {
    state.counters["ours_ms"] = ours * 1000.0 / double(runs);
    state.counters["decoder_ms"] = reference * 1000.0 / double(runs);
    // Above 1 the resource path costs more than decoding: 60 ms against 50 ms gives 1.2.
    state.counters["ours_over_decoder"] = reference > 0 ? ours / reference : 0.0;
  }
  ui::ShutdownDevice();
  bgfx::recording::reset();
}

void BM_DecodePng2048(benchmark::State& state) { Decode(state, "png"); }
void BM_DecodeTga2048(benchmark::State& state) { Decode(state, "tga"); }
BENCHMARK(BM_DecodePng2048)->UseManualTime()->Iterations(5)->Apply(Repeated<7>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeTga2048)->UseManualTime()->Iterations(5)->Apply(Repeated<7>)->Unit(benchmark::kMillisecond);

}  // namespace
