// What the main character does with things it does not fight: picking up ground items (at once, after a
// walk, or everything near), mining ores, casting and pulling the fishing rod, and the character menu a
// click on another character opens.
#include "actor/ItemData.h"
#include "actor/ItemManager.h"
#include "character/InstanceBase.h"
#include "core/ErrorLog.h"
#include "player/GroundItemServices.h"
#include "player/PythonPlayer.h"

namespace {

// The hold-off on clicks covers character clicks and the mining clicks alike, since both go
// through __SendClickActorPacket.
constexpr uint32_t kClickPacketMSec = 1000;
constexpr uint32_t kPickUpAllMSec = 200;
constexpr uint32_t kFishingPullMSec = 500;
constexpr uint32_t kPickUpAllMaximum = 100;
// Items a party member dropped stay theirs when they may be neither dropped nor given.
constexpr uint32_t kPartyKeptAntiFlags = 128 | 8192;

// Both ends of the range count: 29101 and 29110 are accepted, 29111 is not.
bool HoldsMiningTool(const CInstanceBase& instance) {
  const uint32_t weapon = instance.GetPart(CInstanceBase::PART_WEAPON);
  return weapon >= 29101 && weapon <= 29110;
}

// Either state is enough here, while __GetItemPickupDistance looks at IsMountingHorse alone.
bool IsMounted(const CInstanceBase& instance) {
  return instance.IsMountingHorse() || instance.IsMountStateSet();
}

}  // namespace

// Without a main character the result is 300, the same as on foot.
uint32_t CPythonPlayer::__GetItemPickupDistance() {
  CInstanceBase* main = GetMainInstance();
  return main && main->IsMountingHorse() ? 500 : 300;
}

// ---- Ground items ----

void CPythonPlayer::__OnPressItem(CInstanceBase& main, uint32_t vid) {
  // A zero vid leaves before the reservation is touched, so an action already reserved goes on.
  if (vid == 0) {
    LogFormat("CPythonPlayer::__OnPressItem - ALREADY PICKED ITEM");
    return;
  }
  // The press replaces the earlier intention before the item is looked up, so pressing an item
  // that has just vanished still cancels the reserved action and the auto attack.
  m_eReservedMode = RESERVED_ACTION_NONE;
  __ClearAutoAttackTargetActor();
  Vector3 position;
  IGroundItemServices* ground = GetGroundItemServices();
  if (!ground || !ground->GetGroundItemPosition(vid, &position)) return;
  // Too far away, the item is reserved and __ReserveProcess_ClickItem finishes the pickup after
  // the walk.
  if (!main.IsNearPosition(position)) {
    __ReserveClickItem(vid);
    return;
  }
  main.StopWalking();
  SendClickItemPacket(vid);
}

// Made to be called repeatedly while the reservation stands: a call either walks on and keeps the
// reservation, or ends it by picking up or giving up.
void CPythonPlayer::__ReserveProcess_ClickItem() {
  CInstanceBase* main = GetMainInstance();
  Vector3 position;
  IGroundItemServices* ground = GetGroundItemServices();
  // The item may be gone by the time the character gets there; dropping the reservation then ends
  // the attempt.
  if (!main || !ground || !ground->GetGroundItemPosition(m_dwReservedItemVID, &position)) {
    m_eReservedMode = RESERVED_ACTION_NONE;
    return;
  }
  // The comparison is strict: on foot a distance of exactly 20 still walks on, 19.9 picks up. A
  // mounted character may stop as far off as just under 110.
  const float reach = IsMounted(*main) ? 110.0f : 20.0f;
  if (main->GetDistanceToPosition(position) >= reach) {
    main->MoveToDestPosition(position);
    return;
  }
  // The state packet with the place reached is sent before the pickup request, so the server
  // receives them in that order.
  const Vector3 p = main->GetPixelPosition();
  if (IPlayerPacketSender* sender = GetPlayerPacketSender())
    sender->SendCharacterStatePacket(p.x, p.y, main->GetRotation(), 0, 0);
  SendClickItemPacket(m_dwReservedItemVID);
  main->StopWalking();
  m_eReservedMode = RESERVED_ACTION_NONE;
}

