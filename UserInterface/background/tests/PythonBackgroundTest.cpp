// The game background over maps of the map writer: the warp through the atlas and its failures, dungeon
// maps, view distances, shadow options, the marker tree, targets waiting for their ground and the
// characters' map.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "UserInterface/background/tests/BackgroundTestSupport.h"
#include "actor/tests/ActorFixture.h"
#include "character/InstanceBase.h"
#include "core/Crc32.h"
#include "render/CullingManager.h"
#include "render/GraphicObjectInstance.h"
#include "tree/tests/SampleTrees.h"
#include "world/MiniMapAtlas.h"
#include "world/tests/MiniMapAtlasLoaderStandIn.h"

namespace {

using background_test::CBackgroundFixture;
using background_test::FlatMap;
using world_test::CErrorLines;

// The side of one map cell in world units. A map of two cells spans 0 to 51199 on each axis, so 2
// * kCell is the first position outside it.
constexpr uint32_t kCell = 25600;

// The minimap's atlas loader is set through a free function and outlives a single test, so SetUp
// clears its counts and TearDown takes it out again.
class BackgroundWarp : public testing::Test, protected CBackgroundFixture {
 protected:
  void SetUp() override {
    AddMap(FlatMap("field", 2));
    GetMiniMapAtlasLoaderStandIn().Reset();
    SetMiniMapAtlasLoader(&GetMiniMapAtlasLoaderStandIn());
  }
  void TearDown() override { SetMiniMapAtlasLoader(nullptr); }
};

// Each case runs its own atlas text from Make through Warp, then checks every trace the warp
// leaves: the answer, the log, the map name, the minimap's request and the base position.
TEST_F(BackgroundWarp, FindsTheAtlasEntryAndLoadsItsMapAtTheLocalPosition) {
  struct Case {
    const char* name;
    const char* atlas;
    uint32_t x, y;
    bool loaded;
    const char* map;  // the current map name afterwards
    int32_t baseX, baseY;
    const char* log;
  };
  const Case cases[] = {
      {"first of two overlapping entries", "field 0 0 2 2\nmissing 0 0 4 4\n", 1000, 1000, true, "field", 0,
       0, ""},
      // The map that does not load is named; the game goes on without a map (its caller decides).
      {"overlapping map that cannot load comes first", "missing 0 0 4 4\nfield 0 0 2 2\n", 1000, 1000, false,
       "", 0, 0, "CPythonBackground::WarpToGlobalPosition(1000, 1000): the map missing did not load"},
      {"outside every entry", "field 0 0 2 2\n", 2 * kCell, 100, false, "", 0, 0,
       "NOT_FOUND_GLOBAL_POSITION(51200, 100)"},
      {"entry away from the origin", "field 102400 51200 2 2\n", 102400 + 30000, 51200 + 1000, true, "field",
       102400, 51200, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GetMiniMapAtlasLoaderStandIn().Reset();
    CPythonBackground& bg = Make(c.atlas);
    CErrorLines log;
    EXPECT_EQ(Warp(c.x, c.y), c.loaded);
    EXPECT_TRUE(log.Has(c.log)) << log.Take();
    EXPECT_EQ(bg.IsMapLoaded(), c.loaded);
    EXPECT_EQ(bg.GetCurrentMapName(), c.map);
    // The minimap loads the atlas of every map entered, and only then.
    EXPECT_EQ(GetMiniMapAtlasLoaderStandIn().GetRequestCount(), c.loaded ? 1 : 0);
    // Converting local (0, 0) yields the base of the entry that was entered, for example (102400,
    // 51200). After a failed warp it stays (0, 0).
    int32_t x = 0, y = 0;
    bg.LocalToGlobalPosition(x, y);
    EXPECT_EQ(x, c.baseX);
    EXPECT_EQ(y, c.baseY);
  }
}

TEST_F(BackgroundWarp, LocalPositionPicksTheCellsAroundIt) {
  CPythonBackground& bg = Make("field 102400 51200 2 2\n");
  // Less the base this is local (25700, 300), which lies in column 25700 / 25600 = 1 and row 0.
  ASSERT_TRUE(Warp(102400 + kCell + 100, 51200 + 300));
  int16_t cx = -1, cy = -1;
  Map().GetCenterCell(&cx, &cy);
  EXPECT_EQ(cx, 1);
  EXPECT_EQ(cy, 0);
  int32_t x = 102400 + 5, y = 51200 + 7;
  bg.GlobalPositionToLocalPosition(x, y);
  EXPECT_EQ(x, 5);
  EXPECT_EQ(y, 7);
}

// Server positions may be any 32-bit value and the main character's place any float: the conversions
// saturate at the ends of the range, and the streaming takes a place past the map's edge as its edge.
TEST_F(BackgroundWarp, PositionsAtTheEndsOfTheRangeConvertAndStreamAtTheEdge) {
  CPythonBackground& bg = Make("field 102400 51200 2 2\n");
  // The two bases differ on purpose, 102400 for x and 51200 for y, so an axis mix-up would show in
  // the checks below.
  ASSERT_TRUE(Warp(102400 + 100, 51200 + 100));
  const struct {
    int32_t global, local;  // on both axes
  } conversions[] = {
      {INT32_MIN, INT32_MIN},
      {INT32_MIN + 51200, INT32_MIN},
      {INT32_MAX, INT32_MAX - 51200},
  };
  for (const auto& c : conversions) {
    // The table's local value is that of y. For INT32_MIN + 51200, y lands exactly on INT32_MIN,
    // while x would fall 51200 below the range and is held at its end.
    int32_t x = c.global, y = c.global;
    bg.GlobalPositionToLocalPosition(x, y);
    EXPECT_EQ(y, c.local) << c.global;
    // The base of x is the larger one, so x comes out below y, or equal to it where both saturate.
    EXPECT_LE(x, y) << c.global;
  }
  // Adding 102400 to INT32_MAX - 10 passes the top of the range and is held there, while INT32_MIN
  // + 51200 fits and must come out exact.
  int32_t x = INT32_MAX - 10, y = INT32_MIN;
  bg.LocalToGlobalPosition(x, y);
  EXPECT_EQ(x, INT32_MAX);
  EXPECT_EQ(y, INT32_MIN + 51200);

  const float inf = std::numeric_limits<float>::infinity();
  // The map has two cells a side, so 1 is its last cell. A negative x is expected in column 0, but
  // y counts by its magnitude: -1e30 gives row 1 and -100 gives row 0. Not-a-number is expected in
  // cell 0 of its own axis.
  const struct {
    float x, y;
    int16_t cellX, cellY;
  } places[] = {
      {2147483647.0f, 2147483647.0f, 1, 1},
      {3e9f, 100.0f, 1, 0},
      {1e30f, -1e30f, 1, 1},
      {-3e9f, -100.0f, 0, 0},
      {-inf, inf, 0, 1},
      {std::nanf(""), 100.0f, 0, 0},
      {30000.0f, std::nanf(""), 1, 0},
  };
  for (const auto& p : places) {
    SCOPED_TRACE(testing::Message() << p.x << ", " << p.y);
    // The places follow one another on the same loaded map, so each also checks that the map
    // survived the one before.
    bg.Update(p.x, p.y, 0.0f);
    int16_t cx = -1, cy = -1;
    Map().GetCenterCell(&cx, &cy);
    EXPECT_EQ(cx, p.cellX);
    EXPECT_EQ(cy, p.cellY);
    EXPECT_TRUE(bg.IsMapLoaded());
  }
}

TEST_F(BackgroundWarp, DungeonNamesTurnOnDungeonAndPortalModeForTheirMapOnly) {
  AddMap(FlatMap("cave", 1));
  CPythonBackground& bg = Make("field 0 0 2 2\ncave 102400 0 1 1\n");
  bg.RegisterDungeonMapName("cave");
  // Registering a name twice must do no harm.
  bg.RegisterDungeonMapName("cave");
  ASSERT_TRUE(Warp(102400 + 10, 10));
  EXPECT_TRUE(Map().IsDungeon());
  EXPECT_TRUE(Map().IsPortalEnabled());
  // The second warp goes to a name that was not registered, which shows that the modes do not
  // carry over from the cave.
  ASSERT_TRUE(Warp(10, 10));
  EXPECT_FALSE(Map().IsDungeon());
  EXPECT_FALSE(Map().IsPortalEnabled());
}

// One target of each kind is set up before the second warp: one following a character and one
// waiting for ground. The options are set on the same background object, which Warp destroys and
// initialises again without replacing it.
TEST_F(BackgroundWarp, EveryWarpForgetsTheTargetsAndKeepsTheOptions) {
  CPythonBackground& bg = Make("field 0 0 2 2\n");
  ASSERT_TRUE(Warp(10, 10));
  bg.SetShadowLevel(4);
  bg.SetViewDistanceSet(2, 9000.0f);
  bg.SetTargetCharacter(1, 77);
  // Position 128000 lies outside the two-cell map, which ends at 51200, so this target has to wait
  // instead of appearing at once.
  bg.SetTargetPositionEffect(2, 5 * kCell, 5 * kCell);
  ASSERT_EQ(bg.GetPendingTargets().size(), 1u);
  ASSERT_TRUE(Warp(20, 20));
  EXPECT_TRUE(bg.GetTargetCharacters().empty());
  EXPECT_TRUE(bg.GetPendingTargets().empty());
  EXPECT_EQ(bg.GetShadowLevel(), 4);
  EXPECT_EQ(bg.GetViewDistanceSet(2).m_fFarClip, 9000.0f);
}

// ---- view distances ----

class BackgroundViewDistance : public testing::Test, protected CBackgroundFixture {
 protected:
  void SetUp() override {
    mapwriter::SMapDescription map = FlatMap("field", 2);
    AddMap(map);
    // The map's environment lets the view distance set its fog and sky box.
    std::string text = mapwriter::EnvironmentText(map.environment);
    // The searched text is eight letters, a tab and a digit, hence the 10 characters replaced
    // below. The assertion stops the set-up if the writer's format changes, since replacing at
    // npos would throw.
    const size_t at = text.find("Reserved\t0");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 10, "Reserved\t1");
    // Added after AddMap and under the map's own environment name, so that the edited text stands
    // in for the one the map writer made.
    files.Add("field/field.msenv", text);
  }
};

// Make does not call Initialize, so there is not even a map object here. The sets can still be
// filled and read, but the distance query keeps to its fixed numbers.
TEST_F(BackgroundViewDistance, WithoutAMapTheFixedAnswers) {
  CPythonBackground& bg = Make("field 0 0 2 2\n");
  int32_t num = 0;
  float fogStart = 0, fogEnd = 0, farClip = 0;
  bg.GetDistanceSetInfo(&num, &fogStart, &fogEnd, &farClip);
  EXPECT_EQ(num, 4);
  EXPECT_EQ(fogStart, 10000.0f);
  EXPECT_EQ(fogEnd, 15000.0f);
  EXPECT_EQ(farClip, 50000.0f);
  EXPECT_EQ(bg.GetFarClip(), 50000.0f);
  // Every set starts at 25600; a set is filled from one distance; numbers outside the five are ignored.
  EXPECT_EQ(bg.GetViewDistanceSet(4).m_fFogEnd, 17920.0f);
  // The set derives from the one distance: fog starts at half of 10000, ends at 0.7 of it, and the
  // sky box scale is 0.6 of it. The same 0.7 turns the initial 25600 into the 17920 above.
  bg.SetViewDistanceSet(1, 10000.0f);
  const CPythonBackground::TViewDistanceSet& set = bg.GetViewDistanceSet(1);
  EXPECT_EQ(set.m_fFogStart, 5000.0f);
  EXPECT_EQ(set.m_fFogEnd, 7000.0f);
  EXPECT_EQ(set.m_fFarClip, 10000.0f);
  EXPECT_EQ(set.m_v3SkyBoxScale[2], 6000.0f);
  // Valid numbers run from 0 to 4, so these two lie just past either end.
  bg.SetViewDistanceSet(5, 1.0f);
  bg.SetViewDistanceSet(-1, 1.0f);
  // Selecting set 1 without a map must not show in the query, which still answers 4.
  bg.SelectViewDistanceNum(1);
  bg.GetDistanceSetInfo(&num, &fogStart, &fogEnd, &farClip);
  EXPECT_EQ(num, 4);
}

TEST_F(BackgroundViewDistance, SelectionNeedsAnEnvironmentAndSetsItsFogAndAreaRadius) {
  CPythonBackground& bg = Make("field 0 0 2 2\n");
  // Initialize makes the map object but loads no environment, so the selection below is refused
  // with a log line and the number stays 0.
  bg.Initialize();
  {
    CErrorLines log;
    bg.SelectViewDistanceNum(3);
    EXPECT_TRUE(
        log.Has("CPythonBackground::SelectViewDistanceNum(int eNum=3) mc_pcurEnvironmentData is NULL"));
  }
  int32_t num = -1;
  float fogStart = 0, fogEnd = 0, farClip = 0;
  bg.GetDistanceSetInfo(&num, &fogStart, &fogEnd, &farClip);
  EXPECT_EQ(num, 0);

  // Called directly and not through Warp, because Initialize has already run in this test.
  ASSERT_TRUE(bg.WarpToGlobalPosition(10, 10));
  bg.SetViewDistanceSet(3, 20000.0f);
  bg.SelectViewDistanceNum(3);
  bg.GetDistanceSetInfo(&num, &fogStart, &fogEnd, &farClip);
  EXPECT_EQ(num, 3);
  EXPECT_EQ(farClip, 20000.0f);
  EXPECT_EQ(Map().GetAreaUpdateRadius(), 20000.0f);
  // The pointer is kept across the later SetViewDistanceSet call, so the last check also shows
  // that the environment is changed in place.
  const TEnvironmentData* environment = bg.GetCurrentEnvironmentData();
  ASSERT_NE(environment, nullptr);
  EXPECT_EQ(environment->fFogNearDistance, 10000.0f);
  EXPECT_EQ(environment->fFogFarDistance, 14000.0f);
  EXPECT_EQ(environment->v3SkyBoxScale[0], 12000.0f);
  // Changing the selected set selects it again; the radius never drops below 1000.
  bg.SetViewDistanceSet(3, 400.0f);
  // Only the radius has the lower bound of 1000. The fog still follows the distance as given: 0.7
  // * 400 = 280.
  EXPECT_EQ(Map().GetAreaUpdateRadius(), 1000.0f);
  EXPECT_EQ(environment->fFogFarDistance, 280.0f);
}

TEST_F(BackgroundViewDistance, ZeroFarClipIsRepairedOnce) {
  CPythonBackground& bg = Make("field 0 0 2 2\n");
  bg.Initialize();
  // Set 0 is the one selected after Initialize, so its zero far clip is what GetFarClip meets.
  bg.SetViewDistanceSet(0, 0.0f);
  {
    CErrorLines log;
    EXPECT_EQ(bg.GetFarClip(), 25600.0f);
    EXPECT_TRUE(log.Has("CPythonBackground::GetFarClip m_eViewDistanceNum=0"));
  }
  CErrorLines log;
  // The silent second call shows that the first one stored 25600 in the set and did not merely
  // return it.
  EXPECT_EQ(bg.GetFarClip(), 25600.0f);
  EXPECT_FALSE(log.Has("GetFarClip"));
}

// ---- shadows ----

TEST(BackgroundShadowMapSize, GrowsWithTheDistanceUpToTheRowsLargest) {
  // Quality picks the row and distance the size within it. Row 0 gives 512 at 3500 and 1024 at
  // 7000; row 3 gives 2048 for a negative distance and stays at 4096 however far the distance
  // goes.
  const struct {
    int32_t quality, distance;
    uint32_t size;
  } cases[] = {
      {1, 7000, 2048}, {1, 20000, 2048}, {0, 1000, 512}, {0, 3500, 512},        {0, 7000, 1024},
      {2, 3500, 1536}, {2, 5000, 3072},  {3, -50, 2048}, {3, 2000000000, 4096}, {3, 14000, 4096},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CPythonBackground::ComputeShadowMapSize(c.quality, c.distance), c.size)
        << "quality " << c.quality << ", distance " << c.distance;
}

class BackgroundShadow : public testing::Test, protected CBackgroundFixture {};

// The atlas is empty, since Initialize alone provides the map object that receives the shadow size
// and distance. Levels are held to 0 to 5, so 7 is stored as 5 and -2 as 0.
TEST_F(BackgroundShadow, LevelsChooseWhoCastsAndTheQuality) {
  CPythonBackground& bg = Make("");
  bg.Initialize();
  // The background takes the distance from its host, so it has to be set before the first level is
  // chosen.
  host.settings.distance = 7000;
  // Level 1 casts scenery only, level 2 adds the main character alone, and from level 3 on all
  // characters cast. Above that only the quality rises, from 1 at level 3 to 3 at level 5.
  const struct {
    int32_t level, stored, target, quality;
    bool characters, scenery, mainOnly;
  } cases[] = {
      {7, 5, 3, 3, true, true, false}, {-2, 0, 0, 0, false, false, false}, {1, 1, 2, 0, false, true, false},
      {2, 2, 3, 0, true, true, true},  {3, 3, 3, 1, true, true, false},    {4, 4, 3, 2, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    bg.SetShadowLevel(c.level);
    EXPECT_EQ(bg.GetShadowLevel(), c.stored);
    EXPECT_EQ(bg.GetShadowTarget(), c.target);
    EXPECT_EQ(bg.GetShadowQuality(), c.quality);
    EXPECT_EQ(bg.IsCharacterShadowOn(), c.characters);
    EXPECT_EQ(bg.IsBackgroundShadowOn(), c.scenery);
    EXPECT_EQ(bg.IsShadowMainCharacterOnly(), c.mainOnly);
    EXPECT_EQ(Map().GetShadowMapRequestSize(), CPythonBackground::ComputeShadowMapSize(c.quality, 7000));
    EXPECT_EQ(Map().GetShadowDistance(), 7000.0f);
  }
}

TEST_F(BackgroundShadow, OptionsNeedAMapObjectAndClampTheirValues) {
  CPythonBackground& bg = Make("");
  EXPECT_FALSE(bg.SetShadowOptions(1, 1));
  // Without a map object the level is stored but the casting flags stay off, although level 2
  // would otherwise turn them on.
  bg.SetShadowLevel(2);
  EXPECT_EQ(bg.GetShadowLevel(), 2);
  EXPECT_FALSE(bg.IsShadowMainCharacterOnly());
  EXPECT_FALSE(bg.IsCharacterShadowOn());

  bg.Initialize();
  // Target, quality and distance all lie outside their ranges: 9 is held to 3, -4 to 0, and the
  // map raises the distance of 100 to 2000.
  host.settings = {9, -4, 100};
  EXPECT_TRUE(bg.ApplyShadowSettings());
  EXPECT_EQ(bg.GetShadowTarget(), 3);
  EXPECT_EQ(bg.GetShadowQuality(), 0);
  // The map keeps its distance in its own range; the size is reckoned from the setting as it stands.
  EXPECT_EQ(Map().GetShadowDistance(), 2000.0f);
  EXPECT_EQ(Map().GetShadowMapRequestSize(), 512u);
}

TEST_F(BackgroundShadow, NoPassWithoutCastersOrMap) {
  CPythonBackground& bg = Make("");
  bg.Initialize();
  // Level 5 turns both kinds of caster on, so only the missing map is left to end the pass.
  bg.SetShadowLevel(5);
  // The map object exists but holds no map: the pass does nothing and takes no time.
  bg.RenderCharacterShadowToTexture();
  EXPECT_EQ(bg.GetRenderShadowTime(), 0u);
}

// ---- the marker tree ----

class BackgroundMarkerTree : public testing::Test, protected CBackgroundFixture {
 protected:
  void SetUp() override {
    AddMap(FlatMap("map_n_snowm_01", 4));
    AddMap(FlatMap("field", 2));
    // One sample tree serves all three file names, so the tests tell the trees apart by their key
    // and not by their shape.
    const std::vector<uint8_t> tree = ConiferTree();
    for (const char* name : {"tree/christmastree1.spt", "tree/christmastree2.spt", "tree/christmastree3.spt"})
      files.Add(std::string("d:/drel work/") + name, std::string(tree.begin(), tree.end()));
  }
  // The forest keys its trees by the checksum of the file path, ignoring case. The path must
  // therefore match the name under which SetUp added the file.
  static uint32_t KeyOf(int n) {
    const std::string path = "d:/drel work/tree/christmastree" + std::to_string(n) + ".spt";
    return CRC32ComputeNoCase(path.data(), path.size());
  }
};

// The level is stored as given, while the tree number is held to 1 to 3: level 5 shows tree 3 and
// -3 shows tree 1. Level 0 shows none, and neither does another map at any level tried here.
TEST_F(BackgroundMarkerTree, OnlyTheWinterMapWithALevelGetsItsTree) {
  const struct {
    const char* map;
    uint32_t x;
    int32_t level;
    int tree;  // 0: none
  } cases[] = {
      {"map_n_snowm_01", 10, 5, 3},  {"map_n_snowm_01", 10, 1, 1}, {"map_n_snowm_01", 10, 2, 2},
      {"map_n_snowm_01", 10, -3, 1}, {"map_n_snowm_01", 10, 0, 0}, {"field", 204800 + 10, 3, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.map) + " level " + std::to_string(c.level));
    CPythonBackground& bg = Make("map_n_snowm_01 0 0 4 4\nfield 204800 0 2 2\n");
    ASSERT_TRUE(Warp(c.x, 10));
    bg.SetXMasTree(c.level);
    EXPECT_EQ(bg.GetXMasTreeLevel(), c.level);
    EXPECT_EQ(Map().GetXMasTreeInstance() != nullptr, c.tree != 0);
    if (c.tree) {
      ASSERT_EQ(bg.GetForest().GetTreeMap().count(KeyOf(c.tree)), 1u);
      // World y is the negated map y, so the tree stands at map y 60900, inside the four cells
      // that reach to 102400.
      EXPECT_EQ(Map().GetXMasTreeInstance()->GetPosition().y, -60900.0f);
    }
    // The level outlives the warp and is applied to the next map.
    ASSERT_TRUE(Warp(c.x, 10));
    EXPECT_EQ(Map().GetXMasTreeInstance() != nullptr, c.tree != 0);
  }
}

// ---- targets ----

class BackgroundTargets : public testing::Test, protected CBackgroundFixture {
 protected:
  void SetUp() override {
    // Ground at height 0 everywhere: a height of 0 must not read as ground that is not there.
    AddMap(FlatMap("plain", 6, 0.0f));
    // A minimal script for the effect that marks a target on the ground.
    files.Add("d:/drel work/effect/etc/direction/direction_land.mse", "BoundingSphereRadius 0\n");
    CPythonBackground& bg = Make("plain 0 0 6 6\n");
    ASSERT_TRUE(Warp(1000, 1000));
    // Checks the premise of these tests: the ground under the start is loaded and its height
    // really is 0.
    ASSERT_EQ(bg.GetHeight(1000.0f, 1000.0f), 0.0f);
  }
  bool HasEffect(uint32_t id) { return Map().GetTargetEffectMap().count(id) != 0; }
};

TEST_F(BackgroundTargets, PositionOverLoadedGroundAppearsAtOnceOtherwiseWaits) {
  CPythonBackground& bg = *background;
  bg.SetTargetPositionEffect(1, 2000, 3000);
  EXPECT_TRUE(HasEffect(1));
  EXPECT_TRUE(bg.GetPendingTargets().empty());

  // At 128100 this lies in the last of the six cells, too far from the start in cell 0 for its
  // ground to be loaded.
  const uint32_t far = 5 * kCell + 100;
  bg.SetTargetPositionEffect(2, far, far);
  EXPECT_FALSE(HasEffect(2));
  ASSERT_EQ(bg.GetPendingTargets().size(), 1u);
  // The waiting position is kept in world coordinates, with y negated.
  EXPECT_EQ(bg.GetPendingTargets().at(2), std::make_pair(int32_t(far), -int32_t(far)));
  // A second unloaded position under the same id does not replace the waiting one.
  bg.SetTargetPositionEffect(2, far - 1000, far);
  EXPECT_EQ(bg.GetPendingTargets().at(2).first, int32_t(far));

  // An update that brings no new ground must leave the target waiting.
  bg.Update(1000.0f, 1000.0f, 0.0f);
  EXPECT_FALSE(HasEffect(2));
  // The player walks there: the ground loads and the target appears.
  bg.Update(float(far), float(far), 0.0f);
  EXPECT_TRUE(HasEffect(2));
  EXPECT_TRUE(bg.GetPendingTargets().empty());
}

TEST_F(BackgroundTargets, RemovedTargetLeavesBothContainers) {
  CPythonBackground& bg = *background;
  const uint32_t far = 5 * kCell;
  bg.SetTargetPositionEffect(3, far, far);
  bg.SetTargetCharacter(4, 1234);
  // The first character set for an id stays: 999 does not replace 1234.
  bg.SetTargetCharacter(4, 999);
  EXPECT_EQ(bg.GetTargetCharacters().at(4), 1234u);
  // A target that follows a character takes no position.
  bg.SetTargetPositionEffect(4, 10, 10);
  EXPECT_FALSE(HasEffect(4));
  bg.RemoveTarget(3);
  bg.RemoveTarget(4);
  EXPECT_TRUE(bg.GetPendingTargets().empty());
  EXPECT_TRUE(bg.GetTargetCharacters().empty());
  // Walking to the removed target's place loads its ground, which would bring the effect up if
  // anything of it were still waiting.
  bg.Update(float(far), float(far), 0.0f);
  EXPECT_FALSE(HasEffect(3));
}

TEST_F(BackgroundTargets, ServerPositionsFarOutsideTheMapWaitWithoutOverflow) {
  CPythonBackground& bg = *background;
  bg.SetTargetPositionEffect(5, INT32_MIN, INT32_MAX);
  ASSERT_EQ(bg.GetPendingTargets().size(), 1u);
  // The base is 0 here, so x is kept as it came, and y becomes -INT32_MAX, which is INT32_MIN + 1
  // and still fits.
  EXPECT_EQ(bg.GetPendingTargets().at(5), std::make_pair(INT32_MIN, INT32_MIN + 1));
  bg.Update(1000.0f, 1000.0f, 0.0f);
  EXPECT_FALSE(HasEffect(5));
}

// ---- portals ----

// A placed object of a dungeon: a sphere in the culling tree carrying the portal ids of its slots.
class CPortalObject : public CGraphicObjectInstance {
 public:
  // Ids fill the slots from 0 in the order given, and a 0 leaves its slot empty. Registering comes
  // last, when the sphere and the ids are already set.
  CPortalObject(const Vector3& centre, float radius, std::initializer_list<uint8_t> portals)
      : m_centre(centre), m_radius(radius) {
    int slot = 0;
    for (uint8_t id : portals) SetPortalID(slot++, id);
    RegisterToCulling();
  }
  uint32_t GetType() const override { return TYPE_MODEL; }
  void GetBoundingSphere(Vector3& centre, float& radius) override {
    centre = m_centre;
    radius = m_radius;
  }
  void OnRender() override {}
  void OnBlendRender(int) override {}
  void OnRenderShadow(int) override {}
  void OnRenderToShadowMap(int, int, int) override {}
  void OnRenderPCBlocker(float, float) override {}
  void OnUpdateCollisionData(const std::vector<TCollisionDataRecord>*) override {}
  void OnUpdateHeightData(CAttributeInstance*) override {}
  bool OnGetObjectHeight(float, float, float*) override { return false; }

