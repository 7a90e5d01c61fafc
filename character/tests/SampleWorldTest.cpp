// Characters of the sample race on a flat map, driven the way the game drives them: created from creation
// records, moved by server commands on the server's clock, updated, skinned on the workers and rendered
// every frame until they stand where the server said.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "actor/ModelThing.h"
#include "actor/RaceDefinition.h"
#include "actor/RaceManager.h"
#include "actor/RaceMotionData.h"
#include "actor/tests/fixture/ModelFixture.h"
#include "actor/tests/fixture/SampleActor.h"
#include "character/tests/CharacterTestSupport.h"
#include "effect/EffectManager.h"
#include "effect/GameEventManager.h"
#include "render/modules/ShadowModule.h"
#include "resource/ResourceManager.h"
#include "resource/TivorPackManager.h"

namespace {

using character_test::CFlatMap;
using character_test::CRecordingPlayer;
using character_test::CTestApplication;
using character_test::CTestServerClock;

class CEffectStepClock : public IEffectClock {
 public:
  uint32_t GetCurrentMSec() override { return msec; }
  float GetClampedDeltaSec() override { return ClampEffectStep(delta); }
  uint32_t msec = 1000;
  float delta = 0.0f;
};

// Notes the shadow module's receive gate and where the drawn model stands (its world x) at every mesh draw.
class CGateRecordingRenderer : public model_fixture::CCpuMeshRenderer {
 public:
  uint32_t DrawMesh(const std::shared_ptr<quorvan::bgfx_mesh::Mesh>& mesh, const void* cpuVertices,
                    const Matrix4& world, const quorvan::bgfx_mesh::MeshPart* parts, uint32_t partCount,
                    const quorvan::bgfx_mesh::MeshState& state, uint16_t view, uint64_t palette) override {
    gates.push_back(CurrentGate());
    drawnX.push_back(world.m[3][0]);
    return CCpuMeshRenderer::DrawMesh(mesh, cpuVertices, world, parts, partCount, state, view, palette);
  }
  static float CurrentGate() {
    float gate = 0.0f;
    quorvan::bgfx_shadow::PushReceiveGate(&gate);
    quorvan::bgfx_shadow::PopReceiveGate(gate);
    return gate;
  }
  std::vector<float> gates;
  std::vector<float> drawnX;
};

class SampleWorld : public testing::Test {
 protected:
  static constexpr float kStride = 120.0f;  // units a walk cycle of 0.8 s covers

  SampleWorld()
      : race(false),
        packs([this](const std::string& path, CMappedFileBlock* block) { return race.Serve(path, block); }) {}

  void SetUp() override {
    SetModelRenderer(&renderer);
    SetEffectClock(&effectClock);
    ICharacterMap::Set(&map);
    IAbstractPlayer::Set(&player);
    ICharacterApplication::Set(&application);
    ICharacterClock::Set(&serverClock);
    ASSERT_TRUE(race.Create());
    // The sample walk turns the spine in place; give it a forward stride along the facing.
    CRaceData* data = nullptr;
    ASSERT_TRUE(races.GetRaceDataPointer(model_fixture::CSampleRace::kRace, &data));
    const std::vector<CRaceData::SMotion>* variants = nullptr;
    ASSERT_TRUE(data->GetMotionVectorPointer(MOTION_MODE_GENERAL, MOTION_WALK, &variants));
    model_fixture::CModelFileBuilder b;
    b.AddBone("Bip01", -1, 0, 0, 0);
    b.AddBone("Bip01 Spine", 0, 0, 0, 60);
    b.AddAnimation(model_fixture::kCharacterModel, 0.8f,
                   {{"Bip01", {0.0f, 0.8f}, {0.0f, 0.0f}, {{0, 0, 0}, {0, -kStride, 0}}},
                    {"Bip01 Spine", {0.0f, 0.8f}, {0.0f, 0.0f}, {}}},
                   true);
    const std::vector<uint8_t> walk = b.Write();
    for (const CRaceData::SMotion& variant : *variants) {
      auto* thing = dynamic_cast<CGraphicThing*>(variant.pMotion);
      ASSERT_NE(thing, nullptr);
      thing->Unload();
      ASSERT_TRUE(thing->LoadFromMemory(static_cast<uint32_t>(walk.size()), walk.data()));
    }
    manager = std::make_unique<CPythonCharacterManager>(8, CPythonCharacterManager::SkinStep{});
  }

