// The dialogue boxes: typing pace, line breaks, tags and their closing forms, waits, fades, the confirm
// countdown, buttons and callbacks, the outside services, and the registration rules; scripts are given
// as text, the clocks are moved by hand and texts have fixed metrics.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/CodePage.h"
#include "core/ErrorLog.h"
#include "features/PythonEventManager.h"
#include "features/tests/FeatureItems.h"
#include "features/tests/FeatureTestSupport.h"
#include "resource/TivorPackManager.h"
#include "resource/tests/PackTestSupport.h"

namespace {

// Plays four outside services at once and writes their calls into one list, so a test can check
// the order across services as well as the arguments. Monster name lookups are answered but not
// recorded.
class CRecordingServices : public IEventAtlasSignals,
                           public IEventCamera,
                           public IScriptPacketSenders,
                           public IMonsterNames {
 public:
  void AddSignalPoint(float x, float y) override { Record("AddSignalPoint", x, y); }
  void ShowAtlasWindow() override { m_calls.push_back("ShowAtlasWindow"); }
  void ClearAllSignalPoints() override { m_calls.push_back("ClearAllSignalPoints"); }
  void SetAtlasCenterPosition(int32_t x, int32_t y) override { Record("SetAtlasCenterPosition", x, y); }
  // This call has no blend time, so a 0 fills the last place of the shared text format.
  void SetEventCamera(const SEventCameraSetting& s) override { Camera("SetEventCamera", s, 0); }
  void BlendEventCamera(const SEventCameraSetting& s, float time) override {
    Camera("BlendEventCamera", s, time);
  }
  void SetDefaultCamera() override { m_calls.push_back("SetDefaultCamera"); }
  bool SendScriptAnswerPacket(uint8_t answer) override {
    Record("SendScriptAnswerPacket", answer, 0);
    return true;
  }
  bool SendScriptButtonPacket(uint32_t index) override {
    Record("SendScriptButtonPacket", index, 0);
    return true;
  }
  bool FindMonsterName(uint32_t vnum, std::string* name) override {
    // 101 is the one known monster. Other numbers return false and leave the output string
    // untouched.
    if (vnum != 101) return false;
    *name = "Wolf";
    return true;
  }

  std::vector<std::string> m_calls;

 private:
  void Record(const char* name, double a, double b) {
    char buffer[96];
    // %g drops trailing zeros, so 12.5 stays "12.5" and the integer 7 becomes "7". The expected
    // strings in the tests rely on this.
    std::snprintf(buffer, sizeof buffer, "%s(%g, %g)", name, a, b);
    m_calls.push_back(buffer);
  }
  void Camera(const char* name, const SEventCameraSetting& s, float time) {
    char buffer[256];
    // The order of the text is not the order of the script tag: rot and pitch come before
    // distance, and the time is last.
    std::snprintf(buffer, sizeof buffer, "%s(%g %g %g up %g view %g cross %g rot %g pitch %g dist %g, %g)",
                  name, s.x, s.y, s.z, s.up, s.view, s.cross, s.rot, s.pitch, s.distance, time);
    m_calls.push_back(buffer);
  }
};

// Holds one manager wired to recorders. The clocks are lambdas that read now and step at each
// call, so a test moves time by assigning those members. events is declared last: it is built
// after texts, which it takes in its constructor, and destroyed before the services it points to.
class EventBoxTest : public testing::Test {
 protected:
  EventBoxTest() {
    events.SetClocks([this] { return now; }, [this] { return step; });
    events.SetAtlasSignals(&services);
    events.SetEventCamera(&services);
    events.SetPacketSenders(&services);
    events.SetMonsterNames(&services);
    events.SetInterfaceWindow(window);
  }

  // Registers a script and, only if it was accepted, attaches the shared handler and a width of
  // 200. A refused script returns its negative index unchanged, so a test can check for it.
  int32_t Register(const std::string& script) {
    const int32_t index = events.RegisterEventSetFromString(script);
    if (index >= 0) {
      events.SetEventHandler(index, handler);
      events.SetEventSetWidth(index, 200);
    }
    return index;
  }
  // Dereferences the manager's pointer without a check, so the index must belong to a live box.
  CPythonEventManager::SEventSet& Set(int32_t index) { return *events.GetEventSet(index); }
  std::string Current(int32_t index) {
    CPythonEventManager::SEventSet& set = Set(index);
    return set.currentLine ? set.currentLine->GetText() : "<none>";
  }
  // Returns only lines already closed by a break. The line still being typed is read with Current.
  std::vector<std::string> Finished(int32_t index) {
    std::vector<std::string> lines;
    for (const auto& line : Set(index).lines) lines.push_back(line.text->GetText());
    return lines;
  }

