/*
 * Keeps the client's settings and saved window layout, and turns a change of settings into calls
 * on the hooks. The constructor reads both files; setters then alter m_current, and ApplyConfig
 * compares it with m_applied, calls the hooks for what differs and rolls back if the display
 * refuses. The display mode asked for lives apart in m_requested, because the width and height in
 * m_current become the real window size. SaveConfig writes the requested mode, so a derived size
 * does not replace the user's choice. Display facts come through IDisplayInfo, with SDL as the
 * default source.
 */
#include "UserInterface/PythonSystem.h"

#include <SDL2/SDL.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/ErrorLog.h"
#include "core/PythonUtils.h"
#include "render/GraphicFeatureManager.h"

namespace {

constexpr const char* kConfigPath = "configs/client";
constexpr const char* kInterfacePath = "interface.cfg";

class CSdlDisplayInfo : public IDisplayInfo {
 public:
  // Starts SDL's video part on demand, so the display can be queried before any window exists.
  bool Ready() {
    if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  }
  // SDL counts 24 bits for the usual format with an unused fourth byte; it is reported as 32, the
  // size a pixel really takes.
  bool GetCurrentMode(SDisplayMode* out) override {
    SDL_DisplayMode m;
    if (!Ready() || SDL_GetDesktopDisplayMode(0, &m) != 0) return false;
    *out = {uint32_t(m.w), uint32_t(m.h), SDL_BITSPERPIXEL(m.format) == 24 ? 32u : SDL_BITSPERPIXEL(m.format),
            uint32_t(m.refresh_rate)};
    return true;
  }
  bool GetMode(int32_t index, SDisplayMode* out) override {
    SDL_DisplayMode m;
    // False past the last mode is what ends the loop in EnumerateResolutions. A failed mode count
    // is negative, so index 0 is refused then too.
    if (!Ready() || index >= SDL_GetNumDisplayModes(0) || SDL_GetDisplayMode(0, index, &m) != 0) return false;
    *out = {uint32_t(m.w), uint32_t(m.h), SDL_BITSPERPIXEL(m.format) == 24 ? 32u : SDL_BITSPERPIXEL(m.format),
            uint32_t(m.refresh_rate)};
    return true;
  }
  // 1024 by 768 at the origin stands in when video cannot start, so callers get a usable size in
  // that case.
  SDisplayRect GetScreen() override {
    SDL_Rect r{0, 0, 1024, 768};
    if (Ready()) SDL_GetDisplayBounds(0, &r);
    return {r.x, r.y, r.w, r.h};
  }
  SDisplayRect GetWorkArea() override {
    SDL_Rect r{0, 0, 1024, 768};
    // The usable bounds leave out task bars and docks; when SDL cannot tell them, the whole
    // display serves instead.
    if (Ready() && SDL_GetDisplayUsableBounds(0, &r) != 0) SDL_GetDisplayBounds(0, &r);
    return {r.x, r.y, r.w, r.h};
  }
};

// A line of the settings file as its key and its value: the rest of the line after the blanks that
// follow the key, without the line's end and the blanks before it. False for a line with no value.
bool SplitSetting(const char* line, std::string* key, std::string* value) {
  const std::string text(line);
  const char* blanks = " \t\r\n\v\f";
  const size_t keyStart = text.find_first_not_of(blanks);
  if (keyStart == std::string::npos) return false;
  const size_t keyEnd = text.find_first_of(blanks, keyStart);
  if (keyEnd == std::string::npos) return false;
  const size_t valueStart = text.find_first_not_of(blanks, keyEnd);
  // A key followed by nothing but its line end stops here: for "WIDTH\n" the search for a value
  // finds only blanks.
  if (valueStart == std::string::npos) return false;
  // Blanks inside the value survive, those at its end do not: "SAVE_ID\t\tab cd \r\n" gives the
  // value "ab cd".
  const size_t valueEnd = text.find_last_not_of(blanks);
  *key = text.substr(keyStart, keyEnd - keyStart);
  *value = text.substr(valueStart, valueEnd + 1 - valueStart);
  return true;
}

// The value's leading decimal integer, 0 when there is none.
int32_t LeadingInt(const char* value) { return static_cast<int32_t>(std::strtol(value, nullptr, 10)); }

// A whole decimal integer, nothing after it.
bool WholeInt(const char* value, long* out) {
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an older error would make a
  // good number look bad.
  errno = 0;
  const long v = std::strtol(value, &end, 10);
  if (end == value || *end != '\0' || errno != 0) return false;
  *out = v;
  return true;
}

// Text that is not a whole number, or is too large for a long, gives silence rather than a guess:
// "80" gives 80, "250" gives 100, "-5" and "80x" give 0.
uint8_t PercentVolume(const char* value) {
  long v;
  if (!WholeInt(value, &v) || v <= 0) return 0;
  return static_cast<uint8_t>(std::min<long>(v, 100));
}

// Reads two notations, told apart by the dot. With one, the value is a share of full volume:
// "0.35" gives 35. Without one it is a step from 1 to 5 on a logarithmic scale: step 3 is
// 10^(-0.4), about 0.398, so 40. Hence "1.0" means 100 but "1" means 16.
uint8_t LegacyMusicVolume(const char* value) {
  if (std::strchr(value, '.')) {
    char* end = nullptr;
    const double x = std::strtod(value, &end);
    if (end == value || *end != '\0') return 0;
    if (x >= 1.0) return 100;
    if (x > 0.0) return static_cast<uint8_t>(std::trunc(x * 100.0 + 0.5));
    return 0;
  }
  long n;
  if (!WholeInt(value, &n)) return 0;
  if (n >= 5) return 100;
  if (n >= 1) return static_cast<uint8_t>(std::trunc(std::pow(10.0, double(n) / 5.0 - 1.0) * 100.0 + 0.5));
  return 0;
}

// Unlike the music steps these are linear, 20 percent each: 3 gives 60, and 5 or more gives 100.
uint8_t LegacyVoiceVolume(const char* value) {
  long n;
  if (!WholeInt(value, &n)) return 0;
  if (n >= 5) return 100;
  if (n >= 1) return static_cast<uint8_t>(20 * n);
  return 0;
}

// Rounds down to a supported sample count: 7 becomes 4, 16 becomes 8, and 1 or less switches it
// off.
int32_t SnapAntialiasing(int32_t v) {
  if (v >= 8) return 8;
  if (v >= 4) return 4;
  if (v >= 2) return 2;
  return 0;
}

}  // namespace

