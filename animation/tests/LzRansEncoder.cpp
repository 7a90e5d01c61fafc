#include "animation/tests/LzRansEncoder.h"

#include <cstring>

#include "animation/LzRans.h"

namespace animation::fixture {

namespace {

void PutWord(std::vector<uint8_t>& out, uint32_t w) {
  out.push_back(static_cast<uint8_t>(w));
  out.push_back(static_cast<uint8_t>(w >> 8));
}

// Adaptive model mirroring the decoder's, for the encoder's forward pass.
template <int N, int Shift>
struct model {
  rans_model<N, Shift> M;
  model() {
    for (int i = 0; i <= N; ++i)
      M.Cum[i] = static_cast<uint16_t>(N == 300 ? (i < 264 ? i * 32732 / 264 : i + 32468) : i * 32768 / N);
    for (int i = 0; i < N; ++i) M.Counts[i] = 1;
    M.Countdown = 1024;
  }
  // Interval of t at this point, then the update the decoder makes.
  void Use(int t, uint32_t& start, uint32_t& frequency) {
    start = M.Cum[t];
    frequency = static_cast<uint32_t>(M.Cum[t + 1] - M.Cum[t]);
    M.Counts[t] = static_cast<uint16_t>(M.Counts[t] + 31);
    if (--M.Countdown == 0) {
      M.Countdown = 1024;
      M.Counts[t] = static_cast<uint16_t>(M.Counts[t] + (N == 300 ? 725 : N == 40 ? 985 : 1004));
      int32_t sum = 0;
      for (int i = 0; i < N; ++i) {
        sum += M.Counts[i];
        M.Counts[i] = 1;
        int32_t next = M.Cum[i + 1];
        M.Cum[i + 1] = static_cast<uint16_t>(next + ((sum - next) >> 1));
      }
    }
  }
};

// One coding step of the decoder, recorded in decode order.
struct op {
  enum kind_t { Symbol, Raw, Word } Kind;
  int State;  // physical state 0 or 1
  uint32_t Start, Frequency;  // symbols
  int Bits;                   // raw
  uint32_t Value;             // raw bits or the raw word
};

struct block_encoder {
  model<300, 6> LiteralLength[4];
  model<40, 9> OffsetSlot[4];
  model<21, 9> BitCount;
  uint32_t Recent[8];
  uint32_t Permutation;
  uint32_t LastOffset = 1;
  int Current = 0;  // physical state that is A
  std::vector<op> Ops;

