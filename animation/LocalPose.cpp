/*
 * Builds, blends and reads poses that hold one transform per slot. A pose and its slots share one
 * memory block. A pass starts by raising the pose's pass number, which makes the old slots stale
 * at no cost; contributions are then summed by weight, and the finishing step divides the sums,
 * fills gaps with rest transforms and normalizes the orientations. Until that step the slots hold
 * weighted sums, not usable transforms. The difference and attachment functions read slots
 * directly without looking at the pass number, so they need finished poses.
 */
#include "animation/LocalPose.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "animation/Allocators.h"
#include "animation/DataType.h"

namespace animation {

// ---- Pose helpers ----

void NormalizeQuaternionFast(float* q) {
  // The squared length. Comparing it with 1 avoids a square root for quaternions that are already
  // nearly unit length.
  float s = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
  float factor;
  // NaN fails both comparisons, so it is tested by name to reach the guard below. That guard
  // leaves zero, NaN and infinite lengths unchanged.
  if (s > 1.1f || s < 0.9f || std::isnan(s)) {
    if (!(s > 0.0f) || std::isinf(s)) return;  // nothing sensible to scale
    factor = 1.0f / std::sqrt(s);
  } else {
    // Two steps of the reciprocal square root iteration from 1: exact at s = 1, close near it.
    float g = 3.0f - s;
    // For s = 1.1, g is 1.9 and the factor is (12 - 3.971) * 0.0625 * 1.9 = 0.95344, against an
    // exact 0.95346.
    factor = (12.0f - g * g * s) * 0.0625f * g;
  }
  for (int i = 0; i < 4; ++i) q[i] *= factor;
}

// Takes the square root for every length, so it does not depend on the input being near unit
// length. A zero or NaN length leaves q as it was.
void NormalizeQuaternion(float* q) {
  float s = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
  if (!(s > 0.0f)) return;
  float factor = 1.0f / std::sqrt(s);
  for (int i = 0; i < 4; ++i) q[i] *= factor;
}

void ScaleMatrix3x3(float* m, float factor) {
  for (int i = 0; i < 9; ++i) m[i] *= factor;
}

void AddScaledMatrix3x3(float* m, float factor, const float* add) {
  for (int i = 0; i < 9; ++i) m[i] += factor * add[i];
}

// Gives a at t = 0 and b at t = 1. Each element depends only on the same element of the inputs, so
// out may be a or b.
void BlendMatrix3x3(float* out, const float* a, float t, const float* b) {
  for (int i = 0; i < 9; ++i) out[i] = (1.0f - t) * a[i] + t * b[i];
}

// ---- Layout ----

namespace {

// Describes the block as a header followed by the slot array, both on 16-byte alignment. Measuring
// and placing both go through here, so the size asked for and the layout used cannot drift apart.
// A negative count becomes 0, because the cast to unsigned would turn it into a huge size.
void PushLayout(granny_aggr_alloc* aggregate, int32_t boneCount, void** pose, void** slots) {
  AggregateInit(aggregate, __FILE__, __LINE__);
  AggregateSetAlignment(aggregate, 16);
  AggregatePushPiece(aggregate, pose, sizeof(granny_local_pose));
  AggregatePushPiece(aggregate, slots,
                     sizeof(pose_bone_slot) * static_cast<uint64_t>(boneCount < 0 ? 0 : boneCount));
}

float Dot4(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]; }

// A slot counts only if it was written in the current pass; whatever it holds from an earlier pass
// is ignored and overwritten.
bool Contributed(const granny_local_pose* pose, const pose_bone_slot& slot) {
  return slot.TraversalID == pose->TraversalID;
}

// Leaves TraversalID alone, so a slot without a contribution still reads as such after it has been
// given the rest transform.
void BecomeRest(pose_bone_slot* slot, const granny_transform& rest) {
  slot->Transform = rest;
  slot->Weight = 1.0f;
  slot->Count = 1;
}

}  // namespace

// Returns 0 for a negative count or a size beyond int32_t. Zero is free to mean failure because a
// valid pose has at least its header.
int32_t GrannyGetLocalPoseMemorySize(int32_t boneCount) {
  granny_aggr_alloc aggregate;
  void* pose = nullptr;
  void* slots = nullptr;
  PushLayout(&aggregate, boneCount, &pose, &slots);
  uint64_t size = AggregateMeasure(&aggregate, __FILE__, __LINE__);
  if (boneCount < 0 || size > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
    ANIM_PARAMETER_CHECK(LocalPoseLogMessage);
    return 0;
  }
  return static_cast<int32_t>(size);
}

