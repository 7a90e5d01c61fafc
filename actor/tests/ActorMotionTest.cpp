// Motion playback of actors under a test clock: which motions may start, the queue's timing, variants,
// loop sections, the wait's re-roll, held final poses, faint and dead stand-ups, death, the questions
// about the playing motion and the error paths.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <set>

#include "actor/ActorInstance.h"
#include "actor/ActorServices.h"
#include "actor/RaceMotionData.h"
#include "actor/tests/ActorFixture.h"
#include "core/Random.h"

using actor_test::CActorFixture;
using actor_test::CErrorLines;
using actor_test::CRecordingHandler;
using actor_test::kStep;
using actor_test::SMotionSpec;

namespace {

// Motion tests whose race is not made yet: each test calls MakeRace with the motions it needs
// before MakeActor, because an actor is dressed with the race that exists at that moment.
// googletest builds a new fixture object per test, so the clock starts again at 10 s and nothing
// carries over.
class ActorMotion : public testing::Test, public CActorFixture {
 protected:
  // Steps of kStep instead of Advance's default 1/60 s add up without rounding, so 32 steps are
  // exactly 0.5 s and comparisons with motion times do not depend on accumulated error.
  void Play(CActorInstance& actor, float seconds) { Advance(actor, seconds, kStep); }
};

// For tests that need only the usual motions. The durations written in them, such as 0.5 s for the
// damage, are those of MakeDefaultRace and have to change together with it.
class ActorMotionDefault : public ActorMotion {
 protected:
  // googletest calls SetUp before the test body, so the race is loaded by the time the body makes
  // its first actor.
  void SetUp() override { MakeDefaultRace(); }
};

}  // namespace

// Once dead, an actor accepts the two flying damages and the two dead motions and refuses the rest
// of the table, the stand-up included. All eight motions exist in the race, so a refusal comes
// from the actor's state and not from a missing motion.
TEST_F(ActorMotion, DeadActorStartsOnlyFallingAndDeadMotions) {
  MakeRace({{MOTION_WAIT, 1.0f}, {MOTION_DAMAGE, 0.5f}, {MOTION_DAMAGE_FLYING, 0.6f}, {MOTION_STAND_UP, 0.5f},
            {MOTION_DAMAGE_FLYING_BACK, 0.6f}, {MOTION_DEAD, 0.7f}, {MOTION_DEAD_BACK, 0.7f}, {MOTION_RUN, 0.8f}});
  const struct {
    uint16_t motion;
    bool starts;
  } cases[] = {{MOTION_DAMAGE, false},           {MOTION_DAMAGE_FLYING, true}, {MOTION_DAMAGE_FLYING_BACK, true},
               {MOTION_DEAD, true},              {MOTION_DEAD_BACK, true},     {MOTION_STAND_UP, false},
               {MOTION_WAIT, false},             {MOTION_RUN, false}};
  // Each case gets a new actor, since a motion that started would replace the dead motion the next
  // case counts on.
  for (const auto& c : cases) {
    auto actor = MakeActor();
    actor->Die();
    ASSERT_TRUE(actor->IsDead());
    EXPECT_EQ(actor->InterceptOnceMotion(c.motion), c.starts) << c.motion;
    // A refused motion must leave the dead motion that Die started. For MOTION_DEAD itself the
    // index is the same either way, so there only the return value above tells whether it started.
    EXPECT_EQ(actor->GetCurrentMotionIndex(), c.starts ? c.motion : uint16_t(MOTION_DEAD)) << c.motion;
  }
}

// Covers two rules for a moving actor: a damage motion is refused unless it is the main actor, and
// the owner hears about changes between standing and moving, not about every new motion.
TEST_F(ActorMotionDefault, OnlyTheMainActorTakesDamageWhileMovingAndMovesAreReported) {
  auto actor = MakeActor();
  CRecordingHandler handler;
  actor->SetEventHandler(&handler);
  // The handler is already attached here, yet the wait adds no call. Going from the wait to the
  // run gives the single MoveImmediate.
  ASSERT_TRUE(actor->SetLoopMotion(MOTION_WAIT));
  ASSERT_TRUE(actor->SetLoopMotion(MOTION_RUN));
  EXPECT_EQ(handler.Names(), (std::vector<std::string>{"MoveImmediate"}));

  EXPECT_FALSE(actor->InterceptOnceMotion(MOTION_DAMAGE));
  EXPECT_FALSE(actor->InterceptOnceMotion(MOTION_DAMAGE_FLYING));
  EXPECT_EQ(actor->GetCurrentMotionIndex(), MOTION_RUN);
  EXPECT_TRUE(actor->SetLoopMotion(MOTION_WALK)) << "walking on raises nothing";
  EXPECT_EQ(handler.Names(), (std::vector<std::string>{"MoveImmediate"}));

  // The same damage that was refused above now interrupts the run. Leaving the moving loop for it
  // is reported as WaitBegin, although the motion that starts is the damage.
  actor->SetMainActor();
  EXPECT_TRUE(actor->InterceptOnceMotion(MOTION_DAMAGE));
  EXPECT_EQ(handler.Names(), (std::vector<std::string>{"MoveImmediate", "WaitBegin"}));
  EXPECT_EQ(actor->GetCurrentMotionIndex(), MOTION_DAMAGE);
}

