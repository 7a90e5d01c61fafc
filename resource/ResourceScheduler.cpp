// The background loading scheduler of the resource manager: requests by path, their priorities and
// ageing, the in-flight limits and the per-frame time budget of building finished reads.
#include <algorithm>

#include "resource/ResourceManager.h"
#include "resource/TivorPackManager.h"

namespace {
constexpr uint32_t kAgeStepMSec = 30000;
constexpr uint32_t kHoldMSec = 30000;

enum ETelemetry : size_t {
  kCompletions = 0,
  kQueueWait = 1,
  kReadTime = 3,
  kConversions = 5,
  kConversionTime = 6,
  kLatency = 8,
  kFramesLeft = 10,
  kOverBudget = 11,
};

uint8_t LoaderPriority(uint32_t priority) { return static_cast<uint8_t>(std::min<uint32_t>(priority, 255)); }
}  // namespace

void CResourceManager::CountTelemetry(size_t totalSlot, uint64_t value) {
  m_telemetry[totalSlot] += value;
  m_telemetry[totalSlot + 1] = std::max<uint64_t>(m_telemetry[totalSlot + 1], static_cast<uint32_t>(value));
}

void CResourceManager::QueuePut(SBackgroundRequest request) {
  const uint32_t key = request.key;
  m_queueIndex[request.priority].emplace(request.requestTime, key);
  if (!request.prefetch) m_queuedLoads.insert(key);
  m_queued.emplace(key, std::move(request));
}

void CResourceManager::QueueRemove(uint32_t key) {
  auto it = m_queued.find(key);
  if (it == m_queued.end()) return;
  auto bucket = m_queueIndex.find(it->second.priority);
  bucket->second.erase({it->second.requestTime, key});
  if (bucket->second.empty()) m_queueIndex.erase(bucket);
  m_queuedLoads.erase(key);
  m_queued.erase(it);
}

void CResourceManager::QueueRaise(SBackgroundRequest& request, uint32_t priority) {
  if (request.priority >= priority) return;
  auto bucket = m_queueIndex.find(request.priority);
  bucket->second.erase({request.requestTime, request.key});
  if (bucket->second.empty()) m_queueIndex.erase(bucket);
  request.priority = priority;
  m_queueIndex[priority].emplace(request.requestTime, request.key);
}

void CResourceManager::QueueMakeLoad(SBackgroundRequest& request, const std::string& path) {
  if (!request.prefetch) return;
  request.prefetch = false;
  request.path = path;
  m_queuedLoads.insert(request.key);
}

bool CResourceManager::ShouldDeferLoad(const char* path) {
  if (!path || !*path) return false;
  if (m_buildingDepth > 0) {
    const uint32_t key = NormalizePathKey(path);
    if (m_currentParent != 0 && m_currentParent != key) m_dependencies[m_currentParent].insert(key);
    RequestBackgroundLoad(path, m_currentPriority);
    return true;
  }
  if (m_loadingMode) return false;
  return IsQueuedForLoad(path) || HasFailedBefore(path, 0);
}

void CResourceManager::RequestBackgroundLoad(const char* path, uint32_t priority) {
  if (!path) return;
  RequestBackgroundLoadSet(std::set<std::string>{path}, priority);
}

void CResourceManager::RequestBackgroundLoadUrgent(const char* path, bool urgent) {
  RequestBackgroundLoad(path, urgent ? 3 : 0);
}

void CResourceManager::RequestBackgroundLoadSet(const std::set<std::string>& paths, bool urgent) {
  RequestBackgroundLoadSet(paths, urgent ? 3u : 0u);
}

void CResourceManager::RaiseRequest(uint32_t key, uint32_t priority) {
  auto queued = m_queued.find(key);
  if (queued != m_queued.end()) QueueRaise(queued->second, priority);
  auto flying = m_inFlight.find(key);
  if (flying != m_inFlight.end() && flying->second.priority < priority) {
    flying->second.priority = priority;
    m_loader->RaisePriority(flying->second.path, LoaderPriority(priority));
  }
}

void CResourceManager::RaiseDependencies(uint32_t key, uint32_t priority, std::set<uint32_t>& visited) {
  auto it = m_dependencies.find(key);
  if (it == m_dependencies.end()) return;
  const std::set<uint32_t> children = it->second;
  for (uint32_t child : children) {
    if (!visited.insert(child).second) continue;
    RaiseRequest(child, priority);
    RaiseDependencies(child, priority, visited);
  }
}

void CResourceManager::RequestBackgroundLoadSet(const std::set<std::string>& paths, uint32_t priority) {
  std::set<uint32_t> visited;
  for (const std::string& path : paths) {
    const uint32_t key = NormalizePathKey(path.c_str());
    CResource* existing = FindResource(key);
    if (existing && !existing->CallOnIsEmpty()) {
      RaiseDependencies(key, priority, visited);
      continue;
    }
    if (m_failed[0].count(key)) continue;
    auto queued = m_queued.find(key);
    if (queued != m_queued.end()) {
      QueueMakeLoad(queued->second, path);
      QueueRaise(queued->second, priority);
      RaiseDependencies(key, priority, visited);
      continue;
    }
    auto flying = m_inFlight.find(key);
    if (flying != m_inFlight.end()) {
      flying->second.prefetch = false;
      if (flying->second.priority < priority) {
        flying->second.priority = priority;
        m_loader->RaisePriority(flying->second.path, LoaderPriority(priority));
      }
      RaiseDependencies(key, priority, visited);
      continue;
    }
    QueuePut(SBackgroundRequest{key, path, false, priority, Now()});
    ++m_statQueued;
  }
}

