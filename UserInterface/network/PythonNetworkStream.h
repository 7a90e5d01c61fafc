#pragma once
// The game server connection. Packets start with a one-byte header; a fixed table of 256 entries tells
// for each header whether the packet has a fixed size or carries its own 16-bit length.
//
// Its packet handling is a machine of named phases (offline, handshake, login, select, loading, game):
// each phase installs a process function that reads at most one packet per update step, and a leave
// function run when the next phase is entered. The server moves the client along with the phase packet.
// The scripts see the session through a handler object and seven phase windows.
//
// Until the character list has come, the client waits on the server: from the connect through the handshake
// and login phases, a server that makes no progress for the answer time-out of
// CNetworkStream::GetAnswerTimeoutMSec (silent, pinging only, talking of anything else, or stopped
// mid-packet) ends the connection with a line in the error log, and the login window hears that the server
// did not answer. Only progress restarts the wait: a phase further on than any before, the first answer to
// the client's own request (the login, a prompt's answer, a pick, the world loaded); a packet that repeats
// what came already, a phase the client is in, or one it does not know, keeps the connection, not the wait.
// A prompt of the login phase waits on the player instead, until the player answers it. In the selection
// the server waits on the player, but each request of the player's (create, delete, rename, empire, pick) is
// owed its answer within the answer time-out; one that does not come ends the connection and the player is
// told and taken back to the login. In the game phase the server speaks unasked: when no whole packet comes
// for the silence time-out of CNetworkStream::GetSilenceTimeoutMSec, the connection is taken for lost, as if
// the server had closed it.
//
// A map that does not load where the server puts the main character leaves no world to play in: the
// handler hears "OnMapLoadFailure"(map name), and the client asks the server to take the player back to
// the character selection, which is again owed within the answer time-out. While loading, a place that no
// map covers is the same (the name is then empty).
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "UserInterface/NetworkGameLayer.h"
#include "UserInterface/network/NetworkActorManager.h"
#include "UserInterface/network/NetworkStream.h"
#include "core/PythonUtils.h"
#include "core/Singleton.h"
#include "features/InsultChecker.h"
#include "player/PlayerInventory.h"

struct SGroundItemData;
struct SPrivateShopStockItem;

// One character of the account as the server describes it (175 bytes on the wire).
struct SSimplePlayer {
  uint32_t id = 0;
  char name[129] = {};
  uint8_t job = 0;  // race
  uint8_t level = 0;
  uint32_t playMinutes = 0;
  uint8_t st = 0, ht = 0, dx = 0, iq = 0;
  uint32_t mainPart = 0;  // form
  uint8_t changeName = 0;
  uint32_t hairPart = 0;
  uint32_t accePart = 0;
  uint32_t addr = 0;  // the four bytes in wire order
  uint16_t port = 0;

  static constexpr int kWireSize = 175;
  void Read(const uint8_t* wire);
  void Write(uint8_t* wire) const;
};

class CPythonNetworkStream : public CNetworkStream, public CSingleton<CPythonNetworkStream> {
 public:
  static constexpr int kPlayerPerAccount = 5;
  static constexpr int kPhaseWindowCount = 7;
  enum EPhaseWindow {
    PHASE_WINDOW_LOGO,
    PHASE_WINDOW_LOGIN,
    PHASE_WINDOW_SELECT,
    PHASE_WINDOW_CREATE,
    PHASE_WINDOW_LOAD,
    PHASE_WINDOW_GAME,
    PHASE_WINDOW_EMPIRE,
  };
  static constexpr size_t kMaxEmoticonStrings = 128;
  // Milliseconds a world entry may take before it is reported as timed out, and how long the world
  // must stay settled to be reported ready.
  static constexpr uint32_t kWorldEntryTimeout = 30000;
  static constexpr uint32_t kWorldSettleTime = 500;
  static constexpr uint32_t kMarkDownloadInterval = 180000;

  CPythonNetworkStream();
  ~CPythonNetworkStream() override;

  // True when a whole packet is buffered: its header is written out and nothing is consumed. Zero
  // filler before a header is consumed. A packet with a length field whose length is below its fixed
  // part, or a packet larger than the receive buffer can hold, is logged and passed over alone (bytes
  // still to come included). An unknown header, a length inside the length field itself, a length
  // beyond the largest packet of its header (a chat line longer than chat lines are), or a length the
  // packet's head rules out (atlas marks of another count, records cut short) leaves no way to find the
  // next packet: as soon as the bytes that show it are in, it is logged, the buffered bytes are dropped
  // and the connection ends as if the server had closed it.
  bool CheckPacket(uint8_t* header);
  // The same, also giving the whole packet's size (for a packet with a length field, that length).
  bool CheckPacket(uint8_t* header, int* size);

  // Connections and login data.
  void DirectEnter(uint32_t slot);
  void SetLoginInfo(const std::string& id, const std::string& password);
  void ClearLoginPassword();
  void SetLoginKey(uint32_t key) { m_loginKey = key; }
  uint32_t GetLoginKey() const { return m_loginKey; }
  void SetMarkServer(const char* host, int port);
  // The player answered a prompt of the login phase (the matrix card, the quiz, the passpod): the server
  // owes the client again, and its silence counts from now.
  void OnPromptAnswered();

