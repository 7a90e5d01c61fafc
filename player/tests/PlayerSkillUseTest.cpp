// Skill use: refusals and their reasons, cool times by casting speed, toggles, walking into range first,
// further targets of fan-range skills, and the costs.
#include <gtest/gtest.h>

#include "core/AbstractChat.h"
#include "player/PythonSkill.h"
#include "player/tests/PlayerInputTestSupport.h"
#include "player/tests/SkillTestSupport.h"

namespace {

using Calls = std::vector<std::string>;
using skilltest::DescFields;
using skilltest::Line;

// Keeps each chat line as "type text". Declaring one in a test is enough for the player's lines to
// reach it; it isn't passed on anywhere.
class CRecordingChat : public IAbstractChat {
 public:
  void AppendChat(int32_t type, const char* text) override {
    lines.push_back(std::to_string(type) + " " + text);
  }
  std::vector<std::string> lines;
};

// Skill and slot differ on purpose of telling them apart: packets carry the skill index 5, window
// calls the slot index 1.
constexpr uint32_t kSkill = 5;
constexpr uint32_t kSlot = 1;

// Starts each test with a usable skill: learned, needing 10 SP out of 100, with a cool time of 10
// and no motion. A test then changes only the part it is about.
class SkillUse : public playertest::PlayerInputFixture {
 protected:
  SkillUse() {
    // The callback reads the player's points when it is called, so the player must outlive the
    // skill table.
    skills = std::make_unique<CPythonSkill>([this](uint32_t point) { return player->GetStatus(point); });
    // Added in lower case and registered below as SkillDesc.txt; the lookup has to succeed despite
    // the different case.
    world.files.Add("locale/test/skilldesc.txt", Line(DescFields(std::to_string(kSkill), "ACTIVE", "Slash")));
    EXPECT_TRUE(skills->RegisterSkillDesc("locale/test/SkillDesc.txt"));
    main = AddMainPC(1);
    // The slot must come before the level, because SetSkillLevel finds the slot through the skill
    // index and changes nothing for a skill without one.
    player->SetSkill(kSlot, kSkill);
    player->SetSkillLevel(kSkill, 0, 1);
    player->SetStatus(CPythonPlayer::POINT_SP, 100);
    player->SetStatus(CPythonPlayer::POINT_HP, 100);
    Skill().strNeedSPFormula = "10";
    Skill().strCoolTimeFormula = "10";
    Skill().dwFlag = SSkillData::SKILL_ATTRIBUTE_ATTACK_SKILL;
    Skill().dwNoMotion = 1;
    clock.nowSec = 100.0f;
  }
  ~SkillUse() override { skills.reset(); }

  // Returns the live record, not a copy, so a change made through it applies to the next use.
  SSkillData& Skill() {
    SSkillData* data = nullptr;
    EXPECT_TRUE(skills->GetSkillData(kSkill, &data));
    return *data;
  }
  // Picks out the refusals only, so other window calls don't disturb the comparison. rfind with
  // position 0 is a test for the prefix.
  std::vector<std::string> Refusals() {
    std::vector<std::string> out;
    for (const std::string& call : window->calls)
      if (call.rfind("OnCannotUseSkill", 0) == 0) out.push_back(call);
    return out;
  }

