// How actors are dressed, under a test clock: the race's motions and slots, shapes with their levels of
// detail, texture replacements, hair, weapons in one or both hands with their traces, the sash, the
// sphere sets of the race following their bones, effects carried on the actor or a bone with their life
// types, hiding and showing them, and actors that stand in the forest as trees.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "actor/ActorInstance.h"
#include "actor/ItemManager.h"
#include "actor/LodController.h"
#include "actor/ModelInstance.h"
#include "actor/ModelThing.h"
#include "actor/RaceDefinition.h"
#include "actor/RaceManager.h"
#include "actor/tests/ActorFixture.h"
#include "actor/tests/ItemFixtures.h"
#include "actor/tests/VectorChecks.h"
#include "core/Crc32.h"
#include "effect/EffectInstance.h"
#include "effect/EffectManager.h"
#include "effect/WeaponTrace.h"
#include "render/GraphicImage.h"
#include "render/tests/ImageFiles.h"

using actor_test::CActorFixture;
using actor_test::CErrorLines;
using actor_test::ExpectNear;
using actor_test::kDir;
using actor_test::kStep;

namespace {

std::string Bytes(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The race script of these tests: three shapes (the second in a folder whose name holds a '.', the third
// with a texture replacement), a hair with one, a smoke of stage 2, a body sphere on a bone, a defending
// sphere on the actor, a sphere set of a type actors do not use, and an effect on a bone.
std::string PartsRaceScript() {
  return "BaseModelFileName \"" + kDir +
         "body.gr2\"\n"
         "SmokeBoneName \"Bip01 Spine\"\n"
         "SmokeFileName 2 \"effect/other.mse\"\n"
         "Group ShapeData\n{\n PathName \"" +
         kDir +
         "\"\n ShapeDataCount 3\n"
         " Group ShapeData00\n {\n  ShapeIndex 0\n  Model \"body.gr2\"\n }\n"
         " Group ShapeData01\n {\n  ShapeIndex 1\n  Model \"a.b/body.gr2\"\n }\n"
         " Group ShapeData02\n {\n  ShapeIndex 2\n  Model \"body.gr2\"\n"
         "  Local_SourceSkin \"character.png\"\n  Local_TargetSkin \"" +
         kDir +
         "skin.tga\"\n }\n}\n"
         "Group HairData\n{\n PathName \"\"\n HairDataCount 1\n"
         " Group HairData00\n {\n  HairIndex 0\n  Model \"" +
         kDir +
         "body.gr2\"\n  SourceSkin \"character.png\"\n"
         "  TargetSkin \"" +
         kDir +
         "hair.tga\"\n }\n}\n"
         "Group AttachingData\n{\n AttachingDataCount 4\n"
         " Group AttachingData00\n {\n  AttachingDataType 1\n  IsAttaching 1\n  AttachingModelIndex 0\n"
         "  AttachingBoneName \"Bip01 Spine2\"\n  CollisionType 1\n  SphereDataCount 1\n"
         "  Group SphereData00\n  {\n   Radius 20.0\n   Position 0.0 0.0 10.0\n  }\n }\n"
         " Group AttachingData01\n {\n  AttachingDataType 1\n  IsAttaching 0\n  AttachingModelIndex 0\n"
         "  AttachingBoneName \"\"\n  CollisionType 3\n  SphereDataCount 1\n"
         "  Group SphereData00\n  {\n   Radius 30.0\n   Position 0.0 0.0 50.0\n  }\n }\n"
         " Group AttachingData02\n {\n  AttachingDataType 1\n  IsAttaching 0\n  AttachingModelIndex 0\n"
         "  AttachingBoneName \"\"\n  CollisionType 0\n  SphereDataCount 1\n"
         "  Group SphereData00\n  {\n   Radius 5.0\n   Position 0.0 0.0 0.0\n  }\n }\n"
         " Group AttachingData03\n {\n  AttachingDataType 2\n  IsAttaching 1\n  AttachingModelIndex 0\n"
         "  AttachingBoneName \"Bip01 Spine2\"\n  EffectScriptName \"effect/race.mse\"\n }\n}\n";
}

// A placed object the fake forest hands out as a tree.
class CTestTree : public CGraphicObjectInstance {
 public:
  uint32_t GetType() const override { return TYPE_TREE; }
  void GetBoundingSphere(Vector3& centre, float& radius) override {
    centre = {};
    radius = 10.0f;
  }
  void OnRender() override {}
  void OnBlendRender(int) override {}
  void OnRenderShadow(int) override {}
  void OnRenderToShadowMap(int, int, int) override {}
  void OnRenderPCBlocker(float, float) override {}
  void OnUpdateCollisionData(const std::vector<TCollisionDataRecord>*) override { ++collisionUpdates; }
  void OnUpdateHeightData(CAttributeInstance*) override {}
  bool OnGetObjectHeight(float, float, float*) override { return false; }

  int collisionUpdates = 0;
};

class CTestForest : public IActorForest {
 public:
  CTestForest() { IActorForest::Set(this); }
  ~CTestForest() override { IActorForest::Set(nullptr); }
  CGraphicObjectInstance* AddTreeInstance(float x, float y, float z, uint32_t crc,
                                          const char* fileName) override {
    trees.push_back(std::make_unique<CTestTree>());
    trees.back()->SetPosition(x, y, z);
    added.push_back({crc, fileName});
    return trees.back().get();
  }
  void RemoveTreeInstance(CGraphicObjectInstance* tree) override { removed.push_back(tree); }

  std::vector<std::unique_ptr<CTestTree>> trees;
  std::vector<std::pair<uint32_t, std::string>> added;
  std::vector<CGraphicObjectInstance*> removed;
};

class ActorParts : public testing::Test, public CActorFixture {
 protected:
  ActorParts() {
    // Real images, so that the body's material holds its texture and replacements can find it.
    for (const char* extension : {"png", "tga"})
      files.manager->RegisterFactory(extension,
                                     [](const char* path) -> CResource* { return new CGraphicImage(path); });
  }

  void SetUp() override {
    MakeRace({{MOTION_WAIT, 1.0f, "", 70},
              {MOTION_WAIT, 1.0f, "", 30},
              {MOTION_RUN, 0.8f},
              {MOTION_NORMAL_ATTACK, 1.0f,
               "Group AttackingData\n{\nHittingType 1\nStiffenTime 0\nInvisibleTime 0\nExternalForce 0\n"
               "MotionType 1\nHitDataCount 0\n}\n"},
              {MOTION_WAIT, 1.0f, "", 100, MOTION_MODE_HORSE}});
    files.Add(kDir + "parts.msm", PartsRaceScript());
    files.Add("effect/race.mse", actor_test::kPlainEffect);
    files.Add("effect/other.mse", actor_test::kPlainEffect);
    ASSERT_TRUE(files.effects.RegisterEffect("effect/other.mse"));
    ASSERT_TRUE(race->LoadRaceData((kDir + "parts.msm").c_str()));
    race->RegisterAttachingBoneName(CActorInstance::PART_WEAPON, "Bip01 R Hand");
    race->RegisterAttachingBoneName(CActorInstance::PART_WEAPON_LEFT, "Bip01 Spine");
    files.Add(kDir + "sword.gr2", Bytes(model_fixture::WeaponFile(80.0f)));
    files.Add(kDir + "a.b/body.gr2", Bytes(model_fixture::CharacterFile()));
    files.Add(kDir + "a.b/body_lod_01.gr2", Bytes(model_fixture::CharacterFile(1)));
  }

  // A player actor of the race, through the race manager.
  std::unique_ptr<CActorInstance> NewActor(uint32_t type = CActorInstance::INSTANCE_TYPE_PLAYER) {
    auto actor = std::make_unique<CActorInstance>();
    actor->SetActorType(type);
    EXPECT_TRUE(actor->SetRace(kRace));
    actor->SetShape(0);
    return actor;
  }

  // A weapon of the sub-type whose model is the test sword.
  void MakeWeapon(uint32_t vnum, uint8_t subType) {
    CItemData* item = items.MakeItemData(vnum);
    item->SetItemTableData(ItemRecord(vnum, "weapon", 0, CItemData::ITEM_TYPE_WEAPON, subType));
    item->SetDefaultItemData(nullptr, (kDir + "sword.gr2").c_str());
    ASSERT_NE(item->GetModelResource(), nullptr);
  }

  static bool HasPart(const CActorInstance& actor, uint32_t slot) {
    const CGrannyLODController* controller = actor.GetLODController(static_cast<int32_t>(slot));
    return controller && controller->IsModelInstance();
  }

  // The record of an attached effect, as the actor keeps it; the life types are set only through it.
  static CActorInstance::SAttachedEffect& Record(const CActorInstance& actor, uint32_t index) {
    for (const CActorInstance::SAttachedEffect& record : actor.GetAttachedEffects())
      if (record.effectInstance == index) return const_cast<CActorInstance::SAttachedEffect&>(record);
    ADD_FAILURE() << "no record of effect " << index;
    static CActorInstance::SAttachedEffect none;
    return none;
  }

  Vector3 EffectPosition(uint32_t index) const {
    const CEffectInstance* instance = files.effects.GetInstance(index);
    if (!instance) return {NAN, NAN, NAN};
    const Matrix4& m = instance->GetWorldMatrix();
    return {m.m[3][0], m.m[3][1], m.m[3][2]};
  }

  CItemManager items;
};

}  // namespace

TEST_F(ActorParts, RaceRegistersEveryVariantAndReservesSlotsByActorType) {
  for (const auto& [type, slots] : {std::pair{CActorInstance::INSTANCE_TYPE_PLAYER, 6u},
                                    std::pair{CActorInstance::INSTANCE_TYPE_ENEMY, 1u}}) {
    CActorInstance actor;
    actor.SetActorType(type);
    ASSERT_TRUE(actor.SetRace(kRace));
    EXPECT_EQ(actor.GetRace(), kRace);
    EXPECT_EQ(actor.GetModelInstanceCount(), slots) << type;
    for (uint32_t key :
         {Key(MOTION_WAIT, 0), Key(MOTION_WAIT, 1), Key(MOTION_RUN), Key(MOTION_WAIT, 0, MOTION_MODE_HORSE)})
      EXPECT_TRUE(actor.CheckMotionThingKey(key)) << std::hex << key;
    EXPECT_FALSE(actor.CheckMotionThingKey(Key(MOTION_WAIT, 2)));
  }

  // A second race clears the part items and the carried effects; an unknown one leaves the actor raceless.
  auto actor = NewActor();
  actor->SetWeapon(424242);
  EXPECT_EQ(actor->GetPartIndex(CActorInstance::PART_WEAPON), 424242u);
  ASSERT_FALSE(actor->GetAttachedEffects().empty());
  ASSERT_TRUE(actor->SetRace(kRace));
  EXPECT_EQ(actor->GetPartIndex(CActorInstance::PART_WEAPON), 0u);
  EXPECT_TRUE(actor->GetAttachedEffects().empty());
  EXPECT_EQ(files.effects.GetInstanceCount(), 0u);
  {
    CErrorLines lines;
    EXPECT_FALSE(actor->SetRace(777));
  }
  EXPECT_EQ(actor->GetRace(), 0u);
  EXPECT_EQ(actor->GetRaceDataPointer(), nullptr);
  actor->SetShape(0);  // without race data: only the index is kept
  EXPECT_EQ(actor->GetShape(), 0u);
}

TEST_F(ActorParts, ShapeTakesItsLevelsOfDetailUpToTheFirstMissingFile) {
  const struct {
    uint32_t shape;
    size_t levels;
    const char* model;
  } cases[] = {
      {0, 1, "body.gr2"},      // no body_lod_01.gr2 beside it
      {1, 2, "a.b/body.gr2"},  // a.b/body_lod_01.gr2, then no _lod_02
      {5, 1, "body.gr2"},      // no such shape: the base model
  };
  for (const auto& c : cases) {
    auto actor = NewActor();
    actor->SetShape(c.shape);
    EXPECT_EQ(actor->GetShape(), c.shape);
    const CGrannyLODController* body = actor->GetLODController(0);
    ASSERT_TRUE(body && body->IsModelInstance()) << c.shape;
    EXPECT_EQ(body->GetLevelCount(), c.levels) << c.shape;
    ASSERT_NE(actor->GetBaseThing(), nullptr);
    std::string file = actor->GetBaseThing()->GetFileNameString();
    std::replace(file.begin(), file.end(), '\\', '/');
    EXPECT_EQ(file, kDir + c.model) << c.shape;
  }
}

TEST_F(ActorParts, HairFollowsTheBodySkeletonAndTheSashHangsOnTheSpine) {
  auto actor = NewActor();
  actor->SetHair(0);
  EXPECT_EQ(actor->GetHair(), 0u);
  ASSERT_TRUE(HasPart(*actor, CActorInstance::PART_HAIR));
  EXPECT_TRUE(actor->GetLODController(CActorInstance::PART_HAIR)->GetModelIntance()->IsSkeletonFollower());
  {
    CErrorLines lines;
    actor->SetHair(3);  // unknown hair: nothing changes
  }
  EXPECT_TRUE(HasPart(*actor, CActorInstance::PART_HAIR));

  CItemData* sash = items.MakeItemData(85001);
  sash->SetDefaultItemData(nullptr, (kDir + "sword.gr2").c_str());
  actor->SetAcce(sash);
  ASSERT_TRUE(HasPart(*actor, CActorInstance::PART_ACCE));
  const CGrannyLODController* body = actor->GetLODController(0);
  EXPECT_EQ(actor->GetLODController(CActorInstance::PART_ACCE)->GetParentController(), body);
  ASSERT_EQ(body->GetAttachedModelData().size(), 1u);
  EXPECT_EQ(body->GetAttachedModelData()[0].strBoneName, "Bip01 Spine2");

  actor->SetAcce(nullptr);
  EXPECT_FALSE(HasPart(*actor, CActorInstance::PART_ACCE));
  EXPECT_EQ(actor->GetBodySphereSets().size(), 1u) << "taking the sash off rebuilds the spheres";
}

TEST_F(ActorParts, WeaponsGoToTheHandsTheirKindUsesAndBladesLeaveTraces) {
  const struct {
    uint8_t subType;
    bool mounted;
    bool right, left;
    size_t traces;
  } cases[] = {
      {CItemData::WEAPON_SWORD, false, true, false, 1}, {CItemData::WEAPON_DAGGER, false, true, true, 2},
      {CItemData::WEAPON_BOW, false, false, true, 0},   {CItemData::WEAPON_BELL, false, true, false, 0},
      {CItemData::WEAPON_FAN, false, true, false, 0},   {CItemData::WEAPON_FAN, true, true, true, 0},
  };
  uint32_t vnum = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "sub-type " << int(c.subType) << (c.mounted ? " mounted" : ""));
    MakeWeapon(++vnum, c.subType);
    auto mount = MakeActor(CActorInstance::INSTANCE_TYPE_NPC);
    auto actor = NewActor();
    if (c.mounted) actor->SetRider(mount.get());
    actor->SetWeapon(vnum);
    EXPECT_EQ(actor->GetPartIndex(CActorInstance::PART_WEAPON), vnum);
    EXPECT_EQ(HasPart(*actor, CActorInstance::PART_WEAPON), c.right);
    EXPECT_EQ(HasPart(*actor, CActorInstance::PART_WEAPON_LEFT), c.left);
    EXPECT_EQ(actor->GetWeaponTraces().size(), c.traces);
    if (c.right) {
      EXPECT_EQ(actor->GetLODController(CActorInstance::PART_WEAPON)->GetParentController(),
                actor->GetLODController(0));
    }
    // A second weapon gives the old traces back before making its own.
    actor->SetWeapon(vnum);
    EXPECT_EQ(actor->GetWeaponTraces().size(), c.traces);
    actor->SetRider(nullptr);
  }
}

