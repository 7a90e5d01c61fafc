/*
 * Encodes bytes as a Zodev0 stream for tests. A list of steps, literals and matches, is turned
 * into symbols; an adaptive model gives a symbol its share of the code range, and a 31-bit
 * arithmetic encoder narrows its interval to that share and emits bits. Models start afresh in
 * each part, while one encoder runs through the parts and is finished once at the end. The output
 * is a 12-byte parameter triple per part, followed by the stream's words.
 */
#include "animation/tests/Zodev0Encoder.h"

#include <cstring>

#include "animation/Zodev0.h"

namespace animation::fixture {

namespace {

constexpr uint32_t Mask = 0x7fffffffu;
constexpr uint32_t Bit30 = 1u << 30;
constexpr uint32_t Bit29 = 1u << 29;

struct arithmetic_encoder {
  uint32_t Low = 0, High = Mask, Pending = 0;
  std::vector<uint8_t> Bits;  // in reading order

  void Emit(uint32_t bit) {
    Bits.push_back(static_cast<uint8_t>(bit));
    // The held-back bits are the opposite of the one that settles them.
    for (; Pending; --Pending) Bits.push_back(static_cast<uint8_t>(!bit));
  }
  void Encode(uint32_t c, uint32_t f, uint32_t t) {
    uint64_t range = static_cast<uint64_t>(High) - Low + 1;
    // High comes first because both formulas need the old Low. With the full range, c = 0, f = 1
    // and t = 4, High becomes 2^29 - 1 and the loop below emits two zero bits.
    High = static_cast<uint32_t>(Low + (static_cast<uint64_t>(c) + f) * range / t - 1) & Mask;
    Low = static_cast<uint32_t>(Low + static_cast<uint64_t>(c) * range / t) & Mask;
    while ((Low & Bit30) == (High & Bit30)) {
      Emit((Low & Bit30) ? 1 : 0);
      Low = (Low << 1) & Mask;
      High = ((High << 1) | 1) & Mask;
    }
    // The interval lies in the middle half and straddles the centre, so the next bit is still
    // open; it is counted as pending and the interval is doubled about the centre.
    while ((Low & Bit29) && !(High & Bit29)) {
      ++Pending;
      Low = ((Low - Bit29) << 1) & Mask;
      High = (((High - Bit29) << 1) | 1) & Mask;
    }
  }
  std::vector<uint8_t> Finish() {
    // A bit followed by its opposite picks a quarter of the range that lies wholly inside the
    // interval, whatever bits follow.
    ++Pending;
    Emit((Low & Bit29) ? 1 : 0);
    // The decoder's first word holds 31 bits of the code in reversed order, then the stream goes on
    // least significant bit first.
    std::vector<uint32_t> words((Bits.size() + 31) / 32 + 2, 0);
    uint32_t first = 0;
    for (size_t i = 0; i < Bits.size(); ++i) {
      if (!Bits[i]) continue;
      if (i < 31)
        first |= 1u << i;
      else
        words[i / 32] |= 1u << (i % 32);
    }
    words[0] |= first;
    std::vector<uint8_t> out(words.size() * 4);
    std::memcpy(out.data(), words.data(), out.size());
    return out;
  }
};

void EncodeSymbol(zodev0_model* m, arithmetic_encoder& e, uint32_t alphabet, uint32_t x) {
  if (m->Total >= 0x4000) Zodev0ModelRescale(m);
  uint32_t sum = 0;
  for (uint32_t j = 1; j <= m->Top; ++j) {
    sum += m->Counts[j - 1];
    if (m->Values[j] == x) {
      e.Encode(sum, m->Counts[j], m->Total);
      Zodev0ModelAdd(m, j, 1);
      return;
    }
  }
  // An unseen symbol is sent as the escape in slot 0, then as a plain value out of the alphabet.
  e.Encode(0, m->Counts[0], m->Total);
  Zodev0ModelAdd(m, 0, 1);
  ++m->Top;
  Zodev0ModelAdd(m, m->Top, 2);
  // A full model needs no escape, so that count drops to 0; the capacity must therefore cover the
  // distinct symbols coded.
  if (m->Top == m->Capacity) Zodev0ModelAdd(m, 0, -static_cast<int32_t>(m->Counts[0]));
  e.Encode(x, 1, alphabet);
  m->Values[m->Top] = static_cast<uint16_t>(x);
}

}  // namespace

std::vector<uint8_t> EncodeZodev0Literals(const uint8_t* data, const std::vector<uint32_t>& ends,
                                          bool byteReversed) {
  uint32_t total = ends.empty() ? 0 : ends.back();
  return EncodeZodev0Steps(data, ends, std::vector<lz_step>(total, lz_step{0, 0}), 0, byteReversed);
}

std::vector<uint8_t> EncodeZodev0Steps(const uint8_t* data, const std::vector<uint32_t>& ends,
                                       const std::vector<lz_step>& steps, uint32_t maximumOffset,
                                       bool byteReversed) {
  bool matches = false;
  for (const lz_step& s : steps) matches = matches || s.Length > 0;
  uint32_t lowAlphabet = maximumOffset < 4 ? maximumOffset : 4;
  uint32_t highCapacity = matches ? (maximumOffset >> 2) + 1 : 0;
  uint32_t lengthCapacity = matches ? 65 : 1;
  const uint32_t p[3] = {256 | (maximumOffset << 9), 256 | (highCapacity << 9), lengthCapacity * 0x01010101u};
  std::vector<uint8_t> out;
  for (size_t part = 0; part < ends.size(); ++part) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + 12);
  }
  arithmetic_encoder e;
  uint32_t produced = 0;
  size_t step = 0;
  for (uint32_t end : ends) {
    zodev0_model literal, lengths[65], low, high;
    std::vector<uint16_t> storage(Zodev0ModelStorage(256) + 65 * Zodev0ModelStorage(lengthCapacity) +
                                  Zodev0ModelStorage(lowAlphabet) + Zodev0ModelStorage(highCapacity));
    uint16_t* at = storage.data();
    auto create = [&at](zodev0_model* m, uint32_t capacity) {
      Zodev0ModelCreate(m, capacity, at);
      at += Zodev0ModelStorage(capacity);
    };
    create(&literal, 256);
    for (auto& m : lengths) create(&m, lengthCapacity);
    create(&low, lowAlphabet);
    create(&high, highCapacity);
    // Matches reach back within the current part, so position restarts with it.
    uint32_t position = 0, previous = 0;
    while (produced < end && step < steps.size()) {
      const lz_step& s = steps[step++];
      uint32_t symbol = LzLengthSymbol(s.Length);
      EncodeSymbol(&lengths[previous], e, 65, symbol);
      previous = symbol;
      if (symbol == 0) {
        EncodeSymbol(&literal, e, 256, data[produced]);
        ++produced;
        ++position;
        continue;
      }
      uint32_t reach = maximumOffset < position ? maximumOffset : position;
      // At position 10 with a larger maximum, reach is 10 and the high alphabet 3; distance 7
      // gives d = 6, sent as low 2 and high 1.
      uint32_t d = s.Distance - 1;
      EncodeSymbol(&low, e, lowAlphabet, d & 3);
      EncodeSymbol(&high, e, (reach >> 2) + 1, d >> 2);
      produced += s.Length;
      position += s.Length;
    }
  }
  std::vector<uint8_t> stream = e.Finish();
  out.insert(out.end(), stream.begin(), stream.end());
  if (byteReversed) ReverseBytes32(out.size(), out.data());
  return out;
}

}  // namespace animation::fixture
