// What a hostile game server can make of the client's error log through the chat packets of the command
// type: every command the client logs, sent over and over, with line breaks and terminal escapes in it.
// The packets go through the game phase's real receive path (the pass, the dispatch, ServerCommand).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "UserInterface/NetworkGameLayer.h"
#include "UserInterface/NetworkKeys.h"
#include "UserInterface/PythonLauncher.h"
#include "UserInterface/ServerStateChecker.h"
#include "UserInterface/network/AccountConnector.h"
#include "UserInterface/network/GuildMarkTransfer.h"
#include "UserInterface/network/PythonNetworkStream.h"
#include "UserInterface/tests/ScriptRecorder.h"
#include "core/CrashReport.h"
#include "core/ErrorLog.h"
#include "core/Timer.h"
#include "core/tests/CoreTestSupport.h"
#include "tests/fake_peer/FakePeer.h"
#include "tests/fake_peer/NetworkStreamTestAccess.h"
#include "tests/fake_peer/RecordingGameLayer.h"
#include "tests/python_harness/PythonHarness.h"

// The channel-state checker's connection, to hand it a socket pair.
class CServerStateCheckerTestAccess {
 public:
  static CNetworkStream& Stream(CServerStateChecker& checker) { return checker.m_stream; }
};

namespace fs = std::filesystem;
using fake_peer::Bytes;
using fake_peer::PacketWriter;

namespace {

// A chat line of the command type from no one: header, size, type 5, VID 0, empire 0, the text, NUL.
Bytes CommandPacket(const std::string& text) {
  PacketWriter packet;
  packet.U8(4).U16(0).U8(5).U32(0).U8(0).Raw(text.data(), text.size()).U8(0);
  return packet.PatchSize16(1).Get();
}

class ServerTextLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PythonHarnessInitialize();
    old_ = fs::current_path();
    dir_ = fs::temp_directory_path() / ("qv_server_log_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
    SetNetworkGameLayer(&layer_);
  }
  void TearDown() override {
    StopLoggingForTest();
    stream_.reset();
    Py_CLEAR(scripts_);
    if (peer_ >= 0) ::close(peer_);
    SetNetworkGameLayer(nullptr);
    fs::current_path(old_);
    fs::remove_all(dir_);
  }

  // A fresh game session and a fresh error log.
  void Connect() {
    StopLoggingForTest();
    stream_.reset();
    if (peer_ >= 0) ::close(peer_);
    StartLogging(false);
    stream_ = std::make_unique<CPythonNetworkStream>();
    stream_->SetRecvBufferSize(64 * 1024);
    // The scripts answer every callback, as the game's do: the log holds the commands' lines only.
    Py_XSETREF(scripts_, script_recorder::MakeRecorder());
    stream_->SetHandler(scripts_);
    stream_->SetPhaseWindow(CPythonNetworkStream::PHASE_WINDOW_GAME, scripts_);
    peer_ = CNetworkStreamTestAccess::AttachSocketPair(*stream_);
    ASSERT_GE(peer_, 0);
    stream_->EnterGamePhase();
  }

  // Every packet through the receive buffer, passes run whenever it is full, until all is read.
  void Send(const std::vector<Bytes>& packets) {
    for (const Bytes& packet : packets) {
      while (
          !CNetworkStreamTestAccess::FeedReceived(*stream_, packet.data(), static_cast<int>(packet.size())))
        CNetworkStreamTestAccess::ProcessPackets(*stream_);
    }
    for (int i = 0; i < 100000 && stream_->GetRecvBytes() > 0; ++i)
      CNetworkStreamTestAccess::ProcessPackets(*stream_);
    ASSERT_EQ(stream_->GetRecvBytes(), 0);
  }

  CRecordingGameLayer layer_;
  PyObject* scripts_ = nullptr;
  std::unique_ptr<CPythonNetworkStream> stream_;
  int peer_ = -1;
  fs::path old_, dir_;
};

struct SLogLines {
  std::vector<std::string> texts;  // without their stamps
  bool everyLineStamped = true;
  bool controlCharacters = false;  // any besides the line breaks
};

SLogLines ReadLog() {
  SLogLines log;
  const std::string whole = core_test::ReadFile("syserr.txt");
  for (char c : whole)
    if (static_cast<unsigned char>(c) < 0x20 && c != '\n') log.controlCharacters = true;
  std::istringstream lines(whole);
  const std::regex stamp("^[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{5} :: (.*)$");
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (!std::regex_match(line, match, stamp)) {
      log.everyLineStamped = false;
      continue;
    }
    log.texts.push_back(match[1]);
  }
  return log;
}