  // Milliseconds, starting on a whole second, which the countdown tests need for their rounding.
  // The step of 17 is the time one frame adds.
  uint32_t now = 100'000;
  uint32_t step = 17;
  CFixedTextSource texts;
  CRecordingServices services;
  std::shared_ptr<CRecordingCallback> handler = std::make_shared<CRecordingCallback>();
  std::shared_ptr<CRecordingCallback> window = std::make_shared<CRecordingCallback>();
  CPythonEventManager events{texts};
};

// With the default letter delay of 10 and a step of 17, "a" costs 10 and leaves 7. Then "b" is
// typed, and 7 of its 10 are paid at once, leaving the delay of 3.
TEST_F(EventBoxTest, AFrameRunsCommandsWhileItHasTimeLeft) {
  const int32_t box = Register("abcdef");
  events.UpdateEventSet(box, 0, 0);
  EXPECT_EQ(Current(box), "ab") << "the first letter at once, the second with the 7 ms left";
  EXPECT_EQ(Set(box).delay, 3);
  events.UpdateEventSet(box, 0, 0);
  EXPECT_EQ(Current(box), "abcd") << "what was left of the delay is spent in the frame's first step";
  EXPECT_EQ(Set(box).delay, 3);

  // A step of 0 runs nothing; a fast letter delay types several letters a frame.
  step = 0;
  events.UpdateEventSet(box, 0, 0);
  EXPECT_EQ(Current(box), "abcd");
  const int32_t fast = Register("[DELAY value;2]abcdefghij");
  step = 17;
  events.UpdateEventSet(fast, 0, 0);
  // Letters fall at 0, 2, 4 and so on up to 16 ms, which makes nine within a step of 17. The tenth
  // would need 18.
  EXPECT_EQ(Current(fast), "abcdefghi");
}

// The default limit is 30, so 31 letters give one full finished line and one letter on the current
// line. Each break moves y down by a row of 16, hence 32 after two breaks. Both line counts leave
// out the line still being typed.
TEST_F(EventBoxTest, LinesBreakAtEnterAndAfterTheRestrictedCount) {
  const int32_t box = Register("ab[ENTER]" + std::string(31, 'x'));
  events.AllProcessEventSet(box);
  ASSERT_EQ(Finished(box), (std::vector<std::string>{"ab", std::string(30, 'x')}));
  EXPECT_EQ(Set(box).lines[0].yOffset, 0);
  EXPECT_EQ(Set(box).lines[1].yOffset, 16);
  EXPECT_EQ(Current(box), "x");
  EXPECT_EQ(Set(box).currentY, 32);
  EXPECT_EQ(events.GetProcessedLineCount(box), 2);
  EXPECT_EQ(events.GetLineCount(box), 2);
  EXPECT_TRUE(events.IsWait(box)) << "the end of the script waits";

  // The count is in bytes: a two-byte letter counts twice.
  const int32_t narrow = Register("\xc3\xa9\xc3\xa9x");
  events.SetRestrictedCount(narrow, 4);
  events.AllProcessEventSet(narrow);
  // The two letters use up all four bytes, so the break comes before "x" and splits neither
  // letter.
  EXPECT_EQ(Finished(narrow), (std::vector<std::string>{"\xc3\xa9\xc3\xa9"}));
}

TEST_F(EventBoxTest, DelayAndColourTagsHaveClosingForms) {
  // The frame step counts twice against a pending delay, once before and once in the first pass.
  const int32_t box = Register("[DELAY value;50]ab[/DELAY]cd");
  // Expected text and remaining delay after each frame. The first letter leaves 50 - 17 = 33. The
  // next frame takes 2 * 17 = 34, which is 1 more than was due, so "b" is typed and leaves 50 - 1
  // = 49. The third frame only brings that down to 49 - 34 = 15.
  const std::pair<const char*, int32_t> frames[] = {
      {"a", 33}, {"ab", 49}, {"ab", 15}, {"abc", 8}, {"abcd", 10}};
  for (const auto& [text, delay] : frames) {
    events.UpdateEventSet(box, 0, 0);
    EXPECT_EQ(Current(box), text);
    EXPECT_EQ(Set(box).delay, delay) << text;
  }
  EXPECT_EQ(Set(box).letterDelay, 10) << "the closing tag restores the default";

  // The colour belongs to the whole line, so each new letter recolours what was typed before it.
  // [COLOR] takes parts from 0 to 1 and [COLOR256] parts from 0 to 255, and both end up as opaque
  // ARGB values.
  const std::pair<const char*, uint32_t> colours[] = {
      {"c", 0xFFFFFFFF}, {"cd", 0xFFFF0000}, {"cde", 0xFFFFFFFF}, {"cdef", 0xFF00FF00}};
  const int32_t coloured = Register("c[COLOR r;1|g;0|b;0]d[/COLOR]e[COLOR256 r;0|g;255|b;0]f");
  // Frames are run until the wanted text appears. The wait check ends the loop at the end of the
  // script, so a text that never appears fails the expectation instead of looping forever.
  for (const auto& [text, colour] : colours) {
    while (Current(coloured) != text && !events.IsWait(coloured)) events.UpdateEventSet(coloured, 0, 0);
    EXPECT_EQ(Fixed(Set(coloured).currentLine).m_color, colour) << text;
  }
}

// Processing everything still stops at [WAIT], and further frames type nothing until Skip. While
// the box waits, its y is 0 even though an [ENTER] came before, so the text after the wait starts
// at the top.
TEST_F(EventBoxTest, WaitStopsTypingUntilSkipped) {
  const int32_t box = Register("ab[ENTER][WAIT]cd");
  events.AllProcessEventSet(box);
  EXPECT_TRUE(events.IsWait(box));
  EXPECT_EQ(Set(box).currentY, 0);
  EXPECT_EQ(Current(box), "");
  events.UpdateEventSet(box, 0, 0);
  EXPECT_EQ(Current(box), "");
  events.Skip(box);
  EXPECT_FALSE(events.IsWait(box));
  events.UpdateEventSet(box, 0, 0);
  // One frame is enough for both letters, as the 17 ms step covers the default delay of 10 between
  // them.
  EXPECT_EQ(Current(box), "cd");

  // Skipping while typing runs the next command at the next update.
  const int32_t slow = Register("[DELAY value;1000]ab");
  events.UpdateEventSet(slow, 0, 0);
  EXPECT_EQ(Current(slow), "a");
  events.Skip(slow);
  events.UpdateEventSet(slow, 0, 0);
  EXPECT_EQ(Current(slow), "ab");
}

TEST_F(EventBoxTest, AnIdleBoxEndsItsFrame) {
  // Waiting with no delay left, at a wait tag or at the end of the script, must not hold the frame.
  const int32_t box = Register("Hello[ENTER][WAIT][DONE]");
  // Ten frames are far more than the text needs, so most of them run on a box that is already
  // waiting. Each must return although no delay is left to use up its time.
  for (int frame = 0; frame < 10; ++frame) events.UpdateEventSet(box, 0, 0);
  EXPECT_TRUE(events.IsWait(box));
  events.Skip(box);
  for (int frame = 0; frame < 10; ++frame) events.UpdateEventSet(box, 0, 0);
  EXPECT_TRUE(events.IsWait(box));
  // The wait tag asks the handler for a button with argument 1 and [DONE] reports the end. Each
  // appears once, so the idle frames repeat neither call.
  EXPECT_EQ(handler->m_calls, (std::vector<std::string>{"MakeNextButton(1)", "DoneEvent()"}));
  // With zero delays no letter uses up frame time, so only reaching the end of the script can end
  // this frame.
  const int32_t zero = Register("[DELAY value;0][SLEEP value;0]abc");
  events.UpdateEventSet(zero, 0, 0);
  EXPECT_EQ(Current(zero), "abc");
  EXPECT_TRUE(events.IsWait(zero));
}

// A fade tag calls the handler and locks the box, which ends processing even though frame time is
// left. EndEventProcess releases the lock. The second fade then stops AllProcessEventSet as well,
// so "c" is never typed.
TEST_F(EventBoxTest, FadesLockTheBoxAtOnce) {
  const int32_t box = Register("[FADE_OUT speed;0.5]ab[WHITE_IN speed;2]c");
  events.UpdateEventSet(box, 0, 0);
  EXPECT_EQ(Current(box), "") << "nothing after the fade runs in the same frame";
  EXPECT_EQ(handler->m_calls, (std::vector<std::string>{"FadeOut(0.50)"}));
  events.UpdateEventSet(box, 0, 0);
  EXPECT_EQ(Current(box), "");
  events.EndEventProcess(box);
  events.AllProcessEventSet(box);
  EXPECT_EQ(Current(box), "ab");
  EXPECT_TRUE(Set(box).lock);
  EXPECT_EQ(handler->m_calls.back(), "WhiteIn(2.00)");
}

// The tag closes the question's line, and later updates write the countdown over that same
// finished line. The handler is asked for a button with argument 2. After the tag, y stands one 16
// row plus a further 21 down.
TEST_F(EventBoxTest, ConfirmWaitCountsDownOnItsLine) {
  const int32_t box = Register("Sure?[CONFIRM_WAIT timeout;10]");
  events.SetLeftTimeString("left %d s");
  events.AllProcessEventSet(box);
  EXPECT_EQ(handler->m_calls, (std::vector<std::string>{"MakeNextButton(2)"}));
  ASSERT_EQ(Finished(box), (std::vector<std::string>{"Sure?"}));
  EXPECT_TRUE(Set(box).currentCentred) << "the line after the question is centred";
  EXPECT_EQ(Set(box).currentY, 16 + 21);

  // Elapsed milliseconds and the text expected then. Only whole seconds count: 3500 ms is 3
  // seconds, so 10 - 3 = 7 are left, and 9999 ms still leaves 1. Past the timeout the count stays
  // at 0 instead of going negative.
  const std::pair<uint32_t, const char*> steps[] = {
      {0, "left 10 s"}, {3500, "left 7 s"}, {9999, "left 1 s"}, {10000, "left 0 s"}, {60000, "left 0 s"}};
  for (const auto& [elapsed, text] : steps) {
    now = 100'000 + elapsed;
    events.UpdateEventSet(box, 0, 0);
    EXPECT_EQ(Finished(box)[0], text) << elapsed;
  }
  // A format without a number is shown as it stands.
  events.SetLeftTimeString("no number");
  events.UpdateEventSet(box, 0, 0);
  EXPECT_EQ(Finished(box)[0], "no number");
}

// The clock's milliseconds go round after 49.7 days: a wait begun before that counts down across it as any
// other (each start at a whole second of the clock).
TEST_F(EventBoxTest, ConfirmWaitCountsDownAcrossTheClocksWrap) {
  events.SetLeftTimeString("left %d s");
  // The first start wraps before the 3500 step (3500 - 3296 = 204 ms past zero), the second only
  // before the 9999 step. The third lies above the largest signed 32-bit value, where a signed
  // reading of the clock would turn negative.
  struct SCase {
    uint32_t start;
    const char* name;
  } starts[] = {{0u - 3296u, "begun 3.3 s before the wrap"},
                {0u - 9296u, "begun 9.3 s before the wrap"},
                {0x80000000u + 352u, "begun past 24.8 days"}};
  for (const SCase& c : starts) {
    SCOPED_TRACE(c.name);
    now = c.start;
    const int32_t box = Register("Sure?[CONFIRM_WAIT timeout;10]");
    events.AllProcessEventSet(box);
    const std::pair<uint32_t, const char*> steps[] = {
        {0, "left 10 s"}, {3500, "left 7 s"}, {9999, "left 1 s"}, {10000, "left 0 s"}, {60000, "left 0 s"}};
    for (const auto& [elapsed, text] : steps) {
      // The sum is meant to overflow: unsigned arithmetic wraps it just as the clock itself would.
      now = c.start + elapsed;
      events.UpdateEventSet(box, 0, 0);
      EXPECT_EQ(Finished(box)[0], text) << elapsed;
    }
  }
}

TEST_F(EventBoxTest, EndConfirmWaitClosesEveryWaitingBox) {
  const int32_t first = Register("[CONFIRM_WAIT timeout;5]");
  auto second = std::make_shared<CRecordingCallback>();
  // Registered directly, not through Register, so that this box gets a handler of its own and its
  // calls can be told apart from the first box's.
  const int32_t other = events.RegisterEventSetFromString("[CONFIRM_WAIT timeout;5]");
  events.SetEventHandler(other, second);
  const int32_t closer = Register("[END_CONFIRM_WAIT]");
  events.AllProcessEventSet(first);
  events.AllProcessEventSet(other);
  // Drops the button call made by the first box. The closing box shares this handler but is not
  // waiting, so exactly one CloseSelf must follow.
  handler->m_calls.clear();
  events.AllProcessEventSet(closer);
  EXPECT_EQ(handler->m_calls, (std::vector<std::string>{"CloseSelf()"}));
  EXPECT_EQ(second->m_calls.back(), "CloseSelf()");
  EXPECT_FALSE(Set(first).confirmWait);
  // The pointer to the countdown line is dropped together with the wait.
  EXPECT_EQ(Set(first).confirmLine, nullptr);
}

TEST_F(EventBoxTest, CommandsCallTheirHandlersAndServices) {
  // One script with the calls it must cause in each of the three recorders. All three are
  // compared, so a call that reaches the wrong receiver fails too.
  struct SCase {
    std::string script;
    std::vector<std::string> handlerCalls, windowCalls, serviceCalls;
  };
  // A quest button with this name is reported with the type 'highlight' instead of the icon_type
  // and icon_name written in its tag.
  const char* highlight =
      "\xc3\x81\xc2\xb6\xc2\xb0\xc2\xa2\xc2\xb3\xc2\xad\x20\xc2\xbf\xc3\xab\xc3\x88\xc2\xa5\xc2\xbc\xc2\xae?."
      "...";
  // Some pairs show rules that are easy to miss. Answers of [QUESTION] are numbered from 0 by
  // position, whatever their keys. [INSERT_IMAGE] passes its title twice for a picture but once
  // for an item icon. [ADDMAPSIGNAL] also shows the atlas window. [SETMSGPOS] and [ADJMSGPOS] are
  // accepted but call nothing. Camera values left out of a tag arrive as 0.
  const SCase cases[] = {
      {"[QUESTION a;Yes|b;No]",
       {"MakeQuestion(2)", "AppendQuestion('Yes', 0)", "AppendQuestion('No', 1)"},
       {},
       {}},
      {"[QUESTION]", {}, {}, {}},
      {"[NEXT]", {"MakeNextButton(0)"}, {}, {}},
      {"[LEFTIMAGE src;l.tga][TOPIMAGE src;t.tga][BGIMAGE src;b.tga][TITLE_IMAGE src;h.tga]",
       {"OnLeftImage('l.tga')", "OnTopImage('t.tga')", "OnBackgroundImage('b.tga')", "OnTitleImage('h.tga')"},
       {},
       {}},
      {"[IMAGE x;5|y;-6|src;p.tga]", {"OnImage(5, -6, 'p.tga')"}, {}, {}},
      {"[WINDOW_SIZE width;300|height;200]", {"OnSize(300, 200)"}, {}, {}},
      {"[INPUT]", {"OnInput()"}, {}, {}},
      {"[INSERT_IMAGE image_name;a.tga|title;T|desc;D|index;1|total;3]",
       {"OnInsertImage('a.tga', 'T', 'T', 'D', 1, 3)"},
       {},
       {}},
      {"[INSERT_IMAGE image_type;item|idx;27001|title;T|desc;D|index;2|total;3]",
       {"OnInsertItemIcon('item', 27001, 'T', 'D', 2, 3)"},
       {},
       {}},
      {"[QUESTBUTTON idx;3|name;Find the wolf|icon_type;|icon_name;]",
       {},
       {"RecvQuest(3, 'Find the wolf')"},
       {}},
      {"[QUESTBUTTON idx;4|name;Scroll|icon_type;1|icon_name;scroll.tga]",
       {},
       {"BINARY_RecvQuest(4, 'Scroll', '1', 'scroll.tga')"},
       {}},
      {std::string("[QUESTBUTTON idx;5|name;") + highlight + "|icon_type;1|icon_name;x.tga]",
       {},
       {std::string("BINARY_RecvQuest(5, '") + highlight + "', 'highlight', '')"},
       {}},
      {"[QUESTBUTTON_CLOSE idx;7][SELECT_ITEM]",
       {},
       {"BINARY_ClearQuest(7)", "BINARY_OpenSelectItemWindow()"},
       {}},
      {"[DUNGEON_RESULT "
       "killstone_count;1|killmob_count;2|find_hidden;3|hidden_total;4|use_potion;5|is_revived;6|"
       "killallmob;7|total_time;8|bonus_exp;9]",
       {},
       {"ShowDungeonResult(1, 2, 3, 4, 5, 6, 7, 8, 9)"},
       {}},
      {"[ADDMAPSIGNAL x;12.5|y;-3][CLEARMAPSIGNAL][SETCMAPPOS x;7|y;8][SETMSGPOS][ADJMSGPOS]",
       {},
       {},
       {"AddSignalPoint(12.5, -3)", "ShowAtlasWindow", "ClearAllSignalPoints",
        "SetAtlasCenterPosition(7, 8)"}},
      {"[SET_CAMERA x;1|y;2|z;3|up;4|view;5|cross;6|distance;7|rot;8|pitch;9][BLEND_CAMERA x;1|blendtime;500]"
       "[RESTORE_CAMERA]",
       {},
       {},
       {"SetEventCamera(1 2 3 up 4 view 5 cross 6 rot 8 pitch 9 dist 7, 0)",
        "BlendEventCamera(1 0 0 up 0 view 0 cross 0 rot 0 pitch 0 dist 0, 500)", "SetDefaultCamera"}},
  };
  for (const SCase& c : cases) {
    // The recorders are shared by all cases, so they are emptied first. Otherwise calls of the
    // previous script would be compared as well.
    handler->m_calls.clear();
    window->m_calls.clear();
    services.m_calls.clear();
    const int32_t box = Register(c.script);
    ASSERT_GE(box, 0) << c.script;
    events.AllProcessEventSet(box);
    EXPECT_EQ(handler->m_calls, c.handlerCalls) << c.script;
    EXPECT_EQ(window->m_calls, c.windowCalls) << c.script;
    EXPECT_EQ(services.m_calls, c.serviceCalls) << c.script;
    events.ClearEventSet(box);
  }
}

// The line count includes the rows these tags reserve, while the processed count covers finished
// text only. That is why it is 6 against 0 here, with y at 42.
TEST_F(EventBoxTest, ButtonsAndPicturesTakeRows) {
  const int32_t box = Register("a[NEXT][INSERT_IMAGE image_name;p|index;0|total;1][DONE]");
  events.AllProcessEventSet(box);
  EXPECT_EQ(events.GetLineCount(box), 6);
  EXPECT_EQ(events.GetProcessedLineCount(box), 0);
  EXPECT_EQ(events.GetEventSetLocalYPosition(box), 42);
  // The offset is added to the current y, and a negative one moves it back up: 42 - 2 = 40.
  events.AddEventSetLocalYPosition(box, -2);
  EXPECT_EQ(events.GetEventSetLocalYPosition(box), 40);
}

TEST_F(EventBoxTest, ItemAndMonsterNamesAreTypedAsOneWord) {
  CFeatureItems items({{27001, "Red Potion"}});
  const int32_t box = Register("[ITEM value;27001] or [MOB value;101][ITEM value;5][MOB value;5]");
  // The whole name costs one letter delay, so a single frame types it and the space behind it.
  events.UpdateEventSet(box, 0, 0);
  EXPECT_EQ(Current(box), "Red Potion ");
  EXPECT_EQ(Fixed(Set(box).currentLine).m_color, 0xFFFFFFFF)
      << "the letter after the name recolours the line";
  events.AllProcessEventSet(box);
  EXPECT_EQ(Current(box), "Red Potion or Wolf");
  // Every letter of an inserted name is counted: 10 for "Red Potion", 4 for " or " and 4 for
  // "Wolf". The unknown number 5 adds nothing, either as an item or as a monster.
  EXPECT_EQ(Set(box).letterCount, 18);

  const int32_t red = Register("[ITEM value;27001]");
  events.AllProcessEventSet(red);
  // With no letter after it, the line keeps the colour the item name gave it.
  EXPECT_EQ(Fixed(Set(red).currentLine).m_color, 0xFFFF3333u);
}

// An unknown tag costs only itself, and the letters around it are still typed. A closing form is
// logged without its slash.
TEST_F(EventBoxTest, UnknownCommandsAreLoggedAndSkipped) {
  CWorkingFolderLog log;
  const int32_t box = Register("[NOPE a;1]a[/ALSO]b");
  events.AllProcessEventSet(box);
  EXPECT_EQ(Current(box), "ab");
  const std::string text = log.Text();
  EXPECT_NE(text.find(" !! PARSING ERROR - Strange Command : NOPE"), std::string::npos) << text;
  EXPECT_NE(text.find(" !! PARSING ERROR - Strange Command : ALSO"), std::string::npos) << text;
}

TEST_F(EventBoxTest, RegistrationRefusesEmptyAndMalformedScripts) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(events.RegisterEventSetFromString(""), -1);
  // The explicit length keeps the leading zero byte inside the string. A script that starts with
  // one is refused even though text follows it.
  EXPECT_EQ(events.RegisterEventSetFromString(std::string("\0abc", 4)), -1);
  EXPECT_EQ(events.RegisterEventSetFromString("open [tag"), -1);
  // A 40-letter argument name is refused at registration, before anything of the script is run.
  EXPECT_EQ(events.RegisterEventSetFromString("[A " + std::string(40, 'n') + ";1]"), -1);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Source file has no content"), std::string::npos) << log;
  // Refused sets went back to the pool: the next registration takes slot 0.
  EXPECT_EQ(events.RegisterEventSetFromString("x"), 0);
  EXPECT_EQ(events.RegisterEventSetFromString("y\nz\n"), 1);
  // The newline at the end does not start a third line.
  EXPECT_EQ(events.GetTotalLineCount(1), 2);
  events.ClearEventSet(0);
  EXPECT_EQ(events.RegisterEventSetFromString("w"), 0) << "a freed slot is reused first";
}

