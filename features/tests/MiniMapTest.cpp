// The minimap and the atlas over real characters of the character manager (bare ones: no race, no model)
// and maps of the map writer served from memory: scale and radius, which character lands in which mark
// list, moving markers across the clock's wrap, the server way points pinned to the rim, picking at three
// scales, the point file, signal ids, way points and guild areas, atlas picking, and the masked terrain
// tiles the minimap submits on the recording back end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "character/AffectFlagContainer.h"
#include "character/CharacterServices.h"
#include "character/InstanceBase.h"
#include "character/PythonCharacterManager.h"
#include "core/GuildNameLookup.h"
#include "core/SafeNumbers.h"
#include "features/PythonMiniMap.h"
#include "render/UIRenderer.h"
#include "world/tests/RenderFixture.h"

namespace {

class CPartyPlayer : public IAbstractPlayer {
 public:
  void OnInstanceDeleted(CInstanceBase&) override {}
  void OnCharacterDead(uint32_t) override {}
  void BeginEmotion() override {}
  void FinishEmotion() override {}
  bool IsPartyMemberVID(uint32_t vid) override { return party.count(vid) != 0; }
  std::set<uint32_t> party;
};

class CMonsterNames : public ICharacterMonsterTable {
 public:
  bool GetTableType(uint32_t, uint8_t*) override { return false; }
  bool GetLevel(uint32_t, uint32_t*) override { return false; }
  bool GetName(uint32_t race, std::string* name) override {
    if (race != 20100) return false;
    *name = "Ferryman";
    return true;
  }
  bool IsAggressive(uint32_t) override { return false; }
  uint32_t GetTint(uint32_t) override { return 0; }
};

class CGuildNames : public IGuildNameLookup {
 public:
  bool LookupGuildName(uint32_t guildID, std::string& name) const override {
    if (guildID != 7) return false;
    name = "Ravens";
    return true;
  }
};

// Bare characters in a character manager, a map manager with a map object and a clock moved by hand.
class MiniMapFixture : public testing::Test {
 protected:
  MiniMapFixture() {
    IAbstractPlayer::Set(&player);
    ICharacterMonsterTable::Set(&monsters);
    SetGuildNameLookup(&guilds);
    characters = std::make_unique<CPythonCharacterManager>(1, CPythonCharacterManager::SkinStep{});
  }
  ~MiniMapFixture() override {
    miniMap.reset();
    characters.reset();
    SetGuildNameLookup(nullptr);
    ICharacterMonsterTable::Set(nullptr);
    IAbstractPlayer::Set(nullptr);
  }
  void MakeMiniMap(CMapManager* manager) {
    miniMap = std::make_unique<CPythonMiniMap>(manager);
    miniMap->SetClock([this] { return now; });
    miniMap->SetLocaleFolder([] { return std::string("locale/drel"); });
  }
  CInstanceBase* Add(uint32_t vid, uint8_t type, float x, float y, const std::string& name = "") {
    CInstanceBase* instance = characters->RegisterInstance(vid);
    EXPECT_NE(instance, nullptr);
    instance->SetVirtualID(vid);
    instance->SetInstanceType(type);
    instance->SetNameString(name.empty() ? "chr" + std::to_string(vid) : name);
    instance->SetPixelPosition(Vector3{x, y, 0.0f});
    return instance;
  }
  void MakeInvisible(uint32_t vid) {
    CAffectFlagContainer flags;
    flags.Set(1, true);
    characters->GetInstancePtr(vid)->SetAffectFlagContainer(flags);
  }
  CInstanceBase* AddMain(float x, float y) {
    CInstanceBase* main = Add(1, CInstanceBase::TYPE_PC, x, y, "me");
    EXPECT_TRUE(characters->SetMainInstance(1));
    return main;
  }

