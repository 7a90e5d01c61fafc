// Track group and track searches, track masks, and fixed poses played under a control.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "animation/ControlledAnimation.h"
#include "animation/ControlledPose.h"
#include "animation/Curve.h"
#include "animation/tests/LogCapture.h"
#include "animation/tests/TwoBoneModel.h"

namespace animation {
namespace {

// Searches small hand-built track groups by name, rule and key, then plays fixed local poses on a
// two-bone model and reads the resulting world matrices. A curve made here only points at the
// caller's record, so the record must outlive it; the groups struct keeps record, tracks and group
// together for that reason. The pose tests start controls on the model instance and go through
// posed::Bone, which sets the clock, samples and returns a bone's matrix. They release their
// controls before the poses and the model go away.
granny_curve2 Identity(curve_data_DaIdentity* record) {
  granny_curve2 curve{};
  curve.CurveData = {CurveFormatTable[CurveDaIdentity].Type, record};
  return curve;
}

// Group points into Tracks and Vectors, and every curve points at None, all within this one
// object. A copy would still point into the original, so objects are built in place and handed on
// by pointer.
struct groups {
  curve_data_DaIdentity None{{CurveDaIdentity, 0}, 3};
  std::vector<granny_transform_track> Tracks;
  std::vector<granny_vector_track> Vectors;
  granny_track_group Group{};

  explicit groups(std::vector<const char*> names, int32_t flags = 0) {
    for (const char* name : names) {
      granny_transform_track t{};
      t.Name = const_cast<char*>(name);
      t.PositionCurve = t.OrientationCurve = t.ScaleShearCurve = Identity(&None);
      Tracks.push_back(t);
    }
    // Two tracks are named Blink and differ only in their keys, 7 and 9, so a search by name alone
    // could not tell them apart.
    const char* vectorNames[3] = {"Blink", "Smile", "Blink"};
    const uint32_t keys[3] = {7, 7, 9};
    for (int i = 0; i < 3; ++i) {
      granny_vector_track v{};
      v.Name = const_cast<char*>(vectorNames[i]);
      v.TrackKey = keys[i];
      v.Dimension = 1;
      v.ValueCurve = Identity(&None);
      Vectors.push_back(v);
    }
    Group.Name = const_cast<char*>("Hero");
    // Counts and pointers are taken only once the vectors are full, since adding a track could
    // move the array and leave the group with a stale pointer.
    Group.TransformTrackCount = static_cast<int32_t>(Tracks.size());
    Group.TransformTracks = Tracks.data();
    Group.VectorTrackCount = 3;
    Group.VectorTracks = Vectors.data();
    Group.AccumulationFlags = flags;
  }
};

TEST(TrackSearches, ByNameSortedOrNotAndCaseSensitive) {
  groups linear({"Spine", "Head", "Arm"});
  // The names must be passed in ascending order together with flag 0x2, because the constructor
  // does not sort them. The group above is out of order and leaves the flag clear.
  groups sorted({"Arm", "Head", "Leg", "Spine", "Tail"}, 0x2);
  struct search {
    const groups* In;
    const char* Name;
    int32_t Index;
  } cases[] = {
      {&linear, "Head", 1}, {&linear, "Arm", 2},  {&linear, "head", -1}, {&linear, "Hand", -1},
      {&sorted, "Arm", 0},  {&sorted, "Leg", 2},  {&sorted, "Tail", 4},  {&sorted, "Spine", 3},
      {&sorted, "Zed", -1}, {&sorted, "A", -1},   {&sorted, "leg", -1},
  };
  for (const search& c : cases) {
    // 99 is neither a valid index nor -1, so a search that fails without writing its result would
    // be noticed.
    int32_t index = 99;
    EXPECT_EQ(FindTrackByName(&c.In->Group, c.Name, &index), c.Index >= 0) << c.Name;
    EXPECT_EQ(index, c.Index) << c.Name;
  }
  int32_t index = 99;
  EXPECT_FALSE(FindTrackByName(nullptr, "Arm", &index));
  EXPECT_EQ(index, -1);

  // By rule: every track name is rewritten through the pattern before the comparison.
  groups prefixed({"L_Arm", "R_Arm"});
  // Through "R_*" the name R_Arm becomes Arm and matches at index 1; L_Arm does not become Arm and
  // is passed over.
  EXPECT_TRUE(FindTrackByRule(&prefixed.Group, "Arm", "R_*", &index));
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(FindTrackByRule(&prefixed.Group, "arm", "R_*", &index));
  EXPECT_EQ(index, -1);
}

TEST(TrackSearches, VectorTracksByNameAndKey) {
  groups g({"Root"});
  struct search {
    const char* Name;
    uint32_t Key;
    // Name and key must both match. Blink with key 9 has to go past the first Blink to index 2,
    // and Smile with key 9 fails although the name exists.
    int32_t Index;
  } cases[] = {{"Blink", 7, 0}, {"Blink", 9, 2}, {"Smile", 7, 1}, {"Smile", 9, -1}, {"blink", 7, -1}};
  for (const search& c : cases) {
    int32_t index = 99;
    EXPECT_EQ(FindVectorTrack(&g.Group, c.Name, c.Key, &index), c.Index >= 0) << c.Name << c.Key;
    EXPECT_EQ(index, c.Index) << c.Name << c.Key;
  }
  int32_t index = 99;
  EXPECT_FALSE(FindVectorTrack(nullptr, "Blink", 7, &index));
  EXPECT_EQ(index, -1);
}

TEST(TrackSearches, TrackGroupForModelIgnoresCaseAndSkipsUnnamedGroups) {
  groups a({"Root"}), b({"Root"}), c({"Root"});
  a.Group.Name = const_cast<char*>("HERO");
  // HERO equals Hero when case is ignored, so without this flag the search would stop at index 0
  // and not reach index 2.
  a.Group.AccumulationFlags = 0x8;  // not matched by name
  b.Group.Name = const_cast<char*>("villain");
  c.Group.Name = const_cast<char*>("hero");
  granny_track_group* list[3] = {&a.Group, &b.Group, &c.Group};
  granny_animation animation{};
  animation.TrackGroupCount = 3;
  animation.TrackGroups = list;
  int32_t index = 99;
  EXPECT_TRUE(FindTrackGroupForModel(&animation, "Hero", &index));
  EXPECT_EQ(index, 2);
  EXPECT_FALSE(FindTrackGroupForModel(&animation, "Nobody", &index));
  EXPECT_EQ(index, -1);
}

TEST(TrackSearches, KeyframedCurvesAndMaskWeights) {
  curve_data_DaIdentity none{{CurveDaIdentity, 0}, 3};
  std::vector<float> keys = {1, 2, 3, 4, 5, 6};
  curve_data_DaKeyframes32f keyframed{{CurveDaKeyframes32f, 0}, 3, 6, keys.data()};
  granny_transform_track track{};
  track.PositionCurve = track.OrientationCurve = track.ScaleShearCurve = Identity(&none);
  EXPECT_FALSE(TrackHasKeyframedCurve(&track));
  // Only one of the three curves changes, which is enough for the track to count. The type entry
  // and the record have to be set together, since the type tells how the record is read.
  track.ScaleShearCurve.CurveData = {CurveFormatTable[CurveDaKeyframes32f].Type, &keyframed};
  EXPECT_TRUE(TrackHasKeyframedCurve(&track));

  float weights[3] = {0.25f, 1.0f, 0.0f};
  // The fields are the default weight, the count and the weights. Index 7 lies beyond the three
  // entries and gets the default 0.5, while a stored 0 is returned as 0.
  granny_track_mask mask{0.5f, 3, weights};
  EXPECT_EQ(GetTrackMaskWeight(&mask, 0), 0.25f);
  EXPECT_EQ(GetTrackMaskWeight(&mask, 2), 0.0f);
  EXPECT_EQ(GetTrackMaskWeight(&mask, 7), 0.5f);
}

// The two-bone model with the arm one unit up, and a pose that moves both bones.
struct posed : two_bone_model {
  granny_local_pose* Source = GrannyCreateLocalPose(2);
  // Another name for the base's Pose, to set the sampling target apart from the pose being played.
  granny_local_pose*& Target = Pose;

