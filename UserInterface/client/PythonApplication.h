#pragma once
// The one object that owns the game: the main window (through CMSApplication), the frame loop, the
// display configuration, the cursors, the camera motion and events, the statistics the scripts read,
// and every manager of the game layer as a member, built in a fixed order and torn down in reverse.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <SDL2/SDL.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "UserInterface/GuildMarkManager.h"
#include "UserInterface/MSWindow.h"
#include "UserInterface/PythonSystem.h"
#include "UserInterface/ServerStateChecker.h"
#include "UserInterface/ShellServices.h"
#include "UserInterface/background/PythonBackground.h"
#include "UserInterface/client/FeatureServices.h"
#include "UserInterface/client/GameLayer.h"
#include "UserInterface/client/GameFeatureServices.h"
#include "UserInterface/client/PythonResource.h"
#include "UserInterface/client/RenderDevice.h"
#include "UserInterface/network/AccountConnector.h"
#include "UserInterface/network/CommercePacketSenders.h"
#include "UserInterface/network/GuildMarkTransfer.h"
#include "UserInterface/network/PythonNetworkStream.h"
#include "UserInterface/scene/SceneTargets.h"
#include "UserInterface/sound/SoundManager.h"
#include "actor/ItemManager.h"
#include "actor/RaceManager.h"
#include "character/CharacterServices.h"
#include "character/PythonCharacterManager.h"
#include "character/PythonNonPlayer.h"
#include "character/PythonTextTail.h"
#include "core/SafeNumbers.h"
#include "core/Timer.h"
#include "effect/EffectManager.h"
#include "effect/FlyingManager.h"
#include "effect/GameEventManager.h"
#include "effect/SelectedCharacter.h"
#include "features/PythonAcce.h"
#include "features/PythonChat.h"
#include "features/PythonEventManager.h"
#include "features/PythonExchange.h"
#include "features/PythonGlobalShop.h"
#include "features/PythonGuild.h"
#include "features/PythonMessenger.h"
#include "features/PythonMiniMap.h"
#include "features/PythonQuest.h"
#include "features/PythonSafeBox.h"
#include "features/PythonShop.h"
#include "UserInterface/client/PlayerWorldServices.h"
#include "player/PlayerScriptInput.h"
#include "player/PythonItem.h"
#include "player/PythonPlayer.h"
#include "player/PythonSkill.h"
#include "render/Camera.h"
#include "render/GraphicFeatureManager.h"
#include "render/LightManager.h"
#include "ui/PythonIME.h"
#include "world/MapManager.h"

// What lower layers ask of the application.
class IAbstractApplication {
 public:
  struct SCameraSetting {
    float target[3] = {};
    float verticalOffset = 0, frontOffset = 0, lateralOffset = 0;
    float rotation = 0, pitch = 0, distance = 0;
  };
  virtual ~IAbstractApplication() = default;
  virtual void GetMousePosition(int32_t* x, int32_t* y) = 0;
  virtual float GetGlobalTime() = 0;
  virtual float GetGlobalElapsedTime() = 0;
  virtual void SkipRenderBuffering(uint32_t ms) = 0;
  virtual void SetServerTime(uint64_t serverTime) = 0;
  virtual void SetCenterPosition(float x, float y, float z) = 0;
  virtual void SetEventCamera(const SCameraSetting& setting) = 0;
  virtual void BlendEventCamera(const SCameraSetting& setting, float duration) = 0;
  virtual void SetDefaultCamera() = 0;
  virtual void RunIMEUpdate() = 0;
  virtual void RunIMETabEvent() = 0;
  virtual void RunIMEReturnEvent() = 0;
  virtual void RunIMEChangeCodePage() = 0;
  virtual void RunIMEOpenCandidateListEvent() = 0;
  virtual void RunIMECloseCandidateListEvent() = 0;
  virtual void RunIMEOpenReadingWndEvent() = 0;
  virtual void RunIMECloseReadingWndEvent() = 0;


