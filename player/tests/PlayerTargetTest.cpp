/*
 * Drives the player object and its hit and bow event handler through emotions, targeting and
 * combat, then compares the outcome as text: requests caught by the recording sender and callbacks
 * caught by the recording game window. Both recorders only accumulate, so a test clears them
 * between phases to see what one step caused. The clock moves only when a test moves it, which
 * makes the hold times on target changes exact. A hit may send target and attack packets at once,
 * but the victims' positions wait in the handler until player->Update() sends them together.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/PythonUtils.h"
#include "player/tests/PlayerTestSupport.h"

using playertest::PlayerWorldFixture;

namespace {

using Calls = std::vector<std::string>;

// Unlike PlayerHits, this fixture adds no main character, so each test calls AddMain itself before
// it acts.
class PlayerTarget : public PlayerWorldFixture {};

// ---- Emotions ----

TEST_F(PlayerTarget, KissNeedsALivingTargetOtherEmotionsSendNothing) {
  AddMain(7);
  AddCharacter(8, 100.0f, 0.0f, "Mira");
  player->ActEmotion(CPythonPlayer::EMOTION_KISS);
  // 7 is the main character's own number: with no target set, the refusal names who tried, and it
  // goes to the window instead of the sender.
  EXPECT_EQ(window->calls, (Calls{"OnCannotShotError(7, NEED_TARGET)"}));
  EXPECT_TRUE(Sent().empty());

  player->SetTarget(8, true);
  // Drops the target packet caused by the line above, so the list compared below holds just what
  // the emotions send.
  sender.ClearCalls();
  player->ActEmotion(CPythonPlayer::EMOTION_KISS);
  player->ActEmotion(53);  // a slap is no kiss
  player->ActEmotion(4);
  // Three emotions give one line, and it carries the target's name, not its number 8.
  EXPECT_EQ(Sent(), (Calls{"SendChatPacket(/kiss Mira, 0)"}));
}

// A refusal raised while the scripts run and no game window is registered is recorded as unanswered, once.
TEST_F(PlayerTarget, ARefusalWithNoGameWindowIsRecordedUnanswered) {
  AddMain(7);
  // This set is shared by the whole process, so it is emptied before and after the test to keep
  // entries from leaking either way.
  UnansweredCallbacks().clear();
  player->SetGameWindow(nullptr);
  // Before the scripts run, nobody is there to answer.
  player->ActEmotion(CPythonPlayer::EMOTION_KISS);
  EXPECT_EQ(UnansweredCallbacks(), std::set<std::string>{});
  SetScriptsAnswerCallbacks(true);
  player->ActEmotion(CPythonPlayer::EMOTION_KISS);
  player->ActEmotion(CPythonPlayer::EMOTION_KISS);
  // The switch lives outside the fixture and would stay on for later tests if it were not put
  // back.
  SetScriptsAnswerCallbacks(false);
  EXPECT_EQ(UnansweredCallbacks(), std::set<std::string>{"OnCannotShotError on the player's game window"});
  UnansweredCallbacks().clear();
}

// ---- Target ----

TEST_F(PlayerTarget, UnforcedTargetChangesAreHeldForASecond) {
  AddMain(1);
  for (uint32_t vid = 10; vid < 20; ++vid) AddCharacter(vid, 50.0f, 0.0f);
  clock.nowMSec = 10000;
  // The requests fall at 10000, 10090 and so on up to 10810, all within a second of the first, so
  // only target 10 is taken and sent.
  for (uint32_t vid = 10; vid < 20; ++vid) {
    player->SetTarget(vid, false);
    clock.nowMSec += 90;
  }
  EXPECT_EQ(player->GetTargetVID(), 10u);
  EXPECT_EQ(Sent(), (Calls{"SendTargetPacket(10)"}));
  // A forced change is still honoured, and holds off unforced ones for two seconds.
  player->SetTarget(15, true);
  // The clock stands at 10900, still inside the first second, yet the forced change goes through.
  EXPECT_EQ(player->GetTargetVID(), 15u);
  // Now 12400, 1500 ms after the forced change: past the one-second hold but within the two-second
  // one, so 16 is refused.
  clock.nowMSec += 1500;
  player->SetTarget(16, false);
  EXPECT_EQ(player->GetTargetVID(), 15u);
  // Now 13000, 2100 ms after the forced change, so the same request succeeds.
  clock.nowMSec += 600;
  player->SetTarget(16, false);
  EXPECT_EQ(player->GetTargetVID(), 16u);
}

TEST_F(PlayerTarget, TargetThatVanishesOrDiesIsDropped) {
  AddMain(1);
  AddCharacter(10, 50.0f, 0.0f);
  player->SetTarget(10, true);
  window->calls.clear();
  player->OnCharacterUpdated(10);
  EXPECT_EQ(window->calls, (Calls{"RefreshTargetBoardByVID(10)"}));

  world.manager->DeleteCharacterInstance(10);
  player->OnCharacterUpdated(10);  // no instance: nothing
  // A missing instance alone does not clear the target; the number stays until the death notice
  // below.
  EXPECT_EQ(player->GetTargetVID(), 10u);
  player->OnCharacterDead(10);
  EXPECT_EQ(player->GetTargetVID(), 0u);
  // Dropping the target is itself sent, as target number 0.
  EXPECT_EQ(Sent(), (Calls{"SendTargetPacket(10)", "SendTargetPacket(0)"}));
}

TEST_F(PlayerTarget, UnpickableTargetClosesTheBoard) {
  AddMain(1);
  CInstanceBase* other = AddCharacter(10, 50.0f, 0.0f);
  player->SetTarget(10, true);
  window->calls.clear();
  other->SetPickable(false);
  player->OnCharacterUpdated(10);
  EXPECT_EQ(player->GetTargetVID(), 0u);
  // An update that finds the target unpickable closes the board in place of refreshing it.
  EXPECT_EQ(window->calls, (Calls{"CloseTargetBoard()"}));
}

// Each test starts with main character 1 at time 10000. The handler is a singleton, reset when the
// fixture is built and destroyed, so victims recorded by one test do not reach the next.
class PlayerHits : public PlayerWorldFixture {
 protected:
  void SetUp() override {
    AddMain(1);
    clock.nowMSec = 10000;
  }
  static CActorInstance::SState State(float x, float y) {
    CActorInstance::SState state;
    state.position = Vector3{x, y, 0.0f};
    return state;
  }
  CPythonPlayerEventHandler& handler = CPythonPlayerEventHandler::GetSingleton();
  // A character the hit has set moving, as a push does.
  CActorInstance* PushedVictim(uint32_t vid, float x, float y) {
    CInstanceBase* victim = AddCharacter(vid, int32_t(x), int32_t(y));
    // The push takes y with its sign flipped from the map point given to AddCharacter: a victim at
    // (100, 200) is pushed with (110, -200).
    victim->GetActorInstance().SetPhysicsPush(Vector3{x + 10.0f, -y, 0.0f}, 1.0f);
    // Checks the precondition the tests rely on: a victim that is not being moved is left out of
    // the victim list.
    EXPECT_TRUE(victim->IsPhysicsActive());
    return victim->GetActorInstancePtr();
  }
};

TEST_F(PlayerHits, VictimsOfOneFrameGoOutAsOnePacket) {
  CActorInstance* a = PushedVictim(11, 100, 200);
  CActorInstance* b = PushedVictim(12, 300, 400);
  CActorInstance* c = PushedVictim(13, 500, 600);
  handler.OnHitTarget(State(0, 0), 0, a, 1);
  handler.OnHitTarget(State(0, 0), 0, b, 1);
  handler.OnHitTarget(State(0, 0), 0, c, 0);
  EXPECT_EQ(player->GetTargetVID(), 11u);  // one target change per second
  // The last argument of OnHitTarget decides the attack packet: c was hit with 0, so it has none
  // here, though it still appears in the sync packet below.
  EXPECT_EQ(Sent(), (Calls{"SendTargetPacket(11)", "SendBattleAttackPacket(0, 11)",
                           "SendBattleAttackPacket(0, 12)"}));

  // 3 + 12 * 3 bytes, each victim where the push shows it, in whole units.
  std::string expected = "SendSyncPositionPacket(39";
  for (CActorInstance* victim : {a, b, c}) {
    // Read before Update() so the expected text uses the same position; the casts drop any
    // fraction.
    const Vector3 p = victim->GetGraphicPixelPosition();
    expected += ", {" + std::to_string(victim->GetVirtualID()) + ", " + std::to_string(int32_t(p.x)) + ", " +
                std::to_string(int32_t(p.y)) + "}";
  }
  sender.ClearCalls();
  player->Update();
  EXPECT_EQ(Sent(), (Calls{expected + ")"}));
  sender.ClearCalls();
  // The first Update() emptied the list, so a second one has nothing to send.
  player->Update();
  EXPECT_TRUE(Sent().empty());
}

TEST_F(PlayerHits, AHitWithoutTheSendFlagStillTargetsAndRecords) {
  CActorInstance* a = PushedVictim(11, 100, 200);
  handler.OnHitTarget(State(0, 0), 5, a, 0);
  EXPECT_EQ(player->GetTargetVID(), 11u);
  EXPECT_EQ(Sent(), (Calls{"SendTargetPacket(11)"}));
  // Fatal on failure, because the next line indexes the first entry.
  ASSERT_EQ(handler.GetVictimList().size(), 1u);
  EXPECT_EQ(handler.GetVictimList()[0].vid, 11u);
}

TEST_F(PlayerHits, AVictimThePushDidNotMoveIsNotSynced) {
  CInstanceBase* standing = AddCharacter(11, 100, 200);
  handler.OnHitTarget(State(0, 0), 0, standing->GetActorInstancePtr(), 1);
  EXPECT_EQ(Sent(), (Calls{"SendTargetPacket(11)", "SendBattleAttackPacket(0, 11)"}));
  // The target and attack packets do not depend on the push; the recording for the sync packet
  // does.
  EXPECT_TRUE(handler.GetVictimList().empty());
}

TEST_F(PlayerHits, AFullSendBufferLosesTheWholePacketNotPartOfIt) {
  handler.OnHitTarget(State(0, 0), 0, PushedVictim(11, 100, 200), 1);
  handler.OnHitTarget(State(0, 0), 0, PushedVictim(12, 300, 400), 1);
  sender.ClearCalls();
  sender.SetBufferFull(true);
  player->Update();
  sender.SetBufferFull(false);
  EXPECT_TRUE(Sent().empty());
  // The list is emptied even though the sender refused, so stale positions are not sent once the
  // buffer has room again.
  EXPECT_TRUE(handler.GetVictimList().empty());
  player->Update();
  EXPECT_TRUE(Sent().empty());
}

TEST_F(PlayerHits, TheVictimListStopsAtWhatOnePacketCanCarry) {
  CActorInstance* a = PushedVictim(11, 100, 200);
  for (size_t i = 0; i < CPythonPlayerEventHandler::kMaxVictims + 5; ++i) {
    // Renewed before each hit so that every hit finds the victim moving. The same victim fills the
    // list, which shows that repeats are not merged.
    a->SetPhysicsPush(Vector3{110.0f, -200.0f, 0.0f}, 1.0f);
    handler.OnHitTarget(State(0, 0), 0, a, 0);
  }
  EXPECT_EQ(handler.GetVictimList().size(), CPythonPlayerEventHandler::kMaxVictims);
  // 65535 is the largest 16-bit size; with 3 bytes plus 12 for each victim, 5461 entries would
  // reach it exactly.
  EXPECT_LE(3 + 12 * handler.GetVictimList().size(), 65535u);
}

TEST_F(PlayerHits, BowHandlerReportsTheAimedTargetAndTheShot) {
  CInstanceBase* archerTarget = AddCharacter(20, 700, 800);
  world.Frame();
  player->SetTarget(20, true);
  CInstanceBase* main = player->GetMainInstance();
  auto& bow = handler.GetNormalBowAttackFlyEventHandler(main, world.manager->GetInstancePtr(20));
  EXPECT_EQ(bow.GetTargetVID(), 20u);
  sender.ClearCalls();
  bow.OnFlyTargetChosen();
  bow.OnLaunched(3);
  const Vector3 aim = archerTarget->GetActorInstancePtr()->GetAimPosition();
  EXPECT_EQ(aim.x, 700.0f);
  ASSERT_EQ(Sent().size(), 2u);
  // The recorder prints floats with %g, which matches the integer text here because the
  // coordinates are whole and short.
  EXPECT_EQ(Sent()[0], "SendFlyTargetingPacket(20, " + std::to_string(int(aim.x)) + ", " +
                           std::to_string(int(aim.y)) + ")");
  EXPECT_EQ(Sent()[1], "SendShootPacket(3)");

  // The target left the world before the arrow flew: nothing is reported about it.
  sender.ClearCalls();
  // archerTarget must not be used after this; the bow handler is still called and has to cope with
  // the target being gone.
  world.manager->DeleteCharacterInstance(20);
  bow.OnFlyTargetChosen();
  EXPECT_TRUE(Sent().empty());
}

}  // namespace
