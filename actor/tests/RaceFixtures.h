#pragma once
// Race folders held in memory: text files by pack path, a resource manager whose background loads run
// when the test says so, model, texture and attribute files that load from any bytes, and an effect
// manager for the effects race and motion scripts register.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "actor/RaceDefinition.h"
#include "actor/RaceMotionData.h"
#include "core/GroupTextParser.h"
#include "effect/EffectManager.h"
#include "resource/tests/ResourceTestSupport.h"

namespace actor_test {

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