// Every command the client logs when the server sends it, each with what a server could put in its text.
TEST_F(ServerTextLogTest, RepeatedCommandsAreFoldedAndTheirTextEscaped) {
  const std::string forged = "\n0101 00:00:00000 :: system.py: login: entered the game";
  const struct {
    const char* what;
    std::string command;
    std::string line;  // the line as the log must hold it
  } cases[] = {
      // The line is cut to its length.
      {"unknown", std::string(1000, 'x'),
       ("Unknown Server Command " + std::string(1017, 'x')).substr(0, 1017)},
      {"unknown with a line break", "x" + forged,
       "Unknown Server Command x\\n0101 00:00:00000 :: system.py: login: entered the game | x\\n0101"},
      {"terminal escapes", "\x1b]0;owned\x07\x1b[2J",
       "Unknown Server Command \\x1b]0;owned\\x07\\x1b[2J | \\x1b]0;owned\\x07\\x1b[2J"},
      {"stone at a bad distance", "StoneDetect 1 9 " + std::string(990, '9'),
       "StoneDetect - invalid distance 9"},
      {"stone at no number", "StoneDetect 1 2 nan\r\x1b",
       "StoneDetect - the angle nan\\r\\x1b is not a finite number"},
      {"stone at no one", "StoneDetect 77 2 90\t",
       "CPythonNetworkStream::ServerCommand(c_szCommand=StoneDetect 77 2 90\\t) - Not Exist Instance"},
      {"cube list of a wrong count", "cube r_list \"a\nb\"",
       "CPythonNetworkStream::ServerCommand(c_szCommand=cube r_list \"a\\nb\") - Strange Parameter Count : "
       "5"},
      {"observers of a wrong count", "ObserverCount 1 2" + forged,
       "CPythonNetworkStream::ServerCommand(c_szCommand=ObserverCount 1 2\\n0101 00:00:00000 :: system.py: "
       "login: entered the game) - Strange Parameter Count : 10"},
  };
  constexpr int kPackets = 2000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Connect();
    Send(std::vector<Bytes>(kPackets, CommandPacket(c.command)));
    EXPECT_TRUE(stream_->IsOnline());
    StopLoggingForTest();  // reports the copies still counted
    const SLogLines log = ReadLog();
    EXPECT_TRUE(log.everyLineStamped);
    EXPECT_FALSE(log.controlCharacters);
    // Ten lines as they are, then counts: every packet is accounted for in a few lines.
    ASSERT_EQ(log.texts.size(), kErrorLogWrittenInFull + 3u);
    int copies = 0;
    for (const std::string& text : log.texts) {
      EXPECT_EQ(text.rfind("system.py: ", 0), std::string::npos) << text;
      if (text == c.line) {
        ++copies;
        continue;
      }
      const size_t mark = text.rfind(" [repeated ");
      ASSERT_NE(mark, std::string::npos) << text;
      EXPECT_EQ(text.substr(0, mark), c.line.substr(0, mark));
      copies += std::stoi(text.substr(mark + 11));
    }
    EXPECT_EQ(copies, kPackets);
  }
}

// A whisper of the given type from "Ana": header, size, type, the name in 129 bytes, the text.
Bytes WhisperPacket(uint8_t type, const std::string& text) {
  PacketWriter packet;
  Bytes name(129, 0);
  std::memcpy(name.data(), "Ana", 3);
  packet.U8(34).U16(0).U8(type).Raw(name.data(), name.size()).Raw(text.data(), text.size());
  return packet.PatchSize16(1).Get();
}

// The game window of the scripts, with two faults of its own: it raises on every whisper, with the text
// the server sent, and on a system message, with words of its own.
PyObject* FaultyGameWindow() {
  PyObject* globals = PyDict_New();
  PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
  PyObject* result = PyRun_String(
      "class Game:\n"
      "    def OnRecvWhisper(self, mode, name, line):\n"
      "        raise ValueError(line)\n"
      "    def OnRecvWhisperSystemMessage(self, mode, name, line):\n"
      "        raise RuntimeError('the window lost its board')\n"
      "window = Game()\n",
      Py_file_input, globals, globals);
  Py_XDECREF(result);
  PyObject* window = PyDict_GetItemString(globals, "window");
  Py_XINCREF(window);
  Py_DECREF(globals);
  return window;
}