  std::unique_ptr<CPythonSkill> skills;
  CInstanceBase* main = nullptr;
};

// The expected times fit a percentage applied to the base of 10. Up to speed 100 it is 200 -
// speed, so 0 gives 200% and 20. Above 100 it is 10000 / speed in whole numbers, so 150 gives 66%
// and 6.6. The point is read as signed: 0xFFFFFFFF is -1 and gives 201%, or 20.1. For 0x80000000
// the percentage is 2147483848, more than a signed 32-bit integer holds.
TEST_F(SkillUse, UseSendsThePacketAndStartsACoolTimeScaledByCastingSpeed) {
  struct SCase {
    uint32_t castingSpeed;
    const char* coolTime;
  };
  // The server sets the point to anything 32 bits hold, the smallest signed value included.
  for (const SCase& c :
       {SCase{100, "10"}, SCase{0, "20"}, SCase{200, "5"}, SCase{150, "6.6"}, SCase{0xFFFFFFFFu, "20.1"},
        SCase{0x7FFFFFFFu, "0"}, SCase{0x80000000u, "2.14748e+08"}}) {
    player->SetStatus(CPythonPlayer::POINT_CASTING_SPEED, c.castingSpeed);
    // 100 seconds outlast the cool time of the case before, the longest of which is 20.1. The huge
    // one comes last.
    clock.nowSec += 100.0f;
    window->calls.clear();
    sender.ClearCalls();
    EXPECT_TRUE(player->__UseSkill(kSlot));
    EXPECT_EQ(Sent(), (Calls{"SendUseSkillPacket(5, 0)"}));
    EXPECT_EQ(window->calls, (Calls{std::string("RunUseSkillEvent(1, ") + c.coolTime + ")"}));
  }
  // Cooling down: refused until the time has passed, and never with the check off.
  window->calls.clear();
  // The last case left a cool time of about 2.1e8 seconds, so six more seconds don't end it.
  clock.nowSec += 6.0f;
  EXPECT_TRUE(player->IsSkillCoolTime(kSlot));
  EXPECT_FALSE(player->__UseSkill(kSlot));
  EXPECT_EQ(Refusals(), (Calls{"OnCannotUseSkill(1, WAIT_COOLTIME)"}));
  player->ToggleCoolTime();
  EXPECT_FALSE(player->IsSkillCoolTime(kSlot));
  EXPECT_TRUE(player->__UseSkill(kSlot));
}

TEST_F(SkillUse, RefusalsNameTheirReason) {
  struct SCase {
    const char* name;
    std::function<void()> setUp;
    const char* reason;
  };
  const SCase cases[] = {
      {"not learned", [this] { player->SetSkillLevel(kSkill, 0, 0); }, "NOT_YET_LEARN"},
      {"no sp", [this] { player->SetStatus(CPythonPlayer::POINT_SP, 9); }, "NOT_ENOUGH_SP"},
      {"no hp",
       [this] {
         // With this flag the need of 10 is taken from HP: SP is still 100, and HP 9 is what
         // refuses the use.
         Skill().dwFlag |= SSkillData::SKILL_ATTRIBUTE_USE_HP;
         player->SetStatus(CPythonPlayer::POINT_HP, 9);
       },
       "NOT_ENOUGH_HP"},
      {"horse skill on foot", [this] { Skill().dwFlag |= SSkillData::SKILL_ATTRIBUTE_HORSE_SKILL; },
       "HAVE_TO_RIDE"},
      {"bottle", [this] { Skill().dwFlag |= SSkillData::SKILL_ATTRIBUTE_NEED_EMPTY_BOTTLE; },
       "NEED_EMPTY_BOTTLE"},
      {"target", [this] { Skill().dwFlag |= SSkillData::SKILL_ATTRIBUTE_NEED_TARGET; }, "NEED_TARGET"},
      {"corpse",
       [this] {
         // No target is set, yet the reason is the corpse one and not NEED_TARGET, so the corpse
         // flag decides when both are set.
         Skill().dwFlag |= SSkillData::SKILL_ATTRIBUTE_NEED_TARGET | SSkillData::SKILL_ATTRIBUTE_NEED_CORPSE;
       },
       "ONLY_FOR_CORPSE"},
      {"weapon",
       [this] {
         Skill().dwFlag |= SSkillData::SKILL_ATTRIBUTE_WEAPON_LIMITATION;
         Skill().dwNeedWeapon = 1;  // swords only; the character holds nothing
       },
       "NOT_MATCHABLE_WEAPON"},
  };
  for (const SCase& c : cases) {
    // Undoes what the previous case changed. dwNeedWeapon isn't put back, which is harmless
    // because it counts only with the weapon flag.
    player->SetSkillLevel(kSkill, 0, 1);
    player->SetStatus(CPythonPlayer::POINT_SP, 100);
    player->SetStatus(CPythonPlayer::POINT_HP, 100);
    Skill().dwFlag = SSkillData::SKILL_ATTRIBUTE_ATTACK_SKILL;
    c.setUp();
    window->calls.clear();
    sender.ClearCalls();
    EXPECT_FALSE(player->__UseSkill(kSlot)) << c.name;
    // Exactly one reason is reported, even where several conditions could fail.
    EXPECT_EQ(Refusals(), (Calls{std::string("OnCannotUseSkill(1, ") + c.reason + ")"})) << c.name;
    EXPECT_TRUE(Sent().empty()) << c.name;
  }
  // The level check can be switched off.
  player->SetSkillLevel(kSkill, 0, 0);
  // Clears the weapon limitation left by the last case, so level 0 is the only obstacle and the
  // toggle alone decides.
  Skill().dwFlag = SSkillData::SKILL_ATTRIBUTE_ATTACK_SKILL;
  player->ToggleLevelLimit();
  EXPECT_TRUE(player->__UseSkill(kSlot));
}

// A need of 0 is refused as if SP were short, even with 100 SP, and also puts a line of type 1 in
// the chat.
TEST_F(SkillUse, ANeedOfZeroForAnUntoggledSkillIsStrangeData) {
  CRecordingChat chat;
  Skill().strNeedSPFormula = "0";
  EXPECT_FALSE(player->__UseSkill(kSlot));
  EXPECT_EQ(chat.lines, (Calls{"1 !!! Find strange game data. Please reinstall orlem2."}));
  EXPECT_EQ(Refusals(), (Calls{"OnCannotUseSkill(1, NOT_ENOUGH_SP)"}));
}

TEST_F(SkillUse, ActiveToggleIsSwitchedOffWithoutMotion) {
  Skill().dwFlag = SSkillData::SKILL_ATTRIBUTE_TOGGLE | SSkillData::SKILL_ATTRIBUTE_STANDING_SKILL;
  // Motions are allowed here, so IsUsingSkill staying false shows that switching off skips the
  // motion.
  Skill().dwNoMotion = 0;
  player->ActivavteSkill(kSlot);
  // Activating the skill called the window itself; that call must not count below.
  window->calls.clear();
  player->ClickSkillSlot(kSlot);
  EXPECT_EQ(Sent(), (Calls{"SendUseSkillPacket(5, 0)"}));
  EXPECT_FALSE(main->IsUsingSkill());
  EXPECT_TRUE(window->calls.empty()) << "no cool time starts";
}

TEST_F(SkillUse, EnemyOutOfRangeIsReservedAndUsedOnceInRange) {
  Skill().dwFlag = SSkillData::SKILL_ATTRIBUTE_NEED_TARGET | SSkillData::SKILL_ATTRIBUTE_ATTACK_SKILL;
  Skill().dwTargetRange = 300;
  AddCharacter(8, 310, 0);
  player->SetTarget(8, true);
  sender.ClearCalls();
  // False means not used yet, not refused: 310 is beyond the range of 300, so the use is kept as a
  // reserved action.
  EXPECT_FALSE(player->__UseSkill(kSlot));
  EXPECT_EQ(player->GetReservedAction(), uint32_t(CPythonPlayer::RESERVED_ACTION_USE_SKILL));
  EXPECT_TRUE(SentLike("SendUseSkillPacket").empty());

  // Within the range less 10 the input step uses it.
  world.manager->GetInstancePtr(8)->SetPixelPosition(Vector3{285.0f, 0.0f, 0.0f});
  // 285 is under 300 - 10 = 290, so this step sends the use with the target's VID and clears the
  // reservation.
  Step();
  EXPECT_EQ(SentLike("SendUseSkillPacket"), (Calls{"SendUseSkillPacket(5, 8)"}));
  EXPECT_EQ(player->GetReservedAction(), uint32_t(CPythonPlayer::RESERVED_ACTION_NONE));
}

TEST_F(SkillUse, PressingTheWaitingSkillsTargetKeepsTheReservation) {
  Skill().dwFlag = SSkillData::SKILL_ATTRIBUTE_NEED_TARGET | SSkillData::SKILL_ATTRIBUTE_ATTACK_SKILL;
  Skill().dwTargetRange = 300;
  AddCharacter(8, 1000, 0);
  AddCharacter(9, 1000, 100);
  Step();
  player->SetTarget(8, true);
  EXPECT_FALSE(player->__UseSkill(kSlot));
  ASSERT_EQ(player->GetReservedAction(), uint32_t(CPythonPlayer::RESERVED_ACTION_USE_SKILL));

  // Puts character 8, the target the skill waits for, under the cursor. Pressing and clicking it
  // must not replace the reserved skill with a plain walk.
  input.picked = 8;
  player->SetMouseState(CPythonPlayer::MBT_LEFT, CPythonPlayer::MBS_PRESS);
  player->SetMouseState(CPythonPlayer::MBT_LEFT, CPythonPlayer::MBS_CLICK);
  EXPECT_EQ(player->GetReservedAction(), uint32_t(CPythonPlayer::RESERVED_ACTION_USE_SKILL));
  // Another character replaces it with walking there.
  input.picked = 9;
  player->SetMouseState(CPythonPlayer::MBT_LEFT, CPythonPlayer::MBS_PRESS);
  EXPECT_EQ(player->GetReservedAction(), uint32_t(CPythonPlayer::RESERVED_ACTION_CLICK_ACTOR));
}

TEST_F(SkillUse, ChargeSkillOutOfRangeSendsItsUseOncePerReservation) {
  Skill().dwFlag = SSkillData::SKILL_ATTRIBUTE_NEED_TARGET | SSkillData::SKILL_ATTRIBUTE_CHARGE_ATTACK |
                   SSkillData::SKILL_ATTRIBUTE_ATTACK_SKILL;
  // With the cool time check off, the missing second packet can only be due to the reservation
  // already made.
  player->ToggleCoolTime();
  AddCharacter(8, 2000, 0);
  player->SetTarget(8, true);
  sender.ClearCalls();
  EXPECT_FALSE(player->__UseSkill(kSlot));
  EXPECT_FALSE(player->__UseSkill(kSlot));
  EXPECT_EQ(SentLike("SendUseSkillPacket"), (Calls{"SendUseSkillPacket(5, 0)"}));
}

TEST_F(SkillUse, SpecialLargeRaceCountsTwoHundredNearer) {
  Skill().dwFlag = SSkillData::SKILL_ATTRIBUTE_NEED_TARGET | SSkillData::SKILL_ATTRIBUTE_ATTACK_SKILL;
  Skill().dwTargetRange = 300;
  // 450 - 200 = 250, which is inside the range of 300, so the skill is used at once instead of
  // being reserved.
  AddOfType(8, CInstanceBase::TYPE_ENEMY, 2493, 450, 0);  // 150 beyond the range
  player->SetTarget(8, true);
  sender.ClearCalls();
  EXPECT_TRUE(player->__UseSkill(kSlot));
  EXPECT_EQ(SentLike("SendUseSkillPacket"), (Calls{"SendUseSkillPacket(5, 8)"}));
}

TEST_F(SkillUse, FanRangeAddsNeighboursThenGroundPointsUpToTheTargetCount) {
  Skill().dwFlag = SSkillData::SKILL_ATTRIBUTE_NEED_TARGET | SSkillData::SKILL_ATTRIBUTE_FAN_RANGE |
                   SSkillData::SKILL_ATTRIBUTE_ATTACK_SKILL;
  // Three targets in all: the chosen one, which travels in the use packet, and two fly targets.
  Skill().strTargetCountFormula = "3";
  Skill().dwTargetRange = 300;
  AddCharacter(8, 100, 0);
  AddCharacter(9, 120, 20);
  // Character 10 is nearer to the target than 9 but dead, so it is passed over. The third place
  // goes to a ground point, sent with VID 0.
  CInstanceBase* dead = AddCharacter(10, 110, -10);
  dead->Die();
  player->SetTarget(8, true);
  sender.ClearCalls();
  EXPECT_TRUE(player->__UseSkill(kSlot));
  const Calls fly = SentLike("SendFlyTargetAddPacket");
  ASSERT_EQ(fly.size(), 2u);
  // Compares only up to the VID and leaves the coordinates open.
  EXPECT_EQ(fly[0].rfind("SendFlyTargetAddPacket(9, ", 0), 0u) << fly[0];
  EXPECT_EQ(fly[1].rfind("SendFlyTargetAddPacket(0, ", 0), 0u) << fly[1];
}

}  // namespace
