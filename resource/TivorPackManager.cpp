/*
 * Finds game files by path and hands their bytes over in a mapped-file block. OpenFile looks first
 * among prefetched copies, then in the archives and on disk in the order the search mode sets, and
 * last in the download folders. RegisterPack fills the map from path to archive and needs
 * InitializePackKey to have succeeded; PrefetchEntry and KeepResident store copies that later
 * opens use up or share. One mutex guards the maps, folder lists and cache counters. It is not
 * held while files are read or entries unpacked, and since it is not recursive, a method must let
 * go of it before calling another that locks it.
 */
#include "resource/TivorPackManager.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>

#include "core/ErrorLog.h"
#include "resource/GameFileDamage.h"

namespace {

// The mapped-block operations the manager uses, in one place.
bool BlockMapWhole(CMappedFileBlock* block, const char* path) { return block->Map(path, nullptr, 0, 0); }

// The block owns the buffer from here on; release() keeps PackHeapBuffer from freeing it as well.
void BlockAdopt(CMappedFileBlock* block, PackHeapBuffer buffer, uint32_t size) {
  block->AdoptBuffer(size, buffer.release());
}

// No ownership passes, so the memory must outlive the block. Resident buffers stay in m_resident
// until the manager is destroyed.
void BlockAttach(CMappedFileBlock* block, const unsigned char* data, uint32_t size) {
  block->AttachMemory(size, data);
}

PackHeapBuffer BlockDetach(CMappedFileBlock* block) { return PackHeapBuffer(block->DetachBuffer()); }

const void* BlockData(const CMappedFileBlock* block) { return block->GetData(); }
uint64_t BlockSize(const CMappedFileBlock* block) { return block->GetSize(); }

bool PathGiven(const char* path) { return path && *path; }

// A null or empty prefix or suffix matches everything. The length test comes first because
// path.size() - n would wrap for a path shorter than the suffix.
bool Matches(const std::string& path, const char* prefix, const char* suffix) {
  if (prefix && *prefix && path.compare(0, std::strlen(prefix), prefix) != 0) return false;
  if (suffix && *suffix) {
    size_t n = std::strlen(suffix);
    if (path.size() < n || path.compare(path.size() - n, n, suffix) != 0) return false;
  }
  return true;
}

}  // namespace

CTivorPackManager::CTivorPackManager(PackFileProvider provider) : m_provider(std::move(provider)) {}

CTivorPackManager::~CTivorPackManager() {
  m_resident.clear();
  m_prefetched.clear();
  m_prefetchOrder.clear();
  // The map holds plain pointers to the packs, so it is emptied before they are destroyed.
  m_pathMap.clear();
  m_packs.clear();
  PackWipe(m_masterKey, sizeof(m_masterKey));
}

// Mode 1 puts the archives before the disk, mode 0 the disk before the archives. Call this before
// AddDiskDirectory, which ignores folders while disk reading is off.
void CTivorPackManager::SetSearchMode(uint8_t mode, bool diskAllowed) {
  m_searchMode = mode;
  m_diskAllowed = diskAllowed;
}

bool CTivorPackManager::InitializePackKey() {
  m_keyReady = BuildPackMasterKey(m_masterKey);
  return m_keyReady;
}

// The archive is opened and its index read before the lock is taken, so other threads can go on
// opening files meanwhile. A failed archive leaves the manager unchanged.
bool CTivorPackManager::RegisterPack(const char* path, const PackOpenFunction& opener) {
  if (!m_keyReady || !PathGiven(path)) return false;
  auto pack = std::make_unique<CQuorvanPack>();
  bool opened = opener ? opener(*pack, path, m_masterKey) : pack->Open(path, m_masterKey);
  if (!opened) {
    SysErrFormat("CQuorvanPack: could not open pack or verify its index: %s", path);
    return false;
  }
  uint32_t count = static_cast<uint32_t>(pack->GetEntries().size());
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    CQuorvanPack* raw = pack.get();
    m_packFiles.emplace(raw, path);
    m_packs.push_back(std::move(pack));
    // emplace keeps an existing entry, so when two archives list the same name, the one registered
    // first supplies it.
    for (const SPackEntry& e : raw->GetEntries()) m_pathMap.emplace(e.name, raw);
  }
  LogFormat("Registered QuorvanPack: %s (%u files)\n", path, count);
  return true;
}

