// The game phase's packet senders for movement, combat, targeting, chat, whispers, the client report,
// exchange, party, guild, messenger and quest dialogues. Each builds its whole packet first and queues it
// in one piece, so the server sees the packet whole or not at all.
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string_view>

#include "UserInterface/NetworkGameLayer.h"
#include "UserInterface/PacketBytes.h"
#include "UserInterface/network/PacketHeaders.h"
#include "UserInterface/network/PythonNetworkStream.h"
#include "core/ErrorLog.h"
#include "core/Paths.h"
#include "core/Timer.h"

using namespace packet_bytes;

namespace {

// Longest chat text without its NUL. The packet buffer in SendChatPacket is sized from it: 5 + 511
// = 516 bytes.
constexpr size_t kMaxChatLength = 511;
constexpr size_t kMaxWhisperLength = 254;
// Counts the text with its NUL. Together with the 132 bytes before the text this makes 65535, the
// largest size the packet's 16-bit size field can hold.
constexpr size_t kMaxMobileMessageBytes = 65403;
// With its NUL the longest comment takes 255 bytes, the most that the one-byte length in the guild
// packet can state.
constexpr size_t kMaxGuildCommentLength = 254;
// The shortest time between two comment refresh requests.
constexpr uint32_t kCommentRefreshMSec = 1000;

// A separate flag marks that no request has been made yet, because every value of the time, 0
// included, can be a real timer reading. Both variables are shared by all streams in the process.
bool g_commentRefreshSet = false;
uint32_t g_commentRefreshTime = 0;

// The rotation in whole steps of 5 degrees, 0 to 72.
uint8_t RotationStep(float rotation) {
  // One turn is added at most: -90 becomes 270 and gives step 54, while -400 becomes -40 and is
  // caught by the last test.
  if (rotation < 0.0f) rotation += 360.0f;
  // Exactly 360 is not reduced, which is why step 72 can occur beside step 0. A larger angle
  // wraps: 725 becomes 5 and gives step 1.
  if (rotation > 360.0f) rotation = std::fmod(rotation, 360.0f);
  // The test is written as a negation because every comparison with NaN is false, so NaN also ends
  // as 0. An infinite angle turns into NaN in fmod and goes the same way. Converting NaN to int
  // would be undefined.
  if (!(rotation >= 0.0f)) rotation = 0.0f;  // what is still negative, or not a number
  // The fraction is dropped, not rounded: 274.9 gives step 54.
  return static_cast<uint8_t>(static_cast<int>(rotation / 5.0f));
}

// A piece of a packet of n bytes, built in place.
template <size_t N>
struct SPacket {
  uint8_t bytes[N] = {};
  static constexpr int kSize = static_cast<int>(N);
};

}  // namespace

// Clearing the flag is enough: the next refresh request seeds the time again and goes through.
void CPythonNetworkStream::ResetGuildCommentRefreshForTest() { g_commentRefreshSet = false; }

// Queues the bytes in one Send and, if that fails, writes errorLine to the error log or the
// ordinary log as toErrorLog says. A null errorLine fails without a log line. It does not call
// FinishSend, so callers do that themselves after a success.
bool CPythonNetworkStream::SendWhole(const void* packet, int size, const char* errorLine, bool toErrorLog) {
  if (Send(size, packet)) return true;
  // The line is passed as an argument to "%s", so a percent sign inside it is printed and not
  // taken as a format.
  if (errorLine && toErrorLog)
    SysErrFormat("%s", errorLine);
  else if (errorLine)
    LogFormat("%s", errorLine);
  return false;
}

// Movement, combat and targeting --------------------------------------------------------------------------

bool CPythonNetworkStream::SendCharacterStatePacket(float x, float y, float rotation, uint8_t function,
                                                    uint8_t argument) {
  // With no main actor ready nothing is sent, yet the result is true, so callers do not take it
  // for a send error. The attack and exchange senders follow the same rule.
  if (!IsMainActorReady()) return true;
  // The fractions are cut off first; LocalToServerPosition then rewrites both coordinates in
  // place.
  int32_t serverX = static_cast<int32_t>(x), serverY = static_cast<int32_t>(y);
  LocalToServerPosition(&serverX, &serverY);
  // This angle in degrees is for the error line only. The packet gets the 5 degree step, which
  // RotationStep works out from the original rotation.
  float normalised = rotation;
  if (normalised < 0.0f) normalised += 360.0f;
  if (normalised > 360.0f) normalised = std::fmod(normalised, 360.0f);
  // The time is read once, so the packet and the error line show the same moment.
  const uint32_t time = XJTimer_GetServerNow();
  // The 16 bytes are header, function, argument and rotation step, then x at 4, y at 8 and the
  // time at 12.
  uint8_t packet[16];
  packet[0] = CLIENT_CHARACTER_STATE;
  packet[1] = function;
  packet[2] = argument;
  packet[3] = RotationStep(rotation);
  PutU32(packet + 4, static_cast<uint32_t>(serverX));
  PutU32(packet + 8, static_cast<uint32_t>(serverY));
  PutU32(packet + 12, time);
  // Send is called directly here because the error line is formatted from the packet's values,
  // whereas SendWhole takes a finished line.
  if (!Send(sizeof(packet), packet)) {
    LogFormatLine(
        "CPythonNetworkStream::SendCharacterStatePacket(dwCmdTime=%u, fDstPos=(%f, %f), fDstRot=%f, eFunc=%d "
        "uArg=%d) - PACKET SEND ERROR",
        time, static_cast<double>(serverX), static_cast<double>(serverY), static_cast<double>(normalised),
        function, argument);
    return false;
  }
  return FinishSend();
}

