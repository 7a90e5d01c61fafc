/*
 * Records timed positions of something in flight and draws them as a glowing tail that faces the
 * camera. AddPoint puts the newest point at the front and drops expired ones from the back; Render
 * turns each pair of neighbours into a six-vertex strip, sorts the strips by depth and draws them.
 * Setup belongs before the first AddPoint, because the tail length decides how long points stay.
 * Traces come from a shared pool and go back to it through Delete.
 */
#include "effect/FlyTrace.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "effect/EffectRenderer.h"
#include "effect/EffectServices.h"
#include "render/Camera.h"
#include "render/GraphicBase.h"

CDynamicPool<CFlyTrace> CFlyTrace::ms_pool;

namespace {

// Source alpha over one: tails add light.
constexpr uint32_t kBlendSourceAlpha = 5;
constexpr uint32_t kBlendOne = 2;
constexpr uint8_t kColorOperationDiffuse = 2;

struct SSegment {
  float key;
  SEffectVertex vertices[6];
};

// Unsigned subtraction stays right when the clock wraps: now = 5 and then = 4294967291 give 10 ms,
// or 0.01 s.
float AgeSeconds(uint32_t now, uint32_t then) { return static_cast<float>(now - then) / 1000.0f; }

SEffectVertex Vertex(const Vector3& p, uint32_t color, float u, float v) {
  return {p.x, p.y, p.z, color, u, v, 0.0f, 0.0f};
}

}  // namespace

CFlyTrace* CFlyTrace::New() { return ms_pool.Acquire(); }

void CFlyTrace::Delete(CFlyTrace* trace) {
  // Emptied before it goes back, so that old points don't show up in the tail of its next user.
  trace->Clear();
  ms_pool.Release(trace);
}

void CFlyTrace::ClearPool() { ms_pool.DestroyAll(); }

void CFlyTrace::Setup(const CFlyingData::SAttachData& attach) {
  m_color = attach.tailColor;
  m_length = attach.tailLength;
  m_size = attach.tailSize;
  m_rectangle = attach.tailRectangle;
}

void CFlyTrace::Clear() {
  m_points.clear();
  m_rectangle = false;
  m_color = 0;
  m_size = 0.0f;
  m_length = 0.0f;
}

void CFlyTrace::AddPoint(const Vector3& position) {
  const uint32_t now = GetEffectClock().GetCurrentMSec();
  // With a length of 0.5 s and now = 1000, a point from 500 stays and one from 400 goes.
  m_points.push_front({now, position});
  // The newest point is younger than any length, so it always stays.
  while (!m_points.empty() && AgeSeconds(now, m_points.back().msec) > m_length) m_points.pop_back();
}

void CFlyTrace::Render() {
  // A tail without length has no width to taper over.
  if (m_points.size() < 2 || !(m_length > 0.0f)) return;
  IEffectRenderer* renderer = GetEffectRenderer();
  CCameraManager* cameras = CCameraManager::InstancePtr();
  CCamera* camera = cameras ? cameras->GetCurrentCamera() : nullptr;
  if (!renderer || !camera) return;

  CGraphicBase::UpdateViewMatrix();
  const Vector3 eye = camera->GetEye();
  const Vector3 view = camera->GetView();
  const uint32_t now = GetEffectClock().GetCurrentMSec();

  // Shared by all traces to reuse its memory, so two Render calls must not overlap.
  static std::vector<SSegment> segments;
  segments.clear();
  for (size_t i = 0; i + 1 < m_points.size(); ++i) {
    const SPoint& newer = m_points[i];
    const SPoint& older = m_points[i + 1];
    const Vector3 d = older.position - newer.position;
    // The culling sphere sits at the segment's middle with half the largest axis extent as radius:
    // d = (6, 2, 0) gives 3.
    const float radius = std::max({std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)}) * 0.5f;
    if (renderer->ClassifySphere(newer.position + d * 0.5f, radius) == 2) continue;

    // Offsets from the centre line at the two ends. A rectangular tail keeps the full size;
    // otherwise size 10 and length 2 s give 10 x (1 - 0.25) = 7.5 at an age of 0.5 s.
    float wn = m_size, wo = m_size;
    if (!m_rectangle) {
      // Points a little older than the length at drawing time would flip the ribbon inside out.
      wn = std::max(0.0f, m_size * (1.0f - AgeSeconds(now, newer.msec) / m_length));
      wo = std::max(0.0f, m_size * (1.0f - AgeSeconds(now, older.msec) / m_length));
    }
    const Vector3 side = Vector3Cross(d, eye - newer.position);
    // Both axes are perpendicular to the view direction, which turns the ribbon to the camera: y
    // runs roughly along the segment towards the newer point, x across it.
    const Vector3 y = Vector3Normalize(Vector3Cross(view, side));
    const Vector3 x = Vector3Cross(view, y);

    SSegment segment;
    segment.key = Vector3Dot(newer.position - eye, view);
    // The strip's four triangles form a hexagon with a tip beyond each end, so neighbouring
    // segments overlap at the point they share.
    segment.vertices[0] = Vertex(newer.position + y * wn, m_color, 0.0f, 0.0f);
    segment.vertices[1] = Vertex(newer.position - x * wn, m_color, 0.0f, 0.5f);
    segment.vertices[2] = Vertex(newer.position + x * wn, m_color, 0.5f, 0.0f);
    segment.vertices[3] = Vertex(older.position - x * wo, m_color, 0.5f, 1.0f);
    segment.vertices[4] = Vertex(older.position + x * wo, m_color, 1.0f, 0.5f);
    segment.vertices[5] = Vertex(older.position - y * wo, m_color, 1.0f, 1.0f);
    segments.push_back(segment);
  }
  // Nearest segments come first; equal depths keep their order from newest to oldest.
  std::stable_sort(segments.begin(), segments.end(),
                   [](const SSegment& a, const SSegment& b) { return a.key < b.key; });

  const uint64_t blend = renderer->ConvertBlendState(kBlendSourceAlpha, kBlendOne);
  // The vertices are already in world space.
  const Matrix4 identity = Matrix4Identity();
  for (const SSegment& segment : segments) {
    renderer->DrawEffect(segment.vertices, 6, identity, kInvalidEffectTexture, kColorOperationDiffuse, blend,
                         EFFECT_PRIMITIVE_TRIANGLE_STRIP);
  }
}
