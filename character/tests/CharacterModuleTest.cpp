// The script modules "chr", "textTail" and "nonplayer", driven from Python test scripts over the
// characters' test race, text tails of fixed metrics and a small monster table served from memory. A
// helper module lets the scripts make the main character and read what the modules cannot show: an
// instance's own rotation and the lines of its name tail.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "character/MobTableWriter.h"
#include "character/PythonCharacterManagerModule.h"
#include "character/PythonCharacterModule.h"
#include "character/PythonNonPlayer.h"
#include "character/PythonNonPlayerModule.h"
#include "character/PythonTextTail.h"
#include "character/PythonTextTailModule.h"
#include "character/tests/CharacterTestSupport.h"
#include "character/tests/TextTailTestSupport.h"
#include "core/PythonUtils.h"
#include "render/Camera.h"
#include "render/GraphicBase.h"
#include "tests/TestPaths.h"
#include "tests/python_harness/PythonHarness.h"

namespace {

struct SModules;
// The running test's SModules. Python calls the helpers below as plain C functions with no object
// of ours to pass along, so they reach the fixture through this pointer. SetUp sets it and
// TearDown clears it, and the helpers use it unchecked, so they may run only between the two.
SModules* g_modules = nullptr;

struct SModules : character_test::CCharacterFixture {
  SModules() : tails(services) {}
  character_test::CFixedTailServices services;
  // Built on services, so it must stay declared after it: members are made in this order and
  // destroyed in reverse.
  CPythonTextTail tails;
  CPythonNonPlayer table;
  // Null until a script first calls look_at.
  std::unique_ptr<CCameraManager> cameras;
};

// Every field not set here is zero. Each copy stops one byte short of the array, so a name that is
// too long is cut and still ends in a zero byte.
TMobTable Monster(uint32_t vnum, const char* name) {
  TMobTable r{};
  r.dwVnum = vnum;
  std::strncpy(r.szName, name, sizeof r.szName - 1);
  std::strncpy(r.szDisplayName, name, sizeof r.szDisplayName - 1);
  return r;
}

// Null both for a missing or non-integer argument and for a VID the manager does not know, so
// callers need one check. A negative number wraps: -1 asks for VID 4294967295.
CInstanceBase* Instance(PyObject* args) {
  int32_t vid = 0;
  if (!TupleArgInt(args, 0, &vid)) return nullptr;
  return g_modules->manager->GetInstancePtr(uint32_t(vid));
}

// What `read` answers of the instance the first argument names; a bad or unknown one raises.
template <typename Read>
PyObject* ReadInstance(PyObject* args, Read read) {
  // The reader's result goes straight back to Python, so it has to be a new reference.
  CInstanceBase* instance = Instance(args);
  return instance ? read(*instance) : PyRaiseBadArgument();
}

// Only an unreadable argument raises; the manager's own refusal comes back as False, so a script
// can test for it.
PyObject* SetMain(PyObject*, PyObject* args) {
  int32_t vid = 0;
  if (!TupleArgInt(args, 0, &vid)) return PyRaiseBadArgument();
  return PyBool_FromLong(g_modules->manager->SetMainInstance(uint32_t(vid)));
}

PyObject* Rotation(PyObject*, PyObject* args) {
  return ReadInstance(args,
                      [](CInstanceBase& instance) { return PyFloat_FromDouble(instance.GetRotation()); });
}

// Asks the actor, where rotation asks the instance, so a script can compare the two during a turn.
PyObject* TargetRotation(PyObject*, PyObject* args) {
  return ReadInstance(args, [](CInstanceBase& instance) {
    return PyFloat_FromDouble(instance.GetActorInstance().GetTargetRotation());
  });
}

// The answer is nested, (mode, (x, y, z, w)), so a script can compare the colour as one tuple.
PyObject* RenderMode(PyObject*, PyObject* args) {
  return ReadInstance(args, [](CInstanceBase& instance) {
    const Vector4& c = instance.GetActorInstance().GetAddColor();
    return Py_BuildValue("(i(ffff))", int(instance.GetActorInstance().GetRenderMode()), c.x, c.y, c.z, c.w);
  });
}

// (alpha, shown, motion mode, motion, faint) of the instance's actor.
PyObject* ActorState(PyObject*, PyObject* args) {
  return ReadInstance(args, [](CInstanceBase& instance) {
    const CActorInstance& actor = instance.GetActorInstance();
    // Enums and flags are cast because each "i" in the format reads an int from the variable
    // arguments; the float is widened to the double that "f" reads.
    return Py_BuildValue("(fiiii)", actor.GetAlphaValue(), int(actor.IsShowing()), int(actor.GetMotionMode()),
                         int(actor.GetCurrentMotionIndex()), int(actor.IsFaint()));
  });
}

PyObject* Walking(PyObject*, PyObject* args) {
  return ReadInstance(args, [](CInstanceBase& instance) { return PyBool_FromLong(instance.IsWalking()); });
}

// Goes by whether a mount actor exists, not by a mount number.
PyObject* Mounted(PyObject*, PyObject* args) {
  return ReadInstance(
      args, [](CInstanceBase& instance) { return PyBool_FromLong(instance.GetMountActor() != nullptr); });
}

// Makes the instance a game master.
PyObject* SetGameMaster(PyObject*, PyObject* args) {
  CInstanceBase* instance = Instance(args);
  if (!instance) return PyRaiseBadArgument();
  // The container starts empty and gets flag 0 alone; the flags the instance already has are not
  // read or merged in.
  CAffectFlagContainer flags;
  flags.Set(0, true);
  instance->SetAffectFlagContainer(flags);
  return PyReturnNone();
}

// The height of the whole map.
PyObject* SetMapHeight(PyObject*, PyObject* args) {
  float height = 0.0f;
  if (!TupleArgFloat(args, 0, &height)) return PyRaiseBadArgument();
  // Takes effect only while the map has no shape function, since CFlatMap asks that first; this
  // fixture sets none.
  g_modules->map.height = height;
  return PyReturnNone();
}

// An 800 x 600 view from the eye to the target, up along z.
PyObject* LookAt(PyObject*, PyObject* args) {
  // Eye x, y, z and then target x, y, z. All six are read before anything changes, so a bad
  // argument leaves the old view in place.
  float v[6] = {};
  for (int i = 0; i < 6; ++i)
    if (!TupleArgFloat(args, i, &v[i])) return PyRaiseBadArgument();
  // Done once per test: the default camera has to exist and be the current one before an eye is
  // set on it. Later calls only move the view.
  if (!g_modules->cameras) {
    g_modules->cameras = std::make_unique<CCameraManager>();
    g_modules->cameras->AddCamera(CCameraManager::DEFAULT_CAMERA);
    g_modules->cameras->SetCurrentCamera(CCameraManager::DEFAULT_CAMERA);
  }
  CGraphicBase::SetupDeviceState(800, 600);
  // The ratio is a float division giving 1.333; written with integers, 800 / 600 would be 1.
  CGraphicBase::SetPerspective(30.0f, 800.0f / 600.0f, 100.0f, 50000.0f);
  CGraphicBase::SetEyeCamera(v[0], v[1], v[2], v[3], v[4], v[5], 0.0f, 0.0f, 1.0f);
  return PyReturnNone();
}

PyObject* TitleColor(PyObject*, PyObject* args) {
  return ReadInstance(args, [](CInstanceBase& instance) {
    // Adding a half before the cast rounds to the nearest step. A channel kept as 100/255 may come
    // back as 99.99999, which plain truncation would turn into 99.
    const Vector4 c = instance.GetTitleColor();
    return Py_BuildValue("(iii)", int(c.x * 255.0f + 0.5f), int(c.y * 255.0f + 0.5f),
                         int(c.z * 255.0f + 0.5f));
  });
}

// A player character of the empire at the map's origin.
PyObject* CreatePC(PyObject*, PyObject* args) {
  int32_t vid = 0, empire = 0;
  if (!TupleArgInt(args, 0, &vid) || !TupleArgInt(args, 1, &empire)) return PyRaiseBadArgument();
  // Record's defaults supply the point (0, 0) and a name made from the VID, so VID 7 is called
  // "name7". The result is False when the manager makes no instance.
  CInstanceBase::SCreateData data = character_test::CCharacterFixture::Record(
      uint32_t(vid), CInstanceBase::TYPE_PC, character_test::CCharacterFixture::kPlayerRace);
  data.empire = uint8_t(empire);
  return PyBool_FromLong(g_modules->manager->CreateInstance(data) != nullptr);
}

// (r, g, b) of the main line of the VID's name tail.
PyObject* TailColor(PyObject*, PyObject* args) {
  int32_t vid = 0;
  if (!TupleArgInt(args, 0, &vid)) return PyRaiseBadArgument();
  const auto* tail = g_modules->tails.FindCharacterTail(uint32_t(vid));
  if (!tail) return PyRaiseBadArgument();
  // The colour is packed with red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, so
  // 0xFFFF8000 reads as (255, 128, 0); the top byte is dropped.
  const uint32_t c = character_test::Line(tail->pTextInstance)->color;
  return Py_BuildValue("(iii)", int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF));
}

