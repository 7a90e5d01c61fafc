// The main character's input: mouse buttons by their functions, the arrow keys and the attack key turned
// into walking, attacking, targeting and camera dragging, the actions kept for later when they cannot be
// done at once, and the per-frame step that carries them on and repeats held buttons and keys.
#include <cmath>

#include "character/InstanceBase.h"
#include "core/ErrorLog.h"
#include "player/GroundItemServices.h"
#include "player/PlayerInputServices.h"
#include "player/PythonPlayer.h"
#include "player/PythonPlayerEventHandler.h"
#include "render/Camera.h"

namespace {

// Turns the camera's angle into a walking angle: 0 becomes 180, 90 stays 90, 180 becomes 0. Above
// 540 the result is negative, which is why the callers add 360 before taking the remainder again.
float InvertRotationDegree(float angle) { return std::fmod(540.0f - angle, 360.0f); }

bool IsHoldingMiningTool(const CInstanceBase& instance) {
  const uint32_t weapon = instance.GetPart(CInstanceBase::PART_WEAPON);
  return weapon >= 29101 && weapon <= 29110;
}

// Attack input toward a direction: the next combo step, or a normal attack while transformed.
void AttackTowardRotation(CInstanceBase& instance, float rotation) { instance.TurnToRotation(rotation); }

// Attack input toward another character: a plain blow when transformed, the next combo step otherwise.
void AttackTowardInstance(CInstanceBase& instance, CInstanceBase& target) { instance.LookAtTargetInstance(target); }

}  // namespace

// ---- Checks and look-ups ----

bool CPythonPlayer::__CanMove() {
  if (m_isPlayingEmotion) return false;
  CInstanceBase* main = GetMainInstance();
  if (!main) return false;
  // NEW_Move makes the same exception for motion 137. The two have to agree, or a key accepted
  // here would be ignored there.
  return main->CanStartMotion() || main->IsUsingMotion137();
}

bool CPythonPlayer::__CanAttack() {
  if (m_isPlayingEmotion || m_isOpenPrivateShop || m_isObserverMode) return false;
  CInstanceBase* main = GetMainInstance();
  if (!main) return false;
  // In the saddle, attacking takes the riding skill: grade 0 with level 10 is refused, grade 0
  // with level 11 or grade 1 at whatever level passes. A missing slot refuses too.
  if (main->IsMountingHorse() && main->IsMountStateSet()) {
    const SSkillSlot* riding = __GetSkillSlot(SKILL_SLOT_RIDING);
    if (!riding || (riding->iGrade < 1 && riding->iLevel < 11)) return false;
  }
  return main->CanMove();
}

bool CPythonPlayer::__CanShot(CInstanceBase& main, CInstanceBase& target) {
  // Not a silent query: a refusal also tells the script why. The checks stop at the first reason,
  // so an empty quiver inside a safe area is reported as EMPTY_ARROW.
  const int32_t mainVid = static_cast<int32_t>(m_dwMainCharacterIndex);
  if (!__HasEnoughArrow()) {
    __Call("OnCannotShot", {mainVid, std::string("EMPTY_ARROW")});
    return false;
  }
  if (main.IsInSafeArea()) {
    __Call("OnCannotShot", {mainVid, std::string("IN_SAFE")});
    return false;
  }
  if (target.IsInSafeArea()) {
    __Call("OnCannotShot", {mainVid, std::string("DEST_IN_SAFE")});
    return false;
  }
  return true;
}

CInstanceBase* CPythonPlayer::__GetAliveTargetInstancePtr() {
  // Null covers no target, one that has left the world and a dead one. The stored id is left as it
  // is, so the caller decides whether to pick another.
  if (!m_dwTargetVID) return nullptr;
  CInstanceBase* target = __GetInstance(m_dwTargetVID);
  return target && !target->IsDead() ? target : nullptr;
}

CInstanceBase* CPythonPlayer::__GetDeadTargetInstancePtr() {
  if (!m_dwTargetVID) return nullptr;
  CInstanceBase* target = __GetInstance(m_dwTargetVID);
  return target && target->IsDead() ? target : nullptr;
}

