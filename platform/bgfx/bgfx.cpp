// Front end of the renderer layer: handle tables, the frame being recorded and argument checks. The back
// end chosen at init executes each recorded frame inside frame().
#include "platform/bgfx/bgfx.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "platform/bgfx/bimg.h"
#include "platform/bgfx/detail.h"

namespace bgfx {

// Type Count states no preference: init() gives any type but Noop the OpenGL back end. The last
// two limits are the transient vertex and index buffer sizes, 6 MiB and 2 MiB, the same values
// init() falls back to when a caller sets them to 0.
Init::Init()
    : type(RendererType::Count),
      vendorId(0),
      deviceId(0),
      capabilities(UINT64_MAX),
      debug(false),
      profile(false),
      limits{0, 64 << 10, 6 << 20, 2 << 20},
      callback(nullptr),
      allocator(nullptr) {}

namespace detail {

// Integer division followed by a clamp to 1..65535, so a tiny back buffer still gives a usable
// size and Double cannot overflow 16 bits. A height of 1080 at Sixteenth gives 67; a width of 1 at
// Half gives 0, raised to 1; 40000 at Double gives 80000, cut to 65535. Equal and unknown ratios
// leave the size as it is.
void ratioSize(BackbufferRatio::Enum ratio, uint16_t bbw, uint16_t bbh, uint16_t& w, uint16_t& h) {
  auto scale = [ratio](uint32_t v) -> uint16_t {
    switch (ratio) {
      case BackbufferRatio::Half:
        v /= 2;
        break;
      case BackbufferRatio::Quarter:
        v /= 4;
        break;
      case BackbufferRatio::Eighth:
        v /= 8;
        break;
      case BackbufferRatio::Sixteenth:
        v /= 16;
        break;
      case BackbufferRatio::Double:
        v *= 2;
        break;
      default:
        break;
    }
    return uint16_t(std::clamp<uint32_t>(v, 1, UINT16_MAX));
  };
  w = scale(bbw);
  h = scale(bbh);
}

// A ratio of Count marks a view with an explicit size; any other ratio wins over the stored width
// and height. The ratio is worked out from the current back-buffer size on each call, so such a
// view follows reset() without being set again.
void resolveViewRect(const Resources& res, const ViewState& view, uint16_t& x, uint16_t& y, uint16_t& w,
                     uint16_t& h) {
  x = view.x;
  y = view.y;
  if (view.ratio != BackbufferRatio::Count) {
    ratioSize(view.ratio, res.backbufferWidth, res.backbufferHeight, w, h);
  } else {
    w = view.width;
    h = view.height;
  }
}

// Builds the caps from what a device reports. The fixed limits mirror rules kept elsewhere here:
// 4096 is the default capacity of HandleAlloc, one texture layer matches isTextureValid(), one
// vertex stream matches setVertex() and eight attachments match createFrameBuffer(). Change them
// together.
Caps deviceCaps(uint32_t maxTextureSize, uint32_t maxMsaaSamples, bool compressed) {
  Caps caps{};
  caps.rendererType = RendererType::OpenGL;
  caps.homogeneousDepth = false;
  caps.originBottomLeft = false;
  caps.numGPUs = 1;
  caps.limits.maxDrawCalls = 65535;
  caps.limits.maxBlits = 1024;
  caps.limits.maxTextureSize = maxTextureSize;
  caps.limits.maxTextureLayers = 1;
  caps.limits.maxViews = kMaxViews;
  caps.limits.maxFrameBuffers = 4096;
  caps.limits.maxFBAttachments = 8;
  caps.limits.maxPrograms = 4096;
  caps.limits.maxShaders = 4096;
  caps.limits.maxTextures = 4096;
  caps.limits.maxTextureSamplers = kMaxTextureSamplers;
  caps.limits.maxVertexLayouts = 4096;
  caps.limits.maxVertexStreams = 1;
  caps.limits.maxIndexBuffers = 4096;
  caps.limits.maxVertexBuffers = 4096;
  caps.limits.maxDynamicIndexBuffers = 4096;
  caps.limits.maxDynamicVertexBuffers = 4096;
  caps.limits.maxUniforms = 4096;
  caps.limits.maxMsaaSamples = maxMsaaSamples;
  // isTextureValid() and so texture creation go by these bits: a format left at 0 is refused
  // outright. Depth formats get the render-target bits but not the vertex-sampling one.
  const uint16_t colour = BGFX_CAPS_FORMAT_TEXTURE_2D | BGFX_CAPS_FORMAT_TEXTURE_VERTEX |
                          BGFX_CAPS_FORMAT_TEXTURE_FRAMEBUFFER | BGFX_CAPS_FORMAT_TEXTURE_FRAMEBUFFER_MSAA |
                          BGFX_CAPS_FORMAT_TEXTURE_MSAA;
  for (auto f : {TextureFormat::A8, TextureFormat::R8, TextureFormat::R16F, TextureFormat::R32F,
                 TextureFormat::RG8, TextureFormat::RG16F, TextureFormat::RG32F, TextureFormat::BGRA8,
                 TextureFormat::RGBA8, TextureFormat::RGBA16F, TextureFormat::RGBA32F}) {
    caps.formats[f] = colour;
  }
  for (auto f : {TextureFormat::D16, TextureFormat::D24, TextureFormat::D24S8, TextureFormat::D32F}) {
    caps.formats[f] = BGFX_CAPS_FORMAT_TEXTURE_2D | BGFX_CAPS_FORMAT_TEXTURE_FRAMEBUFFER |
                      BGFX_CAPS_FORMAT_TEXTURE_FRAMEBUFFER_MSAA;
  }
  // Block-compressed formats get the plain 2D bit alone, so they can be created as textures but
  // are refused as render targets.
  if (compressed) {
    for (auto f : {TextureFormat::BC1, TextureFormat::BC2, TextureFormat::BC3}) {
      caps.formats[f] = BGFX_CAPS_FORMAT_TEXTURE_2D;
    }
  }
  return caps;
}

// Row i of a times column j of b, with matrices stored row after row: for row vectors this applies
// a first, then b. The product is built in a local array, so result may be the same memory as a or
// b.
void mtxMul(float* result, const float* a, const float* b) {
  float r[16];
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      r[i * 4 + j] = a[i * 4 + 0] * b[0 * 4 + j] + a[i * 4 + 1] * b[1 * 4 + j] + a[i * 4 + 2] * b[2 * 4 + j] +
                     a[i * 4 + 3] * b[3 * 4 + j];
    }
  }
  std::memcpy(result, r, sizeof(r));
}

namespace {

// What a Memory pointer handed to callers really points into. mem has to stay the first member,
// because freeMemory() casts the Memory address back to the block. owned tells the two layouts
// apart: data directly behind the block in one allocation, or data that belongs to the caller.
struct MemoryBlock {
  Memory mem;
  ReleaseFn release;
  void* userData;
  bool owned;
};

// Undoes alloc(), copy() and makeRef(), and accepts null. An owned block is one raw allocation
// holding header and data, so a single delete ends both. For a reference the release callback runs
// first, while the block with its pointer and user data still exists. The size field plays no
// part, so it may be shortened beforehand.
void freeMemory(const Memory* mem) {
  if (!mem) return;
  auto* block = reinterpret_cast<MemoryBlock*>(const_cast<Memory*>(mem));
  if (block->owned) {
    ::operator delete(block);
  } else {
    if (block->release) block->release(block->mem.data, block->userData);
    delete block;
  }
}

// Hands out table indices. Freed ones are reused first, last in first out, before m_next moves on;
// with 0, 1 and 2 given out and 1 freed, the next is 1, then 3. An index carries no generation
// count, so a holder must drop a handle once it is destroyed. At m_max with nothing freed, alloc()
// returns kInvalidHandle.
class HandleAlloc {
 public:
  explicit HandleAlloc(uint16_t max = 4096) : m_max(max) {}
  uint16_t alloc() {
    if (!m_free.empty()) {
      uint16_t h = m_free.back();
      m_free.pop_back();
      return h;
    }
    if (m_next >= m_max) return kInvalidHandle;
    return m_next++;
  }
  // No check for a double free: the same index pushed twice would be given to two resources.
  // destroyNow() guards against it by testing that the slot is live before it gets here.
  void free(uint16_t h) { m_free.push_back(h); }

