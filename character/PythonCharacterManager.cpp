// The character manager: creation and lookup by virtual id, immediate and faded removal, the per-frame
// update with its distance rule, overlap pass, fade-outs and picking, rendering, and statistics.
#include "character/PythonCharacterManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <thread>

#include "character/CharacterServices.h"
#include "core/ErrorLog.h"
#include "core/Timer.h"
#include "core/WorkCount.h"
#include "effect/EffectManager.h"
#include "render/Camera.h"
#include "render/Screen.h"

CPythonCharacterManager::CPythonCharacterManager()
    : CPythonCharacterManager(std::thread::hardware_concurrency(), SkinStep{}) {}

CPythonCharacterManager::CPythonCharacterManager(uint32_t hardwareThreads, SkinStep step) {
  IObjectManager::SetObjectManager(this);
  m_pWorkerPool.reset(new (std::nothrow) WorkerPool(hardwareThreads, std::move(step)));
  __Initialize();
}

CPythonCharacterManager::~CPythonCharacterManager() {
  Destroy();
  if (m_pWorkerPool) m_pWorkerPool->Shutdown();
  m_pWorkerPool.reset();
  if (IObjectManager::GetObjectManager() == this) IObjectManager::SetObjectManager(nullptr);
}

void CPythonCharacterManager::__Initialize() {
  for (uint32_t& effect : m_adwPointEffect) effect = 0;
  m_pkInstMain = nullptr;
  m_pkInstPick = nullptr;
  m_pkInstSelected = nullptr;
  m_fPickedX = 0.0f;
  m_fPickedY = 0.0f;
  m_dwCreatedCount = 0;
  m_dwCreationTime = 0;
  m_kDeformList.clear();
}

// ---- Creation and lookup ----

CInstanceBase* CPythonCharacterManager::CreateInstance(const CInstanceBase::SCreateData& data) {
  const uint32_t start = XJTimer_GetMSec();
  CInstanceBase* instance = RegisterInstance(data.vid);
  if (!instance) {
    SysErrFormat("CPythonCharacterManager::CreateInstance: VID[%u] - ALREADY EXIST\n", data.vid);
    return nullptr;
  }
  if (!instance->Create(data)) {
    SysErrFormat("CPythonCharacterManager::CreateInstance VID[%u] Race[%u]", data.vid, data.race);
    DeleteCharacterInstance(data.vid);
    return nullptr;
  }
  if (data.isMain) SelectCharacterInstance(data.vid);
  ++m_dwCreatedCount;
  m_dwCreationTime += XJTimer_GetMSec() - start;
  return instance;
}

CInstanceBase* CPythonCharacterManager::RegisterInstance(uint32_t vid) {
  if (m_kAliveInstMap.count(vid)) return nullptr;
  CInstanceBase* instance = CInstanceBase::New();
  m_kAliveInstMap.Insert(vid, instance);
  m_isPCAndBuildingListValid = false;
  return instance;
}

CInstanceBase* CPythonCharacterManager::GetInstancePtr(uint32_t vid) {
  return m_kAliveInstMap.Get(vid, nullptr);
}

CInstanceBase* CPythonCharacterManager::GetDeadInstancePtr(uint32_t vid) {
  for (CInstanceBase* instance : m_kDeadInstList)
    if (instance->GetVirtualID() == vid) return instance;
  return nullptr;
}

bool CPythonCharacterManager::SetMainInstance(uint32_t vid) {
  m_pkInstMain = GetInstancePtr(vid);
  return m_pkInstMain != nullptr;
}

void CPythonCharacterManager::SelectCharacterInstance(uint32_t vid) {
  CInstanceBase* instance = GetInstancePtr(vid);
  if (!instance) {
    LogFormat("SelectCharacterInstance: no vid by %u\n", vid);
    return;
  }
  m_pkInstSelected = instance;
}

bool CPythonCharacterManager::GetPickedVID(uint32_t* vid) const {
  if (!m_pkInstPick) return false;
  *vid = m_pkInstPick->GetVirtualID();
  return true;
}