// A prefetched copy leaves the cache with this call, so the next open goes to the source again.
// outData is set on success only and points at the block's data, so it should not be used after
// the block is gone.
bool CTivorPackManager::OpenFile(CMappedFileBlock* block, const char* path, const void** outData) {
  if (!block || !PathGiven(path)) return false;
  if (TakePrefetched(block, path, outData)) return true;
  if (m_searchMode == 1 && ReadFromPack(block, path, outData)) return true;
  if (ReadFromDisk(path, block)) {
    if (outData) *outData = BlockData(block);
    return true;
  }
  if (m_searchMode == 0 && ReadFromPack(block, path, outData)) return true;
  if (ReadDownloaded(NormalizePackPathCopy(path), block)) {
    if (outData) *outData = BlockData(block);
    return true;
  }
  return false;
}

// Follows the order of OpenFile but passes a null block, which makes the look-ups test for the
// file without mapping it. The archives answer from the path map, so no entry is unpacked.
bool CTivorPackManager::FileExists(const char* path) {
  if (!PathGiven(path)) return false;
  if (m_searchMode == 1 && (IsInPacks(path) || ReadFromDisk(path, nullptr))) return true;
  if (m_searchMode != 1 && (ReadFromDisk(path, nullptr) || IsInPacks(path))) return true;
  return ReadDownloaded(NormalizePackPathCopy(path), nullptr);
}

bool CTivorPackManager::IsInPacks(const char* path) {
  if (!PathGiven(path)) return false;
  std::string key = NormalizePackPathCopy(path);
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_pathMap.count(key) != 0;
}

// The caller must hold m_mutex, as the map may be changed by another thread.
const CTivorPackManager::SBuffer* CTivorPackManager::FindResident(const std::string& normalizedPath) const {
  auto it = m_resident.find(normalizedPath);
  return it == m_resident.end() ? nullptr : &it->second;
}

bool CTivorPackManager::ReadFromPack(CMappedFileBlock* block, const char* path, const void** outData) {
  if (!block || !PathGiven(path)) return false;
  std::string key = NormalizePackPathCopy(path);
  CQuorvanPack* pack = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (const SBuffer* resident = FindResident(key)) {
      BlockAttach(block, resident->data.get(), resident->size);
      if (outData) *outData = resident->data.get();
      return true;
    }
    auto it = m_pathMap.find(key);
    // An entry that failed once counts as absent, so OpenFile goes on to its remaining sources
    // without unpacking it again.
    if (it == m_pathMap.end() || m_damagedEntries.count(key)) return false;
    pack = it->second;
  }
  // Decryption, unpacking and the digest run without the manager's lock.
  SPackEntryData data;
  if (!pack->ReadEntry(key, data)) {
    // The index lists it, so the archive's copy of it is broken: a bad sector, a broken copy or download.
    std::string archive;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      // Two threads can fail on the same entry at once, as reading runs without the lock. Only the
      // one whose insert succeeds reports it.
      if (!m_damagedEntries.insert(key).second) return false;
      archive = m_packFiles[pack];
    }
    SysErrFormat("CTivorPackManager: the copy of \"%s\" in %s does not pass its check", key.c_str(), archive.c_str());
    ReportDamagedGameFile(key);
    return false;
  }
  PackHeapBuffer owned(data.data);
  // The pointer is taken before the move below, which leaves owned empty.
  if (outData) *outData = owned.get();
  BlockAdopt(block, std::move(owned), data.size);
  return true;
}

bool CTivorPackManager::DiskLookup(const std::string& path, CMappedFileBlock* block) const {
  if (block) return BlockMapWhole(block, path.c_str());
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool CTivorPackManager::ReadFromDisk(const char* path, CMappedFileBlock* block) {
  if (!m_diskAllowed || !PathGiven(path)) return false;
  std::string key = NormalizePackPathCopy(path);
  // A provider replaces the file system entirely: its refusal is final and the disk directories
  // are not tried.
  if (m_provider) return m_provider(key, block);
  // Files of an installation are named in lower case on disk, so a relative path is looked up only by
  // its normalised form: a spelling never picks a different file than the archives would. An absolute
  // path names a place outside the installation and is taken as it stands.
  if (DiskLookup(path[0] == '/' ? std::string(path) : key, block)) return true;
  std::vector<std::string> directories;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    directories = m_diskDirectories;
  }
  // The directories are tried in the order they were added, on a copy of the list so that no file
  // access runs under the lock. With directory "ui", the path "a/b.dds" is looked up as
  // "pack/ui/a/b.dds".
  for (const std::string& directory : directories)
    if (DiskLookup("pack/" + directory + "/" + key, block)) return true;
  return false;
}