 private:
  uint16_t m_max;
  uint16_t m_next = 0;
  std::vector<uint16_t> m_free;
};

// Stands in when the caller passes no callback, so the rest of the code can use the pointer
// without a test. Everything is a no-op except fatal(), which prints and then aborts unless the
// code is DebugCheck. The cache functions report that nothing is stored.
class DefaultCallback final : public CallbackI {
 public:
  void fatal(const char* filePath, uint16_t line, Fatal::Enum code, const char* str) override {
    std::fprintf(stderr, "%s(%u): renderer fatal error %d: %s\n", filePath, line, int(code), str);
    if (code != Fatal::DebugCheck) std::abort();
  }
  void traceVargs(const char*, uint16_t, const char*, va_list) override {}
  void profilerBegin(const char*, uint32_t, const char*, uint16_t) override {}
  void profilerBeginLiteral(const char*, uint32_t, const char*, uint16_t) override {}
  void profilerEnd() override {}
  uint32_t cacheReadSize(uint64_t) override { return 0; }
  bool cacheRead(uint64_t, void*, uint32_t) override { return false; }
  void cacheWrite(uint64_t, const void*, uint32_t) override {}
  void screenShot(const char*, uint32_t, uint32_t, uint32_t, TextureFormat::Enum, const void*, uint32_t,
                  bool) override {}
  void captureBegin(uint32_t, uint32_t, uint32_t, TextureFormat::Enum, bool) override {}
  void captureEnd() override {}
  void captureFrame(const void*, uint32_t) override {}
};

// Tags an index in the destroy queue with the table it belongs to, since the index alone means
// something different in each table.
enum class Kind : uint8_t {
  Shader,
  Program,
  Texture,
  FrameBuffer,
  VertexBuffer,
  IndexBuffer,
  DynamicVertexBuffer,
  DynamicIndexBuffer,
  Uniform,
  VertexLayout
};

// Everything between init() and shutdown(). res holds the tables that last across frames, frame
// the commands recorded since the last frame(), and draw the state being gathered for the next
// submit. The handle allocators run beside the tables in res and use the same indices.
struct Context {
  bool initialized = false;
  bool recording = false;
  Init init;
  Caps caps{};
  Stats stats{};
  std::unique_ptr<RendererI> renderer;
  Resources res;
  // Separate index spaces: texture 3 and shader 3 are unrelated. An index taken here becomes
  // usable when its slot in res is marked live.
  HandleAlloc textures, frameBuffers, vbs, ibs, dvbs, dibs, uniforms, shaders, programs, layouts;
  Frame frame;
  DrawCall draw;
  // First entry of the frame's uniform log that no submit has claimed yet. record() closes a
  // draw's range here and moves the mark to the log's end.
  uint32_t uniformMark = 0;
  uint32_t submitCount = 0;
  uint32_t lastFrame = 0;
  uint32_t resetFlags = 0;
  // Destroy requests wait here until frame() has executed the draws that may still name these
  // indices.
  std::vector<std::pair<Kind, uint16_t>> pendingDestroy;
  std::unordered_map<std::string, uint16_t> uniformByName;
  std::unordered_map<uint32_t, uint16_t> layoutByHash;
  CallbackI* callback = nullptr;
  // Lives in the context so that callback can point at it. The context sits on the heap and is not
  // moved, which keeps that pointer good.
  DefaultCallback defaultCallback;
  std::chrono::steady_clock::time_point lastFrameTime;
};

// The one context. It is null before init() and after shutdown(), which is why the public calls
// test it before touching any state.
Context* s_ctx = nullptr;

// Kept outside the context so that tests can set it before init(), which itself reads it, and so
// that it outlives shutdown().
TestControls s_test;
FrameTap s_frameTap = nullptr;
void* s_frameTapUser = nullptr;

// Does nothing without a context or callback, so error paths may call it freely. The file and line
// passed on are those of this function, not of the call that reported the problem.
void trace(const char* format, ...) {
  if (!s_ctx || !s_ctx->callback) return;
  va_list args;
  va_start(args, format);
  s_ctx->callback->traceVargs(__FILE__, uint16_t(__LINE__), format, args);
  va_end(args);
}

// Grows the table when the index lies past its end and returns the entry. Growth can move the
// table, so a reference from an earlier call on the same table must not be used after another one.
template <typename T>
T& slot(std::vector<T>& table, uint16_t idx) {
  if (table.size() <= idx) table.resize(size_t(idx) + 1);
  return table[idx];
}

// The common test for a usable handle: not the invalid mark, inside the table, and marked live.
// The bounds test matters because tables grow on first use: a table may have 3 entries while the
// caller brings index 10.
template <typename T>
bool liveIn(const std::vector<T>& table, uint16_t idx) {
  return idx != kInvalidHandle && idx < table.size() && table[idx].live;
}

bool isIndexKind(Kind kind) { return kind == Kind::IndexBuffer || kind == Kind::DynamicIndexBuffer; }
bool isDynamicKind(Kind kind) {
  return kind == Kind::DynamicVertexBuffer || kind == Kind::DynamicIndexBuffer;
}

// Maps a buffer kind to its table, as bufferHandles() maps it to the allocator of the same
// indices. Kinds that are not buffers land in the default case, so callers must pass one of the
// four buffer kinds. Needs a context.
std::vector<BufferMeta>& bufferTable(Kind kind) {
  Resources& res = s_ctx->res;
  switch (kind) {
    case Kind::VertexBuffer:
      return res.vertexBuffers;
    case Kind::IndexBuffer:
      return res.indexBuffers;
    case Kind::DynamicVertexBuffer:
      return res.dynamicVertexBuffers;
    default:
      return res.dynamicIndexBuffers;
  }
}

HandleAlloc& bufferHandles(Kind kind) {
  switch (kind) {
    case Kind::VertexBuffer:
      return s_ctx->vbs;
    case Kind::IndexBuffer:
      return s_ctx->ibs;
    case Kind::DynamicVertexBuffer:
      return s_ctx->dvbs;
    default:
      return s_ctx->dibs;
  }
}

// Returns the shared handle for a layout and takes one reference on it. Lookup goes by m_hash
// alone, so the layout must have been through VertexLayout::end(). Two vertex buffers with equal
// layouts get the same index with a count of 2, and each gives one back through releaseLayout().
uint16_t layoutHandleFor(const VertexLayout& layout) {
  auto it = s_ctx->layoutByHash.find(layout.m_hash);
  if (it != s_ctx->layoutByHash.end()) {
    ++s_ctx->res.layoutRefs[it->second];
    return it->second;
  }
  uint16_t idx = s_ctx->layouts.alloc();
  if (idx == kInvalidHandle) return idx;
  slot(s_ctx->res.layouts, idx) = layout;
  slot(s_ctx->res.layoutRefs, idx) = 1;
  s_ctx->layoutByHash[layout.m_hash] = idx;
  return idx;
}

// Drops one reference. At zero the hash entry has to go along with the index, or a later
// layoutHandleFor() would find a handle that is already free. An invalid index is accepted, which
// lets index buffers, which have no layout, take the same path in destroyNow().
void releaseLayout(uint16_t idx) {
  if (idx == kInvalidHandle || idx >= s_ctx->res.layoutRefs.size() || s_ctx->res.layoutRefs[idx] == 0) return;
  if (--s_ctx->res.layoutRefs[idx] == 0) {
    s_ctx->layoutByHash.erase(s_ctx->res.layouts[idx].m_hash);
    s_ctx->layouts.free(idx);
  }
}

// A test may force the number of the coming frame. frame() clears the override and stores the
// number as lastFrame, so counting goes on from there: after a forced 100 comes 101. readTexture()
// uses the same rule, so its answer matches the frame that will carry the read.
uint32_t nextFrameNumber() { return s_test.nextFrameNumber ? s_test.nextFrameNumber : s_ctx->lastFrame + 1; }

// Empties the recorded frame but keeps the buffers' room. Called at the end of init() and of every
// frame(), after the pending destroys, so the liveness test on carried uniforms below sees the
// final tables before any freed index can be given out again.
void startFrame() {
  Frame& f = s_ctx->frame;
  f.draws.clear();
  static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  f.matrices.clear();
  // Matrix 0 is the identity in every frame. Draws without a transform point at it, and
  // setTransform() returning 0 on bad input therefore also names a valid matrix.
  f.matrices.append(kIdentity, 16);
  // Uniform values set after the last submit of the previous frame carry over to the next draws.
  std::vector<UniformSet> carry;
  for (size_t i = s_ctx->uniformMark; i < f.uniformLog.size(); ++i) {
    // Values of a uniform destroyed at the end of this frame are dropped; its type, needed below
    // for the length, is gone with it.
    if (liveIn(s_ctx->res.uniforms, f.uniformLog[i].handle)) carry.push_back(f.uniformLog[i]);
  }
  std::vector<float> carryData;
  // The values are copied out first, because the log and the data they sit in are about to be
  // cleared. Each entry's offset is rewritten to its place in the compact copy: if two entries of
  // 4 floats sat at 100 and 200, they end up at 0 and 4.
  for (auto& u : carry) {
    uint32_t n = u.num * uniformFloats(s_ctx->res.uniforms[u.handle].type);
    uint32_t at = uint32_t(carryData.size());
    carryData.insert(carryData.end(), f.uniformData.begin() + u.offset, f.uniformData.begin() + u.offset + n);
    u.offset = at;
  }
  // The log and its values keep their room from frame to frame: a crowd sets hundreds of thousands of
  // values a frame, which would otherwise be grown again, copy by copy, every frame.
  f.uniformLog.assign(carry.begin(), carry.end());
  f.uniformData.clear();
  f.uniformData.append(carryData.data(), carryData.size());
  // The carried entries now start the log, so a mark of 0 puts them into the range of the first
  // draw of the new frame.
  s_ctx->uniformMark = 0;
  f.transientVbUsed = 0;
  f.transientIbUsed = 0;
  f.transientVbBudget =
      s_test.transientVbBudget ? s_test.transientVbBudget : s_ctx->init.limits.transientVbSize;
  // Resizing happens here and not during recording, so the data pointers handed out by the
  // allocTransient calls stay valid until frame(). After that the same room is given out again
  // from offset 0.
  if (f.transientVb.size() < f.transientVbBudget) f.transientVb.resize(f.transientVbBudget);
  if (f.transientIb.size() < s_ctx->init.limits.transientIbSize)
    f.transientIb.resize(s_ctx->init.limits.transientIbSize);
  f.updates.clear();
  f.blits.clear();
  f.reads.clear();
  f.shots.clear();
  s_ctx->submitCount = 0;
  s_ctx->draw = DrawCall{};
}

void destroyNow(Kind kind, uint16_t idx);

// Tests live itself, because a frame buffer that owns its textures can reach one that was already
// destroyed by its own handle. Resetting the entry before freeing the index makes a second call
// harmless.
void releaseTexture(uint16_t idx) {
  auto& t = s_ctx->res.textures[idx];
  if (!t.live) return;
  s_ctx->renderer->destroyTexture(idx);
  t = TextureMeta{};
  s_ctx->textures.free(idx);
}

// Takes a resource down at once: back-end object first, then the table entry, then the index. Each
// case tests that the entry is still live, since the same handle may have been queued twice or
// freed through a frame buffer that owned it. Frame code goes through deferDestroy(); direct calls
// are for objects no draw can name yet.
void destroyNow(Kind kind, uint16_t idx) {
  Resources& res = s_ctx->res;
  RendererI& r = *s_ctx->renderer;
  switch (kind) {
    case Kind::Shader:
      if (!liveIn(res.shaders, idx)) return;
      r.destroyShader(idx);
      res.shaders[idx] = ShaderMeta{};
      s_ctx->shaders.free(idx);
      break;
    case Kind::Program:
      if (!liveIn(res.programs, idx)) return;
      r.destroyProgram(idx);
      res.programs[idx] = ProgramMeta{};
      s_ctx->programs.free(idx);
      break;
    case Kind::Texture:
      if (!liveIn(res.textures, idx)) return;
      releaseTexture(idx);
      break;
    case Kind::FrameBuffer: {
      if (!liveIn(res.frameBuffers, idx)) return;
      r.destroyFrameBuffer(idx);
      // Copied before the entry is reset, because the list of attachments is still needed to
      // release the textures.
      FrameBufferMeta fb = res.frameBuffers[idx];
      res.frameBuffers[idx] = FrameBufferMeta{};
      s_ctx->frameBuffers.free(idx);
      // The frame buffer is gone by now, so the back end does not lose a texture while a frame
      // buffer still refers to it.
      if (fb.ownsTextures) {
        for (uint16_t t : fb.attachments) releaseTexture(t);
      }
      break;
    }
    case Kind::VertexBuffer:
    case Kind::IndexBuffer:
    case Kind::DynamicVertexBuffer:
    case Kind::DynamicIndexBuffer: {
      auto& table = bufferTable(kind);
      if (!liveIn(table, idx)) return;
      r.destroyBuffer(isIndexKind(kind), isDynamicKind(kind) ? Source::Dynamic : Source::Static, idx);
      // Has to come before the entry is reset, which would lose the layout index.
      releaseLayout(table[idx].layout);
      table[idx] = BufferMeta{};
      bufferHandles(kind).free(idx);
      break;
    }
    case Kind::Uniform: {
      if (!liveIn(res.uniforms, idx)) return;
      auto& u = res.uniforms[idx];
      // createUniform() returns the same handle for the same name, so one uniform can have several
      // owners. The entry and its name go with the last destroy; with refs at 2, the first destroy
      // leaves it usable.
      if (--u.refs > 0) return;
      s_ctx->uniformByName.erase(u.name);
      u = UniformMeta{};
      s_ctx->uniforms.free(idx);
      break;
    }
    case Kind::VertexLayout:
      releaseLayout(idx);
      break;
  }
}

// Queues the destroy instead of doing it. Draws recorded in this frame refer to resources by
// index; freeing the index now could hand it to a new resource, and those draws would then use the
// wrong one. frame() works the queue off after executing.
void deferDestroy(Kind kind, uint16_t idx) {
  if (!s_ctx || idx == kInvalidHandle) return;
  s_ctx->pendingDestroy.emplace_back(kind, idx);
}

// The message of a refused handle, out of line: the draw-state setters run thousands of times a frame and
// their common path must not carry the set-up of a call it never makes.
[[gnu::cold, gnu::noinline]] void traceInvalidHandle(const char* what) { trace("%s: invalid handle", what); }

inline bool checkLive(bool live, const char* what) {
  if (!live) [[unlikely]] traceInvalidHandle(what);
  return live;
}

// Bytes of a mip chain, counted wide: a large float texture passes 4 GiB.
uint64_t mipChainSize(TextureFormat::Enum format, uint16_t w, uint16_t h, uint8_t mips) {
  // Sums the levels, each half the size of the one above and at least 1 in both directions. A 4x4
  // texture of 32 bits per pixel with 3 mips takes 64 + 16 + 4 = 84 bytes. Uncompressed levels
  // round their bits up to whole bytes; compressed ones are measured by bimg, as they come in
  // blocks.
  auto f = bimg::TextureFormat::Enum(format);
  uint64_t total = 0;
  for (uint8_t m = 0; m < mips; ++m) {
    uint32_t mw = std::max(1, w >> m), mh = std::max(1, h >> m);
    total += bimg::isCompressed(f) ? bimg::imageGetSize(f, mw, mh)
                                   : (uint64_t(mw) * mh * bimg::getBitsPerPixel(f) + 7) / 8;
  }
  return total;
}

// Levels down to 1x1, going by the longer side: 256 gives 9, and so does 300x200, whose longer
// side runs 300, 150, 75, 37, 18, 9, 4, 2, 1. A size of 0 gives 1.
uint8_t mipCount(uint16_t w, uint16_t h) {
  uint32_t m = std::max(w, h);
  uint8_t n = 1;
  while (m > 1) {
    m >>= 1;
    ++n;
  }
  return n;
}

// Common end of the texture creation paths. Arguments are checked before an index is taken, so a
// refused call changes no table. Null data makes a texture without given contents; otherwise size
// must cover the whole mip chain. The caller keeps ownership of data. A ratio other than Count
// marks the texture to be resized by reset().
TextureHandle createTextureInternal(uint16_t w, uint16_t h, uint8_t mips, TextureFormat::Enum format,
                                    uint64_t flags, const uint8_t* data, uint32_t size, bool hasAlpha,
                                    BackbufferRatio::Enum ratio) {
  if (w == 0 || h == 0 || w > s_ctx->caps.limits.maxTextureSize || h > s_ctx->caps.limits.maxTextureSize) {
    trace("createTexture: bad size %ux%u", w, h);
    return BGFX_INVALID_HANDLE;
  }
  if (!isTextureValid(0, false, 1, format, flags)) {
    trace("createTexture: format %d unsupported with flags %llx", int(format), (unsigned long long)flags);
    return BGFX_INVALID_HANDLE;
  }
  uint64_t needed = mipChainSize(format, w, h, mips);
  // Sizes are passed on as 32-bit values, so a chain beyond 4 GiB is refused here instead of being
  // cut short later.
  if (needed > UINT32_MAX) {
    trace("createTexture: %ux%u of format %d is too large", w, h, int(format));
    return BGFX_INVALID_HANDLE;
  }
  if (data && size < needed) {
    trace("createTexture: %u bytes given, %llu needed", size, (unsigned long long)needed);
    return BGFX_INVALID_HANDLE;
  }
  // Placed after the argument checks, so a call with bad arguments does not use up a failure a
  // test has asked for.
  if (takeFailure(recording::Failure::Texture)) return BGFX_INVALID_HANDLE;
  uint16_t idx = s_ctx->textures.alloc();
  if (idx == kInvalidHandle) return BGFX_INVALID_HANDLE;
  TextureMeta meta;
  meta.live = true;
  meta.width = w;
  meta.height = h;
  meta.numMips = mips;
  meta.format = format;
  meta.flags = flags;
  meta.hasAlpha = hasAlpha;
  meta.ratio = ratio;
  // The back end is asked before the table entry is written: if it refuses, giving the index back
  // is the entire clean-up.
  if (!s_ctx->renderer->createTexture(idx, meta, data, size)) {
    s_ctx->textures.free(idx);
    return BGFX_INVALID_HANDLE;
  }
  slot(s_ctx->res.textures, idx) = meta;
  return {idx};
}

}  // namespace