// What the error log receives between the two calls.
PyObject* BeginLog(PyObject*, PyObject*) {
  // The test library allows one capture of the error stream at a time, so a script must pair this
  // with end_log before it begins another.
  testing::internal::CaptureStderr();
  return PyReturnNone();
}

// Fetching the text also ends the capture, so it can be read only once per begin_log. The bytes
// must be UTF-8 to become a Python string.
PyObject* EndLog(PyObject*, PyObject*) {
  return PyUnicode_FromString(testing::internal::GetCapturedStderr().c_str());
}

// The title line of the VID's name tail, None without one.
PyObject* Title(PyObject*, PyObject* args) {
  int32_t vid = 0;
  if (!TupleArgInt(args, 0, &vid)) return PyRaiseBadArgument();
  const auto* tail = g_modules->tails.FindCharacterTail(uint32_t(vid));
  // A missing tail and a tail without a title give the same None, unlike tail_color, which raises
  // when there is no tail.
  if (!tail || !tail->pTitleTextInstance) return PyReturnNone();
  const auto* line = character_test::Line(tail->pTitleTextInstance);
  // The "k" format reads an unsigned long, which can be wider than the 32-bit colour, hence the
  // cast.
  return Py_BuildValue("(sk)", line->text.c_str(), (unsigned long)line->color);
}

