#pragma once
// The interface batch renderer: every 2D drawing becomes one draw on the interface view, its vertices
// appended to per-frame batch buffers that are uploaded once at the end of the frame. A clip rectangle
// stack becomes the scissor; a second program draws a quad through a mask texture.
#include <cstdint>

#include "platform/bgfx/bgfx.h"
#include "render/Texture.h"

namespace quorvan::bgfx_ui {

// 24 bytes: position in screen pixels, colour 0xAARRGGBB, texture coordinates.
struct UIVertex {
  float x, y, z;
  uint32_t color;
  float u, v;
};
static_assert(sizeof(UIVertex) == 24, "interface vertices are 24 bytes");

enum UIPrimitive : int32_t {
  UI_PRIMITIVE_QUADS = 0,
  UI_PRIMITIVE_STRIP = 1,
  UI_PRIMITIVE_FAN = 2,
  UI_PRIMITIVE_LINES = 3,
  UI_PRIMITIVE_LIST = 4,  // any other value draws a triangle list too
};

constexpr uint32_t kUIMaxVerticesPerDraw = 768;
constexpr uint32_t kUIBatchVertices = 8192;
constexpr uint32_t kUIBatchIndices = 12288;
constexpr uint32_t kUIPointClampSampler = 0x14A;  // point min and mag, clamped u and v

struct UIClipState {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool enabled = false;
};

struct UIRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

bool InitializeUIRenderer();
void ShutdownUIRenderer();
bgfx::ProgramHandle CreateUIProgram(const char* fragmentSource);
void BeginUIFrame(uint16_t width, uint16_t height);
void EndUIFrame();

uint64_t GetBlendStateForMode(int32_t imageBlendMode);
uint32_t GetSamplerFlagsForMode(int32_t imageFilterMode);

bool SubmitUIBatch(const UIVertex* vertices, uint32_t count, int32_t kind, bgfx::ViewId view,
                   uint16_t texture, uint64_t state, uint32_t samplerFlags);
bool SubmitMaskedQuad(float x, float y, float width, float height, uint16_t texture, uint16_t mask,
                      const UIRect& maskRect);
UIClipState PushClipRect(const UIRect& rect);
void SetClipRect(const UIClipState& state);

bool SubmitBatch(const UIVertex* vertices, uint32_t count, int32_t kind, uint64_t state,
                 uint32_t samplerFlags, uint16_t texture, bgfx::ViewId view);
bool SubmitVertices(const UIVertex* vertices, uint32_t count, int32_t kind, const TextureSlot& texture,
                    int32_t imageFilterMode, int32_t imageBlendMode);
void SubmitQuads(const UIVertex* vertices, uint32_t count, int32_t kind, const TextureSlot& texture,
                 int32_t imageFilterMode, int32_t imageBlendMode);
void RenderTexturedRect(bgfx::ViewId view, float x, float y, float width, float height, uint32_t color,
                        const TextureSlot& texture, uint64_t state);
bool RenderMaskedQuad(float x, float y, float width, float height, const TextureSlot& texture,
                      const TextureSlot& mask, const UIRect& maskRect);
bool RenderBar(float x0, float y0, float x1, float y1, uint32_t topColor, uint32_t bottomColor, float depth0,
               float depth1);
bool RenderBox(float x0, float y0, float x1, float y1, uint32_t color, float depth0, float depth1);
bool RenderLine(float x0, float y0, float x1, float y1, uint32_t color, float depth);
void RenderCircle(float x, float y, float depth, float radius, int32_t segments, uint32_t color);
bool RenderRoundBox(float x0, float y0, float x1, float y1, uint32_t color);
void RenderCoolTimeBox(float x, float y, float halfSize, float fraction);

// How many batches hold room (tests and statistics).
uint32_t GetUIBatchCount();

}  // namespace quorvan::bgfx_ui
