// The game phase's combat, point, affect, skill and party packets, read by the stream into real
// characters, the player and the game window's script events; and the same packets from a server that
// lies about sizes and VIDs.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "UserInterface/NetworkGameLayer.h"
#include "UserInterface/network/PythonNetworkStream.h"
#include "UserInterface/tests/ScriptRecorder.h"
#include "character/tests/CharacterTestSupport.h"
#include "core/Timer.h"
#include "platform/os/Clock.h"
#include "player/PythonPlayer.h"
#include "tests/fake_peer/FakePeer.h"
#include "tests/fake_peer/NetworkStreamTestAccess.h"
#include "tests/fake_peer/RecordingGameLayer.h"
#include "tests/python_harness/PythonHarness.h"

using fake_peer::Bytes;
using fake_peer::NameField;
using fake_peer::PacketWriter;

namespace {

using character_test::CCharacterFixture;

constexpr uint32_t kCombatMainVID = 500;
constexpr uint32_t kWolfVID = 7;
constexpr uint32_t kPeerVID = 8;  // another player
constexpr uint32_t kRepeatedMotion = 325;

// The program clock in milliseconds. It is a global because the counter override is a lambda
// without captures.
int64_t g_nowMs = 0;

// Packet builders ------------------------------------------------------------------------------------------

Bytes VidPacket(uint8_t header, uint32_t vid) { return PacketWriter().U8(header).U32(vid).Get(); }

// The size field counts the header byte, its own two bytes and the VIDs, so two VIDs give 3 + 8 =
// 11. The extra bytes are counted too, which makes a length that no whole number of VIDs can fill.
Bytes Duel(const std::vector<uint32_t>& vids, int extra = 0) {
  PacketWriter w;
  w.U8(40).U16(uint16_t(3 + 4 * vids.size() + extra));
  for (uint32_t vid : vids) w.U32(vid);
  w.Zeros(size_t(extra));
  return w.Get();
}

Bytes Pvp(uint32_t a, uint32_t b, uint8_t mode) { return PacketWriter().U8(41).U32(a).U32(b).U8(mode).Get(); }
Bytes Target(uint32_t vid, uint8_t hp) { return PacketWriter().U8(63).U32(vid).U8(hp).Get(); }
Bytes DropInfo(uint32_t vid) { return PacketWriter().U8(58).U32(vid).U32(11).U32(22).U8(3).Get(); }
Bytes Fly(uint8_t header, uint32_t shooter, uint32_t target, int32_t x, int32_t y) {
  return PacketWriter().U8(header).U32(shooter).U32(target).U32(uint32_t(x)).U32(uint32_t(y)).Get();
}
Bytes Repeat(uint32_t vid, uint32_t face, uint8_t count) {
  return PacketWriter().U8(134).U32(vid).U32(face).U8(count).Get();
}
Bytes Damage(uint32_t vid, int32_t damage, uint8_t flags = 1) {
  return PacketWriter().U8(135).U32(vid).U8(flags).U32(uint32_t(damage)).Get();
}
// The total is written as given, so a test can make it disagree with the flag. Header, size and
// flag take 4 bytes and a position 8 more: a total of 4 ends after the flag, 12 carries x and y,
// and 8 is filled up with 4 zero bytes in place of a position.
Bytes Compass(uint8_t flag, uint16_t total, uint32_t x = 0, uint32_t y = 0) {
  PacketWriter w;
  w.U8(110).U16(total).U8(flag);
  if (total >= 12) w.U32(x).U32(y);
  w.Zeros(total > 12 ? total - 12u : total > 4 && total < 12 ? total - 4u : 0u);
  return w.Get();
}
// Writes the low half first. The value goes through unsigned so that the shift brings in no sign
// bits: -500 becomes 0xFFFFFE0C, then 0xFFFFFFFF.
PacketWriter& U64(PacketWriter& w, int64_t value) {
  return w.U32(uint32_t(uint64_t(value))).U32(uint32_t(uint64_t(value) >> 32));
}
// Three zero bytes after the header put the VID at offset 4. The amount is the change and the
// value is the new total; the receiver is not left to add them up.
Bytes PointChange(uint32_t vid, uint8_t type, int64_t amount, int64_t value) {
  PacketWriter w;
  w.U8(17).Zeros(3).U32(vid).U8(type);
  U64(w, amount);
  U64(w, value);
  return w.Get();
}
Bytes AffectAdd(uint32_t type, uint8_t point, int32_t value, uint32_t duration) {
  return PacketWriter().U8(126).U32(type).U8(point).U32(uint32_t(value)).U32(0).U32(duration).U32(0).Get();
}
Bytes AffectRemove(uint32_t type, uint8_t point) { return PacketWriter().U8(127).U32(type).U8(point).Get(); }
// Levels with grades: every skill 0 unless given.
Bytes SkillLevels(const std::vector<std::pair<uint8_t, uint8_t>>& levels, uint8_t grade = 0) {
  // One header byte and 255 records of 10 bytes. Grade and level are the first two bytes of a
  // record, so skill 113 has its grade at 1131 and its level at 1132.
  Bytes packet(2551, 0);
  packet[0] = 76;
  for (const auto& [skill, level] : levels) {
    packet[1 + skill * 10] = grade;
    packet[2 + skill * 10] = level;
  }
  return packet;
}
Bytes UngradedLevels(const std::vector<std::pair<uint8_t, uint8_t>>& levels) {
  // One header byte and one level per skill, so 254 is the highest skill that fits, in the last
  // byte.
  Bytes packet(256, 0);
  packet[0] = 72;
  for (const auto& [skill, level] : levels) packet[1 + skill] = level;
  return packet;
}
Bytes PartyAdd(uint32_t pid, const Bytes& name) { return PacketWriter().U8(78).U32(pid).Raw(name).Get(); }
Bytes PartyUpdate(uint32_t pid, uint8_t state, uint8_t hp, int16_t firstAffect = 0) {
  PacketWriter w;
  w.U8(79).U32(pid).U8(state).U8(hp).U16(uint16_t(firstAffect));
  // The packet has seven 16-bit affect fields; the first is the parameter and this fills the other
  // six with zero.
  for (int i = 1; i < 7; ++i) w.U16(0);
  return w.Get();
}
Bytes PartyPair(uint8_t header, uint32_t pid, uint32_t vid) {
  return PacketWriter().U8(header).U32(pid).U32(vid).Get();
}

// The fixture -----------------------------------------------------------------------------------------------

// The game phase over real characters: the main character, a wolf and another player, with the player
// and a recording game window; the program clock moves a second per receive so that every redraw
// request is raised at the end of its pass.
class CombatPackets : public testing::Test, public CCharacterFixture {
 protected:
  void SetUp() override {
    PythonHarnessInitialize();
    g_nowMs = 500000;
    // A frequency of 1000 makes one count of the fake counter one millisecond. The override comes
    // before the timer reset, so the timer starts again on the fake clock.
    os::OverrideMonotonicCounter([] { return g_nowMs; }, 1000);
    XJTimer_ResetForTest();
    CPythonNetworkStream::ResetRefreshTimeForTest();
    // The monsters' race also plays the server's repeated motion (the animation of its wait motion).
    CRaceData* monsterRace = nullptr;
    ASSERT_TRUE(races->GetRaceDataPointer(kMonsterRace, &monsterRace));
    const std::string wait = std::string(kFolder) + "m" + std::to_string(MOTION_MODE_GENERAL) + "_" +
                             std::to_string(MOTION_WAIT) + "_0.msa";
    ASSERT_NE(monsterRace->RegisterMotionData(MOTION_MODE_GENERAL, kRepeatedMotion, wait.c_str(), 100),
              nullptr);
    SetNetworkGameLayer(&layer);
    stream = std::make_unique<CPythonNetworkStream>();
    // Receive feeds a whole batch before the first pass, so this buffer must hold the largest
    // batch. One graded skill packet alone is 2551 bytes.
    stream->SetRecvBufferSize(32 * 1024);
    stream->SetSendBufferSize(16 * 1024);
    game = script_recorder::MakeRecorder();
    stream->SetPhaseWindow(CPythonNetworkStream::PHASE_WINDOW_GAME, game);
    stream->EnterGamePhase();
    player = std::make_unique<CPythonPlayer>();

    CInstanceBase::SCreateData data = Record(kCombatMainVID, CInstanceBase::TYPE_PC, kPlayerRace);
    data.isMain = true;
    main = manager->CreateInstance(data);
    ASSERT_NE(main, nullptr);
    // The player finds its character by VID, so the instance has to be created first; the
    // assertion after it checks that the manager agrees on which one is the main character.
    player->SetMainCharacterIndex(kCombatMainVID);
    ASSERT_EQ(manager->GetMainInstancePtr(), main);
    wolf = Create(kWolfVID, CInstanceBase::TYPE_ENEMY, kMonsterRace, 300, 0);
    peer = Create(kPeerVID, CInstanceBase::TYPE_PC, kPlayerRace, -300, 0);
    ASSERT_NE(wolf, nullptr);
    ASSERT_NE(peer, nullptr);
    // Runs the passes with no packets so that requests raised by the set-up are spent, and the
    // next line drops their calls. Tests that compare the whole call list rely on starting from an
    // empty one.
    Receive({});
    Take();
  }
  void TearDown() override {
    // The stream was given the game window and may call it, so it goes before the reference to the
    // window is released. The layer is unset only after both of its possible users are gone.
    stream.reset();
    player.reset();
    // The X form accepts null, which is what game still holds if an assertion stopped SetUp before
    // the recorder was made.
    Py_XDECREF(game);
    SetNetworkGameLayer(nullptr);
    // The clock is put back before the timer is reset, so that the timer does not restart from the
    // fake time.
    os::RestoreSystemClocks();
    XJTimer_ResetForTest();
  }
  // All packets enter the buffer before the first pass, so they are read back to back as from one
  // burst. The 20 passes then move the program clock 20 seconds in total, and an empty list simply
  // lets that time go by.
  void Receive(const std::vector<Bytes>& packets) {
    for (const Bytes& p : packets)
      ASSERT_TRUE(CNetworkStreamTestAccess::FeedReceived(*stream, p.data(), int(p.size())));
    for (int i = 0; i < 20; ++i) {
      g_nowMs += 1000;
      CNetworkStreamTestAccess::ProcessPackets(*stream);
    }
  }
  // The game window's calls since the last look.
  std::vector<std::string> Take() {
    std::vector<std::string> calls = script_recorder::Calls(game);
    // Gives the recorder a new list instead of emptying the old one. Setting the attribute takes
    // its own reference, so the local one is released.
    PyObject* empty = PyList_New(0);
    PyObject_SetAttrString(game, "calls", empty);
    Py_DECREF(empty);
    return calls;
  }
  static bool Has(const std::vector<std::string>& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }
  // Counts the motions waiting in the actor's queue; tests compare it with a count taken before,
  // since a character may already have some queued.
  size_t QueuedMotions(CInstanceBase* instance) {
    return instance->GetActorInstance().GetMotionQueue().size();
  }

