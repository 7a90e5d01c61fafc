// The script module "cpsm", driven from a Python test script over a recording stand-in of the race
// manager and the effect, projectile and sound registries. A helper module lets the script create races,
// make race scripts or the first wait weight fail, and read the calls made so far.
#include <gtest/gtest.h>

#include <string>

#include "core/PythonUtils.h"
#include "player/PythonPlayerMotionSets.h"
#include "player/tests/MotionSetRecorder.h"
#include "tests/TestPaths.h"
#include "tests/python_harness/PythonHarness.h"

namespace motion_sets_module_test {

player_test::CMotionSetRecorder g_recorder;

// Every call since the last one as a list of tuples (name, arguments...).
PyObject* Calls(PyObject*, PyObject*) {
  PyObject* list = PyList_New(0);
  for (const auto& call : g_recorder.TakeCalls()) {
    PyObject* tuple = PyTuple_New(Py_ssize_t(call.args.size() + 1));
    PyTuple_SET_ITEM(tuple, 0, PyUnicode_FromString(call.name.c_str()));
    for (size_t i = 0; i < call.args.size(); ++i) {
      const auto& arg = call.args[i];
      PyObject* item = std::holds_alternative<int64_t>(arg)
                           ? PyLong_FromLongLong(std::get<int64_t>(arg))
                           : PyUnicode_FromString(std::get<std::string>(arg).c_str());
      PyTuple_SET_ITEM(tuple, Py_ssize_t(i + 1), item);
    }
    PyList_Append(list, tuple);
    Py_DECREF(tuple);
  }
  return list;
}

PyObject* AddRaces(PyObject*, PyObject* args) {
  for (Py_ssize_t i = 0; i < PyTuple_Size(args); ++i) {
    int32_t race = 0;
    if (!TupleArgInt(args, int(i), &race)) return PyRaiseBadArgument();
    g_recorder.AddRace(uint32_t(race));
  }
  return PyReturnNone();
}

PyObject* FailScript(PyObject*, PyObject* args) {
  std::string script;
  if (!TupleArgString(args, 0, &script)) return PyRaiseBadArgument();
  g_recorder.FailScript(script);
  return PyReturnNone();
}

PyObject* FailWeight(PyObject*, PyObject* args) {
  int32_t fail = 0;
  if (!TupleArgInt(args, 0, &fail)) return PyRaiseBadArgument();
  g_recorder.FailWeight(fail != 0);
  return PyReturnNone();
}

PyObject* Reset(PyObject*, PyObject*) {
  g_recorder.Reset();
  return PyReturnNone();
}

PyMethodDef g_methods[] = {
    {"calls", Calls, METH_VARARGS, nullptr},
    {"add_races", AddRaces, METH_VARARGS, nullptr},
    {"fail_script", FailScript, METH_VARARGS, nullptr},
    {"fail_weight", FailWeight, METH_VARARGS, nullptr},
    {"reset", Reset, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};
PyModuleDef g_module = {
    PyModuleDef_HEAD_INIT, "motionsets", nullptr, -1, g_methods, nullptr, nullptr, nullptr, nullptr};

TEST(PlayerMotionSetsModule, Script) {
  PythonHarnessInitialize();
  ASSERT_NE(initcpsm(), nullptr);
  ASSERT_NE(PyRegisterEngineModule(&g_module), nullptr);
  SetPlayerMotionSetServices(&g_recorder);
  EXPECT_TRUE(RunPythonTestScript(std::string(QV_PLAYER_TEST_SCRIPTS) + "/cpsm_module_test.py"));
  SetPlayerMotionSetServices(nullptr);
  g_recorder.Reset();
}

}  // namespace motion_sets_module_test
