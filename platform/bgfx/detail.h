// Shared between the front end (bgfx.cpp) and the back ends: the recorded frame and resource metadata.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/bgfx/bgfx.h"
#include "platform/bgfx/recording.h"

namespace bgfx::detail {

using recording::Source;

struct ViewState {
  std::string name;
  uint16_t x = 0, y = 0, width = 0, height = 0;
  BackbufferRatio::Enum ratio = BackbufferRatio::Count;  // Count: explicit width and height
  uint16_t scissor[4] = {0, 0, 0, 0};
  uint16_t clearFlags = 0;
  uint32_t clearRgba = 0x000000ff;
  float clearDepth = 1.0f;
  uint8_t clearStencil = 0;
  ViewMode::Enum mode = ViewMode::Default;
  FrameBufferHandle fb = BGFX_INVALID_HANDLE;
  bool hasTransform = false;
  float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float proj[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

struct Binding {
  uint16_t texture = kInvalidHandle;
  uint16_t sampler = kInvalidHandle;
  uint32_t flags = 0;
};

struct VertexStream {
  Source source = Source::None;
  uint16_t handle = kInvalidHandle;
  uint32_t startVertex = 0;
  uint32_t numVertices = UINT32_MAX;  // UINT32_MAX: to the end of the buffer
  uint16_t layout = kInvalidHandle;   // vertex layout handle
};

struct IndexStream {
  Source source = Source::None;
  uint16_t handle = kInvalidHandle;
  uint32_t firstIndex = 0;
  uint32_t numIndices = UINT32_MAX;
  bool index32 = false;
};

struct DrawCall {
  uint32_t submitIndex = 0;
  ViewId view = 0;
  uint16_t program = kInvalidHandle;
  bool touchOnly = false;
  uint64_t state = BGFX_STATE_DEFAULT;
  uint32_t rgba = 0;
  uint16_t scissor[4] = {0, 0, 0, 0};
  uint32_t matrix = 0;  // index into Frame::matrices / 16; 0 is the identity
  uint16_t numMatrices = 1;
  std::array<Binding, kMaxTextureSamplers> bindings{};
  uint32_t uniformBegin = 0, uniformEnd = 0;  // range of Frame::uniformLog
  VertexStream vb;
  IndexStream ib;
  uint32_t numVerticesOverride = UINT32_MAX;  // setVertexCount
};

struct UniformSet {
  uint16_t handle;
  uint16_t num;
  uint32_t offset;  // into Frame::uniformData
};

struct Update {
  enum Kind : uint8_t { DynamicVb, DynamicIb, Texture } kind;
  uint16_t handle;
  uint32_t offset;  // bytes (buffers)
  uint8_t mip = 0;
  uint16_t x = 0, y = 0, width = 0, height = 0;
  uint32_t pitch = 0;
  const Memory* mem;
};

struct BlitCmd {
  ViewId view;
  uint16_t dst, src;
  uint8_t dstMip, srcMip;
  uint16_t dstX, dstY, srcX, srcY, width, height;
};

struct ReadCmd {
  uint16_t texture;
  uint8_t mip;
  void* data;
};

struct ShotCmd {
  uint16_t fb;  // kInvalidHandle: back buffer
  std::string path;
};

// Bytes that resizing leaves as they are: the transient buffers are written before they are read, so
// clearing their whole budget up front would only touch memory no frame may ever use.
template <typename T>
struct UninitializedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitializedAllocator<U>;
  };
  UninitializedAllocator() = default;
  template <typename U>
  UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using TransientBytes = std::vector<uint8_t, UninitializedAllocator<uint8_t>>;

// Floats a frame appends to thousands of times (transforms, uniform values). The room stays from frame to
// frame; an append is a test for room and a copy, with no general insertion or zero-filling in between.
class FloatLog {
 public:
  FloatLog() = default;
  FloatLog(const FloatLog&) = delete;
  FloatLog& operator=(const FloatLog&) = delete;