 private:
  Vector3 m_centre;
  float m_radius;
};

class BackgroundPortals : public testing::Test, protected CBackgroundFixture {
 protected:
  void SetUp() override {
    AddMap(FlatMap("cave", 1, 0.0f));
    AddMap(FlatMap("field", 1, 0.0f));
    // Both maps are alike, but only the cave is registered as a dungeon, so the portal mode is the
    // one difference between the two tests.
    CPythonBackground& bg = Make("cave 0 0 1 1\nfield 102400 0 1 1\n");
    bg.RegisterDungeonMapName("cave");
  }
  CCullingManager culling;
};

// The rooms over the viewer decide the portals shown: the ids of every object the upward ray meets, each
// object's slots up to its first empty one, compared as a set.
TEST_F(BackgroundPortals, TheRayUpFromTheViewerChoosesThePortals) {
  ASSERT_TRUE(Warp(100, 100));
  ASSERT_TRUE(Map().IsPortalEnabled());
  // Map point (1000, 1000) is world (1000, -1000).
  CPortalObject hall({1000, -1000, 500}, 300, {3, 5});
  // The 7 stands behind an empty slot and must not be counted, and the 5 is shared with the hall,
  // so the expected set is {3, 5}.
  CPortalObject stairs({1000, -1000, 4000}, 200, {5, 0, 7});
  // Its top is at -2000 + 200 = -1800, below the viewer's ground at 0, so a ray going up never
  // meets it.
  CPortalObject below({1000, -1000, -2000}, 200, {11});
  CPortalObject aside({3000, -1000, 500}, 300, {9});
  // New objects wait in a queue until this call puts them in the tree, so it has to come before
  // the ray is cast.
  culling.ProcessPending();

  struct Case {
    const char* what;
    float x, y;
    std::set<uint8_t> portals;
  };
  const Case cases[] = {
      {"under the hall and the stairs", 1000, 1000, {3, 5}},
      {"under the other room", 3000, 1000, {9}},
      {"under nothing: none shown", 6000, 6000, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    background->Update(c.x, c.y, 0.0f);
    EXPECT_EQ(background->GetShowingPortals(), c.portals);
  }
}

TEST_F(BackgroundPortals, OutsideADungeonNoPortalIsLookedFor) {
  ASSERT_TRUE(Warp(102400 + 100, 100));
  ASSERT_FALSE(Map().IsPortalEnabled());
  // The hall hangs right over the viewer, as in the dungeon test, so the empty answer comes from
  // the map's mode and not from a missed ray.
  CPortalObject hall({1000, -1000, 500}, 300, {3});
  culling.ProcessPending();
  background->Update(1000.0f, 1000.0f, 0.0f);
  EXPECT_TRUE(background->GetShowingPortals().empty());
}

// ---- characters against placed objects ----

class BackgroundCollision : public testing::Test, protected CBackgroundFixture {
 protected:
  void SetUp() override {
    AddMap(FlatMap("plain", 1, 0.0f));
    // Makes the background without a warp, so that each test decides whether a map is loaded.
    Make("plain 0 0 1 1\n");
  }
  void TearDown() override { DropWalker(); }
  // The instance goes back to its pool and the pool is emptied, so that each walker starts afresh.
  void DropWalker() {
    if (instance) CInstanceBase::Delete(instance);
    instance = nullptr;
    CInstanceBase::DestroySystem();
  }
  // A character whose body sphere has walked 12 units south of the world origin this frame.
  void MakeWalker() {
    DropWalker();
    instance = CInstanceBase::New();
    // The sphere of radius 15 moves from (0, 0) to (0, -12) at height 60. The offset set next is
    // the same step, and it is what the collision check may turn or reset.
    actor_test::CActorFixture::AddMovingBodySphere(instance->GetActorInstance(), {0, 0, 60}, {0, -12, 60},
                                                   15.0f);
    Offset() = {0.0f, -12.0f, 0.0f};
  }
  Vector3& Offset() { return actor_test::CActorFixture::RootOffset(instance->GetActorInstance()); }
  // A collision sphere placed in the culling tree, or only a placed shape without collision data.
  std::unique_ptr<CPortalObject> Wall(const Vector3& centre, bool collides = true) {
    // The placed sphere of radius 40 encloses the collision sphere of radius 30, so a search of
    // the tree finds each wall the walker can touch.
    auto wall = std::make_unique<CPortalObject>(centre, 40.0f, std::initializer_list<uint8_t>{});
    if (collides) Shape(*wall, centre);
    return wall;
  }
  static void Shape(CPortalObject& wall, const Vector3& centre) {
    TCollisionDataRecord record;
    record.type = TCollisionDataRecord::TYPE_SPHERE;
    record.position = centre;
    record.dimensions[0] = 30.0f;
    // The record already holds the world position, so the matrix must add nothing.
    wall.AddCollisionInstance(record, Matrix4Identity());
  }

  CCullingManager culling;
  CInstanceBase* instance = nullptr;
};

TEST_F(BackgroundCollision, PlacedObjectsTurnTheWalkerOrStopIt) {
  struct Case {
    const char* what;
    std::vector<Vector3> walls;
    bool collides;       // the placed objects carry collision data
    bool stopped;        // the answer: still colliding after the adjustment
    const char* offset;  // "kept", "left" (turned aside to the west) or "reset"
    bool shapedLater = false;  // the collision data comes after the objects took their place in the tree
  };
  // Body and wall touch below 15 + 30 = 45 units. After the step the wall at (20, -40) is about 34
  // away and the one at (0, -40) is 28 away. The one at (-40, -60) is about 62 away, so it matters
  // only once the walker is turned aside.
  const Case cases[] = {
      {"nothing near", {{2000, -2000, 60}}, true, false, "kept"},
      {"a shape without collision data", {{20, -40, 60}}, false, false, "kept"},
      {"a wall ahead on the right: turned left", {{20, -40, 60}}, true, false, "left"},
      {"pushed off one wall into another: stopped", {{0, -40, 60}, {-40, -60, 60}}, true, true, "reset"},
      {"walls that got their collision data in place",
       {{0, -40, 60}, {-40, -60, 60}},
       true,
       true,
       "reset",
       true},
  };
  ASSERT_TRUE(Warp(100, 100));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The check changes the walker's offset, so every case needs a new one.
    MakeWalker();
    std::vector<std::unique_ptr<CPortalObject>> walls;
    for (const Vector3& at : c.walls) walls.push_back(Wall(at, c.collides && !c.shapedLater));
    culling.ProcessPending();
    // Shaping the walls after they entered the tree shows that the check reads the collision data
    // as it is then, not as it was when they were placed.
    if (c.shapedLater)
      for (size_t i = 0; i < walls.size(); ++i) Shape(*walls[i], c.walls[i]);
    EXPECT_EQ(background->CheckInstanceCollision(*instance), c.stopped);
    const Vector3 offset = Offset();
    const std::string kind = c.offset;
    if (kind == "kept") {
      EXPECT_FLOAT_EQ(offset.x, 0.0f);
      EXPECT_FLOAT_EQ(offset.y, -12.0f);
    } else if (kind == "left") {
      EXPECT_LT(offset.x, 0.0f);
    } else {
      EXPECT_EQ(Vector3LengthSq(offset), 0.0f) << offset.x << " " << offset.y;
    }
  }
}

// The wall is one that would turn the walker aside on a loaded map. Without a map the answer is
// true at once and the offset stays untouched.
TEST_F(BackgroundCollision, WithoutAMapEveryWalkerCountsAsColliding) {
  MakeWalker();
  auto wall = Wall({20, -40, 60});
  culling.ProcessPending();
  EXPECT_TRUE(background->CheckInstanceCollision(*instance));
  EXPECT_FLOAT_EQ(Offset().y, -12.0f);
}

// ---- what characters ask ----

TEST_F(BackgroundTargets, CharactersAskTheLoadedMapThroughTheBackground) {
  CBackgroundCharacterMap map(*background);
  EXPECT_EQ(map.GetHeight(1000.0f, 1000.0f), 0.0f);
  EXPECT_FALSE(map.IsDungeonMap());
  EXPECT_EQ(ICharacterBackground::Get(), background.get());
  // The adapter was made over this background and is not used after this line. The null answer
  // that follows shows that the background withdraws itself when destroyed.
  background.reset();
  EXPECT_EQ(ICharacterBackground::Get(), nullptr);
}

}  // namespace
