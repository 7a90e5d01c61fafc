#include "effect/EffectRenderer.h"

#include "render/GraphicBase.h"
#include "render/GraphicImage.h"
#include "render/GraphicImageInstance.h"

namespace {
IEffectRenderer* g_renderer = nullptr;
}

bool IEffectRenderer::GetTextureHandle(const CGraphicImageInstance* image, uint16_t* handle) {
  if (!image || image->IsEmpty()) return false;
  CGraphicImageTexture* texture = image->GetTexturePointer();
  if (!texture) return false;
  const quorvan::bgfx_ui::TextureSlot& slot = texture->GetUITexture();
  if (!slot) return false;
  *handle = quorvan::bgfx_ui::GetTextureHandle(slot);
  return true;
}

int IEffectRenderer::ClassifySphere(const Vector3& centre, float radius) {
  return CGraphicBase::GetViewVolume().ClassifySphere(centre, radius);
}

void SetEffectRenderer(IEffectRenderer* renderer) { g_renderer = renderer; }
IEffectRenderer* GetEffectRenderer() { return g_renderer; }
