#pragma once
// Owner of every character of the world, keyed by the virtual id the server gives it: creates them from
// creation records, drops them at once or lets them fade out, updates, skins, renders and picks them once
// a frame, and keeps the main (the player's), picked (under the mouse) and selected characters.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "character/AbstractCharacterManager.h"
#include "character/InstanceBase.h"
#include "core/FlatIdMap.h"
#include "core/Singleton.h"
#include "effect/PhysicsObject.h"

class CPythonCharacterManager : public CSingleton<CPythonCharacterManager>,
                                public IAbstractCharacterManager,
                                public IObjectManager {
 public:
  // The skinning step a worker runs for one character; the pool's own is CInstanceBase::SkinOnly.
  using SkinStep = std::function<void(CInstanceBase&)>;

  // The skinning workers of the deform pass: up to three threads that share a batch of characters with
  // the thread that hands it over, each character skinned by exactly one of them.
  class WorkerPool {
   public:
    // Workers for a machine reporting the given number of hardware threads (0: not reported).
    static uint32_t ThreadCountFor(uint32_t hardwareThreads);

    explicit WorkerPool(uint32_t hardwareThreads, SkinStep step = {});
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Skins every entry of the list on the workers and on the calling thread, and returns once all are
    // done. False, with nothing touched, when there are no threads, the list is empty or the batch cannot
    // be set up.
    bool RunParallel(const std::vector<CInstanceBase*>& list);
    // The characters whose skinning failed in the last batch, in the order they failed.
    const std::vector<CInstanceBase*>& GetFailedList() const { return m_failed; }
    void Shutdown();
    size_t GetThreadCount() const { return m_threads.size(); }

    // For tests: the next batch fails to be set up, as when memory runs out.
    void FailNextBatchSetUp() { m_failNextSetUp = true; }
    // For tests: how many entries each worker took in the last batch, and the calling thread's share.
    uint64_t GetCallerShare() const { return m_callerShare; }

   private:
    void WorkerLoop();
    // Takes entries until the list is used up; the number taken.
    uint64_t RunIndexLoop();
    void SkinOne(CInstanceBase& instance);

    std::vector<std::thread> m_threads;
    std::vector<CInstanceBase*> m_work;
    std::vector<CInstanceBase*> m_failed;
    std::atomic<uint64_t> m_nextIndex{0};
    std::mutex m_mutex;
    std::condition_variable m_startSignal;
    std::condition_variable m_doneSignal;
    uint64_t m_generation = 0;
    uint64_t m_remaining = 0;
    bool m_stop = false;
    SkinStep m_step;
    bool m_failNextSetUp = false;
    uint64_t m_callerShare = 0;
  };

  // Workers as the machine's thread count allows.
  CPythonCharacterManager();
  // Workers as if the machine reported the given thread count, skinning with the given step (tests).
  CPythonCharacterManager(uint32_t hardwareThreads, SkinStep step);
  ~CPythonCharacterManager() override;

  using CSingleton<CPythonCharacterManager>::InstancePtr;
  using CSingleton<CPythonCharacterManager>::Instance;

  // ---- Creation and lookup ----
  CInstanceBase* CreateInstance(const CInstanceBase::SCreateData& data);
  CInstanceBase* RegisterInstance(uint32_t vid);
  CInstanceBase* GetInstancePtr(uint32_t vid) override;
  CInstanceBase* GetDeadInstancePtr(uint32_t vid);
  CInstanceBase* GetMainInstancePtr() const { return m_pkInstMain; }
  CInstanceBase* GetPickedInstancePtr() const { return m_pkInstPick; }
  CInstanceBase* GetSelectedInstancePtr() const { return m_pkInstSelected; }
  bool SetMainInstance(uint32_t vid);
  // Forgets the main instance when it is this one.
  void ForgetMainInstance(const CInstanceBase* instance) {
    if (m_pkInstMain == instance) m_pkInstMain = nullptr;
  }
  void SelectCharacterInstance(uint32_t vid);
  bool GetPickedVID(uint32_t* vid) const;
  // The pick step of the update, alone: the instance under the current pick ray becomes the picked one.
  void UpdatePick() { __UpdatePick(); }
  uint32_t PickAll();
  size_t GetInstanceCount() const { return m_kAliveInstMap.size(); }
  size_t GetDeadInstanceCount() const { return m_kDeadInstList.size(); }
  const std::vector<CInstanceBase*>& GetPCAndBuildingList();
  void InvalidatePCAndBuildingList() { m_isPCAndBuildingListValid = false; }
  int32_t GetDeleteDistance() const;

  // ---- Removal ----
  void DeleteCharacterInstance(uint32_t vid);
  void DeleteInstanceByFade(uint32_t vid);
  void DeleteAllInstances();
  void DestroyDeadInstanceList();
  void Destroy() override;

  // ---- Per frame ----
  void Update();
  void Deform();
  void Render();
  void RenderShadowMainInstance();
  void RenderShadowAllInstances();
  void RenderCollision();

  // ---- Text tails, guilds and fights ----
  void RefreshAllPCTextTail();
  // The aggressive-mark switch changed: every enemy's name is built again.
  void RefreshAllMobNames();
  // The monster-level switch changed: every enemy and stone shows its level, or none.
  void RefreshAllMobLevels();
  void RefreshAllGuildMark();
  // The name tails of the characters of the guilds, which are sorted and each named once.
  void RefreshGuildTextTails(const std::vector<uint32_t>& guildIDs);
  void InsertPVPKey(uint32_t vidA, uint32_t vidB);
  void RemovePVPKey(uint32_t vidA, uint32_t vidB);

  // ---- Effects and statistics ----
  bool RegisterPointEffect(uint32_t index, const char* fileName);
  void ShowPointEffect(uint32_t pointType, uint32_t vid);
  void GetCreateInstanceStats(uint32_t* count, uint32_t* milliseconds) const;
  void ResetCreateInstanceStats();
  void AppendStatsText(std::string& text) const;

  // ---- IObjectManager ----
  void AdjustCollisionWithObjects(CActorInstance* actor) override;

  WorkerPool* GetWorkerPool() const { return m_pWorkerPool.get(); }
  // The live characters in ascending id, as (id, instance) pairs.
  using LiveInstanceMap = TFlatIdMap<CInstanceBase*>;
  const LiveInstanceMap& GetLiveInstances() const { return m_kAliveInstMap; }

  static constexpr uint32_t kPointEffectCount = 255;
  // The parallel road is taken from this many characters to skin.
  static constexpr size_t kParallelThreshold = 8;

 private:
  void __Initialize();
  void __MoveToDeadList(CInstanceBase* instance);
  void __EraseLive(uint32_t vid, const CInstanceBase* instance);
  void __ForgetReferencesTo(const CInstanceBase* instance);
  void __UpdateOverlapResolution();
  void __UpdateDeleting();
  void __UpdatePick();
  void __BuildPickCandidates();
  void __SortByCameraDistance();
  void __DeformSequential();
  // The keyed list last sorted and the order the sort gave it: a list whose characters and keys are all
  // as they were takes that order again without a sort.
  using SRenderKeyed = std::pair<CInstanceBase::SRenderOrderKey, CInstanceBase*>;
  struct SRenderOrder {
    std::vector<SRenderKeyed> keyed;
    std::vector<CInstanceBase*> sorted;
  };
  void __SortByRenderOrder(std::vector<CInstanceBase*>& list, SRenderOrder& last);

  CInstanceBase* m_pkInstMain = nullptr;
  CInstanceBase* m_pkInstPick = nullptr;
  CInstanceBase* m_pkInstSelected = nullptr;
  float m_fPickedX = 0.0f;
  float m_fPickedY = 0.0f;
  LiveInstanceMap m_kAliveInstMap;
  std::list<CInstanceBase*> m_kDeadInstList;
  std::vector<CInstanceBase*> m_kPCAndBuildingList;
  bool m_isPCAndBuildingListValid = false;
  std::vector<CInstanceBase*> m_kOverlapList;
  std::vector<CInstanceBase*> m_kOverlapDoors;  // the doors of the overlap list, in its order
  std::vector<CInstanceBase*> m_kPickCandidates;
  uint32_t m_adwPointEffect[kPointEffectCount] = {};
  uint32_t m_dwCreatedCount = 0;
  uint32_t m_dwCreationTime = 0;
  std::vector<CInstanceBase*> m_kDeformList;
  std::vector<CInstanceBase*> m_kRenderList;
  std::vector<CInstanceBase*> m_kDeadRenderList;
  std::vector<SRenderKeyed> m_kRenderKeys;
  SRenderOrder m_kLiveRenderOrder;
  SRenderOrder m_kDeadRenderOrder;
  std::unique_ptr<WorkerPool> m_pWorkerPool;
};
