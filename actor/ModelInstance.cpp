/*
 * Gives one copy of a model its clock, motions, pose, bounds and draws. SetMainModelPointer has to
 * run first: it links the embedded runtime instance and builds the mesh bindings, the mesh
 * matrices and a palette of its own. In a frame the local time is advanced and handed to the
 * runtime, UpdatePose fills the world pose and the mesh matrices, Skin deforms the CPU meshes, and
 * the Render calls submit what these left behind. An instance that borrows a skeleton samples
 * nothing and reads its source's world pose, so the source has to be posed before it. The pose
 * scratch and the part list are shared by all instances.
 */
#include "actor/ModelInstance.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

#include "actor/ModelRenderer.h"
#include "animation/Control.h"
#include "animation/ControlledAnimation.h"
#include "animation/LocalPose.h"
#include "animation/Mesh.h"
#include "animation/ModelInstance.h"
#include "animation/Skeleton.h"
#include "animation/WorldPose.h"
#include "core/ErrorLog.h"
#include "render/GraphicBase.h"

using namespace animation;
namespace mesh = quorvan::bgfx_mesh;

CDynamicPool<CGrannyModelInstance> CGrannyModelInstance::ms_pool;

namespace {

// Views the meshes are submitted to: the normal one, and the one used while an offscreen capture
// is pending.
constexpr uint16_t kWorldView = 3;
constexpr uint16_t kCaptureView = 10;

// Scratch of every pose sampling, grown to the largest skeleton met; main thread only.
struct CGrannyLocalPose {
  granny_local_pose* pose = nullptr;
  // Bones the current pose was created for; zero when there is none.
  int32_t capacity = 0;
  ~CGrannyLocalPose() {
    if (pose) GrannyReleaseLocalPose(pose);
  }
  // Only ever grows: after 60 bones, a request for 40 gets the same pose back, while one for 80
  // releases it and creates another. Contents do not survive that, and a pointer from an earlier
  // call must not be kept. A failed creation returns null and leaves the capacity at zero, so the
  // next call tries again.
  granny_local_pose* Reserve(int32_t bones) {
    if (pose && capacity >= bones) return pose;
    if (pose) GrannyReleaseLocalPose(pose);
    pose = GrannyCreateLocalPose(bones);
    capacity = pose ? bones : 0;
    return pose;
  }
};

CGrannyLocalPose g_localPose;
// Parts of the mesh being drawn; emptied for each mesh, with the storage reused from draw to draw.
std::vector<mesh::MeshPart> g_parts;

// Expects 16 consecutive floats in the element order of Matrix4.
Matrix4 ToMatrix(const float* values) {
  Matrix4 m;
  std::memcpy(m.m, values, sizeof(m.m));
  return m;
}

// The point is copied out of its (packed) file record first.
Vector3 TransformPoint(const float* stored, const float* m) {
  float point[3];
  std::memcpy(point, stored, sizeof(point));
  // The point is a row vector, so the translation sits in elements 12 to 14: with no rotation and
  // m[12] = 5, the point (1, 2, 3) becomes (6, 2, 3).
  return {point[0] * m[0] + point[1] * m[4] + point[2] * m[8] + m[12],
          point[0] * m[1] + point[1] * m[5] + point[2] * m[9] + m[13],
          point[0] * m[2] + point[1] * m[6] + point[2] * m[10] + m[14]};
}

}  // namespace

CGrannyModelInstance::~CGrannyModelInstance() { Clear(); }

CGrannyModelInstance* CGrannyModelInstance::New() { return ms_pool.Acquire(); }

// Clears before the release, so an instance waiting in the pool holds no model reference, bindings
// or pose.
void CGrannyModelInstance::Delete(CGrannyModelInstance* instance) {
  if (!instance) return;
  instance->Clear();
  ms_pool.Release(instance);
}

void CGrannyModelInstance::ClearPool() { ms_pool.DestroyAll(); }