TEST_F(ActorParts, UnknownWeaponEmptiesBothHandsAndRebuildsTheSpheres) {
  MakeWeapon(200, CItemData::WEAPON_DAGGER);
  auto actor = NewActor();
  actor->SetWeapon(200);
  ASSERT_TRUE(HasPart(*actor, CActorInstance::PART_WEAPON));
  ASSERT_TRUE(HasPart(*actor, CActorInstance::PART_WEAPON_LEFT));
  ASSERT_TRUE(actor->GetBodySphereSets().empty()) << "nothing built the spheres yet";

  actor->SetWeapon(999);
  EXPECT_EQ(actor->GetPartIndex(CActorInstance::PART_WEAPON), 999u);
  EXPECT_FALSE(HasPart(*actor, CActorInstance::PART_WEAPON));
  EXPECT_FALSE(HasPart(*actor, CActorInstance::PART_WEAPON_LEFT));
  EXPECT_EQ(actor->GetBodySphereSets().size(), 1u);
  EXPECT_EQ(actor->GetDefendingSphereSets().size(), 1u);

  // Part slots past the last one: nothing stored, nothing asked.
  actor->SetWeapon(200, CActorInstance::PART_MAIN, 6);
  CErrorLines lines;
  EXPECT_EQ(actor->GetPartIndex(6), 0u);
  EXPECT_TRUE(lines.Has("CActorInstance::GetPartIndex(dwPartIndex=6/CRaceData::PART_MAX_NUM=6)"));
}

