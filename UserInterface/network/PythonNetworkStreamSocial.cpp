// The game phase's social and quest packets: chat lines and notices, whispers, the friends list, the
// channel, the married couple, quest scripts, quest confirmations and quest list updates. Each handler
// gets the whole packet as the framing measured it and reads within it; the pass consumes it afterwards.
#include <cstring>
#include <string_view>

#include "UserInterface/Locale.h"
#include "UserInterface/NetworkGameLayer.h"
#include "UserInterface/PacketBytes.h"
#include "UserInterface/network/PacketHeaders.h"
#include "UserInterface/network/PythonNetworkStream.h"
#include "core/AbstractChat.h"
#include "core/CodePage.h"
#include "core/ErrorLog.h"
#include "features/PythonEventManager.h"
#include "features/PythonMessenger.h"
#include "features/PythonQuest.h"

using namespace packet_bytes;

namespace {

// Values 9 and 10 have no name here, yet they pass the range check in RecvChatPacket and are shown
// as plain lines. A type of CHAT_TYPE_MAX_NUM or more is dropped there.
enum EChatType : uint8_t {
  CHAT_TYPE_TALKING = 0,
  CHAT_TYPE_INFO = 1,
  CHAT_TYPE_NOTICE = 2,
  CHAT_TYPE_PARTY = 3,
  CHAT_TYPE_GUILD = 4,
  CHAT_TYPE_COMMAND = 5,
  CHAT_TYPE_SHOUT = 6,
  CHAT_TYPE_WHISPER = 7,
  CHAT_TYPE_BIG_NOTICE = 8,
  CHAT_TYPE_MAX_NUM = 11,
};

// The size field sits at bytes 1 and 2, the type at 3 and the speaker's id at 4 to 7. Byte 8 is
// not read, and the text starts at 9.
constexpr int kChatHead = 9;
constexpr int kMaxChatText = 1024;
// The sender's name starts at byte 4 and fills 129 bytes, so the text begins at 4 + 129 = 133.
constexpr int kWhisperHead = 133;
constexpr int kWhisperNameWidth = 129;
constexpr int kMaxWhisperText = 512;
// This limit covers the joined line of sender, colon, space and text, not the text alone.
constexpr size_t kMaxWhisperLine = 255;
constexpr int kMessengerHead = 4;
constexpr uint8_t kMaxFriendName = 24;
constexpr int kScriptHead = 6;
constexpr int kQuestInfoHead = 8;
constexpr int kQuestScriptLines = 30;
constexpr uint8_t kMaxRefineMaterials = 5;
constexpr int kEquipmentSlots = 32;
// A record is a 4-byte value, one byte, three 4-byte sockets and seven 3-byte attributes: 4 + 1 +
// 12 + 21 = 38.
constexpr int kEquipmentRecord = 38;

// A text of at most width bytes, ending at its first zero byte.
std::string BoundedText(const uint8_t* at, size_t width) {
  // strnlen stops at width, so a field filled to its last byte with no terminator is still read
  // within bounds.
  const char* text = reinterpret_cast<const char*>(at);
  return std::string(text, strnlen(text, width));
}

void AppendChatLine(int type, const char* text) {
  if (IAbstractChat* chat = IAbstractChat::InstancePtr()) chat->AppendChat(type, text);
}

// One friend name of the friends packet: a length byte and the name. False when it passes the packet's
// end or the longest name.
bool ReadFriendName(const uint8_t* packet, int size, int* at, std::string* name) {
  // On failure neither the position nor the name changes; on success the position lands just past
  // the name. With size 10 and the length byte at 4, a length of 5 fits (4 + 1 + 5 = 10) and 6
  // does not. A zero length gives an empty name.
  if (*at >= size) return false;
  const uint8_t length = packet[*at];
  if (length > kMaxFriendName || *at + 1 + length > size) return false;
  name->assign(reinterpret_cast<const char*>(packet + *at + 1), length);
  *at += 1 + length;
  return true;
}

}  // namespace

