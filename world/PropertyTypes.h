#pragma once
// The kinds of objects placed on a map (trees, buildings, effects, ambience sounds, dungeon blocks), the
// keys a property file of each kind holds and the records the areas build from them.
#include <cstdint>
#include <string>
#include <vector>

#include "core/Angle.h"  // GetFileNameWithoutExtension

class CProperty;

enum EPropertyType : uint32_t {
  PROPERTY_TYPE_NONE = 0,
  PROPERTY_TYPE_TREE = 1,
  PROPERTY_TYPE_BUILDING = 2,
  PROPERTY_TYPE_EFFECT = 3,
  PROPERTY_TYPE_AMBIENCE = 4,
  PROPERTY_TYPE_DUNGEON_BLOCK = 5,
  PROPERTY_TYPE_MAX_NUM = 6,
};

struct TTreeProperty {
  std::string strName;
  std::string strFileName;
  float fSize = 0.0f;
  float fVariance = 0.0f;
};

struct TBuildingProperty {
  std::string strName;
  std::string strFileName;
  std::string strAttributeDataFileName;
  bool isShadowFlag = false;
};

struct TEffectProperty {
  std::string strName;
  std::string strFileName;
};

struct TAmbienceProperty {
  std::string strName;
  std::string strPlayType;
  float fPlayInterval = 0.0f;
  float fPlayIntervalVariation = 0.0f;
  float fMaxVolumeAreaPercentage = 0.0f;
  std::vector<std::string> AmbienceSoundVector;
};

struct TDungeonBlockProperty {
  std::string strName;
  std::string strFileName;
  std::string strAttributeDataFileName;
};

// The type number of an exact type name ("Tree", "Building", ...); 0 for any other text.
uint32_t GetPropertyType(const char* typeName);
// ".prt", ".prb", ...; ".pr" for "None" and for numbers past the last type.
const char* GetPropertyExtension(uint32_t type);

bool ReadTreeProperty(const CProperty* property, TTreeProperty& data);
bool ReadBuildingProperty(const CProperty* property, TBuildingProperty& data);
bool ReadEffectProperty(const CProperty* property, TEffectProperty& data);
bool ReadAmbienceProperty(const CProperty* property, TAmbienceProperty& data);
bool ReadDungeonBlockProperty(const CProperty* property, TDungeonBlockProperty& data);

void WriteTreeProperty(const TTreeProperty& data, CProperty* property);
void WriteBuildingProperty(const TBuildingProperty& data, CProperty* property);
void WriteEffectProperty(const TEffectProperty& data, CProperty* property);
void WriteAmbienceProperty(const TAmbienceProperty& data, CProperty* property);
void WriteDungeonBlockProperty(const TDungeonBlockProperty& data, CProperty* property);
