// The script module "ime" over the application's editor, and the editor's events on their way to the
// application.
#include <gtest/gtest.h>

#include "core/CodePage.h"
#include "tests/python_harness/PythonHarness.h"
#include "ui/PythonIME.h"

namespace {

// One letter per callback, in order of arrival, with 'W' for opening the reading window and 'w'
// for closing it. Tests compare the whole string, so an extra, lost or misplaced event fails them.
class CRecordingApplication : public IIMEApplication {
 public:
  std::string events;
  void RunIMEUpdate() override { events += "U"; }
  void RunIMETabEvent() override { events += "T"; }
  void RunIMEReturnEvent() override { events += "R"; }
  void RunIMEChangeCodePage() override { events += "C"; }
  void RunIMEOpenCandidateListEvent() override { events += "O"; }
  void RunIMECloseCandidateListEvent() override { events += "X"; }
  void RunIMEOpenReadingWndEvent() override { events += "W"; }
  void RunIMECloseReadingWndEvent() override { events += "w"; }
};

// Scripts passed to Run call the module, which works on the editor inside m_ime; what the editor
// reports comes back through m_application. Edit text and code page are static state that outlives
// m_ime, so they are reset on both sides of a test.
class ImeModule : public testing::Test {
 protected:
  void SetUp() override {
    CIME::ResetForTest();
    ResetCodePageForTest();
    PythonHarnessInitialize();
    // The module has to exist before a script can import it.
    ASSERT_NE(initime(), nullptr);
    m_ime = std::make_unique<CPythonIME>();
    m_ime->SetApplication(&m_application);
    testing::internal::CaptureStderr();
    m_ime->BindWindow(reinterpret_cast<void*>(1), false);
    m_log = testing::internal::GetCapturedStderr();
    // Whatever the binding itself raised is dropped, since the tests compare the log exactly.
    m_application.events.clear();
  }
  void TearDown() override {
    // The editor goes before the static state is reset, and before m_application, whose address it
    // was given.
    m_ime.reset();
    CIME::ResetForTest();
    ResetCodePageForTest();
  }
  ::testing::AssertionResult Run(const char* script) { return RunPythonTestText(script, "ime_test.py"); }