// Lets tests make creation calls fail. The count says how many further calls of that kind fail:
// with 2 set, two calls fail and the third works. At 0 it costs one comparison.
bool takeFailure(recording::Failure kind) {
  uint32_t& n = s_test.failures[size_t(kind)];
  if (n == 0) return false;
  --n;
  return true;
}

TestControls& testControls() { return s_test; }

// The tap is called in frame() just before the back end executes, with the complete recorded
// frame. Passing null turns it off.
void setFrameTap(FrameTap tap, void* user) {
  s_frameTap = tap;
  s_frameTapUser = user;
}

// Gives tests writable caps, for instance to withdraw a format. Returns null unless the recording
// back end is running.
Caps* recordingCaps() { return s_ctx && s_ctx->initialized && s_ctx->recording ? &s_ctx->caps : nullptr; }

}  // namespace detail

using namespace detail;

// ---- VertexLayout
// -------------------------------------------------------------------------------------------

namespace {
// Bytes for num components, rounded up where three would leave an odd size: three 2-byte
// components take 8 bytes, not 6, while three floats take 12. The second row takes 4 bytes
// whatever the count. num is clamped to 1..4 before it indexes the table; type is not checked.
uint16_t attribSize(AttribType::Enum type, uint8_t num) {
  static const uint16_t sizes[AttribType::Count][4] = {
      {1, 2, 4, 4}, {4, 4, 4, 4}, {2, 4, 8, 8}, {2, 4, 8, 8}, {4, 8, 12, 16}};
  return sizes[type][std::clamp<int>(num, 1, 4) - 1];
}
}  // namespace

// UINT16_MAX marks an attribute as absent. 0 would not do, since it is the valid code of one plain
// component of type 0.
VertexLayout::VertexLayout() : m_hash(0), m_stride(0) {
  std::fill(std::begin(m_offset), std::end(m_offset), 0);
  std::fill(std::begin(m_attributes), std::end(m_attributes), UINT16_MAX);
}

VertexLayout& VertexLayout::begin(RendererType::Enum) {
  m_hash = 0;
  m_stride = 0;
  std::fill(std::begin(m_offset), std::end(m_offset), 0);
  std::fill(std::begin(m_attributes), std::end(m_attributes), UINT16_MAX);
  return *this;
}

// Call it after the last add() or skip(). layoutHandleFor() looks layouts up by this hash, so a
// change made afterwards would not be noticed. Attributes, offsets and stride all go in, so two
// layouts that differ just in trailing padding get separate handles.
void VertexLayout::end() {
  // FNV-1a over the description: equal layouts share one layout handle.
  uint32_t h = 2166136261u;
  auto mix = [&h](uint32_t v) {
    for (int i = 0; i < 4; ++i) {
      h ^= (v >> (i * 8)) & 0xff;
      h *= 16777619u;
    }
  };
  for (int i = 0; i < Attrib::Count; ++i) {
    mix(m_attributes[i]);
    mix(m_offset[i]);
  }
  mix(m_stride);
  m_hash = h;
}

// Packs the description into 16 bits: as-integer in bit 0, normalized in bit 1, type in bits 4 to
// 7, component count less one in bits 8 and 9. Three components of type 4 with no flags give
// 0x240. The attribute starts at the present stride, so the order of calls decides the memory
// layout.
VertexLayout& VertexLayout::add(Attrib::Enum attrib, uint8_t num, AttribType::Enum type, bool normalized,
                                bool asInt) {
  num = uint8_t(std::clamp<int>(num, 1, 4));
  m_attributes[attrib] =
      uint16_t(((num - 1) & 3) << 8 | (uint16_t(type) & 0xf) << 4 | (normalized ? 2 : 0) | (asInt ? 1 : 0));
  m_offset[attrib] = m_stride;
  m_stride = uint16_t(m_stride + attribSize(type, num));
  return *this;
}

// Leaves a gap of num bytes by moving the stride on; what is added next starts behind it.
VertexLayout& VertexLayout::skip(uint8_t num) {
  m_stride = uint16_t(m_stride + num);
  return *this;
}

// Reverses the packing in add(): 0x240 gives 3 components of type 4. An absent attribute is not
// detected: UINT16_MAX decodes to 4 components of type 15 with both flags set, so callers need to
// test for it first.
void VertexLayout::decode(Attrib::Enum attrib, uint8_t& num, AttribType::Enum& type, bool& normalized,
                          bool& asInt) const {
  uint16_t v = m_attributes[attrib];
  num = uint8_t(((v >> 8) & 3) + 1);
  type = AttribType::Enum((v >> 4) & 0xf);
  normalized = (v & 2) != 0;
  asInt = (v & 1) != 0;
}

// ---- life cycle
// ---------------------------------------------------------------------------------------------

bool init(const Init& initArgs) {
  // One context at a time: a second init() without shutdown() is refused and leaves the running
  // one alone.
  if (s_ctx) return false;
  if (takeFailure(recording::Failure::Init)) return false;
  auto ctx = std::make_unique<Context>();
  ctx->init = initArgs;
  ctx->callback = initArgs.callback ? initArgs.callback : &ctx->defaultCallback;
  ctx->init.callback = ctx->callback;
  // Only the platform's own renderer exists here: any type but Noop gets OpenGL.
  ctx->recording = s_test.recordingEnabled || initArgs.type == RendererType::Noop;
  ctx->renderer = ctx->recording ? createRendererRecording() : createRendererGL();
  // Sizes are stored in 16 bits. s_ctx is not set yet at this point, so returning simply lets the
  // unique_ptr delete the new context.
  if (initArgs.resolution.width == 0 || initArgs.resolution.height == 0 ||
      initArgs.resolution.width > UINT16_MAX || initArgs.resolution.height > UINT16_MAX) {
    return false;
  }
  if (ctx->init.limits.transientVbSize == 0) ctx->init.limits.transientVbSize = 6 << 20;
  if (ctx->init.limits.transientIbSize == 0) ctx->init.limits.transientIbSize = 2 << 20;
  ctx->res.backbufferWidth = uint16_t(initArgs.resolution.width);
  ctx->res.backbufferHeight = uint16_t(initArgs.resolution.height);
  ctx->resetFlags = initArgs.resolution.reset;
  // Published before the back end starts, because trace() and the caps checks go through s_ctx.
  // Ownership stays with the unique_ptr until the end, so a failed start needs only the pointer
  // cleared.
  s_ctx = ctx.get();
  if (!s_ctx->renderer->init(s_ctx->init, s_ctx->caps)) {
    s_ctx = nullptr;
    return false;
  }
  // Written after the back end has been handed caps, so that what it fills in cannot replace the
  // sizes really in use.
  s_ctx->caps.limits.transientVbSize = s_ctx->init.limits.transientVbSize;
  s_ctx->caps.limits.transientIbSize = s_ctx->init.limits.transientIbSize;
  // The CPU times in frame() are in nanoseconds, hence a billion ticks per second.
  s_ctx->stats.cpuTimerFreq = 1000000000;
  s_ctx->stats.width = s_ctx->res.backbufferWidth;
  s_ctx->stats.height = s_ctx->res.backbufferHeight;
  s_ctx->lastFrameTime = std::chrono::steady_clock::now();
  s_ctx->initialized = true;
  startFrame();
  ctx.release();
  return true;
}

// Updates queued since the last frame() still own their memory blocks and will not be executed, so
// they are released here. Otherwise a makeRef() callback would not run. The context is deleted
// after the back end has shut down, since the context owns it.
void shutdown() {
  if (!s_ctx) return;
  // Everything still alive goes with the context; the back end frees its objects in shutdown().
  for (auto& u : s_ctx->frame.updates) freeMemory(u.mem);
  s_ctx->renderer->shutdown();
  delete s_ctx;
  s_ctx = nullptr;
}

// Ratio textures are destroyed and recreated under the same index, so handles held by callers stay
// good, but their contents are lost. The format argument is ignored. Going from 1920x1080 to
// 1280x720 turns a Half texture from 960x540 into 640x360.
void reset(uint32_t width, uint32_t height, uint32_t flags, TextureFormat::Enum) {
  if (!s_ctx || width == 0 || height == 0 || width > UINT16_MAX || height > UINT16_MAX) return;
  s_ctx->resetFlags = flags;
  s_ctx->res.backbufferWidth = uint16_t(width);
  s_ctx->res.backbufferHeight = uint16_t(height);
  s_ctx->stats.width = uint16_t(width);
  s_ctx->stats.height = uint16_t(height);
  s_ctx->renderer->reset(width, height, flags);
  // Textures sized by a back-buffer ratio follow the new size, and so do their frame buffers.
  Resources& res = s_ctx->res;
  std::vector<bool> resized(res.textures.size(), false);
  for (uint16_t i = 0; i < res.textures.size(); ++i) {
    TextureMeta& t = res.textures[i];
    if (!t.live || t.ratio == BackbufferRatio::Count) continue;
    s_ctx->renderer->destroyTexture(i);
    ratioSize(t.ratio, res.backbufferWidth, res.backbufferHeight, t.width, t.height);
    // A texture with a mip chain gets the full chain of its new size; a single-level one stays
    // that way.
    if (t.numMips > 1) t.numMips = mipCount(t.width, t.height);
    s_ctx->renderer->createTexture(i, t, nullptr, 0);
    resized[i] = true;
  }
  // Runs after all textures have their new size, because a frame buffer with several attachments
  // must be rebuilt from finished ones. Frame buffers without a resized attachment are left alone.
  for (uint16_t i = 0; i < res.frameBuffers.size(); ++i) {
    FrameBufferMeta& fb = res.frameBuffers[i];
    if (!fb.live) continue;
    bool any = false;
    for (uint16_t t : fb.attachments) any = any || resized[t];
    if (!any) continue;
    s_ctx->renderer->destroyFrameBuffer(i);
    fb.width = res.textures[fb.attachments[0]].width;
    fb.height = res.textures[fb.attachments[0]].height;
    s_ctx->renderer->createFrameBuffer(i, fb);
  }
}

