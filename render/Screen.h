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
  static void SetClearColor(float r, float g, float b, float a = 1.0f);
  static void SetClearDepth(float depth);
  static void SetClearStencil(uint8_t stencil);
  // Clears the sky view (colour and depth) / the world view's depth; only while a frame is open.
  static void Clear();
  static void ClearDepthBuffer();
  static void Identity();

  // 2D primitives in screen pixels, in the diffuse colour; z is the interface depth.
  static void RenderBar(float x1, float y1, float x2, float y2, float z = 0.0f);
  // Colour runs from the first colour along y1 to the second along y2; nothing for an empty rectangle.
  static void RenderGradationBar(float x1, float y1, float x2, float y2, uint32_t firstColor, uint32_t secondColor,
                                 float z = 0.0f);
  static void RenderBox(float x1, float y1, float x2, float y2, float z = 0.0f);
  static void RenderLine(float x1, float y1, float x2, float y2, float z = 0.0f);
  static void RenderCircle2d(float x, float y, float z, float radius, int segments);
  // Grey lines a unit apart, brighter lines a cell apart counted from 0, white axes through 0.
  static void RenderGrid(float startX, float startY, float endX, float endY, float cellX, float cellY, float unitX,
                         float unitY, float z = 0.0f);

  static void RenderLines3d(const quorvan::bgfx_scene::SurfaceVertex* vertices, uint32_t count,
                            const Matrix4& view, const Matrix4& projection, const Matrix4& world, int kind);
  static void RenderLine3d(float x1, float y1, float z1, float x2, float y2, float z2);
  // The outline (x1, y1, z1), (x2, y1, z1), (x2, y2, z2), (x1, y2, z2) closed as a strip.
  static void RenderBox3d(float x1, float y1, float z1, float x2, float y2, float z2);
  static void RenderBar3d(float x1, float y1, float z1, float x2, float y2, float z2);
  // A circle of n segments around the centre, turned to face the viewer.
  static void RenderCircle3dBillboard(float x, float y, float z, float radius, int segments);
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

  // Projection of world points to the screen (x, y in pixels, depth 0..1) and back.
  static void ProjectPosition(float x, float y, float z, float* screenX, float* screenY, float* depth);
  static void ProjectPositionXY(float x, float y, float z, float* screenX, float* screenY);
  static void UnprojectPosition(float screenX, float screenY, float depth, float* x, float* y, float* z);
  // Builds the cursor ray (from the eye, pointing back towards it) and the pick ray (from the eye into the
  // scene, 51200 long) for a cursor at pixel (x, y).
  static void SetCursorPosition(int32_t x, int32_t y, int32_t width, int32_t height);
  // The cursor's point on the ground (x, y from the plane z = 0, z from the plane y = 0); false when missed.
  static bool GetCursorPosition3d(float* x, float* y, float* z);
  static void GetCursorRayPoint(float distance, float* x, float* y, float* z);
  static const Vector3& GetCursorRayOrigin() { return ms_cursorRayOrigin; }
  static const Vector3& GetCursorRayDirection() { return ms_cursorRayDirection; }
  static const SRaySegment& GetPickRay() { return ms_pickRay; }

  // Rebuilds the view volume from the current view, projection and camera.
  static void BuildViewFrustum();
};
