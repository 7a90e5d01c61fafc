// The game phase of the game stream: entering and leaving it, the per-frame pass over the buffered
// packets within its budget, the dispatch by header, the redraw requests and the command queue, and the
// small operations handlers and senders share.
#include <array>
#include <cstdlib>
#include <cstring>

#include "UserInterface/NetworkGameLayer.h"
#include "UserInterface/PacketBytes.h"
#include "UserInterface/network/PacketHeaders.h"
#include "UserInterface/network/PythonNetworkStream.h"
#include "core/ErrorLog.h"
#include "core/SafeNumbers.h"
#include "core/Timer.h"
#include "player/PythonPlayer.h"

using namespace packet_bytes;

namespace {

// The pass's budget: with the loader idle, seven packets and more only while a backlog waits; while
// the world loads, up to 256 packets but no longer than 8 ms after the first.
constexpr int kPacketsPerPass = 7;
constexpr int kBacklogBytes = 8192;
constexpr int kLoadingPacketsPerPass = 256;
constexpr uint32_t kLoadingPassMSec = 8;
constexpr uint32_t kRefreshIntervalMSec = 300;
constexpr size_t kMaxCommandLength = 255;

constexpr const char* kRefreshMethods[CPythonNetworkStream::REFRESH_COUNT] = {
    "RefreshCharacter",
    "RefreshEquipment",
    "RefreshInventory",
    "RefreshExchange",
    "RefreshSkill",
    "RefreshSafebox",
    "RefreshMall",
    "RefreshStatus",
    "RefreshMessenger",
    "RefreshGuildInfoPage",
    "RefreshGuildBoardPage",
    "RefreshGuildMemberPage",
    "RefreshGuildMemberPageGradeComboBox",
    "RefreshGuildSkillPage",
    "RefreshGuildGradePage",
};

// The chat line that tells the player a warp led nowhere, of the information type.
constexpr int kChatTypeInfo = 1;
constexpr const char* kNoMapThereText = "No map covers the place the server sent you to.";

bool g_refreshTimeSet = false;
uint32_t g_refreshTime = 0;

// How the game phase treats a header.
enum class EGameRoute : uint8_t {
  None,       // no handler: logged and passed over
  Layer,      // handled by the game layer
  Own,        // handled here, from the packet's bytes
  Consuming,  // a handler shared with the other phases, which reads the packet itself
};

struct SGameRoutes {
  std::array<EGameRoute, 256> route{};
};

constexpr SGameRoutes BuildGameRoutes() {
  SGameRoutes table;
  // Every header of the game phase whose handler belongs to the game layer.
  constexpr uint8_t kLayer[] = {
      1,   2,   3,   4,   5,   13,  14,  17,  18,  19,  20,  21,  22,  25,  26,  27,  28,  29,  30,
      31,  34,  36,  38,  39,  40,  41,  42,  43,  45,  46,  58,  61,  62,  63,  69,  70,  71,  72,
      74,  75,  76,  77,  78,  79,  80,  81,  82,  83,  84,  85,  86,  87,  88,  89,  91,  92,  95,
      99,  110, 111, 112, 114, 115, 117, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130,
      131, 132, 134, 135, 136, 161, 170, 171, 173, 174, 175, 176, 208, 209, 211, 212, 215};
  for (uint8_t header : kLayer) table.route[header] = EGameRoute::Layer;
  for (uint8_t header : {65, 106, 213}) table.route[header] = EGameRoute::Own;
  for (uint8_t header : {16, 44, 252, 253, 255}) table.route[header] = EGameRoute::Consuming;
  return table;
}

constexpr SGameRoutes kGameRoutes = BuildGameRoutes();

// The four forms of the main character, which the loading phase's own table reads.
bool IsMainCharacterHeader(uint8_t header) {
  return header == 15 || header == 113 || header == 137 || header == 138;
}

// Group numbers beside those of kLayerGroups: a header not read yet, and one no group reads.
constexpr uint8_t kUnknownGroup = 0xFF;
constexpr uint8_t kNoGroup = 0xFE;

}  // namespace

