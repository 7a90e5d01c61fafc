// Damage numbers over a crowd: 2 to 400 named characters standing in view of a perspective camera on a
// 1024 x 768 window, every one of them struck once a second (the blows spread over the second), and one
// struck twice a second among 200 who are not. A frame is the crowd's steps as the game runs them: the
// characters' update (where a record's number starts), the names' update, the deform pass, the effects'
// update, the numbers' arrangement and the names shown.
//
// The reference is the same frame with the numbers laid out as they were before those of all characters
// were laid out together: each character placed its number clear of its own numbers only, measured in the
// camera's view, over its head or in a place beside it, and a record waited while none was free. The two
// run in turn, a stretch of frames each from an empty sky, so that both see the same machine; "ratio" is
// the frame over the reference's, "added_us_a_fighter" what the frame adds for each character struck. A run
// fails when a record is still waiting at the end of a frame: every record shows in the frame it comes up
// in ("waiting" counts the records the reference leaves waiting a frame).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "bench/Repeated.h"
#include "character/InstanceBase.h"
#include "character/PythonCharacterManager.h"
#include "character/PythonTextTail.h"
#include "character/tests/CharacterTestSupport.h"
#include "character/tests/TextTailTestSupport.h"
#include "effect/EffectData.h"
#include "effect/EffectInstance.h"
#include "effect/EffectManager.h"
#include "effect/ParticleInstance.h"
#include "effect/ParticleSystemData.h"
#include "effect/ParticleSystemInstance.h"
#include "effect/tests/ParticleFixtures.h"
#include "render/Camera.h"

namespace {

constexpr float kFrame = 1.0f / 60.0f;
constexpr int kFramesASecond = 60;
// Frames run before a stretch is timed (the numbers of the first blows have risen and gone by then) and
// frames timed in a stretch.
constexpr int kSettleFrames = 90;
constexpr int kTimedFrames = 120;
constexpr const char* kDigit = "d:/drel work/effect/affect/damagevalue/bench_digit.mse";
constexpr const char* kDigitFolder = "d:/drel work/effect/affect/damagevalue/target_";

// ---- The layout as it was: each character's numbers clear of one another, in the camera's view ----

struct SViewRect {
  float left = 0.0f, right = 0.0f, bottom = 0.0f, top = 0.0f;
  bool empty = true;
  void Add(float x, float y) {
    if (empty) {
      left = right = x;
      bottom = top = y;
      empty = false;
      return;
    }
    left = std::min(left, x);
    right = std::max(right, x);
    bottom = std::min(bottom, y);
    top = std::max(top, y);
  }
  float Width() const { return right - left; }
  float Height() const { return top - bottom; }
  SViewRect Moved(float dx, float dy) const {
    SViewRect moved = *this;
    moved.left += dx;
    moved.right += dx;
    moved.bottom += dy;
    moved.top += dy;
    return moved;
  }
  bool Near(const SViewRect& other, float gap) const {
    return !empty && !other.empty && left < other.right + gap && other.left < right + gap &&
           bottom < other.top + gap && other.bottom < top + gap;
  }
};

void AddParticle(CParticleInstance& particle, const Matrix4* attach, const Matrix4& view, SViewRect& rect) {
  const Vector3 centre = attach ? Vector3TransformCoord(particle.m_position, *attach) : particle.m_position;
  particle.BuildCorners(attach, centre, 0.0f);
  for (int k = 0; k < 4; ++k) {
    const Vector3 seen = Vector3TransformCoord(particle.GetCorners()[k].position, view);
    rect.Add(seen.x, seen.y);
  }
}

void AddSphere(const Vector3& centre, float radius, const Matrix4& view, SViewRect& rect) {
  if (!(radius > 0.0f)) return;
  const Vector3 seen = Vector3TransformCoord(centre, view);
  rect.Add(seen.x - radius, seen.y - radius);
  rect.Add(seen.x + radius, seen.y + radius);
}

bool MeasureLiveEffect(CEffectInstance& effect, const Matrix4& view, SViewRect& rect) {
  if (effect.GetParticleSystemCount() == 0) {
    Vector3 centre;
    float radius = 0.0f;
    effect.GetBoundingSphere(centre, radius);
    AddSphere(centre, radius, view, rect);
    return radius > 0.0f;
  }
  bool any = false;
  for (size_t i = 0; i < effect.GetParticleSystemCount(); ++i) {
    const CParticleSystemInstance* system = effect.GetParticleSystem(i);
    for (size_t frame = 0; frame < system->GetTextureCount(); ++frame) {
      for (CParticleInstance* particle : system->GetParticles(frame)) {
        const bool attached = particle->m_particleProperty && particle->m_particleProperty->m_attachFlag;
        AddParticle(*particle, attached ? &effect.GetWorldMatrix() : nullptr, view, rect);
        any = true;
      }
    }
  }
  return any;
}

void AddEffectStart(CEffectData& data, const Matrix4& world, const Matrix4& view, SViewRect& rect) {
  bool any = false;
  for (size_t i = 0; i < data.GetParticleCount(); ++i) {
    CParticleSystemData* element = data.GetParticlePointer(i);
    if (!element) continue;
    const CEmitterProperty& emitter = *element->GetEmitterPropertyPointer();
    CParticleProperty& property = *element->GetParticlePropertyPointer();
    if (property.m_scaleX.empty() || property.m_scaleY.empty()) continue;
    const bool attached = property.m_attachFlag != 0;
    Vector3 base;
    element->GetPosition(0.0f, &base);
    CParticleInstance particle;
    particle.m_particleProperty = &property;
    particle.m_position = attached ? base : Vector3TransformCoord(base, world);
    particle.m_lastPosition = particle.m_position;
    emitter.GetSizeX(0.0f, &particle.m_sizeX);
    emitter.GetSizeY(0.0f, &particle.m_sizeY);
    particle.m_scaleX = property.m_scaleX.front().value;
    particle.m_scaleY = property.m_scaleY.front().value;
    particle.m_rotation = float(property.m_rotationRandomStartBegin);
    AddParticle(particle, attached ? &world : nullptr, view, rect);
    any = true;
  }
  if (!any) {
    const Vector3 at{world.m[3][0], world.m[3][1], world.m[3][2]};
    AddSphere(data.GetBoundingSpherePosition() + at, data.GetBoundingSphereRadius(), view, rect);
  }
}

// One character's side of the former layout: its waiting records and its numbers in the air.
struct SFormerNumbers {
  struct SNumber {
    std::vector<std::pair<uint32_t, Vector3>> digits;
    bool seen = false;
  };
  std::deque<uint32_t> queue;
  std::vector<SNumber> air;

