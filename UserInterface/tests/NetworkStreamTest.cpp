// The stream against a loopback peer: connecting, failing, closing, the buffers and the XTEA layer.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "UserInterface/network/NetworkStream.h"
#include "core/Xtea.h"
#include "tests/fake_peer/FakePeer.h"
#include "tests/fake_peer/NetworkStreamTestAccess.h"

using fake_peer::Bytes;
using fake_peer::CFakePeer;
using fake_peer::PumpUntil;

namespace {

// XTEA takes a 16-byte key. The tests pass kKeyA as the key for what the stream sends and kKeyB
// for what it receives; the two differ so that a mix-up of directions fails to decipher.
const uint8_t kKeyA[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const uint8_t kKeyB[16] = {0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF5, 0x06, 0x17,
                           0x28, 0x39, 0x4A, 0x5B, 0x6C, 0x7D, 0x8E, 0x9F};

// Records which slots the stream raised and whether it was still online at the time.
class CRecordingStream : public CNetworkStream {
 public:
  // Slots in the order they were raised. Tests compare the whole vector, so a slot raised twice or
  // out of order fails as surely as a missing one.
  std::vector<std::string> events;
  bool onlineAtPeerClosed = false;
  // What ProcessPackets answers. False makes the stream drop the connection through the same
  // peer-closed path as a lost peer.
  bool packetsResult = true;

 protected:
  void OnConnected() override { events.push_back("connected"); }
  void OnConnectFailed() override { events.push_back("failed"); }
  void OnPeerClosed() override {
    onlineAtPeerClosed = IsOnline();
    events.push_back("peer-closed");
  }
  // Consumes nothing, so received bytes stay in the buffer until a test reads them and
  // GetRecvBytes can be compared exactly.
  bool ProcessPackets() override { return packetsResult; }
};

// The clock hook is a plain function pointer and carries no context, so the fake time has to live
// in a global. A test sets it before the stream reads the clock.
int64_t g_fakeNow = 0;
int64_t FakeCalendar() { return g_fakeNow; }

// Each test gets a fresh listening peer and an unconnected stream with 1024-byte buffers. Nothing
// moves by itself: the stream advances only when a test calls Process, mostly through PumpUntil.
class NetworkStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(peer.Listen());
    stream.SetRecvBufferSize(1024);
    stream.SetSendBufferSize(1024);
  }
  // The clock is static and shared by all streams. Resetting it here works even when an ASSERT has
  // left the test body early, so no later test inherits the fake time.
  void TearDown() override { CNetworkStream::SetCalendarClock(nullptr); }

  // Connects the stream to the peer and waits until both ends see the connection.
  void Connect() {
    // A failed ASSERT in this helper leaves only the helper; the calling test carries on.
    ASSERT_TRUE(stream.ConnectHost("127.0.0.1", peer.GetPort()));
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(PumpUntil([&] { stream.Process(); }, [&] { return stream.IsOnline(); }));
  }
  bool PumpUntilRecv(int n) {
    // Waits for at least n bytes, since TCP keeps no message boundaries and more may arrive at
    // once.
    return PumpUntil([&] { stream.Process(); }, [&] { return stream.GetRecvBytes() >= n; });
  }
  Bytes Read(int n) {
    Bytes out(n);
    EXPECT_TRUE(stream.Recv(n, out.data()));
    return out;
  }

  // Members are destroyed in reverse order, so the stream goes before the peer it is connected to.
  CFakePeer peer;
  CRecordingStream stream;
};

