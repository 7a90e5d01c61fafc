#include "character/DamageNumberLayout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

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
    m_transformed = m_tails && m_tails->GetScreenTransform(&m_screen);
  }
  bool Project(const Vector3& world, float* x, float* y) const {
    if (m_transformed) {
      // The tails' projection written out: a number's measure projects many points.
      const float(*m)[4] = m_screen.m;
      const float w = world.x * m[0][3] + world.y * m[1][3] + world.z * m[2][3] + m[3][3];
      const float inverse = 1.0f / w;
      *x = (world.x * m[0][0] + world.y * m[1][0] + world.z * m[2][0] + m[3][0]) * inverse;
      *y = (world.x * m[0][1] + world.y * m[1][1] + world.z * m[2][1] + m[3][1]) * inverse;
      const float depth = (world.x * m[0][2] + world.y * m[1][2] + world.z * m[2][2] + m[3][2]) * inverse;
      return std::isfinite(*x) && std::isfinite(*y) && depth >= 0.0f && depth <= 1.0f;
    }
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
  Matrix4 m_view, m_screen;
  Vector3 m_left;
  ICharacterTextTail* m_tails = nullptr;
  bool m_transformed = false;
};

namespace {

// The quad the particle shows as, moved by the offset; with `copy`, also the same quad moved by that.
template <typename Screen>
void AddQuad(CParticleInstance& particle, const Matrix4* attach, const Vector3& offset, const Screen& screen,
             SScreenRect& rect, const Vector3* copy = nullptr) {
  const Vector3 centre = attach ? Vector3TransformCoord(particle.m_position, *attach) : particle.m_position;
  particle.BuildCorners(attach, centre, 0.0f);
  for (int k = 0; k < 4; ++k) screen.Add(particle.GetCorners()[k].position + offset, rect);
  if (copy)
    for (int k = 0; k < 4; ++k) screen.Add(particle.GetCorners()[k].position + *copy, rect);
}

// What the effect shows now: the quads of its particles, or for an effect without particle elements its
// bounding sphere; with `copy`, also what the same effect placed that much further shows. False when
// nothing of it is in the air.
template <typename Screen>
bool MeasureLiveEffect(CEffectInstance& effect, const Screen& screen, SScreenRect& rect,
                       const Vector3* copy = nullptr) {
  if (effect.GetParticleSystemCount() == 0) {
    Vector3 centre;
    float radius = 0.0f;
    effect.GetBoundingSphere(centre, radius);
    if (!(radius > 0.0f)) return false;
    // The sphere's extent across the screen: its radius along the camera's left and upwards.
    const Vector3 across = screen.Left() * radius, up{0.0f, 0.0f, radius};
    for (const Vector3& at : {centre, copy ? centre + *copy : centre}) {
      screen.Add(at + across + up, rect);
      screen.Add(at - across - up, rect);
    }
    return true;
  }
  bool any = false;
  for (size_t i = 0; i < effect.GetParticleSystemCount(); ++i) {
    const CParticleSystemInstance* system = effect.GetParticleSystem(i);
    for (size_t frame = 0; frame < system->GetTextureCount(); ++frame) {
      for (CParticleInstance* particle : system->GetParticles(frame)) {
        const bool attached = particle->m_particleProperty && particle->m_particleProperty->m_attachFlag;
        AddQuad(*particle, attached ? &effect.GetWorldMatrix() : nullptr, {}, screen, rect, copy);
        any = true;
      }
    }
  }
  return any;
}

// What an effect of the data placed by the world matrix shows as it starts, into `start`: the first
// particle of each particle element, at the element's first position, in its first size; into `way`, when
// asked, that and the same particle where it would end its life at the speed it leaves at. For an effect
// without particle elements, its bounding sphere. With `copy`, also the same for the effect placed that
// much further.
template <typename Screen>
void AddEffectStart(CEffectData& data, const Matrix4& world, const Screen& screen, SScreenRect& start,
                    SScreenRect* way, const Vector3* copy) {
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
    AddQuad(particle, attach, {}, screen, start, copy);
    any = true;
    if (!way) continue;
    Vector3 direction;
    float speed = 0.0f, life = 0.0f;
    emitter.GetEmittingDirectionX(0.0f, &direction.x);
    emitter.GetEmittingDirectionY(0.0f, &direction.y);
    emitter.GetEmittingDirectionZ(0.0f, &direction.z);
    emitter.GetEmittingVelocity(0.0f, &speed);
    emitter.GetLifeTime(0.0f, &life);
    const Vector3 end = TransformDirection(direction * (speed * life), world);
    if (!std::isfinite(end.x) || !std::isfinite(end.y) || !std::isfinite(end.z)) continue;
    for (int k = 0; k < 4; ++k) {
      screen.Add(particle.GetCorners()[k].position + end, *way);
      if (copy) screen.Add(particle.GetCorners()[k].position + end + *copy, *way);
    }
  }
  if (!any) {
    const Vector3 at{world.m[3][0], world.m[3][1], world.m[3][2]};
    const float radius = data.GetBoundingSphereRadius();
    if (radius > 0.0f) {
      const Vector3 centre = data.GetBoundingSpherePosition() + at;
      const Vector3 across = screen.Left() * radius, up{0.0f, 0.0f, radius};
      for (const Vector3& there : {centre, copy ? centre + *copy : centre}) {
        screen.Add(there + across + up, start);
        screen.Add(there - across - up, start);
      }
    }
  }
  if (way && !start.empty) {
    way->Add(start.left, start.top);
    way->Add(start.right, start.bottom);
  }
}

