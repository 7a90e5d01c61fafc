/*
 * Fills one motion's record from its script: file name, duration, accumulation, combo input,
 * attack, loop and events, then the sounds from a script whose path is derived from the motion's.
 * Records come from a shared pool through New and go back through Delete, which clears them. The
 * motion type does not come from the script but from the motion index given to SetName.
 * LoadMotionData sets flags and does not reset them, so it expects a cleared record, and one that
 * failed to load may be partly filled.
 */
#include "actor/RaceMotionData.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "actor/MotionConstants.h"
#include "core/ErrorLog.h"
#include "core/GroupTextParser.h"
#include "resource/GameFileDamage.h"
#include "resource/TivorPackManager.h"

CDynamicPool<CRaceMotionData> g_raceMotionDataPool;

namespace {

// Motion scripts live under this root; their sound scripts mirror the rest of the path under "sound/".
constexpr char kAssetRoot[] = "drel work/";

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Only the text is folded, so the prefix has to be written in lower case with forward slashes. A
// text that ends before the prefix does not match.
bool StartsWithFolded(const std::string& text, size_t offset, const char* prefix) {
  for (size_t i = 0; prefix[i]; ++i) {
    if (offset + i >= text.size()) return false;
    char c = text[offset + i];
    if (c == '\\') c = '/';
    if (FoldLowerAscii(c) != prefix[i]) return false;
  }
  return true;
}

// The motion script's path without its extension, plus ".mss", under "sound/"; the asset root (with or
// without its drive) is left out when the path lies below it.
std::string MotionSoundScriptName(const std::string& path) {
  // For example "d:/drel work/npc/guard/wait.msa" becomes "d:/drel work/npc/guard/wait.mss"; the
  // drive takes 3 characters and the root 10, so the rest from offset 13 gives
  // "sound/npc/guard/wait.mss".
  std::string name = path;
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  name += ".mss";
  size_t offset = 0;
  // The drive is skipped only to look for the root behind it. If the root is not there the offset
  // goes back to 0 and the whole path is kept.
  if (name.size() >= 3 && IsLetter(name[0]) && name[1] == ':' && (name[2] == '/' || name[2] == '\\')) offset = 3;
  if (StartsWithFolded(name, offset, kAssetRoot))
    offset += sizeof(kAssetRoot) - 1;
  else
    offset = 0;
  return "sound/" + name.substr(offset);
}

// Motion index to motion type; indices the table leaves out have no type.
bool MotionTypeOfIndex(uint32_t index, uint32_t& type) {
  using M = CRaceMotionData;
  // Single indices are settled first, then the ranges below, whose ends are inclusive. type is
  // written only when the result is true.
  switch (index) {
    case MOTION_NONE: type = M::MOTION_TYPE_NONE; return true;
    case MOTION_WAIT:
    case MOTION_INTRO_WAIT:
    case MOTION_STOP: type = M::MOTION_TYPE_WAIT; return true;
    case MOTION_WALK:
    case MOTION_RUN: type = M::MOTION_TYPE_MOVE; return true;
    case MOTION_NORMAL_ATTACK: type = M::MOTION_TYPE_NORMAL_ATTACK; return true;
    case MOTION_DAMAGE:
    case MOTION_DAMAGE_BACK: type = M::MOTION_TYPE_DAMAGE; return true;
    case MOTION_DAMAGE_FLYING:
    case MOTION_DAMAGE_FLYING_BACK: type = M::MOTION_TYPE_KNOCKDOWN; return true;
    case MOTION_DEAD:
    case MOTION_DEAD_BACK: type = M::MOTION_TYPE_DEAD; return true;
    case MOTION_STAND_UP:
    case MOTION_STAND_UP_BACK: type = M::MOTION_TYPE_STAND_UP; return true;
    case MOTION_CHANGE_WEAPON:
    case MOTION_INTRO_SELECTED:
    case MOTION_INTRO_NOT_SELECTED:
    case MOTION_SPAWN: type = M::MOTION_TYPE_SPECIAL; return true;
    default: break;
  }
  if (index >= MOTION_COMBO_ATTACK_1 && index <= MOTION_COMBO_ATTACK_8) type = M::MOTION_TYPE_COMBO_ATTACK;
  else if (index >= MOTION_FISHING_THROW && index <= MOTION_FISHING_FAIL) type = M::MOTION_TYPE_FISHING;
  else if (index >= 33 && index <= 38) type = M::MOTION_TYPE_SPECIAL;
  else if (index >= MOTION_SKILL && index <= 305) type = M::MOTION_TYPE_SKILL;
  else if (index >= MOTION_CLAP && index <= MOTION_DANCE_6) type = M::MOTION_TYPE_SPECIAL;
  else if (index >= MOTION_CONGRATULATION && index <= MOTION_JOY) type = M::MOTION_TYPE_SPECIAL;
  else return false;
  return true;
}

}  // namespace