// The return value says whether the header belongs to this group, while *result carries the
// handler's own outcome. For a foreign header *result is left untouched, so a caller must look at
// the return value first.
bool CPythonNetworkStream::DispatchSocialPacket(uint8_t header, const uint8_t* packet, int size,
                                                bool* result) {
  switch (header) {
    case SERVER_CHAT:
      *result = RecvChatPacket(packet, size);
      return true;
    case SERVER_WHISPER:
      *result = RecvWhisperPacket(packet, size);
      return true;
    case SERVER_MESSENGER:
      *result = RecvMessengerPacket(packet, size);
      return true;
    case SERVER_CHANNEL:
      *result = RecvChannelPacket(packet, size);
      return true;
    case SERVER_LOVER_INFO:
      *result = RecvLoverInfoPacket(packet, size);
      return true;
    case SERVER_LOVE_POINT:
      *result = RecvLovePointUpdatePacket(packet, size);
      return true;
    case SERVER_SCRIPT:
      *result = RecvScriptPacket(packet, size);
      return true;
    case SERVER_QUEST_CONFIRM:
      *result = RecvQuestConfirmPacket(packet, size);
      return true;
    case SERVER_QUEST_INFO:
      *result = RecvQuestInfoPacket(packet, size);
      return true;
    case SERVER_REFINE_INFORMATION:
      *result = RecvRefineInformationPacket(packet, size);
      return true;
    case SERVER_REFINE_INFORMATION_NEW:
      *result = RecvRefineInformationPacketNew(packet, size);
      return true;
    case SERVER_VIEW_EQUIP:
      *result = RecvViewEquipPacket(packet, size);
      return true;
    default:
      return false;
  }
}

// Helpers ------------------------------------------------------------------------------------------------

void CPythonNetworkStream::SetEmpireConvertTable(uint32_t empire, const SEmpireConvertTable& table) {
  // Empires count from 1 and the tables from 0, so empire 1 uses slot 0. A number outside the
  // range is ignored.
  if (empire < 1 || empire > kEmpireCount) return;
  m_empireTables[empire - 1] = std::make_unique<SEmpireConvertTable>(table);
}

// Rewrites the text in place without changing its length: letters map to single bytes and
// double-byte characters to pairs. With no table loaded for the empire the text stays as it is.
void CPythonNetworkStream::ConvertEmpireText(uint32_t empire, char* text, size_t length) const {
  if (empire < 1 || empire > kEmpireCount || !m_empireTables[empire - 1]) return;
  const SEmpireConvertTable& table = *m_empireTables[empire - 1];
  uint8_t* p = reinterpret_cast<uint8_t*>(text);
  for (size_t i = 0; i < length && p[i] != 0;) {
    const uint8_t lead = p[i];
    // Bytes below 128 are single characters. Letters are looked up by their distance from 'a' or
    // 'A'; digits, spaces and punctuation stay.
    if (lead < 128) {
      if (lead >= 'a' && lead <= 'z')
        p[i] = table.lower[lead - 'a'];
      else if (lead >= 'A' && lead <= 'Z')
        p[i] = table.upper[lead - 'A'];
      ++i;
      continue;
    }
    // A lead byte whose trail would be the end of the text is left alone: the conversion never steps
    // over the terminator.
    if (i + 1 >= length || p[i + 1] == 0) break;
    const uint8_t trail = p[i + 1];
    // The table holds 94 trails for each of the 25 leads from 176 to 200. Lead 177 with trail 163
    // gives 1 * 94 + 2 = 96, and the highest index is 24 * 94 + 93 = 2349.
    if (lead >= 176 && lead <= 200 && trail >= 161 && trail <= 254) {
      const uint8_t* pair = table.pairs[(lead - 176) * 94 + (trail - 161)];
      p[i] = pair[0];
      p[i + 1] = pair[1];
    }
    // A pair outside the table is stepped over whole too. Otherwise its trail byte could be taken
    // for a letter or for the lead of the next pair, and the rest of the text would be read out of
    // step.
    i += 2;
  }
}

// The text must equal an emoticon string exactly; a longer message that contains one does not
// match. The first match wins, and index is left untouched when there is none.
bool CPythonNetworkStream::FindEmoticonText(std::string_view text, uint32_t* index) const {
  for (size_t i = 0; i < m_emoticonStrings.size(); ++i) {
    if (m_emoticonStrings[i] == text) {
      *index = static_cast<uint32_t>(i);
      return true;
    }
  }
  return false;
}

