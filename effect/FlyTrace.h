#pragma once
// The tail behind an effect that a projectile carries: a camera-facing ribbon through the positions the
// effect had during the last moments, in one colour, narrowing with age unless it is a rectangle.
#include <cstddef>
#include <cstdint>
#include <deque>

#include "core/MathHelpers.h"
#include "core/Pool.h"
#include "effect/FlyingData.h"

class CFlyTrace {
 public:
  struct SPoint {
    uint32_t msec;  // effect clock
    Vector3 position;
  };

  CFlyTrace() = default;
  virtual ~CFlyTrace() = default;

  void Setup(const CFlyingData::SAttachData& attach);
  // Adds the position at the current time and drops points older than the length.
  void AddPoint(const Vector3& position);
  void Render();
  void Clear();

  const std::deque<SPoint>& GetPoints() const { return m_points; }

  static CFlyTrace* New();
  static void Delete(CFlyTrace* trace);
  static void ClearPool();

 private:
  bool m_rectangle = false;
  uint32_t m_color = 0;
  float m_size = 0.0f;
  float m_length = 0.0f;
  std::deque<SPoint> m_points;  // newest first

  static CDynamicPool<CFlyTrace> ms_pool;
};
