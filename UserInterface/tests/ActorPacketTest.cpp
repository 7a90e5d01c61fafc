// The game phase's character packets read by the stream into the actor manager and the real character
// manager: announcements paired with their details, whole characters, updates, moves, position syncs,
// owners, walking modes and removals, and the same packets from a server that lies about sizes and VIDs.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "UserInterface/NetworkGameLayer.h"
#include "UserInterface/network/PythonNetworkStream.h"
#include "UserInterface/tests/ScriptRecorder.h"
#include "character/tests/CharacterTestSupport.h"
#include "core/Timer.h"
#include "platform/os/Clock.h"
#include "tests/fake_peer/FakePeer.h"
#include "tests/fake_peer/NetworkStreamTestAccess.h"
#include "tests/fake_peer/RecordingGameLayer.h"
#include "tests/python_harness/PythonHarness.h"

using fake_peer::Bytes;
using fake_peer::NameField;
using fake_peer::PacketWriter;

namespace {

using character_test::CCharacterFixture;
using script_recorder::Calls;
using script_recorder::MakeRecorder;

constexpr uint32_t kPacketMainVID = 500;

uint32_t FloatBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  return bits;
}

Bytes Add(uint32_t vid, uint8_t type, uint32_t race, int32_t x = 0, int32_t y = 0, uint32_t affectLow = 0,
          uint32_t affectHigh = 0) {
  return PacketWriter()
      .U8(1)
      .U32(vid)
      .U32(FloatBits(90.0f))
      .U32(uint32_t(x))
      .U32(uint32_t(y))
      .U32(0)
      .U8(type)
      .U32(race)
      .U8(120)
      .U8(110)
      .U8(0)
      .U32(affectLow)
      .U32(affectHigh)
      .Get();
}

Bytes Details(uint32_t vid, const Bytes& name, uint32_t armor = 0, uint32_t hair = 0, uint32_t guild = 0,
              uint32_t level = 0, uint32_t arrow = 0) {
  return PacketWriter()
      .U8(136)
      .U32(vid)
      .Raw(name)
      .U32(armor)
      .U32(0)
      .U32(0)
      .U32(hair)
      .U32(0)
      .U8(2)
      .U32(guild)
      .U32(level)
      .U16(uint16_t(-100))
      .U8(1)
      .U32(0)
      .U32(arrow)
      .U8(3)
      .U32(0)
      .Get();
}

Bytes Whole(uint32_t vid, uint32_t race, const Bytes& name) {
  return PacketWriter()
      .U8(120)
      .U32(vid)
      .Raw(name)
      .U32(FloatBits(0.0f))
      .U32(40)
      .U32(20)
      .U32(0)
      .U8(0)
      .U32(race)
      .Zeros(20)
      .U8(100)
      .U8(100)
      .U8(0)
      .U32(0)
      .U32(0)
      .U8(1)
      .U32(0)
      .U16(0)
      .U8(0)
      .U32(0)
      .U32(0)
      .U8(0)
      .Get();
}

Bytes Update(uint8_t header, uint32_t vid, uint32_t arrow, uint32_t guild) {
  PacketWriter w;
  w.U8(header).U32(vid).U32(0).U32(0).U32(0).U32(0).U32(0).U8(100).U8(100).U8(0).U32(0).U32(0).U32(guild);
  w.U16(0).U8(0).U32(0);
  if (header == 19) w.U32(arrow);
  w.U8(0);
  return w.Get();
}

Bytes Move(uint32_t vid, uint8_t rotationStep, int32_t x, int32_t y, uint32_t time, uint32_t duration) {
  return PacketWriter()
      .U8(3)
      .U8(1)
      .U8(0)
      .U8(rotationStep)
      .U32(vid)
      .U32(uint32_t(x))
      .U32(uint32_t(y))
      .U32(time)
      .U32(duration)
      .Get();
}

Bytes Sync(uint16_t total, const std::vector<std::vector<uint32_t>>& elements) {
  PacketWriter w;
  w.U8(5).U16(total);
  for (const auto& e : elements)
    for (uint32_t v : e) w.U32(v);
  return w.Get();
}

