/*
 * Runs one particle emitter: ages its particles, emits new ones at the emitter's rate and writes
 * them to the renderer as textured quads. Particles live in lists by texture frame; OnUpdate moves
 * them between lists as their frame changes, CreateParticles adds the newcomers, and OnRender
 * walks the lists, one texture to a list. Data must be bound first, since OnUpdate reports the
 * element finished while nothing is. Between BeginRenderPass and EndRenderPass, drawing goes
 * through the file-wide g_pass, which remembers look-ups and may hold one run of vertices open
 * across systems; outside a pass a system reserves and commits its own room.
 */
#include "effect/ParticleSystemInstance.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Random.h"
#include "effect/EffectUpdateDecorator.h"
#include "render/GraphicImageInstance.h"

CDynamicPool<CParticleSystemInstance> CParticleSystemInstance::ms_pool;

namespace {

// Frame indices are stored through a cast to uint8_t, so 256 textures is the largest count whose
// last index, 255, still fits.
constexpr size_t kMaxTextures = 256;

// What the systems of one render pass share (see BeginRenderPass); main thread only.
struct SRenderPass {
  bool open = false;
  IEffectRenderer* renderer = nullptr;
  const SParticleCameraBasis* camera = nullptr;
  // The last blend conversion and texture look-up: the systems of one effect come one after another and
  // ask for the same. A texture found stays for the pass (nothing loads or unloads while effects draw);
  // one not found is asked for again.
  bool blendKnown = false;
  // These three count only once blendKnown is set; none of their values is reserved to mean empty.
  uint32_t source = 0;
  uint32_t destination = 0;
  uint64_t blend = 0;
  const CGraphicImage* image = nullptr;
  uint16_t texture = kInvalidEffectTexture;
  // The open run of room, when the renderer joins neighbours: written up to out, free up to end.
  bool joins = false;
  // A null first means that no run is open, whatever the run settings below still hold.
  SEffectVertex* first = nullptr;
  SEffectVertex* out = nullptr;
  SEffectVertex* end = nullptr;
  uint16_t runTexture = kInvalidEffectTexture;
  uint8_t runColorOperation = 0;
  uint64_t runBlend = 0;
};

SRenderPass g_pass;

// A run's room: enough for a few hundred small systems, so that a crowd's reservations are few.
constexpr uint32_t kRunRoom = 1536;

// Positions reach the vertices already transformed, at birth or in OnRender, so the renderer is
// given no further transform to apply.
const Matrix4& IdentityMatrix() {
  static const Matrix4 identity = Matrix4Identity();
  return identity;
}

uint64_t PassBlend(IEffectRenderer* renderer, uint32_t source, uint32_t destination) {
  if (!g_pass.open) return renderer->ConvertBlendState(source, destination);
  if (!g_pass.blendKnown || g_pass.source != source || g_pass.destination != destination) {
    g_pass.blend = renderer->ConvertBlendState(source, destination);
    g_pass.source = source;
    g_pass.destination = destination;
    g_pass.blendKnown = true;
  }
  return g_pass.blend;
}

bool PassTexture(IEffectRenderer* renderer, const CGraphicImageInstance* instance, uint16_t* texture) {
  // With no pass or no instance there is nothing to compare, so the renderer decides. Otherwise
  // the image is the key, not the instance: systems make their own instances, yet two of them can
  // show the same image.
  if (!g_pass.open || !instance) return renderer->GetTextureHandle(instance, texture);
  const CGraphicImage* image = instance->GetGraphicImagePointer();
  if (image && image == g_pass.image) {
    *texture = g_pass.texture;
    return true;
  }
  // A failed look-up leaves the remembered pair alone, so the earlier image can still be matched
  // later in the pass.
  if (!renderer->GetTextureHandle(instance, texture)) return false;
  g_pass.image = image;
  g_pass.texture = *texture;
  return true;
}

// Room for count vertices of these settings in the open run, opening a new one when the settings differ or
// the run is full; null when the renderer has none.
SEffectVertex* RunRoom(IEffectRenderer* renderer, uint32_t count, uint16_t texture, uint8_t colorOperation,
                       uint64_t blend) {
  SRenderPass& pass = g_pass;
  // With 1536 vertices of room and systems of 50 single-face particles, 300 vertices apiece, five
  // systems share a run; the sixth finds 36 left and starts another.
  if (pass.first && pass.runTexture == texture && pass.runColorOperation == colorOperation &&
      pass.runBlend == blend && static_cast<size_t>(pass.end - pass.out) >= count)
    return pass.out;
  // The old run is committed before new room is asked for, so two reservations are not held at
  // once. If the new one fails, no run is open.
  CParticleSystemInstance::CloseRenderRun();
  const uint32_t room = std::max(count, kRunRoom);
  SEffectVertex* first = renderer->ReserveVertices(room, IdentityMatrix(), texture, colorOperation, blend);
  if (!first) return nullptr;
  pass.first = pass.out = first;
  pass.end = first + room;
  pass.runTexture = texture;
  pass.runColorOperation = colorOperation;
  pass.runBlend = blend;
  return first;
}

// Draws a point in a cube 1000 wide, or in the square at z = 0 when flat, and scales it to length
// one. Directions toward the corners therefore come up more often than those along the axes.
Vector3 RandomUnitVector(bool flat) {
  Vector3 v{RandomFloatRange(-500.0f, 500.0f), RandomFloatRange(-500.0f, 500.0f), 0.0f};
  if (!flat) v.z = RandomFloatRange(-500.0f, 500.0f);
  return Vector3Normalize(v);
}

}  // namespace

