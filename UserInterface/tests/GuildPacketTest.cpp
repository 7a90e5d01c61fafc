// The game phase's guild, guild-area, atlas-mark and quest-target packets, read by the stream into the
// real guild and friends window, the minimap's and background's recording stand-ins, and the same packets
// from servers that lie about sizes, counts and texts.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "UserInterface/Locale.h"
#include "UserInterface/NetworkGameLayer.h"
#include "UserInterface/network/GuildMarkTransfer.h"
#include "UserInterface/network/PythonNetworkStream.h"
#include "UserInterface/tests/ScriptRecorder.h"
#include "core/Timer.h"
#include "features/GuildServices.h"
#include "features/MiniMapServices.h"
#include "features/PythonGuild.h"
#include "features/PythonMessenger.h"
#include "features/tests/GuildServicesStandIn.h"
#include "features/tests/MiniMapServicesStandIn.h"
#include "platform/os/Clock.h"
#include "tests/fake_peer/FakePeer.h"
#include "tests/fake_peer/GameServers.h"
#include "tests/fake_peer/NetworkStreamTestAccess.h"
#include "tests/fake_peer/RecordingGameLayer.h"
#include "tests/python_harness/PythonHarness.h"

using fake_peer::Bytes;
using fake_peer::PacketWriter;
using fake_peer::SmallPacket;
using fake_peer::TextField;

namespace {

// The time the replaced clock reports, in milliseconds. It is a global because the function handed
// to the clock captures nothing; tests move it forward by hand.
int64_t g_guildNowMs = 0;

using script_recorder::Calls;
using script_recorder::MakeRecorder;

// The minimap and the background write into one log, so the order of their calls shows.
class CMiniMapLog : public IMiniMapServices {
 public:
  // Holds a reference to the fixture's log, so the log must be built before this object and
  // outlive it.
  explicit CMiniMapLog(std::vector<std::string>& log) : m_log(log) {}
  void ClearAtlasMarks() override { m_log.push_back("ClearAtlasMarks"); }
  void AddAtlasMark(uint8_t kind, const std::string& name, int32_t x, int32_t y) override {
    m_log.push_back("AddAtlasMark " + std::to_string(kind) + " " + name + " " + std::to_string(x) + " " +
                    std::to_string(y));
  }
  void AddServerWayPoint(uint32_t id, const std::string& name) override {
    m_log.push_back("AddServerWayPoint " + std::to_string(id) + " " + name);
  }
  // The word "follows" keeps this overload apart from the one without a character in the log.
  void AddServerWayPoint(uint32_t id, const std::string& name, uint32_t vid) override {
    m_log.push_back("AddServerWayPoint " + std::to_string(id) + " " + name + " follows " +
                    std::to_string(vid));
  }
  void MoveWayPoint(uint32_t id, uint32_t x, uint32_t y) override {
    m_log.push_back("MoveWayPoint " + std::to_string(id) + " " + std::to_string(x) + " " + std::to_string(y));
  }
  void RemoveWayPoint(uint32_t id) override { m_log.push_back("RemoveWayPoint " + std::to_string(id)); }
  void ClearGuildAreaList() override { m_log.push_back("ClearGuildAreaList"); }
  void AddGuildAreaRect(uint32_t guildID, int32_t x, int32_t y, int32_t width, int32_t height) override {
    m_log.push_back("AddGuildAreaRect " + std::to_string(guildID) + " " + std::to_string(x) + " " +
                    std::to_string(y) + " " + std::to_string(width) + " " + std::to_string(height));
  }

