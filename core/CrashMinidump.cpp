// The ".dmp" of a crash in the standard minidump container: header, stream directory, system
// information, the thread list with the faulting thread's context, the module list, the exception and
// the faulting stack's memory. Linux conventions inside: the platform id is Linux's, the exception code
// is the signal number and its flags the signal code.
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/CrashInternal.h"

namespace {

constexpr uint32_t kSignature = 0x504D444D;  // "MDMP"
constexpr uint32_t kVersion = 0xA793;
constexpr uint32_t kThreadListStream = 3;
constexpr uint32_t kModuleListStream = 4;
constexpr uint32_t kMemoryListStream = 5;
constexpr uint32_t kExceptionStream = 6;
constexpr uint32_t kSystemInfoStream = 7;
constexpr uint32_t kSystemInfoSize = 56;
constexpr uint32_t kThreadSize = 48;
constexpr uint32_t kContextSize = 1232;
constexpr uint32_t kModuleSize = 108;
constexpr uint32_t kExceptionStreamSize = 168;
constexpr uint32_t kMemoryDescriptorSize = 16;
constexpr uint16_t kArchitectureAmd64 = 9;
constexpr uint32_t kPlatformLinux = 0x8201;
constexpr uint32_t kContextFull = 0x10000B;  // AMD64: control, integer and floating-point registers
constexpr uint64_t kMaxStackBytes = 64 * 1024;

// Little-endian fields of the dump.
class DumpOut : public crash::FileOut {
 public:
  using FileOut::FileOut;
  void Bytes(const void* data, size_t length) { Write(data, length); }
  void U16(uint16_t v) { Bytes(&v, 2); }
  void U32(uint32_t v) { Bytes(&v, 4); }
  void U64(uint64_t v) { Bytes(&v, 8); }
  void Zeros(size_t n) {
    static const char zeros[64] = {};
    while (n > 0) {
      const size_t k = n < sizeof(zeros) ? n : sizeof(zeros);
      Bytes(zeros, k);
      n -= k;
    }
  }
};

uint32_t Align4(uint32_t v) { return (v + 3) & ~3u; }

// A module name as a counted UTF-16 string: its size in the file.
uint32_t StringSize(const char* text) { return Align4(4 + 2 * static_cast<uint32_t>(std::strlen(text)) + 2); }

void WriteString(DumpOut& out, const char* text) {
  const uint32_t length = static_cast<uint32_t>(std::strlen(text));
  out.U32(2 * length);
  for (uint32_t i = 0; i < length; ++i) out.U16(static_cast<uint8_t>(text[i]));
  out.U16(0);
  out.Zeros(StringSize(text) - (4 + 2 * length + 2));
}

uint32_t ParseVersionPart(const char*& p) {
  uint32_t v = 0;
  while (*p >= '0' && *p <= '9') v = v * 10 + static_cast<uint32_t>(*p++ - '0');
  if (*p == '.') ++p;
  return v;
}

void WriteContext(DumpOut& out, const ucontext_t* context) {
  const greg_t* r = context->uc_mcontext.gregs;
  auto u = [](greg_t v) { return static_cast<uint64_t>(v); };
  const fpregset_t fp = context->uc_mcontext.fpregs;
  out.Zeros(6 * 8);  // home addresses
  out.U32(kContextFull);
  out.U32(fp ? fp->mxcsr : 0);
  const uint64_t segments = u(r[REG_CSGSFS]);  // cs, gs, fs, ss in 16-bit lanes
  out.U16(static_cast<uint16_t>(segments));        // cs
  out.U16(0);                                       // ds
  out.U16(0);                                       // es
  out.U16(static_cast<uint16_t>(segments >> 32));  // fs
  out.U16(static_cast<uint16_t>(segments >> 16));  // gs
  out.U16(static_cast<uint16_t>(segments >> 48));  // ss
  out.U32(static_cast<uint32_t>(r[REG_EFL]));
  out.Zeros(6 * 8);  // debug registers
  for (const int reg : {REG_RAX, REG_RCX, REG_RDX, REG_RBX, REG_RSP, REG_RBP, REG_RSI, REG_RDI, REG_R8, REG_R9,
                        REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15, REG_RIP})
    out.U64(u(r[reg]));
  // The 512-byte floating-point save area has the same layout on both sides.
  if (fp) out.Bytes(fp, 512);
  else out.Zeros(512);
  out.Zeros(26 * 16 + 6 * 8);  // vector registers, vector and debug control, branch records
}

}  // namespace

