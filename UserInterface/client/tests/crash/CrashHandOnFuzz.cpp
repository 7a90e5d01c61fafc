// A fuzz program that builds the application, as the fuzz targets of the client do, and crashes on two
// inputs of its own: "abort" aborts, "fault" writes to a page it may not touch. The game's crash handler,
// which the application installs, must hand both on to the fuzzer, which then reports them and keeps the
// input (CrashHandOn.cmake runs it).
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "UserInterface/client/PythonApplication.h"
#include "resource/TivorPackManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CTivorPackManager* files = new CTivorPackManager();
  static CPythonApplication* app = new CPythonApplication();
  (void)files;
  (void)app;
  if (size == 5 && std::memcmp(data, "abort", 5) == 0) std::abort();
  if (size == 5 && std::memcmp(data, "fault", 5) == 0) {
    void* page =
        ::mmap(nullptr, size_t(::sysconf(_SC_PAGESIZE)), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
  }
  return 0;
}
