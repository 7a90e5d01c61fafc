#pragma once
// The launcher's texts, a table of wide strings by number, and their UTF-8 form.
#include <cstdint>
#include <optional>
#include <string>

namespace launcher {

// The text of an entry; empty for a number the table does not hold. Like a string resource read into a
// buffer of 256 characters, a text is at most 255 characters long.
std::wstring LoadLauncherString(int id);

std::string WideToUtf8(const std::wstring& text);

}  // namespace launcher
