// The script module "net": the scripts' door to the game stream, its login phases, the authentication
// login, the emblem transfers and the game phase's packet senders.
#include <deque>
#include <string>

#include "UserInterface/NetworkGameLayer.h"
#include "UserInterface/network/AccountConnector.h"
#include "UserInterface/network/GuildMarkTransfer.h"
#include "UserInterface/network/PythonNetworkStream.h"
#include "core/ErrorLog.h"
#include "core/PythonUtils.h"

namespace {

// These texts and the queue below belong to the module, not to the stream, so scripts can store
// and read them while no stream exists.
std::string g_serverInfo;
std::string g_channelInfo;
// First in, first out: PreserveServerCommand adds at the back and GetPreservedServerCommand takes
// from the front.
std::deque<std::string> g_preservedServerCommands;
// Set by the script through SetEmpireLanguageMode and read by the rest of the program through
// GetEmpireLanguageMode at the end.
int32_t g_empireLanguageMode = 0;
constexpr int kTestFlag = 0;

// Asks for the instance on every call and may give null, so its result is tested before use
// throughout the module.
CPythonNetworkStream* Stream() { return CPythonNetworkStream::InstancePtr(); }

// Each method below reads its arguments by position; a missing or mistyped argument makes it do nothing
// and return None.
#define NET_METHOD(name) PyObject* name(PyObject*, [[maybe_unused]] PyObject* args)
// Returns from the function it stands in, so it fits only functions that return PyObject*. It
// expands to a bare if, so an else must not follow it.
#define NEED(expr) \
  if (!(expr)) return PyReturnNone()
// Declares the local variable stream in the calling method, so it can be used once per scope and
// must be a statement of its own, not the body of an if.
#define STREAM_OR_NONE()                   \
  CPythonNetworkStream* stream = Stream(); \
  if (!stream) return PyReturnNone()

// Game-phase senders driven from a table: each letter of the argument shape reads one argument —
// i an int, u an unsigned int, U an unsigned 64-bit amount, B an int of which the low byte is used, s a
// text. A null sender reads its arguments and sends nothing.
struct SLayerSender {
  // Matched by name at run time, so a misspelt one still compiles and shows up just as a log line
  // when the call fails.
  const char* sender;
  const char* shape;
};

// The stream's own senders when it exists, else the game layer's.
bool CallGameSender(const char* name, const std::vector<SenderArg>& args) {
  // The game layer is asked when there is no stream, not when the stream refuses: a false from the
  // stream is the final answer.
  if (CPythonNetworkStream* stream = CPythonNetworkStream::InstancePtr()) return stream->CallSender(name, args);
  return GetNetworkGameLayer().CallSender(name, args);
}

// Turns the script's arguments into sender values, one for each letter of the shape, starting at
// argument first. The shape "uii" reads argument 0 as unsigned and 1 and 2 as signed. On false,
// out may already hold the values read before the bad one, so the caller must drop it.
bool ReadShape(PyObject* args, const char* shape, int first, std::vector<SenderArg>* out) {
  int index = first;
  // The shape alone sets how many arguments are read; further ones the script passes are ignored.
  for (const char* c = shape; *c; ++c, ++index) {
    switch (*c) {
      case 'i': {
        int32_t v;
        if (!TupleArgInt(args, index, &v)) return false;
        out->emplace_back(int64_t{v});
        break;
      }
      case 'u': {
        uint32_t v;
        if (!TupleArgUInt(args, index, &v)) return false;
        out->emplace_back(int64_t{v});
        break;
      }
      case 'B': {
        int32_t v;
        if (!TupleArgInt(args, index, &v)) return false;
        // Keeps the low byte: 258 becomes 2 and -1 becomes 255.
        out->emplace_back(int64_t{v & 0xFF});
        break;
      }
      case 'U': {
        uint64_t v;
        if (!TupleArgUInt64(args, index, &v)) return false;
        // Stored as an unsigned 64-bit value, unlike the smaller integers, which are widened to
        // int64_t. A sender sees the difference in the type of the value.
        out->emplace_back(v);
        break;
      }
      // Any letter without a case of its own counts as a text, so a mistyped shape letter makes
      // the method expect a string there.
      default: {
        std::string v;
        if (!TupleArgString(args, index, &v)) return false;
        out->emplace_back(std::move(v));
        break;
      }
    }
  }
  return true;
}

// The common body of the table-driven methods. The script gets None whether the packet was queued,
// refused or not even tried because of bad arguments; a refusal is seen in the log alone.
PyObject* CallLayerSender(const SLayerSender& entry, PyObject* args) {
  std::vector<SenderArg> values;
  if (!ReadShape(args, entry.shape, 0, &values)) return PyReturnNone();
  // For a row with a null sender the test ends here, so nothing is sent and nothing is logged.
  if (entry.sender && !CallGameSender(entry.sender, values))
    LogFormatLine("net: %s could not queue its packet", entry.sender);
  return PyReturnNone();
}

// The table of plain senders; the module's method table refers to them by index.
constexpr SLayerSender kLayerSenders[] = {
    {"WarpMainActorToMap", "ii"},                   // 0 Warp
    {"ToggleDebugInfo", ""},                        // 1 ToggleGameDebugInfo
    {"SendItemPickUpPacket", "u"},                  // 2
    {"SendWhisperPacket", "ss"},                    // 3
    {"SendMobileMessagePacket", "ss"},              // 4
    {"SendCharacterPositionPacket", "B"},           // 5
    {"SendShopEndPacket", ""},                      // 6
    {"SendShopBuyPacket", "i"},                     // 7
    {"SendShopSellPacket", "i"},                    // 8
    {"SendShopSellPacketNew", "iii"},               // 9
    {"SendExchangeStartPacket", "u"},               // 10
    {"SendExchangeItemAddPacket", "iii"},           // 11
    {nullptr, "i"},                                 // 12 SendExchangeItemDelPacket
    {"SendExchangeElkAddPacket", "i"},              // 13
    {"SendExchangeAcceptPacket", ""},               // 14
    {"SendExchangeExitPacket", ""},                 // 15
    {"SendOnClickPacket", "u"},                     // 16
    {"SendMessengerAddByVIDPacket", "u"},           // 17
    {"SendMessengerAddByNamePacket", "s"},          // 18
    {"SendMessengerRemovePacket", "ss"},            // 19
    {"SendPartyInvitePacket", "u"},                 // 20
    {"SendPartyInviteAnswerPacket", "ui"},          // 21
    {"SendPartyRemovePacket", "u"},                 // 22 SendPartyRemovePacket
    {"SendPartyRemovePacket", "u"},                 // 23 SendPartyRemovePacketPID
    {"SendPartySetStatePacket", "uii"},             // 24
    {"SendPartyUseSkillPacket", "iu"},              // 25
    {"SendPartyParameterPacket", "B"},              // 26
    {"SendSafeboxMoneyPacket", "U"},                // 27 SendSafeboxSaveMoneyPacket
    {"SendSafeboxMoneyPacket", "U"},                // 28 SendSafeboxWithdrawMoneyPacket
    {"SendSafeboxItemMovePacket", "iii"},           // 29
    {"SendAnswerMakeGuildPacket", "s"},             // 30
    {"SendQuestInputStringPacket", "s"},            // 31
    {"SendQuestConfirmPacket", "ii"},               // 32
    {"SendGuildAddMemberPacket", "i"},              // 33
    {"SendGuildChangeGradeNamePacket", "is"},       // 34
    {"SendGuildChangeGradeAuthorityPacket", "ii"},  // 35
    {"SendGuildOfferPacket", "i"},                  // 36
    {"SendGuildPostCommentPacket", "s"},            // 37
    {"SendGuildDeleteCommentPacket", "i"},          // 38
    {"SendGuildRefreshCommentsPacket", "i"},        // 39
    {"SendGuildChangeMemberGradePacket", "ii"},     // 40
    {"SendGuildUseSkillPacket", "ii"},              // 41
    {"SendGuildChangeMemberGeneralPacket", "ii"},   // 42
    {"SendGuildInviteAnswerPacket", "ii"},          // 43
    {"SendGuildChargeGSPPacket", "i"},              // 44
    {nullptr, "i"},                                 // 45 SendRequestRefineInfoPacket
    {"SendRefinePacket", "ii"},                     // 46
    {"SendSelectItemPacket", "i"},                  // 47
    {"SetSkillGroupFake", "i"},                     // 48
    {"SendTargetInfoLoad", "i"},                    // 49
};

// A Python method is a bare function pointer with no room for a row number. The template makes a
// separate function for each row, with the number fixed at compile time.
template <int N>
PyObject* LayerSender(PyObject*, PyObject* args) {
  // Stops an index past the end of the table. An index that points to the wrong row still
  // compiles, so a row put in the middle of kLayerSenders means renumbering the S entries behind
  // it.
  static_assert(N < static_cast<int>(std::size(kLayerSenders)));
  return CallLayerSender(kLayerSenders[N], args);
}

// Item positions: one argument is a cell of window 1, two are window then cell.
bool ReadPosition(PyObject* args, int index, bool withWindow, std::vector<SenderArg>* out) {
  int32_t window = 1, cell = 0;
  // The index moves on to the cell only when a window is read. With a single argument the cell is
  // at index itself and window keeps its 1.
  if (withWindow && !TupleArgInt(args, index++, &window)) return false;
  if (!TupleArgInt(args, index, &cell)) return false;
  // The values are cut to the width of the packet's fields, a byte for the window and 16 bits for
  // the cell: cell 65537 becomes 1.
  out->emplace_back(int64_t{window & 0xFF});
  out->emplace_back(int64_t{cell & 0xFFFF});
  return true;
}

// The methods are registered with METH_VARARGS, so args is a tuple and its size is the number of
// arguments the script gave.
Py_ssize_t ArgCount(PyObject* args) { return PyTuple_Size(args); }

// Last step of the methods that put their values together by hand; it logs a refusal just as
// CallLayerSender does and answers None either way.
PyObject* Sent(const char* sender, const std::vector<SenderArg>& values) {
  if (!CallGameSender(sender, values))
    LogFormatLine("net: %s could not queue its packet", sender);
  return PyReturnNone();
}

// 0-27 --------------------------------------------------------------------------------------------------

NET_METHOD(GetBettingGuildWarValue) {
  std::string name;
  NEED(TupleArgString(args, 0, &name));
  // Without a stream the answer is 0, which the script can't tell from a real value of 0.
  return PyLong_FromLong(Stream() ? Stream()->GetBettingGuildWarValue(name.c_str()) : 0);
}

NET_METHOD(EnableChatInsultFilter) {
  int32_t flag;
  NEED(TupleArgInt(args, 0, &flag));
  STREAM_OR_NONE();
  stream->EnableChatInsultFilter(flag != 0);
  return PyReturnNone();
}

NET_METHOD(SetServerInfo) {
  NEED(TupleArgString(args, 0, &g_serverInfo));
  return PyReturnNone();
}

NET_METHOD(GetServerInfo) { return PyStringFromCodePage(g_serverInfo); }

NET_METHOD(SetChannelInfo) {
  NEED(TupleArgString(args, 0, &g_channelInfo));
  return PyReturnNone();
}

NET_METHOD(GetChannelInfo) { return PyStringFromCodePage(g_channelInfo); }

// Keeps a server command until a script asks for it. No limit is set on the number kept.
NET_METHOD(PreserveServerCommand) {
  std::string text;
  NEED(TupleArgString(args, 0, &text));
  g_preservedServerCommands.push_back(std::move(text));
  return PyReturnNone();
}

// Takes the oldest command out of the queue, so each is handed out once. An empty queue gives an
// empty text, not None, and a script can treat the result as a string in both cases.
NET_METHOD(GetPreservedServerCommand) {
  if (g_preservedServerCommands.empty()) return PyStringFromCodePage("");
  // The text is moved out before pop_front, which destroys the element it came from.
  std::string text = std::move(g_preservedServerCommands.front());
  g_preservedServerCommands.pop_front();
  return PyStringFromCodePage(text);
}

NET_METHOD(StartGame) {
  STREAM_OR_NONE();
  stream->StartGame();
  return PyReturnNone();
}

NET_METHOD(IsTest) { return PyLong_FromLong(kTestFlag); }

NET_METHOD(SetMarkServer) {
  std::string host;
  int32_t port;
  NEED(TupleArgString(args, 0, &host) && TupleArgInt(args, 1, &port));
  STREAM_OR_NONE();
  stream->SetMarkServer(host.c_str(), port);
  return PyReturnNone();
}

NET_METHOD(IsChatInsultIn) {
  std::string text;
  NEED(TupleArgString(args, 0, &text));
  // The conditional operator binds weaker than &&, so this is (stream exists and finds an insult)
  // ? 1 : 0. Without a stream no text counts as an insult.
  return PyLong_FromLong(Stream() && Stream()->IsChatInsultIn(text) ? 1 : 0);
}

NET_METHOD(IsInsultIn) {
  std::string text;
  NEED(TupleArgString(args, 0, &text));
  return PyLong_FromLong(Stream() && Stream()->IsInsultIn(text) ? 1 : 0);
}

NET_METHOD(LoadInsultList) {
  std::string file;
  NEED(TupleArgString(args, 0, &file));
  return PyLong_FromLong(Stream() && Stream()->LoadInsultList(file.c_str()) ? 1 : 0);
}

NET_METHOD(UploadMark) {
  std::string file;
  NEED(TupleArgString(args, 0, &file));
  // Without a stream the answer is 1, which differs from ERROR_NONE, so the script sees a failed
  // upload.
  return PyLong_FromLong(Stream() ? Stream()->UploadMark(file.c_str()) : 1);
}

NET_METHOD(UploadSymbol) {
  std::string file;
  NEED(TupleArgString(args, 0, &file));
  return PyLong_FromLong(Stream() ? Stream()->UploadSymbol(file.c_str()) : 1);
}

// Makes a method that returns one unsigned number of the stream. The expression refers to the
// macro's local variable stream and is evaluated only when that is not null; otherwise the script
// gets 0.
#define NET_GETTER(name, expr)                           \
  NET_METHOD(name) {                                     \
    (void)args;                                          \
    CPythonNetworkStream* stream = Stream();             \
    return PyLong_FromUnsignedLong(stream ? (expr) : 0); \
  }

NET_GETTER(GetGuildID, stream->GetGuildID())
NET_GETTER(GetEmpireID, stream->GetEmpireID())
NET_GETTER(GetMainActorVID, stream->GetMainActorVID())
NET_GETTER(GetMainActorRace, stream->GetMainActorRace())
NET_GETTER(GetMainActorEmpire, stream->GetMainActorEmpire())
NET_GETTER(GetMainActorSkillGroup, stream->GetMainActorSkillGroup())

NET_METHOD(GetAccountCharacterSlotDataInteger) {
  int32_t slot, type;
  NEED(TupleArgInt(args, 0, &slot) && TupleArgInt(args, 1, &type));
  STREAM_OR_NONE();
  // Negative numbers are answered here with 0 and don't reach the stream. The text version below
  // answers them with an empty string.
  if (slot < 0 || type < 0) return PyLong_FromLong(0);
  return PyLong_FromLong(stream->GetAccountCharacterSlotDataInteger(slot, type));
}

NET_METHOD(GetAccountCharacterSlotDataString) {
  int32_t slot, type;
  NEED(TupleArgInt(args, 0, &slot) && TupleArgInt(args, 1, &type));
  STREAM_OR_NONE();
  if (slot < 0 || type < 0) return PyStringFromCodePage("");
  return PyStringFromCodePage(stream->GetAccountCharacterSlotDataString(slot, type));
}

NET_METHOD(GetFieldMusicFileName) {
  // Called on the class, not on an instance, so the music name and volume are available without a
  // stream.
  return PyStringFromCodePage(CPythonNetworkStream::GetFieldMusicFileName());
}

NET_METHOD(GetFieldMusicVolume) { return PyFloat_FromDouble(CPythonNetworkStream::GetFieldMusicVolume()); }

// 28-53 ------------------------------------------------------------------------------------------------

NET_METHOD(SetLoginInfo) {
  std::string id, password;
  NEED(TupleArgString(args, 0, &id) && TupleArgString(args, 1, &password));
  if (CPythonNetworkStream* stream = Stream()) stream->SetLoginInfo(id, password);
  if (CAccountConnector* connector = CAccountConnector::InstancePtr()) connector->SetLoginInfo(id, password);
  // Overwrites this method's own copy of the password before the string is released. It has to
  // stay behind the last use of password.
  std::fill(password.begin(), password.end(), '\0');
  return PyReturnNone();
}

NET_METHOD(SetPhaseWindow) {
  int32_t index;
  PyObject* window;
  NEED(TupleArgInt(args, 0, &index) && TupleArgObject(args, 1, &window));
  STREAM_OR_NONE();
  // A negative index is dropped silently; an upper bound is not tested here.
  if (index >= 0) stream->SetPhaseWindow(index, window);
  return PyReturnNone();
}

NET_METHOD(ClearPhaseWindow) {
  int32_t index;
  PyObject* window;
  NEED(TupleArgInt(args, 0, &index) && TupleArgObject(args, 1, &window));
  STREAM_OR_NONE();
  if (index >= 0) stream->ClearPhaseWindow(index, window);
  return PyReturnNone();
}

NET_METHOD(SetServerCommandParserWindow) {
  PyObject* window;
  NEED(TupleArgObject(args, 0, &window));
  STREAM_OR_NONE();
  stream->SetServerCommandParserWindow(window);
  return PyReturnNone();
}

NET_METHOD(SetAccountConnectorHandler) {
  PyObject* handler;
  NEED(TupleArgObject(args, 0, &handler));
  // The handler belongs to the connector, so this method works without a stream.
  if (CAccountConnector* connector = CAccountConnector::InstancePtr()) connector->SetHandler(handler);
  return PyReturnNone();
}

NET_METHOD(SetHandler) {
  PyObject* handler;
  NEED(TupleArgObject(args, 0, &handler));
  STREAM_OR_NONE();
  stream->SetHandler(handler);
  return PyReturnNone();
}

NET_METHOD(SetTCPRecvBufferSize) {
  int32_t size;
  NEED(TupleArgInt(args, 0, &size));
  STREAM_OR_NONE();
  stream->SetRecvBufferSize(size);
  return PyReturnNone();
}

NET_METHOD(SetTCPSendBufferSize) {
  int32_t size;
  NEED(TupleArgInt(args, 0, &size));
  STREAM_OR_NONE();
  stream->SetSendBufferSize(size);
  return PyReturnNone();
}

// Stands behind SetUDPRecvBufferSize, ConnectUDP and RegisterErrorLog in the method table. Scripts
// may go on calling these names with any arguments; the call has no effect.
NET_METHOD(Nothing) {
  (void)args;
  return PyReturnNone();
}

NET_METHOD(DirectEnter) {
  int32_t slot;
  NEED(TupleArgInt(args, 0, &slot));
  STREAM_OR_NONE();
  if (slot >= 0) stream->DirectEnter(slot);
  return PyReturnNone();
}

NET_METHOD(LogOutGame) {
  STREAM_OR_NONE();
  stream->LogoutGame();
  return PyReturnNone();
}

NET_METHOD(ExitGame) {
  STREAM_OR_NONE();
  stream->ExitGame();
  return PyReturnNone();
}

NET_METHOD(ExitApplication) {
  STREAM_OR_NONE();
  stream->ExitApplication();
  return PyReturnNone();
}

NET_METHOD(ConnectTCP) {
  std::string host;
  int32_t port;
  NEED(TupleArgString(args, 0, &host) && TupleArgInt(args, 1, &port));
  STREAM_OR_NONE();
  stream->ConnectHost(host.c_str(), port);
  return PyReturnNone();
}

// Reads two addresses, the game server's first and the authentication server's second, and leaves
// the connection to the account connector. The stream is not involved.
NET_METHOD(ConnectToAccountServer) {
  std::string gameHost, authHost;
  int32_t gamePort, authPort;
  NEED(TupleArgString(args, 0, &gameHost) && TupleArgInt(args, 1, &gamePort) &&
       TupleArgString(args, 2, &authHost) && TupleArgInt(args, 3, &authPort));
  if (CAccountConnector* connector = CAccountConnector::InstancePtr())
    connector->Connect(gameHost.c_str(), gamePort, authHost.c_str(), authPort);
  return PyReturnNone();
}

NET_METHOD(SendLoginPacket) {
  std::string id, password;
  NEED(TupleArgString(args, 0, &id) && TupleArgString(args, 1, &password));
  STREAM_OR_NONE();
  // The stream gets pointers into the two local strings. They hold until this method returns, and
  // the password's text is overwritten right after the call, so neither pointer may be kept.
  stream->SendLoginPacket(id.c_str(), password.c_str());
  std::fill(password.begin(), password.end(), '\0');
  return PyReturnNone();
}

// The macro's argument names both the script method and the connector's method it calls, so the
// two must be spelt alike.
#define NET_CONNECTOR_ANSWER(name)                                                                        \
  NET_METHOD(name) {                                                                                      \
    std::string answer;                                                                                   \
    NEED(TupleArgString(args, 0, &answer));                                                               \
    if (CAccountConnector* connector = CAccountConnector::InstancePtr()) connector->name(answer.c_str()); \
    return PyReturnNone();                                                                                \
  }

NET_CONNECTOR_ANSWER(SendChinaMatrixCardPacket)
NET_CONNECTOR_ANSWER(SendRunupMatrixCardPacket)
NET_CONNECTOR_ANSWER(SendNEWCIBNPasspodAnswerPacket)

NET_METHOD(SendSelectEmpirePacket) {
  int32_t empire;
  NEED(TupleArgInt(args, 0, &empire));
  STREAM_OR_NONE();
  stream->SendSelectEmpirePacket(static_cast<uint32_t>(empire));
  return PyReturnNone();
}

NET_METHOD(SendSelectCharacterPacket) {
  int32_t slot;
  NEED(TupleArgInt(args, 0, &slot));
  STREAM_OR_NONE();
  // The slot is cut to a byte, as in the other character methods: 256 would arrive as 0 and -1 as
  // 255.
  stream->SendSelectCharacterPacket(static_cast<uint8_t>(slot));
  return PyReturnNone();
}

NET_METHOD(SendChangeNamePacket) {
  int32_t slot;
  std::string name;
  NEED(TupleArgInt(args, 0, &slot) && TupleArgString(args, 1, &name));
  STREAM_OR_NONE();
  stream->SendChangeNamePacket(static_cast<uint8_t>(slot), name.c_str());
  return PyReturnNone();
}

// The arguments are the slot, the name, the race and then five numbers at positions 3 to 7, all of
// them required.
NET_METHOD(SendCreateCharacterPacket) {
  int32_t slot, race, values[5];
  std::string name;
  NEED(TupleArgInt(args, 0, &slot) && TupleArgString(args, 1, &name) && TupleArgInt(args, 2, &race));
  // NEED returns from the method itself, not just from the loop, so a single missing number means
  // that no packet is sent.
  for (int i = 0; i < 5; ++i) NEED(TupleArgInt(args, 3 + i, &values[i]));
  STREAM_OR_NONE();
  // The numbers are narrowed to bytes once all five have been read; values above 255 lose their
  // high bits.
  uint8_t stats[5];
  for (int i = 0; i < 5; ++i) stats[i] = static_cast<uint8_t>(values[i]);
  stream->SendCreateCharacterPacket(static_cast<uint8_t>(slot), name.c_str(), static_cast<uint8_t>(race),
                                    stats);
  return PyReturnNone();
}

NET_METHOD(SendDestroyCharacterPacket) {
  int32_t slot;
  std::string code;
  NEED(TupleArgInt(args, 0, &slot) && TupleArgString(args, 1, &code));
  STREAM_OR_NONE();
  stream->SendDestroyCharacterPacket(static_cast<uint8_t>(slot), code.c_str());
  return PyReturnNone();
}

NET_METHOD(SendEnterGamePacket) {
  STREAM_OR_NONE();
  stream->SendEnterGamePacket();
  return PyReturnNone();
}

// 54-62: item positions --------------------------------------------------------------------------------

NET_METHOD(SendItemUsePacket) {
  const Py_ssize_t n = ArgCount(args);
  std::vector<SenderArg> v;
  // One argument is a cell in window 1, two are window and cell. Any other number fails the first
  // test, and nothing is read.
  NEED((n == 1 || n == 2) && ReadPosition(args, 0, n == 2, &v));
  return Sent("SendItemUsePacket", v);
}

// Takes two positions of the same form, either two cells or two pairs of window and cell. The
// calls (5, 9) and (1, 5, 1, 9) lead to the same four values, 1, 5, 1, 9; three arguments are
// refused.
NET_METHOD(SendItemUseToItemPacket) {
  const Py_ssize_t n = ArgCount(args);
  std::vector<SenderArg> v;
  const bool windows = n == 4;
  NEED((n == 2 || n == 4) && ReadPosition(args, 0, windows, &v) &&
       ReadPosition(args, windows ? 2 : 1, windows, &v));
  return Sent("SendItemUseToItemPacket", v);
}

NET_METHOD(SendItemDropPacket) {
  const Py_ssize_t n = ArgCount(args);
  std::vector<SenderArg> v;
  NEED((n == 1 || n == 2) && ReadPosition(args, 0, n == 2, &v));
  // The sender's third value is an amount of money, which SendElkDropPacket fills. It is 0 for an
  // item, and it is written as uint64_t so that both callers pass the same type.
  v.emplace_back(uint64_t{0});
  return Sent("SendItemDropPacket", v);
}

NET_METHOD(SendItemDropPacketNew) {
  const Py_ssize_t n = ArgCount(args);
  std::vector<SenderArg> v;
  int32_t count;
  // The count is the last argument in both forms, at index 1 or 2, hence n - 1.
  NEED((n == 2 || n == 3) && ReadPosition(args, 0, n == 3, &v) && TupleArgInt(args, n - 1, &count));
  v.emplace_back(uint64_t{0});
  v.emplace_back(int64_t{count});
  return Sent("SendItemDropPacketNew", v);
}

NET_METHOD(SendElkDropPacket) {
  uint64_t amount;
  NEED(TupleArgUInt64(args, 0, &amount));
  // The same sender as for an item, with window and cell 0 and the amount set.
  return Sent("SendItemDropPacket", {int64_t{0}, int64_t{0}, amount});
}

NET_METHOD(SendGoldDropPacketNew) {
  uint64_t amount;
  NEED(TupleArgUInt64(args, 0, &amount));
  // Window, cell, amount and count, the layout SendItemDropPacketNew builds too; for money the
  // count is 0.
  return Sent("SendItemDropPacketNew", {int64_t{0}, int64_t{0}, amount, int64_t{0}});
}

// Two positions and a count. The call (3, 7, 1) moves from cell 3 to cell 7 of window 1 and sends
// 1, 3, 1, 7, 1; with windows the same move takes five arguments.
NET_METHOD(SendItemMovePacket) {
  const Py_ssize_t n = ArgCount(args);
  std::vector<SenderArg> v;
  const bool windows = n == 5;
  int32_t count;
  NEED((n == 3 || n == 5) && ReadPosition(args, 0, windows, &v) &&
       ReadPosition(args, windows ? 2 : 1, windows, &v) && TupleArgInt(args, n - 1, &count));
  v.emplace_back(int64_t{count});
  return Sent("SendItemMovePacket", v);
}

NET_METHOD(SendGiveItemPacket) {
  const Py_ssize_t n = ArgCount(args);
  // A wrong number or type of arguments raises an error in the script here, where the item methods
  // above quietly return None.
  if (n != 3 && n != 4) return PyRaiseBadArgument();
  int32_t target, count;
  std::vector<SenderArg> v;
  if (!TupleArgInt(args, 0, &target) || !ReadPosition(args, 1, n == 4, &v) ||
      !TupleArgInt(args, n - 1, &count))
    return PyRaiseBadArgument();
  // ReadPosition could only append, so the target is put in front afterwards. The sender gets
  // target, window, cell and count.
  v.insert(v.begin(), int64_t{target});
  v.emplace_back(int64_t{count});
  return Sent("SendGiveItemPacket", v);
}

// 63-67 -------------------------------------------------------------------------------------------------

NET_METHOD(SetOfflinePhase) {
  STREAM_OR_NONE();
  stream->EnterOfflinePhase();
  return PyReturnNone();
}

NET_METHOD(Disconnect) {
  STREAM_OR_NONE();
  // The offline phase is entered before the connection is closed, so the stream has left its
  // online phase by the time Disconnect runs.
  stream->EnterOfflinePhase();
  stream->Disconnect();
  return PyReturnNone();
}

NET_METHOD(IsConnect) { return PyLong_FromLong(Stream() && Stream()->IsOnline() ? 1 : 0); }

NET_METHOD(SendChatPacket) {
  std::string text;
  int32_t type = 0;
  NEED(TupleArgString(args, 0, &text));
  // The type is optional: the result of this read is deliberately not tested, and type starts at 0
  // for a script that gives the text alone.
  TupleArgInt(args, 1, &type);
  return Sent("SendChatPacket", {text, int64_t{type}});
}

NET_METHOD(SendEmoticon) {
  int32_t index;
  NEED(TupleArgInt(args, 0, &index));
  STREAM_OR_NONE();
  if (index >= 0) stream->SendEmoticon(index);
  return PyReturnNone();
}

NET_METHOD(RegisterEmoticonString) {
  std::string text;
  NEED(TupleArgString(args, 0, &text));
  STREAM_OR_NONE();
  stream->RegisterEmoticonString(text);
  return PyReturnNone();
}

// 88-105: party and guild look-ups ------------------------------------------------------------------------

NET_METHOD(SendPartyExitPacket) {
  INetworkGameLayer& layer = GetNetworkGameLayer();
  uint32_t pid = 0;
  if (layer.GetPartyMemberPIDByVID(layer.GetMainCharacterVID(), &pid))
    return Sent("SendPartyRemovePacket", {int64_t{pid}});
  return PyReturnNone();
}

// Scripts name the member by its VID here, while the sender wants the member id, so the game layer
// translates it. A VID outside the party sends nothing.
NET_METHOD(SendPartyRemovePacketVID) {
  uint32_t vid, pid = 0;
  NEED(TupleArgUInt(args, 0, &vid));
  if (GetNetworkGameLayer().GetPartyMemberPIDByVID(vid, &pid))
    return Sent("SendPartyRemovePacket", {int64_t{pid}});
  return PyReturnNone();
}

// A window and cell position, then an int (or the other way round), with 2 or 3 arguments.
PyObject* PositionAndInt(PyObject* args, const char* sender, bool intFirst, bool raise) {
  const Py_ssize_t n = ArgCount(args);
  if (n != 2 && n != 3) return raise ? PyRaiseBadArgument() : PyReturnNone();
  std::vector<SenderArg> v;
  int32_t value;
  // value is set only if the reads succeed, and it is used only after ok has been tested.
  const bool ok = intFirst ? TupleArgInt(args, 0, &value) && ReadPosition(args, 1, n == 3, &v)
                           : ReadPosition(args, 0, n == 3, &v) && TupleArgInt(args, n - 1, &value);
  if (!ok) return raise ? PyRaiseBadArgument() : PyReturnNone();
  // The int goes to the end of the list on which the script gave it, so the sender's order follows
  // that of the script call.
  if (intFirst)
    v.insert(v.begin(), int64_t{value});
  else
    v.emplace_back(int64_t{value});
  return Sent(sender, v);
}

NET_METHOD(SendSafeboxCheckinPacket) { return PositionAndInt(args, "SendSafeboxCheckinPacket", false, true); }
NET_METHOD(SendSafeboxCheckoutPacket) {
  return PositionAndInt(args, "SendSafeboxCheckoutPacket", true, true);
}
// Unlike the two safebox methods, this one answers bad arguments with None and raises nothing.
NET_METHOD(SendMallCheckoutPacket) { return PositionAndInt(args, "SendMallCheckoutPacket", true, false); }

NET_METHOD(SendGuildRemoveMemberPacket) {
  std::string name;
  NEED(TupleArgString(args, 0, &name));
  uint32_t pid = 0;
  // The packet carries the member's id, so the name has to be found among the known guild members
  // first. An unknown name is written to the error log and nothing is sent.
  if (!GetNetworkGameLayer().FindGuildMemberPIDByName(name, &pid)) {
    SysErrFormat("netSendGuildRemoveMemberPacket(szKey=%s) - Can't Find Guild Member\n", name.c_str());
    return PyReturnNone();
  }
  return Sent("SendGuildRemoveMemberPacket", {int64_t{pid}});
}

// 120-126 ------------------------------------------------------------------------------------------------

NET_METHOD(SetPacketSequenceMode) {
  if (CPythonNetworkStream* stream = Stream()) stream->SetPacketSequenceMode(true);
  if (CAccountConnector* connector = CAccountConnector::InstancePtr()) connector->SetPacketSequenceMode(true);
  return PyReturnNone();
}

NET_METHOD(SetEmpireLanguageMode) {
  NEED(TupleArgInt(args, 0, &g_empireLanguageMode));
  return PyReturnNone();
}

// Sends a symbol file for one guild to the given server. Both the uploader and the stream are
// needed, the latter because it supplies the upload key.
NET_METHOD(SendGuildSymbol) {
  std::string host, file;
  int32_t port;
  uint32_t guildID;
  NEED(TupleArgString(args, 0, &host) && TupleArgInt(args, 1, &port) && TupleArgString(args, 2, &file) &&
       TupleArgUInt(args, 3, &guildID));
  CGuildMarkUploader* uploader = CGuildMarkUploader::InstancePtr();
  STREAM_OR_NONE();
  if (!uploader) return PyReturnNone();
  CSocketAddress address;
  int error = 0;
  // The connection is tried only if the address could be set. If that fails, error is still 0 in
  // the log line below, which tells it from most connection errors.
  if (!address.Set(host.c_str(), port) ||
      !uploader->ConnectSymbol(address, 0, 0, guildID, file.c_str(), &error, stream->GetUploadKey()))
    LogFormatLine("net: SendGuildSymbol %s failed (%d)", file.c_str(), error);
  return PyReturnNone();
}

NET_METHOD(DisconnectUploader) {
  if (CGuildMarkUploader* uploader = CGuildMarkUploader::InstancePtr()) uploader->Reset();
  return PyReturnNone();
}

// Asks a server for the symbol of a single guild, passed as a list of one id. It needs the
// downloader but no stream, and a failure is not reported to the script.
NET_METHOD(RecvGuildSymbol) {
  std::string host;
  int32_t port;
  uint32_t guildID;
  NEED(TupleArgString(args, 0, &host) && TupleArgInt(args, 1, &port) && TupleArgUInt(args, 2, &guildID));
  CGuildMarkDownloader* downloader = CGuildMarkDownloader::InstancePtr();
  CSocketAddress address;
  if (downloader && address.Set(host.c_str(), port)) downloader->ConnectSymbols(address, 0, 0, {guildID});
  return PyReturnNone();
}

// An entry for a method written out above. The last field, the doc string, is left null.
#define M(name, function) \
  { name, function, METH_VARARGS, nullptr }
// An entry for a plain sender: the index is the row in kLayerSenders, and using it here is what
// creates that row's function. The script name may differ from the sender's, as with Warp and
// WarpMainActorToMap.
#define S(name, index) \
  { name, LayerSender<index>, METH_VARARGS, nullptr }

// The method table, in its fixed order.
PyMethodDef g_methods[] = {
    M("GetBettingGuildWarValue", GetBettingGuildWarValue),  // 0
    M("EnableChatInsultFilter", EnableChatInsultFilter),
    M("SetServerInfo", SetServerInfo),
    M("GetServerInfo", GetServerInfo),
    M("SetChannelInfo", SetChannelInfo),
    M("GetChannelInfo", GetChannelInfo),
    M("PreserveServerCommand", PreserveServerCommand),
    M("GetPreservedServerCommand", GetPreservedServerCommand),
    M("StartGame", StartGame),
    S("Warp", 0),
    M("IsTest", IsTest),  // 10
    M("SetMarkServer", SetMarkServer),
    M("IsChatInsultIn", IsChatInsultIn),
    M("IsInsultIn", IsInsultIn),
    M("LoadInsultList", LoadInsultList),
    M("UploadMark", UploadMark),
    M("UploadSymbol", UploadSymbol),
    M("GetGuildID", GetGuildID),
    M("GetEmpireID", GetEmpireID),
    M("GetMainActorVID", GetMainActorVID),
    M("GetMainActorRace", GetMainActorRace),  // 20
    M("GetMainActorEmpire", GetMainActorEmpire),
    M("GetMainActorSkillGroup", GetMainActorSkillGroup),
    M("GetAccountCharacterSlotDataInteger", GetAccountCharacterSlotDataInteger),
    M("GetAccountCharacterSlotDataString", GetAccountCharacterSlotDataString),
    M("GetFieldMusicFileName", GetFieldMusicFileName),
    M("GetFieldMusicVolume", GetFieldMusicVolume),
    S("ToggleGameDebugInfo", 1),
    M("SetLoginInfo", SetLoginInfo),
    M("SetPhaseWindow", SetPhaseWindow),
    M("ClearPhaseWindow", ClearPhaseWindow),  // 30
    M("SetServerCommandParserWindow", SetServerCommandParserWindow),
    M("SetAccountConnectorHandler", SetAccountConnectorHandler),
    M("SetHandler", SetHandler),
    M("SetTCPRecvBufferSize", SetTCPRecvBufferSize),
    M("SetTCPSendBufferSize", SetTCPSendBufferSize),
    M("SetUDPRecvBufferSize", Nothing),
    M("DirectEnter", DirectEnter),
    M("LogOutGame", LogOutGame),
    M("ExitGame", ExitGame),
    M("ExitApplication", ExitApplication),  // 40
    M("ConnectTCP", ConnectTCP),
    M("ConnectUDP", Nothing),
    M("ConnectToAccountServer", ConnectToAccountServer),
    M("SendLoginPacket", SendLoginPacket),
    M("SendChinaMatrixCardPacket", SendChinaMatrixCardPacket),
    M("SendRunupMatrixCardPacket", SendRunupMatrixCardPacket),
    M("SendNEWCIBNPasspodAnswerPacket", SendNEWCIBNPasspodAnswerPacket),
    M("SendSelectEmpirePacket", SendSelectEmpirePacket),
    M("SendSelectCharacterPacket", SendSelectCharacterPacket),
    M("SendChangeNamePacket", SendChangeNamePacket),  // 50
    M("SendCreateCharacterPacket", SendCreateCharacterPacket),
    M("SendDestroyCharacterPacket", SendDestroyCharacterPacket),
    M("SendEnterGamePacket", SendEnterGamePacket),
    M("SendItemUsePacket", SendItemUsePacket),
    M("SendItemUseToItemPacket", SendItemUseToItemPacket),
    M("SendItemDropPacket", SendItemDropPacket),
    M("SendItemDropPacketNew", SendItemDropPacketNew),
    M("SendElkDropPacket", SendElkDropPacket),
    M("SendGoldDropPacketNew", SendGoldDropPacketNew),
    M("SendItemMovePacket", SendItemMovePacket),  // 60
    S("SendItemPickUpPacket", 2),
    M("SendGiveItemPacket", SendGiveItemPacket),
    M("SetOfflinePhase", SetOfflinePhase),
    M("Disconnect", Disconnect),
    M("IsConnect", IsConnect),
    M("SendChatPacket", SendChatPacket),
    M("SendEmoticon", SendEmoticon),
    S("SendWhisperPacket", 3),
    S("SendMobileMessagePacket", 4),
    S("SendCharacterPositionPacket", 5),  // 70
    S("SendShopEndPacket", 6),
    S("SendShopBuyPacket", 7),
    S("SendShopSellPacket", 8),
    S("SendShopSellPacketNew", 9),
    S("SendExchangeStartPacket", 10),
    S("SendExchangeItemAddPacket", 11),
    S("SendExchangeItemDelPacket", 12),
    S("SendExchangeElkAddPacket", 13),
    S("SendExchangeAcceptPacket", 14),
    S("SendExchangeExitPacket", 15),  // 80
    S("SendOnClickPacket", 16),
    M("RegisterEmoticonString", RegisterEmoticonString),
    S("SendMessengerAddByVIDPacket", 17),
    S("SendMessengerAddByNamePacket", 18),
    S("SendMessengerRemovePacket", 19),
    S("SendPartyInvitePacket", 20),
    S("SendPartyInviteAnswerPacket", 21),
    M("SendPartyExitPacket", SendPartyExitPacket),
    S("SendPartyRemovePacket", 22),
    S("SendPartyRemovePacketPID", 23),  // 90
    M("SendPartyRemovePacketVID", SendPartyRemovePacketVID),
    S("SendPartySetStatePacket", 24),
    S("SendPartyUseSkillPacket", 25),
    S("SendPartyParameterPacket", 26),
    S("SendSafeboxSaveMoneyPacket", 27),
    S("SendSafeboxWithdrawMoneyPacket", 28),
    M("SendSafeboxCheckinPacket", SendSafeboxCheckinPacket),
    M("SendSafeboxCheckoutPacket", SendSafeboxCheckoutPacket),
    S("SendSafeboxItemMovePacket", 29),
    M("SendMallCheckoutPacket", SendMallCheckoutPacket),  // 100
    S("SendAnswerMakeGuildPacket", 30),
    S("SendQuestInputStringPacket", 31),
    S("SendQuestConfirmPacket", 32),
    S("SendGuildAddMemberPacket", 33),
    M("SendGuildRemoveMemberPacket", SendGuildRemoveMemberPacket),
    S("SendGuildChangeGradeNamePacket", 34),
    S("SendGuildChangeGradeAuthorityPacket", 35),
    S("SendGuildOfferPacket", 36),
    S("SendGuildPostCommentPacket", 37),
    S("SendGuildDeleteCommentPacket", 38),  // 110
    S("SendGuildRefreshCommentsPacket", 39),
    S("SendGuildChangeMemberGradePacket", 40),
    S("SendGuildUseSkillPacket", 41),
    S("SendGuildChangeMemberGeneralPacket", 42),
    S("SendGuildInviteAnswerPacket", 43),
    S("SendGuildChargeGSPPacket", 44),
    S("SendRequestRefineInfoPacket", 45),
    S("SendRefinePacket", 46),
    S("SendSelectItemPacket", 47),
    M("SetPacketSequenceMode", SetPacketSequenceMode),  // 120
    M("SetEmpireLanguageMode", SetEmpireLanguageMode),
    S("SetSkillGroupFake", 48),
    M("SendGuildSymbol", SendGuildSymbol),
    M("DisconnectUploader", DisconnectUploader),
    M("RecvGuildSymbol", RecvGuildSymbol),
    M("RegisterErrorLog", Nothing),
    S("SendTargetInfoLoad", 49),
    {nullptr, nullptr, 0, nullptr},
};

// 128 methods and the row of nulls at the end, by which Python finds the end of the table. The row
// must stay last, or the entries after it would not be registered.
static_assert(std::size(g_methods) == 129, "the module has 128 methods");

// A name and number the scripts see as an attribute of the module. The value is a long because
// PyModule_AddIntConstant takes one.
struct SConstant {
  const char* name;
  long value;
};

constexpr SConstant kConstants[] = {
    {"ERROR_NONE", 0},
    {"ERROR_CONNECT_MARK_SERVER", 2},
    {"ERROR_LOAD_MARK", 3},
    {"ERROR_MARK_WIDTH", 4},
    {"ERROR_MARK_HEIGHT", 5},
    {"ERROR_MARK_UPLOAD_NEED_RECONNECT", 6},
    {"ERROR_MARK_CHECK_NEED_RECONNECT", 7},
    {"PHASE_WINDOW_LOGO", 0},
    {"PHASE_WINDOW_LOGIN", 1},
    {"PHASE_WINDOW_SELECT", 2},
    {"PHASE_WINDOW_CREATE", 3},
    {"PHASE_WINDOW_LOAD", 4},
    {"PHASE_WINDOW_GAME", 5},
    {"PHASE_WINDOW_EMPIRE", 6},
    {"ACCOUNT_CHARACTER_SLOT_ID", 0},
    {"ACCOUNT_CHARACTER_SLOT_NAME", 1},
    {"ACCOUNT_CHARACTER_SLOT_RACE", 2},
    {"ACCOUNT_CHARACTER_SLOT_LEVEL", 3},
    {"ACCOUNT_CHARACTER_SLOT_STR", 4},
    {"ACCOUNT_CHARACTER_SLOT_DEX", 5},
    {"ACCOUNT_CHARACTER_SLOT_HTH", 6},
    {"ACCOUNT_CHARACTER_SLOT_INT", 7},
    {"ACCOUNT_CHARACTER_SLOT_PLAYTIME", 8},
    {"ACCOUNT_CHARACTER_SLOT_FORM", 9},
    {"ACCOUNT_CHARACTER_SLOT_ADDR", 10},
    {"ACCOUNT_CHARACTER_SLOT_PORT", 11},
    {"ACCOUNT_CHARACTER_SLOT_GUILD_ID", 12},
    {"ACCOUNT_CHARACTER_SLOT_GUILD_NAME", 13},
    {"ACCOUNT_CHARACTER_SLOT_CHANGE_NAME_FLAG", 14},
    {"ACCOUNT_CHARACTER_SLOT_HAIR", 15},
    {"ACCOUNT_CHARACTER_SLOT_ACCE", 16},
    {"SERVER_COMMAND_LOG_OUT", 0},
    {"SERVER_COMMAND_RETURN_TO_SELECT_CHARACTER", 1},
    {"SERVER_COMMAND_QUIT", 2},
    {"EMPIRE_A", 1},
    {"EMPIRE_B", 2},
    {"EMPIRE_C", 3},
    {"DS_SUB_HEADER_REFINE_FAIL", 5},
    {"DS_SUB_HEADER_REFINE_FAIL_MAX_REFINE", 6},
    {"DS_SUB_HEADER_REFINE_FAIL_INVALID_MATERIAL", 7},
    {"DS_SUB_HEADER_REFINE_FAIL_NOT_ENOUGH_MONEY", 8},
    {"DS_SUB_HEADER_REFINE_FAIL_NOT_ENOUGH_MATERIAL", 9},
    {"DS_SUB_HEADER_REFINE_FAIL_TOO_MUCH_MATERIAL", 10},
    {"DS_SUB_HEADER_REFINE_SUCCEED", 11},
};

// Catches a constant added or dropped by accident; the count has to be changed along with the
// table.
static_assert(std::size(kConstants) == 44, "the module has 44 constants");

// The -1 tells Python that the module keeps its state in globals and can't be set up separately
// for several interpreters. The definition and its method table must live as long as the
// interpreter, so both are static objects.
PyModuleDef g_module = {
    PyModuleDef_HEAD_INIT, "net", nullptr, -1, g_methods, nullptr, nullptr, nullptr, nullptr};

}  // namespace

// Outside the unnamed namespace so that other code can link to it. It gives 0 until a script has
// set a mode.
int32_t GetEmpireLanguageMode() { return g_empireLanguageMode; }

// Registers the module with its methods, then adds the constants to it. Null means that the
// registration failed, and in that case no constant is added.
PyObject* RegisterNetModule() {
  PyObject* module = PyRegisterEngineModule(&g_module);
  if (!module) return nullptr;
  for (const SConstant& constant : kConstants) PyModule_AddIntConstant(module, constant.name, constant.value);
  return module;
}
