/*
 * Handles the callbacks of the main character's actor: most become packets handed to the current
 * packet sender, while affect changes and stops are passed on to CPythonPlayer. Two deadlines, one
 * for moving checks and one for move begins, space out the reports. Hits gather in a victim list,
 * which FlushVictimList sends and empties, so it has to be called regularly. The bow handler is a
 * single member that is set to a shooter and target before an attack and asked again while the
 * projectile is under way.
 */
#include "player/PythonPlayerEventHandler.h"

#include <cmath>

#include "character/AbstractCharacterManager.h"
#include "character/InstanceBase.h"
#include "character/PythonCharacterManager.h"
#include "core/ErrorLog.h"
#include "core/SafeNumbers.h"
#include "player/PythonPlayer.h"

namespace {

// Function numbers of the character-state packet.
constexpr uint32_t kFuncWait = 0;
constexpr uint32_t kFuncMove = 1;
constexpr uint32_t kFuncAttack = 3;
constexpr uint32_t kFuncSkill = 0x80;

// Id 0 means nobody and gives null, as does a missing manager, so a bow handler set without a
// target reports no aim.
CInstanceBase* FindInstance(uint32_t vid) {
  IAbstractCharacterManager* characters = IAbstractCharacterManager::InstancePtr();
  return characters && vid ? characters->GetInstancePtr(vid) : nullptr;
}

}  // namespace

// Built on the first call and kept until the program ends, so pointers to its bow handler, which
// actors hold, stay valid.
CPythonPlayerEventHandler& CPythonPlayerEventHandler::GetSingleton() {
  static CPythonPlayerEventHandler handler;
  return handler;
}

void CPythonPlayerEventHandler::ResetForTest() {
  m_kVctkVictimList.clear();
  m_dwNextMovingNotifyTime = 0;
  m_dwNextWaitingNotifyTime = 0;
  m_v3LastPosition = Vector3{};
  m_kNormalBowAttack_FlyEventHandler = CNormalBowAttack_FlyEventHandler_AutoClear{};
}

// Both numbers travel as one byte, so they have to stay below 256 to arrive unchanged. Without a
// sender the report is dropped, not queued.
void CPythonPlayerEventHandler::__SendState(const CActorInstance::SState& state, uint32_t function,
                                            uint32_t argument) {
  if (IPlayerPacketSender* sender = GetPlayerPacketSender())
    sender->SendCharacterStatePacket(state.position.x, state.position.y, state.rotation,
                                     static_cast<uint8_t>(function), static_cast<uint8_t>(argument));
}

void CPythonPlayerEventHandler::OnPositionSync(const CActorInstance::SState& state) {
  // Moves the reference point without a report, so the next moving check measures from here.
  m_v3LastPosition = state.position;
}

void CPythonPlayerEventHandler::OnMovingCheck(const CActorInstance::SState& state) {
  const uint32_t now = GetPlayerClock().GetMSec();
  if (IsHeldOff(now, m_dwNextMovingNotifyTime, kMovingCheckGapMSec)) return;
  // Set before the distance test, so a check that finds no movement also uses up its 100 ms.
  m_dwNextMovingNotifyTime = now + kMovingCheckGapMSec;
  const float dx = m_v3LastPosition.x - state.position.x;
  const float dy = m_v3LastPosition.y - state.position.y;
  // The reference point is kept on a short step, so small steps add up: 0.6 and another 0.6 the
  // same way make 1.2 and are reported.
  if (std::sqrt(dx * dx + dy * dy) < 1.0f) return;
  m_v3LastPosition = state.position;
  __SendState(state, kFuncWait, 0);
}

void CPythonPlayerEventHandler::OnMoveBegin(const CActorInstance::SState& state) {
  const uint32_t now = GetPlayerClock().GetMSec();
  if (IsHeldOff(now, m_dwNextWaitingNotifyTime, kMoveBeginGapMSec)) return;
  // This deadline spaces out move begins: one sent at 1000 lets the next go at 1300.
  m_dwNextWaitingNotifyTime = now + kMoveBeginGapMSec;
  __SendState(state, kFuncMove, 0);
}

void CPythonPlayerEventHandler::OnMoveImmediate(const CActorInstance::SState& state) {
  const uint32_t now = GetPlayerClock().GetMSec();
  // Sends without asking either deadline but renews both, so that no throttled report follows
  // right behind this one.
  m_dwNextWaitingNotifyTime = now + kMoveBeginGapMSec;
  m_dwNextMovingNotifyTime = now + kMovingCheckGapMSec;
  __SendState(state, kFuncMove, 0);
}

void CPythonPlayerEventHandler::OnWaitBegin(const CActorInstance::SState& state) {
  // Not throttled, so a stop shortly after a move report still goes out.
  __SendState(state, kFuncWait, 0);
}

void CPythonPlayerEventHandler::OnHalt(const CActorInstance::SState& state) {
  __SendState(state, kFuncWait, 0);
}

void CPythonPlayerEventHandler::OnAffectSet(const CActorInstance::SState&, uint32_t affect) {
  if (CPythonPlayer* player = CPythonPlayer::InstancePtr()) player->SetAffect(affect);
}

