// The script modules "item" and "skill", driven from Python test scripts over a small item table, the
// sample installation's skill tables and icons served from memory. A helper module lets the scripts
// start over with an empty item table, set the two-handed decrease and the main character's skill
// standing, and read what the ground items were asked and which file an image handle names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "actor/ItemData.h"
#include "actor/ItemManager.h"
#include "core/CodePage.h"
#include "core/PythonUtils.h"
#include "player/GroundItemServices.h"
#include "player/PythonItemModule.h"
#include "player/PythonSkill.h"
#include "player/PythonSkillModule.h"
#include "player/tests/GroundItemServicesStandIn.h"
#include "player/tests/ScriptModuleSupport.h"
#include "render/GraphicImage.h"
#include "render/tests/ImageFiles.h"
#include "tests/TestPaths.h"
#include "tests/python_harness/PythonHarness.h"
#include "ui/PythonImageModule.h"

namespace {

using player_test::ImageFile;
using player_test::TwoHanded;

// One line of the test's item table; the name fills both the plain and the locale name, and the
// icon may be empty.
struct SItemRow {
  uint32_t vnum;
  const char* name;
  uint8_t type, subType, size;
  const char* icon;
};

// Weapons, scrolls, a key, a stone, a quest item, use items of named and unnamed sub-types, an item
// without icon and the fallback prototype.
constexpr SItemRow kItems[] = {
    {11, "Sword", 1, 0, 2, "icon/item/00011.tga"},
    {12, "Great Sword", 1, 3, 3, "icon/item/00012.tga"},
    {25, "Blessing Scroll", 3, 2, 1, "icon/item/00025.tga"},
    {26, "Detach Scroll", 3, 14, 1, ""},
    {27, "Chest Key", 21, 0, 1, ""},
    {28, "Stone", 10, 0, 1, ""},
    {29, "Letter", 18, 0, 1, ""},
    {30, "Socket Cleaner", 3, 17, 1, ""},
    {31, "Odd Potion", 3, 99, 1, ""},
    {40, "Plate", 2, 0, 2, "icon/item/00040.tga"},
    {60001, "Fallback", 0, 0, 1, ""},
};

// The data behind both script modules for one test. The skill callbacks capture this object's
// address and read status and progress, so it must stay in place once built; the fixture holds it
// by pointer.
struct SModules {
  render_test::CImageFiles images;
  std::unique_ptr<CItemManager> items;
  std::map<uint32_t, int32_t> status;
  std::map<uint32_t, quorvan::player::SkillProgress> progress;
  std::unique_ptr<CPythonSkill> skills;

  void MakeItems(bool filled) {
    // The old manager is destroyed before the new one is made. Assigning directly would let both
    // exist for a moment.
    items.reset();
    items = std::make_unique<CItemManager>();
    if (!filled) return;
    for (const SItemRow& row : kItems) {
      // The record starts zeroed and strncpy is given one byte less than the field, so the names
      // end in a zero even when cut.
      TItemProtoRecord record{};
      record.dwVnum = row.vnum;
      std::strncpy(record.szName, row.name, sizeof record.szName - 1);
      std::strncpy(record.szLocaleName, row.name, sizeof record.szLocaleName - 1);
      record.bType = row.type;
      record.bSubType = row.subType;
      record.bSize = row.size;
      // Only the two swords get applies, limits, flags, prices, values and sockets; the other
      // items show how the module answers for zero fields.
      if (row.vnum == 11 || row.vnum == 12) {
        record.aApplies[0] = {7, 10};
        record.aApplies[1] = {1, 500};
        record.aLimits[0] = {1, 30};
        record.aLimits[1] = {2, 12};
        record.dwAntiFlags = 1u << 4 | 1u << 17;
        record.dwFlags = 1u << 0 | 1u << 3;
        record.dwWearFlags = 1u << 4;
        // Both prices exceed 2147483647, so a path through a signed 32-bit number would turn them
        // negative. The sockets of -7, -6 and -5 test the opposite case, where the sign must
        // survive.
        record.dwIBuyItemPrice = 4000000000u;
        record.dwISellItemPrice = 3000000000u;
        for (int i = 0; i < 6; ++i) record.alValues[i] = 100 + i;
        for (int i = 0; i < 3; ++i) record.alSockets[i] = -7 + i;
      }
      CItemData* item = items->MakeItemData(row.vnum);
      item->SetDefaultItemData(row.icon, "");
      item->SetItemTableData(record);
      if (row.vnum == 11) {
        item->SetDescription("A plain blade.");
        item->SetSummary("Sharp.");
      }
    }
  }