// Sends a bare 12-byte element: it has no header byte and FinishSend is not called. The caller has
// to frame the elements and finish the send.
bool CPythonNetworkStream::SendSyncPositionElementPacket(uint32_t vid, int32_t x, int32_t y) {
  // x and y are the function's own copies, so the conversion does not reach the caller's values.
  LocalToServerPosition(&x, &y);
  uint8_t element[12];
  PutU32(element, vid);
  PutU32(element + 4, static_cast<uint32_t>(x));
  PutU32(element + 8, static_cast<uint32_t>(y));
  return SendWhole(element, sizeof(element), "CPythonNetworkStream::SendSyncPositionElementPacket - ERROR\n");
}

bool CPythonNetworkStream::SendCharacterPositionPacket(uint8_t position) {
  const uint8_t packet[2] = {CLIENT_CHARACTER_POSITION, position};
  // With && a failed send skips FinishSend, and its own result becomes the answer otherwise. Most
  // senders below end this way.
  return SendWhole(packet, 2, "Send Character Position Packet Error\n") && FinishSend();
}

bool CPythonNetworkStream::SendBattleAttackPacket(uint8_t type, uint32_t vid) {
  if (!IsMainActorReady()) return true;
  // The initialiser sets the header and type and zeroes the other six bytes; the vid then fills
  // bytes 2 to 5.
  uint8_t packet[8] = {CLIENT_ATTACK, type};
  PutU32(packet + 2, vid);
  // The last two bytes carry nothing: zeros.
  return SendWhole(packet, sizeof(packet), "Send Battle Attack Packet Error\n") && FinishSend();
}

namespace {

// Fills the 13-byte record shared by the two fly target senders, which differ only in the header.
// The caller must supply 13 bytes and coordinates already converted to the server's, and a change
// of layout affects both packets.
void PutFlyTarget(uint8_t* packet, uint8_t header, uint32_t vid, int32_t x, int32_t y) {
  packet[0] = header;
  PutU32(packet + 1, vid);
  PutU32(packet + 5, static_cast<uint32_t>(x));
  PutU32(packet + 9, static_cast<uint32_t>(y));
}

}  // namespace

bool CPythonNetworkStream::SendFlyTargetingPacket(uint32_t vid, float x, float y) {
  // The conversion works on integers, so the target point loses its fractions before it is shifted
  // to server coordinates.
  int32_t serverX = static_cast<int32_t>(x), serverY = static_cast<int32_t>(y);
  LocalToServerPosition(&serverX, &serverY);
  uint8_t packet[13];
  PutFlyTarget(packet, CLIENT_FLY_TARGETING, vid, serverX, serverY);
  return SendWhole(packet, sizeof(packet), "Send FlyTargeting Packet Error\n") && FinishSend();
}

bool CPythonNetworkStream::SendFlyTargetAddPacket(uint32_t vid, float x, float y) {
  int32_t serverX = static_cast<int32_t>(x), serverY = static_cast<int32_t>(y);
  LocalToServerPosition(&serverX, &serverY);
  uint8_t packet[13];
  PutFlyTarget(packet, CLIENT_ADD_FLY_TARGETING, vid, serverX, serverY);
  return SendWhole(packet, sizeof(packet), "Send FlyTargeting Packet Error\n") && FinishSend();
}

bool CPythonNetworkStream::SendShootPacket(uint8_t skill) {
  const uint8_t packet[2] = {CLIENT_SHOOT, skill};
  return SendWhole(packet, 2, "SendShootPacket Error\n") && FinishSend();
}

bool CPythonNetworkStream::SendUseSkillPacket(uint32_t skill, uint32_t vid) {
  uint8_t packet[9] = {CLIENT_USE_SKILL};
  // The skill is a full 32-bit number here, so the vid starts at byte 5. In
  // SendPartyUseSkillPacket the skill is one byte and the vid starts at 2.
  PutU32(packet + 1, skill);
  PutU32(packet + 5, vid);
  return SendWhole(packet, sizeof(packet),
                   "CPythonNetworkStream::SendUseSkillPacket - SEND PACKET ERROR\n") &&
         FinishSend();
}

bool CPythonNetworkStream::SendTargetPacket(uint32_t vid) {
  uint8_t packet[5] = {CLIENT_TARGET};
  PutU32(packet + 1, vid);
  return SendWhole(packet, sizeof(packet), "Send Target Packet Error\n") && FinishSend();
}

bool CPythonNetworkStream::SendTargetInfoLoadPacket(uint32_t vid) {
  uint8_t packet[5] = {CLIENT_TARGET_INFO_LOAD};
  PutU32(packet + 1, vid);
  // The null error line means that a failure shows only in the return value.
  return SendWhole(packet, sizeof(packet), nullptr) && FinishSend();
}

bool CPythonNetworkStream::SendOnClickPacket(uint32_t vid) {
  uint8_t packet[5] = {CLIENT_ON_CLICK};
  PutU32(packet + 1, vid);
  // The early return keeps the log line below for packets that were really queued.
  if (!SendWhole(packet, sizeof(packet), "Send On_Click Packet Error\n")) return false;
  LogFormat("SendOnClickPacket\n");
  return FinishSend();
}

bool CPythonNetworkStream::SendFishingActionPacket(int32_t rotation) {
  // The angle goes out in steps of 5 degrees, so 90 becomes 18. Unlike RotationStep nothing is
  // wrapped here, so the caller must pass an angle already within one turn.
  const uint8_t packet[2] = {CLIENT_FISHING, static_cast<uint8_t>(rotation / 5)};
  return SendWhole(packet, 2, nullptr) && FinishSend();
}

// Chat, whispers and the client report
// -----------------------------------------------------------------------

