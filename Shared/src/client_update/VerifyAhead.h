#pragma once
// Compares the installed files with a release's entries on worker threads, ahead of the walk that
// reports them one by one. The walk stays on the calling thread and keeps its order: it reports an
// entry, makes its folders real, then takes that entry's answer from here. An answer worked out before
// the walk changed the disk (a folder made or a link replaced) is not trusted and is worked out again,
// on the calling thread, exactly as the walk alone would.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Shared/src/client_update/LocalState.h"
#include "Shared/src/client_update/Manifest.h"

namespace quorvan::update {

class VerifyAhead {
 public:
  // Looks at every entry of `files` except the one at `skip`, at game_folder / the lower-cased path.
  // `workers` threads at most; 0 leaves every comparison to take().
  VerifyAhead(const fs::path& game_folder, const std::vector<PatchFile>& files, size_t skip,
              unsigned workers);
  ~VerifyAhead();
  VerifyAhead(const VerifyAhead&) = delete;
  VerifyAhead& operator=(const VerifyAhead&) = delete;

  // The walk made or replaced something on the disk: answers begun before now are worked out again.
  void disk_changed() { m_epoch.fetch_add(1); }

  // file_matches_entry(local, files[index], keep_going), from a worker when its answer still holds.
  // An empty `local` stands for game_folder / the lower-cased path and is filled in with it. While a
  // worker is still at it, `keep_going` is asked at least every 100 ms; a false answer gives
  // "atualização cancelada", as it would between the blocks of a file hashed here.
  Result<bool> take(size_t index, fs::path& local, const StopCheck& keep_going);
  // The same for game_folder / the lower-cased path, which is never built unless an error names it.
  Result<bool> take(size_t index, const StopCheck& keep_going);

  // The number of workers for `entries` comparisons on this machine.
  static unsigned worker_count(size_t entries);

 private:
  enum : uint8_t { kFree, kClaimed, kDone };
  // One entry's answer, kept small: a release of many files has as many slots. An error, which is rare,
  // waits in m_errors.
  enum : uint8_t { kNo, kYes, kFailed };
  struct Slot {
    std::atomic<uint8_t> state{kFree};
    uint8_t answer = kNo;
    uint64_t epoch = 0;
  };
  // One thread's place in the walk: the folder of the last entry it compared, kept open so that the
  // files of one folder are opened by name within it, and a buffer for the lower-cased path.
  struct Cursor {
    Cursor() = default;
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;
    ~Cursor();
    std::string folder;
    int folder_fd = -1;
    int folder_error = 0;
    uint64_t epoch = 0;
    bool open = false;
    std::string lower;
  };

  fs::path local_path(size_t index) const;
  // Compares entry `index` through `cursor`; `epoch` is the disk's epoch the answer holds for.
  Result<bool> compare(Cursor& cursor, size_t index, const StopCheck& keep_going, uint64_t& epoch);
  // Claims the next entry no one has taken and compares it; false when none is left.
  bool work_one(Cursor& cursor, const StopCheck& keep_going);
  void work();

  const fs::path m_game_folder;
  const std::vector<PatchFile>& m_files;
  const size_t m_skip;
  std::unique_ptr<Slot[]> m_slots;
  std::atomic<size_t> m_next{0};
  std::atomic<uint64_t> m_epoch{0};
  std::atomic<bool> m_stop{false};
  std::atomic<size_t> m_waiting_for{SIZE_MAX};
  std::mutex m_mutex;
  std::mutex m_errors_mutex;
  std::unordered_map<size_t, Error> m_errors;
  std::condition_variable m_done;
  int m_game_fd = -1;
  Cursor m_caller;  // the calling thread's, for take()
  std::vector<std::thread> m_workers;
};

}  // namespace quorvan::update