// Chat -------------------------------------------------------------------------------------------------

bool CPythonNetworkStream::RecvChatPacket(const uint8_t* packet, int size) {
  // The least size is tested first, so the size field and the fixed fields below are read within
  // the packet.
  if (size < kChatHead || GetU16(packet + 1) != size) {
    SysErrFormat("Chat packet of %d bytes does not match its size field", size);
    return false;
  }
  const int textSize = size - kChatHead;
  if (textSize > kMaxChatText) {
    SysErrFormat("Chat text of %d bytes is too long", textSize);
    return false;
  }
  const uint8_t type = packet[3];
  const uint32_t vid = GetU32(packet + 4);
  // The line is worked on in place, in a buffer of the longest line: a chat packet builds no string.
  char text[kMaxChatText + 1];
  const char* wire = reinterpret_cast<const char*>(packet + kChatHead);
  // The text ends at its first zero byte or at the packet's end. At most 1024 bytes are copied,
  // which leaves room for the terminator.
  const size_t length = strnlen(wire, static_cast<size_t>(textSize));
  std::memcpy(text, wire, length);
  text[length] = '\0';
  // This is a view of the buffer, not a copy, so edits made to text below show through it.
  const std::string_view line(text, length);

  // Code page 1256 is Arabic. The space after the first ": " becomes byte 8: in "Ann: hi" the
  // colon is at 3 and index 4 changes. The length stays the same, and the skip after the colon
  // further down accepts either byte.
  if (Locale_GetCodePage() == 1256 && Locale_IsEurope()) {
    const size_t colon = line.find(": ");
    if (colon != std::string_view::npos) text[colon + 1] = '\x08';
  }
  if (type >= CHAT_TYPE_MAX_NUM) return true;
  // Commands go to ServerCommand whatever the speaker id, and do not reach the chat window from
  // here.
  if (type == CHAT_TYPE_COMMAND) {
    ServerCommand(text);
    return true;
  }

  // A zero id means there is no speaker to look up. Notices also go to the game window, and then
  // the line is added to the chat under its own type.
  if (vid == 0) {
    if (type == CHAT_TYPE_NOTICE) {
      // The N format hands the string's reference over to the tuple, so nothing has to be released
      // here.
      CallPhaseWindow(PHASE_WINDOW_GAME, "BINARY_SetTipMessage",
                      Py_BuildValue("(N)", PyStringFromCodePage(text, length)));
    } else if (type == CHAT_TYPE_BIG_NOTICE) {
      CallPhaseWindow(PHASE_WINDOW_GAME, "BINARY_SetBigMessage",
                      Py_BuildValue("(N)", PyStringFromCodePage(text, length)));
    } else if (type == CHAT_TYPE_SHOUT && m_insultFilter) {
      // Masking starts at the colon, which leaves the name in front of it as sent.
      const size_t colon = line.find(':');
      if (colon != std::string_view::npos) m_insultChecker.MaskWords(text + colon, length - colon);
    }
    AppendChatLine(type, text);
    return true;
  }

  INetworkGameLayer& layer = GetNetworkGameLayer();
  SChatSpeaker speaker;
  // A line whose speaker the game layer does not know is dropped without an error.
  if (!layer.GetChatSpeaker(vid, &speaker)) return true;

  // Stays 0 for types outside the list below and for lines with no colon, so the whole line then
  // counts as the message.
  size_t messageStart = 0;
  if (type == CHAT_TYPE_TALKING || type == CHAT_TYPE_PARTY || type == CHAT_TYPE_GUILD ||
      type == CHAT_TYPE_SHOUT || type == CHAT_TYPE_WHISPER) {
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      // For "Ann: hi" the colon is at 3, the start moves to 4 and then past the space to 5,
      // leaving "hi".
      messageStart = colon + 1;
      if (messageStart < length && (text[messageStart] == ' ' || text[messageStart] == '\x08')) ++messageStart;
    }
    uint32_t emoticon = 0;
    // The emoticon test comes before conversion and masking, since either could change the text so
    // that it no longer matches. A match ends the handling here: there is no chat line and no text
    // over the speaker.
    if (FindEmoticonText(line.substr(messageStart), &emoticon)) {
      layer.SetEmoticon(vid, emoticon);
      return true;
    }
    char* message = text + messageStart;
    const size_t messageLength = length - messageStart;
    // Only the message part is converted, so the speaker's name stays readable. This needs the
    // main character to exist, as the speaker's empire is compared with it.
    if (GetEmpireLanguageMode() && speaker.hasMainInstance && !speaker.isSameEmpire)
      ConvertEmpireText(speaker.empire, message, messageLength);
    // Masking runs after the conversion and so works on the text as it will be shown. Both edit
    // the buffer in place, which is why the calls below pick up the result.
    if (m_insultFilter && !speaker.isNPC && !speaker.isEnemy)
      m_insultChecker.MaskWords(message, messageLength);
  }

  // The text over the speaker leaves out the name, while the chat line keeps it. Speakers that are
  // not players get no chat line, and shouts get no text over the head.
  if (type != CHAT_TYPE_SHOUT) layer.RegisterChatTail(vid, text + messageStart);
  if (speaker.isPC) AppendChatLine(type, text);
  return true;
}