  CPartyPlayer player;
  CMonsterNames monsters;
  CGuildNames guilds;
  std::unique_ptr<CPythonCharacterManager> characters;
  std::unique_ptr<CPythonMiniMap> miniMap;
  uint32_t now = 1000;
};

// A map manager whose map object exists but holds no map files.
class MiniMapOverEmptyMap : public MiniMapFixture {
 protected:
  MiniMapOverEmptyMap() {
    maps.Create();
    MakeMiniMap(&maps);
  }
  ~MiniMapOverEmptyMap() override {
    miniMap.reset();
    maps.Destroy();
  }
  CMapManager maps;
};

TEST_F(MiniMapOverEmptyMap, ScaleStaysBetweenAHalfAndFourAndSetsTheRadius) {
  struct Case {
    const char* name;
    float start;
    int step;  // 0: SetScale(value), 1: ScaleUp, -1: ScaleDown
    float value;
    float scale, radius;
  } cases[] = {
      {"set above the range", 2.0f, 0, 10.0f, 4.0f, 64.0f},
      {"set below the range", 2.0f, 0, 0.1f, 0.5f, 16.0f},
      {"set within", 2.0f, 0, 1.5f, 1.5f, 48.0f},
      {"up from 3", 3.0f, 1, 0, 4.0f, 64.0f},
      {"up from 1", 1.0f, 1, 0, 2.0f, 64.0f},
      {"down from 0.75", 0.75f, -1, 0, 0.5f, 16.0f},
      {"down from 4", 4.0f, -1, 0, 2.0f, 64.0f},
  };
  for (const Case& c : cases) {
    miniMap->SetScale(c.start);
    if (c.step == 0) miniMap->SetScale(c.value);
    if (c.step > 0) miniMap->ScaleUp();
    if (c.step < 0) miniMap->ScaleDown();
    EXPECT_FLOAT_EQ(miniMap->GetScale(), c.scale) << c.name;
    EXPECT_FLOAT_EQ(miniMap->GetRadius(), c.radius) << c.name;
  }
}

TEST_F(MiniMapOverEmptyMap, EachVisibleCharacterLandsInItsList) {
  // Scale 2: a pixel is 100 map units, the circle 64 pixels.
  AddMain(10000, 10000);
  struct Case {
    uint32_t vid;
    uint8_t type;
    float dx, dy;  // in map units from the centre
    int list;      // -1: in no list
    const char* name;
  } cases[] = {
      {10, CInstanceBase::TYPE_NPC, 1000, 0, CPythonMiniMap::MARK_NPC, "an NPC"},
      {11, CInstanceBase::TYPE_ENEMY, 0, 6300, CPythonMiniMap::MARK_MONSTER, "a monster inside the circle"},
      {12, CInstanceBase::TYPE_ENEMY, 0, 6400, -1, "a monster exactly on the rim"},
      {13, CInstanceBase::TYPE_ENEMY, 4600, 4600, -1, "a monster inside the square but outside the circle"},
      {14, CInstanceBase::TYPE_WARP, -2000, -2000, CPythonMiniMap::MARK_WARP, "a warp"},
      {15, CInstanceBase::TYPE_PC, 500, 500, CPythonMiniMap::MARK_PC, "another player"},
      {16, CInstanceBase::TYPE_PC, -500, 500, CPythonMiniMap::MARK_PARTY, "a party member"},
      {17, CInstanceBase::TYPE_PC, 700, 0, -1, "an invisible player"},
      {18, CInstanceBase::TYPE_STONE, 100, 100, -1, "a stone"},
  };
  for (const Case& c : cases) Add(c.vid, c.type, 10000 + c.dx, 10000 + c.dy);
  player.party.insert(16);
  MakeInvisible(17);

  miniMap->Update(10000, 10000);
  std::map<int, std::vector<std::pair<float, float>>> expected;
  for (const Case& c : cases)
    if (c.list >= 0) expected[c.list].push_back({64.0f + c.dx / 100.0f, 64.0f + c.dy / 100.0f});
  for (int list = 0; list < CPythonMiniMap::MARK_LIST_COUNT; ++list) {
    const auto& marks = miniMap->GetMarks(CPythonMiniMap::EMarkList(list));
    ASSERT_EQ(marks.size(), expected[list].size()) << "list " << list;
    for (size_t i = 0; i < marks.size(); ++i) {
      EXPECT_FLOAT_EQ(marks[i].x, expected[list][i].first) << "list " << list;
      EXPECT_FLOAT_EQ(marks[i].y, expected[list][i].second) << "list " << list;
    }
  }
  EXPECT_EQ(miniMap->GetMarks(CPythonMiniMap::MARK_PC)[0].nameColorIndex,
            uint32_t(characters->GetInstancePtr(15)->GetNameColorIndex()));

  // Without a main character the lists stay empty; the centre still follows.
  characters.reset();
  characters = std::make_unique<CPythonCharacterManager>(1, CPythonCharacterManager::SkinStep{});
  Add(10, CInstanceBase::TYPE_NPC, 10000, 10000);
  miniMap->Update(10100, 10000);
  EXPECT_TRUE(miniMap->GetMarks(CPythonMiniMap::MARK_NPC).empty());
  EXPECT_FLOAT_EQ(miniMap->GetCenterX(), 10100.0f);
}

TEST_F(MiniMapOverEmptyMap, MovingMarkersGlideOverASecondAcrossTheClockWrap) {
  AddMain(0, 0);
  now = 0xFFFFFE00u;  // 512 ms before the program clock wraps
  miniMap->AddMovingMarker(5, 1000, 0);
  miniMap->AddMovingMarker(5, 0, 0);  // an existing id jumps at once
  miniMap->RetargetMovingMarker(5, 2000, 1000);
  miniMap->RetargetMovingMarker(6, 5, 5);  // an unknown id is ignored
  EXPECT_EQ(miniMap->GetMovingMarkers().count(6), 0u);
  const uint32_t start = now;
  struct Case {
    uint32_t elapsed;
    float x, y;
  } cases[] = {{0, 0, 0},        {250, 500, 250},    {512, 1024, 512},
               {750, 1500, 750}, {1000, 2000, 1000}, {5000, 2000, 1000}};
  for (const Case& c : cases) {
    now = start + c.elapsed;
    miniMap->Update(0, 0);
    const CPythonMiniMap::SMovingMarker& marker = miniMap->GetMovingMarkers().at(5);
    EXPECT_NEAR(marker.currentX, c.x, 0.01f) << c.elapsed << " ms";
    EXPECT_NEAR(marker.currentY, c.y, 0.01f) << c.elapsed << " ms";
  }
  ASSERT_EQ(miniMap->GetMarks(CPythonMiniMap::MARK_PARTY).size(), 1u) << "markers join the party list";
  EXPECT_FLOAT_EQ(miniMap->GetMarks(CPythonMiniMap::MARK_PARTY)[0].x, 64.0f + 20.0f);

  miniMap->RemoveMovingMarker(5);
  miniMap->Update(0, 0);
  EXPECT_TRUE(miniMap->GetMarks(CPythonMiniMap::MARK_PARTY).empty());
}

TEST_F(MiniMapOverEmptyMap, ServerWayPointsFollowTheirCharacterAndArePinnedToTheRim) {
  AddMain(10000, 10000);
  Add(40, CInstanceBase::TYPE_NPC, 18000.7f, 10000.2f);  // 80 pixels east at scale 2
  miniMap->AddServerWayPoint(1, "follow", 40);
  miniMap->AddServerWayPoint(2, "still");
  miniMap->MoveWayPoint(2, 10000, 13000);  // no atlas yet: outside the (empty) map, so it stays
  miniMap->Update(10000, 10000);

  const CPythonMiniMap::SWayPoint* followed = miniMap->FindWayPoint(1);
  ASSERT_NE(followed, nullptr);
  EXPECT_EQ(followed->x, 18000.0f) << "whole units";
  EXPECT_EQ(followed->y, 10000.0f);
  EXPECT_NEAR(followed->miniMapX, 64.0f + 55.0f + 2.0f, 1e-3f);
  EXPECT_NEAR(followed->miniMapY, 64.0f + 2.0f, 1e-3f);

  const CPythonMiniMap::SWayPoint* still = miniMap->FindWayPoint(2);
  ASSERT_NE(still, nullptr);
  EXPECT_EQ(still->x, 0.0f);
  // 10000 units away on the diagonal: pinned at 55 pixels along it.
  EXPECT_NEAR(still->miniMapX, 64.0f - 55.0f * std::sqrt(0.5f) + 2.0f, 1e-3f);
  EXPECT_NEAR(still->miniMapY, 64.0f - 55.0f * std::sqrt(0.5f) + 2.0f, 1e-3f);

  // Near the centre: placed like a mark; the pinning radius does not grow with the scale.
  characters->GetInstancePtr(40)->SetPixelPosition(Vector3{13000, 10000, 0});
  miniMap->SetScale(4.0f);
  miniMap->Update(10000, 10000);
  EXPECT_NEAR(miniMap->FindWayPoint(1)->miniMapX, 64.0f + 55.0f + 2.0f, 1e-3f) << "60 pixels at scale 4";
  miniMap->SetScale(1.0f);
  miniMap->Update(10000, 10000);
  EXPECT_NEAR(miniMap->FindWayPoint(1)->miniMapX, 64.0f + 15.0f, 1e-3f);
}

TEST_F(MiniMapOverEmptyMap, PickingFindsWhatTheScaleShows) {
  AddMain(10000, 10000);
  Add(20, CInstanceBase::TYPE_NPC, 13000, 10000, "Guard");
  Add(21, CInstanceBase::TYPE_ENEMY, 10000, 13000, "Wolf");
  Add(22, CInstanceBase::TYPE_NPC, 10000, 7000, "Hidden");
  MakeInvisible(22);
  miniMap->Update(10000, 10000);
  struct Case {
    float scale;
    float mapX, mapY;   // the map point under the cursor
    const char* found;  // nullptr: nothing
  } cases[] = {
      {0.5f, 10000, 10000, "me"},    {0.5f, 13000, 10000, nullptr}, {0.5f, 10000, 13000, nullptr},
      {1.0f, 13000, 10000, "Guard"}, {1.0f, 10000, 13000, nullptr}, {1.0f, 10000, 7000, nullptr},
      {2.0f, 13000, 10000, "Guard"}, {2.0f, 10000, 13000, "Wolf"},  {2.0f, 10500, 10500, "me"},
      {2.0f, 10000, 7000, nullptr},
  };
  for (const Case& c : cases) {
    miniMap->SetScale(c.scale);
    const float sx = 64.0f + (c.mapX - 10000.0f) * 0.005f * c.scale;
    const float sy = 64.0f + (c.mapY - 10000.0f) * 0.005f * c.scale;
    CPythonMiniMap::SPickInfo info;
    const bool found = miniMap->GetInstanceInfoAt(sx, sy, &info);
    EXPECT_EQ(found, c.found != nullptr) << "scale " << c.scale << " at " << c.mapX << ", " << c.mapY;
    if (found && c.found) {
      EXPECT_EQ(info.name, c.found) << "scale " << c.scale;
    }
  }
  CPythonMiniMap::SPickInfo info;
  miniMap->SetScale(2.0f);
  EXPECT_FALSE(miniMap->GetInstanceInfoAt(64.0f + 65.0f, 64.0f, &info)) << "outside the circle";
  ASSERT_TRUE(miniMap->GetInstanceInfoAt(64.0f + 30.0f, 64.0f, &info));
  EXPECT_EQ(info.x, 13000.0f);
  EXPECT_EQ(info.color, CGraphicBase::PackColorARGB(CInstanceBase::GetIndexedNameColor(1).x,
                                                    CInstanceBase::GetIndexedNameColor(1).y,
                                                    CInstanceBase::GetIndexedNameColor(1).z,
                                                    CInstanceBase::GetIndexedNameColor(1).w));
}

TEST_F(MiniMapOverEmptyMap, PointFileKeysAreReadInOrderUpToTheirCount) {
  std::map<std::string, std::vector<std::string>> keys = {
      {"0", {"NPC", "100", "200", "Guard", "ignored"}},
      {"1", {"300", "400", "20100"}},
      {"x", {"WARP", "1", "2", "Never"}},   // counts as a key, but is never looked for
      {"4", {"WARP", "5", "6", "Beyond"}},  // beyond the count of four keys: never read
  };
  miniMap->AddPointFileMarks(keys);
  ASSERT_EQ(miniMap->GetNPCAtlasMarks().size(), 2u);
  EXPECT_EQ(miniMap->GetNPCAtlasMarks()[0].name, "Guard");
  EXPECT_EQ(miniMap->GetNPCAtlasMarks()[0].x, 100.0f);
  EXPECT_EQ(miniMap->GetNPCAtlasMarks()[1].name, "Ferryman") << "named by the monster table";
  EXPECT_EQ(miniMap->GetNPCAtlasMarks()[1].y, 400.0f);
  EXPECT_TRUE(miniMap->GetWarpAtlasMarks().empty());

  struct Case {
    std::vector<std::string> values;
    size_t npcs, warps;
    const char* name;
  } cases[] = {
      {{"WARP", "1", "2", "Gate"}, 0, 1, "a warp"},
      {{"MONSTER", "1", "2", "Wolf"}, 0, 0, "other kinds are dropped"},
      {{"npc", "1", "2", "Guard"}, 0, 0, "kind words are compared exactly"},
      {{"1", "2", "999"}, 1, 0, "a race the table lacks gives an empty name"},
      {{"NPC", "1", "2"}, 1, 0, "three values are the race form"},
      {{"1", "2"}, 0, 0, "fewer than three values"},
      {{"NPC", "x", "y", "Odd"}, 1, 0, "numbers that are no numbers read as 0"},
  };
  for (const Case& c : cases) {
    miniMap->ClearAtlasMarks();
    miniMap->AddPointFileMarks({{"0", c.values}});
    EXPECT_EQ(miniMap->GetNPCAtlasMarks().size(), c.npcs) << c.name;
    EXPECT_EQ(miniMap->GetWarpAtlasMarks().size(), c.warps) << c.name;
  }
}

TEST_F(MiniMapOverEmptyMap, WayPointsSignalsAndServerMarks) {
  miniMap->AddWayPoint(CPythonMiniMap::TYPE_WAYPOINT, 1, 10.9f, -3.7f, "first", 0);
  miniMap->AddWayPoint(CPythonMiniMap::TYPE_WAYPOINT, 1, 50.0f, 50.0f, "second", 0);
  miniMap->AddWayPoint(CPythonMiniMap::TYPE_WAYPOINT, 2, 1e30f, -1e30f, "far", 0);
  ASSERT_EQ(miniMap->GetWayPoints().size(), 2u);
  EXPECT_EQ(miniMap->GetWayPoints()[0].name, "first");
  EXPECT_EQ(miniMap->GetWayPoints()[0].x, 10.0f);
  EXPECT_EQ(miniMap->GetWayPoints()[0].y, -3.0f);
  EXPECT_EQ(miniMap->GetWayPoints()[1].x, float(kWorldCoordinateLimit)) << "held to the world, not undefined";

  // Signal ids count on from wherever the run stands; a way point holding the next id blocks the signal's.
  const int32_t next = CPythonMiniMap::GetNextSignalID();
  EXPECT_GE(next, CPythonMiniMap::kFirstSignalID);
  miniMap->AddWayPoint(CPythonMiniMap::TYPE_WAYPOINT, next, 1, 1, "script", 0);
  miniMap->AddSignalPoint(100, 200);
  miniMap->AddSignalPoint(300, 400);
  ASSERT_EQ(miniMap->GetSignalPoints().size(), 2u);
  EXPECT_EQ(miniMap->GetSignalPoints()[0].id, next);
  EXPECT_EQ(miniMap->GetSignalPoints()[1].id, next + 1);
  EXPECT_EQ(miniMap->FindWayPoint(next)->name, "script");
  ASSERT_NE(miniMap->FindWayPoint(next + 1), nullptr);
  EXPECT_EQ(miniMap->FindWayPoint(next + 1)->x, 300.0f);

  miniMap->RemoveWayPoint(2);
  miniMap->RemoveWayPoint(999);  // not there: nothing
  miniMap->ClearAllSignalPoints();
  EXPECT_TRUE(miniMap->GetSignalPoints().empty());
  ASSERT_EQ(miniMap->GetWayPoints().size(), 1u);
  EXPECT_EQ(miniMap->GetWayPoints()[0].id, 1);
  miniMap->AddSignalPoint(0, 0);
  EXPECT_EQ(miniMap->GetSignalPoints()[0].id, next + 2) << "ids are never reused";

  // Server marks: kind 1 an NPC, kind 3 a warp named up to its first blank, others ignored.
  miniMap->AddAtlasMark(1, "Old Guard", 10, 20);
  miniMap->AddAtlasMark(3, "North Gate of town", 30, 40);
  miniMap->AddAtlasMark(2, "Nobody", 0, 0);
  ASSERT_EQ(miniMap->GetNPCAtlasMarks().size(), 1u);
  EXPECT_EQ(miniMap->GetNPCAtlasMarks()[0].name, "Old Guard");
  ASSERT_EQ(miniMap->GetWarpAtlasMarks().size(), 1u);
  EXPECT_EQ(miniMap->GetWarpAtlasMarks()[0].name, "North");
  EXPECT_EQ(miniMap->GetWarpAtlasMarks()[0].type, CPythonMiniMap::TYPE_WARP);

  // Destroy empties the way points and signals but keeps the atlas marks and guild areas.
  miniMap->AddGuildAreaRect(7, 0, 0, 10, 10);
  miniMap->Destroy();
  EXPECT_TRUE(miniMap->GetWayPoints().empty());
  EXPECT_TRUE(miniMap->GetSignalPoints().empty());
  EXPECT_EQ(miniMap->GetNPCAtlasMarks().size(), 1u);
  EXPECT_EQ(miniMap->GetGuildAreas().size(), 1u);
}

// Every place a script, a server or a point file gives the minimap lies within the world's bound however
// far out it is given; one that is no number stands at 0.
TEST_F(MiniMapOverEmptyMap, PlacesFarOutAreHeldToTheWorld) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
  const float world = float(kWorldCoordinateLimit);
  auto within = [&](float x, float y) { return std::fabs(x) <= world && std::fabs(y) <= world; };
  const struct {
    const char* what;
    std::function<void(float)> put;
    std::function<bool()> held;
  } cases[] = {
      {"a script's way point",
       [&](float v) { miniMap->AddWayPoint(CPythonMiniMap::TYPE_WAYPOINT, 5, v, -v, "w", 0); },
       [&] { return within(miniMap->FindWayPoint(5)->x, miniMap->FindWayPoint(5)->y); }},
      {"an event's signal", [&](float v) { miniMap->AddSignalPoint(v, -v); },
       [&] {
         const auto& s = miniMap->GetSignalPoints().back();
         return within(s.x, s.y) && within(miniMap->FindWayPoint(s.id)->x, miniMap->FindWayPoint(s.id)->y);
       }},
      {"a point file's NPC",
       [&](float v) {
         miniMap->AddPointFileMarks({{"0", {"NPC", std::to_string(v), "-1e30", "n"}}});
       },
       [&] {
         const auto& m = miniMap->GetNPCAtlasMarks().back();
         return within(m.x, m.y) && std::isfinite(m.atlasX) && std::isfinite(m.atlasY);
       }},
      {"a server's warp mark",
       [&](float v) { miniMap->AddAtlasMark(3, "Gate", SaturateToInt32(v), SaturateToInt32(-v)); },
       [&] { return within(miniMap->GetWarpAtlasMarks().back().x, miniMap->GetWarpAtlasMarks().back().y); }},
  };
  for (const auto& c : cases)
    for (float v : {1e30f, -1e30f, 3.4e38f, inf, -inf, nan}) {
      miniMap->Destroy();
      miniMap->ClearAtlasMarks();
      c.put(v);
      EXPECT_TRUE(c.held()) << c.what << " at " << v;
    }
}

