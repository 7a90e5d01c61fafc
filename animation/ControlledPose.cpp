/*
 * Plays a caller's local pose on a model instance under a control. Starting it creates the control
 * and a binding whose init callback copies the pose and mask pointers into the binding's state;
 * the callbacks then blend the pose into a local pose or compose world matrices from it. The pose
 * is read anew on each call, and a null pose adds nothing.
 */
#include "animation/ControlledPose.h"

#include <cstring>

#include "animation/Control.h"

namespace animation {

namespace {

controlled_pose* PoseState(granny_model_control_binding* b) {
  static_assert(sizeof(controlled_pose) <= sizeof(b->State));
  return reinterpret_cast<controlled_pose*>(b->State);
}

void* GetPoseState(granny_model_control_binding* b) { return PoseState(b); }

bool InitControlledPoseBinding(granny_model_control_binding* b, void* argument, granny_model_instance*, bool) {
  *PoseState(b) = *static_cast<const controlled_pose*>(argument);
  return true;
}

// A range that leaves the pose is clipped, not refused: first -2 and count 5 over 10 bones run
// slots 0 to 2. The end is formed in 64 bits so that a large count cannot overflow.
void AccumulateControlledPose(granny_model_control_binding* b, int32_t first, int32_t count,
                              granny_local_pose* target, float, const int32_t* sparse) {
  const controlled_pose* s = PoseState(b);
  float w = GrannyComputeControlWeight(b->Control);
  if (!(w > 0.001f) || !s->LocalPose) return;
  const granny_skeleton* skeleton = b->ModelInstance->Skeleton;
  const int32_t sourceBones = s->LocalPose->BoneCount;
  int64_t end = static_cast<int64_t>(first) + (count > 0 ? count : 0);
  if (end > sourceBones) end = sourceBones;
  for (int32_t i = first < 0 ? 0 : first; i < end; ++i) {
    int32_t bone = sparse ? sparse[i] : i;
    // A sparse entry outside the pose or the skeleton has nothing to add.
    if (bone < 0 || bone >= sourceBones || bone >= skeleton->BoneCount) continue;
    float h = s->ModelMask ? w * GetTrackMaskWeight(s->ModelMask, bone) : w;
    if (h > 0.001f)
      GrannyAddWeightedBoneTransform(target, i, bone, h, skeleton, QuatBlendNearRest,
                                     s->LocalPose->Transforms[bone].Transform);
  }
}

bool Aligned16(const void* p) { return reinterpret_cast<uintptr_t>(p) % 16 == 0; }

// Parents must have lower indices than their children, since each bone composes onto its parent's
// finished matrix. The control weight and the model mask are not applied here.
void BuildControlledPoseWorldPose(granny_model_control_binding* b, int32_t n, const float* offset,
                                  granny_world_pose* world, float) {
  if (!offset || !Aligned16(offset) || n < 0) {
    ANIM_PARAMETER_CHECK(ModelLogMessage);
    return;
  }
  const controlled_pose* s = PoseState(b);
  if (!s->LocalPose) return;
  if (n > s->LocalPose->BoneCount) n = s->LocalPose->BoneCount;
  if (!Aligned16(world->WorldTransformBuffer)) {
    ANIM_PARAMETER_CHECK(ModelLogMessage);
    return;
  }
  const granny_skeleton* skeleton = b->ModelInstance->Skeleton;
  if (n > world->BoneCount) n = world->BoneCount;
  if (n > skeleton->BoneCount) n = skeleton->BoneCount;
  for (int32_t i = 0; i < n; ++i) {
    int32_t parent = BoneParent(skeleton, i);
    const float* p = parent == -1 ? offset : world->WorldTransformBuffer[parent];
    ComposeBoneMatrix(s->LocalPose->Transforms[i].Transform, p, world->WorldTransformBuffer[i]);
  }
  if (world->CompositeTransformBuffer && n > 0) GrannyComputeWorldPoseComposites(skeleton, 0, n, world);
}

// The pose getter in the second slot marks this kind of binding. The release slot is null because
// the state owns nothing that must be given back.
const granny_model_control_callbacks ControlledPoseCallbacks = {
    nullptr,
    GetPoseState,
    nullptr,
    InitControlledPoseBinding,
    AccumulateControlledPose,
    BuildControlledPoseWorldPose,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

granny_control* GrannyStartControlledPose(float startClock, float duration, granny_local_pose* pose,
                                          granny_model_instance* instance, const granny_track_mask* modelMask) {
  granny_control* control = GrannyNewControl(startClock, duration);
  if (!control) {
    ANIM_ERROR(ControlLogMessage, "Unable to create control");
    return nullptr;
  }
  controlled_pose argument{pose, modelMask};
  // The argument can live on the stack because the init callback copies it. The control already
  // exists when the instance is tested, so both failures have to release it.
  if (!instance ||
      !CreateModelControlBinding(&ControlledPoseCallbacks, control, instance, GrannyIsControlOn(control),
                                 &argument)) {
    GrannyReleaseControl(control);
    ANIM_ERROR(ControlLogMessage, "Unable to bind track group");
    return nullptr;
  }
  return control;
}

granny_local_pose* GetControlBindingLocalPose(granny_model_control_binding* binding) {
  if (!binding->Callbacks->GetControlledPose) return nullptr;
  return static_cast<controlled_pose*>(binding->Callbacks->GetControlledPose(binding))->LocalPose;
}

}  // namespace animation
