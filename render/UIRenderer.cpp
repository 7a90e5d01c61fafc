#include "render/UIRenderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "render/Renderer.h"
#include "render/shaders/UIShaders.h"

#if defined(__x86_64__)
#include <tmmintrin.h>
#endif

namespace quorvan::bgfx_ui {

namespace {

// A batch's vertices and indices are written in place, each draw's straight after the last, into storage
// of the batch's full size that is made once and never cleared: a frame writes only what it draws, and the
// upload at its end hands the renderer that storage as it stands (the frame is executed before the next
// one writes here again).
struct SBatch {
  bgfx::DynamicVertexBufferHandle vertexBuffer = BGFX_INVALID_HANDLE;
  bgfx::DynamicIndexBufferHandle indexBuffer = BGFX_INVALID_HANDLE;
  std::unique_ptr<UIVertex[]> vertices;
  std::unique_ptr<uint16_t[]> indices;
  uint32_t vertexCount = 0;
  uint32_t indexCount = 0;
};

struct SUIRenderer {
  bgfx::VertexLayout layout;
  std::vector<SBatch> batches;
  size_t currentBatch = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  UIClipState clip;
  bgfx::ProgramHandle textured = BGFX_INVALID_HANDLE;
  bgfx::ProgramHandle masked = BGFX_INVALID_HANDLE;
  bgfx::UniformHandle textureSampler = BGFX_INVALID_HANDLE;
  bgfx::UniformHandle maskSampler = BGFX_INVALID_HANDLE;
  bgfx::UniformHandle maskRect = BGFX_INVALID_HANDLE;
  bgfx::TextureHandle white = BGFX_INVALID_HANDLE;
};

SUIRenderer& UI() {
  static SUIRenderer renderer;
  return renderer;
}

// The six indices of each quad of a draw, for as many quads as one draw may hold.
const std::array<uint16_t, kUIMaxVerticesPerDraw / 4 * 6>& QuadIndices() {
  static const auto table = [] {
    std::array<uint16_t, kUIMaxVerticesPerDraw / 4 * 6> t{};
    for (uint16_t q = 0; q < kUIMaxVerticesPerDraw / 4; ++q) {
      const uint16_t b = uint16_t(q * 4);
      const uint16_t quad[6] = {
          b, uint16_t(b + 2), uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 3), uint16_t(b + 1)};
      std::memcpy(&t[q * 6], quad, sizeof(quad));
    }
    return t;
  }();
  return table;
}

template <typename Handle>
void DestroyHandle(Handle& handle) {
  if (bgfx::isValid(handle)) bgfx::destroy(handle);
  handle = BGFX_INVALID_HANDLE;
}

void DestroyBatch(SBatch& batch) {
  DestroyHandle(batch.vertexBuffer);
  DestroyHandle(batch.indexBuffer);
}

// Index count of a submission of the kind, or -1 when the vertex count does not fit the kind.
int64_t IndexCountFor(int32_t kind, uint32_t count) {
  switch (kind) {
    case UI_PRIMITIVE_QUADS:
      return count % 4 == 0 ? int64_t(count / 4 * 6) : -1;
    case UI_PRIMITIVE_STRIP:
      return count >= 3 ? 0 : -1;
    case UI_PRIMITIVE_FAN:
      return count >= 3 ? int64_t(3 * (count - 2)) : -1;
    case UI_PRIMITIVE_LINES:
      return count % 2 == 0 ? 0 : -1;
    default:
      return 0;
  }
}

uint32_t SwapRedBlue(uint32_t argb) {
  return (argb & 0xFF00FF00u) | ((argb >> 16) & 0xFFu) | ((argb & 0xFFu) << 16);
}

// Sets the scissor for a draw on the view; false when the clip leaves nothing to draw.
bool ApplyScissor(bgfx::ViewId view, const UIRect* extra) {
  const SUIRenderer& ui = UI();
  const bool clipped = view == VIEW_UI && ui.clip.enabled;
  if (!clipped && !extra) return true;
  int32_t left = INT32_MIN, top = INT32_MIN, right = INT32_MAX, bottom = INT32_MAX;
  if (extra) left = extra->left, top = extra->top, right = extra->right, bottom = extra->bottom;
  if (clipped) {
    left = std::max(left, ui.clip.left);
    top = std::max(top, ui.clip.top);
    right = std::min(right, ui.clip.right);
    bottom = std::min(bottom, ui.clip.bottom);
  }
  left = std::clamp<int32_t>(left, 0, ui.width);
  right = std::clamp<int32_t>(right, 0, ui.width);
  top = std::clamp<int32_t>(top, 0, ui.height);
  bottom = std::clamp<int32_t>(bottom, 0, ui.height);
  if (left >= right || top >= bottom) return false;
  bgfx::setScissor(uint16_t(left), uint16_t(top), uint16_t(right - left), uint16_t(bottom - top));
  return true;
}

SBatch* FindBatch(uint32_t vertexCount, uint32_t indexCount) {
  SUIRenderer& ui = UI();
  for (; ui.currentBatch < ui.batches.size(); ++ui.currentBatch) {
    SBatch& b = ui.batches[ui.currentBatch];
    if (kUIBatchVertices - b.vertexCount >= vertexCount && kUIBatchIndices - b.indexCount >= indexCount)
      return &b;
  }
  SBatch batch;
  batch.vertexBuffer = bgfx::createDynamicVertexBuffer(kUIBatchVertices, ui.layout);
  batch.indexBuffer = bgfx::createDynamicIndexBuffer(kUIBatchIndices);
  if (!bgfx::isValid(batch.vertexBuffer) || !bgfx::isValid(batch.indexBuffer)) {
    DestroyBatch(batch);
    return nullptr;
  }
  batch.vertices = std::make_unique_for_overwrite<UIVertex[]>(kUIBatchVertices);
  batch.indices = std::make_unique_for_overwrite<uint16_t[]>(kUIBatchIndices);
  ui.batches.push_back(std::move(batch));
  ui.currentBatch = ui.batches.size() - 1;
  return &ui.batches.back();
}

// Interface coordinates put pixel centres on whole numbers, the render target half a pixel further. The
// shapes drawn without a picture (bars, boxes, lines) have their corners on whole numbers, so their edges
// lie exactly on pixel centres, and the rasterizer's tie rule says which of those pixels they cover: the
// top-left rule the interface is laid out for takes the first row and column and leaves the last; the
// OpenGL back end, its window origin turned to the top, left a bar's first row and took the row under it
// (a cover the size of the window let the world show in its top row). Moved this small part of a pixel up
// and left, a shape covers the top-left rule's pixels under any tie rule. Pictures and text are placed
// between pixel centres and are not moved: they would be sampled a little off.
constexpr float kShapeTieBias = 1.0f / 64.0f;

#if defined(__x86_64__)
// Every vertex of the interface passes here, so two are converted at once with 16-byte vector registers
// and byte shuffles, which every processor of the last fifteen years has (the others convert one vertex
// at a time, as an odd count's last vertex is): their 48 bytes are three registers (x0 y0 z0 c0 | u0 v0
// x1 y1 | z1 c1 u1 v1). Both positions are gathered into one register and take the same operations in the
// same order as one at a time: (p + shift) * scale - 1 for x, and for y its negation, which is exactly
// 1 - (p + shift) * scale. Both colours are gathered into another, where red and blue trade places as the
// vertex layout reads them; everything is then shuffled back into place.
__attribute__((target("ssse3"))) void ConvertPairs(const UIVertex* vertices, UIVertex* out, uint32_t pairs,
                                                   float shift, float sx, float sy) {
  static_assert(offsetof(UIVertex, color) == 12 && offsetof(UIVertex, u) == 16, "the lanes below");
  const __m128 shifts = _mm_set1_ps(shift), scales = _mm_setr_ps(sx, sy, sx, sy), ones = _mm_set1_ps(1.0f);
  const __m128 negateY = _mm_castsi128_ps(_mm_setr_epi32(0, INT32_MIN, 0, INT32_MIN));
  // Of c1 c1 c0 c0, 0 c1 0 c0 with red and blue traded (a colour's bytes are blue, green, red, alpha).
  const __m128i trade = _mm_setr_epi8(-1, -1, -1, -1, 6, 5, 4, 7, -1, -1, -1, -1, 14, 13, 12, 15);
  const float* in = reinterpret_cast<const float*>(vertices);
  float* to = reinterpret_cast<float*>(out);
  for (uint32_t pair = 0; pair < pairs; ++pair, in += 12, to += 12) {
    const __m128 a = _mm_loadu_ps(in), b = _mm_loadu_ps(in + 4), c = _mm_loadu_ps(in + 8);
    // x0 y0 x1 y1.
    __m128 positions = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 2, 1, 0));
    positions = _mm_xor_ps(_mm_sub_ps(_mm_mul_ps(_mm_add_ps(positions, shifts), scales), ones), negateY);
    const __m128 colours = _mm_castsi128_ps(
        _mm_shuffle_epi8(_mm_castps_si128(_mm_shuffle_ps(c, a, _MM_SHUFFLE(3, 3, 1, 1))), trade));
    _mm_storeu_ps(to, _mm_shuffle_ps(positions, colours, _MM_SHUFFLE(3, 2, 1, 0)));  // x0 y0 0 c0
    _mm_storeu_ps(to + 4, _mm_shuffle_ps(b, positions, _MM_SHUFFLE(3, 2, 1, 0)));    // u0 v0 x1 y1
    _mm_storeu_ps(to + 8, _mm_shuffle_ps(colours, c, _MM_SHUFFLE(3, 2, 1, 0)));      // 0 c1 u1 v1
  }
}
#endif

