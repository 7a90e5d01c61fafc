// Commands from the server played back with a smoothed delay on an injected server clock; what each
// function does near and far from where it happened; walking to the destination and arriving; turning.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "character/tests/CharacterTestSupport.h"

using character_test::CCharacterFixture;

namespace {

class Movement : public testing::Test, public CCharacterFixture {
 protected:
  void SetUp() override {
    // Walk and run cover 160 units in their 0.8 s: 200 units a second at normal speed.
    MakeWalkingMotions(160.0f);
    mover = Create(10, CInstanceBase::TYPE_ENEMY, kMonsterRace, 1000, 1000);
    ASSERT_NE(mover, nullptr);
  }

  // A command stamped now with no lag, and run at once.
  void Command(float x, float y, float rotation, uint32_t function, uint32_t argument = 0) {
    mover->PushTCPState(serverClock.server, Vector3{x, y, 0.0f}, rotation, function, argument);
    mover->ProcessNetworkStates();
  }

  float DistanceTo(float x, float y) {
    const Vector3 p = mover->GetPixelPosition();
    return std::hypot(p.x - x, p.y - y);
  }

  CInstanceBase* mover = nullptr;
};

TEST_F(Movement, DelayFollowsTheLag) {
  // 200 ms of lag on every command, starting from no delay.
  const int32_t expected[] = {60, 102, 131, 151, 165};
  for (int32_t delay : expected) {
    const uint32_t stamp = serverClock.server - 200;
    mover->PushTCPState(stamp, Vector3{1000, 1000, 0}, 0.0f, CInstanceBase::FUNC_WAIT, 0);
    EXPECT_EQ(mover->GetSmoothedDelay(), delay);
    EXPECT_EQ(mover->GetCommandQueue().back().dueTime, stamp + uint32_t(delay));
  }
}

TEST_F(Movement, ACommandRunsAtTheFirstFrameItIsDue) {
  // Stamped 100 ms ahead of the server clock: the delay becomes -30, so it is due 70 ms from now.
  const uint32_t now = serverClock.server;
  mover->PushTCPState(now + 100, Vector3{1000, 1000, 0}, 0.0f, CInstanceBase::FUNC_WAIT, 0);
  EXPECT_EQ(mover->GetSmoothedDelay(), -30);
  serverClock.server = now + 69;
  mover->ProcessNetworkStates();
  EXPECT_EQ(mover->GetCommandCount(), 1u);
  serverClock.server = now + 70;
  mover->ProcessNetworkStates();
  EXPECT_EQ(mover->GetCommandCount(), 0u);

  // A command the client makes itself is due 100 ms after its time, without smoothing.
  mover->PushLocalCommand(now, Vector3{1000, 1000, 0}, 0.0f, CInstanceBase::FUNC_WAIT, 0, 0);
  EXPECT_EQ(mover->GetCommandQueue().back().dueTime, now + 100);
  EXPECT_EQ(mover->GetSmoothedDelay(), -30);
}

TEST_F(Movement, QueueTimingSurvivesHostileStampsAndTheClockWrap) {
  // A stamp far in the past cannot overflow the delay: the lag counts as at most 10 s.
  mover->PushTCPState(serverClock.server - 1000000000u, Vector3{1000, 1000, 0}, 0.0f,
                      CInstanceBase::FUNC_WAIT, 0);
  EXPECT_EQ(mover->GetSmoothedDelay(), 3000);
  mover->ProcessNetworkStates();
  EXPECT_EQ(mover->GetCommandCount(), 0u);

  // Just past the 32-bit wrap of the server clock, a command stamped just before it is due.
  CInstanceBase* other = Create(11, CInstanceBase::TYPE_ENEMY, kMonsterRace, 1000, 1000);
  serverClock.server = 0x10;
  other->PushTCPState(0xFFFFFFF0u, Vector3{1000, 1000, 0}, 0.0f, CInstanceBase::FUNC_WAIT, 0);
  EXPECT_EQ(other->GetSmoothedDelay(), 9);
  other->ProcessNetworkStates();
  EXPECT_EQ(other->GetCommandCount(), 0u);

  // Commands arriving faster than they are played pile up no further than the cap: the oldest go.
  for (uint32_t i = 0; i < 100; ++i)
    other->PushTCPState(serverClock.server, Vector3{float(i), 0, 0}, 0.0f, CInstanceBase::FUNC_MOVE, 0);
  ASSERT_EQ(other->GetCommandCount(), CInstanceBase::kMaxCommands);
  EXPECT_FLOAT_EQ(other->GetCommandQueue().front().position.x, float(100 - CInstanceBase::kMaxCommands));
}

TEST_F(Movement, AStampFarAheadHoldsNothingBehindIt) {
  // The server says it happened 1e9 ms from now; the commands after it are stamped now. However far
  // ahead a stamp lies, it counts as at most a second ahead: nothing waits on it for long, and the
  // delay is not thrown off.
  const uint32_t now = serverClock.server;
  mover->PushTCPState(now + 1000000000u, Vector3{1000, 1000, 0}, 0.0f, CInstanceBase::FUNC_WAIT, 0);
  EXPECT_EQ(mover->GetSmoothedDelay(), -300);
  EXPECT_EQ(mover->GetCommandQueue().back().dueTime, now + 700);
  mover->PushTCPState(now, Vector3{1000, 1000, 0}, 0.0f, CInstanceBase::FUNC_WAIT, 0);
  mover->PushTCPState(now, Vector3{1400, 1000, 0}, 0.0f, CInstanceBase::FUNC_MOVE, 0);
  Frames(1.0f);
  EXPECT_EQ(mover->GetCommandCount(), 0u);
  EXPECT_TRUE(mover->IsWalking());
}

TEST_F(Movement, WhatEachFunctionDoesNearAndFar) {
  struct SCase {
    const char* label;
    uint32_t function;
    uint32_t argument;
    float distance;  // along map +x from the character
    bool walks;
    uint16_t motion;  // the motion playing afterwards, when it stays
  } cases[] = {
      {"stop half a unit away: placed and turned at once", 0, 0, 0.5f, false, MOTION_WAIT},
      {"stop further away: walks there first", 0, 0, 5.0f, true, MOTION_RUN},
      {"move, however near", 1, 0, 0.5f, true, MOTION_RUN},
      {"attack exactly 50 away walks first", 2, 0, 50.0f, true, MOTION_RUN},
      {"attack 49.9 away attacks at once", 2, 0, 49.9f, false, MOTION_NORMAL_ATTACK},
      {"motion 4 + 33 plays at once when near", 4, 4, 10.0f, false, 37},
      {"motion far away walks first", 4, 4, 60.0f, true, MOTION_RUN},
      {"paired emotion exactly 100 away runs at once", 5, 0, 100.0f, false, MOTION_WAIT},
      {"paired emotion 100.1 away walks first", 5, 0, 100.1f, true, MOTION_RUN},
      {"skill near is used where it stands", 0x85, 3, 49.0f, false, MOTION_WAIT},
      {"skill far away walks first", 0x85, 3, 50.0f, true, MOTION_RUN},
      {"an unknown code is dropped", 7, 0, 300.0f, false, MOTION_WAIT},
      {"the last unknown code is dropped too", 127, 0, 300.0f, false, MOTION_WAIT},
  };
  uint32_t vid = 100;
  for (const SCase& c : cases) {
    mover = Create(vid++, CInstanceBase::TYPE_ENEMY, kMonsterRace, 1000, 1000);
    ASSERT_NE(mover, nullptr);
    Command(1000.0f + c.distance, 1000.0f, 45.0f, c.function, c.argument);
    EXPECT_EQ(mover->GetCommandCount(), 0u) << c.label;
    EXPECT_EQ(mover->IsWalking(), c.walks) << c.label;
    EXPECT_EQ(mover->GetActorInstance().GetCurrentMotionIndex(), c.motion) << c.label;
    if (c.walks) {
      EXPECT_EQ(mover->GetPendingFunction(), c.function) << c.label;
      EXPECT_FLOAT_EQ(mover->GetWalkDestination().x, 1000.0f + c.distance) << c.label;
      EXPECT_TRUE(mover->GetActorInstance().IsSkipCollision()) << c.label;
    } else if (c.function <= 5 || c.function >= 0x80) {
      // Every near command puts the character on the command's point.
      EXPECT_NEAR(DistanceTo(1000.0f + c.distance, 1000.0f), 0.0f, 1e-3f) << c.label;
    } else {
      EXPECT_NEAR(DistanceTo(1000.0f, 1000.0f), 0.0f, 1e-3f) << c.label;
    }
  }
}

TEST_F(Movement, AStopNearbyTurnsAtOnce) {
  Command(1000.5f, 1000.0f, 270.0f, CInstanceBase::FUNC_WAIT);
  EXPECT_FLOAT_EQ(mover->GetRotation(), 270.0f);
  EXPECT_FLOAT_EQ(mover->GetAdvancingRotation(), 270.0f);
  EXPECT_FALSE(mover->GetActorInstance().IsMovingMotion());
}

TEST_F(Movement, WalksToTheDestinationAndStopsThere) {
  Command(1000.0f, 1400.0f, 90.0f, CInstanceBase::FUNC_WAIT);
  ASSERT_TRUE(mover->IsWalking());
  Frames(1.0f);
  // Half way, heading along map +y.
  EXPECT_NEAR(mover->GetPixelPosition().y, 1200.0f, 15.0f);
  EXPECT_NEAR(mover->GetPixelPosition().x, 1000.0f, 1.0f);
  Frames(1.5f);
  EXPECT_FALSE(mover->IsWalking());
  EXPECT_FLOAT_EQ(mover->GetPixelPosition().x, 1000.0f);
  EXPECT_FLOAT_EQ(mover->GetPixelPosition().y, 1400.0f);
  EXPECT_FALSE(mover->GetActorInstance().IsSkipCollision());
  Frames(0.5f);
  EXPECT_EQ(mover->GetActorInstance().GetCurrentMotionIndex(), MOTION_WAIT);
  EXPECT_NEAR(mover->GetRotation(), 90.0f, 1e-3f);
}

TEST_F(Movement, AttackOnArrival) {
  Command(1000.0f, 1200.0f, 180.0f, CInstanceBase::FUNC_ATTACK);
  ASSERT_TRUE(mover->IsWalking());
  // 200 units at 200 a second.
  int frames = 0;
  while (mover->IsWalking() && frames < 90) {
    Frame();
    ++frames;
  }
  EXPECT_NEAR(frames, 60, 2);
  EXPECT_FLOAT_EQ(mover->GetPixelPosition().y, 1200.0f);
  EXPECT_EQ(mover->GetActorInstance().GetCurrentMotionIndex(), MOTION_NORMAL_ATTACK);
}

// Whatever speed the server names, a walk arrives and an attack ends: speeds the client does not play
// (0, above 1100) play at the normal speed rather than stopping the motion clock.
TEST_F(Movement, EverySpeedTheServerNamesLetsWalksArriveAndAttacksEnd) {
  uint32_t vid = 200;
  for (const uint32_t speed : {0u, 1101u, 0xFFFFFFFFu, 100u}) {
    SCOPED_TRACE(speed);
    mover = Create(vid++, CInstanceBase::TYPE_ENEMY, kMonsterRace, 1000, 1000);
    ASSERT_NE(mover, nullptr);
    mover->SetMoveSpeed(speed);
    mover->SetAttackSpeed(speed);
    Command(1000.0f, 1400.0f, 90.0f, CInstanceBase::FUNC_WAIT);
    ASSERT_TRUE(mover->IsWalking());
    Frames(3.0f);
    EXPECT_FALSE(mover->IsWalking());
    EXPECT_FLOAT_EQ(mover->GetPixelPosition().y, 1400.0f);
    mover->NormalAttack(0.0f);
    Frames(0.1f);
    ASSERT_EQ(mover->GetActorInstance().GetCurrentMotionIndex(), MOTION_NORMAL_ATTACK);
    Frames(1.5f);
    EXPECT_FALSE(mover->GetActorInstance().IsActionMotion());
    EXPECT_EQ(mover->GetActorInstance().GetCurrentMotionIndex(), MOTION_WAIT);
  }
}

TEST_F(Movement, StoppingBeforeAnAttackEndsAWalkButNotAnAttackUnderWay) {
  // A walk is ended.
  Command(1000.0f, 1400.0f, 90.0f, CInstanceBase::FUNC_WAIT);
  Frames(0.2f);
  ASSERT_TRUE(mover->GetActorInstance().IsMovingMotion());
  mover->EnsureStopped();
  Frame();
  EXPECT_FALSE(mover->IsWalking());
  EXPECT_EQ(mover->GetActorInstance().GetCurrentMotionIndex(), MOTION_WAIT);

  // An attack under way plays on through the next attack input's stop, as a held attack key asks for
  // one every frame.
  mover->NormalAttack(0.0f);
  Frames(0.1f);
  ASSERT_EQ(mover->GetActorInstance().GetCurrentMotionIndex(), MOTION_NORMAL_ATTACK);
  for (int frame = 0; frame < 20; ++frame) {
    mover->EnsureStopped();
    Frame();
  }
  EXPECT_EQ(mover->GetActorInstance().GetCurrentMotionIndex(), MOTION_NORMAL_ATTACK);
}

TEST_F(Movement, AMoveWalksThroughThenAimsAgainWhenFarPast) {
  Command(1000.0f, 1400.0f, 0.0f, CInstanceBase::FUNC_MOVE);
  Frames(2.2f);
  // Through the destination without stopping.
  EXPECT_TRUE(mover->IsWalking());
  EXPECT_GT(mover->GetPixelPosition().y, 1400.0f);
  EXPECT_EQ(mover->GetPendingFunction(), uint32_t(CInstanceBase::FUNC_MOVE));
  // More than 100 units past it: the walk starts again from there towards the destination, as a stop.
  Frames(0.5f);
  EXPECT_EQ(mover->GetPendingFunction(), uint32_t(CInstanceBase::FUNC_WAIT));
  EXPECT_GT(mover->GetWalkSource().y, 1500.0f);
  EXPECT_FLOAT_EQ(mover->GetAdvancingRotation(), 180.0f);
  Frames(2.0f);
  EXPECT_FALSE(mover->IsWalking());
  EXPECT_FLOAT_EQ(mover->GetPixelPosition().y, 1400.0f);
}

TEST_F(Movement, MoveBeginNamesWhereTheWalkGoes) {
  // Every way of starting a walk; the move-begin report names its destination, or the point 1000 units
  // along the way to a farther one, in map coordinates.
  struct SCase {
    const char* label;
    std::function<void(CInstanceBase&)> start;
    float x, y;
  } cases[] = {
      {"a walk to a point",
       [](CInstanceBase& c) {
         c.MoveToDestPosition(Vector3{1300.0f, 1400.0f, 0.0f});
       },
       1300.0f, 1400.0f},
      {"a walk to a far point",
       [](CInstanceBase& c) {
         c.MoveToDestPosition(Vector3{4000.0f, 5000.0f, 0.0f});
       },
       1600.0f, 1800.0f},
      {"a walk in a direction", [](CInstanceBase& c) { c.MoveToDirection(90.0f); }, 1300.0f, 1000.0f},
      {"a move from the server",
       [this](CInstanceBase&) { Command(1000.0f, 400.0f, 0.0f, CInstanceBase::FUNC_MOVE); }, 1000.0f, 400.0f},
  };
  uint32_t vid = 200;
  for (const SCase& c : cases) {
    mover = Create(vid++, CInstanceBase::TYPE_ENEMY, kMonsterRace, 1000, 1000);
    ASSERT_NE(mover, nullptr);
    actor_test::CRecordingHandler recorder;
    mover->GetActorInstance().SetEventHandler(&recorder);
    c.start(*mover);
    Frames(0.1f);
    mover->GetActorInstance().SetEventHandler(CActorInstance::IEventHandler::GetEmptyPtr());
    const actor_test::CRecordingHandler::SCall* moveBegin = nullptr;
    for (const actor_test::CRecordingHandler::SCall& call : recorder.calls)
      if (call.name == "MoveBegin") moveBegin = &call;
    ASSERT_NE(moveBegin, nullptr) << c.label;
    // The walk has hardly begun: the far point is still 1000 units from where it started.
    const Vector3& last = moveBegin->state.position;
    EXPECT_NEAR(last.x, c.x, 25.0f) << c.label;
    EXPECT_NEAR(last.y, c.y, 25.0f) << c.label;
  }
}

TEST_F(Movement, TurningSpeedAndStoppingOnTheTarget) {
  struct SCase {
    float from, to;
    bool mounted;
    float speed;
  } cases[] = {{0, 90, false, 1200},  {0, 30, false, 500}, {350, 20, false, 500},
               {0, 300, false, 1200}, {0, 90, true, 300},  {0, 40, true, 125}};
  ShareRace(20101);
  uint32_t vid = 100;
  for (const SCase& c : cases) {
    auto data = Record(vid++, CInstanceBase::TYPE_ENEMY, kMonsterRace, 1000, 1000);
    data.mountRace = c.mounted ? 20101 : 0;
    CInstanceBase* instance = manager->CreateInstance(data);
    instance->SetRotation(c.from);
    instance->SetAdvancingRotation(c.to);
    EXPECT_FLOAT_EQ(instance->GetRotationSpeed(), c.speed) << c.from << " -> " << c.to;
  }

  // Walking in a direction, the character turns towards it frame by frame and stops exactly on it.
  mover->SetRotation(0.0f);
  mover->MoveToDirection(90.0f);
  Frames(2.0f / 60.0f);  // the run starts at the first frame's motion step, the turn at the second
  const float first = mover->GetRotation();
  EXPECT_GT(first, 0.0f);
  EXPECT_LT(first, 90.0f);
  Frames(0.5f);
  EXPECT_FLOAT_EQ(mover->GetRotation(), 90.0f);
  EXPECT_EQ(mover->GetStoredRotationDirection(), 0);
}

TEST_F(Movement, DirectionOfAVector) {
  struct SCase {
    float dx, dy, degrees;
  } cases[] = {{0, 0, 90},
               {0, 5, 0},
               {5, 0, 90},
               {0, -5, 180},
               {-5, 0, 270},
               {5, 5, 45},
               {0.2f, 0, 90},
               {0, -0.2f, 180},
               // rounded to whole units first: (-0, 0), the zero vector
               {-0.5f, 0.5f, 90}};
  for (const SCase& c : cases)
    EXPECT_NEAR(CInstanceBase::GetDegreeFromDirection(c.dx, c.dy), c.degrees, 1e-4f) << c.dx << ", " << c.dy;
}

TEST_F(Movement, RefusedAndDroppedCommands) {
  // The main character is driven by the player, never by the server.
  CInstanceBase* main = Create(1, CInstanceBase::TYPE_PC, kPlayerRace, 1000, 1000);
  manager->SetMainInstance(1);
  main->PushTCPState(serverClock.server, Vector3{1200, 1000, 0}, 0.0f, CInstanceBase::FUNC_MOVE, 0);
  EXPECT_EQ(main->GetCommandCount(), 0u);

  // A dead character drops the due command and leaves the next one for the next frame.
  mover->GetActorInstance().DieAtOnce();
  mover->PushTCPState(serverClock.server, Vector3{1200, 1000, 0}, 0.0f, CInstanceBase::FUNC_MOVE, 0);
  mover->PushTCPState(serverClock.server, Vector3{1300, 1000, 0}, 0.0f, CInstanceBase::FUNC_MOVE, 0);
  mover->ProcessNetworkStates();
  ASSERT_EQ(mover->GetCommandCount(), 1u);
  EXPECT_FLOAT_EQ(mover->GetCommandQueue().front().position.x, 1300.0f);
  EXPECT_FALSE(mover->IsWalking());
}

TEST_F(Movement, APairedEmotionClosesTheGateToEverythingElse) {
  CInstanceBase* main = Create(1, CInstanceBase::TYPE_PC, kPlayerRace, 1150, 1000);
  manager->SetMainInstance(1);
  mover->ActDualEmotion(*main, 320, 310);
  EXPECT_FALSE(mover->IsCommandGateOpen());
  EXPECT_FALSE(main->IsCommandGateOpen());
  EXPECT_EQ(player.calls, std::vector<std::string>{"begin emotion"});
  ASSERT_EQ(mover->GetCommandCount(), 1u);
  const CInstanceBase::SCommand queued = mover->GetCommandQueue().front();
  EXPECT_EQ(queued.function, uint32_t(CInstanceBase::FUNC_EMOTION));
  EXPECT_EQ(queued.argument, (310u << 16) | 320u);
  EXPECT_EQ(queued.targetVID, 1u);
  EXPECT_EQ(queued.dueTime, serverClock.server + 600);
  // 100 units from the partner towards the mover.
  EXPECT_FLOAT_EQ(queued.position.x, 1050.0f);

  // While the gate is closed only the emotion may run; it opens both gates when it plays.
  EXPECT_FALSE(mover->IsCommandAllowed(CInstanceBase::FUNC_WAIT));
  EXPECT_TRUE(mover->IsCommandAllowed(CInstanceBase::FUNC_EMOTION));
  serverClock.server += 600;
  mover->ProcessNetworkStates();
  EXPECT_TRUE(mover->IsCommandGateOpen());
  EXPECT_TRUE(main->IsCommandGateOpen());
  EXPECT_EQ(mover->GetCommandCount(), 0u);
  EXPECT_NEAR(DistanceTo(1050.0f, 1000.0f), 0.0f, 1e-3f);
  EXPECT_EQ(player.calls.back(), "finish emotion");
}

}  // namespace
