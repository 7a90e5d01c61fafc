// The game phase: the pass's budgets, the dispatch by header against servers that lie, redraw requests,
// the command queue, and the bytes every sender puts on the wire (read back with the servers' decoder).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "UserInterface/NetworkGameLayer.h"
#include "UserInterface/PacketBytes.h"
#include "UserInterface/QuitMessage.h"
#include "UserInterface/network/PythonNetworkStream.h"
#include "UserInterface/tests/ScriptRecorder.h"
#include "core/KeySettings.h"
#include "core/Timer.h"
#include "platform/os/Clock.h"
#include "tests/fake_peer/FakePeer.h"
#include "tests/fake_peer/GamePackets.h"
#include "tests/fake_peer/NetworkStreamTestAccess.h"
#include "tests/fake_peer/RecordingGameLayer.h"
#include "tests/fake_peer/RefusingConnector.h"
#include "tests/python_harness/PythonHarness.h"

using fake_peer::Bytes;
using fake_peer::PacketWriter;
using fake_peer::SmallPacket;
using namespace packet_bytes;

namespace {

int64_t g_gameNowMs = 0;

// The stand-in with a clock that moves while it takes the small packets' server time, as slow handlers
// do.
class CSlowLayer : public CRecordingGameLayer {
 public:
  void SetServerTime(uint64_t serverTime) override {
    g_gameNowMs += msPerPacket;
    ++handled;
    CRecordingGameLayer::SetServerTime(serverTime);
  }
  int msPerPacket = 0;
  int handled = 0;
};

using script_recorder::Calls;
using script_recorder::MakeRecorder;

class GamePhaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PythonHarnessInitialize();
    g_gameNowMs = 500000;
    os::OverrideMonotonicCounter([] { return g_gameNowMs; }, 1000);
    XJTimer_ResetForTest();
    CPythonNetworkStream::ResetRefreshTimeForTest();
    CPythonNetworkStream::ResetGuildCommentRefreshForTest();
    ClearQuitMessage();
    SetNetworkGameLayer(&layer);
    stream = std::make_unique<CPythonNetworkStream>();
    stream->SetRecvBufferSize(32 * 1024);
    stream->SetSendBufferSize(64 * 1024);
    peer = CNetworkStreamTestAccess::AttachSocketPair(*stream);
    ASSERT_GE(peer, 0);
    game = MakeRecorder();
    handler = MakeRecorder();
    stream->SetPhaseWindow(CPythonNetworkStream::PHASE_WINDOW_GAME, game);
    stream->SetHandler(handler);
    stream->EnterGamePhase();
    layer.ClearCalls();
  }
  void TearDown() override {
    stream.reset();
    if (peer >= 0) ::close(peer);
    Py_XDECREF(game);
    Py_XDECREF(handler);
    SetNetworkGameLayer(nullptr);
    os::RestoreSystemClocks();
    XJTimer_ResetForTest();
    ClearQuitMessage();
  }
  void Feed(const Bytes& bytes) {
    ASSERT_TRUE(
        CNetworkStreamTestAccess::FeedReceived(*stream, bytes.data(), static_cast<int>(bytes.size())));
  }
  void Pass() { CNetworkStreamTestAccess::ProcessPackets(*stream); }
  // The small packets the layer was handed.
  int GamePackets() const {
    int n = 0;
    for (const std::string& call : layer.GetCalls()) n += call.rfind("SetServerTime(", 0) == 0;
    return n;
  }
  // What the stream queued, split into client packets by the servers' decoder.
  std::vector<fake_peer::SClientPacket> Queued() {
    const Bytes queued = CNetworkStreamTestAccess::TakeQueued(*stream);
    std::vector<fake_peer::SClientPacket> packets;
    int unknown = -1;
    const size_t used = fake_peer::SplitClientPackets(queued.data(), queued.size(), &packets, &unknown);
    EXPECT_EQ(used, queued.size());
    EXPECT_EQ(unknown, -1);
    return packets;
  }

  CSlowLayer layer;
  std::unique_ptr<CPythonNetworkStream> stream;
  PyObject* game = nullptr;
  PyObject* handler = nullptr;
  int peer = -1;
};

// The pass ----------------------------------------------------------------------------------------------