// Starts from a cleared instance, so a null model simply empties it. The order below matters: the
// skeleton source must be known before the world pose and the bindings are made, because both
// depend on whose skeleton is used.
void CGrannyModelInstance::SetMainModelPointer(CGrannyModel* model, CGrannyModelInstance** skeletonSource) {
  Clear();
  if (!model) return;
  m_model = model;
  model->AddReference();
  m_pgrnModelInstance = GrannyCreateModelInstanceInPlace(model->GetGrannyModelPointer(), &m_runtimeInstance);
  // The address of the slot is kept, not the instance in it, so a later change of the slot's
  // instance is followed. The slot itself must therefore outlive this use. A slot that is empty
  // now is ignored, and the instance uses its own skeleton.
  if (skeletonSource && *skeletonSource) m_skeletonSource = skeletonSource;
  // Only an instance with its own skeleton owns a world pose; a follower gets the source's from
  // GetWorldPose.
  if (!m_skeletonSource && m_pgrnModelInstance) {
    const granny_skeleton* skeleton = GrannyGetInstanceSkeleton(m_pgrnModelInstance);
    m_worldPose = GrannyCreateWorldPose(skeleton ? skeleton->BoneCount : 0);
  }
  CreateMeshBindingVector(GetSourceSkeleton());
  // A model without meshes leaves this list empty, which makes IsEmpty true and turns posing and
  // drawing into no-ops.
  if (model->GetMeshCount() > 0) m_meshMatrices.assign(static_cast<size_t>(model->GetMeshCount()), Matrix4Identity());
  m_localTime = 0.0f;
  m_palette.Copy(model->GetMaterialPalette());
}

// Looks through the slot on each call, so the answer can change between frames; null when the slot
// is empty or its instance has no runtime instance.
const granny_skeleton* CGrannyModelInstance::GetSourceSkeleton() const {
  if (m_skeletonSource) {
    CGrannyModelInstance* source = GetSkeletonSourceInstance();
    return source && source->m_pgrnModelInstance ? GrannyGetInstanceSkeleton(source->m_pgrnModelInstance) : nullptr;
  }
  return m_pgrnModelInstance ? GrannyGetInstanceSkeleton(m_pgrnModelInstance) : nullptr;
}

void CGrannyModelInstance::ReleaseMeshBindings() {
  for (granny_mesh_binding* binding : m_meshBindings)
    if (binding) GrannyReleaseMeshBinding(binding);
  m_meshBindings.clear();
  // These entries were read from the bindings just released, so the two lists must be dropped
  // together.
  m_bindingBones.clear();
  m_bindingSkeleton = nullptr;
}

void CGrannyModelInstance::CreateMeshBindingVector(const granny_skeleton* skeleton) {
  // Bindings are rebuilt only when the skeleton differs from the one they were made for. An empty
  // list is never taken as up to date.
  if (skeleton == m_bindingSkeleton && !m_meshBindings.empty()) return;
  ReleaseMeshBindings();
  if (!skeleton || !m_model) return;
  const granny_model* model = m_model->GetGrannyModelPointer();
  for (int32_t i = 0; model && model->MeshBindings && i < model->MeshBindingCount; ++i) {
    granny_mesh_binding* binding =
        GrannyCreateMeshBinding(model->MeshBindings[i].Mesh, model->Skeleton, skeleton);
    // A failed binding is stored as null and not left out, because the position in this list is
    // the mesh index everywhere else.
    m_meshBindings.push_back(binding);
    m_bindingBones.push_back(binding ? SBindingBones{GrannyGetMeshBindingToBoneIndexArray(binding),
                                                     GrannyGetMeshBindingBoneTotal(binding)}
                                     : SBindingBones{});
  }
  m_bindingSkeleton = skeleton;
}

// Can be called repeatedly, as each released pointer is set to null. The bindings and the runtime
// instance were made from the model's data, so they go before the model reference does.
void CGrannyModelInstance::Clear() {
  m_palette.Clear();
  ReleaseMeshBindings();
  m_meshMatrices.clear();
  if (m_pgrnModelInstance) GrannyReleaseModelInstanceInPlace(m_pgrnModelInstance);
  m_pgrnModelInstance = nullptr;
  m_control = nullptr;
  m_animation = nullptr;
  if (m_worldPose) GrannyReleaseWorldPose(m_worldPose);
  m_worldPose = nullptr;
  m_holdsRestPose = false;
  if (m_model) m_model->Release();
  m_model = nullptr;
  m_parent = nullptr;
  m_parentBone = 0;
  m_localTime = m_lastElapsed = 0.0f;
  m_lastClockTick = 0;
  // Swapping with an empty vector gives the memory back; clear() would keep the capacity for as
  // long as the instance sits in the pool.
  std::vector<TPNTVertex>().swap(m_deformVertices);
  m_deformed.clear();
  m_poseValid = false;
  m_skeletonSource = nullptr;
}

