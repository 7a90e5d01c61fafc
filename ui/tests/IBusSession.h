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
  void Stop();

 private:
  bool MakeFolder();

  std::string m_folder;
  pid_t m_bus = -1, m_daemon = -1;
};
