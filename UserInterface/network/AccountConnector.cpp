/*
 * Drives a login as a small state machine: Connect opens the connection, OnConnected enters the
 * handshake state, RecvPhase sends the credentials and enters the auth state, and a result, a
 * refusal or Fail brings it back to offline. Each Process call offers the buffered bytes to the
 * packet tests of the current state, then looks for an unreadable header and an overdue answer.
 * SetLoginInfo must come before the server's phase packet, because the password is wiped once the
 * login packet is built. A prompt pauses the time-out until a Send method has queued the player's
 * answer.
 */
#include "UserInterface/network/AccountConnector.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "UserInterface/NetworkKeys.h"
#include "UserInterface/PacketBytes.h"
#include "UserInterface/ScriptObjects.h"
#include "UserInterface/network/PythonNetworkStream.h"
#include "core/ErrorLog.h"
#include "core/Timer.h"

using namespace packet_bytes;

CAccountConnector::CAccountConnector() {
  Reset();
  SetRecvBufferSize(0x20000);
  SetSendBufferSize(2048);
}

CAccountConnector::~CAccountConnector() {
  Reset();
  ClearPassword();
  // Dropping a reference needs a running interpreter, so after Python has shut down the pointer is
  // simply left.
  if (Py_IsInitialized()) Py_CLEAR(m_handler);
}

// Clears only the progress of one login. The credentials, the game address and the socket stay as
// they are, so callers that end a connection pair this with Disconnect.
void CAccountConnector::Reset() {
  m_state = STATE_OFFLINE;
  m_matrixAnswered = false;
  m_answerWatch = false;
  m_waitingForPlayer = false;
  m_loginSent = false;
}

// The script hears of the failure last, when the connector is already offline and may be asked to
// connect again from inside the callback.
void CAccountConnector::Fail(const char* why, const char* status) {
  SysErrFormat("CAccountConnector: %s; the login ends", why);
  Reset();
  Disconnect();
  CallHandler("OnLoginFailure", Py_BuildValue("(s)", status));
}

void CAccountConnector::ClearPassword() {
  // clear() alone only sets the length to zero and leaves the characters in the buffer, so they
  // are overwritten first.
  std::fill(m_password.begin(), m_password.end(), '\0');
  m_password.clear();
}

void CAccountConnector::SetLoginInfo(const std::string& id, const std::string& password) {
  m_loginId = id;
  // The old password is wiped before the assignment, which may otherwise free its buffer with the
  // text still in it.
  ClearPassword();
  m_password = password;
}

void CAccountConnector::SetHandler(PyObject* handler) { HoldScriptObject(m_handler, handler); }

void CAccountConnector::CallHandler(const char* method, PyObject* args) {
  CallScriptObject(m_handler, "the account connector's handler", method, args);
}

bool CAccountConnector::Connect(const char* gameAddress, int gamePort, const char* authAddress,
                                int authPort) {
  // The session key is made anew for each login, and only if a login key exists; RecvPhase later
  // puts it into the login packet.
  if (!NetworkKeys_CanLogin() || !NetworkKeys_MakeClientKey()) {
    Reset();
    Disconnect();
    SysErrFormat("CAccountConnector: the installation has no valid login key; the login does not start");
    CallHandler("OnLoginFailure", Py_BuildValue("(s)", kFailureNoKey));
    return false;
  }
  // Kept until RecvLoginResult, which opens the game connection with them.
  m_gameAddress = gameAddress;
  m_gamePort = gamePort;
  Reset();
  return ConnectHost(authAddress, authPort);
}

void CAccountConnector::OnConnected() {
  m_state = STATE_HANDSHAKE;
  m_answerWatch = true;
  m_waitingForPlayer = false;
  m_lastAnswer = XJTimer_GetMSec();
}

void CAccountConnector::OnConnectFailed() {
  CallHandler("OnConnectFailure", nullptr);
  Reset();
}

