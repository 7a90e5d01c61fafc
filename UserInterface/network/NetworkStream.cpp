#include "UserInterface/network/NetworkStream.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "core/ErrorLog.h"
#include "core/KeySettings.h"
#include "core/Xtea.h"

namespace {

int64_t SystemCalendarSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

CNetworkStream::CalendarClock g_calendarClock = &SystemCalendarSeconds;

int SystemConnect(const sockaddr_in& address) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0 ||
      (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 &&
       errno != EINPROGRESS)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

CNetworkStream::Connector g_connector = &SystemConnect;

// A time-out setting in whole seconds, as milliseconds; the default when it is missing or not a number
// from 1 to 3600.
uint32_t SecondsSettingMSec(const char* name, uint32_t defaultSeconds) {
  const std::string text = CKeySettings::Instance().GetOr(name, "");
  char* end = nullptr;
  const long seconds = text.empty() ? 0 : std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || seconds < 1 || seconds > 3600) return defaultSeconds * 1000;
  return static_cast<uint32_t>(seconds) * 1000;
}

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// Replaces one direction's buffer and its staging buffer (size rounded down to 8, plus one block) unless
// the buffer held is already larger than size. False when the buffers were kept.
bool ReallocateBuffers(int size, uint8_t*& buffer, int& bufferSize, uint8_t*& staging, int& stagingSize) {
  if (buffer && bufferSize > size) return false;
  if (size < 0) size = 0;
  delete[] buffer;
  delete[] staging;
  bufferSize = size;
  buffer = new uint8_t[size > 0 ? size : 1];
  stagingSize = (size & ~7) + 8;
  staging = new uint8_t[stagingSize];
  return true;
}

}  // namespace

void CNetworkStream::SetCalendarClock(CalendarClock clock) {
  g_calendarClock = clock ? clock : &SystemCalendarSeconds;
}

void CNetworkStream::SetConnector(Connector connector) {
  g_connector = connector ? connector : &SystemConnect;
}

int64_t CNetworkStream::GetCalendarSeconds() { return g_calendarClock(); }

uint32_t CNetworkStream::GetAnswerTimeoutMSec() { return SecondsSettingMSec("server_answer_timeout", 15); }

uint32_t CNetworkStream::GetSilenceTimeoutMSec() { return SecondsSettingMSec("server_silence_timeout", 30); }

CNetworkStream::CNetworkStream() = default;

CNetworkStream::~CNetworkStream() {
  if (m_socket >= 0) ::close(m_socket);
  delete[] m_recvStaging;
  delete[] m_recvBuffer;
  delete[] m_sendBuffer;
  delete[] m_sendStaging;
}

void CNetworkStream::SetRecvBufferSize(int size) {
  if (!ReallocateBuffers(size, m_recvBuffer, m_recvSize, m_recvStaging, m_recvStagingSize)) return;
  m_recvFill = 0;
  m_recvReadPos = 0;
  m_recvDiscard = 0;
  m_recvStagingFill = 0;
}

void CNetworkStream::SetSendBufferSize(int size) {
  if (!ReallocateBuffers(size, m_sendBuffer, m_sendSize, m_sendStaging, m_sendStagingSize)) return;
  m_sendFill = 0;
  m_sendPos = 0;
  m_sendStagingFill = 0;
}

bool CNetworkStream::ConnectAddress(const CSocketAddress& address, int timeoutSeconds) {
  Close();
  m_address = address;

  m_socket = g_connector(m_address.GetAddress());
  if (m_socket < 0) {
    FailConnect();
    return false;
  }
  m_connectDeadline = GetCalendarSeconds() + timeoutSeconds;
  return true;
}

bool CNetworkStream::ConnectHost(const char* host, int port) {
  CSocketAddress address;
  if (!address.Set(host, port)) {
    // A name that does not resolve fails here rather than connecting to the zero address, which is
    // this machine.
    Close();
    OnConnectFailed();
    return false;
  }
  return ConnectAddress(address, 3);
}