  void TearDown() override {
    manager.reset();
    race.Destroy();
    races.Destroy();
    effects.Destroy();
    CRaceData::ClearPools();
    CRaceMotionData::ClearPool();
    ICharacterMap::Set(nullptr);
    IAbstractPlayer::Set(nullptr);
    ICharacterApplication::Set(nullptr);
    ICharacterClock::Set(nullptr);
    SetEffectClock(nullptr);
    SetModelRenderer(nullptr);
  }

  // One frame of the game loop: clocks, update, deform, render.
  void Frame() {
    serverClock.frameMark += 16;
    serverClock.server += 16;
    effectClock.msec += 16;
    effectClock.delta = 0.016f;
    application.elapsed = 0.016f;
    manager->Update();
    manager->Deform();
    manager->Render();
  }

  model_fixture::CSampleRace race;
  CTivorPackManager packs;
  CResourceManager resources;
  CRaceManager races;
  CEffectManager effects;
  CGameEventManager gameEvents;
  CGateRecordingRenderer renderer;
  CEffectStepClock effectClock;
  CFlatMap map;
  CRecordingPlayer player;
  CTestApplication application;
  CTestServerClock serverClock;
  std::unique_ptr<CPythonCharacterManager> manager;
};

TEST_F(SampleWorld, CharactersWalkWhereTheServerSaysAndStandOnTheGround) {
  map.height = 35.0f;
  // The player's own character, and a dozen others around it.
  CInstanceBase::SCreateData mainRecord;
  mainRecord.vid = 1;
  mainRecord.type = CInstanceBase::TYPE_PC;
  mainRecord.race = model_fixture::CSampleRace::kRace;
  mainRecord.x = 5000;
  mainRecord.y = 5000;
  mainRecord.isMain = true;
  mainRecord.name = "sample";
  ASSERT_NE(manager->CreateInstance(mainRecord), nullptr);
  for (uint32_t vid = 100; vid < 112; ++vid) {
    CInstanceBase::SCreateData data;
    data.vid = vid;
    data.type = CInstanceBase::TYPE_ENEMY;
    data.race = model_fixture::CSampleRace::kRace;
    data.x = 5000 + int32_t(vid - 100) * 80;
    data.y = 5200;
    data.name = "guard";
    CInstanceBase* instance = manager->CreateInstance(data);
    ASSERT_NE(instance, nullptr);
    instance->SetWalkMode();
    EXPECT_FLOAT_EQ(instance->GetPixelPosition().z, 35.0f);
  }
  ASSERT_EQ(manager->GetMainInstancePtr(), manager->GetInstancePtr(1));

  // The server moved each of them 300 units south, 150 ms ago.
  for (uint32_t vid = 100; vid < 112; ++vid) {
    CInstanceBase* instance = manager->GetInstancePtr(vid);
    const Vector3 start = instance->GetPixelPosition();
    instance->PushTCPState(serverClock.server - 150, Vector3{start.x, start.y + 300.0f, 0.0f}, 0.0f,
                           CInstanceBase::FUNC_WAIT, 0);
  }
  // 300 units at 150 a second: two seconds and a little more.
  for (int frame = 0; frame < 200; ++frame) Frame();

  for (uint32_t vid = 100; vid < 112; ++vid) {
    CInstanceBase* instance = manager->GetInstancePtr(vid);
    ASSERT_NE(instance, nullptr);
    const Vector3 p = instance->GetPixelPosition();
    EXPECT_FALSE(instance->IsWalking()) << vid;
    EXPECT_FLOAT_EQ(p.x, 5000.0f + float(vid - 100) * 80.0f) << vid;
    EXPECT_FLOAT_EQ(p.y, 5500.0f) << vid;
    EXPECT_FLOAT_EQ(p.z, 35.0f) << vid;
  }
  // Every frame all thirteen were updated, deformed on the parallel road and rendered.
  EXPECT_EQ(CInstanceBase::GetUpdatedCount(), 13u);
  EXPECT_EQ(CInstanceBase::GetRenderedCount(), 13u);
  EXPECT_GT(renderer.draws, 0u);
  EXPECT_EQ(manager->GetWorkerPool()->GetThreadCount(), 3u);
}

// Characters take the shadows of the world's casters but never those of the characters: their draws keep
// the shadow module's receive gate raised, and lower it again for whatever draws after them.
TEST_F(SampleWorld, CharactersDrawWithTheShadowReceiveGateRaised) {
  CInstanceBase::SCreateData data;
  data.vid = 1;
  data.type = CInstanceBase::TYPE_PC;
  data.race = model_fixture::CSampleRace::kRace;
  data.x = data.y = 5000;
  data.name = "sample";
  ASSERT_NE(manager->CreateInstance(data), nullptr);
  for (int frame = 0; frame < 10; ++frame) Frame();
  ASSERT_FALSE(renderer.gates.empty());
  for (float gate : renderer.gates) EXPECT_EQ(gate, 1.0f);
  EXPECT_EQ(CGateRecordingRenderer::CurrentGate(), 0.0f);
}

// Characters draw grouped by what they look like, and a character whose looks change moves within the
// order at the very next frame, also when nothing else changed since the order was last worked out.
TEST_F(SampleWorld, TheDrawOrderFollowsChangesOfLooks) {
  // Three characters of one race side by side, told apart by where they stand; the weapons order them
  // otherwise than their ids.
  const uint32_t weapons[] = {300, 100, 200};
  std::vector<CInstanceBase*> instances;
  for (uint32_t vid = 1; vid <= 3; ++vid) {
    CInstanceBase::SCreateData data;
    data.vid = vid;
    data.type = CInstanceBase::TYPE_ENEMY;
    data.race = model_fixture::CSampleRace::kRace;
    data.x = 4900 + int32_t(vid) * 100;
    data.y = 5000;
    data.name = "sample";
    instances.push_back(manager->CreateInstance(data));
    ASSERT_NE(instances.back(), nullptr);
    ASSERT_TRUE(instances.back()->SetWeapon(weapons[vid - 1]));
  }
  // The order of the characters' first draws in one frame, by where they stand.
  const auto frameOrder = [this] {
    renderer.drawnX.clear();
    Frame();
    std::vector<float> order;
    for (float x : renderer.drawnX)
      if (std::find(order.begin(), order.end(), x) == order.end()) order.push_back(x);
    return order;
  };
  using Order = std::vector<float>;
  // Past their fade-in, all opaque: by weapon. Twice, so that the second frame repeats a known order.
  for (int frame = 0; frame < 40; ++frame) Frame();
  EXPECT_EQ(frameOrder(), (Order{5100, 5200, 5000}));
  EXPECT_EQ(frameOrder(), (Order{5100, 5200, 5000}));
  // The second turns translucent: last.
  instances[1]->SetAlphaValue(0.5f);
  EXPECT_EQ(frameOrder(), (Order{5200, 5000, 5100}));
  EXPECT_EQ(frameOrder(), (Order{5200, 5000, 5100}));
  // The third takes a weapon after the first's.
  ASSERT_TRUE(instances[2]->SetWeapon(400));
  EXPECT_EQ(frameOrder(), (Order{5000, 5200, 5100}));
  // Opaque again, the second goes back first.
  instances[1]->SetAlphaValue(1.0f);
  EXPECT_EQ(frameOrder(), (Order{5100, 5000, 5200}));
  // One goes: the others keep their order.
  manager->DeleteCharacterInstance(2);
  EXPECT_EQ(frameOrder(), (Order{5000, 5200}));
}

}  // namespace