 private:
  std::vector<std::string>& m_log;
};

// The calls overridden here go to the shared log and not to the base class's own list. A test
// therefore reads them with TakeLog, and the remaining layer calls with LayerCalls.
class CBackgroundLog : public CRecordingGameLayer {
 public:
  explicit CBackgroundLog(std::vector<std::string>& log) : m_log(log) {}
  void ResetGuildAreaList() override { m_log.push_back("ResetGuildAreaList"); }
  void AppendGuildArea(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override {
    m_log.push_back("AppendGuildArea " + std::to_string(x1) + " " + std::to_string(y1) + " " +
                    std::to_string(x2) + " " + std::to_string(y2));
  }
  void SetTargetCharacter(uint32_t id, uint32_t vid) override {
    m_log.push_back("SetTargetCharacter " + std::to_string(id) + " " + std::to_string(vid));
  }
  void SetTargetPositionEffect(uint32_t id, uint32_t x, uint32_t y) override {
    m_log.push_back("SetTargetPositionEffect " + std::to_string(id) + " " + std::to_string(x) + " " +
                    std::to_string(y));
  }
  void RemoveTarget(uint32_t id) override { m_log.push_back("RemoveTarget " + std::to_string(id)); }

 private:
  std::vector<std::string>& m_log;
};

// The size field counts the whole packet, including its four head bytes: kind, two size bytes and
// sub-kind. A payload of 4 bytes is announced as 8. The size is honest even in the hostile cases,
// where it is the payload that does not fit the sub-kind.
Bytes Guild(uint8_t sub, const Bytes& payload) {
  return PacketWriter().U8(75).U16(static_cast<uint16_t>(4 + payload.size())).U8(sub).Raw(payload).Get();
}

// One member record; a name follows it when one is given.
Bytes Member(uint32_t pid, uint8_t grade, uint8_t level, const std::string* name) {
  PacketWriter w;
  // The fixed part is 4 + 1 + 1 + 1 + 1 + 4 + 1 = 13 bytes, and its last byte says whether a
  // 129-byte name follows. A record thus takes 13 or 142 bytes, and a list can only be split by
  // reading each flag in turn.
  w.U32(pid).U8(grade).U8(0).U8(1).U8(level).U32(500).U8(name ? 1 : 0);
  if (name) w.Raw(TextField(*name, 129));
  return w.Get();
}

// The bytes without their last n.
Bytes Cut(Bytes bytes, size_t n) {
  // n must not exceed the size, or the unsigned subtraction would wrap to a huge length.
  bytes.resize(bytes.size() - n);
  return bytes;
}

// Sends the low half first. 123456789012 goes out as 3197704724 and then 28, since 28 * 4294967296
// + 3197704724 gives the value back.
Bytes U64(uint64_t v) {
  return PacketWriter().U32(static_cast<uint32_t>(v)).U32(static_cast<uint32_t>(v >> 32)).Get();
}

// The payload takes 39 bytes: member count, member limit, guild ID, a value the tests do not read
// back, experience, level, 13 bytes of name, money and land flag. The hostile case with 38 bytes
// is one short of this.
Bytes GuildInfo(uint32_t guildID, const Bytes& name13) {
  return Guild(8, PacketWriter()
                      .U16(2)
                      .U16(30)
                      .U32(guildID)
                      .U32(1)
                      .U32(4000)
                      .U8(3)
                      .Raw(name13)
                      .Raw(U64(123456789012))
                      .U8(1)
                      .Get());
}

// Each record must have six values: area ID, x, y, width, height and guild ID, 24 bytes in all.
// The size is worked out from the number of records, so three of them announce 3 + 72 = 75 bytes,
// and a record of another length would make the size wrong.
Bytes Areas(const std::vector<std::vector<uint32_t>>& records) {
  PacketWriter w;
  w.U8(130).U16(static_cast<uint16_t>(3 + 24 * records.size()));
  for (const std::vector<uint32_t>& record : records)
    for (uint32_t value : record) w.U32(value);
  return w.Get();
}

// The size follows the bytes really added, while the count is whatever the caller passes. The
// hostile cases use this to send a count that disagrees with the records.
Bytes AtlasMarks(uint16_t count, const std::vector<Bytes>& records) {
  PacketWriter body;
  for (const Bytes& record : records) body.Raw(record);
  return PacketWriter().U8(115).U16(static_cast<uint16_t>(5 + body.Size())).U16(count).Raw(body.Get()).Get();
}

// A record takes 1 + 129 + 4 + 4 = 138 bytes. Negative coordinates travel as their unsigned bit
// pattern and must come back negative.
Bytes Mark(uint8_t kind, const Bytes& name129, int32_t x, int32_t y) {
  return PacketWriter()
      .U8(kind)
      .Raw(name129)
      .U32(static_cast<uint32_t>(x))
      .U32(static_cast<uint32_t>(y))
      .Get();
}

// This packet carries no size field, so its length is fixed: 1 + 4 + 33 + 4 + 1 = 43 bytes.
Bytes TargetCreate(uint32_t id, const Bytes& name33, uint32_t vid, uint8_t kind) {
  return PacketWriter().U8(125).U32(id).Raw(name33).U32(vid).U8(kind).Get();
}

const std::string kAldren = "Aldren", kBrisa = "Brisa", kCorvin = "Corvin";

class GuildPacketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PythonHarnessInitialize();
    g_guildNowMs = 500000;
    // The counter runs at 1000 ticks a second, so one tick is one millisecond. The clock is
    // replaced before the timers are reset and the stream is built, so none of them keeps a time
    // from the real clock.
    os::OverrideMonotonicCounter([] { return g_guildNowMs; }, 1000);
    XJTimer_ResetForTest();
    CPythonNetworkStream::ResetRefreshTimeForTest();
    SetNetworkGameLayer(&layer);
    SetMiniMapServices(&miniMap);
    GetGuildServicesStandIn().Reset();
    GetGuildServicesStandIn().SetMainCharacterName(kAldren);
    SetGuildServices(&GetGuildServicesStandIn());
    stream = std::make_unique<CPythonNetworkStream>();
    stream->SetRecvBufferSize(32 * 1024);
    stream->SetSendBufferSize(64 * 1024);
    // The stream gets one end of a connected socket pair and the test keeps the other, so the
    // stream is online without a server.
    peer = CNetworkStreamTestAccess::AttachSocketPair(*stream);
    ASSERT_GE(peer, 0);
    game = MakeRecorder();
    stream->SetPhaseWindow(CPythonNetworkStream::PHASE_WINDOW_GAME, game);
    stream->EnterGamePhase();
    // One round with no bytes lets the phase do its entry work. The calls it makes are then
    // dropped from both recorders, so each test starts with empty ones.
    Receive({});
    GameCalls();
    layer.ClearCalls();
  }
  void TearDown() override {
    // The stream goes first, while the layer and services it may call are still in place. They are
    // unset afterwards because they point at members of this fixture, which are about to be
    // destroyed.
    stream.reset();
    if (peer >= 0) ::close(peer);
    // The window is still null when SetUp stopped at its socket check, hence the form that accepts
    // null.
    Py_XDECREF(game);
    SetNetworkGameLayer(nullptr);
    SetMiniMapServices(nullptr);
    SetGuildServices(nullptr);
    GetGuildServicesStandIn().Reset();
    os::RestoreSystemClocks();
    XJTimer_ResetForTest();
  }
  // Feeds the bytes and reads everything buffered; the clock moves past the redraw interval first.
  void Receive(const Bytes& bytes) {
    g_guildNowMs += 1000;
    if (!bytes.empty()) {
      ASSERT_TRUE(
          CNetworkStreamTestAccess::FeedReceived(*stream, bytes.data(), static_cast<int>(bytes.size())));
    }
    // The first round runs even with nothing buffered, and further ones run only while bytes
    // remain. Stopping after four keeps a packet that cannot be read from looping forever; the
    // tests then see it in GetRecvBytes.
    for (int i = 0; i < 4 && (i == 0 || stream->GetRecvBytes() > 0); ++i)
      CNetworkStreamTestAccess::ProcessPackets(*stream);
  }
  std::vector<std::string> GameCalls() {
    // Reading also empties: the window gets a new list, so the next call returns what happened
    // since this one.
    std::vector<std::string> out = Calls(game);
    PyObject_SetAttrString(game, "calls", PyList_New(0));
    return out;
  }
  std::vector<std::string> LayerCalls(const char* prefix) {
    std::vector<std::string> out;
    for (const std::string& call : layer.GetCalls())
      if (call.rfind(prefix, 0) == 0) out.push_back(call);
    return out;
  }
  std::vector<std::string> TakeLog() {
    std::vector<std::string> out;
    // The swap leaves the member log empty but in place, so the references held by the layer and
    // the minimap stay valid.
    out.swap(log);
    return out;
  }
  // Each SmallPacket that is read shows as one SetServerTime call. Sent behind a packet under
  // test, it proves that the packet took exactly its own bytes. The layer's calls must be cleared
  // beforehand for the count to mean this.
  int LaterPackets() {
    int n = 0;
    for (const std::string& call : layer.GetCalls()) n += call.rfind("SetServerTime(", 0) == 0;
    return n;
  }
  std::vector<std::string> MemberNames() {
    std::vector<std::string> names;
    // Walks the list by index, so the names come in the guild's own order, which the tests compare
    // too.
    for (uint32_t i = 0; i < guild.GetMemberCount(); ++i) names.push_back(guild.GetMemberByIndex(i)->name);
    return names;
  }
  // Aldren (the player, PID 1) and Brisa (PID 2) with their names.
  void ReceiveTwoMembers() {
    Receive(Guild(2, PacketWriter().Raw(Member(1, 1, 50, &kAldren)).Raw(Member(2, 3, 40, &kBrisa)).Get()));
    GameCalls();
  }

