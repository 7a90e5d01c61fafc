#include "UserInterface/client/PythonApplication.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <thread>

#include "UserInterface/Locale.h"
#include "UserInterface/client/PythonApplicationModule.h"
#include "UserInterface/client/WebBrowser.h"
#include "actor/MaterialPalette.h"
#include "player/PythonPlayerMotionSets.h"
#include "resource/GameFileDamage.h"
#include "resource/Resource.h"
#include "resource/TivorPackManager.h"
#include "core/CrashReport.h"
#include "core/ErrorLog.h"
#include "core/SafeNumbers.h"
#include "core/PythonUtils.h"
#include "core/GroupTextParser.h"
#include "render/CollisionInstance.h"
#include "core/Paths.h"
#include "render/CullingManager.h"
#include "render/GraphicBase.h"
#include "render/GraphicImageInstance.h"
#include "render/PostProcess.h"
#include "render/Renderer.h"
#include "render/Screen.h"
#include "ui/PythonGraphic.h"
#include "actor/AttributeData.h"
#include "effect/EffectData.h"
#include "effect/EffectInstance.h"
#include "effect/EffectMesh.h"
#include "effect/FlyTrace.h"
#include "effect/FlyingData.h"
#include "effect/FlyingInstance.h"
#include "effect/ParticleInstance.h"
#include "ui/TextInstance.h"
#include "world/CameraCollision.h"
#include "world/MapOutdoor.h"
#include "world/Terrain.h"

namespace {

// Cursor numbers and the system shapes that stand for the program's cursor pictures.
const SDL_SystemCursor kCursorShapes[CPythonApplication::CURSOR_COUNT] = {
    SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_CROSSHAIR, SDL_SYSTEM_CURSOR_CROSSHAIR, SDL_SYSTEM_CURSOR_HAND,
    SDL_SYSTEM_CURSOR_NO,       SDL_SYSTEM_CURSOR_HAND,      SDL_SYSTEM_CURSOR_HAND,      SDL_SYSTEM_CURSOR_ARROW,
    SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_HAND,      SDL_SYSTEM_CURSOR_HAND,      SDL_SYSTEM_CURSOR_SIZEALL,
    SDL_SYSTEM_CURSOR_SIZEWE,   SDL_SYSTEM_CURSOR_SIZENS,    SDL_SYSTEM_CURSOR_SIZENWSE};

bool IsPersistentCursor(int32_t n) { return n == 0 || n == 1 || n == 2 || n == 8 || n == 9 || n == 10; }

uint32_t NowMs() { return XJTimer_GetMSec(); }

// While the window is not shown and nothing is under way, update steps come this far apart at most (the
// longest step whose time the frame delta takes whole), sooner when a message or a server's bytes come.
constexpr uint32_t kRestingUpdateMSec = 250;
// A frame step or a frame at the lowest frame limit lies at most this far ahead of the clock.
constexpr uint32_t kScheduleAheadLimitMSec = 1000;

// The render schedule counts milliseconds with their fraction on the program clock, whose readings go round
// at 2^32 ms.
constexpr double kClockCircleMSec = 4294967296.0;
double WrapMSec(double ms) { return std::fmod(ms, kClockCircleMSec); }
// How far `now` lies past `then` (negative: before it), the shorter way round the clock's circle.
double WrappedMSecDistance(double now, double then) { return std::remainder(now - then, kClockCircleMSec); }

// The world view: its field of view in degrees and its near plane; the game background gives the far
// plane.
constexpr float kWorldFieldOfView = 30.0f;
constexpr float kWorldNearClip = 100.0f;

// The input method's events join the window's messages in the order they happened.
class CIMEEventSource : public IWindowEventSource {
 public:
  explicit CIMEEventSource(CIMEInput& input) : m_input(input) {}
  size_t OnSdlEvent(const SDL_Event& event) override { return m_input.OnSdlEvent(event); }
  size_t Poll() override { return m_input.Poll(); }

 private:
  CIMEInput& m_input;
};

// The application as characters see it: the render hold, the frame step, the player's settings, the
// switches the scripts set through "app" and the locale's guild symbols.
class CApplicationCharacterServices : public ICharacterApplication {
 public:
  explicit CApplicationCharacterServices(CPythonApplication& application) : m_application(application) {}
  void SkipRenderBuffering(uint32_t ms) override { m_application.SkipRenderBuffering(ms); }
  float GetGlobalElapsedTime() override { return m_application.GetGlobalElapsedTime(); }
  bool IsShowMobLevel() override { return m_application.System().GetConfig().showMobLevel; }
  bool IsShowMobAIFlag() override { return m_application.System().GetConfig().showMobAIFlag; }
  bool IsArmorSpecularEnabled() override { return ::IsArmorSpecularEnabled(); }
  bool IsHairColorEnabled() override { return ::IsHairColorEnabled(); }
  float GetShadowDistance() override { return float(m_application.System().GetConfig().shadowDistance); }
  // Symbols are downloaded beside the executable, under the one spelling the downloader writes.
  std::string GetGuildSymbolFileName(uint32_t guildId) override {
    std::string file = ::GetGuildSymbolFileName(guildId);
    return FileExistsOnDisk(file.c_str()) ? file : std::string();
  }
  bool IsShowDamage() override { return m_application.System().GetConfig().showDamage; }

 private:
  CPythonApplication& m_application;
};

// The text tails over the toolkit: the default font, the guild marks the mark manager knows, the locale's
// word after an item owner's name and the files of the packs.
std::unique_ptr<ITextTailServices> CreateApplicationTextTailServices() {
  STextTailToolkitHooks hooks;
  hooks.defaultFont = GetDefaultFeatureFont;
  hooks.guildMark = [](uint32_t guildId) -> std::optional<std::pair<std::string, uint32_t>> {
    CGuildMarkManager* marks = CGuildMarkManager::InstancePtr();
    if (!marks) return std::nullopt;
    const uint32_t markId = marks->GetMarkID(guildId);
    std::string file;
    if (markId == CGuildMarkManager::INVALID_MARK_ID || !marks->GetMarkImageFilename(markId / 1280, file))
      return std::nullopt;
    return std::make_pair(file, markId % 1280);
  };
  hooks.ownerSuffix = [] {
    const char* text = GetCachedResourceString(2);
    return std::string(text ? text : "");
  };
  hooks.fileExists = [](const std::string& path) {
    CTivorPackManager* packs = CTivorPackManager::InstancePtr();
    return packs && packs->FileExists(path.c_str());
  };
  return CreateToolkitTextTailServices(std::move(hooks));
}

// The application as the player sees it: the locale's battle rule and skill powers, and the centre the
// camera looks at while there is no main character.
class CApplicationPlayerServices : public IPlayerApplication {
 public:
  explicit CApplicationPlayerServices(CPythonApplication& application) : m_application(application) {}
  bool IsDefaultLocale() override { return Locale_IsDefault(); }
  uint32_t GetSkillPower(uint32_t level) override { return Locale_GetSkillPower(level); }
  Vector3 GetCenterPosition() override {
    Vector3 center;
    m_application.GetCenterPosition(&center.x, &center.y, &center.z);
    return center;
  }

 private:
  CPythonApplication& m_application;
};

// The application as the game background sees it: the shadow settings.
class CApplicationBackgroundHost : public IBackgroundHost {
 public:
  explicit CApplicationBackgroundHost(CPythonApplication& application) : m_application(application) {}
  SShadowSettings GetShadowSettings() override {
    const CPythonSystem::SClientSettings& settings = m_application.System().GetConfig();
    return {settings.shadowType, settings.shadowQuality, settings.shadowDistance};
  }

 private:
  CPythonApplication& m_application;
};

// A camera record as a script, a camera file or a server's event gives it, held to what the camera
// can take (CCamera::HoldPlacement) and its offsets to a move across the world, so that a blend between
// two records never overflows and what is saved reads back. False when a value is no number at all.
bool HoldCameraSetting(IAbstractApplication::SCameraSetting* s) {
  for (float v : {s->verticalOffset, s->frontOffset, s->lateralOffset})
    if (!std::isfinite(v)) return false;
  if (!CCamera::HoldPlacement(s->target, &s->distance, &s->pitch, &s->rotation)) return false;
  s->verticalOffset = CCamera::HoldCoordinate(s->verticalOffset);
  s->frontOffset = CCamera::HoldCoordinate(s->frontOffset);
  s->lateralOffset = CCamera::HoldCoordinate(s->lateralOffset);
  return true;
}

// The camera keys' direction: the scripts give one of CAMERA_TO_NEGATIVE, CAMERA_STOP and
// CAMERA_TO_POSITIVE; a larger number would turn the zoom's factor below zero.
float CameraDirection(int32_t direction) { return float(std::clamp(direction, -1, 1)); }

}  // namespace

