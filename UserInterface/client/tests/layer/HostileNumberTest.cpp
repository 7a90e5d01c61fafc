// Numbers from a server that lies, through the game as its executable builds it: every packet that
// carries a position, rotation, speed, count, time or status, sent with each value at the ends of what its
// field holds and beside every divisor and bound the game computes with (-1, 0, 1, -95, the ends of 32 and
// 64 bits, no number, the infinities), to the application's game connection, its game layer and the real
// player, characters, items, effects and ground items. Each is refused or taken without undefined
// arithmetic (the sanitizer build runs this too), nothing hangs, no character ends up at a place that is
// no number, and the packet after it is still handled.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "UserInterface/client/PythonApplication.h"
#include "UserInterface/network/PythonNetworkStream.h"
#include "UserInterface/tests/ScriptRecorder.h"
#include "actor/ItemManager.h"
#include "character/tests/CharacterTestSupport.h"
#include "player/PythonItem.h"
#include "player/PythonPlayer.h"
#include "tests/fake_peer/FakePeer.h"
#include "tests/fake_peer/GameApplicationWorld.h"
#include "tests/python_harness/PythonHarness.h"

using fake_peer::Bytes;
using fake_peer::NameField;
using fake_peer::PacketWriter;

// Named: the test sources are compiled together, and the other files' helpers share these names.
namespace hostile_numbers {

using character_test::CCharacterFixture;

constexpr uint32_t kMainVID = 500;
constexpr uint32_t kWolfVID = 7;
constexpr uint32_t kStrangerVID = 9;
constexpr uint32_t kGroundVID = 3000;
constexpr uint32_t kPotion = 27001;
constexpr uint8_t kCastingSpeedPoint = 21;
constexpr uint8_t kDexterityPoint = 14;
constexpr uint8_t kEvadeRatePoint = 18;
constexpr uint8_t kEnergyPoint = 128;
constexpr uint8_t kEnergyEndTimePoint = 129;

// One hostile value, as each kind of field holds it: a 32-bit whole number, a float (the number where the
// whole one is a number, the value itself where it is no number or infinite) and a 64-bit whole number.
struct SHostile {
  const char* name;
  uint32_t bits;
  float real;
  uint64_t wide;
};

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Around every divisor and bound: -1, 0 and 1, -95 (a DX of -95 zeroes the evade rule's divisor), the ends
// of 32 and 64 bits, no number and the infinities, and a large float.
const SHostile kHostile[] = {
    {"-1", 0xFFFFFFFFu, -1.0f, ~uint64_t{0}},
    {"0", 0, 0.0f, 0},
    {"1", 1, 1.0f, 1},
    {"-95", uint32_t(-95), -95.0f, uint64_t(int64_t{-95})},
    {"INT32_MIN", 0x80000000u, -2147483648.0f, uint64_t(int64_t{INT32_MIN})},
    {"INT32_MAX", 0x7FFFFFFFu, 2147483647.0f, 0x7FFFFFFFu},
    {"UINT32_MAX", 0xFFFFFFFFu, 4294967295.0f, 0xFFFFFFFFu},
    {"INT64_MAX", 0xFFFFFFFFu, 9.223372e18f, 0x7FFFFFFFFFFFFFFFu},
    {"NaN", 0x7FC00000u, kNaN, 0x7FF8000000000000u},
    {"infinity", 0x7F800000u, kInfinity, 0x7FF0000000000000u},
    {"-infinity", 0xFF800000u, -kInfinity, 0xFFF0000000000000u},
    {"1e30", 0x7149F2CAu, 1e30f, 0x46293E5939A08CEAu},
};

uint32_t FloatBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  return bits;
}

// Packet builders: the game's layouts with the hostile value where a test puts it ---------------------------

Bytes Add(uint32_t vid, uint8_t type, uint32_t race, uint32_t x, uint32_t y, uint32_t rotationBits,
          uint8_t speed = 100) {
  return PacketWriter()
      .U8(1)
      .U32(vid)
      .U32(rotationBits)
      .U32(x)
      .U32(y)
      .U32(0)
      .U8(type)
      .U32(race)
      .U8(speed)
      .U8(speed)
      .U8(0)
      .U32(0)
      .U32(0)
      .Get();
}

Bytes Details(uint32_t vid, uint8_t empire = 1) {
  return PacketWriter()
      .U8(136)
      .U32(vid)
      .Raw(NameField("Aldren"))
      .Zeros(20)
      .U8(empire)
      .U32(0)
      .U32(1)
      .U16(0)
      .U8(0)
      .U32(0)
      .U32(0)
      .U8(0)
      .U32(0)
      .Get();
}

Bytes Whole(uint32_t vid, uint32_t x, uint32_t y, uint32_t rotationBits, uint8_t empire = 0) {
  return PacketWriter()
      .U8(120)
      .U32(vid)
      .Raw(NameField("Guard"))
      .U32(rotationBits)
      .U32(x)
      .U32(y)
      .U32(0)
      .U8(CInstanceBase::TYPE_NPC)
      .U32(CCharacterFixture::kMonsterRace)
      .Zeros(20)
      .U8(100)
      .U8(100)
      .U8(0)
      .U32(0)
      .U32(0)
      .U8(empire)
      .U32(0)
      .U16(0)
      .U8(0)
      .U32(0)
      .U32(0)
      .U8(0)
      .Get();
}

Bytes Move(uint32_t vid, uint8_t rotationStep, uint32_t x, uint32_t y, uint32_t time, uint32_t duration) {
  return PacketWriter()
      .U8(3)
      .U8(1)
      .U8(0)
      .U8(rotationStep)
      .U32(vid)
      .U32(x)
      .U32(y)
      .U32(time)
      .U32(duration)
      .Get();
}

// A character's update: its moving and attacking speeds.
Bytes Update(uint32_t vid, uint8_t speed) {
  return PacketWriter()
      .U8(19)
      .U32(vid)
      .Zeros(20)
      .U8(speed)
      .U8(speed)
      .U8(0)
      .U32(0)
      .U32(0)
      .U32(0)
      .U16(0)
      .U8(0)
      .U32(0)
      .U32(0)
      .U8(0)
      .Get();
}

Bytes ServerTime(uint64_t time) {
  PacketWriter w;
  w.U8(106).U32(uint32_t(time)).U32(uint32_t(time >> 32));
  return w.Get();
}

Bytes Sync(uint32_t vid, uint32_t x, uint32_t y) {
  return PacketWriter().U8(5).U16(27).U32(vid).U32(x).U32(y).U32(kWolfVID).U32(1200).U32(1000).Get();
}

Bytes Ground(uint32_t x, uint32_t y, uint32_t z) {
  return PacketWriter().U8(26).U32(x).U32(y).U32(z).U32(kGroundVID).U32(kPotion).Get();
}

Bytes GroundWithDetails(uint32_t x, uint32_t y, uint32_t z, uint32_t count, uint32_t socket) {
  return PacketWriter()
      .U8(212)
      .U32(x)
      .U32(y)
      .U32(z)
      .U32(kGroundVID + 1)
      .U32(kPotion)
      .U32(count)
      .U32(socket)
      .U32(socket)
      .U32(socket)
      .Zeros(21)
      .Get();
}

Bytes Fly(uint8_t header, uint32_t x, uint32_t y) {
  return PacketWriter().U8(header).U32(kWolfVID).U32(0).U32(x).U32(y).Get();
}

Bytes Compass(uint32_t x, uint32_t y) { return PacketWriter().U8(110).U16(12).U8(1).U32(x).U32(y).Get(); }

Bytes AtlasMark(uint32_t x, uint32_t y) {
  return PacketWriter().U8(115).U16(5 + 138).U16(1).U8(0).Raw(NameField("Mark")).U32(x).U32(y).Get();
}

Bytes TargetUpdate(uint32_t x, uint32_t y) { return PacketWriter().U8(123).U32(1).U32(x).U32(y).Get(); }

Bytes Damage(uint32_t damage) { return PacketWriter().U8(135).U32(kWolfVID).U8(1).U32(damage).Get(); }

Bytes Repeat(uint8_t count) { return PacketWriter().U8(134).U32(kWolfVID).U32(kMainVID).U8(count).Get(); }

PacketWriter& U64(PacketWriter& w, uint64_t value) {
  return w.U32(uint32_t(value)).U32(uint32_t(value >> 32));
}

Bytes PointChange(uint32_t vid, uint8_t type, uint64_t amount, uint64_t value) {
  PacketWriter w;
  w.U8(17).Zeros(3).U32(vid).U8(type);
  U64(w, amount);
  U64(w, value);
  return w.Get();
}

Bytes Points(uint64_t every) {
  PacketWriter w;
  w.U8(16);
  for (int i = 0; i < 255; ++i) U64(w, every);
  return w.Get();
}

Bytes AffectAdd(uint8_t point, uint32_t value, uint32_t duration) {
  return PacketWriter().U8(126).U32(1).U8(point).U32(value).U32(0).U32(duration).U32(value).Get();
}

Bytes ItemSet(uint8_t count, uint32_t socket) {
  return PacketWriter()
      .U8(20)
      .U8(1)
      .U16(3)
      .U32(kPotion)
      .U8(count)
      .U32(socket)
      .U32(socket)
      .U32(socket)
      .Zeros(21)
      .Get();
}

Bytes GlobalShopPage(uint32_t totalCount, uint32_t page) {
  return PacketWriter().U8(176).U16(12).U32(totalCount).U32(page).U8(1).Get();
}

// A server command in a chat line.
Bytes Command(const std::string& text) {
  return PacketWriter()
      .U8(4)
      .U16(uint16_t(9 + text.size()))
      .U8(5)
      .U32(0)
      .U8(0)
      .Raw(text.data(), text.size())
      .Get();
}

// The game as the executable builds it, on its connection in the game phase, the main character
// entered through the loading phase as a server enters it.
class HostileNumbers : public testing::Test, public CCharacterFixture {
 protected:
  void SetUp() override {
    PythonHarnessInitialize();
    world = std::make_unique<fake_peer::CGameApplicationWorld>(*this);
    ASSERT_TRUE(world->IsReady());
    // The potion, in the application's item table.
    CItemData* potion = CItemManager::Instance().MakeItemData(kPotion);
    TItemProtoRecord record{};
    record.dwVnum = kPotion;
    record.bType = CItemData::ITEM_TYPE_USE;
    potion->SetItemTableData(record);
    game = script_recorder::MakeRecorder();
    world->OpenGameWindow(game);
  }
  void TearDown() override {
    world.reset();
    Py_XDECREF(game);
  }

