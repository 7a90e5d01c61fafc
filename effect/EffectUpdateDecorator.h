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
  CBaseDecorator() = default;
  virtual ~CBaseDecorator() = default;
  CBaseDecorator(const CBaseDecorator&) = delete;
  CBaseDecorator& operator=(const CBaseDecorator&) = delete;

  virtual void Apply(const SUpdateArgs& args) = 0;
  virtual CBaseDecorator* Clone(const CParticleInstance* source, CParticleInstance* destination) const = 0;

  CBaseDecorator* GetNext() const { return m_next; }
  CBaseDecorator* GetPrev() const { return m_prev; }
  // Makes this decorator the front of the chain that starts at front.
  void PutInFrontOf(CBaseDecorator* front);
  void LinkAfter(CBaseDecorator* previous);
  // Takes this decorator out of its chain and deletes it.
  void UnlinkAndDelete();

 protected:
  CBaseDecorator* m_next = nullptr;
  CBaseDecorator* m_prev = nullptr;
};

class CHeaderDecorator : public CBaseDecorator, public CPooledObject<CHeaderDecorator> {
 public:
  using CPooledObject<CHeaderDecorator>::operator new;
  using CPooledObject<CHeaderDecorator>::operator delete;
  void Apply(const SUpdateArgs&) override {}
  CBaseDecorator* Clone(const CParticleInstance*, CParticleInstance*) const override { return new CHeaderDecorator; }
};

class CNullDecorator : public CBaseDecorator, public CPooledObject<CNullDecorator> {
 public:
  using CPooledObject<CNullDecorator>::operator new;
  using CPooledObject<CNullDecorator>::operator delete;
  void Apply(const SUpdateArgs&) override {}
  CBaseDecorator* Clone(const CParticleInstance*, CParticleInstance*) const override { return new CNullDecorator; }
};

class CGravityDecorator : public CBaseDecorator, public CPooledObject<CGravityDecorator> {
 public:
  using CPooledObject<CGravityDecorator>::operator new;
  using CPooledObject<CGravityDecorator>::operator delete;
  void Apply(const SUpdateArgs& args) override;
  CBaseDecorator* Clone(const CParticleInstance* source, CParticleInstance* destination) const override;
};

class CAirResistanceDecorator : public CBaseDecorator, public CPooledObject<CAirResistanceDecorator> {
 public:
  using CPooledObject<CAirResistanceDecorator>::operator new;
  using CPooledObject<CAirResistanceDecorator>::operator delete;
  void Apply(const SUpdateArgs& args) override;
  CBaseDecorator* Clone(const CParticleInstance* source, CParticleInstance* destination) const override;
};

class CRotationDecorator : public CBaseDecorator, public CPooledObject<CRotationDecorator> {
 public:
  using CPooledObject<CRotationDecorator>::operator new;
  using CPooledObject<CRotationDecorator>::operator delete;
  void Apply(const SUpdateArgs& args) override;
  CBaseDecorator* Clone(const CParticleInstance* source, CParticleInstance* destination) const override;
};

// The state shared by the three texture animations.
class CTextureAnimationBase : public CBaseDecorator {
 public:
  CTextureAnimationBase(uint32_t frameCount, float frameDelay, uint8_t* frame)
      : m_frameCount(frameCount), m_timeLeft(frameDelay), m_frameDelay(frameDelay), m_frame(frame) {}
  float GetTimeLeft() const { return m_timeLeft; }

 protected:
  uint32_t m_frameCount;
  float m_timeLeft;
  float m_frameDelay;
  uint8_t* m_frame;
};

#define QV_TEXTURE_ANIMATION_DECORATOR(Name)                                                                 \
  class Name : public CTextureAnimationBase, public CPooledObject<Name> {                                    \
   public:                                                                                                   \
    using CPooledObject<Name>::operator new;                                                                 \
    using CPooledObject<Name>::operator delete;                                                              \
    using CTextureAnimationBase::CTextureAnimationBase;                                                      \
    void Apply(const SUpdateArgs& args) override;                                                            \
    CBaseDecorator* Clone(const CParticleInstance* source, CParticleInstance* destination) const override;   \
  };
QV_TEXTURE_ANIMATION_DECORATOR(CTextureAnimationCWDecorator)
QV_TEXTURE_ANIMATION_DECORATOR(CTextureAnimationCCWDecorator)
QV_TEXTURE_ANIMATION_DECORATOR(CTextureAnimationRandomDecorator)
#undef QV_TEXTURE_ANIMATION_DECORATOR

template <typename TValue>
struct STimeEventTraits;
template <>
struct STimeEventTraits<float> {
  using Key = SFloatTimeEvent;
};
template <>
struct STimeEventTraits<DWORDCOLOR> {
  using Key = SColorTimeEvent;
};

// Drives one particle field through a table of the particle property (not owned).
template <typename TValue>
class CTimeEventDecorator : public CBaseDecorator, public CPooledObject<CTimeEventDecorator<TValue>> {
 public:
  using Key = typename STimeEventTraits<TValue>::Key;
  using CPooledObject<CTimeEventDecorator<TValue>>::operator new;
  using CPooledObject<CTimeEventDecorator<TValue>>::operator delete;

  CTimeEventDecorator(const std::vector<Key>& table, TValue* field);
  void Apply(const SUpdateArgs& args) override;
  CBaseDecorator* Clone(const CParticleInstance* source, CParticleInstance* destination) const override;

 private:
  CTimeEventDecorator() = default;

  const Key* m_begin = nullptr;
  const Key* m_end = nullptr;
  const Key* m_current = nullptr;
  const Key* m_nextKey = nullptr;
  TValue* m_field = nullptr;
};

using CFloatTimeEventDecorator = CTimeEventDecorator<float>;
using CColorTimeEventDecorator = CTimeEventDecorator<DWORDCOLOR>;

// Blend of two packed colours with weights of 1/256, per channel, truncating.
DWORDCOLOR BlendColor(DWORDCOLOR a, DWORDCOLOR b, float w);

}  // namespace NEffectUpdateDecorator

namespace NEffectUpdateDecorator {
// Gives destination a copy of source's chain, in the same order, driving destination's fields.
void CloneChain(const CParticleInstance* source, CParticleInstance* destination);
// Deletes every decorator after the header, the last one first, then the header.
void DeleteChain(CBaseDecorator* header);
}  // namespace NEffectUpdateDecorator
