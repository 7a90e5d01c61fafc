#include "Shared/src/client_update/VerifyAhead.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string_view>
#include <system_error>

#include "platform/os/ProgramThread.h"

namespace quorvan::update {

namespace {
// Below this many comparisons per worker a thread costs more than it saves.
constexpr size_t kEntriesPerWorker = 16;
constexpr unsigned kMaxWorkers = 7;
constexpr auto kStopInterval = std::chrono::milliseconds(100);

void lower_in_place(std::string& s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
}
}  // namespace

unsigned VerifyAhead::worker_count(size_t entries) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const size_t wanted = (entries + kEntriesPerWorker - 1) / kEntriesPerWorker;
  return static_cast<unsigned>(std::min<size_t>({wanted, size_t(cores - 1), kMaxWorkers}));
}

VerifyAhead::Cursor::~Cursor() {
  if (folder_fd >= 0) ::close(folder_fd);
}

VerifyAhead::VerifyAhead(const fs::path& game_folder, const std::vector<PatchFile>& files, size_t skip,
                         unsigned workers)
    : m_game_folder(game_folder), m_files(files), m_skip(skip), m_slots(new Slot[files.size()]) {
  // The game folder stays open for the run; files are opened relative to their folder, found from here.
  m_game_fd = ::open(m_game_folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  for (unsigned i = 0; i < workers; ++i) {
    try {
      m_workers.push_back(StartProgramThread([this] { work(); }));
    } catch (const std::system_error&) {
      break;  // fewer threads only means more of the comparisons are made by take()
    }
  }
}

VerifyAhead::~VerifyAhead() {
  m_stop = true;
  for (auto& worker : m_workers) worker.join();
  if (m_game_fd >= 0) ::close(m_game_fd);
}

fs::path VerifyAhead::local_path(size_t index) const {
  return m_game_folder / ascii_lower(m_files[index].path);
}

Result<bool> VerifyAhead::compare(Cursor& cursor, size_t index, const StopCheck& keep_going, uint64_t& epoch) {
  // The epoch is read before anything is looked at: a change made after this read voids the answer.
  epoch = m_epoch.load();
  const PatchFile& entry = m_files[index];
  const auto full_path = [this, index] { return local_path(index); };
  if (m_game_fd < 0) return file_matches_entry(local_path(index), entry, keep_going);
  cursor.lower.assign(entry.path);
  lower_in_place(cursor.lower);
  const size_t slash = cursor.lower.rfind('/');
  const std::string_view folder =
      slash == std::string::npos ? std::string_view() : std::string_view(cursor.lower).substr(0, slash);
  const char* name = cursor.lower.c_str() + (slash == std::string::npos ? 0 : slash + 1);
  // A folder opened before the walk changed the disk may no longer be the one the path names.
  if (!cursor.open || cursor.epoch != epoch || cursor.folder != folder) {
    if (cursor.folder_fd >= 0) ::close(cursor.folder_fd);
    cursor.folder_fd = -1;
    cursor.folder_error = 0;
    cursor.folder.assign(folder);
    cursor.epoch = epoch;
    cursor.open = true;
    if (!folder.empty()) {
      // Links on the way are followed, as they would be by opening the whole path.
      cursor.folder_fd = ::openat(m_game_fd, cursor.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (cursor.folder_fd < 0) cursor.folder_error = errno;
    }
  }
  if (cursor.folder_error == ENOENT || cursor.folder_error == ENOTDIR || cursor.folder_error == ELOOP)
    return false;  // no file can be there, as opening the whole path would have found
  if (cursor.folder_error != 0) return file_matches_entry(local_path(index), entry, keep_going);
  const int folder_fd = folder.empty() ? m_game_fd : cursor.folder_fd;
  return file_matches_entry_at(folder_fd, name, entry, keep_going, full_path);
}

bool VerifyAhead::work_one(Cursor& cursor, const StopCheck& keep_going) {
  for (;;) {
    const size_t index = m_next.fetch_add(1);
    if (index >= m_files.size()) return false;
    if (index == m_skip) continue;
    Slot& slot = m_slots[index];
    uint8_t expected = kFree;
    if (!slot.state.compare_exchange_strong(expected, kClaimed)) continue;
    uint64_t epoch = 0;
    auto answer = compare(cursor, index, keep_going, epoch);
    slot.epoch = epoch;
    if (answer) {
      slot.answer = *answer ? kYes : kNo;
    } else {
      std::lock_guard<std::mutex> lock(m_errors_mutex);
      m_errors.emplace(index, answer.error());
      slot.answer = kFailed;
    }
    slot.state.store(kDone);
    if (m_waiting_for.load() == index) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_done.notify_all();
    }
    return true;
  }
}

void VerifyAhead::work() {
  Cursor cursor;
  const StopCheck keep_going = [this] { return !m_stop.load(std::memory_order_relaxed); };
  while (!m_stop.load(std::memory_order_relaxed) && work_one(cursor, keep_going)) {
  }
}

Result<bool> VerifyAhead::take(size_t index, fs::path& local, const StopCheck& keep_going) {
  fs::path own = local_path(index);
  if (local.empty())
    local = std::move(own);
  else if (local.native() != own.native())
    return file_matches_entry(local, m_files[index], keep_going);  // a path other than the workers'
  return take(index, keep_going);
}

Result<bool> VerifyAhead::take(size_t index, const StopCheck& keep_going) {
  Slot& slot = m_slots[index];
  uint64_t epoch = 0;
  uint8_t expected = kFree;
  if (slot.state.compare_exchange_strong(expected, kClaimed)) return compare(m_caller, index, keep_going, epoch);
  // While a worker is at this entry, the calling thread takes on entries further on rather than sleep.
  bool cancelled = false;
  const StopCheck helper_keep_going = [&] {
    if (!cancelled && keep_going && !keep_going()) cancelled = true;
    return !cancelled && !m_stop.load(std::memory_order_relaxed);
  };
  while (slot.state.load() != kDone && work_one(m_caller, helper_keep_going)) {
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
  if (slot.epoch != m_epoch.load()) return compare(m_caller, index, keep_going, epoch);
  if (slot.answer != kFailed) return slot.answer == kYes;
  std::lock_guard<std::mutex> lock(m_errors_mutex);
  return m_errors.at(index);
}

}  // namespace quorvan::update
