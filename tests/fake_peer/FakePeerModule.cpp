/*
 * Puts one scripted server peer behind a table of Python functions, so a test script can drive the
 * server end of a connection. The functions share a single process-wide peer: Listen replaces it
 * with a new one, and the others act on whichever peer is current, so a script starts with Listen.
 * Each wrapper reads its arguments from the tuple, calls the peer and turns the result into a
 * Python object; bad byte or count arguments raise instead of reaching the peer.
 */
#include "tests/fake_peer/FakePeerModule.h"

#include <memory>

#include "core/PythonUtils.h"
#include "tests/fake_peer/FakePeer.h"

namespace {

std::unique_ptr<fake_peer::CFakePeer> g_peer;

// Makes the peer on first use, so a call that comes before Listen still has an object to act on.
fake_peer::CFakePeer& Peer() {
  if (!g_peer) g_peer = std::make_unique<fake_peer::CFakePeer>();
  return *g_peer;
}

// Copies the bytes argument at index into out, taking the length from the object, so embedded
// zeros are kept. On false, out is left as it was.
bool ReadBytes(PyObject* args, int index, fake_peer::Bytes* out) {
  PyObject* item = nullptr;
  if (!TupleArgObject(args, index, &item) || !PyBytes_Check(item)) return false;
  const auto* data = reinterpret_cast<const uint8_t*>(PyBytes_AS_STRING(item));
  out->assign(data, data + PyBytes_GET_SIZE(item));
  return true;
}

PyObject* Listen(PyObject*, PyObject*) {
  // The new peer is built before the assignment destroys the old one, and it stays in place even
  // when listening then fails.
  g_peer = std::make_unique<fake_peer::CFakePeer>();
  if (!Peer().Listen()) return PyRaiseFormatted("fake_peer: cannot listen");
  return PyLong_FromLong(Peer().GetPort());
}

PyObject* Accept(PyObject*, PyObject* args) {
  int32_t timeout = qv_test::kHangLimitMs;
  // The result is ignored because the argument is optional; the limit set above is the default.
  TupleArgInt(args, 0, &timeout);
  return PyBool_FromLong(Peer().Accept(timeout));
}

PyObject* CloseClient(PyObject*, PyObject*) {
  Peer().CloseClient();
  return PyReturnNone();
}

PyObject* ResetClient(PyObject*, PyObject*) {
  Peer().ResetClient();
  return PyReturnNone();
}

PyObject* StopListening(PyObject*, PyObject*) {
  Peer().StopListening();
  return PyReturnNone();
}

PyObject* Send(PyObject*, PyObject* args) {
  fake_peer::Bytes bytes;
  if (!ReadBytes(args, 0, &bytes)) return PyRaiseBadArgument();
  return PyBool_FromLong(Peer().Send(bytes));
}

PyObject* SendRaw(PyObject*, PyObject* args) {
  fake_peer::Bytes bytes;
  if (!ReadBytes(args, 0, &bytes)) return PyRaiseBadArgument();
  return PyBool_FromLong(Peer().SendRaw(bytes));
}

PyObject* SetSecurityKeys(PyObject*, PyObject* args) {
  fake_peer::Bytes sendKey, recvKey;
  // The peer gets bare pointers with no length, so both keys must be exactly 16 bytes here.
  if (!ReadBytes(args, 0, &sendKey) || !ReadBytes(args, 1, &recvKey) || sendKey.size() != 16 ||
      recvKey.size() != 16)
    return PyRaiseBadArgument();
  Peer().SetSecurityKeys(sendKey.data(), recvKey.data());
  return PyReturnNone();
}

PyObject* ClearSecurity(PyObject*, PyObject*) {
  Peer().ClearSecurity();
  return PyReturnNone();
}

PyObject* Receive(PyObject*, PyObject* args) {
  int32_t n = 0, timeout = qv_test::kHangLimitMs;
  // A negative count is refused before the cast to size_t, which would turn -1 into a huge number.
  if (!TupleArgInt(args, 0, &n) || n < 0) return PyRaiseBadArgument();
  TupleArgInt(args, 1, &timeout);
  // The outcome of the wait is not looked at: Take below decides between bytes and None. With a
  // time-out of 0 or less, one poll replaces the wait.
  if (timeout > 0)
    Peer().WaitReceived(static_cast<size_t>(n), timeout);
  else
    Peer().Poll();
  fake_peer::Bytes taken;
  if (!Peer().Take(static_cast<size_t>(n), &taken)) return PyReturnNone();
  return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(taken.data()),
                                   static_cast<Py_ssize_t>(taken.size()));
}

PyObject* SkipFiller(PyObject*, PyObject*) {
  Peer().SkipFiller();
  return PyReturnNone();
}

PyObject* ClientClosed(PyObject*, PyObject* args) {
  // Unlike Accept and Receive, leaving the time-out out means a single poll and an immediate
  // answer.
  int32_t timeout = 0;
  TupleArgInt(args, 0, &timeout);
  if (timeout > 0) return PyBool_FromLong(Peer().WaitClientClosed(timeout));
  Peer().Poll();
  return PyBool_FromLong(Peer().ClientClosed());
}

// The all-null entry ends the table, as Python finds its end by it.
PyMethodDef g_methods[] = {
    {"Listen", Listen, METH_VARARGS, nullptr},
    {"Accept", Accept, METH_VARARGS, nullptr},
    {"CloseClient", CloseClient, METH_VARARGS, nullptr},
    {"ResetClient", ResetClient, METH_VARARGS, nullptr},
    {"StopListening", StopListening, METH_VARARGS, nullptr},
    {"Send", Send, METH_VARARGS, nullptr},
    {"SendRaw", SendRaw, METH_VARARGS, nullptr},
    {"SetSecurityKeys", SetSecurityKeys, METH_VARARGS, nullptr},
    {"ClearSecurity", ClearSecurity, METH_VARARGS, nullptr},
    {"Receive", Receive, METH_VARARGS, nullptr},
    {"SkipFiller", SkipFiller, METH_VARARGS, nullptr},
    {"ClientClosed", ClientClosed, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef g_module = {
    PyModuleDef_HEAD_INIT, "fake_peer", nullptr, -1, g_methods, nullptr, nullptr, nullptr, nullptr};

}  // namespace

PyObject* RegisterFakePeerModule() { return PyRegisterEngineModule(&g_module); }
