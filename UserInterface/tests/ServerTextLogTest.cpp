// What a hostile game server can make of the client's error log through the chat packets of the command
// type: every command the client logs, sent over and over, with line breaks and terminal escapes in it.
// The packets go through the game phase's real receive path (the pass, the dispatch, ServerCommand).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "UserInterface/NetworkGameLayer.h"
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

}  // namespace