TEST_F(GamePhaseTest, PacketsPerPassFollowTheBudget) {
  struct SCase {
    const char* name;
    uint8_t loading;
    int packets;
    int bigPackets;  // 2041-byte points packets after the small ones
    int msPerPacket;
    int handledInFirstPass;
  };
  const SCase cases[] = {
      {"idle loader: seven small packets", 0, 20, 0, 0, 7},
      // 20 x 9 + 5 x 2041 bytes: the pass goes on while 8192 bytes or more still wait, so all the small
      // packets and one points packet.
      {"idle loader: a backlog keeps the pass going", 0, 20, 5, 0, 21},
      {"loading: everything within 8 ms", 1, 300, 0, 0, 256},
      {"loading: a slow first packet is still handled", 1, 20, 0, 10, 1},
      {"loading: 3 ms a packet stops after the third", 1, 20, 0, 3, 3},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    stream->ClearRecvBuffer();
    layer.ClearCalls();
    layer.SetLoadingModeForTest(c.loading);
    layer.msPerPacket = c.msPerPacket;
    Bytes all;
    for (int i = 0; i < c.packets; ++i) {
      const Bytes one = SmallPacket(static_cast<uint8_t>(i));
      all.insert(all.end(), one.begin(), one.end());
    }
    for (int i = 0; i < c.bigPackets; ++i) {
      Bytes points(2041, 0);
      points[0] = 16;
      all.insert(all.end(), points.begin(), points.end());
    }
    Feed(all);
    const int before = stream->GetRecvBytes();
    Pass();
    int handled = GamePackets();
    // A points packet is read by the stream itself: count it from the bytes consumed.
    if (c.bigPackets)
      handled += (before - stream->GetRecvBytes() - int(fake_peer::kSmallPacketSize) * GamePackets()) / 2041;
    EXPECT_EQ(handled, c.handledInFirstPass);
    // Nothing is lost: later passes read the rest.
    for (int i = 0; i < 100 && stream->GetRecvBytes() > 0; ++i) Pass();
    EXPECT_EQ(stream->GetRecvBytes(), 0);
    EXPECT_EQ(GamePackets(), c.packets);
  }
  layer.SetLoadingModeForTest(0);
  layer.msPerPacket = 0;
}

TEST_F(GamePhaseTest, PhaseAndHandshakePacketsEndThePass) {
  Feed(PacketWriter().Raw(SmallPacket(1)).U8(253).U8(7).Raw(SmallPacket(2)).Raw(SmallPacket(3)).Get());
  Pass();
  EXPECT_EQ(GamePackets(), 1);
  Pass();
  EXPECT_EQ(GamePackets(), 3);
}

// Servers that lie: each case is logged and handled alone, without a crash, a hang or a read past the
// packet; what follows a refused packet is still read. Where nothing tells where the next packet begins,
// the connection ends as if the server had closed it, and the program goes on.
TEST_F(GamePhaseTest, HostileServerPacketsAreRefusedAlone) {
  struct SCase {
    const char* name;
    Bytes bytes;
    const char* log;
    bool ends;             // the stream cannot tell where the next packet begins
    int laterPacketsRead;  // of the two small packets sent after it
  };
  const SCase cases[] = {
      {"a header no game handler reads", PacketWriter().U8(150).U32(1).U8(1).Get(),
       "Unprocessed packet header 150", false, 2},
      {"a rejected packet", Bytes{213, 9}, "does not handle this header (header: 213", false, 2},
      {"a header with no size", Bytes{96, 1, 2, 3}, "Unknown packet header: 96", true, 0},
      {"a length below its head", PacketWriter().U8(4).U16(5).U16(0).Get(), "Too small dynamic packet", false,
       2},
      {"a length inside its own field", PacketWriter().U8(4).U16(2).U16(0).Get(), "Too small dynamic packet",
       true, 0},
      // Passed over: the two small packets are part of the 65535 bytes it claims.
      {"a length no buffer holds", PacketWriter().U8(75).U16(0xFFFF).U8(2).Zeros(5).Get(),
       "Too big packet size", false, 0},
      {"a length no packet of its header has", PacketWriter().U8(4).U16(0xFFFF).Zeros(6).Get(),
       "Impossible packet size: header 4", true, 0},
      {"a dynamic packet read by the game layer", PacketWriter().U8(4).U16(12).Zeros(9).Get(), "", false, 2},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    peer = CNetworkStreamTestAccess::ReattachIfOffline(*stream, peer);
    stream->ClearRecvBuffer();
    ClearQuitMessage();
    const size_t handlerCalls = Calls(handler).size();
    Feed(PacketWriter().Raw(c.bytes).Raw(SmallPacket(1)).Raw(SmallPacket(2)).Get());
    layer.ClearCalls();
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) Pass();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(c.log), std::string::npos) << log;
    EXPECT_FALSE(IsQuitMessagePosted());
    EXPECT_EQ(stream->IsOnline(), !c.ends);
    EXPECT_EQ(Calls(handler).size() - handlerCalls, c.ends ? 1u : 0u);
    if (c.ends) {
      EXPECT_EQ(Calls(handler).back(), "SetLoginPhase()");
    }
    int later = 0;
    for (const std::string& call : layer.GetCalls()) later += call.rfind("SetServerTime(", 0) == 0;
    EXPECT_EQ(later, c.laterPacketsRead);
    EXPECT_EQ(stream->GetRecvBytes(), 0);
  }
}

