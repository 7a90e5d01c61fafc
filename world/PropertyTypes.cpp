/*
 * Turns property files into typed records and back, with one reader and one writer for each kind
 * of map object. Every reader goes through ReadHead, which accepts a property only when its type
 * name matches, and then fetches the keys of its own kind. Every writer starts with WriteHead,
 * which empties the property before anything is put in. kTypes ties the type numbers to names and
 * extensions for all of them and for the two lookup functions.
 */
#include "world/PropertyTypes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/GroupTextParser.h"
#include "resource/Property.h"

namespace {

struct SPropertyTypeRow {
  const char* name;
  const char* extension;
};

// Indexed by EPropertyType, so the rows must keep the order of the enumerators. With two rows
// swapped, the readers of both kinds would reject their own files.
constexpr SPropertyTypeRow kTypes[PROPERTY_TYPE_MAX_NUM] = {
    {"None", ".pr"},    {"Tree", ".prt"},     {"Building", ".prb"},
    {"Effect", ".pre"}, {"Ambience", ".pra"}, {"DungeonBlock", ".prd"},
};

// Numbers are written as "%f" in at most 16 characters.
std::string FloatText(float value) {
  // Sixteen characters and the terminator; snprintf cuts off the rest. 1.5 becomes "1.500000",
  // while 1e10 loses its last two decimals and becomes "10000000000.0000".
  char text[17];
  std::snprintf(text, sizeof(text), "%f", value);
  return text;
}

// Gives no sign of malformed text, so the readers fail on a missing key but not on a bad number.
float ParseFloat(const std::string& text) { return ParseFiniteFloatOrZero(text); }

// The common head of every reader: the property names the expected type, and its name goes to the record.
bool ReadHead(const CProperty* property, uint32_t type, std::string& name) {
  if (!property) return false;
  std::string typeName;
  if (!property->GetString("PropertyType", typeName)) return false;
  std::string propertyName;
  if (!property->GetString("PropertyName", propertyName)) return false;
  // The name is handed over only after this check, so a property of another type leaves the record
  // untouched.
  if (typeName != kTypes[type].name) return false;
  name = propertyName;
  return true;
}

void WriteHead(CProperty* property, uint32_t type, const std::string& name) {
  // Clearing has to come first: keys left from an earlier use would survive beside the new ones,
  // and a later WriteHead would wipe keys already put.
  property->Clear();
  property->PutString("PropertyType", kTypes[type].name);
  property->PutString("PropertyName", name.c_str());
}

}  // namespace

uint32_t GetPropertyType(const char* typeName) {
  if (!typeName) return PROPERTY_TYPE_NONE;
  // The row index is the type number. A name that matches no row cannot be told from "None", as
  // both give 0.
  for (uint32_t i = 0; i < PROPERTY_TYPE_MAX_NUM; ++i)
    if (std::strcmp(kTypes[i].name, typeName) == 0) return i;
  return PROPERTY_TYPE_NONE;
}

const char* GetPropertyExtension(uint32_t type) {
  return type < PROPERTY_TYPE_MAX_NUM ? kTypes[type].extension : kTypes[PROPERTY_TYPE_NONE].extension;
}

// The three keys are fetched before any of them is stored. If one is missing, file name, size and
// variance keep their old values, but strName has already been replaced.
bool ReadTreeProperty(const CProperty* property, TTreeProperty& data) {
  if (!ReadHead(property, PROPERTY_TYPE_TREE, data.strName)) return false;
  std::string file, size, variance;
  if (!property->GetString("TreeFile", file)) return false;
  if (!property->GetString("TreeSize", size)) return false;
  if (!property->GetString("TreeVariance", variance)) return false;
  data.strFileName = file;
  data.fSize = ParseFloat(size);
  data.fVariance = ParseFloat(variance);
  return true;
}

bool ReadBuildingProperty(const CProperty* property, TBuildingProperty& data) {
  if (!ReadHead(property, PROPERTY_TYPE_BUILDING, data.strName)) return false;
  std::string file;
  if (!property->GetString("BuildingFile", file)) return false;
  data.strFileName = file;
  // The attribute file has no key of its own: it is derived from the building file on each read,
  // and WriteBuildingProperty does not store it.
  data.strAttributeDataFileName = GetFileNameWithoutExtension(file) + ".mdatr";
  std::string shadow;
  // An optional key: when it is absent the flag is false and the read still succeeds.
  data.isShadowFlag = property->GetString("ShadowFlag", shadow) && ParseDecimalSaturated(shadow) != 0;
  return true;
}

