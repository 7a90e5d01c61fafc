/*
 * Turns the motion of a weapon into a fading band. Update ages the stored points and adds a new
 * hilt and tip pair when the weapon has moved; BuildStrip fits a curve through each row of points
 * and samples both at the same times; Render rebuilds the strip on every call and hands it to the
 * effect renderer. The two queues grow and shrink together, newest point first, and the build
 * relies on that pairing. A weapon has to be set before points are collected, and the working
 * storage of the fit is shared, so strips cannot be built in parallel.
 */
#include "effect/WeaponTrace.h"

#include <algorithm>
#include <cmath>

#include "effect/EffectServices.h"
#include "render/GraphicImage.h"

CDynamicPool<CWeaponTrace> CWeaponTrace::ms_pool;

namespace {

constexpr float kDegreeToRadian = 0.017453292f;
// Squared distance, so a move of half a unit or less does not count.
constexpr float kMinimumMoveSquared = 0.25f;
constexpr uint64_t kBlendSourceAlpha = 5, kBlendInverseSourceAlpha = 6;

Vector3 RotateZ(const Vector3& v, float c, float s) { return {v.x * c - v.y * s, v.x * s + v.y * c, v.z}; }

// Working storage of the curve fit, shared by every trace: strips are built one at a time.
struct SCurveScratch {
  std::vector<float> intervals;
  std::vector<Vector3> slopes;
  std::vector<Vector3> tangents;
  std::vector<float> diagonal;
  std::vector<Vector3> hilts;
  std::vector<Vector3> tips;
  std::vector<float> sampleTimes;
};

SCurveScratch& Scratch() {
  static SCurveScratch scratch;
  return scratch;
}

// Samples the natural cubic spline through the points (newest first) every `step` seconds of age up to
// `span` past the newest point.
void SampleCurve(const std::deque<CWeaponTrace::TTimePoint>& points, float step, float span,
                 std::vector<Vector3>& out, std::vector<float>* times) {
  // The arrays keep their capacity between calls. The caller must pass at least two points, or n -
  // 1 intervals would leave nothing to index; BuildStrip checks this.
  SCurveScratch& s = Scratch();
  const size_t n = points.size();
  s.intervals.assign(n - 1, 0.0f);
  s.slopes.assign(n - 1, Vector3{});
  for (size_t k = 0; k + 1 < n; ++k) {
    // The floor keeps the divisions by the interval finite when two neighbouring points have the
    // same age.
    s.intervals[k] = std::max(points[k + 1].age - points[k].age, 0.000001f);
    s.slopes[k] = (points[k + 1].position - points[k].position) * (3.0f / s.intervals[k]);
  }
  // Tridiagonal system: 2 D0 + D1 = r0; D(k-1) + 4 Dk + D(k+1) = r(k-1) + rk; D(n-2) + 2 D(n-1) = r(n-2).
  s.tangents.assign(n, Vector3{});
  s.diagonal.assign(n, 0.0f);
  for (size_t k = 0; k < n; ++k) {
    const float diagonal = k == 0 || k + 1 == n ? 2.0f : 4.0f;
    Vector3 right = k == 0 ? s.slopes[0] : k + 1 == n ? s.slopes[n - 2] : s.slopes[k - 1] + s.slopes[k];
    if (k == 0) {
      s.diagonal[0] = diagonal;
      s.tangents[0] = right;
      continue;
    }
    // Forward elimination: each row subtracts the row before it, scaled to cancel the entry below
    // the diagonal. With three points the diagonals become 2, 4 - 1/2 = 3.5 and 2 - 1/3.5, about
    // 1.71, so none comes near zero.
    const float factor = 1.0f / s.diagonal[k - 1];
    s.diagonal[k] = diagonal - factor;
    s.tangents[k] = right - s.tangents[k - 1] * factor;
  }
  s.tangents[n - 1] = s.tangents[n - 1] * (1.0f / s.diagonal[n - 1]);
  // Back substitution runs from the older end to the newest, as each tangent needs the finished
  // one after it.
  for (size_t k = n - 1; k-- > 0;) s.tangents[k] = (s.tangents[k] - s.tangents[k + 1]) * (1.0f / s.diagonal[k]);

  out.clear();
  if (times) times->clear();
  size_t segment = 0;
  float segmentStart = 0.0f;
  for (uint32_t i = 0;; ++i) {
    // Multiplying the index instead of adding up steps keeps rounding errors from accumulating
    // along the curve.
    const float tau = static_cast<float>(i) * step;
    if (tau > span) break;
    // One step can pass several short segments, hence the loop. segmentStart stays the sum of the
    // intervals already passed.
    while (segment + 1 < n && tau > segmentStart + s.intervals[segment]) {
      segmentStart += s.intervals[segment];
      ++segment;
    }
    if (segment + 1 >= n) break;
    const float w = s.intervals[segment];
    const Vector3& p0 = points[segment].position;
    const Vector3 delta = points[segment + 1].position - p0;
    const Vector3& d0 = s.tangents[segment];
    const Vector3& d1 = s.tangents[segment + 1];
    // Coefficients of the cubic that leaves p0 with slope d0 at t = 0 and reaches the next point
    // with slope d1 at t = w.
    const Vector3 a = (delta * 3.0f - (d1 + d0 * 2.0f) * w) * (1.0f / (w * w));
    const Vector3 b = ((d0 + d1) * w - delta * 2.0f) * (1.0f / (w * w * w));
    const float t = tau - segmentStart;
    out.push_back(p0 + d0 * t + a * (t * t) + b * (t * t * t));
    if (times) times->push_back(tau);
  }
}

// Fades with the square of the remaining life. At age zero the value is 1 / 2.5 - 0.1 = 0.3, about
// 77 of 255; at half the lifetime it is 0.25 / 2.5 - 0.1 = 0, so the older half of the trail is
// invisible.
uint32_t TipAlpha(float tau, float newestAge, float lifetime) {
  const float u = std::clamp((tau + newestAge) / lifetime, 0.0f, 1.0f);
  const float e = std::clamp((1.0f - u) * (1.0f - u) / 2.5f - 0.1f, 0.0f, 1.0f);
  if (e <= 0.0f) return 0;
  if (e >= 1.0f) return 255;
  return static_cast<uint32_t>(e * 255.0f + 0.5f);
}

}  // namespace

