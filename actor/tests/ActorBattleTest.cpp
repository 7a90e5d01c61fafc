// Attacks between actors with the clock moved by the test: combo input windows, the normal attack, weapon
// sweeps and attack areas against the victims' defending spheres, what a hit does to both sides (push,
// unhittable time, effects, reactions) and its report to the owner.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "actor/ActorInstance.h"
#include "actor/RaceDefinition.h"
#include "actor/RaceManager.h"
#include "actor/tests/ActorArena.h"
#include "effect/EffectInstance.h"
#include "effect/EffectManager.h"

using actor_test::CActorArena;
using actor_test::CErrorLines;

namespace {

constexpr uint16_t kBowMode = MOTION_MODE_BOW;
constexpr uint16_t kAreaSkillMotion = MOTION_SKILL + 1;

const char* kComboInput =
    "Group ComboInputData\n{\n    PreInputTime 0.3\n    DirectInputTime 0.5\n    InputLimitTime 0.9\n}\n";

// Weapon sweeps across the front of an actor facing 0 (towards -y), from x -100 to 100, all of them 250
// units up, far above the defending spheres: the sweeps hit through heights. Four pass 80 units ahead,
// one 290 and one 490 ahead.
const char* kSweeps =
    "        0.30  -100 -80 250   100 -80 250\n"
    "        0.45  -100 -80 250   100 -80 250\n"
    "        0.50  -100 -80 250   100 -80 250\n"
    "        0.60  -100 -80 250   100 -80 250\n"
    "        0.70  -100 -290 250  100 -290 250\n"
    "        0.80  -100 -490 250  100 -490 250\n";

std::string AttackingData(int motionType, float invisibleTime) {
  return "Group AttackingData\n{\n    HittingType 2\n    StiffenTime 0.0\n    InvisibleTime " +
         std::to_string(invisibleTime) + "\n    ExternalForce 10.0\n    HitLimitCount 1\n    MotionType " +
         std::to_string(motionType) +
         "\n    AttackingStartTime 0.2\n    AttackingEndTime 0.9\n    List HitPosition\n    {\n" + kSweeps +
         "    }\n}\n";
}

// An attack area of one sphere 100 units ahead, open from 0.1 s for half a second, hitting one victim.
const char* kAreaEvent =
    "Group MotionEventData\n{\n    MotionEventDataCount 1\n    Group Event00\n    {\n"
    "        MotionEventType 4\n        StartingTime 0.1\n        DuringTime 0.5\n        EnableHitProcess "
    "1\n"
    "        HittingType 2\n        StiffenTime 0.0\n        InvisibleTime 0.0\n        ExternalForce 0.0\n"
    "        HitLimitCount 1\n        CollisionType 0\n        SphereDataCount 1\n"
    "        Group SphereData00\n        {\n            Radius 50.0\n            Position 0.0 -100.0 60.0\n"
    "        }\n    }\n}\n";

class ActorBattle : public testing::Test, public CActorArena {
 protected:
  void SetUp() override {
    const std::string combo = std::string(kComboInput) + AttackingData(2, 0.1f);
    MakeRace({{MOTION_WAIT, 1.0f, ""},
              {MOTION_WALK, 0.8f, ""},
              {MOTION_RUN, 0.8f, ""},
              {MOTION_DAMAGE, 0.5f, ""},
              {MOTION_DAMAGE_BACK, 0.5f, ""},
              {MOTION_DAMAGE_FLYING, 0.6f, ""},
              {MOTION_DAMAGE_FLYING_BACK, 0.6f, ""},
              {MOTION_STAND_UP, 0.5f, ""},
              {MOTION_STAND_UP_BACK, 0.5f, ""},
              {MOTION_DEAD, 0.7f, ""},
              {MOTION_NORMAL_ATTACK, 1.0f, AttackingData(1, 0.1f)},
              {MOTION_COMBO_ATTACK_1, 1.0f, combo},
              {MOTION_COMBO_ATTACK_2, 1.0f, combo},
              {MOTION_COMBO_ATTACK_3, 1.0f, combo},
              {kAreaSkillMotion, 1.0f, kAreaEvent},
              {MOTION_WAIT, 1.0f, "", 100, kBowMode},
              {MOTION_COMBO_ATTACK_1, 1.0f, kComboInput, 100, kBowMode},
              {MOTION_COMBO_ATTACK_2, 1.0f, kComboInput, 100, kBowMode}});
    AddRaceSpheres();
    race->RegisterNormalAttack(MOTION_MODE_GENERAL, MOTION_NORMAL_ATTACK);
    race->ReserveComboAttack(MOTION_MODE_GENERAL, 0, 3);
    for (uint16_t step = 0; step < 3; ++step)
      race->RegisterCombo(MOTION_MODE_GENERAL, 0, step, MOTION_COMBO_ATTACK_1 + step);
    race->ReserveComboAttack(kBowMode, 0, 2);
    for (uint16_t step = 0; step < 2; ++step)
      race->RegisterCombo(kBowMode, 0, step, MOTION_COMBO_ATTACK_1 + step);
  }

