// Recording back end: every frame submitted through the renderer API is kept, in execution order, for
// tests that check what a render module submitted without looking at pixels. Tests can also set the
// capabilities, the transient budget, the next frame number and make creations or read-backs fail.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/bgfx/bgfx.h"

namespace bgfx::recording {

struct View {
  ViewId id = 0;
  std::string name;
  uint16_t x = 0, y = 0, width = 0, height = 0;  // resolved against the back buffer
  uint16_t clearFlags = 0;
  uint32_t clearRgba = 0;
  float clearDepth = 1.0f;
  uint8_t clearStencil = 0;
  ViewMode::Enum mode = ViewMode::Default;
  FrameBufferHandle frameBuffer = BGFX_INVALID_HANDLE;
  float view[16] = {};
  float proj[16] = {};
  bool hasTransform = false;
};

struct Binding {
  uint8_t stage = 0;
  UniformHandle sampler = BGFX_INVALID_HANDLE;
  TextureHandle texture = BGFX_INVALID_HANDLE;
  uint32_t flags = 0;  // as given to setTexture
};

struct UniformValue {
  std::string name;
  UniformType::Enum type = UniformType::Vec4;
  uint16_t num = 0;
  std::vector<float> values;  // num * 4 (vec4), num * 9 (mat3) or num * 16 (mat4) floats
};

enum class Source : uint8_t { None, Static, Dynamic, Transient };

struct Draw {
  uint32_t submitIndex = 0;  // position among this frame's submits, before sorting by view
  ViewId view = 0;
  ProgramHandle program = BGFX_INVALID_HANDLE;
  bool touchOnly = false;  // touch(): no geometry
  uint64_t state = 0;
  uint32_t blendFactorRgba = 0;
  uint16_t scissor[4] = {0, 0, 0, 0};  // x, y, w, h; w == 0: none
  std::vector<float> transform;        // 16 floats per matrix; empty: identity
  std::vector<Binding> bindings;
  std::vector<UniformValue> uniforms;  // setUniform calls made for this draw, in order
  Source vertexSource = Source::None;
  uint16_t vertexHandle = kInvalidHandle;
  uint32_t startVertex = 0;
  uint32_t numVertices = 0;
  VertexLayout layout;
  std::vector<uint8_t> vertices;  // numVertices * stride bytes, as the draw sees them
  Source indexSource = Source::None;
  uint16_t indexHandle = kInvalidHandle;
  uint32_t firstIndex = 0;
  uint32_t numIndices = 0;
  std::vector<uint32_t> indices;  // widened to 32 bits
};

struct Blit {
  ViewId view = 0;
  TextureHandle dst = BGFX_INVALID_HANDLE;
  TextureHandle src = BGFX_INVALID_HANDLE;
  uint16_t dstX = 0, dstY = 0, srcX = 0, srcY = 0, width = 0, height = 0;
};

struct ReadBack {
  TextureHandle texture = BGFX_INVALID_HANDLE;
  uint8_t mip = 0;
};

// The texels one texture update wrote.
struct TextureUpdate {
  TextureHandle texture = BGFX_INVALID_HANDLE;
  uint8_t mip = 0;
  uint16_t x = 0, y = 0, width = 0, height = 0;
};

struct Frame {
  uint32_t number = 0;
  std::vector<View> views;  // every view with a draw, touch or blit this frame, ascending id
  std::vector<Draw> draws;  // execution order: ascending view id, submission order within a view
  std::vector<Blit> blits;
  std::vector<ReadBack> readBacks;
  std::vector<std::string> screenShots;
  uint32_t bufferUpdates = 0;
  uint32_t textureUpdates = 0;
  std::vector<TextureUpdate> textureRegions;  // in the order they were applied
  uint32_t transientVbUsed = 0;
  uint32_t transientIbUsed = 0;

  const View* findView(ViewId id) const;
  // Draws of one view, in execution order.
  std::vector<const Draw*> drawsOf(ViewId id) const;
};

enum class Failure : uint8_t {
  Init,
  Shader,
  Program,
  Texture,
  FrameBuffer,
  VertexBuffer,
  IndexBuffer,
  DynamicVertexBuffer,
  DynamicIndexBuffer,
  Uniform,
  ReadTexture,
  Count
};

// Selects the recording back end for the next init() whatever Init::type says.
void setEnabled(bool enabled);

// Editable capabilities reported by getCaps() while the recording back end runs. Reset by reset().
Caps& caps();
// Overrides the per-frame transient vertex budget (bytes) from the next frame on; 0 restores the size
// given at init.
void setTransientVbBudget(uint32_t bytes);
// The next frame() returns this number (later frames count on from it).
void setNextFrameNumber(uint32_t number);
// The next count operations of the kind fail (creations return the invalid handle, readTexture
// UINT32_MAX, init false).
void failNext(Failure kind, uint32_t count = 1);
void setGpuMemory(int64_t max, int64_t used);
// Pixels handed to CallbackI::screenShot for requested screenshots (BGRA8, width * height * 4 bytes); the
// default is an all-zero image of the back-buffer size.
void setScreenShotPixels(std::vector<uint8_t> bgra);
// Bytes a later readTexture() of the texture copies out (default: zeros).
void setReadBackData(TextureHandle texture, std::vector<uint8_t> bytes);

// Live texture and buffer contents as the layer holds them after the last frame.
std::vector<uint8_t> textureData(TextureHandle texture, uint8_t mip = 0);
std::vector<uint8_t> bufferData(DynamicVertexBufferHandle handle);
std::vector<uint8_t> bufferData(DynamicIndexBufferHandle handle);
uint32_t liveTextureCount();
uint32_t liveFrameBufferCount();

const std::vector<Frame>& frames();
// Every reset() of the back buffer since init, in order.
struct BackBufferReset {
  uint32_t width = 0, height = 0, flags = 0;
};
const std::vector<BackBufferReset>& resets();
const Frame& lastFrame();
void clearFrames();
// Restores every setting above to its default and forgets the frames; the next init uses the OpenGL
// back end again unless setEnabled(true) is called.
void reset();

}  // namespace bgfx::recording