  // Script objects (held with a counted reference).
  void SetHandler(PyObject* handler);
  void SetPhaseWindow(uint32_t index, PyObject* window);
  void ClearPhaseWindow(uint32_t index, PyObject* window);
  void SetServerCommandParserWindow(PyObject* window);

  // Phases.
  void EnterOfflinePhase();
  void EnterHandshakePhase();
  void EnterLoginPhase();
  void EnterSelectPhase();
  void EnterLoadingPhase();
  void EnterGamePhase();
  const std::string& GetPhaseName() const { return m_phaseName; }
  // The scripts' word that the world is loaded: "SetGamePhase" follows in the next step. Ignored while the
  // client goes back to the selection from a map that did not load.
  void StartGame();

  // Chat commands and server commands.
  void ExitApplication();
  void ExitGame();
  void LogoutGame();
  void SendEmoticon(uint32_t index);
  bool RegisterEmoticonString(const std::string& text);
  void ServerCommand(const char* text);
  bool ClientCommand(const char* text);
  bool SendChangeGlobalChatStatusPacket();
  void OpenQuestWindow(int a, int b);
  void HideAllQuestWindow();

  // Insult filter.
  bool IsChatInsultIn(const std::string& text);
  bool IsInsultIn(const std::string& text);
  void EnableChatInsultFilter(bool on) { m_insultFilter = on; }
  bool LoadInsultList(const char* fileName);
  CInsultChecker& GetInsultChecker() { return m_insultChecker; }

  // Incoming chat of other empires is garbled with the speaker's empire's tables: 26 upper-case and 26
  // lower-case replacements, and 25 x 94 two-byte pairs for lead bytes 176-200 and trail bytes 161-254.
  struct SEmpireConvertTable {
    uint8_t upper[26] = {};
    uint8_t lower[26] = {};
    uint8_t pairs[25 * 94][2] = {};
  };
  static constexpr int kEmpireCount = 3;
  // Sets the table of empire 1-3 (others are ignored).
  void SetEmpireConvertTable(uint32_t empire, const SEmpireConvertTable& table);
  // Converts the text in place, stopping at its end or at its first zero byte.
  void ConvertEmpireText(uint32_t empire, char* text, size_t length) const;
  // The index of the registered emoticon text the text equals.
  bool FindEmoticonText(std::string_view text, uint32_t* index) const;

  // Getters read by the module.
  int32_t GetBettingGuildWarValue(const char* name) const;
  uint32_t GetMainActorVID() const { return m_mainVID; }
  // The characters the server announced.
  CNetworkActorManager& GetActorManager() { return *m_actorManager; }
  uint32_t GetMainActorRace() const { return m_mainRace; }
  uint32_t GetMainActorEmpire() const { return m_mainEmpire; }
  uint32_t GetMainActorSkillGroup() const { return m_mainSkillGroup; }
  uint32_t GetEmpireID() const { return m_empireID; }
  uint32_t GetGuildID() const { return m_guildID; }
  void SetGuildID(uint32_t id) { m_guildID = id; }
  uint64_t GetUploadKey() const { return m_uploadKey; }
  int32_t GetAccountCharacterSlotDataInteger(uint32_t slot, uint32_t type) const;
  std::string GetAccountCharacterSlotDataString(uint32_t slot, uint32_t type) const;
  static const std::string& GetFieldMusicFileName();
  static float GetFieldMusicVolume();

  // Senders of the pre-game phases: each queues its packet; false (with its log line) when the send
  // buffer is full or the arguments are refused.
  bool SendLoginPacket(const char* id, const char* password);
  bool SendLoginKeyPacket(const char* id);
  bool SendSelectEmpirePacket(uint32_t empire);
  bool SendSelectCharacterPacket(uint8_t slot);
  bool SendChangeNamePacket(uint8_t slot, const char* name);
  bool SendCreateCharacterPacket(uint8_t slot, const char* name, uint8_t race, const uint8_t stats[5]);
  bool SendDestroyCharacterPacket(uint8_t slot, const char* code);
  bool SendEnterGamePacket();

  // The game phase -------------------------------------------------------------------------------------
  // Redraw requests: each only sets its flag; the game phase's pass raises the flagged "Refresh..."
  // methods on the game window, in this order, at most every 300 ms.
  enum ERefresh {
    REFRESH_CHARACTER,
    REFRESH_EQUIPMENT,
    REFRESH_INVENTORY,
    REFRESH_EXCHANGE,
    REFRESH_SKILL,
    REFRESH_SAFEBOX,
    REFRESH_MALL,
    REFRESH_STATUS,
    REFRESH_MESSENGER,
    REFRESH_GUILD_INFO_PAGE,
    REFRESH_GUILD_BOARD_PAGE,
    REFRESH_GUILD_MEMBER_PAGE,
    REFRESH_GUILD_MEMBER_PAGE_GRADE_COMBO_BOX,
    REFRESH_GUILD_SKILL_PAGE,
    REFRESH_GUILD_GRADE_PAGE,
    REFRESH_COUNT
  };
  void RequestRefresh(ERefresh what);
  // Process-wide: the earliest time of the next flush (0 and unset until the first flush).
  static void ResetRefreshTimeForTest();