  // The motion index the actor plays and its combo step, as "motion/step".
  static std::string Playing(const CActorInstance& actor) {
    return std::to_string(actor.GetCurrentMotionIndex()) + "/" + std::to_string(actor.GetComboIndex());
  }
  // The victims an attacker reported hitting, one entry per hit.
  size_t Hits(CActorInstance& attacker) { return HandlerOf(attacker).Count("HitTarget"); }
};

}  // namespace

TEST_F(ActorBattle, ComboInputWindows) {
  // Pre-input 0.3, direct input 0.5, input limit 0.9 of a one-second step.
  struct {
    float at;
    bool accepted;
    const char* right_after;
    const char* at_0_55;  // elapsed time of the first step
  } cases[] = {
      {0.2f, false, "14/1", "14/1"},   // too early: forgotten
      {0.4f, false, "14/1", "15/2"},   // kept, and the next step starts when 0.5 passes
      {0.6f, true, "15/2", "15/2"},    // at once
      {0.95f, false, "14/1", "14/1"},  // too late: lost
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at);
    auto actor = Place({0, 0, 0});
    EXPECT_TRUE(actor->InputComboAttack(90.0f));
    EXPECT_EQ(Playing(*actor), "14/1");
    EXPECT_FLOAT_EQ(actor->GetTargetRotation(), 90.0f);
    RunUntilElapsed({actor.get()}, *actor, c.at);
    const float stepStart = actor->GetCurrentMotionNode().startTime;
    EXPECT_EQ(actor->InputComboAttack(90.0f), c.accepted);
    EXPECT_EQ(Playing(*actor), c.right_after);
    if (c.at < 0.55f) {
      RunUntilElapsed({actor.get()}, *actor, 0.55f);
      EXPECT_EQ(Playing(*actor), c.at_0_55);
    }
    if (std::string(c.at_0_55) == "15/2" && c.at < 0.5f) {
      // Started by the combo update on the first frame past the direct-input time.
      const float started = actor->GetCurrentMotionNode().startTime - stepStart;
      EXPECT_GT(started, 0.5f);
      EXPECT_LE(started, 0.5f + 1.0f / 60.0f + 1e-4f);
    }
    // Each step reports its start to the owner, facing the input's rotation.
    const auto& calls = HandlerOf(*actor).calls;
    EXPECT_EQ(HandlerOf(*actor).Count("AttackBegin"), std::string(c.at_0_55) == "15/2" ? 2u : 1u);
    EXPECT_FLOAT_EQ(calls.back().state.rotation, 90.0f);
  }
}

TEST_F(ActorBattle, ThreeStepChainEndsWithTheWaitMotion) {
  auto actor = Place({0, 0, 0});
  for (const char* step : {"14/1", "15/2", "16/3"}) {
    RunUntilElapsed({actor.get()}, *actor, 0.6f);
    EXPECT_TRUE(actor->InputComboAttack(0.0f));
    EXPECT_EQ(Playing(*actor), step);
  }
  // Inputs while the last step plays are not taken, neither kept for later nor at once: the chain holds no
  // fourth step, and none is asked for.
  {
    CErrorLines lines;
    RunUntilElapsed({actor.get()}, *actor, 0.4f);
    EXPECT_FALSE(actor->InputComboAttack(0.0f));
    RunUntilElapsed({actor.get()}, *actor, 0.6f);
    EXPECT_FALSE(actor->InputComboAttack(0.0f));
    EXPECT_EQ(lines.Take(), "");
  }
  EXPECT_EQ(Playing(*actor), "16/3");
  // The wait that follows the last step ends the chain; the next input starts it again.
  RunFor({actor.get()}, 0.5f);
  EXPECT_EQ(Playing(*actor), "1/0");
  EXPECT_TRUE(actor->InputComboAttack(0.0f));
  EXPECT_EQ(Playing(*actor), "14/1");
}

