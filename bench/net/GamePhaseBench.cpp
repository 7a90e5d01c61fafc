// The game phase's dispatch of a recorded 12 KB burst of server packets (monsters appearing and moving,
// players beside them speaking, point changes, item sets, damage, the server's clock), as the client's
// frames read it, the actor manager's update before each of their steps: the time of the whole burst.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "UserInterface/NetworkGameLayer.h"
#include "UserInterface/network/PythonNetworkStream.h"
#include "bench/Repeated.h"
#include "tests/fake_peer/FakePeer.h"
#include "tests/fake_peer/NetworkStreamTestAccess.h"
#include "tests/fake_peer/RecordingGameLayer.h"

namespace {

using fake_peer::PacketWriter;

// Every eighth packet brings a monster into view; the packets after it move that monster, let a player
// next to it speak, and hit it, as a client in a busy place receives them.
constexpr uint32_t kFirstVID = 1000;

uint32_t SubjectOf(uint32_t i) { return kFirstVID + i - i % 8; }

std::vector<uint8_t> RecordedMix(int* packets) {
  PacketWriter w;
  *packets = 0;
  for (uint32_t i = 0; w.Size() < 12000; ++i) {
    switch (i % 8) {
      case 0:  // a monster appears
        w.U8(1)
            .U32(SubjectOf(i))
            .U32(0)
            .U32(12800 + i)
            .U32(25600)
            .U32(0)
            .U8(0)
            .U32(101)
            .U8(100)
            .U8(100)
            .U8(0)
            .U32(0)
            .U32(0);
        break;
      case 1:
      case 2:  // it moves
        w.U8(3).U8(1).U8(0).U8(18).U32(SubjectOf(i)).U32(12900).U32(25700).U32(i).U32(400);
        break;
      case 3: {  // a player beside it speaks
        const char text[] = "Aldren: the bridge is this way";
        w.U8(4)
            .U16(static_cast<uint16_t>(9 + sizeof(text)))
            .U8(0)
            .U32(SubjectOf(i) + 1)
            .U8(0)
            .Raw(text, sizeof(text));
        break;
      }
      case 4:  // point change
        w.U8(17).Zeros(3).U32(1000).U8(5).U32(10).U32(0).U32(500).U32(0);
        break;
      case 5:  // item set
        w.U8(20).U8(1).U16(i % 90).U32(19).U8(1).Zeros(12).Zeros(21);
        break;
      case 6:  // the monster is hit
        w.U8(135).U32(SubjectOf(i)).U8(1).U32(37);
        break;
      default:  // the server's clock
        w.U8(106).U32(i).U32(0);
        break;
    }
    ++*packets;
  }
  return w.Get();
}

// The stand-in without its record, so that only the dispatch is measured: the speakers are players in
// view, of the player's empire, and their chat tails go nowhere.
class CQuietLayer : public CRecordingGameLayer {
 public:
  CQuietLayer() {
    SChatSpeaker speaker;
    speaker.isPC = true;
    speaker.hasMainInstance = true;
    for (uint32_t i = 0; i < 4096; i += 8) SetSpeaker(SubjectOf(i) + 1, speaker);
  }
  void SetServerTime(uint64_t) override {}
  void RegisterChatTail(uint32_t, const char*) override {}
};

// The client's steps it took to read the mix; kept out of line so that an instruction profile names it.
[[gnu::noinline]] int DispatchMix(CPythonNetworkStream& stream, const std::vector<uint8_t>& mix) {
  CNetworkStreamTestAccess::FeedReceived(stream, mix.data(), static_cast<int>(mix.size()));
  int steps = 0;
  while (stream.GetRecvBytes() > 0) CNetworkStreamTestAccess::ProcessPackets(stream), ++steps;
  return steps;
}

void BM_GamePhaseDispatch(benchmark::State& state) {
  CQuietLayer layer;
  layer.SetLoadingModeForTest(0);
  SetNetworkGameLayer(&layer);
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair) != 0) {
    state.SkipWithError("socketpair failed");
    return;
  }
  int packets = 0;
  const std::vector<uint8_t> mix = RecordedMix(&packets);
  CPythonNetworkStream stream;
  stream.SetRecvBufferSize(64 * 1024);
  stream.SetSendBufferSize(4096);
  CNetworkStreamTestAccess::AttachConnectedSocket(stream, pair[0]);
  stream.EnterGamePhase();
  int steps = 0;
  for (auto _ : state) steps = DispatchMix(stream, mix);
  ::close(pair[1]);
  SetNetworkGameLayer(nullptr);
  if (stream.GetRecvBytes() != 0) state.SkipWithError("the mix was not read whole");
  state.counters["burst_bytes"] = double(mix.size());
  state.counters["packets_per_burst"] = packets;
  // Each step pays the actor manager's update once, whatever the packets.
  state.counters["steps_per_burst"] = steps;
}
BENCHMARK(BM_GamePhaseDispatch)->Unit(benchmark::kMicrosecond)->Apply(Repeated<7>);

}  // namespace
