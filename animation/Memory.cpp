// The allocation service: hooks, the built-in heap allocator with its live list, and memory helpers.
#include "animation/Base.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sched.h>
#include <unordered_set>

namespace animation {

namespace {

// RuntimeFree uses the hook in force at the time of the free, so a block must be released under
// the same pair that allocated it; HeapFreeBlock refuses addresses it did not list.
granny_allocate_callback g_allocate = HeapAllocateBlock;
granny_deallocate_callback g_deallocate = HeapFreeBlock;

// Guards the sentinel's list, both counters and LiveSet.
volatile uint32_t g_heapLock = 0;
// The list is circular and the sentinel points to itself when empty, so linking and unlinking need
// no null checks. Previous is the newest block.
heap_block_header g_sentinel = {0, 0, 0, nullptr, 0, nullptr, 0, 0, &g_sentinel, &g_sentinel};
uint64_t g_allocationCounter = 0;
uint64_t g_liveCount = 0;

// Addresses of live blocks. A block is only trusted (and its header read) when it is in this set, so a
// second free of an address never reads memory that was already given back.
std::unordered_set<const void*>& LiveSet() {
  // The set is not destroyed at exit, so blocks can still be freed by destructors of static
  // objects.
  static auto* set = new std::unordered_set<const void*>();
  return *set;
}

void AcquireHeapLock() {
  for (;;) {
    // Set again on each try, because a failed exchange overwrites it with the value found.
    uint32_t expected = 0;
    if (TryAcquireSpinLock(&g_heapLock, &expected, 1)) return;
    YieldThread();
  }
}

void* ProcessHeapAlloc(uint64_t size) { return std::malloc(size); }
void ProcessHeapFree(void* address) { std::free(address); }

}  // namespace

const char* GrannyGetAllocationIntentString(int32_t intent) {
  static const char* const names[] = {"GrannyAllocationUnknown",  "GrannyAllocationTemporary",
                                      "GrannyAllocationInstance", "GrannyAllocationFileData",
                                      "GrannyAllocationLongTerm", "GrannyAllocationBuilder"};
  return (intent >= 0 && intent < 6) ? names[intent] : "InvalidIntent";
}

void GrannyGetAllocator(granny_allocate_callback* allocate, granny_deallocate_callback* deallocate) {
  if (allocate) *allocate = g_allocate;
  if (deallocate) *deallocate = g_deallocate;
}

// A null argument brings back the built-in function for that hook.
void GrannySetAllocator(granny_allocate_callback allocate, granny_deallocate_callback deallocate) {
  g_allocate = allocate ? allocate : HeapAllocateBlock;
  g_deallocate = deallocate ? deallocate : HeapFreeBlock;
}

void* RuntimeAllocate(const char* file, int32_t line, uint64_t alignment, uint64_t size, int32_t intent) {
  void* result = g_allocate(file, line, alignment, size, intent);
  // A misaligned result is reported but still returned. An alignment of 0 skips the test.
  if (result && alignment && (reinterpret_cast<uintptr_t>(result) % alignment) != 0) {
    ANIM_ERROR(MemoryLogMessage, "ALIGNMENT ERROR: Expected memory aligned to %d bytes, got pointer %I64x\n",
               static_cast<int32_t>(alignment), static_cast<uint64_t>(reinterpret_cast<uintptr_t>(result)));
  }
  return result;
}

void RuntimeFree(const char* file, int32_t line, void* memory) { g_deallocate(file, line, memory); }

void* HeapAllocateBlock(const char* file, int32_t line, uint64_t alignment, uint64_t size, int32_t /*intent*/) {
  if (alignment == 0) alignment = 1;
  // Enough for the worst case: 64 bytes before the block, up to alignment - 1 bytes of shift, then
  // size. A sum that wraps comes out below size and is treated as a failed allocation.
  uint64_t heapSize = size + alignment + 63;
  void* heap = (heapSize < size) ? nullptr : ProcessHeapAlloc(heapSize);
  if (!heap) {
    ANIM_ERROR(MemoryLogMessage, "Unable to allocate %I64d bytes (%I64d requested by %s:%d).",
               static_cast<int64_t>(heapSize), static_cast<int64_t>(size), file ? file : "", line);
    return nullptr;
  }
  uintptr_t base = reinterpret_cast<uintptr_t>(heap) + 64;
  // With the heap at 0x1010 and alignment 64, base is 0x1050 and the address 0x1080, which puts
  // the header at 0x1040, still inside the heap block.
  uintptr_t address = base % alignment ? base + alignment - base % alignment : base;
  // The header sits exactly 64 bytes before the address; HeapFreeBlock and HeapBlockNumber rely on
  // that distance, and the header must fit in it.
  auto* header = reinterpret_cast<heap_block_header*>(address - 64);
  header->Magic = HeapBlockMagic;
  header->Padding = 0;
  header->RequestedSize = size;
  header->HeapAddress = heap;
  header->HeapSize = heapSize;
  header->File = file;
  header->Line = line;
  header->Padding2 = 0;
  AcquireHeapLock();
  // Recording the block may itself run out of memory: then the block is given back, unlisted, and the
  // lock is left free for every other thread.
  bool recorded = true;
  try {
    LiveSet().insert(reinterpret_cast<void*>(address));
  } catch (const std::bad_alloc&) {
    recorded = false;
  }
  if (recorded) {
    g_allocationCounter = (g_allocationCounter + 1) & 0x7FFFFFFFFFFFFFFFull;
    // The allocation number lives in the two padding words of the header.
    header->Padding = static_cast<uint32_t>(g_allocationCounter);
    header->Padding2 = static_cast<uint32_t>(g_allocationCounter >> 32);
    // Links the block in just before the sentinel, at the newest end.
    header->Previous = g_sentinel.Previous;
    header->Next = &g_sentinel;
    g_sentinel.Previous->Next = header;
    g_sentinel.Previous = header;
    ++g_liveCount;
  }
  ReleaseSpinLock(&g_heapLock, 0);
  // Freeing and reporting wait until the lock is released: it is not recursive, so an allocation
  // made while holding it would spin forever.
  if (!recorded) {
    ProcessHeapFree(heap);
    ANIM_ERROR(MemoryLogMessage, "Unable to allocate %I64d bytes (%I64d requested by %s:%d).",
               static_cast<int64_t>(heapSize), static_cast<int64_t>(size), file ? file : "", line);
    return nullptr;
  }
  return reinterpret_cast<void*>(address);
}

void HeapFreeBlock(const char* file, int32_t line, void* memory) {
  if (!memory) return;
  AcquireHeapLock();
  auto it = LiveSet().find(memory);
  // This just computes the address. The header is read in the condition below, after the set
  // lookup has succeeded.
  heap_block_header* header = reinterpret_cast<heap_block_header*>(static_cast<uint8_t*>(memory) - 64);
  if (it != LiveSet().end() && header->Magic == HeapBlockMagic && header->RequestedSize != ~0ull) {
    LiveSet().erase(it);
    // Marks the block as freed; the condition above rejects this size.
    header->RequestedSize = ~0ull;
    header->Previous->Next = header->Next;
    header->Next->Previous = header->Previous;
    --g_liveCount;
    // Taken while the header is still valid, since the header lies inside the heap block about to
    // be freed.
    void* heap = header->HeapAddress;
    ReleaseSpinLock(&g_heapLock, 0);
    ProcessHeapFree(heap);
    return;
  }
  ReleaseSpinLock(&g_heapLock, 0);
  ANIM_ERROR(MemoryLogMessage, "%s:%d Attempted to free 0x%I64x, which was not allocated by this allocator.",
             file ? file : "", line, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(memory)));
}