CWeaponTrace::CWeaponTrace() { ResetSettings(); }

CWeaponTrace::~CWeaponTrace() = default;

CWeaponTrace* CWeaponTrace::New() { return ms_pool.Acquire(); }

// Accepts null. Clearing first leaves a pooled trace without points or a pointer to its former
// weapon.
void CWeaponTrace::Delete(CWeaponTrace* trace) {
  if (!trace) return;
  trace->Clear();
  ms_pool.Release(trace);
}

void CWeaponTrace::ClearPool() { ms_pool.DestroyAll(); }

void CWeaponTrace::Clear() {
  m_strip.clear();
  m_hilts.clear();
  m_tips.clear();
  m_texture.Destroy();
  ResetSettings();
}

// Leaves the points and the blade length alone. It reads the effect clock, and the constructor
// calls it, so the clock must be available before a trace is made.
void CWeaponTrace::ResetSettings() {
  m_pointLifetime = 0.18f;
  m_curveStep = 0.003f;
  m_thing = nullptr;
  m_part = 0;
  m_bone = 0;
  m_on = 0;
  m_textured = false;
  m_basePosition = {};
  m_rotation = 0.0f;
  m_lastUpdateMSec = GetEffectClock().GetCurrentMSec();
}

// The source is brought up to date before its box and bone are read. On failure the former weapon
// stays in place. The pointer is not owned and must stay valid while updates use it.
bool CWeaponTrace::SetWeaponInstance(IWeaponTraceSource* thing, uint32_t part) {
  if (!thing) return false;
  thing->UpdateTraceSource();
  Vector3 low, high;
  Matrix4 bone;
  if (!thing->GetModelBoundBox(static_cast<int32_t>(part), &low, &high) ||
      !thing->GetBoneMatrix(static_cast<int32_t>(part), 0, &bone))
    return false;
  m_bone = 0;
  m_part = part;
  m_thing = thing;
  const Vector3 hilt{bone.m[3][0], bone.m[3][1], bone.m[3][2]};
  // The blade reaches from the bone to the farther corner of the box: with corners 10 and 90 units
  // away, the length is 90.
  m_bladeLength = std::sqrt(std::max(Vector3LengthSq(hilt - low), Vector3LengthSq(hilt - high)));
  return true;
}

void CWeaponTrace::SetTexture(const char* imageFileName) {
  CGraphicImage* image = GetResourceAsImage(imageFileName);
  // Without an image the former texture stays attached. Drawing with it also needs UseTexture.
  if (image) m_texture.AttachImage(image);
}

