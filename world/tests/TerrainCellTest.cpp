// Terrain cells: the cell files and the sizes each accepts, heights across the split of each quad,
// normals, attribute bits, water, and the texture layers painted over a cell and its neighbours' borders.
#include <gtest/gtest.h>

#include <cmath>

#include "world/tests/MapFixture.h"

namespace {

using world_test::CErrorLines;
using world_test::CMapFixture;
using world_test::CWorldFiles;

std::string Bytes(size_t size, char fill = 0) { return std::string(size, fill); }

std::string WaterFileOf(uint16_t magic, uint16_t width, uint8_t layers, size_t heightBytes,
                        const std::vector<int32_t>& heights, size_t extra = 0) {
  std::string out;
  for (uint16_t v : {magic, width, uint16_t(128)}) out += std::string{char(v & 0xFF), char(v >> 8)};
  out += char(layers);
  out += Bytes(128 * 128, 0);
  for (int32_t h : heights)
    for (size_t b = 0; b < heightBytes; ++b) out += char((uint32_t(h) >> (8 * b)) & 0xFF);
  return out + Bytes(extra);
}

std::string AttrFileOf(uint16_t magic, size_t extra = 0, uint8_t fill = 0) {
  std::string out;
  for (uint16_t v : {magic, uint16_t(256), uint16_t(256)}) out += std::string{char(v & 0xFF), char(v >> 8)};
  return out + Bytes(65536, char(fill)) + Bytes(extra);
}

struct FileCase {
  const char* name;
  std::string bytes;  // empty: no file
  bool loads;
  const char* message;
};

class CellFileTest : public testing::Test {
 protected:
  CWorldFiles files;
  CTerrain terrain;
};

TEST_F(CellFileTest, HeightMapSizes) {
  const FileCase cases[] = {
      {"exact", Bytes(34322), true, nullptr},
      {"longer", Bytes(40000), true, nullptr},
      {"one_short", Bytes(34321), false, "CTerrainImpl::LoadHeightMap - c\\height.raw FILE SIZE ERROR"},
      {"missing", "", false, "CTerrainImpl::LoadHeightMap - c\\height.raw OPEN ERROR"},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    files.Remove("c/height.raw");
    if (!c.bytes.empty()) files.Add("c/height.raw", c.bytes);
    CErrorLines log;
    EXPECT_EQ(terrain.CTerrainImpl::LoadHeightMap("c\\height.raw"), c.loads);
    if (c.message) {
      EXPECT_TRUE(log.Has(c.message)) << log.Take();
    }
  }
}

TEST_F(CellFileTest, WaterMapSizes) {
  const FileCase cases[] = {
      {"three_short_heights", WaterFileOf(5426, 128, 3, 2, {10, 20, 65535}), true, nullptr},
      {"three_long_heights", WaterFileOf(5426, 128, 3, 4, {10, 20, 70000}), true, nullptr},
      {"between_the_two", WaterFileOf(5426, 128, 3, 2, {10, 20, 30}, 2), false, "INVALID WATER MAP"},
      {"no_layer", WaterFileOf(5426, 128, 0, 2, {}), true, nullptr},
      {"head_only_cut", WaterFileOf(5426, 128, 0, 2, {}).substr(0, 16390), false, "INVALID WATER MAP"},
      {"wrong_magic", WaterFileOf(5427, 128, 3, 2, {10, 20, 30}), false, "INVALID WATER MAP"},
      {"wrong_width", WaterFileOf(5426, 127, 3, 2, {10, 20, 30}), false, "INVALID WATER MAP"},
      {"seven_bytes", WaterFileOf(5426, 128, 0, 2, {}).substr(0, 7), false, "INVALID WATER MAP"},
      {"missing", "", false, "CTerrainImpl::LoadWaterMap - c\\water.wtr OPEN ERROR"},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    files.Remove("c/water.wtr");
    if (!c.bytes.empty()) files.Add("c/water.wtr", c.bytes);
    CErrorLines log;
    EXPECT_EQ(terrain.CTerrainImpl::LoadWaterMap("c\\water.wtr"), c.loads);
    if (c.message) {
      EXPECT_TRUE(log.Has(c.message)) << log.Take();
    }
  }
  // The two layouts read the same heights; a 16-bit height is never negative.
  files.Add("c/water.wtr", WaterFileOf(5426, 128, 3, 2, {10, 20, 65535}));
  ASSERT_TRUE(terrain.CTerrainImpl::LoadWaterMap("c\\water.wtr"));
  EXPECT_EQ(terrain.GetWaterLayerCount(), 3);
  EXPECT_EQ(terrain.GetWaterLayerHeight(2), 65535);
  EXPECT_EQ(terrain.GetWaterLayerHeight(3), -1);
  files.Add("c/water.wtr", WaterFileOf(5426, 128, 3, 4, {10, -4, 70000}));
  ASSERT_TRUE(terrain.CTerrainImpl::LoadWaterMap("c\\water.wtr"));
  EXPECT_EQ(terrain.GetWaterLayerHeight(1), -4);
  EXPECT_EQ(terrain.GetWaterLayerHeight(2), 70000);
}

TEST_F(CellFileTest, AttributeShadowAndTileSizes) {
  const FileCase attrs[] = {
      {"exact", AttrFileOf(2634), true, nullptr},
      {"one_more", AttrFileOf(2634, 1), false,
       "CTerrainImpl::LoadAttrMap - c\\attr.atr INVALID ATTRIBUTE MAP"},
      {"one_less", AttrFileOf(2634).substr(0, 65541), false, "INVALID ATTRIBUTE MAP"},
      {"wrong_magic", AttrFileOf(2635), false, "INVALID ATTRIBUTE MAP"},
      {"missing", "", false, "CTerrainImpl::LoadAttrMap - c\\attr.atr OPEN ERROR"},
  };
  for (const FileCase& c : attrs) {
    SCOPED_TRACE(c.name);
    files.Remove("c/attr.atr");
    if (!c.bytes.empty()) files.Add("c/attr.atr", c.bytes);
    CErrorLines log;
    EXPECT_EQ(terrain.LoadAttrMap("c\\attr.atr"), c.loads);
    if (c.message) {
      EXPECT_TRUE(log.Has(c.message)) << log.Take();
    }
  }
  const FileCase shadows[] = {
      {"exact", Bytes(131072, 1), true, nullptr},
      {"short", Bytes(131070), false, " CTerrain::LoadShadowMap - c\\shadowmap.raw SIZE ERROR"},
      {"long", Bytes(131074), false, "SIZE ERROR"},
      {"missing", "", false, " CTerrain::LoadShadowMap - c\\shadowmap.raw OPEN ERROR"},
  };
  for (const FileCase& c : shadows) {
    SCOPED_TRACE(c.name);
    files.Remove("c/shadowmap.raw");
    if (!c.bytes.empty()) files.Add("c/shadowmap.raw", c.bytes);
    CErrorLines log;
    EXPECT_EQ(terrain.LoadShadowMap("c\\shadowmap.raw"), c.loads);
    if (c.message) {
      EXPECT_TRUE(log.Has(c.message)) << log.Take();
    }
  }
  // A tile map shorter than its texels is refused before anything is painted.
  files.Add("c/tile.raw", Bytes(66563, 1));
  CErrorLines log;
  EXPECT_FALSE(terrain.LoadTerrainPaint("c\\tile.raw"));
  EXPECT_TRUE(log.Has("CTerrain::LoadTerrainPaint: invalid tile map c\\tile.raw"));
}

TEST_F(CellFileTest, ShadowMapColours) {
  // Texel (x, y) holds x | y << 8; its colour reads bits 5-9 as red and green, 10-14 as blue.
  files.Add("c/shadowmap.raw",
            world_test::U16File(256, 256, [](int x, int y) { return uint16_t(x | y << 8); }));
  ASSERT_TRUE(terrain.LoadShadowMap("c\\shadowmap.raw"));
  const auto expected = [](uint16_t t) {
    const uint32_t rg = ((t >> 5) & 31u) * 8u, b = ((t >> 10) & 31u) * 8u;
    return 0xFF000000u | rg << 16 | rg << 8 | b;
  };
  EXPECT_EQ(terrain.GetShadowMapColor(0.0f, 0.0f), expected(0));
  EXPECT_EQ(terrain.GetShadowMapColor(25599.0f, 25599.0f), expected(254 | 254 << 8));  // texel 255 never read
  EXPECT_EQ(terrain.GetShadowMapColor(12800.0f, 6400.0f), expected(127 | 63 << 8));
  EXPECT_EQ(terrain.GetShadowMapColor(-1.0f, 5.0f), 0xFFFFFFFFu);
  EXPECT_EQ(terrain.GetShadowMapColor(5.0f, 25600.0f), 0xFFFFFFFFu);
}

// A cell whose vertex (i, j) stands at raw height 7i + 13j + (ij mod 5), height scale 0.5.
uint16_t Ramp(int i, int j) { return uint16_t(200 + 7 * i + 13 * j + ((i + 1) * (j + 1)) % 5); }

class TerrainQueries : public testing::Test {
 protected:
  void SetUp() override {
    fixture.Write();
    for (int cx = 0; cx < 2; ++cx)
      for (int cy = 0; cy < 2; ++cy)
        fixture.files.Add(fixture.CellPath(cx, cy, "height.raw"), world_test::HeightFileOf(Ramp));
    // Attribute byte of square (x, y): x mod 16 in the flags, y mod 16 as the region.
    std::string attr = AttrFileOf(2634);
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) attr[6 + y * 256 + x] = char((x % 16) | (y % 16) << 4);
    fixture.files.Add(fixture.CellPath(1, 1, "attr.atr"), attr);
    std::string water = WaterFileOf(5426, 128, 1, 2, {int32_t(Ramp(0, 0)) + 41});
    for (int i = 0; i < 128 * 128; ++i) water[7 + i] = char(i % 128 < 64 ? 0 : 255);  // west half wet
    fixture.files.Add(fixture.CellPath(1, 1, "water.wtr"), water);
    ASSERT_TRUE(fixture.Load(30000.0f, 30000.0f));
  }
  CMapFixture fixture;
};

