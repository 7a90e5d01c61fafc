/*
 * Draws the sky as a box centred on the camera, with a separate cloud layer above the viewer.
 * Refresh builds the quads of the faces and the clouds, and the colour setters then give the
 * corners of those quads a start and an end colour. StartTransition stamps the fades with the
 * current time, and Update moves them on and keeps the box and the clouds on the camera. Render
 * and RenderCloud draw with the centres Update has stored. Refresh throws the old quads away
 * together with their colours, so colours have to be set again after it.
 */
#include "world/SkyBox.h"

#include <algorithm>
#include <cmath>

#include "core/Timer.h"
#include "render/Camera.h"
#include "render/GraphicImage.h"
#include "render/Renderer.h"

namespace {

// Clamping keeps the conversion within a byte, and the cast drops the fraction: 0.5 gives 127, and
// 1.0 or more gives 255.
uint8_t ChannelByte(float value) { return uint8_t(std::clamp(value, 0.0f, 1.0f) * 255.0f); }

// Alpha takes the highest byte, then red, green and blue: opaque red packs to 0xFFFF0000.
uint32_t PackColor(const SLightColor& c) {
  return uint32_t(ChannelByte(c.a)) << 24 | uint32_t(ChannelByte(c.r)) << 16 |
         uint32_t(ChannelByte(c.g)) << 8 | uint32_t(ChannelByte(c.b));
}

// The side faces as (x, y) of their first and second vertical edge, seen from inside the box with the
// first edge on the left.
struct SSideEdges {
  float x0, y0, x1, y1;
};
// Refresh uses the same index for m_Faces, so the order of the rows is the order of the side
// faces.
constexpr SSideEdges kSideEdges[4] = {
    {-1.0f, 1.0f, 1.0f, 1.0f},    // front, looking north
    {1.0f, -1.0f, -1.0f, -1.0f},  // back, looking south
    {-1.0f, -1.0f, -1.0f, 1.0f},  // left, looking west
    {1.0f, 1.0f, 1.0f, -1.0f},    // right, looking east
};

// Corners of a whole image on a quad: (0, 1), (0, 0), (1, 1), (1, 0).
constexpr float kCornerUV[4][2] = {{0.0f, 1.0f}, {0.0f, 0.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}};

// Corners 0 and 1 are the low and high end of the first edge, 2 and 3 those of the second. Without
// image coordinates v follows the height: 1 gives 0, 0 gives 0.5 and -1 gives 1, so stacked bands
// share one continuous run.
void SetSideQuad(CSkyObjectQuad& quad, const SSideEdges& e, float low, float high, bool imageCoordinates) {
  const float lowV = imageCoordinates ? 1.0f : (1.0f - low) / 2.0f;
  const float highV = imageCoordinates ? 0.0f : (1.0f - high) / 2.0f;
  quad.SetCorner(0, e.x0, e.y0, low, 0.0f, lowV);
  quad.SetCorner(1, e.x0, e.y0, high, 0.0f, highV);
  quad.SetCorner(2, e.x1, e.y1, low, 1.0f, lowV);
  quad.SetCorner(3, e.x1, e.y1, high, 1.0f, highV);
}

void SetFlatQuad(CSkyObjectQuad& quad, float z, bool top) {
  // Seen from inside: the top face from below, the bottom face from above.
  const float xs[4] = {-1.0f, -1.0f, 1.0f, 1.0f};
  // Swapping the y values between top and bottom reverses the winding, which keeps both faces
  // turned towards the inside.
  const float ys[4] = {top ? 1.0f : -1.0f, top ? -1.0f : 1.0f, top ? 1.0f : -1.0f, top ? -1.0f : 1.0f};
  for (int c = 0; c < 4; ++c) quad.SetCorner(c, xs[c], ys[c], z, kCornerUV[c][0], kCornerUV[c][1]);
}

// The texture coordinates are passed apart from the vertex so that RenderCloud can scale and
// scroll them without changing the quad.
quorvan::bgfx_scene::SurfaceVertex ToSurface(const CSkyObjectQuad::SVertex& v, float u, float tv) {
  return {v.x, v.y, v.z, v.color, u, tv, 0.0f, 0.0f};
}

// An empty image and an image without a texture both give the invalid handle, so callers test for
// that one value.
uint16_t TextureHandleOf(const CGraphicImageInstance& image) {
  if (image.IsEmpty()) return bgfx::kInvalidHandle;
  CGraphicImageTexture* texture = image.GetTexturePointer();
  return texture ? quorvan::bgfx_ui::GetTextureHandle(texture->GetUITexture()) : bgfx::kInvalidHandle;
}

// The translation sits in the fourth row, for points multiplied from the left, and is not scaled
// itself: with sx 10 and at.x 100, the corner at x = 1 lands at 110.
Matrix4 ScaleThenMove(float sx, float sy, float sz, const Vector3& at) {
  Matrix4 m{};
  m.m[0][0] = sx;
  m.m[1][1] = sy;
  m.m[2][2] = sz;
  m.m[3][0] = at.x;
  m.m[3][1] = at.y;
  m.m[3][2] = at.z;
  m.m[3][3] = 1.0f;
  return m;
}

}  // namespace

