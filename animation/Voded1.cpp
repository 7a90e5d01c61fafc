// The Voded1 section codec: a byte-oriented range decoder, adaptive symbol models and an LZ layer.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "animation/CodecModel.h"
#include "animation/Voded1.h"

namespace animation {

namespace {

constexpr uint32_t Top = 1u << 31;
// Range is kept above this value, so Step in a 14-bit decode is at least 512 and the divisions
// stay meaningful.
constexpr uint32_t Bottom = 1u << 23;

// Code is the position of the stream within the current Range. A decode first normalises and
// derives a value from Step, then calls Update with the interval that value fell into; Update
// depends on the Step left by that same decode, so the pairs must not be interleaved.
struct range_decoder {
  const uint8_t* Input;
  const uint8_t* End;
  uint32_t Code;
  uint32_t Range;
  uint32_t SavedBit;

  // Reading past the end yields zeros and raises no error.
  uint32_t Byte() { return Input < End ? *Input++ : 0; }
  void Start(const uint8_t* at, const uint8_t* end) {
    Input = at;
    End = end;
    uint32_t b0 = Byte();
    // The code runs one bit behind the bytes: seven bits enter Code and the eighth waits in
    // SavedBit. A first byte of 0xA5 gives Code 0x52 and SavedBit 1.
    Code = b0 >> 1;
    SavedBit = b0 & 1;
    Range = 128;
  }
  void Normalise() {
    // Brings in whole bytes until Range exceeds Bottom. After Start, Range goes from 128 through
    // 2^15 and 2^23 to 2^31, which takes three more bytes.
    while (Range <= Bottom) {
      Range <<= 8;
      uint32_t b = Byte();
      Code = (Code << 8) | (SavedBit << 7) | (b >> 1);
      SavedBit = b & 1;
    }
  }
  uint32_t Step;
  uint32_t FrequencyShift(int k) {
    Normalise();
    Step = Range >> k;
    uint32_t v = Code / Step;
    uint32_t top = (1u << k) - 1;
    // The remainder lost in computing Step can push the quotient past the last value, hence the
    // clamp.
    return v > top ? top : v;
  }
  void Update(uint32_t low, uint32_t width, uint32_t total) {
    uint32_t t = Step * low;
    Code -= t;
    // The last interval takes all that is left of Range, including the division remainder. With
    // Range 1000 and total 3, Step is 333 and the last interval gets 1000 - 666 = 334.
    if (low + width < total)
      Range = Step * width;
    else
      Range -= t;
  }
  // n must not be zero, as it divides Range.
  uint32_t Uniform(uint32_t n) {
    Normalise();
    Step = Range / n;
    uint32_t v = Code / Step;
    if (v > n - 1) v = n - 1;
    Update(v, 1, n);
    return v;
  }
  uint32_t UniformShift(int k, uint32_t n) {
    Normalise();
    Step = Range >> k;
    uint32_t v = Code / Step;
    if (v > n - 1) v = n - 1;
    Update(v, 1, n);
    return v;
  }
};

}  // namespace

// Carves three tables out of storage: capacity + 1 counts, capacity + 1 values and capacity + 8
// cumulative entries. Slot 0 is the escape for symbols without an interval of their own; real
// symbols start at slot 1.
void Voded1ModelCreate(voded1_model* m, uint32_t alphabet, uint32_t capacity, uint16_t* storage) {
  m->Capacity = capacity;
  m->Counts = storage;
  m->Values = storage + capacity + 1;
  m->Cum = storage + 2 * (capacity + 1);
  std::fill(m->Counts, m->Cum, uint16_t{0});
  // Cumulative values run from 0x8000 to 0xc000, a span of 2^14. Filling with the end value gives
  // the escape the whole span until the first rebuild.
  std::fill(m->Cum, m->Cum + capacity + 8, uint16_t{0xc000});
  m->Counts[0] = 4;
  m->Total = 4;
  m->Top = 0;
  m->Mark = 0;
  m->Interval = 4;
  m->NextRebuild = 8;
  uint32_t maximum = alphabet * 32;
  // The total is capped between 256 and 15160. An alphabet of 64 gives a maximum of 2048 and an
  // interval limit of 128.
  m->MaximumTotal = maximum < 256 ? 256 : maximum > 15160 ? 15160 : maximum;
  uint32_t half = m->MaximumTotal / 2 - 32;
  m->IntervalLimit = 2 * alphabet < 128 ? 128 : (2 * alphabet < half ? 2 * alphabet : half);
  m->Cum[0] = 0x8000;
}

static void Rescale(voded1_model* m) {
  m->Counts[0] = static_cast<uint16_t>(m->Counts[0] / 2);
  uint32_t largestSlot = DropRareSlotsAndHalve(m->Counts, m->Values, &m->Top);
  // Halving rounds down and slots may vanish, so the total is summed afresh.
  m->Total = m->Counts[0];
  for (uint32_t slot = 1; slot <= m->Top; ++slot) m->Total = static_cast<uint16_t>(m->Total + m->Counts[slot]);
  // The last slot receives the rounding leftovers of both Rebuild and range_decoder::Update, so
  // the most frequent symbol is moved there.
  if (largestSlot > 0 && m->Top > 0 && largestSlot != m->Top) {
    std::swap(m->Counts[largestSlot], m->Counts[m->Top]);
    std::swap(m->Values[largestSlot], m->Values[m->Top]);
  }
  // While slots are free the escape needs a nonzero count, or no new symbol could be coded any
  // more.
  if (m->Top != m->Capacity && m->Counts[0] == 0) {
    m->Counts[0] = 1;
    m->Total = static_cast<uint16_t>(m->Total + 1);
  }
}

static void Rebuild(voded1_model* m) {
  // 0x20000 is eight times the span, which keeps three extra bits of precision until the division
  // by 8. Counts 5 and 3 give step 16384 and a first interval of 5 * 16384 / 8 = 10240.
  uint32_t step = m->Total ? 0x20000u / m->Total : 0;
  m->Cum[0] = 0x8000;
  for (uint32_t i = 0; i <= m->Top; ++i) m->Cum[i + 1] = static_cast<uint16_t>(m->Cum[i] + m->Counts[i] * step / 8);
  // Forces the table to end exactly at 0xc000 despite the truncation above.
  m->Cum[m->Top + 1] = 0xc000;
  // Slots added after this have no interval and are reached through the escape until the next
  // rebuild.
  m->Mark = m->Top;
  for (uint32_t i = m->Mark + 2; i <= m->Mark + 6; ++i) m->Cum[i] = 0xc000;
  // The gap between rebuilds doubles while twice its size stays within IntervalLimit, so a young
  // model adapts quickly and a settled one costs less.
  if (2 * m->Interval > m->IntervalLimit) {
    m->NextRebuild = static_cast<uint16_t>(m->IntervalLimit + m->Total);
  } else {
    m->Interval = static_cast<uint16_t>(m->Interval * 2);
    m->NextRebuild = static_cast<uint16_t>(m->Total + m->Interval);
  }
}

// The caller must make sure that Top is below Capacity.
void Voded1ModelAddSymbol(voded1_model* m, uint32_t value) {
  ++m->Top;
  m->Counts[m->Top] = static_cast<uint16_t>(m->Counts[m->Top] + 2);
  m->Total = static_cast<uint16_t>(m->Total + 2);
  // A full table can take no new symbol, so the escape gives up its share.
  if (m->Top == m->Capacity) {
    m->Total = static_cast<uint16_t>(m->Total - m->Counts[0]);
    m->Counts[0] = 0;
  }
  m->Values[m->Top] = static_cast<uint16_t>(value);
}

void Voded1ModelPrepare(voded1_model* m) {
  if (m->Total >= m->NextRebuild) {
    // Rescaling changes counts and slot order, so it has to be followed by a rebuild before the
    // next lookup.
    if (m->NextRebuild >= m->MaximumTotal) Rescale(m);
    Rebuild(m);
  }
}

namespace {

// Decodes a symbol; a new one is read uniformly over the alphabet.
bool Decode(voded1_model* m, range_decoder& d, uint32_t alphabet, uint32_t* symbol) {
  Voded1ModelPrepare(m);
  uint32_t v = d.FrequencyShift(14) + 0x8000;
  // The table is sorted: c is the number of entries 1 to mark at or below v.
  const uint16_t* cum = m->Cum;
  uint32_t c = static_cast<uint32_t>(std::upper_bound(cum + 1, cum + m->Mark + 1, v) - (cum + 1));
  uint32_t width = static_cast<uint32_t>(m->Cum[c + 1] - m->Cum[c]);
  // A zero width would set Range to 0, and Normalise would then never leave its loop.
  if (width == 0) return false;
  d.Update(m->Cum[c] - 0x8000, width, 0x4000);
  m->Counts[c] = static_cast<uint16_t>(m->Counts[c] + 1);
  m->Total = static_cast<uint16_t>(m->Total + 1);
  if (c > 0) {
    *symbol = m->Values[c];
    return true;
  }
  // The choice bit is in the stream only when slots wait above Mark; reading it otherwise would
  // put the decoder out of step.
  if (m->Mark == m->Top || d.UniformShift(1, 2) == 0) {
    if (m->Top >= m->Capacity || alphabet == 0) return false;
    uint32_t value = d.Uniform(alphabet);
    Voded1ModelAddSymbol(m, value);
    *symbol = value;
    return true;
  }
  // Picks evenly among the waiting slots: with Mark 3 and Top 5, j is 0 or 1 and the slot is 4 or
  // 5.
  uint32_t j = d.Uniform(m->Top - m->Mark);
  uint32_t slot = m->Mark + 1 + j;
  m->Counts[slot] = static_cast<uint16_t>(m->Counts[slot] + 2);
  m->Total = static_cast<uint16_t>(m->Total + 2);
  *symbol = m->Values[slot];
  return true;
}

}  // namespace

bool Voded1ParametersValid(const voded1_parameters& p) {
  // P0 packs the literal alphabet in its low 9 bits and the maximum offset above. With 200 and
  // 5000 packed, the alphabet is 200 and high is 5000 / 1024 + 1 = 5.
  uint32_t literalAlphabet = p.P0 & 0x1ff, maximumOffset = p.P0 >> 9;
  uint32_t literalCapacity = p.P1 & 0x1ff, highCapacity = (p.P1 >> 19) + 1;
  uint32_t high = (maximumOffset >> 10) + 1;
  // Only sizes beyond the state are refused: a zero alphabet or capacity belongs to a model the part
  // never uses (an empty part, a length group that never follows), and fails only when it is decoded.
  if (literalAlphabet > 256 || maximumOffset >= (1u << 18)) return false;
  if (literalCapacity > literalAlphabet || highCapacity > high) return false;
  for (int g = 0; g < 4; ++g)
    if (((p.P2 >> (8 * (3 - g))) & 0xff) > 65) return false;
  return true;
}

namespace {

// The models of one part; their tables share one block.
struct lz_state {
  // Literal models are chosen by output position modulo 4, length models by the previous length
  // symbol, and middle models by the high part of the offset.
  voded1_model Literals[4];
  voded1_model Lengths[65];
  voded1_model Middle[256];
  voded1_model Low, High;
  uint32_t LiteralAlphabet, MaximumOffset, LowAlphabet, MiddleAlphabet, HighCount;
  uint32_t Position = 0, PreviousLength = 0;
  std::unique_ptr<uint16_t[]> Storage;