// ---- Clock ----

void CGrannyModelInstance::AdvanceTime(float seconds) {
  // Only the local time moves here; the runtime learns of it when UpdateClockAtRate passes it on.
  m_lastElapsed = seconds;
  m_localTime += seconds;
}

// Limits how often the runtime clock is set, counting local time in ticks of 1/120 second. At 30
// frames per second a step is 4 ticks: ticks 12 to 15 all divide to 3, so once one of them has set
// the clock the others return early. A rate of zero leaves the clock alone.
void CGrannyModelInstance::UpdateClockAtRate(uint32_t framesPerSecond) {
  if (framesPerSecond == 0 || !m_pgrnModelInstance) return;
  const int32_t tick = static_cast<int32_t>(m_localTime * 120.0f);
  // The division is whole: a rate of 50 gives a step of 2, which is 60 updates a second. Rates
  // above 120 count as 120, so the step never reaches zero.
  const int32_t step = std::max<int32_t>(1, 120 / static_cast<int32_t>(std::min<uint32_t>(framesPerSecond, 120)));
  // While the tick is no greater than one step the clock is set on every call, so a local time put
  // back to zero takes effect at once.
  if (static_cast<uint32_t>(tick) > static_cast<uint32_t>(step) && m_lastClockTick / step == tick / step) return;
  m_lastClockTick = tick;
  GrannySetModelInstanceClock(m_pgrnModelInstance, m_localTime);
}

void CGrannyModelInstance::UpdateTransform(Matrix4* matrix, float seconds) {
  if (!m_pgrnModelInstance) {
    SysErrFormat("CGrannyModelIstance::UpdateTransform - m_pgrnModelInstance = NULL");
    return;
  }
  // The same matrix is source and result, so the motion accumulates in the caller's matrix.
  GrannyAdvanceModelMatrix(m_pgrnModelInstance, seconds, &matrix->m[0][0], &matrix->m[0][0], false);
}

// ---- Motions ----

void CGrannyModelInstance::StartControl(const CGrannyMotion* motion, float clock, int32_t loopCount, float speed) {
  m_animation = motion->GetGrannyAnimationPointer();
  m_control = GrannyStartControlledAnimation(clock, m_animation, m_pgrnModelInstance);
  if (!m_control) return;
  GrannyChangeControlSpeed(m_control, speed);
  GrannyChangeControlLoopCount(m_control, loopCount);
}

void CGrannyModelInstance::SetMotionPointer(const CGrannyMotion* motion, float blendTime, int32_t loopCount,
                                            float speed) {
  // A follower has no world pose of its own and therefore ignores this call.
  if (!motion || !m_worldPose || !m_pgrnModelInstance) return;
  const float t = m_localTime;
  granny_control* previous = m_control;
  if (previous) {
    // Cross-fade: with local time 2.0 and a blend of 0.2, the old motion's weight falls from 1 to
    // 0 between 2.0 and 2.2 while the new one's rises from 0 to 1. The old control completes at
    // 2.2.
    GrannyDefineControlEaseOutCurve(previous, t, t + blendTime, 1.0f, 1.0f, 0.0f, 0.0f);
    GrannyEnableControlEaseIn(previous, false);
    GrannyEnableControlEaseOut(previous, true);
    GrannySetControlCompletionTime(previous, t + blendTime);
    // Takes effect here only if the control is already complete. Otherwise it plays out its fade,
    // and SampleWorldPose has completed controls released.
    GrannyReleaseControlIfComplete(previous);
  }
  m_control = nullptr;
  StartControl(motion, t, loopCount, speed);
  if (!m_control) return;
  // With no earlier motion there is nothing to fade from, so the first one starts at full weight.
  if (!previous) {
    GrannyEnableControlEaseIn(m_control, false);
    GrannyEnableControlEaseOut(m_control, false);
  } else {
    GrannyEnableControlEaseIn(m_control, true);
    GrannyEnableControlEaseOut(m_control, false);
    // A blend of zero has no interval to spread a curve over, so none is defined.
    if (blendTime > 0.0f) GrannyDefineControlEaseInCurve(m_control, t, t + blendTime, 0.0f, 0.0f, 1.0f, 1.0f);
  }
  GrannyReleaseControlWhenUnused(m_control);
}

