// The background loading scheduler of the resource manager: requests by path, their priorities and
// ageing, the in-flight limits and the per-frame time budget of building finished reads.
#include <algorithm>

#include "core/Crc32.h"
#include "resource/GameFileDamage.h"
#include "resource/ResourceManager.h"
#include "resource/TivorPackManager.h"

namespace {
constexpr uint32_t kAgeStepMSec = 30000;
constexpr uint32_t kHoldMSec = 30000;

// CountTelemetry adds to the named slot and keeps the largest value in the next one, so kQueueWait
// uses slots 1 and 2. GetTelemetry copies the slots unchanged, so their order has to match
// SResourceLoadTelemetry.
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

// The request record of a path: its CRC-32 key and the normalised name that identifies it.
SBackgroundRequest MakeRequest(const std::string& path, bool prefetch, uint32_t priority, uint32_t time) {
  const char* text = nullptr;
  const uint32_t key = CResourceManager::NormalizePathKey(path.c_str(), &text);
  // The text lies in a per-thread buffer and is copied into the name here, before another
  // normalisation overwrites it. queueOrder stays 0 until QueuePut sets it.
  return SBackgroundRequest{key, text, path, prefetch, priority, time};
}

std::string NormalizedName(const char* path) {
  const char* text = nullptr;
  CResourceManager::NormalizePathKey(path, &text);
  return text;
}
}  // namespace

void CResourceManager::CountTelemetry(size_t totalSlot, uint64_t value) {
  m_telemetry[totalSlot] += value;
  m_telemetry[totalSlot + 1] = std::max<uint64_t>(m_telemetry[totalSlot + 1], static_cast<uint32_t>(value));
}

CResource* CResourceManager::FindByName(const std::string& name) const {
  bool keyTaken = false;
  return FindExisting(CRC32Compute(name.data(), name.size()), name, keyTaken);
}

// Enters a request in m_queued, in the priority index and, for a load, in m_queuedLoads. The name
// must not be queued yet: m_queued would keep the old record while the index gained a second
// entry. The callers check this first.
void CResourceManager::QueuePut(SBackgroundRequest request) {
  const std::string name = request.name;
  // The signed 32-bit difference carries the order over the clock's wrap: from 0xFFFFFFF0 to 0x10
  // it is +32, so m_queueClock moves on by 32 instead of falling back.
  m_queueClock += uint64_t(int64_t(int32_t(request.requestTime - m_queueClockLast)));
  m_queueClockLast = request.requestTime;
  request.queueOrder = m_queueClock;
  m_queueIndex[request.priority].emplace(request.queueOrder, name);
  if (!request.prefetch) m_queuedLoads.insert(name);
  m_queued.emplace(name, std::move(request));
}

void CResourceManager::QueueRemove(const std::string& name) {
  auto it = m_queued.find(name);
  if (it == m_queued.end()) return;
  auto bucket = m_queueIndex.find(it->second.priority);
  bucket->second.erase({it->second.queueOrder, name});
  // SelectNextRequest reads the first entry of each bucket without a check, so no empty bucket may
  // stay.
  if (bucket->second.empty()) m_queueIndex.erase(bucket);
  m_queuedLoads.erase(name);
  m_queued.erase(it);
}

// Never lowers a priority. The index entry is filed under the old priority, so it is erased before
// the field changes; queueOrder is kept, and with it the request's place by age.
void CResourceManager::QueueRaise(SBackgroundRequest& request, uint32_t priority) {
  if (request.priority >= priority) return;
  auto bucket = m_queueIndex.find(request.priority);
  bucket->second.erase({request.queueOrder, request.name});
  if (bucket->second.empty()) m_queueIndex.erase(bucket);
  request.priority = priority;
  m_queueIndex[priority].emplace(request.queueOrder, request.name);
}

void CResourceManager::QueueMakeLoad(SBackgroundRequest& request, const std::string& path) {
  if (!request.prefetch) return;
  request.prefetch = false;
  request.path = path;
  m_queuedLoads.insert(request.name);
}

