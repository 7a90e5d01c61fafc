// The game stream's phase machine: phase entries, the offline, handshake, login, select, loading and
// game phases' packet handling, and the pre-game senders.
#include <strings.h>

#include <cstring>
#include <iterator>

#include "UserInterface/NetworkGameLayer.h"
#include "UserInterface/NetworkKeys.h"
#include "UserInterface/PacketBytes.h"
#include "UserInterface/ScriptObjects.h"
#include "UserInterface/network/AccountConnector.h"
#include "UserInterface/network/PythonNetworkStream.h"
#include "character/PythonCharacterManager.h"
#include "core/ErrorLog.h"
#include "core/Timer.h"

using namespace packet_bytes;

namespace {

std::string g_fieldMusicFileName;
float g_fieldMusicVolume = 1.0f;

// A music name from the server is played by path: only a bare file name is taken.
bool IsBareFileName(const std::string& name) {
  return name.find("..") == std::string::npos && name.find_first_of("/\\:") == std::string::npos;
}

}  // namespace

void SSimplePlayer::Read(const uint8_t* wire) {
  id = GetU32(wire);
  const std::string text = GetText(wire + 4, sizeof(name));
  std::memset(name, 0, sizeof(name));
  std::memcpy(name, text.data(), text.size() < sizeof(name) ? text.size() : sizeof(name) - 1);
  job = wire[133];
  level = wire[134];
  playMinutes = GetU32(wire + 135);
  st = wire[139];
  ht = wire[140];
  dx = wire[141];
  iq = wire[142];
  mainPart = GetU32(wire + 143);
  changeName = wire[147];
  hairPart = GetU32(wire + 148);
  accePart = GetU32(wire + 152);
  std::memcpy(&addr, wire + 168, 4);
  port = GetU16(wire + 172);
}

void SSimplePlayer::Write(uint8_t* wire) const {
  std::memset(wire, 0, kWireSize);
  PutU32(wire, id);
  PutText(wire + 4, sizeof(name), name);
  wire[133] = job;
  wire[134] = level;
  PutU32(wire + 135, playMinutes);
  wire[139] = st;
  wire[140] = ht;
  wire[141] = dx;
  wire[142] = iq;
  PutU32(wire + 143, mainPart);
  wire[147] = changeName;
  PutU32(wire + 148, hairPart);
  PutU32(wire + 152, accePart);
  std::memcpy(wire + 168, &addr, 4);
  PutU16(wire + 172, port);
}

const std::string& CPythonNetworkStream::GetFieldMusicFileName() { return g_fieldMusicFileName; }
float CPythonNetworkStream::GetFieldMusicVolume() { return g_fieldMusicVolume; }

CPythonNetworkStream::CPythonNetworkStream() : m_actorManager(std::make_unique<CNetworkActorManager>()) {
  EnterOfflinePhase();
}

CPythonNetworkStream::~CPythonNetworkStream() {
  LogLine("PythonNetworkMainStream Clear");
  if (Py_IsInitialized()) {
    Py_CLEAR(m_handler);
    Py_CLEAR(m_serverCommandParser);
    for (PyObject*& window : m_phaseWindows) Py_CLEAR(window);
  }
  ClearLoginPassword();
}

// Script objects ---------------------------------------------------------------------------------------

void CPythonNetworkStream::SetHandler(PyObject* handler) { HoldScriptObject(m_handler, handler); }

void CPythonNetworkStream::SetPhaseWindow(uint32_t index, PyObject* window) {
  if (index >= kPhaseWindowCount) return;
  HoldScriptObject(m_phaseWindows[index], window);
}

void CPythonNetworkStream::ClearPhaseWindow(uint32_t index, PyObject* window) {
  if (index >= kPhaseWindowCount || m_phaseWindows[index] != window) return;
  Py_CLEAR(m_phaseWindows[index]);
}

void CPythonNetworkStream::SetServerCommandParserWindow(PyObject* window) {
  HoldScriptObject(m_serverCommandParser, window);
}

void CPythonNetworkStream::CallHandler(const char* method, PyObject* args) {
  CallScriptObject(m_handler, "the network stream's handler", method, args);
}

void CPythonNetworkStream::CallPhaseWindow(int index, const char* method, PyObject* args) {
  static const char* const kHolders[kPhaseWindowCount] = {
      "the logo phase window",     "the login phase window",   "the selection phase window",
      "the creation phase window", "the loading phase window", "the game phase window",
      "the empire phase window"};
  CallScriptObject(m_phaseWindows[index], kHolders[index], method, args);
}

// Login data and connections ---------------------------------------------------------------------------

void CPythonNetworkStream::SetLoginInfo(const std::string& id, const std::string& password) {
  m_loginId = id;
  ClearLoginPassword();
  m_password = password;
}

void CPythonNetworkStream::ClearLoginPassword() {
  std::fill(m_password.begin(), m_password.end(), '\0');
  m_password.clear();
}

void CPythonNetworkStream::SetMarkServer(const char* host, int port) { m_markServer.Set(host, port); }

void CPythonNetworkStream::DirectEnter(uint32_t slot) {
  if (slot >= kPlayerPerAccount) return;
  m_selectedSlot = slot;
  m_directEnter = true;
  m_directEnterSlot = slot;
  ConnectIP(m_players[slot].addr, m_players[slot].port, 0);
}