  block_encoder() {
    for (uint32_t& r : Recent) r = 1;
    Permutation = 0;
    for (uint32_t p = 0; p < 8; ++p) Permutation |= p << (3 * p);
  }
  template <typename M>
  void Symbol(M& m, int t, bool swap = true) {
    op o{op::Symbol, Current, 0, 0, 0, 0};
    m.Use(t, o.Start, o.Frequency);
    Ops.push_back(o);
    if (swap) Current ^= 1;
  }
  void Raw(int bits, uint32_t value, int state, bool swap) {
    Ops.push_back({op::Raw, state, 0, 0, bits, value});
    if (swap) Current ^= 1;
  }
};

// Encodes the recorded steps backwards so that both states end at 0x10000; false when the header cannot
// carry the final states (the caller then stores the block).
bool FinishBlock(const block_encoder& e, int firstState, std::vector<uint8_t>& out) {
  uint64_t x[2] = {0x10000, 0x10000};
  std::vector<uint32_t> words;
  for (size_t i = e.Ops.size(); i-- > 0;) {
    const op& o = e.Ops[i];
    uint64_t& s = x[o.State];
    if (o.Kind == op::Word) {
      words.push_back(o.Value);
      continue;
    }
    if (o.Kind == op::Symbol) {
      if (s >= (static_cast<uint64_t>(o.Frequency) << 17)) {
        words.push_back(static_cast<uint32_t>(s & 0xffff));
        s >>= 16;
      }
      s = ((s / o.Frequency) << 15) + s % o.Frequency + o.Start;
    } else {
      if (s >= (1ull << (32 - o.Bits))) {
        words.push_back(static_cast<uint32_t>(s & 0xffff));
        s >>= 16;
      }
      s = (s << o.Bits) | o.Value;
    }
  }
  uint32_t a = static_cast<uint32_t>(x[firstState]), b = static_cast<uint32_t>(x[firstState ^ 1]);
  int n = 31;
  while (!(b >> n)) --n;
  if (n < 16) return false;
  uint32_t k = static_cast<uint32_t>(n - 16);
  uint32_t middle = (b >> 16) & ((1u << k) - 1);
  // The first header word must not be 0, which would mark a stored block: the packed value v keeps
  // at least 2^16.
  std::vector<uint32_t> header;
  uint64_t a64 = a;
  if (a64 < (1ull << (28 - k))) {
    uint32_t x0 = (a << k) | middle;  // read without a third word, A whole
    uint32_t v = (x0 << 4) | k;
    header = {v >> 16, v & 0xffff};
  } else if (a64 < (1ull << (32 - k))) {
    uint32_t x1 = (a << k) | middle;  // the third word completes X
    uint32_t v = ((x1 >> 16) << 4) | k;
    header = {v >> 16, v & 0xffff, x1 & 0xffff};
  } else if (k <= 12) {
    uint32_t x0 = ((a >> 16) << k) | middle;  // A's low half follows as its own word
    uint32_t v = (x0 << 4) | k;
    header = {v >> 16, v & 0xffff, a & 0xffff};
  } else {
    return false;
  }
  header.push_back(b & 0xffff);
  for (uint32_t w : header) PutWord(out, w);
  for (size_t i = words.size(); i-- > 0;) PutWord(out, words[i]);
  return true;
}

void StoreBlock(const uint8_t* data, size_t n, std::vector<uint8_t>& out) {
  PutWord(out, 0);
  out.insert(out.end(), data, data + n);
  if (n & 1) out.push_back(0);
}

}  // namespace

std::vector<uint8_t> EncodeLzRansStored(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out;
  PutWord(out, LzRansMagic);
  for (size_t at = 0; at < size; at += 65536) StoreBlock(data + at, size - at < 65536 ? size - at : 65536, out);
  return out;
}

namespace {

// Positions of earlier 4-byte strings by hash, newest first, within a window.
struct match_finder {
  static constexpr int kHashBits = 16;
  static constexpr int kChainSteps = 128;
  const uint8_t* Data;
  size_t Size, Window;
  size_t Inserted = 0;  // positions below this are in the chains
  std::vector<int64_t> Head, Previous;

