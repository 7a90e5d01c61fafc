/*
 * Finds bones by name, picks how many bones an allowed error calls for, allocates skeletons and
 * turns parent-relative transforms into object-space ones. The three look-ups share one linear
 * search and differ in the comparison they hand to it. The transform pass runs once from first to
 * last, so it needs the parent order that SkeletonParentsComeFirst tests. The fade fraction is
 * shared by all skeletons and scales the error in GrannyGetBoneCountForError.
 */
#include "animation/Skeleton.h"

#include <cstring>

#include "animation/Allocators.h"
#include "animation/DataType.h"

namespace animation {

namespace {

float g_lodFadeFraction = 0.8f;

// Writes each tested index to the out index, as callers may read the position a search reached.
template <typename Equal>
bool FindBone(const granny_skeleton* skeleton, int32_t* index, Equal equal) {
  *index = 0;
  granny_bone* bones = skeleton->Bones;
  for (int32_t i = 0; i < skeleton->BoneCount; ++i) {
    *index = i;
    // The first match wins when several bones share a name.
    if (equal(bones[i].Name)) return true;
  }
  *index = skeleton->BoneCount;
  // A miss leaves the index one past the last bone. For a skeleton with no bones that is 0, so
  // callers must go by the return value.
  return false;
}

}  // namespace

// A null skeleton returns with the index unwritten.
bool GrannyFindBoneIndexByName(const granny_skeleton* skeleton, const char* name, int32_t* index) {
  if (!skeleton) return false;
  return FindBone(skeleton, index, [&](const char* bone) { return StringsEqual(bone, name); });
}

bool GrannyFindBoneIndexByNameNoCase(const granny_skeleton* skeleton, const char* name, int32_t* index) {
  if (!skeleton) return false;
  return FindBone(skeleton, index, [&](const char* bone) { return StringsEqualNoCase(bone, name); });
}

// Unlike the other two look-ups, a miss or a null skeleton sets the index to -1. With pattern
// "L_*", bone "L_Arm" is rewritten to "Arm" and is found under that name.
bool GrannyFindBoneIndexByPattern(const granny_skeleton* skeleton, const char* name, const char* pattern,
                                  int32_t* index) {
  if (!skeleton) {
    *index = -1;
    return false;
  }
  // Holds 511 characters and the terminator; a bone whose rewritten name is longer counts as no
  // match.
  char rewritten[512];
  bool found = FindBone(skeleton, index, [&](const char* bone) {
    // A bone without a name matches only a null name.
    if (!bone) return name == nullptr;
    if (!name || !WildcardCapture(bone, pattern, rewritten, sizeof(rewritten))) return false;
    return std::strcmp(rewritten, name) == 0;
  });
  if (!found) *index = -1;
  return found;
}

int32_t GrannyGetBoneCountForError(const granny_skeleton* skeleton, float allowedError) {
  if (!skeleton) {
    ANIM_PARAMETER_CHECK(SkeletonLogMessage);
    return 0;
  }
  // A zero error or an LODType of 0 keeps every bone.
  if (allowedError == 0.0f || skeleton->LODType == 0) return skeleton->BoneCount;
  float start = allowedError * g_lodFadeFraction;
  granny_bone* bones = skeleton->Bones;
  // Stops at the first bone whose error is below the scaled limit; later bones are left out
  // whatever their error. With an allowed error of 1.0 and a fraction of 0.8, errors 2, 1, 0.5
  // give 2 bones.
  for (int32_t i = 0; i < skeleton->BoneCount; ++i)
    if (start > bones[i].LODError) return i;
  return skeleton->BoneCount;
}

granny_skeleton* GrannyCreateSkeleton(int32_t boneCount) {
  // Zero bones is a valid request; only negative counts are refused.
  if (boneCount < 0) {
    ANIM_PARAMETER_CHECK(SkeletonLogMessage);
    return nullptr;
  }
  granny_aggr_alloc aggregate;
  AggregateInit(&aggregate, __FILE__, __LINE__);
  void* skeleton = nullptr;
  uint64_t at = AggregatePushPiece(&aggregate, &skeleton, sizeof(granny_skeleton));
  AggregatePushArray(&aggregate, at, offsetof(granny_skeleton, Bones), offsetof(granny_skeleton, BoneCount),
                     boneCount, sizeof(granny_bone));
  AggregateZeroFill(&aggregate);
  if (!AggregateAllocate(&aggregate, SourceStem(__FILE__), __LINE__, GrannyAllocationBuilder)) return nullptr;
  return static_cast<granny_skeleton*>(skeleton);
}

int32_t ReadStridedInt(int32_t index, const void* base, int32_t stride) {
  // The index is widened first, so the byte offset does not overflow 32 bits.
  return LoadAt<int32_t>(static_cast<const uint8_t*>(base) + static_cast<int64_t>(index) * stride);
}

void* StridedAddress(int32_t index, void* base, int32_t stride) {
  return static_cast<uint8_t*>(base) + static_cast<int64_t>(index) * stride;
}

void GrannyComputeObjectSpaceTransforms(int32_t sourceStride, const void* source, int32_t parentStride,
                                        const void* parents, int32_t count, int32_t destinationStride,
                                        void* destination) {
  auto at = [](const void* base, int32_t i, int32_t stride) {
    return LoadAt<granny_transform>(static_cast<const uint8_t*>(base) + static_cast<int64_t>(i) * stride);
  };
  // In place, reads use the destination stride and the source stride is ignored.
  bool inPlace = source == destination;
  for (int32_t i = 0; i < count; ++i) {
    int32_t parent = ReadStridedInt(i, parents, parentStride);
    granny_transform own = inPlace ? at(destination, i, destinationStride) : at(source, i, sourceStride);
    granny_transform result = own;
    // The parent's slot in the destination must already hold its object-space result, which is why
    // parents come first. A root's own transform is already its result, so in place there is
    // nothing to store.
    if (parent != -1)
      ComposeTransforms(&result, at(destination, parent, destinationStride), own);
    else if (inPlace)
      continue;
    StoreAt(StridedAddress(i, destination, destinationStride), result);
  }
}

float GrannyGetLODFadeFraction() { return g_lodFadeFraction; }
void SetLODFadeFraction(float fraction) { g_lodFadeFraction = fraction; }

bool SkeletonParentsComeFirst(const granny_skeleton* skeleton) {
  // Null Bones is accepted when the count is 0.
  if (!skeleton || skeleton->BoneCount < 0 || (skeleton->BoneCount > 0 && !skeleton->Bones)) return false;
  for (int32_t i = 0; i < skeleton->BoneCount; ++i) {
    int32_t parent = skeleton->Bones[i].ParentIndex;
    // Also refuses a bone that is its own parent, and leaves bone 0 no choice but -1.
    if (parent < -1 || parent >= i) return false;
  }
  return true;
}

// Does no range check: the skeleton must not be null and bone must lie in 0 to BoneCount - 1.
granny_transform BoneRestTransform(const granny_skeleton* skeleton, int32_t bone) {
  return LoadAt<granny_transform>(&skeleton->Bones[bone].LocalTransform);
}

int32_t BoneParent(const granny_skeleton* skeleton, int32_t bone) {
  return skeleton->Bones[bone].ParentIndex;
}

}  // namespace animation
