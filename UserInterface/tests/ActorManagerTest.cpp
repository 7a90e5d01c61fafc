// The network actor manager against the real character manager: which announced characters get an
// instance and when, how their moves carry over, how riding changes re-create the player's character, and
// how clothes wait for their models and age in the queue.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "UserInterface/NetworkGameLayer.h"
#include "UserInterface/network/NetworkActorManager.h"
#include "character/tests/CharacterTestSupport.h"
#include "player/GroundItemServices.h"
#include "player/tests/GroundItemServicesStandIn.h"
#include "tests/fake_peer/RecordingGameLayer.h"

namespace {

using character_test::CCharacterFixture;

// Races are ready unless listed; item model paths stay loading while listed.
class CFakeLoader : public INetworkActorLoader {
 public:
  bool PrepareRaceForScene(uint32_t race, uint32_t shape, uint32_t, uint8_t priority, uint16_t motionMode,
                           bool allMotions) override {
    raceRequests.push_back({race, shape, priority, motionMode, allMotions});
    if (clock) *clock += msPerRaceCheck;
    return !loadingRaces.count(race) && !loadingShapes.count(shape);
  }
  void RequestBackgroundLoad(const std::string& path, uint32_t priority) override {
    loadRequests.push_back(path + "@" + std::to_string(priority));
  }
  bool IsInLoadPipeline(const std::string& path) override { return loadingPaths.count(path) != 0; }

  struct SRaceRequest {
    uint32_t race, shape;
    uint8_t priority;
    uint16_t mode;
    bool all;
  };
  std::set<uint32_t> loadingRaces, loadingShapes;
  std::set<std::string> loadingPaths;
  std::vector<SRaceRequest> raceRequests;
  std::vector<std::string> loadRequests;
  // Each check takes this long on the clock, when one is set.
  uint32_t* clock = nullptr;
  uint32_t msPerRaceCheck = 0;
};

constexpr uint32_t kMainVID = 1000;

class NetworkActors : public testing::Test, public CCharacterFixture {
 protected:
  void SetUp() override {
    SetNetworkGameLayer(&layer);
    actors.SetLoader(&loader);
    actors.SetClock([this] { return now; });
    actors.ResetActors(kMainVID);
  }
  void TearDown() override { SetNetworkGameLayer(nullptr); }

  SNetworkActorRecord Actor(uint32_t vid, int32_t x = 0, int32_t y = 0,
                            uint8_t type = CInstanceBase::TYPE_ENEMY) {
    SNetworkActorRecord record;
    record.vid = vid;
    record.type = type;
    record.race = vid == kMainVID ? kPlayerRace : kMonsterRace;
    record.name = "actor" + std::to_string(vid);
    record.SetPosition(x, y);
    return record;
  }
  void AppendMain(uint32_t mount = 0) {
    SNetworkActorRecord main = Actor(kMainVID, 0, 0, CInstanceBase::TYPE_PC);
    main.mount = mount;
    actors.AppendActor(main);
  }
  bool Shown(uint32_t vid) { return manager->GetInstancePtr(vid) != nullptr; }
  std::vector<uint32_t> ShownOf(uint32_t first, uint32_t last) {
    std::vector<uint32_t> shown;
    for (uint32_t vid = first; vid <= last; ++vid)
      if (Shown(vid)) shown.push_back(vid);
    return shown;
  }