TEST_F(TerrainQueries, HeightsAtVerticesAndAcrossTheDiagonal) {
  CMapManager& manager = *fixture.manager;
  const float s = 0.5f;
  // Vertices of cell (1, 1), asked in map coordinates (its last row and column belong to the cells
  // past the map's edge).
  for (const auto& [i, j] : {std::pair{0, 0}, {5, 7}, {127, 3}, {64, 127}}) {
    SCOPED_TRACE(testing::Message() << i << "," << j);
    EXPECT_FLOAT_EQ(manager.GetTerrainHeight(float(25600 + i * 200), float(25600 + j * 200)), Ramp(i, j) * s);
  }
  // Inside quad (10, 20): above the diagonal the plane of (0,0), (1,0), (1,1); below it that of
  // (0,0), (0,1), (1,1).
  const float h00 = Ramp(10, 20) * s, h10 = Ramp(11, 20) * s, h01 = Ramp(10, 21) * s, h11 = Ramp(11, 21) * s;
  const float x0 = 25600 + 10 * 200, y0 = 25600 + 20 * 200;
  EXPECT_FLOAT_EQ(manager.GetTerrainHeight(x0 + 150, y0 + 50),
                  h00 + 150 * (h10 - h00) / 200 + 50 * (h11 - h10) / 200);
  EXPECT_FLOAT_EQ(manager.GetTerrainHeight(x0 + 50, y0 + 150),
                  h00 + 150 * (h01 - h00) / 200 + 50 * (h11 - h01) / 200);
  EXPECT_FLOAT_EQ(manager.GetTerrainHeight(x0 + 100, y0 + 100), h00 + 100 * (h11 - h00) / 200);
  // y is taken by its absolute value; the world's negated y finds the same ground.
  EXPECT_FLOAT_EQ(manager.GetTerrainHeight(x0 + 150, -(y0 + 50)),
                  manager.GetTerrainHeight(x0 + 150, y0 + 50));
  EXPECT_EQ(manager.GetHeight(x0, y0), h00);

  CTerrain* terrain = fixture.TerrainOf(1, 1);
  ASSERT_NE(terrain, nullptr);
  EXPECT_FLOAT_EQ(terrain->GetHeight(25600 + 25600, 25600), Ramp(128, 0) * s);  // the last column
  EXPECT_EQ(terrain->GetHeight(25600 - 1, 25600), 0.0f);
  EXPECT_EQ(terrain->GetHeight(25600 + 25601, 25600), 0.0f);
  // Outside the map or its window there is no ground.
  EXPECT_EQ(manager.GetTerrainHeight(-10.0f, 100.0f), 0.0f);
  EXPECT_EQ(manager.GetTerrainHeight(80000.0f, 100.0f), 0.0f);
}