bool CPythonNetworkStream::SendChatPacket(const std::string& line, uint8_t type) {
  // Empty and overlong lines are dropped with true, so the caller sees no send error. The limit
  // counts bytes, not characters.
  if (line.empty() || line.size() > kMaxChatLength) return true;
  std::string text = line;
  // A lone "/" repeats the last slash line: after "/abc x", typing "/" stands for "/abc x" again.
  // Any other slash line is remembered. This happens before ClientCommand, so lines the client
  // handles itself can be repeated too.
  if (text[0] == '/') {
    if (text == "/" && !m_lastSlashLine.empty())
      text = m_lastSlashLine;
    else
      m_lastSlashLine = text;
  }
  // A line that ClientCommand takes is finished here and does not reach the server.
  if (ClientCommand(text.c_str())) return true;
  // The text may now be the remembered line instead of the argument, so its length is tested
  // again. The copy into the fixed buffer below relies on this.
  if (text.size() > kMaxChatLength) return false;
  const size_t n = text.size();
  uint8_t packet[5 + kMaxChatLength];
  packet[0] = CLIENT_CHAT;
  // The size covers the whole packet: header, two size bytes, type, text and NUL. "hello" gives 5
  // + 5 = 10.
  PutU16(packet + 1, static_cast<uint16_t>(n + 5));
  packet[3] = type;
  std::memcpy(packet + 4, text.data(), n);
  packet[4 + n] = 0;
  if (!SendWhole(packet, static_cast<int>(n + 5), nullptr) || !FinishSend()) return false;
  // Matches "/quit" alone or followed by a space, but not "/quitter". text[5] is read only when
  // the text is longer than 5. The request and its time are noted only after the packet went out
  // without an error.
  if (text.compare(0, 5, "/quit") == 0 && (n == 5 || text[5] == ' ')) {
    m_quitAsked = true;
    m_quitAskedAt = XJTimer_GetMSec();
  }
  return true;
}

namespace {

// The whisper and mobile-message layout: size, the target's name in 129 bytes, the text and its NUL.
std::vector<uint8_t> NamedText(uint8_t header, const std::string& name, const std::string& text) {
  // The 132 bytes are 1 for the header, 2 for the size and 129 for the name. The vector starts as
  // zeros, so the last byte already is the text's NUL: "hi" makes a packet of 135 bytes.
  std::vector<uint8_t> packet(132 + text.size() + 1, 0);
  packet[0] = header;
  // The size field has 16 bits, so callers must limit the text first; both do so with their own
  // constants.
  PutU16(packet.data() + 1, static_cast<uint16_t>(packet.size()));
  PutText(packet.data() + 3, 129, name);
  std::memcpy(packet.data() + 132, text.data(), text.size());
  return packet;
}

}  // namespace

bool CPythonNetworkStream::SendWhisperPacket(const std::string& name, const std::string& text) {
  // A whisper that is too long is dropped with true, as in chat, while an overlong mobile message
  // returns false.
  if (text.size() > kMaxWhisperLength) return true;
  const std::vector<uint8_t> packet = NamedText(CLIENT_WHISPER, name, text);
  return SendWhole(packet.data(), static_cast<int>(packet.size()), nullptr) && FinishSend();
}

bool CPythonNetworkStream::SendMobileMessagePacket(const std::string& name, const std::string& text) {
  // The limit includes the NUL, so 65402 bytes of text still pass and fill the packet to exactly
  // 65535 bytes.
  if (text.size() + 1 > kMaxMobileMessageBytes) return false;
  const std::vector<uint8_t> packet = NamedText(CLIENT_MOBILE_MESSAGE, name, text);
  return SendWhole(packet.data(), static_cast<int>(packet.size()), nullptr) && FinishSend();
}

bool CPythonNetworkStream::SendClientReportPacket() {
  std::string path;
  GetModulePath(path);
  // Either kind of slash ends the folder part, so only the file name is reported. A path without a
  // slash is used whole.
  const size_t slash = path.find_last_of("/\\");
  std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  for (char& c : file)
    if (c == '/') c = '\\';
  // One header byte and two text fields of 33 bytes each.
  uint8_t packet[67];
  packet[0] = CLIENT_CLIENT_REPORT;
  PutText(packet + 1, 33, file);
  PutText(packet + 34, 33, "091220221037");
  // The result is not passed on: a failure leaves its log line and the caller still gets true.
  SendWhole(packet, sizeof(packet), "SendClientReportPacket Error\n");
  return true;
}

// Exchange
// ------------------------------------------------------------------------------------------------------

namespace {

// The exchange record: sub-header, two arguments and an item position ({1, 65535} when unused).
void PutExchange(uint8_t packet[14], uint8_t sub, uint64_t first, uint8_t second, uint8_t window = 1,
                 uint16_t cell = 65535) {
  // All exchange packets share this 14-byte record, and the sub-header tells them apart. Here 0
  // starts, 1 adds an item, 3 adds gold, 4 accepts and 5 exits. The first argument takes bytes 2
  // to 9, the second byte 10 and the item position bytes 11 to 13.
  packet[0] = CLIENT_EXCHANGE;
  packet[1] = sub;
  PutU64(packet + 2, first);
  packet[10] = second;
  packet[11] = window;
  PutU16(packet + 12, cell);
}

}  // namespace

bool CPythonNetworkStream::SendExchangeStartPacket(uint32_t vid) {
  if (!IsMainActorReady()) return true;
  uint8_t packet[14];
  // The vid is widened into the 64-bit first argument; the item position keeps its unused default.
  PutExchange(packet, 0, vid, 0);
  if (!SendWhole(packet, sizeof(packet), "send_trade_start_packet Error\n")) return false;
  LogFormat("send_trade_start_packet   vid %d \n", static_cast<int>(vid));
  return FinishSend();
}