void CAccountConnector::OnPeerClosed() {
  // Only SendChinaMatrixCardPacket sets m_matrixAnswered: a close after that answer reaches the
  // script as OnExit instead of a failed login.
  if (m_matrixAnswered && m_handler) {
    CallHandler("OnExit", nullptr);
    return;
  }
  // The result closes the connection from this side; a close from the server before it is a failure.
  const bool loggingIn = m_state != STATE_OFFLINE;
  Reset();
  if (!loggingIn) return;
  SysErrFormat("CAccountConnector: the authentication server closed the connection; the login ends");
  CallHandler("OnLoginFailure", Py_BuildValue("(s)", kFailureClosed));
}

void CAccountConnector::OnClosed() { Reset(); }

void CAccountConnector::Process() {
  CNetworkStream::Process();
  if (!IsOnline() || m_state == STATE_OFFLINE) return;
  {
    // What the server's packets make the client write is the server's text in the error log.
    CServerInputScope serverInput;
    bool ok = true;
    if (m_state == STATE_HANDSHAKE)
      ok = ProcessHandshakeState();
    else if (m_state == STATE_AUTH)
      ok = ProcessAuthState();
    // False means that the reply to a phase, handshake or ping packet could not be queued.
    if (!ok) {
      Fail("a packet could not be answered", kFailureUnknown);
      return;
    }
    // A handler may have ended the login itself; going on would report a second failure for it.
    if (m_state == STATE_OFFLINE || !IsOnline()) return;
    // A header this state never reads would block the connection for good.
    if (HasRecvBytes(1) && !IsKnownHeaderNext()) {
      uint8_t header = 0;
      Peek(1, &header);
      char why[96];
      std::snprintf(why, sizeof(why), "unknown header %d from the authentication server", header);
      Fail(why, kFailureUnknown);
      return;
    }
  }
  const uint32_t timeout = GetAnswerTimeoutMSec();
  // The unsigned difference stays right when the millisecond counter wraps: from 0xFFFFFF00 to
  // 0x00000100 it gives 512.
  if (m_answerWatch && !m_waitingForPlayer && XJTimer_GetMSec() - m_lastAnswer >= timeout) {
    char why[96];
    std::snprintf(why, sizeof(why), "no answer from the authentication server in %u s", timeout / 1000);
    Fail(why, kFailureTimeout);
  }
}

// Judges the header alone, so a known packet that has only partly arrived counts as known and is
// waited for. The lists must name every header tested in the matching Process...State method: one
// missing here ends the login whenever its packet is left at the front of the buffer.
bool CAccountConnector::IsKnownHeaderNext() const {
  uint8_t header = 0;
  if (!Peek(1, &header)) return true;
  static constexpr uint8_t kHandshake[] = {253, 255, 44};
  static constexpr uint8_t kAuth[] = {0, 253, 44, 150, 7, 116, 201, 202, 255};
  if (m_state == STATE_HANDSHAKE)
    return std::find(std::begin(kHandshake), std::end(kHandshake), header) != std::end(kHandshake);
  return std::find(std::begin(kAuth), std::end(kAuth), header) != std::end(kAuth);
}

// The header is only peeked at, so the handler still reads the packet from its first byte. An
// incomplete packet gives -1 just like a foreign header and stays buffered for a later call.
int CAccountConnector::TryPacket(uint8_t header, int size, bool (CAccountConnector::*handler)()) {
  uint8_t first = 0;
  if (!Peek(1, &first) || first != header || !HasRecvBytes(size)) return -1;
  return (this->*handler)() ? 1 : 0;
}

bool CAccountConnector::ProcessHandshakeState() {
  if (TryPacket(253, 2, &CAccountConnector::RecvPhase) == 0) return false;
  if (TryPacket(255, 13, &CAccountConnector::RecvHandshake) == 0) return false;
  // Only 0 is a failure; -1 means there was no ping to answer.
  return TryPacket(44, 1, &CAccountConnector::RecvPing) != 0;
}