void CPythonNetworkStream::OnConnected() {
  CNetworkStream::OnConnected();
  // Nothing asked on an earlier connection is owed on this one.
  m_awaited = 0;
  m_returningToSelection = false;
  m_progress = PROGRESS_CONNECTED;
  StartAnswerWatch();
}

void CPythonNetworkStream::StartAnswerWatch() {
  m_answerWatch = true;
  m_waitingForPlayer = false;
  m_lastProgress = XJTimer_GetMSec();
}

bool CPythonNetworkStream::Progress(EProgress stage) {
  if (stage <= m_progress) return false;
  m_progress = stage;
  m_lastProgress = XJTimer_GetMSec();
  return true;
}

bool CPythonNetworkStream::CheckAnswerTimeout() {
  if (!IsOnline()) return false;
  if (CheckAwaitedAnswers()) return true;
  if (InGamePhase()) {
    // In the world the server speaks unasked (it pings every few seconds): long silence means it is gone.
    // A packet read in this step was stamped moments ago: no clock needs reading to know it is recent.
    if (m_answeredThisPass) return false;
    const uint32_t silence = m_silenceTimeout;
    if (XJTimer_GetMSec() - m_lastHeard < silence) return false;
    // A server that began a packet and never finished it was talking: the log says which packet hung.
    const std::string waiting = DescribeWaitingPacket();
    if (waiting.empty())
      SysErrFormat("CPythonNetworkStream: nothing from the game server in %u s; the connection ends",
                   silence / 1000);
    else
      SysErrFormat("CPythonNetworkStream: %s did not come whole in %u s; the connection ends",
                   waiting.c_str(), silence / 1000);
    OnPeerClosed();
    Close();
    return true;
  }
  // Watched from the connect to the character list, and again from the pick of a character until the game
  // phase starts; not while the server waits on the player (in the selection, or while the client loads).
  if (!m_answerWatch) return false;
  const uint32_t timeout = GetAnswerTimeoutMSec();
  if (m_waitingForPlayer || XJTimer_GetMSec() - m_lastProgress < timeout) return false;
  SysErrFormat(
      "CPythonNetworkStream: no answer from the game server in %u s in phase %s; the connection ends",
      timeout / 1000, m_phaseName.c_str());
  m_answerWatch = false;
  // The server was reached (the connection stands): the login window hears that it did not answer.
  TellLoginFailure(CAccountConnector::kFailureTimeout);
  if (m_phaseName == "Select" || m_phaseName == "Loading" || m_directEnter) {
    // The login window is no longer shown: the handler goes back to it.
    OnPeerClosed();
    Close();
    return true;
  }
  Close();
  return true;
}

void CPythonNetworkStream::AwaitAnswer(uint32_t request) {
  if (!IsOnline()) return;
  if (m_awaited == 0) m_awaitedSince = XJTimer_GetMSec();
  m_awaited |= request;
}

void CPythonNetworkStream::AnswerCame(uint32_t requests) {
  if ((m_awaited & requests) == 0) return;
  m_awaited &= ~requests;
  // The next request still owed gets its full time from this answer on.
  m_awaitedSince = XJTimer_GetMSec();
}

bool CPythonNetworkStream::CheckAwaitedAnswers() {
  if (m_awaited == 0) return false;
  const uint32_t timeout = GetAnswerTimeoutMSec();
  if (XJTimer_GetMSec() - m_awaitedSince < timeout) return false;
  SysErrFormat(
      "CPythonNetworkStream: no answer from the game server in %u s to a request of phase %s; the connection "
      "ends",
      timeout / 1000, m_phaseName.c_str());
  m_awaited = 0;
  m_returningToSelection = false;
  // As for a pick left unanswered: the player hears why and goes back to the login window.
  TellLoginFailure(CAccountConnector::kFailureTimeout);
  OnPeerClosed();
  Close();
  return true;
}

void CPythonNetworkStream::OnPromptAnswered() {
  // The player answered a prompt of the login phase: the server owes its answer to that as it owed one to
  // the login.
  if (!m_waitingForPlayer || m_phaseName != "Login") return;
  m_waitingForPlayer = false;
  m_progress = PROGRESS_LOGIN;
  m_lastProgress = XJTimer_GetMSec();
}

void CPythonNetworkStream::OnConnectFailed() {
  if (m_directEnter)
    CallHandler("SetLoginPhase", nullptr);
  else
    CallPhaseWindow(PHASE_WINDOW_LOGIN, "OnConnectFailure", nullptr);
}

void CPythonNetworkStream::OnPeerClosed() { CallHandler("SetLoginPhase", nullptr); }

void CPythonNetworkStream::TellLoginFailure(const char* status) {
  if (m_phaseWindows[PHASE_WINDOW_LOGIN])
    CallPhaseWindow(PHASE_WINDOW_LOGIN, "OnLoginFailure", Py_BuildValue("(s)", status));
}

// Phase mechanics -------------------------------------------------------------------------------------

void CPythonNetworkStream::EnterPhase(const char* name, const char* title, PhaseFunction process,
                                      PhaseFunction leave) {
  if (m_phaseName != name && InGamePhase() && m_progress == PROGRESS_GAME) {
    // The world that was entered is left: whatever the server leads to now is owed afresh.
    m_progress = PROGRESS_CONNECTED;
    m_lastProgress = XJTimer_GetMSec();
  }
  if (m_phaseName != name && m_leave) (this->*m_leave)();
  LogLine("");
  LogLine(title);
  LogLine("");
  m_phaseName = name;
  m_phaseStart = XJTimer_GetMSec();
  m_process = process;
  m_leave = leave;
}