  CRecordingApplication m_application;
  std::unique_ptr<CPythonIME> m_ime;
  std::string m_log;
};

TEST_F(ImeModule, WithoutTheDaemonTheFallbackIsLoggedOnce) {
  EXPECT_NE(m_log.find("no input-method daemon"), std::string::npos) << m_log;
  // Equal first and last positions mean a single occurrence. With no occurrence both would be npos
  // and equal too, so the check above is needed as well.
  EXPECT_EQ(m_log.find("no input-method daemon"), m_log.rfind("no input-method daemon"));
  EXPECT_FALSE(m_ime->Input().HasDaemon());
  EXPECT_FALSE(m_ime->IME().IsUiLessMode());
}

// Rejected calls must also leave the settings alone: after SetMax("x") and SetMax() the limit is
// still 3, so "abc" fits and "d" is refused.
TEST_F(ImeModule, TheTableAndBadArguments) {
  // The filter script, step by step: number mode keeps "12" of "a1b2"; with x excepted, "xy|" adds
  // "y||", the bar being doubled; Home and Delete take the "1"; once the exception is cleared, x
  // goes in at position 1 and gives "2xy||".
  EXPECT_TRUE(Run(R"py(
import ime

NAMES = ["Enable", "Disable", "EnableCaptureInput", "DisableCaptureInput", "SetMax", "SetUserMax", "SetText",
         "GetText", "GetCodePage", "GetCandidateCount", "GetCandidate", "GetCandidateSelection", "GetReading",
         "GetReadingError", "EnableIME", "DisableIME", "GetInputMode", "SetInputMode", "SetNumberMode",
         "SetStringMode", "AddExceptKey", "ClearExceptKey", "MoveLeft", "MoveRight", "MoveHome", "MoveEnd",
         "SetCursorPosition", "Delete", "PasteString", "PasteBackspace", "PasteReturn", "PasteTextFromClipBoard",
         "EnablePaste"]

def test_every_function():
    assert len(NAMES) == 33
    for name in NAMES:
        assert callable(getattr(ime, name)), name

def test_bad_arguments_do_nothing():
    ime.EnableCaptureInput()
    ime.SetText("")
    ime.SetMax(3)
    for call in (lambda: ime.SetMax("x"), lambda: ime.SetMax(), lambda: ime.SetUserMax(1.5),
                 lambda: ime.SetText(5), lambda: ime.GetCandidate("0"), lambda: ime.AddExceptKey(None),
                 lambda: ime.SetCursorPosition("1"), lambda: ime.PasteString(7), lambda: ime.EnablePaste("1")):
        assert call() is None
    ime.PasteString("abc")
    ime.PasteString("d")
    assert ime.GetText() == "abc"

def test_queries_without_candidates():
    assert ime.GetCodePage() == 65001
    assert ime.GetCandidateCount() == 0
    assert ime.GetCandidateSelection() == -1
    assert ime.GetCandidate(10) == ("", 0)
    assert ime.GetCandidate(-1) == ("", 0)
    assert ime.GetReading() == ""
    assert ime.GetReadingError() == 0
    ime.SetInputMode(1)
    assert ime.GetInputMode() == 1

def test_filters_and_caret():
    ime.EnableCaptureInput()
    ime.SetMax(100)
    ime.SetText("")
    ime.SetNumberMode()
    ime.PasteString("a1b2")
    assert ime.GetText() == "12"
    ime.SetStringMode()
    ime.AddExceptKey(ord("x"))
    ime.PasteString("xy|")
    assert ime.GetText() == "12y||"
    ime.ClearExceptKey()
    ime.MoveHome()
    ime.Delete()
    ime.MoveEnd()
    ime.MoveLeft()
    ime.MoveRight()
    ime.SetCursorPosition(1)
    ime.PasteString("x")
    assert ime.GetText() == "2xy||"
)py"));
}

TEST_F(ImeModule, MarkersAndEvents) {
  // Under code page 65001 the marker is empty, so a different page must be active before the
  // script asks for one.
  SetActiveCodePage(949);
  // A text goes in marked @0949 and comes out marked @9999, because the result is UTF-8 whatever
  // the active page. The marker stands before the first non-ASCII character, not at the start, and
  // plain "abc" gets none even on request.
  EXPECT_TRUE(Run(R"py(
import ime

def test_marker_only_on_request_and_only_for_non_ascii():
    ime.EnableCaptureInput()
    ime.SetMax(100)
    ime.SetText("abc")
    assert ime.GetText(1) == "abc"
    ime.SetText("ab@0949\uD55C")
    assert ime.GetText(1).startswith("ab@9999"), ime.GetText(1)
    assert "@" not in ime.GetText()
    assert "@" not in ime.GetText(0)
)py"));
  // The script above set texts and may have left updates in the log.
  m_application.events.clear();
  // The caret functions raise no update; typing and pasting do.
  EXPECT_TRUE(Run(R"py(
import ime
ime.MoveLeft(); ime.MoveRight(); ime.MoveHome(); ime.MoveEnd(); ime.SetCursorPosition(0); ime.Delete()
)py"));
  EXPECT_EQ(m_application.events, "");
  EXPECT_TRUE(Run("import ime\nime.PasteBackspace()\nime.PasteString('q')\n"));
  // Two calls, two updates, although the caret was left at 0, where backspace has nothing to
  // remove: the update follows the key, not a change of text.
  EXPECT_EQ(m_application.events, "UU");
  // Return reaches the application even with capture off; Tab only while capturing.
  m_application.events.clear();
  EXPECT_TRUE(Run("import ime\nime.DisableCaptureInput()\nime.PasteReturn()\n"));
  // A handled Return brings no update after it, and switching the capture off raises nothing
  // either.
  EXPECT_EQ(m_application.events, "R");
  m_ime->IME().OnChar(9, 0);
  // From here the log is not cleared, so the letters add up. A Tab without capture adds an update
  // but no Tab event.
  EXPECT_EQ(m_application.events, "RU");
  m_ime->IME().EnableCaptureInput();
  m_ime->IME().OnChar(9, 0);
  // The captured Tab is used up by the application: it adds T and no second U.
  EXPECT_EQ(m_application.events, "RUT");
}

}  // namespace
