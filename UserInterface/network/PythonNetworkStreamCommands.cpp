// The game stream's chat commands, the interpreter of commands the server sends in chat lines, the
// client's own /shadow_sun command, the insult filter and the getters the script module reads.
#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "UserInterface/NetworkGameLayer.h"
#include "UserInterface/QuitMessage.h"
#include "UserInterface/network/PythonNetworkStream.h"
#include "core/ErrorLog.h"
#include "core/MappedFileBlock.h"
#include "core/Timer.h"
#include "resource/PackFiles.h"

namespace {

// Runs of spaces separate tokens; a token starting with a double quote runs to the next one (the quotes
// dropped). False when a quote is not closed.
bool SplitCommand(const char* text, std::vector<std::string>* tokens) {
  // A quote counts only at the start of a token: a"b c" splits into a"b and c", while "a b"c gives
  // a b and then c. An empty pair of quotes yields an empty token.
  const char* p = text;
  for (;;) {
    while (*p == ' ') ++p;
    if (!*p) return true;
    if (*p == '"') {
      const char* end = std::strchr(p + 1, '"');
      // Tokens found before the open quote stay in the vector, so a caller must check the result
      // before using them.
      if (!end) return false;
      tokens->emplace_back(p + 1, end);
      p = end + 1;
      continue;
    }
    const char* start = p;
    while (*p && *p != ' ') ++p;
    tokens->emplace_back(start, p);
  }
}

// Returns nothing, which lets ServerCommand log and leave in one return statement.
void StrangeParameterCount(const char* text, size_t count) {
  SysErrFormat("CPythonNetworkStream::ServerCommand(c_szCommand=%s) - Strange Parameter Count : %d", text,
               static_cast<int>(count));
}

// A number of the server's text, read wide and kept to its low 32 bits: an unsigned VID written in full
// comes back as itself, and a number past every range is no undefined conversion.
int Int(const std::string& token) { return static_cast<int>(std::strtoll(token.c_str(), nullptr, 10)); }

// Letter case is ignored, so "Quit" and "quit" are the same command.
bool Is(const std::string& token, const char* name) { return strcasecmp(token.c_str(), name) == 0; }

}  // namespace

// Leaving is asked of the server as a chat line; nothing is closed here. The server's answer to
// /quit comes back as the "quit" command in ServerCommand, which ends the client.
void CPythonNetworkStream::ExitApplication() { SendChatPacket("/quit", 0); }
void CPythonNetworkStream::ExitGame() { SendChatPacket("/phase_select", 0); }
void CPythonNetworkStream::LogoutGame() { SendChatPacket("/logout", 0); }

void CPythonNetworkStream::SendEmoticon(uint32_t index) {
  // The index is the order of registration, starting at 0. An index with no text behind it sends
  // nothing.
  if (index < m_emoticonStrings.size()) SendChatPacket(m_emoticonStrings[index], 0);
}

bool CPythonNetworkStream::RegisterEmoticonString(const std::string& text) {
  // A full list refuses the text and keeps what it has. Duplicates are not looked for, so the same
  // text registered twice takes two indexes.
  if (m_emoticonStrings.size() >= kMaxEmoticonStrings) {
    SysErrFormat("Can't register emoticon string... vector is full (size:%d)",
                 static_cast<int>(m_emoticonStrings.size()));
    return false;
  }
  m_emoticonStrings.push_back(text);
  return true;
}

bool CPythonNetworkStream::SendChangeGlobalChatStatusPacket() {
  // The header byte is the whole packet.
  const uint8_t header = 207;
  return Send(1, &header);
}

void CPythonNetworkStream::OpenQuestWindow(int a, int b) {
  CallPhaseWindow(PHASE_WINDOW_GAME, "OpenQuestWindow", Py_BuildValue("(ii)", a, b));
}

void CPythonNetworkStream::HideAllQuestWindow() {
  CallPhaseWindow(PHASE_WINDOW_GAME, "HideAllQuestWindow", nullptr);
}

// Names are matched without regard to case. An unknown name gives 0, which a caller cannot tell
// from a real count of 0.
int32_t CPythonNetworkStream::GetBettingGuildWarValue(const char* name) const {
  if (strcasecmp(name, "OBSERVER_COUNT") == 0) return m_observerCount;
  if (strcasecmp(name, "BETTING_MONEY") == 0) return m_bettingMoney;
  return 0;
}

