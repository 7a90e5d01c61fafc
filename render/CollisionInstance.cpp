/*
 * Builds collision shapes from data records and tests them against a sphere moving from its last
 * position to its position. CreateCollisionInstance takes a shape from the pool of its type and
 * fills it in world space; Destroy hands it back through the shape's own Release. Intersect asks
 * whether the step touches the shape, while Collide for spheres, cylinders and planes also looks
 * at whether the step comes closer. GetPushBack gives a correction vector, which stays zero for
 * both kinds of box.
 */
#include "render/CollisionInstance.h"

#include <algorithm>
#include <cmath>

#include "core/Pool.h"
#include "core/Segment.h"
#include "render/Screen.h"

// One pool for each shape type: a shape has to go back to the pool it came from, which is why
// Release is overridden per type.
CDynamicPool<CSphereCollisionInstance> g_sphereCollisionPool;
CDynamicPool<CCylinderCollisionInstance> g_cylinderCollisionPool;
CDynamicPool<CPlaneCollisionInstance> g_planeCollisionPool;
CDynamicPool<CAABBCollisionInstance> g_aabbCollisionPool;
CDynamicPool<COBBCollisionInstance> g_obbCollisionPool;

namespace {

float HorizontalDistanceSq(const Vector3& a, const Vector3& b) {
  const float dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy;
}

// Coming closer in the ground plane: the last position was farther from the centre than the position.
bool Approaches(const SMovingSphere& s, const Vector3& centre) {
  // A sphere that stands still or moves straight up or down does not approach, since both
  // distances are then equal.
  return HorizontalDistanceSq(s.lastPosition, centre) > HorizontalDistanceSq(s.position, centre);
}

// Push-back of a moving sphere out of a circle of radius R around the centre, taken across the movement.
void CirclePushBack(Vector3* out, const SMovingSphere& s, const Vector3& v, float R) {
  *out = {};
  const float R2 = R * R;
  const float v2 = Vector3LengthSq(v);
  if (v2 >= R2) return;
  const Vector3 m = s.position - s.lastPosition;
  const Vector3 n{m.y, -m.x, 0.0f};
  const float nv = Vector3Dot(n, v);
  const float D = nv * nv - 4.0f * (R2 - v2);
  // The output stays zero here. A sphere that did not move ends up here too: n is zero, so D is
  // negative for any overlap.
  if (D <= 0.0f) return;
  const float root = std::sqrt(D);
  const float t1 = (nv - root) * 0.5f;
  const float t2 = (nv + root) * 0.5f;
  const float t = std::fabs(t2) < std::fabs(t1) ? t2 : t1;
  *out = n * (t * 0.5f);
}

// Squared distance in the ground plane from a point to the box's rectangle, zero inside it; height
// is ignored. For a rectangle from (0, 0) to (10, 10), the point (13, 14) gives 9 + 16 = 25. Needs
// lo <= hi on x and y, as std::clamp does.
float FootprintDistanceSq(const Vector3& x, const Vector3& lo, const Vector3& hi) {
  const float dx = std::clamp(x.x, lo.x, hi.x) - x.x;
  const float dy = std::clamp(x.y, lo.y, hi.y) - x.y;
  return dx * dx + dy * dy;
}

bool StrictlyInside(const Vector3& x, const Vector3& lo, const Vector3& hi) {
  return x.x > lo.x && x.x < hi.x && x.y > lo.y && x.y < hi.y && x.z > lo.z && x.z < hi.z;
}

bool CylinderTest(const CCylinderCollisionInstance& c, const SMovingSphere& s) {
  const float q = s.radius;
  // The height range is checked against the end of the step alone, widened by the sphere's radius
  // at both ends. The closest points below then cover the whole path.
  if (c.m_base.z > s.position.z + q || s.position.z - q > c.m_base.z + c.m_height) return false;
  Vector3 onAxis, onPath;
  ClosestPointsOnSegments(c.m_base, {c.m_base.x, c.m_base.y, c.m_base.z + c.m_height}, s.lastPosition,
                          s.position, &onAxis, &onPath);
  const float reach = c.m_radius + q;
  return reach * reach >= Vector3LengthSq(onPath - onAxis);
}

Matrix4 WithoutTranslation(const Matrix4& m) {
  Matrix4 r = m;
  r.m[3][0] = r.m[3][1] = r.m[3][2] = 0.0f;
  r.m[3][3] = 1.0f;
  return r;
}

// The box's own frame: turns a world offset from the centre back by the box's rotation.
Vector3 IntoBoxFrame(const COBBCollisionInstance& box, const Vector3& x) {
  const Vector3 centre = (box.m_min + box.m_max) * 0.5f;
  const Vector3 d = x - centre;
  // With w = 0 only the turn applies; the centre is added back so that the result can be compared
  // with m_min and m_max directly.
  const Vector4 r = Vector4Transform({d.x, d.y, d.z, 0.0f}, box.m_inverse);
  return centre + Vector3{r.x, r.y, r.z};
}

}  // namespace

