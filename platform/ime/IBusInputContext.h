#pragma once
// An input context of the desktop's input-method daemon, for a client that draws the preedit text, the
// lookup table and the auxiliary text itself. Keys go to the daemon asynchronously; the daemon's answers
// and its signals are dispatched by Pump() on the caller's thread, and keys the input method did not take
// come back in the order they were sent. Everything runs on the thread that connected.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace ime {

struct SKeyEvent {
  uint32_t keyval = 0;   // X key symbol
  uint32_t keycode = 0;  // hardware key code (the kernel's)
  uint32_t state = 0;    // modifier mask; kReleaseMask for a release
};
inline constexpr uint32_t kShiftMask = 1u << 0;
inline constexpr uint32_t kControlMask = 1u << 2;
inline constexpr uint32_t kMod1Mask = 1u << 3;  // Alt
inline constexpr uint32_t kReleaseMask = 1u << 30;

struct SLookupTable {
  uint32_t pageSize = 0;
  uint32_t cursor = 0;
  bool cursorVisible = false;
  std::vector<std::u32string> candidates;
};

// Per character of the preedit text: 1 for the part being converted (highlighted), 0 otherwise.
struct SPreedit {
  std::u32string text;
  std::vector<uint8_t> attributes;
  uint32_t cursor = 0;
  bool visible = false;
};

class IInputContextListener {
 public:
  virtual ~IInputContextListener() = default;
  virtual void OnCommitText(const std::u32string& text) = 0;
  virtual void OnPreedit(const SPreedit& preedit) = 0;
  virtual void OnLookupTable(const SLookupTable& table, bool visible) = 0;
  virtual void OnAuxiliaryText(const std::u32string& text, bool visible) = 0;
  // A key the input method did not take (or handed back), in the order the keys were sent.
  virtual void OnKeyNotTaken(const SKeyEvent& key) = 0;
  // The engine behind the context changed; its language is a locale name ("ko", "zh_CN"), empty for none.
  virtual void OnEngineChanged(const std::string& name, const std::string& language) = 0;
};

class CIBusInputContext {
 public:
  // Connects to the daemon (the address of IBUS_ADDRESS or the desktop's) and makes an input context with
  // the given capabilities. Null, with the reason, when no daemon answers within the time-out.
  static std::unique_ptr<CIBusInputContext> Connect(const std::string& clientName, bool drawsCandidates,
                                                    int32_t timeoutMs, std::string* reason);
  ~CIBusInputContext();
  CIBusInputContext(const CIBusInputContext&) = delete;
  CIBusInputContext& operator=(const CIBusInputContext&) = delete;

  void SetListener(IInputContextListener* listener) { m_listener = listener; }
  void ProcessKey(const SKeyEvent& key);
  void FocusIn();
  void FocusOut();
  void Reset();
  void SetCursorLocation(int32_t x, int32_t y, int32_t width, int32_t height);
  // Switches the desktop's engine (waits for the answer within the time-out).
  bool SetEngine(const std::string& name, int32_t timeoutMs);
  // The current engine's name and language (empty when none).
  std::string GetEngineName() const { return m_engineName; }
  std::string GetEngineLanguage() const { return m_engineLanguage; }
  // Dispatches whatever the daemon sent; never blocks.
  void Pump();
  // Pumps until every key sent has been answered, or the time-out passed; true when none is left.
  bool WaitForKeys(int32_t timeoutMs);

  struct SState;

 private:
  CIBusInputContext() = default;
  void QueryEngine();
  void DeliverAnsweredKeys();

  friend struct SState;
  std::unique_ptr<SState> m_state;
  IInputContextListener* m_listener = nullptr;
  struct SPendingKey {
    SKeyEvent key;
    bool answered = false;
    bool taken = false;
  };
  std::deque<std::shared_ptr<SPendingKey>> m_keys;
  std::string m_engineName, m_engineLanguage;
};

}  // namespace ime
