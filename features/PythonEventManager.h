#pragma once
// Plays the dialogue and quest scripts in text boxes the interface draws: the text types itself letter by
// letter at a set pace, with colours, pauses, waits for the player, answer buttons, item and monster
// names, pictures, camera moves and fades. Each playing script is an event set in a numbered slot; the
// slot's index is the handle the scripts and the script packet use.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/EventScriptTags.h"
#include "core/ListBound.h"
#include "core/Pool.h"
#include "core/Singleton.h"
#include "core/Utils.h"
#include "features/EventServices.h"
#include "features/FeatureText.h"
#include "features/ScriptCallback.h"

class CPythonEventManager : public CSingleton<CPythonEventManager> {
 public:
  enum EButtonType { BUTTON_TYPE_NEXT, BUTTON_TYPE_DONE, BUTTON_TYPE_CANCEL };
  enum ECommand {
    EVENT_TYPE_LETTER,
    EVENT_TYPE_COLOR,
    EVENT_TYPE_DELAY,
    EVENT_TYPE_ENTER,
    EVENT_TYPE_WAIT,
    EVENT_TYPE_CLEAR,
    EVENT_TYPE_QUESTION,
    EVENT_TYPE_NEXT,
    EVENT_TYPE_DONE,
    EVENT_TYPE_LEFT_IMAGE,
    EVENT_TYPE_TOP_IMAGE,
    EVENT_TYPE_BACKGROUND_IMAGE,
    EVENT_TYPE_IMAGE,
    EVENT_TYPE_ADD_MAP_SIGNAL,
    EVENT_TYPE_CLEAR_MAP_SIGNAL,
    EVENT_TYPE_SET_MESSAGE_POSITION,
    EVENT_TYPE_ADJUST_MESSAGE_POSITION,
    EVENT_TYPE_SET_CENTER_MAP_POSITION,
    EVENT_TYPE_QUEST_BUTTON,
    EVENT_TYPE_QUEST_BUTTON_CLOSE,
    EVENT_TYPE_SLEEP,
    EVENT_TYPE_SET_CAMERA,
    EVENT_TYPE_BLEND_CAMERA,
    EVENT_TYPE_RESTORE_CAMERA,
    EVENT_TYPE_FADE_OUT,
    EVENT_TYPE_FADE_IN,
    EVENT_TYPE_WHITE_OUT,
    EVENT_TYPE_WHITE_IN,
    EVENT_TYPE_CLEAR_TEXT,
    EVENT_TYPE_TEXT_HORIZONTAL_ALIGN_CENTER,
    EVENT_TYPE_TITLE_IMAGE,
    EVENT_TYPE_RUN_CINEMA,
    EVENT_TYPE_DUNGEON_RESULT,
    EVENT_TYPE_ITEM_NAME,
    EVENT_TYPE_MONSTER_NAME,
    EVENT_TYPE_COLOR256,
    EVENT_TYPE_WINDOW_SIZE,
    EVENT_TYPE_INPUT,
    EVENT_TYPE_CONFIRM_WAIT,
    EVENT_TYPE_END_CONFIRM_WAIT,
    EVENT_TYPE_INSERT_IMAGE,
    EVENT_TYPE_SELECT_ITEM,
    EVENT_TYPE_COUNT,
  };
  static constexpr int32_t kLineHeight = 16;
  static constexpr int32_t kButtonRowHeight = 21;
  static constexpr int32_t kDefaultLetterDelay = 10;
  static constexpr int32_t kDefaultRestrictedCount = 30;
  static constexpr int32_t kDefaultVisibleLineCount = 5;
  // Commands one frame runs at most; the rest waits for the next frame.
  static constexpr int32_t kMaxCommandsPerFrame = 4096;
  // Scripts playing at once: far more dialogues than a real server opens. Past them a script is not
  // registered (-1), so that a server cannot open windows without end.
  static constexpr size_t kMaxEventSets = 64;

  struct SEventLine {
    int32_t xOffset = 0;
    int32_t yOffset = 0;
    IFeatureText* text = nullptr;
  };

  struct SEventSet {
    virtual ~SEventSet() = default;
    int32_t x = 0, y = 0;
    int32_t width = 0;
    int32_t currentY = 0;
    bool wait = false;
    int32_t delay = 0;
    int32_t letterCount = 0;
    SFloatColor color{1, 1, 1, 1};
    std::string lineText;
    IFeatureText* currentLine = nullptr;
    bool currentCentred = false;
    std::vector<SEventLine> lines;
    bool confirmWait = false;
    IFeatureText* confirmLine = nullptr;
    // When the wait began on the millisecond clock, which wraps after 49.7 days (the time since is read by
    // difference), and the seconds it lasts, counted in the clock's whole seconds.
    uint32_t confirmStart = 0;
    int64_t confirmSeconds = 0;
    CEventScriptParser reader;
    int32_t visibleStartLine = 0;
    int32_t visibleLineCount = kDefaultVisibleLineCount;
    int32_t buttonRows = 0;
    int32_t letterDelay = kDefaultLetterDelay;
    int32_t restrictedCount = kDefaultRestrictedCount;
    bool centre = false;
    bool lock = false;
    int32_t totalLineCount = 0;
    ScriptCallbackPtr handler;
  };

