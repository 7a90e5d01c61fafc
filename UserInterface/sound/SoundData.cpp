/*
 * Reads and writes lists of timed sounds as text, and turns their times into frame numbers for
 * playback. Loading takes a count and then one numbered key per entry, each with a time and a file
 * name; saving writes the same layout. The frame list is built in a separate step from a loaded
 * list, so the times stay available for saving.
 */
#include "UserInterface/sound/SoundData.h"

#include <climits>
#include <cstdio>
#include <filesystem>

#include "core/ErrorLog.h"
#include "core/GroupTextParser.h"
#include "core/Timer.h"

bool LoadSoundInformation(const char* path, std::vector<SSoundData>& out) {
  CTextFileLoader* loader = CTextFileLoader::OpenCached(path);
  if (!loader || loader->IsUnloaded()) return false;
  // The loader comes from a cache and may have been left inside a group by an earlier reader.
  loader->GoToRoot();
  uint32_t count = 0;
  // A missing or too large count returns before out is cleared, so the caller's old list survives.
  if (!loader->ReadTokenUInt("sounddatacount", count) || count > kMaxSoundDataCount) return false;
  out.clear();
  out.reserve(count);
  char key[32];
  for (uint32_t i = 0; i < count; ++i) {
    // At least two digits: entry 7 is sounddata07 and entry 123 is sounddata123.
    std::snprintf(key, sizeof(key), "sounddata%02u", i);
    const std::vector<std::string>* tokens = nullptr;
    if (!loader->FindTokens(key, &tokens) || !tokens || tokens->size() != 2) return false;
    SSoundData entry;
    if (!ParseFiniteFloat((*tokens)[0], entry.time)) return false;
    entry.fileName = (*tokens)[1];
    out.push_back(std::move(entry));
  }
  return true;
}

void BuildSoundInstanceList(const std::vector<SSoundData>& data, std::vector<SSoundInstance>& out) {
  out.clear();
  out.reserve(data.size());
  for (const SSoundData& entry : data) {
    SSoundInstance instance;
    instance.frame = SoundTimeToFrame(entry.time);
    instance.fileName = entry.fileName;
    out.push_back(std::move(instance));
  }
}

bool SaveSoundInformation(const char* path, const std::vector<SSoundData>& data) {
  if (!path) return false;
  if (data.empty()) {
    std::error_code ignored;
    // A failed removal is ignored, so a file that never existed counts as success.
    std::filesystem::remove(path, ignored);
    return true;
  }
  FILE* file = std::fopen(path, "w");
  if (!file) {
    char text[1024];
    std::snprintf(text, sizeof(text),
                  "Failed to save file (%s).\nPlease check if it is read-only or you have no space on the disk.\n",
                  path);
    MessageBoxLog(text, "error");
    return false;
  }
  std::fprintf(file, "ScriptType        CharacterSoundInformation\n");
  std::fprintf(file, "\n");
  std::fprintf(file, "SoundDataCount    %llu\n", static_cast<unsigned long long>(data.size()));
  for (size_t i = 0; i < data.size(); ++i)
    std::fprintf(file, "SoundData%02d       %f \"%s\"\n", static_cast<int>(i), data[i].time,
                 data[i].fileName.c_str());
  // Closing writes out what is still buffered, so a full disk may only show here.
  const bool ok = std::fclose(file) == 0;
  return ok;
}