bool CNetworkStream::ConnectIP(uint32_t ip, int port, int) {
  char host[32];
  std::snprintf(host, sizeof(host), "%d.%d.%d.%d", static_cast<int>(ip & 0xFF),
                static_cast<int>((ip >> 8) & 0xFF), static_cast<int>((ip >> 16) & 0xFF),
                static_cast<int>((ip >> 24) & 0xFF));
  return ConnectHost(host, port);
}

void CNetworkStream::Close() {
  if (m_socket < 0) return;
  ::close(m_socket);
  m_socket = -1;
  m_connected = false;
  m_security = false;
  std::memset(m_sendKey, 0, sizeof(m_sendKey));
  std::memset(m_recvKey, 0, sizeof(m_recvKey));
  m_connectDeadline = 0;
  m_recvStagingFill = 0;
  m_sendStagingFill = 0;
  m_recvFill = 0;
  m_recvReadPos = 0;
  m_recvDiscard = 0;
  m_sendFill = 0;
  m_sendPos = 0;
}

void CNetworkStream::Disconnect() {
  if (m_socket >= 0) Close();
}

void CNetworkStream::SetSecurityKey(bool on, const uint8_t* key) { SetSecurityKeys(on, key, key); }

void CNetworkStream::SetSecurityKeys(bool on, const uint8_t* sendKey, const uint8_t* recvKey) {
  m_security = on;
  std::memcpy(m_sendKey, sendKey, 16);
  std::memcpy(m_recvKey, recvKey, 16);
}

bool CNetworkStream::Peek(int n, void* dest) const {
  if (n < 0 || GetRecvBytes() < n) return false;
  if (n > 0) std::memcpy(dest, m_recvBuffer + m_recvReadPos, n);
  return true;
}

bool CNetworkStream::Recv(int n, void* dest) {
  if (!Peek(n, dest)) return false;
  m_recvReadPos += n;
  return true;
}

void CNetworkStream::SkipAcrossReceives(int n) {
  const int buffered = GetRecvBytes();
  if (n <= buffered) {
    Skip(n);
    return;
  }
  Skip(buffered);
  m_recvDiscard = n - buffered;
}

bool CNetworkStream::DiscardArrived() {
  if (m_recvDiscard == 0) return true;
  const int n = m_recvDiscard < GetRecvBytes() ? m_recvDiscard : GetRecvBytes();
  m_recvReadPos += n;
  m_recvDiscard -= n;
  return m_recvDiscard == 0;
}

void CNetworkStream::ClearRecvBuffer() {
  m_recvFill = 0;
  m_recvReadPos = 0;
  m_recvDiscard = 0;
}

bool CNetworkStream::AppendToSendBuffer(int n, const void* bytes) {
  // One byte always stays free; the room is worked out first so that no sum can overflow.
  if (n < 0 || m_sendFill >= m_sendSize || n > m_sendSize - m_sendFill - 1) return false;
  if (n > 0) std::memcpy(m_sendBuffer + m_sendFill, bytes, n);
  m_sendFill += n;
  return true;
}

bool CNetworkStream::Send(int n, const void* bytes) { return AppendToSendBuffer(n, bytes); }

void CNetworkStream::OnConnected() { LogLine("Succeed connecting."); }

void CNetworkStream::OnConnectFailed() { LogLine("Failed to connect."); }

void CNetworkStream::FailConnect() {
  Close();
  OnConnectFailed();
}

void CNetworkStream::DropConnection() {
  // The handler still sees the open stream; the socket goes afterwards.
  OnPeerClosed();
  Close();
}

