/*
 * Decides, before the game begins, whether this process goes on into the game, works as the update
 * applier or ends. An ordinary run moves to the executable's folder, checks the update address and
 * shows the launcher window, and goes on only when that window reports success. An applier run
 * waits for the process that started it, calls the update entry with the game's path and starts
 * the game again. The two runs meet in the command line, which HandOverToApplier builds and
 * RunUpdateApplier checks. A refused start leaves its result in g_exitCode for
 * StartupLauncherExitCode.
 */
#include "UserInterface/StartupLauncher.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "Shared/src/client_update/Check.h"
#include "Shared/src/client_update/UpdateEntry.h"
#include "Shared/src/client_update/UpdateSettings.h"
#include "Shared/src/lib/Utf8.h"
#include "UserInterface/GameStartupWindow.h"
#include "UserInterface/LauncherStrings.h"
#include "platform/os/MessageBox.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr size_t kModulePathBuffer = 32768;

// The process's own argument vector, as the kernel keeps it.
std::vector<std::string> ProcessArguments() {
  // The kernel ends each argument with a null byte and gives no useful file size, so the stream is
  // read to its end.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  size_t start = 0;
  while (start < all.size()) {
    const size_t end = all.find('\0', start);
    // An empty argument is kept as an empty string: "a", null, null, "b", null gives three
    // elements. The count and positions that IsApplierCommandLine relies on stay right.
    args.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return args;
}

bool EqualsIgnoringAsciiCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The game path must name the platform's kind of executable: a regular file the user may run, and,
// where the platform has one, with its executable suffix.
bool IsGameExecutablePath(const fs::path& gamePath) {
  if (*kExecutableSuffix) {
    const std::string name = gamePath.filename().string();
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || !EqualsIgnoringAsciiCase(name.substr(dot), kExecutableSuffix)) return false;
  }
  struct stat st {};
  // stat follows symbolic links, so a link to a regular executable file passes.
  return ::stat(gamePath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(gamePath.c_str(), X_OK) == 0;
}

// Waits for the process to end. Only "no such process" counts as already ended: a process we may not
// watch is not taken to be gone.
bool WaitForProcessEnd(pid_t pid, std::chrono::milliseconds wait) {
  // The descriptor stands for the process itself, not its number, and becomes readable when the
  // process ends. It also works for a process that is not our child, which waitpid would not.
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return errno == ESRCH;
  pollfd p{fd, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&p, 1, static_cast<int>(wait.count()));
  } while (ready < 0 && errno == EINTR);
  ::close(fd);
  // Zero means that the time ran out with the process still there.
  return ready > 0;
}

bool ParseProcessId(const std::string& text, pid_t& pid) {
  // Refuses signs and spaces as well as letters, so the text has to be a plain decimal number.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  unsigned long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return false;
  // Zero names no single process, and anything above 2147483647 would not fit in pid_t. The output
  // is written only after every test has passed.
  if (value == 0 || value > static_cast<unsigned long long>(INT32_MAX)) return false;
  pid = static_cast<pid_t>(value);
  return true;
}

bool CopyExecutable(const fs::path& from, const fs::path& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  // O_EXCL makes the open fail when the name is already taken, even by a symbolic link, so the
  // caller has to remove an older copy first.
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = true;
  char buffer[65536];
  while (ok) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      // A read broken off by a signal is tried again; any other error ends the loop with ok false.
      ok = errno == EINTR;
      continue;
    }
    // write may take less than it was offered: if 40960 of 65536 bytes go out, the next round
    // starts at offset 40960.
    for (ssize_t done = 0; done < n && ok;) {
      const ssize_t w = ::write(out, buffer + done, size_t(n - done));
      if (w < 0) {
        ok = errno == EINTR;
        continue;
      }
      done += w;
    }
  }
  // The mode given to open is cut down by the umask, so it is set again here. The call stands
  // before "&& ok" in this line and the next, so that both run even after a failed copy; close can
  // still report a write error.
  ok = ::fchmod(out, 0755) == 0 && ok;
  ok = ::close(out) == 0 && ok;
  ::close(in);
  // A half-written applier must not stay behind under the name that gets started.
  if (!ok) ::unlink(to.c_str());
  return ok;
}

// Reset at the start of RunStartupLauncher and set to 1 by FailToStart.
int g_exitCode = 0;

void ShowApplierFailure() {
  const std::string text = launcher::WideToUtf8(launcher::LoadLauncherString(4008));
  if (os::TryShowMessageBox(os::EMessageBoxKind::kError, "Quorvan Games", text.c_str(), nullptr)) return;
  std::fprintf(stderr, "Quorvan Games: %s\n", text.c_str());
  std::fflush(stderr);
}

