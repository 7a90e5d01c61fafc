/*
 * Keeps race data by race index and loads it the first time it is asked for. Names have to be
 * registered first: RegisterRacePath turns the index into a name and a list of folders, takes the
 * first folder whose script loads, and has LoadMotionList register that folder's motions.
 * PrepareRaceForScene reaches the same load in the background: called again until it returns true,
 * it queues the files, waits for them, loads through GetRaceDataPointer and remembers what was
 * prepared. The race map holds raw pointers that Destroy gives back, so pointers handed out end
 * with it.
 */
#include "actor/RaceManager.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "actor/MotionConstants.h"
#include "actor/RaceDefinition.h"
#include "core/ErrorLog.h"
#include "core/GroupTextParser.h"
#include "core/MappedFileBlock.h"
#include "core/TextFileLoader.h"
#include "resource/GameFileDamage.h"
#include "resource/ResourceManager.h"
#include "resource/TivorPackManager.h"

namespace {

constexpr const char* kGuild = "d:/drel work/guild/";
constexpr const char* kNpc = "d:/drel work/npc/";
constexpr const char* kNpc2 = "d:/drel work/npc2/";
constexpr const char* kNpcPet = "d:/drel work/npc_pet/";
constexpr const char* kNpcMount = "d:/drel work/npc_mount/";
constexpr const char* kMonster = "d:/drel work/monster/";
constexpr const char* kMonster2 = "d:/drel work/monster2/";

// False when there is no pack manager or the file does not open; lines is then left as it was.
bool ReadFileLines(const std::string& path, CMemoryTextFileLoader& lines) {
  CTivorPackManager* packs = CTivorPackManager::InstancePtr();
  CMappedFileBlock block;
  const void* data = nullptr;
  if (!packs || !packs->OpenFile(&block, path.c_str(), &data)) return false;
  lines.LoadLines(static_cast<int32_t>(block.GetSize()), static_cast<const char*>(data));
  return true;
}

// One line of a motion list, split as "%255s %255s %255s %d" splits it: the number of fields read and
// the fields; the fourth is the integer's value.
struct SMotionListLine {
  int fields = 0;
  char mode[256] = {}, name[256] = {}, file[256] = {};
  int32_t percentage = 0;
};

// A blank line gives fields -1, because sscanf returns EOF, so callers test for fewer fields than
// they need and not for zero.
SMotionListLine ReadMotionListLine(std::string_view line) {
  SMotionListLine out;
  const std::string text(line);
  char number[256] = {};
  // The number is read as text first, so that a fourth word without digits still leaves three
  // fields: "GENERAL WAIT wait.msa x" gives 3, "GENERAL WAIT wait.msa 50" gives 4 and percentage
  // 50. The width 255 leaves room for the terminator in each buffer.
  const int read = std::sscanf(text.c_str(), "%255s %255s %255s %255s", out.mode, out.name, out.file, number);
  out.fields = std::min(read, 3);
  if (read == 4) {
    // The integer field takes an optional sign and at least one digit; what follows them is not read.
    const char* digits = number + ((number[0] == '+' || number[0] == '-') ? 1 : 0);
    if (*digits >= '0' && *digits <= '9') {
      out.percentage = static_cast<int32_t>(ParseDecimalSaturated(number));
      out.fields = 4;
    }
  }
  return out;
}

// Keeps the trailing slash so that a file name can be appended directly: "a/b/motlist.txt" gives
// "a/b/". A path without a slash gives an empty folder.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Built once, on the first call. Matching is exact and case-sensitive; FindMotionIndex adds the
// shortening for numbered names that are not listed.
const std::map<std::string, uint16_t>& MotionNameTable() {
  static const std::map<std::string, uint16_t> table = [] {
    std::map<std::string, uint16_t> names;
    auto add = [&](uint16_t index, std::initializer_list<const char*> list) {
      for (const char* name : list) names.emplace(name, index);
    };
    add(MOTION_WAIT, {"WAIT", "WAIT1", "WAIT2"});
    add(MOTION_WALK, {"WALK", "WALK1", "WALK2"});
    add(MOTION_RUN, {"RUN", "RUN1", "RUN2"});
    add(MOTION_DAMAGE, {"FRONT_DAMAGE", "FRONT_DAMAGE1", "FRONT_DAMAGE2", "FRONT_DAMAGE3"});
    add(MOTION_DAMAGE_FLYING, {"FRONT_KNOCKDOWN", "FRONT_KNOCKDOWN1"});
    add(MOTION_STAND_UP, {"FRONT_STANDUP", "FRONT_STANDUP1"});
    add(MOTION_DAMAGE_BACK, {"BACK_DAMAGE", "BACK_DAMAGE1"});
    add(MOTION_DAMAGE_FLYING_BACK, {"BACK_KNOCKDOWN", "BACK_KNOCKDOWN1"});
    add(MOTION_STAND_UP_BACK, {"BACK_STANDUP", "BACK_STANDUP1"});
    add(MOTION_DEAD, {"DEAD", "FRONT_DEAD", "FRONT_DEAD1", "FRONT_DEAD2"});
    add(MOTION_DEAD_BACK, {"BACK_DEAD", "BACK_DEAD1", "BACK_DEAD2"});
    add(MOTION_NORMAL_ATTACK, {"NORMAL_ATTACK", "NORMAL_ATTACK1", "NORMAL_ATTACK2"});
    // The combo names run one behind the steps: "COMBO_ATTACK" is the first step.
    add(MOTION_COMBO_ATTACK_1, {"COMBO_ATTACK"});
    add(MOTION_COMBO_ATTACK_2, {"COMBO_ATTACK1"});
    add(MOTION_COMBO_ATTACK_3, {"COMBO_ATTACK2"});
    add(MOTION_SPAWN, {"SPAWN"});
    add(MOTION_STOP, {"STOP"});
    // The numbered names need entries of their own, because shortening drops the number: without
    // its entry SPECIAL2 would be cut to SPECIAL and become 33 instead of 35.
    add(33, {"SPECIAL"});
    add(34, {"SPECIAL1"});
    add(35, {"SPECIAL2"});
    add(36, {"SPECIAL3"});
    add(37, {"SPECIAL4"});
    add(38, {"SPECIAL5"});
    add(171, {"SKILL1"});
    add(172, {"SKILL2"});
    add(173, {"SKILL3"});
    add(174, {"SKILL4"});
    add(175, {"SKILL5"});
    return names;
  }();
  return table;
}

}  // namespace

