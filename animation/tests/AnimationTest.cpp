// Controlled animations and the animation binding cache, on a small model and animations built in memory.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <vector>

#include "animation/ControlledAnimation.h"
#include "animation/Curve.h"
#include "animation/Mirror.h"
#include "animation/tests/AnimationTestSupport.h"
#include "animation/tests/LogCapture.h"

namespace animation {
namespace {

using fixture::Half;

// Curves whose records live in the scene.
struct curves {
  std::deque<curve_data_DaK32fC32f> Records;
  std::deque<std::vector<float>> Arrays;
  curve_data_DaIdentity Identity3{{CurveDaIdentity, 0}, 3};
  curve_data_DaIdentity Identity4{{CurveDaIdentity, 0}, 4};
  curve_data_DaIdentity Identity9{{CurveDaIdentity, 0}, 9};

  granny_curve2 Spline(int32_t degree, int32_t dimension, std::vector<float> knots,
                       std::vector<float> controls) {
    Arrays.push_back(std::move(knots));
    std::vector<float>& k = Arrays.back();
    Arrays.push_back(std::move(controls));
    std::vector<float>& c = Arrays.back();
    Records.emplace_back();
    granny_curve2 curve{};
    GrannyCurveMakeStaticDaK32fC32f(&curve, &Records.back(), static_cast<int32_t>(k.size()), degree,
                                    dimension, k.data(), c.data());
    return curve;
  }
  granny_curve2 None(int32_t dimension) {
    granny_curve2 curve{};
    curve_data_DaIdentity* record = dimension == 3 ? &Identity3 : dimension == 4 ? &Identity4 : &Identity9;
    curve.CurveData = {CurveFormatTable[CurveDaIdentity].Type, record};
    return curve;
  }
};

// A two-bone model "Hero" (Root, Arm one unit up) and animations with one track group each.
struct scene {
  curves Curves;
  granny_bone Bones[2]{};
  granny_skeleton Skeleton{};
  granny_model Model{};
  std::deque<std::vector<granny_transform_track>> Tracks;
  std::deque<granny_track_group> Groups;
  std::deque<granny_track_group*> GroupPointers;
  std::deque<granny_animation> Animations;

  scene() {
    const char* names[2] = {"Root", "Arm"};
    for (int i = 0; i < 2; ++i) {
      Bones[i].Name = const_cast<char*>(names[i]);
      Bones[i].ParentIndex = i - 1;
      MakeIdentityTransform(&Bones[i].LocalTransform);
      for (int k = 0; k < 4; ++k) Bones[i].InverseWorld4x4[k][k] = 1;
    }
    Bones[1].LocalTransform.Position[1] = 1;
    Bones[1].LocalTransform.Flags = GrannyHasPosition;
    Bones[1].InverseWorld4x4[3][1] = -1;
    Skeleton.BoneCount = 2;
    Skeleton.Bones = Bones;
    Model.Name = const_cast<char*>("Hero");
    Model.Skeleton = &Skeleton;
  }

  granny_transform_track Track(const char* name, granny_curve2 position, granny_curve2 orientation) {
    granny_transform_track t{};
    t.Name = const_cast<char*>(name);
    t.PositionCurve = position;
    t.OrientationCurve = orientation;
    t.ScaleShearCurve = Curves.None(9);
    return t;
  }

