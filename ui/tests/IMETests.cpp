#include <gtest/gtest.h>

#include "core/CodePage.h"
#include "ui/IME.h"

namespace {

class CRecordingSink : public IIMEEventSink {
 public:
  bool OnKeyDown(uint32_t code, int64_t) override {
    keys.push_back(code);
    if (code == 13) return ++returns, true;
    if ((code == 9 || code == 27) && capturing) return true;
    return false;
  }
  void OnUpdate() override { ++updates; }
  void OnChangeCodePage() override { ++codePageChanges; }
  void OnOpenCandidateList() override {}
  void OnCloseCandidateList() override {}
  void OnOpenReadingWnd() override {}
  void OnCloseReadingWnd() override {}
  void OnTab() override {}
  void OnReturn() override {}
  void OnEscape() override {}
  std::vector<uint32_t> keys;
  int updates = 0, returns = 0, codePageChanges = 0;
  bool capturing = true;
};

class EditBuffer : public testing::Test {
 protected:
  void SetUp() override {
    CIME::ResetForTest();
    ResetCodePageForTest();
    m_ime.SetEventSink(&m_sink);
    m_ime.AttachToWindow(reinterpret_cast<void*>(1));
    m_ime.EnableCaptureInput();
    m_ime.SetMax(1000);
  }
  void TearDown() override {
    CIME::ResetForTest();
    ResetCodePageForTest();
  }
  void Type(const std::u16string& units) {
    for (char16_t u : units) m_ime.OnChar(u, 0);
  }
  static std::u16string Text() { return CIME::GetEditText(); }