// Decides by owner: an item without an owner or owned by this character is requested at once,
// another's item needs the party rule below. Observers request nothing.
void CPythonPlayer::SendClickItemPacket(uint32_t itemVid) {
  if (m_isObserverMode) return;
  IGroundItemServices* ground = GetGroundItemServices();
  IPlayerPacketSender* sender = GetPlayerPacketSender();
  std::string owner;
  if (!ground || !sender || !ground->GetItemOwnerName(itemVid, &owner)) return;
  if (owner.empty() || owner == m_stName) {
    sender->SendItemPickUpPacket(itemVid);
    return;
  }
  CItemManager* items = CItemManager::InstancePtr();
  CItemData* item = nullptr;
  if (!items || !items->FindItemData(ground->GetGroundItemIndex(itemVid), &item)) {
    LogFormat("CPythonPlayer::SendClickItemPacket(dwIID=%d) : Non-exist item.", itemVid);
    return;
  }
  // Owners are compared by name, because the ground item gives a name and no pid.
  if (IsPartyMemberByName(owner) && !item->IsAntiFlag(kPartyKeptAntiFlags)) {
    sender->SendItemPickUpPacket(itemVid);
    return;
  }
  // Reached for a stranger's item and for a party member's item that the anti-flags keep with its
  // owner.
  __Call("OnCannotPickItem");
}

// True means an item was within reach, not that a request was sent: SendClickItemPacket may still
// refuse it because of its owner.
bool CPythonPlayer::PickCloseItem() {
  CInstanceBase* main = GetMainInstance();
  if (!main) return false;
  const Vector3 p = main->GetPixelPosition();
  uint32_t vid = 0;
  IGroundItemServices* ground = GetGroundItemServices();
  if (!ground || !ground->GetCloseItem(p.x, p.y, &vid, __GetItemPickupDistance())) return false;
  SendClickItemPacket(vid);
  return true;
}

void CPythonPlayer::PickCloseItems() {
  const uint32_t now = GetPlayerClock().GetMSec();
  if (IsHeldOff(now, m_dwNextPickUpAllTime, kPickUpAllMSec)) return;
  // The hold-off is set before anything is looked up, so a sweep that finds nothing uses it up
  // too. A sweep at 1000 ms sets the next time to 1200.
  m_dwNextPickUpAllTime = now + kPickUpAllMSec;
  CInstanceBase* main = GetMainInstance();
  if (!main) return;
  const Vector3 p = main->GetPixelPosition();
  std::vector<uint32_t> vids;
  if (IGroundItemServices* ground = GetGroundItemServices())
    ground->GetCloseItems(p.x, p.y, &vids, __GetItemPickupDistance(), kPickUpAllMaximum);
  // All vids found go out in one packet, and an empty list sends none.
  if (IPlayerPacketSender* sender = GetPlayerPacketSender(); sender && !vids.empty())
    sender->SendItemPickUpMultiplePacket(vids);
}

// ---- Characters: clicks, menus and mining ----

void CPythonPlayer::__SendClickActorPacket(CInstanceBase& instance) {
  CInstanceBase* main = GetMainInstance();
  // Tested before the hold-off, so a refused mining click does not delay the next click.
  if (main && HoldsMiningTool(*main) && main->IsMountingHorse() && instance.IsNearInteractionRace()) {
    __Call("OnCannotMining");
    return;
  }
  const uint32_t now = GetPlayerClock().GetMSec();
  if (IsHeldOff(now, m_dwNextClickPacketTime, kClickPacketMSec)) return;
  m_dwNextClickPacketTime = now + kClickPacketMSec;
  if (IPlayerPacketSender* sender = GetPlayerPacketSender())
    sender->SendOnClickPacket(instance.GetVirtualID());
}

void CPythonPlayer::OpenCharacterMenu(uint32_t vid) {
  CInstanceBase* main = GetMainInstance();
  CInstanceBase* instance = __GetInstance(vid);
  if (!main || !instance) return;
  // Ores are tested first and get their own board; anything that is neither ore, player nor
  // building opens no menu.
  if (instance->IsNearInteractionRace())
    __Call("SetResourceTargetBoard", {static_cast<int32_t>(vid), instance->GetNameString()});
  else if (instance->IsPC() || instance->IsBuilding())
    __Call("SetPCTargetBoard", {static_cast<int32_t>(vid), instance->GetNameString()});
}

