/*
 * Registers effects under the CRC of their file name, then creates, updates, draws and deletes the
 * instances that play them. Loaded data goes into a registry that instance creation looks up, so
 * an effect must be registered before it can play. Its files are requested in the background; a
 * cached effect whose files are not ready waits among the preload requests until Update finds them
 * loaded and builds its kept instance. Playing instances stand in a table by index, from which
 * Update removes the ended ones. Calls that place, show or hide act on the one selected instance.
 */
#include "effect/EffectManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/Crc32.h"
#include "core/ErrorLog.h"
#include "core/SafeNumbers.h"
#include "effect/EffectData.h"
#include "effect/EffectInstance.h"
#include "effect/EffectRenderer.h"
#include "effect/EffectMesh.h"
#include "effect/LightElement.h"
#include "effect/MeshElement.h"
#include "effect/ParticleInstance.h"
#include "effect/ParticleSystemData.h"
#include "effect/ParticleSystemInstance.h"
#include "render/GraphicImage.h"
#include "resource/GameFileDamage.h"
#include "resource/ResourceManager.h"
#include "resource/TivorPackManager.h"

namespace {

// Normal goes with plain registration and with the polling of preload requests, cached with a
// registration that also keeps an instance, urgent with the creation of an instance.
constexpr uint32_t kPriorityNormal = 1;
constexpr uint32_t kPriorityCached = 2;
constexpr uint32_t kPriorityUrgent = 3;

// The effect's texture files and mesh files, as requests go out for them.
template <typename TVisit>
void ForEachParticleTexture(CEffectData* data, TVisit visit) {
  // Only the particle textures are walked here; callers go through the meshes themselves. A
  // visitor that returns false ends both loops, not just the one over the current particle's
  // names.
  for (size_t i = 0; i < data->GetParticleCount(); ++i) {
    for (const std::string& name : data->GetParticlePointer(i)->GetParticlePropertyPointer()->m_textureNames) {
      if (!visit(name)) return;
    }
  }
}

}  // namespace

