#pragma once
// Self-shadow projection: a second pair of texture coordinates per branch and frond vertex, from the
// vertex's position projected onto two axes through the tree's centre.
#include <string>

#include "tree/TreeMath.h"

class CIndexedGeometry;

struct CSelfShadowProjection {
  float m_afAxis1[3] = {0.0f, 0.0f, 0.0f};
  float m_afAxis2[3] = {0.0f, 0.0f, 0.0f};
  float m_afThird[3] = {0.0f, 0.0f, 0.0f};
  std::string m_strTexture;
};

// corners: four (s, t) pairs or null.
void ComputeSelfShadowCoords(const CSelfShadowProjection& projection, CIndexedGeometry& geometry,
                             const CVec& centre, float radius, const float* corners);