class ActorPackets : public testing::Test, public CCharacterFixture {
 protected:
  void SetUp() override {
    PythonHarnessInitialize();
    // The program clock stands still: the game phase's deferred redraws and budgets do not depend on
    // how long a step takes.
    os::OverrideMonotonicCounter([] { return int64_t(500000); }, 1000);
    XJTimer_ResetForTest();
    CPythonNetworkStream::ResetRefreshTimeForTest();
    SetNetworkGameLayer(&layer);
    stream = std::make_unique<CPythonNetworkStream>();
    stream->SetRecvBufferSize(32 * 1024);
    stream->SetSendBufferSize(16 * 1024);
    game = MakeRecorder();
    stream->SetPhaseWindow(CPythonNetworkStream::PHASE_WINDOW_GAME, game);
    stream->EnterGamePhase();
    layer.ResetActors(kPacketMainVID);  // the stand-in's player takes its main VID from here
    stream->GetActorManager().ResetActors(kPacketMainVID);
    stream->GetActorManager().SetLoader(&loader);
    monsters.monsters[kMonsterRace].name = "Wolf";
  }
  void TearDown() override {
    stream.reset();
    Py_XDECREF(game);
    SetNetworkGameLayer(nullptr);
    os::RestoreSystemClocks();
    XJTimer_ResetForTest();
  }
  // Feeds the packets and runs packet passes until they are used up, then one actor frame.
  void Receive(const std::vector<Bytes>& packets) {
    for (const Bytes& p : packets)
      ASSERT_TRUE(CNetworkStreamTestAccess::FeedReceived(*stream, p.data(), int(p.size())));
    for (int i = 0; i < 20; ++i) CNetworkStreamTestAccess::ProcessPackets(*stream);
    stream->GetActorManager().Update();
  }
  const SNetworkActorRecord* Actor(uint32_t vid) { return stream->GetActorManager().FindActor(vid); }

  // Every race is ready at once.
  class CReadyLoader : public INetworkActorLoader {
   public:
    bool PrepareRaceForScene(uint32_t, uint32_t, uint32_t, uint8_t, uint16_t, bool) override { return true; }
    void RequestBackgroundLoad(const std::string&, uint32_t) override {}
    bool IsInLoadPipeline(const std::string&) override { return false; }
  } loader;
  CRecordingGameLayer layer;
  std::unique_ptr<CPythonNetworkStream> stream;
  PyObject* game = nullptr;
};

TEST_F(ActorPackets, AMonsterIsAppendedAtOnceWithItsTableName) {
  Receive({Add(7, CInstanceBase::TYPE_ENEMY, kMonsterRace, 100, 200)});
  ASSERT_NE(Actor(7), nullptr);
  EXPECT_EQ(Actor(7)->name, "Wolf");
  EXPECT_EQ(Actor(7)->x, 100);
  EXPECT_EQ(Actor(7)->moveSpeed, 120u);
  EXPECT_EQ(Actor(7)->armor, 0u);
  EXPECT_NE(manager->GetInstancePtr(7), nullptr);
}

TEST_F(ActorPackets, PlayersWaitForTheirDetails) {
  // Announced, not yet a record; then completed by details of the same VID.
  Receive({Add(8, CInstanceBase::TYPE_PC, kPlayerRace, 10, 0, 0x80, 0x1)});
  EXPECT_EQ(Actor(8), nullptr);
  Receive({Details(8, NameField("Brisa"), 0, 2, 33, 41, 7)});
  const SNetworkActorRecord* brisa = Actor(8);
  ASSERT_NE(brisa, nullptr);
  EXPECT_EQ(brisa->name, "Brisa");
  EXPECT_EQ(brisa->hair, 2u);
  EXPECT_EQ(brisa->guildID, 33u);
  EXPECT_EQ(brisa->level, 41u);
  EXPECT_EQ(brisa->arrow, 7u);
  EXPECT_EQ(brisa->alignment, -100);
  EXPECT_EQ(brisa->empire, 2u);
  EXPECT_TRUE(brisa->affectFlags.IsSet(7));
  EXPECT_TRUE(brisa->affectFlags.IsSet(32));
  EXPECT_EQ(manager->GetInstancePtr(8)->GetNameString(), "Brisa");
}

