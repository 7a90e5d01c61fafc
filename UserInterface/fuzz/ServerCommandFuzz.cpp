// Commands the server sends in chat lines, one a line, through the game stream's command interpreter. The
// first byte says whether the game window is there to be told (with the scripts' command parser, which
// leaves each command to the interpreter, and the callbacks the commands raise).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "UserInterface/NetworkGameLayer.h"
#include "UserInterface/QuitMessage.h"
#include "UserInterface/network/PythonNetworkStream.h"
#include "core/PythonUtils.h"
#include "tests/fuzz_support/ScriptSeams.h"

// The interpreter is started once and never finalised.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpython3.11.so\n"; }

namespace {

PyObject* SetUpOnce() {
  static PyObject* window = [] {
    Py_InitializeEx(0);
    return fuzz_support::ScriptSeam(fuzz_support::EScriptSeam::SERVER_COMMAND_WINDOW);
  }();
  return window;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 16384) return 0;
  PyObject* window = SetUpOnce();
  static CPythonNetworkStream* stream = new CPythonNetworkStream();
  stream->SetPhaseWindow(CPythonNetworkStream::PHASE_WINDOW_GAME, (data[0] & 1) ? window : nullptr);
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  for (size_t at = 0; at <= text.size();) {
    size_t end = text.find_first_of(std::string("\n\0", 2), at);
    if (end == std::string::npos) end = text.size();
    stream->ServerCommand(text.substr(at, end - at).c_str());
    if (PyErr_Occurred()) PyErr_Clear();
    at = end + 1;
  }
  stream->ClearPhaseWindow(CPythonNetworkStream::PHASE_WINDOW_GAME, window);
  ClearQuitMessage();
  return 0;
}