TEST_F(NetworkStreamTest, ConnectCompletesInProcessAndTrafficFlowsBothWays) {
  ASSERT_TRUE(stream.ConnectHost("127.0.0.1", peer.GetPort()));
  EXPECT_FALSE(stream.IsOnline()) << "online only once Process sees the connect complete";
  ASSERT_TRUE(peer.Accept());
  ASSERT_TRUE(PumpUntil([&] { stream.Process(); }, [&] { return stream.IsOnline(); }));
  EXPECT_EQ(stream.events, std::vector<std::string>{"connected"});

  const char hello[] = "hello";
  ASSERT_TRUE(stream.Send(5, hello));
  EXPECT_EQ(stream.GetSendPending(), 5) << "nothing leaves before the next Process";
  ASSERT_TRUE(
      PumpUntil([&] { stream.Process(); }, [&] { return peer.Poll() && peer.Received().size() >= 5; }));
  EXPECT_EQ(peer.Received(), Bytes(hello, hello + 5));
  EXPECT_EQ(stream.GetSendPending(), 0);

  ASSERT_TRUE(peer.Send(Bytes{9, 8, 7}));
  ASSERT_TRUE(PumpUntilRecv(3));
  uint8_t first = 0;
  EXPECT_TRUE(stream.Peek(1, &first));
  EXPECT_EQ(first, 9);
  EXPECT_EQ(stream.GetRecvBytes(), 3) << "Peek consumes nothing";
  // Of three bytes one is skipped and two remain, so skipping three more is refused. The refusal
  // must consume nothing, or the following read would not find 8 and 7.
  EXPECT_TRUE(stream.Skip(1));
  EXPECT_FALSE(stream.Skip(3));
  EXPECT_EQ(Read(2), (Bytes{8, 7}));
}

TEST_F(NetworkStreamTest, ConnectIPTakesTheFirstOctetFromTheLowestByte) {
  // The lowest byte, 0x7F, is the first octet 127, followed by 0, 0 and, from the top byte, 1.
  ASSERT_TRUE(stream.ConnectIP(0x0100007F, peer.GetPort(), 0));  // 127.0.0.1 as it travels on the wire
  ASSERT_TRUE(peer.Accept());
  EXPECT_TRUE(PumpUntil([&] { stream.Process(); }, [&] { return stream.IsOnline(); }));
}

TEST_F(NetworkStreamTest, RefusedConnectFailsOnce) {
  const uint16_t port = peer.GetPort();
  peer.StopListening();
  // On loopback the refusal usually arrives after the call, in Process; either way it is reported once.
  if (stream.ConnectHost("127.0.0.1", port)) {
    ASSERT_TRUE(PumpUntil([&] { stream.Process(); }, [&] { return !stream.events.empty(); }));
  }
  // One more Process after the failure shows that it is not reported again.
  stream.Process();
  EXPECT_EQ(stream.events, std::vector<std::string>{"failed"});
  EXPECT_FALSE(stream.IsOnline());
  EXPECT_FALSE(CNetworkStreamTestAccess::HasSocket(stream));
}

TEST_F(NetworkStreamTest, ImmediateConnectFailureIsReportedByTheCall) {
  // The kernel refuses a TCP connect to the broadcast address at once.
  EXPECT_FALSE(stream.ConnectHost("255.255.255.255", 13000));
  EXPECT_EQ(stream.events, std::vector<std::string>{"failed"});
  EXPECT_FALSE(CNetworkStreamTestAccess::HasSocket(stream));
}

TEST_F(NetworkStreamTest, NameThatDoesNotResolveFailsAtOnceInsteadOfReachingThisMachine) {
  // An empty name resolves to nothing without asking a name server. Connecting anyway would go to the
  // zero address, which is this machine.
  EXPECT_FALSE(stream.ConnectHost("", peer.GetPort()));
  EXPECT_EQ(stream.events, std::vector<std::string>{"failed"});
  EXPECT_FALSE(CNetworkStreamTestAccess::HasSocket(stream));
  // No connection may reach the listener, which proves that the stream made no attempt at all.
  EXPECT_FALSE(peer.Accept(50));
}

TEST_F(NetworkStreamTest, PendingConnectTimesOutOnlyAfterItsDeadline) {
  // A listener whose queue is full drops further connection requests, so the connect stays pending.
  CFakePeer full;
  ASSERT_TRUE(full.Listen(0));
  std::vector<int> fillers;
  for (int i = 0; i < 2; ++i) {
    // Non-blocking, because a connect to the full queue might otherwise hang the test. The fillers
    // are never accepted, so they keep the queue occupied.
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(full.GetPort());
    ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    fillers.push_back(s);
  }

  // The clock must be in place before the connect, which derives the deadline from it: 1000 plus a
  // limit of 3 gives 1003.
  CNetworkStream::SetCalendarClock(&FakeCalendar);
  g_fakeNow = 1000;
  CSocketAddress address;
  ASSERT_TRUE(address.Set("127.0.0.1", full.GetPort()));
  ASSERT_TRUE(stream.ConnectAddress(address, 3));
  EXPECT_EQ(CNetworkStreamTestAccess::ConnectDeadline(stream), 1003);

  // The deadline itself still counts as in time: at 1003 the stream keeps waiting. The loop ends
  // with the clock at 1004.
  for (g_fakeNow = 1000; g_fakeNow <= 1003; ++g_fakeNow) {
    stream.Process();
    EXPECT_TRUE(stream.events.empty()) << "failed early at " << g_fakeNow;
  }
  stream.Process();  // now 1004, past the deadline
  EXPECT_EQ(stream.events, std::vector<std::string>{"failed"});
  EXPECT_FALSE(CNetworkStreamTestAccess::HasSocket(stream));
  // Closed only now, so that the queue stays full for as long as the stream is waiting.
  for (int s : fillers) ::close(s);
}

