/*
 * Reads or prefetches pack entries on worker threads and hands the results back through a queue.
 * Request puts an entry into the request queue and releases one semaphore permit; a worker wakes,
 * passes a gate that limits how many read at once, serves the front entry and moves it to the
 * finished queue, where PopFinished collects it. Both queues are kept in descending priority, each
 * under its own lock. Start must come before Request, and Stop joins the workers but leaves the
 * queues as they are.
 */
#include "resource/FileLoaderThread.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "core/ErrorLog.h"
#include "core/Timer.h"
#include "platform/os/ProgramThread.h"
#include "resource/TivorPackManager.h"

namespace {
constexpr uint32_t kSemaphoreMaximum = 0xFFFF;
constexpr int kBelowNormal = -1;

// The batch policy marks a worker as throughput work that should not preempt interactive threads; an
// ordinary user may switch between it and the normal policy both ways, unlike a raised nice value.
void ApplyPriority(int tid, int priority) {
  // Zero means the worker has not stored its id yet. The system call would take 0 as the calling
  // thread and change the wrong one.
  if (tid <= 0) return;
  const sched_param param{};
  // A refusal leaves the worker as it was.
  ::sched_setscheduler(static_cast<pid_t>(tid), priority < 0 ? SCHED_BATCH : SCHED_OTHER, &param);
}

// Below normal, half of the workers may read at once: 4 threads give 2. A single thread would give
// 0 and block for ever, hence the minimum of 1.
size_t ReadLimit(int priority, size_t threads) {
  return priority < 0 ? std::max<size_t>(1, threads / 2) : threads;
}
}  // namespace

CFileLoaderThread& CFileLoaderThread::Instance() {
  static CFileLoaderThread s_loader;
  return s_loader;
}

// The workers are joined first, because a running one still moves its request into the finished
// queue.
CFileLoaderThread::~CFileLoaderThread() {
  Stop();
  ClearQueues();
}

bool CFileLoaderThread::CSemaphore::Release(uint32_t count) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Added in 64 bits so that a large count cannot wrap past the limit. On refusal the permit
    // count stays unchanged.
    if (m_count + static_cast<uint64_t>(count) > kSemaphoreMaximum) return false;
    m_count += count;
  }
  if (count == 1)
    m_cv.notify_one();
  else
    m_cv.notify_all();
  return true;
}

void CFileLoaderThread::CSemaphore::Wait() {
  std::unique_lock<std::mutex> lock(m_mutex);
  // The condition covers spurious wake-ups and also permits released before this thread began to
  // wait.
  m_cv.wait(lock, [this] { return m_count > 0; });
  --m_count;
}

// Calling it while workers run returns true and ignores the new arguments. The workers start below
// normal priority, with the read limit that belongs to it.
bool CFileLoaderThread::Start(void* user, uint32_t threadCount) {
  if (!m_threads.empty()) return true;
  if (threadCount == 0) return false;
  m_stop.store(false);
  m_user = user;
  m_priority.store(kBelowNormal);
  {
    std::lock_guard<std::mutex> lock(m_gateLock);
    m_reading = 0;
    m_readLimit = ReadLimit(kBelowNormal, threadCount);
  }
  // The semaphore and the id slots must exist before the first thread starts, since Execute uses
  // both at once.
  m_semaphore = std::make_unique<CSemaphore>();
  m_threadIds = std::vector<std::atomic<int>>(threadCount);
  for (uint32_t i = 0; i < threadCount; ++i) {
    try {
      m_threads.push_back(StartProgramThread([this, i] { Execute(i); }));
    } catch (const std::system_error&) {
      // A thread could not be created. Those already running are woken from both places they can
      // wait, the semaphore and the gate, and joined, so a failed start leaves no worker behind.
      m_stop.store(true);
      m_semaphore->Release(static_cast<uint32_t>(m_threads.size()));
      {
        std::lock_guard<std::mutex> lock(m_gateLock);
        m_gateCv.notify_all();
      }
      for (std::thread& t : m_threads) t.join();
      m_threads.clear();
      m_semaphore.reset();
      return false;
    }
  }
  return true;
}

void CFileLoaderThread::Execute(size_t index) {
  const int tid = static_cast<int>(::syscall(SYS_gettid));
  // The scheduler call needs the kernel's thread id. It is stored before the priority is read: a
  // SetThreadsPriority that still found 0 here has already stored the priority which this thread
  // then loads.
  m_threadIds[index].store(tid);
  ApplyPriority(tid, m_priority.load());
  CSemaphore* semaphore = m_semaphore.get();
  if (!semaphore) return;
  while (!m_stop.load()) {
    semaphore->Wait();
    // Stop releases permits without any request behind them, so the flag is checked again after
    // waking.
    if (m_stop.load() || !EnterGate()) break;
    ProcessOne();
    LeaveGate();
  }
}

bool CFileLoaderThread::EnterGate() {
  std::unique_lock<std::mutex> lock(m_gateLock);
  m_gateCv.wait(lock, [this] { return m_stop.load() || m_reading < m_readLimit; });
  if (m_stop.load()) return false;
  ++m_reading;
  return true;
}

void CFileLoaderThread::LeaveGate() {
  {
    std::lock_guard<std::mutex> lock(m_gateLock);
    --m_reading;
  }
  m_gateCv.notify_one();
}

// Equal priorities keep their order of arrival: into 5, 3, 3 a new 3 goes last and a new 4 goes
// after the 5. The caller holds the lock of the queue.
void CFileLoaderThread::InsertByPriority(Queue& queue, std::unique_ptr<SFileLoadRequest> request) {
  auto at = queue.begin();
  while (at != queue.end() && (*at)->priority >= request->priority) ++at;
  queue.insert(at, std::move(request));
}

