/*
 * Parses "name value" lines into a map guarded by one mutex and answers look-ups from it. LoadFile
 * reads the file whole before LoadText stores anything, so a read error leaves the settings as
 * they were. The getters hand out copies, which stay valid once the lock is released. GetOr and
 * GetHex go through Get and take no lock of their own, because a std::mutex cannot be locked twice
 * by one thread.
 */
#include "core/KeySettings.h"

#include <cstdio>
#include <fstream>
#include <sstream>

CKeySettings& CKeySettings::Instance() {
  static CKeySettings s_instance;
  return s_instance;
}

bool CKeySettings::LoadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  // An empty file sets the fail bit of `text`, not of `in`, so it counts as loaded with no
  // settings.
  text << in.rdbuf();
  if (in.bad()) return false;
  LoadText(text.str(), path);
  return true;
}

static std::string Trim(const std::string& s) {
  const char* blanks = " \t\r\n";
  size_t b = s.find_first_not_of(blanks);
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(blanks);
  return s.substr(b, e - b + 1);
}

void CKeySettings::LoadText(const std::string& text, const std::string& source) {
  std::istringstream lines(text);
  std::string line;
  // Held for the whole text, so no reader sees half a load.
  std::lock_guard<std::mutex> lock(m_mutex);
  for (int number = 1; std::getline(lines, line); ++number) {
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    const size_t split = line.find_first_of(" \t");
    // Trailing blanks are trimmed, so a blank found here always has a value after it. A line of one
    // word may be a key pasted without its name: only its place is logged.
    if (split == std::string::npos) {
      m_problems.push_back(source + ": line " + std::to_string(number) + " has a name and no value; skipped");
      std::fprintf(stderr, "%s\n", m_problems.back().c_str());
      continue;
    }
    // Only the first blank splits: "title  a b" stores "a b" under "title".
    m_values[line.substr(0, split)] = Trim(line.substr(split));
  }
}

void CKeySettings::Set(const std::string& name, const std::string& value) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_values[name] = value;
}

void CKeySettings::Clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_values.clear();
  m_problems.clear();
}

std::vector<std::string> CKeySettings::Problems() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_problems;
}

std::optional<std::string> CKeySettings::Get(const std::string& name) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_values.find(name);
  if (it == m_values.end()) return std::nullopt;
  return it->second;
}

std::string CKeySettings::GetOr(const std::string& name, const std::string& fallback) const {
  return Get(name).value_or(fallback);
}

static int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::vector<uint8_t>> CKeySettings::GetHex(const std::string& name) const {
  auto text = Get(name);
  if (!text) return std::nullopt;
  std::vector<uint8_t> bytes;
  // First digit of an unfinished pair, or -1 between pairs. "1F a0" gives 0x1F, 0xA0; "1 F" is
  // refused.
  int high = -1;
  for (char c : *text) {
    if (c == ' ' || c == '\t') {
      if (high >= 0) return std::nullopt;  // a blank may only stand between byte pairs
      continue;
    }
    int d = HexDigit(c);
    if (d < 0) return std::nullopt;
    if (high < 0) {
      high = d;
    } else {
      bytes.push_back(static_cast<uint8_t>(high << 4 | d));
      high = -1;
    }
  }
  // An odd digit left over, or a value without digits, gives no bytes.
  if (high >= 0 || bytes.empty()) return std::nullopt;
  return bytes;
}
