// The chat store, its chat sets (arrangement, the view, edit and log passes), delayed lines, whisper
// windows, the ignore list and item links, over texts of fixed metrics and a clock moved by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "features/PythonChat.h"
#include "features/tests/FeatureItems.h"
#include "features/tests/FeatureTestSupport.h"

namespace {

// Drives a CPythonChat through its public calls and reads back the store, the showing lists and
// what the fixed texts recorded: colour, position, layouts and renders. The fixture's clock counts
// nanoseconds and stands still unless a test adds to clock.now, so fades and delays depend on
// explicit steps followed by Update. Lines are numbered as they are appended, which lets the
// expected texts show which lines were kept and in what order. The link tests at the end need no
// chat, just an item table.
constexpr int64_t kSecond = 1'000'000'000;

class ChatTest : public testing::Test {
 protected:
  ChatTest() {
    // The lambda reads clock.now at each call, so moving the clock takes effect without setting it
    // again.
    chat.SetSteadyClock([this] { return clock.now; });
  }

  // Numbering runs on across calls and prefixes: two "talk" lines followed by a "shout" line give
  // talk0, talk1, shout2.
  void Append(int count, int32_t type = CPythonChat::CHAT_TYPE_TALKING, const std::string& prefix = "l") {
    for (int i = 0; i < count; ++i) chat.AppendChat(type, (prefix + std::to_string(appended++)).c_str());
  }
  // Texts come in list order, oldest first. The set must exist, as its pointer is not tested.
  std::vector<std::string> Showing(int32_t id) const {
    std::vector<std::string> texts;
    for (const CPythonChat::SChatLine* line : chat.GetChatSet(id)->showing)
      texts.push_back(line->text->GetText());
    return texts;
  }
  // Colours are packed with alpha in the top byte, so 0xFF8AFFF2 gives 0xFF.
  static uint8_t Alpha(const CPythonChat::SChatLine* line) {
    return uint8_t(Fixed(line->text).m_color >> 24);
  }

