// Curves of any stored format, built with the runtime's own layout and encoder for tests.
#pragma once

#include <vector>

#include "animation/Curve.h"

namespace animation {

// A curve built with the runtime's own layout and encoder, owning its block.
struct built_curve {
  granny_curve2 Handle{};
  void* Block = nullptr;
  built_curve(uint8_t format, uint8_t degree, int32_t dimension, const std::vector<float>& knots,
              const std::vector<float>& controls) {
    int32_t n = static_cast<int32_t>(knots.size());
    curve_layout layout{format, degree, dimension, n};
    granny_aggr_alloc aggregate;
    AggregateInit(&aggregate, __FILE__, __LINE__);
    void* record = nullptr;
    CurvePushLayout(&aggregate, layout, &record);
    AggregateZeroFill(&aggregate);
    Block = AggregateAllocate(&aggregate, __FILE__, __LINE__, GrannyAllocationTemporary);
    CurveInitializeRecord(record, layout);
    Handle.CurveData.Type = CurveFormatTable[format].Type;
    Handle.CurveData.Object = record;
    CurveEncodeKnots(&Handle, n, dimension, knots.data(), controls.data());
  }
  ~built_curve() { ANIM_FREE(Block); }
  built_curve(const built_curve&) = delete;
  built_curve& operator=(const built_curve&) = delete;
  uint8_t* Record() { return static_cast<uint8_t*>(LoadAt<void*>(&Handle.CurveData.Object)); }
};

}  // namespace animation
