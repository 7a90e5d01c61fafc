#pragma once
// A script object the engine calls back by method name, with an argument list of numbers and texts. The
// managers hold their handlers through this interface; the script modules hand them script objects
// wrapped in CPythonScriptCallback, which keeps a counted reference to the object.
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

// An integer ("i"), a real ("f") or a narrow text in the locale's code page ("s").
using ScriptCallbackArg = std::variant<int32_t, float, std::string>;

class IScriptCallback {
 public:
  virtual ~IScriptCallback() = default;
  // A missing method is no error; a method that raises has its error printed, never propagated.
  virtual void Call(const char* method, const std::vector<ScriptCallbackArg>& args) = 0;
};

using ScriptCallbackPtr = std::shared_ptr<IScriptCallback>;

typedef struct _object PyObject;

// Null for a null object or None: the handler is then unset.
ScriptCallbackPtr MakePythonScriptCallback(PyObject* object);
