#pragma once
// What the interface drew in a frame of the recording back end, for the tests that look at where it drew.
#include <cstddef>
#include <vector>

#include "platform/bgfx/recording.h"

namespace shelltest {

// One triangle or line the interface drew in a recorded frame: its corners in the device's coordinates (-1
// to 1, y up; a corner the draw's buffers do not hold is (-2, 2), outside), the draw it came from and that
// draw's index among the interface view's draws. The interface's batches are read from their buffers as
// the frame left them; indices count from the draw's first vertex.
struct SUiPrimitive {
  const bgfx::recording::Draw* draw = nullptr;
  size_t drawIndex = 0;
  size_t corners = 3;
  float x[3] = {}, y[3] = {};
};
std::vector<SUiPrimitive> UiPrimitives(const bgfx::recording::Frame& frame);

}  // namespace shelltest