  // Delivers the packets and plays frames until they are read, then a second of the game.
  void Receive(const std::vector<Bytes>& packets) {
    ASSERT_TRUE(world->DeliverAll(packets));
    world->FramesUntilRead(20, 200);
    EXPECT_EQ(world->Stream().GetRecvBytes(), 0);
    for (int i = 0; i < 4; ++i) world->Frame(300);
    // No server ends the game: a quit comes only from the player.
    EXPECT_FALSE(IsQuitMessagePosted()) << "the server's packets made the game quit";
    ClearQuitMessage();
  }
  // A new session: the main character entered at (1000, 1000), every status 0, the wolf east of it and
  // nothing on the ground.
  void Reset() {
    world->NewSession();
    ASSERT_TRUE(world->Connect());
    world->Stream().EnterLoadingPhase();
    const Bytes main = fake_peer::MainCharacter(kMainVID, 1000, 1000);
    Receive({main, Points(0), Bytes{253, 5}});
    ASSERT_EQ(world->Stream().GetPhaseName(), "Game");
    Receive({Add(kMainVID, CInstanceBase::TYPE_PC, kPlayerRace, 1000, 1000, FloatBits(90.0f)), Details(kMainVID),
             Add(kWolfVID, CInstanceBase::TYPE_ENEMY, kMonsterRace, 1300, 1000, FloatBits(0.0f))});
    CPythonCharacterManager& characters = CPythonCharacterManager::Instance();
    ASSERT_NE(characters.GetMainInstancePtr(), nullptr);
    ASSERT_NE(characters.GetInstancePtr(kWolfVID), nullptr);
  }
  // The server's time the marker packet set is the application's, a few frames on.
  bool ServerTimeSeen(uint32_t value) {
    return world->Application().GetGlobalTimeMS() - value < 60000;
  }