// Built on the first call and kept until the process ends, so a CPythonSystem may hold its
// address.
IDisplayInfo& SystemDisplayInfo() {
  static CSdlDisplayInfo info;
  return info;
}

// A display passed in is borrowed and must outlive this object; null selects SDL's. The defaults
// are also recorded as applied before loading, so the two sets agree even when LoadConfig returns
// early.
CPythonSystem::CPythonSystem(IDisplayInfo* display) : m_display(display ? display : &SystemDisplayInfo()) {
  m_current = SClientSettings{};
  if (CGraphicFeatureManager* features = CGraphicFeatureManager::InstancePtr()) features->ResetToDefaults();
  const SDisplayRect screen = m_display->GetScreen();
  m_desktopWidth = screen.width;
  m_desktopHeight = screen.height;
  m_applied = m_current;
  m_appliedMode = m_requested;
  LoadConfig();
  if (m_hooks.volumes) m_hooks.volumes(m_current.musicVolume / 100.0f, m_current.soundVolume / 100.0f);
  m_interfaceConfigLoaded = LoadInterfaceStatus();
}

// Drops the reference to the script handler; settings and window layout are not saved here, so
// that has to happen earlier.
CPythonSystem::~CPythonSystem() { DestroyInterfaceHandler(); }

// Accepts a bare file name of 5 to 127 bytes ending in .mp3 in any case, so at least one character
// precedes the ending. Separators and colons are refused to keep the name from carrying a path,
// blanks and control characters because the name is stored in a line of text. Bytes above 127
// pass. The name must not be null.
bool CPythonSystem::IsValidFieldMusic(const char* name) {
  const size_t n = std::strlen(name);
  if (n < 5 || n > 127 || strcasecmp(name + n - 4, ".mp3") != 0) return false;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c <= 32 || c == '/' || c == ':' || c == '\\' || c == 127) return false;
  }
  return true;
}

// Level 4, for example, gives type 3 with quality 2; levels outside 0 to 5 are clamped first.
void CPythonSystem::LevelToShadowOptions(int32_t level, int32_t* type, int32_t* quality) {
  level = std::clamp(level, 0, 5);
  static const int32_t kType[6] = {0, 2, 3, 3, 3, 3};
  static const int32_t kQuality[6] = {0, 0, 0, 1, 2, 3};
  *type = kType[level];
  *quality = kQuality[level];
}

// Reverses LevelToShadowOptions for the pairs in its table: type 3 with quality 2 gives 4. Other
// pairs share these levels, so type and quality cannot always be recovered from the level.
int32_t CPythonSystem::ShadowOptionsToLevel(int32_t type, int32_t quality) {
  if (type == 0) return 0;
  if (type == 2 && quality == 0) return 1;
  return quality + 2;
}

// Limits the distance to 2000 to 15000 and rounds to the nearest 500: 2749 becomes 2500, 2750
// becomes 3000.
int32_t CPythonSystem::NormalizeShadowDistance(int32_t d) {
  d = std::max(std::min(d, 15000), 2000);
  return ((d + 250) / 500) * 500;
}