// Whispers -----------------------------------------------------------------------------------------------

bool CPythonNetworkStream::RecvWhisperPacket(const uint8_t* packet, int size) {
  if (size < kWhisperHead || GetU16(packet + 1) != size) {
    SysErrFormat("Whisper packet of %d bytes does not match its size field", size);
    return false;
  }
  const int textSize = size - kWhisperHead;
  if (textSize > kMaxWhisperText) {
    SysErrFormat("Whisper text of %d bytes is too long", textSize);
    return false;
  }
  const uint8_t type = packet[3];
  const std::string sender = BoundedText(packet + 4, kWhisperNameWidth);
  const std::string text = BoundedText(packet + kWhisperHead, static_cast<size_t>(textSize));

  // Types 0 and 5 to 9 are ordinary whispers, 4 and 255 are system messages. Others, such as 1 or
  // 10, are reported as errors with the sender's name and without the text.
  if (type == 0 || (type >= 5 && type <= 9)) {
    std::string line = sender + ": " + text;
    // The name and the separator count toward the limit: a 20-byte sender leaves at most 255 - 22
    // = 233 bytes for the text. The cut length is worked out for the active code page.
    line.resize(CodePageCutLength(GetActiveCodePage(), line, kMaxWhisperLine));
    CallPhaseWindow(PHASE_WINDOW_GAME, "OnRecvWhisper",
                    Py_BuildValue("(iNN)", type, PyStringFromCodePage(sender), PyStringFromCodePage(line)));
  } else if (type == 4 || type == 255) {
    CallPhaseWindow(PHASE_WINDOW_GAME, "OnRecvWhisperSystemMessage",
                    Py_BuildValue("(iNN)", type, PyStringFromCodePage(sender), PyStringFromCodePage(text)));
  } else {
    CallPhaseWindow(PHASE_WINDOW_GAME, "OnRecvWhisperError",
                    Py_BuildValue("(iN)", type, PyStringFromCodePage(sender)));
  }
  return true;
}

// Friends ------------------------------------------------------------------------------------------------

