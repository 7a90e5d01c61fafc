// Heights of the ground and of the objects standing on it, the height cache, picking rays and the
// attributes at the map's edge.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "actor/ActorServices.h"
#include "actor/AttributeData.h"
#include "actor/ThingInstance.h"
#include "actor/tests/AttributeFiles.h"
#include "render/Camera.h"
#include "render/CullingManager.h"
#include "world/tests/MapFixture.h"

namespace {

using world_test::CMapFixture;

// A placed object over a circle of the ground that answers one height wherever it is asked, counting the
// questions.
class CHeightObject : public CGraphicObjectInstance {
 public:
  CHeightObject(const Vector3& centre, float radius, float height)
      : m_centre(centre), m_radius(radius), height(height) {
    SetHeightInstance(&m_heightData);
    RegisterToCulling();
  }
  ~CHeightObject() override { SetHeightInstance(nullptr); }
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
  bool OnGetObjectHeight(float, float, float* z) override {
    ++questions;
    *z = std::max(*z, height);
    return true;
  }

 private:
  CAttributeInstance m_heightData;  // only its presence counts
  Vector3 m_centre;
  float m_radius;

 public:
  float height;
  int questions = 0;
};

// A placed thing with a flat square height mesh of 1000 units a side, centred on a world point.
class CDeck : public CGraphicThingInstance {
 public:
  CDeck(float x, float y, float z) : m_data("deck.mdatr"), m_centre{x, y, z} {
    CAttributeFileBuilder file;
    file.meshes.push_back(
        {"deck",
         {{-500, -500, 0}, {500, -500, 0}, {-500, 500, 0}, {500, -500, 0}, {500, 500, 0}, {-500, 500, 0}}});
    const std::vector<uint8_t> bytes = file.Build();
    EXPECT_TRUE(m_data.LoadFromMemory(uint32_t(bytes.size()), bytes.data()));
    m_height.SetAttributeData(&m_data);
    Matrix4 at = Matrix4Identity();
    at.m[3][0] = x, at.m[3][1] = y, at.m[3][2] = z;
    m_height.SetTransform(at);
    SetHeightInstance(&m_height);
    RegisterToCulling();
  }
  ~CDeck() override {
    SetHeightInstance(nullptr);
    m_height.Clear();
  }
  void GetBoundingSphere(Vector3& centre, float& radius) override {
    centre = m_centre;
    radius = 800.0f;
  }

 private:
  CAttributeData m_data;
  CAttributeInstance m_height;
  Vector3 m_centre;
};

SRaySegment Ray(const Vector3& start, const Vector3& towards, float length) {
  SRaySegment ray;
  ray.start = start;
  ray.direction = Vector3Normalize(towards);
  ray.length = length;
  ray.end = start + ray.direction * length;
  return ray;
}

class GroundQueries : public testing::Test {
 protected:
  void SetUp() override {
    fixture.Write();
    ASSERT_TRUE(fixture.Load(30000.0f, 30000.0f));
    ground = fixture.manager->GetTerrainHeight(30000.0f, 30000.0f);
  }
  void Settle() { culling.ProcessPending(); }
  CMapOutdoor& Map() { return fixture.Map(); }

  CCullingManager culling;
  CMapFixture fixture;
  float ground = 0.0f;
};

TEST_F(GroundQueries, HeightIsTheHigherOfObjectsAndTerrain) {
  ASSERT_GT(ground, 0.0f);
  struct Case {
    const char* what;
    float object;  // the object's height; NAN: no object there
    bool dungeon;
    float height, cachedHeight;  // offsets from the ground; NAN: the object's height
  };
  const Case cases[] = {
      {"bridge above the ground", 300.0f, false, NAN, NAN},
      {"bridge below the ground", -300.0f, false, 0.0f, 0.0f},
      {"no object", NAN, false, 0.0f, 0.0f},
      {"dungeon: only the cached road sees the object", 300.0f, true, 0.0f, NAN},
  };
  const float x = 30000.0f, y = 30000.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<CHeightObject> object;
    if (!std::isnan(c.object))
      object = std::make_unique<CHeightObject>(Vector3{x, -y, ground}, 200.0f, ground + c.object);
    Settle();
    Map().SetDungeonMode(c.dungeon);
    Map().ResetHeightCache();
    Map().EnableHeightCache();
    const float objectHeight = ground + c.object;
    EXPECT_FLOAT_EQ(Map().GetHeight(x, y), std::isnan(c.height) ? objectHeight : ground + c.height);
    EXPECT_FLOAT_EQ(Map().LookupHeightWithCache(x, y),
                    std::isnan(c.cachedHeight) ? objectHeight : ground + c.cachedHeight);
    // The map manager answers the same.
    if (!c.dungeon) {
      EXPECT_FLOAT_EQ(fixture.manager->GetHeight(x, y), Map().GetHeight(x, y));
    }
  }
  // Objects are found at the world point: the map's y turned. Far from any object the floor never wins.
  CHeightObject south({x, y, 0}, 200.0f, 5000.0f);
  Settle();
  Map().SetDungeonMode(false);
  EXPECT_FLOAT_EQ(Map().GetHeight(x, y), ground);
  EXPECT_FLOAT_EQ(Map().GetHeight(x, -y), 5000.0f);
  EXPECT_EQ(Map().GetHeight(-500.0f, 100.0f), 0.0f);  // no ground, no object