// The override is called from here because a virtual call in the base destructor would no longer
// reach it. After an earlier destroy the lists are empty, so nothing is deleted twice.
CParticleSystemInstance::~CParticleSystemInstance() { OnDestroy(); }

// Expects empty lists and images, as OnDestroy leaves them: the loop stores a new image in each
// slot without releasing an old one. A null pointer leaves the system unbound.
void CParticleSystemInstance::OnSetDataPointer(CEffectElementBase* data) {
  m_data = static_cast<CParticleSystemData*>(data);
  m_particleProperty = nullptr;
  m_emitterProperty = nullptr;
  if (!m_data) return;
  m_particleCount = 0;
  m_particleProperty = m_data->GetParticlePropertyPointer();
  m_emitterProperty = m_data->GetEmitterPropertyPointer();
  m_loopsLeft = m_emitterProperty->m_loopCount;
  size_t n = std::min(m_particleProperty->m_textures.size(), kMaxTextures);
  // The first n lists hold the particles by frame. The second n are a waiting area, used within
  // one update for particles that have just changed frame.
  m_lists.resize(2 * n);
  m_images.resize(n);
  for (size_t i = 0; i < n; ++i) {
    m_images[i] = CGraphicImageInstance::New();
    // A missing texture still gets an image instance, so that slot i goes on standing for frame i.
    if (m_particleProperty->m_textures[i]) m_images[i]->AttachImage(m_particleProperty->m_textures[i]);
  }
}

void CParticleSystemInstance::OnInitialize() {
  m_data = nullptr;
  m_particleProperty = nullptr;
  m_emitterProperty = nullptr;
  m_particleCount = 0;
  m_loopsLeft = 0;
  m_emissionRemainder = 0.0f;
}

void CParticleSystemInstance::OnDestroy() {
  for (std::vector<CParticleInstance*>& list : m_lists) {
    for (CParticleInstance* particle : list) CParticleInstance::Delete(particle);
  }
  m_lists.clear();
  for (CGraphicImageInstance* image : m_images) CGraphicImageInstance::Delete(image);
  m_images.clear();
  m_particleCount = 0;
  m_data = nullptr;
  m_particleProperty = nullptr;
  m_emitterProperty = nullptr;
}

