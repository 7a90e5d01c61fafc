#pragma once
// The player's client settings for the whole run: read from "configs/client" at construction, written
// back on request and at shutdown, a copy of the last applied state for roll-back, the display modes the
// desktop offers, and ten records of interface window state kept in "interface.cfg".
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/Singleton.h"

// What the settings need to know of the desktop; the window layer gives the real one, tests a fake.
struct SDisplayMode {
  uint32_t width = 0, height = 0, bpp = 0, frequency = 0;
};
struct SDisplayRect {
  int32_t x = 0, y = 0, width = 0, height = 0;
};
class IDisplayInfo {
 public:
  virtual ~IDisplayInfo() = default;
  virtual bool GetCurrentMode(SDisplayMode* out) = 0;
  // The system's modes in its order; false past the last one.
  virtual bool GetMode(int32_t index, SDisplayMode* out) = 0;
  virtual SDisplayRect GetScreen() = 0;
  virtual SDisplayRect GetWorkArea() = 0;
};
// The primary display through SDL's video subsystem (started here when needed).
IDisplayInfo& SystemDisplayInfo();

class CPythonSystem : public CSingleton<CPythonSystem> {
 public:
  enum { WINDOW_STATUS_COUNT = 10, RESOLUTION_MAX = 100, FREQUENCY_MAX = 20 };

  struct SResolution {
    uint32_t width = 0, height = 0, bpp = 0;
    uint32_t frequency[FREQUENCY_MAX] = {};
    uint8_t frequencyCount = 0;
  };

  struct SClientSettings {
    uint32_t width = 1024, height = 768, bpp = 32, frequency = 0;
    bool softwareCursor = false, objectCulling = true;
    uint32_t visibility = 3;
    int32_t shadowLevel = 3, shadowType = 3, shadowQuality = 1, shadowDistance = 3500;
    uint8_t musicVolume = 100, soundVolume = 100;
    char fieldMusic[128] = {};
    int32_t gamma = 3, isSaveID = 0;
    char saveID[20] = {};
    int32_t cameraMode = 0, fogMode = 0;
    bool windowed = false, fullWindowed = false, fullWindowedTaskBar = false;
    int32_t fpsLimit = 0;
    bool vsync = true;
    int32_t antialiasing = 0;
    bool decompressedTexture = false, noSoundCard = false, useDefaultIME = false;
    bool viewChat = true, alwaysViewName = true;
    int32_t nameColorMode = 0;
    bool viewOtherEmpireTargetBoard = true, showDamage = true, showSalesText = true, showMobAIFlag = true,
         showMobLevel = true;
  };

  struct SWindowStatus {
    int32_t values[5] = {};
  };

  explicit CPythonSystem(IDisplayInfo* display = nullptr);
  ~CPythonSystem() override;

  // Reads "configs/client"; false for a first run (no file) and for a file that cannot be opened.
  bool LoadConfig();
  bool SaveConfig();
  // The first run's save: the file is written once the window exists; a failure is logged.
  bool SaveInitialConfig();
  bool IsFirstRun() const { return m_firstRun; }

  bool LoadInterfaceStatus();
  void SaveInterfaceStatus();
  bool IsInterfaceConfig() const { return m_interfaceConfigLoaded; }
  // False for an index outside 0..9.
  bool SetInterfaceStatus(int32_t index, const int32_t values[5]);
  const SWindowStatus* GetInterfaceStatus(int32_t index) const;
  // The handler is held with a counted reference until it is replaced or destroyed.
  void SetInterfaceHandler(PyObject* handler);
  void DestroyInterfaceHandler();
  void OnDisplayResize(int32_t width, int32_t height);

  void EnumerateResolutions();
  int32_t GetResolutionCount() const { return m_resolutionCount; }
  bool GetResolution(int32_t index, uint32_t* width, uint32_t* height, uint32_t* bpp) const;
  int32_t GetFrequencyCount(int32_t index) const;
  bool GetFrequency(int32_t index, int32_t frequencyIndex, uint32_t* frequency) const;
  int32_t GetResolutionIndex(uint32_t width, uint32_t height, uint32_t bpp) const;
  int32_t GetFrequencyIndex(int32_t index, uint32_t frequency) const;

  // 0 exclusive full screen, 1 maximised, 2 borderless, 3 windowed.
  int32_t GetWindowMode() const;
  void SetWindowMode(int32_t mode);

  // The application's side of applying: display change, gamma, cursor, frame-rate limit, volumes.
  struct SApplyHooks {
    std::function<bool(uint32_t w, uint32_t h, uint32_t bpp, uint32_t freq, int32_t mode, bool vsync)> display;
    std::function<void(uint32_t* width, uint32_t* height)> windowSize;
    // The display's gamma factor of the setting's index (0.4, 0.7, 1.0, 1.2, 1.4; 1.0 for another index).
    std::function<void(float factor)> gamma;
    std::function<void(int32_t mode)> softwareCursor;
    std::function<void(int32_t fps)> fpsLimit;
    std::function<void(float music, float sound)> volumes;
  };
  void SetApplyHooks(SApplyHooks hooks) { m_hooks = std::move(hooks); }
  bool ApplyConfig();
  void SetConfig(const SClientSettings& settings);
  const SClientSettings& GetConfig() const { return m_current; }
  SClientSettings& MutableConfig() { return m_current; }
  const SDisplayMode& GetRequestedMode() const { return m_requested; }
  int32_t GetDesktopWidth() const { return m_desktopWidth; }
  int32_t GetDesktopHeight() const { return m_desktopHeight; }

  // Rules shared with the setters.
  static bool IsValidFieldMusic(const char* name);
  static void LevelToShadowOptions(int32_t level, int32_t* type, int32_t* quality);
  static int32_t ShadowOptionsToLevel(int32_t type, int32_t quality);
  static int32_t NormalizeShadowDistance(int32_t distance);
  // Each false, with a line in the error log and the old value kept, for a value the file cannot keep
  // whole; SetSaveID also for a flag other than 1.
  bool SetFieldMusic(const char* name);
  bool SetSaveID(int32_t flag, const char* id);
  // A login the settings file keeps and reads back whole.
  static bool IsKeptSaveID(const char* id);

 private:
  void DisplaySetup();
  void ClampShadows();

  IDisplayInfo* m_display;
  bool m_firstRun = false;
  std::vector<SResolution> m_resolutions = std::vector<SResolution>(RESOLUTION_MAX);
  int32_t m_resolutionCount = 0;
  SClientSettings m_current;
  SClientSettings m_applied;
  SDisplayMode m_requested{1024, 768, 32, 0};
  int32_t m_desktopWidth = 0, m_desktopHeight = 0;
  SDisplayMode m_appliedMode{1024, 768, 32, 0};
  bool m_interfaceConfigLoaded = false;
  PyObject* m_interfaceHandler = nullptr;
  SWindowStatus m_windowStatus[WINDOW_STATUS_COUNT];
  uint32_t m_preloadingDelay = 0;
  SApplyHooks m_hooks;
};