CRaceManager::CRaceManager() = default;

CRaceManager::~CRaceManager() { Destroy(); }

// Makes a race that holds only its index; no script is read. Once it is in the map,
// GetRaceDataPointer returns it as it is and does not search the folders.
void CRaceManager::CreateRace(uint32_t raceIndex) {
  // Replacing an existing entry would lose the only owning pointer to the old race data.
  if (m_RaceDataMap.count(raceIndex)) {
    SysErrFormat("RaceManager::CreateRace : Race %u already created", raceIndex);
    return;
  }
  CRaceData* data = CRaceData::New();
  data->SetRace(raceIndex);
  m_RaceDataMap[raceIndex] = data;
  LogFormatLine("CRaceManager::CreateRace(dwRaceIndex=%d)", static_cast<int>(raceIndex));
}

void CRaceManager::SelectRace(uint32_t raceIndex) {
  auto it = m_RaceDataMap.find(raceIndex);
  // An unknown index leaves the earlier selection in place.
  if (it != m_RaceDataMap.end()) m_pSelectedRaceData = it->second;
}

// On failure *data is not written and nothing is remembered, so the next call for the same index
// searches the folders again.
bool CRaceManager::GetRaceDataPointer(uint32_t raceIndex, CRaceData** data) {
  auto it = m_RaceDataMap.find(raceIndex);
  if (it != m_RaceDataMap.end()) {
    *data = it->second;
    return true;
  }
  CRaceData* loaded = RegisterRacePath(raceIndex);
  if (!loaded) {
    SysErrFormat("CRaceManager::GetRaceDataPointer: cannot load data by dwRaceIndex %lu",
                 static_cast<unsigned long>(raceIndex));
    return false;
  }
  // From here the map owns the race data, and Destroy releases it.
  m_RaceDataMap[raceIndex] = loaded;
  *data = loaded;
  return true;
}

void CRaceManager::RegisterRaceName(uint32_t raceIndex, const char* folderName) {
  // The first name registered for an index stays; later ones are ignored. A null name is stored as
  // empty, which RegisterRacePath treats like an index without a name.
  m_kMap_stRaceName.emplace(raceIndex, folderName ? folderName : "");
}