TEST_F(ActorBattle, AHeldAttackKeyPlaysWholeChainsOneAfterAnother) {
  auto actor = Place({0, 0, 0});
  CErrorLines lines;
  // The player's input step asks for the next step every frame while the key is held.
  std::vector<uint16_t> started;
  bool lastStepCut = false;
  double stepStart = -1.0;
  for (int frame = 0; frame < 60 * 5; ++frame) {
    const uint16_t before = actor->GetCurrentMotionIndex();
    actor->InputComboAttack(0.0f);
    Tick({actor.get()});
    const uint16_t now = actor->GetCurrentMotionIndex();
    if (now >= MOTION_COMBO_ATTACK_1 && actor->GetCurrentMotionNode().startTime != stepStart) {
      stepStart = actor->GetCurrentMotionNode().startTime;
      started.push_back(now);
      lastStepCut = lastStepCut || before == MOTION_COMBO_ATTACK_3;
    }
  }
  ASSERT_GE(started.size(), 6u);
  EXPECT_EQ(std::vector<uint16_t>(started.begin(), started.begin() + 6),
            (std::vector<uint16_t>{14, 15, 16, 14, 15, 16}));
  EXPECT_FALSE(lastStepCut) << "the last step plays out before the chain starts again";
  EXPECT_EQ(lines.Take(), "");
}

TEST_F(ActorBattle, MountedChainCyclesThroughItsLaterSteps) {
  auto mount = Place({0, 0, 0});
  auto rider = Place({0, 0, 0});
  rider->SetRider(mount.get());
  std::vector<uint16_t> played;
  for (int input = 0; input < 6; ++input) {
    if (input) RunUntilElapsed({rider.get()}, *rider, 0.6f);  // the rider's frame updates the mount
    rider->InputComboAttack(0.0f);
    played.push_back(rider->GetCurrentMotionIndex());
  }
  EXPECT_EQ(played, (std::vector<uint16_t>{14, 15, 16, 15, 16, 15}));
}

TEST_F(ActorBattle, LateInputRestartsTheChainOnlyWithABow) {
  for (uint16_t mode : {uint16_t(MOTION_MODE_GENERAL), kBowMode}) {
    SCOPED_TRACE(mode);
    auto actor = Place({0, 0, 0});
    actor->SetMotionMode(mode);
    actor->InputComboAttack(0.0f);
    RunUntilElapsed({actor.get()}, *actor, 0.95f);
    EXPECT_FALSE(actor->InputComboAttack(0.0f));
    RunFor({actor.get()}, 0.1f);
    EXPECT_EQ(Playing(*actor), mode == kBowMode ? "14/1" : "1/0");
    EXPECT_EQ(HandlerOf(*actor).Count("AttackBegin"), mode == kBowMode ? 2u : 1u);
    EXPECT_EQ(actor->GetCurrentMotionKey() >> 24, mode);
  }
}

TEST_F(ActorBattle, NormalAttackStartsFromWaitingOrTheEndOfTheLastOne) {
  auto actor = Place({0, 0, 0});
  EXPECT_EQ(actor->GetNormalAttackMotionKey(), Key(MOTION_NORMAL_ATTACK));
  EXPECT_TRUE(actor->InputNormalAttack(45.0f));
  EXPECT_EQ(actor->GetCurrentMotionIndex(), MOTION_NORMAL_ATTACK);
  EXPECT_EQ(HandlerOf(*actor).Names().back(), "AttackBegin");
  RunUntilElapsed({actor.get()}, *actor, 0.5f);
  EXPECT_FALSE(actor->InputNormalAttack(45.0f));
  RunUntilElapsed({actor.get()}, *actor, 0.92f);
  EXPECT_TRUE(actor->InputNormalAttack(45.0f));
  EXPECT_LT(actor->GetMotionElapsed(), 0.1f);
  EXPECT_EQ(HandlerOf(*actor).Count("AttackBegin"), 2u);
  // Walking is neither.
  actor->SetLoopMotion(MOTION_WALK, 0.0f);
  EXPECT_FALSE(actor->InputNormalAttack(45.0f));
}

TEST_F(ActorBattle, SweepsReachVictimsWithinRangeOnly) {
  struct {
    float distance;
    bool large;
    bool hit;
  } cases[] = {
      {299, false, true}, {301, false, false}, {301, true, true}, {499, true, true}, {501, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.distance) + (c.large ? " large" : ""));
    auto attacker = Place({0, 0, 0});
    auto victim = Place({0, -c.distance, 0});
    if (c.large) SetRaceIndex(*victim, 2493);
    attacker->InputNormalAttack(0.0f);
    RunFor({attacker.get(), victim.get()}, 1.0f);
    EXPECT_EQ(Hits(*attacker) != 0, c.hit);
  }
}

