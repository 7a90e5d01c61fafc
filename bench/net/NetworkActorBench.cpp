// 300 characters of the sample race announced at once by the server, then walking: the network actor
// manager's per-frame work against the character manager's own work on the same characters.
//   BM_AnnounceUntilInView: every character announced in one go, then frames of the actor manager until
//     all have an instance ("frames" to all in view); against creating the same 300 characters directly
//     in the character manager. "own_ms_per_frame" is the actor manager's time per frame beyond the
//     creations it asked for.
//   BM_WalkingCrowd: every character shown, each given a new leg every 30 frames (ten move packets a
//     frame); the actor manager's moves and update against the same work done the plainest way: a flat
//     list of the characters' records holding their instances, each move handed to its instance and
//     recorded, each record's position worked out along its leg once a frame. The characters' own update
//     runs between the frames, outside both timings.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "UserInterface/network/NetworkActorManager.h"
#include "actor/ModelRenderer.h"
#include "actor/RaceDefinition.h"
#include "actor/RaceManager.h"
#include "actor/RaceMotionData.h"
#include "actor/tests/fixture/ModelFixture.h"
#include "actor/tests/fixture/SampleActor.h"
#include "bench/FrameRatio.h"
#include "bench/Repeated.h"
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

constexpr uint32_t kCharacters = 300;
constexpr uint32_t kFirstVID = 1000;
constexpr uint32_t kMoveEvery = 30;  // frames between two legs of one character

using bench_character::CBenchApplication;
using bench_character::CBenchClock;
using bench_character::CBenchEffectClock;
using bench_character::kFrame;

// The race is made in memory before the first frame: every load is done.
class CReadyLoader : public INetworkActorLoader {
 public:
  bool PrepareRaceForScene(uint32_t, uint32_t, uint32_t, uint8_t, uint16_t, bool) override { return true; }
  void RequestBackgroundLoad(const std::string&, uint32_t) override {}
  bool IsInLoadPipeline(const std::string&) override { return false; }
};

struct SWorld {
  SWorld()
      : race(false),
        packs([this](const std::string& path, CMappedFileBlock* block) { return race.Serve(path, block); }) {
    SetModelRenderer(&renderer);
    SetEffectClock(&effectClock);
    ICharacterClock::Set(&clock);
    ICharacterApplication::Set(&application);
    if (!race.Create()) return;
    manager = std::make_unique<CPythonCharacterManager>(1, CPythonCharacterManager::SkinStep{});
    actors.SetLoader(&loader);
    actors.SetClock([this] { return clock.now; });
    ready = true;
  }
  ~SWorld() {
    actors.Clear();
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
    ICharacterApplication::Set(nullptr);
    ICharacterClock::Set(nullptr);
    SetEffectClock(nullptr);
    SetModelRenderer(nullptr);
  }

  // The i-th character stands on a grid around the main position, well inside the view range.
  static int32_t X(uint32_t i) { return int32_t(i % 20) * 100; }
  static int32_t Y(uint32_t i) { return int32_t(i / 20) * 100; }
  static SNetworkActorRecord Record(uint32_t i) {
    SNetworkActorRecord record;
    record.vid = kFirstVID + i;
    record.type = CInstanceBase::TYPE_ENEMY;
    record.race = model_fixture::CSampleRace::kRace;
    record.moveSpeed = 100;
    record.attackSpeed = 100;
    record.rotation = float(i * 37 % 360);
    record.SetPosition(X(i), Y(i));
    return record;
  }
  static CInstanceBase::SCreateData CreateData(uint32_t i) {
    CInstanceBase::SCreateData data;
    data.vid = kFirstVID + i;
    data.type = CInstanceBase::TYPE_ENEMY;
    data.race = model_fixture::CSampleRace::kRace;
    data.x = X(i);
    data.y = Y(i);
    data.rotation = float(i * 37 % 360);
    return data;
  }

