// Numbers from a server that lies: every packet that carries a position, rotation, count or status, sent
// with each value at the ends of what its field holds, over real characters, the real actor manager,
// player and ground items. Each is refused or taken without undefined arithmetic (the sanitizer build
// runs this too), nothing hangs, no character ends up at a place that is no number, and the packet after
// it is still handled.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "UserInterface/NetworkGameLayer.h"
#include "UserInterface/network/PythonNetworkStream.h"
#include "UserInterface/tests/ScriptRecorder.h"
#include "character/tests/CharacterTestSupport.h"
#include "core/Timer.h"
#include "features/PythonGlobalShop.h"
#include "platform/os/Clock.h"
#include "player/GroundItemServices.h"
#include "player/PythonItem.h"
#include "player/PythonPlayer.h"
#include "tests/fake_peer/FakePeer.h"
#include "tests/fake_peer/NetworkStreamTestAccess.h"
#include "tests/python_harness/PythonHarness.h"

using fake_peer::Bytes;
using fake_peer::NameField;
using fake_peer::PacketWriter;

// Named: the test sources are compiled together, and the other files' helpers share these names.
namespace hostile_numbers {

using character_test::CCharacterFixture;

// The player and the actor manager are both given this number in SetUp, so packets that name it
// reach the main character's own handling and not that of a stranger.
constexpr uint32_t kMainVID = 500;
constexpr uint32_t kWolfVID = 7;
constexpr uint32_t kStrangerVID = 9;
constexpr uint32_t kGroundVID = 3000;
constexpr uint32_t kPotion = 27001;
constexpr uint8_t kCastingSpeedPoint = 21;

// The test's clock in milliseconds. The clock override in SetUp and the ground's GetNowMSec both
// read it, and it moves only when Receive adds to it, so no case depends on how fast the machine
// runs.
int64_t g_nowMs = 0;

// One hostile value, as a field holds it: a 32-bit whole number and a float, the float being the number
// where the whole one is a number and the value itself where it is NaN or infinite.
struct SHostile {
  const char* name;
  // The pattern put into integer fields, whatever the row's name says: NaN goes to an integer
  // position as 2143289344 and 1e30 as 1900671690.
  uint32_t bits;
  // The number put into rotation fields through FloatBits. A float cannot hold each whole number
  // this large, so 2147483647.0f is really 2147483648 and 4294967295.0f is 4294967296.
  float real;
};

const SHostile kHostile[] = {
    {"INT32_MIN", 0x80000000u, -2147483648.0f},
    {"INT32_MAX", 0x7FFFFFFFu, 2147483647.0f},
    {"0xFFFFFFFF", 0xFFFFFFFFu, 4294967295.0f},
    {"NaN", 0x7FC00000u, std::numeric_limits<float>::quiet_NaN()},
    {"infinity", 0x7F800000u, std::numeric_limits<float>::infinity()},
    {"1e30", 0x7149F2CAu, 1e30f},
};

// Copies the bytes instead of converting the number, so NaN and infinity keep their patterns and
// no pointer cast breaks the aliasing rules. For example 90.0f gives 0x42B40000, and 0.0f gives 0.
uint32_t FloatBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  return bits;
}

// Packet builders: the game's layouts with the hostile value where a test puts it ---------------------------

Bytes Add(uint32_t vid, uint8_t type, uint32_t race, uint32_t x, uint32_t y, uint32_t rotationBits) {
  // The rotation is written before the position although it is the last parameter. It is taken as
  // raw bits so that a caller can send a pattern that is no number. A character of TYPE_PC is
  // followed by Details wherever this test adds one.
  return PacketWriter()
      .U8(1)
      .U32(vid)
      .U32(rotationBits)
      .U32(x)
      .U32(y)
      .U32(0)
      .U8(type)
      .U32(race)
      .U8(100)
      .U8(100)
      .U8(0)
      .U32(0)
      .U32(0)
      .Get();
}

// The second half of a player's announcement, with the name. It has to carry the same vid as the
// Add sent before it.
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

// Name, position and looks in one packet, so no Details follows it. The empire is a single byte,
// so the hostile values reach it as their lowest eight bits: 0, 255, 255, 0, 0 and 202 in the
// order of the table.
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