// Appends the vertices to the batch in the renderer's terms: clip-space positions, colours as the vertex
// layout reads their bytes. The caller has made room for them (FindBatch).
void AppendConverted(SBatch& batch, const UIVertex* __restrict vertices, uint32_t count, bool shape) {
  const SUIRenderer& ui = UI();
  const float sx = 2.0f / float(ui.width), sy = 2.0f / float(ui.height);
  const float shift = shape ? 0.5f - kShapeTieBias : 0.5f;
  UIVertex* __restrict out = batch.vertices.get() + batch.vertexCount;
  batch.vertexCount += count;
  uint32_t i = 0;
#if defined(__x86_64__)
  static const bool pairs = __builtin_cpu_supports("ssse3");
  if (pairs) {
    ConvertPairs(vertices, out, count / 2, shift, sx, sy);
    i = count / 2 * 2;
  }
#endif
  for (; i < count; ++i) {
    const UIVertex& v = vertices[i];
    out[i] = {(v.x + shift) * sx - 1.0f, 1.0f - (v.y + shift) * sy, 0.0f, SwapRedBlue(v.color), v.u, v.v};
  }
}

}  // namespace

bgfx::ProgramHandle CreateUIProgram(const char* fragmentSource) {
  bgfx::ShaderHandle vs =
      bgfx::createShader(bgfx::copy(shaders::kUIVertex, uint32_t(std::strlen(shaders::kUIVertex))));
  bgfx::ShaderHandle fs =
      bgfx::createShader(bgfx::copy(fragmentSource, uint32_t(std::strlen(fragmentSource))));
  if (!bgfx::isValid(vs) || !bgfx::isValid(fs)) {
    DestroyHandle(vs);
    DestroyHandle(fs);
    return BGFX_INVALID_HANDLE;
  }
  return bgfx::createProgram(vs, fs, true);
}