  // Must stay above layer and miniMap: members are built in the order they are declared, and both
  // take a reference to it.
  std::vector<std::string> log;
  CBackgroundLog layer{log};
  CMiniMapLog miniMap{log};
  CPythonGuild guild;
  CPythonMessenger messenger;
  std::unique_ptr<CPythonNetworkStream> stream;
  PyObject* game = nullptr;
  // Stays -1 until a socket is attached, so TearDown knows whether there is one to close.
  int peer = -1;
};

// Members --------------------------------------------------------------------------------------------------

TEST_F(GuildPacketTest, MemberListsFillTheGuildAndTheFriendsWindowButForThePlayer) {
  ReceiveTwoMembers();
  // A second list: Corvin with his name, then Brisa by her stored name at a new level.
  const Bytes list =
      Guild(2, PacketWriter().Raw(Member(3, 2, 30, &kCorvin)).Raw(Member(2, 3, 41, nullptr)).Get());
  ASSERT_EQ(list.size(), 4u + 13u + 129u + 13u);
  Receive(list);
  // Brisa now stands behind Corvin, as the second list put her after him. Her record carried no
  // name, so the name kept from the first list was used while her level changed from 40 to 41.
  EXPECT_EQ(MemberNames(), (std::vector<std::string>{kAldren, kCorvin, kBrisa}));
  EXPECT_EQ(guild.FindMemberByPID(2)->level, 41);
  // The friends window answers -1 for a name it does not hold, 0 for a member who is offline and 1
  // for one who is online. Aldren is the player and is therefore left out, although the guild
  // itself lists him.
  EXPECT_EQ(messenger.GetGuildMemberState(kAldren), -1);
  EXPECT_EQ(messenger.GetGuildMemberState(kBrisa), 0);
  EXPECT_EQ(messenger.GetGuildMemberState(kCorvin), 0);
  EXPECT_EQ(GameCalls(), (std::vector<std::string>{"RefreshTargetBoardByName('Corvin',)",
                                                   "RefreshTargetBoardByName('Brisa',)", "RefreshCharacter()",
                                                   "RefreshMessenger()", "RefreshGuildInfoPage()",
                                                   "RefreshGuildMemberPage()"}));

  // Logins and logouts reach the friends window, never about the player.
  struct SCase {
    uint8_t sub;
    uint32_t pid;
    int brisa, aldren;
  };
  // The steps build on each other: sub-kind 0 logs a member in and 1 logs one out. Brisa stays
  // online while the player's own login and logout pass by, and a login for the unknown PID 99
  // changes nothing.
  const SCase cases[] = {{0, 2, 1, -1}, {0, 1, 1, -1}, {1, 1, 1, -1}, {1, 2, 0, -1}, {0, 99, 0, -1}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.sub) + " " + std::to_string(c.pid));
    Receive(Guild(c.sub, PacketWriter().U32(c.pid).Get()));
    EXPECT_EQ(messenger.GetGuildMemberState(kBrisa), c.brisa);
    EXPECT_EQ(messenger.GetGuildMemberState(kAldren), c.aldren);
    EXPECT_EQ(stream->GetRecvBytes(), 0);
  }
}

TEST_F(GuildPacketTest, RemovingAnotherMemberDropsOnlyThatMember) {
  ReceiveTwoMembers();
  Receive(GuildInfo(5, TextField("Lanterns", 13)));
  // The stream keeps a guild ID of its own, next to the guild's record. It and the upload key are
  // set here so that the test can show that another member's removal leaves both alone.
  stream->SetGameGuildID(5);
  Receive(PacketWriter().U8(161).Raw(U64(99)).Get());
  ASSERT_EQ(stream->GetUploadKey(), 99u);
  GameCalls();

  Receive(Guild(5, PacketWriter().U32(2).Get()));
  EXPECT_EQ(MemberNames(), std::vector<std::string>{kAldren});
  EXPECT_EQ(messenger.GetGuildMemberState(kBrisa), -1);
  EXPECT_EQ(guild.IsGuildEnable(), 1u);
  EXPECT_EQ(stream->GetGuildID(), 5u);
  EXPECT_EQ(stream->GetUploadKey(), 99u);
  // Only the removed name and the member page are redrawn. The calls that follow the loss of the
  // whole guild do not appear.
  EXPECT_EQ(GameCalls(),
            (std::vector<std::string>{"RefreshTargetBoardByName('Brisa',)", "RefreshGuildMemberPage()"}));
}

TEST_F(GuildPacketTest, RemovingThePlayerEmptiesTheGuildAndZeroesTheStreamsGuild) {
  ReceiveTwoMembers();
  Receive(GuildInfo(5, TextField("Lanterns", 13)));
  stream->SetGameGuildID(5);
  // Gives the stream a key that is not zero, so the check for zero below shows that the removal
  // cleared it.
  Receive(PacketWriter().U8(161).Raw(U64(99)).Get());
  GameCalls();

  // The same sub-kind as for any other member. Because PID 1 is the player, it means that the
  // player has left the guild, and everything known about the guild goes with it.
  Receive(Guild(5, PacketWriter().U32(1).Get()));
  EXPECT_EQ(guild.GetMemberCount(), 0u);
  EXPECT_EQ(guild.IsGuildEnable(), 0u);
  EXPECT_EQ(guild.GetGuildID(), 0u);
  EXPECT_EQ(messenger.GetGuildMemberState(kBrisa), -1);
  EXPECT_EQ(stream->GetGuildID(), 0u);
  EXPECT_EQ(stream->GetUploadKey(), 0u);
  // One DeleteGuild call stands for the loss, and no RefreshTargetBoardByName call is made for the
  // single members.
  EXPECT_EQ(GameCalls(), (std::vector<std::string>{"DeleteGuild()", "RefreshTargetBoard()",
                                                   "RefreshCharacter()", "RefreshMessenger()"}));
}