uint32_t CPythonCharacterManager::PickAll() {
  for (auto& [vid, instance] : m_kAliveInstMap)
    if (instance->TestPickRay()) return vid;
  return 0xFFFFFFFFu;
}

const std::vector<CInstanceBase*>& CPythonCharacterManager::GetPCAndBuildingList() {
  if (m_isPCAndBuildingListValid) return m_kPCAndBuildingList;
  m_kPCAndBuildingList.clear();
  for (auto& [vid, instance] : m_kAliveInstMap)
    if (instance->IsPC() || instance->IsBuilding()) m_kPCAndBuildingList.push_back(instance);
  m_isPCAndBuildingListValid = true;
  return m_kPCAndBuildingList;
}

int32_t CPythonCharacterManager::GetDeleteDistance() const {
  CCameraManager* cameras = CCameraManager::InstancePtr();
  CCamera* camera = cameras ? cameras->GetCurrentCamera() : nullptr;
  if (!camera) return 20000;
  const Vector3 d = camera->GetEye() - camera->GetTarget();
  const double distance = std::sqrt(double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z);
  // Held below the integer range, so that a camera flung far away cannot overflow it.
  const double value = std::min(2000.0 + std::trunc(3.0 * distance), 1e9);
  return std::max<int32_t>(20000, static_cast<int32_t>(value));
}

// ---- Removal ----

void CPythonCharacterManager::__ForgetReferencesTo(const CInstanceBase* instance) {
  if (m_pkInstSelected == instance) m_pkInstSelected = nullptr;
  if (m_pkInstMain == instance) m_pkInstMain = nullptr;
  if (m_pkInstPick == instance) m_pkInstPick = nullptr;
}

void CPythonCharacterManager::DeleteCharacterInstance(uint32_t vid) {
  auto it = m_kAliveInstMap.find(vid);
  if (it == m_kAliveInstMap.end()) {
    LogFormat("DeleteCharacterInstance: no vid by %u\n", vid);
    return;
  }
  CInstanceBase* instance = it->second;
  __ForgetReferencesTo(instance);
  CInstanceBase::Delete(instance);
  __EraseLive(vid, instance);
}

// The entry of the instance goes, found again by its id: what ran since it was found may have moved it.
void CPythonCharacterManager::__EraseLive(uint32_t vid, const CInstanceBase* instance) {
  auto it = m_kAliveInstMap.find(vid);
  if (it != m_kAliveInstMap.end() && it->second == instance) m_kAliveInstMap.erase(it);
  m_isPCAndBuildingListValid = false;
}

void CPythonCharacterManager::__MoveToDeadList(CInstanceBase* instance) {
  instance->BeginDeleting();
  m_kDeadInstList.push_back(instance);
  if (IAbstractPlayer* player = IAbstractPlayer::Get()) player->OnCharacterDead(instance->GetVirtualID());
}

void CPythonCharacterManager::DeleteInstanceByFade(uint32_t vid) {
  CInstanceBase* instance = m_kAliveInstMap.Get(vid, nullptr);
  if (!instance) return;
  __MoveToDeadList(instance);
  __EraseLive(vid, instance);
}

void CPythonCharacterManager::DeleteAllInstances() {
  for (auto& [vid, instance] : m_kAliveInstMap) CInstanceBase::Delete(instance);
  m_kAliveInstMap.clear();
  m_kPCAndBuildingList.clear();
  m_kOverlapList.clear();
  m_kOverlapDoors.clear();
  m_kPickCandidates.clear();
  m_isPCAndBuildingListValid = false;
  m_pkInstMain = nullptr;
  m_pkInstPick = nullptr;
  m_pkInstSelected = nullptr;
  DestroyDeadInstanceList();
}

void CPythonCharacterManager::DestroyDeadInstanceList() {
  for (CInstanceBase* instance : m_kDeadInstList) {
    __ForgetReferencesTo(instance);
    CInstanceBase::Delete(instance);
  }
  m_kDeadInstList.clear();
}

void CPythonCharacterManager::Destroy() {
  DeleteAllInstances();
  CInstanceBase::DestroySystem();
  __Initialize();
}

// ---- Update ----