// Once in the world the server pings every few seconds: when nothing comes for the silence time-out the
// connection is taken for lost and the player goes back to the login window.
TEST_F(GamePhaseTest, ASilentServerEndsTheConnectionAfterTheSilenceTimeOut) {
  struct SCase {
    const char* setting;
    int64_t timeoutMs;
  };
  const SCase cases[] = {{"", 30000}, {"5", 5000}, {"0", 30000}, {"later", 30000}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.setting);
    CKeySettings::Instance().Set("server_silence_timeout", c.setting);
    ::close(peer);
    peer = CNetworkStreamTestAccess::AttachSocketPair(*stream);
    stream->EnterGamePhase();
    const size_t handlerCalls = Calls(handler).size();
    // A packet just before the time-out starts the count again.
    g_gameNowMs += c.timeoutMs - 1;
    stream->Process();
    ASSERT_EQ(::write(peer, "\x2c", 1), 1);
    stream->Process();
    g_gameNowMs += c.timeoutMs - 1;
    stream->Process();
    EXPECT_TRUE(stream->IsOnline());
    EXPECT_EQ(Calls(handler).size(), handlerCalls);
    g_gameNowMs += 1;
    ::testing::internal::CaptureStderr();
    stream->Process();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(stream->IsOnline());
    EXPECT_NE(log.find("nothing from the game server in " + std::to_string(c.timeoutMs / 1000) + " s"),
              std::string::npos)
        << log;
    ASSERT_EQ(Calls(handler).size(), handlerCalls + 1);
    EXPECT_EQ(Calls(handler).back(), "SetLoginPhase()");
    EXPECT_FALSE(IsQuitMessagePosted());
  }
  CKeySettings::Instance().Set("server_silence_timeout", "");
}