// Follows two queued motions from their scheduled start to the moment they play. Each starts its
// own blend time before the end of the one before: 0.5 - 0.1 = 0.4 for the stand-up, then 0.4 +
// 0.5 - 0.2 = 0.7 for the dead motion.
TEST_F(ActorMotionDefault, QueuedMotionsStartBlendTimeBeforeTheEndOfTheOneBefore) {
  auto actor = MakeActor();
  ASSERT_TRUE(actor->InterceptOnceMotion(MOTION_DAMAGE, 0.1f));  // 0.5 s, ends at 0.5
  ASSERT_TRUE(actor->PushOnceMotion(MOTION_STAND_UP, 0.1f, 2.0f));
  ASSERT_TRUE(actor->PushOnceMotion(MOTION_DEAD, 0.2f));
  const auto& queue = actor->GetMotionQueue();
  ASSERT_EQ(queue.size(), 2u);
  EXPECT_FLOAT_EQ(queue[0].startTime, 0.4f);
  // The entry keeps the full length of the motion, 0.5 s, even though it was pushed at double
  // speed. The speed counts only once the motion plays.
  EXPECT_FLOAT_EQ(queue[0].duration, 0.5f);
  // The chain ignores the first entry's speed.
  EXPECT_FLOAT_EQ(queue[1].startTime, 0.4f + 0.5f - 0.2f);

  // 0.4 s is no multiple of 1/64 s: it lies between step 25 (0.390625) and step 26 (0.40625). The
  // damage is therefore still playing here and the switch shows one step later.
  Play(*actor, 0.4f);
  EXPECT_EQ(actor->GetCurrentMotionIndex(), MOTION_DAMAGE);
  Play(*actor, kStep);
  EXPECT_EQ(actor->GetCurrentMotionIndex(), MOTION_STAND_UP);
  // The node takes the scheduled 0.4 as its start, not the time of the update that noticed it, so
  // late frames do not add up along the queue. Its end uses the speed: 0.4 + 0.25 = 0.65.
  EXPECT_FLOAT_EQ(actor->GetCurrentMotionNode().startTime, 0.4f);
  EXPECT_FLOAT_EQ(actor->GetCurrentMotionNode().endTime, 0.4f + 0.5f / 2.0f);
  EXPECT_EQ(actor->GetCurrentMotionNode().speed, 2.0f);
  // Carries the local time past 0.7, where the dead motion is due. The stand-up ended at 0.65 by
  // then, which the schedule did not take into account.
  Play(*actor, 0.3f);
  EXPECT_EQ(actor->GetCurrentMotionIndex(), MOTION_DEAD);
  EXPECT_TRUE(actor->GetMotionQueue().empty());
}

// A blend a script gives, far out or no number, still lets a queued motion start: never after the end
// of the one before, never sooner than the longest blend (ten seconds) before it, and it plays within
// the two motions' time.
TEST_F(ActorMotionDefault, QueuedMotionsStartWhateverTheirBlend) {
  const float inf = std::numeric_limits<float>::infinity();
  // No number, both infinities and huge finite values of either sign. Each one is used for the
  // playing motion and for the queued one, so neither start may let it into the times.
  for (float blend : {std::nanf(""), -inf, -1e30f, 1e30f, inf}) {
    SCOPED_TRACE(blend);
    auto actor = MakeActor();
    ASSERT_TRUE(actor->InterceptOnceMotion(MOTION_DAMAGE, blend));  // 0.5 s, ends at 0.5
    // An end that is infinite or no number would make every later comparison with it useless, and
    // the queued start is derived from it.
    EXPECT_TRUE(std::isfinite(actor->GetCurrentMotionNode().endTime));
    ASSERT_TRUE(actor->PushOnceMotion(MOTION_STAND_UP, blend));  // 0.5 s
    const float start = actor->GetMotionQueue().front().startTime;
    // The damage ends at 0.5 and a blend counts for ten seconds at most, so the start lies between
    // -9.5 and 0.5. A start that is no number fails both comparisons and is caught too.
    EXPECT_TRUE(start >= 0.5f - 10.0f && start <= 0.5f) << start;
    bool played = false;
    // Two motions of 0.5 s plus two steps of slack. The index is looked at after each step and
    // remembered, because the stand-up may be over before the loop ends.
    for (float t = 0.0f; t < 1.0f + 2.0f * kStep; t += kStep) {
      Play(*actor, kStep);
      played = played || actor->GetCurrentMotionIndex() == MOTION_STAND_UP;
    }
    EXPECT_TRUE(played);
    EXPECT_TRUE(actor->GetMotionQueue().empty());
  }
}

// A loop has no end to count back from, so the blend time does not shift the start: the entry is
// due at the current local time and the next update plays it once.
TEST_F(ActorMotionDefault, MotionPushedDuringALoopStartsAtTheNextUpdate) {
  auto actor = MakeActor();
  ASSERT_TRUE(actor->SetLoopMotion(MOTION_WAIT));
  Play(*actor, 0.25f);
  ASSERT_TRUE(actor->PushOnceMotion(MOTION_DAMAGE, 0.1f));
  EXPECT_FLOAT_EQ(actor->GetMotionQueue().front().startTime, actor->GetLocalTime());
  Frame(*actor, kStep);
  EXPECT_EQ(actor->GetCurrentMotionIndex(), MOTION_DAMAGE);
  EXPECT_EQ(actor->GetCurrentMotionNode().loopType, CActorInstance::MOTION_LOOP_ONCE);
}

