#pragma once
// The application's device object: sizes and resets the shared render state. The renderer itself is
// started and stopped by the bgfx_ui functions.
#include <cstdint>

#include "render/GraphicBase.h"

class CGraphicDevice : public CGraphicBase {
 public:
  CGraphicDevice() = default;
  virtual ~CGraphicDevice();

  bool Create(uint32_t width, uint32_t height);
  void ResetState();
  bool Resize(uint32_t width, uint32_t height);
  bool IsCreated() const { return m_created; }

 private:
  bool m_created = false;
};