TEST_F(TerrainQueries, Normals) {
  CTerrain* terrain = fixture.TerrainOf(1, 1);
  ASSERT_NE(terrain, nullptr);
  // At vertex (x, y) the slope across x is (H(x+1) - H(x-1)) s and across y (H(y-1) - H(y+1)) s.
  for (const auto& [i, j] : {std::pair{3, 4}, {0, 0}, {128, 128}, {60, 90}}) {
    SCOPED_TRACE(testing::Message() << i << "," << j);
    const float dx = (float(Ramp(i + 1, j)) - float(Ramp(i - 1, j))) * 0.5f;
    const float dy = (float(Ramp(i, j - 1)) - float(Ramp(i, j + 1))) * 0.5f;
    const float f = 127.0f / std::sqrt(dx * dx + dy * dy + 160000.0f);
    Vector3 n;
    ASSERT_TRUE(terrain->GetNormal(i * 200, j * 200, &n));
    EXPECT_FLOAT_EQ(n.x, -std::floor(dx * f) / 127.0f);
    EXPECT_FLOAT_EQ(n.y, std::floor(dy * f) / 127.0f);
    EXPECT_FLOAT_EQ(n.z, std::floor(400.0f * f) / 127.0f);
  }
  // Positions off the cell wrap into it.
  Vector3 a, b;
  terrain->GetNormal(-200, 600, &a);
  terrain->GetNormal(25400, 600, &b);
  EXPECT_EQ(a.x, b.x);
  terrain->GetNormal(25600 + 400, 600, &a);
  terrain->GetNormal(400, 600, &b);
  EXPECT_EQ(a.x, b.x);
  // Through the map: clamped to the map, found in the window.
  Vector3 m;
  EXPECT_TRUE(fixture.manager->GetTerrainNormal(25600 + 600, 25600 + 800, &m));
  terrain->GetNormal(600, 800, &b);
  EXPECT_EQ(m.z, b.z);
}