TEST_F(ActorPackets, DetailsPairOnlyWithTheLastAnnouncement) {
  // Two announcements before their details: only the second can be completed; a name that fills its
  // whole field is cut at the field's end.
  Receive({Add(8, CInstanceBase::TYPE_PC, kPlayerRace), Add(9, CInstanceBase::TYPE_NPC, kMonsterRace),
           Details(8, NameField("Brisa")), Details(9, Bytes(129, 'n'))});
  EXPECT_EQ(Actor(8), nullptr);
  ASSERT_NE(Actor(9), nullptr);
  EXPECT_EQ(Actor(9)->name, std::string(129, 'n'));
}

TEST_F(ActorPackets, DroppedRacesAreNeverShown) {
  for (uint32_t race : {20025u, 20038u, 20039u}) {
    Receive({Whole(20, race, NameField("flag")), Add(21, CInstanceBase::TYPE_NPC, race),
             Details(21, NameField("flag"))});
    EXPECT_EQ(Actor(20), nullptr) << race;
    EXPECT_EQ(Actor(21), nullptr) << race;
  }
  Receive({Whole(22, kMonsterRace, NameField("Guard"))});
  ASSERT_NE(Actor(22), nullptr);
  EXPECT_EQ(Actor(22)->name, "Guard");
  EXPECT_EQ(Actor(22)->x, 40);
  EXPECT_EQ(Actor(22)->empire, 1u);
}

TEST_F(ActorPackets, MovesSyncsOwnersAndWalkModes) {
  Receive({Add(7, CInstanceBase::TYPE_ENEMY, kMonsterRace)});
  Receive({Move(7, 72, 300, 0, 9000, 1000)});
  EXPECT_FLOAT_EQ(Actor(7)->rotation, 0.0f) << "72 steps of 5 degrees: a whole turn";
  EXPECT_EQ(Actor(7)->dstX, 300);
  EXPECT_EQ(Actor(7)->moveServerTime, 9000u);

  Receive({Add(8, CInstanceBase::TYPE_ENEMY, kMonsterRace)});
  // 27 bytes carry two elements; 3 bytes carry none.
  Receive({Sync(27, {{7, 50, 60}, {8, 70, 80}}), Sync(3, {})});
  EXPECT_EQ(Actor(7)->x, 50);
  EXPECT_EQ(Actor(8)->y, 80);

  Receive({PacketWriter().U8(62).U32(8).U32(7).Get()});
  EXPECT_EQ(Actor(7)->ownerVID, 8u);

  Receive({PacketWriter().U8(111).U32(7).U8(1).Get()});
  EXPECT_TRUE(manager->GetInstancePtr(7)->GetActorInstance().IsWalking());
  Receive({PacketWriter().U8(111).U32(7).U8(0).Get()});
  EXPECT_FALSE(manager->GetInstancePtr(7)->GetActorInstance().IsWalking());
}

// A sync whose last element is cut short is no packet of the server's: none of its elements is applied, and
// the connection ends, for what follows cannot be cut into packets either.
TEST_F(ActorPackets, PositionSyncsWithACutElementEndTheConnection) {
  Receive({Add(7, CInstanceBase::TYPE_ENEMY, kMonsterRace), Add(8, CInstanceBase::TYPE_ENEMY, kMonsterRace)});
  struct {
    int spare;
    std::vector<std::vector<uint32_t>> elements;
  } const cases[] = {{1, {{7, 50, 60}}}, {11, {{7, 51, 61}, {8, 71, 81}}}, {5, {}}};
  for (const auto& c : cases) {
    const uint16_t total = uint16_t(3 + 12 * c.elements.size() + size_t(c.spare));
    Bytes sync = Sync(total, c.elements);
    sync.resize(total, 0xEE);
    const int32_t x7 = Actor(7)->x, x8 = Actor(8)->x;
    ::testing::internal::CaptureStderr();
    Receive({sync, Move(8, 0, x8 + 5, 5, 1, 0)});
    const std::string log = ::testing::internal::GetCapturedStderr();
    SCOPED_TRACE(log);
    EXPECT_NE(log.find("Packet size its head rules out: header 5 packet size: " + std::to_string(total) +
                       " (a head of 3 and whole records of 12)"),
              std::string::npos);
    EXPECT_NE(log.find("the connection ends"), std::string::npos);
    EXPECT_EQ(Actor(7)->x, x7);
    EXPECT_EQ(Actor(8)->x, x8);  // nothing after it was read
  }
}

