/*
 * Turns a dialogue text into a queue of commands and hands them out from the front.
 * EventScript_ParseText walks the text by UTF-8 character and queues letters directly, while the
 * inside of a tag is searched, trimmed and split by characters of the active code page. The tag's
 * argument list goes through ParseArguments, and its command joins the queue only once that
 * succeeds. Callers parse first, then peek or pop until false comes back; the queue and line count
 * live in the parser object passed to each call.
 */
#include "core/EventScriptTags.h"

#include <cctype>
#include <cstring>

#include "core/CodePage.h"
#include "core/ErrorLog.h"

namespace {

constexpr size_t kMaxTagLength = 1023;
// Both argument limits count bytes, not characters, and are inclusive: a name of 32 bytes passes
// and one more byte fails the parse.
constexpr size_t kMaxArgumentName = 32;
constexpr size_t kMaxArgumentValue = 64;
constexpr int kMaxSkipSteps = 9216;

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// One character of the active code page within [p, end): its length in bytes.
size_t CharLength(uint32_t codePage, const char* p, const char* end) {
  // A lead byte counts as two only if its second byte lies before the end and is not NUL, so
  // stepping by this length never passes the end.
  if (p + 1 < end && IsCodePageLeadByte(codePage, static_cast<uint8_t>(*p)) && p[1] != '\0') return 2;
  return 1;
}

void TrimRight(std::string& text) { text.resize(LocaleString_TrimRight(text.data(), text.size())); }

// Reads the list in one pass, with readingValue choosing which string receives a character. For
// "a;1|b;2" the ';' switches to the value, the '|' stores (a, 1) and resets, and the end of the
// text stores (b, 2).
bool ParseArguments(const std::string& text, SEventScriptCommand& command) {
  const uint32_t codePage = GetActiveCodePage();
  std::string name, value;
  bool readingValue = false;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const size_t length = CharLength(codePage, p, end);
    const char c = *p;
    if (length == 1 && c == ';') {
      // The ';' itself is never stored, even inside a value: "a;1;2" gives the value "12".
      readingValue = true;
    } else if (length == 1 && c == '|') {
      if (name.empty()) {
        SysErrFormat("no argument name");
        return false;
      }
      TrimRight(name);
      TrimRight(value);
      command.arguments.emplace_back(std::move(name), std::move(value));
      // The strings were moved from, so their content is unspecified until cleared.
      name.clear();
      value.clear();
      readingValue = false;
    } else if (length == 1 && (c == '\r' || c == '\n')) {
      // line breaks inside an argument list mean nothing
    } else if (length == 1 && !readingValue && name.empty() && IsSpace(c)) {
      // white space before a name
    } else if (readingValue) {
      if (value.size() + length > kMaxArgumentValue) {
        SysErrFormat("argument value overflow: must be shorter than 64 letters");
        return false;
      }
      value.append(p, length);
    } else {
      if (name.size() + length > kMaxArgumentName) {
        SysErrFormat("argument name overflow: must be shorter than 32 letters");
        return false;
      }
      name.append(p, length);
    }
    p += length;
  }
  // The last pair has no '|' to close it and is kept only when both halves have text: "a|b" yields
  // (a, empty) and drops b.
  if (!name.empty() && !value.empty()) {
    TrimRight(name);
    TrimRight(value);
    command.arguments.emplace_back(std::move(name), std::move(value));
  }
  return true;
}

void AppendLetter(CEventScriptParser& parser, const char* p, size_t length) {
  SEventScriptCommand command;
  command.name = "LETTER";
  command.arguments.emplace_back("value", std::string(p, length));
  parser.m_commands.push_back(std::move(command));
}

}  // namespace

// Judges by the first byte alone and does not check the bytes after it, so the result can lie past
// the end of a cut sequence; the caller must clamp it.
const char* Utf8_NextChar(const char* p) {
  if (!p || *p == '\0') return nullptr;
  const uint8_t c = static_cast<uint8_t>(*p);
  if (c < 0x80) return p + 1;
  if ((c & 0xE0) == 0xC0) return p + 2;
  if ((c & 0xF0) == 0xE0) return p + 3;
  if ((c & 0xF8) == 0xF0) return p + 4;
  return p + 1;
}

const char* LocaleString_FindChar(const char* text, size_t length, char byte) {
  if (!text) return nullptr;
  const uint32_t codePage = GetActiveCodePage();
  const char* end = text + length;
  for (const char* p = text; p < end; p += CharLength(codePage, p, end)) {
    if (*p == byte) return p;
  }
  return nullptr;
}

const char* LocaleString_Skip(uint32_t codePage, const char* text) {
  if (!text) return text;
  const char* p = text;
  for (int step = 0; *p != '\0'; ++step) {
    if (step >= kMaxSkipSteps) {
      SysErrFormat("Infinite loop in LocaleString_Skip [%s]", text);
      return p;
    }
    // The lead byte test comes first so that IsSpace never judges half of a double-byte character.
    if (IsCodePageLeadByte(codePage, static_cast<uint8_t>(*p)) || !IsSpace(*p)) return p;
    ++p;
  }
  return p;
}

