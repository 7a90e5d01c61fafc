// The script module "messenger": the friends window edits the friends list and registers the object
// the messenger calls back ("OnLogin", "OnLogout", "OnMobile", "OnRemoveList", "OnRemoveAllList").
// A call whose argument cannot be read returns None.
#include "features/PythonMessengerModule.h"

#include <memory>
#include <string>

#include "core/PythonUtils.h"
#include "features/PythonMessenger.h"

namespace {

// Calls the registered script object's methods; holds a counted reference to it, so an object the
// scripts drop without unregistering it stays valid.
class CScriptMessengerHandler : public IMessengerHandler {
 public:
  explicit CScriptMessengerHandler(PyObject* object) : m_object(object) { Py_INCREF(m_object); }
  ~CScriptMessengerHandler() override {
    if (Py_IsInitialized()) Py_DECREF(m_object);
  }

  void OnLogin(int group, const std::string& name) override {
    Call("OnLogin", Py_BuildValue("(iN)", group, Str(name)));
  }
  void OnLogout(int group, const std::string& name) override {
    Call("OnLogout", Py_BuildValue("(iN)", group, Str(name)));
  }
  void OnMobile(int group, const std::string& name, int flag) override {
    Call("OnMobile", Py_BuildValue("(iNi)", group, Str(name), flag));
  }
  void OnRemoveList(int group, const std::string& name) override {
    Call("OnRemoveList", Py_BuildValue("(iN)", group, Str(name)));
  }
  void OnRemoveAllList(int group) override { Call("OnRemoveAllList", Py_BuildValue("(i)", group)); }

 private:
  static PyObject* Str(const std::string& text) { return PyStringFromCodePage(text); }
  void Call(const char* method, PyObject* args) {
    if (!args) {
      PrintScriptError();
      return;
    }
    // The object stays alive through the call even when the call replaces this handler.
    PyObject* object = m_object;
    Py_INCREF(object);
    PyCallMethodNoResult(object, method, args);
    Py_DECREF(object);
  }

  PyObject* m_object;
};

PyObject* Unreadable() {
  PyErr_Clear();
  return PyReturnNone();
}

PyObject* messengerRemoveFriend(PyObject*, PyObject* args) {
  std::string name;
  if (!TupleArgString(args, 0, &name)) return Unreadable();
  if (CPythonMessenger* messenger = CPythonMessenger::InstancePtr()) messenger->RemoveFriend(name);
  return PyReturnNone();
}

PyObject* messengerIsFriendByName(PyObject*, PyObject* args) {
  std::string name;
  if (!TupleArgString(args, 0, &name)) return Unreadable();
  CPythonMessenger* messenger = CPythonMessenger::InstancePtr();
  return PyLong_FromLong(messenger && messenger->IsFriend(name) ? 1 : 0);
}

PyObject* messengerDestroy(PyObject*, PyObject*) {
  if (CPythonMessenger* messenger = CPythonMessenger::InstancePtr()) messenger->Destroy();
  return PyReturnNone();
}

PyObject* messengerRefreshGuildMember(PyObject*, PyObject*) {
  if (CPythonMessenger* messenger = CPythonMessenger::InstancePtr()) messenger->RefreshGuildMember();
  return PyReturnNone();
}

PyObject* messengerSetMessengerHandler(PyObject*, PyObject* args) {
  PyObject* object = nullptr;
  if (!TupleArgObject(args, 0, &object)) return Unreadable();
  if (CPythonMessenger* messenger = CPythonMessenger::InstancePtr()) {
    // None unregisters.
    messenger->SetHandler(object == Py_None ? nullptr : std::make_shared<CScriptMessengerHandler>(object));
  }
  return PyReturnNone();
}

PyMethodDef g_methods[] = {
    {"RemoveFriend", messengerRemoveFriend, METH_VARARGS, nullptr},
    {"IsFriendByName", messengerIsFriendByName, METH_VARARGS, nullptr},
    {"Destroy", messengerDestroy, METH_VARARGS, nullptr},
    {"RefreshGuildMember", messengerRefreshGuildMember, METH_VARARGS, nullptr},
    {"SetMessengerHandler", messengerSetMessengerHandler, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef g_module = {
    PyModuleDef_HEAD_INIT, "messenger", nullptr, -1, g_methods, nullptr, nullptr, nullptr, nullptr};

}  // namespace

PyObject* initmessenger() { return PyRegisterEngineModule(&g_module); }
