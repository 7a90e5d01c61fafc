// Finding packet boundaries in the game stream's receive buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "UserInterface/QuitMessage.h"
#include "UserInterface/network/PythonNetworkStream.h"
#include "tests/fake_peer/FakePeer.h"
#include "tests/fake_peer/NetworkStreamTestAccess.h"

using fake_peer::Bytes;
using fake_peer::PacketWriter;

namespace {

Bytes Fixed(uint8_t header, int size) {
  Bytes packet(size, 0xEE);
  packet[0] = header;
  return packet;
}

Bytes Dynamic(uint8_t header, uint16_t length, int present) {
  Bytes packet(present, 0xEE);
  packet[0] = header;
  if (present > 1) packet[1] = static_cast<uint8_t>(length);
  if (present > 2) packet[2] = static_cast<uint8_t>(length >> 8);
  return packet;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Records the lost-connection slot, raised when the bytes can no longer be cut into packets.
class CWatchedStream : public CPythonNetworkStream {
 public:
  bool peerClosed = false;

 protected:
  void OnPeerClosed() override { peerClosed = true; }
};

class PacketFramingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearQuitMessage();
    stream.SetRecvBufferSize(4096);
  }
  void TearDown() override { ClearQuitMessage(); }

  void Feed(const Bytes& bytes) {
    ASSERT_TRUE(CNetworkStreamTestAccess::FeedReceived(stream, bytes.data(), static_cast<int>(bytes.size())));
  }
  // Runs CheckPacket and returns the error-log output it produced.
  std::string CheckCapturingLog(bool* result, uint8_t* header) {
    ::testing::internal::CaptureStderr();
    *result = stream.CheckPacket(header);
    return ::testing::internal::GetCapturedStderr();
  }
  // The next case of a table: an empty buffer and a standing connection. A quit message stays posted, so
  // one check after the table covers every case.
  void NextCase() {
    stream.peerClosed = false;
    stream.ClearRecvBuffer();
  }

  CWatchedStream stream;
};

TEST_F(PacketFramingTest, ReportsAPacketOnlyOnceItIsWhole) {
  struct Case {
    const char* name;
    Bytes buffered;
    bool complete;
    uint8_t header;
    int leftAfter;  // bytes still buffered after the check
  };
  const Case cases[] = {
      {"nothing buffered", {}, false, 0, 0},
      {"only filler is consumed", Bytes(7, 0), false, 0, 0},
      {"header 44 alone is complete", Fixed(44, 1), true, 44, 1},
      {"filler before a header is skipped", Join({Bytes(5, 0), Fixed(44, 1)}), true, 44, 1},
      {"header 1 one byte short", Fixed(1, 36), false, 0, 36},
      {"header 1 whole", Fixed(1, 37), true, 1, 37},
      {"header 76, the largest fixed packet", Fixed(76, 2551), true, 76, 2551},
      {"length field not yet buffered", Dynamic(4, 200, 2), false, 0, 2},
      {"length 200 with 199 bytes", Dynamic(4, 200, 199), false, 0, 199},
      {"length 200 whatever the table's leading 9", Dynamic(4, 200, 200), true, 4, 200},
      {"length equal to the leading part", Dynamic(5, 3, 3), true, 5, 3},
      {"header 150, framed though no phase reads it", Fixed(150, 6), true, 150, 6},
      {"only the first of two packets", Join({Fixed(253, 2), Fixed(44, 1)}), true, 253, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stream.ClearRecvBuffer();
    Feed(c.buffered);
    uint8_t header = 0xFF;
    EXPECT_EQ(stream.CheckPacket(&header), c.complete);
    EXPECT_EQ(header, c.header);
    EXPECT_EQ(stream.GetRecvBytes(), c.leftAfter);
    EXPECT_FALSE(IsQuitMessagePosted());
  }
}

TEST_F(PacketFramingTest, EveryLengthFieldHeaderWaitsForItsOwnLength) {
  // About 300 bytes where the packet's head allows it, or the largest packet of a header whose packets are
  // smaller; the head bytes after the length field are given.
  struct Case {
    uint8_t header;
    Bytes head;
    uint16_t length;
  };
  const Case cases[] = {
      {4, {}, 300},
      {5, {}, 3 + 12 * 24},
      {34, {}, 300},
      {38, {0}, 4 + 4 + 40 * 47},
      {40, {}, 3 + 4 * 74},
      {45, {0, 38, 1}, 6 + 294},
      {74, {0}, 300},
      {75, {2}, 300},
      {81, {0, 0, 0x7F}, 107},
      {110, {1}, 12},
      {115, {2, 0}, 5 + 2 * 138},
      {130, {}, 3 + 24 * 12},
      {176, {}, 12 + 335},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.header));
    stream.ClearRecvBuffer();
    Bytes packet = Join({Dynamic(c.header, c.length, 3), c.head});
    packet.resize(c.length, 0xEE);
    packet.pop_back();
    Feed(packet);
    uint8_t reported = 0;
    EXPECT_FALSE(stream.CheckPacket(&reported));
    Feed(Bytes{0xEE});
    EXPECT_TRUE(stream.CheckPacket(&reported));
    EXPECT_EQ(reported, c.header);
    EXPECT_FALSE(stream.peerClosed);
  }
}

