/*
 * Takes the client from its command line to its exit code. GameMain runs the launcher if asked,
 * loads the locale and handles the switches that only write a report; otherwise it hands over to
 * RunGameClient. That sets up logging, random numbers and the pack archives, then creates the
 * application, the interpreter and the window manager, and StartPythonScripts registers the engine
 * modules and runs system.py. The game lives inside that one script call, and what follows it is
 * teardown, whose order matters because the objects hold plain pointers to one another.
 */
#include "UserInterface/client/Startup.h"

#include <SDL2/SDL.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>

#include "UserInterface/GuildMarkManager.h"
#include "UserInterface/Locale.h"
#include "UserInterface/PythonLauncher.h"
#include "UserInterface/PythonSystemModule.h"
#include "UserInterface/ServerStateChecker.h"
#include "UserInterface/StartupLauncher.h"
#include "UserInterface/background/PythonBackgroundModule.h"
#include "UserInterface/client/ClientCrashLog.h"
#include "UserInterface/client/InterfaceWindowManager.h"
#include "UserInterface/client/PythonApplication.h"
#include "UserInterface/client/PythonApplicationModule.h"
#include "UserInterface/client/PythonResource.h"
#include "UserInterface/client/WebBrowser.h"
#include "UserInterface/network/PythonNetworkStream.h"
#include "UserInterface/sound/PythonSoundModule.h"
#include "animation/Base.h"
#include "character/PythonCharacterManagerModule.h"
#include "character/PythonCharacterModule.h"
#include "character/PythonNonPlayerModule.h"
#include "character/PythonTextTailModule.h"
#include "core/CodePage.h"
#include "core/CommandLine.h"
#include "core/ErrorLog.h"
#include "core/GroupTextParser.h"
#include "core/KeySettings.h"
#include "core/Lzo.h"
#include "core/PythonUtils.h"
#include "core/Random.h"
#include "core/TextFileLoader.h"
#include "effect/PythonEffectModule.h"
#include "features/PythonAcceModule.h"
#include "features/PythonChatModule.h"
#include "features/PythonEventManagerModule.h"
#include "features/PythonExchangeModule.h"
#include "features/PythonGlobalShopModule.h"
#include "features/PythonGuildModule.h"
#include "features/PythonMessengerModule.h"
#include "features/PythonMiniMapModule.h"
#include "features/PythonQuestModule.h"
#include "features/PythonSafeBoxModule.h"
#include "features/PythonShopModule.h"
#include "player/PythonItemModule.h"
#include "player/PythonPlayerModule.h"
#include "player/PythonPlayerMotionSets.h"
#include "player/PythonSkillModule.h"
#include "resource/GameFileDamage.h"
#include "resource/TivorPackManager.h"
#include "ui/PythonGraphic.h"
#include "ui/PythonIME.h"
#include "ui/PythonImageModule.h"
#include "ui/PythonTextModule.h"
#include "ui/PythonWindowManagerModule.h"

namespace {

// Written as "r40999" by the switch "--perforce-revision".
constexpr int kBuildNumber = 40999;

// Both objects are created by RunGameClient only when still null, and stay until the process ends.
// InitializePacks reaches the pack manager through Instance(), so it has to be created first.
std::unique_ptr<CLZO> g_lzo;
std::unique_ptr<CTivorPackManager> g_packs;

// The animation runtime's messages are formatted and then dropped: the client has no use for them.
void IgnoreAnimationMessage(int32_t, int32_t, const char*, int32_t, const char*, void*) {}

// The clock the frame loop reads starts here, and the animation runtime is silenced before any model
// is read.
void BeginTimerResolution() {
  XJTimer_StartClock();
  const animation::granny_log_callback silent{&IgnoreAnimationMessage, nullptr};
  animation::GrannyInstallLogCallback(&silent);
}

}  // namespace

// Bare names, in the order of registration; InitializePacks adds folder and extension, so "acce"
// becomes "pack/acce.qvp". Each listed archive is required: one that fails to register stops the
// start-up.
const std::vector<std::string>& PackArchiveNames() {
  static const std::vector<std::string> names = {
      "acce",         "acce_boards",  "background",  "bgm",         "bin",         "effect",      "environment",
      "guild",        "icon",         "interface",   "item",        "locale",      "maps",        "monster",
      "monster2_1",   "monster2_2",   "npc",         "npc_mount",   "npc_pet",     "npc2",        "pc_assassin",
      "pc_common",    "pc_shaman",    "pc_sura",     "pc_warrior",  "pc2_assassin", "pc2_common", "pc2_shaman",
      "pc2_sura",     "pc2_warrior",  "pc3",         "property",    "karvelind",   "season1",     "season2",
      "sound_1",      "sound_2",      "special",     "terrainmaps", "textureset",  "tree",        "ui",
      "uiloading",    "zone_1",       "zone_2",      "zone_3",      "zone_4",      "root"};
  return names;
}

