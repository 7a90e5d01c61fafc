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

  // Replaces the calendar clock of every stream (nullptr restores the system clock).
  static void SetCalendarClock(CalendarClock clock);
  static int64_t GetCalendarSeconds();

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

  bool IsOnline() const { return m_isOnline; }
  bool IsSecurityMode() const { return m_isSecurityMode; }
  void SetSecurityKey(bool on, const uint8_t* key);
  void SetSecurityKeys(bool on, const uint8_t* sendKey, const uint8_t* recvKey);

  int GetRecvBytes() const { return m_recvBufInputPos - m_recvBufOutputPos; }
  bool HasRecvBytes(int n) const { return GetRecvBytes() >= n; }
  bool Peek(int n, void* dest) const;
  bool Recv(int n, void* dest);
  bool Skip(int n);
  void ClearRecvBuffer();

  bool AppendToSendBuffer(int n, const void* bytes);
  bool Send(int n, const void* bytes);
  bool FinishSend() { return true; }
  int GetSendPending() const { return m_sendBufInputPos - m_sendBufOutputPos; }
  void SetPacketSequenceMode(bool) {}

  void Process();

 protected:
  int GetRecvBufferSize() const { return m_recvBufSize; }

  virtual void OnConnected();
  virtual void OnConnectFailed();
  virtual void OnPeerClosed() {}
  virtual void OnClosed() {}
  virtual bool ProcessPackets() { return true; }

 private:
  friend class CNetworkStreamTestAccess;

  bool ReceiveFromSocket();
  bool SendToSocket();
  void DropConnection();
  void FailConnect();

  int64_t m_connectLimitTime = 0;

  uint8_t* m_recvTEABuf = nullptr;
  int m_recvTEABufInputPos = 0;
  int m_recvTEABufSize = 0;

  uint8_t* m_recvBuf = nullptr;
  int m_recvBufSize = 0;
  int m_recvBufInputPos = 0;
  int m_recvBufOutputPos = 0;

  uint8_t* m_sendBuf = nullptr;
  int m_sendBufSize = 0;
  int m_sendBufInputPos = 0;
  int m_sendBufOutputPos = 0;

  uint8_t* m_sendTEABuf = nullptr;
  int m_sendTEABufSize = 0;
  int m_sendTEABufInputPos = 0;

  bool m_isOnline = false;
  bool m_isSecurityMode = false;
  uint8_t m_sendKey[16] = {};
  uint8_t m_recvKey[16] = {};

  int m_sock = -1;
  CSocketAddress m_addr;
};