TEST_F(PacketFramingTest, HandlersReadPacketsOneAfterAnother) {
  Feed(Join({Fixed(253, 2), Bytes(3, 0), Dynamic(4, 12, 12), Fixed(44, 1), Bytes(7, 0)}));
  std::vector<int> seen;
  uint8_t header = 0;
  while (stream.CheckPacket(&header)) {
    seen.push_back(header);
    uint8_t lengthField[3];
    ASSERT_TRUE(stream.Peek(header == 4 ? 3 : 1, lengthField));
    ASSERT_TRUE(stream.Skip(header == 4 ? lengthField[1] : header == 253 ? 2 : 1));
  }
  EXPECT_EQ(seen, (std::vector<int>{253, 4, 44}));
  EXPECT_EQ(stream.GetRecvBytes(), 0);
}

TEST_F(PacketFramingTest, BytesThatCannotBeCutIntoPacketsEndTheConnectionNotTheProgram) {
  struct Case {
    const char* name;
    Bytes buffered;
    const char* logged;
  };
  const Case cases[] = {
      {"header unknown to the table", Join({Fixed(12, 1), Fixed(44, 1)}),
       "Unknown packet header: 12, last: "},
      {"mini-map header the table leaves out", Fixed(96, 9), "Unknown packet header: 96, last: "},
      {"length below its own field", Join({Dynamic(130, 2, 3), Fixed(44, 1)}),
       "Too small dynamic packet size: header 130 packet size: 2"},
      {"length zero", Join({Dynamic(4, 0, 3), Fixed(44, 1)}),
       "Too small dynamic packet size: header 4 packet size: 0"},
      {"length beyond any packet of its header", Join({Dynamic(81, 108, 108), Fixed(44, 1)}),
       "Impossible packet size: header 81 packet size: 108 (at most 107)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NextCase();
    Feed(c.buffered);
    bool result = true;
    uint8_t header = 0xFF;
    const std::string log = CheckCapturingLog(&result, &header);
    EXPECT_FALSE(result);
    EXPECT_EQ(header, 0);
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    EXPECT_NE(log.find("the connection ends"), std::string::npos) << log;
    EXPECT_EQ(stream.GetRecvBytes(), 0);
    EXPECT_TRUE(stream.peerClosed);
    EXPECT_FALSE(IsQuitMessagePosted());
  }
}

// Each header whose content the protocol bounds: its largest packet is awaited and read, one byte more ends
// the connection as soon as the length is there, instead of holding every packet behind it while bytes
// that cannot be a packet trickle in.
TEST_F(PacketFramingTest, EveryBoundedLengthEndsTheConnectionOneBytePastItsLargestPacket) {
  struct Case {
    const char* name;
    uint8_t header;
    Bytes head;  // after the length field: what makes the largest packet one its head allows
    int largest;
  };
  const Case cases[] = {
      {"chat, text of 1024", 4, {}, 9 + 1024},
      {"whisper, text of 512", 34, {}, 133 + 512},
      {"shop, three tabs", 38, {10, 0, 0, 0, 0, 3}, 4 + 5 + 3 * 1913},
      {"quest update, every part", 81, {0, 0, 0x7F}, 8 + 1 + 31 + 17 + 4 + 17 + 4 + 25},
      {"compass target, a position", 110, {1}, 4 + 8},
      {"global shop page, ten listings", 176, {}, 12 + 10 * 335},
  };
  stream.SetRecvBufferSize(8192);
  for (const Case& c : cases) {
    for (const int beyond : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + (beyond ? ", one byte more" : ""));
      const int length = c.largest + beyond;
      // One byte past the largest is judged on the length alone.
      const Bytes packet =
          Join({Dynamic(c.header, static_cast<uint16_t>(length), 3), beyond ? Bytes{} : c.head});
      const Bytes rest(length - packet.size(), 0xEE);
      NextCase();
      Feed(packet);
      bool result = true;
      uint8_t header = 0xFF;
      const std::string log = CheckCapturingLog(&result, &header);
      EXPECT_FALSE(result);
      EXPECT_EQ(stream.peerClosed, beyond == 1);
      if (beyond) {
        EXPECT_NE(log.find("Impossible packet size: header " + std::to_string(c.header) + " packet size: " +
                           std::to_string(length) + " (at most " + std::to_string(c.largest) + ")"),
                  std::string::npos)
            << log;
        EXPECT_EQ(stream.GetRecvBytes(), 0);
        continue;
      }
      EXPECT_EQ(log, "");
      Feed(rest);
      EXPECT_TRUE(stream.CheckPacket(&header));
      EXPECT_EQ(header, c.header);
      EXPECT_EQ(stream.GetRecvBytes(), length);
    }
  }
  EXPECT_FALSE(IsQuitMessagePosted());
}