  size_t size() const { return m_size; }
  const float* begin() const { return m_data.get(); }
  const float& operator[](size_t i) const { return m_data[i]; }
  void clear() { m_size = 0; }

  // Appends one matrix where there is room for it; false (and nothing appended) where there is not.
  [[gnu::always_inline]] bool appendMatrixInRoom(const float* values) {
    if (m_capacity - m_size < 16) [[unlikely]]
      return false;
    std::memcpy(m_data.get() + m_size, values, 16 * sizeof(float));
    m_size += 16;
    return true;
  }

  [[gnu::always_inline]] void append(const float* values, size_t count) {
    if (m_capacity - m_size < count) [[unlikely]] grow(count);
    float* out = m_data.get() + m_size;
    m_size += count;
    // A vector and a matrix are by far the most common: copies of a known size, made in registers. Any
    // other size is copied out of line, so that the common path needs no frame of its own.
    if (count == 4) std::memcpy(out, values, 4 * sizeof(float));
    else if (count == 16) std::memcpy(out, values, 16 * sizeof(float));
    else
      copy(out, values, count);
  }

 private:
  [[gnu::noinline]] static void copy(float* out, const float* values, size_t count) {
    std::copy_n(values, count, out);
  }

  [[gnu::noinline]] void grow(size_t count) {
    const size_t capacity = std::max({m_capacity * 2, m_size + count, size_t(1024)});
    std::unique_ptr<float[]> data(new float[capacity]);
    std::copy_n(m_data.get(), m_size, data.get());
    m_data = std::move(data);
    m_capacity = capacity;
  }

  std::unique_ptr<float[]> m_data;
  size_t m_size = 0, m_capacity = 0;
};

struct Frame {
  uint32_t number = 0;
  std::vector<DrawCall> draws;  // submission order
  FloatLog matrices;            // 16 floats each; the first is the identity
  std::vector<UniformSet> uniformLog;
  FloatLog uniformData;
  TransientBytes transientVb;  // sized to the budget at init
  TransientBytes transientIb;
  uint32_t transientVbUsed = 0, transientIbUsed = 0;
  uint32_t transientVbBudget = 0;
  std::vector<Update> updates;
  std::vector<BlitCmd> blits;
  std::vector<ReadCmd> reads;
  std::vector<ShotCmd> shots;
};

// Resource metadata kept by the front end; back ends read it.
struct TextureMeta {
  bool live = false;
  uint16_t width = 0, height = 0;
  uint8_t numMips = 1;
  TextureFormat::Enum format = TextureFormat::Unknown;
  uint64_t flags = 0;
  bool hasAlpha = true;
  BackbufferRatio::Enum ratio = BackbufferRatio::Count;
};

struct FrameBufferMeta {
  bool live = false;
  std::vector<uint16_t> attachments;
  bool ownsTextures = false;
  uint16_t width = 0, height = 0;
};

struct BufferMeta {
  bool live = false;
  uint32_t size = 0;  // bytes
  uint16_t layout = kInvalidHandle;
  uint16_t flags = 0;
  bool index32 = false;
};

struct UniformMeta {
  bool live = false;
  std::string name;
  UniformType::Enum type = UniformType::Vec4;
  uint16_t num = 1;
  uint32_t refs = 0;
};

struct ShaderMeta {
  bool live = false;
  bool vertex = false;
};

struct ProgramMeta {
  bool live = false;
  uint16_t vsh = kInvalidHandle, fsh = kInvalidHandle;
};

struct Resources {
  std::vector<TextureMeta> textures;
  std::vector<FrameBufferMeta> frameBuffers;
  std::vector<BufferMeta> vertexBuffers, indexBuffers, dynamicVertexBuffers, dynamicIndexBuffers;
  std::vector<UniformMeta> uniforms;
  std::vector<ShaderMeta> shaders;
  std::vector<ProgramMeta> programs;
  std::vector<VertexLayout> layouts;
  std::vector<uint32_t> layoutRefs;
  std::array<ViewState, kMaxViews> views;
  uint16_t backbufferWidth = 0, backbufferHeight = 0;
};

inline uint32_t uniformFloats(UniformType::Enum type) {
  switch (type) {
    case UniformType::Mat3:
      return 9;
    case UniformType::Mat4:
      return 16;
    case UniformType::Sampler:
      return 1;
    default:
      return 4;
  }
}

void resolveViewRect(const Resources& res, const ViewState& view, uint16_t& x, uint16_t& y, uint16_t& w,
                     uint16_t& h);
void ratioSize(BackbufferRatio::Enum ratio, uint16_t bbw, uint16_t bbh, uint16_t& w, uint16_t& h);
// What the back ends offer: formats and limits of the software device, with its largest texture side and
// sample count, and the DXT formats when compressed is set. caps.supported is left to the back end.
Caps deviceCaps(uint32_t maxTextureSize, uint32_t maxMsaaSamples, bool compressed);
// Row-vector product a * b.
void mtxMul(float* result, const float* a, const float* b);

// One executor of recorded frames. Creation calls run immediately (the context is current on the calling
// thread); destruction is deferred by the front end until the frame that may use the resource has run.
class RendererI {
 public:
  virtual ~RendererI() = default;
  virtual bool init(const Init& init, Caps& caps) = 0;
  virtual void shutdown() = 0;
  virtual void reset(uint32_t width, uint32_t height, uint32_t flags) = 0;
  virtual RendererType::Enum type() const = 0;

