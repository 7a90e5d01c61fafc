#pragma once
// What the executable does before the game: run as the applier copy that puts a staged executable in
// place and starts the game again, or show the launcher window that brings the installation up to date.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

inline constexpr const char* kApplierSwitch = "--apply-quorvan-update";
inline constexpr const char* kUpdateFolderName = ".quorvan-update";
inline constexpr const char* kApplierFileName = "applier.exe";
// The suffix the game's executable carries on this platform; none here.
inline constexpr const char* kExecutableSuffix = "";
inline constexpr std::chrono::milliseconds kApplierWait{15000};

// True lets the process go on into the game (the installation is current and the current directory is
// the executable's folder); false means the process must end now.
bool RunStartupLauncher(void* instance);
// The exit code for a process that RunStartupLauncher told to end: 0 after an ordinary end (the window
// was closed, the applier took over), 1 when the launcher could not run at all (no display, the update
// setting missing or malformed), which it has said on standard error and, where it can, in a message box.
int StartupLauncherExitCode();

// True when the argument vector asks for the applier: exactly four elements, the second the switch.
bool IsApplierCommandLine(const std::vector<std::string>& args);

// Waits up to `wait` for the process `pidText` to end, installs the staged executable and starts the
// game again. True when the game was started.
bool RunUpdateApplier(const std::filesystem::path& ownPath, const std::string& pidText,
                      const std::filesystem::path& gamePath, std::chrono::milliseconds wait = kApplierWait);

// Copies the executable into the update folder as the applier and starts it; true when it started.
bool HandOverToApplier(const std::filesystem::path& executablePath);

// Starts a program with the given arguments in its own folder, without waiting for it and without
// handing it any open file other than the standard ones.
bool LaunchProcess(const std::filesystem::path& application, const std::vector<std::string>& arguments);

// The full path of the running executable; empty when it cannot be read.
std::filesystem::path GetModulePath();

// The applier's place for a game folder.
std::filesystem::path ApplierPathFor(const std::filesystem::path& gameFolder);
