// The character's per-frame steps: update (commands, actor steps, ground height, walking), transform,
// deform (whole, or split into pose and skinning for the workers), render, shadow, and the fade-out.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "actor/LodController.h"
#include "actor/ModelInstance.h"
#include "character/CharacterServices.h"
#include "character/InstanceBase.h"
#include "character/PythonCharacterManager.h"
#include "core/MathHelpers.h"
#include "render/Screen.h"
#include "render/modules/ShadowModule.h"

namespace {

constexpr uint32_t kHeightRefreshMSec = 250;
// A character lying on a slope rests on its highest point, but never this much above its centre.
constexpr float kLyingRiseLimit = 35.0f;

// What the body's first model draws its first material with: characters wearing the same skin share the
// key, so that drawing them one after the other changes no texture. 0 without a body.
uintptr_t BodyTextureKey(const CActorInstance& actor) {
  const CGrannyLODController* body = actor.GetLODController(CInstanceBase::PART_MAIN);
  const CGrannyModelInstance* model = body ? body->GetModelIntance() : nullptr;
  const CGrannyMaterial* material = model ? model->GetMaterialPalette().GetMaterialPointer(0) : nullptr;
  return material ? reinterpret_cast<uintptr_t>(material->GetImagePointer(0)) : 0;
}

}  // namespace

// ---- Update ----

void CInstanceBase::Update() {
  ++ms_updateCount;
  ProcessNetworkStates();

  m_GraphicThingInstance.UpdatePhysics();
  m_GraphicThingInstance.UpdateRotation();
  m_GraphicThingInstance.UpdateCombo();
  m_GraphicThingInstance.AccumulateMotionMovement();

  const uint32_t now = ICharacterClock::Get().GetFrameMark();
  const bool lying = IsDead() || IsKnockDown();
  const bool due = static_cast<int32_t>(now - m_dwNextUpdateHeightTime) >= 0;
  if (m_GraphicThingInstance.IsOffsetActive() || ((lying || IsMainInstance()) && due)) {
    __RefreshHeight(lying);
    m_dwNextUpdateHeightTime = now + kHeightRefreshMSec;
  }

  m_GraphicThingInstance.UpdateAdvancingPointInstance();
  CheckInstanceCollision();
  UpdateMoving();
  m_GraphicThingInstance.UpdateMotion(IsPC());
  // The rider's motions drive the mount's: the mount only plays the events of its frames.
  if (m_kHorse.mounted && m_kHorse.actor) m_kHorse.actor->UpdateMotionEventsOnly();
  UpdateDamageEffects();
}

void CInstanceBase::__RefreshHeight(bool slope) {
  ICharacterMap& map = ICharacterMap::Get();
  Vector3 position = GetPixelPosition();
  const float centre = map.GetHeight(position.x, position.y);
  float height = centre;
  if (slope) {
    // Ahead and behind along the facing direction, and to either side.
    const float r = GetRotation() * kDegreesToRadians;
    const float fx = std::sin(r), fy = std::cos(r);
    const float sx = fy, sy = -fx;
    const float points[4][2] = {{position.x + fx * 65.0f, position.y + fy * 65.0f},
                                {position.x - fx * 65.0f, position.y - fy * 65.0f},
                                {position.x + sx * 25.0f, position.y + sy * 25.0f},
                                {position.x - sx * 25.0f, position.y - sy * 25.0f}};
    for (const auto& p : points) height = std::max(height, map.GetHeight(p[0], p[1]));
    height = std::min(height, centre + kLyingRiseLimit);
  }
  position.z = height;
  SetPixelPosition(position);
  m_GraphicThingInstance.SetColorRGB(map.GetShadowMapColor(position.x, position.y));
}

void CInstanceBase::__DropDust() {
  if (!IsNearMainInstance()) return;
  const Vector3 position = GetPixelPosition();
  const float gap = m_kHorse.mounted ? ms_horseDustGap : ms_dustGap;
  const float dx = position.x - m_kPPosDust.x, dy = position.y - m_kPPosDust.y;
  if (dx * dx + dy * dy <= gap * gap) return;
  m_kPPosDust = position;
  AttachRegisteredEffect(m_kHorse.mounted ? EFFECT_HORSE_DUST : EFFECT_DUST);
}

// ---- Transform ----

void CInstanceBase::Transform() {
  if (!m_GraphicThingInstance.IsBlockedByState()) {
    const uint16_t motion = m_GraphicThingInstance.GetCurrentMotionIndex();
    if (motion == MOTION_WALK || motion == MOTION_RUN || m_GraphicThingInstance.IsInMotion137()) {
      const Vector3& offset = m_GraphicThingInstance.GetRootOffset();
      if (offset.x * offset.x + offset.y * offset.y > 1.0f)
        m_GraphicThingInstance.NotifyMove();
      else
        m_GraphicThingInstance.NotifyMoving();
    }
  }
  m_GraphicThingInstance.UpdateFrame();
}

// ---- Deform ----

bool CInstanceBase::IsVisible() {
  if (!m_GraphicThingInstance.IsShowing()) return false;
  return !IsAffect(1) || IsMainGameMaster();
}

void CInstanceBase::Deform() {
  if (!IsVisible()) return;
  ++ms_deformCount;
  m_GraphicThingInstance.SkinAndUpdateTraces();
  if (m_kHorse.actor) m_kHorse.actor->SkinAndUpdateTraces();
}

