/*
 * Keeps the loaded fly scripts in a registry and turns launch requests into projectiles that are
 * stepped, drawn and deleted here. A launch by index goes through the index table to a CRC and on
 * to CreateFlyingInstance, which looks up the script and adds the projectile to the list. Update
 * takes finished projectiles out of that list again. A script has to be registered before it can
 * be launched, and projectiles are deleted before the scripts they were started with.
 */
#include "effect/FlyingManager.h"

#include <cmath>
#include <string>

#include "core/ErrorLog.h"
#include "core/Random.h"
#include "effect/EffectManager.h"
#include "effect/FlyTarget.h"
#include "effect/FlyWorld.h"
#include "effect/FlyingData.h"
#include "effect/FlyingInstance.h"
#include "resource/GameFileDamage.h"
#include "resource/TivorPackManager.h"

CFlyingManager::CFlyingManager() = default;

CFlyingManager::~CFlyingManager() { DestroyAll(); }

CFlyingData* CFlyingManager::GetFlyingData(uint32_t crc) const {
  auto it = m_registry.find(crc);
  return it == m_registry.end() ? nullptr : it->second;
}

// The script enters the registry after a successful read; on failure the object is given back and
// the registry stays as it was.
bool CFlyingManager::LoadData(const char* fileName, uint32_t crc, bool toErrorLog) {
  CFlyingData* data = CFlyingData::New();
  if (!data->LoadScriptFile(fileName)) {
    // One the packs hold that does not read is damaged; a name they lack is the namer's word.
    CTivorPackManager* packs = CTivorPackManager::InstancePtr();
    if (packs && fileName && packs->FileExists(fileName)) ReportDamagedGameFile(fileName);
    if (toErrorLog) {
      SysErrFormat("CEffectManager::RegisterFlyingData %s - Failed to load flying data file", fileName);
    } else {
      LogFormat("CEffectManager::RegisterFlyingData %s - Failed to load flying data file\n", fileName);
    }
    CFlyingData::Delete(data);
    return false;
  }
  // This would replace a pointer already stored under the key without deleting it, so callers
  // first check that the CRC is free.
  m_registry[crc] = data;
  return true;
}

// The CRC is written before any check, so the caller has it even when the name is a duplicate or
// the load fails.
bool CFlyingManager::RegisterFlyingData(const char* fileName, uint32_t* crc) {
  *crc = GetEffectNameCRC(fileName);
  if (m_registry.count(*crc)) {
    SysErrFormat("CFlyingManager::RegisterFlyingData - Already exists flying data named [%s]", fileName);
    return false;
  }
  return LoadData(fileName, *crc, true);
}

// False means either already loaded or not readable; GetFlyingData tells the two apart.
bool CFlyingManager::LoadFlyingData(const char* fileName) {
  const uint32_t crc = GetEffectNameCRC(fileName);
  if (m_registry.count(crc)) return false;
  return LoadData(fileName, crc, false);
}

bool CFlyingManager::RegisterIndexFlyData(uint32_t index, uint8_t type, const char* fileName) {
  uint32_t crc = GetEffectNameCRC(fileName);
  // A script loaded before (by a motion, or under another index) is mapped as it is: refusing it would
  // leave the projectiles of this index without a script for good.
  if (!m_registry.count(crc) && !RegisterFlyingData(fileName, &crc)) {
    SysErrFormat("CFlyingManager::RegisterIndexFlyData(dwIndex=%d, c_szFileName=%s) - Failed to load flying data file",
                 static_cast<int>(index), fileName);
    return false;
  }
  // emplace leaves an existing entry alone: an index registered with type 0 and then with type 2
  // stays at type 0, and the call still returns true.
  m_indexTable.emplace(index, SIndexFlyData{type, crc});
  return true;
}