TEST_F(ActorParts, SphereSetsFollowBonesAndSweepAlongTheFramesMovement) {
  auto actor = NewActor();
  actor->RefreshActorInstance();
  ASSERT_EQ(actor->GetBodySphereSets().size(), 1u) << "type 1 only; type 0 is dropped";
  ASSERT_EQ(actor->GetDefendingSphereSets().size(), 1u);
  const CActorInstance::SSphereSet& body = actor->GetBodySphereSets()[0];
  EXPECT_TRUE(body.attached);
  int32_t spine = -1;
  ASSERT_TRUE(actor->GetBoneIndexByName(0, "Bip01 Spine2", &spine));
  EXPECT_EQ(body.boneIndex, spine);
  EXPECT_FLOAT_EQ(body.spheres.at(0).radius, 20.0f);

  actor->SetPosition({100.0f, 200.0f, 0.0f});
  actor->SetRotation(90.0f);
  ASSERT_TRUE(actor->SetLoopMotion(MOTION_WAIT));
  Advance(*actor, 0.25f, kStep);
  actor->UpdatePose();

  // Body: the bone's world transform of the local centre is where it is; the root offset is where the
  // frame's movement takes it.
  actor->GetRootOffset() = {5.0f, 0.0f, 0.0f};
  actor->UpdateAdvancingPointInstance();
  Matrix4 bone;
  ASSERT_TRUE(actor->GetBoneMatrix(0, spine, &bone));
  const Vector3 expected =
      Vector3TransformCoord({0.0f, 0.0f, 10.0f}, Matrix4Multiply(bone, actor->GetTransform()));
  ExpectNear(body.spheres[0].lastPosition, expected, "body sphere before the move");
  ExpectNear(body.spheres[0].position, expected + Vector3{5.0f, 0.0f, 0.0f}, "body sphere after the move");

  // Defending: on the actor, sweeping from where the last frame put it.
  actor->ResetRootOffset();
  actor->UpdateFrame();
  const CActorInstance::SSphereSet& defending = actor->GetDefendingSphereSets()[0];
  ExpectNear(defending.spheres[0].position, {100.0f, 200.0f, 50.0f}, "defending sphere");
  actor->SetPosition({130.0f, 200.0f, 0.0f});
  actor->UpdateFrame();
  ExpectNear(defending.spheres[0].lastPosition, {100.0f, 200.0f, 50.0f}, "defending sphere's last frame");
  ExpectNear(defending.spheres[0].position, {130.0f, 200.0f, 50.0f}, "defending sphere now");

  // A mounted actor sweeps along its mount's movement.
  auto mount = NewActor(CActorInstance::INSTANCE_TYPE_NPC);
  actor->SetRider(mount.get());
  mount->GetRootOffset() = {0.0f, 7.0f, 0.0f};
  actor->UpdateAdvancingPointInstance();
  EXPECT_NEAR(body.spheres[0].position.y - body.spheres[0].lastPosition.y, 7.0f, 1e-3f);
  EXPECT_NEAR(body.spheres[0].position.x - body.spheres[0].lastPosition.x, 0.0f, 1e-3f);
  actor->SetRider(nullptr);
}