TEST_F(ActorPackets, UpdatesWithoutAnArrowClearIt) {
  Receive({Add(8, CInstanceBase::TYPE_PC, kPlayerRace), Details(8, NameField("Brisa"), 0, 0, 0, 1, 7)});
  Receive({Update(19, 8, 9, 4)});
  EXPECT_EQ(Actor(8)->arrow, 9u);
  EXPECT_EQ(Actor(8)->guildID, 4u);
  Receive({Update(117, 8, 0, 4)});
  EXPECT_EQ(Actor(8)->arrow, 0u);
}

TEST_F(ActorPackets, TheMainCharactersUpdateRefreshesItsWindows) {
  Calls(game);
  Receive({Add(kPacketMainVID, CInstanceBase::TYPE_PC, kPlayerRace),
           Details(kPacketMainVID, NameField("Aldren"), 0, 0, 12)});
  Receive({Update(19, kPacketMainVID, 0, 15)});
  EXPECT_EQ(stream->GetGuildID(), 15u);
  const std::vector<std::string> calls = Calls(game);
  EXPECT_NE(std::find(calls.begin(), calls.end(), "RefreshAlignment()"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "ShowMapName('', 0, 0)"), calls.end());
}

TEST_F(ActorPackets, RemovalFadesTheCharacterAndTakesItsShopSign) {
  Receive({Add(7, CInstanceBase::TYPE_ENEMY, kMonsterRace)});
  Receive({PacketWriter().U8(2).U32(7).Get()});
  EXPECT_EQ(Actor(7), nullptr);
  EXPECT_EQ(manager->GetInstancePtr(7), nullptr);
  const std::vector<std::string> calls = Calls(game);
  EXPECT_NE(std::find(calls.begin(), calls.end(), "BINARY_PrivateShop_Disappear(7,)"), calls.end());
}

// Details that match no announcement and whole characters are written to the error log, the latter also
// when its race is one never shown.
TEST_F(ActorPackets, MismatchedDetailsAndWholeCharactersAreLogged) {
  const struct {
    const char* what;
    std::vector<Bytes> packets;
    std::string line;
    uint32_t appended;  // 0: none
  } cases[] = {
      {"details of another VID",
       {Add(8, CInstanceBase::TYPE_PC, kPlayerRace), Details(77, NameField("Ghost"))},
       "TPacketGCCharacterAdditionalInfo name=Ghost vid=77 race=" + std::to_string(kPlayerRace) + " Error",
       0},
      {"a whole character",
       {Whole(22, kMonsterRace, NameField("Guard"))},
       "TPacketGCCharacterAdd2 is packet that doesn't write.",
       22},
      {"a whole character of a race never shown",
       {Whole(23, 20038, NameField("flag"))},
       "TPacketGCCharacterAdd2 is packet that doesn't write.",
       0},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    Receive(c.packets);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(c.line), std::string::npos) << c.what << ": " << log;
    for (uint32_t vid : {8u, 22u, 23u, 77u}) EXPECT_EQ(Actor(vid) != nullptr, vid == c.appended) << c.what;
    if (c.appended) Receive({PacketWriter().U8(2).U32(c.appended).Get()});
  }
}

