#pragma once
// The per-particle chains of update steps. Each particle owns a doubly linked chain bounded by a header
// and a null decorator; time-event decorators write interpolated values into the particle and drop out of
// the chain once their table is used up. Every class allocates from a free list of its own.
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "effect/EffectElementBase.h"
#include "effect/ParticleSystemData.h"

class CParticleInstance;

// Class-level new and delete over a per-class free list; blocks go back to the system at process exit.
// Blocks are made a slab at a time, so that the decorators of particles born together sit close together.
template <typename T>
class CPooledObject {
 public:
  static constexpr size_t kSlabBlocks = 64;

  static void* operator new(size_t size) {
    if (size != sizeof(T)) return ::operator new(size);
    Pool& pool = GetPool();
    if (pool.free.empty()) pool.Grow();
    void* block = pool.free.back();
    pool.free.pop_back();
    return block;
  }
  static void operator delete(void* block, size_t size) {
    if (!block) return;
    if (size == sizeof(T)) {
      GetPool().free.push_back(block);
    } else {
      ::operator delete(block);
    }
  }
  static size_t GetPoolMadeCount() { return GetPool().slabs.size() * kSlabBlocks; }
  static size_t GetPoolFreeCount() { return GetPool().free.size(); }

 private:
  struct Pool {
    std::vector<void*> slabs;
    std::vector<void*> free;
    // Blocks are packed at the class's own alignment in slabs that start on a cache line, so a block of
    // one line never straddles two and the chains of a frame touch as few lines as they can.
    static constexpr size_t kStride = (sizeof(T) + alignof(T) - 1) / alignof(T) * alignof(T);
    static constexpr std::align_val_t kSlabAlignment{64};
    void Grow() {
      char* slab = static_cast<char*>(::operator new(kStride * kSlabBlocks, kSlabAlignment));
      slabs.push_back(slab);
      for (size_t i = kSlabBlocks; i-- > 0;) free.push_back(slab + i * kStride);
    }
    ~Pool() {
      for (void* slab : slabs) ::operator delete(slab, kSlabAlignment);
    }
  };
  static Pool& GetPool() {
    static Pool pool;
    return pool;
  }
};

namespace NEffectUpdateDecorator {

struct SUpdateArgs {
  float time;     // normalised age, 0 at birth, 1 at the end of life
  float elapsed;  // seconds since the last update
  CParticleInstance* particle;
};

class CBaseDecorator {
 public:
  // What a decorator is, so that a particle's update can walk its chain without a virtual call a step.
  enum EKind : uint8_t {
    KIND_HEADER,
    KIND_NULL,
    KIND_GRAVITY,
    KIND_AIR_RESISTANCE,
    KIND_ROTATION,
    KIND_TEXTURE_ANIMATION_CW,
    KIND_TEXTURE_ANIMATION_CCW,
    KIND_TEXTURE_ANIMATION_RANDOM,
    KIND_FLOAT_TIME_EVENT,
    KIND_COLOR_TIME_EVENT,
  };

  explicit CBaseDecorator(EKind kind) : m_kind(kind) {}
  virtual ~CBaseDecorator() = default;
  CBaseDecorator(const CBaseDecorator&) = delete;
  CBaseDecorator& operator=(const CBaseDecorator&) = delete;

  // Each class's Apply is its Step, which the walk of a particle's chain (ApplyChain) calls directly.
  virtual void Apply(const SUpdateArgs& args) = 0;
  virtual CBaseDecorator* Clone(const CParticleInstance* source, CParticleInstance* destination) const = 0;

  CBaseDecorator* GetNext() const { return m_next; }
  CBaseDecorator* GetPrev() const { return m_prev; }
  EKind GetKind() const { return m_kind; }
  // Makes this decorator the front of the chain that starts at front.
  void PutInFrontOf(CBaseDecorator* front);
  void LinkAfter(CBaseDecorator* previous);
  // Takes this decorator out of its chain and deletes it.
  void UnlinkAndDelete();

 protected:
  CBaseDecorator* m_next = nullptr;
  CBaseDecorator* m_prev = nullptr;
  // Last: the small fields of the derived classes share its eight bytes.
  EKind m_kind;
};

class CHeaderDecorator final : public CBaseDecorator, public CPooledObject<CHeaderDecorator> {
 public:
  using CPooledObject<CHeaderDecorator>::operator new;
  using CPooledObject<CHeaderDecorator>::operator delete;
  CHeaderDecorator() : CBaseDecorator(KIND_HEADER) {}
  void Apply(const SUpdateArgs&) override {}
  CBaseDecorator* Clone(const CParticleInstance*, CParticleInstance*) const override { return new CHeaderDecorator; }
};

class CNullDecorator final : public CBaseDecorator, public CPooledObject<CNullDecorator> {
 public:
  using CPooledObject<CNullDecorator>::operator new;
  using CPooledObject<CNullDecorator>::operator delete;
  CNullDecorator() : CBaseDecorator(KIND_NULL) {}
  void Apply(const SUpdateArgs&) override {}
  CBaseDecorator* Clone(const CParticleInstance*, CParticleInstance*) const override { return new CNullDecorator; }
};

class CGravityDecorator final : public CBaseDecorator, public CPooledObject<CGravityDecorator> {
 public:
  using CPooledObject<CGravityDecorator>::operator new;
  using CPooledObject<CGravityDecorator>::operator delete;
  CGravityDecorator() : CBaseDecorator(KIND_GRAVITY) {}
  void Apply(const SUpdateArgs& args) override;
  void Step(const SUpdateArgs& args);
  CBaseDecorator* Clone(const CParticleInstance* source, CParticleInstance* destination) const override;
};

class CAirResistanceDecorator final : public CBaseDecorator, public CPooledObject<CAirResistanceDecorator> {
 public:
  using CPooledObject<CAirResistanceDecorator>::operator new;
  using CPooledObject<CAirResistanceDecorator>::operator delete;
  CAirResistanceDecorator() : CBaseDecorator(KIND_AIR_RESISTANCE) {}
  void Apply(const SUpdateArgs& args) override;
  void Step(const SUpdateArgs& args);
  CBaseDecorator* Clone(const CParticleInstance* source, CParticleInstance* destination) const override;
};

class CRotationDecorator final : public CBaseDecorator, public CPooledObject<CRotationDecorator> {
 public:
  using CPooledObject<CRotationDecorator>::operator new;
  using CPooledObject<CRotationDecorator>::operator delete;
  CRotationDecorator() : CBaseDecorator(KIND_ROTATION) {}
  void Apply(const SUpdateArgs& args) override;
  void Step(const SUpdateArgs& args);
  CBaseDecorator* Clone(const CParticleInstance* source, CParticleInstance* destination) const override;
};

// The state shared by the three texture animations.
class CTextureAnimationBase : public CBaseDecorator {
 public:
  CTextureAnimationBase(EKind kind, uint32_t frameCount, float frameDelay, uint8_t* frame)
      : CBaseDecorator(kind), m_frameCount(frameCount), m_timeLeft(frameDelay), m_frameDelay(frameDelay), m_frame(frame) {}
  float GetTimeLeft() const { return m_timeLeft; }