PyObject* ItemTail(PyObject*, PyObject* args) {
  int32_t id = 0, x = 0, y = 0;
  if (!TupleArgInt(args, 0, &id) || !TupleArgInt(args, 1, &x) || !TupleArgInt(args, 2, &y))
    return PyRaiseBadArgument();
  // The tail is registered with a bare pointer to its owner, so the owners are kept until the
  // program ends, longer than the tails of any test. Holding each by its own pointer keeps its
  // address fixed when the vector grows.
  static std::vector<std::unique_ptr<character_test::CTailOwner>> owners;
  owners.push_back(std::make_unique<character_test::CTailOwner>(float(x), float(y)));
  g_modules->tails.RegisterItemTextTail(uint32_t(id), "item", owners.back().get());
  return PyReturnNone();
}

// Gives the whole packed colour as one unsigned number, alpha included, so an opaque colour does
// not turn negative.
PyObject* ItemColor(PyObject*, PyObject* args) {
  int32_t id = 0;
  if (!TupleArgInt(args, 0, &id)) return PyRaiseBadArgument();
  const auto* tail = g_modules->tails.FindItemTail(uint32_t(id));
  if (!tail) return PyRaiseBadArgument();
  return PyLong_FromUnsignedLong(character_test::Line(tail->pTextInstance)->color);
}

// ---- What the race manager and the characters' tables hold, for "chrmgr" ----