bool CPythonNetworkStream::SendExchangeItemAddPacket(uint8_t window, uint16_t cell, uint8_t exchangeSlot) {
  if (!IsMainActorReady()) return true;
  uint8_t packet[14];
  // The only exchange packet with a real item position. The first argument is 0 and the second
  // names the slot in the exchange.
  PutExchange(packet, 1, 0, exchangeSlot, window, cell);
  return SendWhole(packet, sizeof(packet), "send_trade_item_add_packet Error\n") && FinishSend();
}

bool CPythonNetworkStream::SendExchangeElkAddPacket(uint64_t gold) {
  if (!IsMainActorReady()) return true;
  uint8_t packet[14];
  // The amount needs the full 64 bits, which is what gives the record's first argument its width.
  PutExchange(packet, 3, gold, 0);
  return SendWhole(packet, sizeof(packet), "send_trade_elk_add_packet Error\n") && FinishSend();
}

bool CPythonNetworkStream::SendExchangeAcceptPacket() {
  if (!IsMainActorReady()) return true;
  uint8_t packet[14];
  // The sub-header carries the whole message, so both arguments are 0.
  PutExchange(packet, 4, 0, 0);
  return SendWhole(packet, sizeof(packet), "send_trade_accept_packet Error\n") && FinishSend();
}

bool CPythonNetworkStream::SendExchangeExitPacket() {
  if (!IsMainActorReady()) return true;
  uint8_t packet[14];
  PutExchange(packet, 5, 0, 0);
  return SendWhole(packet, sizeof(packet), "send_trade_exit_packet Error\n") && FinishSend();
}

// Party
// -----------------------------------------------------------------------------------------------------------

namespace {

// One buffer serves all party senders. Each formats its error line into it just before sending,
// because SendWhole takes a finished text and no values. The content is good only until the next
// party sender runs.
char g_partyError[160];

}  // namespace

bool CPythonNetworkStream::SendPartyInvitePacket(uint32_t vid) {
  uint8_t packet[5] = {CLIENT_PARTY_INVITE};
  PutU32(packet + 1, vid);
  // The line is prepared on every call, though SendWhole prints it only when the send fails.
  // snprintf cuts it to the buffer, so it cannot run over.
  std::snprintf(g_partyError, sizeof(g_partyError),
                "CPythonNetworkStream::SendPartyInvitePacket [%ud] - PACKET SEND ERROR\n", vid);
  if (!SendWhole(packet, sizeof(packet), g_partyError)) return false;
  LogFormat(" << SendPartyInvitePacket : %d\n", static_cast<int>(vid));
  return FinishSend();
}

bool CPythonNetworkStream::SendPartyInviteAnswerPacket(uint32_t leaderVID, uint8_t accept) {
  // The vid takes bytes 1 to 4, and the answer follows as the last byte.
  uint8_t packet[6] = {CLIENT_PARTY_INVITE_ANSWER};
  PutU32(packet + 1, leaderVID);
  packet[5] = accept;
  std::snprintf(g_partyError, sizeof(g_partyError),
                "CPythonNetworkStream::SendPartyInviteAnswerPacket [%ud %ud] - PACKET SEND ERROR\n",
                leaderVID, static_cast<unsigned>(accept));
  if (!SendWhole(packet, sizeof(packet), g_partyError)) return false;
  LogFormat(" << SendPartyInviteAnswerPacket : %d, %d\n", static_cast<int>(leaderVID), accept);
  return FinishSend();
}

bool CPythonNetworkStream::SendPartyRemovePacket(uint32_t pid) {
  uint8_t packet[5] = {CLIENT_PARTY_REMOVE};
  PutU32(packet + 1, pid);
  std::snprintf(g_partyError, sizeof(g_partyError),
                "CPythonNetworkStream::SendPartyRemovePacket [%ud] - PACKET SEND ERROR\n", pid);
  if (!SendWhole(packet, sizeof(packet), g_partyError)) return false;
  LogFormat(" << SendPartyRemovePacket : %d\n", static_cast<int>(pid));
  return FinishSend();
}

bool CPythonNetworkStream::SendPartySetStatePacket(uint32_t member, uint8_t state, uint8_t flag) {
  uint8_t packet[7] = {CLIENT_PARTY_SET_STATE};
  // The member number fills bytes 1 to 4, so state and flag sit at fixed places behind it.
  PutU32(packet + 1, member);
  packet[5] = state;
  packet[6] = flag;
  std::snprintf(g_partyError, sizeof(g_partyError),
                "CPythonNetworkStream::SendPartySetStatePacket(%ud, %ud) - PACKET SEND ERROR\n", member,
                static_cast<unsigned>(state));
  if (!SendWhole(packet, sizeof(packet), g_partyError)) return false;
  LogFormat(" << SendPartySetStatePacket : %d, %d, %d\n", static_cast<int>(member), state, flag);
  return FinishSend();
}

bool CPythonNetworkStream::SendPartyUseSkillPacket(uint8_t skill, uint32_t vid) {
  // A one-byte skill comes first, which moves the vid to byte 2, unlike the party packets that
  // begin with a 32-bit number.
  uint8_t packet[6] = {CLIENT_PARTY_USE_SKILL, skill};
  PutU32(packet + 2, vid);
  std::snprintf(g_partyError, sizeof(g_partyError),
                "CPythonNetworkStream::SendPartyUseSkillPacket(%ud, %ud) - PACKET SEND ERROR\n",
                static_cast<unsigned>(skill), vid);
  if (!SendWhole(packet, sizeof(packet), g_partyError)) return false;
  LogFormat(" << SendPartyUseSkillPacket : %d, %d\n", skill, static_cast<int>(vid));
  return FinishSend();
}

