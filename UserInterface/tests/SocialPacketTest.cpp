// The game phase's chat, whisper, friends, channel, couple, quest script and quest list packets, read by
// the stream into the real chat, friends list, dialogue boxes and quest list, and the same packets from
// servers that lie about sizes, texts and counts.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "UserInterface/NetworkGameLayer.h"
#include "UserInterface/network/PythonNetworkStream.h"
#include "UserInterface/tests/ScriptRecorder.h"
#include "core/CodePage.h"
#include "core/Timer.h"
#include "features/PythonChat.h"
#include "features/PythonEventManager.h"
#include "features/PythonMessenger.h"
#include "features/PythonQuest.h"
#include "features/tests/FeatureTestSupport.h"
#include "platform/os/Clock.h"
#include "tests/fake_peer/FakePeer.h"
#include "tests/fake_peer/NetworkStreamTestAccess.h"
#include "tests/fake_peer/RecordingGameLayer.h"
#include "tests/python_harness/PythonHarness.h"

using fake_peer::Bytes;
using fake_peer::Dynamic;
using fake_peer::PacketWriter;
using fake_peer::SmallPacket;
using fake_peer::TextField;

namespace {

using script_recorder::MakeRecorder;

// The program clock the stream reads stands still unless a test moves it: the game phase raises its
// deferred redraws at most once every 300 ms of it, so a slow step cannot let an earlier request's
// redraw land among a later step's calls.
int64_t g_socialNowMs = 0;

// Keeps friends list callbacks as plain strings in arrival order, so one comparison checks both
// what was raised and in which sequence. The two removal callbacks leave no trace here, so a test
// cannot notice them through this recorder.
class CFriendsRecorder : public IMessengerHandler {
 public:
  void OnLogin(int, const std::string& name) override { calls.push_back("login " + name); }
  void OnLogout(int, const std::string& name) override { calls.push_back("logout " + name); }
  void OnMobile(int, const std::string& name, int flag) override {
    calls.push_back("mobile " + name + " " + std::to_string(flag));
  }
  void OnRemoveList(int, const std::string&) override {}
  void OnRemoveAllList(int) override {}
  std::vector<std::string> calls;
};

// The text field is exactly as wide as the text, so no terminator goes on the wire and the reader
// has only the packet's size to tell where the text ends.
Bytes Chat(uint8_t type, uint32_t vid, const std::string& text) {
  return Dynamic(4, PacketWriter().U8(type).U32(vid).U8(0).Raw(TextField(text, text.size())).Get());
}

// The sender sits in a fixed field of 129 bytes whatever its length, while the text takes the rest
// of the packet and is bounded by the packet size alone.
Bytes Whisper(uint8_t type, const std::string& sender, const std::string& text) {
  return Dynamic(34,
                 PacketWriter().U8(type).Raw(TextField(sender, 129)).Raw(TextField(text, text.size())).Get());
}

// The sub byte selects how the payload is read. In these tests 0 carries a whole list, 1 a login,
// 2 a logout and 4 a mobile flag followed by a name.
Bytes Friends(uint8_t sub, const Bytes& payload) {
  return Dynamic(74, PacketWriter().U8(sub).Raw(payload).Get());
}

// A length byte, then that many characters without a terminator. The length is cast to one byte,
// so a name must stay under 256 characters for the two to agree.
Bytes FriendName(const std::string& name) {
  return PacketWriter().U8(static_cast<uint8_t>(name.size())).Raw(TextField(name, name.size())).Get();
}

// The text's size is sent twice, in its own 16-bit field and through the packet's total size. This
// helper keeps them in agreement; the test of hostile packets builds its own packet to make them
// differ.
Bytes Script(uint8_t skin, const std::string& text) {
  return Dynamic(45, PacketWriter()
                         .U8(skin)
                         .U16(static_cast<uint16_t>(text.size()))
                         .Raw(TextField(text, text.size()))
                         .Get());
}

// A synthetic conversion table: every letter becomes 'x' / 'X', every two-byte pair becomes 0xB0 0xA1.
CPythonNetworkStream::SEmpireConvertTable MakeTable() {
  // Filling upper and lower case with different letters lets a test see which half of the table
  // was used: "Hi" turns into "Xx".
  CPythonNetworkStream::SEmpireConvertTable table;
  std::memset(table.upper, 'X', sizeof(table.upper));
  std::memset(table.lower, 'x', sizeof(table.lower));
  for (auto& pair : table.pairs) {
    pair[0] = 0xB0;
    pair[1] = 0xA1;
  }
  return table;
}

// Connects a real stream to one end of a socket pair and puts recorders where the game layer, the
// phase window and the friends handler would be. A test feeds bytes with Receive, then reads what
// came out with GameCalls, ChatLines, LayerCalls or friends->calls.
class SocialPacketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PythonHarnessInitialize();
    g_socialNowMs = 500000;
    // The counter runs at 1000 ticks a second, so one tick is one millisecond. The lambda captures
    // nothing because the value it returns is a namespace variable, which a test can change at any
    // time.
    os::OverrideMonotonicCounter([] { return g_socialNowMs; }, 1000);
    XJTimer_ResetForTest();
    CPythonNetworkStream::ResetRefreshTimeForTest();
    // The layer is set before the stream exists and before the game phase is entered, so whatever
    // the phase raises on entry already goes to the recorder.
    SetNetworkGameLayer(&layer);
    stream = std::make_unique<CPythonNetworkStream>();
    stream->SetRecvBufferSize(32 * 1024);
    stream->SetSendBufferSize(64 * 1024);
    peer = CNetworkStreamTestAccess::AttachSocketPair(*stream);
    // A fatal failure here leaves SetUp early with game still null. TearDown runs all the same,
    // which is why it checks peer and releases game with Py_XDECREF.
    ASSERT_GE(peer, 0);
    game = MakeRecorder();
    stream->SetPhaseWindow(CPythonNetworkStream::PHASE_WINDOW_GAME, game);
    stream->EnterGamePhase();
    // The first pass raises the status refresh the phase asks for on entry.
    CNetworkStreamTestAccess::ProcessPackets(*stream);
    // Reading the calls also empties them, so this check both proves the entry refresh happened
    // and keeps it out of the first expectation of every test.
    ASSERT_EQ(GameCalls(), std::vector<std::string>{"RefreshStatus()"});
    messenger.SetHandler(friends);
    chat.CreateChatSet(0);
    layer.ClearCalls();
    // Set back here as well as in TearDown, so a test that turns the conversion on, or stops
    // halfway, does not change how the next test's chat reads.
    SetEmpireLanguageModeForTest(0);
  }
  void TearDown() override {
    // The stream goes first, while the socket, the window and the layer it was given still exist.
    // The layer is a member of the fixture, so the global pointer to it must also be cleared
    // before the fixture is destroyed.
    stream.reset();
    if (peer >= 0) ::close(peer);
    Py_XDECREF(game);
    SetNetworkGameLayer(nullptr);
    SetEmpireLanguageModeForTest(0);
    os::RestoreSystemClocks();
    XJTimer_ResetForTest();
  }
  // Goes through the script function, as the switch is set from Python. If net cannot be imported
  // yet, the module is registered and imported again; the first import's error must be cleared, or
  // it would stay pending during the later Python calls.
  static void SetEmpireLanguageModeForTest(int on) {
    PyObject* net = PyImport_ImportModule("net");
    if (!net) {
      PyErr_Clear();
      RegisterNetModule();
      net = PyImport_ImportModule("net");
    }
    ASSERT_NE(net, nullptr);
    PyObject* result = PyObject_CallMethod(net, "SetEmpireLanguageMode", "(i)", on);
    if (!result) PyErr_Clear();
    Py_XDECREF(result);
    Py_DECREF(net);
  }
  // Feeds the bytes and reads everything buffered.
  void Receive(const Bytes& bytes) {
    ASSERT_TRUE(
        CNetworkStreamTestAccess::FeedReceived(*stream, bytes.data(), static_cast<int>(bytes.size())));
    // A pass may leave packets in the buffer, so several are made. The limit of four keeps a
    // stream that stops consuming from hanging the test; what remains then shows up in the checks
    // that GetRecvBytes() is 0.
    for (int i = 0; i < 4 && stream->GetRecvBytes() > 0; ++i)
      CNetworkStreamTestAccess::ProcessPackets(*stream);
  }
  // Returns the calls recorded since the last read and puts a fresh list in their place. Tests
  // also call it just to discard what an earlier step left behind.
  std::vector<std::string> GameCalls() {
    std::vector<std::string> out;
    PyObject* calls = PyObject_GetAttrString(game, "calls");
    // The null check on calls skips the loop when the attribute is absent. PyList_GetItem lends
    // its reference, so the items are not released here.
    for (Py_ssize_t i = 0; calls && i < PyList_Size(calls); ++i)
      out.push_back(PyUnicode_AsUTF8(PyList_GetItem(calls, i)));
    Py_XDECREF(calls);
    PyObject_SetAttrString(game, "calls", PyList_New(0));
    return out;
  }
  std::vector<std::string> ChatLines() {
    std::vector<std::string> out;
    for (const CPythonChat::SChatLine* line : chat.GetStore()) out.push_back(line->text->GetText());
    return out;
  }
  std::vector<std::string> LayerCalls(const char* prefix) {
    std::vector<std::string> out;
    // rfind with start position 0 can match only at the beginning, so this is a "starts with" test
    // and not a search inside the call.
    for (const std::string& call : layer.GetCalls())
      if (call.rfind(prefix, 0) == 0) out.push_back(call);
    return out;
  }
  // Tests put SmallPacket packets behind the one under test, and each that is read raises one
  // SetServerTime call. The count tells whether the stream went on at the right byte after the
  // packet before them.
  int LaterPackets() {
    int n = 0;
    for (const std::string& call : layer.GetCalls()) n += call.rfind("SetServerTime(", 0) == 0;
    return n;
  }

  CRecordingGameLayer layer;
  // Must stay above chat and events: members are initialised in the order they are declared, and
  // both take texts in their constructors.
  CFixedTextSource texts;
  CPythonChat chat{texts};
  CPythonEventManager events{texts};
  CPythonMessenger messenger;
  CPythonQuest quests{[] { return 0; }};
  std::shared_ptr<CFriendsRecorder> friends = std::make_shared<CFriendsRecorder>();
  std::unique_ptr<CPythonNetworkStream> stream;
  PyObject* game = nullptr;
  int peer = -1;
};