  // False when the tables cannot be allocated.
  bool Create(const voded1_parameters& p) {
    LiteralAlphabet = p.P0 & 0x1ff;
    MaximumOffset = p.P0 >> 9;
    // An offset is split into 2 low bits, 8 middle bits and the rest; small maximum offsets shrink
    // the alphabets accordingly.
    LowAlphabet = MaximumOffset < 4 ? MaximumOffset + 1 : 4;
    MiddleAlphabet = (MaximumOffset >> 2) < 256 ? (MaximumOffset >> 2) + 1 : 256;
    HighCount = (MaximumOffset >> 10) + 1;
    uint32_t literalCapacity = p.P1 & 0x1ff, highCapacity = (p.P1 >> 19) + 1;
    uint32_t lengthCapacity[65];
    // Each byte of P2, highest first, serves 16 previous-length symbols; symbol 64 shares the
    // lowest byte with 48 to 63.
    for (int i = 0; i < 64; ++i) lengthCapacity[i] = (p.P2 >> (8 * (3 - i / 16))) & 0xff;
    lengthCapacity[64] = p.P2 & 0xff;
    // This sum must match the capacities passed to create below, since the models are laid end to
    // end in the block.
    size_t entries = 4 * Voded1ModelStorage(literalCapacity) + HighCount * Voded1ModelStorage(MiddleAlphabet) +
                     Voded1ModelStorage(LowAlphabet) + Voded1ModelStorage(highCapacity);
    for (uint32_t c : lengthCapacity) entries += Voded1ModelStorage(c);
    Storage.reset(new (std::nothrow) uint16_t[entries]);
    if (!Storage) return false;
    uint16_t* at = Storage.get();
    auto create = [&at](voded1_model* m, uint32_t alphabet, uint32_t capacity) {
      Voded1ModelCreate(m, alphabet, capacity, at);
      at += Voded1ModelStorage(capacity);
    };
    for (auto& m : Literals) create(&m, LiteralAlphabet - 1, literalCapacity);
    for (int i = 0; i < 65; ++i) create(&Lengths[i], 64, lengthCapacity[i]);
    // Only the first HighCount middle models get tables, so a decoded high part must be checked
    // against HighCount before it is used as an index.
    for (uint32_t i = 0; i < HighCount; ++i) create(&Middle[i], MiddleAlphabet - 1, MiddleAlphabet);
    create(&Low, LowAlphabet - 1, LowAlphabet);
    create(&High, HighCount - 1, highCapacity);
    return true;
  }
};

// Symbol 0 stands for a literal and is not passed here. Symbols 1 to 60 mean lengths 2 to 61, and
// 61 to 64 mean 128, 192, 256 and 512.
uint32_t MatchLength(uint32_t s) {
  static const uint32_t longLengths[4] = {128, 192, 256, 512};
  return s < 61 ? s + 1 : longLengths[s - 61];
}

}  // namespace

bool Voded1Decompress(bool byteReversed, uint32_t storedSize, void* stored, uint32_t first16Bit, uint32_t first8Bit,
                      uint32_t expandedSize, void* destination) {
  // The ends are cumulative output offsets, not part sizes.
  uint32_t ends[3] = {first16Bit, first8Bit, expandedSize};
  return Voded1DecompressParts(byteReversed, storedSize, stored, 3, ends, destination);
}

bool Voded1DecompressOnePart(bool byteReversed, uint32_t storedSize, void* stored, uint32_t expandedSize,
                             void* destination) {
  return Voded1DecompressParts(byteReversed, storedSize, stored, 1, &expandedSize, destination);
}

bool Voded1DecompressParts(bool byteReversed, uint32_t storedSize, void* stored, int32_t partCount,
                           const uint32_t* ends, void* destination) {
  uint32_t header = 12u * static_cast<uint32_t>(partCount);
  if (storedSize < header) return false;
  uint8_t* in = static_cast<uint8_t*>(stored);
  // The stored block carries four spare bytes; the stream's last word is completed with zeros.
  uint32_t rounded = (storedSize + 3) & ~3u;
  // Writes up to three bytes behind the stored data: a size of 13 is padded to 16.
  std::memset(in + storedSize, 0, rounded - storedSize);
  std::vector<voded1_parameters> parameters(static_cast<size_t>(partCount));
  for (int32_t i = 0; i < partCount; ++i) {
    uint32_t w[3];
    std::memcpy(w, in + 12 * i, 12);
    if (byteReversed)
      for (uint32_t& x : w) x = Swap32(x);
    parameters[i] = {w[0], w[1], w[2]};
    if (!Voded1ParametersValid(parameters[i])) {
      ANIM_ERROR(CompressorLogMessage, "Voded1 section parameters are out of range");
      return false;
    }
  }
  // One decoder runs through all parts, so a part's stream has no start of its own.
  range_decoder d;
  d.Start(in + header, in + rounded);
  uint8_t* out = static_cast<uint8_t*>(destination);
  uint32_t produced = 0;
  uint32_t total = ends[partCount - 1];
  for (int32_t part = 0; part < partCount; ++part) {
    if (ends[part] > total) return false;
    // Each part begins with fresh models and Position 0. A part whose end is not beyond produced
    // decodes nothing.
    std::unique_ptr<lz_state> lz(new (std::nothrow) lz_state);
    if (!lz || !lz->Create(parameters[part])) {
      ANIM_ERROR(CompressorLogMessage, "Voded1Decompress unable to alloc %d bytes", 470384);
      return false;
    }
    while (produced < ends[part]) {
      uint32_t s = 0;
      // The symbol becomes the index into 65 length models for the next step, so larger values are
      // refused.
      if (!Decode(&lz->Lengths[lz->PreviousLength], d, 65, &s) || s > 64) return false;
      lz->PreviousLength = s;
      if (s > 0) {
        uint32_t length = MatchLength(s);
        // Limits the offset alphabets to what the part has produced so far; with a reach of 100
        // the middle part has 100 / 4 + 1 = 26 values.
        uint32_t reach = lz->MaximumOffset < lz->Position ? lz->MaximumOffset : lz->Position;
        uint32_t low = 0, high = 0, middle = 0;
        if (!Decode(&lz->Low, d, lz->LowAlphabet, &low)) return false;
        // The high part is decoded before the middle one because it selects the middle model.
        if (!Decode(&lz->High, d, (reach >> 10) + 1, &high) || high >= lz->HighCount) return false;
        if (!Decode(&lz->Middle[high], d, reach < 1024 ? (reach >> 2) + 1 : 256, &middle)) return false;
        // High 1, middle 3 and low 2 give 1024 + 12 + 2 + 1 = 1039; the added 1 makes the shortest
        // distance 1.
        uint32_t distance = high * 1024 + middle * 4 + low + 1;
        if (!CopyMatch(out, produced, total, distance, length)) return false;
        produced += length;
        lz->Position += length;
      } else {
        uint32_t literal = 0;
        if (!Decode(&lz->Literals[produced & 3], d, lz->LiteralAlphabet, &literal) || produced >= total) return false;
        out[produced++] = static_cast<uint8_t>(literal);
        lz->Position += 1;
      }
    }
  }
  return true;
}

}  // namespace animation
