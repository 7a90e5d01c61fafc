/*
 * Keeps a record for each known network actor and turns the records into live character instances
 * a few at a time. The append, move, sync, owner, update and remove calls write to the record and,
 * where an instance is live, pass the change on to it; if none is live, several of them start
 * loading its models instead. Update does the rest each frame: it applies queued part changes,
 * brings in the main character before others, moves the records along their paths and creates
 * missing instances within a time budget. m_mainX and m_mainY are the centre of the distance
 * tests, so Update refreshes them first.
 */
#include "UserInterface/network/NetworkActorManager.h"

#include <algorithm>
#include <vector>

#include "UserInterface/NetworkGameLayer.h"
#include "actor/ItemData.h"
#include "actor/ItemManager.h"
#include "actor/MotionConstants.h"
#include "actor/RaceManager.h"
#include "character/CharacterServices.h"
#include "character/PythonCharacterManager.h"
#include "core/ErrorLog.h"
#include "core/SafeNumbers.h"
#include "player/GroundItemServices.h"
#include "player/PythonPlayer.h"
#include "resource/ResourceManager.h"

namespace {

// A record with this affect bit set passes the show test at any distance.
constexpr uint32_t kShowAlwaysAffectBit = 7;

// Compared with the result of ArmorShapeOf, which may be an item value or the vnum itself.
constexpr uint32_t kWeddingDressShape = 201;
// Both ends belong to the range. A weapon in it gives the same motion mode as no weapon at all.
constexpr uint32_t kFirstPlainWeapon = 29101, kLastPlainWeapon = 29110;

// The race and resource managers of the process, when they exist.
class CDefaultActorLoader : public INetworkActorLoader {
 public:
  // Without a race manager this answers false, so the actor counts as not ready and is tried again
  // later.
  bool PrepareRaceForScene(uint32_t race, uint32_t shape, uint32_t hair, uint8_t priority,
                           uint16_t motionMode, bool allMotions) override {
    CRaceManager* races = CRaceManager::InstancePtr();
    return races && races->PrepareRaceForScene(race, shape, hair, priority, motionMode, allMotions);
  }
  void RequestBackgroundLoad(const std::string& path, uint32_t priority) override {
    if (CResourceManager* resources = CResourceManager::InstancePtr())
      resources->RequestBackgroundLoad(path.c_str(), priority);
  }
  // Without a resource manager nothing counts as loading, so item models never hold an actor back.
  bool IsInLoadPipeline(const std::string& path) override {
    CResourceManager* resources = CResourceManager::InstancePtr();
    return resources && resources->IsInLoadPipeline(path.c_str());
  }
};

// Null stands both for a missing item manager and for an unknown vnum; callers treat either as
// having no item.
CItemData* FindItem(uint32_t vnum) {
  CItemManager* items = CItemManager::InstancePtr();
  CItemData* item = nullptr;
  if (!items || !items->FindItemData(vnum, &item)) return nullptr;
  return item;
}

// The armour's shape as the instance would dress it.
uint32_t ArmorShapeOf(uint32_t vnum) {
  // The item's value 3 is the shape only while armour specular is on. Otherwise, or when the item
  // is unknown, the number in the record is taken as the shape itself: with specular off, armour
  // 201 gives shape 201.
  if (ICharacterApplication::Get().IsArmorSpecularEnabled() && vnum > 1)
    if (CItemData* item = FindItem(vnum)) return static_cast<uint32_t>(item->GetValue(3));
  return vnum;
}

CPythonCharacterManager* Characters() { return CPythonCharacterManager::InstancePtr(); }

// Looked up anew wherever it is needed, because instances are deleted by vid through the manager
// and a kept pointer could outlive its character.
CInstanceBase* InstanceOf(uint32_t vid) {
  CPythonCharacterManager* characters = Characters();
  return characters ? characters->GetInstancePtr(vid) : nullptr;
}

}  // namespace

CNetworkActorManager::CNetworkActorManager() = default;
CNetworkActorManager::~CNetworkActorManager() = default;

