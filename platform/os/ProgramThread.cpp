#include "platform/os/ProgramThread.h"

#include <signal.h>
#include <sys/mman.h>

#include <cstddef>
#include <utility>

namespace {

// As large as the one the crash handler's installation gives the thread that installs it.
constexpr size_t kSignalStackSize = 64 * 1024;

// The calling thread's signal stack for as long as the object lives. One the thread had already (a
// sanitizer's, which may be smaller than the crash handler needs) is set again as the object goes.
class CThreadSignalStack {
 public:
  CThreadSignalStack() {
    void* memory = mmap(nullptr, kSignalStackSize, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED) return;
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = kSignalStackSize;
    if (sigaltstack(&stack, &m_previous) != 0) {
      munmap(memory, kSignalStackSize);
      return;
    }
    m_memory = memory;
  }
  ~CThreadSignalStack() {
    if (!m_memory) return;
    if (m_previous.ss_flags & SS_DISABLE) {
      stack_t off{};
      off.ss_flags = SS_DISABLE;
      sigaltstack(&off, nullptr);
    } else {
      sigaltstack(&m_previous, nullptr);
    }
    munmap(m_memory, kSignalStackSize);
  }
  CThreadSignalStack(const CThreadSignalStack&) = delete;
  CThreadSignalStack& operator=(const CThreadSignalStack&) = delete;

 private:
  void* m_memory = nullptr;
  stack_t m_previous{};
};

}  // namespace

std::thread StartProgramThread(std::function<void()> body) {
  return std::thread([body = std::move(body)] {
    CThreadSignalStack stack;
    body();
  });
}