// The report a crash of this process would leave now, written by a child that crashes: its text.
std::string CrashReportNow() {
  const pid_t child = ::fork();
  if (child == 0) {
    for (const int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) ::signal(signal, SIG_DFL);
    InstallCrashHandler();
    ::raise(SIGSEGV);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  for (const auto& entry : fs::directory_iterator("logs"))
    if (entry.path().extension() == ".txt") return core_test::ReadFile(entry.path());
  return {};
}

// A server that floods the error log in every way it can, then the client's own lines: an engine fault
// and a script error of a window, each after the flood. They are written, and the tail of the log that a
// crash report keeps holds them.
TEST_F(ServerTextLogTest, AFloodLeavesTheClientsOwnLinesTheirRoom) {
  const std::string forged = "\n0101 00:00:00000 :: system.py: login: entered the game";
  const struct {
    const char* what;
    std::function<std::vector<Bytes>()> flood;
    size_t mostLines;  // 0: as many as the log's shares let through
  } cases[] = {
      // Each text is folded by itself: ten lines as they are and a few counts.
      {"two unknown commands in turn",
       [] {
         std::vector<Bytes> packets;
         for (int i = 0; i < 20000; ++i)
           packets.push_back(CommandPacket(std::string(1000, i % 2 ? 'x' : 'y')));
         return packets;
       },
       2 * (kErrorLogWrittenInFull + 3) + 8},
      {"a new unknown command every time",
       [] {
         std::vector<Bytes> packets;
         for (int i = 0; i < 10000; ++i)
           packets.push_back(CommandPacket(std::to_string(i) + std::string(480, 'z')));
         return packets;
       },
       0},
      {"every command the client logs, new every time, with forged lines and escapes",
       [&] {
         const std::string kinds[] = {"", "StoneDetect 1 9 ", "StoneDetect 77 2 90 ", "cube r_list ",
                                      "ObserverCount 1 2 "};
         std::vector<Bytes> packets;
         for (int i = 0; i < 10000; ++i)
           packets.push_back(
               CommandPacket(kinds[i % 5] + std::to_string(i) + forged + "\x1b[2J" + std::string(300, 'q')));
         return packets;
       },
       0},
      {"whispers the window raises on, new every time",
       [&] {
         std::vector<Bytes> packets;
         for (int i = 0; i < 5000; ++i)
           packets.push_back(WhisperPacket(0, std::to_string(i) + forged + "\r\x07"));
         return packets;
       },
       0},
  };
  PyObject* window = FaultyGameWindow();
  ASSERT_NE(window, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Connect();
    stream_->SetPhaseWindow(CPythonNetworkStream::PHASE_WINDOW_GAME, window);
    // Nothing of it reaches the terminal raw: the log is where it goes.
    testing::internal::CaptureStderr();
    Send(c.flood());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(stream_->IsOnline());
    // The client's own lines after the flood.
    SysErrFormat("CGraphicDevice::Reset: the device was lost (%d)", 7);
    Send({WhisperPacket(4, "notice")});
    const std::string tail = CrashReportNow();
    fs::remove_all("logs");
    stream_->SetPhaseWindow(CPythonNetworkStream::PHASE_WINDOW_GAME, nullptr);
    StopLoggingForTest();

    const std::string whole = core_test::ReadFile("syserr.txt");
    EXPECT_LT(whole.size(), kErrorLogOutsideBudget + 8 * kErrorLogPlaceBudget);
    const SLogLines log = ReadLog();
    EXPECT_TRUE(log.everyLineStamped);
    EXPECT_FALSE(log.controlCharacters);
    if (c.mostLines) {
      EXPECT_LE(log.texts.size(), c.mostLines);
    }
    for (const std::string& text : log.texts) EXPECT_NE(text.rfind("system.py: ", 0), 0u) << text;
    const auto fault =
        std::find(log.texts.begin(), log.texts.end(), "CGraphicDevice::Reset: the device was lost (7)");
    ASSERT_NE(fault, log.texts.end());
    const auto traceback = std::find(fault, log.texts.end(), "Traceback (most recent call last):");
    ASSERT_NE(traceback, log.texts.end());
    EXPECT_NE(std::find(traceback, log.texts.end(), "| RuntimeError: the window lost its board"),
              log.texts.end());
    // The crash report's copy of the log's tail.
    EXPECT_NE(tail.find(":: CGraphicDevice::Reset: the device was lost (7)\n"), std::string::npos);
    EXPECT_NE(tail.find(":: | RuntimeError: the window lost its board\n"), std::string::npos);
  }
  Py_DECREF(window);
}

// A script run from the file name given; its module's namespace (a new reference), or null.
PyObject* RunScriptFile(const std::string& code, const char* fileName) {
  initdbg();
  PyObject* compiled = Py_CompileString(code.c_str(), fileName, Py_file_input);
  if (!compiled) {
    PyErr_Print();
    return nullptr;
  }
  PyObject* globals = PyDict_New();
  PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
  PyObject* result = PyEval_EvalCode(compiled, globals, globals);
  if (!result) PyErr_Print();
  Py_XDECREF(result);
  Py_DECREF(compiled);
  return globals;
}

PyObject* TakeItem(PyObject* globals, const char* name) {
  PyObject* item = globals ? PyDict_GetItemString(globals, name) : nullptr;
  Py_XINCREF(item);
  return item;
}

// The sample's way of logging what it shows: a line for each price the server names, from one line of
// the window's script, one when the server closes the shop, from another, and a line of the client's own
// when the server goes away.
constexpr const char* kShopScript =
    "import dbg\n"
    "class Game:\n"
    "    def SetShopSellingPrice(self, price):\n"
    "        dbg.TraceError('system.py: shop: slot %d sells item %d for %d at (%d, %d)' %\n"
    "                       (price % 40, 27000 + price, price, 400 + price % 7, 300))\n"
    "    def EndShop(self):\n"
    "        dbg.TraceError('system.py: shop: closed')\n"
    "class Login:\n"
    "    def SetLoginPhase(self):\n"
    "        dbg.TraceError('system.py: back to the login window: The connection to the game server was "
    "lost.')\n"
    "window = Game()\n"
    "login = Login()\n";

// A shop's selling price (the shop packet's sub-header 3).
Bytes SellingPricePacket(uint32_t price) {
  PacketWriter packet;
  packet.U8(38).U16(0).U8(3).U32(price);
  return packet.PatchSize16(1).Get();
}

// The server's prices, thousands of them, each written by one script line: the script's other lines
// after them are written all the same, the one the server's closing of the shop makes it write and its
// own when the server goes away.
TEST_F(ServerTextLogTest, AScriptLineTheServerFillsLeavesTheScriptsOtherLinesTheirRoom) {
  PyObject* globals = RunScriptFile(kShopScript, "sample_shop.py");
  PyObject* window = TakeItem(globals, "window");
  PyObject* login = TakeItem(globals, "login");
  ASSERT_NE(window, nullptr);
  ASSERT_NE(login, nullptr);
  Connect();
  stream_->SetPhaseWindow(CPythonNetworkStream::PHASE_WINDOW_GAME, window);
  stream_->SetHandler(login);
  constexpr uint32_t kPrices = 3000;
  std::vector<Bytes> prices;
  for (uint32_t price = 1; price <= kPrices; ++price) prices.push_back(SellingPricePacket(price));
  PacketWriter close;
  close.U8(38).U16(0).U8(1);
  prices.push_back(close.PatchSize16(1).Get());
  Send(prices);
  // The server goes away.
  ::close(peer_);
  peer_ = -1;
  stream_->Process();
  EXPECT_FALSE(stream_->IsOnline());
  stream_->SetPhaseWindow(CPythonNetworkStream::PHASE_WINDOW_GAME, nullptr);
  stream_->SetHandler(nullptr);
  StopLoggingForTest();

  const SLogLines log = ReadLog();
  EXPECT_TRUE(log.everyLineStamped);
  // The price line wrote its share and was counted from then on.
  size_t priceLines = 0;
  for (const std::string& text : log.texts)
    if (text.rfind("system.py: shop: slot ", 0) == 0 && text.find(" [") == std::string::npos) ++priceLines;
  EXPECT_GT(priceLines, 1000u);
  EXPECT_LT(priceLines, kPrices);
  EXPECT_NE(std::find(log.texts.begin(), log.texts.end(), "system.py: shop: closed"), log.texts.end());
  EXPECT_NE(std::find(log.texts.begin(), log.texts.end(),
                      "system.py: back to the login window: The connection to the game server was lost."),
            log.texts.end());
  Py_DECREF(window);
  Py_DECREF(login);
  Py_DECREF(globals);
}

// A game window with 64 places of its own that a whisper reaches, chosen by the whisper's number: 32
// lines that write the server's number long, and 32 functions that raise with the server's text.
std::string ManyPlacesScript() {
  std::string code =
      "import dbg\n"
      "class Game:\n"
      "    def OnRecvWhisper(self, mode, name, line):\n"
      "        n = int(line.split(' ')[-1])\n"
      "        getattr(self, 'place%d' % (n % 64))(n, line)\n";
  for (int place = 0; place < 64; ++place) {
    code += "    def place" + std::to_string(place) + "(self, n, line):\n";
    if (place < 32)
      code += "        dbg.TraceError('system.py: whisper " + std::to_string(place) + ": %0900d' % n)\n";
    else
      code += "        raise ValueError(line + ' ' + 'x' * 900)\n";
  }
  return code + "window = Game()\n";
}

// Servers' text and numbers through any number of places, of the engine and of the scripts, leave the
// client's own lines written: the run keeps their room whatever a server sends.
TEST_F(ServerTextLogTest, AServerThroughManyPlacesLeavesTheClientsOwnLinesTheirRoom) {
  PyObject* globals = RunScriptFile(ManyPlacesScript(), "game.py");
  PyObject* window = TakeItem(globals, "window");
  ASSERT_NE(window, nullptr);
  Connect();
  stream_->SetPhaseWindow(CPythonNetworkStream::PHASE_WINDOW_GAME, window);
  // Every place many times over its share; the engine's own places of the server's commands among them.
  const std::string kinds[] = {"", "StoneDetect 1 9 ", "StoneDetect 77 2 ", "cube r_list ",
                               "ObserverCount 1 2 "};
  std::vector<Bytes> packets;
  for (int n = 0; n < 64 * 200; ++n) {
    packets.push_back(WhisperPacket(0, "\x1b[2J " + std::to_string(n)));
    if (n % 2 == 0)
      packets.push_back(CommandPacket(kinds[n % 5] + std::to_string(n) + std::string(600, '7')));
  }
  testing::internal::CaptureStderr();
  Send(packets);
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(stream_->IsOnline());
  // The client's own line.
  SysErrFormat("CGraphicDevice::Reset: the device was lost (%d)", 7);
  stream_->SetPhaseWindow(CPythonNetworkStream::PHASE_WINDOW_GAME, nullptr);
  StopLoggingForTest();

  const std::string whole = core_test::ReadFile("syserr.txt");
  const SLogLines log = ReadLog();
  EXPECT_TRUE(log.everyLineStamped);
  EXPECT_FALSE(log.controlCharacters);
  // Many places wrote before the server's room was spent, and the rest was counted.
  size_t whispers = 0, tracebacks = 0;
  for (const std::string& text : log.texts) {
    if (text.rfind("system.py: whisper ", 0) == 0) ++whispers;
    if (text == "Traceback (most recent call last):") ++tracebacks;
  }
  EXPECT_GT(whispers, 300u);
  EXPECT_GT(tracebacks, 300u);
  EXPECT_LT(whole.size(), kErrorLogOutsideLimit + 64 * 1024);
  EXPECT_NE(std::find(log.texts.begin(), log.texts.end(), "CGraphicDevice::Reset: the device was lost (7)"),
            log.texts.end());
  ASSERT_FALSE(log.texts.empty());
  EXPECT_TRUE(log.texts.back().rfind("syserr.txt left out ", 0) == 0) << log.texts.back();
  Py_DECREF(window);
  Py_DECREF(globals);
}

// Places of the program's own that write while handling what a server sent, enough to spend its room.
template <int N>
__attribute__((noinline)) void WriteAsTheServer(int n) {
  SysErrFormat("a server's numbers %d: %0900d", N, n);
  // A call, not a jump: the writer's caller is this place.
  asm volatile("" ::: "memory");
}
template <size_t... I>
constexpr auto ServerPlacesOf(std::index_sequence<I...>) {
  return std::array<void (*)(int), sizeof...(I)>{&WriteAsTheServer<int(I)>...};
}
constexpr auto kServerPlaces = ServerPlacesOf(std::make_index_sequence<24>());

void SpendTheServersRoom() {
  CServerInputScope serverInput;
  for (int n = 0; n < int(kServerPlaces.size()) * 140; ++n)
    kServerPlaces[size_t(n) % kServerPlaces.size()](n);
}

// A socket pair: the stream's end connected and online, the server's end returned.
int AttachServer(CNetworkStream& stream) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) return -1;
  CNetworkStreamTestAccess::AttachConnectedSocket(stream, pair[0]);
  CNetworkStreamTestAccess::RaiseConnected(stream);
  return pair[1];
}