  using Clock = std::function<uint32_t()>;

  // The text source must outlive the manager.
  explicit CPythonEventManager(IFeatureTextSource& textSource);
  ~CPythonEventManager() override;

  // Services; each may be null.
  void SetAtlasSignals(IEventAtlasSignals* signals) { m_atlas = signals; }
  void SetEventCamera(IEventCamera* camera) { m_camera = camera; }
  void SetPacketSenders(IScriptPacketSenders* senders) { m_senders = senders; }
  void SetMonsterNames(IMonsterNames* names) { m_monsterNames = names; }
  IMonsterNames* GetMonsterNames() const { return m_monsterNames; }
  IScriptPacketSenders* GetPacketSenders() const { return m_senders; }
  // Replace the program clock (countdowns) and the frame step (typing pace); for tests.
  void SetClocks(Clock milliseconds, Clock frameStep);

  int32_t RegisterEventSet(const char* fileName);
  int32_t RegisterEventSetFromString(const std::string& script);
  void ClearEventSet(int32_t index);
  void DestroyAllEventSets();

  void UpdateEventSet(int32_t index, int32_t x, int32_t y);
  void RenderEventSet(int32_t index);
  void AllProcessEventSet(int32_t index);
  void Skip(int32_t index);
  bool IsWait(int32_t index);
  void EndEventProcess(int32_t index);
  void SelectAnswer(int32_t index, int32_t answer);
  void SetEventHandler(int32_t index, ScriptCallbackPtr handler);
  void SetInterfaceWindow(ScriptCallbackPtr window) { m_interfaceWindow = std::move(window); }
  void SetLeftTimeString(const std::string& format) { m_leftTimeFormat = format; }
  void SetRestrictedCount(int32_t index, int32_t count);
  void SetEventSetWidth(int32_t index, int32_t width);
  void SetYPosition(int32_t index, int32_t y);
  void SetVisibleLineCount(int32_t index, int32_t count);
  void SetVisibleStartLine(int32_t index, int32_t line);
  int32_t GetVisibleStartLine(int32_t index);
  int32_t GetLineCount(int32_t index);
  int32_t GetProcessedLineCount(int32_t index);
  int32_t GetTotalLineCount(int32_t index);
  int32_t GetLineHeight(int32_t index);
  int32_t GetEventSetLocalYPosition(int32_t index);
  void AddEventSetLocalYPosition(int32_t index, int32_t amount);
  void InsertText(int32_t index, const std::string& text, int32_t inlineX);
  void SetFontColor(int32_t index, uint32_t argb);

  bool CheckEventSetIndex(int32_t index) const;
  // The set of a valid index, else null; for the modules and tests.
  SEventSet* GetEventSet(int32_t index) const {
    return CheckEventSetIndex(index) ? m_slots[size_t(index)] : nullptr;
  }
  static int32_t GetCommandId(const std::string& word);
  // Text lines made so far and those waiting in the pool.
  size_t GetTextMadeCount() const { return m_texts.size(); }

 private:
  int32_t RegisterParsedSet(SEventSet* set);
  int32_t RegisterCinemaFile(const std::string& fileName);
  int32_t RegisterText(const std::string& script, bool fromString);
  void ResetEventSet(SEventSet& set);
  void ReleaseEventSet(SEventSet* set);
  void RunNextCommand(int32_t index, SEventSet& set);
  void RunCommand(int32_t index, SEventSet& set, int32_t id, bool closing,
                  const SEventScriptCommand& command);
  void InsertLine(SEventSet& set, bool centre, int32_t inlineX);
  void StartLine(SEventSet& set, bool centre);
  void ClearText(SEventSet& set);
  void MakeNextButton(SEventSet& set, int32_t type);
  void RelayoutEventSet(SEventSet& set);
  void AppendName(SEventSet& set, const std::string& name);
  void ShowLineText(SEventSet& set);
  IFeatureText* AcquireText();
  void ReleaseText(IFeatureText* text);
  bool IsSameSet(int32_t index, const SEventSet* set) const;

  IFeatureTextSource& m_textSource;
  IEventAtlasSignals* m_atlas = nullptr;
  IEventCamera* m_camera = nullptr;
  IScriptPacketSenders* m_senders = nullptr;
  IMonsterNames* m_monsterNames = nullptr;
  Clock m_milliseconds;
  Clock m_frameStep;
  std::vector<SEventSet*> m_slots;
  // The empty slots, lowest first, and the number of sets in the others.
  std::set<size_t> m_emptySlots;
  size_t m_setCount = 0;
  CListBound m_setBound{"Event scripts playing", kMaxEventSets};
  CDynamicPool<SEventSet> m_setPool;
  std::vector<std::unique_ptr<IFeatureText>> m_texts;
  std::vector<IFeatureText*> m_freeTexts;
  ScriptCallbackPtr m_interfaceWindow;
  std::string m_leftTimeFormat;
};
