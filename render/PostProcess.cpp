/*
 * Redirects the world views into an off-screen target and runs a chain of full-screen passes from
 * it to the back buffer. A frame goes through BeginFrame, which takes the size and undoes the last
 * redirection, then Prepare, which picks the passes and readies program, targets and triangle,
 * then RenderPasses, which submits what Prepare listed. The pass list is the link between the last
 * two: an empty list makes RenderPasses do nothing. The underwater and death camera setters only
 * change state that the next Prepare and RenderPasses read.
 */
#include "render/PostProcess.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "core/SafeNumbers.h"
#include "render/GraphicFeatureManager.h"
#include "render/Renderer.h"
#include "render/shaders/PostProcessShaders.h"

uint64_t GetSteadyMicroseconds() {
  return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

namespace {

// The feature switch of each pass kind 0..3.
constexpr int32_t kPassResource[4] = {
    CGraphicFeatureManager::RESOURCE_UNDERWATER_CAMERA, CGraphicFeatureManager::RESOURCE_WATER_BUBBLES,
    CGraphicFeatureManager::RESOURCE_DEATH_CAMERA, CGraphicFeatureManager::RESOURCE_POST_PROCESS};
// Where each kind's times sit in the diagnostics: kinds 3, 2, 0, 1.
constexpr int kTimeSlot[4] = {4, 6, 2, 0};

// Copied as raw bytes into the transient buffer, so its 20 bytes must match the layout built in
// CreateProgram: three floats, then two.
struct SPostVertex {
  float x, y, z, u, v;
};

// Without a feature manager this is false, so no switched pass is chosen and the strength pass
// alone can run.
bool Request(int32_t resource, bool available, const char* reason) {
  CGraphicFeatureManager* features = CGraphicFeatureManager::InstancePtr();
  return features && features->RequestResource(resource, available, reason);
}

template <typename Handle>
void DestroyHandle(Handle& handle) {
  // Marking the handle invalid afterwards makes a second call harmless.
  if (bgfx::isValid(handle)) bgfx::destroy(handle);
  handle = BGFX_INVALID_HANDLE;
}

}  // namespace

CPostProcess& CPostProcess::Instance() {
  static CPostProcess instance;
  return instance;
}

CPostProcess::CPostProcess() : m_clock(&GetSteadyMicroseconds) {}

uint64_t CPostProcess::GetMsaaTargetFlags(int32_t samples) {
  switch (samples) {
    case 2:
      return BGFX_TEXTURE_RT_MSAA_X2;
    case 4:
      return BGFX_TEXTURE_RT_MSAA_X4;
    case 8:
      return BGFX_TEXTURE_RT_MSAA_X8;
    default:
      return BGFX_TEXTURE_RT;
  }
}

void CPostProcess::BeginFrame(uint16_t width, uint16_t height, int32_t msaaSamples) {
  // The views keep their frame buffer from one frame to the next, so they go back to the back
  // buffer here in case this frame prepares no passes.
  if (m_prepared) SetSceneFrameBuffer(BGFX_INVALID_HANDLE);
  m_prepared = false;
  m_passCount = 0;
  if (width == m_width && height == m_height && msaaSamples == m_msaaSamples) return;
  // The first size after start-up or Shutdown, when both are still 0, does not count as a resize.
  if (m_width != 0 || m_height != 0) ++m_stats.targetResizes;
  m_width = width;
  m_height = height;
  m_msaaSamples = msaaSamples;
  // New targets are not made here; CreateTargets makes them when a frame next needs them.
  ReleaseTargets();
  // Prepare reports its passes as unavailable when targets cannot be made. Another size or sample
  // count may succeed, so those marks are lifted.
  if (CGraphicFeatureManager* features = CGraphicFeatureManager::InstancePtr()) {
    for (int32_t resource :
         {CGraphicFeatureManager::RESOURCE_UNDERWATER_CAMERA, CGraphicFeatureManager::RESOURCE_WATER_BUBBLES,
          CGraphicFeatureManager::RESOURCE_DEATH_CAMERA, CGraphicFeatureManager::RESOURCE_POST_PROCESS})
      features->ClearFallback(resource);
  }
}

bool CPostProcess::Prepare() {
  if (m_prepared || m_width == 0 || m_height == 0) return false;
  // The order below is the order of drawing. At most four switched passes can be listed, and the
  // strength pass joins only an empty list, so kMaxPasses is not exceeded.
  m_passCount = 0;
  if (m_underwaterBlend > 0.001f) {
    if (Request(kPassResource[PASS_UNDERWATER], true, nullptr)) m_passes[m_passCount++] = PASS_UNDERWATER;
    if (Request(kPassResource[PASS_BUBBLES], true, nullptr)) m_passes[m_passCount++] = PASS_BUBBLES;
  }
  if (m_deathCamera && Request(kPassResource[PASS_DEATH], true, nullptr)) m_passes[m_passCount++] = PASS_DEATH;
  if (Request(kPassResource[PASS_SHARPEN], true, nullptr)) m_passes[m_passCount++] = PASS_SHARPEN;
  if (m_passCount == 0) {
    // A strength of 1 with no other pass changes nothing, so the world is drawn straight to the
    // back buffer. When other passes run, the last of them applies the strength and no pass of its
    // own is needed.
    if (m_strength == 1.0f) return false;
    m_passes[m_passCount++] = PASS_STRENGTH;
  }

  if (!CreateProgram() || !CreateTargets()) {
    // The strength pass has no feature switch and lies past the end of kPassResource, hence the
    // test.
    for (uint32_t i = 0; i < m_passCount; ++i)
      if (m_passes[i] < PASS_STRENGTH) Request(kPassResource[m_passes[i]], false, kTargetUnavailable);
    ++m_stats.framesUnavailable;
    m_passCount = 0;
    return false;
  }
  // This has to follow CreateProgram, which fills in m_layout.
  if (bgfx::getAvailTransientVertexBuffer(3, m_layout) < 3) {
    ++m_stats.framesUnavailable;
    m_passCount = 0;
    return false;
  }
  bgfx::allocTransientVertexBuffer(&m_triangle, 3, m_layout);
  // One oversized triangle covers the screen without a diagonal seam. Along x, u runs from 0 at -1
  // to 2 at 3, so it is 1 at the right edge, x = 1; v does the same downwards.
  const SPostVertex triangle[3] = {{-1, 1, 0, 0, 0}, {-1, -3, 0, 0, 2}, {3, 1, 0, 2, 0}};
  std::memcpy(m_triangle.data, triangle, sizeof(triangle));
  SetSceneFrameBuffer(m_scene);
  ++m_stats.framesPrepared;
  m_prepared = true;
  return true;
}

void CPostProcess::RenderPasses() {
  const uint32_t n = m_passCount;
  if (n == 0) return;
  const uint64_t t0 = Now();
  const float texel[4] = {1.0f / float(m_width), 1.0f / float(m_height), 0.0f, 0.0f};
  bgfx::TextureHandle source = bgfx::getTexture(m_scene, 0);
  for (uint32_t i = 0; i < n; ++i) {
    const uint64_t passStart = Now();
    const EPass kind = m_passes[i];
    // The sharpening and strength passes also get the death camera's time; a start of 0 means the
    // effect is not running and gives 0 seconds.
    const uint64_t start = kind <= PASS_BUBBLES ? m_underwaterStart : m_deathStart;
    const float elapsed = start == 0 ? 0.0f : float(double(t0 - start) / 1e6);
    const bool last = i + 1 == n;
    // Passes alternate between two targets, so none reads the one it writes. With four passes the
    // writes go to target 0, target 1, target 0 and the back buffer, while the reads come from the
    // scene, 0, 1 and 0.
    const bgfx::FrameBufferHandle destination =
        last ? bgfx::FrameBufferHandle BGFX_INVALID_HANDLE : m_pingPong[i % 2];
    // Strength is applied once, by the last pass; earlier ones get the neutral 1.
    const float effect[4] = {float(kind), elapsed, m_underwaterBlend, last ? m_strength : 1.0f};
    // Each pass has its own view because bgfx runs views in ascending order, which keeps a pass
    // behind the one whose output it reads.
    const bgfx::ViewId view = bgfx::ViewId(quorvan::bgfx_ui::VIEW_POST_PROCESS + i);
    bgfx::setViewRect(view, 0, 0, m_width, m_height);
    bgfx::setViewFrameBuffer(view, destination);
    // The submit below discards the bindings, so texture and vertex buffer are set again for each
    // pass.
    bgfx::setTexture(0, m_sceneSampler, source, BGFX_SAMPLER_U_CLAMP | BGFX_SAMPLER_V_CLAMP);
    bgfx::setUniform(m_texel, texel);
    bgfx::setUniform(m_effect, effect);
    bgfx::setVertexBuffer(0, &m_triangle);
    bgfx::setState(BGFX_STATE_WRITE_RGB | BGFX_STATE_WRITE_A | BGFX_STATE_MSAA);
    bgfx::submit(view, m_program, 0, BGFX_DISCARD_ALL);
    if (!last) source = bgfx::getTexture(destination, 0);
    // This is the time spent submitting on the processor, not the time the graphics card takes.
    if (kind < PASS_STRENGTH) RecordPassTime(kind, Now() - passStart);
    ++m_stats.passesRendered;
    ++m_stats.passesRenderedTotal;
  }
  m_passCount = 0;
}

void CPostProcess::RecordPassTime(EPass kind, uint64_t micros) {
  // Each kind owns two neighbouring entries, last and largest: the death camera, kind 2, uses
  // entries 2 and 3.
  uint64_t* slot = &m_stats.passTimes[kTimeSlot[kind]];
  slot[0] = micros;
  slot[1] = std::max(slot[1], micros);
}

void CPostProcess::SetDeathCamera(bool on) {
  CGraphicFeatureManager* features = CGraphicFeatureManager::InstancePtr();
  on = on && features && features->IsResourceEnabled(CGraphicFeatureManager::RESOURCE_DEATH_CAMERA);
  if (!on) m_stats.passTimes[kTimeSlot[PASS_DEATH]] = 0;
  // The start time moves only on a change, so repeated calls with the same state do not restart
  // the effect.
  if (on != m_deathCamera) m_deathStart = on ? Now() : 0;
  m_deathCamera = on;
}

void CPostProcess::UpdateUnderwater(bool underwater) {
  const uint64_t now = Now();
  const float dt = m_lastUnderwaterUpdate == 0 ? 0.0f : float(double(now - m_lastUnderwaterUpdate) / 1e6);
  m_lastUnderwaterUpdate = now;
  // A full fade takes 0.35 seconds. The cap keeps a long stall from finishing it in one jump: a 2
  // second gap counts as 0.1 and moves the blend by about 0.29.
  float step = std::min(dt, 0.1f) / 0.35f;
  // Diving again during a fade-out restarts the effect's time, but the blend carries on from where
  // it was.
  if (underwater && !m_underwater) m_underwaterStart = now;
  m_underwater = underwater;
  if (!underwater) step = -step;
  m_underwaterBlend = std::clamp(m_underwaterBlend + step, 0.0f, 1.0f);
  // Until the blend has faded this low, Prepare still runs the underwater passes and they need the
  // start time. The threshold is the same in both places.
  if (!underwater && m_underwaterBlend <= 0.001f) {
    m_underwaterBlend = 0.0f;
    m_underwaterStart = 0;
    m_stats.passTimes[kTimeSlot[PASS_UNDERWATER]] = 0;
    m_stats.passTimes[kTimeSlot[PASS_BUBBLES]] = 0;
  }
}

void CPostProcess::ResetEffects() {
  m_underwater = false;
  m_underwaterBlend = 0.0f;
  m_underwaterStart = 0;
  // With 0 here the next update sees no elapsed time, so the blend does not jump by the gap since
  // the last one.
  m_lastUnderwaterUpdate = 0;
  m_stats.passTimes[kTimeSlot[PASS_UNDERWATER]] = 0;
  m_stats.passTimes[kTimeSlot[PASS_BUBBLES]] = 0;
}

// A strength that is no number leaves the one before.
void CPostProcess::SetStrength(float strength) { m_strength = HoldInRange(strength, 0.4f, 1.4f, m_strength); }

void CPostProcess::GetDiagnostics(SDiagnostics* out) const { *out = m_stats; }

bool CPostProcess::CreateProgram() {
  if (bgfx::isValid(m_program))
    return bgfx::isValid(m_sceneSampler) && bgfx::isValid(m_texel) && bgfx::isValid(m_effect);
  using namespace quorvan::post_shaders;
  bgfx::ShaderHandle vs = bgfx::createShader(bgfx::copy(kVertex, uint32_t(std::strlen(kVertex))));
  bgfx::ShaderHandle fs = bgfx::createShader(bgfx::copy(kFragment, uint32_t(std::strlen(kFragment))));
  // One of the two may have been created; DestroyHandle frees that one and passes over the other.
  if (!bgfx::isValid(vs) || !bgfx::isValid(fs)) {
    DestroyHandle(vs);
    DestroyHandle(fs);
    return false;
  }
  // The last argument hands the shaders to the program, so they are not destroyed separately.
  m_program = bgfx::createProgram(vs, fs, true);
  m_sceneSampler = bgfx::createUniform("s_postScene", bgfx::UniformType::Sampler);
  m_texel = bgfx::createUniform("u_postTexel", bgfx::UniformType::Vec4);
  m_effect = bgfx::createUniform("u_postEffect", bgfx::UniformType::Vec4);
  m_layout.begin()
      .add(bgfx::Attrib::Position, 3, bgfx::AttribType::Float)
      .add(bgfx::Attrib::TexCoord0, 2, bgfx::AttribType::Float)
      .end();
  for (uint32_t i = 0; i < kMaxPasses; ++i)
    bgfx::setViewName(bgfx::ViewId(quorvan::bgfx_ui::VIEW_POST_PROCESS + i), "Quorvan post-process");
  return bgfx::isValid(m_sceneSampler) && bgfx::isValid(m_texel) && bgfx::isValid(m_effect);
}

bool CPostProcess::CreateTargets() {
  if (!bgfx::isValid(m_scene)) {
    m_scene = CreateSceneTarget(m_width, m_height, m_msaaSamples);
    if (!bgfx::isValid(m_scene)) return false;
  }
  // The last pass writes the back buffer, so n passes need n - 1 targets, and two suffice for
  // longer chains: 1 pass needs none, 2 need one, 4 need two. The pass list must therefore be
  // filled before this call.
  const uint32_t pingPongs = std::min<uint32_t>(m_passCount > 0 ? m_passCount - 1 : 0, 2);
  for (uint32_t i = 0; i < pingPongs; ++i) {
    if (bgfx::isValid(m_pingPong[i])) continue;
    m_pingPong[i] = bgfx::createFrameBuffer(m_width, m_height, bgfx::TextureFormat::BGRA8,
                                            BGFX_SAMPLER_U_CLAMP | BGFX_SAMPLER_V_CLAMP);
    if (!bgfx::isValid(m_pingPong[i])) return false;
  }
  return true;
}

bgfx::FrameBufferHandle CPostProcess::CreateSceneTarget(uint16_t width, uint16_t height,
                                                        int32_t msaaSamples) {
  const uint64_t msaa = GetMsaaTargetFlags(msaaSamples);
  // Colour comes first because RenderPasses reads attachment 0. Depth is write-only, as no pass
  // samples it.
  bgfx::TextureHandle textures[2] = {
      bgfx::createTexture2D(width, height, false, 1, bgfx::TextureFormat::BGRA8,
                            msaa | BGFX_SAMPLER_U_CLAMP | BGFX_SAMPLER_V_CLAMP),
      bgfx::createTexture2D(width, height, false, 1, bgfx::TextureFormat::D24S8,
                            msaa | BGFX_TEXTURE_RT_WRITE_ONLY)};
  bgfx::FrameBufferHandle frameBuffer = BGFX_INVALID_HANDLE;
  if (bgfx::isValid(textures[0]) && bgfx::isValid(textures[1]))
    frameBuffer = bgfx::createFrameBuffer(2, textures, true);
  // Once created, the frame buffer owns both textures; on failure they are still ours to destroy.
  if (!bgfx::isValid(frameBuffer)) {
    for (bgfx::TextureHandle& t : textures) DestroyHandle(t);
  }
  return frameBuffer;
}

void CPostProcess::ReleaseTargets() {
  // Without a device the handles are already dead, so they are forgotten rather than passed to
  // bgfx.
  if (!quorvan::bgfx_ui::IsDeviceCreated()) {
    m_scene = m_pingPong[0] = m_pingPong[1] = BGFX_INVALID_HANDLE;
    return;
  }
  DestroyHandle(m_scene);
  DestroyHandle(m_pingPong[0]);
  DestroyHandle(m_pingPong[1]);
}

void CPostProcess::SetSceneFrameBuffer(bgfx::FrameBufferHandle frameBuffer) {
  if (!quorvan::bgfx_ui::IsDeviceCreated()) return;
  for (bgfx::ViewId view = quorvan::bgfx_ui::VIEW_SKY; view <= quorvan::bgfx_ui::VIEW_SCREEN_EFFECTS; ++view)
    bgfx::setViewFrameBuffer(view, frameBuffer);
}

void CPostProcess::Shutdown() {
  SetDeathCamera(false);
  ResetEffects();
  ReleaseTargets();
  if (quorvan::bgfx_ui::IsDeviceCreated()) {
    DestroyHandle(m_program);
    DestroyHandle(m_sceneSampler);
    DestroyHandle(m_texel);
    DestroyHandle(m_effect);
  } else {
    m_program = BGFX_INVALID_HANDLE;
    m_sceneSampler = m_texel = m_effect = BGFX_INVALID_HANDLE;
  }
  m_prepared = false;
  m_passCount = 0;
  // A zero size keeps Prepare from running until the next BeginFrame, which then takes its size as
  // new.
  m_width = m_height = 0;
}

void quorvan::bgfx_ui::SetScreenEffectStrength(float strength) { CPostProcess::Instance().SetStrength(strength); }
