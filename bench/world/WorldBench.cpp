// Cell loading on the sample map: the cell where the sample's trees, crate house, lamp and birds stand,
// with its placed objects (and a cell without objects), and the five cells a diagonal step across a cell corner brings in (that cell
// among them), each against reading the same files' bytes alone in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "actor/AttributeData.h"
#include "actor/ModelRenderer.h"
#include "actor/ModelThing.h"
#include "actor/tests/fixture/ModelFixture.h"
#include "core/MappedFileBlock.h"
#include "render/GraphicImage.h"
#include "render/GraphicImageInstance.h"
#include "resource/FileLoaderThread.h"
#include "resource/PackFiles.h"
#include "resource/ResourceManager.h"
#include "resource/TivorPackManager.h"
#include "bench/world/SampleMapFiles.h"
#include "tools/mapwriter/MapWriter.h"
#include "world/Area.h"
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
                                  "water.wtr",        "shadowmap.raw", "shadowmap.dds", "minimap.dds",
                                  "areadata.txt",     "areaambiencedata.txt"};

// The cell that holds every placed object of the sample map.
constexpr int16_t kObjectCellX = 1, kObjectCellY = 1;
// A cell with no placed object, for comparison.
constexpr int16_t kBareCellX = 2, kBareCellY = 2;

// The sample map's files, with the trees and the crate house its objects name, in memory behind a pack
// manager and a resource manager.
struct SSampleMap {
  mapwriter::SMapDescription map = mapwriter::SampleMapDescription();
  mapwriter::FileMap files;
  std::unique_ptr<CTivorPackManager> packs;
  CNoBackgroundLoader loader;
  std::unique_ptr<CResourceManager> resources;
  // Meshes keep their sizes only: the renderer's work is no part of loading a cell.
  model_fixture::CCpuMeshRenderer renderer;

  SSampleMap() {
    SetModelRenderer(&renderer);
    world_bench::WriteSampleMapFiles(map, files);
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
    resources->RegisterFactory("gr2", &CGraphicThing::Create);
    resources->RegisterFactory("mdatr",
                               [](const char* path) -> CResource* { return new CAttributeData(path); });
  }
  ~SSampleMap() { SetModelRenderer(nullptr); }
  void RegisterProperties(CMapManager& manager) const { world_bench::RegisterSampleProperties(map, manager); }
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
  void DropCell(int16_t x, int16_t y) {
    for (auto it = m_TerrainList.begin(); it != m_TerrainList.end(); ++it) {
      uint16_t tx, ty;
      (*it)->GetCoordinate(&tx, &ty);
      if (tx == uint16_t(x) && ty == uint16_t(y)) {
        CTerrain::Delete(*it);
        m_TerrainList.erase(it);
        break;
      }
    }
    for (auto it = m_AreaList.begin(); it != m_AreaList.end(); ++it) {
      uint16_t ax, ay;
      (*it)->GetCoordinate(&ax, &ay);
      if (ax == uint16_t(x) && ay == uint16_t(y)) {
        CArea::Delete(*it);
        m_AreaList.erase(it);
        break;
      }
    }
  }
  // The trees and buildings the cell placed (its effects and sounds come in as the player nears them).
  size_t ObjectCount(int16_t x, int16_t y) const {
    for (const CArea* area : m_AreaList) {
      uint16_t ax, ay;
      area->GetCoordinate(&ax, &ay);
      if (ax == uint16_t(x) && ay == uint16_t(y)) return area->GetTreeList().size() + area->GetBuildingList().size();
    }
    return 0;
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
  sample.RegisterProperties(manager);
  // Standing in cell (3, 3): the measured cell lies outside the window, loaded and dropped every round.
  const int16_t x = int16_t(state.range(0)), y = int16_t(state.range(1));
  if (!manager.LoadMap(sample.map.name, {89600.0f, 89600.0f, 0.0f})) {
    state.SkipWithError("the sample map does not load");
    return;
  }
  double load = 0, read = 0;
  size_t sink = 0, objects = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    manager.Map().LoadTerrain(x, y);
    manager.Map().LoadArea(x, y);
    const auto t1 = std::chrono::steady_clock::now();
    sink += sample.ReadCellBytes(x, y);
    const auto t2 = std::chrono::steady_clock::now();
    objects = manager.Map().ObjectCount(x, y);
    manager.Map().DropCell(x, y);
    load += Seconds(t0, t1);
    read += Seconds(t1, t2);
  }
  benchmark::DoNotOptimize(sink);
  if (x == kObjectCellX && y == kObjectCellY && objects == 0) {
    state.SkipWithError("the cell did not place its objects");
    return;
  }
  const double n = double(state.iterations());
  state.counters["objects"] = double(objects);
  state.counters["cell_ms"] = load * 1000.0 / n;
  state.counters["bytes_ms"] = read * 1000.0 / n;
  state.counters["ratio"] = read > 0 ? load / read : 0.0;
}
BENCHMARK(BM_LoadOneCell)
    ->ArgNames({"x", "y"})
    ->Args({kObjectCellX, kObjectCellY})
    ->Args({kBareCellX, kBareCellY})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

void BM_DiagonalCrossing(benchmark::State& state) {
  SSampleMap sample;
  double cross = 0, read = 0;
  size_t sink = 0;
  size_t objects = 0;
  for (auto _ : state) {
    // Standing in the corner cell (3, 3), then one step into cell (2, 2): row 1 and column 1 come in,
    // the object cell (1, 1) with them.
    CBenchMapManager manager;
    manager.Create();
    sample.RegisterProperties(manager);
    if (!manager.LoadMap(sample.map.name, {76800.0f + 100.0f, 76800.0f + 100.0f, 0.0f})) {
      state.SkipWithError("the sample map does not load");
      return;
    }
    const auto t0 = std::chrono::steady_clock::now();
    manager.UpdateLoad({76800.0f - 100.0f, 76800.0f - 100.0f, 0.0f});
    const auto t1 = std::chrono::steady_clock::now();
    for (const auto& [x, y] : {std::pair{1, 1}, {2, 1}, {3, 1}, {1, 2}, {1, 3}}) sink += sample.ReadCellBytes(x, y);
    const auto t2 = std::chrono::steady_clock::now();
    if (manager.Map().GetTerrainList().size() != 9) {
      state.SkipWithError("the crossing did not load five cells");
      return;
    }
    objects = manager.Map().ObjectCount(kObjectCellX, kObjectCellY);
    cross += Seconds(t0, t1);
    read += Seconds(t1, t2);
  }
  benchmark::DoNotOptimize(sink);
  if (objects == 0) {
    state.SkipWithError("the object cell did not place its objects");
    return;
  }
  const double n = double(state.iterations());
  state.counters["objects"] = double(objects);
  state.counters["crossing_ms"] = cross * 1000.0 / n;
  state.counters["bytes_ms"] = read * 1000.0 / n;
  state.counters["ratio"] = read > 0 ? cross / read : 0.0;
}
BENCHMARK(BM_DiagonalCrossing)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