void CPythonNetworkStream::EnterOfflinePhase() {
  EnterPhase("OffLine", "## Network - OffLine Phase ##", &CPythonNetworkStream::ProcessOfflinePhase,
             &CPythonNetworkStream::LeaveNothing);
  m_awaited = 0;
  m_returningToSelection = false;
  m_worldEntryWait = false;
  m_gameEntryTime = 0;
  m_settleStart = 0;
  GetNetworkGameLayer().SetLoadingMode(0);
  m_selectedSlot = 0;
  m_directEnter = false;
  m_directEnterSlot = 0;
  m_bettingMoney = 0;
  m_observerCount = 0;
}

void CPythonNetworkStream::EnterHandshakePhase() {
  EnterPhase("HandShake", "## Network - Hand Shake Phase ##", &CPythonNetworkStream::ProcessHandshakePhase,
             &CPythonNetworkStream::LeaveNothing);
  m_awaited = 0;
  m_returningToSelection = false;
  Progress(PROGRESS_HANDSHAKE);
  if (!m_directEnter) CallPhaseWindow(PHASE_WINDOW_LOGIN, "OnHandShake", nullptr);
}

void CPythonNetworkStream::EnterLoginPhase() {
  uint8_t key[16];
  // A key login also needs the session key it carries (made here when no authentication made one).
  if (!NetworkKeys_GetLoginKey(key) ||
      (m_loginKey != 0 && !NetworkKeys_HasClientKey() && !NetworkKeys_MakeClientKey())) {
    // Without the locale's key the login would cross readable by anyone: nothing is sent, the
    // connection ends and the player learns that the installation is damaged.
    SysErrFormat("CPythonNetworkStream: no login key or session key; the login does not start");
    ClearLoginPassword();
    if (CAccountConnector* connector = CAccountConnector::InstancePtr()) connector->ClearPassword();
    Close();
    if (m_directEnter) CallHandler("SetLoginPhase", nullptr);
    CallPhaseWindow(PHASE_WINDOW_LOGIN, "OnLoginFailure",
                    Py_BuildValue("(s)", CAccountConnector::kFailureNoKey));
    return;
  }
  SetSecurityKey(true, key);
  std::memset(key, 0, sizeof(key));
  EnterPhase("Login", "## Network - Login Phase ##", &CPythonNetworkStream::ProcessLoginPhase,
             &CPythonNetworkStream::LeaveNothing);
  m_awaited = 0;
  m_returningToSelection = false;
  // The login that leaves now is owed its answer; one sent again on a login phase repeated is not asked
  // anew.
  Progress(PROGRESS_LOGIN);
  if (m_loginKey != 0)
    SendLoginKeyPacket(m_loginId.c_str());
  else
    SendLoginPacket(m_loginId.c_str(), m_password.c_str());
  ClearLoginPassword();
  if (CAccountConnector* connector = CAccountConnector::InstancePtr()) connector->ClearPassword();
  if (!m_directEnter) {
    CallPhaseWindow(PHASE_WINDOW_LOGIN, "OnLoginStart", nullptr);
    for (int i = 0; i < kPlayerPerAccount; ++i) {
      m_players[i] = SSimplePlayer();
      m_guildIDs[i] = 0;
      m_guildNames[i].clear();
    }
  }
}

void CPythonNetworkStream::EnterSelectPhase() {
  const bool moved = m_phaseName != "Select";
  EnterPhase("Select", "## Network - Select Phase ##", &CPythonNetworkStream::ProcessSelectPhase,
             &CPythonNetworkStream::LeaveNothing);
  // The character list has come: from here the server waits on the player until a character is picked,
  // owing only the answers to the player's requests. Coming back here answers a return to the selection,
  // and nothing asked before is owed any more. The selection named again while the client is in it is no
  // step: what the player asked there is still owed.
  if (moved) {
    m_answerWatch = false;
    m_awaited = 0;
    m_returningToSelection = false;
    m_progress = PROGRESS_SELECT;
  }
  SetSecurityKeys(true, NetworkKeys_GetClientKey(), NetworkKeys_GetEncipheredClientKey());
  if (m_directEnter)
    CallHandler("SetLoadingPhase", nullptr);
  else if (m_empireID != 0)
    CallHandler("SetSelectCharacterPhase", nullptr);
  else
    CallHandler("SetSelectEmpirePhase", nullptr);
}

void CPythonNetworkStream::EnterLoadingPhase() {
  EnterPhase("Loading", "## Network - Loading Phase ##", &CPythonNetworkStream::ProcessLoadingPhase,
             &CPythonNetworkStream::LeaveNothing);
  GetNetworkGameLayer().ClearPlayer();
  GetNetworkGameLayer().ClearFlyingObjectsAndEffects();
  m_directEnter = false;
  m_directEnterSlot = 0;
  m_enterGameSent = false;
  // The selection's requests are moot once the server loads a character; a return to the selection is
  // still owed.
  m_awaited &= AWAIT_SELECTION;
  // After a pick, a direct entry or a warp alike, the server owes the main character next; the loading
  // phase named again while the client is in it asks nothing new.
  if (Progress(PROGRESS_LOADING)) {
    m_answerWatch = true;
    m_waitingForPlayer = false;
  }
}