void CRaceManager::RegisterRaceSrcName(const char* folderName, const char* sourceFolderName) {
  m_kMap_stSrcName.emplace(folderName ? folderName : "", sourceFolderName ? sourceFolderName : "");
}

std::string CRaceManager::MakeScriptPath(const char* fileName) const {
  const std::string name = fileName ? fileName : "";
  // A name that begins with a dot is already a relative path and stays as it is. Others are joined
  // to the path name without a separator, so the path name has to end in its own slash.
  if (!name.empty() && name[0] == '.') return name;
  return m_strPathName + name;
}

// 0 means that no height is stored; SetRaceHeight accepts only positive values, so the two cases
// cannot be confused.
float CRaceManager::GetRaceHeight(uint32_t raceIndex) const {
  auto it = m_kMap_dwRaceKey_fRaceHeight.find(raceIndex);
  return it == m_kMap_dwRaceKey_fRaceHeight.end() ? 0.0f : it->second;
}

void CRaceManager::SetRaceHeight(uint32_t raceIndex, float height) {
  if (height > 0.0f) m_kMap_dwRaceKey_fRaceHeight[raceIndex] = height;
}

// The registered names, source names and path name survive, so races can be loaded again
// afterwards.
void CRaceManager::Destroy() {
  for (auto& [race, data] : m_RaceDataMap) CRaceData::Delete(data);
  m_RaceDataMap.clear();
  // The selected race is one of the map's entries, so the pointer would dangle after the loop
  // above.
  m_pSelectedRaceData = nullptr;
  m_preparedStates.clear();
  m_prefetchedMotionLists.clear();
  m_kMap_dwRaceKey_fRaceHeight.clear();
}

// A race without a source entry uses its own name as its folder.
std::string CRaceManager::GetSourceName(const std::string& folderName) const {
  auto it = m_kMap_stSrcName.find(folderName);
  return it == m_kMap_stSrcName.end() ? folderName : it->second;
}

// The order decides which folder wins when several hold the race. For example 101 starts in
// monster, 2500 in monster2, 20250 in npc_mount, 20100 in npc, 34050 in npc_pet and 30001 in npc2.
std::vector<std::string> CRaceManager::GetCandidateFolders(uint32_t race) {
  std::vector<std::string> folders;
  // Has to come before the wider range below, which also covers these indices: 14010 is searched
  // in guild first, where the next branch would put guild last. This list leaves out npc_mount.
  if ((race >= 14000 && race <= 14999) || race == 20043)
    folders = {kGuild, kNpc, kNpc2, kNpcPet, kMonster, kMonster2};
  else if (race > 9000 && race < 30000)
    folders = (race >= 20233 && race <= 20299)
                  ? std::vector<std::string>{kNpcMount, kNpc, kNpc2, kNpcPet, kMonster, kMonster2, kGuild}
                  : std::vector<std::string>{kNpc, kNpcMount, kNpc2, kNpcPet, kMonster, kMonster2, kGuild};
  else if (race >= 30000)
    folders = (race >= 34028 && race <= 34099)
                  ? std::vector<std::string>{kNpcPet, kNpc2, kNpc, kNpcMount, kMonster, kMonster2, kGuild}
                  : std::vector<std::string>{kNpc2, kNpcPet, kNpc, kNpcMount, kMonster, kMonster2, kGuild};
  else if (race == 8507 || race == 8510 || (race >= 2001 && race <= 8000) || (race >= 1400 && race <= 1700))
    folders = {kMonster2, kMonster, kNpc, kNpc2, kNpcPet, kNpcMount, kGuild};
  else
    folders = {kMonster, kMonster2, kNpc, kNpc2, kNpcPet, kNpcMount, kGuild};
  // The season folders are tried last, whatever the index.
  for (const char* season : {"#season1/npc/", "#season2/npc/", "#season1/monster/", "#season2/monster/"})
    folders.emplace_back(season);
  return folders;
}

namespace {

// The race folder, script and motion list of one candidate; a "#" folder names files outside the asset
// root, found as the rest of the path.
struct SCandidate {
  std::string folder;
  std::string script;
};

// The folder comes from the source name and the script from the race's own name, so several races
// can share one folder. With name "wolf_b" and source "wolf", the monster folder gives "d:/drel
// work/monster/wolf/wolf_b.msm", while "#season1/npc/" gives "season1/npc/wolf/shape.msm".
SCandidate MakeCandidate(const std::string& candidate, const std::string& name, const std::string& source) {
  SCandidate out;
  out.folder = candidate + source + "/";
  if (out.folder[0] == '#') {
    out.script = out.folder.substr(1) + "shape.msm";
    out.folder.erase(0, 1);
  } else {
    out.script = out.folder + name + ".msm";
  }
  return out;
}

}  // namespace