// False means finished: nothing bound, no textures, or emission over with no particle left. An
// update in which the last particle dies still returns true; the next one ends the element.
bool CParticleSystemInstance::OnUpdate(float elapsed) {
  if (!m_particleProperty || !m_emitterProperty || !m_data) return false;

  bool emitting = true;
  if (m_localTime >= m_emitterProperty->m_cycleLength) {
    bool again = false;
    if (m_emitterProperty->m_cycleLoopFlag) {
      // A loop count of 3 plays three cycles: 3 to 2 and 2 to 1 rewind, 1 to 0 stops. A count of 0
      // drops to -1, is set back to 0 and so rewinds without end.
      --m_loopsLeft;
      if (m_loopsLeft != 0) {
        if (m_loopsLeft < 0) m_loopsLeft = 0;
        // Subtracting keeps the overshoot: with a cycle of 2.0, a time of 2.03 becomes 0.03, and
        // the emission curves stay in step.
        m_localTime -= m_emitterProperty->m_cycleLength;
        again = true;
      }
    }
    if (!again) {
      // With 1 left, the next update counts down to 0 again, so the emitter stays stopped while
      // the remaining particles live out their time.
      m_loopsLeft = 1;
      emitting = false;
      if (m_particleCount == 0) return false;
    }
  }

  const size_t n = m_images.size();
  if (n == 0) return false;

  float angularVelocity = 0.0f;
  m_emitterProperty->GetEmittingAngularVelocity(m_localTime, &angularVelocity);
  if (angularVelocity != 0.0f && !m_particleProperty->m_attachFlag && m_localMatrix) {
    // Particles that do not follow the element turn about the local matrix's third row. The axis
    // goes into the property that the data element owns, and must be there before the turn is made
    // from that property.
    m_particleProperty->m_rotationAxis = {m_localMatrix->m[2][0], m_localMatrix->m[2][1],
                                          m_localMatrix->m[2][2]};
  }
  const float angle = elapsed * angularVelocity * 60.0f;
  // The turn depends on nothing particular to a particle, so it is worked out once here and handed
  // to each Update.
  const SParticleTurn turn = angle == 0.0f ? SParticleTurn{} : SParticleTurn::Of(angle, m_particleProperty);

  bool moved = false;
  for (size_t i = 0; i < n; ++i) {
    std::vector<CParticleInstance*>& list = m_lists[i];
    // Survivors are packed to the front in their old order while the list is walked; kept stays at
    // or below k, so no unread entry is overwritten.
    size_t kept = 0;
    for (size_t k = 0; k < list.size(); ++k) {
      CParticleInstance* particle = list[k];
      // The frame is checked against n before it is used as an index below; a particle whose frame
      // has run past the textures is dropped like one that has expired.
      if (!particle->Update(elapsed, turn) || particle->m_frame >= n) {
        CParticleInstance::Delete(particle);
        --m_particleCount;
      } else if (particle->m_frame != i) {
        // Parking it keeps a later pass of the outer loop from updating it twice. With 4 textures,
        // a particle going from frame 1 to 2 waits in list 6 and joins list 2 afterwards.
        m_lists[n + particle->m_frame].push_back(particle);
        moved = true;
      } else {
        list[kept++] = particle;
      }
    }
    list.resize(kept);
  }

  // Emission follows the ageing, so new particles are not advanced in the update that makes them.
  if (IsActive() && emitting && !EmitsNothing(elapsed)) CreateParticles(elapsed);

  for (size_t i = 0; moved && i < n; ++i) {
    std::vector<CParticleInstance*>& changed = m_lists[n + i];
    // Particles that changed frame land behind those just created, which sets their drawing order
    // within the list.
    m_lists[i].insert(m_lists[i].end(), changed.begin(), changed.end());
    changed.clear();
  }
  return true;
}

bool CParticleSystemInstance::EmitsNothing(float elapsed) {
  if (!m_data || !m_particleProperty || !m_emitterProperty) return true;
  const CParticleProperty& property = *m_particleProperty;
  // CreateParticles takes the first entry of these three tracks, so none may be empty. Leaving
  // here does not touch the remainder.
  if (property.m_scaleX.empty() || property.m_scaleY.empty() || property.m_color.empty()) return true;
  if (m_images.empty()) return true;
  float rate = 0.0f;
  m_emitterProperty->GetEmissionCountPerSecond(m_localTime, &rate);
  // At 20 particles a second and updates of 0.02 s, x goes 0.4, 0.8, 1.2; the third update passes
  // on to CreateParticles, which makes one and carries 0.2.
  const float x = elapsed * rate + m_emissionRemainder;
  if (x < 1.0f && x > -1.0f) {
    // Less than one particle due, as in most updates: only the fraction is carried (a negative zero as the
    // truncation in CreateParticles leaves it, positive).
    m_emissionRemainder = x + 0.0f;
    return true;
  }
  // The upper bound keeps the integer conversion within range. A NaN fails these comparisons and
  // the earlier ones, and is left to CreateParticles.
  if (m_particleCount >= m_emitterProperty->m_maxEmissionCount && x > 0.0f && x < 1.0e9f) {
    // At the limit nothing is emitted either: only the fraction is carried (the conversion truncates as
    // CreateParticles does).
    m_emissionRemainder = x - static_cast<float>(static_cast<int64_t>(x));
    return true;
  }
  return false;
}

