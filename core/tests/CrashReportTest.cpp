#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/CrashReport.h"
#include "core/ErrorLog.h"
#include "core/tests/CoreTestSupport.h"
#include "platform/os/ProgramThread.h"

namespace {

namespace fs = std::filesystem;

using core_test::ReadFile;

std::vector<fs::path> FilesIn(const fs::path& folder, const std::string& extension) {
  std::vector<fs::path> found;
  if (!fs::exists(folder)) return found;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().extension() == extension) found.push_back(entry.path());
  return found;
}

class CrashReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    old_ = fs::current_path();
    // A death-test child runs the fixture again; it works in its parent's folder.
    if (const char* inherited = getenv("QV_CRASH_TEST_DIR")) {
      dir_ = inherited;
      child_ = true;
      fs::current_path(dir_);
      return;
    }
    dir_ = fs::temp_directory_path() /
           ("qv_crash_" + std::to_string(getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
    setenv("QV_CRASH_TEST_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (child_) return;
    unsetenv("QV_CRASH_TEST_DIR");
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  fs::path old_, dir_;
  bool child_ = false;
};

// Rewrites the process's argument area (what /proc/self/cmdline shows) to the words given, padding the
// rest with NUL bytes.
void SetVisibleCommandLine(const std::vector<std::string>& words) {
  const std::string current = ReadFile("/proc/self/cmdline");
  char* area = program_invocation_name;
  std::string replacement;
  for (const auto& w : words) replacement += w + '\0';
  if (replacement.size() > current.size()) return;
  std::memcpy(area, replacement.data(), replacement.size());
  std::memset(area + replacement.size(), 0, current.size() - replacement.size());
}

// The page the death-test child writes to: mapped without access, so the write faults in the processor
// and nothing before it (the undefined-behaviour checker claims a null write) sees it coming. The child
// leaves the address in "fault_address.txt" for the parent.
volatile int* MapFaultPage() {
  void* page = mmap(nullptr, static_cast<size_t>(sysconf(_SC_PAGESIZE)), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS,
                    -1, 0);
  if (page == MAP_FAILED) std::abort();
  std::ofstream("fault_address.txt") << reinterpret_cast<uintptr_t>(page);
  return static_cast<volatile int*>(page);
}

uint64_t FaultAddressOfChild() {
  uint64_t address = 0;
  std::ifstream("fault_address.txt") >> address;
  return address;
}

std::string Hex16(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof(text), "0x%016llX", static_cast<unsigned long long>(value));
  return text;
}

// As in the game, no handler of anybody else's is in place when ours is installed (a sanitizer's would
// otherwise take the fault on after the report).
void NoHandlerBefore() {
  for (const int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) ::signal(signal, SIG_DFL);
}

// Runs in the death-test child: crashes on a write to an inaccessible page after setting up the error
// log and the handler.
void CrashChild(const char* mode) {
  NoHandlerBefore();
  StartLogging(false);
  SysErrFormat("line written before the crash");
  SetVisibleCommandLine({"client", "-cs", "player", "SECRETSESSIONWORD"});
  InstallCrashHandler();
  if (std::strcmp(mode, "twice") == 0) WriteCrashDump(nullptr);
  if (std::strcmp(mode, "small") == 0) {
    // Measure the smallest dump of this process, then refuse files much larger than that: the full
    // dump, which adds the stack's memory, fails to write and the smallest one fits.
    siginfo_t info{};
    ucontext_t context{};
    const SCrashContext probe{SIGSEGV, &info, &context};
    std::vector<SModuleRecord> modules;
    SnapshotModules(modules);
    const int fd = open("probe.dmp", O_RDWR | O_CREAT | O_TRUNC, 0644);
    uint32_t error = 0;
    WriteMinidump(fd, &probe, modules.data(), modules.size(), 0, &error);
    const off_t smallest = lseek(fd, 0, SEEK_END);
    close(fd);
    unlink("probe.dmp");
    signal(SIGXFSZ, SIG_IGN);
    const rlim_t size = static_cast<rlim_t>(smallest) + 1024;
    struct rlimit limit = {size, size};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  volatile int* page = MapFaultPage();
  *page = 1;
}

struct Stream {
  uint32_t type, size, rva;
};

template <typename T>
T At(const std::string& data, size_t offset) {
  T v{};
  if (offset + sizeof(T) <= data.size()) std::memcpy(&v, data.data() + offset, sizeof(T));
  return v;
}

TEST_F(CrashReportTest, FaultingWriteInAChildLeavesReportAndMinidump) {
  EXPECT_EXIT(CrashChild("once"), ::testing::KilledBySignal(SIGSEGV), "");
  const uint64_t faultAddress = FaultAddressOfChild();
  ASSERT_NE(faultAddress, 0u);
  const std::string faultText = "fault_address=" + Hex16(faultAddress) + "\n";
  const std::string operationText = "access_violation_operation=write address=" + Hex16(faultAddress) + "\n";

  const auto reports = FilesIn("logs", ".txt");
  const auto dumps = FilesIn("logs", ".dmp");
  ASSERT_EQ(reports.size(), 1u);
  ASSERT_EQ(dumps.size(), 1u);
  EXPECT_TRUE(std::regex_match(reports[0].filename().string(), std::regex(R"(quorvangamesclient_40999_\d{8}_\d{6}\.txt)")))
      << reports[0];
  EXPECT_EQ(reports[0].stem(), dumps[0].stem());

  const std::string report = ReadFile(reports[0]);
  for (const char* expected :
       {"Quorvan Games client crash report\n", "version=40999\n", "\npid=", "\nuptime_ms=", "\ncwd=",
        "\ncommand_line=client -cs <hidden> <hidden>\n", "\nexecutable=", "written=yes error=0 fallback=no type=0x00001B75\n",
        "\n== exception ==\nsignal=11 name=SIGSEGV", faultText.c_str(), operationText.c_str(),
        "\n== registers ==\nRAX=0x", "\nRIP=0x",
        " EFlags=0x", "\ninstruction=0x", "\n== stack scan ==\n[00] 0x", "\n== modules ==\n0x",
        "\n== syserr tail ==\n", ":: line written before the crash\n"}) {
    EXPECT_NE(report.find(expected), std::string::npos) << "missing: " << expected << "\n" << report;
  }
  EXPECT_EQ(report.find("SECRETSESSIONWORD"), std::string::npos);
  EXPECT_EQ(report.find("player"), std::string::npos);
  // The faulting instruction lies in this test program.
  EXPECT_NE(report.find(std::string("\nmodule=") + program_invocation_short_name + " base=0x"), std::string::npos)
      << report;

  // The error log names both files.
  const std::string syserr = ReadFile("syserr.txt");
  EXPECT_NE(syserr.find("Crash dump: logs/quorvangamesclient_40999_"), std::string::npos) << syserr;
  EXPECT_NE(syserr.find(std::string(" exception=0x0000000B at ") + program_invocation_short_name + "+0x"),
            std::string::npos)
      << syserr;

  // The minidump: header, directory and the streams' contents.
  const std::string dump = ReadFile(dumps[0]);
  ASSERT_GE(dump.size(), 32u);
  EXPECT_EQ(At<uint32_t>(dump, 0), 0x504D444Du);
  EXPECT_EQ(At<uint32_t>(dump, 4) & 0xFFFF, 0xA793u);
  const uint32_t streams = At<uint32_t>(dump, 8);
  const uint32_t directory = At<uint32_t>(dump, 12);
  EXPECT_EQ(At<uint64_t>(dump, 24), 0x1B75u);
  std::map<uint32_t, Stream> byType;
  for (uint32_t i = 0; i < streams; ++i) {
    const Stream s{At<uint32_t>(dump, directory + 12 * i), At<uint32_t>(dump, directory + 12 * i + 4),
                   At<uint32_t>(dump, directory + 12 * i + 8)};
    EXPECT_LE(uint64_t{s.rva} + s.size, dump.size()) << "stream " << s.type;
    byType[s.type] = s;
  }
  ASSERT_EQ(byType.count(3) + byType.count(4) + byType.count(5) + byType.count(6) + byType.count(7), 5u);

  EXPECT_EQ(At<uint16_t>(dump, byType[7].rva), 9u);  // x86-64

  const uint32_t threads = byType[3].rva;
  ASSERT_EQ(At<uint32_t>(dump, threads), 1u);
  const uint64_t stackStart = At<uint64_t>(dump, threads + 4 + 24);
  const uint32_t stackSize = At<uint32_t>(dump, threads + 4 + 32);
  const uint32_t contextRva = At<uint32_t>(dump, threads + 4 + 44);
  EXPECT_GT(stackSize, 0u);
  EXPECT_EQ(At<uint64_t>(dump, contextRva + 0x98), stackStart);  // RSP in the context
  const uint64_t rip = At<uint64_t>(dump, contextRva + 0xF8);
  char ripText[32];
  std::snprintf(ripText, sizeof(ripText), "RIP=0x%016llX", static_cast<unsigned long long>(rip));
  EXPECT_NE(report.find(ripText), std::string::npos) << ripText;

  const uint32_t exception = byType[6].rva;
  EXPECT_EQ(At<uint32_t>(dump, exception + 8), static_cast<uint32_t>(SIGSEGV));
  EXPECT_EQ(At<uint64_t>(dump, exception + 24), rip);
  EXPECT_EQ(At<uint64_t>(dump, exception + 40), 1u);  // a write
  EXPECT_EQ(At<uint64_t>(dump, exception + 48), faultAddress);

  const uint32_t modules = byType[4].rva;
  const uint32_t moduleCount = At<uint32_t>(dump, modules);
  size_t reportModules = 0;
  for (size_t p = report.find("\n== modules ==\n"); (p = report.find("\n0x", p + 1)) != std::string::npos;)
    ++reportModules;
  EXPECT_EQ(moduleCount, reportModules);
  ASSERT_GT(moduleCount, 0u);
  const uint32_t nameRva = At<uint32_t>(dump, modules + 4 + 20);
  const uint32_t nameBytes = At<uint32_t>(dump, nameRva);
  EXPECT_GT(nameBytes, 0u);
  EXPECT_EQ(At<uint16_t>(dump, nameRva + 4), static_cast<uint16_t>('/'));

  const uint32_t memory = byType[5].rva;
  EXPECT_EQ(At<uint32_t>(dump, memory), 1u);
  EXPECT_EQ(At<uint64_t>(dump, memory + 4), stackStart);
}

// Deep enough to overflow any thread's stack: a kilobyte of its own a call, and no end the compiler can see.
volatile bool g_deepEnough = false;
int Deeper(int depth) {
  volatile char frame[1024];
  frame[0] = char(depth);
  if (g_deepEnough) return frame[0];
  return Deeper(depth + 1) + frame[0];
}

// A thread the program starts that overflows its stack is reported as the thread that installed the
// handler is: the handler runs on the thread's own signal stack.
TEST_F(CrashReportTest, AStackOverflowOnAThreadOfTheProgramLeavesAReport) {
  EXPECT_EXIT(
      {
        NoHandlerBefore();
        StartLogging(false);
        InstallCrashHandler();
        StartProgramThread([] { Deeper(0); }).join();
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  const auto reports = FilesIn("logs", ".txt");
  ASSERT_EQ(reports.size(), 1u);
  const std::string report = ReadFile(reports[0]);
  EXPECT_NE(report.find("\n== exception ==\nsignal=11 name=SIGSEGV"), std::string::npos) << report;
  EXPECT_NE(ReadFile("syserr.txt").find("Crash dump: logs/quorvangamesclient_40999_"), std::string::npos);
}

TEST_F(CrashReportTest, OnlyTheFirstCrashWrites) {
  // The child writes once by hand, then faults: the fault finds the guard set.
  EXPECT_EXIT(CrashChild("twice"), ::testing::KilledBySignal(SIGSEGV), "");
  const auto reports = FilesIn("logs", ".txt");
  ASSERT_EQ(reports.size(), 1u);
  const std::string report = ReadFile(reports[0]);
  EXPECT_NE(report.find("== exception ==\nNo exception record.\n"), std::string::npos) << report;
  EXPECT_EQ(report.find("signal=11"), std::string::npos);
  const std::string syserr = ReadFile("syserr.txt");
  size_t lines = 0;
  for (size_t p = 0; (p = syserr.find("Crash dump: ", p)) != std::string::npos; ++p) ++lines;
  EXPECT_EQ(lines, 1u) << syserr;
}

TEST_F(CrashReportTest, FailedFullDumpFallsBackToTheSmallest) {
  EXPECT_EXIT(CrashChild("small"), ::testing::KilledBySignal(SIGSEGV), "");
  const auto reports = FilesIn("logs", ".txt");
  const auto dumps = FilesIn("logs", ".dmp");
  ASSERT_EQ(reports.size(), 1u);
  ASSERT_EQ(dumps.size(), 1u);
  const std::string report = ReadFile(reports[0]);
  char expected[96];
  std::snprintf(expected, sizeof(expected), "written=yes error=%d fallback=yes type=0x00000000\n", EFBIG);
  EXPECT_NE(report.find(expected), std::string::npos) << report.substr(0, 1200);
  const std::string dump = ReadFile(dumps[0]);
  EXPECT_EQ(At<uint32_t>(dump, 0), 0x504D444Du);
  EXPECT_EQ(At<uint64_t>(dump, 24), 0u);
}

// A context whose stack pointer lies ten slots before an inaccessible page.
class FakeCrash {
 public:
  FakeCrash() {
    const long page = sysconf(_SC_PAGESIZE);
    memory_ = static_cast<char*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    mprotect(memory_ + page, page, PROT_NONE);
    uint64_t* slots = reinterpret_cast<uint64_t*>(memory_ + page - 80);
    for (int i = 0; i < 10; ++i) slots[i] = 0x1000 + i;
    slots[3] = reinterpret_cast<uint64_t>(&ReadFile);  // an address inside this program
    std::memset(&info_, 0, sizeof(info_));
    std::memset(&context_, 0, sizeof(context_));
    info_.si_signo = SIGBUS;
    info_.si_code = BUS_ADRERR;
    info_.si_addr = reinterpret_cast<void*>(0xDEAD0000);
    context_.uc_mcontext.gregs[REG_RSP] = reinterpret_cast<greg_t>(slots);
    context_.uc_mcontext.gregs[REG_RIP] = 0x42;
    context_.uc_mcontext.gregs[REG_RAX] = 0x1234;
    crash_ = {SIGBUS, &info_, &context_};
    page_ = page;
  }
  ~FakeCrash() { munmap(memory_, 2 * page_); }
  const SCrashContext* crash() const { return &crash_; }
  uint64_t sp() const { return static_cast<uint64_t>(context_.uc_mcontext.gregs[REG_RSP]); }

 private:
  char* memory_;
  long page_;
  siginfo_t info_;
  ucontext_t context_;
  SCrashContext crash_;
};

TEST_F(CrashReportTest, StackScanStopsAtTheFirstUnreadableSlot) {
  FakeCrash fake;
  std::vector<SModuleRecord> modules;
  SnapshotModules(modules);
  WriteCrashReport("report.txt", "dump.dmp", fake.crash(), modules.data(), modules.size(), 0x1B75, false, 5, false);
  const std::string report = ReadFile("report.txt");

  EXPECT_NE(report.find("dump=dump.dmp written=no error=5 fallback=no type=0x00001B75\n"), std::string::npos);
  EXPECT_NE(report.find("signal=7 name=SIGBUS code=2 address=0x0000000000000042 fault_address=0x00000000DEAD0000\n"),
            std::string::npos)
      << report;
  EXPECT_EQ(report.find("access_violation_operation"), std::string::npos);
  EXPECT_NE(report.find("RAX=0x0000000000001234 "), std::string::npos);
  EXPECT_NE(report.find("\ninstruction=0x0000000000000042\n"), std::string::npos);

  const size_t scan = report.find("== stack scan ==\n");
  const size_t end = report.find("\n== modules ==");
  ASSERT_NE(scan, std::string::npos);
  std::istringstream lines(report.substr(scan, end - scan));
  std::string line;
  std::getline(lines, line);
  std::vector<std::string> slots;
  while (std::getline(lines, line)) slots.push_back(line);
  ASSERT_EQ(slots.size(), 11u) << report;
  char first[80];
  std::snprintf(first, sizeof(first), "[00] 0x%016llX -> 0x0000000000001000", static_cast<unsigned long long>(fake.sp()));
  EXPECT_EQ(slots[0], first);
  EXPECT_NE(slots[3].find(std::string(" ") + program_invocation_short_name + "+0x"), std::string::npos) << slots[3];
  EXPECT_EQ(slots[9].rfind("[09] ", 0), 0u);
  char last[64];
  std::snprintf(last, sizeof(last), "[10] 0x%016llX unreadable", static_cast<unsigned long long>(fake.sp() + 80));
  EXPECT_EQ(slots[10], last);
}

TEST_F(CrashReportTest, ReportWithoutContextAndTheSyserrTail) {
  // Missing error log.
  WriteCrashReport("a.txt", "a.dmp", nullptr, nullptr, 0, 0, true, 0, false);
  std::string report = ReadFile("a.txt");
  EXPECT_NE(report.find("== exception ==\nNo exception record.\n"), std::string::npos);
  EXPECT_NE(report.find("== registers ==\nNo context record.\n"), std::string::npos);
  EXPECT_NE(report.find("== stack scan ==\nNo context record.\n"), std::string::npos);
  EXPECT_NE(report.find("== syserr tail ==\nCould not open syserr.txt (error=2)\n"), std::string::npos) << report;

  // Empty error log.
  std::ofstream("syserr.txt").close();
  WriteCrashReport("b.txt", "b.dmp", nullptr, nullptr, 0, 0, true, 0, false);
  EXPECT_NE(ReadFile("b.txt").find("Could not read syserr.txt tail (error=0)\n"), std::string::npos);

  // 100 KB: the last 65536 bytes, and a line break added after a text that lacks one.
  std::string big;
  for (int i = 0; big.size() < 100000; ++i) big += "line " + std::to_string(i) + "\n";
  big += "unterminated";
  std::ofstream("syserr.txt", std::ios::binary) << big;
  WriteCrashReport("c.txt", "c.dmp", nullptr, nullptr, 0, 0, true, 0, false);
  report = ReadFile("c.txt");
  const std::string tail = big.substr(big.size() - 65536) + "\n";
  ASSERT_GE(report.size(), tail.size());
  EXPECT_EQ(report.substr(report.size() - tail.size()), tail);
  EXPECT_EQ(report.find(big.substr(0, 20)), std::string::npos);

  // A context with a null stack pointer.
  siginfo_t info{};
  ucontext_t context{};
  const SCrashContext crash{SIGILL, &info, &context};
  WriteCrashReport("d.txt", "d.dmp", &crash, nullptr, 0, 0, true, 0, false);
  EXPECT_NE(ReadFile("d.txt").find("== stack scan ==\nNo stack pointer.\n"), std::string::npos);
}

TEST_F(CrashReportTest, ModulesReadableRangesAndTimestamp) {
  std::vector<SModuleRecord> modules;
  SnapshotModules(modules);
  ASSERT_FALSE(modules.empty());
  const uint64_t code = reinterpret_cast<uint64_t>(&ReadFile);
  bool inProgram = false;
  for (const auto& m : modules) {
    EXPECT_EQ(m.path[0], '/');
    if (code >= m.base && code < m.base + m.size) inProgram = std::strcmp(m.name, program_invocation_short_name) == 0;
  }
  EXPECT_TRUE(inProgram);

  int local = 0;
  EXPECT_TRUE(IsReadableRange(reinterpret_cast<uint64_t>(&local), sizeof(local)));
  EXPECT_FALSE(IsReadableRange(0, 8));
  const long page = sysconf(_SC_PAGESIZE);
  void* blocked = mmap(nullptr, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  EXPECT_FALSE(IsReadableRange(reinterpret_cast<uint64_t>(blocked), 8));
  munmap(blocked, page);

  std::string stamp;
  FormatCrashTimestamp(stamp);
  EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\d{8}_\d{6})"))) << stamp;
}

}  // namespace

namespace {

// Another thread holds the error log's stream when the fault comes (before StartLogging the error log is
// stderr): the handler's closing line must not wait for it. A handler that did would never end; the alarm
// then takes the child down with the wrong signal.
void CrashWhileTheLogIsLocked() {
  alarm(60);  // only a handler that waits for ever runs this out
  std::atomic<bool> locked{false};
  std::thread holder([&] {
    flockfile(stderr);
    locked = true;
    for (;;) pause();
  });
  holder.detach();
  while (!locked) sched_yield();
  NoHandlerBefore();
  InstallCrashHandler();
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  *static_cast<volatile int*>(page) = 1;
}

TEST_F(CrashReportTest, TheClosingLogLineTakesNoLock) {
  EXPECT_EXIT(CrashWhileTheLogIsLocked(), ::testing::KilledBySignal(SIGSEGV),
              "[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{5} :: Crash dump: logs/quorvangamesclient_40999_[0-9_]+\\.dmp "
              "report: logs/quorvangamesclient_40999_[0-9_]+\\.txt exception=0x0000000B at ");
}

// What was in place before the crash handler takes the fault on once the report is written: the fuzzer's
// handler or a sanitizer's, which keep the input and their own report. Each exits with a code of its own
// when the report is there before it.
void ExitOnceReported(int code) { _exit(FilesIn("logs", ".txt").empty() ? 1 : code); }
void BeforeWithInformation(int, siginfo_t*, void*) { ExitOnceReported(77); }
void BeforePlain(int) { ExitOnceReported(78); }
void BeforeThatReturns(int) {}

void SetBefore(int signal, void (*withInformation)(int, siginfo_t*, void*), void (*plain)(int)) {
  struct sigaction action;
  std::memset(&action, 0, sizeof(action));
  sigemptyset(&action.sa_mask);
  if (withInformation) {
    action.sa_flags = SA_SIGINFO;
    action.sa_sigaction = withInformation;
  } else {
    action.sa_handler = plain;
  }
  sigaction(signal, &action, nullptr);
}

TEST_F(CrashReportTest, TheFaultIsHandedOnToTheHandlerThatWasThereBefore) {
  const auto killedBy = [](int signal) { return ::testing::KilledBySignal(signal); };
  const auto exitedWith = [](int code) { return ::testing::ExitedWithCode(code); };
  const struct {
    const char* what;
    int signal;
    std::function<void()> before;
    int installs;
    std::function<bool(int)> ends;
  } cases[] = {
      {"nothing", SIGSEGV, [] {}, 1, killedBy(SIGSEGV)},
      {"the signal ignored", SIGSEGV, [] { signal(SIGSEGV, SIG_IGN); }, 1, killedBy(SIGSEGV)},
      {"a handler with information", SIGSEGV, [] { SetBefore(SIGSEGV, BeforeWithInformation, nullptr); }, 1,
       exitedWith(77)},
      {"a plain handler", SIGSEGV, [] { SetBefore(SIGSEGV, nullptr, BeforePlain); }, 1, exitedWith(78)},
      {"a handler, ours installed twice over it", SIGSEGV,
       [] { SetBefore(SIGSEGV, BeforeWithInformation, nullptr); }, 2, exitedWith(77)},
      {"a handler that returns", SIGSEGV, [] { SetBefore(SIGSEGV, nullptr, BeforeThatReturns); }, 1,
       killedBy(SIGSEGV)},
      {"an abort's handler", SIGABRT, [] { SetBefore(SIGABRT, BeforeWithInformation, nullptr); }, 1,
       exitedWith(77)},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          NoHandlerBefore();
          c.before();
          for (int i = 0; i < c.installs; ++i) InstallCrashHandler();
          if (c.signal == SIGABRT) std::abort();
          *MapFaultPage() = 1;
        },
        c.ends, "")
        << c.what;
    EXPECT_EQ(FilesIn("logs", ".txt").size(), 1u) << c.what;
    fs::remove_all("logs");
  }
}

}  // namespace