const std::array<CPythonNetworkStream::LayerGroup, CPythonNetworkStream::kLayerGroupCount>
    CPythonNetworkStream::kLayerGroups = {
    &CPythonNetworkStream::DispatchCharacterPacket, &CPythonNetworkStream::DispatchEffectPacket,
    &CPythonNetworkStream::DispatchItemPacket,      &CPythonNetworkStream::DispatchSocialPacket,
    &CPythonNetworkStream::DispatchGuildPacket,     &CPythonNetworkStream::DispatchAtlasPacket,
    &CPythonNetworkStream::DispatchBattlePacket,    &CPythonNetworkStream::DispatchPointPacket,
    &CPythonNetworkStream::DispatchPartyPacket,     &CPythonNetworkStream::DispatchStoragePacket,
    &CPythonNetworkStream::DispatchCommercePacket};

namespace {

// The group that read each header, once one has; kNoGroup when none did and the game layer reads it.
std::array<uint8_t, 256> MakeUnknownGroups() {
  std::array<uint8_t, 256> groups{};
  groups.fill(kUnknownGroup);
  return groups;
}
std::array<uint8_t, 256> g_layerGroupOf = MakeUnknownGroups();

}  // namespace

void CPythonNetworkStream::ResetRefreshTimeForTest() {
  g_refreshTimeSet = false;
  g_refreshTime = 0;
}

// Phase entry and exit -------------------------------------------------------------------------------------

void CPythonNetworkStream::EnterGamePhase() {
  EnterPhase("Game", "## Network - Game Phase ##", &CPythonNetworkStream::ProcessGamePhase,
             &CPythonNetworkStream::LeaveGamePhase);
  // The server's silence is measured from here (see CheckAnswerTimeout); its limit is a setting read at
  // start-up, so it is taken once for the phase rather than parsed every step.
  m_lastHeard = XJTimer_GetMSec();
  // The world is entered when the client had loaded it; a game phase without it leaves the loading owed.
  if (m_progress >= PROGRESS_WORLD_LOADED) m_progress = PROGRESS_GAME;
  m_silenceTimeout = GetSilenceTimeoutMSec();
  // The selection's requests are moot in the world; a return to the selection is still owed.
  m_awaited &= AWAIT_SELECTION;
  GetNetworkGameLayer().SetMainCharacterIndex(m_mainVID);
  if (CPythonPlayer* player = CPythonPlayer::InstancePtr()) player->SetMainCharacterIndex(m_mainVID);
  RequestRefresh(REFRESH_STATUS);
}

void CPythonNetworkStream::LeaveGamePhase() {
  INetworkGameLayer& layer = GetNetworkGameLayer();
  layer.ResetPostProcess();
  layer.ClearFightPairs();
  m_actorManager->Clear();
  layer.ResetActors(0);
  m_comboFlag = false;
  layer.DestroyCharacters();
  layer.ReleaseGroundItems();
}

void CPythonNetworkStream::ProcessGamePhase() { GamePass(); }

// The pass ------------------------------------------------------------------------------------------------

void CPythonNetworkStream::GamePass() {
  if (!m_commandQueue.empty()) {
    const std::string text = std::move(m_commandQueue.front());
    m_commandQueue.pop_front();
    SendQueuedServerCommand(text);
  }

  const bool loading = GetNetworkGameLayer().GetLoadingMode() != 0;
  const bool online = IsOnline();
  // The clock is read once a pass, when something needs it: the first packet's stamp, the redraw flush;
  // while the world loads, the 8 ms limit reads it again before each further packet.
  uint32_t now = loading ? XJTimer_GetMSec() : 0;
  bool clockRead = loading;
  const uint32_t start = now;
  for (int handled = 0;; ++handled) {
    if (handled > 0) {
      if (loading) {
        if (handled >= kLoadingPacketsPerPass) break;
        now = XJTimer_GetMSec();
        if (now - start >= kLoadingPassMSec) break;
      } else if (handled >= kPacketsPerPass && GetRecvBytes() < kBacklogBytes &&
                 m_process == &CPythonNetworkStream::ProcessGamePhase) {
        break;
      }
    }
    uint8_t header = 0;
    int size = 0;
    if (!CheckPacket(&header, &size)) {
      // A stream that cannot be followed ended the connection: nothing of it is left to refresh.
      if (online && !IsOnline()) return;
      break;
    }
    if (handled == 0) {
      if (!clockRead) now = XJTimer_GetMSec();
      clockRead = true;
      // In the world whatever the server says shows it is there. Read for the loading phase, the game's
      // packets answer nothing the client waits for.
      if (InGamePhase()) {
        m_lastHeard = now;
        m_answeredThisPass = true;
      }
    } else if (IsMainCharacterHeader(header) && m_process == &CPythonNetworkStream::ProcessLoadingPhase) {
      // Only the loading phase reads the main character: it waits for the next step, where it comes first.
      break;
    }
    const bool handledWell = DispatchGamePacket(header, size);
    // The phase and handshake packets end the pass: what follows may belong to another phase or key.
    if (header == SERVER_HANDSHAKE_OK || header == SERVER_PHASE || header == SERVER_HANDSHAKE) return;
    if (!handledWell) {
      LogDoesNotHandle(header);
      break;
    }
    // A handler that ended or moved the connection leaves nothing of this one to read.
    if (online && !IsOnline()) return;
  }
  if (m_refreshRequests == 0) return;
  FlushRefreshRequests(clockRead ? now : XJTimer_GetMSec());
}

