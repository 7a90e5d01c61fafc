// Model instances, their initial placement and bone matrices by transform flags.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "animation/Control.h"
#include "animation/ControlledPose.h"
#include "animation/ModelInstance.h"
#include "animation/WorldPose.h"
#include "animation/tests/FixtureWriter.h"
#include "animation/tests/LogCapture.h"

namespace animation {
namespace {

// Checks how a bone's flagged transform is combined with a parent matrix, and how model instances
// are created, listed, counted and released. Matrices are sixteen floats for row vectors: the
// first three rows are the images of the axes, and elements 12 to 14 hold the translation. The
// instance list and its counters are shared by the whole process, so tests compare counters with a
// snapshot taken at their start. Each test also has to release what it creates, because later ones
// expect an empty list.
constexpr float Identity4x4[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The lists are copied with no length check, so pass at most three position and four orientation
// values. Values are stored whatever the flags say, which lets a test carry data that its flags
// leave out.
granny_transform MakeTransform(uint32_t flags, std::initializer_list<float> position,
                               std::initializer_list<float> orientation, float scale) {
  // Zeroing matters for the six off-diagonal scale-shear elements, which nothing below writes.
  granny_transform t{};
  t.Flags = flags;
  std::copy(position.begin(), position.end(), t.Position);
  std::copy(orientation.begin(), orientation.end(), t.Orientation);
  for (int i = 0; i < 3; ++i) t.ScaleShear[i][i] = scale;
  return t;
}

// The expected vector must hold sixteen elements, since the loop indexes it unchecked. EXPECT_NEAR
// goes on after a mismatch, so one call can report several wrong elements.
void ExpectMatrixNear(const float* actual, const std::vector<float>& expected, const char* what) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-5f) << what << ", element " << i;
}

// Flags decide what is applied: values present in the transform but not flagged are ignored.
TEST(BoneMatrix, FlagsDecideWhatIsApplied) {
  // Sine and cosine of 45 degrees. A quaternion holds half the angle, so (0, 0, s, s) turns by 90
  // degrees about z.
  const float s = std::sqrt(0.5f);
  struct row {
    const char* What;
    granny_transform Transform;
    std::vector<float> Expected;
  } rows[] = {
      {"no flags", MakeTransform(0, {5, 6, 7}, {0, 0, s, s}, 3),
       std::vector<float>(Identity4x4, Identity4x4 + 16)},
      {"position only",
       MakeTransform(GrannyHasPosition, {5, 6, 7}, {0, 0, s, s}, 3),
       {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1}},
      // A quarter turn about z maps x to y: the first row (the image of x) is (0, 1, 0).
      {"position and orientation",
       MakeTransform(GrannyHasPosition | GrannyHasOrientation, {5, 6, 7}, {0, 0, s, s}, 3),
       {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1}},
      {"scale-shear without orientation flag",
       MakeTransform(GrannyHasScaleShear, {0, 0, 0}, {0, 0, 0, 1}, 2),
       {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}},
      {"everything",
       MakeTransform(GrannyHasPosition | GrannyHasOrientation | GrannyHasScaleShear, {1, 2, 3}, {0, 0, s, s},
                     2),
       {0, 2, 0, 0, -2, 0, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1}},
  };
  // The identity parent leaves the bone's own matrix as the result. In the last row x is scaled to
  // (2, 0, 0) and then turned to (0, 2, 0), y ends at (-2, 0, 0), and the translation (1, 2, 3) is
  // neither scaled nor turned.
  for (const row& r : rows) {
    float out[16];
    ComposeBoneMatrix(r.Transform, Identity4x4, out);
    ExpectMatrixNear(out, r.Expected, r.What);
  }
}

TEST(BoneMatrix, PositionOnlyMovesAlongTheParentAxes) {
  // Parent: quarter turn about z, then a translation of (10, 0, 0).
  const float parent[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1};
  float out[16];
  // The offset runs along the parent's x row, (0, 1, 0), so the translation becomes (10, 0, 0) +
  // (0, 1, 0) = (10, 1, 0) while the rotation rows stay the parent's.
  ComposeBoneMatrix(MakeTransform(GrannyHasPosition, {1, 0, 0}, {0, 0, 0, 1}, 1), parent, out);
  ExpectMatrixNear(out, {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 10, 1, 0, 1}, "translated child");
  ComposeBoneMatrix(MakeTransform(0, {1, 0, 0}, {0, 0, 0, 1}, 1), parent, out);
  ExpectMatrixNear(out, std::vector<float>(parent, parent + 16), "unflagged child copies the parent");
}

// Instances keep pointers to these members, so a fixture must outlive the instances made from it.
// Model and Skeleton also point into the object itself, so a copy would still refer to the
// original's bones.
struct model_fixture {
  granny_bone Bones[8]{};
  granny_skeleton Skeleton{};
  granny_model Model{};
  model_fixture() {
    // Bone 0 gets -1, the mark of a root, and each later bone follows its parent. All eight are
    // linked, so a test can raise BoneCount to 7 and still have a valid skeleton.
    for (int32_t i = 0; i < 8; ++i) Bones[i].ParentIndex = i - 1;
    Skeleton.BoneCount = 3;
    Skeleton.Bones = Bones;
    Model.Skeleton = &Skeleton;
    Model.InitialPlacement = MakeTransform(GrannyHasPosition, {1, 2, 3}, {0, 0, 0, 1}, 1);
  }
};

// Skeletons of 3 and 7 bones make the two totals differ: together the instances add 2 to one
// counter and 10 to the other.
TEST(ModelInstances, CreateFillsTheRecordAndLinksAtTheFront) {
  model_fixture a, b;
  b.Skeleton.BoneCount = 7;
  model_instance_counters before = GetModelInstanceCounters();
  granny_model_instance* first = GrannyCreateModelInstance(&a.Model);
  granny_model_instance* second = GrannyCreateModelInstance(&b.Model);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GrannyGetSourceModel(first), &a.Model);
  EXPECT_EQ(GrannyGetInstanceSkeleton(first), &a.Skeleton);
  EXPECT_EQ(first->Bones, a.Bones);
  EXPECT_EQ(first->BoneCount, 3);
  EXPECT_EQ(first->MirrorTransformCache, nullptr);
  // An empty binding list is a sentinel linked to itself, not a null pointer.
  EXPECT_EQ(first->BindingSentinel.InstanceNext, &first->BindingSentinel);

