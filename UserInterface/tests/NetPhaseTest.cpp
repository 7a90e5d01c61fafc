// The game stream's phases and the authentication connector byte by byte: the stream holds one end of a
// socket pair and the test writes the server's bytes into the other, split, padded, lying or cut off,
// with the program clock driven by the test.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "UserInterface/GuildMarkManager.h"
#include "UserInterface/Locale.h"
#include "UserInterface/NetworkGameLayer.h"
#include "UserInterface/NetworkKeys.h"
#include "UserInterface/PacketBytes.h"
#include "UserInterface/QuitMessage.h"
#include "UserInterface/network/AccountConnector.h"
#include "UserInterface/network/GuildMarkTransfer.h"
#include "UserInterface/network/PythonNetworkStream.h"
#include "UserInterface/tests/ScriptRecorder.h"
#include "core/KeySettings.h"
#include "core/Lzo.h"
#include "core/Paths.h"
#include "core/Timer.h"
#include "core/Xtea.h"
#include "platform/os/Clock.h"
#include "tests/fake_peer/FakePeer.h"
#include "tests/fake_peer/GameServers.h"
#include "tests/fake_peer/NetworkStreamTestAccess.h"
#include "tests/fake_peer/RecordingGameLayer.h"
#include "tests/python_harness/PythonHarness.h"

using fake_peer::Bytes;
using fake_peer::PacketWriter;
using namespace packet_bytes;

namespace {

int64_t g_nowMs = 0;

using script_recorder::Calls;
using script_recorder::MakeRecorder;

bool Has(const std::vector<std::string>& calls, const std::string& call) {
  for (const std::string& c : calls)
    if (c == call) return true;
  return false;
}

class NetPhaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PythonHarnessInitialize();
    fake_peer::UseTestKeys();
    Locale_SetNameAndPath("drel", "locale/drel");
    NetworkKeys_ResetForTest();
    NetworkKeys_GetLoginKey(loginKey);
    std::memcpy(sessionSend, NetworkKeys_GetEncipheredClientKey(), 16);  // the peer's send key
    std::memcpy(sessionRecv, NetworkKeys_GetClientKey(), 16);
    g_nowMs = 100000;
    os::OverrideMonotonicCounter([] { return g_nowMs; }, 1000);
    XJTimer_ResetForTest();
    CPythonNetworkStream::ResetMarkDownloadTimeForTest();
    ClearQuitMessage();
    layer.SetActorsCreated(true);
    SetNetworkGameLayer(&layer);

    stream = std::make_unique<CPythonNetworkStream>();
    stream->SetRecvBufferSize(8192);
    stream->SetSendBufferSize(4096);
    handler = MakeRecorder();
    for (int i = 0; i < 7; ++i) windows[i] = MakeRecorder(), stream->SetPhaseWindow(i, windows[i]);
    stream->SetHandler(handler);
    Attach();
  }

  void TearDown() override {
    stream.reset();
    if (peer >= 0) ::close(peer);
    Py_XDECREF(handler);
    for (PyObject* w : windows) Py_XDECREF(w);
    SetNetworkGameLayer(nullptr);
    os::RestoreSystemClocks();
    XJTimer_ResetForTest();
    ClearQuitMessage();
  }

  void Attach() {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair), 0);
    CNetworkStreamTestAccess::AttachConnectedSocket(*stream, pair[0]);
    if (peer >= 0) ::close(peer);
    peer = pair[1];
  }

  // Bytes as the server sends them in one flush under the keys of the stream's current phase.
  Bytes Wire(const Bytes& plain, const uint8_t* key) const {
    return key ? fake_peer::EncipherLikeFlush(plain, key) : plain;
  }

  void Write(const Bytes& raw) {
    ASSERT_EQ(::write(peer, raw.data(), raw.size()), static_cast<ssize_t>(raw.size()));
  }

  void Steps(int n) {
    for (int i = 0; i < n; ++i) stream->Process();
  }

  // What the stream sent, deciphered with key (null: in the clear); zero padding is kept.
  // Two steps: one reads the packet and queues the answer, the next flushes it.
  Bytes Sent(const uint8_t* key) {
    Steps(2);
    Bytes raw(65536);
    const ssize_t got = ::read(peer, raw.data(), raw.size());
    raw.resize(got > 0 ? static_cast<size_t>(got) : 0);
    if (!key || raw.empty()) return raw;
    Bytes plain(raw.size());
    XteaDecipherBlocks(plain.data(), raw.data(), key, static_cast<int>(raw.size()));
    return plain;
  }

  std::vector<std::string> HandlerCalls() { return Calls(handler); }
  std::vector<std::string> Window(int index) { return Calls(windows[index]); }

  static Bytes CharacterList(int slots) {
    Bytes list(slots == 3 ? 585 : 969, 0);
    list[0] = slots == 3 ? 6 : 32;
    for (int i = 0; i < slots; ++i) {
      SSimplePlayer p;
      p.id = 10 + i;
      std::snprintf(p.name, sizeof(p.name), "P%d", i);
      p.level = static_cast<uint8_t>(i + 1);
      const uint8_t address[4] = {10, 0, 0, 1};
      std::memcpy(&p.addr, address, 4);
      p.port = 13000;
      p.Write(list.data() + 1 + i * 175);
    }
    return list;
  }

  CRecordingGameLayer layer;
  std::unique_ptr<CPythonNetworkStream> stream;
  PyObject* handler = nullptr;
  PyObject* windows[7] = {};
  int peer = -1;
  uint8_t loginKey[16];
  uint8_t sessionSend[16];
  uint8_t sessionRecv[16];
};

TEST_F(NetPhaseTest, HandshakePhaseEchoesAndSynchronisesTheServerClock) {
  Write(Bytes{253, 1});
  Steps(2);
  EXPECT_EQ(stream->GetPhaseName(), "HandShake");
  EXPECT_TRUE(Has(Window(1), "OnHandShake()"));
  Write(PacketWriter().U8(255).U32(7).U32(1000).U32(50).Get());
  const Bytes echo = Sent(nullptr);
  EXPECT_EQ(echo, PacketWriter().U8(255).U32(7).U32(1100).U32(0).Get());
  EXPECT_EQ(XJTimer_GetServerNow(), 1050u);
}

TEST_F(NetPhaseTest, SessionHandshakeAnswersWith252AndSyncsOnTheReply) {
  stream->EnterSelectPhase();
  Write(Wire(PacketWriter().U8(255).U32(7).U32(1000).U32(50).Get(), sessionSend));
  const Bytes answer = Sent(sessionRecv);
  EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 13), PacketWriter().U8(252).U32(7).U32(1100).U32(0).Get());
  g_nowMs += 40;
  Write(Wire(Bytes{252}, sessionSend));
  Steps(2);
  EXPECT_EQ(XJTimer_GetServerNow(), 1090u);
}

TEST_F(NetPhaseTest, LoginPhaseSendsTheKeyLoginUnderTheLocaleKeyThenSwitches) {
  stream->SetLoginInfo("someone", "secret");
  stream->SetLoginKey(0x1234);
  Write(Bytes{253, 2});
  Steps(1);
  const Bytes login = Sent(loginKey);
  ASSERT_GE(login.size(), 52u);
  EXPECT_EQ(login[0], 109);
  EXPECT_EQ(GetText(login.data() + 1, 31), "someone");
  EXPECT_EQ(GetU32(login.data() + 32), 0x1234u);
  // A key login with no authentication first makes its own session key, carried in the packet.
  ASSERT_TRUE(NetworkKeys_HasClientKey());
  EXPECT_EQ(0, std::memcmp(login.data() + 36, NetworkKeys_GetClientKey(), 16));
  // From here on the stream speaks the session pair.
  uint8_t send[16];
  NetworkKeys_EncipherClientKey(NetworkKeys_GetClientKey(), send);
  Write(Wire(Bytes{44}, send));
  EXPECT_EQ(Sent(NetworkKeys_GetClientKey())[0], 254);
}

// The game server's login phase without the locale's key: the connection ends before the login leaves,
// and the login window learns why.
TEST_F(NetPhaseTest, LoginPhaseWithoutAValidKeyEndsTheConnectionUnsent) {
  stream->SetLoginInfo("victim", "S3cretPassw0rd");
  CKeySettings::Instance().Set("locale_key_drel", "short");
  ::testing::internal::CaptureStderr();
  Write(Bytes{253, 2});
  const Bytes sent = Sent(nullptr);
  const std::string log = ::testing::internal::GetCapturedStderr();
  fake_peer::UseTestKeys();
  EXPECT_TRUE(sent.empty());
  EXPECT_FALSE(stream->IsOnline());
  EXPECT_TRUE(Has(Window(CPythonNetworkStream::PHASE_WINDOW_LOGIN), "OnLoginFailure('NOKEY',)"));
  EXPECT_FALSE(Has(Window(CPythonNetworkStream::PHASE_WINDOW_LOGIN), "OnLoginStart()"));
  EXPECT_NE(log.find("locale_key_drel must be 16 characters"), std::string::npos) << log;
}

TEST_F(NetPhaseTest, PasswordLoginClearsThePassword) {
  stream->SetLoginInfo("someone", "secret");
  Write(Bytes{253, 2});
  const Bytes login = Sent(loginKey);
  ASSERT_GE(login.size(), 49u);
  EXPECT_EQ(login[0], 1);
  EXPECT_EQ(GetText(login.data() + 32, 17), "secret");
  // A second login phase finds no password left.
  Write(Wire(Bytes{253, 2}, loginKey));
  const Bytes again = Sent(loginKey);
  ASSERT_GE(again.size(), 49u);
  EXPECT_EQ(GetText(again.data() + 32, 17), "");
}

TEST_F(NetPhaseTest, EveryPacketSplitAtEveryByteGivesTheSameResult) {
  stream->EnterSelectPhase();
  Bytes plain = CharacterList(5);
  const Bytes rename = [] {
    Bytes b(134, 0);
    b[0] = 107;
    PutU32(b.data() + 1, 11);
    PutText(b.data() + 5, 129, "Renamed");
    return b;
  }();
  plain.insert(plain.end(), rename.begin(), rename.end());
  plain.insert(plain.end(), {0, 0, 44, 10, 3});
  const Bytes wire = Wire(plain, sessionSend);
  for (size_t split = 1; split < wire.size(); split += (split < 40 || split > wire.size() - 40) ? 1 : 7) {
    SCOPED_TRACE(split);
    Attach();
    stream->EnterSelectPhase();
    PyObject_SetAttrString(windows[2], "calls", PyList_New(0));
    Write(Bytes(wire.begin(), wire.begin() + split));
    Steps(3);
    Write(Bytes(wire.begin() + split, wire.end()));
    Steps(8);
    const auto select = Window(2);
    ASSERT_EQ(select.size(), 3u) << select.size();
    EXPECT_EQ(select[0], "Refresh()");
    EXPECT_EQ(select[1], "OnChangeName(1, 'Renamed')");
    EXPECT_EQ(select[2], "OnDeleteSuccess(3,)");
    EXPECT_EQ(stream->GetAccountCharacterSlotDataString(1, 1), "Renamed");
    EXPECT_EQ(stream->GetAccountCharacterSlotDataString(0, 10), "10.0.0.1");
    EXPECT_EQ(Sent(sessionRecv)[0], 254);
  }
}