TEST_F(EventBoxTest, ClearingTextReturnsItsLinesToThePool) {
  const int32_t box = Register("one[ENTER]two[ENTER]three[CLEAR]four[ENTER]five[CLEAR_TEXT]six");
  events.AllProcessEventSet(box);
  EXPECT_TRUE(Finished(box).empty());
  EXPECT_EQ(Current(box), "six");
  // Three [ENTER] tags at 16 each give 48, and neither clearing tag takes any of it back.
  EXPECT_EQ(Set(box).currentY, 48) << "clearing keeps the current y";
  // Six words are typed on six different lines, but at most four text objects are made, because
  // cleared ones are used again.
  EXPECT_LE(events.GetTextMadeCount(), 4u);

  // A countdown line cleared away is forgotten rather than written into a recycled line.
  const int32_t confirm = Register("q[CONFIRM_WAIT timeout;5][CLEAR]x");
  events.AllProcessEventSet(confirm);
  EXPECT_EQ(Set(confirm).confirmLine, nullptr);
  // This update would write the countdown if a line were still remembered, so "x" must come
  // through unchanged.
  events.UpdateEventSet(confirm, 0, 0);
  EXPECT_EQ(Current(confirm), "x");
}

TEST_F(EventBoxTest, ACallbackMayClearItsOwnBox) {
  // A handler that removes boxes while the manager is still processing the calling one. [DONE]
  // clears just that box and [NEXT] destroys them all, so after the callback returns the manager
  // must no longer touch the set.
  struct CClosing : IScriptCallback {
    CPythonEventManager* events = nullptr;
    int32_t index = -1;
    void Call(const char* method, const std::vector<ScriptCallbackArg>&) override {
      if (std::string(method) == "DoneEvent") events->ClearEventSet(index);
      if (std::string(method) == "MakeNextButton") events->DestroyAllEventSets();
    }
  };
  for (const char* script : {"a[DONE]b", "a[NEXT]b"}) {
    auto closing = std::make_shared<CClosing>();
    closing->events = &events;
    closing->index = events.RegisterEventSetFromString(script);
    events.SetEventHandler(closing->index, closing);
    // The first frame types "a" and reaches the tag with the time left over. The second runs on an
    // index that is already gone and must do nothing.
    events.UpdateEventSet(closing->index, 0, 0);
    events.UpdateEventSet(closing->index, 0, 0);
    EXPECT_FALSE(events.CheckEventSetIndex(closing->index)) << script;
  }
}