  // Command texts sent one per pass, oldest first. A text equal to the newest queued one is not queued
  // again; a text longer than 255 characters is refused with a line in the error log (it would leave cut).
  bool PreserveServerCommand(const std::string& text);
  bool SendQueuedServerCommand(const std::string& text);

  // Shared by handlers and senders.
  bool IsMainActorReady();
  bool IsMainActorAttacking();
  // False (and a log line) for a place outside every map: the packet carrying it is refused.
  bool ServerToLocalPosition(int32_t* x, int32_t* y);
  void LocalToServerPosition(int32_t* x, int32_t* y);
  void WarpMainActorToMap(int32_t x, int32_t y);
  void ShowMapName(int32_t x, int32_t y);
  void SetGameGuildID(uint32_t guildID);
  void SetMarkUploadValue(uint64_t value) { m_uploadKey = value; }
  void SetSkillGroupFake(uint32_t group);
  void RefreshTargetBoardByName(const std::string& name);
  void RefreshTargetBoardByVID(uint32_t vid);
  void ToggleDebugInfo();

  // A sender by its script name with the script's arguments: the senders built here are called
  // directly, the others handed to the game layer.
  bool CallSender(const char* name, const std::vector<SenderArg>& args);

  // Movement, combat and chat senders. Each queues its packet whole or not at all; false when the send
  // buffer has no room or a local limit refuses. A sender that waits for a ready main character returns
  // true and sends nothing while it is not.
  bool SendCharacterStatePacket(float x, float y, float rotation, uint8_t function, uint8_t argument);
  bool SendSyncPositionElementPacket(uint32_t vid, int32_t x, int32_t y);
  bool SendCharacterPositionPacket(uint8_t position);
  bool SendBattleAttackPacket(uint8_t type, uint32_t vid);
  bool SendFlyTargetingPacket(uint32_t vid, float x, float y);
  bool SendFlyTargetAddPacket(uint32_t vid, float x, float y);
  bool SendShootPacket(uint8_t skill);
  bool SendUseSkillPacket(uint32_t skill, uint32_t vid);
  bool SendTargetPacket(uint32_t vid);
  bool SendTargetInfoLoadPacket(uint32_t vid);
  bool SendOnClickPacket(uint32_t vid);
  bool SendFishingActionPacket(int32_t rotation);
  bool SendChatPacket(const std::string& text, uint8_t type);
  bool SendWhisperPacket(const std::string& name, const std::string& text);
  bool SendMobileMessagePacket(const std::string& name, const std::string& text);
  bool SendClientReportPacket();

  // Exchange, party, guild, messenger and quest senders.
  bool SendExchangeStartPacket(uint32_t vid);
  bool SendExchangeItemAddPacket(uint8_t window, uint16_t cell, uint8_t exchangeSlot);
  bool SendExchangeElkAddPacket(uint64_t gold);
  bool SendExchangeAcceptPacket();
  bool SendExchangeExitPacket();
  bool SendExchangeItemDelPacket() { return true; }
  bool SendPartyInvitePacket(uint32_t vid);
  bool SendPartyInviteAnswerPacket(uint32_t leaderVID, uint8_t accept);
  bool SendPartyRemovePacket(uint32_t pid);
  bool SendPartySetStatePacket(uint32_t member, uint8_t state, uint8_t flag);
  bool SendPartyUseSkillPacket(uint8_t skill, uint32_t vid);
  bool SendPartyParameterPacket(uint8_t mode);
  bool SendGuildAddMemberPacket(uint32_t vid);
  bool SendGuildRemoveMemberPacket(uint32_t pid);
  bool SendGuildChangeGradeNamePacket(uint8_t grade, const std::string& name);
  bool SendGuildChangeGradeAuthorityPacket(uint8_t grade, uint8_t authority);
  bool SendGuildOfferPacket(uint32_t experience);
  // A comment of 255 characters or more is refused: its length byte could not count it.
  bool SendGuildPostCommentPacket(const std::string& text);
  bool SendGuildDeleteCommentPacket(uint32_t id);
  bool SendGuildRefreshCommentsPacket(uint32_t highestIndex);
  bool SendGuildChangeMemberGradePacket(uint32_t pid, uint8_t grade);
  bool SendGuildUseSkillPacket(uint32_t skill, uint32_t vid);
  bool SendGuildChangeMemberGeneralPacket(uint32_t pid, uint8_t flag);
  bool SendGuildInviteAnswerPacket(uint32_t guildID, uint8_t answer);
  bool SendGuildChargeGSPPacket(uint32_t amount);
  bool SendAnswerMakeGuildPacket(const std::string& name);
  bool SendMessengerAddByVIDPacket(uint32_t vid);
  bool SendMessengerAddByNamePacket(const std::string& name);
  bool SendMessengerRemovePacket(const std::string& key, const std::string& name);
  bool SendScriptAnswerPacket(uint8_t answer);
  bool SendQuestInputStringPacket(const std::string& text);
  bool SendQuestConfirmPacket(uint8_t answer, uint32_t requestID);
  bool SendScriptButtonPacket(uint32_t questIndex);
  // Process-wide: the comment refresh's last send, back to "long ago".
  static void ResetGuildCommentRefreshForTest();

