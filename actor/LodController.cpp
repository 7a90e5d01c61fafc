/*
 * Keeps the model instances of one part, shows one of them and sends motion, posing and drawing
 * calls to it. Distances choose a level and a clock rate; when the level changes, the running
 * motion is copied to the new instance before it becomes current, and the bone links on both sides
 * are made again. Links join instances, not controllers, so they must follow each switch. Material
 * changes go to every level, so a later switch does not lose them.
 */
#include "actor/LodController.h"

#include <algorithm>
#include <cmath>

#include "actor/ModelThing.h"
#include "core/ErrorLog.h"

// Adds one level in front of those already there, so models must be added from the most detailed
// to the least. The first one added becomes current and sets the distance limit. An index outside
// the thing's models adds nothing, and the reference on the thing spans this call only.
void CGrannyLODController::AddModel(CGraphicThing* thing, int32_t modelIndex,
                                    CGrannyLODController* skeletonController) {
  if (!thing || (skeletonController && !skeletonController->IsModelInstance())) return;
  thing->AddReference();
  CGrannyModel* model = modelIndex >= 0 && modelIndex < thing->GetModelCount() ? thing->GetModelPointer(modelIndex)
                                                                                : nullptr;
  if (model) {
    CGrannyModelInstance* instance = CGrannyModelInstance::New();
    // A follower is given the address of the skeleton controller's current pointer rather than the
    // instance itself, so it still finds the right skeleton after that controller switches level.
    instance->SetMainModelPointer(model, skeletonController ? skeletonController->GetCurrentInstanceSlot() : nullptr);
    instance->UpdatePoseOnly(GetIdentityMatrix());
    if (!m_current) {
      m_current = instance;
      Vector3 low, high;
      instance->GetBoundBox(&low, &high);
      const float size = std::max({0.0f, std::fabs(high.x - low.x), std::fabs(high.y - low.y),
                                   std::fabs(high.z - low.z)});
      // The largest side of the first model decides: 499 units gives a limit of 5000, 500 units
      // gives 25000. The limit also selects which distance rule UpdateLODLevel uses.
      m_lodLimit = size < 500.0f ? 5000.0f : 25000.0f;
    }
    m_levels.insert(m_levels.begin(), instance);
    // Inserting in front moves the current instance up by one, so its index is looked up again:
    // the first model sits at 0, and at 1 once a second is added.
    m_currentLevel = static_cast<uint8_t>(
        std::find(m_levels.begin(), m_levels.end(), m_current) - m_levels.begin());
    PublishDirectInstance();
  }
  thing->Release();
}

void CGrannyLODController::Clear() {
  // Must come before m_current is reset: DetachModelInstance undoes the bone link only while this
  // controller still has its instance.
  if (m_parent) m_parent->DetachModelInstance(this);
  m_parent = nullptr;
  for (TAttachingModelData& record : m_AttachedModelDataVector) {
    CGrannyLODController* child = record.pkLODController;
    // The child's instance must not keep hanging on an instance that goes back to the pool.
    if (child->m_current && child->m_current->GetParentModelInstance() == m_current)
      child->m_current->SetParentModelInstance(nullptr, 0);
    child->m_parent = nullptr;
  }
  m_AttachedModelDataVector.clear();
  m_current = nullptr;
  for (CGrannyModelInstance* instance : m_levels) CGrannyModelInstance::Delete(instance);
  m_levels.clear();
  m_currentLevel = 0;
  // Only a controller of several levels is rated again each frame: the next parts start at the full rate
  // rather than keep the rate of the levels that went.
  m_updateRate = kFullUpdateRate;
  PublishDirectInstance();
}