CRaceData* Race(PyObject* args) {
  // The race number is argument 0 in each helper that calls this, so their own arguments start at
  // 1. The lookup may load the race, and null covers both a bad argument and a race that cannot be
  // had.
  int32_t race = 0;
  CRaceData* data = nullptr;
  if (!TupleArgInt(args, 0, &race) || !g_modules->races->GetRaceDataPointer(uint32_t(race), &data))
    return nullptr;
  return data;
}

// Whether the race can be had, loading it from its registered folder when it is not yet.
PyObject* RaceLoaded(PyObject*, PyObject* args) { return PyBool_FromLong(Race(args) != nullptr); }

// (model, [(part, source, target), ...]) of the race's shape, None without one.
PyObject* Shape(PyObject*, PyObject* args) {
  // An unknown race raises while a known race without that shape gives None, so a script can tell
  // the two apart.
  CRaceData* race = Race(args);
  int32_t shape = 0;
  if (!race || !TupleArgInt(args, 1, &shape)) return PyRaiseBadArgument();
  const CRaceData::SShape* data = race->GetShapeDataPointer(uint32_t(shape));
  if (!data) return PyReturnNone();
  PyObject* skins = PyList_New(0);
  for (const auto& skin : data->m_kVct_kSkin) {
    PyObject* item =
        Py_BuildValue("(iss)", skin.m_ePart, skin.m_stSrcFileName.c_str(), skin.m_stDstFileName.c_str());
    // The list takes its own reference to the item, so ours is dropped right after; otherwise each
    // tuple would leak.
    PyList_Append(skins, item);
    Py_DECREF(item);
  }
  // "N" hands our reference to the list over to the tuple, where "O" would add another and leak
  // the list.
  return Py_BuildValue("(sN)", data->m_stModelFileName.c_str(), skins);
}

PyObject* Bone(PyObject*, PyObject* args) {
  CRaceData* race = Race(args);
  int32_t part = 0;
  if (!race || !TupleArgInt(args, 1, &part)) return PyRaiseBadArgument();
  const char* name = nullptr;
  // The name stays the race's own; the Python string made from it is a copy.
  if (!race->GetAttachingBoneName(uint32_t(part), &name)) return PyReturnNone();
  return PyUnicode_FromString(name);
}

PyObject* HasMode(PyObject*, PyObject* args) {
  CRaceData* race = Race(args);
  int32_t mode = 0;
  if (!race || !TupleArgInt(args, 1, &mode)) return PyRaiseBadArgument();
  // Needed only as an out parameter; whether the lookup succeeds is the whole answer. The mode is
  // cut to 16 bits, so 65536 would ask for mode 0.
  const CRaceData::SMotionModeData* data = nullptr;
  return PyBool_FromLong(race->GetMotionModeDataPointer(uint16_t(mode), &data));
}

PyObject* NormalAttack(PyObject*, PyObject* args) {
  CRaceData* race = Race(args);
  int32_t mode = 0;
  if (!race || !TupleArgInt(args, 1, &mode)) return PyRaiseBadArgument();
  uint16_t motion = 0;
  // None stands for a mode without a normal attack, which keeps it apart from a motion numbered 0.
  if (!race->GetNormalAttackIndex(uint16_t(mode), &motion)) return PyReturnNone();
  return PyLong_FromLong(motion);
}

PyObject* Combo(PyObject*, PyObject* args) {
  CRaceData* race = Race(args);
  int32_t mode = 0, type = 0;
  if (!race || !TupleArgInt(args, 1, &mode) || !TupleArgInt(args, 2, &type)) return PyRaiseBadArgument();
  const std::vector<uint32_t>* combo = nullptr;
  // A combo is found by mode and type together, and None means that this pair has none. Otherwise
  // the motions are listed in their stored order.
  if (!race->GetComboDataPointer(uint16_t(mode), uint16_t(type), &combo)) return PyReturnNone();
  PyObject* list = PyList_New(0);
  for (uint32_t motion : *combo) {
    PyObject* item = PyLong_FromUnsignedLong(motion);
    PyList_Append(list, item);
    Py_DECREF(item);
  }
  return list;
}

