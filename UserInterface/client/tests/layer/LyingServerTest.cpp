// A server that lies to each game-phase handler, through the game as its executable builds it: the
// characters', items', combat, shop, guild, social and storage packets that name what does not exist or
// size themselves wrongly, and every number those packets carry at the ends of its field and beside every
// divisor and bound (-1, 0, 1, -95, the ends of 32 and 64 bits, no number, the infinities). The real game
// layer, player, characters, items, effects and features take them: a refused packet is logged and nothing
// of it is applied, nothing is undefined (the sanitizer build runs this too), and the client stays in the
// game, reads the packet after it and answers the server.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "UserInterface/client/PythonApplication.h"
#include "UserInterface/network/PythonNetworkStream.h"
#include "UserInterface/tests/ScriptRecorder.h"
#include "actor/ItemManager.h"
#include "character/tests/CharacterTestSupport.h"
#include "core/ErrorLog.h"
#include "features/PythonChat.h"
#include "features/PythonExchange.h"
#include "features/PythonGlobalShop.h"
#include "features/PythonGuild.h"
#include "features/PythonMessenger.h"
#include "features/PythonQuest.h"
#include "features/PythonSafeBox.h"
#include "features/PythonShop.h"
#include "player/PlayerInventory.h"
#include "player/PythonItem.h"
#include "player/PythonPlayer.h"
#include "tests/fake_peer/FakePeer.h"
#include "tests/fake_peer/GameApplicationWorld.h"
#include "tests/python_harness/PythonHarness.h"

using fake_peer::Bytes;
using fake_peer::CharacterAdd;
using fake_peer::CharacterDetails;
using fake_peer::Dynamic;
using fake_peer::NameField;
using fake_peer::PacketWriter;
using fake_peer::TextField;