CFlyingInstance* CFlyingManager::CreateFlyingInstance(uint32_t crc, const Vector3& start, const CFlyTarget& target,
                                                      bool hitNotify) {
  CFlyingData* data = GetFlyingData(crc);
  // The bound is asked with the count before the new projectile is added. Callers must expect
  // null, both from here and for an unknown CRC.
  if (!data || !m_instanceBound.Admits(m_instances.size())) return nullptr;
  CFlyingInstance* instance = CFlyingInstance::New();
  instance->Start(data, start, target, hitNotify);
  m_instances.push_back(instance);
  instance->SetID(m_nextID++);
  return instance;
}

CFlyingInstance* CFlyingManager::CreateIndexedFlyingInstanceFlyTarget(uint32_t index, const Vector3& start,
                                                                      const CFlyTarget& target) {
  auto it = m_indexTable.find(index);
  if (it == m_indexTable.end()) {
    SysErrFormat("CFlyingManager::CreateIndexedFlyingInstanceFlyTarget(dwIndex=%d) - Not registered index",
                 static_cast<int>(index));
    return nullptr;
  }
  return CreateFlyingInstance(it->second.crc, start, target, true);
}

void CFlyingManager::CreateIndexedFly(uint32_t index, IFlyingActor* startActor, IFlyingActor* targetActor) {
  auto it = m_indexTable.find(index);
  if (it == m_indexTable.end()) {
    SysErrFormat("CFlyingManager::CreateIndexedFly(dwIndex=%d) - Not registered index", static_cast<int>(index));
    return;
  }
  if (!startActor || !targetActor) return;
  const Vector3 p = startActor->GetPosition();
  CFlyTarget target;
  Vector3 start = p;
  switch (it->second.type) {
    case INDEX_FLY_TYPE_NORMAL:
      target = CFlyTarget(targetActor);
      break;
    case INDEX_FLY_TYPE_FIRE_CRACKER: {
      const float jitter = RandomFloatRange(-30.0f, 30.0f);
      const float distance = RandomFloatRange(2000.0f, 5000.0f);
      const float height = RandomFloatRange(1000.0f, 2500.0f);
      // Adding 360 keeps the fmod argument positive for rotations above -270. A rotation of 30
      // gives 300 degrees, and the jitter spreads that over 270 to 330.
      const float angle =
          (jitter + std::fmod(startActor->GetRotation() - 90.0f + 360.0f, 360.0f)) * kDegreesToRadians;
      target = CFlyTarget(Vector3{p.x + std::cos(angle) * distance, p.y + std::sin(angle) * distance, p.z + height});
      start.z += 200.0f;
      break;
    }
    case INDEX_FLY_TYPE_AUTO_FIRE:
      target = CFlyTarget(targetActor);
      start.z += 100.0f;
      break;
    default:
      return;
  }
  CreateFlyingInstance(it->second.crc, start, target, false);
}

void CFlyingManager::Update() {
  // Projectiles launched while the list is walked join the same walk.
  for (auto it = m_instances.begin(); it != m_instances.end();) {
    CFlyingInstance* instance = *it;
    if (instance->Update()) {
      ++it;
      continue;
    }
    CFlyingInstance::Delete(instance);
    // The object is deleted through the copied pointer first; erase then yields the next valid
    // position. Other list iterators survive both erasing and appending.
    it = m_instances.erase(it);
  }
  if (m_instances.empty()) m_instanceBound.Reset();
}

void CFlyingManager::Render() {
  for (CFlyingInstance* instance : m_instances) instance->Render();
}

// Must not be called from inside a projectile's Update, because clearing the list would invalidate
// the iterator of the walk in progress.
void CFlyingManager::DeleteAllInstances() {
  for (CFlyingInstance* instance : m_instances) CFlyingInstance::Delete(instance);
  m_instances.clear();
  m_instanceBound.Reset();
}

// The index table keeps its entries, so an indexed launch finds no script and creates nothing
// until that CRC is loaded again.
void CFlyingManager::DeleteAllData() {
  for (auto& entry : m_registry) CFlyingData::Delete(entry.second);
  m_registry.clear();
}

void CFlyingManager::DestroyAll() {
  DeleteAllInstances();
  DeleteAllData();
  // The map is only forgotten, not deleted, as this class does not own it.
  m_mapManager = nullptr;
}