// The order in which the modules are registered. A name added here also needs a branch in
// RegisterEngineModules, or it is only logged as unknown.
const std::vector<std::string>& EngineModuleOrder() {
  static const std::vector<std::string> order = {
      "pack",     "dbg",        "ime",      "grp",       "grpImage",   "grpText", "wndMgr",  "app",
      "systemSetting", "chr",   "chrmgr",   "player",    "item",       "nonplayer", "exchange", "chat",
      "textTail", "net",        "miniMap",  "profiler",  "event",      "effect",  "fly",     "snd",
      "eventMgr", "shop",       "skill",    "quest",     "background", "messenger", "acce",  "safebox",
      "guild",    "ServerStateChecker", "cpsm", "globalshop"};
  return order;
}

// Looks up each name by comparison and calls its registration function. An unknown name is logged
// and the loop goes on, so the gap shows up later, when a script imports that module. The
// interpreter has to exist already.
void RegisterEngineModules() {
  for (const std::string& name : EngineModuleOrder()) {
    if (name == "pack") RegisterPackModule();
    else if (name == "dbg") initdbg();
    else if (name == "app") initapp();
    else if (name == "profiler") RegisterProfilerModule();
    else if (name == "ServerStateChecker") RegisterServerStateCheckerModule();
    else if (name == "net") RegisterNetModule();
    else if (name == "snd") initsnd();
    else if (name == "systemSetting") initsystemSetting();
    else if (name == "wndMgr") initwndMgr();
    else if (name == "grpText") initgrpText();
    else if (name == "grp") initgrp();
    else if (name == "grpImage") initgrpImage();
    else if (name == "ime") initime();
    else if (name == "effect") initeffect();
    else if (name == "fly") initfly();
    else if (name == "exchange") initexchange();
    else if (name == "quest") initquest();
    else if (name == "messenger") initmessenger();
    else if (name == "acce") initacce();
    else if (name == "guild") initguild();
    else if (name == "chat") initchat();
    else if (name == "event") initevent();
    else if (name == "eventMgr") initeventMgr();
    else if (name == "shop") initshop();
    else if (name == "safebox") initsafebox();
    else if (name == "globalshop") initglobalshop();
    else if (name == "player") initPlayer();
    else if (name == "item") initItemModule();
    else if (name == "skill") initSkillModule();
    else if (name == "chr") initchr();
    else if (name == "chrmgr") initchrmgr();
    else if (name == "textTail") inittextTail();
    else if (name == "nonplayer") initNonPlayer();
    else if (name == "miniMap")
      initminiMap();
    else if (name == "background") initbackground();
    else if (name == "cpsm") initcpsm();
    else SysErrFormat("RegisterEngineModules: no module \"%s\"", name.c_str());
  }
}

// Sets the search mode and loads the key settings before the first archive is registered. Returns
// false at the first failure without trying the remaining archives; those already registered stay
// so.
bool InitializePacks(const char* folder) {
  CTivorPackManager& packs = CTivorPackManager::Instance();
  const std::string base = std::string(folder) + "/";
  LogFormat("Note: Distribution pack mode enabled. [pack]\n");
  CTextFileLoader::EnableCache();
  packs.MarkDistributionMode();
  packs.SetSearchMode(1, false);
  // The packs only, but for what the client downloads beside them: the guild marks and symbols.
  ShareGuildMarkFolders();
  if (!packs.InitializePackKey()) {
    MessageBoxLogFormat(
        "FATAL ERROR! Quorvan pack key settings missing in configs/keys: update the game to repair it");
    SysErrFormat(
        "FATAL ERROR! Quorvan pack key settings missing in configs/keys: update the game to repair it");
    return false;
  }
  for (const std::string& name : PackArchiveNames()) {
    const std::string path = base + name + ".qvp";
    if (!packs.RegisterPack(path.c_str())) {
      MessageBoxLogFormat("FATAL ERROR! Quorvan pack file not valid: %s", path.c_str());
      SysErrFormat("FATAL ERROR! Quorvan pack file not valid: %s", path.c_str());
      return false;
    }
  }
  return true;
}

