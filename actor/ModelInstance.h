#pragma once
// One posed, animated, drawable copy of a model: its own runtime instance and clock, motions started and
// blended on it, a world pose sampled every frame (or borrowed from another instance's skeleton), one matrix
// per mesh, GPU or CPU skinning and the mesh draws.
#include <cstdint>
#include <vector>

#include "actor/MaterialPalette.h"
#include "actor/ModelThing.h"
#include "animation/ModelInstance.h"
#include "core/MathHelpers.h"
#include "core/Pool.h"
#include "render/GraphicCollisionObject.h"

// Aligned to a cache line: the clock fields and the head of the runtime instance's binding list, which the
// per-frame clock and root motion read, then share the first line.
class alignas(64) CGrannyModelInstance : public CGraphicCollisionObject {
 public:
  CGrannyModelInstance() = default;
  ~CGrannyModelInstance() override;
  // The runtime instance lives inside and is linked into the runtime's lists by its address.
  CGrannyModelInstance(const CGrannyModelInstance&) = delete;
  CGrannyModelInstance& operator=(const CGrannyModelInstance&) = delete;

  static CGrannyModelInstance* New();
  static void Delete(CGrannyModelInstance* instance);
  static void ClearPool();

  // skeletonSource: the slot of another controller whose current instance lends this one its skeleton.
  void SetMainModelPointer(CGrannyModel* model, CGrannyModelInstance** skeletonSource);
  void SetMainModelPointer(CGrannyModel* model) { SetMainModelPointer(model, nullptr); }
  void Clear();
  bool IsEmpty() const { return !m_model || m_meshMatrices.empty(); }
  CGrannyModel* GetModel() const { return m_model; }

  // Clock.
  void AdvanceTime(float seconds);
  void UpdateClockAtRate(uint32_t framesPerSecond);
  void ResetLocalTime() { m_localTime = 0.0f; }
  void SetLocalTime(float seconds) { m_localTime = seconds; }
  float GetLocalTime() const { return m_localTime; }
  void UpdateTransform(Matrix4* matrix, float seconds);

  // Motions.
  void SetMotionPointer(const CGrannyMotion* motion, float blendTime, int32_t loopCount, float speed);
  void ChangeMotionPointer(const CGrannyMotion* motion, int32_t loopCount, float speed);
  void CopyMotion(CGrannyModelInstance* other, bool releaseOther);
  bool IsMotionPlaying() const;
  void SetMotionAtEnd();
  animation::granny_control* GetCurrentControl() const { return m_control; }

  // Pose and skinning.
  void UpdatePose(const Matrix4& world);
  void UpdatePoseOnly(const Matrix4& world);
  void Skin();
  void UpdateAndSkin(const Matrix4& world) {
    UpdatePose(world);
    Skin();
  }
  bool IsPoseValid() const { return m_poseValid; }
  bool IsMeshDeformed(size_t mesh) const { return mesh < m_deformed.size() && m_deformed[mesh] != 0; }
  const std::vector<TPNTVertex>& GetDeformVertices() const { return m_deformVertices; }
  const Matrix4* GetMeshMatrix(size_t mesh) const {
    return mesh < m_meshMatrices.size() ? &m_meshMatrices[mesh] : nullptr;
  }

  void SetParentModelInstance(CGrannyModelInstance* parent, int32_t bone);
  void SetParentModelInstance(CGrannyModelInstance* parent, const char* boneName);
  CGrannyModelInstance* GetParentModelInstance() const { return m_parent; }
  animation::granny_world_pose* GetWorldPose() const;
  const float* GetBoneMatrix(int32_t bone) const;
  const float* GetCompositeBoneMatrix(int32_t bone) const;
  bool GetBoneIndexByName(const char* name, int32_t* index) const;
  bool IsSkeletonFollower() const { return m_skeletonSource != nullptr; }

  // Bounds and picking.
  bool ComputeBoundBox(Vector3* minimum, Vector3* maximum) const;
  void GetBoundBox(Vector3* minimum, Vector3* maximum) const;
  bool Intersect(const Matrix4& world) const;

  // Drawing.
  void RenderWithOneTexture();
  void BlendRenderWithOneTexture();
  void RenderWithTwoTexture();
  void RenderToShadowMap();

  // Materials of this instance.
  void SetMaterialImagePointer(const char* imageName, CGraphicImage* image) {
    m_palette.SetMaterialImagePointer(imageName, image);
  }
  void SetMaterialData(const char* imageName, const SMaterialData& data) { m_palette.SetMaterialData(imageName, data); }
  void SetSpecularInfo(const char* imageName, bool enable, float power) {
    m_palette.SetSpecularInfo(imageName, enable, power);
  }
  const CGrannyMaterialPalette& GetMaterialPalette() const { return m_palette; }

 private:
  void CreateMeshBindingVector(const animation::granny_skeleton* skeleton);
  void ReleaseMeshBindings();
  bool SampleWorldPose();
  void UpdateMeshMatrices(const Matrix4& world);
  const animation::granny_skeleton* GetSourceSkeleton() const;
  CGrannyModelInstance* GetSkeletonSourceInstance() const {
    return m_skeletonSource ? *m_skeletonSource : nullptr;
  }
  void StartControl(const CGrannyMotion* motion, float clock, int32_t loopCount, float speed);
  void RenderMeshNodeList(int materialType, bool secondTexture, bool twoTexture);
  bool HasMeshNodes(int materialType) const {
    return m_model->GetMeshNodeList(0, materialType) || m_model->GetMeshNodeList(1, materialType);
  }

  static CDynamicPool<CGrannyModelInstance> ms_pool;

  // The clock's step reads these every frame: together at the front, followed by the runtime instance
  // whose binding list head the clock and the root motion walk from. m_pgrnModelInstance is null or points
  // at m_runtimeInstance, which holds a live instance only then.
  animation::granny_model_instance* m_pgrnModelInstance = nullptr;
  float m_localTime = 0.0f;
  float m_lastElapsed = 0.0f;
  int32_t m_lastClockTick = 0;
  alignas(16) animation::granny_model_instance m_runtimeInstance{};
  CGrannyModel* m_model = nullptr;
  animation::granny_control* m_control = nullptr;
  const animation::granny_animation* m_animation = nullptr;
  std::vector<Matrix4> m_meshMatrices;
  CGrannyModelInstance* m_parent = nullptr;
  int32_t m_parentBone = 0;
  CGrannyMaterialPalette m_palette;
  animation::granny_world_pose* m_worldPose = nullptr;
  // m_worldPose holds the rest pose with no offset, sampled while no control contributed.
  bool m_holdsRestPose = false;
  std::vector<animation::granny_mesh_binding*> m_meshBindings;
  // Each binding's bones, beside it: every skinned draw reads them, and a binding never changes once made.
  struct SBindingBones {
    const int32_t* bones = nullptr;
    int32_t count = 0;
  };
  std::vector<SBindingBones> m_bindingBones;
  const animation::granny_skeleton* m_bindingSkeleton = nullptr;
  std::vector<TPNTVertex> m_deformVertices;
  std::vector<uint8_t> m_deformed;
  bool m_poseValid = false;
  CGrannyModelInstance** m_skeletonSource = nullptr;
};
