#pragma once
// A static piece of indoor geometry: every model of one model file shown at once, posed once, drawn by
// the area's dungeon-block pass and colliding through the attribute data the area attaches. No levels of
// detail, no motions, no shadow.
#include <cstdint>
#include <vector>

#include "render/GraphicObjectInstance.h"

class CGraphicThing;
class CGrannyModelInstance;

class CDungeonBlock : public CGraphicObjectInstance {
 public:
  CDungeonBlock() = default;
  ~CDungeonBlock() override;
  CDungeonBlock(const CDungeonBlock&) = delete;
  CDungeonBlock& operator=(const CDungeonBlock&) = delete;

  // A block is drawn and picked as a model thing.
  uint32_t GetType() const override { return TYPE_MODEL; }
  void GetBoundingSphere(Vector3& centre, float& radius) override;
  void OnRender() override {}
  void OnBlendRender(int) override {}
  void OnRenderShadow(int) override {}
  void OnRenderToShadowMap(int, int, int) override {}
  void OnRenderPCBlocker(float, float) override {}
  void OnUpdateCollisionData(const std::vector<TCollisionDataRecord>* records) override;
  void OnUpdateHeightData(CAttributeInstance* heightData) override { SetHeightInstance(heightData); }
  bool OnGetObjectHeight(float x, float y, float* height) override;

  bool Load(const char* fileName);
  void Destroy();
  void Pose();
  void BuildBoundingSphere();
  void Render();

  size_t GetModelInstanceCount() const { return m_ModelInstanceContainer.size(); }

 private:
  Vector3 m_v3Center;
  float m_fRadius = 0.0f;
  CGraphicThing* m_pThing = nullptr;
  std::vector<CGrannyModelInstance*> m_ModelInstanceContainer;
};