// Rewrites the command line into the form the scripts get. Exactly three words starting with "-cs"
// have the third one decoded; "-ncs a b" becomes "-cs a b" with nothing decoded. Everything else,
// including "-cs" with four words, comes back unchanged with its own spacing.
std::string BuildScriptCommandLine(const std::string& commandLine) {
  std::vector<std::string> words;
  SplitString(commandLine.c_str(), " ", words);
  auto join = [](const std::vector<std::string>& w) {
    std::string out;
    for (size_t i = 0; i < w.size(); ++i) out += (i ? " " : "") + w[i];
    return out;
  };
  if (words.size() == 3 && words[0] == "-cs") {
    // The decoded word is sized from its input, so no length of it can overrun anything.
    words[2] = DecodeScrambledBase64(words[2]);
    return join(words);
  }
  if (words.size() >= 3 && words[0] == "-ncs") {
    words[0] = "-cs";
    return join(words);
  }
  return commandLine;
}

bool StartPythonScripts(CPythonLauncher& launcher, const std::string& commandLine) {
  RegisterEngineModules();
  // A statement without effect: if even this fails, the interpreter cannot run scripts and nothing
  // further is tried.
  if (!launcher.RunLine("pass\n")) return false;
  // Names placed in builtins can be read by every script without an import, so they have to be set
  // before system.py runs.
  if (PyObject* builtins = PyImport_ImportModule("builtins")) {
    PyModule_AddIntConstant(builtins, "__DEBUG__", 0);
    PyModule_AddIntConstant(builtins, "__USE_CYTHON__", 0);
    PyModule_AddIntConstant(builtins, "__USE_EXTRA_CYTHON__", 0);
    PyObject* line = PyStringFromCodePage(BuildScriptCommandLine(commandLine));
    // On success the module takes over the reference to the string, so only the module's own
    // reference is released below.
    PyModule_AddObject(builtins, "__COMMAND_LINE__", line);
    Py_DECREF(builtins);
  }
  std::vector<std::string> words;
  // Splits the command line as given, not the rewritten one. The pause comes before system.py, and
  // so before the scripts can open a window.
  SplitString(commandLine.c_str(), " ", words);
  if (!words.empty() && words[0] == "--pause-before-create-window") {
    std::fprintf(stdout, "Press Enter to continue . . .\n");
    std::fflush(stdout);
    std::string ignored;
    std::getline(std::cin, ignored);
  }
  // From here on the scripts answer the game's callbacks; once the start script has ended, none does.
  SetScriptsAnswerCallbacks(true);
  // Returns only when the start script has ended. The result is kept in a variable so that
  // callbacks are switched off after a failure as well as after an ordinary end.
  const bool ran = launcher.RunFile("system.py");
  SetScriptsAnswerCallbacks(false);
  if (!ran) {
    SysErrFormat("RunMain Error");
    return false;
  }
  return true;
}

// Runs one whole session and returns its exit code. A failure of the packs leaves before the
// application is created, so none of the teardown below applies to it.
int RunGameClient(const std::string& commandLine) {
  const uint64_t t = uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch())
                                  .count());
  // Folds the 64-bit clock to 32 bits and mixes in the process id, so two clients started in the
  // same millisecond still get different seeds.
  RandomSeed(int32_t(uint32_t(t ^ (t >> 32)) ^ uint32_t(::getpid())));
  // The C generator takes its seed from the engine's own, which therefore has to be seeded first.
  std::srand(uint32_t(RandomNumber()));
  SetLogThreshold(1);
  BeginTimerResolution();
  StartLogging(false);
  // Problems with the keys are only logged here, after logging has started; the start-up goes on.
  for (const std::string& problem : CKeySettings::Instance().Problems()) SysErrFormat("%s", problem.c_str());
  if (!g_lzo) g_lzo = std::make_unique<CLZO>();
  if (!g_packs) g_packs = std::make_unique<CTivorPackManager>();
  if (!InitializePacks("pack")) {
    MessageBoxLog("Pack Initialization failed. Check syserr.txt file..");
    return CLIENT_EXIT_PACKS;
  }

  auto application = std::make_unique<CPythonApplication>();
  InstallClientCrashLog();
  CMSApplication::SetInstance(nullptr);
  bool result = false;
  {
    // The launcher and the sender live only in this block, while the application outlives it.
    // Whatever points to them or to the windows has to be detached before the block closes.
    CPythonLauncher launcher;
    CPythonExceptionSender sender;
    SetExceptionSender(&sender);
    std::unique_ptr<CInterfaceWindowManager> windows;
    if (launcher.Create("tivor.python")) {
      windows = std::make_unique<CInterfaceWindowManager>();
      // The application gets a plain pointer and the unique_ptr stays the owner.
      application->SetWindowManager(windows.get());
      result = StartPythonScripts(launcher, commandLine);
      // Scripts that end before they open the game's window have not run the game: cut short, or stopped
      // by a file they could not do without.
      if (result && !application->GetWindowHandle()) {
        SysErrFormat("RunMain Error: system.py ended before the game's window opened");
        // system.py is blamed only when no other file has been found damaged, so an earlier and
        // more exact finding is not hidden by it.
        if (!AnyGameFileDamaged()) ReportDamagedGameFile("system.py");
        result = false;
      }
    }
    // Runs also when the launcher could not be created. The session ends while interpreter and
    // windows still exist; then the application drops its pointer before the windows are freed,
    // and the interpreter is cleared after them. The sender is unhooked last, so it is still in
    // place while the interpreter is cleared.
    application->FinishSession();
    application->SetWindowManager(nullptr);
    windows.reset();
    launcher.Clear();
    SetExceptionSender(nullptr);
  }
  application->Destroy();
  // What was found missing or damaged and not told yet (the start script ended before its frame loop, or
  // the game could not show it), once the settings are saved: a quit signal ends a box at once.
  TellDamagedGameFiles();
  application.reset();
  return result ? CLIENT_EXIT_OK : CLIENT_EXIT_SCRIPTS;
}

