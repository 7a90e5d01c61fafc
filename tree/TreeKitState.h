#pragma once
// State that every tree of the process shares: wind time, wind matrices, camera, texture-coordinate flip.
// Unguarded: trees are computed and drawn on one thread.
#include <vector>

#include "tree/TreeMath.h"

struct STreeKitState {
  float m_fWindTime = 0.0f;
  std::vector<CTransform> m_vWindMatrices = std::vector<CTransform>(4);
  bool m_bTextureFlip = false;
  float m_afCameraPos[3] = {0.0f, 0.0f, 0.0f};
  float m_afCameraDir[3] = {0.577f, 0.577f, 0.577f};
};

STreeKitState& TreeKit();
// Back to the start values (tests).
void ResetTreeKit();