void CParticleSystemInstance::CreateParticles(float elapsed) {
  // EmitsNothing said false: the element is bound and has what a particle needs.
  CParticleProperty& property = *m_particleProperty;
  CEmitterProperty& emitter = *m_emitterProperty;
  const size_t n = m_images.size();

  float rate = 0.0f;
  emitter.GetEmissionCountPerSecond(m_localTime, &rate);
  float x = elapsed * rate + m_emissionRemainder;
  // Truncation toward zero; a rate that is not a finite number emits nothing.
  float whole = std::isfinite(x) ? std::trunc(x) : 0.0f;
  m_emissionRemainder = std::isfinite(x) ? x - whole : 0.0f;
  // The clamp comes before the cast because converting a float beyond the range of int64_t is
  // undefined.
  int64_t count = static_cast<int64_t>(std::fmax(std::fmin(whole, 1.0e9f), -1.0e9f));
  // With 95 alive, 10 due and a limit of 100, over is 5 and 5 are created. The other 5 are
  // dropped, not postponed, as the remainder carries the fraction alone.
  int64_t over =
      static_cast<int64_t>(m_particleCount) + count - static_cast<int64_t>(emitter.m_maxEmissionCount);
  int64_t create = over > 0 ? count - over : count;
  if (create <= 0) return;

  float life = 0.0f;
  emitter.GetLifeTime(m_localTime, &life);
  if (life == 0.0f) return;
  float size = 0.0f;
  emitter.GetEmittingSize(m_localTime, &size);
  Vector3 base;
  m_data->GetPosition(m_localTime, &base);
  Vector3 direction;
  emitter.GetEmittingDirectionX(m_localTime, &direction.x);
  emitter.GetEmittingDirectionY(m_localTime, &direction.y);
  emitter.GetEmittingDirectionZ(m_localTime, &direction.z);
  float velocityScale = 0.0f;
  emitter.GetEmittingVelocity(m_localTime, &velocityScale);
  float sizeX = 0.0f;
  float sizeY = 0.0f;
  emitter.GetSizeX(m_localTime, &sizeX);
  emitter.GetSizeY(m_localTime, &sizeY);
  const Matrix4* m = m_localMatrix;
  // Unattached particles are moved into world space at birth and then stay behind when the element
  // moves. Attached ones keep local positions, which OnRender transforms at each draw.
  const bool toWorld = m && !property.m_attachFlag;
  float baseAngle = 0.0f;
  if (property.m_billboardType == CParticleProperty::BILLBOARD_TYPE_LIE && m) {
    // c is the cosine of the matrix's tilt. Near zero the heading cannot be read from these two
    // entries, so the base angle stays 0; otherwise it is the heading in degrees.
    float c = std::sqrt(1.0f - m->m[2][1] * m->m[2][1]);
    if (c >= 0.00001f) baseAngle = std::atan2(-m->m[0][1], m->m[1][1]) * 57.295776f;
  }
  const uint8_t shape = emitter.GetEmitterShape();

  CParticleInstance* prev = nullptr;
  for (int64_t k = 0; k < create; ++k) {
    CParticleInstance* p = CParticleInstance::New();
    p->m_particleProperty = &property;
    p->m_lifeTime = p->m_lifeLeft = life;

    Vector3 offset;
    switch (shape) {
      case CEmitterProperty::EMITTER_SHAPE_ELLIPSE:
      case CEmitterProperty::EMITTER_SHAPE_SPHERE: {
        Vector3 unit = RandomUnitVector(shape == CEmitterProperty::EMITTER_SHAPE_ELLIPSE);
        // With a size of 10 and an emitting radius of 50, edge emission puts particles at 60 and
        // the other kind between 10 and 60. The ellipse differs from the sphere in its flat
        // direction.
        float radius = emitter.IsEmitFromEdge() ? size + emitter.m_emittingRadius
                                                : size + RandomFloatRange(0.0f, emitter.m_emittingRadius);
        offset = unit * radius;
        break;
      }
      case CEmitterProperty::EMITTER_SHAPE_SQUARE: {
        const Vector3& e = emitter.m_emittingSize;
        // The size shifts the box rather than widening it: an extent of 40 with a size of 5 gives
        // -15 to 25.
        offset.x = RandomFloatRange(-e.x / 2.0f, e.x / 2.0f) + size;
        offset.y = RandomFloatRange(-e.y / 2.0f, e.y / 2.0f) + size;
        offset.z = RandomFloatRange(-e.z / 2.0f, e.z / 2.0f) + size;
        break;
      }
      default:
        break;
    }
    p->m_position = base + offset;
    p->m_origin = base;
    if (toWorld) {
      p->m_position = Vector3TransformCoord(p->m_position, *m);
      p->m_origin = Vector3TransformCoord(p->m_origin, *m);
    }

    Vector3 velocity;
    // Position and origin are both in their final space by now, so a velocity taken from their
    // difference needs no transform; the emitter's direction, added below, does.
    switch (emitter.GetEmitterAdvancedType()) {
      case CEmitterProperty::EMITTER_ADVANCED_TYPE_INNER:
        velocity = Vector3Normalize(p->m_position - p->m_origin) * -100.0f;
        break;
      case CEmitterProperty::EMITTER_ADVANCED_TYPE_OUTER:
        // A point emitter's position equals its origin, which leaves no outward direction to
        // normalise, so a random one is drawn.
        if (shape != CEmitterProperty::EMITTER_SHAPE_POINT) {
          velocity = Vector3Normalize(p->m_position - p->m_origin) * 100.0f;
        } else {
          velocity.x = RandomFloatRange(-100.0f, 100.0f);
          velocity.y = RandomFloatRange(-100.0f, 100.0f);
          velocity.z = RandomFloatRange(-100.0f, 100.0f);
        }
        break;
      default:
        break;
    }
    velocity = velocity + (toWorld ? TransformDirection(direction, *m) : direction);
    const Vector3& spread = emitter.m_emittingDirection;
    // The spread is added after the transform and so follows the world axes for unattached
    // particles. A spread of 0.1 adds between -50 and 50, before the velocity scale.
    if (spread.x > 0.0f) velocity.x += RandomFloatRange(-spread.x / 2.0f, spread.x / 2.0f) * 1000.0f;
    if (spread.y > 0.0f) velocity.y += RandomFloatRange(-spread.y / 2.0f, spread.y / 2.0f) * 1000.0f;
    if (spread.z > 0.0f) velocity.z += RandomFloatRange(-spread.z / 2.0f, spread.z / 2.0f) * 1000.0f;
    p->m_velocity = velocity * velocityScale;
    p->m_sizeX = sizeX;
    p->m_sizeY = sizeY;

    p->m_rotation = RandomFloatRange(property.m_rotationRandomStartBegin, property.m_rotationRandomStartEnd);
    if (property.m_billboardType == CParticleProperty::BILLBOARD_TYPE_LIE && m) p->m_rotation += baseAngle;

    p->m_frame = 0;
    p->m_texAniType = property.m_texAniType;
    if (n > 1) {
      if (p->m_texAniType == CParticleProperty::TEXTURE_ANIMATION_TYPE_RANDOM_DIRECTION) {
        // A random direction is settled per particle: forward from the first frame or backward
        // from the last. A random start frame, if asked for, then replaces that start but keeps
        // the direction.
        if (RandomIntRange(0, 1) == 1) {
          p->m_texAniType = CParticleProperty::TEXTURE_ANIMATION_TYPE_CW;
          p->m_frame = 0;
        } else {
          p->m_texAniType = CParticleProperty::TEXTURE_ANIMATION_TYPE_CCW;
          p->m_frame = static_cast<uint8_t>(n - 1);
        }
      }
      if (property.m_texAniRandomStartFrame) {
        p->m_frame = static_cast<uint8_t>(RandomIntRange(0, static_cast<int32_t>(n) - 1));
      }
    }

    // One step back along the velocity, as if the particle had already been moving during the
    // previous update.
    p->m_lastPosition = p->m_position - p->m_velocity * elapsed;
    p->m_scaleX = property.m_scaleX.front().value;
    p->m_scaleY = property.m_scaleY.front().value;
    p->m_color = property.m_color.front().value;

    // The previous particle's chain is copied instead of built anew, but not across different
    // animation types, which a random direction can produce within one batch.
    if (prev && prev->m_texAniType == p->m_texAniType) {
      NEffectUpdateDecorator::CloneChain(prev, p);
    } else {
      m_data->BuildDecorators(p);
    }

    // A rejected particle is deleted before it is listed or counted, and prev stays at the last
    // one kept, so a failed chain is not cloned.
    if (!p->m_decorator.IsBuilt() || p->m_frame >= n) {
      CParticleInstance::Delete(p);
    } else {
      m_lists[p->m_frame].push_back(p);
      ++m_particleCount;
      prev = p;
    }
  }
}