void CResourceManager::PrefetchFile(const char* path, uint32_t priority) {
  if (!path || !*path) return;
  CTivorPackManager* packs = CTivorPackManager::InstancePtr();
  if (!packs || packs->IsPrefetched(path) || !packs->FileExists(path)) return;
  const uint32_t key = NormalizePathKey(path);
  if (m_failed[1].count(key)) return;
  if (m_queued.count(key) || m_inFlight.count(key)) {
    RaiseRequest(key, priority);
    return;
  }
  QueuePut(SBackgroundRequest{key, path, true, priority, Now()});
  ++m_statQueued;
}

void CResourceManager::PrefetchFileUrgent(const char* path, bool urgent) { PrefetchFile(path, urgent ? 3 : 0); }

void CResourceManager::PrefetchFileOnce(const char* path) {
  if (!path || !*path) return;
  m_stage.insert(NormalizePathKey(path));
  PrefetchFile(path, 0);
}

void CResourceManager::ReleaseStageRequests() {
  for (uint32_t key : m_stage) {
    auto it = m_queued.find(key);
    if (it != m_queued.end() && it->second.prefetch && it->second.priority == 0) {
      QueueRemove(key);
      ++m_statCancelled;
    }
  }
  m_stage.clear();
}

bool CResourceManager::IsQueuedForLoad(const char* path) {
  const uint32_t key = NormalizePathKey(path);
  return m_queued.count(key) || m_inFlight.count(key);
}

bool CResourceManager::HasFailedBefore(const char* path, int index) {
  if (index < 0 || index > 1) return false;
  return m_failed[index].count(NormalizePathKey(path)) != 0;
}

bool CResourceManager::IsInLoadPipeline(const char* path) {
  std::set<uint32_t> visited;
  std::vector<uint32_t> pending = {NormalizePathKey(path)};
  while (!pending.empty()) {
    uint32_t key = pending.back();
    pending.pop_back();
    if (!visited.insert(key).second) continue;
    if (m_queued.count(key) || m_inFlight.count(key)) return true;
    auto it = m_dependencies.find(key);
    if (it != m_dependencies.end()) pending.insert(pending.end(), it->second.begin(), it->second.end());
  }
  return false;
}

bool CResourceManager::HasPendingAtPriority(uint32_t minimum) const {
  for (const auto* map : {&m_queued, &m_inFlight})
    for (const auto& [key, request] : *map)
      if (request.priority >= minimum) return true;
  return false;
}

void CResourceManager::SetLoadingMode(uint8_t mode) {
  m_loadingMode = mode;
  m_loader->SetThreadsPriority(static_cast<int>(mode) - 1);
}

const SBackgroundRequest* CResourceManager::SelectNextRequest(uint32_t now) const {
  // Ageing only ever raises a request, so the oldest request of each priority is the best of it.
  const SBackgroundRequest* best = nullptr;
  uint32_t bestEffective = 0, bestAge = 0;
  for (const auto& [priority, bucket] : m_queueIndex) {
    const auto& [time, key] = *bucket.begin();
    const uint32_t age = now - time;
    const uint32_t cap = priority == 0 ? 1 : priority == 1 ? 2 : priority;
    const uint32_t effective = static_cast<uint32_t>(std::min<uint64_t>(uint64_t(priority) + age / kAgeStepMSec, cap));
    if (!best || effective > bestEffective || (effective == bestEffective && age > bestAge) ||
        (effective == bestEffective && age == bestAge && key < best->key)) {
      best = &m_queued.at(key);
      bestEffective = effective;
      bestAge = age;
    }
  }
  return best;
}

void CResourceManager::PumpBackgroundLoads() {
  const bool loading = m_loadingMode != 0;
  const size_t inFlightLimit = loading ? 64 : 16;
  const uint32_t lowPrefetchLimit = loading ? 16 : 4;
  CTivorPackManager* packs = CTivorPackManager::InstancePtr();

  // Feed the loader.
  uint32_t lowPrefetches = 0;
  for (const auto& [key, request] : m_inFlight)
    if (request.prefetch && request.priority < 2) ++lowPrefetches;
  while (!m_queued.empty() && m_inFlight.size() < inFlightLimit) {
    const SBackgroundRequest* chosen = SelectNextRequest(Now());
    if (chosen->prefetch && chosen->priority < 2 && lowPrefetches >= lowPrefetchLimit) {
      if (m_queuedLoads.empty()) break;
      chosen = &m_queued.at(*m_queuedLoads.begin());
    }
    const uint32_t key = chosen->key;
    CResource* existing = chosen->prefetch ? nullptr : FindResource(key);
    if ((existing && !existing->CallOnIsEmpty()) ||
        (chosen->prefetch && packs && packs->IsPrefetched(chosen->path.c_str()))) {
      QueueRemove(key);
      ++m_statCompleted;
      continue;
    }
    if (m_inFlight.count(key)) {
      QueueRemove(key);
      continue;
    }
    if (!m_loader->Request(chosen->path, chosen->prefetch, LoaderPriority(chosen->priority))) break;
    if (chosen->prefetch && chosen->priority < 2) ++lowPrefetches;
    SBackgroundRequest request = *chosen;
    QueueRemove(key);
    m_inFlight.emplace(key, std::move(request));
  }

  Drain(Now());

  // Release the references that kept freshly built resources loaded.
  const uint32_t now = Now();
  for (auto it = m_holds.begin(); it != m_holds.end();) {
    if (now - it->first > kHoldMSec) {
      CResource* resource = it->second;
      it = m_holds.erase(it);
      resource->Release();
    } else {
      ++it;
    }
  }
}

