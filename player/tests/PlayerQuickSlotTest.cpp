/*
 * Drives one player object through its quick slots, party list, PvP marks and affect list, and
 * checks what it stores, what it sends and what it tells the game window. Quick slot changes come
 * in two kinds that must stay apart: Put, Clear and Swap write the slots at once, while the
 * Request calls send a packet or call the window and leave the slots as they were. Local indices
 * count from the start of the current page and become global ones before use. GoogleTest builds a
 * fresh fixture for each test, so nothing carries over between them.
 */
#include <gtest/gtest.h>

#include "player/tests/PlayerTestSupport.h"

using playertest::PlayerFixture;

namespace {

using Calls = std::vector<std::string>;

// Reads slots as {type, position} pairs. The types come back as 1 for inventory, 2 for skill and 3
// for emotion, and both an empty slot and a refused index read {0, 0}.
class PlayerQuickSlots : public PlayerFixture {
 protected:
  std::pair<int, int> Global(uint32_t index) {
    uint8_t type = 0;
    uint16_t position = 0;
    player->GetGlobalQuickSlot(index, &type, &position);
    return {type, position};
  }
  std::pair<int, int> Local(uint32_t index) {
    uint8_t type = 0;
    uint16_t position = 0;
    player->GetLocalQuickSlot(index, &type, &position);
    return {type, position};
  }
};

TEST_F(PlayerQuickSlots, PagesWrapBothWaysAndMapLocalToGlobalSlots) {
  struct SCase {
    int32_t page;
    uint32_t selected;
  };
  // There are four pages. 4 wraps to 0 and 6 to 2, and negative pages wrap upwards: -1 gives 3 and
  // -5 gives -5 + 8 = 3. A plain C++ remainder would leave -1 negative.
  const SCase cases[] = {{0, 0}, {3, 3}, {4, 0}, {6, 2}, {-1, 3}, {-4, 0}, {-5, 3}};
  for (const SCase& c : cases) {
    player->SetQuickPage(c.page);
    EXPECT_EQ(player->GetQuickPage(), c.selected) << c.page;
  }
  // Counted before any slot is filled, so the seven calls are one for each SetQuickPage.
  EXPECT_EQ(window->calls.size(), std::size(cases));
  EXPECT_EQ(window->calls[0], "RefreshInventory()");

  // 31 is the last slot of page 3 (3 * 8 + 7). 35 lies beyond the four pages but is still stored,
  // while 36 is refused.
  player->PutQuickSlot(31, CPythonPlayer::SLOT_TYPE_SKILL, 7);
  player->PutQuickSlot(35, CPythonPlayer::SLOT_TYPE_INVENTORY, 9);
  player->PutQuickSlot(36, CPythonPlayer::SLOT_TYPE_INVENTORY, 9);
  player->SetQuickPage(3);
  EXPECT_EQ(Local(7), std::make_pair(2, 7));
  // A page has eight slots, so local 8 is refused instead of running on to 3 * 8 + 8 = 32.
  EXPECT_EQ(Local(8), std::make_pair(0, 0));
  EXPECT_EQ(player->LocalQuickSlotIndexToGlobalQuickSlotIndex(7), 31u);
  EXPECT_EQ(player->LocalQuickSlotIndexToGlobalQuickSlotIndex(8), 0xFFFFFFFFu);
  EXPECT_EQ(Global(35), std::make_pair(1, 9));
  EXPECT_EQ(Global(36), std::make_pair(0, 0));
}

TEST_F(PlayerQuickSlots, ServerAnswersPutClearAndSwap) {
  player->PutQuickSlot(2, CPythonPlayer::SLOT_TYPE_INVENTORY, 40);
  player->PutQuickSlot(34, CPythonPlayer::SLOT_TYPE_EMOTION, 51);
  player->SwapQuickSlots(2, 34);
  EXPECT_EQ(Global(2), std::make_pair(3, 51));
  EXPECT_EQ(Global(34), std::make_pair(1, 40));
  // With one index out of range the swap does nothing, so slot 2 keeps its emotion.
  player->SwapQuickSlots(2, 36);
  EXPECT_EQ(Global(2), std::make_pair(3, 51));
  player->ClearQuickSlot(2);
  player->ClearQuickSlot(36);
  EXPECT_EQ(Global(2), std::make_pair(0, 0));
}

TEST_F(PlayerQuickSlots, RequestsGoToTheServerAndLeaveTheSlotsAlone) {
  player->SetQuickPage(1);
  player->PutQuickSlot(8, CPythonPlayer::SLOT_TYPE_SKILL, 1);
  player->PutQuickSlot(9, CPythonPlayer::SLOT_TYPE_SKILL, 2);
  player->PutQuickSlot(33, CPythonPlayer::SLOT_TYPE_SKILL, 2);

  // Page 1 starts at global 8, so local 3 goes out as 11. Local 8 on the next line sends nothing.
  player->RequestAddLocalQuickSlot(3, CPythonPlayer::SLOT_TYPE_INVENTORY, 12);
  player->RequestAddLocalQuickSlot(8, CPythonPlayer::SLOT_TYPE_INVENTORY, 12);
  // Global 8 and 9 are taken, so the first empty slot is 10.
  player->RequestAddToEmptyLocalQuickSlot(CPythonPlayer::SLOT_TYPE_EMOTION, 4);
  // The slot need not be filled: 31 is empty and its clear is still sent. 32 sends nothing.
  player->RequestDeleteGlobalQuickSlot(31);
  player->RequestDeleteGlobalQuickSlot(32);
  // Local 7 is global 15. The source may lie beyond the pages, up to 35, but the destination must
  // be a local slot, so 36 as source and 8 as destination send nothing.
  player->RequestMoveGlobalQuickSlotToLocalQuickSlot(35, 7);
  player->RequestMoveGlobalQuickSlotToLocalQuickSlot(36, 7);
  player->RequestMoveGlobalQuickSlotToLocalQuickSlot(0, 8);
  // Searches beyond the current page too: skill 2 sits in 9 and 33, and each gets its own clear
  // packet.
  player->RemoveQuickSlotByValue(CPythonPlayer::SLOT_TYPE_SKILL, 2);
  EXPECT_EQ(Sent(), (Calls{"SendQuickSlotAssignPacket(11, 1, 12)", "SendQuickSlotAssignPacket(10, 3, 4)",
                           "SendQuickSlotClearPacket(31)", "SendQuickSlotSwapPacket(35, 15)",
                           "SendQuickSlotClearPacket(9)", "SendQuickSlotClearPacket(33)"}));
  // Slot 11 is still empty and slot 9 still filled, although an assign and a clear were sent for
  // them.
  EXPECT_EQ(Global(11), std::make_pair(0, 0));
  EXPECT_EQ(Global(9), std::make_pair(2, 2));
}

TEST_F(PlayerQuickSlots, AFullPageTakesNoMoreRequests) {
  // Slot 0 holds a skill at position 0 and still counts as taken, so it is the type that marks a
  // slot as filled.
  for (uint32_t i = 0; i < 8; ++i) player->PutQuickSlot(i, CPythonPlayer::SLOT_TYPE_SKILL, uint16_t(i));
  player->RequestAddToEmptyLocalQuickSlot(CPythonPlayer::SLOT_TYPE_SKILL, 99);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(PlayerQuickSlots, UsingASlotActsByItsType) {
  player->SetQuickPage(2);
  player->PutQuickSlot(16, CPythonPlayer::SLOT_TYPE_INVENTORY, 45);
  player->PutQuickSlot(17, CPythonPlayer::SLOT_TYPE_EMOTION, 12);
  // Drops the refresh raised by SetQuickPage, leaving only what the uses below raise.
  window->calls.clear();
  // On page 2, local 0 and 1 are global 16 and 17. The inventory slot becomes an item use packet
  // for its cell, while the emotion goes to the window and sends nothing.
  player->RequestUseLocalQuickSlot(0);
  player->RequestUseLocalQuickSlot(1);
  player->RequestUseLocalQuickSlot(2);  // empty
  player->RequestUseLocalQuickSlot(8);
  EXPECT_EQ(Sent(), (Calls{"SendItemUsePacket(1, 45)"}));
  EXPECT_EQ(window->calls, (Calls{"BINARY_ActEmotion(12)"}));
}

// ---- Party ----

TEST_F(PlayerQuickSlots, PartyMembersAreKeptByPidAndLinkedByVid) {
  // Inserted with the higher PID first, so the lookup by VID below can't get its answer from
  // insertion order.
  player->InsertPartyMember(20, "Ana");
  player->InsertPartyMember(10, "Bo");
  player->LinkPartyMember(20, 500);
  player->InsertPartyMember(20, "Other");  // already present: unchanged
  CPythonPlayer::SPartyMemberRecord member;
  ASSERT_TRUE(player->FindPartyMember(20, &member));
  EXPECT_EQ(member.strName, "Ana");
  EXPECT_EQ(member.dwVID, 500u);
  EXPECT_TRUE(player->IsPartyMemberByName("Bo"));
  EXPECT_FALSE(player->IsPartyMemberByName("bo"));

  player->LinkPartyMember(10, 500);  // two members on one VID: the lower PID answers
  uint32_t pid = 0;
  ASSERT_TRUE(player->GetPartyMemberPIDByVID(500, &pid));
  EXPECT_EQ(pid, 10u);
  EXPECT_TRUE(player->IsPartyMemberVID(500));
  EXPECT_FALSE(player->IsPartyMemberVID(0));
  // Moves member 10 to a VID of its own, which leaves 500 to member 20 alone.
  player->UnlinkPartyMember(10);
  player->LinkPartyMember(10, 501);
  EXPECT_TRUE(player->AreBothPartyMembers(500, 501));
  EXPECT_FALSE(player->AreBothPartyMembers(500, 502));
  // Characters ask the same through their interface.
  EXPECT_TRUE(IAbstractPlayer::Get()->IsPartyMemberVID(501));

  player->UpdatePartyMemberInfo(20, 3, 75);
  // 6 is the last affect slot; the next test shows 7 refused.
  player->UpdatePartyMemberAffect(20, 6, -4);
  ASSERT_TRUE(player->FindPartyMember(20, &member));
  EXPECT_EQ(member.byState, 3);
  EXPECT_EQ(member.byHPPercentage, 75);
  EXPECT_EQ(member.sAffects[6], -4);
  uint32_t vid = 0;
  // The info and affect updates have left the link to VID 500 in place.
  ASSERT_TRUE(player->LookupPartyMemberVID(20, &vid));
  EXPECT_EQ(vid, 500u);

  player->RemovePartyMember(20);
  EXPECT_FALSE(player->FindPartyMember(20, &member));
  player->ExitParty();
  EXPECT_FALSE(player->FindPartyMember(10, &member));
}

TEST_F(PlayerQuickSlots, PartyOperationsOnStrangersOnlyLog) {
  player->InsertPartyMember(1, "Ana");
  const Calls log = LogOf([&] {
    player->LinkPartyMember(2, 9);
    player->UnlinkPartyMember(2);
    player->UpdatePartyMemberInfo(2, 1, 50);
    player->UpdatePartyMemberAffect(2, 1, 5);
    // Member 1 exists, so here it is the slot index that is refused, with a different message.
    player->UpdatePartyMemberAffect(1, 7, 5);
  });
  EXPECT_EQ(log,
            (Calls{
                " CPythonPlayer::LinkPartyMember(dwPID=2, dwVID=9) - Failed to find party member",
                " CPythonPlayer::UnlinkPartyMember(dwPID=2) - Failed to find party member",
                " CPythonPlayer::UpdatePartyMemberInfo(dwPID=2, byState=1, byHPPercentage=50) - Failed to "
                "find character",
                " CPythonPlayer::UpdatePartyMemberAffect(dwPID=2, byAffectSlotIndex=1, sAffectNumber=5) - "
                "Failed to find character",
                " CPythonPlayer::UpdatePartyMemberAffect(dwPID=1, byAffectSlotIndex=7, sAffectNumber=5) - "
                "Strange affect slot index",
            }));
  // The failed calls for PID 2 didn't touch member 1, which still has the VID 0 of an unlinked
  // member.
  CPythonPlayer::SPartyMemberRecord member;
  ASSERT_TRUE(player->FindPartyMember(1, &member));
  EXPECT_EQ(member.dwVID, 0u);
}

// ---- PvP marks ----

TEST_F(PlayerQuickSlots, ChallengeAndRevengeExcludeEachOther) {
  player->MarkRevengeInstance(5);
  player->MarkChallengeInstance(5);
  EXPECT_TRUE(player->IsChallengeInstance(5));
  EXPECT_FALSE(player->IsRevengeInstance(5));
  player->MarkRevengeInstance(5);
  EXPECT_FALSE(player->IsChallengeInstance(5));
  EXPECT_TRUE(player->IsRevengeInstance(5));
  player->MarkCantFightInstance(5);
  EXPECT_TRUE(player->IsCantFightInstance(5));
  // Drops the revenge and the can't-fight mark together.
  player->ForgetPvpInstance(5);
  EXPECT_FALSE(player->IsRevengeInstance(5));
  EXPECT_FALSE(player->IsCantFightInstance(5));
}

// ---- Affects ----

TEST_F(PlayerQuickSlots, AffectsAreKeyedByTypeAndApplyPoint) {
  using Affect = CPythonPlayer::SAffectData;
  player->AddOrUpdateAffect(Affect{7, 1, 10});
  player->AddOrUpdateAffect(Affect{7, 2, 20});
  player->AddOrUpdateAffect(Affect{8, 1, 30});
  player->AddOrUpdateAffect(Affect{7, 1, 11});  // replaces in place
  auto values = [&] {
    std::vector<int32_t> out;
    for (const Affect& a : player->GetAffectDataVector()) out.push_back(int32_t{a.lApplyValue});
    return out;
  };
  EXPECT_EQ(values(), (std::vector<int32_t>{11, 20, 30}));
  EXPECT_TRUE(player->CheckAffect(7, 2));
  // Apply point 0 matches any entry of the type, here {8, 1}.
  EXPECT_TRUE(player->CheckAffect(8, 0));
  EXPECT_FALSE(player->CheckAffect(8, 2));

  player->RemoveAffectData(7, 2);
  EXPECT_EQ(values(), (std::vector<int32_t>{11, 30}));
  // Gives type 7 two entries again, so the removal with point 0 has more than one to take out.
  player->AddOrUpdateAffect(Affect{7, 3, 40});
  player->RemoveAffectData(7, 0);  // every entry of the type
  EXPECT_EQ(values(), (std::vector<int32_t>{30}));
}

TEST_F(PlayerQuickSlots, AffectToSkillTable) {
  const std::pair<int32_t, uint32_t> pairs[] = {{14, 3},  {15, 4},  {16, 19},  {17, 49}, {18, 34},  {19, 63},
                                                {20, 64}, {21, 65}, {22, 94},  {23, 95}, {24, 110}, {25, 79},
                                                {26, 78}, {29, 96}, {30, 111}, {32, 66}, {33, 19}};
  for (const auto& [affect, skill] : pairs) {
    uint32_t found = 0;
    EXPECT_TRUE(player->AffectIndexToSkillIndex(affect, &found)) << affect;
    EXPECT_EQ(found, skill) << affect;
  }
  uint32_t found = 0;
  // These are the gaps inside the table and the indices just outside its two ends.
  for (int32_t affect : {13, 27, 28, 31, 34})
    EXPECT_FALSE(player->AffectIndexToSkillIndex(affect, &found)) << affect;
  // Affect 16 does map to skill 19, but the lookup fails because no slot holds that skill yet.
  EXPECT_FALSE(player->AffectIndexToSkillSlotIndex(16, &found));
  player->SetSkill(12, 19);
  // Affect 33 maps to skill 19 as well, so it finds the slot just set.
  ASSERT_TRUE(player->AffectIndexToSkillSlotIndex(33, &found));
  EXPECT_EQ(found, 12u);
}

}  // namespace
