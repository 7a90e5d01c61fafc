// Aggregate, fixed-unit and arena allocators.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "animation/Allocators.h"
#include "animation/DataType.h"
#include "animation/tests/LogCapture.h"

namespace animation {
namespace {

struct owner {
  uint8_t Head[28];
  int32_t Count;
  void* Items;
};
static_assert(sizeof(owner) == 40);

TEST(Aggregate, PiecesLandOnTheAlignmentAndFillTheirOwner) {
  granny_aggr_alloc a;
  AggregateInit(&a, __FILE__, __LINE__);
  AggregateSetAlignment(&a, 16);
  owner* o = nullptr;
  uint64_t ownerOffset = AggregatePushPiece(&a, reinterpret_cast<void**>(&o), sizeof(owner));
  uint64_t arrayOffset = AggregatePushArray(&a, ownerOffset, offsetof(owner, Items), offsetof(owner, Count), 3, 12);
  EXPECT_EQ(ownerOffset, 0u);
  EXPECT_EQ(arrayOffset, 48u);
  void* block = AggregateAllocate(&a, __FILE__, __LINE__, GrannyAllocationTemporary);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(a.TotalSize, 96u);
  EXPECT_EQ(static_cast<void*>(o), block);
  EXPECT_EQ(o->Count, 3);
  EXPECT_EQ(o->Items, static_cast<uint8_t*>(block) + 48);
  ANIM_FREE(block);
}

TEST(Aggregate, EmptyArraysGetNullAndBuffersMustFit) {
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
  std::vector<uint8_t> buffer(total + 3);
  declare(a, &o);
  void* exact = AggregateAllocateIn(&a, __FILE__, __LINE__, 0, total + 3, buffer.data());
  ASSERT_NE(exact, nullptr);
  EXPECT_EQ(o->Count, 0);
  EXPECT_EQ(o->Items, nullptr);
  EXPECT_EQ(LoadAt<void*>(o->Head), static_cast<uint8_t*>(exact) + 40);
  alignas(16) uint8_t aligned[128];
  ASSERT_LE(total, sizeof(aligned));
  declare(a, &o);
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
  void* extra = FixedAllocate(&allocator);
  EXPECT_EQ(FixedBlockCount(&allocator), 2);
  for (void* u : units) EXPECT_EQ(reinterpret_cast<uintptr_t>(u) % 16, 0u);
  // A freed unit is handed out again first.
  FixedFree(&allocator, units[5]);
  EXPECT_EQ(FixedAllocate(&allocator), units[5]);
  for (void* u : units) FixedFree(&allocator, u);
  EXPECT_EQ(FixedBlockCount(&allocator), 1);
  testing::log_capture log;
  int local = 0;
  FixedFree(&allocator, &local);
  EXPECT_TRUE(log.Contains("was not allocated by this allocator"));
  FixedFree(&allocator, extra);
  EXPECT_EQ(FixedBlockCount(&allocator), 0);
  granny_fixed_allocator broken;
  EXPECT_EQ(FixedAllocate(&broken), nullptr);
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
  EXPECT_EQ(log.Messages().size(), 2u);
  ArenaClear(arena);
  EXPECT_EQ(HeapLiveBlockCount(), live + 1);
  ArenaPush(arena, 100);
  ArenaDestroy(arena);
  EXPECT_EQ(HeapLiveBlockCount(), live);
}

}  // namespace
}  // namespace animation