// The guild's own records
// ------------------------------------------------------------------------------------

TEST_F(GuildPacketTest, GradesInfoBoardSkillsAndMoneyReachTheGuild) {
  ReceiveTwoMembers();
  // Grade names fill their nine bytes without a terminator: eight characters are taken.
  Receive(Guild(3, PacketWriter()
                       .U8(2)
                       .U8(1)
                       .Raw(TextField("Leader", 9))
                       .U8(15)
                       .U8(2)
                       .Raw(TextField(std::string(9, 'g'), 9))
                       .U8(1)
                       .Get()));
  // A nine-byte grade field yields at most eight characters, so nine times "g" comes out as eight.
  // "Leader" ends at its terminator.
  EXPECT_EQ(guild.GetGradeRecord(1)->name, "Leader");
  EXPECT_EQ(guild.GetGradeRecord(2)->name, std::string(8, 'g'));
  // Sub-kind 6 replaces the name of grade 2, and sub-kind 7 its authority flags. Grade 1 is not
  // touched by either.
  Receive(Guild(6, PacketWriter().U8(2).Raw(TextField("Scouts", 9)).Get()));
  Receive(Guild(7, PacketWriter().U8(2).U8(9).Get()));
  EXPECT_EQ(guild.GetGradeRecord(2)->name, "Scouts");
  EXPECT_EQ(guild.GetGradeRecord(2)->authorityFlags, 9);

  // The guild name fills its thirteen bytes: twelve characters are taken.
  Receive(GuildInfo(5, TextField(std::string(13, 'n'), 13)));
  // A reference to the live record and not a copy, so the checks further down see the level,
  // experience and money that later packets bring.
  const CPythonGuild::SGuildInfo& info = guild.GetInfoRecord();
  EXPECT_EQ(guild.IsGuildEnable(), 1u);
  EXPECT_EQ(info.guildID, 5u);
  EXPECT_EQ(std::string(info.name), std::string(12, 'n'));
  EXPECT_EQ(info.memberCount, 2u);
  EXPECT_EQ(info.memberLimit, 30u);
  EXPECT_EQ(info.experience, 4000u);
  EXPECT_EQ(info.level, 3u);
  EXPECT_EQ(info.money, 123456789012);
  EXPECT_EQ(info.landFlag, 1u);

  // A count, then for each comment its ID, 129 bytes of writer and 51 bytes of text. Unlike grade
  // and guild names, these fields may be full to the last byte, so all 129 and 51 characters are
  // kept.
  PacketWriter board;
  board.U8(2).U32(10).Raw(TextField(kBrisa, 129)).Raw(TextField("hello", 51));
  board.U32(11).Raw(TextField(std::string(129, 'w'), 129)).Raw(TextField(std::string(51, 't'), 51));
  Receive(Guild(9, board.Get()));
  ASSERT_EQ(guild.GetBoardComments().size(), 2u);
  EXPECT_EQ(guild.GetBoardComments()[0].text, "hello");
  EXPECT_EQ(guild.GetBoardComments()[1].writer, std::string(129, 'w'));
  EXPECT_EQ(guild.GetBoardComments()[1].text, std::string(51, 't'));

  // Sub-kind 10 sends level and experience, 11 changes the grade of a member and 13 the general
  // flag. The last two find Brisa by PID 2.
  Receive(Guild(10, PacketWriter().U8(4).U32(9000).Get()));
  Receive(Guild(11, PacketWriter().U32(2).U8(1).Get()));
  Receive(Guild(13, PacketWriter().U32(2).U8(1).Get()));
  PacketWriter skills;
  // The points, twelve levels and two 16-bit dragon powers make 17 bytes. Each level equals its
  // index, so a list read one place off would show.
  skills.U8(7);
  for (int i = 0; i < 12; ++i) skills.U8(static_cast<uint8_t>(i));
  skills.U16(300).U16(900);
  Receive(Guild(12, skills.Get()));
  // Money is signed, so a debt of 5 is sent as its 64-bit two's complement and must not turn into
  // a huge sum.
  Receive(Guild(20, U64(static_cast<uint64_t>(-5))));
  Receive(Guild(16, PacketWriter()
                        .U32(7)
                        .Raw(TextField("Owls", 12))
                        .U32(8)
                        .Raw(TextField(std::string(12, 'k'), 12))
                        .Get()));
  EXPECT_EQ(info.level, 4u);
  EXPECT_EQ(info.experience, 9000u);
  EXPECT_EQ(guild.FindMemberByPID(2)->grade, 1);
  EXPECT_EQ(guild.FindMemberByPID(2)->generalFlag, 1);
  EXPECT_EQ(guild.GetSkillRecord().skillPoint, 7);
  EXPECT_EQ(guild.GetSkillRecord().skillLevel[11], 11);
  EXPECT_EQ(guild.GetSkillRecord().dragonPower[1], 900);
  EXPECT_EQ(info.money, -5);
  std::string name;
  EXPECT_TRUE(guild.LookupGuildName(7, name));
  EXPECT_EQ(name, "Owls");
  EXPECT_TRUE(guild.LookupGuildName(8, name));
  EXPECT_EQ(name, std::string(12, 'k'));

  const std::vector<std::string> calls = GameCalls();
  // Three packets dealt with grades, the list, the rename and the flags, but just two of them
  // raise this call. For the pages, one call anywhere in the collected list is enough.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "RefreshGuildGrade()"), 2);
  for (const char* page :
       {"RefreshGuildGradePage()", "RefreshGuildMemberPageGradeComboBox()", "RefreshGuildInfoPage()",
        "RefreshGuildBoardPage()", "RefreshGuildMemberPage()", "RefreshGuildSkillPage()"})
    EXPECT_NE(std::find(calls.begin(), calls.end(), page), calls.end()) << page;
  EXPECT_EQ(stream->GetRecvBytes(), 0);
}

