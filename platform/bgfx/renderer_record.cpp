// Recording back end: keeps CPU copies of every buffer and texture and turns each executed frame into a
// recording::Frame that tests can read.
#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "platform/bgfx/bimg.h"
#include "platform/bgfx/detail.h"
#include "platform/bgfx/recording.h"

namespace bgfx {
namespace detail {
namespace {

// The supported mask is overwritten, not added to, so exactly these three flags are reported
// whatever deviceCaps() put there.
Caps defaultCaps() {
  Caps caps = deviceCaps(16384, 4, true);
  caps.supported = BGFX_CAPS_TEXTURE_BLIT | BGFX_CAPS_TEXTURE_READ_BACK | BGFX_CAPS_INDEX32;
  return caps;
}

// Lives apart from the renderer, so a test can set caps, memory figures or pixel data before
// init() and still read the recorded frames after shutdown.
struct RecordState {
  Caps caps = defaultCaps();
  int64_t gpuMemoryMax = 256ll << 20;
  int64_t gpuMemoryUsed = 0;
  std::vector<uint8_t> screenShotPixels;
  std::map<uint16_t, std::vector<uint8_t>> readBackData;
  std::vector<recording::Frame> frames;
  std::vector<recording::BackBufferReset> resets;
};

// A function-local static is built on first call, so callers don't depend on the order in which
// globals are initialised.
RecordState& state() {
  static RecordState s;
  return s;
}

// A texture's texels by level. A level made without data stays unallocated, reading as zeros, until
// something writes or reads it: a large atlas page costs nothing until it is drawn into.
struct CpuTexture {
  TextureMeta meta;
  // Runs parallel to sizes: an entry is either empty or exactly sizes[m] bytes long. Mip() relies
  // on this to tell an unallocated level from a filled one.
  std::vector<std::vector<uint8_t>> mips;
  std::vector<uint32_t> sizes;
  // Allocates the level with zeros on first use. The caller must pass m below mips.size(), as
  // there is no range check here.
  std::vector<uint8_t>& Mip(size_t m) {
    if (mips[m].size() != sizes[m]) mips[m].assign(sizes[m], 0);
    return mips[m];
  }
};

class RendererRecording;
// Not owned. Points to the renderer initialised last, and is how the free query functions below
// reach its CPU copies; while it is null they return empty results or zero.
RendererRecording* s_active = nullptr;

class RendererRecording final : public RendererI {
 public:
  bool init(const Init& init, Caps& caps) override {
    // Noop is kept as asked; a request for another type is reported as OpenGL.
    m_type = init.type == RendererType::Noop ? RendererType::Noop : RendererType::OpenGL;
    caps = state().caps;
    caps.rendererType = m_type;
    s_active = this;
    return true;
  }
  void shutdown() override {
    // The comparison matters when a second renderer was initialised meanwhile: ending the older
    // one must not clear the pointer to the newer one.
    if (s_active == this) s_active = nullptr;
  }
  ~RendererRecording() override {
    if (s_active == this) s_active = nullptr;
  }
  void reset(uint32_t width, uint32_t height, uint32_t flags) override {
    state().resets.push_back({width, height, flags});
  }
  RendererType::Enum type() const override { return m_type; }

  bool createShader(uint16_t, const char* source, uint32_t size, bool& isVertex) override {
    // strnlen stops at size, so the source needn't be zero-terminated. A shader counts as a vertex
    // shader when its text mentions gl_Position.
    std::string src(source, strnlen(source, size));
    isVertex = src.find("gl_Position") != std::string::npos;
    return true;
  }
  void destroyShader(uint16_t) override {}
  bool createProgram(uint16_t, uint16_t, uint16_t) override { return true; }
  void destroyProgram(uint16_t) override {}

