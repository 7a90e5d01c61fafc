#pragma once
// Every character the server has announced near the player, held as a record by its VID, and the
// decision when the character manager gets an instance for it: only near enough to be seen, only once its
// race, armour, weapon, sash and mount are loaded in the background, a few per frame with the player's own
// character first. Appearance changes of shown characters wait until their models are loaded; a character
// without an instance keeps following its last movement so that it appears in the right place, mid-walk.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "character/AffectFlagContainer.h"
#include "character/InstanceBase.h"
#include "core/ListBound.h"
#include "core/ReferenceObject.h"

struct SNetworkActorRecord {
  std::string name;
  CAffectFlagContainer affectFlags;
  uint8_t type = 0;
  uint32_t vid = 0;
  uint32_t stateFlags = 0;
  uint32_t empire = 0;
  uint32_t race = 0;
  uint32_t moveSpeed = 0;
  uint32_t attackSpeed = 0;
  float rotation = 0.0f;
  int32_t x = 0, y = 0;
  int32_t srcX = 0, srcY = 0;
  int32_t dstX = 0, dstY = 0;
  uint32_t moveServerTime = 0;
  uint32_t moveLocalTime = 0;
  uint32_t moveDuration = 0;
  uint32_t armor = 0, weapon = 0, hair = 0, acce = 0, arrow = 0;
  uint32_t ownerVID = 0;
  int16_t alignment = 0;
  uint8_t pkMode = 0;
  uint32_t mount = 0;
  uint32_t guildID = 0;
  uint8_t guildByte = 0;
  uint32_t level = 0;
  uint32_t extraValue = 0;

  void SetPosition(int32_t px, int32_t py) {
    x = srcX = dstX = px;
    y = srcY = dstY = py;
  }
  void SetDestination(uint32_t serverTime, int32_t px, int32_t py, uint32_t duration, uint32_t now) {
    srcX = x;
    srcY = y;
    dstX = px;
    dstY = py;
    moveServerTime = serverTime;
    moveLocalTime = now;
    moveDuration = duration;
  }
  bool IsRiding() const { return mount != 0; }
};

// What a character-update packet changes.
struct SNetworkActorUpdate {
  uint32_t vid = 0;
  uint32_t guildID = 0;
  uint32_t armor = 0, weapon = 0, hair = 0, acce = 0, arrow = 0;
  uint32_t moveSpeed = 0;
  uint32_t attackSpeed = 0;
  int16_t alignment = 0;
  uint8_t pkMode = 0;
  uint32_t mount = 0;
  uint8_t guildByte = 0;
  uint32_t stateFlags = 0;
  CAffectFlagContainer affectFlags;
};

// The background loading the manager asks for and polls. The default one asks the race manager and the
// resource manager; tests install their own.
class INetworkActorLoader {
 public:
  virtual ~INetworkActorLoader() = default;
  // Whether the race's model and motions of the mode are loaded; asks for them in the background if not.
  virtual bool PrepareRaceForScene(uint32_t race, uint32_t shape, uint32_t hair, uint8_t priority,
                                   uint16_t motionMode, bool allMotions) = 0;
  virtual void RequestBackgroundLoad(const std::string& path, uint32_t priority) = 0;
  virtual bool IsInLoadPipeline(const std::string& path) = 0;
};

// The actor records by VID, in ascending VID and side by side in memory: each update step walks all of
// them. A record stays where it is until a record is added or removed.
class CNetworkActorTable {
 public:
  using value_type = std::pair<uint32_t, SNetworkActorRecord>;
  using iterator = std::vector<value_type>::iterator;
  using const_iterator = std::vector<value_type>::const_iterator;

  iterator begin() { return m_records.begin(); }
  iterator end() { return m_records.end(); }
  const_iterator begin() const { return m_records.begin(); }
  const_iterator end() const { return m_records.end(); }
  bool empty() const { return m_records.empty(); }
  size_t size() const { return m_records.size(); }
  void clear() { m_records.clear(); }

  iterator find(uint32_t vid) {
    const iterator at = LowerBound(vid);
    return at != m_records.end() && at->first == vid ? at : m_records.end();
  }
  const_iterator find(uint32_t vid) const { return const_cast<CNetworkActorTable*>(this)->find(vid); }
  // The record of the VID, made empty when there is none.
  SNetworkActorRecord& operator[](uint32_t vid) {
    iterator at = LowerBound(vid);
    if (at == m_records.end() || at->first != vid) at = m_records.insert(at, value_type(vid, SNetworkActorRecord{}));
    return at->second;
  }
  iterator erase(iterator at) { return m_records.erase(at); }
  size_t erase(uint32_t vid) {
    const iterator at = find(vid);
    if (at == m_records.end()) return 0;
    m_records.erase(at);
    return 1;
  }

