/*
 * Draws images as textured quads placed on the screen, in three kinds: plain, expanded (scale,
 * rotation, adjustable edges) and mark (one cell of a sheet). Instances come from a pool per kind
 * through New and go back through Delete. While attached, an image is held by a reference, so it
 * outlives its use here. Render skips empty images, then OnRender works out corners and texture
 * coordinates and passes them to DrawImageQuad, the common way to the interface batcher.
 */
#include "render/GraphicImageInstance.h"

#include <cmath>

#include "core/SafeNumbers.h"
#include "render/UIRenderer.h"

namespace {

// One pool per instance type, since the static in PoolOf is separate for each T. It is built on
// first use.
template <typename T>
struct SInstancePool {
  CDynamicPool<T> pool;
  uint32_t reserve = 0;
};

template <typename T>
SInstancePool<T>& PoolOf() {
  static SInstancePool<T> pool;
  return pool;
}

uint32_t PackChannel(float c) {
  if (c <= 0.0f) return 0;
  if (c >= 1.0f) return 255;
  // Adding 0.5 rounds to the nearest step: 0.5 gives 127.5 + 0.5 = 128.
  return uint32_t(c * 255.0f + 0.5f);
}

// Adds a reference to the new image before releasing the old one, so that re-attaching the same image
// never unloads it.
void SwapImage(CGraphicImage*& slot, CGraphicImage* image) {
  if (image) image->AddReference();
  if (slot) slot->Release();
  slot = image;
}

// Covers both no image and an image whose resource holds no data.
bool IsImageEmpty(const CGraphicImage* image) { return !image || image->CallOnIsEmpty(); }

struct SQuadCorners {
  float x[4], y[4], u[4], v[4];
};

// One quad of four corners (top-left, top-right, bottom-left, bottom-right) through the interface batcher,
// nothing when the image has no GPU texture.
void DrawImageQuad(CGraphicImage* image, const SQuadCorners& q, uint32_t colour, int32_t filterMode,
                   int32_t blendMode) {
  // Asking for the texture may create it here, at the first draw.
  const quorvan::bgfx_ui::TextureSlot& slot = image->GetTexturePointer()->GetUITexture();
  if (quorvan::bgfx_ui::GetTextureHandle(slot) == bgfx::kInvalidHandle) return;
  quorvan::bgfx_ui::UIVertex v[4];
  // Corners move half a pixel left and up while u and v stay put. Callers pass plain pixel
  // positions and must not apply the shift themselves.
  for (int i = 0; i < 4; ++i) v[i] = {q.x[i] - 0.5f, q.y[i] - 0.5f, 0.0f, colour, q.u[i], q.v[i]};
  quorvan::bgfx_ui::SubmitVertices(v, 4, quorvan::bgfx_ui::UI_PRIMITIVE_QUADS, slot, filterMode, blendMode);
}

}  // namespace

uint32_t PackInstanceColor(const float rgba[4]) {
  // Packed as alpha, red, green, blue from the top byte down, though the array is in red, green,
  // blue, alpha order. {1, 0.5, 0, 1} gives 0xFFFF8000.
  return PackChannel(rgba[3]) << 24 | PackChannel(rgba[0]) << 16 | PackChannel(rgba[1]) << 8 |
         PackChannel(rgba[2]);
}

// ---- CGraphicImageInstance --------------------------------------------------------------------------------

CGraphicImageInstance::~CGraphicImageInstance() { SwapImage(m_image, nullptr); }

CGraphicImageInstance* CGraphicImageInstance::New() { return PoolOf<CGraphicImageInstance>().pool.Acquire(); }

void CGraphicImageInstance::Delete(CGraphicImageInstance* instance) {
  // Resetting first releases the image, so an instance waiting in the pool does not keep one
  // loaded. The pointer must not be null.
  instance->Destroy();
  PoolOf<CGraphicImageInstance>().pool.Release(instance);
}

void CGraphicImageInstance::ReservePool(uint32_t count) { PoolOf<CGraphicImageInstance>().reserve = count; }

void CGraphicImageInstance::DestroyPool() { PoolOf<CGraphicImageInstance>().pool.DestroyAll(); }

uint32_t CGraphicImageInstance::Type() {
  static const uint32_t s_id = CResource::StringCRC32("CGraphicImageInstance");
  return s_id;
}

void CGraphicImageInstance::ResetImageInstance() {
  // Swapping in null releases the held reference and clears the pointer, so a second reset does no
  // harm.
  SwapImage(m_image, nullptr);
  for (float& c : m_diffuse) c = 1.0f;
  m_x = m_y = 0.0f;
}