bool CPythonNetworkStream::DispatchGamePacket(uint8_t header, int size) {
  // Nearly every packet is a game-layer header that a group has read before: it goes straight there,
  // and every other one takes the full route below.
  const uint8_t known = g_layerGroupOf[header];
  if (known >= kLayerGroupCount) return DispatchGamePacketByRoute(header, size);
  const int before = GetRecvBytes();
  bool result = true;
  if (!(this->*kLayerGroups[known])(header, RecvData(), size, &result))
    SysErrFormat("Unprocessed packet header %d, state %s\n", header, m_phaseName.c_str());
  // Exactly the packet is consumed, whatever its handler read or refused; a handler that closed the
  // connection emptied the buffer and left nothing to consume.
  if (GetRecvBytes() == before) Skip(size);
  return result;
}

bool CPythonNetworkStream::DispatchGamePacketByRoute(uint8_t header, int size) {
  const int before = GetRecvBytes();
  bool result = true;
  switch (kGameRoutes.route[header]) {
    case EGameRoute::None:
      // Its size is known, so the packet alone is passed over and the others are kept.
      SysErrFormat("Unprocessed packet header %d, state %s\n", header, m_phaseName.c_str());
      break;
    case EGameRoute::Layer: {
      // Which group reads a header never changes: the groups are asked in order the first time, and
      // afterwards the one that took the header is called straight away.
      const uint8_t known = g_layerGroupOf[header];
      const uint8_t* packet = RecvData();
      if (known != kUnknownGroup) {
        if (known == kNoGroup || !(this->*kLayerGroups[known])(header, packet, size, &result))
          SysErrFormat("Unprocessed packet header %d, state %s\n", header, m_phaseName.c_str());
        break;
      }
      uint8_t group = 0;
      while (group < kLayerGroupCount && !(this->*kLayerGroups[group])(header, packet, size, &result)) ++group;
      g_layerGroupOf[header] = group < kLayerGroupCount ? group : kNoGroup;
      // A header of the table that no handler takes is passed over like one without a handler.
      if (group == kLayerGroupCount)
        SysErrFormat("Unprocessed packet header %d, state %s\n", header, m_phaseName.c_str());
      break;
    }
    case EGameRoute::Own:
      if (header == SERVER_CHANGE_SERVER)
        result = RecvChangeServerPacket(RecvData(), size);
      else if (header == SERVER_TIME)
        result = RecvServerTimePacket(RecvData(), size);
      else
        result = RecvRejectedPacket(RecvData(), size);
      break;
    case EGameRoute::Consuming:
      switch (header) {
        case SERVER_POINTS:
          return RecvPointsPacket();
        case SERVER_PING:
          return RecvPingPacket();
        case SERVER_HANDSHAKE_OK:
          return RecvSessionHandshakeOkPacket();
        case SERVER_PHASE:
          return RecvPhasePacket();
        default:
          return RecvSessionHandshakePacket();
      }
  }
  // Exactly the packet is consumed, whatever its handler read or refused; a handler that closed the
  // connection emptied the buffer and left nothing to consume.
  if (GetRecvBytes() == before) Skip(size);
  return result;
}

