#pragma once
// Reads arbitrary bytes as one file of a cell of a 2 x 2 map whose other files are sound, into the loaded
// cell as the cell's load reads it, and builds what the map builds from it.
#include <algorithm>
#include <string>

#include "tools/mapwriter/MapWriter.h"
#include "world/MapOutdoor.h"
#include "world/Terrain.h"
#include "world/fuzz/FuzzFiles.h"

namespace world_fuzz {

// The map with one cell reloaded on demand, so that each input costs one cell, not a whole map.
class CFuzzMap : public CMapOutdoor {
 public:
  void ReloadFirstCell() {
    for (auto it = m_TerrainList.begin(); it != m_TerrainList.end(); ++it) {
      if (IsFirstCell(*it)) {
        CTerrain::Delete(*it);
        m_TerrainList.erase(it);
        break;
      }
    }
    // Each input is read anew, though the game would not read again a cell that failed while its map stands.
    m_FailedTerrainCells.clear();
    LoadTerrain(0, 0);
    AssignWindows();
  }
  // Reads the file under test into the loaded cell as the cell's load reads it, and builds again what the
  // load builds from it: the patches from the heights and the water, the layer masks from the tile map.
  // Nothing else of the cell depends on the file, so an input costs what its file costs, not a whole
  // cell. A height or tile map the loader refuses is refused before anything of the cell is written: the
  // cell stays as the last sound file made it (the game would drop a cell without its heights, and draw
  // one without its tile map bare). Any other file, or no cell loaded, loads the whole cell again.
  void ReloadFile(const std::string& file, const std::string& path) {
    CTerrain* first = nullptr;
    for (CTerrain* terrain : m_TerrainList)
      if (IsFirstCell(terrain)) first = terrain;
    if (!first) {
      ReloadFirstCell();
    } else if (file == "height.raw") {
      if (first->LoadHeightMap(path.c_str())) RebuildPatches(*first);
    } else if (file == "tile.raw") {
      first->LoadTerrainPaint(path.c_str());
    } else if (file == "water.wtr") {
      LoadWaterMap(first, path.c_str());
      RebuildPatches(*first);
    } else if (file == "attr.atr") {
      if (!first->LoadAttrMap(path.c_str())) first->ClearAttrMap();
    } else if (file == "shadowmap.raw") {
      first->LoadShadowMap(path.c_str());
    } else {
      ReloadFirstCell();
    }
  }

 private:
  static void RebuildPatches(CTerrain& terrain) {
    for (uint8_t y = 0; y < kPatchCountXY; ++y)
      for (uint8_t x = 0; x < kPatchCountXY; ++x) terrain.GetTerrainPatchPtr(x, y)->m_bNeedUpdate = 1;
    terrain.BuildTerrainPatches();
  }
  static bool IsFirstCell(const CTerrain* terrain) {
    uint16_t x, y;
    terrain->GetCoordinate(&x, &y);
    return x == 0 && y == 0;
  }
};

// A binary cell file is fuzzed as changes to a sound one, so that short inputs reach past the size
// checks: two bytes give a change of length, four more an offset, the rest is written there.
inline std::string MutatedFile(const std::string& sound, const uint8_t* bytes, size_t size) {
  if (size < 6) return sound.substr(0, size);
  const int32_t delta = int16_t(bytes[0] | bytes[1] << 8);
  std::string file = sound;
  file.resize(size_t(std::max<int64_t>(0, int64_t(sound.size()) + delta)));
  if (file.empty()) return file;
  const size_t at =
      (uint32_t(bytes[2]) | uint32_t(bytes[3]) << 8 | uint32_t(bytes[4]) << 16 | uint32_t(bytes[5]) << 24) %
      file.size();
  for (size_t i = 6; i < size && at + i - 6 < file.size(); ++i) file[at + i - 6] = char(bytes[i]);
  return file;
}

// The fuzzed maps: "fuzzmap", cells x cells, four ground textures, a lake in the first cell and a path
// across the whole map.
inline mapwriter::SMapDescription FuzzMap(int cells) {
  mapwriter::SMapDescription map;
  map.name = "fuzzmap";
  map.sizeX = map.sizeY = cells;
  map.textureSetName = "fuzzmap.txt";
  for (int i = 0; i < 4; ++i) {
    mapwriter::SGroundTexture texture;
    texture.file = "d:/drel work/t" + std::to_string(i) + ".tga";
    map.textures.push_back(texture);
  }
  map.lakes = {{12800, 12800, 9000, 300}};
  const float end = 25600.0f * float(cells);
  map.paths = {{0, 0, end, end, 800, 3}};
  return map;
}

inline int FuzzCellFile(const char* file, const uint8_t* bytes, size_t size) {
  struct SState {
    mapwriter::SMapDescription map = FuzzMap(2);
    CFuzzFiles files;
    CFuzzMap outdoor;
    std::string sound;  // the file under test as the map writer made it
    explicit SState(const char* file) : files(std::string("fuzzmap/000000/") + file) {
      mapwriter::FileMap written;
      mapwriter::WriteMapFiles(map, written);
      sound = written[std::string("fuzzmap/000000/") + file];
      for (auto& [path, content] : written) files.Add(path, content);
      outdoor.SetName("fuzzmap");
      outdoor.SetClock([] { return 0u; });
      outdoor.Load({100.0f, -100.0f, 0.0f});
    }
  };
  static SState state(file);
  const std::string path = std::string("fuzzmap/000000/") + file;
  if (path.size() > 4 && path.compare(path.size() - 4, 4, ".txt") == 0) {
    state.files.Set(bytes, size);
  } else {
    const std::string mutated = MutatedFile(state.sound, bytes, size);
    state.files.Set(reinterpret_cast<const uint8_t*>(mutated.data()), mutated.size());
  }
  // The cell under test is read among its neighbours, whose tile maps it also reads.
  state.outdoor.ReloadFile(file, path);
  int32_t water = 0;
  for (int y = 0; y < 25600; y += 997) {
    state.outdoor.GetTerrainHeight(float(y), float(y));
    state.outdoor.isAttrOn(y, y, 0x31);
    state.outdoor.GetWaterHeight(y, 25599 - y, &water);
    state.outdoor.GetShadowMapColor(float(y), float(y));
  }
  return 0;
}

}  // namespace world_fuzz
