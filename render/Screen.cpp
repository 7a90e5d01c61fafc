/*
 * Draws flat and 3D debug shapes in one shared colour, converts points between the world and the
 * screen, and turns a cursor pixel into rays for picking. The 2D shapes go straight to the
 * interface renderer, while the 3D ones are turned into vertex arrays and end in RenderLines3d,
 * which submits them to the world view. Colour, matrices, viewport and rays are static state, so a
 * call works with whatever was set last. The matrices must be current before drawing, projecting
 * or placing the cursor, and SetCursorPosition must run before the cursor point or ray is asked
 * for.
 */
#include "render/Screen.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/bgfx/bgfx.h"
#include "render/Camera.h"
#include "render/UIRenderer.h"

using quorvan::bgfx_scene::SurfaceVertex;

namespace {

constexpr float kTwoPi = 6.2831853f;

// The colour is read here and stored in the vertex, so a later colour change doesn't touch
// vertices already built. The shapes carry no texture, hence the zero coordinates.
SurfaceVertex MakeVertex(const Vector3& p) {
  return {p.x, p.y, p.z, CGraphicBase::GetDiffuseColor(), 0, 0, 0, 0};
}

}  // namespace

CScreen::~CScreen() = default;

void CScreen::SetDiffuseColor(float r, float g, float b, float a) {
  ms_diffuseColor = PackColorARGB(r, g, b, a);
}

void CScreen::SetColor(uint32_t color) { ms_diffuseColor = color; }

void CScreen::SetClearColor(float r, float g, float b, float a) { ms_clearColor = PackColorARGB(r, g, b, a); }
void CScreen::SetClearDepth(float depth) { ms_clearDepth = depth; }
void CScreen::SetClearStencil(uint8_t stencil) { ms_clearStencil = stencil; }

void CScreen::Clear() {
  if (!quorvan::bgfx_ui::IsFrameOpen()) return;
  // Colours are kept as 0xAARRGGBB but bgfx takes clear colours as 0xRRGGBBAA, so alpha moves from
  // the top byte to the bottom: 0xFF102030 becomes 0x102030FF.
  const uint32_t rgba = (ms_clearColor >> 24) | (ms_clearColor << 8);
  bgfx::setViewClear(1, BGFX_CLEAR_COLOR | BGFX_CLEAR_DEPTH, rgba, ms_clearDepth, ms_clearStencil);
}

void CScreen::ClearDepthBuffer() {
  if (!quorvan::bgfx_ui::IsFrameOpen()) return;
  // Without the colour flag the 0 passed as colour has no effect, so what earlier views drew stays
  // visible behind the world.
  bgfx::setViewClear(WORLD_VIEW, BGFX_CLEAR_DEPTH, 0, ms_clearDepth, ms_clearStencil);
}

void CScreen::Identity() { ms_worldMatrix = Matrix4Identity(); }

void CScreen::RenderBar(float x1, float y1, float x2, float y2, float z) {
  quorvan::bgfx_ui::RenderBar(x1, y1, x2, y2, ms_diffuseColor, ms_diffuseColor, z, z);
}

void CScreen::RenderGradationBar(float x1, float y1, float x2, float y2, uint32_t firstColor, uint32_t secondColor,
                                 float z) {
  // Just an exact match of two edges counts as empty; a rectangle with swapped edges is still
  // passed on.
  if (x1 == x2 || y1 == y2) return;
  quorvan::bgfx_ui::RenderBar(x1, y1, x2, y2, firstColor, secondColor, z, z);
}

void CScreen::RenderBox(float x1, float y1, float x2, float y2, float z) {
  quorvan::bgfx_ui::RenderBox(x1, y1, x2, y2, ms_diffuseColor, z, z);
}

void CScreen::RenderLine(float x1, float y1, float x2, float y2, float z) {
  quorvan::bgfx_ui::RenderLine(x1, y1, x2, y2, ms_diffuseColor, z);
}

void CScreen::RenderCircle2d(float x, float y, float z, float radius, int segments) {
  quorvan::bgfx_ui::RenderCircle(x, y, z, radius, segments, ms_diffuseColor);
}

