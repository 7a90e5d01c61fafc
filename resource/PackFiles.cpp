#include "resource/PackFiles.h"

#include <cstdint>
#include <memory>

#include "core/Crc32.h"
#include "core/GroupTextParser.h"
#include "core/TextFileLoader.h"
#include "resource/TivorPackManager.h"

namespace {

constexpr uint64_t kMaxTextFileSize = 2147483647;

bool ReadLines(const char* path, CMemoryTextFileLoader& lines) {
  CTivorPackManager* packs = CTivorPackManager::InstancePtr();
  CMappedFileBlock block;
  if (!packs || !path || !packs->OpenFile(&block, path, nullptr)) return false;
  if (block.GetSize() > kMaxTextFileSize) return false;
  lines.LoadLines(static_cast<int32_t>(block.GetSize()), reinterpret_cast<const char*>(block.GetData()));
  return true;
}

void LowerFirst(std::vector<std::string>& tokens) {
  if (!tokens.empty()) LowerCaseInPlace(tokens.front());
}

// The loader cache: keyed by the CRC-32 of the path as the caller wrote it. Paths that share a CRC-32
// keep separate loaders, told apart by the path itself.
struct SCachedLoader {
  std::string path;
  std::unique_ptr<CTextFileLoader> loader;
};
std::map<uint32_t, std::vector<SCachedLoader>>& LoaderCache() {
  static std::map<uint32_t, std::vector<SCachedLoader>> s_cache;
  return s_cache;
}
bool g_loaderCacheEnabled = false;

}  // namespace

bool ReadFileThroughPacks(CMappedFileBlock* block, const char* path) {
  if (!block) return false;
  ReleaseMappedFileBlock(block);
  CTivorPackManager* packs = CTivorPackManager::InstancePtr();
  return packs && packs->OpenFile(block, path, nullptr);
}

bool IsFileInPacksOrDisk(const char* path) {
  CTivorPackManager* packs = CTivorPackManager::InstancePtr();
  return packs && packs->FileExists(path);
}

bool ReadKeyedTokenFile(const char* path, std::map<std::string, std::vector<std::string>>& out) {
  CMemoryTextFileLoader lines;
  if (!ReadLines(path, lines)) return false;
  std::vector<std::string> tokens;
  const uint32_t count = lines.CountLines();
  for (uint32_t i = 0; i < count; ++i) {
    if (!lines.TokenizeLine(i, tokens, " \t") || tokens.empty()) continue;
    LowerFirst(tokens);
    if (tokens.front() == "start") {
      const bool hasKey = tokens.size() >= 2;
      std::string key = hasKey ? tokens[1] : std::string();
      LowerCaseInPlace(key);
      std::vector<std::string> values;
      for (++i; i < count; ++i) {
        if (!lines.TokenizeLine(i, tokens, " \t") || tokens.empty()) continue;
        LowerFirst(tokens);
        if (tokens.front() == "end") break;
        values.insert(values.end(), tokens.begin(), tokens.end());
      }
      if (hasKey) out.emplace(key, std::move(values));  // a block without a key is read over
      continue;
    }
    std::string key = tokens.front();
    out.emplace(key, std::vector<std::string>(tokens.begin() + 1, tokens.end()));
  }
  return true;
}

bool ReadKeyValueFile(const char* path, std::map<std::string, std::string>& out) {
  CMemoryTextFileLoader lines;
  if (!ReadLines(path, lines)) return false;
  std::vector<std::string> tokens;
  for (uint32_t i = 0; i < lines.CountLines(); ++i) {
    if (!lines.TokenizeLine(i, tokens, " \t") || tokens.empty()) continue;
    if (tokens.size() != 2) return false;
    LowerCaseInPlace(tokens[0]);
    LowerCaseInPlace(tokens[1]);
    out[tokens[0]] = tokens[1];
  }
  return true;
}

bool CTextFileLoader::LoadFile(const char* path) {
  Clear();
  CMappedFileBlock block;
  // A file of no byte at all holds no group and no key: what was written there is lost.
  if (!ReadFileThroughPacks(&block, path) || block.GetSize() == 0 || block.GetSize() > kMaxTextFileSize)
    return false;
  return LoadFromText(path, reinterpret_cast<const char*>(block.GetData()), static_cast<int32_t>(block.GetSize()));
}

CTextFileLoader* CTextFileLoader::OpenCached(const char* path) {
  const std::string name = path ? path : "";
  const uint32_t key = CRC32Compute(name.data(), name.size());
  std::vector<SCachedLoader>& bucket = LoaderCache()[key];
  for (SCachedLoader& cached : bucket) {
    if (cached.path != name) continue;
    if (!g_loaderCacheEnabled) {
      cached.loader = std::make_unique<CTextFileLoader>();
      if (!cached.loader->LoadFile(name.c_str())) cached.loader->Clear();
    }
    cached.loader->GoToRoot();
    return cached.loader.get();
  }
  auto loader = std::make_unique<CTextFileLoader>();
  // A missing or broken file leaves an empty loader: a file cut off in a group holds only what came
  // before the cut, which is not what it was written with.
  if (!loader->LoadFile(name.c_str())) loader->Clear();
  CTextFileLoader* raw = loader.get();
  bucket.push_back(SCachedLoader{name, std::move(loader)});
  return raw;
}

void CTextFileLoader::EnableCache() { g_loaderCacheEnabled = true; }

// Leaves the loader as the process started it: no file kept, the cache off until enabled again.
void CTextFileLoader::DestroyCache() {
  g_loaderCacheEnabled = false;
  LoaderCache().clear();
  DestroyNodePool();
}
