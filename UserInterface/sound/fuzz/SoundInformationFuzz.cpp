// Sound-set files from the packs: any text reads without a fault, a list never exceeds the count limit,
// and every entry read gets its frame.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "UserInterface/sound/SoundData.h"
#include "core/GroupTextParser.h"
#include "resource/TivorPackManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string file;
  static CTivorPackManager packs([](const std::string& path, CMappedFileBlock* block) {
    if (path != "fuzz.mss") return false;
    if (block) block->AttachMemory(static_cast<uint32_t>(file.size()), file.data());
    return true;
  });
  file.assign(reinterpret_cast<const char*>(data), size);
  CTextFileLoader::DestroyCache();
  std::vector<SSoundData> entries;
  const bool ok = LoadSoundInformation("fuzz.mss", entries);
  if (entries.size() > kMaxSoundDataCount) __builtin_trap();
  std::vector<SSoundInstance> instances;
  BuildSoundInstanceList(entries, instances);
  if (instances.size() != entries.size()) __builtin_trap();
  (void)ok;
  CTextFileLoader::DestroyCache();
  return 0;
}