TEST_F(TerrainQueries, AttributeBits) {
  CMapManager& manager = *fixture.manager;
  struct AttrCase {
    int x, y;  // attribute square of cell (1, 1)
    uint8_t bits;
    bool on;
  };
  const AttrCase cases[] = {
      {1, 0, 1, true},     {2, 0, 1, false},    {3, 0, 2, true},     {4, 0, 3, false},
      {5, 9, 4, true},     {0, 3, 0x30, true},  {15, 3, 0x30, true}, {0, 2, 0x30, false},
      {7, 19, 0x30, true}, {0, 4, 0x31, false}, {0, 0, 0, false},
  };
  for (const AttrCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " bits " << int(c.bits));
    const int32_t mx = 25600 + c.x * 100 + 50, my = 25600 + c.y * 100 + 50;
    EXPECT_EQ(manager.isAttrOnInt(mx, my, c.bits), c.on);
    EXPECT_EQ(manager.isAttrOn(float(mx) + 0.5f, float(my) + 0.9f, c.bits), c.on);
  }
  // The actors' blocking query takes a world position: map y is the world y negated.
  EXPECT_TRUE(manager.IsBlockedAt(25600 + 150.0f, -(25600 + 50.0f), 0.0f));
  EXPECT_FALSE(manager.IsBlockedAt(25600 + 250.0f, -(25600 + 50.0f), 0.0f));
  EXPECT_FALSE(manager.IsBlockedAt(25600 + 150.0f, 25600 + 50.0f, 0.0f));
  EXPECT_FALSE(manager.isAttrOnInt(-1, 100, 1));
  EXPECT_FALSE(manager.isAttrOnInt(51201, 100, 1));
}

