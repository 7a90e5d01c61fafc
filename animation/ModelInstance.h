// Model instances: playable copies of a file's models.
#pragma once

#include "animation/FileInfo.h"
#include "animation/WorldPose.h"

namespace animation {

struct granny_control;
struct granny_model_instance;
struct granny_model_control_callbacks;

// Ties a control to a model instance. Each binding sits in two circular lists: the control's and the
// instance's. An instance's list head has this shape; only its instance-list links are used.
struct granny_model_control_binding {
  // What the per-frame walks over an instance's bindings read comes first.
  granny_control* Control;
  granny_model_control_binding* InstanceNext;
  const granny_model_control_callbacks* Callbacks;
  // The state of the binding's kind (a controlled animation or pose), filled by its initialise operation.
  alignas(8) uint8_t State[48];
  granny_model_control_binding* InstancePrevious;
  granny_model_control_binding* ControlPrevious;
  granny_model_control_binding* ControlNext;
  granny_model_instance* ModelInstance;
};

// The operations of one kind of binding; a null entry is not supported and is skipped.
struct granny_model_control_callbacks {
  void* (*GetControlledAnimation)(granny_model_control_binding* binding);
  void* (*GetControlledPose)(granny_model_control_binding* binding);
  void* (*GetOtherState)(granny_model_control_binding* binding);
  bool (*Initialize)(granny_model_control_binding* binding, void* argument, granny_model_instance* instance,
                     bool active);
  void (*Accumulate)(granny_model_control_binding* binding, int32_t firstBone, int32_t boneCount,
                     granny_local_pose* pose, float allowedError, const int32_t* sparseBoneArray);
  void (*BuildDirect)(granny_model_control_binding* binding, int32_t boneCount, const float* offset4x4,
                      granny_world_pose* world, float allowedError);
  void (*AccumulateRootMotion)(granny_model_control_binding* binding, float seconds, float* totalWeight,
                               float* translation, float* rotation, bool inverse);
  void (*Cleanup)(granny_model_control_binding* binding);
  bool (*IsRebased)(granny_model_control_binding* binding);
  bool (*IsMirrored)(granny_model_control_binding* binding);
};

struct granny_model_instance {
  // The per-frame walks over the bindings start at the head's InstanceNext (offset 8): first, so that a
  // caller holding the instance inside its own object keeps that link on the line of its own clock fields.
  granny_model_control_binding BindingSentinel;
  const granny_model* SourceModel;
  const granny_skeleton* Skeleton;
  granny_bone* Bones;
  int64_t BoneCount;
  granny_transform* MirrorTransformCache;
  granny_model_instance* GlobalNext;
  granny_model_instance* GlobalPrevious;
  void* UserData[4];
};

struct model_instance_counters {
  int32_t InstanceCount;
  int64_t TotalBoneCount;
  int64_t LargestBoneCount;
};

granny_model_instance* GrannyCreateModelInstance(const granny_model* model);
void GrannyReleaseModelInstance(granny_model_instance* instance);
// The same instance made in storage the caller owns (sizeof(granny_model_instance) bytes, 16-byte aligned),
// listed and counted like any other. It is released with GrannyReleaseModelInstanceInPlace, never with
// GrannyReleaseModelInstance; the storage stays the caller's and may hold a new instance afterwards.
granny_model_instance* GrannyCreateModelInstanceInPlace(const granny_model* model, void* storage);
void GrannyReleaseModelInstanceInPlace(granny_model_instance* instance);
const granny_model* GrannyGetSourceModel(const granny_model_instance* instance);
const granny_skeleton* GrannyGetInstanceSkeleton(const granny_model_instance* instance);

granny_model_instance* GrannyFirstModelInstance();
granny_model_instance* GrannyModelInstancesEnd();
granny_model_instance* GrannyNextModelInstance(const granny_model_instance* instance);

granny_transform* CreateMirrorTransformCache(granny_model_instance* instance);

// The model's initial placement as a 4x4 matrix (row vectors), as a root bone with no offset would get it.
void GrannyGetModelInitialPlacement4x4(const granny_model_instance* instance, float* out);

model_instance_counters GetModelInstanceCounters();

// Clock and completion of every control bound to an instance.
void GrannySetModelInstanceClock(granny_model_instance* instance, float clock);
void GrannyReleaseCompletedModelControls(granny_model_instance* instance);

// Sampling: every contributing binding in list order adds to the local pose; the world pose follows.
// With no contributing binding the world pose is the skeleton's rest pose under the offset.
bool GrannyHasContributingControl(granny_model_instance* instance);
void GrannySampleModelAnimationsIntoPose(granny_model_instance* instance, int32_t boneCount,
                                         const float* offset4x4, granny_local_pose* pose,
                                         granny_world_pose* world);
void GrannySampleModelAnimationsRange(granny_model_instance* instance, int32_t firstBone, int32_t boneCount,
                                      granny_local_pose* pose, float allowedError,
                                      const int32_t* sparseBoneArray);
bool GrannySampleSingleModelControl(granny_model_instance* instance, granny_control* control,
                                    int32_t firstBone, int32_t boneCount, granny_local_pose* pose,
                                    float allowedError, const int32_t* sparseBoneArray);

// Root motion.
void GrannyGetModelRootMotion(granny_model_instance* instance, float seconds, float* translation,
                              float* rotation, bool inverse);
void GrannyAdvanceModelMatrix(granny_model_instance* instance, float seconds, const float* matrixIn,
                              float* matrixOut, bool inverse);
void RotationVectorToQuaternion(float* quaternion, const float* rotation);
void ApplyRootMotionToLocalPose(granny_local_pose* pose, const float* translation, const float* rotation);
void GrannyClipRootMotion(const float* translation, const float* rotation, uint32_t flags,
                          float* allowedTranslation, float* allowedRotation, float* clippedTranslation,
                          float* clippedRotation);

// Bindings between controls and instances.
granny_model_control_binding* CreateModelControlBinding(const granny_model_control_callbacks* callbacks,
                                                        granny_control* control,
                                                        granny_model_instance* instance, bool active,
                                                        void* argument);
void ReleaseModelControlBinding(granny_model_control_binding* binding);
void ReleaseControlBindings(granny_control* control);
void ReleaseModelInstanceBindings(granny_model_instance* instance);
void RelinkModelControlBinding(granny_model_control_binding* binding, bool active);
granny_model_control_binding* ControlBindingsBegin(granny_control* control);
granny_model_control_binding* ControlBindingsEnd(granny_control* control);
granny_model_control_binding* InstanceBindingsBegin(granny_model_instance* instance);
granny_model_control_binding* InstanceBindingsEnd(granny_model_instance* instance);
granny_model_control_binding* InstanceBindingNext(granny_model_control_binding* binding);

}  // namespace animation