// -------------------------------------------------------------------------------------------------------
// Quads and their colour fades

uint32_t SkyFadeColorAt(const CSkyObjectQuad::SColorFade& fade, uint32_t now, bool* running) {
  // Unsigned subtraction stays right when the millisecond counter wraps: a start of 0xFFFFFFF0 and
  // a now of 0x10 give 32.
  const uint32_t elapsed = now - fade.startTime;
  float t = 1.0f;
  // A duration of 0 never reaches the division and ends the fade at once. After 250 of 1000 ms t
  // is 0.25, so a channel going from 0 to 1 packs to 63.
  if (elapsed < fade.duration) t = float(elapsed) / float(fade.duration);
  if (running) *running = t < 1.0f;
  const SLightColor c{
      fade.from.r + (fade.to.r - fade.from.r) * t, fade.from.g + (fade.to.g - fade.from.g) * t,
      fade.from.b + (fade.to.b - fade.from.b) * t, fade.from.a + (fade.to.a - fade.from.a) * t};
  return PackColor(c);
}

void CSkyObjectQuad::SetCorner(int corner, float x, float y, float z, float u, float v) {
  // The mask keeps the index within the four corners. Callers use corner numbers, and
  // kCornerToVertex translates them to the place in the vertex array.
  SVertex& vertex = m_vertices[kCornerToVertex[corner & 3]];
  vertex.x = x;
  vertex.y = y;
  vertex.z = z;
  vertex.u = u;
  vertex.v = v;
}

// Shows the start colour at once but touches neither the start time nor the running flag. A
// resting corner therefore waits for StartTransition, and one still fading goes on from its old
// start time until then.
void CSkyObjectQuad::SetCornerColor(int corner, const SLightColor& from, const SLightColor& to,
                                    uint32_t duration) {
  SColorFade& fade = m_fades[corner & 3];
  fade.from = from;
  fade.to = to;
  fade.duration = duration;
  fade.current = PackColor(from);
  m_vertices[kCornerToVertex[corner & 3]].color = fade.current;
}

void CSkyObjectQuad::StartTransition(uint32_t now) {
  for (SColorFade& fade : m_fades) {
    fade.startTime = now;
    fade.running = true;
  }
}

bool CSkyObjectQuad::Update(uint32_t now) {
  bool any = false;
  for (int c = 0; c < 4; ++c) {
    SColorFade& fade = m_fades[c];
    if (!fade.running) continue;
    // The last step writes the end colour and clears the running flag in the same call, so later
    // updates can skip this corner.
    fade.current = SkyFadeColorAt(fade, now, &fade.running);
    m_vertices[kCornerToVertex[c]].color = fade.current;
    any = any || fade.running;
  }
  return any;
}

// -------------------------------------------------------------------------------------------------------
// The cloud layer

CSkyObject::CSkyObject() : m_clock(XJTimer_GetMSec) {}

CSkyObject::~CSkyObject() = default;