  // Item senders. Using or moving worn equipment while a trade or an NPC shop is open, or while the
  // main character swings, is declined: the player is told why (not during a swing) and true returned.
  bool SendItemUsePacket(const SItemSlotPos& position);
  bool SendItemUseToItemPacket(const SItemSlotPos& source, const SItemSlotPos& target);
  bool SendItemMovePacket(const SItemSlotPos& from, const SItemSlotPos& to, uint8_t count);
  bool SendItemDropPacket(const SItemSlotPos& position, uint64_t gold);
  // A count above 255 does not fit the packet: refused with a line in the error log.
  bool SendItemDropPacketNew(const SItemSlotPos& position, uint32_t gold, uint32_t count);
  bool SendItemPickUpPacket(uint32_t vid);
  // One to 100 ground items; an empty list or a longer one is refused.
  bool SendItemPickUpMultiplePacket(const std::vector<uint32_t>& vids);
  bool SendGiveItemPacket(uint32_t targetVID, const SItemSlotPos& position, uint8_t count);
  bool SendRefinePacket(uint16_t cell, uint8_t type);
  bool SendSelectItemPacket(uint32_t item);
  bool SendQuickSlotAssignPacket(uint8_t slot, uint8_t type, uint16_t position);
  bool SendQuickSlotClearPacket(uint8_t slot);
  bool SendQuickSlotSwapPacket(uint8_t slot, uint8_t otherSlot);
  bool SendDragonSoulRefinePacket(uint8_t type, const std::array<SItemSlotPos, 15>& positions);
  static constexpr size_t kLootFilterSettingsSize = 36;
  bool SendLootFilterSettingsRequestPacket();
  bool SendLootFilterSettingsPacket(const std::array<uint8_t, kLootFilterSettingsSize>& settings);
  // The sash window.
  bool SendAcceClosePacket();
  bool SendAcceAddPacket(const SItemSlotPos& position, uint8_t slot);
  bool SendAcceRemovePacket(uint8_t slot);
  bool SendAcceRefinePacket();
  // The NPC shop and the player's own private shop (at most 255 items, else refused).
  bool SendShopEndPacket();
  bool SendShopBuyPacket(uint8_t slot);
  bool SendShopSellPacket(uint8_t cell);
  bool SendShopSellPacketNew(uint16_t cell, uint8_t count, uint8_t type);
  bool SendOpenPrivateShopPacket(const std::string& name, const std::vector<SPrivateShopStockItem>& items);
  // The safebox and the mall. Money moves in and out of the safebox by other means: the money request
  // sends nothing and answers false.
  bool SendSafeboxCheckinPacket(const SItemSlotPos& position, uint8_t slot);
  bool SendSafeboxCheckoutPacket(uint8_t slot, const SItemSlotPos& position);
  bool SendSafeboxItemMovePacket(uint8_t from, uint8_t to, uint8_t count);
  bool SendMallCheckoutPacket(uint8_t slot, const SItemSlotPos& position);
  bool SendSafeboxMoneyPacket(uint64_t amount);
  // The global shop.
  bool SendGlobalShopOpenPacket();
  bool SendGlobalShopClosePacket();
  bool SendGlobalShopSellItemPacket(uint8_t window, uint16_t cell, uint16_t count, uint64_t gold,
                                    uint64_t cash, const std::string& description, uint8_t flag);
  bool SendGlobalShopRefreshItemsPacket(int32_t page, uint8_t listKind, const std::string& filter);
  bool SendGlobalShopBuyItemPacket(uint32_t id, uint8_t paymentKind);
  bool SendGlobalShopRemoveItemPacket(uint32_t id);
  bool SendGlobalShopRetireItemPacket(uint32_t id);
  bool SendGlobalShopGoldRetirePacket(uint64_t amount);
  bool SendGlobalShopGoldDepositPacket(uint64_t amount);

  // Guild emblems.
  void StartMarkDownload();
  void StartSymbolDownload(const std::vector<uint32_t>& guildIDs);
  int UploadMark(const char* fileName);
  int UploadSymbol(const char* fileName);
  static void ResetMarkDownloadTimeForTest();

 protected:
  void OnConnected() override;
  void OnConnectFailed() override;
  void OnPeerClosed() override;
  bool ProcessPackets() override;

 private:
  // Ends a connection whose byte stream can no longer be cut into packets.
  void CloseUnframedConnection();
  using PhaseFunction = void (CPythonNetworkStream::*)();
  // A header a phase reads. Whether its packet restarts the answer wait is the handler's to say (Progress):
  // a ping, or anything else the server says unasked, keeps the connection but not the wait.
  struct SPhaseHandler {
    uint8_t header;
    bool (CPythonNetworkStream::*recv)();
  };
  // What a phase does with a header its table does not name.
  enum class EFallback { DoesNotHandle, Unprocessed, GameLoop };
  void DispatchPacket(const SPhaseHandler* table, size_t count, EFallback fallback);