void CGraphicImageInstance::Destroy() { ResetImageInstance(); }

void CGraphicImageInstance::AttachImage(CGraphicImage* image) {
  SwapImage(m_image, image);
  // Runs after the swap so that a derived kind can react to the new image; the expanded kind
  // recentres its origin here.
  OnSetImagePointer();
}

bool CGraphicImageInstance::IsEmpty() const { return IsImageEmpty(m_image); }

void CGraphicImageInstance::Render(int32_t filterMode) {
  // OnRender uses m_image without checking it, so this test must come first.
  if (!IsEmpty()) OnRender(filterMode);
}

void CGraphicImageInstance::SetDiffuseColor(float r, float g, float b, float a) {
  m_diffuse[0] = r, m_diffuse[1] = g, m_diffuse[2] = b, m_diffuse[3] = a;
}

// Held to the world's bound like every other coordinate a script gives; NaN gives 0.
void CGraphicImageInstance::SetPosition(float x, float y) {
  m_x = HoldWorldCoordinate(x), m_y = HoldWorldCoordinate(y);
}

CGraphicImageTexture* CGraphicImageInstance::GetTexturePointer() const {
  // Unlike the size getters this checks just the pointer, so an attached image without data still
  // gives its texture object.
  return m_image ? m_image->GetTexturePointer() : nullptr;
}

int32_t CGraphicImageInstance::GetWidth() const { return IsEmpty() ? 0 : m_image->GetWidth(); }
int32_t CGraphicImageInstance::GetHeight() const { return IsEmpty() ? 0 : m_image->GetHeight(); }

bool CGraphicImageInstance::OnIsType(uint32_t typeId) const { return typeId == Type(); }

void CGraphicImageInstance::OnRender(int32_t filterMode) {
  // The rectangle may cover part of a larger texture, so its size sets the quad and the texture's
  // size scales u and v. A rectangle from 64 to 128 in a texture 256 wide gives u from 0.25 to
  // 0.5.
  const SImageRect& r = *m_image->GetRectPointer();
  const CGraphicImageTexture& texture = *m_image->GetTexturePointer();
  const float W = float(texture.GetWidth()), H = float(texture.GetHeight());
  const float w = float(r.right - r.left), h = float(r.bottom - r.top);
  const float u0 = r.left / W, u1 = r.right / W, v0 = r.top / H, v1 = r.bottom / H;
  const SQuadCorners q{
      {m_x, m_x + w, m_x, m_x + w}, {m_y, m_y, m_y + h, m_y + h}, {u0, u1, u0, u1}, {v0, v0, v1, v1}};
  // Plain images use blend mode 0; the expanded kind can choose another.
  DrawImageQuad(m_image, q, PackInstanceColor(m_diffuse), filterMode, 0);
}

// ---- CGraphicExpandedImageInstance ------------------------------------------------------------------------

CGraphicExpandedImageInstance* CGraphicExpandedImageInstance::New() {
  return PoolOf<CGraphicExpandedImageInstance>().pool.Acquire();
}

void CGraphicExpandedImageInstance::Delete(CGraphicExpandedImageInstance* instance) {
  instance->Destroy();
  PoolOf<CGraphicExpandedImageInstance>().pool.Release(instance);
}

void CGraphicExpandedImageInstance::ReservePool(uint32_t count) {
  PoolOf<CGraphicExpandedImageInstance>().reserve = count;
}

void CGraphicExpandedImageInstance::DestroyPool() {
  PoolOf<CGraphicExpandedImageInstance>().pool.DestroyAll();
}

uint32_t CGraphicExpandedImageInstance::Type() {
  static const uint32_t s_id = CResource::StringCRC32("CGraphicExpandedImageInstance");
  return s_id;
}

void CGraphicExpandedImageInstance::Destroy() {
  // Resets the common part first, then the values this kind adds, back to an unscaled, unrotated
  // image without edge changes.
  ResetImageInstance();
  m_depth = 0.0f;
  m_originX = m_originY = 0.0f;
  m_scaleX = m_scaleY = 1.0f;
  m_rotation = 0.0f;
  for (int32_t& side : m_renderingRect) side = 0;
  m_renderingMode = 0;
}

void CGraphicExpandedImageInstance::SetOrigin(float x, float y) {
  // NaN keeps the old origin on that axis, while SetPosition turns it into 0.
  m_originX = std::isnan(x) ? m_originX : HoldWorldCoordinate(x);
  m_originY = std::isnan(y) ? m_originY : HoldWorldCoordinate(y);
}

void CGraphicExpandedImageInstance::SetOriginCenter() {
  // Half the unscaled size; the scale is not taken into account. An empty instance gets 0.
  m_originX = float(GetWidth()) / 2.0f;
  m_originY = float(GetHeight()) / 2.0f;
}