  CRecordingGameLayer layer;
  std::unique_ptr<CPythonNetworkStream> stream;
  std::unique_ptr<CPythonPlayer> player;
  PyObject* game = nullptr;
  CInstanceBase* main = nullptr;
  CInstanceBase* wolf = nullptr;
  CInstanceBase* peer = nullptr;
};

// Death, stun and duels -------------------------------------------------------------------------------------

TEST_F(CombatPackets, StunAndDeathByCharacterAndDuelMode) {
  // Header 13 is a stun and 14 a death. The rows show that a stun leaves a wolf pending but kills
  // a main character outright without ending the game, and that only a death packet outside a duel
  // calls OnGameOver.
  struct {
    const char* what;
    uint8_t header;
    bool mainCharacter;
    uint32_t duelMode;
    bool dead, stunned, gameOver;
  } const cases[] = {
      {"a stunned wolf", 13, false, 0, false, true, false},
      {"a stunned main character dies", 13, true, 0, true, false, false},
      {"a dead wolf", 14, false, 0, true, false, false},
      {"the main character's death ends the game", 14, true, 0, true, false, true},
      {"a duel's loser is not out", 14, true, 1, true, false, false},
      {"nor in a duel of many", 14, true, 2, true, false, false},
  };
  // Incremented before use, so the cases take VIDs 601 to 606, clear of the fixture's own
  // characters.
  uint32_t vid = 600;
  for (const auto& c : cases) {
    // Each case on a character of its own; the main one becomes the player's main character.
    ++vid;
    CInstanceBase::SCreateData data =
        Record(vid, c.mainCharacter ? CInstanceBase::TYPE_PC : CInstanceBase::TYPE_ENEMY,
               c.mainCharacter ? kPlayerRace : kMonsterRace);
    data.isMain = c.mainCharacter;
    CInstanceBase* who = manager->CreateInstance(data);
    ASSERT_NE(who, nullptr) << c.what;
    if (c.mainCharacter) player->SetMainCharacterIndex(vid);
    // Set before the packet arrives, because the death handling reads the mode to decide whether
    // the game is over.
    who->SetDuelMode(c.duelMode);
    Receive({VidPacket(c.header, vid)});
    EXPECT_EQ(who->IsDead(), c.dead) << c.what;
    // A stun holds the character until its death comes.
    if (!c.dead) {
      EXPECT_EQ(who->GetActorInstance().IsDeathPending(), c.stunned) << c.what;
    }
    // Take also empties the record, so a game over in one case cannot be counted in the next.
    EXPECT_EQ(Has(Take(), "OnGameOver()"), c.gameOver) << c.what;
  }
}

TEST_F(CombatPackets, ADeadPacketReachesACharacterAlreadyFadingOut) {
  manager->DeleteInstanceByFade(kWolfVID);
  // A fading character is no longer found by the ordinary lookup, only by the dead one. A handler
  // that used just the ordinary lookup would miss it.
  ASSERT_EQ(manager->GetInstancePtr(kWolfVID), nullptr);
  ASSERT_EQ(manager->GetDeadInstancePtr(kWolfVID), wolf);
  Receive({VidPacket(14, kWolfVID)});
  EXPECT_TRUE(wolf->IsDead());
}

TEST_F(CombatPackets, DuelSizesSetTheModeAndThePairs) {
  // The sizes on the wire are 3, 11, 9 and 6. A bare head sets mode 1 and a list of VIDs mode 2; a
  // mode of 0 in the table marks a row that must be refused.
  struct {
    std::vector<uint32_t> vids;
    int extra;  // bytes after the last whole VID
    uint32_t mode;
    const char* log;
  } const cases[] = {
      {{}, 0, 1, ""},
      {{kPeerVID, 9}, 0, 2, ""},
      // A length of no whole VIDs is no packet of the server's: nothing of it is taken and the connection
      // ends, for what follows cannot be cut into packets either.
      {{kPeerVID}, 2, 0, "header 40 packet size: 9 (a head of 3 and whole records of 4)"},
      {{}, 3, 0, "header 40 packet size: 6 (a head of 3 and whole records of 4)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log);
    // The duel keys are static and outlive a row, so they are cleared here; otherwise a pair from
    // the second row would still be found in the third.
    CInstanceBase::ClearPVPKeys();
    main->SetDuelMode(0);
    ::testing::internal::CaptureStderr();
    // The point change behind the duel packet is a probe: status 11 can reach 777 only if the
    // stream went on to read the next packet.
    Receive({Duel(c.vids, c.extra), PointChange(kCombatMainVID, 11, 1, 777)});
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(c.log), std::string::npos) << log;
    const bool ends = c.mode == 0;
    EXPECT_EQ(log.find("the connection ends") != std::string::npos, ends) << log;
    EXPECT_EQ(player->GetStatus(11) == 777, !ends);  // the next packet was read
    EXPECT_EQ(main->GetDuelMode(), c.mode) << c.vids.size();
    // A refused packet must not leave even its whole VIDs behind: the third row carries the peer's
    // VID complete, yet no key for it may exist.
    for (uint32_t vid : c.vids) EXPECT_EQ(CInstanceBase::FindDuelKey(kCombatMainVID, vid), !ends) << vid;
    EXPECT_EQ(Has(Take(), "CloseTargetBoard()"), !ends);
    // Puts the probe status back to 0, so that a 777 in the next row can come only from that row's
    // own packets.
    Receive({PointChange(kCombatMainVID, 11, 0, 0)});
    Take();
  }
}

TEST_F(CombatPackets, PvpModesMarkThePlayersSets) {
  // The first VID is the one who acts. With mode 1 the order decides the result: the peer first is
  // a challenge to the player, the main character first means the player cannot fight the peer
  // yet.
  struct {
    uint32_t a, b;
    uint8_t mode;
    bool pair, challenge, revenge, cantFight;
  } const cases[] = {
      {kPeerVID, kCombatMainVID, 2, true, false, false, false},   // fight: the pair is at war
      {kPeerVID, kCombatMainVID, 1, false, true, false, false},   // the peer challenges the main character
      {kCombatMainVID, kPeerVID, 1, false, false, false, true},   // the main character challenged the peer
      {kPeerVID, kCombatMainVID, 3, false, false, true, false},   // revenge
      {kPeerVID, kCombatMainVID, 0, false, false, false, false},  // none: everything forgotten
  };
  for (const auto& c : cases) {
    // Clears only the player's own sets. The pair key from the first row is left in place, so the
    // second row also shows that a mode other than fight takes the pair out of the war again.
    player->ForgetPvpInstance(kPeerVID);
    Receive({Pvp(c.a, c.b, c.mode)});
    const int mode = c.mode;
    EXPECT_EQ(CInstanceBase::FindPVPKey(c.a, c.b), c.pair) << mode;
    EXPECT_EQ(player->IsChallengeInstance(kPeerVID), c.challenge) << mode;
    EXPECT_EQ(player->IsRevengeInstance(kPeerVID), c.revenge) << mode;
    EXPECT_EQ(player->IsCantFightInstance(kPeerVID), c.cantFight) << mode;
    const std::vector<std::string> calls = Take();
    // Both sides are refreshed, whichever of them acted. The trailing comma is Python's way of
    // printing a tuple of one argument.
    EXPECT_TRUE(Has(calls, "RefreshTargetBoardByVID(" + std::to_string(c.a) + ",)")) << mode;
    EXPECT_TRUE(Has(calls, "RefreshTargetBoardByVID(" + std::to_string(c.b) + ",)")) << mode;
  }
}

// The target board and damage numbers ----------------------------------------------------------------------

TEST_F(CombatPackets, TargetBoardByKindOfTarget) {
  // Only the monster has its health shown. For another player the board closes unless it already
  // belongs to that VID, and for a VID without a character it closes in any case.
  struct {
    uint32_t vid;
    std::string call;
  } const cases[] = {
      {kWolfVID, "SetHPTargetBoard(7, 40)"},
      {kPeerVID, "CloseTargetBoardIfDifferent(8,)"},
      {77, "CloseTargetBoard()"},  // not in view
  };
  for (const auto& c : cases) {
    Receive({Target(c.vid, 40)});
    EXPECT_EQ(Take(), std::vector<std::string>{c.call}) << c.vid;
  }
  // The drop list is accepted for the wolf alone; the same packet about a player closes the board
  // instead. The numbers 11, 22 and 3 are the ones the builder always writes.
  Receive({DropInfo(kWolfVID), DropInfo(kPeerVID)});
  EXPECT_EQ(Take(),
            (std::vector<std::string>{"BINARY_AddTargetMonsterDropInfo(11, 22, 3)", "CloseTargetBoard()"}));
}

TEST_F(CombatPackets, DamageIsShownAndMarksTheCurrentTarget) {
  // Zero is shown, a negative number is refused; the current target is the last live one the board
  // showed, and a dead one does not take its place.
  Receive({Damage(kWolfVID, 0)});
  // No frames are run in this test, so shown numbers stay queued and the sizes below add up: one
  // after the zero, still one after the refused -5, two after the 30.
  ASSERT_EQ(wolf->GetDamageQueue().size(), 1u);
  EXPECT_FALSE(wolf->GetDamageQueue().back().target);
  Receive({Damage(kWolfVID, -5)});
  EXPECT_EQ(wolf->GetDamageQueue().size(), 1u);

  // The target packet comes first in the batch, so the wolf is already the current target when its
  // damage is read.
  Receive({Target(kWolfVID, 90), Damage(kWolfVID, 30, 4)});
  ASSERT_EQ(wolf->GetDamageQueue().size(), 2u);
  EXPECT_EQ(wolf->GetDamageQueue().back().damage, 30u);
  EXPECT_EQ(wolf->GetDamageQueue().back().flags, 4);
  EXPECT_TRUE(wolf->GetDamageQueue().back().target);
  EXPECT_FALSE(wolf->GetDamageQueue().back().self);

  // Killed directly, without a packet. The board packet for the dead peer then leaves the wolf as
  // the target, which is why the hit of 31 is still marked as one on the target.
  peer->GetActorInstance().Die();
  Receive({Target(kPeerVID, 10), Damage(kWolfVID, 31), Damage(kCombatMainVID, 12)});
  EXPECT_TRUE(wolf->GetDamageQueue().back().target);
  ASSERT_EQ(main->GetDamageQueue().size(), 1u);
  EXPECT_TRUE(main->GetDamageQueue().back().self);
}

// Projectiles, repeated motions and the compass ---------------------------------------------------------

TEST_F(CombatPackets, FlyTargetsAimAtCharactersOrTheGround) {
  // The ground height shows up in the aim: a ground target lands 60 above it, 25 + 60 = 85. The
  // server's y is negated on the way in, so 2000 becomes -2000.
  map.height = 25.0f;
  CActorInstance& shooter = main->GetActorInstance();
  // Adding sets the first target and queues the next; setting replaces the current one.
  Receive({Fly(69, kCombatMainVID, kWolfVID, 0, 0), Fly(69, kCombatMainVID, 0, 1000, 2000)});
  EXPECT_EQ(shooter.GetFlyTarget().GetFlyTarget(), &wolf->GetActorInstance());
  // The first packet filled the current target, so only the second, with its target VID of 0 and a
  // position, waits in the queue.
  ASSERT_EQ(shooter.GetFlyTargetQueue().size(), 1u);
  CFlyTarget ground = shooter.GetFlyTargetQueue().front();
  ASSERT_TRUE(ground.IsPosition());
  const Vector3 at = ground.GetFlyTargetPosition();
  EXPECT_FLOAT_EQ(at.x, 1000.0f);
  EXPECT_FLOAT_EQ(at.y, -2000.0f);
  EXPECT_FLOAT_EQ(at.z, 85.0f);

  // Header 71 replaces the current target and leaves the queue alone, so the ground target is
  // still waiting.
  Receive({Fly(71, kCombatMainVID, kPeerVID, 0, 0)});
  EXPECT_EQ(shooter.GetFlyTarget().GetFlyTarget(), &peer->GetActorInstance());
  EXPECT_EQ(shooter.GetFlyTargetQueue().size(), 1u);
  // A shooter out of view changes nothing.
  Receive({Fly(69, 77, kWolfVID, 0, 0), Fly(71, 77, kWolfVID, 0, 0)});
  EXPECT_EQ(shooter.GetFlyTargetQueue().size(), 1u);
}

TEST_F(CombatPackets, RepeatedMotionTurnsThenQueues) {
  // The wolf turns towards whom the packet names before it plays; without anyone in view it keeps its
  // heading. A count of 0 sends it back to waiting.
  CInstanceBase* north = Create(9, CInstanceBase::TYPE_NPC, kMonsterRace, 300, -300);
  ASSERT_NE(north, nullptr);
  const size_t before = QueuedMotions(wolf);
  Receive({Repeat(kWolfVID, kCombatMainVID, 3)});
  EXPECT_EQ(QueuedMotions(wolf), before + 3);
  const float towardsMain = wolf->GetActorInstance().GetTargetRotation();
  Receive({Repeat(kWolfVID, 9, 1)});
  const float towardsNorth = wolf->GetActorInstance().GetTargetRotation();
  EXPECT_NE(towardsNorth, towardsMain);
  // VID 77 has no character. The motion is still queued, but the wolf keeps the heading it took
  // towards the previous one.
  Receive({Repeat(kWolfVID, 77, 1)});
  EXPECT_EQ(wolf->GetActorInstance().GetTargetRotation(), towardsNorth);
  // Three motions from the first packet and one from each of the next two.
  EXPECT_EQ(QueuedMotions(wolf), before + 5);
  // A count of 0 empties the whole queue, including what was there before the test began.
  Receive({Repeat(kWolfVID, 0, 0)});
  EXPECT_EQ(QueuedMotions(wolf), 0u);
}

TEST_F(CombatPackets, CompassTargetReadsItsPositionOnlyWhenFlagged) {
  // The flag fixes the length: 4 bytes without a position and 12 with one. The hostile rows
  // further down send the two crossed, and there the connection ends.
  Receive({Compass(0, 4)});
  EXPECT_FALSE(player->IsCompassActive());
  Receive({Compass(1, 12, 13000, 25000)});
  EXPECT_TRUE(player->IsCompassActive());
}

// Points, affects and skills ------------------------------------------------------------------------------

TEST_F(CombatPackets, PointChangesOfTheMainCharacter) {
  // The status takes the packet's value, not a sum: the first row stores 1500 although the amount
  // is -500. The amount matters for money, where a gain also reports what was picked up and a loss
  // does not.
  struct {
    const char* what;
    uint8_t type;
    int64_t amount, value;
    std::vector<std::string> calls;
  } const cases[] = {
      {"money lost", 11, -500, 1500, {"RefreshStatus()"}},
      {"money picked up", 11, 500, 2000, {"OnPickMoney(500,)", "RefreshStatus()"}},
      {"level", 1, 1, 12, {"RefreshSkill()", "RefreshStatus()"}},
      {"skill points", 28, 1, 3, {"RefreshSkill()"}},
      {"strength", 12, 1, 9, {"RefreshSkill()", "RefreshStatus()"}},
  };
  for (const auto& c : cases) {
    Receive({PointChange(kCombatMainVID, c.type, c.amount, c.value)});
    EXPECT_EQ(player->GetStatus(c.type), c.value) << c.what;
    // Compares the whole list, so order counts, and so does number: the refresh requests must come
    // out once each although Receive runs 20 passes.
    EXPECT_EQ(Take(), c.calls) << c.what;
  }
}

TEST_F(CombatPackets, EnergyRunningOutEndsItsTimer) {
  // The end time is the global time plus the duration: 1000 + 600 = 1600, kept in status 129
  // beside the energy in 128.
  layer.SetGlobalTimeStampForTest(1000);
  Receive({AffectAdd(510, 128, 3, 600)});
  EXPECT_EQ(player->GetStatus(129), 1600);
  // Energy reaching 0 also clears the end time, although no affect removal was sent.
  Receive({PointChange(kCombatMainVID, 128, -3, 0)});
  EXPECT_EQ(player->GetStatus(128), 0);
  EXPECT_EQ(player->GetStatus(129), 0);
}

TEST_F(CombatPackets, AnotherCharactersLevelGoesToItsNameTail) {
  // Status 1 of the player is checked below to stay 0, since a level meant for another VID must
  // not land in the main character's own points.
  Receive({PointChange(kPeerVID, 1, 1, 42)});
  EXPECT_EQ(peer->GetLevel(), 42u);
  EXPECT_EQ(textTails.tails[kPeerVID].level, "Lv 42");
  EXPECT_EQ(player->GetStatus(1), 0);
}

TEST_F(CombatPackets, AffectsAreAddedReplacedAndRemoved) {
  // An affect is known by its type and point together. The second packet replaces the first, 5
  // becoming 9 and 60 becoming 30, while the third differs in point and gets a record of its own,
  // which leaves two.
  Receive({AffectAdd(200, 17, 5, 60), AffectAdd(200, 17, 9, 30), AffectAdd(200, 18, 1, 30)});
  const std::vector<CPythonPlayer::SAffectData>& affects = player->GetAffectDataVector();
  ASSERT_EQ(affects.size(), 2u);
  // The records are packed as the server sends them: their fields are read by value.
  const int32_t value = affects[0].lApplyValue;
  const uint32_t duration = affects[0].lDuration;
  EXPECT_EQ(value, 9);
  EXPECT_EQ(duration, 30u);
  // Removes by the same pair, so the other affect of type 200 has to survive.
  Receive({AffectRemove(200, 17)});
  EXPECT_FALSE(player->CheckAffect(200, 17));
  EXPECT_TRUE(player->CheckAffect(200, 18));
  const std::vector<std::string> calls = Take();
  EXPECT_TRUE(Has(calls, "BINARY_NEW_AddAffect(200, 17, 9, 30)"));
  EXPECT_TRUE(Has(calls, "BINARY_NEW_RemoveAffect(200, 17)"));
}

TEST_F(CombatPackets, GradedSkillLevelsFillTheHorseSlots) {
  // Both slots are rebuilt from each packet. Skills 113 and 115 meet in slot 7, where 115 ends up;
  // 112 and 117 take a slot each; and a packet of zero levels empties both.
  struct {
    std::vector<std::pair<uint8_t, uint8_t>> levels;
    uint32_t slot7, slot8;
  } const cases[] = {
      {{{113, 1}, {115, 2}}, 115, 0},
      {{{112, 1}, {117, 5}}, 112, 117},
      {{}, 0, 0},
  };
  for (const auto& c : cases) {
    Receive({SkillLevels(c.levels)});
    EXPECT_EQ(player->GetSkillIndex(7), c.slot7);
    EXPECT_EQ(player->GetSkillIndex(8), c.slot8);
  }
  // A grade beyond the last is kept out of the slot.
  Receive({SkillLevels({{113, 20}}, 9)});
  EXPECT_EQ(player->GetSkillGrade(7), 0);
}

TEST_F(CombatPackets, UngradedLevelsOnlyTouchSkillsWithASlot) {
  // Puts skill 3 into slot 1. The level that arrives for skill 3 is therefore read back through
  // slot 1, while skill 4 has no slot and its level of 9 is dropped without making one.
  player->SetSkill(1, 3);
  Receive({UngradedLevels({{3, 17}, {4, 9}})});
  EXPECT_EQ(player->GetSkillLevel(1), 17);
  uint32_t slot = 0;
  EXPECT_FALSE(player->FindSkillSlotIndex(4, &slot));
  Receive({PacketWriter().U8(112).U8(2).Get()});
  EXPECT_EQ(stream->GetMainActorSkillGroup(), 2u);
  EXPECT_TRUE(Has(Take(), "RefreshCharacter()"));
}

// The party ---------------------------------------------------------------------------------------------

TEST_F(CombatPackets, PartyMembersJoinLinkAndLeave) {
  // Two invitations, one from the peer and one from a VID without a character. Only the first can
  // be given a name, so only one question reaches the window.
  Receive({PacketWriter().U8(77).U32(kPeerVID).Get(), PacketWriter().U8(77).U32(77).Get()});
  EXPECT_EQ(Take(), std::vector<std::string>{"RecvPartyInviteQuestion(8, 'name8')"});

  // The second name fills all 129 bytes with no terminator, so reading it must stop at the field's
  // end. The link follows the two joins because it refers to member 2 by its id.
  Receive({PartyAdd(1, NameField("Aldren")), PartyAdd(2, Bytes(129, 'n')), PartyPair(91, 2, kPeerVID),
           PacketWriter().U8(83).U8(1).Get()});
  CPythonPlayer::SPartyMemberRecord member;
  ASSERT_TRUE(player->FindPartyMember(2, &member));
  EXPECT_EQ(member.strName, std::string(129, 'n'));
  EXPECT_EQ(member.dwVID, kPeerVID);
  EXPECT_TRUE(player->IsPartyMemberVID(kPeerVID));
  EXPECT_EQ(Take(), (std::vector<std::string>{"AddPartyMember(1, 'Aldren')",
                                              "AddPartyMember(2, '" + std::string(129, 'n') + "')",
                                              "LinkPartyMember(2, 8)", "ChangePartyParameter(1,)"}));

  // A removal is the window's business: the map keeps the member.
  Receive({VidPacket(80, 2)});
  EXPECT_EQ(Take(), std::vector<std::string>{"RemovePartyMember(2,)"});
  EXPECT_TRUE(player->FindPartyMember(2, &member));
}

// A new member starts with state 0, so the first row changes only health. The second moves the
// state to 1 and refreshes the board by the VID the member is linked to, 8; an id that was never
// added causes no call at all.
TEST_F(CombatPackets, PartyUpdatesRefreshTheBoardOnlyWhenTheStateChanges) {
  Receive({PartyAdd(2, NameField("Brisa")), PartyPair(91, 2, kPeerVID)});
  // Drops the calls made by joining and linking, as each row below compares the complete list.
  Take();
  struct {
    const char* what;
    Bytes packet;
    std::vector<std::string> calls;
  } const cases[] = {
      {"HP only", PartyUpdate(2, 0, 50, 3), {"UpdatePartyMemberInfo(2,)"}},
      {"state", PartyUpdate(2, 1, 50), {"UpdatePartyMemberInfo(2,)", "RefreshTargetBoardByVID(8,)"}},
      {"not a member", PartyUpdate(9, 1, 50), {}},
  };
  for (const auto& c : cases) {
    Receive({c.packet});
    EXPECT_EQ(Take(), c.calls) << c.what;
  }
  CPythonPlayer::SPartyMemberRecord member;
  ASSERT_TRUE(player->FindPartyMember(2, &member));
  EXPECT_EQ(member.byHPPercentage, 50);
  EXPECT_EQ(member.byState, 1);
}

TEST_F(CombatPackets, UnlinkingByTheMainCharacterUnlinksEveryone) {
  Receive({PartyAdd(2, NameField("Brisa")), PartyPair(91, 2, kPeerVID)});
  Take();
  // The same packet with the main character's VID unlinks everyone, so the peer named by the
  // earlier link is no longer known as a member's VID.
  Receive({PartyPair(92, 2, kCombatMainVID)});
  EXPECT_EQ(Take(), std::vector<std::string>{"UnlinkAllPartyMember()"});
  EXPECT_FALSE(player->IsPartyMemberVID(kPeerVID));
  // Links the peer again first, since the step before undid it; with a VID other than the main
  // character's, only that one member is unlinked.
  Receive({PartyPair(91, 2, kPeerVID), PartyPair(92, 2, kPeerVID)});
  EXPECT_EQ(Take(), (std::vector<std::string>{"LinkPartyMember(2, 8)", "UnlinkPartyMember(2,)"}));
}

// A lying server
// ----------------------------------------------------------------------------------------------

// Each packet is refused or changes nothing it should not, and the packet after it is still read; one whose
// length its head rules out ends the connection, for nothing after it can be cut into packets.
TEST_F(CombatPackets, HostileServer) {
  // VID 77 has no character throughout, so rows that use it must find nothing to act on. Rows with
  // a real VID carry values outside the accepted range or at its edge.
  struct {
    const char* what;
    Bytes packet;
    bool ends = false;
  } const cases[] = {
      {"stun of an unknown VID", VidPacket(13, 77)},
      {"death of an unknown VID", VidPacket(14, 77)},
      {"PvP of an unknown mode", Pvp(kPeerVID, kCombatMainVID, 9)},
      {"drop info of an unknown VID", DropInfo(77)},
      {"target of an unknown VID", Target(77, 1)},
      {"fly target of an unknown shooter", Fly(69, 77, 77, 0, 0)},
      {"fly set of an unknown shooter", Fly(71, 77, 0, 0, 0)},
      {"indexed fly of unknown VIDs", PacketWriter().U8(70).U8(255).U32(77).U32(78).Get()},
      {"compass flagged without a position", Compass(1, 8), true},
      {"compass unflagged, with a position's room", Compass(0, 12), true},
      {"repeated motion of an unknown VID", Repeat(77, kCombatMainVID, 255)},
      {"damage of an unknown VID", Damage(77, 5)},
      {"negative damage", Damage(kWolfVID, -1)},
      {"point change of an unknown VID", PointChange(77, 1, 1, 99)},
      {"point type beyond the table", PointChange(kCombatMainVID, 255, 1, 99)},
      {"affect of the last point with the longest duration", AffectAdd(0xFFFFFFFF, 255, -1, 0xFFFFFFFF)},
      {"affect removal of an unknown affect", AffectRemove(999, 1)},
      {"every ungraded level at its maximum", UngradedLevels({{0, 255}, {3, 255}, {254, 255}})},
      {"skill group beyond the groups", PacketWriter().U8(112).U8(255).Get()},
      {"graded levels out of range", SkillLevels({{113, 255}, {116, 200}}, 255)},
      {"party invite from nobody", VidPacket(77, 77)},
      {"party update of a stranger", PartyUpdate(77, 9, 255)},
      {"party removal of a stranger", VidPacket(80, 77)},
      {"distribution mode beyond the modes", PacketWriter().U8(83).U8(255).Get()},
      {"party link of a stranger", PartyPair(91, 77, 78)},
      {"party unlink of a stranger", PartyPair(92, 77, 78)},
      {"party member named to the field's end", PartyAdd(3, Bytes(129, 'x'))},
  };
  for (const auto& c : cases) {
    // Puts the mode back to a known 0, so the check below speaks of this row alone.
    main->SetDuelMode(0);
    ::testing::internal::CaptureStderr();
    // The same probe as in the duel test: 777 in status 11 means that the stream found the start
    // of the next packet, so the row's packet was taken at its right length.
    Receive({c.packet, PointChange(kCombatMainVID, 11, 1, 777)});
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(player->GetStatus(11) == 777, !c.ends) << c.what;  // the next packet was read
    EXPECT_EQ(log.find("the connection ends") != std::string::npos, c.ends) << c.what << log;
    // What no row may do, whatever its packet: switch on the compass, kill a character, start a
    // duel or bring VID 77 into being.
    EXPECT_FALSE(player->IsCompassActive()) << c.what;
    EXPECT_FALSE(main->IsDead()) << c.what;
    EXPECT_FALSE(wolf->IsDead()) << c.what;
    EXPECT_EQ(main->GetDuelMode(), 0u) << c.what;
    EXPECT_EQ(manager->GetInstancePtr(77), nullptr) << c.what;
    // Clears the probe and the recorded calls before the next row, which would otherwise see this
    // row's 777.
    Receive({PointChange(kCombatMainVID, 11, 0, 0)});
    Take();
  }
}

// Numbers a server gives past the range of what they set, one kind a row: a facing in steps of 5 degrees
// whose byte reaches past a turn, and health percentages whose byte reaches past the whole. Each is held
// to what it sets, on the character, in the records the game keeps and in what the scripts are told.
TEST_F(CombatPackets, NumbersPastTheirRangeAreHeldToWhatTheySet) {
  // Neither number is used by the fixture, so the mover and the member belong to this test alone.
  constexpr uint32_t kMover = 9, kMember = 4;
  // A monster coming into view at (0, 0), facing 90 degrees.
  Receive({PacketWriter()
               .U8(1)
               .U32(kMover)
               .U32(0x42B40000u)
               .U32(0)
               .U32(0)
               .U32(0)
               .U8(CInstanceBase::TYPE_ENEMY)
               .U32(kMonsterRace)
               .U8(100)
               .U8(100)
               .U8(0)
               .U32(0)
               .U32(0)
               .Get(),
           PartyAdd(kMember, NameField("Cato"))});
  ASSERT_NE(manager->GetInstancePtr(kMover), nullptr);
  // The upper end is excluded, so a whole turn must come out as 0 and not 360. The byte 72 gives
  // 72 * 5 = 360, and 255 gives 1275, which is three turns and 195 degrees.
  auto inTurn = [](float degrees) { return degrees >= 0.0f && degrees < 360.0f; };
  // Each row brings its own check, because the results lie in different places. The checks capture
  // by reference, so they have to run inside this test.
  const struct {
    const char* what;
    Bytes packet;
    std::function<void()> check;
  } cases[] = {
      {"a facing of the largest step, standing",
       PacketWriter().U8(3).U8(0).U8(0).U8(255).U32(kMover).U32(0).U32(0).U32(0).U32(0).Get(),
       [&] {
         // Lets half a second of frames pass before the character's rotation is read. The stream
         // keeps a facing in its own actor record as well, so both are checked.
         Frames(0.5f);
         EXPECT_TRUE(inTurn(manager->GetInstancePtr(kMover)->GetRotation()))
             << manager->GetInstancePtr(kMover)->GetRotation();
         EXPECT_TRUE(inTurn(stream->GetActorManager().FindActor(kMover)->rotation));
       }},
      {"a facing of a whole turn, walking",
       PacketWriter().U8(3).U8(1).U8(0).U8(72).U32(kMover).U32(500).U32(0).U32(0).U32(0).Get(),
       [&] { EXPECT_TRUE(inTurn(stream->GetActorManager().FindActor(kMover)->rotation)); }},
      {"a target's health past the whole", Target(kWolfVID, 255),
       [&] { EXPECT_EQ(Take(), std::vector<std::string>{"SetHPTargetBoard(7, 100)"}); }},
      {"a party member's health past the whole", PartyUpdate(kMember, 0, 201),
       [&] {
         CPythonPlayer::SPartyMemberRecord member;
         ASSERT_TRUE(player->FindPartyMember(kMember, &member));
         // The byte 201 must be stored as 100, just as the target's 255 reaches the script as 100.
         EXPECT_EQ(member.byHPPercentage, 100);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Discards what the party join and earlier rows recorded, because the target row compares the
    // full list of calls.
    Take();
    Receive({c.packet});
    c.check();
  }
}

}  // namespace
