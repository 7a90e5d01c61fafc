#include "character/DamageNumberLayout.h"

#include <cmath>
#include <cstring>

#include "effect/EffectData.h"
#include "effect/EffectElementBase.h"
#include "effect/EffectInstance.h"
#include "effect/EffectManager.h"
#include "effect/ParticleInstance.h"
#include "effect/ParticleSystemData.h"
#include "effect/ParticleSystemInstance.h"
#include "render/Camera.h"

// Where world points show: through the text tails' projection, or in the camera's view.
class CDamageNumberLayout::CProjection {
 public:
  explicit CProjection(const CCamera& camera) : m_view(camera.GetViewMatrix()), m_left(camera.GetCross()) {
    ICharacterTextTail* tails = ICharacterTextTail::Get();
    m_tails = tails && tails->ProjectsToScreen() ? tails : nullptr;
  }
  bool Project(const Vector3& world, float* x, float* y) const {
    if (m_tails) return m_tails->ProjectToScreen(world, x, y);
    const Vector3 seen = Vector3TransformCoord(world, m_view);
    *x = seen.x;
    *y = -seen.y;
    return true;
  }
  void Add(const Vector3& world, SScreenRect& rect) const {
    float x = 0.0f, y = 0.0f;
    if (Project(world, &x, &y)) rect.Add(x, y);
  }
  // How far a point moves on the screen for a world offset from it; false when either end does not show.
  bool Offset(const Vector3& at, const Vector3& offset, float* dx, float* dy) const {
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
    if (!Project(at, &x0, &y0) || !Project(at + offset, &x1, &y1)) return false;
    *dx = x1 - x0;
    *dy = y1 - y0;
    return true;
  }
  // The camera's cross vector, which points to the viewer's left: the numbers line up and move along it.
  const Vector3& Left() const { return m_left; }
  ICharacterTextTail* TextTails() const { return m_tails; }

 private:
  Matrix4 m_view;
  Vector3 m_left;
  ICharacterTextTail* m_tails = nullptr;
};

