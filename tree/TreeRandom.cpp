/*
 * Generates the kit's uniform and normal draws from one process-wide stream, plus an independent
 * per-thread stream for flares. A raw step advances the seed; a shared draw uses one step to
 * choose a table slot and a second to refill it. The density samplers reject and redraw, so one
 * call may consume a varying number of shared draws and shift what later callers receive. The
 * stream must be seeded before the first draw, which building a CRandom ensures.
 */
#include "tree/TreeRandom.h"

#include <cmath>
#include <ctime>
#include <stdexcept>

// Holds an integer value; 0 marks a stream that has not been seeded.
double Random::s_dSeed = 0.0;
float Random::s_afTable[128];

namespace {

constexpr float kTwoToMinus31 = 4.6566128730773926e-10f;
// Set by CRandom and cleared by ResetState. Seeding directly through Random leaves it false, so
// the next CRandom built seeds again from the clock.
bool g_bSeeded = false;
int64_t DefaultClock() { return static_cast<int64_t>(std::time(nullptr)); }
CRandom::ClockFn g_pClock = DefaultClock;
thread_local uint32_t t_uFlareState = 1;

}  // namespace

int32_t Random::RawStep() {
  const int32_t i = static_cast<int32_t>(s_dSeed);
  const int32_t hi = i / 127773;
  // Computes 16807 x i modulo 2^31 - 1 without 64-bit arithmetic. The products wrap as unsigned,
  // yet their difference fits a signed 32-bit value; a result of 0 or less needs the modulus added
  // once. From 1 the steps give 16807, then 282475249.
  int32_t next = static_cast<int32_t>(16807u * static_cast<uint32_t>(i) - static_cast<uint32_t>(hi) * 2147483647u);
  if (next <= 0) next += 2147483647;
  s_dSeed = next;
  return next;
}

// Fills the whole shuffle table with 128 raw steps, so the first draw already has a value in
// whichever slot it picks.
int32_t Random::Seed(int32_t start) {
  s_dSeed = start;
  int32_t last = 0;
  for (float& entry : s_afTable) {
    last = RawStep();
    entry = static_cast<float>(last) * kTwoToMinus31;
  }
  return last;
}

int32_t Random::Set(double s) {
  // Written as a negation so that NaN is refused too.
  if (!(s > 0.0 && s < 1.0)) throw std::logic_error("Newran: seed out of range");
  return Seed(static_cast<int32_t>(s * 2147483648.0));
}

int32_t Random::SetInteger(int32_t n) { return Seed(n); }

void Random::ResetState() {
  s_dSeed = 0.0;
  for (float& entry : s_afTable) entry = 0.0f;
  g_bSeeded = false;
}

float Random::NextShared() {
  if (s_dSeed == 0.0) throw std::logic_error("Random number generator not initialised");
  // The raw value scaled to [0, 1] chooses the slot: 1073741824 gives 0.5 and slot 64.
  const int32_t r1 = RawStep();
  int j = static_cast<int>(static_cast<float>(r1) * kTwoToMinus31 * 128.0f);
  // Raw values from 2147483584 up round to 2^31 in single precision; the last slot takes them.
  if (j > 127) j = 127;
  // The old entry must be read before the refill overwrites it.
  const float result = s_afTable[j];
  s_afTable[j] = static_cast<float>(RawStep()) * kTwoToMinus31;
  return result;
}

float Random::Next() { return NextShared(); }
const char* Random::Name() const { return "Random"; }
float Random::Density(float) const { return 0.0f; }
RandomMoment Random::Mean() const { return {0.5, 0}; }
RandomMoment Random::Variance() const { return {static_cast<double>(1.0f / 12.0f), 0}; }
Random& Random::Combine(const Random&) { throw std::logic_error("Newran: illegal combination"); }

const char* Uniform::Name() const { return "Uniform"; }
float Uniform::Density(float x) const { return (x >= 0.0f && x <= 1.0f) ? 1.0f : 0.0f; }

PosGen::~PosGen() {
  if (m_bOwnsTables) {
    delete[] m_afTx;
    delete[] m_afTy;
  }
}

const char* PosGen::Name() const { return "PosGen"; }

void PosGen::Build(bool symmetric) {
  if (!m_afTx) {
    m_afTx = new float[60]();
    m_afTy = new float[60]();
    m_bOwnsTables = true;
  }
  float x = 0.0f;
  for (int i = 0;;) {
    m_afTx[i] = x;
    m_afTy[i] = Density(x);
    if (m_afTy[i] <= 0.0f) {
      if (i < 50) throw std::runtime_error("Newran: area too small");
      m_fNx = static_cast<float>(symmetric ? 2 * i : i);
      m_bNotReady = false;
      return;
    }
    x += (symmetric ? 0.01f : 0.02f) / m_afTy[i];
    if (++i > 59) throw std::runtime_error("Newran: area too large");
  }
}

float PosGen::Next() {
  if (m_bNotReady) Build(false);
  for (;;) {
    const float u1 = NextShared();
    const int i = static_cast<int>(u1 * m_fNx);
    const float x = NextShared() * (m_afTx[i + 1] - m_afTx[i]) + m_afTx[i];
    const float u3 = NextShared();
    // The third draw is a height below the strip's left edge. Under the right edge it is accepted
    // without evaluating the density, which is valid because the density falls; otherwise the
    // curve decides, and a rejection starts over with three new draws.
    if (m_afTy[i + 1] > u3 * m_afTy[i] || u3 * m_afTy[i] < Density(x)) return x;
  }
}

