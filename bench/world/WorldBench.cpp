// Cell loading on the sample map: the cell where the sample's trees, crate house, lamp and birds stand,
// with its placed objects (and a cell without objects), and the five cells a diagonal step across a cell
// corner brings in (that cell among them), each against the same cells loaded the plainest way in the same
// run: every file of the cell read and decoded in straight loops over flat arrays, the normals, the paint
// layers and the patches worked out from them, the object lines split on white space, and the objects
// handed to the area as they are (a tree or a building has no plainer way into the world). Each figure is
// the median of repetitions with its spread.
//
// Both sides load into one map, so whatever one side leaves behind the other finds; every timed round
// starts both from the same warm state, which is the state of a player crossing cells:
//  - A map's forest keeps each kind of tree it has placed until the map goes, and the resource manager
//    keeps a model or a picture for a while after its last user: the kinds a cell names are nearly always
//    held already when a player steps into it. Their first load is paid once a map, before the timed
//    rounds, by an untimed round; left in, it fell on whichever side placed them first (on the game's
//    side in every crossing, whose map is new each round).
//  - The process keeps the heap it has grown, as a client that has run for a while does. Left to the
//    allocator's defaults, the side that freed last handed the top of the heap back to the system and the
//    other side paid the page faults of taking it again each round.
//  - The two sides take turns at going first, so neither always finds the cell's files in the processor's
//    caches where the other left them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <malloc.h>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "actor/AttributeData.h"
#include "actor/ModelInstance.h"
#include "actor/ModelRenderer.h"
#include "actor/ModelThing.h"
#include "actor/ThingInstance.h"
#include "actor/tests/fixture/ModelFixture.h"
#include "bench/Repeated.h"
#include "bench/world/SampleMapFiles.h"
#include "core/MappedFileBlock.h"
#include "render/CollisionInstance.h"
#include "render/GraphicImage.h"
#include "render/GraphicImageInstance.h"
#include "render/modules/SceneModule.h"
#include "render/modules/TerrainModule.h"
#include "resource/FileLoaderThread.h"
#include "resource/PackFiles.h"
#include "resource/ResourceManager.h"
#include "resource/TivorPackManager.h"
#include "tools/mapwriter/MapWriter.h"
#include "world/Area.h"
#include "world/MapManager.h"
#include "world/MapOutdoor.h"
#include "world/Terrain.h"
#include "world/TextureSet.h"

namespace {

// Large blocks come from the heap and a freed top of the heap stays with the process.
[[maybe_unused]] const bool kHeapKept = mallopt(M_MMAP_THRESHOLD, 32 << 20) && mallopt(M_TRIM_THRESHOLD, 1 << 30);

class CNoBackgroundLoader : public IFileLoader {
 public:
  bool Request(const std::string&, bool, uint8_t) override { return false; }
  bool RaisePriority(const std::string&, uint8_t) override { return false; }
  bool PopFinished(std::unique_ptr<SFileLoadRequest>&) override { return false; }
  bool HasFinished() override { return false; }
  void SetThreadsPriority(int) override {}
};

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
  ~SSampleMap() {
    // The buildings' instances, their models and collision shapes wait in pools for the next cell; they
    // go as the game lets them go when it shuts down.
    CGraphicThingInstance::ClearPool();
    CGrannyModelInstance::ClearPool();
    CBaseCollisionInstance::ClearPools();
    SetModelRenderer(nullptr);
  }
  void RegisterProperties(CMapManager& manager) const { world_bench::RegisterSampleProperties(map, manager); }
};

uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
int32_t I32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// The lines of a text file, each split on white space, its first word in lower case.
std::vector<std::vector<std::string>> ReadWords(const std::string& path) {
  std::vector<std::vector<std::string>> lines;
  CMappedFileBlock block;
  if (!ReadFileThroughPacks(&block, path.c_str())) return lines;
  std::istringstream text(std::string(reinterpret_cast<const char*>(block.GetData()), block.GetSize()));
  std::string line;
  while (std::getline(text, line)) {
    std::istringstream words(line);
    std::vector<std::string> tokens;
    for (std::string word; words >> word;) tokens.push_back(word);
    if (tokens.empty()) continue;
    for (char& c : tokens[0]) c = char(std::tolower(static_cast<unsigned char>(c)));
    lines.push_back(std::move(tokens));
  }
  return lines;
}

