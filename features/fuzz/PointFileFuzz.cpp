// A map's point file as the atlas reads it: the keyed token reader over the input served as the file, then
// the marks made from its keys. Every mark must land in the NPC or the warp list with a finite position.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "character/CharacterServices.h"
#include "features/PythonMiniMap.h"
#include "resource/PackFiles.h"
#include "resource/TivorPackManager.h"

namespace {

class CNames : public ICharacterMonsterTable {
 public:
  bool GetTableType(uint32_t, uint8_t*) override { return false; }
  bool GetLevel(uint32_t, uint32_t*) override { return false; }
  bool GetName(uint32_t race, std::string* name) override {
    if (race % 2) return false;
    *name = "race" + std::to_string(race);
    return true;
  }
  bool IsAggressive(uint32_t) override { return false; }
  uint32_t GetTint(uint32_t) override { return 0; }
};

std::string g_file;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CTivorPackManager packs([](const std::string& path, CMappedFileBlock* block) {
    if (path != "locale/drel/map/fuzz_point.txt") return false;
    if (block) block->AttachMemory(static_cast<uint32_t>(g_file.size()), g_file.data());
    return true;
  });
  static CNames names;
  ICharacterMonsterTable::Set(&names);
  g_file.assign(reinterpret_cast<const char*>(data), size);

  std::map<std::string, std::vector<std::string>> keys;
  if (!ReadKeyedTokenFile("locale/drel/map/fuzz_point.txt", keys)) __builtin_trap();
  CPythonMiniMap miniMap;
  miniMap.AddPointFileMarks(keys);
  const size_t marks = miniMap.GetNPCAtlasMarks().size() + miniMap.GetWarpAtlasMarks().size();
  if (marks > keys.size()) __builtin_trap();
  for (const auto* list : {&miniMap.GetNPCAtlasMarks(), &miniMap.GetWarpAtlasMarks()})
    for (const CPythonMiniMap::SWayPoint& mark : *list)
      if (!std::isfinite(mark.x) || !std::isfinite(mark.y) || !std::isfinite(mark.atlasX)) __builtin_trap();
  ICharacterMonsterTable::Set(nullptr);
  return 0;
}