// Every packet each pre-game phase reads, sent in one flush under the phase's keys and cut in two at
// every byte, leaves the same trace (script calls, game-layer calls, answers) as the flush sent whole.
TEST_F(NetPhaseTest, EveryPreGamePacketCutAtEveryByteActsAsWhole) {
  auto sized = [](uint8_t header, size_t size, uint8_t fill = 0) {
    Bytes packet(size, fill);
    packet[0] = header;
    return packet;
  };
  auto join = [](std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  auto mainCharacter = [&](uint8_t header, size_t size) {
    Bytes packet = sized(header, size);
    PutU32(packet.data() + 1, 70 + header);
    PutText(packet.data() + 9, 129, "Main");
    return packet;
  };
  Bytes created = sized(8, 177);
  created[1] = 2;
  Bytes rename = sized(107, 134);
  PutU32(rename.data() + 1, 11);
  PutText(rename.data() + 5, 129, "Renamed");
  const Bytes handshake = PacketWriter().U8(255).U32(7).U32(1000).U32(50).Get();

  struct SPhase {
    const char* name;
    void (CPythonNetworkStream::*entry)();
    const uint8_t* peerKey;  // what the server enciphers with; null: in the clear
    const uint8_t* ownKey;   // what the client's answers are enciphered with
    Bytes packets;
  };
  const SPhase phases[] = {
      {"handshake", &CPythonNetworkStream::EnterHandshakePhase, nullptr, nullptr,
       join({handshake, sized(254, 7, 0x11), Bytes{44}})},
      {"login", &CPythonNetworkStream::EnterLoginPhase, loginKey, loginKey,
       join({CharacterList(3), CharacterList(5), PacketWriter().U8(7).Raw("WRONGPWD", 8).U8(0).Get(),
             Bytes{90, 2}, PacketWriter().U8(116).U32(0x01020304).U32(0x0A0B0C0D).Get(),
             PacketWriter().U8(118).U32(0x4455).Get(), PacketWriter().U8(201).Raw("QUIZ", 4).Zeros(5).Get(),
             Bytes{202}, sized(203, 130, 0x22), Bytes{44}})},
      {"select", &CPythonNetworkStream::EnterSelectPhase, sessionSend, sessionRecv,
       join({CharacterList(5), CharacterList(3), created, Bytes{9, 4}, Bytes{10, 3}, Bytes{11},
             sized(17, 25, 0x33), Bytes{90, 1}, rename, handshake, Bytes{252}, Bytes{10, 1}, Bytes{44}})},
      {"loading", &CPythonNetworkStream::EnterLoadingPhase, sessionSend, sessionRecv,
       join({mainCharacter(15, 151), mainCharacter(113, 152), mainCharacter(137, 177),
             mainCharacter(138, 181), sized(16, 2041, 0), Bytes{44}})},
  };

  // Runs the phase on the bytes cut at split (0: whole) and returns everything it left behind.
  auto run = [&](const SPhase& phase, const Bytes& wire, size_t split) {
    Attach();
    stream->SetLoginKey(0);  // a key login would switch to the session pair
    ((*stream).*phase.entry)();
    if (phase.peerKey == sessionSend) stream->SetSecurityKeys(true, sessionRecv, sessionSend);
    PyObject_SetAttrString(handler, "calls", PyList_New(0));
    for (PyObject* window : windows) PyObject_SetAttrString(window, "calls", PyList_New(0));
    layer.ClearCalls();
    auto drain = [&] {
      // One packet a step: step until two steps in a row leave the buffer as it was.
      int still = 0;
      for (int i = 0; i < 64 && still < 2; ++i) {
        const int before = stream->GetRecvBytes();
        stream->Process();
        still = stream->GetRecvBytes() == before ? still + 1 : 0;
      }
    };
    if (split > 0) {
      Write(Bytes(wire.begin(), wire.begin() + split));
      drain();
      Write(Bytes(wire.begin() + split, wire.end()));
    } else {
      Write(wire);
    }
    drain();
    std::string trace;
    for (const std::string& call : HandlerCalls()) trace += "handler." + call + "\n";
    for (int i = 0; i < 7; ++i)
      for (const std::string& call : Window(i)) trace += std::to_string(i) + "." + call + "\n";
    for (const std::string& call : layer.GetCalls()) trace += "layer." + call + "\n";
    // The answers, with the padding of each flush left out (a cut changes how many flushes there are).
    Bytes raw(65536);
    const ssize_t got = ::read(peer, raw.data(), raw.size());
    raw.resize(got > 0 ? static_cast<size_t>(got) : 0);
    if (phase.ownKey && !raw.empty())
      XteaDecipherBlocks(raw.data(), raw.data(), phase.ownKey, static_cast<int>(raw.size()));
    trace += "sent";
    for (uint8_t byte : raw)
      if (byte != 0) trace += " " + std::to_string(byte);
    trace += "\nslot1=" + stream->GetAccountCharacterSlotDataString(1, 1);
    trace += " slot3=" + stream->GetAccountCharacterSlotDataString(3, 1);
    trace +=
        " key=" + std::to_string(stream->GetLoginKey()) + " vid=" + std::to_string(stream->GetMainActorVID());
    trace += " empire=" + std::to_string(stream->GetEmpireID()) + " phase=" + stream->GetPhaseName();
    return trace;
  };

  for (const SPhase& phase : phases) {
    SCOPED_TRACE(phase.name);
    const Bytes wire = Wire(phase.packets, phase.peerKey);
    const std::string whole = run(phase, wire, 0);
    // Every packet was read: the ping at the end was answered, and nothing was refused.
    EXPECT_NE(whole.find("sent"), std::string::npos);
    EXPECT_NE(whole.find(" 254\n"), std::string::npos) << whole;
    EXPECT_FALSE(IsQuitMessagePosted());
    if (std::string(phase.name) == "select") {
      EXPECT_NE(whole.find("2.OnDeleteSuccess(3,)"), std::string::npos) << whole;
      EXPECT_NE(whole.find("2.OnDeleteSuccess(1,)"), std::string::npos) << whole;
    }
    for (size_t split = 1; split < wire.size(); ++split) {
      const std::string cut = run(phase, wire, split);
      ASSERT_EQ(cut, whole) << "cut at byte " << split;
    }
  }
}

TEST_F(NetPhaseTest, ThreeSlotListLeavesTheLastTwoSlots) {
  stream->EnterSelectPhase();
  Write(Wire(CharacterList(5), sessionSend));
  Steps(2);
  Bytes three = CharacterList(3);
  PutText(three.data() + 1 + 4, 129, "New0");
  Write(Wire(three, sessionSend));
  Steps(2);
  EXPECT_EQ(stream->GetAccountCharacterSlotDataString(0, 1), "New0");
  EXPECT_EQ(stream->GetAccountCharacterSlotDataString(4, 1), "P4");
}

TEST_F(NetPhaseTest, SelectPhasePacketsWithBadSlotsOrIdsAreRefusedSafely) {
  stream->EnterSelectPhase();
  Write(Wire(CharacterList(5), sessionSend));
  Steps(2);
  Bytes created(177, 0);
  created[0] = 8;
  created[1] = 9;
  Bytes rename(134, 0);
  rename[0] = 107;
  PutU32(rename.data() + 1, 999);
  const Bytes all = PacketWriter().Raw(created).Raw(rename).Raw(Bytes{10, 200, 9, 4}).Get();
  Write(Wire(all, sessionSend));
  Steps(6);
  EXPECT_EQ(Window(2),
            (std::vector<std::string>{"Refresh()", "OnCreateFailure(100,)", "OnCreateFailure(4,)"}));
  EXPECT_EQ(Window(3), std::vector<std::string>{"OnCreateFailure(4,)"});
  for (uint32_t slot = 0; slot < 5; ++slot)
    EXPECT_EQ(stream->GetAccountCharacterSlotDataInteger(slot, 0), static_cast<int>(10 + slot));
}

TEST_F(NetPhaseTest, UnhandledHeaderEmptiesTheBufferAndTheSessionGoesOn) {
  stream->EnterSelectPhase();
  Write(Wire(Bytes{150, 1, 2, 3, 4, 5, 44}, sessionSend));
  Steps(2);
  EXPECT_EQ(stream->GetRecvBytes(), 0);
  EXPECT_FALSE(IsQuitMessagePosted());
  Write(Wire(Bytes{44}, sessionSend));
  EXPECT_EQ(Sent(sessionRecv)[0], 254);
}

// Where the next packet cannot be found the connection ends as if the server had closed it; a length
// that only lies about its own packet loses that packet alone. The program goes on either way.
TEST_F(NetPhaseTest, UnframableBytesEndTheConnectionAndLyingLengthsOnlyTheirPacket) {
  struct SCase {
    const char* name;
    Bytes packet;
    bool ends;
    int owed;  // bytes of the packet the server sends later
  };
  const SCase cases[] = {
      {"unknown header", Bytes{12, 0, 0}, true, 0},
      {"length inside its own field", Bytes{4, 1, 0, 0, 0, 0, 0, 0, 0}, true, 0},
      {"length below the fixed part", Bytes{4, 5, 0, 0, 0}, false, 0},
      {"longer than the buffer can ever hold", Bytes{75, 0xFF, 0xFF, 2, 0, 0, 0, 0}, false, 0xFFFF - 8},
      {"longer than any packet of its header", Bytes{4, 0xFF, 0xFF, 0, 0, 0, 0, 0}, true, 0},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    ClearQuitMessage();
    stream->EnterLoadingPhase();
    Attach();
    const size_t before = HandlerCalls().size();
    Write(c.packet);
    Steps(3);
    EXPECT_FALSE(IsQuitMessagePosted());
    EXPECT_EQ(stream->GetRecvBytes(), 0);
    EXPECT_EQ(stream->IsOnline(), !c.ends);
    const std::vector<std::string> calls = HandlerCalls();
    EXPECT_EQ(std::vector<std::string>(calls.begin() + before, calls.end()),
              c.ends ? std::vector<std::string>{"SetLoginPhase()"} : std::vector<std::string>{});
    if (!c.ends) {
      for (int left = c.owed; left > 0; left -= 4096) {
        Write(Bytes(std::min(left, 4096), 0xEE));
        Steps(1);
      }
      // Still in step: the bytes after the passed-over packet are read as the next packet.
      Write(Bytes{44});
      EXPECT_EQ(Sent(nullptr), Bytes{254});
    }
  }
}

TEST_F(NetPhaseTest, SlowDynamicPacketWaitsUntilWhole) {
  stream->EnterLoadingPhase();
  // A shop's selling price: a four-byte head and four bytes of price.
  const Bytes packet = {38, 8, 0, 3, 0x39, 0x05, 0, 0};
  for (uint8_t byte : packet) {
    Write(Bytes{byte});
    Steps(1);
  }
  Steps(1);
  EXPECT_FALSE(IsQuitMessagePosted());
  // The whole packet reached its handler once.
  int seen = 0;
  for (const std::string& call : Calls(windows[CPythonNetworkStream::PHASE_WINDOW_GAME]))
    seen += call == "SetShopSellingPrice(1337,)";
  EXPECT_EQ(seen, 1);
}

TEST_F(NetPhaseTest, ClosedSocketInEveryPhaseReturnsToLogin) {
  void (CPythonNetworkStream::*entries[])() = {
      &CPythonNetworkStream::EnterOfflinePhase, &CPythonNetworkStream::EnterHandshakePhase,
      &CPythonNetworkStream::EnterLoginPhase,   &CPythonNetworkStream::EnterSelectPhase,
      &CPythonNetworkStream::EnterLoadingPhase, &CPythonNetworkStream::EnterGamePhase};
  for (auto entry : entries) {
    Attach();
    PyObject_SetAttrString(handler, "calls", PyList_New(0));
    ((*stream).*entry)();
    ::close(peer);
    peer = -1;
    Steps(2);
    EXPECT_TRUE(Has(HandlerCalls(), "SetLoginPhase()")) << stream->GetPhaseName();
    EXPECT_FALSE(stream->IsOnline());
  }
}

TEST_F(NetPhaseTest, PingIsAnsweredInEveryConnectedPhase) {
  struct SCase {
    void (CPythonNetworkStream::*entry)();
    bool session;
  };
  const SCase cases[] = {{&CPythonNetworkStream::EnterHandshakePhase, false},
                         {&CPythonNetworkStream::EnterSelectPhase, true},
                         {&CPythonNetworkStream::EnterLoadingPhase, true},
                         {&CPythonNetworkStream::EnterGamePhase, true}};
  for (const SCase& c : cases) {
    Attach();
    ((*stream).*c.entry)();
    if (c.session) stream->SetSecurityKeys(true, sessionRecv, sessionSend);
    Write(Wire(Bytes{44}, c.session ? sessionSend : nullptr));
    EXPECT_EQ(Sent(c.session ? sessionRecv : nullptr).at(0), 254) << stream->GetPhaseName();
  }
  // The login phase too, under the locale key.
  Attach();
  stream->EnterLoginPhase();
  Sent(loginKey);
  Write(Wire(Bytes{44}, loginKey));
  EXPECT_EQ(Sent(loginKey).at(0), 254);
}

TEST_F(NetPhaseTest, ServerThatNeverAnswersFreezesNothing) {
  for (int i = 0; i < 200; ++i) stream->Process();
  EXPECT_TRUE(stream->IsOnline());
  EXPECT_EQ(stream->GetPhaseName(), "OffLine");
}

// Until the character list, a game server that stays silent or stops mid-packet ends the connection
// after the answer time-out, and the login window hears that it did not answer (it was reached: the
// connection stood); once the player is the one to act, it does not.
TEST_F(NetPhaseTest, SilentGameServerFailsTheConnectionUntilTheCharacterList) {
  Bytes halfList = CharacterList(5);
  halfList.resize(500);
  struct SCase {
    const char* name;
    void (CPythonNetworkStream::*entry)();
    Bytes clear;
    Bytes underLoginKey;
    bool failsAfterTimeOut;
  };
  const SCase cases[] = {
      {"silent after the connect", nullptr, {}, {}, true},
      {"stops mid-handshake", nullptr, {253, 1, 255, 7, 0}, {}, true},
      {"answers the handshake, then nothing",
       nullptr,
       PacketWriter().U8(253).U8(1).U8(255).U32(7).U32(1000).U32(50).Get(),
       {},
       true},
      {"stops mid-list", &CPythonNetworkStream::EnterLoginPhase, {}, halfList, true},
      {"prompts the player for a card",
       &CPythonNetworkStream::EnterLoginPhase,
       {},
       PacketWriter().U8(116).U32(1).U32(2).Get(),
       false},
      {"waits in the selection", &CPythonNetworkStream::EnterSelectPhase, {}, {}, false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    Attach();
    stream->EnterOfflinePhase();
    CNetworkStreamTestAccess::RaiseConnected(*stream);
    if (c.entry) ((*stream).*c.entry)();
    PyObject_SetAttrString(windows[1], "calls", PyList_New(0));
    if (!c.clear.empty()) Write(c.clear);
    if (!c.underLoginKey.empty()) Write(Wire(c.underLoginKey, loginKey));
    Steps(4);
    g_nowMs += 14999;
    Steps(2);
    EXPECT_TRUE(stream->IsOnline());
    g_nowMs += 1;
    ::testing::internal::CaptureStderr();
    Steps(1);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(Has(Window(1), "OnLoginFailure('TIMEOUT',)"), c.failsAfterTimeOut);
    EXPECT_FALSE(Has(Window(1), "OnConnectFailure()"));
    EXPECT_EQ(stream->IsOnline(), !c.failsAfterTimeOut);
    EXPECT_EQ(log.find("no answer from the game server in 15 s") != std::string::npos, c.failsAfterTimeOut)
        << log;
    g_nowMs += 60000;
    Steps(2);
    EXPECT_EQ(stream->IsOnline(), !c.failsAfterTimeOut);
  }
}

// From the pick of a character until the game phase the server owes the client its answers again: a
// server silent for the answer time-out ends the connection, and the login window hears why before the
// handler goes back to it. While the client loads the world the server owes nothing.
TEST_F(NetPhaseTest, SilenceFromThePickUntilTheGamePhaseEndsTheConnection) {
  Bytes main(151, 0);
  main[0] = 15;
  PutU32(main.data() + 1, 77);
  struct SCase {
    const char* name;
    bool picks, loads, mainCharacter, entersGame;
    bool failsAfterTimeOut;
  };
  const SCase cases[] = {
      {"picked, and no loading phase comes", true, false, false, false, true},
      {"loading, and no main character comes", true, true, false, false, true},
      {"the client loads the world", true, true, true, false, false},
      {"the client entered, and no game phase comes", true, true, true, true, true},
      {"a direct entry loads, and no main character comes", false, true, false, false, true},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    Attach();
    stream->EnterOfflinePhase();
    CNetworkStreamTestAccess::RaiseConnected(*stream);
    stream->EnterSelectPhase();
    for (PyObject* o : {handler, windows[1], windows[4]}) PyObject_SetAttrString(o, "calls", PyList_New(0));
    // The selection waits on the player as long as it takes.
    g_nowMs += 60000;
    Steps(2);
    ASSERT_TRUE(stream->IsOnline());
    if (c.picks) {
      ASSERT_TRUE(stream->SendSelectCharacterPacket(0));
    }
    if (c.loads) stream->EnterLoadingPhase();
    if (c.mainCharacter) {
      Write(Wire(main, sessionSend));
      Steps(2);
      ASSERT_TRUE(Has(Window(4), "LoadData()"));
    }
    if (c.entersGame) {
      ASSERT_TRUE(stream->SendEnterGamePacket());
    }
    Steps(2);
    g_nowMs += 14999;
    Steps(2);
    EXPECT_TRUE(stream->IsOnline());
    g_nowMs += 1;
    ::testing::internal::CaptureStderr();
    Steps(1);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(stream->IsOnline(), !c.failsAfterTimeOut);
    EXPECT_EQ(Has(Window(1), "OnLoginFailure('TIMEOUT',)"), c.failsAfterTimeOut);
    EXPECT_EQ(Has(HandlerCalls(), "SetLoginPhase()"), c.failsAfterTimeOut);
    EXPECT_EQ(log.find("no answer from the game server in 15 s") != std::string::npos, c.failsAfterTimeOut)
        << log;
    EXPECT_FALSE(Has(Window(1), "OnConnectFailure()"));
  }
}

// Each request of the selection is owed its answer within the answer time-out, whatever else the server
// sends meanwhile: unanswered, the connection ends and the player hears why, as for a pick. Answered, the
// selection waits on the player again for as long as it takes.
TEST_F(NetPhaseTest, EveryRequestOfTheSelectionIsOwedItsAnswer) {
  Bytes created(177, 0);
  created[0] = 8;
  created[1] = 1;
  Bytes renamed(134, 0);
  renamed[0] = 107;
  PutU32(renamed.data() + 1, 10);
  static const uint8_t kStats[5] = {0, 5, 4, 3, 3};
  const auto create = [](CPythonNetworkStream& s) {
    return s.SendCreateCharacterPacket(1, "Dorin", 1, kStats);
  };
  const auto destroy = [](CPythonNetworkStream& s) { return s.SendDestroyCharacterPacket(0, "1234567"); };
  const auto rename = [](CPythonNetworkStream& s) { return s.SendChangeNamePacket(0, "Other"); };
  const auto empire = [](CPythonNetworkStream& s) { return s.SendSelectEmpirePacket(2); };
  struct SCase {
    const char* name;
    bool (*request)(CPythonNetworkStream&);
    Bytes answer;
  };
  const SCase cases[] = {
      {"create, created", create, created},       {"create, refused", create, Bytes{9, 1}},
      {"delete, deleted", destroy, Bytes{10, 0}}, {"delete, refused", destroy, Bytes{11}},
      {"rename, renamed", rename, renamed},       {"rename, refused", rename, Bytes{9, 1}},
      {"empire", empire, Bytes{90, 2}},
  };
  for (const SCase& c : cases) {
    for (const bool answered : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (answered ? "" : ", no answer"));
      Attach();
      stream->EnterOfflinePhase();
      CNetworkStreamTestAccess::RaiseConnected(*stream);
      stream->EnterSelectPhase();
      for (PyObject* o : {handler, windows[1]}) PyObject_SetAttrString(o, "calls", PyList_New(0));
      ASSERT_TRUE(c.request(*stream));
      Steps(2);
      // The server talks, but not of the request.
      g_nowMs += 5000;
      Write(Wire(Bytes{44}, sessionSend));
      Steps(2);
      g_nowMs += 5000;
      Write(Wire(answered ? c.answer : Bytes{44}, sessionSend));
      Steps(2);
      g_nowMs += 4999;
      Steps(2);
      EXPECT_TRUE(stream->IsOnline());
      g_nowMs += 1;
      ::testing::internal::CaptureStderr();
      Steps(1);
      const std::string log = ::testing::internal::GetCapturedStderr();
      EXPECT_EQ(stream->IsOnline(), answered);
      EXPECT_EQ(Has(Window(1), "OnLoginFailure('TIMEOUT',)"), !answered);
      EXPECT_EQ(Has(HandlerCalls(), "SetLoginPhase()"), !answered);
      EXPECT_EQ(log.find("no answer from the game server in 15 s to a request of phase Select") !=
                    std::string::npos,
                !answered)
          << log;
      g_nowMs += 60000;
      Steps(2);
      EXPECT_EQ(stream->IsOnline(), answered);
    }
  }
}

// A prompt of the login phase waits on the player for as long as it takes; once the player has answered
// it (the scripts answer prompts through the authentication connector), the server owes the client again.
TEST_F(NetPhaseTest, AnAnsweredPromptOwesTheServersAnswerAgain) {
  Attach();
  stream->EnterOfflinePhase();
  CNetworkStreamTestAccess::RaiseConnected(*stream);
  stream->EnterLoginPhase();
  PyObject_SetAttrString(windows[1], "calls", PyList_New(0));
  Write(Wire(PacketWriter().U8(116).U32(1).U32(2).Get(), loginKey));
  Steps(2);
  ASSERT_TRUE(Has(Window(1), "OnMatrixCard(0, 0, 0, 1, 0, 0, 0, 2)"));
  g_nowMs += 60000;
  Steps(2);
  ASSERT_TRUE(stream->IsOnline());
  CAccountConnector connector;
  EXPECT_FALSE(connector.SendChinaMatrixCardPacket("1234"));
  // The closed authentication connection keeps nothing for its next login.
  EXPECT_EQ(connector.GetSendPending(), 0);
  g_nowMs += 14999;
  Steps(2);
  EXPECT_TRUE(stream->IsOnline());
  g_nowMs += 1;
  ::testing::internal::CaptureStderr();
  Steps(1);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(stream->IsOnline());
  EXPECT_TRUE(Has(Window(1), "OnLoginFailure('TIMEOUT',)"));
  EXPECT_NE(log.find("no answer from the game server in 15 s in phase Login"), std::string::npos) << log;
}

// Bytes that cannot be framed before the game end the connection from this side, and the login window is
// told the client closed it over what the server sent, not that the server closed it.
TEST_F(NetPhaseTest, AnUnreadablePacketBeforeTheGameSaysTheClientClosedTheConnection) {
  const struct {
    const char* name;
    void (CPythonNetworkStream::*entry)();
    bool told;
  } cases[] = {
      {"before the handshake", nullptr, true},
      {"in the handshake", &CPythonNetworkStream::EnterHandshakePhase, true},
      {"loading", &CPythonNetworkStream::EnterLoadingPhase, true},
      {"in the game", &CPythonNetworkStream::EnterGamePhase, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Attach();
    stream->EnterOfflinePhase();
    CNetworkStreamTestAccess::RaiseConnected(*stream);
    if (c.entry) ((*stream).*c.entry)();
    for (PyObject* o : {handler, windows[1]}) PyObject_SetAttrString(o, "calls", PyList_New(0));
    Write(Bytes{96, 1, 2, 3});
    ::testing::internal::CaptureStderr();
    Steps(2);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(stream->IsOnline());
    EXPECT_NE(log.find("Unknown packet header: 96"), std::string::npos) << log;
    EXPECT_EQ(Has(Window(1), "OnLoginFailure('UNKNOWN',)"), c.told);
    EXPECT_TRUE(Has(HandlerCalls(), "SetLoginPhase()"));
  }
}

TEST_F(NetPhaseTest, WorldEntryWaitsForTheWorldToSettleOrTimesOut) {
  stream->EnterGamePhase();
  stream->StartGame();
  EXPECT_FALSE(Has(HandlerCalls(), "SetGamePhase()"));
  Steps(1);
  EXPECT_TRUE(Has(HandlerCalls(), "SetGamePhase()"));
  g_nowMs += 499;
  Steps(1);
  // A new actor breaks the settle: the wait starts again from zero.
  layer.SetActorsCreated(false);
  g_nowMs += 100;
  Steps(1);
  layer.SetActorsCreated(true);
  Steps(1);
  g_nowMs += 499;
  Steps(1);
  EXPECT_FALSE(Has(HandlerCalls(), "OnWorldEntryReady(0,)"));
  g_nowMs += 1;
  Steps(1);
  EXPECT_TRUE(Has(HandlerCalls(), "OnWorldEntryReady(0,)"));

  // Never settled: reported as timed out exactly at 30000 ms.
  PyObject_SetAttrString(handler, "calls", PyList_New(0));
  layer.SetPendingLoads(true);
  stream->StartGame();
  Write(Bytes{44});  // the server pings meanwhile, so the connection stays
  Steps(1);
  g_nowMs += 29999;
  Steps(1);
  EXPECT_FALSE(Has(HandlerCalls(), "OnWorldEntryReady(1,)"));
  g_nowMs += 1;
  Steps(1);
  EXPECT_TRUE(Has(HandlerCalls(), "OnWorldEntryReady(1,)"));
  layer.SetPendingLoads(false);
}

TEST_F(NetPhaseTest, MainCharacterPacketsAndTheMusicName) {
  struct SCase {
    uint8_t header;
    const char* music;
    uint32_t empire;
    const char* expectedMusic;
  };
  const SCase cases[] = {{15, "", 0, ""},
                         {137, "field.mp3", 2, "field.mp3"},
                         {137, "../../x.mp3", 2, ""},
                         {138, "c:evil.mp3", 3, ""}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.header);
    stream->EnterLoadingPhase();
    Bytes packet(c.header == 15 ? 151 : c.header == 137 ? 177 : 181, 0);
    packet[0] = c.header;
    PutU32(packet.data() + 1, 77);
    std::memset(packet.data() + 9, 'N', 129);  // a name with no terminator
    if (c.header != 15) {
      PutText(packet.data() + 138, 25, c.music);
      packet[packet.size() - 2] = static_cast<uint8_t>(c.empire);
    }
    Write(Wire(packet, nullptr));
    Steps(2);
    EXPECT_EQ(stream->GetMainActorVID(), 77u);
    EXPECT_EQ(stream->GetMainActorEmpire(), c.empire);
    EXPECT_EQ(CPythonNetworkStream::GetFieldMusicFileName(), c.expectedMusic);
    if (c.header != 138) {
      EXPECT_EQ(CPythonNetworkStream::GetFieldMusicVolume(), 1.0f);
    }
  }
  EXPECT_TRUE(Has(std::vector<std::string>(layer.GetCalls().begin(), layer.GetCalls().end()),
                  "SetPlayerName('" + std::string(129, 'N') + "')"));
}

// The main character's guild from its update is kept on the account slot of its name; the other slots
// keep theirs.
TEST_F(NetPhaseTest, TheMainCharactersGuildIsKeptOnItsAccountSlot) {
  stream->EnterSelectPhase();
  Write(Wire(CharacterList(5), sessionSend));
  Steps(2);
  stream->EnterLoadingPhase();
  Bytes main(151, 0);
  main[0] = 15;
  PutU32(main.data() + 1, 77);
  PutText(main.data() + 9, 129, "P2");
  Write(Wire(main, sessionSend));
  Steps(2);
  ASSERT_EQ(stream->GetMainActorVID(), 77u);
  stream->EnterGamePhase();
  PacketWriter update;
  update.U8(19).U32(77).U32(0).U32(0).U32(0).U32(0).U32(0).U8(100).U8(100).U8(0).U32(0).U32(0).U32(15);
  update.U16(0).U8(0).U32(0).U32(0).U8(0);
  Write(Wire(update.Get(), sessionSend));
  Steps(2);
  EXPECT_EQ(stream->GetGuildID(), 15u);
  for (uint32_t slot = 0; slot < 5; ++slot) {
    SCOPED_TRACE(slot);
    EXPECT_EQ(stream->GetAccountCharacterSlotDataInteger(slot, 12), slot == 2 ? 15 : 0);
  }
}

TEST_F(NetPhaseTest, RepeatedPhaseDoesNotRunItsLeaveFunctionAndPhaseSevenIsConsumed) {
  stream->EnterSelectPhase();
  Write(Wire(Bytes{253, 7, 44}, sessionSend));
  Steps(3);
  EXPECT_EQ(stream->GetPhaseName(), "Select");
  EXPECT_EQ(Sent(sessionRecv).at(0), 254);
}

// Server commands --------------------------------------------------------------------------------------

class CPositionedLayer : public CRecordingGameLayer {
 public:
  bool GetCharacterPosition(uint32_t vid, float position[3]) override {
    if (vid != 5 && vid != 6) return false;
    position[0] = 1, position[1] = 2, position[2] = 3;
    return true;
  }
};

TEST(NetServerCommand, CommandsReachTheGameWindowAndTheLayer) {
  PythonHarnessInitialize();
  CPositionedLayer layer;
  SetNetworkGameLayer(&layer);
  CPythonNetworkStream stream;
  PyObject* game = MakeRecorder();
  stream.SetPhaseWindow(CPythonNetworkStream::PHASE_WINDOW_GAME, game);
  ClearQuitMessage();
  layer.ClearCalls();

  stream.ServerCommand("cube open 7");
  stream.ServerCommand("cube OPEN 7");
  stream.ServerCommand("cube r_list 1 2 \"long name\"");
  stream.ServerCommand("ObserverMode 1");
  stream.ServerCommand("kiss 5");  // a missing VID does nothing
  stream.ServerCommand("slap 5 6");
  stream.ServerCommand("dance4 6");
  stream.ServerCommand("StoneDetect 5 2 90");
  stream.ServerCommand("StoneDetect 5 9 90");
  stream.ServerCommand("\"unclosed");
  stream.ServerCommand("mystery 1");
  EXPECT_FALSE(IsQuitMessagePosted());

  const auto calls = Calls(game);
  EXPECT_EQ(calls,
            (std::vector<std::string>{
                "BINARY_ServerCommand_Run('cube open 7',)", "BINARY_Cube_Open(7,)",
                "BINARY_ServerCommand_Run('cube OPEN 7',)",
                "BINARY_ServerCommand_Run('cube r_list 1 2 \"long name\"',)",
                "BINARY_Cube_ResultList(1, 'long name')", "BINARY_ServerCommand_Run('ObserverMode 1',)",
                "BINARY_BettingGuildWar_SetObserverMode(1,)", "BINARY_ServerCommand_Run('kiss 5',)",
                "BINARY_ServerCommand_Run('slap 5 6',)", "BINARY_ServerCommand_Run('dance4 6',)",
                "BINARY_ServerCommand_Run('StoneDetect 5 2 90',)",
                "BINARY_ServerCommand_Run('StoneDetect 5 9 90',)", "BINARY_ServerCommand_Run('\"unclosed',)",
                "BINARY_ServerCommand_Run('mystery 1',)"}));
  const std::vector<std::string> recorded(layer.GetCalls().begin(), layer.GetCalls().end());
  EXPECT_EQ(recorded, (std::vector<std::string>{
                          "SetObserverModeFlag(1)", "ActDualEmotion(5, 6, 321, 317)", "ActEmotion(6, 329)",
                          "CreateEffect('d:/drel work/effect/etc/compass/appear_middle.mse', 90.0)"}));
  Py_DECREF(game);
  SetNetworkGameLayer(nullptr);
}

TEST(NetServerCommand, BettingValuesAndEmoticonLimit) {
  CPythonNetworkStream stream;
  EXPECT_EQ(stream.GetBettingGuildWarValue("betting_money"), 0);
  EXPECT_EQ(stream.GetBettingGuildWarValue("OBSERVER"), 0);
  for (int i = 0; i < 128; ++i) EXPECT_TRUE(stream.RegisterEmoticonString("e"));
  EXPECT_FALSE(stream.RegisterEmoticonString("one too many"));
}

// The authentication connector -----------------------------------------------------------------------

class AccountConnectorTest : public NetPhaseTest {
 protected:
  void SetUp() override {
    NetPhaseTest::SetUp();
    StartConnector();
  }
  // A new connector on a new connection, waiting for the handshake.
  void StartConnector() {
    connector.reset();
    if (authPeer >= 0) ::close(authPeer);
    Py_XDECREF(connectorHandler);
    connector = std::make_unique<CAccountConnector>();
    connectorHandler = MakeRecorder();
    connector->SetHandler(connectorHandler);
    connector->SetLoginInfo(std::string(40, 'i'), std::string(20, 'p'));
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair), 0);
    NetworkKeys_MakeClientKey();
    CNetworkStreamTestAccess::AttachConnectedSocket(*connector, pair[0]);
    authPeer = pair[1];
    // The connection is up: the connector waits for the handshake.
    CNetworkStreamTestAccess::RaiseConnected(*connector);
  }
  void TearDown() override {
    connector.reset();
    if (authPeer >= 0) ::close(authPeer);
    Py_XDECREF(connectorHandler);
    NetPhaseTest::TearDown();
  }
  void AuthWrite(const Bytes& plain, const uint8_t* key) {
    const Bytes raw = key ? fake_peer::EncipherLikeFlush(plain, key) : plain;
    ASSERT_EQ(::write(authPeer, raw.data(), raw.size()), static_cast<ssize_t>(raw.size()));
  }
  Bytes AuthRead(const uint8_t* key) {
    for (int i = 0; i < 3; ++i) connector->Process();
    Bytes raw(4096);
    const ssize_t got = ::read(authPeer, raw.data(), raw.size());
    raw.resize(got > 0 ? static_cast<size_t>(got) : 0);
    if (key && !raw.empty()) XteaDecipherBlocks(raw.data(), raw.data(), key, static_cast<int>(raw.size()));
    return raw;
  }

  std::unique_ptr<CAccountConnector> connector;
  PyObject* connectorHandler = nullptr;
  int authPeer = -1;
};

