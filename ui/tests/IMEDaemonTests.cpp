// The input method end to end: a desktop session of the test's own with the input-method daemon and
// its Korean engine; keys go through the game's input context, compose a syllable, open the hanja
// candidate list, which the scripts read page by page, and the chosen candidate lands in the edit text.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "core/CodePage.h"
#include "tests/WaitUntil.h"
#include "tests/python_harness/PythonHarness.h"
#include "ui/PythonIME.h"
#include "ui/tests/IBusSession.h"

namespace {

// Every answer of the daemon is awaited up to the hang limit: the engine loads its dictionary on first use,
// slowly under load, and a key not answered in time would go to the game uncomposed.
constexpr int32_t kAnswerMs = qv_test::kHangLimitMs;

class CEvents : public IIMEApplication {
 public:
  std::string log;
  void RunIMEUpdate() override {}
  void RunIMETabEvent() override {}
  void RunIMEReturnEvent() override { log += "R"; }
  void RunIMEChangeCodePage() override { log += "C"; }
  void RunIMEOpenCandidateListEvent() override { log += "O"; }
  void RunIMECloseCandidateListEvent() override { log += "X"; }
  void RunIMEOpenReadingWndEvent() override {}
  void RunIMECloseReadingWndEvent() override {}
};

class ImeDaemon : public testing::Test {
 protected:
  void SetUp() override {
    const std::string missing = CIBusSession::MissingPrograms();
    if (!missing.empty()) GTEST_SKIP() << missing;
    CIME::ResetForTest();
    ResetCodePageForTest();
    SetActiveCodePage(65001);
    PythonHarnessInitialize();
    ASSERT_NE(initime(), nullptr);
    // The engine starts in its Latin mode unless its settings say otherwise.
    ASSERT_TRUE(m_session.SetEngineSetting("org.freedesktop.ibus.engine.hangul", "initial-input-mode", "'hangul'"));
    std::string reason;
    ASSERT_TRUE(m_session.Start(&reason)) << reason;
    // The window layer starts its own text input (and its own input context) with the video.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_StartTextInput();
    m_ime = std::make_unique<CPythonIME>();
    m_ime->SetApplication(&m_events);
    m_ime->BindWindow(reinterpret_cast<void*>(1), true, kAnswerMs);
    ASSERT_TRUE(m_ime->Input().HasDaemon());
    EXPECT_FALSE(SDL_IsTextInputActive()) << "two input contexts would take the same keys";
    // The daemon starts the engine (and the settings service it waits for) on the first request; now
    // and then that start outlasts the request, and the next request finds it running.
    bool engine = false;
    for (int attempt = 0; attempt < 3 && !engine; ++attempt)
      engine = m_ime->Input().Context()->SetEngine("hangul", kAnswerMs);
    ASSERT_TRUE(engine);
    ASSERT_EQ(m_ime->Input().Context()->GetEngineLanguage(), "ko");
    Deliver();
    CIME& ime = m_ime->IME();
    ime.EnableCaptureInput();
    ime.SetMax(200);
  }
  void TearDown() override {
    m_ime.reset();
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    m_session.Stop();
    CIME::ResetForTest();
    ResetCodePageForTest();
  }

  // Sends the keys (press and release) and delivers everything they brought about, in order.
  void Type(std::initializer_list<std::pair<int32_t, SDL_Scancode>> keys) {
    for (const auto& [sym, scancode] : keys) {
      for (uint32_t type : {uint32_t(SDL_KEYDOWN), uint32_t(SDL_KEYUP)}) {
        SDL_Event e{};
        e.type = type;
        e.key.type = type;
        e.key.keysym.sym = sym;
        e.key.keysym.scancode = scancode;
        m_ime->Input().OnSdlEvent(e);
      }
    }
    ASSERT_TRUE(m_ime->Input().Context()->WaitForKeys(kAnswerMs)) << "the daemon did not answer every key";
    Deliver();
  }
  void Deliver() {
    m_ime->Input().Poll();
    while (m_ime->Input().DeliverNext()) {
    }
  }

