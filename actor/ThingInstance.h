#pragma once
// The placed, multi-part animated model object: model files by slot (main file, then its lower levels of
// detail), one level-of-detail controller per part, motions by key, its own clock with a hit-stop delay,
// bounds, bones and picking. Buildings, ground items and every character are one.
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "actor/LodController.h"
#include "actor/ModelThing.h"
#include "core/Pool.h"
#include "effect/WeaponTrace.h"
#include "render/GraphicObjectInstance.h"

class CGraphicThingInstance : public CGraphicObjectInstance, public IWeaponTraceSource {
 public:
  enum : uint32_t { ID = TYPE_MODEL };

  CGraphicThingInstance();
  ~CGraphicThingInstance() override;
  CGraphicThingInstance(const CGraphicThingInstance&) = delete;
  CGraphicThingInstance& operator=(const CGraphicThingInstance&) = delete;

  static CGraphicThingInstance* New();
  static void Delete(CGraphicThingInstance* instance);
  static void ClearPool();

  uint32_t GetType() const override { return ID; }
  void OnInitialize() override;
  void GetBoundingSphere(Vector3& centre, float& radius) override;
  void OnRender() override;
  void OnBlendRender(int arg) override;
  void OnRenderShadow(int arg) override;
  void OnRenderToShadowMap(int a, int b, int c) override;
  void OnRenderPCBlocker(float u, float v) override;
  void OnClear() override;
  void OnUpdate() override;
  bool OnDeform() override;
  void OnUpdateCollisionData(const std::vector<TCollisionDataRecord>* records) override;
  void OnUpdateHeightData(CAttributeInstance* heightData) override;
  bool OnGetObjectHeight(float x, float y, float* height) override;
  virtual void UpdateBoundingBoxCorners();
  virtual bool GetBoundingAABB(Vector3* minimum, Vector3* maximum);
  void OnRenderSecond();

  // Model things.
  void ReserveModelThing(int32_t count);
  void RegisterModelThing(int32_t slot, CGraphicThing* thing);
  void AppendModelThing(int32_t slot, CGraphicThing* thing);
  CGraphicThing* GetBaseThing() const;
  bool IsBridgeModel() const;
  bool CheckModelThingIndex(int32_t index) const {
    return index >= 0 && static_cast<size_t>(index) < m_modelThings.size();
  }

  // Parts.
  void ReserveModelInstance(int32_t count);
  bool SetModelInstance(int32_t dst, int32_t thingSlot, int32_t sourceModel, int32_t skeletonSlot = -1);
  void AttachModelInstance(int32_t dst, const char* boneName, CGraphicThingInstance& other, int32_t src);
  void AttachModelInstance(int32_t dst, const char* boneName, int32_t src);
  void DetachModelInstance(int32_t dst, CGraphicThingInstance& other, int32_t src);
  CGrannyLODController* GetLODController(int32_t slot) const;
  bool CheckModelInstanceIndex(int32_t index) const {
    return index >= 0 && static_cast<size_t>(index) < m_controllerCount;
  }
  size_t GetModelInstanceCount() const { return m_controllerCount; }

  // Motions.
  void RegisterMotionThing(uint32_t key, CGraphicThing* thing);
  bool CheckMotionThingKey(uint32_t key) const { return m_motions.count(key) != 0; }
  bool GetMotionThingPointer(uint32_t key, CGraphicThing** thing) const;
  bool HasRegisteredMotion() const { return !m_motions.empty(); }
  bool SetMotion(uint32_t key, float blendTime, int32_t loopCount, float speed);
  bool ChangeMotion(uint32_t key, int32_t loopCount, float speed);
  void SetMotionAtEnd();
  void ResetMotionTime();
  void SetLocalTime(double seconds);
  void SetMotionDelay(float seconds) { m_motionDelay = seconds; }
  // Seconds since the thing started, kept in double precision: a thing may live for days.
  double GetLocalTime() const { return m_localTime; }
  float GetSecondElapsed() const { return m_secondsElapsed; }
  void UpdateTransform(Matrix4* matrix, float seconds, int32_t slot);

