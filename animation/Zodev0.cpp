// The Zodev0 section codec: a bit-serial arithmetic decoder, bucketed adaptive models and an LZ layer.
#include "animation/Zodev0.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <vector>

#include "animation/CodecModel.h"

namespace animation {

namespace {

constexpr uint32_t Mask = 0x7fffffffu;
constexpr uint32_t Bit30 = 1u << 30;
constexpr uint32_t Bit29 = 1u << 29;

struct arithmetic_decoder {
  const uint8_t* Input;
  const uint8_t* End;
  uint32_t High = Mask, Low = 0, Code = 0;
  uint32_t Buffer = 0, Left = 0;

  // Past the end each word reads as 0, so a short stream goes on as zero bits and nothing outside
  // the buffer is read.
  uint32_t Word() {
    // A last word cut short by the stored size reads its stored bytes and zeros after them.
    uint32_t w = 0;
    if (Input < End) std::memcpy(&w, Input, End - Input >= 4 ? 4 : static_cast<size_t>(End - Input));
    Input += 4;
    return w;
  }
  uint32_t Bit() {
    if (Left == 0) {
      Buffer = Word();
      Left = 32;
    }
    uint32_t b = Buffer & 1;
    Buffer >>= 1;
    --Left;
    return b;
  }
  // The next n bits (0 to 31), the first one read in the most significant place.
  uint32_t Bits(uint32_t n) {
    uint32_t result = 0;
    while (n > 0) {
      if (Left == 0) {
        Buffer = Word();
        Left = 32;
      }
      uint32_t k = n < Left ? n : Left;
      // Bits leave a word from the lowest up. Reversing the buffer brings the next one to the top,
      // so a buffer ending in 011 gives 110, or 6, for k = 3.
      result = (result << k) | (Reverse32(Buffer) >> (32 - k));
      Buffer = k == 32 ? 0 : Buffer >> k;
      Left -= k;
      n -= k;
    }
    return result;
  }
  static uint32_t Reverse32(uint32_t v) {
    v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
    v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
    v = ((v >> 4) & 0x0f0f0f0fu) | ((v & 0x0f0f0f0fu) << 4);
    v = ((v >> 8) & 0x00ff00ffu) | ((v & 0x00ff00ffu) << 8);
    return (v >> 16) | (v << 16);
  }
  void Start(const uint8_t* at, const uint8_t* end) {
    Input = at;
    End = end;
    uint32_t w = Word();
    Code = 0;
    // The first 31 stream bits become Code, the earliest at bit 30, and the word's last bit stays
    // in Buffer. A first word of 1 gives Code 2^30.
    for (int i = 0; i < 31; ++i) Code |= ((w >> i) & 1) << (30 - i);
    Buffer = w >> 31;
    Left = 1;
    High = Mask;
    Low = 0;
  }
  // Maps Code to a position below total; the caller finds the slot whose share holds it and hands
  // that share to Update. With Low 0, High 99, Code 50 and total 4 this gives 2, and Update(2, 1,
  // 4) first narrows the interval to 50 to 74.
  uint32_t Target(uint32_t total) const {
    uint64_t range = static_cast<uint64_t>(High) - Low + 1;
    uint64_t t = ((static_cast<uint64_t>(Code) - Low + 1) * total - 1) / range;
    return static_cast<uint32_t>(t);
  }
  void Update(uint32_t c, uint32_t f, uint32_t t) {
    uint64_t range = static_cast<uint64_t>(High) - Low + 1;
    // High comes first, since both formulas need the old Low.
    High = static_cast<uint32_t>(Low + (static_cast<uint64_t>(c) + f) * range / t - 1) & Mask;
    Low = static_cast<uint32_t>(Low + static_cast<uint64_t>(c) * range / t) & Mask;
    // Every leading bit that low and high share is settled: shift the whole run out at once.
    uint32_t settled = static_cast<uint32_t>(std::countl_zero((Low ^ High) & Mask)) - 1;
    // Bit 31 is 0 in both and was counted too, hence the 1 taken off. Low 0x10000000 and High
    // 0x1fffffff share 3 bits, and the shift widens them to 0 and 0x7fffffff.
    if (settled > 0) {
      Low = (Low << settled) & Mask;
      High = ((High << settled) | ((1u << settled) - 1)) & Mask;
      Code = ((Code << settled) | Bits(settled)) & Mask;
    }
    // An interval close around the middle settles no bit however narrow it gets. Taking out its
    // second bit widens it until it spans more than a quarter of the full range, which leaves
    // enough precision for the next symbol.
    while ((Low & Bit29) && !(High & Bit29)) {
      Low = ((Low - Bit29) << 1) & Mask;
      High = (((High - Bit29) << 1) | 1) & Mask;
      Code = (((Code - Bit29) << 1) | Bit()) & Mask;
    }
  }
  bool Uniform(uint32_t n, uint32_t* v) {
    if (n == 0) return false;
    *v = Target(n);
    if (*v >= n) return false;
    Update(*v, 1, n);
    return true;
  }
};

// Slot 0 is the escape: it announces a value read with even odds from the alphabet, which then
// takes the next free slot. False means the stream cannot be followed further.
bool Decode(zodev0_model* m, arithmetic_decoder& d, uint32_t alphabet, uint32_t* symbol) {
  if (m->Total >= 0x4000) Zodev0ModelRescale(m);
  if (m->Total == 0) return false;
  uint32_t x = d.Target(m->Total);
  // Skip whole buckets first, then walk the slots of the bucket that holds x.
  uint32_t sum = 0, k = 0;
  // The last bucket takes in all remaining slots, so k stops at 15. With a BucketShift of 2,
  // bucket 3 starts at slot 12; with -1 all counts lie in bucket 15, and the walk starts at slot 0
  // with a sum of 0.
  for (; k < 15 && x >= sum + m->Buckets[k]; ++k) sum += m->Buckets[k];
  uint32_t j = m->BucketShift < 0 ? 0 : k << m->BucketShift;
  for (; j <= m->Top; ++j) {
    if (x < sum + m->Counts[j]) break;
    sum += m->Counts[j];
  }
  if (j > m->Top) return false;
  d.Update(sum, m->Counts[j], m->Total);
  Zodev0ModelAdd(m, j, 1);
  if (j > 0) {
    *symbol = m->Values[j];
    return true;
  }
  if (m->Top >= m->Capacity) return false;
  ++m->Top;
  Zodev0ModelAdd(m, m->Top, 2);
  // A full model can take no new symbol, so the escape gives up its whole share of the interval.
  if (m->Top == m->Capacity) Zodev0ModelAdd(m, 0, -static_cast<int32_t>(m->Counts[0]));
  uint32_t value = 0;
  if (!d.Uniform(alphabet, &value)) return false;
  m->Values[m->Top] = static_cast<uint16_t>(value);
  *symbol = value;
  return true;
}

struct parameters {
  uint32_t P0, P1, P2;
};

// P0 holds the literal alphabet in its low 9 bits and the maximum offset above them, P1 the
// literal and high capacities in the same way, and P2 four length capacities of a byte each.
bool Valid(const parameters& p) {
  uint32_t literalAlphabet = p.P0 & 0x1ff, maximumOffset = p.P0 >> 9;
  uint32_t literalCapacity = p.P1 & 0x1ff, highCapacity = p.P1 >> 9;
  // Only sizes beyond the state are refused: a zero alphabet or capacity belongs to a model the part
  // never uses, and fails only when it is decoded.
  if (literalAlphabet > 256 || maximumOffset >= (1u << 18)) return false;
  if (literalCapacity > literalAlphabet) return false;
  if (highCapacity > (maximumOffset >> 2) + 1) return false;
  for (int g = 0; g < 4; ++g)
    if (((p.P2 >> (8 * (3 - g))) & 0xff) > 65) return false;
  return true;
}

// The models of one part; their tables share one block.
struct lz_state {
  zodev0_model Literal, Lengths[65], Low, High;
  uint32_t LiteralAlphabet, MaximumOffset, LowAlphabet;
  // Position counts the bytes of this part and bounds the alphabet of high. PreviousLength picks
  // the next length model and starts as if a literal came before.
  uint32_t Position = 0, PreviousLength = 0;
  std::unique_ptr<uint16_t[]> Storage;