// Hands the recorded frame to the back end and starts the next. The order matters: execute first,
// then free the update memory it read, then run the queued destroys whose indices the draws used,
// and startFrame() last, since it clears the log. Returns the number of the frame just executed,
// or 0 without a context.
uint32_t frame(bool) {
  if (!s_ctx) return 0;
  auto start = std::chrono::steady_clock::now();
  Frame& f = s_ctx->frame;
  f.number = nextFrameNumber();
  s_test.nextFrameNumber = 0;
  // The tap sees the frame with its number set and before any memory or handle it names is
  // released.
  if (s_frameTap) s_frameTap(f, s_ctx->res, s_frameTapUser);
  s_ctx->renderer->execute(f, s_ctx->res, s_ctx->callback, s_ctx->stats);
  s_ctx->lastFrame = f.number;
  for (auto& u : f.updates) freeMemory(u.mem);
  // Moved out before the loop, so the queue is already empty for the next frame while the destroys
  // run.
  auto pending = std::move(s_ctx->pendingDestroy);
  s_ctx->pendingDestroy.clear();
  for (auto& [kind, idx] : pending) destroyNow(kind, idx);
  auto end = std::chrono::steady_clock::now();
  Stats& st = s_ctx->stats;
  st.cpuTimeBegin = std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count();
  st.cpuTimeEnd = std::chrono::duration_cast<std::chrono::nanoseconds>(end.time_since_epoch()).count();
  // Covers the tap, the execution and the destroys, while cpuTimeFrame below runs from the end of
  // the previous frame() to the end of this one and so includes the caller's own work.
  st.cpuTimeSubmit = st.cpuTimeEnd - st.cpuTimeBegin;
  st.cpuTimeFrame = std::chrono::duration_cast<std::chrono::nanoseconds>(end - s_ctx->lastFrameTime).count();
  s_ctx->lastFrameTime = end;
  // Read before startFrame(), which sets both counters back to 0.
  st.transientVbUsed = int32_t(f.transientVbUsed);
  st.transientIbUsed = int32_t(f.transientIbUsed);
  startFrame();
  return s_ctx->lastFrame;
}

RendererType::Enum getRendererType() { return s_ctx ? s_ctx->renderer->type() : RendererType::Noop; }
const Caps* getCaps() { return s_ctx ? &s_ctx->caps : nullptr; }
const Stats* getStats() { return s_ctx ? &s_ctx->stats : nullptr; }

// ---- memory
// -------------------------------------------------------------------------------------------------

const Memory* alloc(uint32_t size) {
  auto* block = static_cast<MemoryBlock*>(::operator new(sizeof(MemoryBlock) + size));
  block->mem.data = reinterpret_cast<uint8_t*>(block + 1);
  block->mem.size = size;
  block->release = nullptr;
  block->userData = nullptr;
  block->owned = true;
  return &block->mem;
}

const Memory* copy(const void* data, uint32_t size) {
  const Memory* mem = alloc(size);
  if (size) std::memcpy(mem->data, data, size);
  return mem;
}

// Wraps the caller's data without copying. It must stay readable until releaseFn runs: for create
// calls before they return, for queued updates at the end of frame(). With no releaseFn the caller
// has to know that moment itself.
const Memory* makeRef(const void* data, uint32_t size, ReleaseFn releaseFn, void* userData) {
  auto* block =
      new MemoryBlock{{static_cast<uint8_t*>(const_cast<void*>(data)), size}, releaseFn, userData, false};
  return &block->mem;
}

// ---- shaders, programs, uniforms
// ----------------------------------------------------------------------------

ShaderHandle createShader(const Memory* mem) {
  // mem is given up by calling this, so it is freed even when nothing can be created. The create
  // and update calls below keep to the same rule.
  if (!s_ctx || !mem) {
    freeMemory(mem);
    return BGFX_INVALID_HANDLE;
  }
  ShaderHandle result = BGFX_INVALID_HANDLE;
  if (!takeFailure(recording::Failure::Shader)) {
    uint16_t idx = s_ctx->shaders.alloc();
    bool isVertex = false;
    if (idx != kInvalidHandle) {
      // The back end reports through isVertex which stage the shader is for. It is stored with the
      // shader, and createProgram() uses it to refuse a swapped pair.
      if (s_ctx->renderer->createShader(idx, reinterpret_cast<const char*>(mem->data), mem->size, isVertex)) {
        ShaderMeta& m = slot(s_ctx->res.shaders, idx);
        m = ShaderMeta{};
        m.live = true;
        m.vertex = isVertex;
        result = {idx};
      } else {
        s_ctx->shaders.free(idx);
      }
    }
  }
  freeMemory(mem);
  return result;
}

uint16_t getShaderUniforms(ShaderHandle, UniformHandle*, uint16_t) { return 0; }
void setName(ShaderHandle, const char*, int32_t) {}

void destroy(ShaderHandle handle) {
  if (s_ctx && checkLive(liveIn(s_ctx->res.shaders, handle.idx), "destroy(ShaderHandle)")) {
    deferDestroy(Kind::Shader, handle.idx);
  }
}

ProgramHandle createProgram(ShaderHandle vsh, ShaderHandle fsh, bool destroyShaders) {
  if (!s_ctx) return BGFX_INVALID_HANDLE;
  Resources& res = s_ctx->res;
  ProgramHandle result = BGFX_INVALID_HANDLE;
  // Both handles must be live and of the right stage, so passing the same shader twice fails.
  bool ok = liveIn(res.shaders, vsh.idx) && liveIn(res.shaders, fsh.idx) && res.shaders[vsh.idx].vertex &&
            !res.shaders[fsh.idx].vertex;
  if (!ok) {
    trace("createProgram: needs a live vertex and fragment shader");
  } else if (!takeFailure(recording::Failure::Program)) {
    uint16_t idx = s_ctx->programs.alloc();
    if (idx != kInvalidHandle) {
      if (s_ctx->renderer->createProgram(idx, vsh.idx, fsh.idx)) {
        ProgramMeta& p = slot(res.programs, idx);
        p.live = true;
        p.vsh = vsh.idx;
        p.fsh = fsh.idx;
        result = {idx};
      } else {
        s_ctx->programs.free(idx);
      }
    }
  }
  // Applies even if the program could not be made, so a caller that passes true never has to clean
  // up the shaders. They are queued, not freed at once; the second test keeps one shader given
  // twice from being queued twice.
  if (destroyShaders) {
    if (liveIn(res.shaders, vsh.idx)) deferDestroy(Kind::Shader, vsh.idx);
    if (liveIn(res.shaders, fsh.idx) && fsh.idx != vsh.idx) deferDestroy(Kind::Shader, fsh.idx);
  }
  return result;
}

void destroy(ProgramHandle handle) {
  if (s_ctx && checkLive(liveIn(s_ctx->res.programs, handle.idx), "destroy(ProgramHandle)")) {
    deferDestroy(Kind::Program, handle.idx);
  }
}

// Uniforms are shared by name. Asking again with the same type returns the same handle, adds a
// reference and raises the array size to the larger request: 4 then 8 gives 8, and a later 2
// leaves 8. Another type is refused. If a destroy is still pending when the name is asked for
// again, the new reference keeps the uniform alive.
UniformHandle createUniform(const char* name, UniformType::Enum type, uint16_t num) {
  if (!s_ctx || !name || !*name || type == UniformType::End || type >= UniformType::Count) {
    return BGFX_INVALID_HANDLE;
  }
  num = std::max<uint16_t>(num, 1);
  auto it = s_ctx->uniformByName.find(name);
  if (it != s_ctx->uniformByName.end()) {
    UniformMeta& u = s_ctx->res.uniforms[it->second];
    if (u.type != type) {
      trace("createUniform: %s exists with another type", name);
      return BGFX_INVALID_HANDLE;
    }
    u.num = std::max(u.num, num);
    ++u.refs;
    return {it->second};
  }
  if (takeFailure(recording::Failure::Uniform)) return BGFX_INVALID_HANDLE;
  uint16_t idx = s_ctx->uniforms.alloc();
  if (idx == kInvalidHandle) return BGFX_INVALID_HANDLE;
  UniformMeta& u = slot(s_ctx->res.uniforms, idx);
  u.live = true;
  u.name = name;
  u.type = type;
  u.num = num;
  u.refs = 1;
  s_ctx->uniformByName[name] = idx;
  return {idx};
}

void getUniformInfo(UniformHandle handle, UniformInfo& info) {
  // Cleared first, so a dead handle gives an empty name and zeros, not stale data. Longer names
  // are cut to the field with a terminator.
  std::memset(&info, 0, sizeof(info));
  if (!s_ctx || !liveIn(s_ctx->res.uniforms, handle.idx)) return;
  const UniformMeta& u = s_ctx->res.uniforms[handle.idx];
  std::snprintf(info.name, sizeof(info.name), "%s", u.name.c_str());
  info.type = u.type;
  info.num = u.num;
}

void destroy(UniformHandle handle) {
  if (s_ctx && checkLive(liveIn(s_ctx->res.uniforms, handle.idx), "destroy(UniformHandle)")) {
    deferDestroy(Kind::Uniform, handle.idx);
  }
}

// ---- buffers
// --------------------------------------------------------------------------------------------------

VertexLayoutHandle createVertexLayout(const VertexLayout& layout) {
  // A stride of 0 means nothing was added to the layout. The returned handle holds one reference,
  // to be given back with destroy().
  if (!s_ctx || layout.m_stride == 0) return BGFX_INVALID_HANDLE;
  return {layoutHandleFor(layout)};
}

void destroy(VertexLayoutHandle handle) {
  if (s_ctx) deferDestroy(Kind::VertexLayout, handle.idx);
}