 protected:
};

class CPythonApplication : public CMSApplication, public IAbstractApplication, public IIMEApplication {
 public:
  enum { CURSOR_COUNT = 15, LOADING_STAGE_COUNT = 32 };
  static constexpr uint8_t kEventCamera = 101;

  struct SFrameHitchStats {
    uint32_t lastPass = 0;
    uint64_t frames = 0, hitches17 = 0, hitches34 = 0, hitches50 = 0;
    uint32_t longest = 0, hitchPass = 0, hitchUpdate = 0, hitchRender = 0, hitchResources = 0, hitchCharacters = 0;
  };

  CPythonApplication();
  ~CPythonApplication() override;

  static CPythonApplication* InstancePtr() { return ms_application; }

  // ---- creation and shutdown ----
  bool Create(PyObject* self, const char* title, int32_t width, int32_t height);
  bool CreateDevice();
  void Destroy();
  void FinishSession();
  bool ApplyDisplayConfig(uint32_t width, uint32_t height, uint32_t bpp, uint32_t frequency, int32_t mode, bool vsync);
  // The locale folder's tables: items, skills, the word filter's list and the sash scales. False when a
  // table the game cannot go without fails to load.
  bool LoadLocaleData(const char* folder);

  // ---- frame loop ----
  void Loop();
  bool Process();
  uint32_t UpdateGame();
  uint32_t RenderGame();
  // Picks the world again with the pointer at a place of the interface (layout pixels), through the
  // camera it is drawn with: the characters, the ground items and the ground under it. Only while the
  // game's update step picks it every frame.
  void PickWorldAt(int32_t x, int32_t y);
  void UpdateMovieCamera();
  void ResetFrameHitchStats();
  void RecordLoadingStage(uint32_t index, uint32_t value);
  uint32_t GetLoadingStageStats(uint32_t index) const;
  // Replaces the 1 ms sleep of an idle pass; for tests.
  void SetSleepFunction(std::function<void(uint32_t)> sleep) { m_sleep = std::move(sleep); }
  // Replaces the waits for a window message (at most the given milliseconds, or until one of the sockets
  // is ready) that end a pass while the window is not shown; for tests.
  using MessageWait = std::function<void(uint32_t ms, const std::vector<SSocketWatch>& sockets)>;
  void SetMessageWaitFunction(MessageWait wait) { m_wait = std::move(wait); }

  // ---- window procedure ----
  int64_t WindowProcedure(const SWindowMessage& message) override;
  void OnSizeChange(int32_t width, int32_t height);
  bool ChangeDisplayMode(uint32_t width, uint32_t height, uint32_t bpp, uint32_t frequency);
  // The interface's windows, null while there are none (before the interpreter runs and after it ends).
  // A button event picks the world again where it happened before the windows handle it.
  void SetWindowManager(UI::IWindowManagerServices* manager);
  UI::IWindowManagerServices* WindowManager() { return m_windowManager; }
  // When the web page window is open the wheel is left to it.
  bool IsWebPageOpen() const;

  // ---- cursors ----
  bool CreateCursors();
  void DestroyCursors();
  bool ChangeCursorShape(int32_t number);
  void SetCursorVisible(bool visible, bool liar);
  void SetSoftwareCursorMode(int32_t mode);
  bool IsSoftwareCursor() const { return m_softwareCursor; }
  int32_t GetCursorNumber() const { return m_cursorNumber; }
  bool IsCursorVisible() const { return m_cursorVisible; }
  bool IsLiarCursorOn() const { return m_liarCursor; }