  SManualClock clock;
  CFixedTextSource texts;
  // Declared after texts because it is built on them: members are destroyed in reverse order, so
  // the chat goes while its texts still exist.
  CPythonChat chat{texts};
  int appended = 0;
};

TEST_F(ChatTest, StoreKeepsTheNewest300LinesAndRecyclesTheOldest) {
  chat.CreateChatSet(0);
  // Numbers l0 to l300, one more than the store holds, so l0 has to go.
  Append(301);
  ASSERT_EQ(chat.GetStore().size(), 300u);
  EXPECT_EQ(chat.GetStore().front()->text->GetText(), "l1");
  EXPECT_EQ(chat.GetStore().back()->text->GetText(), "l300");
  EXPECT_EQ(chat.GetLineCount(0), 300);
  // Once warm, further lines reuse the pooled lines and their texts.
  const int made = texts.m_created;
  Append(500);
  EXPECT_EQ(texts.m_created, made);
  EXPECT_EQ(chat.GetLineCount(0), 300);
}

TEST_F(ChatTest, ALineLeavingTheStoreLeavesEveryShowingList) {
  chat.CreateChatSet(0);
  chat.CreateChatSet(5);
  chat.SetBoardState(0, CPythonChat::BOARD_STATE_LOG);
  Append(300);
  // Kept as an address to recognise the line object later, whatever text it then carries.
  const CPythonChat::SChatLine* oldest = chat.GetStore().front();
  // l300 pushes l0 out of the store and so frees its line object. The append after it pushes out
  // l1 and takes that object for l301, which is why the lists must start at l2 and end with
  // oldest.
  Append(1);
  // The next line takes the released one from the pool; it must then be listed once only.
  Append(1);
  for (int32_t id : {0, 5}) {
    const auto& showing = chat.GetChatSet(id)->showing;
    ASSERT_EQ(showing.size(), 300u) << id;
    EXPECT_EQ(std::count(showing.begin(), showing.end(), oldest), 1) << id;
    EXPECT_EQ(showing.front()->text->GetText(), "l2");
    EXPECT_EQ(showing.back()->text->GetText(), "l301");
    EXPECT_EQ(showing.back(), oldest);
    // A set of the pointers is as large as the list only if no line is listed twice.
    EXPECT_EQ(std::set<const void*>(showing.begin(), showing.end()).size(), showing.size());
  }
}

TEST_F(ChatTest, UnknownSetsAnswerZeroAndStepsMustBePositive) {
  // Set 9 is not created in this test: queries must give 0, and Update and SetStep must return
  // without effect.
  EXPECT_EQ(chat.GetLineCount(9), 0);
  EXPECT_EQ(chat.GetVisibleLineCount(9), 0);
  EXPECT_EQ(chat.GetLineStep(9), 0);
  EXPECT_EQ(chat.GetFittingLineCount(9), 0);
  chat.Update(9);
  chat.SetStep(9, 5);

  EXPECT_EQ(chat.CreateChatSet(0), 0);
  chat.SetHeight(0, 100);
  EXPECT_EQ(chat.CreateChatSet(0), 0);
  EXPECT_EQ(chat.GetChatSet(0)->height, 100) << "a second creation keeps the set";
  for (int32_t step : {0, -3}) {
    chat.SetStep(0, step);
    // 17 is the step a new set starts with; 0 and -3 are refused and leave it in place.
    EXPECT_EQ(chat.GetLineStep(0), 17) << step;
  }
  chat.SetStep(0, 20);
  EXPECT_EQ(chat.GetLineStep(0), 20);
  // 100 / 20 whole steps plus one makes 6 lines.
  EXPECT_EQ(chat.GetFittingLineCount(0), 6);
  Append(3);
  chat.SetBoardState(0, CPythonChat::BOARD_STATE_EDIT);  // arranges and divides by the step
  chat.Update(0);
}

TEST_F(ChatTest, ExtremeSizesFromScriptsKeepTheArithmeticInRange) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max(), kMin = std::numeric_limits<int32_t>::min();
  chat.CreateChatSet(0);
  Append(10);
  // The fitting count is height / step + 1, so the largest height with a step of 1 would pass the
  // int32_t range if it were worked out in 32 bits. The smallest height tests the negative end.
  const std::pair<int32_t, int32_t> sizes[] = {{kMax, kMax}, {kMin, kMax}, {kMax, 1}, {kMin, 1}, {0, 1}};
  for (const auto& [height, step] : sizes) {
    chat.SetHeight(0, height);
    chat.SetStep(0, step);
    chat.SetPosition(0, kMax, kMin);
    for (int32_t state :
         {CPythonChat::BOARD_STATE_VIEW, CPythonChat::BOARD_STATE_EDIT, CPythonChat::BOARD_STATE_LOG}) {
      chat.SetBoardState(0, state);
      chat.Update(0);
      // Ten lines exist, so no size, however extreme, may list more.
      EXPECT_LE(chat.GetVisibleLineCount(0), 10) << height << " " << step;
    }
    chat.GetFittingLineCount(0);
  }
  chat.SetEndPos(0, 0.25f);
  // NaN fails ordinary range comparisons, so it needs refusing on its own; the 0.25 set before has
  // to survive.
  chat.SetEndPos(0, std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(chat.GetChatSet(0)->endPosition, 0.25f);
  chat.AppendWhisper(0, "ana", "x");
  CWhisper& whisper = *chat.GetWhisper("ana");
  // Nothing is expected of the results here: the calls just have to get through huge, negative,
  // NaN and zero sizes.
  for (float size : {1e30f, -1e30f, std::numeric_limits<float>::quiet_NaN(), 0.0f}) {
    whisper.SetBoxSize(size, size);
    whisper.SetPosition(size);
    whisper.Render(size, -size);
  }
}

struct SArrangeCase {
  const char* name;
  int32_t lines;
  int32_t height, step;
  float endPosition;
  std::vector<int32_t> disabled;  // types switched off; line i has type i % 3
  std::vector<std::string> expected;
};

TEST_F(ChatTest, ArrangementListsTheLinesThatFitEndingAtTheScrollPosition) {
  // A height of 51 with step 17 fits 51 / 17 + 1 = 4 lines. Of ten lines, the last one listed is
  // l9 at position 1, l6 at 0.5 and l4 at 0. In "filtered", type 1 removes l1, l4 and l7, and the
  // newest 34 / 17 + 1 = 3 of the rest are l6, l8 and l9.
  const SArrangeCase cases[] = {
      {"newest", 10, 51, 17, 1.0f, {}, {"l6", "l7", "l8", "l9"}},
      {"oldest page", 10, 51, 17, 0.0f, {}, {"l1", "l2", "l3", "l4"}},
      {"middle", 10, 51, 17, 0.5f, {}, {"l3", "l4", "l5", "l6"}},
      {"fewer lines than fit", 2, 100, 17, 1.0f, {}, {"l0", "l1"}},
      {"empty store", 0, 51, 17, 1.0f, {}, {}},
      {"filtered", 10, 34, 17, 1.0f, {1}, {"l6", "l8", "l9"}},
      {"all filtered", 6, 34, 17, 1.0f, {0, 1, 2}, {}},
  };
  for (const SArrangeCase& c : cases) {
    // ClearAll removes the set as well, so each case creates it again and restarts the numbering
    // at l0.
    chat.ClearAll();
    appended = 0;
    chat.CreateChatSet(0);
    for (int32_t i = 0; i < c.lines; ++i) Append(1, i % 3);
    chat.SetHeight(0, c.height);
    chat.SetStep(0, c.step);
    for (int32_t type : c.disabled) chat.DisableChatMode(0, type);
    chat.SetEndPos(0, 0.25f);  // a different position first, so that the next one arranges
    chat.SetEndPos(0, c.endPosition);
    chat.ArrangeShowingChat(0);
    EXPECT_EQ(Showing(0), c.expected) << c.name;
    EXPECT_EQ(chat.GetVisibleLineCount(0), int32_t(c.expected.size())) << c.name;
  }
}

TEST_F(ChatTest, TypeFiltersApplyAtArrangementButNotToNewLinesInViewState) {
  chat.CreateChatSet(0);
  chat.SetHeight(0, 200);
  Append(2, CPythonChat::CHAT_TYPE_TALKING, "talk");
  Append(1, CPythonChat::CHAT_TYPE_SHOUT, "shout");
  chat.DisableChatMode(0, CPythonChat::CHAT_TYPE_SHOUT);
  EXPECT_EQ(Showing(0), (std::vector<std::string>{"talk0", "talk1"}));
  // The count leaves out lines of switched-off types: three are stored, two are counted.
  EXPECT_EQ(chat.GetLineCount(0), 2);
  Append(1, CPythonChat::CHAT_TYPE_SHOUT, "shout");
  // The view state puts a new line on the list without looking at its type, so shout3 shows
  // although shouts are off.
  EXPECT_EQ(Showing(0), (std::vector<std::string>{"talk0", "talk1", "shout3"}));
  chat.ToggleChatMode(0, CPythonChat::CHAT_TYPE_SHOUT);
  // Switching shouts back on brings in shout2 and shout3 next to the two talk lines.
  EXPECT_EQ(chat.GetLineCount(0), 4);
  chat.ToggleChatMode(0, 11);  // outside the types: nothing changes
  chat.DisableChatMode(0, -1);
  EXPECT_EQ(chat.GetLineCount(0), 4);
  // In edit state every new line arranges the set, so the filter holds.
  chat.DisableChatMode(0, CPythonChat::CHAT_TYPE_SHOUT);
  chat.SetBoardState(0, CPythonChat::BOARD_STATE_EDIT);
  Append(1, CPythonChat::CHAT_TYPE_SHOUT, "shout");
  EXPECT_EQ(Showing(0), (std::vector<std::string>{"talk0", "talk1"}));
}

TEST_F(ChatTest, ViewStateFadesLinesAfterFiveSecondsOrFourNewerLines) {
  chat.CreateChatSet(0);
  chat.SetPosition(0, 10, 300);
  Append(1);
  const CPythonChat::SChatLine* first = chat.GetStore().front();
  chat.Update(0);
  EXPECT_EQ(Alpha(first), 0xFF);
  EXPECT_EQ(Fixed(first->text).m_y, 300 - 17) << "the newest line sits one step above the anchor";
  EXPECT_EQ(Fixed(first->text).m_x, 10);

  // Four seconds is still inside the five a line stays at full strength. The next second brings
  // its age to exactly five, where the fade begins.
  clock.now += 4 * kSecond;
  chat.Update(0);
  EXPECT_EQ(Alpha(first), 0xFF);
  clock.now += kSecond;
  chat.Update(0);
  EXPECT_NEAR(first->colors[0].a, 0.9f, 1e-6);
  // Starts at 1 because the update just above already took the first tenth off.
  int updates = 1;
  // The limit of 100 ends the loop should the line never leave the list. Alpha is about 0.109
  // after 21 updates and 0.098 after 22, where the line drops out.
  while (chat.GetVisibleLineCount(0) == 1 && updates < 100) {
    chat.Update(0);
    ++updates;
  }
  EXPECT_EQ(updates, 22) << "0.9^22 is the first power at or below 0.1";
  EXPECT_EQ(chat.GetVisibleLineCount(0), 0);
  EXPECT_EQ(chat.GetStore().size(), 1u) << "the line stays in the store";

  // Five lines at once: only the oldest, which has four newer ones, fades.
  Append(5);
  chat.Update(0);
  const auto& showing = chat.GetChatSet(0)->showing;
  ASSERT_EQ(showing.size(), 5u);
  EXPECT_NEAR(showing[0]->colors[0].a, 0.9f, 1e-6);
  for (size_t i = 1; i < 5; ++i) EXPECT_EQ(showing[i]->colors[0].a, 1.0f) << i;
  // The five lines stand at 215, 232, 249, 266 and 283, with the newest one step above the anchor
  // at 300.
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(Fixed(showing[i]->text).m_y, 300 - 17 * float(5 - i)) << i;
}

TEST_F(ChatTest, CloseMakesEveryListedLineFadeAtTheNextUpdate) {
  chat.CreateChatSet(0);
  chat.CreateChatSet(1);
  Append(2);
  // The clock has not moved and there are just two lines, so neither age nor newer lines could
  // start a fade; what follows must come from Close.
  chat.Close();
  chat.Update(0);
  for (const CPythonChat::SChatLine* line : chat.GetChatSet(0)->showing)
    EXPECT_NEAR(line->colors[0].a, 0.9f, 1e-6);
  EXPECT_EQ(chat.GetChatSet(0)->boardState, CPythonChat::BOARD_STATE_VIEW);
}

TEST_F(ChatTest, SetsFromId3ShareOneColourRecord) {
  chat.CreateChatSet(3);
  // Five lines give the oldest one four newer ones, which starts its fade without moving the
  // clock.
  Append(5);
  chat.Update(3);
  // The oldest line faded the shared record, and so every line of the set.
  EXPECT_NEAR(chat.GetSharedSetColor().a, 0.9f, 1e-6);
  // The lines' own records must stay at full alpha, or a fade in set 3 would show in sets that use
  // them.
  for (const CPythonChat::SChatLine* line : chat.GetStore()) EXPECT_EQ(line->colors[0].a, 1.0f);
  const uint32_t color = Fixed(chat.GetChatSet(3)->showing.back()->text).m_color;
  EXPECT_EQ(color, PackFloatColor(chat.GetSharedSetColor()));
  // The mask drops the faded alpha and leaves the red, green and blue bytes.
  EXPECT_EQ(color & 0x00FFFFFF, 0xFF0000u) << "red";
}

TEST_F(ChatTest, EditStateFadesTheTopOfAnOverfullList) {
  chat.CreateChatSet(0);
  chat.SetHeight(0, 17);  // two lines fit
  chat.SetBoardState(0, CPythonChat::BOARD_STATE_EDIT);
  chat.SetHeight(0, 68);
  Append(4);  // each line arranges: four fit under the new height
  // Setting the height does not arrange the list, so the four lines stay listed although only 17 /
  // 17 + 1 = 2 now fit. That is how the test gets an overfull list.
  chat.SetHeight(0, 17);
  ASSERT_EQ(chat.GetVisibleLineCount(0), 4);
  chat.Update(0);
  const auto& showing = chat.GetChatSet(0)->showing;
  const float expected[] = {0.9f, 0.925f, 0.95f, 0.975f};  // towards 0, 0.25, 0.5, 0.75 by a tenth
  for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(showing[i]->colors[0].a, expected[i], 1e-6) << i;

  // A list that fits recovers by 0.05 per update, up to 1.
  chat.SetHeight(0, 200);
  chat.Update(0);
  EXPECT_NEAR(showing[0]->colors[0].a, 0.95f, 1e-6);
  chat.Update(0);
  chat.Update(0);
  // Three recovering updates would take 0.975 to 1.125, so this also checks that alpha stops at 1.
  EXPECT_EQ(showing[3]->colors[0].a, 1.0f);
}

TEST_F(ChatTest, LogStateStacksLinesUpwardsFromTheNewest) {
  chat.CreateChatSet(1);
  chat.SetPosition(1, 5, 100);
  chat.SetBoardState(1, CPythonChat::BOARD_STATE_LOG);
  Append(3);
  // A minute is far beyond the five seconds after which the view state fades a line, so full alpha
  // afterwards shows the log ignores age.
  clock.now += 60 * kSecond;
  chat.Update(1);
  const auto& showing = chat.GetChatSet(1)->showing;
  ASSERT_EQ(showing.size(), 3u);
  // From the anchor at 100, each line sits one step of 17 higher: 83, 66, 49.
  EXPECT_EQ(Fixed(showing[2]->text).m_y, 83);
  EXPECT_EQ(Fixed(showing[1]->text).m_y, 66);
  EXPECT_EQ(Fixed(showing[0]->text).m_y, 49);
  // Index 1 because the lines are shown in set 1; the tests on set 0 read index 0.
  EXPECT_EQ(showing[0]->colors[1].a, 1.0f) << "no fading in the log";
  chat.Render(1);
  EXPECT_EQ(Fixed(showing[0]->text).m_renders, 1);
  EXPECT_FALSE(Fixed(showing[0]->text).m_clipped);
}

TEST_F(ChatTest, DelayedLinesAppearAtTheFirstUpdateOfASetOnceDue) {
  // Even a delay of 0 goes through the delayed list and waits for an update.
  chat.AppendChatWithDelay(CPythonChat::CHAT_TYPE_NOTICE, "now", 0);
  chat.AppendChatWithDelay(CPythonChat::CHAT_TYPE_NOTICE, "later", 1500);
  EXPECT_TRUE(chat.GetStore().empty());
  chat.Update(0);  // no set: nothing, not even the due line
  EXPECT_EQ(chat.GetDelayedChats().size(), 2u);

  chat.CreateChatSet(0);
  chat.Update(0);
  ASSERT_EQ(chat.GetStore().size(), 1u);
  EXPECT_EQ(chat.GetStore().front()->text->GetText(), "now");
  EXPECT_EQ(chat.GetStore().front()->type, CPythonChat::CHAT_TYPE_NOTICE);
  // One nanosecond short of 1500 ms, so the line must still wait. The single nanosecond added next
  // makes it due at exactly its time.
  clock.now += 1'499'999'999;
  chat.Update(0);
  EXPECT_EQ(chat.GetStore().size(), 1u);
  clock.now += 1;
  chat.Update(0);
  EXPECT_EQ(chat.GetStore().back()->text->GetText(), "later");
  EXPECT_TRUE(chat.GetDelayedChats().empty());
}

TEST_F(ChatTest, LineColoursComeFromTheTypeTable) {
  // Indexed by chat type, 0 to 10, as alpha, red, green, blue.
  const uint32_t expected[] = {0xFFFFFFFF, 0xFFFFC8C8, 0xFFFFE6BA, 0xFF8AFFF2, 0xFFE7D8FF, 0xFFA8FFD5,
                               0xFFA8FFD5, 0xFF4AE14A, 0xFFFFE6BA, 0xFFFFE6BA, 0xFFCC00CC};
  for (int32_t type = 0; type < 11; ++type) EXPECT_EQ(chat.GetChatColor(type), expected[type]) << type;
  for (int32_t type : {-1, 11, 255}) EXPECT_EQ(chat.GetChatColor(type), 0xFF0000FFu) << type;

  chat.CreateChatSet(0);
  Append(1, 11);
  chat.Update(0);
  EXPECT_EQ(Fixed(chat.GetStore().back()->text).m_color, 0xFF0000FFu) << "an unknown type is drawn blue";
  // Setting a colour for an unknown type is ignored, and type 11 keeps the blue fallback.
  chat.SetChatColor(11, 255, 255, 255);
  EXPECT_EQ(chat.GetChatColor(11), 0xFF0000FFu);
  chat.SetChatColor(CPythonChat::CHAT_TYPE_PARTY, 255, 0, 128);
  EXPECT_EQ(chat.GetChatColor(CPythonChat::CHAT_TYPE_PARTY), 0xFFFF0080u);
  chat.ClearAll();
  // ClearAll puts the built-in colours back, so a colour a script has set must be set again
  // afterwards.
  EXPECT_EQ(chat.GetChatColor(CPythonChat::CHAT_TYPE_PARTY), 0xFF8AFFF2u);
}

TEST_F(ChatTest, NoDefaultFontAppendsNothing) {
  chat.CreateChatSet(0);
  texts.m_hasFont = false;
  // Capturing starts right before the two appends, so the log holds what they report.
  testing::internal::CaptureStderr();
  Append(1);
  chat.AppendWhisper(CPythonChat::WHISPER_TYPE_CHAT, "ana", "hi");
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(chat.GetStore().empty());
  EXPECT_EQ(chat.GetVisibleLineCount(0), 0);
  EXPECT_NE(log.find("CPythonChat::AppendChat - CANNOT_FIND_DEFAULT_FONT"), std::string::npos) << log;
  EXPECT_NE(log.find("CWhisper::AppendChat - CANNOT_FIND_DEFAULT_FONT"), std::string::npos) << log;
  ASSERT_NE(chat.GetWhisper("ana"), nullptr) << "the window is made before the font is sought";
  EXPECT_TRUE(chat.GetWhisper("ana")->GetLines().empty());
}

// Sets, stored lines, whisper windows and the line pool go. A caller has to create its chat sets
// again before lines can show.
TEST_F(ChatTest, ClearAllKeepsTheIgnoreListAndTheDelayedLines) {
  chat.CreateChatSet(0);
  Append(3);
  chat.AppendWhisper(0, "bo", "x");
  chat.IgnoreCharacter("eve");
  chat.AppendChatWithDelay(0, "soon", 10);
  chat.ClearAll();
  EXPECT_TRUE(chat.GetStore().empty());
  EXPECT_EQ(chat.GetChatSet(0), nullptr);
  EXPECT_TRUE(chat.GetWhispers().empty());
  EXPECT_TRUE(chat.IsIgnoreCharacter("eve"));
  EXPECT_EQ(chat.GetDelayedChats().size(), 1u);
  const int made = texts.m_created;
  Append(1);
  EXPECT_EQ(texts.m_created, made + 1) << "the pooled lines were deleted";
}

// IgnoreCharacter works as a switch, so repeating it undoes it. Names are compared with their
// case, which makes "Eve" a different character.
TEST_F(ChatTest, IgnoringTwiceForgetsTheName) {
  chat.IgnoreCharacter("eve");
  EXPECT_TRUE(chat.IsIgnoreCharacter("eve"));
  EXPECT_FALSE(chat.IsIgnoreCharacter("Eve"));
  chat.IgnoreCharacter("eve");
  EXPECT_FALSE(chat.IsIgnoreCharacter("eve"));
}

// ---------------------------------------------------------------------------------------------------
// Whispers

TEST_F(ChatTest, WhisperLinesAreColouredByWhisperType) {
  // Types without a colour of their own, such as 3 and -1, fall back to white. The appends run in
  // this order in one window, so line i belongs to case i.
  const std::pair<int32_t, uint32_t> cases[] = {{0, 0xFFFFFFFF},   {5, 0xFFFFA100}, {6, 0xFF4CAF50},
                                                {7, 0xFF2196F3},   {8, 0xFFFB8C00}, {9, 0xFFFF5252},
                                                {255, 0xFFFFC8C8}, {3, 0xFFFFFFFF}, {-1, 0xFFFFFFFF}};
  for (const auto& [type, color] : cases) chat.AppendWhisper(type, "ana", "x");
  const auto& lines = chat.GetWhisper("ana")->GetLines();
  ASSERT_EQ(lines.size(), std::size(cases));
  for (size_t i = 0; i < lines.size(); ++i) {
    const CFixedText& text = Fixed(lines[i]->text);
    EXPECT_EQ(text.m_color, cases[i].second) << cases[i].first;
    EXPECT_TRUE(text.m_multiLine);
    EXPECT_EQ(text.m_limitWidth, 300.0f);
  }
}

TEST_F(ChatTest, WhisperWindowsKeepTheNewestLinesAndLayOutOnlyTheNewOne) {
  for (int i = 0; i < 300; ++i) chat.AppendWhisper(0, "ana", ("w" + std::to_string(i)).c_str());
  const CWhisper& whisper = *chat.GetWhisper("ana");
  const int made = texts.m_created;
  chat.AppendWhisper(0, "ana", "w300");
  ASSERT_EQ(whisper.GetLines().size(), CWhisper::kMaxLines);
  EXPECT_EQ(whisper.GetLines().front()->text->GetText(), "w1");
  EXPECT_EQ(whisper.GetLines().back()->text->GetText(), "w300");
  EXPECT_EQ(texts.m_created, made) << "the dropped line was reused";
  // One layout since it was made; laying out the whole window on each append would have raised
  // this count with every later line.
  EXPECT_EQ(Fixed(whisper.GetLines().front()->text).m_updates, 1) << "older lines are not laid out again";
}

TEST_F(ChatTest, WhisperWindowsAreCappedByLettingTheOldestClosedOneGo) {
  const size_t cap = CPythonChat::kMaxWhispers;
  auto name = [](size_t i) { return "p" + std::to_string(i); };
  for (size_t i = 0; i < cap; ++i) chat.AppendWhisper(0, name(i), "hi");
  // p0 is the oldest but the interface draws it: it is open. p1 was written to last: it is newer.
  chat.RenderWhisper(name(0), 0.0f, 0.0f);
  chat.AppendWhisper(0, name(1), "again");
  struct SCase {
    const char* label;
    int64_t later;     // nanoseconds after the window was drawn
    const char* gone;  // the window that makes room for the newcomer
  } cases[] = {
      {"the oldest closed window goes", 0, "p2"},
      {"and the next oldest", kSecond / 2, "p3"},
      {"an open window stays while closed ones remain", kSecond / 4, "p4"},
  };
  // Newcomers are named from p followed by the cap upwards, so they cannot match a window made
  // above.
  size_t newcomer = cap;
  for (const SCase& c : cases) {
    // The steps add up to 0, 0.5 and 0.75 seconds since p0 was drawn. That stays under the second
    // after which it would count as closed, so p2, p3 and p4 go instead.
    clock.now += c.later;
    chat.AppendWhisper(0, name(newcomer++), "new");
    EXPECT_EQ(chat.GetWhispers().size(), cap) << c.label;
    EXPECT_EQ(chat.GetWhisper(c.gone), nullptr) << c.label;
    EXPECT_NE(chat.GetWhisper(name(0)), nullptr) << c.label;
    EXPECT_NE(chat.GetWhisper(name(1)), nullptr) << c.label;
  }
  // A flood of partners keeps to the cap and reuses the windows and lines it let go; the window the
  // player looks at stays, and one not drawn for a second counts as closed and goes in its turn.
  clock.now += kSecond;
  // By now p0 was last drawn 1.75 seconds ago and counts as closed. Drawing p1 here, with the
  // clock standing still through the flood, keeps p1 open.
  chat.RenderWhisper(name(1), 0.0f, 0.0f);
  const int made = texts.m_created;
  for (size_t i = 0; i < 20000; ++i) chat.AppendWhisper(0, "flood" + std::to_string(i), "x");
  EXPECT_EQ(chat.GetWhispers().size(), cap);
  EXPECT_EQ(texts.m_created, made);
  EXPECT_NE(chat.GetWhisper(name(1)), nullptr);
  EXPECT_EQ(chat.GetWhisper(name(0)), nullptr);
}

struct SWhisperRenderCase {
  const char* name;
  float scroll;
  int rows;                                  // rows of every line
  std::vector<std::pair<int, float>> drawn;  // line index and its y, newest first
};

TEST_F(ChatTest, WhisperWindowDrawsFromTheBottomClippedToItsBox) {
  // The newest of the drawn lines ends at the box's bottom: 120 - 17 = 103 for one row, 120 - 3 *
  // 17 = 69 for three. Lines stack upwards until one crosses the top, so y = -16 is still drawn
  // with one pixel inside the box. The bottom line is 9, 7 and 5 at scroll 1, 0.5 and 0.
  const SWhisperRenderCase cases[] = {
      // 120 / 17 = 7 visible rows; ten single-row lines.
      {"newest", 1.0f, 1, {{9, 103}, {8, 86}, {7, 69}, {6, 52}, {5, 35}, {4, 18}, {3, 1}, {2, -16}}},
      {"oldest", 0.0f, 1, {{5, 103}, {4, 86}, {3, 69}, {2, 52}, {1, 35}, {0, 18}}},
      {"half", 0.5f, 1, {{7, 103}, {6, 86}, {5, 69}, {4, 52}, {3, 35}, {2, 18}, {1, 1}, {0, -16}}},
      {"wrapped", 1.0f, 3, {{9, 69}, {8, 18}, {7, -33}}},
  };
  for (const SWhisperRenderCase& c : cases) {
    // Gives each case an empty window; for the first case the name is unknown and the call does
    // nothing. Scroll position survives in a pooled window, which is why it is set again below.
    chat.ClearWhisper("ana");
    // Each line is as wide as the given number of rows of the 300-pixel box.
    const std::string text(size_t(c.rows) * 50, 'x');
    for (int i = 0; i < 10; ++i) chat.AppendWhisper(0, "ana", text.c_str());
    CWhisper& whisper = *chat.GetWhisper("ana");
    whisper.SetPosition(c.scroll);
    whisper.Render(20.0f, 0.0f);
    std::vector<std::pair<int, float>> drawn;
    // Walks from the newest line down, matching the order of the expected list.
    for (int i = 9; i >= 0; --i) {
      const CFixedText& line = Fixed(whisper.GetLines()[size_t(i)]->text);
      if (line.m_renders) {
        drawn.emplace_back(i, line.m_y);
        EXPECT_EQ(line.m_x, 20.0f);
        EXPECT_TRUE(line.m_clipped);
        EXPECT_EQ(line.m_clip.left, 20);
        EXPECT_EQ(line.m_clip.top, 0);
        // The clip box is the render position plus the window's size: 20 + 300 across and 0 + 120
        // down.
        EXPECT_EQ(line.m_clip.right, 320);
        EXPECT_EQ(line.m_clip.bottom, 120);
      }
      // Set back so that a text reused from the pool does not carry this case's count into the
      // next.
      Fixed(whisper.GetLines()[size_t(i)]->text).m_renders = 0;
    }
    EXPECT_EQ(drawn, c.drawn) << c.name;
  }
}

TEST_F(ChatTest, WhisperBoxAndScrollPositionStayWithAPooledWindow) {
  chat.CreateWhisper("ana");
  CWhisper* window = chat.GetWhisper("ana");
  EXPECT_EQ(window->GetWidth(), 300.0f);
  EXPECT_EQ(window->GetHeight(), 120.0f);
  chat.AppendWhisper(0, "ana", "x");
  window->SetBoxSize(200.0f, 80.0f);
  // Resizing the box also rewraps the lines already in it, not just those added later.
  EXPECT_EQ(Fixed(window->GetLines().front()->text).m_limitWidth, 200.0f);
  window->SetPosition(7.0f);
  // The scroll position is held between 0 and 1: 7 ends up as 1 and -1 as 0.
  EXPECT_EQ(window->GetScrollPosition(), 1.0f);
  window->SetPosition(-1.0f);
  EXPECT_EQ(window->GetScrollPosition(), 0.0f);
  chat.ClearWhisper("ana");
  EXPECT_EQ(chat.GetWhisper("ana"), nullptr);
  chat.ClearWhisper("ana");  // unknown now: nothing happens

  chat.AppendWhisper(0, "bo", "y");
  ASSERT_EQ(chat.GetWhisper("bo"), window) << "the window came back from the pool";
  // The new partner takes over the size and scroll position left by the last one, so an interface
  // that wants other values must set them itself.
  EXPECT_EQ(window->GetWidth(), 200.0f);
  EXPECT_EQ(window->GetScrollPosition(), 0.0f);
  ASSERT_EQ(window->GetLines().size(), 1u);
  EXPECT_EQ(Fixed(window->GetLines().front()->text).m_limitWidth, 200.0f);
}

TEST_F(ChatTest, InitWhisperMakesOneButtonPerWindowInNameOrder) {
  chat.AppendWhisper(0, "zed", "a");
  chat.CreateWhisper("amy");
  chat.CreateWhisper("Bob");
  chat.CreateWhisper("amy");
  CRecordingCallback object;
  chat.InitWhisper(object);
  // Capitals sort before small letters, so Bob comes before amy. Creating amy a second time adds
  // no second button.
  EXPECT_EQ(object.m_calls, (std::vector<std::string>{"MakeWhisperButton('Bob')", "MakeWhisperButton('amy')",
                                                      "MakeWhisperButton('zed')"}));
}

// ---------------------------------------------------------------------------------------------------
// Item links

TEST(ChatLinkTest, ItemLinksBecomeMarkUpWithTheItemsName) {
  CFeatureItems items({{1, "Sword"}, {0x2a, "Bow"}});
  // Fields are hexadecimal and written back in lower case, so 2A finds item 0x2a and returns as
  // 2a, while the unreadable zz becomes ffffffff. A complete attribute pair changes the colour
  // from f1e6c0 to ffc700. Too few fields, a prefix other than exactly "item" or an item not in
  // the table gives an empty string.
  const std::pair<const char*, std::string> cases[] = {
      {"item:1:0:0:0:0", "|cfff1e6c0|Hitem:1:0:0:0:0|h[Sword]|h|r"},
      {"item:1:0:0:0:0:a:10", "|cffffc700|Hitem:1:0:0:0:0:a:10|h[Sword]|h|r"},
      {"item:1:0:0:0:0:a", "|cfff1e6c0|Hitem:1:0:0:0:0|h[Sword]|h|r"},  // a lone attribute field
      {"item:2A:ff:1:2:3:1:-5:2:7", "|cffffc700|Hitem:2a:ff:1:2:3:1:-5:2:7|h[Bow]|h|r"},
      {"item::1:0:0:0:0", "|cfff1e6c0|Hitem:1:0:0:0:0|h[Sword]|h|r"},  // empty fields are dropped
      {"item:1:zz:0:0:0", "|cfff1e6c0|Hitem:1:ffffffff:0:0:0|h[Sword]|h|r"},
      {"item:1:0:0:0", ""},
      {"Item:1:0:0:0:0", ""},
      {"items:1:0:0:0:0", ""},
      {"item:3:0:0:0:0", ""},
      {"item:g:0:0:0:0", ""},
      {"", ""},
  };
  for (const auto& [link, expected] : cases) EXPECT_EQ(GetChatLinkFromHyperlink(link), expected) << link;
}

TEST(ChatLinkTest, LongAttributeListsAreCutAtTheLinkBuffer) {
  CFeatureItems items({{1, "Sword"}});
  std::string link = "item:1:0:0:0:0";
  // Each pair adds 21 characters, so the link runs to over 2100, far past the 255 that are kept.
  for (int i = 0; i < 100; ++i) link += ":ffffffff:-2147483648";
  const std::string markup = GetChatLinkFromHyperlink(link);
  // The link text lies between the two markers; adding 2 steps over "|H" itself.
  const size_t start = markup.find("|H") + 2, end = markup.find("|h[");
  EXPECT_EQ(end - start, 255u);
  // The attribute colour must hold even though the list was cut short.
  EXPECT_EQ(markup.substr(0, 10), "|cffffc700");
}

// The same link gives the Sword's markup above; here no CFeatureItems is alive to supply the name.
TEST(ChatLinkTest, NoItemTableMeansNoLink) { EXPECT_EQ(GetChatLinkFromHyperlink("item:1:0:0:0:0"), ""); }

}  // namespace
