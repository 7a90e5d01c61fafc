#pragma once
// The registry of races by race index: creates races for the scripts, finds and loads a race the first
// time an actor asks for it (from a folder chosen by the race index), reads its motion list, caches race
// heights and prepares races for display by requesting their files in the background.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/Singleton.h"

class CRaceData;

class CRaceManager : public CSingleton<CRaceManager> {
 public:
  struct SPreparedState {
    uint64_t unloadCount = 0;
    uint8_t level = 0;
    bool allMotions = false;
    uint32_t modeBits = 0;
  };

  CRaceManager();
  ~CRaceManager() override;

  void CreateRace(uint32_t raceIndex);
  void SelectRace(uint32_t raceIndex);
  CRaceData* GetSelectedRaceData() const { return m_pSelectedRaceData; }
  bool GetRaceDataPointer(uint32_t raceIndex, CRaceData** data);

  void RegisterRaceName(uint32_t raceIndex, const char* folderName);
  void RegisterRaceSrcName(const char* folderName, const char* sourceFolderName);
  void SetPathName(const char* pathName) { m_strPathName = pathName ? pathName : ""; }
  std::string MakeScriptPath(const char* fileName) const;

  float GetRaceHeight(uint32_t raceIndex) const;
  void SetRaceHeight(uint32_t raceIndex, float height);

  bool PrepareRaceForScene(uint32_t raceIndex, uint32_t shapeIndex, uint32_t hairIndex, uint8_t priority,
                           uint16_t motionMode, bool allMotions);
  void Destroy();

  CRaceData* RegisterRacePath(uint32_t raceIndex);
  // False, the file named as damaged, when the list cannot be read or names no motion; a list cut short is
  // named too, and what it named is registered.
  bool LoadMotionList(CRaceData* data, const std::string& folder, const std::string& path);
  // The script and motion list RegisterRacePath would load first with success, without loading them.
  bool FindRaceFiles(uint32_t raceIndex, std::string& scriptPath, std::string& motionListPath) const;
  // Queues the motion list and every motion script it names for prefetch; false when it cannot be read.
  bool PrefetchMotionList(uint32_t raceIndex, const std::string& motionListPath, uint8_t priority);

  // The folders a race of this index is looked for in, in order; the last four begin with "#" and lie
  // outside the asset root.
  static std::vector<std::string> GetCandidateFolders(uint32_t raceIndex);
  // The motion index of a motion-list name, with the one- and two-character shortening; false for names
  // the list does not know.
  static bool FindMotionIndex(const std::string& name, uint16_t& motionIndex);

  // For tests and tools.
  const SPreparedState* FindPreparedState(uint32_t raceIndex, uint32_t shapeIndex, uint32_t hairIndex) const;
  bool HasPrefetchedMotionList(uint32_t raceIndex) const { return m_prefetchedMotionLists.count(raceIndex) != 0; }

 private:
  void MarkPrepared(uint32_t raceIndex, uint32_t shapeIndex, uint32_t hairIndex, uint8_t level, uint16_t motionMode,
                    bool allMotions, uint64_t unloadCount);
  std::string GetSourceName(const std::string& folderName) const;

  std::map<uint32_t, CRaceData*> m_RaceDataMap;
  CRaceData* m_pSelectedRaceData = nullptr;
  std::string m_strPathName;
  std::map<uint32_t, std::string> m_kMap_stRaceName;
  std::map<std::string, std::string> m_kMap_stSrcName;
  std::map<uint32_t, float> m_kMap_dwRaceKey_fRaceHeight;
  std::map<uint32_t, std::map<std::pair<uint32_t, uint32_t>, SPreparedState>> m_preparedStates;
  std::map<uint32_t, std::vector<std::string>> m_prefetchedMotionLists;
};