  CRecordingGameLayer layer;
  CFakeLoader loader;
  CNetworkActorManager actors;
  uint32_t now = 50000;
};

TEST_F(NetworkActors, TheMainActorAppearsAtOnceAndTellsThePlayer) {
  AppendMain();
  ASSERT_TRUE(Shown(kMainVID));
  EXPECT_EQ(manager->GetMainInstancePtr(), manager->GetInstancePtr(kMainVID));
  EXPECT_NE(std::find(layer.GetCalls().begin(), layer.GetCalls().end(), "SetMainCharacterIndex(1000)"),
            layer.GetCalls().end());
  // The player's own character loads everything at the top priority.
  ASSERT_FALSE(loader.raceRequests.empty());
  EXPECT_EQ(loader.raceRequests.front().priority, 3);
  EXPECT_TRUE(loader.raceRequests.front().all);
}

TEST_F(NetworkActors, AMainActorNotLoadedYetHoldsBackEveryoneElse) {
  loader.loadingRaces.insert(kPlayerRace);
  AppendMain();
  actors.AppendActor(Actor(1));
  actors.Update();
  EXPECT_FALSE(Shown(kMainVID));
  EXPECT_FALSE(Shown(1));
  EXPECT_FALSE(actors.AreActorsSettled());
  loader.loadingRaces.clear();
  actors.Update();
  EXPECT_TRUE(Shown(kMainVID));
  EXPECT_TRUE(Shown(1));
  EXPECT_TRUE(actors.AreActorsSettled());
}

TEST_F(NetworkActors, TwentyActorsAppearFourAFrameInRoundRobin) {
  AppendMain();
  for (uint32_t vid = 1; vid <= 20; ++vid) actors.AppendActor(Actor(vid, int32_t(vid) * 10, 0));
  for (uint32_t frame = 1; frame <= 5; ++frame) {
    EXPECT_FALSE(actors.AreActorsSettled());
    actors.Update();
    std::vector<uint32_t> expected;
    for (uint32_t vid = 1; vid <= frame * 4; ++vid) expected.push_back(vid);
    EXPECT_EQ(ShownOf(1, 20), expected) << "frame " << frame;
  }
  EXPECT_TRUE(actors.AreActorsSettled());
}

TEST_F(NetworkActors, TheCursorContinuesAfterTheLastActorHandled) {
  AppendMain();
  for (uint32_t vid = 1; vid <= 6; ++vid) actors.AppendActor(Actor(vid));
  actors.Update();  // 1-4
  // A lower VID announced now waits until the walk wraps round: 5 and 6 come first.
  actors.AppendActor(Actor(0 + 7));
  loader.loadingRaces.insert(kMonsterRace);
  actors.Update();  // nothing ready: the visits still move the cursor over 5, 6, 7
  loader.loadingRaces.clear();
  manager->DeleteCharacterInstance(2);
  actors.Update();
  // The walk starts after 7, wraps round to 2 and goes on to 5, 6 and 7 in the same frame.
  EXPECT_EQ(ShownOf(1, 7), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7}));
}

// The creation step of one frame stops at whichever budget it reaches first: four creations, eight
// characters looked at, or two milliseconds of work.
TEST_F(NetworkActors, EachFrameStopsAtItsBudget) {
  const struct {
    const char* what;
    bool ready;
    uint32_t msPerRaceCheck;
    size_t created, looked;
  } cases[] = {
      {"ready and quick", true, 0, 4, 4},
      {"not loaded yet", false, 0, 0, 8},
      {"ready but slow to check", true, 1, 2, 2},
  };
  for (const auto& c : cases) {
    manager->DeleteAllInstances();
    actors.ResetActors(kMainVID);
    AppendMain();
    for (uint32_t vid = 1; vid <= 12; ++vid) actors.AppendActor(Actor(vid));
    if (!c.ready) loader.loadingRaces.insert(kMonsterRace);
    loader.raceRequests.clear();
    loader.msPerRaceCheck = c.msPerRaceCheck;
    loader.clock = &now;
    actors.Update();
    loader.clock = nullptr;
    loader.loadingRaces.clear();
    size_t looked = 0;
    for (const auto& request : loader.raceRequests) looked += request.race == kMonsterRace;
    EXPECT_EQ(ShownOf(1, 12).size(), c.created) << c.what;
    EXPECT_EQ(looked, c.looked) << c.what;
  }
}

