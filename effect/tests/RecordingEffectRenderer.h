#pragma once
// An effect renderer that keeps every draw: vertices, matrix, texture, colour operation and blend bits.
#include <cstring>
#include <map>
#include <vector>

#include "effect/EffectRenderer.h"
#include "render/GraphicImage.h"
#include "render/GraphicImageInstance.h"

struct SRecordedEffectDraw {
  std::vector<SEffectVertex> vertices;
  Matrix4 world;
  uint16_t texture;
  uint8_t colorOperation;
  uint64_t blend;
  uint64_t primitive;
};

class CRecordingEffectRenderer : public IEffectRenderer {
 public:
  CRecordingEffectRenderer() { SetEffectRenderer(this); }
  ~CRecordingEffectRenderer() override { SetEffectRenderer(nullptr); }

  // Blend bits that spell out the two numbers.
  uint64_t ConvertBlendState(uint32_t source, uint32_t destination) override {
    return uint64_t{source} << 32 | destination;
  }
  void DrawEffect(const SEffectVertex* vertices, uint32_t count, const Matrix4& world, uint16_t texture,
                  uint8_t colorOperation, uint64_t blend, uint64_t primitive) override {
    draws.push_back({std::vector<SEffectVertex>(vertices, vertices + count), world, texture, colorOperation, blend,
                     primitive});
  }
  // Every loaded image has a texture, numbered by the last letter of its file name.
  bool GetTextureHandle(const CGraphicImageInstance* image, uint16_t* handle) override {
    if (!image || image->IsEmpty() || texturesMissing) return false;
    const char* name = image->GetGraphicImagePointer()->GetFileName();
    const char* dot = std::strrchr(name, '.');
    *handle = static_cast<uint16_t>(dot && dot > name ? dot[-1] : 0);
    return true;
  }
  int ClassifySphere(const Vector3& centre, float) override { return centre.x > cullBeyondX ? 2 : 0; }

  std::vector<SRecordedEffectDraw> draws;
  bool texturesMissing = false;
  float cullBeyondX = 1.0e30f;
};
