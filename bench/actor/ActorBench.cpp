// 200 actors per frame, each running the character layer's per-frame order (push, rotation, combo, root
// movement, body spheres, motion playback with its motion events, the frame update) and posing its model,
// while they attack, blend back into their wait and roll the wait again, then the effect update that ends
// the effects their events made; against the bare update of model instances of the same models playing
// and blending the same motions (clock and pose only). The "ratio" counter of the last benchmark is what the
// actor layer costs over the bare model update.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "actor/ActorInstance.h"
#include "actor/ActorServices.h"
#include "actor/ModelInstance.h"
#include "actor/ModelRenderer.h"
#include "actor/ModelThing.h"
#include "actor/RaceDefinition.h"
#include "actor/RaceManager.h"
#include "actor/RaceMotionData.h"
#include "actor/tests/fixture/ModelFixture.h"
#include "actor/tests/fixture/SampleActor.h"
#include "bench/FrameRatio.h"
#include "core/GroupTextParser.h"
#include "effect/EffectData.h"
#include "effect/EffectInstance.h"
#include "effect/EffectManager.h"
#include "effect/EffectServices.h"
#include "effect/GameEventManager.h"
#include "resource/ResourceManager.h"
#include "resource/TivorPackManager.h"

namespace {

constexpr int kActors = 200;
constexpr float kFrame = 1.0f / 60.0f;
// Every actor starts an attack once per this many frames, each at another frame.
constexpr int kAttackPeriod = 90;

class CBenchClock : public IEffectClock {
 public:
  uint32_t GetCurrentMSec() override { return msec; }
  float GetClampedDeltaSec() override { return kFrame; }
  uint32_t msec = 1000;
};

// Counts the sounds motion events play, to show the events fire.
class CCountingSoundPlayer : public IActorSoundPlayer {
 public:
  void PlaySound3D(float, float, float, const char*, int32_t) override { ++sounds; }
  void PlayFrameSounds(const Vector3&, uint32_t, const std::vector<SEffectSound>&, bool) override {}
  uint64_t sounds = 0;
};

struct SCrowd {
  SCrowd()
      : race(true),
        packs([this](const std::string& path, CMappedFileBlock* block) { return race.Serve(path, block); }) {
    SetModelRenderer(&renderer);
    SetEffectClock(&clock);
    IActorSoundPlayer::Set(&sounds);
    if (!race.Create()) return;
    for (int i = 0; i < kActors; ++i) {
      auto actor = std::make_unique<CActorInstance>();
      actor->SetActorType(CActorInstance::INSTANCE_TYPE_ENEMY);
      if (!race.Dress(*actor)) return;
      actor->SetPosition({float(i % 20) * 150.0f, float(i / 20) * 150.0f, 0.0f});
      actor->SetLoopMotion(MOTION_WAIT, 0.0f);
      actors.push_back(std::move(actor));
    }
    // The bare side: the same body and motions on plain model instances.
    CRaceData* data = nullptr;
    races.GetRaceDataPointer(model_fixture::CSampleRace::kRace, &data);
    auto motionOf = [data](uint16_t motion) {
      const std::vector<CRaceData::SMotion>* variants = nullptr;
      data->GetMotionVectorPointer(MOTION_MODE_GENERAL, motion, &variants);
      return dynamic_cast<CGraphicThing*>((*variants)[0].pMotion)->GetMotionPointer(0);
    };
    wait = motionOf(MOTION_WAIT);
    attack = motionOf(MOTION_NORMAL_ATTACK);
    auto* body = dynamic_cast<CGraphicThing*>(resources.GetResourcePointer("sample_actor/body.gr2"));
    for (int i = 0; i < kActors; ++i) {
      CGrannyModelInstance* instance = CGrannyModelInstance::New();
      instance->SetMainModelPointer(body->GetModelPointer(0));
      instance->SetMotionPointer(wait, 0.0f, 0, 1.0f);
      instances.push_back(instance);
    }
    ready = true;
  }
  ~SCrowd() {
    actors.clear();
    for (CGrannyModelInstance* instance : instances) CGrannyModelInstance::Delete(instance);
    CGrannyModelInstance::ClearPool();
    race.Destroy();
    races.Destroy();
    effects.Destroy();
    // What the race, its motions and the effects leave in their pools goes, as at shutdown.
    CRaceData::ClearPools();
    CRaceMotionData::ClearPool();
    NRaceData::ClearPools();
    CEffectInstance::ClearPool();
    CEffectData::ClearPool();
    CTextFileLoader::DestroyCache();
    IActorSoundPlayer::Set(nullptr);
    SetEffectClock(nullptr);
    SetModelRenderer(nullptr);
  }

