// Arbitrary server bytes through the game as its executable builds it: the application's game connection
// reads them in the loading or the game phase, and its game layer hands them to the real player,
// characters, items, effects, ground items, guild, chat, quests and the rest. The first byte picks the
// phase, whether the world is still loading, and how the bytes are cut into deliveries (at most 32); each
// delivery is followed by frames of the frame loop, which update and draw the world. Nothing may crash,
// overflow or read past a packet, every delivery must be read in a bounded number of frames, and no input
// may make the game quit.
// Connections are refused: a change-server packet, or bytes that cannot be followed, end the connection,
// and the harness connects again so that the rest of the input is still read.
#include <Python.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "UserInterface/QuitMessage.h"
#include "UserInterface/client/PythonApplication.h"
#include "UserInterface/network/PythonNetworkStream.h"
#include "character/fuzz/FuzzCharacterWorld.h"
#include "core/ErrorLog.h"
#include "render/GraphicImageInstance.h"
#include "resource/ResourceManager.h"
#include "tests/fake_peer/GameApplicationWorld.h"
#include "tests/fake_peer/RefusingConnector.h"
#include "tests/fuzz_support/ScriptSeams.h"
#include "ui/TextInstance.h"

// The interpreter the scripts' windows need is started once and never finalised.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpython3.11.so\n"; }

namespace {

// The connection in the phase the input asked for, its windows set as the scripts set them.
bool Connect(fake_peer::CGameApplicationWorld& world, bool loadingPhase, bool worldLoading) {
  if (!world.Connect()) return false;
  CPythonNetworkStream& stream = world.Stream();
  if (loadingPhase)
    stream.EnterLoadingPhase();
  else
    stream.EnterGamePhase();
  if (CResourceManager* resources = CResourceManager::InstancePtr()) resources->SetLoadingMode(worldLoading);
  return true;
}

// The game, made at the first input and torn down as the process exits, before the race it is dressed
// from and before the pools its objects come from.
fake_peer::CGameApplicationWorld*& WorldSlot() {
  static fake_peer::CGameApplicationWorld* world = nullptr;
  return world;
}

void DestroyWorld() {
  delete WorldSlot();
  WorldSlot() = nullptr;
}

// The pools a function makes on first use go at exit before anything registered to run at exit after
// them: the ones the game's teardown empties are made first.
void MakePools() {
  CGraphicTextInstance::ReturnToPool(CGraphicTextInstance::Generate());
  CGraphicImageInstance::Delete(CGraphicImageInstance::New());
  CGraphicExpandedImageInstance::Delete(CGraphicExpandedImageInstance::New());
  CGraphicMarkInstance::Delete(CGraphicMarkInstance::New());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 16)) return 0;
  // The game is made once, as the executable makes it once and plays session after session: every input
  // is a session of its own. It runs in a folder of its own (the game writes beside itself), so paths
  // given to the fuzzer are best absolute.
  if (!WorldSlot()) {
    Py_InitializeEx(0);
    fake_peer::RefuseConnections();
    MakePools();
    // The race every character is dressed from, then the game; the game goes first at exit.
    character_test::CCharacterFixture& races = character_fuzz::FuzzWorld(120.0f);
    WorldSlot() = new fake_peer::CGameApplicationWorld(races);
    std::atexit(&DestroyWorld);
    std::fprintf(stderr, "the game runs in %s; its error log is syserr.txt there\n", WorldSlot()->Folder().c_str());
    if (!WorldSlot()->IsReady()) std::abort();
    CPythonNetworkStream& stream = WorldSlot()->Stream();
    // As the start scripts size and hold them before the first connect.
    stream.SetRecvBufferSize(128 * 1024);
    stream.SetSendBufferSize(4096);
    // The scripts' handler and windows: a server command goes on to the stream's own handler, and the
    // callbacks the commands raise are heard.
    PyObject* window = fuzz_support::ScriptSeam(fuzz_support::EScriptSeam::GAME_WINDOW);
    stream.SetHandler(window);
    for (uint32_t i = 0; i < CPythonNetworkStream::kPhaseWindowCount; ++i) stream.SetPhaseWindow(i, window);
  }
  fake_peer::CGameApplicationWorld& world = *WorldSlot();
  const uint8_t control = data[0];
  ++data;
  --size;
  const bool worldLoading = control & 1;
  const bool loadingPhase = control & 2;
  // Every delivery is a frame or more of the whole game: a long input is cut into at most this many.
  constexpr size_t kMaxDeliveries = 32;
  const size_t cut = std::max<size_t>((control >> 2) + 1, (size + kMaxDeliveries - 1) / kMaxDeliveries);

  world.NewSession();
  // The game's error log is its "syserr.txt", in its folder, begun afresh for every session.
  StartLogging(false);
  CPythonNetworkStream& stream = world.Stream();
  if (Connect(world, loadingPhase, worldLoading)) {
    for (size_t at = 0; at < size; at += cut) {
      if (!stream.IsOnline() && !Connect(world, loadingPhase, worldLoading)) break;
      const size_t n = size - at < cut ? size - at : cut;
      if (!world.Deliver(data + at, n)) continue;
      // Each delivery is read within a bounded number of frames.
      world.FramesUntilRead(17, 64);
    }
    // The world goes on a while with what came: walks arrive, motions and affects end.
    for (int frame = 0; frame < 4 && stream.IsOnline(); ++frame) world.Frame(500);
  }
  world.NewSession();
  // The game ends only when its player asks: a server's bytes never make it quit.
  if (IsQuitMessagePosted()) {
    std::fprintf(stderr, "the server's bytes made the game quit (code %d)\n", GetQuitExitCode());
    std::abort();
  }
  return 0;
}
