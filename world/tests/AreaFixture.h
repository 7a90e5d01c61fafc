#pragma once
// A cell folder served from memory with properties registered by CRC, model and attribute files made by
// the writers, a forest, an effect manager with a clock moved by hand, and a sound player that records
// what the ambience emitters ask of it.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "actor/AttributeData.h"
#include "actor/ModelInstance.h"
#include "actor/ModelRenderer.h"
#include "actor/ModelThing.h"
#include "actor/ThingInstance.h"
#include "actor/tests/fixture/ModelFixture.h"
#include "effect/EffectManager.h"
#include "effect/tests/EffectTestSupport.h"
#include "render/LightManager.h"
#include "resource/Property.h"
#include "resource/ResourceManager.h"
#include "tree/forest/SpeedTreeForest.h"
#include "world/Area.h"
#include "world/tests/WorldTestSupport.h"

namespace world_test {

class CRecordingAmbienceSounds : public IAreaSoundPlayer {
 public:
  struct SPlay {
    std::string file;
    int32_t loopCount;
  };
  int32_t PlayAmbienceSound3D(float, float, float, const char* fileName, int32_t loopCount) override {
    plays.push_back({fileName, loopCount});
    return next++;
  }
  void SetSoundInstanceVolume(int32_t index, float volume) override { volumes.push_back({index, volume}); }
  void StopSoundInstance(int32_t index) override { stops.push_back(index); }

  std::vector<SPlay> plays;
  std::vector<std::pair<int32_t, float>> volumes;
  std::vector<int32_t> stops;
  int32_t next = 1;
};

// Plain property keys as a property file holds them.
using PropertyKeys = std::vector<std::pair<std::string, std::vector<std::string>>>;

inline PropertyKeys BuildingKeys(const std::string& file, bool shadow = false) {
  return {{"PropertyType", {"Building"}},
          {"PropertyName", {"b"}},
          {"BuildingFile", {file}},
          {"ShadowFlag", {shadow ? "1" : "0"}}};
}
inline PropertyKeys EffectKeys(const std::string& file) {
  return {{"PropertyType", {"Effect"}}, {"PropertyName", {"e"}}, {"EffectFile", {file}}};
}
inline PropertyKeys AmbienceKeys(const std::string& playType, float interval = 0.0f,
                                 const std::string& sound = "a.wav") {
  return {{"PropertyType", {"Ambience"}},   {"PropertyName", {"a"}},
          {"PlayType", {playType}},         {"PlayInterval", {std::to_string(interval)}},
          {"PlayIntervalVariation", {"0"}}, {"AmbienceSoundVector", {sound}}};
}
inline PropertyKeys NoneKeys() { return {{"PropertyType", {"None"}}, {"PropertyName", {"n"}}}; }

// A model file of quads, one model per span of x, each quad standing from z 0 to 100 at y 0.
std::vector<uint8_t> QuadModelsFile(const std::vector<std::pair<float, float>>& spans);

class CAreaFixture : public ::testing::Test {
 protected:
  CAreaFixture();
  ~CAreaFixture() override;

  void AddProperty(uint32_t crc, const PropertyKeys& keys);
  void AddFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    files.Add(path, std::string(bytes.begin(), bytes.end()));
  }
  // The cell folder "cell/" with the given files (empty: the file is missing) loaded into a new area.
  CArea* LoadArea(const std::string& areaData, const std::string& ambienceData = "");
  static std::string AreaFile(const std::vector<std::string>& objectLines, int count = -1);
  static std::string AmbienceFile(const std::vector<std::string>& objectLines);
  // The kind of the object in slot i (-1 for an empty slot).
  static int KindOf(const CArea& area, uint32_t slot);

  CWorldFiles files;
  CPropertyManager properties;
  CSpeedTreeForestBgfx forest;
  CLightManager lights;
  CTestEffectClock clock;
  CEffectManager effects;
  model_fixture::CCpuMeshRenderer renderer;
  CRecordingAmbienceSounds sounds;
  float now = 0.0f;
  std::vector<CArea*> areas;
};

}  // namespace world_test
