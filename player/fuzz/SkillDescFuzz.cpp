// The locale's skill descriptions.
#include "player/fuzz/SkillFuzzFiles.h"

// Loads the input as the skill description file into an emptied table, so records of earlier
// inputs cannot affect this run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CPythonSkill& skills = skillfuzz::Skills();
  skills.ClearSkillTable();
  skillfuzz::Files()["fuzz/skilldesc.txt"].assign(reinterpret_cast<const char*>(data), size);
  skills.RegisterSkillDesc("fuzz/SkillDesc.txt");
  skillfuzz::UseEveryRecord(skills);
  return 0;
}
