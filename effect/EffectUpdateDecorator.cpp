#include "effect/EffectUpdateDecorator.h"

#include <cstring>

#include "core/Random.h"
#include "effect/ParticleInstance.h"

namespace NEffectUpdateDecorator {

namespace {

// The same member of another particle.
template <typename TField>
TField* SameField(const CParticleInstance* source, const TField* field, CParticleInstance* destination) {
  ptrdiff_t offset = reinterpret_cast<const char*>(field) - reinterpret_cast<const char*>(source);
  return reinterpret_cast<TField*>(reinterpret_cast<char*>(destination) + offset);
}

}  // namespace

void CBaseDecorator::PutInFrontOf(CBaseDecorator* front) {
  m_next = front;
  m_prev = nullptr;
  if (front) front->m_prev = this;
}

void CBaseDecorator::LinkAfter(CBaseDecorator* previous) {
  m_prev = previous;
  previous->m_next = this;
}

void CBaseDecorator::UnlinkAndDelete() {
  if (m_prev) m_prev->m_next = m_next;
  if (m_next) m_next->m_prev = m_prev;
  delete this;
}

// The steps are inlined into the chain walk below; each Apply is its step out of line.
#define QV_STEP [[gnu::always_inline]] inline

QV_STEP void CGravityDecorator::Step(const SUpdateArgs& args) {
  args.particle->m_velocity.z -= args.particle->m_gravity * args.elapsed;
}

CBaseDecorator* CGravityDecorator::Clone(const CParticleInstance* source, CParticleInstance* destination) const {
  destination->m_gravity = source->m_gravity;
  return new CGravityDecorator;
}

QV_STEP void CAirResistanceDecorator::Step(const SUpdateArgs& args) {
  args.particle->m_velocity = args.particle->m_velocity * (1.0f - args.particle->m_airResistance);
}

CBaseDecorator* CAirResistanceDecorator::Clone(const CParticleInstance* source,
                                               CParticleInstance* destination) const {
  destination->m_airResistance = source->m_airResistance;
  return new CAirResistanceDecorator;
}

QV_STEP void CRotationDecorator::Step(const SUpdateArgs& args) {
  args.particle->m_rotation += args.particle->m_rotationSpeed * args.elapsed;
}

CBaseDecorator* CRotationDecorator::Clone(const CParticleInstance* source, CParticleInstance* destination) const {
  destination->m_rotationSpeed = source->m_rotationSpeed;
  return new CRotationDecorator;
}

QV_STEP void CTextureAnimationCWDecorator::Step(const SUpdateArgs& args) {
  m_timeLeft -= args.elapsed;
  while (m_timeLeft < 0.0f) {
    m_timeLeft += m_frameDelay;
    *m_frame = static_cast<uint8_t>(*m_frame + 1);
    if (*m_frame >= m_frameCount) *m_frame = 0;
  }
}

QV_STEP void CTextureAnimationCCWDecorator::Step(const SUpdateArgs& args) {
  m_timeLeft -= args.elapsed;
  while (m_timeLeft < 0.0f) {
    m_timeLeft += m_frameDelay;
    *m_frame = *m_frame == 0 ? static_cast<uint8_t>(m_frameCount - 1) : static_cast<uint8_t>(*m_frame - 1);
  }
}

QV_STEP void CTextureAnimationRandomDecorator::Step(const SUpdateArgs& args) {
  m_timeLeft -= args.elapsed;
  if (m_timeLeft < 0.0f) {
    *m_frame = static_cast<uint8_t>(RandomIntRange(0, static_cast<int32_t>(m_frameCount) - 1));
    while (m_timeLeft < 0.0f) m_timeLeft += m_frameDelay;
  }
}

void CGravityDecorator::Apply(const SUpdateArgs& args) { Step(args); }
void CAirResistanceDecorator::Apply(const SUpdateArgs& args) { Step(args); }
void CRotationDecorator::Apply(const SUpdateArgs& args) { Step(args); }
void CTextureAnimationCWDecorator::Apply(const SUpdateArgs& args) { Step(args); }
void CTextureAnimationCCWDecorator::Apply(const SUpdateArgs& args) { Step(args); }
void CTextureAnimationRandomDecorator::Apply(const SUpdateArgs& args) { Step(args); }

#define QV_TEXTURE_ANIMATION_CLONE(Name)                                                                \
  CBaseDecorator* Name::Clone(const CParticleInstance* source, CParticleInstance* destination) const { \
    return new Name(m_frameCount, m_frameDelay, SameField(source, m_frame, destination));             \
  }
QV_TEXTURE_ANIMATION_CLONE(CTextureAnimationCWDecorator)
QV_TEXTURE_ANIMATION_CLONE(CTextureAnimationCCWDecorator)
QV_TEXTURE_ANIMATION_CLONE(CTextureAnimationRandomDecorator)
#undef QV_TEXTURE_ANIMATION_CLONE

namespace {

[[gnu::always_inline]] inline DWORDCOLOR Blend(DWORDCOLOR a, DWORDCOLOR b, float w) {
  // Two channels at a time: red and blue in the low byte of each half, then alpha and green. The weights
  // sum to at most 256, so no channel carries into the next.
  const uint32_t k0 = static_cast<uint32_t>((1.0f - w) * 256.0f);
  const uint32_t k1 = static_cast<uint32_t>(w * 256.0f);
  const uint32_t redBlue = (((a & 0x00FF00FFu) * k0 >> 8) & 0x00FF00FFu) + (((b & 0x00FF00FFu) * k1 >> 8) & 0x00FF00FFu);
  const uint32_t alphaGreen = ((((a >> 8) & 0x00FF00FFu) * k0) & 0xFF00FF00u) + ((((b >> 8) & 0x00FF00FFu) * k1) & 0xFF00FF00u);
  return redBlue + alphaGreen;
}

inline float Lerp(float a, float b, float w) { return (1.0f - w) * a + w * b; }
inline DWORDCOLOR Lerp(DWORDCOLOR a, DWORDCOLOR b, float w) { return Blend(a, b, w); }

}  // namespace

DWORDCOLOR BlendColor(DWORDCOLOR a, DWORDCOLOR b, float w) { return Blend(a, b, w); }

template <typename TValue>
CTimeEventDecorator<TValue>::CTimeEventDecorator(const std::vector<Key>& table, CParticleInstance* particle,
                                                 TValue* field)
    : CBaseDecorator(STimeEventTraits<TValue>::kKind),
      m_fieldOffset(static_cast<uint32_t>(reinterpret_cast<char*>(field) - reinterpret_cast<char*>(particle))),
      m_begin(table.data()),
      m_end(table.data() + table.size()) {
  m_current = m_begin;
  m_nextKey = table.empty() ? m_end : m_begin + 1;
  if (table.empty()) *field = TValue{};
}

template <typename TValue>
QV_STEP void CTimeEventDecorator<TValue>::Step(const SUpdateArgs& args) {
  if (m_begin == m_end) {
    UnlinkAndDelete();
    return;
  }
  TValue& field = Field(args.particle);
  float t = args.time;
  if (t < m_current->time) {
    field = m_current->value;
    return;
  }
  while (m_nextKey != m_end) {
    if (t < m_nextKey->time) {
      float w = (t - m_current->time) / (m_nextKey->time - m_current->time);
      field = Lerp(m_current->value, m_nextKey->value, w);
      return;
    }
    m_current = m_nextKey;
    ++m_nextKey;
  }
  field = m_current->value;
  UnlinkAndDelete();
}

template <typename TValue>
void CTimeEventDecorator<TValue>::Apply(const SUpdateArgs& args) {
  Step(args);
}

template <typename TValue>
CBaseDecorator* CTimeEventDecorator<TValue>::Clone(const CParticleInstance*, CParticleInstance* destination) const {
  auto* clone = new CTimeEventDecorator<TValue>(m_fieldOffset);
  clone->m_begin = m_begin;
  clone->m_end = m_end;
  clone->m_current = m_current;
  clone->m_nextKey = m_nextKey;
  if (m_begin == m_end) clone->Field(destination) = TValue{};
  return clone;
}

template class CTimeEventDecorator<float>;
template class CTimeEventDecorator<DWORDCOLOR>;

// A particle touches every decorator of its chain each update: the common ones stay within a cache line.
static_assert(sizeof(CFloatTimeEventDecorator) == 64 && sizeof(CColorTimeEventDecorator) == 64,
              "a time-event decorator fills one cache line");
static_assert(sizeof(CTextureAnimationCWDecorator) <= 48, "a texture animation fits in three quarters of a line");

void ApplyChain(CBaseDecorator* header, const SUpdateArgs& args) {
  // The steps of the usual classes are inlined here: a chain costs no call a decorator.
  for (CBaseDecorator* d = header; d;) {
    CBaseDecorator* next = d->GetNext();
    switch (d->GetKind()) {
      case CBaseDecorator::KIND_HEADER:
      case CBaseDecorator::KIND_NULL:
        break;
      case CBaseDecorator::KIND_GRAVITY:
        static_cast<CGravityDecorator*>(d)->Step(args);
        break;
      case CBaseDecorator::KIND_AIR_RESISTANCE:
        static_cast<CAirResistanceDecorator*>(d)->Step(args);
        break;
      case CBaseDecorator::KIND_ROTATION:
        static_cast<CRotationDecorator*>(d)->Step(args);
        break;
      case CBaseDecorator::KIND_TEXTURE_ANIMATION_CW:
        static_cast<CTextureAnimationCWDecorator*>(d)->Step(args);
        break;
      case CBaseDecorator::KIND_TEXTURE_ANIMATION_CCW:
        static_cast<CTextureAnimationCCWDecorator*>(d)->Step(args);
        break;
      case CBaseDecorator::KIND_TEXTURE_ANIMATION_RANDOM:
        static_cast<CTextureAnimationRandomDecorator*>(d)->Step(args);
        break;
      case CBaseDecorator::KIND_FLOAT_TIME_EVENT:
        static_cast<CFloatTimeEventDecorator*>(d)->Step(args);
        break;
      case CBaseDecorator::KIND_COLOR_TIME_EVENT:
        static_cast<CColorTimeEventDecorator*>(d)->Step(args);
        break;
      default:
        d->Apply(args);
        break;
    }
    d = next;
  }
}

#undef QV_STEP

}  // namespace NEffectUpdateDecorator