TEST_F(EventBoxTest, LinesArePlacedInTheBox) {
  const int32_t box = Register("ab[ENTER]");
  events.AllProcessEventSet(box);
  // An x of 0 asks for a centred line, while other values place the text relative to that x. Each
  // call closes its text as a line of its own.
  events.InsertText(box, "centred", 0);
  events.InsertText(box, "inline", 100);
  ASSERT_EQ(Finished(box).size(), 3u);
  EXPECT_EQ(Set(box).lines[0].xOffset, 0);
  EXPECT_EQ(Set(box).lines[1].xOffset, 100) << "half the width";
  // "inline" is six letters of 6 wide in the fixed metrics, so half of it is 18 and the offset is
  // 100 - 18 - 20 = 62.
  EXPECT_EQ(Set(box).lines[2].xOffset, 100 - 18 - 20) << "inline x less half the text, less 20";
  events.UpdateEventSet(box, 10, 30);
  EXPECT_EQ(Fixed(Set(box).lines[2].text).m_x, 10 + 62);
  EXPECT_EQ(Fixed(Set(box).lines[2].text).m_y, 30 + 32);
  // Three finished lines of 16 put the current line at 48 below the box's y of 30.
  EXPECT_EQ(Fixed(Set(box).currentLine).m_y, 30 + 48);
  events.SetYPosition(box, 5);
  EXPECT_EQ(Fixed(Set(box).lines[0].text).m_y, 5);
  EXPECT_EQ(Fixed(Set(box).lines[0].text).m_x, 10) << "x unchanged";
  EXPECT_EQ(events.GetLineHeight(box), CFixedText::kRowHeight);

  // The line is drawn opaque whatever alpha is passed, while the box's stored colour keeps the
  // 0x80 as 128/255.
  events.SetFontColor(box, 0x80FF8000);
  EXPECT_EQ(Fixed(Set(box).currentLine).m_color, 0xFFFF8000u);
  EXPECT_NEAR(Set(box).color.a, 128.0f / 255.0f, 1e-6);

  const int32_t centred = Register("[TEXT_HORIZONTAL_ALIGN_CENTER]a[ENTER]b");
  events.AllProcessEventSet(centred);
  EXPECT_EQ(Set(centred).lines[0].xOffset, 100);
  EXPECT_EQ(Fixed(Set(centred).currentLine).m_align, CGraphicTextInstance::HORIZONTAL_ALIGN_CENTER);
}

