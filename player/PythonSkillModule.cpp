// Every function that names a skill index raises a RuntimeError naming the index when the table has no
// record for it, except the icon look-ups, which answer an empty text or 0. Icon images and icon
// instances are handed out as ids of the image module, never as addresses.
#include "player/PythonSkillModule.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "core/ErrorLog.h"
#include "core/PythonUtils.h"
#include "player/PythonSkill.h"
#include "render/GraphicImage.h"
#include "render/GraphicImageInstance.h"
#include "ui/PythonImageModule.h"

namespace {

// The point number that GetNeedCharacterLevel looks for among a skill's stat requirements; the
// entry carrying it holds the character level the skill asks for.
constexpr uint32_t kPointLevel = 1;

// Gives null both when the skill table does not exist yet and when it has no such record, so
// callers treat the two alike. A negative index is not refused here: -1 is looked up as
// 4294967295.
SSkillData* FindSkill(int32_t index) {
  CPythonSkill* skills = CPythonSkill::InstancePtr();
  SSkillData* data = nullptr;
  if (!skills || !skills->GetSkillData(uint32_t(index), &data)) return nullptr;
  return data;
}

PyObject* Int(long value) { return PyLong_FromLong(value); }
PyObject* Str(const std::string& text) { return PyStringFromCodePage(text); }

// An empty path gives null without asking the resource loader. The null is passed on as it is, to
// the icon instance or to the id look-up.
CGraphicImage* GetSkillIconImage(const std::string& path) {
  return path.empty() ? nullptr : GetResourceAsImage(path.c_str());
}

// GradeData is indexed with the result, so a grade from a script has to be brought into 0 to 2
// first: -1 gives 0 and 7 gives 2.
int32_t ClampGrade(int32_t grade) { return std::clamp(grade, 0, 2); }

// The required skill's record, when the skill names one that exists.
SSkillData* RequiredSkill(const SSkillData& data) {
  CPythonSkill* skills = CPythonSkill::InstancePtr();
  SSkillData* required = nullptr;
  // The required skill is stored by name, not by index, so this look-up depends on that skill's
  // record being in the table at the time of the call.
  if (!skills || !skills->GetSkillDataByName(data.strRequireSkillName, &required)) return nullptr;
  return required;
}

// Whether the main character's standing in the required skill is enough (true when nothing is required
// or the required skill is unknown).
bool RequirementMet(const SSkillData& data) {
  // Tested before the name look-up, so a skill without a requirement passes whatever its
  // required-skill name holds.
  if (data.dwRequirement == 0) return true;
  const SSkillData* required = RequiredSkill(data);
  if (!required) return true;
  const auto progress = CPythonSkill::InstancePtr()->GetSkillProgress(required->dwSkillIndex);
  // The level counts only while the grade is 0 or below. With a required level of 20, grade 0
  // level 19 fails, grade 0 level 20 passes, and grade 1 level 1 passes too, since a higher grade
  // outranks the level. A required skill without progress data also passes.
  return !(progress && progress->grade <= 0 && progress->level < int32_t(data.byRequireSkillLevel));
}

// ---- functions of one skill ----

// The call's own text for an index without record; the index is the first argument.
using SkillFunction = PyObject* (*)(SSkillData&, PyObject*);

// Turns a function on a record into one Python can call. It reads the index, finds the record or
// raises the `missing` text, and passes the whole argument tuple on, so the wrapped function finds
// its own arguments from position 1. `missing` must hold exactly one integer format, which
// receives the index.
template <SkillFunction function, const char* missing>
PyObject* OnSkill(PyObject*, PyObject* args) {
  int32_t index = 0;
  if (!TupleArgInt(args, 0, &index)) return PyRaiseBadArgument();
  SSkillData* data = FindSkill(index);
  if (!data) return PyRaiseFormatted(missing, index);
  return function(*data, args);
}

bool PowerArg(PyObject* args, int position, float* power) { return TupleArgFloat(args, position, power); }

PyObject* GetSkillName(SSkillData& data, PyObject* args) {
  // The default lies outside 0 to 2, so a call with the index alone gets the record's own name. A
  // given grade out of range, such as 3, gets that name as well instead of being clamped.
  int32_t grade = -1;
  if (PyTuple_Size(args) > 1 && !TupleArgInt(args, 1, &grade)) return PyRaiseBadArgument();
  return Str(grade >= 0 && grade <= 2 ? data.GradeData[grade].strName : data.strName);
}
PyObject* GetSkillDescription(SSkillData& data, PyObject*) { return Str(data.strDescription); }
PyObject* GetSkillType(SSkillData& data, PyObject*) { return Int(data.byType); }
PyObject* GetSkillConditionDescriptionCount(SSkillData& data, PyObject*) {
  return Int(long(data.ConditionDataVector.size()));
}
PyObject* GetSkillConditionDescription(SSkillData& data, PyObject* args) {
  int32_t i = 0;
  if (!TupleArgInt(args, 1, &i)) return PyRaiseBadArgument();
  // An index past the end answers None rather than raising, so a script may probe beyond the
  // count.
  if (i < 0 || size_t(i) >= data.ConditionDataVector.size()) return PyReturnNone();
  return Str(data.ConditionDataVector[size_t(i)]);
}
PyObject* GetSkillAffectDescriptionCount(SSkillData& data, PyObject*) {
  return Int(long(data.AffectDataVector.size()));
}
PyObject* GetSkillAffectDescription(SSkillData& data, PyObject* args) {
  int32_t i = 0;
  float power = 0;
  if (!TupleArgInt(args, 1, &i) || !PowerArg(args, 2, &power)) return PyRaiseBadArgument();
  // Negative indices are stopped here because the conversion below would turn -1 into 4294967295.
  // The upper end is left to GetAffectDescription, whose empty result becomes None.
  if (i < 0) return PyReturnNone();
  const auto text = data.GetAffectDescription(uint32_t(i), power);
  return text ? Str(*text) : PyReturnNone();
}

// One body for the record's formula values that take just a skill power: cool time, needed SP,
// continuation SP and duration. The method is a template argument, so each instantiation is a
// plain function that OnSkill can wrap; T has to match that method's return type exactly.
template <typename T, T (SSkillData::*formula)(float) const>
PyObject* Formula(SSkillData& data, PyObject* args) {
  float power = 0;
  if (!PowerArg(args, 1, &power)) return PyRaiseBadArgument();
  return Int(long((data.*formula)(power)));
}

PyObject* GetSkillMaxLevel(SSkillData& data, PyObject*) { return Int(data.byMaxLevel); }
PyObject* GetSkillLevelUpPoint(SSkillData& data, PyObject*) { return Int(data.byLevelUpPoint); }
PyObject* GetSkillLevelLimit(SSkillData& data, PyObject*) { return Int(data.byLevelLimit); }

// Answers the requirement value itself rather than 1: a dwRequirement of 25 gives 25. The answer
// is 0 when nothing is required, when the required skill has no record, or when there is no
// progress data for it.
PyObject* IsSkillRequirement(SSkillData& data, PyObject*) {
  if (data.dwRequirement == 0) return Int(0);
  const SSkillData* required = RequiredSkill(data);
  if (!required) {
    // A name that matches no record is reported in the error log, not raised, so the calling
    // script carries on as if nothing were required.
    SysErrFormat("skill.IsSkillRequirement - Failed to find skill : [%u/%s] can't find [%s]\n",
                 data.dwSkillIndex, data.strName.c_str(), data.strRequireSkillName.c_str());
    return Int(0);
  }
  // The table is known to exist here, since RequiredSkill finds a record only through it.
  if (!CPythonSkill::InstancePtr()->GetSkillProgress(required->dwSkillIndex)) return Int(0);
  return PyLong_FromUnsignedLong(data.dwRequirement);
}

PyObject* GetSkillRequirementData(SSkillData& data, PyObject*) {
  const SSkillData* required = RequiredSkill(data);
  // The first item is the text "None", not Python's None, so a script can unpack a text and a
  // number in either case.
  if (!required) return Py_BuildValue("(si)", "None", 0);
  // The number of level-up steps that reach the required level, rounded up: level 10 at 3 points a
  // step is 3.33, so 4. Dividing as floats keeps the fraction that the rounding needs, and the
  // lower bound of 1 avoids dividing by a zero step.
  const float steps =
      std::ceil(float(data.byRequireSkillLevel) / float(std::max<int>(required->byLevelUpPoint, 1)));
  // "N" hands the new text's reference over to the tuple; with "O" it would be counted once more
  // and leak.
  return Py_BuildValue("(Ni)", Str(data.strRequireSkillName), int(steps));
}

PyObject* GetSkillRequireStatCount(SSkillData& data, PyObject*) {
  return Int(long(data.RequireStatDataVector.size()));
}
PyObject* GetSkillRequireStatData(SSkillData& data, PyObject* args) {
  int32_t i = 0;
  if (!TupleArgInt(args, 1, &i)) return PyRaiseBadArgument();
  // An index out of range answers a pair of zeros, so the caller can still unpack two numbers.
  if (i < 0 || size_t(i) >= data.RequireStatDataVector.size()) return Py_BuildValue("(ii)", 0, 0);
  const SSkillData::SRequireStat& stat = data.RequireStatDataVector[size_t(i)];
  return Py_BuildValue("(ii)", int(stat.byPoint), int(stat.byLevel));
}

// Whether the skill can go up from the level the script passes in. The level limit, the required
// skill, the stats and finally the skill's own flag must each allow it, and the first that does
// not ends the check with 0.
PyObject* CanLevelUpSkill(SSkillData& data, PyObject* args) {
  int32_t level = 0;
  if (!TupleArgInt(args, 1, &level)) return PyRaiseBadArgument();
  // The level is the current one, so reaching the maximum already refuses: with a maximum of 20,
  // 19 goes on and 20 does not.
  if (level >= int32_t(data.byMaxLevel)) return Int(0);
  if (!RequirementMet(data)) return Int(0);
  // The player's status must reach each listed level, equality being enough. A skill without stat
  // requirements passes straight through.
  for (const SSkillData::SRequireStat& stat : data.RequireStatDataVector)
    if (CPythonSkill::InstancePtr()->GetPlayerStatus(stat.byPoint) < int32_t(stat.byLevel)) return Int(0);
  return Int((data.dwFlag & SSkillData::SKILL_ATTRIBUTE_CANNOT_LEVEL_UP) ? 0 : 1);
}

// Answers 1 for a skill that has a record; an index without one still raises, through OnSkill.
PyObject* IsLevelUpSkill(SSkillData&, PyObject*) { return Int(1); }

// The required-skill part of CanLevelUpSkill alone, without the level limit, the stats or the
// flag.
PyObject* CheckRequirementSueccess(SSkillData& data, PyObject*) { return Int(RequirementMet(data) ? 1 : 0); }

PyObject* GetNeedCharacterLevel(SSkillData& data, PyObject*) {
  // The first entry for the level point decides, should there be several; without one the answer
  // is 0.
  for (const SSkillData::SRequireStat& stat : data.RequireStatDataVector)
    if (stat.byPoint == kPointLevel) return Int(stat.byLevel);
  return Int(0);
}

// The yes-or-no counterpart of Formula: the record's test is a template argument and its result
// becomes 1 or 0.
template <bool (SSkillData::*test)() const>
PyObject* Flag(SSkillData& data, PyObject*) {
  return Int((data.*test)() ? 1 : 0);
}

// Makes a new instance on each call and registers it under the id the script receives. The script
// gives that id back through DeleteIconInstance when it is done with the icon.
PyObject* NewIconInstance(CGraphicImage* image) {
  CGraphicImageInstance* instance = CGraphicImageInstance::New();
  instance->AttachImage(image);
  return PyMakeUInt64(KeepScriptImageInstance(instance));
}

PyObject* GetIconInstance(SSkillData& data, PyObject*) {
  return NewIconInstance(GetSkillIconImage(data.strIconImageFileName));
}
PyObject* GetIconInstanceNew(SSkillData& data, PyObject* args) {
  int32_t grade = 0;
  if (!TupleArgInt(args, 1, &grade)) return PyRaiseBadArgument();
  // The picture comes from the grade's entry, where GetIconInstance uses the record's single icon.
  // A grade beyond the last shows the last grade's picture.
  return NewIconInstance(GetSkillIconImage(data.GradeData[ClampGrade(grade)].strImageFileName));
}

PyObject* GetNewAffectDataCount(SSkillData& data, PyObject*) {
  return Int(long(data.AffectDataNewVector.size()));
}
PyObject* GetNewAffectData(SSkillData& data, PyObject* args) {
  int32_t i = 0;
  float power = 0;
  if (!TupleArgInt(args, 1, &i) || !PowerArg(args, 2, &power)) return PyRaiseBadArgument();
  std::string description;
  float minimum = 0, maximum = 0;
  // The bounds are tested before the call, so the index is converted to unsigned only when it is
  // valid. A bad index and an entry that gives no data raise the same error, unlike
  // GetSkillAffectDescription, which answers None.
  if (i < 0 || size_t(i) >= data.AffectDataNewVector.size() ||
      !data.GetNewAffectData(uint32_t(i), power, &description, &minimum, &maximum)) {
    return PyRaiseFormatted(" skill.GetNewAffectData - Strange AffectIndex %d", i);
  }
  // "N" passes the text's reference to the tuple, and "f" takes a double, as floats are widened in
  // a variable argument list.
  return Py_BuildValue("(Nff)", Str(description), double(minimum), double(maximum));
}

// ---- functions that answer without a record ----

PyObject* skillGetIconName(PyObject*, PyObject* args) {
  int32_t index = 0;
  if (!TupleArgInt(args, 0, &index)) return PyRaiseBadArgument();
  SSkillData* data = FindSkill(index);
  return Str(data ? data->strIconFileName : std::string());
}

PyObject* skillGetIconImage(PyObject*, PyObject* args) {
  int32_t index = 0;
  if (!TupleArgInt(args, 0, &index)) return PyRaiseBadArgument();
  SSkillData* data = FindSkill(index);
  // 0 is the id for "no image" here, so a script can test the answer without catching an error.
  if (!data) return PyMakeUInt64(0);
  return PyMakeUInt64(ImageResourceHandle(GetSkillIconImage(data->strIconImageFileName)));
}

PyObject* skillGetIconImageNew(PyObject*, PyObject* args) {
  int32_t index = 0, grade = 0;
  // The grade is mandatory, unlike in GetSkillName; leaving it out is a bad argument.
  if (!TupleArgInt(args, 0, &index) || !TupleArgInt(args, 1, &grade)) return PyRaiseBadArgument();
  SSkillData* data = FindSkill(index);
  if (!data) return PyMakeUInt64(0);
  return PyMakeUInt64(
      ImageResourceHandle(GetSkillIconImage(data->GradeData[ClampGrade(grade)].strImageFileName)));
}

// ---- the table ----

PyObject* skillSetPathName(PyObject*, PyObject* args) {
  std::string path;
  if (!TupleArgString(args, 0, &path)) return PyRaiseBadArgument();
  // The path is kept in the table and put before the file names of later RegisterSkill calls, so
  // it has to be set before them. Without a table the call does nothing.
  if (CPythonSkill* skills = CPythonSkill::InstancePtr()) skills->SetPathName(path);
  return PyReturnNone();
}

PyObject* skillRegisterSkill(PyObject*, PyObject* args) {
  int32_t index = 0;
  std::string fileName;
  if (!TupleArgInt(args, 0, &index) || !TupleArgString(args, 1, &fileName)) return PyRaiseBadArgument();
  CPythonSkill* skills = CPythonSkill::InstancePtr();
  if (!skills) return PyReturnNone();
  // The two are joined without a separator, so the path must bring its own slash: "a/" and "b.txt"
  // give "a/b.txt".
  const std::string path = skills->GetPathName() + fileName;
  if (!skills->RegisterSkill(uint32_t(index), path.c_str()))
    return PyRaiseFormatted("skill.RegisterSkill - Failed to find skill data file : %d, %s", index,
                            path.c_str());
  return PyReturnNone();
}

// Stands behind LoadSkillData and ClearSkillData, which scripts may call with whatever positional
// arguments they like; the table stays as it is.
PyObject* skillNothing(PyObject*, PyObject*) { return PyReturnNone(); }

PyObject* skillDeleteIconInstance(PyObject*, PyObject* args) {
  int64_t handle = 0;
  if (!TupleArgInt64(args, 0, &handle)) return PyRaiseBadArgument();
  // An id of 0 or below is ignored. The test has to come before the conversion, which would turn
  // -1 into a huge valid-looking id.
  if (handle > 0) DeleteScriptImageInstance(uint64_t(handle));
  return PyReturnNone();
}

// A debugging aid: the table goes to the log folder, never over a file elsewhere.
PyObject* skillTEST(PyObject*, PyObject*) {
  CPythonSkill* skills = CPythonSkill::InstancePtr();
  if (!skills) return PyReturnNone();
  ::mkdir(kSkillDumpFolder, 0755);
  // The result of mkdir is not looked at, as it also fails when the folder already exists. A
  // folder that could not be made shows up here as a failed write, which is logged and not raised.
  if (!skills->DumpSkillTable(kSkillDumpFileName))
    SysErrFormat("skill.TEST - Failed to write the skill table to %s", kSkillDumpFileName);
  return PyReturnNone();
}

// Gives each message a named array, because a string literal cannot be a template argument. QV_S
// pastes the same k-name together from the script name, so a function added to the method table
// through QV_S needs its message here too.
#define QV_MISSING(name, text) constexpr char k##name[] = text;
QV_MISSING(GetSkillName, "skill.GetSkillName - Failed to find skill by %d")
QV_MISSING(GetSkillDescription, "skill.GetSkillDescription - Failed to find skill by %d")
QV_MISSING(GetSkillType, "skill.GetSkillType - Failed to find skill by %d")
QV_MISSING(GetSkillConditionDescriptionCount,
           "skill.GetSkillConditionDescriptionCount - Failed to find skill by %d")
QV_MISSING(GetSkillConditionDescription, "skill.GetSkillConditionDescription() - Failed to find skill by %d")
QV_MISSING(GetSkillAffectDescriptionCount,
           "skill.GetSkillAffectDescriptionCount - Failed to find skill by %d")
QV_MISSING(GetSkillAffectDescription, "skill.GetSkillAffectDescription - Failed to find skill by %d")
QV_MISSING(GetSkillCoolTime, "skill.GetSkillCoolTime - Failed to find skill by %d")
QV_MISSING(GetSkillNeedSP, "skill.GetSkillNeedSP Failed to find skill by %d")
QV_MISSING(GetSkillContinuationSP, "skill.GetSkillContinuationSP - Failed to find skill by %d")
QV_MISSING(GetSkillMaxLevel, "skill.GetSkillMaxLevel - Failed to find skill by %d")
QV_MISSING(GetSkillLevelUpPoint, "skill.GetSkillLevelUpPoint - Failed to find skill by %d")
QV_MISSING(GetSkillLevelLimit, "skill.GetSkillLevelLimit - Failed to find skill by %d")
QV_MISSING(IsSkillRequirement, "skill.IsSkillRequirement - Failed to find skill by %d")
QV_MISSING(GetSkillRequirementData, "skill.GetSkillRequirementData - Failed to find skill by %d")
QV_MISSING(GetSkillRequireStatCount, "skill.GetSkillRequireStatCount - Failed to find skill by %d")
QV_MISSING(GetSkillRequireStatData, "skill.GetSkillRequireStatData - Failed to find skill by %d")
QV_MISSING(CanLevelUpSkill, "skill.CanLevelUpSkill - Failed to find skill by %d")
QV_MISSING(IsLevelUpSkill, "skill.IsLevelUpSkill - Failed to find skill by %d")
QV_MISSING(CheckRequirementSueccess, "skill.CheckRequirementSueccess - Failed to find skill by %d")
QV_MISSING(GetNeedCharacterLevel, "skill.GetNeedCharacterLevel - Failed to find skill by %d")
QV_MISSING(IsToggleSkill, "skill.IsToggleSkill - Failed to find skill by %d")
QV_MISSING(IsUseHPSkill, "skill.IsUseHPSkill - Failed to find skill by %d")
QV_MISSING(IsStandingSkill, "skill.IsStandingSkill - Failed to find skill by %d")
QV_MISSING(CanUseSkill, "skill.CanUseSkill - Failed to find skill by %d")
QV_MISSING(GetIconInstance, "skill.GetIconInstance - Failed to find skill by %d")
QV_MISSING(GetIconInstanceNew, "skill.GetIconInstanceNew - Failed to find skill by %d")
QV_MISSING(GetNewAffectDataCount, "skill.GetNewAffectDataCount - Failed to find skill by %d")
QV_MISSING(GetNewAffectData, "skill.GetNewAffectData - Failed to find skill by %d")
QV_MISSING(GetDuration, "skill.GetDuration - Failed to find skill by %d")
#undef QV_MISSING

#define QV_S(name, function) \
  { #name, OnSkill < function, k##name>, METH_VARARGS, nullptr }

PyMethodDef g_methods[] = {
    {"SetPathName", skillSetPathName, METH_VARARGS, nullptr},
    {"RegisterSkill", skillRegisterSkill, METH_VARARGS, nullptr},
    {"LoadSkillData", skillNothing, METH_VARARGS, nullptr},
    {"ClearSkillData", skillNothing, METH_VARARGS, nullptr},
    QV_S(GetSkillName, GetSkillName),
    QV_S(GetSkillDescription, GetSkillDescription),
    QV_S(GetSkillType, GetSkillType),
    QV_S(GetSkillConditionDescriptionCount, GetSkillConditionDescriptionCount),
    QV_S(GetSkillConditionDescription, GetSkillConditionDescription),
    QV_S(GetSkillAffectDescriptionCount, GetSkillAffectDescriptionCount),
    QV_S(GetSkillAffectDescription, GetSkillAffectDescription),
    QV_S(GetSkillCoolTime, (Formula<uint32_t, &SSkillData::GetSkillCoolTime>)),
    QV_S(GetSkillNeedSP, (Formula<int32_t, &SSkillData::GetNeedSP>)),
    QV_S(GetSkillContinuationSP, (Formula<uint32_t, &SSkillData::GetContinuationSP>)),
    QV_S(GetSkillMaxLevel, GetSkillMaxLevel),
    QV_S(GetSkillLevelUpPoint, GetSkillLevelUpPoint),
    QV_S(GetSkillLevelLimit, GetSkillLevelLimit),
    QV_S(IsSkillRequirement, IsSkillRequirement),
    QV_S(GetSkillRequirementData, GetSkillRequirementData),
    QV_S(GetSkillRequireStatCount, GetSkillRequireStatCount),
    QV_S(GetSkillRequireStatData, GetSkillRequireStatData),
    QV_S(CanLevelUpSkill, CanLevelUpSkill),
    QV_S(IsLevelUpSkill, IsLevelUpSkill),
    QV_S(CheckRequirementSueccess, CheckRequirementSueccess),
    QV_S(GetNeedCharacterLevel, GetNeedCharacterLevel),
    QV_S(IsToggleSkill, Flag<&SSkillData::IsToggleSkill>),
    QV_S(IsUseHPSkill, Flag<&SSkillData::IsUseHPSkill>),
    QV_S(IsStandingSkill, Flag<&SSkillData::IsStandingSkill>),
    QV_S(CanUseSkill, Flag<&SSkillData::CanUseSkill>),
    {"GetIconName", skillGetIconName, METH_VARARGS, nullptr},
    {"GetIconImage", skillGetIconImage, METH_VARARGS, nullptr},
    {"GetIconImageNew", skillGetIconImageNew, METH_VARARGS, nullptr},
    QV_S(GetIconInstance, GetIconInstance),
    QV_S(GetIconInstanceNew, GetIconInstanceNew),
    {"DeleteIconInstance", skillDeleteIconInstance, METH_VARARGS, nullptr},
    QV_S(GetNewAffectDataCount, GetNewAffectDataCount),
    QV_S(GetNewAffectData, GetNewAffectData),
    QV_S(GetDuration, (Formula<uint32_t, &SSkillData::GetDuration>)),
    {"TEST", skillTEST, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};
#undef QV_S

// The size of -1 tells Python that the module keeps its state in globals and does not support
// sub-interpreters.
PyModuleDef g_module = {
    PyModuleDef_HEAD_INIT, "skill", nullptr, -1, g_methods, nullptr, nullptr, nullptr, nullptr};

struct SConstant {
  const char* name;
  long value;
};
// Numbers that scripts read by name from the module. The grade count of 3 goes with the grades 0
// to 2 that ClampGrade lets through.
constexpr SConstant kConstants[] = {
    {"SKILL_TYPE_NONE", 0},    {"SKILL_TYPE_ACTIVE", 1},       {"SKILL_TYPE_SUPPORT", 2},
    {"SKILL_TYPE_GUILD", 3},   {"SKILL_TYPE_HORSE", 4},        {"SKILL_TYPE_MAX_NUM", 5},
    {"SKILL_GRADE_COUNT", 3},  {"SKILL_GRADE_STEP_COUNT", 20}, {"SKILL_GRADEGAP", 25},
    {"SKILL_EFFECT_COUNT", 4},
};

}  // namespace

// Registers the module first, since the constants are added to the object this yields; a failed
// registration returns null before any constant is touched.
PyObject* initSkillModule() {
  PyObject* module = PyRegisterEngineModule(&g_module);
  if (!module) return nullptr;
  for (const SConstant& c : kConstants) PyModule_AddIntConstant(module, c.name, c.value);
  return module;
}
