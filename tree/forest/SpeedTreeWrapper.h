#pragma once
// One tree of the tree kit as a placed object. A main tree (one per tree file) loads and computes the
// engine tree, its textures and its branch and frond meshes, and owns its instances; an instance borrows
// all of that and keeps an engine instance with its own position and level of detail.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/GraphicImageInstance.h"
#include "render/GraphicObjectInstance.h"
#include "tree/SpeedTreeRT.h"
#include "tree/forest/TreeSceneTarget.h"

class CSpeedTreeWrapper : public CGraphicObjectInstance {
 public:
  enum : uint8_t { DRAW_NORMAL = 0, DRAW_SHADOW = 1 };

  CSpeedTreeWrapper();
  ~CSpeedTreeWrapper() override;

  uint32_t GetType() const override { return TYPE_TREE; }
  void GetBoundingSphere(Vector3& centre, float& radius) override;
  void OnRender() override;
  void OnBlendRender(int) override {}
  void OnRenderShadow(int) override {}
  void OnRenderToShadowMap(int, int, int) override {}
  void OnRenderPCBlocker(float, float) override { OnRender(); }
  void OnUpdateCollisionData(const std::vector<TCollisionDataRecord>* records) override;
  void OnUpdateHeightData(CAttributeInstance*) override {}
  bool OnGetObjectHeight(float, float, float*) override { return false; }

  void SetPosition(float x, float y, float z);
  void UpdateBoundingBox();

  bool LoadTree(const char* fileName, const uint8_t* data = nullptr, uint32_t size = 0, uint32_t seed = 1,
                float treeSize = -1.0f, float sizeVariance = -1.0f);
  CSpeedTreeWrapper* MakeInstance();
  void DeleteInstance(CSpeedTreeWrapper* instance);
  CSpeedTreeWrapper* const* GetInstances(uint32_t& count) const;
  void UpdateLod();
  void DrawTree(uint8_t mode);
  uint32_t GetCollisionObjectCount() const;
  void GetCollisionObject(uint32_t index, int32_t& type, float* position, float* dimensions) const;
  const float* GetMemberAddress() const { return m_afPosition; }

  static std::string GetFolderOfPath(const std::string& path);
  // A triangle list from the block's strips through the scene target; empty without positions, texture
  // coordinates or strips.
  static TreeMeshHandle BuildIndexedMesh(const CSpeedTreeRT::SIndexedBlock& block);

  CSpeedTreeRT* GetSpeedTree() const { return m_pSpeedTree; }
  bool IsInstance() const { return m_bIsInstance; }
  CSpeedTreeWrapper* GetInstanceOf() const { return m_pInstanceOf; }
  const std::vector<TreeMeshHandle>& GetBranchMeshes() const { return m_vBranchMeshes; }
  const float* GetBox() const { return m_afBoundingBox; }

 private:
  bool LoadTexture(const char* path, CGraphicImageInstance& image);
  static uint16_t GetTextureHandle(const CGraphicImageInstance& image);
  void BuildMeshes();
  void ResetEngineTree();

  CSpeedTreeRT* m_pSpeedTree = nullptr;
  CSpeedTreeRT::STextureNames* m_pTextureNames = nullptr;
  bool m_bIsInstance = false;
  std::vector<CSpeedTreeWrapper*> m_vInstances;
  CSpeedTreeWrapper* m_pInstanceOf = nullptr;
  CSpeedTreeRT::SGeometryRecord* m_pGeometry = nullptr;
  std::vector<TreeMeshHandle> m_vBranchMeshes;
  std::vector<TreeMeshHandle> m_vFrondMeshes;
  float m_afPosition[3] = {0.0f, 0.0f, 0.0f};
  float m_afBoundingBox[6] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  CGraphicImageInstance m_branchImage;
  CGraphicImageInstance m_shadowImage;
  CGraphicImageInstance m_compositeImage;
  std::vector<TreeSurfaceVertex> m_vScratch;
};