TEST_F(GuildPacketTest, WarsInvitationsAndPointsRaiseTheirEvents) {
  struct SCase {
    const char* name;
    Bytes packet;
    std::vector<std::string> calls;
    std::vector<uint32_t> enemies;  // the first enemy slots afterwards
  };
  // The packet names the player's side, 5, and the other guild, 9, then the war type and the
  // state. The state alone differs between the cases and picks the event.
  auto war = [](uint8_t state) { return Guild(15, PacketWriter().U32(5).U32(9).U8(2).U8(state).Get()); };
  // The order matters because every case runs on the same guild. The second start finds 9 already
  // in the first slot and must not put it in the second; the unknown state leaves it there, and
  // the end clears it.
  const SCase cases[] = {
      {"a declaration sent", war(1), {"BINARY_GuildWar_OnSendDeclare(9,)"}, {0}},
      {"a declaration received", war(3), {"BINARY_GuildWar_OnRecvDeclare(9, 2)"}, {0}},
      {"a war starts", war(6), {"BINARY_GuildWar_OnStart(5, 9)"}, {9, 0}},
      {"it starts again: the slots stay", war(6), {"BINARY_GuildWar_OnStart(5, 9)"}, {9, 0}},
      {"an unknown state does nothing", war(4), {}, {9, 0}},
      {"the war ends", war(7), {"BINARY_GuildWar_OnEnd(5, 9)"}, {0, 0}},
      {"war points",
       Guild(21, PacketWriter().U32(1).U32(2).U32(3).Get()),
       {"BINARY_GuildWar_OnRecvPoint(1, 2, 3)"},
       {0}},
      {"old war points are read and ignored", Guild(19, PacketWriter().U32(1).U32(2).U32(3).Get()), {}, {0}},
      {"an invitation with a full-width name",
       Guild(14, PacketWriter().U32(7).Raw(TextField(std::string(12, 'o'), 12)).Get()),
       {"RecvGuildInviteQuestion(7, '" + std::string(12, 'o') + "')"},
       {0}},
      {"a guild name asked for", Bytes{82}, {"AskGuildName()"}, {0}},
      {"kind 4 and unknown kinds pass their bytes",
       PacketWriter().Raw(Guild(4, Bytes(6, 1))).Raw(Guild(40, Bytes(3, 1))).Get(),
       {},
       {0}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    layer.ClearCalls();
    // A small packet rides behind each case. Packets that raise no event must still take exactly
    // their own bytes, or this one would be misread and the count of one below would fail.
    Receive(PacketWriter().Raw(c.packet).Raw(SmallPacket(1)).Get());
    EXPECT_EQ(GameCalls(), c.calls);
    for (size_t slot = 0; slot < c.enemies.size(); ++slot)
      EXPECT_EQ(guild.GetEnemyGuildID(static_cast<uint32_t>(slot)), c.enemies[slot]) << slot;
    EXPECT_EQ(LaterPackets(), 1);
  }

  // War pairs between characters' guilds.
  layer.ClearCalls();
  // Sub-kind 17 adds pairs and 18 removes them, and one packet may carry several. The pairs (5, 9)
  // and (6, 8) lead to a single redraw of the name tags with the guilds sorted, 5, 6, 8, 9, and
  // not in the order sent.
  Receive(Guild(17, PacketWriter().U32(5).U32(9).U32(6).U32(8).Get()));
  Receive(Guild(18, PacketWriter().U32(5).U32(9).Get()));
  EXPECT_EQ(LayerCalls("InsertGuildWarKey"),
            (std::vector<std::string>{"InsertGuildWarKey(5, 9)", "InsertGuildWarKey(6, 8)"}));
  EXPECT_EQ(LayerCalls("RemoveGuildWarKey"), std::vector<std::string>{"RemoveGuildWarKey(5, 9)"});
  EXPECT_EQ(LayerCalls("RefreshGuildTextTails"),
            (std::vector<std::string>{"RefreshGuildTextTails(5, 6, 8, 9)", "RefreshGuildTextTails(5, 9)"}));
}

// Guild areas
// --------------------------------------------------------------------------------------------------

TEST_F(GuildPacketTest, GuildAreasGoToTheAtlasAndOnlyThePlayersOwnToTheMap) {
  // The last value of a record is the guild. One area belongs to guild 5, one to 7 and one to no
  // guild at all.
  const Bytes areas = Areas({{1, 100, 200, 50, 60, 5}, {2, 300, 400, 10, 10, 7}, {3, 0, 0, 1, 1, 0}});
  struct SCase {
    const char* name;
    bool mainInstance;
    uint32_t guildID;
    std::vector<std::string> land;
  };
  const SCase cases[] = {
      {"the player's guild has land", true, 5, {"AppendGuildArea 100 200 150 260"}},
      {"the player's guild has none", true, 9, {}},
      {"no main instance", false, 5, {}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    layer.SetMainInstanceGuild(c.mainInstance, c.guildID);
    Receive(areas);
    // Both lists are cleared before anything is added, and the records follow in the order sent.
    // The atlas takes x, y, width and height, while the map takes two corners: 100 + 50 = 150 and
    // 200 + 60 = 260. An owned area reaches the map right after its atlas entry.
    std::vector<std::string> expected = {"ClearGuildAreaList", "ResetGuildAreaList",
                                         "AddGuildAreaRect 5 100 200 50 60"};
    expected.insert(expected.end(), c.land.begin(), c.land.end());
    expected.push_back("AddGuildAreaRect 7 300 400 10 10");
    expected.push_back("AddGuildAreaRect 0 0 0 1 1");
    EXPECT_EQ(TakeLog(), expected);
  }
  // A list without areas is still a full update and clears what was shown before.
  Receive(Areas({}));
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"ClearGuildAreaList", "ResetGuildAreaList"}));
}

