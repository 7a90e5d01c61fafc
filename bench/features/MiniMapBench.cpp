// The minimap's per-frame rebuild in a crowded town: 1,000 characters (players, NPCs and monsters) around
// the main character, half of them inside the circle, with two moving markers and two server way points,
// against a bare pass over the same characters that reads each position and tests it against the circle.
// The counters are milliseconds per frame of each and "ratio", the rebuild's time over the bare pass's.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>

#include "bench/FrameRatio.h"
#include "character/InstanceBase.h"
#include "character/PythonCharacterManager.h"
#include "features/PythonMiniMap.h"
#include "world/MapManager.h"

namespace {

constexpr uint32_t kCharacters = 1000;
constexpr float kCentre = 50000.0f;

struct STown {
  STown() {
    maps.Create();
    characters = std::make_unique<CPythonCharacterManager>(1, CPythonCharacterManager::SkinStep{});
    miniMap = std::make_unique<CPythonMiniMap>(&maps);
    miniMap->SetClock([this] { return now; });
    std::mt19937 random(11);
    // Scale 2 shows 6,400 units around the centre; the town spreads over twice that.
    std::uniform_real_distribution<float> offset(-9000.0f, 9000.0f);
    const uint8_t types[] = {CInstanceBase::TYPE_PC, CInstanceBase::TYPE_NPC, CInstanceBase::TYPE_ENEMY};
    for (uint32_t vid = 1; vid <= kCharacters; ++vid) {
      CInstanceBase* instance = characters->RegisterInstance(vid);
      instance->SetVirtualID(vid);
      instance->SetInstanceType(vid == 1 ? uint8_t(CInstanceBase::TYPE_PC) : types[vid % 3]);
      instance->SetNameString("c" + std::to_string(vid));
      const float x = vid == 1 ? kCentre : kCentre + offset(random);
      const float y = vid == 1 ? kCentre : kCentre + offset(random);
      instance->SetPixelPosition(Vector3{x, y, 0.0f});
    }
    characters->SetMainInstance(1);
    miniMap->AddMovingMarker(1, kCentre, kCentre);
    miniMap->RetargetMovingMarker(1, kCentre + 2000, kCentre);
    miniMap->AddMovingMarker(2, kCentre - 1000, kCentre);
    miniMap->AddServerWayPoint(1, "follow", 500);
    miniMap->AddServerWayPoint(2, "still");
  }
  ~STown() {
    miniMap.reset();
    characters.reset();
    maps.Destroy();
  }

  // The least a rebuild can do: read every position and test it against the circle.
  void BarePass() {
    const float radius = 64.0f, scale = 2.0f;
    for (const auto& [vid, instance] : characters->GetLiveInstances()) {
      const Vector3 p = instance->GetPixelPosition();
      const float dx = (p.x - kCentre) * 0.005f * scale, dy = (p.y - kCentre) * 0.005f * scale;
      if (std::sqrt(dx * dx + dy * dy) < radius) ++inside;
    }
    benchmark::DoNotOptimize(inside);
  }

  CMapManager maps;
  std::unique_ptr<CPythonCharacterManager> characters;
  std::unique_ptr<CPythonMiniMap> miniMap;
  uint32_t now = 1000;
  uint32_t inside = 0;
};

void BM_MarkRebuild(benchmark::State& state) {
  STown town;
  RunFrameRatio(
      state, "rebuild_ms",
      [&] {
        town.now += 16;
        town.miniMap->Update(kCentre, kCentre);
      },
      "bare_ms", [&] { town.BarePass(); });
}

}  // namespace

BENCHMARK(BM_MarkRebuild)->Unit(benchmark::kMillisecond)->UseRealTime();