TEST_F(ActorParts, RaceEffectsAreCarriedOnceHoweverOftenTheActorIsRefreshed) {
  auto actor = NewActor();
  ASSERT_EQ(actor->GetAttachedEffects().size(), 1u);
  const uint32_t first = actor->GetAttachedEffects().front().effectInstance;
  int32_t spine = -1;
  ASSERT_TRUE(actor->GetBoneIndexByName(0, "Bip01 Spine2", &spine));
  EXPECT_EQ(actor->GetAttachedEffects().front().boneIndex, spine);
  for (int i = 0; i < 3; ++i) actor->RefreshActorInstance();
  actor->SetShape(0);
  ASSERT_EQ(actor->GetAttachedEffects().size(), 1u);
  EXPECT_EQ(files.effects.GetInstanceCount(), 1u) << "each earlier copy is gone";
  EXPECT_FALSE(files.effects.IsAliveEffectInstance(first));
}

// The effect manager's table changes under an attached effect as other effects come and go: each frame
// still moves the actor's own effect, never another, and drops the record once its effect is gone.
TEST_F(ActorParts, AnAttachedEffectIsFoundHoweverTheEffectsBeforeItComeAndGo) {
  auto actor = NewActor();
  actor->ClearAttachedEffects();
  const uint32_t other = GetEffectNameCRC("effect/other.mse");
  std::vector<uint32_t> before;
  for (int i = 0; i < 3; ++i) before.push_back(files.effects.CreateEffect(other, {-1.0f, -1.0f, -1.0f}, {}));
  const uint32_t attached = actor->AttachEffect(0, nullptr, other);
  ASSERT_NE(attached, 0u);
  const uint32_t after = files.effects.CreateEffect(other, {-2.0f, -2.0f, -2.0f}, {});
  const auto moveTo = [&](float x) {
    actor->SetPosition({x, 0.0f, 0.0f});
    // Effects are placed from the transform the frame before worked out.
    Frame(*actor, kStep);
    Frame(*actor, kStep);
  };
  moveTo(10.0f);
  ExpectNear(EffectPosition(attached), {10.0f, 0.0f, 0.0f}, "first frame");
  moveTo(20.0f);
  ExpectNear(EffectPosition(attached), {20.0f, 0.0f, 0.0f}, "where it was found last");
  // Effects before it go: it moves down the table, and the one now where it was stays where it was put.
  files.effects.DestroyEffectInstance(before[0]);
  files.effects.DestroyEffectInstance(before[2]);
  moveTo(30.0f);
  ExpectNear(EffectPosition(attached), {30.0f, 0.0f, 0.0f}, "after others before it went");
  ExpectNear(EffectPosition(after), {-2.0f, -2.0f, -2.0f}, "another effect");
  ExpectNear(EffectPosition(before[1]), {-1.0f, -1.0f, -1.0f}, "another effect");
  // Its own effect goes: the record goes with it, and the effect that took its place is left alone.
  files.effects.DestroyEffectInstance(attached);
  moveTo(40.0f);
  EXPECT_TRUE(actor->GetAttachedEffects().empty());
  ExpectNear(EffectPosition(after), {-2.0f, -2.0f, -2.0f}, "the effect after it");
}

