/*
 * Shows all models of one file as a single placed object, with one model instance for each. Load
 * fills the instance list and holds a reference on the file; Pose then brings the instances to the
 * block's world matrix, and BuildBoundingSphere joins their boxes into one sphere. Position and
 * rotation must be set before Pose, because drawing, bounds and collision all follow from that
 * placement.
 */
#include "world/DungeonBlock.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "actor/AttributeData.h"
#include "actor/ModelInstance.h"
#include "actor/ModelThing.h"
#include "core/ErrorLog.h"
#include "resource/ResourceManager.h"

CDungeonBlock::~CDungeonBlock() { Destroy(); }

// May run repeatedly, since it leaves an empty list and a null pointer. Load calls it first, so a
// block can be loaded again.
void CDungeonBlock::Destroy() {
  for (CGrannyModelInstance* instance : m_ModelInstanceContainer) {
    instance->Clear();
    CGrannyModelInstance::Delete(instance);
  }
  m_ModelInstanceContainer.clear();
  if (m_pThing) {
    m_pThing->Release();
    m_pThing = nullptr;
  }
  m_v3Center = {};
  m_fRadius = 0.0f;
}

bool CDungeonBlock::Load(const char* fileName) {
  Destroy();
  CResourceManager* resources = CResourceManager::InstancePtr();
  CResource* resource = resources ? resources->GetResourcePointer(fileName) : nullptr;
  m_pThing = dynamic_cast<CGraphicThing*>(resource);
  if (m_pThing) m_pThing->AddReference();
  // A file still loading in the background has no models yet.
  const int32_t count = m_pThing && !m_pThing->CallOnIsEmpty() ? m_pThing->GetModelCount() : 0;
  // On this failure the reference taken above stays with the block until the next Destroy.
  if (count < 1) {
    SysErrFormat("CDungeonBlock::Load(filename=%s) - model count is %d\n", fileName, count);
    return false;
  }
  for (int32_t i = 0; i < count; ++i) {
    CGrannyModelInstance* instance = CGrannyModelInstance::New();
    instance->SetMainModelPointer(m_pThing->GetModelPointer(i));
    m_ModelInstanceContainer.push_back(instance);
  }
  return true;
}

void CDungeonBlock::Pose() {
  Transform();
  for (CGrannyModelInstance* instance : m_ModelInstanceContainer) {
    // The clock is set and time advanced by zero, so the models take a pose without moving on.
    instance->UpdateClockAtRate(30);
    instance->AdvanceTime(0.0f);
    instance->UpdateAndSkin(m_worldMatrix);
  }
}

void CDungeonBlock::BuildBoundingSphere() {
  Vector3 low{FLT_MAX, FLT_MAX, FLT_MAX}, high{-FLT_MAX, -FLT_MAX, -FLT_MAX};
  bool any = false;
  for (const CGrannyModelInstance* instance : m_ModelInstanceContainer) {
    Vector3 a, b;
    instance->GetBoundBox(&a, &b);
    low = {std::min(low.x, a.x), std::min(low.y, a.y), std::min(low.z, a.z)};
    high = {std::max(high.x, b.x), std::max(high.y, b.y), std::max(high.z, b.z)};
    any = true;
  }
  // Without instances the inverted start corners would remain; zeros give a sphere of radius 150
  // instead.
  if (!any) low = high = {};
  m_v3Center = {(low.x + high.x) * 0.5f, (low.y + high.y) * 0.5f, (low.z + high.z) * 0.5f};
  const Vector3 d{high.x - low.x, high.y - low.y, high.z - low.z};
  // Half the box diagonal plus a margin of 150: a box of 300 by 400 by 0 gives 250 + 150 = 400.
  m_fRadius = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) * 0.5f + 150.0f;
}

void CDungeonBlock::GetBoundingSphere(Vector3& centre, float& radius) {
  // The centre is stored in model space and follows the block; the radius is returned as built.
  centre = Vector3TransformCoord(m_v3Center, m_worldMatrix);
  radius = m_fRadius;
}

// Both kinds of mesh, each with its material's second texture blended over the first.
void CDungeonBlock::Render() {
  for (CGrannyModelInstance* instance : m_ModelInstanceContainer) instance->RenderWithTwoTexture();
}

void CDungeonBlock::OnUpdateCollisionData(const std::vector<TCollisionDataRecord>* records) {
  if (!records) return;
  for (const TCollisionDataRecord& record : *records) AddCollisionInstance(record, m_worldMatrix);
}

bool CDungeonBlock::OnGetObjectHeight(float x, float y, float* height) {
  return m_heightData && m_heightData->GetHeight(x, y, height);
}
