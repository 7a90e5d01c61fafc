// Framing and dispatching game packets from a buffer, and the XTEA stream layer against the bare cipher.
// "ratio" of BM_FrameHeadJudgedPackets is the time of packets whose length the framing judges by their
// head over that of the same number of packets of the common mix, framed in turn in the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

#include "UserInterface/network/PythonNetworkStream.h"
#include "bench/FrameRatio.h"
#include "core/Xtea.h"
#include "tests/fake_peer/NetworkStreamTestAccess.h"

namespace {

constexpr int kPackets = 1000000;

// Appends a packet with a length field: its header, its length, its bytes after the length from `body` (the
// rest 0x5A up to `size`).
void AppendSized(std::vector<uint8_t>& bytes, uint8_t header, int size,
                 std::initializer_list<uint8_t> body = {}) {
  const size_t at = bytes.size();
  bytes.resize(at + size, 0x5A);
  bytes[at] = header;
  bytes[at + 1] = uint8_t(size);
  bytes[at + 2] = uint8_t(size >> 8);
  size_t offset = at + 3;
  for (uint8_t b : body) bytes[offset++] = b;
}

// Packets whose length the framing judges by their head, of every shape it knows: whole records, a count,
// flags, and kinds of one size each, small as most of them are.
void AppendHeadJudged(std::vector<uint8_t>& bytes, std::mt19937& random) {
  const int records = int(random() % 4);
  switch (random() % 12) {
    case 0:  // position sync: VID, x, y per record
      AppendSized(bytes, 5, 3 + 12 * records);
      break;
    case 1:  // duel start: VIDs
      AppendSized(bytes, 40, 3 + 4 * records);
      break;
    case 2:  // shop kinds: closes, sold out, a selling price
      if (records % 2)
        AppendSized(bytes, 38, 4, {uint8_t(records == 1 ? 1 : 6)});
      else
        AppendSized(bytes, 38, 8, {3});
      break;
    case 3:  // script: skin, text size; the text
      AppendSized(bytes, 45, 6 + 8 * records, {0, uint8_t(8 * records), 0});
      break;
    case 4:  // a friend logs in: name size; the name
      AppendSized(bytes, 74, 5 + 4 + records, {1, uint8_t(4 + records)});
      break;
    case 5:  // guild member online, offline, removed: PID
      AppendSized(bytes, 75, 8, {uint8_t(records == 3 ? 5 : records % 2)});
      break;
    case 6:  // guild grades: count; grades
      AppendSized(bytes, 75, 5 + 11 * records, {3, uint8_t(records)});
      break;
    case 7:  // guild money, war points, level
      AppendSized(bytes, 75, records < 2 ? 12 : 16, {uint8_t(records < 2 ? 20 : 21)});
      break;
    case 8:  // guild wars: pairs of guild ids
      AppendSized(bytes, 75, 4 + 8 * records, {17});
      break;
    case 9:  // quest update: index, flags, type, confirmed; the begin flag and the clock value
      AppendSized(bytes, 81, 8 + 1 + 4, {0, 0, 0x09});
      break;
    case 10:  // compass target, with or without its position
      if (records % 2)
        AppendSized(bytes, 110, 12, {1});
      else
        AppendSized(bytes, 110, 4, {0});
      break;
    default:  // guild areas
      AppendSized(bytes, 130, 3 + 24 * (records % 2));
      break;
  }
}

// A mix of small fixed packets, packets with a length field (some judged by their head), a few large ones
// and cipher filler.
std::vector<uint8_t> MakeMixedPackets(int count) {
  struct Kind {
    uint8_t header;
    int size;  // 0: with a length field
  };
  const Kind kinds[] = {{44, 1}, {253, 2}, {1, 37},  {3, 24}, {18, 7},
                        {4, 0},  {34, 0},  {17, 25}, {0, 0},  {99, 1221}};
  constexpr unsigned kCommon = std::size(kinds) - 1;
  std::mt19937 random(42);
  std::vector<uint8_t> bytes;
  bytes.reserve(size_t(count) * 40);
  for (int i = 0; i < count; ++i) {
    const Kind& kind = kinds[random() % 100 < 99 ? random() % kCommon : kCommon];
    if (kind.header == 0) {
      AppendHeadJudged(bytes, random);
    } else if (kind.size == 0) {
      AppendSized(bytes, kind.header, (kind.header == 4 ? 9 : 133) + int(random() % 48));
    } else {
      bytes.push_back(kind.header);
      bytes.resize(bytes.size() + kind.size - 1, 0x5A);
    }
    if (random() % 16 == 0) bytes.resize(bytes.size() + random() % 8, 0);
  }
  return bytes;
}

// Only packets judged by their head, with cipher filler as often as in the mix.
std::vector<uint8_t> MakeHeadJudgedPackets(int count) {
  std::mt19937 random(7);
  std::vector<uint8_t> bytes;
  bytes.reserve(size_t(count) * 24);
  for (int i = 0; i < count; ++i) {
    AppendHeadJudged(bytes, random);
    if (random() % 16 == 0) bytes.resize(bytes.size() + random() % 8, 0);
  }
  return bytes;
}

class CBenchStream : public CPythonNetworkStream {
 public:
  // The game stream's loop: frame, then let the header's handler read the whole packet, whose size the
  // framing gave.
  int DispatchAll() {
    int count = 0;
    uint8_t header = 0;
    int size = 0;
    while (CheckPacket(&header, &size)) {
      Skip(size);
      ++count;
    }
    return count;
  }
};

// A stream holding the given bytes whole, ready to be framed again and again.
std::unique_ptr<CBenchStream> MakeBenchStream(const std::vector<uint8_t>& bytes) {
  auto stream = std::make_unique<CBenchStream>();
  stream->SetRecvBufferSize(int(bytes.size()));
  CNetworkStreamTestAccess::FeedReceived(*stream, bytes.data(), int(bytes.size()));
  return stream;
}

// Frames the whole stream once; false when the framing did not find every packet.
bool FrameAll(CBenchStream& stream) {
  CNetworkStreamTestAccess::RewindReceived(stream);
  return stream.DispatchAll() == kPackets;
}

void BM_FrameAndDispatchMixedPackets(benchmark::State& state) {
  const std::vector<uint8_t> bytes = MakeMixedPackets(kPackets);
  const std::unique_ptr<CBenchStream> stream = MakeBenchStream(bytes);
  for (auto _ : state)
    if (!FrameAll(*stream)) state.SkipWithError("framing lost packets");
  state.SetItemsProcessed(int64_t(state.iterations()) * kPackets);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_FrameAndDispatchMixedPackets)->Unit(benchmark::kMillisecond);

// The same number of packets judged by their head and of the mix, framed in turn.
void BM_FrameHeadJudgedPackets(benchmark::State& state) {
  const std::unique_ptr<CBenchStream> judged = MakeBenchStream(MakeHeadJudgedPackets(kPackets));
  const std::unique_ptr<CBenchStream> mixed = MakeBenchStream(MakeMixedPackets(kPackets));
  bool whole = true;
  RunFrameRatio(
      state, "judged_ms", [&] { whole = FrameAll(*judged) && whole; }, "mix_ms",
      [&] { whole = FrameAll(*mixed) && whole; });
  if (!whole) state.SkipWithError("framing lost packets");
  state.SetItemsProcessed(int64_t(state.iterations()) * kPackets);
}
BENCHMARK(BM_FrameHeadJudgedPackets)->Unit(benchmark::kMillisecond);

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
