#pragma once
// Property files: "YPRT", CR LF, then text lines. The first line is the property's CRC (by which the
// map's area files refer to it), every further line a key and its values. The manager keeps every
// property by CRC, with a set of reserved CRCs that are never given to a new property.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/Paths.h"
#include "core/Singleton.h"

class CProperty {
 public:
  explicit CProperty(const char* fileName);

  bool ReadFromMemory(const void* bytes, uint32_t size, const char* fileName);
  bool GetString(const char* key, std::string& out) const;
  bool GetVector(const char* key, std::vector<std::string>& out) const;
  void PutVector(const char* key, const std::vector<std::string>& values);
  void PutString(const char* key, const char* value);
  void Clear() { m_entries.clear(); }
  // Writes the file through a temporary file, then copies it into place and registers it.
  bool Save(const char* targetFileName);

  uint32_t GetCRC() const { return m_crc; }
  const char* GetFileName() const { return m_fileName.c_str(); }
  const char* GetBaseName() const { return m_fileName.c_str() + m_baseOffset; }
  const std::string& GetCRCText() const { return m_crcText; }
  // Whether the text read ended with a line break, as every whole property file does.
  bool EndsWithLineBreak() const { return m_endsWithLineBreak; }
  size_t GetEntryCount() const { return m_entries.size(); }

 private:
  std::string m_fileName;
  size_t m_baseOffset = 0;
  std::string m_crcText;
  uint32_t m_crc = 0;
  bool m_endsWithLineBreak = true;
  std::map<std::string, std::vector<std::string>> m_entries;
};

class CPropertyManager : public CSingleton<CPropertyManager> {
 public:
  CPropertyManager() = default;
  ~CPropertyManager() override;

  bool RegisterAll(const char* reserveMarker);
  bool RegisterFile(const char* path, CProperty** out = nullptr);
  bool LoadReservedCRCs(const char* path);
  bool FindByCRC(uint32_t crc, CProperty** out) const;
  void ReserveCRC(uint32_t crc) { m_reserved.insert(crc); }
  bool IsReserved(uint32_t crc) const { return m_reserved.count(crc) != 0; }
  uint32_t GetUniqueCRC(const char* text) const;
  bool Delete(uint32_t crc);
  bool DeleteByName(const char* path);
  bool CopyAndRegister(const char* target, const char* source);
  size_t GetPropertyCount() const { return m_properties.size(); }

 private:
  std::map<uint32_t, std::unique_ptr<CProperty>> m_properties;
  // Properties replaced or deleted while the manager lives: area loaders may still point at them.
  std::vector<std::unique_ptr<CProperty>> m_retired;
  std::set<uint32_t> m_reserved;
};

// Walks a disk folder of property files and registers every file found.
class CPropertyLoader : public CDir {
 public:
  explicit CPropertyLoader(CPropertyManager& manager) : m_manager(manager) {}

 protected:
  bool OnFolder(const char* filter, const char* folderPath, const char* name) override;
  bool OnFile(const char* folderPath, const char* name) override;

 private:
  CPropertyManager& m_manager;
};