// The rotation is one byte here, not a float, so the rows can push it only to 255. Position, time
// and duration are full 32-bit fields and take the hostile pattern whole.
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

// Two entries of 12 bytes after a 3-byte head, which makes the 27 of the size field. The second
// entry puts the wolf at an ordinary place, so a plain entry has to be read right after the
// hostile one; in the wolf's row both entries name the same character.
Bytes Sync(uint32_t vid, uint32_t x, uint32_t y) {
  return PacketWriter().U8(5).U16(27).U32(vid).U32(x).U32(y).U32(kWolfVID).U32(1200).U32(1000).Get();
}

Bytes Ground(uint32_t x, uint32_t y, uint32_t z) {
  return PacketWriter().U8(26).U32(x).U32(y).U32(z).U32(kGroundVID).U32(kPotion).Get();
}

// The item gets a number of its own, one above that of Ground, and the one socket value fills all
// three sockets.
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

// The two projectile packets the rows send, 69 and 71, share this layout, so the caller picks the
// header.
Bytes Fly(uint8_t header, uint32_t x, uint32_t y) {
  return PacketWriter().U8(header).U32(kWolfVID).U32(0).U32(x).U32(y).Get();
}

// The size field counts the whole packet: 1 + 2 + 1 + 4 + 4 = 12. A field added here must be added
// to that number too, or the reader loses its place in the stream.
Bytes Compass(uint32_t x, uint32_t y) { return PacketWriter().U8(110).U16(12).U8(1).U32(x).U32(y).Get(); }

Bytes AtlasMark(uint32_t x, uint32_t y) {
  return PacketWriter().U8(115).U16(5 + 138).U16(1).U8(0).Raw(NameField("Mark")).U32(x).U32(y).Get();
}

Bytes TargetUpdate(uint32_t x, uint32_t y) { return PacketWriter().U8(123).U32(1).U32(x).U32(y).Get(); }

Bytes Damage(uint32_t damage) { return PacketWriter().U8(135).U32(kWolfVID).U8(1).U32(damage).Get(); }

Bytes Repeat(uint8_t count) { return PacketWriter().U8(134).U32(kWolfVID).U32(kMainVID).U8(count).Get(); }

// Writes the low half first, so 0xFFFFFFFF80000000 goes out as 0x80000000 and then 0xFFFFFFFF. It
// returns the writer it was given, so calls can be chained.
PacketWriter& U64(PacketWriter& w, uint64_t value) {
  return w.U32(uint32_t(value)).U32(uint32_t(value >> 32));
}

// The value as the server's 64-bit field holds it: sign-extended, as a lying server sends a 32-bit one.
uint64_t Wide(uint32_t bits) { return uint64_t(int64_t(int32_t(bits))); }

// The writer is a named variable because U64 takes a non-const reference, which a temporary cannot
// bind to. With Wide, 0xFFFFFFFF arrives as -1 in 64 bits, while 0x7FFFFFFF stays as it is.
Bytes PointChange(uint32_t vid, uint8_t type, uint64_t amount, uint64_t value) {
  PacketWriter w;
  w.U8(17).Zeros(3).U32(vid).U8(type);
  U64(w, amount);
  U64(w, value);
  return w.Get();
}

// One value for all 255 statuses, 2041 bytes in all with the header. Reset sends it with 0 to undo
// what the case before left in the player.
Bytes Points(uint64_t every) {
  PacketWriter w;
  w.U8(16);
  for (int i = 0; i < 255; ++i) U64(w, every);
  return w.Get();
}

// The hostile value goes into two separate fields, before and after the duration.
Bytes AffectAdd(uint8_t point, uint32_t value, uint32_t duration) {
  return PacketWriter().U8(126).U32(1).U8(point).U32(value).U32(0).U32(duration).U32(value).Get();
}

// The count is one byte, so the row that fills it narrows the hostile pattern: 0x7FFFFFFF becomes
// 255 and 0x80000000 becomes 0, an empty stack. The sockets take all 32 bits.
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