void CScreen::RenderGrid(float startX, float startY, float endX, float endY, float cellX, float cellY, float unitX,
                         float unitY, float z) {
  // Screen position of grid coordinate (gx, gy).
  auto sx = [&](float gx) { return gx * unitX; };
  auto sy = [&](float gy) { return gy * unitY; };
  // The grid changes the shared diffuse colour three times, so the caller's colour is kept and put
  // back at the end.
  const uint32_t saved = ms_diffuseColor;
  SetDiffuseColor(0.5f, 0.5f, 0.5f, 1.0f);
  // Rounding the start up keeps the lines on whole units: a range from -2.5 to 2 gives lines at
  // -2, -1, 0, 1 and 2. The lines themselves still span the full, unrounded range of the other
  // axis.
  for (float gx = std::ceil(startX); gx <= endX; gx += 1.0f) RenderLine(sx(gx), sy(startY), sx(gx), sy(endY), z);
  for (float gy = std::ceil(startY); gy <= endY; gy += 1.0f) RenderLine(sx(startX), sy(gy), sx(endX), sy(gy), z);
  SetDiffuseColor(0.7f, 0.7f, 0.7f, 1.0f);
  // A cell size of zero would never advance the loops below, so zero or less means no cell lines
  // on this axis.
  if (cellX > 0.0f) {
    // Counting outwards from 0 in two loops keeps the cell lines on multiples of the cell wherever
    // the range starts. With cellX 4 and a range of -10 to 10 they fall on 0, 4, 8 and then -4,
    // -8. They are submitted after the grey lines they coincide with.
    for (float gx = 0.0f; gx <= endX; gx += cellX) RenderLine(sx(gx), sy(startY), sx(gx), sy(endY), z);
    for (float gx = -cellX; gx >= startX; gx -= cellX) RenderLine(sx(gx), sy(startY), sx(gx), sy(endY), z);
  }
  if (cellY > 0.0f) {
    for (float gy = 0.0f; gy <= endY; gy += cellY) RenderLine(sx(startX), sy(gy), sx(endX), sy(gy), z);
    for (float gy = -cellY; gy >= startY; gy -= cellY) RenderLine(sx(startX), sy(gy), sx(endX), sy(gy), z);
  }
  SetDiffuseColor(1.0f, 1.0f, 1.0f, 1.0f);
  RenderLine(sx(0), sy(startY), sx(0), sy(endY), z);
  RenderLine(sx(startX), sy(0), sx(endX), sy(0), z);
  ms_diffuseColor = saved;
}

void CScreen::RenderLine3d(float x1, float y1, float z1, float x2, float y2, float z2) {
  const SurfaceVertex v[2] = {MakeVertex({x1, y1, z1}), MakeVertex({x2, y2, z2})};
  RenderLines3d(v, 2, ms_viewMatrix, ms_projectionMatrix, ms_worldMatrix, LINE_LIST);
}

void CScreen::RenderBox3d(float x1, float y1, float z1, float x2, float y2, float z2) {
  const SurfaceVertex v[5] = {MakeVertex({x1, y1, z1}), MakeVertex({x2, y1, z1}), MakeVertex({x2, y2, z2}),
                              MakeVertex({x1, y2, z2}), MakeVertex({x1, y1, z1})};
  RenderLines3d(v, 5, ms_viewMatrix, ms_projectionMatrix, ms_worldMatrix, LINE_STRIP);
}

void CScreen::RenderBar3d(float x1, float y1, float z1, float x2, float y2, float z2) {
  // The corners go in row by row, the y1 edge and then the y2 edge, which is the order
  // RenderQuad3d expects.
  RenderQuad3d({x1, y1, z1}, {x2, y1, z1}, {x1, y2, z2}, {x2, y2, z2});
}

void CScreen::RenderCircle3dBillboard(float x, float y, float z, float radius, int segments) {
  // The count is a divisor and a modulus below, so zero must not get through.
  if (segments <= 0) return;
  std::vector<Vector3> points(static_cast<size_t>(segments));
  for (int i = 0; i < segments; ++i) {
    const float theta = static_cast<float>(i) * kTwoPi / static_cast<float>(segments);
    // The circle is turned about the origin and the centre added afterwards; with the centre
    // included here, the matrix would swing the whole circle around the origin.
    points[size_t(i)] = Vector3TransformCoord({radius * std::cos(theta), radius * std::sin(theta), 0.0f},
                                              ms_billboardMatrix);
  }
  for (int i = 0; i < segments; ++i) {
    const Vector3& a = points[size_t(i)];
    // The modulus closes the circle: with 8 segments the last line joins point 7 to point 0. Every
    // segment is a separate RenderLine3d call, so a high count costs as many submissions.
    const Vector3& b = points[size_t((i + 1) % segments)];
    RenderLine3d(x + a.x, y + a.y, z + a.z, x + b.x, y + b.y, z + b.z);
  }
}