bool CPythonNetworkStream::RecvMessengerPacket(const uint8_t* packet, int size) {
  if (size < kMessengerHead || GetU16(packet + 1) != size) {
    SysErrFormat("Friends packet of %d bytes does not match its size field", size);
    return false;
  }
  // The messenger may be absent. The packet is still checked in full, so a malformed one fails
  // either way.
  CPythonMessenger* messenger = CPythonMessenger::InstancePtr();
  const uint8_t sub = packet[3];
  int at = kMessengerHead;
  std::string name;
  switch (sub) {
    case 0: {
      // The whole list is checked before any of it is applied.
      struct SEntry {
        uint8_t flags;
        std::string name;
      };
      std::vector<SEntry> entries;
      // An entry is a flags byte followed by a length byte and the name. A packet that ends right
      // after its head is a valid empty list.
      while (at < size) {
        const uint8_t flags = packet[at++];
        if (!ReadFriendName(packet, size, &at, &name)) {
          SysErrFormat("Friends list of %d bytes has an entry that does not fit", size);
          return false;
        }
        entries.push_back({flags, name});
      }
      if (!messenger) return true;
      for (const SEntry& entry : entries) {
        // Bit 1 means online and bit 2 mobile, so flags of 3 set both. A clear mobile bit makes no
        // call and leaves the friend's mobile flag as it was.
        if (entry.flags & 1)
          messenger->SetFriendOnline(entry.name);
        else
          messenger->SetFriendOffline(entry.name);
        if (entry.flags & 2) messenger->SetFriendMobileFlag(entry.name, 1);
      }
      return true;
    }
    case 1:
    case 2:
      // The single name must end exactly at the packet's end. Leftover bytes break out of the
      // switch to the error below.
      if (!ReadFriendName(packet, size, &at, &name) || at != size) break;
      if (sub == 1) {
        if (messenger) messenger->SetFriendOnline(name);
        // The target board is refreshed even without a messenger, and for a friend coming online
        // but not for one going offline.
        RefreshTargetBoardByName(name);
      } else if (messenger) {
        messenger->SetFriendOffline(name);
      }
      return true;
    case 4: {
      // The flag has its own bounds check, because ReadFriendName checks only from the length byte
      // on. The flag is passed on with its value as sent.
      if (at >= size) break;
      const uint8_t flag = packet[at++];
      if (!ReadFriendName(packet, size, &at, &name) || at != size) break;
      if (messenger) messenger->SetFriendMobileFlag(name, flag);
      return true;
    }
    default:
      // Nothing of other kinds is read; the pass passes over the whole packet.
      return true;
  }
  // Reached only through the breaks above, when a known kind has missing or extra bytes.
  SysErrFormat("Friends packet kind %d of %d bytes does not fit", sub, size);
  return false;
}

// Channel and the married couple ----------------------------------------------------------------------------

bool CPythonNetworkStream::RecvChannelPacket(const uint8_t* packet, int) {
  // The size is not looked at in this handler or in the others that leave the parameter unnamed.
  // They read at fixed offsets and depend on the framing to deliver the full packet.
  CallPhaseWindow(PHASE_WINDOW_GAME, "BINARY_SetChannel", Py_BuildValue("(i)", packet[1]));
  return true;
}

bool CPythonNetworkStream::RecvLoverInfoPacket(const uint8_t* packet, int) {
  // The name fills bytes 1 to 129 and the value follows at 130, so the packet must hold 131 bytes.
  const std::string partner = BoundedText(packet + 1, 129);
  CallPhaseWindow(PHASE_WINDOW_GAME, "BINARY_LoverInfo",
                  Py_BuildValue("(Ni)", PyStringFromCodePage(partner), packet[130]));
  return true;
}

bool CPythonNetworkStream::RecvLovePointUpdatePacket(const uint8_t* packet, int) {
  CallPhaseWindow(PHASE_WINDOW_GAME, "BINARY_UpdateLovePoint", Py_BuildValue("(i)", packet[1]));
  return true;
}

// Quest scripts, confirmations and the quest list
// ------------------------------------------------------------

bool CPythonNetworkStream::RecvScriptPacket(const uint8_t* packet, int size) {
  if (size < kScriptHead) {
    SysErrFormat("RecvScriptPacket_RecvError");
    return false;
  }
  const uint8_t skin = packet[3];
  const int textSize = GetU16(packet + 4);
  // Two lengths must agree with the measured size: the size field counts the whole packet, the
  // text length leaves out the head. A packet of 106 bytes must name 100 bytes of text.
  if (GetU16(packet + 1) != size || textSize + kScriptHead != size) {
    SysErrFormat("RecvScriptPacket_SizeError");
    return false;
  }
  // The script is taken at its full stated length and is not cut at a zero byte, unlike the texts
  // read through BoundedText.
  m_scriptText.assign(reinterpret_cast<const char*>(packet + kScriptHead), static_cast<size_t>(textSize));
  static constexpr char kDestroyAll[] = "[DESTROY_ALL]";
  // Compares the start of the script without the terminator. A script that begins with this mark
  // closes the quest windows, and whatever follows the mark is not run.
  if (m_scriptText.compare(0, sizeof(kDestroyAll) - 1, kDestroyAll) == 0) {
    HideAllQuestWindow();
    return true;
  }
  CPythonEventManager* events = CPythonEventManager::InstancePtr();
  if (!events) return true;
  const int32_t index = events->RegisterEventSetFromString(m_scriptText);
  // An index of -1 means no event set was registered, so no window is opened. Otherwise the line
  // count is set before the window opens on that set.
  if (index != -1) {
    events->SetVisibleLineCount(index, kQuestScriptLines);
    OpenQuestWindow(skin, index);
  }
  return true;
}