bool CPythonPlayer::__GetPickedItemID(uint32_t* vid) {
  IGroundItemServices* ground = GetGroundItemServices();
  return ground && ground->GetPickedItemID(vid);
}

bool CPythonPlayer::__GetPickedActorID(uint32_t* vid) {
  IPlayerInput* input = GetPlayerInput();
  return input && input->GetPickedActorVID(vid);
}

bool CPythonPlayer::__GetPickingPosition(Vector3* point) {
  IPlayerInput* input = GetPlayerInput();
  if (!input || !input->GetPickingPoint(point)) return false;
  // The picked point has the opposite sign in y from the positions used here: (100, -250) becomes
  // (100, 250), which can then be compared with GetPixelPosition and passed to MoveToDestPosition.
  point->y = -point->y;
  return true;
}

bool CPythonPlayer::__ChangeTargetToPickedInstance() {
  uint32_t vid = 0;
  // With nobody under the cursor the current target stays.
  if (!__GetPickedActorID(&vid)) return false;
  SetTarget(vid, true);
  return true;
}

bool CPythonPlayer::__IsMovableGroundDistance(CInstanceBase& main, const Vector3& point) const {
  const Vector3 p = main.GetPixelPosition();
  // Measured in the plane, height left out. A point exactly at the minimum distance counts as
  // movable; nearer ones are ignored, so a click at the character's feet starts no walk.
  return std::hypot(point.x - p.x, point.y - p.y) >= m_fMinClickDistance;
}

// ---- Mouse buttons ----

bool CPythonPlayer::SetMouseFunc(uint32_t button, uint32_t function) {
  // The button is an index into the function table, so the bound is checked here and in the two
  // methods below.
  if (button >= MBT_NUM) return false;
  m_adwMouseFunction[button] = function;
  return true;
}

uint32_t CPythonPlayer::GetMouseFunc(uint32_t button) const {
  return button < MBT_NUM ? m_adwMouseFunction[button] : 0;
}

void CPythonPlayer::SetMouseState(uint32_t button, uint32_t state) {
  if (button >= MBT_NUM) return;
  IPlayerInput* input = GetPlayerInput();
  if (!input) return;
  switch (m_adwMouseFunction[button]) {
    case MBF_SMART:
      if (input->IsKeyPressed(DIK_LCONTROL) || input->IsKeyPressed(DIK_RCONTROL))
        NEW_Attack();
      else
        NEW_SetMouseSmartState(state, false);
      break;
    case MBF_ATTACK:
      NEW_Attack();
      break;
    case MBF_MOVE:
      if (__CanMove()) NEW_SetMouseMoveState(state);
      break;
    case MBF_SKILL:
      if (input->IsKeyPressed(DIK_LCONTROL)) {
        NEW_SetMouseCameraState(state);
      } else if (state == MBS_PRESS) {
        // The target is changed first, so the skill is used on the character under the cursor;
        // with none there, the earlier target serves.
        __ChangeTargetToPickedInstance();
        __UseCurrentSkill();
      }
      break;
    case MBF_CAMERA:
      NEW_SetMouseCameraState(state);
      break;
    case MBF_AUTO:
      NEW_SetMouseSmartState(state, true);
      break;
    default:
      break;
  }
}

void CPythonPlayer::SetMouseMiddleButtonState(uint32_t state) { NEW_SetMouseCameraState(state); }

void CPythonPlayer::SetQuickCameraMode(bool on) {
  // Switching off takes the path of a released button, so if the camera was not dragged it also
  // targets the picked character and opens its menu. Switching on does nothing here.
  if (!on) NEW_SetMouseCameraState(MBS_CLICK);
}

void CPythonPlayer::ResetCameraRotation() {
  IPlayerInput* input = GetPlayerInput();
  if (!input) return;
  // Ends the drag without the targeting and the menu that a released button can bring.
  if (CCamera* camera = input->GetCurrentCamera()) camera->EndDrag();
  input->ChangeCursorShape(0);
  if (!input->IsSoftwareCursor()) input->SetCursorVisible(true);
}

