/*
 * Tests a ray against triangles, meshes, boxes, spheres and upright cylinders. Meshes and boxes
 * come down to triangles: their vertices are turned by the matrix into the space of the ray and
 * handed to IntersectTriangle. The first triangle hit ends the search, so the outputs belong to
 * the first hit in list order, which need not be the nearest. Spheres and cylinders are solved as
 * quadratics and give just a yes or no. The cursor forms pass on the ray held in the base class,
 * so that ray has to be current before they are called.
 */
#include "render/GraphicCollisionObject.h"

#include <cmath>
#include <cstring>

#include "core/ErrorLog.h"

namespace {

// Shared by every mesh test; main thread only.
Vector3 s_scratchVertices[CGraphicCollisionObject::MAX_MESH_VERTICES];
// Vertices of the mesh now in s_scratchVertices. Entries from this count on may be left over from
// an earlier, larger mesh, so indices are checked against it.
uint32_t s_scratchCount = 0;

// The first three floats of a vertex; copied out, since a packed layout need not keep them aligned.
Vector3 VertexAt(const void* vertices, uint32_t stride, uint32_t index) {
  float p[3];
  std::memcpy(p, static_cast<const uint8_t*>(vertices) + size_t(index) * stride, sizeof(p));
  return {p[0], p[1], p[2]};
}

void BoxCorners(float x1, float y1, float z1, float x2, float y2, float z2, Vector3 corners[8]) {
  // The bits of k pick the side on each axis: k = 5 (binary 101) gives x2, y1, z2. kBoxTriangles
  // relies on this numbering.
  for (int k = 0; k < 8; ++k) corners[k] = {(k & 1) ? x2 : x1, (k & 2) ? y2 : y1, (k & 4) ? z2 : z1};
}

}  // namespace

// Two triangles for each of the six faces: 0, 1, 2 and 1, 3, 2 cover the z1 face, whose corners
// have bit 2 clear. Winding does not matter, since the triangle test is two-sided.
const uint16_t CGraphicCollisionObject::kBoxTriangles[36] = {
    0, 1, 2, 1, 3, 2, 2, 0, 6, 0, 4, 6, 0, 1, 4, 1, 5, 4,
    1, 3, 5, 3, 7, 5, 3, 2, 7, 2, 6, 7, 4, 5, 6, 5, 7, 6,
};

bool IntersectTriangle(const Vector3& origin, const Vector3& direction, const Vector3& p0, const Vector3& p1,
                       const Vector3& p2, float* outX, float* outY, float* outT) {
  const Vector3 e1 = p1 - p0;
  const Vector3 e2 = p2 - p0;
  // u and v stay multiplied by det until a hit is certain, which saves the division on a miss.
  // Example: a ray from (0.25, 0.25, -1) along +z and the triangle (0,0,0), (1,0,0), (0,1,0) give
  // det -1, turned to 1; then u = v = 0.25, and the outputs are x 0.25, y 0.25, t 1.
  const Vector3 p = Vector3Cross(direction, e2);
  float det = Vector3Dot(e1, p);
  Vector3 s;
  if (det > 0.0f) {
    s = origin - p0;
  } else {
    // Seen from the other face det is negative. Reversing s along with det lets the same range
    // checks serve both faces.
    s = p0 - origin;
    det = -det;
  }
  // A ray almost parallel to the triangle, or a triangle with almost no area, is a miss; this also
  // keeps 1 / det finite. det grows with the length of the direction, so the limit is not a fixed
  // angle.
  if (det < 0.0001f) return false;
  const float u = Vector3Dot(s, p);
  if (u < 0.0f || u > det) return false;
  const Vector3 q = Vector3Cross(s, e1);
  const float v = Vector3Dot(direction, q);
  // Together with the check on u this keeps the point inside all three edges; a point exactly on
  // an edge is a hit.
  if (v < 0.0f || u + v > det) return false;
  const float f = 1.0f / det;
  *outX = p0.x + e2.x * (v * f) + e1.x * (u * f);
  *outY = p0.y + e2.y * (v * f) + e1.y * (u * f);
  *outT = Vector3Dot(q, e2) * f;
  return true;
}

CGraphicCollisionObject::~CGraphicCollisionObject() = default;

bool CGraphicCollisionObject::IntersectMesh(const Matrix4& matrix, const void* vertices, uint32_t stride,
                                            uint32_t vertexCount, const uint16_t* indices,
                                            uint32_t indexCount, const Vector3& origin,
                                            const Vector3& direction, float* outX, float* outY, float* outT) {
  // The scratch array has a fixed size, so a larger mesh is refused before anything is written to
  // it.
  if (vertexCount > MAX_MESH_VERTICES) {
    SysErrFormat("The vertex count of mesh which is worked collision detection is too much : %d / %d",
                 static_cast<int>(vertexCount), static_cast<int>(MAX_MESH_VERTICES));
    return false;
  }
  // Vertices are turned once up front, because triangles of an indexed mesh share them.
  for (uint32_t i = 0; i < vertexCount; ++i)
    s_scratchVertices[i] = Vector3TransformCoord(VertexAt(vertices, stride, i), matrix);
  s_scratchCount = vertexCount;

  for (uint32_t i = 0; i + 2 < indexCount; i += 3) {
    const uint16_t a = indices[i], b = indices[i + 1], c = indices[i + 2];
    // An index past the vertices cannot name a triangle of this mesh.
    if (a >= s_scratchCount || b >= s_scratchCount || c >= s_scratchCount) continue;
    if (IntersectTriangle(origin, direction, s_scratchVertices[a], s_scratchVertices[b], s_scratchVertices[c],
                          outX, outY, outT))
      return true;
  }
  return false;
}

