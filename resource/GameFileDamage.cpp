#include "resource/GameFileDamage.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "core/ErrorLog.h"
#include "core/MappedFileBlock.h"
#include "resource/PackFiles.h"
#include "resource/PackPath.h"

namespace {

// The names kept to tell the player of: the installation's files are far fewer, but a name may come from
// a server's number (an item's icon, a race's motions), and what a server sends must not grow this. The
// error log names every one.
constexpr size_t kKeptFiles = 256;
// The files a box lists, and a line in the game names: more would not fit the screen or the line.
constexpr size_t kBoxFiles = 20;
constexpr size_t kLineFiles = 3;

struct SDamage {
  std::mutex mutex;
  std::vector<std::string> files;  // distinct, in the order reported
  // 1 once a file past the kept ones was reported: a file reported again and again (a picture looked for
  // every frame) could not be told apart from a new one.
  size_t unkept = 0;
  // What the player has been told of: the first `toldFiles` files and `toldUnkept` of the reports past them.
  size_t toldFiles = 0, toldUnkept = 0;
  // What the game could not show, for it is not asked to again until more is reported.
  size_t triedFiles = 0, triedUnkept = 0;
};

SDamage& Damage() {
  static SDamage damage;
  return damage;
}

// The files not told yet, taken under the lock.
struct SUntold {
  std::vector<std::string> files;
  size_t unkept = 0;
  size_t throughFiles = 0, throughUnkept = 0;
  bool Empty() const { return files.empty() && unkept == 0; }
};

SUntold Untold(SDamage& d) {
  SUntold untold;
  untold.files.assign(d.files.begin() + std::ptrdiff_t(d.toldFiles), d.files.end());
  untold.unkept = d.unkept - d.toldUnkept;
  untold.throughFiles = d.files.size();
  untold.throughUnkept = d.unkept;
  return untold;
}

void MarkTold(const SUntold& untold) {
  SDamage& d = Damage();
  std::lock_guard<std::mutex> lock(d.mutex);
  d.toldFiles = std::max(d.toldFiles, untold.throughFiles);
  d.toldUnkept = std::max(d.toldUnkept, untold.throughUnkept);
}

// "a, b, c", the rest counted, or "and more" when some were not kept.
std::string Listed(const SUntold& untold, size_t shown, const char* separator, const char* beforeRest) {
  std::string text;
  const size_t named = std::min(shown, untold.files.size());
  for (size_t i = 0; i < named; ++i) text += (i ? separator : "") + untold.files[i];
  const size_t rest = untold.files.size() - named;
  if (untold.unkept > 0)
    text += std::string(beforeRest) + "more, each named in syserr.txt";
  else if (rest > 0)
    text += std::string(beforeRest) + std::to_string(rest) + " more, each named in syserr.txt";
  return text;
}

bool One(const SUntold& untold) { return untold.files.size() == 1 && untold.unkept == 0; }

}  // namespace

void ReportDamagedGameFile(const std::string& file) {
  // Named as the packs name it, so that two spellings of one file read as one.
  const std::string path = NormalizePackPathCopy(file.c_str());
  {
    SDamage& d = Damage();
    std::lock_guard<std::mutex> lock(d.mutex);
    if (std::find(d.files.begin(), d.files.end(), path) == d.files.end()) {
      if (d.files.size() < kKeptFiles)
        d.files.push_back(path);
      else
        d.unkept = 1;
    }
  }
  SysErrFormat("The game's file \"%s\" is missing or damaged", path.c_str());
}

void TellDamagedGameFiles(void* owner) {
  SUntold untold;
  {
    SDamage& d = Damage();
    std::lock_guard<std::mutex> lock(d.mutex);
    untold = Untold(d);
  }
  if (untold.Empty()) return;
  std::string text = One(untold) ? "This file of the game is missing or damaged:\n\n"
                                 : "These files of the game are missing or damaged:\n\n";
  text += Listed(untold, kBoxFiles, "\n", "\nand ");
  text += One(untold) ? "\n\nUpdate the game to repair it." : "\n\nUpdate the game to repair them.";
  // Told before the box is shown: a file reported while it waits is told of next time.
  MarkTold(untold);
  MessageBoxLog(text.c_str(), kDamagedGameFilesCaption, owner);
}

void TellDamagedGameFilesInTheGame(const std::function<bool(const std::string& line)>& tell) {
  SUntold untold;
  {
    SDamage& d = Damage();
    std::lock_guard<std::mutex> lock(d.mutex);
    untold = Untold(d);
    if (untold.Empty() || (d.triedFiles == untold.throughFiles && d.triedUnkept == untold.throughUnkept))
      return;
    d.triedFiles = untold.throughFiles;
    d.triedUnkept = untold.throughUnkept;
  }
  const std::string line =
      One(untold)
          ? "A file of the game is missing or damaged: " + untold.files[0] + ". Update the game to repair it."
          : "Files of the game are missing or damaged: " + Listed(untold, kLineFiles, ", ", " and ") +
                ". Update the game to repair them.";
  if (tell(line)) MarkTold(untold);
}

bool AnyGameFileDamaged() {
  SDamage& d = Damage();
  std::lock_guard<std::mutex> lock(d.mutex);
  return !d.files.empty();
}

void ForgetDamagedGameFilesForTest() {
  SDamage& d = Damage();
  std::lock_guard<std::mutex> lock(d.mutex);
  d.files.clear();
  d.unkept = d.toldFiles = d.toldUnkept = d.triedFiles = d.triedUnkept = 0;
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
