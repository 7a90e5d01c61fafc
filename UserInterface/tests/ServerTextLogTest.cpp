// What a hostile game server can make of the client's error log through the chat packets of the command
// type: every command the client logs, sent over and over, with line breaks and terminal escapes in it.
// The packets go through the game phase's real receive path (the pass, the dispatch, ServerCommand).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "UserInterface/NetworkGameLayer.h"
#include "UserInterface/network/PythonNetworkStream.h"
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

// A server that changes its text every time is not folded: the run's budget bounds what it writes.
TEST_F(ServerTextLogTest, ChangingTextsStopAtTheRunsBudget) {
  Connect();
  std::vector<Bytes> packets;
  const size_t count = kErrorLogRunBudget / 1000 + 1000;
  for (size_t i = 0; i < count; ++i)
    packets.push_back(CommandPacket(std::to_string(i) + std::string(480, 'z')));
  Send(packets);
  EXPECT_TRUE(stream_->IsOnline());
  StopLoggingForTest();
  EXPECT_LE(fs::file_size("syserr.txt"), kErrorLogRunBudget);
  const SLogLines log = ReadLog();
  EXPECT_TRUE(log.everyLineStamped);
  ASSERT_FALSE(log.texts.empty());
  EXPECT_EQ(log.texts.front().rfind("Unknown Server Command 0zzz", 0), 0u);
  EXPECT_EQ(log.texts.back(), "syserr.txt has reached its limit for one run; later lines are left out");
}

}  // namespace