void CInstanceBase::UpdatePose() {
  m_GraphicThingInstance.UpdatePose();
  if (m_kHorse.actor) m_kHorse.actor->UpdatePose();
}

void CInstanceBase::SkinOnly() {
  m_GraphicThingInstance.SkinOnly();
  if (m_kHorse.actor) m_kHorse.actor->SkinOnly();
}

void CInstanceBase::SkinOnlyAndUpdateTraces() {
  ++ms_deformCount;
  m_GraphicThingInstance.SkinOnlyAndUpdateTraces();
  if (m_kHorse.actor) m_kHorse.actor->SkinOnlyAndUpdateTraces();
}

void CInstanceBase::UpdateWeaponTracesOnly() {
  m_GraphicThingInstance.UpdateWeaponTraces();
  if (m_kHorse.actor) m_kHorse.actor->UpdateWeaponTraces();
}

// ---- Render ----

void CInstanceBase::Render() {
  if (!IsVisible()) return;
  ++ms_renderCount;
  if (m_kHorse.actor) m_kHorse.actor->Render();
  m_GraphicThingInstance.Render();

  const Vector3& destination = GetWalkDestination();
  if (CActorInstance::IsDirectionLineShown() && destination.x != 0.0f) {
    const Vector3 position = m_GraphicThingInstance.GetPosition();
    CScreen::SetDiffuseColor(0.0f, 0.0f, 1.0f, 1.0f);
    CScreen::RenderLine3d(position.x, position.y, position.z, destination.x, -destination.y, position.z);
  }
}

void CInstanceBase::RenderWeaponTraces() { m_GraphicThingInstance.RenderWeaponTraces(); }

void CInstanceBase::RenderCollision() { m_GraphicThingInstance.RenderCollisionData(); }

float CInstanceBase::GetShadowAlpha(float distance, float maxDistance) {
  if (maxDistance <= 0.0f) return 0.0f;
  return 0.5f * std::clamp((maxDistance - distance) / (0.15f * maxDistance), 0.0f, 1.0f);
}

void CInstanceBase::RenderShadow() {
  if (!quorvan::bgfx_shadow::IsPassActive()) return;
  if (IsDoor() || IsBuilding() || !IsVisible()) return;
  CPythonCharacterManager* manager = CPythonCharacterManager::InstancePtr();
  CInstanceBase* main = manager ? manager->GetMainInstancePtr() : nullptr;
  if (!main) return;
  const float limit = ICharacterApplication::Get().GetShadowDistance();
  const float distance = GetDistance(*main);
  if (distance >= limit) return;
  ICharacterMap& map = ICharacterMap::Get();
  const Vector3 position = GetPixelPosition();
  float ground = -1000000.0f;
  if (!map.IsDungeonMap()) {
    // Most of a crowd stands still: the ground under it is read again only when it moves or the terrain
    // may have changed.
    const uint64_t generation = map.GetTerrainGeneration();
    if (generation == 0 || generation != m_shadowGroundGeneration || position.x != m_shadowGroundX ||
        position.y != m_shadowGroundY) {
      m_shadowGround = map.GetTerrainHeight(position.x, position.y);
      m_shadowGroundX = position.x;
      m_shadowGroundY = position.y;
      m_shadowGroundGeneration = generation;
    }
    ground = m_shadowGround + 1.0f;
  }
  quorvan::bgfx_shadow::SetParameters(1, GetShadowAlpha(distance, limit), ground);
  m_GraphicThingInstance.RenderShadowWithRiders();
}

CInstanceBase::SRenderOrderKey CInstanceBase::GetRenderOrderKey() const {
  SRenderOrderKey key;
  key.translucent = GetAlphaValue() >= 1.0f ? 0 : 1;
  key.race = m_dwRace;
  key.armorShape = m_dwArmorShape;
  key.bodyTexture = BodyTextureKey(m_GraphicThingInstance);
  key.weapon = m_adwPart[PART_WEAPON];
  return key;
}

bool CInstanceBase::CompareRenderOrder(CInstanceBase* a, CInstanceBase* b) {
  return a->GetRenderOrderKey() < b->GetRenderOrderKey();
}

// ---- Fade-out ----

void CInstanceBase::SetBlendMode() { m_GraphicThingInstance.SetEventHidden(); }

void CInstanceBase::BeginDeleting() {
  SetBlendMode();
  SetAlphaValue(1.0f);
  // A fade-in still running (a character dropped right after it appeared) must not undo the fade-out:
  // a fade of no length to full alpha replaces it.
  m_GraphicThingInstance.StartAlphaFade(1.0f, 0.0f);
  // A character fading out plays no paired emotion any more.
  __EndDualEmotion(m_dwDualEmotionPartnerVID);
  __DeleteAllTextTails();
  if (IAbstractPlayer* player = IAbstractPlayer::Get()) player->OnInstanceDeleted(*this);
}

bool CInstanceBase::UpdateDeleting() {
  Update();
  Transform();
  const float alpha = GetAlphaValue() - 1.5f * ICharacterApplication::Get().GetGlobalElapsedTime();
  SetAlphaValue(alpha);
  return alpha >= 0.0f;
}
