#pragma once
// The launcher's texts, a table of wide strings by number, and the conversions the launcher needs
// between its wide texts, UTF-8 paths and the update core's UTF-16 paths.
#include <cstdint>
#include <optional>
#include <string>

namespace launcher {

// The text of an entry; empty for a number the table does not hold. Like a string resource read into a
// buffer of 256 characters, a text is at most 255 characters long.
std::wstring LoadLauncherString(int id);

std::string WideToUtf8(const std::wstring& text);
// Nothing when the bytes are not well-formed UTF-8.
std::optional<std::u16string> Utf8ToUtf16(const std::string& text);

}  // namespace launcher