// Named: the test sources are compiled together, and the other files' helpers share these names.
namespace lying_server {

using character_test::CCharacterFixture;

// Reset brings 500, 7 and 8 into view and leaves 77 out, so 77 is the VID the refusal cases name.
// None of the four equals a 32-bit pattern in kHostile, and the sweep rows that demand refusal
// whatever the value rely on that: a main, wolf or peer VID of 1, for example, would make the
// row's packet a valid one.
constexpr uint32_t kMainVID = 500;
constexpr uint32_t kWolfVID = 7;
constexpr uint32_t kPeerVID = 8;
constexpr uint32_t kUnknownVID = 77;
// SetUp gives item data to these two vnums. An item packet with another number, such as the 31337
// used further down, names something the item table does not hold.
constexpr uint32_t kSword = 11;
constexpr uint32_t kPotion = 27001;
constexpr uint8_t kGoldPoint = 11;
const std::string kAldren = "Aldren", kBrisa = "Brisa", kCorvin = "Corvin";

// One hostile value as each width of field holds it: 8, 16 and 32 bits cut from `bits`, 64 bits in `wide`.
struct SHostile {
  // Goes into the trace of each sweep step beside the row's text, so a failure tells which value
  // caused it.
  const char* name;
  uint32_t bits;
  // Kept apart from `bits` because patterns that agree in 32 bits can differ in 64: -1 and
  // UINT32_MAX both have 0xFFFFFFFF in `bits`, while `wide` is all ones for the first and
  // 0x00000000FFFFFFFF for the second.
  uint64_t wide;
  // The cut keeps the low byte, so many rows collapse to few values: -95 gives 161, the rows
  // ending in 0xFF give 255, and INT32_MIN, NaN and both infinities give 0. The `ends` conditions
  // of the sweeps are written against these cut values, not against the name of the row.
  uint8_t u8() const { return uint8_t(bits); }
  uint16_t u16() const { return uint16_t(bits); }
};

// Each sweep row is built once for each of these eleven values. For the float rows `wide` holds
// the 64-bit pattern of the same kind of number, so `bits` is not its low half there; for
// INT64_MAX it is.
const SHostile kHostile[] = {
    {"-1", 0xFFFFFFFFu, ~uint64_t{0}},
    {"0", 0, 0},
    {"1", 1, 1},
    {"-95", uint32_t(-95), uint64_t(int64_t{-95})},
    {"INT32_MIN", 0x80000000u, uint64_t(int64_t{INT32_MIN})},
    {"INT32_MAX", 0x7FFFFFFFu, 0x7FFFFFFFu},
    {"UINT32_MAX", 0xFFFFFFFFu, 0xFFFFFFFFu},
    {"INT64_MAX", 0xFFFFFFFFu, 0x7FFFFFFFFFFFFFFFu},
    // The patterns of a float that is no number and of the infinities, where the client reads a float.
    {"NaN", 0x7FC00000u, 0x7FF8000000000000u},
    {"infinity", 0x7F800000u, 0x7FF0000000000000u},
    {"-infinity", 0xFF800000u, 0xFFF0000000000000u},
};

// Packet builders: the game's layouts ---------------------------------------------------------------------

PacketWriter& U64(PacketWriter& w, uint64_t value) { return w.U32(uint32_t(value)).U32(uint32_t(value >> 32)); }


// Characters.
Bytes Move(uint32_t vid, uint8_t rotationStep, uint32_t x, uint32_t y, uint32_t time, uint32_t duration) {
  // The second and third bytes stay fixed at 1 and 0, so a sweep varies the rotation, place, time
  // and duration of one kind of move.
  return PacketWriter().U8(3).U8(1).U8(0).U8(rotationStep).U32(vid).U32(x).U32(y).U32(time).U32(duration).Get();
}
// `total` is written as given and not worked out from `values`, which lets a case claim a length
// of its choice. An honest packet has 3 bytes of head and 12 for each element of VID, x and y, so
// one element makes 15.
Bytes Sync(uint16_t total, const std::vector<uint32_t>& values) {
  PacketWriter w;
  w.U8(5).U16(total);
  for (uint32_t v : values) w.U32(v);
  return w.Get();
}
// `speed` fills two neighbouring bytes, so both take the hostile value at once. The other fields a
// caller does not choose stay zero.
Bytes Update(uint32_t vid, uint32_t arrow, uint32_t guild, uint8_t speed = 100) {
  return PacketWriter()
      .U8(19)
      .U32(vid)
      .Zeros(20)
      .U8(speed)
      .U8(speed)
      .U8(0)
      .U32(0)
      .U32(0)
      .U32(guild)
      .U16(0)
      .U8(0)
      .U32(0)
      .U32(arrow)
      .U8(0)
      .Get();
}

// Items.
Bytes ItemSet(uint8_t window, uint16_t cell, uint32_t vnum, uint8_t count, uint32_t socket = 0) {
  // One value fills the three sockets. The 21 zero bytes at the end take the room of the seven
  // three-byte attributes that ItemUpdate writes out.
  return PacketWriter()
      .U8(20)
      .U8(window)
      .U16(cell)
      .U32(vnum)
      .U8(count)
      .U32(socket)
      .U32(socket)
      .U32(socket)
      .Zeros(21)
      .Get();
}
// The count is fixed at 1, and `flags` fills two 32-bit fields. The closing zeros leave room for
// three 4-byte sockets (12) and seven 3-byte attributes (21).
Bytes ItemSetWithFlags(uint8_t window, uint16_t cell, uint32_t vnum, uint32_t flags, uint8_t highlight) {
  return PacketWriter()
      .U8(21)
      .U8(window)
      .U16(cell)
      .U32(vnum)
      .U8(1)
      .U32(flags)
      .U32(flags)
      .U8(highlight)
      .Zeros(12 + 21)
      .Get();
}
// `attribute` serves as both type and value of the seven attributes, the type being its low byte.
// For -95 that is type 161 with the value 65441, the unsigned form of -95 in 16 bits.
Bytes ItemUpdate(uint8_t window, uint16_t cell, uint8_t count, uint32_t socket, uint16_t attribute) {
  PacketWriter w;
  w.U8(25).U8(window).U16(cell).U8(count).U32(socket).U32(socket).U32(socket);
  for (int i = 0; i < 7; ++i) w.U8(uint8_t(attribute)).U16(attribute);
  return w.Get();
}
Bytes QuickSlotAdd(uint8_t slot, uint8_t type, uint16_t position) {
  return PacketWriter().U8(28).U8(slot).U8(type).U16(position).Get();
}
// The order of the arguments is not the order in the packet: the coordinates come first there,
// then the VID and the vnum. Swapping the writes to match the signature would send a coordinate
// where the client reads a VID.
Bytes GroundAdd(uint32_t vid, uint32_t vnum, uint32_t x, uint32_t y, uint32_t z) {
  return PacketWriter().U8(26).U32(x).U32(y).U32(z).U32(vid).U32(vnum).Get();
}
Bytes Owner(uint32_t vid, const std::string& name) { return PacketWriter().U8(31).U32(vid).Raw(NameField(name)).Get(); }

// Combat, points, affects, skills and the party.
Bytes VidPacket(uint8_t header, uint32_t vid) { return PacketWriter().U8(header).U32(vid).Get(); }
Bytes Pvp(uint32_t a, uint32_t b, uint8_t mode) { return PacketWriter().U8(41).U32(a).U32(b).U8(mode).Get(); }
Bytes Target(uint32_t vid, uint8_t hp) { return PacketWriter().U8(63).U32(vid).U8(hp).Get(); }
// `value` fills both 32-bit fields, and its low byte fills the last one, so one argument puts the
// whole tail of the packet at a hostile number.
Bytes DropInfo(uint32_t vid, uint32_t value = 11) {
  return PacketWriter().U8(58).U32(vid).U32(value).U32(value).U8(uint8_t(value)).Get();
}
Bytes Fly(uint8_t header, uint32_t shooter, uint32_t target, uint32_t x, uint32_t y) {
  return PacketWriter().U8(header).U32(shooter).U32(target).U32(x).U32(y).Get();
}
// `total` is both the length claimed and the length built, for totals of 4 and up, so the framing
// is honest and the one thing that can be wrong is whether `flag` agrees with the room for a
// position.
Bytes Compass(uint8_t flag, uint16_t total, uint32_t x = 0, uint32_t y = 0) {
  PacketWriter w;
  w.U8(110).U16(total).U8(flag);
  if (total >= 12) w.U32(x).U32(y);
  // The head takes 4 bytes and a position 8 more. A total of 8 gets 4 zeros after the head, 12
  // gets none because the position fills it, and 20 would get 8 after the position. Without this
  // padding the client would wait for the missing bytes and take the start of the next packet for
  // them.
  w.Zeros(total > 12 ? total - 12u : total > 4 && total < 12 ? total - 4u : 0u);
  return w.Get();
}
Bytes Repeat(uint32_t vid, uint32_t face, uint8_t count) {
  return PacketWriter().U8(134).U32(vid).U32(face).U8(count).Get();
}
Bytes Damage(uint32_t vid, uint32_t damage, uint8_t flags = 1) {
  return PacketWriter().U8(135).U32(vid).U8(flags).U32(damage).Get();
}
// The packet is 25 bytes long: header, 3 zeros, VID, type, then the amount of the change and the
// resulting value at 8 bytes each. U64 writes the low half first.
Bytes PointChange(uint32_t vid, uint8_t type, uint64_t amount, uint64_t value) {
  PacketWriter w;
  w.U8(17).Zeros(3).U32(vid).U8(type);
  U64(w, amount);
  U64(w, value);
  return w.Get();
}
// `value` goes into three separate 32-bit fields, two before the duration and one after it, so a
// hostile number reaches each of them in one packet.
Bytes AffectAdd(uint32_t type, uint8_t point, uint32_t value, uint32_t duration) {
  return PacketWriter().U8(126).U32(type).U8(point).U32(value).U32(value).U32(duration).U32(value).Get();
}
Bytes AffectRemove(uint32_t type, uint8_t point) { return PacketWriter().U8(127).U32(type).U8(point).Get(); }
// These packets hold 255 skills: `skill` is a place in them, below 255.
Bytes SkillLevels(uint8_t skill, uint8_t level, uint8_t grade) {
  // One header byte and 255 records of 10 bytes make 2551. Skill 254 starts at 1 + 2540 = 2541,
  // with its grade there and its level at 2542. A `skill` of 255 would write its grade at 2551,
  // one past the end, so the sweep passes its byte modulo 255.
  Bytes packet(2551, 0);
  packet[0] = 76;
  packet[1 + skill * 10] = grade;
  packet[2 + skill * 10] = level;
  return packet;
}
// Header 72 carries one level byte for each of the 255 skills and no grade, hence 256 bytes. As
// with SkillLevels, the caller keeps `skill` below 255; 255 % 255 lands on skill 0.
Bytes UngradedLevels(uint8_t skill, uint8_t level) {
  Bytes packet(256, 0);
  packet[0] = 72;
  packet[1 + skill] = level;
  return packet;
}
Bytes PartyAdd(uint32_t pid, const Bytes& name) { return PacketWriter().U8(78).U32(pid).Raw(name).Get(); }
// The same `affect` fills all seven 16-bit places, so the value meets the client's handling of
// each place in a single packet.
Bytes PartyUpdate(uint32_t pid, uint8_t state, uint8_t hp, uint16_t affect = 0) {
  PacketWriter w;
  w.U8(79).U32(pid).U8(state).U8(hp);
  for (int i = 0; i < 7; ++i) w.U16(affect);
  return w.Get();
}
Bytes PartyPair(uint8_t header, uint32_t pid, uint32_t vid) { return PacketWriter().U8(header).U32(pid).U32(vid).Get(); }

// Shops.
Bytes Slot(uint32_t vnum, uint64_t price = 0, uint8_t count = 1) {
  PacketWriter w;
  w.U32(vnum);
  // A slot is 47 bytes: vnum 4, price 8, count 1, a zero byte, three sockets of 4 and 21 bytes for
  // attributes. The shop cases that are one byte too short or too long depend on this size being
  // exact.
  U64(w, price).U8(count).U8(0).U32(0).U32(0).U32(0).Zeros(21);
  return w.Get();
}
// The length is reserved as zero and filled in once the payload is written, so the packet's own
// length is right. A wrong shop therefore has a payload that does not fit its sub-header, unless
// the caller overwrites the length bytes itself.
Bytes Shop(uint8_t sub, const Bytes& payload = {}) {
  PacketWriter w;
  w.U8(38).U16(0).U8(sub).Raw(payload).PatchSize16(1);
  return w.Get();
}
// Builds forty slots, of which the first holds `firstVnum`, the last vnum 39 and the rest nothing,
// so both ends of the shop are in use. Prices rise by one per slot. With all 64 bits set the
// addition is unsigned and wraps, so slot 1 costs 0 and slot 2 costs 1. The whole packet is 1888
// bytes.
Bytes ShopStart(uint32_t owner, uint32_t firstVnum, uint64_t price = 100, uint8_t count = 1) {
  PacketWriter w;
  w.U32(owner);
  for (int i = 0; i < 40; ++i) w.Raw(Slot(i == 0 ? firstVnum : i == 39 ? 39 : 0, price + i, count));
  return Shop(0, w.Get());
}
// `countByte` is what the packet announces and `tabs` is what it contains; giving them apart lets
// a case announce four and send three. Tabs are named a, b, c and so on, and each keeps its single
// item in slot 1 with vnum 1000 plus the tab's index.
Bytes ShopWithTabs(uint32_t owner, uint8_t countByte, size_t tabs, uint8_t coin = 0) {
  PacketWriter w;
  w.U32(owner).U8(countByte);
  for (size_t t = 0; t < tabs; ++t) {
    w.Raw(TextField(std::string(1, char('a' + t)), 32)).U8(coin);
    for (int i = 0; i < 40; ++i) w.Raw(Slot(i == 1 ? uint32_t(1000 + t) : 0, 7));
  }
  return Shop(10, w.Get());
}

// Guild, guild areas and atlas marks.
Bytes Guild(uint8_t sub, const Bytes& payload) {
  // The length is worked out from the payload, 4 bytes of head included, so it agrees with the
  // bytes sent. What the guild cases get wrong lies inside the payload.
  return PacketWriter().U8(75).U16(uint16_t(4 + payload.size())).U8(sub).Raw(payload).Get();
}
// A null `name` leaves out the name and clears the flag byte before it, giving a record of 13
// bytes. With a name the flag is 1 and a 129-byte field follows, 142 in all. The client has to
// read the flag to know where the next record starts.
Bytes Member(uint32_t pid, uint8_t grade, uint8_t level, const std::string* name, uint32_t offer = 500) {
  PacketWriter w;
  w.U32(pid).U8(grade).U8(0).U8(1).U8(level).U32(offer).U8(name ? 1 : 0);
  if (name) w.Raw(TextField(*name, 129));
  return w.Get();
}
// Works on its own copy, so the caller's record stays whole. `n` must not be larger than the size:
// the subtraction is unsigned and would wrap to an enormous length.
Bytes Cut(Bytes bytes, size_t n) {
  bytes.resize(bytes.size() - n);
  return bytes;
}
// The byte length follows the records really added, while `count` is the caller's word. A packet
// can thus be framed properly and still announce two marks and carry one.
Bytes AtlasMarks(uint16_t count, const std::vector<Bytes>& records) {
  PacketWriter body;
  for (const Bytes& record : records) body.Raw(record);
  return PacketWriter().U8(115).U16(uint16_t(5 + body.Size())).U16(count).Raw(body.Get()).Get();
}
Bytes Mark(uint8_t kind, const Bytes& name129, uint32_t x, uint32_t y) {
  return PacketWriter().U8(kind).Raw(name129).U32(x).U32(y).Get();
}

// Chat, friends, scripts and quests.
Bytes Chat(uint8_t type, uint32_t vid, const std::string& text) {
  // The text field is exactly as long as the text, so the packet's length is what tells the client
  // where the text ends.
  return Dynamic(4, PacketWriter().U8(type).U32(vid).U8(0).Raw(TextField(text, text.size())).Get());
}
Bytes Whisper(uint8_t type, const std::string& sender, const std::string& text) {
  return Dynamic(34, PacketWriter().U8(type).Raw(TextField(sender, 129)).Raw(TextField(text, text.size())).Get());
}
Bytes Friends(uint8_t sub, const Bytes& payload) { return Dynamic(74, PacketWriter().U8(sub).Raw(payload).Get()); }
// A friend's name carries its own length in the byte before it, which has to fit in what is left
// of the packet. For "Ana" this is the byte 3 and three letters.
Bytes FriendName(const std::string& name) {
  return PacketWriter().U8(uint8_t(name.size())).Raw(TextField(name, name.size())).Get();
}
Bytes QuestInfo(uint8_t flags, uint8_t type, const Bytes& parts, uint16_t index = 7) {
  // The flags name the optional parts expected in `parts`, and nothing here checks that they
  // agree. 0x28 goes with two 32-bit numbers, for instance, while 0 goes with no parts at all.
  return Dynamic(81, PacketWriter().U16(index).U8(flags).U8(type).U8(0).Raw(parts).Get());
}

// Storages and the global shop.
Bytes StorageItem(uint8_t header, uint16_t slot, uint32_t vnum, uint8_t count = 7, uint32_t socket = 1001) {
  // One layout serves both storages: header 85 puts the item in the safebox and 128 in the mall.
  PacketWriter w;
  w.U8(header).U8(3).U16(slot).U32(vnum).U8(count).U32(0x11).U32(0x22).U8(0);
  w.U32(socket).U32(socket).U32(socket);
  // The attributes get types 1 to 7 and values -10 to -70. The cast stores a negative value as its
  // 16-bit pattern, so -10 travels as 65526.
  for (int i = 0; i < 7; ++i) w.U8(uint8_t(i + 1)).U16(uint16_t(-10 * (i + 1)));
  return w.Get();
}
// A `vnum` of 0 stands for 10 plus the ID, so listing 500 sells vnum 510. Neighbouring listings
// thus differ in vnum without the caller naming one.
Bytes Listing(uint32_t id, uint8_t kind, uint32_t vnum = 0, uint64_t price = 5000, uint64_t time = 1700000000) {
  PacketWriter w;
  // The fields written here and below add up to 335 bytes, 256 of them the name. The page cases
  // with 334 bytes, or with one byte more, are measured against this size, so a change of a
  // field's width has to be carried over to them.
  w.U8(0).U32(id).U8(kind).U32(vnum ? vnum : 10 + id).U16(3).Raw(TextField("sword", 256));
  U64(w, price);
  U64(w, 20);
  w.U32(1).U32(2).U32(3);
  for (int i = 0; i < 7; ++i) w.U8(0).U16(0);
  w.U8(1).U8(0);
  U64(w, time);
  U64(w, 0);
  return w.Get();
}
// The IDs run upward from `firstID`, and the kind is 0 throughout. Listings(2, 500) gives 500 and
// 501, the two that Reset puts on its first page.
std::vector<Bytes> Listings(int n, uint32_t firstID) {
  std::vector<Bytes> out;
  for (int i = 0; i < n; ++i) out.push_back(Listing(firstID + uint32_t(i), 0));
  return out;
}
// The head is 12 bytes and carries no count of listings, so the client has to derive that from the
// length. `extra` adds zero bytes that the patched length includes, which makes the remainder
// something other than whole listings.
Bytes Page(uint8_t kind, uint32_t page, uint32_t total, const std::vector<Bytes>& listings, int extra = 0) {
  PacketWriter w;
  w.U8(176).U16(0).U32(total).U32(page).U8(kind);
  for (const Bytes& listing : listings) w.Raw(listing);
  if (extra > 0) w.Zeros(size_t(extra));
  return w.PatchSize16(1).Get();
}
Bytes ListingUpdate(uint32_t id, uint8_t kind, uint8_t status, uint8_t buyer, uint64_t saleTime) {
  PacketWriter w;
  w.U8(175).U32(id).U8(kind).U8(status).U8(buyer);
  return U64(w, saleTime).Get();
}

// The fixture -------------------------------------------------------------------------------------------------

// A refused packet and the line the client logs for it. A packet that names what the client does not hold
// (a character out of view, an item not on the ground) is passed over without a word: late packets of that
// kind are part of ordinary play. A packet whose length its head rules out `ends` the connection: nothing
// after it can be cut into packets.
struct SRefused {
  const char* what;
  Bytes packet;
  // Left empty for packets passed over without a word. ExpectRefused looks the text up in the log,
  // and an empty text is found in any string, so the lookup then demands nothing while the checks
  // of state and play still apply.
  const char* line = "";
  // Chooses between the two outcomes in ExpectRefused: ExpectEnded when set, otherwise a client
  // that is still online and has read the marker behind the packet.
  bool ends = false;
};

// The line of a length the head of its packet rules out.
constexpr const char* kRuledOut = "Packet size its head rules out";

// A packet built around one hostile value; `refused` when it is refused whatever the value; `ends` for the
// values that make its head rule out its length.
struct SSweep {
  const char* what;
  std::function<Bytes(const SHostile&)> packet;
  // When set, the state after each of the values must equal the baseline. When clear, the packet
  // may change the game, and the next step starts from a new session if it did.
  bool refused = false;
  // Left null for a row where no value ends the connection; ExpectSane tests for that before
  // calling it. It is asked per value because one row often mixes lengths that fit with lengths
  // that do not.
  std::function<bool(const SHostile&)> ends = nullptr;
};

// The game as the executable builds it, in the game phase: the main character (Aldren, PID 1) with a
// sword of three in its seventh cell and a quick slot, a wolf and another player (Brisa) beside it, a
// guild of the two, a shop open, a safebox and a mall with an item each, and two pages of the global shop.
class LyingServer : public testing::Test, public CCharacterFixture {
 protected:
  // The order matters: the world must exist before anything is logged or any item data is made,
  // the window is open before the first session, and the baseline is read last, from a session
  // fully set up.
  void SetUp() override {
    PythonHarnessInitialize();
    world = std::make_unique<fake_peer::CGameApplicationWorld>(*this);
    ASSERT_TRUE(world->IsReady());
    // The game writes its logs into the world's folder, where each packet's lines are read.
    StartLogging(true);
    // Both items need their data before Reset runs, because Reset puts the sword into a cell, and
    // the client refuses an item whose vnum the table does not know. The record is zeroed first,
    // so everything but vnum and type is at zero.
    for (const auto& [vnum, type] : {std::pair{kPotion, CItemData::ITEM_TYPE_USE},
                                     std::pair{kSword, CItemData::ITEM_TYPE_WEAPON}}) {
      CItemData* item = CItemManager::Instance().MakeItemData(vnum);
      TItemProtoRecord record{};
      record.dwVnum = vnum;
      record.bType = uint8_t(type);
      item->SetItemTableData(record);
    }
    game = script_recorder::MakeRecorder();
    world->OpenGameWindow(game);
    Reset();
    // Taken once and compared after the cases of this test. It holds because Reset replays the
    // same packets each time. Anything added to Reset or State has to come out the same in each
    // session, or unrelated cases will appear to have changed the game.
    baseline = State();
  }
  // Logging stops before the world goes, as the log files lie in the world's folder. The window
  // object is released after the world that was using it.
  void TearDown() override {
    StopLoggingForTest();
    world.reset();
    // Accepts null, which is what `game` still is when SetUp stopped at the check that the world
    // is ready.
    Py_XDECREF(game);
  }