TEST_F(MiniMapOverEmptyMap, GuildAreasIncludeTheirEdges) {
  miniMap->AddGuildAreaRect(7, 100, 200, 50, 60);
  miniMap->AddGuildAreaRect(8, 140, 250, 100, 100);
  struct Case {
    uint32_t x, y, id;
  } cases[] = {{100, 200, 7},           {150, 260, 7}, {151, 260, 8},          {99, 200, 0xFFFFFFFFu},
               {150, 199, 0xFFFFFFFFu}, {240, 350, 8}, {241, 350, 0xFFFFFFFFu}};
  for (const Case& c : cases) {
    EXPECT_EQ(miniMap->GetGuildAreaID(c.x, c.y), c.id) << c.x << ", " << c.y;
    EXPECT_EQ(miniMap->GetPlayerGuildAreas().GetGuildAreaID(c.x, c.y), int32_t(c.id)) << "as the player asks";
  }
  miniMap->ClearGuildAreaList();
  EXPECT_EQ(miniMap->GetGuildAreaID(100, 200), 0xFFFFFFFFu);
}

// ---- Over a map of the map writer ----

class MiniMapOverWrittenMap : public MiniMapFixture {
 protected:
  MiniMapOverWrittenMap() {
    fixture.map.sizeY = 1;  // 2 x 1 cells: the atlas's two axes differ in scale
    fixture.map.atlasMarks = {{"NPC", 10000, 20000, "Guard"}, {"WARP", 40000, 5000, "Gate"}};
  }
  ~MiniMapOverWrittenMap() override {
    // The minimap's images go back to the resource manager before the fixture's files take it away.
    miniMap.reset();
  }
  void Load(float x, float y) {
    fixture.Write();
    ASSERT_TRUE(fixture.Load(x, y));
    MakeMiniMap(fixture.manager.get());
  }
  world_test::CRenderedMap fixture;
};

