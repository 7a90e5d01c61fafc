// Arbitrary server bytes through the game phase's pass, with the loader idle or busy. The first byte
// picks the loading mode and how the bytes are cut into deliveries. Nothing may crash or read past a
// packet (the receive buffer is as large as the input, so a read past its end is seen), and every
// delivery must be read in a bounded number of passes. Characters the server announces are created in a
// character manager with a race, so the handlers that look one up run; the quest list and the event
// manager take the quest and dialogue packets. Connections are refused: a change-server packet, or bytes
// that cannot be followed, end the connection, and the harness connects the stream again so the rest of
// the input is still read.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "UserInterface/NetworkGameLayer.h"
#include "UserInterface/QuitMessage.h"
#include "UserInterface/network/PythonNetworkStream.h"
#include "actor/ItemManager.h"
#include "character/fuzz/FuzzCharacterWorld.h"
#include "core/PythonUtils.h"
#include "features/PythonAcce.h"
#include "features/PythonEventManager.h"
#include "features/PythonExchange.h"
#include "features/PythonGlobalShop.h"
#include "features/PythonGuild.h"
#include "features/PythonMessenger.h"
#include "features/PythonQuest.h"
#include "features/PythonSafeBox.h"
#include "features/PythonShop.h"
#include "features/tests/FeatureTestSupport.h"
#include "player/GroundItemServices.h"
#include "player/PythonPlayer.h"
#include "player/tests/GroundItemServicesStandIn.h"
#include "tests/fake_peer/NetworkStreamTestAccess.h"
#include "tests/fake_peer/RecordingGameLayer.h"
#include "tests/fake_peer/RefusingConnector.h"

// The interpreter the handlers need is started once and never finalised.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpython3.11.so\n"; }

namespace {

// Hands the stream the near end of a fresh socket pair; false when none can be made.
bool Connect(CPythonNetworkStream& stream, int* peer) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) return false;
  if (*peer >= 0) ::close(*peer);
  *peer = pair[1];
  CNetworkStreamTestAccess::AttachConnectedSocket(stream, pair[0]);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 16)) return 0;
  static bool started = false;
  if (!started) {
    started = true;
    Py_InitializeEx(0);
    fake_peer::RefuseConnections();
  }
  // The race and the character manager are made once; every input starts with no characters.
  character_test::CCharacterFixture& characters = character_fuzz::FuzzWorld(120.0f);
  static CRecordingGameLayer layer;
  SetNetworkGameLayer(&layer);
  SetGroundItemServices(&GetGroundItemServicesStandIn());
  const uint8_t control = data[0];
  ++data;
  --size;
  layer.SetLoadingModeForTest(control & 1);
  const size_t cut = (control >> 1) + 1;

  int peer = -1;
  ClearQuitMessage();
  {
    // The guild, the friends window, the storages, the global shop, the trade, shop and sash windows, the
    // item table, the player, the quest list and the event manager the packets fill, fresh for every
    // input; the ground items' stand-in forgets the last input's items.
    CPythonGuild guild;
    CPythonMessenger messenger;
    CPythonSafeBox safeBox;
    CPythonGlobalShop globalShop;
    CPythonExchange exchange;
    CPythonShop shop;
    CPythonAcce acce;
    CItemManager items;
    CPythonPlayer player;
    CPythonQuest quests([] { return 1000; });
    CFixedTextSource texts;
    CPythonEventManager events(texts);
    GetGroundItemServicesStandIn().Reset();
    CPythonNetworkStream stream;
    stream.SetRecvBufferSize(static_cast<int>(size));
    stream.SetSendBufferSize(8192);
    if (Connect(stream, &peer)) {
      stream.EnterGamePhase();
      for (size_t at = 0; at < size; at += cut) {
        if (!stream.IsOnline() && !Connect(stream, &peer)) break;
        const size_t n = size - at < cut ? size - at : cut;
        if (!CNetworkStreamTestAccess::FeedReceived(stream, data + at, static_cast<int>(n))) std::abort();
        // Each delivery is read within a bounded number of passes (at most 256 packets each).
        for (int pass = 0; pass < 64 && stream.GetRecvBytes() > 0 && stream.IsOnline(); ++pass)
          CNetworkStreamTestAccess::ProcessPackets(stream);
        CNetworkStreamTestAccess::TakeQueued(stream);
      }
    }
    stream.Disconnect();
  }
  characters.manager->DeleteAllInstances();
  characters.manager->DestroyDeadInstanceList();
  if (peer >= 0) ::close(peer);
  GetGroundItemServicesStandIn().Reset();
  ClearQuitMessage();
  SetNetworkGameLayer(nullptr);
  return 0;
}