  // Coordinates beyond any map, or no number at all, have no ground.
  const std::pair<float, float> nowhere[] = {{1e30f, y}, {x, -1e30f}, {NAN, y}, {x, INFINITY}, {-3e9f, y}};
  for (const auto& [px, py] : nowhere) {
    SCOPED_TRACE(testing::Message() << px << "," << py);
    EXPECT_EQ(Map().GetHeight(px, py), 0.0f);
    EXPECT_EQ(Map().LookupHeightWithCache(px, py), 0.0f);
    uint8_t attr;
    EXPECT_FALSE(Map().GetTerrainAttr(px, py, &attr));
    EXPECT_FALSE(Map().isAttrOn(px, py, uint8_t(0xFF)));
    uint8_t slot;
    EXPECT_FALSE(Map().GetTerrainNumFromPosition(px, py, &slot));
  }
}

TEST_F(GroundQueries, HeightCache) {
  // One object over the whole map is asked whenever the cache does not answer.
  CHeightObject everywhere({0, 0, 0}, 600000.0f, 10.0f);
  Settle();
  // Loading leaves the cache off; the first frame's streaming step turns it on.
  ASSERT_FALSE(Map().IsHeightCacheEnabled());
  ASSERT_TRUE(fixture.manager->UpdateLoad({30000.0f, 30000.0f, 0.0f}));
  ASSERT_TRUE(Map().IsHeightCacheEnabled());
  const int first = everywhere.questions;
  const float x = 30000.0f, y = 30000.0f;
  const float h = Map().LookupHeightWithCache(x, y);
  EXPECT_EQ(everywhere.questions, first + 1);
  // The same 16 x 16 square answers from the cache, even when the ground has changed since.
  everywhere.height = 90000.0f;
  EXPECT_EQ(Map().LookupHeightWithCache(x + 15.9f, y + 15.0f), h);
  EXPECT_EQ(everywhere.questions, first + 1);
  EXPECT_EQ(Map().LookupHeightWithCache(x + 16.0f, y), 90000.0f);
  EXPECT_EQ(everywhere.questions, first + 2);

  // Only points whose truncated coordinates lie in 0..479999 go through the cache.
  struct Twice {
    const char* what;
    float x, y;
    int questions;  // asked of the objects by two queries
  };
  const Twice twice[] = {{"negative y", x, -y, 2},
                         {"negative x", -20.0f, y, 2},
                         {"x past 479999", 480000.0f, y, 2},
                         {"y truncated to 479999", x, 479999.5f, 1}};
  for (const Twice& c : twice) {
    SCOPED_TRACE(c.what);
    const int before = everywhere.questions;
    Map().LookupHeightWithCache(c.x, c.y);
    Map().LookupHeightWithCache(c.x, c.y);
    EXPECT_EQ(everywhere.questions - before, c.questions);
  }

  // A full bucket is emptied before it takes the next height. Keys 100 apart share a bucket.
  Map().ResetHeightCache();
  Map().EnableHeightCache();
  for (int n = 0; n < 200; ++n) Map().LookupHeightWithCache(float(n * 1600), 0.0f);
  int before = everywhere.questions;
  Map().LookupHeightWithCache(0.0f, 0.0f);
  EXPECT_EQ(everywhere.questions, before);
  Map().LookupHeightWithCache(float(200 * 1600), 0.0f);
  before = everywhere.questions;
  Map().LookupHeightWithCache(0.0f, 0.0f);
  EXPECT_EQ(everywhere.questions, before + 1);

  // A disabled cache neither answers nor keeps.
  Map().ResetHeightCache();
  before = everywhere.questions;
  Map().LookupHeightWithCache(x, y);
  Map().LookupHeightWithCache(x, y);
  EXPECT_EQ(everywhere.questions, before + 2);
}