TEST_F(EventBoxTest, RightToLeftLinesHangFromTheRightEdge) {
  // The code page is global, so the old one is put back at the end. Checks in between should stay
  // EXPECT: a failing ASSERT returns early and would leave 1256 active for later tests.
  const uint32_t old = GetActiveCodePage();
  SetActiveCodePage(1256);
  const int32_t box = Register("ab[ENTER]");
  events.AllProcessEventSet(box);
  events.InsertText(box, "inline", 50);
  EXPECT_EQ(Set(box).lines[0].xOffset, 200);
  // Mirrors the left-to-right rule from the right edge: 200 + 20 + 18 - 50 = 188.
  EXPECT_EQ(Set(box).lines[1].xOffset, 200 + 20 + 18 - 50);
  events.UpdateEventSet(box, 10, 0);
  EXPECT_EQ(Fixed(Set(box).currentLine).m_x, 210);
  SetActiveCodePage(old);
}

TEST_F(EventBoxTest, RenderingDrawsTheVisibleWindowOfLines) {
  // Gives six finished lines, "0" to "5", and "6" as the current line.
  const int32_t box = Register("0[ENTER]1[ENTER]2[ENTER]3[ENTER]4[ENTER]5[ENTER]6");
  events.AllProcessEventSet(box);
  events.SetVisibleLineCount(box, 0);
  // A visible count below 1 is raised to 1.
  EXPECT_EQ(Set(box).visibleLineCount, 1);
  events.SetVisibleLineCount(box, 3);
  events.SetVisibleStartLine(box, 5);
  events.SetVisibleStartLine(box, 7);  // past the finished lines: refused
  events.SetVisibleStartLine(box, -1);
  EXPECT_EQ(events.GetVisibleStartLine(box), 5);
  events.RenderEventSet(box);
  std::vector<std::string> drawn;
  for (const auto& line : Set(box).lines)
    if (Fixed(line.text).m_renders) drawn.push_back(line.text->GetText());
  if (Fixed(Set(box).currentLine).m_renders) drawn.push_back(Current(box));
  // The window starts at 5 and could show three lines, but only one finished line is left there.
  // The current line is drawn after it.
  EXPECT_EQ(drawn, (std::vector<std::string>{"5", "6"}));
}

