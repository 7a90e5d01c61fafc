/*
 * Puts the game client's networking and loopback servers into one process and lets Python test
 * scripts drive both. The session object builds the client's stream, connector and mark transfers
 * in a temporary working folder, optionally with authentication, game and mark servers that share
 * one world. A single step function advances the client and then the servers on the calling
 * thread, so traffic moves only while a script pumps. The script functions reach the session
 * through a static current pointer, so one must be alive when they are called, and those that
 * touch a server need a session made with servers.
 */
#include "tests/fake_peer/NetSession.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>

#include "UserInterface/NetworkGameLayer.h"
#include "UserInterface/Locale.h"
#include "UserInterface/NetworkKeys.h"
#include "UserInterface/background/PythonBackground.h"
#include "character/PythonCharacterManager.h"
#include "character/PythonTextTail.h"
#include "core/KeySettings.h"
#include "core/Paths.h"
#include "core/PythonUtils.h"
#include "effect/EffectManager.h"
#include "effect/FlyingManager.h"
#include "features/PythonChat.h"
#include "features/PythonGuild.h"
#include "platform/os/Clock.h"
#include "player/PythonItem.h"
#include "player/PythonPlayer.h"
#include "tests/WaitUntil.h"
#include "tests/fake_peer/NetworkStreamTestAccess.h"
#include "tests/fake_peer/RecordingGameLayer.h"

// The embedded interpreter is started once per test process and never finalised (the scripts' modules
// stay registered for the whole run), so what it holds at exit is not a leak of the code under test.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpython3.11.so\n"; }

namespace {

// A session made without a map manager plays a game without a world: its warps enter that world, where the
// game's own layer would find no map and take the player back to the selection.
class CWorldlessGameLayer : public CGameLayer {
 public:
  using CGameLayer::CGameLayer;
  // Ignores the coordinates and reports an empty map name; a null mapName is accepted.
  EWarpResult WarpBackground(int32_t, int32_t, std::string* mapName) override {
    if (mapName) mapName->clear();
    return EWarpResult::Entered;
  }
};

}  // namespace

// One session is meant to live at a time: the current pointer is set last, once everything the
// script functions use exists, and a second session would take it over.
CNetSession::CNetSession(bool withServers) {
  fake_peer::UseTestKeys();
  // The servers answer within the steps a test pumps, however long the machine stalls between two of
  // them: the client's waits for an answer and its patience with a silent game server are only hang
  // limits here.
  CKeySettings::Instance().Set("server_answer_timeout", "3600");
  CKeySettings::Instance().Set("server_silence_timeout", "3600");
  Locale_SetNameAndPath("drel", "locale/drel");
  // Keys and the mark download time are kept outside the session object, so what an earlier
  // session in this process left there is cleared before the new stream is made.
  NetworkKeys_ResetForTest();
  CPythonNetworkStream::ResetMarkDownloadTimeForTest();

  char cwd[PATH_MAX];
  if (::getcwd(cwd, sizeof(cwd))) previousFolder = cwd;
  // mkdtemp replaces the six X characters in place, so pattern must be a writable array. An empty
  // folder afterwards means the session works in the directory it was started from and the
  // destructor has nothing to remove.
  char pattern[] = "/tmp/qv_net_XXXXXX";
  if (::mkdtemp(pattern)) folder = pattern;
  if (!folder.empty() && ::chdir(folder.c_str()) != 0) folder.clear();

  // The order matters. Each server keeps a reference to world, which is later assigned in place,
  // so the references stay good. The game server must be listening before MakeSample, because it
  // takes an ephemeral port and the sample characters have to carry that port for the client to
  // find it.
  if (withServers) {
    auth = std::make_unique<fake_peer::CAuthServer>(world);
    game = std::make_unique<fake_peer::CGameServer>(world);
    marks = std::make_unique<fake_peer::CMarkServer>(world);
    auth->Listen();
    game->Listen();
    marks->Listen();
    world = fake_peer::SServerWorld::MakeSample(game->GetPort());
  }

  lzo = std::make_unique<CLZO>();
  packs = std::make_unique<CTivorPackManager>();
  markManager = std::make_unique<CGuildMarkManager>();
  stream = std::make_unique<CPythonNetworkStream>();
  stream->SetRecvBufferSize(128 * 1024);
  stream->SetSendBufferSize(4096);
  connector = std::make_unique<CAccountConnector>();
  downloader = std::make_unique<CGuildMarkDownloader>();
  uploader = std::make_unique<CGuildMarkUploader>();
  SGameLayerParts parts;
  parts.background = CPythonBackground::InstancePtr();
  parts.characters = CPythonCharacterManager::InstancePtr();
  parts.player = CPythonPlayer::InstancePtr();
  parts.effects = CEffectManager::InstancePtr();
  parts.flying = CFlyingManager::InstancePtr();
  parts.guild = CPythonGuild::InstancePtr();
  parts.chat = CPythonChat::InstancePtr();
  parts.textTail = CPythonTextTail::InstancePtr();
  parts.groundItems = CPythonItem::InstancePtr();
  parts.stream = stream.get();
  // The full layer is used only when a background manager already exists in the process. The layer
  // receives plain pointers, including the one to stream, so the objects behind them must outlive
  // its use.
  gameLayer = parts.background ? std::make_unique<CGameLayer>(std::move(parts))
                               : std::make_unique<CWorldlessGameLayer>(std::move(parts));
  SetNetworkGameLayer(gameLayer.get());
  ms_current = this;
}

