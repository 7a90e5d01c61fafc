#pragma once
// A renderer started on the recording back end, with a frame open, for tests of what the rendering core
// submits. Shut down and forgotten again on destruction.
#include "platform/bgfx/recording.h"
#include "render/Renderer.h"

namespace render_test {

// Any non-null handle: the recording back end never looks at the window.
inline void* const kFakeWindow = reinterpret_cast<void*>(uintptr_t{1});

struct RecordingDevice {
  explicit RecordingDevice(uint16_t width = 320, uint16_t height = 240, bool openFrame = true) {
    bgfx::recording::reset();
    bgfx::recording::setEnabled(true);
    started = quorvan::bgfx_ui::InitializeDevice(kFakeWindow, width, height, false, 0);
    if (started && openFrame) quorvan::bgfx_ui::BeginFrame(width, height, false, 0);
  }
  ~RecordingDevice() {
    quorvan::bgfx_ui::ShutdownDevice();
    bgfx::recording::reset();
  }
  RecordingDevice(const RecordingDevice&) = delete;
  RecordingDevice& operator=(const RecordingDevice&) = delete;

  bool started = false;
};

}  // namespace render_test