  std::unique_ptr<fake_peer::CGameApplicationWorld> world;
  PyObject* game = nullptr;
};

TEST_F(HostileNumbers, EveryNumberedFieldTakesTheEndsOfItsRange) {
  using Build = std::function<Bytes(const SHostile&)>;
  const struct {
    const char* what;
    Build packet;
  } rows[] = {
      // Positions and rotations of characters.
      {"a monster announced there",
       [](const SHostile& h) {
         return Add(kStrangerVID, CInstanceBase::TYPE_ENEMY, kMonsterRace, h.bits, h.bits, FloatBits(0.0f));
       }},
      {"a monster announced east of it",
       [](const SHostile& h) {
         return Add(kStrangerVID, CInstanceBase::TYPE_ENEMY, kMonsterRace, h.bits, 1000, FloatBits(0.0f));
       }},
      {"a monster announced facing it",
       [](const SHostile& h) {
         return Add(kStrangerVID, CInstanceBase::TYPE_ENEMY, kMonsterRace, 1100, 1000, FloatBits(h.real));
       }},
      {"the main character announced there",
       [](const SHostile& h) {
         return PacketWriter()
             .Raw(Add(kMainVID, CInstanceBase::TYPE_PC, kPlayerRace, h.bits, h.bits, FloatBits(0.0f)))
             .Raw(Details(kMainVID))
             .Get();
       }},
      {"the main character announced facing it",
       [](const SHostile& h) {
         return PacketWriter()
             .Raw(Add(kMainVID, CInstanceBase::TYPE_PC, kPlayerRace, 1000, 1000, FloatBits(h.real)))
             .Raw(Details(kMainVID))
             .Get();
       }},
      {"a whole character there", [](const SHostile& h) { return Whole(kStrangerVID, h.bits, h.bits, 0); }},
      {"a whole character facing it",
       [](const SHostile& h) { return Whole(kStrangerVID, 1100, 1000, FloatBits(h.real)); }},
      {"a whole character of that empire",
       [](const SHostile& h) { return Whole(kStrangerVID, 1100, 1000, 0, uint8_t(h.bits)); }},
      {"the wolf moving there",
       [](const SHostile& h) { return Move(kWolfVID, 255, h.bits, h.bits, 1, 1000); }},
      {"a monster moving and attacking at that speed",
       [](const SHostile& h) {
         return PacketWriter()
             .Raw(Add(kStrangerVID, CInstanceBase::TYPE_ENEMY, kMonsterRace, 1100, 1000, FloatBits(0.0f),
                      uint8_t(h.bits)))
             .Raw(Move(kStrangerVID, 3, 1400, 900, 1, 1000))
             .Get();
       }},
      {"the wolf and the main character updated to that speed",
       [](const SHostile& h) {
         return PacketWriter()
             .Raw(Update(kWolfVID, uint8_t(h.bits)))
             .Raw(Update(kMainVID, uint8_t(h.bits)))
             .Raw(Move(kWolfVID, 3, 1400, 900, 1, 1000))
             .Get();
       }},
      {"the wolf moving for so long",
       [](const SHostile& h) { return Move(kWolfVID, 3, 1400, 900, h.bits, h.bits); }},
      {"the main character moving there",
       [](const SHostile& h) { return Move(kMainVID, 255, h.bits, 1000, 1, 1000); }},
      {"the wolf synced there", [](const SHostile& h) { return Sync(kWolfVID, h.bits, h.bits); }},
      {"the main character synced there", [](const SHostile& h) { return Sync(kMainVID, h.bits, 1000); }},
      // Items on the ground, their counts and sockets.
      {"an item dropped there", [](const SHostile& h) { return Ground(h.bits, h.bits, h.bits); }},
      {"an item dropped at that height", [](const SHostile& h) { return Ground(1000, 1000, h.bits); }},
      {"a stack of that many dropped there",
       [](const SHostile& h) { return GroundWithDetails(h.bits, 1000, h.bits, h.bits, h.bits); }},
      {"a stack of that many dropped near",
       [](const SHostile& h) { return GroundWithDetails(1010, 1000, 0, h.bits, h.bits); }},
      {"an inventory stack of that many", [](const SHostile& h) { return ItemSet(uint8_t(h.bits), h.bits); }},
      // Projectiles, the compass and the atlas aimed there.
      {"a projectile aimed there", [](const SHostile& h) { return Fly(69, h.bits, h.bits); }},
      {"a projectile turned there", [](const SHostile& h) { return Fly(71, h.bits, 1000); }},
      {"the compass pointing there", [](const SHostile& h) { return Compass(h.bits, h.bits); }},
      {"an atlas mark there", [](const SHostile& h) { return AtlasMark(h.bits, h.bits); }},
      {"a quest target moved there", [](const SHostile& h) { return TargetUpdate(h.bits, h.bits); }},
      // Combat counts and statuses.
      {"damage of that much", [](const SHostile& h) { return Damage(h.bits); }},
      {"a motion repeated that often", [](const SHostile& h) { return Repeat(uint8_t(h.bits)); }},
      {"every status at it", [](const SHostile& h) { return Points(h.wide); }},
      {"every status at its 64-bit pattern",
       [](const SHostile& h) { return Points(uint64_t(h.bits) << 32 | h.bits); }},
      {"the casting speed at it",
       [](const SHostile& h) {
         return PointChange(kMainVID, kCastingSpeedPoint, h.wide, h.wide);
       }},
      {"the gold changed by it",
       [](const SHostile& h) { return PointChange(kMainVID, 11, h.wide, h.wide); }},
      {"the level, strength, dexterity and intelligence at it",
       [](const SHostile& h) {
         return PacketWriter()
             .Raw(PointChange(kMainVID, 1, h.wide, h.wide))
             .Raw(PointChange(kMainVID, 12, h.wide, h.wide))
             .Raw(PointChange(kMainVID, kDexterityPoint, h.wide, h.wide))
             .Raw(PointChange(kMainVID, 15, h.wide, h.wide))
             .Get();
       }},
      {"another character's level at it",
       [](const SHostile& h) { return PointChange(kWolfVID, 1, h.wide, h.wide); }},
      {"the server's time at it, then an energy affect",
       [](const SHostile& h) {
         return PacketWriter().Raw(ServerTime(h.wide)).Raw(AffectAdd(kEnergyPoint, 1, 60)).Get();
       }},
      {"an energy affect of that duration", [](const SHostile& h) { return AffectAdd(kEnergyPoint, 1, h.bits); }},
      {"an affect of that value and duration",
       [](const SHostile& h) { return AffectAdd(128, h.bits, h.bits); }},
      {"stamina consumed from it",
       [](const SHostile& h) {
         return Command("StartStaminaConsume " + std::to_string(h.bits) + " " + std::to_string(h.bits));
       }},
      {"stamina stopped at it",
       [](const SHostile& h) { return Command("StopStaminaConsume " + std::to_string(int32_t(h.bits))); }},
      {"a global shop page of that count", [](const SHostile& h) { return GlobalShopPage(h.bits, h.bits); }},
  };

  uint32_t serial = 0;
  for (const auto& row : rows) {
    for (const SHostile& h : kHostile) {
      SCOPED_TRACE(std::string(row.what) + ": " + h.name);
      Reset();
      // Far apart, so that no row's marker passes for another's.
      serial += 1000000;
      // The refusals' log lines are left on the error output, where a sanitizer's report would be seen.
      Receive({row.packet(h), fake_peer::SmallPacket(serial)});
      EXPECT_TRUE(ServerTimeSeen(serial)) << "the packet after it was not handled";
      for (const auto& [vid, instance] : CPythonCharacterManager::Instance().GetLiveInstances()) {
        const Vector3 at = instance->GetPixelPosition();
        EXPECT_TRUE(std::isfinite(at.x) && std::isfinite(at.y)) << "character " << vid;
        EXPECT_TRUE(std::isfinite(instance->GetRotation())) << "character " << vid;
      }
      // The pick-up search over whatever came to lie on the ground.
      uint32_t vid = 0;
      CPythonItem::Instance().GetCloseItem(1000.0f, 1000.0f, &vid, 300);
    }
  }
}

// The evade rule divides by DX + 95 in 32 bits: a DX of -95, from the points packet or a point change,
// evades nothing and the game goes on.
TEST_F(HostileNumbers, ADexterityOfMinus95EvadesNothing) {
  const uint64_t minus95 = uint64_t(int64_t{-95});
  for (const Bytes& packet : {Points(minus95), PointChange(kMainVID, kDexterityPoint, minus95, minus95)}) {
    Reset();
    Receive({packet, fake_peer::SmallPacket(77)});
    CPythonPlayer& player = CPythonPlayer::Instance();
    EXPECT_EQ(uint32_t(player.GetStatus(kDexterityPoint)), uint32_t(-95));
    EXPECT_EQ(player.GetStatus(kEvadeRatePoint), 0);
    EXPECT_TRUE(ServerTimeSeen(77));
  }
}

// A speed the client cannot play (0 from a character update) plays at the normal speed: the main
// character's attack ends, and with it the action that refuses every walk.
TEST_F(HostileNumbers, TheMainCharactersAttackEndsWhateverSpeedTheServerNames) {
  for (const uint8_t speed : {uint8_t{0}, uint8_t{255}, uint8_t{100}}) {
    SCOPED_TRACE(int(speed));
    Reset();
    Receive({Update(kMainVID, speed)});
    CInstanceBase* main = CPythonCharacterManager::Instance().GetMainInstancePtr();
    ASSERT_NE(main, nullptr);
    main->NormalAttack(0.0f);
    world->Frame(20);
    ASSERT_TRUE(main->GetActorInstance().IsActionMotion());
    for (int i = 0; i < 10; ++i) world->Frame(300);
    EXPECT_FALSE(main->GetActorInstance().IsActionMotion());
  }
}

// The energy affect ends at the server's time stamp plus its duration: a server time at the top of 64
// bits ends it at the top of what a stamp holds, not past it.
TEST_F(HostileNumbers, AnEnergyAffectEndsNoLaterThanTheLastTimeStamp) {
  const struct {
    uint64_t serverTime;
    uint32_t endsAt;
  } cases[] = {
      {0x7FFFFFFFFFFFFFFFu, 0xFFFFFFFFu},
      {1000, 1060},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.serverTime);
    Reset();
    Receive({ServerTime(c.serverTime), AffectAdd(kEnergyPoint, 1, 60)});
    // The stamp moves with the calendar: a second may have passed since the time came.
    const uint32_t endsAt = uint32_t(CPythonPlayer::Instance().GetStatus(kEnergyEndTimePoint));
    EXPECT_LE(endsAt - c.endsAt, 1u) << endsAt;
  }
}

}  // namespace hostile_numbers
