#pragma once
// Dynamic shadows: a square map around the viewer rendered from the light on view 0, sampled by the world's
// draws once the casters are in.
#include <cstdint>

#include "platform/bgfx/bgfx.h"
#include "render/RenderModules.h"

namespace quorvan::bgfx_shadow {

uint16_t EnsureShadowMap(uint16_t requestedSize);
void ReleaseShadowMap();
// view and projection are row-vector matrices; centre, radius and depth range in world units.
void BeginShadowPass(const Matrix4& view, const Matrix4& projection, float centreX, float centreY, float radius,
                     float depthRange, float filterValue, float thirdValue);
void EnableReceive();
bool IsPassActive();
// mode 1: a character caster.
void SetParameters(int32_t mode, float strength, float groundHeight);
void SubmitCaster(bgfx::TextureHandle diffuse, bgfx::TextureHandle alpha, float alphaReference, uint64_t cullBits,
                  bool skinned);
// Binds the shadow map and its uniforms for the next draw, which goes to the given view.
void BindShadowForDraw(bool receive, bgfx::ViewId view);
bool IsSkinnedCasterAvailable();
float* PushReceiveGate(float* saved);
void PopReceiveGate(float saved);
bgfx::FrameBufferHandle CreateShadowTarget(uint16_t size);

// What the receivers see, for tests and the reference scene.
struct SReceiverUniforms {
  float viewProjection[16];
  float region[4];
  float filter[4];
  float clip[4];
};
const SReceiverUniforms& GetReceiverUniforms();
bgfx::FrameBufferHandle GetShadowFrameBuffer();
bool IsStrongCasterSeen();

}  // namespace quorvan::bgfx_shadow
