/*
 * Places the sun on the screen from the current camera and draws its glare as textured rectangles.
 * SetFlareSettings has to come first, because the texture setters load nothing while the effect is
 * off. Compute must run before the two draw calls: it leaves the sun's pixel position, the
 * brightness and the visible flag, which they read as they stand. The main flare goes to the cloud
 * view, the wash and the secondary flares to the screen-effects view.
 */
#include "world/LensFlare.h"

#include <algorithm>
#include <cmath>

#include "render/Camera.h"
#include "render/GraphicBase.h"
#include "render/Renderer.h"
#include "render/UIRenderer.h"

namespace {

constexpr uint64_t kAlphaBlend = BGFX_STATE_BLEND_ALPHA;
constexpr uint64_t kAdditiveBlend = BGFX_STATE_BLEND_FUNC(BGFX_STATE_BLEND_SRC_ALPHA, BGFX_STATE_BLEND_ONE);

// Packs alpha, red, green and blue from the top byte down. Clamping keeps an out-of-range part
// from spilling into its neighbour, and the added 0.5 rounds to nearest: 0.5 becomes 128, or 0x80.
uint32_t PackColor(float r, float g, float b, float a) {
  const auto byte = [](float v) { return uint32_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
  return byte(a) << 24 | byte(r) << 16 | byte(g) << 8 | byte(b);
}

// The pointer returned lies inside the image's texture, so it holds only while that texture lives.
// Null tells the draw calls to leave the image out.
const quorvan::bgfx_ui::TextureSlot* SlotOf(const CGraphicImageInstance& image) {
  if (image.IsEmpty()) return nullptr;
  CGraphicImageTexture* texture = image.GetTexturePointer();
  return texture ? &texture->GetUITexture() : nullptr;
}

}  // namespace

// A factor of -1 would fall on the sun, 0 is the screen centre and 1 is the sun's mirror point, so
// rows with a negative factor sit on the sun's side.
const CLensFlare::SFlareSpec CLensFlare::kFlares[kFlareCount] = {
    {"flare2.dds", -0.55f, 20.0f, {1.0f, 1.0f, 0.0f, 1.0f}},
    {"flare1.dds", -0.5f, 32.0f, {1.0f, 1.0f, 1.0f, 1.0f}},
    {"flare2.dds", -0.45f, 20.0f, {0.0f, 1.0f, 0.0f, 0.8f}},
    {"flare1.dds", 0.2f, 32.0f, {0.3f, 0.5f, 1.0f, 0.9f}},
    {"flare6.dds", 0.3f, 100.0f, {0.3f, 0.5f, 1.0f, 0.6f}},
    {"flare4.dds", 0.95f, 32.0f, {1.0f, 0.6f, 0.9f, 0.4f}},
    {"flare2.dds", 0.9f, 20.0f, {1.0f, 0.0f, 0.0f, 0.5f}},
    {"flare3.dds", 1.0f, 250.0f, {1.0f, 0.6f, 0.3f, 0.4f}},
};

CLensFlare::~CLensFlare() {
  for (CGraphicImageInstance& image : m_aFlareImage) image.Destroy();
  m_MainFlareImage.Destroy();
}

void CLensFlare::SetFlareSettings(bool enabled, bool mainFlareEnabled, float maxBrightness,
                                  const float color[4]) {
  m_bEnabled = enabled;
  m_bMainFlareEnabled = mainFlareEnabled;
  // A NaN would pass through clamp unchanged and spread into the brightness, so it becomes zero,
  // which keeps the flares hidden.
  m_fMaxBrightness = std::isnan(maxBrightness) ? 0.0f : std::clamp(maxBrightness, 0.0f, 1.0f);
  for (int i = 0; i < 4; ++i) m_afBrightnessColor[i] = color[i];
}

void CLensFlare::SetFlareTextures(const char* folder) {
  // The folder is remembered only after its images are attached, so a call refused while the
  // effect is off can be repeated once it is on.
  if (!m_bEnabled || !folder || m_strFlareFolder == folder) return;
  for (int i = 0; i < kFlareCount; ++i) {
    const std::string path = std::string(folder) + "/" + kFlares[i].texture;
    m_aFlareImage[i].AttachImage(GetResourceAsImage(path.c_str()));
  }
  m_strFlareFolder = folder;
}

void CLensFlare::SetMainFlare(const char* fileName, float size) {
  // The size is taken even when the texture is refused or unchanged.
  m_fMainFlareSize = size;
  if (!m_bEnabled || !m_bMainFlareEnabled || !fileName || m_strMainFlareTexture == fileName) return;
  m_MainFlareImage.AttachImage(GetResourceAsImage(fileName));
  m_strMainFlareTexture = fileName;
}

void CLensFlare::Compute(const Vector3& d) {
  m_bVisible = false;
  if (!m_bEnabled) return;
  const CCameraManager* cameras = CCameraManager::InstancePtr();
  const CCamera* camera = cameras ? cameras->GetCurrentCamera() : nullptr;
  int32_t width = 0, height = 0;
  CGraphicBase::GetScreenSize(&width, &height);
  if (!camera || width < 1 || height < 1) return;

  // The direction points from the sun into the scene, hence the minus. Starting from the eye keeps
  // the sun equally far away wherever the viewer stands.
  const Vector3 sun = camera->GetEye() - d * 1000000.0f;
  const Matrix4 viewProjection = Matrix4Multiply(GetViewMatrix(), GetProjectionMatrix());
  const Vector4 p = Vector4Transform({sun.x, sun.y, sun.z, 1.0f}, viewProjection);
  if (p.w <= 0.0f) return;  // behind the viewer
  const float x = p.x / p.w, y = p.y / p.w;
  // On screen x and y run from -1 to 1; y is turned because pixel rows count downwards.
  m_afSunPosition[0] = (x * 0.5f + 0.5f) * float(width);
  m_afSunPosition[1] = (0.5f - y * 0.5f) * float(height);
  // Full at the centre, half at the middle of an edge (distance 1) and zero from distance 2 on, so
  // a sun slightly off the screen still glares.
  m_fBrightness = std::clamp(1.0f - std::sqrt(x * x + y * y) / 2.0f, 0.0f, 1.0f) * m_fMaxBrightness;
  m_bVisible = m_fBrightness > 0.0f;
}

void CLensFlare::DrawMainFlare() {
  if (!m_bMainFlareEnabled || !m_bVisible) return;
  const quorvan::bgfx_ui::TextureSlot* slot = SlotOf(m_MainFlareImage);
  if (!slot || quorvan::bgfx_ui::GetTextureHandle(*slot) == bgfx::kInvalidHandle) return;
  int32_t width = 0, height = 0;
  CGraphicBase::GetScreenSize(&width, &height);
  // Half the side, taken from the width for both axes so that the flare stays square: at 1000
  // pixels and size 0.2 it is 200, giving a 400 by 400 rectangle centred on the sun.
  const float s = float(width) * m_fMainFlareSize;
  quorvan::bgfx_ui::RenderTexturedRect(quorvan::bgfx_ui::VIEW_CLOUDS, m_afSunPosition[0] - s,
                                       m_afSunPosition[1] - s, 2.0f * s, 2.0f * s, 0xFFFFFFFFu, *slot,
                                       kAlphaBlend);
}

void CLensFlare::DrawFlares() {
  if (!m_bVisible) return;
  int32_t width = 0, height = 0;
  CGraphicBase::GetScreenSize(&width, &height);
  static const quorvan::bgfx_ui::TextureSlot none;
  const float* c = m_afBrightnessColor;
  // The brightness serves as the wash's opacity; the colour's own fourth part is not used.
  quorvan::bgfx_ui::RenderTexturedRect(quorvan::bgfx_ui::VIEW_SCREEN_EFFECTS, 0.0f, 0.0f, float(width),
                                       float(height), PackColor(c[0], c[1], c[2], m_fBrightness), none,
                                       kAlphaBlend);
  const float cx = float(width) / 2.0f, cy = float(height) / 2.0f;
  for (int i = 0; i < kFlareCount; ++i) {
    const quorvan::bgfx_ui::TextureSlot* slot = SlotOf(m_aFlareImage[i]);
    if (!slot || quorvan::bgfx_ui::GetTextureHandle(*slot) == bgfx::kInvalidHandle) continue;
    const SFlareSpec& f = kFlares[i];
    // With a width of 800 and the sun at x 200, factor 0.3 puts the centre at (400 - 200) * 0.3 +
    // 400 = 460, and a half size of 100 puts the left edge at 360.
    const float x = (cx - m_afSunPosition[0]) * f.factor + cx - f.halfSize;
    const float y = (cy - m_afSunPosition[1]) * f.factor + cy - f.halfSize;
    const float b = m_fBrightness;
    // Brightness scales the colour and the alpha, and the blend multiplies the two, so at 0.5 a
    // flare adds about a quarter of its full light.
    quorvan::bgfx_ui::RenderTexturedRect(
        quorvan::bgfx_ui::VIEW_SCREEN_EFFECTS, x, y, 2.0f * f.halfSize, 2.0f * f.halfSize,
        PackColor(f.color[0] * b, f.color[1] * b, f.color[2] * b, f.color[3] * b), *slot, kAdditiveBlend);
  }
}