TEST_F(ActorParts, AttachedEffectsFollowTheActorOrABoneAndEndByTheirLifeType) {
  auto actor = NewActor();
  actor->ClearAttachedEffects();
  const uint32_t other = GetEffectNameCRC("effect/other.mse");
  const Vector3 up{0.0f, 0.0f, 100.0f};
  const uint32_t onActor = actor->AttachEffect(0, nullptr, other, &up);
  const uint32_t onHand = actor->AttachEffectByName(0, "Bip01 R Hand", "Effect\\Other.MSE");
  const uint32_t unknownBone = actor->AttachEffect(0, "Bip01 Tail", other);
  ASSERT_NE(onActor, 0u);
  EXPECT_EQ(Record(*actor, unknownBone).boneIndex, -1) << "an unknown bone carries it on the actor";

  actor->SetPosition({10.0f, 20.0f, 0.0f});
  ASSERT_TRUE(actor->SetLoopMotion(MOTION_WAIT));
  Advance(*actor, 0.5f, kStep);
  actor->UpdatePose();
  actor->UpdateAttachedEffects();
  ExpectNear(EffectPosition(onActor), {10.0f, 20.0f, 100.0f}, "effect on the actor");
  int32_t hand = -1;
  ASSERT_TRUE(actor->GetBoneIndexByName(0, "Bip01 R Hand", &hand));
  Matrix4 bone;
  ASSERT_TRUE(actor->GetBoneMatrix(0, hand, &bone));
  ExpectNear(EffectPosition(onHand), Vector3TransformCoord({}, Matrix4Multiply(bone, actor->GetTransform())),
             "effect on the hand");
  // Raised above the hand: the offset turns with the bone.
  const uint32_t aboveHand = actor->AttachEffect(0, "Bip01 R Hand", other, &up);
  actor->UpdateAttachedEffects();
  ExpectNear(EffectPosition(aboveHand), Vector3TransformCoord(up, Matrix4Multiply(bone, actor->GetTransform())),
             "effect above the hand");
  actor->DetachEffect(aboveHand);

  // Life types: a timed record ends when its time passes, one left alone is never moved nor removed, and a
  // kept one goes with its effect.
  Record(*actor, onActor).lifeType = CActorInstance::SAttachedEffect::LIFE_TYPE_TIMED;
  Record(*actor, onActor).endTime = clock.msec + 100;
  Record(*actor, unknownBone).lifeType = CActorInstance::SAttachedEffect::LIFE_TYPE_NONE;
  const Vector3 before = EffectPosition(unknownBone);
  actor->SetPosition({500.0f, 20.0f, 0.0f});
  Frame(*actor, 0.05f);
  EXPECT_EQ(actor->GetAttachedEffects().size(), 3u) << "the timed one lasts until its end";
  Frame(*actor, 0.06f);
  EXPECT_EQ(actor->GetAttachedEffects().size(), 2u);
  EXPECT_FALSE(files.effects.IsAliveEffectInstance(onActor)) << "its effect is destroyed with it";
  ExpectNear(EffectPosition(unknownBone), before, "an effect left alone stays put");

  files.effects.Update();  // effects without elements end at their first update
  ASSERT_FALSE(files.effects.IsAliveEffectInstance(onHand));
  Frame(*actor, kStep);
  ASSERT_EQ(actor->GetAttachedEffects().size(), 1u);
  EXPECT_EQ(actor->GetAttachedEffects().front().effectInstance, unknownBone);

  actor->DetachEffect(unknownBone);
  EXPECT_TRUE(actor->GetAttachedEffects().empty());

  // Smoke goes on the race's smoke bone; a stage without a file shows nothing.
  actor->AttachSmokeEffect(2);
  ASSERT_EQ(actor->GetAttachedEffects().size(), 1u);
  int32_t spine = -1;
  ASSERT_TRUE(actor->GetBoneIndexByName(0, "Bip01 Spine", &spine));
  EXPECT_EQ(actor->GetAttachedEffects().front().boneIndex, spine);
  EXPECT_TRUE(files.effects.IsAliveEffectInstance(actor->GetAttachedEffects().front().effectInstance));
  const size_t effects = files.effects.GetInstanceCount();
  actor->AttachSmokeEffect(1);
  EXPECT_EQ(files.effects.GetInstanceCount(), effects);
  Frame(*actor, kStep);
  EXPECT_EQ(actor->GetAttachedEffects().size(), 1u);
}

