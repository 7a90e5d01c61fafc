#pragma once
// Keys, labels and service addresses the program needs are settings, read at start-up from the file
// "configs/keys" beside the executable: one "name value" a line, the value running to the end of the
// line, blank lines and lines starting with '#' ignored. Nothing here is ever logged.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class CKeySettings {
 public:
  static CKeySettings& Instance();

  // Adds the file's settings to the ones already held (a later line of the same name wins).
  // False when the file cannot be read; a malformed line (a name with no value) is skipped with a
  // line on standard error that gives the file and the line number (never the line, which may be a
  // key), kept for the game's error log too (Problems).
  bool LoadFile(const std::string& path);
  // Parses settings from text, as LoadFile does for a file's contents; `source` names it in the log.
  void LoadText(const std::string& text, const std::string& source = "configs/keys");

  void Set(const std::string& name, const std::string& value);
  void Clear();

  std::optional<std::string> Get(const std::string& name) const;
  std::string GetOr(const std::string& name, const std::string& fallback) const;
  // What the loads so far found wrong, one text a line, in the order found.
  std::vector<std::string> Problems() const;
  // A value written as hexadecimal digits (blanks allowed between byte pairs). Empty when the setting
  // is missing or is not whole bytes of hexadecimal.
  std::optional<std::vector<uint8_t>> GetHex(const std::string& name) const;

 private:
  mutable std::mutex m_mutex;
  std::map<std::string, std::string> m_values;
  std::vector<std::string> m_problems;
};