  // The root moves along x from 0 to 2 over the second; the arm turns a quarter about z.
  granny_animation* Walk(int32_t accumulation = 0, const char* groupName = "hero") {
    return Animation("Walk", groupName, accumulation,
                     {Track("Root", Curves.Spline(1, 3, {0, 1}, {0, 0, 0, 2, 0, 0}), Curves.None(4)),
                      Track("Arm", Curves.None(3), Curves.Spline(0, 4, {0}, {0, 0, Half, Half}))});
  }
  granny_animation* Slide() {
    return Animation("Slide", "Hero", 0,
                     {Track("Root", Curves.Spline(0, 3, {0}, {10, 0, 0}), Curves.None(4))});
  }
  granny_animation* Animation(const char* name, const char* groupName, int32_t accumulation,
                              std::vector<granny_transform_track> tracks) {
    Tracks.push_back(std::move(tracks));
    granny_track_group group{};
    group.Name = const_cast<char*>(groupName);
    group.TransformTrackCount = static_cast<int32_t>(Tracks.back().size());
    group.TransformTracks = Tracks.back().data();
    group.AccumulationFlags = accumulation;
    Groups.push_back(group);
    GroupPointers.push_back(&Groups.back());
    granny_animation animation{};
    animation.Name = const_cast<char*>(name);
    animation.Duration = 1.0f;
    animation.TimeStep = 0.5f;
    animation.TrackGroupCount = 1;
    animation.TrackGroups = &GroupPointers.back();
    Animations.push_back(animation);
    return &Animations.back();
  }
};

struct player {
  granny_model_instance* Instance;
  granny_local_pose* Pose;
  granny_world_pose* World;
  explicit player(const granny_model* model)
      : Instance(GrannyCreateModelInstance(model)),
        Pose(GrannyCreateLocalPose(2)),
        World(GrannyCreateWorldPose(2)) {}
  ~player() {
    GrannyReleaseModelInstance(Instance);
    GrannyReleaseLocalPose(Pose);
    GrannyReleaseWorldPose(World);
  }
  const float* Sample(float clock) {
    GrannySetModelInstanceClock(Instance, clock);
    GrannySampleModelAnimationsIntoPose(Instance, 2, nullptr, Pose, World);
    return GrannyGetWorldPoseBoneMatrix(World, 0);
  }
};

TEST(ControlledAnimations, OneAnimationPlaysStraightIntoTheWorldPose) {
  scene s;
  player p(&s.Model);
  granny_control* walk = GrannyStartControlledAnimation(0.0f, s.Walk(), p.Instance);
  ASSERT_NE(walk, nullptr);
  const float* root = p.Sample(0.5f);
  EXPECT_NEAR(root[12], 1.0f, 1e-5f);
  // The arm keeps no position of its own (its track has none) and turns a quarter about z.
  const float* arm = GrannyGetWorldPoseBoneMatrix(p.World, 1);
  EXPECT_NEAR(arm[12], 1.0f, 1e-5f);
  EXPECT_NEAR(arm[1], 1.0f, 1e-5f);
  // Composites carry a rest-pose point of the arm, (0, 1, 0), to where the arm now stands, (1, 0, 0).
  const float* composite = GrannyGetWorldPoseCompositeMatrix(p.World, 1);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(composite[4 + c] + composite[12 + c], c == 0 ? 1.0f : 0.0f, 1e-5f);
  GrannyReleaseControl(walk);
}

TEST(ControlledAnimations, TwoAnimationsBlendByWeightAndEase) {
  scene s;
  player p(&s.Model);
  granny_control* walk = GrannyStartControlledAnimation(0.0f, s.Walk(), p.Instance);
  granny_control* slide = GrannyStartControlledAnimation(0.0f, s.Slide(), p.Instance);
  ASSERT_NE(slide, nullptr);
  EXPECT_NEAR(p.Sample(0.5f)[12], 5.5f, 1e-4f);  // (1 + 10) / 2
  // Slide eases in over the next second: at its start it adds nothing, at its middle half its weight.
  GrannyStartControlEaseIn(slide, 1.0f, false);
  EXPECT_NEAR(p.Sample(0.5f)[12], 1.0f, 1e-4f);
  float w = GrannyComputeControlEaseFactor(slide);
  EXPECT_EQ(w, 0.0f);
  GrannySetModelInstanceClock(p.Instance, 1.0f);
  w = GrannyComputeControlEaseFactor(slide);
  EXPECT_NEAR(w, 0.5f, 0.01f);
  GrannySampleModelAnimationsIntoPose(p.Instance, 2, nullptr, p.Pose, p.World);
  // Walk is past its only loop at 1 s: the root stands at 2.
  EXPECT_NEAR(GrannyGetWorldPoseBoneMatrix(p.World, 0)[12], (2.0f + 10.0f * w) / (1.0f + w), 1e-3f);
  // A completed control is released with the instance's complete controls.
  GrannySetControlCompletionTime(walk, 1.0f);
  GrannyReleaseCompletedModelControls(p.Instance);
  EXPECT_EQ(InstanceBindingsBegin(p.Instance)->Control, slide);
  GrannyReleaseControl(slide);
}

TEST(ControlledAnimations, MissingTrackGroupIsReported) {
  scene s;
  player p(&s.Model);
  testing::log_capture log;
  EXPECT_EQ(GrannyStartControlledAnimation(0.0f, s.Walk(0, "Villain"), p.Instance), nullptr);
  EXPECT_TRUE(log.Contains("Unable to find matching track_group for Model: \"Hero\" in Animation: \"Walk\""));
}

TEST(ControlledAnimations, RootMotionFromTheRootTrack) {
  scene s;
  player p(&s.Model);
  granny_control* walk = GrannyStartControlledAnimation(0.0f, s.Walk(4), p.Instance);
  GrannyChangeControlLoopCount(walk, 0);
  float t[3], r[3];
  struct step {
    float Clock, Seconds, Expected;
  };
  // Forwards inside a loop, then across a loop end (1 s at 2 units a second plus the quarter).
  for (step st : {step{0.25f, 0.25f, 0.5f}, step{1.5f, 1.25f, 2.5f}}) {
    GrannySetModelInstanceClock(p.Instance, st.Clock);
    GrannyGetModelRootMotion(p.Instance, st.Seconds, t, r, false);
    EXPECT_NEAR(t[0], st.Expected, 1e-4f) << st.Clock;
  }
  // Backwards the motion has the opposite sign.
  GrannyChangeControlSpeed(walk, -1.0f);
  GrannySetModelInstanceClock(p.Instance, 1.75f);
  GrannyGetModelRootMotion(p.Instance, 0.25f, t, r, false);
  EXPECT_NEAR(t[0], -0.5f, 1e-4f);
  // The pose keeps the root at the origin: its motion goes to the model matrix instead.
  GrannySampleModelAnimationsRange(p.Instance, 0, 2, p.Pose, 0.0f, nullptr);
  EXPECT_EQ(p.Pose->Transforms[0].Transform.Position[0], 0.0f);
  GrannyReleaseControl(walk);

  // Constant motion: the track group's loop translation, spread over the duration.
  granny_animation* glide = s.Walk(1);
  s.Groups.back().LoopTranslation[2] = 4.0f;
  granny_control* c = GrannyStartControlledAnimation(10.0f, glide, p.Instance);
  GrannySetModelInstanceClock(p.Instance, 10.5f);
  GrannyGetModelRootMotion(p.Instance, 0.5f, t, r, false);
  EXPECT_NEAR(t[2], 2.0f, 1e-5f);
  GrannyReleaseControl(c);
}

// Starts the walk on an instance through the builder, with the entry's mirror and rebasing set first.
granny_control* StartWalk(granny_animation* walk, granny_model_instance* instance,
                          const granny_mirror_specification* mirror, const granny_model* fromBasis,
                          const granny_model* toBasis) {
  granny_controlled_animation_builder* builder = GrannyOpenAnimationBuilder(0.0f, walk);
  GrannyBindBuilderTrackGroup(builder, 0, instance);
  builder->TrackGroups[0].MirrorSpecification = mirror;
  builder->TrackGroups[0].ID.FromBasis = fromBasis;
  builder->TrackGroups[0].ID.ToBasis = toBasis;
  return GrannyCloseAnimationBuilder(builder);
}

TEST(ControlledAnimations, MirroredPlaybackReflectsThePose) {
  scene s;
  granny_animation* walk = s.Walk();
  player plain(&s.Model), mirrored(&s.Model);
  granny_mirror_specification* spec = GrannyCreateMirrorSpecification(2, 0);
  granny_control* a = StartWalk(walk, plain.Instance, nullptr, nullptr, nullptr);
  granny_control* b = StartWalk(walk, mirrored.Instance, spec, nullptr, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(ControlBindingsBegin(b)->Callbacks->IsMirrored(ControlBindingsBegin(b)));
  plain.Sample(0.5f);
  mirrored.Sample(0.5f);
  // Each world matrix is the plain one seen through the x mirror: x row and column negated.
  for (int32_t bone = 0; bone < 2; ++bone) {
    const float* p = GrannyGetWorldPoseBoneMatrix(plain.World, bone);
    const float* m = GrannyGetWorldPoseBoneMatrix(mirrored.World, bone);
    for (int row = 0; row < 4; ++row)
      for (int col = 0; col < 4; ++col) {
        float sign = ((row == 0) != (col == 0)) ? -1.0f : 1.0f;
        EXPECT_NEAR(m[row * 4 + col], sign * p[row * 4 + col], 1e-5f) << bone << " " << row << col;
      }
  }
  EXPECT_NEAR(GrannyGetWorldPoseBoneMatrix(mirrored.World, 0)[12], -1.0f, 1e-5f);
  GrannyReleaseControl(a);
  GrannyReleaseControl(b);
  ANIM_FREE(spec);
}

TEST(ControlledAnimations, RebasedPlaybackCarriesTheAnimationOntoAnotherSkeleton) {
  scene s, tall;
  // The other model's arm rests two units up and turned about z.
  tall.Bones[1].LocalTransform.Position[1] = 2.0f;
  tall.Bones[1].LocalTransform.Orientation[2] = 0.38268343f;
  tall.Bones[1].LocalTransform.Orientation[3] = 0.9238795f;
  tall.Bones[1].LocalTransform.Flags = GrannyHasPosition | GrannyHasOrientation;
  granny_animation* walk = s.Walk();
  player plain(&tall.Model), rebased(&tall.Model);
  granny_control* a = StartWalk(walk, plain.Instance, nullptr, nullptr, nullptr);
  granny_control* b = StartWalk(walk, rebased.Instance, nullptr, &s.Model, &tall.Model);
  granny_animation_binding* binding = GetControlBindingAnimationBinding(ControlBindingsBegin(b));
  ASSERT_NE(binding->Retargeter, nullptr);
  EXPECT_EQ(binding->Retargeter->UseCount, 1);
  for (player* p : {&plain, &rebased}) {
    GrannySetModelInstanceClock(p->Instance, 0.5f);
    GrannySampleModelAnimationsRange(p->Instance, 0, 2, p->Pose, 0.0f, nullptr);
  }
  for (int32_t bone = 0; bone < 2; ++bone) {
    granny_transform want;
    RebaseTransform(&want, plain.Pose->Transforms[bone].Transform, binding->Retargeter->RebaseTransforms[bone]);
    const granny_transform& got = rebased.Pose->Transforms[bone].Transform;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got.Position[i], want.Position[i], 1e-5f) << bone;
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got.Orientation[i], want.Orientation[i], 1e-5f) << bone;
  }
  // The arm's track holds no position: rebased, it sits at the tall arm's rest position less the source
  // arm's unit, turned with the tall arm: (0, 2) + (sin 45, -cos 45).
  EXPECT_NEAR(rebased.Pose->Transforms[1].Transform.Position[0], Half, 1e-5f);
  EXPECT_NEAR(rebased.Pose->Transforms[1].Transform.Position[1], 2.0f - Half, 1e-5f);
  GrannyReleaseControl(a);
  GrannyReleaseControl(b);
}

TEST(AnimationBindings, SharedByEqualIdentifiersAndFreedWithTheLastUse) {
  scene s;
  granny_animation* walk = s.Walk();
  player a(&s.Model), b(&s.Model);
  animation_binding_cache_counts before = GetAnimationBindingCacheCounts();
  granny_control* ca = GrannyStartControlledAnimation(0.0f, walk, a.Instance);
  granny_control* cb = GrannyStartControlledAnimation(0.0f, walk, b.Instance);
  granny_animation_binding* binding = GetControlBindingAnimationBinding(ControlBindingsBegin(ca));
  EXPECT_EQ(GetControlBindingAnimationBinding(ControlBindingsBegin(cb)), binding);
  EXPECT_EQ(binding->UsedBy, 2);
  EXPECT_EQ(GetAnimationBindingCacheCounts().Bindings, before.Bindings + 1);
  EXPECT_TRUE(IsAnimationBindingInUse(walk));
  testing::log_capture log;
  FlushAllBindingsForAnimation(walk);
  EXPECT_TRUE(log.Contains("FlushAllBindingsForAnimation() tried to flush an animation still in use (Walk)"));
  GrannyReleaseControl(ca);
  EXPECT_EQ(binding->UsedBy, 1);
  GrannyReleaseControl(cb);
  // With no unused bindings kept, the last release frees it at once.
  EXPECT_EQ(GrannyGetMaximumUnusedBindings(), 0);
  EXPECT_EQ(GetAnimationBindingCacheCounts().Bindings, before.Bindings);
  EXPECT_EQ(GrannyFirstUnusedAnimationBinding(), nullptr);
  EXPECT_FALSE(IsAnimationBindingInUse(walk));

  granny_animation_binding_identifier x, y;
  InitBindingIdentifier(&x, walk, 0);
  y = x;
  y.BonePattern = "B*";
  EXPECT_NE(CompareBindingIdentifiers(x, y), 0);
  y.BonePattern = "*";
  EXPECT_EQ(CompareBindingIdentifiers(x, y), 0);
}

TEST(AnimationBindings, BoundTracksKindsAndSignModes) {
  scene s;
  // The root turns from one hemisphere into the other; the arm's keys sit opposite its rest orientation.
  granny_animation* turn = s.Animation(
      "Turn", "Hero", 0,
      {s.Track("Root", s.Curves.None(3), s.Curves.Spline(1, 4, {0, 1}, {0, 0, 0, 1, 0, 0, Half, -Half})),
       s.Track("Arm", s.Curves.None(3), s.Curves.Spline(1, 4, {0, 1}, {0, 0, 0, -1, 0, 0, 0.1f, -0.99f}))});
  granny_animation_binding_identifier id;
  InitBindingIdentifier(&id, turn, 0);
  id.OnModel = &s.Model;
  granny_animation_binding* b = AcquireAnimationBinding(id);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->TrackBindings[0].QuaternionMode, QuatBlendNearRest);
  EXPECT_EQ(b->TrackBindings[1].QuaternionMode, QuatBlendInverted);
  EXPECT_EQ(b->TrackBindings[0].CurveKinds, CurveKindSpline << 2);
  ReleaseAnimationBindingUse(b);