bool CPythonNetworkStream::ProcessPackets() {
  INetworkGameLayer& layer = GetNetworkGameLayer();
  if (m_pendingGamePhase) {
    m_pendingGamePhase = false;
    m_worldEntryWait = true;
    m_gameEntryTime = XJTimer_GetMSec();
    m_settleStart = 0;
    layer.SetLoadingMode(1);
    CallHandler("SetGamePhase", nullptr);
  }
  m_actorManager->BeginStep();
  m_actorManager->Update();
  layer.UpdateActors();
  if (!m_process) {
    m_actorManager->EndStep();
    return true;
  }
  m_answeredThisPass = false;
  {
    // The phase reads the server's packets: what they make the client write, the scripts they call
    // included, is the server's text in the error log.
    CServerInputScope serverInput;
    (this->*m_process)();
  }
  m_actorManager->EndStep();
  // A world entry that waited its full time is reported before a silence as long ends the connection.
  CheckWorldEntryReady();
  CheckAnswerTimeout();
  return true;
}

void CPythonNetworkStream::CheckWorldEntryReady() {
  if (!m_worldEntryWait || !InGamePhase()) return;
  INetworkGameLayer& layer = GetNetworkGameLayer();
  const uint32_t now = XJTimer_GetMSec();
  const uint32_t elapsed = now - m_gameEntryTime;
  // Without a character manager, or before the server has announced any character, there are no
  // instances to wait for.
  const bool actorsSettled = !CPythonCharacterManager::InstancePtr() ||
                             m_actorManager->GetActorCount() == 0 || m_actorManager->AreActorsSettled();
  const bool settled = actorsSettled && layer.AreAllActorsCreated() && !layer.HasPendingAtPriority(2);
  int timedOut = -1;
  if (elapsed >= kWorldEntryTimeout) {
    timedOut = 1;
  } else if (!settled) {
    m_settleStart = 0;
  } else if (m_settleStart == 0) {
    m_settleStart = now;
  } else if (now - m_settleStart >= kWorldSettleTime) {
    timedOut = 0;
  }
  if (timedOut < 0) return;
  m_worldEntryWait = false;
  m_settleStart = 0;
  layer.SetLoadingMode(0);
  CallHandler("OnWorldEntryReady", Py_BuildValue("(i)", timedOut));
}

void CPythonNetworkStream::HandleUnknownHeader(uint8_t header) {
  int older = 0, newer = 0;
  GetLastPacketHeaders(&older, &newer);
  SysErrFormat("Phase %s does not handle this header (header: %d, last: %d, %d)", m_phaseName.c_str(), header,
               older, newer);
  ClearRecvBuffer();
}

void CPythonNetworkStream::HandleUnprocessed(uint8_t header) {
  if (header == 0) return;
  SysErrFormat("Unprocessed packet header %d, state %s\n", header, m_phaseName.c_str());
  ClearRecvBuffer();
}

bool CPythonNetworkStream::Consume(int size) { return Skip(size); }

// Phases' process functions -----------------------------------------------------------------------------

// Each phase reads the headers of its table, one packet per step. A handler that returns false (its
// answer could not be queued) gets the does-not-handle treatment, as does a header outside the table
// unless the phase hands those on.
void CPythonNetworkStream::DispatchPacket(const SPhaseHandler* table, size_t count, EFallback fallback) {
  uint8_t header = 0;
  if (!CheckPacket(&header)) return;
  for (size_t i = 0; i < count; ++i) {
    if (table[i].header != header) continue;
    const EProgress before = m_progress;
    if (!(this->*table[i].recv)()) HandleUnknownHeader(header);
    // Progress counts from the end of its packet: the time the client took over it (a map loaded for the
    // main character) is no silence of the server's.
    if (m_progress != before) m_lastProgress = XJTimer_GetMSec();
    return;
  }
  switch (fallback) {
    case EFallback::DoesNotHandle:
      HandleUnknownHeader(header);
      break;
    case EFallback::Unprocessed:
      HandleUnprocessed(header);
      break;
    case EFallback::GameLoop:
      // The game phase's pass reads this packet and those after it.
      GamePass();
      break;
  }
}

void CPythonNetworkStream::ProcessOfflinePhase() {
  static constexpr SPhaseHandler kTable[] = {{253, &CPythonNetworkStream::RecvPhasePacket}};
  DispatchPacket(kTable, std::size(kTable), EFallback::DoesNotHandle);
}

void CPythonNetworkStream::ProcessHandshakePhase() {
  static constexpr SPhaseHandler kTable[] = {
      {253, &CPythonNetworkStream::RecvPhasePacket},
      {255, &CPythonNetworkStream::RecvHandshakePacket},
      {254, &CPythonNetworkStream::RecvHandshakeDrop},
      {44, &CPythonNetworkStream::RecvPingPacket},
  };
  DispatchPacket(kTable, std::size(kTable), EFallback::DoesNotHandle);
}