// Switches without a fade. Old and new meet 0.3 seconds before the local time: at 5.0, the old
// control is given the completion time 4.7 and the new one starts at clock 4.7, already under way.
// No world pose is required, so unlike SetMotionPointer this also works on a follower.
void CGrannyModelInstance::ChangeMotionPointer(const CGrannyMotion* motion, int32_t loopCount, float speed) {
  if (!motion || !m_pgrnModelInstance) return;
  const float t = m_localTime - 0.3f;
  if (m_control) {
    GrannyEnableControlEaseIn(m_control, false);
    GrannyEnableControlEaseOut(m_control, false);
    GrannySetControlCompletionTime(m_control, t);
    GrannyReleaseControlIfComplete(m_control);
    m_control = nullptr;
  }
  StartControl(motion, t, loopCount, speed);
  if (!m_control) return;
  GrannyEnableControlEaseIn(m_control, false);
  GrannyEnableControlEaseOut(m_control, false);
  GrannyReleaseControlWhenUnused(m_control);
}

// Takes over the motion of another instance at the point it has reached. If the other plays
// nothing, this instance keeps its own motion.
void CGrannyModelInstance::CopyMotion(CGrannyModelInstance* other, bool releaseOther) {
  if (!other || other == this || !other->IsMotionPlaying() || !m_pgrnModelInstance) return;
  // The old control is released outright, with no fade out.
  if (m_control) GrannyReleaseControl(m_control);
  m_control = nullptr;
  m_animation = other->m_animation;
  m_control = GrannyStartControlledAnimation(m_localTime, m_animation, m_pgrnModelInstance);
  if (m_control) {
    GrannyChangeControlSpeed(m_control, GrannyReadControlSpeed(other->m_control));
    GrannyChangeControlLoopCount(m_control, GrannyReadControlLoopCount(other->m_control));
    GrannyEnableControlEaseIn(m_control, true);
    GrannyEnableControlEaseOut(m_control, false);
    // Without this the copy would begin at the start of the motion and run out of step with the
    // other instance.
    GrannyAssignControlLocalClock(m_control, GrannyAdvanceControlLocalClock(other->m_control));
    GrannyReleaseControlWhenUnused(m_control);
  }
  // Must stay last, since speed, loop count and clock are read from the other control above.
  if (releaseOther) {
    GrannyReleaseControl(other->m_control);
    other->m_control = nullptr;
  }
}

bool CGrannyModelInstance::IsMotionPlaying() const { return m_control && !GrannyIsControlComplete(m_control); }

void CGrannyModelInstance::SetMotionAtEnd() {
  // Puts the clock at the length of one loop; the pose itself changes at the next sampling.
  if (m_control) GrannyAssignControlLocalClock(m_control, GrannyGetControlLoopDuration(m_control));
}

// ---- Pose ----

granny_world_pose* CGrannyModelInstance::GetWorldPose() const {
  // An own pose wins. Otherwise the source's own pose is read directly, one level deep: a source
  // that is itself a follower yields null.
  if (m_worldPose) return m_worldPose;
  CGrannyModelInstance* source = GetSkeletonSourceInstance();
  return source && source != this ? source->m_worldPose : nullptr;
}

// Returns whether there is a pose to draw with. False means no runtime instance, no world pose, no
// bones or no scratch pose.
bool CGrannyModelInstance::SampleWorldPose() {
  granny_world_pose* world = GetWorldPose();
  if (!m_pgrnModelInstance || !world) return false;
  // A follower does no bone work; it only rebuilds its bindings when the source has come to use
  // another skeleton, since the old bone indices would then address the wrong bones.
  if (m_skeletonSource && GetSkeletonSourceInstance() != this) {
    const granny_skeleton* skeleton = GetSourceSkeleton();
    if (skeleton != m_bindingSkeleton) CreateMeshBindingVector(skeleton);
    return skeleton != nullptr;
  }
  const granny_skeleton* skeleton = GrannyGetInstanceSkeleton(m_pgrnModelInstance);
  const int32_t bones = skeleton ? skeleton->BoneCount : 0;
  if (bones <= 0) return false;
  granny_local_pose* local = g_localPose.Reserve(bones);
  if (!local) return false;
  // Hangs the model on the parent's bone as the parent was last sampled, so the parent has to be
  // posed first in the frame. Without such a bone or pose the offset is null and the model is
  // sampled unattached.
  const float* offset = m_parent ? m_parent->GetBoneMatrix(m_parentBone) : nullptr;
  // A model that plays nothing and hangs on nothing keeps the rest pose it took last time: a crowd standing
  // still costs no bone work.
  const bool atRest = !offset && !GrannyHasContributingControl(m_pgrnModelInstance);
  if (!atRest || !m_holdsRestPose)
    GrannySampleModelAnimationsIntoPose(m_pgrnModelInstance, bones, offset, local, world);
  // Any sampling with a control or an offset clears the flag, so the rest pose is sampled once
  // more when the model comes to rest.
  m_holdsRestPose = atRest;
  GrannyReleaseCompletedModelControls(m_pgrnModelInstance);
  return true;
}

