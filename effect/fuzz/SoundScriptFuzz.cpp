// Sound scripts of effects and of motions (one reader serves both): a count and that many timed sound
// names, read from the packs.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/GroupTextParser.h"
#include "core/MappedFileBlock.h"
#include "effect/EffectServices.h"
#include "resource/TivorPackManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  static std::string file;
  static CTivorPackManager packs([](const std::string& path, CMappedFileBlock* block) {
    if (path != "fuzz/sound.mss") return false;
    if (block) block->AttachMemory(static_cast<uint32_t>(file.size()), file.data());
    return true;
  });
  file.assign(reinterpret_cast<const char*>(data), size);
  CTextFileLoader::DestroyCache();
  std::vector<SEffectSound> sounds;
  const bool read = LoadEffectSoundScript("fuzz/sound.mss", sounds);
  if (!read && !sounds.empty()) __builtin_trap();
  CTextFileLoader::DestroyCache();
  return 0;
}