void CPythonPlayer::NEW_SetMouseMoveState(uint32_t state) {
  if (state == MBS_PRESS) {
    NEW_MoveToMouseScreenDirection();
    // While this is set, __UpdateInput repeats the move every frame, so the walk follows the
    // cursor until the release clears it.
    m_isDirMov = 1;
  } else if (state == MBS_CLICK) {
    NEW_Stop();
    m_isDirMov = 0;
  }
}

void CPythonPlayer::NEW_SetMouseCameraState(uint32_t state) {
  IPlayerInput* input = GetPlayerInput();
  if (!input) return;
  CCamera* camera = input->GetCurrentCamera();
  if (!camera) return;
  if (state == MBS_PRESS) {
    int32_t x = 0, y = 0;
    input->GetMousePosition(&x, &y);
    camera->BeginDrag(x, y);
    if (input->IsMapLoaded()) {
      input->ChangeCursorShape(11);
      // The hidden cursor has to come back on release, by the branch below or by
      // ResetCameraRotation.
      if (!input->IsSoftwareCursor()) input->SetCursorVisible(false);
    }
  } else if (state == MBS_CLICK) {
    // EndDrag tells whether the camera was really dragged, which separates turning the view from
    // clicking on a character.
    const bool moved = camera->EndDrag();
    if (input->IsMapLoaded()) {
      input->ChangeCursorShape(0);
      if (!input->IsSoftwareCursor()) input->SetCursorVisible(true);
    }
    // A press and release without a drag counts as a click: it targets the picked character and
    // opens its menu.
    if (!moved) {
      __ChangeTargetToPickedInstance();
      uint32_t vid = 0;
      if (__GetPickedActorID(&vid)) OpenCharacterMenu(vid);
    }
  }
}

void CPythonPlayer::NEW_SetMouseSmartState(uint32_t state, bool autoAttack) {
  CInstanceBase* main = GetMainInstance();
  if (!main) return;
  if (m_isOpenPrivateShop) {
    // Clearing the flag ends the repeated presses of __UpdateInput, even if the button is still
    // down when the shop opens.
    m_isSmtMov = 0;
    return;
  }
  if (m_isPlayingEmotion || main->IsStun()) return;
  if (state == MBS_PRESS) {
    // __UpdateInput repeats the press while this is set, but with autoAttack false, so the first
    // press alone can choose an auto-attack target.
    m_isSmtMov = 1;
    __OnPress(autoAttack);
  } else if (state == MBS_CLICK) {
    m_isSmtMov = 0;
    __OnClick(autoAttack);
  }
}

// ---- Press and click ----

void CPythonPlayer::__OnPress(bool autoAttack) {
  CInstanceBase* main = GetMainInstance();
  if (!main) return;
  uint32_t vid = 0;
  // The order decides what a press means: an item on the ground comes before a character, a
  // character before the ground, and the bare screen direction is the last resort.
  if (__GetPickedItemID(&vid)) {
    __OnPressItem(*main, vid);
    return;
  }
  // The main character does not count as picked, so a press on it falls through to the ground
  // behind it.
  if (__GetPickedActorID(&vid) && vid != m_dwMainCharacterIndex) {
    __OnPressActor(*main, vid, autoAttack);
    return;
  }
  Vector3 point;
  if (__GetPickingPosition(&point)) {
    __OnPressGround(*main, point);
    return;
  }
  __OnPressScreen();
}

void CPythonPlayer::__OnClick(bool autoAttack) {
  CInstanceBase* main = GetMainInstance();
  if (!main) return;
  uint32_t vid = 0;
  // Releasing over an item does nothing, since the press has already dealt with it.
  if (__GetPickedItemID(&vid)) return;
  if (__GetPickedActorID(&vid)) {
    __OnClickActor(*main, vid, autoAttack);
    return;
  }
  Vector3 point;
  if (__GetPickingPosition(&point)) {
    __OnClickGround(*main, point);
    return;
  }
  // With nothing under the cursor, the release ends the walk that __OnPressScreen began.
  main->StopWalking();
}