// Gives rigid meshes the movement of the first bone they are bound to. Deformable meshes keep the
// plain world matrix, because skinning already puts the bones into their vertices and a bone
// matrix here would apply them twice.
void CGrannyModelInstance::UpdateMeshMatrices(const Matrix4& world) {
  granny_world_pose* pose = GetWorldPose();
  const int32_t poseBones = pose ? GrannyGetWorldPoseBoneTotal(pose) : 0;
  const float* composites = pose ? GrannyGetWorldPoseCompositeArray(pose) : nullptr;
  for (size_t i = 0; i < m_meshMatrices.size(); ++i) {
    const CGrannyMesh* meshPointer = m_model->GetMeshPointer(static_cast<int32_t>(i));
    const granny_mesh_binding* binding = i < m_meshBindings.size() ? m_meshBindings[i] : nullptr;
    m_meshMatrices[i] = world;
    if (!meshPointer || meshPointer->IsDeformable() || !binding || !composites) continue;
    const int32_t* bones = GrannyGetMeshBindingToBoneIndexArray(binding);
    if (!bones || GrannyGetMeshBindingBoneTotal(binding) <= 0) continue;
    const int32_t b = bones[0];
    if (b < 0 || b >= poseBones) continue;
    // The composites lie one after another, 16 floats each, so bone 3 begins at float 48. The bone
    // matrix comes first in the product: bone, then world.
    m_meshMatrices[i] = Matrix4Multiply(ToMatrix(composites + 16 * b), world);
  }
}

void CGrannyModelInstance::UpdatePose(const Matrix4& world) {
  // Forgets last frame's skinning, so a CPU mesh is not drawn with old vertices before Skin has
  // run again.
  m_deformed.clear();
  m_poseValid = !IsEmpty() && SampleWorldPose();
  if (m_poseValid) UpdateMeshMatrices(world);
}

// Refreshes bones and mesh matrices but leaves m_poseValid and the skinned marks as they were, so
// it does not by itself make an instance drawable.
void CGrannyModelInstance::UpdatePoseOnly(const Matrix4& world) {
  if (!IsEmpty() && SampleWorldPose()) UpdateMeshMatrices(world);
}

// Needs UpdatePose first. All CPU meshes share one vertex buffer, and m_deformed records per mesh
// whether its deformation succeeded; the draw skips those that did not.
void CGrannyModelInstance::Skin() {
  granny_world_pose* pose = GetWorldPose();
  if (!m_poseValid || !m_model || m_model->GetCPUDeformVertexCount() <= 0 || !pose) return;
  const float* composites = GrannyGetWorldPoseCompositeArray(pose);
  const int32_t bones = GrannyGetWorldPoseBoneTotal(pose);
  m_deformVertices.resize(static_cast<size_t>(m_model->GetCPUDeformVertexCount()));
  const size_t n = std::min(m_meshBindings.size(), static_cast<size_t>(std::max(0, m_model->GetMeshCount())));
  m_deformed.assign(n, 0);
  for (size_t i = 0; i < n; ++i) {
    const CGrannyMesh* meshPointer = m_model->GetMeshPointer(static_cast<int32_t>(i));
    // GPU meshes get their bones as a palette at draw time and are deformed here for no one.
    if (!meshPointer || !meshPointer->IsDeformable() || meshPointer->IsGpuSkinned()) continue;
    m_deformed[i] = meshPointer->DeformPNTVertices(m_deformVertices.data(), composites, bones, m_meshBindings[i]);
  }
}

