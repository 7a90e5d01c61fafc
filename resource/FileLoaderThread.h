#pragma once
// A small pool of worker threads that read game files through the pack manager away from the main
// thread. Requests and finished requests wait in two queues ordered by priority (3 highest; first come,
// first served within one priority), each under its own lock.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/MappedFileBlock.h"

// Milliseconds a worker sleeps after each request (0: none). Written by the settings, read by workers.
inline std::atomic<uint32_t> PRE_LOADING_DELAY_TIME{0};

struct SFileLoadRequest {
  std::string path;
  CMappedFileBlock block;
  const void* data = nullptr;
  uint32_t size = 0;
  uint32_t requestTime = 0;
  uint32_t startTime = 0;
  uint32_t finishTime = 0;
  uint8_t priority = 0;
  uint8_t success = 0;
  uint8_t prefetch = 0;
};

// What the background scheduler needs of a loader; tests put a synchronous one in its place.
class IFileLoader {
 public:
  virtual ~IFileLoader() = default;
  virtual bool Request(const std::string& path, bool prefetch, uint8_t priority) = 0;
  virtual bool RaisePriority(const std::string& path, uint8_t priority) = 0;
  virtual bool PopFinished(std::unique_ptr<SFileLoadRequest>& out) = 0;
  virtual bool HasFinished() = 0;
  virtual void SetThreadsPriority(int priority) = 0;
};

class CFileLoaderThread : public IFileLoader {
 public:
  CFileLoaderThread() = default;
  ~CFileLoaderThread() override;
  CFileLoaderThread(const CFileLoaderThread&) = delete;
  CFileLoaderThread& operator=(const CFileLoaderThread&) = delete;

  // The process-wide loader.
  static CFileLoaderThread& Instance();

  bool Start(void* user, uint32_t threadCount);
  bool Request(const std::string& path, bool prefetch, uint8_t priority) override;
  bool RaisePriority(const std::string& path, uint8_t priority) override;
  bool PopFinished(std::unique_ptr<SFileLoadRequest>& out) override;
  bool HasFinished() override;
  // Win32-style priority: -1 below normal, 0 normal. Below normal, the workers run under the batch policy
  // and at most half of them (at least one) read at a time, so that the frame threads keep their cores;
  // normal lifts both. Neither touches the nice value, which an ordinary user could not lower again.
  void SetThreadsPriority(int priority) override;
  int GetThreadsPriority() const { return m_priority.load(); }
  void Stop();
  void ClearQueues();

  bool IsRunning() const { return !m_threads.empty(); }
  // True from the moment Stop begins: new requests are refused from then on.
  bool IsStopping() const { return m_stop.load(); }
  size_t GetThreadCount() const { return m_threads.size(); }

 private:
  // A counting semaphore with a ceiling, as the loader needs: a release beyond it fails.
  class CSemaphore {
   public:
    bool Release(uint32_t count);
    void Wait();

   private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    uint32_t m_count = 0;
  };
  using Queue = std::deque<std::unique_ptr<SFileLoadRequest>>;
  static void InsertByPriority(Queue& queue, std::unique_ptr<SFileLoadRequest> request);
  static bool MoveUp(Queue& queue, const std::string& path, uint8_t priority);
  void Execute(size_t index);
  void ProcessOne();
  // Waits for a reading slot under the current limit; false when the loader stops meanwhile.
  bool EnterGate();
  void LeaveGate();

  std::vector<std::thread> m_threads;
  std::vector<std::atomic<int>> m_threadIds;  // system ids of the workers, for their scheduling priority
  void* m_user = nullptr;
  Queue m_requests;
  std::mutex m_requestLock;
  Queue m_finished;
  std::mutex m_finishedLock;
  std::unique_ptr<CSemaphore> m_semaphore;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_priority{-1};
  std::mutex m_gateLock;
  std::condition_variable m_gateCv;
  size_t m_reading = 0;    // workers inside the gate
  size_t m_readLimit = 1;  // how many may be
};