  void EnterPhase(const char* name, const char* title, PhaseFunction process, PhaseFunction leave);
  // True when the server's silence past the answer time-out (the silence time-out in the game phase)
  // ended the connection.
  bool CheckAnswerTimeout();
  // How far the connection has come before the game, in the order the server leads it there. The answer
  // wait starts again only when this goes further than it ever went: a packet that repeats an earlier
  // step, or a phase behind the furthest one, leaves the wait running. The selection starts the count
  // afresh from itself (the player acts there), and so does leaving a world that was entered.
  enum EProgress : uint8_t {
    PROGRESS_CONNECTED,       // the server owes its first phase
    PROGRESS_HANDSHAKE,       // the handshake phase: the login phase is owed
    PROGRESS_LOGIN,           // the login left: its answer is owed
    PROGRESS_LOGIN_ANSWERED,  // the list, a refusal: the selection is owed
    PROGRESS_SELECT,          // the selection: the server waits on the player
    PROGRESS_PICKED,          // a character picked: the loading phase is owed
    PROGRESS_LOADING,         // the loading phase: the main character is owed
    PROGRESS_MAIN_CHARACTER,  // it came: the client loads the world
    PROGRESS_WORLD_LOADED,    // the enter-game packet left: the game phase is owed
    PROGRESS_GAME,            // the game phase after the world was loaded: the world is entered
  };
  // The connection reached `stage`: when it is further than before, the answer wait starts again from now.
  // True when it was further.
  bool Progress(EProgress stage);
  // The server owes an answer from now on: its silence counts from here.
  void StartAnswerWatch();
  // The requests whose answers the server owes, one bit each; an answer comes within the answer time-out
  // of the oldest request still unanswered (or of the last answer), whatever else the server sends.
  enum EAwaitedAnswer : uint32_t {
    AWAIT_CREATE = 1u << 0,     // a character created (8) or refused (9)
    AWAIT_DELETE = 1u << 1,     // deleted (10) or refused (11)
    AWAIT_RENAME = 1u << 2,     // renamed (107) or refused (9)
    AWAIT_EMPIRE = 1u << 3,     // the account's empire (90)
    AWAIT_SELECTION = 1u << 4,  // the selection phase, asked for after a map that did not load
  };
  void AwaitAnswer(uint32_t request);
  void AnswerCame(uint32_t requests);
  // Ends the connection when an owed answer is overdue; true when it did.
  bool CheckAwaitedAnswers();
  // The warp found no map to stand in: the player is told and asked back to the selection.
  void ReturnToSelection(const std::string& mapName);
  // What the silence watch says of a packet that has begun to arrive but is not whole.
  std::string DescribeWaitingPacket();
  // What ended a connection before the game, for the login window ("OnLoginFailure" with the status the
  // authentication login uses for the same end).
  void TellLoginFailure(const char* status);
  void LeaveNothing() {}
  void CheckWorldEntryReady();
  // The phase named "Game" is the one whose pass is the game pass; asked every step, so by its function.
  bool InGamePhase() const { return m_process == &CPythonNetworkStream::ProcessGamePhase; }

