#include "platform/os/ProgramThread.h"

#include <signal.h>
#include <sys/mman.h>

#include <cstddef>
#include <utility>

namespace {

// As large as the one the crash handler's installation gives the thread that installs it.
constexpr size_t kSignalStackSize = 64 * 1024;

// The calling thread's signal stack for as long as the object lives; none is set where the thread has one.
class CThreadSignalStack {
 public:
  CThreadSignalStack() {
    stack_t current{};
    if (sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE)) return;
    void* memory = mmap(nullptr, kSignalStackSize, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED) return;
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = kSignalStackSize;
    if (sigaltstack(&stack, nullptr) != 0) {
      munmap(memory, kSignalStackSize);
      return;
    }
    m_memory = memory;
  }
  ~CThreadSignalStack() {
    if (!m_memory) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    munmap(m_memory, kSignalStackSize);
  }
  CThreadSignalStack(const CThreadSignalStack&) = delete;
  CThreadSignalStack& operator=(const CThreadSignalStack&) = delete;

 private:
  void* m_memory = nullptr;
};

}  // namespace

std::thread StartProgramThread(std::function<void()> body) {
  return std::thread([body = std::move(body)] {
    CThreadSignalStack stack;
    body();
  });
}
