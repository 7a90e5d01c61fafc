// The script binding helpers, driven from Python test scripts through a small module "_binding" that
// hands script values to each helper and reports what it did.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/CodePage.h"
#include "core/PythonUtils.h"
#include "tests/TestPaths.h"
#include "tests/python_harness/PythonHarness.h"

namespace {

// Records what reaches the exception sender: the number of Send calls and a copy of the string as
// it stood at the latest one, which sender_state hands to the scripts.
class CountingSender : public IPythonExceptionSender {
 public:
  void Send() override {
    ++sends;
    lastSent = m_strExceptionString;
  }
  int sends = 0;
  std::string lastSent;
};

// It has static storage because the suite registers its address with the helpers, while
// sender_append and sender_state work on the same object.
CountingSender g_sender;

// (ok, value, error_pending) for the reader named by kind, applied to the tuple at index.
PyObject* Read(PyObject*, PyObject* args) {
  const char* kind;
  PyObject* tuple;
  int index;
  if (!PyArg_ParseTuple(args, "sO!i", &kind, &PyTuple_Type, &tuple, &index)) return nullptr;
  const std::string k = kind;
  bool ok = false;
  PyObject* value = nullptr;
  // The numeric outputs start at recognisable values, so a script can tell whether a failed read
  // left its output alone (12345 comes back) or wrote something to it.
  int32_t i32 = 12345;
  uint32_t u32 = 12345;
  uint8_t u8 = 123;
  uint16_t u16 = 12345;
  bool b = false;
  int64_t i64 = 12345;
  uint64_t u64 = 12345;
  float f = 1.5f;
  double d = 1.5;
  const char* text = nullptr;
  std::string copy;
  PyObject* object = nullptr;
  // The comma operator fixes the order: the reader stores its output before the Python value is
  // made from it. The value is built on failure too.
  if (k == "int") ok = TupleArgInt(tuple, index, &i32), value = PyLong_FromLong(i32);
  else if (k == "long") ok = TupleArgLong(tuple, index, &i32), value = PyLong_FromLong(i32);
  else if (k == "byte") ok = TupleArgByte(tuple, index, &u8), value = PyLong_FromLong(u8);
  else if (k == "word") ok = TupleArgWord(tuple, index, &u16), value = PyLong_FromLong(u16);
  else if (k == "bool") ok = TupleArgBool(tuple, index, &b), value = PyBool_FromLong(b);
  else if (k == "uint") ok = TupleArgUInt(tuple, index, &u32), value = PyLong_FromUnsignedLong(u32);
  else if (k == "uinttoint") ok = TupleArgUIntToInt(tuple, index, &i32), value = PyLong_FromLong(i32);
  else if (k == "coordinate")
    ok = TupleArgCoordinate(tuple, index, &i32), value = PyLong_FromLong(i32);
  else if (k == "int64") ok = TupleArgInt64(tuple, index, &i64), value = PyLong_FromLongLong(i64);
  else if (k == "uint64") ok = TupleArgUInt64(tuple, index, &u64), value = PyLong_FromUnsignedLongLong(u64);
  else if (k == "float") ok = TupleArgFloat(tuple, index, &f), value = PyFloat_FromDouble(f);
  else if (k == "double") ok = TupleArgDouble(tuple, index, &d), value = PyFloat_FromDouble(d);
  else if (k == "string") {
    ok = TupleArgString(tuple, index, &text);
    // Returning bytes shows the script the exact encoding the reader produced. This form ends at
    // the first zero byte, and a failed read gives None.
    value = ok ? PyBytes_FromString(text) : (Py_INCREF(Py_None), Py_None);
  } else if (k == "string_copy") {
    ok = TupleArgString(tuple, index, &copy);
    // The explicit length keeps any zero bytes inside the copied text, unlike the pointer form
    // above.
    value = ok ? PyBytes_FromStringAndSize(copy.data(), static_cast<Py_ssize_t>(copy.size()))
               : (Py_INCREF(Py_None), Py_None);
  } else if (k == "object") {
    ok = TupleArgObject(tuple, index, &object);
    // The "N" in the final Py_BuildValue consumes a reference, so the object, or None, gets an
    // extra one first.
    value = ok ? (Py_INCREF(object), object) : (Py_INCREF(Py_None), Py_None);
  } else {
    PyErr_SetString(PyExc_ValueError, kind);
    return nullptr;
  }
  // Capture the pending error before building the result, which would otherwise trip over it.
  const bool pending = PyErr_Occurred() != nullptr;
  PyErr_Clear();
  // "N" takes over the reference to value, while "O" adds its own to the shared True and False
  // objects.
  return Py_BuildValue("(ONO)", ok ? Py_True : Py_False, value, pending ? Py_True : Py_False);
}

// The argument is evaluated before the body runs, so callers can test PyErr_Occurred in the call
// and have the error cleared afterwards. Without the clearing, their result would be returned with
// an exception still set, which Python rejects. The returned object is borrowed, hence "O" in the
// callers' formats.
PyObject* Pending(bool pending) {
  PyErr_Clear();
  return pending ? Py_True : Py_False;
}

// (ok, result, error_pending) of PyCallMethod / PyCallMethodByNameObject.
PyObject* CallMethod(PyObject*, PyObject* args) {
  PyObject *object, *name, *callArgs;
  if (!PyArg_ParseTuple(args, "OUO!", &object, &name, &PyTuple_Type, &callArgs)) return nullptr;
  Py_INCREF(callArgs);  // the helper takes this reference over
  PyObject* result = nullptr;
  bool ok;
  // A name starting with "@" is looked up as a name object.
  if (PyUnicode_AsUTF8(name)[0] == '@') {
    // "@OnRun" is looked up as "OnRun". The substring is a new reference, released here after the
    // call, unlike the argument tuple, which is handed over.
    PyObject* nameObject = PyUnicode_Substring(name, 1, PY_SSIZE_T_MAX);
    ok = PyCallMethodByNameObject(object, nameObject, callArgs, &result);
    Py_DECREF(nameObject);
  } else {
    ok = PyCallMethod(object, PyUnicode_AsUTF8(name), callArgs, &result);
  }
  PyObject* pending = Pending(PyErr_Occurred() != nullptr);
  // "N" passes the result's reference on to the tuple; a null result is reported as None.
  return Py_BuildValue("(ONO)", ok ? Py_True : Py_False, result ? result : (Py_INCREF(Py_None), Py_None), pending);
}

PyObject* CallMethodNoResult(PyObject*, PyObject* args) {
  PyObject *object, *callArgs;
  const char* name;
  if (!PyArg_ParseTuple(args, "OsO!", &object, &name, &PyTuple_Type, &callArgs)) return nullptr;
  Py_INCREF(callArgs);
  // A script cannot pass a null pointer, so None as the owner selects the null case.
  const bool ok = PyCallMethodNoResult(object == Py_None ? nullptr : object, name, callArgs);
  PyObject* pending = Pending(PyErr_Occurred() != nullptr);
  return Py_BuildValue("(OO)", ok ? Py_True : Py_False, pending);
}

PyObject* CallMethodInt(PyObject*, PyObject* args) {
  PyObject *object, *callArgs;
  const char* name;
  if (!PyArg_ParseTuple(args, "OsO!", &object, &name, &PyTuple_Type, &callArgs)) return nullptr;
  Py_INCREF(callArgs);
  // The start value of -7 reveals whether a failed call still wrote to the output.
  int32_t value = -7;
  const bool ok = PyCallMethodInt(object, name, callArgs, &value);
  PyObject* pending = Pending(PyErr_Occurred() != nullptr);
  return Py_BuildValue("(OiO)", ok ? Py_True : Py_False, value, pending);
}

PyObject* CallMethodBool(PyObject*, PyObject* args) {
  PyObject *object, *callArgs;
  const char* name;
  if (!PyArg_ParseTuple(args, "OsO!", &object, &name, &PyTuple_Type, &callArgs)) return nullptr;
  Py_INCREF(callArgs);
  // False is also the start value, so a script needs the first item of the result to tell a failed
  // call from a method that returned False.
  bool value = false;
  const bool ok = PyCallMethodBool(object, name, callArgs, &value);
  PyObject* pending = Pending(PyErr_Occurred() != nullptr);
  return Py_BuildValue("(OOO)", ok ? Py_True : Py_False, value ? Py_True : Py_False, pending);
}

PyObject* CallObject(PyObject*, PyObject* args) {
  PyObject *callable, *callArgs;
  if (!PyArg_ParseTuple(args, "OO!", &callable, &PyTuple_Type, &callArgs)) return nullptr;
  // Both the callable and its arguments are handed over to PyCallObject, and PyArg_ParseTuple only
  // lent them, so each needs an extra reference. None serves as a non-null owner; the null owner
  // has its own test below.
  Py_INCREF(callable);
  Py_INCREF(callArgs);
  PyObject* result = nullptr;
  const bool ok = PyCallObject(Py_None, callable, callArgs, &result);
  PyObject* pending = Pending(PyErr_Occurred() != nullptr);
  return Py_BuildValue("(ONO)", ok ? Py_True : Py_False, result ? result : (Py_INCREF(Py_None), Py_None), pending);
}

PyObject* RaiseBad(PyObject*, PyObject*) { return PyRaiseBadArgument(); }

PyObject* RaiseFormatted(PyObject*, PyObject* args) {
  const char* text;
  if (!TupleArgString(args, 0, &text)) return PyRaiseFormatted();
  // Passing the text through "%s" keeps percent signs in it from being read as conversions. An
  // unreadable argument takes the overload without a message instead.
  return PyRaiseFormatted("%s", text);
}

// Differs from StrictInt only in how a failed read is reported, which lets the scripts compare
// PyRaiseFormatted without a message to PyRaiseBadArgument on the same input.
PyObject* QuietInt(PyObject*, PyObject* args) {
  int32_t value;
  if (!TupleArgInt(args, 0, &value)) return PyRaiseFormatted();
  return PyLong_FromLong(value);
}

PyObject* StrictInt(PyObject*, PyObject* args) {
  int32_t value;
  if (!TupleArgInt(args, 0, &value)) return PyRaiseBadArgument();
  return PyLong_FromLong(value);
}

// All 64 bits set is 18446744073709551615, beyond the signed range, so a conversion through a
// signed type would show up as -1.
PyObject* MaxUInt64(PyObject*, PyObject*) { return PyMakeUInt64(~0ull); }

PyObject* FromCodePage(PyObject*, PyObject* args) {
  const char* data;
  Py_ssize_t size;
  // "y#" accepts bytes together with their length, so zero bytes and malformed sequences reach the
  // decoder unchanged.
  if (!PyArg_ParseTuple(args, "y#", &data, &size)) return nullptr;
  return PyStringFromCodePage(data, static_cast<size_t>(size));
}

PyObject* SetCodePage(PyObject*, PyObject* args) {
  uint32_t codePage;
  if (!TupleArgUInt(args, 0, &codePage)) return PyRaiseBadArgument();
  // The change stays in force for the rest of the running script; the fixture's SetUp selects 949
  // again before the next test.
  SetActiveCodePage(codePage);
  return PyReturnNone();
}

PyObject* SenderAppend(PyObject*, PyObject* args) {
  std::string text;
  // The string is copied out of the argument first; one that cannot be read registers nothing.
  if (TupleArgString(args, 0, &text)) g_sender.RegisterExceptionString(text.c_str());
  return PyReturnNone();
}

PyObject* SenderState(PyObject*, PyObject*) {
  return Py_BuildValue("(is)", g_sender.sends, g_sender.lastSent.c_str());
}

// The names on the left are what the scripts call on _binding. The all-null entry marks the end of
// the table and has to stay last.
PyMethodDef g_methods[] = {
    {"read", Read, METH_VARARGS, nullptr},
    {"call_method", CallMethod, METH_VARARGS, nullptr},
    {"call_method_no_result", CallMethodNoResult, METH_VARARGS, nullptr},
    {"call_method_int", CallMethodInt, METH_VARARGS, nullptr},
    {"call_method_bool", CallMethodBool, METH_VARARGS, nullptr},
    {"call_object", CallObject, METH_VARARGS, nullptr},
    {"raise_bad", RaiseBad, METH_VARARGS, nullptr},
    {"raise_formatted", RaiseFormatted, METH_VARARGS, nullptr},
    {"quiet_int", QuietInt, METH_VARARGS, nullptr},
    {"strict_int", StrictInt, METH_VARARGS, nullptr},
    {"max_uint64", MaxUInt64, METH_VARARGS, nullptr},
    {"from_code_page", FromCodePage, METH_VARARGS, nullptr},
    {"set_code_page", SetCodePage, METH_VARARGS, nullptr},
    {"sender_append", SenderAppend, METH_VARARGS, nullptr},
    {"sender_state", SenderState, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// A size of -1 says that the module keeps its state in C globals, here g_sender, and not in memory
// of its own.
PyModuleDef g_module = {PyModuleDef_HEAD_INIT, "_binding", nullptr, -1, g_methods, nullptr, nullptr, nullptr, nullptr};

std::string ScriptPath(const char* name) {
  return (std::filesystem::path(QV_HARNESS_SCRIPTS_DIR) / name).string();
}

// Prepares the interpreter and modules once for all tests of the suite, and the code page anew for
// each one.
class PythonUtilsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The interpreter has to be running before modules are registered, and registration has to
    // come before the scripts run, since they work through _binding.
    PythonHarnessInitialize();
    ASSERT_NE(PyRegisterEngineModule(&g_module), nullptr);
    ASSERT_NE(RegisterProfilerModule(), nullptr);
    SetPythonExceptionSender(&g_sender);
  }
  void SetUp() override { SetActiveCodePage(949); }
};

// The checks themselves are in the Python file; if one fails, its traceback becomes the message of
// this gtest failure. The next two tests work the same way.
TEST_F(PythonUtilsTest, ArgumentReaders) { EXPECT_TRUE(RunPythonTestScript(ScriptPath("binding_readers.py"))); }

TEST_F(PythonUtilsTest, ResultsAndFailures) { EXPECT_TRUE(RunPythonTestScript(ScriptPath("binding_results.py"))); }

TEST_F(PythonUtilsTest, EventCalls) { EXPECT_TRUE(RunPythonTestScript(ScriptPath("binding_calls.py"))); }

TEST_F(PythonUtilsTest, NullOwnerReleasesWhatWasHandedOverAndFails) {
  PyObject* args = Py_BuildValue("(i)", 1);
  PyObject* globals = PyDict_New();
  PyObject* callable = PyRun_String("lambda x: x", Py_eval_input, globals, globals);
  // The lambda holds its own reference to its globals, so this one can go.
  Py_DECREF(globals);
  ASSERT_NE(callable, nullptr);
  // These extra references are the ones to be handed over. The test keeps its own, so both objects
  // survive the calls and their counts can still be read.
  Py_INCREF(args);
  Py_INCREF(callable);
  const Py_ssize_t argsBefore = Py_REFCNT(args);
  const Py_ssize_t callableBefore = Py_REFCNT(callable);
  EXPECT_FALSE(PyCallMethodNoResult(nullptr, "anything", args));
  // The count goes from 2 to 1: the helper must release the tuple even though it had no owner to
  // call.
  EXPECT_EQ(Py_REFCNT(args), argsBefore - 1);

  // The first call consumed the reference it was given, so the second one needs a new one,
  // bringing the count back to argsBefore.
  Py_INCREF(args);
  PyObject* result = nullptr;
  EXPECT_FALSE(PyCallObject(nullptr, callable, args, &result));
  EXPECT_EQ(result, nullptr);
  // The tuple and the callable must each lose exactly the one reference handed over, on this
  // failing path as well.
  EXPECT_EQ(Py_REFCNT(args), argsBefore - 1);
  EXPECT_EQ(Py_REFCNT(callable), callableBefore - 1);
  EXPECT_FALSE(PyErr_Occurred());
  Py_DECREF(callable);
  Py_DECREF(args);
}

// A module function may hold every pointer it read from its arguments until it returns, however many.
TEST_F(PythonUtilsTest, StringPointersLastWhileTheirTupleLives) {
  constexpr int kCount = 200;
  PyObject* tuple = PyTuple_New(kCount);
  std::vector<std::string> expected;
  for (int i = 0; i < kCount; ++i) {
    // The texts run from "text-1000" to "text-1199" and are all different, so a pointer whose
    // storage was reused for a later string would fail the comparison below.
    expected.push_back("text-" + std::to_string(1000 + i));
    // PyTuple_SET_ITEM takes over the new string's reference, so there is nothing to release here.
    PyTuple_SET_ITEM(tuple, i, PyUnicode_FromString(expected.back().c_str()));
  }
  std::vector<const char*> pointers(kCount, nullptr);
  for (int i = 0; i < kCount; ++i) ASSERT_TRUE(TupleArgString(tuple, i, &pointers[i]));
  const char* again = nullptr;
  ASSERT_TRUE(TupleArgString(tuple, 0, &again));
  EXPECT_EQ(again, pointers[0]);  // read twice, encoded once
  for (int i = 0; i < kCount; ++i) EXPECT_STREQ(pointers[i], expected[i].c_str()) << i;

  // Once the tuple is gone the encodings go with it: its strings are not kept alive.
  PyObject* text = PyUnicode_FromString("kept by the test");
  PyObject* single = PyTuple_Pack(1, text);
  // Two references are counted: the test's own and the one PyTuple_Pack took for single.
  const Py_ssize_t held = Py_REFCNT(text);
  ASSERT_TRUE(TupleArgString(single, 0, &again));
  EXPECT_STREQ(again, "kept by the test");
  Py_DECREF(single);
  // With both tuples given up, the addresses in pointers and again must no longer be read.
  Py_DECREF(tuple);
  PyObject* later = PyTuple_Pack(1, text);
  ASSERT_TRUE(TupleArgString(later, 0, &again));  // a later read releases the finished tuples
  // The count must again be two, now from the test and later. If the reader still held on to
  // single, it would be three.
  EXPECT_EQ(Py_REFCNT(text), held);
  EXPECT_FALSE(PyErr_Occurred());
  Py_DECREF(later);
  Py_DECREF(text);
}

}  // namespace