  void ProcessOfflinePhase();
  void ProcessHandshakePhase();
  void ProcessLoginPhase();
  void ProcessSelectPhase();
  void ProcessLoadingPhase();
  void ProcessGamePhase();
  void LeaveGamePhase();
  // One pass of the game phase over the buffered packets, within the frame's budget.
  void GamePass();
  // Hands one whole packet to its game-phase handler; false when the handler refused it.
  bool DispatchGamePacket(uint8_t header, int size);
  // The same for a header no group has read yet, or one that is not the game layer's.
  bool DispatchGamePacketByRoute(uint8_t header, int size);
  // The groups of handlers of the game layer's headers, in the order they are asked.
  using LayerGroup = bool (CPythonNetworkStream::*)(uint8_t header, const uint8_t* packet, int size, bool* result);
  static constexpr uint8_t kLayerGroupCount = 11;
  static const std::array<LayerGroup, kLayerGroupCount> kLayerGroups;
  // Raises the requested redraws when the refresh time has come, now being the pass's clock reading.
  void FlushRefreshRequests(uint32_t now);
  // The game phase's own handlers: the whole packet, header included, which the pass consumes.
  bool RecvChangeServerPacket(const uint8_t* packet, int size);
  bool RecvServerTimePacket(const uint8_t* packet, int size);
  bool RecvRejectedPacket(const uint8_t* packet, int size);
  bool RecvChatPacket(const uint8_t* packet, int size);
  bool RecvWhisperPacket(const uint8_t* packet, int size);
  bool RecvMessengerPacket(const uint8_t* packet, int size);
  bool RecvChannelPacket(const uint8_t* packet, int size);
  bool RecvLoverInfoPacket(const uint8_t* packet, int size);
  bool RecvLovePointUpdatePacket(const uint8_t* packet, int size);
  bool RecvScriptPacket(const uint8_t* packet, int size);
  bool RecvQuestConfirmPacket(const uint8_t* packet, int size);
  bool RecvQuestInfoPacket(const uint8_t* packet, int size);
  bool RecvRefineInformationPacket(const uint8_t* packet, int size);
  bool RecvRefineInformationPacketNew(const uint8_t* packet, int size);
  bool RecvViewEquipPacket(const uint8_t* packet, int size);
  void AppendRefineMaterials(const uint8_t* materials, uint8_t count);
  // The handler of a social or quest header; false when the header is not one of them.
  bool DispatchSocialPacket(uint8_t header, const uint8_t* packet, int size, bool* result);
  // Guild packets: the player's guild, guild wars, guild areas and the mark-upload value.
  bool RecvGuild(const uint8_t* packet, int size);
  bool RecvRequestMakeGuild(const uint8_t* packet, int size);
  bool RecvGuildAreaListPacket(const uint8_t* packet, int size);
  bool RecvMarkUploadValuePacket(const uint8_t* packet, int size);
  bool DispatchGuildPacket(uint8_t header, const uint8_t* packet, int size, bool* result);
  // Atlas marks and quest targets.
  bool RecvMapMarkPacket(const uint8_t* packet, int size);
  bool RecvTargetCreatePacket(const uint8_t* packet, int size);
  bool RecvTargetUpdatePacket(const uint8_t* packet, int size);
  bool RecvTargetDeletePacket(const uint8_t* packet, int size);
  bool DispatchAtlasPacket(uint8_t header, const uint8_t* packet, int size, bool* result);
  // Characters coming into view, changing, moving and leaving.
  bool RecvCharacterAddPacket(const uint8_t* packet, int size);
  bool RecvCharacterDetailsPacket(const uint8_t* packet, int size);
  bool RecvWholeCharacterPacket(const uint8_t* packet, int size);
  bool RecvCharacterChangePacket(const uint8_t* packet, int size);
  bool RecvCharacterMovePacket(const uint8_t* packet, int size);
  bool RecvPositionSyncPacket(const uint8_t* packet, int size);
  bool RecvCharacterDeletePacket(const uint8_t* packet, int size);
  bool RecvActorOwnerPacket(const uint8_t* packet, int size);
  bool RecvMoveModePacket(const uint8_t* packet, int size);
  bool RecvIgnoredCharacterPacket(uint8_t header, const uint8_t* packet, int size);
  bool DispatchCharacterPacket(uint8_t header, const uint8_t* packet, int size, bool* result);
  // Special effects and server-named effect files on characters.
  bool RecvSpecialEffectPacket(const uint8_t* packet, int size);
  bool RecvSpecificEffectPacket(const uint8_t* packet, int size);
  bool DispatchEffectPacket(uint8_t header, const uint8_t* packet, int size, bool* result);
  // Death, stun, damage, PvP and duels, the target board, projectiles, repeated motions and the compass.
  bool RecvStunPacket(const uint8_t* packet, int size);
  bool RecvDeadPacket(const uint8_t* packet, int size);
  bool RecvDuelStartPacket(const uint8_t* packet, int size);
  bool RecvPVPPacket(const uint8_t* packet, int size);
  bool RecvTargetDropInfoPacket(const uint8_t* packet, int size);
  bool RecvTargetPacket(const uint8_t* packet, int size);
  bool RecvFlyTargetingPacket(const uint8_t* packet, int size);
  bool RecvIndexedFlyPacket(const uint8_t* packet, int size);
  bool RecvFlyTargetSetPacket(const uint8_t* packet, int size);
  bool RecvCompassTargetPacket(const uint8_t* packet, int size);
  bool RecvRepeatMotionPacket(const uint8_t* packet, int size);
  bool RecvDamageInfoPacket(const uint8_t* packet, int size);
  // A fly target for the shooter, added to its queue or put in place of the current one.
  bool ReadFlyTarget(const uint8_t* packet, bool add);
  bool DispatchBattlePacket(uint8_t header, const uint8_t* packet, int size, bool* result);
  // The main character's status points, affects and skills.
  bool RecvPointChangePacket(const uint8_t* packet, int size);
  bool RecvAffectAddPacket(const uint8_t* packet, int size);
  bool RecvAffectRemovePacket(const uint8_t* packet, int size);
  bool RecvSkillLevel(const uint8_t* packet, int size);
  bool RecvSkillLevelNew(const uint8_t* packet, int size);
  bool RecvChangeSkillGroupPacket(const uint8_t* packet, int size);
  bool DispatchPointPacket(uint8_t header, const uint8_t* packet, int size, bool* result);
  // The party.
  bool RecvPartyInvite(const uint8_t* packet, int size);
  bool RecvPartyAdd(const uint8_t* packet, int size);
  bool RecvPartyUpdate(const uint8_t* packet, int size);
  bool RecvPartyRemove(const uint8_t* packet, int size);
  bool RecvPartyParameter(const uint8_t* packet, int size);
  bool RecvPartyLink(const uint8_t* packet, int size);
  bool RecvPartyUnlink(const uint8_t* packet, int size);
  bool DispatchPartyPacket(uint8_t header, const uint8_t* packet, int size, bool* result);
  // The main character's item cells and quick slots, and the items on the ground.
  bool RecvItemSetPacket(const uint8_t* packet, int size);
  bool RecvItemSetPacket2(const uint8_t* packet, int size);
  bool RecvItemUsePacket(const uint8_t* packet, int size);
  bool RecvItemUpdatePacket(const uint8_t* packet, int size);
  bool RecvItemGroundAddPacket(const uint8_t* packet, int size);
  bool RecvItemGroundAddPacketNew(const uint8_t* packet, int size);
  bool RecvItemGroundDelPacket(const uint8_t* packet, int size);
  bool RecvItemOwnershipPacket(const uint8_t* packet, int size);
  bool RecvQuickSlotAddPacket(const uint8_t* packet, int size);
  bool RecvQuickSlotDelPacket(const uint8_t* packet, int size);
  bool RecvQuickSlotSwapPacket(const uint8_t* packet, int size);
  bool DispatchItemPacket(uint8_t header, const uint8_t* packet, int size, bool* result);
  // The safebox and the mall, the global shop, the dragon-soul refine window and the loot filter.
  bool RecvSafeBoxMoneyChangePacket(const uint8_t* packet, int size);
  bool RecvSafeBoxSetPacket(const uint8_t* packet, int size);
  bool RecvSafeBoxDelPacket(const uint8_t* packet, int size);
  bool RecvSafeBoxErrorPacket(const uint8_t* packet, int size);
  bool RecvSafeBoxSizePacket(const uint8_t* packet, int size);
  bool RecvMallOpenPacket(const uint8_t* packet, int size);
  bool RecvMallItemSetPacket(const uint8_t* packet, int size);
  bool RecvMallItemDelPacket(const uint8_t* packet, int size);
  bool RecvGlobalShopOpenPacket(const uint8_t* packet, int size);
  bool RecvGlobalShopClosePacket(const uint8_t* packet, int size);
  bool RecvGlobalShopItemPacket(const uint8_t* packet, int size);
  bool RecvGlobalShopGoldCashPacket(const uint8_t* packet, int size);
  bool RecvGlobalShopUpdateItemPacket(const uint8_t* packet, int size);
  bool RecvGlobalShopItemsPacket(const uint8_t* packet, int size);
  bool RecvDragonSoulRefinePacket(const uint8_t* packet, int size);
  bool RecvLootFilterPacket(const uint8_t* packet, int size);
  bool DispatchStoragePacket(uint8_t header, const uint8_t* packet, int size, bool* result);
  // A ground item at the packet's position (x, y, z at offset 1) under its VID (offset 13).
  bool CreateGroundItem(const uint8_t* packet, const SGroundItemData& details);
  // The main character's share of a character record or update, then the actor manager's.
  void AppendNetworkActor(const SNetworkActorRecord& record);
  void RecvMainCharacterUpdate(const SNetworkActorUpdate& update);
  // Whether the VID is the player's main character.
  bool IsMainCharacter(uint32_t vid);
  // The main character's weapon power from the weapon it holds (a costume weapon: the worn weapon).
  void __RefreshWeaponPower(uint32_t vnum);
  // Queues a whole packet; on a full buffer writes the line (to the error log when toErrorLog) and
  // returns false.
  bool SendWhole(const void* packet, int size, const char* errorLine, bool toErrorLog = false);
  // The item and commerce senders by their script name; false when the name is not one of them.
  bool CallCommerceSender(const char* name, const std::vector<SenderArg>& args, bool* result);
  // Whether the position holds worn equipment, and the sounds of the item a request moves or uses.
  bool __IsEquipItemAtPosition(const SItemSlotPos& position);
  void __PlayInventoryItemDropSound(const SItemSlotPos& position);
  void __PlayInventoryItemUseSound(const SItemSlotPos& position);
  void __PlaySafeBoxItemDropSound(uint8_t slot);
  void __PlayMallItemDropSound(uint8_t slot);
  // Whether a request on worn equipment must wait: a trade or a shop is open (the player is told; only
  // asked when tradeOrShop), or the main character is attacking.
  bool __RefuseEquipmentChange(bool tradeOrShop);