TEST_F(ActorParts, HiddenEffectsShowAgainAfterOneShowAndNewOnesStartHidden) {
  auto actor = NewActor();
  const uint32_t race = actor->GetAttachedEffects().front().effectInstance;
  actor->HideAttachedEffects();
  actor->HideAttachedEffects();
  EXPECT_FALSE(files.effects.GetInstance(race)->IsShowing());
  const uint32_t late = actor->AttachEffectByName(0, nullptr, "effect/other.mse");
  EXPECT_FALSE(files.effects.GetInstance(late)->IsShowing()) << "attached while hidden";
  actor->ShowAttachedEffects();
  EXPECT_TRUE(files.effects.GetInstance(race)->IsShowing());
  EXPECT_TRUE(files.effects.GetInstance(late)->IsShowing());
}

TEST_F(ActorParts, WeaponTracesFollowTheBladeWhileAnAttackPlays) {
  MakeWeapon(300, CItemData::WEAPON_SWORD);
  auto actor = NewActor();
  actor->SetWeapon(300);
  ASSERT_EQ(actor->GetWeaponTraces().size(), 1u);
  const CWeaponTrace& trace = *actor->GetWeaponTraces()[0];
  EXPECT_NEAR(trace.GetBladeLength(), 80.0f, 1.0f);

  actor->SetPosition({0.0f, 0.0f, 10.0f});  // traces are drawn only above the ground
  ASSERT_TRUE(actor->SetLoopMotion(MOTION_WAIT));
  for (int i = 0; i < 4; ++i) {
    Frame(*actor, kStep);
    actor->SkinAndUpdateTraces();
  }
  EXPECT_TRUE(trace.GetHiltPoints().empty()) << "no trace outside attacks";
  ASSERT_TRUE(actor->InterceptOnceMotion(MOTION_NORMAL_ATTACK));
  for (int i = 0; i < 4; ++i) {
    Frame(*actor, kStep);
    actor->SkinAndUpdateTraces();
  }
  EXPECT_FALSE(trace.GetHiltPoints().empty());
}

