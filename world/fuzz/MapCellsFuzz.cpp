// A map with cells left out, whole or a file at a time, or with a file cut short, entered and walked over
// as the game's background does it: the map manager loads the map where the walk starts (and again at the
// next step while no map stands, as a warp elsewhere would), then each step streams the cells around the
// player and their areas, and the ground under and around the player is asked for. A map that cannot be
// entered there fails to load; nothing may crash, and a cell without its ground is never walked into.
//
// Input: for each of the 3 x 3 cells in turn, 16 bits (little-endian): the low ten leave out the cell's
// files of kCellFiles, each its bit; the next four name one of them to cut short (10 and over: none) and
// the top two how short (to a quarter, a half, three quarters, all but its last byte). The rest is the
// walk, two bytes a step (x, y), each step somewhere on the map or a little past its edges.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/mapwriter/MapWriter.h"
#include "world/MapManager.h"
#include "world/MapOutdoor.h"
#include "world/fuzz/CellFuzz.h"
#include "world/fuzz/FuzzFiles.h"

namespace {

constexpr int kCells = 3;
constexpr size_t kMaxSteps = 24;

const char* const kCellFiles[10] = {"areaproperty.txt", "height.raw",    "tile.raw",    "attr.atr",
                                    "water.wtr",        "shadowmap.raw", "shadowmap.dds", "minimap.dds",
                                    "areadata.txt",     "areaambiencedata.txt"};

// The map's files as the map writer makes them, made once.
const mapwriter::FileMap& SoundMap() {
  static const mapwriter::FileMap files = [] {
    mapwriter::FileMap written;
    mapwriter::WriteMapFiles(world_fuzz::FuzzMap(kCells), written);
    return written;
  }();
  return files;
}

// Which file of which cell the path names; false for a file of the map's own.
bool CellFileOf(const std::string& path, int* cell, int* file) {
  for (int cy = 0; cy < kCells; ++cy) {
    for (int cx = 0; cx < kCells; ++cx) {
      const std::string folder = "fuzzmap/" + mapwriter::CellFolderName(cx, cy) + "/";
      if (path.compare(0, folder.size(), folder) != 0) continue;
      for (int f = 0; f < int(std::size(kCellFiles)); ++f) {
        if (path.compare(folder.size(), std::string::npos, kCellFiles[f]) == 0) {
          *cell = cy * kCells + cx;
          *file = f;
          return true;
        }
      }
    }
  }
  return false;
}

// The ground the game asks for around the player.
void AskAround(CMapManager& manager, float x, float y) {
  for (const float d : {0.0f, 150.0f, 1000.0f}) {
    manager.GetHeight(x + d, y - d);
    manager.GetTerrainHeight(x - d, y + d);
    int32_t water = 0;
    manager.GetWaterHeight(int32_t(x + d), int32_t(y + d), &water);
    Vector3 normal;
    manager.GetTerrainNormal(int32_t(x - d), int32_t(y - d), &normal);
    manager.isAttrOn(x + d, y, 0x01);
    manager.IsBlockedAt(int32_t(x), int32_t(y + d));
    manager.GetShadowMapColor(x, y - d);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kMasks = size_t(kCells) * kCells * 2;
  if (size < kMasks || size > kMasks + 2 * kMaxSteps) return 0;
  uint16_t masks[kCells * kCells];
  for (int i = 0; i < kCells * kCells; ++i) masks[i] = uint16_t(data[2 * i] | data[2 * i + 1] << 8);

  // The installation of this input: the map's own files whole, each cell's as its mask leaves them. Made
  // afresh, so that nothing a cell read before (its pictures, kept by the resource manager) stands in for
  // what is left out now.
  world_fuzz::CFuzzFiles files("");
  for (const auto& [path, bytes] : SoundMap()) {
    int cell = 0, file = 0;
    if (!CellFileOf(path, &cell, &file)) {
      files.Add(path, bytes);
      continue;
    }
    if (masks[cell] & (1u << file)) continue;
    std::string kept = bytes;
    if (((masks[cell] >> 10) & 0xF) == unsigned(file)) {
      const unsigned how = masks[cell] >> 14;
      kept.resize(how == 3 ? (kept.empty() ? 0 : kept.size() - 1) : kept.size() * (how + 1) / 4);
    }
    files.Add(path, std::move(kept));
  }

  CMapManager manager;
  manager.Create();
  manager.GetCurrentMap()->SetClock([] { return 0u; });
  const size_t steps = (size - kMasks) / 2;
  for (size_t step = 0; step < std::max<size_t>(steps, 1); ++step) {
    // The centre when there is no walk; else from a cell's width before the map to one after it.
    const uint8_t* at = data + kMasks + 2 * step;
    const float span = float(kCellSize) * (kCells + 2) / 255.0f;
    const float x = steps ? float(at[0]) * span - float(kCellSize) : float(kCellSize) * kCells / 2;
    const float y = steps ? float(at[1]) * span - float(kCellSize) : float(kCellSize) * kCells / 2;
    const TMapPosition position{x, y, 0.0f};
    if (!manager.IsMapLoaded()) {
      if (!manager.LoadMap("fuzzmap", position)) continue;
    } else {
      manager.UpdateLoad(position);
      manager.UpdateAreas(position);
    }
    AskAround(manager, x, y);
  }
  return 0;
}
