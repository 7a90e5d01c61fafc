#include "resource/GameFileDamage.h"

#include <mutex>

#include "core/ErrorLog.h"
#include "core/MappedFileBlock.h"
#include "resource/PackFiles.h"
#include "resource/PackPath.h"

namespace {

struct SDamage {
  std::mutex mutex;
  std::string first;
  bool told = false;
};

SDamage& Damage() {
  static SDamage damage;
  return damage;
}

}  // namespace

void ReportDamagedGameFile(const std::string& file) {
  // Named as the packs name it, so that two spellings of one file read as one.
  const std::string path = NormalizePackPathCopy(file.c_str());
  {
    SDamage& d = Damage();
    std::lock_guard<std::mutex> lock(d.mutex);
    if (d.first.empty()) d.first = path;
  }
  SysErrFormat("The game's file \"%s\" is missing or damaged", path.c_str());
}

void TellDamagedGameFiles() {
  SDamage& d = Damage();
  std::string path;
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    if (d.told || d.first.empty()) return;
    d.told = true;
    path = d.first;
  }
  MessageBoxLogFormat("The game's file \"%s\" is missing or damaged. Update the game to repair it.", path.c_str());
}

bool AnyGameFileDamaged() {
  SDamage& d = Damage();
  std::lock_guard<std::mutex> lock(d.mutex);
  return !d.first.empty();
}

bool ReadGameTextTable(const char* path, std::string& text) {
  text.clear();
  CMappedFileBlock block;
  if (!path || !ReadFileThroughPacks(&block, path) || block.GetSize() == 0 || !block.GetData()) {
    ReportDamagedGameFile(path ? path : "");
    return false;
  }
  text.assign(reinterpret_cast<const char*>(block.GetData()), size_t(block.GetSize()));
  if (text.back() != '\n' && text.back() != '\r') {
    SysErrFormat("%s ends in the middle of a line: it was cut short", path);
    ReportDamagedGameFile(path);
  }
  return true;
}
