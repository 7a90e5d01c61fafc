/*
 * Carries bytes between a socket and two position-tracked buffers, passing them through staging
 * buffers while the XTEA mode is on. A connect call only starts the connection. Process settles it
 * later through SO_ERROR or the deadline, and from then on flushes, receives and calls
 * ProcessPackets, in that order. Senders and readers touch the buffers alone, never the socket.
 * Both buffers need a size before traffic starts, and closing an open socket wipes mode, keys and
 * positions, so keys are set after the connect call.
 */
#include "UserInterface/NetworkStream.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/ErrorLog.h"
#include "core/Xtea.h"

namespace {

int64_t SystemCalendarSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

CNetworkStream::CalendarClock g_calendarClock = &SystemCalendarSeconds;

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

}  // namespace

// Deadlines are stored as absolute seconds, so a connect already under way is then measured by the
// new clock against a limit the old one gave.
void CNetworkStream::SetCalendarClock(CalendarClock clock) {
  g_calendarClock = clock ? clock : &SystemCalendarSeconds;
}

int64_t CNetworkStream::GetCalendarSeconds() { return g_calendarClock(); }

CNetworkStream::CNetworkStream() = default;

// No handler runs from here: the derived part of the object is already destroyed.
CNetworkStream::~CNetworkStream() {
  if (m_sock >= 0)
    ::close(m_sock);
  delete[] m_recvTEABuf;
  delete[] m_recvBuf;
  delete[] m_sendBuf;
  delete[] m_sendTEABuf;
}

// A reallocation in mid-stream drops unread bytes and any half-received cipher block, after which
// the following blocks would be deciphered out of step.
void CNetworkStream::SetRecvBufferSize(int size) {
  if (m_recvBuf && m_recvBufSize > size)
    return;
  if (size < 0)
    size = 0;
  delete[] m_recvBuf;
  delete[] m_recvTEABuf;
  m_recvBufSize = size;
  m_recvBuf = new uint8_t[size > 0 ? size : 1];
  // For a size of 100 this gives 96 + 8 = 104 bytes, always a multiple of the 8-byte cipher block.
  m_recvTEABufSize = (size & ~7) + 8;
  m_recvTEABuf = new uint8_t[m_recvTEABufSize];
  m_recvBufInputPos = 0;
  m_recvBufOutputPos = 0;
  m_recvTEABufInputPos = 0;
}

void CNetworkStream::SetSendBufferSize(int size) {
  if (m_sendBuf && m_sendBufSize > size)
    return;
  if (size < 0)
    size = 0;
  delete[] m_sendBuf;
  delete[] m_sendTEABuf;
  m_sendBufSize = size;
  m_sendBuf = new uint8_t[size > 0 ? size : 1];
  // AppendToSendBuffer holds at most size - 1 bytes, so a full buffer still fits after padding:
  // with size 100, 99 pending bytes become 104, exactly the staging size.
  m_sendTEABufSize = (size & ~7) + 8;
  m_sendTEABuf = new uint8_t[m_sendTEABufSize];
  m_sendBufInputPos = 0;
  m_sendBufOutputPos = 0;
  m_sendTEABufInputPos = 0;
}

// True means the attempt has started, not that the peer answered; OnConnected or OnConnectFailed
// tells the outcome from a later Process. An immediate failure calls OnConnectFailed before this
// returns false.
bool CNetworkStream::ConnectAddress(const CSocketAddress& address, int timeoutSeconds) {
  Close();
  m_addr = address;

  m_sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_sock < 0) {
    FailConnect();
    return false;
  }
  const int flags = ::fcntl(m_sock, F_GETFL, 0);
  if (flags < 0 || ::fcntl(m_sock, F_SETFL, flags | O_NONBLOCK) < 0) {
    FailConnect();
    return false;
  }
  const sockaddr_in& target = m_addr.GetAddress();
  // A non-blocking connect normally reports EINPROGRESS; that is the expected start, and Process
  // picks up the result.
  if (::connect(m_sock, reinterpret_cast<const sockaddr*>(&target), sizeof(target)) != 0 &&
      errno != EINPROGRESS) {
    FailConnect();
    return false;
  }
  // Process fails the attempt once the clock is past this value: begun at second 100 with a
  // timeout of 3, it lasts through 103 and fails at 104.
  m_connectLimitTime = GetCalendarSeconds() + timeoutSeconds;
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

// Goes through the dotted text so that ConnectHost does the rest, including its fixed three-second
// limit; the third argument is ignored.
bool CNetworkStream::ConnectIP(uint32_t ip, int port, int) {
  char host[32];
  std::snprintf(host, sizeof(host), "%d.%d.%d.%d", static_cast<int>(ip & 0xFF),
                static_cast<int>((ip >> 8) & 0xFF), static_cast<int>((ip >> 16) & 0xFF),
                static_cast<int>((ip >> 24) & 0xFF));
  return ConnectHost(host, port);
}