// The digit's effect while it still plays it: an index the manager has given to another effect since,
// or an effect placed elsewhere than the digit was, is no digit of the number any more.
CEffectInstance* Playing(CEffectManager& effects, const CEffectData* data,
                         CDamageNumberLayout::SDigit& digit) {
  CEffectInstance* effect = effects.GetInstance(digit.effectIndex, digit.hint);
  if (!effect || !effect->IsAlive() || !data || effect->GetEffectData() != data) return nullptr;
  const Matrix4& m = effect->GetWorldMatrix();
  if (m.m[3][0] != digit.at.x || m.m[3][1] != digit.at.y || m.m[3][2] != digit.at.z) return nullptr;
  return effect;
}

// The lanes a number tries in turn: over the character, then beside it, near ones first (0, -1, 1, -2, 2).
int Lane(int k) { return (k + 1) / 2 * (k % 2 ? -1 : 1); }

}  // namespace

bool CDamageNumberLayout::Measure(SNumber& number, CEffectManager& effects, CEffectData* data,
                                  const CProjection& screen, SScreenRect& rect) {
  if (!data) return false;
  // The digits are one effect made at once again and again along a row: the first that still plays, and
  // the same moved to where the last was made, cover all of them.
  CEffectInstance* effect = nullptr;
  size_t first = 0;
  for (; first < number.digits.size() && !effect; ++first)
    effect = Playing(effects, data, number.digits[first]);
  if (!effect) return false;
  const Vector3 row = number.digits.back().at - number.digits[first - 1].at;
  const bool measured = MeasureLiveEffect(*effect, screen, rect, &row);
  number.seen = number.seen || measured;
  // Until its first particles come out, a number stands where it starts.
  if (!number.seen) {
    const Vector3 whole = number.digits.back().at - number.digits.front().at;
    AddEffectStart(*data, CEffectManager::BuildWorldMatrix(number.digits.front().at, number.rotation), screen,
                   rect, nullptr, &whole);
  }
  return true;
}

