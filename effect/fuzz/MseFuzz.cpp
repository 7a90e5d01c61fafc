// Reads arbitrary bytes as an effect script; an effect that loads is also played for a few frames.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/GroupTextParser.h"
#include "effect/EffectData.h"
#include "effect/EffectInstance.h"
#include "effect/ParticleSystemData.h"
#include "render/GraphicImageInstance.h"

namespace {

class CFuzzClock : public IEffectClock {
 public:
  uint32_t GetCurrentMSec() override { return now += 50; }
  float GetClampedDeltaSec() override { return 0.05f; }
  uint32_t now = 0;
};

// Playing is left out for emitters that may keep more particles alive than a run can afford.
bool IsSmallEnough(const CEffectData& data) {
  for (size_t i = 0; i < data.GetParticleCount(); ++i) {
    if (data.GetParticlePointer(i)->GetEmitterPropertyPointer()->m_maxEmissionCount > 2000) return false;
  }
  return true;
}


// The pools are emptied once at exit, as the application does at shutdown.
void EmptyPools() {
  CEffectInstance::ClearPool();
  CEffectData::ClearPool();
  CGraphicImageInstance::DestroyPool();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  static CFuzzClock clock;
  // The image-instance pool is made on first use; making it before the exit handler is registered keeps it
  // alive until the handler has run.
  static const int registered = [] {
    CGraphicImageInstance::Delete(CGraphicImageInstance::New());
    return std::atexit(EmptyPools);
  }();
  (void)registered;
  SetEffectClock(&clock);
  CTextFileLoader loader;
  if (!loader.LoadFromText("effect/fuzz.mse", reinterpret_cast<const char*>(bytes), static_cast<int32_t>(size))) {
    return 0;
  }
  CEffectData data;
  if (!data.LoadScript(loader, "effect/fuzz.mse") || !IsSmallEnough(data)) return 0;
  CEffectInstance* instance = CEffectInstance::New();
  instance->SetEffectData(&data);
  for (int frame = 0; frame < 8; ++frame) {
    instance->Update();
    instance->Render();
    instance->UpdateSound();
  }
  CEffectInstance::Delete(instance);
  return 0;
}