void CPythonNetworkStream::ProcessLoginPhase() {
  // The list and a refusal answer the login; the prompts turn the wait to the player.
  static constexpr SPhaseHandler kTable[] = {
      {253, &CPythonNetworkStream::RecvPhasePacket},
      {44, &CPythonNetworkStream::RecvPingPacket},
      {6, &CPythonNetworkStream::RecvCharacterListPacket},
      {32, &CPythonNetworkStream::RecvCharacterListPacket},
      {7, &CPythonNetworkStream::RecvLoginFailurePacket},
      {90, &CPythonNetworkStream::RecvEmpirePacket},
      {116, &CPythonNetworkStream::RecvMatrixCardPacket},
      {118, &CPythonNetworkStream::RecvLoginKeyPacket},
      {201, &CPythonNetworkStream::RecvMatrixQuizPacket},
      {202, &CPythonNetworkStream::RecvPasspodRequestPacket},
      {203, &CPythonNetworkStream::RecvPasspodFailurePacket},
  };
  DispatchPacket(kTable, std::size(kTable), EFallback::Unprocessed);
}

void CPythonNetworkStream::ProcessSelectPhase() {
  // The pick is answered by the loading phase. The answers to the other requests of the selection are
  // owed on their own (AnswerCame).
  static constexpr SPhaseHandler kTable[] = {
      {253, &CPythonNetworkStream::RecvPhasePacket},
      {44, &CPythonNetworkStream::RecvPingPacket},
      {6, &CPythonNetworkStream::RecvCharacterListPacket},
      {32, &CPythonNetworkStream::RecvCharacterListPacket},
      {8, &CPythonNetworkStream::RecvCreateSuccessPacket},
      {9, &CPythonNetworkStream::RecvCreateFailurePacket},
      {10, &CPythonNetworkStream::RecvDeleteSuccessPacket},
      {11, &CPythonNetworkStream::RecvDeleteFailurePacket},
      {17, &CPythonNetworkStream::RecvSelectDrop},
      {90, &CPythonNetworkStream::RecvEmpirePacket},
      {107, &CPythonNetworkStream::RecvChangeNamePacket},
      {252, &CPythonNetworkStream::RecvSessionHandshakeOkPacket},
      {255, &CPythonNetworkStream::RecvSessionHandshakePacket},
  };
  DispatchPacket(kTable, std::size(kTable), EFallback::DoesNotHandle);
}

void CPythonNetworkStream::ProcessLoadingPhase() {
  // The main character answers the loading phase (the client loads the world then); the game's packets
  // that come meanwhile are read by the game pass.
  static constexpr SPhaseHandler kTable[] = {
      {253, &CPythonNetworkStream::RecvPhasePacket},
      {44, &CPythonNetworkStream::RecvPingPacket},
      {15, &CPythonNetworkStream::RecvMainCharacterPacket},
      {113, &CPythonNetworkStream::RecvMainCharacterPacket},
      {137, &CPythonNetworkStream::RecvMainCharacterPacket},
      {138, &CPythonNetworkStream::RecvMainCharacterPacket},
      {16, &CPythonNetworkStream::RecvPointsPacket},
  };
  DispatchPacket(kTable, std::size(kTable), EFallback::GameLoop);
}

// Packets of every phase --------------------------------------------------------------------------------

bool CPythonNetworkStream::RecvPhasePacket() {
  uint8_t packet[2];
  if (!Recv(2, packet)) return false;
  switch (packet[1]) {
    case 0:
      CallHandler("SetLoginPhase", nullptr);
      break;
    case 1:
      EnterHandshakePhase();
      break;
    case 2:
      EnterLoginPhase();
      break;
    case 3:
      EnterSelectPhase();
      StartMarkDownload();
      break;
    case 4:
      EnterLoadingPhase();
      break;
    case 5:
      EnterGamePhase();
      break;
    default:
      break;
  }
  return true;
}

bool CPythonNetworkStream::RecvPingPacket() {
  LogFormat("recv ping packet. (securitymode %u)\n", IsSecurityMode() ? 1u : 0u);
  if (!Consume(1)) return false;
  m_lastPingTime = XJTimer_GetMSec();
  const uint8_t answer = 254;
  return Send(1, &answer);
}

uint32_t TurnTimeHandshake(uint8_t packet[13]) {
  uint32_t time = GetU32(packet + 5);
  const uint32_t delta = GetU32(packet + 9);
  LogFormatLine("HANDSHAKE RECV %u %d", time, static_cast<int32_t>(delta));
  const uint32_t serverNow = time + delta;
  time += 2u * delta;
  PutU32(packet + 5, time);
  PutU32(packet + 9, 0);
  LogFormatLine("HANDSHAKE SEND %u", time);
  return serverNow;
}

bool CPythonNetworkStream::RecvHandshakePacket() {
  if (!Recv(13, m_handshake)) return false;
  XJTimer_SyncServer(TurnTimeHandshake(m_handshake));
  if (!Send(13, m_handshake)) return false;
  if (CTimer* timer = CTimer::InstancePtr()) timer->ResetCounters();
  return true;
}

bool CPythonNetworkStream::RecvSessionHandshakePacket() {
  uint8_t packet[13];
  if (!Recv(13, packet)) return false;
  m_handshakeServerTime = TurnTimeHandshake(packet);
  m_handshakeLocalTime = XJTimer_GetMSec();
  packet[0] = 252;
  return Send(13, packet);
}