// The symbols come into the folder the scripts chose ("app.SetGuildSymbolPath"), and a symbol already
// there is asked for with its checksum, so the server sends only what changed.
TEST_F(GuildPacketTest, GuildAreasFetchTheSymbolsOfTheirGuildsIntoTheLocalesSymbolFolder) {
  fake_peer::UseTestKeys();
  fake_peer::SServerWorld world;
  world.markLoginValue1 = 0;
  world.markLoginValue2 = 0;
  // Guild 5 has no file yet on the client's side, while guild 7's bytes here equal those of the
  // file written below.
  world.symbols[5] = Bytes(300, 'f');
  world.symbols[7] = Bytes(40, 's');
  fake_peer::CMarkServer markServer(world);
  ASSERT_TRUE(markServer.Listen());
  char pattern[] = "/tmp/qv_symbols_XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(pattern);
  // The symbol folder is process-wide: the default comes back however the test ends.
  struct SBack {
    std::filesystem::path folder, previous;
    // Leaves the folder before deleting it. As the object is declared before the downloader it is
    // destroyed after it, so the folder is still there for as long as the downloader lives.
    ~SBack() {
      SetGuildSymbolPath("10");
      std::filesystem::current_path(previous);
      std::filesystem::remove_all(folder);
    }
  } back{pattern, previous};
  SetGuildSymbolPath("77");
  std::filesystem::create_directories("mark/77");
  // A symbol's file name is the guild ID padded to three digits, so guild 7 is 007.jpg.
  std::ofstream("mark/77/007.jpg", std::ios::binary) << std::string(40, 's');
  CGuildMarkDownloader downloader;
  stream->SetMarkServer("127.0.0.1", markServer.GetPort());

  // The middle area belongs to guild 0, meaning nobody. It is drawn on the atlas like the others
  // but must not lead to a request.
  Receive(Areas({{1, 100, 200, 50, 60, 5}, {2, 300, 400, 10, 10, 0}, {3, 0, 0, 1, 1, 7}}));
  // The wait ends when both guilds have been asked for once and the file of guild 5 exists.
  // Waiting for the requests alone could end before the answer was written.
  auto requested = [&] {
    const std::vector<std::string>& served = markServer.GetLog();
    return std::count(served.begin(), served.end(), "symbol 5") == 1 &&
           std::count(served.begin(), served.end(), "symbol 7") == 1 && std::filesystem::exists("mark/77/005.jpg");
  };
  EXPECT_TRUE(fake_peer::PumpUntil(
      [&] {
        // Server and client run on one thread, so each must get its turn in every round or they
        // would wait for each other.
        markServer.Step();
        downloader.Process();
      },
      requested))
      << ::testing::PrintToString(markServer.GetLog());
  EXPECT_EQ(std::count(markServer.GetLog().begin(), markServer.GetLog().end(), "symbol 0"), 0);
  EXPECT_EQ(std::filesystem::file_size("mark/77/005.jpg"), 300u);
  // Nothing may be written to the default folder, as the scripts chose 77.
  EXPECT_FALSE(std::filesystem::exists("mark/10"));
}

// A server may name any guilds in its area lists, as often as it likes: every guild of a list is asked for,
// each at most once a while and not again once its symbol is on disk, and what the symbols write over the
// run stays within the budget; a symbol that comes empty writes nothing.
TEST_F(GuildPacketTest, GuildAreaListsAskForEveryGuildOnceAWhileAndWriteWithinTheBudget) {
  fake_peer::UseTestKeys();
  fake_peer::SServerWorld world;
  world.markLoginValue1 = 0;
  world.markLoginValue2 = 0;
  // Guilds 1-100 have small symbols, but guild 3's comes empty in place of the one the client has; guilds
  // from 1001 on have the largest symbols there are.
  for (uint32_t guild = 1; guild <= 100; ++guild) world.symbols[guild] = Bytes(2000, 's');
  world.symbols[3] = Bytes();
  for (uint32_t guild = 1001; guild <= 1400; ++guild) world.symbols[guild] = Bytes(65520, 'L');
  fake_peer::CMarkServer markServer(world);
  ASSERT_TRUE(markServer.Listen());
  char pattern[] = "/tmp/qv_symbol_budget_XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  struct SBack {
    std::filesystem::path folder, previous;
    ~SBack() {
      std::filesystem::current_path(previous);
      std::filesystem::remove_all(folder);
    }
  } back{pattern, std::filesystem::current_path()};
  std::filesystem::current_path(pattern);
  std::filesystem::create_directories("mark/10");
  // Guild 3 already has a file. Its server symbol is empty, so these three bytes must survive the
  // download.
  std::ofstream("mark/10/003.jpg", std::ios::binary) << "old";
  CGuildMarkDownloader downloader;
  stream->SetMarkServer("127.0.0.1", markServer.GetPort());

  const auto list = [](uint32_t first, uint32_t count) {
    std::vector<std::vector<uint32_t>> records;
    // The same number serves as area ID and guild ID. The coordinates play no part here.
    for (uint32_t guild = first; guild < first + count; ++guild) records.push_back({guild, 10, 10, 5, 5, guild});
    return Areas(records);
  };
  const auto asked = [&](uint32_t guild) {
    const std::vector<std::string>& served = markServer.GetLog();
    return std::count(served.begin(), served.end(), "symbol " + std::to_string(guild));
  };
  const auto requests = [&] {
    const std::vector<std::string>& served = markServer.GetLog();
    return std::count_if(served.begin(), served.end(), [](const std::string& s) { return s.rfind("symbol ", 0) == 0; });
  };
  struct SDisk {
    size_t files = 0;
    uintmax_t bytes = 0;
  };
  // Counts what really lies on disk, whatever the downloader itself believes it has written. The
  // file of guild 3, put there by the test, is included.
  const auto disk = [] {
    SDisk found;
    if (std::filesystem::exists("mark/10"))
      for (const auto& entry : std::filesystem::directory_iterator("mark/10")) {
        ++found.files;
        found.bytes += entry.file_size();
      }
    return found;
  };
  const auto step = [&] {
    markServer.Step();
    downloader.Process();
  };
  // A task that asked for something ends when all of it has come, or when the client ends it.
  const auto taskEnds = [&](long requestsBefore) {
    // The downloader is offline before it connects as well as after it has finished. Requiring a
    // new request first keeps the wait from ending before the task has begun.
    return fake_peer::PumpUntil(step, [&] { return requests() > requestsBefore && !downloader.IsOnline(); });
  };
  ::testing::internal::CaptureStderr();

  // A list of a hundred guilds: every one is asked for, once, and every symbol but the empty one is written.
  Receive(list(1, 100));
  ASSERT_TRUE(taskEnds(0));
  EXPECT_EQ(requests(), 100);
  for (uint32_t guild = 1; guild <= 100; ++guild) EXPECT_EQ(asked(guild), 1) << "guild " << guild;
  // 99 downloaded symbols and the older file of guild 3.
  EXPECT_EQ(disk().files, 100u);
  std::ifstream kept("mark/10/003.jpg", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "old") << "an empty symbol writes nothing";
  // The same list again asks for nothing and connects nowhere.
  const size_t connections = markServer.GetConnectionCount();
  Receive(list(1, 100));
  // There is no event to wait for when nothing should happen, so fifty rounds give an unwanted
  // connection the chance to show.
  for (int i = 0; i < 50; ++i) step();
  EXPECT_EQ(markServer.GetConnectionCount(), connections);
  EXPECT_EQ(requests(), 100);

  // Lists of ever new guilds with the largest symbols: the writes end at the budget, the connection with
  // them, and nothing more is asked for.
  Receive(list(1001, 100));
  ASSERT_TRUE(taskEnds(100));
  const SDisk full = disk();
  EXPECT_LE(full.bytes, CGuildMarkDownloader::kSymbolBytesPerWindow);
  // A largest symbol is 65520 bytes. The total lies less than one such symbol below the limit, so
  // the writing stopped because the next one no longer fitted and not earlier.
  EXPECT_GT(full.bytes, CGuildMarkDownloader::kSymbolBytesPerWindow - 65520);
  // 300 more guilds arrive after the budget is used up. None of them may cause a request, a file
  // or a connection, so the request count stays at 100 + 100.
  for (uint32_t first = 1101; first <= 1301; first += 100) Receive(list(first, 100));
  for (int i = 0; i < 50; ++i) step();
  EXPECT_EQ(requests(), 200);
  EXPECT_EQ(disk().files, full.files);
  EXPECT_EQ(markServer.GetConnectionCount(), connections + 1);

  // A window later the guilds whose symbols are on disk are not asked for again, and those the budget
  // refused are.
  g_guildNowMs += CGuildMarkDownloader::kSymbolWindowMSec;
  // 200 guilds have been asked for, and those without a file are the ones whose symbols were not
  // written. Guild 3 counts as present because of its older file.
  const long refused = 200 - long(full.files);
  ASSERT_GT(refused, 0);
  Receive(list(1, 100));
  Receive(list(1001, 100));
  ASSERT_TRUE(taskEnds(200));
  // Exactly the missing symbols are asked for again. Guild 1001 stood at the head of its list and
  // was written the first time, while 1100 at the end was refused and is now asked for a second
  // time.
  EXPECT_EQ(requests(), 200 + refused);
  EXPECT_EQ(asked(1), 1);
  EXPECT_EQ(asked(1001), 1);
  EXPECT_EQ(asked(1100), 2);
  EXPECT_EQ(disk().files, 200u);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("beyond the symbol budget"), std::string::npos) << log;
}

