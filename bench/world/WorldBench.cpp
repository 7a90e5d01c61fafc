// Cell loading on the sample map: one cell, and the five cells a diagonal step across a cell corner
// brings in, each against reading the same files' bytes alone in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "core/MappedFileBlock.h"
#include "render/GraphicImage.h"
#include "render/GraphicImageInstance.h"
#include "resource/FileLoaderThread.h"
#include "resource/PackFiles.h"
#include "resource/ResourceManager.h"
#include "resource/TivorPackManager.h"
#include "tools/mapwriter/MapWriter.h"
#include "world/MapManager.h"
#include "world/MapOutdoor.h"
#include "world/Terrain.h"

namespace {

class CNoBackgroundLoader : public IFileLoader {
 public:
  bool Request(const std::string&, bool, uint8_t) override { return false; }
  bool RaisePriority(const std::string&, uint8_t) override { return false; }
  bool PopFinished(std::unique_ptr<SFileLoadRequest>&) override { return false; }
  bool HasFinished() override { return false; }
  void SetThreadsPriority(int) override {}
};

const char* const kCellFiles[] = {"areaproperty.txt", "height.raw",    "tile.raw",      "attr.atr",
                                  "water.wtr",        "shadowmap.raw", "shadowmap.dds", "minimap.dds"};

// The sample map's files in memory behind a pack manager and a resource manager.
struct SSampleMap {
  mapwriter::SMapDescription map = mapwriter::SampleMapDescription();
  mapwriter::FileMap files;
  std::unique_ptr<CTivorPackManager> packs;
  CNoBackgroundLoader loader;
  std::unique_ptr<CResourceManager> resources;

  SSampleMap() {
    mapwriter::WriteMapFiles(map, files);
    const uint8_t magenta[3] = {255, 0, 255};
    files["drel work/special/error.tga"] = mapwriter::GroundTexturePicture(magenta, 4, 1);
    packs = std::make_unique<CTivorPackManager>([this](const std::string& path, CMappedFileBlock* block) {
      auto it = files.find(path);
      if (it == files.end()) return false;
      if (block) block->AttachMemory(static_cast<uint32_t>(it->second.size()), it->second.data());
      return true;
    });
    resources = std::make_unique<CResourceManager>(&loader);
    for (const char* extension : {"tga", "dds"})
      resources->RegisterFactory(extension,
                                 [](const char* path) -> CResource* { return new CGraphicImage(path); });
  }
  // Reads the bytes of every file of the cell, as loading it does, and nothing more.
  size_t ReadCellBytes(int cx, int cy) {
    size_t total = 0;
    for (const char* file : kCellFiles) {
      CMappedFileBlock block;
      const std::string path = map.name + "\\" + mapwriter::CellFolderName(cx, cy) + "\\" + file;
      if (ReadFileThroughPacks(&block, path.c_str())) {
        const uint8_t* bytes = block.GetData();
        for (uint64_t i = 0; i < block.GetSize(); i += 64) total += bytes[i];
      }
    }
    return total;
  }
};

// The outdoor map with a way to drop one cell again, so that the same cell can be loaded each round.
class CBenchMap : public CMapOutdoor {
 public:
  void DropTerrain(int16_t x, int16_t y) {
    for (auto it = m_TerrainList.begin(); it != m_TerrainList.end(); ++it) {
      uint16_t tx, ty;
      (*it)->GetCoordinate(&tx, &ty);
      if (tx == uint16_t(x) && ty == uint16_t(y)) {
        CTerrain::Delete(*it);
        m_TerrainList.erase(it);
        return;
      }
    }
  }
};

class CBenchMapManager : public CMapManager {
 public:
  CMapOutdoor* AllocMap() override { return new CBenchMap(); }
  CBenchMap& Map() { return static_cast<CBenchMap&>(*GetCurrentMap()); }
};

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

void BM_LoadOneCell(benchmark::State& state) {
  SSampleMap sample;
  CBenchMapManager manager;
  manager.Create();
  if (!manager.LoadMap(sample.map.name, {12800.0f, 12800.0f, 0.0f})) {
    state.SkipWithError("the sample map does not load");
    return;
  }
  // Cell (2, 2) lies outside the window of cell (0, 0): loaded and dropped every round.
  double load = 0, read = 0;
  size_t sink = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    manager.Map().LoadTerrain(2, 2);
    const auto t1 = std::chrono::steady_clock::now();
    sink += sample.ReadCellBytes(2, 2);
    const auto t2 = std::chrono::steady_clock::now();
    manager.Map().DropTerrain(2, 2);
    load += Seconds(t0, t1);
    read += Seconds(t1, t2);
  }
  benchmark::DoNotOptimize(sink);
  const double n = double(state.iterations());
  state.counters["cell_ms"] = load * 1000.0 / n;
  state.counters["bytes_ms"] = read * 1000.0 / n;
  state.counters["ratio"] = read > 0 ? load / read : 0.0;
}
BENCHMARK(BM_LoadOneCell)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_DiagonalCrossing(benchmark::State& state) {
  SSampleMap sample;
  double cross = 0, read = 0;
  size_t sink = 0;
  for (auto _ : state) {
    // Standing in cell (1, 1), then one step into cell (2, 2): row 3 and column 3 come in.
    CBenchMapManager manager;
    manager.Create();
    if (!manager.LoadMap(sample.map.name, {25600.0f + 25500.0f, 25600.0f + 25500.0f, 0.0f})) {
      state.SkipWithError("the sample map does not load");
      return;
    }
    const auto t0 = std::chrono::steady_clock::now();
    manager.UpdateLoad({51200.0f + 100.0f, 51200.0f + 100.0f, 0.0f});
    const auto t1 = std::chrono::steady_clock::now();
    for (const auto& [x, y] : {std::pair{3, 1}, {3, 2}, {1, 3}, {2, 3}, {3, 3}})
      sink += sample.ReadCellBytes(x, y);
    const auto t2 = std::chrono::steady_clock::now();
    if (manager.Map().GetTerrainList().size() != 14) {
      state.SkipWithError("the crossing did not load five cells");
      return;
    }
    cross += Seconds(t0, t1);
    read += Seconds(t1, t2);
  }
  benchmark::DoNotOptimize(sink);
  const double n = double(state.iterations());
  state.counters["crossing_ms"] = cross * 1000.0 / n;
  state.counters["bytes_ms"] = read * 1000.0 / n;
  state.counters["ratio"] = read > 0 ? cross / read : 0.0;
}
BENCHMARK(BM_DiagonalCrossing)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
