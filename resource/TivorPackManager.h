#pragma once
// The one object through which game files are read by path: the registered pack archives (the first
// archive that registers a path keeps it), loose files under "pack/<folder>/" on disk, files kept
// resident for the whole run, a bounded cache of entries the loader threads have already unpacked, and
// the files the client downloads itself into folders beside the executable.
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/MappedFileBlock.h"
#include "core/Singleton.h"
#include "resource/PackCrypto.h"
#include "resource/PackPath.h"
#include "resource/QuorvanPack.h"

// Replaces every disk access when given: with a block it fills the block, with null it only answers
// whether the (normalised) path exists.
using PackFileProvider = std::function<bool(const std::string& normalizedPath, CMappedFileBlock* block)>;
// Opens an archive in place of CQuorvanPack::Open.
using PackOpenFunction = std::function<bool(CQuorvanPack& pack, const char* path, const unsigned char* key)>;

struct SPackCacheStats {
  uint32_t entries = 0;
  uint64_t cachedBytes = 0;
  uint64_t hits = 0;
  uint64_t misses = 0;
  uint64_t insertions = 0;
  uint64_t evictions = 0;
};

// The archives' twelve timing counters: counts and totals summed, maxima the largest of any archive.
struct SPackLoadingTelemetry {
  uint64_t values[12] = {};
};

inline constexpr uint64_t kPackPrefetchCacheLimit = 0x4000000;  // 64 MiB, also the largest cached file

class CTivorPackManager : public CSingleton<CTivorPackManager> {
 public:
  explicit CTivorPackManager(PackFileProvider provider = {});
  ~CTivorPackManager() override;

  // 0 reads disk first, then archives; 1 archives first, then disk.
  void SetSearchMode(uint8_t mode, bool diskAllowed);
  uint32_t GetSearchMode() const { return m_searchMode; }
  void MarkDistributionMode() { m_distributionMode = true; }
  // Builds the master key from the key settings; archives can be registered only afterwards.
  bool InitializePackKey();

  bool RegisterPack(const char* path, const PackOpenFunction& opener = {});

  bool OpenFile(CMappedFileBlock* block, const char* path, const void** outData = nullptr);
  bool FileExists(const char* path);
  bool IsInPacks(const char* path);
  bool ReadFromPack(CMappedFileBlock* block, const char* path, const void** outData);
  bool ReadFromDisk(const char* path, CMappedFileBlock* block);

  // Loader threads unpack entries ahead of use; each cached entry is handed out once.
  bool PrefetchEntry(const char* path, uint32_t* outSize);
  bool TakePrefetched(CMappedFileBlock* block, const char* path, const void** outData);
  bool IsPrefetched(const char* path);

  void KeepResident(const char* path);
  void AddDiskDirectory(const char* name);
  // The folders beside the executable that the client downloads files into (guild marks and symbols).
  // While disk reading is off, a file directly inside one of them is still read from disk, but only when
  // no archive holds its path, so nothing on disk ever stands in for an archive's file. The path must be
  // relative and made of plain names ("." and ".." never qualify), and the file a regular one. Replaces
  // the folders given before; a folder that is absolute or is not made of plain names is refused.
  void SetDownloadFolders(const std::vector<std::string>& folders);
  // Whether the path lies in one of those folders: a file the game downloads, not one it was installed with.
  bool IsInDownloadFolder(const char* path);
  // Sorted paths of the archives and disk folders that begin with the prefix and end with the suffix,
  // appended to `out`.
  void ListFiles(std::vector<std::string>& out, const char* prefix, const char* suffix);

  void GetStats(SPackCacheStats* out);
  void GetLoadingTelemetry(SPackLoadingTelemetry* out);

 private:
  struct SBuffer {
    PackHeapBuffer data;
    uint32_t size = 0;
  };
  // Resident-map lookup; the caller holds the mutex.
  const SBuffer* FindResident(const std::string& normalizedPath) const;
  bool DiskLookup(const std::string& path, CMappedFileBlock* block) const;
  // A downloaded file under the rules of SetDownloadFolders, by its normalised path.
  bool ReadDownloaded(const std::string& normalizedPath, CMappedFileBlock* block);

  bool m_distributionMode = false;
  uint32_t m_searchMode = 0;
  bool m_diskAllowed = true;
  std::vector<std::unique_ptr<CQuorvanPack>> m_packs;
  std::unordered_map<std::string, CQuorvanPack*> m_pathMap;
  // The archive file of each pack, and the entries found damaged (each named once, never read again).
  std::unordered_map<const CQuorvanPack*, std::string> m_packFiles;
  std::unordered_set<std::string> m_damagedEntries;
  std::vector<std::string> m_diskDirectories;
  // Normalised, each ending in "/".
  std::vector<std::string> m_downloadFolders;
  unsigned char m_masterKey[kPackKeySize] = {};
  bool m_keyReady = false;
  std::unordered_map<std::string, SBuffer> m_resident;
  struct SCached {
    SBuffer buffer;
    std::list<std::string>::iterator order;  // its node in the eviction order
  };
  std::unordered_map<std::string, SCached> m_prefetched;
  std::list<std::string> m_prefetchOrder;
  uint64_t m_cachedBytes = 0;
  uint64_t m_hits = 0, m_misses = 0, m_insertions = 0, m_evictions = 0;
  mutable std::mutex m_mutex;
  PackFileProvider m_provider;
};
