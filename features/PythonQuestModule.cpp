// The script module "quest": the quest window reads the quest list by position. A missing or wrong
// argument raises the type error; a position past the end raises a RuntimeError naming it.
#include "features/PythonQuestModule.h"

#include "core/PythonUtils.h"
#include "features/PythonQuest.h"
#include "ui/PythonImageModule.h"

namespace {

// Gives a new reference, which the tuple builders below hand over with the N format.
PyObject* Str(const std::string& text) { return PyStringFromCodePage(text); }

// The icon as an image handle the image module knows, 0 when no image loads.
PyObject* IconHandle(const CPythonQuest::SQuestInstance& quest) {
  // The handle is passed as an unsigned 64-bit number, so it is not cut down where long has only
  // 32 bits.
  return PyLong_FromUnsignedLongLong(
      ImageResourceHandle(CPythonQuest::GetQuestIconImage(quest.iconFileName)));
}

using QuestFunction = PyObject* (*)(CPythonQuest&, PyObject*);

// The functions do nothing and return None while no quest list exists.
template <QuestFunction function>
PyObject* Call(PyObject*, PyObject* args) {
  // PyMethodDef has no room for extra data, so the target function is a template argument and each
  // table entry gets its own wrapper. The functions below can therefore rely on a list being
  // there.
  CPythonQuest* quests = CPythonQuest::InstancePtr();
  return quests ? function(*quests, args) : PyReturnNone();
}

PyObject* questGetQuestCount(CPythonQuest& quests, PyObject*) {
  return PyLong_FromUnsignedLong(quests.GetQuestCount());
}

// Answers (title, icon handle, counter name, counter value) for the quest at a position.
PyObject* questGetQuestData(CPythonQuest& quests, PyObject* args) {
  int32_t position = 0;
  if (!TupleArgInt(args, 0, &position)) return PyRaiseBadArgument();
  // A negative position turns into a huge unsigned one: -1 becomes 4294967295, far past the 500
  // quests kept, and fails the lookup. The message below still prints the signed number the script
  // gave.
  const CPythonQuest::SQuestInstance* quest = quests.GetQuestInstancePtr(uint32_t(position));
  if (!quest) return PyRaiseFormatted("Failed to find quest by index %d", position);
  return Py_BuildValue("(NNNi)", Str(quest->title), IconHandle(*quest), Str(quest->counterName),
                       quest->counterValue);
}

// Turns a position into the quest number. Scripts need it for MarkQuestConfirmed, which takes the
// number, and positions shift when an earlier quest is removed.
PyObject* questGetQuestIndex(CPythonQuest& quests, PyObject* args) {
  int32_t position = 0;
  if (!TupleArgInt(args, 0, &position)) return PyRaiseBadArgument();
  const CPythonQuest::SQuestInstance* quest = quests.GetQuestInstancePtr(uint32_t(position));
  if (!quest) return PyRaiseFormatted("Failed to find quest by index %d", position);
  return PyLong_FromUnsignedLong(quest->questIndex);
}

// Answers (clock name, seconds left). The seconds are worked out at the time of the call, so a
// window must ask again to show the countdown moving.
PyObject* questGetQuestLastTime(CPythonQuest& quests, PyObject* args) {
  int32_t position = 0;
  if (!TupleArgInt(args, 0, &position)) return PyRaiseBadArgument();
  const CPythonQuest::SQuestInstance* quest = quests.GetQuestInstancePtr(uint32_t(position));
  if (!quest) return PyRaiseFormatted("Failed to find quest by index %d", position);
  return Py_BuildValue("(Ni)", Str(quest->clockName), quests.GetQuestLastTime(*quest));
}

// Empties only the client's list; nothing is sent to the server from here.
PyObject* questClear(CPythonQuest& quests, PyObject*) {
  quests.Clear();
  return PyReturnNone();
}

// Answers seven items: quest number, type, confirmed, title, icon handle, counter name and counter
// value. The order is what scripts unpack, so changing it breaks them.
PyObject* questGetQuestDataEx(CPythonQuest& quests, PyObject* args) {
  int32_t position = 0;
  if (!TupleArgInt(args, 0, &position)) return PyRaiseBadArgument();
  const CPythonQuest::SQuestInstance* quest = quests.GetQuestInstancePtr(uint32_t(position));
  if (!quest) return PyRaiseFormatted("Failed to find quest by array index %d", position);
  // The confirmed byte is reduced to 0 or 1, so a stored 5 reads as 1. The number is cast because
  // the k format reads an unsigned long.
  return Py_BuildValue("(kiiNNNi)", (unsigned long)quest->questIndex, int(quest->type),
                       quest->confirmed ? 1 : 0, Str(quest->title), IconHandle(*quest),
                       Str(quest->counterName), quest->counterValue);
}

PyObject* questGetQuestCountByType(CPythonQuest& quests, PyObject* args) {
  int32_t type = 0, onlyUnconfirmed = 0;
  // The range is checked while the type is still 32 bits wide; after narrowing, 256 would pass as
  // type 0. QUEST_TYPE_MAX itself is allowed, as it asks for every type but the unexposed one.
  if (!TupleArgInt(args, 0, &type) || type < 0 || type > CPythonQuest::QUEST_TYPE_MAX)
    return PyRaiseBadArgument();
  // The second argument is optional. The tuple size is tested first so that leaving it out counts
  // seen and unseen quests alike, while a wrong one still raises.
  if (PyTuple_Size(args) > 1 && !TupleArgInt(args, 1, &onlyUnconfirmed)) return PyRaiseBadArgument();
  return PyLong_FromUnsignedLong(quests.GetQuestCountByType(uint8_t(type), onlyUnconfirmed != 0));
}

// Takes the quest number, not a position. An unknown number changes nothing and still answers
// None. A later server record for the quest overwrites the mark with its own value.
PyObject* questMarkQuestConfirmed(CPythonQuest& quests, PyObject* args) {
  int32_t questIndex = 0;
  if (!TupleArgInt(args, 0, &questIndex)) return PyRaiseBadArgument();
  quests.MarkQuestConfirmed(uint32_t(questIndex), 1);
  return PyReturnNone();
}

// Each entry goes through Call, which supplies the list. A function entered without it would not
// have the signature PyMethodDef expects. The null entry ends the table.
PyMethodDef g_methods[] = {
    {"GetQuestCount", Call<questGetQuestCount>, METH_VARARGS, nullptr},
    {"GetQuestData", Call<questGetQuestData>, METH_VARARGS, nullptr},
    {"GetQuestIndex", Call<questGetQuestIndex>, METH_VARARGS, nullptr},
    {"GetQuestLastTime", Call<questGetQuestLastTime>, METH_VARARGS, nullptr},
    {"Clear", Call<questClear>, METH_VARARGS, nullptr},
    {"GetQuestDataEx", Call<questGetQuestDataEx>, METH_VARARGS, nullptr},
    {"GetQuestCountByType", Call<questGetQuestCountByType>, METH_VARARGS, nullptr},
    {"MarkQuestConfirmed", Call<questMarkQuestConfirmed>, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// The -1 says that the module's state is global; the quests themselves live in the singleton.
PyModuleDef g_module = {
    PyModuleDef_HEAD_INIT, "quest", nullptr, -1, g_methods, nullptr, nullptr, nullptr, nullptr};

}  // namespace

PyObject* initquest() {
  PyObject* module = PyRegisterEngineModule(&g_module);
  if (!module) return nullptr;
  // The names must stand in the order of the enum, because the index is used as the value.
  static const char* const kTypes[] = {"QUEST_TYPE_MAIN",   "QUEST_TYPE_SUB",        "QUEST_TYPE_LEVELUP",
                                       "QUEST_TYPE_EVENT",  "QUEST_TYPE_COLLECTION", "QUEST_TYPE_SYSTEM",
                                       "QUEST_TYPE_SCROLL", "QUEST_TYPE_DAILY",      "QUEST_TYPE_UNEXPOSED",
                                       "QUEST_TYPE_MAX"};
  // The loop includes QUEST_TYPE_MAX, so ten names cover 0 to 9. A type added to the enum needs
  // its name here too, or the loop reads past the array.
  for (int type = 0; type <= CPythonQuest::QUEST_TYPE_MAX; ++type)
    PyModule_AddIntConstant(module, kTypes[type], type);
  // Only passed on to scripts. The limit on stored quests is kMaxQuests, a different number.
  PyModule_AddIntConstant(module, "QUEST_MAX_NUM", CPythonQuest::QUEST_MAX_NUM);
  return module;
}