TEST_F(AccountConnectorTest, LoginPacketIsCutAndLeavesUnderTheLocaleKeyNextStep) {
  AuthWrite(PacketWriter().U8(255).U32(1).U32(10).U32(5).U8(253).U8(10).Get(), nullptr);
  // One step reads the handshake (the phase test passed over it), the next the phase.
  connector->Process();
  connector->Process();
  EXPECT_EQ(connector->GetState(), CAccountConnector::STATE_AUTH);
  Bytes echo = AuthRead(nullptr);
  ASSERT_GE(echo.size(), 13u);
  EXPECT_EQ(Bytes(echo.begin(), echo.begin() + 13), PacketWriter().U8(255).U32(1).U32(20).U32(0).Get());
  Bytes login(echo.begin() + 13, echo.end());
  if (login.empty()) login = AuthRead(nullptr);
  ASSERT_EQ(login.size(), 72u);  // 65 bytes padded to whole blocks
  XteaDecipherBlocks(login.data(), login.data(), loginKey, 72);
  EXPECT_EQ(login[0], 111);
  EXPECT_EQ(GetText(login.data() + 1, 31), std::string(30, 'i'));
  EXPECT_EQ(GetText(login.data() + 32, 17), std::string(16, 'p'));
  EXPECT_EQ(0, std::memcmp(login.data() + 49, NetworkKeys_GetClientKey(), 16));
}