// A length field no packet of its header can have (noise on the line, or a server out of step) cannot be
// waited for: the packets behind it would stand still until the silence watch gave up on a server that is
// talking. The connection ends at once, without the clock moving, whether the length is past the largest
// packet of its header or one its head rules out; the largest packet a header can have is still read.
TEST_F(GamePhaseTest, ALengthNoPacketCanHaveEndsTheConnectionAtOnce) {
  struct SCase {
    const char* name;
    uint8_t header;
    uint16_t size;
    bool possible;
    const char* reason = "Impossible packet size";
  };
  const SCase cases[] = {
      {"the longest chat line", 4, 9 + 1024, true},
      {"a chat line one byte longer", 4, 9 + 1025, false},
      {"a whisper past its text", 34, 133 + 513, false},
      {"a quest update past its parts", 81, 108, false},
      {"eleven shop listings", 176, 12 + 11 * 335, false},
      {"a noisy chat length", 4, 0xE93A, false},
      // Noise read as atlas marks: 8224 marks counted (the filler), which no 58618 bytes hold.
      {"a noisy atlas length", 115, 58618, false, "Packet size its head rules out"},
      {"a noisy position sync length", 5, 0xE93A, false, "Packet size its head rules out"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (!stream->IsOnline()) {
      ::close(peer);
      peer = CNetworkStreamTestAccess::AttachSocketPair(*stream);
      stream->EnterGamePhase();
    }
    const size_t handlerCalls = Calls(handler).size();
    // The packet's length and some of it: the server goes on talking, a ping after every piece.
    Bytes head = PacketWriter().U8(c.header).U16(c.size).Get();
    head.resize(64, 0x20);
    ASSERT_EQ(::write(peer, head.data(), head.size()), ssize_t(head.size()));
    ::testing::internal::CaptureStderr();
    stream->Process();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(stream->IsOnline(), c.possible);
    EXPECT_EQ(log.find(std::string(c.reason) + ": header " + std::to_string(c.header) +
                       " packet size: " + std::to_string(c.size)) != std::string::npos,
              !c.possible)
        << log;
    EXPECT_EQ(Calls(handler).size() - handlerCalls, c.possible ? 0u : 1u);
    if (c.possible) {
      Bytes rest(c.size - head.size(), 0x20);
      rest.push_back(44);
      ASSERT_EQ(::write(peer, rest.data(), rest.size()), ssize_t(rest.size()));
      stream->Process();
      EXPECT_TRUE(stream->IsOnline());
      EXPECT_EQ(stream->GetRecvBytes(), 0);
    }
    EXPECT_FALSE(IsQuitMessagePosted());
  }
}

// A server that begins a packet and never finishes it is not silent: when the silence watch ends the
// connection, the log names the packet that hung, not "nothing from the game server".
TEST_F(GamePhaseTest, APacketThatNeverComesWholeIsNamedWhenTheWatchEndsTheConnection) {
  const Bytes head = PacketWriter().U8(75).U16(300).U8(2).Zeros(6).Get();
  ASSERT_EQ(::write(peer, head.data(), head.size()), ssize_t(head.size()));
  for (int second = 0; second < 29; ++second) {
    g_gameNowMs += 1000;
    ASSERT_EQ(::write(peer, "\x20\x20\x20", 3), 3);
    stream->Process();
  }
  EXPECT_TRUE(stream->IsOnline());
  g_gameNowMs += 1000;
  ::testing::internal::CaptureStderr();
  stream->Process();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(stream->IsOnline());
  EXPECT_NE(
      log.find("a packet of the game server (header 75, 97 of its 300 bytes) did not come whole in 30 s"),
      std::string::npos)
      << log;
  EXPECT_EQ(log.find("nothing from the game server"), std::string::npos) << log;
  EXPECT_EQ(Calls(handler).back(), "SetLoginPhase()");
}

// Every stream opens its connections through the installed connector: one that refuses keeps a change of
// server from reaching the network, and the refused connect sends the player back to the login.
TEST_F(GamePhaseTest, AChangeOfServerConnectsThroughTheInstalledConnector) {
  fake_peer::RefuseConnections();
  Feed(PacketWriter().U8(65).Zeros(8).U8(127).U8(0).U8(0).U8(1).U16(47001).Get());
  Pass();
  CNetworkStream::SetConnector(nullptr);
  EXPECT_EQ(fake_peer::RefusedConnects(), std::vector<std::string>{"127.0.0.1:47001"});
  EXPECT_FALSE(stream->IsOnline());
  EXPECT_EQ(Calls(handler), std::vector<std::string>{"SetLoginPhase()"});
}

TEST_F(GamePhaseTest, AFloodOfSmallPacketsIsReadSevenAPass) {
  Bytes flood;
  for (int i = 0; i < 1000; ++i) flood.push_back(44);  // pings: each answered
  Feed(flood);
  Pass();
  EXPECT_EQ(stream->GetRecvBytes(), 993);
  EXPECT_EQ(CNetworkStreamTestAccess::TakeQueued(*stream), Bytes(7, 254));
}

TEST_F(GamePhaseTest, AConnectionClosedMidPacketReturnsToLogin) {
  const Bytes half = Bytes{1, 2, 3};  // a character add cut after three of its 37 bytes
  ASSERT_EQ(::write(peer, half.data(), half.size()), 3);
  ::close(peer);
  peer = -1;
  for (int i = 0; i < 3; ++i) stream->Process();
  EXPECT_FALSE(stream->IsOnline());
  EXPECT_EQ(Calls(handler), std::vector<std::string>{"SetLoginPhase()"});
  EXPECT_EQ(GamePackets(), 0);
}

TEST_F(GamePhaseTest, ServerTimeAndChangeServerReachTheirTargets) {
  Feed(PacketWriter().U8(106).U32(0x89ABCDEF).U32(0x01234567).Get());
  Pass();
  EXPECT_EQ(std::vector<std::string>(layer.GetCalls().begin(), layer.GetCalls().end()),
            std::vector<std::string>{"SetServerTime(81985529216486895)"});
  // Change server to 127.0.0.1:1: the stream leaves this connection for the new one.
  layer.ClearCalls();
  Feed(PacketWriter().U8(65).Zeros(8).U8(127).U8(0).U8(0).U8(1).U16(1).Raw(SmallPacket(1)).Get());
  Pass();
  EXPECT_FALSE(CNetworkStreamTestAccess::HasSocket(*stream) && stream->IsOnline());
  EXPECT_EQ(GamePackets(), 0);
}

// Redraw requests and the command queue -----------------------------------------------------------------

// A warp the background cannot follow enters nothing: no centre, no map name; the player is told.
TEST_F(GamePhaseTest, AWarpToNoMapIsToldAndEntersNothing) {
  struct {
    bool refused;
    bool mapNameShown;
  } const cases[] = {{false, true}, {true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refused ? "refused" : "entered");
    layer.ClearCalls();
    layer.SetWarpResult(c.refused ? EWarpResult::NoMapThere : EWarpResult::Entered);
    PyObject* window = MakeRecorder();
    stream->SetPhaseWindow(CPythonNetworkStream::PHASE_WINDOW_GAME, window);
    stream->WarpMainActorToMap(900000, 900000);
    const auto& calls = layer.GetCalls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "WarpBackground(900000, 900000)"), calls.end());
    const bool told =
        std::find(calls.begin(), calls.end(),
                  "AppendChat(1, 'No map covers the place the server sent you to.')") != calls.end();
    EXPECT_EQ(told, c.refused);
    bool shown = false;
    for (const std::string& call : Calls(window)) shown = shown || call.rfind("ShowMapName(", 0) == 0;
    EXPECT_EQ(shown, c.mapNameShown);
    stream->SetPhaseWindow(CPythonNetworkStream::PHASE_WINDOW_GAME, game);
    Py_DECREF(window);
  }
  layer.SetWarpResult(EWarpResult::Entered);
  // The stream goes on: the next packet is read as ever.
  Feed(SmallPacket(9));
  Pass();
  EXPECT_EQ(GamePackets(), 1);
}