// Scans forward because a byte seen from the end could be the second half of a character. For "a b
// " kept goes 1, 1, 3, 3, 3, and the rest is zeroed. A NUL inside the length ends the scan.
size_t LocaleString_TrimRight(char* buffer, size_t length) {
  if (!buffer) return 0;
  const uint32_t codePage = GetActiveCodePage();
  const char* end = buffer + length;
  size_t kept = 0;  // end of the last character that is not white space
  for (const char* p = buffer; p < end && *p != '\0';) {
    const size_t charLength = CharLength(codePage, p, end);
    if (charLength > 1 || !IsSpace(*p)) kept = static_cast<size_t>(p - buffer) + charLength;
    p += charLength;
  }
  std::memset(buffer + kept, 0, length - kept);
  return kept;
}

bool EventScript_ParseText(CEventScriptParser& parser, const std::string& text) {
  parser.m_commands.clear();
  parser.m_lineCount = 0;
  if (text.empty()) return false;
  if (text[0] == '\0') {
    SysErrFormat("Source file has no content");
    return false;
  }

  size_t used = text.size();
  while (used > 0 && text[used - 1] == '\0') --used;
  // An unfinished last line counts too: "a\nb" and "a\nb\n" both give 2.
  int32_t lines = 0;
  for (size_t i = 0; i < used; ++i)
    if (text[i] == '\n') ++lines;
  if (used > 0 && text[used - 1] != '\n') ++lines;
  parser.m_lineCount = lines;

  const uint32_t codePage = GetActiveCodePage();
  const char* p = text.c_str();
  const char* end = p + text.size();
  while (p < end && *p != '\0') {
    const char* next = Utf8_NextChar(p);
    if (next > end) next = end;  // a sequence cut by the end of the text
    const size_t length = static_cast<size_t>(next - p);
    if (length > 1) {
      AppendLetter(parser, p, length);
    } else if (*p == '\r' || *p == '\n') {
      // line breaks outside tags are dropped
    } else if (*p == '[') {
      const char* close = LocaleString_FindChar(p + 1, static_cast<size_t>(end - (p + 1)), ']');
      if (!close) {
        SysErrFormat(" !! PARSING ERROR - Syntax Error : %s\n", p);
        return false;
      }
      const char* start = LocaleString_Skip(codePage, p + 1);
      // Keeps the unsigned subtraction below from wrapping.
      if (start > close) start = close;
      const size_t tagLength = static_cast<size_t>(close - start);
      // A tag of exactly 1023 bytes still leaves the buffer's last byte as its terminating NUL.
      if (tagLength > kMaxTagLength) {
        SysErrFormat(" !! PARSING ERROR - Buffer Overflow : %d, %s\n", static_cast<int>(tagLength), text.c_str());
        return false;
      }
      char buffer[kMaxTagLength + 1] = {};
      std::memcpy(buffer, start, tagLength);
      const size_t trimmed = LocaleString_TrimRight(buffer, tagLength);
      const std::string tag(buffer, trimmed);

      SEventScriptCommand command;
      // Only a blank ends the name; further blanks are skipped before the arguments. "[GO  x;1]"
      // gives the name "GO" and the list "x;1", while "[]" queues a command with an empty name.
      const size_t blank = tag.find(' ');
      command.name = tag.substr(0, blank);
      if (blank != std::string::npos) {
        const std::string rest = tag.substr(blank + 1);
        const std::string arguments = LocaleString_Skip(codePage, rest.c_str());
        if (!ParseArguments(arguments, command)) {
          SysErrFormat(" !! PARSING ERROR - Unknown Arguments : %d, %s\n", static_cast<int>(arguments.size()),
                       arguments.c_str());
          return false;
        }
      }
      parser.m_commands.push_back(std::move(command));
      p = close + 1;
      continue;
    } else {
      AppendLetter(parser, p, 1);
    }
    p = next;
  }
  return true;
}

int32_t EventScript_GetLine(const CEventScriptParser& parser) { return parser.m_lineCount; }

// On an empty queue the caller's command is left untouched.
bool EventScript_PopCommand(CEventScriptParser& parser, SEventScriptCommand* command) {
  if (parser.m_commands.empty()) return false;
  *command = std::move(parser.m_commands.front());
  parser.m_commands.pop_front();
  return true;
}

// Copies the front command instead of moving it, so repeated peeks see the same one until it is
// popped.
bool EventScript_PeekCommand(const CEventScriptParser& parser, SEventScriptCommand* command) {
  if (parser.m_commands.empty()) return false;
  *command = parser.m_commands.front();
  return true;
}