void CPythonCharacterManager::Update() {
  CInstanceBase::ResetPerfCounters();

  CInstanceBase* main = m_pkInstMain;
  const int32_t deleteDistance = GetDeleteDistance();
  // In ascending id. Each step goes on after the id it updated, wherever the table has moved it meanwhile.
  for (size_t i = 0; i < m_kAliveInstMap.size();) {
    const uint32_t vid = m_kAliveInstMap.At(i).first;
    CInstanceBase* instance = m_kAliveInstMap.At(i).second;
    instance->Update();
    if (i >= m_kAliveInstMap.size() || m_kAliveInstMap.At(i).first != vid) i = m_kAliveInstMap.LowerBound(vid);
    const bool idThere = i < m_kAliveInstMap.size() && m_kAliveInstMap.At(i).first == vid;
    // Gone, or its id already taken by a new character (which waits for the next frame): nothing more to ask.
    const bool stays = idThere && m_kAliveInstMap.At(i).second == instance;
    if (!stays || !main || instance->IsExemptFromDeleteDistance()) {
      i = idThere ? i + 1 : i;
      continue;
    }
    // Truncated to whole units; compared in floating point, as positions from the server may lie further
    // apart than an integer holds.
    const double distance = std::trunc(double(instance->GetDistance(*main)));
    // A distance that is no number is no nearness either: such a character goes.
    if (!(distance <= double(deleteDistance) + 10.0)) {
      __MoveToDeadList(instance);
      __EraseLive(vid, instance);
      i = m_kAliveInstMap.LowerBound(vid);
      continue;
    }
    ++i;
  }

  __UpdateOverlapResolution();
  for (auto& [vid, instance] : m_kAliveInstMap) instance->Transform();
  __UpdateDeleting();
  __UpdatePick();
}

void CPythonCharacterManager::__UpdateOverlapResolution() {
  if (!m_pkInstMain) return;
  m_kOverlapList.clear();
  m_kOverlapDoors.clear();
  m_kOverlapList.reserve(m_kAliveInstMap.size());
  for (auto& [vid, instance] : m_kAliveInstMap) {
    m_kOverlapList.push_back(instance);
    if (instance->IsDoor()) m_kOverlapDoors.push_back(instance);
  }
  ICharacterBackground* background = ICharacterBackground::Get();
  for (CInstanceBase* instance : m_kOverlapList) {
    instance->PushOutOverlapping(m_kOverlapList, m_kOverlapDoors);
    if (instance->IsPhysicsActive() && background) background->CheckInstanceCollision(*instance);
  }
  if (background && m_pkInstMain) background->CheckInstanceCollision(*m_pkInstMain);
}

void CPythonCharacterManager::__UpdateDeleting() {
  for (auto it = m_kDeadInstList.begin(); it != m_kDeadInstList.end();) {
    CInstanceBase* instance = *it;
    if (instance->UpdateDeleting()) {
      ++it;
      continue;
    }
    // The fade has ended: nothing may keep pointing at an instance that goes back to the pool.
    __ForgetReferencesTo(instance);
    CInstanceBase::Delete(instance);
    it = m_kDeadInstList.erase(it);
  }
}

void CPythonCharacterManager::__BuildPickCandidates() {
  m_kPickCandidates.clear();
  // The ray first: it passes by most of a crowd, whose other state this pass then leaves unread.
  for (auto& [vid, instance] : m_kAliveInstMap)
    if (instance->TestPickRay() && instance->CanPick()) m_kPickCandidates.push_back(instance);
}

void CPythonCharacterManager::__SortByCameraDistance() {
  CCameraManager* cameras = CCameraManager::InstancePtr();
  CCamera* camera = cameras ? cameras->GetCurrentCamera() : nullptr;
  if (!camera) return;
  const Vector3 eye = camera->GetEye();
  const Vector3 eyeMap{eye.x, -eye.y, eye.z};
  // A distance that is no number sorts last: NaN compares false both ways, which breaks the ordering
  // the sort relies on.
  const auto distance = [&](CInstanceBase* instance) {
    const float d = instance->GetSquaredDistanceTo(eyeMap);
    return std::isnan(d) ? std::numeric_limits<float>::infinity() : d;
  };
  std::sort(m_kPickCandidates.begin(), m_kPickCandidates.end(),
            [&](CInstanceBase* a, CInstanceBase* b) { return distance(a) < distance(b); });
}

