// Projectiles: 1,000 projectiles in flight, homing on moving targets and each dragging a tail, updated
// once per 60 Hz frame, against a plain loop that does the same vector maths on plain records (steer
// within a turn limit, integrate, record the tail point). The "ratio" counter of the last benchmark is
// the projectiles' cost over the loop.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "effect/EffectServices.h"
#include "effect/FlyTarget.h"
#include "effect/FlyTrace.h"
#include "effect/FlyingData.h"
#include "effect/FlyingInstance.h"

namespace {

// Times a frame of 1,000 homing projectiles from the effect code against a hand-written loop over
// plain records. SFlyingScene and SPlainScene set up the same grid of starts, circling targets and
// launch speed, and each Frame() moves time on, then the targets, then the projectiles. Time is
// simulated in both, so the work in a frame does not depend on how fast the machine runs. Two
// benchmarks time one scene each; the last steps both in turn and divides their total times.
constexpr int kProjectiles = 1000;
constexpr int kTargets = 10;
// Must stay equal to kFrame: the flying scene steps its clock by this, the plain one by kFrame.
constexpr uint32_t kFrameMSec = 16;
constexpr float kFrame = 0.016f;
constexpr float kTurnLimitDegrees = 2.0f;
constexpr float kTailSeconds = 0.25f;

class CBenchClock : public IEffectClock {
 public:
  uint32_t GetCurrentMSec() override { return now; }
  float GetClampedDeltaSec() override { return kFrame; }
  uint32_t now = 1000;
};

// Circles the origin; projectiles aim at where it is.
class CCirclingTarget : public IFlyTargetableObject {
 public:
  explicit CCirclingTarget(float phase) : m_phase(phase) {}
  // Runs while the object is still a complete CCirclingTarget, before the base destructor.
  ~CCirclingTarget() override { ReleaseTargets(); }
  Vector3 GetAimPosition() const override { return m_position; }
  void OnProjectileHit() override {}
  void Move(float time) {
    const float a = m_phase + time * 0.5f;
    m_position = {std::cos(a) * 3000.0f, std::sin(a) * 3000.0f, 200.0f};
  }
  const Vector3& Position() const { return m_position; }

 private:
  float m_phase;
  Vector3 m_position;
};

// Rows of 40, 50 units apart: projectile 0 starts at (-1000, 0, 0), projectile 999 at (950, 1200,
// 0).
Vector3 StartOf(int i) { return {static_cast<float>(i % 40) * 50.0f - 1000.0f, static_cast<float>(i / 40) * 50.0f, 0}; }

struct SFlyingScene {
  CBenchClock clock;
  CFlyingData data;
  // Held by pointer so that a target keeps its address while projectiles aim at it.
  std::vector<std::unique_ptr<CCirclingTarget>> targets;
  std::vector<CFlyingInstance*> projectiles;

  SFlyingScene() {
    SetEffectClock(&clock);
    data.m_initialVelocity = 600.0f;
    data.m_range = 1.0e9f;
    data.m_bombRange = 0.0f;
    data.m_homing = true;
    data.m_homingMaxAngle = kTurnLimitDegrees;
    data.AddAttachData(CFlyingData::ATTACH_PATH_FOLLOW, "", 0.0f, 0.0f, 0.0f);
    data.GetAttachData(0).tail = true;
    data.GetAttachData(0).tailLength = kTailSeconds;
    for (int i = 0; i < kTargets; ++i) {
      // 0.6283 is about a tenth of a full turn, so the ten targets stand evenly round the circle.
      targets.push_back(std::make_unique<CCirclingTarget>(static_cast<float>(i) * 0.6283f));
      targets.back()->Move(0.0f);
    }
    for (int i = 0; i < kProjectiles; ++i) {
      CFlyingInstance* fly = CFlyingInstance::New();
      fly->Start(&data, StartOf(i), CFlyTarget(targets[i % kTargets].get()), false);
      projectiles.push_back(fly);
    }
  }
  ~SFlyingScene() {
    // The projectiles go first, while the data, targets and clock they were started with still
    // exist; those members are destroyed only after this body.
    for (CFlyingInstance* fly : projectiles) CFlyingInstance::Delete(fly);
    CFlyingInstance::ClearPool();
    CFlyTrace::ClearPool();
    SetEffectClock(nullptr);
  }
  void Frame() {
    clock.now += kFrameMSec;
    for (auto& target : targets) target->Move(static_cast<float>(clock.now) / 1000.0f);
    // The result is kept from being optimised away but not acted on, so every frame updates all
    // 1,000.
    for (CFlyingInstance* fly : projectiles) benchmark::DoNotOptimize(fly->Update());
  }
};

// The same work as one loop over plain records.
struct SPlainProjectile {
  Vector3 position, velocity;
  int target;
  struct {
    float time;
    Vector3 position;
  } tail[32];
  int tailHead = 0, tailCount = 0;
};

struct SPlainScene {
  std::vector<SPlainProjectile> projectiles;
  std::vector<Vector3> targets;
  float now = 1.0f;