bool CPythonNetworkStream::SendPartyParameterPacket(uint8_t mode) {
  const uint8_t packet[2] = {CLIENT_PARTY_PARAMETER, mode};
  std::snprintf(g_partyError, sizeof(g_partyError),
                "CPythonNetworkStream::SendPartyParameterPacket(%d) - PACKET SEND ERROR\n", mode);
  if (!SendWhole(packet, sizeof(packet), g_partyError)) return false;
  LogFormat(" << SendPartyParameterPacket : %d\n", mode);
  return FinishSend();
}

// Guild
// ---------------------------------------------------------------------------------------------------------

namespace {

// The guild packet: header, sub-header, then the fields.
struct SGuildPacket {
  // Sized for the longest guild packet, a posted comment: 2 bytes of headers, 1 length byte and
  // 255 bytes of text with its NUL, 258 in all. The methods below do not test for room, so a
  // longer packet needs a larger array.
  uint8_t bytes[2 + 1 + 255] = {CLIENT_GUILD};
  // The write position as well as the length to send. It starts at 2, behind the header and the
  // sub-header that the constructor sets.
  int size = 2;
  explicit SGuildPacket(uint8_t sub) { bytes[1] = sub; }
  // Each of the three methods appends at size, moves it on and returns the packet, so calls can be
  // chained. The order of the calls is the order of the fields on the wire.
  SGuildPacket& U8(uint8_t v) {
    bytes[size++] = v;
    return *this;
  }
  SGuildPacket& U32(uint32_t v) {
    PutU32(bytes + size, v);
    size += 4;
    return *this;
  }
  SGuildPacket& Text(size_t field, const std::string& text) {
    PutText(bytes + size, field, text);
    // The position moves by the whole field, not by the length of the text, so later fields keep
    // their place for short and long texts alike.
    size += static_cast<int>(field);
    return *this;
  }
};

}  // namespace

bool CPythonNetworkStream::SendGuildAddMemberPacket(uint32_t vid) {
  SGuildPacket p(CLIENT_GUILD_ADD_MEMBER);
  p.U32(vid);
  // The guild senders call Send directly, so a failure is returned without a log line. They log
  // only after the packet was queued and before FinishSend.
  if (!Send(p.size, p.bytes)) return false;
  LogFormat(" SendGuildAddMemberPacket\n");
  return FinishSend();
}

bool CPythonNetworkStream::SendGuildRemoveMemberPacket(uint32_t pid) {
  SGuildPacket p(CLIENT_GUILD_REMOVE_MEMBER);
  p.U32(pid);
  if (!Send(p.size, p.bytes)) return false;
  LogFormat(" SendGuildRemoveMemberPacket %d\n", static_cast<int>(pid));
  return FinishSend();
}

bool CPythonNetworkStream::SendGuildChangeGradeNamePacket(uint8_t grade, const std::string& name) {
  SGuildPacket p(CLIENT_GUILD_CHANGE_GRADE_NAME);
  // The name always takes 9 bytes, which makes this packet 2 + 1 + 9 = 12 bytes long.
  p.U8(grade).Text(9, name);
  if (!Send(p.size, p.bytes)) return false;
  LogFormat(" SendGuildChangeGradeNamePacket %d, %s\n", grade, name.c_str());
  return FinishSend();
}

bool CPythonNetworkStream::SendGuildChangeGradeAuthorityPacket(uint8_t grade, uint8_t authority) {
  SGuildPacket p(CLIENT_GUILD_CHANGE_GRADE_AUTHORITY);
  p.U8(grade).U8(authority);
  if (!Send(p.size, p.bytes)) return false;
  LogFormat(" SendGuildChangeGradeAuthorityPacket %d, %d\n", grade, authority);
  return FinishSend();
}

bool CPythonNetworkStream::SendGuildOfferPacket(uint32_t experience) {
  SGuildPacket p(CLIENT_GUILD_OFFER);
  p.U32(experience);
  if (!Send(p.size, p.bytes)) return false;
  LogFormat(" SendGuildOfferPacket %d\n", static_cast<int>(experience));
  return FinishSend();
}

bool CPythonNetworkStream::SendGuildPostCommentPacket(const std::string& text) {
  // This refusal protects the length byte and the packet buffer. Unlike an overlong chat line it
  // returns false and is written to the error log.
  if (text.size() > kMaxGuildCommentLength) {
    SysErrFormat("SendGuildPostCommentPacket - a comment of %zu characters is refused (at most %zu)",
                 text.size(), kMaxGuildCommentLength);
    return false;
  }
  SGuildPacket p(CLIENT_GUILD_POST_COMMENT);
  // The length counts the NUL: "hello" is announced as 6, and the longest comment, 254 bytes, as
  // 255.
  p.U8(static_cast<uint8_t>(text.size() + 1));
  // The comment has no fixed field, so it is copied by hand and size is moved by its real length.
  // Text() would fill a field of fixed width instead.
  std::memcpy(p.bytes + p.size, text.data(), text.size());
  p.size += static_cast<int>(text.size());
  // The closing NUL brings the length to what was announced. The whole packet for "hello" is 2 + 1
  // + 5 + 1 = 9 bytes.
  p.U8(0);
  if (!Send(p.size, p.bytes)) return false;
  LogFormat(" SendGuildPostCommentPacket %d, %s\n", static_cast<int>(text.size() + 1), text.c_str());
  return FinishSend();
}

bool CPythonNetworkStream::SendGuildDeleteCommentPacket(uint32_t id) {
  SGuildPacket p(CLIENT_GUILD_DELETE_COMMENT);
  p.U32(id);
  if (!Send(p.size, p.bytes)) return false;
  LogFormat(" SendGuildDeleteCommentPacket %d\n", static_cast<int>(id));
  return FinishSend();
}