// A character's record follows its last move, from where it was towards where it goes.
TEST_F(NetworkActors, RecordsFollowTheirLastMoveToTheUnit) {
  AppendMain();
  const int32_t far = manager->GetDeleteDistance() * 2;  // never shown: only the record moves
  const struct {
    int32_t from, to;
    uint32_t elapsed;
    int32_t x;
  } cases[] = {
      {0, 1000, 0, 0},
      {0, 1000, 251, 251},
      {0, 1000, 502, 502},
      {0, 1000, 999, 999},
      {0, 1000, 1000, 1000},
      {0, 1000, 60000, 1000},
      {1000, 0, 251, 749},
      {-300, 700, 500, 200},
      // Positions at the ends of the range: the way between them does not fit 32 bits, and a point at
      // the end must not round past it.
      {INT32_MIN, INT32_MAX, 500, 0},
      {INT32_MAX, INT32_MIN, 500, 0},
      {INT32_MIN, INT32_MAX, 999, 2143188679},
      {INT32_MAX, INT32_MAX, 500, INT32_MAX},
      {INT32_MIN, INT32_MIN, 500, INT32_MIN},
      {INT32_MAX - 100, INT32_MAX, 500, INT32_MAX - 50},
  };
  for (const auto& c : cases) {
    actors.AppendActor(Actor(1, c.from, far));
    actors.MoveActor(1, 1, c.to, far, 0.0f, 1, 0, 1000);
    const uint32_t start = now;
    now += c.elapsed;
    actors.Update();
    EXPECT_EQ(actors.FindActor(1)->x, c.x) << c.from << " to " << c.to << " after " << c.elapsed;
    EXPECT_EQ(actors.FindActor(1)->y, far);
    now = start;
  }
}

// Within an update step every move takes the step's time, read once at its start, however long the step
// runs; after the step a move reads the clock again, and so does the next step.
TEST_F(NetworkActors, MovesTakeTheirStepsTimeAndNoStepsTimeOutlastsIt) {
  actors.AppendActor(Actor(1));
  actors.AppendActor(Actor(2));
  actors.BeginStep();
  actors.Update();
  now += 300;
  actors.MoveActor(1, 1000, 100, 0, 90.0f, 1, 0, 1000);
  actors.EndStep();
  EXPECT_EQ(actors.FindActor(1)->moveLocalTime, 50000u);
  now += 200;
  actors.MoveActor(2, 1000, 100, 0, 90.0f, 1, 0, 1000);
  EXPECT_EQ(actors.FindActor(2)->moveLocalTime, 50500u) << "outside a step";
  actors.BeginStep();
  actors.MoveActor(1, 2000, 200, 0, 90.0f, 1, 0, 1000);
  actors.EndStep();
  EXPECT_EQ(actors.FindActor(1)->moveLocalTime, 50500u) << "the next step reads the clock again";
}

TEST_F(NetworkActors, ActorsBeyondTheDeleteDistanceWaitForAMoveIntoRange) {
  AppendMain();
  const int32_t far = manager->GetDeleteDistance() + 500;
  actors.AppendActor(Actor(1, far, 0));
  actors.Update();
  EXPECT_FALSE(Shown(1));
  EXPECT_TRUE(actors.AreActorsSettled());  // a far actor is not waited for

  actors.MoveActor(1, 1000, 100, 0, 90.0f, 1, 0, 1000);
  EXPECT_FALSE(Shown(1));
  now += 500;
  actors.Update();  // half-way, and in range
  EXPECT_EQ(actors.FindActor(1)->x, far + (100 - far) / 2);
  EXPECT_TRUE(Shown(1));
  now += 500;
  actors.Update();
  EXPECT_EQ(actors.FindActor(1)->x, 100);
}

