// Playback controls and their bindings to model instances: clocks, loops, easing, release, sampling
// through the binding operations and root motion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "animation/Control.h"
#include "animation/tests/LogCapture.h"
#include "animation/tests/TwoBoneModel.h"

namespace animation {
namespace {

// A fresh control is active, plays once at normal speed and belongs to no instance. The last call
// also requires that releasing null does nothing harmful.
TEST(Controls, NewControlDefaults) {
  granny_control* c = GrannyNewControl(3.0f, 2.0f);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Flags, static_cast<uint32_t>(ControlActive));
  EXPECT_EQ(c->LoopCount, 1);
  EXPECT_FLOAT_EQ(c->Speed, 1.0f);
  EXPECT_EQ(c->EaseInCurve, 0xFFFF0000u);
  EXPECT_EQ(c->EaseOutCurve, 0x0000FFFFu);
  EXPECT_TRUE(GrannyIsControlUnbound(c));
  EXPECT_FALSE(GrannyIsControlComplete(c));  // no completion check yet, whatever the clock
  GrannyReleaseControl(c);
  GrannyReleaseControl(nullptr);
}

// Each row starts a control at clock 0 with a duration of 2, moves the clock by Delta and checks
// the local clock and loop index that come out. Later parts push the same calls to the limits of
// duration and loop count.
TEST(Controls, LoopsAndTheWrapRule) {
  struct row {
    const char* What;
    // 0 means looping without end; other values limit the loops that can be entered.
    int32_t LoopCount;
    int32_t LoopIndex;
    float Speed;
    float Delta;  // global seconds, duration 2
    float Local;
    int32_t Index;
  };
  // In each row Local + Index * 2 equals LoopIndex * 2 + Delta * Speed, so wrapping moves whole
  // loops into the index and loses no time. For 4.5 that is 0.5 + 2 * 2. Exactly one loop back
  // gives 2.0 + (-2) * 2 = -2.0: the clock lands on the end of loop -2, not on the start of loop
  // -1. At the first or last loop of a finite count the clock runs outside 0 to 2 instead of
  // wrapping.
  const row rows[] = {
      {"played past a single loop", 1, 0, 1, 2.5f, 2.5f, 0},
      {"looping forwards", 0, 0, 1, 4.5f, 0.5f, 2},
      {"a quarter before the start", 0, 0, 1, -0.5f, 1.5f, -1},
      {"exactly one loop back", 0, 0, 1, -2.0f, 2.0f, -2},
      {"backwards on the first of three loops", 3, 0, -1, 0.5f, -0.5f, 0},
      {"backwards from the second loop", 3, 1, -1, 0.5f, 1.5f, 0},
      {"finite count stops on its last loop", 3, 0, 1, 9.0f, 5.0f, 2},
      {"double speed", 0, 0, 2, 1.5f, 1.0f, 1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.What);
    granny_control* c = GrannyNewControl(0.0f, 2.0f);
    GrannyChangeControlLoopCount(c, r.LoopCount);
    GrannySetControlLoopIndex(c, r.LoopIndex);
    c->Speed = r.Speed;
    GrannySetControlClock(c, r.Delta);
    EXPECT_FLOAT_EQ(GrannyAdvanceControlLocalClock(c), r.Local);
    EXPECT_EQ(GrannyReadControlLoopIndex(c), r.Index);
    GrannyReleaseControl(c);
  }
  granny_control* c = GrannyNewControl(0.0f, 2.0f);
  GrannySetControlClock(c, 2.5f);
  // The unclamped clock stands at 2.5 here, as in the first row; the clamped reading stops at the
  // duration.
  EXPECT_FLOAT_EQ(GrannyGetControlClampedLocalClock(c), 2.0f);
  // Both start as true so that the false results can only come from the call.
  bool under = true, over = true;
  GrannyGetControlLoopState(c, &under, &over);
  EXPECT_FALSE(under);
  EXPECT_FALSE(over);
  // A duration of 0 never wraps, and nothing fails.
  c->LocalDuration = 0.0f;
  GrannyChangeControlLoopCount(c, 0);
  GrannySetControlClock(c, 100.0f);
  EXPECT_FLOAT_EQ(GrannyAdvanceControlLocalClock(c), 100.0f);
  // A clock run far past the loop count of 32 bits keeps a valid loop index.
  c->LocalDuration = 1e-30f;
  GrannySetControlClock(c, 200.0f);
  GrannyAdvanceControlLocalClock(c);
  // 200 / 1e-30 is about 2e32 loops, far more than an int32_t holds, so the index has to stop at
  // the largest value.
  EXPECT_EQ(c->LoopIndex, INT32_MAX);
  GrannyReleaseControl(c);
}

// Speed changes keep the remaining local time, so the global time left scales by old speed over
// new. From clock 10, going from 1 to 2 halves each distance: completion 14 becomes 10 + 4 / 2 =
// 12, and the ease-in from 12 to 16 becomes 11 to 13.
TEST(Controls, SpeedChangesRescaleFollowingClocks) {
  granny_control* c = GrannyNewControl(10.0f, 2.0f);
  GrannySetControlCompletionTime(c, 14.0f);
  // Has to come after the completion time is set, because setting it switches the following off
  // again.
  GrannySetControlCompletionFollowsSpeed(c, true);
  GrannyDefineControlEaseInCurve(c, 12.0f, 16.0f, 0, 0, 1, 1);
  GrannyEnableControlEaseIn(c, true);
  GrannySetControlEaseFollowsSpeed(c, true);
  GrannyChangeControlSpeed(c, 2.0f);
  EXPECT_FLOAT_EQ(c->CompletionClock, 12.0f);
  EXPECT_FLOAT_EQ(c->EaseInStartClock, 11.0f);
  EXPECT_FLOAT_EQ(c->EaseInEndClock, 13.0f);
  // Setting the completion time stops it following the speed.
  GrannySetControlCompletionTime(c, 20.0f);
  GrannyChangeControlSpeed(c, 4.0f);
  // Were it still following, doubling the speed would have moved it to 10 + 10 / 2 = 15.
  EXPECT_FLOAT_EQ(c->CompletionClock, 20.0f);
  testing::log_capture log;
  GrannyChangeControlSpeed(c, 0.0f);
  EXPECT_TRUE(log.Contains("Control speed of 0, cannot properly recompute local clock!"));
  GrannySetControlClock(c, 20.0f);
  // Reaching the completion time exactly is enough to count as complete. The next call then frees
  // the control, so it must not be used afterwards.
  EXPECT_TRUE(GrannyIsControlComplete(c));
  EXPECT_TRUE(GrannyReleaseControlIfComplete(c));
}

// Covers one curve alone, fades started from the current clock, and both curves together. Outside
// its time span a curve holds its end value: 1 before 10.0 and 0 after 10.3.
TEST(Controls, EaseCurves) {
  granny_control* c = GrannyNewControl(0.0f, 1.0f);
  GrannyDefineControlEaseOutCurve(c, 10.0f, 10.3f, 1, 1, 0, 0);
  GrannyEnableControlEaseOut(c, true);
  struct point {
    float Clock, Factor;
  };
  for (point p : {point{9.0f, 1.0f}, point{10.15f, 0.5f}, point{10.3f, 0.0f}, point{11.0f, 0.0f}}) {
    GrannySetControlClock(c, p.Clock);
    EXPECT_NEAR(GrannyComputeControlEaseFactor(c), p.Factor, 1e-5f) << p.Clock;
  }
  c->Weight = 0.5f;
  GrannySetControlClock(c, 10.15f);
  // The base weight and the ease factor multiply: 0.5 * 0.5.
  EXPECT_NEAR(GrannyComputeControlWeight(c), 0.25f, 1e-5f);
  // Fading in from the present factor; without it the curve starts at 0.
  float end = GrannyStartControlEaseIn(c, 1.0f, true);
  // The returned value is the clock at which the fade ends, 10.15 + 1.
  EXPECT_FLOAT_EQ(end, 11.15f);
  EXPECT_NEAR(GrannyComputeControlEaseFactor(c), 0.5f, 0.003f);
  GrannyStartControlEaseIn(c, 1.0f, false);
  EXPECT_NEAR(GrannyComputeControlEaseFactor(c), 0.0f, 1e-6f);
  GrannySetControlClock(c, 12.0f);
  EXPECT_FLOAT_EQ(GrannyComputeControlEaseFactor(c), 1.0f);
  // Fade-out first, then a line to where the fade-in starts.
  GrannyDefineControlEaseOutCurve(c, 0.0f, 1.0f, 1, 1, 0, 0);
  GrannyDefineControlEaseInCurve(c, 3.0f, 4.0f, 0.5f, 0.5f, 1, 1);
  c->Flags |= ControlEaseIn | ControlEaseOut;
  GrannySetControlClock(c, 2.0f);
  // Clock 2 is halfway between the fade-out's end at 1 with value 0 and the fade-in's start at 3
  // with value 0.5, so the line gives 0.25.
  EXPECT_NEAR(GrannyComputeControlEaseFactor(c), 0.25f, 0.003f);
  GrannySetControlClock(c, 5.0f);
  EXPECT_FLOAT_EQ(GrannyComputeControlEaseFactor(c), 1.0f);
  c->Flags &= ~static_cast<uint32_t>(ControlActive);
  // Clearing the active flag overrides the rest: the base weight is still 0.5 and the ease factor
  // 1.
  EXPECT_FLOAT_EQ(GrannyComputeControlWeight(c), 0.0f);
  EXPECT_FALSE(GrannyIsControlContributing(c));
  GrannyReleaseControl(c);
}

// A binding kind for tests: adds a fixed translation to every bone of its range.
struct fixed_source {
  float Move[3];
  // May be null. The counter lives outside the binding, so it can still be read once the binding
  // and its state are gone.
  int* Cleanups;
};

void* StateOf(granny_model_control_binding* b) { return b->State; }
// Copies the whole source into the binding's state, so callers may pass a local variable. A null
// argument fails, which is how a test below provokes a binding that cannot be initialised.
bool InitFixed(granny_model_control_binding* b, void* argument, granny_model_instance*, bool) {
  if (!argument) return false;
  std::memcpy(b->State, argument, sizeof(fixed_source));
  return true;
}
// Only adds its weighted share to the pose for bones first to first + count - 1. Averaging over
// several controls is not done here.
void AccumulateFixed(granny_model_control_binding* b, int32_t first, int32_t count, granny_local_pose* pose,
                     float, const int32_t*) {
  fixed_source s;
  std::memcpy(&s, b->State, sizeof(s));
  granny_transform t;
  MakeIdentityTransform(&t);
  std::memcpy(t.Position, s.Move, 12);
  t.Flags = GrannyHasPosition;
  float w = GrannyComputeControlWeight(b->Control);
  for (int32_t i = first; i < first + count; ++i)
    GrannyAddWeightedBoneTransform(pose, i, i, w, b->ModelInstance->Skeleton, QuatBlendNearRest, t);
}
// Counts calls to BuildFixed. It is shared by all tests that play a control, so a test must reset
// it before comparing.
int g_direct = 0;
// Writes the rest pose and ignores Move, so the counter, not the resulting pose, shows that this
// path was taken.
void BuildFixed(granny_model_control_binding* b, int32_t n, const float* offset, granny_world_pose* world,
                float) {
  ++g_direct;
  GrannyComputeRestWorldPose(b->ModelInstance->Skeleton, 0, n, offset, world);
}
// Adds weight * Move * seconds to the running translation and the weight to the total, leaving the
// division to the caller. It must not overwrite, since other controls add to the same sums.
// Inverse flips the sign, and rotation is left as it came.
void RootFixed(granny_model_control_binding* b, float seconds, float* total, float* translation,
               float* rotation, bool inverse) {
  fixed_source s;
  std::memcpy(&s, b->State, sizeof(s));
  float w = GrannyComputeControlWeight(b->Control);
  for (int i = 0; i < 3; ++i) translation[i] += (inverse ? -1 : 1) * w * s.Move[i] * seconds;
  (void)rotation;
  *total += w;
}
void CleanupFixed(granny_model_control_binding* b) {
  fixed_source s;
  std::memcpy(&s, b->State, sizeof(s));
  if (s.Cleanups) ++*s.Cleanups;
}
// The entries are matched by position, so their order must follow the struct; null marks a
// callback this kind does not supply.
const granny_model_control_callbacks FixedCallbacks = {StateOf,         nullptr,    nullptr,   InitFixed,
                                                       AccumulateFixed, BuildFixed, RootFixed, CleanupFixed,
                                                       nullptr,         nullptr};

struct instance_fixture : two_bone_model {
  // Binds a new control, with a duration of 1 from clock 0, to the fixture's instance. The caller
  // has to release it, unless the control is marked to be freed or released on completion.
  granny_control* Play(float x, float weight, int* cleanups = nullptr) {
    granny_control* c = GrannyNewControl(0.0f, 1.0f);
    c->Weight = weight;
    fixed_source s{{x, 0, 0}, cleanups};
    EXPECT_NE(CreateModelControlBinding(&FixedCallbacks, c, Instance, true, &s), nullptr);
    return c;
  }
  // Element 12 is the x translation, the same slot the offset matrix below fills with 4.
  float RootX() { return GrannyGetWorldPoseBoneMatrix(World, 0)[12]; }
};

TEST(ControlBindings, NoControlSamplesTheRestPoseUnderTheOffset) {
  instance_fixture f;
  alignas(16) float offset[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 0, 0, 1};
  GrannySampleModelAnimationsIntoPose(f.Instance, 99, offset, f.Pose, f.World);  // cut to 2 bones
  EXPECT_FLOAT_EQ(f.RootX(), 4.0f);
  EXPECT_FLOAT_EQ(GrannyGetWorldPoseBoneMatrix(f.World, 1)[12], 4.0f);
}

// BuildFixed may stand in for accumulating only when a single control contributes at full weight.
TEST(ControlBindings, ShortcutOnlyForOneFullControl) {
  instance_fixture f;
  granny_control* a = f.Play(2.0f, 1.0f);
  g_direct = 0;
  GrannySampleModelAnimationsIntoPose(f.Instance, 2, nullptr, f.Pose, f.World);
  EXPECT_EQ(g_direct, 1);
  granny_control* b = f.Play(6.0f, 1.0f);
  GrannySampleModelAnimationsIntoPose(f.Instance, 2, nullptr, f.Pose, f.World);
  EXPECT_EQ(g_direct, 1);            // two contributing controls never take it
  EXPECT_FLOAT_EQ(f.RootX(), 4.0f);  // the average of 2 and 6
  // A control with base weight 0 ends the walk: those behind it are skipped.
  b->Weight = 0.0f;
  // The weight was written straight into the control, so the test relinks the binding itself
  // before sampling again.
  RelinkModelControlBinding(ControlBindingsBegin(b), true);
  GrannySampleModelAnimationsIntoPose(f.Instance, 2, nullptr, f.Pose, f.World);
  EXPECT_FLOAT_EQ(f.RootX(), 0.0f);
  GrannyReleaseControl(a);
  GrannyReleaseControl(b);
}

// Root motion is a weighted average: the summed translations divided by the total weight, unless
// that weight is tiny.
TEST(ControlBindings, RootMotionAndTheModelMatrix) {
  instance_fixture f;
  granny_control* a = f.Play(2.0f, 1.0f);
  granny_control* b = f.Play(4.0f, 1.0f);
  float t[3], r[3];
  GrannyGetModelRootMotion(f.Instance, 0.5f, t, r, false);
  EXPECT_FLOAT_EQ(t[0], 1.5f);  // (1 + 2) / 2
  a->Weight = b->Weight = 0.0004f;
  RelinkModelControlBinding(ControlBindingsBegin(a), true);
  GrannyGetModelRootMotion(f.Instance, 0.5f, t, r, false);
  // The sum is 0.0004 * 1 + 0.0004 * 2 = 0.0012. Dividing by the total weight of 0.0008 would have
  // given 1.5 again.
  EXPECT_NEAR(t[0], 0.0004f * 3.0f, 1e-7f);  // too little weight to divide by
  a->Weight = b->Weight = 1.0f;
  alignas(16) float m[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1};
  // The same matrix is input and output, so the call has to cope with aliasing. One second moves
  // (2 + 4) / 2 = 3 along the model's x axis.
  GrannyAdvanceModelMatrix(f.Instance, 1.0f, m, m, false);
  // A zero rotation only translates, in the model's own frame (x points along y here).
  const float expected[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 10, 3, 0, 1};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], expected[i], 1e-5f) << i;
  float allowedT[3], allowedR[3], clippedT[3], clippedR[3];
  const float tr[3] = {1, 2, 3}, rot[3] = {4, 5, 6};
  // Bit 0x1 lets translation x through and 0x20 rotation z. Components without their bit land in
  // the clipped arrays instead.
  GrannyClipRootMotion(tr, rot, 0x1 | 0x20, allowedT, allowedR, clippedT, clippedR);
  EXPECT_EQ(allowedT[0], 1);
  EXPECT_EQ(clippedT[1], 2);
  EXPECT_EQ(allowedR[2], 6);
  EXPECT_EQ(clippedR[0], 4);
  GrannyReleaseControl(a);
  GrannyReleaseControl(b);
}