bool CPythonNetworkStream::RecvQuestConfirmPacket(const uint8_t* packet, int) {
  // The message fills bytes 1 to 65, and the two numbers follow at 66 and 70, for 74 bytes in
  // total.
  const std::string message = BoundedText(packet + 1, 65);
  CallPhaseWindow(
      PHASE_WINDOW_GAME, "BINARY_OnQuestConfirm",
      Py_BuildValue("(NII)", PyStringFromCodePage(message), GetU32(packet + 66), GetU32(packet + 70)));
  return true;
}

// Reads the fixed head and then the optional parts named by the flag bits. A bad head leaves the
// record untouched; a failure found at the end leaves it partly filled, so a caller must not use
// it after false.
bool ParseQuestInfo(const uint8_t* packet, size_t size, SQuestInfoRecord* record) {
  if (size < static_cast<size_t>(kQuestInfoHead) || packet[0] != SERVER_QUEST_INFO ||
      GetU16(packet + 1) != size)
    return false;
  *record = SQuestInfoRecord{};
  record->questIndex = GetU16(packet + 3);
  record->flags = packet[5];
  record->type = packet[6];
  record->confirmed = packet[7];
  size_t at = kQuestInfoHead;
  // Hands out the next part and moves past it. It gives null, without moving, when the bit is
  // clear or fewer than width bytes remain. The position therefore cannot pass size, and size - at
  // cannot wrap around.
  auto take = [&](uint8_t bit, size_t width) -> const uint8_t* {
    if (!(record->flags & bit) || size - at < width) return nullptr;
    const uint8_t* part = packet + at;
    at += width;
    return part;
  };
  // Parts have no offsets of their own: each starts where the last one taken ended, so these lines
  // must stay in wire order. With flags 0x03 the mode is at byte 8 and the title at 9 to 39, for a
  // size of 40.
  if (const uint8_t* part = take(0x01, 1))
    record->mode = *part ? SQuestInfoRecord::MODE_MAKE : SQuestInfoRecord::MODE_REMOVE;
  // The field is 31 bytes wide but at most 30 are read as text. The names below are read the same
  // way, one byte short of their width.
  if (const uint8_t* part = take(0x02, 31)) record->title = BoundedText(part, 30);
  if (const uint8_t* part = take(0x04, 17)) record->clockName = BoundedText(part, 16);
  if (const uint8_t* part = take(0x08, 4)) record->clockValue = static_cast<int32_t>(GetU32(part));
  if (const uint8_t* part = take(0x10, 17)) record->counterName = BoundedText(part, 16);
  if (const uint8_t* part = take(0x20, 4)) record->counterValue = static_cast<int32_t>(GetU32(part));
  if (const uint8_t* part = take(0x40, 25)) record->iconFileName = BoundedText(part, 24);
  // Bytes left over after the last part make the packet malformed.
  return at == size;
}

bool CPythonNetworkStream::RecvQuestInfoPacket(const uint8_t* packet, int size) {
  SQuestInfoRecord record;
  // A negative size is refused before the cast, which would turn it into a huge unsigned number.
  if (size < 0 || !ParseQuestInfo(packet, static_cast<size_t>(size), &record)) {
    SysErrFormat("Quest information packet of %d bytes is malformed", size);
    return false;
  }
  // The stored quests are brought up to date before the window is told, so a refresh that looks
  // them up finds the new state.
  if (CPythonQuest* quests = CPythonQuest::InstancePtr()) quests->ApplyQuestInfo(record);
  // A removal sends DeleteQuest first and then the same RefreshQuest as other updates.
  if (record.mode == SQuestInfoRecord::MODE_REMOVE)
    CallPhaseWindow(PHASE_WINDOW_GAME, "DeleteQuest", Py_BuildValue("(ii)", record.type, record.questIndex));
  CallPhaseWindow(PHASE_WINDOW_GAME, "RefreshQuest", Py_BuildValue("(ii)", record.type, record.questIndex));
  return true;
}

