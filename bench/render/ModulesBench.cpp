// The world render modules. The reference scene at 1280 x 720 on the OpenGL back end: CPU time per frame
// split into submission (the modules' draws up to the frame handed to the back end) and the back end's
// execution, against the same frame submitted bare: every draw, uniform, texture binding, vertex and index
// stream and texture or buffer update the modules submitted, copied once and submitted again straight
// through the platform layer's API, frame after frame, with no module in between. Both sides run the same
// programs on the same buffers and textures, so the back end does the same work for each. Palette packing
// and upload: matrices per second against a bare memcpy of the same rows.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "bench/Repeated.h"
#include "platform/bgfx/detail.h"
#include "platform/bgfx/recording.h"
#include "render/Renderer.h"
#include "render/ScreenShot.h"
#include "render/modules/SkinModule.h"
#include "tools/render_scene/WorldScene.h"

namespace {

namespace ui = quorvan::bgfx_ui;
namespace skin = quorvan::bgfx_skin;
constexpr uint16_t kWidth = 1280, kHeight = 720;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

struct Device {
  explicit Device(bool recording) {
    bgfx::recording::reset();
    bgfx::recording::setEnabled(recording);
    static int headless;
    started = ui::InitializeDevice(&headless, kWidth, kHeight, false, 0);
  }
  ~Device() {
    ui::ShutdownDevice();
    bgfx::recording::reset();
  }
  bool started = false;
};

// A frame as the back end was handed it, with the bytes of its transient streams and updates, to be
// submitted again through the API.
struct SCapturedFrame {
  struct SUniform {
    uint16_t handle, num;
    std::vector<float> values;
  };
  struct SDraw {
    bgfx::detail::DrawCall call;
    std::vector<SUniform> uniforms;
    std::vector<float> transform;    // empty: identity
    bgfx::VertexLayout layout;       // of a transient vertex stream
    std::vector<uint8_t> vertices, indices;  // of transient streams
  };
  struct SUpdate {
    bgfx::detail::Update update;
    uint32_t stride = 0;  // vertex or index size of a buffer update
    std::vector<uint8_t> bytes;
  };
  std::vector<SDraw> draws;
  std::vector<SUpdate> updates;
  std::vector<bgfx::detail::BlitCmd> blits;
};

// The frame tap: the time a frame was handed to the back end and, when asked, a copy of it.
struct SFrameTap {
  Clock::time_point handedOver;
  SCapturedFrame* capture = nullptr;

  static void Tap(const bgfx::detail::Frame& frame, const bgfx::detail::Resources& res, void* user) {
    auto* self = static_cast<SFrameTap*>(user);
    self->handedOver = Clock::now();
    if (self->capture) Copy(frame, res, *self->capture);
    self->capture = nullptr;
  }

