// Section decompression: dispatch by compression type, whole and incremental.
#include "animation/Decompress.h"

#include <cstring>

#include "animation/LzRans.h"
#include "animation/Voded1.h"
#include "animation/Zodev0.h"

namespace animation {

uint32_t SectionCodecPadding(uint32_t format) {
  return (format == GrannyZodev0Compression || format == GrannyVoded1Compression) ? 4 : 0;
}

static bool UnknownCodec(uint32_t format) {
  ANIM_ERROR(FileReadingLogMessage, "Unrecognized compression type %d", static_cast<int32_t>(format));
  return false;
}

bool GrannyDecompressData(uint32_t format, bool reversed, uint32_t storedSize, void* stored, uint32_t first16Bit,
                          uint32_t first8Bit, uint32_t expandedSize, void* destination) {
  switch (format) {
    case GrannyNoCompression:
      if (storedSize < expandedSize) return false;
      MoveBytes(expandedSize, stored, destination);
      return true;
    case GrannyZodev0Compression:
      return Zodev0Decompress(reversed, storedSize, stored, first16Bit, first8Bit, expandedSize, destination);
    case GrannyVoded1Compression:
      return Voded1Decompress(reversed, storedSize, stored, first16Bit, first8Bit, expandedSize, destination);
    case GrannyLZRansTripleCompression:
    case GrannyLZRansCompression:
      return DecompressSectionInPieces(storedSize, stored, first16Bit, first8Bit, expandedSize, destination);
    default:
      return UnknownCodec(format);
  }
}

bool GrannyDecompressDataChunk(uint32_t format, bool reversed, uint32_t storedSize, void* stored, uint32_t expandedSize,
                               void* destination) {
  switch (format) {
    case GrannyNoCompression:
      if (storedSize < expandedSize) return false;
      MoveBytes(expandedSize, stored, destination);
      return true;
    case GrannyZodev0Compression:
      return Zodev0DecompressOnePart(reversed, storedSize, stored, expandedSize, destination);
    case GrannyVoded1Compression:
      return Voded1DecompressOnePart(reversed, storedSize, stored, expandedSize, destination);
    case GrannyLZRansTripleCompression:
    case GrannyLZRansCompression:
      return LzRansDecodeOnce(destination, expandedSize, stored, storedSize, nullptr) == 0;
    default:
      return UnknownCodec(format);
  }
}

struct granny_file_decompressor {
  uint32_t Format;
  uint8_t* Destination;
  uint64_t Capacity;
  uint64_t Written;
  bool Overflow;
  void* Block;
  lz_rans_decoder* Decoder;
};

uint64_t FileDecompressionWorkAreaSize() { return sizeof(granny_file_decompressor) + 16 + LzRansDecoderStateSize; }

granny_file_decompressor* GrannyBeginFileDecompression(uint32_t format, bool, uint32_t expandedSize,
                                                       void* destination, uint64_t workAreaSize, void* workArea) {
  if (format != GrannyNoCompression && format != GrannyLZRansCompression) {
    if (format > GrannyLZRansCompression) UnknownCodec(format);
    return nullptr;
  }
  bool allocated = false;
  if (!workArea || workAreaSize < FileDecompressionWorkAreaSize()) {
    workArea = ANIM_ALLOCATE(64, FileDecompressionWorkAreaSize(), GrannyAllocationTemporary);
    if (!workArea) return nullptr;
    allocated = true;
  }
  uintptr_t base = (reinterpret_cast<uintptr_t>(workArea) + 15) & ~uintptr_t(15);
  auto* state = reinterpret_cast<granny_file_decompressor*>(base);
  state->Format = format;
  state->Destination = static_cast<uint8_t*>(destination);
  state->Capacity = expandedSize;
  state->Written = 0;
  state->Overflow = false;
  state->Block = allocated ? workArea : nullptr;
  state->Decoder = nullptr;
  if (format == GrannyLZRansCompression)
    state->Decoder = LzRansStart(reinterpret_cast<uint8_t*>(state) + sizeof(*state), destination, expandedSize);
  return state;
}

bool GrannyDecompressIncremental(granny_file_decompressor* state, uint32_t count, const void* bytes) {
  if (!state) return false;
  if (state->Format == GrannyNoCompression) {
    if (state->Overflow || state->Capacity - state->Written < count) {
      state->Overflow = true;
      return false;
    }
    std::memcpy(state->Destination + state->Written, bytes, count);
    state->Written += count;
    return true;
  }
  return LzRansFeed(state->Decoder, bytes, count);
}

bool GrannyEndFileDecompression(granny_file_decompressor* state) {
  if (!state) return false;
  bool ok = state->Format == GrannyNoCompression ? !state->Overflow : LzRansFinish(state->Decoder) == 0;
  // A work area the caller gave stays the caller's; one allocated at the start is freed here.
  if (state->Block) ANIM_FREE(state->Block);
  return ok;
}

bool DecompressSectionStream(uint32_t offset, granny_file_reader* reader, bool byteReversed, uint32_t format,
                             uint32_t storedSize, uint32_t expandedSize, void* destination) {
  void* workArea = ANIM_ALLOCATE(64, FileDecompressionWorkAreaSize(), GrannyAllocationTemporary);
  if (!workArea) return false;
  granny_file_decompressor* state = GrannyBeginFileDecompression(format, byteReversed, expandedSize, destination,
                                                                 FileDecompressionWorkAreaSize(), workArea);
  bool ok = state != nullptr;
  uint8_t chunk[8192];
  uint64_t done = 0;
  while (ok && done < storedSize) {
    uint32_t want = storedSize - done < sizeof(chunk) ? static_cast<uint32_t>(storedSize - done) : sizeof(chunk);
    uint64_t at = offset + done;
    if (at > 0x7FFFFFFF) {
      ok = false;
      break;
    }
    int32_t got = GrannyReadAtMost(reader, static_cast<int32_t>(at), static_cast<int32_t>(want), chunk);
    if (got != static_cast<int32_t>(want)) ok = false;
    if (got > 0 && !GrannyDecompressIncremental(state, static_cast<uint32_t>(got), chunk)) ok = false;
    done += want;
  }
  if (state && !GrannyEndFileDecompression(state)) ok = false;
  ANIM_FREE(workArea);
  return ok;
}

void FlushBindingsInMemoryRange(const void*, uint64_t) {}

}  // namespace animation
