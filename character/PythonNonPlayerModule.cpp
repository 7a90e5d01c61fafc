// A missing or mistyped argument makes a method return None without a script error. A number that is not
// in the table answers 0 (an empty name) unless the method says otherwise.
#include "character/PythonNonPlayerModule.h"

#include <cstring>
#include <string>

#include "character/PythonCharacterManager.h"
#include "character/PythonNonPlayer.h"
#include "core/PythonUtils.h"

namespace {

// What each method returns when its arguments do not parse, before the table is consulted.
PyObject* Quiet() { return PyRaiseFormatted(); }

// A table that does not exist and a vnum it does not hold both come back as null, so the readers
// below need a single test.
const TMobTable* Record(uint32_t vnum) {
  CPythonNonPlayer* table = CPythonNonPlayer::InstancePtr();
  return table ? table->GetTable(vnum) : nullptr;
}

// The record of the race of the character with that virtual id.
const TMobTable* RecordByVID(uint32_t vid) {
  // The character supplies only its race number; the values come from the shared record, not from
  // the individual character.
  CPythonCharacterManager* manager = CPythonCharacterManager::InstancePtr();
  CInstanceBase* instance = manager ? manager->GetInstancePtr(vid) : nullptr;
  return instance ? Record(instance->GetRace()) : nullptr;
}

using Reader = PyObject* (*)(const TMobTable*);

// One integer argument, a vnum (or a virtual id), and the record it names, null when there is none.
template <Reader reader, bool byVID = false>
PyObject* One(PyObject*, PyObject* args) {
  // Script integers arrive signed and are cast bit for bit, so -1 looks up vnum 4294967295 and
  // normally finds nothing.
  int32_t key = 0;
  if (!TupleArgInt(args, 0, &key)) return Quiet();
  // The choice is made per instantiation, which lets one reader serve both a vnum method and a
  // virtual id method. The reader is called even without a record, so each one must accept null.
  return reader(byVID ? RecordByVID(uint32_t(key)) : Record(uint32_t(key)));
}

// Widening to a signed 64-bit value keeps both ends intact: a flag word of 4294967295 stays
// positive and the -1 of the OrMinus readers stays negative.
template <typename T>
PyObject* Number(T value) {
  return PyLong_FromLongLong(static_cast<long long>(value));
}

PyObject* EventType(const TMobTable* r) { return Number(r ? r->bOnClickType : 0); }
// Here -1 marks a missing record, which a script can tell from a stored level of 0; Level below
// answers 0 for both.
PyObject* LevelOrMinus(const TMobTable* r) { return Number(r ? int32_t(r->bLevel) : -1); }
PyObject* GradeOrMinus(const TMobTable* r) { return Number(r ? int32_t(r->bGrade) : -1); }
PyObject* TypeOrMinus(const TMobTable* r) { return Number(r ? int32_t(r->bType) : -1); }
// The vnum is widened to 64 bits before -1 joins it. As uint32_t, the two branches would meet in
// an unsigned type and -1 would reach the script as 4294967295.
PyObject* VnumOrMinus(const TMobTable* r) { return Number(r ? int64_t(r->dwVnum) : -1); }
// The length is bounded by the field width, so this read does not depend on a terminating NUL. The
// bytes then go through the code page conversion to become a script string.
PyObject* Name(const TMobTable* r) {
  return PyStringFromCodePage(
      r ? std::string(r->szDisplayName, strnlen(r->szDisplayName, sizeof r->szDisplayName)) : std::string());
}
PyObject* MaxHP(const TMobTable* r) { return Number(r ? r->dwMaxHP : 0); }
PyObject* RaceFlag(const TMobTable* r) { return Number(r ? r->dwRaceFlag : 0); }
PyObject* Level(const TMobTable* r) { return Number(r ? r->bLevel : 0); }
// Gives the script one tuple, minimum first, and (0, 0) without a record. The casts are required:
// K takes an unsigned long long from a variable argument list, where nothing converts a 32-bit
// value.
PyObject* Damage(const TMobTable* r) {
  return Py_BuildValue("(KK)", (unsigned long long)(r ? r->dwDamageRange[0] : 0),
                       (unsigned long long)(r ? r->dwDamageRange[1] : 0));
}
PyObject* Exp(const TMobTable* r) { return Number(r ? r->dwExp : 0); }
PyObject* DamageMultiply(const TMobTable* r) { return PyFloat_FromDouble(r ? r->fDamMultiply : 0.0); }
PyObject* ST(const TMobTable* r) { return Number(r ? r->bST : 0); }
PyObject* DX(const TMobTable* r) { return Number(r ? r->bDX : 0); }
// The null test and the comparison both bind tighter than the conditional, so a missing record
// gives 0 without being read.
PyObject* Stone(const TMobTable* r) { return Number(r && r->bType == CPythonNonPlayer::kStoneType ? 1 : 0); }
PyObject* RegenCycle(const TMobTable* r) { return Number(r ? r->bRegenCycle : 0); }
PyObject* RegenPercent(const TMobTable* r) { return Number(r ? r->bRegenPercent : 0); }
PyObject* GoldMin(const TMobTable* r) { return Number(r ? r->dwGoldMin : 0); }
PyObject* GoldMax(const TMobTable* r) { return Number(r ? r->dwGoldMax : 0); }

// Answers 1 when any one of the given bits is set. The mask is cast back to unsigned, so a script
// passing -2147483648 tests the top bit alone.
PyObject* nonplayerIsMonsterRaceFlag(PyObject*, PyObject* args) {
  int32_t vnum = 0, flags = 0;
  if (!TupleArgInt(args, 0, &vnum) || !TupleArgInt(args, 1, &flags)) return Quiet();
  const TMobTable* r = Record(uint32_t(vnum));
  return Number(r && (r->dwRaceFlag & uint32_t(flags)) ? 1 : 0);
}

PyObject* nonplayerGetMonsterResist(PyObject*, PyObject* args) {
  int32_t vnum = 0;
  uint8_t index = 0;
  if (!TupleArgInt(args, 0, &vnum) || !TupleArgByte(args, 1, &index)) return Quiet();
  const TMobTable* r = Record(uint32_t(vnum));
  // The index is checked before abResist is touched; 11 and above answer 0, just as a missing
  // record does.
  return Number(r && index < CPythonNonPlayer::MOB_RESIST_MAX_NUM ? r->abResist[index] : 0);
}

PyObject* nonplayerLoadNonPlayerData(PyObject*, PyObject* args) {
  std::string path;
  if (!TupleArgString(args, 0, &path)) return Quiet();
  // The outcome of the load is not passed on: the script gets None whether records were added, the
  // load failed or no table exists.
  if (CPythonNonPlayer* table = CPythonNonPlayer::InstancePtr()) table->LoadNonPlayerData(path.c_str());
  return PyReturnNone();
}

// The names ending in ByVID use the variant of One that looks up a character first. Python keeps a
// pointer to this array and reads it up to the null entry, so the array must outlive the module
// and new methods go before that entry.
PyMethodDef g_methods[] = {
    {"GetEventType", One<EventType>, METH_VARARGS, nullptr},
    {"GetEventTypeByVID", One<EventType, true>, METH_VARARGS, nullptr},
    {"GetLevelByVID", One<LevelOrMinus, true>, METH_VARARGS, nullptr},
    {"GetGradeByVID", One<GradeOrMinus, true>, METH_VARARGS, nullptr},
    {"GetMonsterName", One<Name>, METH_VARARGS, nullptr},
    {"GetInstanceType", One<TypeOrMinus>, METH_VARARGS, nullptr},
    {"GetRaceNumByVID", One<VnumOrMinus, true>, METH_VARARGS, nullptr},
    {"GetMonsterMaxHP", One<MaxHP>, METH_VARARGS, nullptr},
    {"GetMonsterRaceFlag", One<RaceFlag>, METH_VARARGS, nullptr},
    {"IsMonsterRaceFlag", nonplayerIsMonsterRaceFlag, METH_VARARGS, nullptr},
    {"GetMonsterLevel", One<Level>, METH_VARARGS, nullptr},
    {"GetMonsterDamage", One<Damage>, METH_VARARGS, nullptr},
    {"GetMonsterExp", One<Exp>, METH_VARARGS, nullptr},
    {"GetMonsterDamageMultiply", One<DamageMultiply>, METH_VARARGS, nullptr},
    {"GetMonsterST", One<ST>, METH_VARARGS, nullptr},
    {"GetMonsterDX", One<DX>, METH_VARARGS, nullptr},
    {"IsMonsterStone", One<Stone>, METH_VARARGS, nullptr},
    {"GetMonsterRegenCycle", One<RegenCycle>, METH_VARARGS, nullptr},
    {"GetMonsterRegenPercent", One<RegenPercent>, METH_VARARGS, nullptr},
    {"GetMonsterGoldMin", One<GoldMin>, METH_VARARGS, nullptr},
    {"GetMonsterGoldMax", One<GoldMax>, METH_VARARGS, nullptr},
    {"GetMonsterResist", nonplayerGetMonsterResist, METH_VARARGS, nullptr},
    {"LoadNonPlayerData", nonplayerLoadNonPlayerData, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// The size of -1 tells Python that the module keeps its state in globals and does not support
// sub-interpreters. Like the method array, the definition must stay alive as long as the module.
PyModuleDef g_module = {
    PyModuleDef_HEAD_INIT, "nonplayer", nullptr, -1, g_methods, nullptr, nullptr, nullptr, nullptr};

struct SConstant {
  const char* name;
  long value;
};
// The values repeat the enums EClickEvent, EGrade and EResist of CPythonNonPlayer by hand. Nothing
// checks that they agree, so a change to those enums has to be made here too.
constexpr SConstant kConstants[] = {
    {"ON_CLICK_EVENT_NONE", 0},
    {"ON_CLICK_EVENT_BATTLE", 1},
    {"ON_CLICK_EVENT_SHOP", 2},
    {"ON_CLICK_EVENT_TALK", 3},
    {"ON_CLICK_EVENT_VEHICLE", 4},
    {"PAWN", 0},
    {"S_PAWN", 1},
    {"KNIGHT", 2},
    {"S_KNIGHT", 3},
    {"BOSS", 4},
    {"KING", 5},
    {"MOB_RESIST_SWORD", 0},
    {"MOB_RESIST_TWOHAND", 1},
    {"MOB_RESIST_DAGGER", 2},
    {"MOB_RESIST_BELL", 3},
    {"MOB_RESIST_FAN", 4},
    {"MOB_RESIST_BOW", 5},
    {"MOB_RESIST_FIRE", 6},
    {"MOB_RESIST_ELECT", 7},
    {"MOB_RESIST_MAGIC", 8},
    {"MOB_RESIST_WIND", 9},
    {"MOB_RESIST_POISON", 10},
    {"MOB_RESIST_MAX_NUM", 11},
};

}  // namespace

PyObject* initNonPlayer() {
  // Registration comes first because the constants are set on the module object it returns; if it
  // fails, null goes back and no constant is added.
  PyObject* module = PyRegisterEngineModule(&g_module);
  if (!module) return nullptr;
  for (const SConstant& c : kConstants) PyModule_AddIntConstant(module, c.name, c.value);
  return module;
}
