#include <Python.h>

#include "tests/fake_peer/GameApplicationWorld.h"

#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "UserInterface/Locale.h"
#include "UserInterface/NetworkGameLayer.h"
#include "UserInterface/client/PythonApplication.h"
#include "UserInterface/client/PythonApplicationModule.h"
#include "UserInterface/network/PythonNetworkStream.h"
#include "actor/ModelRenderer.h"
#include "actor/MotionConstants.h"
#include "actor/RaceManager.h"
#include "character/CharacterServices.h"
#include "character/PythonTextTailModule.h"
#include "core/Timer.h"
#include "effect/EffectServices.h"
#include "platform/bgfx/recording.h"
#include "platform/os/Clock.h"
#include "player/PythonPlayerMotionSets.h"
#include "resource/ResourceManager.h"
#include "tests/WaitUntil.h"
#include "tools/mapwriter/MapWriter.h"
#include "tests/fake_peer/NetworkStreamTestAccess.h"

namespace fake_peer {

namespace {

int64_t g_nowMs = 0;

constexpr int kCrashSignals[5] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

bool EndsWith(const std::string& text, const char* suffix) {
  const std::string s(suffix);
  return text.size() >= s.size() && text.compare(text.size() - s.size(), s.size(), s) == 0;
}

// The window's size: small, for the recording back end keeps what every draw submits.
constexpr int32_t kWindowWidth = 320, kWindowHeight = 240;

// What every effect file of the registration holds: a short burst of textured particles, the element whose
// textures the damage numbers replace digit by digit.
constexpr const char* kParticleEffect = R"(BoundingSphereRadius 30
Group Particle
{
	Group EmitterProperty
	{
		MaxEmissionCount 4
		EmitterShape 0
		CycleLength 0.5
		CycleLoopEnable 0
		LoopCount 1
		List TimeEventEmissionCountPerSecond
		{
			0 20
		}
		List TimeEventLifeTime
		{
			0 0.5
		}
		List TimeEventSizeX
		{
			0 10
		}
		List TimeEventSizeY
		{
			0 10
		}
		List TimeEventEmittingVelocity
		{
			0 50
		}
		List TimeEventEmittingDirectionZ
		{
			0 1
		}
	}
	Group ParticleProperty
	{
		BillboardType 0
		SrcBlendType 5
		DestBlendType 2
		List TimeEventAlpha
		{
			0 1
			1 0
		}
		List TextureFiles
		{
			spark.dds
		}
	}
}
)";

// What every projectile file of the registration holds: a straight flight.
constexpr const char* kFlight = "InitialVelocity 1000\nRange 3000\n";

// The start scripts' registration of the characters' and the player's effects and of the projectiles, with
// the file each names served first, as an installation carries it.
class CServedEffectRegistration : public CPlayerMotionSetServices {
 public:
  explicit CServedEffectRegistration(character_test::CCharacterFixture& races) : m_races(races) {
    SetLocaleFolder([] { return std::string(Locale_GetPath()); });
  }
  void RegisterCharacterEffect(uint32_t index, const std::string& bone, const std::string& file,
                               bool cache) override {
    Serve(file);
    CPlayerMotionSetServices::RegisterCharacterEffect(index, bone, file, cache);
  }
  void RegisterPlayerEffect(uint32_t index, const std::string& file, bool cache) override {
    Serve(file);
    CPlayerMotionSetServices::RegisterPlayerEffect(index, file, cache);
  }
  void RegisterIndexFlyData(uint32_t index, uint8_t kind, const std::string& file) override {
    m_races.files.Add(file, kFlight);
    CPlayerMotionSetServices::RegisterIndexFlyData(index, kind, file);
  }

 private:
  void Serve(const std::string& file) { m_races.files.Add(file, kParticleEffect); }