bool ReadEffectProperty(const CProperty* property, TEffectProperty& data) {
  if (!ReadHead(property, PROPERTY_TYPE_EFFECT, data.strName)) return false;
  std::string file;
  if (!property->GetString("EffectFile", file)) return false;
  data.strFileName = file;
  return true;
}

bool ReadAmbienceProperty(const CProperty* property, TAmbienceProperty& data) {
  if (!ReadHead(property, PROPERTY_TYPE_AMBIENCE, data.strName)) return false;
  std::string playType, interval, variation;
  if (!property->GetString("PlayType", playType)) return false;
  if (!property->GetString("PlayInterval", interval)) return false;
  if (!property->GetString("PlayIntervalVariation", variation)) return false;
  data.strPlayType = playType;
  data.fPlayInterval = ParseFloat(interval);
  data.fPlayIntervalVariation = ParseFloat(variation);
  std::string percentage;
  // Also optional, with 0 when absent; the three play keys above are required.
  data.fMaxVolumeAreaPercentage =
      property->GetString("MaxVolumeAreaPercentage", percentage) ? ParseFloat(percentage) : 0.0f;
  // The sound list is read last and decides the result, so a false return here comes with the
  // other fields already filled.
  return property->GetVector("AmbienceSoundVector", data.AmbienceSoundVector);
}

bool ReadDungeonBlockProperty(const CProperty* property, TDungeonBlockProperty& data) {
  if (!ReadHead(property, PROPERTY_TYPE_DUNGEON_BLOCK, data.strName)) return false;
  std::string file;
  if (!property->GetString("DungeonBlockFile", file)) return false;
  data.strFileName = file;
  // Derived from the block file in the same way as for buildings.
  data.strAttributeDataFileName = GetFileNameWithoutExtension(file) + ".mdatr";
  return true;
}

void WriteTreeProperty(const TTreeProperty& data, CProperty* property) {
  WriteHead(property, PROPERTY_TYPE_TREE, data.strName);
  property->PutString("TreeFile", data.strFileName.c_str());
  property->PutString("TreeSize", FloatText(data.fSize).c_str());
  property->PutString("TreeVariance", FloatText(data.fVariance).c_str());
}

void WriteBuildingProperty(const TBuildingProperty& data, CProperty* property) {
  WriteHead(property, PROPERTY_TYPE_BUILDING, data.strName);
  property->PutString("BuildingFile", data.strFileName.c_str());
  // Written as "1" or "0", which ReadBuildingProperty turns back into the flag.
  property->PutString("ShadowFlag", std::to_string(data.isShadowFlag ? 1 : 0).c_str());
}

void WriteEffectProperty(const TEffectProperty& data, CProperty* property) {
  WriteHead(property, PROPERTY_TYPE_EFFECT, data.strName);
  property->PutString("EffectFile", data.strFileName.c_str());
}

void WriteAmbienceProperty(const TAmbienceProperty& data, CProperty* property) {
  WriteHead(property, PROPERTY_TYPE_AMBIENCE, data.strName);
  property->PutString("PlayType", data.strPlayType.c_str());
  property->PutString("PlayInterval", FloatText(data.fPlayInterval).c_str());
  property->PutString("PlayIntervalVariation", FloatText(data.fPlayIntervalVariation).c_str());
  // Written even when it is 0, although the reader can do without it.
  property->PutString("MaxVolumeAreaPercentage", FloatText(data.fMaxVolumeAreaPercentage).c_str());
  property->PutVector("AmbienceSoundVector", data.AmbienceSoundVector);
}

void WriteDungeonBlockProperty(const TDungeonBlockProperty& data, CProperty* property) {
  WriteHead(property, PROPERTY_TYPE_DUNGEON_BLOCK, data.strName);
  property->PutString("DungeonBlockFile", data.strFileName.c_str());
}
