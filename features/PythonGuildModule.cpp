// The script module "guild": the guild window's view of the guild manager, and the program-wide table
// from guild skill id to skill slot that only the scripts fill. A call whose argument cannot be read
// returns None; look-ups that miss answer fixed defaults.
#include "features/PythonGuildModule.h"

#include <cstring>
#include <map>
#include <string>

#include "core/PythonUtils.h"
#include "features/GuildServices.h"
#include "features/PythonGuild.h"

namespace {

// A mark id packs an image number and a place in that image: the quotient picks the image, the
// remainder the place. Mark 2600 is place 40 of image 2.
constexpr int32_t kMarksPerImage = 1280;
// From this level on GetGuildExperience answers (0, 0) without asking the services for a next
// step.
constexpr uint32_t kMaxGuildLevel = 20;

// Built on first use and shared by SetSkillIndex, GetSkillIndex and GetSkillLevel. It lives as
// long as the program, so its entries outlast a guild manager unless Destroy empties it.
std::map<uint32_t, uint32_t>& SkillSlots() {
  static std::map<uint32_t, uint32_t> slots;
  return slots;
}

// Drops the pending Python exception before answering None; the interpreter raises a SystemError
// when a function returns a result while an exception is still set.
PyObject* Unreadable() {
  PyErr_Clear();
  return PyReturnNone();
}

// Hands out a new reference. Returned directly it passes to the interpreter; inside Py_BuildValue
// it needs the N format, which takes the reference over where O would add another and leak this
// one.
PyObject* Str(const std::string& text) { return PyStringFromCodePage(text); }

using GuildFunction = PyObject* (*)(CPythonGuild&, PyObject*);

// The functions do nothing and return None while no guild manager exists.
template <GuildFunction function>
PyObject* Call(PyObject*, PyObject* args) {
  // The manager is looked up on each call, so the module can be registered before the manager
  // exists and can outlive it. Taking the function as a template argument gives each table entry
  // its own plain function pointer, as PyMethodDef requires.
  CPythonGuild* guild = CPythonGuild::InstancePtr();
  return guild ? function(*guild, args) : PyReturnNone();
}

// Slots outside the skill record's twelve answer 0.
uint8_t SkillLevelOfSlot(CPythonGuild& guild, uint32_t slot) {
  // Script slots arrive cast from signed to unsigned, so one test covers both ends: -1 becomes
  // 4294967295 and answers 0 instead of reading outside the array.
  return slot < CPythonGuild::GUILD_SKILL_MAX_NUM ? guild.GetSkillRecord().skillLevel[slot] : 0;
}

PyObject* guildIsGuildEnable(CPythonGuild& guild, PyObject*) {
  return PyLong_FromUnsignedLong(guild.IsGuildEnable());
}

PyObject* guildGuildIDToMarkID(CPythonGuild&, PyObject* args) {
  int32_t guildID = 0;
  if (!TupleArgInt(args, 0, &guildID)) return Unreadable();
  IGuildServices* services = GetGuildServices();
  // Without the services the answer is 0xFFFFFFFF, which the cast turns into -1 for the scripts.
  return PyLong_FromLong(int32_t(services ? services->GetGuildMarkID(uint32_t(guildID)) : 0xFFFFFFFF));
}

PyObject* guildGetMarkImageFilenameByMarkID(CPythonGuild&, PyObject* args) {
  int32_t markID = 0;
  if (!TupleArgInt(args, 0, &markID)) return Unreadable();
  const int32_t image = markID / kMarksPerImage;
  std::string fileName;
  IGuildServices* services = GetGuildServices();
  // Clearing the name keeps anything a failed look-up left in it from reaching the script, which
  // gets an empty string instead.
  if (image < 0 || !services || !services->GetMarkImageFilename(uint32_t(image), fileName)) fileName.clear();
  return Str(fileName);
}

PyObject* guildGetMarkIndexByMarkID(CPythonGuild&, PyObject* args) {
  int32_t markID = 0;
  if (!TupleArgInt(args, 0, &markID)) return Unreadable();
  // The counterpart of the division in GetMarkImageFilenameByMarkID: both must use the same
  // divisor for file and place to belong together.
  return PyLong_FromLong(markID % kMarksPerImage);
}

PyObject* guildGetGuildID(CPythonGuild& guild, PyObject*) {
  return PyLong_FromUnsignedLong(guild.GetGuildID());
}
PyObject* guildHasGuildLand(CPythonGuild& guild, PyObject*) {
  return PyLong_FromUnsignedLong(guild.HasGuildLand());
}

PyObject* guildGetGuildName(CPythonGuild& guild, PyObject* args) {
  int32_t guildID = 0;
  // The argument is optional here: when no id can be read, the answer is the name in the current
  // guild's own record rather than None.
  if (!TupleArgInt(args, 0, &guildID)) {
    const CPythonGuild::SGuildInfo& info = guild.GetInfoRecord();
    // strnlen stops at the end of the field, so a name that fills it without a terminating zero is
    // not read past its end.
    return Str(std::string(info.name, strnlen(info.name, sizeof info.name)));
  }
  std::string name;
  if (!guild.LookupGuildName(uint32_t(guildID), name)) name = "Noname";
  return Str(name);
}

PyObject* guildGetGuildMasterName(CPythonGuild& guild, PyObject*) {
  // The name is taken from the member list by the record's master PID; while the list has no such
  // member the answer is "Noname".
  const SGuildMemberRecord* master = guild.FindMemberByPID(guild.GetInfoRecord().masterPID);
  return Str(master ? master->name : "Noname");
}

PyObject* guildGetEnemyGuildName(CPythonGuild& guild, PyObject* args) {
  int32_t slot = 0;
  std::string name;
  // An unreadable slot answers an empty string, not None, and so do a slot whose guild id is 0 and
  // a guild whose name is unknown.
  if (TupleArgInt(args, 0, &slot)) {
    const uint32_t guildID = guild.GetEnemyGuildID(uint32_t(slot));
    if (guildID == 0 || !guild.LookupGuildName(guildID, name)) name.clear();
  }
  return Str(name);
}

PyObject* guildGetGuildMoney(CPythonGuild& guild, PyObject*) {
  return PyLong_FromLongLong(guild.GetInfoRecord().money);
}

PyObject* guildGetGuildBoardCommentCount(CPythonGuild& guild, PyObject*) {
  return PyLong_FromSize_t(guild.GetBoardComments().size());
}

PyObject* guildGetGuildBoardCommentData(CPythonGuild& guild, PyObject* args) {
  int32_t index = 0;
  if (!TupleArgInt(args, 0, &index)) return Unreadable();
  const auto& board = guild.GetBoardComments();
  // An index outside the board still yields a full triple, with id 0, so a script can unpack the
  // answer without testing it first.
  if (index < 0 || size_t(index) >= board.size())
    return Py_BuildValue("(kNN)", 0ul, Str("Noname"), Str("Noname"));
  const CPythonGuild::SGuildBoardComment& comment = board[size_t(index)];
  // The cast matches the k format, which reads an unsigned long from the variable arguments; a
  // narrower value could be misread where the sizes differ.
  return Py_BuildValue("(kNN)", (unsigned long)comment.commentID, Str(comment.writer), Str(comment.text));
}

PyObject* guildGetGuildLevel(CPythonGuild& guild, PyObject*) {
  return PyLong_FromUnsignedLong(guild.GetInfoRecord().level);
}

PyObject* guildGetGuildExperience(CPythonGuild& guild, PyObject*) {
  const CPythonGuild::SGuildInfo& info = guild.GetInfoRecord();
  if (info.level >= kMaxGuildLevel) return Py_BuildValue("(ii)", 0, 0);
  IGuildServices* services = GetGuildServices();
  // Without the services the need counts as 0, so the second value comes out as minus the
  // experience gathered.
  const uint32_t needed = services ? services->GetGuildExperience(int32_t(info.level)) : 0;
  // The second value is what is still missing: 5000 needed and 1200 gathered give (1200, 3800).
  // The difference is cast to signed so that experience beyond the need shows as a negative number
  // instead of a huge one.
  return Py_BuildValue("(ki)", (unsigned long)info.experience, int32_t(needed - info.experience));
}

PyObject* guildGetGuildMemberCount(CPythonGuild& guild, PyObject*) {
  const CPythonGuild::SGuildInfo& info = guild.GetInfoRecord();
  return Py_BuildValue("(kk)", (unsigned long)info.memberCount, (unsigned long)info.memberLimit);
}

PyObject* guildGetGuildMemberLevelSummary(CPythonGuild& guild, PyObject*) {
  return PyLong_FromUnsignedLong(guild.GetMemberLevelSummary());
}
PyObject* guildGetGuildMemberLevelAverage(CPythonGuild& guild, PyObject*) {
  return PyLong_FromUnsignedLong(guild.GetMemberLevelAverage());
}
PyObject* guildGetGuildExperienceSummary(CPythonGuild& guild, PyObject*) {
  return PyLong_FromLong(guild.GetMemberOfferSummary());
}
PyObject* guildGetGuildSkillPoint(CPythonGuild& guild, PyObject*) {
  return PyLong_FromLong(guild.GetSkillRecord().skillPoint);
}
PyObject* guildGetDragonPowerPoint(CPythonGuild& guild, PyObject*) {
  const CPythonGuild::SGuildSkill& skill = guild.GetSkillRecord();
  return Py_BuildValue("(ii)", int(skill.dragonPower[0]), int(skill.dragonPower[1]));
}

PyObject* guildGetGuildSkillLevel(CPythonGuild& guild, PyObject* args) {
  int32_t slot = 0;
  if (!TupleArgInt(args, 0, &slot)) return Unreadable();
  // Takes the slot itself, unlike GetSkillLevel, which takes a skill id and goes through the slot
  // table.
  return PyLong_FromLong(SkillLevelOfSlot(guild, uint32_t(slot)));
}

PyObject* guildGetSkillLevel(CPythonGuild& guild, PyObject* args) {
  int32_t skillID = 0;
  if (!TupleArgInt(args, 0, &skillID)) return Unreadable();
  auto it = SkillSlots().find(uint32_t(skillID));
  // An id that was never registered answers 0, the same as a skill at level 0; a registered slot
  // outside the record does too.
  return PyLong_FromLong(it == SkillSlots().end() ? 0 : SkillLevelOfSlot(guild, it->second));
}

PyObject* guildSetSkillIndex(CPythonGuild&, PyObject* args) {
  int32_t skillID = 0, slot = 0;
  if (!TupleArgInt(args, 0, &skillID) || !TupleArgInt(args, 1, &slot)) return Unreadable();
  // emplace keeps an existing entry: after SetSkillIndex(7, 0) a later SetSkillIndex(7, 3) changes
  // nothing, and id 7 stays at slot 0 until Destroy empties the table.
  SkillSlots().emplace(uint32_t(skillID), uint32_t(slot));
  return PyReturnNone();
}

PyObject* guildGetSkillIndex(CPythonGuild&, PyObject* args) {
  int32_t skillID = 0;
  if (!TupleArgInt(args, 0, &skillID)) return Unreadable();
  auto it = SkillSlots().find(uint32_t(skillID));
  // An unregistered id answers 0, which is also the number of the first slot, so the answer alone
  // does not tell the two apart.
  return PyLong_FromUnsignedLong(it == SkillSlots().end() ? 0 : it->second);
}

PyObject* guildGetGradeData(CPythonGuild& guild, PyObject* args) {
  int32_t grade = 0;
  if (!TupleArgInt(args, 0, &grade)) return Unreadable();
  const CPythonGuild::SGuildGrade* record = guild.GetGradeRecord(uint32_t(grade));
  // A grade without a record answers a pair of the same shape, with "?" and no authority bits.
  if (!record) return Py_BuildValue("(Ni)", Str("?"), 0);
  return Py_BuildValue("(Ni)", Str(record->name), int(record->authorityFlags));
}

PyObject* guildGetGradeName(CPythonGuild& guild, PyObject* args) {
  int32_t grade = 0;
  if (!TupleArgInt(args, 0, &grade)) return Unreadable();
  const CPythonGuild::SGuildGrade* record = guild.GetGradeRecord(uint32_t(grade));
  return Str(record ? record->name : "?");
}

PyObject* guildGetMemberCount(CPythonGuild& guild, PyObject*) {
  return PyLong_FromUnsignedLong(guild.GetMemberCount());
}

PyObject* guildGetMemberData(CPythonGuild& guild, PyObject* args) {
  int32_t index = 0;
  if (!TupleArgInt(args, 0, &index)) return Unreadable();
  const SGuildMemberRecord* member = guild.GetMemberByIndex(uint32_t(index));
  // A missing member is told by -1 in the first place; the tuple keeps its seven elements so that
  // scripts can unpack either answer the same way.
  if (!member) return Py_BuildValue("(iNiiiii)", -1, Str(""), 0, 0, 0, 0, 0);
  return Py_BuildValue("(kNiiiii)", (unsigned long)member->pid, Str(member->name), int(member->grade),
                       int(member->job), int(member->level), int(member->offer), int(member->generalFlag));
}

PyObject* guildMemberIndexToPID(CPythonGuild& guild, PyObject* args) {
  int32_t index = 0;
  if (!TupleArgInt(args, 0, &index)) return Unreadable();
  const SGuildMemberRecord* member = guild.GetMemberByIndex(uint32_t(index));
  // The -1 marks an index without a member; a PID is returned unsigned, so the two cannot be
  // confused.
  return member ? PyLong_FromUnsignedLong(member->pid) : PyLong_FromLong(-1);
}

PyObject* guildIsMember(CPythonGuild& guild, PyObject* args) {
  int32_t index = 0;
  if (!TupleArgInt(args, 0, &index)) return Unreadable();
  // The argument is an index as in GetMemberData, not a PID: 1 means that GetMemberData would find
  // a record for it.
  return PyLong_FromLong(guild.GetMemberByIndex(uint32_t(index)) ? 1 : 0);
}

PyObject* guildIsMemberByName(CPythonGuild& guild, PyObject* args) {
  std::string name;
  if (!TupleArgString(args, 0, &name)) return Unreadable();
  return PyLong_FromLong(guild.FindMemberByName(name) ? 1 : 0);
}

PyObject* guildMainPlayerHasAuthority(CPythonGuild& guild, PyObject* args) {
  int32_t requested = 0;
  if (!TupleArgInt(args, 0, &requested)) return Unreadable();
  IGuildServices* services = GetGuildServices();
  // The player is found in the member list by character name. Without services, a list entry or a
  // grade record the answer is 0, so missing data denies the action.
  const SGuildMemberRecord* member =
      services ? guild.FindMemberByName(services->GetMainCharacterName()) : nullptr;
  if (!member) return PyLong_FromLong(0);
  const CPythonGuild::SGuildGrade* grade = guild.GetGradeRecord(member->grade);
  if (!grade) return PyLong_FromLong(0);
  // Every requested bit has to be set: with flags 5, asking for 1 or 5 answers 1 and asking for 3
  // answers 0. A request of 0 asks for nothing and answers 1.
  return PyLong_FromLong((uint32_t(grade->authorityFlags) & uint32_t(requested)) == uint32_t(requested) ? 1
                                                                                                        : 0);
}

PyObject* guildDestroy(CPythonGuild& guild, PyObject*) {
  guild.ClearAll();
  // The slot table goes with the guild data, so scripts have to register their skill ids again
  // afterwards. Without a manager, Call returns first and the table stays as it is.
  SkillSlots().clear();
  return PyReturnNone();
}

// The names on the left are what scripts call. GetSkillMaxLevelNew shares GetSkillLevel's
// function, so both give the same answer. The row of nulls ends the table; the interpreter reads
// up to it.
PyMethodDef g_methods[] = {
    {"IsGuildEnable", Call<guildIsGuildEnable>, METH_VARARGS, nullptr},
    {"GuildIDToMarkID", Call<guildGuildIDToMarkID>, METH_VARARGS, nullptr},
    {"GetMarkImageFilenameByMarkID", Call<guildGetMarkImageFilenameByMarkID>, METH_VARARGS, nullptr},
    {"GetMarkIndexByMarkID", Call<guildGetMarkIndexByMarkID>, METH_VARARGS, nullptr},
    {"GetGuildID", Call<guildGetGuildID>, METH_VARARGS, nullptr},
    {"HasGuildLand", Call<guildHasGuildLand>, METH_VARARGS, nullptr},
    {"GetGuildName", Call<guildGetGuildName>, METH_VARARGS, nullptr},
    {"GetGuildMasterName", Call<guildGetGuildMasterName>, METH_VARARGS, nullptr},
    {"GetEnemyGuildName", Call<guildGetEnemyGuildName>, METH_VARARGS, nullptr},
    {"GetGuildMoney", Call<guildGetGuildMoney>, METH_VARARGS, nullptr},
    {"GetGuildBoardCommentCount", Call<guildGetGuildBoardCommentCount>, METH_VARARGS, nullptr},
    {"GetGuildBoardCommentData", Call<guildGetGuildBoardCommentData>, METH_VARARGS, nullptr},
    {"GetGuildLevel", Call<guildGetGuildLevel>, METH_VARARGS, nullptr},
    {"GetGuildExperience", Call<guildGetGuildExperience>, METH_VARARGS, nullptr},
    {"GetGuildMemberCount", Call<guildGetGuildMemberCount>, METH_VARARGS, nullptr},
    {"GetGuildMemberLevelSummary", Call<guildGetGuildMemberLevelSummary>, METH_VARARGS, nullptr},
    {"GetGuildMemberLevelAverage", Call<guildGetGuildMemberLevelAverage>, METH_VARARGS, nullptr},
    {"GetGuildExperienceSummary", Call<guildGetGuildExperienceSummary>, METH_VARARGS, nullptr},
    {"GetGuildSkillPoint", Call<guildGetGuildSkillPoint>, METH_VARARGS, nullptr},
    {"GetDragonPowerPoint", Call<guildGetDragonPowerPoint>, METH_VARARGS, nullptr},
    {"GetGuildSkillLevel", Call<guildGetGuildSkillLevel>, METH_VARARGS, nullptr},
    {"GetSkillLevel", Call<guildGetSkillLevel>, METH_VARARGS, nullptr},
    {"GetSkillMaxLevelNew", Call<guildGetSkillLevel>, METH_VARARGS, nullptr},
    {"SetSkillIndex", Call<guildSetSkillIndex>, METH_VARARGS, nullptr},
    {"GetSkillIndex", Call<guildGetSkillIndex>, METH_VARARGS, nullptr},
    {"GetGradeData", Call<guildGetGradeData>, METH_VARARGS, nullptr},
    {"GetGradeName", Call<guildGetGradeName>, METH_VARARGS, nullptr},
    {"GetMemberCount", Call<guildGetMemberCount>, METH_VARARGS, nullptr},
    {"GetMemberData", Call<guildGetMemberData>, METH_VARARGS, nullptr},
    {"MemberIndexToPID", Call<guildMemberIndexToPID>, METH_VARARGS, nullptr},
    {"IsMember", Call<guildIsMember>, METH_VARARGS, nullptr},
    {"IsMemberByName", Call<guildIsMemberByName>, METH_VARARGS, nullptr},
    {"MainPlayerHasAuthority", Call<guildMainPlayerHasAuthority>, METH_VARARGS, nullptr},
    {"Destroy", Call<guildDestroy>, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// The -1 says that the module keeps its state in globals and cannot be set up per sub-interpreter.
// The definition and the method table are static because the module object goes on pointing to
// them.
PyModuleDef g_module = {
    PyModuleDef_HEAD_INIT, "guild", nullptr, -1, g_methods, nullptr, nullptr, nullptr, nullptr};

}  // namespace

PyObject* initguild() {
  PyObject* module = PyRegisterEngineModule(&g_module);
  if (!module) return nullptr;
  // The values come from the manager's own enumerators, so scripts and C++ cannot drift apart.
  PyModule_AddIntConstant(module, "AUTH_ADD_MEMBER", CPythonGuild::AUTH_ADD_MEMBER);
  PyModule_AddIntConstant(module, "AUTH_REMOVE_MEMBER", CPythonGuild::AUTH_REMOVE_MEMBER);
  PyModule_AddIntConstant(module, "AUTH_NOTICE", CPythonGuild::AUTH_NOTICE);
  PyModule_AddIntConstant(module, "AUTH_SKILL", CPythonGuild::AUTH_SKILL);
  PyModule_AddIntConstant(module, "ENEMY_GUILD_SLOT_MAX_COUNT", CPythonGuild::ENEMY_GUILD_SLOT_MAX_COUNT);
  return module;
}