// Returns race data the caller has to store or delete, or null when the index has no name or no
// script loads. A motion list that fails does not fail the race, since the result of
// LoadMotionList is not looked at.
CRaceData* CRaceManager::RegisterRacePath(uint32_t raceIndex) {
  auto named = m_kMap_stRaceName.find(raceIndex);
  if (named == m_kMap_stRaceName.end() || named->second.empty()) return nullptr;
  const std::string& name = named->second;

  // A name with "#" is itself the folder, so there is no search. "shape.msm" is appended directly,
  // which means the name has to end in a slash.
  if (name[0] == '#') {
    const std::string folder = name.substr(1);
    const std::string script = folder + "shape.msm";
    CRaceData* data = CRaceData::New();
    data->SetRace(raceIndex);
    if (!data->LoadRaceData(script.c_str())) {
      SysErrFormat("CRaceManager::RegisterRacePath(race=%u).LoadRaceData(%s)", raceIndex, script.c_str());
      ReportDamagedGameFile(script);
      CRaceData::Delete(data);
      return nullptr;
    }
    LoadMotionList(data, folder, folder + "motlist.txt");
    return data;
  }

  const std::string source = GetSourceName(name);
  const std::vector<std::string> candidates = GetCandidateFolders(raceIndex);
  CRaceData* data = CRaceData::New();
  data->SetRace(raceIndex);
  CTivorPackManager* packs = CTivorPackManager::InstancePtr();
  // The script the race was expected in: the one the installation has that would not load, else the
  // first folder's.
  std::string expected;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const SCandidate candidate = MakeCandidate(candidates[i], name, source);
    if (data->LoadRaceData(candidate.script.c_str())) {
      // The motion list's file name comes from the race data, so it can only be asked for after
      // the script has loaded.
      LoadMotionList(data, candidate.folder, candidate.folder + data->GetMotionListFileName());
      return data;
    }
    // Only the first script that exists but does not load is kept. It is the better one to report,
    // as a folder without the script is a normal step of the search.
    if (expected.empty() && packs && packs->FileExists(candidate.script.c_str())) expected = candidate.script;
    if (i + 1 < candidates.size()) {
      LogFormatLine("CRaceManager::RegisterRacePath : RACE[%u] LOAD MSMFILE[%s] ERROR. Will Find Another Path.",
                    raceIndex, candidate.script.c_str());
      // A script that failed half-way leaves what it registered; the next folder starts from nothing.
      data->Destroy();
      data->SetRace(raceIndex);
    } else {
      SysErrFormat("CRaceManager::RegisterRacePath : RACE[%u] LOAD MSMFILE[%s] ERROR", raceIndex,
                   candidate.script.c_str());
    }
  }
  if (!candidates.empty()) ReportDamagedGameFile(expected.empty() ? MakeCandidate(candidates[0], name, source).script : expected);
  CRaceData::Delete(data);
  return nullptr;
}

// Tries the whole name, then drops one and then two characters. "WAIT3" is not listed but "WAIT"
// is; "SKILL12" becomes "SKILL1" and gives 171. motionIndex is not written when nothing matches.
bool CRaceManager::FindMotionIndex(const std::string& name, uint16_t& motionIndex) {
  const auto& table = MotionNameTable();
  for (size_t cut = 0; cut <= 2; ++cut) {
    if (cut > 0 && name.size() < 2) break;
    if (cut > name.size()) break;
    auto it = table.find(name.substr(0, name.size() - cut));
    if (it != table.end()) {
      motionIndex = it->second;
      return true;
    }
  }
  return false;
}

