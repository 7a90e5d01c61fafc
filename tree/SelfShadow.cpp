/*
 * Expresses each vertex's place along two axes as a fraction of the tree's width, optionally maps
 * it into a part of a texture, and adds the pairs in vertex order.
 */
#include "tree/SelfShadow.h"

#include "tree/IndexedGeometry.h"

void ComputeSelfShadowCoords(const CSelfShadowProjection& projection, CIndexedGeometry& geometry,
                             const CVec& centre, float radius, const float* corners) {
  geometry.m_nVertexCounter = 0;
  const int count = static_cast<uint16_t>(geometry.VertexCount());
  if (count == 0) return;
  const CVec a1(projection.m_afAxis1[0], projection.m_afAxis1[1], projection.m_afAxis1[2]);
  const CVec a2(projection.m_afAxis2[0], projection.m_afAxis2[1], projection.m_afAxis2[2]);
  const CVec p1 = centre - a1 * radius;
  const CVec d1 = ((centre + a1 * radius) - p1).Normalized();
  const CVec q1 = centre - a2 * radius;
  const CVec d2 = ((centre + a2 * radius) - q1).Normalized();
  const float width = 2.0f * radius;
  // A zero axis projects nothing: its coordinate is 0 for every vertex.
  const bool axis1 = d1.Length() > 0.0f, axis2 = d2.Length() > 0.0f;
  for (int i = 0; i < count; ++i) {
    const CVec p = geometry.GetPosition(i);
    const float k1 = (p - p1).Dot(d1);
    const float k2 = (p - q1).Dot(d2);
    const CVec e1 = d1 * k1, e2 = d2 * k2;
    // With a unit axis, a vertex at the centre lies one radius past p1, so u = radius / (2 *
    // radius) = 0.5. The root of the square drops the sign of k1.
    float u = axis1 && width != 0.0f ? FastSqrt(e1.Dot(e1)) / width : 0.0f;
    float v = axis2 && width != 0.0f ? FastSqrt(e2.Dot(e2)) / width : 0.0f;
    if (corners) {
      // Fraction 0 lands on corners[2] and 1 on corners[0]: between 0.5 and 1.0, u = 0.5 becomes
      // 0.75.
      u = corners[2] + u * (corners[0] - corners[2]);
      v = corners[5] + v * (corners[1] - corners[5]);
    }
    geometry.AddSelfShadowCoord(u, v);
  }
}