CNetSession::~CNetSession() {
  // Teardown runs against construction: scripts lose the session first, then the layer is
  // detached, and the client objects go before the managers that were made ahead of them.
  ms_current = nullptr;
  if (clockHeld) os::RestoreSystemClocks();
  // The settings singleton outlives the session, so the long waits set by the constructor are
  // overwritten here and do not carry over into later tests.
  CKeySettings::Instance().Set("server_answer_timeout", "");
  CKeySettings::Instance().Set("server_silence_timeout", "");
  // Detaches the layer only if it is still this session's own; one that a test installed in its
  // place is left alone.
  if (&GetNetworkGameLayer() == gameLayer.get()) SetNetworkGameLayer(nullptr);
  uploader.reset();
  downloader.reset();
  connector.reset();
  stream.reset();
  markManager.reset();
  packs.reset();
  lzo.reset();
  // Leaves the temporary folder before deleting it. A failed return is passed over, and the
  // removal still goes ahead.
  if (!previousFolder.empty() && ::chdir(previousFolder.c_str()) != 0) {
  }
  if (!folder.empty()) RemoveDirectoryTree(folder.c_str());
}

// The client goes first, so a request it sends can be picked up by the servers in the same step,
// while their reply is read in the next step at the earliest. A test therefore needs several steps
// for one exchange.
void CNetSession::Step() {
  stream->Process();
  connector->Process();
  downloader->Process();
  uploader->Process();
  // The three servers are created together, so a missing auth stands for all of them.
  if (!auth) return;
  auth->Step();
  game->Step();
  marks->Step();
}

namespace {

// Dereferences without a check: calling a script function outside a session's lifetime is not
// allowed.
CNetSession& Session() { return *CNetSession::Current(); }

PyObject* Ports(PyObject*, PyObject*) {
  return Py_BuildValue("(iii)", Session().auth->GetPort(), Session().game->GetPort(),
                       Session().marks->GetPort());
}

// Without a condition, Pump(500) steps for about 500 ms and returns True. With one, it returns
// True as soon as the callable gives a true value and False when the limit runs out. The step
// comes before the time check, so even a timeout of 0 advances everything once.
PyObject* Pump(PyObject*, PyObject* args) {
  int32_t timeoutMs = 2000;
  PyObject* done = nullptr;
  TupleArgInt(args, 0, &timeoutMs);
  TupleArgObject(args, 1, &done);
  if (done == Py_None) done = nullptr;
  // A condition that does not hold in time fails its test, so only a hang may run out the limit.
  if (done) timeoutMs = std::max(timeoutMs, qv_test::kHangLimitMs);
  // Measured on the standard steady clock rather than the program clock, so the limit still
  // expires after HoldProgramClock has frozen the latter.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    Session().Step();
    // A step can run script handlers; an exception one of them left behind is handed to the
    // calling script at once instead of surfacing later in unrelated code.
    if (PyErr_Occurred()) return nullptr;
    if (done) {
      PyObject* result = PyObject_CallNoArgs(done);
      if (!result) return nullptr;
      const int truth = PyObject_IsTrue(result);
      Py_DECREF(result);
      if (truth) Py_RETURN_TRUE;
    }
    if (std::chrono::steady_clock::now() >= limit) break;
    ::poll(nullptr, 0, 1);
  }
  if (done) Py_RETURN_FALSE;
  Py_RETURN_TRUE;
}

// Holds the program clock at its present reading until the session ends: what the client times (the
// mark download's interval, its waits for an answer) then follows the steps the script takes, however long
// the machine takes over them.
PyObject* HoldProgramClock(PyObject*, PyObject*) {
  int64_t count = 0;
  const int64_t frequency = os::MonotonicFrequency();
  if (frequency > 0 && os::QueryMonotonicCounter(count)) {
    // The lambda captures the reading by value, so every later query gets the same number. The
    // flag tells the destructor to restore the clocks; if the counter cannot be read, neither is
    // changed.
    os::OverrideMonotonicCounter([count] { return count; }, frequency);
    Session().clockHeld = true;
  }
  Py_RETURN_NONE;
}

