// Motion scripts (".msa") with their event records, then every event written back by its writer.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "actor/RaceMotionData.h"
#include "actor/fuzz/RaceFuzzFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  race_fuzz::CFuzzFiles files("fuzz/motion.msa", data, size);
  CRaceMotionData* motion = CRaceMotionData::New();
  if (motion->LoadMotionData("fuzz/motion.msa")) {
    FILE* sink = std::fopen("/dev/null", "w");
    for (uint32_t i = 0; i < motion->GetMotionEventDataCount(); ++i) {
      const NMotionEvent::SMotionEventData* event = nullptr;
      if (sink && motion->GetMotionEventDataPointer(i, &event)) event->Save(sink, 1);
    }
    if (sink) std::fclose(sink);
  }
  CRaceMotionData::Delete(motion);
  return 0;
}