void CPythonPlayer::__OnPressActor(CInstanceBase& main, uint32_t vid, bool autoAttack) {
  // While a skill waits for its target, a press on the current target leaves the reservation
  // alone. With a charge affect, a press on someone else redirects the skill to them; otherwise
  // the reservation is dropped below.
  if (m_eReservedMode == RESERVED_ACTION_USE_SKILL) {
    if (vid == m_dwTargetVID) return;
    if (__IsChargeAffect()) {
      m_dwReservedTargetVID = vid;
      return;
    }
  }
  // Done before the attack checks, so a character can be targeted even when attacking is not
  // possible.
  __ChangeTargetToPickedInstance();
  m_eReservedMode = RESERVED_ACTION_NONE;
  if (!__CanAttack()) return;
  CInstanceBase* instance = __GetInstance(vid);
  if (!instance) return;
  const bool attackable = main.IsAttackableInstance(*instance);
  if (main.IsBowMode() && attackable && !__CanShot(main, *instance)) return;
  // Stored before the range check, so it outlasts the walk to a distant target and
  // __Update_AutoAttack can go on from it.
  if (autoAttack && attackable) m_dwAutoAttackTargetVID = vid;
  // Out of range, the press becomes a reservation: __ReserveProcess_ClickActor walks up over the
  // next frames and then attacks.
  if (!main.IsWithinClickRange(*instance)) {
    __ReserveClickActor(vid);
    return;
  }
  if (attackable) {
    // Put in place before the attack input, so the projectile's callbacks already find this
    // target's id.
    main.GetActorInstance().SetFlyEventHandler(
        &CPythonPlayerEventHandler::GetSingleton().GetNormalBowAttackFlyEventHandler(&main, instance));
    AttackTowardInstance(main, *instance);
  }
}

void CPythonPlayer::__OnClickActor(CInstanceBase& main, uint32_t vid, bool) {
  if (m_eReservedMode == RESERVED_ACTION_USE_SKILL) {
    if (vid == m_dwTargetVID) return;
    if (__IsChargeAffect()) {
      m_dwReservedTargetVID = vid;
      return;
    }
  }
  m_eReservedMode = RESERVED_ACTION_NONE;
  CInstanceBase* instance = __GetInstance(vid);
  if (!instance) return;
  // Clicking such a character again while mining leaves the mining undisturbed.
  if (IsHoldingMiningTool(main) && instance->IsNearInteractionRace() && main.IsMining()) return;
  // The attack check concerns attackable characters alone, so an NPC that is not attackable can
  // still be clicked when attacking is barred.
  if (main.IsAttackableInstance(*instance) && !__CanAttack()) return;
  if (main.IsWithinClickRange(*instance)) {
    if (instance->IsNPC()) __SendClickActorPacket(*instance);
    main.StopWalking();
  } else {
    __ReserveClickActor(vid);
  }
}

void CPythonPlayer::__OnPressGround(CInstanceBase& main, const Vector3& point) {
  // A press on the ground is a new order: it cancels both the waiting action and the auto-attack
  // before anything else is tried.
  m_eReservedMode = RESERVED_ACTION_NONE;
  __ClearAutoAttackTargetActor();
  // If the press pulled in the fishing rod, it is used up and starts no walk.
  if (__TryPullFishingRod()) return;
  if (!__IsMovableGroundDistance(main, point)) return;
  // A move that is not accepted now is kept and tried again shortly by __UpdateInput.
  if (main.MoveToDestPosition(point)) return;
  __ReserveClickGround(point);
}

void CPythonPlayer::__OnClickGround(CInstanceBase& main, const Vector3& point) {
  if (!__IsMovableGroundDistance(main, point)) return;
  // The marker is shown for an accepted move alone. A refused one is not reserved here, unlike on
  // a press.
  if (main.MoveToDestPosition(point)) ShowPlayerEffect(0, point.x, point.y, point.z);
}