TEST_F(ActorParts, TreeRaceStandsInTheForestAndMovesWithTheActor) {
  CTestForest forest;
  files.Add(kDir + "tree.msm", "TreeFileName \"Tree\\Pine.SPT\"\n");
  ASSERT_TRUE(race->LoadRaceData((kDir + "tree.msm").c_str()));
  // The race still names shape 0 from before; a shape index it lacks shows the tree.
  auto actor = std::make_unique<CActorInstance>();
  ASSERT_TRUE(actor->SetRace(kRace));
  actor->SetPosition({300.0f, -40.0f, 5.0f});
  actor->SetShape(9);
  ASSERT_EQ(forest.added.size(), 1u);
  const std::string name = "tree/pine.spt";
  EXPECT_EQ(forest.added[0].first, CRC32ComputeNoCase(name.data(), name.size()));
  EXPECT_EQ(forest.added[0].second, name);
  CTestTree* tree = forest.trees[0].get();
  ASSERT_EQ(actor->GetTreeInstance(), tree);
  ExpectNear(tree->GetPosition(), {300.0f, -40.0f, 5.0f}, "tree placed at the actor");
  EXPECT_EQ(tree->collisionUpdates, 1);

  actor->SetPosition({310.0f, -40.0f, 5.0f});
  ExpectNear(tree->GetPosition(), {310.0f, -40.0f, 5.0f}, "tree moved along");

  actor->SetShape(9);  // shown again: the old tree leaves the forest first
  ASSERT_EQ(forest.removed.size(), 1u);
  EXPECT_EQ(forest.removed[0], tree);
  ASSERT_EQ(forest.trees.size(), 2u);
  actor->Clear();
  ASSERT_EQ(forest.removed.size(), 2u);
  EXPECT_EQ(forest.removed[1], forest.trees[1].get());
  EXPECT_EQ(actor->GetTreeInstance(), nullptr);
}