  character_test::CCharacterFixture& m_races;
};

// Runs a script in a namespace of its own; false (the error printed) when it raised.
bool RunScript(const char* text) {
  PyObject* globals = PyDict_New();
  PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
  PyObject* result = PyRun_String(text, Py_file_input, globals, globals);
  if (!result) PyErr_Print();
  Py_XDECREF(result);
  Py_DECREF(globals);
  return result != nullptr;
}

// The engine module of the name, registered unless it already is.
void EnsureModule(const char* name, PyObject* (*init)()) {
  PyObject* module = PyImport_ImportModule(name);
  if (!module) {
    PyErr_Clear();
    init();
    return;
  }
  Py_DECREF(module);
}

// The handler the start scripts give the frame loop: its update step updates the world, its render step
// draws it with the names and chat lines over its characters.
PyObject* MakeFrameHandler() {
  PyObject* globals = PyDict_New();
  PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
  PyObject* result = PyRun_String(
      "import app, textTail\n"
      "class Game:\n"
      "    def Update(self, x, y):\n"
      "        app.UpdateGame()\n"
      "        textTail.UpdateAllTextTail()\n"
      "    def Render(self):\n"
      "        app.RenderGame()\n"
      "        textTail.HideAllTextTail()\n"
      "        textTail.ShowAllTextTail()\n"
      "        textTail.UpdateShowingTextTail()\n"
      "        textTail.ArrangeTextTail()\n"
      "        textTail.Render()\n"
      "handler = Game()\n",
      Py_file_input, globals, globals);
  if (!result) PyErr_Print();
  Py_XDECREF(result);
  PyObject* handler = PyDict_GetItemString(globals, "handler");
  Py_XINCREF(handler);
  Py_DECREF(globals);
  return handler;
}

}  // namespace

CGameApplicationWorld::CGameApplicationWorld(character_test::CCharacterFixture& races, int64_t startMs,
                                             const std::string& moreAtlas, const Damage& damage)
    : m_races(&races) {
  std::string folder = (std::filesystem::temp_directory_path() / "qv-application-world-XXXXXX").string();
  if (::mkdtemp(folder.data())) {
    m_folder = folder;
    m_previousFolder = std::filesystem::current_path().string();
    std::filesystem::current_path(m_folder);
  }
  // The map the sessions play on, served beside the races before the game reads its atlas: a flat field
  // of 2 x 2 cells at the atlas's origin.
  mapwriter::SMapDescription field;
  field.name = "field";
  field.sizeX = field.sizeY = 2;
  field.baseHeight = 400.0f;
  field.textureSetName = "field.txt";
  field.environmentName = "field.msenv";
  mapwriter::SGroundTexture grass;
  grass.file = "d:/drel work/terrainmaps/test/grass.tga";
  field.textures = {grass};
  mapwriter::FileMap mapFiles;
  mapwriter::WriteMapFiles(field, mapFiles);
  mapFiles["atlasinfo.txt"] += moreAtlas;
  for (const auto& [path, bytes] : mapFiles) races.files.Add(path, bytes);
  const uint8_t magenta[3] = {255, 0, 255};
  races.files.Add("d:/drel work/special/error.tga", mapwriter::GroundTexturePicture(magenta, 4, 1));
  if (damage) damage(races.files.files);

  g_nowMs = startMs;
  os::OverrideMonotonicCounter([] { return g_nowMs; }, 1000);
  XJTimer_ResetForTest();
  for (int i = 0; i < 5; ++i) sigaction(kCrashSignals[i], nullptr, &m_savedSignals[i]);
  m_application = std::make_unique<CPythonApplication>();
  // The game's crash handler writes a dump and ends the process; the test's or the fuzzer's handlers
  // report a fault with the input that caused it instead.
  for (int i = 0; i < 5; ++i) sigaction(kCrashSignals[i], &m_savedSignals[i], nullptr);
  // Characters and effects run on the program clock, as in the game.
  ICharacterClock::Set(nullptr);
  SetEffectClock(nullptr);

  // The window, shown, and its renderer, before any model is read: the models make their meshes on the
  // renderer, and draw through the game's own model renderer.
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  bgfx::recording::reset();
  bgfx::recording::setEnabled(true);
  CPythonApplication& app = *m_application;
  if (!app.CMSWindow::Create("game", 4, 0, false, 0, nullptr, 102)) return;
  app.SetSize(kWindowWidth, kWindowHeight);
  if (!app.CreateDevice()) return;
  app.Show(true);
  app.Dispatch({wm::SIZE, wm::SIZE_RESTORED, MakeLParam(kWindowWidth, kWindowHeight)});
  SetModelRenderer(nullptr);

  // The start scripts' modules, their registration of the effects, and their handler of the frame loop.
  EnsureModule("app", &initapp);
  EnsureModule("cpsm", &initcpsm);
  EnsureModule("textTail", &inittextTail);
  {
    CServedEffectRegistration registration(races);
    SetPlayerMotionSetServices(&registration);
    const bool registered = RunScript("import cpsm\ncpsm.InitData()\ncpsm.LoadGameEffect()\n");
    SetPlayerMotionSetServices(nullptr);
    if (!registered) return;
  }
  m_handler = MakeFrameHandler();
  if (!m_handler) return;
  app.SetMouseHandler(m_handler);

  // The races, read into the application's race manager from their files; every model, motion and
  // picture is loaded before the first character, as the loading screen waits for them, and kept for the
  // world's life.
  CRaceManager* raceManager = CRaceManager::InstancePtr();
  CResourceManager* resources = CResourceManager::InstancePtr();
  if (!raceManager || !resources) return;
  for (const uint32_t race : kRaces) races.ShareRace(race, raceManager);
  for (const auto& [path, bytes] : races.files.files) {
    if (!EndsWith(path, ".gr2") && !EndsWith(path, ".dds") && !EndsWith(path, ".tga") && !EndsWith(path, ".png"))
      continue;
    CResource* resource = resources->GetResourcePointer(path.c_str());
    if (!resource) return;
    resource->AddReference();
    m_held.push_back(resource);
    resource->Load();
  }
  // Prepared for the scene as the loading screen leaves them, its loaders at the loading screen's
  // priority. What the races ask for comes through the game's loader threads: the wait ends when it is
  // in, and only a hang reaches its limit.
  resources->SetLoadingMode(1);
  for (const uint32_t race : kRaces) {
    const bool prepared = qv_test::WaitUntil([&] {
      const bool ready = raceManager->PrepareRaceForScene(race, 0, 0, 3, MOTION_MODE_GENERAL, true);
      resources->PumpBackgroundLoads();
      return ready;
    });
    if (!prepared) return;
  }
  resources->SetLoadingMode(0);
  // The field is entered as the loading phase enters it, and stays while sessions come and go.
  const bool fieldEntered =
      GetNetworkGameLayer().WarpBackground(kFieldCentre, kFieldCentre, nullptr) == EWarpResult::Entered;
  m_ready = fieldEntered || damage;
}

