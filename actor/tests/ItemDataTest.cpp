/*
 * Feeds hand-made table records into single CItemData objects and compares what the getters report
 * with fixed values. An item is built straight from its record, so no manager, table file or image
 * takes part. The checks cover answers derived from type and sub-type, the index limits of the
 * record's arrays, how much a reset removes, and the constant lists published under text names.
 * The case tables put a label or the type pair into the failure message, so a failing row can be
 * found.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "actor/ItemData.h"
#include "actor/tests/ItemFixtures.h"

namespace {

CItemData Item(const TItemProtoRecord& record) {
  CItemData item;
  item.SetItemTableData(record);
  return item;
}

}  // namespace

TEST(ItemData, WeaponsAndCostumes) {
  struct SCase {
    const char* name;
    uint8_t type, subType;
    int32_t value3;
    uint8_t weaponSubType;
    bool leftHand, leftHandWithFan, notBow;
  };
  // For type 1 the sub-type is the weapon kind. A costume of sub-type 4 takes the kind from value
  // 3 instead, so 28/4 with value 2 answers as the bow does, while 28/0 ignores the same value 2
  // and reports 0.
  const std::vector<SCase> cases = {
      {"sword", 1, 0, 0, 0, false, false, true},
      {"dagger", 1, 1, 0, 1, true, true, true},
      {"bow", 1, 2, 0, 2, true, true, false},
      {"fan", 1, 5, 0, 5, false, true, true},
      {"costume weapon as bow", 28, 4, 2, 2, true, true, false},
      {"costume body keeps its sub-type", 28, 0, 2, 0, false, false, true},
  };
  for (const SCase& c : cases) {
    TItemProtoRecord record = ItemRecord(100, c.name, 0, c.type, c.subType);
    record.alValues[3] = c.value3;
    CItemData item = Item(record);
    EXPECT_EQ(item.GetWeaponSubType(), c.weaponSubType) << c.name;
    EXPECT_EQ(item.UsesLeftHandAttach(false), c.leftHand) << c.name;
    // The argument changes the answer only for the fan row: dagger and bow use the left hand
    // either way, the sword neither way.
    EXPECT_EQ(item.UsesLeftHandAttach(true), c.leftHandWithFan) << c.name;
    EXPECT_EQ(item.IsNotBowWeapon(), c.notBow) << c.name;
  }
}

TEST(ItemData, AccessorsAndTheirRanges) {
  TItemProtoRecord record = ItemRecord(11299, "Blade", 0, 1);
  record.aLimits[1] = {1, 30};
  record.aApplies[2] = {7, 15};
  record.alValues[5] = 42;
  record.alSockets[2] = 9;
  record.bSpecular = 50;
  record.dwFlags = 4 | 1;
  record.dwAntiFlags = 2;
  record.dwWearFlags = 16;
  CItemData item = Item(record);
  // Vnum 11299 ends in 9, the expected level; the name carries none.
  EXPECT_EQ(item.GetRefineLevel(), 9u);
  EXPECT_FLOAT_EQ(item.GetSpecularPowerRatio(), 0.5f);
  EXPECT_TRUE(item.IsEquipment());
  EXPECT_FALSE(item.HasRefineTarget());
  // One matching bit of the mask is enough: flags 5 pass for the pair of bits, yet fail for the
  // rare bit alone.
  EXPECT_TRUE(item.IsFlag(CItemData::ITEM_FLAG_STACKABLE | CItemData::ITEM_FLAG_RARE));
  EXPECT_FALSE(item.IsFlag(CItemData::ITEM_FLAG_RARE));
  EXPECT_TRUE(item.IsAntiFlag(CItemData::ITEM_ANTIFLAG_MALE));
  EXPECT_TRUE(item.IsWearableFlag(CItemData::WEARABLE_WEAPON));

  TItemLimit limit{};
  TItemApply apply{};
  ASSERT_TRUE(item.GetLimit(1, &limit));
  EXPECT_EQ(Field(limit.lValue), 30);
  // Limits end at index 1, applies and sockets at 2, values at 5. Past the end GetLimit and
  // GetAffect return false, GetValue returns 0 and the socket calls return -1.
  EXPECT_FALSE(item.GetLimit(2, &limit));
  ASSERT_TRUE(item.GetAffect(2, &apply));
  EXPECT_EQ(apply.bType, 7);
  EXPECT_FALSE(item.GetAffect(3, &apply));
  EXPECT_EQ(item.GetValue(5), 42);
  EXPECT_EQ(item.GetValue(6), 0);
  EXPECT_EQ(item.GetSocket(2), 9);
  EXPECT_EQ(item.GetSocket(3), -1);
  EXPECT_EQ(item.SetSocket(3, 5), -1);
  EXPECT_EQ(item.SetSocket(0, 5), 5);
  EXPECT_EQ(item.GetSocket(0), 5);
  const NRaceData::SAttachingData* attached = nullptr;
  EXPECT_FALSE(item.GetAttachedData(0, &attached));
  CResource* lod = nullptr;
  EXPECT_FALSE(item.GetLodModel(0, &lod));

  // The default data empties the sockets and the texts, not the rest of the record.
  item.SetDescription("text");
  item.SetDefaultItemData("icon/item/11299.tga", nullptr);
  EXPECT_EQ(item.GetSocket(2), 0);
  EXPECT_EQ(item.GetDescription(), "");
  EXPECT_EQ(item.GetValue(5), 42);
  item.Clear();
  EXPECT_EQ(item.GetIndex(), 0u);
  EXPECT_EQ(item.GetIconFileName(), "");
}

TEST(ItemData, UseTypeNames) {
  struct SCase {
    uint8_t type, subType;
    const char* name;
  };
  // The type is judged before the sub-type: 2/2 is no use item although 3/2 has a name. Sub-type
  // 33, one past the last name tested, gets the same unknown name as 0.
  for (const SCase& c : std::vector<SCase>{{3, 0, "USE_UNKNOWN_TYPE"},
                                           {3, 2, "USE_TUNING"},
                                           {3, 22, "USE_ADD_ATTRIBUTE2"},
                                           {3, 32, "USE_RESET_COSTUME_ATTR"},
                                           {3, 33, "USE_UNKNOWN_TYPE"},
                                           {2, 2, "NOT_USE_TYPE"}}) {
    EXPECT_STREQ(Item(ItemRecord(1, "x", 0, c.type, c.subType)).GetUseTypeString(), c.name)
        << int(c.type) << "/" << int(c.subType);
  }
}

TEST(ItemData, PublishedConstants) {
  const std::vector<SItemConstant>& applies = ItemApplyNames();
  ASSERT_EQ(applies.size(), 87u);
  std::set<uint32_t> codes;
  for (const SItemConstant& apply : applies) codes.insert(apply.value);
  // The count fits the gaps: 0 to 91 makes 92 values, and the five unnamed ones below leave 87. A
  // code used twice would shrink the set.
  EXPECT_EQ(codes.size(), 87u);
  for (uint32_t unnamed : {57u, 75u, 76u, 77u, 83u}) EXPECT_EQ(codes.count(unnamed), 0u) << unnamed;
  EXPECT_STREQ(applies.back().name, "APPLY_ANTI_PENETRATE_PCT");
  EXPECT_EQ(applies.back().value, 91u);
  EXPECT_EQ(CItemData::APPLY_MAX_STAMINA, 58);

  std::map<std::string, uint32_t> constants;
  // emplace reports false for a name already present, so a repeated name fails here. Two names may
  // still share a value, as the two safebox names below do.
  for (const SItemConstant& c : ItemConstants()) EXPECT_TRUE(constants.emplace(c.name, c.value).second) << c.name;
  EXPECT_EQ(constants.at("ITEM_ANTIFLAG_SAFEBOX"), 131072u);
  EXPECT_EQ(constants.at("ANTIFLAG_SAFEBOX"), 131072u);
  EXPECT_EQ(constants.at("WEAPON_QUIVER"), 9u);
  EXPECT_EQ(constants.at("ITEM_TYPE_BELT"), 34u);
  EXPECT_EQ(constants.at("ITEM_FLAG_APPLICABLE"), 16384u);
  EXPECT_EQ(constants.at("WEARABLE_ARROW"), 512u);
  EXPECT_EQ(constants.at("LIMIT_TIMER_BASED_ON_WEAR"), 9u);
  EXPECT_EQ(constants.count("WEAPON_8"), 0u);
}