 protected:
  uint32_t m_frameCount;
  float m_timeLeft;
  float m_frameDelay;
  uint8_t* m_frame;
};

#define QV_TEXTURE_ANIMATION_DECORATOR(Name, Kind)                                                           \
  class Name final : public CTextureAnimationBase, public CPooledObject<Name> {                              \
   public:                                                                                                   \
    using CPooledObject<Name>::operator new;                                                                 \
    using CPooledObject<Name>::operator delete;                                                              \
    Name(uint32_t frameCount, float frameDelay, uint8_t* frame)                                              \
        : CTextureAnimationBase(Kind, frameCount, frameDelay, frame) {}                                      \
    void Apply(const SUpdateArgs& args) override;                                                            \
    void Step(const SUpdateArgs& args);                                                                      \
    CBaseDecorator* Clone(const CParticleInstance* source, CParticleInstance* destination) const override;   \
  };
QV_TEXTURE_ANIMATION_DECORATOR(CTextureAnimationCWDecorator, KIND_TEXTURE_ANIMATION_CW)
QV_TEXTURE_ANIMATION_DECORATOR(CTextureAnimationCCWDecorator, KIND_TEXTURE_ANIMATION_CCW)
QV_TEXTURE_ANIMATION_DECORATOR(CTextureAnimationRandomDecorator, KIND_TEXTURE_ANIMATION_RANDOM)
#undef QV_TEXTURE_ANIMATION_DECORATOR

template <typename TValue>
struct STimeEventTraits;
template <>
struct STimeEventTraits<float> {
  using Key = SFloatTimeEvent;
  static constexpr CBaseDecorator::EKind kKind = CBaseDecorator::KIND_FLOAT_TIME_EVENT;
};
template <>
struct STimeEventTraits<DWORDCOLOR> {
  using Key = SColorTimeEvent;
  static constexpr CBaseDecorator::EKind kKind = CBaseDecorator::KIND_COLOR_TIME_EVENT;
};

// Drives one field of its particle through a table of the particle property (not owned).
template <typename TValue>
class CTimeEventDecorator final : public CBaseDecorator, public CPooledObject<CTimeEventDecorator<TValue>> {
 public:
  using Key = typename STimeEventTraits<TValue>::Key;
  using CPooledObject<CTimeEventDecorator<TValue>>::operator new;
  using CPooledObject<CTimeEventDecorator<TValue>>::operator delete;

  // field is a member of particle.
  CTimeEventDecorator(const std::vector<Key>& table, CParticleInstance* particle, TValue* field);
  void Apply(const SUpdateArgs& args) override;
  void Step(const SUpdateArgs& args);
  CBaseDecorator* Clone(const CParticleInstance* source, CParticleInstance* destination) const override;

 private:
  explicit CTimeEventDecorator(uint32_t fieldOffset)
      : CBaseDecorator(STimeEventTraits<TValue>::kKind), m_fieldOffset(fieldOffset) {}
  TValue& Field(CParticleInstance* particle) const {
    return *reinterpret_cast<TValue*>(reinterpret_cast<char*>(particle) + m_fieldOffset);
  }

  // The field as its place in the particle: it fits beside the kind, and the decorator in a cache line.
  uint32_t m_fieldOffset;
  const Key* m_begin = nullptr;
  const Key* m_end = nullptr;
  const Key* m_current = nullptr;
  const Key* m_nextKey = nullptr;
};

using CFloatTimeEventDecorator = CTimeEventDecorator<float>;
using CColorTimeEventDecorator = CTimeEventDecorator<DWORDCOLOR>;

// Blend of two packed colours with weights of 1/256, per channel, truncating.
DWORDCOLOR BlendColor(DWORDCOLOR a, DWORDCOLOR b, float w);

}  // namespace NEffectUpdateDecorator

namespace NEffectUpdateDecorator {
// Applies every decorator of the chain from its header on, once, in order; the next one is read before
// each is applied, as a time-event decorator may delete itself.
void ApplyChain(CBaseDecorator* header, const SUpdateArgs& args);
// Gives destination a copy of source's chain, in the same order, driving destination's fields.
void CloneChain(const CParticleInstance* source, CParticleInstance* destination);
// Deletes every decorator after the header, the last one first, then the header.
void DeleteChain(CBaseDecorator* header);
}  // namespace NEffectUpdateDecorator