void CPythonCharacterManager::__UpdatePick() {
  __BuildPickCandidates();
  __SortByCameraDistance();

  CInstanceBase* chosen = nullptr;
  for (CInstanceBase* candidate : m_kPickCandidates)
    if (candidate != m_pkInstMain && candidate->IntersectRay()) {
      chosen = candidate;
      break;
    }
  if (!chosen)
    for (CInstanceBase* candidate : m_kPickCandidates)
      if (candidate != m_pkInstMain) {
        chosen = candidate;
        break;
      }
  if (!chosen && m_pkInstMain &&
      std::find(m_kPickCandidates.begin(), m_kPickCandidates.end(), m_pkInstMain) != m_kPickCandidates.end())
    chosen = m_pkInstMain;

  if (!chosen) {
    if (m_pkInstPick) m_pkInstPick->DetachSelectEffect();
    m_pkInstPick = nullptr;
    return;
  }
  if (m_pkInstPick && m_pkInstPick != chosen) m_pkInstPick->DetachSelectEffect();
  m_pkInstPick = chosen;
  chosen->AttachSelectEffect();
}

// ---- Render ----

// Sorts the list into draw order. Each character's key is read once rather than at every comparison, and
// the sort compares the keys exactly as CompareRenderOrder does, so characters of equal keys keep the
// order a sort of the plain list would give them. The sort gives the same order to the same keyed list, so
// a frame whose characters and keys are those of the last sort takes its order back instead: in a steady
// crowd that is most frames, and the comparison costs a fraction of the sort.
void CPythonCharacterManager::__SortByRenderOrder(std::vector<CInstanceBase*>& list, SRenderOrder& last) {
  m_kRenderKeys.clear();
  m_kRenderKeys.reserve(list.size());
  for (CInstanceBase* instance : list) m_kRenderKeys.emplace_back(instance->GetRenderOrderKey(), instance);
  if (m_kRenderKeys == last.keyed) {
    list = last.sorted;
    return;
  }
  last.keyed = m_kRenderKeys;
  std::sort(m_kRenderKeys.begin(), m_kRenderKeys.end(),
            [](const SRenderKeyed& a, const SRenderKeyed& b) { return a.first < b.first; });
  for (size_t i = 0; i < list.size(); ++i) list[i] = m_kRenderKeys[i].second;
  last.sorted = list;
}

void CPythonCharacterManager::Render() {
  m_kRenderList.clear();
  for (auto& [vid, instance] : m_kAliveInstMap) m_kRenderList.push_back(instance);
  __SortByRenderOrder(m_kRenderList, m_kLiveRenderOrder);
  for (CInstanceBase* instance : m_kRenderList) instance->Render();
  for (CInstanceBase* instance : m_kRenderList) instance->RenderWeaponTraces();

  m_kDeadRenderList.assign(m_kDeadInstList.begin(), m_kDeadInstList.end());
  __SortByRenderOrder(m_kDeadRenderList, m_kDeadRenderOrder);
  for (CInstanceBase* instance : m_kDeadRenderList) instance->Render();

  if (m_pkInstPick) {
    const Vector3 position = m_pkInstPick->GetActorInstance().GetPosition();
    CScreen::ProjectPositionXY(position.x, position.y, position.z, &m_fPickedX, &m_fPickedY);
  }
}

void CPythonCharacterManager::RenderShadowMainInstance() {
  if (m_pkInstMain) m_pkInstMain->RenderShadow();
}

void CPythonCharacterManager::RenderShadowAllInstances() {
  for (auto& [vid, instance] : m_kAliveInstMap) instance->RenderShadow();
}

void CPythonCharacterManager::RenderCollision() {
  for (auto& [vid, instance] : m_kAliveInstMap) instance->RenderCollision();
}

// ---- Text tails, guilds and fights ----

void CPythonCharacterManager::RefreshAllPCTextTail() {
  work_count::Add(m_kAliveInstMap.size());
  for (auto& [vid, instance] : m_kAliveInstMap)
    if (instance->IsPC()) instance->RefreshTextTail();
}

