#pragma once
// The fuzz input served as one file of a race folder through the pack manager; every other motion script
// the input names reads as a small valid one, so that lists and events are followed further.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "actor/RaceData.h"
#include "actor/RaceDefinition.h"
#include "actor/RaceMotionData.h"
#include "core/GroupTextParser.h"
#include "core/MappedFileBlock.h"
#include "resource/TivorPackManager.h"

namespace race_fuzz {

inline const char kMotion[] =
    "MotionFileName \"fuzz/wait.gr2\"\nMotionDuration 1\nGroup MotionEventData\n{\nMotionEventDataCount 1\n"
    "Group Event00\n{\nMotionEventType 7\nStartingTime 0.5\n}\n}\n";

// The pools keep every object they made until the application empties them at shutdown; so does the run.
inline void EmptyPools() {
  CRaceData::ClearPools();
  CRaceMotionData::ClearPool();
  NRaceData::ClearPools();
}

class CFuzzFiles {
 public:
  CFuzzFiles(const char* inputPath, const uint8_t* data, size_t size)
      : m_path(inputPath), m_data(data), m_size(size),
        m_packs([this](const std::string& path, CMappedFileBlock* block) { return Serve(path, block); }) {
    static const int registered = std::atexit(EmptyPools);
    (void)registered;
  }

 private:
  bool Serve(const std::string& path, CMappedFileBlock* block) {
    if (path == m_path) {
      if (block) block->AttachMemory(static_cast<uint32_t>(m_size), m_data);
      return true;
    }
    if (path.size() < 4 || path.compare(path.size() - 4, 4, ".msa") != 0) return false;
    if (block) block->AttachMemory(sizeof(kMotion) - 1, kMotion);
    return true;
  }

  std::string m_path;
  const uint8_t* m_data;
  size_t m_size;
  CTivorPackManager m_packs;
};

}  // namespace race_fuzz