  // Per frame.
  void UpdateLODLevel();
  void UpdateTime();
  // The clock step of one frame of `frameSeconds` real time (0 to 0.25), the hit-stop delay swallowed first.
  void UpdateTime(float frameSeconds);
  void UpdatePoseOnly();
  void UpdatePoseAndMatrices();
  void SkinOnly();
  void UpdateWorldPose();
  bool IsPoseUpdated() const { return m_poseUpdated; }

  // Materials of one part.
  void SetMaterialImagePointer(uint32_t part, const char* imageName, CGraphicImage* image);
  void SetMaterialData(uint32_t part, const char* imageName, const SMaterialData& data);
  void SetSpecularInfo(uint32_t part, const char* imageName, bool enable, float power);

  // Bounds, bones and picking.
  void GetBoundBox(Vector3* minimum, Vector3* maximum) const;
  bool GetModelBoundBox(int32_t slot, Vector3* minimum, Vector3* maximum) const override;
  void ComputeBoundingBox();
  void ComputeBoundingSphere();
  float GetHeight() const;
  bool HasBlendMesh() const;
  bool GetBoneMatrix(int32_t slot, int32_t bone, Matrix4* matrix) const override;
  bool GetBoneTransform(int32_t slot, int32_t bone, const float** matrix) const override;
  // The weapon trace's refresh: the placed object's update, then its pose without skinning.
  void UpdateTraceSource() override {
    Update();
    UpdatePoseOnly();
  }
  bool GetBoneIndexByName(int32_t slot, const char* name, int32_t* index) const;
  bool IntersectRay();
  // The box IntersectRay tests, in the model's own space (it is tested under GetTransform), whether or not
  // the instance shows; false when there is none to test (no posed model).
  bool GetPickBox(Vector3* minimum, Vector3* maximum) const;
  // The attached height data against the ray from start along direction; false without height data.
  bool IntersectHeightSegment(const Vector3& start, const Vector3& direction, float* x, float* y) const;
  float GetBoundingSphereRadius() const { return m_boundingRadius; }

 protected:
  // The matrix part `slot` is posed with: the scaled one for single-slot things and for slot 5.
  const Matrix4& GetPartMatrix(size_t slot) const;

 private:
  std::span<CGrannyLODController> Controllers() const { return {m_controllers, m_controllerCount}; }
  // Ends every controller; the block stays for the next parts.
  void DestroyControllers();

  static CDynamicPool<CGraphicThingInstance> ms_pool;

  // The boxes first, so that in an actor (placed on a line of its own) what each pass over the crowd reads
  // of the thing, the controllers and the clock, starts on a line and fits in it.
  Vector3 m_boxMin;
  Vector3 m_boxMax;
  Vector3 m_boundingCentre;
  // The parts' controllers lie side by side in one block with room for `m_controllerRoom`, the first
  // `m_controllerCount` of them made: each frame's passes go from the thing straight to a controller, and a
  // controller stays where it is (parents, attached parts and skeleton followers point at it) until the
  // parts are made again.
  CGrannyLODController* m_controllers = nullptr;
  uint32_t m_controllerCount = 0;
  uint32_t m_controllerRoom = 0;
  // Part 0's instance while its controller has one level at the full rate (the controller keeps it), else
  // null: the clock and the root motion of a one-part thing then reach the instance without the controller.
  CGrannyModelInstance* m_directInstance = nullptr;
  double m_previousLocalTime = 0.0;
  double m_localTime = 0.0;
  float m_motionDelay = 0.0f;
  float m_secondsElapsed = 0.0f;
  float m_averageSecondsElapsed = 0.03f;
  float m_boundingRadius = -1.0f;
  bool m_poseUpdated = false;
  std::vector<std::vector<CGraphicThing*>> m_modelThings;
  std::map<uint32_t, CGraphicThing*> m_motions;
  // Whether the base thing is a bridge, worked out from its file name once for every base thing it has
  // (null: not yet); every change of the model things asks again.
  mutable const CGraphicThing* m_bridgeCheckedThing = nullptr;
  mutable bool m_isBridge = false;
};