// Times are unsigned 32-bit milliseconds. Elapsed time must be taken as now minus then in the same
// type, which stays right when the clock wraps.
uint32_t CNetworkActorManager::Now() const { return m_clock ? m_clock() : ICharacterClock::Get().GetMSec(); }

INetworkActorLoader& CNetworkActorManager::Loader() {
  static CDefaultActorLoader defaultLoader;
  return m_loader ? *m_loader : defaultLoader;
}

// Forgets the records and queued parts but leaves live instances alone; whoever needs those gone
// must delete them through the character manager.
void CNetworkActorManager::ResetActors(uint32_t mainVID) {
  m_mainVID = mainVID;
  m_mainX = m_mainY = 0;
  m_cursor = 0;
  m_actors.clear();
  m_actorBound.Reset();
  m_pendingParts.clear();
}

// Main vid 0 means there is no main character: Update skips its step for it and AreActorsSettled
// answers false.
void CNetworkActorManager::Clear() { ResetActors(0); }

// The pointer leads into m_actors and must not be used once the record is erased.
const SNetworkActorRecord* CNetworkActorManager::FindActor(uint32_t vid) const {
  auto it = m_actors.find(vid);
  return it == m_actors.end() ? nullptr : &it->second;
}

// The order of the tests decides. The wedding dress wins over weapon and mount; then a missing,
// unknown or plain weapon gives the bare modes, so weapon 29105 yields MOTION_MODE_HORSE when
// riding and MOTION_MODE_GENERAL on foot.
uint16_t CNetworkActorManager::GetActorMotionMode(const SNetworkActorRecord& record) {
  const bool riding = record.IsRiding();
  if (ArmorShapeOf(record.armor) == kWeddingDressShape) return MOTION_MODE_WEDDING_DRESS;
  CItemData* weapon = record.weapon ? FindItem(record.weapon) : nullptr;
  if (!weapon || (record.weapon >= kFirstPlainWeapon && record.weapon <= kLastPlainWeapon))
    return riding ? MOTION_MODE_HORSE : MOTION_MODE_GENERAL;
  // Tested before the weapon subtype, which is read only for items that are not rods.
  if (weapon->GetItemType() == CItemData::ITEM_TYPE_ROD)
    return riding ? MOTION_MODE_HORSE : MOTION_MODE_FISHING;
  switch (weapon->GetWeaponSubType()) {
    case CItemData::WEAPON_SWORD:
      return riding ? MOTION_MODE_HORSE_ONEHAND_SWORD : MOTION_MODE_ONEHAND_SWORD;
    case CItemData::WEAPON_DAGGER:
      return riding ? MOTION_MODE_HORSE_DUALHAND_SWORD : MOTION_MODE_DUALHAND_SWORD;
    case CItemData::WEAPON_BOW:
      return riding ? MOTION_MODE_HORSE_BOW : MOTION_MODE_BOW;
    case CItemData::WEAPON_TWO_HANDED:
      return riding ? MOTION_MODE_HORSE_TWOHAND_SWORD : MOTION_MODE_TWOHAND_SWORD;
    case CItemData::WEAPON_BELL:
      return riding ? MOTION_MODE_HORSE_BELL : MOTION_MODE_BELL;
    case CItemData::WEAPON_FAN:
      return riding ? MOTION_MODE_HORSE_FAN : MOTION_MODE_FAN;
    default:
      return riding ? MOTION_MODE_HORSE : MOTION_MODE_GENERAL;
  }
}

// Yields 3 for the main character, 2 for an actor to be shown and 0 for the rest. The value 3 also
// makes __PrepareActorRace ask for all motions.
uint8_t CNetworkActorManager::__GetLoadPriority(const SNetworkActorRecord& record) const {
  if (record.vid == m_mainVID) return 3;
  return __ShouldShowActor(record) ? 2 : 0;
}