  static void Copy(const bgfx::detail::Frame& frame, const bgfx::detail::Resources& res, SCapturedFrame& out) {
    using bgfx::detail::Source;
    out = {};
    for (const bgfx::detail::DrawCall& call : frame.draws) {
      SCapturedFrame::SDraw draw;
      draw.call = call;
      for (uint32_t i = call.uniformBegin; i < call.uniformEnd; ++i) {
        const bgfx::detail::UniformSet& set = frame.uniformLog[i];
        const bgfx::detail::UniformMeta& meta = res.uniforms[set.handle];
        const float* values = frame.uniformData.begin() + set.offset;
        draw.uniforms.push_back(
            {set.handle, set.num, {values, values + set.num * bgfx::detail::uniformFloats(meta.type)}});
      }
      if (call.matrix != 0) {
        const float* first = frame.matrices.begin() + size_t(call.matrix) * 16;
        draw.transform.assign(first, first + size_t(call.numMatrices) * 16);
      }
      if (call.vb.source == Source::Transient) {
        draw.layout = res.layouts[call.vb.layout];
        const uint8_t* first = frame.transientVb.data() + size_t(call.vb.startVertex) * draw.layout.m_stride;
        draw.vertices.assign(first, first + size_t(call.vb.numVertices) * draw.layout.m_stride);
      }
      if (call.ib.source == Source::Transient) {
        const size_t size = call.ib.index32 ? 4 : 2;
        const uint8_t* first = frame.transientIb.data() + size_t(call.ib.firstIndex) * size;
        draw.indices.assign(first, first + size_t(call.ib.numIndices) * size);
      }
      out.draws.push_back(std::move(draw));
    }
    for (const bgfx::detail::Update& update : frame.updates) {
      SCapturedFrame::SUpdate copy{update, 0, {update.mem->data, update.mem->data + update.mem->size}};
      if (update.kind == bgfx::detail::Update::DynamicVb)
        copy.stride = res.layouts[res.dynamicVertexBuffers[update.handle].layout].m_stride;
      else if (update.kind == bgfx::detail::Update::DynamicIb)
        copy.stride = res.dynamicIndexBuffers[update.handle].index32 ? 4 : 2;
      out.updates.push_back(std::move(copy));
    }
    out.blits = frame.blits;
  }
};

const bgfx::Memory* CopyOf(const std::vector<uint8_t>& bytes) {
  return bgfx::copy(bytes.data(), uint32_t(bytes.size()));
}

// Submits the captured frame again: its updates, blits and draws, each draw's whole state set anew.
void SubmitBare(const SCapturedFrame& frame) {
  using bgfx::detail::Source;
  for (const SCapturedFrame::SUpdate& u : frame.updates) {
    switch (u.update.kind) {
      case bgfx::detail::Update::Texture:
        bgfx::updateTexture2D({u.update.handle}, 0, u.update.mip, u.update.x, u.update.y, u.update.width,
                              u.update.height, CopyOf(u.bytes), uint16_t(u.update.pitch));
        break;
      case bgfx::detail::Update::DynamicVb:
        bgfx::update(bgfx::DynamicVertexBufferHandle{u.update.handle}, u.update.offset / u.stride, CopyOf(u.bytes));
        break;
      case bgfx::detail::Update::DynamicIb:
        bgfx::update(bgfx::DynamicIndexBufferHandle{u.update.handle}, u.update.offset / u.stride, CopyOf(u.bytes));
        break;
    }
  }
  for (const bgfx::detail::BlitCmd& b : frame.blits)
    bgfx::blit(b.view, {b.dst}, b.dstMip, b.dstX, b.dstY, 0, {b.src}, b.srcMip, b.srcX, b.srcY, 0, b.width,
               b.height, 1);
  for (const SCapturedFrame::SDraw& draw : frame.draws) {
    const bgfx::detail::DrawCall& call = draw.call;
    if (call.touchOnly) {
      bgfx::touch(call.view);
      continue;
    }
    bgfx::setState(call.state, call.rgba);
    if (call.scissor[2] != 0) bgfx::setScissor(call.scissor[0], call.scissor[1], call.scissor[2], call.scissor[3]);
    if (!draw.transform.empty()) bgfx::setTransform(draw.transform.data(), call.numMatrices);
    for (const SCapturedFrame::SUniform& u : draw.uniforms) bgfx::setUniform({u.handle}, u.values.data(), u.num);
    for (uint8_t stage = 0; stage < bgfx::kMaxTextureSamplers; ++stage) {
      const bgfx::detail::Binding& b = call.bindings[stage];
      if (b.texture != bgfx::kInvalidHandle) bgfx::setTexture(stage, {b.sampler}, {b.texture}, b.flags);
    }
    switch (call.vb.source) {
      case Source::Static:
        bgfx::setVertexBuffer(0, bgfx::VertexBufferHandle{call.vb.handle}, call.vb.startVertex, call.vb.numVertices);
        break;
      case Source::Dynamic:
        bgfx::setVertexBuffer(0, bgfx::DynamicVertexBufferHandle{call.vb.handle}, call.vb.startVertex,
                              call.vb.numVertices);
        break;
      case Source::Transient: {
        bgfx::TransientVertexBuffer tvb;
        bgfx::allocTransientVertexBuffer(&tvb, call.vb.numVertices, draw.layout);
        if (tvb.data) std::memcpy(tvb.data, draw.vertices.data(), std::min<size_t>(tvb.size, draw.vertices.size()));
        bgfx::setVertexBuffer(0, &tvb);
        break;
      }
      default:
        break;
    }
    switch (call.ib.source) {
      case Source::Static:
        bgfx::setIndexBuffer(bgfx::IndexBufferHandle{call.ib.handle}, call.ib.firstIndex, call.ib.numIndices);
        break;
      case Source::Dynamic:
        bgfx::setIndexBuffer(bgfx::DynamicIndexBufferHandle{call.ib.handle}, call.ib.firstIndex, call.ib.numIndices);
        break;
      case Source::Transient: {
        bgfx::TransientIndexBuffer tib;
        bgfx::allocTransientIndexBuffer(&tib, call.ib.numIndices, call.ib.index32);
        if (tib.data) std::memcpy(tib.data, draw.indices.data(), std::min<size_t>(tib.size, draw.indices.size()));
        bgfx::setIndexBuffer(&tib);
        break;
      }
      default:
        break;
    }
    if (call.numVerticesOverride != UINT32_MAX) bgfx::setVertexCount(call.numVerticesOverride);
    bgfx::submit(call.view, {call.program});
  }
}

struct FrameTimes {
  double submit = 0, backend = 0;
};

// The pixels of the frame being submitted, once it has been drawn.
void GrabFrame(std::vector<uint8_t>* pixels) {
  ui::RequestScreenShot("frame", [pixels](const char*, const void* data, uint32_t, uint32_t height,
                                          uint32_t pitch, bool, bool) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    pixels->assign(bytes, bytes + size_t(pitch) * height);
    return true;
  });
}

