// Motion lists: every line registered into a race, and the prefetch list built from the same file.
#include <cstddef>
#include <cstdint>

#include "actor/RaceDefinition.h"
#include "actor/RaceManager.h"
#include "actor/fuzz/RaceFuzzFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  race_fuzz::CFuzzFiles files("fuzz/motlist.txt", data, size);
  CRaceManager manager;
  CRaceData* race = CRaceData::New();
  manager.LoadMotionList(race, "fuzz/", "fuzz/motlist.txt");
  manager.PrefetchMotionList(1, "fuzz/motlist.txt", 1);
  CRaceData::Delete(race);
  return 0;
}
