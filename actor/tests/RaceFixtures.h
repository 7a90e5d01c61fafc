#pragma once
// Race folders held in memory: text files by pack path, a resource manager whose background loads run
// when the test says so, model, texture and attribute files that load from any bytes, and an effect
// manager for the effects race and motion scripts register.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "actor/RaceDefinition.h"
#include "actor/RaceMotionData.h"
#include "core/GroupTextParser.h"
#include "effect/EffectManager.h"
#include "resource/tests/ResourceTestSupport.h"
#include "tests/TestPaths.h"

namespace actor_test {

// What a writer puts into a file, read back as text.
inline std::string Printed(const std::function<void(FILE*)>& write) {
  FILE* file = std::tmpfile();
  write(file);
  std::string text(size_t(std::ftell(file)), '\0');
  std::rewind(file);
  text.resize(std::fread(text.data(), 1, text.size(), file));
  std::fclose(file);
  return text;
}

// An effect script the effect manager accepts.
inline const char* kPlainEffect = "BoundingSphereRadius 10\n";

class CRaceFiles : public restest::CResourceFixture {
 public:
  CRaceFiles() {
    for (const char* extension : {"gr2", "dds", "png", "mdatr"})
      manager->RegisterFactory(extension, [](const char* path) -> CResource* { return new restest::CTestResource(path); });
  }
  ~CRaceFiles() { effects.Destroy(); }

  // The path as a script names it ("d:/drel work/..." or relative); kept under its pack path.
  void Add(const std::string& path, const std::string& text) { files[NormalizePackPathCopy(path.c_str())] = text; }

  // Hands every queued request to the loader and finishes it, until nothing is left waiting.
  void Settle() {
    manager->SetLoadingMode(1);
    for (int round = 0; round < 64; ++round) {
      manager->PumpBackgroundLoads();
      if (loader.requested.empty() && loader.finished.empty() && !manager->HasPendingAtPriority(0)) break;
      loader.Complete();
    }
    manager->SetLoadingMode(0);
  }

  CEffectManager effects;
};

// The sample installation's race folder as it stands in the repository, served where the installation
// puts it: its scripts under the asset root's "npc/", its sound scripts under "sound/npc/".
inline void AddSampleRaceFolder(CRaceFiles& files, const std::string& race) {
  const std::filesystem::path folder = std::filesystem::path(QV_SAMPLE_RACE_DIR) / race;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string name = entry.path().filename().string();
    const bool sound = entry.path().extension() == ".mss";
    files.Add((sound ? "sound/npc/" : "d:/drel work/npc/") + race + "/" + name, text.str());
  }
}

// Captures the error-log lines written while it lives (the log goes to stderr in tests).
class CErrorLines {
 public:
  CErrorLines() { testing::internal::CaptureStderr(); }
  std::string Take() {
    if (m_taken) return m_text;
    m_taken = true;
    m_text = testing::internal::GetCapturedStderr();
    return m_text;
  }
  ~CErrorLines() { Take(); }
  bool Has(const std::string& text) { return Take().find(text) != std::string::npos; }

 private:
  bool m_taken = false;
  std::string m_text;
};

}  // namespace actor_test