void CPythonPlayer::RequestResourceMining(uint32_t vid, bool autoMining) {
  CInstanceBase* main = GetMainInstance();
  CInstanceBase* ore = __GetInstance(vid);
  if (!main || !ore || !ore->IsNearInteractionRace()) return;
  // A character already mining with a tool in hand is left alone, which keeps a repeated request
  // from restarting the work.
  if (HoldsMiningTool(*main) && main->IsMining()) return;
  // An older reservation must go even when the ore is in range, or it would still run after this
  // request.
  m_eReservedMode = RESERVED_ACTION_NONE;
  SetTarget(vid, true);
  if (main->IsWithinClickRange(*ore)) {
    main->StopWalking();
    if (autoMining) {
      if (IPlayerPacketSender* sender = GetPlayerPacketSender()) sender->SendChatPacket("/automine", 0);
    } else {
      __SendClickActorPacket(*ore);
    }
    return;
  }
  // The vid and the mode are what __ReserveProcess_Mining needs later; the mode also remembers
  // whether to send the command or the click.
  m_dwReservedTargetVID = vid;
  m_eReservedMode = autoMining ? RESERVED_ACTION_AUTO_MINING : RESERVED_ACTION_MINING;
}

void CPythonPlayer::__ReserveProcess_Mining() {
  CInstanceBase* main = GetMainInstance();
  CInstanceBase* ore = __GetInstance(m_dwReservedTargetVID);
  // Checked again at each step of the walk, since the ore can disappear or mining can begin in the
  // meantime.
  if (!main || !ore || !ore->IsNearInteractionRace() || (HoldsMiningTool(*main) && main->IsMining())) {
    m_eReservedMode = RESERVED_ACTION_NONE;
    return;
  }
  if (!main->IsWithinClickRange(*ore)) {
    main->MoveToInstance(*ore);
    return;
  }
  main->StopWalking();
  SetTarget(m_dwReservedTargetVID, true);
  if (m_eReservedMode == RESERVED_ACTION_AUTO_MINING) {
    if (IPlayerPacketSender* sender = GetPlayerPacketSender()) sender->SendChatPacket("/automine", 0);
  } else {
    __SendClickActorPacket(*ore);
  }
  // Cleared last, because the branch above still reads the mode to choose between the two
  // requests.
  m_eReservedMode = RESERVED_ACTION_NONE;
}

// ---- Fishing ----

bool CPythonPlayer::__TryPullFishingRod() {
  CInstanceBase* main = GetMainInstance();
  // False tells the caller that no pull happened, either because the character is not fishing or
  // because the last pull is too recent.
  if (!main || !main->IsFishing()) return false;
  const uint32_t now = GetPlayerClock().GetMSec();
  // The stored time is that of the last pull, so the end of the hold is worked out here: a pull at
  // 10000 ms holds until 10500.
  if (IsHeldOff(now, m_dwLastFishingPullTime + kFishingPullMSec, kFishingPullMSec)) return false;
  if (IPlayerPacketSender* sender = GetPlayerPacketSender()) sender->SendFishingActionPacket(0.0f);
  m_dwLastFishingPullTime = now;
  return true;
}

// One action for both ends of fishing: during fishing it pulls the rod with rotation 0, otherwise
// it casts towards the rotation found.
void CPythonPlayer::NEW_Fishing() {
  CInstanceBase* main = GetMainInstance();
  if (!main) return;
  if (main->IsFishing()) {
    if (IPlayerPacketSender* sender = GetPlayerPacketSender()) sender->SendFishingActionPacket(0.0f);
    return;
  }
  if (!main->IsIdleOrMoving()) return;
  float rotation = 0.0f;
  if (main->FindFishingRotation(&rotation)) {
    if (IPlayerPacketSender* sender = GetPlayerPacketSender()) sender->SendFishingActionPacket(rotation);
  } else {
    __Call("OnFishingWrongPlace");
  }
}
