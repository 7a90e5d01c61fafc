#pragma once
// What the network connections need from the game layer: the game phase's packet loop and packet
// senders, the player, the characters, effects, chat, guilds and the background loader. The game layer
// installs its implementation with SetNetworkGameLayer; until it does, a stand-in records every call
// (bounded, newest last) and does nothing else, so the login phases run on their own.
#include <cstdint>
#include <deque>
#include <string>
#include <variant>
#include <vector>

class CPythonNetworkStream;

// One argument handed to a game-phase packet sender, in the order the script gave it.
using SenderArg = std::variant<int64_t, uint64_t, std::string>;

class INetworkGameLayer {
 public:
  virtual ~INetworkGameLayer() = default;

  // The game phase's packet senders, by their name (for example "SendChatPacket" with the text and the
  // chat type). The result is the sender's: false when the packet could not be queued.
  virtual bool CallSender(const char* name, const std::vector<SenderArg>& args) = 0;
  // Entering the game phase, after the phase entry itself.
  virtual void OnEnterGamePhase(CPythonNetworkStream& stream) = 0;
  // The game phase's packet loop on the buffered packets; false leaves the packet to the caller's
  // unprocessed treatment.
  virtual bool ProcessGamePackets(CPythonNetworkStream& stream, uint8_t header) = 0;
  virtual void SendClientReportPacket() = 0;

  // The network actor manager.
  virtual void ResetActors(uint32_t mainVID) = 0;
  virtual void UpdateActors() = 0;
  virtual bool AreAllActorsCreated() = 0;

  // The background loader: loading mode, and whether requests of a priority or more are waiting.
  virtual void SetLoadingMode(uint8_t mode) = 0;
  virtual bool HasPendingAtPriority(uint32_t priority) = 0;
  // Reloads the image resource of a file when one is loaded.
  virtual void ReloadImageResource(const std::string& path) = 0;

  // The player.
  virtual void ClearPlayer() = 0;
  virtual void SetPlayerName(const std::string& name) = 0;
  virtual void SetMainCharacterIndex(uint32_t vid) = 0;
  virtual void SetPlayerStatus(uint32_t index, int64_t value) = 0;
  virtual uint32_t GetMainCharacterVID() = 0;
  virtual bool GetPartyMemberPIDByVID(uint32_t vid, uint32_t* pid) = 0;
  virtual void SetObserverModeFlag(bool on) = 0;
  virtual void StartStaminaConsume(int32_t consumePerSecond, int32_t current) = 0;
  virtual void StopStaminaConsume(int32_t current) = 0;
  virtual void UpdateMobileFlag(int32_t flag) = 0;
  virtual void SetComboSkillFlag(int32_t flag) = 0;

  // Characters and effects.
  virtual bool GetCharacterPosition(uint32_t vid, float position[3]) = 0;
  virtual void ActEmotion(uint32_t vid, uint32_t motion) = 0;
  virtual void ActDualEmotion(uint32_t vid, uint32_t targetVID, uint32_t motion, uint32_t targetMotion) = 0;
  virtual void RefreshAllGuildMark() = 0;
  virtual bool IsMainCharacterGameMaster() = 0;
  virtual void CreateEffect(const std::string& file, const float position[3], const float rotation[3]) = 0;
  virtual void ClearFlyingObjectsAndEffects() = 0;

  // The shadow-sun direction of the background.
  virtual void ResetShadowSunDirection() = 0;
  virtual bool SetShadowSunDirection(float direction, float elevation) = 0;
  virtual void GetShadowSunDirection(float* direction, float* elevation) = 0;
  virtual void AppendChat(int type, const std::string& text) = 0;

  // Guild members and the insult words.
  virtual bool FindGuildMemberPIDByName(const std::string& name, uint32_t* pid) = 0;
  virtual void ClearInsultWords() = 0;
  virtual void AddInsultWord(const std::string& word) = 0;
  virtual bool IsInsultIn(const std::string& text) = 0;
};

// The stand-in: records each call as "Name(arg, arg)" and answers with neutral values (every actor
// created, no party, no guild members). The loading mode and the pending loads are the resource
// manager's when one exists. Insult words are kept and tested by substring.
class CRecordingGameLayer : public INetworkGameLayer {
 public:
  static constexpr size_t kMaxCalls = 512;

  const std::deque<std::string>& GetCalls() const { return m_calls; }
  void ClearCalls() { m_calls.clear(); }

  bool CallSender(const char* name, const std::vector<SenderArg>& args) override;
  void OnEnterGamePhase(CPythonNetworkStream&) override { Record("EnterGamePhase"); }
  bool ProcessGamePackets(CPythonNetworkStream&, uint8_t header) override;
  void SendClientReportPacket() override { Record("SendClientReportPacket"); }
  void ResetActors(uint32_t mainVID) override;
  void UpdateActors() override {}
  bool AreAllActorsCreated() override { return m_actorsCreated; }
  void SetLoadingMode(uint8_t mode) override;
  bool HasPendingAtPriority(uint32_t priority) override;
  void ReloadImageResource(const std::string& path) override;
  void ClearPlayer() override { Record("ClearPlayer"); }
  void SetPlayerName(const std::string& name) override;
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
  void ClearInsultWords() override { m_insultWords.clear(); }
  void AddInsultWord(const std::string& word) override;
  bool IsInsultIn(const std::string& text) override;

  // Test controls of the neutral answers.
  void SetActorsCreated(bool created) { m_actorsCreated = created; }
  void SetPendingLoads(bool pending) { m_pendingLoads = pending; }

 private:
  void Record(std::string call);

  std::deque<std::string> m_calls;
  std::vector<std::string> m_insultWords;
  uint32_t m_mainVID = 0;
  bool m_actorsCreated = true;
  bool m_pendingLoads = false;
};

// The layer in use: the one installed, else a process-wide recording stand-in.
INetworkGameLayer& GetNetworkGameLayer();
// Installs a layer (nullptr: back to the stand-in). The caller keeps it alive while installed.
void SetNetworkGameLayer(INetworkGameLayer* layer);
// The process-wide stand-in (for tests that read its record).
CRecordingGameLayer& GetRecordingGameLayer();