// A null name counts as an empty one. Only ASCII letters are lowered here, so "Effect\Fire.MSE"
// and "effect/fire.mse" give the same key.
uint32_t GetEffectNameCRC(const char* fileName) {
  std::string name = fileName ? fileName : "";
  for (char& c : name) {
    if (c == '\\') c = '/';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return CRC32ComputeNoCase(name.data(), name.size());
}

CEffectManager::CEffectManager() = default;

// Destroy may have been called earlier; a second run finds the containers empty and deletes
// nothing twice.
CEffectManager::~CEffectManager() { Destroy(); }

Matrix4 CEffectManager::BuildWorldMatrix(const Vector3& position, const Vector3& rotation) {
  // Degrees become radians with pi / 180. Position fills the last row, so points are row vectors
  // multiplied from the left. With yaw 90 and the other angles 0, row 0 is (0, 0, -1) and row 2 is
  // (1, 0, 0): the local z axis turns to world x.
  const float yaw = rotation.x * 0.017453292f;
  const float pitch = rotation.y * 0.017453292f;
  const float roll = rotation.z * 0.017453292f;
  const float cy = std::cos(yaw), sy = std::sin(yaw);
  const float cp = std::cos(pitch), sp = std::sin(pitch);
  const float cr = std::cos(roll), sr = std::sin(roll);
  Matrix4 m;
  m.m[0][0] = cr * cy + sr * sp * sy;
  m.m[0][1] = sr * cp;
  m.m[0][2] = sr * sp * cy - cr * sy;
  m.m[1][0] = cr * sp * sy - sr * cy;
  m.m[1][1] = cr * cp;
  m.m[1][2] = sr * sy + cr * sp * cy;
  m.m[2][0] = cp * sy;
  m.m[2][1] = -sp;
  m.m[2][2] = cp * cy;
  m.m[3][0] = position.x;
  m.m[3][1] = position.y;
  m.m[3][2] = position.z;
  m.m[3][3] = 1.0f;
  return m;
}

// The new instance is in no container yet; the caller must store it or hand it out, or nobody will
// delete it.
CEffectInstance* CEffectManager::NewBoundInstance(CEffectData* data) {
  CEffectInstance* instance = CEffectInstance::New();
  instance->SetEffectData(data);
  return instance;
}

// Textures named inside a mesh file are not requested here, since they are known only once the
// mesh has been read; AreEffectResourcesReady asks for those.
void CEffectManager::RequestResources(CEffectData* data, uint32_t priority) {
  CResourceManager* resources = CResourceManager::InstancePtr();
  if (!resources) return;
  ForEachParticleTexture(data, [&](const std::string& name) {
    resources->RequestBackgroundLoad(name.c_str(), priority);
    return true;
  });
  for (size_t i = 0; i < data->GetMeshCount(); ++i) {
    const std::string& file = data->GetMeshPointer(i)->GetMeshFileName();
    if (!file.empty()) resources->RequestBackgroundLoad(file.c_str(), priority);
  }
}

bool CEffectManager::RegisterEffect(const char* fileName, bool cache) {
  uint32_t crc = 0;
  return RegisterEffectWithCRC(fileName, &crc, cache);
}

// The key is written before anything can fail, so the caller has it even when false comes back. A
// script that fails to load is not registered, and a later call with the same name tries again.
bool CEffectManager::RegisterEffectWithCRC(const char* fileName, uint32_t* crc, bool cache) {
  *crc = GetEffectNameCRC(fileName);
  if (m_registry.count(*crc)) {
    // The script is not read a second time. A wish to cache an effect that was first registered
    // without it is only queued; Update builds the kept instance.
    if (cache && !m_cache.count(*crc)) m_preloadRequests.insert(*crc);
    return true;
  }
  CEffectData* data = CEffectData::New();
  if (!data->LoadScript(fileName)) {
    SysErrFormat("CEffectManager::RegisterEffect - LoadScript(%s) Error", fileName);
    // One the packs hold that does not read is damaged; a name they lack may be a server's word.
    CTivorPackManager* packs = CTivorPackManager::InstancePtr();
    if (packs && packs->FileExists(fileName)) ReportDamagedGameFile(fileName);
    CEffectData::Delete(data);
    return false;
  }
  m_registry[*crc] = data;

  CResourceManager* resources = CResourceManager::InstancePtr();
  const bool loadingMode = resources && resources->GetLoadingMode() != 0;
  // In loading mode an uncached effect is registered without asking for its files; creating an
  // instance requests them later.
  if (!cache && loadingMode) return true;
  RequestResources(data, cache ? kPriorityCached : kPriorityNormal);
  if (cache && !m_cache.count(*crc)) {
    // In loading mode the kept instance is made at once, without the readiness check, which the
    // short circuit skips.
    if (loadingMode || AreEffectResourcesReady(data, nullptr, false)) {
      // A kept instance goes into the cache alone. Update and Render walk only the table by index,
      // so it neither plays nor ends there, and it lives until Destroy.
      m_cache[*crc] = NewBoundInstance(data);
    } else {
      m_preloadRequests.insert(*crc);
    }
  }
  return true;
}

// On an unknown key the caller's pointer is left as it was, so the result must be checked before
// it is used.
bool CEffectManager::GetEffectData(uint32_t crc, CEffectData** data) const {
  auto it = m_registry.find(crc);
  if (it == m_registry.end()) return false;
  *data = it->second;
  return true;
}

// Name i replaces the texture of particle i and, where there is one, of mesh i: with three names
// and one mesh, only the first reaches a mesh. The change is made in the registered data and not
// in a single instance. The caller's list is emptied on success and on failure.
void CEffectManager::SetEffectTextures(uint32_t crc, std::vector<std::string>& textures) {
  auto it = m_registry.find(crc);
  if (it == m_registry.end()) {
    SysErrFormat("CEffectManager::SetEffectTextures - NO DATA: %u", crc);
    textures.clear();
    return;
  }
  CEffectData* data = it->second;
  for (size_t i = 0; i < textures.size(); ++i) {
    if (CParticleSystemData* particle = data->GetParticlePointer(i)) particle->ChangeTexture(textures[i].c_str());
    if (i < data->GetMeshCount()) {
      // The mesh is found by its file name, so the new image also shows in other effects that use
      // the same mesh file.
      CEffectMesh* mesh = GetResourceAsEffectMesh(data->GetMeshPointer(i)->GetMeshFileName().c_str());
      CGraphicImage* image = GetResourceAsImage(textures[i].c_str());
      if (mesh && image) {
        for (uint32_t k = 0; k < mesh->GetMeshDataCount(); ++k) {
          std::vector<CGraphicImage*>* list = mesh->GetTextureVectorPointer(k);
          // A mesh that ran through a list of images is left with this single one.
          list->assign(1, image);
        }
      }
    }
  }
  textures.clear();
}

// More than a query: each file looked at is also requested at the given priority. The check stops
// at the first file that is not ready, so repeated calls work their way through the effect. A
// false result with failed set means that a file has failed to load and waiting is pointless;
// without it, the files may still arrive.
bool CEffectManager::AreEffectResourcesReady(CEffectData* data, bool* failed, bool urgent) {
  bool failedLocal = false;
  // The lambda below can set the flag without a null check, whether or not the caller wants it.
  bool& fail = failed ? *failed : failedLocal;
  fail = false;
  CResourceManager* resources = CResourceManager::InstancePtr();
  if (!resources) return false;
  const uint32_t priority = urgent ? kPriorityUrgent : kPriorityNormal;

  auto ready = [&](const std::string& name) {
    resources->RequestBackgroundLoad(name.c_str(), priority);
    if (resources->HasFailedBefore(name.c_str(), 0)) {
      fail = true;
      return false;
    }
    CResource* resource = resources->GetResourcePointer(name.c_str());
    return resource && !resource->CallOnIsEmpty();
  };

  bool allReady = true;
  ForEachParticleTexture(data, [&](const std::string& name) {
    allReady = ready(name);
    return allReady;
  });
  if (!allReady) return false;

  for (size_t i = 0; i < data->GetMeshCount(); ++i) {
    const std::string& file = data->GetMeshPointer(i)->GetMeshFileName();
    if (file.empty()) continue;
    resources->RequestBackgroundLoad(file.c_str(), priority);
    if (resources->HasFailedBefore(file.c_str(), 0)) {
      fail = true;
      return false;
    }
    CResource* resource = resources->GetResourcePointer(file.c_str());
    // The type is checked before the cast, because a mesh name may lead to a resource of another
    // kind.
    if (!resource || resource->CallOnIsEmpty() || !resource->CallOnIsType(CEffectMesh::Type())) return false;
    CEffectMesh* mesh = static_cast<CEffectMesh*>(resource);
    for (uint32_t k = 0; k < mesh->GetMeshDataCount(); ++k) {
      // Image names come out of the mesh itself, so they can be checked only after it has loaded.
      // Null entries are passed over and do not hold the effect back.
      for (CGraphicImage* image : *mesh->GetTextureVectorPointer(k)) {
        if (!image) continue;
        if (!ready(image->GetFileName())) return false;
      }
    }
  }
  return true;
}

uint32_t CEffectManager::GetEmptyIndex() {
  // The index is not reserved, only found free, so the caller must insert under it before asking
  // again. With 5 next and 5 and 6 taken, the result is 7 and the next search starts at 6. Past
  // kMaxIndex the search begins again at 1, which keeps 0 free as the failure value of
  // CreateEffect.
  uint32_t candidate = m_nextIndex;
  if (candidate > kMaxIndex) candidate = 1;
  m_nextIndex = candidate + 1;
  while (m_instances.count(candidate)) ++candidate;
  return candidate;
}

void CEffectManager::CreateEffectInstance(uint32_t index, uint32_t crc) {
  // A zero key or an index already in use is ignored without a log entry; the instance playing
  // there is kept.
  if (crc == 0 || m_instances.count(index)) return;
  auto it = m_registry.find(crc);
  if (it == m_registry.end()) {
    SysErrFormat("CEffectManager::CreateEffectInstance - NO DATA: %u", crc);
    return;
  }
  // Called for its urgent requests; the result is ignored, and the instance is created even if its
  // files are still loading.
  AreEffectResourcesReady(it->second, nullptr, true);
  m_instances.Insert(index, NewBoundInstance(it->second));
}

// The new instance stays selected afterwards, so calls on the selected instance go to it. The
// result is 0 if the effect is not registered, and the earlier selection then remains.
uint32_t CEffectManager::CreateEffect(uint32_t crc, const Vector3& position, const Vector3& rotation) {
  const uint32_t index = GetEmptyIndex();
  CreateEffectInstance(index, crc);
  // CreateEffectInstance returns nothing, so a lookup tells whether it worked.
  if (!GetInstance(index)) return 0;
  SelectEffectInstance(index);
  SetSelectedInstanceMatrix(BuildWorldMatrix(position, rotation));
  return index;
}

uint32_t CEffectManager::CreateEffectByName(const char* fileName, const Vector3& position, const Vector3& rotation) {
  return CreateEffect(GetEffectNameCRC(fileName), position, rotation);
}

bool CEffectManager::DestroyEffectInstance(uint32_t index) {
  auto it = m_instances.find(index);
  if (it == m_instances.end()) return false;
  CEffectInstance* instance = it->second;
  m_instances.erase(it);
  // The selection is a bare pointer and would otherwise outlive the instance.
  if (m_selected == instance) m_selected = nullptr;
  CEffectInstance::Delete(instance);
  return true;
}

// The instance stays in the table; Update removes it once it no longer reports itself alive.
void CEffectManager::DeactivateEffectInstance(uint32_t index) {
  if (CEffectInstance* instance = GetInstance(index)) instance->DeactivateElements();
}

bool CEffectManager::IsAliveEffectInstance(uint32_t index) const {
  CEffectInstance* instance = GetInstance(index);
  return instance && instance->IsAlive();
}

CEffectInstance* CEffectManager::GetInstance(uint32_t index) const { return m_instances.Get(index, nullptr); }

bool CEffectManager::SelectEffectInstance(uint32_t index) {
  m_selected = GetInstance(index);
  return m_selected != nullptr;
}

void CEffectManager::SetSelectedInstanceMatrix(const Matrix4& matrix) {
  if (m_selected) m_selected->SetWorldMatrix(matrix);
}

void CEffectManager::SetSelectedInstancePosition(float x, float y, float z) {
  // An effect stands within the world; a place that is no number leaves it where it was.
  if (!m_selected || std::isnan(x) || std::isnan(y) || std::isnan(z)) return;
  m_selected->SetPosition(HoldWorldCoordinate(x), HoldWorldCoordinate(y), HoldWorldCoordinate(z));
}

void CEffectManager::ShowSelectedInstance() {
  if (m_selected) m_selected->Show();
}

void CEffectManager::HideSelectedInstance() {
  if (m_selected) m_selected->Hide();
}

// The instance does not enter the table, so Update, Render and DeleteAllInstances pass it by. The
// caller drives it and gives it back through ReleaseEffectInstance, before Destroy deletes the
// registered data.
void CEffectManager::CreateDetachedEffectInstance(uint32_t crc, CEffectInstance** instance) {
  *instance = nullptr;
  auto it = m_registry.find(crc);
  if (it == m_registry.end()) {
    SysErrFormat("CEffectManager::CreateEffectInstance - NO DATA: %u", crc);
    return;
  }
  AreEffectResourcesReady(it->second, nullptr, true);
  *instance = NewBoundInstance(it->second);
}

// Meant for detached instances. One that plays by index must go through DestroyEffectInstance, or
// the table and the selection would keep a deleted pointer.
bool CEffectManager::ReleaseEffectInstance(CEffectInstance* instance) {
  if (!instance) return false;
  CEffectInstance::Delete(instance);
  return true;
}

void CEffectManager::Update() {
  ++m_updateCount;
  int examined = 0;
  // The limit on checks bounds the work of one update, however many effects are waiting.
  for (auto it = m_preloadRequests.begin(); it != m_preloadRequests.end() && examined < kPreloadChecksPerUpdate;) {
    ++examined;
    const uint32_t crc = *it;
    auto data = m_registry.find(crc);
    if (data == m_registry.end()) {
      it = m_preloadRequests.erase(it);
      continue;
    }
    bool failed = false;
    if (AreEffectResourcesReady(data->second, &failed, false)) {
      if (!m_cache.count(crc)) m_cache[crc] = NewBoundInstance(data->second);
      m_preloadRequests.erase(it);
      // At most one kept instance is built per update, which spreads the cost. Leaving the loop
      // here also means the erased iterator is not used again.
      break;
    }
    // A failed effect is dropped from the requests; one that is still loading stays for a later
    // update.
    it = failed ? m_preloadRequests.erase(it) : std::next(it);
  }

  // An instance's update reaches no other instance through this table, so the ended ones leave it in one
  // pass afterwards; each is deleted in its turn.
  size_t ended = 0;
  for (size_t i = 0; i < m_instances.size(); ++i) {
    CEffectInstance* instance = m_instances.At(i).second;
    instance->Update();
    if (instance->IsAlive()) continue;
    // The null marks the entry for EraseIf below, and a lookup of this index during the rest of
    // the pass finds no instance.
    m_instances.At(i).second = nullptr;
    ++ended;
    if (m_selected == instance) m_selected = nullptr;
    CEffectInstance::Delete(instance);
  }
  if (ended) m_instances.EraseIf([](const auto& entry) { return entry.second == nullptr; });
}

void CEffectManager::Render() {
  // Rebuilt for every draw, and made of bare pointers: its content must not be used after an
  // instance has been deleted.
  m_renderList.clear();
  m_renderList.reserve(m_instances.size());
  for (const auto& entry : m_instances) m_renderList.push_back(entry.second);
  // The order is that of the data addresses, not of distance, and instances of the same effect may
  // come in any order among themselves.
  std::sort(m_renderList.begin(), m_renderList.end(),
            [](const CEffectInstance* a, const CEffectInstance* b) { return a->CompareByData(*b); });
  // Sorted by data, the instances of one effect come together, so the renderer can draw their particles of
  // one texture as one list.
  IEffectRenderer* renderer = GetEffectRenderer();
  if (renderer) renderer->BeginBatch();
  CParticleSystemInstance::BeginRenderPass();
  for (CEffectInstance* instance : m_renderList) instance->Render();
  CParticleSystemInstance::EndRenderPass();
  if (renderer) renderer->EndBatch();
}

void CEffectManager::UpdateSound() {
  // Update takes its null entries out before it returns, so none has to be checked for here.
  for (const auto& entry : m_instances) entry.second->UpdateSound();
}

// The registry and the kept instances stay, so effects can be created again without being
// registered anew.
void CEffectManager::DeleteAllInstances() {
  m_selected = nullptr;
  for (const auto& entry : m_instances) CEffectInstance::Delete(entry.second);
  m_instances.clear();
}

// Instances go before the effect data, because they point to it.
void CEffectManager::Destroy() {
  DeleteAllInstances();
  for (const auto& entry : m_cache) CEffectInstance::Delete(entry.second);
  m_cache.clear();
  m_preloadRequests.clear();
  for (const auto& entry : m_registry) CEffectData::Delete(entry.second);
  m_registry.clear();
  m_selected = nullptr;
}

void CEffectManager::AppendPoolStats(std::string& text) const {
  char line[256];
  // ED and EI appear twice: first as the sizes of the registry and of the table, later as the made
  // counts of their pools. A line longer than 255 characters would be cut, not overrun the buffer.
  std::snprintf(line, sizeof(line),
                "Effect: Inst - ED %zu, EI %zu Pool - PSI %d, MI %d, LI %d, PI %d, EI %d, ED %d, PSD %d, EM %d, LD %d",
                m_registry.size(), m_instances.size(), static_cast<int>(CParticleSystemInstance::GetPoolMadeCount()),
                static_cast<int>(CEffectMeshInstance::GetPoolMadeCount()),
                static_cast<int>(CLightInstance::GetPoolMadeCount()),
                static_cast<int>(CParticleInstance::GetPoolMadeCount()),
                static_cast<int>(CEffectInstance::GetPoolMadeCount()), static_cast<int>(CEffectData::GetPoolMadeCount()),
                static_cast<int>(CParticleSystemData::GetPoolMadeCount()),
                static_cast<int>(CEffectMeshScript::GetPoolMadeCount()), static_cast<int>(CLightData::GetPoolMadeCount()));
  text += line;
}