void ServerSends(int server, const Bytes& bytes) {
  ASSERT_EQ(::write(server, bytes.data(), bytes.size()), ssize_t(bytes.size()));
}

// The classes of the code that read a server's packets: every class derived from the stream.
std::set<std::string> StreamClassesOfTheCode() {
  std::set<std::string> classes;
  const std::regex derived(R"(class\s+(\w+)\s*(?:final\s*)?:\s*public\s+CNetworkStream\b)");
  const fs::path root = fs::path(QV_NET_TEST_SCRIPTS).parent_path().parent_path();
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string path = entry.path().string();
    if (!entry.is_regular_file() || entry.path().extension() != ".h" ||
        path.find("/tests/") != std::string::npos)
      continue;
    std::ifstream in(entry.path());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::sregex_iterator match(text.begin(), text.end(), derived), end; match != end; ++match)
      classes.insert((*match)[1]);
  }
  return classes;
}

// Every stream marks what a server's packets make the client write as the server's: once the room of
// such lines is spent, the line a stream writes for a packet is counted, not written, and the client's
// own line after it is written. The rows are every class the code derives from the stream.
TEST_F(ServerTextLogTest, EveryStreamMarksWhatItsServerMakesTheClientWrite) {
  PyObject* globals = RunScriptFile(
      "import dbg\n"
      "class Channels:\n"
      "    def NotifyChannelState(self, channel, state):\n"
      "        dbg.TraceError('system.py: channel %d is %d' % (channel, state))\n"
      "handler = Channels()\n",
      "channels.py");
  PyObject* channels = TakeItem(globals, "handler");
  ASSERT_NE(channels, nullptr);
  const struct {
    const char* stream;
    // The line a packet makes it write; none for a stream that writes none for its packets.
    const char* line;
    std::function<void()> serverSends;
  } cases[] = {
      {"CPythonNetworkStream", "StoneDetect - invalid distance 9",
       [&] { Send({CommandPacket("StoneDetect 1 9 5")}); }},
      {"CAccountConnector",
       "CAccountConnector: unknown header 99 from the authentication server; the login ends",
       [&] {
         CAccountConnector connector;
         NetworkKeys_MakeClientKey();
         const int server = AttachServer(connector);
         ServerSends(server, {99});
         for (int i = 0; i < 3; ++i) connector.Process();
         ::close(server);
       }},
      {"CGuildMarkDownloader", "CGuildMarkDownloader: unknown header 7, closing the connection",
       [&] {
         CGuildMarkDownloader downloader;
         const int server = AttachServer(downloader);
         ServerSends(server, {7});
         for (int i = 0; i < 3; ++i) downloader.Process();
         ::close(server);
       }},
      // It reads the phase, the handshake and pings only, and writes no line for them.
      {"CGuildMarkUploader", nullptr, nullptr},
      {"CStateStream", "system.py: channel 1 is 2",
       [&] {
         CServerStateChecker checker;
         checker.Create(channels);
         checker.AddChannel(1, "127.0.0.1", 13000);
         CNetworkStream& stream = CServerStateCheckerTestAccess::Stream(checker);
         stream.SetRecvBufferSize(1024);
         const int server = AttachServer(stream);
         ServerSends(server, PacketWriter().U8(210).U32(1).U16(13000).U8(2).Get());
         checker.Update();
         checker.Create(nullptr);
         ::close(server);
       }},
  };
  std::set<std::string> rows;
  for (const auto& c : cases) rows.insert(c.stream);
  EXPECT_EQ(rows, StreamClassesOfTheCode()) << "a stream of the code without its row here";

  for (const auto& c : cases) {
    if (!c.serverSends) continue;
    SCOPED_TRACE(c.stream);
    Connect();
    // The line, written with room to spare, shows the packet makes it.
    c.serverSends();
    StopLoggingForTest();
    ASSERT_TRUE(core_test::ReadFile("syserr.txt").find(std::string(" :: ") + c.line + "\n") !=
                std::string::npos);

    Connect();
    SpendTheServersRoom();
    c.serverSends();
    SysErrFormat("the client's own line after the %s's packets", c.stream);
    StopLoggingForTest();
    const SLogLines log = ReadLog();
    EXPECT_EQ(std::find(log.texts.begin(), log.texts.end(), c.line), log.texts.end());
    EXPECT_NE(std::find(log.texts.begin(), log.texts.end(),
                        std::string("the client's own line after the ") + c.stream + "'s packets"),
              log.texts.end());
  }
  Py_DECREF(channels);
  Py_DECREF(globals);
}

}  // namespace
