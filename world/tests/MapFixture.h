#pragma once
// A map made by the map writer, served from memory and loaded through the map manager, with a clock the
// test moves by hand.
#include <cstdint>
#include <functional>
#include <string>

#include "world/MapManager.h"
#include "world/MapOutdoor.h"
#include "world/Terrain.h"
#include "world/tests/WorldTestSupport.h"

namespace world_test {

// The raw bytes of a cell file from a function of the cell's grid.
inline std::string U16File(int width, int height, const std::function<uint16_t(int, int)>& value) {
  std::string out;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint16_t v = value(x, y);
      out += char(v & 0xFF);
      out += char(v >> 8);
    }
  return out;
}

// height.raw with the raw height of vertex (i, j) given, i and j in -1..129.
inline std::string HeightFileOf(const std::function<uint16_t(int, int)>& height) {
  return U16File(131, 131, [&](int x, int y) { return height(x - 1, y - 1); });
}

class CMapFixture {
 public:
  CMapFixture() {
    map.name = "testmap";
    map.sizeX = 2;
    map.sizeY = 2;
    map.heightScale = 0.5f;
    map.textureSetName = "testmap.txt";
    mapwriter::SGroundTexture grass;
    grass.file = "d:/drel work/terrainmaps/test/grass.tga";
    mapwriter::SGroundTexture road;
    road.file = "d:/drel work/terrainmaps/test/road.tga";
    mapwriter::SGroundTexture rock;
    rock.file = "d:/drel work/terrainmaps/test/rock.tga";
    map.textures = {grass, road, rock};
  }
  ~CMapFixture() {
    manager.reset();
    CTerrain::DestroySystem();
  }

  // Writes the described map's files; files added afterwards replace them.
  void Write() {
    files.AddErrorPicture();
    files.AddMap(map);
  }
  std::string CellPath(int cx, int cy, const char* file) const {
    return map.name + "/" + mapwriter::CellFolderName(cx, cy) + "/" + file;
  }
  bool Load(float x, float y) {
    manager.reset();
    manager = std::make_unique<CMapManager>();
    manager->Create();
    manager->GetCurrentMap()->SetClock([this] { return now; });
    return manager->LoadMap(map.name, {x, y, 0.0f});
  }
  CMapOutdoor& Map() { return *manager->GetCurrentMap(); }
  // The terrain of cell (cx, cy) when it is in the window.
  CTerrain* TerrainOf(int cx, int cy) {
    uint8_t slot;
    CTerrain* terrain = nullptr;
    if (!Map().GetTerrainNumFromCoord(int16_t(cx), int16_t(cy), &slot) ||
        !Map().GetLoadedTerrain(slot, &terrain))
      return nullptr;
    return terrain;
  }

  mapwriter::SMapDescription map;
  CWorldFiles files;
  std::unique_ptr<CMapManager> manager;
  uint32_t now = 1000;
};

}  // namespace world_test