CGameApplicationWorld::~CGameApplicationWorld() {
  if (m_application) {
    m_application->SetMouseHandler(nullptr);
    Stream().Disconnect();
    for (CResource* resource : m_held) resource->Release();
    m_held.clear();
    // The shutdown empties the race pools, which hold the fixture's races too: they go first, as the
    // game's own races go before the resources.
    if (m_races && m_races->races) m_races->races->Destroy();
    if (m_races) m_races->race = nullptr;
    // Torn down as the executable does: the world, the texts and the fonts before the resources.
    m_application->Destroy();
    m_application.reset();
  }
  Py_XDECREF(m_handler);
  bgfx::recording::reset();
  if (m_races) SetModelRenderer(&m_races->renderer);
  if (m_peer >= 0) ::close(m_peer);
  os::RestoreSystemClocks();
  XJTimer_ResetForTest();
  if (!m_folder.empty()) {
    std::error_code ignored;
    std::filesystem::current_path(m_previousFolder, ignored);
    std::filesystem::remove_all(m_folder, ignored);
  }
}

void CGameApplicationWorld::NewSession() {
  CPythonNetworkStream& stream = Stream();
  // As a connection that ends: the game phase's leave function takes the world's characters and items.
  stream.Disconnect();
  stream.EnterOfflinePhase();
  GetNetworkGameLayer().DestroyCharacters();
  GetNetworkGameLayer().ReleaseGroundItems();
  GetNetworkGameLayer().ClearFlyingObjectsAndEffects();
  GetNetworkGameLayer().ClearPlayer();
  GetNetworkGameLayer().SetServerTime(0);
  CPythonCharacterManager::Instance().DestroyDeadInstanceList();
  CEffectManager::Instance().DeleteAllInstances();
  CPythonTextTail::Instance().DeleteAllTextTail();
  CPythonGuild::Instance().ClearAll();
  CPythonMessenger::Instance().Destroy();
  CPythonQuest::Instance().Clear();
  CPythonEventManager::Instance().DestroyAllEventSets();
  CPythonExchange::Instance().ResetBothSides();
  CPythonExchange::Instance().ResetTrading();
  CPythonShop::Instance().ResetTabs();
  CPythonShop::Instance().ClearPrivateShopStock();
  CPythonGlobalShop::Instance().Clear();
  CPythonAcce::Instance().Clear();
  CPythonSafeBox::Instance().ResizeSafeBox(0);
  CPythonSafeBox::Instance().ResizeMall(0);
  CPythonChat::Instance().ClearAll();
  CPythonMiniMap::Instance().ClearAtlasMarks();
  CPythonMiniMap::Instance().ClearAllSignalPoints();
  CPythonMiniMap::Instance().ClearGuildAreaList();
}