  void Tick() {
    clock.now += 16;
    effectClock.msec += 16;
  }
  void Empty() {
    actors.ResetActors(0);
    manager->DeleteAllInstances();
    manager->DestroyDeadInstanceList();
  }
  bool AllShown() const { return manager->GetLiveInstances().size() == kCharacters; }
  // The moves of one frame: every character whose turn it is walks 200 units on to its next leg.
  void MoveTurn(uint32_t frame) {
    for (uint32_t i = frame % kMoveEvery; i < kCharacters; i += kMoveEvery) {
      const int32_t leg = int32_t(frame / kMoveEvery % 2 ? 0 : 200);
      actors.MoveActor(kFirstVID + i, clock.now, X(i) + leg, Y(i), 90.0f, CInstanceBase::FUNC_MOVE, 0, 2000);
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
  CReadyLoader loader;
  CNetworkActorManager actors;
  bool ready = false;
};

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_AnnounceUntilInView(benchmark::State& state) {
  SWorld world;
  if (!world.ready) {
    state.SkipWithError("the sample race could not be made");
    return;
  }
  double actorSeconds = 0.0, directSeconds = 0.0;
  uint64_t frames = 0;
  for (auto _ : state) {
    // The actor manager's road: the whole crowd announced, then frames until all are in view.
    state.PauseTiming();
    world.Empty();
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    for (uint32_t i = 0; i < kCharacters; ++i) world.actors.AppendActor(SWorld::Record(i));
    uint64_t run = 0;
    while (!world.AllShown() && run < 10 * kCharacters) {
      world.Tick();
      world.actors.Update();
      ++run;
    }
    actorSeconds += Seconds(std::chrono::steady_clock::now() - t0);
    frames += run;

    // The character manager's own road: the same characters created directly.
    state.PauseTiming();
    world.Empty();
    state.ResumeTiming();
    t0 = std::chrono::steady_clock::now();
    for (uint32_t i = 0; i < kCharacters; ++i) world.manager->CreateInstance(SWorld::CreateData(i));
    directSeconds += Seconds(std::chrono::steady_clock::now() - t0);
  }
  const double iterations = double(state.iterations());
  const double framesEach = double(frames) / iterations;
  state.counters["frames"] = framesEach;
  state.counters["actor_ms_per_frame"] = actorSeconds * 1000.0 / double(frames);
  state.counters["direct_create_ms"] = directSeconds * 1000.0 / iterations;
  state.counters["own_ms_per_frame"] = (actorSeconds - directSeconds) * 1000.0 / double(frames);
  state.counters["ratio"] = directSeconds > 0.0 ? actorSeconds / directSeconds : 0.0;
}

// The records of the plain side: where each character walks from and to, and its instance.
struct SPlainActor {
  CInstanceBase* instance = nullptr;
  int32_t x = 0, y = 0, srcX = 0, srcY = 0, dstX = 0, dstY = 0;
  uint32_t moveTime = 0, duration = 0;
  float rotation = 0.0f;
};

void BM_WalkingCrowd(benchmark::State& state) {
  SWorld world;
  if (!world.ready) {
    state.SkipWithError("the sample race could not be made");
    return;
  }
  for (uint32_t i = 0; i < kCharacters; ++i) world.actors.AppendActor(SWorld::Record(i));
  for (int i = 0; i < 1000 && !world.AllShown(); ++i) {
    world.Tick();
    world.actors.Update();
  }
  if (!world.AllShown()) {
    state.SkipWithError("the crowd did not come into view");
    return;
  }
  // The sample race walks but has no running motion.
  for (auto& [vid, instance] : world.manager->GetLiveInstances()) instance->SetWalkMode();
  std::vector<SPlainActor> plain(kCharacters);
  for (uint32_t i = 0; i < kCharacters; ++i) {
    plain[i].instance = world.manager->GetInstancePtr(kFirstVID + i);
    plain[i].x = plain[i].dstX = SWorld::X(i);
    plain[i].y = plain[i].dstY = SWorld::Y(i);
  }
  uint32_t frame = 0, plainFrame = 0;
  uint64_t seen = 0;
  RunPreparedFrameRatio(
      state,
      [&] {
        world.Tick();
        world.manager->Update();
      },
      "actor_ms",
      [&] {
        world.MoveTurn(frame++);
        world.actors.Update();
      },
      "plain_ms",
      [&] {
        const uint32_t now = world.clock.now;
        const uint32_t turn = plainFrame++;
        for (uint32_t i = turn % kMoveEvery; i < kCharacters; i += kMoveEvery) {
          SPlainActor& actor = plain[i];
          const int32_t x = SWorld::X(i) + int32_t(turn / kMoveEvery % 2 ? 0 : 200), y = SWorld::Y(i);
          actor.instance->PushTCPState(now, Vector3{float(x), float(y), 0.0f}, 90.0f, CInstanceBase::FUNC_MOVE, 0);
          actor.srcX = actor.x;
          actor.srcY = actor.y;
          actor.dstX = x;
          actor.dstY = y;
          actor.moveTime = now;
          actor.duration = 2000;
          actor.rotation = 90.0f;
        }
        for (uint32_t i = 0; i < kCharacters; ++i) {
          SPlainActor& actor = plain[i];
          const uint32_t since = now - actor.moveTime;
          if (since < actor.duration) {
            const double f = double(since) / double(actor.duration);
            actor.x = int32_t(actor.srcX + (actor.dstX - actor.srcX) * f);
            actor.y = int32_t(actor.srcY + (actor.dstY - actor.srcY) * f);
          } else {
            actor.x = actor.dstX;
            actor.y = actor.dstY;
          }
          seen += world.manager->GetInstancePtr(kFirstVID + i) != nullptr;
        }
      });
  benchmark::DoNotOptimize(seen);
}

}  // namespace

BENCHMARK(BM_AnnounceUntilInView)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WalkingCrowd)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(Repeated<7>);
