#pragma once
// Owns every resource of the process: creates them by file extension, keys them by their normalised
// path, unloads released ones after a delay, takes over finished downloads and runs the background
// loading scheduler. Main thread only.
#include <cstdint>
#include <functional>
#include <future>
#include <list>
#include <map>
#include <set>
#include <string>

#include "core/Singleton.h"
#include "resource/FileLoaderThread.h"
#include "resource/Resource.h"

using ResourceCreateFunction = std::function<CResource*(const char* path)>;
// Width and height of a loaded image resource, for the memory statistics; the image module provides it.
using ResourceImageSizeFunction =
    std::function<bool(const CResource& image, uint32_t& width, uint32_t& height)>;

struct SBackgroundRequest {
  uint32_t key = 0;
  std::string name;  // the normalised path: the scheduler's maps are keyed by it, as CRC-32s may collide
  std::string path;
  bool prefetch = false;
  uint32_t priority = 0;
  uint32_t requestTime = 0;
  // The request time counted on past the millisecond clock's wrap (after 49.7 days), which orders the
  // queue: the oldest request of a priority goes first.
  uint64_t queueOrder = 0;
};

// Twelve slots (completions, queue wait total and maximum, read time total and maximum, conversions,
// conversion time total and maximum, latency total and maximum, frames left with work waiting,
// conversions over budget; milliseconds), then the queued and in-flight requests by priority 0..3.
struct SResourceLoadTelemetry {
  uint64_t slots[12] = {};
  uint32_t byPriority[4] = {};
};

class CResourceManager : public CSingleton<CResourceManager> {
 public:
  // With no loader given, the process-wide loader is started with four threads.
  explicit CResourceManager(IFileLoader* loader = nullptr);
  ~CResourceManager() override;

  // The millisecond clock of unloading, holds and request ages; tests drive their own.
  void SetClock(std::function<uint32_t()> clock);
  uint32_t Now() const { return m_clock(); }

  bool BeginThreadLoading();
  void RegisterFactory(const char* extension, ResourceCreateFunction create);
  void RegisterFactoryByType(int type, ResourceCreateFunction create);

  CResource* GetResourcePointer(const char* path);
  CResource* GetResourcePointerByType(const char* path, int type);
  CResource* FindResource(uint32_t key);
  CResource* InsertResourcePointer(uint32_t key, CResource* resource);

  void LoadStaticCache(const char* name);
  void ReleaseStaticCache();
  void QueueForUnload(CResource* resource);
  void Update();
  void Shutdown();
  void __DestroyDeletingResourceMap();
  void __DestroyResourceMap();

  void GetLoadStats(uint32_t* createdCount, uint32_t* creationTime) const;
  void ResetFrameCounter();
  uint32_t GetResourceCount() const {
    return static_cast<uint32_t>(m_resources.size() + m_collisions.size());
  }
  uint64_t GetUnloadCount() const { return m_unloadCount; }
  // Writes the loaded resources by size, then by load time, to the text file.
  bool DumpStats(const char* outputFileName);
  void SetImageSizeFunction(ResourceImageSizeFunction function) { m_imageSize = std::move(function); }

  // The lower-cased path with '\' separators in a per-thread buffer (valid until the thread's next call),
  // and its CRC-32.
  static uint32_t NormalizePathKey(const char* path, const char** normalizedText = nullptr);

  // Downloads.
  void QueueDownloadTask(std::future<SNetworkDownloadResult> future);
  size_t GetPendingDownloadCount() const { return m_pendingDownloads.size(); }

  // Background loading.
  bool ShouldDeferLoad(const char* path);
  void RequestBackgroundLoad(const char* path, uint32_t priority);
  void RequestBackgroundLoadUrgent(const char* path, bool urgent);
  void RequestBackgroundLoadSet(const std::set<std::string>& paths, uint32_t priority);
  void RequestBackgroundLoadSet(const std::set<std::string>& paths, bool urgent);
  void PrefetchFile(const char* path, uint32_t priority);
  void PrefetchFileUrgent(const char* path, bool urgent);
  void PrefetchFileOnce(const char* path);
  void ReleaseStageRequests();
  bool IsQueuedForLoad(const char* path);
  bool HasFailedBefore(const char* path, int index);
  bool IsInLoadPipeline(const char* path);
  bool HasPendingAtPriority(uint32_t minimum) const;
  void SetLoadingMode(uint8_t mode);
  uint8_t GetLoadingMode() const { return m_loadingMode; }
  void PumpBackgroundLoads();
  void CountRequestsByPriority(uint32_t* high, uint32_t* normal) const;
  void GetBackgroundLoadStats(uint32_t* pending, uint32_t* queued, uint32_t* completed, uint32_t* failed,
                              uint32_t* cancelled, uint64_t* bytesRead) const;
  void GetTelemetry(SResourceLoadTelemetry* out) const;
  const SBackgroundRequest* SelectNextRequest(uint32_t now) const;
  size_t GetHoldCount() const { return m_holds.size(); }