  bool createBuffer(bool isIndex, Source kind, uint16_t idx, const void* data, uint32_t size) override {
    // Creating on a handle already in use replaces the old contents. With null data the buffer
    // stays zeroed at the requested size.
    auto& b = m_buffers[key(isIndex, kind, idx)];
    b.assign(size, 0);
    if (data) std::memcpy(b.data(), data, size);
    return true;
  }
  void resizeBuffer(bool isIndex, uint16_t idx, uint32_t newSize) override {
    // Bytes up to the smaller of the old and new sizes survive, and growth is filled with zeros.
    m_buffers[key(isIndex, Source::Dynamic, idx)].resize(newSize, 0);
  }
  void destroyBuffer(bool isIndex, Source kind, uint16_t idx) override {
    m_buffers.erase(key(isIndex, kind, idx));
  }

  bool createTexture(uint16_t idx, const TextureMeta& meta, const uint8_t* data, uint32_t size) override {
    CpuTexture t;
    t.meta = meta;
    uint32_t offset = 0;
    for (uint8_t m = 0; m < meta.numMips; ++m) {
      // Clamping to 1 keeps narrow textures valid at small levels: an 8x2 texture has level 2
      // sized 2x1, since 2 >> 2 is 0.
      uint32_t w = std::max(1, meta.width >> m), h = std::max(1, meta.height >> m);
      uint32_t bytes = bimg::imageGetSize(bimg::TextureFormat::Enum(meta.format), w, h);
      std::vector<uint8_t> mip;
      // Levels are packed largest first. For a 4x4 texture with four bytes a texel and three
      // levels they start at 0, 64 and 80; if size is 64, only level 0 gets data and the others
      // stay unallocated.
      if (data && offset + bytes <= size) mip.assign(data + offset, data + offset + bytes);
      offset += bytes;
      t.mips.push_back(std::move(mip));
      t.sizes.push_back(bytes);
    }
    m_textures[idx] = std::move(t);
    return true;
  }
  void destroyTexture(uint16_t idx) override { m_textures.erase(idx); }
  bool createFrameBuffer(uint16_t idx, const FrameBufferMeta&) override {
    m_fbs.insert(idx);
    return true;
  }
  void destroyFrameBuffer(uint16_t idx) override { m_fbs.erase(idx); }

  void execute(Frame& frame, const Resources& res, CallbackI* callback, Stats& stats) override;

  // Keyed by key(), which keeps vertex and index buffers of different sources apart even when
  // their handle numbers are equal.
  std::map<uint32_t, std::vector<uint8_t>> m_buffers;
  std::map<uint16_t, CpuTexture> m_textures;
  std::set<uint16_t> m_fbs;

  // The handle fills the low 16 bits, the source starts at bit 16 and bit 20 marks an index
  // buffer. Source values must therefore stay below 16, or they would run into the index bit.
  static uint32_t key(bool isIndex, Source kind, uint16_t idx) {
    return (isIndex ? 1u << 20 : 0u) | (uint32_t(kind) << 16) | idx;
  }

  // The bytes a draw reads from a vertex or index buffer: this frame's transient data or the kept copy of
  // a buffer; null when the buffer is gone.
  std::pair<const uint8_t*, size_t> payload(bool isIndex, Source kind, uint16_t idx,
                                            const Frame& frame) const {
    // Transient data ignores idx and is limited to the part used this frame, not the whole
    // storage. The pointer is borrowed, so callers copy from it before the storage changes.
    if (kind == Source::Transient) {
      return isIndex ? std::pair{frame.transientIb.data(), size_t(frame.transientIbUsed)}
                     : std::pair{frame.transientVb.data(), size_t(frame.transientVbUsed)};
    }
    auto it = m_buffers.find(key(isIndex, kind, idx));
    if (it == m_buffers.end()) return {nullptr, 0};
    return {it->second.data(), it->second.size()};
  }