// The level the race's shape was last prepared to, None when it never was.
PyObject* Prepared(PyObject*, PyObject* args) {
  int32_t race = 0;
  if (!TupleArgInt(args, 0, &race)) return PyRaiseBadArgument();
  // Looks the race up by number without going through Race, because that could load it and so
  // change what is being asked about. The answer pairs the level with the mode bits.
  const CRaceManager::SPreparedState* state = g_modules->races->FindPreparedState(uint32_t(race), 0, 0);
  if (!state) return PyReturnNone();
  return Py_BuildValue("(ik)", int(state->level), (unsigned long)state->modeBits);
}

// Whether the instance shows the affect's effect.
PyObject* Affect(PyObject*, PyObject* args) {
  CInstanceBase* instance = Instance(args);
  int32_t flag = 0;
  if (!instance || !TupleArgInt(args, 1, &flag)) return PyRaiseBadArgument();
  // The instance keeps an effect handle for each affect, and 0 means that none is attached.
  return PyBool_FromLong(instance->GetAffectEffect(uint32_t(flag)) != 0);
}

// A count, not a list: scripts can compare it before and after a call to see whether an effect
// came or went.
PyObject* Attached(PyObject*, PyObject* args) {
  return ReadInstance(args, [](CInstanceBase& instance) {
    return PyLong_FromSize_t(instance.GetActorInstance().GetAttachedEffects().size());
  });
}

// The switch belongs to the actor class, not to one actor, so no argument is read.
PyObject* DirectionLine(PyObject*, PyObject*) {
  return PyBool_FromLong(CActorInstance::IsDirectionLineShown());
}

// The name colours are shared by the whole class, so this takes a colour index and no VID.
// Channels are rounded as in title_color.
PyObject* NameColor(PyObject*, PyObject* args) {
  int32_t index = 0;
  if (!TupleArgInt(args, 0, &index)) return PyRaiseBadArgument();
  const Vector4 c = CInstanceBase::GetIndexedNameColor(uint32_t(index));
  return Py_BuildValue("(iii)", int(c.x * 255.0f + 0.5f), int(c.y * 255.0f + 0.5f), int(c.z * 255.0f + 0.5f));
}