// Signed overflow is undefined in C++, so offsets, delays and positions have to be clamped rather
// than simply added. Most calls here are checked by completing at all, which tells most in a build
// that traps overflow.
TEST_F(EventBoxTest, ExtremeNumbersFromScriptsKeepTheArithmeticInRange) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max(), kMin = std::numeric_limits<int32_t>::min();
  const int32_t box = Register(
      "[SLEEP value;-2147483648]a[SLEEP value;2147483647]b[DELAY value;-2147483648]c[IMAGE "
      "x;99999999999|y;-1]"
      "[COLOR r;1e400|g;-1e400|b;nan]d[SET_CAMERA x;2147483647|distance;-2147483648][CONFIRM_WAIT "
      "timeout;2147483647]");
  events.SetEventSetWidth(box, kMax);
  events.AddEventSetLocalYPosition(box, kMax);
  // The second addition would overflow, so y must stay at the maximum, as the last check confirms.
  events.AddEventSetLocalYPosition(box, kMax);
  for (int frame = 0; frame < 5; ++frame) {
    events.UpdateEventSet(box, kMax, kMin);
    // Ends the pending pause, so the next frame gets past the huge sleep and reaches the later
    // tags.
    events.Skip(box);
  }
  events.AllProcessEventSet(box);
  events.InsertText(box, "x", kMin);
  events.InsertText(box, "y", kMax);
  events.SetYPosition(box, kMax);
  events.RenderEventSet(box);
  events.SetVisibleLineCount(box, kMin);
  EXPECT_EQ(Set(box).visibleLineCount, 1);
  EXPECT_EQ(events.GetEventSetLocalYPosition(box), kMax);
}

