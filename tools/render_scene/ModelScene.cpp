#include "tools/render_scene/ModelScene.h"

#include <cstdio>
#include <vector>

#include "actor/ActorInstance.h"
#include "actor/ModelInstance.h"
#include "actor/RaceDefinition.h"
#include "actor/RaceManager.h"
#include "actor/RaceMotionData.h"
#include "actor/tests/fixture/SampleActor.h"
#include "core/GroupTextParser.h"
#include "effect/EffectServices.h"
#include "platform/bgfx/bimg.h"
#include "platform/bgfx/bx.h"
#include "render/GraphicImage.h"

namespace {

// The character's skin: a 2 x 2 picture of warm reds.
std::vector<uint8_t> SkinPng() {
  const uint8_t rgba[16] = {200, 60, 40, 255, 220, 90, 50, 255, 180, 50, 40, 255, 210, 80, 60, 255};
  bx::MemoryWriter writer;
  bimg::imageWritePng(&writer, 2, 2, 8, rgba, bimg::TextureFormat::RGBA8, false);
  return std::vector<uint8_t>(writer.data().begin(), writer.data().end());
}

// Steps of 1/60 s for the actor alone while the scene is set up; the effects keep their own clock.
class CSetUpClock : public IEffectClock {
 public:
  uint32_t GetCurrentMSec() override { return msec; }
  float GetClampedDeltaSec() override { return delta; }
  uint32_t msec = 0;
  float delta = 0.0f;
};

}  // namespace

CModelScene::CModelScene(model_fixture::CSampleRace& race) : m_race(race) {}
CModelScene::~CModelScene() { Destroy(); }

bool CModelScene::Create() {
  m_races = std::make_unique<CRaceManager>();
  if (!m_race.Create()) {
    std::fprintf(stderr, "render_scene: the sample race cannot be made\n");
    return false;
  }
  const std::vector<uint8_t> skin = SkinPng();
  // Loaded from memory before its first reference, and keeping its bytes for the texture: no pack holds it.
  m_skin = new CGraphicImage("scene/character.png", true);
  const bool skinLoaded = m_skin->LoadFromMemory(uint32_t(skin.size()), skin.data());
  m_skin->AddReference();
  if (!skinLoaded) {
    std::fprintf(stderr, "render_scene: the character's skin cannot be read\n");
    return false;
  }

  m_actor = std::make_unique<CActorInstance>();
  m_actor->SetActorType(CActorInstance::INSTANCE_TYPE_NPC);
  if (!m_race.Dress(*m_actor)) {
    std::fprintf(stderr, "render_scene: the actor cannot take the sample race\n");
    return false;
  }
  m_actor->SetMaterialImagePointer(0, "character.png", m_skin);
  // 200 units tall scaled to 18, standing on the bank left of the column, turned towards the camera.
  m_actor->SetScale(0.09f, 0.09f, 0.09f, true);
  m_actor->SetPosition({-22.0f, -34.0f, -0.5f});
  m_actor->SetRotation(-28.6f);

  // The attack, and the wait blended in over its last 0.3 s: the picture catches the blend half way.
  IEffectClock& sceneClock = GetEffectClock();
  CSetUpClock clock;
  SetEffectClock(&clock);
  const bool started = m_actor->InterceptOnceMotion(MOTION_NORMAL_ATTACK, 0.0f) &&
                       m_actor->PushLoopMotion(MOTION_WAIT, 0.3f);
  for (int frame = 0; started && frame < 33; ++frame) {
    clock.delta = 1.0f / 60.0f;
    clock.msec += 17;
    m_actor->UpdatePhysics();
    m_actor->UpdateRotation();
    m_actor->UpdateCombo();
    m_actor->AccumulateMotionMovement();
    m_actor->UpdateAdvancingPointInstance();
    m_actor->UpdateMotion(false);
    m_actor->UpdateFrame();
  }
  SetEffectClock(&sceneClock);
  if (!started || m_actor->GetCurrentMotionIndex() != MOTION_WAIT) {
    std::fprintf(stderr, "render_scene: the actor does not play its motions\n");
    return false;
  }
  return true;
}

void CModelScene::Draw() {
  if (!m_actor) return;
  m_actor->SkinAndUpdateTraces();
  m_actor->Render();
}

void CModelScene::Destroy() {
  m_actor.reset();
  m_race.Destroy();
  m_races.reset();
  if (m_skin) {
    m_skin->Release();
    delete m_skin;
  }
  m_skin = nullptr;
  CRaceData::ClearPools();
  CRaceMotionData::ClearPool();
  NRaceData::ClearPools();
  CGraphicThingInstance::ClearPool();
  CGrannyModelInstance::ClearPool();
  CTextFileLoader::DestroyCache();
}