TEST_F(TerrainQueries, WaterHeights) {
  CMapManager& manager = *fixture.manager;
  int32_t height = -7;
  EXPECT_TRUE(manager.GetWaterHeight(25600 + 200 * 10 + 5, 25600 + 200 * 3, &height));
  EXPECT_EQ(height, (int32_t(Ramp(0, 0)) + 41) / 2);
  height = -7;
  EXPECT_FALSE(manager.GetWaterHeight(25600 + 200 * 100, 25600 + 200 * 3, &height));  // dry
  EXPECT_EQ(height, -7);
  EXPECT_FALSE(manager.GetWaterHeight(100, 100, &height));  // a cell with no water file content
  CTerrain* terrain = fixture.TerrainOf(1, 1);
  EXPECT_FALSE(terrain->GetWaterHeight(uint16_t(128), uint16_t(0), &height));
  EXPECT_FALSE(terrain->GetWaterHeight(uint16_t(1), uint16_t(1), nullptr));
  // Water quads: the surface where it stands above a corner of the quad.
  const CTerrainPatch* wet = terrain->GetTerrainPatchPtr(0, 0);
  const CTerrainPatch* dry = terrain->GetTerrainPatchPtr(7, 0);
  EXPECT_EQ(wet->m_bWaterExist, 1);
  EXPECT_GT(wet->m_dwWaterVertexCount, 0u);
  EXPECT_EQ(wet->m_dwWaterVertexCount % 6, 0u);
  EXPECT_EQ(dry->m_bWaterExist, 0);
  EXPECT_EQ(terrain->GetTerrainPatchPtr(8, 0), nullptr);
}

TEST_F(TerrainQueries, PatchesCoverTheirSquare) {
  CTerrain* terrain = fixture.TerrainOf(1, 1);
  const CTerrainPatch* patch = terrain->GetTerrainPatchPtr(2, 3);
  EXPECT_FLOAT_EQ(patch->m_fMinX, 25600 + 2 * 3200);
  EXPECT_FLOAT_EQ(patch->m_fMaxY, 25600 + 4 * 3200);
  EXPECT_FLOAT_EQ(patch->m_fMinZ, Ramp(32, 48) * 0.5f);
  EXPECT_FLOAT_EQ(patch->m_fMaxZ, std::max(Ramp(48, 64), Ramp(47, 64)) * 0.5f);
  ASSERT_NE(patch->m_pPatch, nullptr);
  ASSERT_EQ(patch->m_pPatch->vertices.size(), 289u);
  const auto& v = patch->m_pPatch->vertices[17 + 1];  // row 1, column 1
  EXPECT_FLOAT_EQ(v.x, 25600 + 2 * 3200 + 200);
  EXPECT_FLOAT_EQ(v.y, -(25600 + 3 * 3200 + 200));  // drawn in world coordinates
  EXPECT_FLOAT_EQ(v.z, Ramp(33, 49) * 0.5f);
  EXPECT_EQ(patch->m_byType, CTerrain::PATCH_TYPE_FLAT);
  EXPECT_EQ(patch->m_bNeedUpdate, 0);
  EXPECT_GT(v.shadowWeight, 0.0f);  // gentle slopes face the sun
}