// Goes through the table once, in order. A filler, a phase and a ping buffered in that order are
// all read in one call, while a ping followed by a filler leaves the filler for the next call.
bool CAccountConnector::ProcessAuthState() {
  struct STest {
    uint8_t header;
    int size;
    bool (CAccountConnector::*handler)();
  };
  static constexpr STest kTests[] = {
      {0, 1, &CAccountConnector::RecvFiller},
      {253, 2, &CAccountConnector::RecvPhase},
      {44, 1, &CAccountConnector::RecvPing},
      {150, 6, &CAccountConnector::RecvLoginResult},
      {7, 10, &CAccountConnector::RecvLoginFailure},
      {116, 9, &CAccountConnector::RecvMatrixCard},
      {201, 10, &CAccountConnector::RecvMatrixQuiz},
      {202, 1, &CAccountConnector::RecvPasspodRequest},
  };
  for (const STest& test : kTests) {
    // The login result closes the connection: nothing is left to read.
    if (m_state != STATE_AUTH) return true;
    const int result = TryPacket(test.header, test.size, test.handler);
    if (result != 0) continue;
    // Of the table's handlers only these two send a reply, so only their failure ends the login.
    return !(test.header == 253 || test.header == 44);
  }
  if (m_state != STATE_AUTH) return true;
  return TryPacket(255, 13, &CAccountConnector::RecvHandshake) != 0;
}

bool CAccountConnector::RecvPhase() {
  uint8_t packet[2];
  Recv(2, packet);
  if (packet[1] == 1) {
    m_state = STATE_HANDSHAKE;
    return true;
  }
  // Phase 10 asks for the login; phases other than 1 and 10 are read and ignored.
  if (packet[1] != 10) return true;

  uint8_t key[16];
  if (!NetworkKeys_GetLoginKey(key)) {
    // The key went away since the connect (a locale forced in between): send nothing.
    Fail("the installation has no valid login key", kFailureNoKey);
    return true;
  }
  // The key must be set before Send, so that the login leaves under it.
  SetSecurityKey(true, key);
  std::memset(key, 0, sizeof(key));
  // The 65 bytes are the header, 31 for the id, 17 for the password and 16 for the session key: 1
  // + 31 + 17 + 16, which gives the offsets 1, 32 and 49.
  uint8_t login[65];
  login[0] = 111;
  PutText(login + 1, 31, m_loginId);
  PutText(login + 32, 17, m_password);
  std::memcpy(login + 49, NetworkKeys_GetClientKey(), 16);
  ClearPassword();
  if (CPythonNetworkStream* stream = CPythonNetworkStream::InstancePtr()) stream->ClearLoginPassword();
  const bool queued = Send(sizeof(login), login);
  // Wiped before the result is looked at, so the plain copy goes on both paths.
  std::memset(login, 0, sizeof(login));
  if (!queued) {
    LogLine(" CAccountConnector::__AuthState_RecvPhase - SendLogin3 Error");
    return false;
  }
  m_state = STATE_AUTH;
  // The login is owed its answer from the first time it leaves; the phase named again (the login sent
  // again) asks nothing new.
  if (!m_loginSent) {
    m_loginSent = true;
    m_lastAnswer = XJTimer_GetMSec();
  }
  return true;
}

bool CAccountConnector::RecvHandshake() {
  uint8_t packet[13];
  Recv(13, packet);
  // The same 13 bytes go back to the server as TurnTimeHandshake leaves them, and its result sets
  // the timer's server time.
  XJTimer_SyncServer(TurnTimeHandshake(packet));
  if (!Send(13, packet)) {
    LogLine(" CAccountConnector::__AuthState_RecvHandshake - SendHandshake Error");
    return false;
  }
  return true;
}

bool CAccountConnector::RecvPing() {
  Skip(1);
  const uint8_t answer = 254;
  return Send(1, &answer);
}

bool CAccountConnector::RecvFiller() { return Skip(1); }

bool CAccountConnector::RecvLoginResult() {
  uint8_t packet[6];
  Recv(6, packet);
  // Byte 5 tells success; bytes 1 to 4 hold the login key for the game stream.
  if (packet[5] != 0) {
    if (CPythonNetworkStream* stream = CPythonNetworkStream::InstancePtr()) {
      stream->SetLoginKey(GetU32(packet + 1));
      stream->ConnectHost(m_gameAddress.c_str(), m_gamePort);
    }
  } else {
    CallHandler("OnLoginFailure", Py_BuildValue("(s)", "BESAMEKEY"));
  }
  Disconnect();
  Reset();
  return true;
}

