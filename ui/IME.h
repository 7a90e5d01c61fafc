#pragma once
// The edit buffer behind every edit box: the edit text (tags included), the caret and the input-method
// composition, in UTF-16; limits by bytes and by shown characters; caret moves and deletions that take
// tag spans as whole units; pasting; and an event sink told after every change. There is one editor per
// process: the edit text, caret and composition are process-wide.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/IMEBackend.h"
#include "ui/IMEUiLess.h"

class IIMEEventSink {
 public:
  virtual ~IIMEEventSink() = default;
  // True when the key was handled (Tab, Return, Escape) and must not be inserted.
  virtual bool OnKeyDown(uint32_t code, int64_t lparam) = 0;
  virtual void OnUpdate() = 0;
  virtual void OnChangeCodePage() = 0;
  virtual void OnOpenCandidateList() = 0;
  virtual void OnCloseCandidateList() = 0;
  virtual void OnOpenReadingWnd() = 0;
  virtual void OnCloseReadingWnd() = 0;
  virtual void OnTab() = 0;
  virtual void OnReturn() = 0;
  virtual void OnEscape() = 0;
};

// What one composition message carries (the input-method backend fills it from the platform's events).
struct SIMEComposition {
  bool hasResult = false;
  std::u16string result;
  bool hasAttributes = false;
  std::vector<uint8_t> attributes;  // one per composition unit: 1 or 3 mark the target clause
  bool hasComposition = false;
  std::u16string composition;
};

class CIME {
 public:
  static constexpr int32_t kMaxUnits = 1024;

  CIME();
  virtual ~CIME();
  CIME(const CIME&) = delete;
  CIME& operator=(const CIME&) = delete;

  // Input-method notifications (the command of a notify message).
  enum : uint32_t {
    IMN_CHANGECANDIDATE = 0x0003,
    IMN_CLOSECANDIDATE = 0x0004,
    IMN_OPENCANDIDATE = 0x0005,
    IMN_SETCONVERSIONMODE = 0x0006,
    IMN_SETOPENSTATUS = 0x0008,
    IMN_PRIVATE = 0x000E,
  };

  void SetEventSink(IIMEEventSink* sink) { m_sink = sink; }
  // The platform's input method; null for none (typing still works, nothing is composed).
  void SetBackend(IIMEBackend* backend);
  // The window whose input the editor takes; the input-method code page becomes UTF-8.
  bool AttachToWindow(void* window);
  void DetachFromWindow();
  void EnableCaptureInput();
  void DisableCaptureInput();
  bool IsCaptureInput() const;
  void EnableIME(bool enable);
  bool IsIMEEnabled() const;
  void SetMax(int32_t maxBytes) { m_maxBytes = maxBytes; }
  void SetUserMax(uint32_t maxBytes) { m_userMax = maxBytes; }
  void SetNumberMode() { m_numberMode = 1; }
  void SetStringMode() { m_numberMode = 0; }
  void AddExceptKey(char16_t unit) { m_exceptKeys.push_back(unit); }
  void ClearExceptKey() { m_exceptKeys.clear(); }
  void EnablePaste(bool enable) { m_pasteEnabled = enable; }
  void UseSystemIMEWindows(bool use) { m_systemWindows = use; }
  bool IsUseSystemIMEWindows() const { return m_systemWindows; }
  // Where clipboard text comes from; returns false when there is none.
  void SetClipboardSource(std::function<bool(std::string*)> source) { m_clipboard = std::move(source); }
  // The code page of typed and pasted narrow text (UTF-8 for the platform's input).
  void SetLayoutCodePage(uint32_t codePage);

  void SetText(const char* bytes, int32_t length);
  // The text in the input-method code page with the composition at the caret; with a marker, the code
  // page's marker before the first byte of 0x80 or above.
  std::string GetText(bool withMarker) const;
  static int32_t GetCursorPosition();
  void SetCursorPosition(int32_t shown);
  void MoveLeft();
  void MoveRight();
  void MoveHome();
  void MoveEnd();
  void DeleteForward();
  static int32_t GetCompositionLength();
  static int32_t GetTargetClauseStart();
  static int32_t GetTargetClauseEnd();
  // The text drawing tells where it drew the caret box (window coordinates); the input method of the
  // attached window learns it.
  static void SetCaretRect(int32_t x, int32_t y, int32_t width, int32_t height);
  void PasteString(const char* text);
  void PasteTextFromClipboard();
  void SetInputMode(uint32_t mode);
  uint32_t GetInputMode() const;
  uint32_t GetCodePage() const;
  std::string GetCodePageMarker() const;

  // Message handlers. OnChar takes a character (a UTF-16 unit).
  int64_t OnChar(uint32_t code, int64_t lparam);
  int64_t OnStartComposition() { return 1; }
  int64_t OnComposition(const SIMEComposition& message);
  int64_t OnEndComposition();
  void CancelComposition();

  // Keyboard layouts and the input method's state.
  void CheckInputLocale();
  void CheckIMEState();
  void LoadIMEFile();
  int64_t OnInputLangChange();
  void OnLanguageChange();
  int64_t OnNotify(uint32_t command, int64_t value);
  uint32_t GetImeId(uint32_t index);
  uint32_t GetKeyboardLayoutId() const;
  int32_t GetIMEState() const;
  void SetIMEState(int32_t state);
  bool IsChineseInputProcessor() const;
  void SetChineseInputProcessor(bool on);
  bool IsUiLessMode() const { return m_uiLess.IsActive(); }
  CTsfUiLessMode& UiLess() { return m_uiLess; }

  // Candidates and the reading string.
  void ReadCandidateList();
  void ReadReadingString();
  void CloseCandidateList();
  void CloseReadingWindow();
  void StoreCandidatePage(const SCandidatePage& page);
  void StoreReading(const std::u16string& reading, int32_t errorIndex);
  void NotifyOpenCandidateList();
  void NotifyOpenReadingWnd();
  // Candidates on the current page (not in the whole list).
  int32_t GetCandidateCount() const;
  int32_t GetCandidateSelection() const;
  // "@9999" and the entry in UTF-8, and the entry's length in UTF-16 units; empty and 0 for an empty or
  // missing slot.
  int32_t GetCandidate(uint32_t index, std::string* out) const;
  std::string GetReading() const;
  int32_t GetReadingError() const;

  // The edit text and its length, for drawing and tests.
  static const std::u16string& GetEditText();
  static std::u16string GetComposition();
  // Empties the process-wide state.
  static void ResetForTest();

 private:
  bool InsertChar(char16_t unit);
  bool InsertString(const std::u16string& units);
  // Outside text (pastes, composition results) made safe to insert: bars escaped as typed ones are,
  // control characters, refused keys and (in number mode) non-digits dropped.
  std::u16string FilterOutsideText(const std::u16string& units) const;
  bool IsAllowedUnit(char16_t unit) const;
  bool IsOverLimit(const std::u16string& added) const;
  void Notify();

  int32_t m_maxBytes = 0;
  uint32_t m_userMax = 0;
  int32_t m_numberMode = 0;
  std::vector<char16_t> m_exceptKeys;
  bool m_pasteEnabled = false;
  bool m_systemWindows = false;
  uint32_t m_inputMode = 0;
  IIMEEventSink* m_sink = nullptr;
  IIMEBackend* m_backend = nullptr;
  CTsfUiLessMode m_uiLess{this};
  std::function<bool(std::string*)> m_clipboard;
};