void CScreen::ProjectPosition(float x, float y, float z, float* screenX, float* screenY, float* depth) {
  const SViewport viewport{float(ms_viewport.x),        float(ms_viewport.y),  float(ms_viewport.width),
                           float(ms_viewport.height),   ms_viewport.minDepth, ms_viewport.maxDepth};
  // A frame projects every name over the same camera: the product of the matrices is made again only
  // when one of them differs from those it was made of.
  static Matrix4 s_view, s_projection, s_product;
  static bool s_made = false;
  // The flag forces the first build, when the stored copies hold nothing to compare with. After
  // that a bytewise comparison is enough, since a false difference merely costs another
  // multiplication.
  if (!s_made || std::memcmp(&s_view, &ms_viewMatrix, sizeof(Matrix4)) != 0 ||
      std::memcmp(&s_projection, &ms_projectionMatrix, sizeof(Matrix4)) != 0) {
    s_view = ms_viewMatrix;
    s_projection = ms_projectionMatrix;
    // The identity stands where a world matrix would, so points are taken in world space and
    // ms_worldMatrix plays no part.
    s_product = Matrix4Multiply(Matrix4Multiply(ms_identityMatrix, s_view), s_projection);
    s_made = true;
  }
  // The result is in clip space, -1 to 1 across the screen with y pointing up, hence the flip of
  // y. In an 800 by 600 viewport at 0, 0 the point (0, 0) lands on (400, 300), and (-1, 1) on the
  // top left corner (0, 0).
  const Vector3 p = Vector3TransformCoord({x, y, z}, s_product);
  *screenX = (p.x + 1.0f) * viewport.width * 0.5f + viewport.x;
  *screenY = (1.0f - p.y) * viewport.height * 0.5f + viewport.y;
  // Depth is optional, which ProjectPositionXY relies on; the two screen pointers are written
  // unchecked and must be valid.
  if (depth) *depth = p.z * (viewport.maxDepth - viewport.minDepth) + viewport.minDepth;
}

void CScreen::ProjectPositionXY(float x, float y, float z, float* screenX, float* screenY) {
  ProjectPosition(x, y, z, screenX, screenY, nullptr);
}

// The reverse of ProjectPosition with the same viewport and matrices. Depth has to be in the
// viewport's depth range, as ProjectPosition returns it.
void CScreen::UnprojectPosition(float screenX, float screenY, float depth, float* x, float* y, float* z) {
  const SViewport viewport{float(ms_viewport.x),      float(ms_viewport.y),  float(ms_viewport.width),
                           float(ms_viewport.height), ms_viewport.minDepth, ms_viewport.maxDepth};
  const Vector3 w =
      Vector3Unproject({screenX, screenY, depth}, viewport, ms_projectionMatrix, ms_viewMatrix, ms_identityMatrix);
  *x = w.x;
  *y = w.y;
  *z = w.z;
}

// The rays are fixed at the matrices of this moment, so a moved camera needs another call even if
// the cursor stays put. Width and height must not be zero, as both are divisors.
void CScreen::SetCursorPosition(int32_t x, int32_t y, int32_t width, int32_t height) {
  const Matrix4& p = ms_projectionMatrix;
  const Matrix4& vi = ms_inverseViewMatrix;
  // The translation row of the inverse view matrix is the position of the eye.
  const Vector3 origin{vi.m[3][0], vi.m[3][1], vi.m[3][2]};
  // Pixels become -1 to 1 and are divided by the projection scale, giving a view-space slope. The
  // signs are those of the ray pointing out of the scene: at x = 600 of 800 the cursor is at 0.5,
  // so vx is -0.5 / m[0][0]. In the middle of the window both slopes are 0 and the direction is
  // just the third row of the inverse view.
  const float vx = -(2.0f * float(x) / float(width) - 1.0f) / p.m[0][0];
  const float vy = (2.0f * float(y) / float(height) - 1.0f) / p.m[1][1];
  const Vector3 direction{vx * vi.m[0][0] + vy * vi.m[1][0] + vi.m[2][0],
                          vx * vi.m[0][1] + vy * vi.m[1][1] + vi.m[2][1],
                          vx * vi.m[0][2] + vy * vi.m[1][2] + vi.m[2][2]};
  ms_cursorRayOrigin = origin;
  // The cursor direction is stored without being normalised, so factors along it are multiples of
  // its length and not world distances.
  ms_cursorRayDirection = direction;
  const float length = std::sqrt(Vector3LengthSq(direction));
  // The pick direction is turned round to point into the scene and scaled to length 1; a zero
  // direction stays zero instead of dividing by zero.
  const Vector3 pick = length > 0.0f ? direction * (-1.0f / length) : Vector3{};
  ms_pickRay.start = origin;
  ms_pickRay.direction = pick;
  ms_pickRay.length = 51200.0f;
  ms_pickRay.end = origin + pick * 51200.0f;
}

