#pragma once
// A map of the map writer loaded through the map manager, with the renderer started on the recording
// back end, a current camera and a perspective, for tests of what the world's passes submit.
#include <gtest/gtest.h>

#include <memory>

#include "render/Camera.h"
#include "render/GraphicBase.h"
#include "render/Renderer.h"
#include "render/tests/RecordingDevice.h"
#include "world/tests/MapFixture.h"

namespace world_test {

class CRenderedMap : public CMapFixture {
 public:
  CRenderedMap() {
    if (!CCameraManager::InstancePtr()) m_cameras = std::make_unique<CCameraManager>();
    CCameraManager::Instance().SetCurrentCamera(CCameraManager::DEFAULT_CAMERA);
    CGraphicBase::SetupDeviceState(320, 240);
    CGraphicBase::SetPerspective(60.0f, 4.0f / 3.0f, 100.0f, 200000.0f);
  }
  ~CRenderedMap() {
    manager.reset();
    device.reset();
  }

  // Starts the renderer and opens a frame; false where it cannot start.
  bool StartDevice() {
    device = std::make_unique<render_test::RecordingDevice>(320, 240, true);
    return device->started;
  }
  const bgfx::recording::Frame& EndFrame() {
    quorvan::bgfx_ui::EndFrame();
    return bgfx::recording::lastFrame();
  }
  void BeginFrame() { quorvan::bgfx_ui::BeginFrame(320, 240, false, 0); }

  // Looks straight down at a map position from a height (world y is map y negated).
  static void LookDown(float mapX, float mapY, float height) {
    CGraphicBase::SetEyeCamera(mapX, -mapY, height, mapX, -mapY, 0.0f, 0.0f, 1.0f, 0.0f);
  }

  std::unique_ptr<render_test::RecordingDevice> device;

 private:
  std::unique_ptr<CCameraManager> m_cameras;
};

}  // namespace world_test