// Compares squares, which saves the root, and in double, since squared differences of 32-bit
// positions would overflow integers. The edge is outside: with a distance of 5000, an offset of
// 3000 and 4000 gives 25000000 on both sides and fails.
bool CNetworkActorManager::__IsInViewRange(int32_t x, int32_t y) const {
  CPythonCharacterManager* characters = Characters();
  if (!characters) return false;
  const double d = characters->GetDeleteDistance();
  const double dx = double(x) - double(m_mainX);
  const double dy = double(y) - double(m_mainY);
  return d * d > dx * dx + dy * dy;
}

bool CNetworkActorManager::__ShouldShowActor(const SNetworkActorRecord& record) const {
  return record.vid == m_mainVID || record.affectFlags.IsSet(kShowAlwaysAffectBit) ||
         __IsInViewRange(record.x, record.y) || CInstanceBase::IsFixedHeightRace(record.race);
}

// Stricter than what other actors need: race, mount and parts must all be ready, at the top
// priority. The parts are not asked for until the race is ready.
bool CNetworkActorManager::__IsActorReadyToShow(const SNetworkActorRecord& record) {
  return __PrepareActorRace(record, 3) && __PrepareActorParts(record, 3);
}

// Asks for the bare race, with shape and hair 0. A rider also needs the mount's race, which is
// asked for only once the rider's own is ready.
bool CNetworkActorManager::__PrepareActorRace(const SNetworkActorRecord& record, uint8_t priority) {
  const bool all = priority == 3;
  const bool riding = record.IsRiding();
  if (!Loader().PrepareRaceForScene(record.race, 0, 0, priority,
                                    riding ? MOTION_MODE_HORSE : MOTION_MODE_GENERAL, all))
    return false;
  if (riding) return Loader().PrepareRaceForScene(record.mount, 0, 0, priority, MOTION_MODE_GENERAL, all);
  return true;
}

bool CNetworkActorManager::__PrepareActorParts(const SNetworkActorRecord& record, uint8_t priority) {
  if (!Loader().PrepareRaceForScene(record.race, ArmorShapeOf(record.armor), record.hair, priority,
                                    GetActorMotionMode(record), false))
    return false;
  // Both calls are made before their results are joined, so a weapon still loading does not delay
  // the request for the acce models.
  const bool weaponReady = __PrepareItemModels(record.weapon, priority);
  const bool acceReady = __PrepareItemModels(record.acce, priority);
  return weaponReady && acceReady;
}

// Ready means that none of the item's models is still in the load pipeline. No item and an unknown
// item count as ready; otherwise the part change that names them would wait in the queue forever.
bool CNetworkActorManager::__PrepareItemModels(uint32_t vnum, uint8_t priority) {
  if (vnum == 0) return true;
  CItemData* item = FindItem(vnum);
  if (!item) return true;
  std::vector<std::string> paths;
  if (CResource* model = item->GetModelResource()) paths.push_back(model->GetFileNameString());
  if (CResource* sub = item->GetSubModelResource()) paths.push_back(sub->GetFileNameString());
  for (size_t i = 0; i < item->GetLodModelCount(); ++i) {
    CResource* lod = nullptr;
    if (item->GetLodModel(i, &lod) && lod) paths.push_back(lod->GetFileNameString());
  }
  bool ready = true;
  for (const std::string& path : paths) {
    // Requested before it is asked about, so a file that has just entered the pipeline already
    // counts as not ready. The loop runs on after a miss to request the remaining files too.
    Loader().RequestBackgroundLoad(path, priority);
    if (Loader().IsInLoadPipeline(path)) ready = false;
  }
  return ready;
}