// Leaving the inner scope releases the instance and cleans up both bindings. The marked control is
// freed with it and must not be touched again, while the kept one survives unbound and is still
// the test's to release.
TEST(ControlBindings, ReleasingAnInstanceFreesControlsMarkedFreeWhenUnused) {
  int cleanups = 0;
  granny_control* kept;
  {
    instance_fixture f;
    granny_control* marked = f.Play(1.0f, 1.0f, &cleanups);
    kept = f.Play(1.0f, 1.0f, &cleanups);
    EXPECT_FALSE(GrannyReleaseControlWhenUnused(marked));  // still bound
  }
  EXPECT_EQ(cleanups, 2);
  EXPECT_TRUE(GrannyIsControlUnbound(kept));
  GrannyReleaseControl(kept);
  // A failing initialise leaves both lists as they were.
  instance_fixture f;
  granny_control* c = GrannyNewControl(0.0f, 1.0f);
  testing::log_capture log;
  // The null argument makes InitFixed return false.
  EXPECT_EQ(CreateModelControlBinding(&FixedCallbacks, c, f.Instance, true, nullptr), nullptr);
  EXPECT_TRUE(log.Contains("CreateModelControlBinding: unable to initialize binding"));
  EXPECT_TRUE(GrannyIsControlUnbound(c));
  EXPECT_EQ(InstanceBindingsBegin(f.Instance), InstanceBindingsEnd(f.Instance));
  GrannyReleaseControl(c);
}