  // ---- script handler, connect data, figures ----
  void SetMouseHandler(PyObject* handler);
  void SetConnectData(const char* address, int32_t port);
  void GetConnectData(std::string* address, int32_t* port) const;
  void SetFPS(int32_t fps) { m_fpsLimit = fps < 0 ? 0 : fps; }
  int32_t GetFPS() const { return m_fpsLimit; }
  uint32_t GetUpdateFPS() const { return m_updateFPS; }
  uint32_t GetRenderFPS() const { return m_renderFPS; }
  uint32_t GetLoad() const { return m_passTimeSecond; }
  uint32_t GetFaceCount() const { return m_averagePrimitives; }
  float GetFaceSpeed() const { return m_primitivesPerMs; }
  uint32_t GetUpdateTime() const { return m_lastUpdateTime; }
  uint32_t GetLastRenderTime() const { return m_lastRenderTime; }
  float GetAveragedRenderTime() const { return m_averagedRenderTime; }
  const uint32_t* GetRenderProfile() const { return m_renderProfile; }
  void GetFrameProfile(uint32_t out[9]) const;
  // The statistics text of one manager: 0 the characters, 1 the effects, 2 the ground items, 3 the text
  // tails; other kinds append nothing.
  void GetInfo(int32_t kind, std::string* text) const;
  const SFrameHitchStats& GetFrameHitchStats() const { return m_hitch; }
  // The figures the scripts read for the client's performance, in their order: the world's update and
  // draw times, the characters and resources made in this update step and the time that took, what
  // lives now, and the background loading.
  struct SClientPerfStats {
    uint32_t updateGameTime = 0, renderGameTime = 0;
    uint32_t charactersCreated = 0, characterCreationTime = 0, resourcesCreated = 0, resourceCreationTime = 0;
    uint32_t resources = 0, characters = 0, deadCharacters = 0, effects = 0, particles = 0;
    uint32_t textTails = 0, shownTextTails = 0;
    uint32_t pending = 0, queued = 0, completed = 0, failed = 0, cancelled = 0;
    uint64_t bytesRead = 0;
  };
  void GetClientPerfStats(SClientPerfStats* out) const;
  uint32_t GetGlobalTimeMS() const;
  int64_t GetGlobalTimeStamp() const;
  void SetSightRange(int32_t range) { m_sightRange = range; }
  // A scroll of the specular texture per update step, at most a whole texture either way; one that is
  // no number leaves the speed as it was.
  void SetSpecularSpeed(float speed) { m_specularSpeed = HoldInRange(speed, -1.0f, 1.0f, m_specularSpeed); }
  void GetCenterPosition(float* x, float* y, float* z) const;
  void SetCameraSpeed(int32_t percent);
  void SetMinFog(float distance);
  // The camera's centre at a position of the whole world (server coordinates): made local to the loaded
  // map and stood on its ground.
  void SetGlobalCenterPosition(int32_t x, int32_t y);
  void EnableSpecialCameraMode() { m_specialCamera = true; }
  bool IsUpdateRan() const { return m_updateRan; }

  // ---- camera motion ----
  void RotateCamera(int32_t direction);
  void PitchCamera(int32_t direction);
  void ZoomCamera(int32_t direction);
  void MovieRotateCamera(int32_t direction);
  void MoviePitchCamera(int32_t direction);
  void MovieZoomCamera(int32_t direction);
  void MovieResetCamera();
  void LockCamera();
  void UnlockCamera();
  void SetCamera(float distance, float pitch, float rotation, float targetHeight);
  bool LoadCameraSetting(const char* fileName);
  void SaveCameraSetting(const char* fileName);