PyObject* AuthAnswer(PyObject*, PyObject* args) {
  std::string kind, text;
  if (!TupleArgString(args, 0, &kind)) return PyRaiseBadArgument();
  TupleArgString(args, 1, &text);
  using A = fake_peer::CAuthServer::EAnswer;
  // Any kind not listed below, a misspelt one included, leaves the server accepting logins.
  A answer = A::Accept;
  if (kind == "refuse")
    answer = A::Refuse;
  else if (kind == "fail")
    answer = A::FailText;
  else if (kind == "matrix")
    answer = A::MatrixCard;
  else if (kind == "silent")
    answer = A::Silent;
  Session().auth->SetAnswer(answer, text);
  return PyReturnNone();
}

PyObject* GameLoginFailure(PyObject*, PyObject* args) {
  // Called without an argument the text stays empty, which makes the server send the character
  // list again.
  std::string text;
  TupleArgString(args, 0, &text);
  Session().game->SetLoginFailure(text);
  return PyReturnNone();
}

PyObject* GamePrompts(PyObject*, PyObject* args) {
  PyObject* list = nullptr;
  if (!TupleArgObject(args, 0, &list) || !PyList_Check(list)) return PyRaiseBadArgument();
  std::vector<uint8_t> headers;
  for (Py_ssize_t i = 0; i < PyList_Size(list); ++i)
    headers.push_back(static_cast<uint8_t>(PyLong_AsLong(PyList_GetItem(list, i))));
  Session().game->SetLoginPrompts(headers);
  return PyReturnNone();
}

PyObject* MainCharacterKind(PyObject*, PyObject* args) {
  // The default 138 is the WithVolume form, also the server's own default. The number is cast
  // unchecked, so scripts should pass 15, 113, 137 or 138.
  int32_t kind = 138;
  TupleArgInt(args, 0, &kind);
  Session().game->SetMainCharacterKind(static_cast<fake_peer::CGameServer::EMainCharacter>(kind));
  return PyReturnNone();
}

PyObject* SlotCount(PyObject*, PyObject* args) {
  int32_t count = 5;
  TupleArgInt(args, 0, &count);
  // Changes every account in the shared world, not just the one logged in; 3 selects the older
  // character list.
  for (auto& [id, account] : Session().world.accounts) account.slotCount = count;
  return PyReturnNone();
}

PyObject* AccountEmpire(PyObject*, PyObject* args) {
  int32_t empire = 0;
  TupleArgInt(args, 0, &empire);
  for (auto& [id, account] : Session().world.accounts) account.empire = static_cast<uint8_t>(empire);
  return PyReturnNone();
}

// Copies by the object's length, so zero bytes inside a packet survive. On false no Python error
// has been set here; the callers raise it.
bool ReadBytes(PyObject* args, fake_peer::Bytes* out) {
  PyObject* item = nullptr;
  if (!TupleArgObject(args, 0, &item) || !PyBytes_Check(item)) return false;
  const auto* data = reinterpret_cast<const uint8_t*>(PyBytes_AS_STRING(item));
  out->assign(data, data + PyBytes_GET_SIZE(item));
  return true;
}

PyObject* GameSend(PyObject*, PyObject* args) {
  fake_peer::Bytes bytes;
  if (!ReadBytes(args, &bytes)) return PyRaiseBadArgument();
  Session().game->SendToAll(bytes);
  return PyReturnNone();
}

PyObject* AuthSend(PyObject*, PyObject* args) {
  fake_peer::Bytes bytes;
  if (!ReadBytes(args, &bytes)) return PyRaiseBadArgument();
  Session().auth->SendToAll(bytes);
  return PyReturnNone();
}

PyObject* GameClose(PyObject*, PyObject*) {
  Session().game->CloseAll();
  return PyReturnNone();
}

PyObject* GameReceived(PyObject*, PyObject*) {
  PyObject* list = PyList_New(0);
  for (uint8_t header : Session().game->GetReceivedHeaders()) {
    PyObject* value = PyLong_FromLong(header);
    PyList_Append(list, value);
    // PyList_Append takes its own reference, so the one from creation is released here; otherwise
    // each call would leak its numbers.
    Py_DECREF(value);
  }
  return list;
}

PyObject* GamePhase(PyObject*, PyObject*) {
  fake_peer::CGameServer& game = *Session().game;
  // Reports the last client in the server's list, or -1 when none is connected. This is the
  // server's view as a number, whereas Phase gives the client's own phase name.
  return PyLong_FromLong(game.GetClientCount() ? game.GetPhase(game.GetClientCount() - 1) : -1);
}

PyObject* HandshakeSynced(PyObject*, PyObject*) {
  return PyBool_FromLong(Session().game->IsLastHandshakeSynced());
}