// Chat ------------------------------------------------------------------------------------------------

TEST_F(SocialPacketTest, ChatLinesReachBubblesAndTheChatWindowByTypeAndSpeaker) {
  // Speakers are looked up by vid. 10 is a player and 20 a monster; 99 is left unregistered on
  // purpose, for the case where the speaker is unknown.
  SChatSpeaker pc;
  pc.isPC = true;
  pc.hasMainInstance = true;
  SChatSpeaker monster;
  monster.isEnemy = true;
  layer.SetSpeaker(10, pc);
  layer.SetSpeaker(20, monster);
  // The first emoticon registered gets index 0, the second argument of the SetEmoticon call
  // expected at the end of this test.
  stream->RegisterEmoticonString("(smile)");

  struct SCase {
    const char* name;
    Bytes packet;
    std::vector<std::string> chatLines;
    std::vector<std::string> tails;
    std::vector<std::string> gameCalls;
  };
  // The chat window keeps the whole text while the bubble drops the speaker: "Ana: hello" gives
  // the line "Ana: hello" and the tail 'hello'.
  const SCase cases[] = {
      {"a PC talks", Chat(0, 10, "Ana: hello"), {"Ana: hello"}, {"RegisterChatTail(10, 'hello')"}, {}},
      {"a shout shows no bubble", Chat(6, 10, "Ana: HEY"), {"Ana: HEY"}, {}, {}},
      {"a monster talks: bubble only", Chat(0, 20, "Wolf: grr"), {}, {"RegisterChatTail(20, 'grr')"}, {}},
      {"an emoticon text shows only the emoticon", Chat(0, 10, "Ana: (smile)"), {}, {}, {}},
      {"an unknown speaker is dropped", Chat(0, 99, "Who: hi"), {}, {}, {}},
      {"a notice", Chat(2, 0, "server up"), {"server up"}, {}, {"BINARY_SetTipMessage('server up',)"}},
      {"a big notice", Chat(8, 0, "event!"), {"event!"}, {}, {"BINARY_SetBigMessage('event!',)"}},
      {"an unknown type is consumed and shows nothing", Chat(12, 0, "x"), {}, {}, {}},
      {"a text without a terminator is read within its packet",
       Chat(1, 0, std::string(1024, 'a')),
       {std::string(1024, 'a')},
       {},
       {}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    chat.ClearAll();
    chat.CreateChatSet(0);
    layer.ClearCalls();
    GameCalls();
    Receive(c.packet);
    EXPECT_EQ(ChatLines(), c.chatLines);
    EXPECT_EQ(LayerCalls("RegisterChatTail"), c.tails);
    EXPECT_EQ(GameCalls(), c.gameCalls);
    EXPECT_EQ(stream->GetRecvBytes(), 0);
  }
  // The loop shows only that an emoticon text leaves no line and no bubble. The packet is sent
  // once more to check that the emoticon itself was raised, with the layer's calls last cleared
  // before the final case.
  chat.ClearAll();
  Receive(Chat(0, 10, "Ana: (smile)"));
  EXPECT_EQ(LayerCalls("SetEmoticon"), std::vector<std::string>{"SetEmoticon(10, 0)"});
}

TEST_F(SocialPacketTest, OtherEmpiresAreGarbledAndInsultsMaskedOnlyInTheMessage) {
  stream->SetEmpireConvertTable(2, MakeTable());
  stream->GetInsultChecker().AddWord("darn");
  // The conversion needs a speaker of another empire whose number has a table: 2 here, the same
  // number the table was set for above.
  SChatSpeaker foreigner;
  foreigner.isPC = true;
  foreigner.hasMainInstance = true;
  foreigner.isSameEmpire = false;
  foreigner.empire = 2;
  layer.SetSpeaker(30, foreigner);

  struct SCase {
    const char* name;
    int languageMode;
    bool filter;
    std::string text;
    std::string shown;
  };
  // In "Bo: Hi 1!" the H becomes X and the i becomes x, while the space, digit and sign pass
  // unchanged. In "a\xC0" the last byte would need a partner that is not there, so it stays as
  // sent. Masking puts one star for each letter of "darn".
  const SCase cases[] = {
      {"mode off: as sent", 0, false, "Bo: Hi darn", "Bo: Hi darn"},
      {"mode on: the name stays, the message turns", 1, false, "Bo: Hi 1!", "Bo: Xx 1!"},
      {"two-byte characters are replaced in pairs", 1, false, "Bo: \xB5\xC0z", "Bo: \xB0\xA1x"},
      {"a lead byte before the end stops the conversion", 1, false, "Bo: a\xC0", "Bo: x\xC0"},
      {"the filter masks the message", 0, true, "Bo: oh darn", "Bo: oh ****"},
      {"the name part is never masked", 0, true, "darn: hi", "darn: hi"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    chat.ClearAll();
    chat.CreateChatSet(0);
    SetEmpireLanguageModeForTest(c.languageMode);
    stream->EnableChatInsultFilter(c.filter);
    Receive(Chat(0, 30, c.text));
    EXPECT_EQ(ChatLines(), std::vector<std::string>{c.shown});
  }
}

TEST_F(SocialPacketTest, TheEmpireConversionNeverPassesItsText) {
  stream->SetEmpireConvertTable(1, MakeTable());
  // A lead byte as the last byte of a buffer whose next byte is not ours.
  char text[4] = {'a', '\xB5', 'Q', 'Q'};
  // The length of 2 covers 'a' and the lead byte only. Treating \xB5 as half of a pair would
  // overwrite the first Q, so both Qs must survive. The array has no terminator, hence the
  // comparison over exactly four bytes.
  stream->ConvertEmpireText(1, text, 2);
  EXPECT_EQ(std::string(text, 4), "x\xB5QQ");
  // Empire 4 was given no table, so its text must come back unchanged.
  char unknown[] = "abc";
  stream->ConvertEmpireText(4, unknown, 3);
  EXPECT_STREQ(unknown, "abc");
}

// Whispers ------------------------------------------------------------------------------------------------

TEST_F(SocialPacketTest, WhispersGoToLinesSystemMessagesOrErrorsByType) {
  struct SCase {
    uint8_t type;
    std::string expected;
  };
  // Types 0 and 6 arrive as a finished line with the sender put in front, 4 and 255 hand over the
  // bare text, and 2 and 10 pass the sender alone and drop the text.
  const SCase cases[] = {
      {0, "OnRecvWhisper(0, 'Ana', 'Ana: hi')"},
      {6, "OnRecvWhisper(6, 'Ana', 'Ana: hi')"},
      {4, "OnRecvWhisperSystemMessage(4, 'Ana', 'hi')"},
      {255, "OnRecvWhisperSystemMessage(255, 'Ana', 'hi')"},
      {2, "OnRecvWhisperError(2, 'Ana')"},
      {10, "OnRecvWhisperError(10, 'Ana')"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.type);
    Receive(Whisper(c.type, "Ana", "hi"));
    EXPECT_EQ(GameCalls(), std::vector<std::string>{c.expected});
  }
  // The line is cut to 255 characters.
  Receive(Whisper(0, "Ana", std::string(400, 'w')));
  const std::vector<std::string> calls = GameCalls();
  ASSERT_EQ(calls.size(), 1u);
  // "Ana: " takes 5 of the 255 characters, which leaves 250 of the 400 sent.
  EXPECT_EQ(calls[0], "OnRecvWhisper(0, 'Ana', 'Ana: " + std::string(250, 'w') + "')");
}

// Friends -------------------------------------------------------------------------------------------------

TEST_F(SocialPacketTest, FriendsListLoginLogoutAndMobileReachTheFriendsList) {
  Receive(Friends(0, {}));
  EXPECT_TRUE(friends->calls.empty());
  // Ana's flags byte 3 raises a login and then a mobile flag of 1; Bo's 0 raises a logout and no
  // mobile call at all.
  Receive(Friends(0, PacketWriter().U8(3).Raw(FriendName("Ana")).U8(0).Raw(FriendName("Bo")).Get()));
  EXPECT_EQ(friends->calls, (std::vector<std::string>{"login Ana", "mobile Ana 1", "logout Bo"}));
  friends->calls.clear();
  Receive(Friends(2, FriendName("Ana")));
  Receive(Friends(1, FriendName("Bo")));
  Receive(Friends(4, PacketWriter().U8(0).Raw(FriendName("Ana")).Get()));
  // A sub type the reader does not know must add nothing to the recorded calls, whatever its
  // payload holds.
  Receive(Friends(9, Bytes{1, 2, 3}));
  EXPECT_EQ(friends->calls, (std::vector<std::string>{"logout Ana", "login Bo", "mobile Ana 0"}));
}

// Channel, couple and quest confirmation -------------------------------------------------------------------

TEST_F(SocialPacketTest, FixedSizeCallbacksCopyNamesWithinTheirWidth) {
  Receive(Bytes{121, 3});
  // The 129 letters fill the field to its last byte with no terminator. A copy that ran on to the
  // next zero would take in the 7 that follows, so the expected name is exactly 129 letters. The
  // 65 letters below test the same for the confirmation text.
  Receive(PacketWriter().U8(131).Raw(Bytes(129, 'p')).U8(7).Get());
  Receive(Bytes{132, 9});
  Receive(PacketWriter().U8(46).Raw(Bytes(65, 'q')).U32(5).U32(0xFFFFFFFF).Get());
  EXPECT_EQ(GameCalls(), (std::vector<std::string>{
                             "BINARY_SetChannel(3,)",
                             "BINARY_LoverInfo('" + std::string(129, 'p') + "', 7)",
                             "BINARY_UpdateLovePoint(9,)",
                             "BINARY_OnQuestConfirm('" + std::string(65, 'q') + "', 5, 4294967295)",
                         }));
}

TEST_F(SocialPacketTest, ServerTextsReachTheScriptsInTheLocalesCodePage) {
  // Names and texts are narrow text of the locale's code page: a name that is no UTF-8 still reaches the
  // script, its undecodable bytes kept as escapes; a whisper too long is cut between two characters.
  const uint32_t previous = GetActiveCodePage();
  struct SCase {
    const char* name;
    uint32_t codePage;
    Bytes packet;
    std::string expected;
  };
  const std::string jose = "Jos\xe9";  // code page 1252
  const SCase cases[] = {
      {"a whisper", 1252, Whisper(0, jose, "ol\xe1"), "OnRecvWhisper(0, 'Jos\u00e9', 'Jos\u00e9: ol\u00e1')"},
      {"a whisper's system message", 1252, Whisper(4, jose, "ol\xe1"),
       "OnRecvWhisperSystemMessage(4, 'Jos\u00e9', 'ol\u00e1')"},
      {"a whisper error", 1252, Whisper(2, jose, ""), "OnRecvWhisperError(2, 'Jos\u00e9')"},
      {"a notice", 1252, Chat(2, 0, "caf\xe9"), "BINARY_SetTipMessage('caf\u00e9',)"},
      {"a big notice", 1252, Chat(8, 0, "caf\xe9"), "BINARY_SetBigMessage('caf\u00e9',)"},
      {"the couple's partner", 1252, PacketWriter().U8(131).Raw(TextField(jose, 129)).U8(7).Get(),
       "BINARY_LoverInfo('Jos\u00e9', 7)"},
      {"a quest confirmation", 1252, PacketWriter().U8(46).Raw(TextField("s\xfb r?", 65)).U32(5).U32(1).Get(),
       "BINARY_OnQuestConfirm('s\u00fb r?', 5, 1)"},
      {"a sender name that is no UTF-8", 65001, Whisper(0, "An\xff", "hi"),
       "OnRecvWhisper(0, 'An\\udcff', 'An\\udcff: hi')"},
      // "Ana: " and 249 letters leave room for one byte of the two of the last character: the line is
      // cut before it.
      {"a whisper cut inside a character", 65001, Whisper(0, "Ana", std::string(249, 'w') + "\xc3\xa9"),
       "OnRecvWhisper(0, 'Ana', 'Ana: " + std::string(249, 'w') + "')"},
      {"a whisper cut inside a two-byte character", 949,
       Whisper(0, "Ana", std::string(249, 'w') + "\xb0\xa1"),
       "OnRecvWhisper(0, 'Ana', 'Ana: " + std::string(249, 'w') + "')"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetActiveCodePage(c.codePage);
    GameCalls();
    Receive(c.packet);
    EXPECT_EQ(GameCalls(), std::vector<std::string>{c.expected});
  }
  SetActiveCodePage(previous);
}

// Quest scripts and the quest list
// ---------------------------------------------------------------------------

TEST_F(SocialPacketTest, ScriptPacketsOpenOrHideQuestWindows) {
  // The command hides the windows and the text after it opens none, so exactly one call is
  // expected.
  Receive(Script(2, "[DESTROY_ALL]and more"));
  EXPECT_EQ(GameCalls(), std::vector<std::string>{"HideAllQuestWindow()"});
  Receive(Script(1, ""));
  EXPECT_TRUE(GameCalls().empty());
  Receive(Script(3, "Hello there[ENTER]"));
  const std::vector<std::string> calls = GameCalls();
  ASSERT_EQ(calls.size(), 1u);
  // Only the start of the call is compared, since the argument after the skin is not what this
  // test is about.
  EXPECT_EQ(calls[0].rfind("OpenQuestWindow(3, ", 0), 0u) << calls[0];
}

// The flags decide which parts must follow, and the caller has to supply parts that match: 0x01
// brings one byte, 0x02 a title of 31 bytes, and 0x28 two 32-bit values, the clock and then the
// counter.
Bytes QuestInfo(uint8_t flags, uint8_t type, const Bytes& parts) {
  return Dynamic(81, PacketWriter().U16(7).U8(flags).U8(type).U8(0).Raw(parts).Get());
}

TEST_F(SocialPacketTest, QuestInformationFillsTheQuestListOnlyWhenItsPartsFitExactly) {
  SQuestInfoRecord record;
  const Bytes valid = QuestInfo(0x28, 1, PacketWriter().U32(60).U32(3).Get());
  // 3 bytes of head and size, 5 of fixed fields and 8 for the two values make 16. One byte more is
  // refused below, because the parts must use up the packet exactly.
  ASSERT_EQ(valid.size(), 16u);
  EXPECT_TRUE(ParseQuestInfo(valid.data(), valid.size(), &record));
  EXPECT_EQ(record.clockValue, 60);
  EXPECT_EQ(record.counterValue, 3);
  const Bytes extra = QuestInfo(0x28, 1, PacketWriter().U32(60).U32(3).U8(0).Get());
  EXPECT_FALSE(ParseQuestInfo(extra.data(), extra.size(), &record));

  Receive(QuestInfo(0x03, 1, PacketWriter().U8(1).Raw(TextField(std::string(40, 't'), 31)).Get()));
  ASSERT_EQ(quests.GetQuestCount(), 1u);
  // Forty letters were meant for a field of 31 bytes, and the list shows 30 of them.
  EXPECT_EQ(quests.GetQuestInstancePtr(0)->title, std::string(30, 't'));
  EXPECT_EQ(GameCalls(), std::vector<std::string>{"RefreshQuest(1, 7)"});
  // The same quest with its 0x01 byte at 0 is taken off the list. The script hears of the deletion
  // first and the refresh after it.
  Receive(QuestInfo(0x01, 1, Bytes{0}));
  EXPECT_EQ(quests.GetQuestCount(), 0u);
  EXPECT_EQ(GameCalls(), (std::vector<std::string>{"DeleteQuest(1, 7)", "RefreshQuest(1, 7)"}));
}

// Servers that lie ------------------------------------------------------------------------------------------

TEST_F(SocialPacketTest, HostilePacketsAreRefusedAloneAndNothingIsReadPastThem) {
  // A refused packet has one of two outcomes. A friend name of 25 bytes is dropped and reading
  // goes on, while a length that the head and fields cannot produce, such as a script announcing 9
  // bytes and carrying 3, ends the connection.
  struct SCase {
    const char* name;
    Bytes packet;
    bool ends;  // its length is not one its head allows: the stream cannot trust what follows
  };
  // (Chat and whisper lengths past the longest text no packet can have: the framing ends the connection
  // on them, see the game phase's tests.)
  const SCase cases[] = {
      {"friend name of 25 bytes", Friends(1, FriendName(std::string(25, 'n'))), false},
      {"friends list ending inside an entry",
       Friends(0, PacketWriter().U8(1).U8(5).Raw(TextField("Ana", 3)).Get()), false},
      {"friends list with a lone flags byte", Friends(0, Bytes{1}), false},
      {"friend login with bytes left over", Friends(1, PacketWriter().Raw(FriendName("Ana")).U8(0).Get()),
       true},
      {"friend mobile without a name", Friends(4, Bytes{1}), true},
      {"script size disagreeing with its text",
       Dynamic(45, PacketWriter().U8(0).U16(9).Raw(TextField("abc", 3)).Get()), true},
      {"quest information with too few bytes for its flags", QuestInfo(0x02, 0, Bytes(10, 't')), true},
      {"quest information with bytes left over", QuestInfo(0x00, 0, Bytes{1}), true},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A case that ends the connection leaves the stream offline, so the next one needs a new
    // socket pair. The descriptor returned replaces peer, which TearDown closes.
    peer = CNetworkStreamTestAccess::ReattachIfOffline(*stream, peer);
    chat.ClearAll();
    chat.CreateChatSet(0);
    friends->calls.clear();
    GameCalls();
    ::testing::internal::CaptureStderr();
    Receive(PacketWriter().Raw(c.packet).Raw(SmallPacket(1)).Raw(SmallPacket(2)).Get());
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ChatLines().empty());
    EXPECT_TRUE(friends->calls.empty());
    EXPECT_TRUE(GameCalls().empty());
    EXPECT_EQ(quests.GetQuestCount(), 0u);
    // Both trailing packets must be read after a packet that is merely dropped, and neither after
    // one that ends the connection. The online state and the log line are checked to agree with
    // that.
    EXPECT_EQ(LaterPackets(), c.ends ? 0 : 2);
    EXPECT_EQ(stream->IsOnline(), !c.ends);
    EXPECT_EQ(log.find("Packet size its head rules out") != std::string::npos, c.ends) << log;
    EXPECT_EQ(stream->GetRecvBytes(), 0);
    layer.ClearCalls();
  }
}

}  // namespace

namespace {

// The five material records a refine packet always holds.
Bytes Materials() {
  PacketWriter w;
  // The records are (100, 1) up to (104, 5). Each differs from the others, so the last call raised
  // tells how many were read.
  for (int i = 0; i < 5; ++i) w.U32(100 + i).U32(i + 1);
  return w.Get();
}

TEST_F(SocialPacketTest, RefineDialogsTakeAtMostTheFiveMaterialRecords) {
  struct SCase {
    const char* name;
    Bytes packet;
    std::string open;
    int materials;
  };
  // Head 119 carries a type byte that head 95 lacks, and it becomes the fifth argument of the
  // dialog call. All five records are present whatever the count says, and a count of 200 yields 5
  // calls.
  const SCase cases[] = {
      {"no materials",
       PacketWriter().U8(95).U16(12).U32(0).U32(900).U8(0).U32(50).U32(70).Raw(Materials()).Get(),
       "OpenRefineDialog(12, 900, 50, 70)", 0},
      {"two materials, typed",
       PacketWriter().U8(119).U8(3).U16(12).U32(0).U32(900).U8(2).U32(50).U32(70).Raw(Materials()).Get(),
       "OpenRefineDialog(12, 900, 50, 70, 3)", 2},
      {"a count past the records",
       PacketWriter().U8(95).U16(12).U32(0).U32(900).U8(200).U32(50).U32(70).Raw(Materials()).Get(),
       "OpenRefineDialog(12, 900, 50, 70)", 5},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    layer.ClearCalls();
    ::testing::internal::CaptureStderr();
    Receive(PacketWriter().Raw(c.packet).Raw(SmallPacket(2)).Get());
    ::testing::internal::GetCapturedStderr();
    const std::vector<std::string> calls = GameCalls();
    // Fatal, because calls[0] and calls.back() below need a list that is not empty.
    ASSERT_EQ(calls.size(), 1u + c.materials);
    EXPECT_EQ(calls[0], c.open);
    if (c.materials > 0) {
      // With n materials the last record is (99 + n, n): 101 and 2 for two, 104 and 5 for five.
      EXPECT_EQ(calls.back(), "AppendMaterialToRefineDialog(" + std::to_string(99 + c.materials) + ", " +
                                  std::to_string(c.materials) + ")");
    }
    EXPECT_EQ(stream->GetRecvBytes(), 0);
    EXPECT_EQ(LaterPackets(), 1);
  }
}

TEST_F(SocialPacketTest, AnEquipmentViewRaisesEveryItemSocketAndAttribute) {
  PacketWriter w;
  w.U8(99).U32(77);
  // A slot takes 17 bytes for the item, its count and three sockets, and 21 for seven attributes,
  // 38 in all. 32 slots and the 5 bytes before them give the 1221 checked below.
  for (int slot = 0; slot < 32; ++slot) {
    w.U32(1000 + slot).U8(1).U32(1).U32(2).U32(0xFFFFFFFF);
    for (int i = 0; i < 7; ++i) w.U8(i).U16(0xFFFF);
  }
  ASSERT_EQ(w.Size(), 1221u);
  Receive(w.Get());
  const std::vector<std::string> calls = GameCalls();
  // Each slot raises one item call, three socket calls and seven attribute calls. The first slot
  // therefore fills calls 1 to 11: the item at 1, its sockets at 2 to 4 and its attributes at 5 to
  // 11.
  ASSERT_EQ(calls.size(), 1u + 32u * 11u);
  EXPECT_EQ(calls[0], "OpenEquipmentDialog(77,)");
  EXPECT_EQ(calls[1], "SetEquipmentDialogItem(77, 0, 1000, 1)");
  // Sockets and attribute values are signed for the scripts: 0xFFFFFFFF in 32 bits and 0xFFFF in
  // 16 bits both arrive as -1.
  EXPECT_EQ(calls[4], "SetEquipmentDialogSocket(77, 0, 2, -1)");
  EXPECT_EQ(calls[11], "SetEquipmentDialogAttr(77, 0, 6, 6, -1)");
  EXPECT_EQ(calls.back(), "SetEquipmentDialogAttr(77, 31, 6, 6, -1)");
}

}  // namespace