// Builds the instance from the record, replacing a live one with the same vid. With withoutParts
// the armour, weapon, hair, acce and arrow stay at their defaults, and the caller must queue them,
// as Update does.
CInstanceBase* CNetworkActorManager::__AppendCharacterManagerActor(const SNetworkActorRecord& record,
                                                                   bool withoutParts) {
  LogFormatLineAtLevel(0, "CNetworkActorManager::__AppendCharacterManagerActor(%u, %s)", record.vid,
                       record.name.c_str());
  CPythonCharacterManager* characters = Characters();
  if (!characters) return nullptr;

  CInstanceBase::SCreateData data;
  data.type = record.type;
  data.stateFlags = record.stateFlags;
  data.empire = record.empire;
  data.guildId = record.guildID;
  data.level = record.level;
  data.vid = record.vid;
  data.race = record.race;
  data.moveSpeed = record.moveSpeed;
  data.attackSpeed = record.attackSpeed;
  data.x = record.x;
  data.y = record.y;
  data.rotation = record.rotation;
  if (!withoutParts) {
    data.armor = record.armor;
    data.weapon = record.weapon;
    data.hair = record.hair;
    data.acce = record.acce;
    data.arrow = record.arrow;
  }
  data.guildMemberGrade = record.guildByte;
  data.mountRace = record.mount;
  data.alignment = record.alignment;
  data.pkMode = record.pkMode;
  const uint64_t bits = record.affectFlags.GetBits();
  // Unpacks the flags lowest byte first: bit 7 becomes 0x80 in byte 0, bit 8 becomes 0x01 in byte
  // 1.
  for (uint32_t i = 0; i < CAffectFlagContainer::BYTE_SIZE; ++i)
    data.affectFlags[i] = uint8_t(bits >> (8 * i));
  data.name = record.name;
  data.isMain = record.vid == m_mainVID;

  if (CInstanceBase* old = characters->GetInstancePtr(record.vid)) {
    // A change of riding state re-creates the character where it stands.
    if (old->IsMountingHorse() != record.IsRiding()) {
      // Must be read before the old instance is deleted below. The actor's y has the opposite sign
      // to the record's, so -4200 here becomes 4200 in the creation data. The record keeps its own
      // position.
      const Vector3 at = old->GetActorInstance().GetPosition();
      data.x = SaturateToInt32(at.x);
      data.y = SaturateToInt32(-at.y);
    }
    characters->DeleteCharacterInstance(record.vid);
  }

  CInstanceBase* instance = characters->CreateInstance(data);
  // By now an old instance is already gone, so after a failure the vid has none at all. For the
  // main character both callers then erase the record.
  if (!instance) return nullptr;

  if (data.isMain) {
    GetNetworkGameLayer().SetMainCharacterIndex(record.vid);
    if (CPythonPlayer* player = CPythonPlayer::InstancePtr()) player->SetMainCharacterIndex(record.vid);
    // Taken from the record so that distance tests are right before the next Update reads the
    // position from the instance.
    m_mainX = record.x;
    m_mainY = record.y;
  }

  // Lets a new instance join a move already under way. With a local start of 1000, a duration of
  // 1000 and now 1400, since is 400, and the state is pushed with the server start time plus 400.
  // A finished move, or one of duration 0, pushes nothing.
  const uint32_t now = StepNow();
  const uint32_t since = now - record.moveLocalTime;
  if (since < record.moveDuration)
    instance->PushTCPState(record.moveServerTime + since,
                           Vector3{float(record.dstX), float(record.dstY), 0.0f}, record.rotation, 1, 0);
  return instance;
}

void CNetworkActorManager::__ResetSurroundings() {
  CPythonCharacterManager* characters = Characters();
  if (characters) {
    // The vids are collected first because deleting instances may change the container being
    // walked. Records go only with the instances deleted here; those that had no instance yet
    // stay.
    std::vector<uint32_t> doomed;
    for (const auto& [vid, instance] : characters->GetLiveInstances()) {
      CActorInstance& actor = instance->GetActorInstance();
      if (actor.IsPC() || actor.IsNPC() || actor.IsEnemy() || actor.IsActorType2()) doomed.push_back(vid);
    }
    for (uint32_t vid : doomed) {
      characters->DeleteCharacterInstance(vid);
      m_actors.erase(vid);
      m_pendingParts.erase(vid);
    }
    characters->DestroyDeadInstanceList();
  }
  // Ground items are cleared even when there is no character manager.
  if (IGroundItemServices* ground = GetGroundItemServices()) ground->ClearGroundItems();
}