  // Trade, shop, private-shop sign, sash window and fishing packets.
  bool RecvExchangePacket(const uint8_t* packet, int size);
  bool RecvShopPacket(const uint8_t* packet, int size);
  bool RecvShopSignPacket(const uint8_t* packet, int size);
  bool RecvAccePacket(const uint8_t* packet, int size);
  bool RecvFishing(const uint8_t* packet, int size);
  bool DispatchCommercePacket(uint8_t header, const uint8_t* packet, int size, bool* result);

  // Common packets; each returns false when the packet was read but its answer could not be queued.
  bool RecvPhasePacket();
  bool RecvPingPacket();
  bool RecvHandshakePacket();
  bool RecvSessionHandshakePacket();
  bool RecvSessionHandshakeOkPacket();
  bool RecvLoginFailurePacket();
  bool RecvEmpirePacket();
  bool RecvCharacterListPacket();
  bool RecvMatrixCardPacket();
  bool RecvMatrixQuizPacket();
  bool RecvLoginKeyPacket();
  bool RecvPasspodRequestPacket();
  bool RecvPasspodFailurePacket();
  bool RecvDeleteFailurePacket();
  bool RecvSelectDrop();
  bool RecvHandshakeDrop();
  bool RecvCreateSuccessPacket();
  bool RecvCreateFailurePacket();
  bool RecvDeleteSuccessPacket();
  bool RecvChangeNamePacket();
  bool RecvMainCharacterPacket();
  bool RecvPointsPacket();