// Intersects the cursor ray with two huge squares around the eye, one on z = 0 and one on y = 0.
// SetCursorPosition must have run for the current camera. Since the ray points back out of the
// scene, a point ahead has a negative factor: from an eye at z = 1000 with d.z = 0.5, the ground
// is at t = -2000.
bool CScreen::GetCursorPosition3d(float* x, float* y, float* z) {
  CCameraManager* manager = CCameraManager::InstancePtr();
  CCamera* camera = manager ? manager->GetCurrentCamera() : nullptr;
  if (!camera) return false;
  const Vector3 eye = camera->GetEye();
  constexpr float kFar = 9e7f;
  const Vector3& o = ms_cursorRayOrigin;
  const Vector3& d = ms_cursorRayDirection;
  // Two triangles (0, 2, 1) and (2, 3, 1) over four corners; the ray factor of the first hit.
  auto hit = [&](const Vector3 (&c)[4], float* t) {
    float hx, hy;
    // The two triangles share the diagonal between corners 1 and 2 and so cover the square; the
    // second is tried when the first is missed, and t belongs to whichever was hit.
    return IntersectTriangle(o, d, c[0], c[2], c[1], &hx, &hy, t) ||
           IntersectTriangle(o, d, c[2], c[3], c[1], &hx, &hy, t);
  };
  const Vector3 ground[4] = {{eye.x - kFar, eye.y + kFar, 0},
                             {eye.x - kFar, eye.y - kFar, 0},
                             {eye.x + kFar, eye.y + kFar, 0},
                             {eye.x + kFar, eye.y - kFar, 0}};
  const Vector3 upright[4] = {{eye.x - kFar, 0, eye.z + kFar},
                              {eye.x - kFar, 0, eye.z - kFar},
                              {eye.x + kFar, 0, eye.z + kFar},
                              {eye.x + kFar, 0, eye.z - kFar}};
  float tGround = 0.0f, tUpright = 0.0f;
  // Both squares must be hit, and the outputs are left untouched otherwise.
  if (!hit(ground, &tGround) || !hit(upright, &tUpright)) return false;
  *x = o.x + tGround * d.x;
  *y = o.y + tGround * d.y;
  *z = o.z + tUpright * d.z;
  return true;
}

// Distance multiplies the unnormalised cursor direction, so negative values lead from the eye into
// the scene and positive ones behind it.
void CScreen::GetCursorRayPoint(float distance, float* x, float* y, float* z) {
  *x = ms_cursorRayOrigin.x + distance * ms_cursorRayDirection.x;
  *y = ms_cursorRayOrigin.y + distance * ms_cursorRayDirection.y;
  *z = ms_cursorRayOrigin.z + distance * ms_cursorRayDirection.z;
}

void CScreen::RenderLines3d(const SurfaceVertex* vertices, uint32_t count, const Matrix4& view,
                            const Matrix4& projection, const Matrix4& world, int kind) {
  // Every 3D shape passes through here, so this one check covers them all; outside an open frame
  // the vertices are dropped, not kept for later.
  if (!quorvan::bgfx_ui::IsFrameOpen()) return;
  quorvan::bgfx_scene::SetViewTransform(WORLD_VIEW, view, projection);
  quorvan::bgfx_scene::DrawDebugLines(vertices, count, world, kind);
}

void CScreen::RenderQuad3d(const Vector3& c0, const Vector3& c1, const Vector3& c2, const Vector3& c3) {
  // Swapping the middle corners gives the strip triangles c0, c2, c1 and c2, c1, c3, which meet
  // along the diagonal c1 to c2.
  const SurfaceVertex v[4] = {MakeVertex(c0), MakeVertex(c2), MakeVertex(c1), MakeVertex(c3)};
  RenderLines3d(v, 4, ms_viewMatrix, ms_projectionMatrix, ms_worldMatrix, TRIANGLE_STRIP);
}

void CScreen::RenderCube(float x1, float y1, float z1, float x2, float y2, float z2) {
  RenderCubeTransformed(x1, y1, z1, x2, y2, z2, Matrix4Identity());
}

