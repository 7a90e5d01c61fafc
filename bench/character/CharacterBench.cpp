// 500 characters of the sample race (2,000 skinned vertices each) in a crowd, half of them walking: the
// character manager's update and deform pass per frame with no skinning worker and with three; the deform
// pass's sequential road against its parallel road (the "ratio" is the speed-up of three workers); and the
// sequential deform pass against the bare pose and skinning of plain model instances of the same body playing
// the same motions (the "ratio" is what the character layer adds to skinning the same vertices). Wherever
// the deform pass alone is timed, the motions of both sides move on by a frame before each frame, untimed.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "actor/ModelInstance.h"
#include "actor/ModelRenderer.h"
#include "actor/ModelThing.h"
#include "actor/RaceDefinition.h"
#include "actor/RaceManager.h"
#include "actor/RaceMotionData.h"
#include "actor/tests/fixture/ModelFixture.h"
#include "actor/tests/fixture/SampleActor.h"
#include "bench/FrameRatio.h"
#include "bench/character/CharacterBenchServices.h"
#include "character/CharacterServices.h"
#include "character/InstanceBase.h"
#include "character/PythonCharacterManager.h"
#include "core/GroupTextParser.h"
#include "effect/EffectData.h"
#include "effect/EffectInstance.h"
#include "effect/EffectManager.h"
#include "effect/EffectServices.h"
#include "effect/GameEventManager.h"
#include "resource/ResourceManager.h"
#include "resource/TivorPackManager.h"

namespace {

constexpr uint32_t kCharacters = 500;
// The sample body cut into this many bands per bone: 2,000 skinned vertices, a character's share.
constexpr int32_t kBodyDetail = 250;

using bench_character::CBenchApplication;
using bench_character::CBenchClock;
using bench_character::CBenchEffectClock;
using bench_character::kFrame;

struct SCrowd {
  // `hardwareThreads` as the machine would report them: 1 gives no worker, 6 or more three.
  explicit SCrowd(uint32_t hardwareThreads)
      : race(false, kBodyDetail),
        packs([this](const std::string& path, CMappedFileBlock* block) { return race.Serve(path, block); }) {
    SetModelRenderer(&renderer);
    SetEffectClock(&effectClock);
    ICharacterClock::Set(&clock);
    ICharacterApplication::Set(&application);
    if (!race.Create()) return;
    manager = std::make_unique<CPythonCharacterManager>(hardwareThreads, CPythonCharacterManager::SkinStep{});
    for (uint32_t vid = 1; vid <= kCharacters; ++vid) {
      CInstanceBase::SCreateData data;
      data.vid = vid;
      data.type = CInstanceBase::TYPE_ENEMY;
      data.race = model_fixture::CSampleRace::kRace;
      data.x = int32_t(vid % 25) * 150;
      data.y = int32_t(vid / 25) * 150;
      data.rotation = float(vid * 37 % 360);
      CInstanceBase* instance = manager->CreateInstance(data);
      if (!instance) return;
      instance->SetWalkMode();
      if (vid % 2) instance->MoveToDirection(float(vid * 53 % 360));
    }
    // Past the fade-in, so that every frame skins the same crowd.
    for (int i = 0; i < 60; ++i) Update();

    // The bare side: the same body and the same two motions on plain model instances.
    CRaceData* data = nullptr;
    races.GetRaceDataPointer(model_fixture::CSampleRace::kRace, &data);
    auto motionOf = [data](uint16_t motion) {
      const std::vector<CRaceData::SMotion>* variants = nullptr;
      data->GetMotionVectorPointer(MOTION_MODE_GENERAL, motion, &variants);
      return dynamic_cast<CGraphicThing*>((*variants)[0].pMotion)->GetMotionPointer(0);
    };
    auto* body = dynamic_cast<CGraphicThing*>(resources.GetResourcePointer("sample_actor/body.gr2"));
    for (uint32_t i = 0; i < kCharacters; ++i) {
      CGrannyModelInstance* instance = CGrannyModelInstance::New();
      instance->SetMainModelPointer(body->GetModelPointer(0));
      instance->SetMotionPointer(motionOf(i % 2 ? MOTION_WALK : MOTION_WAIT), 0.0f, 0, 1.0f);
      bare.push_back(instance);
    }
    // One frame of each side first: every instance makes its vertex room then, not in a timed frame.
    AdvanceBothClocks();
    manager->Deform();
    BareSkin();
    ready = true;
  }