// The switches are read after the locale is loaded, because "--locale" reports the loaded values
// and "--force-set-locale" replaces them.
int GameMain(const std::string& commandLine, bool runLauncher) {
  InstallClientCrashLog();
  // The launcher ends the process: 0 after an ordinary end, 1 when it could not run.
  if (runLauncher && !RunStartupLauncher(nullptr)) return StartupLauncherExitCode();
  Locale_LoadConfig("locale.cfg");
  SetActiveCodePage(Locale_GetCodePage());

  int count = 0;
  char** args = SplitCommandLine(commandLine.c_str(), &count);
  if (!args) {
    SysErrFormat("WinMain: failed to parse command line");
    return CLIENT_EXIT_BAD_COMMAND_LINE;
  }
  // Set by the report switches. The loop still runs to its end, so several reports can be asked
  // for at once, and the game is then not started.
  bool exitAfterReports = false;
  for (int i = 0; i < count; ++i) {
    const char* a = args[i];
    if (!a || !*a) continue;
    if (std::strcmp(a, "--perforce-revision") == 0) {
      // The report goes beside the program, under its own path with ".version" added.
      const std::filesystem::path own = GetModulePath();
      if (FILE* f = std::fopen((own.string() + ".version").c_str(), "w")) {
        std::fprintf(f, "r%d\n", kBuildNumber);
        std::fclose(f);
      }
      exitAfterReports = true;
    } else if (std::strcmp(a, "--locale") == 0) {
      if (FILE* f = std::fopen("locale.txt", "w")) {
        std::fprintf(f, "service[%s] code_page[%d]", Locale_GetServiceName(), int(Locale_GetCodePage()));
        std::fclose(f);
      }
      exitAfterReports = true;
    } else if (std::strncmp(a, "/timestamp", 10) == 0) {
      // Only the first ten characters are compared, so "/timestamp" with anything after it also
      // comes here.
      MessageBoxLogFormat("ORLEM2 BINARY DISTRIBUTE VERSION %s ( MS C++ %d Compiled )", "Fri Dec  4 19:03:42 2026",
                          1951);
      exitAfterReports = true;
    } else if (std::strcmp(a, "--force-set-locale") == 0) {
      // The switch needs two values after it. At i = 1 a count of 3 is refused and a count of 4 is
      // enough. This early return frees the arguments itself.
      if (i + 2 >= count) {
        MessageBoxLog("Invalid arguments", GetLocalizedText(1, "APP_NAME"));
        std::free(args);
        return CLIENT_EXIT_BAD_COMMAND_LINE;
      }
      Locale_SetNameAndPath(args[i + 1], args[i + 2]);
      // Steps over the two values so that they are not read as switches; the loop's own step then
      // moves on to the next argument.
      i += 2;
    }
  }
  std::free(args);
  if (exitAfterReports) return CLIENT_EXIT_OK;
  RegisterWebBrowserClass();
  // Passes on the whole original text, so the scripts also see the switches handled above. The
  // browser class stays registered for the full session and is removed whatever the exit code.
  const int code = RunGameClient(commandLine);
  UnregisterWebBrowserClass();
  return code;
}