void CNetworkActorManager::AppendActor(const SNetworkActorRecord& record) {
  const bool isMain = record.vid == m_mainVID;
  // The bound applies only to vids not yet known. The main character and replacements of existing
  // records always get in.
  if (!isMain && m_actors.find(record.vid) == m_actors.end() && !m_actorBound.Admits(m_actors.size())) return;
  if (isMain) {
    CInstanceBase* existing = InstanceOf(record.vid);
    // A main character that arrives anew, or again in the same riding state, clears the
    // surroundings. If only its riding state changed, they stay, and the instance is re-created
    // where it stands.
    if (!existing || existing->IsMountingHorse() == record.IsRiding()) __ResetSurroundings();
  }
  // Stored after the reset, which may erase the main character's own old record. For other actors
  // this is all that happens here; Update creates their instances.
  m_actors[record.vid] = record;
  if (!isMain) return;
  // If the models are not ready the record stays and Update tries again each frame. Only a failed
  // creation erases it.
  if (__IsActorReadyToShow(record) && !__AppendCharacterManagerActor(record, false))
    m_actors.erase(record.vid);
}

// Returns the live instance or null. On null it has also started the loading for an actor that
// should be shown; the results are ignored because Update asks again before creating it.
CInstanceBase* CNetworkActorManager::__FindOrPrepareInstance(const SNetworkActorRecord& record) {
  if (CInstanceBase* instance = InstanceOf(record.vid)) return instance;
  if (__ShouldShowActor(record)) {
    const uint8_t priority = __GetLoadPriority(record);
    __PrepareActorRace(record, priority);
    __PrepareActorParts(record, priority);
  }
  return nullptr;
}

// Tests the given position instead of the record's, so loading can start for an actor that is
// still out of view but heading into it. The priority still comes from the record's present
// position and may therefore be 0.
CInstanceBase* CNetworkActorManager::__FindOrPrepareInstanceAt(const SNetworkActorRecord& record, int32_t x,
                                                               int32_t y) {
  if (CInstanceBase* instance = InstanceOf(record.vid)) return instance;
  if (__IsInViewRange(x, y)) {
    const uint8_t priority = __GetLoadPriority(record);
    __PrepareActorRace(record, priority);
    __PrepareActorParts(record, priority);
  }
  return nullptr;
}

void CNetworkActorManager::MoveActor(uint32_t vid, uint32_t time, int32_t x, int32_t y, float rotation,
                                     uint32_t func, uint32_t arg, uint32_t duration) {
  auto it = m_actors.find(vid);
  if (it == m_actors.end()) return;
  SNetworkActorRecord& record = it->second;
  if (CInstanceBase* instance = __FindOrPrepareInstanceAt(record, x, y))
    instance->PushTCPState(time, Vector3{float(x), float(y), 0.0f}, rotation, func, arg);
  // Stored whether or not an instance is live, so that one created later can pick up the move
  // midway.
  record.SetDestination(time, x, y, duration, StepNow());
  record.rotation = rotation;
}

void CNetworkActorManager::SyncActor(uint32_t vid, int32_t x, int32_t y) {
  auto it = m_actors.find(vid);
  if (it == m_actors.end()) return;
  if (CInstanceBase* instance = __FindOrPrepareInstance(it->second)) instance->PushToPosition(x, y);
  it->second.SetPosition(x, y);
}

void CNetworkActorManager::SetActorOwner(uint32_t ownerVID, uint32_t vid) {
  auto it = m_actors.find(vid);
  if (it == m_actors.end()) return;
  it->second.ownerVID = ownerVID;
  if (CInstanceBase* instance = __FindOrPrepareInstance(it->second)) instance->SetOwnerVID(ownerVID);
}

