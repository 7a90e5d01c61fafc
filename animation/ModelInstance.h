// Model instances: playable copies of a file's models.
#pragma once

#include "animation/FileInfo.h"

namespace animation {

struct granny_control;
struct granny_model_instance;
struct granny_model_control_callbacks;

// Ties a control to a model instance. Each binding sits in two circular lists: the control's and the
// instance's. An instance's list head has this shape; only its instance-list links are used.
struct granny_model_control_binding {
  granny_control* Control;
  granny_model_control_binding* ControlPrevious;
  granny_model_control_binding* ControlNext;
  granny_model_instance* ModelInstance;
  granny_model_control_binding* InstancePrevious;
  granny_model_control_binding* InstanceNext;
  const granny_model_control_callbacks* Callbacks;
};

struct granny_model_instance {
  const granny_model* SourceModel;
  const granny_skeleton* Skeleton;
  granny_bone* Bones;
  int64_t BoneCount;
  granny_model_control_binding BindingSentinel;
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
const granny_model* GrannyGetSourceModel(const granny_model_instance* instance);
const granny_skeleton* GrannyGetInstanceSkeleton(const granny_model_instance* instance);

granny_model_instance* GrannyFirstModelInstance();
granny_model_instance* GrannyModelInstancesEnd();
granny_model_instance* GrannyNextModelInstance(const granny_model_instance* instance);

granny_transform* CreateMirrorTransformCache(granny_model_instance* instance);

// The model's initial placement as a 4x4 matrix (row vectors), as a root bone with no offset would get it.
void GrannyGetModelInitialPlacement4x4(const granny_model_instance* instance, float* out);

model_instance_counters GetModelInstanceCounters();

}  // namespace animation
