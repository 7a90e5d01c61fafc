/*
 * Keeps the installed renderer and the default behaviour that implementations inherit. A caller
 * reserves room, writes its vertices there and commits the number written, which becomes one
 * triangle-list draw with the settings remembered from the reservation. Each object has a single
 * buffer, so a second reservation replaces an uncommitted one.
 */
#include "effect/EffectRenderer.h"

#include <algorithm>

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

SEffectVertex* IEffectRenderer::ReserveVertices(uint32_t count, const Matrix4& world, uint16_t texture,
                                                uint8_t colorOperation, uint64_t blend) {
  m_reserved = 0;
  if (count == 0) return nullptr;
  // The buffer never shrinks, and growing may move it, so a pointer from an earlier reservation
  // must not be kept.
  if (m_room.size() < count) m_room.resize(count);
  m_reserved = count;
  m_world = world;
  m_texture = texture;
  m_colorOperation = colorOperation;
  m_blend = blend;
  return m_room.data();
}

void IEffectRenderer::CommitVertices(uint32_t used) {
  // A commit without a reservation finds m_reserved at 0 and draws nothing.
  used = std::min(used, m_reserved);
  m_reserved = 0;
  if (used != 0)
    DrawEffect(m_room.data(), used, m_world, m_texture, m_colorOperation, m_blend, EFFECT_PRIMITIVE_TRIANGLE_LIST);
}

void SetEffectRenderer(IEffectRenderer* renderer) { g_renderer = renderer; }
IEffectRenderer* GetEffectRenderer() { return g_renderer; }
