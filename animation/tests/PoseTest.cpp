// Skeletons, local poses and world poses.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "animation/ModelInstance.h"
#include "animation/WorldPose.h"
#include "animation/tests/AnimationTestSupport.h"
#include "animation/tests/LogCapture.h"

namespace animation {
namespace {

using fixture::ExpectNear;
using fixture::Half;
using fixture::RotateZ90;

// Checks bone lookups, the weighted building of local poses, and the world and composite matrices
// made from them, mainly on a three-bone chain whose results can be worked out by hand. A local
// pose pass has a fixed order: start, add weighted transforms, finish. Until the finish a slot
// holds a weighted sum; finishing divides by the weight and brings in rest transforms where too
// little was added. A pass number in each slot tells this pass's contributions from older ones.
// World matrices are then built from parent to child, and composites combine them with each bone's
// inverse rest matrix.
const float Identity4[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Orientation and scale keep their identity values with their flags clear. A caller that adds a
// rotation must also set its flag, or composing ignores it.
granny_transform Translation(float x, float y, float z) {
  granny_transform t;
  MakeIdentityTransform(&t);
  t.Position[0] = x;
  t.Position[1] = y;
  t.Position[2] = z;
  t.Flags = GrannyHasPosition;
  return t;
}

// A chain root -> arm -> hand; each bone's inverse world matrix is the inverse of its rest world matrix.
struct chain {
  granny_skeleton* Skeleton = GrannyCreateSkeleton(3);
  chain() {
    const char* names[3] = {"Root", "Arm", "Hand"};
    // Rests are relative to the parent. The root is at (0, 0, 1) and the arm at (2, 0, 1), turned
    // a quarter about z. That turn takes the hand's offset (0, 3, 0) to (-3, 0, 0), so the hand
    // rests at (-1, 0, 1).
    granny_transform rests[3] = {Translation(0, 0, 1), Translation(2, 0, 0), Translation(0, 3, 0)};
    std::memcpy(rests[1].Orientation, RotateZ90, 16);
    rests[1].Flags |= GrannyHasOrientation;
    for (int i = 0; i < 3; ++i) {
      granny_bone& bone = Skeleton->Bones[i];
      // Name isn't a pointer to const but these are string literals, so nothing may write through
      // it.
      bone.Name = const_cast<char*>(names[i]);
      bone.ParentIndex = i - 1;
      bone.LocalTransform = rests[i];
      // Errors fall along the chain, so raising the allowed error drops bones from the end and
      // never a parent before its child.
      bone.LODError = 5.0f - 2.0f * i;  // 5, 3, 1
    }
    // The pose is made without composites because those need the inverse matrices that are only
    // being worked out here.
    granny_world_pose* world = CreateWorldPoseWithoutComposites(3);
    GrannyComputeRestWorldPose(Skeleton, 0, 3, nullptr, world);
    for (int i = 0; i < 3; ++i) {
      float inverse[16];
      // GoogleTest's ASSERT macros can't be used in a constructor, so a failed inversion is
      // reported and the loop goes on.
      EXPECT_TRUE(InvertMatrix4x4Affine(inverse, GrannyGetWorldPoseBoneMatrix(world, i)));
      std::memcpy(Skeleton->Bones[i].InverseWorld4x4, inverse, sizeof(inverse));
    }
    GrannyReleaseWorldPose(world);
  }
  // Only the skeleton block is freed. Bone names point to literals or to a test's own string and
  // don't belong to it.
  ~chain() { ANIM_FREE(Skeleton); }
  // A copy would free the same skeleton a second time.
  chain(const chain&) = delete;
  chain& operator=(const chain&) = delete;
};

TEST(Skeleton, BoneLookups) {
  chain c;
  // The start value is no possible result, so the checks show that the call wrote the index.
  int32_t index = 99;
  EXPECT_TRUE(GrannyFindBoneIndexByName(c.Skeleton, "Arm", &index));
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(GrannyFindBoneIndexByName(c.Skeleton, "arm", &index));
  EXPECT_EQ(index, 3);  // a miss leaves the bone count
  EXPECT_TRUE(GrannyFindBoneIndexByNameNoCase(c.Skeleton, "hAND", &index));
  EXPECT_EQ(index, 2);
  EXPECT_TRUE(GrannyFindBoneIndexByPattern(c.Skeleton, "Ha", "*nd", &index));  // "Hand" rewrites to "Ha"
  EXPECT_EQ(index, 2);
  // The pattern lookup minds case as well, but it reports a miss as -1 and not as the bone count.
  EXPECT_FALSE(GrannyFindBoneIndexByPattern(c.Skeleton, "ha", "*nd", &index));
  EXPECT_EQ(index, -1);
  // With no skeleton the two lookups differ: the one by name leaves the index untouched, and the
  // one by pattern still writes -1.
  index = 7;
  EXPECT_FALSE(GrannyFindBoneIndexByName(nullptr, "Arm", &index));
  EXPECT_EQ(index, 7);
  EXPECT_FALSE(GrannyFindBoneIndexByPattern(nullptr, "Arm", "*", &index));
  EXPECT_EQ(index, -1);
  // A rewrite that does not fit the name buffer matches nothing.
  std::string longName(600, 'x');
  // The bone gets exactly the name that is searched for, so it's the length alone that keeps it
  // from matching.
  c.Skeleton->Bones[0].Name = longName.data();
  EXPECT_FALSE(GrannyFindBoneIndexByPattern(c.Skeleton, longName.c_str(), "*", &index));
}

TEST(Skeleton, BoneCountForError) {
  chain c;
  EXPECT_EQ(GrannyGetBoneCountForError(c.Skeleton, 2.0f), 3);  // no level of detail: every bone
  c.Skeleton->LODType = 1;
  EXPECT_EQ(GrannyGetBoneCountForError(c.Skeleton, 0.0f), 3);
  EXPECT_EQ(GrannyGetBoneCountForError(c.Skeleton, 2.0f), 2);  // 1.6 exceeds only the last error
  // Four fifths of 10 is 8, which exceeds all three errors, so no bone is kept.
  EXPECT_EQ(GrannyGetBoneCountForError(c.Skeleton, 10.0f), 0);
  testing::log_capture log;
  EXPECT_EQ(GrannyGetBoneCountForError(nullptr, 1.0f), 0);
  EXPECT_TRUE(log.Contains("Parameter check failed"));
}

TEST(Skeleton, ObjectSpaceTransformsInPlaceAndApart) {
  chain c;
  std::vector<granny_transform> local(3), object(3);
  std::vector<int32_t> parents(3);
  for (int i = 0; i < 3; ++i) {
    local[i] = c.Skeleton->Bones[i].LocalTransform;
    parents[i] = c.Skeleton->Bones[i].ParentIndex;
  }
  // Each array comes with its stride in bytes; 4 is the size of one parent index. The last call
  // below uses this to step through whole bone records.
  GrannyComputeObjectSpaceTransforms(sizeof(granny_transform), local.data(), 4, parents.data(), 3,
                                     sizeof(granny_transform), object.data());
  // The hand sits 3 along the arm's rotated y: (2 - 3, 0, 1).
  const float hand[3] = {-1, 0, 1};
  ExpectNear(object[2].Position, hand, 3);
  // The output overwrites the input here, so the results of the first call are the only reference
  // left to compare with.
  GrannyComputeObjectSpaceTransforms(sizeof(granny_transform), local.data(), 4, parents.data(), 3,
                                     sizeof(granny_transform), local.data());
  for (int i = 0; i < 3; ++i) ExpectNear(local[i].Position, object[i].Position, 3);
  // Read straight from the packed bone records.
  std::vector<granny_transform> fromBones(3);
  GrannyComputeObjectSpaceTransforms(sizeof(granny_bone), &c.Skeleton->Bones[0].LocalTransform,
                                     sizeof(granny_bone), &c.Skeleton->Bones[0].ParentIndex, 3,
                                     sizeof(granny_transform), fromBones.data());
  ExpectNear(fromBones[2].Position, hand, 3);
}

TEST(Skeleton, ParentsMustComeFirst) {
  chain c;
  EXPECT_TRUE(SkeletonParentsComeFirst(c.Skeleton));
  // For bone 1, 2 is a later bone, 1 is the bone itself, -2 lies below the root mark of -1, and 40
  // is past the last bone.
  for (int32_t bad : {2, 1, -2, 40}) {
    c.Skeleton->Bones[1].ParentIndex = bad;
    EXPECT_FALSE(SkeletonParentsComeFirst(c.Skeleton)) << bad;
    granny_model model{};
    model.Skeleton = c.Skeleton;
    testing::log_capture log;
    // Creating an instance enforces the same order, and since it returns null there is nothing to
    // release.
    EXPECT_EQ(GrannyCreateModelInstance(&model), nullptr);
  }
}

// Slot gives the transform as it stands, which is a weighted sum until the pass is finished.
// Weight, count and pass number are reached through Pose.
struct pose_fixture {
  chain Chain;
  granny_local_pose* Pose = GrannyCreateLocalPose(3);
  ~pose_fixture() { GrannyReleaseLocalPose(Pose); }
  const granny_transform& Slot(int i) { return Pose->Transforms[i].Transform; }
};

TEST(LocalPose, LayoutAndAccessors) {
  pose_fixture f;
  EXPECT_EQ(reinterpret_cast<uintptr_t>(GrannyGetLocalPoseSlotArray(f.Pose)) % 16, 0u);
  EXPECT_EQ(GrannyGetLocalPoseBoneTotal(f.Pose), 3);
  // Finishing tops up a slot whose weight is below this value with its rest transform.
  EXPECT_FLOAT_EQ(GrannyGetLocalPoseFillThreshold(f.Pose), 0.2f);
  testing::log_capture log;
  EXPECT_EQ(GrannyGetLocalPoseBoneTransform(f.Pose, -1), nullptr);
  EXPECT_EQ(GrannyGetLocalPoseBoneTransform(f.Pose, 3), nullptr);
  EXPECT_EQ(GrannyGetLocalPoseBoneTransform(f.Pose, 2), &f.Pose->Transforms[2].Transform);
  alignas(16) uint8_t memory[512];
  // The buffer is aligned to 16 bytes, so memory + 4 is not and is refused. The accepted pose
  // lives in the buffer, so it isn't released.
  EXPECT_EQ(GrannyCreateLocalPoseInPlace(3, memory + 4), nullptr);
  EXPECT_NE(GrannyCreateLocalPoseInPlace(3, memory), nullptr);
}

TEST(LocalPose, FinishingFillsWeakAndMissingSlots) {
  pose_fixture f;
  granny_transform moved = Translation(10, 0, 0);
  GrannyStartPoseAccumulation(f.Pose);
  // Slot 0 holds x = 10 * 0.5 = 5 after this, and dividing by the weight 0.5 gives 10 again.
  GrannyAddWeightedBoneTransform(f.Pose, 0, 0, 0.5f, f.Chain.Skeleton, QuatBlendNearRest, moved);
  // Slot 1 holds x = 10 * 0.1 = 1. The missing 0.2 - 0.1 = 0.1 is filled from the arm's rest,
  // where x is 2: (1 + 0.1 * 2) / 0.2 = 6.
  GrannyAddWeightedBoneTransform(f.Pose, 1, 1, 0.1f, f.Chain.Skeleton, QuatBlendNearRest, moved);
  GrannyFinishPoseAccumulation(f.Pose, 0, 3, 0, 3, f.Chain.Skeleton, 0.0f, nullptr);
  // Weight 0.5 is above the fill threshold: the transform stands after the division.
  EXPECT_FLOAT_EQ(f.Slot(0).Position[0], 10.0f);
  // Weight 0.1 gets the rest transform at 0.1: the average of the two.
  EXPECT_FLOAT_EQ(f.Slot(1).Position[0], 6.0f);
  EXPECT_FLOAT_EQ(f.Pose->Transforms[1].Weight, 0.2f);
  // No contribution: the rest transform, weight 1, count 1.
  EXPECT_FLOAT_EQ(f.Slot(2).Position[1], 3.0f);
  EXPECT_EQ(f.Pose->Transforms[2].Count, 1);
  EXPECT_FLOAT_EQ(f.Pose->Transforms[2].Weight, 1.0f);
}

TEST(LocalPose, QuaternionSignModes) {
  pose_fixture f;
  granny_transform a, b;
  MakeIdentityTransform(&a);
  std::memcpy(a.Orientation, RotateZ90, 16);
  a.Flags = GrannyHasOrientation;
  b = a;
  // Negating all four components leaves the rotation the same, so a and b can differ only in how a
  // mode treats signs.
  for (float& x : b.Orientation) x = -x;
  GrannyStartPoseAccumulation(f.Pose);
  GrannyAddWeightedBoneTransform(f.Pose, 0, 0, 1.0f, f.Chain.Skeleton, QuatBlendNearAccumulated, a);
  // The slot already holds a, which points the opposite way to b, so b is added with its sign
  // turned and the two add up to twice a.
  GrannyAddWeightedBoneTransform(f.Pose, 0, 0, 1.0f, f.Chain.Skeleton, QuatBlendNearAccumulated, b);
  const float twice[4] = {0, 0, 2 * Half, 2 * Half};
  ExpectNear(f.Slot(0).Orientation, twice, 4);
  GrannyAddWeightedBoneTransform(f.Pose, 1, 1, 1.0f, f.Chain.Skeleton, QuatBlendInverted, a);
  const float negated[4] = {0, 0, -Half, -Half};
  ExpectNear(f.Slot(1).Orientation, negated, 4);
  // Direct mode adds a as it is to the negated one already in the slot, and they cancel. The two
  // near modes exist to avoid such a sum.
  GrannyAddWeightedBoneTransform(f.Pose, 1, 1, 1.0f, f.Chain.Skeleton, QuatBlendDirect, a);
  const float zero[4] = {0, 0, 0, 0};
  ExpectNear(f.Slot(1).Orientation, zero, 4);
  // Near the rest orientation (the arm's is a itself): -a counts as a.
  GrannyAddWeightedBoneTransform(f.Pose, 2, 1, 1.0f, f.Chain.Skeleton, QuatBlendNearRest, b);
  ExpectNear(f.Slot(2).Orientation, RotateZ90, 4);
  // Only slot 0 is finished, and its doubled quaternion returns to unit length. Slot 1 is left out
  // of the range; it holds the zero quaternion, which has no direction to normalize.
  GrannyFinishPoseAccumulation(f.Pose, 0, 1, 0, 1, f.Chain.Skeleton, 0.0f, nullptr);
  ExpectNear(f.Slot(0).Orientation, RotateZ90, 4);
}

TEST(LocalPose, LevelOfDetailFadesTowardTheRest) {
  pose_fixture f;
  f.Chain.Skeleton->LODType = 1;
  granny_transform moved = Translation(10, 10, 10);
  // Each call starts a new pass, so one case's contributions can't reach the next. The valid count
  // limits which slots may keep what was added to them.
  auto pass = [&](float allowed, int32_t validCount) {
    GrannyStartPoseAccumulation(f.Pose);
    for (int i = 0; i < 3; ++i)
      GrannyAddWeightedBoneTransform(f.Pose, i, i, 1.0f, f.Chain.Skeleton, 0, moved);
    GrannyFinishPoseAccumulation(f.Pose, 0, 3, 0, validCount, f.Chain.Skeleton, allowed, nullptr);
  };
  // Allowed error 3.5: fade from 2.8 to 3.5. Errors 5 (kept), 3 (share t = 0.5/0.7 of rest), 1 (rest).
  pass(3.5f, 3);
  EXPECT_FLOAT_EQ(f.Slot(0).Position[0], 10.0f);
  float t = (3.5f - 3.0f) / (3.5f - 2.8f);
  // Here t is about 0.714, so x is 0.286 * 10 + 0.714 * 2, about 4.29.
  EXPECT_NEAR(f.Slot(1).Position[0], (1 - t) * 10 + t * 2, 1e-4f);
  EXPECT_FLOAT_EQ(f.Slot(2).Position[0], 0.0f);
  EXPECT_FLOAT_EQ(f.Slot(2).Position[1], 3.0f);
  // Error 1 is below the fade range, so the slot doesn't carry the current pass number and counts
  // as having no contribution, although one was offered.
  EXPECT_NE(f.Pose->Transforms[2].TraversalID, f.Pose->TraversalID);
  // Slots past the valid count take their rest transforms even with contributions.
  pass(0.0f, 1);
  EXPECT_FLOAT_EQ(f.Slot(0).Position[0], 10.0f);
  EXPECT_FLOAT_EQ(f.Slot(1).Position[0], 2.0f);
  // Without level-of-detail data nothing fades.
  f.Chain.Skeleton->LODType = 0;
  pass(3.5f, 3);
  EXPECT_FLOAT_EQ(f.Slot(2).Position[0], 10.0f);
}

TEST(LocalPose, PassNumbersWrapWithoutStaleMatches) {
  pose_fixture f;
  // The first start brings the number to its maximum and the second one would bring it to 0.
  f.Pose->TraversalID = std::numeric_limits<uint32_t>::max() - 1;
  GrannyStartPoseAccumulation(f.Pose);  // the largest value
  GrannyAddWeightedBoneTransform(f.Pose, 0, 0, 1.0f, f.Chain.Skeleton, 0, Translation(7, 0, 0));
  GrannyStartPoseAccumulation(f.Pose);  // wraps to 1, slots to 0
  // Zero is skipped because the slots are reset to it. A pass numbered 0 would take each reset
  // slot for a current one.
  EXPECT_EQ(f.Pose->TraversalID, 1u);
  EXPECT_EQ(f.Pose->Transforms[0].TraversalID, 0u);
  GrannyAddWeightedBoneTransform(f.Pose, 1, 1, 1.0f, f.Chain.Skeleton, 0, Translation(7, 0, 0));
  GrannyFinishPoseAccumulation(f.Pose, 0, 3, 0, 3, f.Chain.Skeleton, 0.0f, nullptr);
  EXPECT_FLOAT_EQ(f.Slot(0).Position[0], 0.0f);  // last pass's contribution is stale
  EXPECT_FLOAT_EQ(f.Slot(1).Position[0], 7.0f);
}

TEST(LocalPose, RejectedRangesChangeNothing) {
  pose_fixture f;
  GrannyStartPoseAccumulation(f.Pose);
  GrannyAddWeightedBoneTransform(f.Pose, 0, 0, 0.5f, f.Chain.Skeleton, 0, Translation(7, 0, 0));
  testing::log_capture log;
  // The first range runs backwards, the second ends past the three slots and the last begins
  // before slot 0. The third has a sound outer range and is refused for its inner pair, 2 and 2.
  for (auto range : {std::array<int32_t, 4>{3, 0, 0, 0}, {0, 4, 0, 3}, {0, 3, 2, 2}, {-1, 1, 0, 1}})
    GrannyFinishPoseAccumulation(f.Pose, range[0], range[1], range[2], range[3], f.Chain.Skeleton, 0,
                                 nullptr);
  EXPECT_EQ(log.Messages().size(), 4u);
  // This is still the weighted sum, 7 * 0.5. A finish that had run would have divided it back to
  // 7.
  EXPECT_FLOAT_EQ(f.Slot(0).Position[0], 3.5f);
}

TEST(LocalPose, DifferenceAndAttachment) {
  pose_fixture f;
  granny_local_pose* a = GrannyCreateLocalPose(3);
  granny_local_pose* b = GrannyCreateLocalPose(3);
  for (int i = 0; i < 3; ++i) {
    a->Transforms[i].Transform = Translation(5, 0, 0);
    b->Transforms[i].Transform = Translation(1, 0, 0);
    f.Pose->Transforms[i].Transform = f.Chain.Skeleton->Bones[i].LocalTransform;
  }
  // The root's x rests at 0 and gains 0.5 * (5 - 1) = 2.
  GrannyAddLocalPoseDifference(f.Pose, a, b, 0, 3, 0.5f);
  EXPECT_NEAR(f.Slot(0).Position[0], 2.0f, 1e-5f);  // half of the difference (4)
  testing::log_capture log;
  GrannyAddLocalPoseDifference(f.Pose, a, b, 0, 3, 1.5f);
  EXPECT_TRUE(log.Contains("Parameter check failed"));
  GrannyReleaseLocalPose(a);
  GrannyReleaseLocalPose(b);

  // The attachment matrix inverts the bone's world matrix built from the pose.
  granny_world_pose* world = GrannyCreateWorldPose(3);
  // The pose still includes the added difference, so its matrices differ from the rest ones and
  // the attachment has to come from the pose itself.
  GrannyComputeWorldPose(f.Chain.Skeleton, 0, 3, f.Pose, nullptr, world);
  float attachment[16], product[16];
  GrannyGetBoneAttachmentMatrix(f.Chain.Skeleton, 2, f.Pose, nullptr, attachment, nullptr, nullptr);
  MultiplyAffine(product, GrannyGetWorldPoseBoneMatrix(world, 2), attachment);
  ExpectNear(product, Identity4, 16);
  // A parent cycle ends with a refusal instead of walking for ever.
  f.Chain.Skeleton->Bones[0].ParentIndex = 2;
  // Bone 2 leads to 1, 1 to 0 and 0 now back to 2, so a walk up the parents never meets the -1
  // that would end it.
  GrannyGetBoneAttachmentMatrix(f.Chain.Skeleton, 2, f.Pose, nullptr, attachment, nullptr, nullptr);
  EXPECT_TRUE(log.Contains("Parameter check failed"));
  GrannyReleaseWorldPose(world);
}

TEST(WorldPose, ComposingFollowsTheFlags) {
  float parent[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};  // rotated 90 degrees, moved
  float out[16];
  granny_transform t;
  MakeIdentityTransform(&t);
  t.Position[0] = 99;  // flag clear: ignored
  ComposeBoneMatrix(t, parent, out);
  ExpectNear(out, parent, 16);
  t = Translation(1, 0, 0);
  ComposeBoneMatrix(t, parent, out);
  const float moved[3] = {5, 7, 7};  // one unit along the parent's x axis, which points along y
  ExpectNear(out + 12, moved, 3);
  // The first twelve elements are the axis rows, which a pure translation must leave as the
  // parent's.
  ExpectNear(out, parent, 12);
  std::memcpy(t.Orientation, RotateZ90, 16);
  t.Flags |= GrannyHasOrientation;
  float matrix[16], expected[16];
  TransformToMatrix4x4(matrix, t);
  // Vectors are rows, so the bone's own matrix is the left factor and the parent's the right one;
  // swapped, they would give a different translation.
  MultiplyAffine(expected, matrix, parent);
  ComposeBoneMatrix(t, parent, out);
  ExpectNear(out, expected, 16);
}

TEST(WorldPose, RestPoseCompositesAreTheIdentity) {
  chain c;
  granny_world_pose* world = GrannyCreateWorldPose(3);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(GrannyGetWorldPoseMatrixArray(world)) % 16, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(GrannyGetWorldPoseCompositeArray(world)) % 16, 0u);
  GrannyComputeRestWorldPose(c.Skeleton, 0, 3, nullptr, world);
  // A composite applies the inverse rest matrix and then the current world matrix, which cancel
  // when the bone is at rest.
  for (int i = 0; i < 3; ++i) ExpectNear(GrannyGetWorldPoseCompositeMatrix(world, i), Identity4, 16);
  // A root with no offset gets exactly its own matrix; an offset moves everything.
  float root[16];
  TransformToMatrix4x4(root, c.Skeleton->Bones[0].LocalTransform);
  ExpectNear(GrannyGetWorldPoseBoneMatrix(world, 0), root, 16);
  // The extra float lets the matrix begin one element into the array, so the call can't count on
  // the array's own start.
  float offset[17];
  std::memcpy(offset + 1, Identity4, sizeof(Identity4));
  offset[1 + 12] = 100;  // misaligned on purpose
  GrannyComputeRestWorldPose(c.Skeleton, 0, 3, offset + 1, world);
  // The hand rests at x = -1, and the offset of 100 moves it to 99.
  EXPECT_FLOAT_EQ(GrannyGetWorldPoseBoneMatrix(world, 2)[12], 99.0f);
  // Index 3 is one past the last bone and gives null, not an address beyond the matrices.
  EXPECT_EQ(GrannyGetWorldPoseBoneMatrix(world, 3), nullptr);
  GrannyReleaseWorldPose(world);
}

TEST(WorldPose, LevelOfDetailAndRefusals) {
  pose_fixture f;
  for (int i = 0; i < 3; ++i) f.Pose->Transforms[i].Transform = Translation(1, 1, 1);
  granny_world_pose* world = GrannyCreateWorldPose(3);
  // The pair 0 and 1 makes bone 0 the only one read from the pose.
  GrannyComputeWorldPoseLOD(f.Chain.Skeleton, 0, 3, 0, 1, f.Pose, nullptr, world);
  // Bone 0 from the pose, bones 1 and 2 from their rest transforms.
  const float arm[3] = {3, 1, 1};
  // Bone 0 is at (1, 1, 1) with no turn, and the arm's rest offset (2, 0, 0) takes it to (3, 1,
  // 1). Its pose value would have given (2, 2, 2).
  ExpectNear(GrannyGetWorldPoseBoneMatrix(world, 1) + 12, arm, 3);
  testing::log_capture log;
  GrannyComputeWorldPoseLOD(f.Chain.Skeleton, 3, 0, 0, 0, f.Pose, nullptr, world);
  EXPECT_EQ(log.Messages().size(), 1u);
  granny_world_pose* bare = CreateWorldPoseWithoutComposites(3);
  EXPECT_EQ(GrannyGetWorldPoseCompositeMatrix(bare, 0), nullptr);
  EXPECT_EQ(GrannyGetWorldPoseCompositeArray(bare), nullptr);
  GrannyComputeWorldPoseComposites(f.Chain.Skeleton, 0, 3, bare);
  // The count includes the refused range above, so this call added one message and the two
  // accessors that returned null added none.
  EXPECT_EQ(log.Messages().size(), 2u);
  GrannyReleaseWorldPose(bare);
  GrannyReleaseWorldPose(world);
}

}  // namespace
}  // namespace animation