// Calls no handler, so callers report the event themselves. Without an open socket it changes
// nothing, not even the keys.
void CNetworkStream::Close() {
  if (m_sock < 0)
    return;
  ::close(m_sock);
  m_sock = -1;
  m_isOnline = false;
  m_isSecurityMode = false;
  std::memset(m_sendKey, 0, sizeof(m_sendKey));
  std::memset(m_recvKey, 0, sizeof(m_recvKey));
  m_connectLimitTime = 0;
  m_recvTEABufInputPos = 0;
  m_sendTEABufInputPos = 0;
  m_recvBufInputPos = 0;
  m_recvBufOutputPos = 0;
  m_sendBufInputPos = 0;
  m_sendBufOutputPos = 0;
}

void CNetworkStream::Disconnect() {
  if (m_sock >= 0)
    Close();
}

// Takes 16 bytes from key even when on is false. Enciphering happens at the flush, so bytes still
// waiting in the send buffer go out under the mode and key set here, not those in force when they
// were appended.
void CNetworkStream::SetSecurityKey(bool on, const uint8_t* key) {
  m_isSecurityMode = on;
  std::memcpy(m_sendKey, key, 16);
  std::memcpy(m_recvKey, key, 16);
}

void CNetworkStream::SetSecurityKeys(bool on, const uint8_t* sendKey, const uint8_t* recvKey) {
  m_isSecurityMode = on;
  std::memcpy(m_sendKey, sendKey, 16);
  std::memcpy(m_recvKey, recvKey, 16);
}

// All or nothing: with too few bytes buffered dest stays untouched, so a reader can try again on a
// later step. Zero bytes succeed without using dest.
bool CNetworkStream::Peek(int n, void* dest) const {
  if (n < 0 || GetRecvBytes() < n)
    return false;
  if (n > 0)
    std::memcpy(dest, m_recvBuf + m_recvBufOutputPos, n);
  return true;
}

bool CNetworkStream::Recv(int n, void* dest) {
  if (!Peek(n, dest))
    return false;
  m_recvBufOutputPos += n;
  return true;
}

bool CNetworkStream::Skip(int n) {
  if (n < 0 || GetRecvBytes() < n)
    return false;
  m_recvBufOutputPos += n;
  return true;
}

// Leaves the staging buffer alone: a partly received cipher block there must still be completed,
// or block alignment with the peer would be lost.
void CNetworkStream::ClearRecvBuffer() {
  m_recvBufInputPos = 0;
  m_recvBufOutputPos = 0;
}

// Refuses the whole packet rather than storing part of it. One byte stays unused: with size 100
// and 90 bytes held, 9 more fit and 10 do not.
bool CNetworkStream::AppendToSendBuffer(int n, const void* bytes) {
  if (n < 0 || m_sendBufInputPos + n + 1 > m_sendBufSize)
    return false;
  if (n > 0)
    std::memcpy(m_sendBuf + m_sendBufInputPos, bytes, n);
  m_sendBufInputPos += n;
  return true;
}

bool CNetworkStream::Send(int n, const void* bytes) { return AppendToSendBuffer(n, bytes); }

void CNetworkStream::OnConnected() { LogLine("Succeed connecting."); }

void CNetworkStream::OnConnectFailed() { LogLine("Failed to connect."); }

// Closes before the handler runs, so a handler may start a new connection without having it closed
// afterwards.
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
  if (m_sock < 0)
    return;

  // poll in place of select: a descriptor number above the select set's limit must not matter here.
  pollfd watch{m_sock, POLLIN | POLLOUT, 0};
  if (::poll(&watch, 1, 0) < 0)
    return;
  // An error or hang-up shows on both sides: it completes a pending connect (with an error) and makes
  // the next receive report it.
  const bool failed = (watch.revents & (POLLERR | POLLHUP)) != 0;
  const bool writable = failed || (watch.revents & POLLOUT) != 0;
  const bool readable = failed || (watch.revents & POLLIN) != 0;

  if (!m_isOnline) {
    if (writable) {
      int error = 0;
      socklen_t length = sizeof(error);
      // Writability alone does not mean success; SO_ERROR holds the result of the pending connect,
      // and 0 means it is established.
      if (::getsockopt(m_sock, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) {
        m_isOnline = true;
        OnConnected();
        return;
      }
      FailConnect();
      return;
    }
    if (GetCalendarSeconds() > m_connectLimitTime)
      FailConnect();
    return;
  }

  // Staged cipher bytes count too: the send buffer may be empty while an earlier partial send
  // still has a remainder.
  if (writable && (m_sendBufInputPos > m_sendBufOutputPos || m_sendTEABufInputPos > 0)) {
    if (!SendToSocket() && !WouldBlock(errno)) {
      DropConnection();
      return;
    }
  }
  if (readable && !ReceiveFromSocket()) {
    DropConnection();
    return;
  }
  // Runs on each online step that gets this far, even when nothing arrived, so packets left in the
  // buffer earlier are handled too.
  if (!ProcessPackets())
    DropConnection();
}

