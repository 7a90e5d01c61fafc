// A missing or mistyped argument makes a method do nothing and return None, without a script error.
#include "character/PythonTextTailModule.h"

#include <string>

#include "character/PythonTextTail.h"
#include "core/PythonUtils.h"

namespace {

// Turns script calls into calls on the one CPythonTextTail object. The entries of the method table
// are hand-written functions or instances of the templates below, which take the member function
// as a template argument. Arguments are read before the object is used, and the object is looked
// up on each call and not kept. A call made while there is none still gets an answer: None, zeros
// or -1, depending on the method. The order of calls within a frame is left to the scripts.
CPythonTextTail* Tails() { return CPythonTextTail::InstancePtr(); }

PyObject* Quiet() { return PyRaiseFormatted(); }

// A method table entry needs a plain function pointer, so the member to call is a template
// argument and each one gets its own instantiation. Arguments passed by the script are ignored,
// not rejected.
template <void (CPythonTextTail::*step)()>
PyObject* Step(PyObject*, PyObject*) {
  if (CPythonTextTail* tails = Tails()) (tails->*step)();
  return PyReturnNone();
}

template <void (CPythonTextTail::*call)(uint32_t)>
PyObject* ById(PyObject*, PyObject* args) {
  int32_t id = 0;
  if (!TupleArgInt(args, 0, &id)) return Quiet();
  // The id is read as signed and converted, so -1 from a script asks for id 4294967295.
  if (CPythonTextTail* tails = Tails()) (tails->*call)(uint32_t(id));
  return PyReturnNone();
}

PyObject* textTailGetPosition(PyObject*, PyObject* args) {
  int32_t vid = 0;
  if (!TupleArgInt(args, 0, &vid)) return Quiet();
  float x = 0.0f, y = 0.0f, z = 0.0f;
  if (CPythonTextTail* tails = Tails()) {
    // Without a position for this id the main instance's place stands in. That call fills only x
    // and y, so z stays 0 unless GetPosition wrote it.
    if (!tails->GetPosition(uint32_t(vid), &x, &y, &z)) tails->GetMainInstanceScreenPosition(&x, &y);
  }
  return Py_BuildValue("(fff)", x, y, z);
}

PyObject* textTailIsChat(PyObject*, PyObject* args) {
  int32_t vid = 0;
  if (!TupleArgInt(args, 0, &vid)) return Quiet();
  CPythonTextTail* tails = Tails();
  return PyLong_FromLong(tails && tails->IsChat(uint32_t(vid)) ? 1 : 0);
}

PyObject* textTailPick(PyObject*, PyObject* args) {
  int32_t x = 0, y = 0;
  if (!TupleArgInt(args, 0, &x) || !TupleArgInt(args, 1, &y)) return Quiet();
  CPythonTextTail* tails = Tails();
  return PyLong_FromLong(tails ? tails->Pick(x, y) : -1);
}

PyObject* textTailEnablePKTitle(PyObject*, PyObject* args) {
  int32_t flag = 0;
  if (!TupleArgInt(args, 0, &flag)) return Quiet();
  // The switch is a static of the class, so it takes effect even while no object exists.
  CPythonTextTail::EnablePKTitle(flag != 0);
  return PyReturnNone();
}

PyObject* textTailRegisterCharacterTextTail(PyObject*, PyObject* args) {
  int32_t guild = 0, vid = 0;
  if (!TupleArgInt(args, 0, &guild) || !TupleArgInt(args, 1, &vid)) return Quiet();
  // Scripts pass the guild first and the character second; the colour is fixed to opaque white and
  // the height to 10.
  if (CPythonTextTail* tails = Tails())
    tails->RegisterCharacterTextTailImpl(uint32_t(guild), uint32_t(vid), {1.0f, 1.0f, 1.0f, 1.0f}, 10.0f);
  return PyReturnNone();
}

template <void (CPythonTextTail::*call)(uint32_t, const char*)>
PyObject* Line(PyObject*, PyObject* args) {
  int32_t vid = 0;
  std::string text;
  if (!TupleArgInt(args, 0, &vid) || !TupleArgString(args, 1, &text)) return Quiet();
  // The pointer from c_str() is valid only until this function returns.
  if (CPythonTextTail* tails = Tails()) (tails->*call)(uint32_t(vid), text.c_str());
  return PyReturnNone();
}

PyObject* textTailAttachTitle(PyObject*, PyObject* args) {
  int32_t vid = 0;
  std::string title;
  float r = 0.0f, g = 0.0f, b = 0.0f;
  if (!TupleArgInt(args, 0, &vid) || !TupleArgString(args, 1, &title) || !TupleArgFloat(args, 2, &r) ||
      !TupleArgFloat(args, 3, &g) || !TupleArgFloat(args, 4, &b))
    return Quiet();
  // The script gives red, green and blue only; alpha is fixed at 1.
  if (CPythonTextTail* tails = Tails()) tails->AttachTitle(uint32_t(vid), title.c_str(), {r, g, b, 1.0f});
  return PyReturnNone();
}

// Python keeps pointing at this table, so it must have static storage, and the all-null entry must
// stay last because it marks the end.
PyMethodDef g_methods[] = {
    {"Clear", Step<&CPythonTextTail::DeleteAllTextTail>, METH_VARARGS, nullptr},
    {"UpdateAllTextTail", Step<&CPythonTextTail::UpdateAllTextTail>, METH_VARARGS, nullptr},
    {"UpdateShowingTextTail", Step<&CPythonTextTail::UpdateShowingTextTail>, METH_VARARGS, nullptr},
    {"Render", Step<&CPythonTextTail::Render>, METH_VARARGS, nullptr},
    {"ShowCharacterTextTail", ById<&CPythonTextTail::ShowCharacterTextTail>, METH_VARARGS, nullptr},
    {"ShowItemTextTail", ById<&CPythonTextTail::ShowItemTextTail>, METH_VARARGS, nullptr},
    {"GetPosition", textTailGetPosition, METH_VARARGS, nullptr},
    {"IsChat", textTailIsChat, METH_VARARGS, nullptr},
    {"ArrangeTextTail", Step<&CPythonTextTail::ArrangeTextTail>, METH_VARARGS, nullptr},
    {"HideAllTextTail", Step<&CPythonTextTail::HideAllTextTail>, METH_VARARGS, nullptr},
    {"ShowAllTextTail", Step<&CPythonTextTail::ShowAllTextTail>, METH_VARARGS, nullptr},
    {"Pick", textTailPick, METH_VARARGS, nullptr},
    {"SelectItemName", ById<&CPythonTextTail::SelectItemName>, METH_VARARGS, nullptr},
    {"EnablePKTitle", textTailEnablePKTitle, METH_VARARGS, nullptr},
    {"RegisterCharacterTextTail", textTailRegisterCharacterTextTail, METH_VARARGS, nullptr},
    {"RegisterChatTail", Line<&CPythonTextTail::RegisterChatTail>, METH_VARARGS, nullptr},
    {"RegisterInfoTail", Line<&CPythonTextTail::RegisterInfoTail>, METH_VARARGS, nullptr},
    {"AttachTitle", textTailAttachTitle, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// The -1 says that the module keeps its state in globals and has none per interpreter.
PyModuleDef g_module = {
    PyModuleDef_HEAD_INIT, "textTail", nullptr, -1, g_methods, nullptr, nullptr, nullptr, nullptr};

}  // namespace

PyObject* inittextTail() { return PyRegisterEngineModule(&g_module); }
