// Answers of a server to the channel-state request, read by the state checker, which tells its script
// handler the state of each channel it asked for. The first byte gives the number of channels asked
// for and how the bytes are cut into deliveries.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "UserInterface/ServerStateChecker.h"
#include "tests/fake_peer/NetworkStreamTestAccess.h"
#include "tests/fuzz_support/ScriptSeams.h"

// The interpreter the handler's arguments need is started once and never finalised.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpython3.11.so\n"; }

class CServerStateCheckerTestAccess {
 public:
  static CNetworkStream& Stream(CServerStateChecker& checker) { return checker.m_stream; }
};

namespace {

PyObject* SetUpOnce() {
  static PyObject* handler = [] {
    Py_InitializeEx(0);
    return fuzz_support::ScriptSeam(fuzz_support::EScriptSeam::CHANNEL_STATE_HANDLER);
  }();
  return handler;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  PyObject* handler = SetUpOnce();
  const uint8_t control = data[0];
  ++data;
  --size;
  CServerStateChecker checker;
  checker.Create(handler);
  // Channels on ports 13000, 13001, ... as the script adds them.
  const int channels = control & 7;
  for (int i = 0; i < channels; ++i) checker.AddChannel(i + 1, "127.0.0.1", 13000 + i);
  CNetworkStream& stream = CServerStateCheckerTestAccess::Stream(checker);
  stream.SetRecvBufferSize(1024);
  stream.SetSendBufferSize(1024);
  CNetworkStreamTestAccess::AttachConnectedSocket(stream, -1);
  const size_t chunk = 1 + (control >> 3) * 4;
  for (size_t at = 0; at < size; at += chunk) {
    const size_t n = std::min(chunk, size - at);
    if (!CNetworkStreamTestAccess::FeedReceived(stream, data + at, static_cast<int>(n))) break;
    checker.Update();
  }
  checker.Create(nullptr);
  if (PyErr_Occurred()) PyErr_Clear();
  return 0;
}