TEST_F(MiniMapOverWrittenMap, TheAtlasLoadsWithThePointFileAndPicks) {
  Load(20000, 10000);
  ASSERT_TRUE(miniMap->LoadAtlas());
  ASSERT_TRUE(miniMap->IsAtlas());
  float w = 0, h = 0;
  ASSERT_TRUE(miniMap->GetAtlasSize(&w, &h));
  EXPECT_EQ(w, float(mapwriter::kAtlasPictureSize));
  // 51,200 x 25,600 units on 128 x 128 pixels: 400 units a pixel across, 200 down.
  ASSERT_EQ(miniMap->GetNPCAtlasMarks().size(), 1u);
  EXPECT_FLOAT_EQ(miniMap->GetNPCAtlasMarks()[0].atlasX, 25.0f);
  EXPECT_FLOAT_EQ(miniMap->GetNPCAtlasMarks()[0].atlasY, 100.0f);
  ASSERT_EQ(miniMap->GetWarpAtlasMarks().size(), 1u);

  AddMain(20000, 10000);
  miniMap->AddWayPoint(CPythonMiniMap::TYPE_WAYPOINT, 3, 30000, 20000, "Camp", 0);
  miniMap->AddGuildAreaRect(7, 44000, 2000, 4000, 4000);
  miniMap->AddGuildAreaRect(9, 44000, 20000, 4000, 4000);
  miniMap->UpdateAtlas();
  EXPECT_FLOAT_EQ(miniMap->GetGuildAreas()[0].left, 110.0f);
  EXPECT_FLOAT_EQ(miniMap->GetGuildAreas()[0].bottom, 30.0f);

  miniMap->ShowAtlas();
  miniMap->RenderAtlas(100, 50);  // remembers where the atlas is drawn
  struct Case {
    float mapX, mapY;
    const char* name;
    uint32_t guild;
  } cases[] = {
      {20000, 10000, "me", 0},
      {10000, 20000, "Guard", 0},
      {10000 - 900, 20000 - 900, "Guard", 0},  // below wy - 2.5 ky: still found, the bound uses kx
      {10000 - 1100, 20000, nullptr, 0},
      {40000, 5000, "Gate", 0},
      {30000, 20000, "Camp", 0},
      {46000, 4000, "Ravens", 7},
      {46000, 22000, "empty_guild_area", 0},
      {5000, 5000, nullptr, 0},
  };
  for (const Case& c : cases) {
    CPythonMiniMap::SPickInfo info;
    uint32_t guild = 0;
    const bool found = miniMap->GetAtlasInfoAt(100 + c.mapX / 400.0f, 50 + c.mapY / 200.0f, &info, &guild);
    EXPECT_EQ(found, c.name != nullptr) << c.mapX << ", " << c.mapY;
    if (!found || !c.name) continue;
    EXPECT_EQ(info.name, c.name);
    EXPECT_EQ(guild, c.guild) << c.name;
  }
  CPythonMiniMap::SPickInfo info;
  uint32_t guild = 0;
  ASSERT_TRUE(miniMap->GetAtlasInfoAt(100 + 46000 / 400.0f, 50 + 4000 / 200.0f, &info, &guild));
  EXPECT_EQ(info.x, 46000.0f) << "the area's middle";
  EXPECT_EQ(info.y, 4000.0f);

  // Server moves within the map move the way point; outside it they are refused.
  miniMap->AddServerWayPoint(4, "Target");
  miniMap->MoveWayPoint(4, 51200, 100);
  EXPECT_EQ(miniMap->FindWayPoint(4)->x, 51200.0f);
  miniMap->MoveWayPoint(4, 51201, 100);
  EXPECT_EQ(miniMap->FindWayPoint(4)->x, 51200.0f);
}