void CNetworkActorManager::UpdateActor(const SNetworkActorUpdate& update) {
  auto it = m_actors.find(update.vid);
  if (it == m_actors.end()) return;
  SNetworkActorRecord& record = it->second;
  // A copy wearing the new parts, so that the loader is asked for the models about to be worn
  // while the record still holds the old ones.
  SNetworkActorRecord dressed = record;
  dressed.armor = update.armor;
  dressed.weapon = update.weapon;
  dressed.hair = update.hair;
  dressed.acce = update.acce;
  dressed.arrow = update.arrow;
  if (CInstanceBase* instance = __FindOrPrepareInstance(dressed)) {
    const uint8_t priority = __GetLoadPriority(dressed);
    __PrepareActorParts(dressed, priority);
    // The parts wait in the queue until their models are loaded, and the old look stays until
    // then. The values set below need no models and take effect at once.
    __QueuePendingParts(update.vid, update.armor, update.weapon, update.hair, update.acce, update.arrow,
                        priority);
    instance->ChangeGuild(update.guildID, update.guildByte);
    instance->SetAffectFlagContainer(update.affectFlags);
    instance->SetMoveSpeed(update.moveSpeed);
    instance->SetAttackSpeed(update.attackSpeed);
    instance->SetAlignment(update.alignment);
    instance->SetPKMode(update.pkMode);
    instance->SetStateFlags(update.stateFlags);
  }
  // The record takes the new values even without an instance; when Update creates one, it queues
  // the parts from here.
  record.affectFlags = update.affectFlags;
  record.guildID = update.guildID;
  record.guildByte = update.guildByte;
  record.moveSpeed = update.moveSpeed;
  record.attackSpeed = update.attackSpeed;
  record.armor = update.armor;
  record.weapon = update.weapon;
  record.hair = update.hair;
  record.acce = update.acce;
  record.arrow = update.arrow;
  record.alignment = update.alignment;
  record.pkMode = update.pkMode;
}

// The main character disappears at once, others fade out. The record goes with it, or Update would
// create the actor again.
void CNetworkActorManager::RemoveActor(uint32_t vid) {
  auto it = m_actors.find(vid);
  if (it == m_actors.end()) return;
  if (CPythonCharacterManager* characters = Characters()) {
    if (vid == m_mainVID)
      characters->DeleteCharacterInstance(vid);
    else
      characters->DeleteInstanceByFade(vid);
  }
  m_actors.erase(it);
  m_pendingParts.erase(vid);
}

// There is one entry for each vid, so a newer change replaces the whole older set. The higher of
// the two priorities is kept, while the waiting time starts again.
void CNetworkActorManager::__QueuePendingParts(uint32_t vid, uint32_t armor, uint32_t weapon, uint32_t hair,
                                               uint32_t acce, uint32_t arrow, uint8_t priority) {
  SPendingParts& parts = m_pendingParts[vid];
  parts.vid = vid;
  parts.armor = armor;
  parts.weapon = weapon;
  parts.hair = hair;
  parts.acce = acce;
  parts.arrow = arrow;
  parts.priority = std::max(parts.priority, priority);
  parts.time = StepNow();
}

// Waiting raises the priority by one for each kPriorityAgeMs, up to a cap: 0 can reach 1, 1 can
// reach 2, and higher ones do not rise. Priority 0 after three periods gives min(0 + 3, 1) = 1, so
// it stays behind actors in view. The 64-bit sum cannot wrap.
int CNetworkActorManager::__EffectivePriority(const SPendingParts& parts, uint32_t now) const {
  const uint32_t waited = (now - parts.time) / kPriorityAgeMs;
  const uint32_t cap = parts.priority == 0 ? 1 : parts.priority == 1 ? 2 : parts.priority;
  return int(std::min<uint64_t>(uint64_t(parts.priority) + waited, cap));
}

// Answers -1 when no part change is waiting for the vid.
int CNetworkActorManager::GetEffectivePartPriority(uint32_t vid) {
  auto it = m_pendingParts.find(vid);
  return it == m_pendingParts.end() ? -1 : __EffectivePriority(it->second, Now());
}

