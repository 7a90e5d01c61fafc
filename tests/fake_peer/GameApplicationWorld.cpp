#include "tests/fake_peer/GameApplicationWorld.h"

#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "UserInterface/NetworkGameLayer.h"
#include "UserInterface/client/PythonApplication.h"
#include "UserInterface/network/PythonNetworkStream.h"
#include "actor/MotionConstants.h"
#include "actor/RaceManager.h"
#include "character/CharacterServices.h"
#include "core/Timer.h"
#include "effect/EffectServices.h"
#include "platform/os/Clock.h"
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

}  // namespace

CGameApplicationWorld::CGameApplicationWorld(character_test::CCharacterFixture& races, int64_t startMs,
                                             const std::string& moreAtlas)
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
  m_ready = GetNetworkGameLayer().WarpBackground(kFieldCentre, kFieldCentre, nullptr) == EWarpResult::Entered;
}

CGameApplicationWorld::~CGameApplicationWorld() {
  if (m_application) {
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

int64_t CGameApplicationWorld::NowMs() const { return g_nowMs; }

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
  m_application->Process();
  m_application->UpdateGame();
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