void CPythonPlayer::__OnPressScreen() {
  m_eReservedMode = RESERVED_ACTION_NONE;
  NEW_MoveToMouseScreenDirection();
}

// ---- Reservations ----

void CPythonPlayer::__ReserveClickGround(const Vector3& point) {
  // There is one reservation at a time: the mode says which of the reserved fields count, and a
  // new reservation replaces the one before.
  m_eReservedMode = RESERVED_ACTION_CLICK_GROUND;
  m_kPPosReserved = point;
  // Seconds, counted down by __UpdateInput: at 0.04 s a frame the move is made in the third frame.
  m_fReservedDelayTime = 0.1f;
}

void CPythonPlayer::__ReserveClickItem(uint32_t vid) {
  m_eReservedMode = RESERVED_ACTION_CLICK_ITEM;
  m_dwReservedItemVID = vid;
}

void CPythonPlayer::__ReserveClickActor(uint32_t vid) {
  m_eReservedMode = RESERVED_ACTION_CLICK_ACTOR;
  // The same field holds the target of a reserved skill, so mode and id have to be set together.
  m_dwReservedTargetVID = vid;
}

// ---- The per-frame step ----

void CPythonPlayer::__UpdateInput() {
  CInstanceBase* main = GetMainInstance();
  if (!main) return;

  // The waiting action goes first and the held buttons and keys after it, so walking by hand in
  // the same frame can cancel what was reserved.
  switch (m_eReservedMode) {
    case RESERVED_ACTION_CLICK_GROUND:
      // The countdown stands still while a motion is playing, so the delay runs from its end.
      if (main->IsActingMotion()) break;
      if (IPlayerInput* input = GetPlayerInput()) m_fReservedDelayTime -= input->GetFrameTime();
      if (m_fReservedDelayTime <= 0.0f) {
        m_fReservedDelayTime = 0.0f;
        // Tried once: the reservation is dropped whether or not the move is accepted.
        main->MoveToDestPosition(m_kPPosReserved);
        m_eReservedMode = RESERVED_ACTION_NONE;
      }
      break;
    case RESERVED_ACTION_CLICK_ITEM:
      __ReserveProcess_ClickItem();
      break;
    case RESERVED_ACTION_CLICK_ACTOR:
      __ReserveProcess_ClickActor();
      break;
    case RESERVED_ACTION_MINING:
    case RESERVED_ACTION_AUTO_MINING:
      __ReserveProcess_Mining();
      break;
    case RESERVED_ACTION_USE_SKILL: {
      CInstanceBase* target = __GetInstance(m_dwReservedTargetVID);
      if (!target) {
        m_eReservedMode = RESERVED_ACTION_NONE;
        break;
      }
      float distance = main->GetDistanceToInstance(*target);
      // A very large body can be reached from 200 further away: at distance 500 it counts as 300,
      // so a range of 400 is enough.
      if (IsSpecialLargeRace(target->GetRace())) distance -= 200.0f;
      // Equal counts as too far: with range 300 the character keeps walking at 300 and uses the
      // skill below that.
      if (static_cast<float>(m_dwSkillRangeReserved) <= distance) {
        main->MoveToInstance(*target);
        break;
      }
      SetTarget(m_dwReservedTargetVID, true);
      // A skill that is refused stays reserved and is tried again next frame.
      if (__UseSkill(m_dwSkillSlotIndexReserved)) m_eReservedMode = RESERVED_ACTION_NONE;
      break;
    }
    default:
      break;
  }

  // Each step may have let the main character go.
  main = GetMainInstance();
  if (!main) return;
  // Held input is repeated from the flags set by the press handlers. A flag left set keeps acting
  // every frame, so whatever ends a hold has to clear it.
  if (m_isSmtMov) __OnPress(false);
  if (m_isDirMov) NEW_MoveToMouseScreenDirection();
  if (m_isDirKey) NEW_SetMultiKeyState(m_isLeft, m_isRight, m_isUp, m_isDown);
  if (m_isAtkKey) NEW_Attack();
  // Read last, so it reflects the attacks made in this frame.
  if (CInstanceBase* current = GetMainInstance())
    m_dwcurAttackingMotionIndex = current->GetAttackingMotionIndex();
}