bool CPythonNetworkStream::RecvSessionHandshakeOkPacket() {
  if (!Consume(1)) return false;
  const uint32_t elapsed = XJTimer_GetMSec() - m_handshakeLocalTime;
  XJTimer_SyncServer(m_handshakeServerTime + elapsed);
  LogFormatLine("HANDSHAKE OK RECV %u %u", m_handshakeServerTime, elapsed);
  return true;
}

// Login phase packets ------------------------------------------------------------------------------------

bool CPythonNetworkStream::RecvLoginFailurePacket() {
  uint8_t packet[10];
  if (!Recv(10, packet)) return false;
  Progress(PROGRESS_LOGIN_ANSWERED);
  CallPhaseWindow(PHASE_WINDOW_LOGIN, "OnLoginFailure",
                  Py_BuildValue("(N)", PyStringFromCodePage(GetText(packet + 1, 9))));
  return true;
}

bool CPythonNetworkStream::RecvEmpirePacket() {
  uint8_t packet[2];
  if (!Recv(2, packet)) return false;
  m_empireID = packet[1];
  AnswerCame(AWAIT_EMPIRE);
  return true;
}

bool CPythonNetworkStream::RecvCharacterListPacket() {
  uint8_t header = 0;
  Peek(1, &header);
  const int slots = header == 6 ? 3 : 5;
  const int size = header == 6 ? 585 : 969;
  std::vector<uint8_t> packet(size);
  if (!Recv(size, packet.data())) return false;
  const int guildIDs = 1 + slots * SSimplePlayer::kWireSize;
  const int guildNames = guildIDs + slots * 4;
  const int values = guildNames + slots * 13;
  for (int i = 0; i < slots; ++i) {
    m_players[i].Read(packet.data() + 1 + i * SSimplePlayer::kWireSize);
    m_guildIDs[i] = GetU32(packet.data() + guildIDs + i * 4);
    m_guildNames[i] = GetText(packet.data() + guildNames + i * 13, 13);
  }
  m_markLoginValue1 = GetU32(packet.data() + values);
  m_markLoginValue2 = GetU32(packet.data() + values + 4);
  // The login's answer; a list sent again, or in the selection, is none.
  Progress(PROGRESS_LOGIN_ANSWERED);
  if (!m_directEnter) CallPhaseWindow(PHASE_WINDOW_SELECT, "Refresh", nullptr);
  return true;
}

bool CPythonNetworkStream::RecvMatrixCardPacket() {
  uint8_t packet[9];
  if (!Recv(9, packet)) return false;
  const uint32_t rows = GetU32(packet + 1), columns = GetU32(packet + 5);
  m_waitingForPlayer = true;
  CallPhaseWindow(
      PHASE_WINDOW_LOGIN, "OnMatrixCard",
      Py_BuildValue("(iiiiiiii)", rows >> 24, (rows >> 16) & 0xFF, (rows >> 8) & 0xFF, rows & 0xFF,
                    columns >> 24, (columns >> 16) & 0xFF, (columns >> 8) & 0xFF, columns & 0xFF));
  return true;
}

bool CPythonNetworkStream::RecvMatrixQuizPacket() {
  uint8_t packet[10];
  if (!Recv(10, packet)) return false;
  m_waitingForPlayer = true;
  CallPhaseWindow(PHASE_WINDOW_LOGIN, "BINARY_OnRunupMatrixQuiz",
                  Py_BuildValue("(N)", PyStringFromCodePage(GetText(packet + 1, 9))));
  return true;
}

bool CPythonNetworkStream::RecvPasspodRequestPacket() {
  Consume(1);
  m_waitingForPlayer = true;
  CallPhaseWindow(PHASE_WINDOW_LOGIN, "BINARY_OnNEWCIBNPasspodRequest", nullptr);
  return true;
}

bool CPythonNetworkStream::RecvPasspodFailurePacket() {
  Consume(130);
  Progress(PROGRESS_LOGIN_ANSWERED);
  CallPhaseWindow(PHASE_WINDOW_LOGIN, "BINARY_OnNEWCIBNPasspodFailure", nullptr);
  return true;
}

bool CPythonNetworkStream::RecvLoginKeyPacket() {
  uint8_t packet[5];
  if (!Recv(5, packet)) return false;
  m_loginKey = GetU32(packet + 1);
  return true;
}

// Select phase packets -----------------------------------------------------------------------------------

bool CPythonNetworkStream::RecvCreateSuccessPacket() {
  uint8_t packet[177];
  if (!Recv(177, packet)) return false;
  AnswerCame(AWAIT_CREATE);
  const uint8_t slot = packet[1];
  if (slot >= kPlayerPerAccount) {
    SysErrFormat(
        "CPythonNetworkStream::RecvPlayerCreateSuccessPacket - OUT OF RANGE SLOT(%d) > "
        "PLATER_PER_ACCOUNT(%d)",
        slot, kPlayerPerAccount);
    return true;
  }
  m_players[slot].Read(packet + 2);
  CallPhaseWindow(PHASE_WINDOW_CREATE, "OnCreateSuccess", nullptr);
  return true;
}