  SPlainScene() {
    targets.resize(kTargets);
    // Needs the resized targets, and must precede the loop below, which aims each launch velocity
    // at them.
    MoveTargets();
    projectiles.resize(kProjectiles);
    for (int i = 0; i < kProjectiles; ++i) {
      SPlainProjectile& p = projectiles[i];
      p.position = StartOf(i);
      p.target = i % kTargets;
      p.velocity = Vector3Normalize(targets[p.target] - p.position) * 600.0f;
    }
  }
  void MoveTargets() {
    for (int i = 0; i < kTargets; ++i) {
      const float a = static_cast<float>(i) * 0.6283f + now * 0.5f;
      targets[i] = {std::cos(a) * 3000.0f, std::sin(a) * 3000.0f, 200.0f};
    }
  }
  void Frame() {
    now += kFrame;
    MoveTargets();
    // 2 * 2 degrees in radians, about 0.0698: the most a velocity turns in one frame.
    const float limit = kTurnLimitDegrees * 2.0f * 0.017453292f;
    for (SPlainProjectile& p : projectiles) {
      const Vector3 d = Vector3Normalize(targets[p.target] - p.position);
      const Vector3 v = Vector3Normalize(p.velocity);
      const Vector3 axis = Vector3Cross(v, d);
      const float sine = std::sqrt(Vector3LengthSq(axis));
      // The sine is near zero when the velocity points straight at or straight away from the
      // target; there is no usable axis to divide out then, and the velocity stays as it is.
      if (sine > 1e-6f) {
        // atan2 gives the full 0 to 180 degree range; a target 90 degrees off is cut to a 4 degree
        // turn.
        const float angle = std::min(std::atan2(sine, Vector3Dot(v, d)), limit);
        const Vector3 k = axis * (1.0f / sine);
        const float c = std::cos(angle), s = std::sin(angle);
        // Rodrigues' rotation about the unit axis k, which keeps the speed at 600 up to rounding.
        p.velocity = p.velocity * c + Vector3Cross(k, p.velocity) * s + k * (Vector3Dot(k, p.velocity) * (1.0f - c));
      }
      p.position = p.position + p.velocity * kFrame;
      // The tail is a ring with the newest point at tailHead. Points older than 0.25 s are dropped
      // from the old end, so at 0.016 s a frame about 16 of the 32 places are in use.
      p.tailHead = (p.tailHead + 1) % 32;
      p.tail[p.tailHead] = {now, p.position};
      if (p.tailCount < 32) ++p.tailCount;
      while (p.tailCount > 1 && now - p.tail[(p.tailHead + 32 - p.tailCount + 1) % 32].time > kTailSeconds) --p.tailCount;
      benchmark::DoNotOptimize(p.position);
    }
  }
};

void BM_FlyingUpdateFrame(benchmark::State& state) {
  SFlyingScene scene;
  for (auto _ : state) scene.Frame();
  state.SetItemsProcessed(state.iterations() * kProjectiles);
}

void BM_PlainFlightFrame(benchmark::State& state) {
  SPlainScene scene;
  for (auto _ : state) scene.Frame();
  state.SetItemsProcessed(state.iterations() * kProjectiles);
}

// Both in turn; reports milliseconds per frame of each and their ratio.
void BM_FlyingAgainstPlain(benchmark::State& state) {
  SFlyingScene flying;
  SPlainScene plain;
  double flyingSeconds = 0.0;
  double plainSeconds = 0.0;
  using Clock = std::chrono::steady_clock;
  // Alternating the two within one iteration exposes both to much the same machine load.
  for (auto _ : state) {
    auto t0 = Clock::now();
    flying.Frame();
    auto t1 = Clock::now();
    plain.Frame();
    auto t2 = Clock::now();
    flyingSeconds += std::chrono::duration<double>(t1 - t0).count();
    plainSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  const double frames = static_cast<double>(state.iterations());
  state.counters["flying_ms"] = flyingSeconds / frames * 1000.0;
  state.counters["plain_ms"] = plainSeconds / frames * 1000.0;
  // A ratio of summed times, not a mean of per-frame ratios, so one odd frame weighs little.
  state.counters["ratio"] = plainSeconds > 0.0 ? flyingSeconds / plainSeconds : 0.0;
}

}  // namespace

BENCHMARK(BM_FlyingUpdateFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFlightFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlyingAgainstPlain)->Unit(benchmark::kMillisecond);