bool InitializeUIRenderer() {
  SUIRenderer& ui = UI();
  ui.layout.begin()
      .add(bgfx::Attrib::Position, 3, bgfx::AttribType::Float)
      .add(bgfx::Attrib::Color0, 4, bgfx::AttribType::Uint8, true)
      .add(bgfx::Attrib::TexCoord0, 2, bgfx::AttribType::Float)
      .end();
  ui.textured = CreateUIProgram(shaders::kUITextured);
  ui.masked = CreateUIProgram(shaders::kUIMasked);
  ui.textureSampler = bgfx::createUniform("s_uiTexture", bgfx::UniformType::Sampler);
  ui.maskSampler = bgfx::createUniform("s_uiMask", bgfx::UniformType::Sampler);
  ui.maskRect = bgfx::createUniform("u_uiMaskRect", bgfx::UniformType::Vec4);
  const uint32_t whitePixel = 0xFFFFFFFFu;
  ui.white = bgfx::createTexture2D(1, 1, false, 1, bgfx::TextureFormat::RGBA8,
                                   BGFX_SAMPLER_U_CLAMP | BGFX_SAMPLER_V_CLAMP, bgfx::copy(&whitePixel, 4));
  if (!bgfx::isValid(ui.textured) || !bgfx::isValid(ui.masked) || !bgfx::isValid(ui.textureSampler) ||
      !bgfx::isValid(ui.maskSampler) || !bgfx::isValid(ui.maskRect) || !bgfx::isValid(ui.white)) {
    ShutdownUIRenderer();
    return false;
  }
  bgfx::setViewName(VIEW_UI, "Quorvan UI");
  bgfx::setViewMode(VIEW_UI, bgfx::ViewMode::Sequential);
  return true;
}

