// Section decompression: dispatch by compression type, whole and incremental.
#include "animation/Decompress.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

#include "animation/LzRans.h"
#include "animation/Voded1.h"
#include "animation/Zodev0.h"

namespace animation {

// Extra bytes to reserve behind the stored data for the two arithmetic codecs. LoadSectionData
// adds 4 more for each format it buffers, so 100 stored bytes of Voded1 data get a block of 108
// with the last 8 zeroed.
uint32_t SectionCodecPadding(uint32_t format) {
  return (format == GrannyZodev0Compression || format == GrannyVoded1Compression) ? 4 : 0;
}

// Returns false so that a dispatcher can log and fail in a single return statement.
static bool UnknownCodec(uint32_t format) {
  ANIM_ERROR(FileReadingLogMessage, "Unrecognized compression type %d", static_cast<int32_t>(format));
  return false;
}

// Expands a whole section in one call. The two split values mark where 16-bit and 8-bit data begin
// and are passed on to the codecs; uncompressed data ignores them.
bool GrannyDecompressData(uint32_t format, bool reversed, uint32_t storedSize, void* stored,
                          uint32_t first16Bit, uint32_t first8Bit, uint32_t expandedSize, void* destination) {
  switch (format) {
    case GrannyNoCompression:
      // More stored bytes than needed are accepted and the surplus is ignored. Fewer are refused,
      // because the copy takes expandedSize bytes from the source: 12 stored for 16 expanded
      // fails.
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

// Unlike GrannyDecompressData this takes no split points, so the caller passes one part at a time
// and the codecs treat it as a single run.
bool GrannyDecompressDataChunk(uint32_t format, bool reversed, uint32_t storedSize, void* stored,
                               uint32_t expandedSize, void* destination) {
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
      // The decoder reports success as 0, hence the comparison to get a bool.
      return LzRansDecodeOnce(destination, expandedSize, stored, storedSize, nullptr) == 0;
    default:
      return UnknownCodec(format);
  }
}

// Lives at the aligned start of the work area with the decoder's memory right behind it.
// Destination, Capacity, Written and Overflow drive the uncompressed path, while LZ-rANS data goes
// through Decoder.
struct granny_file_decompressor {
  uint32_t Format;
  uint8_t* Destination;
  uint64_t Capacity;
  uint64_t Written;
  // Stays set once a piece did not fit, so later pieces are refused too and the end call reports
  // failure.
  bool Overflow;
  void* Block;
  lz_rans_decoder* Decoder;
};

// The 16 spare bytes cover the at most 15 that are lost when the start is rounded up to a 16-byte
// boundary.
uint64_t FileDecompressionWorkAreaSize() {
  return sizeof(granny_file_decompressor) + 16 + LzRansDecoderStateSize;
}

granny_file_decompressor* GrannyBeginFileDecompression(uint32_t format, bool, uint32_t expandedSize,
                                                       void* destination, uint64_t workAreaSize,
                                                       void* workArea) {
  // Only uncompressed and LZ-rANS data can be streamed. The other known formats return null
  // without a message, since they are valid but need the whole section at once; only unknown types
  // are logged.
  if (format != GrannyNoCompression && format != GrannyLZRansCompression) {
    if (format > GrannyLZRansCompression) UnknownCodec(format);
    return nullptr;
  }
  bool allocated = false;
  // A work area that is absent or too small is replaced by an allocated one instead of causing a
  // failure.
  if (!workArea || workAreaSize < FileDecompressionWorkAreaSize()) {
    workArea = ANIM_ALLOCATE(64, FileDecompressionWorkAreaSize(), GrannyAllocationTemporary);
    if (!workArea) return nullptr;
    allocated = true;
  }
  // Rounds up to a multiple of 16: an area at 0x1009 gives 0x1010, and one already aligned stays
  // where it is.
  uintptr_t base = (reinterpret_cast<uintptr_t>(workArea) + 15) & ~uintptr_t(15);
  auto* state = reinterpret_cast<granny_file_decompressor*>(base);
  state->Format = format;
  state->Destination = static_cast<uint8_t*>(destination);
  state->Capacity = expandedSize;
  state->Written = 0;
  state->Overflow = false;
  // Keeps the address the allocator returned, not the rounded one, because that is the address to
  // free.
  state->Block = allocated ? workArea : nullptr;
  state->Decoder = nullptr;
  if (format == GrannyLZRansCompression)
    state->Decoder =
        LzRansStart(reinterpret_cast<uint8_t*>(state) + sizeof(*state), destination, expandedSize);
  return state;
}

bool GrannyDecompressIncremental(granny_file_decompressor* state, uint32_t count, const void* bytes) {
  if (!state) return false;
  if (state->Format == GrannyNoCompression) {
    // Written never exceeds Capacity, so the subtraction cannot wrap. With 100 bytes of capacity
    // and 90 written, a piece of 20 is refused whole; nothing of it is copied.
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
  // The decoder has to be finished before the block is freed, because its state lies inside that
  // block. The state must not be used after this call.
  bool ok = state->Format == GrannyNoCompression ? !state->Overflow : LzRansFinish(state->Decoder) == 0;
  // A work area the caller gave stays the caller's; one allocated at the start is freed here.
  if (state->Block) ANIM_FREE(state->Block);
  return ok;
}

// Feeds a stored section through the incremental decoder in pieces of up to 8192 bytes, so the
// stored form is never held in memory as a whole. 20000 stored bytes arrive as 8192, 8192 and
// 3616.
bool DecompressSectionStream(uint32_t offset, granny_file_reader* reader, bool byteReversed, uint32_t format,
                             uint32_t storedSize, uint32_t expandedSize, void* destination) {
  // This area is large enough for the begin call to use it as it is, so the state owns no block
  // and the free at the end is the only one.
  void* workArea = ANIM_ALLOCATE(64, FileDecompressionWorkAreaSize(), GrannyAllocationTemporary);
  if (!workArea) return false;
  granny_file_decompressor* state = GrannyBeginFileDecompression(
      format, byteReversed, expandedSize, destination, FileDecompressionWorkAreaSize(), workArea);
  bool ok = state != nullptr;
  uint8_t chunk[8192];
  uint64_t done = 0;
  while (ok && done < storedSize) {
    uint32_t want =
        storedSize - done < sizeof(chunk) ? static_cast<uint32_t>(storedSize - done) : sizeof(chunk);
    // The sum is 64-bit and cannot wrap. The reader takes signed 32-bit offsets, so anything past
    // 0x7FFFFFFF is refused before the cast.
    uint64_t at = offset + done;
    if (at > 0x7FFFFFFF) {
      ok = false;
      break;
    }
    int32_t got = GrannyReadAtMost(reader, static_cast<int32_t>(at), static_cast<int32_t>(want), chunk);
    // A short read fails the whole section, though the bytes that did arrive are still fed before
    // the loop stops.
    if (got != static_cast<int32_t>(want)) ok = false;
    if (got > 0 && !GrannyDecompressIncremental(state, static_cast<uint32_t>(got), chunk)) ok = false;
    done += want;
  }
  // Runs after a failed loop as well, so that the decoder is always finished once it was started.
  if (state && !GrannyEndFileDecompression(state)) ok = false;
  ANIM_FREE(workArea);
  return ok;
}

}  // namespace animation

namespace animation {

// Uncompressed bytes go straight to Writer. Voded1 collects raw parts in Data and codes them at
// the end, while the LZ-rANS formats append finished streams to Streams call by call.
struct granny_file_compressor {
  uint32_t Format;
  int32_t PartCount;
  bool ByteReversed;
  granny_file_writer* Writer;
  int64_t Passed;
  bool Ok;
  std::vector<uint8_t> Data;
  // Running end offsets into Data, one per part: parts of 10, 0 and 6 bytes give 10, 10, 16.
  std::vector<uint32_t> Ends;
  std::vector<uint8_t> Streams;
};

// The returned state must go to GrannyEndFileCompression, which deletes it. The writer is borrowed
// and must stay open until then.
granny_file_compressor* GrannyBeginFileCompression(uint32_t expandedSize, int32_t partCount, uint32_t format,
                                                   bool byteReversed, granny_file_writer* writer) {
  if (!writer || partCount <= 0) {
    ANIM_PARAMETER_CHECK(CompressorLogMessage);
    return nullptr;
  }
  if (format == GrannyZodev0Compression) return nullptr;
  if (format > GrannyLZRansCompression) {
    UnknownCodec(format);
    return nullptr;
  }
  // The single-stream format has room for one part only; several parts need the triple format or
  // Voded1.
  if (format == GrannyLZRansCompression && partCount != 1) return nullptr;
  auto* state =
      new (std::nothrow) granny_file_compressor{format, partCount, byteReversed, writer, 0, true, {}, {}, {}};
  if (state && format == GrannyVoded1Compression) state->Data.reserve(expandedSize);
  return state;
}

bool GrannyCompressContentsOfMemory(granny_file_compressor* state, int32_t size, const void* bytes) {
  if (!state || size < 0 || (size > 0 && !bytes)) {
    ANIM_PARAMETER_CHECK(CompressorLogMessage);
    return false;
  }
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  switch (state->Format) {
    case GrannyNoCompression:
      state->Ok = state->Ok && GrannyWriteBytes(state->Writer, size, bytes);
      break;
    case GrannyVoded1Compression:
      state->Data.insert(state->Data.end(), p, p + size);
      state->Ends.push_back(static_cast<uint32_t>(state->Data.size()));
      break;
    default: {
      // Begin lets only the two LZ-rANS formats reach this branch. Each call makes a complete
      // stream of its own.
      granny_aggr_alloc aggregate;
      AggregateInit(&aggregate, __FILE__, __LINE__);
      codec_stream_state* stream = nullptr;
      // The stream compressor needs no work area for the stored blocks it writes.
      uint64_t offset =
          AggregatePushPiece(&aggregate, reinterpret_cast<void**>(&stream), sizeof(codec_stream_state));
      // The output buffer shares one block with the stream state, so the result has to be copied
      // into Streams before that block is freed below.
      AggregatePushMember(&aggregate, offset, offsetof(codec_stream_state, Output),
                          LzRansWorstCaseStoredSize(static_cast<uint64_t>(size)) + 16);
      void* block = AggregateAllocate(&aggregate, SourceStem(__FILE__), __LINE__, GrannyAllocationTemporary);
      if (!block) {
        state->Ok = false;
        break;
      }
      CodecStreamInit(stream, size, 1);
      void* out = nullptr;
      int32_t written = CodecStreamWrite(stream, size, bytes) ? CodecStreamResult(stream, &out) : 0;
      // A result of zero bytes counts as a failure. Ok never returns to true afterwards, so the
      // end call fails as well.
      if (written > 0) {
        const uint8_t* o = static_cast<const uint8_t*>(out);
        state->Streams.insert(state->Streams.end(), o, o + written);
      } else {
        state->Ok = false;
      }
      ANIM_FREE(block);
      break;
    }
  }
  state->Passed += size;
  return state->Ok;
}

bool GrannyEndFileCompression(granny_file_compressor* state, int32_t* storedSize) {
  if (!state) return false;
  bool ok = state->Ok;
  int64_t size = 0;
  if (state->Format == GrannyNoCompression) {
    size = state->Passed;
  } else {
    if (state->Format == GrannyVoded1Compression) {
      // Parts that were never supplied become empty ones: one call of 10 bytes with a PartCount of
      // 3 gives ends 10, 10, 10.
      while (static_cast<int32_t>(state->Ends.size()) < state->PartCount)
        state->Ends.push_back(static_cast<uint32_t>(state->Data.size()));
      state->Streams = Voded1CompressLiterals(state->Data.data(), state->Ends, state->ByteReversed);
    }
    size = static_cast<int64_t>(state->Streams.size());
    // For the compressed formats this is the first write to the writer, and an earlier failure
    // skips it entirely.
    ok = ok && GrannyWriteBytes(state->Writer, static_cast<int32_t>(size), state->Streams.data());
  }
  if (storedSize) *storedSize = ok ? static_cast<int32_t>(size) : 0;
  // The state is deleted on failure too, so the caller must not end it twice.
  delete state;
  return ok;
}

}  // namespace animation