// A pause a text asks for, after each letter or at once, lasts at most a minute however long it is
// asked to be, and a number past the 32-bit range is the range's end, never a short pause it wraps to.
TEST_F(EventBoxTest, PausesLastAtMostAMinute) {
  // The wrapping numbers are 2^32 plus a small rest: 4294967396 would become 100 and 4294967306
  // would become 10 if cut to 32 bits.
  const struct {
    const char* what;
    const char* script;
  } cases[] = {
      {"a sleep of the largest number", "a[SLEEP value;2147483647]b"},
      {"a sleep past the range", "a[SLEEP value;99999999999]b"},
      {"a sleep that would wrap to a tenth of a second", "a[SLEEP value;4294967396]b"},
      {"a letter delay of the largest number", "[DELAY value;2147483647]ab"},
      {"a letter delay that would wrap to 10 ms", "[DELAY value;4294967306]ab"},
  };
  step = 1000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t box = Register(c.script);
    // Two frames of 1000 ms. A number wrapped to 100 or 10 ms would already have let "b" through.
    for (int second = 0; second < 2; ++second) events.UpdateEventSet(box, 0, 0);
    EXPECT_EQ(Current(box), "a") << "a pause asked for that long lasts more than a second";
    // Brings the total to 62 frames, just over a minute, by which time the capped pause must have
    // ended.
    for (int second = 2; second < 62; ++second) events.UpdateEventSet(box, 0, 0);
    EXPECT_EQ(Current(box), "ab");
    events.ClearEventSet(box);
  }
}