using namespace NEffectUpdateDecorator;

void CParticleSystemData::BuildDecorators(CParticleInstance* particle) {
  CParticleProperty& p = m_particle;
  CBaseDecorator* front = nullptr;
  auto putInFront = [&front, particle](CBaseDecorator* decorator) {
    decorator->PutInFrontOf(front);
    front = decorator;
    particle->m_decorator = decorator;
  };

  putInFront(new CNullDecorator);

  if (p.m_airResistance.size() >= 2) {
    putInFront(new CAirResistanceDecorator);
    putInFront(new CFloatTimeEventDecorator(p.m_airResistance, particle, &particle->m_airResistance));
  } else if (p.m_airResistance.size() == 1) {
    particle->m_airResistance = p.m_airResistance.front().value;
    putInFront(new CAirResistanceDecorator);
  }
  if (p.m_gravity.size() >= 2) {
    putInFront(new CGravityDecorator);
    putInFront(new CFloatTimeEventDecorator(p.m_gravity, particle, &particle->m_gravity));
  } else if (p.m_gravity.size() == 1) {
    particle->m_gravity = p.m_gravity.front().value;
    putInFront(new CGravityDecorator);
  }

  putInFront(new CColorTimeEventDecorator(p.m_color, particle, &particle->m_color));
  putInFront(new CFloatTimeEventDecorator(p.m_scaleX, particle, &particle->m_scaleX));
  putInFront(new CFloatTimeEventDecorator(p.m_scaleY, particle, &particle->m_scaleY));

  size_t frames = p.m_textures.size() < 256 ? p.m_textures.size() : 256;
  if (frames > 1 && p.m_texAniDelay > 0.000001f) {
    uint32_t n = static_cast<uint32_t>(frames);
    switch (particle->m_texAniType) {
      case CParticleProperty::TEXTURE_ANIMATION_TYPE_CW:
        putInFront(new CTextureAnimationCWDecorator(n, p.m_texAniDelay, &particle->m_frame));
        break;
      case CParticleProperty::TEXTURE_ANIMATION_TYPE_CCW:
        putInFront(new CTextureAnimationCCWDecorator(n, p.m_texAniDelay, &particle->m_frame));
        break;
      case CParticleProperty::TEXTURE_ANIMATION_TYPE_RANDOM_FRAME:
        putInFront(new CTextureAnimationRandomDecorator(n, p.m_texAniDelay, &particle->m_frame));
        break;
      default:
        break;
    }
  }

  float speed = p.m_rotationSpeed;
  uint8_t type = p.m_rotationType;
  bool turning = speed != 0.0f;  // NaN counts as turning
  if (turning && type == CParticleProperty::ROTATION_TYPE_RANDOM_DIRECTION) {
    type = RandomIntRange(0, 1) == 0 ? CParticleProperty::ROTATION_TYPE_CCW : CParticleProperty::ROTATION_TYPE_CW;
  }
  if (!turning && type != CParticleProperty::ROTATION_TYPE_TIME_EVENT) type = CParticleProperty::ROTATION_TYPE_NONE;
  switch (type) {
    case CParticleProperty::ROTATION_TYPE_TIME_EVENT:
      putInFront(new CRotationDecorator);
      putInFront(new CFloatTimeEventDecorator(p.m_rotation, particle, &particle->m_rotationSpeed));
      break;
    case CParticleProperty::ROTATION_TYPE_CW:
      particle->m_rotationSpeed = speed;
      putInFront(new CRotationDecorator);
      break;
    case CParticleProperty::ROTATION_TYPE_CCW:
      particle->m_rotationSpeed = -speed;
      putInFront(new CRotationDecorator);
      break;
    default:
      break;
  }

  putInFront(new CHeaderDecorator);
}

namespace NEffectUpdateDecorator {

void CloneChain(const CParticleInstance* source, CParticleInstance* destination) {
  const CBaseDecorator* from = source->m_decorator;
  if (!from) {
    destination->m_decorator = nullptr;
    return;
  }
  CBaseDecorator* header = from->Clone(source, destination);
  CBaseDecorator* last = header;
  for (const CBaseDecorator* d = from->GetNext(); d; d = d->GetNext()) {
    CBaseDecorator* clone = d->Clone(source, destination);
    clone->LinkAfter(last);
    last = clone;
  }
  destination->m_decorator = header;
}

void DeleteChain(CBaseDecorator* header) {
  if (!header) return;
  CBaseDecorator* last = header;
  while (last->GetNext()) last = last->GetNext();
  while (last != header) {
    CBaseDecorator* previous = last->GetPrev();
    delete last;
    last = previous;
  }
  delete header;
}

}  // namespace NEffectUpdateDecorator