namespace {

// The quad the particle shows as, moved by the offset.
template <typename Screen>
void AddQuad(CParticleInstance& particle, const Matrix4* attach, const Vector3& offset, const Screen& screen,
             SScreenRect& rect) {
  const Vector3 centre = attach ? Vector3TransformCoord(particle.m_position, *attach) : particle.m_position;
  particle.BuildCorners(attach, centre, 0.0f);
  for (int k = 0; k < 4; ++k) screen.Add(particle.GetCorners()[k].position + offset, rect);
}

// What the effect shows now: the quads of its particles, or for an effect without particle elements its
// bounding sphere. False when nothing of it is in the air.
template <typename Screen>
bool MeasureLiveEffect(CEffectInstance& effect, const Screen& screen, SScreenRect& rect) {
  if (effect.GetParticleSystemCount() == 0) {
    Vector3 centre;
    float radius = 0.0f;
    effect.GetBoundingSphere(centre, radius);
    if (!(radius > 0.0f)) return false;
    // The sphere's extent across the screen: its radius along the camera's left and upwards.
    const Vector3 across = screen.Left() * radius, up{0.0f, 0.0f, radius};
    screen.Add(centre + across + up, rect);
    screen.Add(centre - across - up, rect);
    return true;
  }
  bool any = false;
  for (size_t i = 0; i < effect.GetParticleSystemCount(); ++i) {
    const CParticleSystemInstance* system = effect.GetParticleSystem(i);
    for (size_t frame = 0; frame < system->GetTextureCount(); ++frame) {
      for (CParticleInstance* particle : system->GetParticles(frame)) {
        const bool attached = particle->m_particleProperty && particle->m_particleProperty->m_attachFlag;
        AddQuad(*particle, attached ? &effect.GetWorldMatrix() : nullptr, {}, screen, rect);
        any = true;
      }
    }
  }
  return any;
}

// What an effect of the data placed by the world matrix shows as it starts: the first particle of each
// particle element, at the element's first position, in its first size; with `path`, also the same
// particle where it would end its life at the speed it leaves at. For an effect without particle elements,
// its bounding sphere.
template <typename Screen>
void AddEffectStart(CEffectData& data, const Matrix4& world, const Screen& screen, bool path,
                    SScreenRect& rect) {
  bool any = false;
  for (size_t i = 0; i < data.GetParticleCount(); ++i) {
    CParticleSystemData* element = data.GetParticlePointer(i);
    if (!element) continue;
    const CEmitterProperty& emitter = *element->GetEmitterPropertyPointer();
    CParticleProperty& property = *element->GetParticlePropertyPointer();
    if (property.m_scaleX.empty() || property.m_scaleY.empty()) continue;
    const bool attached = property.m_attachFlag != 0;
    Vector3 base;
    element->GetPosition(0.0f, &base);
    CParticleInstance particle;
    particle.m_particleProperty = &property;
    particle.m_position = attached ? base : Vector3TransformCoord(base, world);
    particle.m_lastPosition = particle.m_position;
    emitter.GetSizeX(0.0f, &particle.m_sizeX);
    emitter.GetSizeY(0.0f, &particle.m_sizeY);
    particle.m_scaleX = property.m_scaleX.front().value;
    particle.m_scaleY = property.m_scaleY.front().value;
    particle.m_rotation = float(property.m_rotationRandomStartBegin);
    const Matrix4* attach = attached ? &world : nullptr;
    AddQuad(particle, attach, {}, screen, rect);
    any = true;
    if (!path) continue;
    Vector3 direction;
    float speed = 0.0f, life = 0.0f;
    emitter.GetEmittingDirectionX(0.0f, &direction.x);
    emitter.GetEmittingDirectionY(0.0f, &direction.y);
    emitter.GetEmittingDirectionZ(0.0f, &direction.z);
    emitter.GetEmittingVelocity(0.0f, &speed);
    emitter.GetLifeTime(0.0f, &life);
    const Vector3 way = TransformDirection(direction * (speed * life), world);
    if (std::isfinite(way.x) && std::isfinite(way.y) && std::isfinite(way.z))
      AddQuad(particle, attach, way, screen, rect);
  }
  if (!any) {
    const Vector3 at{world.m[3][0], world.m[3][1], world.m[3][2]};
    const float radius = data.GetBoundingSphereRadius();
    if (!(radius > 0.0f)) return;
    const Vector3 centre = data.GetBoundingSpherePosition() + at;
    const Vector3 across = screen.Left() * radius, up{0.0f, 0.0f, radius};
    screen.Add(centre + across + up, rect);
    screen.Add(centre - across - up, rect);
  }
}

// The digit's effect while it still plays it: an index the manager has given to another effect since,
// or an effect placed elsewhere than the digit was, is no digit of the number any more.
CEffectInstance* Playing(CEffectManager& effects, const CEffectData* data,
                         const CDamageNumberLayout::SDigit& digit) {
  CEffectInstance* effect = effects.GetInstance(digit.effectIndex);
  if (!effect || !effect->IsAlive() || !data || effect->GetEffectData() != data) return nullptr;
  const Matrix4& m = effect->GetWorldMatrix();
  if (m.m[3][0] != digit.at.x || m.m[3][1] != digit.at.y || m.m[3][2] != digit.at.z) return nullptr;
  return effect;
}

template <typename Gaps>
bool NearAny(const SScreenRect& rect, const std::vector<SScreenRect>& others, size_t count, Gaps gaps) {
  for (size_t i = 0; i < count; ++i)
    if (rect.Near(others[i], gaps.x, gaps.y)) return true;
  return false;
}

// The lanes a number tries in turn: over the character, then beside it, near ones first (0, -1, 1, -2, 2).
int Lane(int k) { return (k + 1) / 2 * (k % 2 ? -1 : 1); }

}  // namespace

bool CDamageNumberLayout::Measure(SNumber& number, const CProjection& screen, SScreenRect& rect) const {
  CEffectManager* effects = CEffectManager::InstancePtr();
  CEffectData* data = nullptr;
  if (!effects || !effects->GetEffectData(number.effectId, &data) || !data) return false;
  bool alive = false, measured = false;
  for (const SDigit& digit : number.digits) {
    CEffectInstance* effect = Playing(*effects, data, digit);
    if (!effect) continue;
    alive = true;
    measured = MeasureLiveEffect(*effect, screen, rect) || measured;
  }
  if (!alive) return false;
  number.seen = number.seen || measured;
  // Until its first particles come out, a number stands where it starts.
  if (!number.seen) {
    for (const SDigit& digit : number.digits)
      AddEffectStart(*data, CEffectManager::BuildWorldMatrix(digit.at, number.rotation), screen, false, rect);
  }
  return true;
}

void CDamageNumberLayout::MeasureAll(const CProjection& screen, std::vector<SScreenRect>& rects) {
  rects.clear();
  for (size_t n = 0; n < m_numbers.size();) {
    SScreenRect rect;
    if (!Measure(m_numbers[n], screen, rect)) {
      m_numbers.erase(m_numbers.begin() + static_cast<std::ptrdiff_t>(n));
      continue;
    }
    rects.push_back(rect);
    ++n;
  }
}