TEST_F(GamePhaseTest, TwoRequestsBetweenFlushesRaiseOneRefresh) {
  Pass();  // the entry's status refresh
  EXPECT_EQ(Calls(game), std::vector<std::string>{"RefreshStatus()"});
  stream->RequestRefresh(CPythonNetworkStream::REFRESH_INVENTORY);
  g_gameNowMs += 50;
  Pass();
  stream->RequestRefresh(CPythonNetworkStream::REFRESH_INVENTORY);
  stream->RequestRefresh(CPythonNetworkStream::REFRESH_CHARACTER);
  g_gameNowMs += 249;
  Pass();
  EXPECT_EQ(Calls(game).size(), 1u);
  g_gameNowMs += 1;
  Pass();
  EXPECT_EQ(Calls(game),
            (std::vector<std::string>{"RefreshStatus()", "RefreshCharacter()", "RefreshInventory()"}));
  // A flush with nothing to raise leaves the time alone: the next request goes at the next pass.
  g_gameNowMs += 1000;
  Pass();
  stream->RequestRefresh(CPythonNetworkStream::REFRESH_SKILL);
  Pass();
  EXPECT_EQ(Calls(game).back(), "RefreshSkill()");
}

TEST_F(GamePhaseTest, QueuedCommandsLeaveOneAPassAndLongOnesAreRefused) {
  EXPECT_TRUE(stream->PreserveServerCommand("A"));
  EXPECT_TRUE(stream->PreserveServerCommand("A"));
  EXPECT_TRUE(stream->PreserveServerCommand("B"));
  EXPECT_TRUE(stream->PreserveServerCommand("A"));
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(stream->PreserveServerCommand(std::string(256, 'x')));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("refused"), std::string::npos);
  EXPECT_TRUE(stream->PreserveServerCommand(std::string(255, 'y')));
  std::vector<std::string> sent;
  for (int pass = 0; pass < 5; ++pass) {
    Pass();
    const auto packets = Queued();
    ASSERT_LE(packets.size(), 1u);
    for (const auto& packet : packets) {
      ASSERT_EQ(packet.bytes.size(), 257u);
      sent.push_back(GetText(packet.bytes.data() + 1, 256));
    }
  }
  EXPECT_EQ(sent, (std::vector<std::string>{"A", "B", "A", std::string(255, 'y')}));
}

// Senders -------------------------------------------------------------------------------------------------