namespace {
// Shared by the four buffer kinds; Handle just sets the type returned. mem may be null for a
// dynamic buffer without contents and is freed on every path, so the back end must be done with
// the data when its createBuffer() returns.
template <typename Handle>
Handle createBuffer(Kind kind, const Memory* mem, uint32_t sizeBytes, const VertexLayout* layout,
                    uint16_t flags) {
  Handle result{kInvalidHandle};
  recording::Failure failure = kind == Kind::VertexBuffer          ? recording::Failure::VertexBuffer
                               : kind == Kind::IndexBuffer         ? recording::Failure::IndexBuffer
                               : kind == Kind::DynamicVertexBuffer ? recording::Failure::DynamicVertexBuffer
                                                                   : recording::Failure::DynamicIndexBuffer;
  auto& table = bufferTable(kind);
  auto& handles = bufferHandles(kind);
  if ((layout && layout->m_stride == 0) || sizeBytes == 0) {
    trace("create buffer: empty buffer or layout");
  } else if (!takeFailure(failure)) {
    uint16_t idx = handles.alloc();
    if (idx != kInvalidHandle) {
      if (s_ctx->renderer->createBuffer(isIndexKind(kind),
                                        isDynamicKind(kind) ? Source::Dynamic : Source::Static, idx,
                                        mem ? mem->data : nullptr, sizeBytes)) {
        BufferMeta& b = slot(table, idx);
        b.live = true;
        b.size = sizeBytes;
        b.flags = flags;
        b.index32 = (flags & BGFX_BUFFER_INDEX32) != 0;
        // Can grow the layout table, which is separate from the buffer table, so the reference b
        // stays valid.
        b.layout = layout ? layoutHandleFor(*layout) : kInvalidHandle;
        result.idx = idx;
      } else {
        handles.free(idx);
      }
    }
  }
  freeMemory(mem);
  return result;
}

// offset in bytes, computed wide so that a large start index cannot wrap around to the buffer's start.
void queueBufferUpdate(Update::Kind kind, std::vector<BufferMeta>& table, uint16_t idx, uint64_t offset,
                       const Memory* mem) {
  if (!mem) return;
  // The liveness test comes before table[idx] is read; refused updates free their memory here, as
  // no frame will do it.
  if (!liveIn(table, idx)) {
    trace("update: invalid buffer handle");
    freeMemory(mem);
    return;
  }
  BufferMeta& b = table[idx];
  // With a buffer of 100 bytes, 20 bytes at offset 90 end at 110. If the buffer may grow, it grows
  // to 110 at once, ahead of the queued copy; otherwise the update is cut to 10 bytes. An offset
  // of 100 or more leaves nothing to write and is refused.
  uint64_t end = offset + mem->size;
  if (end > b.size) {
    if ((b.flags & BGFX_BUFFER_ALLOW_RESIZE) && end <= UINT32_MAX) {
      s_ctx->renderer->resizeBuffer(kind == Update::DynamicIb, idx, uint32_t(end));
      b.size = uint32_t(end);
    } else if (offset >= b.size) {
      trace("update: offset %llu beyond a buffer of %u bytes", (unsigned long long)offset, b.size);
      freeMemory(mem);
      return;
    } else {
      trace("update: %u bytes cut to the buffer's end", mem->size);
      const_cast<Memory*>(mem)->size = uint32_t(b.size - offset);
    }
  }
  // The queue owns mem from here on, until frame() or shutdown() frees it. The offset fits 32 bits
  // by now: it lies within the old size or below an end that was checked.
  s_ctx->frame.updates.push_back(Update{kind, idx, uint32_t(offset), 0, 0, 0, 0, 0, 0, mem});
}
}  // namespace

IndexBufferHandle createIndexBuffer(const Memory* mem, uint16_t flags) {
  if (!s_ctx || !mem) {
    freeMemory(mem);
    return BGFX_INVALID_HANDLE;
  }
  return createBuffer<IndexBufferHandle>(Kind::IndexBuffer, mem, mem->size, nullptr, flags);
}

void destroy(IndexBufferHandle handle) {
  if (s_ctx && checkLive(liveIn(s_ctx->res.indexBuffers, handle.idx), "destroy(IndexBufferHandle)")) {
    deferDestroy(Kind::IndexBuffer, handle.idx);
  }
}

VertexBufferHandle createVertexBuffer(const Memory* mem, const VertexLayout& layout, uint16_t flags) {
  if (!s_ctx || !mem) {
    freeMemory(mem);
    return BGFX_INVALID_HANDLE;
  }
  return createBuffer<VertexBufferHandle>(Kind::VertexBuffer, mem, mem->size, &layout, flags);
}

void destroy(VertexBufferHandle handle) {
  if (s_ctx && checkLive(liveIn(s_ctx->res.vertexBuffers, handle.idx), "destroy(VertexBufferHandle)")) {
    deferDestroy(Kind::VertexBuffer, handle.idx);
  }
}

DynamicIndexBufferHandle createDynamicIndexBuffer(uint32_t num, uint16_t flags) {
  if (!s_ctx) return BGFX_INVALID_HANDLE;
  // Multiplied in 64 bits, since a count above about 1.07 billion 32-bit indices would wrap to a
  // small size and pass as valid.
  uint64_t bytes = uint64_t(num) * ((flags & BGFX_BUFFER_INDEX32) ? 4 : 2);
  if (bytes > UINT32_MAX) return BGFX_INVALID_HANDLE;
  return createBuffer<DynamicIndexBufferHandle>(Kind::DynamicIndexBuffer, nullptr, uint32_t(bytes), nullptr,
                                                flags);
}

DynamicIndexBufferHandle createDynamicIndexBuffer(const Memory* mem, uint16_t flags) {
  if (!s_ctx || !mem) {
    freeMemory(mem);
    return BGFX_INVALID_HANDLE;
  }
  return createBuffer<DynamicIndexBufferHandle>(Kind::DynamicIndexBuffer, mem, mem->size, nullptr, flags);
}

void update(DynamicIndexBufferHandle handle, uint32_t startIndex, const Memory* mem) {
  if (!s_ctx) return freeMemory(mem);
  auto& table = s_ctx->res.dynamicIndexBuffers;
  // The index size is fixed by the flags at creation. For a dead handle the 2 has no effect, as
  // queueBufferUpdate() refuses it.
  uint32_t isz = liveIn(table, handle.idx) && table[handle.idx].index32 ? 4 : 2;
  queueBufferUpdate(Update::DynamicIb, table, handle.idx, uint64_t(startIndex) * isz, mem);
}

void destroy(DynamicIndexBufferHandle handle) {
  if (s_ctx &&
      checkLive(liveIn(s_ctx->res.dynamicIndexBuffers, handle.idx), "destroy(DynamicIndexBufferHandle)")) {
    deferDestroy(Kind::DynamicIndexBuffer, handle.idx);
  }
}

DynamicVertexBufferHandle createDynamicVertexBuffer(uint32_t num, const VertexLayout& layout,
                                                    uint16_t flags) {
  if (!s_ctx) return BGFX_INVALID_HANDLE;
  uint64_t bytes = uint64_t(num) * layout.m_stride;
  if (bytes > UINT32_MAX) return BGFX_INVALID_HANDLE;
  return createBuffer<DynamicVertexBufferHandle>(Kind::DynamicVertexBuffer, nullptr, uint32_t(bytes), &layout,
                                                 flags);
}

DynamicVertexBufferHandle createDynamicVertexBuffer(const Memory* mem, const VertexLayout& layout,
                                                    uint16_t flags) {
  if (!s_ctx || !mem) {
    freeMemory(mem);
    return BGFX_INVALID_HANDLE;
  }
  return createBuffer<DynamicVertexBufferHandle>(Kind::DynamicVertexBuffer, mem, mem->size, &layout, flags);
}

void update(DynamicVertexBufferHandle handle, uint32_t startVertex, const Memory* mem) {
  if (!s_ctx) return freeMemory(mem);
  auto& table = s_ctx->res.dynamicVertexBuffers;
  // startVertex counts whole vertices of the layout the buffer was created with, so the stride
  // comes from the stored layout.
  uint32_t stride = liveIn(table, handle.idx) ? s_ctx->res.layouts[table[handle.idx].layout].m_stride : 0;
  queueBufferUpdate(Update::DynamicVb, table, handle.idx, uint64_t(startVertex) * stride, mem);
}

void destroy(DynamicVertexBufferHandle handle) {
  if (s_ctx &&
      checkLive(liveIn(s_ctx->res.dynamicVertexBuffers, handle.idx), "destroy(DynamicVertexBufferHandle)")) {
    deferDestroy(Kind::DynamicVertexBuffer, handle.idx);
  }
}

// How many of num indices still fit. The used bytes are first rounded up to the index size,
// because 16-bit and 32-bit indices share one buffer: after three 16-bit indices 6 bytes are used,
// and 32-bit ones start at 8. allocTransientIndexBuffer() must use the same rounding.
uint32_t getAvailTransientIndexBuffer(uint32_t num, bool index32) {
  if (!s_ctx) return 0;
  uint32_t isz = index32 ? 4 : 2;
  uint32_t used = (s_ctx->frame.transientIbUsed + isz - 1) / isz * isz;
  uint32_t size = s_ctx->init.limits.transientIbSize;
  return used >= size ? 0 : std::min(num, (size - used) / isz);
}

// The start is rounded up to a multiple of the stride, since a draw names it as a vertex number.
// With 100 bytes used and a stride of 24, the next start is 120, vertex 5. The limit is this
// frame's budget, which a test may have lowered.
uint32_t getAvailTransientVertexBuffer(uint32_t num, const VertexLayout& layout) {
  if (!s_ctx || layout.m_stride == 0) return 0;
  uint32_t stride = layout.m_stride;
  uint64_t used = (uint64_t(s_ctx->frame.transientVbUsed) + stride - 1) / stride * stride;
  uint32_t size = s_ctx->frame.transientVbBudget;
  return used >= size ? 0 : std::min<uint32_t>(num, uint32_t((size - used) / stride));
}

// Cuts a piece from the frame's shared index buffer for the caller to fill before frame(). It may
// be shorter than asked: size tells what was granted. If nothing fits, data stays null and the
// handle invalid, and setIndexBuffer() ignores such a piece.
void allocTransientIndexBuffer(TransientIndexBuffer* tib, uint32_t num, bool index32) {
  if (!tib) return;
  *tib = TransientIndexBuffer{nullptr, 0, 0, {kInvalidHandle}, !index32};
  if (!s_ctx) return;
  uint32_t isz = index32 ? 4 : 2;
  uint32_t n = getAvailTransientIndexBuffer(num, index32);
  if (n == 0) return;
  uint32_t offset = (s_ctx->frame.transientIbUsed + isz - 1) / isz * isz;
  tib->data = s_ctx->frame.transientIb.data() + offset;
  tib->size = n * isz;
  tib->startIndex = offset / isz;
  // There is one transient index buffer and no table behind it, so 0 just marks the piece as
  // valid.
  tib->handle.idx = 0;
  s_ctx->frame.transientIbUsed = offset + n * isz;
}

// Works like allocTransientIndexBuffer(), with the stride as the unit. The piece can be shorter
// than asked, and data stays null when no vertex fits.
void allocTransientVertexBuffer(TransientVertexBuffer* tvb, uint32_t num, const VertexLayout& layout) {
  if (!tvb) return;
  *tvb = TransientVertexBuffer{nullptr, 0, 0, layout.m_stride, {kInvalidHandle}, {kInvalidHandle}};
  if (!s_ctx) return;
  uint32_t n = getAvailTransientVertexBuffer(num, layout);
  if (n == 0) return;
  uint32_t stride = layout.m_stride;
  uint32_t offset = (s_ctx->frame.transientVbUsed + stride - 1) / stride * stride;
  tvb->data = s_ctx->frame.transientVb.data() + offset;
  tvb->size = n * stride;
  tvb->startVertex = offset / stride;
  tvb->handle.idx = 0;
  // Transient layouts are cached by description for the life of the context.
  auto it = s_ctx->layoutByHash.find(layout.m_hash);
  // A known layout is used without taking a reference, which is enough because destroys wait until
  // the frame has executed. A new one starts with a count of 1 that this path does not give back,
  // and that keeps it cached.
  tvb->layoutHandle.idx = it != s_ctx->layoutByHash.end() ? it->second : layoutHandleFor(layout);
  s_ctx->frame.transientVbUsed = offset + n * stride;
}

// ---- textures
// -------------------------------------------------------------------------------------------------

void calcTextureSize(TextureInfo& info, uint16_t width, uint16_t height, uint16_t depth, bool cubeMap,
                     bool hasMips, uint16_t numLayers, TextureFormat::Enum format) {
  info.format = format;
  info.width = width;
  info.height = height;
  info.depth = std::max<uint16_t>(depth, 1);
  info.numLayers = std::max<uint16_t>(numLayers, 1);
  // Mips are worked out from width and height; depth plays no part in the level count or the size.
  info.numMips = hasMips ? mipCount(width, height) : 1;
  info.bitsPerPixel = bimg::getBitsPerPixel(bimg::TextureFormat::Enum(format));
  info.cubeMap = cubeMap;
  info.storageSize =
      uint32_t(mipChainSize(format, width, height, info.numMips) * info.numLayers * (cubeMap ? 6 : 1));
}

