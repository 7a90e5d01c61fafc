#pragma once
// Random streams of the tree kit. One process-wide shuffled multiplicative generator (state, 128-entry
// shuffle table) serves every generator object; the flare generator is a separate linear congruential
// stream with the C runtime's constants. Both are reproduced bit for bit: tree geometry depends on them.
#include <cstdint>
#include <utility>

// (value, status): status 0 is a finite value, 4 means there is none.
using RandomMoment = std::pair<double, int>;

class Random {
 public:
  virtual ~Random() = default;
  virtual float Next();
  virtual const char* Name() const;
  virtual float Density(float x) const;
  virtual RandomMoment Mean() const;
  virtual RandomMoment Variance() const;
  virtual int ElementCount() const { return 1; }
  virtual void NoEffect() {}
  // Combining generators is not offered: throws std::logic_error "Newran: illegal combination".
  virtual Random& Combine(const Random& other);

  // Seeds from s in (0, 1); throws std::logic_error "Newran: seed out of range" otherwise. Returns the last
  // raw integer.
  static int32_t Set(double s);
  static int32_t SetInteger(int32_t n);
  // The shuffled uniform draw in (0, 1]; throws std::logic_error "Random number generator not initialised"
  // before any seeding.
  static float NextShared();
  static double State() { return s_dSeed; }
  static int32_t StateInteger() { return static_cast<int32_t>(s_dSeed); }
  // Forgets every seeding (tests).
  static void ResetState();

 protected:
  static int32_t RawStep();
  static int32_t Seed(int32_t start);
  static double s_dSeed;
  static float s_afTable[128];
};

class Uniform : public Random {
 public:
  const char* Name() const override;
  float Density(float x) const override;
};

// Samples a density by a table of steps.
class PosGen : public Random {
 public:
  ~PosGen() override;
  float Next() override;
  const char* Name() const override;
  RandomMoment Mean() const override { return {0.0, 4}; }
  RandomMoment Variance() const override { return {0.0, 4}; }

 protected:
  void Build(bool symmetric);
  bool m_bNotReady = true;
  bool m_bOwnsTables = true;
  float m_fNx = 0.0f;
  float* m_afTx = nullptr;
  float* m_afTy = nullptr;
};

class SymGen : public PosGen {
 public:
  float Next() override;
  const char* Name() const override;
};

class Normal : public SymGen {
 public:
  Normal();
  ~Normal() override;
  const char* Name() const override;
  float Density(float x) const override;
  RandomMoment Mean() const override { return {0.0, 0}; }
  RandomMoment Variance() const override { return {1.0, 0}; }
};

float LogGamma(float x);

// The tree kit's random object: every instance draws from the shared stream.
class CRandom {
 public:
  CRandom();
  float Uniform(float a, float b);
  // -1 reseeds from the clock; values below 2 seed with 1; any other value seeds with itself.
  void Reseed(int32_t n);
  float Normal();
  float TruncatedNormal(float a, float b);

  // Calendar time in seconds used for clock seeding; tests put their own in.
  using ClockFn = int64_t (*)();
  static void SetClock(ClockFn clock);
};

// Flare generator: state = state * 214013 + 2531011, result (state >> 16) & 0x7FFF.
int TreeRand();
void TreeSrand(uint32_t seed);