TEST_F(AccountConnectorTest, FillerIsSkippedAndPingsAnswered) {
  AuthWrite(Bytes{253, 10}, nullptr);
  connector->Process();
  AuthRead(loginKey);
  AuthWrite(Bytes{0, 0, 44}, loginKey);
  EXPECT_EQ(AuthRead(loginKey).at(0), 254);
  EXPECT_TRUE(connector->IsOnline());
}

// Servers that close, lie or fall silent: a close or a header the login cannot read fails the login at
// once; silence, whole or mid-packet, fails it when the answer time-out runs out and not a step before.
// The script learns which of these it was.
TEST_F(AccountConnectorTest, HostileServersEndTheLoginWithAFailure) {
  struct SCase {
    const char* name;
    Bytes clear;       // sent first, in the clear
    Bytes enciphered;  // then under the locale key (after phase 10)
    bool close;
    bool atOnce;
    const char* log;
    const char* failure;  // the handler's call
  };
  const char* closed = "OnLoginFailure('CLOSED',)";
  const char* unknown = "OnLoginFailure('UNKNOWN',)";
  const char* silent = "OnLoginFailure('TIMEOUT',)";
  const SCase cases[] = {
      {"closes before a word", {}, {}, true, true, "closed the connection", closed},
      {"closes mid-handshake", {253, 1, 255, 1, 2}, {}, true, true, "closed the connection", closed},
      {"closes after the login left", {253, 10}, {}, true, true, "closed the connection", closed},
      {"sends garbage", {0x9C, 0x31, 0xF0, 0x07, 0x55}, {}, false, true, "unknown header 156", unknown},
      {"sends a result in the clear", {150, 1, 0, 0, 0, 1}, {}, false, true, "unknown header 150", unknown},
      {"sends an unknown header after the login", {253, 10}, {99, 44}, false, true, "unknown header 99", unknown},
      {"stays silent", {}, {}, false, false, "no answer from the authentication server in 15 s", silent},
      {"stops mid-handshake", {255, 1, 2, 3, 4}, {}, false, false, "in 15 s", silent},
      {"stops mid-failure text", {253, 10}, {7, 'W', 'R'}, false, false, "in 15 s", silent},
      {"falls silent after a ping", {253, 10}, {44}, false, false, "in 15 s", silent},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    StartConnector();
    ::testing::internal::CaptureStderr();
    if (!c.clear.empty()) AuthWrite(c.clear, nullptr);
    for (int i = 0; i < 3; ++i) connector->Process();
    if (!c.enciphered.empty()) AuthWrite(c.enciphered, loginKey);
    if (c.close) {
      ::close(authPeer);
      authPeer = -1;
    }
    for (int i = 0; i < 3; ++i) connector->Process();
    if (!c.atOnce) {
      EXPECT_TRUE(Calls(connectorHandler).empty());
      g_nowMs += 14999;
      for (int i = 0; i < 3; ++i) connector->Process();
      EXPECT_TRUE(Calls(connectorHandler).empty());
      EXPECT_TRUE(connector->IsOnline());
      g_nowMs += 1;
      connector->Process();
    }
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(Calls(connectorHandler), std::vector<std::string>{c.failure});
    EXPECT_FALSE(connector->IsOnline());
    EXPECT_EQ(connector->GetState(), CAccountConnector::STATE_OFFLINE);
    EXPECT_NE(log.find(c.log), std::string::npos) << log;
    // Failing once is enough: the connector stays quiet afterwards.
    g_nowMs += 60000;
    for (int i = 0; i < 3; ++i) connector->Process();
    EXPECT_EQ(Calls(connectorHandler).size(), 1u);
  }
}

