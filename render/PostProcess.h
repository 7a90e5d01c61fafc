#pragma once
// Full-screen effects after the world is drawn: the underwater camera, water bubbles, the death camera, a
// sharpening pass and the brightness factor. While any runs, the sky, cloud, world and screen-effect views
// draw into a scene target and the passes run on views 5 to 8, the last one writing the back buffer.
#include <cstdint>
#include <functional>

#include "platform/bgfx/bgfx.h"

// Microseconds of the steady clock.
uint64_t GetSteadyMicroseconds();

class CPostProcess {
 public:
  enum EPass : uint8_t {
    PASS_UNDERWATER = 0,
    PASS_BUBBLES = 1,
    PASS_DEATH = 2,
    PASS_SHARPEN = 3,
    PASS_STRENGTH = 4
  };
  static constexpr uint32_t kMaxPasses = 4;
  static constexpr const char* kTargetUnavailable = "BGFX post-process target unavailable";

  // Counters for the graphics diagnostics; times in microseconds, for the kinds 3, 2, 0 and 1 in that
  // order the last and the largest pass time.
  struct SDiagnostics {
    uint64_t framesPrepared = 0;
    uint64_t passesRendered = 0;
    uint64_t passesRenderedTotal = 0;
    uint64_t framesUnavailable = 0;
    uint64_t targetResizes = 0;
    uint64_t passTimes[8] = {};
  };

  static CPostProcess& Instance();

  void BeginFrame(uint16_t width, uint16_t height, int32_t msaaSamples);
  bool Prepare();
  void RenderPasses();
  void SetDeathCamera(bool on);
  void UpdateUnderwater(bool underwater);
  bool IsUnderwater() const { return m_underwater; }
  void ResetEffects();
  void SetStrength(float strength);
  float GetStrength() const { return m_strength; }
  void GetDiagnostics(SDiagnostics* out) const;
  bool CreateProgram();
  bool CreateTargets();
  bgfx::FrameBufferHandle CreateSceneTarget(uint16_t width, uint16_t height, int32_t msaaSamples);
  void ReleaseTargets();
  void SetSceneFrameBuffer(bgfx::FrameBufferHandle frameBuffer);
  void Shutdown();
  static uint64_t GetMsaaTargetFlags(int32_t samples);

  // The frame's passes, for tests and statistics.
  uint32_t GetPassCount() const { return m_passCount; }
  float GetUnderwaterBlend() const { return m_underwaterBlend; }
  // The clock of every time here; tests drive their own.
  void SetClock(std::function<uint64_t()> clock) { m_clock = std::move(clock); }

 private:
  CPostProcess();
  uint64_t Now() const { return m_clock(); }
  void RecordPassTime(EPass kind, uint64_t micros);

  bgfx::VertexLayout m_layout;
  bgfx::TransientVertexBuffer m_triangle{};
  bgfx::ProgramHandle m_program = BGFX_INVALID_HANDLE;
  bgfx::UniformHandle m_sceneSampler = BGFX_INVALID_HANDLE;
  bgfx::UniformHandle m_texel = BGFX_INVALID_HANDLE;
  bgfx::UniformHandle m_effect = BGFX_INVALID_HANDLE;
  bgfx::FrameBufferHandle m_scene = BGFX_INVALID_HANDLE;
  bgfx::FrameBufferHandle m_pingPong[2] = {BGFX_INVALID_HANDLE, BGFX_INVALID_HANDLE};
  EPass m_passes[kMaxPasses] = {};
  uint32_t m_passCount = 0;
  uint16_t m_width = 0;
  uint16_t m_height = 0;
  int32_t m_msaaSamples = 0;
  bool m_prepared = false;
  bool m_deathCamera = false;
  uint64_t m_deathStart = 0;
  bool m_underwater = false;
  float m_underwaterBlend = 0.0f;
  uint64_t m_underwaterStart = 0;
  uint64_t m_lastUnderwaterUpdate = 0;
  float m_strength = 1.0f;
  SDiagnostics m_stats;
  std::function<uint64_t()> m_clock;
};

namespace quorvan::bgfx_ui {
// The interface's brightness ("gamma") setting, applied by the last post-process pass.
void SetScreenEffectStrength(float strength);
}  // namespace quorvan::bgfx_ui