bool WriteMinidump(int fd, const SCrashContext* crash, const SModuleRecord* modules, size_t moduleCount,
                   uint32_t dumpType, uint32_t* error) {
  const ucontext_t* context = crash ? crash->context : nullptr;
  const bool withException = crash && crash->info && context;
  const uint32_t threadCount = context ? 1 : 0;
  const uint32_t threadId = static_cast<uint32_t>(syscall(SYS_gettid));

  // The faulting stack from its pointer to the end of its region, when the full dump is asked for.
  uint64_t stackStart = context ? crash::StackPointer(context) : 0;
  uint64_t stackBytes = 0;
  if (context && dumpType != 0) {
    uint64_t regionStart, regionEnd;
    bool readable;
    if (crash::FindRegion(stackStart, &regionStart, &regionEnd, &readable) && readable) {
      stackBytes = regionEnd - stackStart;
      if (stackBytes > kMaxStackBytes) stackBytes = kMaxStackBytes;
    }
  }
  const uint32_t memoryRanges = stackBytes > 0 ? 1 : 0;

  const uint32_t streamCount = 3 + (withException ? 1 : 0) + (memoryRanges ? 1 : 0);
  uint32_t offset = 32;
  const uint32_t directoryRva = offset;
  offset += streamCount * 12;
  const uint32_t systemInfoRva = offset;
  offset += kSystemInfoSize;
  const uint32_t versionStringRva = offset;
  offset += StringSize("");
  const uint32_t threadListRva = offset;
  const uint32_t threadListSize = 4 + threadCount * kThreadSize;
  offset += threadListSize;
  const uint32_t contextRva = offset;
  offset += threadCount ? kContextSize : 0;
  const uint32_t moduleListRva = offset;
  const uint32_t moduleListSize = 4 + static_cast<uint32_t>(moduleCount) * kModuleSize;
  offset += moduleListSize;
  const uint32_t namesRva = offset;
  for (size_t i = 0; i < moduleCount; ++i) offset += StringSize(modules[i].path);
  const uint32_t exceptionRva = offset;
  offset += withException ? kExceptionStreamSize : 0;
  const uint32_t memoryListRva = offset;
  const uint32_t memoryListSize = 4 + memoryRanges * kMemoryDescriptorSize;
  offset += memoryRanges ? memoryListSize : 0;
  const uint32_t stackRva = offset;

  DumpOut out(fd);
  out.U32(kSignature);
  out.U32(kVersion);
  out.U32(streamCount);
  out.U32(directoryRva);
  out.U32(0);  // checksum
  out.U32(static_cast<uint32_t>(time(nullptr)));
  out.U64(dumpType);

  out.U32(kSystemInfoStream), out.U32(kSystemInfoSize), out.U32(systemInfoRva);
  out.U32(kThreadListStream), out.U32(threadListSize), out.U32(threadListRva);
  out.U32(kModuleListStream), out.U32(moduleListSize), out.U32(moduleListRva);
  if (withException) out.U32(kExceptionStream), out.U32(kExceptionStreamSize), out.U32(exceptionRva);
  if (memoryRanges) out.U32(kMemoryListStream), out.U32(memoryListSize), out.U32(memoryListRva);

  // System information.
  struct utsname names;
  uint32_t major = 0, minor = 0, build = 0;
  if (uname(&names) == 0) {
    const char* p = names.release;
    major = ParseVersionPart(p);
    minor = ParseVersionPart(p);
    build = ParseVersionPart(p);
  }
  const long processors = sysconf(_SC_NPROCESSORS_ONLN);
  out.U16(kArchitectureAmd64);
  out.U16(6);  // processor level
  out.U16(0);  // processor revision
  const uint8_t processorCount = static_cast<uint8_t>(processors > 0 && processors < 256 ? processors : 1);
  out.Bytes(&processorCount, 1);
  out.Zeros(1);  // product type
  out.U32(major);
  out.U32(minor);
  out.U32(build);
  out.U32(kPlatformLinux);
  out.U32(versionStringRva);
  out.U16(0);     // suite mask
  out.U16(0);     // reserved
  out.Zeros(24);  // processor details
  WriteString(out, "");

  // Thread list: the faulting thread, its stack and its context.
  out.U32(threadCount);
  if (threadCount) {
    out.U32(threadId);
    out.U32(0);  // suspend count
    out.U32(0);  // priority class
    out.U32(0);  // priority
    out.U64(0);  // thread environment block
    out.U64(stackStart);
    out.U32(static_cast<uint32_t>(stackBytes));
    out.U32(stackBytes ? stackRva : 0);
    out.U32(kContextSize);
    out.U32(contextRva);
    WriteContext(out, context);
  }

  // Module list, then the modules' names.
  out.U32(static_cast<uint32_t>(moduleCount));
  uint32_t nameRva = namesRva;
  for (size_t i = 0; i < moduleCount; ++i) {
    out.U64(modules[i].base);
    out.U32(modules[i].size);
    out.U32(0);  // checksum
    out.U32(0);  // time stamp
    out.U32(nameRva);
    out.Zeros(13 * 4);  // version information
    out.Zeros(8 + 8);   // code-view and miscellaneous records
    out.Zeros(16);      // reserved
    nameRva += StringSize(modules[i].path);
  }
  for (size_t i = 0; i < moduleCount; ++i) WriteString(out, modules[i].path);

  if (withException) {
    const uint64_t faultAddress = reinterpret_cast<uint64_t>(crash->info->si_addr);
    const bool access = crash->signal == SIGSEGV;
    out.U32(threadId);
    out.U32(0);  // alignment
    out.U32(static_cast<uint32_t>(crash->signal));
    out.U32(static_cast<uint32_t>(crash->info->si_code));
    out.U64(0);  // nested record
    out.U64(crash::InstructionPointer(context));
    out.U32(access ? 2 : 1);
    out.U32(0);  // alignment
    if (access) out.U64(crash::AccessOperation(context));
    out.U64(faultAddress);
    out.Zeros((access ? 13 : 14) * 8);
    out.U32(kContextSize);
    out.U32(contextRva);
  }

  if (memoryRanges) {
    out.U32(memoryRanges);
    out.U64(stackStart);
    out.U32(static_cast<uint32_t>(stackBytes));
    out.U32(stackRva);
    out.Memory(reinterpret_cast<const void*>(stackStart), stackBytes);
  }
  out.Flush();
  if (!out.ok()) *error = out.error();
  return out.ok();
}