  // A mapping sends tracks to bones; a bone named by two tracks takes the higher index; a bone no track
  // names has none.
  granny_animation* mapped = s.Animation(
      "Mapped", "Hero", 0,
      {s.Track("A", s.Curves.None(3), s.Curves.None(4)), s.Track("B", s.Curves.None(3), s.Curves.None(4))});
  const int32_t mapping[2] = {0, 0};
  InitBindingIdentifier(&id, mapped, 0);
  id.OnModel = &s.Model;
  id.TrackMapping = mapping;
  b = AcquireAnimationBinding(id);
  EXPECT_EQ(b->TrackBindings[0].SourceTrackIndex, 1);
  EXPECT_EQ(b->TrackBindings[1].SourceTrackIndex, -1);
  EXPECT_EQ(b->TrackBindings[1].SourceTrack, nullptr);
  ReleaseAnimationBindingUse(b);
}

// The cache walks in identifier order: all bindings, one animation's, and from a given identifier on.
TEST(AnimationBindings, WalksFollowIdentifierOrder) {
  scene s;
  granny_animation* walk = s.Walk();
  granny_animation* slide = s.Slide();
  granny_model other = s.Model;
  std::vector<granny_animation_binding*> held;
  for (granny_animation* a : {slide, walk})
    for (const granny_model* m : {&s.Model, &other}) {
      granny_animation_binding_identifier id;
      InitBindingIdentifier(&id, a, 0);
      id.OnModel = m;
      held.push_back(AcquireAnimationBinding(id));
      ASSERT_NE(held.back(), nullptr);
    }
  std::vector<granny_animation_binding*> all;
  for (granny_animation_binding* b = GrannyFirstAnimationBinding(); b; b = GrannyNextAnimationBinding(b))
    all.push_back(b);
  ASSERT_GE(all.size(), 4u);
  for (size_t i = 1; i < all.size(); ++i) EXPECT_LT(CompareBindingIdentifiers(all[i - 1]->ID, all[i]->ID), 0) << i;

  for (granny_animation* a : {walk, slide}) {
    std::vector<granny_animation_binding*> mine;
    for (granny_animation_binding* b = FirstBindingOfAnimation(a); b; b = NextBindingOfAnimation(a, b))
      mine.push_back(b);
    ASSERT_EQ(mine.size(), 2u) << a->Name;
    for (granny_animation_binding* b : mine) EXPECT_EQ(b->ID.Animation, a);
    EXPECT_LT(CompareBindingIdentifiers(mine[0]->ID, mine[1]->ID), 0);
    // From the first one's own identifier the search finds it; from just past it, the second.
    EXPECT_EQ(FindFirstBindingAtOrAfter(mine[0]->ID), mine[0]);
    granny_animation_binding_identifier past = mine[0]->ID;
    past.ToBasis = reinterpret_cast<const granny_model*>(1);
    EXPECT_EQ(FindFirstBindingAtOrAfter(past), mine[1]);
  }
  granny_animation none{};
  EXPECT_EQ(FirstBindingOfAnimation(&none), nullptr);
  for (granny_animation_binding* b : held) ReleaseAnimationBindingUse(b);
}