// The packet ends with its fixed part of 12 bytes, so the total count and page it claims have no
// entries behind them.
Bytes GlobalShopPage(uint32_t totalCount, uint32_t page) {
  return PacketWriter().U8(176).U16(12).U32(totalCount).U32(page).U8(1).Get();
}

// A server command in a chat line.
Bytes Command(const std::string& text) {
  // The size is the 9 bytes before the text plus the text, which is sent without a closing zero.
  // "StopStaminaConsume -2147483648" has 30 characters, so its size field says 39.
  return PacketWriter()
      .U8(4)
      .U16(uint16_t(9 + text.size()))
      .U8(5)
      .U32(0)
      .U8(0)
      .Raw(text.data(), text.size())
      .Get();
}

// The items of the ground with no world under them: flat, no effects or sounds that anyone hears.
class CQuietGround : public IGroundItemSurroundings {
 public:
  float GetHeight(float, float) override { return 0.0f; }
  // Returns false and leaves the vector unwritten, so a caller must not read the normal after it.
  bool GetTerrainNormal(int32_t, int32_t, Vector3*) override { return false; }
  uint32_t RegisterEffect(const char*) override { return 1; }
  // Each effect created gets a new number, starting at 1, so two items never share one.
  uint32_t CreateEffect(uint32_t, const Vector3&, const Vector3&) override { return ++effects; }
  void DestroyEffectInstance(uint32_t) override {}
  void RegisterItemTextTail(uint32_t, const std::string&, CGraphicObjectInstance*) override {}
  void DeleteItemTextTail(uint32_t) override {}
  void SetItemTextTailOwner(uint32_t, const std::string&) override {}
  uint32_t PickItemTextTail(int32_t, int32_t) override { return uint32_t(-1); }
  void PlaySound2D(const std::string&) override {}
  void PlaySound3D(const Vector3&, const std::string&) override {}
  // The same clock as the rest of the game, so the items' times move with the frames that Receive
  // plays.
  uint32_t GetNowMSec() override { return uint32_t(g_nowMs); }
  void GetCursorPosition(int32_t* x, int32_t* y) override { *x = *y = 0; }
  uint32_t effects = 0;
};

// The stand-in layer, but the points packet and the stamina commands reach the real player as they do
// through the game's layer.
class CStatusLayer : public CRecordingGameLayer {
 public:
  // The cast keeps the low 32 bits, so 0xFFFFFFFF80000000 reaches the player as 0x80000000. The
  // call is not passed on to the recording base class, so GetCalls does not list it. Without a
  // player it is dropped.
  void SetPlayerStatus(uint32_t index, int64_t value) override {
    if (CPythonPlayer* player = CPythonPlayer::InstancePtr()) player->SetStatus(index, uint32_t(value));
  }
  // Negative numbers wrap when they are made unsigned: -1 reaches the player as 4294967295.
  void StartStaminaConsume(int32_t perSecond, int32_t current) override {
    if (CPythonPlayer* player = CPythonPlayer::InstancePtr())
      player->StartStaminaConsume(uint32_t(perSecond), uint32_t(current));
  }
  void StopStaminaConsume(int32_t current) override {
    if (CPythonPlayer* player = CPythonPlayer::InstancePtr()) player->StopStaminaConsume(uint32_t(current));
  }
};