void CPythonNetworkStream::LogDoesNotHandle(uint8_t header) {
  int older = 0, newer = 0;
  GetLastPacketHeaders(&older, &newer);
  SysErrFormat("Phase %s does not handle this header (header: %d, last: %d, %d)", m_phaseName.c_str(), header,
               older, newer);
}

// The game phase's own packets -----------------------------------------------------------------------------

bool CPythonNetworkStream::RecvChangeServerPacket(const uint8_t* packet, int) {
  uint32_t address = 0;
  std::memcpy(&address, packet + 9, 4);
  const uint16_t port = GetU16(packet + 13);
  m_directEnter = true;
  m_directEnterSlot = m_selectedSlot;
  ConnectIP(address, port, 0);
  return true;
}

bool CPythonNetworkStream::RecvServerTimePacket(const uint8_t* packet, int) {
  GetNetworkGameLayer().SetServerTime(GetU64(packet + 1));
  return true;
}

bool CPythonNetworkStream::RecvRejectedPacket(const uint8_t*, int) { return false; }

// Redraw requests -------------------------------------------------------------------------------------------

void CPythonNetworkStream::RequestRefresh(ERefresh what) {
  if (what >= 0 && what < REFRESH_COUNT) m_refreshRequests |= uint16_t(1u << what);
}

void CPythonNetworkStream::FlushRefreshRequests(uint32_t now) {
  if (m_refreshRequests == 0) return;
  if (!g_refreshTimeSet) {
    g_refreshTime = now;
    g_refreshTimeSet = true;
  }
  if (static_cast<int32_t>(now - g_refreshTime) < 0) return;
  // A request that a callback of this flush makes is raised here too when its method comes later.
  for (int i = 0; i < REFRESH_COUNT; ++i) {
    const uint16_t bit = uint16_t(1u << i);
    if ((m_refreshRequests & bit) == 0) continue;
    m_refreshRequests &= uint16_t(~bit);
    CallPhaseWindow(PHASE_WINDOW_GAME, kRefreshMethods[i], nullptr);
    g_refreshTime = now + kRefreshIntervalMSec;
  }
}

// Command queue
// ----------------------------------------------------------------------------------------------

bool CPythonNetworkStream::PreserveServerCommand(const std::string& text) {
  if (text.size() > kMaxCommandLength) {
    SysErrFormat(
        "CPythonNetworkStream::PreserveServerCommand - a command of %zu characters is refused (at most %zu)",
        text.size(), kMaxCommandLength);
    return false;
  }
  if (!m_commandQueue.empty() && m_commandQueue.back() == text) return true;
  m_commandQueue.push_back(text);
  return true;
}

bool CPythonNetworkStream::SendQueuedServerCommand(const std::string& text) {
  LogLine(text.c_str());
  if (text.size() > kMaxCommandLength) {
    SysErrFormat("CPythonNetworkStream::SendQueuedServerCommand - a command of %zu characters is refused",
                 text.size());
    return false;
  }
  uint8_t packet[257];
  packet[0] = CLIENT_COMMAND;
  PutText(packet + 1, 256, text);
  return Send(sizeof(packet), packet);
}

// Shared operations
// --------------------------------------------------------------------------------------------

bool CPythonNetworkStream::IsMainActorReady() { return GetNetworkGameLayer().IsMainActorReady(); }

bool CPythonNetworkStream::IsMainActorAttacking() { return GetNetworkGameLayer().IsMainActorAttacking(); }

bool CPythonNetworkStream::ServerToLocalPosition(int32_t* x, int32_t* y) {
  const int32_t serverX = *x, serverY = *y;
  GetNetworkGameLayer().GlobalToLocalPosition(x, y);
  if (std::abs(int64_t(*x)) <= kWorldCoordinateLimit && std::abs(int64_t(*y)) <= kWorldCoordinateLimit)
    return true;
  SysErrFormat("Server position (%d, %d) lies outside every map; refused", serverX, serverY);
  return false;
}

void CPythonNetworkStream::LocalToServerPosition(int32_t* x, int32_t* y) {
  GetNetworkGameLayer().LocalToGlobalPosition(x, y);
}