  // The oldest record shown over the actor, or left waiting when no place is free.
  void Show(CActorInstance& actor, uint32_t effectId) {
    if (queue.empty()) return;
    CCamera* camera = CCameraManager::Instance().GetCurrentCamera();
    CEffectManager& effects = CEffectManager::Instance();
    CEffectData* data = nullptr;
    if (!effects.GetEffectData(effectId, &data) || !data) return;
    const Vector3& left = camera->GetCross();
    const Vector3 rotation{0.0f, 0.0f, std::atan2(left.y, left.x) * (180.0f / 3.14159265f)};
    Vector3 position = actor.GetPosition();
    position.z += actor.GetRaceHeight();
    struct SDigit {
      std::string texture;
      float shift = 0.0f;
    };
    std::vector<SDigit> digits;
    uint32_t rest = queue.front();
    for (uint32_t i = 0; rest != 0; ++i, rest /= 10)
      digits.push_back({std::string(kDigitFolder) + char('0' + rest % 10) + ".dds", 30.0f * float(i)});

    const Matrix4& view = camera->GetViewMatrix();
    SViewRect start;
    for (const SDigit& digit : digits)
      AddEffectStart(*data, CEffectManager::BuildWorldMatrix(position + left * digit.shift, rotation), view,
                     start);
    std::vector<SViewRect> rects;
    for (size_t n = 0; n < air.size();) {
      SNumber& number = air[n];
      SViewRect now;
      bool alive = false, measured = false;
      for (const auto& [index, at] : number.digits) {
        CEffectInstance* effect = effects.GetInstance(index);
        if (!effect || !effect->IsAlive() || effect->GetEffectData() != data) continue;
        alive = true;
        measured = MeasureLiveEffect(*effect, view, now) || measured;
      }
      if (!alive) {
        air.erase(air.begin() + static_cast<std::ptrdiff_t>(n));
        continue;
      }
      number.seen = number.seen || measured;
      if (!number.seen) {
        for (const auto& [index, at] : number.digits)
          AddEffectStart(*data, CEffectManager::BuildWorldMatrix(at, rotation), view, now);
      }
      if (!now.empty) rects.push_back(now);
      ++n;
    }
    float lane = 0.0f;
    if (!start.empty) {
      const float gap = start.Height() * 0.125f;
      const float step = start.Width() + 1.5f * gap;
      const Vector3 aside =
          Vector3TransformCoord(position + left, view) - Vector3TransformCoord(position, view);
      bool placed = false;
      for (int k = 0; k <= 4 && !placed; ++k) {
        const int side = (k + 1) / 2 * (k % 2 ? -1 : 1);
        const float shift = step * float(side);
        const SViewRect there = start.Moved(aside.x * shift, aside.y * shift);
        bool clear = true;
        for (const SViewRect& other : rects) clear = clear && !there.Near(other, gap);
        if (clear) {
          lane = shift;
          placed = true;
        }
      }
      if (!placed) return;
    }
    queue.pop_front();
    SNumber number;
    for (SDigit& digit : digits) {
      std::vector<std::string> textures{digit.texture};
      effects.SetEffectTextures(effectId, textures);
      const Vector3 at = position + left * (digit.shift + lane);
      if (const uint32_t index = effects.CreateEffect(effectId, at, rotation))
        number.digits.push_back({index, at});
    }
    if (number.digits.empty()) return;
    air.push_back(std::move(number));
    if (air.size() > 32) air.erase(air.begin());
  }
};

// ---- The crowd ----

struct SCrowd : character_test::CCharacterFixture {
  // `struck` of the `count` characters are struck `blows` times a second each.
  SCrowd(uint32_t count, uint32_t struck, uint32_t blows) : blowsASecond(blows) {
    tails = std::make_unique<CPythonTextTail>(services);
    files.Add(kDigit, RisingDigit());
    if (!files.effects.RegisterEffectWithCRC(kDigit, &digitId)) return;
    CInstanceBase::RegisterEffect(CInstanceBase::EFFECT_DAMAGE_TARGET, "", digitId);

    // Rows across the view, the struck ones spread among them, the player in the middle.
    const uint32_t columns = uint32_t(std::ceil(std::sqrt(double(count) * 1.5)));
    const uint32_t rows = (count + columns - 1) / columns;
    constexpr int32_t kSpacing = 150;
    for (uint32_t i = 0; i < count; ++i) {
      const int32_t x = int32_t(i % columns) * kSpacing, y = int32_t(i / columns) * kSpacing;
      auto data = Record(i + 1, CInstanceBase::TYPE_ENEMY, kMonsterRace, x, y);
      data.name = "Wanderer " + std::to_string(i + 1);
      data.isMain = i == std::min(count - 1, (count / columns / 2) * columns + columns / 2);
      CInstanceBase* instance = manager->CreateInstance(data);
      if (!instance) return;
      if (uint64_t(i) * struck / count != uint64_t(i + 1) * struck / count) fighters.push_back(instance);
    }
    former.resize(fighters.size());
    const float wide = float(columns) * kSpacing, deep = float(rows) * kSpacing;
    const Vector3 centre{wide / 2.0f, -deep / 2.0f, 0.0f};
    const float distance = std::max(wide, deep) * 1.1f + 600.0f;
    cameras.GetCurrentCamera()->SetViewParams(centre + Vector3{0.0f, -distance, distance * 0.6f}, centre,
                                              {0.0f, 0.0f, 1.0f});
    // The names as the game shows them each frame; the crowd stands, so they stay where they are shown.
    tails->UpdateAllTextTail();
    tails->ShowAllTextTail();
    tails->UpdateShowingTextTail();
    tails->ArrangeTextTail();
    ready = fighters.size() == struck && tails->GetShownCharacterTails().size() == count;
  }
  ~SCrowd() {
    files.effects.DeleteAllInstances();
    manager->GetDamageNumbers().Clear();
    manager.reset();
    tails.reset();
  }

