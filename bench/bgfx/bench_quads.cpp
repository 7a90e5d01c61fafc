// Interface-style load on the OpenGL back end at 256x256: 10,000 textured quads per frame, rewritten into
// one dynamic vertex buffer and drawn in 100 draws of 100 quads. Reports frames per second and the CPU
// time per frame spent in the layer's calls on the submitting thread; the reference is the bare copy of the
// same vertex bytes.
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstring>
#include <vector>

#include "platform/bgfx/bgfx.h"

namespace {

constexpr uint32_t kQuads = 10000;
constexpr uint32_t kDraws = 100;
// The division must stay exact, or the last quads would not be drawn. At 100 quads a draw uses 400
// vertices, far below the 65,536 that 16-bit indices can reach.
constexpr uint32_t kQuadsPerDraw = kQuads / kDraws;

// Uploaded as raw bytes, 12 + 4 + 8 = 24 per vertex, so field order and sizes must agree with the
// vertex layout built in the benchmark.
struct Vertex {
  float x, y, z;
  uint32_t abgr;
  float u, v;
};

// Positions go out as clip coordinates unchanged, which is why no transform is set for any draw.
const char* kVs = R"(#version 450 core
in vec3 a_position;
in vec4 a_color0;
in vec2 a_texcoord0;
out vec4 v_color;
out vec2 v_uv;
void main() {
  gl_Position = vec4(a_position, 1.0);
  v_color = a_color0;
  v_uv = a_texcoord0;
}
)";

const char* kFs = R"(#version 450 core
in vec4 v_color;
in vec2 v_uv;
out vec4 o_color;
uniform sampler2D s_tex;
void main() { o_color = texture(s_tex, v_uv) * v_color; }
)";

// Counts CPU time of the calling thread only: time spent asleep, or working on another thread,
// does not show.
double threadSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void fillQuads(std::vector<Vertex>& v, uint32_t frame) {
  for (uint32_t q = 0; q < kQuads; ++q) {
    // Quads fall on a grid of 97 columns and 89 rows, and each frame shifts them one column: quad
    // 0 goes from x = -1 to about -0.979. Only x depends on the frame.
    float x = -1.0f + 2.0f * float((q * 7 + frame) % 97) / 97.0f;
    float y = -1.0f + 2.0f * float((q * 13) % 89) / 89.0f;
    const float s = 0.04f;
    // The multiplication binds before the mask, so only the low 24 bits are scrambled and alpha
    // stays 0x80. Every quad is therefore half transparent; quad 0 keeps 0x80ffffff.
    uint32_t colour = 0x80ffffffu ^ (q * 2654435761u & 0x00ffffffu);
    Vertex* p = &v[size_t(q) * 4];
    // Corners run top left, bottom left, top right, bottom right, the order the index pattern 0,
    // 1, 2, 2, 1, 3 relies on.
    p[0] = {x, y, 0.5f, colour, 0, 0};
    p[1] = {x, y - s, 0.5f, colour, 0, 1};
    p[2] = {x + s, y, 0.5f, colour, 1, 0};
    p[3] = {x + s, y - s, 0.5f, colour, 1, 1};
  }
}

