#pragma once
// The patch window of the outdoor map: a square of proxies laid over the player's surroundings, each
// standing for one 16 x 16 patch of one of the 3 x 3 loaded cells, and the quadtree over that square by
// which the terrain draw culls whole groups of patches at once.
#include <cstdint>

#include "core/MathHelpers.h"

struct CTerrainPatch;

class CTerrainPatchProxy {
 public:
  CTerrainPatchProxy() = default;
  virtual ~CTerrainPatchProxy();

  void Clear();
  bool isUsed() const { return m_bUsed != 0; }

  uint8_t m_bUsed = 0;
  // Patch of its terrain: row x 8 + column.
  int16_t m_sPatchNum = 0;
  // Window slot 0..8 of its terrain; 255 when never assigned.
  uint8_t m_byTerrainNum = 255;
  CTerrainPatch* m_pTerrainPatch = nullptr;
  Vector3 m_v3Center{};
};

class CTerrainQuadtreeNode {
 public:
  enum { NW, NE, SW, SE, CHILD_NUM };

  CTerrainQuadtreeNode() = default;
  virtual ~CTerrainQuadtreeNode();
  CTerrainQuadtreeNode(const CTerrainQuadtreeNode&) = delete;
  CTerrainQuadtreeNode& operator=(const CTerrainQuadtreeNode&) = delete;

  // Inclusive column and row range of proxies.
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  CTerrainQuadtreeNode* children[CHILD_NUM] = {};
  int32_t Size = 0;
  // The proxy of a leaf: x0 + y0 x the window's side.
  int32_t PatchNum = 0;
  Vector3 center{-1.0f, -1.0f, -1.0f};
  float radius = 0.0f;
};