TEST_F(ActorBattle, NormalAttackHitsAgainAfterTheInvisibleTimeAComboStepOnce) {
  for (bool combo : {false, true}) {
    SCOPED_TRACE(combo ? "combo" : "normal");
    auto attacker = Place({0, 0, 0});
    auto victim = Place({0, -80, 0});
    if (combo)
      attacker->InputComboAttack(0.0f);
    else
      attacker->InputNormalAttack(0.0f);
    RunFor({attacker.get(), victim.get()}, 1.0f);
    // Sweeps pass the victim at 0.30, 0.45, 0.50 and 0.60 s; each hit holds the next off for 0.1 s.
    EXPECT_EQ(Hits(*attacker), combo ? 1u : 3u);
    const auto& hit = HandlerOf(*attacker).calls.back();
    EXPECT_EQ(hit.name, "HitTarget");
    EXPECT_EQ(hit.value, 0u);  // no skill
  }
}

TEST_F(ActorBattle, TheUnhittableTimeRunsWithTheSwingsOnSlowFrames) {
  // Frames of 1/8 s, as a loaded machine draws them: the motions run on the frames' lengths, while the
  // frame clock moves its fixed 16 ms a frame. The victim's unhittable time (0.1 s) ends when the swing's
  // time says, so the normal attack hits at the sweeps of 0.30, 0.45/0.50 and 0.60 s as on fast frames.
  struct {
    float frame;
    uint32_t frameClockStep;
  } cases[] = {{1.0f / 64.0f, 0}, {0.125f, 0}, {0.125f, 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.frame) + " s, frame clock " + std::to_string(c.frameClockStep));
    clock.fixedStepMSec = c.frameClockStep;
    auto attacker = Place({0, 0, 0});
    auto victim = Place({0, -80, 0});
    attacker->SetMainActor();
    attacker->InputNormalAttack(0.0f);
    RunFor({attacker.get(), victim.get()}, 1.0f, c.frame);
    EXPECT_EQ(Hits(*attacker), 3u);
  }
  clock.fixedStepMSec = 0;
}

TEST_F(ActorBattle, OnlyTheMainActorOrASkillMakesTheVictimUnhittable) {
  struct {
    bool main;
    uint32_t skill;
    bool unhittable;
  } cases[] = {{false, 0, false}, {true, 0, true}, {false, 5, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.main) + " " + std::to_string(c.skill));
    auto attacker = Place({0, 0, 0});
    auto second = Place({0, 0, 0});
    auto victim = Place({0, -80, 0});
    if (c.main) attacker->SetMainActor();
    // Both swing at once; the first to hit decides whether the second may.
    ASSERT_TRUE(attacker->InterceptOnceMotion(MOTION_NORMAL_ATTACK, 0.0f, c.skill));
    ASSERT_TRUE(second->InterceptOnceMotion(MOTION_NORMAL_ATTACK, 0.0f));
    RunUntilElapsed({attacker.get(), second.get(), victim.get()}, *attacker, 0.32f);
    ASSERT_EQ(Hits(*attacker), 1u);
    EXPECT_EQ(HandlerOf(*attacker).calls.back().value, c.skill);
    const float now = GetEffectClock().GetNowSec();
    EXPECT_EQ(victim->GetUnhittableUntil() > now, c.unhittable);
    EXPECT_EQ(Hits(*second), c.unhittable ? 0u : 1u);
  }
}

