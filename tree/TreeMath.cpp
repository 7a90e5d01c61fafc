/*
 * Supplies the arithmetic the tree kit shares: a fast approximate square root, colour packing,
 * short vectors, a 4 x 4 transform, a 3 x 3 matrix and a growing bounding region. Vector loops run
 * to the left operand's count, so mixed sizes follow the left side. Both matrix types multiply row
 * vectors from the left, which fixes the order in which products must be written.
 */
#include "tree/TreeMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Halving the bits halves the exponent, and the constant gives back half of the exponent bias.
// Exact at 1 and 4 (results 1 and 2), but 2 gives 1.5 and 0 gives a tiny positive number instead
// of 0.
float FastSqrt(float x) {
  int32_t bits;
  std::memcpy(&bits, &x, 4);
  bits = (bits >> 1) + 0x1FC00000;
  float result;
  std::memcpy(&result, &bits, 4);
  return result;
}

namespace {
// A channel outside [0, 1] (or not a number) is held at the nearest end so that it stays within its byte.
uint32_t ChannelByte(float v) { return static_cast<uint32_t>((v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f) * 255.0f); }
}  // namespace

// The sums cannot carry into a neighbour because each channel is at most 255: (1, 0.5, 0) gives
// 0xFF007FFF.
uint32_t PackColour(float r, float g, float b) {
  return 0xFF000000u + ChannelByte(b) * 65536u + ChannelByte(g) * 256u + ChannelByte(r);
}

// The count is clamped because the storage holds five floats; the unused slots start at 0.
CVec::CVec(int count) : m_nSize(std::clamp(count, 0, 5)) {}
CVec::CVec(float x, float y) : m_nSize(2) { m_afData[0] = x, m_afData[1] = y; }
CVec::CVec(float x, float y, float z) : m_nSize(3) { m_afData[0] = x, m_afData[1] = y, m_afData[2] = z; }
CVec::CVec(float a, float b, float c, float d, float e) : m_afData{a, b, c, d, e}, m_nSize(5) {}

CVec CVec::operator*(float s) const {
  CVec r(m_nSize);
  for (int i = 0; i < m_nSize; ++i) r.m_afData[i] = m_afData[i] * s;
  return r;
}

CVec CVec::operator+(const CVec& o) const {
  CVec r(m_nSize);
  for (int i = 0; i < m_nSize; ++i) r.m_afData[i] = m_afData[i] + o.m_afData[i];
  return r;
}

CVec CVec::operator-(const CVec& o) const {
  CVec r(m_nSize);
  for (int i = 0; i < m_nSize; ++i) r.m_afData[i] = m_afData[i] - o.m_afData[i];
  return r;
}

float CVec::Dot(const CVec& o) const {
  float s = 0.0f;
  for (int i = 0; i < m_nSize; ++i) s += m_afData[i] * o.m_afData[i];
  return s;
}

CVec CVec::Cross(const CVec& o) const {
  const float* a = m_afData;
  const float* b = o.m_afData;
  return CVec(a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]);
}

float CVec::Length() const { return std::sqrt(Dot(*this)); }

void CVec::Normalize() {
  const float len = Length();
  // Leaves a zero vector alone, as dividing it would fill it with NaN.
  if (len == 0.0f) return;
  for (int i = 0; i < m_nSize; ++i) m_afData[i] /= len;
}

CVec CVec::Normalized() const {
  CVec r = *this;
  r.Normalize();
  return r;
}

CTransform::CTransform() {
  std::memset(m_afData, 0, sizeof(m_afData));
  for (int i = 0; i < 4; ++i) m_afData[i][i] = 1.0f;
}

CVec CTransform::Transform(const CVec& p) const {
  const float (*m)[4] = m_afData;
  return CVec(p[0] * m[0][0] + p[1] * m[1][0] + p[2] * m[2][0] + m[3][0],
              p[0] * m[0][1] + p[1] * m[1][1] + p[2] * m[2][1] + m[3][1],
              p[0] * m[0][2] + p[1] * m[1][2] + p[2] * m[2][2] + m[3][2]);
}

void CTransform::SetTranslation(float x, float y, float z) {
  m_afData[3][0] = x, m_afData[3][1] = y, m_afData[3][2] = z;
}

CMat3 CMat3::Identity() {
  CMat3 r{};
  r.m[0][0] = r.m[1][1] = r.m[2][2] = 1.0f;
  return r;
}

// With row vectors the left factor acts first: v x (A x B) equals (v x A) x B.
CMat3 CMat3::operator*(const CMat3& b) const {
  CMat3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[i][j] = m[i][0] * b.m[0][j] + m[i][1] * b.m[1][j] + m[i][2] * b.m[2][j];
  return r;
}

CVec CMat3::RowTimes(const CVec& v) const {
  return CVec(v[0] * m[0][0] + v[1] * m[1][0] + v[2] * m[2][0], v[0] * m[0][1] + v[1] * m[1][1] + v[2] * m[2][1],
              v[0] * m[0][2] + v[1] * m[1][2] + v[2] * m[2][2]);
}

// For a pure rotation this undoes RowTimes, since the transpose is the inverse.
CVec CMat3::TimesColumn(const CVec& v) const {
  return CVec(m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
              m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]);
}

// Starts inside out, so the first point sets both corners and a union with an empty region changes
// nothing.
CRegion::CRegion()
    : m_cMin(3.4028235e38f, 3.4028235e38f, 3.4028235e38f), m_cMax(-3.4028235e38f, -3.4028235e38f, -3.4028235e38f) {}

void CRegion::Extend(float x, float y, float z) { Extend(CVec(x, y, z)); }

void CRegion::Extend(const CVec& p) {
  for (int i = 0; i < 3; ++i) {
    // The stored bound comes first in the comparison, so a NaN coordinate leaves it unchanged.
    m_cMin[i] = std::min(m_cMin[i], p[i]);
    m_cMax[i] = std::max(m_cMax[i], p[i]);
  }
}

void CRegion::Union(const CRegion& o) {
  for (int i = 0; i < 3; ++i) {
    m_cMin[i] = std::min(m_cMin[i], o.m_cMin[i]);
    m_cMax[i] = std::max(m_cMax[i], o.m_cMax[i]);
  }
}