bool isTextureValid(uint16_t depth, bool cubeMap, uint16_t numLayers, TextureFormat::Enum format,
                    uint64_t flags) {
  if (!s_ctx || format >= TextureFormat::Count || format == TextureFormat::Unknown ||
      format == TextureFormat::UnknownDepth) {
    return false;
  }
  if (depth > 1 || cubeMap || numLayers > 1) return false;  // 2D textures only
  uint16_t caps = s_ctx->caps.formats[format];
  // The caps table decides what the device can do, so a context is needed. A format without the 2D
  // bit is refused whatever the flags.
  if (!(caps & BGFX_CAPS_FORMAT_TEXTURE_2D)) return false;
  if ((flags & BGFX_TEXTURE_RT_MASK) && !(caps & BGFX_CAPS_FORMAT_TEXTURE_FRAMEBUFFER)) return false;
  // The sample-count field holds 1 for a plain render target: only 2 and above ask for multisampling.
  bool msaa = ((flags & BGFX_TEXTURE_RT_MSAA_MASK) >> BGFX_TEXTURE_RT_MSAA_SHIFT) > 1;
  if (msaa && !(caps & BGFX_CAPS_FORMAT_TEXTURE_FRAMEBUFFER_MSAA)) return false;
  // Blit targets and read-back textures must be uncompressed.
  if ((flags & (BGFX_TEXTURE_BLIT_DST | BGFX_TEXTURE_READ_BACK)) &&
      bimg::isCompressed(bimg::TextureFormat::Enum(format))) {
    return false;
  }
  return true;
}

TextureHandle createTexture(const Memory* mem, uint64_t flags, uint8_t skip, TextureInfo* info) {
  TextureHandle result = BGFX_INVALID_HANDLE;
  if (!s_ctx || !mem) {
    freeMemory(mem);
    return result;
  }
  bimg::ImageContainer ic;
  bimg::ImageMip mip{};
  // The checks run in this order because each relies on the one before. Asking for the last mip
  // level proves that the file holds the whole chain before any size is taken from it.
  if (!bimg::imageParse(ic, mem->data, mem->size)) {
    trace("createTexture: not a texture file");
  } else if (ic.m_cubeMap || ic.m_depth > 1 || ic.m_numLayers > 1) {
    trace("createTexture: only 2D textures are supported");
  } else if (!bimg::imageGetRawData(ic, 0, uint8_t(ic.m_numMips - 1), mem->data, mem->size, mip)) {
    trace("createTexture: truncated mip chain");
  } else {
    // At least the smallest level is kept, however many are to be skipped. With 9 levels and a
    // skip of 2, creation starts at level 2 and makes 7; a skip of 20 leaves the last one.
    uint8_t first = std::min<uint8_t>(skip, uint8_t(ic.m_numMips - 1));
    bimg::ImageMip top{};
    bimg::imageGetRawData(ic, 0, first, mem->data, mem->size, top);
    // From the start of the first kept level to the end of the last one. This relies on the levels
    // lying one after another in the file, largest first.
    uint32_t bytes = uint32_t(mip.m_data + mip.m_size - top.m_data);
    result = createTextureInternal(uint16_t(top.m_width), uint16_t(top.m_height),
                                   uint8_t(ic.m_numMips - first), TextureFormat::Enum(ic.m_format), flags,
                                   top.m_data, bytes, ic.m_hasAlpha, BackbufferRatio::Count);
    if (info && isValid(result)) {
      // Filled in for a single level first; the two lines below put in the real level count and
      // the bytes actually used after the skip.
      calcTextureSize(*info, uint16_t(top.m_width), uint16_t(top.m_height), 1, false, false, 1,
                      TextureFormat::Enum(ic.m_format));
      info->numMips = uint8_t(ic.m_numMips - first);
      info->storageSize = bytes;
    }
  }
  freeMemory(mem);
  return result;
}

TextureHandle createTexture2D(uint16_t width, uint16_t height, bool hasMips, uint16_t numLayers,
                              TextureFormat::Enum format, uint64_t flags, const Memory* mem) {
  if (!s_ctx) {
    freeMemory(mem);
    return BGFX_INVALID_HANDLE;
  }
  TextureHandle result = BGFX_INVALID_HANDLE;
  if (numLayers > 1) {
    trace("createTexture2D: texture arrays are not supported");
  } else {
    uint8_t mips = hasMips ? mipCount(width, height) : 1;
    // Data for only the first mip of a mipped texture is accepted; the rest starts empty.
    uint32_t size = mem ? mem->size : 0;
    if (mem && hasMips && size < mipChainSize(format, width, height, mips) &&
        mipChainSize(format, width, height, mips) <= UINT32_MAX) {
      // Data between one level and the full chain counts as the first level only. For 256x256 at
      // 32 bits, the first level is 262144 bytes and the chain 349524: with 300000 given, 262144
      // are used. Less than the first level does not match below and is refused by
      // createTextureInternal().
      size = uint32_t(std::min<uint64_t>(size, mipChainSize(format, width, height, 1)));
      if (size == mipChainSize(format, width, height, 1)) {
        // The back end expects the complete chain, so the first level is copied to the front of a
        // zeroed one. The size test above keeps this allocation below 4 GiB.
        std::vector<uint8_t> chain(mipChainSize(format, width, height, mips), 0);
        std::memcpy(chain.data(), mem->data, size);
        result = createTextureInternal(width, height, mips, format, flags, chain.data(),
                                       uint32_t(chain.size()), true, BackbufferRatio::Count);
        freeMemory(mem);
        return result;
      }
    }
    result = createTextureInternal(width, height, mips, format, flags, mem ? mem->data : nullptr, size, true,
                                   BackbufferRatio::Count);
  }
  freeMemory(mem);
  return result;
}

TextureHandle createTexture2D(BackbufferRatio::Enum ratio, bool hasMips, uint16_t numLayers,
                              TextureFormat::Enum format, uint64_t flags) {
  // The ratio is stored with the texture, so reset() can compute its size anew. Textures of fixed
  // size carry Count there and are passed over.
  if (!s_ctx || ratio >= BackbufferRatio::Count || numLayers > 1) return BGFX_INVALID_HANDLE;
  uint16_t w, h;
  ratioSize(ratio, s_ctx->res.backbufferWidth, s_ctx->res.backbufferHeight, w, h);
  return createTextureInternal(w, h, hasMips ? mipCount(w, h) : 1, format, flags, nullptr, 0, true, ratio);
}

// Queues a copy of a rectangle into one mip level; the back end makes it in the next frame(). mem
// is taken over and freed on refusal. Updates with part of the rectangle outside the level are
// refused as a whole, not clipped, unlike blit().
void updateTexture2D(TextureHandle handle, uint16_t layer, uint8_t mip, uint16_t x, uint16_t y,
                     uint16_t width, uint16_t height, const Memory* mem, uint16_t pitch) {
  if (!s_ctx || !mem) return freeMemory(mem);
  if (!checkLive(liveIn(s_ctx->res.textures, handle.idx), "updateTexture2D")) return freeMemory(mem);
  const TextureMeta& t = s_ctx->res.textures[handle.idx];
  uint32_t mw = std::max(1, t.width >> mip), mh = std::max(1, t.height >> mip);
  uint32_t bpp = bimg::getBitsPerPixel(bimg::TextureFormat::Enum(t.format));
  bool compressed = bimg::isCompressed(bimg::TextureFormat::Enum(t.format));
  if (layer != 0 || mip >= t.numMips || width == 0 || height == 0 || uint32_t(x) + width > mw ||
      uint32_t(y) + height > mh || compressed) {
    trace("updateTexture2D: region outside the texture or texture not updatable");
    return freeMemory(mem);
  }
  uint32_t rowBytes = width * bpp / 8;
  // UINT16_MAX as pitch means rows without gaps.
  uint32_t rowPitch = pitch == UINT16_MAX ? rowBytes : pitch;
  // The last row needs just its own bytes, not a full pitch. For 10x4 pixels of 4 bytes at a pitch
  // of 64, 64 * 3 + 40 = 232 bytes are enough.
  if (rowPitch < rowBytes || uint64_t(rowPitch) * (height - 1) + rowBytes > mem->size) {
    trace("updateTexture2D: %u bytes too few for %ux%u", mem->size, width, height);
    return freeMemory(mem);
  }
  Update u{Update::Texture, handle.idx, 0, mip, x, y, width, height, rowPitch, mem};
  s_ctx->frame.updates.push_back(u);
}

// The read is queued with the caller's pointer, so data must stay valid and large enough for the
// level until its frame is done. The returned value is the number of the frame that carries the
// read, to be compared with what frame() returns; UINT32_MAX means refused.
uint32_t readTexture(TextureHandle handle, void* data, uint8_t mip) {
  if (!s_ctx || !data || !liveIn(s_ctx->res.textures, handle.idx)) return UINT32_MAX;
  const TextureMeta& t = s_ctx->res.textures[handle.idx];
  if (!(t.flags & BGFX_TEXTURE_READ_BACK) || mip >= t.numMips) {
    trace("readTexture: not a read-back texture");
    return UINT32_MAX;
  }
  if (takeFailure(recording::Failure::ReadTexture)) return UINT32_MAX;
  s_ctx->frame.reads.push_back(ReadCmd{handle.idx, mip, data});
  return nextFrameNumber();
}

void setName(TextureHandle, const char*, int32_t) {}

void destroy(TextureHandle handle) {
  if (s_ctx && checkLive(liveIn(s_ctx->res.textures, handle.idx), "destroy(TextureHandle)")) {
    deferDestroy(Kind::Texture, handle.idx);
  }
}

FrameBufferHandle createFrameBuffer(uint16_t width, uint16_t height, TextureFormat::Enum format,
                                    uint64_t textureFlags) {
  if (!s_ctx) return BGFX_INVALID_HANDLE;
  // The render-target flag is added here, since the attachment check below refuses textures
  // without it.
  TextureHandle t = createTexture2D(width, height, false, 1, format, textureFlags | BGFX_TEXTURE_RT);
  if (!isValid(t)) return BGFX_INVALID_HANDLE;
  FrameBufferHandle fb = createFrameBuffer(1, &t, true);
  // Destroyed at once rather than queued: the handle has not left this function, so no recorded
  // draw can name it.
  if (!isValid(fb)) destroyNow(Kind::Texture, t.idx);
  return fb;
}

FrameBufferHandle createFrameBuffer(BackbufferRatio::Enum ratio, TextureFormat::Enum format,
                                    uint64_t textureFlags) {
  if (!s_ctx) return BGFX_INVALID_HANDLE;
  TextureHandle t = createTexture2D(ratio, false, 1, format, textureFlags | BGFX_TEXTURE_RT);
  if (!isValid(t)) return BGFX_INVALID_HANDLE;
  FrameBufferHandle fb = createFrameBuffer(1, &t, true);
  if (!isValid(fb)) destroyNow(Kind::Texture, t.idx);
  return fb;
}