// A server that names ever new guilds and answers for none is asked about no more guilds than the budget
// holds, until the budget's time has passed.
TEST_F(GuildPacketTest, GuildAreaListsOfEverNewGuildsAskForNoMoreThanTheBudgetHolds) {
  fake_peer::UseTestKeys();
  fake_peer::SServerWorld world;
  world.markLoginValue1 = 0;
  world.markLoginValue2 = 0;
  fake_peer::CMarkServer markServer(world);
  ASSERT_TRUE(markServer.Listen());
  CGuildMarkDownloader downloader;
  stream->SetMarkServer("127.0.0.1", markServer.GetPort());
  const auto list = [](uint32_t first, uint32_t count) {
    std::vector<std::vector<uint32_t>> records;
    for (uint32_t guild = first; guild < first + count; ++guild) records.push_back({guild, 10, 10, 5, 5, guild});
    return Areas(records);
  };
  // Counts the whole server log, which is enough here because the test expects nothing but symbol
  // requests in it.
  const auto requests = [&] { return markServer.GetLog().size(); };
  const auto step = [&] {
    markServer.Step();
    downloader.Process();
  };
  const size_t budget = CGuildMarkDownloader::kSymbolsPerWindow;
  ::testing::internal::CaptureStderr();
  // A single list larger than the budget. The log checked below speaks of 44 guilds left out,
  // which fits a budget of 300 - 44 = 256 requests.
  Receive(list(5001, 300));
  ASSERT_TRUE(fake_peer::PumpUntil(step, [&] { return requests() >= budget; }));
  // With the budget spent, these hundred guilds are passed over entirely, and no second connection
  // is opened for them.
  Receive(list(6001, 100));
  for (int i = 0; i < 50; ++i) step();
  EXPECT_EQ(requests(), budget);
  EXPECT_EQ(markServer.GetConnectionCount(), 1u);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("44 guild symbols not asked for: the symbol budget is spent"), std::string::npos) << log;

  g_guildNowMs += CGuildMarkDownloader::kSymbolWindowMSec;
  // The guilds passed over before are asked for now. Having been refused for the budget does not
  // count as having been asked, so all hundred go through.
  Receive(list(6001, 100));
  ASSERT_TRUE(fake_peer::PumpUntil(step, [&] { return requests() == budget + 100; }));
}

// Atlas marks and quest targets ----------------------------------------------------------------------------

TEST_F(GuildPacketTest, AtlasMarksReplaceTheMarksOfTheMap) {
  // Covers a negative coordinate and a name that fills all 129 bytes without a terminator. Reading
  // such a name up to a zero byte would run on into the coordinates.
  Receive(AtlasMarks(2, {Mark(1, TextField("Guard", 129), 100, -200),
                         Mark(3, TextField(std::string(129, 'w'), 129), 7, 8)}));
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"ClearAtlasMarks", "AddAtlasMark 1 Guard 100 -200",
                                                 "AddAtlasMark 3 " + std::string(129, 'w') + " 7 8"}));
  // A count of zero clears the marks of the packet before and adds none.
  Receive(AtlasMarks(0, {}));
  EXPECT_EQ(TakeLog(), std::vector<std::string>{"ClearAtlasMarks"});
  EXPECT_EQ(stream->GetRecvBytes(), 0);
}