bool CDamageNumberLayout::FindStart(CEffectData& data, const std::vector<Vector3>& digits,
                                    const Vector3& rotation, Vector3* offset) {
  *offset = {};
  CCameraManager* cameras = CCameraManager::InstancePtr();
  CCamera* camera = cameras ? cameras->GetCurrentCamera() : nullptr;
  if (!camera || digits.empty()) return true;
  const CProjection screen(*camera);

  // Where the number would start over the head, and the way it would rise from there.
  SScreenRect start, way;
  for (const Vector3& at : digits) {
    const Matrix4 world = CEffectManager::BuildWorldMatrix(at, rotation);
    AddEffectStart(data, world, screen, false, start);
    AddEffectStart(data, world, screen, true, way);
  }
  if (start.empty) return true;
  SSteps steps;
  if (!Steps(screen, digits.front(), start, &steps)) return true;
  MeasureOnce(screen, *camera);

  // Over the head when there is room there, else a place beside it, near ones first; failing those, the
  // same places started higher, over the texts in the way. Numbers rise alike, so one that starts clear of
  // those in the air stays clear of them; the texts stand, so its whole way up must keep clear of them. With
  // no room at all the number waits.
  const SGaps gaps = GapsOf(start);
  for (int pass = 0; pass < 2; ++pass) {
    for (int k = 0; k <= 2 * kSideLanes; ++k) {
      const float along = steps.lane * float(Lane(k));
      SScreenRect there = start.Moved(steps.aside[0] * along, steps.aside[1] * along);
      SScreenRect thereWay = way.Moved(steps.aside[0] * along, steps.aside[1] * along);
      float rise = 0.0f;
      if (pass == 1) {
        if (!Lift(thereWay, there, gaps, way.Height(), m_textRects, m_textRects.size(), steps, &rise) ||
            rise == 0.0f)
          continue;
        there = there.Moved(steps.up[0] * rise, steps.up[1] * rise);
        thereWay = thereWay.Moved(steps.up[0] * rise, steps.up[1] * rise);
      }
      if (NearAny(there, m_numberRects, m_numberRects.size(), gaps) ||
          NearAny(thereWay, m_textRects, m_textRects.size(), gaps))
        continue;
      *offset = steps.left * along + Vector3{0.0f, 0.0f, rise};
      m_placed = there;
      return true;
    }
  }
  return false;
}

bool CDamageNumberLayout::Steps(const CProjection& screen, const Vector3& at, const SScreenRect& rect,
                                SSteps* steps) {
  steps->left = screen.Left();
  if (!screen.Offset(at, steps->left, &steps->aside[0], &steps->aside[1]) ||
      !screen.Offset(at, {0.0f, 0.0f, 1.0f}, &steps->up[0], &steps->up[1]))
    return false;
  const float unit = std::sqrt(steps->aside[0] * steps->aside[0] + steps->aside[1] * steps->aside[1]);
  // Up on the screen is towards smaller y: a world unit up that does not move the point up is no way up.
  if (!(unit > 0.0f) || !(steps->up[1] < 0.0f)) return false;
  // A place beside another stands further than the number is wide by a side gap and a little more: the
  // places keep clear of each other.
  steps->lane = (rect.Width() + 1.25f * GapsOf(rect).x) / unit;
  return true;
}

bool CDamageNumberLayout::Lift(const SScreenRect& rect, const SScreenRect& bottom, SGaps gaps, float most,
                               const std::vector<SScreenRect>& obstacles, size_t count, const SSteps& steps,
                               float* rise) {
  // Each obstacle the rect comes near lifts it until its bottom stands the gap over the obstacle's top; a lift
  // may bring it near another one higher up.
  *rise = 0.0f;
  for (size_t round = 0; round <= count; ++round) {
    const SScreenRect now = rect.Moved(steps.up[0] * *rise, steps.up[1] * *rise);
    const float base = bottom.bottom + steps.up[1] * *rise;
    float need = 0.0f;
    for (size_t i = 0; i < count; ++i)
      if (now.Near(obstacles[i], gaps.x, gaps.y))
        need = std::max(need, base - (obstacles[i].top - gaps.y) + 0.5f);
    if (need == 0.0f) return true;
    *rise += need / -steps.up[1];
    if (!(-steps.up[1] * *rise <= most)) return false;
  }
  return false;
}

void CDamageNumberLayout::MeasureOnce(const CProjection& screen, const CCamera& camera) {
  CEffectManager* effects = CEffectManager::InstancePtr();
  const uint32_t update = effects ? effects->GetUpdateCount() : 0;
  if (m_measured && update == m_measuredUpdate &&
      std::memcmp(&m_measuredView, &camera.GetViewMatrix(), sizeof(Matrix4)) == 0)
    return;
  MeasureAll(screen, m_numberRects);
  if (ICharacterTextTail* tails = screen.TextTails())
    tails->GetHeadTextRects(m_textRects);
  else
    m_textRects.clear();
  m_measured = true;
  m_measuredUpdate = update;
  m_measuredView = camera.GetViewMatrix();
}