void CPythonCharacterManager::RefreshAllMobNames() {
  for (auto& [vid, instance] : m_kAliveInstMap)
    if (instance->IsEnemy()) instance->RefreshMobName();
}

void CPythonCharacterManager::RefreshAllMobLevels() {
  for (auto& [vid, instance] : m_kAliveInstMap)
    if (instance->IsEnemy() || instance->IsStone()) instance->RefreshMobLevel();
}

void CPythonCharacterManager::RefreshAllGuildMark() {
  for (auto& [vid, instance] : m_kAliveInstMap) {
    if (!instance->IsPC()) continue;
    instance->ChangeGuild(instance->GetGuildID(), instance->GetGuildMemberGrade());
    instance->RefreshTextTail();
  }
}

void CPythonCharacterManager::RefreshGuildTextTails(const std::vector<uint32_t>& guildIDs) {
  // One walk for all the guilds a packet names, however many pairs it holds.
  work_count::Add(m_kAliveInstMap.size());
  for (auto& [vid, instance] : m_kAliveInstMap)
    if (std::binary_search(guildIDs.begin(), guildIDs.end(), instance->GetGuildID()))
      instance->RefreshTextTail();
}

void CPythonCharacterManager::InsertPVPKey(uint32_t vidA, uint32_t vidB) {
  CInstanceBase::InsertPVPKey(vidA, vidB);
  if (CInstanceBase* a = GetInstancePtr(vidA)) a->RefreshTextTail();
  if (CInstanceBase* b = GetInstancePtr(vidB)) b->RefreshTextTail();
}

void CPythonCharacterManager::RemovePVPKey(uint32_t vidA, uint32_t vidB) {
  CInstanceBase::RemovePVPKey(vidA, vidB);
  if (CInstanceBase* a = GetInstancePtr(vidA)) a->RefreshTextTail();
  if (CInstanceBase* b = GetInstancePtr(vidB)) b->RefreshTextTail();
}

// ---- Effects and statistics ----

bool CPythonCharacterManager::RegisterPointEffect(uint32_t index, const char* fileName) {
  if (index >= kPointEffectCount) return false;
  if (CEffectManager* effects = CEffectManager::InstancePtr())
    effects->RegisterEffectWithCRC(fileName, &m_adwPointEffect[index], false);
  return true;
}

void CPythonCharacterManager::ShowPointEffect(uint32_t pointType, uint32_t vid) {
  CInstanceBase* instance = vid == 0xFFFFFFFFu ? m_pkInstMain : GetInstancePtr(vid);
  if (!instance) return;
  if (pointType == 1)
    instance->ShowLevelUpEffect();
  else if (pointType == 25)
    instance->ShowSkillUpEffect();
}

void CPythonCharacterManager::GetCreateInstanceStats(uint32_t* count, uint32_t* milliseconds) const {
  if (count) *count = m_dwCreatedCount;
  if (milliseconds) *milliseconds = m_dwCreationTime;
}

void CPythonCharacterManager::ResetCreateInstanceStats() {
  m_dwCreatedCount = 0;
  m_dwCreationTime = 0;
}

void CPythonCharacterManager::AppendStatsText(std::string& text) const {
  text += "Actor: ";
  CInstanceBase::AppendPoolStatsText(text);
  char line[256];
  std::snprintf(line, sizeof(line), "Container - Live %zu, Dead %zu", m_kAliveInstMap.size(),
                m_kDeadInstList.size());
  text += line;
}

// ---- Object collision ----

void CPythonCharacterManager::AdjustCollisionWithObjects(CActorInstance* actor) {
  if (!actor || !actor->IsPC()) return;
  for (auto& [vid, instance] : m_kAliveInstMap) {
    CActorInstance& other = instance->GetActorInstance();
    if (&other == actor) continue;
    if (other.IsPC() || other.IsNPC() || other.IsEnemy()) continue;
    if (!actor->TestObjectOverlap(other)) continue;
    actor->SetPhysicsPush(actor->GetPosition(), 1.0f);
    return;
  }
}