TEST_F(NetworkActors, AffectBitSevenAndFixedHeightRacesShowAtAnyDistance) {
  AppendMain();
  const int32_t far = manager->GetDeleteDistance() * 2;
  SNetworkActorRecord marked = Actor(1, far, far);
  marked.affectFlags.Set(7, true);
  SNetworkActorRecord tower = Actor(2, far, 0);
  tower.race = 14202;
  ShareRace(14202);
  actors.AppendActor(marked);
  actors.AppendActor(tower);
  actors.Update();
  EXPECT_TRUE(Shown(1));
  EXPECT_TRUE(Shown(2));
}

TEST_F(NetworkActors, AMoveUnderWayWhenTheInstanceIsMadeContinuesForItsRemainingTime) {
  AppendMain();
  loader.loadingRaces.insert(kMonsterRace);
  actors.AppendActor(Actor(1, 0, 0));
  actors.MoveActor(1, 7000, 1000, 0, 90.0f, 1, 0, 1000);
  now += 400;
  loader.loadingRaces.clear();
  actors.Update();
  CInstanceBase* instance = manager->GetInstancePtr(1);
  ASSERT_NE(instance, nullptr);
  // Created 40% along, heading for the same destination with the server time moved on by 400 ms.
  EXPECT_NEAR(instance->GetPixelPosition().x, 400.0f, 1.0f);
  ASSERT_EQ(instance->GetCommandCount(), 1u);
  const CInstanceBase::SCommand& command = instance->GetCommandQueue().front();
  EXPECT_EQ(command.commandTime, 7400u);
  EXPECT_FLOAT_EQ(command.position.x, 1000.0f);
}

TEST_F(NetworkActors, MainActorRecordsResetTheSurroundingsUnlessOnlyTheRidingStateChanged) {
  constexpr uint32_t kMount = 20030;
  ShareRace(kMount);
  AppendMain();
  actors.AppendActor(Actor(1, 50, 0));
  actors.Update();
  ASSERT_TRUE(Shown(1));
  SGroundItemStandInInstalled installed;
  CGroundItemServicesStandIn& ground = GetGroundItemServicesStandIn();
  ground.Reset();
  ground.CreateItem(77, 1, 0.0f, 0.0f, 0.0f, true);
  SGroundItemData item;

  // Mounting: the main character is made again where it stands; the others and the ground stay.
  manager->GetInstancePtr(kMainVID)->SetPixelPosition(300.0f, 0.0f);
  AppendMain(kMount);
  CInstanceBase* riding = manager->GetInstancePtr(kMainVID);
  ASSERT_NE(riding, nullptr);
  EXPECT_TRUE(riding->IsMountingHorse());
  EXPECT_NEAR(riding->GetPixelPosition().x, 300.0f, 1.0f);
  EXPECT_TRUE(Shown(1));
  EXPECT_TRUE(actors.FindActor(1));
  EXPECT_TRUE(ground.GetGroundItemData(77, &item));

  // The same riding state again: a new place, everything around forgotten.
  AppendMain(kMount);
  EXPECT_FALSE(Shown(1));
  EXPECT_EQ(actors.FindActor(1), nullptr);
  EXPECT_FALSE(ground.GetGroundItemData(77, &item));
  EXPECT_TRUE(Shown(kMainVID));
  ground.Reset();
}

TEST_F(NetworkActors, RemovingTheMainActorIsAtOnceOthersFadeOut) {
  AppendMain();
  actors.AppendActor(Actor(1));
  actors.Update();
  actors.RemoveActor(1);
  EXPECT_EQ(manager->GetInstancePtr(1), nullptr);
  EXPECT_EQ(manager->GetDeadInstanceCount(), 1u);
  actors.RemoveActor(kMainVID);
  EXPECT_EQ(manager->GetInstancePtr(kMainVID), nullptr);
  EXPECT_EQ(manager->GetDeadInstanceCount(), 1u);
  EXPECT_EQ(actors.GetActorCount(), 0u);
}

