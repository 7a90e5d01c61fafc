#pragma once
// The process entry and the start-up and shutdown around the game: the launcher first, then the locale,
// the report switches of the command line, the packs, the application object, the script host, the
// engine's script modules in their fixed order and the start script "system.py". The script library is
// not checked: the installation ships none, the interpreter's library is the system's.
#include <string>
#include <vector>

class CPythonLauncher;

// Exit codes: 0 for a normal end and for the report switches, others for a start-up that failed or, for
// the last, a display that went away while the game ran.
enum EClientExit : int {
  CLIENT_EXIT_OK = 0,
  CLIENT_EXIT_BAD_COMMAND_LINE = 2,
  CLIENT_EXIT_NO_DISPLAY = 3,
  CLIENT_EXIT_PACKS = 4,
  CLIENT_EXIT_SCRIPTS = 6,
  CLIENT_EXIT_TIMER = 7,
  CLIENT_EXIT_DISPLAY_LOST = 8,
};

// The game's executable from its arguments: the web page's process when started as one, else the launcher
// and the game, on the display. The boxes a person answers are those the program gave (os::SetMessageBoxes).
int ClientProgramMain(int argc, char** argv);
// The whole process: `commandLine` is the argument text without the program name.
int GameMain(const std::string& commandLine, bool runLauncher);
// The game run proper; returns the exit code.
int RunGameClient(const std::string& commandLine);
// Sets the pack manager (the one the start-up made) to read its archives only, and registers the 48
// archives of the folder.
bool InitializePacks(const char* folder);
bool StartPythonScripts(CPythonLauncher& launcher, const std::string& commandLine);
// The value the scripts get as "__COMMAND_LINE__".
std::string BuildScriptCommandLine(const std::string& commandLine);
// Registers every engine module, in the start-up's order.
void RegisterEngineModules();
// Names of the modules in registration order.
const std::vector<std::string>& EngineModuleOrder();
// The 48 archive names, in registration order.
const std::vector<std::string>& PackArchiveNames();