granny_local_pose* GrannyCreateLocalPose(int32_t boneCount) {
  int32_t size = GrannyGetLocalPoseMemorySize(boneCount);
  if (size == 0) return nullptr;
  void* memory = ANIM_ALLOCATE(16, static_cast<uint64_t>(size), GrannyAllocationInstance);
  if (!memory) return nullptr;
  return GrannyCreateLocalPoseInPlace(boneCount, memory);
}

// The memory must be 16-byte aligned and at least as large as GrannyGetLocalPoseMemorySize
// reports; the size itself cannot be checked here.
granny_local_pose* GrannyCreateLocalPoseInPlace(int32_t boneCount, void* memory) {
  if (!memory || reinterpret_cast<uintptr_t>(memory) % 16 != 0 || boneCount < 0) {
    ANIM_PARAMETER_CHECK(LocalPoseLogMessage);
    return nullptr;
  }
  granny_aggr_alloc aggregate;
  void* pose = nullptr;
  void* slots = nullptr;
  PushLayout(&aggregate, boneCount, &pose, &slots);
  AggregateZeroFill(&aggregate);
  AggregatePlaceAt(&aggregate, __FILE__, __LINE__, memory);
  auto* p = static_cast<granny_local_pose*>(pose);
  p->BoneCount = boneCount;
  p->Transforms = static_cast<pose_bone_slot*>(slots);
  p->FillThreshold = 0.2f;
  // This equals the number in the zero-filled slots, so they would all count as contributed.
  // GrannyStartPoseAccumulation has to run first and raise it to 1.
  p->TraversalID = 0;
  p->NextPose = nullptr;
  return p;
}

// One free covers the slots too, since they lie in the same block as the header. A pose built in
// the caller's memory remains the caller's to release.
void GrannyReleaseLocalPose(granny_local_pose* pose) { ANIM_FREE(pose); }

int32_t GrannyGetLocalPoseBoneTotal(const granny_local_pose* pose) { return pose->BoneCount; }
float GrannyGetLocalPoseFillThreshold(const granny_local_pose* pose) { return pose->FillThreshold; }
pose_bone_slot* GrannyGetLocalPoseSlotArray(granny_local_pose* pose) { return pose->Transforms; }

// Takes a slot number, which differs from the bone number in a sparse pose. Writing through the
// result does not mark the slot as contributed.
granny_transform* GrannyGetLocalPoseBoneTransform(granny_local_pose* pose, int32_t slot) {
  if (slot < 0 || slot >= pose->BoneCount) {
    ANIM_PARAMETER_CHECK(LocalPoseLogMessage);
    return nullptr;
  }
  return &pose->Transforms[slot].Transform;
}

// ---- Accumulation ----

void GrannyStartPoseAccumulation(granny_local_pose* pose) {
  // Going from pass 7 to 8 makes every slot marked 7 stale without touching it.
  uint32_t before = pose->TraversalID++;
  if (before == std::numeric_limits<uint32_t>::max()) {
    // The pass number wrapped: no stale slot may ever match it.
    pose->TraversalID = 1;
    for (int32_t i = 0; i < pose->BoneCount; ++i) pose->Transforms[i].TraversalID = 0;
  }
}

// Adds weight times t to the slot, or overwrites a stale slot with it. Positions 4 and 8 with
// weights 0.25 and 0.75 sum to 7 at total weight 1. The slot index is not checked, and the
// skeleton is read only when the rest orientation decides the sign.
void GrannyAddWeightedBoneTransform(granny_local_pose* pose, int32_t slotIndex, int32_t bone, float weight,
                                    const granny_skeleton* skeleton, int32_t mode,
                                    const granny_transform& t) {
  pose_bone_slot& slot = pose->Transforms[slotIndex];
  bool contributed = Contributed(pose, slot);
  // A quaternion and its negation are the same rotation but would cancel in a sum. The near modes
  // therefore flip the sign when the dot product is negative; the first contribution has no sum to
  // compare with and uses the rest orientation.
  float q = weight;
  if (mode == QuatBlendInverted) {
    q = -weight;
  } else if (mode == QuatBlendNearRest || (mode == QuatBlendNearAccumulated && !contributed)) {
    granny_transform rest = BoneRestTransform(skeleton, bone);
    q = Dot4(t.Orientation, rest.Orientation) >= 0 ? weight : -weight;
  } else if (mode == QuatBlendNearAccumulated) {
    q = Dot4(t.Orientation, slot.Transform.Orientation) >= 0 ? weight : -weight;
  }
  granny_transform& s = slot.Transform;
  if (contributed) {
    s.Flags |= t.Flags;
    for (int i = 0; i < 3; ++i) s.Position[i] += weight * t.Position[i];
    for (int i = 0; i < 4; ++i) s.Orientation[i] += q * t.Orientation[i];
    AddScaledMatrix3x3(&s.ScaleShear[0][0], weight, &t.ScaleShear[0][0]);
    slot.Weight += weight;
    slot.Count += 1;
    return;
  }
  s.Flags = t.Flags;
  if (weight != 1.0f) {
    for (int i = 0; i < 3; ++i) s.Position[i] = weight * t.Position[i];
    for (int i = 0; i < 9; ++i) (&s.ScaleShear[0][0])[i] = weight * (&t.ScaleShear[0][0])[i];
  } else {
    std::memcpy(s.Position, t.Position, sizeof(s.Position));
    std::memcpy(s.ScaleShear, t.ScaleShear, sizeof(s.ScaleShear));
  }
  // Multiplied even at weight 1, because q may be -1 there.
  for (int i = 0; i < 4; ++i) s.Orientation[i] = q * t.Orientation[i];
  slot.Weight = weight;
  slot.Count = 1;
  slot.TraversalID = pose->TraversalID;
}

