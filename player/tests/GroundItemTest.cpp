// Ground items: creation with the drop tumble over time, the effect and the name tail, replacing and
// deleting, the nearest-item searches, picking, and the sounds by item kind.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/Random.h"
#include "player/tests/PlayerInputTestSupport.h"
#include "render/GraphicBase.h"
#include "render/Screen.h"

using playertest::CRecordingSurroundings;

namespace {

using Calls = std::vector<std::string>;

// Each test gets its own item table, recorded surroundings and ground items. The ground items work
// on the surroundings by reference, so they are declared last and released first.
class GroundItems : public ::testing::Test {
 protected:
  GroundItems() {
    playertest::AddDropModels(world);
    const std::vector<uint8_t> blade = model_fixture::WeaponFile(100.0f);
    world.files.Add("d:/drel work/item/weapon/blade.gr2", std::string(blade.begin(), blade.end()));
    items = std::make_unique<CPythonItem>(surroundings);
    // Registering the effect may itself be recorded, so the call list is emptied afterwards and
    // tests compare against their own calls only. The fixed seed then gives each test the same
    // random numbers, whatever ran before it.
    items->RegisterDropEffect();
    surroundings.calls.clear();
    RandomSeed(12345);
  }
  ~GroundItems() override { items.reset(); }

  // Puts the display name into a copy of the prototype record and hands the record back, because
  // the table record is only read through its getter. A name too long for the field is cut off by
  // snprintf.
  CItemData* AddItem(uint32_t vnum, uint8_t type, uint8_t subType, const char* name = "Thing") {
    CItemData* item = world.AddItem(vnum, type, subType);
    TItemProtoRecord record = *item->GetTableRecord();
    std::snprintf(record.szLocaleName, sizeof record.szLocaleName, "%s", name);
    item->SetItemTableData(record);
    return item;
  }
  // Where the model's bounding-box centre is drawn now.
  Vector3 DrawnCentre(uint32_t vid) {
    // The model turns about its own origin, not its centre, so the centre offset has to be rotated
    // by the current pose before the position is added. The VID must exist, as the record is used
    // unchecked.
    const CPythonItem::SGroundItemInstance* record = items->FindGroundItem(vid);
    const Vector3 offset = Vector3TransformCoord(record->v3Center, record->ThingInstance.GetRotationMatrix());
    return record->ThingInstance.GetPosition() + offset;
  }
  // Sets the clock before the single Update, so that the update sees the new time. The cursor
  // arguments are 0, 0 throughout.
  void Frame(uint32_t now) {
    surroundings.now = now;
    items->Update(0, 0);
  }