  // ---- IAbstractApplication ----
  void GetMousePosition(int32_t* x, int32_t* y) override;
  float GetGlobalTime() override;
  float GetGlobalElapsedTime() override { return m_frameDelta; }
  void SkipRenderBuffering(uint32_t ms) override;
  void SetServerTime(uint64_t serverTime) override;
  void SetCenterPosition(float x, float y, float z) override;
  void SetEventCamera(const SCameraSetting& setting) override;
  void BlendEventCamera(const SCameraSetting& setting, float duration) override;
  void SetDefaultCamera() override;
  void RunIMEUpdate() override {
    if (m_windowManager) m_windowManager->DispatchIMEUpdate();
  }
  void RunIMETabEvent() override {
    if (m_windowManager) m_windowManager->DispatchIMETab();
  }
  void RunIMEReturnEvent() override {
    if (m_windowManager) m_windowManager->DispatchIMEReturn();
  }
  void RunIMEChangeCodePage() override {
    if (m_windowManager) m_windowManager->DispatchIMEChangeCodePage();
  }
  void RunIMEOpenCandidateListEvent() override {
    if (m_windowManager) m_windowManager->DispatchIMEOpenCandidateList();
  }
  void RunIMECloseCandidateListEvent() override {
    if (m_windowManager) m_windowManager->DispatchIMECloseCandidateList();
  }
  void RunIMEOpenReadingWndEvent() override {
    if (m_windowManager) m_windowManager->DispatchIMEOpenReadingWnd();
  }
  void RunIMECloseReadingWndEvent() override {
    if (m_windowManager) m_windowManager->DispatchIMECloseReadingWnd();
  }
  CPythonIME& PythonIME() { return *m_pythonIME; }

  CPythonSystem& System() { return *m_system; }
  CSoundManager& SoundManager() { return *m_soundManager; }
  CPythonBackground& Background() { return *m_background; }
  CTimer& Timer() { return m_timer; }
  CMapManager& MapManager() { return *m_background; }

 private:
  bool InnerApplyDisplayConfig(uint32_t width, uint32_t height, uint32_t bpp, uint32_t frequency, int32_t mode,
                               bool vsync);
  void InstallGameLayer();
  void RemoveGameLayer();
  void CurrentCameraSetting(SCameraSetting* out) const;
  void ApplyCameraSetting(const SCameraSetting& setting);
  void UpdateRenderLoad(float renderTime);
  // The end of a pass while the window is not shown, and what keeps the update steps' pace then.
  void Rest();
  bool HasWorkUnderWay() const;
  // Every server connection the update step services.
  std::array<const CNetworkStream*, 4> Connections() const;
  // The world's effects and projectiles: their draw through the current camera, and their clearing at
  // shutdown, and the emptying of their pools once the resources they use are gone.
  // With postProcess the frame's post-process passes run after the world, before the scene block ends.
  void RenderWorldEffects(bool postProcess);
  void DestroyWorldEffects();
  void ClearWorldEffectPools();
  // Every character goes, with the effects it carries, before the effects themselves; then the races they
  // were dressed from, while the resources those hold still exist.
  void DestroyCharacters();

  static inline CPythonApplication* ms_application = nullptr;

