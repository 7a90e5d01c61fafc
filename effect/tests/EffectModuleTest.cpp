// The script modules "effect" and "fly", driven from a Python test script over real managers, a selected
// character stand-in and a clock moved by hand.
#include <gtest/gtest.h>

#include "core/PythonUtils.h"
#include "effect/EffectInstance.h"
#include "effect/EffectManager.h"
#include "effect/FlyTarget.h"
#include "effect/FlyingManager.h"
#include "effect/PythonEffectModule.h"
#include "effect/SelectedCharacter.h"
#include "effect/tests/EffectFiles.h"
#include "effect/tests/EffectTestSupport.h"
#include "tests/TestPaths.h"
#include "tests/python_harness/PythonHarness.h"

// The interpreter keeps its process-long allocations until exit.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpython3.11.so\n"; }

namespace {

// One character, selected or not, installed for its lifetime.
class CTestSelectedCharacter : public ISelectedCharacter {
 public:
  CTestSelectedCharacter() { SetSelectedCharacter(this); }
  ~CTestSelectedCharacter() override {
    // Uninstalls itself only while it is still the installed one, so that a character installed
    // later keeps its place.
    if (GetSelectedCharacter() == this) SetSelectedCharacter(nullptr);
  }
  CTestSelectedCharacter(const CTestSelectedCharacter&) = delete;
  CTestSelectedCharacter& operator=(const CTestSelectedCharacter&) = delete;
  void Select(const Vector3& position) {
    m_position = position;
    m_selected = true;
  }
  void Unselect() { m_selected = false; }
  // Without a selection the caller's position is left untouched, so the return value has to be
  // looked at first.
  bool GetSelectedPixelPosition(Vector3* position) override {
    if (m_selected) *position = m_position;
    return m_selected;
  }