  // False when the tables cannot be allocated.
  bool Create(const parameters& p) {
    LiteralAlphabet = p.P0 & 0x1ff;
    MaximumOffset = p.P0 >> 9;
    LowAlphabet = MaximumOffset < 4 ? MaximumOffset : 4;
    uint32_t lengthCapacity[65];
    // Each byte of P2, the top one first, serves 16 models, and model 64 shares the last:
    // 0x41201008 gives capacities of 65, 32, 16 and 8.
    for (int i = 0; i < 64; ++i) lengthCapacity[i] = (p.P2 >> (8 * (3 - i / 16))) & 0xff;
    lengthCapacity[64] = p.P2 & 0xff;
    size_t entries = Zodev0ModelStorage(p.P1 & 0x1ff) + Zodev0ModelStorage(LowAlphabet) +
                     Zodev0ModelStorage(p.P1 >> 9);
    for (uint32_t c : lengthCapacity) entries += Zodev0ModelStorage(c);
    Storage.reset(new (std::nothrow) uint16_t[entries]);
    if (!Storage) return false;
    uint16_t* at = Storage.get();
    auto create = [&at](zodev0_model* m, uint32_t capacity) {
      Zodev0ModelCreate(m, capacity, at);
      at += Zodev0ModelStorage(capacity);
    };
    create(&Literal, p.P1 & 0x1ff);
    for (int i = 0; i < 65; ++i) create(&Lengths[i], lengthCapacity[i]);
    create(&Low, LowAlphabet);
    create(&High, p.P1 >> 9);
    return true;
  }
};

}  // namespace

// Picks the bucket size with the smallest largest bucket, where the last one takes what 15 full
// buckets leave over. For n = 66, buckets of 1, 2, 4 and 8 slots give 51, 36, 6 and 8, so the
// shift is 2. Up to 5 slots use no buckets.
int32_t Zodev0BucketShift(uint32_t n) {
  if (n <= 5) return -1;
  int32_t best = 0;
  uint64_t bestExcess = ~0ull;
  for (int32_t i = 0;; ++i) {
    uint64_t b = 1ull << i;
    uint64_t full = (n + b - 1) / b - 1;
    if (full > 15) full = 15;
    uint64_t e = n - b * full;
    if (e < b) e = b;
    if (e < bestExcess) {
      bestExcess = e;
      best = i;
    }
    if (b > n) break;
  }
  return best;
}

void Zodev0ModelCreate(zodev0_model* m, uint32_t capacity, uint16_t* storage) {
  m->Capacity = capacity;
  m->Counts = storage;
  m->Values = storage + capacity + 2;
  std::fill(storage, storage + Zodev0ModelStorage(capacity), uint16_t{0});
  m->Top = 0;
  m->BucketShift = Zodev0BucketShift(capacity + 1);
  m->Total = 0;
  for (uint32_t& b : m->Buckets) b = 0;
  Zodev0ModelAdd(m, 0, 3);
}

// Changes a count together with its bucket and the total, which Decode needs to agree. With a
// shift of 2, slot 13 falls in bucket 3 and slot 70 in the last. A negative delta works through
// unsigned wrap-around.
void Zodev0ModelAdd(zodev0_model* m, uint32_t slot, int32_t delta) {
  uint32_t bucket = m->BucketShift < 0 ? 15 : slot >> m->BucketShift;
  if (bucket > 15) bucket = 15;
  m->Counts[slot] = static_cast<uint16_t>(m->Counts[slot] + delta);
  m->Buckets[bucket] += static_cast<uint32_t>(delta);
  m->Total += static_cast<uint32_t>(delta);
}

void Zodev0ModelRescale(zodev0_model* m) {
  m->BucketShift = Zodev0BucketShift(m->Top + 1);
  m->Counts[0] = static_cast<uint16_t>(m->Counts[0] / 2);
  uint32_t largestSlot = DropRareSlotsAndHalve(m->Counts, m->Values, &m->Top);
  if (largestSlot > 0) {
    uint32_t small = m->BucketShift < 0 ? 0 : 15u << m->BucketShift;
    // The most frequent symbol moves to the first slot of the last bucket in use, where the walk
    // in Decode meets it first. With a shift of 2 and Top 30 that is slot 28. Slot 0 belongs to
    // the escape, so slot 1 replaces it as target.
    uint32_t target = m->Top < small ? (m->Top >> m->BucketShift) << m->BucketShift : small;
    if (target == 0) target = 1;
    if (largestSlot != target && target <= m->Top) {
      std::swap(m->Counts[largestSlot], m->Counts[target]);
      std::swap(m->Values[largestSlot], m->Values[target]);
    }
  }
  // Halving can bring the escape to 0, yet a model with room must still be able to announce new
  // symbols.
  if (m->Top != m->Capacity && m->Counts[0] == 0) m->Counts[0] = 2;
  m->Total = 0;
  for (uint32_t& b : m->Buckets) b = 0;
  for (uint32_t slot = 0; slot <= m->Top; ++slot) {
    uint32_t count = m->Counts[slot];
    // Each count is cleared and added back so that buckets and total follow the new shift.
    m->Counts[slot] = 0;
    Zodev0ModelAdd(m, slot, static_cast<int32_t>(count));
  }
}

void Zodev0StartState(uint32_t firstWord, uint32_t* code, uint32_t* bufferedBits, uint32_t* bufferedCount) {
  uint8_t bytes[4];
  std::memcpy(bytes, &firstWord, 4);
  arithmetic_decoder d;
  d.Start(bytes, bytes + 4);
  *code = d.Code;
  *bufferedBits = d.Buffer;
  *bufferedCount = d.Left;
}

bool Zodev0Decompress(bool byteReversed, uint32_t storedSize, void* stored, uint32_t first16Bit, uint32_t first8Bit,
                      uint32_t expandedSize, void* destination) {
  uint32_t ends[3] = {first16Bit, first8Bit, expandedSize};
  return Zodev0DecompressParts(byteReversed, storedSize, stored, 3, ends, destination);
}

bool Zodev0DecompressOnePart(bool byteReversed, uint32_t storedSize, void* stored, uint32_t expandedSize,
                             void* destination) {
  return Zodev0DecompressParts(byteReversed, storedSize, stored, 1, &expandedSize, destination);
}

bool Zodev0DecompressParts(bool byteReversed, uint32_t storedSize, void* stored, int32_t partCount,
                           const uint32_t* ends, void* destination) {
  uint32_t header = 12u * static_cast<uint32_t>(partCount);
  if (storedSize < header) return false;
  uint8_t* in = static_cast<uint8_t*>(stored);
  // The words are swapped in place, so the caller's buffer changes and a second call on it would
  // swap them back. One to three bytes at the end stay as they are.
  if (byteReversed) ReverseBytes32(storedSize & ~3u, in);
  std::vector<parameters> triples(static_cast<size_t>(partCount));
  for (int32_t i = 0; i < partCount; ++i) {
    std::memcpy(&triples[i], in + 12 * i, 12);
    if (!Valid(triples[i])) {
      ANIM_ERROR(CompressorLogMessage, "Zodev0 section parameters are out of range");
      return false;
    }
  }
  arithmetic_decoder d;
  // One decoder runs through all parts; the models and Position start anew in each.
  d.Start(in + header, in + storedSize);
  uint8_t* out = static_cast<uint8_t*>(destination);
  uint32_t produced = 0;
  uint32_t total = ends[partCount - 1];
  static const uint32_t longLengths[4] = {128, 192, 256, 512};
  for (int32_t part = 0; part < partCount; ++part) {
    if (ends[part] > total) return false;
    std::unique_ptr<lz_state> lz(new (std::nothrow) lz_state);
    if (!lz || !lz->Create(triples[part])) {
      ANIM_ERROR(CompressorLogMessage, "Zodev0Decompress unable to alloc %d bytes", 285832);
      return false;
    }
    while (produced < ends[part]) {
      uint32_t s = 0;
      if (!Decode(&lz->Lengths[lz->PreviousLength], d, 65, &s) || s > 64) return false;
      lz->PreviousLength = s;
      if (s > 0) {
        // Symbols 1 to 60 stand for lengths 2 to 61, and 61 to 64 take the table's longer ones.
        uint32_t length = s < 61 ? s + 1 : longLengths[s - 61];
        uint32_t reach = lz->MaximumOffset < lz->Position ? lz->MaximumOffset : lz->Position;
        uint32_t low = 0, high = 0;
        if (!Decode(&lz->Low, d, lz->LowAlphabet, &low)) return false;
        if (!Decode(&lz->High, d, (reach >> 2) + 1, &high)) return false;
        lz->Position += length;
        // High 3 and low 2 give a distance of 15; the 1 added makes 1 the smallest distance.
        uint32_t distance = high * 4 + low + 1;
        if (!CopyMatch(out, produced, total, distance, length)) return false;
        produced += length;
      } else {
        uint32_t literal = 0;
        if (!Decode(&lz->Literal, d, lz->LiteralAlphabet, &literal) || produced >= total) return false;
        out[produced++] = static_cast<uint8_t>(literal);
        lz->Position += 1;
      }
    }
  }
  return true;
}

}  // namespace animation