TEST_F(GroundQueries, CacheForgetsHeightsWhenTheWindowMoves) {
  // A map four cells wide: a point two cells east of the start has no ground until the player walks there.
  fixture.map.sizeX = 4;
  fixture.Write();
  ASSERT_TRUE(fixture.Load(12800.0f, 12800.0f));
  ASSERT_TRUE(fixture.manager->UpdateLoad({12800.0f, 12800.0f, 0.0f}));
  const float x = 3 * 25600.0f + 5000.0f, y = 12800.0f;
  EXPECT_EQ(Map().LookupHeightWithCache(x, y), 0.0f);
  // Heights kept by the terrain's generation are kept exactly as long as the window stays.
  const uint64_t first = fixture.manager->GetTerrainGeneration();
  EXPECT_NE(first, 0u);
  ASSERT_TRUE(fixture.manager->UpdateLoad({12900.0f, 12800.0f, 0.0f}));  // same cell: kept
  EXPECT_EQ(Map().LookupHeightWithCache(x, y), 0.0f);
  EXPECT_EQ(fixture.manager->GetTerrainGeneration(), first);
  ASSERT_TRUE(fixture.manager->UpdateLoad({3 * 25600.0f + 100.0f, 12800.0f, 0.0f}));
  EXPECT_GT(Map().LookupHeightWithCache(x, y), 0.0f);
  EXPECT_FLOAT_EQ(Map().LookupHeightWithCache(x, y), Map().GetTerrainHeight(x, y));
  const uint64_t moved = fixture.manager->GetTerrainGeneration();
  EXPECT_NE(moved, first);
  // Emptied, the window answers 0 everywhere: a generation of its own.
  Map().ClearTerrainLists();
  EXPECT_EQ(Map().GetTerrainHeight(x, y), 0.0f);
  EXPECT_NE(fixture.manager->GetTerrainGeneration(), moved);
  EXPECT_NE(fixture.manager->GetTerrainGeneration(), 0u);
}

TEST_F(GroundQueries, PickingRays) {
  const float x = 30000.0f, y = -30000.0f;  // a world point
  CDeck deck(x, y, ground + 200.0f);        // a deck 200 above the ground
  CDeck sunk(x + 3000.0f, y, ground - 200.0f);
  Settle();
  Vector3 hit;

  // Straight down onto the deck: the deck is nearer than the ground under it.
  const SRaySegment down = Ray({x + 10, y + 20, ground + 2000}, {0, 0, -1}, 51200.0f);
  ASSERT_TRUE(Map().GetPickingPoint(down, &hit));
  EXPECT_NEAR(hit.x, x + 10, 0.01f);
  EXPECT_NEAR(hit.y, y + 20, 0.01f);
  EXPECT_NEAR(hit.z, ground + 200.0f, 0.01f);
  // The ground alone, and a dungeon, see through it to within one step of the ground.
  ASSERT_TRUE(Map().GetPickingPointOnTerrain(down, &hit));
  EXPECT_LE(hit.z, ground);
  EXPECT_GT(hit.z, ground - 6.0f);
  Map().SetDungeonMode(true);
  ASSERT_TRUE(Map().GetPickingPoint(down, &hit));
  EXPECT_LE(hit.z, ground);
  Map().SetDungeonMode(false);

  // A deck below the ground loses to the ground.
  ASSERT_TRUE(Map().GetPickingPoint(Ray({x + 3000, y, ground + 2000}, {0, 0, -1}, 51200.0f), &hit));
  EXPECT_LE(hit.z, ground);
  EXPECT_GT(hit.z, ground - 6.0f);

  // A shallow ray meets the ground 7000 units on: the finer steps give up at 5000 and the next ones find it.
  const Vector3 towards{1.0f, 0.0f, -0.1f};
  const SRaySegment shallow = Ray({x - 6000, y + 5000, ground + 700}, towards, 51200.0f);
  ASSERT_TRUE(Map().GetPickingPointOnTerrain(shallow, &hit));
  const float along = std::sqrt(Vector3LengthSq(hit - shallow.start));
  EXPECT_GT(along, 5000.0f);
  EXPECT_NEAR(along, 700.0f * std::sqrt(1.01f) / 0.1f, 20.0f);

  struct Miss {
    const char* what;
    SRaySegment ray;
  };
  const Miss misses[] = {
      {"range 0", Ray({x, y, ground + 2000}, {0, 0, -1}, 0.0f)},
      {"range NaN", Ray({x, y, ground + 2000}, {0, 0, -1}, NAN)},
      {"upwards", Ray({x + 1500, y, ground + 10}, {0, 0, 1}, 51200.0f)},
      {"west of the map", Ray({-2000, y, ground - 1000}, {-1, 0, 0}, 51200.0f)},
      {"too short", Ray({x + 10, y + 20, ground + 2000}, {0, 0, -1}, 1000.0f)},
  };
  for (const Miss& m : misses) {
    SCOPED_TRACE(m.what);
    EXPECT_FALSE(Map().GetPickingPoint(m.ray, &hit));
    EXPECT_FALSE(Map().GetPickingPointOnTerrain(m.ray, &hit));
  }
}