bool CPythonNetworkStream::IsChatInsultIn(const std::string& text) {
  // With this flag set the chat check reports no insult whatever the text holds. IsInsultIn does
  // not look at the flag.
  if (m_insultFilter) return false;
  return m_insultChecker.ContainsWord(text);
}

bool CPythonNetworkStream::IsInsultIn(const std::string& text) { return m_insultChecker.ContainsWord(text); }

bool CPythonNetworkStream::LoadInsultList(const char* fileName) {
  // The leading :: selects the free function; without it the name would resolve to this method.
  return ::LoadInsultList(m_insultChecker, fileName);
}

// The type numbers are shared with GetAccountCharacterSlotDataString: 1, 10 and 13 are texts and
// are answered there. A slot out of range and a type without a number both give 0.
int32_t CPythonNetworkStream::GetAccountCharacterSlotDataInteger(uint32_t slot, uint32_t type) const {
  if (slot >= kPlayerPerAccount) return 0;
  const SSimplePlayer& p = m_players[slot];
  switch (type) {
    case 0:
      return static_cast<int32_t>(p.id);
    case 2:
      return p.job;
    case 3:
      return p.level;
    case 4:
      return p.st;
    case 5:
      return p.dx;
    case 6:
      return p.ht;
    case 7:
      return p.iq;
    case 8:
      return static_cast<int32_t>(p.playMinutes);
    case 9:
      return static_cast<int32_t>(p.mainPart);
    case 11:
      return p.port;
    case 12:
      // Guild IDs and names are kept in arrays beside the players, indexed by the same slot.
      return static_cast<int32_t>(m_guildIDs[slot]);
    case 14:
      return p.changeName;
    case 15:
      return static_cast<int32_t>(p.hairPart);
    case 16:
      return static_cast<int32_t>(p.accePart);
    default:
      return 0;
  }
}

std::string CPythonNetworkStream::GetAccountCharacterSlotDataString(uint32_t slot, uint32_t type) const {
  // A slot out of range gives an empty text, as does a type that is not a text.
  if (slot >= kPlayerPerAccount) return "";
  const SSimplePlayer& p = m_players[slot];
  switch (type) {
    case 1:
      return p.name;
    case 10: {
      char text[32];
      // The lowest byte is printed first, so 0x0100007F becomes 127.0.0.1. The longest result has
      // 15 characters and fits the buffer.
      std::snprintf(text, sizeof(text), "%d.%d.%d.%d", static_cast<int>(p.addr & 0xFF),
                    static_cast<int>((p.addr >> 8) & 0xFF), static_cast<int>((p.addr >> 16) & 0xFF),
                    static_cast<int>((p.addr >> 24) & 0xFF));
      return text;
    }
    case 13:
      return m_guildNames[slot];
    default:
      return "";
  }
}

