#pragma once
// One part of a placed object in several levels of detail: one model instance per level (index 0 the least
// detailed), the current one chosen from the camera distances, with the running motion handed over and the
// parts hanging on its bones re-linked whenever the level changes.
#include <cstdint>
#include <string>
#include <vector>

#include "actor/ModelInstance.h"
#include "render/GraphicBase.h"

class CGraphicThing;

// Aligned to a cache line: what the per-frame level and clock steps read lies in the object's first line.
class alignas(64) CGrannyLODController : public CGraphicBase {
 public:
  struct TAttachingModelData {
    CGrannyLODController* pkLODController = nullptr;
    std::string strBoneName;
  };

  // The rate near the camera, and of a new or cleared controller: a controller of one level keeps it.
  static constexpr uint32_t kFullUpdateRate = 120;

  CGrannyLODController() = default;
  ~CGrannyLODController() override { Clear(); }
  CGrannyLODController(const CGrannyLODController&) = delete;
  CGrannyLODController& operator=(const CGrannyLODController&) = delete;

  void AddModel(CGraphicThing* thing, int32_t modelIndex, CGrannyLODController* skeletonController);
  void Clear();

  void UpdateLODLevel(float distanceToTarget, float distanceToEye);
  void SetLODLevel(uint32_t level);
  void SetLODLimit(float limit) { m_lodLimit = limit; }
  float GetLODLimit() const { return m_lodLimit; }
  uint32_t GetUpdateRate() const { return m_updateRate; }
  uint8_t GetLODLevel() const { return m_currentLevel; }
  size_t GetLevelCount() const { return m_levels.size(); }
  CGrannyModelInstance* GetLevelInstance(size_t level) const { return level < m_levels.size() ? m_levels[level] : nullptr; }
  void SetCurrentModelInstance(CGrannyModelInstance* instance);
  // `slot` (or null) is kept holding the instance its owner may clock at the full rate and move by itself,
  // without reading this controller: the current one while there is one level and the rate is full, else
  // null. Every change of the levels or of the current instance keeps it right; the rate changes only while
  // there are several levels, when the slot holds null.
  void SetDirectInstanceSlot(CGrannyModelInstance** slot) {
    m_directSlot = slot;
    PublishDirectInstance();
  }

  void AttachModelInstance(CGrannyLODController* child, const char* boneName);
  void DetachModelInstance(CGrannyLODController* child);
  void RefreshAttachedModelInstance();
  CGrannyLODController* GetParentController() const { return m_parent; }
  const std::vector<TAttachingModelData>& GetAttachedModelData() const { return m_AttachedModelDataVector; }

  CGrannyModelInstance* GetModelIntance() const { return m_current; }
  bool IsModelInstance() const { return m_current != nullptr; }
  // The slot followers read their skeleton from: it always names the current instance.
  CGrannyModelInstance** GetCurrentInstanceSlot() { return &m_current; }

  void UpdateTime(float elapsed);
  void Deform(const Matrix4& world);
  void UpdatePose(const Matrix4& world);
  void UpdatePoseOnly(const Matrix4& world);
  void Skin();
  void GetBoundBox(Vector3* minimum, Vector3* maximum) const;
  bool Intersect(const Matrix4& world) const;
  void RenderWithOneTexture();
  void BlendRenderWithOneTexture();
  void RenderToShadowMap();
  void ResetLocalTime();
  void SetLocalTime(float seconds);
  void SetMotionPointer(const CGrannyMotion* motion, float blendTime, int32_t loopCount, float speed);
  void ChangeMotionPointer(const CGrannyMotion* motion, int32_t loopCount, float speed);
  void SetMotionAtEnd();

  void DeformAll(const Matrix4& world);
  void SetMaterialImagePointer(const char* imageName, CGraphicImage* image);
  void SetMaterialData(const char* imageName, const SMaterialData& data);
  void SetSpecularInfo(const char* imageName, bool enable, float power);

 private:
  void PublishDirectInstance() {
    if (m_directSlot)
      *m_directSlot = m_levels.size() == 1 && m_updateRate == kFullUpdateRate ? m_current : nullptr;
  }

  CGrannyModelInstance* m_current = nullptr;
  float m_lodLimit = 0.0f;
  uint32_t m_updateRate = kFullUpdateRate;
  uint8_t m_currentLevel = 0;
  std::vector<CGrannyModelInstance*> m_levels;
  CGrannyLODController* m_parent = nullptr;
  std::vector<TAttachingModelData> m_AttachedModelDataVector;
  CGrannyModelInstance** m_directSlot = nullptr;  // read only on a change, so after the per-frame fields
};