// Without a clock the time stands at 0, so the clouds do not scroll.
uint32_t CSkyObject::Now() const { return m_clock ? m_clock() : 0; }

void CSkyObject::SetCloudTexture(const char* fileName) {
  // The old image goes first, so a null or empty name simply removes the clouds: RenderCloud draws
  // nothing without a texture.
  m_CloudImage.Destroy();
  if (!fileName || !*fileName) return;
  m_CloudImage.AttachImage(GetResourceAsImage(fileName));
}

void CSkyObject::SetCloudScale(const float scale[2]) {
  m_v2CloudScale[0] = scale[0];
  m_v2CloudScale[1] = scale[1];
  m_bSkyDirty = true;
}

void CSkyObject::SetCloudTextureScale(const float scale[2]) {
  m_v2CloudTextureScale[0] = scale[0];
  m_v2CloudTextureScale[1] = scale[1];
}

void CSkyObject::SetCloudScrollSpeed(const float speed[2]) {
  m_v2CloudScrollSpeed[0] = speed[0];
  m_v2CloudScrollSpeed[1] = speed[1];
}

void CSkyObject::RenderCloud() {
  const uint32_t now = Now();
  // The first call only takes the time. Otherwise the first step would span the clock's whole
  // count so far.
  if (!m_bCloudTimeSet) {
    m_bCloudTimeSet = true;
    m_dwLastCloudTime = now;
  }
  const float dt = float(now - m_dwLastCloudTime) / 1000.0f;
  m_dwLastCloudTime = now;
  for (int i = 0; i < 2; ++i) {
    const float s = m_v2CloudScroll[i] + dt * m_v2CloudScrollSpeed[i];
    // Keeps only the fraction, so the offset stays small however long the clouds run. 1.1 becomes
    // 0.1, and with a negative speed -0.25 becomes 0.75.
    m_v2CloudScroll[i] = s - std::floor(s);
  }
  // Checked after the scroll has advanced, so the offset and the last time stay current even while
  // there is no cloud picture.
  const uint16_t texture = TextureHandleOf(m_CloudImage);
  if (texture == bgfx::kInvalidHandle) return;

  // The clouds get a projection of their own, deep enough for a layer far above the viewer.
  quorvan::bgfx_scene::SetViewTransform(
      quorvan::bgfx_ui::VIEW_CLOUDS, GetViewMatrix(),
      BuildPerspectiveFovRH(45.0f * kDegreesToRadians, 4.0f / 3.0f, 50.0f, 1000000.0f));
  const Matrix4 world = ScaleThenMove(m_v2CloudScale[0], m_v2CloudScale[1], 1.0f, m_v3CloudCenter);
  for (const CSkyObjectQuad& quad : m_CloudQuads) {
    quorvan::bgfx_scene::SurfaceVertex v[4];
    for (int i = 0; i < 4; ++i) {
      const CSkyObjectQuad::SVertex& q = quad.GetVertex(i);
      v[i] = ToSurface(q, q.u * m_v2CloudTextureScale[0] + m_v2CloudScroll[0],
                       q.v * m_v2CloudTextureScale[1] + m_v2CloudScroll[1]);
    }
    quorvan::bgfx_scene::DrawBackdrop(v, world, bgfx::TextureHandle{texture}, true);
  }
}

// -------------------------------------------------------------------------------------------------------
// The box

CSkyBox::~CSkyBox() { Destroy(); }

void CSkyBox::SetScale(const float scale[3]) {
  for (int i = 0; i < 3; ++i) m_v3Scale[i] = scale[i];
  m_bSkyDirty = true;
}

void CSkyBox::SetFaceTexture(uint32_t face, const char* fileName) {
  // Numbers past the last face are ignored; for a valid face a null or empty name removes its
  // image.
  if (face >= FACE_NUM) return;
  m_Faces[face].image.Destroy();
  if (!fileName || !*fileName) return;
  m_Faces[face].image.AttachImage(GetResourceAsImage(fileName));
}

