/*
 * Reads, edits and saves property files and keeps the registered ones in a map by CRC.
 * Registration opens a file through the pack manager, parses it into a CProperty and hands that
 * object to the map. Saving goes the other way: the text is written to a temporary file, copied to
 * its target and then registered by being read back. New CRCs are checked against both the map and
 * the reserved set. A registered property that is replaced or deleted moves to a retired list, so
 * pointers handed out earlier stay valid until the manager is destroyed.
 */
#include "resource/Property.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "core/Crc32.h"
#include "core/ErrorLog.h"
#include "core/Random.h"
#include "core/TextFileLoader.h"
#include "resource/GameFileDamage.h"
#include "resource/TivorPackManager.h"

namespace {

constexpr char kReservePath[] = "property/reserve";
const char* const kPropertyExtensions[] = {".prb", ".prd", ".pre", ".prt", ".pra"};

// The low 32 bits of a decimal number read as 64 bits.
uint32_t DecimalLow32(std::string_view text) {
  // strtoull reads 64 bits and the cast keeps the low half, so 4294967297 becomes 1. Text that
  // does not start with a number gives 0.
  return static_cast<uint32_t>(std::strtoull(std::string(text).c_str(), nullptr, 10));
}

// Gives paths one spelling for comparison and storage: "Property\Tree\Oak.PRB" becomes
// "property/tree/oak.prb". Only ASCII letters change, and null becomes an empty string.
std::string SlashLower(const char* path) {
  std::string s = path ? path : "";
  for (char& c : s) {
    if (c == '\\')
      c = '/';
    else if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

bool ReadThroughPacks(const char* path, CMappedFileBlock& block) {
  CTivorPackManager* packs = CTivorPackManager::InstancePtr();
  return packs && path && packs->OpenFile(&block, path, nullptr);
}

}  // namespace

CProperty::CProperty(const char* fileName) : m_fileName(SlashLower(fileName)) {
  // The base name starts just after the last slash: in "property/tree/a.prt" that slash is at 13,
  // so the offset is 14. Without a slash the whole name is the base name.
  size_t slash = m_fileName.rfind('/');
  m_baseOffset = slash == std::string::npos ? 0 : slash + 1;
}

bool CProperty::ReadFromMemory(const void* bytes, uint32_t size, const char* fileName) {
  const char* text = static_cast<const char*>(bytes);
  if (!text || size < 4 || std::string(text, 4) != "YPRT") return false;
  if (size < 6 || text[4] != '\r' || text[5] != '\n') {
    SysErrFormat("CProperty::ReadFromMemory: File format error after FourCC: %s\n", fileName ? fileName : "");
    return false;
  }
  // Taken from the raw bytes, because the split lines no longer show whether the last one was
  // complete. RegisterAll uses it to detect a file that was cut short.
  m_endsWithLineBreak = text[size - 1] == '\n' || text[size - 1] == '\r';
  CMemoryTextFileLoader lines;
  lines.LoadLines(static_cast<int32_t>(size - 6), text + 6);
  if (lines.CountLines() == 0) return true;
  // The text is kept beside the number so that Save writes the first line back exactly as it was
  // read, even where the number was cut to 32 bits.
  m_crcText = std::string(lines.LineAt(0));
  m_crc = DecimalLow32(m_crcText);
  std::vector<std::string> tokens;
  for (uint32_t i = 1; i < lines.CountLines(); ++i) {
    if (!lines.TokenizeLine(i, tokens, " \t") || tokens.empty()) continue;
    std::string key = tokens.front();
    LowerCaseInPlace(key);
    // emplace does not overwrite, so when a key occurs twice in a file its first line wins. A key
    // without values is stored with an empty list, which GetString reports and GetVector accepts.
    m_entries.emplace(key, std::vector<std::string>(tokens.begin() + 1, tokens.end()));
  }
  return true;
}

bool CProperty::GetString(const char* key, std::string& out) const {
  std::string k = key ? key : "";
  LowerCaseInPlace(k);
  auto it = m_entries.find(k);
  if (it == m_entries.end()) return false;
  if (it->second.empty()) {
    SysErrFormat("CProperty::GetString : key(%s) in property(%s) has no value", k.c_str(), m_fileName.c_str());
    return false;
  }
  // Only the first value is returned; GetVector gives the full list. On failure the caller's
  // string is left as it was.
  out = it->second.front();
  return true;
}

bool CProperty::GetVector(const char* key, std::vector<std::string>& out) const {
  std::string k = key ? key : "";
  LowerCaseInPlace(k);
  auto it = m_entries.find(k);
  if (it == m_entries.end()) return false;
  // Values are appended, so whatever the caller's vector already held stays in front of them.
  out.insert(out.end(), it->second.begin(), it->second.end());
  return true;
}

void CProperty::PutVector(const char* key, const std::vector<std::string>& values) {
  std::string k = key ? key : "";
  LowerCaseInPlace(k);
  // A key that is already present keeps its old values here, unlike in PutString, which erases the
  // key first.
  m_entries.emplace(k, values);
}

void CProperty::PutString(const char* key, const char* value) {
  std::string k = key ? key : "";
  LowerCaseInPlace(k);
  m_entries.erase(k);
  m_entries.emplace(k, std::vector<std::string>{value ? value : ""});
}

bool CProperty::Save(const char* targetFileName) {
  CPropertyManager* manager = CPropertyManager::InstancePtr();
  if (!manager || !targetFileName) return false;
  std::string content = "YPRT\r\n";
  // Only a property that has no CRC yet gets one, made from the local time and the target name. A
  // property that was read from a file keeps its CRC, so references to it by number still hold
  // after a save.
  if (m_crcText.empty()) {
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[32];
    std::snprintf(stamp, sizeof(stamp), "%04d%02d%02d%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    m_crc = manager->GetUniqueCRC((std::string(stamp) + targetFileName).c_str());
    m_crcText = std::to_string(m_crc);
  }
  content += m_crcText + "\r\n";
  for (const auto& [key, values] : m_entries) {
    content += key + "\t";
    // With the tab already added after the key, key "size" with values 3 and 4 becomes size, two
    // tabs, "3", a tab, "4".
    for (const std::string& value : values) content += "\t\"" + value + "\"";
    content += "\r\n";
  }
  const char* temp = TempFileName();
  if (!temp || !*temp) return false;
  const std::string tempPath = temp;
  bool written;
  {
    // The inner scope closes the stream, so buffered bytes are in the temporary file before
    // CopyAndRegister copies it.
    std::ofstream out(tempPath, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    written = static_cast<bool>(out);
  }
  // The manager parses the copied file into a new CProperty; this object is not the one that gets
  // registered. The temporary file is removed whether or not the copy succeeds.
  bool ok = written && manager->CopyAndRegister(targetFileName, tempPath.c_str());
  std::remove(tempPath.c_str());
  return ok;
}

CPropertyManager::~CPropertyManager() {
  m_properties.clear();
  m_retired.clear();
  m_reserved.clear();
}

bool CPropertyManager::RegisterAll(const char* reserveMarker) {
  // Only whether the marker is null matters; its text is not used.
  if (reserveMarker) LoadReservedCRCs(kReservePath);
  CTivorPackManager* packs = CTivorPackManager::InstancePtr();
  std::vector<std::string> paths;
  if (packs)
    for (const char* extension : kPropertyExtensions) packs->ListFiles(paths, "property/", extension);
  for (const std::string& path : paths) {
    // A placed object whose property did not read is left out of the world: its file is named as damaged.
    // One cut short has lost its last lines (and its line break): what it places would be placed wrong.
    CProperty* property = nullptr;
    if (!RegisterFile(path.c_str(), &property) || !property || !property->EndsWithLineBreak())
      ReportDamagedGameFile(path);
  }
  // The number logged is that of the files listed, including those that failed to register.
  LogFormat("PropertyManager: registered %u property files\n", static_cast<unsigned>(paths.size()));
  return true;
}

bool CPropertyManager::RegisterFile(const char* path, CProperty** out) {
  CMappedFileBlock block;
  if (!ReadThroughPacks(path, block)) return false;
  auto property = std::make_unique<CProperty>(path);
  if (!property->ReadFromMemory(block.GetData(), static_cast<uint32_t>(block.GetSize()), path)) return false;
  // The plain pointer is taken before ownership moves into the map, since it is still needed for
  // the CRC and for the caller.
  CProperty* raw = property.get();
  auto it = m_properties.find(raw->GetCRC());
  if (it != m_properties.end()) {
    LogFormat("Property already registered, replace %s to %s\n", it->second->GetFileName(), path);
    // The old object is retired before its slot is overwritten; assigning first would destroy it
    // while others may still point at it.
    m_retired.push_back(std::move(it->second));
    it->second = std::move(property);
  } else {
    m_properties.emplace(raw->GetCRC(), std::move(property));
  }
  if (out) *out = raw;
  return true;
}

bool CPropertyManager::LoadReservedCRCs(const char* path) {
  CMappedFileBlock block;
  if (!ReadThroughPacks(path, block)) return false;
  CMemoryTextFileLoader lines;
  lines.LoadLines(static_cast<int32_t>(block.GetSize()), reinterpret_cast<const char*>(block.GetData()));
  for (uint32_t i = 0; i < lines.CountLines(); ++i)
    if (!lines.LineAt(i).empty()) m_reserved.insert(DecimalLow32(lines.LineAt(i)));
  return true;
}

bool CPropertyManager::FindByCRC(uint32_t crc, CProperty** out) const {
  auto it = m_properties.find(crc);
  if (it == m_properties.end()) return false;
  if (out) *out = it->second.get();
  return true;
}

uint32_t CPropertyManager::GetUniqueCRC(const char* text) const {
  std::string t = text ? text : "";
  uint32_t crc = CRC32Compute(t.data(), t.size());
  // A random digit is appended and the longer text hashed again until the CRC is neither reserved
  // nor in use. The result is not reserved here: it counts as taken only once a property is
  // registered under it.
  while (m_reserved.count(crc) || m_properties.count(crc)) {
    t.push_back(static_cast<char>('0' + RandomNext() % 10));
    crc = CRC32Compute(t.data(), t.size());
  }
  return crc;
}

bool CPropertyManager::Delete(uint32_t crc) {
  auto it = m_properties.find(crc);
  if (it == m_properties.end()) return false;
  std::unique_ptr<CProperty> property = std::move(it->second);
  m_properties.erase(it);
  std::remove(property->GetFileName());
  // The number is reserved in memory and also appended to the reserve file, so that a later
  // LoadReservedCRCs keeps it from being given out again.
  ReserveCRC(crc);
  if (std::FILE* reserve = std::fopen(kReservePath, "ab")) {
    std::fprintf(reserve, "%u\r\n", crc);
    std::fclose(reserve);
  } else {
    MessageBoxLog("Cannot open the CRC file 'property/reserve'.");
  }
  m_retired.push_back(std::move(property));
  return true;
}

bool CPropertyManager::DeleteByName(const char* path) {
  CProperty* property = nullptr;
  // The file is registered first because its CRC, which Delete needs, is known only after reading
  // it.
  if (!RegisterFile(path, &property)) return false;
  return Delete(property->GetCRC());
}

bool CPropertyManager::CopyAndRegister(const char* target, const char* source) {
  if (!target || !source) return false;
  // Written under the lower-cased name that the property keeps and that a later delete removes.
  const std::string lowered = SlashLower(target);
  std::error_code ec;
  std::filesystem::copy_file(source, lowered, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) return false;
  return RegisterFile(lowered.c_str());
}

bool CPropertyLoader::OnFolder(const char* filter, const char* folderPath, const char* name) {
  // A nested loader walks the subfolder but shares this manager, so files at every depth end up in
  // one map.
  CPropertyLoader sub(m_manager);
  sub.Walk(filter, (std::string(folderPath) + name).c_str());
  return true;
}

bool CPropertyLoader::OnFile(const char* folderPath, const char* name) {
  std::string path = SlashLower((std::string(folderPath) + name).c_str());
  // The path is lower-cased before the comparison, so "Property/" and "Reserve" also match. That
  // file holds bare numbers without the YPRT header and would fail as a property.
  if (path == kReservePath)
    m_manager.LoadReservedCRCs(path.c_str());
  else
    m_manager.RegisterFile(path.c_str());
  return true;
}
