#pragma once
// The client's store of chat text: the newest chat lines, the chat windows the interface lays them out
// in (chat sets, each with its position, height, line step, type filter and board state), the fading
// and placing of lines every frame, lines that appear after a delay, one whisper window per partner and
// the ignore list. It draws text only; frames, scroll bars and input fields belong to the scripts.
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/AbstractChat.h"
#include "core/Pool.h"
#include "core/Singleton.h"
#include "core/Utils.h"
#include "features/FeatureText.h"
#include "features/ScriptCallback.h"

class CWhisper {
 public:
  struct SChatLine {
    virtual ~SChatLine() = default;
    std::unique_ptr<IFeatureText> text;
  };

  // Lines a window keeps; the oldest go first. Anyone can whisper, so the conversation is bounded.
  static constexpr size_t kMaxLines = 300;

  CWhisper() = default;
  virtual ~CWhisper() = default;

  void ResetBox();
  void SetBoxSize(float width, float height);
  void SetPosition(float position);
  void Render(float x, float y);

  float GetWidth() const { return m_width; }
  float GetHeight() const { return m_height; }
  float GetScrollPosition() const { return m_scrollPosition; }
  const std::deque<SChatLine*>& GetLines() const { return m_lines; }

 private:
  friend class CPythonChat;

  float m_lineStep = 17.0f;
  float m_width = 300.0f;
  float m_height = 120.0f;
  float m_scrollPosition = 1.0f;
  std::deque<SChatLine*> m_lines;
  bool m_boxReset = false;
  // When the window was last made, written to or drawn (the chat's use count), and last drawn (steady
  // clock, nanoseconds): the chat lets the oldest window nobody looks at go when there are too many.
  uint64_t m_lastUse = 0;
  int64_t m_lastShown = 0;
  bool m_shown = false;
};

class CPythonChat : public CSingleton<CPythonChat>, public IAbstractChat {
 public:
  enum EChatType {
    CHAT_TYPE_TALKING,
    CHAT_TYPE_INFO,
    CHAT_TYPE_NOTICE,
    CHAT_TYPE_PARTY,
    CHAT_TYPE_GUILD,
    CHAT_TYPE_COMMAND,
    CHAT_TYPE_SHOUT,
    CHAT_TYPE_WHISPER,
    CHAT_TYPE_BIG_NOTICE,
    CHAT_TYPE_MONARCH_NOTICE,
    CHAT_TYPE_DICE_INFO,
    CHAT_TYPE_MAX_NUM,
  };
  enum EBoardState { BOARD_STATE_VIEW, BOARD_STATE_EDIT, BOARD_STATE_LOG };
  enum EWhisperType {
    WHISPER_TYPE_CHAT = 0,
    WHISPER_TYPE_GM = 5,
    WHISPER_TYPE_GLOBAL_SHOP_GREEN = 6,
    WHISPER_TYPE_GLOBAL_SHOP_BLUE = 7,
    WHISPER_TYPE_GLOBAL_SHOP_ORANGE = 8,
    WHISPER_TYPE_GLOBAL_SHOP_RED = 9,
    WHISPER_TYPE_SYSTEM = 255,
  };
  static constexpr size_t kMaxLines = 300;

  struct SChatLine {
    virtual ~SChatLine() = default;
    // The colour the line has in a chat set; sets from id 3 on share one record.
    SFloatColor& GetColorForSet(int32_t setId, SFloatColor& shared) {
      return setId >= 0 && setId < 3 ? colors[setId] : shared;
    }

    int32_t type = 0;
    int64_t timeStamp = 0;  // steady clock, nanoseconds
    SFloatColor colors[3];
    std::unique_ptr<IFeatureText> text;
  };

  struct SChatSet {
    int32_t x = 0, y = 0;
    int32_t height = 0;
    int32_t step = 17;
    float endPosition = 1.0f;
    int32_t boardState = BOARD_STATE_VIEW;
    std::vector<int32_t> modes = std::vector<int32_t>(CHAT_TYPE_MAX_NUM, 1);
    // The lines the set lays out and draws, oldest first; they belong to the store.
    std::vector<SChatLine*> showing;
  };

  struct SDelayedChat {
    int32_t type = 0;
    std::string text;
    int64_t due = 0;
  };

  using SteadyClock = std::function<int64_t()>;

  using CSingleton<CPythonChat>::Instance;
  using CSingleton<CPythonChat>::InstancePtr;

  // The text source must outlive the chat.
  explicit CPythonChat(IFeatureTextSource& textSource);
  ~CPythonChat() override;

  // Replaces the steady clock (nanoseconds); for tests.
  void SetSteadyClock(SteadyClock clock) { m_clock = std::move(clock); }