TEST_F(NetworkStreamTest, DroppedConnectionRaisesPeerClosedWhileStillOpenThenCloses) {
  // One way of losing the connection. The cases run in turn on the same stream and peer, so each
  // also shows that the stream can connect again after the previous drop.
  struct Case {
    const char* name;
    void (*drop)(CFakePeer&, CRecordingStream&);
  };
  const Case cases[] = {
      {"peer closes", [](CFakePeer& p, CRecordingStream&) { p.CloseClient(); }},
      {"peer resets", [](CFakePeer& p, CRecordingStream&) { p.ResetClient(); }},
      {"packet slot refuses", [](CFakePeer&, CRecordingStream& s) { s.packetsResult = false; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stream.events.clear();
    stream.packetsResult = true;
    Connect();
    c.drop(peer, stream);
    ASSERT_TRUE(PumpUntil([&] { stream.Process(); }, [&] { return stream.events.size() == 2; }));
    EXPECT_EQ(stream.events, (std::vector<std::string>{"connected", "peer-closed"}));
    EXPECT_TRUE(stream.onlineAtPeerClosed);
    EXPECT_FALSE(stream.IsOnline());
    EXPECT_FALSE(CNetworkStreamTestAccess::HasSocket(stream));
    // When the packet slot refuses, it is the stream that hangs up, and the peer's end is still
    // open here.
    peer.CloseClient();
  }
}

TEST_F(NetworkStreamTest, PeerWritingIntoAClosedStreamDoesNotKillTheProcess) {
  Connect();
  peer.ResetClient();
  // Sending after the reset would raise a broken-pipe signal without MSG_NOSIGNAL. The stream sends until
  // it has seen the reset and let its socket go.
  EXPECT_TRUE(PumpUntil(
      [&] {
        // The result is ignored: what matters is that the process survives writing, not whether
        // each send is taken.
        stream.Send(4, "ping");
        stream.Process();
      },
      [&] { return !CNetworkStreamTestAccess::HasSocket(stream); }));
}

TEST_F(NetworkStreamTest, SecurityReceiveDeliversOnlyWholeBlocks) {
  Connect();
  stream.SetSecurityKeys(true, kKeyA, kKeyB);
  const Bytes plain = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25};
  const Bytes wire = fake_peer::EncipherLikeFlush(plain, kKeyB);

  // 13 bytes are one whole block of 8 and 5 bytes of the next.
  ASSERT_TRUE(peer.SendRaw(wire.data(), 13));
  ASSERT_TRUE(PumpUntilRecv(8));
  EXPECT_EQ(stream.GetRecvBytes(), 8);
  EXPECT_EQ(CNetworkStreamTestAccess::StagedRecvBytes(stream), 5) << "an incomplete block waits in staging";

  // The last 3 bytes join the 5 staged ones to complete the second block.
  ASSERT_TRUE(peer.SendRaw(wire.data() + 13, 3));
  ASSERT_TRUE(PumpUntilRecv(16));
  EXPECT_EQ(CNetworkStreamTestAccess::StagedRecvBytes(stream), 0);
  EXPECT_EQ(Read(16), plain);
}

TEST_F(NetworkStreamTest, SecuritySendPadsEachFlushToWholeBlocks) {
  Connect();
  stream.SetSecurityKeys(true, kKeyA, kKeyB);
  ASSERT_TRUE(stream.Send(3, "\x05\x06\x07"));
  stream.Process();
  ASSERT_TRUE(peer.WaitReceived(8));  // the peer reads the raw wire here
  EXPECT_EQ(peer.Received().size(), 8u) << "3 bytes leave as one block";
  Bytes plain(8);
  // The peer was given no keys, so the test deciphers by hand. The filler after the 3 bytes is
  // zeros.
  XteaDecipherBlocks(plain.data(), peer.Received().data(), kKeyA, 8);
  EXPECT_EQ(plain, (Bytes{5, 6, 7, 0, 0, 0, 0, 0}));
}

TEST_F(NetworkStreamTest, SeparateKeysWorkInBothDirectionsAndCloseClearsThem) {
  Connect();
  stream.SetSecurityKeys(true, kKeyA, kKeyB);
  // The peer takes the keys in swapped order, because its sending direction is the stream's
  // receiving one.
  peer.SetSecurityKeys(kKeyB, kKeyA);

  ASSERT_TRUE(stream.Send(10, "0123456789"));
  stream.Process();
  ASSERT_TRUE(peer.WaitReceived(16));
  // 10 bytes travel as 16. Taking the 10 leaves 6 bytes of filler to skip.
  peer.Take(10);
  peer.SkipFiller();
  EXPECT_TRUE(peer.Received().empty());

  ASSERT_TRUE(peer.Send(Bytes{1, 2, 3}));
  // The stream does not strip filler: 3 bytes sent by the peer are delivered as 8, the last five
  // being zeros.
  ASSERT_TRUE(PumpUntilRecv(8));
  EXPECT_EQ(Read(8), (Bytes{1, 2, 3, 0, 0, 0, 0, 0}));

  stream.Close();
  EXPECT_FALSE(stream.IsSecurityMode());
  // The next connection starts in the clear.
  peer.ClearSecurity();
  peer.CloseClient();
  Connect();
  ASSERT_TRUE(stream.Send(2, "ok"));
  stream.Process();
  // Exactly two bytes arrive, without padding, which shows that Close turned the cipher off.
  ASSERT_TRUE(peer.WaitReceived(2));
  EXPECT_EQ(peer.Received(), (Bytes{'o', 'k'}));
}

// Uses a socket pair instead of the fixture's peer, so that the test decides when the other end
// reads and can hold the stream's socket full.
TEST(NetworkStreamStaging, BytesThatDoNotFitTheStagingBufferWaitAndLeaveInOrder) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
  // Fill the socket so nothing more can be sent until the other end reads.
  const std::vector<uint8_t> junk(4096, 0xAB);
  // Counts the junk ahead of the ciphertext, to find later where the stream's own bytes begin.
  size_t junkBytes = 0;
  // Ends when the full non-blocking socket makes send return -1.
  for (ssize_t n; (n = ::send(pair[0], junk.data(), junk.size(), MSG_NOSIGNAL)) > 0;)
    junkBytes += static_cast<size_t>(n);
  ASSERT_GT(junkBytes, 0u);

  CRecordingStream stream;
  stream.SetSendBufferSize(64);  // staging holds 72 bytes
  CNetworkStreamTestAccess::AttachConnectedSocket(stream, pair[0]);
  stream.SetSecurityKey(true, kKeyA);
  // 60 bytes pad to 64 and 30 pad to 32. Each fits the 72 bytes of staging alone, but together
  // they need 96.
  Bytes first(60), second(30);
  for (size_t i = 0; i < first.size(); ++i) first[i] = static_cast<uint8_t>(i + 1);
  for (size_t i = 0; i < second.size(); ++i) second[i] = static_cast<uint8_t>(200 + i);

  ASSERT_TRUE(stream.Send(60, first.data()));
  CNetworkStreamTestAccess::SendToSocket(stream);  // enciphered into staging; the socket takes nothing
  EXPECT_EQ(CNetworkStreamTestAccess::StagedSendBytes(stream), 64);
  // Accepted although 60 bytes were queued before, because those have already moved from the send
  // buffer into staging.
  ASSERT_TRUE(stream.Send(30, second.data()));
  CNetworkStreamTestAccess::SendToSocket(stream);
  EXPECT_EQ(CNetworkStreamTestAccess::StagedSendBytes(stream), 64) << "32 more bytes do not fit beside 64";
  EXPECT_EQ(stream.GetSendPending(), 30);

  // The other end drains the socket; the stream then sends the staged block and the waiting bytes.
  Bytes wire;
  uint8_t chunk[8192];
  ASSERT_TRUE(PumpUntil(
      [&] {
        stream.Process();
        // Each step reads until recv finds the socket empty, which makes room for the stream's
        // next Process.
        for (ssize_t n; (n = ::recv(pair[1], chunk, sizeof(chunk), 0)) > 0;)
          wire.insert(wire.end(), chunk, chunk + n);
      },
      [&] { return wire.size() >= junkBytes + 96; }));
  EXPECT_EQ(wire.size(), junkBytes + 96);
  Bytes plain(96);
  // Two flushes are deciphered in one call, which works because no cipher state carries over from
  // block to block.
  XteaDecipherBlocks(plain.data(), wire.data() + junkBytes, kKeyA, 96);
  Bytes expected = first;
  // Each flush is padded separately, so zeros stand between the two messages as well as at the
  // end.
  expected.resize(64, 0);
  expected.insert(expected.end(), second.begin(), second.end());
  expected.resize(96, 0);
  EXPECT_EQ(plain, expected);
  stream.Close();
  ::close(pair[1]);
}