  posed() {
    Bones[1].LocalTransform.Position[1] = 1;
    // The flag marks the position as in use, so it has to be set along with the value.
    Bones[1].LocalTransform.Flags = GrannyHasPosition;
    // One unit up in the bind pose means -1 in the inverse matrix.
    Bones[1].InverseWorld4x4[3][1] = -1;
    // The pose: root 4 along x, arm 3 up.
    for (int i = 0; i < 2; ++i) MakeIdentityTransform(&Source->Transforms[i].Transform);
    Source->Transforms[0].Transform.Position[0] = 4;
    Source->Transforms[0].Transform.Flags = GrannyHasPosition;
    Source->Transforms[1].Transform.Position[1] = 3;
    Source->Transforms[1].Transform.Flags = GrannyHasPosition;
  }
  ~posed() { GrannyReleaseLocalPose(Source); }
  // Returns a pointer into World, so the next call overwrites what an earlier one returned.
  // Elements 12 and 13 of the matrix are the bone's x and y.
  const float* Bone(float clock, int32_t bone) {
    GrannySetModelInstanceClock(Instance, clock);
    GrannySampleModelAnimationsIntoPose(Instance, 2, nullptr, Target, World);
    return GrannyGetWorldPoseBoneMatrix(World, bone);
  }
};

TEST(ControlledPoses, PlayAloneStraightIntoTheWorldPose) {
  posed p;
  granny_control* control = GrannyStartControlledPose(0.0f, 1.0f, p.Source, p.Instance, nullptr);
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(GetControlBindingLocalPose(ControlBindingsBegin(control)), p.Source);
  EXPECT_EQ(GetControlBindingAnimationBinding(ControlBindingsBegin(control)), nullptr);
  // The target pose is left alone: the world pose comes from the controlled pose itself.
  p.Target->Transforms[1].Weight = -7.0f;
  EXPECT_FLOAT_EQ(p.Bone(0.5f, 1)[12], 4.0f);
  EXPECT_FLOAT_EQ(p.Bone(0.5f, 1)[13], 3.0f);
  EXPECT_EQ(p.Target->Transforms[1].Weight, -7.0f);
  // The caller's pose may change between frames; the change plays.
  p.Source->Transforms[0].Transform.Position[0] = -2;
  EXPECT_FLOAT_EQ(p.Bone(0.6f, 1)[12], -2.0f);
  GrannyReleaseControl(control);
}

TEST(ControlledPoses, BlendWithWeightsAndMasks) {
  posed p;
  granny_control* full = GrannyStartControlledPose(0.0f, 1.0f, p.Source, p.Instance, nullptr);
  granny_local_pose* other = GrannyCreateLocalPose(2);
  for (int i = 0; i < 2; ++i) MakeIdentityTransform(&other->Transforms[i].Transform);
  granny_control* rest = GrannyStartControlledPose(0.0f, 1.0f, other, p.Instance, nullptr);
  // The second pose is all identity, so it adds weight but no offset and pulls the result toward
  // the origin.
  rest->Weight = 3.0f;
  // Weights 1 and 3: the root at 4 / 4, the arm at 3 / 4.
  EXPECT_NEAR(p.Bone(0.5f, 1)[12], 1.0f, 1e-5f);
  EXPECT_NEAR(p.Bone(0.5f, 1)[13], 0.75f, 1e-5f);
  // Masked out of the arm, the second pose leaves it to the first alone.
  float weights[2] = {1.0f, 0.0f};
  granny_track_mask mask{1.0f, 2, weights};
  EXPECT_TRUE(GrannySetControlModelMask(rest, p.Instance, &mask));
  // For the arm the second weight becomes 3 * 0 = 0, leaving 3 / 1 = 3. The root keeps mask weight
  // 1 and stays at 4 / 4 = 1.
  EXPECT_NEAR(p.Bone(0.5f, 1)[13], 3.0f, 1e-5f);
  EXPECT_NEAR(p.Bone(0.5f, 1)[12], 1.0f, 1e-5f);
  posed elsewhere;
  // The control was started on p's instance only, so a mask for another model's instance is
  // refused.
  EXPECT_FALSE(GrannySetControlModelMask(rest, elsewhere.Instance, &mask));
  GrannyReleaseControl(full);
  GrannyReleaseControl(rest);
  GrannyReleaseLocalPose(other);
}

TEST(ControlledPoses, DirectBuildChecksItsArguments) {
  posed p;
  granny_control* control = GrannyStartControlledPose(0.0f, 1.0f, p.Source, p.Instance, nullptr);
  granny_model_control_binding* b = ControlBindingsBegin(control);
  // Seventeen floats, so that offset + 1 still has a full matrix behind it and differs only in
  // being 4 bytes off the 16-byte boundary.
  alignas(16) float offset[17] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  testing::log_capture log;
  std::memset(p.World->WorldTransformBuffer, 0, sizeof(float) * 32);
  b->Callbacks->BuildDirect(b, 2, offset + 1, p.World, 0.0f);  // misaligned
  b->Callbacks->BuildDirect(b, -1, offset, p.World, 0.0f);
  b->Callbacks->BuildDirect(b, 2, nullptr, p.World, 0.0f);
  // One message for each bad call: misaligned offset, negative count, null offset.
  EXPECT_EQ(log.Messages().size(), 3u);
  EXPECT_TRUE(log.Contains("Parameter check failed"));
  // A finished world matrix has 1 in element 15. The buffer was zeroed first, so 0 here shows that
  // none of the refused calls wrote this matrix.
  EXPECT_EQ(p.World->WorldTransformBuffer[0][15], 0.0f);
  // More bones than the pose holds are cut to its count.
  b->Callbacks->BuildDirect(b, 9, offset, p.World, 0.0f);
  EXPECT_FLOAT_EQ(p.World->WorldTransformBuffer[1][13], 3.0f);
  GrannyReleaseControl(control);

  // Drops the earlier messages, so the one looked for next comes from starting a control without a
  // model instance.
  log.Clear();
  EXPECT_EQ(GrannyStartControlledPose(0.0f, 1.0f, p.Source, nullptr, nullptr), nullptr);
  EXPECT_TRUE(log.Contains("Unable to bind track group"));
}

}  // namespace
}  // namespace animation
