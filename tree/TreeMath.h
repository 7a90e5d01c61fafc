#pragma once
// Small value types of the tree kit: a vector of two to five floats, the row-major 4 x 4 transform (row
// vectors multiplied on the left, translation in row 3), the 3 x 3 growth frame and the bounding region.
#include <cstddef>
#include <cstdint>

// Approximate square root used for distances throughout the tree kit: the float's bits as a signed 32-bit
// integer, shifted right by one, plus 0x1FC00000. Results such as LOD levels and radii depend on it.
float FastSqrt(float x);

// Packs (r, g, b) in [0, 1] with alpha 255 in the top byte, then blue, green, and red in the lowest byte;
// each channel trunc(value x 255).
uint32_t PackColour(float r, float g, float b);

class CVec {
 public:
  CVec() : m_nSize(3) {}
  explicit CVec(int count);
  CVec(float x, float y);
  CVec(float x, float y, float z);
  CVec(float a, float b, float c, float d, float e);

  float& operator[](int i) { return m_afData[i]; }
  float operator[](int i) const { return m_afData[i]; }
  int Size() const { return m_nSize; }

  CVec operator*(float s) const;
  CVec operator+(const CVec& o) const;
  CVec operator-(const CVec& o) const;
  float Dot(const CVec& o) const;
  // Cross product of the first three components (count 3).
  CVec Cross(const CVec& o) const;
  float Length() const;
  // Divides by the length; a vector of length 0 stays as it is.
  void Normalize();
  CVec Normalized() const;

 private:
  float m_afData[5] = {0, 0, 0, 0, 0};
  int32_t m_nSize;
};

class CTransform {
 public:
  CTransform();
  float m_afData[4][4];
  // p x M for a point (x, y, z, 1); returns x', y', z'.
  CVec Transform(const CVec& p) const;
  void SetTranslation(float x, float y, float z);
};

// 3 x 3 matrix, row-major; rows of a growth frame are direction, side axis, up axis.
struct CMat3 {
  float m[3][3];
  static CMat3 Identity();
  CMat3 operator*(const CMat3& b) const;
  // v x A (row vector on the left).
  CVec RowTimes(const CVec& v) const;
  // A x v: each component the dot product of a row with v.
  CVec TimesColumn(const CVec& v) const;
  CVec Row(int i) const { return CVec(m[i][0], m[i][1], m[i][2]); }
};

class CRegion {
 public:
  CRegion();
  void Extend(const CVec& p);
  void Extend(float x, float y, float z);
  void Union(const CRegion& o);
  CVec m_cMin;
  CVec m_cMax;
};