bool CTivorPackManager::ReadDownloaded(const std::string& normalizedPath, CMappedFileBlock* block) {
  // With disk reading on, the ordinary disk look-up has already been made.
  if (m_diskAllowed || !IsPlainRelativePath(normalizedPath)) return false;
  // Keeps the final slash: "a/b/c.png" gives "a/b/", which must equal an accepted folder exactly,
  // so files in its subfolders are not found. Without a slash, npos + 1 is 0 and the folder is
  // empty, which matches none, as accepted folders end in "/".
  const std::string folder = normalizedPath.substr(0, normalizedPath.rfind('/') + 1);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (std::find(m_downloadFolders.begin(), m_downloadFolders.end(), folder) == m_downloadFolders.end())
      return false;
  }
  if (m_provider) return m_provider(normalizedPath, block);
  // A link could lead anywhere on the machine; only the file itself is taken.
  struct stat st;
  if (::lstat(normalizedPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return !block || BlockMapWhole(block, normalizedPath.c_str());
}

bool CTivorPackManager::PrefetchEntry(const char* path, uint32_t* outSize) {
  if (!PathGiven(path)) return false;
  std::string key = NormalizePackPathCopy(path);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    const SBuffer* known = FindResident(key);
    if (!known) {
      auto it = m_prefetched.find(key);
      if (it != m_prefetched.end()) known = &it->second.buffer;
    }
    if (known) {
      if (outSize) *outSize = known->size;
      return true;
    }
  }

  // The lock is released by now, since OpenFile takes it itself. Its look-up in the cache counts
  // as a miss in the statistics.
  CMappedFileBlock block;
  if (!OpenFile(&block, path, nullptr)) return false;
  const uint64_t size64 = BlockSize(&block);
  if (size64 > kPackPrefetchCacheLimit) return false;
  const uint32_t size = static_cast<uint32_t>(size64);
  PackHeapBuffer buffer = BlockDetach(&block);
  if (!buffer && size != 0) {
    // A mapped file or an attached resident buffer: the cache needs its own copy.
    buffer.reset(static_cast<unsigned char*>(std::malloc(size)));
    if (!buffer) return false;
    std::memcpy(buffer.get(), BlockData(&block), size);
  }

  std::lock_guard<std::mutex> lock(m_mutex);
  // Checked again because another thread may have stored the file while this one read it. In that
  // case this copy is freed and the call still succeeds.
  if (!FindResident(key) && m_prefetched.count(key) == 0) {
    // Evicts the oldest entries until the new one fits. A file above the limit was refused
    // earlier, so an emptied cache has room for it.
    while (m_cachedBytes + size > kPackPrefetchCacheLimit && !m_prefetchOrder.empty()) {
      std::string oldest = std::move(m_prefetchOrder.front());
      m_prefetchOrder.pop_front();
      auto it = m_prefetched.find(oldest);
      if (it != m_prefetched.end()) {
        m_cachedBytes -= it->second.buffer.size;
        m_prefetched.erase(it);
        ++m_evictions;
      }
    }
    m_prefetchOrder.push_back(key);
    // std::prev of the end is the node just added. Storing it lets TakePrefetched remove the path
    // from the order without a search.
    m_prefetched.emplace(key, SCached{SBuffer{std::move(buffer), size}, std::prev(m_prefetchOrder.end())});
    m_cachedBytes += size;
    ++m_insertions;
  }
  if (outSize) *outSize = size;
  return true;
}

// Moves the buffer out of the cache into the block without copying it. Map entry, order node and
// byte count have to change together, or eviction would work with wrong totals.
bool CTivorPackManager::TakePrefetched(CMappedFileBlock* block, const char* path, const void** outData) {
  if (!block || !PathGiven(path)) return false;
  std::string key = NormalizePackPathCopy(path);
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_prefetched.find(key);
  if (it == m_prefetched.end()) {
    ++m_misses;
    return false;
  }
  // A cached path has exactly one node in the order.
  m_prefetchOrder.erase(it->second.order);
  SBuffer entry = std::move(it->second.buffer);
  m_prefetched.erase(it);
  m_cachedBytes -= entry.size;
  ++m_hits;
  if (outData) *outData = entry.data.get();
  BlockAdopt(block, std::move(entry.data), entry.size);
  return true;
}

// Resident files count too, so the scheduler does not prefetch what is already in memory.
bool CTivorPackManager::IsPrefetched(const char* path) {
  if (!PathGiven(path)) return false;
  std::string key = NormalizePackPathCopy(path);
  std::lock_guard<std::mutex> lock(m_mutex);
  return FindResident(key) || m_prefetched.count(key) != 0;
}

