// The motion tables hold one row a line: motion index, file under the mode's folder, random weight (0: no
// weight given). Methods take no arguments, look at no result of the calls they make (each call reports
// its own failures) and return None.
#include "player/PythonPlayerMotionSets.h"

#include <array>
#include <span>

#include "actor/MotionConstants.h"
#include "core/ErrorLog.h"
#include "core/PythonUtils.h"
#include "resource/GameFileDamage.h"

namespace {

// Registers the motions, combos, effects, projectiles and use and drop sounds of the player
// characters with the engine services, and offers this to Python as the module cpsm. The data sits
// in constant tables; the routines walk them, build each path and pass the rows on. InitData
// creates eight races and gives them their intro motions, while each class method only selects two
// of those races and fills them through LoadClass and LoadPlayerClassMotionSet. Motion and combo
// calls carry no race number, so they depend on the race selected just before. A race without data
// is left unfilled.
struct SMotionRow {
  uint16_t motion;
  const char* file;
  // Rows that repeat a motion in one mode are alternatives for it. Where they carry weights, these
  // add up to 100, as 50 and 50 or 90, 9 and 1, so adding an alternative means sharing the weights
  // out again.
  uint8_t percentage;
};

// The effect tables and the game master's effect all go to RegisterCharacterEffect and share one
// range of numbers. No number occurs twice among them, so a new row needs one that is free in
// every table, not just in its own.
struct SEffectRow {
  uint32_t index;
  const char* bone;
  const char* file;
};

// These numbers go to RegisterIndexFlyData and are separate from the effect numbers: 1 to 17 here
// may also appear as effects. The kind is handed on unread; the table uses 0, 1 and 2.
struct SFlyRow {
  uint32_t index;
  uint8_t kind;
  const char* file;
};

// Use and drop sounds have the same row type but separate numbering, so an index means something
// only together with the table it stands in.
struct SSoundRow {
  int32_t index;
  const char* file;
};

// The script is loaded by its bare name, while the folder serves only for the intro motions and
// must end in a slash.
struct SIntroRace {
  uint32_t race;
  const char* script;
  const char* folder;
};

using Rows = std::span<const SMotionRow>;

// ---- Motion tables ----

constexpr SMotionRow kGeneral[] = {
    {MOTION_WAIT, "wait.msa", 0},
    {MOTION_WALK, "walk.msa", 0},
    {MOTION_RUN, "run.msa", 0},
    {MOTION_DAMAGE, "damage.msa", 50},
    {MOTION_DAMAGE, "damage_1.msa", 50},
    {MOTION_DAMAGE_BACK, "damage_2.msa", 50},
    {MOTION_DAMAGE_BACK, "damage_3.msa", 50},
    {MOTION_DAMAGE_FLYING, "damage_flying.msa", 0},
    {MOTION_STAND_UP, "falling_stand.msa", 0},
    {MOTION_DAMAGE_FLYING_BACK, "back_damage_flying.msa", 0},
    {MOTION_STAND_UP_BACK, "back_falling_stand.msa", 0},
    {MOTION_DEAD, "dead.msa", 0},
    {MOTION_DIG, "dig.msa", 0},
};

// Warrior and assassin have a second wait.
constexpr SMotionRow kGeneralExtrasWithWait[] = {
    {MOTION_WAIT, "wait_1.msa", 30},
    {MOTION_COMBO_ATTACK_1, "attack.msa", 50},
    {MOTION_COMBO_ATTACK_1, "attack_1.msa", 50},
};

// Added to kGeneral for the classes whose secondWait is false. Their single wait keeps weight 0,
// so no weight has to be changed for them.
constexpr SMotionRow kGeneralExtras[] = {
    {MOTION_COMBO_ATTACK_1, "attack.msa", 50},
    {MOTION_COMBO_ATTACK_1, "attack_1.msa", 50},
};

// The numbers start just above the highest class skill motion, which is 50 + 25 * 3 + 21 = 146.
// The files are looked up in each race's own skill folder, so every race folder supplies its own
// six.
constexpr SMotionRow kGuildSkills[] = {
    {151, "guild_yongsinuipi.msa", 0},    {152, "guild_yongsinuichukbok.msa", 0},
    {153, "guild_seonghwigap.msa", 0},    {154, "guild_gasokhwa.msa", 0},
    {155, "guild_yongsinuibunno.msa", 0}, {156, "guild_jumunsul.msa", 0},
};

// The weapon modes: the wait rows differ by class and mode, the rest by the weapon.
constexpr SMotionRow kWaitEven[] = {{MOTION_WAIT, "wait.msa", 50}, {MOTION_WAIT, "wait_1.msa", 50}};
// The same 70 to 30 split as the general waits of warrior and assassin, but written directly in
// the rows, so no later weight change is needed for a weapon mode.
constexpr SMotionRow kWaitMostly[] = {{MOTION_WAIT, "wait.msa", 70}, {MOTION_WAIT, "wait_1.msa", 30}};
// With a single wait there is nothing to choose between, hence no weight.
constexpr SMotionRow kWaitOnly[] = {{MOTION_WAIT, "wait.msa", 0}};

// Shared by all weapon modes, the bow included. The names are the same in each, and the weapon's
// folder makes the files differ.
constexpr SMotionRow kWeaponMoves[] = {
    {MOTION_WALK, "walk.msa", 0},
    {MOTION_RUN, "run.msa", 0},
    {MOTION_DAMAGE, "damage.msa", 50},
    {MOTION_DAMAGE, "damage_1.msa", 50},
    {MOTION_DAMAGE_BACK, "damage_2.msa", 50},
    {MOTION_DAMAGE_BACK, "damage_3.msa", 50},
};

// Has to cover every motion that the combo lists for these weapons name. Type 2, for instance,
// plays 14, 15, 16, 18, 19, 17, so dropping row 19 would leave its fifth slot pointing at a motion
// that is not registered here.
constexpr SMotionRow kSwordCombos[] = {
    {14, "combo_01.msa", 0}, {15, "combo_02.msa", 0}, {16, "combo_03.msa", 0}, {17, "combo_04.msa", 0},
    {18, "combo_05.msa", 0}, {19, "combo_06.msa", 0}, {20, "combo_07.msa", 0},
};

// Goes one motion further than kSwordCombos, because the dual-hand combo of type 2 ends with 21
// instead of 17.
constexpr SMotionRow kDualHandCombos[] = {
    {14, "combo_01.msa", 0}, {15, "combo_02.msa", 0}, {16, "combo_03.msa", 0}, {17, "combo_04.msa", 0},
    {18, "combo_05.msa", 0}, {19, "combo_06.msa", 0}, {20, "combo_07.msa", 0}, {21, "combo_08.msa", 0},
};

// The bow has one attack file and no chain; SetUpCombo then gives it a single slot of type 0.
constexpr SMotionRow kBowAttack[] = {{MOTION_COMBO_ATTACK_1, "attack.msa", 0}};

// Unlike a weapon mode, fishing brings its own wait, walk and run and has no combo; 26 to 31 are
// motions of this mode alone in these tables.
constexpr SMotionRow kFishing[] = {
    {MOTION_WAIT, "wait.msa", 0}, {MOTION_WALK, "walk.msa", 0}, {MOTION_RUN, "run.msa", 0},
    {26, "throw.msa", 0},         {27, "fishing_wait.msa", 0},  {28, "fishing_cancel.msa", 0},
    {29, "fishing_react.msa", 0}, {30, "fishing_catch.msa", 0}, {31, "fishing_fail.msa", 0},
};

// The waits split 90, 9 and 1, so the third shows about once in a hundred picks. Damage from the
// front and from behind share one file, which is registered under both motions.
constexpr SMotionRow kHorse[] = {
    {MOTION_WAIT, "wait.msa", 90},         {MOTION_WAIT, "wait_1.msa", 9}, {MOTION_WAIT, "wait_2.msa", 1},
    {MOTION_WALK, "walk.msa", 0},          {MOTION_RUN, "run.msa", 0},     {MOTION_DAMAGE, "damage.msa", 0},
    {MOTION_DAMAGE_BACK, "damage.msa", 0}, {MOTION_DEAD, "dead.msa", 0},   {172, "skill_charge.msa", 0},
};

// Sura and shaman have a second file of the charge.
constexpr SMotionRow kHorseSplash[] = {{172, "skill_splash.msa", 0}};

// Motions 14 to 16 must match the three combo slots that LoadPlayerClassMotionSet fills with 14 +
// slot. A longer chain needs a row here as well as a higher slot count in both places there.
constexpr SMotionRow kHorseWeapon[] = {
    {14, "combo_01.msa", 0},
    {15, "combo_02.msa", 0},
    {16, "combo_03.msa", 0},
    {171, "skill_wildattack.msa", 0},
};

// Warrior and assassin strike around them on horseback.
constexpr SMotionRow kHorseWeaponSplash[] = {{173, "skill_splash.msa", 0}};

// This mode gets its waits, run, damage and death from its own folder, whereas the other horse
// weapons register only strikes. It also holds the splash strike itself, so the horseWeaponSplash
// flag is not consulted for it.
constexpr SMotionRow kHorseBow[] = {
    {MOTION_WAIT, "wait.msa", 90}, {MOTION_WAIT, "wait_1.msa", 9},   {MOTION_WAIT, "wait_2.msa", 1},
    {MOTION_RUN, "run.msa", 0},    {MOTION_DAMAGE, "damage.msa", 0}, {MOTION_DEAD, "dead.msa", 0},
    {14, "attack.msa", 0},         {171, "skill_wildattack.msa", 0}, {173, "skill_splash.msa", 0},
};

// Registered twice for each race, in the general mode and in the wedding dress, from the same
// action folder, so a row added here reaches both. The motion number identifies a row, not its
// place. Kisses have a file for each partner class, while the slaps 317 to 320 all play one file
// and 321 to 324 another.
constexpr SMotionRow kActions[] = {
    {306, "clap.msa", 0},
    {307, "cheers_1.msa", 0},
    {308, "cheers_2.msa", 0},
    {326, "dance_1.msa", 0},
    {327, "dance_2.msa", 0},
    {328, "dance_3.msa", 0},
    {329, "dance_4.msa", 0},
    {330, "dance_5.msa", 0},
    {331, "dance_6.msa", 0},
    {343, "congratulation.msa", 0},
    {344, "forgive.msa", 0},
    {345, "angry.msa", 0},
    {346, "attractive.msa", 0},
    {347, "sad.msa", 0},
    {348, "shy.msa", 0},
    {349, "cheerup.msa", 0},
    {350, "banter.msa", 0},
    {351, "joy.msa", 0},
    {313, "french_kiss_with_warrior.msa", 0},
    {314, "french_kiss_with_assassin.msa", 0},
    {315, "french_kiss_with_sura.msa", 0},
    {316, "french_kiss_with_shaman.msa", 0},
    {309, "kiss_with_warrior.msa", 0},
    {310, "kiss_with_assassin.msa", 0},
    {311, "kiss_with_sura.msa", 0},
    {312, "kiss_with_shaman.msa", 0},
    {317, "slap_hit.msa", 0},
    {318, "slap_hit.msa", 0},
    {319, "slap_hit.msa", 0},
    {320, "slap_hit.msa", 0},
    {321, "slap_hurt.msa", 0},
    {322, "slap_hurt.msa", 0},
    {323, "slap_hurt.msa", 0},
    {324, "slap_hurt.msa", 0},
};

// In the wedding dress the character runs at a walk.
constexpr SMotionRow kWedding[] = {
    {MOTION_WAIT, "wait.msa", 0}, {MOTION_WALK, "walk.msa", 0}, {MOTION_RUN, "walk.msa", 0}};

// Used with an empty mode folder, since the folder in kIntroRaces already leads to the files.
constexpr SMotionRow kIntro[] = {
    {MOTION_INTRO_WAIT, "wait.msa", 0},
    {MOTION_INTRO_SELECTED, "selected.msa", 0},
    {MOTION_INTRO_NOT_SELECTED, "not_selected.msa", 0},
};

// The two races of a class lie 4 apart, the first under pc and the second under pc2: sura is 2 and
// 6. LoadClass relies on the same distance. The order of rows matters when a race cannot be
// selected, because InitData then stops and the rows after it are not handled.
constexpr SIntroRace kIntroRaces[] = {
    {0, "warrior_m.msm", "d:/drel work/pc/warrior/intro/"},
    {4, "warrior_w.msm", "d:/drel work/pc2/warrior/intro/"},
    {1, "assassin_w.msm", "d:/drel work/pc/assassin/intro/"},
    {5, "assassin_m.msm", "d:/drel work/pc2/assassin/intro/"},
    {2, "sura_m.msm", "d:/drel work/pc/sura/intro/"},
    {6, "sura_w.msm", "d:/drel work/pc2/sura/intro/"},
    {3, "shaman_w.msm", "d:/drel work/pc/shaman/intro/"},
    {7, "shaman_m.msm", "d:/drel work/pc2/shaman/intro/"},
};

// ---- Class skills: the skill number and its file name; a second name plays grade 0 ----

struct SSkillName {
  // Must stay between 1 and 25. A skill 26 at grade 0 would get motion 50 + 26 = 76, which is
  // already skill 1 at grade 1.
  uint16_t skill;
  const char* name;
  // Null means that grade 0 uses the plain name. Higher grades ignore this field and build on the
  // plain name with a number.
  const char* firstGradeName;
};

using SkillNames = std::array<SSkillName, 12>;

// All twelve rows must be filled: a row left out would be zeroed by the language, and its null
// name cannot be made into a string. The last row shows the top of the range: skill 21 at grade 3
// becomes motion 146 with the file noegeom_4.msa.
constexpr SkillNames kWarriorSkills = {{
    {1, "samyeon", nullptr},
    {2, "palbang", nullptr},
    {3, "jeongwi", nullptr},
    {4, "geomgyeong", nullptr},
    {5, "tanhwan", nullptr},
    {6, "gihyeol", nullptr},
    {16, "gigongcham", nullptr},
    {17, "gyeoksan", nullptr},
    {18, "daejin", nullptr},
    {19, "cheongeun", nullptr},
    {20, "geompung", nullptr},
    {21, "noegeom", nullptr},
}};

// The skill numbers are the same in each class table and the names differ. Motion 51 is amseup
// here and samyeon for the warrior, without a clash, because motions are registered for the
// selected race.
constexpr SkillNames kAssassinSkills = {{
    {1, "amseup", nullptr},
    {2, "gungsin", nullptr},
    {3, "charyun", nullptr},
    {4, "eunhyeong", nullptr},
    {5, "sangong", nullptr},
    {6, "seomjeon", nullptr},
    {16, "yeonsa", nullptr},
    {17, "gwangyeok", nullptr},
    {18, "hwajo", nullptr},
    {19, "gyeonggong", nullptr},
    {20, "dokgigung", nullptr},
    {21, "seomgwang", nullptr},
}};

// As an example, skill 20 takes motions 70, 95, 120 and 145 with the files tusok.msa, tusok_2.msa,
// tusok_3.msa and tusok_4.msa.
constexpr SkillNames kSuraSkills = {{
    {1, "swaeryeong", nullptr},
    {2, "yonggwon", nullptr},
    {3, "gwigeom", nullptr},
    {4, "gongpo", nullptr},
    {5, "jumagap", nullptr},
    {6, "pabeop", nullptr},
    {16, "maryeong", nullptr},
    {17, "hwayeom", nullptr},
    {18, "muyeong", nullptr},
    {19, "heuksin", nullptr},
    {20, "tusok", nullptr},
    {21, "mahwan", nullptr},
}};

// Six skills have another file at grade 0. Skill 4 gives motion 54 from hosin_target.msa, then 79
// from hosin_2.msa, so the plain hosin.msa is not registered at all.
constexpr SkillNames kShamanSkills = {{
    {1, "bipabu", nullptr},
    {2, "yongpa", nullptr},
    {3, "paeryong", nullptr},
    {4, "hosin", "hosin_target"},
    {5, "boho", "boho_target"},
    {6, "gicheon", "gicheon_target"},
    {16, "noejeon", nullptr},
    {17, "byeorak", nullptr},
    {18, "pokroe", nullptr},
    {19, "jeongeop", "jeongeop_target"},
    {20, "kwaesok", "kwaesok_target"},
    {21, "jeungryeok", "jeungryeok_target"},
}};

// A fifth grade would start at motion 50 + 25 * 4 + 1 = 151 and run into the guild skills, so
// raising this means moving those too.
constexpr uint16_t kSkillGradeCount = 4;
// The distance between the motions of one skill at neighbouring grades; it must stay at least as
// large as the highest skill number, now 21.
constexpr uint16_t kSkillGradeStep = 25;

// ---- Combos: motion indices of the slots by combo type ----

struct SComboSet {
  std::span<const uint16_t> types[3];
};

// These lists are read by position: the index is the combo slot and the value is the motion played
// there. They live as long as the program, which lets ComboMotions return views of them without
// copying.
constexpr uint16_t kComboSingle[] = {14};
constexpr uint16_t kComboType0[] = {14, 15, 16, 17};
constexpr uint16_t kComboType1[] = {14, 15, 16, 18, 20};
constexpr uint16_t kComboType2[] = {14, 15, 16, 18, 19, 17};
// Differs from kComboType2 only in the last slot, where 21 replaces 17; only the dual-hand table
// registers 21.
constexpr uint16_t kComboDualType2[] = {14, 15, 16, 18, 19, 21};

// Answers with an empty view for a mode or type that has no combo here. Horse modes fall into that
// case, since LoadPlayerClassMotionSet sets up their slots itself.
std::span<const uint16_t> ComboMotions(uint16_t mode, uint16_t type) {
  switch (mode) {
    case MOTION_MODE_GENERAL:
    case MOTION_MODE_BOW:
      return type == 0 ? std::span<const uint16_t>(kComboSingle) : std::span<const uint16_t>();
    case MOTION_MODE_ONEHAND_SWORD:
    case MOTION_MODE_TWOHAND_SWORD:
    case MOTION_MODE_FAN:
    case MOTION_MODE_BELL:
    case MOTION_MODE_DUALHAND_SWORD:
      // The slot count follows from the list chosen: four for type 0, five for type 1 and six for
      // type 2. A type above 2 has none.
      if (type == 0) return kComboType0;
      if (type == 1) return kComboType1;
      if (type == 2) return mode == MOTION_MODE_DUALHAND_SWORD ? kComboDualType2 : kComboType2;
      return {};
    default:
      return {};
  }
}

// ---- The classes ----

struct SWeaponMode {
  // Also decides the treatment in LoadPlayerClassMotionSet: the bow takes a path of its own, the
  // dual-hand sword gets the longer combo table, and other modes get the sword combos.
  uint16_t mode;
  const char* folder;
  Rows wait;
};

// Has no wait rows, unlike SWeaponMode: the loader registers the waits of plain riding under
// MOTION_MODE_HORSE, and only the horse bow's table brings others.
struct SHorseMode {
  uint16_t mode;
  const char* folder;
};

// Collects what differs between the classes, so that one loader serves all four. The spans and the
// skill reference point to the tables above and own nothing; a table used here must therefore have
// static storage.
struct SClass {
  const char* name;
  bool secondWait;  // a second general wait, weighted 70 to 30
  Rows generalExtras;
  const SkillNames& skills;
  std::span<const SWeaponMode> weapons;
  bool horseSplash;  // a second file of the horse charge
  std::span<const SHorseMode> horseWeapons;
  bool horseWeaponSplash;  // a splash strike with the weapon on horseback
  bool leftHand;           // a left-hand weapon
};

// Each folder ends in a slash because MakeMotionSetPath puts no separator between its parts.
constexpr SWeaponMode kWarriorWeapons[] = {
    {MOTION_MODE_ONEHAND_SWORD, "onehand_sword/", kWaitEven},
    {MOTION_MODE_TWOHAND_SWORD, "twohand_sword/", kWaitMostly},
};
// The only class with a bow or a dual-hand sword, and so the only one that reaches the special
// cases for these two modes in the weapon loop.
constexpr SWeaponMode kAssassinWeapons[] = {
    {MOTION_MODE_ONEHAND_SWORD, "onehand_sword/", kWaitMostly},
    {MOTION_MODE_DUALHAND_SWORD, "dualhand_sword/", kWaitMostly},
    {MOTION_MODE_BOW, "bow/", kWaitMostly},
};
constexpr SWeaponMode kSuraWeapons[] = {{MOTION_MODE_ONEHAND_SWORD, "onehand_sword/", kWaitOnly}};
constexpr SWeaponMode kShamanWeapons[] = {
    {MOTION_MODE_FAN, "fan/", kWaitOnly},
    {MOTION_MODE_BELL, "bell/", kWaitOnly},
};

// Both modes use the same file names from kHorseWeapon and, as the class has horseWeaponSplash
// set, the splash strike as well.
constexpr SHorseMode kWarriorHorse[] = {{MOTION_MODE_HORSE_ONEHAND_SWORD, "horse_onehand_sword/"},
                                        {MOTION_MODE_HORSE_TWOHAND_SWORD, "horse_twohand_sword/"}};
// The first two modes take the common horse weapon path with three chained strikes; the bow
// branches off to kHorseBow.
constexpr SHorseMode kAssassinHorse[] = {{MOTION_MODE_HORSE_ONEHAND_SWORD, "horse_onehand_sword/"},
                                         {MOTION_MODE_HORSE_DUALHAND_SWORD, "horse_dualhand_sword/"},
                                         {MOTION_MODE_HORSE_BOW, "horse_bow/"}};
constexpr SHorseMode kSuraHorse[] = {{MOTION_MODE_HORSE_ONEHAND_SWORD, "horse_onehand_sword/"}};
constexpr SHorseMode kShamanHorse[] = {{MOTION_MODE_HORSE_FAN, "horse_fan/"},
                                       {MOTION_MODE_HORSE_BELL, "horse_bell/"}};

// Indexed with the numeric value of EPlayerClass, so the rows must stand in the order of that
// enumeration, and a new class needs its row at the matching place. The values after the name
// follow the field order of SClass; several are plain booleans, which the compiler will not tell
// apart if two are swapped.
const SClass kClasses[] = {
    {"warrior", true, kGeneralExtrasWithWait, kWarriorSkills, kWarriorWeapons, false, kWarriorHorse, true,
     false},
    {"assassin", true, kGeneralExtrasWithWait, kAssassinSkills, kAssassinWeapons, false, kAssassinHorse, true,
     true},
    {"sura", false, kGeneralExtras, kSuraSkills, kSuraWeapons, true, kSuraHorse, false, false},
    {"shaman", false, kGeneralExtras, kShamanSkills, kShamanWeapons, true, kShamanHorse, false, true},
};

// ---- Effects, projectiles and sounds ----

constexpr const char* kEffectRoot = "d:/drel work/effect/";
// Joined directly with the file of a row, so it keeps its final slash and the rows begin without
// one. Rows below it may lead into effect/ as well as into the class folders under pc/.
constexpr const char* kAssetRoot = "d:/drel work/";
constexpr const char* kSwordGlowFolder = "D:/drel work/pc/common/effect/sword/";
constexpr const char* kArmourGlowFolder = "d:/drel work/pc/common/effect/armor/";

// Under the effect folder unless the file begins with the asset root.
constexpr SEffectRow kStartupEffects[] = {
    {0, "", "etc/dust/dust.mse"},
    {228, "", "etc/dust/running_dust.mse"},
    {2, "", "hit/blow_1/blow_1_low.mse"},
    {13, "", "etc/recuperation/drugup_red.mse"},
    {14, "", "etc/recuperation/drugup_blue.mse"},
    {15, "", "etc/recuperation/drugup_green.mse"},
    {16, "", "etc/recuperation/drugup_purple.mse"},
    {269, "", "etc/recuperation/autodrugup_red.mse"},
    {270, "", "etc/recuperation/autodrugup_blue.mse"},
    {271, "", "etc/buff/buff_item1.mse"},
    {272, "", "etc/buff/buff_item2.mse"},
    {273, "", "etc/buff/buff_item3.mse"},
    {274, "", "etc/buff/buff_item4.mse"},
    {18, "Bip01", "hit/gwantong.mse"},
    {21, "", "etc/firecracker/newyear_firecracker.mse"},
    {22, "", "etc/firecracker/paing_i.mse"},
    {221, "", "etc/click/click_select.mse"},
    {222, "", "etc/click/click_glow_select.mse"},
    {1, "Bip01 Head", "etc/stun/stun.mse"},
    {17, "Bip01 R Hand", "hit/critical.mse"},
    {253, "", "affect/damagevalue/target.mse"},
    {254, "", "affect/damagevalue/nontarget.mse"},
    {255, "", "affect/damagevalue/damage.mse"},
    {256, "", "affect/damagevalue/damage_1.mse"},
    {257, "", "affect/damagevalue/poison.mse"},
    {258, "", "affect/damagevalue/miss.mse"},
    {259, "", "affect/damagevalue/target_miss.mse"},
    {264, "", "season1/effect/paymessage_warning.mse"},
    {265, "", "season1/effect/paymessage_decide.mse"},
    {266, "", "hit/percent_damage1.mse"},
    {267, "", "hit/percent_damage2.mse"},
    {268, "", "hit/percent_damage3.mse"},
};

// The two pay messages are named as they stand, outside the effect folder.
bool OutsideEffectRoot(const SEffectRow& row) { return row.index == 264 || row.index == 265; }

// Under the asset root.
constexpr SEffectRow kGameEffects[] = {
    {9, "Bip01", "effect/etc/appear_die/monster_appear.mse"},
    {10, "Bip01", "effect/etc/appear_die/monster_die.mse"},
    {224, "Bip01", "effect/etc/empire/empire_A.mse"},
    {225, "Bip01", "effect/etc/empire/empire_B.mse"},
    {226, "Bip01", "effect/etc/empire/empire_C.mse"},
    {30, "Bip01", "effect/hit/blow_poison/poison_loop.mse"},
    {55, "Bip01", "effect/hit/blow_flame/flame_loop.mse"},
    {3, "equip_right_hand", "effect/hit/blow_flame/flame_3_weapon.mse"},
    {24, "equip_right_hand", "pc/warrior/effect/geom_sword_loop.mse"},
    {25, "equip_right_hand", "pc/warrior/effect/geom_spear_loop.mse"},
    {6, "equip_right", "effect/hit/blow_electric/light_1_weapon.mse"},
    {32, "Bip01 Head", "effect/etc/stun/stun_loop.mse"},
    {59, "Bip01 Head", "pc/sura/effect/pabeop_loop.mse"},
    {46, "Bip01 R Finger2", "pc/sura/effect/gwigeom_loop.mse"},
    {56, "Bip01 R Hand", "pc/shaman/effect/6gicheon_hand.mse"},
    {57, "Bip01 L Hand", "pc/shaman/effect/jeungryeok_hand.mse"},
    {4, "", "effect/hit/blow_flame/flame_3_blow.mse"},
    {5, "", "effect/hit/blow_flame/flame_3_body.mse"},
    {7, "", "effect/hit/blow_electric/light_1_blow.mse"},
    {8, "", "effect/hit/blow_electric/light_1_body.mse"},
    {11, "", "effect/etc/levelup_1/level_up.mse"},
    {12, "", "effect/etc/skillup/skillup_1.mse"},
    {31, "", "effect/affect/slow.mse"},
    {33, "", "effect/etc/ready/ready.mse"},
    {43, "", "pc/warrior/effect/gyeokgongjang_loop.mse"},
    {60, "", "pc/warrior/effect/gyeokgongjang_loop.mse"},
    {44, "", "pc/assassin/effect/gyeonggong_loop.mse"},
    {47, "", "pc/sura/effect/fear_loop.mse"},
    {48, "", "pc/sura/effect/jumagap_loop.mse"},
    {49, "", "pc/shaman/effect/3hosin_loop.mse"},
    {50, "", "pc/shaman/effect/boho_loop.mse"},
    {51, "", "pc/shaman/effect/10kwaesok_loop.mse"},
    {52, "", "pc/sura/effect/heuksin_loop.mse"},
    {53, "", "pc/sura/effect/muyeong_loop.mse"},
    {62, "", "effect/etc/guild_war_flag/flag_red.mse"},
    {63, "", "effect/etc/guild_war_flag/flag_blue.mse"},
    {64, "", "effect/etc/guild_war_flag/flag_yellow.mse"},
    {92, "", "effect/etc/emoticon/sweat.mse"},
    {93, "", "effect/etc/emoticon/money.mse"},
    {94, "", "effect/etc/emoticon/happy.mse"},
    {95, "", "effect/etc/emoticon/love_s.mse"},
    {96, "", "effect/etc/emoticon/love_l.mse"},
    {97, "", "effect/etc/emoticon/angry.mse"},
    {98, "", "effect/etc/emoticon/aha.mse"},
    {99, "", "effect/etc/emoticon/gloom.mse"},
    {100, "", "effect/etc/emoticon/sorry.mse"},
    {101, "", "effect/etc/emoticon/!_mix_back.mse"},
    {102, "", "effect/etc/emoticon/question.mse"},
    {103, "", "effect/etc/emoticon/fish.mse"},
};

// Under the sword glow folder.
constexpr SEffectRow kWeaponGlows[] = {
    {230, "PART_WEAPON", "sword_7.mse"},        {231, "PART_WEAPON", "sword_8.mse"},
    {232, "PART_WEAPON", "sword_9.mse"},        {233, "PART_WEAPON_LEFT", "sword_7_b.mse"},
    {234, "PART_WEAPON_LEFT", "sword_8_b.mse"}, {235, "PART_WEAPON_LEFT", "sword_9_b.mse"},
    {236, "PART_WEAPON", "sword_7_f.mse"},      {237, "PART_WEAPON", "sword_8_f.mse"},
    {238, "PART_WEAPON", "sword_9_f.mse"},      {239, "PART_WEAPON", "sword_7_s.mse"},
    {240, "PART_WEAPON", "sword_8_s.mse"},      {241, "PART_WEAPON", "sword_9_s.mse"},
    {242, "PART_WEAPON_LEFT", "sword_7_s.mse"}, {243, "PART_WEAPON_LEFT", "sword_8_s.mse"},
    {244, "PART_WEAPON_LEFT", "sword_9_s.mse"},
};

// The effect a game master carries, from the locale folder.
constexpr uint32_t kGameMasterEffect = 27;

// Under the armour glow folder.
constexpr SEffectRow kArmourGlows[] = {
    {245, "Bip01", "armor_7.mse"},      {246, "Bip01", "armor_8.mse"},     {247, "Bip01", "armor_9.mse"},
    {248, "Bip01", "armor-4-2-1.mse"},  {249, "Bip01", "armor-4-2-2.mse"}, {250, "Bip01", "armor-5-1.mse"},
    {251, "Bip01", "armor_7th_01.mse"},
};

// Under the asset root.
constexpr SFlyRow kFlyData[] = {
    {1, 0, "effect/etc/gathering/ga_piece_yellow_small2.msf"},
    {2, 0, "effect/etc/gathering/ga_piece_red_small.msf"},
    {3, 0, "effect/etc/gathering/ga_piece_red_big.msf"},
    {4, 0, "effect/etc/gathering/ga_piece_blue_warrior_small.msf"},
    {5, 0, "effect/etc/gathering/ga_piece_blue_small.msf"},
    {6, 0, "effect/etc/gathering/ga_piece_blue_big.msf"},
    {7, 1, "effect/etc/firecracker/firecracker_1.msf"},
    {8, 1, "effect/etc/firecracker/firecracker_2.msf"},
    {9, 1, "effect/etc/firecracker/firecracker_3.msf"},
    {10, 1, "effect/etc/firecracker/firecracker_4.msf"},
    {11, 1, "effect/etc/firecracker/firecracker_5.msf"},
    {12, 1, "effect/etc/firecracker/firecracker_6.msf"},
    {13, 1, "effect/etc/firecracker/firecracker_xmas.msf"},
    {14, 0, "pc/shaman/effect/pokroe.msf"},
    {15, 0, "effect/etc/gathering/ga_piece_red_smallest.msf"},
    {16, 2, "pc/sura/effect/muyeong_fly.msf"},
    {17, 0, "pc/assassin/effect/arrow_02.msf"},
};

// Here the plain drop sound is 1, while kDropSounds has it at 0. The armour, weapon, bow and ring
// sounds are likewise one higher here than there, so rows cannot be copied between the two tables
// unchanged.
constexpr SSoundRow kUseSounds[] = {
    {1, "sound/ui/drop.wav"},
    {5, "sound/ui/equip_ring_amulet.wav"},
    {2, "sound/ui/equip_metal_armor.wav"},
    {4, "sound/ui/equip_bow.wav"},
    {3, "sound/ui/equip_metal_weapon.wav"},
    {6, "sound/ui/eat_potion.wav"},
    {7, "sound/ui/potal_scroll.wav"},
};

// Has no counterpart to the potion and scroll sounds of kUseSounds, and its numbers run from 0 to
// 4.
constexpr SSoundRow kDropSounds[] = {
    {0, "sound/ui/drop.wav"},
    {4, "sound/ui/equip_ring_amulet.wav"},
    {1, "sound/ui/equip_metal_armor.wav"},
    {3, "sound/ui/equip_bow.wav"},
    {2, "sound/ui/equip_metal_weapon.wav"},
};

// ---- The class routine ----

void RegisterRows(IPlayerMotionSetServices& services, uint16_t mode, const std::string& folder,
                  const char* modeFolder, Rows rows) {
  // Rows are registered in table order. That order counts where a motion repeats, because
  // SetMotionRandomWeight later addresses the first general wait by its position 0.
  for (const SMotionRow& row : rows)
    services.RegisterMotionData(mode, row.motion, MakeMotionSetPath(folder, modeFolder, row.file),
                                row.percentage);
}

// Reserves exactly as many slots as are then filled. For a one-hand sword and type 1 it reserves
// five and sets slots 0 to 4 to motions 14, 15, 16, 18 and 20. An empty list still makes the
// reservation, with a count of 0, and registers nothing.
void SetUpCombo(IPlayerMotionSetServices& services, uint16_t mode, uint16_t type) {
  const std::span<const uint16_t> motions = ComboMotions(mode, type);
  services.ReserveComboAttack(mode, type, uint32_t(motions.size()));
  for (size_t slot = 0; slot < motions.size(); ++slot)
    services.RegisterCombo(mode, type, uint32_t(slot), motions[slot]);
}

// The six guild skills, then the class's skills grade by grade: grade g of skill n plays motion
// 50 + 25g + n, from the skill's name and "_<g + 1>" (grade 0: the name alone, or its second name).
void RegisterSkills(IPlayerMotionSetServices& services, const std::string& folder, const SkillNames& skills) {
  // Guild skills have no grades, so they go through the plain row routine, with the same skill
  // folder as the class skills.
  RegisterRows(services, MOTION_MODE_GENERAL, folder, "skill/", kGuildSkills);
  for (uint16_t grade = 0; grade < kSkillGradeCount; ++grade)
    for (const SSkillName& skill : skills) {
      // The file number is one above the grade, so grade 1 reads "_2" and grade 3 reads "_4"; no
      // file ends in "_1".
      const std::string file =
          grade == 0 ? std::string(skill.firstGradeName ? skill.firstGradeName : skill.name) + ".msa"
                     : std::string(skill.name) + "_" + std::to_string(grade + 1) + ".msa";
      // The sum is worked out as int and narrowed back; with the present tables it stays between
      // 51 and 146, far inside 16 bits.
      services.RegisterMotionData(MOTION_MODE_GENERAL,
                                  uint16_t(MOTION_SKILL + kSkillGradeStep * grade + skill.skill),
                                  MakeMotionSetPath(folder, "skill/", file.c_str()), 0);
    }
}

// Fills both races of a class: class number 2 gives races 2 and 6, the pair that kIntroRaces lists
// for sura. The second load is tried even when the first found no race data.
void LoadClass(EPlayerClass playerClass, const std::string& firstFolder, const std::string& secondFolder) {
  IPlayerMotionSetServices& services = GetPlayerMotionSetServices();
  const uint32_t race = uint32_t(playerClass);
  LoadPlayerClassMotionSet(services, playerClass, race, firstFolder);
  LoadPlayerClassMotionSet(services, playerClass, race + 4, secondFolder);
}

// ---- Methods ----

PyObject* cpsmInitData(PyObject*, PyObject*) {
  // Sets the dust distances, registers the startup effects and then creates the races. The class
  // methods create no race themselves, so on a fresh start this has to run before them.
  IPlayerMotionSetServices& services = GetPlayerMotionSetServices();
  services.SetDustGap(250.0f);
  services.SetHorseDustGap(500.0f);
  for (const SEffectRow& row : kStartupEffects) {
    // Rows 264 and 265 keep their file as written; the others get the effect root, so row 0
    // becomes d:/drel work/effect/etc/dust/dust.mse.
    const std::string file = OutsideEffectRoot(row) ? row.file : std::string(kEffectRoot) + row.file;
    services.RegisterCharacterEffect(row.index, row.bone, file, true);
  }
  // Creating comes before selecting, and both before the script and the motions, since those calls
  // act on the selected race.
  for (const SIntroRace& intro : kIntroRaces) {
    services.CreateRace(intro.race);
    services.SelectRace(intro.race);
    // Ends the whole loop, unlike the damaged script below, which costs only its own race. The
    // method still returns None.
    if (!services.HasSelectedRaceData()) break;
    if (!services.LoadRaceData(intro.script)) {
      // That race alone goes without its intro motions: a damaged script takes no other race away, and
      // each damaged one is named.
      SysErrFormat("cpsm.InitData: the race script %s cannot be read", intro.script);
      // Called in addition to the log line, so the damage is both logged and reported before the
      // loop moves on to the next race.
      ReportDamagedGameFile(intro.script);
      continue;
    }
    // Reached only when the script was read. The mode is registered before its rows, the order
    // kept for every mode in this code.
    services.RegisterMotionMode(MOTION_MODE_GENERAL);
    RegisterRows(services, MOTION_MODE_GENERAL, intro.folder, "", kIntro);
  }
  return PyReturnNone();
}

PyObject* cpsmLoadGameSound(PyObject*, PyObject*) {
  IPlayerMotionSetServices& services = GetPlayerMotionSetServices();
  for (const SSoundRow& row : kUseSounds) services.SetUseSoundFileName(row.index, row.file);
  for (const SSoundRow& row : kDropSounds) services.SetDropSoundFileName(row.index, row.file);
  return PyReturnNone();
}

// Adds the effects needed in play to those from InitData. As the tables share no effect number,
// their order here does not matter and none replaces a startup effect.
PyObject* cpsmLoadGameEffect(PyObject*, PyObject*) {
  IPlayerMotionSetServices& services = GetPlayerMotionSetServices();
  // Goes through RegisterPlayerEffect, not RegisterCharacterEffect, so this 0 is passed to a
  // different call from the dust effect 0 of kStartupEffects.
  services.RegisterPlayerEffect(0, "d:/drel work/effect/etc/click/click.mse", true);
  for (const SEffectRow& row : kGameEffects)
    services.RegisterCharacterEffect(row.index, row.bone, std::string(kAssetRoot) + row.file, false);
  for (const SEffectRow& row : kWeaponGlows)
    services.RegisterCharacterEffect(row.index, row.bone, std::string(kSwordGlowFolder) + row.file, false);
  // The locale path is read when this method runs, so it has to be set by then. The slash is added
  // here, in contrast to the fixed roots, which bring their own.
  services.RegisterCharacterEffect(kGameMasterEffect, "Bip01", services.GetLocalePath() + "/effect/gm.mse",
                                   false);
  for (const SEffectRow& row : kArmourGlows)
    services.RegisterCharacterEffect(row.index, row.bone, std::string(kArmourGlowFolder) + row.file, false);
  for (const SFlyRow& row : kFlyData)
    services.RegisterIndexFlyData(row.index, row.kind, std::string(kAssetRoot) + row.file);
  return PyReturnNone();
}

// Loads both warrior races in one call. The four class methods are independent of each other, so
// scripts may call them in whatever order they like.
PyObject* cpsmLoadGameWarrior(PyObject*, PyObject*) {
  LoadClass(EPlayerClass::Warrior, "d:/drel work/pc/warrior/", "d:/drel work/pc2/warrior/");
  return PyReturnNone();
}

PyObject* cpsmLoadGameAssassin(PyObject*, PyObject*) {
  LoadClass(EPlayerClass::Assassin, "d:/drel work/pc/assassin/", "d:/drel work/pc2/assassin/");
  return PyReturnNone();
}

PyObject* cpsmLoadGameSura(PyObject*, PyObject*) {
  LoadClass(EPlayerClass::Sura, "d:/drel work/pc/sura/", "d:/drel work/pc2/sura/");
  return PyReturnNone();
}

PyObject* cpsmLoadGameShaman(PyObject*, PyObject*) {
  LoadClass(EPlayerClass::Shaman, "d:/drel work/pc/shaman/", "d:/drel work/pc2/shaman/");
  return PyReturnNone();
}

// Skills come with the class routines; the method stays for the scripts that call it.
PyObject* cpsmLoadGameSkill(PyObject*, PyObject*) { return PyReturnNone(); }

// The strings are the names scripts call, so renaming one breaks its callers. METH_VARARGS passes
// an argument tuple that the methods never read, so surplus arguments raise no error. The row of
// nulls ends the table and must stay last.
PyMethodDef g_methods[] = {
    {"InitData", cpsmInitData, METH_VARARGS, nullptr},
    {"LoadGameSound", cpsmLoadGameSound, METH_VARARGS, nullptr},
    {"LoadGameEffect", cpsmLoadGameEffect, METH_VARARGS, nullptr},
    {"LoadGameWarrior", cpsmLoadGameWarrior, METH_VARARGS, nullptr},
    {"LoadGameAssassin", cpsmLoadGameAssassin, METH_VARARGS, nullptr},
    {"LoadGameSura", cpsmLoadGameSura, METH_VARARGS, nullptr},
    {"LoadGameShaman", cpsmLoadGameShaman, METH_VARARGS, nullptr},
    {"LoadGameSkill", cpsmLoadGameSkill, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// The -1 tells Python that the module keeps its state in globals and does not support several
// sub-interpreters. Python goes on using this definition and the method table while the module
// exists, which is why both are static.
PyModuleDef g_module = {
    PyModuleDef_HEAD_INIT, "cpsm", nullptr, -1, g_methods, nullptr, nullptr, nullptr, nullptr};

}  // namespace

// Joins the parts as they are, so both folders need their final slash: "d:/drel work/pc/sura/",
// "skill/" and "tusok_2.msa" give one path. For no mode folder pass an empty string, not null. A
// path of exactly kMaxMotionPathLength passes silently; a longer one is logged but returned uncut.
std::string MakeMotionSetPath(const std::string& folder, const char* modeFolder, const char* file) {
  std::string path = folder + modeFolder + file;
  if (path.size() > kMaxMotionPathLength)
    SysErrFormat("MakeMotionSetPath(%s) - longer than %zu characters, registered whole", path.c_str(),
                 kMaxMotionPathLength);
  return path;
}

// Fills one race completely: general motions, skills, actions, weapons, fishing, horse and
// attaching bones. The caller picks the race and folder, and playerClass picks the row of
// kClasses; the two must belong together, because the bone at the end is chosen from the race
// number.
void LoadPlayerClassMotionSet(IPlayerMotionSetServices& services, EPlayerClass playerClass, uint32_t race,
                              const std::string& raceFolder) {
  const SClass& c = kClasses[size_t(playerClass)];
  services.SelectRace(race);
  // Without race data there is nothing for the later calls to act on, so the race is left out
  // quietly and the caller goes on.
  if (!services.HasSelectedRaceData()) return;
  services.RegisterMotionMode(MOTION_MODE_GENERAL);
  RegisterRows(services, MOTION_MODE_GENERAL, raceFolder, "general/", kGeneral);

  // A first wait that did not register (its file is damaged, and named) has no weight to set; the class's
  // other motions are registered all the same.
  if (c.secondWait) services.SetMotionRandomWeight(MOTION_MODE_GENERAL, MOTION_WAIT, 0, 70);
  // Must follow the weight change above: it touches the wait at position 0, which kGeneral
  // registered, and wait_1.msa then joins with 30, making 70 + 30 = 100.
  RegisterRows(services, MOTION_MODE_GENERAL, raceFolder, "general/", c.generalExtras);

  RegisterSkills(services, raceFolder, c.skills);

  // The general mode has only type 0, with the single motion 14.
  SetUpCombo(services, MOTION_MODE_GENERAL, 0);

  services.RegisterMotionMode(MOTION_MODE_GENERAL);
  RegisterRows(services, MOTION_MODE_GENERAL, raceFolder, "action/", kActions);
  services.RegisterMotionMode(MOTION_MODE_WEDDING_DRESS);
  RegisterRows(services, MOTION_MODE_WEDDING_DRESS, raceFolder, "action/", kActions);
  // Wait, walk and run come from the wedding folder, while the actions just registered are the
  // same files as in the general mode.
  RegisterRows(services, MOTION_MODE_WEDDING_DRESS, raceFolder, "wedding/", kWedding);

  for (const SWeaponMode& weapon : c.weapons) {
    services.RegisterMotionMode(weapon.mode);
    RegisterRows(services, weapon.mode, raceFolder, weapon.folder, weapon.wait);
    RegisterRows(services, weapon.mode, raceFolder, weapon.folder, kWeaponMoves);
    // The bow leaves the loop early: it has no chained files, and types 1 and 2 would give it only
    // empty combos.
    if (weapon.mode == MOTION_MODE_BOW) {
      RegisterRows(services, weapon.mode, raceFolder, weapon.folder, kBowAttack);
      SetUpCombo(services, weapon.mode, 0);
      continue;
    }
    RegisterRows(services, weapon.mode, raceFolder, weapon.folder,
                 weapon.mode == MOTION_MODE_DUALHAND_SWORD ? Rows(kDualHandCombos) : Rows(kSwordCombos));
    // All three types are set up for each melee weapon. On the dual-hand sword this makes four,
    // five and six slots, the last ending in motion 21.
    for (uint16_t type = 0; type < 3; ++type) SetUpCombo(services, weapon.mode, type);
  }

  services.RegisterMotionMode(MOTION_MODE_FISHING);
  RegisterRows(services, MOTION_MODE_FISHING, raceFolder, "fishing/", kFishing);
  services.RegisterMotionMode(MOTION_MODE_HORSE);
  RegisterRows(services, MOTION_MODE_HORSE, raceFolder, "horse/", kHorse);
  if (c.horseSplash) RegisterRows(services, MOTION_MODE_HORSE, raceFolder, "horse/", kHorseSplash);

  for (const SHorseMode& horse : c.horseWeapons) {
    services.RegisterMotionMode(horse.mode);
    if (horse.mode == MOTION_MODE_HORSE_BOW) {
      // Three slots as on every horse weapon, but the bow shoots only the first.
      RegisterRows(services, horse.mode, raceFolder, horse.folder, kHorseBow);
      services.ReserveComboAttack(horse.mode, 0, 3);
      services.RegisterCombo(horse.mode, 0, 0, MOTION_COMBO_ATTACK_1);
      continue;
    }
    // Slots 0, 1 and 2 below play 14, 15 and 16 from this table. Only type 0 exists on horseback.
    RegisterRows(services, horse.mode, raceFolder, horse.folder, kHorseWeapon);
    if (c.horseWeaponSplash) RegisterRows(services, horse.mode, raceFolder, horse.folder, kHorseWeaponSplash);
    services.ReserveComboAttack(horse.mode, 0, 3);
    for (uint16_t slot = 0; slot < 3; ++slot)
      services.RegisterCombo(horse.mode, 0, slot, uint16_t(14 + slot));
  }

  // The low two bits of the race give the class, because its two races lie 4 apart: 4 & 3 is 0, a
  // warrior, who holds the weapon at equip_right_hand, while 5 & 3 is 1 and takes equip_right.
  services.RegisterAttachingBoneName(1, (race & 3) == 0 ? "equip_right_hand" : "equip_right");
  // Set for assassin and shaman only; for the other classes no bone is named for part 3.
  if (c.leftHand) services.RegisterAttachingBoneName(3, "equip_left");
}

// Passes the address of the static definition on and returns whatever the registration gives back,
// so a failure there reaches the caller unchanged.
PyObject* initcpsm() { return PyRegisterEngineModule(&g_module); }