// A lying server: each packet is refused or changes nothing, and the packet after it is still read; one
// whose length its head rules out ends the connection.
TEST_F(ActorPackets, HostileServer) {
  Receive({Add(7, CInstanceBase::TYPE_ENEMY, kMonsterRace, 5, 5)});
  struct {
    const char* what;
    Bytes packet;
    bool ends = false;  // its length is not one its head allows: nothing after it can be read
  } const cases[] = {
      {"sync element cut", PacketWriter().U8(5).U16(20).U32(7).U32(900).U32(900).U32(0).U8(0).Get(), true},
      {"details of another VID", Details(77, NameField("Ghost"))},
      {"move of an unknown VID", Move(77, 1, 900, 900, 1, 1)},
      {"sync of an unknown VID", Sync(15, {{77, 900, 900}})},
      {"owner of an unknown VID", PacketWriter().U8(62).U32(7).U32(77).Get()},
      {"update of an unknown VID", Update(19, 77, 1, 1)},
      {"removal of an unknown VID", PacketWriter().U8(2).U32(77).Get()},
      {"walk mode of an unknown VID", PacketWriter().U8(111).U32(77).U8(1).Get()},
      {"motion of a character not in view", PacketWriter().U8(36).U32(77).U32(0).U16(0).Get()},
      {"speed of a character not in view", PacketWriter().U8(18).U32(77).U16(0).Get()},
      {"position of a character not in view", PacketWriter().U8(43).U32(77).U8(0).Get()},
      {"mount of a character not in view", PacketWriter().U8(61).U32(77).Zeros(13).Get()},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    Receive({c.packet, Move(7, 0, 10, 10, 1, 0)});
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("the connection ends") != std::string::npos, c.ends) << c.what << log;
    EXPECT_EQ(Actor(7)->dstX, c.ends ? 5 : 10) << c.what;  // the next packet was read
    EXPECT_EQ(Actor(7)->x, c.ends ? 5 : 10) << c.what;
    EXPECT_EQ(stream->GetActorManager().GetActorCount(), 1u) << c.what;
    Receive({Move(7, 0, 5, 5, 1, 0)});
  }
}

}  // namespace

