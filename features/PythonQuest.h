#pragma once
// The player's active quests as the server reports them, in order of arrival: number, title, type, an
// optional countdown and counter, an icon, and whether the player has looked at the quest yet.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/KeyedList.h"
#include "core/ListBound.h"
#include "core/Singleton.h"

class CGraphicImage;

// One quest update from the server.
struct SQuestInfoRecord {
  static constexpr uint8_t FLAG_CLOCK = 0x08;
  static constexpr uint8_t FLAG_COUNTER = 0x20;
  static constexpr uint32_t MODE_MAKE = 1;
  static constexpr uint32_t MODE_REMOVE = 2;

  uint16_t questIndex = 0;
  uint8_t flags = 0;
  uint8_t type = 0;
  uint8_t confirmed = 0;
  uint32_t mode = 0;
  // Empty texts leave the stored ones.
  std::string title, clockName, counterName, iconFileName;
  int32_t clockValue = 0;
  int32_t counterValue = 0;
};

class CPythonQuest : public CSingleton<CPythonQuest> {
 public:
  enum : uint8_t {
    QUEST_TYPE_MAIN,
    QUEST_TYPE_SUB,
    QUEST_TYPE_LEVELUP,
    QUEST_TYPE_EVENT,
    QUEST_TYPE_COLLECTION,
    QUEST_TYPE_SYSTEM,
    QUEST_TYPE_SCROLL,
    QUEST_TYPE_DAILY,
    QUEST_TYPE_UNEXPOSED,
    QUEST_TYPE_MAX,
  };
  static constexpr int QUEST_MAX_NUM = 5;
  // Quests kept: far more than a player ever has under way.
  static constexpr size_t kMaxQuests = 500;

  struct SQuestInstance {
    uint32_t questIndex = 0;
    std::string iconFileName;
    std::string title;
    std::string clockName;
    std::string counterName;
    int32_t clockValue = 0;
    int32_t counterValue = 0;
    int32_t startTime = 0;  // whole seconds of the game clock when made or when the clock was last set
    uint8_t type = 0;
    uint8_t confirmed = 0;
  };

  // Whole seconds of the game clock; the frame timer's unless a test gives its own.
  using Clock = std::function<int32_t()>;

  explicit CPythonQuest(Clock clock = {});
  ~CPythonQuest() override = default;

  void ApplyQuestInfo(const SQuestInfoRecord& info);
  void Clear();
  uint32_t GetQuestCount() const { return uint32_t(m_quests.Size()); }
  const SQuestInstance* GetQuestInstancePtr(uint32_t position) const;
  SQuestInstance* FindQuest(uint32_t questIndex);
  bool IsQuest(uint32_t questIndex) const;

  void MakeQuest(uint32_t questIndex, uint8_t type, uint8_t confirmed);
  void DeleteQuestInstance(uint32_t questIndex);
  void SetQuestType(uint32_t questIndex, uint8_t type, uint8_t confirmed);
  void SetQuestTitle(uint32_t questIndex, const std::string& title);
  void SetQuestClockName(uint32_t questIndex, const std::string& name);
  void SetQuestCounterName(uint32_t questIndex, const std::string& name);
  void SetQuestIconFileName(uint32_t questIndex, const std::string& name);
  void SetQuestClockValue(uint32_t questIndex, int32_t seconds);
  void SetQuestCounterValue(uint32_t questIndex, int32_t value);
  void MarkQuestConfirmed(uint32_t questIndex, uint8_t flag);

  // Quests of a type (type 9: of every type but 8), optionally only those not yet seen.
  uint32_t GetQuestCountByType(uint8_t type, bool onlyUnconfirmed) const;
  // Seconds left on a quest's countdown: 0 for a negative clock value, negative once run out.
  int32_t GetQuestLastTime(const SQuestInstance& quest) const;
  // The quest icon of the name, else the scroll image; null when none loads. Names that would leave
  // the icon folder are not looked up.
  static CGraphicImage* GetQuestIconImage(const std::string& iconFileName);
  static bool IsSafeIconFileName(const std::string& iconFileName);

  int32_t Now() const { return m_clock(); }

 private:
  Clock m_clock;
  // By quest number in the order of arrival: an update finds its quest without a walk.
  mutable TKeyedList<uint32_t, SQuestInstance> m_quests;
  CListBound m_bound{"Quests", kMaxQuests};
};