// Asks for the comments at most once in kCommentRefreshMSec. A call that comes too early sends
// nothing and returns true. highestIndex appears only in the log; the packet is just the two
// header bytes.
bool CPythonNetworkStream::SendGuildRefreshCommentsPacket(uint32_t highestIndex) {
  const uint32_t now = XJTimer_GetMSec();
  if (!g_commentRefreshSet) {
    // For the first request the last one is set 1001 ms into the past, so the test below lets it
    // through. This holds just after the timer's start too: with now at 200 the subtraction wraps,
    // and the difference is still 1001.
    g_commentRefreshTime = now - (kCommentRefreshMSec + 1);
    g_commentRefreshSet = true;
  }
  // The unsigned difference stays right when the timer wraps. With the last request at 5000, a
  // call at 5600 is skipped and one at 6000 is sent.
  if (now - g_commentRefreshTime < kCommentRefreshMSec) return true;
  // The time is noted before the send, so a failed request also starts the waiting time.
  g_commentRefreshTime = now;
  SGuildPacket p(CLIENT_GUILD_REFRESH_COMMENT);
  if (!Send(p.size, p.bytes)) return false;
  LogFormat(" SendGuildRefreshCommentPacket %d\n", static_cast<int>(highestIndex));
  return FinishSend();
}

bool CPythonNetworkStream::SendGuildChangeMemberGradePacket(uint32_t pid, uint8_t grade) {
  SGuildPacket p(CLIENT_GUILD_CHANGE_MEMBER_GRADE);
  // The number comes first and the grade last, which makes 2 + 4 + 1 = 7 bytes.
  p.U32(pid).U8(grade);
  if (!Send(p.size, p.bytes)) return false;
  LogFormat(" SendGuildChangeMemberGradePacket %d, %d\n", static_cast<int>(pid), grade);
  return FinishSend();
}

bool CPythonNetworkStream::SendGuildUseSkillPacket(uint32_t skill, uint32_t vid) {
  SGuildPacket p(CLIENT_GUILD_USE_SKILL);
  // Skill and vid are both 32-bit numbers, so swapping the two calls would compile and send them
  // the wrong way round.
  p.U32(skill).U32(vid);
  if (!Send(p.size, p.bytes)) return false;
  LogFormat(" SendGuildUseSkillPacket %d, %d\n", static_cast<int>(skill), static_cast<int>(vid));
  return FinishSend();
}

bool CPythonNetworkStream::SendGuildChangeMemberGeneralPacket(uint32_t pid, uint8_t flag) {
  SGuildPacket p(CLIENT_GUILD_CHANGE_MEMBER_GENERAL);
  p.U32(pid).U8(flag);
  if (!Send(p.size, p.bytes)) return false;
  LogFormat(" SendGuildChangeMemberGeneralFlagPacket %d, %d\n", static_cast<int>(pid), flag);
  return FinishSend();
}

bool CPythonNetworkStream::SendGuildInviteAnswerPacket(uint32_t guildID, uint8_t answer) {
  SGuildPacket p(CLIENT_GUILD_INVITE_ANSWER);
  p.U32(guildID).U8(answer);
  if (!Send(p.size, p.bytes)) return false;
  LogFormat(" SendGuildInviteAnswerPacket %d, %d\n", static_cast<int>(guildID), answer);
  return FinishSend();
}

bool CPythonNetworkStream::SendGuildChargeGSPPacket(uint32_t amount) {
  SGuildPacket p(CLIENT_GUILD_CHARGE_GSP);
  p.U32(amount);
  if (!Send(p.size, p.bytes)) return false;
  LogFormat(" SendGuildChargeGSPPacket %d\n", static_cast<int>(amount));
  return FinishSend();
}

bool CPythonNetworkStream::SendAnswerMakeGuildPacket(const std::string& name) {
  // This answer has a header of its own and no sub-header, so it does not use SGuildPacket. The
  // name field takes the 13 bytes after the header.
  uint8_t packet[14];
  packet[0] = CLIENT_ANSWER_MAKE_GUILD;
  PutText(packet + 1, 13, name);
  return SendWhole(packet, sizeof(packet), "SendAnswerMakeGuild Packet Error\n") && FinishSend();
}

// Messenger
// -------------------------------------------------------------------------------------------------------

bool CPythonNetworkStream::SendMessengerAddByVIDPacket(uint32_t vid) {
  // The second byte chooses the messenger action: 0 adds by vid, 1 adds by name and 2 removes. The
  // length depends on it, 6 bytes with a vid and 130 with a text.
  uint8_t packet[6] = {CLIENT_MESSENGER, 0};
  PutU32(packet + 2, vid);
  return Send(sizeof(packet), packet) && FinishSend();
}

bool CPythonNetworkStream::SendMessengerAddByNamePacket(const std::string& name) {
  uint8_t packet[130] = {CLIENT_MESSENGER, 1};
  // The text field is 128 bytes wide whatever the name's length, so the packet always has 130
  // bytes.
  PutText(packet + 2, 128, name);
  if (!Send(sizeof(packet), packet)) return false;
  LogFormat(" SendMessengerAddByNamePacket : %s\n", name.c_str());
  return FinishSend();
}

// key is what the server receives; name stays in the client and only selects the target board to
// refresh.
bool CPythonNetworkStream::SendMessengerRemovePacket(const std::string& key, const std::string& name) {
  uint8_t packet[130] = {CLIENT_MESSENGER, 2};
  PutText(packet + 2, 128, key);
  if (!Send(sizeof(packet), packet)) return false;
  // Done only once the removal is queued, so a failed send leaves the board as it is.
  RefreshTargetBoardByName(name);
  return FinishSend();
}

// Quests and script dialogues
// ---------------------------------------------------------------------------------------

bool CPythonNetworkStream::SendScriptAnswerPacket(uint8_t answer) {
  const uint8_t packet[2] = {CLIENT_SCRIPT_ANSWER, answer};
  return SendWhole(packet, 2, "Send Script Answer Packet Error\n") && FinishSend();
}

