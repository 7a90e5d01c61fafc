#include "Shared/src/client_update/VerifyAhead.h"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace quorvan::update {

namespace {
// Below this many comparisons per worker a thread costs more than it saves.
constexpr size_t kEntriesPerWorker = 16;
constexpr unsigned kMaxWorkers = 7;
constexpr auto kStopInterval = std::chrono::milliseconds(100);
}  // namespace

unsigned VerifyAhead::worker_count(size_t entries) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const size_t wanted = (entries + kEntriesPerWorker - 1) / kEntriesPerWorker;
  return static_cast<unsigned>(std::min<size_t>({wanted, size_t(cores - 1), kMaxWorkers}));
}

VerifyAhead::VerifyAhead(const fs::path& game_folder, const std::vector<PatchFile>& files, size_t skip,
                         unsigned workers)
    : m_game_folder(game_folder), m_files(files), m_skip(skip), m_slots(new Slot[files.size()]) {
  for (unsigned i = 0; i < workers; ++i) {
    try {
      m_workers.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      break;  // fewer threads only means more of the comparisons are made by take()
    }
  }
}

VerifyAhead::~VerifyAhead() {
  m_stop = true;
  for (auto& worker : m_workers) worker.join();
}

fs::path VerifyAhead::local_path(size_t index) const {
  return m_game_folder / ascii_lower(m_files[index].path);
}

bool VerifyAhead::work_one(const StopCheck& keep_going) {
  for (;;) {
    const size_t index = m_next.fetch_add(1);
    if (index >= m_files.size()) return false;
    if (index == m_skip) continue;
    Slot& slot = m_slots[index];
    uint8_t expected = kFree;
    if (!slot.state.compare_exchange_strong(expected, kClaimed)) continue;
    // The epoch is read before the file is looked at: a change made after this read invalidates the answer.
    slot.epoch = m_epoch.load();
    slot.path = local_path(index);
    slot.answer.emplace(file_matches_entry(slot.path, m_files[index], keep_going));
    slot.state.store(kDone);
    if (m_waiting_for.load() == index) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_done.notify_all();
    }
    return true;
  }
}

void VerifyAhead::work() {
  const StopCheck keep_going = [this] { return !m_stop.load(std::memory_order_relaxed); };
  while (!m_stop.load(std::memory_order_relaxed) && work_one(keep_going)) {
  }
}

Result<bool> VerifyAhead::take(size_t index, fs::path& local, const StopCheck& keep_going) {
  Slot& slot = m_slots[index];
  uint8_t expected = kFree;
  if (slot.state.compare_exchange_strong(expected, kClaimed)) {
    if (local.empty()) local = local_path(index);
    return file_matches_entry(local, m_files[index], keep_going);
  }
  // While a worker is at this entry, the calling thread takes on entries further on rather than sleep.
  bool cancelled = false;
  const StopCheck helper_keep_going = [&] {
    if (!cancelled && keep_going && !keep_going()) cancelled = true;
    return !cancelled && !m_stop.load(std::memory_order_relaxed);
  };
  while (slot.state.load() != kDone && work_one(helper_keep_going)) {
    if (cancelled) return Error::Cancelled();
  }
  if (slot.state.load() != kDone) {
    m_waiting_for.store(index);
    std::unique_lock<std::mutex> lock(m_mutex);
    while (slot.state.load() != kDone) {
      m_done.wait_for(lock, kStopInterval);
      if (slot.state.load() == kDone) break;
      if (keep_going) {
        lock.unlock();
        const bool go_on = keep_going();
        lock.lock();
        if (!go_on) {
          m_waiting_for.store(SIZE_MAX);
          return Error::Cancelled();
        }
      }
    }
    m_waiting_for.store(SIZE_MAX);
  }
  const bool same_file = local.empty() || local.native() == slot.path.native();
  if (local.empty()) local = std::move(slot.path);
  if (!same_file || slot.epoch != m_epoch.load())
    return file_matches_entry(local, m_files[index], keep_going);
  return std::move(*slot.answer);
}

}  // namespace quorvan::update
