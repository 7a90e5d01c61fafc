#pragma once
// Every tree type loaded for the map (one main tree per tree file, keyed by a 32-bit value the caller
// derives from the file) and their placed instances: placement, removal, the wind clock, the tree light,
// and the per-frame tree pass in its normal and shadow modes.
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "core/MathHelpers.h"
#include "core/Singleton.h"
#include "render/GraphicBase.h"
#include "tree/forest/SpeedTreeWrapper.h"

class CSpeedTreeForest {
 public:
  using TreeMap = std::map<uint32_t, CSpeedTreeWrapper*>;
  enum : uint8_t { DRAW_NORMAL = 0, DRAW_SHADOW = 1 };

  CSpeedTreeForest();
  virtual ~CSpeedTreeForest();
  CSpeedTreeForest(const CSpeedTreeForest&) = delete;
  CSpeedTreeForest& operator=(const CSpeedTreeForest&) = delete;

  CSpeedTreeWrapper* AddTreeInstance(float x, float y, float z, uint32_t key, const char* fileName);
  void RemoveTreeInstance(CSpeedTreeWrapper* instance);
  void RemoveAllTrees();
  void AdvanceWindTime(float now);
  void SetupKitLight();
  void DrawVisibleTrees(uint8_t mode, const std::vector<CSpeedTreeWrapper*>& hidden);
  void UseShadowCamera(const Matrix4& view);
  bool GetMainTree(uint32_t key, CSpeedTreeWrapper** out, const char* fileName);

  const TreeMap& GetTreeMap() const { return m_trees; }

 private:
  TreeMap m_trees;
  // Trees whose file could not be read: each is named once, however often a tree of it is placed.
  std::set<uint32_t> m_unreadable;
  bool m_bHasTimeOrigin = false;
  float m_fTimeOrigin = 0.0f;
};

// The forest that exists at run time: one, reached through its singleton pointer.
class CSpeedTreeForestBgfx : public CSpeedTreeForest, public CGraphicBase, public CSingleton<CSpeedTreeForestBgfx> {
 public:
  CSpeedTreeForestBgfx() = default;
  ~CSpeedTreeForestBgfx() override = default;
};