void CDamageNumberLayout::CGrid::Build(const std::vector<SScreenRect>& rects) {
  SScreenRect area;
  float widths = 0.0f, heights = 0.0f;
  size_t count = 0;
  for (const SScreenRect& rect : rects) {
    if (rect.empty || !std::isfinite(rect.left) || !std::isfinite(rect.right) || !std::isfinite(rect.top) ||
        !std::isfinite(rect.bottom))
      continue;
    area.Add(rect.left, rect.top);
    area.Add(rect.right, rect.bottom);
    widths += rect.Width();
    heights += rect.Height();
    ++count;
  }
  m_left = area.left;
  m_top = area.top;
  m_width = count && widths > 0.0f ? widths / float(count) : 1.0f;
  m_height = count && heights > 0.0f ? heights / float(count) : 1.0f;
  // As many cells as the area holds rects of the average size, but never many more than there are rects:
  // a few scattered ones take large cells.
  const float most = float(std::max<size_t>(16, 4 * count));
  float columns = std::ceil(area.Width() / m_width), rows = std::ceil(area.Height() / m_height);
  if (!(columns >= 1.0f)) columns = 1.0f;
  if (!(rows >= 1.0f)) rows = 1.0f;
  if (columns * rows > most) {
    const float shrink = std::sqrt(most / (columns * rows));
    columns = std::max(1.0f, std::floor(columns * shrink));
    rows = std::max(1.0f, std::floor(rows * shrink));
    m_width = std::max(m_width, area.Width() / columns);
    m_height = std::max(m_height, area.Height() / rows);
  }
  m_columns = int(columns);
  m_rows = int(rows);

  // Counted, then filed in one run.
  const size_t cells = size_t(m_columns) * size_t(m_rows);
  m_start.assign(cells + 1, 0);
  for (const SScreenRect& rect : rects)
    if (!rect.empty) Cells(rect, [&](size_t cell) { ++m_start[cell + 1]; });
  for (size_t c = 0; c < cells; ++c) m_start[c + 1] += m_start[c];
  m_ids.resize(m_start[cells]);
  m_fill.assign(m_start.begin(), m_start.end() - 1);
  for (size_t i = 0; i < rects.size(); ++i)
    if (!rects[i].empty) Cells(rects[i], [&](size_t cell) { m_ids[m_fill[cell]++] = uint32_t(i); });
  m_loose.clear();
}

bool CDamageNumberLayout::NearText(const SScreenRect& rect, SGaps gaps) const {
  return m_textGrid.Any(rect, gaps.x, gaps.y,
                        [&](uint32_t id) { return rect.Near(m_textRects[id], gaps.x, gaps.y); });
}

bool CDamageNumberLayout::NearNumber(const SScreenRect& rect, SGaps gaps) const {
  return m_numberGrid.Any(rect, gaps.x, gaps.y, [&](uint32_t id) {
    return id < m_counted && rect.Near(m_numberRects[id], gaps.x, gaps.y);
  });
}

void CDamageNumberLayout::MeasureAll(const CProjection& screen) {
  // Past the most followed, the oldest are let go.
  if (m_numbers.size() > kMaxNumbers)
    m_numbers.erase(m_numbers.begin(), m_numbers.end() - static_cast<std::ptrdiff_t>(kMaxNumbers));
  m_numberRects.clear();
  CEffectManager* effects = CEffectManager::InstancePtr();
  size_t kept = 0;
  // The numbers play one effect or a few: each is looked up when it changes.
  uint32_t effectId = 0;
  CEffectData* data = nullptr;
  for (size_t n = 0; n < m_numbers.size() && effects; ++n) {
    SNumber& number = m_numbers[n];
    if (n == 0 || number.effectId != effectId) {
      effectId = number.effectId;
      if (!effects->GetEffectData(effectId, &data)) data = nullptr;
    }
    SScreenRect rect;
    if (!Measure(number, *effects, data, screen, rect)) continue;
    if (kept != n) m_numbers[kept] = std::move(number);
    ++kept;
    m_numberRects.push_back(rect);
  }
  m_numbers.resize(kept);
  m_numberGrid.Build(m_numberRects);
  // The texts stand still as often as not: their grid is built again when one of them moved.
  m_textRects.swap(m_lastTextRects);
  if (ICharacterTextTail* tails = screen.TextTails())
    tails->GetHeadTextRects(m_textRects);
  else
    m_textRects.clear();
  const auto same = [](const SScreenRect& a, const SScreenRect& b) {
    return a.empty == b.empty && a.left == b.left && a.top == b.top && a.right == b.right &&
           a.bottom == b.bottom;
  };
  if (!m_textGridBuilt || !std::equal(m_textRects.begin(), m_textRects.end(), m_lastTextRects.begin(),
                                      m_lastTextRects.end(), same)) {
    m_textGrid.Build(m_textRects);
    m_textGridBuilt = true;
  }
}