// LOD errors go back into the track group's error array, raised only where asked, for one binding or
// for every binding of a control.
TEST(AnimationBindings, LODErrorsAreStoredBackIntoTheTrackGroup) {
  scene s;
  granny_animation* walk = s.Walk();
  float errors[2] = {0.5f, 0.25f};
  s.Groups.back().TransformLODErrors = errors;
  s.Groups.back().TransformLODErrorCount = 2;
  player p(&s.Model);
  granny_control* c = GrannyStartControlledAnimation(0.0f, walk, p.Instance);
  granny_animation_binding* b = GetControlBindingAnimationBinding(ControlBindingsBegin(c));
  ApplyTrackGroupLODErrors(b, 2.0f);  // bound errors 1.0 and 0.5
  struct Case {
    float stored[2];
    float scale;
    bool raiseOnly;
    float expected[2];
  } cases[] = {
      {{0.9f, 0.1f}, 1.0f, true, {1.0f, 0.5f}},
      {{2.0f, 0.1f}, 1.0f, true, {2.0f, 0.5f}},
      {{2.0f, 2.0f}, 0.5f, false, {0.5f, 0.25f}},
  };
  for (const Case& k : cases) {
    for (bool throughControl : {false, true}) {
      std::memcpy(errors, k.stored, sizeof(errors));
      if (throughControl)
        StoreControlLODErrors(c, k.scale, k.raiseOnly);
      else
        StoreBindingLODErrors(b, k.scale, k.raiseOnly);
      EXPECT_FLOAT_EQ(errors[0], k.expected[0]) << k.scale << " " << k.raiseOnly << " " << throughControl;
      EXPECT_FLOAT_EQ(errors[1], k.expected[1]) << k.scale << " " << k.raiseOnly << " " << throughControl;
    }
  }
  GrannyReleaseControl(c);
}