// Converts seconds to whole frames of a sixtieth of a second, rounding down: 0.51 gives 30. The
// divisor is slightly above 1/60, so 0.5 comes out just under 30 and gives 29.
bool MotionTimeToFrame(float seconds, uint32_t& frame) {
  const float frames = seconds / 0.016666668f;
  // Converting a negative, non-finite or too large float to uint32_t is undefined, so these times
  // are refused and frame stays unwritten.
  if (!std::isfinite(frames) || frames < 0.0f || frames >= 4294967296.0f) return false;
  frame = static_cast<uint32_t>(frames);
  return true;
}

CRaceMotionData::CRaceMotionData() { Clear(); }

CRaceMotionData::~CRaceMotionData() = default;

CRaceMotionData* CRaceMotionData::New() { return g_raceMotionDataPool.Acquire(); }

void CRaceMotionData::Delete(CRaceMotionData* data) {
  if (!data) return;
  // Clearing before the release frees the events and sounds now and keeps them out of the record's
  // next use.
  data->Clear();
  g_raceMotionDataPool.Release(data);
}

void CRaceMotionData::ClearPool() { g_raceMotionDataPool.DestroyAll(); }

void CRaceMotionData::Clear() {
  m_eType = MOTION_TYPE_NONE;
  m_motionIndex = 0;
  m_isAttacking = 0;
  m_iLoopCount = 0;
  m_fMotionDuration = 0.0f;
  m_isAccumulationMotion = 0;
  m_accumulationPosition = {0.0f, 0.0f, 0.0f};
  m_isComboMotion = 0;
  m_fPreInputTime = m_fDirectInputTime = m_fInputLimitTime = 0.0f;
  m_isLoopMotion = 0;
  m_fLoopStartTime = 0.0f;
  m_fLoopEndTime = 0.0f;
  m_isAttackingMotion = 0;
  m_MotionAttackData = NRaceData::SMotionAttackData{};
  m_bCancelEnableSkill = 0;
  m_hasSplashEvent = 0;
  m_MotionEventDataVector.clear();
  m_SoundInstanceVector.clear();
}

// Sets the attacking flag along with the type, so the two agree as long as the type is changed
// through here.
void CRaceMotionData::SetMotionType(uint32_t motionType) {
  m_eType = motionType;
  m_isAttacking = (motionType == MOTION_TYPE_NORMAL_ATTACK || motionType == MOTION_TYPE_COMBO_ATTACK ||
                   motionType == MOTION_TYPE_SKILL)
                      ? 1
                      : 0;
}

// The index is stored even when it has no type; the type then stays what it was and the index is
// logged.
void CRaceMotionData::SetName(uint32_t motionIndex) {
  m_motionIndex = motionIndex;
  uint32_t type = MOTION_TYPE_NONE;
  if (MotionTypeOfIndex(motionIndex, type))
    SetMotionType(type);
  else
    SysErrFormat("CRaceMotionData::SetName - UNKNOWN NAME %u", motionIndex);
}

// Also sets the flag that tells a motion with accumulation from one whose position is merely zero.
void CRaceMotionData::SetAccumulationPosition(float x, float y, float z) {
  m_accumulationPosition = {x, y, z};
  m_isAccumulationMotion = 1;
}

// An empty slot is possible after a failed load, because the list is sized before its events are
// read. *event is written only on success.
bool CRaceMotionData::GetMotionEventDataPointer(uint32_t index, const NMotionEvent::SMotionEventData** event) const {
  if (index >= m_MotionEventDataVector.size() || !m_MotionEventDataVector[index]) return false;
  *event = m_MotionEventDataVector[index].get();
  return true;
}