bool CPythonNetworkStream::RecvCreateFailurePacket() {
  uint8_t packet[2];
  if (!Recv(2, packet)) return false;
  // The refusal of a new character, or of a new name.
  AnswerCame((m_awaited & AWAIT_CREATE) ? AWAIT_CREATE : AWAIT_RENAME);
  CallPhaseWindow(PHASE_WINDOW_CREATE, "OnCreateFailure", Py_BuildValue("(i)", packet[1]));
  CallPhaseWindow(PHASE_WINDOW_SELECT, "OnCreateFailure", Py_BuildValue("(i)", packet[1]));
  return true;
}

bool CPythonNetworkStream::RecvDeleteSuccessPacket() {
  uint8_t packet[2];
  if (!Recv(2, packet)) return false;
  AnswerCame(AWAIT_DELETE);
  const uint8_t slot = packet[1];
  if (slot >= kPlayerPerAccount) {
    // The slot indexes the account's five records: anything else would clear memory past them.
    SysErrFormat(
        "CPythonNetworkStream::RecvPlayerDeleteSuccessPacket - OUT OF RANGE SLOT(%d) > "
        "PLATER_PER_ACCOUNT(%d)",
        slot, kPlayerPerAccount);
    return true;
  }
  m_players[slot] = SSimplePlayer();
  m_guildIDs[slot] = 0;
  m_guildNames[slot].clear();
  CallPhaseWindow(PHASE_WINDOW_SELECT, "OnDeleteSuccess", Py_BuildValue("(i)", slot));
  return true;
}

bool CPythonNetworkStream::RecvDeleteFailurePacket() {
  Consume(1);
  AnswerCame(AWAIT_DELETE);
  CallPhaseWindow(PHASE_WINDOW_SELECT, "OnDeleteFailure", nullptr);
  return true;
}

bool CPythonNetworkStream::RecvSelectDrop() { return Consume(25); }

bool CPythonNetworkStream::RecvHandshakeDrop() { return Consume(7); }

bool CPythonNetworkStream::RecvChangeNamePacket() {
  uint8_t packet[134];
  if (!Recv(134, packet)) return false;
  AnswerCame(AWAIT_RENAME);
  const uint32_t id = GetU32(packet + 1);
  for (int slot = 0; slot < kPlayerPerAccount; ++slot) {
    if (m_players[slot].id != id) continue;
    const std::string name = GetText(packet + 5, 129);
    PutText(reinterpret_cast<uint8_t*>(m_players[slot].name), sizeof(m_players[slot].name), name);
    m_players[slot].changeName = 0;
    CallPhaseWindow(PHASE_WINDOW_SELECT, "OnChangeName",
                    Py_BuildValue("(iN)", slot, PyStringFromCodePage(name)));
    return true;
  }
  CallPhaseWindow(PHASE_WINDOW_SELECT, "OnCreateFailure", Py_BuildValue("(i)", 100));
  return true;
}

// Loading phase packets ----------------------------------------------------------------------------------

bool CPythonNetworkStream::RecvMainCharacterPacket() {
  uint8_t header = 0;
  Peek(1, &header);
  int size = 151;
  if (header == 113)
    size = 152;
  else if (header == 137)
    size = 177;
  else if (header == 138)
    size = 181;
  uint8_t packet[181];
  if (!Recv(size, packet)) return false;
  m_mainVID = GetU32(packet + 1);
  m_mainRace = GetU32(packet + 5);
  const std::string name = GetText(packet + 9, 129);
  int32_t x = 0, y = 0;
  std::string music;
  float volume = 1.0f;
  switch (header) {
    case 15:
      x = static_cast<int32_t>(GetU32(packet + 138));
      y = static_cast<int32_t>(GetU32(packet + 142));
      m_mainEmpire = 0;
      m_mainSkillGroup = packet[150];
      break;
    case 113:
      x = static_cast<int32_t>(GetU32(packet + 138));
      y = static_cast<int32_t>(GetU32(packet + 142));
      m_mainEmpire = packet[150];
      m_mainSkillGroup = packet[151];
      break;
    case 137:
      music = GetText(packet + 138, 25);
      x = static_cast<int32_t>(GetU32(packet + 163));
      y = static_cast<int32_t>(GetU32(packet + 167));
      m_mainEmpire = packet[175];
      m_mainSkillGroup = packet[176];
      break;
    default: {
      music = GetText(packet + 138, 25);
      uint32_t bits = GetU32(packet + 163);
      std::memcpy(&volume, &bits, 4);
      x = static_cast<int32_t>(GetU32(packet + 167));
      y = static_cast<int32_t>(GetU32(packet + 171));
      m_mainEmpire = packet[179];
      m_mainSkillGroup = packet[180];
      break;
    }
  }
  INetworkGameLayer& layer = GetNetworkGameLayer();
  m_actorManager->ResetActors(m_mainVID);
  layer.ResetActors(m_mainVID);
  layer.SetPlayerName(name);
  layer.SetMainCharacterIndex(m_mainVID);
  if (!IsBareFileName(music)) {
    SysErrFormat("CPythonNetworkStream::RecvMainCharacter - field music is not a file name: %s",
                 music.c_str());
    music.clear();
  }
  g_fieldMusicFileName = music;
  g_fieldMusicVolume = volume;
  // The client loads the world now, and the server waits for its enter-game packet. The main character
  // sent again is loaded again, but the wait for the game phase goes on from where it stood.
  if (Progress(PROGRESS_MAIN_CHARACTER)) m_waitingForPlayer = true;
  CallPhaseWindow(PHASE_WINDOW_LOAD, "LoadData", nullptr);
  WarpMainActorToMap(x, y);
  SendClientReportPacket();
  return true;
}