TEST_F(AccountConnectorTest, APromptWaitsForThePlayerAndTheTimeOutIsASetting) {
  AuthWrite(Bytes{253, 10}, nullptr);
  connector->Process();
  AuthWrite(PacketWriter().U8(116).U32(0x01020304).U32(0x0A0B0C0D).Get(), loginKey);
  connector->Process();
  // The player takes a minute over the card: the server owes nothing meanwhile.
  g_nowMs += 60000;
  for (int i = 0; i < 3; ++i) connector->Process();
  EXPECT_TRUE(connector->IsOnline());
  CKeySettings::Instance().Set("server_answer_timeout", "3");
  EXPECT_TRUE(connector->SendRunupMatrixCardPacket("1234"));
  g_nowMs += 2999;
  connector->Process();
  EXPECT_TRUE(connector->IsOnline());
  g_nowMs += 1;
  ::testing::internal::CaptureStderr();
  connector->Process();
  const std::string log = ::testing::internal::GetCapturedStderr();
  CKeySettings::Instance().Set("server_answer_timeout", "");
  EXPECT_FALSE(connector->IsOnline());
  EXPECT_NE(log.find("in 3 s"), std::string::npos) << log;
  EXPECT_TRUE(Has(Calls(connectorHandler), "OnLoginFailure('TIMEOUT',)"));
}

TEST_F(AccountConnectorTest, LoginResultHandsTheKeyToTheGameStream) {
  AuthWrite(Bytes{253, 10}, nullptr);
  connector->Process();
  AuthWrite(PacketWriter().U8(150).U32(0).U8(1).Get(), loginKey);
  connector->Process();
  EXPECT_FALSE(connector->IsOnline());
  EXPECT_EQ(connector->GetState(), CAccountConnector::STATE_OFFLINE);
  EXPECT_EQ(stream->GetLoginKey(), 0u);
}

TEST_F(AccountConnectorTest, ClosingAfterAMatrixAnswerRaisesOnExit) {
  AuthWrite(Bytes{253, 10}, nullptr);
  connector->Process();
  AuthWrite(PacketWriter().U8(116).U32(0x01020304).U32(0x0A0B0C0D).Get(), loginKey);
  connector->Process();
  EXPECT_TRUE(Has(Calls(connectorHandler), "OnMatrixCard(1, 2, 3, 4, 10, 11, 12, 13)"));
  EXPECT_TRUE(connector->SendChinaMatrixCardPacket("12345678"));
  ::close(authPeer);
  authPeer = -1;
  for (int i = 0; i < 3; ++i) connector->Process();
  EXPECT_TRUE(Has(Calls(connectorHandler), "OnExit()"));
}