// Holds one set of real objects for the whole test, so each case runs on what the earlier ones
// left behind, apart from what Reset puts back.
class HostileNumbers : public testing::Test, public CCharacterFixture {
 protected:
  void SetUp() override {
    PythonHarnessInitialize();
    g_nowMs = 500000;
    // 1000 ticks make a second, so one tick of the counter is one millisecond of g_nowMs. The
    // timers are reset after the swap, so they carry nothing over from the real clock.
    os::OverrideMonotonicCounter([] { return g_nowMs; }, 1000);
    XJTimer_ResetForTest();
    CPythonNetworkStream::ResetRefreshTimeForTest();
    // The item packets name this potion, so it has to be a known item for them to get as far as
    // their counts, sockets and places.
    AddItem(kPotion, CItemData::ITEM_TYPE_USE, 0);
    SetNetworkGameLayer(&layer);
    stream = std::make_unique<CPythonNetworkStream>();
    stream->SetRecvBufferSize(32 * 1024);
    stream->SetSendBufferSize(64 * 1024);
    game = script_recorder::MakeRecorder();
    stream->SetPhaseWindow(CPythonNetworkStream::PHASE_WINDOW_GAME, game);
    stream->EnterGamePhase();
    player = std::make_unique<CPythonPlayer>();
    player->SetMainCharacterIndex(kMainVID);
    ground = std::make_unique<CPythonItem>(quietGround);
    SetGroundItemServices(ground.get());
    stream->GetActorManager().ResetActors(kMainVID);
    // The loader reports each race as ready at once, so no case waits for files before its
    // character can appear.
    stream->GetActorManager().SetLoader(&loader);
  }
  // The stream goes first, while the player, the ground and the layer its packets reach still
  // exist. The ground is taken out of the global services before it is destroyed, so that pointer
  // never dangles.
  void TearDown() override {
    stream.reset();
    SetGroundItemServices(nullptr);
    ground.reset();
    player.reset();
    // The fixture holds its own reference to the recorder and gives it up after the stream is
    // gone. The X form accepts null, which game still is if SetUp stopped early.
    Py_XDECREF(game);
    SetNetworkGameLayer(nullptr);
    os::RestoreSystemClocks();
    XJTimer_ResetForTest();
  }

  // Feeds the packets, reads them all and plays a few frames of everything that updates.
  void Receive(const std::vector<Bytes>& packets) {
    // All packets are queued before any is read, so the hostile one and its successor lie side by
    // side. If the first were read with a wrong length, the second would be garbled and its effect
    // missed.
    for (const Bytes& p : packets)
      ASSERT_TRUE(CNetworkStreamTestAccess::FeedReceived(*stream, p.data(), int(p.size())));
    // The limit of 20 passes turns a packet that is never consumed into a failed check below, not
    // an endless loop.
    for (int i = 0; i < 20 && stream->GetRecvBytes() > 0; ++i) {
      g_nowMs += 100;
      CNetworkStreamTestAccess::ProcessPackets(*stream);
    }
    EXPECT_EQ(stream->GetRecvBytes(), 0);
    // Three frames of 300 ms let the accepted values do their work in movement, items and
    // statuses; many would do no arithmetic when merely stored. The clock and Frame take the same
    // step.
    for (int i = 0; i < 3; ++i) {
      g_nowMs += 300;
      stream->GetActorManager().Update();
      Frame(0.3f);
      ground->Update(0, 0);
      player->Update();
    }
  }
  // The main character, the wolf east of it, nothing on the ground and every status 0.
  void Reset() {
    // Forgets the calls of the last case, then announces both characters again at ordinary places,
    // 300 units apart on the x axis.
    layer.ClearCalls();
    ground->ClearGroundItems();
    Receive({Add(kMainVID, CInstanceBase::TYPE_PC, kPlayerRace, 1000, 1000, FloatBits(90.0f)),
             Details(kMainVID), Points(0),
             Add(kWolfVID, CInstanceBase::TYPE_ENEMY, kMonsterRace, 1300, 1000, FloatBits(0.0f))});
    // Both characters must be there before the hostile packet comes, or the rows that name them
    // would test only the handling of an unknown vid.
    ASSERT_NE(manager->GetMainInstancePtr(), nullptr);
    ASSERT_NE(manager->GetInstancePtr(kWolfVID), nullptr);
  }
  // Compares the whole text of the call, closing bracket included, so a search for 12 does not
  // match 120.
  bool ServerTimeSeen(uint32_t value) const {
    const std::string call = "SetServerTime(" + std::to_string(value) + ")";
    for (const std::string& seen : layer.GetCalls())
      if (seen == call) return true;
    return false;
  }

  class CReadyLoader : public INetworkActorLoader {
   public:
    bool PrepareRaceForScene(uint32_t, uint32_t, uint32_t, uint8_t, uint16_t, bool) override { return true; }
    void RequestBackgroundLoad(const std::string&, uint32_t) override {}
    bool IsInLoadPipeline(const std::string&) override { return false; }
  } loader;
  CStatusLayer layer;
  CQuietGround quietGround;
  CPythonGlobalShop globalShop;
  std::unique_ptr<CPythonNetworkStream> stream;
  std::unique_ptr<CPythonPlayer> player;
  std::unique_ptr<CPythonItem> ground;
  PyObject* game = nullptr;
};