// Ranks the waiting changes by aged priority, then by nearness to the main character, and applies
// those whose models are loaded.
void CNetworkActorManager::__ApplyPendingParts() {
  if (m_pendingParts.empty()) return;
  const uint32_t t0 = StepNow();
  struct SOrder {
    int priority;
    double distance;
    uint32_t vid;
  };
  std::vector<SOrder> order;
  for (auto it = m_pendingParts.begin(); it != m_pendingParts.end();) {
    auto record = m_actors.find(it->first);
    // A change without a record or an instance has nothing to act on. Nothing is lost if the actor
    // only lacks an instance: its record holds the same parts, and Update queues them again on
    // creation.
    if (record == m_actors.end() || !InstanceOf(it->first)) {
      it = m_pendingParts.erase(it);
      continue;
    }
    const double dx = double(record->second.x) - m_mainX;
    const double dy = double(record->second.y) - m_mainY;
    order.push_back({__EffectivePriority(it->second, t0), dx * dx + dy * dy, it->first});
    ++it;
  }
  std::sort(order.begin(), order.end(), [](const SOrder& a, const SOrder& b) {
    if (a.priority != b.priority) return a.priority > b.priority;
    if (a.distance != b.distance) return a.distance < b.distance;
    // The vid settles ties, so equal entries come in the same order every time.
    return a.vid < b.vid;
  });
  // Cut before anything is tried, so an entry still loading takes up one of the frame's places as
  // well.
  if (order.size() > kMaxPartsPerFrame) order.resize(kMaxPartsPerFrame);
  uint32_t applied = 0;
  for (const SOrder& entry : order) {
    auto parts = m_pendingParts.find(entry.vid);
    auto record = m_actors.find(entry.vid);
    CInstanceBase* instance = InstanceOf(entry.vid);
    if (parts != m_pendingParts.end() && record != m_actors.end() && instance) {
      SNetworkActorRecord dressed = record->second;
      const SPendingParts change = parts->second;
      dressed.armor = change.armor;
      dressed.weapon = change.weapon;
      dressed.hair = change.hair;
      dressed.acce = change.acce;
      dressed.arrow = change.arrow;
      // Rises above the queued priority if the actor has come into view since. The aged priority
      // serves only for the ranking.
      const uint8_t priority = std::max(__GetLoadPriority(record->second), change.priority);
      // When something is still loading the entry stays queued and is tried in a later frame. All
      // five parts change together, so a half-changed look is never applied.
      if (__PrepareActorParts(dressed, priority)) {
        instance->ChangeArmor(change.armor);
        instance->ChangeWeapon(change.weapon);
        instance->ChangeHair(change.hair);
        instance->ChangeAcce(change.acce);
        instance->SetArrow(change.arrow);
        m_pendingParts.erase(entry.vid);
        ++applied;
      }
    }
    // Tested after each entry, so at least one is tried even when the time budget is tiny.
    if (applied >= kMaxPartsPerFrame || Now() - t0 >= kFrameBudgetMs) break;
  }
}