void CResourceManager::Drain(uint32_t start) {
  const bool loading = m_loadingMode != 0;
  const uint32_t budget = loading ? 24 : 2;
  std::unique_ptr<SFileLoadRequest> record;
  while (m_loader->PopFinished(record)) {
    const uint32_t recordStart = Now();
    const uint32_t key = NormalizePathKey(record->path.c_str());
    const bool prefetch = record->prefetch != 0;
    bool ok = false;
    bool built = false;
    if (prefetch) {
      ok = record->success != 0;
      if (ok) m_statBytes += record->size;
    } else if (record->success) {
      CResource* resource = GetResourcePointer(record->path.c_str());
      if (resource && !resource->CallOnIsEmpty()) {
        ok = true;
      } else if (resource) {
        auto flying = m_inFlight.find(key);
        m_currentPriority = flying != m_inFlight.end() ? flying->second.priority : record->priority;
        const uint32_t savedParent = m_currentParent;
        m_currentParent = key;
        ++m_buildingDepth;
        ok = resource->LoadFromMemory(record->size, record->data);
        --m_buildingDepth;
        m_currentParent = savedParent;
        built = true;
        if (ok) {
          m_statBytes += record->size;
          resource->AddReferenceOnly();
          m_holds.emplace(start, resource);
        }
      }
    }
    if (ok) {
      ++m_statCompleted;
      m_failed[0].erase(key);
      m_failed[1].erase(key);
    } else {
      ++m_statFailed;
      m_failed[prefetch ? 1 : 0].insert(key);
    }

    const uint32_t now = Now();
    m_telemetry[kCompletions] += 1;
    CountTelemetry(kQueueWait, record->startTime - record->requestTime);
    CountTelemetry(kReadTime, record->finishTime - record->startTime);
    CountTelemetry(kLatency, now - record->requestTime);
    if (built) {
      const uint32_t conversion = now - recordStart;
      m_telemetry[kConversions] += 1;
      CountTelemetry(kConversionTime, conversion);
      ++m_createdCount;
      m_creationTime += conversion;
      if (!loading && conversion > budget) m_telemetry[kOverBudget] += 1;
    }

    auto flying = m_inFlight.find(key);
    if (flying != m_inFlight.end()) {
      if (prefetch && !flying->second.prefetch && !m_queued.count(key)) {
        SBackgroundRequest again = flying->second;
        again.requestTime = now;
        QueuePut(std::move(again));
        ++m_statQueued;
      }
      m_inFlight.erase(flying);
    }
    record.reset();

    const bool overBudget = now - start >= budget;
    if (overBudget || (!loading && built)) {
      if (m_loader->HasFinished()) m_telemetry[kFramesLeft] += 1;  // work left for the next frame
      break;
    }
  }
}

void CResourceManager::CountRequestsByPriority(uint32_t* high, uint32_t* normal) const {
  uint32_t h = 0, n = 0;
  for (const auto* map : {&m_queued, &m_inFlight})
    for (const auto& [key, request] : *map) (request.priority >= 2 ? h : n) += 1;
  if (high) *high = h;
  if (normal) *normal = n;
}

void CResourceManager::GetBackgroundLoadStats(uint32_t* pending, uint32_t* queued, uint32_t* completed,
                                              uint32_t* failed, uint32_t* cancelled, uint64_t* bytesRead) const {
  if (pending) *pending = static_cast<uint32_t>(m_queued.size() + m_inFlight.size());
  if (queued) *queued = m_statQueued;
  if (completed) *completed = m_statCompleted;
  if (failed) *failed = m_statFailed;
  if (cancelled) *cancelled = m_statCancelled;
  if (bytesRead) *bytesRead = m_statBytes;
}

void CResourceManager::GetTelemetry(SResourceLoadTelemetry* out) const {
  if (!out) return;
  *out = SResourceLoadTelemetry{};
  std::copy(std::begin(m_telemetry), std::end(m_telemetry), out->slots);
  for (const auto* map : {&m_queued, &m_inFlight})
    for (const auto& [key, request] : *map)
      if (request.priority < 4) ++out->byPriority[request.priority];
}
