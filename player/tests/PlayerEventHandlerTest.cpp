/*
 * These tests feed actor states to the event handler at chosen clock times and compare the texts
 * of the packets sent, or the calls made on the game window, with exact expected lists. The
 * handler keeps throttle times and the last sent position between calls, so the order of calls and
 * clock settings within a test decides the outcome.
 */
#include <gtest/gtest.h>

#include "player/tests/PlayerTestSupport.h"

using playertest::PlayerFixture;

namespace {

using Calls = std::vector<std::string>;

class PlayerEventHandler : public PlayerFixture {
 protected:
  // The default rotation matches the one in StatePacket, so a test that leaves both out still
  // compares equal texts.
  static CActorInstance::SState State(float x, float y, float rotation = 90.0f) {
    CActorInstance::SState state;
    state.position = Vector3{x, y, 0.0f};
    state.rotation = rotation;
    return state;
  }
  // Must match the recorded call's text character for character; %g drops trailing zeros, so
  // 100.0f prints as 100 and 150.5f as 150.5.
  static std::string StatePacket(float x, float y, int function, int argument, float rotation = 90.0f) {
    char text[128];
    std::snprintf(text, sizeof(text), "SendCharacterStatePacket(%g, %g, %g, %d, %d)", double(x), double(y),
                  double(rotation), function, argument);
    return text;
  }
  CPythonPlayerEventHandler& handler = CPythonPlayerEventHandler::GetSingleton();
};

TEST_F(PlayerEventHandler, MoveBeginIsThrottledTo300Milliseconds) {
  struct SCase {
    const char* name;
    uint32_t first, second;
    size_t sent;
  };
  const SCase cases[] = {
      {"200 ms apart", 1000, 1200, 1},
      {"299 ms apart", 1000, 1299, 1},
      {"300 ms apart", 1000, 1300, 2},
      {"first at time 0 passes at once", 0, 300, 2},
  };
  for (const SCase& c : cases) {
    // Without the reset a case would inherit the last send time of the one before: the third case
    // sends at 1300, and the fourth starts at 0.
    handler.ResetForTest();
    sender.ClearCalls();
    clock.msec = c.first;
    handler.OnMoveBegin(State(1, 2));
    clock.msec = c.second;
    handler.OnMoveBegin(State(3, 4));
    EXPECT_EQ(Sent().size(), c.sent) << c.name;
    ASSERT_FALSE(Sent().empty());
    // With one packet expected, this shows that the first state went out and the second was
    // dropped, not sent in its place.
    EXPECT_EQ(Sent()[0], StatePacket(1, 2, 1, 0)) << c.name;
  }
}

TEST_F(PlayerEventHandler, MoveImmediateAlwaysSendsAndPostponesBothThrottles) {
  clock.msec = 5000;
  handler.OnMoveBegin(State(0, 0));
  clock.msec = 5050;
  handler.OnMoveImmediate(State(10, 0));
  clock.msec = 5349;
  handler.OnMoveBegin(State(20, 0));    // held until 5350
  handler.OnMovingCheck(State(30, 0));  // its check runs again at 5150: sends
  clock.msec = 5350;
  handler.OnMoveBegin(State(40, 0));
  EXPECT_EQ(Sent(), (Calls{StatePacket(0, 0, 1, 0), StatePacket(10, 0, 1, 0), StatePacket(30, 0, 0, 0),
                           StatePacket(40, 0, 1, 0)}));

  // The immediate move at 6000 holds the moving check until 6100, so the check at 6099 sends
  // nothing although the character is 40 units further on.
  sender.ClearCalls();
  clock.msec = 6000;
  handler.OnMoveImmediate(State(50, 0));
  clock.msec = 6099;
  handler.OnMovingCheck(State(90, 0));
  EXPECT_EQ(Sent(), (Calls{StatePacket(50, 0, 1, 0)}));
}

TEST_F(PlayerEventHandler, MovingCheckRunsEvery100MillisecondsAndSendsOnlyARealMove) {
  // Sets the position that moves are measured from, so the first step's 100.5 counts as half a
  // unit.
  handler.OnPositionSync(State(100, 100));
  struct SStep {
    uint32_t now;
    float x;
    bool sent;
  };
  const SStep steps[] = {
      {1000, 100.5f, false},  // less than one unit: nothing, but the next check is 100 ms away
      {1050, 150.0f, false},  // too early
      {1100, 150.0f, true},   // the last sent position was (100, 100)
      {1200, 150.9f, false},  // measured from (150, 100)
      {1300, 152.0f, true},
  };
  for (const SStep& s : steps) {
    // Each step is judged on its own packets, so those of earlier steps must go first.
    sender.ClearCalls();
    clock.msec = s.now;
    handler.OnMovingCheck(State(s.x, 100));
    EXPECT_EQ(Sent().size(), s.sent ? 1u : 0u) << s.now;
    if (s.sent) {
      EXPECT_EQ(Sent()[0], StatePacket(s.x, 100, 0, 0)) << s.now;
    }
  }
}

// The clock stands still between the four calls, yet each report goes out. Waiting and halting
// share function 0; a skill's number is joined to 0x80, so skill 5 gives 0x85, with 2 as the
// argument.
TEST_F(PlayerEventHandler, StateReportsCarryTheirFunctionAndArgument) {
  handler.OnWaitBegin(State(1, 1));
  handler.OnHalt(State(2, 2));
  handler.OnAttackBegin(State(3, 3), 7);
  handler.OnSkillUse(State(4, 4), 5, 2);
  EXPECT_EQ(Sent(), (Calls{StatePacket(1, 1, 0, 0), StatePacket(2, 2, 0, 0), StatePacket(3, 3, 3, 7),
                           StatePacket(4, 4, 0x85, 2)}));
}

TEST_F(PlayerEventHandler, AffectReportsReachTheGameWindowAndToggleSkillSlots) {
  ASSERT_TRUE(LoadDesc(skilltest::Line(skilltest::DescFields("19", "ACTIVE", "Aura", 13, {{10, "TOGGLE"}})) +
                       skilltest::Line(skilltest::DescFields("3", "ACTIVE", "Strike"))));
  player->SetSkill(4, 19);
  player->SetSkill(5, 3);
  // Drops whatever the setup above caused, so the list holds just the affect reports.
  window->calls.clear();
  handler.OnAffectSet(State(0, 0), 16);    // mirrors skill 19, a toggle skill
  handler.OnAffectSet(State(0, 0), 14);    // mirrors skill 3, no toggle skill
  handler.OnAffectSet(State(0, 0), 17);    // mirrors skill 49, which the player has not
  handler.OnAffectReset(State(0, 0), 33);  // also skill 19
  handler.OnAffectsCleared(State(0, 0));
  // The window hears of the affect before its skill slot changes. Affects 14 and 17 bring no slot
  // call, and clearing adds none, slot 4 being off by then.
  EXPECT_EQ(window->calls, (Calls{"SetAffect(16)", "ActivateSkillSlot(4)", "SetAffect(14)", "SetAffect(17)",
                                  "ResetAffect(33)", "DeactivateSkillSlot(4)", "ClearAffects()"}));
}

}  // namespace