// The area, given the object lines already read.
class CPlainArea : public CArea {
 public:
  void Place(CMapOutdoor* map, int16_t x, int16_t y, std::vector<SObjectData> objects) {
    SetMapOutdoor(map);
    SetCoordinate(uint16_t(x), uint16_t(y));
    m_ObjectDataVector = std::move(objects);
    CreateInstances();
  }
  size_t ObjectCount() const { return GetTreeList().size() + GetBuildingList().size(); }
};

// One cell loaded the plainest way.
struct SPlainCell {
  std::string areaName;
  std::vector<uint16_t> heights;
  std::vector<int8_t> normals;
  std::vector<uint8_t> water, attributes;
  std::vector<int32_t> waterHeights;
  std::vector<uint16_t> shadows;
  CGraphicImageInstance shadowPicture, miniMap;
  std::vector<std::shared_ptr<quorvan::bgfx_terrain::Mask>> masks;
  std::vector<std::shared_ptr<quorvan::bgfx_terrain::Patch>> patches;
  std::vector<std::shared_ptr<quorvan::bgfx_scene::WaterPatch>> waterPatches;
  std::unique_ptr<CPlainArea> area;

  ~SPlainCell() {
    shadowPicture.Destroy();
    miniMap.Destroy();
  }

  bool Load(CMapOutdoor& map, int16_t cx, int16_t cy) {
    const std::string folder = map.GetDataFolderName() + "\\" + mapwriter::CellFolderName(cx, cy) + "\\";
    for (const auto& line : ReadWords(folder + "areaproperty.txt"))
      if (line[0] == "areaname" && line.size() > 1) areaName = line[1];

    CMappedFileBlock block;
    if (!ReadFileThroughPacks(&block, (folder + "water.wtr").c_str())) return false;
    const uint8_t* bytes = block.GetData();
    water.assign(bytes + 7, bytes + CTerrainImpl::kWaterFileHeadSize);
    waterHeights.assign(256, -1);
    for (int i = 0; i < bytes[6]; ++i)
      waterHeights[i] = U16(bytes + CTerrainImpl::kWaterFileHeadSize + 2 * i);
    if (block.GetSize() == CTerrainImpl::kWaterFileHeadSize + 4u * bytes[6])
      for (int i = 0; i < bytes[6]; ++i)
        waterHeights[i] = I32(bytes + CTerrainImpl::kWaterFileHeadSize + 4 * i);

    if (!ReadFileThroughPacks(&block, (folder + "height.raw").c_str())) return false;
    heights.resize(kHeightMapSize * kHeightMapSize);
    for (size_t i = 0; i < heights.size(); ++i) heights[i] = U16(block.GetData() + 2 * i);
    const float scale = map.GetHeightScale();
    auto height = [&](int x, int y) { return float(heights[(y + 1) * kHeightMapSize + x + 1]); };
    normals.resize(kNormalMapSize * kNormalMapSize * 3);
    for (int y = 0; y < kNormalMapSize; ++y)
      for (int x = 0; x < kNormalMapSize; ++x) {
        const float dx = (height(x + 1, y) - height(x - 1, y)) * scale;
        const float dy = (height(x, y - 1) - height(x, y + 1)) * scale;
        const float f = 127.0f / std::sqrt(dx * dx + dy * dy + 400.0f * 400.0f);
        int8_t* n = &normals[(y * kNormalMapSize + x) * 3];
        n[0] = int8_t(std::floor(dx * f));
        n[1] = int8_t(std::floor(dy * f));
        n[2] = int8_t(std::floor(400.0f * f));
      }

    PaintLayers(map, folder, cx, cy);

    if (ReadFileThroughPacks(&block, (folder + "attr.atr").c_str()) && block.GetSize() > 6)
      attributes.assign(block.GetData() + 6, block.GetData() + block.GetSize());
    shadowPicture.AttachImage(GetResourceAsImage((folder + "shadowmap.dds").c_str()));
    if (ReadFileThroughPacks(&block, (folder + "shadowmap.raw").c_str())) {
      shadows.resize(block.GetSize() / 2);
      for (size_t i = 0; i < shadows.size(); ++i) shadows[i] = U16(block.GetData() + 2 * i);
    }
    miniMap.AttachImage(GetResourceAsImage((folder + "minimap.dds").c_str()));

    for (int py = 0; py < kPatchCountXY; ++py)
      for (int px = 0; px < kPatchCountXY; ++px) Patch(map, cx, cy, px, py);

    std::vector<CArea::SObjectData> objects;
    const CMapOutdoor* owner = &map;
    for (const std::string file : {"areadata.txt", "areaambiencedata.txt"}) {
      const bool ambience = file == "areaambiencedata.txt";
      for (const auto& line : ReadWords(folder + file)) {
        if (line[0].rfind("object", 0) != 0 || line[0] == "objectcount" || line.size() < (ambience ? 5u : 4u))
          continue;
        CArea::SObjectData data;
        data.position = {std::stof(line[1]), std::stof(line[2]), std::stof(line[3])};
        data.dwCRC = uint32_t(std::stoull(line[4]));
        if (ambience) {
          data.dwRange = uint32_t(std::stoul(line[5]));
          if (line.size() > 6) data.fMaxVolumeAreaPercentage = std::stof(line[6]);
        } else {
          if (line.size() > 5) {
            int a = 0, b = 0, c = 0;
            if (std::sscanf(line[5].c_str(), "%d#%d#%d", &a, &b, &c) == 3)
              data.fRotation[0] = float(a), data.fRotation[1] = float(b), data.fRotation[2] = float(c);
            else
              data.fRotation[2] = float(std::atoi(line[5].c_str()));
          }
          if (line.size() > 6) data.fHeightBias = std::stof(line[6]);
          for (size_t p = 0; p < 8 && 7 + p < line.size(); ++p)
            data.abyPortalID[p] = uint8_t(std::atoi(line[7 + p].c_str()));
        }
        CProperty* property = nullptr;
        if (owner->GetPropertyManager()->FindByCRC(data.dwCRC, &property)) objects.push_back(data);
      }
    }
    area = std::make_unique<CPlainArea>();
    area->Place(&map, cx, cy, std::move(objects));
    return true;
  }