void CNetworkStream::Process() {
  if (m_socket < 0) return;

  // poll in place of select: a descriptor number above the select set's limit must not matter here.
  pollfd watch{m_socket, POLLIN | POLLOUT, 0};
  if (::poll(&watch, 1, 0) < 0) return;
  // An error or hang-up shows on both sides: it completes a pending connect (with an error) and makes
  // the next receive report it.
  const bool failed = (watch.revents & (POLLERR | POLLHUP)) != 0;
  const bool writable = failed || (watch.revents & POLLOUT) != 0;
  const bool readable = failed || (watch.revents & POLLIN) != 0;

  if (!m_connected) {
    if (writable) {
      int error = 0;
      socklen_t length = sizeof(error);
      if (::getsockopt(m_socket, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) {
        m_connected = true;
        OnConnected();
        return;
      }
      FailConnect();
      return;
    }
    if (GetCalendarSeconds() > m_connectDeadline) FailConnect();
    return;
  }

  if (writable && (m_sendFill > m_sendPos || m_sendStagingFill > 0)) {
    if (!SendToSocket() && !WouldBlock(errno)) {
      DropConnection();
      return;
    }
  }
  if (readable && !ReceiveFromSocket()) {
    DropConnection();
    return;
  }
  if (!ProcessPackets()) DropConnection();
}

bool CNetworkStream::ReceiveFromSocket() {
  if (m_recvReadPos > 0) {
    const int unread = m_recvFill - m_recvReadPos;
    if (unread > 0) std::memmove(m_recvBuffer, m_recvBuffer + m_recvReadPos, unread);
    m_recvFill -= m_recvReadPos;
    m_recvReadPos = 0;
  }

  const int freeSize = m_recvSize - m_recvFill;
  ssize_t received;
  if (!m_security) {
    if (freeSize <= 0) return true;
    received = ::recv(m_socket, m_recvBuffer + m_recvFill, freeSize, 0);
    if (received > 0) {
      m_recvFill += static_cast<int>(received);
      return true;
    }
  } else {
    // Read no more than can be deciphered into the free space, so the staging buffer never overflows.
    int limit = freeSize & ~7;
    if (limit > m_recvStagingSize) limit = m_recvStagingSize;
    const int wanted = limit - m_recvStagingFill;
    if (wanted <= 0) return true;
    received = ::recv(m_socket, m_recvStaging + m_recvStagingFill, wanted, 0);
    if (received > 0) {
      m_recvStagingFill += static_cast<int>(received);
      if (m_recvStagingFill < 8) return true;
      const int whole = m_recvStagingFill & ~7;
      XteaDecipherBlocks(m_recvBuffer + m_recvFill, m_recvStaging, m_recvKey, whole);
      m_recvFill += whole;
      const int rest = m_recvStagingFill - whole;
      if (rest > 0) std::memmove(m_recvStaging, m_recvStaging + whole, rest);
      m_recvStagingFill = rest;
      return true;
    }
  }
  if (received == 0) return false;
  return WouldBlock(errno);
}

bool CNetworkStream::SendToSocket() {
  const int pending = m_sendFill - m_sendPos;
  bool sentAll = true;
  if (!m_security) {
    if (pending <= 0) return true;
    const ssize_t sent = ::send(m_socket, m_sendBuffer + m_sendPos, pending, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) return false;
    m_sendPos += static_cast<int>(sent);
  } else {
    if (pending > 0 && m_sendStagingSize - m_sendStagingFill >= ((pending + 7) & ~7)) {
      // Each flush pads only its own end, so the peer sees up to 7 zero bytes after its last packet.
      const int enciphered =
          XteaEncipherBlocks(m_sendStaging + m_sendStagingFill, m_sendBuffer + m_sendPos, m_sendKey, pending);
      m_sendStagingFill += enciphered;
      m_sendPos += pending;
    }
    if (m_sendStagingFill > 0) {
      const ssize_t sent = ::send(m_socket, m_sendStaging, m_sendStagingFill, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent < 0) {
        sentAll = false;
      } else {
        const int rest = m_sendStagingFill - static_cast<int>(sent);
        if (rest > 0) std::memmove(m_sendStaging, m_sendStaging + sent, rest);
        m_sendStagingFill = rest;
      }
    }
  }

  // Bytes already enciphered into the staging buffer no longer take room in the send buffer, even when
  // the socket took nothing this time; otherwise new packets would be refused for space that is free.
  const int sendError = errno;
  if (m_sendPos > 0) {
    const int unsent = m_sendFill - m_sendPos;
    if (unsent > 0) std::memmove(m_sendBuffer, m_sendBuffer + m_sendPos, unsent);
    m_sendFill -= m_sendPos;
    m_sendPos = 0;
  }
  errno = sendError;
  return sentAll;
}
