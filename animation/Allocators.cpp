/*
 * Hands out memory in three ways: several pieces laid out in one block, equal units carved from
 * larger blocks, and an arena whose pieces are released together. The aggregate is the base of the
 * other two, which use it to get a block's header and its payload in one allocation. An aggregate
 * is initialised, given its alignment, filled by pushes and then allocated or measured. Pushes
 * only record offsets; the pointers are written once the block exists.
 */
#include "animation/Allocators.h"

#include <cstring>

namespace animation {

// Works for any multiple, not just powers of two: 13 rounded to 4 gives 13 + 4 - 1 = 16, and 16
// stays 16. A multiple of zero returns the value unchanged instead of dividing by zero.
uint64_t RoundUpToMultiple(uint64_t a, uint64_t b) { return (b == 0 || a % b == 0) ? a : a + b - a % b; }

void AggregateInit(granny_aggr_alloc* aggregate, const char*, int32_t) {
  aggregate->Alignment = 4;
  aggregate->TotalSize = 0;
  aggregate->PieceCount = 0;
  aggregate->ZeroFill = 0;
}

void AggregateSetAlignment(granny_aggr_alloc* aggregate, int64_t alignment) {
  // A rejected alignment is reported and the earlier one stays in force.
  if (alignment <= 0) {
    ANIM_PARAMETER_CHECK(MemoryLogMessage);
    return;
  }
  aggregate->Alignment = static_cast<uint64_t>(alignment);
}

void AggregateZeroFill(granny_aggr_alloc* aggregate) { aggregate->ZeroFill = 1; }

// Pads the running total to the alignment and starts the new piece there. With alignment 4, a
// piece pushed after 10 bytes begins at 12.
static aggregate_piece* PushRaw(granny_aggr_alloc* aggregate, uint64_t size) {
  aggregate->TotalSize = RoundUpToMultiple(aggregate->TotalSize, aggregate->Alignment);
  aggregate_piece* piece = &aggregate->Pieces[aggregate->PieceCount++];
  std::memset(piece, 0, sizeof(*piece));
  piece->Offset = aggregate->TotalSize;
  // Marks a piece without a count field; AggregatePushArray overwrites it.
  piece->Count = -1;
  aggregate->TotalSize += size;
  return piece;
}

// The variable is written when the aggregate is placed, so it must still exist then.
uint64_t AggregatePushPiece(granny_aggr_alloc* aggregate, void** variable, uint64_t size) {
  aggregate_piece* piece = PushRaw(aggregate, size);
  piece->Variable = variable;
  return piece->Offset;
}

// The owner's offset is the value an earlier push returned. An owner at 16 with its field at 8 has
// the pointer written at byte 24 of the block.
uint64_t AggregatePushMember(granny_aggr_alloc* aggregate, uint64_t ownerOffset, uint64_t fieldOffset,
                             uint64_t size) {
  aggregate_piece* piece = PushRaw(aggregate, size);
  piece->PointerFieldOffset = ownerOffset + fieldOffset;
  return piece->Offset;
}

uint64_t AggregatePushArray(granny_aggr_alloc* aggregate, uint64_t ownerOffset, uint64_t pointerFieldOffset,
                            uint64_t countFieldOffset, int32_t count, uint64_t elementSize) {
  // The clamp keeps a negative count from turning into a huge unsigned size.
  aggregate_piece* piece = PushRaw(aggregate, static_cast<uint64_t>(count < 0 ? 0 : count) * elementSize);
  piece->PointerFieldOffset = ownerOffset + pointerFieldOffset;
  piece->CountFieldOffset = ownerOffset + countFieldOffset;
  piece->Count = count;
  return piece->Offset;
}

void AggregatePlaceAt(granny_aggr_alloc* aggregate, const char*, int32_t, void* block) {
  uint8_t* base = static_cast<uint8_t*>(block);
  // The fill comes before the loop, since afterwards it would wipe the pointers and counts written
  // into the block.
  if (base && aggregate->ZeroFill) std::memset(base, 0, aggregate->TotalSize);
  for (int32_t i = 0; i < aggregate->PieceCount; ++i) {
    const aggregate_piece& piece = aggregate->Pieces[i];
    // Without a block the callers' variables become null, and member pieces are skipped because
    // their owner does not exist.
    if (!base) {
      if (piece.Variable) *piece.Variable = nullptr;
      continue;
    }
    void* address = base + piece.Offset;
    if (piece.Variable) {
      *piece.Variable = address;
      continue;
    }
    std::memcpy(base + piece.PointerFieldOffset, &address, sizeof(address));
    if (piece.Count >= 0) {
      std::memcpy(base + piece.CountFieldOffset, &piece.Count, 4);
      // An empty array ends with a null pointer, not with the address where the next piece begins.
      if (piece.Count == 0) {
        void* null = nullptr;
        std::memcpy(base + piece.PointerFieldOffset, &null, sizeof(null));
      }
    }
  }
}

void* AggregateAllocate(granny_aggr_alloc* aggregate, const char* file, int32_t line, int32_t intent) {
  return AggregateAllocateIn(aggregate, file, line, intent, 0, nullptr);
}

void* AggregateAllocateIn(granny_aggr_alloc* aggregate, const char* file, int32_t line, int32_t intent,
                          uint64_t bufferSize, void* buffer) {
  // Padding the end as well makes the block's size a multiple of the alignment.
  aggregate->TotalSize = RoundUpToMultiple(aggregate->TotalSize, aggregate->Alignment);
  void* block;
  if (buffer) {
    // The start moves up to the alignment, and the bytes skipped count against the buffer. At
    // address 1003 with alignment 4, placement begins at 1004, so 20 bytes need a buffer of 21.
    // One too small returns before any variable is written.
    uintptr_t start = RoundUpToMultiple(reinterpret_cast<uintptr_t>(buffer), aggregate->Alignment);
    if (start + aggregate->TotalSize > reinterpret_cast<uintptr_t>(buffer) + bufferSize) return nullptr;
    block = reinterpret_cast<void*>(start);
  } else {
    block = RuntimeAllocate(file, line, aggregate->Alignment, aggregate->TotalSize, intent);
  }
  // Also runs when the allocation failed, which sets the callers' variables to null.
  AggregatePlaceAt(aggregate, file, line, block);
  return block;
}

// Gives the padded size for a block the caller provides. It also wipes the description, alignment
// included, so the aggregate must be initialised again before further pushes.
uint64_t AggregateMeasure(granny_aggr_alloc* aggregate, const char*, int32_t) {
  uint64_t total = RoundUpToMultiple(aggregate->TotalSize, aggregate->Alignment);
  std::memset(aggregate, 0, sizeof(*aggregate));
  return total;
}

// ---- Fixed-unit allocator ----

static void FixedSetUp(granny_fixed_allocator* allocator) {
  // A free unit stores the link to the next free one in its own first bytes, so it needs room for
  // a pointer.
  if (allocator->UnitSize < 8) allocator->UnitSize = 8;
  // Units of 40 bytes give 4000 / 40 = 100 per block; units of 100 bytes give 40, which is raised
  // to 64.
  if (allocator->UnitsPerBlock != 0) allocator->UnitsPerBlock = 4000 / allocator->UnitSize;
  if (allocator->UnitsPerBlock < 64) allocator->UnitsPerBlock = 64;
  // An empty list is a ring of the sentinel alone, so adding and removing blocks needs no null
  // checks.
  allocator->Sentinel.Next = &allocator->Sentinel;
  allocator->Sentinel.Previous = &allocator->Sentinel;
}

// Returns the first block with room, or appends a new one at the tail. A failed allocation returns
// null before the list is touched.
fixed_block* FixedFindFreeBlock(granny_fixed_allocator* allocator) {
  for (fixed_block* b = allocator->Sentinel.Next; b != &allocator->Sentinel; b = b->Next) {
    if (b->FirstFreeUnit || b->UsedUnitCount < allocator->UnitsPerBlock) return b;
  }
  granny_aggr_alloc aggregate;
  AggregateInit(&aggregate, __FILE__, __LINE__);
  // Units of whole cache lines start on one, so none straddles more lines than its size needs.
  AggregateSetAlignment(&aggregate, allocator->UnitSize % 64 == 0 ? 64 : 16);
  fixed_block* block = nullptr;
  void* units = nullptr;
  AggregatePushPiece(&aggregate, reinterpret_cast<void**>(&block), sizeof(fixed_block));
  AggregatePushPiece(&aggregate, &units,
                     static_cast<uint64_t>(allocator->UnitsPerBlock) * static_cast<uint64_t>(allocator->UnitSize));
  if (!AggregateAllocate(&aggregate, SourceStem(__FILE__), __LINE__, GrannyAllocationUnknown)) return nullptr;
  block->UsedUnitCount = 0;
  block->FirstUnit = static_cast<uint8_t*>(units);
  block->FirstFreeUnit = nullptr;
  block->Previous = allocator->Sentinel.Previous;
  block->Next = &allocator->Sentinel;
  allocator->Sentinel.Previous->Next = block;
  allocator->Sentinel.Previous = block;
  return block;
}

void* FixedAllocate(granny_fixed_allocator* allocator) {
  if (allocator->UnitSize <= 0) {
    ANIM_PARAMETER_CHECK(FixedAllocatorLogMessage);
    return nullptr;
  }
  // Set-up waits for the first allocation; a null link in the sentinel means it has not happened
  // yet.
  if (allocator->UnitsPerBlock == 0 || !allocator->Sentinel.Next) FixedSetUp(allocator);
  fixed_block* block = FixedFindFreeBlock(allocator);
  if (!block) return nullptr;
  void* unit;
  if (block->FirstFreeUnit) {
    unit = block->FirstFreeUnit;
    // Takes the unit off the free list by moving the link stored in it to the head.
    std::memcpy(&block->FirstFreeUnit, unit, sizeof(void*));
  } else {
    // With the free list empty, all units handed out so far are in use, so their count is also the
    // index of the first untouched unit.
    unit = block->FirstUnit + static_cast<uint64_t>(block->UsedUnitCount) * allocator->UnitSize;
  }
  ++block->UsedUnitCount;
  return unit;
}

// Finds the owning block by address range, so the cost grows with the number of blocks. Null is
// ignored.
void FixedFree(granny_fixed_allocator* allocator, void* unit) {
  if (!unit) return;
  uint8_t* u = static_cast<uint8_t*>(unit);
  if (allocator->Sentinel.Next) {
    for (fixed_block* b = allocator->Sentinel.Next; b != &allocator->Sentinel; b = b->Next) {
      uint8_t* end = b->FirstUnit + static_cast<uint64_t>(allocator->UnitsPerBlock) * allocator->UnitSize;
      if (u >= b->FirstUnit && u < end) {
        // The block's last used unit releases the whole block, and its free list goes with it.
        if (--b->UsedUnitCount == 0) {
          b->Previous->Next = b->Next;
          b->Next->Previous = b->Previous;
          // The header was pushed first, at offset 0, so its address is that of the allocation,
          // and freeing it frees the units too.
          ANIM_FREE(b);
        } else {
          // The unit becomes the head of the free list and is the next one this block hands out.
          std::memcpy(unit, &b->FirstFreeUnit, sizeof(void*));
          b->FirstFreeUnit = unit;
        }
        return;
      }
    }
  }
  ANIM_ERROR(FixedAllocatorLogMessage, "Memory block 0x%I64x was not allocated by this allocator.",
             static_cast<uint64_t>(reinterpret_cast<uintptr_t>(unit)));
}

int32_t FixedBlockCount(const granny_fixed_allocator* allocator) {
  int32_t n = 0;
  if (!allocator->Sentinel.Next) return 0;
  for (const fixed_block* b = allocator->Sentinel.Next; b != &allocator->Sentinel; b = b->Next) ++n;
  return n;
}

// ---- Arena ----

granny_memory_arena* ArenaCreate() {
  auto* arena = static_cast<granny_memory_arena*>(ANIM_ALLOCATE(4, sizeof(granny_memory_arena), GrannyAllocationUnknown));
  if (arena) {
    arena->Alignment = 4;
    arena->First = nullptr;
  }
  return arena;
}

void ArenaSetAlignment(granny_memory_arena* arena, int64_t alignment) {
  if (!arena || alignment <= 0) {
    ANIM_PARAMETER_CHECK(ArenaAllocatorLogMessage);
    return;
  }
  arena->Alignment = static_cast<uint64_t>(alignment);
}

uint64_t ArenaAlignment(const granny_memory_arena* arena) { return arena ? arena->Alignment : 0; }

// Each push is an allocation of its own, with a header that links it in front of the earlier ones.
// Size zero returns null without a message, so null does not always mean failure.
void* ArenaPush(granny_memory_arena* arena, int64_t size) {
  if (!arena || size < 0) {
    ANIM_PARAMETER_CHECK(ArenaAllocatorLogMessage);
    return nullptr;
  }
  if (size == 0) return nullptr;
  granny_aggr_alloc aggregate;
  AggregateInit(&aggregate, __FILE__, __LINE__);
  // The alignment is read at each push, so changing it affects later pieces only.
  if (arena->Alignment) AggregateSetAlignment(&aggregate, static_cast<int64_t>(arena->Alignment));
  arena_block* header = nullptr;
  void* piece = nullptr;
  AggregatePushPiece(&aggregate, reinterpret_cast<void**>(&header), sizeof(arena_block));
  AggregatePushPiece(&aggregate, &piece, static_cast<uint64_t>(size));
  if (!AggregateAllocate(&aggregate, SourceStem(__FILE__), __LINE__, GrannyAllocationUnknown)) return nullptr;
  header->Reserved = nullptr;
  header->Next = arena->First;
  arena->First = header;
  return piece;
}

void* ArenaPushCopy(granny_memory_arena* arena, int64_t size, const void* source) {
  if (!source) {
    ANIM_PARAMETER_CHECK(ArenaAllocatorLogMessage);
    return nullptr;
  }
  void* piece = ArenaPush(arena, size);
  if (piece) std::memcpy(piece, source, static_cast<size_t>(size));
  return piece;
}

char* ArenaPushString(granny_memory_arena* arena, const char* string) {
  if (!string) {
    ANIM_PARAMETER_CHECK(ArenaAllocatorLogMessage);
    return nullptr;
  }
  // The terminator is copied too, so an empty string still gets one byte and a valid pointer.
  return static_cast<char*>(ArenaPushCopy(arena, StringLength(string) + 1, string));
}

char* ArenaPushConcatenation(granny_memory_arena* arena, const char* first, const char* second) {
  if (!first || !second) {
    ANIM_PARAMETER_CHECK(ArenaAllocatorLogMessage);
    return nullptr;
  }
  int32_t a = StringLength(first), b = StringLength(second);
  // "ab" and "cde" need 2 + 3 + 1 = 6 bytes, with the terminator at index 5.
  char* piece = static_cast<char*>(ArenaPush(arena, a + b + 1));
  if (piece) {
    std::memcpy(piece, first, a);
    std::memcpy(piece + a, second, b);
    piece[a + b] = 0;
  }
  return piece;
}

void ArenaClear(granny_memory_arena* arena) {
  if (!arena) {
    ANIM_PARAMETER_CHECK(ArenaAllocatorLogMessage);
    return;
  }
  arena_block* b = arena->First;
  while (b) {
    // Read before the block is freed, because the link lies inside it.
    arena_block* next = b->Next;
    ANIM_FREE(b);
    b = next;
  }
  // The arena itself stays, with its alignment, and can be pushed to again.
  arena->First = nullptr;
}

void ArenaDestroy(granny_memory_arena* arena) {
  if (!arena) return;
  // The first block is fetched before the arena is freed. The blocks are separate allocations, so
  // the chain can still be walked afterwards.
  arena_block* b = arena->First;
  ANIM_FREE(arena);
  while (b) {
    arena_block* next = b->Next;
    ANIM_FREE(b);
    b = next;
  }
}

}  // namespace animation
