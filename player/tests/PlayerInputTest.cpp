// The player's input: screen directions, camera-relative walking, ground presses and their retry, mouse
// functions, the camera drag, auto-attack; and picking up, mining and fishing with their throttles.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "player/PlayerScriptInput.h"
#include "player/PythonPlayerEventHandler.h"
#include "player/tests/PlayerInputTestSupport.h"

namespace {

using Calls = std::vector<std::string>;

class PlayerInput : public playertest::PlayerInputFixture {};

// ---- Directions ----

TEST_F(PlayerInput, ScreenPointsGiveDirections) {
  struct SCase {
    int32_t width, height;
    float fx, fy;
    float degrees;
  };
  const SCase cases[] = {
      {600, 600, 0.5f, 0.0f, 360.0f},    // up
      {600, 600, 1.0f, 0.5f, 270.0f},    // right
      {600, 600, 0.5f, 1.0f, 180.0f},    // down
      {600, 600, 0.0f, 0.5f, 90.0f},     // left
      {600, 600, 0.5f, 0.5f, 270.0f},    // the centre itself
      {600, 600, 0.0f, 0.0f, 45.0f},     // up and left on a square screen
      {1920, 1080, 0.0f, 0.0f, 60.64f},  // ... and on a wide one
  };
  for (const SCase& c : cases) {
    input.width = c.width;
    input.height = c.height;
    EXPECT_NEAR(player->__GetScreenPointRotation(c.fx, c.fy), c.degrees, 0.01f) << c.fx << ", " << c.fy;
  }
}

TEST_F(PlayerInput, ArrowKeysWalkRelativeToTheCamera) {
  CInstanceBase* main = AddMainPC(1);
  input.width = input.height = 600;
  struct SCase {
    std::vector<int32_t> keys;
    float cameraRotation;
    bool camera;
    float walk;
  };
  const SCase cases[] = {
      {{CPythonPlayer::DIK_UP, CPythonPlayer::DIK_LEFT}, 0.0f, false, 45.0f},
      {{CPythonPlayer::DIK_UP, CPythonPlayer::DIK_LEFT, CPythonPlayer::DIK_DOWN, CPythonPlayer::DIK_RIGHT},
       0.0f,
       false,
       45.0f},
      // fmodf(InvertRotationDegree(90) + 360 + 270, 360)
      {{CPythonPlayer::DIK_RIGHT}, 90.0f, true, 0.0f},
  };
  for (const SCase& c : cases) {
    CCamera camera;
    // Looking along the direction of the rotation.
    const float r = c.cameraRotation * kDegreesToRadians;
    camera.SetViewParams(Vector3{-500.0f * std::sin(r), -500.0f * std::cos(r), 300.0f}, Vector3{},
                         Vector3{0.0f, 0.0f, 1.0f});
    input.camera = c.camera ? &camera : nullptr;
    // The walk turns by the camera as it stood before the follow step turns the camera.
    const float cameraRotation = camera.GetRotation();
    for (int32_t key : c.keys) player->SetSingleDIKKeyState(key, true);
    float expected = c.walk;
    if (c.camera) expected = std::fmod(std::fmod(540.0f - cameraRotation, 360.0f) + 360.0f + 270.0f, 360.0f);
    const float walked = std::fmod(main->GetAdvancingRotation() + 360.0f, 360.0f);
    EXPECT_NEAR(std::remainder(walked - expected, 360.0f), 0.0f, 0.01f) << c.keys.size();
    EXPECT_NEAR(std::remainder(expected - c.walk, 360.0f), 0.0f, 0.01f) << "camera at " << cameraRotation;
    // A walk of 300 units that way.
    const Vector3 to = main->GetWalkDestination() - main->GetPixelPosition();
    EXPECT_NEAR(to.x, 300.0f * std::sin(walked * kDegreesToRadians), 0.1f);
    EXPECT_NEAR(to.y, 300.0f * std::cos(walked * kDegreesToRadians), 0.1f);
    for (int32_t key : c.keys) player->SetSingleDIKKeyState(key, false);
  }
}

// The camera follows a walk sideways at the speed a script gives, held from none to a whole turn a
// second; a speed that is no number leaves the one before.
TEST_F(PlayerInput, CameraFollowsASidewaysWalkAtAHeldSpeed) {
  AddMainPC(1);
  input.width = input.height = 600;
  input.frameTime = 0.1f;
  CPlayerScriptInput script(*player);
  const struct {
    float speed;
    float turn;  // degrees the camera turns as a frame of a tenth of a second starts a walk square to it
  } cases[] = {
      {20.0f, 4.0f}, {1e30f, 72.0f}, {INFINITY, 72.0f}, {-1e30f, 0.0f}, {NAN, 4.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.speed);
    CCamera camera;
    camera.SetViewParams(Vector3{0.0f, -500.0f, 300.0f}, Vector3{}, Vector3{0.0f, 0.0f, 1.0f});
    input.camera = &camera;
    script.SetAutoCameraRotationSpeed(20.0f);
    script.SetAutoCameraRotationSpeed(c.speed);
    const float before = camera.GetRotation();
    player->SetSingleDIKKeyState(CPythonPlayer::DIK_RIGHT, true);
    EXPECT_NEAR(std::fabs(std::remainder(camera.GetRotation() - before, 360.0f)), c.turn, 0.01f);
    player->SetSingleDIKKeyState(CPythonPlayer::DIK_RIGHT, false);
  }
  input.camera = nullptr;
}

TEST_F(PlayerInput, GroundPressesNearerThanTheClickDistanceDoNothing) {
  CInstanceBase* main = AddMainPC(1, 0, 0);
  input.hasGround = true;
  struct SCase {
    float x;
    bool walks;
  };
  for (const SCase& c : {SCase{30.0f, false}, SCase{50.0f, true}}) {
    main->StopWalking();
    Step();
    input.ground = Vector3{c.x, 0.0f, 0.0f};
    player->SetMouseState(CPythonPlayer::MBT_LEFT, CPythonPlayer::MBS_PRESS);
    player->SetMouseState(CPythonPlayer::MBT_LEFT, CPythonPlayer::MBS_CLICK);
    EXPECT_EQ(main->IsWalking(), c.walks) << c.x;
    if (c.walks) {
      EXPECT_NEAR(main->GetWalkDestination().x, c.x, 0.01f);
    }
  }
}

TEST_F(PlayerInput, RefusedGroundPressIsRetriedATenthOfASecondLater) {
  CInstanceBase* main = AddMainPC(1, 0, 0);
  input.hasGround = true;
  input.ground = Vector3{300.0f, 0.0f, 0.0f};
  player->NEW_Attack();  // the attack motion refuses moves while it plays
  ASSERT_TRUE(main->IsActingMotion());
  player->SetMouseState(CPythonPlayer::MBT_LEFT, CPythonPlayer::MBS_PRESS);
  player->SetMouseState(CPythonPlayer::MBT_LEFT, CPythonPlayer::MBS_CLICK);
  EXPECT_EQ(player->GetReservedAction(), uint32_t(CPythonPlayer::RESERVED_ACTION_CLICK_GROUND));
  for (int frame = 0; frame < 120 && player->GetReservedAction(); ++frame) Step(0.02f);
  EXPECT_EQ(player->GetReservedAction(), uint32_t(CPythonPlayer::RESERVED_ACTION_NONE));
  EXPECT_TRUE(main->IsWalking());
  EXPECT_NEAR(main->GetWalkDestination().x, 300.0f, 0.01f);
}

// The attack key steps into the combo, except while the character is transformed: then it attacks
// plainly, toward the direction it faces.
TEST_F(PlayerInput, AttackKeyStartsTheComboOrANormalAttackWhenTransformed) {
  struct SCase {
    const char* label;
    uint8_t type;
    uint16_t motion;
  } cases[] = {{"a player character steps into its combo", CInstanceBase::TYPE_PC, MOTION_COMBO_ATTACK_1},
               {"a transformed one attacks plainly", CInstanceBase::TYPE_POLY, MOTION_NORMAL_ATTACK}};
  uint32_t vid = 1;
  for (const SCase& c : cases) {
    CInstanceBase* main = world.manager->CreateInstance(
        character_test::CCharacterFixture::Record(vid, c.type, character_test::CCharacterFixture::kPlayerRace));
    ASSERT_NE(main, nullptr) << c.label;
    player->SetMainCharacterIndex(vid);
    main->SetRotation(90.0f);
    player->NEW_Attack();
    EXPECT_EQ(main->GetActorInstance().GetCurrentMotionIndex(), c.motion) << c.label;
    EXPECT_FLOAT_EQ(main->GetAdvancingRotation(), 90.0f) << c.label;
    world.manager->DeleteCharacterInstance(vid++);
  }
}

TEST_F(PlayerInput, ControlTurnsTheSmartButtonIntoAnAttackAndTheSkillButtonIntoADrag) {
  CInstanceBase* main = AddMainPC(1);
  AddCharacter(8, 60, 0);
  input.picked = 8;
  input.keys = {CPythonPlayer::DIK_LCONTROL};
  CCamera camera;
  input.camera = &camera;

  player->SetMouseState(CPythonPlayer::MBT_LEFT, CPythonPlayer::MBS_PRESS);
  EXPECT_TRUE(main->IsActingMotion()) << "attacked in place";
  EXPECT_EQ(player->GetTargetVID(), 0u) << "no click went to the character";

  player->SetMouseFunc(CPythonPlayer::MBT_RIGHT, CPythonPlayer::MBF_SKILL);
  player->SetMouseState(CPythonPlayer::MBT_RIGHT, CPythonPlayer::MBS_PRESS);
  EXPECT_TRUE(camera.IsDragging());
  EXPECT_FALSE(player->SetMouseFunc(3, CPythonPlayer::MBF_MOVE));
  EXPECT_EQ(player->GetMouseFunc(3), 0u);
}

// A transformed body has no combos: pressing on an enemy within reach turns the main character to it
// with a plain blow.
TEST_F(PlayerInput, APressOnAnEnemyStrikesAPlainBlowWhenTransformed) {
  constexpr uint32_t kTransformedRace = 20;  // a player's body past the player races
  world.ShareRace(kTransformedRace);
  CInstanceBase::SCreateData data =
      character_test::CCharacterFixture::Record(1, CInstanceBase::TYPE_PC, kTransformedRace);
  CInstanceBase* main = world.manager->CreateInstance(data);
  ASSERT_NE(main, nullptr);
  player->SetMainCharacterIndex(1);
  ASSERT_TRUE(main->IsPoly());
  AddCharacter(8, 0, 60);
  input.picked = 8;
  player->SetMouseState(CPythonPlayer::MBT_LEFT, CPythonPlayer::MBS_PRESS);
  EXPECT_EQ(main->GetActorInstance().GetCurrentMotionIndex(), MOTION_NORMAL_ATTACK);
}

TEST_F(PlayerInput, MiddleReleaseWithoutDragSelectsAndOpensTheMenu) {
  AddMainPC(1);
  AddPC(8, 60, 0, "Mira");
  input.picked = 8;
  CCamera camera;
  input.camera = &camera;

  struct SCase {
    int32_t dragTo;
    bool selects;
  };
  for (const SCase& c : {SCase{400, false}, SCase{0, true}}) {
    window->calls.clear();
    input.mouseX = input.mouseY = 0;
    player->SetMouseMiddleButtonState(CPythonPlayer::MBS_PRESS);
    int32_t out[2] = {};
    camera.Drag(c.dragTo, 0, out);
    player->SetMouseMiddleButtonState(CPythonPlayer::MBS_CLICK);
    EXPECT_EQ(player->GetTargetVID(), c.selects ? 8u : 0u) << c.dragTo;
    EXPECT_EQ(window->calls, c.selects ? Calls{"SetPCTargetBoard(8, Mira)"} : Calls{}) << c.dragTo;
  }
  EXPECT_EQ(input.cursor,
            (Calls{"shape 11", "hide", "shape 0", "show", "shape 11", "hide", "shape 0", "show"}));
}

TEST_F(PlayerInput, AutoAttackFollowsItsTargetUntilItDies) {
  AddMainPC(1);
  CInstanceBase* enemy = AddCharacter(8, 1000, 0);
  input.picked = 8;
  player->SetMouseFunc(CPythonPlayer::MBT_LEFT, CPythonPlayer::MBF_AUTO);
  player->SetMouseState(CPythonPlayer::MBT_LEFT, CPythonPlayer::MBS_PRESS);
  player->SetMouseState(CPythonPlayer::MBT_LEFT, CPythonPlayer::MBS_CLICK);
  input.picked = 0;
  EXPECT_EQ(player->GetAutoAttackTargetVID(), 8u);
  for (int frame = 0; frame < 3; ++frame) {
    Step();
    EXPECT_EQ(player->GetReservedAction(), uint32_t(CPythonPlayer::RESERVED_ACTION_CLICK_ACTOR)) << frame;
  }
  enemy->Die();
  Step();
  EXPECT_EQ(player->GetAutoAttackTargetVID(), 0u);
}

// ---- Picking up ----

class PickUp : public playertest::PlayerInputFixture {
 protected:
  PickUp() {
    world.AddItem(11, CItemData::ITEM_TYPE_MATERIAL, 0);
    CItemData* kept = world.AddItem(12, CItemData::ITEM_TYPE_MATERIAL, 0);
    TItemProtoRecord record = *kept->GetTableRecord();
    record.dwAntiFlags = 8192;  // may not be given
    kept->SetItemTableData(record);
  }
};

TEST_F(PickUp, FarItemIsWalkedToAndPickedWithinReach) {
  CInstanceBase* main = AddMainPC(1, 0, 0);
  struct SCase {
    float distance;
    bool walks;
  };
  for (const SCase& c : {SCase{120.0f, false}, SCase{300.0f, true}}) {
    sender.ClearCalls();
    main->SetPixelPosition(Vector3{0.0f, 0.0f, 0.0f});
    groundItems->CreateItem(50, 11, c.distance, 0.0f, 0.0f, false);
    surroundings.pickedTail = 50;
    groundItems->Update(0, 0);
    player->SetMouseState(CPythonPlayer::MBT_LEFT, CPythonPlayer::MBS_PRESS);
    player->SetMouseState(CPythonPlayer::MBT_LEFT, CPythonPlayer::MBS_CLICK);
    surroundings.pickedTail = CPythonItem::kNoItem;
    groundItems->Update(0, 0);
    if (!c.walks) {
      EXPECT_EQ(SentLike("SendItemPickUp"), (Calls{"SendItemPickUpPacket(50)"})) << c.distance;
      continue;
    }
    EXPECT_EQ(player->GetReservedAction(), uint32_t(CPythonPlayer::RESERVED_ACTION_CLICK_ITEM));
    EXPECT_TRUE(SentLike("SendItemPickUp").empty());
    // Walked to 25 units short: still too far; at 15 units it is picked up.
    main->SetPixelPosition(Vector3{c.distance - 25.0f, 0.0f, 0.0f});
    Step();
    EXPECT_TRUE(SentLike("SendItemPickUp").empty());
    main->SetPixelPosition(Vector3{c.distance - 15.0f, 0.0f, 0.0f});
    Step();
    EXPECT_EQ(SentLike("SendItemPickUp"), (Calls{"SendItemPickUpPacket(50)"}));
    // The position the server checks the reach against goes first.
    ASSERT_GE(Sent().size(), 2u);
    const std::string& state = Sent()[Sent().size() - 2];
    EXPECT_EQ(state.rfind("SendCharacterStatePacket(" + std::to_string(int(c.distance - 15.0f)), 0), 0u)
        << state;
    EXPECT_EQ(player->GetReservedAction(), uint32_t(CPythonPlayer::RESERVED_ACTION_NONE));
  }
}

TEST_F(PickUp, OwnershipDecidesWhetherTheRequestGoesOut) {
  AddMainPC(1);
  player->InsertPartyMember(77, "Mira");
  struct SCase {
    const char* owner;
    uint32_t vnum;
    bool sent;
  };
  const SCase cases[] = {
      {"", 11, true}, {"Hero", 11, true}, {"Mira", 11, true}, {"Mira", 12, false}, {"Stranger", 11, false},
  };
  uint32_t vid = 100;
  for (const SCase& c : cases) {
    ++vid;
    groundItems->CreateItem(vid, c.vnum, 0.0f, 0.0f, 0.0f, false);
    groundItems->SetItemOwnerName(vid, c.owner);
    sender.ClearCalls();
    window->calls.clear();
    player->SendClickItemPacket(vid);
    EXPECT_EQ(!Sent().empty(), c.sent) << c.owner << " " << c.vnum;
    EXPECT_EQ(window->calls, c.sent ? Calls{} : Calls{"OnCannotPickItem()"}) << c.owner;
  }
  sender.ClearCalls();
  player->SendClickItemPacket(999);  // not on the ground
  player->SetObserverModeFlag(true);
  player->SendClickItemPacket(101);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(PickUp, PickUpAllSendsTheNearestHundredAtMostEveryTwoHundredMilliseconds) {
  AddMainPC(1, 0, 0);
  for (uint32_t i = 0; i < 150; ++i) groundItems->CreateItem(1000 + i, 11, float(i), 0.0f, 0.0f, false);
  groundItems->CreateItem(5, 11, 301.0f, 0.0f, 0.0f, false);
  clock.msec = 1000;
  player->PickCloseItems();
  clock.msec = 1150;
  player->PickCloseItems();
  ASSERT_EQ(Sent().size(), 1u);
  std::string expected = "SendItemPickUpMultiplePacket(";
  for (uint32_t i = 0; i < 100; ++i) expected += (i ? ", " : "") + std::to_string(1000 + i);
  EXPECT_EQ(Sent()[0], expected + ")");
  clock.msec = 1200;
  player->PickCloseItems();
  EXPECT_EQ(Sent().size(), 2u);

  sender.ClearCalls();
  EXPECT_TRUE(player->PickCloseItem());
  EXPECT_EQ(Sent(), (Calls{"SendItemPickUpPacket(1000)"}));
}

// The pick-up key with nothing within reach asks for nothing, and says so to its caller, which tells the
// player.
TEST_F(PickUp, PickUpKeyWithNothingWithinReachAsksForNothing) {
  AddMainPC(1, 0, 0);
  groundItems->CreateItem(5, 11, 301.0f, 0.0f, 0.0f, false);
  EXPECT_FALSE(player->PickCloseItem());
  EXPECT_TRUE(Sent().empty());
}

// ---- Characters, mining and fishing ----

TEST_F(PlayerInput, ClicksOnAnNpcAreSentAtMostOncePerSecond) {
  AddMainPC(1, 0, 0);
  AddOfType(8, CInstanceBase::TYPE_NPC, 20300, 100, 0);
  input.picked = 8;
  clock.msec = 5000;
  for (uint32_t at : {5000u, 5600u, 6000u}) {
    clock.msec = at;
    player->SetMouseState(CPythonPlayer::MBT_LEFT, CPythonPlayer::MBS_PRESS);
    player->SetMouseState(CPythonPlayer::MBT_LEFT, CPythonPlayer::MBS_CLICK);
  }
  EXPECT_EQ(SentLike("SendOnClickPacket"), (Calls{"SendOnClickPacket(8)", "SendOnClickPacket(8)"}));
}

// The player's hold-offs on the 32-bit millisecond clock, each driven by what calls it in the game, on
// both sides of the clock's wrap after 49.7 days: a packet sent just before it must not hold the next one
// off until the clock comes round again, nor may a hold-off that spans the wrap end early.
TEST_F(PickUp, HoldOffsHoldAndOpenAcrossTheClocksWrap) {
  AddMainPC(1, 0, 0);
  AddOfType(8, CInstanceBase::TYPE_NPC, 20300, 100, 0);
  AddPC(9, 50, 0);
  groundItems->CreateItem(1000, 11, 10.0f, 0.0f, 0.0f, false);
  CPlayerScriptInput script(*player);
  CActorInstance* first = world.manager->GetInstancePtr(9)->GetActorInstancePtr();
  CActorInstance* second = AddPC(10, 0, 50)->GetActorInstancePtr();
  struct SCase {
    const char* name;
    uint32_t gap;
    uint32_t* now;
    std::function<void()> act;
    const char* sent;
  };
  const SCase cases[] = {
      {"a click on an NPC", 1000, &clock.msec,
       [&] {
         input.picked = 8;
         player->SetMouseState(CPythonPlayer::MBT_LEFT, CPythonPlayer::MBS_PRESS);
         player->SetMouseState(CPythonPlayer::MBT_LEFT, CPythonPlayer::MBS_CLICK);
         input.picked = 0;
       },
       "SendOnClickPacket"},
      {"picking up all", 200, &clock.msec, [&] { script.PickCloseItems(); }, "SendItemPickUpMultiplePacket"},
      // A hit makes what it struck the target, unforced: at most one change a second.
      {"the target of a hit", 1000, &clock.nowMSec,
       [&] {
         CActorInstance* other = player->GetTargetVID() == 9 ? second : first;
         CPythonPlayerEventHandler::GetSingleton().OnHitTarget(CActorInstance::SState{}, 0, other, 0);
       },
       "SendTargetPacket"},
  };
  for (const SCase& c : cases) {
    // The gap ends before the wrap and the next one comes after it; or the gap spans the wrap.
    for (uint32_t start : {0xFFFFF000u, 0xFFFFFF00u}) {
      SCOPED_TRACE(testing::Message() << c.name << " at " << std::hex << start);
      sender.ClearCalls();
      *c.now = start;
      c.act();
      ASSERT_EQ(SentLike(c.sent).size(), 1u);
      *c.now = start + c.gap - 1;
      c.act();
      EXPECT_EQ(SentLike(c.sent).size(), 1u) << "held off";
      *c.now = start + 0x2000u;
      c.act();
      EXPECT_EQ(SentLike(c.sent).size(), 2u) << "open again";
    }
  }
}

// A walk reports its moves at most every 300 ms from the frames that move the main character, and goes
// on reporting them once the clock has wrapped, whichever frame the last report before the wrap fell on.
TEST_F(PlayerInput, WalkReportsGoOnAcrossTheClocksWrap) {
  AddMainPC(1, 0, 0);
  input.width = input.height = 600;
  // Reports fall every 306 ms (18 frames); a report less than 300 ms before the wrap is the one that
  // would hold the next off, which some phase of the walk against the wrap brings about.
  for (uint32_t phase = 0; phase < 306; phase += 3) {
    SCOPED_TRACE(phase);
    CPythonPlayerEventHandler::GetSingleton().ResetForTest();
    clock.msec = 0xFFFFFC00u + phase;
    player->SetSingleDIKKeyState(CPythonPlayer::DIK_UP, true);
    while (clock.msec >= 0xFFFFFC00u) Step();
    sender.ClearCalls();
    for (int frame = 0; frame < 60; ++frame) Step();
    EXPECT_GE(SentLike("SendCharacterStatePacket").size(), 3u);
    player->SetSingleDIKKeyState(CPythonPlayer::DIK_UP, false);
    Step();
  }
}

TEST_F(PlayerInput, AutoMiningOutOfReachWalksThereThenSendsTheCommand) {
  CInstanceBase* main = AddMainPC(1, 0, 0);
  AddOfType(8, CInstanceBase::TYPE_NPC, 20047, 1000, 0);
  Step();  // the ore's body takes its place
  player->RequestResourceMining(8, true);
  EXPECT_EQ(player->GetReservedAction(), uint32_t(CPythonPlayer::RESERVED_ACTION_AUTO_MINING));
  EXPECT_TRUE(SentLike("SendChatPacket").empty());
  Step();
  EXPECT_TRUE(main->IsWalking());
  main->SetPixelPosition(Vector3{980.0f, 0.0f, 0.0f});
  Step();
  EXPECT_EQ(SentLike("SendChatPacket"), (Calls{"SendChatPacket(/automine, 0)"}));
  EXPECT_EQ(player->GetReservedAction(), uint32_t(CPythonPlayer::RESERVED_ACTION_NONE));

  window->calls.clear();
  player->OpenCharacterMenu(8);
  EXPECT_EQ(window->calls, (Calls{"SetResourceTargetBoard(8, name8)"}));
}

TEST_F(PlayerInput, FishingPullsAtMostEveryHalfSecondFromKeys) {
  CInstanceBase* main = AddMainPC(1, 0, 0);
  main->SetLoopMotion(27);  // the fishing wait
  Step();
  ASSERT_TRUE(main->IsFishing());
  clock.msec = 10000;
  player->SetSingleDIKKeyState(CPythonPlayer::DIK_UP, true);
  EXPECT_EQ(SentLike("SendFishingActionPacket"), (Calls{"SendFishingActionPacket(0)"}));
  clock.msec = 10300;
  player->SetSingleDIKKeyState(CPythonPlayer::DIK_UP, true);
  EXPECT_EQ(SentLike("SendFishingActionPacket").size(), 1u) << "the key moves the character instead";
  // The attack key in fishing mode has no limit.
  player->NEW_Fishing();
  EXPECT_EQ(SentLike("SendFishingActionPacket").size(), 2u);
}

}  // namespace
