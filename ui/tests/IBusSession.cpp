/*
 * Runs a D-Bus bus and an IBus daemon as child processes whose sockets, settings and caches all
 * lie in one temporary folder. MakeFolder creates that folder on first need, so settings can be
 * written before Start, which launches the bus, waits for its socket and then does the same for
 * the daemon. The daemon's address is kept in m_address, which SetGlobalEngine needs, and is
 * exported as IBUS_ADDRESS for clients in this process. Stop undoes everything and deletes the
 * folder, so settings must be written again before another Start.
 */
#include "ui/tests/IBusSession.h"

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "tests/WaitUntil.h"

extern char** environ;

namespace {

// Full paths are needed because posix_spawn, unlike posix_spawnp, does not search PATH.
constexpr const char* kBusProgram = "/usr/bin/dbus-daemon";
constexpr const char* kDaemonProgram = "/usr/bin/ibus-daemon";
constexpr const char* kHangulEngine = "/usr/libexec/ibus-engine-hangul";
// The engines wait for a configuration service; the one that keeps its values in memory serves.
constexpr const char* kConfigProgram = "/usr/libexec/ibus-memconf";
// The daemon's command-line client.
constexpr const char* kClientProgram = "/usr/bin/ibus";

// Starts a program in a process group of its own, so that it and whatever it starts can be stopped together.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a new group numbered like the child's own pid. StopGroup depends on this when it
  // signals the negative pid.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Output of the bus and the daemon is dropped so that it does not mix with the test's own.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args, envp;
  // The arrays hold bare pointers into argv and env, which outlive the call, and both must end in
  // a null pointer. env is the child's whole environment; nothing is inherited from this process.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn returns its error code directly; any failure is turned into -1, which callers test
  // for.
  if (posix_spawn(&pid, argv[0].c_str(), &actions, &attributes, args.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return pid;
}

// Stops a process group: politely, then for good; never waits longer than a second or so.
void StopGroup(pid_t* pid) {
  // Beyond skipping a process never started, this guards the negation below: for kill, a target of
  // 0 is the caller's own group, and -1 would turn into 1, the init process.
  if (*pid <= 0) return;
  kill(-*pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
  bool reaped = false;
  while (!reaped && std::chrono::steady_clock::now() < deadline) {
    reaped = waitpid(*pid, nullptr, WNOHANG) == *pid;
    if (!reaped) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Sent even when the leader has already gone, since its children may have outlived SIGTERM. If
  // the group is empty the call merely fails.
  kill(-*pid, SIGKILL);
  // Collects the killed leader so that no zombie stays behind. The wait can block because SIGKILL
  // cannot be ignored.
  if (!reaped) waitpid(*pid, nullptr, 0);
  *pid = -1;
}

bool SocketAnswers(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  // A connection shows that a process is listening, which the mere presence of the socket file
  // would not.
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

// Polls until the socket answers or the process died or the time is up.
bool WaitForSocket(const std::string& path, pid_t pid, int32_t timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (SocketAnswers(path)) return true;
    // Ends the wait early when the program has exited, instead of using up the whole timeout.
    // WNOHANG gives 0 while it still runs.
    if (waitpid(pid, nullptr, WNOHANG) == pid) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace

// Names just the first program that is missing. Being static, it can be asked before a session is
// made.
std::string CIBusSession::MissingPrograms() {
  for (const char* program : {kBusProgram, kDaemonProgram, kHangulEngine, kConfigProgram, kClientProgram})
    if (access(program, X_OK) != 0) return std::string(program) + " is not installed";
  return {};
}

bool CIBusSession::MakeFolder() {
  // Both SetEngineSetting and Start call this, in either order, and must end up with the same
  // folder.
  if (!m_folder.empty()) return true;
  // A writable array, because mkdtemp replaces the X characters in place.
  char folder[] = "/tmp/qv-ime-XXXXXX";
  if (!mkdtemp(folder)) return false;
  m_folder = folder;
  std::filesystem::create_directories(m_folder + "/config/glib-2.0/settings");
  std::filesystem::create_directories(m_folder + "/cache");
  return true;
}

bool CIBusSession::SetEngineSetting(const std::string& schema, const std::string& key, const std::string& value) {
  if (!MakeFolder()) return false;
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  // Looked up first because creating GSettings for a schema that is not installed aborts the
  // process. The source itself is null when no schemas are installed.
  GSettingsSchema* found = source ? g_settings_schema_source_lookup(source, schema.c_str(), TRUE) : nullptr;
  if (!found) return false;
  g_settings_schema_unref(found);
  // With no type given, the type comes from the text: 'hangul' in quotes is a string, true a
  // boolean. It has to match the type of the key, and the key must exist in the schema.
  GVariant* parsed = g_variant_parse(nullptr, value.c_str(), nullptr, nullptr, nullptr);
  if (!parsed) return false;
  // The same key file the engine reads through its settings back end in the session.
  const std::string file = m_folder + "/config/glib-2.0/settings/keyfile";
  // An explicit back end sends the write to the session's file and leaves this process's default
  // settings alone.
  GSettingsBackend* backend = g_keyfile_settings_backend_new(file.c_str(), "/", nullptr);
  GSettings* settings = g_settings_new_with_backend(schema.c_str(), backend);
  const bool ok = g_settings_set_value(settings, key.c_str(), parsed);
  // Waits for pending writes, so that an engine started afterwards finds the value in the file.
  g_settings_sync();
  g_object_unref(settings);
  g_object_unref(backend);
  return ok;
}

bool CIBusSession::Start(std::string* reason) {
  if (!MakeFolder()) return *reason = "no temporary folder", false;
  const std::string busSocket = m_folder + "/bus", daemonSocket = m_folder + "/ibus";
  // Home, configuration, cache and runtime folders all point into the session's folder, which
  // keeps the user's own files out of the test. GLib's keyfile back end finds its file below
  // XDG_CONFIG_HOME, where SetEngineSetting writes it.
  std::vector<std::string> env = {"HOME=" + m_folder,
                                  "XDG_CONFIG_HOME=" + m_folder + "/config",
                                  "XDG_CACHE_HOME=" + m_folder + "/cache",
                                  "XDG_RUNTIME_DIR=" + m_folder,
                                  "GSETTINGS_BACKEND=keyfile",
                                  "DBUS_SESSION_BUS_ADDRESS=unix:path=" + busSocket,
                                  "PATH=/usr/bin:/bin"};
  if (const char* lang = std::getenv("LANG")) env.push_back(std::string("LANG=") + lang);
  // With --nofork the spawned pid remains the bus itself, so it can be watched and stopped by that
  // pid.
  m_bus = Spawn({kBusProgram, "--session", "--nofork", "--nopidfile", "--address=unix:path=" + busSocket}, env);
  // The bus must answer before the daemon starts, since the daemon is given its address. On
  // failure Stop also removes the folder and the settings in it.
  if (m_bus < 0 || !WaitForSocket(busSocket, m_bus, qv_test::kHangLimitMs))
    return *reason = "the session bus did not start", Stop(), false;
  m_daemon = Spawn({kDaemonProgram, "--panel=disable", "--emoji-extension=disable", std::string("--config=") + kConfigProgram,
                    "--cache=none", "--address=unix:path=" + daemonSocket},
                   env);
  if (m_daemon < 0 || !WaitForSocket(daemonSocket, m_daemon, qv_test::kHangLimitMs))
    return *reason = "the input-method daemon did not start", Stop(), false;
  // Set only once the daemon answers, so a non-empty address marks a started session.
  m_address = "unix:path=" + daemonSocket;
  setenv("IBUS_ADDRESS", m_address.c_str(), 1);
  return true;
}

bool CIBusSession::SetGlobalEngine(const std::string& name) {
  // The name goes unquoted into a shell command, so only these characters are let through:
  // xkb:us::eng passes, a name with a space does not.
  if (m_address.empty() || name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789:-_") != std::string::npos)
    return false;
  // Without a display: the client would also switch the display's keyboard layout.
  const std::string client = std::string("env -u DISPLAY IBUS_ADDRESS='") + m_address + "' " + kClientProgram + " engine";
  // The daemon may still be reading its engines' descriptions: tries until it takes the engine, a short
  // while apart.
  return qv_test::WaitUntil(
      [&] {
        (void)std::system((client + " " + name + " >/dev/null 2>&1").c_str());
        // Without a name the client prints the current engine. This answer decides the outcome, so
        // the exit status of the command that sets the engine is not needed.
        FILE* answer = popen((client + " 2>/dev/null").c_str(), "r");
        if (!answer) return false;
        char line[128] = {};
        const bool read = std::fgets(line, sizeof line, answer) != nullptr;
        pclose(answer);
        // fgets keeps the line end, so the whole line must match: hangul does not pass for a
        // longer name that starts the same way.
        return read && std::string(line) == name + "\n";
      },
      qv_test::kHangLimit, std::chrono::milliseconds(100));
}

void CIBusSession::Stop() {
  // The daemon is stopped before the bus it is connected to. Calling Stop again is harmless, as
  // the pids are then -1 and the folder name is empty.
  StopGroup(&m_daemon);
  StopGroup(&m_bus);
  unsetenv("IBUS_ADDRESS");
  m_address.clear();
  if (!m_folder.empty()) {
    std::error_code ignored;
    // The overload with an error code does not throw on a file that cannot be removed, which
    // matters because the destructor calls Stop.
    std::filesystem::remove_all(m_folder, ignored);
    m_folder.clear();
  }
}