  CRecordingSink m_sink;
  CIME m_ime;
};

TEST_F(EditBuffer, LimitsByBytesAndByShownBytes) {
  m_ime.SetMax(0);
  Type(u"a");
  EXPECT_EQ(Text(), u"");
  m_ime.SetMax(20);
  m_ime.SetUserMax(5);
  const std::string tagged = "ab|cFF112233cd|r";
  m_ime.SetText(tagged.data(), int32_t(tagged.size()));
  m_ime.MoveEnd();
  Type(u"x");
  EXPECT_EQ(Text(), u"ab|cFF112233cd|rx");
  Type(u"y");
  EXPECT_EQ(Text(), u"ab|cFF112233cd|rx");
  // Bytes are counted in UTF-8: two Hangul syllables take six.
  CIME::ResetForTest();
  m_ime.EnableCaptureInput();
  m_ime.SetMax(6);
  m_ime.SetUserMax(0);
  Type(u"\uD55C\uAE00\uB9D0");
  EXPECT_EQ(Text(), u"\uD55C\uAE00");
}

// A letter beyond the first plane (an emoji) is typed as its two surrogates, one character message each:
// it is kept whole, counted whole against the limit and deleted whole.
TEST_F(EditBuffer, EmojiAreTypedKeptAndDeletedWhole) {
  Type(u"a\U0001F600b");
  EXPECT_EQ(Text(), u"a\U0001F600b");
  Type(u"\b\b");
  EXPECT_EQ(Text(), u"a");
  // Four bytes in UTF-8: with room for three more, neither half goes in.
  m_ime.SetMax(4);
  Type(u"\U0001F600");
  EXPECT_EQ(Text(), u"a");
  m_ime.SetMax(5);
  Type(u"\U0001F600");
  EXPECT_EQ(Text(), u"a\U0001F600");
}

TEST_F(EditBuffer, BarsAreTypedEscapedAndDeletedTogether) {
  Type(u"a|");
  EXPECT_EQ(Text(), u"a||");
  Type(u"\b");
  EXPECT_EQ(Text(), u"a");
  const std::string span = "x|cFF00FF00cd|r";
  m_ime.SetText(span.data(), int32_t(span.size()));
  m_ime.MoveEnd();
  Type(u"\b");  // right after the closing "r": the whole span goes
  EXPECT_EQ(Text(), u"x");
  EXPECT_EQ(CIME::GetCursorPosition(), 1);
}

TEST_F(EditBuffer, CaretMovesOverSpansAsUnits) {
  const std::string text = "ab|cFF00FF00cd|ref";
  m_ime.SetText(text.data(), int32_t(text.size()));
  m_ime.MoveHome();
  m_ime.MoveRight();
  m_ime.MoveRight();
  m_ime.MoveRight();  // over the whole span
  EXPECT_EQ(CIME::GetCursorPosition(), 4);
  m_ime.MoveLeft();
  EXPECT_EQ(CIME::GetCursorPosition(), 2);
  m_ime.DeleteForward();
  EXPECT_EQ(Text(), u"abef");
  m_ime.SetCursorPosition(1);
  EXPECT_EQ(CIME::GetCursorPosition(), 1);
  m_ime.SetCursorPosition(99);
  EXPECT_EQ(CIME::GetCursorPosition(), 4);
  m_ime.MoveEnd();
  m_ime.DeleteForward();
  m_ime.MoveRight();
  EXPECT_EQ(Text(), u"abef");
}

// A character outside the basic plane is two units; the caret and the deletions take both.
TEST_F(EditBuffer, SurrogatePairsMoveAndDeleteWhole) {
  const std::string text = "a\xF0\x9F\x98\x80" "b\xF0\x9F\x8E\xB2";  // a, grinning face, b, die
  m_ime.SetText(text.data(), int32_t(text.size()));
  ASSERT_EQ(Text(), u"a\U0001F600b\U0001F3B2");
  m_ime.MoveHome();
  m_ime.MoveRight();
  m_ime.MoveRight();
  Type(u"x");
  EXPECT_EQ(Text(), u"a\U0001F600xb\U0001F3B2");
  m_ime.MoveLeft();
  m_ime.MoveLeft();
  Type(u"y");
  EXPECT_EQ(Text(), u"ay\U0001F600xb\U0001F3B2");
  m_ime.DeleteForward();
  EXPECT_EQ(Text(), u"ayxb\U0001F3B2");
  m_ime.MoveEnd();
  Type(u"\b");
  EXPECT_EQ(Text(), u"ayxb");
  // A text cut at the unit limit never keeps half a pair.
  std::string longText(size_t(CIME::kMaxUnits - 1), 'z');
  longText += "\xF0\x9F\x98\x80";
  m_ime.SetText(longText.data(), int32_t(longText.size()));
  EXPECT_EQ(Text(), std::u16string(size_t(CIME::kMaxUnits - 1), u'z'));
}

// Setting a new text overwrites the old one (a password) in the buffer that held it.
TEST_F(EditBuffer, NewTextOverwritesTheOldInMemory) {
  const std::string secret = "correct horse battery";
  m_ime.SetText(secret.data(), int32_t(secret.size()));
  const char16_t* buffer = CIME::GetEditText().data();
  m_ime.SetText("", 0);
  ASSERT_EQ(CIME::GetEditText().data(), buffer) << "the buffer is kept for the next text";
  for (size_t i = 0; i < secret.size(); ++i) EXPECT_EQ(buffer[i], u'\0') << i;
}

TEST_F(EditBuffer, CharacterFilters) {
  m_ime.SetNumberMode();
  Type(u"1a2");
  EXPECT_EQ(Text(), u"12");
  m_ime.SetStringMode();
  m_ime.AddExceptKey(u'#');
  Type(u"#\x01\x7Fz");
  EXPECT_EQ(Text(), u"12z");
}

TEST_F(EditBuffer, PastedAndComposedTextCannotOpenTags) {
  m_ime.EnablePaste(true);
  m_ime.SetClipboardSource([](std::string* out) {
    *out = "|Hitem:1|h[x]|h\r\n|cFF000000";
    return true;
  });
  m_ime.PasteTextFromClipboard();
  EXPECT_EQ(Text(), u"||Hitem:1||h[x]||h||cFF000000");
  m_ime.SetText("", 0);
  m_ime.PasteString("a|r\tb");
  EXPECT_EQ(Text(), u"a||rb");
  SIMEComposition result;
  result.hasResult = true;
  result.result = u"|c\n\uD55C";
  m_ime.OnComposition(result);
  EXPECT_EQ(Text(), u"a||rb||c\uD55C");
  m_ime.EnablePaste(false);
  m_ime.PasteTextFromClipboard();
  EXPECT_EQ(Text(), u"a||rb||c\uD55C");
}

TEST_F(EditBuffer, CompositionAndTargetClause) {
  Type(u"ab");
  m_ime.MoveLeft();
  SIMEComposition message;
  message.hasComposition = true;
  message.composition = u"\u314E\u314F";
  message.hasAttributes = true;
  message.attributes = {0, 1, 1, 0};
  const int before = m_sink.updates;
  m_ime.OnComposition(message);
  EXPECT_EQ(m_sink.updates, before + 1);
  EXPECT_EQ(CIME::GetCompositionLength(), 2);
  EXPECT_EQ(CIME::GetTargetClauseStart(), 1);
  EXPECT_EQ(CIME::GetTargetClauseEnd(), 3);
  EXPECT_EQ(m_ime.GetText(false),
            "a\xE3\x85\x8E\xE3\x85\x8F"
            "b");
  message.attributes = {0, 2};
  m_ime.OnComposition(message);
  EXPECT_EQ(CIME::GetTargetClauseStart(), 2);
  EXPECT_EQ(CIME::GetTargetClauseEnd(), 2);
  m_ime.OnEndComposition();
  EXPECT_EQ(CIME::GetCompositionLength(), 0);
  // A composition past the limit is cancelled.
  m_ime.SetMax(3);
  m_ime.OnComposition(message);
  EXPECT_EQ(CIME::GetCompositionLength(), 0);
}

TEST_F(EditBuffer, TextWithMarkersBothWays) {
  SetActiveCodePage(949);
  const std::string text = "hi@0949\xC7\xD1@9999\xEA\xB8\x80";  // one marker per code page
  m_ime.SetText(text.data(), int32_t(text.size()));
  EXPECT_EQ(Text(), u"hi\uD55C\uAE00");
  EXPECT_EQ(m_ime.GetText(true), "hi@9999\xED\x95\x9C\xEA\xB8\x80");
  EXPECT_EQ(m_ime.GetText(false), "hi\xED\x95\x9C\xEA\xB8\x80");
  m_ime.SetText("abc", 3);
  EXPECT_EQ(m_ime.GetText(true), "abc");
  m_ime.SetText("", 0);
  EXPECT_EQ(Text(), u"");
  // A full buffer of three-byte characters comes back whole, marker included.
  m_ime.SetMax(1 << 20);
  for (int i = 0; i < CIME::kMaxUnits + 5; ++i) m_ime.OnChar(0xD55C, 0);
  EXPECT_EQ(Text().size(), size_t(CIME::kMaxUnits));
  EXPECT_EQ(m_ime.GetText(true).size(), size_t(5 + 3 * CIME::kMaxUnits));
  SetActiveCodePage(65001);
  EXPECT_EQ(m_ime.GetCodePageMarker(), "");
}

TEST_F(EditBuffer, KeysReachTheSinkFirst) {
  Type(u"\r");
  EXPECT_EQ(m_sink.returns, 1);
  EXPECT_EQ(Text(), u"");
  m_ime.DisableCaptureInput();
  m_sink.capturing = false;
  const int before = m_sink.updates;
  Type(u"\ra\t");
  EXPECT_EQ(m_sink.returns, 2);
  EXPECT_EQ(Text(), u"");
  EXPECT_EQ(m_sink.updates, before + 2);  // "a" and Tab, not the handled Return
  m_ime.SetLayoutCodePage(949);
  EXPECT_EQ(m_sink.codePageChanges, 1);
}

}  // namespace