// Turns the weighted sums into transforms. Slot.Weight keeps the total afterwards, so finishing a
// slot twice in one pass would divide it twice. Of the valid range only its end, firstValid +
// validCount, has an effect: slots from there on get the rest transform.
void GrannyFinishPoseAccumulation(granny_local_pose* pose, int32_t firstBone, int32_t boneCount,
                                  int32_t firstValid, int32_t validCount, const granny_skeleton* skeleton,
                                  float allowedError, const int32_t* sparseBoneArray) {
  // The sums are formed in 64 bits so that large arguments cannot overflow and slip past the range
  // check.
  int64_t end = static_cast<int64_t>(firstBone) + boneCount;
  int64_t validEnd = static_cast<int64_t>(firstValid) + validCount;
  if (!pose || !skeleton || firstBone < 0 || firstBone >= pose->BoneCount || end < 0 ||
      end > pose->BoneCount || validEnd < 0 || validEnd > pose->BoneCount) {
    ANIM_PARAMETER_CHECK(LocalPoseLogMessage);
    return;
  }
  // Both stay 0 when the fade is off, which makes t zero for every bone below.
  float error = 0.0f, scale = 0.0f;
  if (skeleton->LODType != 0 && allowedError > 0.0f) {
    float start = allowedError * GrannyGetLODFadeFraction();
    error = allowedError;
    scale = 1.0f / (allowedError - start);
  }
  for (int32_t i = firstBone; i < end; ++i) {
    int32_t b = sparseBoneArray ? sparseBoneArray[i] : i;
    pose_bone_slot& slot = pose->Transforms[i];
    granny_transform rest = BoneRestTransform(skeleton, b);
    if (!Contributed(pose, slot) || i >= validEnd) {
      BecomeRest(&slot, rest);
      continue;
    }
    // The rest transform tops up a weak sum. At threshold 0.2 a total of 0.05 receives 0.15 of
    // rest, so the result is one quarter animation and three quarters rest.
    if (slot.Weight < pose->FillThreshold)
      GrannyAddWeightedBoneTransform(pose, i, b, pose->FillThreshold - slot.Weight, skeleton,
                                     QuatBlendNearAccumulated, rest);
    // Runs from 0 at an LODError equal to the allowed error up to 1 at the start of the fade
    // range, and beyond 1 for smaller errors.
    float t = (error - skeleton->Bones[b].LODError) * scale;
    // Close to 1 the formula below would divide by almost nothing, and past 1 it would give a
    // negative weight, so the bone goes fully to rest.
    if (t > 0.0f && t >= 0.99f) {
      BecomeRest(&slot, rest);
      // The previous pass number makes the slot read as not contributed.
      slot.TraversalID = pose->TraversalID - 1;
      NormalizeQuaternionFast(slot.Transform.Orientation);
      continue;
    }
    // Gives rest the share t of the new total. With weight 1 and t = 0.25 it adds 1/3, and 1/3 of
    // 4/3 is 0.25.
    if (t > 0.0f)
      GrannyAddWeightedBoneTransform(pose, i, b, slot.Weight * t / (1.0f - t), skeleton, QuatBlendNearRest,
                                     rest);
    if (!(slot.Weight > 0.0f)) {
      // Weights that cancel (or a fill threshold of 0) leave nothing to divide by: the rest transform stands.
      BecomeRest(&slot, rest);
      continue;
    }
    // Orientation is left out because normalizing it removes the common factor anyway.
    if (slot.Weight != 1.0f) {
      float inverse = 1.0f / slot.Weight;
      for (float& p : slot.Transform.Position) p *= inverse;
      ScaleMatrix3x3(&slot.Transform.ScaleShear[0][0], inverse);
    }
    NormalizeQuaternionFast(slot.Transform.Orientation);
  }
}