// Scripts get the line first, whole and unsplit. Only if they do not report it handled is it split
// into tokens and matched against the built-in commands, with the emotions tried last.
void CPythonNetworkStream::ServerCommand(const char* text) {
  if (strcasecmp(text, "ConsoleEnable") == 0) return;

  // The game window takes precedence; the registered parser serves while no such window is set.
  PyObject* parser =
      m_phaseWindows[PHASE_WINDOW_GAME] ? m_phaseWindows[PHASE_WINDOW_GAME] : m_serverCommandParser;
  // A missing method is noted instead of called, and the built-in commands below still get their
  // turn.
  if (parser && !PyObject_HasAttrString(parser, "BINARY_ServerCommand_Run")) {
    NoteUnansweredCallback("BINARY_ServerCommand_Run", m_phaseWindows[PHASE_WINDOW_GAME]
                                                           ? "the game phase window"
                                                           : "the server-command parser");
  } else if (parser) {
    bool handled = false;
    // The "N" format hands the new string's reference to the tuple, so it must not be released
    // here. A failed call and a script that answers false both fall through to the built-in
    // commands.
    if (PyCallMethodBool(parser, "BINARY_ServerCommand_Run", Py_BuildValue("(N)", PyStringFromCodePage(text)),
                         &handled) &&
        handled)
      return;
  }

  std::vector<std::string> t;
  // A blank line or an unclosed quote ends here without a log line.
  if (!SplitCommand(text, &t) || t.empty()) return;
  const std::string& command = t[0];
  const size_t n = t.size();
  INetworkGameLayer& layer = GetNetworkGameLayer();
  // Shorthand for calling the game window. Where a command has values, the argument tuple is built
  // at the call and passed on.
  auto game = [this](const char* method, PyObject* args) {
    CallPhaseWindow(PHASE_WINDOW_GAME, method, args);
  };
  // Commands that name characters or values need those tokens; with fewer they do nothing else than
  // log the parameter count.
  auto need = [&](size_t count) {
    if (n >= count) return true;
    StrangeParameterCount(text, n);
    return false;
  };

  if (Is(command, "quit")) {
    // The client ends only because the player asked to: as the answer to their own quit, in time.
    // Unasked, the word is a server ending the session, which is a lost connection like any other.
    if (m_quitAsked && XJTimer_GetMSec() - m_quitAskedAt <= GetAnswerTimeoutMSec()) {
      // The request is used up by its answer, so a second "quit" would count as unasked.
      m_quitAsked = false;
      PostQuitMessage(0);
      return;
    }
    m_quitAsked = false;
    SysErrFormat("CPythonNetworkStream: the server said quit unasked; the connection ends");
    // Received data still waiting is dropped first, then the loss is handled as if the peer had
    // closed, and the connection itself is closed last.
    ClearRecvBuffer();
    OnPeerClosed();
    Close();
  } else if (Is(command, "BettingMoney")) {
    if (n != 2) StrangeParameterCount(text, n);
  } else if (Is(command, "gift")) {
    game("Gift_Show", nullptr);
  } else if (Is(command, "cube")) {
    if (n < 2) {
      StrangeParameterCount(text, n);
      return;
    }
    // Unlike the command word, the subcommand must match in exact case. An unknown one does
    // nothing and is not logged.
    const std::string& sub = t[1];
    if (sub == "open") {
      // "open" accepts extra tokens after its number, whereas "info" and "success" insist on an
      // exact count.
      if (n < 3) return StrangeParameterCount(text, n);
      game("BINARY_Cube_Open", Py_BuildValue("(i)", Int(t[2])));
    } else if (sub == "close") {
      game("BINARY_Cube_Close", nullptr);
    } else if (sub == "info") {
      if (n != 5) return StrangeParameterCount(text, n);
      game("BINARY_Cube_UpdateInfo", Py_BuildValue("(iii)", Int(t[2]), Int(t[3]), Int(t[4])));
    } else if (sub == "success") {
      if (n != 4) return StrangeParameterCount(text, n);
      game("BINARY_Cube_Succeed", Py_BuildValue("(ii)", Int(t[2]), Int(t[3])));
    } else if (sub == "fail") {
      game("BINARY_Cube_Failed", nullptr);
    } else if (sub == "r_list") {
      if (n != 5) return StrangeParameterCount(text, 5);
      game("BINARY_Cube_ResultList", Py_BuildValue("(iN)", Int(t[2]), PyStringFromCodePage(t[4])));
    } else if (sub == "m_info") {
      if (n != 5) return StrangeParameterCount(text, 5);
      game("BINARY_Cube_MaterialInfo",
           Py_BuildValue("(iiN)", Int(t[2]), Int(t[3]), PyStringFromCodePage(t[4])));
    }
  } else if (Is(command, "ObserverCount")) {
    if (n != 2) return StrangeParameterCount(text, n);
    game("BINARY_BettingGuildWar_UpdateObserverCount", Py_BuildValue("(i)", Int(t[1])));
  } else if (Is(command, "ObserverMode")) {
    if (n != 2) return StrangeParameterCount(text, n);
    // The layer gets a plain on or off, any number but 0 being on, while the window receives the
    // number as sent.
    layer.SetObserverModeFlag(Int(t[1]) != 0);
    game("BINARY_BettingGuildWar_SetObserverMode", Py_BuildValue("(i)", Int(t[1])));
  } else if (Is(command, "ObserverTeamInfo")) {
  } else if (Is(command, "StoneDetect")) {
    if (n != 4) return StrangeParameterCount(text, n);
    const uint32_t vid = static_cast<uint32_t>(Int(t[1]));
    const int distance = Int(t[2]);
    // The distance picks the effect through kEffects[distance - 1], so this range check is also
    // what keeps the index inside the three entries.
    if (distance < 1 || distance > 3) {
      SysErrFormat("StoneDetect - invalid distance %d", distance);
      return;
    }
    // Text that is no number reads as 0 and goes on. Words such as "nan" or "inf" do parse, which
    // is why the check follows.
    const double angle = std::atof(t[3].c_str());
    if (!std::isfinite(angle)) {
      SysErrFormat("StoneDetect - the angle %s is not a finite number", t[3].c_str());
      return;
    }
    // Turns the angle around and shifts it by half a turn: 0 gives 180, 90 gives 90 and 200 gives
    // 340. fmod keeps the sign, so an angle above 540 gives a negative rotation: 600 gives -60.
    const float rotation = static_cast<float>(std::fmod(540.0 - angle, 360.0));
    LogFormat("StoneDetect [VID:%d] [Distance:%d] [Angle:%d->%f]\n", static_cast<int>(vid), distance,
              Int(t[3]), rotation);
    float position[3];
    // Fills the position, or fails when the layer has no such character; then no effect is
    // created.
    if (!layer.GetCharacterPosition(vid, position)) {
      SysErrFormat("CPythonNetworkStream::ServerCommand(c_szCommand=%s) - Not Exist Instance", text);
      return;
    }
    static const char* const kEffects[] = {"d:/drel work/effect/etc/compass/appear_small.mse",
                                           "d:/drel work/effect/etc/compass/appear_middle.mse",
                                           "d:/drel work/effect/etc/compass/appear_large.mse"};
    // The effect is placed with the y axis pointing the other way from the character position.
    position[1] = -position[1];
    const float angles[3] = {0.0f, 0.0f, rotation};
    layer.CreateEffect(kEffects[distance - 1], position, angles);
  } else if (Is(command, "StartStaminaConsume")) {
    if (n != 3) return StrangeParameterCount(text, n);
    layer.StartStaminaConsume(Int(t[1]), Int(t[2]));
  } else if (Is(command, "StopStaminaConsume")) {
    if (n != 2) return StrangeParameterCount(text, n);
    layer.StopStaminaConsume(Int(t[1]));
  } else if (Is(command, "sms")) {
    layer.UpdateMobileFlag(1);
  } else if (Is(command, "nosms")) {
    layer.UpdateMobileFlag(0);
  } else if (Is(command, "mobile_auth")) {
    game("OnMobileAuthority", nullptr);
  } else if (Is(command, "messenger_auth")) {
    if (need(2)) game("OnMessengerAddFriendQuestion", Py_BuildValue("(N)", PyStringFromCodePage(t[1])));
  } else if (Is(command, "combo")) {
    if (!need(2)) return;
    layer.SetComboSkillFlag(Int(t[1]));
    // Kept besides being passed to the layer, so that AppendNetworkActor can set the skill flag
    // again when the main character next appears. It remembers just on or off, not the number.
    m_comboFlag = Int(t[1]) != 0;
  } else if (Is(command, "setblockmode")) {
    if (need(2)) game("OnBlockMode", Py_BuildValue("(i)", Int(t[1])));
  } else if (Is(command, "GlobalChatStatus")) {
    if (need(2)) game("GlobalChatStatus", Py_BuildValue("(i)", Int(t[1])));
  } else if (Is(command, "french_kiss") || Is(command, "kiss") || Is(command, "slap")) {
    if (!need(3)) return;
    // 313 for both is the "french_kiss" pair. "kiss" uses 309 for both, and "slap" gives the two
    // characters different motions: 321 for the first and 317 for the target.
    uint32_t motion = 313, targetMotion = 313;
    if (Is(command, "kiss"))
      motion = targetMotion = 309;
    else if (Is(command, "slap"))
      motion = 321, targetMotion = 317;
    const uint32_t vid = static_cast<uint32_t>(Int(t[1])), target = static_cast<uint32_t>(Int(t[2]));
    // The position is only a way to ask whether each character exists; its values are not used. If
    // either is absent, nothing is played.
    float position[3];
    if (layer.GetCharacterPosition(vid, position) && layer.GetCharacterPosition(target, position))
      layer.ActDualEmotion(vid, target, motion, targetMotion);
  } else {
    // These are compared one by one and ignore case, so "CLAP" works.
    static const std::map<std::string, uint32_t> kFirstEmotions = {{"clap", 306},   {"cheer1", 307},
                                                                   {"cheer2", 308}, {"dig_motion", 325},
                                                                   {"dance1", 326}, {"dance2", 327}};
    // These are found by exact key, so they must come in lower case.
    static const std::map<std::string, uint32_t> kMoreEmotions = {
        {"dance3", 328},  {"dance4", 329}, {"dance5", 330},     {"dance6", 331}, {"congratulation", 343},
        {"forgive", 344}, {"angry", 345},  {"attractive", 346}, {"sad", 347},    {"shy", 348},
        {"cheerup", 349}, {"banter", 350}, {"joy", 351}};
    // 0 marks "not found", so no emotion in either table may use it as its number.
    uint32_t motion = 0;
    for (const auto& [name, number] : kFirstEmotions)
      if (Is(command, name.c_str())) motion = number;
    if (!motion) {
      const auto found = kMoreEmotions.find(command);
      if (found != kMoreEmotions.end()) motion = found->second;
    }
    if (!motion) {
      SysErrFormat("Unknown Server Command %s | %s", text, command.c_str());
      return;
    }
    // Checked after the lookup, so an unknown word is logged as an unknown command and not as a
    // wrong parameter count.
    if (!need(2)) return;
    const uint32_t vid = static_cast<uint32_t>(Int(t[1]));
    float position[3];
    if (layer.GetCharacterPosition(vid, position)) layer.ActEmotion(vid, motion);
  }
}