// Checks the choice of a variant against the random number behind it. The percentages are summed
// in the order of the variants: with 30 and 70, a roll of 29 gives variant 0 and a roll of 30
// gives variant 1.
TEST_F(ActorMotion, VariantsAreRolledByTheirPercentages) {
  MakeRace({{MOTION_WAIT, 1.0f, "", 30}, {MOTION_WAIT, 1.0f, "", 70}, {MOTION_RUN, 1.0f, "", 10},
            {MOTION_RUN, 1.0f, "", 10}});
  auto actor = MakeActor();
  std::set<int> seenWait, seenRun;
  for (int32_t seed = 1; seed <= 60; ++seed) {
    // The number is drawn once here to know the roll, then the same seed is set again so that the
    // actor draws that number itself. This holds only while the variant's roll is the first draw
    // in starting a motion.
    RandomSeed(seed);
    const int32_t roll = RandomNumber() % 100;
    RandomSeed(seed);
    ASSERT_TRUE(actor->InterceptLoopMotion(MOTION_WAIT));
    // The lowest byte of a motion key is the variant, as Key packs it.
    const int wait = actor->GetCurrentMotionKey() & 0xFF;
    EXPECT_EQ(wait, roll < 30 ? 0 : 1) << "roll " << roll;
    seenWait.insert(wait);

    RandomSeed(seed);
    ASSERT_TRUE(actor->InterceptLoopMotion(MOTION_RUN));
    // 10 and 10 leave the rolls from 20 on to the requested variant 0.
    const int run = actor->GetCurrentMotionKey() & 0xFF;
    EXPECT_EQ(run, roll >= 10 && roll < 20 ? 1 : 0) << "roll " << roll;
    seenRun.insert(run);
  }
  // Guards the test itself: if the sixty seeds reached only one variant, the comparisons above
  // would prove little.
  EXPECT_EQ(seenWait.size(), 2u);
  EXPECT_EQ(seenRun.size(), 2u);
}

// The loop count is the number of passes through the section, not of jumps back: a count of 3
// gives two jumps, and the motion then runs on from 0.5 s to its end.
TEST_F(ActorMotion, LoopSectionRepeatsByItsCountThenRunsToTheEnd) {
  const uint16_t kSkill = MOTION_SKILL + 1;
  MakeRace({{MOTION_WAIT, 1.0f},
            {kSkill, 1.0f,
             "Group LoopData\n{\n    MotionLoopCount 3\n    LoopStartTime 0.25\n    LoopEndTime 0.5\n}\n"}});
  auto actor = MakeActor();
  ASSERT_TRUE(actor->InterceptOnceMotion(kSkill));
  EXPECT_EQ(actor->GetCurrentMotionNode().loopCount, 3);

  int jumps = 0;
  float last = actor->GetLocalTime();
  float played = 0.0f;
  // The limit of 5 s ends the test with a failure instead of hanging it if the section never stops
  // repeating.
  while (actor->GetCurrentMotionIndex() == kSkill && played < 5.0f) {
    Frame(*actor, kStep);
    played += kStep;
    // Local time runs backwards only when playback jumps to the start of the section, so a smaller
    // value than on the last frame marks a jump.
    if (actor->GetLocalTime() < last) {
      ++jumps;
      // Motion frames are 1/60 s long, so the section's start at 0.25 s is frame 15. The frame has
      // to go back with the time, or the section's events would not be stepped again.
      EXPECT_EQ(actor->GetCurrentMotionNode().currentFrame, 15u) << "0.25 s";
      // The count goes down at each jump: 2 after the first, 1 after the second, and at 1 the
      // motion passes the section's end.
      EXPECT_EQ(actor->GetCurrentMotionNode().loopCount, 3 - jumps);
    }
    last = actor->GetLocalTime();
  }
  EXPECT_EQ(jumps, 2);
  EXPECT_EQ(actor->GetCurrentMotionIndex(), MOTION_WAIT);
  // Three passes through the section, the first from the start, then the rest of the motion.
  EXPECT_NEAR(played, 0.5f + 2 * 0.25f + 0.5f, 4 * kStep);
}

