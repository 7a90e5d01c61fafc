// The map manager without a loaded map: the atlas table, the answers of every query, the fog ratio and
// the interfaces it installs for the actors and projectiles.
#include <gtest/gtest.h>

#include "effect/FlyingManager.h"
#include "tests/HeldProgramClock.h"
#include "world/MapManager.h"
#include "world/MapOutdoor.h"
#include "world/tests/WorldTestSupport.h"

namespace {

using world_test::CErrorLines;
using world_test::CWorldFiles;

using test_support::SHeldProgramClock;

// Six lines of text give four entries: the empty line and the one holding only spaces leave
// nothing in the table, while the line with just a name is kept with its numbers at zero. The line
// ending in a carriage return reads like the others.
TEST(AtlasInfo, LinesInFileOrder) {
  CWorldFiles files;
  const std::string longName(600, 'n');
  files.Add("atlas.txt",
            "map_a 0 0 4 4\n"
            "\n"
            "   \n"
            "map_b 102400 51200 2 3\r\n" +
                longName +
                " 7 8 1 1\n"
                "map_c\n");
  CMapManager manager;
  manager.SetAtlasInfoFileName("atlas.txt");
  // Initialize reads the atlas itself, so the file name has to be set before it.
  manager.Initialize();
  const std::vector<TMapInfo>& atlas = manager.GetAtlasTable();
  ASSERT_EQ(atlas.size(), 4u);
  EXPECT_EQ(atlas[0].m_strName, "map_a");
  // An end is the base plus the size in cells times 25600 units, here 0 + 4 * 25600 = 102400.
  EXPECT_EQ(atlas[0].m_dwEndX, 102400u);
  EXPECT_EQ(atlas[0].m_dwEndY, 102400u);
  EXPECT_EQ(atlas[1].m_strName, "map_b");
  EXPECT_EQ(atlas[1].m_dwBaseX, 102400u);
  EXPECT_EQ(atlas[1].m_dwEndX, 102400u + 2 * 25600u);
  EXPECT_EQ(atlas[1].m_dwEndY, 51200u + 3 * 25600u);
  // A name longer than any fixed field is read whole, not over the stack.
  EXPECT_EQ(atlas[2].m_strName, longName);
  EXPECT_EQ(atlas[2].m_dwBaseY, 8u);
  EXPECT_EQ(atlas[3].m_strName, "map_c");
  // Numbers missing from a line read as 0, so a bare name makes an entry that covers no ground.
  EXPECT_EQ(atlas[3].m_dwSizeX, 0u);
  // Loading again appends: the table is never cleared.
  manager.LoadAtlasInfo();
  // The second reading adds the same four entries again, 4 + 4 = 8, so names can occur twice in
  // the table.
  EXPECT_EQ(manager.GetAtlasTable().size(), 8u);
}

TEST(AtlasInfo, MapsReachingOutsideTheWorldAreRefusedWithALine) {
  // Ends are computed wide: an entry whose end would wrap the 32-bit world would be found nowhere.
  struct SCase {
    const char* line;
    bool kept;
    // Compared only for kept entries. The largest end allowed is 4294967295: 4294941695 + 25600
    // reaches it exactly and is kept, while 167773 * 25600 = 4294988800 lies beyond it and is
    // refused.
    uint32_t endX, endY;
  } cases[] = {
      {"plain 0 0 4 4", true, 102400, 102400},
      {"to_the_edge 4294941695 0 1 1", true, 4294967295u, 25600},
      {"past_the_edge 4294967295 0 1 1", false, 0, 0},
      {"too_wide 0 0 200000 1", false, 0, 0},
      {"too_tall 0 0 1 167773", false, 0, 0},
      {"negative_base 0 -25600 1 1", false, 0, 0},
      {"negative_size 51200 0 -1 1", false, 0, 0},
  };
  for (const SCase& c : cases) {
    CWorldFiles files;
    files.Add("atlas.txt", std::string(c.line) + "\n");
    // Loading appends, so each case needs a manager of its own for the table to hold this line's
    // entry alone.
    CMapManager manager;
    manager.SetAtlasInfoFileName("atlas.txt");
    CErrorLines errors;
    // A refused entry does not fail the load; the return value tells that the file was read, not
    // that its lines were kept.
    EXPECT_TRUE(manager.LoadAtlasInfo()) << c.line;
    ASSERT_EQ(manager.GetAtlasTable().size(), c.kept ? 1u : 0u) << c.line;
    const std::string name(c.line, std::string(c.line).find(' '));
    // The check works both ways: a refused map is named in the error line, and a kept one must not
    // be.
    EXPECT_EQ(errors.Has("CMapManager::LoadAtlasInfo - " + name + ": "), !c.kept) << c.line << errors.Take();
    if (!c.kept) continue;
    EXPECT_EQ(manager.GetAtlasTable()[0].m_dwEndX, c.endX) << c.line;
    EXPECT_EQ(manager.GetAtlasTable()[0].m_dwEndY, c.endY) << c.line;
  }
}

TEST(AtlasInfo, FallsBackToTheDefaultNameAndStaysEmptyWithout) {
  CWorldFiles files;
  {
    CMapManager manager;
    manager.SetAtlasInfoFileName("missing.txt");
    // Neither the given name nor the default one exists yet, so the load fails and adds nothing.
    EXPECT_FALSE(manager.LoadAtlasInfo());
    EXPECT_TRUE(manager.GetAtlasTable().empty());
  }
  files.Add("AtlasInfo.txt", "only 1 2 3 4\n");
  CMapManager manager;
  manager.SetAtlasInfoFileName("missing.txt");
  // The given name is still missing, but AtlasInfo.txt now exists and is read in its place.
  EXPECT_TRUE(manager.LoadAtlasInfo());
  ASSERT_EQ(manager.GetAtlasTable().size(), 1u);
  EXPECT_EQ(manager.GetAtlasTable()[0].m_strName, "only");
}

TEST(MapManagerQueries, AnswersWithoutAMap) {
  // Time stands still unless the test moves it, which makes the one-second limit on the complaint
  // exact to the millisecond.
  SHeldProgramClock clock;
  CWorldFiles files;
  CMapManager manager;
  int32_t water = 77;
  Vector3 normal{1, 2, 3};
  {
    CErrorLines log;
    EXPECT_EQ(manager.GetHeight(10.0f, 20.0f), 0.0f);
    EXPECT_TRUE(log.Has("CMapManager::GetHeight(10.000000, 20.000000) - Accessing in a not initialized map"));
  }
  {
    CErrorLines log;
    EXPECT_EQ(manager.GetTerrainHeight(1.0f, 2.0f), 0.0f);
    EXPECT_EQ(manager.GetHeight(3.0f, 4.0f), 0.0f);
    // Asked every frame, the complaint is not repeated within a second.
    clock.nowMs += 999;
    EXPECT_EQ(manager.GetHeight(5.0f, 6.0f), 0.0f);
    EXPECT_EQ(log.Count("Accessing in a not initialized map"), 0u);
  }
  {
    CErrorLines log;
    // 999 + 1 = 1000 ms after the first complaint the next one is let through; the queries
    // silenced in between did not push that moment back.
    clock.nowMs += 1;
    EXPECT_EQ(manager.GetHeight(7.0f, 8.0f), 0.0f);
    EXPECT_EQ(log.Count("Accessing in a not initialized map"), 1u);
  }
  EXPECT_FALSE(manager.GetWaterHeight(1, 2, &water));
  // A failed query leaves the caller's value as it was.
  EXPECT_EQ(water, 77);
  EXPECT_FALSE(manager.GetTerrainNormal(1, 2, &normal));
  EXPECT_EQ(manager.GetShadowMapColor(5.0f, 5.0f), 0xFFFFFFFFu);
  EXPECT_FALSE(manager.isAttrOnInt(5, 5, 1));
  EXPECT_FALSE(manager.isAttrOn(5.0f, 5.0f, 1));
  EXPECT_FALSE(manager.IsBlockedAt(5.0f, -5.0f, 0.0f));
  EXPECT_FALSE(manager.UpdateLoad({1, 2, 3}));
  // Unlike the water height, these outputs are overwritten without a map: the nines must become
  // zeros and the list must be emptied.
  int32_t patches = 9, splats = 9;
  float average = 9;
  std::vector<int32_t> textures = {1};
  manager.GetRenderedSplatNum(&patches, &splats, &average, &textures);
  EXPECT_EQ(patches, 0);
  EXPECT_EQ(splats, 0);
  EXPECT_EQ(average, 0.0f);
  EXPECT_TRUE(textures.empty());
  uint32_t a = 9, b = 9, c = 9;
  manager.GetRenderedGraphicThingInstanceNum(&a, &b);
  EXPECT_EQ(a + b, 0u);
  manager.GetTerrainRenderStats(&a, &b, &c);
  EXPECT_EQ(a + b + c, 0u);

  // A map object that is not loaded answers the ready-only queries as no map does.
  manager.Create();
  // Having a map object and having a loaded map are separate states, and the queries below depend
  // on the second.
  EXPECT_TRUE(manager.HasMap());
  EXPECT_FALSE(manager.IsMapLoaded());
  EXPECT_FALSE(manager.GetTerrainNormal(1, 2, &normal));
  EXPECT_EQ(manager.GetShadowMapColor(5.0f, 5.0f), 0xFFFFFFFFu);
  EXPECT_FALSE(manager.isAttrOn(5.0f, 5.0f, 1));
  EXPECT_FALSE(manager.IsBlockedAt(5.0f, -5.0f, 0.0f));
  manager.SetTerrainRenderSort(1);
  manager.SetTransparentTree(false);
  EXPECT_EQ(manager.GetCurrentMap()->GetTerrainRenderSort(), 0);  // forwarded only to a loaded map
  EXPECT_TRUE(manager.GetCurrentMap()->IsTransparentTree());
  {
    CErrorLines log;
    EXPECT_EQ(manager.GetTerrainHeight(1.0f, 2.0f), 0.0f);
    EXPECT_EQ(log.Take(), "");  // a map object is there: no complaint
  }
}

TEST(MapManagerQueries, FogDistanceRatioIsClamped) {
  // Ratios are held within 0.5 to 1.0: 0.2 and -1.0 rise to 0.5, 3.0 drops to 1.0, and 0.75 passes
  // unchanged.
  const struct {
    float given, stored;
  } cases[] = {{0.2f, 0.5f}, {0.5f, 0.5f}, {0.75f, 0.75f}, {1.0f, 1.0f}, {3.0f, 1.0f}, {-1.0f, 0.5f}};
  CMapManager manager;
  EXPECT_EQ(manager.GetFogDistanceRatio(), 1.0f);
  EXPECT_TRUE(manager.IsFogEnabled());
  for (const auto& c : cases) {
    manager.SetFogDistanceRatio(c.given);
    EXPECT_EQ(manager.GetFogDistanceRatio(), c.stored) << c.given;
  }
  manager.EnableFog(false);
  EXPECT_FALSE(manager.IsFogEnabled());
}

TEST(MapManagerInterfaces, InstalledWhileItLives) {
  // The flying manager is made first and outlives the map manager, so the test can see its pointer
  // both set and taken back.
  CFlyingManager flying;
  EXPECT_EQ(IPhysicsWorld::GetPhysicsWorld(), nullptr);
  {
    CMapManager manager;
    // Constructing the manager is enough to install it; neither Create nor a load has been called.
    EXPECT_EQ(IPhysicsWorld::GetPhysicsWorld(), &manager);
    EXPECT_EQ(flying.GetMapManager(), static_cast<IMapTerrain*>(&manager));
    // Projectiles ask for the terrain: with no map loaded they meet the ground at 0.
    EXPECT_EQ(flying.GetMapManager()->GetTerrainHeight(100.0f, -100.0f), 0.0f);
  }
  // Destruction clears both pointers, so actors and projectiles are not left holding a manager
  // that is gone.
  EXPECT_EQ(IPhysicsWorld::GetPhysicsWorld(), nullptr);
  EXPECT_EQ(flying.GetMapManager(), nullptr);
}

}  // namespace