void CParticleSystemInstance::OnRender() {
  IEffectRenderer* renderer = g_pass.open ? g_pass.renderer : GetEffectRenderer();
  if (!renderer || !m_particleProperty) return;
  const CParticleProperty& property = *m_particleProperty;
  // Null for unattached particles, whose positions are in world space already.
  const Matrix4* attach = property.m_attachFlag ? m_localMatrix : nullptr;
  const uint64_t blend = PassBlend(renderer, property.m_srcBlendType, property.m_destBlendType);

  const SParticleCameraBasis& camera = g_pass.open ? *g_pass.camera : SParticleCameraBasis::Current();
  // The faces of every quad, each with its extra turn in the XY plane (degrees) worked out once.
  NParticleQuad::SPlaneTurn turns[3];
  // One and three faces leave the first turn at its default; two faces replace it, standing 30
  // degrees to either side.
  size_t faces = 1;
  if (property.m_billboardType == CParticleProperty::BILLBOARD_TYPE_2FACE) {
    turns[0] = NParticleQuad::SPlaneTurn::Of(-30.0f * kDegreesToRadians);
    turns[1] = NParticleQuad::SPlaneTurn::Of(30.0f * kDegreesToRadians);
    faces = 2;
  } else if (property.m_billboardType == CParticleProperty::BILLBOARD_TYPE_3FACE) {
    turns[1] = NParticleQuad::SPlaneTurn::Of(-60.0f * kDegreesToRadians);
    turns[2] = NParticleQuad::SPlaneTurn::Of(60.0f * kDegreesToRadians);
    faces = 3;
  }

  const bool shared = g_pass.open && g_pass.joins;
  for (size_t i = 0; i < m_images.size(); ++i) {
    if (m_lists[i].empty()) continue;
    uint16_t texture = kInvalidEffectTexture;
    if (!PassTexture(renderer, m_images[i], &texture)) continue;
    // Six vertices make the two triangles of a face, so 100 particles with three faces need 1800.
    // This is an upper limit, as skipped particles write nothing.
    const size_t room = m_lists[i].size() * faces * 6;
    if (room > UINT32_MAX) continue;
    SEffectVertex* const first =
        shared ? RunRoom(renderer, static_cast<uint32_t>(room), texture, property.m_colorOperationType, blend)
               : renderer->ReserveVertices(static_cast<uint32_t>(room), IdentityMatrix(), texture,
                                           property.m_colorOperationType, blend);
    if (!first) continue;
    SEffectVertex* out = first;
    for (const CParticleInstance* particle : m_lists[i]) {
      Vector3 centre = attach ? Vector3TransformCoord(particle->m_position, *attach) : particle->m_position;
      if (renderer->ClassifySphere(centre, particle->GetRadius()) == 2) continue;
      NParticleQuad::V4 up;
      NParticleQuad::V4 right;
      particle->ComputeAxes(attach, camera, up, right);
      for (size_t face = 0; face < faces; ++face) out = AppendQuad(particle, centre, up, right, turns[face], out);
    }
    // In a shared run the write position just moves on, and CloseRenderRun commits later. Room
    // that skipped particles left unused goes to the next list.
    if (shared)
      g_pass.out = out;
    else
      renderer->CommitVertices(static_cast<uint32_t>(out - first));
  }
}