namespace {

class EffectPackets : public ActorPackets {
 protected:
  static constexpr const char* kEffect = "d:/drel work/effect/plain.mse";
  void SetUp() override {
    ActorPackets::SetUp();
    files.Add(kEffect, actor_test::kPlainEffect);
    ASSERT_TRUE(files.effects.RegisterEffectWithCRC(kEffect, &effectId));
    Receive({Add(7, CInstanceBase::TYPE_ENEMY, kMonsterRace)});
    hero = manager->GetInstancePtr(7);
    ASSERT_NE(hero, nullptr);
  }
  size_t Attached() { return hero->GetActorInstance().GetAttachedEffects().size(); }
  static Bytes Special(uint8_t kind, uint32_t vid) { return PacketWriter().U8(114).U8(kind).U32(vid).Get(); }
  static Bytes File(uint32_t vid, const std::string& name) {
    return PacketWriter().U8(208).U32(vid).Raw(NameField(name, 128)).Get();
  }
  uint32_t effectId = 0;
  CInstanceBase* hero = nullptr;
};

TEST_F(EffectPackets, KindsAttachOrPlayTheirEffect) {
  struct {
    uint8_t kind;
    uint32_t effect;
    bool attached;
  } const cases[] = {{1, 13, true}, {9, 21, false}, {24, 274, true}, {25, 276, true}, {14, 264, false}};
  for (const auto& c : cases) {
    CInstanceBase::ClearEffectRegistry();
    CInstanceBase::RegisterEffect(c.effect, "", effectId);
    const size_t before = Attached();
    const uint32_t mark = files.effects.GetNextIndex();
    Receive({Special(c.kind, 7)});
    EXPECT_EQ(Attached(), before + (c.attached ? 1 : 0)) << int(c.kind);
    EXPECT_EQ(files.effects.GetInstance(mark) != nullptr, true) << int(c.kind);
  }
}

TEST_F(EffectPackets, UnknownKindsAndCharactersAreHandledWithoutEffect) {
  for (uint32_t effect : {13u, 277u}) CInstanceBase::RegisterEffect(effect, "", effectId);
  const size_t before = Attached();
  const uint32_t mark = files.effects.GetNextIndex();
  Receive({Special(0, 7), Special(27, 7), Special(1, 77), Move(7, 0, 10, 0, 1, 0)});
  EXPECT_EQ(Attached(), before);
  EXPECT_EQ(files.effects.GetInstance(mark), nullptr);
  EXPECT_EQ(Actor(7)->x, 10);  // the packet after them was read
}

// The server may attach an effect as often as it likes; one that loops would live on with every copy. A
// character keeps one instance of each type the packets attach: a new one replaces the one still playing.
TEST_F(EffectPackets, RepeatedAttachmentsKeepOneLiveInstanceOfEachType) {
  static constexpr const char* kLoop = "d:/drel work/effect/loop.mse";
  files.Add(
      kLoop,
      "Group Light\n{\nDuration 0.5\nLoopFlag 1\nLoopCount 0\nAmbientColor 0 0 0 1\nDiffuseColor 1 1 1 1\n"
      "MaxRange 100\nAttenuation0 0\nAttenuation1 0.1\nAttenuation2 0\n}\n");
  uint32_t loopId = 0;
  ASSERT_TRUE(files.effects.RegisterEffectWithCRC(kLoop, &loopId));
  CInstanceBase::ClearEffectRegistry();
  // The kinds that attach, by the effect each uses.
  const std::vector<std::pair<uint8_t, uint32_t>> attaching = {
      {1, 13},   {2, 14},   {3, 15},   {4, 16},   {5, 17},   {6, 18},   {7, 19},
      {8, 20},   {12, 262}, {16, 266}, {17, 267}, {18, 268}, {19, 269}, {20, 270},
      {21, 271}, {22, 272}, {23, 273}, {24, 274}, {25, 276}, {26, 277}};
  for (const auto& [kind, effect] : attaching) CInstanceBase::RegisterEffect(effect, "", loopId);
  const size_t before = Attached();
  const size_t instancesBefore = files.effects.GetInstanceCount();
  // 3000 packets of the attaching kinds in turn, and the server's own effect file among them.
  std::vector<Bytes> packets;
  for (int i = 0; i < 3000; ++i) {
    packets.push_back(Special(attaching[size_t(i) % attaching.size()].first, 7));
    if (i % 100 == 0) packets.push_back(File(7, kLoop));
  }
  for (size_t i = 0; i < packets.size(); i += 500) {
    Receive(std::vector<Bytes>(packets.begin() + long(i),
                               packets.begin() + long(std::min(i + 500, packets.size()))));
    while (stream->GetRecvBytes() > 0) CNetworkStreamTestAccess::ProcessPackets(*stream);
  }
  const size_t kinds = attaching.size() + 1;
  EXPECT_EQ(Attached(), before + kinds);
  EXPECT_EQ(files.effects.GetInstanceCount(), instancesBefore + kinds);
  for (const CActorInstance::SAttachedEffect& attached : hero->GetActorInstance().GetAttachedEffects())
    EXPECT_TRUE(files.effects.IsAliveEffectInstance(attached.effectInstance));

  // The next one of a kind starts anew in place of the one playing.
  const uint32_t mark = files.effects.GetNextIndex();
  Receive({Special(5, 7)});
  EXPECT_EQ(Attached(), before + kinds);
  EXPECT_NE(files.effects.GetInstance(mark), nullptr);
  EXPECT_EQ(files.effects.GetInstanceCount(), instancesBefore + kinds);
}

TEST_F(EffectPackets, ServerNamedFilesMustLieInsideThePacks) {
  struct {
    std::string name;
    bool accepted;
  } const cases[] = {{kEffect, true},
                     {"effect/plain.mse", false},  // inside the packs, but no such file
                     {"../../etc/passwd", false},
                     {"d:/drel work/../../x.mse", false},
                     {"/etc/passwd", false},
                     {"c:/d:/x.mse", false},
                     // Another drive is an absolute path, even where its letter off would name a pack file.
                     {"c:/drel work/effect/plain.mse", false},
                     {"E:\\drel work\\effect\\plain.mse", false},
                     {"D:\\DREL WORK\\effect\\plain.mse", true},
                     {std::string(128, 'e'), false}};
  for (const auto& c : cases) {
    CInstanceBase::ClearEffectRegistry();
    const uint32_t mark = files.effects.GetNextIndex();
    Receive({File(7, c.name)});
    const CInstanceBase::SEffectEntry* entry = CInstanceBase::GetRegisteredEffect(275);
    EXPECT_EQ(entry && entry->effectId != 0, c.accepted) << c.name;
    EXPECT_EQ(files.effects.GetInstance(mark) != nullptr, c.accepted) << c.name;
  }
  EXPECT_TRUE(IsPackRelativeEffectPath("effect/plain.mse"));
  EXPECT_FALSE(IsPackRelativeEffectPath("effect/../../plain.mse"));
  EXPECT_FALSE(IsPackRelativeEffectPath("c:/x.mse"));
  EXPECT_FALSE(IsPackRelativeEffectPath("d:/x.mse"));
  EXPECT_FALSE(IsPackRelativeEffectPath("c:x.mse"));
}

}  // namespace
