/*
 * Hands out one shared resource per normalized path, made by a registered factory on the first
 * request and found again by the CRC-32 of that path. When the last reference goes, CResource
 * queues the resource here, and Update later unloads its contents while the object stays
 * registered, so a new first reference can load it again. Update also passes finished downloads to
 * the resources still waiting for them. Shutdown drops the static cache and unloads the queue at
 * once, and the destructor then deletes the resources themselves.
 */
#include "resource/ResourceManager.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <strings.h>
#include <vector>
#include <cstring>
#include <exception>
#include <mutex>

#include "core/Crc32.h"
#include "core/ErrorLog.h"
#include "core/Timer.h"

namespace {
constexpr uint32_t kUnloadDelayMSec = 30000;
// Limits how many queue entries one update handles, so a burst is spread out: 100 expired entries
// take four updates, as 30, 30, 30 and 10.
constexpr uint32_t kUnloadsPerUpdate = 30;
// Only this many characters after the last dot are looked up, so an extension registered with nine
// or more never matches.
constexpr size_t kMaxExtension = 8;

// Resource names use '\' separators; files on disk are found by '/' separators.
std::string DiskPath(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}
}  // namespace

// A null loader selects the process-wide one, which this manager then starts and stops itself. The
// network library is set up once per process, however many managers are made, and before this
// manager can queue a download.
CResourceManager::CResourceManager(IFileLoader* loader) : m_clock(&XJTimer_GetMSec), m_loader(loader) {
  static std::once_flag s_curlInit;
  std::call_once(s_curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (!m_loader) {
    m_loader = &CFileLoaderThread::Instance();
    // Must be set before BeginThreadLoading, which returns without starting anything while it is
    // false.
    m_ownsProcessLoader = true;
    BeginThreadLoading();
  }
}

CResourceManager::~CResourceManager() {
  // The process-wide loader outlives the manager, so a manager that uses it stops it here, before
  // deleting resources. A loader passed to the constructor is left alone.
  if (m_ownsProcessLoader) {
    CFileLoaderThread::Instance().Stop();
    CFileLoaderThread::Instance().ClearQueues();
  }
  m_holds.clear();
  __DestroyResourceMap();
  // Transfers may still run after the resources are deleted, because a download task carries the
  // resource pointer without following it. The futures are dropped afterwards, and their results
  // go nowhere.
  CResource::StopNetworkDownloads();
  m_pendingDownloads.clear();
  m_staticCache.clear();
  m_deleting.clear();
  m_deletingOrder.clear();
}

// An empty function restores the default timer, so Now always has a clock to call.
void CResourceManager::SetClock(std::function<uint32_t()> clock) {
  m_clock = clock ? std::move(clock) : std::function<uint32_t()>(&XJTimer_GetMSec);
}

bool CResourceManager::BeginThreadLoading() {
  if (!m_ownsProcessLoader) return true;
  if (CFileLoaderThread::Instance().Start(nullptr, 4)) return true;
  SysErrFormat("CResourceManager::BeginThreadLoading: cannot start file loader");
  return false;
}

// The extension is stored as given but looked up in lower case and without its dot, so it must be
// registered as "png", not ".PNG". Registering one again replaces its factory.
void CResourceManager::RegisterFactory(const char* extension, ResourceCreateFunction create) {
  if (extension) m_factories[extension] = std::move(create);
}

void CResourceManager::RegisterFactoryByType(int type, ResourceCreateFunction create) {
  m_factoriesByType[type] = std::move(create);
}

uint32_t CResourceManager::NormalizePathKey(const char* path, const char** normalizedText) {
  thread_local std::string t_text;
  t_text.assign(path ? path : "");
  for (char& c : t_text) {
    if (c == '/')
      c = '\\';
    else if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  if (normalizedText) *normalizedText = t_text.c_str();
  return path ? CRC32Compute(t_text.data(), t_text.size()) : 0;
}

// Sees only the first resource registered under a key; one that shares its CRC with another path
// is held in m_collisions and is not found here.
CResource* CResourceManager::FindResource(uint32_t key) {
  auto it = m_resources.find(key);
  return it == m_resources.end() ? nullptr : it->second.resource;
}

// Takes ownership of the resource: if the key is already taken, the new object is deleted and the
// registered one returned, so the caller must go on with the returned pointer.
CResource* CResourceManager::InsertResourcePointer(uint32_t key, CResource* resource) {
  auto [it, inserted] = m_resources.emplace(key, SEntry{resource, resource ? resource->GetFileNameString() : ""});
  if (inserted) return resource;
  SysErrFormat("CResource::InsertResourcePointer: %s is already registered\n", resource ? resource->GetFileName() : "");
  delete resource;
  return it->second.resource;
}

CResource* CResourceManager::CreateResource(const ResourceCreateFunction& create, const char* text, uint32_t key,
                                            bool collision) {
  const std::string name = text;  // the per-thread buffer may be reused by the factory
  auto start = std::chrono::steady_clock::now();
  CResource* resource = create(name.c_str());
  uint32_t elapsed = static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  if (!resource) return nullptr;
  if (collision) {
    m_collisions.emplace(name, resource);
  } else {
    resource = InsertResourcePointer(key, resource);
    // FindExisting compares normalized paths, while InsertResourcePointer stored the name the
    // resource reports, so the entry's name is replaced by the normalized one.
    m_resources[key].name = name;
  }
  ++m_createdCount;
  m_creationTime += elapsed;
  return resource;
}

// If paths A and B share a CRC and A came first, a request for B finds the key taken under another
// name and looks in m_collisions. On a miss it returns null with keyTaken true, which makes
// CreateResource file B in m_collisions, where the next request finds it.
CResource* CResourceManager::FindExisting(uint32_t key, const std::string& name, bool& keyTaken) const {
  auto found = m_resources.find(key);
  keyTaken = found != m_resources.end();
  if (!keyTaken) return nullptr;
  // A CRC-32 names one resource only together with the path it was made for.
  if (found->second.name == name) return found->second.resource;
  auto other = m_collisions.find(name);
  return other != m_collisions.end() ? other->second : nullptr;
}

// The chooser runs only when no resource exists for the path, so a later request with a different
// type still gets the resource made first.
template <typename ChooseFactory>
CResource* CResourceManager::GetOrCreateResource(const char* path, ChooseFactory chooseFactory) {
  if (!path || !*path) {
    SysErrFormat("CResourceManager::GetResourcePointer: filename error!");
    return nullptr;
  }
  const char* text = nullptr;
  const uint32_t key = NormalizePathKey(path, &text);
  const std::string name = text;
  bool collision = false;
  if (CResource* existing = FindExisting(key, name, collision)) return existing;
  const ResourceCreateFunction* create = chooseFactory(name);
  if (!create) {
    SysErrFormat("ResourceManager::GetResourcePointer: NOT SUPPORT FILE %s", name.c_str());
    return nullptr;
  }
  return CreateResource(*create, name.c_str(), key, collision);
}

CResource* CResourceManager::GetResourcePointer(const char* path) {
  return GetOrCreateResource(path, [this](const std::string& name) -> const ResourceCreateFunction* {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return nullptr;
    auto factory = m_factories.find(name.substr(dot + 1, kMaxExtension));
    return factory != m_factories.end() ? &factory->second : nullptr;
  });
}

// Type -1 means choosing the factory by extension. Here an empty path returns null without the
// error that the other routes log.
CResource* CResourceManager::GetResourcePointerByType(const char* path, int type) {
  if (type == -1) {
    if (!path || !*path) return nullptr;
    return GetResourcePointer(path);
  }
  return GetOrCreateResource(path, [this, type](const std::string&) -> const ResourceCreateFunction* {
    auto factory = m_factoriesByType.find(type);
    return factory != m_factoriesByType.end() ? &factory->second : nullptr;
  });
}

void CResourceManager::LoadStaticCache(const char* name) {
  CResource* resource = GetResourcePointer(name);
  if (!resource) {
    LogFormatAtLevel(1, "CResourceManager::LoadStaticCache %s - FAILED", name ? name : "");
    return;
  }
  // The key is the CRC of the name as written, not normalized, so two spellings of one path hold
  // one reference each. A null name does not get this far, since no resource is found for it.
  const uint32_t key = CRC32Compute(name, std::strlen(name));
  // Checked before AddReference, because ReleaseStaticCache gives back just one reference per
  // entry.
  if (m_staticCache.count(key)) return;
  resource->AddReference();
  m_staticCache.emplace(key, resource);
}

void CResourceManager::ReleaseStaticCache() {
  // The map is moved out first, so a last release that calls back into the manager finds the cache
  // already empty.
  auto cache = std::move(m_staticCache);
  m_staticCache.clear();
  for (auto& [key, resource] : cache) resource->Release();
}

// A resource released again moves to the back with a new time. That restarts its delay and keeps
// the list ordered by release time, which lets UnloadExpired stop at the first entry that is too
// young.
void CResourceManager::QueueForUnload(CResource* resource) {
  auto found = m_deleting.find(resource);
  if (found != m_deleting.end()) m_deletingOrder.erase(found->second);
  m_deletingOrder.emplace_back(resource, Now());
  m_deleting[resource] = std::prev(m_deletingOrder.end());
}

void CResourceManager::UnloadExpired() {
  const uint32_t now = Now();
  uint32_t erased = 0;
  while (!m_deletingOrder.empty() && erased < kUnloadsPerUpdate) {
    // Copied rather than bound by reference, because pop_front destroys the element before the
    // resource is used.
    auto [resource, released] = m_deletingOrder.front();
    // Unsigned subtraction stays right when the clock wraps: released at 0xFFFFFF00 and checked at
    // 0x00000100 gives 512 ms.
    if (now - released < kUnloadDelayMSec) break;  // the rest were released later
    m_deletingOrder.pop_front();
    m_deleting.erase(resource);
    ++erased;
    // A resource referenced again since its release just leaves the queue; its next last release
    // queues it anew.
    if (resource->GetReferenceCount() <= 0) {
      resource->Unload();
      ++m_unloadCount;
    }
  }
}

void CResourceManager::Update() {
  UnloadExpired();
  TakeFinishedDownloads();
  PumpBackgroundLoads();
}

void CResourceManager::QueueDownloadTask(std::future<SNetworkDownloadResult> future) {
  m_pendingDownloads.push_back(std::move(future));
}

void CResourceManager::TakeFinishedDownloads() {
  for (auto it = m_pendingDownloads.begin(); it != m_pendingDownloads.end();) {
    // A zero wait only polls, so unfinished downloads stay in the list without holding up the
    // update.
    if (!it->valid() || it->wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      ++it;
      continue;
    }
    try {
      SNetworkDownloadResult result = it->get();
      // The pointer alone may name a newer resource that took a deleted one's memory: the result goes
      // only to a live resource of that name that is still waiting for its download.
      auto awaits = [&result](CResource* resource) {
        return resource == result.resource && resource->IsDownloadRunning() &&
               resource->GetFileNameString() == result.path;
      };
      // Both maps are searched, as a resource with a colliding CRC is only in m_collisions. With
      // no match the result is discarded.
      CResource* target = nullptr;
      for (const auto& [key, entry] : m_resources)
        if (awaits(entry.resource)) target = entry.resource;
      for (const auto& [name, resource] : m_collisions)
        if (awaits(resource)) target = resource;
      if (target) target->LoadDownloadedData(std::move(result.bytes), result.success);
    } catch (const std::exception& e) {
      SysErrFormat("CResourceManager::Update: network download failed: %s", e.what());
    } catch (...) {
      SysErrFormat("CResourceManager::Update: network download failed with unknown exception");
    }
    // Reached after an exception too, since a future gives up its result only once.
    it = m_pendingDownloads.erase(it);
  }
}

void CResourceManager::Shutdown() {
  // Set first, so that references released from the static cache unload their resources at once
  // instead of joining the queue emptied below.
  SetResourceShutdown(true);
  ReleaseStaticCache();
  __DestroyDeletingResourceMap();
}

void CResourceManager::__DestroyDeletingResourceMap() {
  LogFormat("CResourceManager::__DestroyDeletingResourceMap %d", static_cast<int>(m_deleting.size()));
  // Unloads without regard to delay or reference count. Shutdown has set its flag by then, so a
  // release made inside Unload does not add to the list being walked.
  for (auto& [resource, time] : m_deletingOrder) resource->Unload();
  m_deleting.clear();
  m_deletingOrder.clear();
}

void CResourceManager::__DestroyResourceMap() {
  LogFormat("CResourceManager::__DestroyResourceMap %d", static_cast<int>(GetResourceCount()));
  // Everything is unloaded before anything is deleted, so a resource that releases another while
  // clearing itself still reaches a live object.
  for (auto& [key, entry] : m_resources) entry.resource->Unload();
  for (auto& [name, resource] : m_collisions) resource->Unload();
  for (auto& [key, entry] : m_resources) delete entry.resource;
  for (auto& [name, resource] : m_collisions) delete resource;
  m_resources.clear();
  m_collisions.clear();
  // Releases during the unloading above may have queued resources that are now deleted, so the
  // queue is emptied last.
  m_deleting.clear();
  m_deletingOrder.clear();
  m_holds.clear();
  m_staticCache.clear();
}

void CResourceManager::GetLoadStats(uint32_t* createdCount, uint32_t* creationTime) const {
  if (createdCount) *createdCount = m_createdCount;
  if (creationTime) *creationTime = m_creationTime;
}

void CResourceManager::ResetFrameCounter() {
  m_createdCount = 0;
  m_creationTime = 0;
}

// Writes two lists, by size in KiB and then by load time in milliseconds, leaving out empty
// resources. Returns false if the file cannot be opened or closed.
bool CResourceManager::DumpStats(const char* outputFileName) {
  struct SLine {
    double bytes;
    uint32_t loadTime;
    std::string name;
  };
  static const uint32_t s_imageType = CResource::StringCRC32("CGraphicImage");
  std::vector<SLine> lines;
  double total = 0;
  auto add = [&](CResource* resource) {
    if (resource->CallOnIsEmpty()) return;
    const std::string& name = resource->GetFileNameString();
    const bool sub = name.size() >= 4 && strcasecmp(name.c_str() + name.size() - 4, ".sub") == 0;
    uint32_t width = 0, height = 0;
    double bytes;
    // An image counts as four bytes per pixel, so 512 by 256 is 524288 bytes and prints as 512.0.
    // A ".sub" file, or an image whose size is not known, counts with its file size instead.
    if (!sub && resource->CallOnIsType(s_imageType) && m_imageSize && m_imageSize(*resource, width, height))
      bytes = double(width) * height * 4;
    else
      bytes = GetFileSizeByName(DiskPath(name).c_str());
    total += bytes;
    lines.push_back({bytes, resource->GetLoadTime(), name});
  };
  for (auto& [key, entry] : m_resources) add(entry.resource);
  for (auto& [name, resource] : m_collisions) add(resource);

  std::FILE* out = std::fopen(outputFileName, "w");
  if (!out) return false;
  std::stable_sort(lines.begin(), lines.end(), [](const SLine& a, const SLine& b) { return a.bytes > b.bytes; });
  for (const SLine& line : lines) std::fprintf(out, "%6.1f %s\n", line.bytes / 1024.0, line.name.c_str());
  std::fprintf(out, "total: %.2fmb", total / (1024.0 * 1024.0));
  // The sort is stable, so resources with equal load times stay ordered from largest to smallest.
  std::stable_sort(lines.begin(), lines.end(), [](const SLine& a, const SLine& b) { return a.loadTime > b.loadTime; });
  for (const SLine& line : lines) std::fprintf(out, "%-4d %s\n", static_cast<int>(line.loadTime), line.name.c_str());
  std::fprintf(out, "total: %.2fmb", total / (1024.0 * 1024.0));
  return std::fclose(out) == 0;
}
