// The Zodev0 section codec (compression type 1).
#pragma once

#include "animation/Base.h"

namespace animation {

// One adaptive model: slot 0 is the escape, slots 1 to Top the symbols seen. Slots are grouped in 16
// buckets (bucket k < 15 holds slots k << BucketShift up to the next bucket, bucket 15 the rest) whose
// totals let a search skip whole buckets; the shift also decides which slot a rescale moves the most
// frequent symbol to. Counts change only through Zodev0ModelAdd so that the bucket totals stay right.
// The tables live in storage the caller gives (Zodev0ModelStorage entries), so that the models of a
// part share one block.
struct zodev0_model {
  uint32_t Capacity;
  uint16_t* Counts;  // Capacity + 2 slots
  uint16_t* Values;  // Capacity + 2 slots
  uint32_t Top;
  uint32_t Total;
  int32_t BucketShift;  // -1: no small buckets
  uint32_t Buckets[16];
};

int32_t Zodev0BucketShift(uint32_t slots);
// The 16-bit entries a model of the given capacity keeps its tables in.
constexpr uint32_t Zodev0ModelStorage(uint32_t capacity) { return 2 * (capacity + 2); }
void Zodev0ModelCreate(zodev0_model* model, uint32_t capacity, uint16_t* storage);
void Zodev0ModelRescale(zodev0_model* model);
// Adds to a slot's count, its bucket's total and the grand total.
void Zodev0ModelAdd(zodev0_model* model, uint32_t slot, int32_t delta);

bool Zodev0Decompress(bool byteReversed, uint32_t storedSize, void* stored, uint32_t first16Bit, uint32_t first8Bit,
                      uint32_t expandedSize, void* destination);
bool Zodev0DecompressOnePart(bool byteReversed, uint32_t storedSize, void* stored, uint32_t expandedSize,
                             void* destination);
bool Zodev0DecompressParts(bool byteReversed, uint32_t storedSize, void* stored, int32_t partCount,
                           const uint32_t* ends, void* destination);

// The decoder's starting state for a first stream word (for checks of the bit order).
void Zodev0StartState(uint32_t firstWord, uint32_t* code, uint32_t* bufferedBits, uint32_t* bufferedCount);

}  // namespace animation