  // Members in construction order; the destructor tears them down in reverse.
  CTimer m_timer;
  // The point lights of effects, the three nearest the centre handed to the mesh module each world frame.
  std::unique_ptr<CLightManager> m_lightManager;
  std::unique_ptr<CCameraManager> m_cameraManager;
  std::unique_ptr<CFlyingManager> m_flyingManager;
  // The races the scripts register and the characters are dressed from.
  std::unique_ptr<CRaceManager> m_raceManager;
  std::unique_ptr<CGameEventManager> m_gameEventManager;
  std::unique_ptr<CItemManager> m_itemManager;
  std::unique_ptr<CEffectManager> m_effectManager;
  // What characters ask of the application, and the characters of the world.
  std::unique_ptr<ICharacterApplication> m_characterServices;
  std::unique_ptr<CPythonCharacterManager> m_characterManager;
  // Effects the scripts create start at the character selected in the character manager.
  std::unique_ptr<CManagerSelectedCharacter> m_selectedCharacter;
  std::unique_ptr<CServerStateChecker> m_serverStateChecker;
  std::unique_ptr<CPythonNetworkStream> m_networkStream;
  // The main character's state, and what it asks of the application.
  std::unique_ptr<IPlayerApplication> m_playerServices;
  std::unique_ptr<CPythonPlayer> m_player;
  std::unique_ptr<CApplicationPlayerInput> m_playerInput;
  std::unique_ptr<CPlayerScriptInput> m_playerScriptInput;
  std::unique_ptr<CApplicationGroundItemSurroundings> m_groundItemSurroundings;
  std::unique_ptr<CPythonItem> m_groundItems;
  std::unique_ptr<CPythonShop> m_shop;
  std::unique_ptr<CPythonExchange> m_exchange;
  // The chat and the dialogue boxes make their texts with the default font.
  std::unique_ptr<CFeatureTextSource> m_featureTexts;
  std::unique_ptr<CPythonChat> m_chat;
  // The monster table; characters read their races from it.
  std::unique_ptr<CPythonNonPlayer> m_nonPlayer;
  std::unique_ptr<ITextTailServices> m_textTailServices;
  std::unique_ptr<CPythonTextTail> m_textTail;
  std::unique_ptr<CPythonMiniMap> m_miniMap;
  std::unique_ptr<CEventBoxServices> m_eventServices;
  std::unique_ptr<CMonsterTableNames> m_monsterNames;
  std::unique_ptr<CScriptAnswerSenders> m_scriptAnswers;
  std::unique_ptr<CPythonEventManager> m_eventManager;
  // The game's map manager: it answers the actors' blocking, the projectiles' terrain and the characters'
  // map queries, reads the shadow settings and ends the game when a warp's map cannot load.
  std::unique_ptr<IBackgroundHost> m_backgroundHost;
  std::unique_ptr<CPythonBackground> m_background;
  std::unique_ptr<CBackgroundCharacterMap> m_characterMap;
  // Formulas read the player's status points, and a skill's progress is the grade and level of its slot.
  std::unique_ptr<CPythonSkill> m_skill;
  std::unique_ptr<CPythonResource> m_resource;
  std::unique_ptr<CPythonQuest> m_quest;
  std::unique_ptr<CPythonMessenger> m_messenger;
  std::unique_ptr<CPythonGlobalShop> m_globalShop;
  std::unique_ptr<CPythonAcce> m_acce;
  std::unique_ptr<CPythonSafeBox> m_safeBox;
  std::unique_ptr<CPythonGuild> m_guild;
  std::unique_ptr<CGraphicFeatureManager> m_featureManager;
  std::unique_ptr<CGuildMarkManager> m_markManager;
  std::unique_ptr<CGuildMarkDownloader> m_markDownloader;
  std::unique_ptr<CGuildMarkUploader> m_markUploader;
  // The guild and the sash window reach the mark store, the locale and the packet senders through these.
  std::unique_ptr<CApplicationGuildServices> m_guildServices;
  std::unique_ptr<CNetworkCommerceSenders> m_commerceSenders;
  std::unique_ptr<CAccountConnector> m_accountConnector;
  CBgfxRenderDevice m_graphicDevice;
  CNetworkDevice m_networkDevice;
  std::unique_ptr<CSoundManager> m_soundManager;
  std::unique_ptr<CPythonSystem> m_system;
  // Effects and trees draw and play through these while the device and the sound manager exist.
  std::unique_ptr<CSceneTargets> m_sceneTargets;
  std::unique_ptr<CPythonIME> m_pythonIME;
  std::unique_ptr<IWindowEventSource> m_imeEvents;
  // What the network stream asks of the game, and the way the player's requests reach the server: both
  // installed once every manager exists, and removed before any goes.
  std::unique_ptr<CGameLayer> m_gameLayer;
  std::unique_ptr<CStreamPlayerPacketSender> m_playerSender;

  UI::IWindowManagerServices* m_windowManager;
  PyObject* m_mouseHandler = nullptr;  // counted
  float m_center[3] = {};
  int32_t m_fpsLimit = 0;
  uint32_t m_width = 800, m_height = 600;
  uint32_t m_bpp = 32, m_frequency = 0;
  bool m_vsync = true, m_windowed = true;
  int32_t m_windowMode = 3;
  bool m_displayModeChanged = false, m_applying = false;
  bool m_minimized = true;
  bool m_created = false;

