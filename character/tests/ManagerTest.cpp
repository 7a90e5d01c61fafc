// The character manager: creation and lookup by id, the delete distance with its exemptions, the three
// references across deletion and fade-out, picking, the list of players and buildings, and the overlap pass.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "character/tests/CharacterTestSupport.h"
#include "platform/bgfx/recording.h"
#include "render/Renderer.h"
#include "render/Screen.h"
#include "render/modules/ShadowModule.h"

using character_test::CCharacterFixture;

namespace {

// Sets the mouse's pick ray as the screen would build it.
class CPickRay : public CScreen {
 public:
  // Straight down onto the map point.
  static void Above(float x, float y) {
    ms_pickRay.start = {x, -y, 5000.0f};
    ms_pickRay.direction = {0.0f, 0.0f, -1.0f};
    ms_pickRay.end = {x, -y, -46200.0f};
    ms_pickRay.length = 51200.0f;
  }
};

class Manager : public testing::Test, public CCharacterFixture {
 protected:
  void TearDown() override { CPickRay::Above(1e9f, 1e9f); }
};

TEST_F(Manager, CreatingAnIdTwiceKeepsTheFirst) {
  CInstanceBase* first = Create(5);
  ASSERT_NE(first, nullptr);
  auto again = Record(5, CInstanceBase::TYPE_PC, kPlayerRace);
  again.name = "impostor";
  EXPECT_EQ(manager->CreateInstance(again), nullptr);
  EXPECT_EQ(manager->GetInstancePtr(5), first);
  EXPECT_EQ(first->GetNameString(), "name5");
  EXPECT_TRUE(first->IsEnemy());
  uint32_t count = 0;
  manager->GetCreateInstanceStats(&count, nullptr);
  EXPECT_EQ(count, 1u);
}

TEST_F(Manager, TheMainRecordIsSelectedAndBecomesTheMainInstance) {
  Create(1);
  auto data = Record(2, CInstanceBase::TYPE_PC, kPlayerRace);
  data.isMain = true;
  CInstanceBase* main = manager->CreateInstance(data);
  EXPECT_EQ(manager->GetSelectedInstancePtr(), main);
  EXPECT_EQ(manager->GetMainInstancePtr(), main);
  EXPECT_TRUE(main->IsMainInstance());
  // An unknown id keeps the selection.
  manager->SelectCharacterInstance(77);
  EXPECT_EQ(manager->GetSelectedInstancePtr(), main);
}

TEST_F(Manager, DeleteDistanceFollowsTheCamera) {
  struct SCase {
    float cameraDistance;  // 0: no camera
    int32_t expected;
  } cases[] = {{0, 20000}, {100, 20000}, {6000, 20000}, {6001, 20003}, {7000, 23000}};
  for (const SCase& c : cases) {
    std::unique_ptr<CCameraManager> cameras;
    if (c.cameraDistance > 0) {
      cameras = std::make_unique<CCameraManager>();
      cameras->AddCamera(CCameraManager::DEFAULT_CAMERA);
      cameras->SetCurrentCamera(CCameraManager::DEFAULT_CAMERA);
      cameras->GetCurrentCamera()->SetViewParams({0, -c.cameraDistance, 0}, {0, 0, 0}, {0, 0, 1});
    }
    EXPECT_EQ(manager->GetDeleteDistance(), c.expected) << c.cameraDistance;
  }
}

TEST_F(Manager, CharactersBeyondTheDeleteDistanceFadeOut) {
  Create(1, CInstanceBase::TYPE_PC, kPlayerRace, 0, 0);
  ASSERT_TRUE(manager->SetMainInstance(1));
  struct SCase {
    const char* label;
    uint32_t vid;
    uint8_t type;
    int32_t x;
    bool affect7;
    bool stays;
  } cases[] = {
      {"20010 away stays", 2, CInstanceBase::TYPE_ENEMY, 20010, false, true},
      {"20011 away fades", 3, CInstanceBase::TYPE_ENEMY, 20011, false, false},
      {"a player far away fades", 4, CInstanceBase::TYPE_PC, 30000, false, false},
      {"a door is never dropped", 5, CInstanceBase::TYPE_DOOR, 30000, false, true},
      {"nor a building", 6, CInstanceBase::TYPE_BUILDING, 30000, false, true},
      {"nor an object", 7, CInstanceBase::TYPE_OBJECT, 30000, false, true},
      {"nor one with affect 7", 8, CInstanceBase::TYPE_ENEMY, 30000, true, true},
  };
  for (const SCase& c : cases) {
    auto data = Record(c.vid, c.type, c.type == CInstanceBase::TYPE_PC ? kPlayerRace : kMonsterRace, c.x, 0);
    if (c.affect7) data.affectFlags[0] = 1 << 7;
    ASSERT_NE(manager->CreateInstance(data), nullptr) << c.label;
  }
  Frame();
  for (const SCase& c : cases) {
    EXPECT_EQ(manager->GetInstancePtr(c.vid) != nullptr, c.stays) << c.label;
    EXPECT_EQ(manager->GetDeadInstancePtr(c.vid) != nullptr, !c.stays) << c.label;
  }
  EXPECT_NE(manager->GetInstancePtr(1), nullptr);
  EXPECT_EQ(player.calls, (std::vector<std::string>{"deleted 3", "dead 3", "deleted 4", "dead 4"}));
}

TEST_F(Manager, CharactersFurtherApartThanAnIntegerHoldsAreDropped) {
  Create(1, CInstanceBase::TYPE_PC, kPlayerRace, -2000000000, 0);
  manager->SetMainInstance(1);
  Create(2, CInstanceBase::TYPE_ENEMY, kMonsterRace, 2000000000, 0);
  Frame();
  EXPECT_EQ(manager->GetInstancePtr(2), nullptr);
  EXPECT_NE(manager->GetDeadInstancePtr(2), nullptr);
}

// A place that is no number is near nothing: such a character goes at once instead of staying forever
// in every distance sort. A facing that is no number is never taken.
TEST_F(Manager, CharactersAtNoPlaceAreDroppedAndNoFacingIsTaken) {
  CInstanceBase* main = Create(1, CInstanceBase::TYPE_PC, kPlayerRace, 0, 0);
  manager->SetMainInstance(1);
  Create(2, CInstanceBase::TYPE_ENEMY, kMonsterRace, 100, 0)->SetPixelPosition(Vector3{std::nanf(""), 0, 0});
  Frame();
  EXPECT_EQ(manager->GetInstancePtr(2), nullptr);
  EXPECT_NE(manager->GetDeadInstancePtr(2), nullptr);

  main->SetRotation(90.0f);
  for (float rotation : {std::nanf(""), INFINITY, -INFINITY}) main->SetRotation(rotation);
  Frame();
  EXPECT_FLOAT_EQ(main->GetRotation(), 90.0f);
  EXPECT_TRUE(std::isfinite(main->GetPixelPosition().x));
}

TEST_F(Manager, WithoutAMainInstanceNothingIsDroppedButAllUpdate) {
  Create(2, CInstanceBase::TYPE_ENEMY, kMonsterRace, 50000, 0);
  Create(3, CInstanceBase::TYPE_ENEMY, kMonsterRace, 0, 0);
  Frame();
  EXPECT_EQ(manager->GetInstanceCount(), 2u);
  EXPECT_EQ(CInstanceBase::GetUpdatedCount(), 2u);
  // No overlap pass: the background heard nothing.
  EXPECT_TRUE(background.checked.empty());

  // With a main instance the background checks it once after the pass (nobody is being pushed).
  Create(1, CInstanceBase::TYPE_PC, kPlayerRace, 0, 0);
  manager->SetMainInstance(1);
  Frame();
  EXPECT_EQ(background.checked, std::vector<uint32_t>{1});
}

TEST_F(Manager, ImmediateDeletionClearsTheReferencesAndFadingKeepsThemUntilTheFadeEnds) {
  for (uint32_t vid : {1u, 2u, 3u}) Create(vid, CInstanceBase::TYPE_ENEMY, kMonsterRace, 500, 500);
  manager->SetMainInstance(1);
  manager->SelectCharacterInstance(1);
  manager->DeleteCharacterInstance(1);
  EXPECT_EQ(manager->GetMainInstancePtr(), nullptr);
  EXPECT_EQ(manager->GetSelectedInstancePtr(), nullptr);

  // Fading out keeps the references: the instance still updates and draws.
  CInstanceBase* fading = manager->GetInstancePtr(2);
  manager->SetMainInstance(2);
  manager->SelectCharacterInstance(2);
  manager->DeleteInstanceByFade(2);
  EXPECT_EQ(manager->GetInstancePtr(2), nullptr);
  EXPECT_EQ(manager->GetDeadInstancePtr(2), fading);
  EXPECT_EQ(manager->GetMainInstancePtr(), fading);
  EXPECT_EQ(manager->GetSelectedInstancePtr(), fading);
  EXPECT_FLOAT_EQ(fading->GetAlphaValue(), 1.0f);
  Frame(0.1f);
  EXPECT_NEAR(fading->GetAlphaValue(), 0.85f, 1e-5f);

  // Once faded away it goes back to the pool, and nothing may point at it any more.
  Frames(0.7f, 0.1f);
  EXPECT_EQ(manager->GetDeadInstanceCount(), 0u);
  EXPECT_EQ(manager->GetMainInstancePtr(), nullptr);
  EXPECT_EQ(manager->GetSelectedInstancePtr(), nullptr);
  // The next character may reuse the object without becoming the main instance.
  EXPECT_EQ(Create(9), fading);
  EXPECT_FALSE(fading->IsMainInstance());

  // Deleting an absent id, or fading it, does nothing.
  manager->DeleteCharacterInstance(77);
  manager->DeleteInstanceByFade(77);
  EXPECT_EQ(manager->GetInstanceCount(), 2u);
}

TEST_F(Manager, PickingPrefersOthersToTheMainInstanceAndNeverTheDead) {
  Create(1, CInstanceBase::TYPE_PC, kPlayerRace, 1000, 1000);
  manager->SetMainInstance(1);
  Create(7, CInstanceBase::TYPE_ENEMY, kMonsterRace, 1000, 1000);
  Create(3, CInstanceBase::TYPE_ENEMY, kMonsterRace, 3000, 1000);
  auto dead = Record(4, CInstanceBase::TYPE_ENEMY, kMonsterRace, 5000, 1000);
  dead.stateFlags = CInstanceBase::STATE_DEAD;
  manager->CreateInstance(dead);

  struct SCase {
    const char* label;
    float x;
    int32_t picked;  // -1: none
  } cases[] = {
      {"another character over the main one", 1000, 7},
      {"a character alone", 3000, 3},
      {"nothing", 8000, -1},
      {"a dead character is never picked", 5000, -1},
  };
  for (const SCase& c : cases) {
    CPickRay::Above(c.x, 1000.0f);
    Frame();
    uint32_t vid = 0;
    EXPECT_EQ(manager->GetPickedVID(&vid), c.picked >= 0) << c.label;
    if (c.picked >= 0) {
      EXPECT_EQ(vid, uint32_t(c.picked)) << c.label;
    }
  }

  // The main instance is picked only when nobody else is under the mouse.
  manager->DeleteCharacterInstance(7);
  CPickRay::Above(1000.0f, 1000.0f);
  Frame();
  EXPECT_EQ(manager->GetPickedInstancePtr(), manager->GetMainInstancePtr());

  // A picked character that fades out is replaced at the next pick.
  CPickRay::Above(3000.0f, 1000.0f);
  Frame();
  EXPECT_EQ(manager->GetPickedInstancePtr(), manager->GetInstancePtr(3));
  manager->DeleteInstanceByFade(3);
  EXPECT_NE(manager->GetPickedInstancePtr(), nullptr);
  Frame();
  EXPECT_EQ(manager->GetPickedInstancePtr(), nullptr);
}

TEST_F(Manager, PickAllAnswersTheLowestIdUnderTheRay) {
  Create(9, CInstanceBase::TYPE_ENEMY, kMonsterRace, 1000, 1000);
  Create(4, CInstanceBase::TYPE_ENEMY, kMonsterRace, 1010, 1000);
  Create(6, CInstanceBase::TYPE_ENEMY, kMonsterRace, 1000, 1010);
  Frame();
  CPickRay::Above(1000.0f, 1000.0f);
  EXPECT_EQ(manager->PickAll(), 4u);
  CPickRay::Above(9000.0f, 1000.0f);
  EXPECT_EQ(manager->PickAll(), 0xFFFFFFFFu);
}

TEST_F(Manager, PlayersAndBuildingsListFollowsTheMap) {
  Create(3, CInstanceBase::TYPE_BUILDING);
  Create(1, CInstanceBase::TYPE_PC, kPlayerRace);
  Create(2, CInstanceBase::TYPE_ENEMY);
  auto ids = [&] {
    std::vector<uint32_t> v;
    for (CInstanceBase* instance : manager->GetPCAndBuildingList()) v.push_back(instance->GetVirtualID());
    return v;
  };
  EXPECT_EQ(ids(), (std::vector<uint32_t>{1, 3}));
  manager->GetInstancePtr(2)->SetInstanceType(CInstanceBase::TYPE_PC);
  EXPECT_EQ(ids(), (std::vector<uint32_t>{1, 2, 3}));
  manager->DeleteCharacterInstance(1);
  EXPECT_EQ(ids(), (std::vector<uint32_t>{2, 3}));
}

TEST_F(Manager, APlayerPushedIntoAnObjectStopsAndOthersPassThrough) {
  struct SCase {
    const char* label;
    uint8_t moverType;
    uint8_t otherType;
    bool stopped;
  } cases[] = {
      {"into a building", CInstanceBase::TYPE_PC, CInstanceBase::TYPE_BUILDING, true},
      {"into an object", CInstanceBase::TYPE_PC, CInstanceBase::TYPE_OBJECT, true},
      {"into a door", CInstanceBase::TYPE_PC, CInstanceBase::TYPE_DOOR, true},
      {"into a monster", CInstanceBase::TYPE_PC, CInstanceBase::TYPE_ENEMY, false},
      {"into an NPC", CInstanceBase::TYPE_PC, CInstanceBase::TYPE_NPC, false},
      {"into another player", CInstanceBase::TYPE_PC, CInstanceBase::TYPE_PC, false},
      {"a monster into a building", CInstanceBase::TYPE_ENEMY, CInstanceBase::TYPE_BUILDING, false},
  };
  for (const SCase& c : cases) {
    CInstanceBase* mover = Create(1, c.moverType, c.moverType == CInstanceBase::TYPE_PC ? kPlayerRace : kMonsterRace,
                                  1000, 1000);
    Create(2, c.otherType, c.otherType == CInstanceBase::TYPE_PC ? kPlayerRace : kMonsterRace, 1050, 1000);
    Frame();
    Frame();
    CActorInstance& actor = mover->GetActorInstance();
    actor.SetPhysicsPush(actor.GetPosition() + Vector3{200.0f, 0.0f, 0.0f}, 1.0f);
    manager->AdjustCollisionWithObjects(&actor);
    EXPECT_EQ(actor.GetPhysicsObject().GetPushTarget().x == 0.0f, c.stopped) << c.label;
    manager->DeleteAllInstances();
  }
}

// Half a crowd stands still, and its world matrices and defending spheres are kept from frame to frame:
// whatever moves, turns, leans, rescales or shakes a character that stood still, or gives it new spheres,
// shows in its matrices and spheres after the very next update.
TEST_F(Manager, ACharacterThatStoodStillIsPlacedAnewTheFrameItChanges) {
  CItemData* sash = AddItem(85004, CItemData::ITEM_TYPE_COSTUME, 0);
  // Race 0 reads the sash's second entry: 80 % along x, 90 % along y, 110 % along z, lifted 2 * 100 units.
  sash->SetScaleEntryFromText(1, "80", "90", "110", "0.5", "-1", "2");
  CInstanceBase* character = Create(1, CInstanceBase::TYPE_PC, kPlayerRace, 1000, 1000);
  CActorInstance& actor = character->GetActorInstance();
  Vector3 scale{1.0f, 1.0f, 1.0f}, offset;

  struct SCase {
    const char* label;
    std::function<void()> change;
    int frames;  // updates after the change before the matrices are read
  } cases[] = {
      {"moves", [&] { character->SetPixelPosition(1300.0f, 900.0f); }, 1},
      {"turns", [&] { character->SetRotation(90.0f); }, 1},
      {"turns back to no angle", [&] { character->SetRotation(0.0f); }, 1},
      {"leans", [&] { actor.SetPitchRoll(10.0f, 5.0f); }, 1},
      {"stands up straight", [&] { actor.SetPitchRoll(0.0f, 0.0f); }, 1},
      {"puts on a scaled sash",
       [&] {
         character->SetAcce(85004);
         scale = {0.8f, 0.9f, 1.1f};
         offset = {50.0f, -100.0f, 200.0f};
       },
       1},
      {"has shaken", [&] { actor.SetShake(50); }, 12},
      // An unknown weapon empties the hands and builds the sphere sets again, where nothing moved.
      {"takes up an unknown weapon", [&] { actor.SetWeapon(999); }, 1},
  };
  for (const SCase& c : cases) {
    Frames(0.1f);  // standing still
    c.change();
    for (int i = 0; i < c.frames; ++i) Frame();

    Matrix4 world = actor.GetRotationMatrix();
    Matrix4 scaled = world;
    const float* axes = &scale.x;
    for (int row = 0; row < 3; ++row)
      for (int column = 0; column < 4; ++column) scaled.m[row][column] *= axes[row];
    const Vector3& position = actor.GetPosition();
    const float* at = &position.x;
    const float* lift = &offset.x;
    for (int axis = 0; axis < 3; ++axis) {
      world.m[3][axis] += at[axis];
      scaled.m[3][axis] += at[axis] + lift[axis];
    }
    for (int row = 0; row < 4; ++row)
      for (int column = 0; column < 4; ++column) {
        EXPECT_FLOAT_EQ(actor.GetTransform().m[row][column], world.m[row][column])
            << c.label << " [" << row << "][" << column << "]";
        EXPECT_FLOAT_EQ(actor.GetScaledTransform().m[row][column], scaled.m[row][column])
            << c.label << " scaled [" << row << "][" << column << "]";
      }
    ASSERT_FALSE(actor.GetDefendingSphereSets().empty());
    for (const CActorInstance::SSphereSet& set : actor.GetDefendingSphereSets())
      for (size_t i = 0; i < set.spheres.size(); ++i) {
        const Vector3 expected = Vector3TransformCoord(set.collisionData->sphereData[i].position, world);
        EXPECT_NEAR(set.spheres[i].position.x, expected.x, 1e-3f) << c.label << " defending sphere " << i;
        EXPECT_NEAR(set.spheres[i].position.y, expected.y, 1e-3f) << c.label << " defending sphere " << i;
        EXPECT_NEAR(set.spheres[i].position.z, expected.z, 1e-3f) << c.label << " defending sphere " << i;
      }
  }
  // The cases did change the character, so the matrices read above are not the ones it stood with.
  EXPECT_FLOAT_EQ(actor.GetPosition().x, 1300.0f);
  EXPECT_NE(actor.GetScaledTransform().m[0][0], actor.GetTransform().m[0][0]);
}

// The ground under a character's shadow is read again only when the character moved or the terrain may have
// changed; from a map that keeps no terrain generation it is read at every shadow.
TEST_F(Manager, TheGroundUnderAShadowIsReadAgainWhenTheCharacterOrTheTerrainChanges) {
  bgfx::recording::reset();
  bgfx::recording::setEnabled(true);
  ASSERT_TRUE(quorvan::bgfx_ui::InitializeDevice(reinterpret_cast<void*>(uintptr_t{1}), 320, 240, false, 0));
  ASSERT_NE(quorvan::bgfx_shadow::EnsureShadowMap(256), 0);
  auto data = Record(1, CInstanceBase::TYPE_PC, kPlayerRace, 1000, 1000);
  data.isMain = true;
  CInstanceBase* main = manager->CreateInstance(data);
  ASSERT_NE(main, nullptr);
  map.terrainGeneration = 7;
  // One frame's shadow pass: the points the terrain was asked at.
  const auto shadowPass = [&] {
    map.terrainQueries.clear();
    quorvan::bgfx_ui::BeginFrame(320, 240, false, 0);
    quorvan::bgfx_shadow::BeginShadowPass(Matrix4Identity(), Matrix4Identity(), 0, 0, 100, 15000, 1, 0);
    manager->RenderShadowAllInstances();
    quorvan::bgfx_shadow::EnableReceive();
    quorvan::bgfx_ui::EndFrame();
    return map.terrainQueries;
  };
  struct SCase {
    const char* label;
    std::function<void()> change;
    bool asks;
  } cases[] = {
      {"the first shadow", [] {}, true},
      {"nothing changes", [] {}, false},
      {"the character moves", [&] { main->SetPixelPosition(1100.0f, 1000.0f); }, true},
      {"the character moves along y only", [&] { main->SetPixelPosition(1100.0f, 1200.0f); }, true},
      {"the terrain changes", [&] { map.terrainGeneration = 8; }, true},
      {"nothing changes again", [] {}, false},
      {"the map keeps no generation", [&] { map.terrainGeneration = 0; }, true},
      {"nor the next frame", [] {}, true},
  };
  for (const SCase& c : cases) {
    c.change();
    Frame();
    const std::vector<Vector3> asked = shadowPass();
    if (!c.asks) {
      EXPECT_TRUE(asked.empty()) << c.label;
      continue;
    }
    ASSERT_EQ(asked.size(), 1u) << c.label;
    const Vector3 at = main->GetPixelPosition();
    EXPECT_FLOAT_EQ(asked[0].x, at.x) << c.label;
    EXPECT_FLOAT_EQ(asked[0].y, at.y) << c.label;
  }
  quorvan::bgfx_ui::ShutdownDevice();
  bgfx::recording::reset();
}

TEST_F(Manager, PointEffectsAndTheirRange) {
  EXPECT_FALSE(manager->RegisterPointEffect(255, "d:/drel work/effect/levelup.mse"));
  EXPECT_TRUE(manager->RegisterPointEffect(254, "d:/drel work/effect/levelup.mse"));
  // Showing one for an absent character or an unknown kind does nothing.
  manager->ShowPointEffect(1, 1234);
  manager->ShowPointEffect(7, 0xFFFFFFFFu);
}

TEST_F(Manager, DestroyEmptiesEverythingAndThePool) {
  for (uint32_t vid = 1; vid <= 4; ++vid) Create(vid);
  manager->DeleteInstanceByFade(2);
  manager->SetMainInstance(1);
  manager->Destroy();
  EXPECT_EQ(manager->GetInstanceCount(), 0u);
  EXPECT_EQ(manager->GetDeadInstanceCount(), 0u);
  EXPECT_EQ(manager->GetMainInstancePtr(), nullptr);
  EXPECT_EQ(CInstanceBase::GetPoolInstanceCount(), 0u);
}

}  // namespace
