#pragma once
// The editor's input method on this desktop: an input context of the input-method daemon that hands its
// composition, candidate list and reading to the game (UI-less mode), or, where no daemon answers, the
// window layer's own text input, which gives the composition and the result only.
//
// Everything the input method reports becomes a queued event, delivered one at a time in the window's
// message order: the message pump asks OnSdlEvent and Poll how many events are new, posts one message
// for each, and hands each message to DeliverNext. Events queued between those calls (at start, say)
// count as new at the next call, so none waits behind a message that was never posted.
#include <SDL2/SDL_events.h>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "platform/ime/IBusInputContext.h"
#include "ui/IME.h"

// The daemon's key of an SDL key event (keyval 0 when it has none).
ime::SKeyEvent IBusKeyFromSdl(const SDL_KeyboardEvent& key);
// The character a key the input method did not take types (0 for none); backspace, tab, return and
// escape give their control codes.
uint32_t CharacterOfKey(const ime::SKeyEvent& key);

// How long the game waits for each answer of the input-method daemon.
inline constexpr int32_t kIMEDaemonAnswerMs = 2000;

class CIMEInput : public IIMEBackend, private ime::IInputContextListener {
 public:
  enum : uint32_t { kCandidateElementId = 1, kReadingElementId = 2 };

  explicit CIMEInput(CIME* ime);
  ~CIMEInput() override;
  CIMEInput(const CIMEInput&) = delete;
  CIMEInput& operator=(const CIMEInput&) = delete;

  // Connects to the daemon (unless told not to); otherwise uses the window layer's text input and says
  // so once in the error log. True with the daemon. A key the daemon has not answered within timeoutMs
  // is the game's.
  bool Start(bool useDaemon = true, int32_t timeoutMs = kIMEDaemonAnswerMs);
  bool HasDaemon() const { return m_context != nullptr; }
  ime::CIBusInputContext* Context() { return m_context.get(); }

  // Events queued since the last call: by the SDL event, by what arrived from the daemon, and by
  // anything else that queued one in between.
  size_t OnSdlEvent(const SDL_Event& event);
  size_t Poll();
  // Runs the oldest queued event; false when none is queued.
  bool DeliverNext();
  size_t QueuedEvents() const { return m_events.size(); }

  // IIMEBackend
  SKeyboardLayout GetKeyboardLayout() override { return m_layout; }
  bool HasInputContext() override { return m_enabled; }
  bool GetOpenStatus() override { return m_context != nullptr && !m_engine.empty(); }
  uint32_t GetConversionMode() override { return m_conversion; }
  void SetConversionMode(uint32_t mode) override { m_conversion = mode; }
  void EnableContext(bool enable) override;
  void CancelComposition() override;
  bool ReadCandidateList(SCandidateList*) override { return false; }
  bool ReadReadingString(std::u16string*, int32_t*) override { return false; }
  bool ActivateUiLess() override { return m_context != nullptr; }
  void DeactivateUiLess() override {}
  SUIElement GetUIElement(uint32_t id) override;
  bool GetCompartmentValue(EIMECompartment compartment, int32_t* value) override;
  bool IsInputProcessorActive() override { return !m_engine.empty(); }
  void SetCaretRect(int32_t x, int32_t y, int32_t width, int32_t height) override;

 private:
  class CCandidateElement;
  class CReadingElement;

  // ime::IInputContextListener
  void OnCommitText(const std::u32string& text) override;
  void OnPreedit(const ime::SPreedit& preedit) override;
  void OnLookupTable(const ime::SLookupTable& table, bool visible) override;
  void OnAuxiliaryText(const std::u32string& text, bool visible) override;
  void OnKeyNotTaken(const ime::SKeyEvent& key) override;
  void OnEngineChanged(const std::string& name, const std::string& language) override;

  void Queue(std::function<void()> event) { m_events.push_back(std::move(event)); }
  // The events not yet counted by OnSdlEvent or Poll, now counted.
  size_t TakeNewEvents();
  void QueueComposition(const std::u16string& text, const std::vector<uint8_t>& attributes);

  CIME* m_ime;
  std::unique_ptr<ime::CIBusInputContext> m_context;
  std::unique_ptr<CCandidateElement> m_candidates;
  std::unique_ptr<CReadingElement> m_reading;
  std::deque<std::function<void()>> m_events;
  // Queued events already counted (a message is posted for each).
  size_t m_announced = 0;
  SKeyboardLayout m_layout;
  std::string m_engine;
  uint32_t m_conversion = kIMEConversionNative;
  bool m_enabled = true;
  bool m_composing = false;
  int32_t m_answerMs = kIMEDaemonAnswerMs;
  bool m_tableShown = false;
  bool m_readingShown = false;
  // The caret box the daemon was last told (screen coordinates); none yet.
  std::array<int32_t, 4> m_caretRect{-1, -1, -1, -1};
};