void ShutdownUIRenderer() {
  SUIRenderer& ui = UI();
  for (SBatch& batch : ui.batches) DestroyBatch(batch);
  ui.batches.clear();
  ui.currentBatch = 0;
  ui.width = 0;
  ui.height = 0;
  ui.clip = {};
  DestroyHandle(ui.white);
  DestroyHandle(ui.textureSampler);
  DestroyHandle(ui.maskSampler);
  DestroyHandle(ui.maskRect);
  DestroyHandle(ui.textured);
  DestroyHandle(ui.masked);
}

void BeginUIFrame(uint16_t width, uint16_t height) {
  SUIRenderer& ui = UI();
  ui.width = width;
  ui.height = height;
  for (SBatch& batch : ui.batches) batch.vertexCount = batch.indexCount = 0;
  ui.currentBatch = 0;
  bgfx::setViewRect(VIEW_UI, 0, 0, width, height);
}

void EndUIFrame() {
  SUIRenderer& ui = UI();
  for (size_t i = 0; i <= ui.currentBatch && i < ui.batches.size(); ++i) {
    // Handed over by reference: the frame that reads them is executed right after, before anything writes
    // the batches again (BeginUIFrame) or frees them (ShutdownUIRenderer, which the device's own
    // shutdown follows).
    const SBatch& b = ui.batches[i];
    if (b.vertexCount)
      bgfx::update(b.vertexBuffer, 0,
                   bgfx::makeRef(b.vertices.get(), b.vertexCount * uint32_t(sizeof(UIVertex))));
    if (b.indexCount)
      bgfx::update(b.indexBuffer, 0,
                   bgfx::makeRef(b.indices.get(), b.indexCount * uint32_t(sizeof(uint16_t))));
  }
}

uint32_t GetUIBatchCount() { return uint32_t(UI().batches.size()); }

uint64_t GetBlendStateForMode(int32_t imageBlendMode) {
  if (GetRenderModeActive() == 0) return 0;
  switch (imageBlendMode) {
    case 1:
      return BGFX_STATE_BLEND_FUNC(BGFX_STATE_BLEND_INV_DST_COLOR, BGFX_STATE_BLEND_ONE);
    case 2:
      return BGFX_STATE_BLEND_FUNC(BGFX_STATE_BLEND_ZERO, BGFX_STATE_BLEND_SRC_COLOR);
    default:
      return BGFX_STATE_BLEND_FUNC(BGFX_STATE_BLEND_SRC_ALPHA, BGFX_STATE_BLEND_INV_SRC_ALPHA);
  }
}

uint32_t GetSamplerFlagsForMode(int32_t imageFilterMode) {
  return imageFilterMode == 1 ? kUIPointClampSampler : 0;
}

