#pragma once
// What the main character's actor reports — moving, stopping, attacking, using a skill, hitting a victim,
// affect changes — turned into the character-state packets that tell the server where the main character
// is and what it does. Movement reports are throttled; the victims a hit pushed away are collected and
// sent once per frame in one packet.
#include <cstdint>
#include <vector>

#include "actor/ActorInstance.h"
#include "effect/FlyingInstance.h"
#include "player/PlayerServices.h"

class CInstanceBase;

class CPythonPlayerEventHandler : public CActorInstance::IEventHandler {
 public:
  // The normal bow attack's projectile handler: reports the aimed target and the shot. It keeps the
  // shooter and the target by their ids and looks them up again when the actor calls, so a character
  // that left the world in between is never touched.
  class CNormalBowAttack_FlyEventHandler_AutoClear : public IFlyEventHandler {
   public:
    void Set(CPythonPlayerEventHandler* owner, CInstanceBase* shooter, CInstanceBase* target);
    void OnSetFlyTarget();
    void OnShoot(uint32_t skill);

    // The actor's names for the same two moments.
    void OnFlyTargetChosen() override { OnSetFlyTarget(); }
    void OnLaunched(uint32_t skillType) override { OnShoot(skillType); }

    uint32_t GetTargetVID() const { return m_dwTargetVID; }

   private:
    CPythonPlayerEventHandler* m_pkOwner = nullptr;
    uint32_t m_dwShooterVID = 0;
    uint32_t m_dwTargetVID = 0;
  };

  // The position-sync packet carries its size in 16 bits: at most this many victims per packet.
  static constexpr size_t kMaxVictims = (65535 - 3) / 12;
  static constexpr uint32_t kMoveBeginGapMSec = 300;
  static constexpr uint32_t kMovingCheckGapMSec = 100;

  static CPythonPlayerEventHandler& GetSingleton();

  void OnPositionSync(const CActorInstance::SState& state) override;
  void OnMovingCheck(const CActorInstance::SState& state) override;
  void OnMoveBegin(const CActorInstance::SState& state) override;
  void OnMoveImmediate(const CActorInstance::SState& state) override;
  void OnWaitBegin(const CActorInstance::SState& state) override;
  void OnHalt(const CActorInstance::SState& state) override;
  void OnAffectSet(const CActorInstance::SState& state, uint32_t affect) override;
  void OnAffectReset(const CActorInstance::SState& state, uint32_t affect) override;
  void OnAffectsCleared(const CActorInstance::SState& state) override;
  void OnAttackBegin(const CActorInstance::SState& state, uint16_t motion) override;
  void OnSkillUse(const CActorInstance::SState& state, uint32_t skillMotion, uint32_t loopCount) override;
  void OnHitTarget(const CActorInstance::SState& state, uint32_t skill, CActorInstance* victim,
                   uint32_t send) override;
  void OnStopWalking(const CActorInstance::SState& state) override;

  void FlushVictimList();

  CNormalBowAttack_FlyEventHandler_AutoClear& GetNormalBowAttackFlyEventHandler(CInstanceBase* shooter,
                                                                                CInstanceBase* target);
  const std::vector<SSyncPositionElement>& GetVictimList() const { return m_kVctkVictimList; }
  // Back to the state of a fresh handler (the throttles open, no victims); for tests.
  void ResetForTest();

 private:
  void __SendState(const CActorInstance::SState& state, uint32_t function, uint32_t argument);

  std::vector<SSyncPositionElement> m_kVctkVictimList;
  uint32_t m_dwNextMovingNotifyTime = 0;
  uint32_t m_dwNextWaitingNotifyTime = 0;
  Vector3 m_v3LastPosition;
  CNormalBowAttack_FlyEventHandler_AutoClear m_kNormalBowAttack_FlyEventHandler;
};