const char* SymGen::Name() const { return "SymGen"; }

float SymGen::Next() {
  if (m_bNotReady) Build(true);
  for (;;) {
    const float u1 = NextShared();
    // One draw supplies both strip and sign by folding at 0.5: with Nx 104, 0.75 folds to 0.25,
    // picks strip 26 and returns a negative value.
    int i = static_cast<int>((u1 > 0.5f ? 1.0f - u1 : u1) * m_fNx);
    // Nx counts both halves; the table holds one, so the index stays inside it.
    if (i > 58) i = 58;
    const float x = NextShared() * (m_afTx[i + 1] - m_afTx[i]) + m_afTx[i];
    const float u3 = NextShared();
    if (m_afTy[i + 1] > u3 * m_afTy[i] || u3 * m_afTy[i] < Density(x)) return u1 > 0.5f ? -x : x;
  }
}

namespace {
float* g_afNormalTx = nullptr;
float* g_afNormalTy = nullptr;
float g_fNormalNx = 0.0f;
int g_nNormalCount = 0;
}  // namespace

// The first live object builds the tables and later ones borrow them. Inside this constructor
// Build calls Normal's own Density, even for a derived class.
Normal::Normal() {
  if (g_nNormalCount == 0 || !g_afNormalTx) {
    Build(true);
    g_afNormalTx = m_afTx;
    g_afNormalTy = m_afTy;
    g_fNormalNx = m_fNx;
  } else {
    m_afTx = g_afNormalTx;
    m_afTy = g_afNormalTy;
    m_fNx = g_fNormalNx;
    m_bNotReady = false;
  }
  // Keeps the base destructor from freeing tables that other Normal objects still use; the live
  // count decides that instead.
  m_bOwnsTables = false;
  ++g_nNormalCount;
}

Normal::~Normal() {
  if (--g_nNormalCount == 0) {
    delete[] g_afNormalTx;
    delete[] g_afNormalTy;
    g_afNormalTx = g_afNormalTy = nullptr;
  }
  m_afTx = m_afTy = nullptr;
}

const char* Normal::Name() const { return "Normal"; }
float Normal::Density(float x) const {
  // Beyond 8 the result is exactly 0, the end mark that Build looks for.
  return std::fabs(x) > 8.0f ? 0.0f : std::exp(-x * x / 2.0f) * 0.3989423f;
}

float LogGamma(float x) {
  // Reflects arguments below 1 to 2 - x, where the series holds: 0.5 is computed from 1.5.
  if (x < 1.0f) {
    const double a = (1.0 - x) * 3.14159265358979;
    return static_cast<float>(std::log(a / std::sin(a)) - LogGamma(2.0f - x));
  }
  const double y = x - 1.0;
  const double t = y + 5.5;
  const double series = 1.0 + 76.18009173 / (y + 1) - 86.50532033 / (y + 2) + 24.01409822 / (y + 3) -
                        1.231739516 / (y + 4) + 0.00120858003 / (y + 5) - 5.36382e-06 / (y + 6);
  return static_cast<float>(std::log(series * 2.5066282749176025) - (t - (y + 0.5) * std::log(t)));
}

CRandom::CRandom() {
  if (!g_bSeeded) {
    const int64_t t = g_pClock();
    const double td = static_cast<double>(t > 0 ? t : 1);
    Random::Set(td > 12344 ? 12345.0 / td : td / 12345.0);
    g_bSeeded = true;
  }
}

float CRandom::Uniform(float a, float b) { return Random::NextShared() * (b - a) + a; }

void CRandom::Reseed(int32_t n) {
  if (n == -1) {
    int64_t a = 12345;
    if (g_bSeeded) {
      const float product = Random::NextShared() * 2147483648.0f;
      // A draw of 1.0 scales to 2^31, which does not fit; it becomes negative here and is replaced
      // by 12345 below.
      a = (product >= 2147483648.0f || product < -2147483648.0f) ? INT32_MIN : static_cast<int32_t>(product);
    }
    int64_t t = g_pClock();
    // A draw that is no usable divisor, or equal to the clock value, would make the ratio leave (0, 1)
    // and the seeding throw; both are nudged so that clock seeding always succeeds.
    if (a <= 0) a = 12345;
    if (t <= 0) t = 1;
    if (t == a) ++t;
    // Smaller over larger keeps the ratio below 1: clock 1000 and draw 4000 give 0.25.
    Random::Set(t < a ? static_cast<double>(t) / static_cast<double>(a)
                      : static_cast<double>(a) / static_cast<double>(t));
  } else {
    // A start of 0 would make every raw step return 2147483647, hence the floor of 1.
    Random::SetInteger(n < 2 ? 1 : n);
  }
  g_bSeeded = true;
}

float CRandom::Normal() {
  // Lives until the program ends, so the shared tables are not rebuilt between calls.
  static ::Normal s_normal;
  return s_normal.Next();
}

// Redraws until a value falls inside, so the range must be one that normal draws can reach.
float CRandom::TruncatedNormal(float a, float b) {
  for (;;) {
    const float x = Normal();
    if (x >= a && x <= b) return x;
  }
}

void CRandom::SetClock(ClockFn clock) { g_pClock = clock ? clock : DefaultClock; }

int TreeRand() {
  // From state 1 the first result is 41.
  t_uFlareState = t_uFlareState * 214013u + 2531011u;
  return static_cast<int>((t_uFlareState >> 16) & 0x7FFF);
}

void TreeSrand(uint32_t seed) { t_uFlareState = seed; }
