/*
 * Builds a skeleton's world matrices and, where a pose has room for them, its composite matrices.
 * The header and its matrix arrays share one block, and the same layout code both measures and
 * places it. A compute call checks its range, aligns the offset matrix and walks the bones in
 * index order, composing each local or rest transform with the parent matrix already in the
 * buffer. Parents therefore have to come before their children or be filled in by an earlier call.
 * Composites read the finished world matrices, so they are computed last.
 */
#include "animation/WorldPose.h"

#include <cstring>
#include <limits>

#include "animation/Allocators.h"

namespace animation {

// A transform with neither orientation nor scale-shear skips the full matrix product, since the
// bone then keeps the parent's axes and at most the fourth row changes.
void ComposeBoneMatrix(const granny_transform& t, const float* parent, float* out) {
  if (t.Flags & (GrannyHasScaleShear | GrannyHasOrientation)) {
    // TransformToMatrix4x4 applies the scale-shear only when the transform says it has one.
    float local[16];
    TransformToMatrix4x4(local, t);
    MultiplyAffine(out, local, parent);
    return;
  }
  // The parent's axes with the position moved along them; the corner keeps the parent's.
  using Row = float __attribute__((vector_size(16)));
  Row rows[4];
  std::memcpy(rows, parent, sizeof(rows));
  if (t.Flags & GrannyHasPosition) {
    // The vector sum below covers all four lanes, so the corner is saved first. With unit axes and
    // a parent at (10, 0, 0), position (1, 2, 3) gives (11, 2, 3).
    const float corner = rows[3][3];
    rows[3] = t.Position[0] * rows[0] + t.Position[1] * rows[1] + t.Position[2] * rows[2] + rows[3];
    rows[3][3] = corner;
  }
  std::memcpy(out, rows, sizeof(rows));
}

// Matrix points either at the caller's memory or into this object's own Copy, so that memory must
// outlive its use, and a copied object could still point into the first one. The identity table is
// not declared aligned, so it takes the same test as a caller's matrix.
aligned_offset::aligned_offset(const float* offset) {
  static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  if (!offset) offset = identity;
  if (reinterpret_cast<uintptr_t>(offset) % 16 == 0) {
    Matrix = offset;
  } else {
    std::memcpy(Copy, offset, sizeof(Copy));
    Matrix = Copy;
  }
}

namespace {

// Measuring and placing both run through here, so size and layout agree. A matrix takes 64 bytes,
// so 100 bones push 6400 for each array. A negative count is taken as 0 to keep the product from
// wrapping; the callers refuse it themselves.
void PushLayout(granny_aggr_alloc* aggregate, int32_t boneCount, int32_t noComposites, void** pose,
                void** world, void** composite) {
  AggregateInit(aggregate, __FILE__, __LINE__);
  AggregateSetAlignment(aggregate, 16);
  uint64_t matrices = 64 * static_cast<uint64_t>(boneCount < 0 ? 0 : boneCount);
  AggregatePushPiece(aggregate, pose, sizeof(granny_world_pose));
  AggregatePushPiece(aggregate, world, matrices);
  if (!noComposites) AggregatePushPiece(aggregate, composite, matrices);
}

// World matrices of bones first .. first + count - 1: the transform of bone i comes from rest(i) when
// the callback says so, else from the local pose.
template <typename TransformOf>
void ComputeWorld(const granny_skeleton* skeleton, int32_t first, int32_t count, const float* offset,
                  granny_world_pose* world, TransformOf transformOf) {
  for (int32_t i = first; i < first + count; ++i) {
    int32_t parent = BoneParent(skeleton, i);
    // The parent's matrix is read from the output buffer, so it has to be there already: from an
    // earlier turn of this loop, or from an earlier call when the parent lies below first.
    const float* p = parent == -1 ? offset : world->WorldTransformBuffer[parent];
    ComposeBoneMatrix(transformOf(i), p, world->WorldTransformBuffer[i]);
  }
}

}  // namespace

// A return of 0 means refused. The size is compared in 64 bits before it is narrowed: with
// composites a bone takes 128 bytes, so 16777216 bones reach 2^31 and are too many.
int32_t GrannyGetWorldPoseMemorySize(int32_t boneCount, int32_t noComposites) {
  granny_aggr_alloc aggregate;
  void *pose = nullptr, *world = nullptr, *composite = nullptr;
  PushLayout(&aggregate, boneCount, noComposites, &pose, &world, &composite);
  uint64_t size = AggregateMeasure(&aggregate, __FILE__, __LINE__);
  if (boneCount < 0 || size > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
    ANIM_PARAMETER_CHECK(WorldPoseLogMessage);
    return 0;
  }
  return static_cast<int32_t>(size);
}

static granny_world_pose* CreateWorldPose(int32_t boneCount, int32_t noComposites) {
  int32_t size = GrannyGetWorldPoseMemorySize(boneCount, noComposites);
  if (size == 0) return nullptr;
  void* memory = ANIM_ALLOCATE(16, static_cast<uint64_t>(size), GrannyAllocationInstance);
  if (!memory) return nullptr;
  return GrannyCreateWorldPoseInPlace(boneCount, noComposites, memory);
}

granny_world_pose* GrannyCreateWorldPose(int32_t boneCount) { return CreateWorldPose(boneCount, 0); }
granny_world_pose* CreateWorldPoseWithoutComposites(int32_t boneCount) {
  return CreateWorldPose(boneCount, 1);
}

// The memory must hold GrannyGetWorldPoseMemorySize bytes for the same two arguments. This
// function itself sets only the header's fields; the matrices get their values from a compute
// call.
granny_world_pose* GrannyCreateWorldPoseInPlace(int32_t boneCount, int32_t noComposites, void* memory) {
  if (!memory || boneCount < 0) {
    ANIM_PARAMETER_CHECK(WorldPoseLogMessage);
    return nullptr;
  }
  granny_aggr_alloc aggregate;
  void *pose = nullptr, *world = nullptr, *composite = nullptr;
  PushLayout(&aggregate, boneCount, noComposites, &pose, &world, &composite);
  AggregatePlaceAt(&aggregate, __FILE__, __LINE__, memory);
  auto* p = static_cast<granny_world_pose*>(pose);
  p->BoneCount = boneCount;
  p->WorldTransformBuffer = static_cast<float(*)[16]>(world);
  p->CompositeTransformBuffer = noComposites ? nullptr : static_cast<float(*)[16]>(composite);
  if (reinterpret_cast<uintptr_t>(p->WorldTransformBuffer) % 16 != 0)
    ANIM_WARNING(WorldPoseLogMessage, "world_pose WorldTransformBuffer is unaligned");
  // A null pointer counts as aligned, so a pose without composites gives no warning here.
  if (reinterpret_cast<uintptr_t>(p->CompositeTransformBuffer) % 16 != 0)
    ANIM_WARNING(WorldPoseLogMessage, "world_pose CompositeTransformBuffer is unaligned");
  return p;
}

// One free covers header and matrices, which share a block. It suits poses from the allocating
// functions; memory handed to GrannyCreateWorldPoseInPlace stays the caller's to free.
void GrannyReleaseWorldPose(granny_world_pose* pose) { ANIM_FREE(pose); }
int32_t GrannyGetWorldPoseBoneTotal(const granny_world_pose* pose) { return pose->BoneCount; }

float* GrannyGetWorldPoseBoneMatrix(const granny_world_pose* pose, int32_t bone) {
  return bone >= 0 && bone < pose->BoneCount ? pose->WorldTransformBuffer[bone] : nullptr;
}
float* GrannyGetWorldPoseMatrixArray(const granny_world_pose* pose) { return pose->WorldTransformBuffer[0]; }
float* GrannyGetWorldPoseCompositeMatrix(const granny_world_pose* pose, int32_t bone) {
  if (!pose->CompositeTransformBuffer || bone < 0 || bone >= pose->BoneCount) return nullptr;
  return pose->CompositeTransformBuffer[bone];
}
float* GrannyGetWorldPoseCompositeArray(const granny_world_pose* pose) {
  return pose->CompositeTransformBuffer ? pose->CompositeTransformBuffer[0] : nullptr;
}

void GrannyComputeWorldPoseNoCompositesLOD(const granny_skeleton* skeleton, int32_t firstBone,
                                           int32_t boneCount, int32_t firstValid, int32_t validCount,
                                           const granny_local_pose* pose, const float* offset4x4,
                                           granny_world_pose* world) {
  // The sums are 64-bit so that large arguments cannot wrap past the checks.
  int64_t end = static_cast<int64_t>(firstBone) + boneCount;
  int64_t validEnd = static_cast<int64_t>(firstValid) + validCount;
  if (!skeleton || !pose || !world || firstBone < 0 || boneCount < 0 || validEnd < 0 ||
      validEnd > pose->BoneCount || end > skeleton->BoneCount || world->BoneCount < end) {
    ANIM_PARAMETER_CHECK(WorldPoseLogMessage);
    return;
  }
  aligned_offset offset(offset4x4);
  ComputeWorld(skeleton, firstBone, boneCount, offset.Matrix, world, [&](int32_t i) {
    // With firstValid 0 and validCount 20, bones 0 to 19 read the pose and later ones take the
    // skeleton's rest transform. The check of validEnd against pose->BoneCount keeps the read in
    // range.
    return i < validEnd ? pose->Transforms[i].Transform : BoneRestTransform(skeleton, i);
  });
}

void GrannyComputeWorldPoseLOD(const granny_skeleton* skeleton, int32_t firstBone, int32_t boneCount,
                               int32_t firstValid, int32_t validCount, const granny_local_pose* pose,
                               const float* offset4x4, granny_world_pose* world) {
  if (!skeleton || firstBone < 0 || firstBone >= skeleton->BoneCount || boneCount < 0 ||
      static_cast<int64_t>(firstBone) + boneCount > skeleton->BoneCount) {
    ANIM_PARAMETER_CHECK(WorldPoseLogMessage);
    return;
  }
  GrannyComputeWorldPoseNoCompositesLOD(skeleton, firstBone, boneCount, firstValid, validCount, pose,
                                        offset4x4, world);
  // The call above reports bad arguments but returns nothing, so world may still be null here.
  if (world && world->CompositeTransformBuffer)
    GrannyComputeWorldPoseComposites(skeleton, firstBone, boneCount, world);
}

void GrannyComputeWorldPose(const granny_skeleton* skeleton, int32_t firstBone, int32_t boneCount,
                            const granny_local_pose* pose, const float* offset4x4, granny_world_pose* world) {
  // The valid range equals the computed one, so no bone falls back to its rest transform.
  GrannyComputeWorldPoseLOD(skeleton, firstBone, boneCount, firstBone, boneCount, pose, offset4x4, world);
}

void GrannyComputeWorldPoseNoComposites(const granny_skeleton* skeleton, int32_t firstBone, int32_t boneCount,
                                        const granny_local_pose* pose, const float* offset4x4,
                                        granny_world_pose* world) {
  GrannyComputeWorldPoseNoCompositesLOD(skeleton, firstBone, boneCount, firstBone, boneCount, pose, offset4x4,
                                        world);
}

void GrannyComputeRestWorldPose(const granny_skeleton* skeleton, int32_t firstBone, int32_t boneCount,
                                const float* offset4x4, granny_world_pose* world) {
  int64_t end = static_cast<int64_t>(firstBone) + boneCount;
  if (!skeleton || !world || firstBone < 0 || boneCount < 0 || end > skeleton->BoneCount ||
      world->BoneCount < end) {
    ANIM_PARAMETER_CHECK(WorldPoseLogMessage);
    return;
  }
  aligned_offset offset(offset4x4);
  ComputeWorld(skeleton, firstBone, boneCount, offset.Matrix, world,
               [&](int32_t i) { return BoneRestTransform(skeleton, i); });
  if (world->CompositeTransformBuffer)
    GrannyComputeWorldPoseComposites(skeleton, firstBone, boneCount, world);
}

// The world matrices of the same range must be up to date. The inverse comes first in the product,
// as row vectors go through it before the world matrix; where the two cancel, the composite is the
// identity.
void GrannyComputeWorldPoseComposites(const granny_skeleton* skeleton, int32_t firstBone, int32_t boneCount,
                                      granny_world_pose* world) {
  int64_t end = static_cast<int64_t>(firstBone) + boneCount;
  if (!skeleton || !world || !world->CompositeTransformBuffer || firstBone < 0 || boneCount < 0 ||
      end > world->BoneCount || end > skeleton->BoneCount) {
    ANIM_PARAMETER_CHECK(WorldPoseLogMessage);
    return;
  }
  for (int32_t i = firstBone; i < end; ++i) {
    alignas(16) float inverse[16];
    std::memcpy(inverse, skeleton->Bones[i].InverseWorld4x4, sizeof(inverse));
    MultiplyAffine(world->CompositeTransformBuffer[i], inverse, world->WorldTransformBuffer[i]);
  }
}

}  // namespace animation
