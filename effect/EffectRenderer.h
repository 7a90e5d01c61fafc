#pragma once
// Where effect elements send their geometry: one call per texture with transient vertices, a world
// matrix, a texture, a colour operation and blend bits. The scene renderer installs itself here; with
// nothing installed effects update but draw nothing.
#include <cstdint>
#include <vector>

#include "core/MathHelpers.h"
#include "render/RenderModules.h"

class CGraphicImageInstance;

// 32 bytes: position, colour as 0xAARRGGBB, texture coordinate, eight zero bytes.
using SEffectVertex = quorvan::bgfx_scene::SurfaceVertex;

enum : uint64_t {
  EFFECT_PRIMITIVE_TRIANGLE_LIST = 0,
  EFFECT_PRIMITIVE_TRIANGLE_STRIP = 1,
};

constexpr uint16_t kInvalidEffectTexture = 0xFFFF;

class IEffectRenderer {
 public:
  virtual ~IEffectRenderer() = default;
  // Blend bits for a source and a destination blend number of the effect data.
  virtual uint64_t ConvertBlendState(uint32_t source, uint32_t destination) = 0;
  virtual void DrawEffect(const SEffectVertex* vertices, uint32_t count, const Matrix4& world, uint16_t texture,
                          uint8_t colorOperation, uint64_t blend, uint64_t primitive) = 0;
  // The renderer texture of an image instance; false while it is empty or has none yet.
  virtual bool GetTextureHandle(const CGraphicImageInstance* image, uint16_t* handle);
  // 0 inside, 1 partly, 2 outside the current view volume.
  virtual int ClassifySphere(const Vector3& centre, float radius);
  // Between the two, the renderer may hold triangle lists back and draw those of the same settings that
  // come one after another as one; nothing but effect geometry is drawn in between. EndBatch draws all.
  virtual void BeginBatch() {}
  virtual void EndBatch() {}
  // Room for up to count vertices of one triangle list, written in place and drawn (or, in a batch, held)
  // by CommitVertices with the number written, before anything else is drawn; null when there is none. By
  // default the room is this object's own and the commit is one DrawEffect.
  virtual SEffectVertex* ReserveVertices(uint32_t count, const Matrix4& world, uint16_t texture,
                                         uint8_t colorOperation, uint64_t blend);
  virtual void CommitVertices(uint32_t used);
  // True when room committed in one piece draws as commits of its parts, one after another with the same
  // settings, would: callers may then share one reservation between draws. Not so by default, where every
  // commit is a draw of its own.
  virtual bool JoinsNeighbours() const { return false; }

 private:
  std::vector<SEffectVertex> m_room;
  uint32_t m_reserved = 0;
  Matrix4 m_world{};
  uint16_t m_texture = kInvalidEffectTexture;
  uint8_t m_colorOperation = 0;
  uint64_t m_blend = 0;
};

void SetEffectRenderer(IEffectRenderer* renderer);
IEffectRenderer* GetEffectRenderer();