// Reads the header without a lookup, so memory must be a live block from HeapAllocateBlock.
uint64_t HeapBlockNumber(const void* memory) {
  const auto* header = reinterpret_cast<const heap_block_header*>(static_cast<const uint8_t*>(memory) - 64);
  return header->Padding | (static_cast<uint64_t>(header->Padding2) << 32);
}

uint64_t HeapLiveBlockCount() {
  AcquireHeapLock();
  uint64_t count = g_liveCount;
  ReleaseSpinLock(&g_heapLock, 0);
  return count;
}

// On failure *expected receives the value found. Acquire order pairs with the release store in
// ReleaseSpinLock, so the new holder sees the previous holder's writes.
bool TryAcquireSpinLock(volatile uint32_t* lock, uint32_t* expected, uint32_t newValue) {
  auto* atomicLock = reinterpret_cast<std::atomic<uint32_t>*>(const_cast<uint32_t*>(lock));
  return atomicLock->compare_exchange_strong(*expected, newValue, std::memory_order_acquire);
}

void ReleaseSpinLock(volatile uint32_t* lock, uint32_t value) {
  reinterpret_cast<std::atomic<uint32_t>*>(const_cast<uint32_t*>(lock))->store(value, std::memory_order_release);
}

void YieldThread() { sched_yield(); }

bool BytesEqual(size_t length, const void* a, const void* b) { return std::memcmp(a, b, length) == 0; }

// Takes the source before the destination, the reverse of memmove; the regions may overlap.
void MoveBytes(size_t length, const void* source, void* destination) { std::memmove(destination, source, length); }

void ReverseBytes16(size_t byteCount, void* region) {
  uint8_t* p = static_cast<uint8_t*>(region);
  // An odd last byte is left as it is: 5 bytes give two swapped pairs and one untouched byte.
  for (size_t i = 0; i + 2 <= byteCount; i += 2) {
    uint8_t t = p[i];
    p[i] = p[i + 1];
    p[i + 1] = t;
  }
}

void ReverseBytes32(size_t byteCount, void* region) {
  uint8_t* p = static_cast<uint8_t*>(region);
  // Goes through memcpy so that the region need not be aligned; one to three bytes left at the end
  // stay unchanged.
  for (size_t i = 0; i + 4 <= byteCount; i += 4) {
    uint32_t w;
    std::memcpy(&w, p + i, 4);
    w = Swap32(w);
    std::memcpy(p + i, &w, 4);
  }
}

// 0x11223344 becomes 0x44332211.
uint32_t Swap32(uint32_t v) { return (v >> 24) | ((v >> 8) & 0xff00u) | ((v << 8) & 0xff0000u) | (v << 24); }

void ZeroWords64(size_t count, void* region) {
  if (!region) {
    ANIM_PARAMETER_CHECK(MemoryLogMessage);
    return;
  }
  // count is in 8-byte words, so 3 clears 24 bytes.
  std::memset(region, 0, count * 8);
}

void FillFloats(size_t count, float value, void* region) {
  if (!region) {
    ANIM_PARAMETER_CHECK(MemoryLogMessage);
    return;
  }
  // count is in floats, and copying them bytewise lets region have any alignment.
  for (size_t i = 0; i < count; ++i) std::memcpy(static_cast<uint8_t*>(region) + i * 4, &value, 4);
}

void FillWords32(size_t count, uint32_t value, void* region) {
  if (!region) {
    ANIM_PARAMETER_CHECK(MemoryLogMessage);
    return;
  }
  for (size_t i = 0; i < count; ++i) std::memcpy(static_cast<uint8_t*>(region) + i * 4, &value, 4);
}

}  // namespace animation
