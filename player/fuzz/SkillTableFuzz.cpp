// The locale's skill table, over descriptions that define skills 1 to 3 (skill 1 has its own formula
// rebuild) with affect entries.
#include "player/fuzz/SkillFuzzFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CPythonSkill& skills = skillfuzz::Skills();
  skills.ClearSkillTable();
  std::string& desc = skillfuzz::Files()["fuzz/skilldesc.txt"];
  if (desc.empty()) {
    for (const char* index : {"1", "2", "3"}) {
      desc += std::string(index) +
              "\tWARRIOR\tname\t\t\tdesc\t\t\t\t\tNEED_TARGET\tSWORD\ticon\t10\t2\t1\t1\t"
              "%.0f-%.0f %d\tlv\tlv*2\t%s\tk\t\t\t\t\t10\t20\n";
    }
  }
  skills.RegisterSkillDesc("fuzz/SkillDesc.txt");
  skillfuzz::Files()["fuzz/skilltable.txt"].assign(reinterpret_cast<const char*>(data), size);
  skills.RegisterSkillTable("fuzz/SkillTable.txt", size % 2 == 0);
  skillfuzz::UseEveryRecord(skills);
  return 0;
}
