#pragma once
// The game layer the network stream calls for everything it does not own: the map, the player, the
// characters and their effects, guilds, chat, text tails, ground items and post-processing, and the
// game connection's senders for the parts of the game above the stream. Each call goes to the manager the
// application owns; a manager that is absent (before the application installs its layer, or in tests that
// build only what they need) makes the call do nothing and answer neutrally.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "UserInterface/NetworkGameLayer.h"
#include "effect/SelectedCharacter.h"
#include "features/EventServices.h"
#include "player/PlayerServices.h"

class CPythonBackground;
class CPythonCharacterManager;
class CPythonPlayer;
class CEffectManager;
class CFlyingManager;
class CPythonGuild;
class CPythonChat;
class CPythonTextTail;
class CPythonItem;
class CPythonNetworkStream;
class CInstanceBase;

// The managers the layer reaches, and the application's clock and centre.
struct SGameLayerParts {
  CPythonBackground* background = nullptr;
  CPythonCharacterManager* characters = nullptr;
  CPythonPlayer* player = nullptr;
  CEffectManager* effects = nullptr;
  CFlyingManager* flying = nullptr;
  CPythonGuild* guild = nullptr;
  CPythonNetworkStream* stream = nullptr;
  CPythonChat* chat = nullptr;
  CPythonTextTail* textTail = nullptr;
  CPythonItem* groundItems = nullptr;
  std::function<void(uint64_t)> setServerTime;
  std::function<int64_t()> globalTimeStamp;
  std::function<void(float, float, float)> setCenterPosition;
};

class CGameLayer : public INetworkGameLayer {
 public:
  explicit CGameLayer(SGameLayerParts parts) : m_parts(std::move(parts)) {}

  bool CallSender(const char* name, const std::vector<SenderArg>& args) override;
  void SetServerTime(uint64_t serverTime) override;
  int64_t GetGlobalTimeStamp() override;

  void ResetPostProcess() override;
  void ClearFightPairs() override;
  void ReleaseGroundItems() override;
  void DestroyCharacters() override;

  bool IsMainActorReady() override;
  bool IsMainActorAttacking() override;

  void GlobalToLocalPosition(int32_t* x, int32_t* y) override;
  void LocalToGlobalPosition(int32_t* x, int32_t* y) override;
  EWarpResult WarpBackground(int32_t x, int32_t y, std::string* mapName) override;
  float GetTerrainHeight(float x, float y) override;
  std::string GetCurrentMapName() override;
  void SetCenterPosition(float x, float y, float z) override;
  void UpdateBackground(float x, float y, float z) override;

  // The stream keeps its own actor manager and resets and updates it itself.
  void ResetActors(uint32_t) override {}
  void UpdateActors() override {}
  bool AreAllActorsCreated() override { return true; }

  void SetLoadingMode(uint8_t mode) override;
  uint8_t GetLoadingMode() override;
  bool HasPendingAtPriority(uint32_t priority) override;
  void ReloadImageResource(const std::string& path) override;

  void ClearPlayer() override;
  void SetPlayerName(const std::string& name) override;
  std::string GetPlayerName() override;
  bool LookupGuildName(uint32_t guildID, std::string* name) override;
  void ResetSkillSlots() override;
  void SetMainCharacterIndex(uint32_t vid) override;
  void SetPlayerStatus(uint32_t index, int64_t value) override;
  uint32_t GetMainCharacterVID() override;
  bool GetPartyMemberPIDByVID(uint32_t vid, uint32_t* pid) override;
  void SetObserverModeFlag(bool on) override;
  void StartStaminaConsume(int32_t consumePerSecond, int32_t current) override;
  void StopStaminaConsume(int32_t current) override;
  void UpdateMobileFlag(int32_t flag) override;
  void SetComboSkillFlag(int32_t flag) override;

  bool GetCharacterPosition(uint32_t vid, float position[3]) override;
  void ActEmotion(uint32_t vid, uint32_t motion) override;
  void ActDualEmotion(uint32_t vid, uint32_t targetVID, uint32_t motion, uint32_t targetMotion) override;
  void RefreshAllGuildMark() override;
  bool IsMainCharacterGameMaster() override;
  void CreateEffect(const std::string& file, const float position[3], const float rotation[3]) override;
  void ClearFlyingObjectsAndEffects() override;

