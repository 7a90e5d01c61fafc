// itemwriter: makes the item table "item_proto" from a text table of records.
//
//   itemwriter [--keys FILE] [--plain] [--mipt] [--record-size 152|156|158] SOURCE OUT
//       SOURCE holds one record a line, fields separated by tabs, lines starting with '#' and blank lines
//       skipped. Fields in order (missing trailing fields are 0): vnum, vnum range, name, display name,
//       type, sub-type, size, anti-flags, flags, wear flags, buy price, sell price, limit type and value
//       (twice), apply type and value (three times), values 0-5, sockets 0-2, refined vnum, specular,
//       refine effect bonus.
//       --keys FILE   key settings holding "item_proto_key" (default "configs/keys"); the block is
//                     enciphered with it
//       --plain       a block that is only compressed, no key needed
//       --mipt        the older header without version and record size
//   The written table is read back with the client's reader before the tool reports success.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "actor/ItemManager.h"
#include "actor/ItemTableWriter.h"
#include "core/KeySettings.h"

namespace {

const char kUsage[] =
    "usage: itemwriter [--keys FILE] [--plain] [--mipt] [--record-size 152|156|158] SOURCE OUT\n";

int Refuse(const std::string& problem) {
  std::fprintf(stderr, "itemwriter: %s\n%s", problem.c_str(), kUsage);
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
std::string ParseRecord(const std::vector<std::string>& fields, TItemProtoRecord& record) {
  record = TItemProtoRecord{};
  size_t next = 0;
  auto field = [&]() -> std::string { return next < fields.size() ? fields[next++] : (++next, std::string()); };
  std::string problem;
  // The record is packed: values are assigned to its fields, never written through references to them.
  auto number = [&](long long low, long long high) -> long long {
    const std::string text = field();
    long long value = 0;
    if (!ParseNumber(text, low, high, value) && problem.empty())
      problem = "field " + std::to_string(next) + " \"" + text + "\" is not a number in range";
    return value;
  };
  auto name = [&](char* out, size_t width) {
    const std::string text = field();
    if (text.size() >= width && problem.empty())
      problem = "field " + std::to_string(next) + " is longer than " + std::to_string(width - 1) + " bytes";
    std::strncpy(out, text.c_str(), width - 1);
  };
  const long long u32 = 0xFFFFFFFFLL, u8 = 0xFF, i32Low = -0x80000000LL, i32High = 0x7FFFFFFFLL;
  record.dwVnum = static_cast<decltype(record.dwVnum)>(number(0, u32));
  record.dwVnumRange = static_cast<decltype(record.dwVnumRange)>(number(0, u32));
  name(record.szName, sizeof(record.szName));
  name(record.szLocaleName, sizeof(record.szLocaleName));
  record.bType = static_cast<decltype(record.bType)>(number(0, u8));
  record.bSubType = static_cast<decltype(record.bSubType)>(number(0, u8));
  record.bSize = static_cast<decltype(record.bSize)>(number(0, u8));
  record.dwAntiFlags = static_cast<decltype(record.dwAntiFlags)>(number(0, u32));
  record.dwFlags = static_cast<decltype(record.dwFlags)>(number(0, u32));
  record.dwWearFlags = static_cast<decltype(record.dwWearFlags)>(number(0, u32));
  record.dwIBuyItemPrice = static_cast<decltype(record.dwIBuyItemPrice)>(number(0, u32));
  record.dwISellItemPrice = static_cast<decltype(record.dwISellItemPrice)>(number(0, u32));
  for (TItemLimit& limit : record.aLimits) {
    limit.bType = static_cast<uint8_t>(number(0, u8));
    limit.lValue = static_cast<int32_t>(number(i32Low, i32High));
  }
  for (TItemApply& apply : record.aApplies) {
    apply.bType = static_cast<uint8_t>(number(0, u8));
    apply.lValue = static_cast<int32_t>(number(i32Low, i32High));
  }
  for (size_t i = 0; i < CItemData::ITEM_VALUES_MAX_NUM; ++i)
    record.alValues[i] = static_cast<int32_t>(number(i32Low, i32High));
  for (size_t i = 0; i < CItemData::ITEM_SOCKET_MAX_NUM; ++i)
    record.alSockets[i] = static_cast<int32_t>(number(i32Low, i32High));
  record.dwRefinedVnum = static_cast<decltype(record.dwRefinedVnum)>(number(0, u32));
  record.bSpecular = static_cast<decltype(record.bSpecular)>(number(0, u8));
  record.bRefineEffectBonus = static_cast<decltype(record.bRefineEffectBonus)>(number(0, u8));
  if (problem.empty() && fields.size() > next) problem = "more than " + std::to_string(next) + " fields";
  return problem;
}

}  // namespace

int main(int argc, char** argv) {
  std::string keysFile = "configs/keys";
  bool plain = false;
  SItemTableWriteOptions options;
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
    } else if (arg == "--mipt") {
      options.miptHeader = true;
    } else if (arg == "--record-size" && i + 1 < argc) {
      long long size = 0;
      if (!ParseNumber(argv[++i], 152, 158, size) || (size != 152 && size != 156 && size != 158))
        return Refuse("record size must be 152, 156 or 158");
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
    if (!CKeySettings::Instance().LoadFile(keysFile)) return Refuse("cannot read the key settings " + keysFile);
    key = GetItemTableKey();
    if (!key) return Refuse(std::string("no ") + kItemTableKeySetting + " of 32 hexadecimal digits in " + keysFile);
    options.key = key->data();
  }

  std::ifstream source(paths[0]);
  if (!source) return Refuse("cannot read " + paths[0]);
  std::vector<TItemProtoRecord> records;
  std::string line;
  for (int number = 1; std::getline(source, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    TItemProtoRecord record;
    const std::string problem = ParseRecord(SplitTabs(line), record);
    if (!problem.empty()) {
      std::fprintf(stderr, "itemwriter: %s:%d: %s\n", paths[0].c_str(), number, problem.c_str());
      return 1;
    }
    records.push_back(record);
  }
  if (records.empty()) return Refuse(paths[0] + " holds no record");

  const std::vector<uint8_t> table = WriteItemTable(records, options);
  std::vector<TItemProtoRecord> check;
  if (table.empty() || !ReadItemProtoFile(table.data(), table.size(), options.key, check) ||
      check.size() != records.size()) {
    std::fprintf(stderr, "itemwriter: the table does not read back\n");
    return 1;
  }
  std::ofstream out(paths[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(table.data()), static_cast<std::streamsize>(table.size()));
  if (!out.flush()) {
    std::fprintf(stderr, "itemwriter: cannot write %s\n", paths[1].c_str());
    return 1;
  }
  std::printf("%s: %zu records, %zu bytes%s\n", paths[1].c_str(), records.size(), table.size(),
              options.key ? ", enciphered" : "");
  return 0;
}
