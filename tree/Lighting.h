#pragma once
// Static lighting of trees (vertex colours from a process-wide table of 8 lights and the tree's materials)
// and the process-wide billboard corners that turn with the camera.
#include <cstdint>
#include <vector>

#include "tree/BillboardLeaf.h"
#include "tree/TreeMath.h"

// Diffuse (3), ambient (3), three unread values, emissive (3), one unread value.
struct SMaterial {
  float m_afValues[13];
  const float* Diffuse() const { return m_afValues; }
  const float* Ambient() const { return m_afValues + 3; }
  const float* Emissive() const { return m_afValues + 9; }
};

struct CLightingInfo {
  CLightingInfo();
  int32_t m_nBranchMethod = 0;
  SMaterial m_sBranchMaterial;
  int32_t m_nLeafMethod = 0;
  SMaterial m_sLeafMaterial;
  float m_fLeafAdjustment = 0.5f;
  int32_t m_nStaticStyle = 0;
  int32_t m_nFrondMethod = 0;
  SMaterial m_sFrondMaterial;
  const SMaterial& Material(int kind) const;
};

// Light: position or direction (3), diffuse (3), ambient (3), three unread values, positional flag,
// constant, linear and quadratic attenuation.
struct STreeLight {
  bool m_bEnabled = false;
  float m_afValues[16] = {};
};

enum EMaterialKind { MATERIAL_BRANCH = 0, MATERIAL_LEAF = 1, MATERIAL_FROND = 2 };

void SetLightTableEntry(int index, const float values[16]);
void SetLightEnabled(int index, bool enabled);
const STreeLight& GetLightTableEntry(int index);
void ResetLightTable();

// (r, g, b, a) clamped to [0, 1], alpha 1.
CVec ComputeVertexColour(const CLightingInfo& lighting, int kind, const CVec& position, const CVec& normal);
void ComputeLeafStaticLighting(const CLightingInfo& lighting, const CVec& centre, std::vector<LeafList>& levels,
                               int levelCount);

void TurnBillboardCorners(const CVec& direction);
// Corner i (0..3) of the turned unit billboard.
CVec GetBillboardCorner(int i);
