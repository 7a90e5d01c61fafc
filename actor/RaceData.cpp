/*
 * Loads and saves the attack, collision and attachment blocks of text scripts. The loaders work on
 * the loader's current group, step into child groups for repeated entries and report a missing
 * required key or damaged value with false, leaving the output partly filled. Attachment records
 * point to payload objects taken from three shared pools, which ClearPools empties together. The
 * savers print the same keys and number their groups from 00, so the two sides have to change
 * together.
 */
#include "actor/RaceData.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/ErrorLog.h"
#include "core/GroupTextParser.h"
#include "core/SafeNumbers.h"
#include "effect/EffectManager.h"
#include "effect/PhysicsObject.h"

namespace NRaceData {

// Payloads of attachment records come from these pools, one pool for each kind. The loaders below
// acquire objects but hand none back singly.
CDynamicPool<SCollisionData> g_collisionDataPool;
CDynamicPool<SAttachingEffectData> g_attachingEffectDataPool;
CDynamicPool<SAttachingObjectData> g_attachingObjectDataPool;

namespace {

// Leaves value alone on failure; callers with an optional vector set their own default.
bool ReadVector3(const CTextFileLoader& loader, const char* key, Vector3& value) {
  float xyz[3];
  if (!loader.ReadTokenVec3(key, xyz)) return false;
  value = {xyz[0], xyz[1], xyz[2]};
  return true;
}

// A count read from the file sizes a vector only up to the groups that could hold its entries: every
// entry needs a child group of its own, so a larger count fails at a missing group anyway, and a
// damaged count never allocates more than the file holds.
size_t ReachableCount(const CTextFileLoader& loader, uint32_t count) {
  // With a count of 1000 and 3 child groups this gives 3, and the calling loop then fails at index
  // 3 instead of running past its vector.
  return std::min<size_t>(count, loader.CountChildren());
}

// The largest push force an attack takes: a push runs at most CPhysicsObject::kMaxSteps steps, each
// no longer than the force, so the victim stays within the world's bound.
constexpr float kMaxExternalForce = float(kWorldCoordinateLimit / CPhysicsObject::kMaxSteps);

}  // namespace

// Fields are written as they are read, so a false return leaves the earlier ones changed. The
// attack type and the hit limit are optional and become 0; the other four keys are required.
bool LoadAttackData(CTextFileLoader& loader, SAttackData& data) {
  if (!loader.ReadTokenUInt("attacktype", data.attackType)) data.attackType = 0;
  if (!loader.ReadTokenUInt("hittingtype", data.iHittingType)) return false;
  if (!loader.ReadTokenFloat("stiffentime", data.stiffenTime)) return false;
  if (!loader.ReadTokenFloat("invisibletime", data.invisibleTime)) return false;
  // A push force that is no number (a file's "inf" or "nan") would push a victim to a place that is none:
  // the block is refused as if the force were missing. A finite one is held to what keeps the push
  // within the world: each step of a push carries the victim at most the force further.
  if (!loader.ReadTokenFloat("externalforce", data.externalForce) || !std::isfinite(data.externalForce))
    return false;
  // Only a larger force is changed; one at or below the limit passes as it is.
  data.externalForce = std::min(data.externalForce, kMaxExternalForce);
  if (!loader.ReadTokenUInt("hitlimitcount", data.hitLimitCount)) data.hitLimitCount = 0;
  return true;
}

// Fills the shared attack fields first, then the motion type, then the hits. Hits come in two
// forms: a counted list of child groups, or a single hit whose keys stand directly in this block.
bool LoadMotionAttackData(CTextFileLoader& loader, SMotionAttackData& data) {
  if (!LoadAttackData(loader, data)) return false;
  // Either key will do, and motiontype wins when both are present. SaveMotionAttackData writes
  // MotionType only.
  if (!loader.ReadTokenUInt("motiontype", data.motionType) &&
      !loader.ReadTokenUInt("attackingtype", data.motionType))
    return false;
  // Dropping the old hits makes a reload replace them instead of adding to them.
  data.hitData.clear();
  uint32_t count = 0;
  if (!loader.ReadTokenUInt("hitdatacount", count)) {
    // The hit keys stand in the block itself.
    data.hitData.emplace_back();
    return LoadHitData(loader, data.hitData.back());
  }
  // Children are entered by position, not by name. The vector grows only after a group was
  // entered, so an oversized count stops at the first missing child without a large allocation. A
  // count of 0 succeeds with no hits.
  for (uint32_t i = 0; i < count; ++i) {
    if (!loader.EnterChild(i)) return false;
    data.hitData.emplace_back();
    const bool ok = LoadHitData(loader, data.hitData.back());
    // The loader returns to the parent before the result is tested, so it stands in the same group
    // after success and after failure.
    loader.LeaveToParent();
    if (!ok) return false;
  }
  return true;
}

// Reads one hit from the current group, whether that is a child group or the attack block itself.
// Only the start and end times are required.
bool LoadHitData(CTextFileLoader& loader, SHitData& data) {
  if (!loader.ReadTokenFloat("attackingstarttime", data.attackingStartTime)) return false;
  if (!loader.ReadTokenFloat("attackingendtime", data.attackingEndTime)) return false;
  if (!loader.ReadTokenString("attackingbone", data.attackingBone)) data.attackingBone.clear();
  if (!loader.ReadTokenFloat("weaponlength", data.weaponLength)) data.weaponLength = 0.0f;
  data.hitPositions.clear();
  const std::vector<std::string>* tokens = nullptr;
  // A hit without a position list is valid and keeps the empty map.
  if (!loader.FindTokens("hitposition", &tokens)) return true;
  // Each sample is seven numbers: the time, the last position and the current position. So 14
  // tokens make two samples, while 15 mean a broken row and refuse the hit.
  if (tokens->size() % 7 != 0) return false;
  for (size_t i = 0; i < tokens->size(); i += 7) {
    float v[7];
    // The times order the map; a time or a point that is no finite number has no place in it.
    for (size_t k = 0; k < 7; ++k)
      if (!ParseFiniteFloat((*tokens)[i + k], v[k])) return false;
    // Indexing by time creates the entry, or reuses it when the time occurs twice, so the later
    // row wins.
    SHitPosition& position = data.hitPositions[v[0]];
    position.lastPosition = {v[1], v[2], v[3]};
    position.currentPosition = {v[4], v[5], v[6]};
  }
  return true;
}

// Reads a type and a list of spheres, each in its own numbered child group. A count of 0 is valid
// and leaves no spheres.
bool LoadCollisionData(CTextFileLoader& loader, SCollisionData& data) {
  if (!loader.ReadTokenUInt("collisiontype", data.collisionType)) return false;
  uint32_t count = 0;
  if (!loader.ReadTokenUInt("spheredatacount", count)) return false;
  data.sphereData.assign(ReachableCount(loader, count), SSphereData{});
  for (uint32_t i = 0; i < count; ++i) {
    // The size test must come first: the vector may be shorter than count, and data.sphereData[i]
    // would then lie outside it.
    if (i >= data.sphereData.size() || !loader.EnterNumberedChild("spheredata", i)) return false;
    SSphereData& sphere = data.sphereData[i];
    const bool ok = loader.ReadTokenFloat("radius", sphere.radius) && ReadVector3(loader, "position", sphere.position);
    // Leaving before the test keeps the loader on the parent group even when a sphere is bad.
    loader.LeaveToParent();
    if (!ok) return false;
  }
  return true;
}

bool LoadAttachingEffectData(CTextFileLoader& loader, SAttachingEffectData& data) {
  if (!loader.ReadTokenString("effectscriptname", data.effectScriptName)) return false;
  if (!ReadVector3(loader, "effectposition", data.position)) data.position = {};
  if (!ReadVector3(loader, "effectrotation", data.rotation)) data.rotation = {};
  // Registers the effect while the script loads. Without an effect manager the data still loads
  // and only this step is skipped.
  if (CEffectManager* effects = CEffectManager::InstancePtr()) effects->RegisterEffect(data.effectScriptName.c_str());
  return true;
}

bool LoadAttachingObjectData(CTextFileLoader& loader, SAttachingObjectData& data) {
  return loader.ReadTokenString("objectscriptname", data.objectScriptName);
}

// Each record has common keys, followed in the same child group by the keys of its type. The type
// decides which one of the three payload pointers is set.
bool LoadAttachingData(CTextFileLoader& loader, std::vector<SAttachingData>& records) {
  uint32_t count = 0;
  if (!loader.ReadTokenUInt("attachingdatacount", count)) return false;
  // Clearing before resizing gives fresh records; resizing alone would keep old fields and payload
  // pointers. A missing count has already returned by now, leaving the old records in place.
  records.clear();
  records.resize(ReachableCount(loader, count));
  for (uint32_t i = 0; i < count; ++i) {
    if (i >= records.size() || !loader.EnterNumberedChild("attachingdata", i)) return false;
    SAttachingData& record = records[i];
    if (!loader.ReadTokenUInt("attachingdatatype", record.dataType) ||
        !loader.ReadTokenUInt("isattaching", record.isAttaching) ||
        !loader.ReadTokenUInt("attachingmodelindex", record.attachingModelIndex) ||
        !loader.ReadTokenString("attachingbonename", record.attachingBoneName))
      return false;
    bool ok = true;
    switch (record.dataType) {
      case ATTACHING_DATA_TYPE_COLLISION_DATA:
        // The record holds only a pointer into the pool. It is stored before loading, so a payload
        // that fails to load stays attached to its record.
        record.collisionData = g_collisionDataPool.Acquire();
        ok = LoadCollisionData(loader, *record.collisionData);
        break;
      case ATTACHING_DATA_TYPE_EFFECT:
        record.effectData = g_attachingEffectDataPool.Acquire();
        ok = LoadAttachingEffectData(loader, *record.effectData);
        break;
      case ATTACHING_DATA_TYPE_OBJECT:
        record.objectData = g_attachingObjectDataPool.Acquire();
        ok = LoadAttachingObjectData(loader, *record.objectData);
        break;
      // An unknown type is accepted: the record keeps its common fields and gets no payload.
      default:
        break;
    }
    if (!ok) return false;  // the caller gives up the whole script, so the loader may stay inside
    loader.LeaveToParent();
  }
  return true;
}

void SaveAttackData(FILE* file, int indent, const SAttackData& data) {
  PrintIndented(file, indent, "AttackType           %d\n", static_cast<int>(data.attackType));
  PrintIndented(file, indent, "HittingType          %d\n", static_cast<int>(data.iHittingType));
  PrintIndented(file, indent, "StiffenTime          %f\n", data.stiffenTime);
  PrintIndented(file, indent, "InvisibleTime        %f\n", data.invisibleTime);
  PrintIndented(file, indent, "ExternalForce        %f\n", data.externalForce);
  PrintIndented(file, indent, "HitLimitCount        %d\n", static_cast<int>(data.hitLimitCount));
}

// The count and groups are written even for a hit that was read from the block itself, so that
// form comes back as one group, HitData00.
void SaveMotionAttackData(FILE* file, int indent, const SMotionAttackData& data) {
  SaveAttackData(file, indent, data);
  PrintIndented(file, indent, "\n");
  PrintIndented(file, indent, "MotionType           %d\n", static_cast<int>(data.motionType));
  PrintIndented(file, indent, "HitDataCount         %d\n", static_cast<int>(data.hitData.size()));
  for (size_t k = 0; k < data.hitData.size(); ++k) {
    const SHitData& hit = data.hitData[k];
    // Two digits are a minimum: 7 gives 07 and 100 gives 100.
    PrintIndented(file, indent, "Group HitData%02d\n", static_cast<int>(k));
    PrintIndented(file, indent, "{\n");
    PrintIndented(file, indent + 1, "AttackingStartTime   %f\n", hit.attackingStartTime);
    PrintIndented(file, indent + 1, "AttackingEndTime     %f\n", hit.attackingEndTime);
    PrintIndented(file, indent + 1, "AttackingBone        \"%s\"\n", hit.attackingBone.c_str());
    PrintIndented(file, indent + 1, "WeaponLength         %f\n", hit.weaponLength);
    PrintIndented(file, indent + 1, "List HitPosition\n");
    PrintIndented(file, indent + 1, "{\n");
    // Rows come out in order of time, whatever their order was in the source. Each has the seven
    // numbers LoadHitData expects, in the same sequence.
    for (const auto& [time, position] : hit.hitPositions) {
      const Vector3& last = position.lastPosition;
      const Vector3& current = position.currentPosition;
      PrintIndented(file, indent + 2, "%f %f %f %f %f %f %f\n", time, last.x, last.y, last.z, current.x, current.y,
                    current.z);
    }
    PrintIndented(file, indent + 1, "}\n");
    PrintIndented(file, indent, "}\n");
  }
}

// The count is taken from the vector, so it agrees with the groups that follow; LoadCollisionData
// fails if a counted group is absent.
void SaveCollisionData(FILE* file, int indent, const SCollisionData& data) {
  PrintIndented(file, indent, "CollisionType        %d\n", static_cast<int>(data.collisionType));
  PrintIndented(file, indent, "\n");
  PrintIndented(file, indent, "SphereDataCount      %d\n", static_cast<int>(data.sphereData.size()));
  for (size_t k = 0; k < data.sphereData.size(); ++k) {
    const SSphereData& sphere = data.sphereData[k];
    PrintIndented(file, indent, "Group SphereData%02d\n", static_cast<int>(k));
    PrintIndented(file, indent, "{\n");
    PrintIndented(file, indent + 1, "Radius           %f\n", sphere.radius);
    PrintIndented(file, indent + 1, "Position         %f %f %f\n", sphere.position.x, sphere.position.y,
                  sphere.position.z);
    PrintIndented(file, indent, "}\n");
  }
}

void SaveAttachingEffectData(FILE* file, int indent, const SAttachingEffectData& data) {
  PrintIndented(file, indent, "EffectScriptName     \"%s\"\n", data.effectScriptName.c_str());
  PrintIndented(file, indent, "EffectPosition       %f %f %f\n", data.position.x, data.position.y, data.position.z);
  PrintIndented(file, indent, "EffectRotation       %f %f %f\n", data.rotation.x, data.rotation.y, data.rotation.z);
}

void SaveAttachingObjectData(FILE* file, int indent, const SAttachingObjectData& data) {
  PrintIndented(file, indent, "ObjectScriptName     \"%s\"\n", data.objectScriptName.c_str());
}

// Writes the common keys of each record and then its payload at the same depth, because
// LoadAttachingData reads both from one group.
void SaveAttachingData(FILE* file, int indent, const std::vector<SAttachingData>& records) {
  PrintIndented(file, indent, "AttachingDataCount       %d\n", static_cast<int>(records.size()));
  PrintIndented(file, indent, "\n");
  for (size_t k = 0; k < records.size(); ++k) {
    const SAttachingData& record = records[k];
    PrintIndented(file, indent, "Group AttachingData%02d\n", static_cast<int>(k));
    PrintIndented(file, indent, "{\n");
    PrintIndented(file, indent + 1, "AttachingDataType    %d\n", static_cast<int>(record.dataType));
    PrintIndented(file, indent + 1, "\n");
    PrintIndented(file, indent + 1, "isAttaching          %d\n", static_cast<int>(record.isAttaching));
    PrintIndented(file, indent + 1, "AttachingModelIndex  %d\n", static_cast<int>(record.attachingModelIndex));
    PrintIndented(file, indent + 1, "AttachingBoneName    \"%s\"\n", record.attachingBoneName.c_str());
    PrintIndented(file, indent + 1, "\n");
    // The type alone does not prove that a payload exists, so the pointer is tested before it is
    // followed. A record of an unknown type ends after its common keys.
    if (record.dataType == ATTACHING_DATA_TYPE_COLLISION_DATA && record.collisionData)
      SaveCollisionData(file, indent + 1, *record.collisionData);
    else if (record.dataType == ATTACHING_DATA_TYPE_EFFECT && record.effectData)
      SaveAttachingEffectData(file, indent + 1, *record.effectData);
    else if (record.dataType == ATTACHING_DATA_TYPE_OBJECT && record.objectData)
      SaveAttachingObjectData(file, indent + 1, *record.objectData);
    PrintIndented(file, indent, "}\n");
    // The blank line separates groups, so none follows the last one.
    if (k + 1 < records.size()) PrintIndented(file, indent, "\n");
  }
}

// Records loaded earlier still hold pointers into these pools. Discard them before this call, or
// at least never follow those pointers afterwards.
void ClearPools() {
  g_collisionDataPool.DestroyAll();
  g_attachingEffectDataPool.DestroyAll();
  g_attachingObjectDataPool.DestroyAll();
}

}  // namespace NRaceData
