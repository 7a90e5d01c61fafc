// Arbitrary bytes as the player's settings file, the interface state file and the locale file. Loading
// never fails towards the caller, every loaded value lies in its range, and what is written back reads
// back to the same file.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "UserInterface/Locale.h"
#include "UserInterface/PythonSystem.h"

namespace {

class FixedDisplay : public IDisplayInfo {
 public:
  bool GetCurrentMode(SDisplayMode* out) override {
    *out = {1920, 1080, 32, 60};
    return true;
  }
  bool GetMode(int32_t, SDisplayMode*) override { return false; }
  SDisplayRect GetScreen() override { return {0, 0, 1920, 1080}; }
  SDisplayRect GetWorkArea() override { return {0, 0, 1920, 1040}; }
};

std::string Slurp(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void Write(const char* path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

}  // namespace

// The files are read from the working folder: each input runs in a folder of its own and the caller's
// folder is restored afterwards, so relative corpus paths keep working.
int RunInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::filesystem::path folder = [] {
    std::string path = (std::filesystem::temp_directory_path() / "qv-settings-fuzz-XXXXXX").string();
    if (!::mkdtemp(path.data())) std::abort();
    std::filesystem::create_directories(std::filesystem::path(path) / "configs");
    return std::filesystem::path(path);
  }();
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  const int result = RunInput(data, size);
  std::filesystem::current_path(previous);
  return result;
}

int RunInput(const uint8_t* data, size_t size) {
  Write("configs/client", data, size);
  Write("interface.cfg", data, size);
  Write("locale.cfg", data, size);
  Locale_LoadConfig("locale.cfg");
  if (std::string(Locale_GetPath()).size() > 255) std::abort();

  FixedDisplay display;
  std::string written;
  {
    CPythonSystem system(&display);
    const auto& c = system.GetConfig();
    if (c.shadowType < 0 || c.shadowType > 3 || c.shadowQuality < 0 || c.shadowQuality > 3 || c.shadowLevel < 0 ||
        c.shadowLevel > 5 || c.shadowDistance < 2000 || c.shadowDistance > 15000 || c.shadowDistance % 500 != 0 ||
        c.musicVolume > 100 || c.soundVolume > 100 || c.fieldMusic[sizeof c.fieldMusic - 1] != '\0' ||
        c.saveID[sizeof c.saveID - 1] != '\0')
      std::abort();
    if (!system.SaveConfig()) return 0;
    written = Slurp("configs/client");
  }
  CPythonSystem again(&display);
  if (again.SaveConfig() && Slurp("configs/client") != written) std::abort();
  return 0;
}
