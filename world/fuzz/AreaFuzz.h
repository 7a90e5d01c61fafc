/*
 * Takes an area through its whole life for each input: load, three frames of movement and sound,
 * portals, effects and deletion. The constructor prepares what stays the same between inputs,
 * namely the property files, the sound player and the clock, and Run replaces only the fuzzed
 * file. CArea is handed pointers into this object, so the object has to outlive every use of
 * areas; the fuzz targets hold it in a static.
 */
#pragma once
// A cell folder with one fuzzed file and a few registered properties, loaded into an area that is then
// streamed, refreshed under portals and played as the player would.
#include <string>

#include "resource/Property.h"
#include "tools/mapwriter/MapWriter.h"
#include "world/Area.h"
#include "world/fuzz/FuzzFiles.h"

namespace world_fuzz {

// Plays nothing, but successive calls return 0, 1, 2 and so on, so the area gets distinct instance
// numbers to work with.
class CSilentSounds : public IAreaSoundPlayer {
 public:
  int32_t PlayAmbienceSound3D(float, float, float, const char*, int32_t) override { return next++; }
  void SetSoundInstanceVolume(int32_t, float) override {}
  void StopSoundInstance(int32_t) override {}
  int32_t next = 0;
};

class CAreaFuzz {
 public:
  explicit CAreaFuzz(const std::string& fuzzedPath) : m_files(fuzzedPath) {
    // One property without content, one ambience for each of the play types ONCE, LOOP and STEP,
    // and one building, so that a fuzzed file can refer to different kinds.
    const mapwriter::SPropertyFile properties[] = {
        {"none.pr", 1, {{"PropertyType", {"None"}}, {"PropertyName", {"n"}}}},
        {"once.pra",
         2,
         {{"PropertyType", {"Ambience"}},
          {"PropertyName", {"a"}},
          {"PlayType", {"ONCE"}},
          {"PlayInterval", {"1"}},
          {"PlayIntervalVariation", {"1"}},
          {"AmbienceSoundVector", {"a.wav"}}}},
        {"loop.pra",
         3,
         {{"PropertyType", {"Ambience"}},
          {"PropertyName", {"a"}},
          {"PlayType", {"LOOP"}},
          {"PlayInterval", {"0"}},
          {"PlayIntervalVariation", {"0"}},
          {"MaxVolumeAreaPercentage", {"0.5"}},
          {"AmbienceSoundVector", {"b.wav"}}}},
        {"step.pra",
         4,
         {{"PropertyType", {"Ambience"}},
          {"PropertyName", {"a"}},
          {"PlayType", {"STEP"}},
          {"PlayInterval", {"2"}},
          {"PlayIntervalVariation", {"0"}},
          {"AmbienceSoundVector", {"c.wav"}}}},
        {"house.prb",
         5,
         {{"PropertyType", {"Building"}}, {"PropertyName", {"b"}}, {"BuildingFile", {"house.gr2"}}}},
    };
    for (const mapwriter::SPropertyFile& property : properties) {
      const std::string path = "property/" + property.name;
      m_files.Add(path, mapwriter::PropertyFileText(property));
      m_properties.RegisterFile(path.c_str());
    }
    CArea::SetSoundPlayer(&m_sounds);
    // The clock reads m_now through this, so it follows the steps Run makes.
    CArea::SetClock([this] { return m_now; });
  }

  CFuzzFiles& Files() { return m_files; }
  CPropertyManager& Properties() { return m_properties; }

  void Run(const uint8_t* bytes, size_t size) {
    m_files.Set(bytes, size);
    CArea* area = CArea::New();
    area->Load("cell/");
    for (int frame = 0; frame < 3; ++frame) {
      // Time is not reset between inputs: the first run sees 1.5, 3 and 4.5, the next goes on from
      // 6. The positions do start again, at 0, 4000 and 8000 for Update.
      m_now += 1.5f;
      area->Update(float(frame) * 4000.0f, 0.0f, 3000.0f);
      area->UpdateAmbience(float(frame) * 500.0f, 0.0f, 0.0f);
    }
    area->EnablePortal(1);
    area->AddShowingPortalID(1);
    area->RefreshPortal();
    area->RenderEffect();
    CArea::Delete(area);
    // As at a map's unload: nothing pooled outlives the input.
    CArea::ReleaseAllInstances();
  }

 private:
  CFuzzFiles m_files;
  CPropertyManager m_properties;
  CSilentSounds m_sounds;
  float m_now = 0.0f;
};

}  // namespace world_fuzz
