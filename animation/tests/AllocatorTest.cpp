// Aggregate, fixed-unit and arena allocators.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "animation/Allocators.h"
#include "animation/DataType.h"
#include "animation/tests/LogCapture.h"

// The thread checker's run-time library brings its own allocation operators, which a program may not
// replace: there the allocation failure is not made.
#if defined(__SANITIZE_THREAD__)
#define ANIMATION_TEST_FAILS_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ANIMATION_TEST_FAILS_ALLOCATIONS 0
#endif
#endif
#ifndef ANIMATION_TEST_FAILS_ALLOCATIONS
// Reached when neither check above has set the macro. With 1 the operators at the end of the file
// are replaced; with 0 they are left out and the heap test skips itself.
#define ANIMATION_TEST_FAILS_ALLOCATIONS 1
#endif

namespace animation {
namespace {

// Set to make the process's next plain allocation fail, as it does when memory runs out.
std::atomic<bool> g_failNextNew{false};

struct owner {
  uint8_t Head[28];
  int32_t Count;
  void* Items;
};
// Head, Count and Items fill 28 + 4 + 8 bytes with no padding. The offsets expected below are
// worked out from these 40 bytes.
static_assert(sizeof(owner) == 40);

// With alignment 16 the 40-byte owner is followed by the array at 48. Its three items of 12 bytes
// end at 84, and the total is rounded up to 96.
TEST(Aggregate, PiecesLandOnTheAlignmentAndFillTheirOwner) {
  granny_aggr_alloc a;
  AggregateInit(&a, __FILE__, __LINE__);
  AggregateSetAlignment(&a, 16);
  owner* o = nullptr;
  uint64_t ownerOffset = AggregatePushPiece(&a, reinterpret_cast<void**>(&o), sizeof(owner));
  // Only offsets exist at this point. The places of Items and Count inside the owner are noted,
  // and the allocation fills them in once the block has an address.
  uint64_t arrayOffset = AggregatePushArray(&a, ownerOffset, offsetof(owner, Items), offsetof(owner, Count), 3, 12);
  EXPECT_EQ(ownerOffset, 0u);
  EXPECT_EQ(arrayOffset, 48u);
  void* block = AggregateAllocate(&a, __FILE__, __LINE__, GrannyAllocationTemporary);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(a.TotalSize, 96u);
  EXPECT_EQ(static_cast<void*>(o), block);
  EXPECT_EQ(o->Count, 3);
  EXPECT_EQ(o->Items, static_cast<uint8_t*>(block) + 48);
  // One call frees the owner and its array, as both lie in the same block.
  ANIM_FREE(block);
}

TEST(Aggregate, EmptyArraysGetNullAndBuffersMustFit) {
  // Declares the same pieces afresh before each use, because measuring or allocating ends a
  // declaration: the alignment reads 0 after the measurement below.
  auto declare = [](granny_aggr_alloc& a, owner** o) {
    AggregateInit(&a, __FILE__, __LINE__);
    AggregateZeroFill(&a);
    uint64_t at = AggregatePushPiece(&a, reinterpret_cast<void**>(o), sizeof(owner));
    AggregatePushArray(&a, at, offsetof(owner, Items), offsetof(owner, Count), 0, 12);
    AggregatePushMember(&a, at, 0, 4);
  };
  granny_aggr_alloc a;
  owner* o = nullptr;
  declare(a, &o);
  uint64_t total = AggregateMeasure(&a, __FILE__, __LINE__);
  EXPECT_EQ(a.Alignment, 0u);
  // A byte buffer may start anywhere, and moving up to a multiple of 4 can cost three bytes. The
  // result is therefore compared with exact, not with the buffer's start.
  std::vector<uint8_t> buffer(total + 3);
  declare(a, &o);
  void* exact = AggregateAllocateIn(&a, __FILE__, __LINE__, 0, total + 3, buffer.data());
  ASSERT_NE(exact, nullptr);
  EXPECT_EQ(o->Count, 0);
  EXPECT_EQ(o->Items, nullptr);
  // The member's pointer was asked for at offset 0, inside Head. The empty array takes no room, so
  // the member follows directly on the 40-byte owner.
  EXPECT_EQ(LoadAt<void*>(o->Head), static_cast<uint8_t*>(exact) + 40);
  alignas(16) uint8_t aligned[128];
  ASSERT_LE(total, sizeof(aligned));
  declare(a, &o);
  // Still set from the successful call above; cleared so that the check can show that a refused
  // buffer leaves it untouched.
  o = nullptr;
  EXPECT_EQ(AggregateAllocateIn(&a, __FILE__, __LINE__, 0, total - 1, aligned), nullptr);
  EXPECT_EQ(o, nullptr);
  declare(a, &o);
  EXPECT_EQ(AggregateAllocateIn(&a, __FILE__, __LINE__, 0, total, aligned), aligned);
  EXPECT_EQ(RoundUpToMultiple(13, 4), 16u);
  EXPECT_EQ(RoundUpToMultiple(16, 4), 16u);
}

TEST(Aggregate, NonPositiveAlignmentIsRefused) {
  testing::log_capture log;
  granny_aggr_alloc a;
  AggregateInit(&a, __FILE__, __LINE__);
  AggregateSetAlignment(&a, 0);
  // The refused value changes nothing: 4 is the alignment that AggregateInit had set.
  EXPECT_EQ(a.Alignment, 4u);
  EXPECT_TRUE(log.Contains("Parameter check failed"));
}

TEST(FixedAllocator, BlocksOfSixtyFourUnits) {
  granny_fixed_allocator allocator;
  allocator.UnitSize = 240;
  std::vector<void*> units;
  for (int i = 0; i < 64; ++i) units.push_back(FixedAllocate(&allocator));
  EXPECT_EQ(allocator.UnitsPerBlock, 64);
  EXPECT_EQ(FixedBlockCount(&allocator), 1);
  // The 65th unit does not fit the first block of 64 and opens a second one.
  void* extra = FixedAllocate(&allocator);
  EXPECT_EQ(FixedBlockCount(&allocator), 2);
  for (void* u : units) EXPECT_EQ(reinterpret_cast<uintptr_t>(u) % 16, 0u);
  // A freed unit is handed out again first.
  FixedFree(&allocator, units[5]);
  // Also puts unit 5 back in use, so that the loop below frees each unit exactly once.
  EXPECT_EQ(FixedAllocate(&allocator), units[5]);
  for (void* u : units) FixedFree(&allocator, u);
  // A block is given up as soon as its last unit is freed; the second one stays because extra
  // still lives in it.
  EXPECT_EQ(FixedBlockCount(&allocator), 1);
  testing::log_capture log;
  int local = 0;
  // The address of a local variable lies in no block, so the call is logged and the block count
  // stays as it was.
  FixedFree(&allocator, &local);
  EXPECT_TRUE(log.Contains("was not allocated by this allocator"));
  FixedFree(&allocator, extra);
  EXPECT_EQ(FixedBlockCount(&allocator), 0);
  granny_fixed_allocator broken;
  EXPECT_EQ(FixedAllocate(&broken), nullptr);
}

// An allocation service that aligns each block as asked and no further: a unit lands on a cache line only
// when its allocator asks for one, never by chance.
std::vector<std::pair<void*, void*>> g_tightBlocks;  // (handed out, from the process heap)
void* TightAllocate(const char*, int32_t, uint64_t alignment, uint64_t size, int32_t) {
  // Rounds the size up to whole cache lines and adds one more, which leaves room for the shift
  // below and meets aligned_alloc's demand for a multiple of 64. A size of 100 becomes 192.
  void* raw = std::aligned_alloc(64, (size + 127) / 64 * 64);
  if (!raw) return nullptr;
  // For an alignment of 16 the block starts 48 bytes into a cache line: a multiple of 16, but not
  // of 32 or 64.
  void* block = static_cast<uint8_t*>(raw) + (alignment >= 64 || alignment == 0 ? 0 : 64 - alignment);
  g_tightBlocks.emplace_back(block, raw);
  return block;
}
// The shifted address is not one that free accepts, so the address from the heap is looked up
// first. A block not in the table is left alone.
void TightFree(const char*, int32_t, void* block) {
  for (auto it = g_tightBlocks.begin(); it != g_tightBlocks.end(); ++it) {
    if (it->first != block) continue;
    std::free(it->second);
    g_tightBlocks.erase(it);
    return;
  }
}

TEST(FixedAllocator, UnitsOfWholeCacheLinesStartOnOne) {
  granny_allocate_callback allocate;
  granny_deallocate_callback deallocate;
  GrannyGetAllocator(&allocate, &deallocate);
  GrannySetAllocator(TightAllocate, TightFree);
  struct row {
    int32_t UnitSize;
    uintptr_t Alignment;
  };
  // 240 is no multiple of 64, so only 16 is expected; 320 is five cache lines, so each unit should
  // start on one. The second unit checks the step between units as well.
  for (const row& r : {row{240, 16}, row{320, 64}}) {
    SCOPED_TRACE(r.UnitSize);
    granny_fixed_allocator allocator;
    allocator.UnitSize = r.UnitSize;
    void* first = FixedAllocate(&allocator);
    void* second = FixedAllocate(&allocator);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % r.Alignment, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(second) % r.Alignment, 0u);
    FixedFree(&allocator, first);
    FixedFree(&allocator, second);
    // The block has to go back through TightFree, which means before the former allocator is
    // restored.
    EXPECT_EQ(FixedBlockCount(&allocator), 0);
  }
  GrannySetAllocator(allocate, deallocate);
  EXPECT_TRUE(g_tightBlocks.empty());
}

TEST(Arena, PiecesAreFreedTogether) {
  uint64_t live = HeapLiveBlockCount();
  granny_memory_arena* arena = ArenaCreate();
  ASSERT_NE(arena, nullptr);
  char* both = ArenaPushConcatenation(arena, "ab", "cd");
  EXPECT_STREQ(both, "abcd");
  EXPECT_STREQ(ArenaPushString(arena, "name"), "name");
  ArenaSetAlignment(arena, 16);
  void* aligned = ArenaPush(arena, 10);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 16, 0u);
  EXPECT_EQ(ArenaPush(arena, 0), nullptr);
  testing::log_capture log;
  EXPECT_EQ(ArenaPush(arena, -1), nullptr);
  EXPECT_EQ(ArenaPushString(arena, nullptr), nullptr);
  // One message for the negative size and one for the null string.
  EXPECT_EQ(log.Messages().size(), 2u);
  ArenaClear(arena);
  // The single block left after clearing is the arena itself, which can still be pushed to.
  EXPECT_EQ(HeapLiveBlockCount(), live + 1);
  ArenaPush(arena, 100);
  ArenaDestroy(arena);
  EXPECT_EQ(HeapLiveBlockCount(), live);
}