bool CPythonNetworkStream::RecvPointsPacket() {
  uint8_t packet[2041];
  if (!Recv(2041, packet)) return false;
  INetworkGameLayer& layer = GetNetworkGameLayer();
  for (uint32_t i = 0; i < 255; ++i)
    layer.SetPlayerStatus(i, static_cast<int64_t>(GetU64(packet + 1 + i * 8)));
  CallPhaseWindow(PHASE_WINDOW_GAME, "RefreshStatus", nullptr);
  return true;
}

// Senders ---------------------------------------------------------------------------------------------

bool CPythonNetworkStream::SendLoginPacket(const char* id, const char* password) {
  uint8_t packet[49];
  packet[0] = 1;
  PutText(packet + 1, 31, id);
  PutText(packet + 32, 17, password);
  const bool sent = Send(sizeof(packet), packet);
  std::memset(packet, 0, sizeof(packet));
  if (!sent) {
    LogLine("SendLogin Error");
    return false;
  }
  return FinishSend();
}

bool CPythonNetworkStream::SendLoginKeyPacket(const char* id) {
  // A key login needs a session key block; one made here serves as well as the authentication's,
  // since the packet carries it to the server.
  if (!NetworkKeys_HasClientKey() && !NetworkKeys_MakeClientKey()) return false;
  uint8_t packet[52];
  packet[0] = 109;
  PutText(packet + 1, 31, id);
  PutU32(packet + 32, m_loginKey);
  std::memcpy(packet + 36, NetworkKeys_GetClientKey(), 16);
  const bool sent = Send(sizeof(packet), packet);
  std::memset(packet, 0, sizeof(packet));
  if (!sent) {
    LogLine("SendLogin Error");
    return false;
  }
  // The packet leaves under the locale's key; the session pair holds from the next byte on.
  SendToSocket();
  SetSecurityKeys(true, NetworkKeys_GetClientKey(), NetworkKeys_GetEncipheredClientKey());
  return true;
}

bool CPythonNetworkStream::SendSelectEmpirePacket(uint32_t empire) {
  if (empire < 1 || empire > 3) {
    SysErrFormat("SendSelectEmpirePacket - invalid empire id %u", empire);
    return false;
  }
  const uint8_t packet[2] = {90, static_cast<uint8_t>(empire)};
  if (!Send(2, packet)) {
    LogLine("SendSelectEmpirePacket - Error");
    return false;
  }
  m_empireID = empire;
  AwaitAnswer(AWAIT_EMPIRE);
  return FinishSend();
}

bool CPythonNetworkStream::SendSelectCharacterPacket(uint8_t slot) {
  const uint8_t packet[2] = {6, slot};
  if (!Send(2, packet)) {
    LogLine("SendSelectCharacterPacket - Error");
    return false;
  }
  // The server owes the loading phase now: its silence is watched again until the game phase. A pick made
  // again before that is not asked anew.
  if (Progress(PROGRESS_PICKED)) {
    m_answerWatch = true;
    m_waitingForPlayer = false;
  }
  return FinishSend();
}

bool CPythonNetworkStream::SendChangeNamePacket(uint8_t slot, const char* name) {
  uint8_t packet[131];
  packet[0] = 106;
  packet[1] = slot;
  PutText(packet + 2, 129, name);
  if (!Send(sizeof(packet), packet)) {
    LogLine("Failed to SendChangeNamePacket");
    return false;
  }
  AwaitAnswer(AWAIT_RENAME);
  return FinishSend();
}

bool CPythonNetworkStream::SendCreateCharacterPacket(uint8_t slot, const char* name, uint8_t race,
                                                     const uint8_t stats[5]) {
  uint8_t packet[138];
  packet[0] = 4;
  packet[1] = slot;
  PutText(packet + 2, 129, name);
  PutU16(packet + 131, race);
  std::memcpy(packet + 133, stats, 5);
  if (!Send(sizeof(packet), packet)) {
    LogLine("Failed to SendCreateCharacterPacket");
    return false;
  }
  AwaitAnswer(AWAIT_CREATE);
  return FinishSend();
}

bool CPythonNetworkStream::SendDestroyCharacterPacket(uint8_t slot, const char* code) {
  uint8_t packet[10];
  packet[0] = 5;
  packet[1] = slot;
  PutText(packet + 2, 8, code);
  if (!Send(sizeof(packet), packet)) {
    LogLine("SendDestroyCharacterPacket");
    return false;
  }
  AwaitAnswer(AWAIT_DELETE);
  return FinishSend();
}

bool CPythonNetworkStream::SendEnterGamePacket() {
  // On the way back to the selection the packet has left already, once, ahead of the way back.
  if (m_returningToSelection && m_enterGameSent) return true;
  const uint8_t header = 10;
  if (!Send(1, &header)) {
    LogLine("Send EnterFrontGamePacket");
    return false;
  }
  m_enterGameSent = true;
  SendToSocket();
  // The world is loaded: the server owes the game phase, from the first time the world was loaded on.
  m_answerWatch = true;
  m_waitingForPlayer = false;
  Progress(PROGRESS_WORLD_LOADED);
  return true;
}
