#pragma once
// Windows that draw a shape: a bar with raised or sunken edges, and a ring drawn partly as a progress or
// cool-down indicator.
#include "ui/Window.h"

namespace UI {

class CBar3D : public CWindow {
 public:
  explicit CBar3D(PyObject* handler);
  static uint32_t Type();
  bool IsType(uint32_t id) const override { return id == Type(); }

  void SetColor(uint32_t first, uint32_t second, uint32_t fill) { m_first = first, m_second = second, m_fill = fill; }
  void SetColor(uint32_t) override {}
  uint32_t GetFirstColor() const { return m_first; }
  uint32_t GetSecondColor() const { return m_second; }
  uint32_t GetFillColor() const { return m_fill; }
  void OnRender() override;

 private:
  uint32_t m_first, m_second, m_fill;
};

class CCircle : public CWindow {
 public:
  explicit CCircle(PyObject* handler) : CWindow(handler) {}

  void SetColor(uint32_t color) override { m_color = color; }
  void SetPercentage(float fraction);
  void SetThickness(float pixels);
  uint32_t GetColor() const { return m_color; }
  float GetPercentage() const { return m_percentage; }
  float GetThickness() const { return m_thickness; }
  // The segment count of a ring of the radius.
  static int32_t SegmentCount(float radius);
  void OnRender() override;

 private:
  uint32_t m_color = 0xFFFFFFFF;
  float m_percentage = 1.0f;
  float m_thickness = 1.0f;
};

// A ring sector as one triangle strip: outer and inner vertex per step, colours per edge.
void RenderRingSector(float centerX, float centerY, float innerRadius, float outerRadius, float startAngle,
                      float endAngle, int32_t segments, uint32_t innerColor, uint32_t outerColor);

}  // namespace UI
