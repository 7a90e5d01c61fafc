// Keyboard layouts, candidate pages and reading strings: the rules over their tables, the editor's
// notifications over a scripted input method, and UI-less elements.
#include <gtest/gtest.h>

#include "core/CodePage.h"
#include "ui/IME.h"
#include "ui/IMELayout.h"

namespace {

std::vector<std::u16string> Words(int count, size_t length) {
  std::vector<std::u16string> words;
  for (int i = 0; i < count; ++i) words.push_back(std::u16string(length, char16_t(u'A' + i % 26)));
  return words;
}

TEST(KeyboardLayoutRules, RecognisedChineseInputMethods) {
  struct Case {
    uint32_t hkl;
    const char* file;
    uint32_t version;
    bool getReadingString;
    bool uiLess;
    uint32_t id0;
  } cases[] = {
      {0xE0080404, "TINTLGNT.IME", 0x05010000, false, false, 0x05010404},  // listed file, listed version
      {0xE0080404, "tintlgnt.ime", 0x05010000, false, false, 0x05010404},  // names compare without case
      {0xE0080404, "TINTLGNT.IME", 0x05050000, false, false, 0},           // version not listed
      {0xE00E0804, "MSSCIPYA.IME", 0x05030000, false, false, 0x05030804},
      {0xE00E0804, "MSSCIPYA.IME", 0x05010000, false, false, 0},           // 5.1 is only for 0x0404
      {0xE00E0804, "OTHER.IME", 0x09000000, true, false, 0x09000804},      // its own reading query: any version
      {0xE0010404, "TINTLGNT.IME", 0x05010000, false, false, 0},           // a layout not in the list
      {0xE0010404, "", 0, false, true, 0x07000404},                        // UI-less, Traditional Chinese
      {0xE0120412, "", 0, false, true, 0},                                 // UI-less, Korean
  };
  for (const Case& c : cases) {
    SKeyboardLayout layout;
    layout.hkl = c.hkl;
    layout.imeFile = c.file;
    layout.imeFileVersion = c.version;
    layout.imeFileVersionLow = 0x1234;
    layout.hasGetReadingString = c.getReadingString;
    const auto id = ComputeImeId(layout, c.uiLess);
    EXPECT_EQ(id.first, c.id0) << std::hex << c.hkl << " " << c.file;
    EXPECT_EQ(id.second, c.id0 == 0 ? 0u : c.uiLess ? 0u : 0x1234u) << std::hex << c.hkl;
  }
}

TEST(KeyboardLayoutRules, PrivateReadingWindowCommandsAndPinyinNames) {
  EXPECT_TRUE(IsSwallowedPrivateNotify(0x04020404, 2));
  EXPECT_FALSE(IsSwallowedPrivateNotify(0x04020404, 16));
  EXPECT_TRUE(IsSwallowedPrivateNotify(0x05010404, 27));
  EXPECT_FALSE(IsSwallowedPrivateNotify(0x05010404, 1));
  EXPECT_FALSE(IsSwallowedPrivateNotify(0, 1));
  EXPECT_TRUE(IsOtherMakerPinyin("sogoupy.ime"));
  EXPECT_TRUE(IsOtherMakerPinyin("GOOGLEPINYIN2.IME"));
  EXPECT_FALSE(IsOtherMakerPinyin("SOGOUPY.IME.bak"));
}

TEST(KeyboardLayoutRules, LanguagesOfLocalesAndTheirCodePages) {
  struct Case {
    const char* locale;
    uint32_t language, codePage;
  } cases[] = {{"ko", 0x0412, 949},   {"ko_KR.UTF-8", 0x0412, 949}, {"zh_CN", 0x0804, 936},
               {"zh_TW", 0x0404, 950}, {"ja", 0x0411, 932},         {"ru_RU", 0x0419, 1251},
               {"en", 0x0409, 1252},   {"kok", 0x0409, 1252},       {"", 0x0409, 1252}};
  for (const Case& c : cases) {
    EXPECT_EQ(LanguageIdOfLocale(c.locale), c.language) << c.locale;
    EXPECT_EQ(AnsiCodePageOfLanguage(LanguageIdOfLocale(c.locale)), c.codePage) << c.locale;
  }
}

TEST(CandidatePages, SimplifiedChineseFitsWordsOnALineAroundTheSelection) {
  struct Case {
    size_t wordLength;
    uint32_t selection;
    uint32_t imeId;
    int32_t size, selected;
    char16_t first;
  } cases[] = {
      {5, 0, 0x05030804, 6, 0, u'A'},  // six words of five (and a space each) fill 36
      {5, 7, 0x05030804, 6, 1, u'G'},  // the selection on the second line starts the page there
      {5, 7, 0, 6, -1, u'G'},          // unrecognised input method: no selection shown
      {1, 3, 0x05030804, 10, 3, u'A'}, // short words: at most ten
      {1, 12, 0x05030804, 10, 2, u'K'},
      {40, 1, 0x05030804, 1, 0, u'B'}, // a word longer than the line stands alone
  };
  for (const Case& c : cases) {
    SCandidateList list;
    list.candidates = Words(20, c.wordLength);
    list.selection = c.selection;
    list.pageSize = 9;
    const SCandidatePage page = MakeCandidatePage(list, 0xE00E0804, c.imeId, false);
    EXPECT_EQ(page.pageSize, c.size) << c.wordLength << "/" << c.selection;
    EXPECT_EQ(page.selection, c.selected) << c.wordLength << "/" << c.selection;
    EXPECT_EQ(page.entries[0][0], c.first) << c.wordLength << "/" << c.selection;
    EXPECT_EQ(page.count, 20);
  }
}

TEST(CandidatePages, OtherLanguagesPageByTheList) {
  SCandidateList list;
  list.candidates = Words(25, 2);
  list.candidates[18] = std::u16string(300, u'x');
  list.selection = 20;
  list.pageStart = 10;
  list.pageSize = 12;
  // Japanese: pages of nine from the selection, at most ten entries, cut to 255 units.
  SCandidatePage page = MakeCandidatePage(list, 0xE0010411, 0, false);
  EXPECT_EQ(page.pageSize, 7);  // 18..24: what is left of the list
  EXPECT_EQ(page.selection, 2);
  EXPECT_EQ(page.entries[0].size(), kCandidateMaxUnits);
  EXPECT_TRUE(page.entries[7].empty());
  // UI-less lists bring their own page start.
  page = MakeCandidatePage(list, 0xE0010411, 0, true);
  EXPECT_EQ(page.pageSize, 10);
  EXPECT_EQ(page.selection, 10);
  // Korean shows no selection; nor does Traditional Chinese without a recognised input method.
  EXPECT_EQ(MakeCandidatePage(list, 0xE0010412, 0, false).selection, -1);
  EXPECT_EQ(MakeCandidatePage(list, 0xE0010404, 0, false).selection, -1);
  EXPECT_EQ(MakeCandidatePage(list, 0xE0010404, 0x05010404, false).selection, 2);
}

// ---- the editor over a scripted input method ----

class CScriptedBackend : public IIMEBackend {
 public:
  SKeyboardLayout layout;
  bool context = true, open = true;
  uint32_t conversion = kIMEConversionNative;
  SCandidateList list;
  std::u16string reading;
  bool uiLess = false;
  int32_t openClose = 1;
  bool openCloseIsInt = true;
  int cancels = 0;