// A frame of the reference scene through the modules; the tap marks where the back end took it over.
FrameTimes SceneFrame(CWorldScene& scene, SFrameTap& tap, std::vector<uint8_t>* pixels = nullptr) {
  const auto t0 = Clock::now();
  ui::BeginFrame(kWidth, kHeight, false, 0);
  ui::BeginSceneRender();
  scene.DrawWorld(kWidth, kHeight, CWorldScene::SOptions{});
  ui::EndSceneRender();
  scene.DrawDebug();
  if (pixels) GrabFrame(pixels);
  ui::EndFrame();  // the modules' frame end, then the back end executes the frame
  const auto t1 = Clock::now();
  return {Seconds(t0, tap.handedOver), Seconds(tap.handedOver, t1)};
}

// The same frame submitted bare.
FrameTimes BareFrame(const SCapturedFrame& frame, SFrameTap& tap, std::vector<uint8_t>* pixels = nullptr) {
  const auto t0 = Clock::now();
  SubmitBare(frame);
  if (pixels) GrabFrame(pixels);
  bgfx::frame();
  const auto t1 = Clock::now();
  return {Seconds(t0, tap.handedOver), Seconds(tap.handedOver, t1)};
}

void BM_ReferenceScene1280x720(benchmark::State& state) {
  Device device(false);
  if (!device.started) {
    state.SkipWithError("no OpenGL 4.5 context");
    return;
  }
  CWorldScene scene;
  if (!scene.Create()) {
    state.SkipWithError("scene resources could not be made");
    return;
  }
  SFrameTap tap;
  bgfx::detail::setFrameTap(&SFrameTap::Tap, &tap);
  SceneFrame(scene, tap);  // first-draw uploads out of the measure
  // The copy is taken from a frame whose picture is kept; the bare frame must draw the same picture, or
  // it would not be doing the same work.
  SCapturedFrame captured;
  std::vector<uint8_t> drawn, drawnBare;
  tap.capture = &captured;
  SceneFrame(scene, tap, &drawn);
  BareFrame(captured, tap, &drawnBare);
  if (captured.draws.empty() || drawn.empty() || drawn != drawnBare) {
    bgfx::detail::setFrameTap(nullptr, nullptr);
    state.SkipWithError("the bare frame does not draw the picture the modules drew");
    return;
  }
  FrameTimes modules, bare;
  int64_t frames = 0;
  for (auto _ : state) {
    const FrameTimes m = SceneFrame(scene, tap);
    const FrameTimes b = BareFrame(captured, tap);
    state.SetIterationTime(m.submit + m.backend);
    modules.submit += m.submit;
    modules.backend += m.backend;
    bare.submit += b.submit;
    bare.backend += b.backend;
    ++frames;
  }
  bgfx::detail::setFrameTap(nullptr, nullptr);
  scene.Destroy();
  const double n = double(frames);
  state.counters["draws"] = double(captured.draws.size());
  state.counters["submit_ms"] = modules.submit * 1000 / n;
  state.counters["backend_ms"] = modules.backend * 1000 / n;
  state.counters["bare_submit_ms"] = bare.submit * 1000 / n;
  state.counters["bare_backend_ms"] = bare.backend * 1000 / n;
  // The whole frame, and the submission alone, against the same draws submitted bare.
  state.counters["frame_over_bare"] =
      bare.submit + bare.backend > 0 ? (modules.submit + modules.backend) / (bare.submit + bare.backend) : 0.0;
  state.counters["submit_over_bare"] = bare.submit > 0 ? modules.submit / bare.submit : 0.0;
}
BENCHMARK(BM_ReferenceScene1280x720)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Apply(Repeated<5>);