  SModules() {
    // Icons for three of the items, and two graded skill icons cut from one sheet.
    for (const char* icon : {"icon/item/00011.tga", "icon/item/00012.tga", "icon/item/00040.tga"})
      images.Add(icon, render_test::EncodeImage("tga", 32, 64));
    images.Add("drel work/ui/skill/common/guild/sheet.png", render_test::EncodeImage("png", 64, 32));
    // Grades 01 and 03 exist beside the ungraded icon, but 02 does not. The three descriptions cut
    // the same left half, 32 by 32, from the 64 by 32 sheet.
    for (const char* sub : {"rallying_cry", "rallying_cry_01", "rallying_cry_03"}) {
      const std::string text =
          "title subimage\nversion 2.0\nimage sheet.png\nleft 0\ntop 0\nright 32\nbottom 32\n";
      images.Add(std::string("drel work/ui/skill/common/guild/") + sub + ".sub",
                 std::vector<uint8_t>(text.begin(), text.end()));
    }
    // The sample tables are read from disk once and then served from memory under the locale path.
    // A file that cannot be opened ends up as an empty entry, without an error at this point.
    for (const char* name : {"skilldesc.txt", "skilltable.txt", "skill/rallying_cry.txt"}) {
      std::ifstream in(std::string(QV_SAMPLE_LOCALE_DIR) + "/" + name, std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      const std::string bytes = text.str();
      images.Add(std::string("locale/drel/") + name, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
    const std::string twin =
        "ScriptType SkillData\nType SUPPORT\nNeedWeapon DAGGER CLAW\nName \"Twin Blades\"\n"
        "IconFileName \"abc\"\nMotionIndexForMe 1\n";
    images.Add("test/twin_blades.txt", std::vector<uint8_t>(twin.begin(), twin.end()));
    MakeItems(true);
    // Both callbacks use find, so asking does not add entries. A point not set reads as 0 and a
    // skill without progress as no value, which is not the same as grade 0, level 0.
    skills = std::make_unique<CPythonSkill>(
        [this](uint32_t point) {
          auto it = status.find(point);
          return it == status.end() ? 0 : it->second;
        },
        [this](uint32_t index) -> std::optional<quorvan::player::SkillProgress> {
          auto it = progress.find(index);
          if (it == progress.end()) return std::nullopt;
          return it->second;
        });
    skills->LoadLocaleSkillData("locale/drel", false);
  }
};
// Python calls the helpers below as plain functions, which have no fixture to reach, so they go
// through this pointer. It is set only between SetUp and TearDown.
SModules* g_modules = nullptr;

// Replaces the whole item manager, filled or empty according to the argument.
PyObject* FreshItems(PyObject*, PyObject* args) {
  bool filled = false;
  if (!TupleArgBool(args, 0, &filled)) return PyRaiseBadArgument();
  g_modules->MakeItems(filled);
  return PyReturnNone();
}

PyObject* GroundCalls(PyObject*, PyObject*) {
  PyObject* list = PyList_New(0);
  for (const std::string& call : GetGroundItemServicesStandIn().GetCalls()) {
    PyObject* text = PyUnicode_FromString(call.c_str());
    // The list takes its own reference, so the one from creating the text is given back.
    PyList_Append(list, text);
    Py_DECREF(text);
  }
  // The reset also drops the cursor position and the pick, so a script has to set those after
  // reading the calls, not before.
  GetGroundItemServicesStandIn().Reset();
  return list;
}

PyObject* GroundCursor(PyObject*, PyObject* args) {
  int32_t x = 0, y = 0;
  if (!TupleArgInt(args, 0, &x) || !TupleArgInt(args, 1, &y)) return PyRaiseBadArgument();
  GetGroundItemServicesStandIn().SetCursorPosition(x, y);
  return PyReturnNone();
}

PyObject* GroundPicked(PyObject*, PyObject* args) {
  int32_t vid = 0;
  if (!TupleArgInt(args, 0, &vid)) return PyRaiseBadArgument();
  GetGroundItemServicesStandIn().SetPickedItem(uint32_t(vid));
  return PyReturnNone();
}

PyObject* Progress(PyObject*, PyObject* args) {
  int32_t index = 0, grade = 0, level = 0;
  if (!TupleArgInt(args, 0, &index) || !TupleArgInt(args, 1, &grade) || !TupleArgInt(args, 2, &level))
    return PyRaiseBadArgument();
  g_modules->progress[uint32_t(index)] = {grade, level};
  return PyReturnNone();
}

// (index, required skill name, required level, requirement value, [(point, value), ...]): the
// requirement fields no file fills.
PyObject* Require(PyObject*, PyObject* args) {
  int32_t index = 0, level = 0, value = 0;
  std::string name;
  PyObject* stats = nullptr;
  if (!TupleArgInt(args, 0, &index) || !TupleArgString(args, 1, &name) || !TupleArgInt(args, 2, &level) ||
      !TupleArgInt(args, 3, &value) || !TupleArgObject(args, 4, &stats) || !PyList_Check(stats))
    return PyRaiseBadArgument();
  SSkillData* data = nullptr;
  // The skill must already be registered; an unknown index is reported to the script as a bad
  // argument.
  if (!g_modules->skills->GetSkillData(uint32_t(index), &data)) return PyRaiseBadArgument();
  data->strRequireSkillName = name;
  // The level, like the points and values below, is narrowed to 8 bits, so scripts have to keep
  // them within 0 to 255.
  data->byRequireSkillLevel = uint8_t(level);
  data->dwRequirement = uint32_t(value);
  // The given list replaces the earlier requirements. If a pair is malformed, the call raises an
  // error, but the fields and pairs set before it remain.
  data->RequireStatDataVector.clear();
  for (Py_ssize_t i = 0; i < PyList_Size(stats); ++i) {
    int32_t point = 0, need = 0;
    // PyList_GetItem lends its reference, so there is nothing to release here.
    PyObject* pair = PyList_GetItem(stats, i);
    if (!TupleArgInt(pair, 0, &point) || !TupleArgInt(pair, 1, &need)) return PyRaiseBadArgument();
    data->RequireStatDataVector.push_back({uint8_t(point), uint8_t(need)});
  }
  return PyReturnNone();
}

PyObject* Status(PyObject*, PyObject* args) {
  int32_t point = 0, value = 0;
  if (!TupleArgInt(args, 0, &point) || !TupleArgInt(args, 1, &value)) return PyRaiseBadArgument();
  g_modules->status[uint32_t(point)] = value;
  return PyReturnNone();
}

PyMethodDef g_methods[] = {
    {"fresh_items", FreshItems, METH_VARARGS, nullptr},
    {"two_handed", TwoHanded, METH_VARARGS, nullptr},
    {"ground_calls", GroundCalls, METH_VARARGS, nullptr},
    {"ground_cursor", GroundCursor, METH_VARARGS, nullptr},
    {"ground_picked", GroundPicked, METH_VARARGS, nullptr},
    {"image_file", ImageFile, METH_VARARGS, nullptr},
    {"progress", Progress, METH_VARARGS, nullptr},
    {"require", Require, METH_VARARGS, nullptr},
    {"status", Status, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};
// The size of -1 tells Python that the module keeps its state in globals and has no state of its
// own per interpreter.
PyModuleDef g_module = {
    PyModuleDef_HEAD_INIT, "moduletest", nullptr, -1, g_methods, nullptr, nullptr, nullptr, nullptr};

class ItemSkillModules : public ::testing::Test {
 protected:
  // The interpreter has to run before modules can be registered, and g_modules must be set before
  // a script calls a helper. The working directory is saved before it is changed, so that TearDown
  // can go back to it.
  void SetUp() override {
    SetFontFamilyProbe([](const std::string&, uint32_t) { return std::string(); });
    SetActiveCodePage(65001);
    PythonHarnessInitialize();
    ASSERT_NE(initItemModule(), nullptr);
    ASSERT_NE(initSkillModule(), nullptr);
    ASSERT_NE(initgrpImage(), nullptr);
    ASSERT_NE(PyRegisterEngineModule(&g_module), nullptr);
    modules = std::make_unique<SModules>();
    g_modules = modules.get();
    GetGroundItemServicesStandIn().Reset();
    SetGroundItemServices(&GetGroundItemServicesStandIn());
    // The skill table dump goes to the log folder under the working directory: a fresh one per test.
    folder = std::filesystem::temp_directory_path() / ("item_skill_modules_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
  }
  void TearDown() override {
    SetGroundItemServices(nullptr);
    // The test leaves the folder before deleting it, since the process should not stay in a
    // directory that no longer exists. The services, the two-handed value and the code page are
    // process-wide and are reset for the tests that follow.
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);
    DestroyScriptImages();
    SetTwoHandedWeaponAttSpeedDecreaseValue(0);
    g_modules = nullptr;
    modules.reset();
    ResetCodePageForTest();
  }
  ::testing::AssertionResult Run(const char* script) {
    return RunPythonTestScript(std::string(QV_PLAYER_TEST_SCRIPTS) + "/" + script);
  }
  std::unique_ptr<SModules> modules;
  std::filesystem::path folder, previous;
};

TEST_F(ItemSkillModules, Item) { EXPECT_TRUE(Run("item_module_test.py")); }

TEST_F(ItemSkillModules, SelectingAnUnknownItemLogsAndFallsBack) {
  ::testing::internal::CaptureStderr();
  // Item 999 is not in the table, so the selection moves from 11 to the prototype 60001, named
  // Fallback, instead of keeping the sword. The script itself sees no error; only the log tells of
  // it.
  EXPECT_TRUE(
      RunPythonTestText("import item\nitem.SelectItem(11)\nitem.SelectItem(999)\n"
                        "assert item.GetItemName() == 'Fallback'\n",
                        "select_unknown.py"));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Cannot find item by 999"), std::string::npos);
}

TEST_F(ItemSkillModules, Skill) { EXPECT_TRUE(Run("skill_module_test.py")); }

TEST_F(ItemSkillModules, SkillDumpMatchesTheGoldenFile) {
  // These two skills are added to the ones loaded from the locale, so the golden file depends on
  // their indexes and on the text of both descriptions.
  modules->skills->RegisterSkill(160, "locale/drel/skill/rallying_cry.txt");
  modules->skills->RegisterSkill(170, "test/twin_blades.txt");
  EXPECT_TRUE(RunPythonTestText("import skill\nskill.TEST()\n", "dump.py"));
  std::ifstream dumped(kSkillDumpFileName, std::ios::binary);
  std::ifstream golden(std::string(QV_PLAYER_TEST_SCRIPTS) + "/skill_dump_golden.txt", std::ios::binary);
  // Both files must have opened: two unreadable ones would each give an empty text and compare as
  // equal.
  ASSERT_TRUE(dumped);
  ASSERT_TRUE(golden);
  std::stringstream a, b;
  a << dumped.rdbuf();
  b << golden.rdbuf();
  EXPECT_EQ(a.str(), b.str());
  // The dump belongs in the log folder, not directly in the working directory.
  EXPECT_FALSE(std::filesystem::exists("test.txt"));
}

TEST_F(ItemSkillModules, SkillDumpIntoAnUnwritableFolderIsLogged) {
  // A plain file named logs prevents a folder of that name from being created, so writing the dump
  // fails. The script must still get None back, with the failure reported only in the log.
  std::ofstream("logs") << "a file where the folder should be";
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(RunPythonTestText("import skill\nassert skill.TEST() is None\n", "dump_fails.py"));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Failed to write the skill table to logs/test.txt"),
            std::string::npos);
}

}  // namespace
