#pragma once
// What the network connections need from the game layer: the handlers of the game-phase packets the
// layer reads, the senders the stream does not build, the map, the player, the characters, effects,
// chat, guilds and the background loader. The application installs its game layer with
// SetNetworkGameLayer; until it does, the stream acts through a game layer that reaches no manager and
// answers neutrally, so the login phases and the game phase's dispatch run on their own.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

// One argument handed to a game-phase packet sender, in the order the script gave it.
using SenderArg = std::variant<int64_t, uint64_t, std::string>;

// What the chat handler needs of a speaking character.
struct SChatSpeaker {
  bool isPC = false;
  bool isNPC = false;
  bool isEnemy = false;
  // Whether a main character exists, and whether the speaker is of its empire.
  bool hasMainInstance = false;
  bool isSameEmpire = true;
  uint32_t empire = 0;
};

// How a move to another map ended: the map entered; no map of the atlas holds the position (the map the
// player is on stays); or the atlas names a map there that did not load (the map the player was on is
// gone with the attempt, and no map stands).
enum class EWarpResult { Entered, NoMapThere, NotLoaded };

class INetworkGameLayer {
 public:
  virtual ~INetworkGameLayer() = default;

  // A game-phase packet sender of the game connection by its name, with the script's arguments, for the
  // parts of the game above the stream (the dialogue boxes' answers). The result is the sender's: false
  // when the packet could not be queued, when there is no connection or no sender of that name (an error
  // naming it is logged).
  virtual bool CallSender(const char* name, const std::vector<SenderArg>& args) = 0;
  // The server's clock (milliseconds) from the server-time packet.
  virtual void SetServerTime(uint64_t serverTime) = 0;
  // The wall clock in seconds, corrected by the server's clock.
  virtual int64_t GetGlobalTimeStamp() = 0;

  // Leaving the game phase: the death camera and post-process effects off, the fight pairs (PvP, guild
  // war, duel) emptied, every ground item released.
  virtual void ResetPostProcess() = 0;
  virtual void ClearFightPairs() = 0;
  virtual void ReleaseGroundItems() = 0;
  // Destroys every character instance.
  virtual void DestroyCharacters() = 0;

  // The main character: whether it exists and can act (not dead, stunned, asleep, fainted or
  // paralysed), and whether it is in an attacking motion.
  virtual bool IsMainActorReady() = 0;
  virtual bool IsMainActorAttacking() = 0;

  // The map: server (global) positions against map-local ones, the move to another map at a global
  // position, the terrain height at a local position and the map's name. The move gives the name of the
  // atlas entry holding the position, when one does.
  virtual void GlobalToLocalPosition(int32_t* x, int32_t* y) = 0;
  virtual void LocalToGlobalPosition(int32_t* x, int32_t* y) = 0;
  virtual EWarpResult WarpBackground(int32_t x, int32_t y, std::string* mapName) = 0;
  virtual float GetTerrainHeight(float x, float y) = 0;
  virtual std::string GetCurrentMapName() = 0;
  virtual void SetCenterPosition(float x, float y, float z) = 0;
  // Streams the loaded map's cells and areas around a local position.
  virtual void UpdateBackground(float x, float y, float z) = 0;

  // The network actor manager.
  virtual void ResetActors(uint32_t mainVID) = 0;
  virtual void UpdateActors() = 0;
  virtual bool AreAllActorsCreated() = 0;

  // The background loader: loading mode, and whether requests of a priority or more are waiting.
  virtual void SetLoadingMode(uint8_t mode) = 0;
  virtual uint8_t GetLoadingMode() = 0;
  virtual bool HasPendingAtPriority(uint32_t priority) = 0;
  // Reloads the image resource of a file when one is loaded.
  virtual void ReloadImageResource(const std::string& path) = 0;

  // The player.
  virtual void ClearPlayer() = 0;
  virtual void SetPlayerName(const std::string& name) = 0;
  virtual std::string GetPlayerName() = 0;
  // The name of any guild by its id; false when the guild is unknown.
  virtual bool LookupGuildName(uint32_t guildID, std::string* name) = 0;
  // Clears the player's skill slots (a new skill group).
  virtual void ResetSkillSlots() = 0;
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

  // Guild members.
  virtual bool FindGuildMemberPIDByName(const std::string& name, uint32_t* pid) = 0;

  // Chat over characters: the speaker of a VID (false when it has no instance), an emoticon over it and
  // its chat bubble.
  virtual bool GetChatSpeaker(uint32_t vid, SChatSpeaker* speaker) = 0;
  virtual void SetEmoticon(uint32_t vid, uint32_t index) = 0;
  virtual void RegisterChatTail(uint32_t vid, const char* text) = 0;

  // Guild wars between characters: the pair of guilds at war, and the name tails of both guilds' members.
  virtual void InsertGuildWarKey(uint32_t guildA, uint32_t guildB) = 0;
  virtual void RemoveGuildWarKey(uint32_t guildA, uint32_t guildB) = 0;
  // The guilds are sorted and each named once.
  virtual void RefreshGuildTextTails(const std::vector<uint32_t>& guildIDs) = 0;
  // The guild of the main character's instance; false when there is no main instance.
  virtual bool GetMainInstanceGuildID(uint32_t* guildID) = 0;

  // The background: the land rectangles of the player's own guild on the map, and the direction effects
  // of quest targets (following a character, or standing at a global position).
  virtual void ResetGuildAreaList() = 0;
  virtual void AppendGuildArea(int32_t x1, int32_t y1, int32_t x2, int32_t y2) = 0;
  virtual void SetTargetCharacter(uint32_t targetID, uint32_t vid) = 0;
  virtual void SetTargetPositionEffect(uint32_t targetID, uint32_t x, uint32_t y) = 0;
  virtual void RemoveTarget(uint32_t targetID) = 0;
};

// The layer in use: the one installed, else the game layer with no manager behind it.
INetworkGameLayer& GetNetworkGameLayer();
// Installs a layer (nullptr: back to the empty one). The caller keeps it alive while installed.
void SetNetworkGameLayer(INetworkGameLayer* layer);
