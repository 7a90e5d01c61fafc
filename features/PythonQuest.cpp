/*
 * Keeps the client's list of active quests and answers questions about it. Server records enter
 * through ApplyQuestInfo, which removes, creates or updates an entry by quest number and then
 * fills in only the fields the record carries. The setters look the quest up by number and do
 * nothing when it is missing, so they may follow a creation that was refused. Countdowns are not
 * ticked: a start time is stored, and the time left is worked out from the clock on request. Icon
 * lookup is separate from the list and falls back to a scroll image.
 */
#include "features/PythonQuest.h"

#include <algorithm>

#include "core/Timer.h"
#include "render/GraphicImage.h"

namespace {

// The file name is appended directly, so the slash at the end is needed.
constexpr const char* kIconFolder = "d:/drel work/ui/game/quest/questicon/";
constexpr const char* kScrollIcon = "season1/icon/scroll_open.tga";
constexpr const char* kScrollIconFallback = "icon/item/scroll_open.tga";

// An unknown type is filed as 0, QUEST_TYPE_MAIN: 8 stays 8, while 9 and 12 become 0. Value 9 must
// not be stored, since GetQuestCountByType reads it as a request for several types.
uint8_t StoredType(uint8_t type) { return type >= CPythonQuest::QUEST_TYPE_MAX ? 0 : type; }

// The image of the path once loaded, or null when it does not load.
CGraphicImage* LoadedImage(const std::string& path) {
  CGraphicImage* image = GetResourceAsImage(path.c_str());
  if (!image) return nullptr;
  // Loading comes before the emptiness test, which judges the result of the load.
  image->Load();
  return image->CallOnIsEmpty() ? nullptr : image;
}

// Without a timer the clock stands at 0, so a quest can still be made.
int32_t FrameTimerSeconds() {
  const CTimer* timer = CTimer::InstancePtr();
  return timer ? int32_t(timer->GetNowSec()) : 0;
}

}  // namespace

// An empty function is replaced by the frame timer, because calling an empty std::function in Now
// would throw.
CPythonQuest::CPythonQuest(Clock clock) : m_clock(clock ? std::move(clock) : Clock(FrameTimerSeconds)) {}

void CPythonQuest::ApplyQuestInfo(const SQuestInfoRecord& info) {
  const uint32_t index = info.questIndex;
  if (info.mode == SQuestInfoRecord::MODE_REMOVE) {
    DeleteQuestInstance(index);
    return;
  }
  // An update for an unknown quest creates it. MODE_MAKE for a known one starts it afresh, so its
  // old texts and values are lost and it moves to the end.
  if (info.mode == SQuestInfoRecord::MODE_MAKE || !IsQuest(index))
    MakeQuest(index, info.type, info.confirmed);
  // Needed for updates of an existing quest, which skip MakeQuest.
  SetQuestType(index, info.type, info.confirmed);
  if (!info.title.empty()) SetQuestTitle(index, info.title);
  if (!info.clockName.empty()) SetQuestClockName(index, info.clockName);
  if (!info.counterName.empty()) SetQuestCounterName(index, info.counterName);
  if (!info.iconFileName.empty()) SetQuestIconFileName(index, info.iconFileName);
  // A flag and not the value decides, since 0 is a valid clock or counter. Flags of 0x28 set both,
  // 0x08 only the clock.
  if (info.flags & SQuestInfoRecord::FLAG_CLOCK) SetQuestClockValue(index, info.clockValue);
  if (info.flags & SQuestInfoRecord::FLAG_COUNTER) SetQuestCounterValue(index, info.counterValue);
}

void CPythonQuest::Clear() {
  m_quests.Clear();
  m_bound.Reset();
}

// Takes a place in the list, not a quest number; FindQuest is the one that takes the number.
const CPythonQuest::SQuestInstance* CPythonQuest::GetQuestInstancePtr(uint32_t position) const {
  return m_quests.At(position);
}

CPythonQuest::SQuestInstance* CPythonQuest::FindQuest(uint32_t questIndex) {
  return m_quests.Find(questIndex);
}

bool CPythonQuest::IsQuest(uint32_t questIndex) const { return m_quests.Find(questIndex) != nullptr; }