// Without a valid login key, or when no session key can be drawn, the login never starts: nothing goes
// out, and the player is told the installation is damaged rather than sent under a key anyone knows.
TEST_F(AccountConnectorTest, NoValidKeyMeansNoLoginAndTheScriptIsTold) {
  static int s_failures = 0;
  struct SCase {
    const char* name;
    const char* loginKey;  // nullptr: as the test keys have it
    const char* authKey;
    NetworkKeysRandomSource random;
    const char* log;
  };
  const NetworkKeysRandomSource broken = [](void*, size_t, unsigned) -> long {
    errno = EIO;
    return -1;
  };
  const NetworkKeysRandomSource interrupted = [](void* buffer, size_t size, unsigned) -> long {
    if (s_failures++ % 2 == 0) {
      errno = EINTR;
      return -1;
    }
    std::memset(buffer, 0x5A, size);
    return static_cast<long>(size);
  };
  const SCase cases[] = {
      {"no login key", "", nullptr, nullptr, "locale_key_drel must be 16 characters"},
      {"a login key one character short", "fifteen-chars-k", nullptr, nullptr, "locale_key_drel"},
      {"a login key one character long", "seventeen-chars-k", nullptr, nullptr, "locale_key_drel"},
      {"no client-key cipher", nullptr, "", nullptr, "auth_key_string must be 32 characters"},
      {"a random source that fails", nullptr, nullptr, broken, "random source failed"},
      {"a random source interrupted now and then", nullptr, nullptr, interrupted, nullptr},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    fake_peer::UseTestKeys();
    if (c.loginKey) CKeySettings::Instance().Set("locale_key_drel", c.loginKey);
    if (c.authKey) CKeySettings::Instance().Set("auth_key_string", c.authKey);
    NetworkKeys_SetRandomSourceForTest(c.random);
    NetworkKeys_ResetForTest();
    CAccountConnector refusing;
    PyObject* recorder = MakeRecorder();
    refusing.SetHandler(recorder);
    refusing.SetLoginInfo("victim", "S3cretPassw0rd");
    ::testing::internal::CaptureStderr();
    const bool started = refusing.Connect("127.0.0.1", 1, "127.0.0.1", 1);
    const std::string log = ::testing::internal::GetCapturedStderr();
    NetworkKeys_SetRandomSourceForTest(nullptr);
    if (!c.log) {
      EXPECT_TRUE(started);
      EXPECT_TRUE(NetworkKeys_HasClientKey());
      EXPECT_TRUE(Calls(recorder).empty());
    } else {
      EXPECT_FALSE(started);
      EXPECT_FALSE(NetworkKeys_HasClientKey());
      EXPECT_FALSE(CNetworkStreamTestAccess::HasSocket(refusing));
      EXPECT_EQ(Calls(recorder), std::vector<std::string>{"OnLoginFailure('NOKEY',)"});
      EXPECT_NE(log.find(c.log), std::string::npos) << log;
      EXPECT_EQ(log.find("S3cret"), std::string::npos);
    }
    refusing.Disconnect();
    Py_DECREF(recorder);
  }
  fake_peer::UseTestKeys();
}

// The key can also go missing between the connect and the server's login phase (a locale forced in
// between): the login packet is not built, and nothing but the handshake echo leaves.
TEST_F(AccountConnectorTest, AKeyLostBeforeTheLoginPhaseSendsNothing) {
  Locale_SetNameAndPath("we_korea", "locale/we_korea");
  CKeySettings::Instance().Set("locale_key_we_korea", "");
  ::testing::internal::CaptureStderr();
  AuthWrite(Bytes{253, 10}, nullptr);
  const Bytes sent = AuthRead(nullptr);
  const std::string log = ::testing::internal::GetCapturedStderr();
  Locale_SetNameAndPath("drel", "locale/drel");
  fake_peer::UseTestKeys();
  EXPECT_TRUE(sent.empty());
  EXPECT_FALSE(connector->IsOnline());
  EXPECT_EQ(Calls(connectorHandler), std::vector<std::string>{"OnLoginFailure('NOKEY',)"});
  EXPECT_NE(log.find("locale_key_we_korea must be 16 characters"), std::string::npos) << log;
}

// A server whose game logic hangs while its network loop goes on: every wait before the game, on the game
// stream and on the authentication connection, still ends when the answer time-out has run since the last
// progress, and the player hears why and gets the login back as from a silent server. Each wait meets every
// packet its phase reads, the same one every second: a packet that repeats what came, names the phase the
// client is in or one it does not know, or says anything else unasked keeps the connection, not the wait;
// only the first answer to the client's own request starts the wait once more. A prompt, or the main
// character while the world is not loaded, turns the wait to the player, and the answer to a request of the
// selection ends it (the selection waits on the player again); the authentication's answer ends the login.
using PreGameWaitTest = AccountConnectorTest;

TEST_F(PreGameWaitTest, OnlyProgressRestartsAWaitBeforeTheGame) {
  Bytes main(151, 0);
  main[0] = 15;
  PutU32(main.data() + 1, 77);
  static const uint8_t kStats[5] = {0, 5, 4, 3, 3};
  const auto connected = [this] {
    Attach();
    stream->EnterOfflinePhase();
    stream->SetLoginKey(0);
    CNetworkStreamTestAccess::RaiseConnected(*stream);
  };
  const auto loginSent = [this, connected] {
    connected();
    stream->EnterLoginPhase();
    Steps(2);
  };
  const auto inSelection = [this, connected] {
    connected();
    stream->EnterSelectPhase();
  };
  const auto picked = [this, inSelection] {
    inSelection();
    ASSERT_TRUE(stream->SendSelectCharacterPacket(0));
    Steps(2);
  };
  const auto loading = [this, picked] {
    picked();
    Write(Wire(Bytes{253, 4}, sessionSend));
    Steps(2);
    ASSERT_EQ(stream->GetPhaseName(), "Loading");
  };
  const auto authLoginSent = [this] {
    AuthWrite(Bytes{253, 10}, nullptr);
    for (int i = 0; i < 3; ++i) connector->Process();
    ASSERT_EQ(connector->GetState(), CAccountConnector::STATE_AUTH);
  };

  enum EOutcome {
    kEnds,                // 15 s after the wait began
    kEndsAfterTheAnswer,  // 15 s after the first of them, the answer the client waited for
    kWaitsOnThePlayer,    // not while the player (or the client's loading) is waited on
    kEndsWithTheAnswer,   // the authentication's answer ends the login with the server's own word
  };
  struct SPacket {
    const char* name;
    Bytes bytes;
    EOutcome outcome;
  };
  using Packets = std::vector<SPacket>;
  const auto phase = [](uint8_t which) { return Bytes{253, which}; };
  const Bytes ping{44};
  const Bytes handshake = PacketWriter().U8(255).U32(7).U32(1000).U32(50).Get();
  const auto sized = [](uint8_t header, size_t size) {
    Bytes packet(size, 0);
    packet[0] = header;
    return packet;
  };
  const Bytes refusal = PacketWriter().U8(7).Raw(fake_peer::TextField("WRONGPWD", 9)).Get();
  const Bytes card = PacketWriter().U8(116).U32(1).U32(2).Get();
  const Bytes quiz = PacketWriter().U8(201).Raw(fake_peer::TextField("QUIZ", 9)).Get();
  const auto unasked = [&](uint8_t current) -> Packets {
    return {{"a phase it does not know", phase(7), kEnds},
            {"the phase that sends the player back", phase(0), kEnds},
            {"the phase it is in", phase(current), kEnds}};
  };
  const auto with = [](Packets packets, const Packets& more) {
    packets.insert(packets.end(), more.begin(), more.end());
    return packets;
  };
  const Packets offlineReads = {{"a phase it does not know", phase(7), kEnds},
                                {"the phase that sends the player back", phase(0), kEnds}};
  const Packets handshakeReads = with(unasked(1), {{"a handshake", handshake, kEnds},
                                                   {"the dropped packet", sized(254, 7), kEnds},
                                                   {"a ping", ping, kEnds}});
  const auto loginReads = [&](EOutcome answer) {
    return with(unasked(2), {{"a ping", ping, kEnds},
                             {"the empire", Bytes{90, 2}, kEnds},
                             {"a login key", Bytes{118, 1, 0, 0, 0}, kEnds},
                             {"the list of three", CharacterList(3), answer},
                             {"the list of five", CharacterList(5), answer},
                             {"a refusal", refusal, answer},
                             {"a passpod refusal", sized(203, 130), answer},
                             {"a card", card, kWaitsOnThePlayer},
                             {"a quiz", quiz, kWaitsOnThePlayer},
                             {"a passpod", Bytes{202}, kWaitsOnThePlayer}});
  };
  Bytes renamed(134, 0);
  renamed[0] = 107;
  PutU32(renamed.data() + 1, 10);
  Bytes created = sized(8, 177);
  created[1] = 1;
  // What the selection reads; `answers` names the packets that answer the request owed.
  const auto selectReads = [&](std::vector<std::string> answers) {
    Packets packets = with(unasked(3), {{"a ping", ping, kEnds},
                                        {"the list of three", CharacterList(3), kEnds},
                                        {"the list of five", CharacterList(5), kEnds},
                                        {"created", created, kEnds},
                                        {"refused", Bytes{9, 1}, kEnds},
                                        {"deleted", Bytes{10, 0}, kEnds},
                                        {"not deleted", Bytes{11}, kEnds},
                                        {"the dropped packet", sized(17, 25), kEnds},
                                        {"the empire", Bytes{90, 2}, kEnds},
                                        {"renamed", renamed, kEnds},
                                        {"a handshake", handshake, kEnds},
                                        {"the handshake's end", Bytes{252}, kEnds}});
    for (SPacket& packet : packets)
      if (std::find(answers.begin(), answers.end(), packet.name) != answers.end())
        packet.outcome = kWaitsOnThePlayer;
    return packets;
  };
  const auto loadingReads = [&](EOutcome mainCharacter) {
    Bytes gameThenMain = fake_peer::SmallPacket(5);
    gameThenMain.insert(gameThenMain.end(), main.begin(), main.end());
    const auto mainAs = [&](uint8_t header, size_t size) {
      Bytes packet = sized(header, size);
      PutU32(packet.data() + 1, 77);
      return packet;
    };
    return with(unasked(4), {{"a ping", ping, kEnds},
                             {"the points", sized(16, 2041), kEnds},
                             {"a game packet", fake_peer::SmallPacket(5), kEnds},
                             {"the main character", main, mainCharacter},
                             {"the main character with the empire", mainAs(113, 152), mainCharacter},
                             {"the main character with music", mainAs(137, 177), mainCharacter},
                             {"the main character with music and volume", mainAs(138, 181), mainCharacter},
                             {"a game packet, then the main character", gameThenMain, mainCharacter}});
  };
  const auto authHandshakeReads = [&] {
    return Packets{{"the handshake phase again", phase(1), kEnds},
                   {"a phase it does not know", phase(7), kEnds},
                   {"a handshake", handshake, kEnds},
                   {"a ping", ping, kEnds}};
  };
  const auto authReads = [&] {
    return Packets{{"the login phase again", phase(10), kEnds},
                   {"a phase it does not know", phase(7), kEnds},
                   {"a handshake", handshake, kEnds},
                   {"a ping", ping, kEnds},
                   {"filler", Bytes{0}, kEnds},
                   {"the result", PacketWriter().U8(150).U32(9).U8(0).Get(), kEndsWithTheAnswer},
                   {"a refusal", refusal, kEndsWithTheAnswer},
                   {"a card", card, kWaitsOnThePlayer},
                   {"a quiz", quiz, kWaitsOnThePlayer},
                   {"a passpod", Bytes{202}, kWaitsOnThePlayer}};
  };

  struct SWait {
    const char* name;
    std::function<void()> reach;  // brings the connection to its wait
    const uint8_t* key;           // what the server's bytes go under (null: in the clear)
    bool authentication;          // the authentication connection waits, not the game stream
    bool backToLogin;             // the handler is asked for the login window (it is no longer shown)
    Packets packets;
  };
  const SWait waits[] = {
      {"connected, no phase", connected, nullptr, false, false, offlineReads},
      {"handshake phase, no handshake",
       [&] {
         connected();
         Write(Bytes{253, 1});
         Steps(2);
       },
       nullptr, false, false, handshakeReads},
      {"handshake answered, no login phase",
       [&] {
         connected();
         Write(PacketWriter().U8(253).U8(1).U8(255).U32(7).U32(1000).U32(50).Get());
         Steps(4);
       },
       nullptr, false, false, handshakeReads},
      {"login sent, no answer", loginSent, loginKey, false, false, loginReads(kEndsAfterTheAnswer)},
      {"character list came, no selection",
       [&] {
         loginSent();
         Write(Wire(CharacterList(5), loginKey));
         Steps(2);
       },
       loginKey, false, false, loginReads(kEnds)},
      {"card answered, no answer",
       [&] {
         loginSent();
         Write(Wire(card, loginKey));
         Steps(2);
         connector->SendChinaMatrixCardPacket("1234");
       },
       loginKey, false, false, loginReads(kEndsAfterTheAnswer)},
      {"picked, no loading phase", picked, sessionSend, false, true, selectReads({})},
      {"loading, no main character", loading, sessionSend, false, true, loadingReads(kWaitsOnThePlayer)},
      {"world loaded and entered, no game phase",
       [&] {
         loading();
         Write(Wire(main, sessionSend));
         Steps(2);
         ASSERT_TRUE(stream->SendEnterGamePacket());
       },
       sessionSend, false, true, loadingReads(kEnds)},
      {"character created, no answer",
       [&] {
         inSelection();
         ASSERT_TRUE(stream->SendCreateCharacterPacket(1, "Dorin", 1, kStats));
       },
       sessionSend, false, true, selectReads({"created", "refused"})},
      {"character deleted, no answer",
       [&] {
         inSelection();
         ASSERT_TRUE(stream->SendDestroyCharacterPacket(0, "1234567"));
       },
       sessionSend, false, true, selectReads({"deleted", "not deleted"})},
      {"character renamed, no answer",
       [&] {
         inSelection();
         ASSERT_TRUE(stream->SendChangeNamePacket(0, "Other"));
       },
       sessionSend, false, true, selectReads({"renamed", "refused"})},
      {"empire picked, no answer",
       [&] {
         inSelection();
         ASSERT_TRUE(stream->SendSelectEmpirePacket(2));
       },
       sessionSend, false, true, selectReads({"the empire"})},
      {"authentication connected, no handshake", [] {}, nullptr, true, false, authHandshakeReads()},
      {"authentication login sent, no result", authLoginSent, loginKey, true, false, authReads()},
      {"authentication card answered, no result",
       [&] {
         authLoginSent();
         AuthWrite(card, loginKey);
         // The card's padding is read a byte a step.
         for (int i = 0; i < 10; ++i) connector->Process();
         ASSERT_TRUE(connector->SendChinaMatrixCardPacket("1234"));
       },
       loginKey, true, false, authReads()},
  };
  for (const SWait& wait : waits) {
    for (const SPacket& packet : wait.packets) {
      SCOPED_TRACE(std::string(wait.name) + ", sent every second: " + packet.name);
      // Only the connection under test is online.
      connector.reset();
      if (wait.authentication)
        StartConnector();
      else
        connector = std::make_unique<CAccountConnector>();
      // The connector drew a new session key.
      std::memcpy(sessionSend, NetworkKeys_GetEncipheredClientKey(), 16);
      std::memcpy(sessionRecv, NetworkKeys_GetClientKey(), 16);
      wait.reach();
      const auto online = [&] { return wait.authentication ? connector->IsOnline() : stream->IsOnline(); };
      ASSERT_TRUE(online());
      ::testing::internal::CaptureStderr();
      int endedAfter = 0;
      for (int second = 1; second <= 60 && endedAfter == 0; ++second) {
        // What the step that ends the wait raises is all that is kept.
        for (PyObject* o : {handler, windows[1], connectorHandler}) script_recorder::Forget(o);
        g_nowMs += 1000;
        if (wait.authentication) {
          AuthWrite(packet.bytes, wait.key);
          for (int i = 0; i < 3; ++i) connector->Process();
        } else {
          Write(Wire(packet.bytes, wait.key));
          Steps(2);
        }
        if (!online()) endedAfter = second;
      }
      const std::string log = ::testing::internal::GetCapturedStderr();
      const std::vector<std::string> told = wait.authentication ? Calls(connectorHandler) : Window(1);
      const bool timedOut = Has(told, "OnLoginFailure('TIMEOUT',)");
      switch (packet.outcome) {
        case kWaitsOnThePlayer:
          EXPECT_EQ(endedAfter, 0);
          EXPECT_FALSE(timedOut);
          continue;
        case kEndsWithTheAnswer:
          EXPECT_EQ(endedAfter, 1) << ::testing::PrintToString(told);
          EXPECT_FALSE(timedOut);
          EXPECT_EQ(told.size(), 1u);
          continue;
        case kEnds:
          EXPECT_EQ(endedAfter, 15);
          break;
        case kEndsAfterTheAnswer:
          EXPECT_EQ(endedAfter, 16);
          break;
      }
      EXPECT_TRUE(timedOut);
      if (wait.authentication) {
        EXPECT_NE(log.find("no answer from the authentication server in 15 s"), std::string::npos) << log;
      } else {
        EXPECT_NE(log.find("no answer from the game server in 15 s"), std::string::npos) << log;
        // The phase that sends the player back asks for the login window by itself, once a second.
        const std::vector<std::string> calls = HandlerCalls();
        const auto backs = std::count(calls.begin(), calls.end(), "SetLoginPhase()");
        EXPECT_EQ(backs, (packet.bytes == phase(0) ? 1 : 0) + (wait.backToLogin ? 1 : 0));
      }
    }
  }
}