CPythonApplication::CPythonApplication()
    : m_lightManager(std::make_unique<CLightManager>()),
      m_cameraManager(std::make_unique<CCameraManager>()),
      m_flyingManager(std::make_unique<CFlyingManager>()),
      m_raceManager(std::make_unique<CRaceManager>()),
      m_gameEventManager(std::make_unique<CGameEventManager>()),
      m_itemManager(std::make_unique<CItemManager>()),
      m_effectManager(std::make_unique<CEffectManager>()),
      m_characterServices(std::make_unique<CApplicationCharacterServices>(*this)),
      m_characterManager(std::make_unique<CPythonCharacterManager>()),
      m_selectedCharacter(std::make_unique<CManagerSelectedCharacter>(*m_characterManager)),
      m_serverStateChecker(std::make_unique<CServerStateChecker>()),
      m_networkStream(std::make_unique<CPythonNetworkStream>()),
      m_playerServices(std::make_unique<CApplicationPlayerServices>(*this)),
      m_player(std::make_unique<CPythonPlayer>()),
      m_playerInput(std::make_unique<CApplicationPlayerInput>(*this)),
      m_playerScriptInput(std::make_unique<CPlayerScriptInput>(*m_player)),
      m_groundItemSurroundings(std::make_unique<CApplicationGroundItemSurroundings>(*this)),
      m_groundItems(std::make_unique<CPythonItem>(*m_groundItemSurroundings)),
      m_shop(std::make_unique<CPythonShop>()),
      m_exchange(std::make_unique<CPythonExchange>()),
      m_featureTexts(std::make_unique<CFeatureTextSource>(GetDefaultFeatureFont)),
      m_chat(std::make_unique<CPythonChat>(*m_featureTexts)),
      m_nonPlayer(std::make_unique<CPythonNonPlayer>()),
      m_textTailServices(CreateApplicationTextTailServices()),
      m_textTail(std::make_unique<CPythonTextTail>(*m_textTailServices)),
      m_miniMap(std::make_unique<CPythonMiniMap>()),
      m_eventServices(std::make_unique<CEventBoxServices>(*this)),
      m_monsterNames(std::make_unique<CMonsterTableNames>(*m_nonPlayer)),
      m_scriptAnswers(std::make_unique<CScriptAnswerSenders>()),
      m_eventManager(std::make_unique<CPythonEventManager>(*m_featureTexts)),
      m_backgroundHost(std::make_unique<CApplicationBackgroundHost>(*this)),
      m_background(std::make_unique<CPythonBackground>()),
      m_characterMap(std::make_unique<CBackgroundCharacterMap>(*m_background)),
      m_skill(std::make_unique<CPythonSkill>(
          [this](uint32_t point) { return m_player->GetStatus(point); },
          [this](uint32_t skillIndex) -> std::optional<quorvan::player::SkillProgress> {
            uint32_t slot = 0;
            if (!m_player->GetSkillSlotIndexBySkillIndex(skillIndex, &slot)) return std::nullopt;
            return quorvan::player::SkillProgress{m_player->GetSkillGrade(slot),
                                                  m_player->GetSkillLevel(slot)};
          })),
      m_resource(std::make_unique<CPythonResource>()),
      m_quest(std::make_unique<CPythonQuest>()),
      m_messenger(std::make_unique<CPythonMessenger>()),
      m_globalShop(std::make_unique<CPythonGlobalShop>()),
      m_acce(std::make_unique<CPythonAcce>()),
      m_safeBox(std::make_unique<CPythonSafeBox>()),
      m_guild(std::make_unique<CPythonGuild>()),
      m_featureManager(CGraphicFeatureManager::InstancePtr() ? nullptr
                                                             : std::make_unique<CGraphicFeatureManager>()),
      m_markManager(std::make_unique<CGuildMarkManager>()),
      m_markDownloader(std::make_unique<CGuildMarkDownloader>()),
      m_markUploader(std::make_unique<CGuildMarkUploader>()),
      m_guildServices(std::make_unique<CApplicationGuildServices>(*m_markManager)),
      m_commerceSenders(std::make_unique<CNetworkCommerceSenders>()),
      m_accountConnector(std::make_unique<CAccountConnector>()),
      m_soundManager(std::make_unique<CSoundManager>()),
      m_system(std::make_unique<CPythonSystem>()),
      m_pythonIME(std::make_unique<CPythonIME>()),
      m_windowManager(nullptr) {
  m_pythonIME->SetApplication(this);
  m_background->SetHost(m_backgroundHost.get());
  ICharacterMap::Set(m_characterMap.get());
  ICharacterApplication::Set(m_characterServices.get());
  ICharacterMonsterTable::Set(m_nonPlayer.get());
  SetPlayerApplication(m_playerServices.get());
  SetPlayerInput(m_playerInput.get());
  SetPlayerScriptInput(m_playerScriptInput.get());
  SetGroundItemServices(m_groundItems.get());
  SetGuildServices(m_guildServices.get());
  SetAccePacketSender(m_commerceSenders.get());
  m_shop->SetPacketSender(m_commerceSenders.get());
  m_globalShop->SetPacketSender(m_commerceSenders.get());
  m_eventManager->SetEventCamera(m_eventServices.get());
  m_eventManager->SetPacketSenders(m_scriptAnswers.get());
  m_eventManager->SetMonsterNames(m_monsterNames.get());
  m_miniMap->SetMapManager(m_background.get());
  m_miniMap->SetLocaleFolder([] { return std::string(Locale_GetPath()); });
  GetDefaultPlayerMotionSetServices().SetLocaleFolder([] { return std::string(Locale_GetPath()); });
  m_eventManager->SetAtlasSignals(m_miniMap.get());
  SetMiniMapServices(m_miniMap.get());
  SetMiniMapAtlasLoader(m_miniMap.get());
  SetPlayerMiniMap(&m_miniMap->GetPlayerGuildAreas());
  SetPlayerGuild(m_guild.get());
  InstallCrashHandler();
  SetShellRenderDevice(&m_graphicDevice);
  m_timer.SetFixedStep();
  ms_application = this;
  m_serverBaseTick = NowMs();
  m_cameraManager->AddCamera(kEventCamera);
  CPythonSystem::SApplyHooks hooks;
  hooks.display = [this](uint32_t w, uint32_t h, uint32_t bpp, uint32_t freq, int32_t mode, bool vsync) {
    return ApplyDisplayConfig(w, h, bpp, freq, mode, vsync);
  };
  hooks.windowSize = [this](uint32_t* w, uint32_t* h) {
    *w = m_width;
    *h = m_height;
  };
  hooks.softwareCursor = [this](int32_t mode) { SetSoftwareCursorMode(mode); };
  hooks.fpsLimit = [this](int32_t fps) { SetFPS(fps); };
  hooks.gamma = [](float factor) { CPythonGraphic::SetGamma(factor); };
  hooks.volumes = [this](float music, float sound) {
    m_soundManager->SetMusicVolume(music);
    m_soundManager->SetSoundVolume(sound);
  };
  m_system->SetApplyHooks(std::move(hooks));
  SetSelectedCharacter(m_selectedCharacter.get());
  InstallGameLayer();
}

void CPythonApplication::InstallGameLayer() {
  SGameLayerParts parts;
  parts.background = m_background.get();
  parts.characters = m_characterManager.get();
  parts.player = m_player.get();
  parts.effects = m_effectManager.get();
  parts.flying = m_flyingManager.get();
  parts.guild = m_guild.get();
  parts.stream = m_networkStream.get();
  parts.chat = m_chat.get();
  parts.textTail = m_textTail.get();
  parts.groundItems = m_groundItems.get();
  parts.setServerTime = [this](uint64_t serverTime) { SetServerTime(serverTime); };
  parts.globalTimeStamp = [this] { return GetGlobalTimeStamp(); };
  parts.setCenterPosition = [this](float x, float y, float z) { SetCenterPosition(x, y, z); };
  m_gameLayer = std::make_unique<CGameLayer>(std::move(parts));
  m_playerSender = std::make_unique<CStreamPlayerPacketSender>(*m_networkStream);
  SetNetworkGameLayer(m_gameLayer.get());
  SetPlayerPacketSender(m_playerSender.get());
}

void CPythonApplication::RemoveGameLayer() {
  if (&GetNetworkGameLayer() == m_gameLayer.get()) SetNetworkGameLayer(nullptr);
  if (GetPlayerPacketSender() == m_playerSender.get()) SetPlayerPacketSender(nullptr);
  m_playerSender.reset();
  m_gameLayer.reset();
  if (GetSelectedCharacter() == m_selectedCharacter.get()) SetSelectedCharacter(nullptr);
}

CPythonApplication::~CPythonApplication() {
  // Windows that outlive the application call it no more.
  SetWindowManager(nullptr);
  RemoveGameLayer();
  SetMouseHandler(nullptr);
  SetWindowEventSource(nullptr);
  m_imeEvents.reset();
  m_pythonIME.reset();
  DestroyCharacters();
  DestroyWorldEffects();
  // The map holds pictures and placed objects: it goes before the resources it was made of.
  m_miniMap->SetMapManager(nullptr);
  if (&ICharacterMap::Get() == m_characterMap.get()) ICharacterMap::Set(nullptr);
  m_characterMap.reset();
  m_background.reset();
  m_backgroundHost.reset();
  m_sceneTargets.reset();
  m_system.reset();
  m_soundManager.reset();
  m_networkDevice.Destroy();
  m_accountConnector.reset();
  SetAccePacketSender(nullptr);
  m_shop->SetPacketSender(nullptr);
  m_globalShop->SetPacketSender(nullptr);
  SetGuildServices(nullptr);
  m_commerceSenders.reset();
  m_guildServices.reset();
  m_markUploader.reset();
  m_markDownloader.reset();
  m_markManager.reset();
  m_featureManager.reset();
  if (GetPlayerGuild() == m_guild.get()) SetPlayerGuild(nullptr);
  m_guild.reset();
  m_safeBox.reset();
  m_acce.reset();
  m_globalShop.reset();
  m_messenger.reset();
  m_quest.reset();
  m_resource.reset();
  m_skill.reset();
  m_eventManager.reset();
  m_scriptAnswers.reset();
  m_monsterNames.reset();
  m_eventServices.reset();
  m_miniMap.reset();
  m_textTail.reset();
  m_textTailServices.reset();
  if (ICharacterMonsterTable::Get() == m_nonPlayer.get()) ICharacterMonsterTable::Set(nullptr);
  m_nonPlayer.reset();
  m_chat.reset();
  m_featureTexts.reset();
  m_exchange.reset();
  m_shop.reset();
  SetGroundItemServices(nullptr);
  m_groundItems.reset();
  m_groundItemSurroundings.reset();
  SetPlayerScriptInput(nullptr);
  m_playerScriptInput.reset();
  SetPlayerInput(nullptr);
  m_playerInput.reset();
  m_player.reset();
  SetPlayerApplication(nullptr);
  m_playerServices.reset();
  m_networkStream.reset();
  m_serverStateChecker.reset();
  ClearWorldEffectPools();
  m_selectedCharacter.reset();
  m_characterManager.reset();
  if (&ICharacterApplication::Get() == m_characterServices.get()) ICharacterApplication::Set(nullptr);
  m_characterServices.reset();
  m_effectManager.reset();
  m_itemManager.reset();
  CItemData::DestroyPool();
  m_gameEventManager.reset();
  m_raceManager.reset();
  m_flyingManager.reset();
  m_cameraManager.reset();
  m_lightManager.reset();
  if (&ShellRenderDevice() == &m_graphicDevice) SetShellRenderDevice(nullptr);
  if (ms_application == this) ms_application = nullptr;
}

// ---------------------------------------------------------------------------------------------------
// Locale tables

