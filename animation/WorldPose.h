// World poses: each bone's world matrix and, optionally, its composite (skinning) matrix.
#pragma once

#include "animation/LocalPose.h"

namespace animation {

// World matrix of one bone from its local transform and its parent's matrix (row vectors, 4x4 row-major).
// Only what the transform's flags say it holds is applied; out may not alias parent.
void ComposeBoneMatrix(const granny_transform& transform, const float* parent, float* out);

struct granny_world_pose {
  int32_t BoneCount;
  float (*WorldTransformBuffer)[16];
  float (*CompositeTransformBuffer)[16];
};

int32_t GrannyGetWorldPoseMemorySize(int32_t boneCount, int32_t noComposites);
granny_world_pose* GrannyCreateWorldPose(int32_t boneCount);
granny_world_pose* CreateWorldPoseWithoutComposites(int32_t boneCount);
granny_world_pose* GrannyCreateWorldPoseInPlace(int32_t boneCount, int32_t noComposites, void* memory);
void GrannyReleaseWorldPose(granny_world_pose* pose);
int32_t GrannyGetWorldPoseBoneTotal(const granny_world_pose* pose);
float* GrannyGetWorldPoseBoneMatrix(const granny_world_pose* pose, int32_t bone);
float* GrannyGetWorldPoseMatrixArray(const granny_world_pose* pose);
float* GrannyGetWorldPoseCompositeMatrix(const granny_world_pose* pose, int32_t bone);
float* GrannyGetWorldPoseCompositeArray(const granny_world_pose* pose);

void GrannyComputeWorldPoseNoCompositesLOD(const granny_skeleton* skeleton, int32_t firstBone,
                                           int32_t boneCount, int32_t firstValid, int32_t validCount,
                                           const granny_local_pose* pose, const float* offset4x4,
                                           granny_world_pose* world);
void GrannyComputeWorldPoseLOD(const granny_skeleton* skeleton, int32_t firstBone, int32_t boneCount,
                               int32_t firstValid, int32_t validCount, const granny_local_pose* pose,
                               const float* offset4x4, granny_world_pose* world);
void GrannyComputeWorldPose(const granny_skeleton* skeleton, int32_t firstBone, int32_t boneCount,
                            const granny_local_pose* pose, const float* offset4x4, granny_world_pose* world);
void GrannyComputeWorldPoseNoComposites(const granny_skeleton* skeleton, int32_t firstBone, int32_t boneCount,
                                        const granny_local_pose* pose, const float* offset4x4,
                                        granny_world_pose* world);
void GrannyComputeRestWorldPose(const granny_skeleton* skeleton, int32_t firstBone, int32_t boneCount,
                                const float* offset4x4, granny_world_pose* world);
void GrannyComputeWorldPoseComposites(const granny_skeleton* skeleton, int32_t firstBone, int32_t boneCount,
                                      granny_world_pose* world);

// The offset a pose is built under: the identity for null, an aligned copy of a misaligned one.
struct aligned_offset {
  alignas(16) float Copy[16];
  const float* Matrix;
  explicit aligned_offset(const float* offset);
};

}  // namespace animation
