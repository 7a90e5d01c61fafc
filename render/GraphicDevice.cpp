/*
 * Guards the size of the shared render state: Create resets it and sets it up anew, Resize changes
 * just the screen size and viewport and needs an earlier Create.
 */
#include "render/GraphicDevice.h"

namespace {
bool IsSideValid(uint32_t side) { return side >= 1 && side <= 65535; }
}  // namespace

CGraphicDevice::~CGraphicDevice() { ResetState(); }

void CGraphicDevice::ResetState() {
  m_created = false;
  ResetDeviceState();
}

bool CGraphicDevice::Create(uint32_t width, uint32_t height) {
  ResetState();
  if (!IsSideValid(width) || !IsSideValid(height)) return false;
  m_created = true;
  return SetupDeviceState(static_cast<int32_t>(width), static_cast<int32_t>(height));
}

bool CGraphicDevice::Resize(uint32_t width, uint32_t height) {
  // A refused size leaves the previous screen size and viewport in force.
  if (!m_created || !IsSideValid(width) || !IsSideValid(height)) return false;
  ms_screenWidth = static_cast<int32_t>(width);
  ms_screenHeight = static_cast<int32_t>(height);
  SetViewport(0, 0, width, height, 0.0f, 1.0f);
  return true;
}
