// Reads arbitrary bytes as a fly script; a script that loads is also flown for a few steps, with its
// tails drawn.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/GroupTextParser.h"
#include "effect/EffectRenderer.h"
#include "effect/EffectServices.h"
#include "effect/FlyTarget.h"
#include "effect/FlyTrace.h"
#include "effect/FlyingData.h"
#include "effect/FlyingInstance.h"
#include "render/Camera.h"

namespace {

class CFuzzClock : public IEffectClock {
 public:
  // Time advances by 40 ms on each read, not once per step, so code that reads it twice in a step
  // sees two different times.
  uint32_t GetCurrentMSec() override { return now += 40; }
  float GetClampedDeltaSec() override { return 0.04f; }
  uint32_t now = 0;
};

class CDiscardingRenderer : public IEffectRenderer {
 public:
  uint64_t ConvertBlendState(uint32_t, uint32_t) override { return 0; }
  void DrawEffect(const SEffectVertex*, uint32_t, const Matrix4&, uint16_t, uint8_t, uint64_t, uint64_t) override {}
  int ClassifySphere(const Vector3&, float) override { return 0; }
};

void EmptyPools() {
  CFlyingInstance::ClearPool();
  CFlyTrace::ClearPool();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  static CFuzzClock clock;
  static CDiscardingRenderer renderer;
  static CCameraManager cameras;
  // Both pools are used once before the handler is registered. Static objects built by that use
  // are destroyed only after the handler has run, so it can still empty them.
  static const int registered = [] {
    CFlyingInstance::Delete(CFlyingInstance::New());
    CFlyTrace::Delete(CFlyTrace::New());
    return std::atexit(EmptyPools);
  }();
  (void)registered;
  // Clock and renderer are static because the installed pointers outlive this call.
  SetEffectClock(&clock);
  SetEffectRenderer(&renderer);
  CTextFileLoader loader;
  if (!loader.LoadFromText("fly/fuzz.msf", reinterpret_cast<const char*>(bytes), static_cast<int32_t>(size))) {
    return 0;
  }
  CFlyingData data;
  if (!data.LoadScript(loader, "fly/fuzz.msf")) return 0;
  CFlyingInstance* fly = CFlyingInstance::New();
  fly->Start(&data, {0, 0, 0}, CFlyTarget(Vector3{300, 200, 100}), false);
  // Flies at most eight steps; a step whose Update returns false ends the flight without being
  // drawn.
  for (int step = 0; step < 8 && fly->Update(); ++step) fly->Render();
  // The instance was started on a pointer to the local data, so it is given back before data is
  // destroyed.
  CFlyingInstance::Delete(fly);
  return 0;
}