void CParticleSystemInstance::BeginRenderPass() {
  // A run left open still needs the old renderer, so it is closed before the state is reset.
  // Without a renderer the pass stays closed.
  CloseRenderRun();
  g_pass = SRenderPass{};
  g_pass.renderer = GetEffectRenderer();
  if (!g_pass.renderer) return;
  g_pass.open = true;
  g_pass.camera = &SParticleCameraBasis::Current();
  g_pass.joins = g_pass.renderer->JoinsNeighbours();
}

void CParticleSystemInstance::CloseRenderRun() {
  SRenderPass& pass = g_pass;
  if (!pass.first) return;
  const auto used = static_cast<uint32_t>(pass.out - pass.first);
  // Cleared before the commit, so that a close made during it would find no open run.
  pass.first = pass.out = pass.end = nullptr;
  pass.renderer->CommitVertices(used);
}

void CParticleSystemInstance::EndRenderPass() {
  // Must come before the reset, which would lose the run's pointers and leave its vertices
  // uncommitted.
  CloseRenderRun();
  g_pass = SRenderPass{};
}

SEffectVertex* CParticleSystemInstance::AppendQuad(const CParticleInstance* particle, const Vector3& centre,
                                                   NParticleQuad::V4 up, NParticleQuad::V4 right,
                                                   const NParticleQuad::SPlaneTurn& extra, SEffectVertex* out) {
  using NParticleQuad::V4;
  typedef int32_t VI __attribute__((vector_size(16)));
  static_assert(sizeof(SEffectVertex) == 2 * sizeof(V4), "an effect vertex is two vector halves");
  V4 positions[4];
  particle->ComputeCorners(centre, up, right, extra, positions);
  // Each vertex as two halves built in registers: the position with the colour's bits in the fourth
  // lane, then u, v and the eight zero bytes. Merging the lanes by mask keeps the halves out of memory
  // until they are written, so no narrow store into a half is read back wide.
  const VI colour = {0, 0, 0, static_cast<int32_t>(particle->m_color)};
  // Keeps x, y and z and zeroes the fourth lane, so that the colour's bits can be merged in with
  // an OR.
  const VI position = {-1, -1, -1, 0};
  const V4 p0 = reinterpret_cast<V4>((reinterpret_cast<VI>(positions[0]) & position) | colour);
  const V4 p1 = reinterpret_cast<V4>((reinterpret_cast<VI>(positions[1]) & position) | colour);
  const V4 p2 = reinterpret_cast<V4>((reinterpret_cast<VI>(positions[2]) & position) | colour);
  const V4 p3 = reinterpret_cast<V4>((reinterpret_cast<VI>(positions[3]) & position) | colour);
  const auto texCoord = [](int k) { return V4{kParticleCornerTexCoords[k][0], kParticleCornerTexCoords[k][1], 0.0f, 0.0f}; };
  const V4 t0 = texCoord(0);
  const V4 t1 = texCoord(1);
  const V4 t2 = texCoord(2);
  const V4 t3 = texCoord(3);
  const auto put = [](SEffectVertex* vertex, const V4& first, const V4& second) {
    // Copying by memcpy asks no 16-byte alignment of the renderer's room.
    std::memcpy(reinterpret_cast<char*>(vertex), &first, sizeof(V4));
    std::memcpy(reinterpret_cast<char*>(vertex) + sizeof(V4), &second, sizeof(V4));
  };
  // Corners 0, 1, 2, 2, 1, 3.
  put(out + 0, p0, t0);
  put(out + 1, p1, t1);
  put(out + 2, p2, t2);
  put(out + 3, p2, t2);
  put(out + 4, p1, t1);
  put(out + 5, p3, t3);
  return out + 6;
}

CParticleSystemInstance* CParticleSystemInstance::New() { return ms_pool.Acquire(); }

void CParticleSystemInstance::Delete(CParticleSystemInstance* instance) {
  // Cleaning up comes before the release, after which the pool may hand the instance out again.
  instance->Destroy();
  ms_pool.Release(instance);
}

void CParticleSystemInstance::DestroyPool() {
  // Systems go first: their destructor gives particles back through CParticleInstance::Delete,
  // which needs the particle pool to be there still.
  ms_pool.DestroyAll();
  CParticleInstance::DestroyPool();
}