CPythonNetworkStream& CGameApplicationWorld::Stream() { return CPythonNetworkStream::Instance(); }

void CGameApplicationWorld::OpenGameWindow(PyObject* window) {
  CPythonNetworkStream& stream = Stream();
  stream.SetRecvBufferSize(128 * 1024);
  stream.SetSendBufferSize(64 * 1024);
  stream.SetPhaseWindow(CPythonNetworkStream::PHASE_WINDOW_GAME, window);
}

bool CGameApplicationWorld::DeliverAll(const std::vector<std::vector<uint8_t>>& packets) {
  std::vector<uint8_t> all;
  for (const std::vector<uint8_t>& packet : packets) all.insert(all.end(), packet.begin(), packet.end());
  return Deliver(all);
}

int64_t CGameApplicationWorld::NowMs() const { return g_nowMs; }

void CGameApplicationWorld::AdvanceClock(uint32_t ms) { g_nowMs += ms; }

bool CGameApplicationWorld::Connect() {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) return false;
  CNetworkStreamTestAccess::AttachConnectedSocket(Stream(), pair[0]);
  if (m_peer >= 0) ::close(m_peer);
  m_peer = pair[1];
  return true;
}

bool CGameApplicationWorld::Deliver(const uint8_t* bytes, size_t size) {
  size_t sent = 0;
  // A delivery larger than the socket holds is read by frames as it goes in.
  for (int frames = 0; sent < size && frames < 256; ++frames) {
    const ssize_t n = ::send(m_peer, bytes + sent, size - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += size_t(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    if (!Stream().IsOnline()) return false;
    Frame(17);
  }
  return sent == size;
}

std::vector<uint8_t> CGameApplicationWorld::TakeSent() {
  std::vector<uint8_t> sent;
  uint8_t chunk[4096];
  for (;;) {
    const ssize_t n = m_peer >= 0 ? ::recv(m_peer, chunk, sizeof(chunk), MSG_DONTWAIT) : -1;
    if (n <= 0) break;
    sent.insert(sent.end(), chunk, chunk + n);
  }
  return sent;
}

void CGameApplicationWorld::Frame(uint32_t ms) {
  g_nowMs += ms;
  // Only the frame being drawn is kept.
  bgfx::recording::clearFrames();
  m_application->Process();
}

int CGameApplicationWorld::FramesUntilRead(uint32_t ms, int maxFrames) {
  // A pass of the connection takes all the socket holds (its buffer is larger than any delivery): what
  // is left after a frame is what the stream has not read yet, and a frame that reads none of it leaves
  // only the start of a packet waiting for the rest.
  int frames = 0;
  while (frames < maxFrames) {
    const int before = frames == 0 ? -1 : Stream().GetRecvBytes();
    Frame(ms);
    ++frames;
    if (!Stream().IsOnline() || Stream().GetRecvBytes() == 0 || Stream().GetRecvBytes() == before) break;
  }
  return frames;
}

}  // namespace fake_peer