TEST(NetworkKeys, TwoConnectsDrawTwoClientKeysAndLocalesPickTheirCipher) {
  fake_peer::UseTestKeys();
  NetworkKeys_MakeClientKey();
  uint8_t first[16];
  std::memcpy(first, NetworkKeys_GetClientKey(), 16);
  NetworkKeys_MakeClientKey();
  EXPECT_NE(0, std::memcmp(first, NetworkKeys_GetClientKey(), 16));
  uint8_t drel[16], other[16];
  Locale_SetNameAndPath("drel", "locale/drel");
  NetworkKeys_GetClientKeyCipherKey(drel);
  EXPECT_EQ(0, std::memcmp(drel, "testauthenticati", 16));
  Locale_SetNameAndPath("we_korea", "locale/we_korea");
  NetworkKeys_GetClientKeyCipherKey(other);
  EXPECT_NE(0, std::memcmp(drel, other, 16));
  uint8_t login[16];
  NetworkKeys_GetLoginKey(login);
  EXPECT_EQ(0, std::memcmp(login, "testlocalekey-02", 16));
  Locale_SetNameAndPath("drel", "locale/drel");
}

}  // namespace

// Entering the character selection fetches the guild marks, at most every three minutes: across the program
// clock's wrap after 49.7 days too, and the first whenever it comes, past the 24.8 days after which the
// clock's readings look negative as signed numbers.
TEST_F(NetPhaseTest, MarkDownloadsKeepTheirIntervalAcrossTheClocksWrap) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 8), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  CGuildMarkDownloader downloader;
  struct SStep {
    const char* name;
    uint32_t at;
    bool fetches;
  } steps[] = {
      {"the first, 24.8 days in", 0x80000010u, true},
      {"a minute later", 0x80000010u + 60000u, false},
      {"three minutes before the wrap", 0u - 185000u, true},
      {"two minutes later, before the wrap", 0u - 65000u, false},
      {"three minutes and five seconds later, past the wrap", 5000u, true},
      {"a minute after that", 65000u, false},
  };
  for (const SStep& step : steps) {
    SCOPED_TRACE(step.name);
    g_nowMs += uint32_t(step.at - XJTimer_GetMSec());
    ASSERT_EQ(XJTimer_GetMSec(), step.at);
    stream = std::make_unique<CPythonNetworkStream>();
    stream->SetRecvBufferSize(8192);
    stream->SetSendBufferSize(4096);
    for (int i = 0; i < 7; ++i) stream->SetPhaseWindow(i, windows[i]);
    stream->SetHandler(handler);
    stream->SetMarkServer("127.0.0.1", ntohs(address.sin_port));
    Attach();
    Write(Bytes{253, 3});
    Steps(1);
    ASSERT_EQ(stream->GetPhaseName(), "Select");
    bool send = false;
    EXPECT_EQ(downloader.GetSocketToWatch(&send) >= 0, step.fetches);
    downloader.Close();
  }
  stream.reset();
  ::close(listener);
}

// The mark downloader against packets that lie -----------------------------------------------------------

class MarkDownloaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_peer::UseTestKeys();
    Locale_SetNameAndPath("drel", "locale/drel");
    NetworkKeys_GetLoginKey(key);
    char pattern[] = "/tmp/qv_marks_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder = pattern;
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof(cwd)), nullptr);
    previous = cwd;
    ASSERT_EQ(::chdir(folder.c_str()), 0);
    lzo = std::make_unique<CLZO>();
    marks = std::make_unique<CGuildMarkManager>();
    downloader = std::make_unique<CGuildMarkDownloader>();
  }
  void TearDown() override {
    downloader.reset();
    marks.reset();
    lzo.reset();
    if (peer >= 0) ::close(peer);
    if (::chdir(previous.c_str()) != 0) ADD_FAILURE();
    RemoveDirectoryTree(folder.c_str());
  }
  // Connects the downloader to a socket pair, past the handshake and the ready phase.
  void Start(bool staysOpen = true) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair), 0);
    CNetworkStreamTestAccess::AttachConnectedSocket(*downloader, pair[0]);
    CNetworkStreamTestAccess::RaiseConnected(*downloader);
    if (peer >= 0) ::close(peer);
    peer = pair[1];
    const Bytes hello = PacketWriter().U8(255).U32(1).U32(0).U32(0).U8(253).U8(2).Get();
    ASSERT_EQ(::write(peer, hello.data(), hello.size()), static_cast<ssize_t>(hello.size()));
    for (int i = 0; i < 3; ++i) downloader->Process();
    if (staysOpen) {
      ASSERT_TRUE(downloader->IsSecurityMode());
    }
  }
  void Deliver(const Bytes& plain) {
    const Bytes wire = fake_peer::EncipherLikeFlush(plain, key);
    // A packet longer than the socket holds goes in pieces, the downloader reading between them.
    size_t sent = 0;
    for (int turn = 0; sent < wire.size() && turn < 10000; ++turn) {
      const ssize_t n = ::send(peer, wire.data() + sent, wire.size() - sent, MSG_NOSIGNAL);
      if (n > 0) {
        sent += size_t(n);
      } else {
        ASSERT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << std::strerror(errno);
        downloader->Process();
      }
    }
    ASSERT_EQ(sent, wire.size());
    for (int i = 0; i < 4; ++i) downloader->Process();
  }

  uint8_t key[16];
  std::string folder, previous;
  std::unique_ptr<CLZO> lzo;
  std::unique_ptr<CGuildMarkManager> marks;
  std::unique_ptr<CGuildMarkDownloader> downloader;
  int peer = -1;
};

