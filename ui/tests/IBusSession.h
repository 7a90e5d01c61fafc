#pragma once
// A private desktop session for input-method tests: a D-Bus session bus and an input-method daemon of
// its own, in a temporary folder, with the engines' settings in a key file there. Every wait is bounded;
// the processes are killed (with their children) when the session ends.
#include <sys/types.h>

#include <string>

class CIBusSession {
 public:
  CIBusSession() = default;
  ~CIBusSession() { Stop(); }
  CIBusSession(const CIBusSession&) = delete;
  CIBusSession& operator=(const CIBusSession&) = delete;

  // Why the session cannot run here (a program missing), or empty.
  static std::string MissingPrograms();
  // Writes an engine setting (GVariant text, e.g. "'hangul'") into the session's settings.
  bool SetEngineSetting(const std::string& schema, const std::string& key, const std::string& value);
  // Starts the bus and the daemon and points this process's clients at the daemon. False with the
  // reason when either does not come up in time.
  bool Start(std::string* reason);
  // Chooses the engine every input context gets when it takes the focus, as the desktop's switcher
  // does (after Start). False when the daemon did not take it.
  bool SetGlobalEngine(const std::string& name);
  // The daemon's address (after Start).
  const std::string& Address() const { return m_address; }
  void Stop();

 private:
  bool MakeFolder();

  std::string m_folder, m_address;
  pid_t m_bus = -1, m_daemon = -1;
};