TEST_F(GamePhaseTest, MovementAndCombatLayouts) {
  XJTimer_SyncServer(777000);
  struct SCase {
    float rotation;
    uint8_t step;
  };
  for (const SCase& c : {SCase{-10, 70}, SCase{725, 1}, SCase{360, 72}, SCase{0, 0}, SCase{359.9f, 71}}) {
    SCOPED_TRACE(c.rotation);
    ASSERT_TRUE(stream->SendCharacterStatePacket(1234.7f, -56.2f, c.rotation, 1, 9));
    const auto packets = Queued();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].bytes, PacketWriter()
                                    .U8(7)
                                    .U8(1)
                                    .U8(9)
                                    .U8(c.step)
                                    .U32(1234)
                                    .U32(static_cast<uint32_t>(-56))
                                    .U32(XJTimer_GetServerNow())
                                    .Get());
  }
  struct SLayout {
    const char* name;
    std::function<bool()> send;
    Bytes expected;
  };
  const SLayout layouts[] = {
      {"attack", [&] { return stream->SendBattleAttackPacket(3, 0x01020304); },
       PacketWriter().U8(2).U8(3).U32(0x01020304).U16(0).Get()},
      {"fly targeting", [&] { return stream->SendFlyTargetingPacket(9, 10.5f, -20.5f); },
       PacketWriter().U8(51).U32(9).U32(10).U32(static_cast<uint32_t>(-20)).Get()},
      {"add fly target", [&] { return stream->SendFlyTargetAddPacket(9, 1, 2); },
       PacketWriter().U8(53).U32(9).U32(1).U32(2).Get()},
      {"shoot", [&] { return stream->SendShootPacket(4); }, Bytes{54, 4}},
      {"use skill", [&] { return stream->SendUseSkillPacket(31, 77); },
       PacketWriter().U8(52).U32(31).U32(77).Get()},
      {"target", [&] { return stream->SendTargetPacket(5); }, PacketWriter().U8(61).U32(5).Get()},
      {"click", [&] { return stream->SendOnClickPacket(6); }, PacketWriter().U8(26).U32(6).Get()},
      {"fishing toward zero", [&] { return stream->SendFishingActionPacket(-14); }, Bytes{82, 0xFE}},
      {"character position", [&] { return stream->SendCharacterPositionPacket(1); }, Bytes{28, 1}},
      {"sync element", [&] { return stream->SendSyncPositionElementPacket(8, 100, 200); },
       PacketWriter().U32(8).U32(100).U32(200).Get()},
  };
  for (const SLayout& l : layouts) {
    SCOPED_TRACE(l.name);
    EXPECT_TRUE(l.send());
    EXPECT_EQ(CNetworkStreamTestAccess::TakeQueued(*stream), l.expected);
  }
  // A main character that cannot act sends no movement, attack or trade, and that is no failure.
  layer.SetMainActorReady(false);
  EXPECT_TRUE(stream->SendCharacterStatePacket(1, 2, 3, 0, 0));
  EXPECT_TRUE(stream->SendBattleAttackPacket(0, 1));
  EXPECT_TRUE(stream->SendExchangeStartPacket(1));
  EXPECT_TRUE(CNetworkStreamTestAccess::TakeQueued(*stream).empty());
  layer.SetMainActorReady(true);
}

TEST_F(GamePhaseTest, ChatAndWhisperLimits) {
  struct SCase {
    const char* name;
    std::function<bool()> send;
    bool result;
    int size;  // 0: nothing sent
  };
  const SCase cases[] = {
      {"chat of 511", [&] { return stream->SendChatPacket(std::string(511, 'a'), 0); }, true, 516},
      {"chat of 512 is dropped", [&] { return stream->SendChatPacket(std::string(512, 'a'), 0); }, true, 0},
      {"empty chat is dropped", [&] { return stream->SendChatPacket("", 0); }, true, 0},
      {"whisper of 254", [&] { return stream->SendWhisperPacket("bob", std::string(254, 'w')); }, true, 387},
      {"whisper of 255 is dropped", [&] { return stream->SendWhisperPacket("bob", std::string(255, 'w')); },
       true, 0},
      {"mobile message at its limit",
       [&] { return stream->SendMobileMessagePacket("bob", std::string(65402 - 132, 'm')); }, true, 65403},
      {"mobile message past its limit",
       [&] { return stream->SendMobileMessagePacket("bob", std::string(65403, 'm')); }, false, 0},
  };
  stream->SetSendBufferSize(128 * 1024);
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.send(), c.result);
    const Bytes queued = CNetworkStreamTestAccess::TakeQueued(*stream);
    EXPECT_EQ(static_cast<int>(queued.size()), c.size);
    if (c.size) {
      EXPECT_EQ(GetU16(queued.data() + 1), c.size);
      EXPECT_EQ(queued.back(), 0);
    }
  }
  // "/" repeats the last command line; a lone "/" with none before is sent as it is.
  EXPECT_TRUE(stream->SendChatPacket("/", 0));
  EXPECT_TRUE(stream->SendChatPacket("/x", 0));
  EXPECT_TRUE(stream->SendChatPacket("/", 0));
  const auto packets = Queued();
  ASSERT_EQ(packets.size(), 3u);
  EXPECT_EQ(fake_peer::DescribeClientPacket(packets[0]), "CHAT type=0 text='/'");
  EXPECT_EQ(fake_peer::DescribeClientPacket(packets[2]), "CHAT type=0 text='/x'");
}