  class CCandidates : public ITfCandidateListUIElement {
   public:
    std::vector<std::u16string> strings;
    uint32_t selection = 0, page = 0;
    std::vector<uint32_t> starts;
    bool GetSelection(uint32_t* v) override { return *v = selection, true; }
    bool GetCount(uint32_t* v) override { return *v = uint32_t(strings.size()), true; }
    bool GetCurrentPage(uint32_t* v) override { return *v = page, true; }
    bool GetPageIndex(std::vector<uint32_t>* v) override { return *v = starts, true; }
    bool GetString(uint32_t i, std::u16string* s) override { return *s = strings.at(i), true; }
  } candidates, secondCandidates;
  class CReading : public ITfReadingInformationUIElement {
   public:
    std::u16string text;
    uint32_t error = 0, max = 0;
    bool vertical = false;
    bool GetUpdatedFlags(uint32_t* v) override { return *v = 0, true; }
    bool GetMaxReadingStringLength(uint32_t* v) override { return *v = max, true; }
    bool GetErrorIndex(uint32_t* v) override { return *v = error, true; }
    bool IsVerticalOrderPreferred(bool* v) override { return *v = vertical, true; }
    bool GetString(std::u16string* s) override { return *s = text, true; }
  } readingElement;

  SKeyboardLayout GetKeyboardLayout() override { return layout; }
  bool HasInputContext() override { return context; }
  bool GetOpenStatus() override { return open; }
  uint32_t GetConversionMode() override { return conversion; }
  void SetConversionMode(uint32_t mode) override { conversion = mode; }
  void EnableContext(bool enable) override { context = enable; }
  void CancelComposition() override { ++cancels; }
  bool ReadCandidateList(SCandidateList* out) override { return *out = list, !list.candidates.empty(); }
  bool ReadReadingString(std::u16string* out, int32_t* error) override {
    *out = reading;
    *error = 1;
    return true;
  }
  bool ActivateUiLess() override { return uiLess; }
  void DeactivateUiLess() override {}
  SUIElement GetUIElement(uint32_t id) override {
    SUIElement e;
    if (id == 1) e.candidateList = &candidates;
    if (id == 2) e.readingInformation = &readingElement;
    if (id == 3) e.candidateList = &secondCandidates;
    return e;
  }
  bool GetCompartmentValue(EIMECompartment c, int32_t* v) override {
    if (c == EIMECompartment::OpenClose) return *v = openClose, openCloseIsInt;
    return *v = int32_t(conversion), true;
  }
  bool IsInputProcessorActive() override { return true; }
  void SetCaretRect(int32_t, int32_t, int32_t, int32_t) override {}
};

class CEventLog : public IIMEEventSink {
 public:
  std::string events;
  bool OnKeyDown(uint32_t, int64_t) override { return false; }
  void OnUpdate() override { events += "U"; }
  void OnChangeCodePage() override { events += "C"; }
  void OnOpenCandidateList() override { events += "O"; }
  void OnCloseCandidateList() override { events += "X"; }
  void OnOpenReadingWnd() override { events += "R"; }
  void OnCloseReadingWnd() override { events += "r"; }
  void OnTab() override {}
  void OnReturn() override {}
  void OnEscape() override {}
};

class Editor : public testing::Test {
 protected:
  void SetUp() override {
    CIME::ResetForTest();
    ResetCodePageForTest();
    m_ime.SetEventSink(&m_log);
    m_ime.SetBackend(&m_backend);
  }
  void Attach() {
    m_ime.AttachToWindow(reinterpret_cast<void*>(1));
    m_ime.EnableCaptureInput();
    m_ime.SetMax(100);
    m_log.events.clear();
  }
  void TearDown() override {
    m_ime.DetachFromWindow();
    CIME::ResetForTest();
  }
  CScriptedBackend m_backend;
  CEventLog m_log;
  CIME m_ime;
};

TEST_F(Editor, LayoutSwitchKeepsTheTextAndFollowsTheInputMethodState) {
  m_backend.layout.hkl = 0x0409;
  Attach();
  m_ime.OnChar('a', 0);
  // To a Korean input method: another code page, but what was typed stays.
  m_backend.layout.hkl = 0xE0010412;
  m_backend.layout.isIME = true;
  m_ime.OnInputLangChange();
  EXPECT_EQ(m_ime.GetText(false), "a");
  EXPECT_EQ(m_ime.GetCodePage(), 65001u);
  EXPECT_NE(m_log.events.find('C'), std::string::npos);
  EXPECT_EQ(m_ime.GetIMEState(), 1);
  m_backend.open = false;
  m_ime.OnNotify(CIME::IMN_SETOPENSTATUS, 0);
  EXPECT_EQ(m_ime.GetIMEState(), 0);
  // A Chinese input processor reports native (1) or alphanumeric (2) input.
  m_backend.layout.hkl = 0xE00E0804;
  m_ime.OnInputLangChange();
  EXPECT_TRUE(m_ime.IsChineseInputProcessor());
  EXPECT_EQ(m_ime.GetIMEState(), 1);
  m_backend.conversion = 0;
  m_ime.OnNotify(CIME::IMN_SETCONVERSIONMODE, 0);
  EXPECT_EQ(m_ime.GetIMEState(), 2);
  m_backend.context = false;
  m_ime.OnNotify(CIME::IMN_SETCONVERSIONMODE, 0);
  EXPECT_EQ(m_ime.GetIMEState(), 0);
}

TEST_F(Editor, CandidateNotificationsFillThePage) {
  m_backend.layout.hkl = 0xE0010412;
  m_backend.layout.isIME = true;
  Attach();
  m_backend.list.candidates = {u"\u97D3", u"\u6F22", u"\u9650"};
  m_backend.list.selection = 1;
  m_backend.list.pageSize = 9;
  EXPECT_EQ(m_ime.OnNotify(CIME::IMN_OPENCANDIDATE, 0), 0);
  EXPECT_EQ(m_log.events, "OU");
  EXPECT_EQ(m_ime.GetCandidateCount(), 3);
  EXPECT_EQ(m_ime.GetCandidateSelection(), -1);  // Korean
  std::string text;
  EXPECT_EQ(m_ime.GetCandidate(0, &text), 1);
  EXPECT_EQ(text, "@9999\xE9\x9F\x93");
  EXPECT_EQ(m_ime.GetCandidate(10, &text), 0);
  EXPECT_EQ(text, "");
  EXPECT_EQ(m_ime.GetCandidate(5, &text), 0);
  m_ime.OnNotify(CIME::IMN_CLOSECANDIDATE, 0);
  EXPECT_EQ(m_ime.GetCandidateCount(), 0);
  EXPECT_EQ(m_log.events, "OUXU");
  // With the system's windows the input method draws its own list: the interface is not told.
  m_ime.UseSystemIMEWindows(true);
  m_log.events.clear();
  m_ime.OnNotify(CIME::IMN_OPENCANDIDATE, 0);
  m_ime.OnNotify(CIME::IMN_CLOSECANDIDATE, 0);
  EXPECT_EQ(m_log.events, "UU");
  // Nothing while capture is off.
  m_ime.DisableCaptureInput();
  m_log.events.clear();
  m_ime.OnNotify(CIME::IMN_OPENCANDIDATE, 0);
  EXPECT_EQ(m_log.events, "");
}

TEST_F(Editor, ReadingStringsOfRecognisedInputMethods) {
  m_backend.layout.hkl = 0xE0080404;
  m_backend.layout.isIME = true;
  m_backend.layout.imeFile = "TINTLGNT.IME";
  m_backend.layout.imeFileVersion = 0x05010000;
  Attach();
  m_backend.reading = u"\u3105\u3106";
  // A private reading-window command of this input method is swallowed: no update.
  EXPECT_EQ(m_ime.OnNotify(CIME::IMN_PRIVATE, 16), 1);
  EXPECT_EQ(m_log.events, "R");
  EXPECT_EQ(m_ime.GetReading(), "@9999\xE3\x84\x85\xE3\x84\x86");
  EXPECT_EQ(m_ime.GetReadingError(), 1);
  m_backend.reading.clear();
  EXPECT_EQ(m_ime.OnNotify(CIME::IMN_PRIVATE, 3), 0);
  EXPECT_EQ(m_log.events, "RrU");
  EXPECT_EQ(m_ime.GetReading(), "");
  // An unrecognised Traditional Chinese input method shows no reading.
  m_backend.layout.hkl = 0xE0090404;
  m_backend.layout.imeFile = "OTHER.IME";
  m_backend.reading = u"\u3105";
  m_ime.OnInputLangChange();
  m_log.events.clear();
  m_ime.OnNotify(CIME::IMN_PRIVATE, 16);
  EXPECT_EQ(m_log.events, "U");
}

class UiLess : public Editor {
 protected:
  void SetUp() override {
    Editor::SetUp();
    m_backend.uiLess = true;
    m_backend.layout.hkl = 0xE0010411;
    m_backend.layout.isIME = true;
    Attach();
  }
};

TEST_F(UiLess, CandidateElementsArePagedAndCounted) {
  ASSERT_TRUE(m_ime.IsUiLessMode());
  auto& c = m_backend.candidates;
  c.strings = Words(25, 1);
  c.starts = {0, 9, 18};
  c.page = 1;
  c.selection = 12;
  bool show = true;
  ASSERT_TRUE(m_ime.UiLess().BeginUIElement(1, &show));
  EXPECT_FALSE(show);
  EXPECT_EQ(m_ime.GetCandidateCount(), 9);
  EXPECT_EQ(m_ime.GetCandidateSelection(), 3);
  std::string text;
  m_ime.GetCandidate(0, &text);
  EXPECT_EQ(text, "@9999J");  // the tenth word starts the second page
  // The last page runs to the list's end.
  c.page = 2;
  ASSERT_TRUE(m_ime.UiLess().UpdateUIElement(1));
  EXPECT_EQ(m_ime.GetCandidateCount(), 7);
  EXPECT_EQ(m_ime.UiLess().GetCandidateElementCount(), 1);
  // Two elements begun, one ended: the page stays until the second ends.
  m_backend.secondCandidates = c;
  ASSERT_TRUE(m_ime.UiLess().BeginUIElement(3, &show));
  m_log.events.clear();
  ASSERT_TRUE(m_ime.UiLess().EndUIElement(1));
  EXPECT_EQ(m_ime.GetCandidateCount(), 7);
  ASSERT_TRUE(m_ime.UiLess().EndUIElement(3));
  EXPECT_EQ(m_ime.GetCandidateCount(), 0);
  EXPECT_EQ(m_log.events, "X");
  // An id the input method does not know changes nothing.
  EXPECT_FALSE(m_ime.UiLess().BeginUIElement(9, &show));
  EXPECT_FALSE(m_ime.UiLess().EndUIElement(9));
  // While the editor is disabled the elements are not taken.
  m_ime.EnableIME(false);
  EXPECT_FALSE(m_ime.UiLess().BeginUIElement(1, &show));
  m_ime.EnableIME(true);
  EXPECT_TRUE(m_ime.UiLess().BeginUIElement(1, &show));
}

TEST_F(UiLess, ReadingElementsAndVerticalReadings) {
  auto& r = m_backend.readingElement;
  r.text = u"abc";
  r.error = 3;
  r.max = 4;
  bool show = true;
  ASSERT_TRUE(m_ime.UiLess().BeginUIElement(2, &show));
  EXPECT_EQ(m_ime.GetReading(), "@9999abc");
  EXPECT_EQ(m_ime.GetReadingError(), 3);
  EXPECT_EQ(m_log.events, "R");
  r.vertical = true;
  ASSERT_TRUE(m_ime.UiLess().UpdateUIElement(2));
  EXPECT_EQ(m_ime.GetCandidateSelection(), 2);
  EXPECT_EQ(m_ime.GetCandidateCount(), kCandidatePageSlots);
  std::string text;
  EXPECT_EQ(m_ime.GetCandidate(2, &text), 1);
  EXPECT_EQ(text, "@9999c");
  EXPECT_EQ(m_ime.GetCandidate(3, &text), 0);  // past the reading
  ASSERT_TRUE(m_ime.UiLess().EndUIElement(2));
  EXPECT_EQ(m_log.events, "RRr");
}

TEST_F(UiLess, ProfilesAndCompartmentsKeepTheState) {
  m_backend.openClose = 1;
  m_ime.UiLess().OnActivated(true, true, true, 0x0404);
  EXPECT_TRUE(m_ime.IsChineseInputProcessor());
  EXPECT_EQ(m_ime.GetIMEState(), 1);
  m_backend.conversion = 0;
  m_ime.UiLess().OnChange();
  EXPECT_EQ(m_ime.GetIMEState(), 2);
  // An inactive or non-keyboard activation is ignored.
  m_ime.UiLess().OnActivated(false, true, false, 0x0409);
  m_ime.UiLess().OnActivated(true, false, false, 0x0409);
  EXPECT_TRUE(m_ime.IsChineseInputProcessor());
  // A plain keyboard layout: no input method, and the interface hears of the language change.
  m_log.events.clear();
  m_ime.UiLess().OnActivated(true, true, false, 0x0409);
  EXPECT_FALSE(m_ime.IsChineseInputProcessor());
  EXPECT_EQ(m_ime.GetIMEState(), 0);
  EXPECT_NE(m_log.events.find('C'), std::string::npos);
  // An open state that is no integer leaves the state as it was.
  m_backend.openCloseIsInt = false;
  m_ime.SetIMEState(1);
  m_ime.UiLess().OnChange();
  EXPECT_EQ(m_ime.GetIMEState(), 1);
}

}  // namespace
