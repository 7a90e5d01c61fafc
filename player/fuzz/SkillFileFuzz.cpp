// A per-skill description file.
#include "player/fuzz/SkillFuzzFiles.h"

// Registers the input as the file of skill 5 in an emptied table, then uses whatever records that
// left, even after a failure.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CPythonSkill& skills = skillfuzz::Skills();
  skills.ClearSkillTable();
  skillfuzz::Files()["fuzz/skill.txt"].assign(reinterpret_cast<const char*>(data), size);
  bool added = false;
  skills.RegisterSkill(5, "fuzz/skill.txt", &added);
  skillfuzz::UseEveryRecord(skills);
  return 0;
}
