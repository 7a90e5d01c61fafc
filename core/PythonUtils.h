#pragma once
// Helpers every engine module exposed to the embedded script runtime is written against: typed readers
// of the positional argument tuple, the ways of failing a call, None results, and calls of named methods
// on script objects (the engine raising events in the scripts).
//
// Readers succeed only for an item of the right type (int for the integer readers, bool included; int
// or float for the float readers; str or bytes for the string reader). Otherwise, and for an index
// outside the tuple, they return false, leave the out value unchanged and leave no script error pending.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <set>
#include <string>

bool TupleArgInt(PyObject* tuple, int index, int32_t* out);
bool TupleArgLong(PyObject* tuple, int index, int32_t* out);
bool TupleArgByte(PyObject* tuple, int index, uint8_t* out);
bool TupleArgWord(PyObject* tuple, int index, uint16_t* out);
bool TupleArgBool(PyObject* tuple, int index, bool* out);
bool TupleArgUInt(PyObject* tuple, int index, uint32_t* out);
bool TupleArgUIntToInt(PyObject* tuple, int index, int32_t* out);
bool TupleArgInt64(PyObject* tuple, int index, int64_t* out);
// A whole number of pixels (a position, an offset, a size) held to the interface's bound
// (`HoldScreenCoordinate`): however large the int, it reads as the end it lies beyond, never wrapped.
bool TupleArgCoordinate(PyObject* tuple, int index, int32_t* out);
bool TupleArgUInt64(PyObject* tuple, int index, uint64_t* out);
bool TupleArgFloat(PyObject* tuple, int index, float* out);
bool TupleArgDouble(PyObject* tuple, int index, double* out);
// A str item is encoded to the active code page, a bytes item taken as it is. The pointer form stays
// valid while the tuple lives, however many strings are read; use the string form where the text is
// kept beyond that.
bool TupleArgString(PyObject* tuple, int index, const char** out);
bool TupleArgString(PyObject* tuple, int index, std::string* out);
// The item itself, borrowed.
bool TupleArgObject(PyObject* tuple, int index, PyObject** out);

// None with a new reference.
PyObject* PyReturnNone();
// Drops one reference to None.
void PyReleaseNone();
// Fails the call with TypeError "bad argument type for built-in operation"; returns null.
PyObject* PyRaiseBadArgument();
// Without a format: clears any pending script error and returns None, so the call returns None quietly.
// With one: fails the call with a RuntimeError of the formatted text (cut to 512 characters); returns
// null.
PyObject* PyRaiseFormatted(const char* format = nullptr, ...) __attribute__((format(printf, 1, 2)));
PyObject* PyMakeUInt64(uint64_t value);
// A script str from narrow text in the active code page. Bytes the code page cannot decode come through
// as surrogate escapes, so the text survives the way back through TupleArgString unchanged.
PyObject* PyStringFromCodePage(const char* text, size_t length);
PyObject* PyStringFromCodePage(const std::string& text);

// Creates an engine module and places it in sys.modules under its name. Returns a borrowed reference,
// or null with the error printed (PrintScriptError).
PyObject* PyRegisterEngineModule(PyModuleDef* definition);

// The text of the pending script error (type, value and traceback as the standard formatting gives
// them); the error is cleared. With `raisedIn`, also the script function that raised it (its code
// object, null when the error has no frame), to tell errors apart by.
std::string FetchScriptErrorText(const void** raisedIn = nullptr);
// Writes the pending script error, as FetchScriptErrorText gives it, to the error log (one entry of its
// lines) and, when the scripts replaced sys.stderr with a stream of their own, to that stream too; the
// error is cleared. What the engine does where a script error ends a call it made.
void PrintScriptError();

// Receives the text of script errors raised during event calls.
class IPythonExceptionSender {
 public:
  virtual void Send() = 0;
  virtual ~IPythonExceptionSender() = default;

  void Clear() { m_strExceptionString.clear(); }
  void RegisterExceptionString(const char* text) { m_strExceptionString += text; }

 protected:
  std::string m_strExceptionString;
};

// The process's sender: it collects the text and sends it nowhere.
class CPythonExceptionSender : public IPythonExceptionSender {
 public:
  void Send() override {}

 private:
  std::set<uint32_t> m_sentExceptionCRCs;  // never filled
};

void SetPythonExceptionSender(IPythonExceptionSender* sender);

// Calls the named method of a script object. Every call takes ownership of the argument tuple (it is
// released in every case). A missing method is ignored (false, no error pending); a method that raises
// has its traceback printed (PrintScriptError) and the sender notified (false). On success the result is a
// new reference.
bool PyCallMethod(PyObject* object, const char* name, PyObject* args, PyObject** result);
bool PyCallMethodByNameObject(PyObject* object, PyObject* name, PyObject* args, PyObject** result);
bool PyCallMethodNoResult(PyObject* object, const char* name, PyObject* args);
bool PyCallMethodByNameObjectNoResult(PyObject* object, PyObject* name, PyObject* args);
// True with the result's integer value when it is a number.
bool PyCallMethodInt(PyObject* object, const char* name, PyObject* args, int32_t* out);
// True on success; *out is whether a number result is non-zero, true for any other result.
bool PyCallMethodBool(PyObject* object, const char* name, PyObject* args, bool* out);
// Callbacks the engine raises for the scripts to answer, on the objects they registered for it (the
// network's handlers and phase windows, the player's game window, the features' script objects). A
// callback that the object does not define, or raised where no object is registered, is unanswered: the
// record keeps "<method> on <holder>" and the error log names it the first time, with the words "No script
// answers". Main thread only.
std::set<std::string>& UnansweredCallbacks();
void NoteUnansweredCallback(const char* method, const char* holder);
// Whether the scripts are there to answer (from the start script's run to its end): a callback raised
// where no object is registered is unanswered only then, not while the engine sets itself up before them.
void SetScriptsAnswerCallbacks(bool answering);
bool ScriptsAnswerCallbacks();
// Calls the named method of the object the scripts registered as the holder (null: none registered), as
// PyCallMethodNoResult does; a method the object lacks, or a missing object, is noted unanswered. Takes
// args.
bool PyRaiseCallback(PyObject* object, const char* holder, const char* method, PyObject* args);
// The name of an object's type, for naming the holder of a callback it does not answer.
std::string ScriptObjectTypeName(PyObject* object);
// Calls a callable; the callable's reference and the tuple are taken over. The owner only has to be
// present.
bool PyCallObject(PyObject* owner, PyObject* callable, PyObject* args, PyObject** result);
bool PyCallObjectNoResult(PyObject* owner, PyObject* callable, PyObject* args);

// Registers the module "profiler" (Push and Pop, which do nothing).
PyObject* RegisterProfilerModule();
