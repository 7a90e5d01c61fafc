#include "player/PlayerServices.h"

#include <cstdio>

#include "core/Timer.h"
#include "effect/EffectManager.h"

namespace {

std::string Float(float value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%g", static_cast<double>(value));
  return text;
}

class CPlayerMiniMapStandIn : public IPlayerMiniMap {
 public:
  int32_t GetGuildAreaID(uint32_t, uint32_t) override { return -1; }
};

class CPlayerGuildStandIn : public IPlayerGuild {
 public:
  bool HasWarOpponent() const override { return false; }
};

class CPlayerApplicationStandIn : public IPlayerApplication {
 public:
  bool IsDefaultLocale() override { return true; }
  uint32_t GetSkillPower(uint32_t) override { return 0; }
  Vector3 GetCenterPosition() override { return {}; }
};

class CEffectManagerEffects : public IPlayerEffects {
 public:
  bool RegisterEffect(const char* fileName, bool cache) override {
    CEffectManager* manager = CEffectManager::InstancePtr();
    return manager && manager->RegisterEffect(fileName, cache);
  }
  bool RegisterEffectWithCRC(const char* fileName, uint32_t* crc, bool cache) override {
    CEffectManager* manager = CEffectManager::InstancePtr();
    return manager && manager->RegisterEffectWithCRC(fileName, crc, cache);
  }
  uint32_t CreateEffect(uint32_t crc, const Vector3& position, const Vector3& rotation) override {
    CEffectManager* manager = CEffectManager::InstancePtr();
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

IPlayerPacketSender* g_sender = nullptr;
IPlayerMiniMap* g_miniMap = nullptr;
IPlayerGuild* g_guild = nullptr;
IPlayerApplication* g_application = nullptr;
IPlayerEffects* g_effects = nullptr;
IPlayerClock* g_clock = nullptr;

}  // namespace

// ---- The recording sender ----

bool CRecordingPlayerPacketSender::Record(std::string call) {
  if (m_full) return false;
  m_calls.push_back(std::move(call));
  return true;
}

bool CRecordingPlayerPacketSender::SendCharacterStatePacket(float x, float y, float rotation,
                                                            uint8_t function, uint8_t argument) {
  return Record("SendCharacterStatePacket(" + Float(x) + ", " + Float(y) + ", " + Float(rotation) + ", " +
                std::to_string(function) + ", " + std::to_string(argument) + ")");
}

bool CRecordingPlayerPacketSender::SendBattleAttackPacket(uint8_t type, uint32_t vid) {
  return Record("SendBattleAttackPacket(" + std::to_string(type) + ", " + std::to_string(vid) + ")");
}

bool CRecordingPlayerPacketSender::SendTargetPacket(uint32_t vid) {
  return Record("SendTargetPacket(" + std::to_string(vid) + ")");
}

bool CRecordingPlayerPacketSender::SendFlyTargetingPacket(uint32_t vid, float x, float y) {
  return Record("SendFlyTargetingPacket(" + std::to_string(vid) + ", " + Float(x) + ", " + Float(y) + ")");
}

bool CRecordingPlayerPacketSender::SendShootPacket(uint8_t skill) {
  return Record("SendShootPacket(" + std::to_string(skill) + ")");
}

bool CRecordingPlayerPacketSender::SendChatPacket(const std::string& line, uint8_t type) {
  return Record("SendChatPacket(" + line + ", " + std::to_string(type) + ")");
}

bool CRecordingPlayerPacketSender::SendItemUsePacket(const SItemSlotPos& position) {
  return Record("SendItemUsePacket(" + std::to_string(position.window_type) + ", " +
                std::to_string(uint16_t{position.cell}) + ")");
}

bool CRecordingPlayerPacketSender::SendQuickSlotAssignPacket(uint8_t globalIndex, uint8_t type,
                                                             uint16_t position) {
  return Record("SendQuickSlotAssignPacket(" + std::to_string(globalIndex) + ", " + std::to_string(type) +
                ", " + std::to_string(position) + ")");
}

bool CRecordingPlayerPacketSender::SendQuickSlotClearPacket(uint8_t globalIndex) {
  return Record("SendQuickSlotClearPacket(" + std::to_string(globalIndex) + ")");
}

bool CRecordingPlayerPacketSender::SendQuickSlotSwapPacket(uint8_t globalIndex, uint8_t otherIndex) {
  return Record("SendQuickSlotSwapPacket(" + std::to_string(globalIndex) + ", " + std::to_string(otherIndex) +
                ")");
}

bool CRecordingPlayerPacketSender::SendSyncPositionPacket(const std::vector<SSyncPositionElement>& elements) {
  std::string call = "SendSyncPositionPacket(" + std::to_string(3 + 12 * elements.size());
  for (const SSyncPositionElement& element : elements)
    call += ", {" + std::to_string(element.vid) + ", " + std::to_string(element.x) + ", " +
            std::to_string(element.y) + "}";
  return Record(call + ")");
}

bool CRecordingPlayerPacketSender::SendUseSkillPacket(uint32_t skill, uint32_t targetVid) {
  return Record("SendUseSkillPacket(" + std::to_string(skill) + ", " + std::to_string(targetVid) + ")");
}

bool CRecordingPlayerPacketSender::SendGuildUseSkillPacket(uint32_t skill, uint32_t targetVid) {
  return Record("SendGuildUseSkillPacket(" + std::to_string(skill) + ", " + std::to_string(targetVid) + ")");
}

bool CRecordingPlayerPacketSender::SendFlyTargetAddPacket(uint32_t vid, float x, float y) {
  return Record("SendFlyTargetAddPacket(" + std::to_string(vid) + ", " + Float(x) + ", " + Float(y) + ")");
}

bool CRecordingPlayerPacketSender::SendItemPickUpPacket(uint32_t vid) {
  return Record("SendItemPickUpPacket(" + std::to_string(vid) + ")");
}

bool CRecordingPlayerPacketSender::SendItemPickUpMultiplePacket(const std::vector<uint32_t>& vids) {
  std::string call = "SendItemPickUpMultiplePacket(";
  for (size_t i = 0; i < vids.size(); ++i) call += (i ? ", " : "") + std::to_string(vids[i]);
  return Record(call + ")");
}

bool CRecordingPlayerPacketSender::SendOnClickPacket(uint32_t vid) {
  return Record("SendOnClickPacket(" + std::to_string(vid) + ")");
}

bool CRecordingPlayerPacketSender::SendFishingActionPacket(float direction) {
  return Record("SendFishingActionPacket(" + Float(direction) + ")");
}

bool CRecordingPlayerPacketSender::SendChangeGlobalChatStatusPacket() {
  return Record("SendChangeGlobalChatStatusPacket()");
}

// The settings as 72 hexadecimal digits.
bool CRecordingPlayerPacketSender::SendLootFilterSettingsPacket(const std::array<uint8_t, 36>& settings) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t byte : settings) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return Record("SendLootFilterSettingsPacket(" + hex + ")");
}

