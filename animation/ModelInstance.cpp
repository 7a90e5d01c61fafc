/*
 * Creates, tracks and tears down the runtime instances of models, either in pooled units or in
 * storage the caller provides. Both ways share the same model check, initialization and teardown,
 * and differ only in who owns the memory, so each create must be paired with its own release. Live
 * instances sit on one global list and are counted in shared counters, both updated by
 * initialization and teardown.
 */
#include "animation/ModelInstance.h"

#include <cstddef>
#include <cstring>

#include "animation/Allocators.h"
#include "animation/Skeleton.h"
#include "animation/WorldPose.h"

namespace animation {

namespace {

// Sampling uses aligned 4-wide loads on instance data, so every unit must start on 16 bytes. Units are
// placed at multiples of the unit size from an aligned start, hence the rounded size.
constexpr int32_t InstanceUnitSize = static_cast<int32_t>((sizeof(granny_model_instance) + 15) & ~size_t(15));

granny_fixed_allocator g_instanceAllocator{InstanceUnitSize, 0, {}};
granny_model_instance* g_firstInstance = nullptr;
model_instance_counters g_counters{};

bool ModelCanBeInstanced(const granny_model* model) {
  // Poses walk bones parents first; a file's skeleton that breaks that order is refused here.
  if (!model || !model->Skeleton || !SkeletonParentsComeFirst(model->Skeleton)) {
    ANIM_PARAMETER_CHECK(ModelLogMessage);
    return false;
  }
  return true;
}

// Whatever the storage held is wiped, so it must not contain a live instance, whose list links
// would be lost. The zeroed MirrorTransformCache is what tells teardown that there is no cache to
// free.
granny_model_instance* InitializeInstance(void* storage, const granny_model* model) {
  auto* instance = static_cast<granny_model_instance*>(storage);
  std::memset(storage, 0, sizeof(*instance));
  instance->SourceModel = model;
  instance->Skeleton = model->Skeleton;
  instance->Bones = model->Skeleton->Bones;
  instance->BoneCount = model->Skeleton->BoneCount;
  // An empty binding list is a sentinel linked to itself. These links hold the instance's own
  // address, so an instance cannot be moved or copied bytewise.
  instance->BindingSentinel.InstanceNext = &instance->BindingSentinel;
  instance->BindingSentinel.InstancePrevious = &instance->BindingSentinel;
  LinkGlobalFront(&g_firstInstance, instance);
  ++g_counters.InstanceCount;
  g_counters.TotalBoneCount += instance->BoneCount;
  // This is a high-water mark: teardown lowers the other two counters but leaves this one.
  if (instance->BoneCount > g_counters.LargestBoneCount) g_counters.LargestBoneCount = instance->BoneCount;
  return instance;
}

void TearDownInstance(granny_model_instance* instance) {
  // Bindings go first, while the instance is still linked and intact.
  ReleaseModelInstanceBindings(instance);
  UnlinkGlobal(&g_firstInstance, instance);
  if (instance->MirrorTransformCache) {
    ANIM_FREE(instance->MirrorTransformCache);
    instance->MirrorTransformCache = nullptr;
  }
  --g_counters.InstanceCount;
  g_counters.TotalBoneCount -= instance->BoneCount;
}

}  // namespace

granny_model_instance* GrannyCreateModelInstance(const granny_model* model) {
  if (!ModelCanBeInstanced(model)) return nullptr;
  void* unit = FixedAllocate(&g_instanceAllocator);
  if (!unit) return nullptr;
  // The unit is not yet an instance here, so it goes straight back to the pool without a teardown.
  if (reinterpret_cast<uintptr_t>(unit) % 16 != 0) {
    ANIM_PARAMETER_CHECK(ModelLogMessage);
    FixedFree(&g_instanceAllocator, unit);
    return nullptr;
  }
  return InitializeInstance(unit, model);
}

// Only for instances from GrannyCreateModelInstance, since the memory is returned to the pool.
void GrannyReleaseModelInstance(granny_model_instance* instance) {
  if (instance) TearDownInstance(instance);
  FixedFree(&g_instanceAllocator, instance);
}

// The storage must start on 16 bytes, hold at least sizeof(granny_model_instance) and outlive the
// instance. It stays the caller's.
granny_model_instance* GrannyCreateModelInstanceInPlace(const granny_model* model, void* storage) {
  if (!ModelCanBeInstanced(model)) return nullptr;
  if (!storage || reinterpret_cast<uintptr_t>(storage) % 16 != 0) {
    ANIM_PARAMETER_CHECK(ModelLogMessage);
    return nullptr;
  }
  return InitializeInstance(storage, model);
}

// Frees what the instance acquired but not the storage itself, which the caller may then reuse.
void GrannyReleaseModelInstanceInPlace(granny_model_instance* instance) {
  if (instance) TearDownInstance(instance);
}

const granny_model* GrannyGetSourceModel(const granny_model_instance* instance) {
  return instance->SourceModel;
}

const granny_skeleton* GrannyGetInstanceSkeleton(const granny_model_instance* instance) {
  return instance->Skeleton;
}

granny_model_instance* GrannyFirstModelInstance() { return g_firstInstance; }
// The end is null, so a walk runs from first to end through GrannyNextModelInstance. Fetch the
// next instance before releasing the current one, because its link is read from the instance.
granny_model_instance* GrannyModelInstancesEnd() { return nullptr; }
granny_model_instance* GrannyNextModelInstance(const granny_model_instance* instance) {
  return instance ? instance->GlobalNext : nullptr;
}

// Allocated on the first call and handed out again on later ones. The instance owns the cache and
// teardown frees it, so callers must not; it has one transform per bone.
granny_transform* CreateMirrorTransformCache(granny_model_instance* instance) {
  if (!instance || !instance->SourceModel) {
    ANIM_PARAMETER_CHECK(ModelLogMessage);
    return nullptr;
  }
  if (instance->MirrorTransformCache) return instance->MirrorTransformCache;
  uint64_t bones = instance->BoneCount > 0 ? static_cast<uint64_t>(instance->BoneCount) : 0;
  auto* cache = static_cast<granny_transform*>(
      ANIM_ALLOCATE(4, bones * sizeof(granny_transform), GrannyAllocationInstance));
  if (!cache) {
    ANIM_ERROR(ModelLogMessage, "CreateMirrorTransformCache: Unable to allocate a mirror cache of %d bones",
               static_cast<int32_t>(instance->BoneCount));
    return nullptr;
  }
  instance->MirrorTransformCache = cache;
  return cache;
}

// Composing against an identity parent gives the placement's own matrix; out must have room for 16
// floats.
void GrannyGetModelInitialPlacement4x4(const granny_model_instance* instance, float* out) {
  static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // File records are packed and may sit at any address; read the transform by bytes.
  granny_transform placement;
  std::memcpy(
      &placement,
      reinterpret_cast<const uint8_t*>(instance->SourceModel) + offsetof(granny_model, InitialPlacement),
      sizeof(placement));
  ComposeBoneMatrix(placement, identity, out);
}

// Returns a copy, so a held result does not follow later creates and releases.
model_instance_counters GetModelInstanceCounters() { return g_counters; }

}  // namespace animation
