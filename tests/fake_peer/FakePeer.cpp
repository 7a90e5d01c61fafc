/*
 * Builds packets byte by byte and plays the server's side of one TCP connection on the caller's
 * thread. A test calls Listen, hands GetPort to its client, then calls Accept. Outgoing bytes pass
 * from Send, which enciphers them when security is on, to SendRaw; incoming ones are gathered by
 * ReadAvailable into m_plain, by way of m_staged when enciphered, and Take and SkipFiller remove
 * them from the front. Keys and security mode belong to the peer, not the connection, so they stay
 * in force when another client is accepted.
 */
#include "tests/fake_peer/FakePeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "core/Xtea.h"

namespace fake_peer {

PacketWriter& PacketWriter::U8(uint8_t v) {
  m_bytes.push_back(v);
  return *this;
}

PacketWriter& PacketWriter::U16(uint16_t v) {
  m_bytes.push_back(static_cast<uint8_t>(v));
  m_bytes.push_back(static_cast<uint8_t>(v >> 8));
  return *this;
}

PacketWriter& PacketWriter::U32(uint32_t v) {
  for (int i = 0; i < 4; ++i) m_bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return *this;
}

PacketWriter& PacketWriter::Raw(const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  m_bytes.insert(m_bytes.end(), p, p + n);
  return *this;
}

PacketWriter& PacketWriter::Zeros(size_t n) {
  m_bytes.insert(m_bytes.end(), n, 0);
  return *this;
}

// Counts only what has been written so far, so it comes last in the chain. The two bytes at the
// offset must already exist, or at() throws. A total of 300 (0x012C) is stored as 2C 01.
PacketWriter& PacketWriter::PatchSize16(size_t offset) {
  const size_t total = m_bytes.size();
  m_bytes.at(offset) = static_cast<uint8_t>(total);
  m_bytes.at(offset + 1) = static_cast<uint8_t>(total >> 8);
  return *this;
}

Bytes EncipherLikeFlush(const Bytes& plain, const uint8_t key[16]) {
  // Rounds up to whole blocks: 13 bytes give 20 & ~7 = 16, while 16 stay 16 and none stay none.
  Bytes out((plain.size() + 7) & ~size_t{7});
  if (!plain.empty()) XteaEncipherBlocks(out.data(), plain.data(), key, static_cast<int>(plain.size()));
  return out;
}

bool PumpUntil(const std::function<void()>& step, const std::function<bool()>& done, int timeoutMs) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    step();
    if (done()) return true;
    // Checked after done, so even a limit of 0 runs one step and one test.
    if (std::chrono::steady_clock::now() >= limit) return false;
    ::poll(nullptr, 0, 1);
  }
}

CFakePeer::CFakePeer() = default;

CFakePeer::~CFakePeer() {
  CloseClient();
  StopListening();
}

bool CFakePeer::Listen(int backlog) {
  StopListening();
  m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_listener < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port; getsockname reads it back once bind has chosen it.
  address.sin_port = 0;
  socklen_t length = sizeof(address);
  if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(m_listener, backlog) != 0 ||
      ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    StopListening();
    return false;
  }
  m_port = ntohs(address.sin_port);
  return true;
}

void CFakePeer::StopListening() {
  if (m_listener >= 0) ::close(m_listener);
  m_listener = -1;
}

bool CFakePeer::Accept(int timeoutMs) {
  if (m_listener < 0) return false;
  pollfd watch{m_listener, POLLIN, 0};
  if (::poll(&watch, 1, timeoutMs) <= 0) return false;
  // Non-blocking, because ReadAvailable reads until nothing is left and would otherwise hang the
  // test there.
  const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (client < 0) return false;
  // The earlier client is dropped only now, so a timed-out Accept leaves it connected. Emptying
  // both buffers keeps its leftover bytes from shifting the new stream's block borders.
  CloseClient();
  m_client = client;
  m_clientClosed = false;
  m_staged.clear();
  m_plain.clear();
  return true;
}

void CFakePeer::CloseClient() {
  if (m_client >= 0) ::close(m_client);
  m_client = -1;
}