TEST_F(ActorBattle, PushNeedsTheVictimsOwnerAndKnockBackResistanceShortensIt) {
  NRaceData::SAttackData data;
  data.iHittingType = 1;
  data.externalForce = 10.0f;
  // The push a force gives when nothing blocks it, along -y.
  auto reference = [](float force) {
    CPhysicsObject physics;
    physics.SetDirection(0.0f, -1.0f, 0.0f);
    physics.ApplyExternalForce({}, force);
    return physics.GetPushTarget().y;
  };
  struct {
    const char* name;
    uint32_t owner;
    float ownerAge;
    bool deathPending;
    bool resistant;
    uint32_t type;
    float push;  // y of the push target
  } cases[] = {
      {"owner", 7, 0.0f, false, false, CActorInstance::INSTANCE_TYPE_ENEMY, reference(10.0f)},
      {"owner, resistant", 7, 0.0f, false, true, CActorInstance::INSTANCE_TYPE_ENEMY, reference(8.0f)},
      {"other owner", 8, 0.0f, false, false, CActorInstance::INSTANCE_TYPE_ENEMY, 0.0f},
      {"other owner, dying", 8, 0.0f, true, false, CActorInstance::INSTANCE_TYPE_ENEMY, reference(10.0f)},
      {"owner set 3.5 s ago", 7, 3.5f, false, false, CActorInstance::INSTANCE_TYPE_ENEMY, 0.0f},
      {"owner set 2.5 s ago", 7, 2.5f, false, false, CActorInstance::INSTANCE_TYPE_ENEMY, reference(10.0f)},
      {"npc", 7, 0.0f, false, false, CActorInstance::INSTANCE_TYPE_NPC, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto attacker = Place({0, 0, 0});
    auto victim = Place({0, -80, 0}, 0.0f, c.type);
    attacker->SetVirtualID(7);
    victim->SetOwnerVID(c.owner);
    RunFor({victim.get()}, c.ownerAge, 0.25f);
    if (c.deathPending) victim->SetDeathPending();
    victim->SetKnockbackResist(c.resistant);
    attacker->InputNormalAttack(0.0f);  // the attack origin is where the attack starts
    attacker->ProcessSucceedingAttacking(data, *victim, {}, 0, 1);
    EXPECT_FLOAT_EQ(victim->GetPhysicsObject().GetPushTarget().x, 0.0f);
    EXPECT_NEAR(victim->GetPhysicsObject().GetPushTarget().y, c.push, 1e-3f);
    // A push carries the victim away over the next frames.
    RunFor({victim.get()}, 2.5f);
    EXPECT_NEAR(victim->GetPosition().y, -80.0f + c.push, std::fabs(c.push) / 30.0f + 0.01f);
    EXPECT_FALSE(victim->IsPhysicsActive());
  }
}

TEST_F(ActorBattle, ReactionsFollowTheHittingTypeTheVictimAndWhereTheAttackerStands) {
  struct {
    const char* name;
    uint32_t hitting;
    float victimRotation;  // the attacker faces 0; a victim facing 180 faces it
    uint32_t type;
    bool resistant;
    bool deathPending;
    uint16_t motion;
    std::vector<uint32_t> queued;
    bool shaken;
  } cases[] = {
      {"standing, front",
       2,
       180,
       CActorInstance::INSTANCE_TYPE_ENEMY,
       false,
       false,
       MOTION_DAMAGE,
       {Key(MOTION_WAIT)},
       true},
      {"standing, behind",
       2,
       0,
       CActorInstance::INSTANCE_TYPE_ENEMY,
       false,
       false,
       MOTION_DAMAGE_BACK,
       {Key(MOTION_WAIT)},
       true},
      {"flying, front",
       1,
       180,
       CActorInstance::INSTANCE_TYPE_ENEMY,
       false,
       false,
       MOTION_DAMAGE_FLYING,
       {Key(MOTION_STAND_UP), Key(MOTION_WAIT)},
       true},
      {"flying, behind",
       1,
       0,
       CActorInstance::INSTANCE_TYPE_ENEMY,
       false,
       false,
       MOTION_DAMAGE_FLYING_BACK,
       {Key(MOTION_STAND_UP_BACK), Key(MOTION_WAIT)},
       true},
      {"flying, resistant",
       1,
       180,
       CActorInstance::INSTANCE_TYPE_ENEMY,
       true,
       false,
       MOTION_DAMAGE,
       {Key(MOTION_WAIT)},
       true},
      {"flying, dying",
       1,
       180,
       CActorInstance::INSTANCE_TYPE_ENEMY,
       false,
       true,
       MOTION_DAMAGE_FLYING,
       {},
       true},
      {"standing, dying", 2, 180, CActorInstance::INSTANCE_TYPE_ENEMY, false, true, MOTION_DEAD, {}, false},
      {"building", 1, 180, CActorInstance::INSTANCE_TYPE_BUILDING, false, false, MOTION_WAIT, {}, false},
      {"stone", 1, 180, CActorInstance::INSTANCE_TYPE_STONE, false, false, MOTION_WAIT, {}, true},
      {"stone, dying", 1, 180, CActorInstance::INSTANCE_TYPE_STONE, false, true, MOTION_DEAD, {}, false},
      {"door", 2, 180, CActorInstance::INSTANCE_TYPE_DOOR, false, false, MOTION_WAIT, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto attacker = Place({0, 0, 0});
    auto victim = Place({0, -80, 0}, c.victimRotation, c.type);
    victim->SetKnockbackResist(c.resistant);
    if (c.deathPending) victim->SetDeathPending();
    NRaceData::SAttackData data;
    data.iHittingType = c.hitting;
    attacker->ProcessSucceedingAttacking(data, *victim, {}, 3, 0);
    EXPECT_EQ(victim->GetCurrentMotionIndex(), c.motion);
    std::vector<uint32_t> queued;
    for (const auto& entry : victim->GetMotionQueue()) queued.push_back(entry.key);
    EXPECT_EQ(queued, c.queued);
    EXPECT_EQ(victim->GetShakeEndTime() != 0, c.shaken);
    EXPECT_EQ(victim->IsDead(), c.motion == MOTION_DEAD);
    // Every hit is reported, with its skill and send value.
    ASSERT_EQ(HandlerOf(*attacker).Names(), std::vector<std::string>{"HitTarget"});
    EXPECT_EQ(HandlerOf(*attacker).calls[0].value, 3u);
  }
}

TEST_F(ActorBattle, HitsWithoutAHittingTypeDoNothingAndUnknownOnesAreLogged) {
  auto attacker = Place({0, 0, 0});
  auto victim = Place({0, -80, 0}, 180.0f);
  NRaceData::SAttackData data;
  data.iHittingType = 0;
  data.stiffenTime = 0.2f;
  attacker->ProcessSucceedingAttacking(data, *victim, {}, 0, 1);
  EXPECT_TRUE(HandlerOf(*attacker).calls.empty());
  EXPECT_EQ(victim->GetShakeEndTime(), 0u);

  data.iHittingType = 7;
  {
    CErrorLines lines;
    attacker->ProcessSucceedingAttacking(data, *victim, {}, 0, 1);
    EXPECT_TRUE(lines.Has("ProcessSucceedingAttacking: Unknown AttackingData.iHittingType 7"));
  }
  EXPECT_EQ(HandlerOf(*attacker).Names(), std::vector<std::string>{"HitTarget"});
  EXPECT_EQ(victim->GetCurrentMotionIndex(), MOTION_WAIT);

  // Both stand still for the stiffen time: their clocks hold while the other one's goes on.
  auto bystander = Place({500, 0, 0});
  const float attackerBefore = attacker->GetLocalTime();
  const float victimBefore = victim->GetLocalTime();
  const float bystanderBefore = bystander->GetLocalTime();
  RunFor({attacker.get(), victim.get(), bystander.get()}, 0.3f);
  EXPECT_NEAR(attacker->GetLocalTime() - attackerBefore, 0.1f, 1e-3f);
  EXPECT_NEAR(victim->GetLocalTime() - victimBefore, 0.1f, 1e-3f);
  EXPECT_NEAR(bystander->GetLocalTime() - bystanderBefore, 0.3f, 1e-3f);
}

TEST_F(ActorBattle, HitEffectsFaceTheAttackerOrStandBeforeBuildings) {
  files.Add("effect/hit.mse", actor_test::kPlainEffect);
  files.Add("effect/hit_attach.mse", actor_test::kPlainEffect);
  uint32_t hit = 0, attached = 0;
  ASSERT_TRUE(files.effects.RegisterEffectWithCRC("effect/hit.mse", &hit));
  ASSERT_TRUE(files.effects.RegisterEffectWithCRC("effect/hit_attach.mse", &attached));
  NRaceData::SAttackData data;
  data.iHittingType = 2;
  // A building's effect stands 30 units from the attacker towards it.
  const float away = 30.0f / std::sqrt(200.0f * 200.0f + 100.0f * 100.0f);
  struct SCase {
    uint32_t type;
    Vector3 effectAt;
    size_t attachedEffects;
  };
  SCase cases[] = {{CActorInstance::INSTANCE_TYPE_ENEMY, {300, -100, 0}, 1},
                   {CActorInstance::INSTANCE_TYPE_BUILDING, {100 + 200 * away, -100 * away, 0}, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    files.effects.DeleteAllInstances();
    auto attacker = Place({100, 0, 0});
    auto victim = Place({300, -100, 0}, 0.0f, c.type);
    const size_t before = victim->GetAttachedEffects().size();
    attacker->SetHitEffect(hit, attached);
    attacker->ProcessSucceedingAttacking(data, *victim, {}, 0, 1);
    ASSERT_EQ(files.effects.GetInstanceCount(), 1u + c.attachedEffects);
    const CEffectInstance* effect =
        files.effects.GetInstance(files.effects.GetNextIndex() - 1 - c.attachedEffects);
    ASSERT_NE(effect, nullptr);
    const Matrix4& m = effect->GetWorldMatrix();
    EXPECT_NEAR(m.m[3][0], c.effectAt.x, 1e-3f);
    EXPECT_NEAR(m.m[3][1], c.effectAt.y, 1e-3f);
    EXPECT_EQ(victim->GetAttachedEffects().size(), before + c.attachedEffects);
  }
}

TEST_F(ActorBattle, AttackAreaHitsEachVictimOnceUpToItsLimitAndKeepsToItsHeight) {
  auto attacker = Place({0, 0, 0});
  auto first = Place({0, -100, 0});
  auto second = Place({20, -110, 0});
  auto above = Place({0, -100, 300});
  ASSERT_TRUE(attacker->InterceptOnceMotion(kAreaSkillMotion, 0.0f, 9));
  EXPECT_TRUE(attacker->IsAttacking());
  const std::vector<CActorInstance*> all{attacker.get(), first.get(), second.get(), above.get()};
  RunUntilElapsed(all, *attacker, 0.12f);
  ASSERT_NE(attacker->GetEventAttackArea().event, nullptr);
  // The first victim takes the one hit the area has; the second counts against the limit and is not hit.
  EXPECT_EQ(Hits(*attacker), 1u);
  EXPECT_EQ(HandlerOf(*attacker).calls.back().value, 9u);
  EXPECT_EQ(attacker->GetEventAttackArea().hitTimes.size(), 2u);
  EXPECT_EQ(attacker->GetEventAttackArea().hitTimes.count(above.get()), 0u);
  EXPECT_TRUE(first->IsDamageMotion());
  EXPECT_FALSE(second->IsDamageMotion());
  RunFor(all, 0.8f);
  EXPECT_EQ(Hits(*attacker), 1u);
}

TEST_F(ActorBattle, AnAttackerIsNotTurnedAsideByBodies) {
  auto other = Place({0, -50, 0});
  auto attacker = Place({20, 0, 0});
  ASSERT_TRUE(attacker->InputNormalAttack(0.0f));
  attacker->GetRootOffset() = {0.0f, -5.0f, 0.0f};
  attacker->UpdateAdvancingPointInstance();
  attacker->ResolveBodyCollision(*other);
  EXPECT_FLOAT_EQ(attacker->GetRootOffset().x, 0.0f);
  EXPECT_FLOAT_EQ(attacker->GetRootOffset().y, -5.0f);
}

namespace {

// The sample installation's guard and wolf, as their race folders stand in the repository: every player
// race of the sample strikes with the guard's attack, and the wolf is what the player fights.
class SampleBlow : public testing::Test, public CActorArena {
 protected:
  static constexpr uint32_t kGuard = 20100;
  static constexpr uint32_t kWolf = 20101;
  // How far from the victim's defending sphere a click lets the main character strike with a melee blow.
  static constexpr float kClickRange = 150.0f;

  void SetUp() override {
    actor_test::AddSampleRaceFolder(files, "sample_guard");
    actor_test::AddSampleRaceFolder(files, "sample_wolf");
    const std::vector<uint8_t> body = model_fixture::CharacterFile();
    const std::vector<uint8_t> motion = model_fixture::CharacterMotionFile();
    for (const std::string figure : {"character", "wolf"}) {
      files.Add("npc/sample/" + figure + ".gr2", std::string(body.begin(), body.end()));
      for (const std::string name : {"wait", "walk", "attack", "damage", "dead", "turn"})
        files.Add("npc/sample/" + figure + "_" + name + ".gr2", std::string(motion.begin(), motion.end()));
    }
    files.Add("effect/sample/spark.mse", actor_test::kPlainEffect);
    races->RegisterRaceName(kGuard, "sample_guard");
    races->RegisterRaceName(kWolf, "sample_wolf");
  }

  std::unique_ptr<CActorInstance> Figure(uint32_t raceIndex, const Vector3& position, uint32_t type) {
    auto actor = std::make_unique<CActorInstance>();
    actor->SetActorType(type);
    EXPECT_TRUE(actor->SetRace(raceIndex));
    actor->SetShape(0);
    actor->SetEventHandler(&handlers.emplace_back());
    actor->RefreshActorInstance();
    files.Settle();
    actor->SetPosition(position);
    actor->SetRotation(0.0f);
    actor->SetLoopMotion(MOTION_WAIT, 0.0f);
    clock.Step(0.0f);
    actor->UpdateFrame();
    actor->UpdateFrame();
    actor->UpdateAdvancingPointInstance();
    return actor;
  }
};

}  // namespace

// A click on the wolf walks the main character until the wolf is within the click range and strikes from
// there, standing: the blow must reach the wolf from the farthest such place as well as from close by.
// (A blow that reached less far connected only when the body slid on into the swing as the walk ended,
// and how far it slides depends on how long the frames are.)
TEST_F(SampleBlow, ReachesTheWolfFromAnywhereWithinTheClickRange) {
  auto player = Figure(kGuard, {0, 0, 0}, CActorInstance::INSTANCE_TYPE_PLAYER);
  // The farthest whole distance straight ahead at which the wolf is within the click range.
  float farthest = 0.0f;
  for (float d = 400.0f; d > 0.0f && farthest == 0.0f; d -= 1.0f) {
    auto wolf = Figure(kWolf, {0, -d, 0}, CActorInstance::INSTANCE_TYPE_ENEMY);
    if (player->IsInCollisionRange(*wolf, kClickRange)) farthest = d;
  }
  ASSERT_GT(farthest, 150.0f) << "the range counts from the wolf's defending sphere";

  // Where the headless run's fight stands, half way, and the edge of the range.
  for (float distance : {76.0f, (76.0f + farthest) / 2.0f, farthest}) {
    SCOPED_TRACE(distance);
    auto striker = Figure(kGuard, {0, 0, 0}, CActorInstance::INSTANCE_TYPE_PLAYER);
    auto wolf = Figure(kWolf, {0, -distance, 0}, CActorInstance::INSTANCE_TYPE_ENEMY);
    ASSERT_TRUE(striker->IsInCollisionRange(*wolf, kClickRange));
    ASSERT_TRUE(striker->InputNormalAttack(0.0f));
    RunFor({striker.get(), wolf.get()}, 1.0f);
    EXPECT_EQ(HandlerOf(*striker).Count("HitTarget"), 1u);
  }
}

// The attack key held: the player's input step gives the combo an attack input every frame, so the chain
// goes on as its input windows allow, every step of it the guard's attack. Each step must land its blow
// on the wolf in front before the next step cuts it short, at any frame rate, also when one long frame of
// a loaded machine carries a step from before its blow (0.6 s) past the time the next step may begin.
TEST_F(SampleBlow, EveryStepOfAHeldChainLandsItsBlow) {
  CRaceData* race = nullptr;
  ASSERT_TRUE(races->GetRaceDataPointer(kGuard, &race));
  constexpr uint32_t kSteps = 4;
  race->ReserveComboAttack(MOTION_MODE_GENERAL, 0, kSteps);
  for (uint32_t step = 0; step < kSteps; ++step) {
    const uint16_t motion = static_cast<uint16_t>(MOTION_COMBO_ATTACK_1 + step);
    race->RegisterMotionData(MOTION_MODE_GENERAL, motion, "d:/drel work/npc/sample_guard/attack.msa");
    race->RegisterCombo(MOTION_MODE_GENERAL, 0, step, motion);
  }
  struct {
    const char* name;
    float frame;
    float longFrame;  // once a step has run 0.52 s, a frame of this length
  } cases[] = {{"fast frames", 1.0f / 60.0f, 0.0f},
               {"slow frames", 0.125f, 0.0f},
               {"a long frame over each blow", 1.0f / 60.0f, 0.25f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto player = Figure(kGuard, {0, 0, 0}, CActorInstance::INSTANCE_TYPE_PLAYER);
    auto wolf = Figure(kWolf, {0, -76, 0}, CActorInstance::INSTANCE_TYPE_ENEMY);
    player->SetMainActor();
    // Characters of their own, as the server names them: the blows do not push the wolf away.
    player->SetVirtualID(0x5000);
    wolf->SetVirtualID(0x7101);
    for (float held = 0.0f; held < 4.0f;) {
      player->InputComboAttack(0.0f);
      const float elapsed = player->GetMotionElapsed();
      const bool overTheBlow = player->IsAttacking() && elapsed >= 0.52f && elapsed < 0.6f;
      const float frame = c.longFrame > 0.0f && overTheBlow ? c.longFrame : c.frame;
      Tick({player.get(), wolf.get()}, frame);
      held += frame;
    }
    // The key let go: the last step plays out.
    RunFor({player.get(), wolf.get()}, 1.0f, c.frame);
    const size_t steps = HandlerOf(*player).Count("AttackBegin");
    EXPECT_GE(steps, size_t(kSteps));
    EXPECT_EQ(HandlerOf(*player).Count("HitTarget"), steps);
  }
}
