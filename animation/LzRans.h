// The LZ codec with rANS-coded symbols used by compression types 3 and 4, and its adaptors.
#pragma once

#include "animation/Allocators.h"
#include "animation/Base.h"

namespace animation {

// Words are stored low byte first, so a stream opens with 0xB1, 0x75.
constexpr uint16_t LzRansMagic = 0x75B1;

// Symbol t owns the values from Cum[t] up to but not including Cum[t + 1]. Cum[0] is 0 and Cum[N]
// is 32768. The bonus in Renormalise is worked out for N = 300, 40 and 21.
template <int N, int Shift>
struct rans_model {
  uint16_t Cum[N + 1];
  // First guess for the symbol search, one entry per 2^Shift values: 512 entries for Shift 6, 64
  // for Shift 9.
  uint16_t Lookup[32768 >> Shift];
  uint16_t Counts[N];
  int32_t Countdown;
};

// Kept in the decoder between feeds, so Run resumes in the state where it stopped.
enum lz_rans_stream_state : int32_t {
  LzRansError = -1,
  LzRansFinished = 0,
  LzRansExpectMagic = 1,
  LzRansExpectBlock = 2,
  LzRansBlockDone = 3,
  LzRansStoredEven = 4,
  LzRansStoredOdd = 5,
  LzRansCompressedStart = 7,
  LzRansCompressed = 8,
};

struct lz_rans_decoder {
  uint8_t* OutputStart;
  uint8_t* Output;
  uint8_t* BlockLimit;
  uint8_t* OutputEnd;
  uint32_t RecentOffsets[8];
  // Eight 3-bit indices into RecentOffsets, position 0 in the lowest bits.
  uint32_t Permutation;
  uint32_t LastOffset;
  int32_t State;
  // Both states are at least 2^16 between reads.
  uint32_t A;
  uint32_t B;
  // Holds the unread tail of the last chunk, at most 16 bytes.
  uint8_t Staging[32];
  int32_t StagedCount;
  int64_t Consumed;
  rans_model<300, 6> LiteralLength[4];
  rans_model<40, 9> OffsetSlot[4];
  rans_model<21, 9> BitCount;
};

// Bytes a caller provides for a decoder state (aligned to 64 inside).
constexpr uint64_t LzRansDecoderStateSize = sizeof(lz_rans_decoder) + 64;

// The state memory and the destination must both outlive the decoder.
lz_rans_decoder* LzRansStart(void* stateMemory, void* destination, uint64_t destinationSize);
bool LzRansFeed(lz_rans_decoder* decoder, const void* bytes, uint64_t count);
int32_t LzRansFinish(lz_rans_decoder* decoder);
bool LzRansConsumed(const lz_rans_decoder* decoder, uint64_t* consumed);
int32_t LzRansDecodeOnce(void* destination, uint64_t destinationSize, const void* stored, uint64_t storedSize,
                         uint64_t* storedUsed);

uint64_t LzRansWorstCaseStoredSize(uint64_t n);
uint64_t LzRansCompressWorkAreaSize(int32_t level);

// Adaptors for compression types 3 and 4.
bool DecompressSectionInPieces(uint32_t compressedSize, const void* compressed, uint32_t first16Bit,
                               uint32_t first8Bit, uint32_t expandedSize, void* destination);

struct codec_stream_state {
  int32_t BlockCount;
  int32_t BlocksWritten;
  int64_t Position;
  int64_t Capacity;
  // Once 0, it stays 0 until CodecStreamInit.
  int32_t Ok;
  void* WorkArea;
  uint8_t* Output;
};
void CodecStreamLayout(granny_aggr_alloc* aggregate, codec_stream_state** state, int64_t totalInputSize,
                       int32_t blockCount);
void CodecStreamInit(codec_stream_state* state, int64_t totalInputSize, int32_t blockCount);
bool CodecStreamWrite(codec_stream_state* state, int64_t inputSize, const void* input);
int32_t CodecStreamResult(codec_stream_state* state, void** buffer);
void CodecReaderLayout(granny_aggr_alloc* aggregate, void** state);
int16_t* FillInt16(int16_t* array, int16_t value, int32_t count);

}  // namespace animation