PyObject* StringList(const std::vector<std::string>& texts) {
  PyObject* list = PyList_New(0);
  for (const std::string& text : texts) {
    PyObject* value = PyUnicode_FromString(text.c_str());
    PyList_Append(list, value);
    Py_DECREF(value);
  }
  return list;
}

PyObject* Calls(PyObject*, PyObject*) {
  const auto& calls = GetRecordingGameLayer().GetCalls();
  return StringList(std::vector<std::string>(calls.begin(), calls.end()));
}

PyObject* ClearCalls(PyObject*, PyObject*) {
  GetRecordingGameLayer().ClearCalls();
  return PyReturnNone();
}

PyObject* MarkLog(PyObject*, PyObject*) { return StringList(Session().marks->GetLog()); }

PyObject* MarkConnections(PyObject*, PyObject*) {
  return PyLong_FromSize_t(Session().marks->GetConnectionCount());
}

PyObject* AuthLastAnswer(PyObject*, PyObject*) {
  return PyUnicode_FromString(Session().auth->GetLastAnswer().c_str());
}

PyObject* ServerSymbol(PyObject*, PyObject* args) {
  uint32_t guild = 0;
  PyObject* item = nullptr;
  if (!TupleArgUInt(args, 0, &guild) || !TupleArgObject(args, 1, &item) || !PyBytes_Check(item))
    return PyRaiseBadArgument();
  const auto* data = reinterpret_cast<const uint8_t*>(PyBytes_AS_STRING(item));
  // Writes straight into the world the mark server shares, replacing an earlier symbol of that
  // guild, so a download can be tested without an upload first.
  Session().world.symbols[guild].assign(data, data + PyBytes_GET_SIZE(item));
  return PyReturnNone();
}

PyObject* SetGuildID(PyObject*, PyObject* args) {
  uint32_t guild = 0;
  TupleArgUInt(args, 0, &guild);
  Session().stream->SetGuildID(guild);
  return PyReturnNone();
}

PyObject* Queued(PyObject*, PyObject*) {
  const std::vector<uint8_t> queued = CNetworkStreamTestAccess::TakeQueued(*Session().stream);
  return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(queued.data()),
                                   static_cast<Py_ssize_t>(queued.size()));
}

PyObject* Phase(PyObject*, PyObject*) {
  return PyUnicode_FromString(Session().stream->GetPhaseName().c_str());
}

// All entries use METH_VARARGS, so even functions without parameters receive a tuple. The null
// entry at the end is how Python finds the table's length.
PyMethodDef g_methods[] = {
    {"Ports", Ports, METH_VARARGS, nullptr},
    {"Pump", Pump, METH_VARARGS, nullptr},
    {"HoldProgramClock", HoldProgramClock, METH_VARARGS, nullptr},
    {"AuthAnswer", AuthAnswer, METH_VARARGS, nullptr},
    {"GameLoginFailure", GameLoginFailure, METH_VARARGS, nullptr},
    {"GamePrompts", GamePrompts, METH_VARARGS, nullptr},
    {"MainCharacterKind", MainCharacterKind, METH_VARARGS, nullptr},
    {"SlotCount", SlotCount, METH_VARARGS, nullptr},
    {"AccountEmpire", AccountEmpire, METH_VARARGS, nullptr},
    {"GameSend", GameSend, METH_VARARGS, nullptr},
    {"AuthSend", AuthSend, METH_VARARGS, nullptr},
    {"GameClose", GameClose, METH_VARARGS, nullptr},
    {"GameReceived", GameReceived, METH_VARARGS, nullptr},
    {"GamePhase", GamePhase, METH_VARARGS, nullptr},
    {"HandshakeSynced", HandshakeSynced, METH_VARARGS, nullptr},
    {"Calls", Calls, METH_VARARGS, nullptr},
    {"ClearCalls", ClearCalls, METH_VARARGS, nullptr},
    {"MarkLog", MarkLog, METH_VARARGS, nullptr},
    {"MarkConnections", MarkConnections, METH_VARARGS, nullptr},
    {"AuthLastAnswer", AuthLastAnswer, METH_VARARGS, nullptr},
    {"ServerSymbol", ServerSymbol, METH_VARARGS, nullptr},
    {"SetGuildID", SetGuildID, METH_VARARGS, nullptr},
    {"Phase", Phase, METH_VARARGS, nullptr},
    {"Queued", Queued, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// The size of -1 tells Python that the module keeps its state in globals, as it does through the
// current session.
PyModuleDef g_module = {
    PyModuleDef_HEAD_INIT, "net_test", nullptr, -1, g_methods, nullptr, nullptr, nullptr, nullptr};

}  // namespace

// The interpreter lasts for the whole process while sessions come and go, so the static flag lets
// each test call this freely and the modules are still registered once.
void RegisterNetTestModules() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  RegisterNetModule();
  PyRegisterEngineModule(&g_module);
}