  EXPECT_EQ(GrannyFirstModelInstance(), second);
  EXPECT_EQ(GrannyNextModelInstance(second), first);
  EXPECT_EQ(GrannyNextModelInstance(nullptr), nullptr);
  model_instance_counters during = GetModelInstanceCounters();
  EXPECT_EQ(during.InstanceCount, before.InstanceCount + 2);
  EXPECT_EQ(during.TotalBoneCount, before.TotalBoneCount + 10);
  EXPECT_GE(during.LargestBoneCount, 7);

  // Releasing from the middle or the front keeps the list whole.
  granny_model_instance* third = GrannyCreateModelInstance(&a.Model);
  // The list reads third, second, first at this point, so this unlinks the middle entry; the
  // release of third then unlinks the head.
  GrannyReleaseModelInstance(second);
  EXPECT_EQ(GrannyFirstModelInstance(), third);
  EXPECT_EQ(GrannyNextModelInstance(third), first);
  GrannyReleaseModelInstance(third);
  EXPECT_EQ(GrannyFirstModelInstance(), first);
  GrannyReleaseModelInstance(first);
  // Releasing null does nothing: the counters below still match the snapshot.
  GrannyReleaseModelInstance(nullptr);
  model_instance_counters after = GetModelInstanceCounters();
  EXPECT_EQ(after.InstanceCount, before.InstanceCount);
  EXPECT_EQ(after.TotalBoneCount, before.TotalBoneCount);
  EXPECT_EQ(GrannyFirstModelInstance(), GrannyModelInstancesEnd());
}