  void HandleUnknownHeader(uint8_t header);
  void LogDoesNotHandle(uint8_t header);
  void HandleUnprocessed(uint8_t header);
  bool Consume(int size);

  void CallHandler(const char* method, PyObject* args);
  void CallPhaseWindow(int index, const char* method, PyObject* args);

  // Session state.
  uint8_t m_handshake[13] = {};
  uint32_t m_phaseStart = 0;
  uint32_t m_mainVID = 0, m_mainRace = 0, m_mainEmpire = 0, m_mainSkillGroup = 0;
  bool m_pendingGamePhase = false;
  bool m_worldEntryWait = false;
  uint32_t m_gameEntryTime = 0;
  uint32_t m_settleStart = 0;
  uint32_t m_guildID = 0;
  uint32_t m_empireID = 0;
  uint32_t m_handshakeServerTime = 0, m_handshakeLocalTime = 0;
  uint32_t m_lastPingTime = 0;
  bool m_answerWatch = false;
  uint32_t m_awaited = 0;
  uint32_t m_awaitedSince = 0;
  // The enter-game packet has left in this loading phase (it goes once).
  bool m_enterGameSent = false;
  // On the way back to the selection from a map that did not load.
  bool m_returningToSelection = false;
  bool m_waitingForPlayer = false;
  EProgress m_progress = PROGRESS_CONNECTED;
  // When the connection last made progress (the answer wait counts from here) ...
  uint32_t m_lastProgress = 0;
  // ... and when the game phase last heard the server (its silence counts from here).
  uint32_t m_lastHeard = 0;
  // The game phase's silence time-out, read from the settings when the phase is entered.
  uint32_t m_silenceTimeout = 0;
  // The game pass that has just run stamped m_lastHeard: the server spoke within this step.
  bool m_answeredThisPass = false;
  std::string m_loginId, m_password;
  std::string m_phaseName;
  uint32_t m_loginKey = 0;
  PhaseFunction m_process = nullptr;
  PhaseFunction m_leave = nullptr;

  PyObject* m_handler = nullptr;
  PyObject* m_phaseWindows[kPhaseWindowCount] = {};
  PyObject* m_serverCommandParser = nullptr;

  SSimplePlayer m_players[kPlayerPerAccount];
  uint32_t m_guildIDs[kPlayerPerAccount] = {};
  std::string m_guildNames[kPlayerPerAccount];

  std::vector<std::string> m_emoticonStrings;
  CSocketAddress m_markServer;
  uint32_t m_markLoginValue1 = 0, m_markLoginValue2 = 0;
  uint64_t m_uploadKey = 0;
  uint32_t m_selectedSlot = 0;
  bool m_insultFilter = false;
  CInsultChecker m_insultChecker;
  std::unique_ptr<SEmpireConvertTable> m_empireTables[kEmpireCount];
  // The last script text, kept for the life of the stream.
  std::string m_scriptText;
  bool m_comboFlag = false;
  // The characters the server announced; a player or NPC announcement waits here for its details.
  std::unique_ptr<CNetworkActorManager> m_actorManager;
  SNetworkActorRecord m_pendingActor;
  bool m_directEnter = false;
  uint32_t m_directEnterSlot = 0;
  int32_t m_bettingMoney = 0, m_observerCount = 0;

  // One bit per redraw request, bit i for ERefresh i.
  uint16_t m_refreshRequests = 0;
  // The character of the last target packet that updated the board (0: none).
  uint32_t m_currentTargetVID = 0;
  std::deque<std::string> m_commandQueue;
  std::string m_lastSlashLine;
  // When the player last asked to leave ("/quit"): the server's quit command is obeyed only as its
  // answer, within the answer time-out.
  bool m_quitAsked = false;
  uint32_t m_quitAskedAt = 0;
};

// Logs a server's time handshake (13 bytes: header, id, time, delta) and turns it into its echo: time
// + 2 * delta, delta 0. Returns time + delta, the server's clock now.
uint32_t TurnTimeHandshake(uint8_t packet[13]);

// The last two headers CheckPacket reported, older first (named in the phases' error lines).
void GetLastPacketHeaders(int* older, int* newer);

// The empire-language mode a script set (read by the game phase's chat handler).
int32_t GetEmpireLanguageMode();

// Whether a file named by the server lies inside the packs (relative once its pack drive prefix is off,
// no other drive, no "..").
bool IsPackRelativeEffectPath(const std::string& path);

// Registers the script module "net". The game stream, the authentication connector and the two emblem
// streams must exist while scripts call it.
PyObject* RegisterNetModule();

struct SQuestInfoRecord;
// Reads a whole quest information packet (header included) into a record: false unless its size field
// is its length and its flagged parts fill it exactly.
bool ParseQuestInfo(const uint8_t* packet, size_t size, SQuestInfoRecord* record);