// A 16-byte buffer holds at most 15. With 15 queued, adding INT_MAX overflows int, adding INT_MAX
// - 15 reaches INT_MAX exactly, and INT_MAX - 16 stays one below, so the sizes straddle the edge.
TEST_F(NetworkStreamTest, SendRefusesWhatWouldFillTheBufferExactly) {
  CRecordingStream small;
  EXPECT_FALSE(small.Send(1, "x")) << "a stream without buffers takes nothing";
  small.SetSendBufferSize(16);
  const char bytes[16] = {};
  EXPECT_FALSE(small.Send(16, bytes));
  EXPECT_TRUE(small.Send(15, bytes));
  EXPECT_FALSE(small.Send(1, bytes)) << "one byte must always stay free";
  EXPECT_EQ(small.GetSendPending(), 15) << "a refused send drops nothing already queued";
  // Sizes near the top of int: the check must not overflow into accepting them.
  for (int n : {INT_MAX, INT_MAX - 15, INT_MAX - 16}) EXPECT_FALSE(small.Send(n, bytes)) << n;
  EXPECT_EQ(small.GetSendPending(), 15);
}

TEST_F(NetworkStreamTest, BufferSizeSettersKeepOnlyALargerBuffer) {
  CRecordingStream s;
  s.SetRecvBufferSize(64);
  // Puts bytes into the receive buffer directly, so no connection is needed.
  ASSERT_TRUE(CNetworkStreamTestAccess::FeedReceived(s, "abcd", 4));
  s.SetRecvBufferSize(32);
  EXPECT_EQ(s.GetRecvBytes(), 4) << "a smaller size keeps the larger buffer and its contents";
  s.SetRecvBufferSize(64);
  EXPECT_EQ(s.GetRecvBytes(), 0) << "the same size again reallocates";
  // 65 bytes do not fit, so the buffer really has 64 and not some larger size.
  EXPECT_FALSE(CNetworkStreamTestAccess::FeedReceived(s, std::string(65, 'x').data(), 65));

  s.SetSendBufferSize(8);
  ASSERT_TRUE(s.Send(4, "abcd"));
  s.SetSendBufferSize(4);
  EXPECT_EQ(s.GetSendPending(), 4);
  // Growing the buffer discards what was queued, so sizes have to be set before any traffic.
  s.SetSendBufferSize(16);
  EXPECT_EQ(s.GetSendPending(), 0);
}

TEST_F(NetworkStreamTest, CloseWithoutSocketChangesNothing) {
  CRecordingStream s;
  s.SetRecvBufferSize(16);
  s.SetSecurityKey(true, kKeyA);
  ASSERT_TRUE(CNetworkStreamTestAccess::FeedReceived(s, "ab", 2));
  // With no socket to close, both calls return without the clearing that Close does on a live
  // connection: the key and the two received bytes survive.
  s.Close();
  s.Disconnect();
  EXPECT_TRUE(s.IsSecurityMode());
  EXPECT_EQ(s.GetRecvBytes(), 2);
}

}  // namespace
