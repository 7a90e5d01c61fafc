#pragma once
// Sound-set files (".mss"): the sounds of one motion or effect with the time each one plays at, and the
// per-frame list the sound manager plays from.
#include <cstdint>
#include <string>
#include <vector>

struct SSoundData {
  float time = 0.0f;  // seconds from the start of the motion or effect
  std::string fileName;
};

struct SSoundInstance {
  int32_t frame = 0;  // frames at 60 per second
  std::string fileName;
};

// A file may list at most this many sounds; larger counts are refused before anything is allocated.
constexpr uint32_t kMaxSoundDataCount = 10000;

// Reads the file through the packs. On false the list keeps the entries read so far.
bool LoadSoundInformation(const char* path, std::vector<SSoundData>& out);
// Entry i plays at frame trunc(time * 60). An empty input empties the output.
void BuildSoundInstanceList(const std::vector<SSoundData>& data, std::vector<SSoundInstance>& out);
// An empty list deletes the file. False (after a message box) when the file cannot be written.
bool SaveSoundInformation(const char* path, const std::vector<SSoundData>& data);
