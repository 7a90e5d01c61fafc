// Arbitrary server bytes, enciphered as the server sends them, through the game stream's phase machine.
// The first byte picks the phase the stream is in and how the bytes are cut into deliveries. Nothing
// may crash, and every delivery must be handled in a bounded number of steps. Connections are refused, so
// a change-server packet naming an address ends the input instead of reaching out to it.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "UserInterface/Locale.h"
#include "UserInterface/NetworkKeys.h"
#include "UserInterface/QuitMessage.h"
#include "UserInterface/network/PythonNetworkStream.h"
#include "core/KeySettings.h"
#include "core/PythonUtils.h"
#include "core/Xtea.h"
#include "tests/fake_peer/NetworkStreamTestAccess.h"
#include "tests/fake_peer/RefusingConnector.h"

// The interpreter the handlers need is started once and never finalised.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpython3.11.so\n"; }

namespace {

void SetUpOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  Py_InitializeEx(0);
  fake_peer::RefuseConnections();
  CKeySettings::Instance().Set("locale_key_drel", "fuzzlocalekey-01");
  CKeySettings::Instance().Set("auth_key_string", "fuzzauthenticationkeystring-0032");
  Locale_SetNameAndPath("drel", "locale/drel");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  SetUpOnce();
  const uint8_t control = data[0];
  ++data;
  --size;

  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) return 0;
  ClearQuitMessage();
  {
    CPythonNetworkStream stream;
    stream.SetRecvBufferSize(4096);
    stream.SetSendBufferSize(4096);
    CNetworkStreamTestAccess::AttachConnectedSocket(stream, pair[0]);
    uint8_t key[16] = {};
    const uint8_t* serverKey = nullptr;
    switch (control % 6) {
      case 1:
        stream.EnterHandshakePhase();
        break;
      case 2:
        stream.EnterLoginPhase();
        NetworkKeys_GetLoginKey(key);
        serverKey = key;
        break;
      case 3:
        stream.EnterSelectPhase();
        serverKey = NetworkKeys_GetEncipheredClientKey();
        break;
      case 4:
        stream.EnterLoadingPhase();
        break;
      case 5:
        stream.EnterGamePhase();
        break;
      default:
        break;
    }
    std::vector<uint8_t> wire((size + 7) & ~size_t{7}, 0);
    if (size > 0) std::memcpy(wire.data(), data, size);
    if (serverKey && !wire.empty())
      XteaEncipherBlocks(wire.data(), wire.data(), serverKey, static_cast<int>(wire.size()));
    const size_t chunk = 1 + (control >> 3) * 16;
    std::vector<uint8_t> drain(8192);
    for (size_t at = 0; at < wire.size() && !IsQuitMessagePosted() && stream.IsOnline(); at += chunk) {
      const size_t n = std::min(chunk, wire.size() - at);
      // The stream may have hung up already: a closed peer must end the input, not the process.
      if (::send(pair[1], wire.data() + at, n, MSG_NOSIGNAL) != static_cast<ssize_t>(n)) break;
      // One packet per step: a delivery of n bytes holds at most n packets.
      for (size_t step = 0; step <= n + 1; ++step) stream.Process();
      while (::read(pair[1], drain.data(), drain.size()) > 0) {
      }
    }
    if (IsQuitMessagePosted() && stream.GetRecvBytes() != 0) std::abort();
  }
  ::close(pair[1]);
  ClearQuitMessage();
  return 0;
}