void CPythonQuest::MakeQuest(uint32_t questIndex, uint8_t type, uint8_t confirmed) {
  // Erasing first keeps one entry per number and takes the old entry out of the size the bound
  // sees: remaking one of 500 quests checks 499. If the bound then refuses, the quest is simply
  // absent.
  DeleteQuestInstance(questIndex);
  if (!m_bound.Admits(m_quests.Size())) return;
  SQuestInstance quest;
  quest.questIndex = questIndex;
  quest.startTime = Now();
  quest.type = StoredType(type);
  quest.confirmed = confirmed;
  m_quests.Append(questIndex, std::move(quest));
}

void CPythonQuest::DeleteQuestInstance(uint32_t questIndex) { m_quests.Erase(questIndex); }

void CPythonQuest::SetQuestType(uint32_t questIndex, uint8_t type, uint8_t confirmed) {
  if (SQuestInstance* quest = FindQuest(questIndex)) {
    quest->type = StoredType(type);
    quest->confirmed = confirmed;
  }
}

void CPythonQuest::SetQuestTitle(uint32_t questIndex, const std::string& title) {
  if (SQuestInstance* quest = FindQuest(questIndex)) quest->title = title;
}

void CPythonQuest::SetQuestClockName(uint32_t questIndex, const std::string& name) {
  if (SQuestInstance* quest = FindQuest(questIndex)) quest->clockName = name;
}

void CPythonQuest::SetQuestCounterName(uint32_t questIndex, const std::string& name) {
  if (SQuestInstance* quest = FindQuest(questIndex)) quest->counterName = name;
}

void CPythonQuest::SetQuestIconFileName(uint32_t questIndex, const std::string& name) {
  if (SQuestInstance* quest = FindQuest(questIndex)) quest->iconFileName = name;
}

// Restarts the countdown from the present second, even when the same value is set again.
void CPythonQuest::SetQuestClockValue(uint32_t questIndex, int32_t seconds) {
  if (SQuestInstance* quest = FindQuest(questIndex)) {
    quest->clockValue = seconds;
    quest->startTime = Now();
  }
}

void CPythonQuest::SetQuestCounterValue(uint32_t questIndex, int32_t value) {
  if (SQuestInstance* quest = FindQuest(questIndex)) quest->counterValue = value;
}

void CPythonQuest::MarkQuestConfirmed(uint32_t questIndex, uint8_t flag) {
  if (SQuestInstance* quest = FindQuest(questIndex)) quest->confirmed = flag;
}

uint32_t CPythonQuest::GetQuestCountByType(uint8_t type, bool onlyUnconfirmed) const {
  uint32_t count = 0;
  for (size_t i = 0; i < m_quests.Size(); ++i) {
    const SQuestInstance& quest = *m_quests.At(i);
    if (onlyUnconfirmed && quest.confirmed) continue;
    // With stored types 0, 0, 3 and 8, asking for 9 gives 3, for 0 gives 2 and for 8 gives 1.
    if (type == QUEST_TYPE_UNEXPOSED) {
      if (quest.type == QUEST_TYPE_UNEXPOSED) ++count;
    } else if (quest.type != QUEST_TYPE_UNEXPOSED && (type == QUEST_TYPE_MAX || quest.type == type)) {
      ++count;
    }
  }
  return count;
}

int32_t CPythonQuest::GetQuestLastTime(const SQuestInstance& quest) const {
  if (quest.clockValue < 0) return 0;
  // A clock of 60 set at second 1000 gives 15 at 1045 and -10 at 1070. The sum is unsigned because
  // it may wrap, which is undefined for signed numbers. A quest made without a clock has the value
  // 0 and so counts down from zero at once.
  return int32_t(uint32_t(quest.clockValue) + uint32_t(quest.startTime) - uint32_t(Now()));
}

// Rejects path separators, a drive colon, two dots in a row anywhere in the name, and an embedded
// null, at which c_str() would cut the path short. An empty name passes, so GetQuestIconImage
// tests for that itself.
bool CPythonQuest::IsSafeIconFileName(const std::string& name) {
  return name.find_first_of("/\\:") == std::string::npos && name.find("..") == std::string::npos &&
         name.find('\0') == std::string::npos;
}

CGraphicImage* CPythonQuest::GetQuestIconImage(const std::string& iconFileName) {
  if (!iconFileName.empty() && IsSafeIconFileName(iconFileName)) {
    if (CGraphicImage* image = LoadedImage(kIconFolder + iconFileName)) return image;
  }
  // Reached for an empty or rejected name and also when the quest's own icon fails to load.
  if (CGraphicImage* image = LoadedImage(kScrollIcon)) return image;
  return LoadedImage(kScrollIconFallback);
}