  // The paint: the cell's tile map with a border from its neighbours, one mask a texture it uses.
  void PaintLayers(CMapOutdoor& map, const std::string& folder, int cx, int cy) {
    constexpr int kGrid = 262, kMask = 260;
    std::vector<uint8_t> around[3][3];
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const int x = std::clamp(cx + dx, 0, map.GetMapSizeX() - 1),
                  y = std::clamp(cy + dy, 0, map.GetMapSizeY() - 1);
        CMappedFileBlock block;
        const std::string path = dx == 0 && dy == 0 ? folder + "tile.raw"
                                                    : map.GetDataFolderName() + "\\" +
                                                          mapwriter::CellFolderName(x, y) + "\\tile.raw";
        std::vector<uint8_t>& tiles = around[dy + 1][dx + 1];
        if (ReadFileThroughPacks(&block, path.c_str()) && block.GetSize() >= uint64_t(kTileMapRawSize))
          tiles.assign(block.GetData(), block.GetData() + kTileMapRawSize);
        else
          tiles.assign(kTileMapRawSize, 0);
      }
    auto side = [](int e) { return e < 3 ? -1 : (e < 259 ? 0 : 1); };
    std::vector<uint8_t> grid(kGrid * kGrid);
    bool present[256] = {};
    for (int e = 0; e < kGrid; ++e)
      for (int k = 0; k < kGrid; ++k) {
        const int dy = std::clamp(cy + side(e), 0, map.GetMapSizeY() - 1) - cy;
        const int dx = std::clamp(cx + side(k), 0, map.GetMapSizeX() - 1) - cx;
        const int ty = std::clamp(e - 2 - 256 * dy, 0, kTileMapSize - 1);
        const int tx = std::clamp(k - 2 - 256 * dx, 0, kTileMapSize - 1);
        grid[e * kGrid + k] = around[dy + 1][dx + 1][ty * kTileMapSize + tx];
        present[grid[e * kGrid + k]] = true;
      }
    const uint32_t count = std::min<uint32_t>(GetCurrentTextureSet()->GetTextureCount(), 256);
    std::vector<uint8_t> mask(kMask * kMask), smoothed(kTileMapSize * kTileMapSize);
    for (uint32_t t = 1; t < count; ++t) {
      if (!present[t]) continue;
      for (int y = 0; y < kMask; ++y)
        for (int x = 0; x < kMask; ++x) {
          const int at = (y + 1) * kGrid + x + 1;
          bool on = grid[at] == t;
          if (!on && grid[at] > t)
            for (int dy = -1; dy <= 1; ++dy)
              for (int dx = -1; dx <= 1; ++dx) on = on || ((dx || dy) && grid[at + dy * kGrid + dx] == t);
          mask[y * kMask + x] = on ? 255 : 0;
        }
      bool any = false;
      for (int y = 0; y < kTileMapSize; ++y)
        for (int x = 0; x < kTileMapSize; ++x) {
          int sum = 0;
          for (int dy = 0; dy < 3; ++dy)
            for (int dx = 0; dx < 3; ++dx)
              if (dx != 1 || dy != 1) sum += mask[(y + dy) * kMask + x + dx];
          smoothed[y * kTileMapSize + x] = uint8_t((sum / 8 + mask[(y + 1) * kMask + x + 1]) / 2);
          any = any || smoothed[y * kTileMapSize + x] != 0;
        }
      if (any)
        masks.push_back(quorvan::bgfx_terrain::CreateMask(smoothed.data(), kTileMapSize, kTileMapSize));
    }
  }

  // One patch: its vertices lit by the sun, and a quad of water wherever the water stands above ground.
  void Patch(CMapOutdoor& map, int cx, int cy, int px, int py) {
    const float scale = map.GetHeightScale(), depthRange = map.GetPatchBuildParam();
    const Vector3 sun = CMapOutdoor::GetShadowSunDirection();
    const float minX = float(cx * kCellSize + px * 3200), minY = float(cy * kCellSize + py * 3200);
    auto height = [&](int x, int y) { return float(heights[(y + 1) * kHeightMapSize + x + 1]); };
    std::vector<quorvan::bgfx_terrain::Vertex> vertices;
    for (int r = 0; r <= kPatchXSize; ++r)
      for (int c = 0; c <= kPatchXSize; ++c) {
        const int i = px * kPatchXSize + c, j = py * kPatchXSize + r;
        const int8_t* nb = &normals[(j * kNormalMapSize + i) * 3];
        const Vector3 n{-float(nb[0]) / 127.0f, float(nb[1]) / 127.0f, float(nb[2]) / 127.0f};
        const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        const Vector3 m =
            length > 0.001f ? Vector3{n.x / length, n.y / length, n.z / length} : Vector3{0, 0, 1};
        float factor = 0.0f;
        if (m.z >= 0.45f) {
          const float t = std::clamp(2.0f * (-(sun.x * m.x + sun.y * m.y + sun.z * m.z) - 0.08f), 0.0f, 1.0f);
          factor = t * t * (3.0f - 2.0f * t);
        }
        vertices.push_back({minX + 200.0f * float(c), -(minY + 200.0f * float(r)), height(i, j) * scale,
                            factor, n.x, n.y, n.z});
      }
    patches.push_back(quorvan::bgfx_terrain::CreatePatch(vertices.data(), uint32_t(vertices.size())));

    std::vector<quorvan::bgfx_scene::WaterVertex> quads;
    for (int r = 0; r < kPatchXSize; ++r)
      for (int c = 0; c < kPatchXSize; ++c) {
        const int i = px * kPatchXSize + c, j = py * kPatchXSize + r;
        const uint8_t layer = water[j * kWaterMapSize + i];
        if (layer == 255 || waterHeights[layer] == -1) continue;
        const int32_t w = waterHeights[layer];
        auto alpha = [&](int x, int y) {
          return uint32_t(
              std::floor(std::clamp(float(w) - height(x, y), 0.0f, 0.8f * depthRange) / depthRange * 255.0f));
        };
        const uint32_t a00 = alpha(i, j), a01 = alpha(i, j + 1), a10 = alpha(i + 1, j),
                       a11 = alpha(i + 1, j + 1);
        if (!(a00 | a01 | a10 | a11)) continue;
        const float x = minX + 200.0f * float(c), y = minY + 200.0f * float(r), z = float(w) * scale;
        for (const auto& [vx, vy, a] : {std::tuple{x, y, a00},
                                        {x, y + 200.0f, a01},
                                        {x + 200.0f, y, a10},
                                        {x + 200.0f, y, a10},
                                        {x, y + 200.0f, a01},
                                        {x + 200.0f, y + 200.0f, a11}})
          quads.push_back({vx, -vy, z, a << 24 | 0xFFFFFFu});
      }
    if (!quads.empty())
      waterPatches.push_back(quorvan::bgfx_scene::CreateWaterPatch(quads.data(), uint32_t(quads.size())));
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
      if (ax == uint16_t(x) && ay == uint16_t(y))
        return area->GetTreeList().size() + area->GetBuildingList().size();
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

// Times the game's side and the plain side of one round, in the order given: the two take turns at going
// first, so neither always finds what the other left warm.
template <typename TGame, typename TPlain>
void TimeInTurn(bool plainFirst, TGame&& game, TPlain&& plain, double& gameSeconds, double& plainSeconds) {
  const auto timed = [](auto& work, double& seconds) {
    const auto t0 = std::chrono::steady_clock::now();
    work();
    seconds = Seconds(t0, std::chrono::steady_clock::now());
  };
  if (plainFirst) {
    timed(plain, plainSeconds);
    timed(game, gameSeconds);
  } else {
    timed(game, gameSeconds);
    timed(plain, plainSeconds);
  }
}

void BM_LoadOneCell(benchmark::State& state) {
  SSampleMap sample;
  CBenchMapManager manager;
  manager.Create();
  sample.RegisterProperties(manager);
  // Standing in cell (3, 0): the measured cell lies outside the window, loaded and dropped every round.
  const int16_t x = int16_t(state.range(0)), y = int16_t(state.range(1));
  if (!manager.LoadMap(sample.map.name, {89600.0f, 12800.0f, 0.0f})) {
    state.SkipWithError("the sample map does not load");
    return;
  }
  if (manager.Map().IsTerrainLoaded(x, y) || manager.Map().IsAreaLoaded(x, y)) {
    state.SkipWithError("the measured cell came in with the map");
    return;
  }
  double load = 0, plain = 0;
  size_t objects = 0, plainObjects = 0;
  // One round: both sides load the cell, in the order given, then both let it go again.
  auto round = [&](bool plainFirst) {
    auto cell = std::make_unique<SPlainCell>();
    bool loaded = false;
    double gameSeconds = 0, plainSeconds = 0;
    TimeInTurn(
        plainFirst,
        [&] {
          manager.Map().LoadTerrain(x, y);
          manager.Map().LoadArea(x, y);
        },
        [&] { loaded = cell->Load(manager.Map(), x, y); }, gameSeconds, plainSeconds);
    objects = manager.Map().ObjectCount(x, y);
    plainObjects = loaded ? cell->area->ObjectCount() : 0;
    cell.reset();
    manager.Map().DropCell(x, y);
    return std::pair{gameSeconds, plainSeconds};
  };
  round(false);  // the untimed round
  bool plainFirst = false;
  for (auto _ : state) {
    const auto [gameSeconds, plainSeconds] = round(plainFirst);
    plainFirst = !plainFirst;
    load += gameSeconds;
    plain += plainSeconds;
  }
  if (x == kObjectCellX && y == kObjectCellY && objects == 0) {
    state.SkipWithError("the cell did not place its objects");
    return;
  }
  if (plainObjects != objects) {
    state.SkipWithError("the plain load placed other objects");
    return;
  }
  const double n = double(state.iterations());
  state.counters["objects"] = double(objects);
  state.counters["cell_ms"] = load * 1000.0 / n;
  state.counters["plain_ms"] = plain * 1000.0 / n;
  state.counters["ratio"] = plain > 0 ? load / plain : 0.0;
}
BENCHMARK(BM_LoadOneCell)
    ->ArgNames({"x", "y"})
    ->Args({kObjectCellX, kObjectCellY})
    ->Args({kBareCellX, kBareCellY})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)
    ->Apply(Repeated<5>);

