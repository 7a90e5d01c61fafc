// Reads arbitrary bytes as the property file of a placed object, then places one object of it in an area.
#include "world/PropertyTypes.h"
#include "world/fuzz/AreaFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  static world_fuzz::CAreaFuzz fuzz("property/fuzz.pr");
  fuzz.Files().Set(bytes, size);
  // The input's property is kept by a manager of its own, the one the area finds while the input runs,
  // and goes with it. Deleting it from a lasting manager would remove its file from the disk and append
  // its CRC to "property/reserve" for every input, as the map tools that delete a property want.
  CPropertyManager properties;
  CProperty* property = nullptr;
  if (!properties.RegisterFile("property/fuzz.pr", &property)) return 0;
  TTreeProperty tree;
  TBuildingProperty building;
  TEffectProperty effect;
  TAmbienceProperty ambience;
  TDungeonBlockProperty block;
  ReadTreeProperty(property, tree);
  ReadBuildingProperty(property, building);
  ReadEffectProperty(property, effect);
  ReadAmbienceProperty(property, ambience);
  ReadDungeonBlockProperty(property, block);
  const std::string crc = std::to_string(property->GetCRC());
  fuzz.Files().Add("cell/areadata.txt",
                   "AreaDataFile\nObjectCount 1\nObject000 0 0 0 " + crc + " 0#0#90 10\n");
  fuzz.Files().Add("cell/areaambiencedata.txt",
                   "AreaAmbienceDataFile\nObjectCount 1\nObject000 0 0 0 " + crc + " 1000 0.5\n");
  const std::string bytesCopy(reinterpret_cast<const char*>(bytes), size);
  fuzz.Run(reinterpret_cast<const uint8_t*>(bytesCopy.data()), bytesCopy.size());
  return 0;
}
