// The player's input: screen directions, camera-relative walking, ground presses and their retry, mouse
// functions, the camera drag, auto-attack; and picking up, mining and fishing with their throttles.
#include <gtest/gtest.h>

#include <cmath>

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
  player->PickCloseItem();
  EXPECT_EQ(Sent(), (Calls{"SendItemPickUpPacket(1000)"}));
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