 private:
  RendererType::Enum m_type = RendererType::OpenGL;
};

// Works in a fixed order: updates, blits by view, draws, screenshots, read-backs. Draws therefore
// capture buffer contents as they are after the whole frame's updates, and read-backs see the
// results of updates and blits.
void RendererRecording::execute(Frame& frame, const Resources& res, CallbackI* callback, Stats& stats) {
  recording::Frame out;
  out.number = frame.number;
  out.transientVbUsed = frame.transientVbUsed;
  out.transientIbUsed = frame.transientIbUsed;

  for (const Update& u : frame.updates) {
    if (u.kind == Update::Texture) {
      // Counted and listed before the lookup, so an update to a destroyed texture still shows in
      // the recording although no texels change.
      ++out.textureUpdates;
      out.textureRegions.push_back({TextureHandle{u.handle}, u.mip, u.x, u.y, u.width, u.height});
      auto it = m_textures.find(u.handle);
      if (it == m_textures.end()) continue;
      CpuTexture& t = it->second;
      uint32_t bpp = bimg::getBitsPerPixel(bimg::TextureFormat::Enum(t.meta.format)) / 8;
      uint32_t mw = std::max(1, t.meta.width >> u.mip);
      auto& mip = t.Mip(u.mip);
      for (uint32_t row = 0; row < u.height; ++row) {
        // Rows are copied one by one because the source pitch may differ from the level's row
        // length. With a level 8 texels wide and four bytes a texel, x = 2 and y = 1 start at (1 *
        // 8 + 2) * 4 = 40. The region must fit inside the level.
        std::memcpy(mip.data() + ((u.y + row) * mw + u.x) * bpp, u.mem->data + row * u.pitch,
                    size_t(u.width) * bpp);
      }
    } else {
      ++out.bufferUpdates;
      auto& b = m_buffers[key(u.kind == Update::DynamicIb, Source::Dynamic, u.handle)];
      // Data past the end is cut off: 8 bytes written at offset 12 of a 16-byte buffer store 4. An
      // unknown handle yields an empty vector, so nothing is copied.
      if (u.offset < b.size()) {
        std::memcpy(b.data() + u.offset, u.mem->data, std::min<size_t>(u.mem->size, b.size() - u.offset));
      }
    }
  }

  // Sorts indices instead of the draws, leaving the frame untouched. The sort must be stable to
  // keep submission order within a view: draws in views 2, 0, 2 give the order 1, 0, 2.
  std::vector<uint32_t> order(frame.draws.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return frame.draws[a].view < frame.draws[b].view; });
  std::vector<bool> used(kMaxViews, false);
  // Touch-only draws count as use, and so do blits, so a view that is merely cleared or blitted
  // into is still recorded. View ids must be below kMaxViews.
  for (const DrawCall& d : frame.draws) used[d.view] = true;
  for (const BlitCmd& b : frame.blits) used[b.view] = true;
  for (ViewId id = 0; id < kMaxViews; ++id) {
    if (!used[id]) continue;
    const ViewState& v = res.views[id];
    recording::View rv;
    rv.id = id;
    rv.name = v.name;
    resolveViewRect(res, v, rv.x, rv.y, rv.width, rv.height);
    rv.clearFlags = v.clearFlags;
    rv.clearRgba = v.clearRgba;
    rv.clearDepth = v.clearDepth;
    rv.clearStencil = v.clearStencil;
    rv.mode = v.mode;
    rv.frameBuffer = v.fb;
    std::memcpy(rv.view, v.view, sizeof(rv.view));
    std::memcpy(rv.proj, v.proj, sizeof(rv.proj));
    rv.hasTransform = v.hasTransform;
    out.views.push_back(std::move(rv));
    // Blits of this view run before its draws.
    for (const BlitCmd& b : frame.blits) {
      if (b.view != id) continue;
      out.blits.push_back(
          recording::Blit{b.view, {b.dst}, {b.src}, b.dstX, b.dstY, b.srcX, b.srcY, b.width, b.height});
      auto s = m_textures.find(b.src), d = m_textures.find(b.dst);
      if (s == m_textures.end() || d == m_textures.end()) continue;
      // The source's texel size serves both sides of the copy, so both textures need texels of the
      // same size.
      uint32_t bpp = bimg::getBitsPerPixel(bimg::TextureFormat::Enum(s->second.meta.format)) / 8;
      uint32_t sw = std::max(1, s->second.meta.width >> b.srcMip),
               dw = std::max(1, d->second.meta.width >> b.dstMip);
      for (uint32_t row = 0; row < b.height; ++row) {
        std::memcpy(d->second.Mip(b.dstMip).data() + ((b.dstY + row) * dw + b.dstX) * bpp,
                    s->second.Mip(b.srcMip).data() + ((b.srcY + row) * sw + b.srcX) * bpp,
                    size_t(b.width) * bpp);
      }
    }
  }

