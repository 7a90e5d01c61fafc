// The Voded1 compressor: literals only, with the range coder the decoder reads.
#include <cstring>
#include <vector>

#include "animation/Voded1.h"

namespace animation {

namespace {

// Low keeps 31 bits and leaves bit 31 free for a carry; Normalise holds Range above EncoderBottom
// before a symbol is coded.
constexpr uint32_t EncoderTop = 1u << 31;
constexpr uint32_t EncoderBottom = 1u << 23;

struct range_encoder {
  uint32_t Low = 0, Range = EncoderTop, Help = 0;
  uint8_t Buffer = 0;
  bool Started = false;  // the coder's initial byte is not part of the stream
  std::vector<uint8_t> Out;

  // The first byte to arrive is the initial Buffer of 0, which is dropped. The interval starts as
  // 0 to EncoderTop, so no carry can reach that byte.
  void Put(uint8_t b) {
    if (Started) Out.push_back(b);
    Started = true;
  }

  // The top byte of Low can still change through a later carry, so it waits in Buffer, and 0xff
  // bytes after it are only counted in Help. With Buffer 0x12 and Help 2, a carry puts out 13 00
  // 00, and a next byte below 0xff without a carry puts out 12 ff ff.
  void ShiftOut() {
    if (Low < (0xffu << 23)) {
      Put(Buffer);
      for (; Help; --Help) Out.push_back(0xff);
      Buffer = static_cast<uint8_t>(Low >> 23);
    } else if (Low & EncoderTop) {
      Put(static_cast<uint8_t>(Buffer + 1));
      for (; Help; --Help) Out.push_back(0);
      Buffer = static_cast<uint8_t>(Low >> 23);
    } else {
      ++Help;
    }
    Low = (Low << 8) & (EncoderTop - 1);
  }
  void Normalise() {
    // The width given to Encode must not be 0: a Range of 0 stays 0 under the shift and this loop
    // would not end.
    while (Range <= EncoderBottom) {
      ShiftOut();
      Range <<= 8;
    }
  }
  void Encode(uint32_t step, uint32_t low, uint32_t width, uint32_t total) {
    uint32_t t = step * low;
    Low += t;
    // The topmost symbol also takes what the division left over. With Range 10000000 and total 3
    // the step is 3333333, and the third value gets 3333334.
    if (low + width < total)
      Range = step * width;
    else
      Range -= t;
  }
  void FrequencyShift(int k, uint32_t low, uint32_t width) {
    Normalise();
    Encode(Range >> k, low, width, 1u << k);
  }
  void Uniform(uint32_t n, uint32_t v) {
    Normalise();
    Encode(Range / n, v, 1, n);
  }
  void UniformShift(int k, uint32_t n, uint32_t v) {
    Normalise();
    Encode(Range >> k, v, 1, n);
  }
  std::vector<uint8_t> Finish() {
    Normalise();
    // Four shifts empty the 31 bits of Low; the fifth finds it 0 and so releases the held byte and
    // any counted 0xff bytes.
    for (int i = 0; i < 5; ++i) ShiftOut();
    Put(Buffer);
    for (; Help; --Help) Out.push_back(0xff);
    for (int i = 0; i < 4; ++i) Out.push_back(0);
    return Out;
  }
};

// Slots up to Mark are coded by their share in Cum. Later slots have no share yet and go as the
// escape, a flag of 1 and an index: with Mark 3 and Top 5, slot 5 is index 1 of 2. A symbol
// without a slot goes as the escape and its plain value, then gets a slot.
void EncodeSymbol(voded1_model* m, range_encoder& e, uint32_t alphabet, uint32_t x) {
  Voded1ModelPrepare(m);
  for (uint32_t c = 1; c <= m->Mark; ++c) {
    if (m->Values[c] == x) {
      e.FrequencyShift(14, m->Cum[c] - 0x8000u, static_cast<uint32_t>(m->Cum[c + 1] - m->Cum[c]));
      ++m->Counts[c];
      ++m->Total;
      return;
    }
  }
  e.FrequencyShift(14, 0, static_cast<uint32_t>(m->Cum[1] - m->Cum[0]));
  ++m->Counts[0];
  ++m->Total;
  for (uint32_t slot = m->Mark + 1; slot <= m->Top; ++slot) {
    if (m->Values[slot] == x) {
      e.UniformShift(1, 2, 1);
      e.Uniform(m->Top - m->Mark, slot - m->Mark - 1);
      m->Counts[slot] = static_cast<uint16_t>(m->Counts[slot] + 2);
      m->Total = static_cast<uint16_t>(m->Total + 2);
      return;
    }
  }
  // With no slots above Mark there is nothing to tell apart, so the flag is left out.
  if (m->Mark != m->Top) e.UniformShift(1, 2, 0);
  e.Uniform(alphabet, x);
  Voded1ModelAddSymbol(m, x);
}

}  // namespace

std::vector<uint8_t> Voded1CompressLiterals(const uint8_t* data, const std::vector<uint32_t>& ends,
                                            bool byteReversed) {
  uint32_t total = ends.empty() ? 0 : ends.back();
  return Voded1CompressSteps(data, ends, std::vector<lz_step>(total, lz_step{0, 0}), 0, byteReversed);
}

std::vector<uint8_t> Voded1CompressSteps(const uint8_t* data, const std::vector<uint32_t>& ends,
                                         const std::vector<lz_step>& steps, uint32_t maximumOffset,
                                         bool byteReversed) {
  // Literal alphabet and capacity 256. Without matches one length symbol (capacity 1 in every length
  // model); with them every length symbol, and offset models sized to the maximum offset.
  bool matches = false;
  for (const lz_step& s : steps) matches = matches || s.Length > 0;
  // The distance less one is split into its low 2 bits, 8 middle bits and the rest. A maximum
  // offset of 5000 gives alphabets of 4, 256 and 5.
  uint32_t lowAlphabet = maximumOffset < 4 ? maximumOffset + 1 : 4;
  uint32_t middleAlphabet = (maximumOffset >> 2) < 256 ? (maximumOffset >> 2) + 1 : 256;
  uint32_t highCount = (maximumOffset >> 10) + 1;
  uint32_t lengthCapacity = matches ? 65 : 1;
  const uint32_t p[3] = {256 | (maximumOffset << 9), 256 | ((highCount - 1) << 19),
                         lengthCapacity * 0x01010101u};
  std::vector<uint8_t> out;
  for (size_t part = 0; part < ends.size(); ++part)
    for (uint32_t w : p) {
      uint32_t v = byteReversed ? Swap32(w) : w;
      const uint8_t* b = reinterpret_cast<const uint8_t*>(&v);
      out.insert(out.end(), b, b + 4);
    }
  range_encoder e;
  uint32_t produced = 0;
  size_t step = 0;
  for (uint32_t end : ends) {
    // Models and position start afresh for each part, while the coder, the step index and the
    // literal context run on through all of them.
    voded1_model literals[4], lengths[65], low, high;
    std::vector<voded1_model> middle(highCount);
    std::vector<uint16_t> storage(4 * Voded1ModelStorage(256) + 65 * Voded1ModelStorage(lengthCapacity) +
                                  highCount * Voded1ModelStorage(middleAlphabet) +
                                  Voded1ModelStorage(lowAlphabet) + Voded1ModelStorage(highCount));
    uint16_t* at = storage.data();
    auto create = [&at](voded1_model* m, uint32_t alphabet, uint32_t capacity) {
      Voded1ModelCreate(m, alphabet, capacity, at);
      at += Voded1ModelStorage(capacity);
    };
    for (auto& m : literals) create(&m, 255, 256);
    for (auto& m : lengths) create(&m, 64, lengthCapacity);
    for (auto& m : middle) create(&m, middleAlphabet - 1, middleAlphabet);
    create(&low, lowAlphabet - 1, lowAlphabet);
    create(&high, highCount - 1, highCount);
    uint32_t position = 0, previous = 0;
    while (produced < end && step < steps.size()) {
      const lz_step& s = steps[step++];
      uint32_t symbol = LzLengthSymbol(s.Length);
      EncodeSymbol(&lengths[previous], e, 65, symbol);
      previous = symbol;
      if (symbol == 0) {
        EncodeSymbol(&literals[produced & 3], e, 256, data[produced]);
        ++produced;
        ++position;
        continue;
      }
      uint32_t reach = maximumOffset < position ? maximumOffset : position;
      uint32_t d = s.Distance - 1;
      EncodeSymbol(&low, e, lowAlphabet, d & 3);
      // High goes out before middle because it picks the middle model. A d of 4999 splits into low
      // 3, high 4 and middle 225.
      EncodeSymbol(&high, e, (reach >> 10) + 1, d >> 10);
      EncodeSymbol(&middle[d >> 10], e, reach < 1024 ? (reach >> 2) + 1 : 256, (d >> 2) & 0xff);
      produced += s.Length;
      position += s.Length;
    }
  }
  std::vector<uint8_t> stream = e.Finish();
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

}  // namespace animation
