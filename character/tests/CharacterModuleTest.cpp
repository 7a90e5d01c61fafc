// The script modules "chr", "textTail" and "nonplayer", driven from Python test scripts over the
// characters' test race, text tails of fixed metrics and a small monster table served from memory. A
// helper module lets the scripts make the main character and read what the modules cannot show: an
// instance's own rotation and the lines of its name tail.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "character/MobTableWriter.h"
#include "character/PythonCharacterModule.h"
#include "character/PythonNonPlayer.h"
#include "character/PythonNonPlayerModule.h"
#include "character/PythonTextTail.h"
#include "character/PythonTextTailModule.h"
#include "character/tests/CharacterTestSupport.h"
#include "character/tests/TextTailTestSupport.h"
#include "core/PythonUtils.h"
#include "tests/python_harness/PythonHarness.h"

namespace {

struct SModules;
SModules* g_modules = nullptr;

struct SModules : character_test::CCharacterFixture {
  SModules() : tails(services) {}
  character_test::CFixedTailServices services;
  CPythonTextTail tails;
  CPythonNonPlayer table;
};

TMobTable Monster(uint32_t vnum, const char* name) {
  TMobTable r{};
  r.dwVnum = vnum;
  std::strncpy(r.szName, name, sizeof r.szName - 1);
  std::strncpy(r.szDisplayName, name, sizeof r.szDisplayName - 1);
  return r;
}

CInstanceBase* Instance(PyObject* args) {
  int32_t vid = 0;
  if (!TupleArgInt(args, 0, &vid)) return nullptr;
  return g_modules->manager->GetInstancePtr(uint32_t(vid));
}

PyObject* SetMain(PyObject*, PyObject* args) {
  int32_t vid = 0;
  if (!TupleArgInt(args, 0, &vid)) return PyRaiseBadArgument();
  return PyBool_FromLong(g_modules->manager->SetMainInstance(uint32_t(vid)));
}

PyObject* Rotation(PyObject*, PyObject* args) {
  CInstanceBase* instance = Instance(args);
  if (!instance) return PyRaiseBadArgument();
  return PyFloat_FromDouble(instance->GetRotation());
}

PyObject* TargetRotation(PyObject*, PyObject* args) {
  CInstanceBase* instance = Instance(args);
  if (!instance) return PyRaiseBadArgument();
  return PyFloat_FromDouble(instance->GetActorInstance().GetTargetRotation());
}

PyObject* RenderMode(PyObject*, PyObject* args) {
  CInstanceBase* instance = Instance(args);
  if (!instance) return PyRaiseBadArgument();
  const Vector4& c = instance->GetActorInstance().GetAddColor();
  return Py_BuildValue("(i(ffff))", int(instance->GetActorInstance().GetRenderMode()), c.x, c.y, c.z, c.w);
}

// The title line of the VID's name tail, None without one.
PyObject* Title(PyObject*, PyObject* args) {
  int32_t vid = 0;
  if (!TupleArgInt(args, 0, &vid)) return PyRaiseBadArgument();
  const auto* tail = g_modules->tails.FindCharacterTail(uint32_t(vid));
  if (!tail || !tail->pTitleTextInstance) return PyReturnNone();
  const auto* line = character_test::Line(tail->pTitleTextInstance);
  return Py_BuildValue("(sk)", line->text.c_str(), (unsigned long)line->color);
}

PyObject* ItemTail(PyObject*, PyObject* args) {
  int32_t id = 0, x = 0, y = 0;
  if (!TupleArgInt(args, 0, &id) || !TupleArgInt(args, 1, &x) || !TupleArgInt(args, 2, &y))
    return PyRaiseBadArgument();
  static std::vector<std::unique_ptr<character_test::CTailOwner>> owners;
  owners.push_back(std::make_unique<character_test::CTailOwner>(float(x), float(y)));
  g_modules->tails.RegisterItemTextTail(uint32_t(id), "item", owners.back().get());
  return PyReturnNone();
}

PyObject* ItemColor(PyObject*, PyObject* args) {
  int32_t id = 0;
  if (!TupleArgInt(args, 0, &id)) return PyRaiseBadArgument();
  const auto* tail = g_modules->tails.FindItemTail(uint32_t(id));
  if (!tail) return PyRaiseBadArgument();
  return PyLong_FromUnsignedLong(character_test::Line(tail->pTextInstance)->color);
}

PyMethodDef g_methods[] = {
    {"set_main", SetMain, METH_VARARGS, nullptr},
    {"rotation", Rotation, METH_VARARGS, nullptr},
    {"target_rotation", TargetRotation, METH_VARARGS, nullptr},
    {"render_mode", RenderMode, METH_VARARGS, nullptr},
    {"title", Title, METH_VARARGS, nullptr},
    {"item_tail", ItemTail, METH_VARARGS, nullptr},
    {"item_color", ItemColor, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};
PyModuleDef g_module = {
    PyModuleDef_HEAD_INIT, "moduletest", nullptr, -1, g_methods, nullptr, nullptr, nullptr, nullptr};

class CharacterModules : public ::testing::Test {
 protected:
  void SetUp() override {
    PythonHarnessInitialize();
    ASSERT_NE(initchr(), nullptr);
    ASSERT_NE(inittextTail(), nullptr);
    ASSERT_NE(initNonPlayer(), nullptr);
    ASSERT_NE(PyRegisterEngineModule(&g_module), nullptr);
    modules = std::make_unique<SModules>();
    g_modules = modules.get();
    TMobTable wolf = Monster(101, "Wolf");
    wolf.bType = 0;
    wolf.bGrade = CPythonNonPlayer::BOSS;
    wolf.bLevel = 23;
    wolf.dwMaxHP = 4000;
    wolf.dwRaceFlag = 0x5;
    wolf.dwExp = 77;
    wolf.dwDamageRange[0] = 10;
    wolf.dwDamageRange[1] = 20;
    wolf.fDamMultiply = 1.5f;
    wolf.bST = 31;
    wolf.bDX = 32;
    wolf.bRegenCycle = 9;
    wolf.bRegenPercent = 60;
    wolf.dwGoldMin = 3;
    wolf.dwGoldMax = 30;
    wolf.bOnClickType = CPythonNonPlayer::ON_CLICK_EVENT_BATTLE;
    for (uint8_t i = 0; i < 11; ++i) wolf.abResist[i] = uint8_t(i * 2);
    TMobTable stone = Monster(8001, "Stone");
    stone.bType = CPythonNonPlayer::kStoneType;
    TMobTable merchant = Monster(9001, "Merchant");
    merchant.bType = 1;
    merchant.bOnClickType = CPythonNonPlayer::ON_CLICK_EVENT_SHOP;
    const std::vector<uint8_t> file = WriteMobTable({wolf, stone, merchant});
    modules->files.files["locale/test/mob_proto"] = std::string(file.begin(), file.end());
    modules->ShareRace(9001);
  }
  void TearDown() override {
    g_modules = nullptr;
    modules.reset();
    CPythonTextTail::EnablePKTitle(true);
  }
  ::testing::AssertionResult Run(const char* script) {
    return RunPythonTestScript(std::string(QV_CHARACTER_TEST_SCRIPTS "/") + script);
  }
  std::unique_ptr<SModules> modules;
};

TEST_F(CharacterModules, Chr) { EXPECT_TRUE(Run("chr_module_test.py")); }
TEST_F(CharacterModules, TextTail) { EXPECT_TRUE(Run("text_tail_module_test.py")); }
TEST_F(CharacterModules, NonPlayer) { EXPECT_TRUE(Run("nonplayer_module_test.py")); }

}  // namespace
