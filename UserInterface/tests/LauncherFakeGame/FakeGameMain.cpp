// A stand-in for the game's executable in the hand-over tests: it does what the process entry does
// first, then, instead of the game, records that the game would have started. The launcher's boxes are
// written to standard error ("[box] caption: text") and count as answered.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "UserInterface/StartupLauncher.h"
#include "core/KeySettings.h"
#include "tests/RecordingMessageBoxes.h"

int main(int argc, char** argv) {
  qv_test::CRecordingMessageBoxes boxes(true, true);
  const std::filesystem::path own = GetModulePath();
  // Every start is logged beside the game: the process id and the role it was started in.
  const std::filesystem::path game = own.parent_path().filename() == kUpdateFolderName
                                         ? own.parent_path().parent_path()
                                         : own.parent_path();
  {
    std::ofstream log(game / "starts.log", std::ios::app);
    log << ::getpid() << ' ' << (argc > 1 ? argv[1] : "-") << '\n';
  }
  CKeySettings::Instance().LoadFile((game / "configs" / "keys").string());

  if (!RunStartupLauncher(nullptr)) return StartupLauncherExitCode();

  std::ofstream marker(std::filesystem::current_path() / "game_started", std::ios::app);
  marker << ::getpid() << '\n';
  return 0;
}