// Changes the weights alone; transforms, counts and pass numbers stay as they are.
void GrannyScaleLocalPoseWeights(granny_local_pose* pose, float factor) {
  for (int32_t i = 0; i < pose->BoneCount; ++i) pose->Transforms[i].Weight *= factor;
}

// Applies the step from b to a, scaled by weight, on top of result. Where a and b are equal the
// step is the identity. The weight test is written so that NaN is refused as well.
void GrannyAddLocalPoseDifference(granny_local_pose* result, const granny_local_pose* a,
                                  const granny_local_pose* b, int32_t firstBone, int32_t boneCount,
                                  float weight) {
  int64_t end = static_cast<int64_t>(firstBone) + boneCount;
  if (!result || !a || !b || firstBone < 0 || boneCount < 0 || end > result->BoneCount ||
      end > a->BoneCount || end > b->BoneCount || !(weight >= 0.0f && weight <= 1.0f)) {
    ANIM_PARAMETER_CHECK(LocalPoseLogMessage);
    return;
  }
  if (weight <= 0.001f) return;
  granny_transform identity;
  MakeIdentityTransform(&identity);
  for (int32_t i = firstBone; i < end; ++i) {
    granny_transform inverse, difference;
    InvertTransform(&inverse, b->Transforms[i].Transform);
    ComposeTransforms(&difference, inverse, a->Transforms[i].Transform);
    // Near full weight the difference is used as it is, which saves the blend with the identity.
    if (weight < 0.999f) BlendTransforms(&difference, identity, weight, difference);
    granny_transform& target = result->Transforms[i].Transform;
    ComposeTransforms(&target, target, difference);
  }
}

// Multiplies the transforms from the bone up to its root, inverts the product and then applies the
// offset. Moves of 2 and 3 along one axis give 5, so the inverse moves by -5. Every failure leaves
// result4x4 untouched.
void GrannyGetBoneAttachmentMatrix(const granny_skeleton* skeleton, int32_t bone,
                                   const granny_local_pose* pose, const float* offset4x4, float* result4x4,
                                   const int32_t*, const int32_t* sparseBoneArrayReverse) {
  if (!skeleton || !pose || bone < 0 || bone >= skeleton->BoneCount) {
    ANIM_PARAMETER_CHECK(LocalPoseLogMessage);
    return;
  }
  alignas(16) float world[16];
  alignas(16) float step[16];
  alignas(16) float product[16];
  bool first = true;
  // A parent chain longer than the skeleton is a cycle: stop instead of walking for ever.
  int32_t guard = skeleton->BoneCount;
  for (int32_t b = bone; b != -1; b = BoneParent(skeleton, b)) {
    int32_t slot = sparseBoneArrayReverse ? sparseBoneArrayReverse[b] : b;
    if (b < 0 || b >= skeleton->BoneCount || slot < 0 || slot >= pose->BoneCount || guard-- <= 0) {
      ANIM_PARAMETER_CHECK(LocalPoseLogMessage);
      return;
    }
    TransformToMatrix4x4(step, pose->Transforms[slot].Transform);
    if (first) {
      std::memcpy(world, step, sizeof(world));
      first = false;
    } else {
      // The parent goes on the right, so a point passes through the child's transform first.
      MultiplyMatrix4x4(product, world, step);
      std::memcpy(world, product, sizeof(world));
    }
  }
  alignas(16) float inverse[16];
  if (!InvertMatrix4x4Affine(inverse, world)) {
    ANIM_PARAMETER_CHECK(LocalPoseLogMessage);
    return;
  }
  if (!offset4x4) {
    std::memcpy(result4x4, inverse, sizeof(inverse));
    return;
  }
  // The copy gives the product an aligned input and lets offset4x4 and result4x4 be the same
  // array.
  alignas(16) float offset[16];
  std::memcpy(offset, offset4x4, sizeof(offset));
  MultiplyMatrix4x4(product, inverse, offset);
  std::memcpy(result4x4, product, sizeof(product));
}

}  // namespace animation