TEST_F(MarkDownloaderTest, PacketsThatLieEndTheConnection) {
  struct SCase {
    const char* name;
    Bytes packet;
  };
  const SCase cases[] = {
      {"list count beyond its size", PacketWriter().U8(102).U32(11).U16(5).U16(1).U16(1).Get()},
      {"list size below its head", PacketWriter().U8(102).U32(3).U16(0).Get()},
      {"list larger than the buffer", PacketWriter().U8(102).U32(0x7FFFFFFF).U16(0).Get()},
      {"blocks of image 9", PacketWriter().U8(100).U32(10).U8(9).U32(0).Get()},
      {"block past its packet", PacketWriter().U8(100).U32(20).U8(0).U32(1).U8(0).U32(500).Zeros(5).Get()},
      {"block index 80", PacketWriter().U8(100).U32(16).U8(0).U32(1).U8(80).U32(1).U8(0).Get()},
      {"symbol shorter than its head", PacketWriter().U8(133).U16(3).U32(5).Get()},
      {"header the server never sends", Bytes{101}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    downloader->ConnectMarks(CSocketAddress(), 11, 22);
    Start();
    ::testing::internal::CaptureStderr();
    Deliver(c.packet);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(downloader->IsOnline());
    EXPECT_EQ(downloader->GetState(), CGuildMarkDownloader::STATE_OFFLINE);
    // Every refusal says why.
    EXPECT_FALSE(log.empty());
    if (c.packet[0] == 101) {
      EXPECT_NE(log.find("CGuildMarkDownloader: unknown header 101"), std::string::npos) << log;
    }
  }
}

TEST_F(MarkDownloaderTest, MarksOnlyInImageOneFinishWithoutBlocks) {
  downloader->ConnectMarks(CSocketAddress(), 11, 22);
  Start();
  Deliver(PacketWriter().U8(102).U32(11).U16(1).U16(3).U16(1300).Get());
  // The mark lies in image 1, so the first request is for image 0, which does not exist: done.
  EXPECT_EQ(marks->GetMarkImageCount(), 1u);
  EXPECT_FALSE(downloader->IsOnline());
  EXPECT_EQ(marks->GetMarkID(3), 1300u);
}

// A mark list may name every guild id there is; the guilds kept are as many as there are marks, the first
// named, and the log says once that the rest were left out.
TEST_F(MarkDownloaderTest, AMarkListOfEveryGuildKeepsAsManyGuildsAsThereAreMarks) {
  downloader->ConnectMarks(CSocketAddress(), 11, 22);
  Start();
  constexpr uint32_t kGuilds = 65535, kMarks = guild_mark::kMaxMarkID + 1;
  PacketWriter list;
  list.U8(102).U32(7 + 4 * kGuilds).U16(uint16_t(kGuilds));
  for (uint32_t guild = 0; guild < kGuilds; ++guild) list.U16(uint16_t(guild)).U16(uint16_t(guild % kMarks));
  ::testing::internal::CaptureStderr();
  Deliver(list.Get());
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(downloader->IsOnline()) << log.substr(0, 2000);
  EXPECT_EQ(marks->GetMarkID(0), 0u);
  EXPECT_EQ(marks->GetMarkID(kMarks - 1), kMarks - 1);
  EXPECT_EQ(marks->GetMarkID(kMarks), CGuildMarkManager::INVALID_MARK_ID);
  EXPECT_EQ(marks->GetMarkID(kGuilds - 1), CGuildMarkManager::INVALID_MARK_ID);
  size_t told = 0;
  for (size_t at = log.find("Guilds with a mark: at most 6400"); at != std::string::npos;
       at = log.find("Guilds with a mark", at + 1))
    ++told;
  EXPECT_EQ(told, 1u) << log.substr(0, 2000);
}

// The server answers only what was asked, once: anything else ends the connection before a byte of it
// reaches the disk, and the task ends by itself once everything asked for has come.
TEST_F(MarkDownloaderTest, OnlyWhatWasAskedForIsTakenAndTheTaskEndsWhenAllHasCome) {
  auto symbol = [](uint32_t guild, size_t size) {
    return PacketWriter().U8(133).U16(static_cast<uint16_t>(7 + size)).U32(guild).Raw(Bytes(size, 'J')).Get();
  };
  const Bytes list = PacketWriter().U8(102).U32(11).U16(1).U16(3).U16(5).Get();
  struct SCase {
    const char* name;
    bool symbols;
    std::vector<uint32_t> asked;
    std::vector<Bytes> packets;
    std::vector<std::string> files;
    bool online;  // still waiting for more
    const char* log;
  };
  const SCase cases[] = {
      {"a symbol of a guild not asked for", true, {7}, {symbol(1000000, 60000)}, {}, false, "nobody asked for"},
      {"the symbol asked for ends the task", true, {7}, {symbol(7, 100)}, {"mark/10/007.jpg"}, false, ""},
      {"an empty symbol writes no file", true, {7}, {symbol(7, 0)}, {}, false, ""},
      {"one of two symbols keeps the task", true, {7, 9}, {symbol(9, 10)}, {"mark/10/009.jpg"}, true, ""},
      {"the same symbol twice", true, {7, 9}, {symbol(7, 10), symbol(7, 10)}, {"mark/10/007.jpg"}, false,
       "guild 7 nobody asked for"},
      {"a symbol larger than any upload", true, {7}, {symbol(7, 65521)}, {}, false, "too large"},
      {"a symbol on a mark task", false, {}, {symbol(7, 10)}, {}, false, "nobody asked for"},
      {"blocks on a symbol task", true, {7}, {PacketWriter().U8(100).U32(10).U8(0).U32(0).Get()}, {}, false,
       "blocks of image 0 nobody asked for"},
      {"a mark list on a symbol task", true, {7}, {list}, {}, false, "a mark list nobody asked for"},
      {"a second mark list", false, {}, {list, list}, {}, false, "a mark list nobody asked for"},
      {"blocks of another image than the one asked for", false, {},
       {list, PacketWriter().U8(100).U32(10).U8(2).U32(0).Get()}, {}, false, "blocks of image 2 nobody asked for"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    RemoveDirectoryTree("mark");
    // Each case is a run of its own: the downloader remembers the guilds it asked for.
    downloader = std::make_unique<CGuildMarkDownloader>();
    if (c.symbols)
      downloader->ConnectSymbols(CSocketAddress(), 0, 0, c.asked);
    else
      downloader->ConnectMarks(CSocketAddress(), 11, 22);
    Start();
    ::testing::internal::CaptureStderr();
    for (const Bytes& packet : c.packets) Deliver(packet);
    // The cipher's zero padding takes a step a byte.
    for (int i = 0; i < 16; ++i) downloader->Process();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(downloader->IsOnline(), c.online);
    EXPECT_NE(log.find(c.log), std::string::npos) << log;
    std::vector<std::string> files;
    if (std::filesystem::exists("mark/10"))
      for (const auto& entry : std::filesystem::directory_iterator("mark/10"))
        files.push_back(entry.path().string());
    EXPECT_EQ(files, c.files);
    downloader->Disconnect();
  }
  // With nothing to ask for, nothing connects and a task under way goes on: no guild at all, or only
  // guilds asked for a moment ago.
  downloader = std::make_unique<CGuildMarkDownloader>();
  EXPECT_TRUE(downloader->ConnectSymbols(CSocketAddress(), 0, 0, {}));
  EXPECT_EQ(downloader->GetState(), CGuildMarkDownloader::STATE_OFFLINE);
  downloader->ConnectSymbols(CSocketAddress(), 0, 0, {7, 9});
  Start();
  for (const std::vector<uint32_t>& guilds : {std::vector<uint32_t>{}, std::vector<uint32_t>{9, 7}}) {
    EXPECT_TRUE(downloader->ConnectSymbols(CSocketAddress(), 0, 0, guilds));
    EXPECT_TRUE(downloader->IsOnline());
    EXPECT_EQ(downloader->GetState(), CGuildMarkDownloader::STATE_WORKING);
  }
}

// However many symbols the client asks for, the symbols write no more than their budget.
TEST_F(MarkDownloaderTest, SymbolsWriteNoMoreThanTheirBudget) {
  std::vector<uint32_t> asked;
  for (uint32_t guild = 1; guild <= 70; ++guild) asked.push_back(guild);
  downloader->ConnectSymbols(CSocketAddress(), 0, 0, asked);
  Start();
  const size_t size = 65520;
  size_t delivered = 0;
  ::testing::internal::CaptureStderr();
  for (uint32_t guild = 1; guild <= 70 && downloader->IsOnline(); ++guild, ++delivered)
    Deliver(PacketWriter().U8(133).U16(static_cast<uint16_t>(7 + size)).U32(guild).Raw(Bytes(size, 'J')).Get());
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(downloader->IsOnline());
  uintmax_t written = 0;
  for (const auto& entry : std::filesystem::directory_iterator("mark/10")) written += entry.file_size();
  EXPECT_LE(written, CGuildMarkDownloader::kSymbolBytesPerWindow);
  EXPECT_EQ(written, CGuildMarkDownloader::kSymbolBytesPerWindow / size * size);
  EXPECT_NE(log.find("beyond the symbol budget"), std::string::npos) << log;
}

class CGameMasterLayer : public CRecordingGameLayer {
 public:
  bool IsMainCharacterGameMaster() override { return true; }
  bool SetShadowSunDirection(float direction, float elevation) override {
    if (direction < 0 || direction > 359 || elevation < 5 || elevation > 89) return false;
    m_direction = direction, m_elevation = elevation;
    return true;
  }
  void GetShadowSunDirection(float* direction, float* elevation) override {
    *direction = m_direction, *elevation = m_elevation;
  }

 private:
  float m_direction = 30, m_elevation = 60;
};

TEST(NetClientCommand, ShadowSunForGameMastersOnly) {
  CRecordingGameLayer player;
  SetNetworkGameLayer(&player);
  CPythonNetworkStream stream;
  EXPECT_FALSE(stream.ClientCommand("/shadow_sun 10 20"));
  EXPECT_FALSE(stream.ClientCommand("/say hello"));

  CGameMasterLayer master;
  SetNetworkGameLayer(&master);
  EXPECT_TRUE(stream.ClientCommand("/SHADOW_SUN 120 45"));
  EXPECT_TRUE(stream.ClientCommand("/shadow_sun 400 45"));
  EXPECT_TRUE(stream.ClientCommand("/shadow_sun"));
  EXPECT_TRUE(stream.ClientCommand("/shadow_sun reset"));
  const std::vector<std::string> calls(master.GetCalls().begin(), master.GetCalls().end());
  EXPECT_EQ(calls, (std::vector<std::string>{
                       "AppendChat(1, 'Sol das sombras: direção 120.0°, elevação 45.0°.')",
                       "AppendChat(1, 'Uso: /shadow_sun <direção 0-359> <elevação 5-89>.')",
                       "AppendChat(1, 'Sol atual: direção 120.0°, elevação 45.0°. Uso: /shadow_sun <direção> "
                       "<elevação> ou reset.')",
                       "AppendChat(1, 'Sol das sombras restaurado: direção 30°, elevação 60°.')"}));
  SetNetworkGameLayer(nullptr);
}