bool CPythonNetworkStream::SendQuestInputStringPacket(const std::string& text) {
  // One header byte and a text field of 65 bytes; the packet has this length for short answers
  // too.
  uint8_t packet[66];
  packet[0] = CLIENT_QUEST_INPUT_STRING;
  PutText(packet + 1, 65, text);
  return SendWhole(packet, sizeof(packet), "SendQuestInputStringPacket Error\n") && FinishSend();
}

bool CPythonNetworkStream::SendQuestConfirmPacket(uint8_t answer, uint32_t requestID) {
  // The answer stands before the request number, so the number begins at byte 2.
  uint8_t packet[6] = {CLIENT_QUEST_CONFIRM, answer};
  PutU32(packet + 2, requestID);
  if (!SendWhole(packet, sizeof(packet), "SendQuestConfirmPacket Error\n")) return false;
  LogFormatLine(" SendQuestConfirmPacket : %d, %d", answer, static_cast<int>(requestID));
  return FinishSend();
}

bool CPythonNetworkStream::SendScriptButtonPacket(uint32_t questIndex) {
  uint8_t packet[5] = {CLIENT_SCRIPT_BUTTON};
  PutU32(packet + 1, questIndex);
  return SendWhole(packet, sizeof(packet), "Send Script Button Packet Error\n") && FinishSend();
}

// Senders by name
// ------------------------------------------------------------------------------------------------------