// Tile maps painted by hand: which layers a cell gets, and which patches each touches.
class TerrainPaint : public testing::Test {
 protected:
  void SetUp() override {
    fixture.map.sizeX = 3;
    fixture.map.sizeY = 1;
    fixture.Write();
  }
  void Tiles(int cx, const std::function<uint8_t(int, int)>& index) {
    std::string tiles(258 * 258, 1);
    for (int y = 0; y < 258; ++y)
      for (int x = 0; x < 258; ++x) tiles[y * 258 + x] = char(index(x, y));
    fixture.files.Add(fixture.CellPath(cx, 0, "tile.raw"), tiles);
  }
  CMapFixture fixture;
};

TEST_F(TerrainPaint, LayersAndPatchBitsAcrossNeighbours) {
  // Cell 0: road down its middle columns. Cell 1: rock only in its first own column, which cell 0
  // sees past its east border. Cell 2: all grass.
  Tiles(0, [](int x, int) { return x >= 100 && x < 110 ? 2 : 1; });
  Tiles(1, [](int x, int) { return x == 1 ? 3 : 1; });
  Tiles(2, [](int, int) { return 1; });
  ASSERT_TRUE(fixture.Load(12800.0f, 12800.0f));
  CTerrain* west = fixture.TerrainOf(0, 0);
  CTerrain* middle = fixture.TerrainOf(1, 0);
  ASSERT_NE(west, nullptr);
  ASSERT_NE(middle, nullptr);

  // Road: texels 100..109 lie in patch column 3 (texels 96..129), and the smoothing reaches no further.
  uint64_t column3 = 0;
  for (int py = 0; py < 8; ++py) column3 |= uint64_t(1) << (py * 8 + 3);
  EXPECT_EQ(west->GetLayerPatchBits(2), column3);
  ASSERT_NE(west->GetLayerMask(2), nullptr);
  EXPECT_EQ(west->GetLayerMask(2)->width, 258);
  EXPECT_EQ(west->GetLayerMask(2)->pixels[5 * 258 + 104], 255);
  EXPECT_EQ(west->GetLayerMask(2)->pixels[5 * 258 + 20], 0);
  // Rock lies only in the neighbour, yet reaches the east edge of cell 0: a layer there, last column.
  uint64_t column7 = 0;
  for (int py = 0; py < 8; ++py) column7 |= uint64_t(1) << (py * 8 + 7);
  EXPECT_EQ(west->GetLayerPatchBits(3), column7);
  ASSERT_NE(west->GetLayerMask(3), nullptr);
  EXPECT_GT(west->GetLayerMask(3)->pixels[100 * 258 + 257], 0);
  // Grass lies everywhere; the base (index 0) is under everything and never a layer.
  EXPECT_EQ(west->GetLayerPatchBits(1), ~uint64_t(0));
  EXPECT_EQ(west->GetLayerMask(0), nullptr);
  // The middle cell has its own rock in its west patches, and the road of cell 0 is too far away.
  uint64_t column0 = 0;
  for (int py = 0; py < 8; ++py) column0 |= uint64_t(1) << (py * 8);
  EXPECT_EQ(middle->GetLayerPatchBits(3), column0);
  EXPECT_EQ(middle->GetLayerPatchBits(2), 0u);
}

TEST_F(TerrainPaint, MapEdgeRepeatsTheCellsOwnBorder) {
  // Only the own border row (texel row 0) of cell 0 holds rock: beyond the north edge of the map it is
  // repeated, so the rock reaches the cell's first patch row.
  Tiles(0, [](int, int y) { return y == 0 ? 3 : 1; });
  ASSERT_TRUE(fixture.Load(12800.0f, 12800.0f));
  CTerrain* west = fixture.TerrainOf(0, 0);
  ASSERT_NE(west, nullptr);
  EXPECT_EQ(west->GetLayerPatchBits(3), uint64_t(0xFF));
}

TEST_F(TerrainPaint, IndicesPastTheSetHaveNoLayer) {
  Tiles(0, [](int x, int) { return x < 50 ? 9 : 1; });
  ASSERT_TRUE(fixture.Load(12800.0f, 12800.0f));
  EXPECT_EQ(fixture.TerrainOf(0, 0)->GetLayerMask(9), nullptr);
}

}  // namespace