// The level is recomputed from the clamped pair, which keeps it within 0 to 5; type and quality
// are the values that count.
void CPythonSystem::ClampShadows() {
  m_current.shadowType = std::clamp(m_current.shadowType, 0, 3);
  m_current.shadowQuality = std::clamp(m_current.shadowQuality, 0, 3);
  m_current.shadowLevel = ShadowOptionsToLevel(m_current.shadowType, m_current.shadowQuality);
  m_current.shadowDistance = NormalizeShadowDistance(m_current.shadowDistance);
}

// The length limit leaves room for the terminator in saveID. An empty login is accepted.
bool CPythonSystem::IsKeptSaveID(const char* id) {
  const size_t n = std::strlen(id);
  if (n >= sizeof(SClientSettings::saveID)) return false;
  // The file keeps one setting a line, its value after the blanks that follow the key: a line break
  // would start another setting, and a blank at either end would be lost on the way back.
  if (n > 0 && (id[0] == ' ' || id[n - 1] == ' ')) return false;
  // Tabs fall under this test anywhere in the text, which is why the check of the two ends looks
  // for spaces alone.
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(id[i]);
    if (c < 32 || c == 127) return false;
  }
  return true;
}

// Null is refused silently, a bad name with a log line; in both cases the current music stays.
// LoadConfig uses this too, so names from the file pass the same test.
bool CPythonSystem::SetFieldMusic(const char* name) {
  if (!name) return false;
  if (!IsValidFieldMusic(name)) {
    SysErrFormat("SetFieldMusic - a music name of %zu bytes that is no plain .mp3 file name; the music stays",
                 std::strlen(name));
    return false;
  }
  std::snprintf(m_current.fieldMusic, sizeof m_current.fieldMusic, "%s", name);
  return true;
}

// A flag other than 1 changes nothing, so this call can set the remembered login but not switch
// remembering off.
bool CPythonSystem::SetSaveID(int32_t flag, const char* id) {
  if (flag != 1 || !id) return false;
  // Kept whole or not at all: a login cut short would fill in another account's name.
  if (!IsKeptSaveID(id)) {
    SysErrFormat("SetSaveID - a login of %zu bytes, with a line break or a blank at an end or longer than %zu, "
                 "cannot be remembered; the remembered login stays",
                 std::strlen(id), sizeof(SClientSettings::saveID) - 1);
    return false;
  }
  m_current.isSaveID = 1;
  std::snprintf(m_current.saveID, sizeof m_current.saveID, "%s", id);
  return true;
}

// Folds three flags into one number: 0 is full screen, 1 a screen-filling window that respects the
// task bar, 2 one that covers it, 3 an ordinary window. The flags are tested in this order because
// the later ones mean nothing without the earlier.
int32_t CPythonSystem::GetWindowMode() const {
  if (!m_current.windowed) return 0;
  if (m_current.fullWindowed) return m_current.fullWindowedTaskBar ? 1 : 2;
  return 3;
}

// Changes the flags in m_current alone; the window follows at the next ApplyConfig. Modes 0 and 3
// leave the task bar flag as it was, since GetWindowMode ignores it there.
void CPythonSystem::SetWindowMode(int32_t mode) {
  if (mode < 0 || mode > 3) return;
  m_current.windowed = mode != 0;
  if (mode == 1 || mode == 2) {
    m_current.fullWindowed = true;
    m_current.fullWindowedTaskBar = mode == 1;
  } else {
    m_current.fullWindowed = false;
  }
}

