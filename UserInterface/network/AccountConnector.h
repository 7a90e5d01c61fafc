#pragma once
// The connection to the authentication server. It makes the session key, answers the server's time
// handshake, logs in with the id, the password and the session key under the locale's login key, and on
// success hands the login key to the game stream and starts the game connection. It also relays the
// server's matrix-card and passpod prompts to the script and carries the answers back.
//
// A login never waits in silence: a server that closes, sends a header the login does not know, or makes
// no progress (silent, stopped mid-packet, or talking of anything but the login) for the answer time-out of
// CNetworkStream::GetAnswerTimeoutMSec ends the login with a line in the error log and the handler's
// "OnLoginFailure"(status), the status saying which of these happened (kFailureClosed, kFailureUnknown,
// kFailureTimeout) as a refusal's status says why the server refused; a connection that cannot be made at
// all raises "OnConnectFailure"(). The wait starts at the connect and again only when the login first
// leaves; the answer ends the connection. While a prompt waits for the player's answer the server owes
// nothing, so the time-out rests until the answer leaves, and starts again from there.
// Without a valid login key the login does not start at all: the password would cross in the clear to
// anyone who knows the cipher, so Connect refuses with "OnLoginFailure"(kFailureNoKey).
#include <cstdint>
#include <string>

#include "UserInterface/network/NetworkStream.h"
#include "core/PythonUtils.h"
#include "core/Singleton.h"

class CAccountConnector : public CNetworkStream, public CSingleton<CAccountConnector> {
 public:
  enum EState { STATE_OFFLINE, STATE_HANDSHAKE, STATE_AUTH };
  // The statuses of a login this side ends: the server closed the connection, sent what the login cannot
  // read, or did not answer in time.
  static constexpr const char* kFailureClosed = "CLOSED";
  static constexpr const char* kFailureUnknown = "UNKNOWN";
  static constexpr const char* kFailureTimeout = "TIMEOUT";
  // The installation holds no valid login key (or no session key could be made): nothing is sent.
  static constexpr const char* kFailureNoKey = "NOKEY";

  CAccountConnector();
  ~CAccountConnector() override;

  bool Connect(const char* gameAddress, int gamePort, const char* authAddress, int authPort);
  void SetLoginInfo(const std::string& id, const std::string& password);
  void ClearPassword();
  void SetHandler(PyObject* handler);
  void Process();

  bool SendChinaMatrixCardPacket(const char* answer);
  bool SendRunupMatrixCardPacket(const char* answer);
  bool SendNEWCIBNPasspodAnswerPacket(const char* answer);

  int GetState() const { return m_state; }

 protected:
  void OnConnected() override;
  void OnConnectFailed() override;
  void OnPeerClosed() override;
  void OnClosed() override;

 private:
  void Reset();
  bool ProcessHandshakeState();
  bool ProcessAuthState();
  // True when the next buffered byte is a header the current state reads.
  bool IsKnownHeaderNext() const;
  void Fail(const char* why, const char* status);
  // The player's answer to a prompt left: the server owes the next packet again.
  void AnswerSent();
  // Tells the game stream a prompt was answered; false when this connection is closed (the answer is
  // not for it).
  bool TellGameStreamAnswered();
  // One (header, size) test: -1 when it passed over the packet, else the handler's result.
  int TryPacket(uint8_t header, int size, bool (CAccountConnector::*handler)());

  bool RecvPhase();
  bool RecvHandshake();
  bool RecvPing();
  bool RecvFiller();
  bool RecvLoginResult();
  bool RecvLoginFailure();
  bool RecvMatrixCard();
  bool RecvMatrixQuiz();
  bool RecvPasspodRequest();

  void CallHandler(const char* method, PyObject* args);

  int m_state = STATE_OFFLINE;
  std::string m_loginId, m_password;
  std::string m_gameAddress;
  int32_t m_gamePort = 0;
  bool m_matrixAnswered = false;
  // The time-out: armed once connected, restarted when the login first leaves and when the player answers
  // a prompt.
  bool m_answerWatch = false;
  bool m_waitingForPlayer = false;
  bool m_loginSent = false;
  uint32_t m_lastAnswer = 0;
  PyObject* m_handler = nullptr;
};
