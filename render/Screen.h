#pragma once
// Base of the classes that draw debug primitives or pick with the cursor. 3D primitives are drawn in the
// current diffuse colour through the scene module's debug-line path on the world view, and only while a
// frame is open.
#include <cstdint>

#include "render/GraphicCollisionObject.h"
#include "render/RenderModules.h"

class CScreen : public CGraphicCollisionObject {
 public:
  enum EPrimitiveKind {
    LINE_LIST = 0,
    LINE_STRIP = 1,
    TRIANGLE_LIST = 2,
    TRIANGLE_STRIP = 3,
    POINT_LIST = 4
  };
  enum { WORLD_VIEW = 3 };

  ~CScreen() override;

  static void SetDiffuseColor(float r, float g, float b, float a = 1.0f);
  static void SetColor(uint32_t color);

  static void RenderLines3d(const quorvan::bgfx_scene::SurfaceVertex* vertices, uint32_t count,
                            const Matrix4& view, const Matrix4& projection, const Matrix4& world, int kind);
  // c0..c3 drawn as the strip c0, c2, c1, c3.
  static void RenderQuad3d(const Vector3& c0, const Vector3& c1, const Vector3& c2, const Vector3& c3);
  static void RenderCube(float x1, float y1, float z1, float x2, float y2, float z2);
  // A solid box whose corners are turned by the matrix about the box centre.
  static void RenderCubeTransformed(float x1, float y1, float z1, float x2, float y2, float z2,
                                    const Matrix4& matrix);
  // An upright wire cylinder centred on (x, y, z); the current world matrix when matrix is null.
  static void RenderCylinder3d(const Matrix4* matrix, float x, float y, float z, float radius, float height,
                               int pointFlag);
  // A wire sphere of three circles through the centre; the current world matrix when matrix is null.
  static void RenderCircle3d(const Matrix4* matrix, float x, float y, float z, float radius, int pointFlag);

  // Rebuilds the view volume from the current view, projection and camera.
  static void BuildViewFrustum();
};