bool CGraphicCollisionObject::IntersectIndexedMesh(const Matrix4& matrix, const void* vertices,
                                                   uint32_t stride, uint32_t vertexCount,
                                                   const Vector3& origin, const Vector3& direction,
                                                   float* outX, float* outY, float* outT) {
  // There is no index list here: three vertices in a row make a triangle, and one or two left over
  // at the end are ignored. Without the scratch array, MAX_MESH_VERTICES does not apply.
  for (uint32_t i = 0; i + 2 < vertexCount; i += 3) {
    const Vector3 a = Vector3TransformCoord(VertexAt(vertices, stride, i), matrix);
    const Vector3 b = Vector3TransformCoord(VertexAt(vertices, stride, i + 1), matrix);
    const Vector3 c = Vector3TransformCoord(VertexAt(vertices, stride, i + 2), matrix);
    if (IntersectTriangle(origin, direction, a, b, c, outX, outY, outT)) return true;
  }
  return false;
}

bool CGraphicCollisionObject::IntersectCube(const Matrix4& matrix, float x1, float y1, float z1, float x2,
                                            float y2, float z2, const Vector3& origin,
                                            const Vector3& direction, float* outX, float* outY, float* outT) {
  Vector3 corners[8];
  BoxCorners(x1, y1, z1, x2, y2, z2, corners);
  return IntersectMesh(matrix, corners, sizeof(Vector3), 8, kBoxTriangles, 36, origin, direction, outX, outY,
                       outT);
}

bool CGraphicCollisionObject::IntersectSphere(const Vector3& centre, float radius, const Vector3& origin,
                                              const Vector3& direction) {
  const Vector3 o = origin - centre;
  const float b = 2.0f * Vector3Dot(direction, o);
  // Discriminant of |o + t * direction|^2 = radius^2. The sign of t is not looked at, so a sphere
  // behind the origin counts, as does one that is just touched. The direction need not have unit
  // length.
  return b * b - 4.0f * Vector3Dot(direction, direction) * (Vector3Dot(o, o) - radius * radius) >= 0.0f;
}

bool CGraphicCollisionObject::IntersectCylinder(const Vector3& base, float radius, float height,
                                                const Vector3& origin, const Vector3& direction) {
  const float ox = origin.x - base.x, oy = origin.y - base.y, oz = origin.z - base.z;
  const float g = direction.x * direction.x + direction.y * direction.y;
  const float f = 2.0f * (direction.x * ox + direction.y * oy);
  // The quadratic is solved in x and y alone, as for an endless cylinder. Radius 1 at the base
  // (0,0,0) and a ray from (-3, 0, 1) along +x: g = 1, f = -6, disc = 36 - 32 = 4, so t is 4 and
  // 2.
  const float disc = f * f - 4.0f * g * (ox * ox + oy * oy - radius * radius);
  // g is zero for a ray parallel to the z axis and would divide by zero below. The negated test
  // also turns away NaN.
  if (!(disc > 0.0f) || g == 0.0f) return false;
  const float root = std::sqrt(disc);
  const float t1 = (root - f) / (2.0f * g);
  const float t2 = (-f - root) / (2.0f * g);
  const float z1 = t1 * direction.z + oz;
  const float z2 = t2 * direction.z + oz;
  // Heights above the base where the ray crosses the wall. Opposite signs mean it enters through
  // one end and leaves beyond the other: with height 2, crossings at -1 and 3 are both off the
  // wall, yet the ray passes through.
  return (z1 > 0.0f && z1 <= height) || (z2 > 0.0f && z2 <= height) || z1 * z2 < 0.0f;
}

bool CGraphicCollisionObject::IntersectCursorCube(const Matrix4& matrix, float x1, float y1, float z1,
                                                  float x2, float y2, float z2, float* outX, float* outY,
                                                  float* outT) {
  return IntersectCube(matrix, x1, y1, z1, x2, y2, z2, ms_cursorRayOrigin, ms_cursorRayDirection, outX, outY,
                       outT);
}

void CGraphicCollisionObject::TransformCubeCorners(const Matrix4& matrix, float x1, float y1, float z1, float x2,
                                                   float y2, float z2, Vector3 corners[8]) {
  BoxCorners(x1, y1, z1, x2, y2, z2, corners);
  for (int k = 0; k < 8; ++k) corners[k] = Vector3TransformCoord(corners[k], matrix);
}

bool CGraphicCollisionObject::IntersectCursorCubeCorners(const Vector3 corners[8], float* outX, float* outY,
                                                         float* outT) {
  // Steps through kBoxTriangles in the same order as IntersectMesh, so the same triangle is
  // reported first.
  for (int i = 0; i < 36; i += 3)
    if (IntersectTriangle(ms_cursorRayOrigin, ms_cursorRayDirection, corners[kBoxTriangles[i]],
                          corners[kBoxTriangles[i + 1]], corners[kBoxTriangles[i + 2]], outX, outY, outT))
      return true;
  return false;
}

bool CGraphicCollisionObject::IntersectCursorSphere(const Vector3& centre, float radius) {
  return IntersectSphere(centre, radius, ms_cursorRayOrigin, ms_cursorRayDirection);
}

bool CGraphicCollisionObject::IntersectCursorCylinder(const Vector3& base, float radius, float height) {
  return IntersectCylinder(base, radius, height, ms_cursorRayOrigin, ms_cursorRayDirection);
}
