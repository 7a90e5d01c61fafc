#pragma once
// The events a motion script attaches to frames of its motion: effects at a bone or at the target, screen
// waving, attack windows, sounds, projectiles, showing and hiding the character and warps. Each type
// reads its own keys from the event's group and writes them back in the layout its reader takes.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "actor/RaceData.h"
#include "core/MathHelpers.h"

class CTextFileLoader;

namespace NMotionEvent {

enum : uint32_t {
  MOTION_EVENT_TYPE_NONE = 0,
  MOTION_EVENT_TYPE_EFFECT = 1,
  MOTION_EVENT_TYPE_SCREEN_WAVING = 2,
  MOTION_EVENT_TYPE_ATTACK = 4,
  MOTION_EVENT_TYPE_SOUND = 5,
  MOTION_EVENT_TYPE_FLY = 6,
  MOTION_EVENT_TYPE_CHARACTER_SHOW = 7,
  MOTION_EVENT_TYPE_CHARACTER_HIDE = 8,
  MOTION_EVENT_TYPE_WARP = 9,
  MOTION_EVENT_TYPE_EFFECT_TO_TARGET = 10,
};

struct SMotionEventData {
  virtual ~SMotionEventData() = default;
  // Writes the type's own keys; the event group, its type and its starting time belong to the writer of
  // the whole motion script.
  virtual void Save(FILE* file, int indent) const = 0;
  // Reads the type's own keys from the loader's current group; false at the first missing required key,
  // the later fields keeping their construction values.
  virtual bool Load(CTextFileLoader& loader);

  uint32_t iType = MOTION_EVENT_TYPE_NONE;
  uint32_t dwFrame = 0;  // the motion frame (60 per second) the event fires on
  float fStartingTime = 0.0f;
  float fDurationTime = 0.0f;  // read by the attack and screen-waving events only
};

struct SMotionEventDataEffect : SMotionEventData {
  void Save(FILE* file, int indent) const override;
  bool Load(CTextFileLoader& loader) override;

  int32_t isAttaching = 0;
  int32_t isFollowing = 0;
  int32_t isIndependent = 0;
  std::string strAttachingBoneName;
  Vector3 v3EffectPosition;
  uint32_t dwEffectIndex = 0;  // the effect manager's key of the file, 0 while no file name was read
  std::string strEffectFileName;
};

struct SMotionEventDataScreenWaving : SMotionEventData {
  void Save(FILE* file, int indent) const override;
  bool Load(CTextFileLoader& loader) override;

  int32_t iPower = 0;
  int32_t iAffectingRange = 0;
};

struct SMotionEventDataAttack : SMotionEventData {
  void Save(FILE* file, int indent) const override;
  bool Load(CTextFileLoader& loader) override;

  NRaceData::SCollisionData CollisionData;
  NRaceData::SAttackData AttackData;
  int32_t isEnableHitProcess = 0;
};

struct SMotionEventDataSound : SMotionEventData {
  void Save(FILE* file, int indent) const override;
  bool Load(CTextFileLoader& loader) override;

  std::string strSoundFileName;
};

struct SMotionEventDataFly : SMotionEventData {
  void Save(FILE* file, int indent) const override;
  bool Load(CTextFileLoader& loader) override;

  int32_t isAttaching = 0;
  std::string strAttachingBoneName;
  Vector3 v3FlyPosition;
  uint32_t dwFlyIndex = 0;  // the projectile manager's key of the file
  std::string strFlyFileName;
};

struct SMotionEventDataCharacterShow : SMotionEventData {
  void Save(FILE*, int) const override {}
};

struct SMotionEventDataCharacterHide : SMotionEventData {
  void Save(FILE*, int) const override {}
};

struct SMotionEventDataWarp : SMotionEventData {
  void Save(FILE*, int) const override {}
};

struct SMotionEventDataEffectToTarget : SMotionEventData {
  void Save(FILE* file, int indent) const override;
  bool Load(CTextFileLoader& loader) override;

  uint32_t dwEffectIndex = 0;
  std::string strEffectFileName;
  Vector3 v3EffectPosition;
  int32_t isFollowing = 0;
  int32_t isFishingEffect = 0;
};

// A new event of the type, or null for a value that names no event type.
std::unique_ptr<SMotionEventData> CreateMotionEvent(uint32_t type);

// Turns "\" into "/" and capitals into lower case in place and gives the key the effect and projectile
// managers register the file under.
uint32_t NormalizeEventFileName(std::string& fileName);

}  // namespace NMotionEvent