// The first attachment sets the size and the others must match it. At most one may be a depth
// format and eight colour. With destroyTextures the textures go when the frame buffer does, but on
// failure they stay with the caller.
FrameBufferHandle createFrameBuffer(uint8_t num, const TextureHandle* handles, bool destroyTextures) {
  if (!s_ctx || num == 0 || !handles) return BGFX_INVALID_HANDLE;
  Resources& res = s_ctx->res;
  FrameBufferMeta meta;
  meta.live = true;
  meta.ownsTextures = destroyTextures;
  int colour = 0, depth = 0;
  for (uint8_t i = 0; i < num; ++i) {
    if (!liveIn(res.textures, handles[i].idx) ||
        !(res.textures[handles[i].idx].flags & BGFX_TEXTURE_RT_MASK)) {
      trace("createFrameBuffer: attachment %u is not a render target", i);
      return BGFX_INVALID_HANDLE;
    }
    const TextureMeta& t = res.textures[handles[i].idx];
    if (i == 0) {
      meta.width = t.width;
      meta.height = t.height;
    } else if (t.width != meta.width || t.height != meta.height) {
      trace("createFrameBuffer: attachments differ in size");
      return BGFX_INVALID_HANDLE;
    }
    (bimg::isDepth(bimg::TextureFormat::Enum(t.format)) ? depth : colour)++;
    meta.attachments.push_back(handles[i].idx);
  }
  if (depth > 1 || colour > 8) return BGFX_INVALID_HANDLE;
  if (takeFailure(recording::Failure::FrameBuffer)) return BGFX_INVALID_HANDLE;
  uint16_t idx = s_ctx->frameBuffers.alloc();
  if (idx == kInvalidHandle) return BGFX_INVALID_HANDLE;
  if (!s_ctx->renderer->createFrameBuffer(idx, meta)) {
    s_ctx->frameBuffers.free(idx);
    return BGFX_INVALID_HANDLE;
  }
  slot(res.frameBuffers, idx) = meta;
  return {idx};
}

TextureHandle getTexture(FrameBufferHandle handle, uint8_t attachment) {
  if (!s_ctx || !liveIn(s_ctx->res.frameBuffers, handle.idx)) return BGFX_INVALID_HANDLE;
  const auto& a = s_ctx->res.frameBuffers[handle.idx].attachments;
  // The index follows the order given at creation, with depth counted like any other attachment.
  return attachment < a.size() ? TextureHandle{a[attachment]} : TextureHandle BGFX_INVALID_HANDLE;
}

void destroy(FrameBufferHandle handle) {
  if (s_ctx && checkLive(liveIn(s_ctx->res.frameBuffers, handle.idx), "destroy(FrameBufferHandle)")) {
    deferDestroy(Kind::FrameBuffer, handle.idx);
  }
}

// ---- views
// --------------------------------------------------------------------------------------------------------

namespace {
// Null without a context or for an id out of range, so the setters below ignore such calls. View
// settings sit in the resources, not in the frame: startFrame() leaves them alone and they hold
// until changed or reset.
ViewState* view(ViewId id) { return s_ctx && id < kMaxViews ? &s_ctx->res.views[id] : nullptr; }
}  // namespace

void setViewName(ViewId id, const char* name, int32_t len) {
  if (ViewState* v = view(id)) {
    // INT32_MAX as length means a terminated string. Other lengths are taken as given, and a
    // negative one gives an empty name.
    v->name = name ? std::string(name, len == INT32_MAX ? std::strlen(name) : size_t(std::max(len, 0))) : "";
  }
}

void setViewRect(ViewId id, uint16_t x, uint16_t y, uint16_t width, uint16_t height) {
  if (ViewState* v = view(id)) {
    v->x = x;
    v->y = y;
    v->width = width;
    v->height = height;
    // Count switches resolveViewRect() to the explicit size. Without it a ratio set earlier on
    // this view would still win.
    v->ratio = BackbufferRatio::Count;
  }
}

void setViewRect(ViewId id, uint16_t x, uint16_t y, BackbufferRatio::Enum ratio) {
  if (ViewState* v = view(id)) {
    v->x = x;
    v->y = y;
    // A bad ratio must not be stored as Count, which would bring an old explicit width and height
    // back into use; Equal covers the full back buffer.
    v->ratio = ratio < BackbufferRatio::Count ? ratio : BackbufferRatio::Equal;
  }
}

void setViewScissor(ViewId id, uint16_t x, uint16_t y, uint16_t width, uint16_t height) {
  if (ViewState* v = view(id)) {
    v->scissor[0] = x;
    v->scissor[1] = y;
    v->scissor[2] = width;
    v->scissor[3] = height;
  }
}

void setViewClear(ViewId id, uint16_t flags, uint32_t rgba, float depth, uint8_t stencil) {
  if (ViewState* v = view(id)) {
    v->clearFlags = flags;
    v->clearRgba = rgba;
    v->clearDepth = depth;
    v->clearStencil = stencil;
  }
}

void setViewMode(ViewId id, ViewMode::Enum mode) {
  if (ViewState* v = view(id)) v->mode = mode < ViewMode::Count ? mode : ViewMode::Default;
}

void setViewFrameBuffer(ViewId id, FrameBufferHandle handle) {
  if (ViewState* v = view(id)) {
    // An invalid handle is a legal request for the back buffer and passes silently. A dead one is
    // reported and then treated the same way.
    if (isValid(handle) && !liveIn(s_ctx->res.frameBuffers, handle.idx)) {
      trace("setViewFrameBuffer: invalid frame buffer, view %u uses the back buffer", id);
      handle.idx = kInvalidHandle;
    }
    v->fb = handle;
  }
}

void setViewTransform(ViewId id, const void* viewMtx, const void* proj) {
  if (ViewState* v = view(id)) {
    static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The matrices are copied, so the caller's memory is free to change after the call. A null
    // pointer gives the identity.
    std::memcpy(v->view, viewMtx ? viewMtx : identity, sizeof(v->view));
    std::memcpy(v->proj, proj ? proj : identity, sizeof(v->proj));
    v->hasTransform = true;
  }
}

void resetView(ViewId id) {
  if (ViewState* v = view(id)) *v = ViewState{};
}

// ---- draw state
// --------------------------------------------------------------------------------------------------

void setMarker(const char*, int32_t) {}

// Like the other draw setters, this changes the pending draw, not anything recorded. It holds for
// the next submits until one of them, or discard(), drops the state.
void setState(uint64_t state, uint32_t rgba) {
  if (!s_ctx) return;
  s_ctx->draw.state = state;
  s_ctx->draw.rgba = rgba;
}

uint16_t setScissor(uint16_t x, uint16_t y, uint16_t width, uint16_t height) {
  if (!s_ctx) return UINT16_MAX;
  s_ctx->draw.scissor[0] = x;
  s_ctx->draw.scissor[1] = y;
  s_ctx->draw.scissor[2] = width;
  s_ctx->draw.scissor[3] = height;
  // Scissor rectangles are not cached, so the value returned is the invalid mark. The overload
  // that takes such an index clears the scissor, whatever the value.
  return UINT16_MAX;
}

void setScissor(uint16_t) {
  if (!s_ctx) return;
  std::fill(std::begin(s_ctx->draw.scissor), std::end(s_ctx->draw.scissor), 0);
}

namespace {
// The slow path of setTransform(), for several matrices at once or a log that has to grow. The
// index is taken before appending and so names the first matrix of the group.
[[gnu::noinline]] uint32_t appendTransforms(Context& ctx, const float* mtx, uint16_t num) {
  FloatLog& m = ctx.frame.matrices;
  const uint32_t index = uint32_t(m.size() / 16);
  m.append(mtx, 16 * size_t(num));
  ctx.draw.matrix = index;
  ctx.draw.numMatrices = num;
  return index;
}
}  // namespace

uint32_t setTransform(const void* mtx, uint16_t num) {
  Context* ctx = s_ctx;
  if (!ctx || !mtx || num == 0) return 0;
  // Nearly every call is one matrix into room the log already has: that path needs no frame of its own.
  FloatLog& m = ctx->frame.matrices;
  // Taken before the append, it is the place the new matrix will get. The first one set in a frame
  // gets 1, since 0 is the identity. Callers may keep the index for setTransform(cache, num) until
  // the end of the frame.
  const uint32_t index = uint32_t(m.size() / 16);
  if (num != 1 || !m.appendMatrixInRoom(static_cast<const float*>(mtx)))
    return appendTransforms(*ctx, static_cast<const float*>(mtx), num);
  ctx->draw.matrix = index;
  ctx->draw.numMatrices = 1;
  return index;
}

namespace {
[[gnu::cold, gnu::noinline]] void traceTransformOutOfRange(uint32_t cache) {
  trace("setTransform: cache index %u out of range", cache);
}
}  // namespace

void setTransform(uint32_t cache, uint16_t num) {
  Context* ctx = s_ctx;
  if (!ctx) return;
  // Reuses matrices already logged in this frame. The count is cut to what exists: with 10 in the
  // log, index 8 and a count of 5 give 2. An index past the end, or a count of 0, leaves the
  // draw's transform as it was.
  const uint32_t count = uint32_t(ctx->frame.matrices.size() / 16);
  if (cache >= count || num == 0) [[unlikely]] {
    traceTransformOutOfRange(cache);
    return;
  }
  ctx->draw.matrix = cache;
  ctx->draw.numMatrices = uint16_t(std::min<uint32_t>(num, count - cache));
}

void setUniform(UniformHandle handle, const void* value, uint16_t num) {
  Context* ctx = s_ctx;
  if (!ctx || !value || !checkLive(liveIn(ctx->res.uniforms, handle.idx), "setUniform")) return;
  const UniformMeta& u = ctx->res.uniforms[handle.idx];
  // UINT16_MAX asks for the whole array. Larger counts are cut to the declared size, so value must
  // hold that many elements, each as many floats as the type takes.
  if (num == UINT16_MAX) num = u.num;
  num = std::min(num, u.num);
  if (num == 0) return;
  Frame& f = ctx->frame;
  const uint32_t n = num * uniformFloats(u.type);
  const uint32_t offset = uint32_t(f.uniformData.size());
  // Values are logged, not applied: the same uniform set twice makes two entries, and each draw
  // records which stretch of the log came before it.
  f.uniformData.append(static_cast<const float*>(value), n);
  f.uniformLog.push_back(UniformSet{handle.idx, num, offset});
}

namespace {
// Range values for static and dynamic buffers are stored as given, with UINT32_MAX as the count
// when the caller names no range. Transient ones arrive already cut to their piece.
void setIndex(Source source, uint16_t handle, uint32_t first, uint32_t num, bool index32) {
  s_ctx->draw.ib = IndexStream{source, handle, first, num, index32};
}
void setVertex(uint8_t stream, Source source, uint16_t handle, uint32_t start, uint32_t num,
               uint16_t layout) {
  if (stream != 0) {
    trace("setVertexBuffer: only stream 0 is supported");
    return;
  }
  s_ctx->draw.vb = VertexStream{source, handle, start, num, layout};
}
}  // namespace

void setIndexBuffer(IndexBufferHandle handle) { setIndexBuffer(handle, 0, UINT32_MAX); }

void setIndexBuffer(IndexBufferHandle handle, uint32_t firstIndex, uint32_t numIndices) {
  if (!s_ctx || !checkLive(liveIn(s_ctx->res.indexBuffers, handle.idx), "setIndexBuffer")) return;
  setIndex(Source::Static, handle.idx, firstIndex, numIndices, s_ctx->res.indexBuffers[handle.idx].index32);
}

void setIndexBuffer(DynamicIndexBufferHandle handle) { setIndexBuffer(handle, 0, UINT32_MAX); }

void setIndexBuffer(DynamicIndexBufferHandle handle, uint32_t firstIndex, uint32_t numIndices) {
  if (!s_ctx || !checkLive(liveIn(s_ctx->res.dynamicIndexBuffers, handle.idx), "setIndexBuffer")) return;
  setIndex(Source::Dynamic, handle.idx, firstIndex, numIndices,
           s_ctx->res.dynamicIndexBuffers[handle.idx].index32);
}

void setIndexBuffer(const TransientIndexBuffer* tib) {
  if (tib) setIndexBuffer(tib, 0, UINT32_MAX);
}

