/*
 * Draws a bar with two-tone edges and a partial ring, both from the window's rectangle. The ring
 * is made of up to three concentric sectors with the same angles and segment count, so
 * neighbouring sectors share their edge points; the outermost and innermost run to zero alpha,
 * which softens the outline. The vertices are built afresh at every draw and nothing is cached.
 */
#include "ui/ShapeWindows.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "core/SafeNumbers.h"
#include "core/Utils.h"
#include "render/UIRenderer.h"

namespace UI {

namespace ui = quorvan::bgfx_ui;

CBar3D::CBar3D(PyObject* handler)
    : CWindow(handler),
      m_first(PackFloatColor({0.2f, 0.2f, 0.2f, 1.0f})),
      m_second(PackFloatColor({0.7f, 0.7f, 0.7f, 1.0f})),
      m_fill(PackFloatColor({0.0f, 0.0f, 0.0f, 1.0f})) {}

uint32_t CBar3D::Type() {
  static const uint32_t id = WindowTypeId("CBar3D");
  return id;
}

void CBar3D::OnRender() {
  const float l = float(m_left), t = float(m_top), r = float(m_right), b = float(m_bottom);
  ui::RenderBar(l, t, r, b, m_fill, m_fill, 0.0f, 0.0f);
  // The first colour takes the top and left edges and the second the bottom and right, so swapping
  // them turns sunken into raised.
  ui::RenderLine(l, t, r, t, m_first, 0.0f);
  ui::RenderLine(l, t, l, b, m_first, 0.0f);
  ui::RenderLine(l, b, r, b, m_second, 0.0f);
  ui::RenderLine(r, t, r, b, m_second, 0.0f);
}

// A value that is no number leaves the one set before.
void CCircle::SetPercentage(float fraction) {
  m_percentage = HoldInRange(fraction, 0.0f, 1.0f, m_percentage);
}
void CCircle::SetThickness(float pixels) {
  m_thickness = HoldInRange(pixels, 1.0f, float(kWorldCoordinateLimit), m_thickness);
}

int32_t CCircle::SegmentCount(float radius) {
  // Two segments per pixel of radius, held to 64..256: radius 10 gives 64, radius 100 gives 200,
  // radius 500 gives 256.
  return std::max(64, std::min(256, int32_t(std::ceil(2.0f * radius))));
}

void CCircle::OnRender() {
  if (m_percentage <= 0.0f) return;
  const float r = float(std::min(m_width, m_height)) * 0.5f;
  const float cx = float(m_left) + r, cy = float(m_top) + r;
  const float outer = r - 1.25f, inner = std::max(outer - m_thickness, 0.0f);
  const int32_t n = SegmentCount(r);
  // Angle 0 points right and y grows downwards, so the ring starts at the top and runs clockwise:
  // a percentage of 0.25 ends at the right.
  const float start = -std::numbers::pi_v<float> / 2;
  const float end = m_percentage * 2 * std::numbers::pi_v<float> - std::numbers::pi_v<float> / 2;
  const uint32_t clear = m_color & 0x00FFFFFF;
  RenderRingSector(cx, cy, outer, r, start, end, n, m_color, clear);
  RenderRingSector(cx, cy, inner, outer, start, end, n, m_color, m_color);
  if (inner > 1.25f) RenderRingSector(cx, cy, inner - 1.25f, inner, start, end, n, clear, m_color);
}

void RenderRingSector(float centerX, float centerY, float innerRadius, float outerRadius, float startAngle,
                      float endAngle, int32_t segments, uint32_t innerColor, uint32_t outerColor) {
  if (innerRadius >= outerRadius || outerRadius <= 0.0f || segments < 1) return;
  std::vector<ui::UIVertex> vertices;
  vertices.reserve(size_t(segments + 1) * 2);
  // The end angle is included, so 64 segments take 65 vertex pairs.
  for (int32_t i = 0; i <= segments; ++i) {
    const float angle = startAngle + (float(i) / float(segments)) * (endAngle - startAngle);
    const float c = std::cos(angle), s = std::sin(angle);
    vertices.push_back({centerX + c * outerRadius, centerY + s * outerRadius, 0.0f, outerColor, 0.0f, 0.0f});
    vertices.push_back({centerX + c * innerRadius, centerY + s * innerRadius, 0.0f, innerColor, 0.0f, 0.0f});
  }
  ui::SubmitVertices(vertices.data(), uint32_t(vertices.size()), ui::UI_PRIMITIVE_STRIP, ui::TextureSlot{}, 0, 0);
}

}  // namespace UI
