// Mirroring a pose through a plane with left and right bones exchanged, and retargeting an animation made
// for one skeleton onto another whose bones share its names.
#pragma once

#include "animation/AnimationBinding.h"
#include "animation/LocalPose.h"

namespace animation {

// Which bone takes each bone's transform when a pose is mirrored, and through which axis (0 x, 1 y, 2 z).
struct granny_mirror_specification {
  int32_t Axis;
  int32_t BoneCount;
  uint16_t* MirrorBones;  // the partner of each bone; the bone itself when unpaired
  uint8_t* BoneAxes;      // the axis used on each bone's own side of the reflection
};

// One block owned by the caller, who frees it with ANIM_FREE.
granny_mirror_specification* GrannyCreateMirrorSpecification(int32_t boneCount, int32_t axis);

// Mirrors n parent-relative transforms in place (strides in bytes). Bones whose mask weight is 0, and
// whose descendants' weights are 0 too, are left in object space: callers do not use them.
void GrannyReflectTransforms(const granny_mirror_specification* mirror, int32_t transformStride,
                             void* transforms, int32_t parentStride, const void* parentIndices,
                             int32_t boneCount, const granny_track_mask* mask);
void GrannyReflectTransformsUnmasked(const granny_mirror_specification* mirror, int32_t transformStride,
                                     void* transforms, int32_t parentStride, const void* parentIndices,
                                     int32_t boneCount);
bool GrannyReflectLocalPose(const granny_mirror_specification* mirror, const granny_skeleton* skeleton,
                            granny_local_pose* pose);
// Reflects one transform through the plane of an axis, the bone's own side through its bone axis.
void MirrorTransform(granny_transform* transform, int32_t axis, int32_t boneAxis);

// The per-bone transforms that carry a source skeleton's animation onto a target skeleton, shared by every
// binding between the same two models.
struct granny_retargeter {
  const granny_model* SourceModel;
  const granny_model* TargetModel;
  int32_t BoneCount;
  int32_t UseCount;
  int32_t* SourceBones;             // per target bone: the source bone of the same name, or -1
  granny_transform* RebaseTransforms;  // per target bone
};

granny_retargeter* AcquireRetargeter(const granny_model* source, const granny_model* target);
void ReleaseRetargeter(granny_retargeter* retargeter);
// out = the sampled transform in carried onto the target bone whose rebasing transform is rebase.
void RebaseTransform(granny_transform* out, const granny_transform& in, const granny_transform& rebase);

}  // namespace animation