// Returns true only when a file was read. False covers both a first run, which sets up full
// defaults, and a file that could not be opened.
bool CPythonSystem::LoadConfig() {
  FILE* file = std::fopen(kConfigPath, "r");
  if (!file) {
    // Only a missing file counts as a first run; after any other failure to open it the settings
    // stay as they are.
    if (errno != ENOENT) return false;
    const SDisplayRect screen = m_display->GetScreen();
    m_current.width = uint32_t(screen.width);
    m_current.height = uint32_t(screen.height);
    // Holds SaveConfig back until SaveInitialConfig clears it.
    m_firstRun = true;
    m_current.windowed = m_current.fullWindowed = m_current.fullWindowedTaskBar = true;
    SDisplayMode mode;
    // A rate of 0 or 1 is no real refresh rate (SDL gives 0 when it does not know), so the default
    // stays.
    if (m_display->GetCurrentMode(&mode) && mode.frequency > 1) m_current.frequency = mode.frequency;
    DisplaySetup();
    return false;
  }
  CGraphicFeatureManager* features = CGraphicFeatureManager::InstancePtr();
  if (features) features->ResetToDefaults();
  int32_t pendingLevel = m_current.shadowLevel;
  // The lines may come in any order, so a shadow level is only noted while reading and resolved
  // after the loop, once it is known which of type and quality were given.
  bool levelSeen = false, typeSeen = false, qualitySeen = false;

  // Lines are read whole, however long: the tail of a long one never reads as a setting of its own.
  char* buffer = nullptr;
  // getline allocates and enlarges this one buffer across the loop; it is freed once afterwards.
  size_t capacity = 0;
  while (::getline(&buffer, &capacity, file) >= 0) {
    std::string key, text;
    // A blank line is skipped, so a hand-edited file keeps the settings after it.
    if (!SplitSetting(buffer, &key, &text)) continue;
    // Numbers read their first word, as a hand-edited file has always had them; the texts (the login,
    // the music) the whole value, blanks inside included.
    const std::string word = text.substr(0, text.find_first_of(" \t"));
    const char* value = word.c_str();
    auto is = [&](const char* name) { return strcasecmp(key.c_str(), name) == 0; };
    // Computed for each key, text settings included, where it is simply not used.
    const int32_t integer = LeadingInt(value);
    SClientSettings& c = m_current;
    // Keys match in any case, and a repeated number key keeps its last value. Most switches are on
    // for exactly 1, while SOFTWARE_CURSOR and OBJECT_CULLING take any number but 0. The percent
    // and the older volume keys fill the same fields, so whichever line comes later wins.
    if (is("WIDTH")) c.width = uint32_t(integer);
    else if (is("HEIGHT")) c.height = uint32_t(integer);
    else if (is("BPP")) c.bpp = uint32_t(integer);
    else if (is("FREQUENCY")) c.frequency = uint32_t(integer);
    else if (is("VISIBILITY")) c.visibility = uint32_t(integer);
    else if (is("GAMMA")) c.gamma = integer;
    else if (is("IS_SAVE_ID")) c.isSaveID = integer;
    else if (is("CAMERA_MODE")) c.cameraMode = integer;
    else if (is("FOG_MODE")) c.fogMode = integer;
    else if (is("SHADOW_TYPE")) c.shadowType = integer, typeSeen = true;
    else if (is("SHADOW_QUALITY")) c.shadowQuality = integer, qualitySeen = true;
    else if (is("SHADOW_DISTANCE")) c.shadowDistance = integer;
    else if (is("SOFTWARE_CURSOR")) c.softwareCursor = integer != 0;
    else if (is("OBJECT_CULLING")) c.objectCulling = integer != 0;
    else if (is("WINDOWED")) c.windowed = integer == 1;
    else if (is("USE_DEFAULT_IME")) c.useDefaultIME = integer == 1;
    else if (is("FULL_WINDOWED")) c.fullWindowed = integer == 1;
    else if (is("FULL_WINDOWEDT")) c.fullWindowedTaskBar = integer == 1;
    else if (is("VSYNC")) c.vsync = integer == 1;
    else if (is("DECOMPRESSED_TEXTURE")) c.decompressedTexture = integer == 1;
    else if (is("NO_SOUND_CARD")) c.noSoundCard = integer == 1;
    else if (is("VIEW_CHAT")) c.viewChat = integer == 1;
    else if (is("ALWAYS_VIEW_NAME")) c.alwaysViewName = integer == 1;
    else if (is("NAME_COLOR_MODE")) c.nameColorMode = integer == 1;
    else if (is("VIEW_OTHER_EMPIRE_TARGET_BOARD")) c.viewOtherEmpireTargetBoard = integer == 1;
    else if (is("SHOW_DAMAGE")) c.showDamage = integer == 1;
    else if (is("SHOW_SALESTEXT")) c.showSalesText = integer == 1;
    else if (is("SHOW_MOBAIFLAG")) c.showMobAIFlag = integer == 1;
    else if (is("SHOW_MOBLEVEL")) c.showMobLevel = integer == 1;
    else if (is("FPS_LIMIT")) c.fpsLimit = integer < 1 ? 0 : integer;
    else if (is("ANTIALIASING")) c.antialiasing = SnapAntialiasing(integer);
    else if (is("SHADOW_LEVEL")) pendingLevel = integer, levelSeen = true;
    else if (is("MUSIC_VOLUME_PERCENT")) c.musicVolume = PercentVolume(value);
    else if (is("SOUND_VOLUME_PERCENT")) c.soundVolume = PercentVolume(value);
    else if (is("MUSIC_VOLUME")) c.musicVolume = LegacyMusicVolume(value);
    else if (is("VOICE_VOLUME")) c.soundVolume = LegacyVoiceVolume(value);
    else if (is("FIELD_MUSIC")) SetFieldMusic(text.c_str());
    else if (is("SAVE_ID")) {
      if (IsKeptSaveID(text.c_str())) std::snprintf(c.saveID, sizeof c.saveID, "%s", text.c_str());
      else SysErrFormat("%s: the remembered login (%zu bytes) is not one the settings keep; forgotten", kConfigPath, text.size());
    }
    else if (is("PRE_LOADING_DELAY_TIME")) m_preloadingDelay = uint32_t(integer);
    // The feature manager is offered each setting, including those matched above, and picks out
    // its own.
    if (features) features->LoadConfigValue(key.c_str(), value);
  }
  std::free(buffer);

  SClientSettings& c = m_current;
  const bool fullWindowedMode = c.windowed && c.fullWindowed;
  // Both sides are replaced together: an ordinary window of 1280 by 720 becomes 1024 by 768.
  // Screen-filling windows may be smaller in the file, because DisplaySetup gives them the size of
  // the display anyway.
  if (c.width == 0 || c.height == 0 || (!fullWindowedMode && (c.width < 1024 || c.height < 768))) {
    c.width = 1024;
    c.height = 768;
  }
  // An explicit type or quality outranks the level, which fills in only what is absent. With level
  // 4 and type 2 in the file, type stays 2 and quality becomes 2.
  if (levelSeen && (!typeSeen || !qualitySeen)) {
    int32_t type, quality;
    LevelToShadowOptions(pendingLevel, &type, &quality);
    if (!typeSeen) c.shadowType = type;
    if (!qualitySeen) c.shadowQuality = quality;
  }
  // Runs after the level is resolved, so values from either source are clamped, and before
  // DisplaySetup, which copies the settings to m_applied.
  ClampShadows();
  DisplaySetup();
  std::fclose(file);
  if (features) features->ValidateConfig();
  return true;
}