void CPythonNetworkStream::WarpMainActorToMap(int32_t x, int32_t y) {
  INetworkGameLayer& layer = GetNetworkGameLayer();
  layer.ResetPostProcess();
  std::string mapName;
  switch (layer.WarpBackground(x, y, &mapName)) {
    case EWarpResult::Entered:
      break;
    case EWarpResult::NoMapThere:
      SysErrFormat("CPythonNetworkStream::WarpMainActorToMap(%d, %d) - no map was entered there", x, y);
      // While loading, the player has no map of this session to stay on: whatever stands is another
      // place's, and entering there would be entering nowhere. The player goes back to the selection,
      // told (with no map name) that no map covers the place.
      if (m_phaseName == "Loading") {
        ReturnToSelection(std::string());
        return;
      }
      // In the game nothing is entered and nothing was torn down: the player stays on the map they stand
      // on, is told, and the game goes on until the server's next warp.
      layer.AppendChat(kChatTypeInfo, kNoMapThereText);
      return;
    case EWarpResult::NotLoaded:
      SysErrFormat("CPythonNetworkStream::WarpMainActorToMap(%d, %d) - the map %s did not load", x, y,
                   mapName.c_str());
      ReturnToSelection(mapName);
      return;
  }
  layer.GlobalToLocalPosition(&x, &y);
  const float height = layer.GetTerrainHeight(static_cast<float>(x), static_cast<float>(y));
  layer.SetCenterPosition(static_cast<float>(x), static_cast<float>(y), height);
  ShowMapName(x, y);
}

void CPythonNetworkStream::ReturnToSelection(const std::string& mapName) {
  // No world stands to be entered: the wait for it ends here, and the scripts' word that it is loaded is
  // not taken while the client goes back.
  m_returningToSelection = true;
  m_pendingGamePhase = false;
  m_worldEntryWait = false;
  m_settleStart = 0;
  GetNetworkGameLayer().SetLoadingMode(0);
  CallHandler("OnMapLoadFailure", Py_BuildValue("(N)", PyStringFromCodePage(mapName)));
  if (!IsOnline()) {
    m_returningToSelection = false;
    return;
  }
  // The server leaves the loading phase only for the game, so the enter-game packet goes first (unless
  // the scripts sent it already); the game's own way back to the selection follows it.
  if (m_phaseName == "Loading" && !m_enterGameSent) SendEnterGamePacket();
  ExitGame();
  AwaitAnswer(AWAIT_SELECTION);
}

void CPythonNetworkStream::StartGame() {
  if (m_returningToSelection) return;
  m_pendingGamePhase = true;
}

void CPythonNetworkStream::ShowMapName(int32_t x, int32_t y) {
  const std::string name = GetNetworkGameLayer().GetCurrentMapName();
  CallPhaseWindow(PHASE_WINDOW_GAME, "ShowMapName", Py_BuildValue("(Nii)", PyStringFromCodePage(name), x, y));
}

void CPythonNetworkStream::SetGameGuildID(uint32_t guildID) {
  if (guildID == m_guildID) return;
  m_guildID = guildID;
  INetworkGameLayer& layer = GetNetworkGameLayer();
  const std::string player = layer.GetPlayerName().substr(0, 128);
  std::string guildName;
  if (!layer.LookupGuildName(guildID, &guildName)) guildName.clear();
  for (int slot = 0; slot < kPlayerPerAccount; ++slot) {
    if (std::string(m_players[slot].name).substr(0, 128) != player) continue;
    m_guildIDs[slot] = guildID;
    m_guildNames[slot] = guildName;
  }
}

void CPythonNetworkStream::SetSkillGroupFake(uint32_t group) {
  m_mainSkillGroup = group;
  GetNetworkGameLayer().ResetSkillSlots();
  CallPhaseWindow(PHASE_WINDOW_GAME, "RefreshCharacter", nullptr);
}

void CPythonNetworkStream::RefreshTargetBoardByName(const std::string& name) {
  CallPhaseWindow(PHASE_WINDOW_GAME, "RefreshTargetBoardByName",
                  Py_BuildValue("(N)", PyStringFromCodePage(name)));
}

void CPythonNetworkStream::ToggleDebugInfo() {
  CallPhaseWindow(PHASE_WINDOW_GAME, "ToggleDebugInfo", nullptr);
}