// False means the text was not taken as a client command. A player who is not a game master gets
// the same answer as for any other text, with no hint in the chat.
bool CPythonNetworkStream::ClientCommand(const char* text) {
  // The width 63 in the format leaves room for the terminating zero in each buffer. With one word
  // typed, second stays empty and the last branch shows the current values.
  char first[64] = {}, second[64] = {};
  if (std::sscanf(text, "%63s %63s", first, second) < 1 || strcasecmp(first, "/shadow_sun") != 0)
    return false;
  INetworkGameLayer& layer = GetNetworkGameLayer();
  if (!layer.IsMainCharacterGameMaster()) return false;
  // The texts are kept as UTF-8 and shown in the active code page.
  float direction = 0.0f, elevation = 0.0f;
  char line[192];
  if (std::strcmp(second, "reset") == 0) {
    layer.ResetShadowSunDirection();
    layer.AppendChat(1, "Sol das sombras restaurado: direção 30°, elevação 60°.");
  } else if (std::sscanf(text, "%*s %f %f", &direction, &elevation) == 2) {
    // Reached when both numbers parsed: the skipped first word is not counted by sscanf, hence the
    // 2. Values the layer refuses change nothing in this method and bring up the usage line.
    if (!layer.SetShadowSunDirection(direction, elevation)) {
      layer.AppendChat(1, "Uso: /shadow_sun <direção 0-359> <elevação 5-89>.");
    } else {
      // The values are read back so that the chat line shows what the layer now holds, not what
      // was typed.
      layer.GetShadowSunDirection(&direction, &elevation);
      std::snprintf(line, 160, "Sol das sombras: direção %.1f°, elevação %.1f°.", direction, elevation);
      layer.AppendChat(1, line);
    }
  } else {
    // Catches whatever is neither "reset" nor two numbers, including a single number such as
    // "/shadow_sun 30". It reports and changes nothing.
    layer.GetShadowSunDirection(&direction, &elevation);
    std::snprintf(line, sizeof(line),
                  "Sol atual: direção %.1f°, elevação %.1f°. Uso: /shadow_sun <direção> <elevação> ou reset.",
                  direction, elevation);
    layer.AppendChat(1, line);
  }
  // True even when only the usage was shown: the line was recognized and dealt with here.
  return true;
}