void CPythonPlayer::__ReserveProcess_ClickActor() {
  CInstanceBase* main = GetMainInstance();
  CInstanceBase* target = __GetInstance(m_dwReservedTargetVID);
  if (!main || !target) {
    m_eReservedMode = RESERVED_ACTION_NONE;
    return;
  }
  if (IsHoldingMiningTool(*main) && target->IsNearInteractionRace() && main->IsMining()) {
    m_eReservedMode = RESERVED_ACTION_NONE;
    return;
  }
  // The reservation stays while the character walks, and the move is renewed each frame, so a
  // target that moves is followed.
  if (!main->IsWithinClickRange(*target)) {
    main->MoveToInstance(*target);
    return;
  }
  const int32_t mainVid = static_cast<int32_t>(m_dwMainCharacterIndex);
  if (main->IsAttackableInstance(*target)) {
    if (target->IsDead()) {
      m_eReservedMode = RESERVED_ACTION_NONE;
      return;
    }
    // Reported with the main character's own safe area first, so when both stand in one the reason
    // is IN_SAFE.
    if (main->IsInSafeArea() || target->IsInSafeArea()) {
      __Call("OnCannotAttack", {mainVid, std::string(main->IsInSafeArea() ? "IN_SAFE" : "DEST_IN_SAFE")});
      main->StopWalking();
      m_eReservedMode = RESERVED_ACTION_NONE;
      return;
    }
    // Leaves the reservation in place, so the attack waits until the charge affect is over.
    if (__IsChargeAffect()) return;
    if (!main->IsBowMode() || __HasEnoughArrow()) {
      // The target is switched just before the attack, and only if it differs, to spare a needless
      // SetTarget.
      if (m_dwReservedTargetVID != m_dwTargetVID) SetTarget(m_dwReservedTargetVID, true);
      AttackTowardInstance(*main, *target);
    } else {
      __Call("OnCannotShot", {mainVid, std::string("EMPTY_ARROW")});
      main->StopWalking();
    }
    // One reservation gives one attack. Going on attacking comes from __Update_AutoAttack, which
    // reserves the same target again.
    m_eReservedMode = RESERVED_ACTION_NONE;
    return;
  }
  // A character that cannot be attacked is there to be clicked: stop next to it, then tell the
  // server.
  main->StopWalking();
  __SendClickActorPacket(*target);
  m_eReservedMode = RESERVED_ACTION_NONE;
}

void CPythonPlayer::__Update_AutoAttack() {
  if (!m_dwAutoAttackTargetVID) return;
  CInstanceBase* main = GetMainInstance();
  if (!main) return;
  // A pending charge pauses the auto-attack but keeps its target.
  if (__IsChargePending()) return;
  CInstanceBase* target = __GetInstance(m_dwAutoAttackTargetVID);
  // These end the auto-attack for good, while a stun or a target that cannot be attacked just now,
  // below, skips the frame and keeps the id.
  if (!target || target->IsDead() || (main->IsMountingHorse() && !main->IsRidingHorse())) {
    __ClearAutoAttackTargetActor();
    return;
  }
  if (!main->IsAttackableInstance(*target) || main->IsStun()) return;
  // Goes through the click reservation, so the range, safe-area and arrow checks there apply to
  // every repeated attack.
  __ReserveClickActor(m_dwAutoAttackTargetVID);
}

// ---- Attack ----