// Every motion is registered under the general mode; the mode word in the line is read but not
// used.
bool CRaceManager::LoadMotionList(CRaceData* data, const std::string& folder, const std::string& path) {
  std::string text;
  if (!data || !ReadGameTextTable(path.c_str(), text)) return false;
  CMemoryTextFileLoader lines;
  lines.LoadLines(static_cast<int32_t>(text.size()), text.data());
  data->RegisterMotionMode(MOTION_MODE_GENERAL);

  std::string damagePath;
  bool hasSpawn = false;
  bool anyMotion = false;
  SMotionListLine last;
  for (uint32_t i = 0; i < lines.CountLines(); ++i) {
    last = ReadMotionListLine(lines.LineAt(i));
    if (last.fields < 4) continue;
    // Set before the name is looked up, so a list of well-formed lines with unknown names still
    // counts as a motion list.
    anyMotion = true;
    uint16_t motion = 0;
    if (!FindMotionIndex(last.name, motion)) continue;
    const std::string file = folder + last.file;
    data->RegisterMotionData(MOTION_MODE_GENERAL, motion, file.c_str(), static_cast<uint8_t>(last.percentage));
    // With several damage lines the last one wins.
    if (motion == MOTION_DAMAGE) damagePath = file;
    if (motion == MOTION_SPAWN) hasSpawn = true;
  }
  // A race without a spawn motion uses its damage motion for it. The percentage is that of the
  // last line read, whatever motion it names, or 0 if that line has fewer than four fields.
  if (!hasSpawn && !damagePath.empty()) {
    const uint8_t percentage = last.fields == 4 ? static_cast<uint8_t>(last.percentage) : 0;
    data->RegisterMotionData(MOTION_MODE_GENERAL, MOTION_SPAWN, damagePath.c_str(), percentage);
  }
  data->RegisterNormalAttack(MOTION_MODE_GENERAL, MOTION_NORMAL_ATTACK);
  // A list that names no motion is not the list the race was made with.
  if (!anyMotion) {
    SysErrFormat("CRaceManager::LoadMotionList: %s names no motion", path.c_str());
    ReportDamagedGameFile(path);
    return false;
  }
  return true;
}

// Checks only that the script exists, in the same folder order as RegisterRacePath. The outputs
// are written only on success.
bool CRaceManager::FindRaceFiles(uint32_t raceIndex, std::string& scriptPath, std::string& motionListPath) const {
  auto named = m_kMap_stRaceName.find(raceIndex);
  CTivorPackManager* packs = CTivorPackManager::InstancePtr();
  if (named == m_kMap_stRaceName.end() || named->second.empty() || !packs) return false;
  const std::string& name = named->second;
  if (name[0] == '#') {
    const std::string folder = name.substr(1);
    if (!packs->FileExists((folder + "shape.msm").c_str())) return false;
    scriptPath = folder + "shape.msm";
    motionListPath = folder + "motlist.txt";
    return true;
  }
  const std::string source = GetSourceName(name);
  for (const std::string& folder : GetCandidateFolders(raceIndex)) {
    const SCandidate candidate = MakeCandidate(folder, name, source);
    if (!packs->FileExists(candidate.script.c_str())) continue;
    scriptPath = candidate.script;
    // The script is not read here, so the list is taken to be "motlist.txt"; the load itself uses
    // the name that the race data gives.
    motionListPath = candidate.folder + "motlist.txt";
    return true;
  }
  return false;
}

// The files are recorded under the race index so that PrepareRaceForScene can wait for them on
// later calls without reading the list again.
bool CRaceManager::PrefetchMotionList(uint32_t raceIndex, const std::string& motionListPath, uint8_t priority) {
  CMemoryTextFileLoader lines;
  if (!ReadFileLines(motionListPath, lines)) return false;
  const std::string folder = FolderOf(motionListPath);
  std::vector<std::string> files = {motionListPath};
  std::set<std::string> seen = {motionListPath};
  for (uint32_t i = 0; i < lines.CountLines(); ++i) {
    const SMotionListLine line = ReadMotionListLine(lines.LineAt(i));
    // Three fields are enough here because only the file name matters; LoadMotionList also needs
    // the percentage.
    if (line.fields < 3 || !line.file[0]) continue;
    std::string file = folder + line.file;
    // Several motions may share one file; each file is queued and waited for once, in list order.
    if (seen.insert(file).second) files.push_back(std::move(file));
  }
  if (CResourceManager* resources = CResourceManager::InstancePtr())
    for (const std::string& file : files) resources->PrefetchFile(file.c_str(), priority);
  m_prefetchedMotionLists[raceIndex] = std::move(files);
  return true;
}