// With a loop count of 1 the section would play once. Each queued target adds one more pass, and
// the jump back makes that target the current one.
TEST_F(ActorMotion, EachQueuedFlyTargetRerunsTheLoopSectionOnce) {
  MakeRace({{MOTION_WAIT, 1.0f},
            {MOTION_SKILL, 1.0f,
             "Group LoopData\n{\n    MotionLoopCount 1\n    LoopStartTime 0.25\n    LoopEndTime 0.5\n}\n"}});
  auto actor = MakeActor();
  auto first = MakeActor(), second = MakeActor(), third = MakeActor();
  // Set before the motion starts, because the target held at the start is the one expected back at
  // the end.
  FlyTarget(*actor) = CFlyTarget(first.get());
  ASSERT_TRUE(actor->InterceptOnceMotion(MOTION_SKILL));
  FlyTargetQueue(*actor).push_back(CFlyTarget(second.get()));
  FlyTargetQueue(*actor).push_back(CFlyTarget(third.get()));

  std::vector<IFlyTargetableObject*> aimedAt;
  int jumps = 0;
  float last = actor->GetLocalTime();
  while (actor->GetCurrentMotionIndex() == MOTION_SKILL && jumps < 5) {
    Frame(*actor, kStep);
    if (actor->GetLocalTime() < last) {
      ++jumps;
      // Read in the frame of the jump, so the target must already have changed when the section
      // begins again.
      aimedAt.push_back(FlyTarget(*actor).GetFlyTarget());
    }
    last = actor->GetLocalTime();
  }
  EXPECT_EQ(jumps, 2);
  EXPECT_EQ(aimedAt, (std::vector<IFlyTargetableObject*>{second.get(), third.get()}));
  // At the end the target the motion started with comes back.
  EXPECT_EQ(FlyTarget(*actor).GetFlyTarget(), first.get());
  EXPECT_TRUE(FlyTargetQueue(*actor).empty());
}

TEST_F(ActorMotion, WaitIsRolledAgainAtTheEndOfEveryCycle) {
  MakeRace({{MOTION_WAIT, 1.0f, "", 50}, {MOTION_WAIT, 1.0f, "", 50}});
  auto actor = MakeActor();
  // Moves the local time off zero first, so a start time of kStep below can be told from one that
  // was never set.
  Frame(*actor, kStep);
  ASSERT_TRUE(actor->SetLoopMotion(MOTION_WAIT));
  // An end of 0 stands for no end on a wait started by SetLoopMotion.
  EXPECT_EQ(actor->GetCurrentMotionNode().endTime, 0.0f);
  // A wait started as a loop has no end: its first update rolls it again.
  Frame(*actor, kStep);
  EXPECT_FLOAT_EQ(actor->GetCurrentMotionNode().startTime, kStep);
  EXPECT_FLOAT_EQ(actor->GetCurrentMotionNode().endTime, kStep + 1.0f);
  EXPECT_EQ(actor->GetCurrentMotionNode().loopType, CActorInstance::MOTION_LOOP_LOOP);

  std::vector<float> starts;
  std::set<uint32_t> keys;
  // 328 steps are 5.125 s: enough for five cycles of 1 s to end, and too short for a sixth.
  for (int i = 0; i < 64 * 5 + 8; ++i) {
    const float start = actor->GetCurrentMotionNode().startTime;
    Frame(*actor, kStep);
    // A new start time marks a new roll. The key would not do, since the same variant can come up
    // twice running.
    if (actor->GetCurrentMotionNode().startTime != start) starts.push_back(actor->GetCurrentMotionNode().startTime);
    keys.insert(actor->GetCurrentMotionKey());
    ASSERT_EQ(actor->GetCurrentMotionIndex(), MOTION_WAIT);
  }
  ASSERT_EQ(starts.size(), 5u);
  for (size_t i = 1; i < starts.size(); ++i) EXPECT_NEAR(starts[i] - starts[i - 1], 1.0f, 2 * kStep);
  EXPECT_EQ(keys.size(), 2u) << "both variants come up over five rolls";
}

// A fall or a death that reaches its end has the end moved on by 3 s, again and again, while its
// last pose stays. A flying damage of 0.6 s gets the end 3.6 and then 6.6. The other motions give
// way to a looping wait.
TEST_F(ActorMotionDefault, FallsAndDeathHoldTheirLastPoseOtherOnceMotionsReturnToWait) {
  const struct {
    uint16_t motion;
    float duration;
    bool holds;
  } cases[] = {{MOTION_DAMAGE_FLYING, 0.6f, true},
               {MOTION_DEAD, 0.7f, true},
               {MOTION_DAMAGE, 0.5f, false},
               {MOTION_STAND_UP, 0.5f, false},
               {MOTION_NORMAL_ATTACK, 1.0f, false}};
  for (const auto& c : cases) {
    auto actor = MakeActor();
    ASSERT_TRUE(actor->InterceptOnceMotion(c.motion));
    // Two steps beyond the duration, so that an update has seen the end before the result is read.
    Play(*actor, c.duration + 2 * kStep);
    if (c.holds) {
      EXPECT_EQ(actor->GetCurrentMotionIndex(), c.motion);
      EXPECT_FLOAT_EQ(actor->GetCurrentMotionNode().endTime, c.duration + 3.0f);
      Play(*actor, 3.0f);
      EXPECT_EQ(actor->GetCurrentMotionIndex(), c.motion);
      EXPECT_FLOAT_EQ(actor->GetCurrentMotionNode().endTime, c.duration + 6.0f) << "held again";
    } else {
      EXPECT_EQ(actor->GetCurrentMotionIndex(), MOTION_WAIT) << c.motion;
      EXPECT_EQ(actor->GetCurrentMotionNode().loopType, CActorInstance::MOTION_LOOP_LOOP);
    }
  }
}