  for (uint32_t i : order) {
    const DrawCall& d = frame.draws[i];
    recording::Draw rd;
    // Draws are stored sorted by view, so this index is what preserves their original place across
    // views.
    rd.submitIndex = d.submitIndex;
    rd.view = d.view;
    rd.program = {d.program};
    rd.touchOnly = d.touchOnly;
    rd.state = d.state;
    rd.blendFactorRgba = d.rgba;
    std::copy(std::begin(d.scissor), std::end(d.scissor), rd.scissor);
    // Matrix 0 with a count of 1 is taken as no transform and leaves the list empty. Otherwise
    // whole 4x4 matrices are copied: matrix 3 with a count of 2 takes floats 48 up to 80.
    if (d.matrix != 0 || d.numMatrices != 1) {
      rd.transform.assign(frame.matrices.begin() + size_t(d.matrix) * 16,
                          frame.matrices.begin() + size_t(d.matrix + d.numMatrices) * 16);
    }
    for (uint8_t s = 0; s < kMaxTextureSamplers; ++s) {
      const Binding& b = d.bindings[s];
      // A slot is skipped only when both handles are invalid; one with just a texture or just a
      // sampler is still recorded.
      if (b.texture == kInvalidHandle && b.sampler == kInvalidHandle) continue;
      rd.bindings.push_back(recording::Binding{s, {b.sampler}, {b.texture}, b.flags});
    }
    // The draw owns a half-open range of the log. A uniform set twice in it appears twice, in log
    // order, and one that is no longer live is left out.
    for (uint32_t u = d.uniformBegin; u < d.uniformEnd; ++u) {
      const UniformSet& s = frame.uniformLog[u];
      if (s.handle >= res.uniforms.size() || !res.uniforms[s.handle].live) continue;
      const UniformMeta& m = res.uniforms[s.handle];
      recording::UniformValue v;
      v.name = m.name;
      v.type = m.type;
      v.num = s.num;
      uint32_t n = s.num * uniformFloats(m.type);
      v.values.assign(frame.uniformData.begin() + s.offset, frame.uniformData.begin() + s.offset + n);
      rd.uniforms.push_back(std::move(v));
    }
    if (!d.touchOnly && d.vb.source != Source::None && d.vb.layout < res.layouts.size()) {
      rd.layout = res.layouts[d.vb.layout];
      rd.vertexSource = d.vb.source;
      rd.vertexHandle = d.vb.handle;
      rd.startVertex = d.vb.startVertex;
      auto [base, size] = payload(false, d.vb.source, d.vb.handle, frame);
      uint32_t stride = rd.layout.m_stride;
      // Partial vertices are dropped: 100 bytes at stride 12 hold 8. A zero stride gives 0 instead
      // of dividing by it.
      uint32_t total = stride ? uint32_t(size / stride) : 0;
      uint32_t start = std::min(d.vb.startVertex, total);
      // Clamps to what the buffer holds: with 8 vertices, start 6 and a count of 5 record 2. The
      // recorded startVertex keeps the requested value.
      rd.numVertices = std::min(d.vb.numVertices, total - start);
      // UINT32_MAX means no override. Another value can lower the count but not raise it past the
      // buffer's end.
      if (d.numVerticesOverride != UINT32_MAX)
        rd.numVertices = std::min(rd.numVertices, d.numVerticesOverride);
      if (base)
        rd.vertices.assign(base + size_t(start) * stride, base + size_t(start + rd.numVertices) * stride);
    }
    // With no vertex buffer there is nothing to clamp against, so the override is recorded as
    // given.
    if (!d.touchOnly && d.vb.source == Source::None && d.numVerticesOverride != UINT32_MAX) {
      rd.numVertices = d.numVerticesOverride;
    }
    if (!d.touchOnly && d.ib.source != Source::None) {
      rd.indexSource = d.ib.source;
      rd.indexHandle = d.ib.handle;
      auto [base, size] = payload(true, d.ib.source, d.ib.handle, frame);
      uint32_t isz = d.ib.index32 ? 4 : 2;
      uint32_t total = uint32_t(size / isz);
      // Unlike startVertex, the recorded firstIndex is the clamped value.
      rd.firstIndex = std::min(d.ib.firstIndex, total);
      rd.numIndices = std::min(d.ib.numIndices, total - rd.firstIndex);
      for (uint32_t k = 0; base && k < rd.numIndices; ++k) {
        // memcpy reads the index without needing p to be aligned. 16-bit indices are widened, so
        // tests see one element type for both sizes.
        const uint8_t* p = base + size_t(rd.firstIndex + k) * isz;
        uint32_t v = 0;
        if (isz == 2) {
          uint16_t s;
          std::memcpy(&s, p, 2);
          v = s;
        } else {
          std::memcpy(&v, p, 4);
        }
        rd.indices.push_back(v);
      }
    }
    out.draws.push_back(std::move(rd));
  }