  // Delivers the packets and plays frames until they are read, then a second of the game.
  void Receive(const std::vector<Bytes>& packets) {
    // The packets are handed over together, so a marker placed after a hostile packet is already
    // waiting behind it when the client works out where that packet ends.
    ASSERT_TRUE(world->DeliverAll(packets));
    world->FramesUntilRead(20, 200);
    // Some harm shows only when the game plays on: motions, shots, timers and derived statuses use
    // the numbers a frame or more after the packet was read.
    for (int i = 0; i < 4; ++i) world->Frame(300);
    // No server ends the game: a quit comes only from the player.
    EXPECT_FALSE(IsQuitMessagePosted()) << "the server's packets made the game quit";
    // Clears the quit after it has been reported, so one packet's quit does not count against the
    // next case as well.
    ClearQuitMessage();
  }
  // Plays a whole login: connect, load, enter the game, then fill it with one of each thing the
  // cases aim at. The result must be the same each time, since the baseline is compared across
  // sessions.
  void Reset() {
    world->NewSession();
    ASSERT_TRUE(world->Connect());
    world->Stream().EnterLoadingPhase();
    // The main character and the points arrive during the loading phase, and the two-byte packet
    // 253 sent after them moves the stream on to the game phase, which the assertion below
    // confirms. The points packet is a header and 255 values of 8 bytes, all zero here.
    const Bytes main = fake_peer::MainCharacter(kMainVID, 1000, 1000);
    PacketWriter points;
    points.U8(16);
    for (int i = 0; i < 255; ++i) U64(points, 0);
    Receive({main, points.Get(), Bytes{253, 5}});
    ASSERT_EQ(world->Stream().GetPhaseName(), "Game");
    // Values the cases depend on: the sword lies in cell 7 with a count of 3, Aldren has PID 1 and
    // Brisa PID 2, and listing 500 is on the first page. The storage sizes 9 and 2 give 45 and 10
    // slots, five to a unit, so slots 45 and 10 are the first ones refused.
    Receive({CharacterAdd(kMainVID, CInstanceBase::TYPE_PC, kPlayerRace, 1000, 1000),
             CharacterDetails(kMainVID, kAldren),
             CharacterAdd(kWolfVID, CInstanceBase::TYPE_ENEMY, kMonsterRace, 1300, 1000),
             CharacterAdd(kPeerVID, CInstanceBase::TYPE_PC, kPlayerRace, 700, 1000),
             CharacterDetails(kPeerVID, kBrisa), ItemSet(INVENTORY, 7, kSword, 3), QuickSlotAdd(0, 1, 5),
             Guild(2, PacketWriter().Raw(Member(1, 1, 50, &kAldren)).Raw(Member(2, 3, 40, &kBrisa)).Get()),
             ShopStart(0x7001, kPotion), Bytes{88, 9}, Bytes{122, 2}, StorageItem(85, 0, kSword),
             StorageItem(128, 0, kPotion), Page(1, 2, 30, Listings(2, 500)),
             Page(2, 1, 1, {Listing(600, 2)})});
    // Without these checks a failed setup would go unnoticed: a packet for a wolf that is not
    // there is passed over in silence, and a sweep over it would succeed without testing anything.
    CPythonCharacterManager& characters = CPythonCharacterManager::Instance();
    ASSERT_NE(characters.GetMainInstancePtr(), nullptr);
    ASSERT_NE(characters.GetInstancePtr(kWolfVID), nullptr);
    ASSERT_NE(characters.GetInstancePtr(kPeerVID), nullptr);
    // Throws away what the login logged, and the next line what the client sent during it, so that
    // neither is mistaken for the effect of a later packet.
    Logs();
    world->TakeSent();
  }

