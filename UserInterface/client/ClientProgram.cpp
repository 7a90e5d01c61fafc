// The game's executable as a function of its arguments, for the executable's entry and for the programs
// that run it with boxes of their own.
#include <SDL2/SDL.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "UserInterface/MSWindow.h"
#include "UserInterface/StartupLauncher.h"
#include "UserInterface/client/Startup.h"
#include "core/KeySettings.h"
#include "platform/web/PageChannel.h"
#include "platform/web/PageHost.h"
#include "platform/web/WebView.h"

namespace {

// The argument text as the process would have received it in one piece, without the program name.
std::string CommandLineText(int argc, char** argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.find_first_of(" \t") != std::string::npos) a = "\"" + a + "\"";
    text += (i > 1 ? " " : "") + a;
  }
  return text;
}

// A desktop to open the window on. A driver chosen by hand (SDL_VIDEODRIVER) is taken as it is; left to
// itself the video layer may settle on a console or dummy driver, which is no display for a player.
// Found, the video layer stays up for the windows to come: closing the display connection only to open
// it again would start the video layer twice, and an X server with no other client resets itself in
// between, which the next connection waits for.
bool DisplayAvailable() {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  const char* chosen = std::getenv("SDL_VIDEODRIVER");
  if ((chosen && *chosen) || driver == "x11" || driver == "wayland") return true;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  SDL_SetError("no desktop found, only the \"%s\" video driver", driver.c_str());
  return false;
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// Sanitizer builds: the embedded interpreter keeps its memory until the process ends, partly in arenas
// the leak checker does not scan; the video layer's D-Bus client and the font configuration keep theirs
// likewise.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libpython3.11.so\nleak:libdbus-1.so\nleak:libfontconfig.so\n";
}
#endif

int ClientProgramMain(int argc, char** argv) {
  // Started again by the game to show its web page: nothing of the game runs in that process.
  if (argc == 3 && std::strcmp(argv[1], web::kPageHostSwitch) == 0) web::RunPageHost(argv[2]);
  // The web page's process is this very program, even once an update has replaced its file.
  web::SetHostProgram("/proc/self/exe");
  const std::filesystem::path own = GetModulePath();
  std::filesystem::path folder = own.parent_path();
  if (folder.filename() == kUpdateFolderName) folder = folder.parent_path();
  CKeySettings::Instance().LoadFile((folder / "configs" / "keys").string());

  std::vector<std::string> args(argv, argv + argc);
  if (!IsApplierCommandLine(args) && !DisplayAvailable()) {
    std::fprintf(stderr, "%s: no display to open the game window on (%s); set DISPLAY or run it under Xvfb\n",
                 own.filename().c_str(), SDL_GetError());
    return CLIENT_EXIT_NO_DISPLAY;
  }
  if (!IsApplierCommandLine(args)) LeaveWhenTheDisplayGoes(CLIENT_EXIT_DISPLAY_LOST);
  // An installation set up without the patch server ("update_skip 1" in its key settings) starts the
  // game directly, from the executable's folder as the launcher would leave it.
  const bool skipUpdate =
      CKeySettings::Instance().GetOr("update_skip", "0") == "1" && !IsApplierCommandLine(args);
  if (skipUpdate && ::chdir(folder.c_str()) != 0) {
    std::fprintf(stderr, "%s: cannot enter %s\n", own.filename().c_str(), folder.c_str());
    return CLIENT_EXIT_BAD_COMMAND_LINE;
  }
  return GameMain(CommandLineText(argc, argv), !skipUpdate);
}
