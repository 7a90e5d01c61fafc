#pragma once
// A loopback server that plays the remote end of a client stream in tests. It listens on 127.0.0.1 on an
// ephemeral port, accepts one client at a time and talks to it like the servers do: optionally
// enciphered with XTEA in 8-byte blocks (each Send padded at its own end, as a flush of the client is),
// split at any byte, cut off mid-packet, or with garbage. Everything runs on the caller's thread with
// short polls, so a test pumps the client and the peer from one loop.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/WaitUntil.h"

namespace fake_peer {

using Bytes = std::vector<uint8_t>;

// Little-endian packet builder.
class PacketWriter {
 public:
  PacketWriter& U8(uint8_t v);
  PacketWriter& U16(uint16_t v);
  PacketWriter& U32(uint32_t v);
  PacketWriter& Raw(const void* data, size_t n);
  PacketWriter& Raw(const Bytes& data) { return Raw(data.data(), data.size()); }
  PacketWriter& Zeros(size_t n);
  // Writes the total size so far as a 16-bit value at the given offset.
  PacketWriter& PatchSize16(size_t offset);
  const Bytes& Get() const { return m_bytes; }
  size_t Size() const { return m_bytes.size(); }

 private:
  Bytes m_bytes;
};

// A small packet of a fixed size (9 bytes) that always reaches the game layer: the server's clock, which
// the recording layer writes down as "SetServerTime(value)".
constexpr size_t kSmallPacketSize = 9;
inline Bytes SmallPacket(uint32_t value) { return PacketWriter().U8(106).U32(value).U32(0).Get(); }

// A text field of a fixed width: cut to it, padded with zeros.
inline Bytes TextField(const std::string& text, size_t width) {
  Bytes bytes(width, 0);
  if (width > 0) std::memcpy(bytes.data(), text.data(), std::min(text.size(), width));
  return bytes;
}

// A packet whose length follows its header: the header, the length of the whole (16 bits), then the body.
inline Bytes Dynamic(uint8_t header, const Bytes& body) {
  return PacketWriter().U8(header).U16(uint16_t(3 + body.size())).Raw(body).Get();
}

// A name field: 129 bytes unless a width is given.
inline Bytes NameField(const std::string& text, size_t width = 129) { return TextField(text, width); }

// The game server's packet that names the main character before the game phase: its id and where it
// enters, nothing else.
inline Bytes MainCharacter(uint32_t vid, uint32_t x, uint32_t y) {
  return PacketWriter().U8(15).U32(vid).Zeros(133).U32(x).U32(y).Zeros(5).Get();
}

// The game server's packet that adds a character facing 90 degrees at full speeds, and the one that gives
// its details (name, guild, level; empire 1, nothing else).
inline Bytes CharacterAdd(uint32_t vid, uint8_t type, uint32_t race, uint32_t x, uint32_t y) {
  const float rotation = 90.0f;
  uint32_t rotationBits = 0;
  std::memcpy(&rotationBits, &rotation, sizeof(rotationBits));
  return PacketWriter()
      .U8(1)
      .U32(vid)
      .U32(rotationBits)
      .U32(x)
      .U32(y)
      .U32(0)
      .U8(type)
      .U32(race)
      .U8(100)
      .U8(100)
      .U8(0)
      .U32(0)
      .U32(0)
      .Get();
}
inline Bytes CharacterDetails(uint32_t vid, const std::string& name, uint32_t guild = 0, uint32_t level = 1) {
  return PacketWriter()
      .U8(136)
      .U32(vid)
      .Raw(NameField(name))
      .Zeros(20)
      .U8(1)
      .U32(guild)
      .U32(level)
      .U16(0)
      .U8(0)
      .U32(0)
      .U32(0)
      .U8(0)
      .U32(0)
      .Get();
}

// Enciphers the bytes as one flush does: whole 8-byte blocks, the last one padded with zero bytes.
Bytes EncipherLikeFlush(const Bytes& plain, const uint8_t key[16]);

// Runs step repeatedly until done returns true or timeoutMs of real time have passed; true when done.
// Between steps it waits a little on nothing. The default limit only ends a hang; a test that expects
// nothing to happen gives a short one.
bool PumpUntil(const std::function<void()>& step, const std::function<bool()>& done,
               int timeoutMs = qv_test::kHangLimitMs);

class CFakePeer {
 public:
  CFakePeer();
  ~CFakePeer();
  CFakePeer(const CFakePeer&) = delete;
  CFakePeer& operator=(const CFakePeer&) = delete;

  // Listens on 127.0.0.1 with an ephemeral port. backlog is the listen queue length.
  bool Listen(int backlog = 8);
  uint16_t GetPort() const { return m_port; }
  void StopListening();

  // Accepts one pending client, waiting at most timeoutMs.
  bool Accept(int timeoutMs = qv_test::kHangLimitMs);
  bool IsConnected() const { return m_client >= 0; }
  // Closes the accepted connection (the client sees the peer close).
  void CloseClient();
  // Closes with a reset instead of an orderly shutdown.
  void ResetClient();

  // The peer's keys: sendKey enciphers what the peer sends, recvKey deciphers what it receives; so the
  // peer's sendKey is the client's receive key and the other way round.
  void SetSecurityKeys(const uint8_t sendKey[16], const uint8_t recvKey[16]);
  void ClearSecurity();
  bool IsSecurityMode() const { return m_security; }

  // Sends the bytes, enciphered and padded like one flush when security is on.
  bool Send(const Bytes& plain);
  bool Send(const PacketWriter& packet) { return Send(packet.Get()); }
  // Sends the bytes as they are (already enciphered, or deliberately broken).
  bool SendRaw(const Bytes& raw);
  bool SendRaw(const void* data, size_t n);
  // Sends n pseudo-random bytes from the seed; the same seed gives the same bytes.
  bool SendGarbage(size_t n, uint32_t seed);

  // Reads what the client sent into the peer's plain buffer (deciphering whole blocks when security is
  // on), waiting at most timeoutMs for at least minBytes plain bytes. True when they are there.
  bool WaitReceived(size_t minBytes, int timeoutMs = qv_test::kHangLimitMs);
  // Reads whatever is available now, without waiting. False when the client has closed.
  bool Poll();
  // The plain bytes received and not yet taken.
  const Bytes& Received() const { return m_plain; }
  // Takes n plain bytes from the front; false (nothing taken) when fewer are there.
  bool Take(size_t n, Bytes* out = nullptr);
  // Drops zero filler bytes from the front (the padding a flush leaves after its last packet).
  void SkipFiller();
  // True once the client has closed its end (a read returned end of stream or an error).
  bool ClientClosed() const { return m_clientClosed; }
  // Waits until the client closes, at most timeoutMs.
  bool WaitClientClosed(int timeoutMs = qv_test::kHangLimitMs);

 private:
  void ReadAvailable();

  int m_listener = -1;
  int m_client = -1;
  uint16_t m_port = 0;
  bool m_security = false;
  bool m_clientClosed = false;
  uint8_t m_sendKey[16] = {};
  uint8_t m_recvKey[16] = {};
  Bytes m_staged;  // enciphered bytes not yet a whole block
  Bytes m_plain;
};

}  // namespace fake_peer
