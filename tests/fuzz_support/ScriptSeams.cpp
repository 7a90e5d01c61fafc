#include "tests/fuzz_support/ScriptSeams.h"

#include <cstdio>
#include <cstdlib>

namespace fuzz_support {

namespace {

// Every seam, with the callbacks it defines and what each returns, in one table in the order of
// EScriptSeam, under the name its lines on stderr give it. The game window's are
// the callbacks the server's commands raise on it; the command window adds the scripts' command parser,
// which leaves every command to the stream (False: not handled). The login handler's are those the
// game's login scripts define; the channel-state handler's, the one the checker calls.
constexpr char kSeams[] = R"(
import sys

COMMAND_CALLBACKS = (
    'Gift_Show', 'BINARY_Cube_Open', 'BINARY_Cube_Close', 'BINARY_Cube_UpdateInfo', 'BINARY_Cube_Succeed',
    'BINARY_Cube_Failed', 'BINARY_Cube_ResultList', 'BINARY_Cube_MaterialInfo',
    'BINARY_BettingGuildWar_UpdateObserverCount', 'BINARY_BettingGuildWar_SetObserverMode',
    'OnMobileAuthority', 'OnMessengerAddFriendQuestion', 'OnBlockMode', 'GlobalChatStatus')

SEAMS = (
    ('game window', [(name, None) for name in COMMAND_CALLBACKS]),
    ('game window', [('BINARY_ServerCommand_Run', False)] + [(name, None) for name in COMMAND_CALLBACKS]),
    ('login handler', [(name, None) for name in ('OnConnectFailure', 'OnLoginFailure', 'OnHandShake',
                                                 'OnLoginStart')]),
    ('channel state handler', [('NotifyChannelState', None)]),
)

heard = set()

def callback(seam, name, result):
    def call(self, *args):
        if (seam, name) not in heard:
            heard.add((seam, name))
            sys.stderr.write('the %s heard %s\n' % (seam, name))
        return result
    return call

def make(index):
    seam, callbacks = SEAMS[index]
    methods = {name: callback(seam, name, result) for name, result in callbacks}
    return type('Seam', (), methods)()

objects = [make(index) for index in range(len(SEAMS))]
)";

PyObject* MakeSeams() {
  PyObject* globals = PyDict_New();
  PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
  PyObject* done = PyRun_String(kSeams, Py_file_input, globals, globals);
  if (!done) {
    PyErr_Print();
    std::abort();
  }
  Py_DECREF(done);
  PyObject* objects = PyDict_GetItemString(globals, "objects");
  Py_XINCREF(objects);
  Py_DECREF(globals);
  return objects;
}

}  // namespace

PyObject* ScriptSeam(EScriptSeam seam) {
  static PyObject* const objects = MakeSeams();
  PyObject* object = PyList_GetItem(objects, static_cast<Py_ssize_t>(seam));
  if (!object) std::abort();
  return object;
}

}  // namespace fuzz_support