TEST(ModelInstances, EveryInstanceIsSixteenByteAligned) {
  // Enough instances to fill more than one allocator block; each must be usable.
  model_fixture f;
  // Capture starts before the first creation, so a refusal logged for even one of the instances
  // fails the test.
  testing::log_capture log;
  std::vector<granny_model_instance*> instances;
  for (int i = 0; i < 150; ++i) {
    granny_model_instance* instance = GrannyCreateModelInstance(&f.Model);
    ASSERT_NE(instance, nullptr) << "instance " << i;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(instance) % 16, 0u) << "instance " << i;
    instances.push_back(instance);
  }
  EXPECT_TRUE(log.Messages().empty()) << log.All();
  // The vector holds plain pointers and frees nothing, so the instances are released by hand while
  // the fixture they point to is still alive.
  for (granny_model_instance* instance : instances) GrannyReleaseModelInstance(instance);
}

TEST(ModelInstances, ModelWithoutSkeletonIsRefused) {
  model_fixture f;
  f.Model.Skeleton = nullptr;
  testing::log_capture log;
  EXPECT_EQ(GrannyCreateModelInstance(&f.Model), nullptr);
  EXPECT_EQ(GrannyCreateModelInstance(nullptr), nullptr);
  // ASSERT stops the test here on a wrong count, because the next lines index the first message.
  ASSERT_EQ(log.Messages().size(), 2u);
  EXPECT_EQ(log.Messages()[0].Type, GrannyErrorLogMessage);
  EXPECT_EQ(log.Messages()[0].Text, "Parameter check failed. (Verbose logging disabled)");
  // A refused creation must leave nothing linked in the list.
  EXPECT_EQ(GrannyFirstModelInstance(), nullptr);
}

// The instance owns the cache: a second request returns the same pointer, and the test never frees
// it itself.
TEST(ModelInstances, MirrorCacheIsMadeOnceAndFreedWithTheInstance) {
  model_fixture f;
  granny_model_instance* instance = GrannyCreateModelInstance(&f.Model);
  ASSERT_NE(instance, nullptr);
  granny_transform* cache = CreateMirrorTransformCache(instance);
  ASSERT_NE(cache, nullptr);
  // The cache has one transform per bone, and the fixture's skeleton has three.
  for (int i = 0; i < 3; ++i) cache[i] = f.Model.InitialPlacement;  // the whole cache is writable
  EXPECT_EQ(CreateMirrorTransformCache(instance), cache);
  EXPECT_EQ(instance->MirrorTransformCache, cache);
  GrannyReleaseModelInstance(instance);  // a leak here shows under the address sanitizer

  testing::log_capture log;
  EXPECT_EQ(CreateMirrorTransformCache(nullptr), nullptr);
  EXPECT_TRUE(log.Contains("Parameter check failed."));
}