TEST_F(EventBoxTest, AnswersAndInvalidIndexes) {
  const int32_t box = Register("x");
  // The answer is sent as one byte: 0x1FE is 510, and its low byte 0xFE is 254. The two calls with
  // invalid indexes send nothing.
  events.SelectAnswer(box, 0x1FE);
  events.SelectAnswer(box + 1, 1);
  events.SelectAnswer(-1, 1);
  EXPECT_EQ(services.m_calls, (std::vector<std::string>{"SendScriptAnswerPacket(254, 0)"}));
  // Below the range, one past the only box, and far beyond it. Queries must return zero or false,
  // and the actions must do nothing.
  for (int32_t bad : {-1, 1, 99}) {
    EXPECT_FALSE(events.IsWait(bad));
    EXPECT_EQ(events.GetLineCount(bad), 0);
    EXPECT_EQ(events.GetLineHeight(bad), 0);
    EXPECT_EQ(events.GetTotalLineCount(bad), 0);
    events.UpdateEventSet(bad, 0, 0);
    events.RenderEventSet(bad);
    events.Skip(bad);
    events.InsertText(bad, "x", 0);
    events.ClearEventSet(bad);
  }
}

// Without a font no line can be made, so the failure is logged and the current line stays null.
// Typing, breaking and drawing must all cope with that null.
TEST_F(EventBoxTest, NoDefaultFontLeavesTheBoxWithoutACurrentLine) {
  texts.m_hasFont = false;
  testing::internal::CaptureStderr();
  const int32_t box = Register("ab[ENTER]cd");
  events.AllProcessEventSet(box);
  events.RenderEventSet(box);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("CPythonEventManager::InsertLine - CANNOT_FIND_DEFAULT_FONT"), std::string::npos);
  EXPECT_EQ(Set(box).currentLine, nullptr);
  EXPECT_EQ(events.GetLineHeight(box), 0);
  texts.m_hasFont = true;
  events.InsertText(box, "back", 0);
  EXPECT_NE(Set(box).currentLine, nullptr) << "the next line break tries again";
}

TEST_F(EventBoxTest, ACinemaNamedByTheServerComesOnlyFromThePacks) {
  packtest::SetTestPackKeys();
  packtest::CTempDir dir;
  CQuorvanPackWriter writer;
  ASSERT_TRUE(
      writer.AddBytes("cinema/intro.txt", packtest::Bytes("Once[ENTER]upon"), EPackCompression::Store));
  const std::string archive = (dir.Path() / "cinema.qvp").string();
  packtest::WriteFile(archive, packtest::BuildArchive(writer));
  const std::string loose = (dir.Path() / "loose.txt").string();
  // This file really exists on disk, so refusing its path below shows that loose files are not
  // read, not merely that nothing was found.
  packtest::WriteFile(loose, packtest::Bytes("secret"));
  CTivorPackManager packs;
  packs.SetSearchMode(1, true);
  ASSERT_TRUE(packs.InitializePackKey());
  ASSERT_TRUE(packs.RegisterPack(archive.c_str()));

  // The tag at the start swaps the whole script for the packed file, so "ignored" is never typed.
  const int32_t box = events.RegisterEventSetFromString("[RUN_CINEMA value;cinema/intro.txt]ignored");
  ASSERT_GE(box, 0);
  events.AllProcessEventSet(box);
  EXPECT_EQ(Finished(box), (std::vector<std::string>{"Once"}));
  EXPECT_EQ(Current(box), "upon");
  EXPECT_EQ(events.RegisterEventSet("cinema/intro.txt"), 1) << "the scripts' own files are read as well";

  testing::internal::CaptureStderr();
  // Covers a name absent from the pack, the full path of the loose file, and ways of climbing out
  // of a folder or starting from a root. The closing form of the tag is used here and loads files
  // in the same way.
  for (const std::string& name : {std::string("cinema/missing.txt"), loose, std::string("../loose.txt"),
                                  std::string("cinema/../../loose.txt"), std::string("c:/loose.txt"),
                                  std::string("\\loose.txt"), std::string("")}) {
    EXPECT_EQ(events.RegisterEventSetFromString("[/RUN_CINEMA value;" + name + "]"), -1) << name;
  }
  testing::internal::GetCapturedStderr();
  // Slot 2 is free because every refused name above gave its set back. Here the tag follows a
  // letter, so the script is registered as written.
  EXPECT_EQ(events.RegisterEventSetFromString("a[RUN_CINEMA value;cinema/intro.txt]"), 2)
      << "only a first command replaces the script";
}

}  // namespace