// The launcher cannot run at all: said on standard error always (nobody may see a box) and in a box
// too where one can be shown.
bool FailToStart(const std::string& text) {
  std::fprintf(stderr, "Quorvan Games: %s\n", text.c_str());
  std::fflush(stderr);
  os::TryShowMessageBox(os::EMessageBoxKind::kError, "Quorvan Games", text.c_str(), nullptr);
  g_exitCode = 1;
  return false;
}

}  // namespace

fs::path ApplierPathFor(const fs::path& gameFolder) { return gameFolder / kUpdateFolderName / kApplierFileName; }

fs::path GetModulePath() {
  std::string buffer(kModulePathBuffer, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  // readlink adds no null byte and does not report a cut path, so a result that fills the buffer
  // counts as too long and gives an empty path.
  if (n <= 0 || size_t(n) >= buffer.size()) return {};
  buffer.resize(size_t(n));
  return fs::path(buffer);
}

bool IsApplierCommandLine(const std::vector<std::string>& args) {
  // The exact count is what lets RunStartupLauncher read args[2] and args[3] without a further
  // check.
  return args.size() == 4 && args[1] == kApplierSwitch;
}

bool LaunchProcess(const fs::path& application, const std::vector<std::string>& arguments) {
  std::vector<std::string> storage{application.string()};
  storage.insert(storage.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // Pointers are taken only once storage is complete: adding a string later could move the others
  // and leave argv pointing at freed memory.
  for (auto& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  const std::string folder = application.parent_path().string();
  // The actions run in the child in the order they are added. An application path without a folder
  // part leaves the child in the current folder.
  bool ok = posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0 &&
            (folder.empty() || posix_spawn_file_actions_addchdir_np(&actions, folder.c_str()) == 0);
  pid_t child = 0;
  ok = ok && posix_spawn(&child, application.c_str(), &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  return ok;
}

bool RunUpdateApplier(const fs::path& ownPath, const std::string& pidText, const fs::path& gamePath,
                      std::chrono::milliseconds wait) {
  // The names have to fit together before anything is touched: an applier in /g/.quorvan-update
  // only serves a game executable that lies directly in /g.
  if (ownPath.filename() != kApplierFileName) return false;
  if (ownPath.parent_path() != gamePath.parent_path() / kUpdateFolderName) return false;
  if (!IsGameExecutablePath(gamePath)) return false;
  pid_t pid = 0;
  if (!ParseProcessId(pidText, pid)) return false;
  // The last step before files change: the update entry must not run while the earlier process may
  // still be using the installation.
  if (!WaitForProcessEnd(pid, wait)) return false;

  const std::u16string path16 = quorvan::update::path_to_utf16(gamePath.native());
  if (update_entry(reinterpret_cast<const uint16_t*>(path16.data()), path16.size(), 1, nullptr, nullptr) != 1)
    return false;
  return LaunchProcess(gamePath, {});
}

bool HandOverToApplier(const fs::path& executablePath) {
  const fs::path applier = ApplierPathFor(executablePath.parent_path());
  struct stat st {};
  // lstat does not follow links, so a symbolic link standing in for the update folder is refused.
  if (::lstat(applier.parent_path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  // CopyExecutable needs the name to be free; finding no old copy is as good as removing one.
  if (::unlink(applier.c_str()) != 0 && errno != ENOENT) return false;
  if (!CopyExecutable(executablePath, applier)) return false;
  // The order matches what RunStartupLauncher reads back: process id, then game path. The applier
  // waits for this very process, so the caller has to end it soon after a true result.
  return LaunchProcess(applier, {kApplierSwitch, std::to_string(::getpid()), executablePath.string()});
}

int StartupLauncherExitCode() { return g_exitCode; }

bool RunStartupLauncher(void* instance) {
  g_exitCode = 0;
  const fs::path own = GetModulePath();
  if (own.empty()) return false;

  const std::vector<std::string> args = ProcessArguments();
  if (IsApplierCommandLine(args)) {
    if (!RunUpdateApplier(own, args[2], args[3])) ShowApplierFailure();
    // An applier process never goes on into the game itself, whether or not the update worked.
    return false;
  }

  if (::chdir(own.parent_path().c_str()) != 0) return false;
  // Without a usable patch server address the update could only fail or wait for ever. The address is
  // one of the installation's own settings: without it the installation is damaged, and only installing
  // the game again repairs it.
  if (auto s = quorvan::update::check_base_url(quorvan::update::update_base_url()); !s)
    return FailToStart(s.error().full_text() + ". Reinstale o jogo para reparar a instalação.");

  bool start;
  std::string failure;
  {
    // The inner block destroys the window before a failure is shown or the game goes on; the
    // message is copied out first because it is needed afterwards.
    CGameStartupWindow window(own);
    start = window.Run(instance);
    failure = window.FailureMessage();
  }
  if (!failure.empty()) return FailToStart(failure);
  if (!start) return false;
  ::unlink(ApplierPathFor(own.parent_path()).c_str());
  return true;
}