  // What the error log and the general log got since the last look.
  std::string Logs() { return ReadFrom("syserr.txt", &errorOffset) + ReadFrom("log.txt", &generalOffset); }
  // Reads the file whole and returns the part beyond `offset`, then moves `offset` to the end, so
  // the same line is returned once. A file that does not open reads as empty.
  static std::string ReadFrom(const char* path, size_t* offset) {
    std::ifstream file(path, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A file shorter than the last look has been started afresh, so it is read from its beginning.
    // It also keeps the offset within the text: substr throws when the start lies past the end.
    if (all.size() < *offset) *offset = 0;
    std::string fresh = all.substr(*offset);
    *offset = all.size();
    return fresh;
  }

  // What the packets of these tables can change, in one text: the player's statuses, cells, quick slots,
  // skills, affects and party; the characters, their places and states; the ground; the guild, friends,
  // quests and chat; the shop, the storages and the global shop.
  std::string State() {
    std::ostringstream out;
    CPythonPlayer& player = CPythonPlayer::Instance();
    out << "main " << player.GetMainCharacterIndex() << " statuses";
    // Covers types 0 to 254, the same 255 that the points packet carries. Only statuses other than
    // zero are written, so the text stays short enough to read in a failure message.
    for (uint32_t point = 0; point < 255; ++point)
      if (int32_t status = player.GetStatus(point)) out << " " << point << "=" << status;
    out << "\ncells";
    // Goes past the end of the inventory, whose cell 978 is already refused, so an item stored
    // close behind the last cell could show up here as a difference.
    for (uint16_t cell = 0; cell < 1000; ++cell) {
      for (uint8_t window : {uint8_t(INVENTORY), uint8_t(EQUIPMENT)}) {
        const SItemSlotPos position(window, cell);
        if (player.GetItemIndex(position))
          out << " " << int(window) << ":" << cell << "=" << player.GetItemIndex(position) << "x"
              << player.GetItemCount(position);
      }
    }
    out << "\nquick";
    for (uint32_t slot = 0; slot < 36; ++slot) {
      // Both start at zero within the loop, so a slot for which the call writes nothing reads as
      // empty and does not repeat the slot before it.
      uint8_t type = 0;
      uint16_t position = 0;
      player.GetGlobalQuickSlot(slot, &type, &position);
      if (type) out << " " << slot << "=" << int(type) << ":" << position;
    }
    out << "\nskills";
    for (uint32_t slot = 0; slot < 255; ++slot)
      if (player.GetSkillLevel(slot) || player.GetSkillGrade(slot))
        out << " " << slot << "=" << player.GetSkillGrade(slot) << "/" << player.GetSkillLevel(slot);
    out << "\naffects " << player.GetAffectDataVector().size() << " party " << player.IsPartyMemberVID(kPeerVID)
        << player.IsPartyMemberVID(kUnknownVID) << player.IsPartyMemberByName(kBrisa) << "\ncharacters";
    // Places are rounded to whole units, which keeps a tiny drift in a float from counting as a
    // change. The number of characters, their deaths and their duel modes count as well.
    for (const auto& [vid, instance] : CPythonCharacterManager::Instance().GetLiveInstances()) {
      const Vector3 at = instance->GetPixelPosition();
      out << " " << vid << "@" << std::lround(at.x) << "," << std::lround(at.y) << (instance->IsDead() ? "dead" : "")
          << " duel" << instance->GetDuelMode();
    }
    CPythonItem& ground = CPythonItem::Instance();
    out << "\nground " << ground.GetGroundItemCount();
    CPythonGuild& guild = CPythonGuild::Instance();
    out << "\nguild";
    for (uint32_t i = 0; i < guild.GetMemberCount(); ++i) {
      const auto* member = guild.GetMemberByIndex(i);
      out << " " << member->name << "/" << int(member->grade) << "/" << int(member->level);
    }
    // Grade 2, Corvin and the friend Ana are no part of the login; they are names the refused
    // packets carry. Looking for them here shows whether a list was applied up to the point where
    // it broke.
    out << " grade2 " << (guild.GetGradeRecord(2) != nullptr) << " board " << guild.GetBoardComments().size()
        << " enable " << guild.IsGuildEnable() << " enemy " << guild.GetEnemyGuildID(0) << " money "
        << guild.GetInfoRecord().money << " corvin " << CPythonMessenger::Instance().GetGuildMemberState(kCorvin)
        << " friend " << CPythonMessenger::Instance().IsFriend("Ana");
    out << "\nquests " << CPythonQuest::Instance().GetQuestCount() << " chat "
        << CPythonChat::Instance().GetStore().size();
    CPythonShop& shop = CPythonShop::Instance();
    const TShopSlotData* slot = nullptr;
    out << "\nshop " << int(shop.IsShopOpen()) << " tabs " << int(shop.GetTabCount()) << " first "
        << (shop.GetSlotItemData(0, &slot) ? uint32_t{slot->vnum} : 0u) << " trade "
        << CPythonExchange::Instance().IsTradeOpen();
    CPythonSafeBox& safeBox = CPythonSafeBox::Instance();
    out << "\nsafebox " << safeBox.GetCurrentSafeboxSize() << " mall " << safeBox.GetMallSize();
    // Bounded by the client's own idea of the storage's size, so the walk stays within the slots
    // it says it has. The size is part of the text too, and a packet that resizes the storage
    // therefore shows even when the items stay.
    for (uint32_t s = 0; s < safeBox.GetCurrentSafeboxSize(); ++s) {
      uint32_t vnum = 0;
      if (safeBox.GetSlotItemID(s, &vnum) && vnum) out << " s" << s << "=" << vnum;
    }
    for (uint32_t s = 0; s < safeBox.GetMallSize(); ++s) {
      uint32_t vnum = 0;
      if (safeBox.GetMallSlotItemID(s, &vnum) && vnum) out << " m" << s << "=" << vnum;
    }
    CPythonGlobalShop& market = CPythonGlobalShop::Instance();
    out << "\nmarket";
    for (int32_t list = 0; list < 3; ++list) out << " " << market.GetListSize(list);
    for (uint32_t kind = 1; kind <= 2; ++kind) out << " " << market.GetPage(kind) << "/" << market.GetTotalItems(kind);
    return out.str();
  }

  // The server's time the marker packet set is the application's, a few frames on.
  bool ServerTimeSeen(uint32_t value) { return world->Application().GetGlobalTimeMS() - value < 60000; }
  // The client answers a ping.
  bool Answers() {
    // Drops whatever was sent before. The reply is recognised by a byte of 254 anywhere in what is
    // sent, so older bytes could otherwise pass for it.
    world->TakeSent();
    if (!world->Deliver(Bytes{44})) return false;
    world->FramesUntilRead(20, 20);
    world->Frame(20);
    const std::vector<uint8_t> sent = world->TakeSent();
    return std::find(sent.begin(), sent.end(), uint8_t{254}) != sent.end();
  }
  // Nothing a player would see is out of its world: every character stands at a number.
  void ExpectPlacesAreNumbers() {
    for (const auto& [vid, instance] : CPythonCharacterManager::Instance().GetLiveInstances()) {
      // A single coordinate that is no number spreads through whatever is computed from it.
      // isfinite is false for NaN and for both infinities, so one test covers the three.
      const Vector3 at = instance->GetPixelPosition();
      EXPECT_TRUE(std::isfinite(at.x) && std::isfinite(at.y) && std::isfinite(at.z)) << "character " << vid;
      EXPECT_TRUE(std::isfinite(instance->GetRotation())) << "character " << vid;
    }
  }
  // The client is in the game, online, has read the packet after and answers.
  void ExpectStillPlaying(uint32_t marker) {
    // The checks catch different failures. A stream that waits for the rest of a packet is still
    // online and still in the game phase, and it is the marker that gives it away; the ping then
    // shows that the client can send as well as read.
    EXPECT_EQ(world->Stream().GetPhaseName(), "Game");
    EXPECT_TRUE(world->Stream().IsOnline());
    EXPECT_TRUE(ServerTimeSeen(marker)) << "the packet after it was not handled";
    EXPECT_TRUE(Answers()) << "no answer to a ping";
    ExpectPlacesAreNumbers();
  }
  // A new session where the last one was left changed, closed, or failed a check (a stream left waiting
  // for the rest of a packet would fail every case after it).
  void ResetIfChanged() {
    // Counts the results this test has recorded so far, so any growth since the last look means
    // that a check failed in between.
    const int failures = testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
    // The state is built last, and only when the two cheaper tests have not already decided for a
    // reset. When nothing changed the session is kept, which spares a full login for most refused
    // packets.
    if (failures != failuresSeen || !world->Stream().IsOnline() || State() != baseline) Reset();
    // Stores the count from before the reset. If a check fails during Reset itself, the count is
    // higher at the next call, and the session is set up again.
    failuresSeen = failures;
  }

  // The connection ended at once over a packet: nothing of it or after it was applied, and the game goes
  // on playing frames.
  void ExpectEnded(uint32_t marker) {
    // The marker was delivered together with the packet, so reading it would mean the client went
    // on cutting packets from a stream whose boundaries it had lost. The frames played afterwards
    // exercise the game without a connection.
    EXPECT_FALSE(world->Stream().IsOnline());
    EXPECT_FALSE(ServerTimeSeen(marker)) << "a packet after it was handled";
    EXPECT_EQ(State(), baseline);
    for (int i = 0; i < 10; ++i) world->Frame(100);
    ExpectPlacesAreNumbers();
  }
  // Each packet is logged and nothing of it is applied; the client plays on, or the connection ends.
  void ExpectRefused(const std::vector<SRefused>& cases) {
    for (const SRefused& c : cases) {
      SCOPED_TRACE(c.what);
      ResetIfChanged();
      // Discards the lines of a reset that has just run, so the expected line has to come from
      // this case's own packet.
      Logs();
      // Each case gets a time a million beyond the last, far more than the 60000 that
      // ServerTimeSeen allows. With the time still near 1000000, asking for 2000000 makes the
      // unsigned difference wrap to a huge number, and the old marker cannot be taken for the new
      // one.
      marker += 1000000;
      Receive({c.packet, fake_peer::SmallPacket(marker)});
      const std::string log = Logs();
      // The log is printed on failure, as the line actually written usually tells why the expected
      // one was not.
      EXPECT_NE(log.find(c.line), std::string::npos) << log;
      if (c.ends) {
        ExpectEnded(marker);
        continue;
      }
      EXPECT_EQ(State(), baseline);
      ExpectStillPlaying(marker);
    }
  }
  // Each packet with each hostile value is taken or refused without harm; those refused whatever the
  // value change nothing.
  void ExpectSane(const std::vector<SSweep>& rows) {
    for (const SSweep& row : rows) {
      for (const SHostile& h : kHostile) {
        // The row and the value together name the one packet that failed out of the eleven built
        // from the row.
        SCOPED_TRACE(std::string(row.what) + ": " + h.name);
        ResetIfChanged();
        marker += 1000000;
        Receive({row.packet(h), fake_peer::SmallPacket(marker)});
        // Asked first because an ended connection cannot meet the checks below: the marker is not
        // read and no ping is answered.
        if (row.ends && row.ends(h)) {
          ExpectEnded(marker);
          continue;
        }
        if (row.refused) {
          EXPECT_EQ(State(), baseline);
        }
        ExpectStillPlaying(marker);
        uint32_t vid = 0;
        // Makes the client search the ground around the place where GroundAdd drops its items, so
        // an item with a hostile VID or vnum is walked over as it would be when picking up. The
        // answer is not checked; the search itself is the test.
        CPythonItem::Instance().GetCloseItem(1000.0f, 1000.0f, &vid, 300);
      }
    }
  }

  std::unique_ptr<fake_peer::CGameApplicationWorld> world;
  PyObject* game = nullptr;
  std::string baseline;
  // Grows for the whole life of the fixture and is not set back by Reset, so a marker is not used
  // twice within a test.
  uint32_t marker = 0;
  int failuresSeen = 0;
  // Where the last look at each log stopped. They live as long as the fixture and carry over from
  // session to session.
  size_t errorOffset = 0, generalOffset = 0;
};

// Characters ---------------------------------------------------------------------------------------------------

TEST_F(LyingServer, CharacterPacketsOfStrangersAreRefused) {
  // The first case is framed honestly: 3 bytes of head and 8 of content make the 11 it claims. But
  // 8 is not a multiple of the 12-byte element, so the length itself is impossible and the
  // connection ends. The others are well formed, name a VID out of view and are passed over.
  ExpectRefused({
      {"a sync element cut", PacketWriter().U8(5).U16(11).U32(kWolfVID).U32(900).Get(),
       "Packet size its head rules out: header 5 packet size: 11", true},
      {"details of another VID", CharacterDetails(kUnknownVID, "Ghost")},
      {"move of an unknown VID", Move(kUnknownVID, 1, 900, 900, 1, 1)},
      {"sync of an unknown VID", Sync(15, {kUnknownVID, 900, 900})},
      {"owner of an unknown VID", PacketWriter().U8(62).U32(kWolfVID).U32(kUnknownVID).Get()},
      {"update of an unknown VID", Update(kUnknownVID, 1, 1)},
      {"removal of an unknown VID", VidPacket(2, kUnknownVID)},
      {"walk mode of an unknown VID", PacketWriter().U8(111).U32(kUnknownVID).U8(1).Get()},
      {"motion of a character not in view", PacketWriter().U8(36).U32(kUnknownVID).U32(0).U16(0).Get()},
      {"speed of a character not in view", PacketWriter().U8(18).U32(kUnknownVID).U16(0).Get()},
      {"position of a character not in view", PacketWriter().U8(43).U32(kUnknownVID).U8(0).Get()},
      {"mount of a character not in view", PacketWriter().U8(61).U32(kUnknownVID).Zeros(13).Get()},
  });
}

TEST_F(LyingServer, CharacterPacketsTakeEveryNumber) {
  // Rows that put the hostile value in the VID must change nothing. Rows that name the wolf, the
  // peer or the main character reach a real character with hostile numbers, so there a change is
  // allowed and what counts is that the client plays on with finite places.
  ExpectSane({
      {"a sync element of that VID and place",
       [](const SHostile& h) {
         // 15 bytes is the right length for one element, so the packet gets through the framing
         // and the VID is what has to stop it.
         return Sync(15, {h.bits, h.bits, h.bits});
       },
       true},
      {"details of that VID, guild and level",
       [](const SHostile& h) { return CharacterDetails(h.bits, "Ghost", h.bits, h.bits); }, true},
      {"the peer's details of that guild and level",
       [](const SHostile& h) { return CharacterDetails(kPeerVID, kBrisa, h.bits, h.bits); }},
      {"a move of that VID",
       [](const SHostile& h) { return Move(h.bits, h.u8(), h.bits, h.bits, h.bits, h.bits); }, true},
      {"the peer moving that way",
       [](const SHostile& h) { return Move(kPeerVID, h.u8(), 900, 900, h.bits, h.bits); }},
      {"an owner of those VIDs",
       [](const SHostile& h) { return PacketWriter().U8(62).U32(h.bits).U32(h.bits).Get(); }},
      {"the wolf owned by that VID",
       [](const SHostile& h) { return PacketWriter().U8(62).U32(kWolfVID).U32(h.bits).Get(); }},
      {"an update of that VID", [](const SHostile& h) { return Update(h.bits, h.bits, h.bits, h.u8()); },
       true},
      {"the peer updated to that arrow, guild and speed",
       [](const SHostile& h) { return Update(kPeerVID, h.bits, h.bits, h.u8()); }},
      {"a removal of that VID", [](const SHostile& h) { return VidPacket(2, h.bits); }, true},
      {"the wolf walking in that mode",
       [](const SHostile& h) { return PacketWriter().U8(111).U32(kWolfVID).U8(h.u8()).Get(); }},
      {"the wolf playing that motion",
       [](const SHostile& h) { return PacketWriter().U8(36).U32(kWolfVID).U32(h.bits).U16(h.u16()).Get(); }},
      {"the main character playing that motion",
       [](const SHostile& h) { return PacketWriter().U8(36).U32(kMainVID).U32(h.bits).U16(h.u16()).Get(); }},
      {"the wolf at that speed",
       [](const SHostile& h) { return PacketWriter().U8(18).U32(kWolfVID).U16(h.u16()).Get(); }},
      {"the wolf in that position",
       [](const SHostile& h) { return PacketWriter().U8(43).U32(kWolfVID).U8(h.u8()).Get(); }},
      {"the peer on that mount",
       [](const SHostile& h) {
         return PacketWriter().U8(61).U32(kPeerVID).U32(h.bits).U32(h.bits).U32(h.bits).U8(h.u8()).Get();
       }},
  });
}

// Items ---------------------------------------------------------------------------------------------------------

TEST_F(LyingServer, ItemPacketsOfCellsAndSlotsThatDoNotExistAreRefused) {
  // The unknown item aims at cell 7, where the sword lies, and the swap at quick slot 0, which the
  // login fills. Refusing the packet after half the work, by emptying the cell or the slot first,
  // would show up against the baseline.
  ExpectRefused({
      {"a cell past the inventory", ItemSet(INVENTORY, 978, kSword, 1)},
      {"a cell of a window without cells", ItemSet(9, 7, kSword, 1)},
      {"the largest cell", ItemSetWithFlags(INVENTORY, 0xFFFF, kSword, 1, 1)},
      {"an item the table does not know", ItemSet(INVENTORY, 7, 31337, 1)},
      {"an update of a cell past the inventory", ItemUpdate(EQUIPMENT, 2000, 1, 1, 1)},
      {"a quick slot past the last", QuickSlotAdd(255, 1, 1)},
      {"a swap with a quick slot past the last", PacketWriter().U8(30).U8(0).U8(200).Get()},
      {"a clear of a quick slot past the last", PacketWriter().U8(29).U8(200).Get()},
      {"removing an item not on the ground", VidPacket(27, 404)},
      {"the owner of an item not on the ground", Owner(404, "Ghost")},
  });
}

TEST_F(LyingServer, ItemPacketsTakeEveryNumber) {
  // None of these rows is marked as refused, since some values are legal: cell 0 or 1 of the
  // inventory exists, and so does quick slot 0. The checks that remain are that the client plays
  // on, reads the marker and answers.
  ExpectSane({
      {"an item set at that cell, of that vnum, count and sockets",
       [](const SHostile& h) { return ItemSet(INVENTORY, h.u16(), h.bits, h.u8(), h.bits); }},
      {"the sword's cell at that count and sockets",
       [](const SHostile& h) { return ItemSet(INVENTORY, 7, kSword, h.u8(), h.bits); }},
      {"an item of that window", [](const SHostile& h) { return ItemSet(h.u8(), 8, kPotion, 1); }},
      {"an item with those flags at that cell",
       [](const SHostile& h) { return ItemSetWithFlags(INVENTORY, h.u16(), kPotion, h.bits, h.u8()); }},
      {"the sword updated to that count, sockets and attributes",
       [](const SHostile& h) { return ItemUpdate(INVENTORY, 7, h.u8(), h.bits, h.u16()); }},
      {"an update of that cell", [](const SHostile& h) { return ItemUpdate(h.u8(), h.u16(), 1, 1, 1); }},
      {"a quick slot of that index, type and position",
       [](const SHostile& h) { return QuickSlotAdd(h.u8(), h.u8(), h.u16()); }},
      {"quick slots swapped with that one", [](const SHostile& h) { return PacketWriter().U8(30).U8(0).U8(h.u8()).Get(); }},
      {"that quick slot cleared", [](const SHostile& h) { return PacketWriter().U8(29).U8(h.u8()).Get(); }},
      {"an item of that VID and vnum dropped",
       [](const SHostile& h) { return GroundAdd(h.bits, h.bits, 1000, 1000, 400); }},
      {"removing the ground item of that VID", [](const SHostile& h) { return VidPacket(27, h.bits); }},
      {"the owner of the ground item of that VID", [](const SHostile& h) { return Owner(h.bits, "Ghost"); }},
  });
}

// Combat, points, affects, skills and the party -------------------------------------------------------------

TEST_F(LyingServer, CombatPacketsOfStrangersAreRefused) {
  // The two compass packets contain as many bytes as they claim, but flag and length contradict
  // each other: 8 bytes have no room for the position that flag 1 promises, and 12 bytes carry one
  // that flag 0 denies. That is a matter of length, so they end the connection, while the unknown
  // VIDs, modes and types leave it open.
  ExpectRefused({
      {"stun of an unknown VID", VidPacket(13, kUnknownVID)},
      {"death of an unknown VID", VidPacket(14, kUnknownVID)},
      {"PvP of an unknown mode", Pvp(kPeerVID, kMainVID, 9)},
      {"drop info of an unknown VID", DropInfo(kUnknownVID)},
      {"target of an unknown VID", Target(kUnknownVID, 1)},
      {"fly target of an unknown shooter", Fly(69, kUnknownVID, kUnknownVID, 0, 0)},
      {"fly set of an unknown shooter", Fly(71, kUnknownVID, 0, 0, 0)},
      {"indexed fly of unknown VIDs", PacketWriter().U8(70).U8(255).U32(kUnknownVID).U32(78).Get()},
      {"compass flagged without a position", Compass(1, 8), kRuledOut, true},
      {"compass unflagged, with a position's room", Compass(0, 12), kRuledOut, true},
      {"repeated motion of an unknown VID", Repeat(kUnknownVID, kMainVID, 255)},
      {"damage of an unknown VID", Damage(kUnknownVID, 5)},
      {"point change of an unknown VID", PointChange(kUnknownVID, 1, 1, 99)},
      {"point type beyond the table", PointChange(kMainVID, 255, 1, 99)},
      {"affect removal of an unknown affect", AffectRemove(999, 1)},
      {"skill group beyond the groups", PacketWriter().U8(112).U8(255).Get()},
      {"party update of a stranger", PartyUpdate(kUnknownVID, 9, 255)},
      {"party removal of a stranger", VidPacket(80, kUnknownVID)},
      {"distribution mode beyond the modes", PacketWriter().U8(83).U8(255).Get()},
      {"party link of a stranger", PartyPair(91, kUnknownVID, 78)},
      {"party unlink of a stranger", PartyPair(92, kUnknownVID, 78)},
  });
}

TEST_F(LyingServer, CombatPacketsTakeEveryNumber) {
  // In the compass row the packet is 12 bytes long, which fits flag 1 alone. Of the eleven values
  // just the one named 1 gives that flag; 0, 161 and 255 end the connection.
  ExpectSane({
      {"stun of that VID", [](const SHostile& h) { return VidPacket(13, h.bits); }, true},
      {"death of that VID", [](const SHostile& h) { return VidPacket(14, h.bits); }, true},
      {"PvP of those VIDs", [](const SHostile& h) { return Pvp(h.bits, h.bits, 1); }},
      {"PvP of that mode", [](const SHostile& h) { return Pvp(kPeerVID, kMainVID, h.u8()); }},
      {"drop info of that VID", [](const SHostile& h) { return DropInfo(h.bits, h.bits); }},
      {"the wolf's drop info", [](const SHostile& h) { return DropInfo(kWolfVID, h.bits); }},
      {"the wolf targeted at that health", [](const SHostile& h) { return Target(kWolfVID, h.u8()); }},
      {"target of that VID", [](const SHostile& h) { return Target(h.bits, h.u8()); }},
      {"the wolf shooting at that VID", [](const SHostile& h) { return Fly(69, kWolfVID, h.bits, h.bits, h.bits); }},
      {"indexed fly of that kind and VIDs",
       [](const SHostile& h) { return PacketWriter().U8(70).U8(h.u8()).U32(kWolfVID).U32(h.bits).Get(); }},
      {"compass of that flag and place", [](const SHostile& h) { return Compass(h.u8(), 12, h.bits, h.bits); },
       false, [](const SHostile& h) { return h.u8() != 1; }},
      {"the wolf repeating a motion that often facing that VID",
       [](const SHostile& h) { return Repeat(kWolfVID, h.bits, h.u8()); }},
      {"repeated motion of that VID", [](const SHostile& h) { return Repeat(h.bits, kMainVID, 1); }, true},
      {"damage of that much to the wolf with those flags",
       [](const SHostile& h) { return Damage(kWolfVID, h.bits, h.u8()); }},
      {"damage of that much to the main character", [](const SHostile& h) { return Damage(kMainVID, h.bits, 1); }},
      {"damage to that VID", [](const SHostile& h) { return Damage(h.bits, 5); }, true},
      {"a point change of that type", [](const SHostile& h) { return PointChange(kMainVID, h.u8(), h.wide, h.wide); }},
      // Every point at once, where the client derives one status from others (divides by them, bounds them).
      {"every point at that value",
       [](const SHostile& h) {
         // The same layout as the points packet of the login, this time with the hostile value in
         // all 255 places.
         PacketWriter points;
         points.U8(16);
         for (int i = 0; i < 255; ++i) U64(points, h.wide);
         return points.Get();
       }},
      {"every point changed to that value, one by one",
       [](const SHostile& h) {
         // Joins 255 packets of 25 bytes, 6375 in all, into one delivery. Each point changes while
         // those after it still have their old value, so derived statuses are also worked out from
         // mixtures that the single packet above does not produce.
         Bytes all;
         for (int type = 0; type < 255; ++type) {
           const Bytes change = PointChange(kMainVID, uint8_t(type), h.wide, h.wide);
           all.insert(all.end(), change.begin(), change.end());
         }
         return all;
       }},
      {"a point change of that VID", [](const SHostile& h) { return PointChange(h.bits, 1, 1, 99); }, true},
      {"an affect of that type, point, value and duration",
       [](const SHostile& h) { return AffectAdd(h.bits, h.u8(), h.bits, h.bits); }},
      {"the server's time at that value, then an energy affect of that value and the longest duration",
       [](const SHostile& h) {
         // Two packets back to back in one buffer: the time first, then the affect, so the affect
         // is taken while the hostile time is in force and before the marker sets another. The
         // duration is the largest a signed 32-bit number holds, which puts any sum of the two at
         // its limit.
         PacketWriter w;
         w.U8(106);
         U64(w, h.wide).Raw(AffectAdd(1, 128, h.bits, 0x7FFFFFFF));
         return w.Get();
       }},
      {"an affect removed of that type and point", [](const SHostile& h) { return AffectRemove(h.bits, h.u8()); }},
      {"an ungraded skill at that level", [](const SHostile& h) { return UngradedLevels(h.u8() % 255, h.u8()); }},
      {"a graded skill at that level and grade", [](const SHostile& h) { return SkillLevels(h.u8() % 255, h.u8(), h.u8()); }},
      {"a skill group of that number", [](const SHostile& h) { return PacketWriter().U8(112).U8(h.u8()).Get(); }},
      {"a party member of that PID", [](const SHostile& h) { return PartyAdd(h.bits, NameField(kBrisa)); }},
      {"a party update of that state, health and affects",
       [](const SHostile& h) { return PartyUpdate(h.bits, h.u8(), h.u8(), h.u16()); }},
      {"a party removal of that PID", [](const SHostile& h) { return VidPacket(80, h.bits); }},
      {"a distribution mode of that number", [](const SHostile& h) { return PacketWriter().U8(83).U8(h.u8()).Get(); }},
      {"a party link of that PID and VID", [](const SHostile& h) { return PartyPair(91, h.bits, h.bits); }},
      {"the peer linked under that PID", [](const SHostile& h) { return PartyPair(91, h.bits, kPeerVID); }},
      {"a party unlink of that PID and VID", [](const SHostile& h) { return PartyPair(92, h.bits, h.bits); }},
  });
}

// Shops ----------------------------------------------------------------------------------------------------------

TEST_F(LyingServer, ShopPacketsSizedWronglyAreRefusedWhole) {
  // A valid shop of 1888 bytes, from which the two wrong ones are made by taking a byte away or
  // adding one.
  Bytes start = ShopStart(0x7001, kSword);
  Bytes shortStart(start.begin(), start.end() - 1), longStart = start;
  // The length is rewritten, low byte first, to match what is really sent: 1887 is 0x075F, so 0x5F
  // and then 0x07. Otherwise the framing would wait for the missing byte, and the check of the
  // shop's own size would not be reached.
  shortStart[1] = uint8_t(shortStart.size()), shortStart[2] = uint8_t(shortStart.size() >> 8);
  longStart.push_back(0);
  longStart[1] = uint8_t(longStart.size()), longStart[2] = uint8_t(longStart.size() >> 8);
  // The size of this update is right, an index and one whole slot, and only the index 200 lies
  // outside the shop. It is therefore refused alone and the connection stays open, unlike the
  // cases above it.
  PacketWriter farSlot;
  farSlot.U8(200).Raw(Slot(kSword));
  ExpectRefused({
      {"a shop one byte short", shortStart, kRuledOut, true},
      {"a shop one byte long", longStart, kRuledOut, true},
      {"four tabs announced, three sent", ShopWithTabs(0x7001, 4, 3), kRuledOut, true},
      {"two tabs announced, one sent", ShopWithTabs(0x7001, 2, 1), kRuledOut, true},
      {"tabs without their count", Shop(10, PacketWriter().U32(1).Get()), kRuledOut, true},
      {"an update without its slot", Shop(2, PacketWriter().U8(3).Get()), kRuledOut, true},
      {"a price of two bytes", Shop(3, PacketWriter().U16(5).Get()), kRuledOut, true},
      {"an end with a payload", Shop(1, Bytes(1, 0)), kRuledOut, true},
      {"an error with a payload", Shop(6, Bytes(2, 0)), kRuledOut, true},
      {"an update of a slot past the shop", Shop(2, farSlot.Get())},
  });
}

TEST_F(LyingServer, ShopPacketsTakeEveryNumber) {
  // One tab is really sent, so the row of tabs ends the connection for every count but 1. The
  // owner row has the right size whatever the numbers, and no value of it ends the connection.
  ExpectSane({
      {"a shop of that owner, prices and counts",
       [](const SHostile& h) { return ShopStart(h.bits, h.bits, h.wide, h.u8()); }},
      {"a shop of that many tabs", [](const SHostile& h) { return ShopWithTabs(0x7001, h.u8(), 1, h.u8()); },
       false, [](const SHostile& h) { return h.u8() != 1; }},
      {"an update of that slot", [](const SHostile& h) { return Shop(2, PacketWriter().U8(h.u8()).Raw(Slot(h.bits, h.wide, h.u8())).Get()); }},
      {"a selling price of that much", [](const SHostile& h) { return Shop(3, PacketWriter().U32(h.bits).Get()); }},
      // Three bytes are the payload of no kind the client reads.
      {"a shop sub-header of that number", [](const SHostile& h) { return Shop(h.u8(), Bytes(3, 1)); }, false,
       [](const SHostile& h) {
         // These are the sub-headers whose payload has a size the client checks, and three bytes
         // fit none of them. Any other number has no size to contradict and leaves the connection
         // open: of the values swept, 0 and 1 end it, 161 and 255 do not.
         const uint8_t sub = h.u8();
         return sub <= 3 || (sub >= 5 && sub <= 8) || sub == 10 || sub == 11;
       }},
  });
}

// Guild, guild areas and atlas marks ----------------------------------------------------------------------

TEST_F(LyingServer, GuildPacketsSizedWronglyAreRefusedAndNothingOfThemIsApplied) {
  // The three broken member lists are refused alone, because the fault shows up only on walking
  // the records; the rest contradict a size that can be checked from the head and end the
  // connection. Two of those lists carry Corvin, in one case as a complete record before the
  // broken one, and he must not be in the guild afterwards.
  ExpectRefused({
      {"a member list ending inside a record", Guild(2, PacketWriter().Raw(Member(3, 2, 30, nullptr)).U8(1).Get())},
      {"a member whose name flag promises a name not sent",
       Guild(2, PacketWriter().Raw(Member(3, 2, 30, &kCorvin)).U32(4).U8(2).U8(0).U8(1).U8(30).U32(500).U8(1).Get())},
      {"a member name cut short", Guild(2, Cut(Member(3, 2, 30, &kCorvin), 10))},
      {"a grade list counting more grades than it holds",
       Guild(3, PacketWriter().U8(2).U8(1).Raw(TextField("Leader", 9)).U8(15).Get()), kRuledOut, true},
      {"a board counting more comments than it holds", Guild(9, PacketWriter().U8(1).U32(10).Get()), kRuledOut, true},
      {"guild names of 17 bytes", Guild(16, PacketWriter().U32(7).Raw(TextField("Owls", 12)).U8(0).Get()), kRuledOut, true},
      {"a war list ending inside a pair", Guild(17, PacketWriter().U32(5).U32(9).U32(6).Get()), kRuledOut, true},
      {"a war end list ending inside a pair", Guild(18, PacketWriter().U32(5).Get()), kRuledOut, true},
      {"a login one byte long", Guild(0, PacketWriter().U32(2).U8(0).Get()), kRuledOut, true},
      {"a removal one byte short", Guild(5, Bytes{2, 0, 0}), kRuledOut, true},
      {"a guild info one byte short", Guild(8, Bytes(38, 1)), kRuledOut, true},
      {"a grade rename without its name", Guild(6, Bytes{2}), kRuledOut, true},
      {"skills one byte short", Guild(12, Bytes(16, 1)), kRuledOut, true},
      {"an invitation one byte short", Guild(14, Bytes(15, 'o')), kRuledOut, true},
      {"a war without its state", Guild(15, Bytes(9, 6)), kRuledOut, true},
      {"money one byte short", Guild(20, Bytes(7, 1)), kRuledOut, true},
      {"war points one byte short", Guild(21, Bytes(11, 1)), kRuledOut, true},
      {"a guild area list ending inside an area", PacketWriter().U8(130).U16(3 + 23).Raw(Bytes(23, 1)).Get(), kRuledOut, true},
      {"atlas marks counting two with one record", AtlasMarks(2, {Mark(1, NameField("Guard"), 1, 2)}), kRuledOut, true},
      {"atlas marks counting none with one record", AtlasMarks(0, {Mark(1, NameField("Guard"), 1, 2)}), kRuledOut, true},
      {"atlas marks with half a record", AtlasMarks(1, {Bytes(100, 'x')}), kRuledOut, true},
  });
}

TEST_F(LyingServer, GuildPacketsTakeEveryNumber) {
  // The value 1 is Aldren's PID, so some of these rows reach a real member: a removal with 1 names
  // the main character. This is why the rows are not marked as refused. The board is sent without
  // comments and fits a count of 0 alone; the atlas packet holds one mark and fits a count of 1.
  ExpectSane({
      {"a member of that PID, grade, level and offer",
       [](const SHostile& h) { return Guild(2, Member(h.bits, h.u8(), h.u8(), &kCorvin, h.bits)); }},
      {"Brisa at that grade and level", [](const SHostile& h) { return Guild(2, Member(2, h.u8(), h.u8(), nullptr, h.bits)); }},
      {"a grade list of that count",
       [](const SHostile& h) { return Guild(3, PacketWriter().U8(1).U8(h.u8()).Raw(TextField("Leader", 9)).U8(h.u8()).Get()); }},
      {"a board of that count", [](const SHostile& h) { return Guild(9, PacketWriter().U8(h.u8()).Get()); }, false,
       [](const SHostile& h) { return h.u8() != 0; }},
      {"a guild name of that ID",
       [](const SHostile& h) { return Guild(16, PacketWriter().U32(h.bits).Raw(TextField("Owls", 12)).Get()); }},
      {"a war list of those IDs", [](const SHostile& h) { return Guild(17, PacketWriter().U32(h.bits).U32(h.bits).Get()); }},
      {"a war end of those IDs", [](const SHostile& h) { return Guild(18, PacketWriter().U32(h.bits).U32(h.bits).Get()); }},
      {"a login of that PID", [](const SHostile& h) { return Guild(0, PacketWriter().U32(h.bits).Get()); }},
      {"a logout of that PID", [](const SHostile& h) { return Guild(1, PacketWriter().U32(h.bits).Get()); }},
      {"a removal of that PID", [](const SHostile& h) { return Guild(5, PacketWriter().U32(h.bits).Get()); }},
      {"a guild info of those numbers",
       [](const SHostile& h) {
         // Written field by field so that the payload comes to the 39 bytes of a guild info. The
         // refused case sends 38, one less than this.
         PacketWriter w;
         w.U16(h.u16()).U16(h.u16()).U32(h.bits).U32(h.bits).U32(h.bits).U8(h.u8()).Raw(TextField("Owls", 13));
         return Guild(8, U64(w, h.wide).U8(h.u8()).Get());
       }},
      {"a grade renamed of that number",
       [](const SHostile& h) { return Guild(6, PacketWriter().U8(h.u8()).Raw(TextField("Elder", 9)).Get()); }},
      {"a grade's authority of that number",
       [](const SHostile& h) { return Guild(7, PacketWriter().U8(h.u8()).U8(h.u8()).Get()); }},
      {"skills at those levels", [](const SHostile& h) { return Guild(12, Bytes(17, h.u8())); }},
      {"an invitation of that guild",
       [](const SHostile& h) { return Guild(14, PacketWriter().U32(h.bits).Raw(TextField("Owls", 12)).Get()); }},
      {"a war of those guilds, kind and state",
       [](const SHostile& h) { return Guild(15, PacketWriter().U32(h.bits).U32(h.bits).U8(h.u8()).U8(h.u8()).Get()); }},
      {"money of that much", [](const SHostile& h) {
         // U64 takes its writer by a reference that is not const, which a temporary cannot bind
         // to, so the writer needs a name.
         PacketWriter w;
         return Guild(20, U64(w, h.wide).Get());
       }},
      {"war points of that many",
       [](const SHostile& h) { return Guild(21, PacketWriter().U32(h.bits).U32(h.bits).U32(h.bits).Get()); }},
      {"a guild area of those corners",
       [](const SHostile& h) {
         // Six 32-bit numbers make one area of 24 bytes, so the length is 3 + 24 = 27 and is right
         // for any value.
         PacketWriter w;
         w.U8(130).U16(3 + 24);
         for (int i = 0; i < 6; ++i) w.U32(h.bits);
         return w.Get();
       }},
      {"atlas marks counting that many",
       [](const SHostile& h) { return AtlasMarks(h.u16(), {Mark(h.u8(), NameField("Guard"), h.bits, h.bits)}); },
       false, [](const SHostile& h) { return h.u16() != 1; }},
      {"a quest target of that VID",
       [](const SHostile& h) { return PacketWriter().U8(125).U32(h.bits).Raw(TextField("Aim", 33)).U32(h.bits).U8(h.u8()).Get(); }},
  });
}

// Chat, friends, scripts and quests -----------------------------------------------------------------------

TEST_F(LyingServer, SocialPacketsSizedWronglyAreRefusedAndNothingIsReadPastThem) {
  // (Chat and whisper lengths past the longest text are no packets at all: the framing ends the connection
  // on them, see the game phase's tests.)
  ExpectRefused({
      {"friend name of 25 bytes", Friends(1, FriendName(std::string(25, 'n')))},
      {"friends list ending inside an entry", Friends(0, PacketWriter().U8(1).U8(5).Raw(TextField("Ana", 3)).Get())},
      {"friends list with a lone flags byte", Friends(0, Bytes{1})},
      {"friend login with bytes left over", Friends(1, PacketWriter().Raw(FriendName("Ana")).U8(0).Get()), kRuledOut, true},
      {"friend mobile without a name", Friends(4, Bytes{1}), kRuledOut, true},
      {"script size disagreeing with its text", Dynamic(45, PacketWriter().U8(0).U16(9).Raw(TextField("abc", 3)).Get()), kRuledOut, true},
      {"quest information with too few bytes for its flags", QuestInfo(0x02, 0, Bytes(10, 't')), kRuledOut, true},
      {"quest information with bytes left over", QuestInfo(0x00, 0, Bytes{1}), kRuledOut, true},
  });
}

TEST_F(LyingServer, SocialPacketsTakeEveryNumber) {
  // For the script row the text is three bytes and none of the values cut to 16 bits is 3, so each
  // of them ends the connection. For the flags row the top bit is left out of account: 0 passes,
  // while 1, 161 (0x21 without that bit) and 255 (0x7F) promise parts that are not there.
  ExpectSane({
      {"chat of that type from that VID", [](const SHostile& h) { return Chat(h.u8(), h.bits, "hello"); }},
      {"a whisper of that type", [](const SHostile& h) { return Whisper(h.u8(), "Ana", "hello"); }},
      // A login or logout reads the flags byte as its name's size, which four bytes after it never match.
      {"friends of that sub-header and flags",
       [](const SHostile& h) { return Friends(h.u8(), PacketWriter().U8(h.u8()).Raw(FriendName("Ana")).Get()); },
       false, [](const SHostile& h) { return h.u8() == 1 || h.u8() == 2; }},
      {"a script of that skin and size",
       [](const SHostile& h) { return Dynamic(45, PacketWriter().U8(h.u8()).U16(h.u16()).Raw(TextField("abc", 3)).Get()); },
       false, [](const SHostile& h) { return h.u16() != 3; }},
      {"quest information of that index, flags and type, its clock and counter at it",
       [](const SHostile& h) { return QuestInfo(0x28, h.u8(), PacketWriter().U32(h.bits).U32(h.bits).Get(), h.u16()); }},
      // Only flags that name no part fit a packet of the head alone.
      {"quest information of those flags", [](const SHostile& h) { return QuestInfo(h.u8(), 1, Bytes{}); }, false,
       [](const SHostile& h) { return (h.u8() & 0x7F) != 0; }},
  });
}

// Storages and the global shop ------------------------------------------------------------------------------

TEST_F(LyingServer, StoragePacketsPastTheirSlotsChangeNothing) {
  // The slot cases ask for the exact log line with the slot number in it, so a slot cut to fewer
  // bits on its way, 65535 to 255 say, would fail the check. The pages of a wrong kind or number
  // are sized properly and refused alone; the last three do not divide into 335-byte listings and
  // end the connection.
  ExpectRefused({
      {"a safebox item past the last slot", StorageItem(85, 45, kPotion),
       "CPythonSafeBox::SetItemData(dwSlotIndex=45) - Strange slot index"},
      {"a safebox item at cell 65535", StorageItem(85, 65535, kPotion),
       "CPythonSafeBox::SetItemData(dwSlotIndex=65535) - Strange slot index"},
      {"a safebox slot removed past the last", Bytes{86, 200},
       "CPythonSafeBox::DelItemData(dwSlotIndex=200) - Strange slot index"},
      {"a mall item past the last slot", StorageItem(128, 10, kPotion),
       "CPythonSafeBox::SetMallItemData(dwSlotIndex=10) - Strange slot index"},
      {"a mall slot removed past the last", Bytes{129, 10},
       "CPythonSafeBox::DelMallItemData(dwSlotIndex=10) - Strange slot index"},
      {"a page of list kind 3", Page(3, 1, 1, Listings(1, 700)), "Recv GlobalShopReceiveItens Invalid Header"},
      {"a page of list kind 0", Page(0, 1, 1, Listings(1, 700)), "Recv GlobalShopReceiveItens Invalid Header"},
      {"page 0", Page(1, 0, 1, Listings(1, 700)), "Recv GlobalShopReceiveItens Invalid Header"},
      {"a listing and a part of one", Page(1, 1, 2, Listings(1, 700), 100), kRuledOut, true},
      {"a listing one byte short", Page(1, 1, 1, {Bytes(334, 1)}), kRuledOut, true},
      {"a listing one byte long", Page(1, 1, 1, Listings(1, 700), 1), kRuledOut, true},
  });
}

TEST_F(LyingServer, StoragePacketsTakeEveryNumber) {
  // All of these packets have the right size whatever the value, so no row ends the connection.
  // The last row aims at listing 500, which the login put on the first page, so the update finds a
  // listing to change.
  ExpectSane({
      {"a safebox of that size", [](const SHostile& h) { return Bytes{88, h.u8()}; }},
      {"a mall of that size", [](const SHostile& h) { return Bytes{122, h.u8()}; }},
      {"a safebox item at that slot, of that vnum, count and sockets",
       [](const SHostile& h) { return StorageItem(85, h.u16(), h.bits, h.u8(), h.bits); }},
      {"a mall item at that slot", [](const SHostile& h) { return StorageItem(128, h.u16(), h.bits, h.u8(), h.bits); }},
      {"a safebox slot of that number removed", [](const SHostile& h) { return Bytes{86, h.u8()}; }},
      {"a mall slot of that number removed", [](const SHostile& h) { return Bytes{129, h.u8()}; }},
      {"safebox money of that much", [](const SHostile& h) { return PacketWriter().U8(84).U32(h.bits).Get(); }},
      {"a page of that kind, number and total",
       [](const SHostile& h) { return Page(h.u8(), h.bits, h.bits, Listings(1, 700)); }},
      {"a listing of those numbers",
       [](const SHostile& h) { return Page(1, 1, 1, {Listing(h.bits, h.u8(), h.bits, h.wide, h.wide)}); }},
      {"a listing update of those numbers",
       [](const SHostile& h) { return ListingUpdate(h.bits, h.u8(), h.u8(), h.u8(), h.wide); }},
      {"the first listing's status and sale time",
       [](const SHostile& h) { return ListingUpdate(500, 0, h.u8(), h.u8(), h.wide); }},
  });
}

// The game connection ------------------------------------------------------------------------------------------

// Each case is logged and handled alone; what follows a refused packet is still read. Where nothing tells
// where the next packet begins, the connection ends as if the server had closed it, and the program goes
// on to play frames.
TEST_F(LyingServer, PacketsNoHandlerCanReadAreRefusedAlone) {
  // A length of 5 below the head can still be skipped, because the five bytes are there and the
  // next packet starts behind them. A length of 2 does not even cover the header and the length
  // field, so there is no telling where the next packet starts, and the connection ends.
  const struct {
    const char* what;
    Bytes bytes;
    const char* line;
    bool ends;
    // Not simply the opposite of `ends`, since there are three outcomes: the packet is dropped and
    // the marker read, the connection ends, or the client stays online waiting for the rest and
    // has not read the marker.
    bool laterRead;
  } cases[] = {
      {"a header no game handler reads", PacketWriter().U8(150).U32(1).U8(1).Get(), "Unprocessed packet header 150",
       false, true},
      {"a rejected packet", Bytes{213, 9}, "does not handle this header (header: 213", false, true},
      {"a header with no size", Bytes{96, 1, 2, 3}, "Unknown packet header: 96", true, false},
      {"a length below its head", PacketWriter().U8(4).U16(5).U16(0).Get(), "Too small dynamic packet", false, true},
      {"a length inside its own field", PacketWriter().U8(4).U16(2).U16(0).Get(), "Too small dynamic packet", true,
       false},
      // The game's receive buffer holds the largest length a packet can claim: the client waits for the
      // rest, the marker being part of the 65535 bytes.
      {"the largest length", PacketWriter().U8(75).U16(0xFFFF).U8(2).Zeros(5).Get(),
       "Not enough dynamic packet size: header 75 packet size: 65535", false, false},
      // No chat line is that long: nothing after the length can be trusted.
      {"the largest length of a chat line", PacketWriter().U8(4).U16(0xFFFF).Zeros(6).Get(),
       "Impossible packet size: header 4 packet size: 65535", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResetIfChanged();
    Logs();
    marker += 1000000;
    Receive({c.bytes, fake_peer::SmallPacket(marker)});
    const std::string log = Logs();
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
    EXPECT_EQ(world->Stream().IsOnline(), !c.ends);
    EXPECT_EQ(ServerTimeSeen(marker), c.laterRead);
    // The state and the ping are checked only where the stream goes on. A closed or waiting stream
    // cannot answer, and it is left with the checks on its connection and on the characters'
    // places.
    if (c.laterRead) {
      EXPECT_EQ(State(), baseline);
      ExpectStillPlaying(marker);
    }
    for (int i = 0; i < 10; ++i) world->Frame(100);
    ExpectPlacesAreNumbers();
    // ResetIfChanged would not notice a stream that is waiting: it is online, its state equals the
    // baseline and no check has failed. The marker of the next case would then be swallowed as
    // part of the unfinished packet.
    if (!c.laterRead) Reset();
  }
}

// Sends a claimed length without regard to what the header's packet allows, and accepts either
// outcome. What it asks for is that the client plays on with finite places, and is still in the
// game phase if the connection survived.
TEST_F(LyingServer, DynamicPacketsOfEveryLengthAreReadOrEndTheConnection) {
  for (const SHostile& h : kHostile) {
    for (const uint8_t header : {uint8_t{4}, uint8_t{5}, uint8_t{38}, uint8_t{75}, uint8_t{110}, uint8_t{176}}) {
      SCOPED_TRACE(std::string(h.name) + " header " + std::to_string(header));
      ResetIfChanged();
      marker += 1000000;
      // Eleven bytes are sent while the length claims 0, 1, 65441 or 65535, so it is either below
      // the head or far beyond what arrives. The marker merely supplies more bytes here; whether
      // it is read is not checked.
      Receive({PacketWriter().U8(header).U16(h.u16()).Zeros(8).Get(), fake_peer::SmallPacket(marker)});
      for (int i = 0; i < 10; ++i) world->Frame(100);
      ExpectPlacesAreNumbers();
      if (world->Stream().IsOnline()) {
        EXPECT_EQ(world->Stream().GetPhaseName(), "Game");
      }
      // Done whatever happened, because a stream left in the middle of a packet looks unchanged
      // from outside and would spoil the next length.
      Reset();
    }
  }
}

}  // namespace lying_server