bool CRaceMotionData::LoadMotionData(const char* path) {
  CTextFileLoader* loader = CTextFileLoader::OpenCached(path);
  if (!loader || loader->IsUnloaded()) return false;
  CTextFileLoader& file = *loader;
  // The loader is a cached one and may still stand at the node where an earlier reader left it.
  file.GoToRoot();

  // The file name and duration are required; accumulation and the groups below are optional, but a
  // group that is present has to be complete.
  if (!file.ReadTokenString("motionfilename", m_strMotionFileName)) return false;
  if (!file.ReadTokenFloat("motionduration", m_fMotionDuration)) return false;

  const std::vector<std::string>* accumulation = nullptr;
  if (file.FindTokens("accumulation", &accumulation)) {
    float position[3];
    // Exactly three finite numbers are accepted, and the position is set only after all three have
    // parsed.
    if (accumulation->size() != 3 || !ParseFiniteFloat((*accumulation)[0], position[0]) ||
        !ParseFiniteFloat((*accumulation)[1], position[1]) ||
        !ParseFiniteFloat((*accumulation)[2], position[2])) {
      SysErrFormat("CRaceMotionData::LoadMotionData: invalid accumulation in %s", path);
      return false;
    }
    SetAccumulationPosition(position[0], position[1], position[2]);
  }

  const uint32_t children = file.CountChildren();
  for (uint32_t child = 0; child < children; ++child) {
    // EnterChild works from the current node, so each round has to start at the root.
    file.GoToRoot();
    if (!file.EnterChild(child)) continue;
    std::string name;
    file.GetNodeName(name);
    bool ok = true;
    if (name == "comboinputdata") {
      m_isComboMotion = 1;
      ok = file.ReadTokenFloat("preinputtime", m_fPreInputTime) &&
           file.ReadTokenFloat("directinputtime", m_fDirectInputTime) &&
           file.ReadTokenFloat("inputlimittime", m_fInputLimitTime);
    } else if (name == "attackingdata") {
      m_isAttackingMotion = 1;
      ok = NRaceData::LoadMotionAttackData(file, m_MotionAttackData);
    } else if (name == "loopdata") {
      m_isLoopMotion = 1;
      // A missing loop count becomes -1 and a missing cancel flag 0; only the start and end times
      // are required.
      if (!file.ReadTokenInt("motionloopcount", m_iLoopCount)) m_iLoopCount = -1;
      if (!file.ReadTokenInt("loopcancelenable", m_bCancelEnableSkill)) m_bCancelEnableSkill = 0;
      ok = file.ReadTokenFloat("loopstarttime", m_fLoopStartTime) &&
           file.ReadTokenFloat("loopendtime", m_fLoopEndTime);
    } else if (name == "motioneventdata") {
      uint32_t count = 0;
      // A group without a count adds no events and is not an error.
      if (file.ReadTokenUInt("motioneventdatacount", count)) {
        // Every event needs a group of its own: a count beyond the groups present fails at the first
        // missing one, so it never sizes the list beyond what the file holds.
        m_MotionEventDataVector.resize(std::min<size_t>(count, file.CountChildren()));
        for (uint32_t i = 0; ok && i < count; ++i) {
          // With a count of 5 and 3 groups the list has 3 slots, and the load fails at i = 3 at
          // the latest.
          if (i >= m_MotionEventDataVector.size() || !file.EnterNumberedChild("event", i)) {
            ok = false;
            break;
          }
          uint32_t type = 0;
          std::unique_ptr<NMotionEvent::SMotionEventData> event;
          if (file.ReadTokenUInt("motioneventtype", type)) event = NMotionEvent::CreateMotionEvent(type);
          if (!event) {
            ok = false;
            break;
          }
          if (type == NMotionEvent::MOTION_EVENT_TYPE_ATTACK) m_hasSplashEvent = 1;
          NMotionEvent::SMotionEventData& slot = *event;
          // The slot reference stays valid after the move, since the event itself does not move in
          // memory, only its ownership.
          m_MotionEventDataVector[i] = std::move(event);
          slot.Load(file);  // an event missing its own keys is kept with what it read
          // Set after Load, so the type read from the script is what remains.
          slot.iType = type;
          uint32_t frame = 0;
          // The starting time is required, and it has to convert to a frame number.
          if (!file.ReadTokenFloat("startingtime", slot.fStartingTime) ||
              !MotionTimeToFrame(slot.fStartingTime, frame)) {
            ok = false;
            break;
          }
          slot.dwFrame = frame;
          // Returns to the event group so that the next numbered event is looked up beside this
          // one.
          file.LeaveToParent();
        }
      }
    }
    // Done before the failure check, so the shared loader is back at the root on either result.
    file.GoToRoot();
    if (!ok) return false;
  }

  m_strSoundScriptFileName = MotionSoundScriptName(path);
  // The result is not used: a motion without sounds is still a loaded motion.
  LoadSoundScript(m_strSoundScriptFileName.c_str());
  return true;
}

// The sounds are read into a local list first, so a failure leaves the record's earlier sounds as
// they were.
bool CRaceMotionData::LoadSoundScript(const char* path) {
  std::vector<SEffectSound> sounds;
  if (!LoadEffectSoundScript(path, sounds)) {
    // Most motions have no sounds; one whose script is there but does not read has lost them.
    CTivorPackManager* packs = CTivorPackManager::InstancePtr();
    // Only a script that exists is reported; a missing one is the usual case.
    if (packs && path && packs->FileExists(path)) ReportDamagedGameFile(path);
    return false;
  }
  m_SoundInstanceVector = std::move(sounds);
  return true;
}