TEST_F(GroundQueries, AttributesAtTheMapsEdge) {
  // The fixture's map is two cells a side; its cells hold no attribute bits.
  struct Case {
    int32_t x, y;
    bool found;
  };
  const Case cases[] = {
      {0, 0, true},     {51199, 51199, true}, {51200, 100, false},   {100, 51200, false},   {-1, 100, false},
      {100, -1, false}, {51201, 100, false},  {INT32_MAX, 0, false}, {INT32_MIN, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    uint8_t attr = 77;
    EXPECT_EQ(Map().GetTerrainAttr(c.x, c.y, &attr), c.found);
    EXPECT_EQ(attr, c.found ? 0 : 77);
  }
  uint8_t attr = 77;
  EXPECT_TRUE(Map().GetTerrainAttr(51199.9f, 0.5f, &attr));
  EXPECT_FALSE(Map().GetTerrainAttr(-0.5f, 0.5f, &attr));  // floored, not truncated
}

// The actors' warp test asks the map manager while it lives, and what answered before it afterwards.
TEST(WarpBlocking, TheMapManagerAnswersWhileItLives) {
  class CNothingBlocked : public IBackground {
   public:
    bool IsBlockedAt(int32_t, int32_t) override { return false; }
  } before;
  IBackground* const saved = IBackground::Get();
  IBackground::Set(&before);
  {
    CMapFixture fixture;
    fixture.Write();
    // Square (3, 2) of cell (1, 0) blocks; square (4, 2) is water only.
    std::string attr;
    for (uint16_t v : {uint16_t(2634), uint16_t(256), uint16_t(256)}) attr += {char(v & 0xFF), char(v >> 8)};
    attr += std::string(65536, '\0');
    attr[6 + 2 * 256 + 3] = 1;
    attr[6 + 2 * 256 + 4] = 2;
    fixture.files.Add(fixture.CellPath(1, 0, "attr.atr"), attr);
    ASSERT_TRUE(fixture.Load(30000.0f, 100.0f));
    IBackground* background = IBackground::Get();
    ASSERT_EQ(background, static_cast<IBackground*>(fixture.manager.get()));
    struct Case {
      int32_t x, y;
      bool blocked;
    };
    const Case cases[] = {{25600 + 350, 250, true},  {25600 + 399, 299, true},   {25600 + 450, 250, false},
                          {25600 + 350, 350, false}, {25600 + 350, -250, false}, {-350, 250, false}};
    for (const Case& c : cases) EXPECT_EQ(background->IsBlockedAt(c.x, c.y), c.blocked) << c.x << "," << c.y;
    // A second manager takes over and, when it goes, hands back to what was there before either.
    auto second = std::make_unique<CMapManager>();
    EXPECT_EQ(IBackground::Get(), static_cast<IBackground*>(second.get()));
    fixture.manager.reset();
    second.reset();
    EXPECT_EQ(IBackground::Get(), &before);
    fixture.Load(30000.0f, 100.0f);
  }
  EXPECT_EQ(IBackground::Get(), &before);
  IBackground::Set(saved);
}

}  // namespace
