/*
 * Reads the events of a motion script from text groups and prints them back. CreateMotionEvent
 * picks the struct for a type number, and that struct's Load then takes its keys from the group
 * the loader stands in. Required keys end the load when missing, while optional ones get a
 * fallback. Effects and projectiles also derive a lookup key from their file name, which has to be
 * normalized first. Save prints under the names Load asks for, so a new key needs a line in both.
 */
#include "actor/MotionEvent.h"

#include "core/ErrorLog.h"
#include "core/GroupTextParser.h"
#include "effect/EffectManager.h"

namespace NMotionEvent {

namespace {

// The numbers go through a local array, so a failed read leaves value as it was.
bool ReadPosition(const CTextFileLoader& loader, const char* key, Vector3& value) {
  float xyz[3];
  if (!loader.ReadTokenVec3(key, xyz)) return false;
  value = {xyz[0], xyz[1], xyz[2]};
  return true;
}

// A missing key overwrites the field with the fallback, so loading into a used event keeps no old
// value.
void ReadOptionalInt(const CTextFileLoader& loader, const char* key, int32_t& value, int32_t fallback) {
  if (!loader.ReadTokenInt(key, value)) value = fallback;
}

}  // namespace

// Different spellings of one path must give one key, so the name is folded before the CRC is
// taken: "Effect\Hit.MSE" becomes "effect/hit.mse". The caller's string keeps the folded form, and
// that is what a later Save prints. Only A to Z are lowered, independent of the locale.
uint32_t NormalizeEventFileName(std::string& fileName) {
  for (char& c : fileName) {
    if (c == '\\') c = '/';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return GetEffectNameCRC(fileName.c_str());
}

// Serves the show, hide and warp events, which have no keys of their own and so cannot fail to
// load.
bool SMotionEventData::Load(CTextFileLoader&) { return true; }

bool SMotionEventDataEffect::Load(CTextFileLoader& loader) {
  ReadOptionalInt(loader, "independentflag", isIndependent, 0);
  if (!loader.ReadTokenInt("attachingenable", isAttaching)) return false;
  // The bone name is required even when attachingenable is 0.
  if (!loader.ReadTokenString("attachingbonename", strAttachingBoneName)) return false;
  if (!loader.ReadTokenString("effectfilename", strEffectFileName)) return false;
  if (!ReadPosition(loader, "effectposition", v3EffectPosition)) return false;
  ReadOptionalInt(loader, "followingenable", isFollowing, 0);
  // Runs after the last required key, so an event whose load failed before this point keeps the
  // index it had, 0 for a new one.
  dwEffectIndex = NormalizeEventFileName(strEffectFileName);
  return true;
}

// The order of the lines differs from the order in Load, which does no harm because keys are
// looked up by name. %f keeps six decimals, so 0.1234567 is written as 0.123457.
void SMotionEventDataEffect::Save(FILE* file, int indent) const {
  PrintIndented(file, indent, "\n");
  PrintIndented(file, indent, "IndependentFlag      %d\n", isIndependent);
  PrintIndented(file, indent, "AttachingEnable      %d\n", isAttaching);
  PrintIndented(file, indent, "AttachingBoneName    \"%s\"\n", strAttachingBoneName.c_str());
  PrintIndented(file, indent, "FollowingEnable      %d\n", isFollowing);
  PrintIndented(file, indent, "EffectFileName       \"%s\"\n", strEffectFileName.c_str());
  PrintIndented(file, indent, "EffectPosition       %f %f %f\n", v3EffectPosition.x, v3EffectPosition.y,
                v3EffectPosition.z);
}

// The duration lands in the base struct's fDurationTime; only the range may be left out, and then
// counts as 0.
bool SMotionEventDataScreenWaving::Load(CTextFileLoader& loader) {
  if (!loader.ReadTokenFloat("duringtime", fDurationTime)) return false;
  if (!loader.ReadTokenInt("power", iPower)) return false;
  ReadOptionalInt(loader, "affectingrange", iAffectingRange, 0);
  return true;
}

void SMotionEventDataScreenWaving::Save(FILE* file, int indent) const {
  PrintIndented(file, indent, "\n");
  PrintIndented(file, indent, "DuringTime           %f\n", fDurationTime);
  PrintIndented(file, indent, "Power                %d\n", iPower);
  PrintIndented(file, indent, "AffectingRange       %d\n", iAffectingRange);
}

bool SMotionEventDataAttack::Load(CTextFileLoader& loader) {
  if (!loader.ReadTokenFloat("duringtime", fDurationTime)) return false;
  // A script without this key gets 1, not the 0 the struct is constructed with.
  ReadOptionalInt(loader, "enablehitprocess", isEnableHitProcess, 1);
  // Both blocks are read from the event's own group: the attack keys stand beside duringtime, and
  // the collision spheres are child groups of it. If the collision part fails, AttackData is
  // already filled.
  if (!NRaceData::LoadAttackData(loader, AttackData)) return false;
  return NRaceData::LoadCollisionData(loader, CollisionData);
}

void SMotionEventDataAttack::Save(FILE* file, int indent) const {
  PrintIndented(file, indent, "DuringTime           %f\n", fDurationTime);
  PrintIndented(file, indent, "EnableHitProcess     %d\n", isEnableHitProcess);
  PrintIndented(file, indent, "\n");
  NRaceData::SaveAttackData(file, indent, AttackData);
  NRaceData::SaveCollisionData(file, indent, CollisionData);
}

bool SMotionEventDataSound::Load(CTextFileLoader& loader) {
  // The name is kept as written: unlike effect and projectile names it is neither folded nor
  // turned into a key.
  return loader.ReadTokenString("soundfilename", strSoundFileName);
}

void SMotionEventDataSound::Save(FILE* file, int indent) const {
  PrintIndented(file, indent, "\n");
  PrintIndented(file, indent, "SoundFileName        \"%s\"\n", strSoundFileName.c_str());
}

bool SMotionEventDataFly::Load(CTextFileLoader& loader) {
  if (!loader.ReadTokenInt("attachingenable", isAttaching)) return false;
  if (!loader.ReadTokenString("attachingbonename", strAttachingBoneName)) return false;
  if (!loader.ReadTokenString("flyfilename", strFlyFileName)) return false;
  if (!ReadPosition(loader, "flyposition", v3FlyPosition)) return false;
  // Folds the stored name as well, so Save prints the normalized path.
  dwFlyIndex = NormalizeEventFileName(strFlyFileName);
  return true;
}

void SMotionEventDataFly::Save(FILE* file, int indent) const {
  PrintIndented(file, indent, "\n");
  PrintIndented(file, indent, "AttachingEnable      %d\n", isAttaching);
  PrintIndented(file, indent, "AttachingBoneName    \"%s\"\n", strAttachingBoneName.c_str());
  PrintIndented(file, indent, "FlyFileName       \"%s\"\n", strFlyFileName.c_str());
  PrintIndented(file, indent, "FlyPosition       %f %f %f\n", v3FlyPosition.x, v3FlyPosition.y, v3FlyPosition.z);
}

bool SMotionEventDataEffectToTarget::Load(CTextFileLoader& loader) {
  if (!loader.ReadTokenString("effectfilename", strEffectFileName)) return false;
  if (!ReadPosition(loader, "effectposition", v3EffectPosition)) return false;
  ReadOptionalInt(loader, "followingenable", isFollowing, 0);
  ReadOptionalInt(loader, "fishingeffectflag", isFishingEffect, 0);
  dwEffectIndex = NormalizeEventFileName(strEffectFileName);
  return true;
}

void SMotionEventDataEffectToTarget::Save(FILE* file, int indent) const {
  PrintIndented(file, indent, "\n");
  PrintIndented(file, indent, "EffectFileName       \"%s\"\n", strEffectFileName.c_str());
  PrintIndented(file, indent, "EffectPosition       %f %f %f\n", v3EffectPosition.x, v3EffectPosition.y,
                v3EffectPosition.z);
  PrintIndented(file, indent, "FollowingEnable      %d\n", isFollowing);
  PrintIndented(file, indent, "FishingEffectFlag    %d\n", isFishingEffect);
}

// The new event still has iType MOTION_EVENT_TYPE_NONE, since no struct sets it; whoever needs the
// type must store it. Values without a case, such as 0 and 3, give null, so check the result
// before calling Load.
std::unique_ptr<SMotionEventData> CreateMotionEvent(uint32_t type) {
  switch (type) {
    case MOTION_EVENT_TYPE_EFFECT: return std::make_unique<SMotionEventDataEffect>();
    case MOTION_EVENT_TYPE_SCREEN_WAVING: return std::make_unique<SMotionEventDataScreenWaving>();
    case MOTION_EVENT_TYPE_ATTACK: return std::make_unique<SMotionEventDataAttack>();
    case MOTION_EVENT_TYPE_SOUND: return std::make_unique<SMotionEventDataSound>();
    case MOTION_EVENT_TYPE_FLY: return std::make_unique<SMotionEventDataFly>();
    case MOTION_EVENT_TYPE_CHARACTER_SHOW: return std::make_unique<SMotionEventDataCharacterShow>();
    case MOTION_EVENT_TYPE_CHARACTER_HIDE: return std::make_unique<SMotionEventDataCharacterHide>();
    case MOTION_EVENT_TYPE_WARP: return std::make_unique<SMotionEventDataWarp>();
    case MOTION_EVENT_TYPE_EFFECT_TO_TARGET: return std::make_unique<SMotionEventDataEffectToTarget>();
    default: return nullptr;
  }
}

}  // namespace NMotionEvent