// Accepts null. The shape goes back to its pool instead of being deleted, so the pointer must not
// be used afterwards.
void CBaseCollisionInstance::Destroy(CBaseCollisionInstance* shape) {
  if (shape) shape->Release();
}

// Shapes still held by callers must be treated as gone after this.
void CBaseCollisionInstance::ClearPools() {
  g_sphereCollisionPool.DestroyAll();
  g_cylinderCollisionPool.DestroyAll();
  g_planeCollisionPool.DestroyAll();
  g_aabbCollisionPool.DestroyAll();
  g_obbCollisionPool.DestroyAll();
}

// --- sphere ------------------------------------------------------------------------------------------------

void CSphereCollisionInstance::Render(int pointFlag) {
  CScreen::RenderCircle3d(nullptr, m_centre.x, m_centre.y, m_centre.z, m_radius, pointFlag);
}

void CSphereCollisionInstance::GetPushBack(Vector3* out, const SMovingSphere& s) {
  // The height difference counts towards the overlap, but the push itself is horizontal.
  CirclePushBack(out, s, s.position - m_centre, m_radius + s.radius);
}

bool CSphereCollisionInstance::Collide(const SMovingSphere& s) {
  // The approach test lets a sphere that already overlaps move out again instead of being held
  // inside.
  return Intersect(s) && Approaches(s, m_centre);
}

bool CSphereCollisionInstance::Intersect(const SMovingSphere& s) {
  const float reach = m_radius + s.radius;
  // Measured from the whole path, so a fast step cannot jump over the shape. Touching at exactly
  // the summed radii is no hit, unlike in CylinderTest.
  return GetPointSegmentDistanceSquared(s.lastPosition, s.position, m_centre) < reach * reach;
}

void CSphereCollisionInstance::Release() { g_sphereCollisionPool.Release(this); }

// --- cylinder ----------------------------------------------------------------------------------------------

void CCylinderCollisionInstance::Render(int pointFlag) {
  // m_base is the bottom of the cylinder, while the middle of its height is passed here.
  CScreen::RenderCylinder3d(nullptr, m_base.x, m_base.y, m_base.z + m_height * 0.5f, m_radius, m_height,
                            pointFlag);
}

void CCylinderCollisionInstance::GetPushBack(Vector3* out, const SMovingSphere& s) {
  Vector3 v = s.position - m_base;
  // Dropping z measures from the axis instead of the base point, so the push does not depend on
  // height.
  v.z = 0.0f;
  CirclePushBack(out, s, v, m_radius + s.radius);
}

bool CCylinderCollisionInstance::Collide(const SMovingSphere& s) {
  if (CylinderTest(*this, s) && Approaches(s, m_base)) return true;
  // A long step is cut into pieces about half a radius long, so that the height range is checked along
  // the way and not only at the end of the step.
  const float q = s.radius;
  const Vector3 move = s.position - s.lastPosition;
  const float length = std::sqrt(Vector3LengthSq(move));
  // Written as a negation so that a NaN radius is refused along with a tiny one, before the
  // division by q.
  if (!(q > 0.0001f) || length < 2.0f * q) return false;
  // With a radius of 10, a step of 50 gives 10 pieces of length 5; the shortest step that gets
  // here, 20, gives 4.
  const int steps = static_cast<int>(2.0f * length / q);
  for (int i = 1; i <= steps; ++i) {
    SMovingSphere piece;
    piece.lastPosition = s.lastPosition + move * (static_cast<float>(i - 1) / static_cast<float>(steps));
    piece.position = s.lastPosition + move * (static_cast<float>(i) / static_cast<float>(steps));
    piece.radius = q;
    // No approach test for the pieces: a long step that overlaps counts even when it leads away
    // from the axis.
    if (CylinderTest(*this, piece)) return true;
  }
  return false;
}

bool CCylinderCollisionInstance::Intersect(const SMovingSphere& s) { return CylinderTest(*this, s); }

void CCylinderCollisionInstance::Release() { g_cylinderCollisionPool.Release(this); }

// --- plane -------------------------------------------------------------------------------------------------

void CPlaneCollisionInstance::Render(int) {
  CScreen::RenderQuad3d(m_corners[0], m_corners[1], m_corners[2], m_corners[3]);
}