// Refining and the view of another character's equipment ----------------------------------------------------

// The materials of a refine packet from their first record; a count past the five records the packet
// holds is cut to them.
void CPythonNetworkStream::AppendRefineMaterials(const uint8_t* materials, uint8_t count) {
  // The cut keeps the loop within the five 8-byte records, 40 bytes in all.
  if (count > kMaxRefineMaterials) {
    SysErrFormat("Refine information names %d materials; the first %d are read", count, kMaxRefineMaterials);
    count = kMaxRefineMaterials;
  }
  for (uint8_t i = 0; i < count; ++i) {
    // A material is two 4-byte values; the second one, i = 1, has them at bytes 8 and 12.
    CallPhaseWindow(PHASE_WINDOW_GAME, "AppendMaterialToRefineDialog",
                    Py_BuildValue("(II)", GetU32(materials + i * 8), GetU32(materials + i * 8 + 4)));
  }
}

bool CPythonNetworkStream::RecvRefineInformationPacket(const uint8_t* packet, int) {
  // The dialog is opened before the materials are appended to it. The material count at byte 11
  // lies between the 4-byte values at 7 and 12, and the records start at 20.
  CallPhaseWindow(PHASE_WINDOW_GAME, "OpenRefineDialog",
                  Py_BuildValue("(iIII)", GetU16(packet + 1), GetU32(packet + 7), GetU32(packet + 12),
                                GetU32(packet + 16)));
  AppendRefineMaterials(packet + 20, packet[11]);
  return true;
}

bool CPythonNetworkStream::RecvRefineInformationPacketNew(const uint8_t* packet, int) {
  // The same layout as RecvRefineInformationPacket with one more byte at 1, which moves the later
  // fields up by one: the count is at 12 and the materials at 21. That byte goes to the dialog as
  // its last argument.
  CallPhaseWindow(PHASE_WINDOW_GAME, "OpenRefineDialog",
                  Py_BuildValue("(iIIIi)", GetU16(packet + 2), GetU32(packet + 8), GetU32(packet + 13),
                                GetU32(packet + 17), packet[1]));
  AppendRefineMaterials(packet + 21, packet[12]);
  return true;
}

bool CPythonNetworkStream::RecvViewEquipPacket(const uint8_t* packet, int) {
  const uint32_t vid = GetU32(packet + 1);
  // The dialog is opened first; the calls that fill it carry the same id.
  CallPhaseWindow(PHASE_WINDOW_GAME, "OpenEquipmentDialog", Py_BuildValue("(I)", vid));
  for (int slot = 0; slot < kEquipmentSlots; ++slot) {
    // Slot 2 starts at 5 + 2 * 38 = 81. The 32 records end at 5 + 32 * 38 = 1221, which the packet
    // must reach. Slots are sent on without a test for empty ones.
    const uint8_t* item = packet + 5 + slot * kEquipmentRecord;
    CallPhaseWindow(PHASE_WINDOW_GAME, "SetEquipmentDialogItem",
                    Py_BuildValue("(IiIi)", vid, slot, GetU32(item), item[4]));
    // Sockets lie at 5, 9 and 13 of the record and are passed as signed numbers.
    for (int i = 0; i < 3; ++i) {
      CallPhaseWindow(PHASE_WINDOW_GAME, "SetEquipmentDialogSocket",
                      Py_BuildValue("(Iiii)", vid, slot, i, static_cast<int32_t>(GetU32(item + 5 + i * 4))));
    }
    for (int i = 0; i < 7; ++i) {
      // An attribute is one byte and a signed 16-bit value. The last starts at 17 + 6 * 3 = 35 and
      // ends the 38-byte record.
      const uint8_t* attr = item + 17 + i * 3;
      CallPhaseWindow(
          PHASE_WINDOW_GAME, "SetEquipmentDialogAttr",
          Py_BuildValue("(Iiiii)", vid, slot, i, attr[0], static_cast<int16_t>(GetU16(attr + 1))));
    }
  }
  return true;
}
