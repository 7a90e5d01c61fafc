/*
 * Keeps one pointer per service that characters use and hands it out through static Get and Set
 * functions. The map, the application and the clock fall back to a built-in object when nothing is
 * installed, so their Get returns a reference; the other four return the bare pointer, which
 * callers must test for null. Set replaces the previous pointer, and null uninstalls it. Nothing
 * here owns or deletes an installed object, so its owner must uninstall it before it dies.
 */
#include "character/CharacterServices.h"

#include "core/Timer.h"

namespace {

// The generation number and the water height keep the interface's defaults: 0, so that heights are
// not cached, and no water.
class CNoMap : public ICharacterMap {
 public:
  float GetHeight(float, float) override { return 0.0f; }
  float GetTerrainHeight(float, float) override { return 0.0f; }
  bool IsAttrOn(float, float, uint8_t) override { return false; }
  uint32_t GetShadowMapColor(float, float) override { return 0xFFFFFFFFu; }
  bool IsDungeonMap() override { return false; }
};

class CNoApplication : public ICharacterApplication {
 public:
  void SkipRenderBuffering(uint32_t) override {}
  float GetGlobalElapsedTime() override { return 0.0f; }
  bool IsShowMobLevel() override { return false; }
  bool IsShowMobAIFlag() override { return false; }
  bool IsArmorSpecularEnabled() override { return false; }
  bool IsHairColorEnabled() override { return false; }
  float GetShadowDistance() override { return 0.0f; }
  std::string GetGuildSymbolFileName(uint32_t) override { return {}; }
};

class CProgramClock : public ICharacterClock {
 public:
  uint32_t GetFrameMark() override { return XJTimer_GetFrameMark(); }
  uint32_t GetServerFrameMark() override { return XJTimer_GetServerFrameMark(); }
  uint32_t GetServerNow() override { return XJTimer_GetServerNow(); }
  uint32_t GetMSec() override { return XJTimer_GetMSec(); }
};

CNoMap g_noMap;
CNoApplication g_noApplication;
CProgramClock g_programClock;

// Initialised with a constant, so these are null before any constructor of a static object runs,
// and a Set made from such a constructor is not overwritten later.
ICharacterMap* g_map = nullptr;
ICharacterBackground* g_background = nullptr;
IAbstractPlayer* g_player = nullptr;
ICharacterApplication* g_application = nullptr;
ICharacterMonsterTable* g_monsters = nullptr;
ICharacterClock* g_clock = nullptr;
ICharacterTextTail* g_textTails = nullptr;

}  // namespace

// The choice is made anew on each call, so a reference kept from before a Set still names the
// earlier object.
ICharacterMap& ICharacterMap::Get() { return g_map ? *g_map : g_noMap; }
void ICharacterMap::Set(ICharacterMap* map) { g_map = map; }

ICharacterBackground* ICharacterBackground::Get() { return g_background; }
void ICharacterBackground::Set(ICharacterBackground* background) { g_background = background; }

IAbstractPlayer* IAbstractPlayer::Get() { return g_player; }
void IAbstractPlayer::Set(IAbstractPlayer* player) { g_player = player; }

ICharacterApplication& ICharacterApplication::Get() {
  return g_application ? *g_application : g_noApplication;
}
void ICharacterApplication::Set(ICharacterApplication* application) { g_application = application; }

ICharacterMonsterTable* ICharacterMonsterTable::Get() { return g_monsters; }
void ICharacterMonsterTable::Set(ICharacterMonsterTable* table) { g_monsters = table; }

ICharacterClock& ICharacterClock::Get() { return g_clock ? *g_clock : g_programClock; }
void ICharacterClock::Set(ICharacterClock* clock) { g_clock = clock; }

ICharacterTextTail* ICharacterTextTail::Get() { return g_textTails; }
void ICharacterTextTail::Set(ICharacterTextTail* tails) { g_textTails = tails; }
