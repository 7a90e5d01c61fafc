// The Voded1 section codec (compression type 2).
#pragma once

#include <vector>

#include "animation/Base.h"
#include "animation/CodecModel.h"

namespace animation {

struct voded1_parameters {
  uint32_t P0, P1, P2;
};

// One adaptive model: slot 0 is the escape, slots 1 to Top the symbols seen. Its tables live in storage
// the caller gives (Voded1ModelStorage entries), so that all models of a part share one block.
struct voded1_model {
  uint32_t Capacity;
  uint16_t* Counts;  // Capacity + 1 slots
  uint16_t* Values;  // Capacity + 1 slots
  uint16_t* Cum;     // Capacity + 8 entries
  uint16_t Total;
  uint32_t Top;
  uint32_t Mark;
  uint16_t Interval;
  uint16_t NextRebuild;
  uint32_t MaximumTotal;
  uint32_t IntervalLimit;
};

// The 16-bit entries a model of the given capacity keeps its tables in.
constexpr uint32_t Voded1ModelStorage(uint32_t capacity) { return 3 * capacity + 10; }
void Voded1ModelCreate(voded1_model* model, uint32_t alphabet, uint32_t capacity, uint16_t* storage);
// A new symbol takes the next slot; the escape goes once the model is full.
void Voded1ModelAddSymbol(voded1_model* model, uint32_t value);
// Rescales and rebuilds the cumulative table when the model's total has reached its threshold.
void Voded1ModelPrepare(voded1_model* model);
bool Voded1ParametersValid(const voded1_parameters& parameters);

// Stored bytes for data split into parts at the given ends: one parameter triple per part, then the stream.
std::vector<uint8_t> Voded1CompressLiterals(const uint8_t* data, const std::vector<uint32_t>& ends,
                                            bool byteReversed);
// The same for a given parse of the data; no match may cross a part end or reach further back than the
// maximum offset or the start of its part.
std::vector<uint8_t> Voded1CompressSteps(const uint8_t* data, const std::vector<uint32_t>& ends,
                                         const std::vector<lz_step>& steps, uint32_t maximumOffset,
                                         bool byteReversed);

// The stored bytes need four spare bytes after them.
bool Voded1Decompress(bool byteReversed, uint32_t storedSize, void* stored, uint32_t first16Bit,
                      uint32_t first8Bit, uint32_t expandedSize, void* destination);
bool Voded1DecompressOnePart(bool byteReversed, uint32_t storedSize, void* stored, uint32_t expandedSize,
                             void* destination);
bool Voded1DecompressParts(bool byteReversed, uint32_t storedSize, void* stored, int32_t partCount,
                           const uint32_t* ends, void* destination);

}  // namespace animation