TEST_F(MiniMapOverWrittenMap, AMissingAtlasOrPointFileLeavesNothingToShow) {
  fixture.map.atlasMarks.clear();
  fixture.Write();
  fixture.files.Remove("testmap/atlas.sub");
  ASSERT_TRUE(fixture.Load(20000, 10000));
  MakeMiniMap(fixture.manager.get());
  miniMap->AddAtlasMark(1, "Stale", 0, 0);
  miniMap->AddGuildAreaRect(7, 0, 0, 1, 1);
  EXPECT_TRUE(miniMap->LoadAtlas()) << "a map without atlas still loads";
  EXPECT_FALSE(miniMap->IsAtlas());
  EXPECT_TRUE(miniMap->GetNPCAtlasMarks().empty());
  EXPECT_TRUE(miniMap->GetGuildAreas().empty());
  CPythonMiniMap::SPickInfo info;
  uint32_t guild = 0;
  EXPECT_FALSE(miniMap->GetAtlasInfoAt(0, 0, &info, &guild));
  EXPECT_EQ(miniMap->GetPointFilePath(), "locale/drel/map/testmap_point.txt");
}

// A facing of any size turns the player's mark without a loop over turns, and an atlas drawn at a place
// past the ends of the pixel range keeps its marks there instead of overflowing.
TEST_F(MiniMapOverWrittenMap, FacingsAndPlacesOfAnySizeDrawWithoutHangingOrOverflowing) {
  fixture.map.sizeY = 2;
  Load(32000, 32000);
  ASSERT_TRUE(fixture.StartDevice());
  miniMap->Create();
  miniMap->Show();
  CInstanceBase* main = AddMain(32000, 32000);
  ASSERT_TRUE(miniMap->LoadAtlas());
  miniMap->ShowAtlas();
  miniMap->AddWayPoint(CPythonMiniMap::TYPE_WAYPOINT, 3, 30000, 20000, "Camp", 0);
  now = 1500;  // the atlas's player mark shows

  for (float rotation : {1e10f, -1e10f, 3.4e38f, -3.4e38f}) {
    main->SetRotation(rotation);
    miniMap->Update(32000, 32000);
    miniMap->Render(10, 20);
    miniMap->RenderAtlas(100, 50);
    EXPECT_FALSE(fixture.EndFrame().drawsOf(quorvan::bgfx_ui::VIEW_UI).empty()) << rotation;
    fixture.BeginFrame();
  }
  const float inf = std::numeric_limits<float>::infinity();
  for (float x : {-inf, -3e9f, -2147483648.0f, 3e9f, inf, std::nanf("")}) {
    miniMap->RenderAtlas(x, x);
    fixture.EndFrame();
    fixture.BeginFrame();
  }
}