// Returns true when the caller should not load the file now. While Drain builds a resource, each
// path asked for is requested at the parent's priority and noted as its dependency, unless it is
// the parent itself. Outside a build, loading mode lets loads through; otherwise a path that is
// queued, in flight or marked as a failed load is deferred.
bool CResourceManager::ShouldDeferLoad(const char* path) {
  if (!path || !*path) return false;
  if (m_buildingDepth > 0) {
    const std::string name = NormalizedName(path);
    if (!m_currentParent.empty() && m_currentParent != name) m_dependencies[m_currentParent].insert(name);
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
  // The unsigned literals select the uint32_t overload; with plain int ones the call would be
  // ambiguous between it and this bool overload.
  RequestBackgroundLoadSet(paths, urgent ? 3u : 0u);
}

void CResourceManager::RaiseRequest(const std::string& name, uint32_t priority) {
  auto queued = m_queued.find(name);
  if (queued != m_queued.end()) QueueRaise(queued->second, priority);
  auto flying = m_inFlight.find(name);
  if (flying != m_inFlight.end() && flying->second.priority < priority) {
    flying->second.priority = priority;
    m_loader->RaisePriority(flying->second.path, LoaderPriority(priority));
  }
}

// Raises what the named resource asked for during its build, and what those asked for in turn, but
// leaves raising the resource itself to the caller. The visited set ends cycles and, shared over a
// whole request set, handles a common child once.
void CResourceManager::RaiseDependencies(const std::string& name, uint32_t priority,
                                         std::set<std::string>& visited) {
  auto it = m_dependencies.find(name);
  if (it == m_dependencies.end()) return;
  const std::set<std::string> children = it->second;
  for (const std::string& child : children) {
    if (!visited.insert(child).second) continue;
    RaiseRequest(child, priority);
    RaiseDependencies(child, priority, visited);
  }
}

void CResourceManager::RequestBackgroundLoadSet(const std::set<std::string>& paths, uint32_t priority) {
  std::set<std::string> visited;
  for (const std::string& path : paths) {
    SBackgroundRequest request = MakeRequest(path, false, priority, 0);
    const std::string& name = request.name;
    CResource* existing = FindByName(name);
    // A filled resource needs no read, but files it asked for during its build may still be
    // waiting, so the raise goes on to them.
    if (existing && !existing->CallOnIsEmpty()) {
      RaiseDependencies(name, priority, visited);
      continue;
    }
    // A failed load is not requested again until Drain sees a success for this name and clears the
    // mark.
    if (m_failed[0].count(name)) continue;
    auto queued = m_queued.find(name);
    if (queued != m_queued.end()) {
      QueueMakeLoad(queued->second, path);
      QueueRaise(queued->second, priority);
      RaiseDependencies(name, priority, visited);
      continue;
    }
    auto flying = m_inFlight.find(name);
    if (flying != m_inFlight.end()) {
      // The read under way may have started as a prefetch, from which Drain builds nothing. Drain
      // compares this flag with the record's and then queues the file again as a load.
      flying->second.prefetch = false;
      if (flying->second.priority < priority) {
        flying->second.priority = priority;
        m_loader->RaisePriority(flying->second.path, LoaderPriority(priority));
      }
      RaiseDependencies(name, priority, visited);
      continue;
    }
    request.requestTime = Now();
    QueuePut(std::move(request));
    ++m_statQueued;
  }
}

void CResourceManager::PrefetchFile(const char* path, uint32_t priority) {
  if (!path || !*path) return;
  CTivorPackManager* packs = CTivorPackManager::InstancePtr();
  if (!packs || packs->IsPrefetched(path) || !packs->FileExists(path)) return;
  SBackgroundRequest request = MakeRequest(path, true, priority, 0);
  if (m_failed[1].count(request.name)) return;
  if (m_queued.count(request.name) || m_inFlight.count(request.name)) {
    RaiseRequest(request.name, priority);
    return;
  }
  request.requestTime = Now();
  QueuePut(std::move(request));
  ++m_statQueued;
}

void CResourceManager::PrefetchFileUrgent(const char* path, bool urgent) {
  PrefetchFile(path, urgent ? 3 : 0);
}

void CResourceManager::PrefetchFileOnce(const char* path) {
  if (!path || !*path) return;
  m_stage.insert(NormalizedName(path));
  PrefetchFile(path, 0);
}

void CResourceManager::ReleaseStageRequests() {
  for (const std::string& name : m_stage) {
    auto it = m_queued.find(name);
    // Requests that were raised or turned into loads since then stay queued, and reads in flight
    // are left to finish.
    if (it != m_queued.end() && it->second.prefetch && it->second.priority == 0) {
      QueueRemove(name);
      ++m_statCancelled;
    }
  }
  m_stage.clear();
}

// Prefetches count as well, so ShouldDeferLoad also holds back a path that is merely being
// prefetched.
bool CResourceManager::IsQueuedForLoad(const char* path) {
  const std::string name = NormalizedName(path);
  return m_queued.count(name) || m_inFlight.count(name);
}

bool CResourceManager::HasFailedBefore(const char* path, int index) {
  if (index < 0 || index > 1) return false;
  return m_failed[index].count(NormalizedName(path)) != 0;
}

// True while the path or something it depends on, at whatever depth, is queued or in flight. A
// built parent whose child still waits therefore counts. The visited set keeps circular
// dependencies from looping.
bool CResourceManager::IsInLoadPipeline(const char* path) {
  std::set<std::string> visited;
  std::vector<std::string> pending = {NormalizedName(path)};
  while (!pending.empty()) {
    std::string name = std::move(pending.back());
    pending.pop_back();
    if (!visited.insert(name).second) continue;
    if (m_queued.count(name) || m_inFlight.count(name)) return true;
    auto it = m_dependencies.find(name);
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

// Ranks by effective priority, then age, then name. Returns null for an empty queue; the pointer
// leads into m_queued and is dead once QueueRemove takes the request out.
const SBackgroundRequest* CResourceManager::SelectNextRequest(uint32_t now) const {
  // Ageing only ever raises a request, so the oldest request of each priority is the best of it.
  const SBackgroundRequest* best = nullptr;
  uint32_t bestEffective = 0, bestAge = 0;
  for (const auto& [priority, bucket] : m_queueIndex) {
    const SBackgroundRequest& request = m_queued.at(bucket.begin()->second);
    const uint32_t age = now - request.requestTime;
    // Ageing lifts priority 0 to 1 at most and 1 to 2, and changes nothing from 2 up. A priority 0
    // request that has waited 70 s gets 0 + 2, capped to 1, and being older goes before a fresh
    // request of priority 1.
    const uint32_t cap = priority == 0 ? 1 : priority == 1 ? 2 : priority;
    const uint32_t effective =
        static_cast<uint32_t>(std::min<uint64_t>(uint64_t(priority) + age / kAgeStepMSec, cap));
    if (!best || effective > bestEffective || (effective == bestEffective && age > bestAge) ||
        (effective == bestEffective && age == bestAge && request.name < best->name)) {
      best = &request;
      bestEffective = effective;
      bestAge = age;
    }
  }
  return best;
}

// One step of the scheduler: it hands queued requests to the loader, builds from finished reads
// within the time budget, then drops expired holds. Loading mode widens the limits from 16 to 64
// reads in flight and from 4 to 16 prefetches below priority 2.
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
    // At the limit a low prefetch gives way to a queued load, picked by name order and not by
    // priority. With no load queued, feeding stops until a later pump.
    if (chosen->prefetch && chosen->priority < 2 && lowPrefetches >= lowPrefetchLimit) {
      if (m_queuedLoads.empty()) break;
      chosen = &m_queued.at(*m_queuedLoads.begin());
    }
    // Copied because QueueRemove destroys the record that chosen points to.
    const std::string name = chosen->name;
    CResource* existing = chosen->prefetch ? nullptr : FindByName(name);
    if ((existing && !existing->CallOnIsEmpty()) ||
        (chosen->prefetch && packs && packs->IsPrefetched(chosen->path.c_str()))) {
      QueueRemove(name);
      ++m_statCompleted;
      continue;
    }
    if (m_inFlight.count(name)) {
      QueueRemove(name);
      continue;
    }
    // A refused request stays queued and is tried again in a later pump.
    if (!m_loader->Request(chosen->path, chosen->prefetch, LoaderPriority(chosen->priority))) break;
    if (chosen->prefetch && chosen->priority < 2) ++lowPrefetches;
    SBackgroundRequest request = *chosen;
    QueueRemove(name);
    m_inFlight.emplace(name, std::move(request));
  }

  Drain(Now());

  // Release the references that kept freshly built resources loaded.
  const uint32_t now = Now();
  for (auto it = m_holds.begin(); it != m_holds.end();) {
    // Every hold is tested, because after a clock wrap the map's key order is no longer the order
    // of age. The unsigned difference stays right across the wrap.
    if (now - it->first > kHoldMSec) {
      CResource* resource = it->second;
      it = m_holds.erase(it);
      resource->Release();
    } else {
      ++it;
    }
  }
}

// Handles finished reads until the budget, counted from start, is used up; outside loading mode it
// also stops after one build. Both tests come at the end of a round, so a waiting record is
// handled in each call even when the budget is already spent.
void CResourceManager::Drain(uint32_t start) {
  const bool loading = m_loadingMode != 0;
  const uint32_t budget = loading ? 24 : 2;
  std::unique_ptr<SFileLoadRequest> record;
  while (m_loader->PopFinished(record)) {
    const uint32_t recordStart = Now();
    const std::string name = NormalizedName(record->path.c_str());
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
        auto flying = m_inFlight.find(name);
        // The in-flight record may have been raised after the read was requested, and files the
        // build asks for inherit the newer value.
        m_currentPriority = flying != m_inFlight.end() ? flying->second.priority : record->priority;
        // ShouldDeferLoad reads these members during LoadFromMemory to tie requests to this
        // resource. The parent is saved and put back so that a nested build leaves the outer one's
        // name intact.
        const std::string savedParent = m_currentParent;
        m_currentParent = name;
        ++m_buildingDepth;
        ok = resource->LoadFromMemory(record->size, record->data);
        --m_buildingDepth;
        m_currentParent = savedParent;
        built = true;
        if (ok) {
          m_statBytes += record->size;
          // The build hands the resource to no user, so this reference keeps it loaded until
          // PumpBackgroundLoads releases it after kHoldMSec.
          resource->AddReferenceOnly();
          m_holds.emplace(start, resource);
        }
      }
    }
    if (ok) {
      ++m_statCompleted;
      m_failed[0].erase(name);
      m_failed[1].erase(name);
    } else {
      ++m_statFailed;
      m_failed[prefetch ? 1 : 0].insert(name);
      // A file a resource was made for that the loader could not read; one it read but the resource could
      // not take is named by the resource itself.
      if (!prefetch && !record->success) {
        CTivorPackManager* packs = CTivorPackManager::InstancePtr();
        if (!packs || !packs->IsInDownloadFolder(record->path.c_str())) ReportDamagedGameFile(record->path);
      }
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

    auto flying = m_inFlight.find(name);
    if (flying != m_inFlight.end()) {
      // A load was asked for while the prefetch was being read. The in-flight record, already
      // marked as a load and carrying any raise, is queued again with its age starting anew; a
      // later pump sends it out.
      if (prefetch && !flying->second.prefetch && !m_queued.count(name)) {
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

// Pending is the present number of queued and in-flight requests. The rest are running totals, and
// queued also counts files that Drain put back.
void CResourceManager::GetBackgroundLoadStats(uint32_t* pending, uint32_t* queued, uint32_t* completed,
                                              uint32_t* failed, uint32_t* cancelled,
                                              uint64_t* bytesRead) const {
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
  // Priorities of 4 and above have no slot and are left out.
  for (const auto* map : {&m_queued, &m_inFlight})
    for (const auto& [key, request] : *map)
      if (request.priority < 4) ++out->byPriority[request.priority];
}