void CFakePeer::ResetClient() {
  if (m_client < 0) return;
  // Lingering on with zero seconds makes close drop unsent data and send a reset, so it must be
  // set before CloseClient.
  linger hard{1, 0};
  ::setsockopt(m_client, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
  CloseClient();
}

void CFakePeer::SetSecurityKeys(const uint8_t sendKey[16], const uint8_t recvKey[16]) {
  m_security = true;
  std::memcpy(m_sendKey, sendKey, 16);
  std::memcpy(m_recvKey, recvKey, 16);
}

void CFakePeer::ClearSecurity() {
  m_security = false;
  std::memset(m_sendKey, 0, 16);
  std::memset(m_recvKey, 0, 16);
}

bool CFakePeer::Send(const Bytes& plain) {
  return m_security ? SendRaw(EncipherLikeFlush(plain, m_sendKey)) : SendRaw(plain);
}

bool CFakePeer::SendRaw(const Bytes& raw) { return SendRaw(raw.data(), raw.size()); }

bool CFakePeer::SendRaw(const void* data, size_t n) {
  if (m_client < 0) return false;
  const auto* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a signal that
    // would end the test program. A send may take only part of the bytes, hence the loop.
    const ssize_t sent = ::send(m_client, p, n, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd watch{m_client, POLLOUT, 0};
        if (::poll(&watch, 1, qv_test::kHangLimitMs) <= 0) return false;
        continue;
      }
      return false;
    }
    p += sent;
    n -= static_cast<size_t>(sent);
  }
  return true;
}

bool CFakePeer::SendGarbage(size_t n, uint32_t seed) {
  Bytes garbage(n);
  // Zero would stay zero through the shifts and xors, so seed 0 gives the same bytes as seed 1.
  uint32_t state = seed ? seed : 1;
  for (uint8_t& byte : garbage) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<uint8_t>(state);
  }
  return SendRaw(garbage);
}

void CFakePeer::ReadAvailable() {
  if (m_client < 0 || m_clientClosed) return;
  uint8_t chunk[4096];
  for (;;) {
    const ssize_t got = ::recv(m_client, chunk, sizeof(chunk), 0);
    if (got > 0) {
      // The mode applies as bytes are read: those read before SetSecurityKeys stay undeciphered in
      // m_plain.
      if (!m_security) {
        m_plain.insert(m_plain.end(), chunk, chunk + got);
        continue;
      }
      m_staged.insert(m_staged.end(), chunk, chunk + got);
      // With 13 bytes staged, 8 are deciphered and 5 wait for the rest of their block.
      const size_t whole = m_staged.size() & ~size_t{7};
      if (whole > 0) {
        const size_t at = m_plain.size();
        m_plain.resize(at + whole);
        XteaDecipherBlocks(m_plain.data() + at, m_staged.data(), m_recvKey, static_cast<int>(whole));
        m_staged.erase(m_staged.begin(), m_staged.begin() + static_cast<std::ptrdiff_t>(whole));
      }
      continue;
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // End of stream or a real error, such as a reset; bytes read earlier can still be taken.
    m_clientClosed = true;
    return;
  }
}

bool CFakePeer::Poll() {
  ReadAvailable();
  return !m_clientClosed;
}

bool CFakePeer::WaitReceived(size_t minBytes, int timeoutMs) {
  // The size is tested again because a close also ends the wait, and it may come before enough
  // bytes have.
  return PumpUntil([this] { ReadAvailable(); },
                   [this, minBytes] { return m_plain.size() >= minBytes || m_clientClosed; }, timeoutMs) &&
         m_plain.size() >= minBytes;
}

bool CFakePeer::Take(size_t n, Bytes* out) {
  if (m_plain.size() < n) return false;
  if (out) out->assign(m_plain.begin(), m_plain.begin() + static_cast<std::ptrdiff_t>(n));
  m_plain.erase(m_plain.begin(), m_plain.begin() + static_cast<std::ptrdiff_t>(n));
  return true;
}

// Cannot tell padding from a packet that starts with a zero byte, so call it only between packets.
void CFakePeer::SkipFiller() {
  size_t zeros = 0;
  while (zeros < m_plain.size() && m_plain[zeros] == 0) ++zeros;
  m_plain.erase(m_plain.begin(), m_plain.begin() + static_cast<std::ptrdiff_t>(zeros));
}

bool CFakePeer::WaitClientClosed(int timeoutMs) {
  return PumpUntil([this] { ReadAvailable(); }, [this] { return m_clientClosed; }, timeoutMs);
}

}  // namespace fake_peer
