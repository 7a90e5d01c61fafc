// Aggregate (one block per object with its arrays), fixed-unit and arena allocators.
#pragma once

#include "animation/Base.h"

namespace animation {

// One entry for a pushed piece. A piece is reached either through Variable, the address of a
// caller's pointer, or through a pointer field inside an owning piece, given by
// PointerFieldOffset; CountFieldOffset does the same for an array's length.
struct aggregate_piece {
  void** Variable;
  uint64_t PointerFieldOffset;
  uint64_t Offset;
  int32_t Count;
  uint64_t CountFieldOffset;
  uint64_t Reserved;
};

// The pieces are stored inline, so a description can live on the stack, as in
// BuildAnimationBinding. With 64-bit pointers that is 64 x 48 bytes of pieces plus 24 bytes of
// header, 3096 bytes in all.
constexpr int32_t AggregateMaxPieces = 64;

struct granny_aggr_alloc {
  uint64_t Alignment;
  uint64_t TotalSize;
  int32_t PieceCount;
  int32_t ZeroFill;
  aggregate_piece Pieces[AggregateMaxPieces];
};

void AggregateInit(granny_aggr_alloc* aggregate, const char* file, int32_t line);
void AggregateSetAlignment(granny_aggr_alloc* aggregate, int64_t alignment);
void AggregateZeroFill(granny_aggr_alloc* aggregate);
// The returned offset names the piece in later pushes: pass it as ownerOffset to attach a member
// or an array to it. The caller's variable is only usable once the block has been allocated.
uint64_t AggregatePushPiece(granny_aggr_alloc* aggregate, void** variable, uint64_t size);
uint64_t AggregatePushMember(granny_aggr_alloc* aggregate, uint64_t ownerOffset, uint64_t fieldOffset,
                             uint64_t size);
uint64_t AggregatePushArray(granny_aggr_alloc* aggregate, uint64_t ownerOffset, uint64_t pointerFieldOffset,
                            uint64_t countFieldOffset, int32_t count, uint64_t elementSize);
void* AggregateAllocate(granny_aggr_alloc* aggregate, const char* file, int32_t line, int32_t intent);
void* AggregateAllocateIn(granny_aggr_alloc* aggregate, const char* file, int32_t line, int32_t intent,
                          uint64_t bufferSize, void* buffer);
void AggregatePlaceAt(granny_aggr_alloc* aggregate, const char* file, int32_t line, void* block);
uint64_t AggregateMeasure(granny_aggr_alloc* aggregate, const char* file, int32_t line);
uint64_t RoundUpToMultiple(uint64_t a, uint64_t b);

struct fixed_block {
  int32_t UsedUnitCount;
  uint8_t* FirstUnit;
  void* FirstFreeUnit;
  fixed_block* Next;
  fixed_block* Previous;
};

struct granny_fixed_allocator {
  int32_t UnitSize = 0;
  int32_t UnitsPerBlock = 0;
  // Value-initialised, so its links start as null and do not point back at the sentinel itself.
  fixed_block Sentinel{};
};

void* FixedAllocate(granny_fixed_allocator* allocator);
void FixedFree(granny_fixed_allocator* allocator, void* unit);
fixed_block* FixedFindFreeBlock(granny_fixed_allocator* allocator);
int32_t FixedBlockCount(const granny_fixed_allocator* allocator);

struct arena_block {
  void* Reserved;
  arena_block* Next;
};

struct granny_memory_arena {
  uint64_t Alignment;
  arena_block* First;
};

granny_memory_arena* ArenaCreate();
void ArenaSetAlignment(granny_memory_arena* arena, int64_t alignment);
uint64_t ArenaAlignment(const granny_memory_arena* arena);
void* ArenaPush(granny_memory_arena* arena, int64_t size);
void* ArenaPushCopy(granny_memory_arena* arena, int64_t size, const void* source);
char* ArenaPushString(granny_memory_arena* arena, const char* string);
char* ArenaPushConcatenation(granny_memory_arena* arena, const char* first, const char* second);
void ArenaClear(granny_memory_arena* arena);
void ArenaDestroy(granny_memory_arena* arena);

// A runtime-wide list of records, newest first, linked through their GlobalNext and GlobalPrevious.
template <typename T>
void LinkGlobalFront(T** first, T* record) {
  record->GlobalPrevious = nullptr;
  record->GlobalNext = *first;
  // The old head gets its back link while *first still names it; replacing *first before this
  // would make the record its own predecessor.
  if (*first) (*first)->GlobalPrevious = record;
  *first = record;
}

// Needs no walk, since the record knows both neighbours. A record that is not linked and has null
// links passes through without changing the list.
template <typename T>
void UnlinkGlobal(T** first, T* record) {
  if (record->GlobalPrevious)
    record->GlobalPrevious->GlobalNext = record->GlobalNext;
  else if (*first == record)
    *first = record->GlobalNext;
  if (record->GlobalNext) record->GlobalNext->GlobalPrevious = record->GlobalPrevious;
  // Clearing both links is what makes a second unlink of the same record do nothing.
  record->GlobalNext = record->GlobalPrevious = nullptr;
}

}  // namespace animation