Vector3 CDamageNumberLayout::FindStart(CEffectData& data, const std::vector<Vector3>& digits,
                                       const Vector3& rotation) {
  m_placed = {};
  m_placedOverTexts = false;
  CCameraManager* cameras = CCameraManager::InstancePtr();
  CCamera* camera = cameras ? cameras->GetCurrentCamera() : nullptr;
  if (!camera || digits.empty()) return {};
  const CProjection screen(*camera);

  // Where the number would start over the head, and the way it would rise from there.
  SScreenRect start, way;
  const Vector3 row = digits.back() - digits.front();
  AddEffectStart(data, CEffectManager::BuildWorldMatrix(digits.front(), rotation), screen, start, &way, &row);
  if (start.empty) return {};
  SSteps steps;
  if (!Steps(screen, digits.front(), start, &steps)) return {};
  MeasureOnce(screen, *camera);

  // Over the head, else a place beside it, near ones first; failing those, the same places started
  // higher, over the texts in the way. Numbers rise alike, so one that starts clear of those in the air
  // stays clear of them; the texts stand, so its whole way up must keep clear of them.
  struct SPlace {
    SScreenRect there, way;
    float along = 0.0f, rise = 0.0f;
  };
  SPlace places[2 * (2 * kSideLanes + 1)];
  size_t count = 0;
  const SGaps gaps = GapsOf(start);
  const auto take = [&](const SPlace& place, bool overTexts) {
    m_placed = place.there;
    m_placedOverTexts = overTexts;
    return steps.left * place.along + Vector3{0.0f, 0.0f, place.rise};
  };
  for (int pass = 0; pass < 2; ++pass) {
    for (int k = 0; k <= 2 * kSideLanes; ++k) {
      SPlace place;
      place.along = steps.lane * float(Lane(k));
      place.there = start.Moved(steps.aside[0] * place.along, steps.aside[1] * place.along);
      place.way = way.Moved(steps.aside[0] * place.along, steps.aside[1] * place.along);
      if (pass == 1) {
        if (!Lift(place.way, place.there, gaps, way.Height(), true, false, steps, &place.rise) ||
            place.rise == 0.0f)
          continue;
        place.there = place.there.Moved(steps.up[0] * place.rise, steps.up[1] * place.rise);
        place.way = place.way.Moved(steps.up[0] * place.rise, steps.up[1] * place.rise);
      }
      if (NearText(place.way, gaps)) continue;
      if (!NearNumber(place.there, gaps)) return take(place, false);
      places[count++] = place;
    }
  }

  // No place is free: room is made on the first where only numbers stand, and only numbers already drawn.
  // They end: a record is never kept waiting.
  for (size_t p = 0; p < count; ++p)
    if (MakeRoom(places[p].there, gaps)) return take(places[p], false);
  // Texts stand in every place: the number starts over them, clear of the other numbers where it can be.
  for (int k = 0; k <= 2 * kSideLanes; ++k) {
    SPlace& place = places[k];
    place.along = steps.lane * float(Lane(k));
    place.rise = 0.0f;
    place.there = start.Moved(steps.aside[0] * place.along, steps.aside[1] * place.along);
    if (!NearNumber(place.there, gaps)) return take(place, true);
  }
  for (int k = 0; k <= 2 * kSideLanes; ++k)
    if (MakeRoom(places[k].there, gaps)) return take(places[k], true);
  return take(places[0], true);
}

