#pragma once
// Records that race scripts and motion scripts share: collision spheres, effects and objects attached to
// bones, and the attack data of attacking motions. The readers fill them from the group a text loader
// stands on; the writers print them back in the layout the readers accept.
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/MathHelpers.h"
#include "core/Pool.h"

class CTextFileLoader;

namespace NRaceData {

enum : uint32_t {
  ATTACHING_DATA_TYPE_NONE = 0,
  ATTACHING_DATA_TYPE_COLLISION_DATA = 1,
  ATTACHING_DATA_TYPE_EFFECT = 2,
  ATTACHING_DATA_TYPE_OBJECT = 3,
};

struct SSphereData {
  Vector3 position;
  float radius = 0.0f;
};

struct SCollisionData {
  virtual ~SCollisionData() = default;
  uint32_t collisionType = 0;
  std::vector<SSphereData> sphereData;
};

struct SAttachingEffectData {
  virtual ~SAttachingEffectData() = default;
  std::string effectScriptName;
  Vector3 position;
  Vector3 rotation;
};

struct SAttachingObjectData {
  virtual ~SAttachingObjectData() = default;
  std::string objectScriptName;
};

// The pointed-to records belong to the pools below, not to this record.
struct SAttachingData {
  uint32_t dataType = ATTACHING_DATA_TYPE_NONE;
  uint32_t isAttaching = 0;
  uint32_t attachingModelIndex = 0;
  std::string attachingBoneName;
  SCollisionData* collisionData = nullptr;
  SAttachingEffectData* effectData = nullptr;
  SAttachingObjectData* objectData = nullptr;
};

struct SAttackData {
  uint32_t attackType = 0;
  uint32_t iHittingType = 0;
  float invisibleTime = 0.0f;
  float externalForce = 0.0f;
  float stiffenTime = 0.0f;
  uint32_t hitLimitCount = 0;
};

// Two points of a weapon in the attacker's frame at one moment; the hit test sweeps from the previous
// point towards the current one.
struct SHitPosition {
  Vector3 currentPosition;
  Vector3 lastPosition;
};

struct SHitData {
  float attackingStartTime = 0.0f;
  float attackingEndTime = 0.0f;
  float weaponLength = 0.0f;
  std::string attackingBone;
  std::map<float, SHitPosition> hitPositions;  // by time, ascending
};

struct SMotionAttackData : SAttackData {
  uint32_t motionType = 0;
  std::vector<SHitData> hitData;
};

// Readers: the loader stands on the block's group. False at the first missing required key, leaving what
// was read before it.
bool LoadAttackData(CTextFileLoader& loader, SAttackData& data);
bool LoadMotionAttackData(CTextFileLoader& loader, SMotionAttackData& data);
bool LoadHitData(CTextFileLoader& loader, SHitData& data);
bool LoadCollisionData(CTextFileLoader& loader, SCollisionData& data);
// Registers the effect script with the effect manager when one exists.
bool LoadAttachingEffectData(CTextFileLoader& loader, SAttachingEffectData& data);
bool LoadAttachingObjectData(CTextFileLoader& loader, SAttachingObjectData& data);
bool LoadAttachingData(CTextFileLoader& loader, std::vector<SAttachingData>& records);

// Writers, four blanks per indent level.
void SaveAttackData(FILE* file, int indent, const SAttackData& data);
void SaveMotionAttackData(FILE* file, int indent, const SMotionAttackData& data);
void SaveCollisionData(FILE* file, int indent, const SCollisionData& data);
void SaveAttachingEffectData(FILE* file, int indent, const SAttachingEffectData& data);
void SaveAttachingObjectData(FILE* file, int indent, const SAttachingObjectData& data);
void SaveAttachingData(FILE* file, int indent, const std::vector<SAttachingData>& records);

// Every record the readers take for attaching data comes from these pools and stays in use until
// ClearPools deletes them all at shutdown.
extern CDynamicPool<SCollisionData> g_collisionDataPool;
extern CDynamicPool<SAttachingEffectData> g_attachingEffectDataPool;
extern CDynamicPool<SAttachingObjectData> g_attachingObjectDataPool;
void ClearPools();

}  // namespace NRaceData