void CTivorPackManager::KeepResident(const char* path) {
  if (!m_distributionMode || !PathGiven(path)) return;
  std::string key = NormalizePackPathCopy(path);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (FindResident(key)) return;
  }
  CMappedFileBlock block;
  if (!OpenFile(&block, path, nullptr)) return;
  const uint64_t size = BlockSize(&block);
  // SBuffer stores its size in 32 bits, so a larger file is not kept.
  if (size > 0xFFFFFFFFull) return;
  SBuffer copy;
  copy.size = static_cast<uint32_t>(size);
  if (size) {
    copy.data.reset(static_cast<unsigned char*>(std::malloc(size)));
    if (!copy.data) return;
    std::memcpy(copy.data.get(), BlockData(&block), size);
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  m_resident.emplace(key, std::move(copy));  // an entry inserted meanwhile wins
}

void CTivorPackManager::AddDiskDirectory(const char* name) {
  if (!m_diskAllowed || !name) return;
  std::string lowered = name;
  for (char& c : lowered)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  std::lock_guard<std::mutex> lock(m_mutex);
  // A name already listed keeps its first place, which decides the order of the disk look-up.
  if (std::find(m_diskDirectories.begin(), m_diskDirectories.end(), lowered) == m_diskDirectories.end())
    m_diskDirectories.push_back(lowered);
}

void CTivorPackManager::SetDownloadFolders(const std::vector<std::string>& folders) {
  std::vector<std::string> accepted;
  for (const std::string& folder : folders) {
    std::string normalized = NormalizePackPathCopy(folder.c_str());
    // The slash is dropped for the check and added again below, so "icons" and "icons/" are both
    // stored as "icons/". The new list replaces the old one as a whole.
    if (!normalized.empty() && normalized.back() == '/') normalized.pop_back();
    if (!IsPlainRelativePath(normalized)) {
      SysErrFormat("CTivorPackManager: the download folder \"%s\" is not a plain folder beside the game",
                   folder.c_str());
      continue;
    }
    accepted.push_back(normalized + "/");
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  m_downloadFolders = std::move(accepted);
}

bool CTivorPackManager::IsInDownloadFolder(const char* path) {
  if (!PathGiven(path)) return false;
  const std::string normalized = NormalizePackPathCopy(path);
  std::lock_guard<std::mutex> lock(m_mutex);
  // Unlike ReadDownloaded, this accepts subfolders too. The stored final slash keeps "icons/" from
  // matching "icons2/a.png".
  for (const std::string& folder : m_downloadFolders)
    if (normalized.compare(0, folder.size(), folder) == 0) return true;
  return false;
}

void CTivorPackManager::ListFiles(std::vector<std::string>& out, const char* prefix, const char* suffix) {
  // The set drops names that occur both in an archive and on disk, and sorts the result. Whatever
  // out already holds stays in front.
  std::set<std::string> found;
  std::vector<std::string> directories;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& [path, pack] : m_pathMap)
      if (Matches(path, prefix, suffix)) found.insert(path);
    directories = m_diskDirectories;
  }
  namespace fs = std::filesystem;
  for (const std::string& directory : directories) {
    const fs::path root = fs::path("pack") / directory;
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
    // A missing folder sets ec at construction and is skipped; an error during the walk ends it
    // for this folder, keeping the names found so far.
    for (; !ec && it != end; it.increment(ec)) {
      std::error_code entryError;
      if (it->is_directory(entryError)) continue;  // folders and links to folders; links are never entered
      std::string relative = it->path().lexically_relative(root).generic_string();
      NormalizePackPath(relative);
      if (Matches(relative, prefix, suffix)) found.insert(relative);
    }
  }
  out.insert(out.end(), found.begin(), found.end());
}

void CTivorPackManager::GetStats(SPackCacheStats* out) {
  if (!out) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  // Entries and cached bytes describe the present cache, while the other values are running
  // totals.
  out->entries = static_cast<uint32_t>(m_prefetched.size());
  out->cachedBytes = m_cachedBytes;
  out->hits = m_hits;
  out->misses = m_misses;
  out->insertions = m_insertions;
  out->evictions = m_evictions;
}

void CTivorPackManager::GetLoadingTelemetry(SPackLoadingTelemetry* out) {
  if (!out) return;
  *out = SPackLoadingTelemetry{};
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const auto& pack : m_packs) {
    SPackTimingCounters c;
    pack->GetTimingCounters(c);
    // The values come in groups of three, two sums followed by a maximum, so indices 2, 5, 8 and
    // 11 are not added. Two packs with 5 and 9 give 14 at index 0 but 9 at index 2.
    for (size_t i = 0; i < 12; ++i) {
      if (i % 3 == 2)
        out->values[i] = std::max(out->values[i], c.values[i]);
      else
        out->values[i] += c.values[i];
    }
  }
}