TEST_F(NetworkActors, PacketsForUnknownActorsChangeNothing) {
  AppendMain();
  SNetworkActorUpdate update;
  update.vid = 77;
  actors.MoveActor(77, 1, 5, 5, 0, 1, 0, 100);
  actors.SyncActor(77, 5, 5);
  actors.SetActorOwner(1, 77);
  actors.UpdateActor(update);
  actors.RemoveActor(77);
  EXPECT_EQ(actors.GetActorCount(), 1u);
  EXPECT_EQ(actors.GetPendingPartCount(), 0u);
}

TEST_F(NetworkActors, ClothesWaitForTheirModelsAndAreThenPutOn) {
  AppendMain();
  CItemData* armor = AddItem(11210, CItemData::ITEM_TYPE_ARMOR, 0, 11210);
  (void)armor;
  SNetworkActorRecord dressed = Actor(1, 0, 0, CInstanceBase::TYPE_PC);
  dressed.race = kPlayerRace;
  dressed.armor = 11210;
  dressed.hair = 3;
  loader.loadingShapes.insert(11210);
  actors.AppendActor(dressed);
  actors.Update();
  ASSERT_TRUE(Shown(1));
  // Shown bare first, with the clothes queued.
  EXPECT_EQ(manager->GetInstancePtr(1)->GetPart(CInstanceBase::PART_HAIR), 0u);
  EXPECT_EQ(actors.GetPendingPartCount(), 1u);
  EXPECT_FALSE(actors.AreActorsSettled());
  actors.Update();
  EXPECT_EQ(actors.GetPendingPartCount(), 1u);
  loader.loadingShapes.clear();
  actors.Update();
  EXPECT_EQ(actors.GetPendingPartCount(), 0u);
  EXPECT_EQ(manager->GetInstancePtr(1)->GetPart(CInstanceBase::PART_HAIR), 3u);
  EXPECT_TRUE(actors.AreActorsSettled());
}

TEST_F(NetworkActors, WaitingClothesGainPriorityEveryThirtySecondsUpToTheirCap) {
  AppendMain();
  const int32_t far = manager->GetDeleteDistance() + 100;
  actors.AppendActor(Actor(1, 10, 0));
  actors.Update();
  ASSERT_TRUE(Shown(1));
  // Moved out of range: the change is queued at priority 0.
  actors.SyncActor(1, far, 0);
  loader.loadingShapes.insert(900);
  SNetworkActorUpdate update;
  update.vid = 1;
  update.armor = 900;
  actors.UpdateActor(update);
  struct {
    uint32_t waited;
    int priority;
  } const cases[] = {{0, 0}, {29999, 0}, {30000, 1}, {60000, 1}, {120000, 1}};
  const uint32_t queued = now;
  for (const auto& c : cases) {
    now = queued + c.waited;
    EXPECT_EQ(actors.GetEffectivePartPriority(1), c.priority) << c.waited;
  }
}