void CScreen::RenderCubeTransformed(float x1, float y1, float z1, float x2, float y2, float z2,
                                    const Matrix4& matrix) {
  // Two triangles a face, as indices into the corners built below; the first six entries are the
  // z1 face.
  static const uint8_t kTriangles[36] = {0, 2, 1, 2, 3, 1, 4, 5, 6, 6, 5, 7, 0, 1, 4, 4, 1, 5,
                                         2, 6, 3, 6, 7, 3, 0, 4, 2, 2, 4, 6, 1, 3, 5, 5, 3, 7};
  const Vector3 centre{(x1 + x2) * 0.5f, (y1 + y2) * 0.5f, (z1 + z2) * 0.5f};
  Vector3 corners[8];
  for (int k = 0; k < 8; ++k) {
    // The bits of k choose the corner: bit 0 for x, bit 1 for y, bit 2 for z, so k = 5 is (x2, y1,
    // z2). The triangle table depends on this numbering.
    const Vector3 corner{(k & 1) ? x2 : x1, (k & 2) ? y2 : y1, (k & 4) ? z2 : z1};
    // Moving the centre to the origin first lets the matrix turn the box in place. The current
    // world matrix is applied on top of this when drawing.
    corners[k] = Vector3TransformCoord(corner - centre, matrix) + centre;
  }
  SurfaceVertex v[36];
  for (int i = 0; i < 36; ++i) v[i] = MakeVertex(corners[kTriangles[i]]);
  RenderLines3d(v, 36, ms_viewMatrix, ms_projectionMatrix, ms_worldMatrix, TRIANGLE_LIST);
}

void CScreen::RenderCylinder3d(const Matrix4* matrix, float x, float y, float z, float radius, float height,
                               int pointFlag) {
  constexpr int kSegments = 16;
  SurfaceVertex v[kSegments * 6];
  const float bottom = z - height * 0.5f, top = z + height * 0.5f;
  for (int h = 0; h < kSegments; ++h) {
    const float a1 = static_cast<float>(h) * kTwoPi / kSegments;
    const float a2 = static_cast<float>(h + 1) * kTwoPi / kSegments;
    const float x1 = x + radius * std::cos(a1), y1 = y + radius * std::sin(a1);
    const float x2 = x + radius * std::cos(a2), y2 = y + radius * std::sin(a2);
    // Six vertices a segment make three lines: the bottom edge, the top edge and the upright at
    // the segment's start. The upright at its end comes from the next segment. With pointFlag 1
    // the same vertices are drawn as points, so corners repeat.
    SurfaceVertex* s = &v[h * 6];
    s[0] = MakeVertex({x1, y1, bottom});
    s[1] = MakeVertex({x2, y2, bottom});
    s[2] = MakeVertex({x1, y1, top});
    s[3] = MakeVertex({x2, y2, top});
    s[4] = MakeVertex({x1, y1, bottom});
    s[5] = MakeVertex({x1, y1, top});
  }
  RenderLines3d(v, kSegments * 6, ms_viewMatrix, ms_projectionMatrix, matrix ? *matrix : ms_worldMatrix,
                pointFlag == 1 ? POINT_LIST : LINE_LIST);
}

void CScreen::RenderCircle3d(const Matrix4* matrix, float x, float y, float z, float radius, int pointFlag) {
  constexpr int kSegments = 24;
  SurfaceVertex rings[3][kSegments + 1];
  // The loop runs to 24 inclusive: the extra point falls back on the start angle and closes the
  // strip.
  for (int i = 0; i <= kSegments; ++i) {
    const float theta = static_cast<float>(i) * kTwoPi / kSegments;
    const float c = radius * std::cos(theta), s = radius * std::sin(theta);
    rings[0][i] = MakeVertex({x + c, y + s, z});
    rings[1][i] = MakeVertex({x + c, y, z + s});
    rings[2][i] = MakeVertex({x, y + c, z + s});
  }
  const Matrix4& world = matrix ? *matrix : ms_worldMatrix;
  for (auto& ring : rings)
    RenderLines3d(ring, kSegments + 1, ms_viewMatrix, ms_projectionMatrix, world,
                  pointFlag == 1 ? POINT_LIST : LINE_STRIP);
}

void CScreen::BuildViewFrustum() {
  CCameraManager* manager = CCameraManager::InstancePtr();
  CCamera* camera = manager ? manager->GetCurrentCamera() : nullptr;
  // Without a camera the previous view volume stays in force.
  if (!camera) return;
  const Matrix4 viewProjection = Matrix4Multiply(ms_viewMatrix, ms_projectionMatrix);
  ms_viewVolume.BuildFromCamera(viewProjection, ms_nearDistance, ms_farDistance, ms_fieldOfView, ms_aspect,
                                camera->GetEye(), camera->GetView());
}