// 200 characters of 60 bones a frame, packed into palettes and uploaded.
void BM_PaletteUpload(benchmark::State& state) {
  Device device(true);
  if (!device.started || !skin::IsAvailable()) {
    state.SkipWithError("palettes not available");
    return;
  }
  constexpr uint32_t kCharacters = 200, kBones = 60;
  std::vector<float> matrices(kBones * 16);
  for (size_t i = 0; i < matrices.size(); ++i) matrices[i] = float(i % 17) * 0.25f;
  std::vector<int32_t> bones(kBones);
  for (uint32_t i = 0; i < kBones; ++i) bones[i] = int32_t(i);
  std::vector<skin::BoneRows> packed(size_t(kCharacters) * kBones), copy(packed.size());
  for (uint32_t c = 0; c < kCharacters; ++c)
    skin::WriteBoneRows(matrices.data(), kBones, bones.data(), kBones, &packed[size_t(c) * kBones]);
  double palettes = 0, bare = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    skin::BeginFrame();
    const auto t0 = Clock::now();
    for (uint32_t c = 0; c < kCharacters; ++c)
      benchmark::DoNotOptimize(skin::BindPalette(matrices.data(), kBones, bones.data(), kBones, false));
    skin::UploadPalette();
    const auto t1 = Clock::now();
    std::memcpy(copy.data(), packed.data(), packed.size() * sizeof(skin::BoneRows));
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
    const auto t2 = Clock::now();
    bgfx::frame();
    bgfx::recording::clearFrames();
    state.SetIterationTime(Seconds(t0, t1));
    palettes += Seconds(t0, t1);
    bare += Seconds(t1, t2);
    ++frames;
  }
  const double matricesPerFrame = double(kCharacters) * kBones;
  state.counters["palette_matrices_per_s"] = palettes > 0 ? matricesPerFrame * double(frames) / palettes : 0.0;
  state.counters["memcpy_matrices_per_s"] = bare > 0 ? matricesPerFrame * double(frames) / bare : 0.0;
  // A time ratio: how many times longer packing and uploading the palettes takes than copying them.
  state.counters["palette_time_over_memcpy_time"] = bare > 0 ? palettes / bare : 0.0;
}
BENCHMARK(BM_PaletteUpload)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
