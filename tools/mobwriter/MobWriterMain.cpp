// mobwriter: makes the monster table "mob_proto" from a text table of records.
//
//   mobwriter [--keys FILE] [--plain] [--record-size 443|463|464|470|471] SOURCE OUT
//       SOURCE holds one record a line, fields separated by tabs, lines starting with '#' and blank lines
//       skipped. Fields in order (missing trailing fields are 0): vnum, name, display name, instance type,
//       grade, level, gold minimum, gold maximum, experience, maximum HP, regeneration cycle, regeneration
//       percent, AI flags, race flags, ST, DX, damage minimum, damage maximum, click event type, damage
//       multiplier, tint colour, resistances 0-10.
//       --keys FILE     key settings holding "mob_proto_key" (default "configs/keys"); the block is
//                       enciphered with it
//       --plain         a block that is only compressed, no key needed
//       --record-size   the stored record layout (default 463)
//   The written table is read back with the client's reader before the tool reports success.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "character/MobTableWriter.h"
#include "character/PythonNonPlayer.h"
#include "core/KeySettings.h"

namespace {

const char kUsage[] =
    "usage: mobwriter [--keys FILE] [--plain] [--record-size 443|463|464|470|471] SOURCE OUT\n";

int Refuse(const std::string& problem) {
  std::fprintf(stderr, "mobwriter: %s\n%s", problem.c_str(), kUsage);
  return 2;
}

bool ParseNumber(const std::string& text, long long low, long long high, long long& value) {
  if (text.empty()) {
    value = 0;
    return true;
  }
  errno = 0;
  char* end = nullptr;
  value = std::strtoll(text.c_str(), &end, 0);
  return errno == 0 && end && *end == '\0' && value >= low && value <= high;
}

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, '\t')) fields.push_back(field);
  return fields;
}

// One line of the source into a record; the problem in text when the line is not a record.
std::string ParseRecord(const std::vector<std::string>& fields, TMobTable& record) {
  std::memset(&record, 0, sizeof(record));
  size_t next = 0;
  auto field = [&]() -> std::string {
    return next < fields.size() ? fields[next++] : (++next, std::string());
  };
  std::string problem;
  // The record is packed: values are assigned to its fields, never written through references to them.
  auto number = [&](long long high) -> long long {
    const std::string text = field();
    long long value = 0;
    if (!ParseNumber(text, 0, high, value) && problem.empty())
      problem = "field " + std::to_string(next) + " \"" + text + "\" is not a number in range";
    return value;
  };
  auto name = [&](char* out, size_t width) {
    const std::string text = field();
    if (text.size() >= width && problem.empty())
      problem = "field " + std::to_string(next) + " is longer than " + std::to_string(width - 1) + " bytes";
    std::strncpy(out, text.c_str(), width - 1);
  };
  const long long u32 = 0xFFFFFFFFLL, u8 = 0xFF;
  record.dwVnum = static_cast<uint32_t>(number(u32));
  name(record.szName, sizeof(record.szName));
  name(record.szDisplayName, sizeof(record.szDisplayName));
  record.bType = static_cast<uint8_t>(number(u8));
  record.bGrade = static_cast<uint8_t>(number(CPythonNonPlayer::KING));
  record.bLevel = static_cast<uint8_t>(number(u8));
  record.dwGoldMin = static_cast<uint32_t>(number(u32));
  record.dwGoldMax = static_cast<uint32_t>(number(u32));
  record.dwExp = static_cast<uint32_t>(number(u32));
  record.dwMaxHP = static_cast<uint32_t>(number(u32));
  record.bRegenCycle = static_cast<uint8_t>(number(u8));
  record.bRegenPercent = static_cast<uint8_t>(number(u8));
  record.dwAIFlag = static_cast<uint32_t>(number(u32));
  record.dwRaceFlag = static_cast<uint32_t>(number(u32));
  record.bST = static_cast<uint8_t>(number(u8));
  record.bDX = static_cast<uint8_t>(number(u8));
  record.dwDamageRange[0] = static_cast<uint32_t>(number(u32));
  record.dwDamageRange[1] = static_cast<uint32_t>(number(u32));
  record.bOnClickType = static_cast<uint8_t>(number(CPythonNonPlayer::ON_CLICK_EVENT_VEHICLE));
  {
    const std::string text = field();
    char* end = nullptr;
    const float multiplier = text.empty() ? 0.0f : std::strtof(text.c_str(), &end);
    if (!text.empty() && (!end || *end != '\0') && problem.empty())
      problem = "field " + std::to_string(next) + " \"" + text + "\" is not a number";
    record.fDamMultiply = multiplier;
  }
  record.dwTintColor = static_cast<uint32_t>(number(u32));
  for (uint8_t& resist : record.abResist) resist = static_cast<uint8_t>(number(u8));
  if (problem.empty() && fields.size() > next) problem = "more than " + std::to_string(next) + " fields";
  return problem;
}

}  // namespace

int main(int argc, char** argv) {
  std::string keysFile = "configs/keys";
  bool plain = false;
  SMobTableWriteOptions options;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--keys" && i + 1 < argc) {
      keysFile = argv[++i];
    } else if (arg == "--plain") {
      plain = true;
    } else if (arg == "--record-size" && i + 1 < argc) {
      long long size = 0;
      if (!ParseNumber(argv[++i], 0, 0xFFFF, size) || !IsMobRecordSize(static_cast<uint32_t>(size)))
        return Refuse("record size must be 443, 463, 464, 470 or 471");
      options.recordSize = static_cast<uint32_t>(size);
    } else if (!arg.empty() && arg[0] == '-') {
      return Refuse("unknown option " + arg);
    } else {
      paths.push_back(arg);
    }
  }
  if (paths.size() != 2) return Refuse("a source and an output file are needed");

  std::optional<std::array<uint8_t, 16>> key;
  if (!plain) {
    if (!CKeySettings::Instance().LoadFile(keysFile))
      return Refuse("cannot read the key settings " + keysFile);
    key = GetMobTableKey();
    if (!key)
      return Refuse(std::string("no ") + kMobTableKeySetting + " of 32 hexadecimal digits in " + keysFile);
    options.key = key->data();
  }

  std::ifstream source(paths[0]);
  if (!source) return Refuse("cannot read " + paths[0]);
  std::vector<TMobTable> records;
  std::string line;
  for (int number = 1; std::getline(source, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    TMobTable record;
    const std::string problem = ParseRecord(SplitTabs(line), record);
    if (!problem.empty()) {
      std::fprintf(stderr, "mobwriter: %s:%d: %s\n", paths[0].c_str(), number, problem.c_str());
      return 1;
    }
    records.push_back(record);
  }
  if (records.empty()) return Refuse(paths[0] + " holds no record");

  const std::vector<uint8_t> table = WriteMobTable(records, options);
  std::vector<TMobTable> check;
  if (table.empty() ||
      ReadMobProtoFile(table.data(), table.size(), options.key, check).error != EMobTableError::None ||
      check.size() != records.size()) {
    std::fprintf(stderr, "mobwriter: the table does not read back\n");
    return 1;
  }
  std::ofstream out(paths[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(table.data()), static_cast<std::streamsize>(table.size()));
  if (!out.flush()) {
    std::fprintf(stderr, "mobwriter: cannot write %s\n", paths[1].c_str());
    return 1;
  }
  std::printf("%s: %zu records, %zu bytes%s\n", paths[1].c_str(), records.size(), table.size(),
              options.key ? ", enciphered" : "");
  return 0;
}
