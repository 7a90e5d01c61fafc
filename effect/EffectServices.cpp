#include "effect/EffectServices.h"

#include <cmath>
#include <cstdio>

#include "core/GroupTextParser.h"
#include "core/Timer.h"
#include "effect/EffectElementBase.h"

namespace {

class CTimerClock : public IEffectClock {
 public:
  uint32_t GetCurrentMSec() override {
    CTimer* timer = CTimer::InstancePtr();
    return timer ? timer->GetCurrentMSec() : 0;
  }
  float GetClampedDeltaSec() override {
    CTimer* timer = CTimer::InstancePtr();
    return timer ? timer->GetClampedDeltaSec() : 0.0f;
  }
  float GetNowSec() override {
    CTimer* timer = CTimer::InstancePtr();
    return timer ? timer->GetNowSec() : 0.0f;
  }
};

CTimerClock g_timerClock;
IEffectClock* g_clock = nullptr;
IEffectSoundPlayer* g_soundPlayer = nullptr;

// Sound scripts list a few sounds; a larger count is refused before anything is read.
constexpr uint32_t kMaxSoundCount = 10000;

}  // namespace

void SetEffectClock(IEffectClock* clock) { g_clock = clock; }
IEffectClock& GetEffectClock() { return g_clock ? *g_clock : g_timerClock; }
void SetEffectSoundPlayer(IEffectSoundPlayer* player) { g_soundPlayer = player; }
IEffectSoundPlayer* GetEffectSoundPlayer() { return g_soundPlayer; }

bool LoadEffectSoundScript(const char* path, std::vector<SEffectSound>& sounds) {
  sounds.clear();
  CTextFileLoader loader;
  if (!loader.LoadFile(path)) return false;
  loader.GoToRoot();
  uint32_t count = 0;
  if (!loader.ReadTokenUInt("sounddatacount", count) || count > kMaxSoundCount) return false;
  std::vector<SEffectSound> read;
  read.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    char key[32];
    std::snprintf(key, sizeof(key), "sounddata%02u", i);
    const std::vector<std::string>* tokens = nullptr;
    // An entry is exactly a time and a file name; anything else makes the script malformed.
    if (!loader.FindTokens(key, &tokens) || !tokens || tokens->size() != 2) return false;
    // A sound before the start plays on the first frame.
    const int32_t frame = SoundTimeToFrame(ScriptFloat((*tokens)[0]));
    read.push_back({frame > 0 ? uint32_t(frame) : 0u, (*tokens)[1]});
  }
  sounds = std::move(read);
  return true;
}