// Within 500 units of the target the most detailed level runs at the full rate. Beyond that both
// level and rate fall with the distance to the eye. With fewer than two levels nothing changes,
// the rate included.
void CGrannyLODController::UpdateLODLevel(float distanceToTarget, float distanceToEye) {
  const size_t count = m_levels.size();
  if (count < 2) return;
  uint32_t level = 0;
  if (distanceToTarget <= 500.0f) {
    m_updateRate = kFullUpdateRate;
    level = static_cast<uint32_t>(count - 1);
  } else {
    const float limit = m_lodLimit;
    // The upper bound is kept at zero or more because std::clamp requires its low bound not to
    // exceed its high one.
    const float r = std::clamp(limit - distanceToEye, 0.0f, std::max(limit, 0.0f));
    if (limit <= 0.0f) {
      m_updateRate = 30;
    } else {
      // Gives 120 at the eye down to 30 at the limit, cut to a multiple of ten. With a limit of
      // 5000 and an eye distance of 2000, r is 3000, the formula gives 84 and the rate becomes 80.
      const uint32_t rate = static_cast<uint32_t>(r * 90.0f / limit + 30.0f);
      m_updateRate = rate / 10 * 10;
    }
    if (limit <= 5000.0f) {
      const size_t band = distanceToEye < 500.0f ? 0 : distanceToEye < 1500.0f ? 1 : distanceToEye < 2500.0f ? 2 : 3;
      // Each band steps one level down from the most detailed. Four levels at distance 2000 give
      // band 2 and level 1; with two levels band 3 is held to 1, so the unsigned subtraction ends
      // at 0 instead of wrapping.
      level = static_cast<uint32_t>(count - 1 - std::min(band, count - 1));
    } else {
      // Splits the limit into equal stretches, one a level. For 25000 and three levels, an eye
      // distance of 5000 leaves r at 20000, which gives level 2. At distance 0 the result equals
      // the count, and SetLODLevel brings it back to the last index.
      level = static_cast<uint32_t>(r / (limit / static_cast<float>(count)));
    }
  }
  SetLODLevel(level);
  CGrannyModelInstance* wanted = m_levels[m_currentLevel];
  if (wanted != m_current) SetCurrentModelInstance(wanted);
}

// Moves only the index, held to the last level; the shown instance changes in UpdateLODLevel,
// which compares the two afterwards.
void CGrannyLODController::SetLODLevel(uint32_t level) {
  if (m_levels.empty()) return;
  m_currentLevel = static_cast<uint8_t>(std::min<uint32_t>(static_cast<uint32_t>(m_levels.size() - 1), level));
}

// The motion is copied while the old instance is still current. Then the children are hung on the
// new instance, and the parent hangs the new instance on its own bone. A null instance leaves the
// children's links as they are.
void CGrannyLODController::SetCurrentModelInstance(CGrannyModelInstance* instance) {
  if (instance && m_current && instance != m_current) instance->CopyMotion(m_current, true);
  m_current = instance;
  PublishDirectInstance();
  RefreshAttachedModelInstance();
  if (m_parent) m_parent->RefreshAttachedModelInstance();
}

// A child without an instance is refused. If this controller has none yet, the child is still
// recorded, and RefreshAttachedModelInstance links it once an instance becomes current.
void CGrannyLODController::AttachModelInstance(CGrannyLODController* child, const char* boneName) {
  if (!child || !child->m_current) return;
  if (m_current) child->m_current->SetParentModelInstance(m_current, boneName);
  child->m_parent = this;
  // Removing the old record first means that attaching the same child again changes its bone
  // instead of listing it twice.
  std::erase_if(m_AttachedModelDataVector, [child](const TAttachingModelData& d) { return d.pkLODController == child; });
  m_AttachedModelDataVector.push_back({child, boneName ? boneName : ""});
}

void CGrannyLODController::DetachModelInstance(CGrannyLODController* child) {
  if (!child) return;
  if (child->m_current && m_current) child->m_current->SetParentModelInstance(nullptr, 0);
  // The record goes even when the child has no instance: a cleared child must not stay listed here.
  std::erase_if(m_AttachedModelDataVector, [child](const TAttachingModelData& d) { return d.pkLODController == child; });
  // A child that has since been attached to another controller keeps that newer parent.
  if (child->m_parent == this) child->m_parent = nullptr;
}