  match_finder(const uint8_t* data, size_t size, size_t window)
      : Data(data), Size(size), Window(window), Head(window ? size_t(1) << kHashBits : 0, -1),
        Previous(window, -1) {}
  uint32_t Hash(size_t at) const {
    uint32_t v;
    std::memcpy(&v, Data + at, 4);
    return (v * 2654435761u) >> (32 - kHashBits);
  }
  void InsertUpTo(size_t end) {
    for (; Inserted < end && Inserted + 4 <= Size; ++Inserted) {
      uint32_t h = Hash(Inserted);
      Previous[Inserted % Window] = Head[h];
      Head[h] = static_cast<int64_t>(Inserted);
    }
  }
  // Calls visit(offset) for candidate offsets of position q, nearest first.
  template <typename F>
  void Candidates(size_t q, F&& visit) {
    if (!Window || q + 4 > Size) return;
    InsertUpTo(q);
    int64_t at = Head[Hash(q)];
    for (int steps = 0; at >= 0 && steps < kChainSteps; ++steps) {
      size_t offset = q - static_cast<size_t>(at);
      if (offset > Window) break;
      visit(offset);
      int64_t next = Previous[static_cast<size_t>(at) % Window];
      if (next >= at) break;
      at = next;
    }
  }
};

}  // namespace

std::vector<uint8_t> EncodeLzRans(const uint8_t* data, size_t size, size_t window) {
  match_finder finder(data, size, window);
  std::vector<uint8_t> out;
  PutWord(out, LzRansMagic);
  block_encoder e;  // models and offsets carry over from block to block
  for (size_t blockStart = 0; blockStart < size;) {
    size_t limit = (blockStart / 65536 + 1) * 65536;
    if (limit > size) limit = size;
    block_encoder saved = e;
    e.Ops.clear();
    int firstState = e.Current;
    size_t q = blockStart;
    if (q == 0) {
      e.Raw(8, data[0], e.Current, true);
      ++q;
    }
    while (q < limit) {
      // Longest match among the recent offsets and a short backwards search, within the block, leaving
      // the decoder its 8 bytes of slack.
      size_t bestLength = 0, bestOffset = 0;
      auto measure = [&](size_t offset) {
        size_t length = 0;
        while (q + length < limit && data[q + length] == data[q + length - offset] && length < 8000) ++length;
        return length;
      };
      for (size_t offset = 1; offset <= 64 && offset <= q; ++offset) {
        size_t length = measure(offset);
        if (length > bestLength) {
          bestLength = length;
          bestOffset = offset;
        }
      }
      finder.Candidates(q, [&](size_t offset) {
        if (offset <= 64) return;
        size_t length = measure(offset);
        if (length > bestLength) {
          bestLength = length;
          bestOffset = offset;
        }
      });
      for (uint32_t r : e.Recent) {
        if (r <= q) {
          size_t length = measure(r);
          if (length >= bestLength && length > 0) {
            bestLength = length;
            bestOffset = r;
          }
        }
      }
      while (bestLength >= 2 && ((bestLength + 7) & ~size_t(7)) > size - q) --bestLength;
      int slot = static_cast<int>(q & 3);
      if (bestLength < 2) {
        uint8_t reference = data[q - e.LastOffset];
        e.Symbol(e.LiteralLength[slot], static_cast<uint8_t>(data[q] - reference));
        ++q;
        continue;
      }
      if (bestLength <= 33) {
        e.Symbol(e.LiteralLength[slot], static_cast<int>(bestLength) + 254);
      } else {
        int c = 1;
        while ((1u << (c + 1)) <= bestLength - 32 && c < 12) ++c;
        if (bestLength - 32 >= (2u << c)) bestLength = 32 + (2u << c) - 1;
        e.Symbol(e.LiteralLength[slot], 287 + c);
        e.Raw(c, static_cast<uint32_t>(bestLength - 32 - (1u << c)), e.Current, true);
      }
      int position = -1;
      for (int p = 0; p < 8; ++p)
        if (e.Recent[(e.Permutation >> (3 * p)) & 7] == bestOffset) {
          position = p;
          break;
        }
      if (position >= 0) {
        e.Symbol(e.OffsetSlot[slot], position);
        uint32_t chosen = (e.Permutation >> (3 * position)) & 7;
        uint32_t below = e.Permutation & ((1u << (3 * position)) - 1);
        uint32_t above = position < 7 ? e.Permutation & ~((1u << (3 * (position + 1))) - 1) : 0;
        e.Permutation = (above | (below << 3) | chosen) & 0xFFFFFF;
      } else {
        size_t m = (bestOffset - 1) / 32;
        int s = static_cast<int>((bestOffset - 1) % 32) + 8;
        int b = 0;
        while ((2ull << b) <= m + 1) ++b;
        uint64_t extra = m + 1 - (1ull << b);
        e.Symbol(e.OffsetSlot[slot], s);
        e.Symbol(e.BitCount, b, false);
        int low = b % 16;
        uint32_t rawBits = static_cast<uint32_t>(b >= 16 ? extra >> 16 : extra) & ((1u << low) - 1);
        e.Raw(low, rawBits, e.Current ^ 1, false);
        if (b >= 16) e.Ops.push_back({op::Word, 0, 0, 0, 0, static_cast<uint32_t>(extra & 0xffff)});
        uint32_t slot6 = (e.Permutation >> 18) & 7, slot7 = (e.Permutation >> 21) & 7;
        e.Recent[slot7] = e.Recent[slot6];
        e.Recent[slot6] = static_cast<uint32_t>(bestOffset);
      }
      e.LastOffset = static_cast<uint32_t>(bestOffset);
      q += bestLength;
    }
    std::vector<uint8_t> block;
    if (FinishBlock(e, firstState, block)) {
      out.insert(out.end(), block.begin(), block.end());
    } else {
      // The decoder's models only move in compressed blocks: a stored block leaves them as they were.
      e = saved;
      e.Ops.clear();
      StoreBlock(data + blockStart, q - blockStart, out);
    }
    blockStart = q;
  }
  return out;
}

}  // namespace animation::fixture