bool SubmitUIBatch(const UIVertex* vertices, uint32_t count, int32_t kind, bgfx::ViewId view,
                   uint16_t texture, uint64_t state, uint32_t samplerFlags) {
  SUIRenderer& ui = UI();
  if (ui.width == 0 || ui.height == 0 || !vertices || count < 1 || count > kUIMaxVerticesPerDraw)
    return false;
  const int64_t indexCount = IndexCountFor(kind, count);
  if (indexCount < 0) return false;
  if (!ApplyScissor(view, nullptr)) return true;

  SBatch* batch = FindBatch(count, uint32_t(indexCount));
  if (!batch) {
    bgfx::discard();
    return false;
  }
  const uint32_t firstVertex = batch->vertexCount;
  AppendConverted(*batch, vertices, count, texture == bgfx::kInvalidHandle);
  bgfx::setVertexBuffer(0, batch->vertexBuffer, firstVertex, count);

  if (indexCount > 0) {
    const uint32_t firstIndex = batch->indexCount;
    uint16_t* out = batch->indices.get() + firstIndex;
    if (kind == UI_PRIMITIVE_QUADS) {
      std::memcpy(out, QuadIndices().data(), size_t(indexCount) * sizeof(uint16_t));
    } else {
      for (uint16_t i = 1; uint32_t(i) + 1 < count; ++i, out += 3) {
        out[0] = 0;
        out[1] = i;
        out[2] = uint16_t(i + 1);
      }
    }
    batch->indexCount += uint32_t(indexCount);
    bgfx::setIndexBuffer(batch->indexBuffer, firstIndex, uint32_t(indexCount));
  }

  bgfx::setTexture(0, ui.textureSampler,
                   texture == bgfx::kInvalidHandle ? ui.white : bgfx::TextureHandle{texture}, samplerFlags);
  uint64_t primitive = 0;
  if (kind == UI_PRIMITIVE_STRIP) primitive = BGFX_STATE_PT_TRISTRIP;
  if (kind == UI_PRIMITIVE_LINES) primitive = BGFX_STATE_PT_LINES;
  bgfx::setState(state | primitive | BGFX_STATE_WRITE_RGB | BGFX_STATE_WRITE_A);
  bgfx::submit(view, ui.textured, 0, BGFX_DISCARD_ALL);
  return true;
}

bool SubmitMaskedQuad(float x, float y, float width, float height, uint16_t texture, uint16_t mask,
                      const UIRect& rect) {
  SUIRenderer& ui = UI();
  const int32_t rw = rect.right - rect.left, rh = rect.bottom - rect.top;
  if (rw <= 0 || rh <= 0 || width <= 0.0f || height <= 0.0f) return false;
  if (x >= float(rect.right) || y >= float(rect.bottom) || x + width <= float(rect.left) ||
      y + height <= float(rect.top))
    return true;
  if (ui.width == 0 || ui.height == 0) return false;
  if (!ApplyScissor(VIEW_UI, &rect)) return true;

  SBatch* batch = FindBatch(4, 0);
  if (!batch) {
    bgfx::discard();
    return false;
  }
  const uint32_t color = texture == bgfx::kInvalidHandle ? 0xFF000000u : 0xFFFFFFFFu;
  const UIVertex quad[4] = {{x - 0.5f, y - 0.5f, 0, color, 0, 0},
                            {x - 0.5f, y + height - 0.5f, 0, color, 0, 1},
                            {x + width - 0.5f, y - 0.5f, 0, color, 1, 0},
                            {x + width - 0.5f, y + height - 0.5f, 0, color, 1, 1}};
  const uint32_t firstVertex = batch->vertexCount;
  AppendConverted(*batch, quad, 4, false);
  bgfx::setVertexBuffer(0, batch->vertexBuffer, firstVertex, 4);
  bgfx::setTexture(0, ui.textureSampler,
                   texture == bgfx::kInvalidHandle ? ui.white : bgfx::TextureHandle{texture},
                   kUIPointClampSampler);
  bgfx::setTexture(1, ui.maskSampler, bgfx::TextureHandle{mask}, BGFX_SAMPLER_U_CLAMP | BGFX_SAMPLER_V_CLAMP);
  const float maskRect[4] = {-float(rect.left) / float(rw), -float(rect.top) / float(rh),
                             float(ui.width) / float(rw), float(ui.height) / float(rh)};
  bgfx::setUniform(ui.maskRect, maskRect);
  bgfx::setState(BGFX_STATE_PT_TRISTRIP | BGFX_STATE_BLEND_ALPHA | BGFX_STATE_WRITE_RGB | BGFX_STATE_WRITE_A);
  bgfx::submit(VIEW_UI, ui.masked, 0, BGFX_DISCARD_ALL);
  return true;
}