// Rebuilds the geometry for the current render mode and gradient levels. The face images are kept,
// but colours and running fades go with the old quads.
void CSkyBox::Refresh() {
  for (SFace& face : m_Faces) face.quads.clear();
  m_CloudQuads.clear();
  if (m_byRenderMode == RENDER_MODE_TEXTURE) {
    for (int side = 0; side < 4; ++side) {
      m_Faces[side].quads.resize(1);
      SetSideQuad(m_Faces[side].quads[0], kSideEdges[side], -1.0f, 1.0f, true);
    }
    m_Faces[FACE_TOP].quads.resize(1);
    SetFlatQuad(m_Faces[FACE_TOP].quads[0], 1.0f, true);
    m_Faces[FACE_BOTTOM].quads.resize(1);
    SetFlatQuad(m_Faces[FACE_BOTTOM].quads[0], -1.0f, false);
  } else if (m_byGradientLevelUpper + m_byGradientLevelLower > 0) {
    // The bands run from the top of the box down, the order in which SetSkyColor hands out its
    // colours. With two upper and two lower levels they cover 0.5 to 1, 0 to 0.5, -0.5 to 0 and -1
    // to -0.5. A count of 0 skips its loop and with it the division.
    const int upper = m_byGradientLevelUpper, lower = m_byGradientLevelLower;
    for (int side = 0; side < 4; ++side) {
      std::vector<CSkyObjectQuad>& quads = m_Faces[side].quads;
      quads.resize(size_t(upper + lower));
      for (int i = 0; i < upper; ++i)
        SetSideQuad(quads[i], kSideEdges[side], 1.0f - float(i + 1) / float(upper),
                    1.0f - float(i) / float(upper), false);
      for (int j = 0; j < lower; ++j)
        SetSideQuad(quads[upper + j], kSideEdges[side], -float(j + 1) / float(lower),
                    -float(j) / float(lower), false);
    }
    m_Faces[FACE_TOP].quads.resize(1);
    SetFlatQuad(m_Faces[FACE_TOP].quads[0], 1.0f, true);
    m_Faces[FACE_BOTTOM].quads.resize(1);
    SetFlatQuad(m_Faces[FACE_BOTTOM].quads[0], -1.0f, false);
  }
  m_CloudQuads.resize(1);
  // Built in every mode, and flat at height 0, because m_v3CloudCenter already carries the cloud
  // height.
  SetFlatQuad(m_CloudQuads[0], 0.0f, true);
  m_bSkyDirty = true;
}

void CSkyBox::SetCloudColor(const SLightColor& from, const SLightColor& to, uint32_t duration) {
  for (CSkyObjectQuad& quad : m_CloudQuads)
    for (int c = 0; c < 4; ++c) quad.SetCornerColor(c, from, to, duration);
}

void CSkyBox::SetSkyColor(const std::vector<std::pair<SLightColor, SLightColor>>& from,
                          const std::vector<std::pair<SLightColor, SLightColor>>& to, uint32_t duration) {
  // The lookups below need at least one entry in each list, so an empty one leaves the colours as
  // they are.
  if (from.empty() || to.empty()) return;
  for (int side = 0; side < 4; ++side) {
    std::vector<CSkyObjectQuad>& quads = m_Faces[side].quads;
    for (size_t i = 0; i < quads.size(); ++i) {
      // Each entry holds a band's upper colour first and its lower colour second. A list shorter
      // than the bands repeats its last entry: with three entries, bands 3 and 4 use entry 2.
      // Neighbouring bands join without a step only if the lower colour of one equals the upper
      // colour of the next.
      const auto& a = from[std::min(i, from.size() - 1)];
      const auto& b = to[std::min(i, to.size() - 1)];
      // Corners 1 and 3 lie on the band's upper edge.
      quads[i].SetCornerColor(0, a.second, b.second, duration);
      quads[i].SetCornerColor(2, a.second, b.second, duration);
      quads[i].SetCornerColor(1, a.first, b.first, duration);
      quads[i].SetCornerColor(3, a.first, b.first, duration);
    }
  }
  // The top face continues the upper colour of the first entry, and the bottom face the lower
  // colour of the last one.
  for (CSkyObjectQuad& quad : m_Faces[FACE_TOP].quads)
    for (int c = 0; c < 4; ++c) quad.SetCornerColor(c, from.front().first, to.front().first, duration);
  for (CSkyObjectQuad& quad : m_Faces[FACE_BOTTOM].quads)
    for (int c = 0; c < 4; ++c) quad.SetCornerColor(c, from.back().second, to.back().second, duration);
}

