#pragma once
// The application's input-method object: it owns the one editor, receives the editor's events and hands
// them to the application, which passes them on to the window manager; and the script module "ime" that
// lets the interface scripts drive the editor.
#include <Python.h>

#include "core/Singleton.h"
#include "ui/IME.h"
#include "ui/IMEInput.h"

// The application's side of the editor's events.
class IIMEApplication {
 public:
  virtual ~IIMEApplication() = default;
  virtual void RunIMEUpdate() = 0;
  virtual void RunIMETabEvent() = 0;
  virtual void RunIMEReturnEvent() = 0;
  virtual void RunIMEChangeCodePage() = 0;
  virtual void RunIMEOpenCandidateListEvent() = 0;
  virtual void RunIMECloseCandidateListEvent() = 0;
  virtual void RunIMEOpenReadingWndEvent() = 0;
  virtual void RunIMECloseReadingWndEvent() = 0;
};

class CPythonIME : public IIMEEventSink, public CSingleton<CPythonIME> {
 public:
  CPythonIME();
  ~CPythonIME() override;

  void SetApplication(IIMEApplication* application) { m_application = application; }
  // Starts the desktop's input method (the daemon unless told not to, each of its answers awaited at most
  // answerMs) and attaches the editor to the window; the script function "Enable" attaches to the same
  // window again after "Disable".
  void BindWindow(void* window, bool useDaemon = true, int32_t answerMs = kIMEDaemonAnswerMs);
  void* GetWindow() const { return m_window; }
  CIME& IME() { return m_ime; }
  CIMEInput& Input() { return m_input; }

  // IIMEEventSink
  bool OnKeyDown(uint32_t code, int64_t lparam) override;
  void OnUpdate() override;
  void OnChangeCodePage() override;
  void OnOpenCandidateList() override;
  void OnCloseCandidateList() override;
  void OnOpenReadingWnd() override;
  void OnCloseReadingWnd() override;
  void OnTab() override;
  void OnReturn() override;
  void OnEscape() override {}

 private:
  CIME m_ime;
  CIMEInput m_input{&m_ime};
  IIMEApplication* m_application = nullptr;
  void* m_window = nullptr;
};

// Creates the module "ime" and places it in sys.modules; returns it (borrowed), or null.
PyObject* initime();