  character_test::CCharacterFixture world;
  CRecordingSurroundings surroundings;
  std::unique_ptr<CPythonItem> items;
};

TEST_F(GroundItems, DroppedItemFallsFromAHundredUnitsAndLandsWithOneSound) {
  AddItem(11, CItemData::ITEM_TYPE_ARMOR, CItemData::ARMOR_BODY, "Plate");
  items->SetDropSoundFileName(CPythonItem::DROPSOUND_ARMOR, "armor.wav");
  // Only the exact drop place has height 50. A terrain lookup at any other point, or with y
  // already mirrored, would get -1 and shift the expected heights.
  surroundings.height = [](float x, float y) { return x == 100.0f && y == 200.0f ? 50.0f : -1.0f; };
  surroundings.now = 5000;
  const int32_t sockets[3] = {1, 2, 3};
  items->CreateItem(7, 11, 100.0f, 200.0f, 0.0f, true, 12, sockets, nullptr);

  // The effect stands at the landing place from the start, not at the falling model. The place is
  // (100, 200) with y mirrored to -200, and z is the terrain's 50 plus 10; the z of 0 passed to
  // CreateItem plays no part for a drop.
  EXPECT_EQ(surroundings.calls, (Calls{"CreateEffect(4711, (100 -200 60), (0 0 0))"}));
  // The count is appended to the name here; an item created without a count shows its bare name,
  // as "Ring" does in the replacement test.
  EXPECT_EQ(surroundings.tails[7], "Plate x12");

  struct SCase {
    uint32_t now;
    float above;
  };
  // The four heights lie on the parabola 100 + 200s - 300s², where s is the elapsed share of 300
  // ms. At 100 ms, s is 1/3 and the height is 100 + 66.67 - 33.33 = 133.33; at 300 ms it is 0. The
  // centre is compared rather than the position, because the model tumbles meanwhile.
  for (const SCase& c :
       {SCase{5000, 100.0f}, SCase{5100, 133.333f}, SCase{5200, 100.0f}, SCase{5300, 0.0f}}) {
    Frame(c.now);
    const Vector3 centre = DrawnCentre(7);
    EXPECT_NEAR(centre.x, 100.0f, 1e-2f) << c.now;
    EXPECT_NEAR(centre.y, -200.0f, 1e-2f) << c.now;
    EXPECT_NEAR(centre.z, 60.0f + c.above, 1e-2f) << c.now;
  }
  EXPECT_TRUE(surroundings.sounds.empty()) << "still in flight at the drop's end";
  // The drop ends on the first frame after 300 ms, not at 300 ms itself. The second frame shows
  // that the landing sound is not repeated.
  Frame(5301);
  Frame(5400);
  EXPECT_EQ(surroundings.sounds, (Calls{"3D armor.wav (100 -200 60)"}));
  const Vector3 centre = DrawnCentre(7);
  EXPECT_NEAR(centre.z, 60.0f, 1e-3f);

  Vector3 position;
  ASSERT_TRUE(items->GetGroundItemPosition(7, &position));
  // Scripts and the server use a y that grows the other way from the drawn world, so the getter
  // must return the instance's y with its sign changed.
  EXPECT_NEAR(position.y, -items->FindGroundItem(7)->ThingInstance.GetPosition().y, 1e-4f)
      << "pixel convention";
  SGroundItemData data;
  ASSERT_TRUE(items->GetGroundItemData(7, &data));
  EXPECT_EQ(data.count, 12u);
  EXPECT_EQ(data.sockets, (std::array<int32_t, 3>{1, 2, 3}));
}

// The clock's milliseconds go round after 49.7 days: an item dropped just before that falls as any other,
// across it, and lands once.
TEST_F(GroundItems, AnItemDroppedAcrossTheClocksWrapFallsAndLandsOnce) {
  AddItem(11, CItemData::ITEM_TYPE_ARMOR, CItemData::ARMOR_BODY, "Plate");
  items->SetDropSoundFileName(CPythonItem::DROPSOUND_ARMOR, "armor.wav");
  surroundings.height = [](float x, float y) { return x == 100.0f && y == 200.0f ? 50.0f : -1.0f; };
  const int32_t sockets[3] = {1, 2, 3};
  // The three start times put the wrap at different points of the fall: halfway, one millisecond
  // before the 300 ms are up, and right after the start. For the second, 299 ms after the drop
  // reads 0 and 300 ms reads 1.
  const uint32_t drops[] = {0u - 150u, 0u - 299u, 0u - 1u};
  uint32_t vid = 7;
  for (const uint32_t dropped : drops) {
    SCOPED_TRACE(dropped);
    surroundings.sounds.clear();
    surroundings.now = dropped;
    items->CreateItem(vid, 11, 100.0f, 200.0f, 0.0f, true, 12, sockets, nullptr);
    struct SCase {
      uint32_t after;
      float above;
    };
    for (const SCase& c : {SCase{0, 100.0f}, SCase{100, 133.333f}, SCase{200, 100.0f}, SCase{300, 0.0f}}) {
      // Unsigned addition wraps modulo 2^32, just as the clock does. With the first start time,
      // 100 ms after is still 50 below the wrap and 200 ms after reads 50.
      Frame(dropped + c.after);
      EXPECT_NEAR(DrawnCentre(vid).z, 60.0f + c.above, 1e-2f) << c.after << " ms after";
    }
    EXPECT_TRUE(surroundings.sounds.empty()) << "still in flight at the drop's end";
    Frame(dropped + 301);
    Frame(dropped + 400);
    EXPECT_EQ(surroundings.sounds, (Calls{"3D armor.wav (100 -200 60)"}));
    EXPECT_NEAR(DrawnCentre(vid).z, 60.0f, 1e-3f);
    // Earlier items stay on the ground, already landed, while the next one falls. A fresh VID
    // keeps them from being replaced, and a repeated landing sound from one of them would show up
    // in the next round's list.
    ++vid;
  }
}

// A placed item takes the given z of 33 instead of asking for the terrain height, and its position
// is compared exactly, with only y mirrored. The frame at 100000 is far past any drop time, so a
// landing sound would have been heard by then.
TEST_F(GroundItems, PlacedItemLiesAtItsHeightAndNeverSounds) {
  AddItem(11, CItemData::ITEM_TYPE_ARMOR, CItemData::ARMOR_BODY);
  items->SetDropSoundFileName(CPythonItem::DROPSOUND_ARMOR, "armor.wav");
  items->CreateItem(7, 11, 10.0f, 20.0f, 33.0f, false);
  Frame(100000);
  const Vector3& p = items->FindGroundItem(7)->ThingInstance.GetPosition();
  EXPECT_EQ(p.x, 10.0f);
  EXPECT_EQ(p.y, -20.0f);
  EXPECT_EQ(p.z, 33.0f);
  EXPECT_TRUE(items->FindGroundItem(7)->ThingInstance.IsPoseUpdated())
      << "posed, so that the mouse can pick it";
  EXPECT_TRUE(surroundings.sounds.empty());
}

TEST_F(GroundItems, ThinnestSideOfTheModelEndsAlongTheTerrainNormal) {
  // The bag is as wide as it is deep (x is chosen); the blade is flat across y.
  AddItem(11, CItemData::ITEM_TYPE_MATERIAL, 0);
  CItemData* blade = AddItem(12, CItemData::ITEM_TYPE_MATERIAL, 0);
  blade->SetDefaultItemData(nullptr, "d:/drel work/item/weapon/blade.gr2");
  surroundings.hasNormal = true;
  // The normal leans towards x: (0.3, 0, 1) has length 1.044, which gives about (0.287, 0, 0.958).
  // An item that simply lay flat would miss it by some 17 degrees and fail the 0.98 limit.
  surroundings.normal = Vector3Normalize(Vector3{0.3f, 0.0f, 1.0f});
  struct SCase {
    uint32_t vnum;
    Vector3 thinnest;
  };
  for (const SCase& c : {SCase{11, {1, 0, 0}}, SCase{12, {0, 1, 0}}}) {
    // The resting pose depends on random numbers, so several seeds are tried. VID 1 is used again
    // each time and simply replaces the previous item.
    for (int32_t seed = 1; seed <= 8; ++seed) {
      RandomSeed(seed);
      items->CreateItem(1, c.vnum, 0.0f, 0.0f, 0.0f, true);
      const Vector3 turned = CPythonItem::Rotate(c.thinnest, items->FindGroundItem(1)->qEnd);
      // The tilt of the chosen direction is at most 0.1 in each other component: about 8 degrees.
      EXPECT_GT(std::fabs(Vector3Dot(turned, surroundings.normal)), 0.98f) << c.vnum << " seed " << seed;
    }
  }
}

TEST_F(GroundItems, SecondCreationOfAVidReplacesTheItemAndLeavesNothingBehind) {
  AddItem(11, CItemData::ITEM_TYPE_MATERIAL, 0, "Stone");
  AddItem(12, CItemData::ITEM_TYPE_MATERIAL, 0, "Ring");
  items->CreateItem(7, 11, 0.0f, 0.0f, 0.0f, true);
  items->CreateItem(7, 12, 50.0f, 0.0f, 0.0f, true);
  EXPECT_EQ(items->GetGroundItemIndex(7), 12u);
  EXPECT_EQ(surroundings.liveEffects.size(), 1u) << "the first item's effect is gone";
  EXPECT_EQ(surroundings.tails, (std::map<uint32_t, std::string>{{7, "Ring"}}));

  items->SetItemOwnerName(7, "Mira");
  std::string owner;
  ASSERT_TRUE(items->GetItemOwnerName(7, &owner));
  EXPECT_EQ(owner, "Mira");
  items->DeleteItem(7);
  // Deleting a VID that is already gone must do nothing.
  items->DeleteItem(7);
  EXPECT_FALSE(items->GetItemOwnerName(7, &owner));
  EXPECT_TRUE(surroundings.liveEffects.empty());
  EXPECT_TRUE(surroundings.tails.empty());

  // Records are reused: three creations after the two above make no new one.
  for (uint32_t vid = 1; vid <= 2; ++vid) items->CreateItem(vid, 11, 0.0f, 0.0f, 0.0f, false);
  std::string stats;
  items->AppendStatistics(&stats);
  EXPECT_EQ(stats, "Item: Inst 2, Pool 2");

  items->CreateItem(9, 999, 0.0f, 0.0f, 0.0f, true);  // no prototype
  // An unknown vnum creates no record, so the count stays at the two placed items.
  EXPECT_EQ(items->GetGroundItemCount(), 2u);
  items->ClearGroundItems();
  EXPECT_EQ(items->GetGroundItemCount(), 0u);
  EXPECT_TRUE(surroundings.liveEffects.empty());
}

TEST_F(GroundItems, NearestSearchesAndTheirReach) {
  AddItem(1, CItemData::ITEM_TYPE_MATERIAL, 0);
  AddItem(11, CItemData::ITEM_TYPE_MATERIAL, 0);
  // 150 items in reach, at distances 1..150 in a scrambled VID order; one far item and one money.
  for (uint32_t i = 1; i <= 150; ++i) {
    // 151 is prime, so the remainders are distinct and non-zero for i from 1 to 150, giving VIDs
    // 1001 to 1150. Distance order differs from VID order: i = 1 is VID 1037, while i = 5 gives
    // 185 - 151 = 34, the smaller VID 1034 at a greater distance.
    const uint32_t vid = 1000 + (i * 37) % 151;
    items->CreateItem(vid, 11, 1000.0f + static_cast<float>(i), 2000.0f, 0.0f, false);
  }
  items->CreateItem(5, 11, 1000.0f, 2400.0f, 0.0f, false);
  // Vnum 1 is what the money search looks for. This one lies exactly 300 away, for the checks of
  // the reach's edge below.
  items->CreateItem(6, 1, 1000.0f, 1700.0f, 0.0f, false);

  // The list starts with a stray entry to show that the search replaces the contents instead of
  // appending. Of the 150 items in reach the 100 nearest remain, sorted by distance.
  std::vector<uint32_t> vids{42};
  items->GetCloseItems(1000.0f, 2000.0f, &vids, 300, 100);
  ASSERT_EQ(vids.size(), 100u);
  for (uint32_t i = 1; i <= 100; ++i) EXPECT_EQ(vids[i - 1], 1000 + (i * 37) % 151) << i;
  items->GetCloseItems(1000.0f, 2000.0f, &vids, 300, 0);
  EXPECT_EQ(vids.size(), 100u) << "a maximum of 0 leaves the list alone";

  uint32_t vid = 0;
  ASSERT_TRUE(items->GetCloseItem(1000.0f, 2000.0f, &vid, 300));
  EXPECT_EQ(vid, 1000u + 37u);
  EXPECT_FALSE(items->GetCloseItem(1000.0f, 2390.0f, &vid, 5)) << "nearest is 10 away";
  ASSERT_TRUE(items->GetCloseMoney(1000.0f, 2000.0f, &vid, 300));
  EXPECT_EQ(vid, 6u);
  // The reach is inclusive: money 300 away is found with 300 and missed with 299.
  EXPECT_FALSE(items->GetCloseMoney(1000.0f, 2000.0f, &vid, 299));

  // Far across the map: whole-unit squares that no 32-bit number holds find nothing and do not wrap.
  items->ClearGroundItems();
  items->CreateItem(8, 11, 100000.0f, 0.0f, 0.0f, false);
  EXPECT_FALSE(items->GetCloseItem(-100000.0f, 0.0f, &vid, 300));
  // The item is 100000 away and so within the reach of 1000000, yet the search must find nothing,
  // because the squared distance of 10^10 does not fit into 32 bits.
  EXPECT_FALSE(items->GetCloseItem(0.0f, 0.0f, &vid, 1000000));
}

// Items at the ends of the server's range and at the scripts' non-finite places: the squares of their
// distances neither overflow nor wrap to a small number, and what is no place is near nothing.
TEST_F(GroundItems, PlacesAtAndPastTheEndsOfTheRangeAreNeverWithinReach) {
  AddItem(1, CItemData::ITEM_TYPE_MATERIAL, 0);
  AddItem(11, CItemData::ITEM_TYPE_MATERIAL, 0);
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::nanf("");
  // 2^32 apart: the square is 2^64, which a 64-bit whole number wraps to 0.
  items->CreateItem(5, 11, 2147483647.0f, 0.0f, 0.0f, true);
  // As a float, 2147483647 rounds to 2^31, so seen from -2^31 in the loop below the items are 2^32
  // away.
  items->CreateItem(6, 1, 2147483647.0f, 0.0f, 0.0f, true);
  items->CreateItem(7, 11, nan, nan, 0.0f, true);
  items->CreateItem(8, 1, inf, -inf, 0.0f, true);
  items->CreateItem(9, 11, -3e38f, 3e38f, 0.0f, false);
  Frame(100000);
  uint32_t vid = 0;
  // NaN and infinity are also tried as the searching place, where differences such as infinity
  // minus infinity are NaN. Such a distance must not pass the reach comparison.
  for (float x : {-2147483648.0f, 0.0f, nan, inf, -inf}) {
    EXPECT_FALSE(items->GetCloseItem(x, 0.0f, &vid, 300)) << x;
    EXPECT_FALSE(items->GetCloseMoney(x, 0.0f, &vid, 300)) << x;
    std::vector<uint32_t> vids;
    items->GetCloseItems(x, 0.0f, &vids, 300, 100);
    EXPECT_TRUE(vids.empty()) << x;
  }
  // The edge of the range still works as a place: at distance 0 the item there is found.
  ASSERT_TRUE(items->GetCloseItem(2147483647.0f, 0.0f, &vid, 300));
  EXPECT_EQ(vid, 5u);
}

TEST_F(GroundItems, PickedItemIsTheModelUnderTheRayElseTheNameTail) {
  AddItem(11, CItemData::ITEM_TYPE_MATERIAL, 0);
  items->CreateItem(3, 11, 0.0f, 0.0f, 0.0f, false);
  uint32_t vid = 0;
  Frame(10);
  EXPECT_FALSE(items->GetPickedItemID(&vid)) << "no ray crosses the model";
  surroundings.pickedTail = 3;
  Frame(20);
  ASSERT_TRUE(items->GetPickedItemID(&vid));
  EXPECT_EQ(vid, 3u);
  items->DeleteItem(3);
  // No frame runs between the deletion and this question, so the deletion itself has to drop the
  // remembered pick.
  EXPECT_FALSE(items->GetPickedItemID(&vid)) << "a deleted item is no longer under the mouse";
}

// The pick ray goes straight down through a world point; the item's box is picked where the item lies at
// that frame: a dropped item leaves the place it was made at for the air over its own place, lands there,
// and an item announced again elsewhere is picked at its new place only.
TEST_F(GroundItems, AnItemIsPickedWhereItLiesNow) {
  // The blade: a box that a ray straight down meets in every pose of its tumble.
  AddItem(11, CItemData::ITEM_TYPE_MATERIAL, 0)->SetDefaultItemData(nullptr, "d:/drel work/item/weapon/blade.gr2");
  // The eye stands straight above the point and looks down, with y as the up direction because z
  // would be parallel to the view. The cursor is at the centre of a 400 by 400 screen, so the ray
  // follows the view axis. Camera and cursor must be set before Frame, whose Update uses them. 0
  // stands for no pick.
  const auto pickedBelow = [&](const Vector3& at, uint32_t now) {
    CGraphicBase::SetPerspective(60.0f, 1.0f, 50.0f, 150000.0f);
    CGraphicBase::SetEyeCamera(at.x, at.y, 5000.0f, at.x, at.y, 0.0f, 0.0f, 1.0f, 0.0f);
    CScreen::SetCursorPosition(200, 200, 400, 400);
    Frame(now);
    uint32_t vid = 0;
    return items->GetPickedItemID(&vid) ? vid : 0u;
  };
  surroundings.now = 1000;
  items->CreateItem(4, 11, 600.0f, 300.0f, 0.0f, true);
  const Vector3 rest = items->FindGroundItem(4)->v3EndPosition;
  const Vector3 made = items->FindGroundItem(4)->ThingInstance.GetPosition();
  // If both places coincided, the picks below could not tell them apart.
  ASSERT_GT(std::fabs(rest.x - made.x) + std::fabs(rest.y - made.y), 500.0f) << "made away from its place";

  EXPECT_EQ(pickedBelow(made, 1100), 0u) << "the item left the place it was made at";

  EXPECT_EQ(pickedBelow(rest, 1150), 4u) << "falling over its place";
  // The drop starts at 1000: 1100 and 1150 fall inside it, and this frame comes 100 ms after its
  // end.
  EXPECT_EQ(pickedBelow(rest, 1000 + CPythonItem::kDropMSec + 100), 4u) << "landed";
  EXPECT_TRUE(items->FindGroundItem(4)->bAnimEnded);

  items->CreateItem(4, 11, -400.0f, 100.0f, 0.0f, false);
  const Vector3 moved = items->FindGroundItem(4)->v3EndPosition;
  EXPECT_EQ(pickedBelow(rest, 2000), 0u) << "announced elsewhere";
  EXPECT_EQ(pickedBelow(moved, 2016), 4u);
  // The ray goes back to where no test's item lies.
  pickedBelow(Vector3{1.0e6f, 1.0e6f, 0.0f}, 2032);
}

TEST_F(GroundItems, SoundKindsAndFileTables) {
  struct SCase {
    uint8_t type, subType;
    uint32_t drop, use;
  };
  // Sub-types matter as much as types: arrows and quivers are weapons and headgear is armour, but
  // they use the default sounds. A potion has no use sound by kind; PlayPotionSound plays it
  // separately.
  const SCase cases[] = {
      {CItemData::ITEM_TYPE_WEAPON, CItemData::WEAPON_BOW, CPythonItem::DROPSOUND_BOW,
       CPythonItem::USESOUND_BOW},
      {CItemData::ITEM_TYPE_WEAPON, CItemData::WEAPON_ARROW, CPythonItem::DROPSOUND_DEFAULT,
       CPythonItem::USESOUND_DEFAULT},
      {CItemData::ITEM_TYPE_WEAPON, CItemData::WEAPON_QUIVER, CPythonItem::DROPSOUND_DEFAULT,
       CPythonItem::USESOUND_DEFAULT},
      {CItemData::ITEM_TYPE_WEAPON, CItemData::WEAPON_SWORD, CPythonItem::DROPSOUND_WEAPON,
       CPythonItem::USESOUND_WEAPON},
      {CItemData::ITEM_TYPE_ARMOR, CItemData::ARMOR_BODY, CPythonItem::DROPSOUND_ARMOR,
       CPythonItem::USESOUND_ARMOR},
      {CItemData::ITEM_TYPE_ARMOR, CItemData::ARMOR_NECK, CPythonItem::DROPSOUND_ACCESSORY,
       CPythonItem::USESOUND_ACCESSORY},
      {CItemData::ITEM_TYPE_ARMOR, CItemData::ARMOR_EAR, CPythonItem::DROPSOUND_ACCESSORY,
       CPythonItem::USESOUND_ACCESSORY},
      {CItemData::ITEM_TYPE_ARMOR, CItemData::ARMOR_HEAD, CPythonItem::DROPSOUND_DEFAULT,
       CPythonItem::USESOUND_DEFAULT},
      {CItemData::ITEM_TYPE_USE, CItemData::USE_POTION, CPythonItem::DROPSOUND_DEFAULT,
       CPythonItem::USESOUND_NONE},
      {CItemData::ITEM_TYPE_USE, CItemData::USE_TALISMAN, CPythonItem::DROPSOUND_DEFAULT,
       CPythonItem::USESOUND_PORTAL},
      {CItemData::ITEM_TYPE_USE, CItemData::USE_ABILITY_UP, CPythonItem::DROPSOUND_DEFAULT,
       CPythonItem::USESOUND_POTION},
      {CItemData::ITEM_TYPE_USE, CItemData::USE_BAIT, CPythonItem::DROPSOUND_DEFAULT,
       CPythonItem::USESOUND_DEFAULT},
      {CItemData::ITEM_TYPE_MATERIAL, 0, CPythonItem::DROPSOUND_DEFAULT, CPythonItem::USESOUND_DEFAULT},
  };
  uint32_t vnum = 100;
  // The vnum is raised before use, so the rows become 101, 102 and so on. The potion is 109 and
  // the talisman 110, which the sound checks below rely on; a row inserted earlier shifts them.
  for (const SCase& c : cases) {
    CItemData* item = AddItem(++vnum, c.type, c.subType);
    EXPECT_EQ(CPythonItem::GetDropSoundKind(*item), c.drop) << vnum;
    EXPECT_EQ(CPythonItem::GetUseSoundKind(*item), c.use) << vnum;
  }

  for (int32_t i = 0; i < 8; ++i) items->SetUseSoundFileName(i, "use" + std::to_string(i));
  // Use sounds have the indexes 0 to 7 and drop sounds 0 to 4, so this index and drop index 5 are
  // just past the ends and must be ignored.
  items->SetUseSoundFileName(8, "ignored");
  items->SetDropSoundFileName(0, "drop0");
  items->SetDropSoundFileName(5, "ignored");
  items->PlayItemUseSound(109);  // a potion: silent
  items->PlayPotionSound();
  items->PlayItemUseSound(110);  // a talisman
  items->PlayItemUseSound(9999);
  items->PlayItemDropSound(109);
  items->PlayDropSoundAt(5, Vector3{});
  // Potion use by item is silent, PlayPotionSound gives use6, the talisman use7 and the potion's
  // drop the default drop0. The unknown vnum 9999 and drop index 5 add nothing.
  EXPECT_EQ(surroundings.sounds, (Calls{"2D use6", "2D use7", "2D drop0"}));
}

}  // namespace
