// What the authentication server sends, deciphered, as the account connector reads it: the handshake
// phase first, the login phase once the server has switched to it. The first byte picks the phase to
// start in and how the bytes are cut into deliveries; each delivery is handled in a bounded number of
// steps.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "UserInterface/Locale.h"
#include "UserInterface/NetworkKeys.h"
#include "UserInterface/network/AccountConnector.h"
#include "core/KeySettings.h"
#include "core/PythonUtils.h"
#include "tests/fake_peer/NetworkStreamTestAccess.h"
#include "tests/fuzz_support/ScriptSeams.h"

// The interpreter the handlers' arguments need is started once and never finalised.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpython3.11.so\n"; }

namespace {

PyObject* SetUpOnce() {
  static PyObject* handler = [] {
    Py_InitializeEx(0);
    CKeySettings::Instance().Set("locale_key_drel", "fuzzlocalekey-01");
    CKeySettings::Instance().Set("auth_key_string", "fuzzauthenticationkeystring-0032");
    Locale_SetNameAndPath("drel", "locale/drel");
    NetworkKeys_MakeClientKey();
    return fuzz_support::ScriptSeam(fuzz_support::EScriptSeam::LOGIN_HANDLER);
  }();
  return handler;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  PyObject* handler = SetUpOnce();
  const uint8_t control = data[0];
  ++data;
  --size;
  const size_t chunk = 1 + (control >> 2) * 8;

  CAccountConnector connector;
  connector.SetLoginInfo("fuzzid", "fuzzpassword");
  if (control & 2) connector.SetHandler(handler);
  // Online as after a completed connect, without a socket: received bytes go into the buffer directly.
  CNetworkStreamTestAccess::AttachConnectedSocket(connector, -1);
  CNetworkStreamTestAccess::RaiseConnected(connector);
  if (control & 1) {
    // The server's switch to the login phase, as if it had come first.
    const uint8_t phase[2] = {253, 10};
    CNetworkStreamTestAccess::FeedReceived(connector, phase, sizeof(phase));
    connector.Process();
  }
  for (size_t at = 0; at < size && connector.GetState() != CAccountConnector::STATE_OFFLINE; at += chunk) {
    const size_t n = std::min(chunk, size - at);
    if (!CNetworkStreamTestAccess::FeedReceived(connector, data + at, static_cast<int>(n))) break;
    for (size_t step = 0; step <= n + 1; ++step) connector.Process();
  }
  if (PyErr_Occurred()) PyErr_Clear();
  return 0;
}