void BM_DynamicQuadsOpenGL(benchmark::State& state) {
  bgfx::Init init;
  init.resolution.width = 256;
  init.resolution.height = 256;
  if (!bgfx::init(init)) {
    state.SkipWithError("no OpenGL 4.5 context");
    return;
  }
  bgfx::VertexLayout layout;
  // Attributes are added in the order of the Vertex fields, since their offsets follow from it.
  // The last argument of Color0 normalises the bytes to 0..1 for the shader.
  layout.begin()
      .add(bgfx::Attrib::Position, 3, bgfx::AttribType::Float)
      .add(bgfx::Attrib::Color0, 4, bgfx::AttribType::Uint8, true)
      .add(bgfx::Attrib::TexCoord0, 2, bgfx::AttribType::Float)
      .end();
  bgfx::ProgramHandle program =
      bgfx::createProgram(bgfx::createShader(bgfx::copy(kVs, uint32_t(std::strlen(kVs)))),
                          bgfx::createShader(bgfx::copy(kFs, uint32_t(std::strlen(kFs)))), true);
  // The name must match the sampler declared in the fragment shader.
  bgfx::UniformHandle sampler = bgfx::createUniform("s_tex", bgfx::UniformType::Sampler);
  std::vector<uint32_t> texels(16 * 16, 0xffc0c0c0u);
  bgfx::TextureHandle tex = bgfx::createTexture2D(16, 16, false, 1, bgfx::TextureFormat::RGBA8, 0,
                                                  bgfx::copy(texels.data(), uint32_t(texels.size() * 4)));
  bgfx::DynamicVertexBufferHandle vb = bgfx::createDynamicVertexBuffer(kQuads * 4, layout);
  std::vector<uint16_t> indices(kQuadsPerDraw * 6);
  for (uint32_t q = 0; q < kQuadsPerDraw; ++q) {
    const uint16_t pattern[6] = {0, 1, 2, 2, 1, 3};
    // Quad 1 becomes 4, 5, 6, 6, 5, 7 and the last quad ends at 399. Indices are relative to a
    // draw's first vertex, so this one buffer serves all the draws.
    for (int i = 0; i < 6; ++i) indices[q * 6 + i] = uint16_t(q * 4 + pattern[i]);
  }
  bgfx::IndexBufferHandle ib =
      bgfx::createIndexBuffer(bgfx::copy(indices.data(), uint32_t(indices.size() * 2)));
  bgfx::setViewRect(0, 0, 0, bgfx::BackbufferRatio::Equal);
  bgfx::setViewClear(0, BGFX_CLEAR_COLOR | BGFX_CLEAR_DEPTH, 0x202020ff);
  // Sequential mode keeps submission order, which matters because the quads overlap and are
  // blended.
  bgfx::setViewMode(0, bgfx::ViewMode::Sequential);

  std::vector<Vertex> verts(size_t(kQuads) * 4);
  double layerSeconds = 0, submitSeconds = 0;
  uint32_t frameNo = 0;
  for (auto _ : state) {
    // Filling comes before t0, so it is missing from both CPU figures but does count in the frame
    // rate.
    fillQuads(verts, frameNo++);
    double t0 = threadSeconds();
    for (uint32_t d = 0; d < kDraws; ++d) {
      // Draw 3 starts at vertex 3 * 100 * 4 = 1200. Buffers, texture and state are set again for
      // every draw because a bgfx submit by default discards them.
      bgfx::setVertexBuffer(0, vb, d * kQuadsPerDraw * 4, kQuadsPerDraw * 4);
      bgfx::setIndexBuffer(ib);
      bgfx::setTexture(0, sampler, tex);
      bgfx::setState(BGFX_STATE_WRITE_RGB | BGFX_STATE_WRITE_A | BGFX_STATE_BLEND_ALPHA);
      bgfx::submit(0, program);
    }
    bgfx::update(vb, 0, bgfx::copy(verts.data(), uint32_t(verts.size() * sizeof(Vertex))));
    // Both sums start from the same t0, so the layer's time includes the submit time and adds
    // bgfx::frame() to it.
    submitSeconds += threadSeconds() - t0;
    bgfx::frame();
    layerSeconds += threadSeconds() - t0;
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["layer_cpu_ms_per_frame"] =
      benchmark::Counter(layerSeconds * 1000.0 / double(std::max<int64_t>(state.iterations(), 1)));
  // The share of it spent recording the frame (submits and the buffer copy), before the driver runs.
  state.counters["submit_cpu_us_per_frame"] =
      benchmark::Counter(submitSeconds * 1e6 / double(std::max<int64_t>(state.iterations(), 1)));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(verts.size() * sizeof(Vertex)));
  bgfx::destroy(vb);
  bgfx::destroy(ib);
  bgfx::destroy(tex);
  bgfx::destroy(sampler);
  bgfx::destroy(program);
  // One more frame after the destroy calls lets releases that bgfx defers take place before
  // shutdown.
  bgfx::frame();
  bgfx::shutdown();
}
// Wall time is used because CPU time would leave out any wait for the driver and flatter the frame
// rate.
BENCHMARK(BM_DynamicQuadsOpenGL)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Reference: copying the same 10,000 quads' vertex bytes once, the least any submission path must do.
void BM_VertexCopyReference(benchmark::State& state) {
  std::vector<Vertex> verts(size_t(kQuads) * 4), dst(verts.size());
  fillQuads(verts, 0);
  for (auto _ : state) {
    std::memcpy(dst.data(), verts.data(), verts.size() * sizeof(Vertex));
    // Nothing reads `dst`, so without these two calls the compiler could drop the copy altogether.
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  // The same bytes per iteration as the quad benchmark, 40,000 * 24 = 960,000, so the two
  // throughput figures compare directly.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(verts.size() * sizeof(Vertex)));
}
BENCHMARK(BM_VertexCopyReference)->Unit(benchmark::kMicrosecond);

}  // namespace