UIClipState PushClipRect(const UIRect& rect) {
  SUIRenderer& ui = UI();
  const UIClipState previous = ui.clip;
  if (ui.clip.enabled) {
    ui.clip.left = std::max(ui.clip.left, rect.left);
    ui.clip.top = std::max(ui.clip.top, rect.top);
    ui.clip.right = std::min(ui.clip.right, rect.right);
    ui.clip.bottom = std::min(ui.clip.bottom, rect.bottom);
  } else {
    ui.clip = {rect.left, rect.top, rect.right, rect.bottom, true};
  }
  ui.clip.enabled = true;
  return previous;
}

void SetClipRect(const UIClipState& state) { UI().clip = state; }

bool SubmitBatch(const UIVertex* vertices, uint32_t count, int32_t kind, uint64_t state,
                 uint32_t samplerFlags, uint16_t texture, bgfx::ViewId view) {
  if (!IsFrameOpen()) return false;
  return SubmitUIBatch(vertices, count, kind, view, texture, state, samplerFlags);
}

bool SubmitVertices(const UIVertex* vertices, uint32_t count, int32_t kind, const TextureSlot& texture,
                    int32_t imageFilterMode, int32_t imageBlendMode) {
  return SubmitBatch(vertices, count, kind, GetBlendStateForMode(imageBlendMode),
                     GetSamplerFlagsForMode(imageFilterMode), GetTextureHandle(texture), VIEW_UI);
}

void SubmitQuads(const UIVertex* vertices, uint32_t count, int32_t kind, const TextureSlot& texture,
                 int32_t imageFilterMode, int32_t imageBlendMode) {
  if (!IsFrameOpen() || !vertices || count > kUIMaxVerticesPerDraw) return;
  UIVertex local[kUIMaxVerticesPerDraw];
  std::copy(vertices, vertices + count, local);
  SubmitVertices(local, count, kind, texture, imageFilterMode, imageBlendMode);
}

void RenderTexturedRect(bgfx::ViewId view, float x, float y, float width, float height, uint32_t color,
                        const TextureSlot& texture, uint64_t state) {
  const SUIRenderer& ui = UI();
  if (!IsDeviceCreated() || ui.width == 0 || ui.height == 0 || width <= 0.0f || height <= 0.0f) return;
  const UIVertex strip[4] = {{x - 0.5f, y - 0.5f, 0, color, 0, 0},
                             {x - 0.5f, y + height - 0.5f, 0, color, 0, 1},
                             {x + width - 0.5f, y - 0.5f, 0, color, 1, 0},
                             {x + width - 0.5f, y + height - 0.5f, 0, color, 1, 1}};
  SubmitUIBatch(strip, 4, UI_PRIMITIVE_STRIP, view, GetTextureHandle(texture), state,
                BGFX_SAMPLER_U_CLAMP | BGFX_SAMPLER_V_CLAMP);
}

bool RenderMaskedQuad(float x, float y, float width, float height, const TextureSlot& texture,
                      const TextureSlot& mask, const UIRect& maskRect) {
  if (!IsFrameOpen() || !mask) return false;
  return SubmitMaskedQuad(x, y, width, height, GetTextureHandle(texture), GetTextureHandle(mask), maskRect);
}

namespace {
bool SubmitUntextured(const UIVertex* vertices, uint32_t count, int32_t kind) {
  static const TextureSlot none;
  return SubmitVertices(vertices, count, kind, none, 0, 0);
}
}  // namespace

bool RenderBar(float x0, float y0, float x1, float y1, uint32_t topColor, uint32_t bottomColor, float depth0,
               float depth1) {
  const UIVertex strip[4] = {{x0, y0, depth0, topColor, 0, 0},
                             {x0, y1, depth1, bottomColor, 0, 0},
                             {x1, y0, depth0, topColor, 0, 0},
                             {x1, y1, depth1, bottomColor, 0, 0}};
  return SubmitUntextured(strip, 4, UI_PRIMITIVE_STRIP);
}

