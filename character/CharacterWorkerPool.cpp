// The skinning workers and the deform pass. Poses are sampled on the main thread; only the skinning of a
// batch is shared between the workers and the main thread, which waits for the batch before the weapon
// traces follow. A character whose skinning fails on a worker is skinned again on the main thread.
#include <algorithm>
#include <exception>
#include <new>

#include "animation/Base.h"
#include "character/PythonCharacterManager.h"
#include "platform/os/ProgramThread.h"

// The caller of RunParallel skins too, so the result counts only the extra threads: 2 hardware
// threads give one worker beside the caller, 4 give two, and 8 or more stay at three.
uint32_t CPythonCharacterManager::WorkerPool::ThreadCountFor(uint32_t hardwareThreads) {
  if (hardwareThreads == 0) return 1;
  if (hardwareThreads == 1) return 0;
  if (hardwareThreads == 2) return 1;
  if (hardwareThreads <= 5) return 2;
  return 3;
}

CPythonCharacterManager::WorkerPool::WorkerPool(uint32_t hardwareThreads, SkinStep step)
    : m_step(std::move(step)) {
  const uint32_t count = ThreadCountFor(hardwareThreads);
  try {
    // Reserving first keeps push_back from allocating while it holds a running thread; a throw
    // there would destroy a joinable std::thread, which terminates the program.
    m_threads.reserve(count);
    for (uint32_t i = 0; i < count; ++i) m_threads.push_back(StartProgramThread([this] { WorkerLoop(); }));
  } catch (...) {
    // A thread that cannot be started leaves the pool without threads: every frame then skins on the
    // main thread.
    Shutdown();
  }
}

CPythonCharacterManager::WorkerPool::~WorkerPool() { Shutdown(); }

void CPythonCharacterManager::WorkerPool::SkinOne(CInstanceBase& instance) {
  if (m_step)
    m_step(instance);
  else
    instance.SkinOnly();
}

uint64_t CPythonCharacterManager::WorkerPool::RunIndexLoop() {
  uint64_t taken = 0;
  for (;;) {
    // Each index goes to exactly one thread, without a lock. Every thread overshoots once to learn
    // the batch is over: 10 entries shared by 3 threads leave the counter at 13.
    const uint64_t i = m_nextIndex.fetch_add(1, std::memory_order_seq_cst);
    if (i >= m_work.size()) return taken;
    CInstanceBase* instance = m_work[i];
    if (!instance) continue;
    ++taken;
    try {
      SkinOne(*instance);
    } catch (...) {
      std::lock_guard<std::mutex> lock(m_mutex);
      // RunParallel reserved room for the whole batch and an index is taken once, so this push
      // does not allocate inside the handler.
      m_failed.push_back(instance);
    }
  }
}

void CPythonCharacterManager::WorkerPool::WorkerLoop() {
  std::unique_lock<std::mutex> lock(m_mutex);
  uint64_t seen = 0;
  for (;;) {
    // Comparing generations catches a batch announced before this thread began to wait, when the
    // notification itself would be missed.
    m_startSignal.wait(lock, [&] { return m_stop || m_generation != seen; });
    if (m_stop) return;
    seen = m_generation;
    lock.unlock();

    // A thread that is refused still counts itself down below, or RunParallel would wait forever.
    if (animation::GrannyIsThreadAllowed()) RunIndexLoop();

    lock.lock();
    if (m_remaining > 0 && --m_remaining == 0) m_doneSignal.notify_one();
  }
}

// False means nothing was skinned and the caller must do the whole list; true means every non-null
// entry was tried, with those that threw in the failed list.
bool CPythonCharacterManager::WorkerPool::RunParallel(const std::vector<CInstanceBase*>& list) {
  if (m_threads.empty() || list.empty()) return false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    try {
      if (m_failNextSetUp) {
        m_failNextSetUp = false;
        throw std::bad_alloc();
      }
      m_work.assign(list.begin(), list.end());
      m_failed.clear();
      m_failed.reserve(list.size());
    } catch (const std::bad_alloc&) {
      m_work.clear();
      return false;
    }
    // The list and counters must be complete before the generation changes, since workers read
    // m_work without the lock.
    m_nextIndex.store(0, std::memory_order_seq_cst);
    m_remaining = m_threads.size();
    ++m_generation;
  }
  m_startSignal.notify_all();

  m_callerShare = RunIndexLoop();

  std::unique_lock<std::mutex> lock(m_mutex);
  // Running out of indexes is not enough: a worker may still be skinning its last instance or
  // reading m_work, which is cleared next.
  m_doneSignal.wait(lock, [&] { return m_remaining == 0; });
  m_work.clear();
  return true;
}

// A second call finds no threads to join, and RunParallel returns false from then on.
void CPythonCharacterManager::WorkerPool::Shutdown() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_generation;
    m_stop = true;
  }
  m_startSignal.notify_all();
  for (std::thread& thread : m_threads)
    if (thread.joinable()) thread.join();
  m_threads.clear();
}

// ---- Deform pass ----

void CPythonCharacterManager::__DeformSequential() {
  for (auto& [vid, instance] : m_kAliveInstMap) instance->Deform();
  for (CInstanceBase* instance : m_kDeadInstList) instance->Deform();
}

void CPythonCharacterManager::Deform() {
  m_kDeformList.clear();
  try {
    m_kDeformList.reserve(m_kAliveInstMap.size() + m_kDeadInstList.size());
    for (auto& [vid, instance] : m_kAliveInstMap)
      if (instance && instance->IsVisible()) m_kDeformList.push_back(instance);
    for (CInstanceBase* instance : m_kDeadInstList)
      if (instance && instance->IsVisible()) m_kDeformList.push_back(instance);
  } catch (const std::bad_alloc&) {
    m_kDeformList.clear();
    __DeformSequential();
    return;
  }

  WorkerPool* pool = m_pWorkerPool.get();
  if (m_kDeformList.size() < kParallelThreshold || !pool || pool->GetThreadCount() == 0) {
    for (CInstanceBase* instance : m_kDeformList) instance->Deform();
    return;
  }

  for (CInstanceBase* instance : m_kDeformList) instance->UpdatePose();
  if (!pool->RunParallel(m_kDeformList)) {
    // The poses are already updated here, so only skinning and traces remain.
    for (CInstanceBase* instance : m_kDeformList) instance->SkinOnlyAndUpdateTraces();
    return;
  }
  // RunParallel has waited for every worker, so the list no longer changes and is read without the
  // lock.
  const std::vector<CInstanceBase*>& failed = pool->GetFailedList();
  for (CInstanceBase* instance : m_kDeformList) {
    if (!failed.empty() && std::find(failed.begin(), failed.end(), instance) != failed.end())
      instance->SkinOnlyAndUpdateTraces();
    else
      instance->UpdateWeaponTracesOnly();
  }
}