  void Frame() {
    clock.msec += 16;
    for (size_t i = 0; i < actors.size(); ++i) {
      CActorInstance& actor = *actors[i];
      if ((frame + int(i)) % kAttackPeriod == 0) {
        actor.InterceptOnceMotion(MOTION_NORMAL_ATTACK, 0.1f);
        actor.PushLoopMotion(MOTION_WAIT, 0.2f);
      }
      actor.UpdatePhysics();
      actor.UpdateRotation();
      actor.UpdateCombo();
      actor.AccumulateMotionMovement();
      actor.UpdateAdvancingPointInstance();
      actor.UpdateMotion(false);
      actor.UpdateFrame();
      actor.UpdatePose();
    }
    // The render step's effect update, which removes the effects the motion events made once they ended.
    effects.Update();
    ++frame;
  }
  void BareFrame() {
    for (size_t i = 0; i < instances.size(); ++i) {
      CGrannyModelInstance& instance = *instances[i];
      const int phase = (bareFrame + int(i)) % kAttackPeriod;
      if (phase == 0) instance.SetMotionPointer(attack, 0.1f, 1, 1.0f);
      if (phase == 36) instance.SetMotionPointer(wait, 0.2f, 0, 1.0f);  // where the attack blends into the wait
      // The clock as an actor's part sets it (at the full rate of a near model), then the pose.
      instance.UpdateClockAtRate(120);
      instance.AdvanceTime(kFrame);
      instance.UpdatePose(world);
    }
    ++bareFrame;
  }

  model_fixture::CSampleRace race;
  CTivorPackManager packs;
  CResourceManager resources;
  CRaceManager races;
  CEffectManager effects;
  CGameEventManager gameEvents;
  model_fixture::CCpuMeshRenderer renderer;
  CBenchClock clock;
  CCountingSoundPlayer sounds;
  std::vector<std::unique_ptr<CActorInstance>> actors;
  std::vector<CGrannyModelInstance*> instances;
  const CGrannyMotion* wait = nullptr;
  const CGrannyMotion* attack = nullptr;
  Matrix4 world = Matrix4Identity();
  int frame = 0, bareFrame = 0;
  bool ready = false;
};

void BM_ActorsFrame(benchmark::State& state) {
  SCrowd crowd;
  if (!crowd.ready) {
    state.SkipWithError("the sample race could not be made");
    return;
  }
  for (auto _ : state) crowd.Frame();
  state.SetItemsProcessed(state.iterations() * kActors);
  state.counters["event_sounds_per_frame"] = double(crowd.sounds.sounds) / double(state.iterations());
}

void BM_BareModelInstancesFrame(benchmark::State& state) {
  SCrowd crowd;
  if (!crowd.ready) {
    state.SkipWithError("the sample race could not be made");
    return;
  }
  for (auto _ : state) crowd.BareFrame();
  state.SetItemsProcessed(state.iterations() * kActors);
}

// Both in turn; reports milliseconds per frame of each and their ratio.
void BM_ActorsAgainstBareModelInstances(benchmark::State& state) {
  SCrowd crowd;
  if (!crowd.ready) {
    state.SkipWithError("the sample race could not be made");
    return;
  }
  RunFrameRatio(state, "actor_ms", [&] { crowd.Frame(); }, "bare_ms", [&] { crowd.BareFrame(); });
}

}  // namespace

BENCHMARK(BM_ActorsFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareModelInstancesFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ActorsAgainstBareModelInstances)->Unit(benchmark::kMillisecond);