void CPythonPlayer::NEW_Attack() {
  if (m_isOpenPrivateShop || !__CanAttack()) return;
  CInstanceBase* main = GetMainInstance();
  if (!main) return;

  if (main->IsBowMode()) {
    // A bow needs a living target. The current one is preferred; the character under the cursor is
    // tried when there is none or it is dead.
    CInstanceBase* target = __GetAliveTargetInstancePtr();
    if (!target) {
      __ChangeTargetToPickedInstance();
      target = __GetAliveTargetInstancePtr();
    }
    if (!target) {
      __Call("OnCannotUseSkill", {static_cast<int32_t>(m_dwMainCharacterIndex), std::string("NEED_TARGET")});
      return;
    }
    if (!__CanShot(*main, *target)) return;
    // Too far away, the attack is left to the reservation, which walks into range first.
    if (!main->IsWithinClickRange(*target)) {
      __ReserveClickActor(target->GetVirtualID());
      return;
    }
    if (main->IsAttackableInstance(*target)) {
      main->LookAtInstance(*target);
      AttackTowardInstance(*main, *target);
    }
    return;
  }

  // With arrow keys held, the blow goes where the keys point as seen by the camera, not where the
  // character faces.
  if (m_isDirKey) {
    float rotation = __GetScreenPointRotation(m_isLeft ? 0.0f : (m_isRight ? 1.0f : 0.5f),
                                              m_isUp ? 0.0f : (m_isDown ? 1.0f : 0.5f));
    // Turns the screen direction into a world one. With the camera at 0 and left held: 180 + 360 +
    // 90 = 630, which leaves 270.
    if (CCamera* camera = GetPlayerInput() ? GetPlayerInput()->GetCurrentCamera() : nullptr)
      rotation = std::fmod(InvertRotationDegree(camera->GetRotation()) + 360.0f + rotation, 360.0f);
    AttackTowardRotation(*main, rotation);
    return;
  }
  // Reached without arrow keys alone: mounted in general mode, an attack needs a held direction.
  if (main->IsMountingHorse() && main->IsGeneralMode()) return;
  AttackTowardRotation(*main, main->GetRotation());
}

void CPythonPlayer::SetAttackKeyState(bool down) {
  CInstanceBase* main = GetMainInstance();
  // While fishing, the key works the rod and the flag stays unset, so holding it does not repeat.
  // A release skips this branch and still clears the flag.
  if (down && main && main->IsFishingMode()) {
    NEW_Fishing();
    return;
  }
  m_isAtkKey = down ? 1 : 0;
}

// ---- Keyboard walking ----

void CPythonPlayer::SetSingleDIKKeyState(int32_t key, bool down) {
  if (__TryPullFishingRod()) return;
  const uint8_t value = down ? 1 : 0;
  switch (key) {
    case DIK_UP:
      m_isUp = value;
      break;
    case DIK_DOWN:
      m_isDown = value;
      break;
    case DIK_LEFT:
      m_isLeft = value;
      break;
    case DIK_RIGHT:
      m_isRight = value;
      break;
    default:
      return;
  }
  // Derived from the four key flags and renewed after every change, since __UpdateInput and
  // NEW_Attack look at this one first.
  m_isDirKey = (m_isUp || m_isDown || m_isLeft || m_isRight) ? 1 : 0;
  NEW_SetMultiKeyState(m_isLeft, m_isRight, m_isUp, m_isDown);
}

void CPythonPlayer::NEW_SetMultiKeyState(bool left, bool right, bool up, bool down) {
  if (!__CanMove()) return;
  // Releasing the last key arrives here with no direction left and stops the walk.
  if (!left && !right && !up && !down) {
    NEW_Stop();
    return;
  }
  // The keys pick a point on the screen's edge; left wins over right and up over down. The angle
  // depends on the screen's shape: on 800x600, up and left give the corner (0, 0) and about 53
  // degrees, not 45.
  const float direction =
      __GetScreenPointRotation(left ? 0.0f : (right ? 1.0f : 0.5f), up ? 0.0f : (down ? 1.0f : 0.5f));
  if (!NEW_Move(direction)) LogFormat("CPythonPlayer::NEW_SetMultiKeyState - NEW_Move -> ERROR");
}