void BM_DiagonalCrossing(benchmark::State& state) {
  SSampleMap sample;
  double cross = 0, plain = 0;
  size_t objects = 0, plainObjects = 0;
  // One round: a new map, then both sides load the five cells in the order given. What went wrong, if
  // anything did.
  auto round = [&](bool plainFirst, double& crossSeconds, double& plainSeconds) -> const char* {
    // Standing in the corner cell (3, 3), then one step into cell (2, 2): row 1 and column 1 come in,
    // the object cell (1, 1) with them.
    CBenchMapManager manager;
    manager.Create();
    sample.RegisterProperties(manager);
    if (!manager.LoadMap(sample.map.name, {76800.0f + 100.0f, 76800.0f + 100.0f, 0.0f}))
      return "the sample map does not load";
    // This map's forest already holds the object cell's trees, as it does for a player who has walked
    // the map before.
    SPlainCell().Load(manager.Map(), kObjectCellX, kObjectCellY);
    std::vector<std::unique_ptr<SPlainCell>> cells;
    for (int i = 0; i < 5; ++i) cells.push_back(std::make_unique<SPlainCell>());
    TimeInTurn(
        plainFirst, [&] { manager.UpdateLoad({76800.0f - 100.0f, 76800.0f - 100.0f, 0.0f}); },
        [&] {
          size_t next = 0;
          for (const auto& [x, y] : {std::pair{1, 1}, {2, 1}, {3, 1}, {1, 2}, {1, 3}})
            cells[next++]->Load(manager.Map(), int16_t(x), int16_t(y));
        },
        crossSeconds, plainSeconds);
    plainObjects = cells[0]->area ? cells[0]->area->ObjectCount() : 0;
    cells.clear();
    if (manager.Map().GetTerrainList().size() != 9) return "the crossing did not load five cells";
    objects = manager.Map().ObjectCount(kObjectCellX, kObjectCellY);
    return nullptr;
  };
  double crossSeconds = 0, plainSeconds = 0;
  // The untimed round: the models and pictures of the five cells stay loaded from here on.
  if (const char* error = round(false, crossSeconds, plainSeconds)) {
    state.SkipWithError(error);
    return;
  }
  bool plainFirst = false;
  for (auto _ : state) {
    if (const char* error = round(plainFirst, crossSeconds, plainSeconds)) {
      state.SkipWithError(error);
      return;
    }
    plainFirst = !plainFirst;
    cross += crossSeconds;
    plain += plainSeconds;
  }
  if (objects == 0) {
    state.SkipWithError("the object cell did not place its objects");
    return;
  }
  if (plainObjects != objects) {
    state.SkipWithError("the plain load placed other objects");
    return;
  }
  const double n = double(state.iterations());
  state.counters["objects"] = double(objects);
  state.counters["crossing_ms"] = cross * 1000.0 / n;
  state.counters["plain_ms"] = plain * 1000.0 / n;
  state.counters["ratio"] = plain > 0 ? cross / plain : 0.0;
}
BENCHMARK(BM_DiagonalCrossing)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Apply(Repeated<5>);

}  // namespace