// An instance in the caller's storage is listed and counted like one from the allocator, gives up its
// bindings and mirror cache when released there, and the storage can take a fresh instance afterwards.
TEST(ModelInstances, InstanceInCallerStorageIsListedCountedAndReleasedInPlace) {
  model_fixture a, b;
  b.Skeleton.BoneCount = 7;
  const model_instance_counters before = GetModelInstanceCounters();
  granny_model_instance* owned = GrannyCreateModelInstance(&a.Model);
  ASSERT_NE(owned, nullptr);
  // The 16 spare bytes leave room for a whole instance at storage + 8, the misaligned address
  // tried at the end.
  alignas(16) unsigned char storage[sizeof(granny_model_instance) + 16];
  granny_model_instance* held = GrannyCreateModelInstanceInPlace(&b.Model, storage);
  ASSERT_EQ(static_cast<void*>(held), static_cast<void*>(storage));
  EXPECT_EQ(GrannyGetSourceModel(held), &b.Model);
  EXPECT_EQ(held->BoneCount, 7);
  EXPECT_EQ(held->BindingSentinel.InstanceNext, &held->BindingSentinel);
  EXPECT_EQ(GrannyFirstModelInstance(), held);
  EXPECT_EQ(GrannyNextModelInstance(held), owned);
  EXPECT_EQ(GetModelInstanceCounters().InstanceCount, before.InstanceCount + 2);
  // Both kinds of instance feed one total: 3 bones from the allocated one and 7 from the one in
  // storage.
  EXPECT_EQ(GetModelInstanceCounters().TotalBoneCount, before.TotalBoneCount + 10);

  granny_local_pose* pose = GrannyCreateLocalPose(7);
  // The control gives the held instance a binding, so its release has something to drop. Control
  // and pose are separate objects that outlive the instance.
  granny_control* control = GrannyStartControlledPose(0.0f, 1.0f, pose, held, nullptr);
  ASSERT_NE(control, nullptr);
  ASSERT_NE(CreateMirrorTransformCache(held), nullptr);  // freed by the release: a leak shows under ASan
  // This pairs with the in-place creation: the memory is a local array, so it must not go to the
  // release that returns instances to the allocator.
  GrannyReleaseModelInstanceInPlace(held);
  EXPECT_TRUE(GrannyIsControlUnbound(control)) << "the release drops the instance's bindings";
  EXPECT_EQ(GrannyFirstModelInstance(), owned);
  EXPECT_EQ(GetModelInstanceCounters().InstanceCount, before.InstanceCount + 1);
  EXPECT_EQ(GetModelInstanceCounters().TotalBoneCount, before.TotalBoneCount + 3);

  // The bytes of the previous instance may still lie in the storage, so creation has to reset the
  // sentinel and the cache pointer itself. This time the model has 3 bones.
  held = GrannyCreateModelInstanceInPlace(&a.Model, storage);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->BindingSentinel.InstanceNext, &held->BindingSentinel) << "no binding of the last instance";
  EXPECT_EQ(held->MirrorTransformCache, nullptr);
  EXPECT_EQ(GrannyFirstModelInstance(), held);
  EXPECT_EQ(GrannyNextModelInstance(held), owned);
  EXPECT_EQ(GrannyNextModelInstance(owned), nullptr);
  GrannyReleaseModelInstanceInPlace(held);
  GrannyReleaseModelInstance(owned);
  // The control lost its binding when the first held instance was released, so it no longer
  // depends on an instance here.
  GrannyReleaseControl(control);
  GrannyReleaseLocalPose(pose);
  EXPECT_EQ(GetModelInstanceCounters().InstanceCount, before.InstanceCount);
  EXPECT_EQ(GetModelInstanceCounters().TotalBoneCount, before.TotalBoneCount);
  EXPECT_EQ(GrannyFirstModelInstance(), GrannyModelInstancesEnd());

  // Storage off the 16-byte grid, or none, is refused like a misaligned allocator unit.
  testing::log_capture log;
  EXPECT_EQ(GrannyCreateModelInstanceInPlace(&a.Model, storage + 8), nullptr);
  EXPECT_EQ(GrannyCreateModelInstanceInPlace(&a.Model, nullptr), nullptr);
  EXPECT_EQ(log.Messages().size(), 2u);
  EXPECT_TRUE(log.Contains("Parameter check failed."));
  EXPECT_EQ(GrannyFirstModelInstance(), nullptr);
}

TEST(ModelInstances, InitialPlacementOfAModelReadFromAFile) {
  fixture::sample_tree tree;
  const float s = std::sqrt(0.5f);
  // The placement is changed before writing, so the value has to pass through the file bytes to
  // reach the instance.
  tree.Root.Models[0]->InitialPlacement =
      MakeTransform(GrannyHasPosition | GrannyHasOrientation, {4, 0, -2}, {0, 0, s, s}, 1);
  fixture::written_file written = fixture::WriteFile(GrannyFileInfoType, &tree.Root);
  granny_file* file =
      GrannyReadFileFromMemory(static_cast<int32_t>(written.Bytes.size()), written.Bytes.data());
  ASSERT_NE(file, nullptr);
  granny_file_info* info = GrannyGetFileInfoTree(file);
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->ModelCount, 1);
  granny_model_instance* instance = GrannyCreateModelInstance(info->Models[0]);
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(instance->BoneCount, info->Models[0]->Skeleton->BoneCount);
  float placement[16];
  GrannyGetModelInitialPlacement4x4(instance, placement);
  ExpectMatrixNear(placement, {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 4, 0, -2, 1}, "placement");
  // The instance points to a model inside the loaded file, so it goes before the file does.
  GrannyReleaseModelInstance(instance);
  GrannyReleaseFile(file);
}

}  // namespace
}  // namespace animation
