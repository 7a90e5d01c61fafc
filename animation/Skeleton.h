// Skeletons: bone look-ups, the bones worth animating for an allowed error, object-space transforms.
#pragma once

#include "animation/FileInfo.h"

namespace animation {

bool GrannyFindBoneIndexByName(const granny_skeleton* skeleton, const char* name, int32_t* index);
bool GrannyFindBoneIndexByNameNoCase(const granny_skeleton* skeleton, const char* name, int32_t* index);
// Each bone name is rewritten through the pattern ("?" and "*") before an exact comparison.
bool GrannyFindBoneIndexByPattern(const granny_skeleton* skeleton, const char* name, const char* pattern,
                                  int32_t* index);
int32_t GrannyGetBoneCountForError(const granny_skeleton* skeleton, float allowedError);
granny_skeleton* GrannyCreateSkeleton(int32_t boneCount);

// Object-space transforms from parent-relative ones over strided arrays (strides in bytes); source and
// destination may be the same array. Parents must come before their children.
void GrannyComputeObjectSpaceTransforms(int32_t sourceStride, const void* source, int32_t parentStride,
                                        const void* parents, int32_t count, int32_t destinationStride,
                                        void* destination);
int32_t ReadStridedInt(int32_t index, const void* base, int32_t stride);
void* StridedAddress(int32_t index, void* base, int32_t stride);

// The share of an allowed error below which bones take their rest transforms (0.8 at start).
float GrannyGetLODFadeFraction();
void SetLODFadeFraction(float fraction);

// Every parent index is -1 or names an earlier bone. Poses rely on it; skeletons from files are checked
// with this before anything is built on them.
bool SkeletonParentsComeFirst(const granny_skeleton* skeleton);

// A bone's fields, read from file data that may sit at any alignment.
granny_transform BoneRestTransform(const granny_skeleton* skeleton, int32_t bone);
int32_t BoneParent(const granny_skeleton* skeleton, int32_t bone);

}  // namespace animation
