#pragma once
// The script objects the fuzz targets hand to the game's network objects where the game's scripts would
// hand theirs: the stream's handler and phase windows, the account connector's handler, the channel-state
// checker's handler. Each answers only the callbacks it defines, as the game's scripts' objects do: a
// callback it lacks is not handled, so the caller's own way for a missing method is taken, where an object
// answering every name would take every call (and a server command answered by None would never reach
// the stream's own command handler). The stream and the connectors build every callback's arguments
// before they look for the method, so those are built either way.
//
// Each callback says on stderr the first time it is heard ("the game window heard Gift_Show"), so a
// replay of an input shows which callbacks it reached.
#include <Python.h>

namespace fuzz_support {

enum class EScriptSeam {
  GAME_WINDOW,            // the stream's handler and phase windows, in the game phase
  SERVER_COMMAND_WINDOW,  // the game window as the server's commands find it, with the scripts' parser
  LOGIN_HANDLER,          // the account connector's handler
  CHANNEL_STATE_HANDLER,  // the channel-state checker's handler
};

// The seam's object (borrowed: it lives as long as the process). The interpreter must be running.
PyObject* ScriptSeam(EScriptSeam seam);

}  // namespace fuzz_support
