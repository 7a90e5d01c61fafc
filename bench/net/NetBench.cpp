// Framing and dispatching game packets from a buffer, and the XTEA stream layer against the bare cipher.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "UserInterface/network/PythonNetworkStream.h"
#include "core/Xtea.h"
#include "tests/fake_peer/NetworkStreamTestAccess.h"

namespace {

constexpr int kPackets = 1000000;

// A mix of small fixed packets, packets with a length field, a few large ones and cipher filler.
std::vector<uint8_t> MakeMixedPackets(int count) {
  struct Kind {
    uint8_t header;
    int size;  // 0: with a length field
  };
  const Kind kinds[] = {{44, 1}, {253, 2}, {1, 37}, {3, 24}, {18, 7}, {4, 0}, {34, 0}, {17, 25}, {99, 1221}};
  std::mt19937 random(42);
  std::vector<uint8_t> bytes;
  bytes.reserve(size_t(count) * 40);
  for (int i = 0; i < count; ++i) {
    const Kind& kind = kinds[random() % 100 < 99 ? random() % 8 : 8];
    int size = kind.size;
    if (size == 0) size = (kind.header == 4 ? 9 : 133) + int(random() % 48);
    const size_t at = bytes.size();
    bytes.resize(at + size, 0x5A);
    bytes[at] = kind.header;
    if (kind.size == 0) {
      bytes[at + 1] = uint8_t(size);
      bytes[at + 2] = uint8_t(size >> 8);
    }
    if (random() % 16 == 0) bytes.resize(bytes.size() + random() % 8, 0);
  }
  return bytes;
}

uint16_t g_fixedSize[256];

class CBenchStream : public CPythonNetworkStream {
 public:
  // The game stream's loop: frame, then let the header's handler read the whole packet.
  int DispatchAll() {
    int count = 0;
    uint8_t header = 0;
    while (CheckPacket(&header)) {
      int size = g_fixedSize[header];
      if (size == 0) {
        uint8_t head[3];
        Peek(3, head);
        size = head[1] | head[2] << 8;
      }
      Skip(size);
      ++count;
    }
    return count;
  }
};

void BM_FrameAndDispatchMixedPackets(benchmark::State& state) {
  for (auto [header, size] : {std::pair{44, 1}, {253, 2}, {1, 37}, {3, 24}, {18, 7}, {17, 25}, {99, 1221}})
    g_fixedSize[header] = uint16_t(size);
  const std::vector<uint8_t> bytes = MakeMixedPackets(kPackets);
  CBenchStream stream;
  stream.SetRecvBufferSize(int(bytes.size()));
  CNetworkStreamTestAccess::FeedReceived(stream, bytes.data(), int(bytes.size()));
  int64_t packets = 0;
  for (auto _ : state) {
    CNetworkStreamTestAccess::RewindReceived(stream);
    const int count = stream.DispatchAll();
    if (count != kPackets) state.SkipWithError("framing lost packets");
    packets += count;
  }
  state.SetItemsProcessed(packets);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_FrameAndDispatchMixedPackets)->Unit(benchmark::kMillisecond);

const uint8_t kKey[16] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3};
constexpr int kChunk = 4096;
constexpr int kStreamBytes = 1 << 20;

// The cipher alone over the stream's bytes: each chunk enciphered and deciphered once.
void CipherRoundTrip(const std::vector<uint8_t>& plain, std::vector<uint8_t>& wire,
                     std::vector<uint8_t>& back) {
  for (int done = 0; done < kStreamBytes; done += kChunk) {
    XteaEncipherBlocks(wire.data(), plain.data(), kKey, kChunk);
    XteaDecipherBlocks(back.data(), wire.data(), kKey, kChunk);
  }
  benchmark::DoNotOptimize(back.data());
}

// Reference: the bare cipher over the same bytes as the stream benchmark.
void BM_XteaBare(benchmark::State& state) {
  std::vector<uint8_t> plain(kChunk, 0x33), wire(kChunk), back(kChunk);
  for (auto _ : state) CipherRoundTrip(plain, wire, back);
  state.SetBytesProcessed(int64_t(state.iterations()) * kStreamBytes);
}
BENCHMARK(BM_XteaBare)->Unit(benchmark::kMillisecond);

// The same bytes queued on one stream, enciphered on flush, sent over a local socket pair, received
// and deciphered by a second stream.
void BM_XteaStream(benchmark::State& state) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair) != 0) {
    state.SkipWithError("socketpair failed");
    return;
  }
  CNetworkStream sender, receiver;
  sender.SetSendBufferSize(kChunk * 4);
  receiver.SetRecvBufferSize(kChunk * 4);
  CNetworkStreamTestAccess::AttachConnectedSocket(sender, pair[0]);
  CNetworkStreamTestAccess::AttachConnectedSocket(receiver, pair[1]);
  sender.SetSecurityKey(true, kKey);
  receiver.SetSecurityKey(true, kKey);
  std::vector<uint8_t> plain(kChunk, 0x33), wire(kChunk), back(kChunk);
  double streamSeconds = 0, bareSeconds = 0;
  for (auto _ : state) {
    const auto streamStart = std::chrono::steady_clock::now();
    int received = 0;
    for (int queued = 0; queued < kStreamBytes;) {
      if (sender.Send(kChunk, plain.data())) queued += kChunk;
      sender.Process();
      receiver.Process();
      received += receiver.GetRecvBytes();
      receiver.Skip(receiver.GetRecvBytes());
    }
    while (received < kStreamBytes) {
      sender.Process();
      receiver.Process();
      received += receiver.GetRecvBytes();
      receiver.Skip(receiver.GetRecvBytes());
    }
    streamSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - streamStart).count();

    // The bare cipher over the same bytes, untimed by the benchmark, for the ratio below.
    state.PauseTiming();
    const auto bareStart = std::chrono::steady_clock::now();
    CipherRoundTrip(plain, wire, back);
    bareSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - bareStart).count();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kStreamBytes);
  // 1.0 means the stream costs no more than enciphering and deciphering the bytes with the bare routine.
  if (bareSeconds > 0) state.counters["time_vs_bare_xtea"] = streamSeconds / bareSeconds;
}
BENCHMARK(BM_XteaStream)->Unit(benchmark::kMillisecond);

}  // namespace
