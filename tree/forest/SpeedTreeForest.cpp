/*
 * Loads a tree type the first time its key is asked for, places instances made from it, and draws
 * those instances. The main tree is a template that the drawing pass does not draw itself. Wind
 * time, camera and light go through static engine calls and so affect all trees. A shadow pass
 * must call UseShadowCamera before drawing, while a normal pass sets the camera itself.
 */
#include "tree/forest/SpeedTreeForest.h"

#include <algorithm>
#include <cmath>

#include "core/MappedFileBlock.h"
#include "render/Camera.h"
#include "resource/GameFileDamage.h"
#include "resource/TivorPackManager.h"

CSpeedTreeForest::CSpeedTreeForest() { CSpeedTreeRT::SetNumWindMatrices(4); }

CSpeedTreeForest::~CSpeedTreeForest() { RemoveAllTrees(); }

// For a known key the file name is not looked at. The search position is kept as the insertion
// hint, and a tree enters the map after it has loaded completely.
bool CSpeedTreeForest::GetMainTree(uint32_t key, CSpeedTreeWrapper** out, const char* fileName) {
  auto it = m_trees.lower_bound(key);
  if (it != m_trees.end() && it->first == key) {
    *out = it->second;
    return true;
  }
  CTivorPackManager* packs = CTivorPackManager::InstancePtr();
  if (!packs || !fileName) return false;
  // Without its file every tree of its kind is missing from the world: the file is named as damaged.
  const auto unreadable = [&] {
    // The set limits the report, not the attempt: a later call with this key tries the file again.
    if (m_unreadable.insert(key).second) ReportDamagedGameFile(fileName);
    return false;
  };
  CMappedFileBlock block;
  const void* data = nullptr;
  if (!packs->OpenFile(&block, fileName, &data)) return unreadable();
  auto* tree = new CSpeedTreeWrapper();
  const uint64_t size = block.GetSize();
  // LoadTree takes a 32-bit size, so larger files are refused before the cast. The negative sizes
  // passed on keep the tree size from the file.
  if (!data || size == 0 || size > UINT32_MAX ||
      !tree->LoadTree(fileName, static_cast<const uint8_t*>(data), static_cast<uint32_t>(size), 1, -1.0f, -1.0f)) {
    delete tree;
    return unreadable();
  }
  m_trees.emplace_hint(it, key, tree);
  *out = tree;
  return true;
}

CSpeedTreeWrapper* CSpeedTreeForest::AddTreeInstance(float x, float y, float z, uint32_t key, const char* fileName) {
  CSpeedTreeWrapper* main = nullptr;
  if (!GetMainTree(key, &main, fileName)) return nullptr;
  CSpeedTreeWrapper* instance = main->MakeInstance();
  if (!instance) return nullptr;
  // MakeInstance copies the main tree's position, so the real one is set before the instance is
  // registered for culling.
  instance->SetPosition(x, y, z);
  instance->RegisterToCulling();
  return instance;
}

void CSpeedTreeForest::RemoveTreeInstance(CSpeedTreeWrapper* instance) {
  if (!instance) return;
  if (CSpeedTreeWrapper* main = instance->GetInstanceOf()) main->DeleteInstance(instance);
}

void CSpeedTreeForest::RemoveAllTrees() {
  for (auto& [key, main] : m_trees) {
    uint32_t count = 0;
    CSpeedTreeWrapper* const* instances = main->GetInstances(count);
    // A copy is needed because each deleted instance removes itself from the main tree's list.
    // Instances go before their main tree, whose records they borrow.
    const std::vector<CSpeedTreeWrapper*> list(instances, instances + count);
    for (CSpeedTreeWrapper* instance : list) delete instance;
    delete main;
  }
  m_trees.clear();
  m_unreadable.clear();
}

void CSpeedTreeForest::AdvanceWindTime(float now) {
  if (!m_bHasTimeOrigin) {
    // The first call becomes time 0: with first value 500, a later 502.5 gives 2.5. Removing the
    // trees does not restart the clock.
    m_bHasTimeOrigin = true;
    m_fTimeOrigin = now;
  }
  CSpeedTreeRT::SetTime(now - m_fTimeOrigin);
}

void CSpeedTreeForest::SetupKitLight() {
  CSpeedTreeRT::SetNumWindMatrices(4);
  const float light[16] = {-0.707f, -0.3f, 0.707f, 1.0f, 1.0f, 1.0f, 0.5f, 0.5f,
                           0.5f,    1.0f,  1.0f,   1.0f, 0.0f, 1.0f, 0.0f, 0.0f};
  CSpeedTreeRT::SetLightAttributes(0, light);
  CSpeedTreeRT::SetLightEnabled(0, true);
}

void CSpeedTreeForest::DrawVisibleTrees(uint8_t mode, const std::vector<CSpeedTreeWrapper*>& hidden) {
  if (m_trees.empty()) return;
  if (mode == DRAW_NORMAL) {
    CCameraManager* cameras = CCameraManager::InstancePtr();
    CCamera* camera = cameras ? cameras->GetCurrentCamera() : nullptr;
    if (!camera) return;
    const Matrix4 m = Matrix4Multiply(CGraphicBase::GetViewMatrix(), CGraphicBase::GetProjectionMatrix());
    const Vector3& eye = camera->GetEye();
    const float position[3] = {eye.x, eye.y, eye.z};
    // The third column maps a world position to depth, so these entries lie along the viewing
    // axis; they are not normalised.
    const float direction[3] = {m.m[0][2], m.m[1][2], m.m[2][2]};
    CSpeedTreeRT::SetCamera(position, direction);
  }
  for (auto& [key, main] : m_trees) {
    uint32_t count = 0;
    CSpeedTreeWrapper* const* instances = main->GetInstances(count);
    for (uint32_t i = 0; i < count; ++i) {
      CSpeedTreeWrapper* instance = instances[i];
      if (!instance->IsShowing()) continue;
      if (std::find(hidden.begin(), hidden.end(), instance) != hidden.end()) continue;
      // The level must be updated first, because DrawTree fetches geometry for the current one.
      instance->UpdateLod();
      instance->DrawTree(mode);
    }
  }
}

void CSpeedTreeForest::UseShadowCamera(const Matrix4& view) {
  Vector4 determinant{0.0f, 0.0f, 0.0f, 0.0f};
  const Matrix4 inverse = Matrix4Inverse(view, &determinant);
  // A singular view keeps the light at the origin.
  float eye[3] = {0.0f, 0.0f, 0.0f};
  if (determinant.x != 0.0f && std::isfinite(determinant.x)) {
    // Row 3 of the inverted view is the camera's world position.
    eye[0] = inverse.m[3][0], eye[1] = inverse.m[3][1], eye[2] = inverse.m[3][2];
  }
  const float direction[3] = {-view.m[0][2], -view.m[1][2], -view.m[2][2]};
  CSpeedTreeRT::SetCamera(eye, direction);
}