// What scripts may call on "moduletest". Each entry uses METH_VARARGS, so functions without
// parameters also receive a tuple. Python keeps a pointer to the table, which must therefore
// outlive the module, and the null entry ends it.
PyMethodDef g_methods[] = {
    {"race_loaded", RaceLoaded, METH_VARARGS, nullptr},
    {"shape", Shape, METH_VARARGS, nullptr},
    {"bone", Bone, METH_VARARGS, nullptr},
    {"has_mode", HasMode, METH_VARARGS, nullptr},
    {"normal_attack", NormalAttack, METH_VARARGS, nullptr},
    {"combo", Combo, METH_VARARGS, nullptr},
    {"prepared", Prepared, METH_VARARGS, nullptr},
    {"affect", Affect, METH_VARARGS, nullptr},
    {"attached", Attached, METH_VARARGS, nullptr},
    {"direction_line", DirectionLine, METH_VARARGS, nullptr},
    {"name_color", NameColor, METH_VARARGS, nullptr},
    {"set_main", SetMain, METH_VARARGS, nullptr},
    {"rotation", Rotation, METH_VARARGS, nullptr},
    {"target_rotation", TargetRotation, METH_VARARGS, nullptr},
    {"render_mode", RenderMode, METH_VARARGS, nullptr},
    {"title", Title, METH_VARARGS, nullptr},
    {"item_tail", ItemTail, METH_VARARGS, nullptr},
    {"item_color", ItemColor, METH_VARARGS, nullptr},
    {"actor_state", ActorState, METH_VARARGS, nullptr},
    {"walking", Walking, METH_VARARGS, nullptr},
    {"mounted", Mounted, METH_VARARGS, nullptr},
    {"set_game_master", SetGameMaster, METH_VARARGS, nullptr},
    {"set_map_height", SetMapHeight, METH_VARARGS, nullptr},
    {"look_at", LookAt, METH_VARARGS, nullptr},
    {"title_color", TitleColor, METH_VARARGS, nullptr},
    {"create_pc", CreatePC, METH_VARARGS, nullptr},
    {"tail_color", TailColor, METH_VARARGS, nullptr},
    {"begin_log", BeginLog, METH_VARARGS, nullptr},
    {"end_log", EndLog, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};
// The -1 tells Python that the module keeps its state in C globals, here g_modules, and not in
// memory of its own.
PyModuleDef g_module = {
    PyModuleDef_HEAD_INIT, "moduletest", nullptr, -1, g_methods, nullptr, nullptr, nullptr, nullptr};

// Each test runs one script against freshly built modules. The script makes its calls through
// Python, and its outcome becomes the test's.
class CharacterModules : public ::testing::Test {
 protected:
  void SetUp() override {
    // The interpreter has to be up before any module can be made. A failed ASSERT here also keeps
    // the test body from running.
    PythonHarnessInitialize();
    ASSERT_NE(initchr(), nullptr);
    ASSERT_NE(inittextTail(), nullptr);
    ASSERT_NE(initNonPlayer(), nullptr);
    ASSERT_NE(initchrmgr(), nullptr);
    ASSERT_NE(PyRegisterEngineModule(&g_module), nullptr);
    modules = std::make_unique<SModules>();
    g_modules = modules.get();
    // Most of the numbers differ from one another, so a getter that reads the wrong field gives a
    // wrong answer instead of passing by chance.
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
    // The resistances become 0, 2, 4 and so on up to 20, so an index that is off by one shows.
    for (uint8_t i = 0; i < 11; ++i) wolf.abResist[i] = uint8_t(i * 2);
    TMobTable stone = Monster(8001, "Stone");
    stone.bType = CPythonNonPlayer::kStoneType;
    TMobTable merchant = Monster(9001, "Merchant");
    merchant.bType = 1;
    merchant.bOnClickType = CPythonNonPlayer::ON_CLICK_EVENT_SHOP;
    // The table is written in its file form and placed among the files in memory. Nothing loads it
    // here.
    const std::vector<uint8_t> file = WriteMobTable({wolf, stone, merchant});
    modules->files.files["locale/test/mob_proto"] = std::string(file.begin(), file.end());
    // Gives the merchant's number a model and motions so that an instance of that race can be
    // made.
    modules->ShareRace(9001);
    // The mount a riding test character takes unless told otherwise.
    modules->ShareRace(20030);
    modules->files.Add("d:/drel work/effect/plain.mse", actor_test::kPlainEffect);
    // The two offsets differ so that swapped axes show: map point (10, 20) becomes world point
    // (1010, 2020).
    modules->background.baseX = 1000;
    modules->background.baseY = 2000;
  }
  void TearDown() override {
    // Cleared first, so the pointer never refers to a fixture that is being destroyed.
    g_modules = nullptr;
    modules.reset();
    // This is a static setting that outlives the fixture; a script that turns it off would
    // otherwise change the tests after it.
    CPythonTextTail::EnablePKTitle(true);
  }
  ::testing::AssertionResult Run(const char* script) {
    // The script folder comes from the build. Returning an AssertionResult lets EXPECT_TRUE print
    // any message that comes with a failure.
    return RunPythonTestScript(std::string(QV_CHARACTER_TEST_SCRIPTS) + "/" + script);
  }
  // Held by pointer so that it is built in SetUp, after the interpreter, and destroyed in
  // TearDown.
  std::unique_ptr<SModules> modules;
};

TEST_F(CharacterModules, Chr) { EXPECT_TRUE(Run("chr_module_test.py")); }
TEST_F(CharacterModules, TextTail) { EXPECT_TRUE(Run("text_tail_module_test.py")); }
TEST_F(CharacterModules, NonPlayer) { EXPECT_TRUE(Run("nonplayer_module_test.py")); }
TEST_F(CharacterModules, CharacterManager) { EXPECT_TRUE(Run("chrmgr_module_test.py")); }

}  // namespace