// Splits the loaded size in two: m_requested keeps what was asked for, while width and height in
// m_current become what the window mode really yields.
void CPythonSystem::DisplaySetup() {
  SClientSettings& c = m_current;
  // Has to be taken before the branches below overwrite the width and height.
  m_requested = {c.width, c.height, c.bpp, c.frequency};
  const SDisplayRect screen = m_display->GetScreen();
  if (c.windowed && c.fullWindowed && c.fullWindowedTaskBar) {
    const SDisplayRect work = m_display->GetWorkArea();
    // A request equal to the work area is turned back into the full screen size. On a 1920 by 1080
    // screen with a work area of 1920 by 1040, a stored 1920 by 1040 is requested as 1920 by 1080,
    // while the window itself gets 1920 by 1040.
    if (m_requested.width == uint32_t(work.width) && m_requested.height == uint32_t(work.height)) {
      m_requested.width = uint32_t(screen.width);
      m_requested.height = uint32_t(screen.height);
    }
    c.width = uint32_t(work.width);
    c.height = uint32_t(work.height);
  } else if (c.windowed && c.fullWindowed) {
    c.width = uint32_t(screen.width);
    c.height = uint32_t(screen.height);
  } else if (c.windowed) {
    // Each side is capped on its own, so an ordinary window never exceeds the screen.
    if (c.width >= uint32_t(screen.width)) c.width = uint32_t(screen.width);
    if (c.height >= uint32_t(screen.height)) c.height = uint32_t(screen.height);
  } else {
    c.fullWindowed = false;
  }
  // What was loaded counts as already applied, so ApplyConfig reacts only to changes made after
  // this point.
  m_applied = m_current;
  m_appliedMode = m_requested;
}