// A stand-up that falls due is treated in two ways: while the actor faints it stays queued with a
// later start, and when the actor is dead it is taken out of the queue.
TEST_F(ActorMotionDefault, FaintDelaysAStandUpAndDeathDropsIt) {
  auto faint = MakeActor();
  ASSERT_TRUE(faint->InterceptOnceMotion(MOTION_DAMAGE_FLYING));
  ASSERT_TRUE(faint->PushOnceMotion(MOTION_STAND_UP, 0.1f));
  faint->SetFaint(true);
  // The stand-up was due at 0.6 - 0.1 = 0.5, so this second runs well past it. The entry must
  // still be there, with its start moved beyond the present time.
  Play(*faint, 1.0f);
  EXPECT_EQ(faint->GetCurrentMotionIndex(), MOTION_DAMAGE_FLYING);
  ASSERT_EQ(faint->GetMotionQueue().size(), 1u);
  EXPECT_GT(faint->GetMotionQueue().front().startTime, faint->GetLocalTime());
  faint->SetFaint(false);
  Play(*faint, 1.0f);
  // The stand-up lasts 0.5 s and still plays after a full second, so clearing the faint does not
  // start it at once: the postponed start has to arrive first.
  EXPECT_EQ(faint->GetCurrentMotionIndex(), MOTION_STAND_UP);

  auto dead = MakeActor();
  dead->Die();
  ASSERT_TRUE(dead->PushOnceMotion(MOTION_STAND_UP, 0.1f));
  Play(*dead, 1.0f);
  EXPECT_TRUE(dead->GetMotionQueue().empty());
  EXPECT_EQ(dead->GetCurrentMotionIndex(), MOTION_DEAD);
  // The loop type is neither once nor loop, which keeps a dead actor from going back to the wait
  // when the motion ends.
  EXPECT_EQ(dead->GetCurrentMotionNode().loopType, CActorInstance::MOTION_LOOP_NONE);
}

TEST_F(ActorMotionDefault, DeathPlaysTheDeadMotionOnceUnlessTheActorAlreadyLies) {
  auto running = MakeActor();
  ASSERT_TRUE(running->SetLoopMotion(MOTION_RUN));
  CActorFixture::SetRotation(*running, 40.0f, 90.0f);
  running->Die();
  EXPECT_TRUE(running->IsDead());
  EXPECT_EQ(running->GetCurrentMotionIndex(), MOTION_DEAD);
  EXPECT_TRUE(running->IsDownOrDeadMotion());
  // Attached only after the first Die, so anything recorded can come only from the second one.
  CRecordingHandler handler;
  running->SetEventHandler(&handler);
  running->Die();  // already dead and lying: nothing
  EXPECT_TRUE(handler.calls.empty());

  // Knocked down: the dead motion still plays.
  auto knocked = MakeActor();
  ASSERT_TRUE(knocked->InterceptOnceMotion(MOTION_DAMAGE_FLYING));
  knocked->Die();
  EXPECT_EQ(knocked->GetCurrentMotionIndex(), MOTION_DEAD);

  auto atOnce = MakeActor();
  // Has to end in the same state as Die, dead and in the dead motion. Revive then clears the death
  // and lets the actor act again.
  atOnce->DieAtOnce();
  EXPECT_TRUE(atOnce->IsDead());
  EXPECT_EQ(atOnce->GetCurrentMotionIndex(), MOTION_DEAD);
  atOnce->Revive();
  EXPECT_FALSE(atOnce->IsDead());
  EXPECT_TRUE(atOnce->CanAct());
}

// While a moving loop plays, a change of speed or walk mode takes effect at once, without another
// LoopMovingMotion. The speed survives the change of mode: 1.5 set on the walk is also the run's.
TEST_F(ActorMotionDefault, MovingSpeedAndWalkModeSwitchTheMovingLoop) {
  auto actor = MakeActor();
  actor->LoopMovingMotion();
  EXPECT_EQ(actor->GetCurrentMotionIndex(), MOTION_RUN);
  actor->SetWalkMode();
  EXPECT_EQ(actor->GetCurrentMotionIndex(), MOTION_WALK);
  actor->SetMovingSpeed(1.5f);
  EXPECT_EQ(actor->GetCurrentMotionIndex(), MOTION_WALK);
  EXPECT_EQ(actor->GetCurrentMotionNode().speed, 1.5f);
  actor->SetRunMode();
  EXPECT_EQ(actor->GetCurrentMotionIndex(), MOTION_RUN);
  EXPECT_EQ(actor->GetCurrentMotionNode().speed, 1.5f);

  // Outside a moving motion the mode changes only the flag.
  actor->ResetToWaitMotion(0.1f);
  ASSERT_TRUE(actor->InterceptOnceMotion(MOTION_DAMAGE));
  // The damage must not be cut short by a moving loop. The walk flag is still stored for the next
  // time the actor moves.
  actor->SetWalkMode();
  EXPECT_EQ(actor->GetCurrentMotionIndex(), MOTION_DAMAGE);
  EXPECT_TRUE(actor->IsWalking());
}