void CFileLoaderThread::ProcessOne() {
  std::unique_ptr<SFileLoadRequest> request;
  {
    std::lock_guard<std::mutex> lock(m_requestLock);
    // A permit can outlive its request, because ClearQueues empties the queue without taking
    // permits back.
    if (m_requests.empty()) return;
    request = std::move(m_requests.front());
    m_requests.pop_front();
  }
  request->startTime = XJTimer_GetMSec();
  CTivorPackManager* packs = CTivorPackManager::InstancePtr();
  if (request->prefetch) {
    uint32_t size = 0;
    request->success = packs && packs->PrefetchEntry(request->path.c_str(), &size);
    request->size = request->success ? size : 0;
  } else if (packs && packs->OpenFile(&request->block, request->path.c_str(), &request->data)) {
    request->size = static_cast<uint32_t>(request->block.GetSize());
    request->success = 1;
  }
  request->finishTime = XJTimer_GetMSec();
  {
    std::lock_guard<std::mutex> lock(m_finishedLock);
    // Failed requests are queued too, so the caller hears of every request that was served. The
    // request lock is not held during the read, which lets new requests come in meanwhile.
    InsertByPriority(m_finished, std::move(request));
  }
  // The worker sleeps while it still holds its place at the gate, so the delay slows the overall
  // reading rate and not just this thread.
  uint32_t delay = PRE_LOADING_DELAY_TIME.load();
  if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
}

bool CFileLoaderThread::Request(const std::string& path, bool prefetch, uint8_t priority) {
  if (!m_semaphore || m_stop.load()) return false;
  auto request = std::make_unique<SFileLoadRequest>();
  request->path = path;
  request->requestTime = XJTimer_GetMSec();
  request->priority = priority;
  request->prefetch = prefetch ? 1 : 0;
  // Kept to find the entry again after ownership has moved into the queue. It is only compared and
  // never dereferenced, as a worker may have taken the request by then.
  SFileLoadRequest* raw = request.get();
  {
    std::lock_guard<std::mutex> lock(m_requestLock);
    // Queued before the permit is released, so that the worker it wakes finds the request.
    InsertByPriority(m_requests, std::move(request));
  }
  if (m_semaphore->Release(1)) return true;
  SysErrFormat("CFileLoaderThread::Request: ReleaseSemaphore error");
  std::lock_guard<std::mutex> lock(m_requestLock);
  for (auto it = m_requests.begin(); it != m_requests.end(); ++it)
    if (it->get() == raw) {
      m_requests.erase(it);
      break;
    }
  return false;
}

// Raises the first entry with this path and a lower priority, and places it behind those that
// already have the new one. It never lowers a priority. The caller holds the queue's lock.
bool CFileLoaderThread::MoveUp(Queue& queue, const std::string& path, uint8_t priority) {
  for (auto it = queue.begin(); it != queue.end(); ++it) {
    if ((*it)->path == path && (*it)->priority < priority) {
      std::unique_ptr<SFileLoadRequest> request = std::move(*it);
      queue.erase(it);
      request->priority = priority;
      InsertByPriority(queue, std::move(request));
      return true;
    }
  }
  return false;
}

bool CFileLoaderThread::RaisePriority(const std::string& path, uint8_t priority) {
  bool moved;
  {
    std::lock_guard<std::mutex> lock(m_requestLock);
    moved = MoveUp(m_requests, path, priority);
  }
  std::lock_guard<std::mutex> lock(m_finishedLock);
  // MoveUp stands first so that the finished queue is searched even if a waiting request was
  // moved. A request being read at that moment is in neither queue and keeps its priority.
  return MoveUp(m_finished, path, priority) || moved;
}

bool CFileLoaderThread::PopFinished(std::unique_ptr<SFileLoadRequest>& out) {
  std::lock_guard<std::mutex> lock(m_finishedLock);
  if (m_finished.empty()) return false;
  // Ownership passes to the caller; with an empty queue, out is left untouched.
  out = std::move(m_finished.front());
  m_finished.pop_front();
  return true;
}

bool CFileLoaderThread::HasFinished() {
  std::lock_guard<std::mutex> lock(m_finishedLock);
  return !m_finished.empty();
}

// Start sets the priority back to below normal, so a value set before it does not last. A lower
// limit does not interrupt reads in progress; it only holds back the next ones.
void CFileLoaderThread::SetThreadsPriority(int priority) {
  m_priority.store(priority);
  for (auto& tid : m_threadIds) ApplyPriority(tid.load(), priority);
  {
    std::lock_guard<std::mutex> lock(m_gateLock);
    m_readLimit = ReadLimit(priority, m_threadIds.size());
  }
  // A higher limit can let several waiting workers through, so all are woken.
  m_gateCv.notify_all();
}

void CFileLoaderThread::Stop() {
  if (m_threads.empty()) return;
  m_stop.store(true);
  // One permit for each worker, so that every one asleep in Wait gets up and sees the flag.
  m_semaphore->Release(static_cast<uint32_t>(m_threads.size()));
  {
    // Taking the lock keeps the signal from falling between a worker's check of the flag and its
    // wait, where it would be lost.
    std::lock_guard<std::mutex> lock(m_gateLock);
    m_gateCv.notify_all();
  }
  for (std::thread& t : m_threads) t.join();
  m_threads.clear();
  m_threadIds = std::vector<std::atomic<int>>();
  // Only after the joins, because the workers hold a plain pointer to the semaphore. From here
  // Request returns false.
  m_semaphore.reset();
}

void CFileLoaderThread::ClearQueues() {
  {
    std::lock_guard<std::mutex> lock(m_requestLock);
    m_requests.clear();
  }
  std::lock_guard<std::mutex> lock(m_finishedLock);
  m_finished.clear();
}