  virtual bool createShader(uint16_t idx, const char* source, uint32_t size, bool& isVertex) = 0;
  virtual void destroyShader(uint16_t idx) = 0;
  virtual bool createProgram(uint16_t idx, uint16_t vsh, uint16_t fsh) = 0;
  virtual void destroyProgram(uint16_t idx) = 0;
  // kind: Static (vertex/index by isIndex), Dynamic. data may be null (zero-filled).
  virtual bool createBuffer(bool isIndex, Source kind, uint16_t idx, const void* data, uint32_t size) = 0;
  virtual void resizeBuffer(bool isIndex, uint16_t idx, uint32_t newSize) = 0;
  virtual void destroyBuffer(bool isIndex, Source kind, uint16_t idx) = 0;
  // mem: mip chain of the texture's own format, mip 0 first, or null.
  virtual bool createTexture(uint16_t idx, const TextureMeta& meta, const uint8_t* data, uint32_t size) = 0;
  virtual void destroyTexture(uint16_t idx) = 0;
  virtual bool createFrameBuffer(uint16_t idx, const FrameBufferMeta& meta) = 0;
  virtual void destroyFrameBuffer(uint16_t idx) = 0;

  virtual void execute(Frame& frame, const Resources& res, CallbackI* callback, Stats& stats) = 0;
};

std::unique_ptr<RendererI> createRendererGL();
std::unique_ptr<RendererI> createRendererRecording();
// Test controls of the recording API (recording.h); the front end applies them.
struct TestControls {
  bool recordingEnabled = false;
  uint32_t failures[size_t(recording::Failure::Count)] = {};
  uint32_t nextFrameNumber = 0;
  uint32_t transientVbBudget = 0;
};
TestControls& testControls();
// Returns true (and counts it down) when an injected failure of the kind is due.
bool takeFailure(recording::Failure kind);
// The capabilities of the running context when it uses the recording back end, else null.
Caps* recordingCaps();
// Called by frame() with the frame just before the back end executes it (none when null), so that a
// benchmark can time a frame's submission apart from its execution and copy what was submitted.
using FrameTap = void (*)(const Frame& frame, const Resources& res, void* user);
void setFrameTap(FrameTap tap, void* user);

}  // namespace bgfx::detail
