// The player's target: which character the main character faces, shoots at and reports to the server,
// with a hold-off that keeps target packets rare while the player hits many characters.
#include "character/InstanceBase.h"
#include "player/PythonPlayer.h"
#include "player/PythonPlayerEventHandler.h"

namespace {

constexpr uint32_t kTargetHoldMSec = 1000;
constexpr uint32_t kForcedTargetHoldMSec = 2000;

}  // namespace

void CPythonPlayer::SetTarget(uint32_t vid, bool forced) {
  CInstanceBase* main = GetMainInstance();
  if (!main || !main->HasNoSpecialMotionEvent()) return;
  IPlayerPacketSender* sender = GetPlayerPacketSender();
  const uint32_t now = GetPlayerClock().GetNowMSec();

  if (vid == m_dwTargetVID) {
    if (vid == m_dwMainCharacterIndex) {
      m_dwTargetVID = 0;
      main->DetachTargetEffect();
      main->ClearFlyTarget();
      if (sender) sender->SendTargetPacket(0);
    } else {
      m_dwTargetEndTime = now + kTargetHoldMSec;
    }
    return;
  }

  if (forced) {
    m_dwTargetEndTime = now + kForcedTargetHoldMSec;
  } else {
    if (IsHeldOff(now, m_dwTargetEndTime, kForcedTargetHoldMSec)) return;
    m_dwTargetEndTime = now + kTargetHoldMSec;
  }

  if (CInstanceBase* old = __GetInstance(m_dwTargetVID)) old->DetachTargetEffect();

  CInstanceBase* instance = vid ? __GetInstance(vid) : nullptr;
  if (instance && instance->CanPickInstance()) {
    m_dwTargetVID = vid;
    instance->OnTargeted();
    main->AddFlyTargetInstance(*instance);
    main->GetActorInstancePtr()->SetFlyEventHandler(
        &CPythonPlayerEventHandler::GetSingleton().GetNormalBowAttackFlyEventHandler(main, instance));
    if (sender) sender->SendTargetPacket(vid);
  } else {
    m_dwTargetVID = 0;
    main->ClearFlyTarget();
    if (sender) sender->SendTargetPacket(0);
  }
}

void CPythonPlayer::NEW_Stop() {
  CInstanceBase* main = GetMainInstance();
  if (!main) return;
  main->StopWalking();
  // Keyboard walking is any of the four keys held: with none, it ends too, or every frame after would
  // stop the character again and tell the server so.
  m_isUp = m_isDown = m_isLeft = m_isRight = 0;
  m_isDirKey = 0;
}