void CGraphicExpandedImageInstance::SetScale(float x, float y) {
  // The range is the same on both sides of zero, so negative scales, which mirror the image, are
  // allowed. The current scale is passed as the fallback.
  m_scaleX = HoldInRange(x, -kMaxScale, kMaxScale, m_scaleX);
  m_scaleY = HoldInRange(y, -kMaxScale, kMaxScale, m_scaleY);
}

void CGraphicExpandedImageInstance::SetRotation(float degrees) {
  // An infinite or NaN angle is ignored and the old rotation stays.
  if (std::isfinite(degrees)) m_rotation = NormalizeDegrees(degrees);
}

void CGraphicExpandedImageInstance::SetRenderingMode(int32_t mode) { m_renderingMode = mode; }

void CGraphicExpandedImageInstance::SetRenderingRect(float left, float top, float right, float bottom) {
  // The fractions are turned into pixels of the current image, so one must be attached first. The
  // result is not worked out again when another image is attached later.
  if (IsEmpty()) return;
  const float w = float(GetWidth()), h = float(GetHeight());
  auto side = [](float fraction, float size) {
    // -1 pulls a side in by the full image size and 0 leaves it in place. The product is taken in
    // double and saturated, so a large fraction cannot overflow the integer.
    return SaturateToInt32(double(HoldInRange(fraction, -1.0f, kMaxScale, 0.0f)) * size);
  };
  m_renderingRect[0] = side(left, w);
  m_renderingRect[1] = side(top, h);
  m_renderingRect[2] = side(right, w);
  m_renderingRect[3] = side(bottom, h);
}

void CGraphicExpandedImageInstance::OnSetImagePointer() {
  // Attaching an image replaces an origin set earlier, so SetOrigin has to follow AttachImage to
  // last.
  if (!IsEmpty()) SetOriginCenter();
}

bool CGraphicExpandedImageInstance::OnIsType(uint32_t typeId) const {
  // Answers to the base type as well, so code looking for a plain image instance also accepts this
  // kind.
  return typeId == Type() || CGraphicImageInstance::OnIsType(typeId);
}

void CGraphicExpandedImageInstance::OnRender(int32_t filterMode) {
  const SImageRect& r = *m_image->GetRectPointer();
  const CGraphicImageTexture& texture = *m_image->GetTexturePointer();
  const float W = float(texture.GetWidth()), H = float(texture.GetHeight());
  const float w = float(r.right - r.left), h = float(r.bottom - r.top);
  const float RL = float(m_renderingRect[0]), RT = float(m_renderingRect[1]), RR = float(m_renderingRect[2]),
              RB = float(m_renderingRect[3]);
  // Edge changes are added in texture pixels. Right at -0.5 on an image 200 wide gives RR = -100:
  // u1 drops by 100 pixels and the unrotated right edge moves in by 100, so at scale 1 the left
  // half shows undistorted.
  const float u0 = (r.left - RL) / W, u1 = (r.right + RR) / W, v0 = (r.top - RT) / H,
              v1 = (r.bottom + RB) / H;
  SQuadCorners q{{}, {}, {u0, u1, u0, u1}, {v0, v0, v1, v1}};
  // Without rotation the position is the top-left corner and the origin is not used. At scale 1,
  // with a centred origin and no edge changes, both branches give the same corners.
  if (m_rotation == 0.0f) {
    const float left = m_x - RL, right = m_x + RR + w * m_scaleX, top = m_y - RT,
                bottom = m_y + RB + h * m_scaleY;
    q = {{left, right, left, right}, {top, top, bottom, bottom}, {u0, u1, u0, u1}, {v0, v0, v1, v1}};
  } else {
    // Half the scaled size. The corners are laid out around zero, turned, and then moved to the
    // position plus the origin.
    const float P = w * m_scaleX / 2.0f, Q = h * m_scaleY / 2.0f;
    const float cx = m_x + m_originX, cy = m_y + m_originY;
    // The factor is pi / 180.
    const float radians = m_rotation * 0.017453292f;
    const float c = std::cos(radians), s = std::sin(radians);
    const float corner[4][2] = {{-P, -Q}, {P, -Q}, {-P, Q}, {P, Q}};
    for (int i = 0; i < 4; ++i) {
      // With y growing downwards a positive angle turns clockwise: at 90 degrees the top-left
      // corner (-P, -Q) lands at (Q, -P), to the upper right.
      q.x[i] = cx + corner[i][0] * c - corner[i][1] * s;
      q.y[i] = cy + corner[i][0] * s + corner[i][1] * c;
    }
  }
  // Modes 1 and 2 share one blend mode; a value outside 1 to 3 falls back to the plain one.
  const int32_t blend = (m_renderingMode == 1 || m_renderingMode == 2) ? 1 : m_renderingMode == 3 ? 2 : 0;
  DrawImageQuad(m_image, q, PackInstanceColor(m_diffuse), filterMode, blend);
}