void setIndexBuffer(const TransientIndexBuffer* tib, uint32_t firstIndex, uint32_t numIndices) {
  if (!s_ctx || !tib || !tib->data) return;
  uint32_t isz = tib->isIndex16 ? 2 : 4;
  uint32_t total = tib->size / isz;
  // Both are cut to the piece, since its neighbours in the shared buffer belong to other
  // allocations. A piece of 36 indices starting at 100, with first 30 and count 10, gives start
  // 130 and count 6.
  firstIndex = std::min(firstIndex, total);
  numIndices = std::min(numIndices, total - firstIndex);
  setIndex(Source::Transient, 0, tib->startIndex + firstIndex, numIndices, !tib->isIndex16);
}

void setVertexBuffer(uint8_t stream, VertexBufferHandle handle) {
  setVertexBuffer(stream, handle, 0, UINT32_MAX);
}

void setVertexBuffer(uint8_t stream, VertexBufferHandle handle, uint32_t startVertex, uint32_t numVertices) {
  if (!s_ctx || !checkLive(liveIn(s_ctx->res.vertexBuffers, handle.idx), "setVertexBuffer")) return;
  setVertex(stream, Source::Static, handle.idx, startVertex, numVertices,
            s_ctx->res.vertexBuffers[handle.idx].layout);
}

void setVertexBuffer(uint8_t stream, DynamicVertexBufferHandle handle) {
  setVertexBuffer(stream, handle, 0, UINT32_MAX);
}

void setVertexBuffer(uint8_t stream, DynamicVertexBufferHandle handle, uint32_t startVertex,
                     uint32_t numVertices) {
  if (!s_ctx || !checkLive(liveIn(s_ctx->res.dynamicVertexBuffers, handle.idx), "setVertexBuffer")) return;
  setVertex(stream, Source::Dynamic, handle.idx, startVertex, numVertices,
            s_ctx->res.dynamicVertexBuffers[handle.idx].layout);
}

void setVertexBuffer(uint8_t stream, const TransientVertexBuffer* tvb) {
  if (tvb) setVertexBuffer(stream, tvb, 0, UINT32_MAX);
}

void setVertexBuffer(uint8_t stream, const TransientVertexBuffer* tvb, uint32_t startVertex,
                     uint32_t numVertices) {
  if (!s_ctx || !tvb || !tvb->data || tvb->stride == 0) return;
  uint32_t total = tvb->size / tvb->stride;
  // Same clamping as for transient indices, counted in vertices: the start moves from the piece to
  // the shared buffer when startVertex is added below.
  startVertex = std::min(startVertex, total);
  numVertices = std::min(numVertices, total - startVertex);
  setVertex(stream, Source::Transient, 0, tvb->startVertex + startVertex, numVertices, tvb->layoutHandle.idx);
}

void setVertexCount(uint32_t numVertices) {
  // Stays until the vertex streams are discarded, which sets it back to UINT32_MAX.
  if (s_ctx) s_ctx->draw.numVerticesOverride = numVertices;
}

namespace {
// The sampler uniform is given the stage when the draw runs, from the binding: nothing is logged here.
inline void bind(Context& ctx, uint8_t stage, uint16_t sampler, uint16_t texture, uint32_t flags) {
  Binding& b = ctx.draw.bindings[stage];
  b.texture = texture;
  b.sampler = sampler;
  b.flags = flags;
}

// A texture that is not live is bound as none. Out of line, reached only by a tail call, so that the common
// path of setTexture needs no frame of its own.
[[gnu::cold, gnu::noinline]] void bindInvalidTexture(uint8_t stage, uint16_t sampler, uint32_t flags) {
  trace("setTexture: invalid texture on stage %u", stage);
  bind(*s_ctx, stage, sampler, kInvalidHandle, flags);
}
}  // namespace

void setTexture(uint8_t stage, UniformHandle sampler, TextureHandle handle, uint32_t flags) {
  Context* ctx = s_ctx;
  if (!ctx || stage >= kMaxTextureSamplers) return;
  // An invalid handle is a plain way to unbind a stage and goes down the common path; a dead one
  // also ends up as none, but with a trace.
  if (isValid(handle) && !liveIn(ctx->res.textures, handle.idx)) [[unlikely]]
    return bindInvalidTexture(stage, sampler.idx, flags);
  bind(*ctx, stage, sampler.idx, handle.idx, flags);
}

namespace {
// Every draw ends by emptying its bindings. An empty binding is the same eight bytes on every stage: they
// are written as such, all sixteen spelled out, which the compiler turns into a few wide stores.
template <size_t... Stage>
void emptyBindings(std::array<Binding, kMaxTextureSamplers>& bindings, std::index_sequence<Stage...>) {
  // The byte copies below rely on a binding being exactly eight bytes. Adding a field to it stops
  // the build here instead of letting the writes go wrong.
  static_assert(sizeof(Binding) == sizeof(uint64_t) && std::is_trivially_copyable_v<Binding>);
  const Binding none{};
  uint64_t empty;
  std::memcpy(&empty, &none, sizeof(empty));
  auto* out = reinterpret_cast<unsigned char*>(bindings.data());
  (std::memcpy(out + Stage * sizeof(empty), &empty, sizeof(empty)), ...);
}

// Resets the chosen parts of a draw. With kAll the tests vanish at compile time and flags is not
// looked at. A field added to DrawCall needs its reset in one of these parts, or its value leaks
// from one submit into the next.
template <bool kAll>
[[gnu::always_inline]] inline void discardParts(DrawCall& d, uint8_t flags) {
  if (kAll || (flags & BGFX_DISCARD_BINDINGS))
    emptyBindings(d.bindings, std::make_index_sequence<kMaxTextureSamplers>{});
  if (kAll || (flags & BGFX_DISCARD_INDEX_BUFFER)) d.ib = IndexStream{};
  if (kAll || (flags & BGFX_DISCARD_STATE)) {
    d.state = BGFX_STATE_DEFAULT;
    d.rgba = 0;
    std::fill(std::begin(d.scissor), std::end(d.scissor), 0);
  }
  if (kAll || (flags & BGFX_DISCARD_TRANSFORM)) {
    // Back to the identity that startFrame() puts at index 0.
    d.matrix = 0;
    d.numMatrices = 1;
  }
  if (kAll || (flags & BGFX_DISCARD_VERTEX_STREAMS)) {
    d.vb = VertexStream{};
    d.numVerticesOverride = UINT32_MAX;
  }
}

void discardAll(DrawCall& d) { discardParts<true>(d, BGFX_DISCARD_ALL); }

void applyDiscard(uint8_t flags) { discardParts<false>(s_ctx->draw, flags); }

// Turns the pending state into a recorded draw by copying it, so later setters cannot change it.
// submitIndex keeps the order of submission within the frame. The flags then decide which parts of
// the pending state survive for the next draw.
void record(ViewId id, uint16_t program, bool touchOnly, uint8_t flags) {
  Frame& f = s_ctx->frame;
  DrawCall& d = f.draws.emplace_back(s_ctx->draw);
  d.submitIndex = s_ctx->submitCount++;
  d.view = id;
  d.program = program;
  d.touchOnly = touchOnly;
  // The draw owns the log entries from the mark up to the present end. With the mark at 3 and 5
  // entries logged, it gets 3 and 4, and the next draw starts at 5.
  d.uniformBegin = s_ctx->uniformMark;
  d.uniformEnd = uint32_t(f.uniformLog.size());
  s_ctx->uniformMark = d.uniformEnd;
  // Nearly every submit discards everything: that case is written out here, without a test per part.
  if (flags == BGFX_DISCARD_ALL)
    discardAll(s_ctx->draw);
  else
    applyDiscard(flags);
}
}  // namespace

// Records an entry without a program, so the view appears in the frame even if nothing is drawn to
// it. The pending state is kept for the next submit, but uniforms set so far go into this entry's
// range.
void touch(ViewId id) {
  if (!s_ctx || id >= kMaxViews) return;
  DrawCall saved = s_ctx->draw;
  record(id, kInvalidHandle, true, BGFX_DISCARD_NONE);
  s_ctx->draw = saved;
}

namespace {
[[gnu::cold, gnu::noinline]] void traceInvalidProgram() { trace("submit: invalid program"); }
}  // namespace

void submit(ViewId id, ProgramHandle program, uint32_t, uint8_t flags) {
  if (!s_ctx || id >= kMaxViews) return;
  bool valid = liveIn(s_ctx->res.programs, program.idx);
  if (isValid(program) && !valid) [[unlikely]] traceInvalidProgram();
  // A submit without a live program still becomes an entry that touches the view, and it still
  // uses up the uniforms and discards state. What follows thus behaves the same whether or not the
  // program was valid.
  record(id, valid ? program.idx : kInvalidHandle, !valid, flags);
}

void discard(uint8_t flags) {
  if (!s_ctx) return;
  applyDiscard(flags);
  // Uniforms set since the last submit are skipped whatever the flags: moving the mark keeps them
  // out of the next draw's range and out of what startFrame() carries over.
  s_ctx->uniformMark = uint32_t(s_ctx->frame.uniformLog.size());
}

void blit(ViewId id, TextureHandle dst, uint16_t dstX, uint16_t dstY, TextureHandle src, uint16_t srcX,
          uint16_t srcY, uint16_t width, uint16_t height) {
  blit(id, dst, 0, dstX, dstY, 0, src, 0, srcX, srcY, 0, width, height, 0);
}

// Queues a copy in the given view. The z and depth arguments are ignored, as textures here are 2D.
// The destination must have been created as a blit target.
void blit(ViewId id, TextureHandle dst, uint8_t dstMip, uint16_t dstX, uint16_t dstY, uint16_t,
          TextureHandle src, uint8_t srcMip, uint16_t srcX, uint16_t srcY, uint16_t, uint16_t width,
          uint16_t height, uint16_t) {
  if (!s_ctx || id >= kMaxViews) return;
  Resources& res = s_ctx->res;
  if (!liveIn(res.textures, dst.idx) || !liveIn(res.textures, src.idx)) {
    trace("blit: invalid texture");
    return;
  }
  const TextureMeta& d = res.textures[dst.idx];
  const TextureMeta& s = res.textures[src.idx];
  // A copy between formats of equal size (a depth target into a colour texture, say) is refused as well: the
  // device cannot make it.
  if (!(d.flags & BGFX_TEXTURE_BLIT_DST) || dstMip >= d.numMips || srcMip >= s.numMips ||
      d.format != s.format) {
    trace("blit: destination is not a blit target or formats differ");
    return;
  }
  uint32_t sw = std::max(1, s.width >> srcMip), sh = std::max(1, s.height >> srcMip);
  uint32_t dw = std::max(1, d.width >> dstMip), dh = std::max(1, d.height >> dstMip);
  // Rejecting starts outside either level first keeps the subtractions below from wrapping around.
  if (srcX >= sw || srcY >= sh || dstX >= dw || dstY >= dh) return;
  // Clipped to what both levels have left. Copying 64 wide from x 224 of a 256 wide source gives
  // 32, and a width of UINT16_MAX takes all that fits.
  uint32_t w = std::min<uint32_t>({width, sw - srcX, dw - dstX});
  uint32_t h = std::min<uint32_t>({height, sh - srcY, dh - dstY});
  s_ctx->frame.blits.push_back(
      BlitCmd{id, dst.idx, src.idx, dstMip, srcMip, dstX, dstY, srcX, srcY, uint16_t(w), uint16_t(h)});
}

void requestScreenShot(FrameBufferHandle handle, const char* filePath) {
  if (!s_ctx || !filePath) return;
  // An invalid handle passes through as kInvalidHandle; a dead one is refused, so that no shot of
  // some other target is taken in its place.
  if (isValid(handle) && !liveIn(s_ctx->res.frameBuffers, handle.idx)) {
    trace("requestScreenShot: invalid frame buffer");
    return;
  }
  s_ctx->frame.shots.push_back(ShotCmd{handle.idx, filePath});
}

}  // namespace bgfx