  void ResetShadowSunDirection() override;
  bool SetShadowSunDirection(float direction, float elevation) override;
  void GetShadowSunDirection(float* direction, float* elevation) override;
  void AppendChat(int type, const std::string& text) override;

  bool FindGuildMemberPIDByName(const std::string& name, uint32_t* pid) override;

  bool GetChatSpeaker(uint32_t vid, SChatSpeaker* speaker) override;
  void SetEmoticon(uint32_t vid, uint32_t index) override;
  void RegisterChatTail(uint32_t vid, const char* text) override;

  void InsertGuildWarKey(uint32_t guildA, uint32_t guildB) override;
  void RemoveGuildWarKey(uint32_t guildA, uint32_t guildB) override;
  void RefreshGuildTextTails(const std::vector<uint32_t>& guildIDs) override;
  bool GetMainInstanceGuildID(uint32_t* guildID) override;

  void ResetGuildAreaList() override;
  void AppendGuildArea(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
  void SetTargetCharacter(uint32_t targetID, uint32_t vid) override;
  void SetTargetPositionEffect(uint32_t targetID, uint32_t x, uint32_t y) override;
  void RemoveTarget(uint32_t targetID) override;

 private:
  CInstanceBase* Instance(uint32_t vid) const;
  CInstanceBase* MainInstance() const;

  SGameLayerParts m_parts;
};

// The character the scripts have selected through the character manager; effects created by the scripts
// start where it stands.
class CManagerSelectedCharacter : public ISelectedCharacter {
 public:
  explicit CManagerSelectedCharacter(CPythonCharacterManager& characters) : m_characters(characters) {}
  bool GetSelectedPixelPosition(Vector3* position) override;

 private:
  CPythonCharacterManager& m_characters;
};

// The dialogue boxes' answers and quest-button clicks leave through the game layer's senders, that is by
// the game connection.
class CScriptAnswerSenders : public IScriptPacketSenders {
 public:
  bool SendScriptAnswerPacket(uint8_t answer) override;
  bool SendScriptButtonPacket(uint32_t index) override;
};

// The player's requests leave through the game stream's senders.
class CStreamPlayerPacketSender : public IPlayerPacketSender {
 public:
  explicit CStreamPlayerPacketSender(CPythonNetworkStream& stream) : m_stream(stream) {}

  bool SendCharacterStatePacket(float x, float y, float rotation, uint8_t function,
                                uint8_t argument) override;
  bool SendBattleAttackPacket(uint8_t type, uint32_t vid) override;
  bool SendTargetPacket(uint32_t vid) override;
  bool SendFlyTargetingPacket(uint32_t vid, float x, float y) override;
  bool SendShootPacket(uint8_t skill) override;
  bool SendChatPacket(const std::string& line, uint8_t type) override;
  bool SendItemUsePacket(const SItemSlotPos& position) override;
  bool SendQuickSlotAssignPacket(uint8_t globalIndex, uint8_t type, uint16_t position) override;
  bool SendQuickSlotClearPacket(uint8_t globalIndex) override;
  bool SendQuickSlotSwapPacket(uint8_t globalIndex, uint8_t otherIndex) override;
  bool SendSyncPositionPacket(const std::vector<SSyncPositionElement>& elements) override;
  bool SendUseSkillPacket(uint32_t skill, uint32_t targetVid) override;
  bool SendGuildUseSkillPacket(uint32_t skill, uint32_t targetVid) override;
  bool SendFlyTargetAddPacket(uint32_t vid, float x, float y) override;
  bool SendItemPickUpPacket(uint32_t vid) override;
  bool SendItemPickUpMultiplePacket(const std::vector<uint32_t>& vids) override;
  bool SendOnClickPacket(uint32_t vid) override;
  bool SendFishingActionPacket(float direction) override;
  bool SendChangeGlobalChatStatusPacket() override;
  bool SendLootFilterSettingsPacket(const std::array<uint8_t, 36>& settings) override;
  bool SendLootFilterSettingsRequestPacket() override;
  bool SendDragonSoulRefinePacket(uint8_t subHeader, const std::array<SItemSlotPos, 15>& positions) override;

 private:
  CPythonNetworkStream& m_stream;
};