// Fixes the answers the actor gives about its playing motion, one row per motion number. The
// numbers are written out because the answers depend on the ranges they fall in: 304 counts as a
// skill and 305 does not.
TEST_F(ActorMotion, QuestionsAboutThePlayingMotion) {
  // Given to motion 51 only. Rows 50 and 51 are both skills, but the one with a cancellable loop
  // no longer counts as an action and lets the actor attack, move and use a skill.
  const std::string cancel =
      "Group LoopData\n{\n    LoopCancelEnable 1\n    LoopStartTime 0.1\n    LoopEndTime 0.2\n}\n";
  MakeRace({{MOTION_WAIT, 1.0f}, {MOTION_RUN, 1.0f}, {13, 1.0f}, {27, 1.0f}, {33, 1.0f}, {50, 1.0f},
            {51, 1.0f, cancel}, {304, 1.0f}, {305, 1.0f}, {309, 1.0f}, {325, 1.0f}});
  const struct {
    uint16_t motion;
    bool skill, action, acting, fishing, mining, canUseSkill, canStartAttack, canMove, skillUsableNow;
  } cases[] = {
      // motion  skill  action acting fish   mining useSk  attack move   usable
      {1, false, false, false, false, false, true, true, true, true},
      {3, false, false, false, false, false, true, true, true, true},
      {13, false, true, false, false, false, false, false, true, true},
      {27, false, true, false, true, false, false, false, true, true},
      {33, true, true, false, false, false, false, false, false, false},
      {50, true, true, false, false, false, false, false, false, false},
      {51, true, false, false, false, false, false, true, true, true},
      {304, true, true, false, false, false, false, false, false, false},
      {305, false, false, false, false, false, false, true, true, true},
      {309, false, true, true, false, false, false, false, true, true},
      {325, false, false, false, false, true, false, true, true, true},
  };
  for (const auto& c : cases) {
    auto actor = MakeActor(CActorInstance::INSTANCE_TYPE_ENEMY);
    ASSERT_TRUE(actor->InterceptOnceMotion(c.motion)) << c.motion;
    EXPECT_EQ(actor->IsSkillMotion(), c.skill) << c.motion;
    EXPECT_EQ(actor->IsActionMotion(), c.action) << c.motion;
    EXPECT_EQ(actor->IsActingEmotion(), c.acting) << c.motion;
    EXPECT_EQ(actor->IsFishingMotion(), c.fishing) << c.motion;
    EXPECT_EQ(actor->IsMiningMotion(), c.mining) << c.motion;
    EXPECT_EQ(actor->CanUseSkill(), c.canUseSkill) << c.motion;
    EXPECT_EQ(actor->CanStartAttack(), c.canStartAttack) << c.motion;
    EXPECT_EQ(actor->CanMove(), c.canMove) << c.motion;
    EXPECT_EQ(actor->IsSkillUsableNow(), c.skillUsableNow) << c.motion;
  }

  // Mining counts a dig waiting in the queue too; a stunned actor can do nothing.
  auto actor = MakeActor(CActorInstance::INSTANCE_TYPE_ENEMY);
  ASSERT_TRUE(actor->InterceptOnceMotion(MOTION_RUN));
  // The run is what plays; the dig is only queued. In the table above the same question was
  // answered for a dig that was playing.
  ASSERT_TRUE(actor->PushOnceMotion(325));
  EXPECT_TRUE(actor->IsMiningMotion());
  actor->SetStun(true);
  EXPECT_EQ(actor->GetCurrentMotionIndex(), MOTION_WAIT) << "stun returns to the wait";
  EXPECT_FALSE(actor->CanMove());
  EXPECT_FALSE(actor->CanStartAttack());
  EXPECT_FALSE(actor->IsSkillUsableNow());
}

// Shows where a motion is looked for when the race lacks it in the current mode. The bow mode
// falls back to the general one, while a horse mode stops at the plain horse mode, which this race
// does not have.
TEST_F(ActorMotionDefault, MotionModesAndTheirFallback) {
  auto enemy = MakeActor(CActorInstance::INSTANCE_TYPE_ENEMY);
  enemy->SetMotionMode(MOTION_MODE_HORSE_BOW);
  EXPECT_TRUE(enemy->IsBowMode());
  EXPECT_FALSE(enemy->IsHandMode());
  EXPECT_FALSE(enemy->InterceptOnceMotion(MOTION_DAMAGE)) << "horse modes fall back to the horse mode only";
  enemy->SetMotionMode(MOTION_MODE_BOW);
  EXPECT_TRUE(enemy->IsBowMode());
  // The race has general motions only; other modes fall back to them.
  EXPECT_TRUE(enemy->InterceptOnceMotion(MOTION_DAMAGE));
  // The key carries the mode the motion was found in, general, and not the bow mode the actor is
  // in.
  EXPECT_EQ(enemy->GetCurrentMotionKey(), Key(MOTION_DAMAGE));
  enemy->SetMotionMode(MOTION_MODE_TWOHAND_SWORD);
  EXPECT_TRUE(enemy->IsTwoHandMode());

  // A polymorphed actor, and a player of a race above 7, always use the general mode.
  for (uint32_t type : {uint32_t(CActorInstance::INSTANCE_TYPE_POLY), uint32_t(CActorInstance::INSTANCE_TYPE_PLAYER)}) {
    // The test race is number 20100, so even the plain player type counts as polymorphed here. The
    // tests above use an enemy when they need the mode to stick.
    auto poly = MakeActor(type);
    EXPECT_TRUE(poly->IsPoly());
    poly->SetMotionMode(MOTION_MODE_BOW);
    EXPECT_EQ(poly->GetMotionMode(), MOTION_MODE_GENERAL);
  }
}