  void AppendChat(int32_t type, const char* text) override;
  void AppendChatWithDelay(int32_t type, const char* text, int32_t delayMs);

  int32_t CreateChatSet(int32_t id);
  void Update(int32_t id);
  void Render(int32_t id);
  void ArrangeShowingChat(int32_t id);
  void SetBoardState(int32_t id, int32_t state);
  void SetPosition(int32_t id, int32_t x, int32_t y);
  void SetHeight(int32_t id, int32_t height);
  void SetStep(int32_t id, int32_t step);
  void SetEndPos(int32_t id, float position);
  void EnableChatMode(int32_t id, int32_t type);
  void DisableChatMode(int32_t id, int32_t type);
  void ToggleChatMode(int32_t id, int32_t type);
  int32_t GetLineCount(int32_t id) const;
  int32_t GetVisibleLineCount(int32_t id) const;
  int32_t GetLineStep(int32_t id) const;
  int32_t GetFittingLineCount(int32_t id) const;
  void Close();

  void SetChatColor(int32_t type, uint32_t r, uint32_t g, uint32_t b);
  void ResetChatColors();
  uint32_t GetChatColor(int32_t type) const;

  // Whisper windows a chat keeps. Anyone can whisper: a new partner beyond these lets the window go
  // that has been closed (not drawn for a second) the longest; the oldest of all when every one is open.
  static constexpr size_t kMaxWhispers = 100;
  static constexpr int64_t kWhisperShownNs = 1000000000;

  void CreateWhisper(const std::string& name);
  void AppendWhisper(int32_t type, const std::string& name, const char* text);
  // Draws the partner's window (nothing without one) and counts it as open.
  void RenderWhisper(const std::string& name, float x, float y);
  void ClearWhisper(const std::string& name);
  CWhisper* GetWhisper(const std::string& name);
  void InitWhisper(IScriptCallback& object);

  void IgnoreCharacter(const std::string& name);
  bool IsIgnoreCharacter(const std::string& name) const;

  void ClearAll();

  // Read access for drawing checks and tests.
  const std::vector<SChatLine*>& GetStore() const { return m_lines; }
  const SChatSet* GetChatSet(int32_t id) const;
  const std::list<SDelayedChat>& GetDelayedChats() const { return m_delayed; }
  const std::map<std::string, CWhisper*>& GetWhispers() const { return m_whispers; }
  const SFloatColor& GetSharedSetColor() const { return m_sharedColor; }

 private:
  SChatSet* FindSet(int32_t id);
  const SChatSet* FindSet(int32_t id) const;
  SChatLine* AcquireLine();
  void ReleaseLine(SChatLine* line);
  void ReleaseWhisper(CWhisper* whisper);
  void DropOldestWhisper();
  // Counts the window as used now.
  void TouchWhisper(const std::string& name, CWhisper& whisper);
  void AppendWhisperLine(CWhisper& whisper, int32_t type, const char* text);
  void UpdateViewState(int32_t id, SChatSet& set);
  void UpdateEditState(int32_t id, SChatSet& set);
  void UpdateLogState(int32_t id, SChatSet& set);
  void PlaceLine(SChatLine& line, const SFloatColor& color, float x, float y);
  void SetChatMode(int32_t id, int32_t type, int mode);
  void DestroyPools();

  IFeatureTextSource& m_textSource;
  SteadyClock m_clock;
  // Oldest first. Vectors rather than linked lists: a steady stream of chat then allocates nothing.
  std::vector<SChatLine*> m_lines;
  std::vector<SChatLine*> m_collected;  // scratch of the arrangement
  std::map<int32_t, SChatSet> m_sets;
  std::map<std::string, CWhisper*> m_whispers;
  uint64_t m_whisperUses = 0;
  // The windows' names by their last use, oldest first: the window to let go is found without a walk
  // over all of them.
  std::map<uint64_t, std::string> m_whispersByUse;
  std::set<std::string> m_ignored;
  std::list<SDelayedChat> m_delayed;
  SFloatColor m_colors[CHAT_TYPE_MAX_NUM];
  SFloatColor m_sharedColor{1.0f, 0.0f, 0.0f, 1.0f};

  CDynamicPool<SChatLine> m_linePool;
  CDynamicPool<CWhisper> m_whisperPool;
  CDynamicPool<CWhisper::SChatLine> m_whisperLinePool;
};

// The item-link mark-up of the link part of a hyperlink ("item:vnum:flags:socket0:socket1:socket2" and
// attribute pairs), with the item's display name; empty when the text is no item link or the item is
// unknown.
std::string GetChatLinkFromHyperlink(const std::string& link);
