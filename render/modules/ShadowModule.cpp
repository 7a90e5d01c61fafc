/*
 * Renders shadow casters from the light into a square colour target, then binds that target and
 * its uniforms for draws in other views. The state lives in one static SShadow. In a frame,
 * BeginFrame clears the flags, EnsureShadowMap supplies the target, BeginShadowPass fills the
 * receiver uniforms and sets up the view, SetParameters and SubmitCaster draw casters, and
 * EnableReceive opens the map to BindShadowForDraw. Draws bound before that get a white texture
 * and a zero region. A serial tells BindShadowForDraw when a view's remembered binding is out of
 * date.
 */
#include "render/modules/ShadowModule.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "render/modules/ModuleCommon.h"
#include "render/modules/SkinModule.h"
#include "render/shaders/WorldShaders.h"

namespace quorvan::bgfx_shadow {

namespace {

namespace ws = world_shaders;
using render_modules::Destroy;

// bgfx runs views in ascending id order unless told otherwise, so the map is finished before later
// views sample it.
constexpr bgfx::ViewId kShadowView = 0;
constexpr uint64_t kClampPoint = BGFX_SAMPLER_POINT | BGFX_SAMPLER_U_CLAMP | BGFX_SAMPLER_V_CLAMP;

struct SShadow {
  bgfx::FrameBufferHandle frameBuffer = BGFX_INVALID_HANDLE;
  // requestedSize is the request after the device limit; actualSize is what could be created,
  // which may be smaller, or 0 for no map.
  uint16_t requestedSize = 0, actualSize = 0;
  bool passActive = false, receiveReady = false, strongCasterSeen = false;
  // At 1 a draw receives shadows only once strongCasterSeen is set; at 0 that flag does not
  // matter.
  float receiveGate = 0.0f;
  SReceiverUniforms receiver{};
  // Strength, ground height, alpha reference, and 1 for a mode 1 caster.
  float caster[4] = {};
  bgfx::ProgramHandle casterProgram = BGFX_INVALID_HANDLE, skinnedCaster = BGFX_INVALID_HANDLE;
  bgfx::UniformHandle diffuseSampler = BGFX_INVALID_HANDLE, alphaSampler = BGFX_INVALID_HANDLE,
                      casterVector = BGFX_INVALID_HANDLE, shadowSampler = BGFX_INVALID_HANDLE,
                      viewProjection = BGFX_INVALID_HANDLE, region = BGFX_INVALID_HANDLE,
                      filter = BGFX_INVALID_HANDLE, clip = BGFX_INVALID_HANDLE;
  bgfx::TextureHandle white = BGFX_INVALID_HANDLE;
  // Every receiving draw of a view sets these the same way within a frame: set once for a run of draws.
  render_modules::THeldUniform<16> heldViewProjection;
  render_modules::THeldUniform<4> heldRegion, heldFilter, heldClip;
  // A caster's meshes are drawn one after another with the same strength, ground and reference.
  render_modules::THeldUniform<4> heldCaster;
  // What a view's last receiving draw bound: under which receiver serial, for which receive flag and gate.
  // The serial moves with every other change a receiver's values or its texture depend on (the gate is
  // raised and lowered around every actor, so it is compared as it stands); while all three stand, the view
  // already holds the values and the next draw need only bind the same texture again.
  struct SBound {
    // 0 means nothing remembered, since receiverSerial rests at 1 or above.
    uint32_t serial = 0;
    bool receive = false;
    float gate = 0.0f;
    bgfx::TextureHandle texture = BGFX_INVALID_HANDLE;
  };
  std::array<SBound, bgfx::kMaxViews> bound{};
  uint32_t receiverSerial = 1;
};

// Inlined: every draw reaches it several times.
[[gnu::always_inline]] inline SShadow& Shadow() {
  static SShadow shadow;
  return shadow;
}

// Every view's receiver binding is worked out again at its next draw.
void ReceiverChanged() {
  SShadow& s = Shadow();
  // After 2^32 changes the serial wraps to 0. The entries are then wiped, or one stamped long ago
  // could match a reused serial and keep an old texture.
  if (++s.receiverSerial != 0) return;
  for (auto& bound : s.bound) bound.serial = 0;
  s.receiverSerial = 1;
}

void ForgetHeldValues() {
  SShadow& s = Shadow();
  ReceiverChanged();
  s.heldViewProjection.Forget();
  s.heldRegion.Forget();
  s.heldFilter.Forget();
  s.heldClip.Forget();
  s.heldCaster.Forget();
}

}  // namespace

bool Initialize() {
  SShadow& s = Shadow();
  bgfx::ShaderHandle vs = render_modules::CreateShader({ws::kHeader, ws::kSkinning, ws::kCasterVertex});
  bgfx::ShaderHandle fs = render_modules::CreateShader({ws::kHeader, ws::kCasterFragment});
  // false leaves the shaders to the caller: the fragment shader goes into the skinned program too,
  // and both are destroyed below.
  if (bgfx::isValid(vs) && bgfx::isValid(fs)) s.casterProgram = bgfx::createProgram(vs, fs, false);
  // IsAvailable looks at the skin module's sampler, so that module must be initialized first.
  if (bgfx_skin::IsAvailable() && bgfx::isValid(fs)) {
    bgfx::ShaderHandle skinned = render_modules::CreateShader({ws::kHeader, "#define SKINNED\n", ws::kSkinning, ws::kCasterVertex});
    if (bgfx::isValid(skinned)) s.skinnedCaster = bgfx::createProgram(skinned, fs, false);
    Destroy(skinned);
  }
  Destroy(vs);
  Destroy(fs);
  using UT = bgfx::UniformType;
  s.diffuseSampler = bgfx::createUniform("s_shadowDiffuse", UT::Sampler);
  s.alphaSampler = bgfx::createUniform("s_shadowAlpha", UT::Sampler);
  s.casterVector = bgfx::createUniform("u_shadowCaster", UT::Vec4);
  s.shadowSampler = bgfx::createUniform("s_dynamicShadow", UT::Sampler);
  s.viewProjection = bgfx::createUniform("u_shadowViewProjection", UT::Mat4);
  s.region = bgfx::createUniform("u_shadowRegion", UT::Vec4);
  s.filter = bgfx::createUniform("u_shadowFilter", UT::Vec4);
  s.clip = bgfx::createUniform("u_shadowClip", UT::Vec4);
  const bgfx::Caps* caps = bgfx::getCaps();
  const bool homogeneous = caps && caps->homogeneousDepth;
  const bool bottomLeft = caps && caps->originBottomLeft;
  // Texture rows run upwards with a bottom-left origin and downwards otherwise, hence the change
  // of sign.
  s.receiver.clip[0] = bottomLeft ? 0.5f : -0.5f;
  // Scale and offset that bring depth to 0..1: with homogeneous depth, -1 * 0.5 + 0.5 = 0 and 1 *
  // 0.5 + 0.5 = 1; otherwise depth is in that range already.
  s.receiver.clip[1] = homogeneous ? 0.5f : 1.0f;
  s.receiver.clip[2] = homogeneous ? 0.5f : 0.0f;
  s.receiver.clip[3] = 0.0f;
  s.white = render_modules::CreateWhiteTexture(kClampPoint);
  bgfx::setViewName(kShadowView, "Quorvan dynamic shadows");
  using bgfx::isValid;
  // The skinned caster is left out of the test: without it the module still works, and callers ask
  // IsSkinnedCasterAvailable.
  return isValid(s.casterProgram) && isValid(s.diffuseSampler) && isValid(s.alphaSampler) &&
         isValid(s.casterVector) && isValid(s.shadowSampler) && isValid(s.viewProjection) && isValid(s.region) &&
         isValid(s.filter) && isValid(s.clip) && isValid(s.white);
}

void Shutdown() {
  SShadow& s = Shadow();
  ForgetHeldValues();
  ReleaseShadowMap();
  for (bgfx::UniformHandle* u : {&s.diffuseSampler, &s.alphaSampler, &s.casterVector, &s.shadowSampler,
                                 &s.viewProjection, &s.region, &s.filter, &s.clip})
    Destroy(*u);
  Destroy(s.white);
  Destroy(s.casterProgram);
  Destroy(s.skinnedCaster);
  // BeginFrame does not touch the gate, so it is lowered here.
  s.receiveGate = 0.0f;
}

void BeginFrame() {
  SShadow& s = Shadow();
  ForgetHeldValues();
  s.passActive = s.receiveReady = s.strongCasterSeen = false;
  s.receiver.region[3] = 0.0f;
}

bgfx::FrameBufferHandle CreateShadowTarget(uint16_t size) {
  bgfx::TextureHandle textures[2] = {
      bgfx::createTexture2D(size, size, false, 1, bgfx::TextureFormat::RGBA8, BGFX_TEXTURE_RT | kClampPoint),
      bgfx::createTexture2D(size, size, false, 1, bgfx::TextureFormat::D16, BGFX_TEXTURE_RT_WRITE_ONLY)};
  if (bgfx::isValid(textures[0]) && bgfx::isValid(textures[1])) {
    // true hands both textures to the frame buffer, so destroying it frees them; they are
    // destroyed separately only when no frame buffer came about.
    bgfx::FrameBufferHandle fb = bgfx::createFrameBuffer(2, textures, true);
    if (bgfx::isValid(fb)) return fb;
  }
  Destroy(textures[0]);
  Destroy(textures[1]);
  return BGFX_INVALID_HANDLE;
}

uint16_t EnsureShadowMap(uint16_t requestedSize) {
  SShadow& s = Shadow();
  if (!bgfx::isValid(s.casterProgram)) return 0;
  const bgfx::Caps* caps = bgfx::getCaps();
  uint32_t size = requestedSize;
  if (caps) size = std::min<uint32_t>(size, caps->limits.maxTextureSize);
  // Compares the limited size, so asking for 8192 on a 4096 device does not rebuild each time. A
  // request that fell back or failed is remembered too, and is not tried again until the size
  // changes or the map is released.
  if (size == s.requestedSize) return s.actualSize;
  // Must come before the sizes are stored, because it sets both to 0.
  ReleaseShadowMap();
  s.requestedSize = uint16_t(size);
  // Halves until a target can be created, and gives up below 128: 1000 tries 1000, 500 and 250,
  // then stops at 125.
  for (; size > 127; size /= 2) {
    bgfx::FrameBufferHandle fb = CreateShadowTarget(uint16_t(size));
    if (bgfx::isValid(fb)) {
      s.frameBuffer = fb;
      s.actualSize = uint16_t(size);
      return s.actualSize;
    }
  }
  return 0;
}

void ReleaseShadowMap() {
  SShadow& s = Shadow();
  // The remembered bindings hold the texture of the map about to go.
  ReceiverChanged();
  s.passActive = s.receiveReady = s.strongCasterSeen = false;
  s.receiver.region[3] = 0.0f;
  if (bgfx::isValid(s.frameBuffer)) {
    // The view must let go of the frame buffer before it is destroyed.
    bgfx::setViewFrameBuffer(kShadowView, BGFX_INVALID_HANDLE);
    Destroy(s.frameBuffer);
  }
  s.requestedSize = s.actualSize = 0;
}

void BeginShadowPass(const Matrix4& view, const Matrix4& projection, float centreX, float centreY, float radius,
                     float depthRange, float filterValue, float thirdValue) {
  SShadow& s = Shadow();
  // Needs a map from EnsureShadowMap: with size 0 the divisions by n below have no finite result.
  // radius and depthRange must not be 0 either.
  const float n = float(s.actualSize);
  const Matrix4 vp = Matrix4Multiply(view, projection);
  std::memcpy(s.receiver.viewProjection, vp.m, sizeof(s.receiver.viewProjection));
  s.receiver.region[0] = centreX;
  s.receiver.region[1] = centreY;
  s.receiver.region[2] = 1.0f / radius;
  s.receiver.region[3] = 1.0f;
  s.receiver.filter[0] = filterValue / n;
  // One texel's width in world units plus 4, as a fraction of the depth range: radius 2048, size
  // 1024 and range 8000 give (4 + 4) / 8000 = 0.001.
  s.receiver.filter[1] = (2.0f * radius / n + 4.0f) / depthRange;
  s.receiver.filter[2] = thirdValue;
  s.receiver.filter[3] = s.receiveGate;
  bgfx::setViewRect(kShadowView, 0, 0, s.actualSize, s.actualSize);
  bgfx::setViewTransform(kShadowView, &view, &projection);
  bgfx::setViewFrameBuffer(kShadowView, s.frameBuffer);
  bgfx::setViewClear(kShadowView, BGFX_CLEAR_COLOR | BGFX_CLEAR_DEPTH, 0xFFFFFFFF, 1.0f, 0);
  // Makes the clear happen even when no caster is submitted, so the last frame's shadows do not
  // linger.
  bgfx::touch(kShadowView);
  s.passActive = true;
  ReceiverChanged();
}

void EnableReceive() {
  Shadow().passActive = false;
  Shadow().receiveReady = true;
  ReceiverChanged();
}

bool IsPassActive() { return Shadow().passActive; }

// Only stores the values; they apply to every SubmitCaster until the next call.
void SetParameters(int32_t mode, float strength, float groundHeight) {
  SShadow& s = Shadow();
  s.caster[0] = strength;
  s.caster[1] = groundHeight;
  s.caster[3] = mode == 1 ? 1.0f : 0.0f;
}

void SubmitCaster(bgfx::TextureHandle diffuse, bgfx::TextureHandle alpha, float alphaReference, uint64_t cullBits,
                  bool skinned) {
  SShadow& s = Shadow();
  // The first caster of the frame with positive strength that is not mode 1 opens the map to draws
  // under a raised gate, so their remembered bindings must be dropped.
  if (s.caster[0] > 0.0f && s.caster[3] == 0.0f && !s.strongCasterSeen) {
    s.strongCasterSeen = true;
    ReceiverChanged();
  }
  s.caster[2] = alphaReference;
  s.heldCaster.Set(s.casterVector, kShadowView, s.caster);
  bgfx::setTexture(0, s.diffuseSampler, bgfx::isValid(diffuse) ? diffuse : s.white);
  bgfx::setTexture(1, s.alphaSampler, bgfx::isValid(alpha) ? alpha : s.white);
  bgfx::setState(cullBits | BGFX_STATE_WRITE_RGB | BGFX_STATE_WRITE_A | BGFX_STATE_WRITE_Z |
                 BGFX_STATE_DEPTH_TEST_LESS);
  // Pass skinned only when IsSkinnedCasterAvailable() is true; there is no fallback to the plain
  // program here.
  bgfx::submit(kShadowView, skinned ? s.skinnedCaster : s.casterProgram);
}

void BindShadowForDraw(bool receive, bgfx::ViewId view) {
  SShadow& s = Shadow();
  SShadow::SBound* bound = view < s.bound.size() ? &s.bound[view] : nullptr;
  if (bound && bound->serial == s.receiverSerial && bound->receive == receive && bound->gate == s.receiveGate) {
    // Uniforms keep their values from draw to draw, but submit discards texture bindings, so this
    // one is repeated.
    bgfx::setTexture(7, s.shadowSampler, bound->texture, kClampPoint);
    return;
  }
  // With only mode 1 casters in the map, a draw at gate 0 still samples it, while one at gate 1
  // gets the white texture.
  const bool active = receive && s.receiveReady && (s.receiveGate == 0.0f || s.strongCasterSeen);
  static const float kZero[4] = {};
  // The gate may have moved since BeginShadowPass copied it.
  s.receiver.filter[3] = s.receiveGate;
  s.heldViewProjection.Set(s.viewProjection, view, s.receiver.viewProjection);
  s.heldRegion.Set(s.region, view, active ? s.receiver.region : kZero);
  s.heldFilter.Set(s.filter, view, s.receiver.filter);
  s.heldClip.Set(s.clip, view, s.receiver.clip);
  // White is also what the map is cleared to, so an inactive draw samples the same as a spot
  // without casters.
  const bgfx::TextureHandle texture = active ? bgfx::getTexture(s.frameBuffer, 0) : s.white;
  bgfx::setTexture(7, s.shadowSampler, texture, kClampPoint);
  if (bound) *bound = {s.receiverSerial, receive, s.receiveGate, texture};
}

bool IsSkinnedCasterAvailable() { return bgfx::isValid(Shadow().skinnedCaster); }

// The caller stores the old gate, so pushes can nest if they are popped in reverse order.
float* PushReceiveGate(float* saved) {
  *saved = Shadow().receiveGate;
  Shadow().receiveGate = 1.0f;
  return saved;
}

void PopReceiveGate(float saved) { Shadow().receiveGate = saved; }

// The live values, not what a given draw was sent: region[3] is 1 from BeginShadowPass on, while
// draws get a zero region until EnableReceive.
const SReceiverUniforms& GetReceiverUniforms() { return Shadow().receiver; }
bgfx::FrameBufferHandle GetShadowFrameBuffer() { return Shadow().frameBuffer; }
bool IsStrongCasterSeen() { return Shadow().strongCasterSeen; }

}  // namespace quorvan::bgfx_shadow
