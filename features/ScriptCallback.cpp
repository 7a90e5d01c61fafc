/*
 * Lets the engine call methods of a script object without touching Python itself. The wrapper
 * holds a reference for as long as it lives, and Call turns the argument list into a tuple before
 * raising the method.
 */
#include "features/ScriptCallback.h"

#include "core/PythonUtils.h"

namespace {

class CPythonScriptCallback : public IScriptCallback {
 public:
  explicit CPythonScriptCallback(PyObject* object) : m_object(object) { Py_INCREF(m_object); }
  ~CPythonScriptCallback() override {
    // The interpreter may already be gone when a manager is torn down at the very end.
    if (Py_IsInitialized()) Py_DECREF(m_object);
  }

  void Call(const char* method, const std::vector<ScriptCallbackArg>& args) override {
    PyObject* tuple = PyTuple_New(Py_ssize_t(args.size()));
    if (!tuple) {
      PrintScriptError();
      return;
    }
    for (size_t i = 0; i < args.size(); ++i) {
      PyObject* item = nullptr;
      if (const int32_t* n = std::get_if<int32_t>(&args[i]))
        item = PyLong_FromLong(*n);
      else if (const float* f = std::get_if<float>(&args[i]))
        item = PyFloat_FromDouble(*f);
      else
        item = PyStringFromCodePage(std::get<std::string>(args[i]));
      if (!item) {
        Py_DECREF(tuple);
        PrintScriptError();
        return;
      }
      // The tuple takes over the item's reference, so the item is not released here; releasing the
      // tuple on a later failure frees it too.
      PyTuple_SET_ITEM(tuple, Py_ssize_t(i), item);
    }
    // Keeps the object alive through a callback that unregisters it.
    PyObject* object = m_object;
    // The local pointer matters as well: unregistering may destroy this wrapper, and m_object with
    // it, during the call.
    Py_INCREF(object);
    PyRaiseCallback(object, ScriptObjectTypeName(object).c_str(), method, tuple);
    Py_DECREF(object);
  }

 private:
  PyObject* m_object;
};

}  // namespace

ScriptCallbackPtr MakePythonScriptCallback(PyObject* object) {
  if (!object || object == Py_None) return nullptr;
  return std::make_shared<CPythonScriptCallback>(object);
}
