#pragma once
// A game layer for the network tests: it records each call and answers with neutral values.
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "UserInterface/NetworkGameLayer.h"

// The stand-in: records each call as "Name(arg, arg)" and answers with neutral values (every actor
// created, the main character ready, map positions unchanged, no party, no guild members, no main instance,
// speakers as set by the test). The loading mode and the pending loads are the resource manager's when one
// exists.
class CRecordingGameLayer : public INetworkGameLayer {
 public:
  static constexpr size_t kMaxCalls = 512;

  const std::deque<std::string>& GetCalls() const { return m_calls; }
  void ClearCalls() { m_calls.clear(); }

  bool CallSender(const char* name, const std::vector<SenderArg>& args) override;
  void SetServerTime(uint64_t serverTime) override;
  int64_t GetGlobalTimeStamp() override { return m_globalTimeStamp; }
  void ResetPostProcess() override { Record("ResetPostProcess"); }
  void ClearFightPairs() override { Record("ClearFightPairs"); }
  void ReleaseGroundItems() override { Record("ReleaseGroundItems"); }
  void DestroyCharacters() override { Record("DestroyCharacters"); }
  bool IsMainActorReady() override { return m_mainActorReady; }
  bool IsMainActorAttacking() override { return false; }
  void GlobalToLocalPosition(int32_t*, int32_t*) override {}
  void LocalToGlobalPosition(int32_t*, int32_t*) override {}
  // Recorded; false while the test has refused warps.
  EWarpResult WarpBackground(int32_t x, int32_t y, std::string* mapName) override;
  float GetTerrainHeight(float, float) override { return 0.0f; }
  std::string GetCurrentMapName() override { return ""; }
  void SetCenterPosition(float, float, float) override {}
  void UpdateBackground(float x, float y, float z) override;
  void ResetActors(uint32_t mainVID) override;
  void UpdateActors() override {}
  bool AreAllActorsCreated() override { return m_actorsCreated; }
  void SetLoadingMode(uint8_t mode) override;
  uint8_t GetLoadingMode() override;
  bool HasPendingAtPriority(uint32_t priority) override;
  void ReloadImageResource(const std::string& path) override;
  void ClearPlayer() override { Record("ClearPlayer"); }
  void SetPlayerName(const std::string& name) override;
  std::string GetPlayerName() override { return m_playerName; }
  bool LookupGuildName(uint32_t, std::string*) override { return false; }
  void ResetSkillSlots() override { Record("ResetSkillSlots"); }
  void SetMainCharacterIndex(uint32_t vid) override;
  void SetPlayerStatus(uint32_t, int64_t) override {}
  uint32_t GetMainCharacterVID() override { return m_mainVID; }
  bool GetPartyMemberPIDByVID(uint32_t, uint32_t*) override { return false; }
  void SetObserverModeFlag(bool on) override;
  void StartStaminaConsume(int32_t consumePerSecond, int32_t current) override;
  void StopStaminaConsume(int32_t current) override;
  void UpdateMobileFlag(int32_t flag) override;
  void SetComboSkillFlag(int32_t flag) override;
  bool GetCharacterPosition(uint32_t, float*) override { return false; }
  void ActEmotion(uint32_t vid, uint32_t motion) override;
  void ActDualEmotion(uint32_t vid, uint32_t targetVID, uint32_t motion, uint32_t targetMotion) override;
  void RefreshAllGuildMark() override { Record("RefreshAllGuildMark"); }
  bool IsMainCharacterGameMaster() override { return false; }
  void CreateEffect(const std::string& file, const float*, const float*) override;
  void ClearFlyingObjectsAndEffects() override { Record("ClearFlyingObjectsAndEffects"); }
  void ResetShadowSunDirection() override {}
  bool SetShadowSunDirection(float, float) override { return false; }
  void GetShadowSunDirection(float* direction, float* elevation) override;
  void AppendChat(int type, const std::string& text) override;
  bool FindGuildMemberPIDByName(const std::string&, uint32_t*) override { return false; }
  bool GetChatSpeaker(uint32_t vid, SChatSpeaker* speaker) override;
  void SetEmoticon(uint32_t vid, uint32_t index) override;
  void RegisterChatTail(uint32_t vid, const char* text) override;
  void InsertGuildWarKey(uint32_t guildA, uint32_t guildB) override;
  void RemoveGuildWarKey(uint32_t guildA, uint32_t guildB) override;
  void RefreshGuildTextTails(const std::vector<uint32_t>& guildIDs) override;
  bool GetMainInstanceGuildID(uint32_t* guildID) override;
  void ResetGuildAreaList() override { Record("ResetGuildAreaList"); }
  void AppendGuildArea(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
  void SetTargetCharacter(uint32_t targetID, uint32_t vid) override;
  void SetTargetPositionEffect(uint32_t targetID, uint32_t x, uint32_t y) override;
  void RemoveTarget(uint32_t targetID) override;

  // Test controls of the neutral answers.
  void SetActorsCreated(bool created) { m_actorsCreated = created; }
  void SetPendingLoads(bool pending) { m_pendingLoads = pending; }
  void SetMainActorReady(bool ready) { m_mainActorReady = ready; }
  // How the next warps end, and the atlas name they give (entered by default, named "field"); with a
  // count, only that many warps end so and the later ones enter.
  void SetWarpResult(EWarpResult result, const std::string& mapName = "field", int count = -1) {
    m_warpResult = result;
    m_warpMapName = mapName;
    m_warpResultsLeft = count;
  }
  // Without a resource manager the stand-in keeps the loading mode itself.
  void SetLoadingModeForTest(uint8_t mode) { m_loadingMode = mode; }
  void SetGlobalTimeStampForTest(int64_t stamp) { m_globalTimeStamp = stamp; }
  // A character the chat handler finds by its VID.
  void SetSpeaker(uint32_t vid, const SChatSpeaker& speaker) { m_speakers[vid] = speaker; }
  // The main instance and its guild (none until set).
  void SetMainInstanceGuild(bool exists, uint32_t guildID) {
    m_hasMainInstance = exists;
    m_mainGuildID = guildID;
  }

 private:
  void Record(std::string call);

  std::deque<std::string> m_calls;
  std::map<uint32_t, SChatSpeaker> m_speakers;
  uint32_t m_mainVID = 0;
  bool m_actorsCreated = true;
  bool m_pendingLoads = false;
  bool m_mainActorReady = true;
  EWarpResult m_warpResult = EWarpResult::Entered;
  int m_warpResultsLeft = -1;
  std::string m_warpMapName = "field";
  uint8_t m_loadingMode = 0;
  bool m_hasMainInstance = false;
  uint32_t m_mainGuildID = 0;
  int64_t m_globalTimeStamp = 0;
  std::string m_playerName;
};

// A process-wide recording layer, installed by the tests that read its record.
CRecordingGameLayer& GetRecordingGameLayer();
