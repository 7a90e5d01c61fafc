/*
 * Decodes a stream of stored and compressed blocks into a caller's buffer, and writes the same
 * format with stored blocks. A decoder is started, fed chunks of any size and then finished; Feed
 * joins bytes held over from the last chunk to the new ones and passes them to Run, a state
 * machine that can stop and resume. Compressed steps read from two alternating rANS states, and
 * the symbol models adapt as they go. The adaptors at the end split a section into three streams
 * or gather streams in one buffer.
 */
#include "animation/LzRans.h"

#include <cstring>

namespace animation {

namespace {

// Entry k names the first symbol whose interval ends above k << Shift: runs of entries, one per symbol.
// The cumulative frequencies never fall and end at 32768, so entry k is the count of symbols whose run ends
// at or before k: the runs are counted by where they end and summed, without a branch per run.
template <int N, int Shift>
void RebuildLookup(rans_model<N, Shift>& m) {
  // The extra slot takes the runs that end at the top of the range, as the last symbol's does. The
  // sum below leaves it out, so no entry can reach N.
  constexpr int kEntries = 32768 >> Shift;
  uint16_t ends[kEntries + 1] = {};
  for (int t = 0; t < N; ++t) {
    // Rounds up to a whole entry. In a fresh 300-symbol model symbol 0 ends at 123, so end is (123
    // + 63) >> 6 = 2: entries 0 and 1 name symbol 0, entry 2 names symbol 1.
    const int end = (m.Cum[t + 1] + (1 << Shift) - 1) >> Shift;
    ++ends[end < kEntries ? end : kEntries];
  }
  uint16_t count = 0;
  for (int k = 0; k < kEntries; ++k) {
    count = static_cast<uint16_t>(count + ends[k]);
    m.Lookup[k] = count;
  }
}

template <int N, int Shift>
void InitModel(rans_model<N, Shift>& m) {
  for (int i = 0; i <= N; ++i) {
    // The 300-symbol model starts uneven: symbols 0 to 263 share 32732 of the 32768 values, and
    // the 36 symbols from 264 on get one each. Both formulas give 32732 at i = 264, so the
    // intervals join.
    if (N == 300)
      m.Cum[i] = static_cast<uint16_t>(i < 264 ? i * 32732 / 264 : i + 32468);
    else
      m.Cum[i] = static_cast<uint16_t>(i * 32768 / N);
  }
  for (int i = 0; i < N; ++i) m.Counts[i] = 1;
  m.Countdown = 1024;
  RebuildLookup(m);
}

// Moves each boundary halfway towards the one the recent counts suggest. Counts restart at 1, so
// the running sum rises by at least 1 per symbol, as do the old boundaries; the rounded average
// does too, and every symbol keeps a width of at least 1.
template <int N, int Shift>
void Renormalise(rans_model<N, Shift>& m, int t) {
  m.Countdown = 1024;
  // Brings the total to 32769 for each model size: with 300 symbols, 1024 * 31 + 300 + 725. The
  // last boundary is then 32768 + (1 >> 1), so it stays at 32768.
  m.Counts[t] = static_cast<uint16_t>(m.Counts[t] + (N == 300 ? 725 : N == 40 ? 985 : 1004));
  int32_t sum = 0;
  for (int i = 0; i < N; ++i) {
    sum += m.Counts[i];
    m.Counts[i] = 1;
    int32_t next = m.Cum[i + 1];
    m.Cum[i + 1] = static_cast<uint16_t>(next + ((sum - next) >> 1));
  }
  RebuildLookup(m);
}

struct input {
  const uint8_t* P;
  const uint8_t* End;
  // Reads past the end see zeros; the caller only decodes while enough bytes remain, or at the finish.
  uint32_t Word() {
    uint32_t w = 0;
    if (End - P >= 2) w = static_cast<uint32_t>(P[0]) | (static_cast<uint32_t>(P[1]) << 8);
    // P moves on even when the bytes have run out, so it can end up beyond End; Feed cuts the
    // consumed count back to the chunk.
    P += 2;
    return w;
  }
  int64_t Remaining() const { return End - P; }
};

// The low 15 bits of the state pick the symbol. In a fresh 300-symbol model, x = 65661 has v =
// 125: entry 1 names symbol 0, which ends at 123, so the scan steps to symbol 1, and x becomes 124
// * 2 + 125 - 123 = 250 before the refill.
template <int N, int Shift>
int DecodeSymbol(rans_model<N, Shift>& m, uint32_t& x, input& in) {
  uint32_t v = x & 0x7fff;
  int t = m.Lookup[v >> Shift];
  while (v >= m.Cum[t + 1]) ++t;
  x = (static_cast<uint32_t>(m.Cum[t + 1] - m.Cum[t])) * (x >> 15) + v - m.Cum[t];
  // One word is enough: x was at least 2^16 on entry and the width is at least 1, so x is at least
  // 2 here.
  if (x < 0x10000) x = (x << 16) | in.Word();
  m.Counts[t] = static_cast<uint16_t>(m.Counts[t] + 31);
  if (--m.Countdown == 0) Renormalise(m, t);
  return t;
}

// k must be at most 15: a state of 2^16 or more is then still at least 2 after the shift, and one
// word refills it.
uint32_t TakeBits(uint32_t& x, int k, input& in) {
  uint32_t bits = k ? x & ((1u << k) - 1) : 0;
  x >>= k;
  if (x < 0x10000) x = (x << 16) | in.Word();
  return bits;
}

// The states take turns: a read works on A and swaps, so the next read uses the other one. A
// missing or extra swap would give every later read the wrong state.
void Swap(lz_rans_decoder* d) {
  uint32_t t = d->A;
  d->A = d->B;
  d->B = t;
}

void SetBlockLimit(lz_rans_decoder* d) {
  uint64_t q = static_cast<uint64_t>(d->Output - d->OutputStart);
  // With 65536 bytes written the next limit is 131072. A match may run past a limit, and the block
  // after it is then shorter.
  uint64_t next = (q / 65536 + 1) * 65536;
  uint64_t size = static_cast<uint64_t>(d->OutputEnd - d->OutputStart);
  d->BlockLimit = d->OutputStart + (next < size ? next : size);
}

// One literal or match of a compressed block; false on a corrupt stream.
bool DecodeStep(lz_rans_decoder* d, input& in) {
  uint64_t q = static_cast<uint64_t>(d->Output - d->OutputStart);
  uint32_t x = d->A;
  int t = DecodeSymbol(d->LiteralLength[q & 3], x, in);
  d->A = x;
  Swap(d);
  // A literal is the difference from the byte LastOffset back, modulo 256: with 250 there and t =
  // 10, the byte is 4.
  if (t < 256) {
    if (d->LastOffset > q) return false;
    *d->Output = static_cast<uint8_t>(d->Output[-static_cast<int64_t>(d->LastOffset)] + t);
    ++d->Output;
    return true;
  }
  // Symbols 256 to 287 give lengths 2 to 33. From 288 on, t - 287 extra bits follow: 288 covers 34
  // and 35, 289 covers 36 to 39, and 299 reaches 8223.
  uint64_t length = static_cast<uint64_t>(t - 254);
  if (t >= 288) {
    int c = t - 287;
    x = d->A;
    uint32_t e = TakeBits(x, c, in);
    d->A = x;
    Swap(d);
    length = (1ull << c) + e + 32;
  }
  x = d->A;
  int s = DecodeSymbol(d->OffsetSlot[q & 3], x, in);
  d->A = x;
  Swap(d);
  uint64_t offset;
  // Symbols below 8 reuse a recent offset. Reordering touches the 3-bit slot numbers and not the
  // offsets: from the order 0, 1, 2, 3 and so on, s = 2 gives 2, 0, 1, 3.
  if (s < 8) {
    uint32_t slot = (d->Permutation >> (3 * s)) & 7;
    offset = d->RecentOffsets[slot];
    // Move position s to the front; positions before it move down by one.
    uint32_t below = d->Permutation & ((1u << (3 * s)) - 1);
    uint32_t above = s < 7 ? d->Permutation & ~((1u << (3 * (s + 1))) - 1) : 0;
    d->Permutation = (above | (below << 3) | slot) & 0xFFFFFF;
  } else {
    x = d->A;
    int b = DecodeSymbol(d->BitCount, x, in);
    d->A = x;
    // The bit count comes from A and the extra bits from B without a swap, which equals two reads
    // with two swaps.
    uint32_t y = d->B;
    uint64_t e = TakeBits(y, b % 16, in);
    d->B = y;
    // For 16 to 20 bits, the state supplies the top b - 16 and a plain word from the stream the
    // low 16.
    if (b >= 16) e = (e << 16) | in.Word();
    // s - 7 runs from 1 to 32. With b = 0 the offsets are 1 to 32, with b = 1 they are 33 to 96,
    // so the ranges join without a gap.
    offset = (e + (1ull << b) - 1) * 32 + static_cast<uint64_t>(s) - 7;
    // A new offset enters at position 6, not at the front; the old position 6 moves to 7 and the
    // old 7 is dropped.
    uint32_t slot6 = (d->Permutation >> 18) & 7, slot7 = (d->Permutation >> 21) & 7;
    d->RecentOffsets[slot7] = d->RecentOffsets[slot6];
    d->RecentOffsets[slot6] = static_cast<uint32_t>(offset);
  }
  uint64_t capacity = static_cast<uint64_t>(d->OutputEnd - d->Output);
  // The chunked copy can write up to 7 bytes past the match, so the length is rounded up: a match
  // of length 2 needs 8 bytes of room.
  if (offset == 0 || offset > q || ((length + 7) & ~7ull) > capacity) return false;
  uint8_t* out = d->Output;
  if (offset >= 8) {
    // Eight bytes at a time: the slack checked above keeps the last chunk inside the output.
    for (uint64_t i = 0; i < length; i += 8) std::memcpy(out + i, out + i - offset, 8);
  } else {
    // Offsets below 8 overlap within a chunk, so each byte must be written before it is read
    // again; offset 1 repeats the previous byte.
    for (uint64_t i = 0; i < length; ++i) out[i] = out[static_cast<int64_t>(i) - static_cast<int64_t>(offset)];
  }
  d->Output += length;
  d->LastOffset = static_cast<uint32_t>(offset);
  return true;
}

inline uint32_t LoadWord(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
}

// Brings the state back to at least 2^16 with the word at p when it fell below: without a branch, since
// whether it does is as good as random.
inline uint32_t Refill(uint32_t x, const uint8_t*& p) {
  const uint32_t low = x < 0x10000 ? 1u : 0u;
  // The word is read even when it is masked out, so two bytes at p must be readable. The 16-byte
  // margin in DecodeSteps provides them.
  const uint32_t word = LoadWord(p) & (0u - low);
  p += 2 * low;
  return (x << (16 * low)) | word;
}

// Must give the same states and model updates as DecodeSymbol, since a block can pass from one to
// the other between steps.
template <int N, int Shift>
inline int FastSymbol(rans_model<N, Shift>& m, uint32_t& x, const uint8_t*& p) {
  const uint32_t v = x & 0x7fff;
  int t = m.Lookup[v >> Shift];
  while (v >= m.Cum[t + 1]) ++t;
  const uint32_t start = m.Cum[t];
  x = Refill(static_cast<uint32_t>(m.Cum[t + 1] - start) * (x >> 15) + v - start, p);
  m.Counts[t] = static_cast<uint16_t>(m.Counts[t] + 31);
  if (--m.Countdown == 0) Renormalise(m, t);
  return t;
}

inline uint32_t FastBits(uint32_t& x, int k, const uint8_t*& p) {
  const uint32_t bits = x & ((1u << k) - 1);
  x = Refill(x >> k, p);
  return bits;
}

// The steps of a compressed block while at least 16 input bytes remain before each one (a step reads at
// most six words), with the decoder's fields held in locals. Stops at the block limit, when the input runs
// short, or on a corrupt stream (false). The same steps as DecodeStep, in the same order.
bool DecodeSteps(lz_rans_decoder* d, input& in) {
  const uint8_t* p = in.P;
  // Too little input for a step is no error: Run goes on with DecodeStep or waits for more.
  if (in.End - p < 16) return true;
  const uint8_t* const last = in.End - 16;  // a step may start at or before this byte
  uint8_t* out = d->Output;
  uint8_t* const start = d->OutputStart;
  uint8_t* const limit = d->BlockLimit;
  uint8_t* const end = d->OutputEnd;
  uint32_t a = d->A, b = d->B;
  uint32_t lastOffset = d->LastOffset;
  uint32_t permutation = d->Permutation;
  uint32_t recent[8];
  std::memcpy(recent, d->RecentOffsets, sizeof(recent));
  bool ok = true;
  while (out < limit && p <= last) {
    const uint64_t q = static_cast<uint64_t>(out - start);
    uint32_t x = a;
    const int t = FastSymbol(d->LiteralLength[q & 3], x, p);
    a = b;
    b = x;
    if (t < 256) {
      if (lastOffset > q) {
        ok = false;
        break;
      }
      *out = static_cast<uint8_t>(out[-static_cast<int64_t>(lastOffset)] + t);
      ++out;
      continue;
    }
    uint64_t length = static_cast<uint64_t>(t - 254);
    if (t >= 288) {
      const int c = t - 287;
      x = a;
      const uint32_t e = FastBits(x, c, p);
      a = b;
      b = x;
      length = (1ull << c) + e + 32;
    }
    x = a;
    const int s = FastSymbol(d->OffsetSlot[q & 3], x, p);
    a = b;
    b = x;
    uint64_t offset;
    if (s < 8) {
      const uint32_t slot = (permutation >> (3 * s)) & 7;
      offset = recent[slot];
      const uint32_t below = permutation & ((1u << (3 * s)) - 1);
      const uint32_t above = s < 7 ? permutation & ~((1u << (3 * (s + 1))) - 1) : 0;
      permutation = (above | (below << 3) | slot) & 0xFFFFFF;
    } else {
      const int bitCount = FastSymbol(d->BitCount, a, p);
      uint64_t e = FastBits(b, bitCount % 16, p);
      if (bitCount >= 16) {
        e = (e << 16) | LoadWord(p);
        p += 2;
      }
      offset = (e + (1ull << bitCount) - 1) * 32 + static_cast<uint64_t>(s) - 7;
      const uint32_t slot6 = (permutation >> 18) & 7, slot7 = (permutation >> 21) & 7;
      recent[slot7] = recent[slot6];
      recent[slot6] = static_cast<uint32_t>(offset);
    }
    const uint64_t capacity = static_cast<uint64_t>(end - out);
    if (offset == 0 || offset > q || ((length + 7) & ~7ull) > capacity) {
      ok = false;
      break;
    }
    if (offset >= 8) {
      // Eight bytes at a time: the slack checked above keeps the last chunk inside the output.
      for (uint64_t i = 0; i < length; i += 8) std::memcpy(out + i, out + i - offset, 8);
    } else {
      for (uint64_t i = 0; i < length; ++i)
        out[i] = out[static_cast<int64_t>(i) - static_cast<int64_t>(offset)];
    }
    out += length;
    lastOffset = static_cast<uint32_t>(offset);
  }
  // A failed step also comes through here; Run then sets the error state, so decoding does not go
  // on from these values.
  in.P = p;
  d->Output = out;
  d->A = a;
  d->B = b;
  d->LastOffset = lastOffset;
  d->Permutation = permutation;
  std::memcpy(d->RecentOffsets, recent, sizeof(recent));
  return ok;
}

// Decodes from the input; stops when a step needs more input than is there (unless this is the final
// input, where reads past the end see zeros). Returns the bytes consumed.
int64_t Run(lz_rans_decoder* d, const uint8_t* bytes, int64_t count, bool final, int64_t realCount) {
  input in{bytes, bytes + count};
  const uint8_t* realEnd = bytes + realCount;
  auto enough = [&](int64_t need) { return final || in.Remaining() >= need; };
  for (;;) {
    switch (d->State) {
      case LzRansExpectMagic:
        if (!enough(2)) return in.P - bytes;
        if (in.Word() != LzRansMagic) {
          d->State = LzRansError;
          return in.P - bytes;
        }
        d->State = LzRansBlockDone;
        break;
      case LzRansBlockDone:
        // A compressed block must end with both states back at 2^16. Stored blocks leave them
        // alone, and LzRansStart sets the same value for the first pass.
        if (d->A != 0x10000 || d->B != 0x10000) {
          d->State = LzRansError;
          break;
        }
        d->State = LzRansExpectBlock;
        break;
      case LzRansExpectBlock: {
        // Tested before a header is asked for, so an empty output finishes right after the first
        // word and any input behind the stream stays unread.
        if (d->Output >= d->OutputEnd) {
          d->State = LzRansFinished;
          return in.P - bytes;
        }
        // The packed states and the raw first byte take at most six words, and
        // LzRansCompressedStart reads them without checking again.
        if (!enough(16)) return in.P - bytes;
        SetBlockLimit(d);
        const uint8_t* mark = in.P;
        // Zero marks a stored block. Any other value is part of the packed states, so the position
        // is put back.
        uint32_t w0 = in.Word();
        if (w0 == 0) {
          d->State = LzRansStoredEven;
          break;
        }
        in.P = mark;
        d->State = LzRansCompressedStart;
        break;
      }
      case LzRansStoredEven:
      case LzRansStoredOdd: {
        // Stored bytes come only from real input, never from the closing zeros.
        int64_t want = d->BlockLimit - d->Output;
        int64_t real = realEnd > in.P ? realEnd - in.P : 0;
        int64_t take = want < real ? want : real;
        if (take > 0) {
          std::memcpy(d->Output, in.P, static_cast<size_t>(take));
          d->Output += take;
          in.P += take;
          // The parity of the bytes copied survives between chunks: 5 bytes and then 4 leave it
          // odd, and one padding byte is skipped below.
          if (take & 1) d->State = d->State == LzRansStoredEven ? LzRansStoredOdd : LzRansStoredEven;
        }
        if (d->Output < d->BlockLimit) {
          if (final) {
            d->State = LzRansError;
            break;
          }
          return in.P - bytes;
        }
        if (d->State == LzRansStoredOdd) {
          if (in.Remaining() < 1 && !final) return in.P - bytes;
          in.P += 1;
        }
        d->State = LzRansBlockDone;
        break;
      }
      case LzRansCompressedStart: {
        uint32_t w0 = in.Word(), w1 = in.Word();
        uint32_t v = (w0 << 16) | w1;
        // n is 16 to 31, and B is 2^n plus the low n bits of x after one more word; A takes the
        // bits above, refilled if short. With v & 15 = 0, A is x and B is 0x10000 plus the next
        // word.
        uint32_t n = (v & 15) + 16;
        uint32_t x = v >> 4;
        if (x < 0x10000) x = (x << 16) | in.Word();
        uint32_t a = x >> (v & 15);
        if (a < 0x10000) a = (a << 16) | in.Word();
        x = (x << 16) | in.Word();
        d->A = a;
        d->B = (n >= 32 ? 0 : (1u << n)) | (x & (n >= 32 ? 0xFFFFFFFFu : ((1u << n) - 1)));
        // The first byte of the output is 8 raw bits, because a literal needs an earlier byte to
        // differ from.
        if (d->Output == d->OutputStart && d->Output < d->OutputEnd) {
          uint32_t y = d->A;
          *d->Output++ = static_cast<uint8_t>(TakeBits(y, 8, in));
          d->A = y;
          Swap(d);
        }
        d->State = LzRansCompressed;
        break;
      }
      case LzRansCompressed:
        // The fast loop stops when fewer than 16 input bytes remain; the checked steps then finish
        // the block or return to wait.
        if (!DecodeSteps(d, in)) {
          d->State = LzRansError;
          return in.P - bytes;
        }
        while (d->Output < d->BlockLimit) {
          if (!enough(16)) return in.P - bytes;
          if (!DecodeStep(d, in)) {
            d->State = LzRansError;
            return in.P - bytes;
          }
        }
        d->State = LzRansBlockDone;
        break;
      default:
        return in.P - bytes;
    }
    // A break above leaves just the switch, so errors set there are caught here.
    if (d->State == LzRansError) return in.P - bytes;
  }
}

}  // namespace

lz_rans_decoder* LzRansStart(void* stateMemory, void* destination, uint64_t destinationSize) {
  // The 64 spare bytes in LzRansDecoderStateSize pay for this rounding. The result may differ from
  // stateMemory, so the caller must free its own pointer.
  uintptr_t aligned = (reinterpret_cast<uintptr_t>(stateMemory) + 63) & ~uintptr_t(63);
  auto* d = reinterpret_cast<lz_rans_decoder*>(aligned);
  d->OutputStart = d->Output = static_cast<uint8_t*>(destination);
  d->OutputEnd = d->OutputStart + destinationSize;
  d->BlockLimit = d->OutputStart;
  for (uint32_t& r : d->RecentOffsets) r = 1;
  d->Permutation = 0;
  // Slot p at position p: 076543210 in octal.
  for (uint32_t p = 0; p < 8; ++p) d->Permutation |= p << (3 * p);
  d->LastOffset = 1;
  d->State = LzRansExpectMagic;
  d->A = d->B = 0x10000;
  d->StagedCount = 0;
  d->Consumed = 0;
  for (auto& m : d->LiteralLength) InitModel(m);
  for (auto& m : d->OffsetSlot) InitModel(m);
  InitModel(d->BitCount);
  return d;
}

static bool Feed(lz_rans_decoder* d, const uint8_t* bytes, uint64_t count, bool final) {
  if (d->State == LzRansError || d->StagedCount > 16) return false;
  if (d->State == LzRansFinished) return true;
  if (d->StagedCount > 0) {
    // Holds 16 staged bytes and 32 new ones. Run waits with fewer than 16 bytes left, so 32 new
    // bytes carry it past the staged ones, and the rest is read from the chunk itself.
    uint8_t joined[48];
    int64_t staged = d->StagedCount;
    int64_t k = count < 32 ? static_cast<int64_t>(count) : 32;
    std::memcpy(joined, d->Staging, static_cast<size_t>(staged));
    std::memcpy(joined + staged, bytes, static_cast<size_t>(k));
    bool lastPiece = final && k == static_cast<int64_t>(count);
    int64_t used = Run(d, joined, staged + k, lastPiece, final ? staged : staged + k);
    if (used >= staged) {
      // With 10 bytes staged and 30 used, decoding goes on 20 bytes into the chunk.
      int64_t fromChunk = used - staged;
      d->Consumed += used;
      d->StagedCount = 0;
      if (fromChunk > static_cast<int64_t>(count)) fromChunk = static_cast<int64_t>(count);
      bytes += fromChunk;
      count -= static_cast<uint64_t>(fromChunk);
    } else {
      // Not even the staged bytes were used: everything stays staged.
      if (k != static_cast<int64_t>(count) || staged + k - used > 16) {
        if (d->State != LzRansFinished) d->State = LzRansError;
        return d->State != LzRansError;
      }
      d->Consumed += used;
      std::memmove(d->Staging, joined + used, static_cast<size_t>(staged + k - used));
      d->StagedCount = static_cast<int32_t>(staged + k - used);
      return d->State != LzRansError;
    }
    if (d->State == LzRansError) return false;
    if (d->State == LzRansFinished) return true;
  }
  int64_t used = Run(d, bytes, static_cast<int64_t>(count), final, final ? 0 : static_cast<int64_t>(count));
  if (used > static_cast<int64_t>(count)) used = static_cast<int64_t>(count);
  d->Consumed += used;
  int64_t left = static_cast<int64_t>(count) - used;
  if (d->State == LzRansError) return false;
  if (d->State == LzRansFinished) return true;
  if (left > 16) {
    d->State = LzRansError;
    return false;
  }
  std::memcpy(d->Staging, bytes + used, static_cast<size_t>(left));
  d->StagedCount = static_cast<int32_t>(left);
  return true;
}

bool LzRansFeed(lz_rans_decoder* d, const void* bytes, uint64_t count) {
  return Feed(d, static_cast<const uint8_t*>(bytes), count, false);
}

// Supplies closing zeros so that steps held back by the 16-byte rule can run. Success needs a full
// output and a passed check at the end of the last block.
int32_t LzRansFinish(lz_rans_decoder* d) {
  // A stored block still waiting for bytes is cut short: the closing zeros are not its data.
  if ((d->State == LzRansStoredEven || d->State == LzRansStoredOdd) && d->Output < d->BlockLimit)
    d->State = LzRansError;
  if (d->State != LzRansFinished && d->State != LzRansError) {
    const uint8_t zeros[16] = {};
    int64_t before = d->Consumed;
    Feed(d, zeros, sizeof(zeros), true);
    // The zeros are not part of the stored bytes.
    if (d->Consumed > before + d->StagedCount) d->Consumed = before;
  }
  return d->State == LzRansFinished ? 0 : -1;
}

bool LzRansConsumed(const lz_rans_decoder* d, uint64_t* consumed) {
  if (d->State == LzRansError) return false;
  *consumed = static_cast<uint64_t>(d->Consumed);
  return true;
}

int32_t LzRansDecodeOnce(void* destination, uint64_t destinationSize, const void* stored, uint64_t storedSize,
                         uint64_t* storedUsed) {
  void* memory = ANIM_ALLOCATE(64, LzRansDecoderStateSize, GrannyAllocationTemporary);
  if (!memory) return -1;
  lz_rans_decoder* d = LzRansStart(memory, destination, destinationSize);
  int32_t result = -1;
  // Feeding stops early once the output is full, so other data may follow the stream.
  if (LzRansFeed(d, stored, storedSize)) result = LzRansFinish(d);
  if (result == 0 && storedUsed) {
    uint64_t used = 0;
    LzRansConsumed(d, &used);
    *storedUsed = used < storedSize ? used : storedSize;
  }
  ANIM_FREE(memory);
  return result;
}

uint64_t LzRansWorstCaseStoredSize(uint64_t n) {
  // Two bytes per started 64 KiB block plus 19, of which CompressStored needs 3 for the first word
  // and padding. For n = 65537 this is 65537 + 4 + 19 = 65560. If the sum wraps below n, n is
  // returned.
  uint64_t size = n + 2 * ((n + 65535) / 65536) + 19;
  return size < n ? n : size;
}

uint64_t LzRansCompressWorkAreaSize(int32_t level) {
  static const uint64_t windows[4] = {1048576, 4194304, 8388608, 16777216};
  if (level < 0 || level > 3) return 0;
  return 4 * windows[level] + 421695 + (level == 3 ? 524336 : 0);
}

// ---- Adaptors ----

bool DecompressSectionInPieces(uint32_t compressedSize, const void* compressed, uint32_t first16Bit,
                               uint32_t first8Bit, uint32_t expandedSize, void* destination) {
  // Output positions where the three streams end; the streams lie back to back in the input. Equal
  // neighbours make an empty piece, which still has its two-byte first word.
  uint32_t ends[3] = {first16Bit, first8Bit, expandedSize};
  const uint8_t* in = static_cast<const uint8_t*>(compressed);
  uint64_t inLeft = compressedSize;
  uint8_t* out = static_cast<uint8_t*>(destination);
  uint32_t start = 0;
  for (uint32_t end : ends) {
    if (end < start || end > expandedSize) return false;
    uint64_t used = 0;
    // Each piece has a fresh decoder, so its matches cannot reach into an earlier piece.
    if (LzRansDecodeOnce(out + start, end - start, in, inLeft, &used) != 0) return false;
    in += used;
    inLeft -= used;
    start = end;
  }
  return true;
}

// The stream compressor emits stored blocks: a valid stream of the worst-case size.
static uint64_t CompressStored(const uint8_t* input, uint64_t size, uint8_t* output, uint64_t capacity) {
  // Zero means no room; even empty input would give two bytes.
  if (LzRansWorstCaseStoredSize(size) > capacity) return 0;
  uint8_t* out = output;
  auto word = [&out](uint16_t w) {
    out[0] = static_cast<uint8_t>(w);
    out[1] = static_cast<uint8_t>(w >> 8);
    out += 2;
  };
  word(LzRansMagic);
  for (uint64_t at = 0; at < size; at += 65536) {
    uint64_t n = size - at < 65536 ? size - at : 65536;
    word(0);
    std::memcpy(out, input + at, static_cast<size_t>(n));
    out += n;
    if (n & 1) *out++ = 0;
  }
  return static_cast<uint64_t>(out - output);
}

void CodecStreamLayout(granny_aggr_alloc* aggregate, codec_stream_state** state, int64_t totalInputSize,
                       int32_t blockCount) {
  uint64_t offset = AggregatePushPiece(aggregate, reinterpret_cast<void**>(state), sizeof(codec_stream_state));
  AggregatePushMember(aggregate, offset, offsetof(codec_stream_state, WorkArea), LzRansCompressWorkAreaSize(2));
  // Must match Capacity in CodecStreamInit. Up to blockCount writes adding up to totalInputSize
  // fit: each extra stream costs at most 5 bytes (first word, block word, padding), and 16 are set
  // aside.
  AggregatePushMember(aggregate, offset, offsetof(codec_stream_state, Output),
                      LzRansWorstCaseStoredSize(static_cast<uint64_t>(totalInputSize)) + 16ull * blockCount);
}

void CodecStreamInit(codec_stream_state* state, int64_t totalInputSize, int32_t blockCount) {
  state->BlockCount = blockCount;
  state->BlocksWritten = 0;
  state->Position = 0;
  state->Capacity = static_cast<int64_t>(LzRansWorstCaseStoredSize(static_cast<uint64_t>(totalInputSize))) +
                    16ll * blockCount;
  state->Ok = 1;
}

// Appends one complete stream per call. The first failure clears Ok, and all later writes fail
// too.
bool CodecStreamWrite(codec_stream_state* state, int64_t inputSize, const void* input) {
  if (!state->Ok) return false;
  uint64_t written = CompressStored(static_cast<const uint8_t*>(input), static_cast<uint64_t>(inputSize),
                                    state->Output + state->Position,
                                    static_cast<uint64_t>(state->Capacity - state->Position));
  if (written == 0) {
    state->Ok = 0;
    return false;
  }
  state->Position += static_cast<int64_t>(written);
  ++state->BlocksWritten;
  return true;
}

int32_t CodecStreamResult(codec_stream_state* state, void** buffer) {
  if (!state->Ok) {
    *buffer = nullptr;
    return 0;
  }
  *buffer = state->Output;
  return static_cast<int32_t>(state->Position);
}

void CodecReaderLayout(granny_aggr_alloc* aggregate, void** state) {
  void* reader = nullptr;
  AggregatePushPiece(aggregate, &reader, 16);
  AggregatePushPiece(aggregate, state, LzRansDecoderStateSize);
}

// Returns the position after the filled part, so fills can be chained; a count of zero or less
// returns array itself.
int16_t* FillInt16(int16_t* array, int16_t value, int32_t count) {
  for (int32_t i = 0; i < count; ++i) array[i] = value;
  return array + (count > 0 ? count : 0);
}

}  // namespace animation