void CPythonPlayer::EndMouseWalking() {
  // All three flags have to go, or the next __UpdateInput would start walking again. The attack
  // key's flag is left alone.
  m_isSmtMov = m_isDirMov = m_isDirKey = 0;
  m_isUp = m_isDown = m_isLeft = m_isRight = 0;
  m_eReservedMode = RESERVED_ACTION_NONE;
  NEW_Stop();
}

bool CPythonPlayer::NEW_Move(float direction) {
  // True means handled, not moved: an open shop and a playing motion return it too. False is left
  // for a missing main character.
  if (m_isOpenPrivateShop) return true;
  // Walking by hand overrides the waiting action. The auto-attack target is not touched here.
  m_eReservedMode = RESERVED_ACTION_NONE;
  CInstanceBase* main = GetMainInstance();
  if (!main) return false;
  if (main->IsActingMotion() && !main->IsUsingMotion137()) return true;
  IPlayerInput* input = GetPlayerInput();
  CCamera* camera = input ? input->GetCurrentCamera() : nullptr;
  if (!camera) {
    // Without a camera the screen direction is taken as the world direction.
    main->MoveToDirection(direction);
    return true;
  }
  // Read before the camera is turned below, so this frame's step still uses the old view.
  const float cameraRotation = InvertRotationDegree(camera->GetRotation());
  if (m_isCmrRot) {
    // Brings the direction into -180 to 180: 270 becomes -90 and 360 becomes 0.
    const float r = direction > 180.0f ? direction - 360.0f : direction;
    // Folds the rear half onto the front: 135 becomes 45, -135 becomes -45 and 180 becomes 0. The
    // camera thus turns fastest when walking sideways and not at all straight ahead or back.
    const float deviation = r > 90.0f ? 180.0f - r : (r < -90.0f ? -180.0f - r : r);
    camera->RotateAroundTarget(-m_fCmrRotSpd * input->GetFrameTime() * deviation / 90.0f);
  }
  main->MoveToDirection(std::fmod(cameraRotation + 360.0f + direction, 360.0f));
  return true;
}

void CPythonPlayer::NEW_MoveToMouseScreenDirection() {
  IPlayerInput* input = GetPlayerInput();
  if (!input) return;
  int32_t x = 0, y = 0, width = 0, height = 0;
  input->GetMousePosition(&x, &y);
  input->GetScreenSize(&width, &height);
  // A minimized window can report no size, and the division below needs one.
  if (width <= 0 || height <= 0) return;
  NEW_Move(__GetScreenPointRotation(static_cast<float>(x) / static_cast<float>(width),
                                    static_cast<float>(y) / static_cast<float>(height)));
}

// ---- Direction math ----

float CPythonPlayer::__GetScreenPointRotation(float fx, float fy) {
  int32_t width = 0, height = 0;
  if (IPlayerInput* input = GetPlayerInput()) input->GetScreenSize(&width, &height);
  // The fractions run from 0 at the left and top to 1 at the right and bottom; the angle is taken
  // from the screen's centre to that point.
  return __GetDegreeFromPosition(static_cast<int32_t>(static_cast<float>(width) * fx),
                                 static_cast<int32_t>(static_cast<float>(height) * fy), width / 2,
                                 height / 2);
}

float CPythonPlayer::__GetDegreeFromPosition(int32_t x, int32_t y, int32_t cx, int32_t cy) {
  Vector3 v{static_cast<float>(x - cx), static_cast<float>(y - cy), 0.0f};
  v = Vector3Normalize(v);
  // Screen y grows downward, hence the minus: up is the zero direction. The arc cosine covers 0 to
  // 180 alone, so the sign of x picks the side.
  const float degrees = std::acos(-v.y) * 57.2957763671875f;
  // Counted toward the left: left is 90, down 180 and right 270. Straight up comes out as 360,
  // which the remainder in NEW_Move and NEW_Attack brings back into range.
  return v.x < 0.0f ? degrees : 360.0f - degrees;
}
