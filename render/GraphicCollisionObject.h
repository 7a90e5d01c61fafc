#pragma once
// Ray tests against triangles, meshes under a matrix, boxes, spheres and upright cylinders. The cursor
// forms use the cursor ray of the shared render state (origin at the eye, unnormalised direction).
#include <cstdint>

#include "render/GraphicBase.h"

// Two-sided ray-triangle test. On a hit, outX and outY are the x and y of the hit point and outT the ray
// factor (any sign: hits behind the origin count). A miss leaves the outputs unchanged.
bool IntersectTriangle(const Vector3& origin, const Vector3& direction, const Vector3& p0, const Vector3& p1,
                       const Vector3& p2, float* outX, float* outY, float* outT);

class CGraphicCollisionObject : public CGraphicBase {
 public:
  enum { MAX_MESH_VERTICES = 1024 };

  ~CGraphicCollisionObject() override;

  static bool IntersectMesh(const Matrix4& matrix, const void* vertices, uint32_t stride,
                            uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount,
                            const Vector3& origin, const Vector3& direction, float* outX, float* outY,
                            float* outT);
  static bool IntersectIndexedMesh(const Matrix4& matrix, const void* vertices, uint32_t stride,
                                   uint32_t vertexCount, const Vector3& origin, const Vector3& direction,
                                   float* outX, float* outY, float* outT);
  static bool IntersectCube(const Matrix4& matrix, float x1, float y1, float z1, float x2, float y2, float z2,
                            const Vector3& origin, const Vector3& direction, float* outX, float* outY,
                            float* outT);
  static bool IntersectSphere(const Vector3& centre, float radius, const Vector3& origin,
                              const Vector3& direction);
  // Upright cylinder from the base centre up by the height.
  static bool IntersectCylinder(const Vector3& base, float radius, float height, const Vector3& origin,
                                const Vector3& direction);

  static bool IntersectCursorCube(const Matrix4& matrix, float x1, float y1, float z1, float x2, float y2,
                                  float z2, float* outX, float* outY, float* outT);
  // A box that lies still is turned once: its eight corners under the matrix, numbered as IntersectCube
  // numbers them, then IntersectCube's triangles on those corners for each ray (the same answer).
  static void TransformCubeCorners(const Matrix4& matrix, float x1, float y1, float z1, float x2, float y2,
                                   float z2, Vector3 corners[8]);
  static bool IntersectCursorCubeCorners(const Vector3 corners[8], float* outX, float* outY, float* outT);
  static bool IntersectCursorSphere(const Vector3& centre, float radius);
  static bool IntersectCursorCylinder(const Vector3& base, float radius, float height);

  // Corner k of a box takes x2 when bit 0 of k is set, y2 for bit 1, z2 for bit 2.
  static const uint16_t kBoxTriangles[36];
};