int32_t CompareExactly(const char* a, const char* b) { return std::strcmp(a, b); }

// With a comparison installed, tracks are found by bone name whatever the patterns say.
TEST(AnimationBindings, ComparisonCallbackMeansPlainNames) {
  scene s;
  granny_animation* walk = s.Walk();
  granny_animation_binding_identifier id;
  InitBindingIdentifier(&id, walk, 0);
  id.OnModel = &s.Model;
  id.BonePattern = "Nothing*";
  granny_animation_binding* b = AcquireAnimationBinding(id);
  EXPECT_EQ(b->TrackBindings[0].SourceTrackIndex, -1) << "the pattern matches no bone";
  ReleaseAnimationBindingUse(b);
  GrannySetStringComparisonCallback(&CompareExactly);
  b = AcquireAnimationBinding(id);
  GrannySetStringComparisonCallback(nullptr);
  EXPECT_EQ(b->TrackBindings[0].SourceTrackIndex, 0);
  EXPECT_EQ(b->TrackBindings[1].SourceTrackIndex, 1);
  ReleaseAnimationBindingUse(b);
}

TEST(AnimationBindings, UnsafeCurvesPlayAsTheIdentity) {
  scene s;
  // An orientation curve of three components on a four-component track would overrun the sample.
  granny_animation* bad =
      s.Animation("Bad", "Hero", 0,
                  {s.Track("Root", s.Curves.None(3), s.Curves.Spline(1, 3, {0, 1}, {1, 2, 3, 4, 5, 6}))});
  player p(&s.Model);
  granny_control* c = GrannyStartControlledAnimation(0.0f, bad, p.Instance);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(GetControlBindingAnimationBinding(ControlBindingsBegin(c))->TrackBindings[0].CurveKinds, 0);
  const float* root = p.Sample(0.5f);
  EXPECT_FLOAT_EQ(root[0], 1.0f);
  GrannyReleaseControl(c);
}

}  // namespace
}  // namespace animation
