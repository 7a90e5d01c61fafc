// One stream of server bytes through the game stream's framing twice: whole, as much of it at once as the
// receive buffer holds, and cut at random points into the pieces a network may deliver. Where the bytes
// arrive in pieces must change nothing: both find the same packets at the same places of the stream, pass
// over the same ones (which shows in where the next packet starts), end the connection over the same bytes,
// and leave the same bytes unread and the same bytes still to pass over.
//
// The first byte picks the receive buffer's size, the next four the random cuts; the rest is the stream.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <tuple>
#include <vector>

#include "UserInterface/QuitMessage.h"
#include "UserInterface/network/PythonNetworkStream.h"
#include "tests/fake_peer/NetworkStreamTestAccess.h"

namespace {

class CWatchedStream : public CPythonNetworkStream {
 public:
  using CPythonNetworkStream::RecvData;
  bool lost = false;

 protected:
  void OnPeerClosed() override { lost = true; }
};

// What the framing made of the stream.
struct SOutcome {
  // Each packet found: where in the stream it starts, its header and its size.
  std::vector<std::tuple<size_t, uint8_t, int>> packets;
  bool lost = false;
  std::vector<uint8_t> unread;
  int stillToPassOver = 0;

  bool operator==(const SOutcome&) const = default;
};

// Feeds the stream in pieces of at most what `nextPiece` says (and the buffer has room for), framing and
// reading every whole packet after each piece, as the game pass does.
template <typename TNextPiece>
SOutcome Frame(const uint8_t* data, size_t size, int bufferSize, TNextPiece&& nextPiece) {
  CWatchedStream stream;
  stream.SetRecvBufferSize(bufferSize);
  SOutcome outcome;
  size_t fed = 0;
  for (;;) {
    const size_t room = static_cast<size_t>(bufferSize - stream.GetRecvBytes());
    const size_t piece = std::min({nextPiece(), size - fed, room});
    if (piece > 0 && !CNetworkStreamTestAccess::FeedReceived(stream, data + fed, static_cast<int>(piece)))
      std::abort();
    fed += piece;
    bool framed = false;
    uint8_t header = 0;
    int packetSize = 0;
    while (stream.CheckPacket(&header, &packetSize)) {
      // A packet is reported whole, where it starts.
      if (header == 0 || packetSize < 1 || stream.GetRecvBytes() < packetSize || stream.RecvData()[0] != header)
        std::abort();
      outcome.packets.emplace_back(fed - static_cast<size_t>(stream.GetRecvBytes()), header, packetSize);
      stream.Skip(packetSize);
      framed = true;
    }
    if (IsQuitMessagePosted()) std::abort();
    if (stream.lost) {
      // Whatever was left of the bytes was dropped with the connection.
      if (stream.GetRecvBytes() != 0) std::abort();
      outcome.lost = true;
      return outcome;
    }
    if (fed == size && piece == 0) break;
    // A full buffer without a whole packet in it would hold the stream for good.
    if (piece == 0 && !framed) std::abort();
  }
  outcome.unread.assign(stream.RecvData(), stream.RecvData() + stream.GetRecvBytes());
  outcome.stillToPassOver = CNetworkStreamTestAccess::PendingDiscard(stream);
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  // Small buffers meet large packets, which are passed over as they arrive.
  const int bufferSize = 64 + data[0] * 64;
  const uint32_t seed = data[1] | data[2] << 8 | data[3] << 16 | static_cast<uint32_t>(data[4]) << 24;
  data += 5;
  size -= 5;
  ClearQuitMessage();

  const SOutcome whole = Frame(data, size, bufferSize, [] { return SIZE_MAX; });
  std::minstd_rand random(seed);
  // Mostly short pieces, cut anywhere, now and then a long one.
  const SOutcome cut = Frame(data, size, bufferSize, [&random]() -> size_t {
    return random() % 8 == 0 ? 1 + random() % 512 : 1 + random() % 12;
  });
  if (!(whole == cut)) std::abort();
  ClearQuitMessage();
  return 0;
}