void CGrannyModelInstance::SetParentModelInstance(CGrannyModelInstance* parent, int32_t bone) {
  // The parent is held as a plain pointer without a reference, so it must be detached before the
  // parent goes away. The bone is not checked here; GetBoneMatrix does that at each sampling.
  m_parent = parent;
  m_parentBone = parent ? bone : 0;
}

void CGrannyModelInstance::SetParentModelInstance(CGrannyModelInstance* parent, const char* boneName) {
  if (!parent) {
    SetParentModelInstance(nullptr, 0);
    return;
  }
  int32_t bone = 0;
  // An unknown bone name leaves the present attachment unchanged; only a null parent detaches.
  if (parent->GetBoneIndexByName(boneName, &bone)) SetParentModelInstance(parent, bone);
}

const float* CGrannyModelInstance::GetBoneMatrix(int32_t bone) const {
  granny_world_pose* pose = GetWorldPose();
  // A bone outside the pose gives null, so callers must test the result.
  if (!pose || bone < 0 || bone >= GrannyGetWorldPoseBoneTotal(pose)) return nullptr;
  return GrannyGetWorldPoseBoneMatrix(pose, bone);
}

// Returns the matrix that skinning and the rigid mesh matrices use, in contrast to the bone's own
// placement from GetBoneMatrix.
const float* CGrannyModelInstance::GetCompositeBoneMatrix(int32_t bone) const {
  granny_world_pose* pose = GetWorldPose();
  if (!pose || bone < 0 || bone >= GrannyGetWorldPoseBoneTotal(pose)) return nullptr;
  return GrannyGetWorldPoseCompositeMatrix(pose, bone);
}

bool CGrannyModelInstance::GetBoneIndexByName(const char* name, int32_t* index) const {
  if (!m_pgrnModelInstance || !name) return false;
  return GrannyFindBoneIndexByName(GrannyGetInstanceSkeleton(m_pgrnModelInstance), name, index);
}

// ---- Bounds ----

bool CGrannyModelInstance::ComputeBoundBox(Vector3* minimum, Vector3* maximum) const {
  granny_world_pose* pose = GetWorldPose();
  if (!m_pgrnModelInstance || !pose || !m_model) return false;
  // The slot may have changed since the last sampling; the bindings would then index bones of
  // another skeleton, so no box is given until they are rebuilt.
  if (m_skeletonSource && GetSkeletonSourceInstance() != this && GetSourceSkeleton() != m_bindingSkeleton)
    return false;
  // Starts inside out, so the first point sets both ends.
  Vector3 low{FLT_MAX, FLT_MAX, FLT_MAX}, high{-FLT_MAX, -FLT_MAX, -FLT_MAX};
  bool any = false;
  const int32_t poseBones = GrannyGetWorldPoseBoneTotal(pose);
  const size_t n = std::min(m_meshBindings.size(), static_cast<size_t>(std::max(0, m_model->GetMeshCount())));
  auto grow = [&](const Vector3& p) {
    low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
    high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
    any = true;
  };
  for (size_t i = 0; i < n; ++i) {
    const granny_mesh_binding* binding = m_meshBindings[i];
    const CGrannyMesh* meshPointer = m_model->GetMeshPointer(static_cast<int32_t>(i));
    if (!binding || !meshPointer) continue;
    const granny_mesh* runtimeMesh = meshPointer->GetGrannyMeshPointer();
    const int32_t* bones = GrannyGetMeshBindingToBoneIndexArray(binding);
    if (!bones || !runtimeMesh || !runtimeMesh->BoneBindings) continue;
    // The two lists run in parallel, so the walk stops at the shorter one.
    const int32_t d = std::min(GrannyGetMeshBindingBoneTotal(binding), runtimeMesh->BoneBindingCount);
    for (int32_t j = 0; j < d; ++j) {
      const int32_t b = bones[j];
      if (b < 0 || b >= poseBones) continue;
      const float* matrix = GrannyGetWorldPoseBoneMatrix(pose, b);
      // Both corners go through the full minimum and maximum, because a rotated bone can swap
      // them: after a half turn a corner at x = -1 lies at x = 1.
      grow(TransformPoint(runtimeMesh->BoneBindings[j].OBBMin, matrix));
      grow(TransformPoint(runtimeMesh->BoneBindings[j].OBBMax, matrix));
    }
  }
  // When no bone contributed, the outputs stay untouched and only the result tells.
  if (any) {
    *minimum = low;
    *maximum = high;
  }
  return any;
}