bool CAccountConnector::RecvLoginFailure() {
  uint8_t packet[10];
  Recv(10, packet);
  // The N format hands the new string's reference to the tuple, so nothing is left to release
  // here.
  CallHandler("OnLoginFailure", Py_BuildValue("(N)", PyStringFromCodePage(GetText(packet + 1, 9))));
  Disconnect();
  Reset();
  return true;
}

// Splits two 32-bit values into eight numbers, highest byte first: rows of 0x01020304 reach the
// script as 1, 2, 3, 4.
bool CAccountConnector::RecvMatrixCard() {
  uint8_t packet[9];
  Recv(9, packet);
  const uint32_t rows = GetU32(packet + 1), columns = GetU32(packet + 5);
  // Set before the handler runs: an answer sent from inside the callback clears it again, and
  // setting it afterwards would rest the time-out for good.
  m_waitingForPlayer = true;
  if (m_handler)
    CallHandler("OnMatrixCard",
                Py_BuildValue("(iiiiiiii)", rows >> 24, (rows >> 16) & 0xFF, (rows >> 8) & 0xFF, rows & 0xFF,
                              columns >> 24, (columns >> 16) & 0xFF, (columns >> 8) & 0xFF, columns & 0xFF));
  return true;
}

bool CAccountConnector::RecvMatrixQuiz() {
  uint8_t packet[10];
  Recv(10, packet);
  m_waitingForPlayer = true;
  CallHandler("BINARY_OnRunupMatrixQuiz", Py_BuildValue("(N)", PyStringFromCodePage(GetText(packet + 1, 9))));
  return true;
}

bool CAccountConnector::RecvPasspodRequest() {
  Skip(1);
  m_waitingForPlayer = true;
  CallHandler("BINARY_OnNEWCIBNPasspodRequest", nullptr);
  return true;
}

bool CAccountConnector::TellGameStreamAnswered() {
  // The game server's login phase asks the same prompts, and the scripts answer them here as well: the
  // game stream stops waiting on the player.
  if (CPythonNetworkStream* stream = CPythonNetworkStream::InstancePtr()) stream->OnPromptAnswered();
  // Without a connection of its own nobody here asked: an answer queued now would be the first bytes of
  // the next login, ahead of its handshake.
  return IsOnline();
}

// Called only after Send has succeeded. When it fails the prompt still counts as open and the
// time-out keeps resting.
void CAccountConnector::AnswerSent() {
  m_waitingForPlayer = false;
  m_lastAnswer = XJTimer_GetMSec();
}

bool CAccountConnector::SendChinaMatrixCardPacket(const char* answer) {
  if (!TellGameStreamAnswered()) return false;
  uint8_t packet[10];
  packet[0] = 108;
  PutText(packet + 1, 9, answer);
  if (!Send(sizeof(packet), packet)) {
    LogLine("SendLogin Error");
    return false;
  }
  // From here on OnPeerClosed reports a close as OnExit; the other two answers leave this flag
  // alone.
  m_matrixAnswered = true;
  AnswerSent();
  return FinishSend();
}

bool CAccountConnector::SendRunupMatrixCardPacket(const char* answer) {
  if (!TellGameStreamAnswered()) return false;
  uint8_t packet[6];
  packet[0] = 201;
  PutText(packet + 1, 5, answer);
  if (!Send(sizeof(packet), packet)) {
    SysErrFormat("SendRunupMatrixCardPacketError");
    return false;
  }
  AnswerSent();
  return FinishSend();
}

bool CAccountConnector::SendNEWCIBNPasspodAnswerPacket(const char* answer) {
  if (!TellGameStreamAnswered()) return false;
  uint8_t packet[10];
  packet[0] = 202;
  PutText(packet + 1, 9, answer);
  if (!Send(sizeof(packet), packet)) {
    SysErrFormat("SendNEWCIBNPasspodAnswerPacket");
    return false;
  }
  AnswerSent();
  return FinishSend();
}
