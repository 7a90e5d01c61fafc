#pragma once
// Shape curves of branches and fronds: a chain of cubic Bezier segments through control points, sampled
// through a table of 500 values, scaled into [minimum, maximum] and disturbed by a uniform offset from the
// shared random stream. Parsed splines are cached by their exact text for the whole process.
#include <string>
#include <vector>

#include "tree/TreeMath.h"

class BezierSpline {
 public:
  static constexpr int kTableSize = 500;

  // Fills this spline from its text, through the process-wide cache.
  void FromText(const std::string& text);
  void Parse(const std::string& text);
  void AddControlPoint(const CVec& point, const CVec& tangent, float length);
  CVec Evaluate(float t) const;
  void BuildTable(int n);
  // Curve value at x (clamped to [0, 1]), scaled, plus one uniform draw in [-variance, variance]. An
  // untabled spline returns 0 without drawing.
  float Sample(float x) const;
  float SampleVariation(float x) const;

  bool operator==(const BezierSpline&) const = default;

  float m_fMin = 0.0f;
  float m_fMax = 1.0f;
  float m_fVariance = 0.0f;
  std::vector<CVec> m_vPoints;
  std::vector<CVec> m_vTangents;
  std::vector<float> m_vLengths;
  std::vector<CVec> m_vTable;
  std::vector<CVec> m_vHandles;
};

inline bool operator==(const CVec& a, const CVec& b) {
  if (a.Size() != b.Size()) return false;
  for (int i = 0; i < a.Size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

void ClearSplineCache();
size_t SplineCacheSize();