// A control's first binding is made inside the control, later ones in the binding allocator. Each
// instance's root motion shows which binding state it reaches: a binding made or released in the wrong
// place overwrites another instance's state or frees memory that is not the allocator's.
TEST(ControlBindings, FirstBindingLivesInTheControlUntilItsInstanceGoes) {
  // Taken before anything is created and compared after the scope closes, so a block left behind
  // by any step shows up.
  const uint64_t live = HeapLiveBlockCount();
  testing::log_capture log;
  int cleanups = 0;
  {
    two_bone_model m;
    granny_model_instance* first = GrannyCreateModelInstance(&m.Model);
    // This instance belongs to the model fixture, so only the first and third are released by
    // hand.
    granny_model_instance* second = m.Instance;
    granny_model_instance* third = GrannyCreateModelInstance(&m.Model);
    granny_control* control = GrannyNewControl(0.0f, 1.0f);
    auto bind = [&](granny_model_instance* instance, float x) {
      fixed_source s{{x, 0, 0}, &cleanups};
      return CreateModelControlBinding(&FixedCallbacks, control, instance, true, &s);
    };
    // With a weight of 1 and one second, the result is the x given to bind, which identifies the
    // state that was reached.
    auto rootX = [](granny_model_instance* instance) {
      float t[3], r[3];
      GrannyGetModelRootMotion(instance, 1.0f, t, r, false);
      return t[0];
    };
    ASSERT_EQ(bind(first, 1.0f), &control->FirstBinding);
    granny_model_control_binding* elsewhere = bind(second, 2.0f);
    ASSERT_NE(elsewhere, &control->FirstBinding);
    EXPECT_FLOAT_EQ(rootX(first), 1.0f);
    EXPECT_FLOAT_EQ(rootX(second), 2.0f);

    // Releasing the allocator's binding leaves the room taken.
    ReleaseModelInstanceBindings(second);
    ASSERT_NE(bind(third, 3.0f), &control->FirstBinding);
    EXPECT_FLOAT_EQ(rootX(first), 1.0f);
    EXPECT_FLOAT_EQ(rootX(third), 3.0f);

    // The instance holding the room goes; the next binding takes the room again.
    GrannyReleaseModelInstance(first);
    ASSERT_EQ(bind(second, 4.0f), &control->FirstBinding);
    EXPECT_FLOAT_EQ(rootX(second), 4.0f);
    EXPECT_FLOAT_EQ(rootX(third), 3.0f);

    // Released while bound to two instances, from both places.
    GrannyReleaseControl(control);
    EXPECT_EQ(InstanceBindingsBegin(second), InstanceBindingsEnd(second));
    EXPECT_EQ(InstanceBindingsBegin(third), InstanceBindingsEnd(third));
    GrannyReleaseModelInstance(third);
  }
  // One cleanup for the second instance's first binding, one when the first instance goes, and two
  // when the control is released while bound to the second and third.
  EXPECT_EQ(cleanups, 4);
  EXPECT_EQ(log.All(), "");
  EXPECT_EQ(HeapLiveBlockCount(), live);
}

TEST(ControlBindings, CompletedControlsAreReleasedAfterSampling) {
  instance_fixture f;
  granny_control* done = f.Play(1.0f, 1.0f);
  granny_control* running = f.Play(1.0f, 1.0f);
  GrannySetControlCompletionTime(done, 1.0f);
  // Moving the instance clock passes the time on to its controls: 1.5 is beyond the completion
  // time of one, while the other has none and just collects the delta.
  GrannySetModelInstanceClock(f.Instance, 1.5f);
  EXPECT_FLOAT_EQ(running->PendingDelta, 1.5f);
  // Frees the completed control itself, so only the running one is released by hand at the end.
  GrannyReleaseCompletedModelControls(f.Instance);
  EXPECT_EQ(InstanceBindingsBegin(f.Instance)->Control, running);
  EXPECT_EQ(InstanceBindingNext(InstanceBindingsBegin(f.Instance)), InstanceBindingsEnd(f.Instance));
  // The surviving control must still be usable for sampling after its neighbour was taken out of
  // the list.
  EXPECT_TRUE(GrannySampleSingleModelControl(f.Instance, running, 0, 2, f.Pose, 0.0f, nullptr));
  GrannyReleaseControl(running);
}

}  // namespace
}  // namespace animation
