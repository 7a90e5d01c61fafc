// Arbitrary server bytes through the game phase's pass, with the loader idle or busy. The first byte
// picks the loading mode and how the bytes are cut into deliveries. Nothing may crash or read past a
// packet, and every delivery must be read in a bounded number of passes.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "UserInterface/NetworkGameLayer.h"
#include "UserInterface/QuitMessage.h"
#include "UserInterface/network/PythonNetworkStream.h"
#include "actor/ItemManager.h"
#include "core/PythonUtils.h"
#include "features/PythonAcce.h"
#include "features/PythonExchange.h"
#include "features/PythonGlobalShop.h"
#include "features/PythonGuild.h"
#include "features/PythonMessenger.h"
#include "features/PythonSafeBox.h"
#include "features/PythonShop.h"
#include "player/GroundItemServices.h"
#include "player/PythonPlayer.h"
#include "player/tests/GroundItemServicesStandIn.h"
#include "tests/fake_peer/NetworkStreamTestAccess.h"
#include "tests/fake_peer/RecordingGameLayer.h"

// The interpreter the handlers need is started once and never finalised.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpython3.11.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 16)) return 0;
  // A change-server packet makes the stream connect to the address it names; the unit tests cover it,
  // and the fuzzer is kept from reaching out to the network.
  for (size_t i = 1; i < size; ++i)
    if (data[i] == 65) return 0;
  static bool started = false;
  if (!started) {
    started = true;
    Py_InitializeEx(0);
  }
  static CRecordingGameLayer layer;
  SetNetworkGameLayer(&layer);
  SetGroundItemServices(&GetGroundItemServicesStandIn());
  const uint8_t control = data[0];
  ++data;
  --size;
  layer.SetLoadingModeForTest(control & 1);
  const size_t cut = (control >> 1) + 1;

  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) return 0;
  ClearQuitMessage();
  {
    // The guild, the friends window, the storages, the global shop, the trade, shop and sash windows, the
    // item table and the player the packets fill, fresh for every input; the ground items' stand-in
    // forgets the last input's items.
    CPythonGuild guild;
    CPythonMessenger messenger;
    CPythonSafeBox safeBox;
    CPythonGlobalShop globalShop;
    CPythonExchange exchange;
    CPythonShop shop;
    CPythonAcce acce;
    CItemManager items;
    CPythonPlayer player;
    GetGroundItemServicesStandIn().Reset();
    CPythonNetworkStream stream;
    stream.SetRecvBufferSize(8192);
    stream.SetSendBufferSize(8192);
    CNetworkStreamTestAccess::AttachConnectedSocket(stream, pair[0]);
    stream.EnterGamePhase();
    for (size_t at = 0; at < size && stream.IsOnline(); at += cut) {
      const size_t n = size - at < cut ? size - at : cut;
      if (!CNetworkStreamTestAccess::FeedReceived(stream, data + at, static_cast<int>(n))) break;
      // Each delivery is read within a bounded number of passes (at most 256 packets each).
      for (int pass = 0; pass < 64 && stream.GetRecvBytes() > 0 && stream.IsOnline(); ++pass)
        CNetworkStreamTestAccess::ProcessPackets(stream);
      CNetworkStreamTestAccess::TakeQueued(stream);
    }
  }
  ::close(pair[1]);
  GetGroundItemServicesStandIn().Reset();
  ClearQuitMessage();
  SetNetworkGameLayer(nullptr);
  return 0;
}