bool CPythonApplication::LoadLocaleData(const char* folder) {
  const std::string base = folder ? folder : "";
  const std::string insultPath = base + "/insult.txt";
  const char* const scalePath = "acce/item_scale.txt";
  const std::string mobPath = base + "/mob_proto";
  m_nonPlayer->DeleteAllRecords();
  m_skill->ClearSkillTable();
  // Every table here is one the installation ships: one that cannot be read is named (the text tables by
  // their reader), and the player told; the chat goes on without its insult list, the rest stops the load.
  if (!m_itemManager->LoadLocaleItemData(base.c_str())) {
    ReportDamagedGameFile(base + "/item_proto");
    return false;
  }
  if (!m_nonPlayer->LoadNonPlayerData(mobPath.c_str())) {
    SysErrFormat("LoadLocaleData - LoadMobProto(%s) Error", mobPath.c_str());
    ReportDamagedGameFile(mobPath);
    return false;
  }
  if (!m_skill->LoadLocaleSkillData(base, !Locale_IsDefault())) {
    SysErrFormat("LoadLocaleData - falha ao ler as habilidades de %s", base.c_str());
    return false;
  }
  if (!m_networkStream->LoadInsultList(insultPath.c_str()))
    LogFormatLine("CPythonApplication - CPythonNetworkStream::LoadInsultList(%s)", insultPath.c_str());
  if (!m_itemManager->LoadItemScale(scalePath)) {
    LogFormatLine("LoadLocaleData: error while loading %s.", scalePath);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------------
// Creation and shutdown

bool CPythonApplication::Create(PyObject*, const char* title, int32_t width, int32_t height) {
  const CPythonSystem::SClientSettings& settings = m_system->GetConfig();
  m_fpsLimit = std::max(settings.fpsLimit, 0);
  m_windowMode = m_system->GetWindowMode();
  m_width = uint32_t(std::max(width, 1));
  m_height = uint32_t(std::max(height, 1));
  m_bpp = settings.bpp;
  m_frequency = settings.frequency;
  m_vsync = settings.vsync;
  m_windowed = true;

  if (!CMSWindow::Create(title, 4, 0, false, 0, nullptr, 102)) {
    SysErrFormat("CMSWindow::Create failed");
    PyErr_SetString(PyExc_RuntimeError, "CREATE_WINDOW");
    return false;
  }
  m_pythonIME->IME().UseSystemIMEWindows(settings.useDefaultIME);
  m_pythonIME->BindWindow(GetWindowHandle());
  m_pythonIME->IME().SetText("", 0);
  m_imeEvents = std::make_unique<CIMEEventSource>(m_pythonIME->Input());
  SetWindowEventSource(m_imeEvents.get());
  SetSize(width, height);
  if (!CreateCursors()) {
    SysErrFormat("CMSWindow::Cursors Create Error");
    PyErr_SetString(PyExc_RuntimeError, "\"CREATE_CURSOR\"");
    return false;
  }
  if (!settings.noSoundCard) m_soundManager->Create();
  if (!CreateDevice()) return false;
  m_sceneTargets = std::make_unique<CSceneTargets>(settings.noSoundCard ? nullptr : m_soundManager.get());
  if (m_windowMode != 3) {
    // Until a mode is applied the window is an ordinary one, and that is what a failed apply rolls back
    // to; re-applying the refused mode would only fail again.
    const int32_t mode = m_windowMode;
    m_windowMode = 3;
    if (!ApplyDisplayConfig(uint32_t(width), uint32_t(height), m_bpp, m_frequency, mode, m_vsync)) {
      // A display that cannot switch to the size (a virtual screen, a monitor without that mode) still
      // shows the game in a window.
      if (mode != 0) return false;
      SysErrFormat("CPythonApplication::Create: the display cannot switch to %dx%d for full screen; the game "
                   "runs in a window",
                   width, height);
      m_windowMode = 3;
      m_windowed = true;
    }
  }
  Show(true);
  // Showing the window is its first size message: it is no longer minimised.
  m_minimized = false;
  SDL_Window* window = GetWindowHandle();
  int x = 0, y = 0;
  SDL_GetWindowPosition(window, &x, &y);
  if (x == 0 && y == 0) SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
  if (m_windowManager) m_windowManager->BindKeyboard(window);
  m_system->EnumerateResolutions();
  SetSoftwareCursorMode(settings.softwareCursor ? 1 : 0);
  m_groundItems->RegisterDropEffect();
  if (!m_networkDevice.Create()) {
    SysErrFormat("NetDevice::Create failed");
    PyErr_SetString(PyExc_RuntimeError, "\"CREATE_NETWORK\"");
    return false;
  }
  DefaultFont_Forget();
  m_textTail->Initialize();
  m_lightManager->Reset();
  CGraphicImageInstance::ReservePool(32);
  // The pictures shiny surfaces reflect.
  CGrannyMaterial::CreateSphereMap(0, "d:/drel work/special/spheremap.jpg");
  CGrannyMaterial::CreateSphereMap(1, "d:/drel work/special/spheremap01.jpg");
  int32_t cw = 0, ch = 0;
  if (GetClientRect(&cw, &ch)) OnSizeChange(cw, ch);
  m_system->SaveInitialConfig();
  m_created = true;
  return true;
}

bool CPythonApplication::CreateDevice() {
  int32_t width = 0, height = 0;
  const uint32_t samples = uint32_t(m_system->GetConfig().antialiasing);
  if (GetClientRect(&width, &height) &&
      ShellRenderDevice().InitializeDevice(GetWindowHandle(), uint32_t(width), uint32_t(height), m_vsync, samples)) {
    m_width = uint32_t(width);
    m_height = uint32_t(height);
    LogFormat("BGFX: OpenGL renderer initialized\n");
    return true;
  }
  PyErr_SetString(PyExc_RuntimeError, "CREATE_DEVICE");
  SysErrFormat("CreateDevice: BGFX OpenGL initialization failed");
  return false;
}

void CPythonApplication::FinishSession() {
  CPostProcess::Instance().SetDeathCamera(false);
  CPostProcess::Instance().ResetEffects();
  m_system->DestroyInterfaceHandler();
}

void CPythonApplication::Destroy() {
  DestroyWebBrowserWindow();
  CGrannyMaterial::DestroySphereMaps();
  m_system->SaveConfig();
  m_system->SaveInterfaceStatus();
  DestroyCharacters();
  m_groundItems->ReleaseAll();
  // The map's areas hold effects, pictures and models: the map goes before the effects and resources,
  // and the terrain pool with it.
  m_background->Destroy();
  CTerrain::DestroySystem();
  DestroyWorldEffects();
  m_lightManager->Destroy();
  // Chat lines and dialogue lines hold the default font: they go before it and the resources.
  m_eventManager->DestroyAllEventSets();
  m_miniMap->Destroy();
  m_chat->ClearAll();
  m_textTail->DeleteAllTextTail();
  // Every line a tail ever made holds a text instance of the pool the resources empty below.
  m_textTail.reset();
  DefaultFont_Release();
  m_sceneTargets.reset();
  m_resource->DestroyAll();
  // Effect meshes are resources and hand their data back to its pool as they go, so the pools are emptied
  // after them.
  ClearWorldEffectPools();
  m_soundManager->Destroy();
  m_markDownloader->Disconnect();
  ShellRenderDevice().ShutdownDevice();
  if (m_displayModeChanged) {
    m_displayModeChanged = false;
    if (SDL_Window* window = GetWindowHandle()) SDL_SetWindowFullscreen(window, 0);
  }
  // Emptying a pool deletes every object it made, those still in use too: the placed objects, actors and
  // areas that hold collision shapes and height data are all gone by now.
  CBaseCollisionInstance::ClearPools();
  CAttributeInstance::ClearPool();
  CTextFileLoader::DestroyCache();
  DestroyCursors();
  CMSWindow::Destroy();
  m_created = false;
}

bool CPythonApplication::ApplyDisplayConfig(uint32_t width, uint32_t height, uint32_t bpp, uint32_t frequency,
                                            int32_t mode, bool vsync) {
  if (m_applying) return false;
  const uint32_t oldWidth = m_width, oldHeight = m_height, oldBpp = m_bpp, oldFrequency = m_frequency;
  const bool oldVsync = m_vsync;
  const int32_t oldMode = m_windowMode;
  m_applying = true;
  const bool ok = InnerApplyDisplayConfig(width, height, bpp, frequency, mode, vsync);
  if (!ok) {
    SysErrFormat("CPythonApplication::ApplyDisplayConfig failed, restoring %ux%u mode=%d", oldWidth, oldHeight,
                 oldMode);
    if (!InnerApplyDisplayConfig(oldWidth, oldHeight, oldBpp, oldFrequency, oldMode, oldVsync))
      SysErrFormat("CPythonApplication::ApplyDisplayConfig rollback failed");
  }
  m_applying = false;
  return ok;
}

bool CPythonApplication::InnerApplyDisplayConfig(uint32_t w, uint32_t h, uint32_t bpp, uint32_t frequency,
                                                 int32_t mode, bool vsync) {
  if (mode != 1 && mode != 2 && (w < 1024 || h < 768 || mode < 0 || mode > 3)) return false;
  SDL_Window* window = GetWindowHandle();
  if (!window) return false;
  if (mode != 0 && m_displayModeChanged) {
    if (SDL_SetWindowFullscreen(window, 0) != 0) {
      SysErrFormat("ChangeDisplaySettings restore failed result=%ld", -1L);
      return false;
    }
    m_displayModeChanged = false;
  }
  IDisplayInfo& display = SystemDisplayInfo();
  const SDisplayRect screen = display.GetScreen();
  const SDisplayRect work = display.GetWorkArea();
  SDL_SetWindowFullscreen(window, 0);
  SDL_RestoreWindow(window);
  switch (mode) {
    case 0:
      if (!ChangeDisplayMode(w, h, bpp, frequency)) return false;
      break;
    case 1:
      SDL_SetWindowBordered(window, SDL_FALSE);
      SDL_SetWindowSize(window, work.width, work.height);
      SDL_SetWindowPosition(window, work.x, work.y);
      break;
    case 2:
      SDL_SetWindowBordered(window, SDL_FALSE);
      SDL_SetWindowSize(window, screen.width, screen.height);
      SDL_SetWindowPosition(window, screen.x, screen.y);
      break;
    default: {
      const int cw = std::max(1, std::min(int(w), work.width - 16));
      const int ch = std::max(1, std::min(int(h), work.height - 16));
      SDL_SetWindowBordered(window, SDL_TRUE);
      SDL_SetWindowSize(window, cw, ch);
      SDL_SetWindowPosition(window, work.x + (work.width - cw) / 2, work.y + (work.height - ch) / 2);
      break;
    }
  }
  int32_t cw = 0, ch = 0;
  if (!GetClientRect(&cw, &ch)) {
    SysErrFormat("CPythonApplication::__ApplyDisplayConfig failed to query client rect");
    return false;
  }
  if (cw <= 0 || ch <= 0) return false;
  m_background->ReleaseShadowResources();
  if (!ShellRenderDevice().Resize(uint32_t(cw), uint32_t(ch))) return false;
  const bool changed = uint32_t(cw) != m_width || uint32_t(ch) != m_height;
  m_bpp = bpp;
  m_frequency = frequency;
  m_vsync = vsync;
  m_windowed = mode != 0;
  m_width = uint32_t(cw);
  m_height = uint32_t(ch);
  m_windowMode = mode;
  m_displayModeChanged = mode == 0;
  if (m_windowManager) {
    m_windowManager->StoreScreenResolution(cw, ch);
    m_windowManager->SetScreenSize(cw, ch);
  }
  if (changed) m_system->OnDisplayResize(cw, ch);
  return true;
}

bool CPythonApplication::ChangeDisplayMode(uint32_t width, uint32_t height, uint32_t bpp, uint32_t frequency) {
  SDL_Window* window = GetWindowHandle();
  SDL_DisplayMode mode{};
  mode.w = int(width);
  mode.h = int(height);
  mode.refresh_rate = int(frequency);
  mode.format = bpp == 16 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_RGB888;
  SDL_DisplayMode closest{};
  long result = -1;
  if (window && SDL_GetClosestDisplayMode(0, &mode, &closest) && closest.w == mode.w && closest.h == mode.h) {
    SDL_SetWindowDisplayMode(window, &closest);
    result = SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN);
    if (result == 0) return true;
  }
  SysErrFormat("ChangeDisplaySettings failed width=%lu height=%lu frequency=%lu result=%ld", (unsigned long)width,
               (unsigned long)height, (unsigned long)frequency, result);
  return false;
}

// ---------------------------------------------------------------------------------------------------
// Cursors

bool CPythonApplication::CreateCursors() {
  DestroyCursors();
  m_cursorVisible = true;
  m_liarCursor = false;
  for (int32_t n = 0; n < CURSOR_COUNT; ++n) {
    SDL_Cursor* cursor = SDL_CreateSystemCursor(kCursorShapes[n]);
    // Without a video device there is no system cursor; the number is still known.
    if (!cursor && SDL_WasInit(SDL_INIT_VIDEO) && GetWindowHandle()) return false;
    m_cursors[n] = cursor;
  }
  return true;
}

void CPythonApplication::DestroyCursors() {
  for (auto& [n, cursor] : m_cursors)
    if (cursor) SDL_FreeCursor(cursor);
  m_cursors.clear();
  m_currentCursor = nullptr;
}

bool CPythonApplication::ChangeCursorShape(int32_t n) {
  if (n != 0 && IsPersistentCursor(m_cursorNumber)) m_lastPersistentCursor = m_cursorNumber;
  if (n == 0 && !IsPersistentCursor(m_cursorNumber)) n = m_lastPersistentCursor;
  if (!m_softwareCursor) {
    const auto it = m_cursors.find(n);
    if (it == m_cursors.end()) return false;
    m_currentCursor = it->second;
    if (m_currentCursor) SDL_SetCursor(m_currentCursor);
  }
  m_cursorNumber = n;
  if (m_mouseHandler) PyCallMethodNoResult(m_mouseHandler, "ChangeCursor", Py_BuildValue("(i)", n));
  return true;
}

void CPythonApplication::SetCursorVisible(bool visible, bool liar) {
  m_cursorVisible = visible;
  m_liarCursor = liar;
  if (m_softwareCursor || !SDL_WasInit(SDL_INIT_VIDEO)) return;
  SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

void CPythonApplication::SetSoftwareCursorMode(int32_t mode) {
  if (mode != 0 && mode != 1) return;
  m_softwareCursor = mode == 1;
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(m_softwareCursor || !m_cursorVisible ? SDL_DISABLE : SDL_ENABLE);
}

// ---------------------------------------------------------------------------------------------------
// Script handler, time, figures

void CPythonApplication::SetMouseHandler(PyObject* handler) {
  Py_XINCREF(handler);
  PyObject* old = m_mouseHandler;
  m_mouseHandler = handler;
  if (old && Py_IsInitialized()) Py_DECREF(old);
}

void CPythonApplication::SetConnectData(const char* address, int32_t port) {
  m_connectAddress = address ? address : "";
  m_connectPort = port;
}

void CPythonApplication::GetConnectData(std::string* address, int32_t* port) const {
  *address = m_connectAddress;
  *port = m_connectPort;
}

void CPythonApplication::GetMousePosition(int32_t* x, int32_t* y) {
  *x = *y = 0;
  CMSWindow::GetMousePosition(x, y);
}

float CPythonApplication::GetGlobalTime() { return float(double(XJTimer_GetMSec64()) / 1000.0); }

void CPythonApplication::SkipRenderBuffering(uint32_t ms) { m_renderHoldDeadline = NowMs() + ms; }

void CPythonApplication::SetServerTime(uint64_t serverTime) {
  m_serverBaseTick = NowMs();
  m_serverTime = serverTime;
  m_serverWallSeconds = int64_t(std::time(nullptr));
}

uint32_t CPythonApplication::GetGlobalTimeMS() const { return uint32_t(m_serverTime + (NowMs() - m_serverBaseTick)); }

int64_t CPythonApplication::GetGlobalTimeStamp() const {
  // The server's time is whatever 64 bits it sent: the seconds since then are added to it without passing
  // either end of what a stamp holds.
  const int64_t since = int64_t(std::time(nullptr)) - m_serverWallSeconds;
  int64_t stamp = 0;
  if (__builtin_add_overflow(int64_t(m_serverTime), since, &stamp))
    stamp = since > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return stamp;
}

void CPythonApplication::SetCenterPosition(float x, float y, float z) {
  // The camera, the lights and the listener stand here and the camera file keeps it: within the world's
  // bound, and a value that is no number leaves the one before.
  constexpr float kWorld = float(kWorldCoordinateLimit);
  m_center[0] = HoldInRange(x, -kWorld, kWorld, m_center[0]);
  m_center[1] = HoldInRange(-y, -kWorld, kWorld, m_center[1]);
  m_center[2] = HoldInRange(z, -kWorld, kWorld, m_center[2]);
}

void CPythonApplication::GetCenterPosition(float* x, float* y, float* z) const {
  *x = m_center[0];
  *y = -m_center[1];
  *z = m_center[2];
}

void CPythonApplication::SetCameraSpeed(int32_t percent) {
  m_rotationFactor = float(percent) * 1.5f / 100.0f;
  m_pitchFactor = float(percent) * 1.5f / 100.0f;
  m_zoomFactor = float(percent) * 0.05f / 100.0f;
}

void CPythonApplication::SetMinFog(float distance) {
  // A distance that is no number is no choice between fog and none: the one before stays.
  if (std::isnan(distance)) return;
  m_minFog = distance = HoldInRange(distance, 0.0f, float(kWorldCoordinateLimit), m_minFog);
  if (distance <= 0.0f) {
    m_background->EnableFog(false);
    return;
  }
  m_background->EnableFog(true);
  m_background->SetFogDistanceRatio(distance <= 4800.0f ? 0.75f : distance <= 9600.0f ? 0.88f : 1.0f);
}

void CPythonApplication::SetGlobalCenterPosition(int32_t x, int32_t y) {
  m_background->GlobalPositionToLocalPosition(x, y);
  const float height = m_background->GetHeight(float(x), float(y));
  SetCenterPosition(float(x), float(y), height);
}

void CPythonApplication::GetFrameProfile(uint32_t out[9]) const {
  const uint32_t values[9] = {m_cullTime, m_treeTime, m_scriptRenderTime, 0, m_endTime, m_lastRenderTime,
                              uint32_t(m_slept), m_updateLag, 0};
  std::copy(values, values + 9, out);
}

void CPythonApplication::GetInfo(int32_t kind, std::string* text) const {
  switch (kind) {
    case 0:
      if (m_characterManager) m_characterManager->AppendStatsText(*text);
      break;
    case 1:
      if (m_effectManager) m_effectManager->AppendPoolStats(*text);
      break;
    case 2:
      if (m_groundItems) m_groundItems->AppendStatistics(text);
      break;
    case 3:
      if (m_textTail) m_textTail->AppendStatsText(*text);
      break;
    default:
      break;
  }
}

void CPythonApplication::GetClientPerfStats(SClientPerfStats* out) const {
  *out = SClientPerfStats{};
  out->updateGameTime = m_updateGameTime;
  out->renderGameTime = m_renderGameTime;
  m_characterManager->GetCreateInstanceStats(&out->charactersCreated, &out->characterCreationTime);
  out->characters = uint32_t(m_characterManager->GetInstanceCount());
  out->deadCharacters = uint32_t(m_characterManager->GetDeadInstanceCount());
  out->effects = uint32_t(m_effectManager->GetInstanceCount());
  out->particles = CParticleInstance::GetLiveCount();
  if (m_textTail) {
    out->textTails = uint32_t(m_textTail->GetTailCount());
    out->shownTextTails = uint32_t(m_textTail->GetShownTailCount());
  }
  if (const CResourceManager* resources = CResourceManager::InstancePtr()) {
    resources->GetLoadStats(&out->resourcesCreated, &out->resourceCreationTime);
    out->resources = uint32_t(resources->GetResourceCount());
    resources->GetBackgroundLoadStats(&out->pending, &out->queued, &out->completed, &out->failed, &out->cancelled,
                                      &out->bytesRead);
  }
}

void CPythonApplication::ResetFrameHitchStats() {
  m_resetHitch = true;
  m_hitch = SFrameHitchStats{};
}

void CPythonApplication::RecordLoadingStage(uint32_t index, uint32_t value) {
  if (index < LOADING_STAGE_COUNT) m_loadingStages[index] = value;
}

uint32_t CPythonApplication::GetLoadingStageStats(uint32_t index) const {
  return index < LOADING_STAGE_COUNT ? m_loadingStages[index] : 0;
}

// ---------------------------------------------------------------------------------------------------
// Camera motion and the event camera

void CPythonApplication::RotateCamera(int32_t direction) {
  CCamera* camera = m_cameraManager->GetCurrentCamera();
  if (!camera || camera->IsLocked()) return;
  m_rotationSpeed = CameraDirection(direction) * m_rotationFactor;
}

void CPythonApplication::PitchCamera(int32_t direction) {
  CCamera* camera = m_cameraManager->GetCurrentCamera();
  if (!camera || camera->IsLocked()) return;
  m_pitchSpeed = CameraDirection(direction) * m_pitchFactor;
}

void CPythonApplication::ZoomCamera(int32_t direction) {
  CCamera* camera = m_cameraManager->GetCurrentCamera();
  if (!camera || camera->IsLocked()) return;
  m_zoomSpeed = CameraDirection(direction) * m_zoomFactor + 1.0f;
}

namespace {
bool ScrollLockOn() { return SDL_WasInit(SDL_INIT_VIDEO) && (SDL_GetModState() & KMOD_SCROLL) != 0; }
}  // namespace

void CPythonApplication::MovieRotateCamera(int32_t direction) {
  CCamera* camera = m_cameraManager->GetCurrentCamera();
  if (!camera || camera->IsLocked()) return;
  if (m_specialCamera && ScrollLockOn()) m_lateralSpeed = -(CameraDirection(direction) * m_rotationFactor) * 6.0f;
  else RotateCamera(direction);
}

void CPythonApplication::MoviePitchCamera(int32_t direction) {
  CCamera* camera = m_cameraManager->GetCurrentCamera();
  if (!camera || camera->IsLocked()) return;
  if (m_specialCamera && ScrollLockOn()) m_frontSpeed = -(CameraDirection(direction) * m_pitchFactor) * 6.0f;
  else PitchCamera(direction);
}

void CPythonApplication::MovieZoomCamera(int32_t direction) {
  CCamera* camera = m_cameraManager->GetCurrentCamera();
  if (!camera || camera->IsLocked()) return;
  if (m_specialCamera && ScrollLockOn()) m_verticalSpeed = (1.0f - (CameraDirection(direction) * m_zoomFactor + 1.0f)) * 200.0f;
  else ZoomCamera(direction);
}

void CPythonApplication::MovieResetCamera() {
  if (!m_specialCamera) return;
  m_lateralSpeed = m_frontSpeed = m_verticalSpeed = 0.0f;
  m_frontOffset = m_verticalOffset = 0.0f;
}

void CPythonApplication::LockCamera() {
  if (CCamera* camera = m_cameraManager->GetCurrentCamera()) camera->Lock();
}

void CPythonApplication::UnlockCamera() {
  if (CCamera* camera = m_cameraManager->GetCurrentCamera()) camera->Unlock();
}

void CPythonApplication::SetCamera(float distance, float pitch, float rotation, float targetHeight) {
  CCamera* camera = m_cameraManager->GetCurrentCamera();
  if (!camera || camera->IsLocked()) return;
  SCameraSetting s;
  CurrentCameraSetting(&s);
  s.distance = distance, s.pitch = pitch, s.rotation = rotation;
  s.verticalOffset = s.frontOffset = s.lateralOffset = 0.0f;
  ApplyCameraSetting(s);
  camera->SetTargetHeight(targetHeight);
}

void CPythonApplication::CurrentCameraSetting(SCameraSetting* out) const {
  const CCamera* camera = m_cameraManager->GetCurrentCamera();
  out->target[0] = m_center[0];
  out->target[1] = m_center[1];
  out->target[2] = m_center[2] + (camera ? camera->GetTargetHeight() : 0.0f);
  out->verticalOffset = m_verticalOffset;
  out->frontOffset = m_frontOffset;
  out->lateralOffset = m_lateralOffset;
  out->rotation = camera ? camera->GetRotation() : 0.0f;
  out->pitch = camera ? camera->GetPitch() : 0.0f;
  out->distance = camera ? camera->GetDistance() : 0.0f;
}

void CPythonApplication::ApplyCameraSetting(const SCameraSetting& s) {
  CCamera* camera = m_cameraManager->GetCurrentCamera();
  if (!camera) return;
  CGraphicBase::SetPositionCamera(s.target[0], s.target[1], s.target[2], s.distance, s.pitch, s.rotation);
  if (s.frontOffset != 0.0f) camera->MoveFront(s.frontOffset);
  if (s.lateralOffset != 0.0f) camera->MoveLateral(s.lateralOffset);
  if (s.verticalOffset != 0.0f) camera->MoveVertical(s.verticalOffset);
}

void CPythonApplication::SetEventCamera(const SCameraSetting& given) {
  SCameraSetting setting = given;
  if (!HoldCameraSetting(&setting)) {
    SysErrFormat("SetEventCamera - a camera value is not a finite number; the camera stays");
    return;
  }
  if (m_cameraManager->IsCurrentCamera(1)) CurrentCameraSetting(&m_savedNormalCamera);
  m_cameraManager->SetCurrentCamera(kEventCamera);
  ApplyCameraSetting(setting);
  m_frontOffset = m_lateralOffset = m_verticalOffset = 0.0f;
  m_frontSpeed = m_lateralSpeed = m_verticalSpeed = m_rotationSpeed = 0.0f;
  m_eventCameraFrom = setting;
  m_eventCameraState = 1;
}

void CPythonApplication::BlendEventCamera(const SCameraSetting& given, float duration) {
  SCameraSetting setting = given;
  if (!HoldCameraSetting(&setting) || !std::isfinite(duration)) {
    SysErrFormat("BlendEventCamera - a camera value is not a finite number; the camera stays");
    return;
  }
  m_eventCameraState = 2;
  m_blendStart = m_timer.GetNowSec();
  m_blendDuration = duration;
  m_eventCameraTo = setting;
  LockCamera();
}

void CPythonApplication::SetDefaultCamera() {
  m_eventCameraState = 0;
  UnlockCamera();
  if (!m_cameraManager->IsCurrentCamera(1)) {
    m_cameraManager->SetCurrentCamera(1);
    ApplyCameraSetting(m_savedNormalCamera);
  }
}

bool CPythonApplication::LoadCameraSetting(const char* fileName) {
  CTextFileLoader loader;
  if (!fileName || !loader.LoadFile(fileName)) return false;
  const std::vector<std::string>*center = nullptr, *setting = nullptr, *position = nullptr;
  if (!loader.FindTokens("centerpos", &center) || center->size() < 3) return false;
  if (!loader.FindTokens("camerasetting", &setting) || setting->size() != 3) return false;
  if (!loader.FindTokens("cmrpos", &position) || position->size() != 3) return false;
  SCameraSetting s;
  bool finite = true;
  const auto read = [&finite](const std::string& token, float& value) {
    finite = ParseFiniteFloat(token, value) && finite;
  };
  for (int i = 0; i < 3; ++i) read((*center)[size_t(i)], s.target[i]);
  read((*setting)[0], s.distance);
  read((*setting)[1], s.pitch);
  read((*setting)[2], s.rotation);
  read((*position)[0], s.verticalOffset);
  read((*position)[1], s.frontOffset);
  read((*position)[2], s.lateralOffset);
  if (!finite) return false;
  // A value that is no number ("nan", "inf", or one past the float range) places no camera; the others
  // are held to what the camera can take.
  if (!HoldCameraSetting(&s)) return false;
  SetEventCamera(s);
  return true;
}

void CPythonApplication::SaveCameraSetting(const char* fileName) {
  SCameraSetting s;
  CurrentCameraSetting(&s);
  FILE* f = fileName ? std::fopen(fileName, "w") : nullptr;
  if (!f) return;
  ::chmod(fileName, 0644);
  std::fprintf(f, "CenterPos %f %f %f\n", s.target[0], s.target[1], s.target[2]);
  std::fprintf(f, "CameraSetting %f %f %f\n", s.distance, s.pitch, s.rotation);
  std::fprintf(f, "CmrPos %f %f %f\n", s.verticalOffset, s.frontOffset, s.lateralOffset);
  // The whole numbers of the last line saturate: a camera far out has no int of its own.
  std::fprintf(f, "Line \"x;%d|y;%d|z;%d|distance;%d|pitch;%d|rot;%d|up;%d|view;%d|cross;%d\"\n",
               SaturateToInt32(s.target[0]), SaturateToInt32(s.target[1]), SaturateToInt32(s.target[2]),
               SaturateToInt32(s.distance), SaturateToInt32(s.pitch), SaturateToInt32(s.rotation),
               SaturateToInt32(s.verticalOffset), SaturateToInt32(s.frontOffset), SaturateToInt32(s.lateralOffset));
  std::fclose(f);
}

// ---------------------------------------------------------------------------------------------------
// The window procedure

int64_t CPythonApplication::WindowProcedure(const SWindowMessage& m) {
  // Until the interface's windows exist, input reaches nothing; closing the window ends the client.
  UI::IWindowManagerServices* ui = m_windowManager;
  // A click on the game's own window (the web page takes those made into it) gives the game back the
  // keyboard a click into the page took.
  if ((m.message == wm::LBUTTONDOWN || m.message == wm::RBUTTONDOWN || m.message == wm::MBUTTONDOWN) &&
      IsWebPageOpen())
    ReturnKeyboardFromWebBrowser();
  switch (m.message) {
    case wm::DESTROY:
      return 0;
    case wm::SIZE: {
      if (m.wParam == wm::SIZE_RESTORED || m.wParam == wm::SIZE_MAXIMIZED) {
        int32_t w = 0, h = 0;
        if (!GetClientRect(&w, &h)) w = LParamX(m.lParam), h = LParamY(m.lParam);
        if (w > 0 && h > 0 && !m_applying && ShellRenderDevice().Resize(uint32_t(w), uint32_t(h))) OnSizeChange(w, h);
      }
      m_minimized = m.wParam == wm::SIZE_MINIMIZED;
      TellKeyboardForeground();
      if (m_minimized) ReleaseHeldInput();
      break;
    }
    case wm::CLOSE:
      if (ui)
        ui->DispatchPressExitKey();
      else
        PostQuitMessage(0);
      return 0;
    case wm::ACTIVATE:
      if (m.wParam == 1 || m.wParam == 2) m_soundManager->Unmute();
      else m_soundManager->Mute();
      m_deactivated = !(m.wParam == 1 || m.wParam == 2);
      TellKeyboardForeground();
      if (m_deactivated) ReleaseHeldInput();
      if (m.wParam == 1 || m.wParam == 2) {
        if (m_displayModeChanged && !m_applying) ChangeDisplayMode(m_width, m_height, m_bpp, m_frequency);
      } else if (m_displayModeChanged && !m_applying) {
        if (SDL_Window* window = GetWindowHandle()) {
          SDL_MinimizeWindow(window);
          SDL_SetWindowFullscreen(window, 0);
        }
      }
      break;
    case wm::SETCURSOR:
      if (IsActive()) {
        if (m_cursorVisible && !m_softwareCursor && m_currentCursor) SDL_SetCursor(m_currentCursor);
        return 0;
      }
      break;
    case wm::KEYDOWN:
      if (ui && !IsKeyMessageRepeat(m.lParam))
        ui->NotePressedKey(KeyMessageCode(m.lParam), uint32_t(m.wParam & 0xFFFF));
      if (ui) ui->DispatchIMEKeyDown(uint32_t(m.wParam & 0xFFFF));
      break;
    // While a window's text takes the keyboard's input, the keys typed into it are its own: their presses
    // reach no game key handler, even when the text moved the focus (Return sending a line) before the
    // keyboard's poll raised them.
    case wm::CHAR:
      if (ui && m_pythonIME->IME().IsCaptureInput()) ui->NoteTextTyped();
      return m_pythonIME->IME().OnChar(uint32_t(m.wParam), m.lParam);
    case wm::IME_EVENT:
      if (ui && m_pythonIME->IME().IsCaptureInput()) ui->NoteTextTyped();
      m_pythonIME->Input().DeliverNext();
      return 0;
    case wm::INPUTLANGCHANGE:
      return m_pythonIME->IME().OnInputLangChange();
    case wm::SYSKEYUP:
      if (m.wParam == wm::VK_MENU) return 0;
      break;
    case wm::SYSCOMMAND:
      if ((m.wParam & 0xFFF0) == wm::SC_KEYMENU) return 0;
      break;
    case wm::LBUTTONDOWN: {
      SetCapture();
      m_heldButtons |= HELD_LEFT;
      const int32_t x = LParamX(m.lParam), y = LParamY(m.lParam);
      const uint32_t now = NowMs();
      // Signed coordinates, so presses left of or above the window still compare correctly.
      if (m_lastLeftPress != 0 && now - m_lastLeftPress < 300 && std::abs(x - m_lastPressX) < 5 &&
          std::abs(y - m_lastPressY) < 5) {
        m_lastLeftPress = 0;
        if (ui) ui->DispatchMouseLeftButtonDown(x, y);
        if (ui) ui->DispatchMouseLeftButtonDoubleClick(x, y);
      } else {
        m_lastLeftPress = now == 0 ? 1 : now;
        if (ui) ui->DispatchMouseLeftButtonDown(x, y);
      }
      m_lastPressX = x;
      m_lastPressY = y;
      return 0;
    }
    case wm::LBUTTONUP:
      m_lastLeftRelease = NowMs();
      m_heldButtons &= uint8_t(~HELD_LEFT);
      if (!HoldsCapture()) return 0;
      ReleaseCapture();
      if (ui) ui->DispatchMouseLeftButtonUp(LParamX(m.lParam), LParamY(m.lParam));
      return 0;
    case wm::RBUTTONDOWN:
      SetCapture();
      m_heldButtons |= HELD_RIGHT;
      if (ui) ui->DispatchMouseRightButtonDown(LParamX(m.lParam), LParamY(m.lParam));
      return 0;
    case wm::RBUTTONUP:
      m_heldButtons &= uint8_t(~HELD_RIGHT);
      if (HoldsCapture()) {
        ReleaseCapture();
        if (ui) ui->DispatchMouseRightButtonUp(LParamX(m.lParam), LParamY(m.lParam));
      }
      return 0;
    case wm::MBUTTONDOWN:
      SetCapture();
      m_heldButtons |= HELD_MIDDLE;
      if (ui) ui->DispatchMouseMiddleButtonDown(LParamX(m.lParam), LParamY(m.lParam));
      break;
    case wm::MBUTTONUP:
      m_heldButtons &= uint8_t(~HELD_MIDDLE);
      if (HoldsCapture()) {
        ReleaseCapture();
        if (ui) ui->DispatchMouseMiddleButtonUp(LParamX(m.lParam), LParamY(m.lParam));
      }
      break;
    case wm::MOUSEWHEEL: {
      if (IsWebPageOpen()) break;
      int32_t x = LParamX(m.lParam), y = LParamY(m.lParam);
      if (SDL_Window* window = GetWindowHandle()) {
        int wx = 0, wy = 0;
        SDL_GetWindowPosition(window, &wx, &wy);
        x -= wx;
        y -= wy;
      }
      const int16_t delta = int16_t(uint16_t(m.wParam >> 16));
      if (!ui || !ui->DispatchMouseWheel(x, y, delta))
        if (CCamera* camera = m_cameraManager->GetCurrentCamera()) camera->SetWheelDelta(delta);
      break;
    }
    case wm::EXITSIZEMOVE: {
      int32_t w = 0, h = 0;
      if (GetClientRect(&w, &h) && w > 0 && h > 0 && !m_applying && ShellRenderDevice().Resize(uint32_t(w), uint32_t(h)))
        OnSizeChange(w, h);
      break;
    }
    case wm::IME_SETCONTEXT: {
      SWindowMessage changed = m;
      changed.lParam &= 0x7FFFFFF0;
      return CMSApplication::WindowProcedure(changed);
    }
    default:
      break;
  }
  return CMSApplication::WindowProcedure(m);
}

bool CPythonApplication::IsWebPageOpen() const { return IsWebBrowserWindowOpen(); }

// A player who switches to another program or minimises the window while holding a key or a button lets
// go of it elsewhere, where the game never hears of it: it is let go here, as the window leaves, so that
// a walk or a drag it drove ends with it. The keyboard lets go of its keys as it is told the window left;
// buttons are released where the pointer is, as their own releases would be; a release that comes later
// finds the capture gone and reaches nobody.
void CPythonApplication::ReleaseHeldInput() {
  UI::IWindowManagerServices* ui = m_windowManager;
  int32_t x = m_lastPressX, y = m_lastPressY;
  if (GetWindowHandle()) CMSWindow::GetMousePosition(&x, &y);
  using Release = void (UI::IWindowManagerServices::*)(int32_t, int32_t);
  const struct {
    uint8_t bit;
    Release release;
  } buttons[] = {{HELD_LEFT, &UI::IWindowManagerServices::DispatchMouseLeftButtonUp},
                 {HELD_RIGHT, &UI::IWindowManagerServices::DispatchMouseRightButtonUp},
                 {HELD_MIDDLE, &UI::IWindowManagerServices::DispatchMouseMiddleButtonUp}};
  for (const auto& button : buttons) {
    if (!(m_heldButtons & button.bit)) continue;
    m_heldButtons &= uint8_t(~button.bit);
    if (!HoldsCapture()) continue;
    ReleaseCapture();
    if (ui) (ui->*button.release)(x, y);
  }
}

void CPythonApplication::TellKeyboardForeground() {
  if (m_windowManager) m_windowManager->SetKeyboardForeground(!m_deactivated && !m_minimized);
}

void CPythonApplication::OnSizeChange(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return;
  m_width = uint32_t(width);
  m_height = uint32_t(height);
  int32_t oldW = 0, oldH = 0;
  if (m_windowManager) m_windowManager->GetScreenSize(&oldW, &oldH);
  const bool changed = oldW != width || oldH != height;
  if (m_windowManager) {
    m_windowManager->StoreScreenResolution(width, height);
    m_windowManager->SetScreenSize(width, height);
  }
  if (changed && !m_applying) m_system->OnDisplayResize(width, height);
}

// ---------------------------------------------------------------------------------------------------
// The frame loop

void CPythonApplication::Loop() {
  // What the start-up found missing or damaged is told in a box while nothing runs that it would hold.
  TellDamagedGameFiles(GetWindowHandle());
  for (;;) {
    if (IsMessage()) {
      if (!MessageProcess()) return;
    } else {
      Process();
    }
  }
}

bool CPythonApplication::Process() {
  XJTimer_MarkFrame();
  const uint32_t passStart = NowMs();
  if (!m_scheduleStarted) {
    m_scheduleStarted = true;
    m_nextUpdate = passStart;
    m_nextRender = double(passStart);
    m_windowStart = passStart;
    m_renderTimeWindowStart = passStart;
  }

  if (passStart - m_windowStart > 1000) {
    m_updateFPS = m_updateCounter;
    m_renderFPS = m_renderCounter;
    m_passTimeSecond = m_passTimeSum;
    m_averagePrimitives = uint32_t(m_primitiveSum / std::max<uint32_t>(m_renderCounter, 1));
    m_windowStart = passStart;
    m_updateCounter = m_renderCounter = m_passTimeSum = 0;
    m_primitiveSum = 0;
  }

  // The clock wraps after 49.7 days: the schedules are read by their signed distance from now. One further
  // ahead than a step puts it was set before a gap of more than 24.8 days, and starts again from now too.
  uint32_t now = NowMs();
  const int32_t updateLate = int32_t(now - m_nextUpdate);
  if (updateLate > 100 || updateLate < -int32_t(kScheduleAheadLimitMSec)) m_nextUpdate = now;
  m_updateRan = MSecReached(now, m_nextUpdate);
  if (m_updateRan) {
    m_worldPicked = false;
    m_timer.StepFrame();
    m_frameDelta = m_timer.GetClampedDeltaSec();
    m_nextUpdate += m_timer.GetFrameStepMSec();
    const uint32_t t = now;
    m_lastUpdateAt = now;
    // What the figures call per frame is counted from here.
    m_characterManager->ResetCreateInstanceStats();
    if (CResourceManager* resources = CResourceManager::InstancePtr()) resources->ResetFrameCounter();
    // Every server connection is serviced here, on the main thread, once an update step.
    m_networkStream->Process();
    m_markUploader->Process();
    m_markDownloader->Process();
    m_accountConnector->Process();
    // The web page loads, draws and takes its input while its toolkit runs.
    ProcessWebBrowserEvents();
    if (m_windowManager) m_windowManager->PollKeyboard();
    int32_t x = 0, y = 0;
    CCamera* dragged = nullptr;
    if (m_background->IsMapLoaded())
      if (CCamera* camera = m_cameraManager->GetCurrentCamera())
        if (camera->IsDragging()) dragged = camera;
    // The display is asked where the pointer is only while it must be known as it is now: a camera drag
    // puts the pointer back, and a move the window's events have not told yet would be undone; a web page
    // open inside the window takes the pointer's events over it. Otherwise the window's own events tell,
    // with no round trip to the display (which answers only once it has drawn what came before).
    const bool askDisplay = dragged || IsWebBrowserWindowOpen();
    if (m_windowManager && GetWindowHandle() &&
        (askDisplay ? CMSWindow::GetMousePosition(&x, &y) : CMSWindow::GetTrackedMousePosition(&x, &y))) {
      // A camera drag turns the camera by the pointer's move and puts the pointer back where the drag
      // began, so that the drag never runs out of screen. A pointer that has not moved is left alone:
      // a move made since it was read would be undone by the warp, and the drag would miss it.
      int32_t back[2] = {x, y};
      if (dragged && dragged->Drag(x, y, back) && (back[0] != x || back[1] != y)) {
        x = back[0];
        y = back[1];
        WarpMousePosition(x, y);
      }
      int32_t w = 0, h = 0;
      GetClientRect(&w, &h);
      m_windowManager->StoreScreenResolution(w, h);
      m_windowManager->DispatchMouseMove(x, y);
      CGraphicTextInstance::SetHyperlinkMousePosition(x, y);
    }
    if (CResourceManager* resources = CResourceManager::InstancePtr()) resources->Update();
    if (m_background->IsMapLoaded())
      if (CCamera* camera = m_cameraManager->GetCurrentCamera()) UpdateCollision(*camera, *m_background);
    if (m_mouseHandler) {
      int32_t mx = 0, my = 0;
      if (m_windowManager) m_windowManager->GetMousePosition(&mx, &my);
      PyCallMethodNoResult(m_mouseHandler, "Update", Py_BuildValue("(ii)", mx, my));
    }
    if (m_windowManager) m_windowManager->ProcessFrame();
    // What the step read of the installation and found missing or damaged, the player is told now, on the
    // window's own thread, in the chat: a box would stop the frames, the input and the connections until
    // it is answered. Without the interface's font the chat shows nothing, and the word waits for the box
    // shown once the frame loop has ended.
    TellDamagedGameFilesInTheGame([this](const std::string& line) {
      const CResource* font = DefaultFont_GetResource();
      if (!font || font->CallOnIsEmpty()) return false;
      m_chat->AppendChat(CPythonChat::CHAT_TYPE_INFO, line.c_str());
      SysErrFormat("The player was told in the chat: %s", line.c_str());
      return true;
    });
    m_lastUpdateTime = NowMs() - t;
  } else {
    m_frameDelta = 0.0f;
    m_lastUpdateTime = 0;
  }

  m_cullTime = m_treeTime = m_scriptRenderTime = m_endTime = 0;
  m_slept = false;
  m_updateLag = 0;
  if (MSecPassed(now, m_nextUpdate)) m_updateLag = now - m_nextUpdate;

  bool renderDue;
  const double nowD = double(now);
  if (m_fpsLimit > 0) {
    // The render time keeps its fraction of a millisecond, on the clock's circle of 2^32 ms.
    const double interval = 1000.0 / m_fpsLimit;
    const double late = WrappedMSecDistance(nowD, m_nextRender);
    if (late > 100.0 || late < -double(kScheduleAheadLimitMSec)) m_nextRender = nowD;
    renderDue = WrappedMSecDistance(nowD, m_nextRender) >= 0.0;
    if (renderDue) {
      m_nextRender = WrapMSec(m_nextRender + interval);
      if (WrappedMSecDistance(nowD, m_nextRender) >= 0.0) m_nextRender = WrapMSec(nowD + interval);
    }
  } else {
    m_nextRender = nowD;
    renderDue = true;
  }

  if (renderDue) {
    UpdateMovieCamera();
    // Shiny surfaces' reflections drift at the scripts' speed, one step an update.
    if (m_updateRan) CGrannyMaterial::AdvanceSpecularScroll(m_specularSpeed, m_specularSpeed, 0.0f);
    const uint32_t r0 = now;
    int32_t cw = int32_t(m_width), ch = int32_t(m_height);
    const bool drawable = !m_minimized && cw >= 1 && ch >= 1 && IsShownOnScreen();
    if (!IsActive()) SkipRenderBuffering(3000);
    if (!drawable) {
      SkipRenderBuffering(3000);
    } else {
      IRenderDevice& device = ShellRenderDevice();
      const uint32_t samples = uint32_t(m_system->GetConfig().antialiasing);
      uint32_t t = NowMs();
      if (CCullingManager* culling = CCullingManager::InstancePtr()) culling->ProcessPending();
      m_cullTime = NowMs() - t;
      if (device.BeginFrame(uint32_t(cw), uint32_t(ch), m_vsync, samples)) {
        t = NowMs();
        if (m_windowManager) m_windowManager->RenderTree();
        m_treeTime = NowMs() - t;
        t = NowMs();
        if (m_mouseHandler) PyCallMethodNoResult(m_mouseHandler, "Render", PyTuple_New(0));
        m_scriptRenderTime = NowMs() - t;
        t = NowMs();
        device.EndFrame();
        m_endTime = NowMs() - t;
      }
    }
    now = NowMs();
    const uint32_t renderTime = now - r0;
    m_lastRenderTime = renderTime;
    m_renderTimeSum += renderTime;
    ++m_renderTimeCount;
    if (now - m_renderTimeWindowStart > 1000) {
      m_averagedRenderTime = float(m_renderTimeSum) / float(m_renderTimeCount);
      m_renderTimeWindowStart = now;
      m_renderTimeSum = m_renderTimeCount = 0;
    }
    // The triangles the models drew this frame.
    const uint32_t n = CGraphicBase::GetRenderedPrimitiveCount();
    CGraphicBase::ResetRenderedPrimitiveCount();
    m_primitiveSum += n;
    if (n > 5000) {
      if (int32_t(now - m_renderHoldDeadline) > 0) UpdateRenderLoad(float(renderTime));
      m_totalPrimitives += n;
      m_totalRenderTime += renderTime;
      if (m_totalRenderTime) m_primitivesPerMs = float(double(m_totalPrimitives) / double(m_totalRenderTime));
      if (m_sightRange != -1) m_background->SetViewDistanceSet(0, float(m_sightRange));
    }
    ++m_renderCounter;
  }

  // A window the desktop does not show (minimised or hidden) has nothing to draw: the pass ends by resting
  // instead (below).
  const bool resting = GetWindowHandle() && (m_minimized || !IsShownOnScreen());
  if (m_updateRan) {
    ++m_updateCounter;
  } else if (m_fpsLimit > 0 && !renderDue && !resting) {
    m_slept = true;
    if (m_sleep) m_sleep(1);
    else std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  now = NowMs();
  m_passTime = now - passStart;
  m_passTimeSum += m_passTime;
  m_hitch.lastPass = m_passTime;
  if (m_resetHitch) {
    m_resetHitch = false;
    m_passTime = 0;
    m_hitch.lastPass = 0;
  } else if (renderDue) {
    ++m_hitch.frames;
    m_hitch.longest = std::max(m_hitch.longest, m_passTime);
    if (m_passTime >= 17) {
      ++m_hitch.hitches17;
      m_hitch.hitchPass = m_passTime;
      m_hitch.hitchUpdate = m_lastUpdateTime;
      m_hitch.hitchRender = m_lastRenderTime;
      uint32_t created = 0;
      if (const CResourceManager* resources = CResourceManager::InstancePtr())
        resources->GetLoadStats(&created, &m_hitch.hitchResources);
      m_characterManager->GetCreateInstanceStats(&created, &m_hitch.hitchCharacters);
    }
    if (m_passTime >= 34) ++m_hitch.hitches34;
    if (m_passTime >= 50) ++m_hitch.hitches50;
  }
  if (resting) Rest();
  return true;
}

// A pass of a window the desktop does not show ends in a wait, which is no work of the pass. Until the next
// update step is due it ends only for a window message. Then, unless work is under way, it goes on until
// the server's bytes arrive on a connection (or a connect completes, or queued bytes can leave), a message
// comes, or kRestingUpdateMSec have passed since the last update step: the next pass runs an update step,
// which reads the connections at once and notices a silent server as it would every 17 ms.
void CPythonApplication::Rest() {
  const auto wait = [this](uint32_t ms, const std::vector<SSocketWatch>& sockets) {
    m_slept = true;
    if (m_wait)
      m_wait(ms, sockets);
    else
      WaitForMessage(ms, sockets);
  };
  const int32_t untilUpdate = int32_t(m_nextUpdate - NowMs());
  if (untilUpdate > 0) wait(uint32_t(untilUpdate), {});
  if (HasQueuedMessage() || HasWorkUnderWay()) return;
  const int32_t untilRested = int32_t(m_lastUpdateAt + kRestingUpdateMSec - NowMs());
  if (untilRested <= 0) return;
  std::vector<SSocketWatch> sockets;
  for (const CNetworkStream* stream : Connections()) {
    SSocketWatch watch;
    watch.socket = stream->GetSocketToWatch(&watch.send);
    if (watch.socket >= 0) sockets.push_back(watch);
  }
  wait(uint32_t(untilRested), sockets);
  // The step the rest was for is due now. The steps it held back are time the game still lives through:
  // the step timer moves by it, so that what runs on it (effects, projectiles, traces, shakes) keeps real
  // time while the window is not shown, as it does shown.
  const uint32_t resumed = NowMs();
  const int32_t heldBack = int32_t(resumed - m_nextUpdate);
  if (heldBack > 0) m_timer.AdvanceMSec(heldBack);
  m_nextUpdate = resumed;
}

std::array<const CNetworkStream*, 4> CPythonApplication::Connections() const {
  return {m_networkStream.get(), m_markUploader.get(), m_markDownloader.get(), m_accountConnector.get()};
}

// Work the update steps keep their pace for: received bytes not handled yet (a step handles a budget of
// packets), pictures and models being loaded, images being downloaded.
bool CPythonApplication::HasWorkUnderWay() const {
  for (const CNetworkStream* stream : Connections())
    if (stream->GetRecvBytes() > 0) return true;
  if (const CResourceManager* resources = CResourceManager::InstancePtr())
    if (resources->GetLoadingMode() != 0 || resources->HasPendingAtPriority(0) ||
        resources->GetPendingDownloadCount() > 0)
      return true;
  return false;
}

void CPythonApplication::UpdateRenderLoad(float q) {
  float p = m_smoothedLoad;
  if (q > p) {
    const float u = std::max(0.5f, (q - p) / 30.0f);
    p = ((q + 5.0f) * u + (100.0f - u) * p) / 100.0f;
  } else {
    p = (q * 0.5f + p * 99.5f) / 100.0f;
  }
  p = std::min(p, 100.0f);
  m_smoothedLoad = p;
  m_averagedRenderTime = p;
}

uint32_t CPythonApplication::UpdateGame() {
  const uint32_t t = NowMs();
  {
    CScreen screen;
    const float aspect = m_height ? float(m_width) / float(m_height) : 1.0f;
    CGraphicBase::SetPerspective(kWorldFieldOfView, aspect, kWorldNearClip, m_background->GetFarClip());
    screen.BuildViewFrustum();
  }
  // The map streams around the main character, or around the centre while there is none.
  Vector3 position;
  m_player->GetMainCharacterPosition(&position);
  m_background->Update(position.x, position.y, position.z);
  m_gameEventManager->SetCenterPosition(position.x, position.y, position.z);
  m_gameEventManager->Update();
  m_characterManager->Update();
  m_effectManager->UpdateSound();
  m_flyingManager->Update();
  int32_t cursorX = 0, cursorY = 0;
  if (m_windowManager) m_windowManager->GetMousePosition(&cursorX, &cursorY);
  m_groundItems->Update(cursorX, cursorY);
  m_worldPicked = true;
  m_player->Update();
  // The camera and the sound listener follow the main character where this step left it.
  m_player->GetMainCharacterPosition(&position);
  SetCenterPosition(position.x, position.y, position.z);
  m_updateGameTime = NowMs() - t;
  return m_updateGameTime;
}

// A button event comes between two frames, and the pointer may have moved since the frame's pick: the
// world is picked again where it happened, so that a press meets what the player sees under the pointer
// and not what lay under it a frame ago (a click on the ground beside the main character would
// otherwise meet the main character).
void CPythonApplication::PickWorldAt(int32_t x, int32_t y) {
  if (!m_worldPicked || !m_width || !m_height) return;
  // The interface drew last and left its own projection: the ray is cast as the world draws it.
  const float aspect = float(m_width) / float(m_height);
  CGraphicBase::SetPerspective(kWorldFieldOfView, aspect, kWorldNearClip, m_background->GetFarClip());
  CGraphicBase::UpdateViewMatrix();
  CScreen::SetCursorPosition(x, y, int32_t(m_width), int32_t(m_height));
  m_characterManager->UpdatePick();
  m_groundItems->UpdatePick(x, y);
}

void CPythonApplication::SetWindowManager(UI::IWindowManagerServices* manager) {
  if (m_windowManager) m_windowManager->SetButtonPointerListener(nullptr);
  m_windowManager = manager;
  if (m_windowManager)
    m_windowManager->SetButtonPointerListener([this](int32_t x, int32_t y) { PickWorldAt(x, y); });
}

uint32_t CPythonApplication::RenderGame() {
  if (!ShellRenderDevice().IsFrameOpen()) return 0;
  const uint32_t t = NowMs();
  // The death camera follows the main character's death.
  CPostProcess& post = CPostProcess::Instance();
  const CInstanceBase* main = m_characterManager->GetMainInstancePtr();
  post.SetDeathCamera(main && main->IsDead());
  if (m_background->IsMapLoaded()) {
    // Under water while the eye is below the water at the point the camera looks at; a margin of 5 each
    // way keeps the effect from flickering at the surface.
    bool underwater = false;
    if (const CCamera* camera = m_cameraManager->GetCurrentCamera()) {
      const Vector3& target = camera->GetTarget();
      int32_t water = 0;
      if (m_background->GetWaterHeight(int32_t(target.x), int32_t(-target.y), &water))
        underwater = float(water) + (post.IsUnderwater() ? 5.0f : -5.0f) > camera->GetEye().z;
    }
    post.UpdateUnderwater(underwater);
  } else {
    post.ResetEffects();
  }
  const bool prepared = post.Prepare();
  RenderWorldEffects(prepared);
  m_renderGameTime = NowMs() - t;
  return m_renderGameTime;
}

void CPythonApplication::RenderWorldEffects(bool postProcess) {
  namespace bgfx_ui = quorvan::bgfx_ui;
  const float aspect = m_height ? float(m_width) / float(m_height) : 1.0f;
  CGraphicBase::SetPerspective(kWorldFieldOfView, aspect, kWorldNearClip, m_background->GetFarClip());
  CGraphicBase::UpdateViewMatrix();
  bgfx_ui::BeginSceneRender();
  if (CCullingManager* culling = CCullingManager::InstancePtr()) culling->CullVisibleObjects();
  // The ray under the mouse, through the camera the world is drawn with: the next update picks the
  // characters, the ground items and the ground along it.
  int32_t cursorX = 0, cursorY = 0;
  if (m_windowManager) m_windowManager->GetMousePosition(&cursorX, &cursorY);
  if (m_width && m_height) CScreen::SetCursorPosition(cursorX, cursorY, int32_t(m_width), int32_t(m_height));
  // Without a map no terrain pass gives the world view its camera, so it is given here.
  quorvan::bgfx_scene::SetViewTransform(bgfx_ui::VIEW_WORLD, CGraphicBase::GetViewMatrix(),
                                        CGraphicBase::GetProjectionMatrix());
  // The characters are posed and skinned before they draw.
  uint32_t t = NowMs();
  m_characterManager->Deform();
  m_renderProfile[0] = NowMs() - t;
  t = NowMs();
  m_effectManager->Update();
  // The numbers over the characters as the effects have just moved them, laid out before they are drawn.
  m_characterManager->ArrangeDamageNumbers();
  m_lightManager->FlushLights(m_center);
  m_renderProfile[1] = NowMs() - t;
  t = NowMs();
  m_background->RenderCharacterShadowToTexture();
  m_renderProfile[2] = NowMs() - t;

  // The world in its passes, the characters among them under their own light.
  CMapOutdoor* map = m_background->IsMapLoaded() ? m_background->GetCurrentMap() : nullptr;
  t = NowMs();
  if (map) {
    m_background->ApplyEnvironment();
    map->RenderSky();
    map->RenderCloud();
    map->RenderBeforeLensFlare();
    map->DrawTerrainPatches();
    if (m_background->IsGuildAreaVisible()) map->DrawMarkedPatches();
    map->DrawOpaqueObjects();
    map->DrawTrees();
  }
  m_renderProfile[3] = NowMs() - t;
  t = NowMs();
  m_background->ApplyCharacterDirLight();
  m_characterManager->Render();
  m_renderProfile[4] = NowMs() - t;
  t = NowMs();
  if (map) {
    m_background->ApplyBackgroundDirLight();
    map->RenderTranslucentPasses();
    m_background->RenderSnow();
  }
  m_effectManager->Render();
  m_renderProfile[5] = NowMs() - t;
  t = NowMs();
  m_groundItems->Render();
  m_renderProfile[6] = NowMs() - t;
  t = NowMs();
  m_flyingManager->Render();
  m_renderProfile[7] = NowMs() - t;
  if (map) map->RenderAfterLensFlare();
  // The passes read the scene target the world was drawn into and write the back buffer, inside the
  // scene block; the interface is drawn over them afterwards.
  if (postProcess) CPostProcess::Instance().RenderPasses();
  bgfx_ui::EndSceneRender();
}

void CPythonApplication::DestroyCharacters() {
  if (m_characterManager) m_characterManager->Destroy();
  if (m_raceManager) m_raceManager->Destroy();
}

void CPythonApplication::DestroyWorldEffects() {
  if (m_flyingManager) m_flyingManager->DestroyAll();
  if (m_effectManager) m_effectManager->Destroy();
}

void CPythonApplication::ClearWorldEffectPools() {
  CFlyingInstance::ClearPool();
  CFlyTrace::ClearPool();
  CFlyingData::ClearPool();
  CEffectInstance::ClearPool();
  CEffectData::ClearPool();
  CParticleInstance::DestroyPool();
  CEffectMesh::ClearMeshDataPool();
}

void CPythonApplication::UpdateMovieCamera() {
  CCamera* camera = m_cameraManager->GetCurrentCamera();
  if (!camera) return;
  const float nowSec = m_timer.GetNowSec();
  if (m_eventCameraState == 1) {
    CGraphicBase::SetPositionCamera(m_eventCameraFrom.target[0], m_eventCameraFrom.target[1], m_eventCameraFrom.target[2],
                                    camera->GetDistance(), camera->GetPitch(), camera->GetRotation());
  } else if (m_eventCameraState == 0) {
    CGraphicBase::SetPositionCamera(m_center[0], m_center[1], m_center[2] + camera->GetTargetHeight(),
                                    camera->GetDistance(), camera->GetPitch(), camera->GetRotation());
  }
  if (m_eventCameraState == 2) {
    const float elapsed = nowSec - m_blendStart;
    auto lerp = [&](float a, float b) {
      return elapsed >= m_blendDuration ? b : elapsed / m_blendDuration * (b - a) + a;
    };
    SCameraSetting s;
    const SCameraSetting& a = m_eventCameraFrom;
    const SCameraSetting& b = m_eventCameraTo;
    for (int i = 0; i < 3; ++i) s.target[i] = lerp(a.target[i], b.target[i]);
    s.verticalOffset = lerp(a.verticalOffset, b.verticalOffset);
    s.frontOffset = lerp(a.frontOffset, b.frontOffset);
    s.lateralOffset = lerp(a.lateralOffset, b.lateralOffset);
    s.rotation = lerp(a.rotation, b.rotation);
    s.pitch = lerp(a.pitch, b.pitch);
    s.distance = lerp(a.distance, b.distance);
    camera->Unlock();
    ApplyCameraSetting(s);
    camera->Lock();
  }
  float delta = m_lastMovieCameraTime < 0.0f ? 1.0f / 60.0f : nowSec - m_lastMovieCameraTime;
  m_lastMovieCameraTime = nowSec;
  delta = std::clamp(delta, 0.0f, 0.25f);
  const float k = delta * 60.0f;
  if (m_rotationSpeed != 0.0f) camera->RotateAroundTarget(m_rotationSpeed * k);
  if (m_pitchSpeed != 0.0f) camera->PitchAroundTarget(m_pitchSpeed * k);
  if (m_zoomSpeed != 0.0f) camera->Zoom(std::pow(m_zoomSpeed, k));
  // Held to a move across the world, however long a key is held.
  m_frontOffset = CCamera::HoldCoordinate(m_frontOffset + m_frontSpeed * k);
  m_lateralOffset = CCamera::HoldCoordinate(m_lateralOffset + m_lateralSpeed * k);
  m_verticalOffset = CCamera::HoldCoordinate(m_verticalOffset + m_verticalSpeed * k);
  if (m_frontOffset != 0.0f) camera->MoveFront(m_frontOffset);
  if (m_lateralOffset != 0.0f) camera->MoveLateral(m_lateralOffset);
  if (m_verticalOffset != 0.0f) camera->MoveVertical(m_verticalOffset);
  if (camera->IsDragging()) SkipRenderBuffering(3000);
  // The listener stands at the centre and hears along the camera's view, so that a sound on the right of
  // the screen plays on the right whichever way the camera faces.
  const Vector3& view = camera->GetView();
  const Vector3& up = camera->GetUp();
  const float forward[3] = {view.x, view.y, view.z}, upward[3] = {up.x, up.y, up.z};
  m_soundManager->SetListenerPosition(m_center[0], m_center[1], m_center[2]);
  m_soundManager->SetListenerOrientation(forward, upward);
  m_soundManager->UpdateSoundPositions();
  if (m_updateRan) m_soundManager->Update();
}