TEST(Heap, AFailureToRecordABlockLeavesTheHeapUsable) {
  if (!ANIMATION_TEST_FAILS_ALLOCATIONS) GTEST_SKIP() << "allocations cannot be made to fail here";
  // The live list exists, so that its next entry is the one allocation left to fail.
  void* before = HeapAllocateBlock(__FILE__, __LINE__, 16, 32, GrannyAllocationTemporary);
  ASSERT_NE(before, nullptr);
  const uint64_t live = HeapLiveBlockCount();
  testing::log_capture log;
  void* failed = nullptr;
  // Set last, because the next plain allocation anywhere takes the failure: the log capture and
  // the first block must already exist.
  g_failNextNew = true;
  try {
    failed = HeapAllocateBlock(__FILE__, __LINE__, 16, 64, GrannyAllocationTemporary);
  } catch (const std::bad_alloc&) {
    // The heap's lock would still be held: any further use of the heap would spin for ever.
    g_failNextNew = false;
    FAIL() << "the allocation threw while the heap was locked";
  }
  // Clears the flag in case nothing allocated, so that the failure cannot strike a later,
  // unrelated allocation.
  g_failNextNew = false;
  EXPECT_EQ(failed, nullptr);
  EXPECT_TRUE(log.Contains("Unable to allocate"));
  EXPECT_EQ(HeapLiveBlockCount(), live);
  // A further allocation succeeds only if the failed one released the heap's lock, and the count
  // shows that it is recorded again.
  void* after = HeapAllocateBlock(__FILE__, __LINE__, 16, 32, GrannyAllocationTemporary);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(HeapLiveBlockCount(), live + 1);
  HeapFreeBlock(__FILE__, __LINE__, after);
  HeapFreeBlock(__FILE__, __LINE__, before);
}

}  // namespace
}  // namespace animation

#if ANIMATION_TEST_FAILS_ALLOCATIONS
// Every plain allocation of this test program, failing once when a test asks for it. The whole family of
// the unaligned operators is replaced, so that each block is given back by the family that made it.
void* operator new(std::size_t size) {
  // The exchange tests and clears the flag in one step, so one request fails one allocation even
  // when several threads allocate.
  if (animation::g_failNextNew.exchange(false)) throw std::bad_alloc();
  // malloc may return null for zero bytes, which would look like exhausted memory, so one byte is
  // asked for instead.
  if (void* memory = std::malloc(size ? size : 1)) return memory;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  // An exception leaving a noexcept function would end the program, so the failure is turned into
  // the null that this form promises.
  try {
    return operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return operator new(size, std::nothrow); }
// Each form of delete ends in free, since each form of new above gets its memory from malloc; the
// size and the nothrow tag are not needed.
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
#endif