// Pairs every row with every hostile value. A case passes whether its packet is refused or taken;
// what counts is the state afterwards and that the next packet got through.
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
         // Only x is extreme and y stays ordinary, so an overflow in one axis is not masked by the
         // other.
         return Add(kStrangerVID, CInstanceBase::TYPE_ENEMY, kMonsterRace, h.bits, 1000, FloatBits(0.0f));
       }},
      {"a monster announced facing it",
       [](const SHostile& h) {
         return Add(kStrangerVID, CInstanceBase::TYPE_ENEMY, kMonsterRace, 1100, 1000, FloatBits(h.real));
       }},
      {"the main character announced there",
       [](const SHostile& h) {
         // Two packets joined into one block of bytes, because a row returns a single Bytes and
         // the main character's Add needs its Details.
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
      {"every status at it", [](const SHostile& h) { return Points(Wide(h.bits)); }},
      {"every status at its 64-bit pattern",
       [](const SHostile& h) { return Points(uint64_t(h.bits) << 32 | h.bits); }},
      {"the casting speed at it",
       [](const SHostile& h) {
         return PointChange(kMainVID, kCastingSpeedPoint, Wide(h.bits), Wide(h.bits));
       }},
      {"the gold changed by it",
       [](const SHostile& h) { return PointChange(kMainVID, 11, Wide(h.bits), Wide(h.bits)); }},
      {"another character's level at it",
       [](const SHostile& h) { return PointChange(kWolfVID, 1, Wide(h.bits), Wide(h.bits)); }},
      {"an affect of that value and duration",
       [](const SHostile& h) { return AffectAdd(128, h.bits, h.bits); }},
      {"stamina consumed from it",
       [](const SHostile& h) {
         // The numbers are printed unsigned, so INT32_MIN is sent as 2147483648, one past the top
         // of a signed 32-bit number. The row for stopping prints them signed, as -2147483648.
         return Command("StartStaminaConsume " + std::to_string(h.bits) + " " + std::to_string(h.bits));
       }},
      {"stamina stopped at it",
       [](const SHostile& h) { return Command("StopStaminaConsume " + std::to_string(int32_t(h.bits))); }},
      {"a global shop page of that count", [](const SHostile& h) { return GlobalShopPage(h.bits, h.bits); }},
  };

  // Raised before each use and never reused, so the first case sends 2 and a recorded server time
  // can only come from the case that is running.
  uint32_t serial = 1;
  for (const auto& row : rows) {
    for (const SHostile& h : kHostile) {
      SCOPED_TRACE(std::string(row.what) + ": " + h.name);
      Reset();
      ++serial;
      // The refusals' log lines are left on the error output, where a sanitizer's report would be seen.
      Receive({row.packet(h), fake_peer::SmallPacket(serial)});
      // A check that does not end the test, so one bad value still lets the remaining rows run.
      EXPECT_TRUE(ServerTimeSeen(serial)) << "the packet after it was not handled";
      // A character that was refused is simply not in this list; one that was taken must have
      // finite coordinates and rotation.
      for (const auto& [vid, instance] : manager->GetLiveInstances()) {
        const Vector3 at = instance->GetPixelPosition();
        EXPECT_TRUE(std::isfinite(at.x) && std::isfinite(at.y)) << "character " << vid;
        EXPECT_TRUE(std::isfinite(instance->GetRotation())) << "character " << vid;
      }
      // The pick-up search over whatever came to lie on the ground.
      uint32_t vid = 0;
      // Searches within 300 units of the main character's starting place. The result is ignored:
      // the point is that measuring distances to items at extreme places is itself run. The stack
      // dropped at 1010, 1000 lies 10 units away.
      ground->GetCloseItem(1000.0f, 1000.0f, &vid, 300);
    }
  }
}

}  // namespace hostile_numbers