void CWeaponTrace::Update(float lengthScale) {
  const uint32_t now = GetEffectClock().GetCurrentMSec();
  // The unsigned difference survives a wrap of the clock: from 0xFFFFFFF0 to 0x10 is 32 ms. Read
  // as signed, a clock that stepped back gives a negative value, which is clamped to zero.
  const float dt = std::clamp(static_cast<float>(static_cast<int32_t>(now - m_lastUpdateMSec)) / 1000.0f, 0.0f, 0.25f);
  m_lastUpdateMSec = now;
  if (!m_thing || dt <= 0.000001f) return;

  for (std::deque<TTimePoint>* queue : {&m_hilts, &m_tips}) {
    for (size_t i = 0; i < queue->size(); ++i) {
      TTimePoint& point = (*queue)[i];
      point.age += dt;
      if (point.age > m_pointLifetime) {
        // Ages rise towards the back, so everything behind the first expired point is older still.
        // That point itself stays, because the curve needs it to reach the full lifetime.
        queue->erase(queue->begin() + static_cast<std::ptrdiff_t>(i) + 1, queue->end());
        break;
      }
    }
  }

  // While switched off, the stored points still age above, so the trail runs out instead of
  // vanishing at once.
  if (!m_on || m_basePosition.z < 0.0001f) return;
  const float* transform = nullptr;
  Matrix4 bone;
  const int32_t part = static_cast<int32_t>(m_part), boneIndex = static_cast<int32_t>(m_bone);
  if (!m_thing->GetBoneTransform(part, boneIndex, &transform) || !transform ||
      !m_thing->GetBoneMatrix(part, boneIndex, &bone))
    return;
  float s = 0.0f, c = 1.0f;
  s = std::sin(m_rotation * kDegreeToRadian);
  c = std::cos(m_rotation * kDegreeToRadian);
  const Vector3 hilt = RotateZ({bone.m[3][0], bone.m[3][1], bone.m[3][2]}, c, s) + m_basePosition;
  // The third row of the skinning matrix gives the blade's direction, while the hilt comes from
  // the pose matrix.
  const Vector3 axis = RotateZ({transform[8], transform[9], transform[10]}, c, s);
  const Vector3 tip = hilt + axis * (lengthScale * m_bladeLength);
  // Skips the sample only when both ends have barely moved. If either has moved, both are stored,
  // which keeps the queues paired.
  if (!m_hilts.empty() && !m_tips.empty() && Vector3LengthSq(hilt - m_hilts.front().position) <= kMinimumMoveSquared &&
      Vector3LengthSq(tip - m_tips.front().position) <= kMinimumMoveSquared)
    return;
  m_hilts.push_front({0.0f, hilt});
  m_tips.push_front({0.0f, tip});
}

bool CWeaponTrace::BuildStrip() {
  m_strip.clear();
  const size_t n = m_tips.size();
  if (n < 2 || n > kMaxPoints || n != m_hilts.size() || m_curveStep <= 0.0f || m_pointLifetime <= 0.0f) return false;
  const float newest = m_tips.front().age;
  // Cuts off the part of the expired point beyond the lifetime. With ages 0.01 to 0.2 and a
  // lifetime of 0.18 the span is 0.17, which a step of 0.003 turns into 57 samples.
  const float span = std::min(m_tips.back().age, m_pointLifetime) - newest;
  if (span < m_curveStep) return false;

  SCurveScratch& s = Scratch();
  SampleCurve(m_hilts, m_curveStep, span, s.hilts, nullptr);
  SampleCurve(m_tips, m_curveStep, span, s.tips, &s.sampleTimes);
  const size_t samples = std::min(s.hilts.size(), s.tips.size());
  for (size_t i = 0; i < samples; ++i) {
    const float tau = s.sampleTimes[i];
    const float u = tau / m_pointLifetime;
    const Vector3& tip = s.tips[i];
    const Vector3& hilt = s.hilts[i];
    const uint32_t alpha = TipAlpha(tau, newest, m_pointLifetime);
    // Tip and hilt alternate as a triangle strip needs. The hilt colour has no alpha bits, so the
    // band also fades from tip to hilt.
    m_strip.push_back({tip.x, tip.y, tip.z, alpha << 24 | kTraceColor, u, 0.0f, 0.0f, 0.0f});
    m_strip.push_back({hilt.x, hilt.y, hilt.z, kTraceColor, u, 1.0f, 0.0f, 0.0f});
  }
  return !m_strip.empty();
}

void CWeaponTrace::Render() {
  BuildStrip();
  if (m_strip.size() < 4) return;
  IEffectRenderer* renderer = GetEffectRenderer();
  if (!renderer) return;
  uint16_t texture = kInvalidEffectTexture;
  const bool textured = m_textured && renderer->GetTextureHandle(&m_texture, &texture);
  // Replaces the tint and fade of the build, also in what GetStrip returns until the next build.
  if (textured)
    for (SEffectVertex& v : m_strip) v.color = 0xFFFFFFFF;
  // The points already include base position and rotation, hence the identity matrix.
  renderer->DrawEffect(m_strip.data(), static_cast<uint32_t>(m_strip.size()), Matrix4Identity(),
                       textured ? texture : kInvalidEffectTexture, textured ? 3 : 2,
                       renderer->ConvertBlendState(kBlendSourceAlpha, kBlendInverseSourceAlpha),
                       EFFECT_PRIMITIVE_TRIANGLE_STRIP);
}