TEST_F(GamePhaseTest, ExchangePartyGuildMessengerAndQuestLayouts) {
  struct SLayout {
    const char* name;
    std::function<bool()> send;
    Bytes expected;
  };
  const SLayout layouts[] = {
      {"exchange start", [&] { return stream->SendExchangeStartPacket(1000); },
       Bytes{27, 0, 0xE8, 3, 0, 0, 0, 0, 0, 0, 0, 1, 0xFF, 0xFF}},
      {"exchange item", [&] { return stream->SendExchangeItemAddPacket(2, 300, 7); },
       Bytes{27, 1, 0, 0, 0, 0, 0, 0, 0, 0, 7, 2, 0x2C, 1}},
      {"exchange gold", [&] { return stream->SendExchangeElkAddPacket(0x0102030405ull); },
       Bytes{27, 3, 5, 4, 3, 2, 1, 0, 0, 0, 0, 1, 0xFF, 0xFF}},
      {"exchange accept", [&] { return stream->SendExchangeAcceptPacket(); },
       Bytes{27, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0xFF, 0xFF}},
      {"exchange item removal sends nothing", [&] { return stream->SendExchangeItemDelPacket(); }, Bytes{}},
      {"party invite", [&] { return stream->SendPartyInvitePacket(70); },
       PacketWriter().U8(72).U32(70).Get()},
      {"party answer", [&] { return stream->SendPartyInviteAnswerPacket(70, 1); },
       PacketWriter().U8(73).U32(70).U8(1).Get()},
      {"party state", [&] { return stream->SendPartySetStatePacket(5, 2, 1); },
       PacketWriter().U8(75).U32(5).U8(2).U8(1).Get()},
      {"party skill", [&] { return stream->SendPartyUseSkillPacket(3, 8); },
       PacketWriter().U8(76).U8(3).U32(8).Get()},
      {"party mode", [&] { return stream->SendPartyParameterPacket(2); }, Bytes{78, 2}},
      {"grade name cut to 8", [&] { return stream->SendGuildChangeGradeNamePacket(4, std::string(20, 'g')); },
       PacketWriter().U8(80).U8(2).U8(4).Raw(std::string(8, 'g').data(), 8).U8(0).Get()},
      {"guild skill", [&] { return stream->SendGuildUseSkillPacket(151, 9); },
       PacketWriter().U8(80).U8(9).U32(151).U32(9).Get()},
      {"guild invite answer", [&] { return stream->SendGuildInviteAnswerPacket(12, 1); },
       PacketWriter().U8(80).U8(11).U32(12).U8(1).Get()},
      {"guild name answer", [&] { return stream->SendAnswerMakeGuildPacket(std::string(20, 'n')); },
       PacketWriter().U8(81).Raw(std::string(12, 'n').data(), 12).U8(0).Get()},
      {"messenger by name", [&] { return stream->SendMessengerAddByNamePacket("amy"); },
       PacketWriter().U8(67).U8(1).Raw("amy", 3).Zeros(125).Get()},
      {"quest input", [&] { return stream->SendQuestInputStringPacket("yes"); },
       PacketWriter().U8(30).Raw("yes", 3).Zeros(62).Get()},
      {"quest confirm", [&] { return stream->SendQuestConfirmPacket(1, 99); },
       PacketWriter().U8(31).U8(1).U32(99).Get()},
      {"script answer", [&] { return stream->SendScriptAnswerPacket(2); }, Bytes{29, 2}},
      {"script button", [&] { return stream->SendScriptButtonPacket(40); },
       PacketWriter().U8(66).U32(40).Get()},
  };
  for (const SLayout& l : layouts) {
    SCOPED_TRACE(l.name);
    EXPECT_TRUE(l.send());
    EXPECT_EQ(CNetworkStreamTestAccess::TakeQueued(*stream), l.expected);
  }
}