  for (const ShotCmd& s : frame.shots) {
    out.screenShots.push_back(s.path);
    uint16_t w = res.backbufferWidth, h = res.backbufferHeight;
    // An invalid or dead frame buffer falls back to the back buffer's size.
    if (s.fb != kInvalidHandle && s.fb < res.frameBuffers.size() && res.frameBuffers[s.fb].live) {
      w = res.frameBuffers[s.fb].width;
      h = res.frameBuffers[s.fb].height;
    }
    // Works on a copy, so the configured pixels serve later shots too. They are cut or zero-padded
    // to four bytes a pixel for the shot's size.
    std::vector<uint8_t> pixels = state().screenShotPixels;
    pixels.resize(size_t(w) * h * 4, 0);
    if (callback) {
      callback->screenShot(s.path.c_str(), w, h, uint32_t(w) * 4, TextureFormat::BGRA8, pixels.data(),
                           uint32_t(pixels.size()), false);
    }
  }
  for (const ReadCmd& r : frame.reads) {
    out.readBacks.push_back(recording::ReadBack{{r.texture}, r.mip});
    auto it = m_textures.find(r.texture);
    if (it == m_textures.end()) continue;
    const std::vector<uint8_t>& mip = it->second.Mip(r.mip);
    // Data set by a test replaces the texture's own bytes for whichever level is read. If it is
    // shorter than the level, the rest of the destination is left as it was; without it, the
    // destination must hold a full level.
    auto over = state().readBackData.find(r.texture);
    if (over != state().readBackData.end()) {
      std::memcpy(r.data, over->second.data(), std::min(over->second.size(), mip.size()));
    } else {
      std::memcpy(r.data, mip.data(), mip.size());
    }
  }
  // Touch-only draws are recorded in the frame but don't count as draws in the statistics.
  stats.numDraw = uint32_t(
      std::count_if(frame.draws.begin(), frame.draws.end(), [](const DrawCall& d) { return !d.touchOnly; }));
  stats.numBlit = uint32_t(frame.blits.size());
  stats.gpuMemoryMax = state().gpuMemoryMax;
  stats.gpuMemoryUsed = state().gpuMemoryUsed;
  state().frames.push_back(std::move(out));
}

}  // namespace

std::unique_ptr<RendererI> createRendererRecording() { return std::make_unique<RendererRecording>(); }

}  // namespace detail