const CRaceManager::SPreparedState* CRaceManager::FindPreparedState(uint32_t raceIndex, uint32_t shapeIndex,
                                                                    uint32_t hairIndex) const {
  auto race = m_preparedStates.find(raceIndex);
  if (race == m_preparedStates.end()) return nullptr;
  auto state = race->second.find({shapeIndex, hairIndex});
  return state == race->second.end() ? nullptr : &state->second;
}

// motionMode must be below 32, the width of modeBits; PrepareRaceForScene passes only modes up to
// the wedding dress mode.
void CRaceManager::MarkPrepared(uint32_t raceIndex, uint32_t shapeIndex, uint32_t hairIndex, uint8_t level,
                                uint16_t motionMode, bool allMotions, uint64_t unloadCount) {
  SPreparedState next{unloadCount, level, allMotions, 1u << motionMode};
  SPreparedState& state = m_preparedStates[raceIndex][{shapeIndex, hairIndex}];
  // Results add up only while the unload count is unchanged: mode 0 and then mode 1 give modeBits
  // 3. After an unload the earlier results may no longer hold, so the new state replaces them.
  if (state.unloadCount == unloadCount) {
    next.level = std::max(next.level, state.level);
    next.allMotions = next.allMotions || state.allMotions;
    next.modeBits |= state.modeBits;
  }
  state = next;
}

// False asks the caller to try again later. True means prepared, or that there is nothing to wait
// for, as when the race has no files or does not load.
bool CRaceManager::PrepareRaceForScene(uint32_t raceIndex, uint32_t shapeIndex, uint32_t hairIndex, uint8_t priority,
                                       uint16_t motionMode, bool allMotions) {
  CResourceManager* resources = CResourceManager::InstancePtr();
  if (!resources) return false;
  const uint16_t mode = motionMode <= MOTION_MODE_WEDDING_DRESS ? motionMode : uint16_t(MOTION_MODE_GENERAL);
  const uint64_t unloadCount = resources->GetUnloadCount();
  if (const SPreparedState* state = FindPreparedState(raceIndex, shapeIndex, hairIndex)) {
    // An earlier result is enough if nothing was unloaded since, its level is at least the one
    // asked for, and it covers all motions or this mode. A request for all motions is met only by
    // a state that has them all.
    if (state->unloadCount == unloadCount && state->level >= priority &&
        (state->allMotions || (!allMotions && (state->modeBits & (1u << mode)))))
      return true;
  }

  auto loaded = m_RaceDataMap.find(raceIndex);
  if (loaded != m_RaceDataMap.end()) {
    const bool ready = loaded->second->PrepareForScene(shapeIndex, hairIndex, priority, mode, allMotions);
    if (ready) MarkPrepared(raceIndex, shapeIndex, hairIndex, priority, mode, allMotions, unloadCount);
    return ready;
  }

  std::string script, motionList;
  // Answering false here would keep a caller that repeats the call waiting for files that do not
  // exist.
  if (!FindRaceFiles(raceIndex, script, motionList)) return true;
  resources->PrefetchFile(script.c_str(), priority);
  resources->PrefetchFile(motionList.c_str(), priority);
  // Stops here while either file is queued, so that the reads below do not run ahead of the
  // background load.
  if (resources->IsQueuedForLoad(script.c_str()) || resources->IsQueuedForLoad(motionList.c_str())) return false;

  auto prefetched = m_prefetchedMotionLists.find(raceIndex);
  if (prefetched == m_prefetchedMotionLists.end()) {
    // On the first pass the motion files have just been queued, so the caller has to come back. If
    // the list cannot be read there is nothing to wait for and the race is loaded at once.
    if (PrefetchMotionList(raceIndex, motionList, priority)) return false;
  } else {
    for (const std::string& file : prefetched->second) {
      resources->PrefetchFile(file.c_str(), priority);
      // Stops at the first file still queued; the files after it are requested again on a later
      // call.
      if (resources->IsQueuedForLoad(file.c_str())) return false;
    }
  }

  CRaceData* data = nullptr;
  if (!GetRaceDataPointer(raceIndex, &data)) return true;
  // The list has served its purpose once the race is in the map, because later calls take the
  // loaded branch above.
  m_prefetchedMotionLists.erase(raceIndex);
  const bool ready = data->PrepareForScene(shapeIndex, hairIndex, priority, mode, allMotions);
  // The count is read again because the race was loaded after the first reading.
  if (ready) MarkPrepared(raceIndex, shapeIndex, hairIndex, priority, mode, allMotions, resources->GetUnloadCount());
  return ready;
}