TEST_F(MiniMapOverWrittenMap, TheTerrainIsDrawnAsNineMaskedTilesAroundTheCentre) {
  fixture.map.sizeY = 2;
  Load(32000, 32000);  // in cell (1, 1) of the 2 x 2 map
  ASSERT_TRUE(fixture.StartDevice());
  miniMap->Create();
  miniMap->Show();
  AddMain(32000, 32000);
  struct Case {
    float scale;
    std::vector<std::pair<float, float>> tiles;  // top-left corners, in the window at (10, 20)
    int withPicture;
  } cases[] = {
      // Cells of 64 pixels: all nine overlap the 128-pixel mask.
      {0.5f,
       {{-6, 4}, {58, 4}, {122, 4}, {-6, 68}, {58, 68}, {122, 68}, {-6, 132}, {58, 132}, {122, 132}},
       4},
      // Cells of 256 pixels: only the centre cell.
      {2.0f, {{10, 20}}, 1},
  };
  for (const Case& c : cases) {
    miniMap->SetScale(c.scale);
    miniMap->Update(32000, 32000);
    miniMap->Render(10, 20);
    const auto& frame = fixture.EndFrame();
    std::vector<const bgfx::recording::Draw*> masked;
    for (const auto* d : frame.drawsOf(quorvan::bgfx_ui::VIEW_UI))
      if (d->bindings.size() == 2) masked.push_back(d);
    ASSERT_EQ(masked.size(), c.tiles.size()) << "scale " << c.scale;
    int withPicture = 0;
    for (size_t i = 0; i < masked.size(); ++i) {
      quorvan::bgfx_ui::UIVertex v;
      std::memcpy(&v, masked[i]->vertices.data(), sizeof v);
      // Vertices are recorded in clip space over the 320 x 240 frame.
      EXPECT_NEAR((v.x + 1.0f) * 160.0f, c.tiles[i].first, 1e-2f) << "tile " << i << " at scale " << c.scale;
      EXPECT_NEAR((1.0f - v.y) * 120.0f, c.tiles[i].second, 1e-2f) << "tile " << i << " at scale " << c.scale;
      const uint16_t scissor[4] = {10, 20, 128, 128};
      EXPECT_EQ(std::memcmp(masked[i]->scissor, scissor, sizeof scissor), 0) << "clipped to the mask";
      if (v.color == 0xFFFFFFFFu) ++withPicture;
    }
    EXPECT_EQ(withPicture, c.withPicture) << "cells outside the map have no picture, scale " << c.scale;
    fixture.BeginFrame();
  }

  // Hidden, or without a loaded map: nothing at all.
  miniMap->Hide();
  miniMap->Render(10, 20);
  size_t draws = fixture.EndFrame().drawsOf(quorvan::bgfx_ui::VIEW_UI).size();
  EXPECT_EQ(draws, 0u);
}

}  // namespace