namespace recording {

using detail::state;

// Returns null for a view that had neither draws nor blits in this frame. The pointer refers into
// the frame and must not outlive it.
const View* Frame::findView(ViewId id) const {
  for (const View& v : views)
    if (v.id == id) return &v;
  return nullptr;
}

// Keeps submission order, because execute() sorted the draws stably. The pointers refer into this
// frame.
std::vector<const Draw*> Frame::drawsOf(ViewId id) const {
  std::vector<const Draw*> out;
  for (const Draw& d : draws)
    if (d.view == id) out.push_back(&d);
  return out;
}

void setEnabled(bool enabled) { detail::testControls().recordingEnabled = enabled; }

Caps& caps() {
  // Without live caps this hands out the stored set, which the next init() copies; edits made then
  // take effect from that point.
  if (Caps* live = detail::recordingCaps()) return *live;
  return state().caps;
}

void setTransientVbBudget(uint32_t bytes) { detail::testControls().transientVbBudget = bytes; }
void setNextFrameNumber(uint32_t number) { detail::testControls().nextFrameNumber = number; }
void failNext(Failure kind, uint32_t count) {
  // Sets the count instead of adding to it, so 0 cancels earlier requests. The check keeps the
  // array index in range.
  if (kind < Failure::Count) detail::testControls().failures[size_t(kind)] = count;
}
void setGpuMemory(int64_t max, int64_t used) {
  state().gpuMemoryMax = max;
  state().gpuMemoryUsed = used;
}
void setScreenShotPixels(std::vector<uint8_t> bgra) { state().screenShotPixels = std::move(bgra); }
// Keyed by handle number and kept until reset(), so it also applies to a later texture that gets
// the same handle.
void setReadBackData(TextureHandle texture, std::vector<uint8_t> bytes) {
  state().readBackData[texture.idx] = std::move(bytes);
}

std::vector<uint8_t> textureData(TextureHandle texture, uint8_t mip) {
  if (!detail::s_active) return {};
  auto it = detail::s_active->m_textures.find(texture.idx);
  if (it == detail::s_active->m_textures.end() || mip >= it->second.mips.size()) return {};
  // Returns a copy. Reading a level that has no data yet allocates it as zeros.
  return it->second.Mip(mip);
}

std::vector<uint8_t> bufferData(DynamicVertexBufferHandle handle) {
  if (!detail::s_active) return {};
  auto it = detail::s_active->m_buffers.find(
      detail::RendererRecording::key(false, detail::Source::Dynamic, handle.idx));
  return it == detail::s_active->m_buffers.end() ? std::vector<uint8_t>{} : it->second;
}

std::vector<uint8_t> bufferData(DynamicIndexBufferHandle handle) {
  if (!detail::s_active) return {};
  auto it = detail::s_active->m_buffers.find(
      detail::RendererRecording::key(true, detail::Source::Dynamic, handle.idx));
  return it == detail::s_active->m_buffers.end() ? std::vector<uint8_t>{} : it->second;
}

uint32_t liveTextureCount() { return detail::s_active ? uint32_t(detail::s_active->m_textures.size()) : 0; }
uint32_t liveFrameBufferCount() { return detail::s_active ? uint32_t(detail::s_active->m_fbs.size()) : 0; }

const std::vector<Frame>& frames() { return state().frames; }

const Frame& lastFrame() {
  // Stands in while nothing is recorded, so callers get a valid reference. A reference to a real
  // frame can dangle once another frame is recorded or the list is cleared.
  static const Frame empty;
  return state().frames.empty() ? empty : state().frames.back();
}

void clearFrames() { state().frames.clear(); }

const std::vector<BackBufferReset>& resets() { return state().resets; }

void reset() {
  // Restores recorded data and test settings to their defaults. An active renderer stays active
  // and keeps its buffers and textures.
  state() = detail::RecordState{};
  detail::testControls() = detail::TestControls{};
}

}  // namespace recording
}  // namespace bgfx