// Refuses during a first run, until SaveInitialConfig has lifted the hold. True means the data
// also got through the final flush.
bool CPythonSystem::SaveConfig() {
  if (m_firstRun) return false;
  // An existing directory is the normal case, so EEXIST is not a failure.
  if (::mkdir("configs", 0755) != 0 && errno != EEXIST) return false;
  FILE* f = std::fopen(kConfigPath, "w");
  if (!f) return false;
  const SClientSettings& c = m_current;
  // Size, depth and rate come from m_requested, not m_current, whose size may be the work area or
  // the screen. Keys and values are parted by tabs, which SplitSetting skips.
  std::fprintf(f,
               "WIDTH\t\t\t\t\t\t%d\nHEIGHT\t\t\t\t\t\t%d\nBPP\t\t\t\t\t\t%d\nFREQUENCY\t\t\t\t\t%d\nSOFTWARE_CURSOR\t\t\t%d\n"
               "OBJECT_CULLING\t\t\t\t%d\nVISIBILITY\t\t\t\t\t%d\nMUSIC_VOLUME_PERCENT\t\t%d\nSOUND_VOLUME_PERCENT\t\t%d\n"
               "FIELD_MUSIC\t\t\t\t%s\nGAMMA\t\t\t\t\t\t%d\nIS_SAVE_ID\t\t\t\t\t%d\nSAVE_ID\t\t\t\t\t%s\n"
               "PRE_LOADING_DELAY_TIME\t\t%d\nDECOMPRESSED_TEXTURE\t\t%d\n",
               int(m_requested.width), int(m_requested.height), int(m_requested.bpp), int(m_requested.frequency),
               int(c.softwareCursor), int(c.objectCulling), int(c.visibility), int(c.musicVolume), int(c.soundVolume),
               c.fieldMusic, c.gamma, c.isSaveID, c.saveID, int(m_preloadingDelay), int(c.decompressedTexture));
  std::fprintf(f, "CAMERA_MODE\t\t\t\t%d\n", c.cameraMode);
  std::fprintf(f, "FOG_MODE\t\t\t\t%d\n", c.fogMode);
  std::fprintf(f, "WINDOWED\t\t\t\t%d\n", int(c.windowed));
  std::fprintf(f, "FULL_WINDOWED\t\t\t\t%d\n", int(c.fullWindowed));
  std::fprintf(f, "FULL_WINDOWEDT\t\t\t\t%d\n", int(c.fullWindowedTaskBar));
  std::fprintf(f, "FPS_LIMIT\t\t\t\t%d\n", c.fpsLimit);
  std::fprintf(f, "VSYNC\t\t\t\t\t%d\n", int(c.vsync));
  std::fprintf(f, "ANTIALIASING\t\t\t\t%d\n", c.antialiasing);
  // This flag and the others written under a condition leave no line while they are on; the next
  // load then relies on their defaults in SClientSettings.
  if (!c.viewChat) std::fprintf(f, "VIEW_CHAT\t\t\t\t%d\n", 0);
  if (!c.alwaysViewName) std::fprintf(f, "ALWAYS_VIEW_NAME\t\t%d\n", int(c.alwaysViewName));
  std::fprintf(f, "NAME_COLOR_MODE\t\t%d\n", c.nameColorMode);
  std::fprintf(f, "VIEW_OTHER_EMPIRE_TARGET_BOARD\t%d\n", int(c.viewOtherEmpireTargetBoard));
  if (!c.showDamage) std::fprintf(f, "SHOW_DAMAGE\t\t%d\n", 0);
  if (!c.showSalesText) std::fprintf(f, "SHOW_SALESTEXT\t\t%d\n", 0);
  if (!c.showMobAIFlag) std::fprintf(f, "SHOW_MOBAIFLAG\t\t%d\n", 0);
  if (!c.showMobLevel) std::fprintf(f, "SHOW_MOBLEVEL\t\t%d\n", 0);
  std::fprintf(f, "USE_DEFAULT_IME\t\t%d\n", int(c.useDefaultIME));
  std::fprintf(f, "SHADOW_TYPE\t\t\t%d\n", c.shadowType);
  std::fprintf(f, "SHADOW_QUALITY\t\t%d\n", c.shadowQuality);
  std::fprintf(f, "SHADOW_DISTANCE\t\t%d\n", c.shadowDistance);
  // The feature manager adds its lines to the same file, and LoadConfig offers them back to it.
  if (CGraphicFeatureManager* features = CGraphicFeatureManager::InstancePtr()) features->SaveConfig(f);
  std::fprintf(f, "\n");
  // Read before the file is closed, since the stream is gone afterwards. fclose is checked as well
  // because buffered data may fail to reach the disk only then.
  const bool ok = !std::ferror(f);
  return (std::fclose(f) == 0) && ok;
}

// Does nothing after a normal start and reports success.
bool CPythonSystem::SaveInitialConfig() {
  if (!m_firstRun) return true;
  // Cleared before the call, as SaveConfig refuses to write while it is set.
  m_firstRun = false;
  if (SaveConfig()) return true;
  SysErrFormat("Cannot save initial client configuration");
  return false;
}

// The file is a plain run of little-endian 32-bit numbers, five to a window, with no header. A
// missing file gives false and leaves the table alone.
bool CPythonSystem::LoadInterfaceStatus() {
  FILE* f = std::fopen(kInterfacePath, "rb");
  if (!f) return false;
  uint8_t bytes[sizeof m_windowStatus] = {};
  const size_t got = std::fread(bytes, 1, sizeof bytes, f);
  std::fclose(f);
  // Only whole values the file covers are taken; the rest keep what they held.
  for (size_t i = 0; i + 4 <= got; i += 4) {
    // Built from single bytes, so the result does not depend on the machine's byte order. Offset
    // 44, for instance, is window 44 / 20 = 2, value (44 % 20) / 4 = 1.
    const uint32_t v = uint32_t(bytes[i]) | uint32_t(bytes[i + 1]) << 8 | uint32_t(bytes[i + 2]) << 16 |
                       uint32_t(bytes[i + 3]) << 24;
    m_windowStatus[i / 20].values[(i % 20) / 4] = int32_t(v);
  }
  return true;
}