TEST_F(ActorParts, TextureReplacementsSwapTheShapesAndTheHairsImages) {
  for (const char* name : {"skin.tga", "hair.tga", "guild.tga"})
    files.Add(kDir + name, Bytes(render_test::EncodeImage("tga", 2, 2)));
  auto image = [&](const char* name) { return GetResourceAsImage((kDir + name).c_str()); };
  auto material = [](const CActorInstance& actor, uint32_t part) -> const CGrannyMaterial& {
    return actor.GetLODController(static_cast<int32_t>(part))
        ->GetModelIntance()
        ->GetMaterialPalette()
        .GetMaterialRef(0);
  };

  auto actor = NewActor();
  const CGraphicImage* original = material(*actor, 0).GetImagePointer(0);
  ASSERT_NE(original, nullptr);
  actor->SetShape(2);
  EXPECT_EQ(material(*actor, 0).GetImagePointer(0), image("skin.tga"));
  EXPECT_FALSE(material(*actor, 0).IsSpecularEnabled());
  actor->SetShape(2, 0.5f);
  EXPECT_EQ(material(*actor, 0).GetImagePointer(0), image("skin.tga"));
  EXPECT_TRUE(material(*actor, 0).IsSpecularEnabled());
  EXPECT_FLOAT_EQ(material(*actor, 0).GetSpecularPower(), 0.5f);
  // A shine a script gives reaches from none to the strongest an item gives; one that is no number
  // leaves the one before.
  const struct {
    float power, held;
  } shines[] = {{1e30f, 2.55f}, {-1e30f, 0.0f}, {INFINITY, 2.55f}, {0.25f, 0.25f}, {NAN, 0.25f}};
  for (const auto& c : shines) {
    actor->SetSpecularInfo(true, CActorInstance::PART_MAIN, c.power);
    EXPECT_FLOAT_EQ(material(*actor, 0).GetSpecularPower(), c.held) << c.power;
  }
  actor->SetShape(2, 0.5f);

  // The guild symbol takes the place of the shape's first replacement.
  actor->SetGuildSymbolTexture((kDir + "guild.tga").c_str());
  EXPECT_EQ(material(*actor, 0).GetImagePointer(0), image("guild.tga"));
  actor->SetGuildSymbolTexture((kDir + "none.tga").c_str());
  EXPECT_EQ(material(*actor, 0).GetImagePointer(0), image("guild.tga")) << "a missing file changes nothing";

  // The hair's replacement goes to the hair, whatever part its record names.
  actor->SetShape(0);
  actor->SetHair(0);
  EXPECT_EQ(material(*actor, CActorInstance::PART_HAIR).GetImagePointer(0), image("hair.tga"));
  EXPECT_EQ(material(*actor, 0).GetImagePointer(0), original);
}