bool CRecordingPlayerPacketSender::SendLootFilterSettingsRequestPacket() {
  return Record("SendLootFilterSettingsRequestPacket()");
}

// Only the positions that name a cell are listed, as index:window:cell.
bool CRecordingPlayerPacketSender::SendDragonSoulRefinePacket(uint8_t subHeader,
                                                              const std::array<SItemSlotPos, 15>& positions) {
  std::string call = "SendDragonSoulRefinePacket(" + std::to_string(subHeader);
  for (size_t i = 0; i < positions.size(); ++i) {
    if (positions[i].cell == 65535 && positions[i].window_type == INVENTORY) continue;
    call += ", " + std::to_string(i) + ":" + std::to_string(positions[i].window_type) + ":" +
            std::to_string(uint16_t{positions[i].cell});
  }
  return Record(call + ")");
}

// ---- Installation ----

CRecordingPlayerPacketSender& GetRecordingPlayerPacketSender() {
  static CRecordingPlayerPacketSender standIn;
  return standIn;
}

IPlayerPacketSender& GetPlayerPacketSender() {
  return g_sender ? *g_sender : GetRecordingPlayerPacketSender();
}

void SetPlayerPacketSender(IPlayerPacketSender* sender) { g_sender = sender; }

IPlayerMiniMap& GetPlayerMiniMap() {
  static CPlayerMiniMapStandIn standIn;
  return g_miniMap ? *g_miniMap : standIn;
}

void SetPlayerMiniMap(IPlayerMiniMap* miniMap) { g_miniMap = miniMap; }

IPlayerGuild& GetPlayerGuild() {
  static CPlayerGuildStandIn standIn;
  return g_guild ? *g_guild : standIn;
}

void SetPlayerGuild(IPlayerGuild* guild) { g_guild = guild; }

IPlayerApplication& GetPlayerApplication() {
  static CPlayerApplicationStandIn standIn;
  return g_application ? *g_application : standIn;
}

void SetPlayerApplication(IPlayerApplication* application) { g_application = application; }

IPlayerEffects& GetPlayerEffects() {
  static CEffectManagerEffects manager;
  return g_effects ? *g_effects : manager;
}

void SetPlayerEffects(IPlayerEffects* effects) { g_effects = effects; }

IPlayerClock& GetPlayerClock() {
  static CProgramClock program;
  return g_clock ? *g_clock : program;
}

void SetPlayerClock(IPlayerClock* clock) { g_clock = clock; }