bool RenderBox(float x0, float y0, float x1, float y1, uint32_t color, float depth0, float depth1) {
  const UIVertex lines[8] = {{x0, y0, depth0, color, 0, 0}, {x1, y0, depth0, color, 0, 0},
                             {x0, y0, depth0, color, 0, 0}, {x0, y1, depth1, color, 0, 0},
                             {x1, y0, depth0, color, 0, 0}, {x1, y1, depth1, color, 0, 0},
                             {x0, y1, depth1, color, 0, 0}, {x1 + 1.0f, y1, depth1, color, 0, 0}};
  return SubmitUntextured(lines, 8, UI_PRIMITIVE_LINES);
}

bool RenderLine(float x0, float y0, float x1, float y1, uint32_t color, float depth) {
  const UIVertex line[2] = {{x0, y0, depth, color, 0, 0}, {x1, y1, depth, color, 0, 0}};
  return SubmitUntextured(line, 2, UI_PRIMITIVE_LINES);
}

void RenderCircle(float x, float y, float depth, float radius, int32_t segments, uint32_t color) {
  if (segments < 3 || !(radius > 0.0f)) return;
  constexpr double kTwoPi = 6.283185307179586;
  auto point = [&](int32_t i) {
    const double a = kTwoPi * double(i) / double(segments);
    return std::array<float, 2>{x + radius * float(std::cos(a)), y + radius * float(std::sin(a))};
  };
  for (int32_t i = 0; i < segments; ++i) {
    const auto p = point(i), q = point((i + 1) % segments);
    RenderLine(p[0], p[1], q[0], q[1], color, depth);
  }
}

bool RenderRoundBox(float x0, float y0, float x1, float y1, uint32_t color) {
  const float segments[8][4] = {{x0 + 2, y0, x1 - 1, y0}, {x0 + 2, y1, x1 - 1, y1}, {x0, y0 + 2, x0, y1 - 2},
                                {x1, y0 + 1, x1, y1 - 2}, {x0, y0 + 2, x0 + 2, y0}, {x0, y1 - 2, x0 + 2, y1},
                                {x1 - 2, y0, x1, y0 + 2}, {x1 - 2, y1, x1, y1 - 2}};
  UIVertex lines[16];
  for (int i = 0; i < 8; ++i) {
    lines[i * 2] = {segments[i][0], segments[i][1], 0, color, 0, 0};
    lines[i * 2 + 1] = {segments[i][2], segments[i][3], 0, color, 0, 0};
  }
  return SubmitUntextured(lines, 16, UI_PRIMITIVE_LINES);
}

void RenderCoolTimeBox(float x, float y, float halfSize, float fraction) {
  // Written so that a NaN fraction or size (a cool time divided by zero) draws nothing.
  if (!(fraction < 1.0f) || !(halfSize > 0.0f)) return;
  static const float kDirections[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, 1},
                                          {1, 1},   {1, 0},  {1, -1}, {0, -1}};
  const float t = (1.0f - std::max(fraction, 0.0f)) * 8.0f;
  const int n = int(t);
  const float p = t - float(n);
  constexpr uint32_t kShade = 0x80000000u;
  UIVertex fan[11];
  uint32_t count = 0;
  fan[count++] = {x, y, 0, kShade, 0, 0};
  fan[count++] = {x, y - halfSize, 0, kShade, 0, 0};
  for (int k = 0; k < n; ++k)
    fan[count++] = {x + halfSize * kDirections[k][0], y + halfSize * kDirections[k][1], 0, kShade, 0, 0};
  if (p > 0.0f) {
    const float* from = n == 0 ? kDirections[7] : kDirections[n - 1];
    const float* to = kDirections[n % 8];
    fan[count++] = {x + halfSize * (from[0] + (to[0] - from[0]) * p),
                    y + halfSize * (from[1] + (to[1] - from[1]) * p),
                    0,
                    kShade,
                    0,
                    0};
  }
  SubmitUntextured(fan, count, UI_PRIMITIVE_FAN);
}

}  // namespace quorvan::bgfx_ui
