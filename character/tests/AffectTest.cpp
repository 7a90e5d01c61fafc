// Affects and the effects characters carry: the 64 affect bits, the effect registry and attaching by type,
// what each affect does to the character (invisibility to players and game masters, stun, the weapon
// glow, the moving effects), stone smoke, and damage numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "character/PythonTextTail.h"
#include "character/tests/CharacterTestSupport.h"
#include "character/tests/TextTailTestSupport.h"
#include "effect/EffectInstance.h"
#include "effect/EffectManager.h"
#include "effect/ParticleSystemInstance.h"
#include "effect/tests/ParticleFixtures.h"
#include "render/Camera.h"
#include "resource/ResourceManager.h"
#include "resource/tests/ResourceTestSupport.h"

using character_test::CCharacterFixture;

namespace {

std::string CaptureErrors(const std::function<void()>& action) {
  testing::internal::CaptureStderr();
  action();
  return testing::internal::GetCapturedStderr();
}

size_t CountLines(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

TEST(AffectFlags, PositionsPastTheLastBitAreRefused) {
  CAffectFlagContainer flags;
  std::string errors = CaptureErrors([&] { EXPECT_FALSE(flags.IsSet(64)); });
  EXPECT_NE(errors.find("CAffectFlagContainer::IsSet(uPos=64>64"), std::string::npos);
  errors = CaptureErrors([&] { flags.Set(64, true); });
  EXPECT_NE(errors.find("CAffectFlagContainer::Set(uPos=64>64, isSet=1"), std::string::npos);
  EXPECT_EQ(flags.GetBits(), 0u);

  flags.Set(63, true);
  EXPECT_EQ(flags.GetBits(), uint64_t(1) << 63);
  flags.Set(63, false);
  EXPECT_EQ(flags.GetBits(), 0u);

  const uint8_t all[8] = {0x01, 0x80, 0, 0xFF, 0, 0, 0x10, 0xC0};
  flags.CopyData(0, 8, all);
  EXPECT_EQ(flags.GetBits(), 0xC010'0000'FF00'8001ull);

  // Bits 60-63 come from the low nibble; the high nibble would be 64-67 and each is refused.
  flags.Clear();
  const uint8_t one = 0xFF;
  errors = CaptureErrors([&] { flags.CopyData(60, 1, &one); });
  EXPECT_EQ(flags.GetBits(), 0xFull << 60);
  EXPECT_EQ(CountLines(errors, "CAffectFlagContainer::Set(uPos="), 4u);

  CAffectFlagContainer copy;
  copy.CopyInstance(flags);
  EXPECT_TRUE(copy == flags);
}

// The copy writes the bits that fit at once and refuses the others one by one: the same bits and the same
// refusals as setting each bit in turn, wherever the run starts and whatever the bits held before.
TEST(AffectFlags, CopyDataEqualsSettingEachBit) {
  const uint8_t bytes[9] = {0xA5, 0x3C, 0xFF, 0x00, 0x81, 0x7E, 0x0F, 0xF0, 0x99};
  const struct {
    uint32_t start, count;
  } cases[] = {{0, 8}, {0, 1}, {3, 2}, {13, 5}, {8, 7}, {56, 1}, {57, 1}, {60, 1}, {63, 2}, {40, 9},
               {64, 1}, {100, 2}, {0, 0}, {5, 0}, {0xFFFFFFF8u, 2}};
  for (uint64_t before : {uint64_t(0), ~uint64_t(0), uint64_t(0x0123'4567'89AB'CDEFull)}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << "start " << c.start << ", bytes " << c.count);
      CAffectFlagContainer copied, reference;
      for (uint32_t bit = 0; bit < 64; ++bit) {
        copied.Set(bit, (before >> bit) & 1u);
        reference.Set(bit, (before >> bit) & 1u);
      }
      const std::string copyErrors = CaptureErrors([&] { copied.CopyData(c.start, c.count, bytes); });
      const std::string referenceErrors = CaptureErrors([&] {
        for (uint64_t i = 0; i < uint64_t(c.count) * 8; ++i) {
          const uint64_t position = uint64_t(c.start) + i;
          if (position >= 0x100000000ull) break;
          reference.Set(uint32_t(position), (bytes[i / 8] >> (i % 8)) & 1u);
        }
      });
      EXPECT_EQ(copied.GetBits(), reference.GetBits());
      EXPECT_EQ(CountLines(copyErrors, "CAffectFlagContainer::Set(uPos="),
                CountLines(referenceErrors, "CAffectFlagContainer::Set(uPos="));
    }
  }
}

class Affects : public testing::Test, public CCharacterFixture {
 protected:
  void SetUp() override {
    files.Add(kEffect, actor_test::kPlainEffect);
    ASSERT_TRUE(files.effects.RegisterEffectWithCRC(kEffect, &effectId));
  }

  void Register(std::initializer_list<uint32_t> types, const char* bone = "") {
    for (uint32_t type : types) CInstanceBase::RegisterEffect(type, bone, effectId);
  }

  CInstanceBase* Make(uint32_t vid, uint8_t type = CInstanceBase::TYPE_PC, bool main = false,
                      uint64_t affects = 0) {
    auto data = Record(vid, type, type == CInstanceBase::TYPE_PC ? kPlayerRace : kMonsterRace);
    data.isMain = main;
    for (int i = 0; i < 8; ++i) data.affectFlags[i] = uint8_t(affects >> (8 * i));
    CInstanceBase* instance = manager->CreateInstance(data);
    EXPECT_NE(instance, nullptr);
    return instance;
  }

  static void SetAffects(CInstanceBase& instance, uint64_t bits) {
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = uint8_t(bits >> (8 * i));
    CAffectFlagContainer flags;
    flags.CopyFromBytes(bytes);
    instance.SetAffectFlagContainer(flags);
  }

  bool IsShowing(uint32_t index) {
    CEffectInstance* effect = files.effects.GetInstance(index);
    return effect && effect->IsShowing();
  }

  static size_t Attached(CInstanceBase& instance) {
    return instance.GetActorInstance().GetAttachedEffects().size();
  }

  static constexpr const char* kEffect = "d:/drel work/effect/affect/plain.mse";
  uint32_t effectId = 0;
};

TEST_F(Affects, RegistrationByFile) {
  EXPECT_FALSE(CInstanceBase::RegisterEffect(278, "", kEffect, false));
  EXPECT_TRUE(CInstanceBase::RegisterEffect(277, "Bip01", kEffect, false));
  EXPECT_EQ(CInstanceBase::GetRegisteredEffect(277)->effectId, effectId);
  EXPECT_EQ(CInstanceBase::GetRegisteredEffect(277)->boneName, "Bip01");

  const std::string errors = CaptureErrors([] {
    EXPECT_FALSE(CInstanceBase::RegisterEffect(277, "Bip01", "d:/drel work/effect/missing.mse", true));
  });
  EXPECT_NE(errors.find("CInstanceBase::RegisterEffect(eEftType=277, c_szEftAttachBone=Bip01, "
                        "c_szEftName=d:/drel work/effect/missing.mse, isCache=1) - Error"),
            std::string::npos);
  EXPECT_EQ(CInstanceBase::GetRegisteredEffect(277)->effectId, 0u);
}

TEST_F(Affects, AttachingByTypeBoneAndRememberedOnce) {
  Register({44, 45});
  Register({46}, "Bip01 Spine");
  Register({47}, "PART_WEAPON");
  Register({48}, "PART_WEAPON_LEFT");
  CInstanceBase* hero = Make(2);
  const size_t before = Attached(*hero);

  const uint32_t first = hero->AttachEffect(44);
  EXPECT_NE(first, 0u);
  EXPECT_EQ(hero->AttachEffect(44), 0u);
  EXPECT_EQ(Attached(*hero), before + 1);
  hero->DetachEffect(44);
  EXPECT_EQ(Attached(*hero), before);
  EXPECT_FALSE(files.effects.IsAliveEffectInstance(first));

  // A named bone of the body; a weapon bone needs a weapon, and this character holds none.
  ASSERT_NE(hero->AttachRegisteredEffect(46), 0u);
  int32_t spine = -1;
  ASSERT_TRUE(hero->GetActorInstance().GetBoneIndexByName(0, "Bip01 Spine", &spine));
  EXPECT_EQ(hero->GetActorInstance().GetAttachedEffects().back().boneIndex, spine);
  EXPECT_EQ(hero->AttachRegisteredEffect(47), 0u);
  EXPECT_EQ(hero->AttachRegisteredEffect(48), 0u);
  // Unregistered and out-of-range types attach nothing.
  EXPECT_EQ(hero->AttachRegisteredEffect(50), 0u);
  EXPECT_EQ(hero->AttachRegisteredEffect(278), 0u);

  hero->AttachEffect(44);
  hero->AttachEffect(45);
  hero->DetachAllEffects();
  EXPECT_TRUE(hero->GetRememberedEffects().empty());
}

TEST_F(Affects, AWeaponBoneEffectFollowsTheBoneTheWeaponHangsOn) {
  const std::string sword = std::string(kFolder) + "sword.gr2";
  const std::vector<uint8_t> model = model_fixture::WeaponFile(80.0f);
  files.Add(sword, std::string(model.begin(), model.end()));
  CRaceData* data = nullptr;
  ASSERT_TRUE(races->GetRaceDataPointer(kPlayerRace, &data));
  data->RegisterAttachingBoneName(CActorInstance::PART_WEAPON, "Bip01 R Hand");
  CItemData* item = AddItem(1010, CItemData::ITEM_TYPE_WEAPON, 0);
  item->SetDefaultItemData(nullptr, sword.c_str());
  files.Settle();
  Register({47}, "PART_WEAPON");
  Register({48}, "PART_WEAPON_LEFT");

  CInstanceBase* hero = Make(2);
  ASSERT_NE(hero, nullptr);
  ASSERT_TRUE(hero->SetWeapon(1010));
  ASSERT_NE(hero->AttachRegisteredEffect(47), 0u);
  int32_t hand = -1;
  ASSERT_TRUE(hero->GetActorInstance().GetBoneIndexByName(0, "Bip01 R Hand", &hand));
  EXPECT_EQ(hero->GetActorInstance().GetAttachedEffects().back().boneIndex, hand);
  // A one-handed sword has nothing in the left hand.
  EXPECT_EQ(hero->AttachRegisteredEffect(48), 0u);
}

TEST_F(Affects, GenericAffectsAttachTheirEffectAndTheStateAffectsMoveTheActor) {
  Register({27 + 3, 27 + 5, 27 + 16, 27 + 40, 24, 25});
  CInstanceBase* hero = Make(2);
  const uint32_t all = (1u << 3) | (1u << 5) | (1u << 15) | (1u << 16);
  SetAffects(*hero, all | (uint64_t(1) << 40));
  EXPECT_NE(hero->GetAffectEffect(3), 0u);
  EXPECT_NE(hero->GetAffectEffect(40), 0u);
  EXPECT_TRUE(hero->IsStun());
  EXPECT_NE(hero->GetAffectEffect(5), 0u);
  EXPECT_TRUE(hero->GetActorInstance().IsKnockbackResist());
  EXPECT_NE(hero->GetAffectEffect(16), 0u);
  // The weapon glow lengthens the weapon's reach and has no affect effect of its own.
  EXPECT_EQ(hero->GetAffectEffect(15), 0u);
  EXPECT_NE(hero->GetWeaponAffectEffect(), 0u);
  EXPECT_FLOAT_EQ(hero->GetActorInstance().GetReachFactor(), 1.5f);

  const uint32_t generic = hero->GetAffectEffect(3);
  SetAffects(*hero, 0);
  EXPECT_FALSE(files.effects.IsAliveEffectInstance(generic));
  EXPECT_EQ(hero->GetAffectEffect(3), 0u);
  EXPECT_FALSE(hero->IsStun());
  EXPECT_FALSE(hero->GetActorInstance().IsKnockbackResist());
  EXPECT_EQ(hero->GetWeaponAffectEffect(), 0u);
  EXPECT_FLOAT_EQ(hero->GetActorInstance().GetReachFactor(), 1.0f);

  const std::string errors = CaptureErrors([&] { hero->SetAffect(64, true); });
  EXPECT_NE(errors.find("CInstanceBase[VID:2]::SetAffect(eAffect:64<AFFECT_NUM:64, isVisible=1)"),
            std::string::npos);

  // Every change reaches the actor's owner, and clearing drops every affect effect.
  actor_test::CRecordingHandler handler;
  hero->SetEventHandler(&handler);
  SetAffects(*hero, 1u << 3);
  SetAffects(*hero, 0);
  SetAffects(*hero, 1u << 3);
  hero->ClearAffects();
  EXPECT_EQ(handler.Names(),
            (std::vector<std::string>{"AffectSet", "AffectReset", "AffectSet", "AffectsCleared"}));
  EXPECT_EQ(hero->GetAffectEffect(3), 0u);
  EXPECT_FALSE(hero->IsAffect(3));
  hero->SetEventHandler(nullptr);
}

// A character of another empire carries that empire's effect; an empire id past the three known ones
// carries none, rather than the effect the sum would name (horse dust for 5).
TEST_F(Affects, OnlyKnownEmpiresCarryTheirEffect) {
  Register({223 + 1, 223 + 2, 223 + 3, 228});
  auto main = Record(1, CInstanceBase::TYPE_PC, kPlayerRace);
  main.isMain = true;
  main.empire = 1;
  ASSERT_NE(manager->CreateInstance(main), nullptr);
  const struct {
    uint32_t empire;
    size_t attached;
  } cases[] = {{2, 1}, {3, 1}, {5, 0}, {0xFFFFFFFFu, 0}};
  uint32_t vid = 10;
  for (const auto& c : cases) {
    auto other = Record(++vid, CInstanceBase::TYPE_PC, kPlayerRace);
    other.empire = c.empire;
    CInstanceBase* instance = manager->CreateInstance(other);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(Attached(*instance), c.attached) << c.empire;
  }
}

TEST_F(Affects, BuildingsTakeNoAffects) {
  Register({27 + 3});
  CInstanceBase* house = Make(2, CInstanceBase::TYPE_BUILDING);
  SetAffects(*house, 1u << 3);
  EXPECT_FALSE(house->IsAffect(3));
  EXPECT_EQ(house->GetAffectEffect(3), 0u);
}

TEST_F(Affects, InvisibilityAsThePlayerAndAGameMasterSeeIt) {
  struct SCase {
    const char* label;
    uint32_t affect;
    bool viewerIsGameMaster;
    bool onMain;
    float alpha;
    bool effectsShown;
  };
  const SCase cases[] = {
      {"unseen, by a player", 1, false, false, 1.0f, false},
      {"unseen, by a game master", 1, true, false, 0.5f, true},
      {"unseen main", 1, false, true, 1.0f, false},
      {"stealth, by a player", 18, false, false, 0.0f, false},
      {"stealth, by a game master", 18, true, false, 0.5f, true},
      {"stealth main", 18, false, true, 0.5f, true},
      {"revive stealth, by a player", 27, false, false, 0.0f, false},
  };
  Register({27 + 3, 44, 27 + 18, 27 + 27});
  for (const SCase& c : cases) {
    manager->DeleteAllInstances();
    CInstanceBase* main = Make(1, CInstanceBase::TYPE_PC, true, c.viewerIsGameMaster ? 1 : 0);
    CInstanceBase* other = c.onMain ? main : Make(2, CInstanceBase::TYPE_PC);
    ASSERT_TRUE(main && other);
    Frames(0.2f);
    SetAffects(*other, c.viewerIsGameMaster && c.onMain ? 1 | (1u << 3) : (1u << 3));
    other->AttachEffect(44);
    const uint32_t generic = other->GetAffectEffect(3);
    ASSERT_NE(generic, 0u) << c.label;
    ASSERT_TRUE(other->IsTextTailAttached()) << c.label;

    SetAffects(*other, other->GetAffectFlagContainer().GetBits() | (uint64_t(1) << c.affect));
    Frames(1.1f);
    EXPECT_NEAR(other->GetAlphaValue(), c.alpha, 1e-3f) << c.label;
    EXPECT_EQ(IsShowing(generic), c.effectsShown) << c.label;
    const bool hiddenFromPlayer = c.affect == 1 && !c.viewerIsGameMaster;
    // Hidden from a player, the character loses its remembered effects and its name.
    EXPECT_EQ(other->GetRememberedEffects().count(44), hiddenFromPlayer ? 0u : 1u) << c.label;
    EXPECT_EQ(other->IsTextTailAttached(), !hiddenFromPlayer) << c.label;
    // While hidden, nothing new is attached to it by type.
    EXPECT_EQ(other->AttachRegisteredEffect(27 + 3) == 0, hiddenFromPlayer) << c.label;

    SetAffects(*other, other->GetAffectFlagContainer().GetBits() & ~(uint64_t(1) << c.affect));
    Frames(1.1f);
    EXPECT_NEAR(other->GetAlphaValue(), 1.0f, 1e-3f) << c.label;
    EXPECT_TRUE(IsShowing(generic)) << c.label;
    EXPECT_TRUE(other->IsTextTailAttached()) << c.label;
  }
}

TEST_F(Affects, TheMovingEffectShowsOnlyWhileTheCharacterWalks) {
  MakeWalkingMotions(160.0f);
  Register({27 + 17, 27 + 24});
  CInstanceBase* runner = Make(2, CInstanceBase::TYPE_ENEMY);
  ASSERT_NE(runner, nullptr);
  Frames(0.2f);
  const auto walk = [&](float y) {
    const Vector3 at = runner->GetPixelPosition();
    runner->PushTCPState(serverClock.server, Vector3{at.x, y, 0.0f}, 0.0f, CInstanceBase::FUNC_WAIT, 0);
    runner->ProcessNetworkStates();
  };

  SetAffects(*runner, 1u << 17);
  EXPECT_EQ(runner->GetAffectEffect(17), 0u) << "standing";
  walk(200.0f);
  const uint32_t first = runner->GetAffectEffect(17);
  EXPECT_NE(first, 0u) << "walking";
  Frames(2.0f);
  EXPECT_FALSE(runner->IsWalking());
  EXPECT_EQ(runner->GetAffectEffect(17), 0u) << "stopped";
  EXPECT_FALSE(files.effects.IsAliveEffectInstance(first));
  walk(0.0f);
  EXPECT_NE(runner->GetAffectEffect(17), 0u) << "walking again";

  // Switched off mid-walk the effect goes, and it does not come back with the next walk.
  const uint32_t second = runner->GetAffectEffect(17);
  SetAffects(*runner, 0);
  EXPECT_FALSE(files.effects.IsAliveEffectInstance(second));
  Frames(2.0f);
  walk(200.0f);
  EXPECT_EQ(runner->GetAffectEffect(17), 0u);
  Frames(2.0f);

  // Switched on mid-walk it shows at once and goes when the walk ends; nothing is left behind.
  walk(0.0f);
  SetAffects(*runner, 1u << 24);
  const uint32_t third = runner->GetAffectEffect(24);
  EXPECT_NE(third, 0u);
  Frames(2.0f);
  EXPECT_FALSE(files.effects.IsAliveEffectInstance(third));
  EXPECT_EQ(runner->GetAffectEffect(24), 0u);
  walk(200.0f);
  EXPECT_NE(runner->GetAffectEffect(24), 0u);
  EXPECT_TRUE(runner->GetRememberedEffects().empty());
}

TEST_F(Affects, StoneSmokeFollowsTheHighestStageSet) {
  const char* stages[] = {"d:/drel work/effect/smoke0.mse", "d:/drel work/effect/smoke1.mse",
                          "d:/drel work/effect/smoke2.mse", "d:/drel work/effect/smoke3.mse"};
  std::string script = "SmokeBoneName \"Bip01 Spine\"\nSmokeFileName";
  for (int stage = 0; stage < 4; ++stage) {
    files.Add(stages[stage], actor_test::kPlainEffect);
    script += " " + std::to_string(stage) + " \"" + stages[stage] + "\"";
  }
  script += "\n";
  files.Add(std::string(kFolder) + "smoke.msm", script);
  CRaceData* data = nullptr;
  ASSERT_TRUE(races->GetRaceDataPointer(kMonsterRace, &data));
  ASSERT_TRUE(data->LoadRaceData((std::string(kFolder) + "smoke.msm").c_str()));

  CInstanceBase* stone = Make(2, CInstanceBase::TYPE_STONE);
  ASSERT_NE(stone, nullptr);
  const struct {
    uint64_t bits;
    int stage;
  } cases[] = {
      {0, 0},      {1u << 0, 0}, {1u << 2, 1}, {(1u << 5) | (1u << 1), 2}, {(1u << 7) | (1u << 4), 3},
      {1u << 8, 0}};
  uint32_t previous = stone->GetStoneEffect();
  for (const auto& c : cases) {
    SetAffects(*stone, c.bits);
    EXPECT_EQ(stone->GetAffectFlagContainer().GetBits(), c.bits);
    const uint32_t index = stone->GetStoneEffect();
    ASSERT_NE(index, 0u);
    EXPECT_FALSE(files.effects.IsAliveEffectInstance(previous)) << c.bits;
    CEffectData* expected = nullptr;
    ASSERT_TRUE(files.effects.GetEffectData(GetEffectNameCRC(stages[c.stage]), &expected));
    ASSERT_NE(files.effects.GetInstance(index), nullptr);
    EXPECT_EQ(files.effects.GetInstance(index)->GetEffectData(), expected) << c.bits;
    previous = index;
  }
  stone->ClearAffects();
  EXPECT_EQ(stone->GetStoneEffect(), 0u);
  EXPECT_FALSE(files.effects.IsAliveEffectInstance(previous));
}

class DamageNumbers : public Affects {
 protected:
  void SetUp() override {
    Affects::SetUp();
    // The digit effect has a particle, whose texture the number changes before each digit is made.
    const std::string particle = "BoundingSphereRadius 10\nGroup Particle\n{\n" + ParticleGroup() + "}\n";
    files.Add(kDigit, particle);
    ASSERT_TRUE(files.effects.RegisterEffectWithCRC(kDigit, &digitId));
    for (uint32_t type : {253u, 255u, 256u}) CInstanceBase::RegisterEffect(type, "", digitId);
    for (uint32_t type : {258u, 259u}) CInstanceBase::RegisterEffect(type, "", effectId);
    files.manager->RegisterFactory("dds", [this](const char* path) -> CResource* {
      std::string name = path;
      std::replace(name.begin(), name.end(), '\\', '/');
      if (name.find("damagevalue") != std::string::npos) textures.push_back(name);
      return new restest::CTestResource(path);
    });
    // Looking north and down at the character.
    cameras = std::make_unique<CCameraManager>();
    cameras->GetCurrentCamera()->SetViewParams({0, -1000, 500}, {0, 0, 0}, {0, 0, 1});
  }

  // The effects made since the mark, in the order they were made.
  std::vector<CEffectInstance*> MadeSince(uint32_t mark) {
    std::vector<CEffectInstance*> made;
    for (uint32_t index = mark; index < files.effects.GetNextIndex(); ++index)
      if (CEffectInstance* effect = files.effects.GetInstance(index)) made.push_back(effect);
    return made;
  }

  static constexpr const char* kDigit = "d:/drel work/effect/affect/damagevalue/digit.mse";
  uint32_t digitId = 0;
  std::unique_ptr<CCameraManager> cameras;
  std::vector<std::string> textures;
};

TEST_F(DamageNumbers, DigitsFromTheRightToTheLeftAlongTheCamera) {
  CInstanceBase* hero = Make(2);
  ASSERT_NE(hero, nullptr);
  const uint32_t mark = files.effects.GetNextIndex();
  hero->PushDamageInfo(1203, 0, true, false);
  hero->UpdateDamageEffects();

  EXPECT_EQ(textures, (std::vector<std::string>{"d:/drel work/effect/affect/damagevalue/damage_3.dds",
                                                "d:/drel work/effect/affect/damagevalue/damage_0.dds",
                                                "d:/drel work/effect/affect/damagevalue/damage_2.dds",
                                                "d:/drel work/effect/affect/damagevalue/damage_1.dds"}));
  const std::vector<CEffectInstance*> made = MadeSince(mark);
  ASSERT_EQ(made.size(), 4u);
  // Seen through the camera, the last digit stands over the character and each one before it 30 units
  // further to the left, so that the number reads from left to right on the screen.
  const Matrix4& view = cameras->GetCurrentCamera()->GetViewMatrix();
  Vector3 top = hero->GetActorInstance().GetPosition();
  top.z += hero->GetActorInstance().GetRaceHeight();
  const Vector3 over = Vector3TransformCoord(top, view);
  for (size_t i = 0; i < made.size(); ++i) {
    const Matrix4& m = made[i]->GetWorldMatrix();
    const Vector3 seen = Vector3TransformCoord({m.m[3][0], m.m[3][1], m.m[3][2]}, view);
    EXPECT_NEAR(seen.x, over.x - 30.0f * float(i), 1e-2f) << i;
    EXPECT_NEAR(seen.y, over.y, 1e-2f) << i;
    EXPECT_NEAR(seen.z, over.z, 1e-2f) << i;
  }
}

TEST_F(DamageNumbers, KindsOfNumberAndTheirEffects) {
  struct SCase {
    const char* label;
    uint32_t damage;
    uint8_t flags;
    bool self;
    bool target;
    size_t effects;
    const char* prefix;
  };
  const SCase cases[] = {
      {"target damage", 57, 0, false, true, 2, "target_"},
      {"neither self nor target", 57, 0, false, false, 0, nullptr},
      {"zero", 0, 0, true, false, 0, nullptr},
      {"dodged, self", 57, 4, true, false, 1, nullptr},
      {"blocked, at the target", 57, 8, false, true, 1, nullptr},
      {"missed by an onlooker", 57, 8, false, false, 1, nullptr},
      {"every digit of a large number", 4123456789u, 0, true, false, 10, "damage_"},
  };
  CInstanceBase* hero = Make(2);
  for (const SCase& c : cases) {
    textures.clear();
    const uint32_t mark = files.effects.GetNextIndex();
    hero->PushDamageInfo(c.damage, c.flags, c.self, c.target);
    hero->UpdateDamageEffects();
    EXPECT_EQ(MadeSince(mark).size(), c.effects) << c.label;
    files.effects.Update();  // the test's effects end at their first update: room for the next case
    if (c.prefix) {
      ASSERT_FALSE(textures.empty()) << c.label;
      EXPECT_NE(textures.back().find(c.prefix), std::string::npos) << c.label;
    }
  }
}

TEST_F(DamageNumbers, QueueOfTenOneShownAtATimeSelfDamageAlternates) {
  CInstanceBase* hero = Make(2);
  for (uint32_t damage = 1; damage <= 11; ++damage) hero->PushDamageInfo(damage, 0, true, false);
  ASSERT_EQ(hero->GetDamageQueue().size(), 10u);
  EXPECT_EQ(hero->GetDamageQueue().front().damage, 2u);
  EXPECT_EQ(hero->GetDamageQueue().back().damage, 11u);

  // Self damage takes its two effects in turn.
  CEffectData* digit = nullptr;
  ASSERT_TRUE(files.effects.GetEffectData(digitId, &digit));
  CInstanceBase::RegisterEffect(256, "", effectId);
  uint32_t mark = files.effects.GetNextIndex();
  hero->UpdateDamageEffects();
  ASSERT_EQ(MadeSince(mark).size(), 1u);
  EXPECT_EQ(MadeSince(mark)[0]->GetEffectData(), digit);
  mark = files.effects.GetNextIndex();
  hero->UpdateDamageEffects();
  ASSERT_EQ(MadeSince(mark).size(), 1u);
  EXPECT_NE(MadeSince(mark)[0]->GetEffectData(), digit);
  EXPECT_EQ(hero->GetDamageQueue().size(), 8u);

  // The frame shows one record; with no camera it is dropped unshown.
  Frame();
  EXPECT_EQ(hero->GetDamageQueue().size(), 7u);
  cameras.reset();
  mark = files.effects.GetNextIndex();
  hero->UpdateDamageEffects();
  EXPECT_TRUE(MadeSince(mark).empty());
  EXPECT_EQ(hero->GetDamageQueue().size(), 6u);

  // With the option off nothing is queued.
  application.showDamage = false;
  hero->PushDamageInfo(5, 0, true, false);
  EXPECT_EQ(hero->GetDamageQueue().size(), 6u);
}

// Blows at a steady rate on the player's target, frame after frame as the game runs them: the characters'
// update shows the numbers, the effect manager's update makes them rise. The camera looks down on the
// character, so a number rises less on the screen than in the world. In every frame the numbers of the
// character in the air, measured from their pictures as the camera sees them, keep clear of each other.
// Every number shows at once and none is dropped; a rain of blows faster than the room over the character
// holds ends the numbers there, and still none covers another.
TEST_F(DamageNumbers, NumbersOfOneCharacterNeverCoverEachOtherAndComeAtOnce) {
  const std::string file = "d:/drel work/effect/affect/damagevalue/rising.mse";
  files.Add(file, RisingDigit());
  uint32_t rising = 0;
  ASSERT_TRUE(files.effects.RegisterEffectWithCRC(file.c_str(), &rising));
  CInstanceBase::RegisterEffect(CInstanceBase::EFFECT_DAMAGE_TARGET, "", rising);
  const Matrix4& view = cameras->GetCurrentCamera()->GetViewMatrix();

  // The pictures of a number's digits as the camera sees them: a picture facing the camera spans its
  // size y to either side of its centre and its size x up and down.
  struct SBox {
    float left, right, bottom, top;
  };
  const auto seen = [&](const std::vector<uint32_t>& digits, SBox* box) {
    bool any = false;
    for (uint32_t index : digits) {
      CEffectInstance* effect = files.effects.GetInstance(index);
      for (size_t i = 0; effect && i < effect->GetParticleSystemCount(); ++i) {
        const CParticleSystemInstance* system = effect->GetParticleSystem(i);
        for (size_t frame = 0; frame < system->GetTextureCount(); ++frame) {
          for (const CParticleInstance* p : system->GetParticles(frame)) {
            const Vector3 c = Vector3TransformCoord(p->m_position, view);
            const float w = std::fabs(p->m_sizeY * p->m_scaleY), h = std::fabs(p->m_sizeX * p->m_scaleX);
            if (!any) *box = {c.x - w, c.x + w, c.y - h, c.y + h};
            box->left = std::min(box->left, c.x - w);
            box->right = std::max(box->right, c.x + w);
            box->bottom = std::min(box->bottom, c.y - h);
            box->top = std::max(box->top, c.y + h);
            any = true;
          }
        }
      }
    }
    return any;
  };

  struct SCase {
    const char* label;
    float perSecond;
    float frame;
    float maxDelay;     // seconds from a blow to its number, at most
    size_t leastInAir;  // numbers rising side by side at once, at least
  };
  // A blow comes between two frames: its number shows at the end of the next one, whatever the rate.
  const SCase cases[] = {
      {"one blow a second", 1.0f, 1.0f / 60.0f, 2.0f / 60.0f, 1},
      {"four a second", 4.0f, 1.0f / 60.0f, 2.0f / 60.0f, 1},
      {"six a second", 6.0f, 1.0f / 60.0f, 2.0f / 60.0f, 1},
      {"ten a second", 10.0f, 1.0f / 60.0f, 2.0f / 60.0f, 1},
      {"six a second at ten frames a second", 6.0f, 0.1f, 0.2f, 1},
      // The room over the character is used up: room is made by ending the numbers there.
      {"thirty a second, more than there is room for", 30.0f, 1.0f / 60.0f, 2.0f / 60.0f, 5},
  };
  uint32_t vid = 10;
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.label);
    CInstanceBase* wolf = Make(++vid, CInstanceBase::TYPE_ENEMY);
    ASSERT_NE(wolf, nullptr);
    const float blows = 3.0f;  // seconds of blows; the numbers then finish rising
    std::deque<float> queued;  // when each blow still waiting for its number came
    std::vector<std::vector<uint32_t>> numbers;
    float now = 0.0f, next = 0.0f, maxDelay = 0.0f;
    size_t pushed = 0, shown = 0, dropped = 0, mostInAir = 0;
    while (now < blows + 1.5f) {
      for (; next < blows && next <= now + 1e-4f; next += 1.0f / c.perSecond, ++pushed) {
        if (wolf->GetDamageQueue().size() == CInstanceBase::kMaxDamageRecords) {
          queued.pop_front();
          ++dropped;
        }
        wolf->PushDamageInfo(25, 0, false, true);
        queued.push_back(next);
      }
      const uint32_t mark = files.effects.GetNextIndex();
      Frame(c.frame);
      files.effects.Update();
      now += c.frame;

      std::vector<uint32_t> made;
      for (uint32_t index = mark; index < files.effects.GetNextIndex(); ++index) made.push_back(index);
      if (!made.empty()) {
        EXPECT_EQ(made.size(), 2u) << "at " << now;
        ASSERT_FALSE(queued.empty()) << "at " << now;
        maxDelay = std::max(maxDelay, now - queued.front());
        queued.pop_front();
        ++shown;
        // It starts over the head.
        if (CEffectInstance* digit = files.effects.GetInstance(made[0])) {
          EXPECT_NEAR(digit->GetWorldMatrix().m[3][2],
                      wolf->GetActorInstance().GetPosition().z + wolf->GetActorInstance().GetRaceHeight(),
                      1e-3f);
        }
        numbers.push_back(made);
      }
      std::vector<SBox> air;
      for (const std::vector<uint32_t>& number : numbers) {
        SBox box;
        if (seen(number, &box)) air.push_back(box);
      }
      mostInAir = std::max(mostInAir, air.size());
      for (size_t i = 0; i < air.size(); ++i) {
        for (size_t j = i + 1; j < air.size(); ++j) {
          const SBox& a = air[i];
          const SBox& b = air[j];
          const bool cover = a.left < b.right && b.left < a.right && a.bottom < b.top && b.bottom < a.top;
          EXPECT_FALSE(cover) << "at " << now << ": [" << a.left << ", " << a.right << "] x [" << a.bottom
                              << ", " << a.top << "] and [" << b.left << ", " << b.right << "] x ["
                              << b.bottom << ", " << b.top << "]";
        }
      }
      if (HasFailure()) return;
    }
    EXPECT_EQ(shown, pushed);
    EXPECT_EQ(dropped, 0u);
    EXPECT_TRUE(queued.empty());
    EXPECT_LE(maxDelay, c.maxDelay + 1e-4f);
    EXPECT_GE(mostInAir, c.leastInAir);
  }
}

// A crowd in view of a perspective camera, every character named, some of them struck, frame after frame as
// the game runs them: the characters' update shows the numbers, the names are updated and shown, the effects
// move and the numbers are laid out before they are drawn.
class CrowdNumbers : public Affects {
 protected:
  void SetUp() override {
    Affects::SetUp();
    tails = std::make_unique<CPythonTextTail>(services);
    files.Add(kRising, RisingDigit());
    uint32_t rising = 0;
    ASSERT_TRUE(files.effects.RegisterEffectWithCRC(kRising, &rising));
    CInstanceBase::RegisterEffect(CInstanceBase::EFFECT_DAMAGE_TARGET, "", rising);
  }
  void TearDown() override {
    manager.reset();
    tails.reset();
  }

  // `count` characters in rows across the view, `struck` of them spread among the others; the camera
  // looks down on them from the south.
  void MakeCrowd(uint32_t count, uint32_t struck) {
    const uint32_t columns = uint32_t(std::ceil(std::sqrt(double(count) * 1.5)));
    for (uint32_t i = 0; i < count; ++i) {
      auto data = Record(i + 1, CInstanceBase::TYPE_ENEMY, kMonsterRace, int32_t(i % columns) * 150,
                         int32_t(i / columns) * 150);
      data.name = "Wanderer " + std::to_string(i + 1);
      data.isMain = i == std::min(count - 1, (count / columns / 2) * columns + columns / 2);
      CInstanceBase* instance = manager->CreateInstance(data);
      ASSERT_NE(instance, nullptr);
      if (uint64_t(i) * struck / count != uint64_t(i + 1) * struck / count) fighters.push_back(instance);
    }
    const float wide = float(columns) * 150.0f, deep = float((count + columns - 1) / columns) * 150.0f;
    const Vector3 centre{wide / 2.0f, -deep / 2.0f, 0.0f};
    const float distance = std::max(wide, deep) * 1.1f + 600.0f;
    cameras.GetCurrentCamera()->SetViewParams(centre + Vector3{0.0f, -distance, distance * 0.6f}, centre,
                                              {0.0f, 0.0f, 1.0f});
  }
  void GameFrame() {
    Frame();
    tails->UpdateAllTextTail();
    files.effects.Update();
    manager->ArrangeDamageNumbers();
    tails->HideAllTextTail();
    tails->ShowAllTextTail();
    tails->UpdateShowingTextTail();
    tails->ArrangeTextTail();
  }
  // The picture of each number in the air as the camera shows it, its digits together.
  std::vector<SScreenRect> NumberBoxes() {
    std::vector<SScreenRect> boxes;
    for (const std::vector<uint32_t>& number : numbers) {
      SScreenRect box;
      for (uint32_t index : number) {
        CEffectInstance* effect = files.effects.GetInstance(index);
        for (size_t i = 0; effect && i < effect->GetParticleSystemCount(); ++i) {
          const CParticleSystemInstance* system = effect->GetParticleSystem(i);
          for (size_t frame = 0; frame < system->GetTextureCount(); ++frame) {
            for (CParticleInstance* particle : system->GetParticles(frame)) {
              particle->BuildCorners(nullptr, particle->m_position, 0.0f);
              for (int k = 0; k < 4; ++k) {
                float x = 0.0f, y = 0.0f, z = 0.0f;
                services.ProjectPosition(particle->GetCorners()[k].position, &x, &y, &z);
                box.Add(x, y);
              }
            }
          }
        }
      }
      if (!box.empty) boxes.push_back(box);
    }
    return boxes;
  }

  static constexpr const char* kRising = "d:/drel work/effect/affect/damagevalue/rising.mse";
  CCameraManager cameras;
  character_test::CCameraTailServices services{1024.0f, 768.0f};
  std::unique_ptr<CPythonTextTail> tails;
  std::vector<CInstanceBase*> fighters;
  std::vector<std::vector<uint32_t>> numbers;  // the digits of each number shown
};

// Blows on a crowd, each struck character's spread over the second: the record of every blow shows in the
// frame it comes up in, however many names and numbers crowd the screen, and no number covers another.
// When the blows stop, the numbers rise and go, and then the layout asks nothing more of the frame.
TEST_F(CrowdNumbers, EveryBlowShowsInItsFrameAndAQuietCrowdCostsNothing) {
  struct SCase {
    const char* label;
    uint32_t count, struck, blowsASecond;
  };
  const SCase cases[] = {
      {"one struck twice a second among 200 named ones", 201, 1, 2},
      {"200 struck once a second", 200, 200, 1},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.label);
    fighters.clear();
    numbers.clear();
    MakeCrowd(c.count, c.struck);
    if (HasFatalFailure()) return;
    size_t blows = 0, crossings = 0;
    std::string first;
    for (int frame = 0; frame < 240; ++frame) {
      for (size_t f = 0; f < fighters.size(); ++f)
        for (uint32_t b = 0; b < c.blowsASecond; ++b)
          if ((f * 60 / fighters.size() + b * 60 / c.blowsASecond) % 60 == size_t(frame % 60)) {
            fighters[f]->PushDamageInfo(100 + uint32_t(frame + f) % 900, 0, false, true);
            ++blows;
          }
      const uint32_t mark = files.effects.GetNextIndex();
      GameFrame();
      for (CInstanceBase* fighter : fighters)
        ASSERT_TRUE(fighter->GetDamageQueue().empty()) << "frame " << frame;
      // The digits of a number are made one after the other: three a number here.
      for (uint32_t index = mark; index < files.effects.GetNextIndex(); ++index) {
        if (numbers.empty() || numbers.back().size() == 3 || numbers.back().back() < mark)
          numbers.push_back({});
        numbers.back().push_back(index);
      }
      const std::vector<SScreenRect> boxes = NumberBoxes();
      for (size_t i = 0; i < boxes.size(); ++i)
        for (size_t j = i + 1; j < boxes.size(); ++j)
          if (boxes[i].Near(boxes[j], 0.0f, 0.0f) && !crossings++)
            first = "frame " + std::to_string(frame) + ": [" + std::to_string(boxes[i].left) + ", " +
                    std::to_string(boxes[i].top) + "] and [" + std::to_string(boxes[j].left) + ", " +
                    std::to_string(boxes[j].top) + "]";
    }
    EXPECT_EQ(numbers.size(), blows) << "every blow's number showed";
    EXPECT_EQ(crossings, 0u) << first;

    // The numbers rise and go; then a frame projects nothing (the names, standing, keep their places).
    for (int frame = 0; frame < 90; ++frame) GameFrame();
    EXPECT_EQ(files.effects.GetInstanceCount(), 0u);
    const int asked = services.projections + services.transforms;
    for (int frame = 0; frame < 60; ++frame) GameFrame();
    EXPECT_EQ(services.projections + services.transforms, asked)
        << "the quiet crowd's frames laid numbers out";
    manager->DeleteAllInstances();
  }
}

TEST_F(Affects, LevelUpSkillUpAndSpecialEffects) {
  Register({CInstanceBase::EFFECT_LEVELUP, CInstanceBase::EFFECT_SKILLUP, 100});
  CInstanceBase* hero = Make(2);
  const size_t before = Attached(*hero);
  hero->ShowLevelUpEffect();
  hero->ShowSkillUpEffect();
  hero->AttachSpecialEffect(100);
  EXPECT_EQ(Attached(*hero), before + 3);
  EXPECT_TRUE(hero->GetRememberedEffects().empty());

  const uint32_t mark = files.effects.GetNextIndex();
  hero->CreateSpecialEffect(100);
  EXPECT_EQ(Attached(*hero), before + 3);
  ASSERT_NE(files.effects.GetInstance(mark), nullptr);
  const Matrix4& placed = files.effects.GetInstance(mark)->GetWorldMatrix();
  const Matrix4& actor = hero->GetActorInstance().GetTransform();
  EXPECT_FLOAT_EQ(placed.m[3][0], actor.m[3][0]);
  EXPECT_FLOAT_EQ(placed.m[3][1], actor.m[3][1]);
}

}  // namespace