void CDamageNumberLayout::Add(uint32_t effectId, const Vector3& rotation, std::vector<SDigit> digits) {
  const SScreenRect placed = m_placed;
  m_placed = {};
  if (digits.empty()) return;
  SNumber number;
  number.effectId = effectId;
  number.rotation = rotation;
  number.digits = std::move(digits);
  m_numbers.push_back(std::move(number));
  // The numbers measured for this frame's starts hold the new one where it starts.
  if (m_measured && m_numberRects.size() + 1 == m_numbers.size()) {
    m_numberRects.push_back(placed);
  } else {
    m_measured = false;
  }
  if (m_numbers.size() > kMaxNumbers) {
    m_numbers.erase(m_numbers.begin());
    if (m_measured) m_numberRects.erase(m_numberRects.begin());
  }
}

void CDamageNumberLayout::Move(SNumber& number, const Vector3& offset) {
  CEffectManager* effects = CEffectManager::InstancePtr();
  CEffectData* data = nullptr;
  if (!effects || !effects->GetEffectData(number.effectId, &data)) return;
  for (SDigit& digit : number.digits) {
    CEffectInstance* effect = Playing(*effects, data, digit);
    if (!effect) continue;
    digit.at = digit.at + offset;
    effect->SetPosition(digit.at.x, digit.at.y, digit.at.z);
    // Particles that stick to the effect move with it; the others were let go in the world.
    for (size_t i = 0; i < effect->GetParticleSystemCount(); ++i) {
      const CParticleSystemInstance* system = effect->GetParticleSystem(i);
      for (size_t frame = 0; frame < system->GetTextureCount(); ++frame) {
        for (CParticleInstance* particle : system->GetParticles(frame)) {
          if (particle->m_particleProperty && particle->m_particleProperty->m_attachFlag) continue;
          particle->m_position = particle->m_position + offset;
          particle->m_lastPosition = particle->m_lastPosition + offset;
          particle->m_origin = particle->m_origin + offset;
        }
      }
    }
  }
}

void CDamageNumberLayout::Arrange() {
  if (m_numbers.empty()) return;
  CCameraManager* cameras = CCameraManager::InstancePtr();
  CCamera* camera = cameras ? cameras->GetCurrentCamera() : nullptr;
  if (!camera) return;
  const CProjection screen(*camera);
  // The numbers move here: what the starts measured holds no more.
  m_measured = false;
  MeasureAll(screen, m_numberRects);
  if (m_numbers.empty()) return;
  if (ICharacterTextTail* tails = screen.TextTails())
    tails->GetHeadTextRects(m_textRects);
  else
    m_textRects.clear();

  // The oldest keep their places; each number is held against the texts and the numbers before it, and
  // moved beside its place, or failing that up over what it covers, when it comes near one of them.
  for (size_t n = 0; n < m_numbers.size(); ++n) {
    SScreenRect& rect = m_numberRects[n];
    if (rect.empty) continue;
    const SGaps gaps = GapsOf(rect);
    const auto clear = [&](const SScreenRect& there) {
      return !NearAny(there, m_numberRects, n, gaps) && !NearAny(there, m_textRects, m_textRects.size(), gaps);
    };
    if (clear(rect)) continue;
    SNumber& number = m_numbers[n];
    SSteps steps;
    if (!Steps(screen, number.digits.front().at, rect, &steps)) continue;
    for (int k = 1; k <= 2 * kSideLanes + 1; ++k) {
      Vector3 offset;
      SScreenRect there;
      if (k <= 2 * kSideLanes) {
        const float along = steps.lane * float(Lane(k));
        there = rect.Moved(steps.aside[0] * along, steps.aside[1] * along);
        offset = steps.left * along;
      } else {
        // Up over the numbers before it and the texts it covers, as far up as it is tall a few times.
        m_obstacles.assign(m_numberRects.begin(), m_numberRects.begin() + static_cast<std::ptrdiff_t>(n));
        m_obstacles.insert(m_obstacles.end(), m_textRects.begin(), m_textRects.end());
        float rise = 0.0f;
        if (!Lift(rect, rect, gaps, 4.0f * rect.Height(), m_obstacles, m_obstacles.size(), steps, &rise))
          break;
        there = rect.Moved(steps.up[0] * rise, steps.up[1] * rise);
        offset = {0.0f, 0.0f, rise};
      }
      if (!clear(there)) continue;
      Move(number, offset);
      rect = there;
      break;
    }
  }
}