void CPythonPlayerEventHandler::OnAffectReset(const CActorInstance::SState&, uint32_t affect) {
  if (CPythonPlayer* player = CPythonPlayer::InstancePtr()) player->ResetAffect(affect);
}

void CPythonPlayerEventHandler::OnAffectsCleared(const CActorInstance::SState&) {
  if (CPythonPlayer* player = CPythonPlayer::InstancePtr()) player->ClearAffects();
}

void CPythonPlayerEventHandler::OnAttackBegin(const CActorInstance::SState& state, uint16_t motion) {
  __SendState(state, kFuncAttack, motion);
}

void CPythonPlayerEventHandler::OnSkillUse(const CActorInstance::SState& state, uint32_t skillMotion,
                                           uint32_t loopCount) {
  // The high bit marks a skill and the low seven carry its motion: motion 5 goes out as 0x85,
  // apart from the plain function numbers.
  __SendState(state, skillMotion | kFuncSkill, loopCount);
}

void CPythonPlayerEventHandler::OnHitTarget(const CActorInstance::SState&, uint32_t skill,
                                            CActorInstance* victim, uint32_t send) {
  if (!victim) return;
  const uint32_t vid = victim->GetVirtualID();
  if (CPythonPlayer* player = CPythonPlayer::InstancePtr()) player->SetTarget(vid, false);
  // A zero send holds back this packet alone; targeting and pushing still happen.
  if (IPlayerPacketSender* sender = GetPlayerPacketSender(); sender && send)
    sender->SendBattleAttackPacket(static_cast<uint8_t>(skill), vid);

  if (!victim->IsPhysicsActive() || IsSpecialLargeRace(victim->GetRace())) return;
  // Runs before the position is read, so that whatever it corrects is in the coordinates pushed
  // and synced.
  if (CPythonCharacterManager* characters = CPythonCharacterManager::InstancePtr())
    characters->AdjustCollisionWithObjects(victim);
  const Vector3& p = victim->GetGraphicPixelPosition();
  const int32_t x = SaturateToInt32(p.x);
  const int32_t y = SaturateToInt32(p.y);
  victim->PushToPosition(x, y);
  // 5461 entries of 12 bytes plus 3 make exactly 65535, the most 16 bits can hold. A victim hit
  // twice takes two entries.
  if (m_kVctkVictimList.size() >= kMaxVictims) {
    LogFormat("CPythonPlayerEventHandler::OnHitTarget - too many victims this frame, VID %u not synced\n",
              vid);
    return;
  }
  m_kVctkVictimList.push_back({vid, x, y});
}

void CPythonPlayerEventHandler::OnStopWalking(const CActorInstance::SState&) {
  if (CPythonPlayer* player = CPythonPlayer::InstancePtr()) player->NEW_Stop();
}

void CPythonPlayerEventHandler::FlushVictimList() {
  if (m_kVctkVictimList.empty()) return;
  // One packet, sent whole or not at all: a header announcing more bytes than follow would misframe
  // every later packet on the connection.
  if (IPlayerPacketSender* sender = GetPlayerPacketSender())
    sender->SendSyncPositionPacket(m_kVctkVictimList);
  // Emptied even without a sender, so old positions are not sent in a later frame.
  m_kVctkVictimList.clear();
}

CPythonPlayerEventHandler::CNormalBowAttack_FlyEventHandler_AutoClear&
CPythonPlayerEventHandler::GetNormalBowAttackFlyEventHandler(CInstanceBase* shooter, CInstanceBase* target) {
  // There is one handler for all shots: setting it again also changes the target for whoever still
  // holds it.
  m_kNormalBowAttack_FlyEventHandler.Set(this, shooter, target);
  return m_kNormalBowAttack_FlyEventHandler;
}

// ---- The normal bow attack ----

void CPythonPlayerEventHandler::CNormalBowAttack_FlyEventHandler_AutoClear::Set(
    CPythonPlayerEventHandler* owner, CInstanceBase* shooter, CInstanceBase* target) {
  m_pkOwner = owner;
  m_dwShooterVID = shooter ? shooter->GetVirtualID() : 0;
  m_dwTargetVID = target ? target->GetVirtualID() : 0;
}

void CPythonPlayerEventHandler::CNormalBowAttack_FlyEventHandler_AutoClear::OnSetFlyTarget() {
  CInstanceBase* target = FindInstance(m_dwTargetVID);
  if (!target) return;
  // Read at the moment of the call, so a target that has moved since Set is reported where it is
  // now.
  const Vector3 aim = target->GetActorInstancePtr()->GetAimPosition();
  if (IPlayerPacketSender* sender = GetPlayerPacketSender())
    sender->SendFlyTargetingPacket(m_dwTargetVID, aim.x, aim.y);
}

void CPythonPlayerEventHandler::CNormalBowAttack_FlyEventHandler_AutoClear::OnShoot(uint32_t skill) {
  // Needs no target look-up, so the shot is reported even if the target is gone by then.
  if (IPlayerPacketSender* sender = GetPlayerPacketSender())
    sender->SendShootPacket(static_cast<uint8_t>(skill));
}