  ~SCrowd() {
    manager.reset();
    for (CGrannyModelInstance* instance : bare) CGrannyModelInstance::Delete(instance);
    CGrannyModelInstance::ClearPool();
    race.Destroy();
    races.Destroy();
    effects.Destroy();
    CRaceData::ClearPools();
    CRaceMotionData::ClearPool();
    NRaceData::ClearPools();
    CEffectInstance::ClearPool();
    CEffectData::ClearPool();
    CTextFileLoader::DestroyCache();
    ICharacterApplication::Set(nullptr);
    ICharacterClock::Set(nullptr);
    SetEffectClock(nullptr);
    SetModelRenderer(nullptr);
  }

  void Update() {
    clock.now += 16;
    effectClock.msec += 16;
    manager->Update();
  }
  // Both sides' motions a frame on: the characters' through the manager's update, as the game does it,
  // the bare instances' as the characters' own clocks do it.
  void AdvanceBothClocks() {
    Update();
    for (CGrannyModelInstance* instance : bare) {
      instance->UpdateClockAtRate(120);
      instance->AdvanceTime(kFrame);
    }
  }
  void SequentialDeform() {
    for (auto& [vid, instance] : manager->GetLiveInstances()) instance->Deform();
  }
  void BareSkin() {
    for (CGrannyModelInstance* instance : bare) {
      instance->UpdatePose(world);
      instance->Skin();
    }
  }

  model_fixture::CSampleRace race;
  CTivorPackManager packs;
  CResourceManager resources;
  CRaceManager races;
  CEffectManager effects;
  CGameEventManager gameEvents;
  model_fixture::CCpuMeshRenderer renderer;
  CBenchEffectClock effectClock;
  CBenchClock clock;
  CBenchApplication application;
  std::unique_ptr<CPythonCharacterManager> manager;
  std::vector<CGrannyModelInstance*> bare;
  Matrix4 world = Matrix4Identity();
  bool ready = false;
};

// The manager's update and deform pass per frame; the argument is the number of workers (0 or 3).
void BM_UpdateAndDeform(benchmark::State& state) {
  SCrowd crowd(state.range(0) == 0 ? 1u : 8u);
  if (!crowd.ready) {
    state.SkipWithError("the sample race could not be made");
    return;
  }
  for (auto _ : state) {
    crowd.Update();
    crowd.manager->Deform();
  }
  state.counters["workers"] = double(crowd.manager->GetWorkerPool()->GetThreadCount());
  state.SetItemsProcessed(state.iterations() * kCharacters);
}

// The deform pass alone; the argument is the number of workers (0 or 3).
void BM_Deform(benchmark::State& state) {
  SCrowd crowd(state.range(0) == 0 ? 1u : 8u);
  if (!crowd.ready) {
    state.SkipWithError("the sample race could not be made");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    crowd.Update();
    state.ResumeTiming();
    crowd.manager->Deform();
  }
  state.SetItemsProcessed(state.iterations() * kCharacters);
}

// The sequential road against the parallel road with three workers, frame by frame on the same crowd:
// "ratio" is the speed-up.
void BM_DeformSequentialAgainstThreeWorkers(benchmark::State& state) {
  SCrowd crowd(8);
  if (!crowd.ready) {
    state.SkipWithError("the sample race could not be made");
    return;
  }
  RunPreparedFrameRatio(
      state, [&] { crowd.Update(); }, "sequential_ms", [&] { crowd.SequentialDeform(); }, "parallel_ms",
      [&] { crowd.manager->Deform(); });
}

// The sequential deform pass against bare pose and skinning of the same vertices: "ratio" is the cost of
// the character layer over skinning alone.
void BM_DeformAgainstBareSkinning(benchmark::State& state) {
  SCrowd crowd(1);
  if (!crowd.ready) {
    state.SkipWithError("the sample race could not be made");
    return;
  }
  RunPreparedFrameRatio(
      state, [&] { crowd.AdvanceBothClocks(); }, "deform_ms", [&] { crowd.manager->Deform(); }, "bare_ms",
      [&] { crowd.BareSkin(); });
}

}  // namespace

BENCHMARK(BM_UpdateAndDeform)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Deform)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DeformSequentialAgainstThreeWorkers)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_DeformAgainstBareSkinning)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
