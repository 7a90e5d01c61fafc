// Arbitrary server bytes through the game stream's framing. A reported packet always starts with a
// non-zero header inside the buffered bytes; bytes that cannot be cut into packets end the connection
// with the buffer empty and never the program; and a full buffer always holds a whole packet, so the
// stream can never freeze waiting for one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "UserInterface/QuitMessage.h"
#include "UserInterface/network/PythonNetworkStream.h"
#include "tests/fake_peer/NetworkStreamTestAccess.h"

namespace {

class CWatchedStream : public CPythonNetworkStream {
 public:
  bool lost = false;

 protected:
  void OnPeerClosed() override { lost = true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte picks the receive buffer size, so small buffers meet large packets too.
  const int bufferSize = 64 + data[0] * 32;
  ++data;
  --size;

  CWatchedStream stream;
  stream.SetRecvBufferSize(bufferSize);
  ClearQuitMessage();
  size_t offset = 0;
  while (!stream.lost) {
    const size_t room = static_cast<size_t>(bufferSize - stream.GetRecvBytes());
    const int chunk = static_cast<int>(std::min(size - offset, room));
    if (chunk > 0 && !CNetworkStreamTestAccess::FeedReceived(stream, data + offset, chunk)) std::abort();
    offset += chunk;

    uint8_t header = 0;
    bool reported = false;
    while (stream.CheckPacket(&header)) {
      uint8_t first = 0;
      if (header == 0 || !stream.Peek(1, &first) || first != header) std::abort();
      // Step over the header only, so the packet's body is framed again as further packets.
      stream.Skip(1);
      reported = true;
    }
    if (IsQuitMessagePosted()) std::abort();
    if (stream.lost) {
      if (stream.GetRecvBytes() != 0) std::abort();
      break;
    }
    if (!reported && stream.GetRecvBytes() >= bufferSize) std::abort();
    if (offset >= size && !reported) break;
  }
  ClearQuitMessage();
  return 0;
}
