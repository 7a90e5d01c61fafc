#pragma once
// One non-blocking IPv4 TCP connection with a receive and a send buffer and the optional XTEA layer that
// enciphers the byte stream in 8-byte blocks in both directions. It never blocks and has no thread: its
// owner calls Process once per update step, and a derived class reads whole packets out of the receive
// buffer from ProcessPackets.
#include <cstdint>

#include "UserInterface/SocketAddress.h"

class CNetworkStream {
 public:
  // Calendar time in whole seconds; connection deadlines are measured with it.
  using CalendarClock = int64_t (*)();

  CNetworkStream();
  virtual ~CNetworkStream();

  CNetworkStream(const CNetworkStream&) = delete;
  CNetworkStream& operator=(const CNetworkStream&) = delete;

  // Opens a non-blocking socket and starts connecting it to the address: the socket, whose connect may
  // still be under way, or -1 when the connection cannot be made.
  using Connector = int (*)(const sockaddr_in& address);

  // Replaces the calendar clock of every stream (nullptr restores the system clock).
  static void SetCalendarClock(CalendarClock clock);
  // Replaces how every stream opens its connections (nullptr restores the system's sockets).
  static void SetConnector(Connector connector);
  static int64_t GetCalendarSeconds();
  // How long a login connection waits for the server's next packet before it gives up, from the
  // setting "server_answer_timeout" (seconds, 15 when missing or not a number from 1 to 3600).
  static uint32_t GetAnswerTimeoutMSec();
  // How long the game server may send nothing once the player is in the game before the connection is
  // taken for lost, from the setting "server_silence_timeout" (seconds, 30 when missing or not a number
  // from 1 to 3600).
  static uint32_t GetSilenceTimeoutMSec();

  // A buffer larger than size is kept with its contents; otherwise both buffers of that direction are
  // reallocated (contents lost). The staging buffer holds size rounded down to 8, plus one block.
  void SetRecvBufferSize(int size);
  void SetSendBufferSize(int size);

  bool ConnectAddress(const CSocketAddress& address, int timeoutSeconds);
  bool ConnectHost(const char* host, int port);
  // The address as four bytes in wire order, the first octet in the lowest byte.
  bool ConnectIP(uint32_t ip, int port, int unused);
  void Close();
  void Disconnect();

  bool IsOnline() const { return m_connected; }
  bool IsSecurityMode() const { return m_security; }
  void SetSecurityKey(bool on, const uint8_t* key);
  void SetSecurityKeys(bool on, const uint8_t* sendKey, const uint8_t* recvKey);

  // The socket to watch while the loop rests (-1: none) and whether it waits to send on it: a connect
  // under way, or bytes queued.
  int GetSocketToWatch(bool* send) const {
    *send = m_socket >= 0 && (!m_connected || m_sendFill > m_sendPos || m_sendStagingFill > 0);
    return m_socket;
  }

  int GetRecvBytes() const { return m_recvFill - m_recvReadPos; }
  bool HasRecvBytes(int n) const { return GetRecvBytes() >= n; }
  bool Peek(int n, void* dest) const;
  bool Recv(int n, void* dest);
  bool Skip(int n) {
    if (n < 0 || GetRecvBytes() < n) return false;
    m_recvReadPos += n;
    return true;
  }
  // Passes over n bytes: those buffered now, and the rest as they arrive (see DiscardArrived).
  void SkipAcrossReceives(int n);
  // Drops what is still owed to SkipAcrossReceives out of the buffered bytes; true when nothing is owed
  // any more.
  bool DiscardArrived();
  void ClearRecvBuffer();

  bool AppendToSendBuffer(int n, const void* bytes);
  bool Send(int n, const void* bytes);
  bool FinishSend() { return true; }
  int GetSendPending() const { return m_sendFill - m_sendPos; }
  void SetPacketSequenceMode(bool) {}

  void Process();

 protected:
  int GetRecvBufferSize() const { return m_recvSize; }
  // The unread received bytes, in place (GetRecvBytes of them); valid until the next receive or read.
  const uint8_t* RecvData() const { return m_recvBuffer + m_recvReadPos; }
  // Flushes what is queued now, enciphered with the keys in force, instead of at the next Process; a
  // packet that must leave before the keys change goes this way.
  bool SendToSocket();

  virtual void OnConnected();
  virtual void OnConnectFailed();
  virtual void OnPeerClosed() {}
  virtual void OnClosed() {}
  virtual bool ProcessPackets() { return true; }

 private:
  friend class CNetworkStreamTestAccess;

  bool ReceiveFromSocket();
  void DropConnection();
  void FailConnect();

  int64_t m_connectDeadline = 0;

  uint8_t* m_recvStaging = nullptr;
  int m_recvStagingFill = 0;
  int m_recvStagingSize = 0;

  uint8_t* m_recvBuffer = nullptr;
  int m_recvSize = 0;
  int m_recvFill = 0;
  int m_recvReadPos = 0;
  // Bytes of a passed-over packet that have not arrived yet.
  int m_recvDiscard = 0;

  uint8_t* m_sendBuffer = nullptr;
  int m_sendSize = 0;
  int m_sendFill = 0;
  int m_sendPos = 0;

  uint8_t* m_sendStaging = nullptr;
  int m_sendStagingSize = 0;
  int m_sendStagingFill = 0;

  bool m_connected = false;
  bool m_security = false;
  uint8_t m_sendKey[16] = {};
  uint8_t m_recvKey[16] = {};

  int m_socket = -1;
  CSocketAddress m_address;
};
