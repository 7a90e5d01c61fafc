#include "resource/GameFileDamage.h"

#include <mutex>

#include "core/ErrorLog.h"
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
