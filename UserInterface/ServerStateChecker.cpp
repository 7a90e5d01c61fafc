/*
 * Runs one query at a time over a non-owned script handler, a channel list and a single
 * connection. A script sets the handler and adds channels, then Request connects to the first
 * channel's address and sends one byte. Update, called repeatedly, pumps the stream until it is
 * lost or a whole answer has arrived, matches the answer's entries to channels by port and reports
 * each match to the handler. Both outcomes end in Initialize, so channels must be added again
 * before the next Request.
 */
#include "UserInterface/ServerStateChecker.h"

#include "core/ErrorLog.h"
#include "core/PythonUtils.h"

void CServerStateChecker::CStateStream::OnConnectFailed() {
  // Only sets the flag; the handler is told later, from Update, not from inside the stream's own
  // processing.
  CNetworkStream::OnConnectFailed();
  m_lost = true;
}

void CServerStateChecker::CStateStream::OnPeerClosed() { m_lost = true; }

CServerStateChecker::CServerStateChecker() = default;

CServerStateChecker::~CServerStateChecker() {
  // The interpreter may already be finalized when the checker is destroyed, and touching a
  // reference count then would be invalid.
  if (m_handler && Py_IsInitialized()) Py_DECREF(m_handler);
}

void CServerStateChecker::Create(PyObject* handler) {
  if (handler == Py_None) handler = nullptr;
  Py_XINCREF(handler);
  Py_XDECREF(m_handler);
  m_handler = handler;
}

void CServerStateChecker::AddChannel(int32_t channelID, const char* address, int32_t port) {
  m_channels.push_back({channelID, address ? address : "", port});
}

void CServerStateChecker::Initialize() {
  m_channels.clear();
  m_stream.Disconnect();
  // Cleared after Disconnect, so the next query starts unflagged whatever closing the stream did.
  m_stream.m_lost = false;
}

void CServerStateChecker::NotifyChannelState(int32_t channelID, int32_t state) {
  PyCallMethodNoResult(m_handler, "NotifyChannelState", Py_BuildValue("(ii)", channelID, state));
}

void CServerStateChecker::NotifyAllUnavailable() {
  // A copy: the handler may add or clear channels while it is told.
  const std::vector<SChannel> channels = m_channels;
  for (const SChannel& channel : channels) NotifyChannelState(channel.id, 0);
}

void CServerStateChecker::Request() {
  if (m_channels.empty()) return;
  m_stream.m_lost = false;
  const SChannel first = m_channels.front();
  if (!m_stream.ConnectHost(first.address.c_str(), first.port)) {
    // This failure is reported right here; a flag left set would make the next Update report it a
    // second time.
    m_stream.m_lost = false;
    NotifyAllUnavailable();
    return;
  }
  // Bytes left from an earlier connection would otherwise be parsed as the start of this answer.
  m_stream.ClearRecvBuffer();
  m_stream.SetSendBufferSize(1024);
  m_stream.SetRecvBufferSize(1024);
  const uint8_t request = kRequestHeader;
  if (!m_stream.Send(1, &request)) {
    NotifyAllUnavailable();
    Initialize();
  }
}

void CServerStateChecker::Update() {
  m_stream.Process();

  if (m_stream.m_lost) {
    // The connect failed or timed out, or the server went away before answering: every channel is
    // shown as unavailable rather than left without a state.
    NotifyAllUnavailable();
    Initialize();
    return;
  }

  // What the server's answer makes the client write, the scripts it calls included, is the server's text
  // in the error log.
  CServerInputScope serverInput;
  uint8_t head[5];
  // Peek leaves the bytes in the buffer, so an incomplete answer is examined afresh on the next
  // Update.
  if (!m_stream.Peek(5, head)) return;
  // The count is little-endian after the header byte: 210, 2, 0, 0, 0 announces two entries, so 5
  // + 3 x 2 = 11 bytes must be present before anything is consumed.
  const uint32_t count = head[1] | head[2] << 8 | head[3] << 16 | uint32_t(head[4]) << 24;
  if (head[0] == kAnswerHeader && count <= kMaxAnswerEntries) {
    if (!m_stream.HasRecvBytes(static_cast<int>(5 + 3 * count))) return;
    m_stream.Skip(5);
    // Read every entry first: the handler may clear the list or close the stream while it is told.
    struct SEntry {
      uint16_t port;
      uint8_t state;
    };
    std::vector<SEntry> entries(count);
    for (SEntry& entry : entries) {
      uint8_t raw[3];
      m_stream.Recv(3, raw);
      // The port's low byte comes first: 0xF8, 0x2A gives 0x2AF8, which is 11000.
      entry.port = static_cast<uint16_t>(raw[0] | raw[1] << 8);
      entry.state = raw[2];
    }
    const std::vector<SChannel> channels = m_channels;
    for (const SEntry& entry : entries) {
      for (const SChannel& channel : channels) {
        if (channel.port == entry.port) {
          NotifyChannelState(channel.id, entry.state);
          // The first channel added with this port takes the entry; later ones sharing the port
          // are not told.
          break;
        }
      }
    }
  }
  // A wrong header or too large a count also arrives here, ending the query without any
  // notification.
  Initialize();
}

namespace {

PyObject* StateCheckerCreate(PyObject*, PyObject* args) {
  PyObject* handler = nullptr;
  if (!TupleArgObject(args, 0, &handler)) return PyRaiseBadArgument();
  // With no checker instance the call does nothing and still returns None, as do the other
  // bindings below.
  if (CServerStateChecker* checker = CServerStateChecker::InstancePtr()) checker->Create(handler);
  return PyReturnNone();
}

PyObject* StateCheckerAddChannel(PyObject*, PyObject* args) {
  int32_t id = 0;
  std::string address;
  int32_t port = 0;
  if (!TupleArgInt(args, 0, &id) || !TupleArgString(args, 1, &address) || !TupleArgInt(args, 2, &port))
    return PyRaiseBadArgument();
  if (CServerStateChecker* checker = CServerStateChecker::InstancePtr())
    checker->AddChannel(id, address.c_str(), port);
  return PyReturnNone();
}

PyObject* StateCheckerInitialize(PyObject*, PyObject*) {
  if (CServerStateChecker* checker = CServerStateChecker::InstancePtr()) checker->Initialize();
  return PyReturnNone();
}

PyObject* StateCheckerRequest(PyObject*, PyObject*) {
  if (CServerStateChecker* checker = CServerStateChecker::InstancePtr()) checker->Request();
  return PyReturnNone();
}

PyObject* StateCheckerUpdate(PyObject*, PyObject*) {
  if (CServerStateChecker* checker = CServerStateChecker::InstancePtr()) checker->Update();
  return PyReturnNone();
}

PyMethodDef g_stateCheckerMethods[] = {
    {"Create", StateCheckerCreate, METH_VARARGS, nullptr},
    {"AddChannel", StateCheckerAddChannel, METH_VARARGS, nullptr},
    {"Initialize", StateCheckerInitialize, METH_VARARGS, nullptr},
    {"Request", StateCheckerRequest, METH_VARARGS, nullptr},
    {"Update", StateCheckerUpdate, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef g_stateCheckerModule = {
    PyModuleDef_HEAD_INIT,
    "ServerStateChecker",
    nullptr,
    -1,
    g_stateCheckerMethods,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

PyObject* RegisterServerStateCheckerModule() { return PyRegisterEngineModule(&g_stateCheckerModule); }