// A head fixes what its packet's length can be: a count of records or a text size, flags naming the parts
// that follow, a kind whose content has one size, or records of one size after it. A length its head allows
// is awaited to its last byte and read; one its head rules out ends the connection as soon as the bytes
// that fix the length are in, instead of holding every packet behind it while bytes that cannot be a
// packet trickle in.
TEST_F(PacketFramingTest, EveryLengthIsJudgedByItsHeadAsSoonAsTheHeadIsIn) {
  struct Case {
    const char* name;
    uint8_t header;
    Bytes head;  // the bytes after the length field that fix it
    int length;
    bool allowed;
  };
  const Bytes owner = {7, 0, 0, 0};
  const Case cases[] = {
      {"chat, any text", 4, {}, 9 + 40, true},
      {"whisper, any text", 34, {}, 133 + 20, true},
      {"position sync, two elements", 5, {}, 3 + 2 * 12, true},
      {"position sync, a cut element", 5, {}, 3 + 2 * 12 + 5, false},
      {"shop, two tabs counted and sent", 38, Join({{10}, owner, {2}}), 9 + 2 * 1913, true},
      {"shop, two tabs counted, one sent", 38, Join({{10}, owner, {2}}), 9 + 1913, false},
      {"shop, too short for its tab count", 38, {10}, 4 + 4, false},
      {"shop, a price and a byte more", 38, {3}, 4 + 4 + 1, false},
      {"shop, a kind with nothing to read", 38, {4}, 300, true},
      {"duel start, three VIDs", 40, {}, 3 + 3 * 4, true},
      {"duel start, a cut VID", 40, {}, 3 + 3 * 4 + 2, false},
      {"script, text of its size", 45, {1, 20, 0}, 6 + 20, true},
      {"script, a byte past its text", 45, {1, 20, 0}, 6 + 21, false},
      {"friend logs in, name of its size", 74, {1, 6}, 4 + 1 + 6, true},
      {"friend's mobile flag, name short of its size", 74, {4, 1, 6}, 4 + 2 + 5, false},
      {"friends list, entries of any size", 74, {0}, 300, true},
      {"guild info", 75, {8}, 4 + 39, true},
      {"guild info and a byte more", 75, {8}, 4 + 39 + 1, false},
      {"guild grades, two counted and sent", 75, {3, 2}, 5 + 2 * 11, true},
      {"guild grades, two counted, one sent", 75, {3, 2}, 5 + 11, false},
      {"guild names, three", 75, {16}, 4 + 3 * 16, true},
      {"guild names, a cut one", 75, {16}, 4 + 3 * 16 + 1, false},
      {"guild members, records of two sizes", 75, {2}, 300, true},
      {"quest update, clock and counter values", 81, {0, 0, 0x28}, 16, true},
      {"quest update, a byte past its parts", 81, {0, 0, 0x28}, 17, false},
      {"quest update, a flagged part not sent", 81, {0, 0, 0x03}, 8 + 1, false},
      {"compass target with its position", 110, {1}, 12, true},
      {"compass target without one", 110, {0}, 4, true},
      {"compass target flagged, no position", 110, {1}, 8, false},
      {"compass target unflagged, a position's room", 110, {0}, 12, false},
      {"atlas, one mark counted and sent", 115, {1, 0}, 5 + 138, true},
      {"atlas, two marks counted, one sent", 115, {2, 0}, 5 + 138, false},
      {"atlas, noise read as a length", 115, {0xA8, 0x01}, 58618, false},
      {"guild areas, two", 130, {}, 3 + 2 * 24, true},
      {"guild areas, a cut one", 130, {}, 3 + 2 * 24 + 23, false},
      {"global shop page, two listings", 176, {}, 12 + 2 * 335, true},
      {"global shop page, a byte past two listings", 176, {}, 12 + 2 * 335 + 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NextCase();
    Bytes packet = Join({Dynamic(c.header, static_cast<uint16_t>(c.length), 3), c.head});
    const size_t judged = packet.size();
    packet.resize(std::max<size_t>(judged, c.length), 0xEE);
    uint8_t header = 0xFF;
    bool result = true;
    // Up to the last byte of the head nothing is judged.
    Feed(Bytes(packet.begin(), packet.begin() + judged - 1));
    EXPECT_EQ(CheckCapturingLog(&result, &header), "");
    EXPECT_FALSE(result);
    EXPECT_FALSE(stream.peerClosed);
    Feed(Bytes{packet[judged - 1]});
    const std::string log = CheckCapturingLog(&result, &header);
    if (!c.allowed) {
      EXPECT_FALSE(result);
      EXPECT_TRUE(stream.peerClosed);
      EXPECT_NE(log.find("Packet size its head rules out: header " + std::to_string(c.header)),
                std::string::npos)
          << log;
      EXPECT_NE(log.find("packet size: " + std::to_string(c.length)), std::string::npos) << log;
      EXPECT_NE(log.find("the connection ends"), std::string::npos) << log;
      EXPECT_EQ(stream.GetRecvBytes(), 0);
      continue;
    }
    EXPECT_EQ(log, "");
    EXPECT_FALSE(stream.peerClosed);
    if (judged < packet.size()) {
      EXPECT_FALSE(result);
      Feed(Bytes(packet.begin() + judged, packet.end() - 1));
      EXPECT_FALSE(stream.CheckPacket(&header));
      Feed(Bytes{packet.back()});
      result = stream.CheckPacket(&header);
    }
    EXPECT_TRUE(result);
    EXPECT_EQ(header, c.header);
    EXPECT_EQ(stream.GetRecvBytes(), c.length);
    EXPECT_FALSE(stream.peerClosed);
  }
  EXPECT_FALSE(IsQuitMessagePosted());
}

// A length that lies about its own packet still says where the next one begins: that packet alone is
// passed over, its bytes still to come included, and the ping after it is reported.
TEST_F(PacketFramingTest, PacketsWhoseLengthTheyCannotHaveArePassedOverAlone) {
  struct Case {
    const char* name;
    int bufferSize;
    Bytes first;  // what is buffered at the first check
    int owed;     // the packet's bytes that arrive afterwards
    const char* logged;
  };
  const Case cases[] = {
      {"length below the leading part", 4096, Dynamic(4, 8, 8), 0,
       "Too small dynamic packet size: header 4 packet size: 8"},
      {"length below the leading part, cut short", 4096, Dynamic(34, 100, 40), 60,
       "Too small dynamic packet size: header 34 packet size: 100"},
      {"length beyond the receive buffer", 4096, Dynamic(75, 4097, 4), 4093,
       "Too big packet size: header 75 packet size: 4097"},
      {"fixed packet larger than the buffer", 1024, Fixed(76, 1000), 1551,
       "Too big packet size: header 76 packet size: 2551"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CWatchedStream watched;
    watched.SetRecvBufferSize(c.bufferSize);
    ASSERT_TRUE(
        CNetworkStreamTestAccess::FeedReceived(watched, c.first.data(), static_cast<int>(c.first.size())));
    uint8_t header = 0xFF;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(watched.CheckPacket(&header), false);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    EXPECT_EQ(watched.GetRecvBytes(), 0);
    // The rest arrives in pieces, the ping with the last one.
    for (int left = c.owed; left >= 0; left -= 700) {
      Bytes piece(std::min(left, 700), 0xEE);
      if (left <= 700) piece.push_back(44);
      ASSERT_TRUE(
          CNetworkStreamTestAccess::FeedReceived(watched, piece.data(), static_cast<int>(piece.size())));
      if (left > 700) {
        EXPECT_FALSE(watched.CheckPacket(&header));
      }
    }
    EXPECT_TRUE(watched.CheckPacket(&header));
    EXPECT_EQ(header, 44);
    EXPECT_EQ(watched.GetRecvBytes(), 1);
    EXPECT_FALSE(watched.peerClosed);
    EXPECT_FALSE(IsQuitMessagePosted());
  }
}

TEST_F(PacketFramingTest, UnknownHeaderNamesTheTwoHeadersReportedBeforeIt) {
  Feed(Join({Fixed(44, 1), Fixed(253, 2), Fixed(12, 1)}));
  uint8_t header = 0;
  ASSERT_TRUE(stream.CheckPacket(&header));
  stream.Skip(1);
  ASSERT_TRUE(stream.CheckPacket(&header));
  stream.Skip(2);
  bool result = true;
  const std::string log = CheckCapturingLog(&result, &header);
  EXPECT_NE(log.find("Unknown packet header: 12, last: 44 253"), std::string::npos) << log;
}

// The game stream's packet slot over a real connection: packets split anywhere by the peer, enciphered,
// are handed on only when whole, and a packet cut off by the peer's close is never handed on.
class CDispatchingStream : public CPythonNetworkStream {
 public:
  std::vector<Bytes> packets;
  bool peerClosed = false;

 protected:
  bool ProcessPackets() override {
    uint8_t header = 0;
    while (CheckPacket(&header)) {
      int size = header == 4 ? 0 : header == 1 ? 37 : header == 253 ? 2 : 1;
      if (header == 4) {
        uint8_t head[3];
        Peek(3, head);
        size = head[1] | head[2] << 8;
      }
      Bytes packet(size);
      if (!Recv(size, packet.data())) return false;
      packets.push_back(packet);
    }
    return true;
  }
  void OnPeerClosed() override { peerClosed = true; }
};

// Listens, connects the stream to the peer with the given receive buffer and waits until it is online.
void ConnectToPeer(fake_peer::CFakePeer& peer, CDispatchingStream& stream, int recvBufferSize) {
  ASSERT_TRUE(peer.Listen());
  stream.SetRecvBufferSize(recvBufferSize);
  stream.SetSendBufferSize(1024);
  ASSERT_TRUE(stream.ConnectHost("127.0.0.1", peer.GetPort()));
  ASSERT_TRUE(peer.Accept());
  ASSERT_TRUE(fake_peer::PumpUntil([&] { stream.Process(); }, [&] { return stream.IsOnline(); }));
}

TEST(PacketFramingOverTheWire, SplitEncipheredPacketsArriveWholeAndInOrder) {
  const uint8_t key[16] = {7, 7, 7, 7, 1, 1, 1, 1, 9, 9, 9, 9, 3, 3, 3, 3};
  fake_peer::CFakePeer peer;
  CDispatchingStream stream;
  ASSERT_NO_FATAL_FAILURE(ConnectToPeer(peer, stream, 1024));
  stream.SetSecurityKey(true, key);
  peer.SetSecurityKeys(key, key);

  Bytes dyn = PacketWriter().U8(4).U16(0).U8(1).Raw("hello world", 11).PatchSize16(1).Get();
  const Bytes plain = Join({Fixed(253, 2), dyn, Fixed(1, 37), Fixed(44, 1)});
  const Bytes wire = fake_peer::EncipherLikeFlush(plain, key);
  // Cut points inside blocks, inside the length field and inside a packet.
  const size_t cuts[] = {1, 4, 9, 17, 30, 50, wire.size()};
  size_t sent = 0;
  size_t before = 0;
  for (size_t cut : cuts) {
    ASSERT_TRUE(peer.SendRaw(wire.data() + sent, cut - sent));
    sent = cut;
    fake_peer::PumpUntil([&] { stream.Process(); }, [&] { return false; }, 20);
    EXPECT_GE(stream.packets.size(), before);
    before = stream.packets.size();
    for (const Bytes& p : stream.packets)
      EXPECT_EQ(p.size(), p[0] == 4 ? dyn.size() : p[0] == 1 ? 37u : p[0] == 253 ? 2u : 1u);
  }
  ASSERT_TRUE(fake_peer::PumpUntil([&] { stream.Process(); }, [&] { return stream.packets.size() == 4; }));
  EXPECT_EQ(stream.packets[1], dyn);
  EXPECT_EQ(stream.packets[3], Fixed(44, 1));
}

TEST(PacketFramingOverTheWire, PacketCutOffByThePeersCloseIsNeverHandedOn) {
  fake_peer::CFakePeer peer;
  CDispatchingStream stream;
  ASSERT_NO_FATAL_FAILURE(ConnectToPeer(peer, stream, 1024));

  ASSERT_TRUE(peer.SendRaw(Join({Fixed(44, 1), Fixed(1, 20)})));
  peer.CloseClient();
  ASSERT_TRUE(fake_peer::PumpUntil([&] { stream.Process(); }, [&] { return stream.peerClosed; }));
  EXPECT_EQ(stream.packets.size(), 1u);
  EXPECT_FALSE(stream.IsOnline());
  EXPECT_EQ(stream.GetRecvBytes(), 0);
}

TEST(PacketFramingOverTheWire, EncipheredPacketThatCannotBeDecipheredWholeIsPassedOverNotAwaited) {
  // With the cipher on, bytes reach the receive buffer in whole blocks only: a packet behind a 1-byte one
  // lies off the block grid and can come within 7 bytes of the buffer's size but never fill it.
  struct Case {
    const char* name;
    uint16_t length;
    bool delivered;
  };
  const Case cases[] = {
      {"packet 7 bytes short of the buffer", 57, true},
      {"packet as long as the buffer", 64, false},
  };
  const uint8_t key[16] = {5, 4, 3, 2, 1};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearQuitMessage();
    fake_peer::CFakePeer peer;
    CDispatchingStream stream;
    ASSERT_NO_FATAL_FAILURE(ConnectToPeer(peer, stream, 64));
    stream.SetSecurityKey(true, key);
    peer.SetSecurityKeys(key, key);

    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(peer.Send(Join({Fixed(44, 1), Dynamic(4, c.length, c.length), Fixed(44, 1)})));
    const size_t expected = c.delivered ? 3u : 2u;
    const bool settled =
        fake_peer::PumpUntil([&] { stream.Process(); },
                             [&] { return stream.packets.size() == expected || IsQuitMessagePosted(); });
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(settled) << "the stream waits for a packet it can never hold";
    EXPECT_EQ(stream.packets.size(), expected);
    EXPECT_EQ(stream.packets.back(), Fixed(44, 1));
    EXPECT_FALSE(IsQuitMessagePosted());
    EXPECT_TRUE(stream.IsOnline());
    if (!c.delivered) {
      EXPECT_NE(log.find("Too big packet size: header 4 packet size: 64"), std::string::npos) << log;
    }
  }
  ClearQuitMessage();
}

}  // namespace

namespace {

TEST(PacketFramingOverTheWire, GarbageFromThePeerEndsTheConnectionNotTheProgram) {
  ClearQuitMessage();
  const uint8_t key[16] = {1};
  fake_peer::CFakePeer peer;
  CDispatchingStream stream;
  ASSERT_NO_FATAL_FAILURE(ConnectToPeer(peer, stream, 2048));
  stream.SetSecurityKey(true, key);

  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(peer.SendGarbage(4000, 77));
  const bool closed = fake_peer::PumpUntil([&] { stream.Process(); }, [&] { return stream.peerClosed; });
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(closed);
  EXPECT_NE(log.find("the connection ends"), std::string::npos) << log;
  EXPECT_EQ(stream.GetRecvBytes(), 0);
  EXPECT_FALSE(stream.IsOnline());
  EXPECT_FALSE(IsQuitMessagePosted());
}

}  // namespace
