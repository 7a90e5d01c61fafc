#pragma once
// One motion of a race as its motion script (".msa") describes it: the animation file and duration, the
// accumulated movement, the combo input window, the loop section, the attack data, the events that fire
// at given frames and the sounds of the motion's sound script.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "actor/MotionEvent.h"
#include "actor/RaceData.h"
#include "core/MathHelpers.h"
#include "core/Pool.h"
#include "effect/EffectServices.h"

// Motion time to motion frames at 60 per second, as every frame of the motion layer counts: single
// precision over the float nearest 1/60, truncated (0.5 s is frame 29). False for a time that gives no
// frame: negative, not a number, infinite or beyond 32 bits.
bool MotionTimeToFrame(float seconds, uint32_t& frame);

class CRaceMotionData {
 public:
  enum : uint32_t {
    MOTION_TYPE_NONE = 0,
    MOTION_TYPE_WAIT = 1,
    MOTION_TYPE_MOVE = 2,
    MOTION_TYPE_NORMAL_ATTACK = 3,
    MOTION_TYPE_COMBO_ATTACK = 4,
    MOTION_TYPE_DAMAGE = 5,
    MOTION_TYPE_KNOCKDOWN = 6,
    MOTION_TYPE_DEAD = 7,
    MOTION_TYPE_SKILL = 8,
    MOTION_TYPE_STAND_UP = 9,
    MOTION_TYPE_SPECIAL = 10,
    MOTION_TYPE_FISHING = 11,
  };

  CRaceMotionData();
  virtual ~CRaceMotionData();
  CRaceMotionData(const CRaceMotionData&) = delete;
  CRaceMotionData& operator=(const CRaceMotionData&) = delete;

  static CRaceMotionData* New();
  static void Delete(CRaceMotionData* data);
  static void ClearPool();

  // Reads the script through the loader cache, then its sound script. False at the first missing required
  // key or bad value, keeping what was read before.
  bool LoadMotionData(const char* path);
  bool LoadSoundScript(const char* path);
  void SetName(uint32_t motionIndex);
  void SetMotionType(uint32_t motionType);
  void SetAccumulationPosition(float x, float y, float z);
  void Clear();

  uint32_t GetMotionType() const { return m_eType; }
  uint32_t GetMotionIndex() const { return m_motionIndex; }
  bool IsAttacking() const { return m_isAttacking != 0; }
  int32_t GetLoopCount() const { return m_iLoopCount; }
  float GetDuration() const { return m_fMotionDuration; }
  const std::string& GetMotionFileName() const { return m_strMotionFileName; }
  const std::string& GetSoundScriptFileName() const { return m_strSoundScriptFileName; }
  bool IsAccumulationMotion() const { return m_isAccumulationMotion != 0; }
  const Vector3& GetAccumulationPosition() const { return m_accumulationPosition; }

  bool HasComboInput() const { return m_isComboMotion != 0; }
  float GetPreInputTime() const { return m_fPreInputTime; }
  float GetDirectInputTime() const { return m_fDirectInputTime; }
  float GetInputLimitTime() const { return m_fInputLimitTime; }

  bool HasLoop() const { return m_isLoopMotion != 0; }
  float GetLoopStartTime() const { return m_fLoopStartTime; }
  float GetLoopEndTime() const { return m_fLoopEndTime; }
  bool IsLoopCancelEnabled() const { return m_bCancelEnableSkill != 0; }

  bool HasAttackingData() const { return m_isAttackingMotion != 0; }
  const NRaceData::SMotionAttackData& GetMotionAttackData() const { return m_MotionAttackData; }
  bool HasAttackEvent() const { return m_hasSplashEvent != 0; }

  uint32_t GetMotionEventDataCount() const { return static_cast<uint32_t>(m_MotionEventDataVector.size()); }
  bool GetMotionEventDataPointer(uint32_t index, const NMotionEvent::SMotionEventData** event) const;
  const std::vector<SEffectSound>& GetSoundInstances() const { return m_SoundInstanceVector; }

 private:
  uint32_t m_eType = MOTION_TYPE_NONE;
  uint32_t m_motionIndex = 0;
  int32_t m_isAttacking = 0;
  int32_t m_iLoopCount = 0;
  std::string m_strMotionFileName;
  std::string m_strSoundScriptFileName;
  float m_fMotionDuration = 0.0f;
  int32_t m_isAccumulationMotion = 0;
  Vector3 m_accumulationPosition;
  int32_t m_isComboMotion = 0;
  float m_fPreInputTime = 0.0f;
  float m_fDirectInputTime = 0.0f;
  float m_fInputLimitTime = 0.0f;
  int32_t m_isLoopMotion = 0;
  float m_fLoopStartTime = 0.0f;
  float m_fLoopEndTime = 0.0f;
  int32_t m_isAttackingMotion = 0;
  NRaceData::SMotionAttackData m_MotionAttackData;
  int32_t m_bCancelEnableSkill = 0;
  std::vector<std::unique_ptr<NMotionEvent::SMotionEventData>> m_MotionEventDataVector;
  std::vector<SEffectSound> m_SoundInstanceVector;
  int32_t m_hasSplashEvent = 0;
};

// The pool every motion data comes from; emptied once at shutdown.
extern CDynamicPool<CRaceMotionData> g_raceMotionDataPool;
