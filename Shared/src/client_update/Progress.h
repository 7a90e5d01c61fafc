#pragma once
// The progress callback through which the update core reports and through which its caller cancels
// (result 0) or cuts a retry wait short (result 2, during a wait).
#include <chrono>
#include <cstdint>
#include <functional>

#include "Shared/src/lib/Error.h"
#include "Shared/src/lib/Sha256.h"

namespace quorvan::update {

using UpdateCallback = int32_t (*)(uint32_t phase, uint64_t value, uint64_t total, uint64_t extra, void* user);

enum UpdatePhase : uint32_t {
  kPhaseManifest = 0,
  kPhaseVerify = 1,
  kPhaseDownload = 2,
  kPhaseInstall = 3,
  kPhaseWait = 4,
};

// Compressed bytes of finished objects, of all objects of the run, and received from the network.
struct UpdateProgress {
  uint64_t done = 0;
  uint64_t total = 0;
  uint64_t received = 0;
};

class ProgressReporter {
 public:
  using Sleep = std::function<void(std::chrono::milliseconds)>;
  using Now = std::function<std::chrono::steady_clock::time_point()>;
  // Waits with `sleep` and reads the time from `now`; by default the thread sleeps on the steady clock.
  ProgressReporter(UpdateCallback callback, void* user, Sleep sleep = {}, Now now = {});

  // Reports; "atualização cancelada" when the callback answers 0.
  Status report(uint32_t phase, uint64_t value, uint64_t total, uint64_t extra);
  // Repeats the last report, at most every 100 ms, while a long step (a transfer, a digest) runs, so
  // that a stop request is seen without waiting for the step to end.
  StopCheck still_going();
  // The wait before a retry: reports phase 4 at least every 100 ms; 2 ends the wait, 0 cancels.
  Status backoff_wait(std::chrono::milliseconds wait, uint64_t value, uint64_t total, uint64_t extra);

 private:
  int32_t call(uint32_t phase, uint64_t value, uint64_t total, uint64_t extra);

  UpdateCallback m_callback;
  void* m_user;
  Sleep m_sleep;
  Now m_now;
  uint32_t m_phase = 0;
  uint64_t m_value = 0, m_total = 0, m_extra = 0;
  std::chrono::steady_clock::time_point m_last_call{};
};

// The next back-off wait after `wait`: 3, 6, 12, 12, ... seconds.
std::chrono::milliseconds next_backoff(std::chrono::milliseconds wait);
inline constexpr std::chrono::milliseconds kFirstBackoff{3000};

}  // namespace quorvan::update