void CGrannyLODController::RefreshAttachedModelInstance() {
  if (!m_current) return;
  for (size_t i = 0; i < m_AttachedModelDataVector.size(); ++i) {
    const TAttachingModelData& record = m_AttachedModelDataVector[i];
    if (record.pkLODController->m_current) {
      record.pkLODController->m_current->SetParentModelInstance(m_current, record.strBoneName.c_str());
    } else {
      LogFormatLine("CGrannyLODController::RefreshAttachedModelInstance : "
                    "m_AttachedModelDataVector[%d]->pkLODController->GetModelIntance()==NULL",
                    static_cast<int>(i));
    }
  }
}

void CGrannyLODController::UpdateTime(float elapsed) {
  if (!m_current) return;
  // The rate chosen by the last UpdateLODLevel is handed over before the time advances.
  m_current->UpdateClockAtRate(m_updateRate);
  m_current->AdvanceTime(elapsed);
}

void CGrannyLODController::Deform(const Matrix4& world) {
  if (m_current) m_current->UpdateAndSkin(world);
}
void CGrannyLODController::UpdatePose(const Matrix4& world) {
  if (m_current) m_current->UpdatePose(world);
}
void CGrannyLODController::UpdatePoseOnly(const Matrix4& world) {
  if (m_current) m_current->UpdatePoseOnly(world);
}
void CGrannyLODController::Skin() {
  if (m_current) m_current->Skin();
}
// Without a current instance both outputs keep the values the caller put there.
void CGrannyLODController::GetBoundBox(Vector3* minimum, Vector3* maximum) const {
  if (m_current) m_current->GetBoundBox(minimum, maximum);
}
bool CGrannyLODController::Intersect(const Matrix4& world) const { return m_current && m_current->Intersect(world); }
void CGrannyLODController::RenderWithOneTexture() {
  if (m_current) m_current->RenderWithOneTexture();
}
void CGrannyLODController::BlendRenderWithOneTexture() {
  if (m_current) m_current->BlendRenderWithOneTexture();
}
void CGrannyLODController::RenderToShadowMap() {
  if (m_current) m_current->RenderToShadowMap();
}
void CGrannyLODController::ResetLocalTime() {
  if (m_current) m_current->ResetLocalTime();
}
void CGrannyLODController::SetLocalTime(float seconds) {
  if (m_current) m_current->SetLocalTime(seconds);
}
// Reaches the current level only; the others receive the motion through CopyMotion when they are
// switched in.
void CGrannyLODController::SetMotionPointer(const CGrannyMotion* motion, float blendTime, int32_t loopCount,
                                            float speed) {
  if (m_current) m_current->SetMotionPointer(motion, blendTime, loopCount, speed);
}
void CGrannyLODController::ChangeMotionPointer(const CGrannyMotion* motion, int32_t loopCount, float speed) {
  if (m_current) m_current->ChangeMotionPointer(motion, loopCount, speed);
}
void CGrannyLODController::SetMotionAtEnd() {
  if (m_current) m_current->SetMotionAtEnd();
}

// Skins every level, not just the shown one, all with the same world matrix.
void CGrannyLODController::DeformAll(const Matrix4& world) {
  for (CGrannyModelInstance* instance : m_levels) instance->UpdateAndSkin(world);
}
void CGrannyLODController::SetMaterialImagePointer(const char* imageName, CGraphicImage* image) {
  for (CGrannyModelInstance* instance : m_levels) instance->SetMaterialImagePointer(imageName, image);
}
void CGrannyLODController::SetMaterialData(const char* imageName, const SMaterialData& data) {
  for (CGrannyModelInstance* instance : m_levels) instance->SetMaterialData(imageName, data);
}
void CGrannyLODController::SetSpecularInfo(const char* imageName, bool enable, float power) {
  for (CGrannyModelInstance* instance : m_levels) instance->SetSpecularInfo(imageName, enable, power);
}