void CNetworkActorManager::Update() {
  CPythonCharacterManager* characters = Characters();
  // Runs before the parts are ranked and the distances tested, since both measure from here.
  // Without a live main instance the last known position stays.
  if (characters)
    if (CInstanceBase* main = characters->GetMainInstancePtr()) {
      const Vector3 at = main->GetPixelPosition();
      m_mainX = SaturateToInt32(at.x);
      m_mainY = SaturateToInt32(at.y);
    }

  __ApplyPendingParts();

  // While the main character has a record but no instance, nothing else is created. It appears
  // fully dressed, so unlike the others it also waits for its parts.
  if (auto main = m_actors.find(m_mainVID);
      m_mainVID != 0 && main != m_actors.end() && !InstanceOf(m_mainVID) && __ShouldShowActor(main->second)) {
    if (!__IsActorReadyToShow(main->second)) return;
    if (!__AppendCharacterManagerActor(main->second, false)) {
      m_actors.erase(main);
      return;
    }
  }

  if (m_actors.empty()) return;
  // Serves both as the time of the positions below and as the start of the creation budget, which
  // therefore does not include the time spent on parts.
  const uint32_t t0 = Now();
  // Asked about every record: the view distance is taken once a frame (the camera does not move within it).
  const double viewDistance = characters ? double(characters->GetDeleteDistance()) : 0.0;
  const double viewDistanceSquared = viewDistance * viewDistance;
  std::vector<uint32_t> waiting;
  // Moves every record, including those with a live instance, so that its position is current for
  // later distance tests and for a re-creation.
  for (auto& [vid, record] : m_actors) {
    // Unsigned subtraction carries over a clock wrap: a start at 4294967196 and a time of 100 give
    // 200.
    const uint32_t since = t0 - record.moveLocalTime;
    if (since < record.moveDuration) {
      // Multiplied out before the division: a fraction of the duration rounded first can lose a unit
      // (1000 units over 1000 ms would be at 250, not 251, after 251 ms). In double: the way between two
      // positions of the whole range does not fit 32 bits, and the point on it converts back exactly.
      const double elapsed = double(since), duration = double(record.moveDuration);
      record.x = SaturateToInt32(double(record.srcX) +
                                 (double(record.dstX) - double(record.srcX)) * elapsed / duration);
      record.y = SaturateToInt32(double(record.srcY) +
                                 (double(record.dstY) - double(record.srcY)) * elapsed / duration);
    } else {
      record.x = record.dstX;
      record.y = record.dstY;
    }
    // As __ShouldShowActor, with the manager and the distance taken above.
    if (vid == m_mainVID || (characters && characters->GetInstancePtr(vid))) continue;
    const double dx = double(record.x) - double(m_mainX);
    const double dy = double(record.y) - double(m_mainY);
    if (record.affectFlags.IsSet(kShowAlwaysAffectBit) ||
        (characters && viewDistanceSquared > dx * dx + dy * dy) || CInstanceBase::IsFixedHeightRace(record.race))
      waiting.push_back(vid);
  }
  if (waiting.empty()) return;

  // Goes on after the last vid visited, so that all waiting actors get their turn. With 3, 8 and
  // 12 waiting and the cursor at 8, the order is 12, 3, 8. The search needs ascending vids, so
  // m_actors must be walked in that order.
  size_t start = std::upper_bound(waiting.begin(), waiting.end(), m_cursor) - waiting.begin();
  if (start == waiting.size()) start = 0;
  uint32_t created = 0, visited = 0;
  for (size_t n = 0; n < waiting.size(); ++n) {
    const uint32_t vid = waiting[(start + n) % waiting.size()];
    // Set before the attempt, so an actor whose race is still loading does not hold up those
    // behind it in the next frame.
    m_cursor = vid;
    auto it = m_actors.find(vid);
    if (it == m_actors.end()) continue;
    const SNetworkActorRecord& record = it->second;
    const uint8_t priority = __GetLoadPriority(record);
    // Only the race has to be ready here. The actor appears without its parts, and these follow
    // through the queue once their models are loaded.
    if (__PrepareActorRace(record, priority) && __AppendCharacterManagerActor(record, true)) {
      if (record.armor || record.weapon || record.hair || record.acce || record.arrow)
        __QueuePendingParts(vid, record.armor, record.weapon, record.hair, record.acce, record.arrow,
                            __GetLoadPriority(record));
      ++created;
    }
    ++visited;
    // Failed attempts count as visits but not as creations, which bounds the work even when
    // nothing is ready. At least one actor is visited in each pass.
    if (created >= kMaxCreatePerFrame || visited >= kMaxVisitPerFrame || Now() - t0 >= kFrameBudgetMs) break;
  }
}

// True once the main character is live, each record that should be shown has its instance, and no
// part change waits for such an actor. Distances use the positions last stored in the records.
bool CNetworkActorManager::AreActorsSettled() {
  if (m_mainVID == 0 || !InstanceOf(m_mainVID)) return false;
  for (const auto& [vid, record] : m_actors)
    if (__ShouldShowActor(record) && !InstanceOf(vid)) return false;
  for (const auto& [vid, parts] : m_pendingParts) {
    auto record = m_actors.find(vid);
    // Changes waiting for actors out of view, or without a record, do not count as unsettled.
    if (record != m_actors.end() && __ShouldShowActor(record->second)) return false;
  }
  return true;
}