void CGrannyModelInstance::GetBoundBox(Vector3* minimum, Vector3* maximum) const {
  // Callers of this form get a box of zero size at the origin when there is none.
  if (!ComputeBoundBox(minimum, maximum)) *minimum = *maximum = Vector3{};
}

// The box excludes the world matrix, which is passed beside it. The hit position and distance are
// dropped, as only the yes or no is wanted.
bool CGrannyModelInstance::Intersect(const Matrix4& world) const {
  Vector3 low, high;
  if (!ComputeBoundBox(&low, &high)) return false;
  float x = 0, y = 0, t = 0;
  return IntersectCursorCube(world, low.x, low.y, low.z, high.x, high.y, high.z, &x, &y, &t);
}

// ---- Drawing ----

void CGrannyModelInstance::RenderMeshNodeList(int materialType, bool secondTexture, bool twoTexture) {
  IModelRenderer& renderer = GetModelRenderer();
  uint16_t view = kWorldView;
  // While a capture is active, meshes are drawn only if it is still pending, and then into its own
  // view with the current camera.
  if (renderer.IsOffscreenCaptureActive()) {
    if (!renderer.IsOffscreenCapturePending()) return;
    view = kCaptureView;
    renderer.SetViewTransform(kCaptureView, CGraphicBase::GetViewMatrix(), CGraphicBase::GetProjectionMatrix());
  }
  // Without a sampled pose the mesh matrices are stale: nothing is drawn (a skeleton without bones never
  // gets one). A model without meshes of this material type has nothing to light either.
  if (!m_poseValid) return;
  // Entry 0 lists the rigid meshes, entry 1 the deformable ones.
  const CGrannyModel::TMeshNode* const lists[2] = {m_model->GetMeshNodeList(0, materialType),
                                                   m_model->GetMeshNodeList(1, materialType)};
  if (!lists[0] && !lists[1]) return;
  const bool shadow = renderer.IsShadowPassActive();
  // The shadow pass has its state already; a normal draw builds the lighting first.
  const mesh::MeshState state = shadow ? renderer.GetMeshState() : renderer.BuildLightingUniforms(view == kCaptureView);
  const float* scroll = CGrannyMaterial::GetSpecularScroll();
  granny_world_pose* pose = GetWorldPose();

  for (int deformable = 0; deformable < 2; ++deformable) {
    for (const CGrannyModel::TMeshNode* node = lists[deformable]; node; node = node->pNextMeshNode) {
      const CGrannyMesh& meshRef = *node->pMesh;
      const void* dynamicVertices = nullptr;
      uint64_t palette = IModelRenderer::kNoPalette;
      if (meshRef.IsDeformable()) {
        const size_t index = static_cast<size_t>(node->iMesh);
        const granny_mesh_binding* binding = index < m_meshBindings.size() ? m_meshBindings[index] : nullptr;
        if (!m_poseValid || !binding) continue;
        bool cpuSkinned = false;
        if (meshRef.IsGpuSkinned()) {
          const float* composites = pose ? GrannyGetWorldPoseCompositeArray(pose) : nullptr;
          const int32_t poseBones = pose ? GrannyGetWorldPoseBoneTotal(pose) : 0;
          const int32_t* bones = m_bindingBones[index].bones;
          const int32_t bindingBones = m_bindingBones[index].count;
          const granny_mesh* runtimeMesh = meshRef.GetGrannyMeshPointer();
          // The palette is filled in the order of the mesh's bone bindings, so a binding with
          // another bone count cannot serve it and the mesh is skipped.
          if (!composites || poseBones < 1 || !bones || bindingBones < 1 || bindingBones != runtimeMesh->BoneBindingCount)
            continue;
          palette = renderer.BindPalette(composites, static_cast<uint32_t>(poseBones), bones,
                                         static_cast<uint32_t>(bindingBones), view == kWorldView);
          if (palette == IModelRenderer::kNoPalette) {
            // The palette texture is full: this mesh is skinned on the CPU for this frame.
            m_deformVertices.resize(static_cast<size_t>(std::max(0, m_model->GetDeformableVertexCount())));
            if (!meshRef.DeformPNTVertices(m_deformVertices.data(), composites, poseBones, binding)) continue;
            cpuSkinned = true;
          }
        } else {
          // Skin must have deformed this mesh since the last UpdatePose.
          if (!IsMeshDeformed(index)) continue;
          cpuSkinned = true;
        }
        if (cpuSkinned) {
          const size_t end = static_cast<size_t>(meshRef.GetVertexBasePosition()) + meshRef.GetVertexCount();
          // Guards the pointer below: a mesh at base 300 with 200 vertices needs a buffer of at
          // least 500.
          if (m_deformVertices.size() < end) continue;
          dynamicVertices = m_deformVertices.data() + meshRef.GetVertexBasePosition();
        }
      }

      g_parts.clear();
      for (const CGrannyMesh::TTriGroupNode* group = meshRef.GetTriGroupNodeList(materialType); group;
           group = group->pNextTriGroupNode) {
        // Looked up in the instance's own palette, not the model's, so an image or specular
        // setting changed on this instance shows only here.
        const CGrannyMaterial* material = m_palette.GetMaterialPointer(static_cast<size_t>(group->matIndex));
        if (!material) continue;
        mesh::MeshPart part;
        part.firstIndex = static_cast<uint32_t>(group->idxPos);
        part.indexCount = static_cast<uint32_t>(group->idxLen);
        const uint16_t second = secondTexture ? renderer.GetTextureHandle(material->GetSecondTexture())
                                              : IModelRenderer::kNoTexture;
        part.opacity.idx = second;
        if (!shadow) {
          part.diffuse.idx = renderer.GetTextureHandle(material->GetDiffuseTexture());
          // Either flag is enough to draw both faces.
          part.twoSided = meshRef.IsTwoSided() || material->IsTwoSided() ? 1 : 0;
          part.materialFlag = twoTexture ? 1 : 0;
          // The sphere map is bound only in one-texture draws whose state does not blend.
          part.specular.idx = secondTexture || state.blend != 0 ? IModelRenderer::kNoTexture
                                                                : renderer.GetTextureHandle(material->GetSphereMapTexture());
          part.specularValue = material->GetSpecularPower();
          part.materialZ = scroll[0];
          part.materialW = scroll[1];
        } else {
          // A shadow needs the diffuse image only for cutting out texels, which is when an opacity
          // image is bound or the alpha reference is not negative. Other parts are drawn without
          // textures.
          const bool keepDiffuse = second != IModelRenderer::kNoTexture || state.alphaReference >= 0.0f;
          part.diffuse.idx = keepDiffuse ? renderer.GetTextureHandle(material->GetDiffuseTexture())
                                         : IModelRenderer::kNoTexture;
        }
        g_parts.push_back(part);
      }
      // Nothing is submitted when no group had a material or the mesh has no GPU copy.
      if (g_parts.empty() || !meshRef.GetGpuMesh()) continue;
      const uint32_t drawn =
          renderer.DrawMesh(meshRef.GetGpuMesh(), dynamicVertices, m_meshMatrices[static_cast<size_t>(node->iMesh)],
                            g_parts.data(), static_cast<uint32_t>(g_parts.size()), state, view, palette);
      // The frame's count of drawn triangles, which the frame loop reads to smooth the render load.
      CGraphicBase::AddRenderedPrimitiveCount(drawn);
    }
  }
}

void CGrannyModelInstance::RenderWithOneTexture() {
  if (!IsEmpty()) RenderMeshNodeList(0, false, false);
}

void CGrannyModelInstance::BlendRenderWithOneTexture() {
  if (!IsEmpty()) RenderMeshNodeList(1, false, false);
}

// The second list's call is left out when it has nothing to draw: the first one has already done all it would.
void CGrannyModelInstance::RenderWithTwoTexture() {
  if (IsEmpty()) return;
  RenderMeshNodeList(0, true, true);
  if (HasMeshNodes(1)) RenderMeshNodeList(1, true, true);
}

// Type 1 parts bring their second image, which also keeps their diffuse one; type 0 parts keep
// theirs only under an alpha test.
void CGrannyModelInstance::RenderToShadowMap() {
  if (IsEmpty() || !GetModelRenderer().IsShadowPassActive()) return;
  RenderMeshNodeList(0, false, false);
  if (HasMeshNodes(1)) RenderMeshNodeList(1, true, false);
}