  // The blows of the frame: each fighter's come at its own moments of the second.
  template <typename Push>
  void Blows(Push&& push) {
    const int inSecond = frame % kFramesASecond;
    for (size_t f = 0; f < fighters.size(); ++f) {
      const int first = int(f * kFramesASecond / fighters.size());
      for (uint32_t b = 0; b < blowsASecond; ++b)
        if ((first + int(b) * kFramesASecond / int(blowsASecond)) % kFramesASecond == inSecond)
          push(f, 100 + uint32_t(frame * 7 + f * 13) % 900);
    }
  }
  void Step() {
    ++frame;
    const uint32_t ms = uint32_t(kFrame * 1000.0f + 0.5f);
    serverClock.frameMark += ms;
    serverClock.server += ms;
    application.elapsed = kFrame;
    clock.Step(kFrame);
  }
  void Empty() {
    files.effects.DeleteAllInstances();
    manager->GetDamageNumbers().Clear();
    for (SFormerNumbers& side : former) {
      side.queue.clear();
      side.air.clear();
    }
  }

  // A frame of the crowd's steps as the game runs them, the numbers laid out together or, `formerLayout`,
  // each character's by themselves: the characters' update (where the numbers start), the names' update,
  // the characters' deform pass, the effects' update, the numbers' arrangement and the names shown; the
  // seconds it took.
  double Frame(bool formerLayout) {
    Step();
    Blows([&](size_t f, uint32_t damage) {
      if (!formerLayout) {
        fighters[f]->PushDamageInfo(damage, 0, false, true);
        return;
      }
      former[f].queue.push_back(damage);
      if (former[f].queue.size() > CInstanceBase::kMaxDamageRecords) former[f].queue.pop_front();
    });
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    // Under the former layout the characters' own queues stay empty: their update shows nothing.
    manager->Update();
    if (formerLayout)
      for (size_t f = 0; f < fighters.size(); ++f) former[f].Show(fighters[f]->GetActorInstance(), digitId);
    tails->UpdateAllTextTail();
    manager->Deform();
    files.effects.Update();
    if (!formerLayout) manager->ArrangeDamageNumbers();
    tails->HideAllTextTail();
    tails->ShowAllTextTail();
    tails->UpdateShowingTextTail();
    tails->ArrangeTextTail();
    const auto t1 = Clock::now();
    if (formerLayout) {
      for (const SFormerNumbers& side : former) formerWaiting += side.queue.size();
    } else {
      for (CInstanceBase* fighter : fighters) waiting += fighter->GetDamageQueue().size();
    }
    return std::chrono::duration<double>(t1 - t0).count();
  }