// Clothes whose models are in go on eight characters a frame: the highest priority first, then the
// nearest, whatever the VIDs.
TEST_F(NetworkActors, ClothesGoOnByPriorityThenDistanceEightAFrame) {
  AppendMain();
  AddItem(11210, CItemData::ITEM_TYPE_ARMOR, 0, 11210);
  // Nine characters in view, VID 1 the farthest and VID 9 the nearest of them; VID 10 nearest of all.
  auto player = [&](uint32_t vid, int32_t x) {
    SNetworkActorRecord record = Actor(vid, x, 0, CInstanceBase::TYPE_PC);
    record.race = kPlayerRace;
    return record;
  };
  for (uint32_t vid = 1; vid <= 9; ++vid) actors.AppendActor(player(vid, 1000 + int32_t(10 - vid) * 100));
  actors.AppendActor(player(10, 10));
  for (int frame = 0; frame < 3; ++frame) actors.Update();
  ASSERT_EQ(ShownOf(1, 10).size(), 10u);

  loader.loadingShapes.insert(11210);
  SNetworkActorUpdate update;
  update.armor = 11210;
  update.hair = 3;
  // VID 10's change is queued while it stands out of range, at the lowest priority, and it comes back.
  actors.SyncActor(10, manager->GetDeleteDistance() + 100, 0);
  update.vid = 10;
  actors.UpdateActor(update);
  actors.SyncActor(10, 10, 0);
  for (uint32_t vid = 1; vid <= 9; ++vid) {
    update.vid = vid;
    actors.UpdateActor(update);
  }
  ASSERT_EQ(actors.GetPendingPartCount(), 10u);
  ASSERT_EQ(actors.GetEffectivePartPriority(10), 0);
  ASSERT_EQ(actors.GetEffectivePartPriority(1), 2);

  loader.loadingShapes.clear();
  auto dressed = [&] {
    std::vector<uint32_t> out;
    for (uint32_t vid = 1; vid <= 10; ++vid)
      if (manager->GetInstancePtr(vid)->GetPart(CInstanceBase::PART_HAIR) == 3) out.push_back(vid);
    return out;
  };
  actors.Update();
  EXPECT_EQ(dressed(), (std::vector<uint32_t>{2, 3, 4, 5, 6, 7, 8, 9}));
  actors.Update();
  EXPECT_EQ(dressed().size(), 10u);
  EXPECT_EQ(actors.GetPendingPartCount(), 0u);
}

TEST_F(NetworkActors, UpdatesChangeTheInstanceAtOnceAndTheRecordKeepsThem) {
  AppendMain();
  actors.AppendActor(Actor(1, 10, 0, CInstanceBase::TYPE_PC));
  actors.Update();
  SNetworkActorUpdate update;
  update.vid = 1;
  update.moveSpeed = 150;
  update.pkMode = 2;
  update.alignment = -300;
  update.guildID = 9;
  update.arrow = 0;
  update.mount = 20030;
  actors.UpdateActor(update);
  const SNetworkActorRecord* record = actors.FindActor(1);
  EXPECT_EQ(record->moveSpeed, 150u);
  EXPECT_EQ(record->pkMode, 2);
  EXPECT_EQ(record->alignment, -300);
  EXPECT_EQ(record->guildID, 9u);
  EXPECT_EQ(record->mount, 0u);  // riding comes from the add packets only
  EXPECT_EQ(manager->GetInstancePtr(1)->GetGuildID(), 9u);
}

TEST_F(NetworkActors, MotionModesFollowTheWeaponAndTheMount) {
  AddItem(100, CItemData::ITEM_TYPE_WEAPON, CItemData::WEAPON_BOW);
  AddItem(101, CItemData::ITEM_TYPE_ROD, 0);
  AddItem(102, CItemData::ITEM_TYPE_WEAPON, CItemData::WEAPON_FAN);
  AddItem(29105, CItemData::ITEM_TYPE_WEAPON, CItemData::WEAPON_SWORD);
  AddItem(201, CItemData::ITEM_TYPE_ARMOR, 0, 201);
  struct {
    uint32_t armor, weapon, mount;
    uint16_t mode;
  } const cases[] = {{0, 0, 0, 1},     {0, 0, 5, 9},   {0, 100, 0, 5},   {0, 100, 5, 13},
                     {0, 101, 0, 8},   {0, 101, 5, 9}, {0, 102, 0, 6},   {0, 102, 5, 14},
                     {0, 29105, 0, 1}, {0, 555, 0, 1}, {201, 100, 5, 16}};
  for (const auto& c : cases) {
    SNetworkActorRecord record;
    record.armor = c.armor;
    record.weapon = c.weapon;
    record.mount = c.mount;
    EXPECT_EQ(CNetworkActorManager::GetActorMotionMode(record), c.mode)
        << c.armor << " " << c.weapon << " " << c.mount;
  }
}

}  // namespace