 private:
  iterator LowerBound(uint32_t vid) {
    return std::lower_bound(m_records.begin(), m_records.end(), vid,
                            [](const value_type& record, uint32_t key) { return record.first < key; });
  }

  std::vector<value_type> m_records;
};

class CNetworkActorManager : public CReferenceObject {
 public:
  // Per-frame budgets.
  static constexpr uint32_t kMaxCreatePerFrame = 4;
  static constexpr uint32_t kMaxVisitPerFrame = 8;
  static constexpr uint32_t kMaxPartsPerFrame = 8;
  static constexpr uint32_t kFrameBudgetMs = 2;
  static constexpr uint32_t kPriorityAgeMs = 30000;
  // Characters kept: far more than a real server announces around the player. The main character is
  // always taken.
  static constexpr size_t kMaxActors = 5000;

  CNetworkActorManager();
  ~CNetworkActorManager() override;

  void ResetActors(uint32_t mainVID);
  void Clear();
  void AppendActor(const SNetworkActorRecord& record);
  void MoveActor(uint32_t vid, uint32_t time, int32_t x, int32_t y, float rotation, uint32_t func,
                 uint32_t arg, uint32_t duration);
  void SyncActor(uint32_t vid, int32_t x, int32_t y);
  void SetActorOwner(uint32_t ownerVID, uint32_t vid);
  void UpdateActor(const SNetworkActorUpdate& update);
  void RemoveActor(uint32_t vid);
  void Update();
  // Around the stream's update step (this Update and the step's packets): the clock is read once at its
  // start, and what the step records takes that time until its end; the budgets of the step's own work
  // read the clock as they go. Outside a step every record reads the clock.
  void BeginStep() {
    m_stepTime = Now();
    m_stepTimeSet = true;
  }
  void EndStep() { m_stepTimeSet = false; }
  bool AreActorsSettled();

  // Null: the race and resource managers.
  void SetLoader(INetworkActorLoader* loader) { m_loader = loader; }
  // Milliseconds; the characters' clock unless a test sets one.
  void SetClock(std::function<uint32_t()> clock) { m_clock = std::move(clock); }

  const SNetworkActorRecord* FindActor(uint32_t vid) const;
  size_t GetActorCount() const { return m_actors.size(); }
  size_t GetPendingPartCount() const { return m_pendingParts.size(); }
  // The pending part change's priority as it sorts now; -1 when the VID has none.
  int GetEffectivePartPriority(uint32_t vid);

  // The motion mode whose motions an actor of this record needs.
  static uint16_t GetActorMotionMode(const SNetworkActorRecord& record);

 private:
  struct SPendingParts {
    uint32_t vid = 0;
    uint32_t armor = 0, weapon = 0, hair = 0, acce = 0, arrow = 0;
    uint8_t priority = 0;
    uint32_t time = 0;
  };

  uint32_t Now() const;
  // The step's time inside an update step, else the clock.
  uint32_t StepNow() const { return m_stepTimeSet ? m_stepTime : Now(); }
  INetworkActorLoader& Loader();
  uint8_t __GetLoadPriority(const SNetworkActorRecord& record) const;
  bool __ShouldShowActor(const SNetworkActorRecord& record) const;
  bool __IsInViewRange(int32_t x, int32_t y) const;
  bool __IsActorReadyToShow(const SNetworkActorRecord& record);
  bool __PrepareActorRace(const SNetworkActorRecord& record, uint8_t priority);
  bool __PrepareActorParts(const SNetworkActorRecord& record, uint8_t priority);
  bool __PrepareItemModels(uint32_t vnum, uint8_t priority);
  CInstanceBase* __AppendCharacterManagerActor(const SNetworkActorRecord& record, bool withoutParts);
  CInstanceBase* __FindOrPrepareInstance(const SNetworkActorRecord& record);
  CInstanceBase* __FindOrPrepareInstanceAt(const SNetworkActorRecord& record, int32_t x, int32_t y);
  void __QueuePendingParts(uint32_t vid, uint32_t armor, uint32_t weapon, uint32_t hair, uint32_t acce,
                           uint32_t arrow, uint8_t priority);
  void __ApplyPendingParts();
  void __ResetSurroundings();
  int __EffectivePriority(const SPendingParts& parts, uint32_t now) const;

  uint32_t m_mainVID = 0;
  int32_t m_mainX = 0, m_mainY = 0;
  uint32_t m_cursor = 0;
  CNetworkActorTable m_actors;
  CListBound m_actorBound{"Characters in view", kMaxActors};
  std::map<uint32_t, SPendingParts> m_pendingParts;
  INetworkActorLoader* m_loader = nullptr;
  std::function<uint32_t()> m_clock;
  uint32_t m_stepTime = 0;
  bool m_stepTimeSet = false;
};
