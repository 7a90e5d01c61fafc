// Race scripts (".msm"), then the queries an actor makes of the race they built.
#include <cstddef>
#include <cstdint>

#include "actor/RaceDefinition.h"
#include "actor/fuzz/RaceFuzzFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  race_fuzz::CFuzzFiles files("fuzz/race.msm", data, size);
  CRaceData* race = CRaceData::New();
  race->LoadRaceData("fuzz/race.msm");
  for (uint32_t index = 0; index < 4; ++index) {
    race->GetShapeDataPointer(index);
    race->GetSmokeEffectID(index);
  }
  const NRaceData::SAttachingData* attaching = nullptr;
  for (uint32_t i = 0; race->GetAttachingDataPointer(i, &attaching); ++i) {
  }
  CRaceData::Delete(race);
  return 0;
}