  std::map<int32_t, SDL_Cursor*> m_cursors;
  SDL_Cursor* m_currentCursor = nullptr;
  int32_t m_cursorNumber = 0, m_lastPersistentCursor = 0;
  bool m_cursorVisible = true, m_liarCursor = false, m_softwareCursor = false;

  uint32_t m_serverBaseTick = 0;
  uint64_t m_serverTime = 0;
  int64_t m_serverWallSeconds = 0;
  uint32_t m_renderHoldDeadline = 0;
  int32_t m_sightRange = -1;
  float m_specularSpeed = 0.007f;
  float m_rotationFactor = 1.5f, m_pitchFactor = 1.5f, m_zoomFactor = 0.05f;
  float m_rotationSpeed = 0, m_pitchSpeed = 0, m_zoomSpeed = 0;
  float m_frontSpeed = 0, m_lateralSpeed = 0, m_verticalSpeed = 0;
  float m_frontOffset = 0, m_lateralOffset = 0, m_verticalOffset = 0;
  int32_t m_eventCameraState = 0;
  SCameraSetting m_savedNormalCamera, m_eventCameraFrom, m_eventCameraTo;
  float m_blendStart = 0, m_blendDuration = 0;
  bool m_specialCamera = false;
  float m_minFog = 2400.0f;
  float m_lastMovieCameraTime = -1.0f;
  std::string m_connectAddress;
  int32_t m_connectPort = 0;

  // Frame loop state and statistics.
  bool m_scheduleStarted = false;
  uint32_t m_nextUpdate = 0;
  double m_nextRender = 0.0;
  uint32_t m_windowStart = 0, m_updateCounter = 0, m_renderCounter = 0, m_passTimeSum = 0;
  uint64_t m_primitiveSum = 0;
  uint32_t m_renderTimeWindowStart = 0, m_renderTimeSum = 0, m_renderTimeCount = 0;
  float m_smoothedLoad = 0.0f;
  uint32_t m_updateFPS = 0, m_renderFPS = 0, m_passTimeSecond = 0, m_averagePrimitives = 0;
  uint32_t m_lastUpdateTime = 0, m_lastRenderTime = 0;
  float m_averagedRenderTime = 0.0f;
  uint32_t m_cullTime = 0, m_treeTime = 0, m_scriptRenderTime = 0, m_endTime = 0;
  uint32_t m_updateLag = 0;
  bool m_slept = false;
  uint32_t m_passTime = 0;
  SFrameHitchStats m_hitch;
  bool m_resetHitch = false;
  uint32_t m_renderProfile[8] = {};
  uint32_t m_updateGameTime = 0, m_renderGameTime = 0;
  uint64_t m_totalPrimitives = 0;
  uint64_t m_totalRenderTime = 0;
  float m_primitivesPerMs = 0.0f;
  uint32_t m_loadingStages[LOADING_STAGE_COUNT] = {};
  bool m_updateRan = true;
  // The game's update step picked the world in the last update step.
  bool m_worldPicked = false;
  float m_frameDelta = 0.0f;
  std::function<void(uint32_t)> m_sleep;
  MessageWait m_wait;
  // When the last update step began.
  uint32_t m_lastUpdateAt = 0;

  // Window procedure state.
  uint32_t m_lastLeftPress = 0, m_lastLeftRelease = 0;
  int32_t m_lastPressX = 0, m_lastPressY = 0;
  // The mouse buttons pressed on the window and not yet let go (HELD_* bits), and whether the window
  // layer said the window lost the keyboard (deactivated) since it last said it got it.
  enum : uint8_t { HELD_LEFT = 1, HELD_RIGHT = 2, HELD_MIDDLE = 4 };
  uint8_t m_heldButtons = 0;
  bool m_deactivated = false;

  // The window left the foreground (deactivated or minimised): every held mouse button is let go. Called
  // after the keyboard is told, which lets go of the held keys first.
  void ReleaseHeldInput();
  // Tells the keyboard whether the window is in the foreground now.
  void TellKeyboardForeground();
};