// A motion that cannot be found is refused with a log line, and neither the playing motion nor the
// queue changes. The messages are compared as text, motion numbers included, so changing their
// format or the constants breaks this test.
TEST_F(ActorMotionDefault, FailuresAreLoggedAndLeaveThePlayingMotion) {
  CActorInstance bare;
  {
    // The inner block ends this collector before the second one below is made, so the two sets of
    // lines stay apart.
    CErrorLines lines;
    EXPECT_FALSE(bare.InterceptOnceMotion(MOTION_WAIT));
    EXPECT_FALSE(bare.SetLoopMotion(MOTION_WAIT));
    EXPECT_FALSE(bare.PushOnceMotion(MOTION_WAIT));
    EXPECT_TRUE(lines.Has("- m_pkCurRaceData=NULL"));
    EXPECT_TRUE(lines.Has("CActorInstance::SetLoopMotion(dwMotion=1, fBlendTime=0.100000, fSpeedRatio=1.000000)"));
  }

  auto actor = MakeActor();
  ASSERT_TRUE(actor->SetLoopMotion(MOTION_RUN));
  CErrorLines lines;
  EXPECT_FALSE(actor->InterceptOnceMotion(MOTION_SPAWN));
  EXPECT_FALSE(actor->SetLoopMotion(MOTION_STOP));
  // Returns nothing to check, so its failure shows in the log line for motion 25 and in the queue
  // staying empty.
  actor->AddMotionToQueue(CActorInstance::MOTION_LOOP_ONCE, Key(MOTION_SPAWN), 0.1f, 1.0f);
  EXPECT_EQ(actor->GetMotionDuration(Key(MOTION_SPAWN)), 0.0f);
  EXPECT_TRUE(lines.Has("GetMotionKey(m_wcurMotionMode=1, wMotion=25, &MotionKey) ERROR"));
  EXPECT_TRUE(lines.Has("GetMotionKey(m_wcurMotionMode=1, dwMotion=32, &MotionKey) ERROR"));
  EXPECT_TRUE(lines.Has(" Error - Not found want to using motion : 25"));
  EXPECT_TRUE(lines.Has("CActorInstance::GetMotionDuration - Cannot get motion: 1 / 25"));
  EXPECT_TRUE(actor->GetMotionQueue().empty());
  EXPECT_EQ(actor->GetCurrentMotionIndex(), MOTION_RUN);
}

// Without a walk motion the moving loop takes the run, so an actor in walk mode does not stand
// still while it moves.
TEST_F(ActorMotion, MissingWalkFallsBackToRun) {
  MakeRace({{MOTION_WAIT, 1.0f}, {MOTION_RUN, 0.8f}});
  auto actor = MakeActor();
  actor->SetWalkMode();
  actor->LoopMovingMotion();
  EXPECT_EQ(actor->GetCurrentMotionIndex(), MOTION_RUN);
}

namespace {

// Notes the motion frames whose sounds the actor hands over: one call per frame the playback steps over.
class CFrameRecorder : public IActorSoundPlayer {
 public:
  // Makes itself the sound player that actors use, and the destructor clears it. Recording
  // therefore lasts as long as the object, and a second recorder alive at the same time would take
  // the first one's place.
  CFrameRecorder() { IActorSoundPlayer::Set(this); }
  ~CFrameRecorder() override { IActorSoundPlayer::Set(nullptr); }
  void PlaySound3D(float, float, float, const char*, int32_t) override {}
  void PlayFrameSounds(const Vector3&, uint32_t frame, const std::vector<SEffectSound>&, bool) override {
    frames.push_back(frame);
  }
  std::vector<uint32_t> frames;
};

// The upper end is left out: Frames(10, 15) is 10 to 14, and equal ends give an empty list.
std::vector<uint32_t> Frames(uint32_t from, uint32_t to) {
  std::vector<uint32_t> frames;
  for (uint32_t f = from; f < to; ++f) frames.push_back(f);
  return frames;
}

// Appended to a motion's script to make it an attack motion, with its attacking time from 0.3 to
// 0.6 s.
const char* kAttackingData =
    "Group AttackingData\n{\n    AttackType 0\n    HittingType 1\n    StiffenTime 0.0\n    InvisibleTime 0.0\n"
    "    ExternalForce 0.0\n    HitLimitCount 1\n    MotionType 1\n    AttackingStartTime 0.3\n"
    "    AttackingEndTime 0.6\n    WeaponLength 90.0\n    AttackingBone \"Bip01 R Hand\"\n"
    "    List HitPosition\n    {\n        0.3 90.0 0.0 20.0 60.0 0.0 20.0\n    }\n}\n";

}  // namespace

