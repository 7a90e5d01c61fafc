/*
 * Checks attribute data from loading to queries: files made by CAttributeFileBuilder go through
 * LoadFromMemory, and a CAttributeInstance then places the result in the world and answers height
 * and ray questions. Most tests are tables of cases whose inputs differ by one property, with the
 * expected answer beside them. The height queries take a map y that is the negated world y, while
 * the rays and the mesh vertices use world coordinates. One test goes through the resource manager
 * instead, to follow the data's lifetime by its users.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "actor/AttributeData.h"
#include "actor/tests/AttributeFiles.h"
#include "render/tests/ImageFiles.h"
#include "resource/ResourceManager.h"

namespace {

using Bytes = std::vector<uint8_t>;

bool Load(CAttributeData& data, const Bytes& bytes) {
  return data.LoadFromMemory(uint32_t(bytes.size()), bytes.data());
}

CAttributeFileBuilder::SMesh Mesh(std::vector<Vector3> positions) { return {"floor", std::move(positions)}; }

// A right triangle over the square (0, 0)-(100, 100) of the world, at height z.
std::vector<Vector3> Flat(float z, float size = 100.0f) { return {{0, 0, z}, {size, 0, z}, {0, size, z}}; }

// The offset goes in row 3, the layout for row vectors multiplied from the left.
Matrix4 Translation(float x, float y, float z) {
  Matrix4 m = Matrix4Identity();
  m.m[3][0] = x, m.m[3][1] = y, m.m[3][2] = z;
  return m;
}

// The instance of a fresh data object loaded from the builder's file; the data outlives the instance.
struct SPlaced {
  // The data is attached before the transform is set, because an instance without data ignores
  // SetTransform.
  explicit SPlaced(const CAttributeFileBuilder& file, const Matrix4& world = Matrix4Identity()) : data("t.mdatr") {
    loaded = Load(data, file.Build());
    instance.SetAttributeData(&data);
    instance.SetTransform(world);
  }
  ~SPlaced() { instance.Clear(); }
  // Members are destroyed in reverse order, so declaring the data ahead of the instance keeps it
  // alive until the instance has gone.
  CAttributeData data;
  CAttributeInstance instance;
  bool loaded = false;
};

}  // namespace

TEST(AttributeFile, LimitsAndDamage) {
  CAttributeFileBuilder good;
  good.records.push_back({});
  good.records.push_back({1, "none", {}, {1, 2, 3}, {}});
  good.records.push_back({0, "plane", {}, {4, 5}, {}});
  good.meshes.push_back(Mesh(Flat(10)));
  const Bytes goodBytes = good.Build();

  // Overwrites the two counts of an empty file and appends zero bytes. Zeros read as a record have
  // type 0, which carries two values and so takes 4 + 32 + 12 + 8 + 16 = 72 bytes.
  auto withCounts = [](uint32_t n, uint32_t m, size_t extra) {
    Bytes bytes = CAttributeFileBuilder{}.Build();
    std::memcpy(bytes.data() + 14, &n, 4);
    std::memcpy(bytes.data() + 18, &m, 4);
    bytes.resize(bytes.size() + extra, 0);
    return bytes;
  };
  CAttributeFileBuilder type6 = good;
  type6.records[1].type = 6;
  CAttributeFileBuilder manyVertices;
  manyVertices.meshes.push_back(Mesh({}));
  // The only mesh has no vertices, so the last four bytes of the file are its vertex count, and
  // the count written over them has no vertex data behind it.
  Bytes tooManyVertices = manyVertices.Build();
  const uint32_t v = 0x400001;
  std::memcpy(tooManyVertices.data() + tooManyVertices.size() - 4, &v, 4);

  struct SCase {
    const char* name;
    Bytes bytes;
    bool ok;
  };
  const std::vector<SCase> cases = {
      {"22 bytes, nothing in it", CAttributeFileBuilder{}.Build(), true},
      {"21 bytes", Bytes(goodBytes.begin(), goodBytes.begin() + 21), false},
      {"wrong magic", [&] { Bytes b = goodBytes; b[0] = 'a'; return b; }(), false},
      {"good", goodBytes, true},
      {"bytes after the last mesh", [&] { Bytes b = goodBytes; b.resize(b.size() + 5, 7); return b; }(), true},
      {"cut in the last vertex", Bytes(goodBytes.begin(), goodBytes.end() - 1), false},
      {"record type 6", type6.Build(), false},
      {"too many records", withCounts(0x100001, 0, 0), false},
      {"too many meshes", withCounts(0, 0x100001, 0), false},
      // The largest counts, with none of their bytes present, are refused before anything is sized.
      {"counts with no bytes behind them", withCounts(0x100000, 0x100000, 68), false},
      {"a record cut in its rotation", withCounts(1, 0, 60), false},
      {"a record of type 2 is 68 bytes", withCounts(1, 0, 68), false},  // type 0 needs 72
      {"more vertices than bytes", tooManyVertices, false},
  };
  for (const SCase& c : cases) {
    CAttributeData data("a.mdatr");
    EXPECT_EQ(Load(data, c.bytes), c.ok) << c.name;
    // A refused file must leave nothing half loaded: the data still counts as empty and its radius
    // stays 0.
    if (!c.ok) {
      EXPECT_TRUE(data.CallOnIsEmpty()) << c.name;
      EXPECT_EQ(data.GetMaximizeRadius(), 0.0f) << c.name;
    }
  }

  CAttributeData data("a.mdatr");
  ASSERT_TRUE(Load(data, goodBytes));
  const std::vector<TCollisionDataRecord>& records = data.GetCollisionDataVector();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].type, TCollisionDataRecord::TYPE_SPHERE);
  EXPECT_FLOAT_EQ(records[0].dimensions[0], 10.0f);
  // A sphere record carries one value, and the dimensions its type does not fill read as 0.
  EXPECT_FLOAT_EQ(records[0].dimensions[1], 0.0f);
  EXPECT_FLOAT_EQ(records[1].dimensions[2], 3.0f);  // type 1 carries three values
  EXPECT_FLOAT_EQ(records[2].dimensions[1], 5.0f);
  EXPECT_FLOAT_EQ(records[0].rotation.w, 1.0f);
  EXPECT_STREQ(records[2].name, "plane");
  EXPECT_FLOAT_EQ(data.GetMaximizeRadius(), 150.0f);  // the farthest coordinate, 100, plus 50
  const CAttributeData::SHeightData* mesh = nullptr;
  ASSERT_TRUE(data.GetHeightDataPointer(0, &mesh));
  EXPECT_EQ(mesh->positions.size(), 3u);
  EXPECT_FALSE(data.GetHeightDataPointer(1, &mesh));
  // Returns the number of records after the append: three came from the file, so this makes four.
  EXPECT_EQ(data.AppendCollisionData(TCollisionDataRecord{}), 4u);

  CAttributeFileBuilder longName;
  longName.records.push_back({});
  longName.records[0].name = std::string(40, 'x');
  CAttributeData named("b.mdatr");
  // The builder cuts the 40 characters to the 32 of the field, all of them 'x'. The loader keeps
  // 31, so the name in memory still ends with a zero.
  ASSERT_TRUE(Load(named, longName.Build()));
  EXPECT_EQ(std::strlen(named.GetCollisionDataVector()[0].name), 31u);
}

TEST(AttributeFile, UnloadsWhenTheLastUserGoes) {
  render_test::CImageFiles files;
  CAttributeFileBuilder file;
  file.meshes.push_back(Mesh(Flat(5)));
  files.Add("obj/house.mdatr", file.Build());
  // The factory has to be registered before the path is asked for, since it is what creates the
  // CAttributeData for this extension.
  CResourceManager::Instance().RegisterFactory(
      "mdatr", [](const char* path) -> CResource* { return new CAttributeData(path); });
  CResource* resource = CResourceManager::Instance().GetResourcePointer("obj/house.mdatr");
  ASSERT_NE(resource, nullptr);
  // This check has to pass before the static_cast below, which verifies nothing itself.
  ASSERT_TRUE(resource->CallOnIsType(CAttributeData::Type()));
  EXPECT_FALSE(resource->CallOnIsType(CResource::StringCRC32("CGraphicImage")));
  auto* data = static_cast<CAttributeData*>(resource);

  CAttributeInstance* instance = CAttributeInstance::New();
  instance->SetAttributeData(data);
  EXPECT_EQ(data->GetHeightDataCount(), 1u);
  EXPECT_STREQ(instance->GetAttributeFileName(), data->GetFileName());
  // The instance is the only user this test gives the data, so clearing it empties the data. The
  // resource object itself remains, which is why it can still be queried afterwards.
  instance->Clear();
  EXPECT_EQ(data->GetHeightDataCount(), 0u);  // at once, not queued
  EXPECT_EQ(data->GetState(), CResource::STATE_EMPTY);
  EXPECT_EQ(instance->GetAttributeData(), nullptr);
  CAttributeInstance::Delete(instance);
}

TEST(AttributeHeight, HighestCoveringTriangle) {
  CAttributeFileBuilder file;
  file.meshes.push_back(Mesh(Flat(10)));
  // Vertices are taken three at a time. The first three make a smaller triangle at height 20,
  // covering x + y up to 50, and the remaining two make none.
  file.meshes.push_back(Mesh({{0, 0, 20}, {50, 0, 20}, {0, 50, 20}, {1, 1, 1}, {2, 2, 2}}));  // 2 left over
  SPlaced placed(file);
  ASSERT_TRUE(placed.loaded);
  struct SCase {
    const char* name;
    float x, mapY, z;
    bool hit;
    float height;
  };
  // Height goes in as the lowest acceptable answer and comes out raised to the highest triangle
  // above it. At (80, -10) the world y is 10 and x + y = 90, so only the triangle at 10 covers the
  // point; starting from 50 the call still reports a hit but keeps 50. Edges and corners count as
  // covered, and a miss leaves the height alone.
  const std::vector<SCase> cases = {
      {"under both", 10, -10, 0, true, 20},
      {"under the lower one only", 80, -10, 0, true, 10},
      {"already higher", 80, -10, 50, true, 50},
      {"map y is negated", 10, 10, 0, false, 0},
      {"on the long edge", 50, -50, 0, true, 10},
      {"on a corner", 100, 0, 0, true, 10},
      {"outside", 90, -90, -5, false, -5},
  };
  for (const SCase& c : cases) {
    float z = c.z;
    EXPECT_EQ(placed.instance.GetHeight(c.x, c.mapY, &z), c.hit) << c.name;
    EXPECT_FLOAT_EQ(z, c.height) << c.name;
  }
}

TEST(AttributeHeight, TilesEdgesAndPlacement) {
  // A sloped triangle: z rises with x.
  CAttributeFileBuilder sloped;
  sloped.meshes.push_back(Mesh({{0, 0, 0}, {100, 0, 100}, {0, 100, 0}}));
  SPlaced moved(sloped, Translation(1000, 2000, 5));
  float z = 0;
  // Map y -2010 is world y 2010, so the point lies at (25, 10) inside the mesh. The slope gives 25
  // there and the placement adds 5, hence 30.
  ASSERT_TRUE(moved.instance.GetHeight(1025, -2010, &z));
  EXPECT_NEAR(z, 30.0f, 1e-3f);

  // A point on an edge's line beyond the triangle's rectangle is outside.
  EXPECT_FALSE(IsPointInTriangle2D({0, 0, 0}, {100, 0, 0}, {0, 100, 0}, 150, 0));
  EXPECT_TRUE(IsPointInTriangle2D({0, 0, 0}, {100, 0, 0}, {0, 100, 0}, 50, 0));
  EXPECT_TRUE(IsPointInTriangle2D({0, 0, 0}, {0, 100, 0}, {100, 0, 0}, 20, 20));  // either winding

  // A vertical triangle never gives a height.
  CAttributeFileBuilder wall;
  // Seen from above this triangle collapses to the line y = 0. The query at (10, 0) lies right on
  // that line and must still miss.
  wall.meshes.push_back(Mesh({{0, 0, 0}, {100, 0, 0}, {0, 0, 100}}));
  SPlaced walled(wall);
  z = 0;
  EXPECT_FALSE(walled.instance.GetHeight(10, 0, &z));

  // The radius check comes first: a triangle scaled beyond the radius does not count outside it.
  CAttributeFileBuilder small;
  small.meshes.push_back(Mesh(Flat(0)));
  Matrix4 scaled = Matrix4Identity();
  scaled.m[0][0] = scaled.m[1][1] = 10;
  SPlaced big(small, scaled);
  z = -1;
  // The mesh now reaches x = 1000, but the radius comes from the unscaled file: 100 + 50 = 150. So
  // 149 is answered and 151 is refused, although the triangle covers both.
  EXPECT_TRUE(big.instance.GetHeight(149, -0.5f, &z));
  EXPECT_FALSE(big.instance.GetHeight(151, -0.5f, &z));

  CAttributeInstance empty;
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_FALSE(empty.GetHeight(0, 0, &z));
  empty.SetTransform(scaled);  // without data nothing is placed
  EXPECT_TRUE(empty.IsEmpty());
}

TEST(AttributeRay, NearestHit) {
  CAttributeFileBuilder file;
  file.meshes.push_back(Mesh(Flat(10)));
  // Wound the opposite way to the lower triangle, so the downward rays show that either side can
  // be hit.
  file.meshes.push_back(Mesh({{0, 0, 30}, {0, 50, 30}, {50, 0, 30}}));
  SPlaced placed(file);
  struct SCase {
    const char* name;
    Vector3 start, direction;
    bool hit;
    float x, y;
  };
  // The vertical rays give the same x and y whichever triangle they meet, so the slanted one is
  // what proves the nearest is chosen. From height 110, falling 10 per step, it meets the triangle
  // at 30 after 8 steps, at (8, 8); the one at 10 would have given (10, 10).
  const std::vector<SCase> cases = {
      {"down onto the upper one", {10, 10, 100}, {0, 0, -1}, true, 10, 10},
      {"down onto the lower one", {80, 10, 100}, {0, 0, -1}, true, 80, 10},
      {"from between them", {10, 10, 20}, {0, 0, -1}, true, 10, 10},
      {"slanted", {0, 0, 110}, {1, 1, -10}, true, 8, 8},
      {"everything behind", {10, 10, 0}, {0, 0, -1}, false, -1, -1},
      {"parallel", {10, 10, 10}, {1, 0, 0}, false, -1, -1},
      {"beside", {90, 90, 100}, {0, 0, -1}, false, -1, -1},
  };
  for (const SCase& c : cases) {
    // Starting from -1 lets the missing rays show that x and y are left untouched.
    float x = -1, y = -1;
    EXPECT_EQ(placed.instance.IntersectRay(c.start, c.direction, &x, &y), c.hit) << c.name;
    EXPECT_NEAR(x, c.x, 1e-4f) << c.name;
    EXPECT_NEAR(y, c.y, 1e-4f) << c.name;
  }
}