 private:
  Vector3 m_position;
  bool m_selected = false;
};

// Members are built from top to bottom and destroyed in reverse: the files and the clock exist
// before the managers and outlive them. The constructors do the installing where something has to
// be reachable globally, as the character does.
struct SModuleWorld {
  SEffectFiles files;
  CTestEffectClock clock;
  CEffectManager effects;
  CFlyingManager flying;
  CTestSelectedCharacter character;
};
// The functions below get no context from Python, so they reach the world through this pointer. It
// is set at the end of SetUp and cleared at the start of TearDown, and they may be called only in
// between.
SModuleWorld* g_world = nullptr;

// Takes x, y and z as three floats. All three are read before the character changes, so a bad
// argument raises an error and leaves the selection as it was.
PyObject* Select(PyObject*, PyObject* args) {
  Vector3 p;
  if (!TupleArgFloat(args, 0, &p.x) || !TupleArgFloat(args, 1, &p.y) || !TupleArgFloat(args, 2, &p.z))
    return PyRaiseBadArgument();
  g_world->character.Select(p);
  return PyReturnNone();
}
PyObject* Unselect(PyObject*, PyObject*) {
  g_world->character.Unselect();
  return PyReturnNone();
}
PyObject* Count(PyObject*, PyObject*) { return PyLong_FromSize_t(g_world->effects.GetInstanceCount()); }
PyObject* Registered(PyObject*, PyObject*) { return PyLong_FromSize_t(g_world->effects.GetRegisteredCount()); }
// Gives the translation row of the world matrix as a tuple, or None when no instance has the
// index. A script can thus tell an effect that has ended from one standing at the origin.
PyObject* Position(PyObject*, PyObject* args) {
  int32_t index = 0;
  if (!TupleArgInt(args, 0, &index)) return PyRaiseBadArgument();
  CEffectInstance* instance = g_world->effects.GetInstance(uint32_t(index));
  if (!instance) return PyReturnNone();
  const Matrix4& m = instance->GetWorldMatrix();
  return Py_BuildValue("(fff)", m.m[3][0], m.m[3][1], m.m[3][2]);
}
PyObject* FlyIndexCount(PyObject*, PyObject*) { return PyLong_FromSize_t(g_world->flying.GetIndexTable().size()); }
PyObject* FlyCount(PyObject*, PyObject*) { return PyLong_FromSize_t(g_world->flying.GetInstances().size()); }
// The target lies 100000 units along y, far from the start at the origin. The script learns only
// whether a projectile was made, not which one.
PyObject* LaunchIndexed(PyObject*, PyObject* args) {
  int32_t index = 0;
  if (!TupleArgInt(args, 0, &index)) return PyRaiseBadArgument();
  CFlyingInstance* fly =
      g_world->flying.CreateIndexedFlyingInstanceFlyTarget(uint32_t(index), {}, CFlyTarget(Vector3{0, 100000, 0}));
  return PyBool_FromLong(fly != nullptr);
}
// Moves the clock and nothing else; effects and projectiles notice the passed time when the script
// calls the Update of their module.
PyObject* Advance(PyObject*, PyObject* args) {
  int32_t msec = 0;
  if (!TupleArgInt(args, 0, &msec)) return PyRaiseBadArgument();
  g_world->clock.Advance(uint32_t(msec));
  return PyReturnNone();
}

// The entry of nulls ends the table, because Python walks it until it meets a null name.
PyMethodDef g_methods[] = {
    {"Select", Select, METH_VARARGS, nullptr},
    {"Unselect", Unselect, METH_VARARGS, nullptr},
    {"Count", Count, METH_VARARGS, nullptr},
    {"Registered", Registered, METH_VARARGS, nullptr},
    {"Position", Position, METH_VARARGS, nullptr},
    {"FlyIndexCount", FlyIndexCount, METH_VARARGS, nullptr},
    {"FlyCount", FlyCount, METH_VARARGS, nullptr},
    {"LaunchIndexed", LaunchIndexed, METH_VARARGS, nullptr},
    {"Advance", Advance, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr}};
// The size of -1 tells Python that the module keeps its state in globals, here g_world, and has no
// memory of its own per module.
PyModuleDef g_module = {PyModuleDef_HEAD_INIT, "effecttest", nullptr, -1, g_methods,
                        nullptr, nullptr, nullptr, nullptr};

class EffectModuleTest : public ::testing::Test {
 protected:
  // The interpreter has to run before a module can be made, and the three modules have to be
  // registered before a script imports them. The world comes last and is published once its files
  // are in place.
  void SetUp() override {
    PythonHarnessInitialize();
    ASSERT_NE(initeffect(), nullptr);
    ASSERT_NE(initfly(), nullptr);
    ASSERT_NE(PyRegisterEngineModule(&g_module), nullptr);
    world = std::make_unique<SModuleWorld>();
    world->files.AddText("effect/hit.mse", "BoundingSphereRadius 0\n");
    world->files.AddText("effect/cached.mse", "BoundingSphereRadius 0\n");
    world->files.AddText("fly/short.msf", "InitialVelocity 100\nRange 10\n");
    g_world = world.get();
  }
  // The pointer goes first, so nothing can reach a world being taken down. Projectiles are then
  // destroyed before effects, both while the files and the clock still exist.
  void TearDown() override {
    g_world = nullptr;
    world->flying.DestroyAll();
    world->effects.Destroy();
    world.reset();
  }
  std::unique_ptr<SModuleWorld> world;
};

}  // namespace

TEST_F(EffectModuleTest, ScriptsPlayEffectsAndLaunchIndexedProjectiles) {
  // The error output is captured around the script alone and fetched before the checks, because
  // the script is expected to ask for an effect without data and the message must show up in the
  // log.
  testing::internal::CaptureStderr();
  const ::testing::AssertionResult result =
      RunPythonTestScript(std::string(QV_EFFECT_TEST_SCRIPTS) + "/effect_module_test.py");
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(result);
  EXPECT_NE(log.find("CEffectManager::CreateEffectInstance - NO DATA: "), std::string::npos) << log;
}

// Uses no fixture, so the modules are there but no manager is. The null check confirms that no
// earlier test left one behind; without it the calls could pass by working on a live manager.
TEST(EffectModuleWithoutManagers, CallsDoNothing) {
  PythonHarnessInitialize();
  ASSERT_NE(initeffect(), nullptr);
  ASSERT_NE(initfly(), nullptr);
  ASSERT_EQ(CEffectManager::InstancePtr(), nullptr);
  EXPECT_TRUE(RunPythonTestText("import effect, fly\nassert effect.CreateEffect('a.mse') == 0\n"
                                "effect.RegisterEffect('a.mse')\neffect.SetPosition(1, 0.0, 0.0, 0.0)\n"
                                "effect.RegisterIndexedFlyData(1, 0, 'a.msf')\neffect.Update()\neffect.Render()\n"
                                "fly.Update()\nfly.Render()\n",
                                "no_managers.py"));
}