bool CNetworkStream::ReceiveFromSocket() {
  // Shifts the unread bytes to the front, so the free space is one run at the end.
  if (m_recvBufOutputPos > 0) {
    const int unread = m_recvBufInputPos - m_recvBufOutputPos;
    if (unread > 0)
      std::memmove(m_recvBuf, m_recvBuf + m_recvBufOutputPos, unread);
    m_recvBufInputPos -= m_recvBufOutputPos;
    m_recvBufOutputPos = 0;
  }

  const int freeSize = m_recvBufSize - m_recvBufInputPos;
  ssize_t received;
  if (!m_isSecurityMode) {
    // A full buffer is no error: the data waits in the kernel until ProcessPackets makes room.
    if (freeSize <= 0)
      return true;
    received = ::recv(m_sock, m_recvBuf + m_recvBufInputPos, freeSize, 0);
    if (received > 0) {
      m_recvBufInputPos += static_cast<int>(received);
      return true;
    }
  } else {
    // Read no more than can be deciphered into the free space, so the staging buffer never overflows.
    int limit = freeSize & ~7;
    if (limit > m_recvTEABufSize)
      limit = m_recvTEABufSize;
    // With 20 bytes free and 3 staged, the limit is 16 and 13 more are read, which completes two
    // blocks.
    const int wanted = limit - m_recvTEABufInputPos;
    if (wanted <= 0)
      return true;
    received = ::recv(m_sock, m_recvTEABuf + m_recvTEABufInputPos, wanted, 0);
    if (received > 0) {
      m_recvTEABufInputPos += static_cast<int>(received);
      if (m_recvTEABufInputPos < 8)
        return true;
      // Only whole blocks can be deciphered: of 21 staged bytes 16 are, and the other 5 move to
      // the front for the next read.
      const int whole = m_recvTEABufInputPos & ~7;
      XteaDecipherBlocks(m_recvBuf + m_recvBufInputPos, m_recvTEABuf, m_recvKey, whole);
      m_recvBufInputPos += whole;
      const int rest = m_recvTEABufInputPos - whole;
      if (rest > 0)
        std::memmove(m_recvTEABuf, m_recvTEABuf + whole, rest);
      m_recvTEABufInputPos = rest;
      return true;
    }
  }
  // Zero bytes from recv means the peer has ended its side.
  if (received == 0)
    return false;
  return WouldBlock(errno);
}

bool CNetworkStream::SendToSocket() {
  const int pending = m_sendBufInputPos - m_sendBufOutputPos;
  bool sentAll = true;
  if (!m_isSecurityMode) {
    if (pending <= 0)
      return true;
    const ssize_t sent =
        ::send(m_sock, m_sendBuf + m_sendBufOutputPos, pending, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0)
      return false;
    m_sendBufOutputPos += static_cast<int>(sent);
  } else {
    // All pending bytes are enciphered together or not yet: 13 bytes need 16 of staging room, and
    // until a backlog leaves that much they wait in the send buffer.
    if (pending > 0 && m_sendTEABufSize - m_sendTEABufInputPos >= ((pending + 7) & ~7)) {
      // Each flush pads only its own end, so the peer sees up to 7 zero bytes after its last packet.
      const int enciphered = XteaEncipherBlocks(m_sendTEABuf + m_sendTEABufInputPos,
                                                m_sendBuf + m_sendBufOutputPos, m_sendKey, pending);
      m_sendTEABufInputPos += enciphered;
      m_sendBufOutputPos += pending;
    }
    if (m_sendTEABufInputPos > 0) {
      const ssize_t sent =
          ::send(m_sock, m_sendTEABuf, m_sendTEABufInputPos, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent < 0) {
        sentAll = false;
      } else {
        // After a partial send the rest must keep its order and bytes, since it is already
        // enciphered; if 5 of 16 go out, 11 move to the front.
        const int rest = m_sendTEABufInputPos - static_cast<int>(sent);
        if (rest > 0)
          std::memmove(m_sendTEABuf, m_sendTEABuf + sent, rest);
        m_sendTEABufInputPos = rest;
      }
    }
  }

  // Bytes already enciphered into the staging buffer no longer take room in the send buffer, even when
  // the socket took nothing this time; otherwise new packets would be refused for space that is free.
  const int sendError = errno;
  if (m_sendBufOutputPos > 0) {
    const int unsent = m_sendBufInputPos - m_sendBufOutputPos;
    if (unsent > 0)
      std::memmove(m_sendBuf, m_sendBuf + m_sendBufOutputPos, unsent);
    m_sendBufInputPos -= m_sendBufOutputPos;
    m_sendBufOutputPos = 0;
  }
  // Process reads errno to tell a busy socket from a broken one, so the value left by send is put
  // back.
  errno = sendError;
  return sentAll;
}
