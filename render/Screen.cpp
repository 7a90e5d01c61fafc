#include "render/Screen.h"

#include <cmath>

using quorvan::bgfx_scene::SurfaceVertex;

namespace {

constexpr float kTwoPi = 6.2831853f;

SurfaceVertex MakeVertex(const Vector3& p) {
  return {p.x, p.y, p.z, CGraphicBase::GetDiffuseColor(), 0, 0, 0, 0};
}

}  // namespace

CScreen::~CScreen() = default;

void CScreen::SetDiffuseColor(float r, float g, float b, float a) {
  ms_diffuseColor = PackColorARGB(r, g, b, a);
}

void CScreen::SetColor(uint32_t color) { ms_diffuseColor = color; }

void CScreen::RenderLines3d(const SurfaceVertex* vertices, uint32_t count, const Matrix4& view,
                            const Matrix4& projection, const Matrix4& world, int kind) {
  if (!quorvan::bgfx_ui::IsFrameOpen()) return;
  quorvan::bgfx_scene::SetViewTransform(WORLD_VIEW, view, projection);
  quorvan::bgfx_scene::DrawDebugLines(vertices, count, world, kind);
}

void CScreen::RenderQuad3d(const Vector3& c0, const Vector3& c1, const Vector3& c2, const Vector3& c3) {
  const SurfaceVertex v[4] = {MakeVertex(c0), MakeVertex(c2), MakeVertex(c1), MakeVertex(c3)};
  RenderLines3d(v, 4, ms_viewMatrix, ms_projectionMatrix, ms_worldMatrix, TRIANGLE_STRIP);
}

void CScreen::RenderCube(float x1, float y1, float z1, float x2, float y2, float z2) {
  RenderCubeTransformed(x1, y1, z1, x2, y2, z2, Matrix4Identity());
}

void CScreen::RenderCubeTransformed(float x1, float y1, float z1, float x2, float y2, float z2,
                                    const Matrix4& matrix) {
  static const uint8_t kTriangles[36] = {0, 2, 1, 2, 3, 1, 4, 5, 6, 6, 5, 7, 0, 1, 4, 4, 1, 5,
                                         2, 6, 3, 6, 7, 3, 0, 4, 2, 2, 4, 6, 1, 3, 5, 5, 3, 7};
  const Vector3 centre{(x1 + x2) * 0.5f, (y1 + y2) * 0.5f, (z1 + z2) * 0.5f};
  Vector3 corners[8];
  for (int k = 0; k < 8; ++k) {
    const Vector3 corner{(k & 1) ? x2 : x1, (k & 2) ? y2 : y1, (k & 4) ? z2 : z1};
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
  if (!camera) return;
  const Matrix4 viewProjection = Matrix4Multiply(ms_viewMatrix, ms_projectionMatrix);
  ms_viewVolume.BuildFromCamera(viewProjection, ms_nearDistance, ms_farDistance, ms_fieldOfView, ms_aspect,
                                camera->GetEye(), camera->GetView());
}
