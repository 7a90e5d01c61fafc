// A frame of the text tails with 200 item names dropped on one spot and 200 character names in a crowd:
// distances, the shown sets, projection and the arrangement that stacks the item names, against the
// projection alone of the same tails (the "ratio" is what choosing, showing and arranging add to it).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "actor/ModelRenderer.h"
#include "actor/RaceData.h"
#include "actor/RaceDefinition.h"
#include "actor/RaceManager.h"
#include "actor/RaceMotionData.h"
#include "actor/tests/fixture/ModelFixture.h"
#include "actor/tests/fixture/SampleActor.h"
#include "bench/FrameRatio.h"
#include "character/PythonCharacterManager.h"
#include "character/PythonTextTail.h"
#include "character/tests/TextTailTestSupport.h"
#include "core/GroupTextParser.h"
#include "core/TextFileLoader.h"
#include "effect/EffectData.h"
#include "effect/EffectInstance.h"
#include "effect/EffectManager.h"
#include "effect/EffectServices.h"
#include "effect/GameEventManager.h"
#include "resource/ResourceManager.h"
#include "resource/TivorPackManager.h"

namespace {

constexpr uint32_t kCharacters = 200;
constexpr uint32_t kItems = 200;

class CBenchEffectClock : public IEffectClock {
 public:
  uint32_t GetCurrentMSec() override { return 1000; }
  float GetClampedDeltaSec() override { return 1.0f / 60.0f; }
};

struct STails {
  STails()
      : race(false),
        packs([this](const std::string& path, CMappedFileBlock* block) { return race.Serve(path, block); }),
        tails(services) {
    SetModelRenderer(&renderer);
    SetEffectClock(&effectClock);
    if (!race.Create()) return;
    manager = std::make_unique<CPythonCharacterManager>(1u, CPythonCharacterManager::SkinStep{});
    for (uint32_t vid = 1; vid <= kCharacters; ++vid) {
      CInstanceBase::SCreateData data;
      data.vid = vid;
      data.type = vid == 1 ? CInstanceBase::TYPE_PC : CInstanceBase::TYPE_ENEMY;
      data.race = model_fixture::CSampleRace::kRace;
      data.x = int32_t(vid % 20) * 100;
      data.y = int32_t(vid / 20) * 100;
      data.name = "Wanderer " + std::to_string(vid);
      data.isMain = vid == 1;
      if (!manager->CreateInstance(data)) return;
    }
    for (uint32_t id = 1; id <= kItems; ++id) {
      owners.push_back(std::make_unique<character_test::CTailOwner>(500.0f, 300.0f));
      tails.RegisterItemTextTail(id, "Potion of the hills", owners.back().get());
    }
    ready = tails.GetMadeTailCount() == kCharacters + kItems;
  }
  ~STails() {
    tails.DeleteAllTextTail();
    manager.reset();
    race.Destroy();
    races.Destroy();
    effects.Destroy();
    CRaceData::ClearPools();
    CRaceMotionData::ClearPool();
    NRaceData::ClearPools();
    CEffectInstance::ClearPool();
    CEffectData::ClearPool();
    CTextFileLoader::DestroyCache();
    SetEffectClock(nullptr);
    SetModelRenderer(nullptr);
  }

  model_fixture::CSampleRace race;
  CTivorPackManager packs;
  CResourceManager resources;
  CRaceManager races;
  CEffectManager effects;
  CGameEventManager gameEvents;
  model_fixture::CCpuMeshRenderer renderer;
  CBenchEffectClock effectClock;
  std::unique_ptr<CPythonCharacterManager> manager;
  character_test::CFixedTailServices services;
  CPythonTextTail tails;
  std::vector<std::unique_ptr<character_test::CTailOwner>> owners;
  bool ready = false;
};

void BM_TextTailFrame(benchmark::State& state) {
  STails t;
  if (!t.ready) {
    state.SkipWithError("the characters or the tails could not be made");
    return;
  }
  size_t shown = 0;
  RunFrameRatio(
      state, "frame_ms",
      [&] {
        t.tails.HideAllTextTail();
        t.tails.UpdateAllTextTail();
        t.tails.ShowAllTextTail();
        t.tails.UpdateShowingTextTail();
        t.tails.ArrangeTextTail();
        shown = t.tails.GetShownCharacterTails().size() + t.tails.GetShownItemTails().size();
      },
      "projection_ms", [&] { t.tails.UpdateShowingTextTail(); });
  state.counters["shown"] = double(shown);
}
BENCHMARK(BM_TextTailFrame)->Unit(benchmark::kMillisecond);

}  // namespace