// Without a handler nothing is written and the old file stays.
void CPythonSystem::SaveInterfaceStatus() {
  if (!m_interfaceHandler) return;
  // Called before the table is turned into bytes, so whatever the script stores through
  // SetInterfaceStatus during this call still reaches the file.
  PyCallMethodNoResult(m_interfaceHandler, "OnSaveInterfaceStatus", PyTuple_New(0));
  FILE* f = std::fopen(kInterfacePath, "wb");
  if (!f) {
    SysErrFormat("Cannot open interface.cfg");
    return;
  }
  uint8_t bytes[sizeof m_windowStatus];
  for (size_t i = 0; i < sizeof bytes; i += 4) {
    const uint32_t v = uint32_t(m_windowStatus[i / 20].values[(i % 20) / 4]);
    bytes[i] = uint8_t(v), bytes[i + 1] = uint8_t(v >> 8), bytes[i + 2] = uint8_t(v >> 16), bytes[i + 3] = uint8_t(v >> 24);
  }
  std::fwrite(bytes, 1, sizeof bytes, f);
  std::fclose(f);
}

// Reads exactly five numbers from values. The change stays in memory until SaveInterfaceStatus.
bool CPythonSystem::SetInterfaceStatus(int32_t index, const int32_t values[5]) {
  if (index < 0 || index >= WINDOW_STATUS_COUNT) return false;
  std::copy(values, values + 5, m_windowStatus[index].values);
  return true;
}

// The pointer leads into the live table, so a later SetInterfaceStatus for the same window shows
// through it. Null for an index out of range.
const CPythonSystem::SWindowStatus* CPythonSystem::GetInterfaceStatus(int32_t index) const {
  if (index < 0 || index >= WINDOW_STATUS_COUNT) return nullptr;
  return &m_windowStatus[index];
}

// Holds its own reference to the handler; null clears it. The new one is taken before the old one
// is released, so setting the same object again cannot destroy it in between.
void CPythonSystem::SetInterfaceHandler(PyObject* handler) {
  Py_XINCREF(handler);
  PyObject* old = m_interfaceHandler;
  m_interfaceHandler = handler;
  Py_XDECREF(old);
}

void CPythonSystem::DestroyInterfaceHandler() {
  PyObject* old = m_interfaceHandler;
  // Cleared before the release, because dropping the last reference can run script code that comes
  // back to this object.
  m_interfaceHandler = nullptr;
  // Once the interpreter is gone its objects must not be touched, so the reference is then simply
  // forgotten.
  if (old && Py_IsInitialized()) Py_DECREF(old);
}

void CPythonSystem::OnDisplayResize(int32_t width, int32_t height) {
  if (m_interfaceHandler)
    PyCallMethodNoResult(m_interfaceHandler, "OnDisplayResize", Py_BuildValue("(ii)", width, height));
}

// Groups the display's modes by size, each size with its list of refresh rates. The vector always
// has RESOLUTION_MAX entries; m_resolutionCount says how many are filled. If the current mode
// cannot be read, the list is empty.
void CPythonSystem::EnumerateResolutions() {
  m_resolutions.assign(RESOLUTION_MAX, SResolution{});
  m_resolutionCount = 0;
  SDisplayMode current;
  if (!m_display->GetCurrentMode(&current)) return;
  m_desktopWidth = int32_t(current.width);
  m_desktopHeight = int32_t(current.height);
  SDisplayMode mode;
  for (int32_t i = 0; m_display->GetMode(i, &mode); ++i) {
    // Only modes with the desktop's colour depth and at least 1024 by 768 are offered.
    if (mode.bpp != current.bpp || mode.width < 1024 || mode.height < 768) continue;
    SResolution* found = nullptr;
    for (int32_t r = 0; r < m_resolutionCount; ++r) {
      SResolution& e = m_resolutions[size_t(r)];
      if (e.width == mode.width && e.height == mode.height && e.bpp == mode.bpp) found = &e;
    }
    if (found) {
      const bool listed = std::find(found->frequency, found->frequency + found->frequencyCount, mode.frequency) !=
                          found->frequency + found->frequencyCount;
      // Modes of 1920 by 1080 at 60 and 144 share one entry with two rates; a rate already listed
      // is skipped, and rates beyond FREQUENCY_MAX are dropped.
      if (!listed && found->frequencyCount < FREQUENCY_MAX) found->frequency[found->frequencyCount++] = mode.frequency;
    } else if (m_resolutionCount < RESOLUTION_MAX) {
      // Once RESOLUTION_MAX sizes are listed new ones are ignored, though known sizes can still
      // gain rates.
      SResolution& e = m_resolutions[size_t(m_resolutionCount++)];
      e.width = mode.width, e.height = mode.height, e.bpp = mode.bpp;
      e.frequency[0] = mode.frequency;
      e.frequencyCount = 1;
    }
  }
}

// On false the outputs are left unwritten. The index refers to the last EnumerateResolutions call,
// which may renumber the entries.
bool CPythonSystem::GetResolution(int32_t index, uint32_t* width, uint32_t* height, uint32_t* bpp) const {
  if (index < 0 || index >= m_resolutionCount) return false;
  const SResolution& e = m_resolutions[size_t(index)];
  *width = e.width, *height = e.height, *bpp = e.bpp;
  return true;
}