TEST_F(GuildPacketTest, QuestTargetsPlaceMoveAndRemoveWayPointsWithTheirEffects) {
  Receive(TargetCreate(7, TextField("Old well", 33), 0, 1));
  // With no character given, the target is a plain way point, and SetTargetCharacter is not
  // called.
  EXPECT_EQ(TakeLog(), std::vector<std::string>{"AddServerWayPoint 7 Old well"});
  EXPECT_EQ(GameCalls(), std::vector<std::string>{"BINARY_OpenAtlasWindow()"});
  // A move updates the minimap and then the effect on the ground with the same coordinates.
  Receive(PacketWriter().U8(123).U32(7).U32(12800).U32(25600).Get());
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"MoveWayPoint 7 12800 25600",
                                                 "SetTargetPositionEffect 7 12800 25600"}));

  // A target that follows a character; its name fills the field without a terminator.
  Receive(TargetCreate(8, TextField(std::string(33, 'a'), 33), 0x5000, 0));
  EXPECT_EQ(TakeLog(),
            (std::vector<std::string>{"AddServerWayPoint 8 " + std::string(33, 'a') + " follows 20480",
                                      "SetTargetCharacter 8 20480"}));
  EXPECT_EQ(GameCalls(), std::vector<std::string>{"BINARY_OpenAtlasWindow()"});
  // Removing a target takes away its way point and its effect, although the packet carries nothing
  // but the ID.
  Receive(PacketWriter().U8(124).U32(8).Get());
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"RemoveWayPoint 8", "RemoveTarget 8"}));
}

// Servers that lie ------------------------------------------------------------------------------------------

TEST_F(GuildPacketTest, HostilePacketsAreRefusedAloneAndNothingOfThemIsApplied) {
  ReceiveTwoMembers();
  struct SCase {
    const char* name;
    Bytes packet;
    bool ends = true;  // its length is not one its head allows: the stream cannot trust what follows
  };
  // Member lists hold records of two sizes: only their handler can tell they do not fit.
  const SCase cases[] = {
      {"a member list ending inside a record",
       Guild(2, PacketWriter().Raw(Member(3, 2, 30, nullptr)).U8(1).Get()), false},
      {"a member whose name flag promises a name not sent",
       Guild(2, PacketWriter()
                    .Raw(Member(3, 2, 30, &kCorvin))
                    .U32(4)
                    .U8(2)
                    .U8(0)
                    .U8(1)
                    .U8(30)
                    .U32(500)
                    .U8(1)
                    .Get()),
       false},
      {"a member name cut short", Guild(2, Cut(Member(3, 2, 30, &kCorvin), 10)), false},
      {"a grade list counting more grades than it holds",
       Guild(3, PacketWriter().U8(2).U8(1).Raw(TextField("Leader", 9)).U8(15).Get())},
      {"a board counting more comments than it holds", Guild(9, PacketWriter().U8(1).U32(10).Get())},
      {"guild names of 17 bytes", Guild(16, PacketWriter().U32(7).Raw(TextField("Owls", 12)).U8(0).Get())},
      {"a war list ending inside a pair", Guild(17, PacketWriter().U32(5).U32(9).U32(6).Get())},
      {"a war end list ending inside a pair", Guild(18, PacketWriter().U32(5).Get())},
      {"a login one byte long", Guild(0, PacketWriter().U32(2).U8(0).Get())},
      {"a removal one byte short", Guild(5, Bytes{2, 0, 0})},
      {"a guild info one byte short", Guild(8, Bytes(38, 1))},
      {"a grade rename without its name", Guild(6, Bytes{2})},
      {"skills one byte short", Guild(12, Bytes(16, 1))},
      {"an invitation one byte short", Guild(14, Bytes(15, 'o'))},
      {"a war without its state", Guild(15, Bytes(9, 6))},
      {"money one byte short", Guild(20, Bytes(7, 1))},
      {"war points one byte short", Guild(21, Bytes(11, 1))},
      {"a guild area list ending inside an area", PacketWriter().U8(130).U16(3 + 23).Raw(Bytes(23, 1)).Get()},
      {"atlas marks counting two with one record", AtlasMarks(2, {Mark(1, TextField("Guard", 129), 1, 2)})},
      {"atlas marks counting none with one record", AtlasMarks(0, {Mark(1, TextField("Guard", 129), 1, 2)})},
      {"atlas marks with half a record", AtlasMarks(1, {Bytes(100, 'x')})},
  };
  // The members as they are before the first bad packet. The list must look the same after each of
  // them.
  const std::vector<std::string> members = MemberNames();
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A case that ends the connection leaves the stream offline, so the next one needs a new
    // socket pair. The result replaces peer, so that TearDown closes the descriptor in use.
    peer = CNetworkStreamTestAccess::ReattachIfOffline(*stream, peer);
    layer.ClearCalls();
    ::testing::internal::CaptureStderr();
    // The two small packets tell the outcomes apart: both are read when only the bad packet is
    // dropped, and neither when the connection ends.
    Receive(PacketWriter().Raw(c.packet).Raw(SmallPacket(1)).Raw(SmallPacket(2)).Get());
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(MemberNames(), members);
    EXPECT_EQ(guild.GetGradeRecord(2), nullptr);
    EXPECT_TRUE(guild.GetBoardComments().empty());
    EXPECT_EQ(guild.IsGuildEnable(), 0u);
    EXPECT_EQ(guild.GetEnemyGuildID(0), 0u);
    EXPECT_EQ(guild.GetInfoRecord().money, 0);
    // Some of the bad lists begin with a complete record for Corvin. His absence shows that a list
    // is checked to its end before any member is taken from it.
    EXPECT_EQ(messenger.GetGuildMemberState(kCorvin), -1);
    EXPECT_TRUE(GameCalls().empty());
    EXPECT_TRUE(TakeLog().empty());
    EXPECT_TRUE(LayerCalls("InsertGuildWarKey").empty());
    EXPECT_TRUE(LayerCalls("RemoveGuildWarKey").empty());
    EXPECT_EQ(LaterPackets(), c.ends ? 0 : 2);
    EXPECT_EQ(stream->IsOnline(), !c.ends);
    // The message belongs to sizes that the head already rules out. A bad member list is refused
    // by its handler, so there the text must be absent.
    EXPECT_EQ(log.find("Packet size its head rules out") != std::string::npos, c.ends) << log;
    EXPECT_EQ(stream->GetRecvBytes(), 0);
  }
}

}  // namespace