void CSkyBox::StartTransition() {
  // The clock is read once, so all faces and the clouds fade in step.
  const uint32_t now = Now();
  for (SFace& face : m_Faces)
    for (CSkyObjectQuad& quad : face.quads) quad.StartTransition(now);
  for (CSkyObjectQuad& quad : m_CloudQuads) quad.StartTransition(now);
  m_bTransitionStarted = true;
}

void CSkyBox::Destroy() {
  for (SFace& face : m_Faces) {
    face.image.Destroy();
    face.quads.clear();
  }
  ReleaseCloudTexture();
  m_CloudQuads.clear();
  m_bTransitionStarted = false;
}

void CSkyBox::Update() {
  const CCameraManager* cameras = CCameraManager::InstancePtr();
  const CCamera* camera = cameras ? cameras->GetCurrentCamera() : nullptr;
  if (camera) {
    const Vector3& eye = camera->GetEye();
    // The centres are recomputed only when the camera has moved or a setter or Refresh has marked
    // the sky dirty. Without a camera they stay where they were.
    if (m_bSkyDirty || eye.x != m_v3LastEye.x || eye.y != m_v3LastEye.y || eye.z != m_v3LastEye.z) {
      m_v3LastEye = eye;
      m_v3SkyCenter = eye;
      m_v3CloudCenter = {eye.x, eye.y, eye.z + m_fCloudHeight};
      m_bSkyDirty = false;
    }
  }
  if (!m_bTransitionStarted) return;
  const uint32_t now = Now();
  bool running = false;
  for (SFace& face : m_Faces)
    for (CSkyObjectQuad& quad : face.quads) running = quad.Update(now) || running;
  for (CSkyObjectQuad& quad : m_CloudQuads) running = quad.Update(now) || running;
  // Drops to false with the last fade, after which Update returns early until the next
  // StartTransition.
  m_bTransitionStarted = running;
}

void CSkyBox::Render() {
  const Matrix4 world = ScaleThenMove(m_v3Scale[0], m_v3Scale[1], m_v3Scale[2], m_v3SkyCenter);
  for (const SFace& face : m_Faces) {
    uint16_t texture = bgfx::kInvalidHandle;
    if (m_byRenderMode == RENDER_MODE_TEXTURE) {
      texture = TextureHandleOf(face.image);
      // In texture mode a face without a picture is left out. In gradient mode the handle stays
      // invalid and the corner colours make the picture.
      if (texture == bgfx::kInvalidHandle) continue;
    }
    for (const CSkyObjectQuad& quad : face.quads) {
      quorvan::bgfx_scene::SurfaceVertex v[4];
      for (int i = 0; i < 4; ++i)
        v[i] = ToSurface(quad.GetVertex(i), quad.GetVertex(i).u, quad.GetVertex(i).v);
      quorvan::bgfx_scene::DrawBackdrop(v, world, bgfx::TextureHandle{texture}, false);
    }
  }
}

// The angle is the vertical one, in radians, and nearZ must differ from farZ. The view looks along
// negative z, and depth runs from 0 at -nearZ to 1 at -farZ. For 45 degrees and 4:3, yScale is
// about 2.414 and the x scale about 1.811.
Matrix4 BuildPerspectiveFovRH(float fieldOfView, float aspect, float nearZ, float farZ) {
  const float yScale = 1.0f / std::tan(fieldOfView / 2.0f);
  Matrix4 m{};
  m.m[0][0] = yScale / aspect;
  m.m[1][1] = yScale;
  m.m[2][2] = farZ / (nearZ - farZ);
  // Puts -z into w, so the later division by w makes distant points smaller.
  m.m[2][3] = -1.0f;
  m.m[3][2] = nearZ * farZ / (nearZ - farZ);
  return m;
}