void CPlaneCollisionInstance::GetPushBack(Vector3* out, const SMovingSphere& s) {
  *out = {};
  const Vector3 m = s.position - s.lastPosition;
  const float h = Vector3Dot(m, m_normal);
  // Movement along the plane has no crossing point to go back to, and h would be a near-zero
  // divisor.
  if (h >= -0.0001f && h <= 0.0001f) return;
  const float dP = Vector3Dot(s.position - m_centre, m_normal);
  // Goes back along the movement to the plane, then one radius to the side the sphere came from.
  // Falling from height 20 to 5 onto a plane at 0 with radius 10: h = -15, dP = 5, k = 1/3, so
  // along is -5 and the push is -5 + 10 = 5, which leaves the sphere at height 10.
  const float k = -dP / h;
  const Vector3 along = m * k;
  *out = h >= 0.0f ? along - m_normal * s.radius : along + m_normal * s.radius;
}

bool CPlaneCollisionInstance::Collide(const SMovingSphere& s) {
  if (!Intersect(s)) return false;
  const float dP = Vector3Dot(s.position - m_centre, m_normal);
  const float dL = Vector3Dot(s.lastPosition - m_centre, m_normal);
  return std::fabs(dL) > std::fabs(dP);
}

bool CPlaneCollisionInstance::Intersect(const SMovingSphere& s) {
  const float q = s.radius;
  const float dP = Vector3Dot(s.position - m_centre, m_normal);
  const float dL = Vector3Dot(s.lastPosition - m_centre, m_normal);
  // Opposite signs mean the step went through the plane, which counts even when its end lies more
  // than a radius beyond.
  const bool crosses = (dP > 0.0f && dL < 0.0f) || (dP < 0.0f && dL > 0.0f);
  if (!crosses && std::fabs(dP) > q) return false;
  const Vector3& P = s.position;
  // The edge normals point inwards, so a centre up to one radius outside an edge still passes.
  // Corner 0 lies on the first two edges and corner 3 on the last two.
  return Vector3Dot(P - m_corners[0], m_edgeNormals[0]) > -q &&
         Vector3Dot(P - m_corners[0], m_edgeNormals[1]) > -q &&
         Vector3Dot(P - m_corners[3], m_edgeNormals[2]) > -q &&
         Vector3Dot(P - m_corners[3], m_edgeNormals[3]) > -q;
}

void CPlaneCollisionInstance::Release() { g_planeCollisionPool.Release(this); }

// --- axis-aligned box --------------------------------------------------------------------------------------

void CAABBCollisionInstance::Render(int) {
  CScreen::RenderCube(m_min.x, m_min.y, m_min.z, m_max.x, m_max.y, m_max.z);
}

void CAABBCollisionInstance::GetPushBack(Vector3* out, const SMovingSphere&) { *out = {}; }

bool CAABBCollisionInstance::Collide(const SMovingSphere& s) {
  const float q2 = s.radius * s.radius;
  // Both ends of the step are tested by footprint alone, and a sphere moving away still collides.
  return FootprintDistanceSq(s.position, m_min, m_max) <= q2 ||
         FootprintDistanceSq(s.lastPosition, m_min, m_max) <= q2;
}

bool CAABBCollisionInstance::Intersect(const SMovingSphere& s) {
  const float q2 = s.radius * s.radius;
  for (const Vector3* x : {&s.position, &s.lastPosition}) {
    if (StrictlyInside(*x, m_min, m_max) || FootprintDistanceSq(*x, m_min, m_max) <= q2) return true;
  }
  return false;
}

void CAABBCollisionInstance::Release() { g_aabbCollisionPool.Release(this); }

// --- oriented box ------------------------------------------------------------------------------------------

void COBBCollisionInstance::Render(int) {
  CScreen::RenderCubeTransformed(m_min.x, m_min.y, m_min.z, m_max.x, m_max.y, m_max.z, m_rotation);
}

void COBBCollisionInstance::GetPushBack(Vector3* out, const SMovingSphere&) { *out = {}; }

bool COBBCollisionInstance::Collide(const SMovingSphere& s) { return Intersect(s); }

bool COBBCollisionInstance::Intersect(const SMovingSphere& s) {
  const float q2 = s.radius * s.radius;
  // Turning the sphere's positions into the box's frame lets the axis-aligned footprint test serve
  // here; the sphere's radius needs no turning.
  return FootprintDistanceSq(IntoBoxFrame(*this, s.position), m_min, m_max) <= q2 ||
         FootprintDistanceSq(IntoBoxFrame(*this, s.lastPosition), m_min, m_max) <= q2;
}

void COBBCollisionInstance::Release() { g_obbCollisionPool.Release(this); }

// --- builder -----------------------------------------------------------------------------------------------