  CIBusSession m_session;
  CEvents m_events;
  std::unique_ptr<CPythonIME> m_ime;
};

TEST_F(ImeDaemon, HangulComposesAndHanjaCandidatesReachTheScript) {
  CIME& ime = m_ime->IME();
  EXPECT_TRUE(ime.IsUiLessMode());
  EXPECT_EQ(LanguageOfLayout(ime.GetKeyboardLayoutId()), 0x0412u);
  Type({{'g', SDL_SCANCODE_G}, {'k', SDL_SCANCODE_K}, {'s', SDL_SCANCODE_S}});
  ASSERT_EQ(CIME::GetComposition(), u"\uD55C") << "the engine stayed in its Latin mode: " << ime.GetText(false);
  EXPECT_EQ(ime.GetText(false), "\xED\x95\x9C");
  EXPECT_TRUE(CIME::GetEditText().empty());

  // The hanja key opens the candidate list; the scripts read the page, the second page after paging.
  Type({{SDLK_F9, SDL_SCANCODE_F9}});
  EXPECT_NE(m_events.log.find('O'), std::string::npos) << m_events.log;
  EXPECT_TRUE(RunPythonTestText(R"py(
import ime

def page():
    return [ime.GetCandidate(i) for i in range(ime.GetCandidateCount())]

first = page()
assert len(first) > 1, first
assert ime.GetCandidateSelection() == -1  # Korean lists show no selection
for text, length in first:
    assert text.startswith("@9999") and len(text) > 5 and length >= 1, (text, length)
    assert 0x4E00 <= ord(text[5]) <= 0x9FFF or 0xF900 <= ord(text[5]) <= 0xFAFF, text
)py",
                                "ime_hanja_first_page.py"));
  std::string firstPage;
  ime.GetCandidate(0, &firstPage);
  const int32_t pageSize = ime.GetCandidateCount();

  Type({{SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN}});
  std::string secondPage;
  ime.GetCandidate(0, &secondPage);
  EXPECT_NE(secondPage, firstPage);
  EXPECT_GE(pageSize, ime.GetCandidateCount());
  EXPECT_TRUE(RunPythonTestText(R"py(
import ime
assert ime.GetCandidateCount() >= 1
assert ime.GetCandidate(10) == ("", 0)
)py",
                                "ime_hanja_second_page.py"));

  // Choosing the first of the second page commits it into the edit text and closes the list.
  m_events.log.clear();
  Type({{'1', SDL_SCANCODE_1}});
  EXPECT_NE(m_events.log.find('X'), std::string::npos) << m_events.log;
  EXPECT_EQ(ime.GetCandidateCount(), 0);
  EXPECT_EQ(CIME::GetCompositionLength(), 0);
  const std::u16string text = CIME::GetEditText();
  ASSERT_EQ(text.size(), 1u);
  EXPECT_EQ(ime.GetText(false), secondPage.substr(5, ime.GetText(false).size()));

  // Keys the engine does not take come back behind what it committed: the syllable, then the space.
  Type({{'d', SDL_SCANCODE_D}, {'k', SDL_SCANCODE_K}, {'s', SDL_SCANCODE_S}, {' ', SDL_SCANCODE_SPACE}});
  EXPECT_EQ(CIME::GetEditText(), text + u"\uC548 ");
  EXPECT_EQ(CIME::GetCompositionLength(), 0);
}

}  // namespace

namespace {

// The game's message pump posts one message for each event the input method says is new and delivers
// one event per message. An engine the desktop chose before the game started is reported at start,
// before the pump asks: it must still get its message, or every later event would wait one behind and
// the last key typed (Return, here) would never arrive.
TEST_F(ImeDaemon, EventsQueuedAtStartGetTheirMessages) {
  ASSERT_TRUE(m_session.SetGlobalEngine("hangul"));
  m_ime.reset();
  CIME::ResetForTest();
  m_ime = std::make_unique<CPythonIME>();
  m_ime->SetApplication(&m_events);
  m_ime->BindWindow(reinterpret_cast<void*>(1), true, kAnswerMs);
  CIME& ime = m_ime->IME();
  ime.EnableCaptureInput();
  ime.SetMax(200);
  CIMEInput& input = m_ime->Input();
  size_t messages = input.Poll();
  for (const auto& [sym, scancode] : {std::pair<int32_t, SDL_Scancode>{'1', SDL_SCANCODE_1}, {SDLK_RETURN, SDL_SCANCODE_RETURN}})
    for (uint32_t type : {uint32_t(SDL_KEYDOWN), uint32_t(SDL_KEYUP)}) {
      SDL_Event e{};
      e.type = e.key.type = type;
      e.key.keysym.sym = sym;
      e.key.keysym.scancode = scancode;
      messages += input.OnSdlEvent(e);
    }
  ASSERT_TRUE(input.Context()->WaitForKeys(kAnswerMs));
  messages += input.Poll();
  for (size_t i = 0; i < messages; ++i) EXPECT_TRUE(input.DeliverNext());
  EXPECT_EQ(input.QueuedEvents(), 0u) << "events left without a message";
  EXPECT_EQ(ime.GetText(false), "1");
  EXPECT_NE(m_events.log.find('C'), std::string::npos) << "the engine's language reached the scripts: " << m_events.log;
  ASSERT_FALSE(m_events.log.empty());
  EXPECT_EQ(m_events.log.back(), 'R') << m_events.log;
}

}  // namespace
