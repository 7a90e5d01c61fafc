#pragma once
// Cuts quest and event dialogue texts into a queue of commands: every visible character becomes a
// command "LETTER" whose argument "value" holds the character, every bracketed tag
// "[NAME arg;value|arg;value]" a command with its name and arguments in the order written.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

struct SEventScriptCommand {
  std::string name;
  std::vector<std::pair<std::string, std::string>> arguments;  // (name, value), names may repeat
};

class CEventScriptParser {
 public:
  std::deque<SEventScriptCommand> m_commands;
  int32_t m_lineCount = 0;
};

// Empties the queue and parses the text into it. False, with one error-log line, on a malformed tag;
// the commands before the fault stay queued.
bool EventScript_ParseText(CEventScriptParser& parser, const std::string& text);
int32_t EventScript_GetLine(const CEventScriptParser& parser);
bool EventScript_PopCommand(CEventScriptParser& parser, SEventScriptCommand* command);
bool EventScript_PeekCommand(const CEventScriptParser& parser, SEventScriptCommand* command);

// Past one UTF-8 character (1 byte for a byte that does not start a sequence); null at a NUL byte or for
// a null pointer.
const char* Utf8_NextChar(const char* p);
// The first occurrence of the single-byte character within length bytes, stepping by characters of the
// active code page so that the second byte of a double-byte character is never matched.
const char* LocaleString_FindChar(const char* text, size_t length, char byte);
// The first character that is not white space; a multi-byte character stops the skip.
const char* LocaleString_Skip(uint32_t codePage, const char* text);
// Cuts trailing white space (single-byte characters only) by writing NUL bytes; the new length.
size_t LocaleString_TrimRight(char* buffer, size_t length);