CBaseCollisionInstance* CreateCollisionInstance(const TCollisionDataRecord& record, const Matrix4& world) {
  const Vector3& p = record.position;
  const Vector3 d{record.dimensions[0], record.dimensions[1], record.dimensions[2]};

  // The dimensions mean different things by type: radius for a sphere, radius and height for a
  // cylinder, half extents for both boxes, full side lengths for a plane. Radii and cylinder
  // heights are taken as they are, without any scale in the world matrix.
  switch (record.type) {
    case TCollisionDataRecord::TYPE_SPHERE: {
      CSphereCollisionInstance* s = g_sphereCollisionPool.Acquire();
      s->m_centre = Vector3TransformCoord(p, world);
      s->m_radius = d.x;
      return s;
    }
    case TCollisionDataRecord::TYPE_CYLINDER: {
      CCylinderCollisionInstance* c = g_cylinderCollisionPool.Acquire();
      c->m_base = Vector3TransformCoord(p, world);
      c->m_radius = d.x;
      c->m_height = d.y;
      return c;
    }
    case TCollisionDataRecord::TYPE_BOX: {
      // The corners are sorted after the transform, so that a turned or mirrored matrix still gives a box
      // whose minimum lies below its maximum on every axis.
      const Vector3 a = Vector3TransformCoord(p - d, world);
      const Vector3 b = Vector3TransformCoord(p + d, world);
      CAABBCollisionInstance* box = g_aabbCollisionPool.Acquire();
      // A quarter turn about z takes the corners (-10, -20) and (10, 20) to (20, -10) and (-20,
      // 10); sorting gives (-20, -10) to (20, 10).
      box->m_min = {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
      box->m_max = {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
      return box;
    }
    case TCollisionDataRecord::TYPE_OBB: {
      const Vector3 centre =
          (Vector3TransformCoord(p + d, world) + Vector3TransformCoord(p - d, world)) * 0.5f;
      COBBCollisionInstance* box = g_obbCollisionPool.Acquire();
      // These corners describe the box before its turn, around its world centre; they mean little
      // without m_rotation and m_inverse.
      box->m_min = centre - d;
      box->m_max = centre + d;
      box->m_rotation = WithoutTranslation(world);
      // Inverted once here rather than in every test; a singular matrix tests the box unturned.
      Vector4 det;
      const Matrix4 inverse = Matrix4Inverse(box->m_rotation, &det);
      box->m_inverse = det.x != 0.0f ? inverse : Matrix4Identity();
      return box;
    }
    case TCollisionDataRecord::TYPE_PLANE: {
      const Matrix4 turn = MatrixRotationQuaternion(record.rotation);
      const float hx = d.x * 0.5f, hy = d.y * 0.5f;
      // Corners 0 and 3 are diagonal opposites. The normal, the edge list and Intersect depend on
      // this order.
      const Vector3 local[4] = {{-hx, -hy, 0.0f}, {hx, -hy, 0.0f}, {-hx, hy, 0.0f}, {hx, hy, 0.0f}};
      CPlaneCollisionInstance* plane = g_planeCollisionPool.Acquire();
      for (int i = 0; i < 4; ++i) {
        // The record's own rotation turns the corner about the plane's centre, so it must come
        // before p is added and the world matrix applied.
        const Vector4 r = Vector4Transform({local[i].x, local[i].y, local[i].z, 0.0f}, turn);
        plane->m_corners[i] = Vector3TransformCoord(Vector3{r.x, r.y, r.z} + p, world);
      }
      plane->m_centre = Vector3TransformCoord(p, world);
      const Vector3* c = plane->m_corners;
      plane->m_normal = Vector3Normalize(Vector3Cross(c[1] - c[0], c[2] - c[0]));

      // In-plane normals of the edges c0-c1, c0-c2, c3-c2 and c3-c1, each turned towards the inside.
      const Vector3 starts[4] = {c[0], c[0], c[3], c[3]};
      const Vector3 ends[4] = {c[1], c[2], c[2], c[1]};
      const Vector3 middle = (c[0] + c[1] + c[2] + c[3]) * 0.25f;
      for (int i = 0; i < 4; ++i) {
        Vector3 n = Vector3Normalize(Vector3Cross(plane->m_normal, ends[i] - starts[i]));
        // The cross product points inwards for some edges only. In an unturned plane with normal
        // +z, edge c0-c1 gives +y, which is inwards, but c0-c2 gives -x and is flipped.
        if (Vector3Dot(middle - starts[i], n) < 0.0f) n = n * -1.0f;
        plane->m_edgeNormals[i] = n;
      }
      return plane;
    }
    default:
      // An unknown type takes nothing from the pools, and callers must expect null.
      return nullptr;
  }
}