bool CDamageNumberLayout::MakeRoom(const SScreenRect& there, SGaps gaps) {
  CEffectManager* effects = CEffectManager::InstancePtr();
  const uint32_t update = effects ? effects->GetUpdateCount() : 0;
  if (m_numberGrid.Any(there, gaps.x, gaps.y, [&](uint32_t id) {
        return there.Near(m_numberRects[id], gaps.x, gaps.y) && m_numbers[id].made == update;
      }))
    return false;
  m_numberGrid.Any(there, gaps.x, gaps.y, [&](uint32_t id) {
    if (there.Near(m_numberRects[id], gaps.x, gaps.y)) {
      End(m_numbers[id]);
      m_numberRects[id].empty = true;
    }
    return false;
  });
  return true;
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
                               bool texts, bool numbers, const SSteps& steps, float* rise) const {
  // Each obstacle the rect comes near lifts it until its bottom stands the gap over the obstacle's top; a
  // lift may bring it near another one higher up.
  *rise = 0.0f;
  const size_t count = (texts ? m_textRects.size() : 0) + (numbers ? m_numberRects.size() : 0);
  for (size_t round = 0; round <= count; ++round) {
    const SScreenRect now = rect.Moved(steps.up[0] * *rise, steps.up[1] * *rise);
    const float base = bottom.bottom + steps.up[1] * *rise;
    float need = 0.0f;
    const auto against = [&](const SScreenRect& obstacle) {
      if (now.Near(obstacle, gaps.x, gaps.y)) need = std::max(need, base - (obstacle.top - gaps.y) + 0.5f);
      return false;
    };
    if (texts) m_textGrid.Any(now, gaps.x, gaps.y, [&](uint32_t id) { return against(m_textRects[id]); });
    if (numbers)
      m_numberGrid.Any(now, gaps.x, gaps.y,
                       [&](uint32_t id) { return id < m_counted && against(m_numberRects[id]); });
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
  MeasureAll(screen);
  Measured(camera);
}

void CDamageNumberLayout::Measured(const CCamera& camera) {
  CEffectManager* effects = CEffectManager::InstancePtr();
  m_measured = true;
  m_measuredUpdate = effects ? effects->GetUpdateCount() : 0;
  m_measuredView = camera.GetViewMatrix();
}

void CDamageNumberLayout::Add(uint32_t effectId, const Vector3& rotation, std::vector<SDigit> digits) {
  const SScreenRect placed = m_placed;
  const bool overTexts = m_placedOverTexts;
  m_placed = {};
  m_placedOverTexts = false;
  if (digits.empty()) return;
  CEffectManager* effects = CEffectManager::InstancePtr();
  SNumber number;
  number.effectId = effectId;
  number.rotation = rotation;
  number.digits = std::move(digits);
  number.made = effects ? effects->GetUpdateCount() : 0;
  number.overTexts = overTexts;
  m_numbers.push_back(std::move(number));
  // The numbers measured for this frame's starts hold the new one where it starts.
  if (m_measured && m_numberRects.size() + 1 == m_numbers.size()) {
    m_numberRects.push_back(placed);
    m_numberGrid.AddLoose(uint32_t(m_numberRects.size() - 1));
  } else {
    m_measured = false;
  }
}

void CDamageNumberLayout::End(SNumber& number) {
  CEffectManager* effects = CEffectManager::InstancePtr();
  CEffectData* data = nullptr;
  if (effects && effects->GetEffectData(number.effectId, &data)) {
    for (SDigit& digit : number.digits)
      if (Playing(*effects, data, digit)) effects->DestroyEffectInstance(digit.effectIndex);
  }
  number.digits.clear();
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
  MeasureAll(screen);
  if (m_numbers.empty()) return;

  // The oldest keep their places; each number is held against the texts and the numbers before it, and
  // moved beside its place, or failing that up over what it covers, when it comes near one of them. One
  // that moves is looked at where it went.
  for (size_t n = 0; n < m_numbers.size(); ++n) {
    m_counted = n;
    SScreenRect& rect = m_numberRects[n];
    if (rect.empty) continue;
    const SGaps gaps = GapsOf(rect);
    SNumber& number = m_numbers[n];
    // One that started over texts, with no room clear of them, keeps clear of the numbers only.
    const bool texts = !number.overTexts;
    const auto clear = [&](const SScreenRect& there) {
      return !NearNumber(there, gaps) && !(texts && NearText(there, gaps));
    };
    SSteps steps;
    if (!clear(rect) && Steps(screen, number.digits.front().at, rect, &steps)) {
      for (int k = 1; k <= 2 * kSideLanes + 1; ++k) {
        Vector3 offset;
        SScreenRect there;
        if (k <= 2 * kSideLanes) {
          const float along = steps.lane * float(Lane(k));
          there = rect.Moved(steps.aside[0] * along, steps.aside[1] * along);
          offset = steps.left * along;
        } else {
          // Up over the numbers before it and the texts it covers, as far up as it is tall a few times.
          float rise = 0.0f;
          if (!Lift(rect, rect, gaps, 4.0f * rect.Height(), texts, true, steps, &rise)) break;
          there = rect.Moved(steps.up[0] * rise, steps.up[1] * rise);
          offset = {0.0f, 0.0f, rise};
        }
        if (!clear(there)) continue;
        Move(number, offset);
        rect = there;
        m_numberGrid.AddLoose(uint32_t(n));
        break;
      }
    }
  }
  m_counted = std::numeric_limits<size_t>::max();
  // Measured where they are drawn: the starts of the next frame's numbers hold until something moves.
  Measured(*camera);
}
