// Pre-game packet handling: server bytes enciphered under the session pair, received over a local
// socket pair, deciphered, framed and dispatched by the select phase one packet per step, against the
// bare XTEA decipher of the same bytes.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "UserInterface/Locale.h"
#include "UserInterface/NetworkKeys.h"
#include "UserInterface/network/PythonNetworkStream.h"
#include "core/KeySettings.h"
#include "core/Xtea.h"
#include "tests/fake_peer/NetworkStreamTestAccess.h"

namespace {

constexpr int kChunk = 4096;

// Select-phase packets that need no script: dropped 17s, empire 90s, an unknown phase and, now and
// then, a five-slot character list. Each chunk holds whole packets and is one server flush.
std::vector<uint8_t> MakeChunk(int* packets) {
  std::vector<uint8_t> chunk;
  *packets = 0;
  for (int i = 0;; ++i) {
    std::vector<uint8_t> packet;
    if (i % 50 == 49)
      packet.assign(969, 0), packet[0] = 32;
    else if (i % 3 == 0)
      packet = {90, 2};
    else if (i % 3 == 1)
      packet = {253, 7};
    else
      packet.assign(25, 0x11), packet[0] = 17;
    if (chunk.size() + packet.size() > kChunk) break;
    chunk.insert(chunk.end(), packet.begin(), packet.end());
    ++*packets;
  }
  chunk.resize(kChunk, 0);  // filler to the flush's end
  return chunk;
}

void BM_PreGameSelectPhase(benchmark::State& state) {
  CKeySettings::Instance().Set("locale_key_drel", "benchlocalekey01");
  CKeySettings::Instance().Set("auth_key_string", "benchauthenticationkeystring0032");
  Locale_SetNameAndPath("drel", "locale/drel");
  NetworkKeys_MakeClientKey();
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair) != 0) {
    state.SkipWithError("socketpair failed");
    return;
  }
  int packetsPerChunk = 0;
  const std::vector<uint8_t> plain = MakeChunk(&packetsPerChunk);
  std::vector<uint8_t> wire(kChunk), back(kChunk);
  XteaEncipherBlocks(wire.data(), plain.data(), NetworkKeys_GetEncipheredClientKey(), kChunk);

  CPythonNetworkStream stream;
  stream.SetRecvBufferSize(kChunk * 4);
  stream.SetSendBufferSize(kChunk);
  CNetworkStreamTestAccess::AttachConnectedSocket(stream, pair[0]);
  stream.EnterSelectPhase();
  constexpr int kChunks = 64;
  double streamSeconds = 0, bareSeconds = 0;
  int64_t packets = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int c = 0; c < kChunks; ++c) {
      if (::write(pair[1], wire.data(), kChunk) != kChunk) {
        state.SkipWithError("write failed");
        return;
      }
      // One packet per step, and one more step to see the filler and the empty buffer.
      for (int step = 0; step <= packetsPerChunk; ++step) stream.Process();
    }
    streamSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    packets += int64_t{kChunks} * packetsPerChunk;

    state.PauseTiming();
    const auto bareStart = std::chrono::steady_clock::now();
    for (int c = 0; c < kChunks; ++c)
      XteaDecipherBlocks(back.data(), wire.data(), NetworkKeys_GetEncipheredClientKey(), kChunk);
    benchmark::DoNotOptimize(back.data());
    bareSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - bareStart).count();
    state.ResumeTiming();
  }
  ::close(pair[1]);
  if (stream.GetRecvBytes() != 0) state.SkipWithError("packets left over");
  state.counters["packets_per_second"] =
      benchmark::Counter(static_cast<double>(packets), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(int64_t(state.iterations()) * kChunks * kChunk);
  // How many times the bare decipher of the same bytes the whole handling costs.
  if (bareSeconds > 0) state.counters["time_vs_bare_decipher"] = streamSeconds / bareSeconds;
}
BENCHMARK(BM_PreGameSelectPhase)->Unit(benchmark::kMillisecond);

}  // namespace