TEST_F(GamePhaseTest, GuildCommentLengthByteAndRefreshRate) {
  EXPECT_TRUE(stream->SendGuildPostCommentPacket(std::string(254, 'c')));
  Bytes comment = CNetworkStreamTestAccess::TakeQueued(*stream);
  ASSERT_EQ(comment.size(), 3u + 255u);
  EXPECT_EQ(comment[2], 255);
  EXPECT_EQ(comment.back(), 0);
  // One more character would wrap the length byte: refused, nothing sent.
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(stream->SendGuildPostCommentPacket(std::string(255, 'c')));
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(CNetworkStreamTestAccess::TakeQueued(*stream).empty());

  int sent = 0;
  for (int at : {0, 400, 1000, 1999}) {
    SCOPED_TRACE(at);
    g_gameNowMs = 900000 + at;
    EXPECT_TRUE(stream->SendGuildRefreshCommentsPacket(0));
    sent += CNetworkStreamTestAccess::TakeQueued(*stream) == Bytes{80, 7};
  }
  EXPECT_EQ(sent, 2);
}

TEST_F(GamePhaseTest, APacketLeavesWholeOrNotAtAll) {
  // The send buffer keeps one byte free: after this message 100 bytes of room are left.
  ASSERT_TRUE(stream->SendMobileMessagePacket("bob", std::string(64 * 1024 - 1 - 100 - 133, 'm')));
  EXPECT_FALSE(stream->SendWhisperPacket("bob", "hi"));           // 135 bytes
  EXPECT_FALSE(stream->SendChatPacket(std::string(96, 'z'), 0));  // 101 bytes
  EXPECT_TRUE(stream->SendChatPacket(std::string(95, 'z'), 0));   // 100 bytes
  const auto packets = Queued();
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[0].header, 107);
  EXPECT_EQ(packets[1].header, 3);
  EXPECT_EQ(packets[1].bytes.size(), 100u);
}

// The server's quit command --------------------------------------------------------------------------------

// A command chat saying "quit" ends the client only as the answer to the player's own quit, in time;
// otherwise the session ends as a lost connection does and the scripts go back to the login window.
TEST_F(GamePhaseTest, QuitFromTheServerEndsTheClientOnlyWhenThePlayerAskedToLeave) {
  struct SCase {
    const char* name;
    std::function<void(CPythonNetworkStream&)> before;
    int64_t laterMs;
    bool quits;
  };
  const SCase cases[] = {
      {"unasked", [](CPythonNetworkStream&) {}, 0, false},
      {"the exit button", [](CPythonNetworkStream& s) { s.ExitApplication(); }, 14999, true},
      {"the player's own quit command", [](CPythonNetworkStream& s) { s.SendChatPacket("/quit", 0); }, 0, true},
      {"an answer later than the server answers", [](CPythonNetworkStream& s) { s.ExitApplication(); }, 15001,
       false},
      {"another command that starts alike", [](CPythonNetworkStream& s) { s.SendChatPacket("/quitter", 0); }, 0,
       false},
      {"a chat line", [](CPythonNetworkStream& s) { s.SendChatPacket("quit", 0); }, 0, false},
  };
  const Bytes quit = PacketWriter().U8(4).U16(3 + 6 + 5).U8(5).U32(0).U8(0).Raw(Bytes{'q', 'u', 'i', 't', 0}).Get();
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    c.before(*stream);
    g_gameNowMs += c.laterMs;
    Queued();
    ::testing::internal::CaptureStderr();
    Feed(quit);
    Pass();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(IsQuitMessagePosted(), c.quits);
    EXPECT_EQ(stream->IsOnline(), c.quits);
    const std::vector<std::string> calls = Calls(handler);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "SetLoginPhase()"), c.quits ? 0 : 1);
    if (!c.quits) {
      EXPECT_NE(log.find("the server said quit unasked"), std::string::npos) << log;
    }
  }
}

}  // namespace
