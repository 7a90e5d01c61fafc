// Height queries on the sample map with placed objects standing on it: one frame's worth of queries by
// walking characters and what stands around them, through the height cache and without it, against the
// bare terrain height of the same points in the same run. Reports nanoseconds per query, the ratios to
// the terrain height and the share of cached queries that the cache answered.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "actor/AttributeData.h"
#include "actor/ThingInstance.h"
#include "actor/tests/AttributeFiles.h"
#include "core/MappedFileBlock.h"
#include "render/CullingManager.h"
#include "render/GraphicImage.h"
#include "resource/FileLoaderThread.h"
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
};

// A building with a walkable height mesh: a 600 x 600 floor of two triangles at its own height.
class CBuilding : public CGraphicThingInstance {
 public:
  CBuilding(CAttributeData* data, float x, float y, float z) : m_centre{x, y, z} {
    m_height.SetAttributeData(data);
    Matrix4 at = Matrix4Identity();
    at.m[3][0] = x, at.m[3][1] = y, at.m[3][2] = z;
    m_height.SetTransform(at);
    SetHeightInstance(&m_height);
    RegisterToCulling();
  }
  ~CBuilding() override {
    SetHeightInstance(nullptr);
    m_height.Clear();
  }
  void GetBoundingSphere(Vector3& centre, float& radius) override {
    centre = m_centre;
    radius = 450.0f;
  }

 private:
  CAttributeInstance m_height;
  Vector3 m_centre;
};

// The map with a look at how many heights its cache holds: a query that leaves the count alone was
// answered by the cache (a miss always adds a height or empties a full bucket).
class CCountingMap : public CMapOutdoor {
 public:
  size_t CachedHeights() const {
    size_t n = 0;
    for (const auto& bucket : m_HeightCache) n += bucket.size();
    return n;
  }
};

class CCountingMapManager : public CMapManager {
 public:
  CMapOutdoor* AllocMap() override { return new CCountingMap(); }
};

double Nanoseconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double, std::nano>(b - a).count();
}

// Walkers that each move a few units a frame, and ten queries a walker (the character, its shadow, its
// effects and the items at its feet) within eight units of it.
struct SQueries {
  static constexpr int kWalkers = 1000;
  static constexpr int kPerWalker = 10;
  std::vector<float> x, y, heading;
  std::vector<float> points;  // x, y pairs of this frame
  std::mt19937 random{7};

  SQueries() {
    std::uniform_real_distribution<float> across(26000.0f, 51000.0f), turn(0.0f, 6.2831853f);
    for (int i = 0; i < kWalkers; ++i) {
      x.push_back(across(random));
      y.push_back(across(random));
      heading.push_back(turn(random));
    }
    points.resize(size_t(kWalkers) * kPerWalker * 2);
  }
  void NextFrame() {
    std::uniform_real_distribution<float> offset(-8.0f, 8.0f);
    size_t k = 0;
    for (int i = 0; i < kWalkers; ++i) {
      x[i] = std::fmod(x[i] + 3.0f * std::cos(heading[i]) - 26000.0f + 25000.0f, 25000.0f) + 26000.0f;
      y[i] = std::fmod(y[i] + 3.0f * std::sin(heading[i]) - 26000.0f + 25000.0f, 25000.0f) + 26000.0f;
      for (int j = 0; j < kPerWalker; ++j) {
        points[k++] = x[i] + (j ? offset(random) : 0.0f);
        points[k++] = y[i] + (j ? offset(random) : 0.0f);
      }
    }
  }
  size_t Count() const { return points.size() / 2; }
};

void BM_HeightQueries(benchmark::State& state) {
  SSampleMap sample;
  CCullingManager culling;
  CCountingMapManager manager;
  manager.Create();
  // The centre of cell (1, 1): its window covers the walkers' square.
  if (!manager.LoadMap(sample.map.name, {38400.0f, 38400.0f, 0.0f})) {
    state.SkipWithError("the sample map does not load");
    return;
  }
  CCountingMap& map = static_cast<CCountingMap&>(*manager.GetCurrentMap());
  manager.UpdateLoad({38400.0f, 38400.0f, 0.0f});  // the first frame's step turns the cache on

  CAttributeFileBuilder file;
  file.meshes.push_back(
      {"floor",
       {{-300, -300, 0}, {300, -300, 0}, {-300, 300, 0}, {300, -300, 0}, {300, 300, 0}, {-300, 300, 0}}});
  const std::vector<uint8_t> bytes = file.Build();
  CAttributeData floor("floor.mdatr");
  if (!floor.LoadFromMemory(uint32_t(bytes.size()), bytes.data())) {
    state.SkipWithError("the floor's attribute file does not load");
    return;
  }
  // 400 buildings over the walkers' square, their floors 50 units above the ground.
  std::vector<std::unique_ptr<CBuilding>> buildings;
  std::mt19937 random(11);
  std::uniform_real_distribution<float> across(26000.0f, 51000.0f);
  for (int i = 0; i < 400; ++i) {
    const float bx = across(random), by = across(random);
    buildings.push_back(std::make_unique<CBuilding>(&floor, bx, -by, map.GetTerrainHeight(bx, by) + 50.0f));
  }
  // The tree settles over a few frames, as it does in the game.
  for (int frame = 0; frame < 100; ++frame) culling.ProcessPending();

  SQueries queries;
  double cached = 0, uncached = 0, terrain = 0;
  float sink = 0;
  uint64_t asked = 0, answeredByCache = 0;
  for (auto _ : state) {
    queries.NextFrame();
    const float* p = queries.points.data();
    const size_t n = queries.Count();
    const auto t0 = std::chrono::steady_clock::now();
    for (size_t i = 0; i < n; ++i) sink += map.LookupHeightWithCache(p[2 * i], p[2 * i + 1]);
    const auto t1 = std::chrono::steady_clock::now();
    for (size_t i = 0; i < n; ++i) sink += map.GetHeight(p[2 * i], p[2 * i + 1]);
    const auto t2 = std::chrono::steady_clock::now();
    for (size_t i = 0; i < n; ++i) sink += map.GetTerrainHeight(p[2 * i], p[2 * i + 1]);
    const auto t3 = std::chrono::steady_clock::now();
    cached += Nanoseconds(t0, t1);
    uncached += Nanoseconds(t1, t2);
    terrain += Nanoseconds(t2, t3);
    asked += n;
  }
  benchmark::DoNotOptimize(sink);

  // The hit rate, from a second, untimed pass over a second of fresh frames.
  uint64_t counted = 0;
  for (int frame = 0; frame < 60; ++frame) {
    queries.NextFrame();
    const float* p = queries.points.data();
    for (size_t i = 0; i < queries.Count(); ++i) {
      const size_t before = map.CachedHeights();
      sink += map.LookupHeightWithCache(p[2 * i], p[2 * i + 1]);
      if (map.CachedHeights() == before) ++answeredByCache;
      ++counted;
    }
  }
  benchmark::DoNotOptimize(sink);
  const double perQuery = double(asked);
  state.counters["cached_ns"] = cached / perQuery;
  state.counters["uncached_ns"] = uncached / perQuery;
  state.counters["terrain_ns"] = terrain / perQuery;
  state.counters["cached_ratio"] = terrain > 0 ? cached / terrain : 0.0;
  state.counters["uncached_ratio"] = terrain > 0 ? uncached / terrain : 0.0;
  state.counters["hit_rate"] = counted ? double(answeredByCache) / double(counted) : 0.0;
  state.counters["queries_per_frame"] = double(queries.Count());
}
BENCHMARK(BM_HeightQueries)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
