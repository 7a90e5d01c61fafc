/*
 * Keeps the pointers through which the player reaches the rest of the program. The sender,
 * minimap, guild and application getters may return null, so callers must check them. Effects and
 * clock are returned by reference and fall back to adapters defined here, which look up their
 * manager or timer on every call.
 */
#include "player/PlayerServices.h"

#include "core/Timer.h"
#include "effect/EffectManager.h"

namespace {

// Holds no state, so an effect manager created after the first use is picked up by the next call.
class CEffectManagerEffects : public IPlayerEffects {
 public:
  bool RegisterEffect(const char* fileName, bool cache) override {
    CEffectManager* manager = CEffectManager::InstancePtr();
    return manager && manager->RegisterEffect(fileName, cache);
  }
  bool RegisterEffectWithCRC(const char* fileName, uint32_t* crc, bool cache) override {
    CEffectManager* manager = CEffectManager::InstancePtr();
    // Without a manager the call stops before reaching it, and crc is left unwritten.
    return manager && manager->RegisterEffectWithCRC(fileName, crc, cache);
  }
  uint32_t CreateEffect(uint32_t crc, const Vector3& position, const Vector3& rotation) override {
    CEffectManager* manager = CEffectManager::InstancePtr();
    // With no manager the result is 0, the same value CreateEffectByName gives in that case.
    return manager ? manager->CreateEffect(crc, position, rotation) : 0;
  }
  uint32_t CreateEffectByName(const char* fileName, const Vector3& position,
                              const Vector3& rotation) override {
    CEffectManager* manager = CEffectManager::InstancePtr();
    return manager ? manager->CreateEffectByName(fileName, position, rotation) : 0;
  }
};

class CProgramClock : public IPlayerClock {
 public:
  // Does not go through CTimer, so this clock runs even while the three frame-time readings below
  // give 0.
  uint32_t GetMSec() override { return XJTimer_GetMSec(); }
  uint32_t GetNowMSec() override {
    CTimer* timer = CTimer::InstancePtr();
    return timer ? timer->GetNowMSec() : 0;
  }
  float GetNowSec() override {
    CTimer* timer = CTimer::InstancePtr();
    return timer ? timer->GetNowSec() : 0.0f;
  }
  float GetClampedDeltaSec() override {
    CTimer* timer = CTimer::InstancePtr();
    return timer ? timer->GetClampedDeltaSec() : 0.0f;
  }
};

// None of these are owned or deleted here; an installer must put null back before its object goes
// away.
IPlayerPacketSender* g_sender = nullptr;
IPlayerMiniMap* g_miniMap = nullptr;
IPlayerGuild* g_guild = nullptr;
IPlayerApplication* g_application = nullptr;
IPlayerEffects* g_effects = nullptr;
IPlayerClock* g_clock = nullptr;

}  // namespace

// ---- Installation ----

IPlayerPacketSender* GetPlayerPacketSender() { return g_sender; }

void SetPlayerPacketSender(IPlayerPacketSender* sender) { g_sender = sender; }

IPlayerMiniMap* GetPlayerMiniMap() { return g_miniMap; }

void SetPlayerMiniMap(IPlayerMiniMap* miniMap) { g_miniMap = miniMap; }

IPlayerGuild* GetPlayerGuild() { return g_guild; }

void SetPlayerGuild(IPlayerGuild* guild) { g_guild = guild; }

IPlayerApplication* GetPlayerApplication() { return g_application; }

void SetPlayerApplication(IPlayerApplication* application) { g_application = application; }

IPlayerEffects& GetPlayerEffects() {
  static CEffectManagerEffects manager;
  // The choice is made on each call, so a reference held across SetPlayerEffects still names the
  // earlier object.
  return g_effects ? *g_effects : manager;
}

void SetPlayerEffects(IPlayerEffects* effects) { g_effects = effects; }

// The fallback is a function-local static, built on first use, so the returned reference is valid
// before anything is installed.
IPlayerClock& GetPlayerClock() {
  static CProgramClock program;
  return g_clock ? *g_clock : program;
}

void SetPlayerClock(IPlayerClock* clock) { g_clock = clock; }