// A frame that covers several rounds of a short loop must not replay the events of all of them.
// The run has 0.05 * 60 = 3 frames, and each is handed over once.
TEST_F(ActorMotion, UpdateCoveringSeveralLoopsStepsOneLoopOfFrames) {
  MakeRace({{MOTION_WAIT, 1.0f}, {MOTION_RUN, 0.05f}});  // 3 frames
  auto actor = MakeActor();
  CFrameRecorder recorder;
  ASSERT_TRUE(actor->SetLoopMotion(MOTION_RUN));
  Frame(*actor, kStep);
  Frame(*actor, 0.25f);
  EXPECT_TRUE(recorder.frames.empty());
  // 0.25 s covers five passes; one pass of frames is stepped.
  Frame(*actor, kStep);
  EXPECT_EQ(recorder.frames, (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(actor->GetCurrentMotionNode().currentFrame, 0u) << "the loop starts over";
}

TEST_F(ActorMotion, OnceMotionStepsEveryFrameInOrderAndStopsAtItsEnd) {
  MakeRace({{MOTION_WAIT, 1.0f}, {MOTION_DAMAGE, 0.25f}});  // 15 frames
  auto actor = MakeActor();
  CFrameRecorder recorder;
  // Gives the clock a step of ten motion frames before the motion starts; the first update after
  // the start works with that step.
  Frame(*actor, 10.0f / 60.0f);
  ASSERT_TRUE(actor->InterceptOnceMotion(MOTION_DAMAGE));
  Frame(*actor, 10.0f / 60.0f);  // the first update sees the step before the motion started
  recorder.frames.clear();
  // Ten more frames would lead from 10 to 20, but the motion has 15, so stepping stops after frame
  // 14.
  Frame(*actor, 10.0f / 60.0f);
  EXPECT_EQ(recorder.frames, Frames(10, 15)) << "frames 0-9 came with the first update, the rest stop at the end";
}

TEST_F(ActorMotion, AttackMotionFramesFollowTheClockExactly) {
  MakeRace({{MOTION_WAIT, 1.0f}, {MOTION_NORMAL_ATTACK, 1.0f, kAttackingData}});
  auto actor = MakeActor();
  CFrameRecorder recorder;
  Frame(*actor, kStep);
  ASSERT_TRUE(actor->InterceptOnceMotion(MOTION_NORMAL_ATTACK));
  ASSERT_TRUE(actor->IsInAttackMotion());
  // Uneven steps that are no multiples of 1/60 s, 0.47 s in all. That makes 28 whole frames, and
  // the remainders must be carried over for none to be lost or stepped twice.
  for (int i = 0; i < 20; ++i) Frame(*actor, i % 2 ? 0.01f : 0.037f);
  const uint32_t due = static_cast<uint32_t>(actor->GetMotionElapsed() * 60.0f);
  // A frame of no length hands over the frames of the last step, which an update sees one frame
  // late, without moving the clock any further.
  Frame(*actor, 0.0f);
  EXPECT_EQ(recorder.frames, Frames(0, due));
}

TEST_F(ActorMotionDefault, AnActorAliveForDaysStillPlaysFrameByFrame) {
  auto actor = MakeActor();
  // 83 hours: a single-precision clock would step by 1/32 s or not at all at 1/60 s frames.
  actor->SetLocalTime(300000.0);
  ASSERT_TRUE(actor->InterceptOnceMotion(MOTION_DAMAGE, 0.1f));  // 0.5 s
  ASSERT_TRUE(actor->PushOnceMotion(MOTION_STAND_UP, 0.1f));
  // The fade runs on the same long-lived clock: twelve frames of 1/60 s are 0.2 s of a fade
  // lasting 1 s, hence the value 0.2 below.
  actor->StartAlphaFade(1.0f, 1.0f);
  for (int frame = 1; frame <= 12; ++frame) {
    Frame(*actor, 1.0f / 60.0f);
    EXPECT_NEAR(actor->GetMotionElapsed(), frame / 60.0f, 1e-4f) << frame;
  }
  EXPECT_NEAR(actor->GetAlphaValue(), 0.2f, 1e-3f);
  // The stand-up is due 0.5 - 0.1 = 0.4 s after the start. This brings the time to 0.35 s, just
  // before it, and the next 0.1 s goes past it.
  Advance(*actor, 0.15f);
  EXPECT_EQ(actor->GetCurrentMotionIndex(), MOTION_DAMAGE);
  Advance(*actor, 0.1f);
  EXPECT_EQ(actor->GetCurrentMotionIndex(), MOTION_STAND_UP) << "0.4 s in, 0.1 s before the end";
}

// Drives the mount by hand instead of through Frame, so that the clock moves once and the event
// step can be called on its own.
TEST_F(ActorMotion, MountStepsItsMotionEventsAndStartsItsLoopOver) {
  MakeRace({{MOTION_WAIT, 1.0f}, {MOTION_RUN, 0.05f}});  // 3 frames
  auto mount = MakeActor(CActorInstance::INSTANCE_TYPE_HORSE);
  CFrameRecorder recorder;
  ASSERT_TRUE(mount->SetLoopMotion(MOTION_RUN));
  mount->UpdateFrame();
  clock.Step(2.0f / 60.0f);
  mount->UpdateFrame();  // the clock steps by two frames
  // The clock does not move between the two calls, so each steps the same two frames: 0 and 1,
  // then 2 and, past the end of the three-frame loop, 0 again. Frame 1 is next.
  mount->UpdateMotionEventsOnly();
  mount->UpdateMotionEventsOnly();
  EXPECT_EQ(recorder.frames, (std::vector<uint32_t>{0, 1, 2, 0}));
  EXPECT_EQ(mount->GetCurrentMotionNode().currentFrame, 1u);
}