int32_t CPythonSystem::GetFrequencyCount(int32_t index) const {
  if (index < 0 || index >= m_resolutionCount) return 0;
  return m_resolutions[size_t(index)].frequencyCount;
}

bool CPythonSystem::GetFrequency(int32_t index, int32_t frequencyIndex, uint32_t* frequency) const {
  if (index < 0 || index >= m_resolutionCount) return false;
  const SResolution& e = m_resolutions[size_t(index)];
  if (frequencyIndex < 0 || frequencyIndex >= e.frequencyCount) return false;
  *frequency = e.frequency[frequencyIndex];
  return true;
}

// An unknown size gives 0, the same answer as the first entry, so the result always suits a
// selection list but does not prove a match.
int32_t CPythonSystem::GetResolutionIndex(uint32_t width, uint32_t height, uint32_t bpp) const {
  for (int32_t i = 0; i < m_resolutionCount; ++i) {
    const SResolution& e = m_resolutions[size_t(i)];
    if (e.width == width && e.height == height && e.bpp == bpp) return i;
  }
  return 0;
}

// Gives 0 both for the first rate and for one that is not listed, as GetResolutionIndex does.
int32_t CPythonSystem::GetFrequencyIndex(int32_t index, uint32_t frequency) const {
  if (index < 0 || index >= m_resolutionCount) return 0;
  const SResolution& e = m_resolutions[size_t(index)];
  for (int32_t i = 0; i < e.frequencyCount; ++i)
    if (e.frequency[i] == frequency) return i;
  return 0;
}

// Brings the running client in line with m_current. The display goes first, since its refusal
// undoes the whole change; the smaller hooks follow and cannot fail.
bool CPythonSystem::ApplyConfig() {
  SClientSettings& c = m_current;
  // Compares the requested modes because m_current's width and height may hold the real window
  // size, which can differ without any change by the user.
  const bool modeChanged = m_requested.width != m_appliedMode.width || m_requested.height != m_appliedMode.height ||
                           m_requested.bpp != m_appliedMode.bpp || m_requested.frequency != m_appliedMode.frequency;
  if (modeChanged || c.windowed != m_applied.windowed || c.fullWindowed != m_applied.fullWindowed ||
      c.fullWindowedTaskBar != m_applied.fullWindowedTaskBar || c.vsync != m_applied.vsync) {
    // A missing display hook counts as a refusal. The rollback then covers all of m_current, so a
    // gamma or volume changed in the same round is lost too.
    const bool ok = m_hooks.display && m_hooks.display(m_requested.width, m_requested.height, m_requested.bpp,
                                                       m_requested.frequency, GetWindowMode(), c.vsync);
    if (!ok) {
      m_current = m_applied;
      m_requested = m_appliedMode;
      return false;
    }
    // The hook may replace the width and height with what the window really got; the request
    // itself stays in m_requested.
    if (m_hooks.windowSize) m_hooks.windowSize(&c.width, &c.height);
    c.bpp = m_requested.bpp;
    c.frequency = m_requested.frequency;
  }
  if (c.gamma != m_applied.gamma && m_hooks.gamma) {
    static constexpr float kGammaFactors[] = {0.4f, 0.7f, 1.0f, 1.2f, 1.4f};
    // Gamma is an index: 2 is neutral, 0 gives 0.4 and 4 gives 1.4. An index outside the table is
    // treated as neutral.
    m_hooks.gamma(c.gamma >= 0 && c.gamma < 5 ? kGammaFactors[c.gamma] : 1.0f);
  }
  if (c.softwareCursor != m_applied.softwareCursor && m_hooks.softwareCursor) m_hooks.softwareCursor(c.softwareCursor ? 1 : 0);
  if (c.fpsLimit != m_applied.fpsLimit && m_hooks.fpsLimit) m_hooks.fpsLimit(std::max(c.fpsLimit, 0));
  // Recorded after the last comparison; done earlier, the checks above would find no difference.
  m_applied = m_current;
  m_appliedMode = m_requested;
  // Sent on each successful call without a comparison, scaled to a share of 1: a volume of 80
  // becomes 0.8.
  if (m_hooks.volumes) m_hooks.volumes(c.musicVolume / 100.0f, c.soundVolume / 100.0f);
  return true;
}

// Replaces all settings at once but changes nothing on screen; ApplyConfig must follow, and can
// still roll back to the applied set.
void CPythonSystem::SetConfig(const SClientSettings& settings) {
  m_current = settings;
  // One side that is too small resets both, whatever the window mode: 1600 by 700 becomes 1024 by
  // 768.
  if (m_current.width < 1024 || m_current.height < 768) {
    m_current.width = 1024;
    m_current.height = 768;
  }
  ClampShadows();
  // Taken after the correction, so the request carries the adjusted size.
  m_requested = {m_current.width, m_current.height, settings.bpp, settings.frequency};
}
