/*
 * Feeds motion scripts, put together as text and served from memory, to CRaceMotionData and checks
 * which ones load and what the record then holds. Scripts come from a shared head followed by
 * section strings, and events are read back through a typed accessor. Other tests send event
 * records through their own writers and back through the loader, sort motion indices into types,
 * and check that a recycled record is blank. A CRaceFiles object must be alive, with its files
 * added, before a script is loaded.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "actor/MotionEvent.h"
#include "actor/RaceMotionData.h"
#include "actor/tests/RaceFixtures.h"
#include "core/SafeNumbers.h"
#include "effect/PhysicsObject.h"

using namespace NMotionEvent;
using actor_test::CErrorLines;
using actor_test::CRaceFiles;
using actor_test::Printed;

namespace {

// Lies below the asset root, so its sound script is looked for at sound/monster/wolf/attack.mss.
const char* kPath = "d:/drel work/monster/wolf/attack.msa";
// Holds the two keys a script cannot do without; the section table shows that leaving out either
// one fails the load.
const std::string kHead = "MotionFileName \"d:/drel work/monster/wolf/attack.gr2\"\nMotionDuration 1.5\n";

// The body has to end with a newline so that the closing brace gets its own line. Index 0 is
// written as Event00. The longest name takes 11 characters, 10 digits, 3 more characters and the
// terminator, 25 bytes, so the buffer of 32 holds it.
std::string Event(uint32_t index, const std::string& body) {
  char name[32];
  std::snprintf(name, sizeof(name), "Group Event%02u\n{\n", index);
  return name + body + "}\n";
}

// The count is written as given and not taken from the events, so that a test can make the two
// disagree.
std::string EventGroup(uint32_t count, const std::string& events) {
  return "Group MotionEventData\n{\nMotionEventDataCount " + std::to_string(count) + "\n" + events + "}\n";
}

// Takes a record from the pool and gives it back at the end of the scope, also when an ASSERT
// leaves the test early. It must not be copied, as both copies would return the same record.
struct SMotion {
  CRaceMotionData* data = CRaceMotionData::New();
  ~SMotion() { CRaceMotionData::Delete(data); }
  template <typename T>
  const T& EventAt(uint32_t index) const {
    const SMotionEventData* event = nullptr;
    EXPECT_TRUE(data->GetMotionEventDataPointer(index, &event));
    // The cast is unchecked: the caller must name the struct that belongs to the event type at
    // this index. That is why the tests assert the event count first.
    return static_cast<const T&>(*event);
  }
};

}  // namespace

// A head without sections loads and leaves everything optional switched off, with a loop count of
// 0 rather than the -1 of a loop that gives no count.
TEST(MotionScript, BareScriptHasNoSectionsAndReadsItsSoundScript) {
  CRaceFiles files;
  files.Add(kPath, kHead);
  // One file name is quoted and the other bare, and both must be accepted. The file sits at the
  // path derived from the script's own path.
  files.Add("sound/monster/wolf/attack.mss", "SoundDataCount 2\nSoundData00 0.5 \"wolf/bite.wav\"\nSoundData01 1.0 howl.wav\n");
  SMotion motion;
  ASSERT_TRUE(motion.data->LoadMotionData(kPath));
  EXPECT_EQ(motion.data->GetMotionFileName(), "d:/drel work/monster/wolf/attack.gr2");
  EXPECT_FLOAT_EQ(motion.data->GetDuration(), 1.5f);
  EXPECT_FALSE(motion.data->HasLoop());
  EXPECT_FALSE(motion.data->HasComboInput());
  EXPECT_FALSE(motion.data->HasAttackingData());
  EXPECT_FALSE(motion.data->IsAccumulationMotion());
  EXPECT_EQ(motion.data->GetLoopCount(), 0);
  EXPECT_EQ(motion.data->GetMotionEventDataCount(), 0u);
  EXPECT_EQ(motion.data->GetSoundScriptFileName(), "sound/monster/wolf/attack.mss");
  ASSERT_EQ(motion.data->GetSoundInstances().size(), 2u);
  // The time of 0.5 s becomes frame 29, not 30, and 1.0 s becomes 59. The event tests below expect
  // the same for these times.
  EXPECT_EQ(motion.data->GetSoundInstances()[0].frame, 29u);
  EXPECT_EQ(motion.data->GetSoundInstances()[0].fileName, "wolf/bite.wav");
  EXPECT_EQ(motion.data->GetSoundInstances()[1].frame, 59u);
}

// Besides the root, the extension is checked: only the one in the last path part is replaced, so
// the folder b.c keeps its dot, and a script without an extension gets .mss added.
TEST(MotionScript, SoundScriptPathFollowsTheScriptPath) {
  struct SCase {
    const char* script;
    const char* sound;
  };
  // Below the asset root the root is left out, in any case and with either separator; a script outside
  // it (a season folder, a local race) keeps its whole path under "sound/".
  const SCase cases[] = {
      {"d:/drel work/a/b/c.msa", "sound/a/b/c.mss"},
      {"D:\\Drel Work\\a\\b.c\\d.msa", "sound/a\\b.c\\d.mss"},
      {"d:/drel work/a/noext", "sound/a/noext.mss"},
      {"season1/npc/guard/wait.msa", "sound/season1/npc/guard/wait.mss"},
      {"w.msa", "sound/w.mss"},
  };
  // No sound script is added for these paths and the load still has to succeed, so a missing one
  // is not an error. The derived name is kept all the same.
  for (const SCase& c : cases) {
    CRaceFiles files;
    files.Add(c.script, kHead);
    SMotion motion;
    ASSERT_TRUE(motion.data->LoadMotionData(c.script)) << c.script;
    EXPECT_EQ(motion.data->GetSoundScriptFileName(), c.sound) << c.script;
  }
}

namespace {

// The attack block with another push force in place of its own.
std::string WithForce(std::string attack, const std::string& force) {
  // The attack text must contain this exact line: if it is not found, replace is called with npos
  // and throws. The text is taken by value, so the shared block keeps its force of 3 for the other
  // cases.
  const std::string key = "ExternalForce 3\n";
  return attack.replace(attack.find(key), key.size(), "ExternalForce " + force + "\n");
}

// The motion's attack pushes a victim along x: a push, however strong, reaches no further than the
// world's bound from where the victim stood.
void PushStaysInTheWorld(const CRaceMotionData& m) {
  // The victim starts at the origin, so the target's x is the distance pushed. The lower bound of
  // 1000 makes sure that a huge force is limited and not simply dropped.
  CPhysicsObject push;
  push.SetDirection(1.0f, 0.0f, 0.0f);
  push.ApplyExternalForce({}, m.GetMotionAttackData().externalForce);
  EXPECT_GT(push.GetPushTarget().x, 1000.0f);
  EXPECT_LE(push.GetPushTarget().x, float(kWorldCoordinateLimit));
}

}  // namespace

// Runs each section alone after the head. An absent section is fine, but one that is present
// without a key it needs fails the whole script, as the loop without its end and the combo window
// without its limit show.
TEST(MotionScript, SectionsAndTheirFailures) {
  struct SCase {
    const char* name;
    std::string body;
    bool ok;
    // Null where the load result says enough, as in the cases that must fail.
    std::function<void(const CRaceMotionData&)> check;
  };
  // Left without its closing brace so that a case can add further keys before closing the group.
  const std::string loop = "Group LoopData\n{\nLoopStartTime 0.25\nLoopEndTime 0.75\n";
  // A complete block; cases that need a variation replace one line of it, so a failure can be
  // blamed on that line.
  const std::string attack =
      "Group AttackingData\n{\nAttackType 1\nHittingType 2\nStiffenTime 0.1\nInvisibleTime 0.2\nExternalForce 3\n"
      "MotionType 4\nAttackingStartTime 0.1\nAttackingEndTime 0.4\nWeaponLength 90\nAttackingBone \"Bip01 R Hand\"\n"
      "List HitPosition\n{\n0.1 1 2 3 4 5 6\n}\n}\n";
  const std::vector<SCase> cases = {
      {"no file name", "MotionDuration 1\n", false, nullptr},
      {"no duration", "MotionFileName a.gr2\n", false, nullptr},
      {"accumulation of three", kHead + "Accumulation 0 -120.5 3\n", true,
       [](const CRaceMotionData& m) {
         // The three numbers are x, y and z in that order, and a negative one is accepted.
         EXPECT_TRUE(m.IsAccumulationMotion());
         EXPECT_FLOAT_EQ(m.GetAccumulationPosition().y, -120.5f);
         EXPECT_FLOAT_EQ(m.GetAccumulationPosition().z, 3.0f);
       }},
      {"loop without a count", kHead + loop + "}\n", true,
       [](const CRaceMotionData& m) {
         // A loop group without MotionLoopCount gives -1, which sets it apart from a script with
         // no loop, and cancelling stays off unless the script turns it on.
         EXPECT_TRUE(m.HasLoop());
         EXPECT_EQ(m.GetLoopCount(), -1);
         EXPECT_FALSE(m.IsLoopCancelEnabled());
         EXPECT_FLOAT_EQ(m.GetLoopStartTime(), 0.25f);
         EXPECT_FLOAT_EQ(m.GetLoopEndTime(), 0.75f);
       }},
      {"loop with count and cancel", kHead + loop + "MotionLoopCount 3\nLoopCancelEnable 1\n}\n", true,
       [](const CRaceMotionData& m) {
         EXPECT_EQ(m.GetLoopCount(), 3);
         EXPECT_TRUE(m.IsLoopCancelEnabled());
       }},
      {"loop without its end", kHead + "Group LoopData\n{\nLoopStartTime 0.25\n}\n", false, nullptr},
      {"mixed case names", kHead + "group LOOPDATA\n{\nLoopStartTime 1\nLOOPENDTIME 2\n}\n", true,
       [](const CRaceMotionData& m) { EXPECT_FLOAT_EQ(m.GetLoopEndTime(), 2.0f); }},
      {"combo window", kHead + "Group ComboInputData\n{\nPreInputTime 0.1\nDirectInputTime 0.2\nInputLimitTime 0.3\n}\n",
       true,
       [](const CRaceMotionData& m) {
         EXPECT_TRUE(m.HasComboInput());
         EXPECT_FLOAT_EQ(m.GetPreInputTime(), 0.1f);
         EXPECT_FLOAT_EQ(m.GetDirectInputTime(), 0.2f);
         EXPECT_FLOAT_EQ(m.GetInputLimitTime(), 0.3f);
       }},
      {"combo window without its limit", kHead + "Group ComboInputData\n{\nPreInputTime 0.1\nDirectInputTime 0.2\n}\n",
       false, nullptr},
      {"attack data", kHead + attack, true,
       [](const CRaceMotionData& m) {
         EXPECT_TRUE(m.HasAttackingData());
         EXPECT_EQ(m.GetMotionAttackData().motionType, 4u);
         // One line in the HitPosition list makes one hit entry, and the bone named once in the
         // block is stored in that entry.
         ASSERT_EQ(m.GetMotionAttackData().hitData.size(), 1u);
         EXPECT_EQ(m.GetMotionAttackData().hitData[0].attackingBone, "Bip01 R Hand");
       }},
      {"attack data missing its hitting type", kHead + "Group AttackingData\n{\nStiffenTime 1\n}\n", false, nullptr},
      // A push without end or of no size would put the victim nowhere.
      {"attack data pushing infinitely far", kHead + WithForce(attack, "inf"), false, nullptr},
      {"attack data pushing out of range", kHead + WithForce(attack, "1e999"), false, nullptr},
      {"attack data pushing by no number", kHead + WithForce(attack, "nan"), false, nullptr},
      // A finite push of any size carries the victim no further than the world reaches.
      {"attack data pushing the largest float", kHead + WithForce(attack, "3.4e38"), true,
       PushStaysInTheWorld},
      {"attack data pushing a thousandth of it", kHead + WithForce(attack, "3.4e35"), true,
       PushStaysInTheWorld},
      {"event group without a count", kHead + "Group MotionEventData\n{\n" + Event(0, "MotionEventType 7\nStartingTime 0\n") + "}\n",
       true, [](const CRaceMotionData& m) { EXPECT_EQ(m.GetMotionEventDataCount(), 0u); }},
      {"two events, one group", kHead + EventGroup(2, Event(0, "MotionEventType 7\nStartingTime 0\n")), false, nullptr},
      {"unknown groups", kHead + "Group Something\n{\nKey 1\n}\n", true, nullptr},
  };
  // Files and record are made anew for each case, so no section can carry over. Among the event
  // cases, a group without a count loads with 0 events although it contains one, while a count of
  // 2 over a single event fails.
  for (const SCase& c : cases) {
    CRaceFiles files;
    files.Add(kPath, c.body);
    SMotion motion;
    EXPECT_EQ(motion.data->LoadMotionData(kPath), c.ok) << c.name;
    if (c.check) c.check(*motion.data);
  }
}

TEST(MotionScript, AccumulationOfTwoValuesFailsWithItsMessage) {
  CRaceFiles files;
  files.Add(kPath, kHead + "Accumulation 0 1\n");
  SMotion motion;
  // Has to exist before the load, as it collects the lines that are logged while it is alive.
  CErrorLines lines;
  EXPECT_FALSE(motion.data->LoadMotionData(kPath));
  // The message must name the script, since that is how someone finds the bad file among many. The
  // two numbers that could be read must not count as an accumulation.
  EXPECT_TRUE(lines.Has(std::string("CRaceMotionData::LoadMotionData: invalid accumulation in ") + kPath));
  EXPECT_FALSE(motion.data->IsAccumulationMotion());
}

TEST(MotionScript, MissingScriptFails) {
  CRaceFiles files;
  SMotion motion;
  EXPECT_FALSE(motion.data->LoadMotionData("d:/drel work/none.msa"));
}

// Types 7, 8 and 9 load with nothing but a type and a time. Types 0, 3 and 11 are refused, and one
// refused event fails the whole script.
TEST(MotionScript, EventTypesAndStartingFrames) {
  struct SCase {
    std::string type;
    std::string start;
    bool ok;
    uint32_t frame;
  };
  // The expected frames agree with dividing by 1/60 in float and cutting off the fraction: 0.01 s
  // is 0.6 of a frame and gives 0, 0.5 s falls just short of 30 and gives 29, while 0.1 and 0.3
  // come to 6 and 18. Negative times, 1e30 and nan cannot become a frame and are refused.
  const SCase cases[] = {
      {"7", "0.5", true, 29},  {"8", "0.1", true, 6},   {"9", "0.01", true, 0}, {"7", "1.0", true, 59},
      {"7", "0.3", true, 18},  {"7", "-0.1", false, 0}, {"3", "0", false, 0},   {"0", "0", false, 0},
      {"11", "0", false, 0},   {"7", "1e30", false, 0}, {"7", "nan", false, 0},
  };
  for (const SCase& c : cases) {
    CRaceFiles files;
    files.Add(kPath, kHead + EventGroup(1, Event(0, "MotionEventType " + c.type + "\nStartingTime " + c.start + "\n")));
    SMotion motion;
    ASSERT_EQ(motion.data->LoadMotionData(kPath), c.ok) << c.type << " at " << c.start;
    // A refused script has no event to look at, so the accessor must not be called for it.
    if (!c.ok) continue;
    const auto& event = motion.EventAt<SMotionEventData>(0);
    EXPECT_EQ(event.dwFrame, c.frame) << c.start;
    EXPECT_EQ(event.iType, uint32_t(std::stoul(c.type)));
  }
}

// An incomplete section fails a script, but an incomplete event does not: it stays in the list
// with defaults for what was absent, and the events after it are still read.
TEST(MotionScript, EventsWithMissingKeysAreKeptWithWhatTheyRead) {
  // Event 0 has no effect file or position, event 1 no range, and event 2 no key for hit
  // processing. Event 3 is complete, but its file name is in mixed case with backslashes.
  const std::string events =
      Event(0, "MotionEventType 1\nStartingTime 0.2\nAttachingEnable 1\nAttachingBoneName \"Bip01 Head\"\n") +
      Event(1, "MotionEventType 2\nStartingTime 0.3\nDuringTime 0.5\nPower 4\n") +
      Event(2, "MotionEventType 4\nStartingTime 0.4\nDuringTime 0.5\nHittingType 1\nStiffenTime 0\nInvisibleTime 0\n"
               "ExternalForce 0\nCollisionType 0\nSphereDataCount 0\n") +
      Event(3, "MotionEventType 1\nStartingTime 0\nAttachingEnable 0\nAttachingBoneName x\nEffectFileName "
               "\"D:\\Drel Work\\Effect\\Hit.MSE\"\nEffectPosition 1 2 3\n");
  CRaceFiles files;
  files.Add(kPath, kHead + EventGroup(4, events));
  SMotion motion;
  ASSERT_TRUE(motion.data->LoadMotionData(kPath));
  ASSERT_EQ(motion.data->GetMotionEventDataCount(), 4u);

  const auto& effect = motion.EventAt<SMotionEventDataEffect>(0);
  EXPECT_EQ(effect.isAttaching, 1);
  EXPECT_EQ(effect.strAttachingBoneName, "Bip01 Head");
  // Without a file name the effect index must be 0 as well, so that it does not point at some
  // effect. The keys that were read before the gap are kept.
  EXPECT_EQ(effect.strEffectFileName, "");
  EXPECT_EQ(effect.dwEffectIndex, 0u);
  EXPECT_EQ(effect.dwFrame, 12u);

  const auto& waving = motion.EventAt<SMotionEventDataScreenWaving>(1);
  EXPECT_EQ(waving.iPower, 4);
  // The missing range is 0, while the duration and power around it keep their values.
  EXPECT_EQ(waving.iAffectingRange, 0);
  EXPECT_FLOAT_EQ(waving.fDurationTime, 0.5f);

  const auto& attack = motion.EventAt<SMotionEventDataAttack>(2);
  // Hit processing is on when the script does not mention it, so scripts without that key still
  // hit.
  EXPECT_EQ(attack.isEnableHitProcess, 1);
  EXPECT_TRUE(motion.data->HasAttackEvent());

  // File names are kept with "/" and in lower case, under the effect manager's key.
  const auto& named = motion.EventAt<SMotionEventDataEffect>(3);
  EXPECT_EQ(named.strEffectFileName, "d:/drel work/effect/hit.mse");
  // The spelling from the script gives the same key as the stored one, so either form leads to the
  // same effect.
  EXPECT_EQ(named.dwEffectIndex, GetEffectNameCRC("D:\\Drel Work\\Effect\\Hit.MSE"));
  EXPECT_NE(named.dwEffectIndex, 0u);
}

// Every event type written by its writer inside an event group reads back with the same fields.
TEST(MotionEventRecords, WritersRoundTripThroughTheMotionScript) {
  // The fields get values a fresh record would hardly have by chance, so a key that the writer
  // skips or the reader misses shows up as a difference.
  SMotionEventDataEffect effect;
  effect.isIndependent = 1, effect.isAttaching = 1, effect.isFollowing = 1;
  effect.strAttachingBoneName = "Bip01 R Hand";
  effect.strEffectFileName = "d:/drel work/effect/spark.mse";
  effect.v3EffectPosition = {1.5f, -2.0f, 30.0f};
  SMotionEventDataScreenWaving waving;
  waving.fDurationTime = 0.75f, waving.iPower = 5, waving.iAffectingRange = 800;
  SMotionEventDataAttack attack;
  // Set to 0 on purpose: a missing key reads as 1, so a 0 that survives proves that the key was
  // written.
  attack.fDurationTime = 0.25f, attack.isEnableHitProcess = 0;
  attack.AttackData.attackType = 1, attack.AttackData.iHittingType = 2, attack.AttackData.stiffenTime = 0.5f;
  attack.AttackData.externalForce = 40.0f, attack.AttackData.hitLimitCount = 3;
  attack.CollisionData.collisionType = 1;
  attack.CollisionData.sphereData.push_back({{10.0f, 20.0f, 30.0f}, 55.0f});
  SMotionEventDataSound sound;
  sound.strSoundFileName = "sound/monster/wolf/bite.wav";
  SMotionEventDataFly fly;
  fly.isAttaching = 1, fly.strAttachingBoneName = "Bip01 L Hand";
  fly.strFlyFileName = "d:/drel work/effect/arrow.msf";
  fly.v3FlyPosition = {0.0f, 5.0f, -5.0f};
  SMotionEventDataEffectToTarget target;
  target.strEffectFileName = "d:/drel work/effect/splash.mse";
  target.v3EffectPosition = {3.0f, 2.0f, 1.0f};
  target.isFollowing = 1, target.isFishingEffect = 1;
  SMotionEventDataWarp warp;

  struct SEntry {
    uint32_t type;
    const SMotionEventData* event;
  };
  // The position in this array is also the event's index in the script, which the typed reads
  // below depend on. A new entry belongs at the end, or the indices below must change with it.
  const SEntry entries[] = {{MOTION_EVENT_TYPE_EFFECT, &effect}, {MOTION_EVENT_TYPE_SCREEN_WAVING, &waving},
                            {MOTION_EVENT_TYPE_ATTACK, &attack}, {MOTION_EVENT_TYPE_SOUND, &sound},
                            {MOTION_EVENT_TYPE_FLY, &fly},       {MOTION_EVENT_TYPE_EFFECT_TO_TARGET, &target},
                            {MOTION_EVENT_TYPE_WARP, &warp}};
  std::string events;
  uint32_t index = 0;
  for (const SEntry& entry : entries) {
    // Save writes just the fields of the event's own kind, so the type and starting time have to
    // be put in front of them here.
    const std::string keys = Printed([&](FILE* file) { entry.event->Save(file, 2); });
    // The index names the group, Event00 onward, and after the loop it equals the number of
    // events, which the group's count needs.
    events += Event(index++, "MotionEventType " + std::to_string(entry.type) + "\nStartingTime 0.5\n" + keys);
  }
  CRaceFiles files;
  files.Add(kPath, kHead + EventGroup(index, events));
  SMotion motion;
  ASSERT_TRUE(motion.data->LoadMotionData(kPath));
  ASSERT_EQ(motion.data->GetMotionEventDataCount(), index);

  const auto& e = motion.EventAt<SMotionEventDataEffect>(0);
  EXPECT_EQ(e.iType, MOTION_EVENT_TYPE_EFFECT);
  EXPECT_EQ(e.dwFrame, 29u);
  EXPECT_EQ(e.isIndependent, 1);
  EXPECT_EQ(e.isAttaching, 1);
  EXPECT_EQ(e.isFollowing, 1);
  EXPECT_EQ(e.strAttachingBoneName, effect.strAttachingBoneName);
  EXPECT_EQ(e.strEffectFileName, effect.strEffectFileName);
  // The key was never set on the record that was saved. Loading works it out from the file name,
  // as it does for the fly event further down.
  EXPECT_EQ(e.dwEffectIndex, GetEffectNameCRC(effect.strEffectFileName.c_str()));
  EXPECT_FLOAT_EQ(e.v3EffectPosition.y, -2.0f);

  const auto& w = motion.EventAt<SMotionEventDataScreenWaving>(1);
  EXPECT_FLOAT_EQ(w.fDurationTime, 0.75f);
  EXPECT_EQ(w.iPower, 5);
  EXPECT_EQ(w.iAffectingRange, 800);

  const auto& a = motion.EventAt<SMotionEventDataAttack>(2);
  EXPECT_FLOAT_EQ(a.fDurationTime, 0.25f);
  EXPECT_EQ(a.isEnableHitProcess, 0);
  EXPECT_EQ(a.AttackData.attackType, 1u);
  EXPECT_EQ(a.AttackData.iHittingType, 2u);
  EXPECT_FLOAT_EQ(a.AttackData.externalForce, 40.0f);
  EXPECT_EQ(a.AttackData.hitLimitCount, 3u);
  EXPECT_EQ(a.CollisionData.collisionType, 1u);
  // Stops the test when the sphere is missing, because the next lines read entry 0.
  ASSERT_EQ(a.CollisionData.sphereData.size(), 1u);
  EXPECT_FLOAT_EQ(a.CollisionData.sphereData[0].radius, 55.0f);
  EXPECT_FLOAT_EQ(a.CollisionData.sphereData[0].position.z, 30.0f);

  EXPECT_EQ(motion.EventAt<SMotionEventDataSound>(3).strSoundFileName, sound.strSoundFileName);

  const auto& f = motion.EventAt<SMotionEventDataFly>(4);
  EXPECT_EQ(f.isAttaching, 1);
  EXPECT_EQ(f.strAttachingBoneName, fly.strAttachingBoneName);
  EXPECT_EQ(f.strFlyFileName, fly.strFlyFileName);
  EXPECT_EQ(f.dwFlyIndex, GetEffectNameCRC(fly.strFlyFileName.c_str()));
  EXPECT_FLOAT_EQ(f.v3FlyPosition.z, -5.0f);

  const auto& t = motion.EventAt<SMotionEventDataEffectToTarget>(5);
  EXPECT_EQ(t.strEffectFileName, target.strEffectFileName);
  EXPECT_EQ(t.isFollowing, 1);
  EXPECT_EQ(t.isFishingEffect, 1);
  EXPECT_FLOAT_EQ(t.v3EffectPosition.x, 3.0f);

  // This event brings no fields of its own in the test, so its type is all there is to compare.
  // Its arrival at index 6 also shows that no earlier event was lost.
  EXPECT_EQ(motion.EventAt<SMotionEventData>(6).iType, MOTION_EVENT_TYPE_WARP);
}

// Normal attacks, combo attacks and skills count as attacking; the other types here do not.
TEST(MotionNames, MotionTypeFromTheMotionIndex) {
  struct SCase {
    uint32_t index;
    bool known;
    uint32_t type;
    bool attacking;
  };
  // Known indices are not one unbroken run: 306, 343 and 351 are special motions, yet 332 between
  // them and 352 just after are unknown, as is 40.
  const SCase cases[] = {
      {1, true, CRaceMotionData::MOTION_TYPE_WAIT, false},       {32, true, CRaceMotionData::MOTION_TYPE_WAIT, false},
      {3, true, CRaceMotionData::MOTION_TYPE_MOVE, false},       {13, true, CRaceMotionData::MOTION_TYPE_NORMAL_ATTACK, true},
      {21, true, CRaceMotionData::MOTION_TYPE_COMBO_ATTACK, true}, {9, true, CRaceMotionData::MOTION_TYPE_KNOCKDOWN, false},
      {12, true, CRaceMotionData::MOTION_TYPE_DEAD, false},      {10, true, CRaceMotionData::MOTION_TYPE_STAND_UP, false},
      {137, true, CRaceMotionData::MOTION_TYPE_SKILL, true},     {305, true, CRaceMotionData::MOTION_TYPE_SKILL, true},
      {25, true, CRaceMotionData::MOTION_TYPE_SPECIAL, false},   {38, true, CRaceMotionData::MOTION_TYPE_SPECIAL, false},
      {306, true, CRaceMotionData::MOTION_TYPE_SPECIAL, false},  {343, true, CRaceMotionData::MOTION_TYPE_SPECIAL, false},
      {351, true, CRaceMotionData::MOTION_TYPE_SPECIAL, false},  {28, true, CRaceMotionData::MOTION_TYPE_FISHING, false},
      {40, false, 0, false},                                     {332, false, 0, false},
      {352, false, 0, false},
  };
  for (const SCase& c : cases) {
    SMotion motion;
    CErrorLines lines;
    // An unknown index is still stored, but its type is 0 and an error line names it. The check
    // below runs both ways, so a known index must not log that line.
    motion.data->SetName(c.index);
    EXPECT_EQ(motion.data->GetMotionIndex(), c.index);
    EXPECT_EQ(motion.data->GetMotionType(), c.type) << c.index;
    EXPECT_EQ(motion.data->IsAttacking(), c.attacking) << c.index;
    EXPECT_EQ(lines.Has("CRaceMotionData::SetName - UNKNOWN NAME " + std::to_string(c.index)), !c.known) << c.index;
  }
}

// Fills as many parts of a record as one script can, returns it to the pool and looks at what the
// next user gets. A field added to the record should be set here too, or a leftover value would go
// unnoticed.
TEST(MotionPool, RecycledMotionStartsEmpty) {
  CRaceFiles files;
  // Holds an accumulation, a loop, a combo window, an attack block with one hit entry, and an
  // event of type 4, which is what turns HasAttackEvent on.
  files.Add(kPath, kHead + "Accumulation 1 2 3\nGroup LoopData\n{\nLoopStartTime 0\nLoopEndTime 1\n}\n" +
                       "Group ComboInputData\n{\nPreInputTime 0.1\nDirectInputTime 0.2\nInputLimitTime 0.3\n}\n" +
                       "Group AttackingData\n{\nHittingType 1\nStiffenTime 0\nInvisibleTime 0\nExternalForce 0\n"
                       "MotionType 2\nAttackingStartTime 0\nAttackingEndTime 1\nList HitPosition\n{\n"
                       "0.5 0 0 0 1 1 1\n}\n}\n" +
                       EventGroup(1, Event(0, "MotionEventType 4\nStartingTime 0\nDuringTime 1\n")));
  files.Add("sound/monster/wolf/attack.mss", "SoundDataCount 1\nSoundData00 0 a.wav\n");
  CRaceMotionData* data = CRaceMotionData::New();
  ASSERT_TRUE(data->LoadMotionData(kPath));
  // Index 13 is a normal attack, so the motion type and the attacking state also have something to
  // lose.
  data->SetName(13);
  // Makes sure that a sound was really loaded; otherwise the later check for an empty list would
  // prove nothing.
  ASSERT_EQ(data->GetSoundInstances().size(), 1u);
  CRaceMotionData::Delete(data);
  CRaceMotionData* again = CRaceMotionData::New();
  // The pool must hand out the same record again, as the checks below would say nothing about
  // clearing if this were a different one.
  EXPECT_EQ(again, data);
  EXPECT_EQ(again->GetMotionEventDataCount(), 0u);
  EXPECT_TRUE(again->GetSoundInstances().empty());
  EXPECT_FALSE(again->HasLoop() || again->IsAccumulationMotion() || again->HasAttackEvent() || again->IsAttacking());
  EXPECT_EQ(again->GetMotionType(), CRaceMotionData::MOTION_TYPE_NONE);
  // Nothing of the last attack stays behind for the motion that takes the record next.
  EXPECT_FALSE(again->HasComboInput() || again->HasAttackingData());
  // The script set 0.3, so 0 here means that the value itself was cleared and not just the flag
  // that announces a combo window.
  EXPECT_EQ(again->GetInputLimitTime(), 0.0f);
  EXPECT_EQ(again->GetMotionAttackData().motionType, 0u);
  // The hit list has to be emptied too, or entries of the next motion would be added behind the
  // old one.
  EXPECT_TRUE(again->GetMotionAttackData().hitData.empty());
  // Both pointers name the same record, which was taken out a second time and so is returned a
  // second time.
  CRaceMotionData::Delete(again);
}