 private:
  struct SEntry {
    CResource* resource = nullptr;
    std::string name;  // the normalised path it was created for
  };
  // The resource made for this normalised name; when there is none, `keyTaken` tells whether another
  // name holds its key.
  CResource* FindExisting(uint32_t key, const std::string& name, bool& keyTaken) const;
  CResource* CreateResource(const ResourceCreateFunction& create, const char* text, uint32_t key,
                            bool collision);
  // The shared body of the two look-ups: the path check, the key, an existing resource, else the factory
  // that `chooseFactory` picks for the normalised name.
  template <typename ChooseFactory>
  CResource* GetOrCreateResource(const char* path, ChooseFactory chooseFactory);
  void TakeFinishedDownloads();
  void UnloadExpired();
  // The resource made for this normalised name, if any.
  CResource* FindByName(const std::string& name) const;
  void RaiseDependencies(const std::string& name, uint32_t priority, std::set<std::string>& visited);
  void RaiseRequest(const std::string& name, uint32_t priority);
  void Drain(uint32_t start);
  void CountTelemetry(size_t totalSlot, uint64_t value);
  void QueuePut(SBackgroundRequest request);
  void QueueRemove(const std::string& name);
  void QueueRaise(SBackgroundRequest& request, uint32_t priority);
  void QueueMakeLoad(SBackgroundRequest& request, const std::string& path);

  std::function<uint32_t()> m_clock;
  ResourceImageSizeFunction m_imageSize;
  IFileLoader* m_loader = nullptr;
  bool m_ownsProcessLoader = false;

  std::map<uint32_t, SEntry> m_resources;
  // Resources whose key another path already holds, by their normalised path.
  std::map<std::string, CResource*> m_collisions;
  std::map<uint32_t, CResource*> m_staticCache;
  std::map<std::string, ResourceCreateFunction> m_factories;
  std::map<int, ResourceCreateFunction> m_factoriesByType;
  // Released resources in release order (a new release moves one to the back), so that the expired
  // ones are found at the front; the map finds a resource's place.
  std::list<std::pair<CResource*, uint32_t>> m_deletingOrder;
  std::map<CResource*, std::list<std::pair<CResource*, uint32_t>>::iterator> m_deleting;
  uint32_t m_createdCount = 0;
  uint32_t m_creationTime = 0;
  uint64_t m_unloadCount = 0;
  std::list<std::future<SNetworkDownloadResult>> m_pendingDownloads;

  // The scheduler's maps are keyed by normalised name.
  std::map<std::string, SBackgroundRequest> m_queued;
  // The queued requests by priority, oldest first, and the queued resource loads by name: the next
  // request is chosen among the oldest of each priority.
  std::map<uint32_t, std::set<std::pair<uint64_t, std::string>>> m_queueIndex;
  // The last request time queued, and the same counted on past the clock's wrap from a base far from 0.
  uint32_t m_queueClockLast = 0;
  uint64_t m_queueClock = uint64_t(1) << 62;
  std::set<std::string> m_queuedLoads;
  std::map<std::string, SBackgroundRequest> m_inFlight;
  std::set<std::string> m_failed[2];
  std::multimap<uint32_t, CResource*> m_holds;
  std::map<std::string, std::set<std::string>> m_dependencies;
  std::set<std::string> m_stage;
  uint8_t m_loadingMode = 0;
  std::string m_currentParent;  // empty when no build runs
  uint32_t m_currentPriority = 0;
  uint32_t m_buildingDepth = 0;
  uint32_t m_statQueued = 0, m_statCompleted = 0, m_statFailed = 0, m_statCancelled = 0;
  uint64_t m_statBytes = 0;
  uint64_t m_telemetry[12] = {};
};