  CCameraManager cameras;
  character_test::CCameraTailServices services{1024.0f, 768.0f};
  std::unique_ptr<CPythonTextTail> tails;
  uint32_t digitId = 0;
  uint32_t blowsASecond = 1;
  std::vector<CInstanceBase*> fighters;
  std::vector<SFormerNumbers> former;
  int frame = 0;
  size_t waiting = 0, formerWaiting = 0;
  bool ready = false;
};

void RunCrowd(benchmark::State& state, uint32_t count, uint32_t struck, uint32_t blows) {
  SCrowd crowd(count, struck, blows);
  if (!crowd.ready) {
    state.SkipWithError("the crowd could not be made");
    return;
  }
  double seconds = 0.0, formerSeconds = 0.0;
  size_t inAir = 0, frames = 0;
  for (auto _ : state) {
    for (const bool formerLayout : {true, false}) {
      crowd.Empty();
      for (int i = 0; i < kSettleFrames; ++i) crowd.Frame(formerLayout);
      crowd.formerWaiting = 0;
      for (int i = 0; i < kTimedFrames; ++i) {
        (formerLayout ? formerSeconds : seconds) += crowd.Frame(formerLayout);
        if (!formerLayout) inAir += crowd.files.effects.GetInstanceCount();
      }
    }
    frames += kTimedFrames;
    if (crowd.waiting) {
      state.SkipWithError("a record was left waiting at the end of a frame");
      return;
    }
  }
  const double ms = 1000.0 / double(frames);
  state.counters["frame_ms"] = seconds * ms;
  state.counters["former_ms"] = formerSeconds * ms;
  state.counters["ratio"] = formerSeconds > 0.0 ? seconds / formerSeconds : 0.0;
  // What laying the numbers out together adds a frame, for each character struck.
  state.counters["added_us_a_fighter"] = (seconds - formerSeconds) * ms * 1000.0 / double(struck);
  // Digits in the air, a third of the numbers (every number here has three).
  state.counters["digits_in_air"] = double(inAir) / double(frames);
  state.counters["waiting"] = double(crowd.formerWaiting) / double(kTimedFrames);
}

// Every character of the crowd struck once a second.
void BM_CrowdNumbers(benchmark::State& state) {
  const uint32_t count = uint32_t(state.range(0));
  RunCrowd(state, count, count, 1);
}
BENCHMARK(BM_CrowdNumbers)
    ->Arg(2)
    ->Arg(10)
    ->Arg(50)
    ->Arg(100)
    ->Arg(200)
    ->Arg(400)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Apply(Repeated<5>);

// One character struck twice a second among 200 named ones.
void BM_OneAmongANamedCrowd(benchmark::State& state) { RunCrowd(state, 201, 1, 2); }
BENCHMARK(BM_OneAmongANamedCrowd)->Unit(benchmark::kMillisecond)->Iterations(3)->Apply(Repeated<5>);

}  // namespace