// ---- CGraphicMarkInstance ---------------------------------------------------------------------------------

CGraphicMarkInstance::~CGraphicMarkInstance() { SwapImage(m_image, nullptr); }

CGraphicMarkInstance* CGraphicMarkInstance::New() { return PoolOf<CGraphicMarkInstance>().pool.Acquire(); }

void CGraphicMarkInstance::Delete(CGraphicMarkInstance* instance) {
  instance->Destroy();
  PoolOf<CGraphicMarkInstance>().pool.Release(instance);
}

void CGraphicMarkInstance::ReservePool(uint32_t count) { PoolOf<CGraphicMarkInstance>().reserve = count; }

void CGraphicMarkInstance::DestroyPool() { PoolOf<CGraphicMarkInstance>().pool.DestroyAll(); }

uint32_t CGraphicMarkInstance::Type() {
  static const uint32_t s_id = CResource::StringCRC32("CGraphicMarkInstance");
  return s_id;
}

void CGraphicMarkInstance::Destroy() {
  SwapImage(m_image, nullptr);
  for (float& c : m_diffuse) c = 1.0f;
  m_x = m_y = 0.0f;
  // Back to the first cell at normal size. The file name is left alone, so Load can attach the
  // image again.
  m_index = 0;
  m_scale = 1.0f;
}

void CGraphicMarkInstance::AttachImage(CGraphicImage* image) {
  SwapImage(m_image, image);
  OnSetImagePointer();
}

bool CGraphicMarkInstance::IsEmpty() const { return IsImageEmpty(m_image); }

void CGraphicMarkInstance::Render() {
  if (!IsEmpty()) OnRender();
}

void CGraphicMarkInstance::SetDiffuseColor(float r, float g, float b, float a) {
  m_diffuse[0] = r, m_diffuse[1] = g, m_diffuse[2] = b, m_diffuse[3] = a;
}

void CGraphicMarkInstance::SetPosition(float x, float y) { m_x = x, m_y = y; }

void CGraphicMarkInstance::SetScale(float scale) {
  m_scale = HoldInRange(scale, -CGraphicExpandedImageInstance::kMaxScale,
                        CGraphicExpandedImageInstance::kMaxScale, m_scale);
}

void CGraphicMarkInstance::Load() {
  if (m_fileName.empty()) return;
  // If the path gives no image, the one already attached stays.
  if (CGraphicImage* image = GetResourceAsImage(m_fileName.c_str())) AttachImage(image);
}

CGraphicImageTexture* CGraphicMarkInstance::GetTexturePointer() const {
  return m_image ? m_image->GetTexturePointer() : nullptr;
}

void CGraphicMarkInstance::OnRender() {
  const int32_t w = m_image->GetWidth(), h = m_image->GetHeight();
  const int32_t columns = w / kCellWidth;
  // An image narrower than one cell has no columns and would divide by zero below.
  if (columns <= 0) return;
  const CGraphicImageTexture& texture = *m_image->GetTexturePointer();
  const float W = float(texture.GetWidth()), H = float(texture.GetHeight());
  // Cells are numbered left to right, with row 0 at the bottom of the sheet. In a sheet four cells
  // wide, index 5 is column 1, row 1: the second cell of the second row from the bottom.
  const int32_t column = int32_t(m_index % uint32_t(columns)), row = int32_t(m_index / uint32_t(columns));
  const float left = float(column * kCellWidth), right = left + kCellWidth;
  // Texture coordinates grow downwards, so the row is counted back from the image height; for row
  // 0 the bottom edge is h itself.
  const float top = float(h - (row * kCellHeight + kCellHeight)), bottom = top + kCellHeight;
  const float u0 = left / W, u1 = right / W, v0 = top / H, v1 = bottom / H;
  // The scale changes the size on screen and not the part of the sheet that is read. The position
  // stays the top-left corner.
  const float x1 = m_x + kCellWidth * m_scale, y1 = m_y + kCellHeight * m_scale;
  const SQuadCorners q{{m_x, x1, m_x, x1}, {m_y, m_y, y1, y1}, {u0, u1, u0, u1}, {v0, v0, v1, v1}};
  DrawImageQuad(m_image, q, PackInstanceColor(m_diffuse), 0, 0);
}
