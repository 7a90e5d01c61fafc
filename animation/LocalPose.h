// Local poses: one parent-relative transform per bone, accumulated as a weighted sum during a pass.
#pragma once

#include "animation/Skeleton.h"

namespace animation {

// Selects the sign given to an orientation before it is added. The near modes compare with a
// reference, while the first two use a fixed sign.
enum quaternion_blend_mode : int32_t {
  QuatBlendDirect = 0,
  QuatBlendInverted = 1,
  QuatBlendNearRest = 2,
  QuatBlendNearAccumulated = 3,
};

struct pose_bone_slot {
  // The total of the weights added in this pass, which is the divisor when the pose is finished.
  float Weight;
  int32_t Count;
  // Holds a weighted sum while a pass runs and a usable transform only after
  // GrannyFinishPoseAccumulation.
  granny_transform Transform;
  // The pass that last wrote the slot. The slot's content counts only while this equals the number
  // in the pose.
  uint32_t TraversalID;
};

struct granny_local_pose {
  int32_t BoneCount;
  // Points into the same block as the pose, so it must not be freed or replaced on its own.
  pose_bone_slot* Transforms;
  // The least total weight a contributed slot should have; the rest transform supplies what is
  // lacking. It is 0.2 in a new pose.
  float FillThreshold;
  uint32_t TraversalID;
  granny_local_pose* NextPose;
};

int32_t GrannyGetLocalPoseMemorySize(int32_t boneCount);
granny_local_pose* GrannyCreateLocalPose(int32_t boneCount);
granny_local_pose* GrannyCreateLocalPoseInPlace(int32_t boneCount, void* memory);
void GrannyReleaseLocalPose(granny_local_pose* pose);
int32_t GrannyGetLocalPoseBoneTotal(const granny_local_pose* pose);
float GrannyGetLocalPoseFillThreshold(const granny_local_pose* pose);
pose_bone_slot* GrannyGetLocalPoseSlotArray(granny_local_pose* pose);
granny_transform* GrannyGetLocalPoseBoneTransform(granny_local_pose* pose, int32_t slot);

// A pass calls this first, then adds contributions in any number, then finishes once.
void GrannyStartPoseAccumulation(granny_local_pose* pose);
void GrannyAddWeightedBoneTransform(granny_local_pose* pose, int32_t slot, int32_t bone, float weight,
                                    const granny_skeleton* skeleton, int32_t mode,
                                    const granny_transform& transform);
// sparseBoneArray maps a slot to its bone; null means that slot and bone numbers are equal.
void GrannyFinishPoseAccumulation(granny_local_pose* pose, int32_t firstBone, int32_t boneCount,
                                  int32_t firstValid, int32_t validCount, const granny_skeleton* skeleton,
                                  float allowedError, const int32_t* sparseBoneArray);
void GrannyScaleLocalPoseWeights(granny_local_pose* pose, float factor);
void GrannyAddLocalPoseDifference(granny_local_pose* result, const granny_local_pose* a,
                                  const granny_local_pose* b, int32_t firstBone, int32_t boneCount,
                                  float weight);
// Needs the reverse map, from bone to slot, because the walk follows bone numbers.
void GrannyGetBoneAttachmentMatrix(const granny_skeleton* skeleton, int32_t bone,
                                   const granny_local_pose* pose, const float* offset4x4, float* result4x4,
                                   const int32_t* sparseBoneArray, const int32_t* sparseBoneArrayReverse);

// Pose helpers.
void NormalizeQuaternionFast(float* q);
void NormalizeQuaternion(float* q);
void ScaleMatrix3x3(float* m, float factor);
void AddScaledMatrix3x3(float* m, float factor, const float* add);
void BlendMatrix3x3(float* out, const float* a, float t, const float* b);

}  // namespace animation