namespace {

// Reads argument i as a signed number. A missing argument or a string gives 0, so a call with too
// few arguments still sends its packet, with zeros in those places.
int64_t Int(const std::vector<SenderArg>& args, size_t i) {
  if (i >= args.size()) return 0;
  if (const auto* v = std::get_if<int64_t>(&args[i])) return *v;
  if (const auto* u = std::get_if<uint64_t>(&args[i])) return static_cast<int64_t>(*u);
  return 0;
}

// The unsigned counterpart of Int, used for the gold amount so that values above the signed 64-bit
// range pass unchanged. A negative signed argument wraps to a huge number: -1 becomes the largest
// 64-bit value.
uint64_t UInt64(const std::vector<SenderArg>& args, size_t i) {
  if (i >= args.size()) return 0;
  if (const auto* u = std::get_if<uint64_t>(&args[i])) return *u;
  if (const auto* v = std::get_if<int64_t>(&args[i])) return static_cast<uint64_t>(*v);
  return 0;
}

// A missing argument or a number gives an empty text; numbers are not turned into digits.
std::string Text(const std::vector<SenderArg>& args, size_t i) {
  if (i >= args.size()) return {};
  if (const auto* s = std::get_if<std::string>(&args[i])) return *s;
  return {};
}

using Args = std::vector<SenderArg>;
using SenderCall = std::function<bool(CPythonNetworkStream&, const Args&)>;

// Maps the names that CallSender accepts to calls that unpack the arguments by position. The keys
// are views of string literals, which live as long as the program. A key need not equal the
// method's name: "SendTargetInfoLoad" calls SendTargetInfoLoadPacket. A new sender needs an entry
// here or in CallCommerceSender to be reachable by name.
const std::map<std::string_view, SenderCall>& OwnSenders() {
  using S = CPythonNetworkStream;
  // These helpers keep only the low bits, so 300 passed for a byte arrives as 44. Range checks
  // have to be made before the call.
  auto u8 = [](const Args& a, size_t i) { return static_cast<uint8_t>(Int(a, i)); };
  auto u32 = [](const Args& a, size_t i) { return static_cast<uint32_t>(Int(a, i)); };
  // Built on the first call and kept from then on. The entries therefore capture u8 and u32 by
  // value: a reference would point to locals that are gone once this function returns.
  static const std::map<std::string_view, SenderCall> senders = {
      {"SendChatPacket", [=](S& s, const Args& a) { return s.SendChatPacket(Text(a, 0), u8(a, 1)); }},
      {"SendWhisperPacket", [](S& s, const Args& a) { return s.SendWhisperPacket(Text(a, 0), Text(a, 1)); }},
      {"SendMobileMessagePacket",
       [](S& s, const Args& a) { return s.SendMobileMessagePacket(Text(a, 0), Text(a, 1)); }},
      {"SendCharacterPositionPacket",
       [=](S& s, const Args& a) { return s.SendCharacterPositionPacket(u8(a, 0)); }},
      {"SendOnClickPacket", [=](S& s, const Args& a) { return s.SendOnClickPacket(u32(a, 0)); }},
      {"SendTargetInfoLoad", [=](S& s, const Args& a) { return s.SendTargetInfoLoadPacket(u32(a, 0)); }},
      {"SendExchangeStartPacket", [=](S& s, const Args& a) { return s.SendExchangeStartPacket(u32(a, 0)); }},
      {"SendExchangeItemAddPacket",
       [=](S& s, const Args& a) {
         // The cell has 16 bits and is converted on the spot, while the window and the exchange
         // slot are single bytes.
         return s.SendExchangeItemAddPacket(u8(a, 0), static_cast<uint16_t>(Int(a, 1)), u8(a, 2));
       }},
      {"SendExchangeElkAddPacket",
       [](S& s, const Args& a) { return s.SendExchangeElkAddPacket(UInt64(a, 0)); }},
      {"SendExchangeAcceptPacket", [](S& s, const Args&) { return s.SendExchangeAcceptPacket(); }},
      {"SendExchangeExitPacket", [](S& s, const Args&) { return s.SendExchangeExitPacket(); }},
      {"SendPartyInvitePacket", [=](S& s, const Args& a) { return s.SendPartyInvitePacket(u32(a, 0)); }},
      {"SendPartyInviteAnswerPacket",
       [=](S& s, const Args& a) { return s.SendPartyInviteAnswerPacket(u32(a, 0), u8(a, 1)); }},
      {"SendPartyRemovePacket", [=](S& s, const Args& a) { return s.SendPartyRemovePacket(u32(a, 0)); }},
      {"SendPartySetStatePacket",
       [=](S& s, const Args& a) { return s.SendPartySetStatePacket(u32(a, 0), u8(a, 1), u8(a, 2)); }},
      {"SendPartyUseSkillPacket",
       [=](S& s, const Args& a) { return s.SendPartyUseSkillPacket(u8(a, 0), u32(a, 1)); }},
      {"SendPartyParameterPacket", [=](S& s, const Args& a) { return s.SendPartyParameterPacket(u8(a, 0)); }},
      {"SendGuildAddMemberPacket",
       [=](S& s, const Args& a) { return s.SendGuildAddMemberPacket(u32(a, 0)); }},
      {"SendGuildRemoveMemberPacket",
       [=](S& s, const Args& a) { return s.SendGuildRemoveMemberPacket(u32(a, 0)); }},
      {"SendGuildChangeGradeNamePacket",
       [=](S& s, const Args& a) { return s.SendGuildChangeGradeNamePacket(u8(a, 0), Text(a, 1)); }},
      {"SendGuildChangeGradeAuthorityPacket",
       [=](S& s, const Args& a) { return s.SendGuildChangeGradeAuthorityPacket(u8(a, 0), u8(a, 1)); }},
      {"SendGuildOfferPacket", [=](S& s, const Args& a) { return s.SendGuildOfferPacket(u32(a, 0)); }},
      {"SendGuildPostCommentPacket",
       [](S& s, const Args& a) { return s.SendGuildPostCommentPacket(Text(a, 0)); }},
      {"SendGuildDeleteCommentPacket",
       [=](S& s, const Args& a) { return s.SendGuildDeleteCommentPacket(u32(a, 0)); }},
      {"SendGuildRefreshCommentsPacket",
       [=](S& s, const Args& a) { return s.SendGuildRefreshCommentsPacket(u32(a, 0)); }},
      {"SendGuildChangeMemberGradePacket",
       [=](S& s, const Args& a) { return s.SendGuildChangeMemberGradePacket(u32(a, 0), u8(a, 1)); }},
      {"SendGuildUseSkillPacket",
       [=](S& s, const Args& a) { return s.SendGuildUseSkillPacket(u32(a, 0), u32(a, 1)); }},
      {"SendGuildChangeMemberGeneralPacket",
       [=](S& s, const Args& a) { return s.SendGuildChangeMemberGeneralPacket(u32(a, 0), u8(a, 1)); }},
      {"SendGuildInviteAnswerPacket",
       [=](S& s, const Args& a) { return s.SendGuildInviteAnswerPacket(u32(a, 0), u8(a, 1)); }},
      {"SendGuildChargeGSPPacket",
       [=](S& s, const Args& a) { return s.SendGuildChargeGSPPacket(u32(a, 0)); }},
      {"SendAnswerMakeGuildPacket",
       [](S& s, const Args& a) { return s.SendAnswerMakeGuildPacket(Text(a, 0)); }},
      {"SendMessengerAddByVIDPacket",
       [=](S& s, const Args& a) { return s.SendMessengerAddByVIDPacket(u32(a, 0)); }},
      {"SendMessengerAddByNamePacket",
       [](S& s, const Args& a) { return s.SendMessengerAddByNamePacket(Text(a, 0)); }},
      {"SendMessengerRemovePacket",
       [](S& s, const Args& a) { return s.SendMessengerRemovePacket(Text(a, 0), Text(a, 1)); }},
      {"SendQuestInputStringPacket",
       [](S& s, const Args& a) { return s.SendQuestInputStringPacket(Text(a, 0)); }},
      {"SendScriptAnswerPacket", [=](S& s, const Args& a) { return s.SendScriptAnswerPacket(u8(a, 0)); }},
      {"SendScriptButtonPacket", [=](S& s, const Args& a) { return s.SendScriptButtonPacket(u32(a, 0)); }},
      {"SendQuestConfirmPacket",
       [=](S& s, const Args& a) { return s.SendQuestConfirmPacket(u8(a, 0), u32(a, 1)); }},
      {"WarpMainActorToMap",
       [](S& s, const Args& a) {
         // This entry and the two after it change the client through the stream and do not report
         // an outcome. They return true because every entry must give a bool.
         s.WarpMainActorToMap(static_cast<int32_t>(Int(a, 0)), static_cast<int32_t>(Int(a, 1)));
         return true;
       }},
      {"ToggleDebugInfo",
       [](S& s, const Args&) {
         s.ToggleDebugInfo();
         return true;
       }},
      {"SetSkillGroupFake",
       [=](S& s, const Args& a) {
         s.SetSkillGroupFake(u32(a, 0));
         return true;
       }},
  };
  return senders;
}

}  // namespace

bool CPythonNetworkStream::CallSender(const char* name, const std::vector<SenderArg>& args) {
  const auto& senders = OwnSenders();
  // The lookup makes a string_view from name, so name must be a valid text ending in NUL and not
  // null.
  const auto found = senders.find(name);
  // This table is asked first, so a name present in both places runs the entry from here.
  if (found != senders.end()) return found->second(*this, args);
  bool result = false;
  // The return value says whether the name was known there, and the sender's own outcome arrives
  // in result, the same split as in DispatchPointPacket.
  if (CallCommerceSender(name, args, &result)) return result;
  // An unknown name returns false just like a failed send; the error log is what tells the two
  // apart.
  SysErrFormat("CPythonNetworkStream::CallSender(%s) - no such sender", name);
  return false;
}
