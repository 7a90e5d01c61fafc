#pragma once
// Falling snow around the viewer: up to 3000 textured flakes spawned ahead of the camera, drifting and
// swaying as they fall, removed once they fall below the viewer or drift far away.
#include <cstdint>
#include <functional>
#include <vector>

#include "core/MathHelpers.h"
#include "render/GraphicImageInstance.h"
#include "render/Screen.h"
#include "render/modules/SceneModule.h"

struct TSnowFlake {
  bool alive = true;
  float halfWidth = 0, halfHeight = 0;
  Vector3 velocity{};
  Vector3 position{};
  Vector3 right{};
  Vector3 up{};
  float swaySpeed = 0;
  float swayPhase = 0;
};

class CSnowEnvironment : public CScreen {
 public:
  static constexpr uint32_t kMaxFlakes = 3000;
  static constexpr uint32_t kSpawnPerUpdate = 10;

  CSnowEnvironment();
  ~CSnowEnvironment() override;

  bool Create();
  void Enable();
  void Disable() { m_bEnabled = false; }
  void Destroy();
  void SetPosition(float x, float y, float z);
  void Update();
  void Render();

  bool IsEnabled() const { return m_bEnabled; }
  const std::vector<TSnowFlake*>& GetFlakes() const { return m_Flakes; }
  // The clock the flakes move by, in milliseconds; the program clock unless replaced.
  void SetClock(std::function<uint32_t()> clock) { m_clock = std::move(clock); }
  // Flakes waiting in the process-wide pool.
  static size_t GetPooledFlakeCount();

 private:
  uint32_t Now() const { return m_clock ? m_clock() : 0; }
  TSnowFlake* NewFlake();
  static void DeleteFlake(TSnowFlake* flake);

  bool m_bEnabled = false;
  Vector3 m_v3Position{};
  CGraphicImageInstance m_SnowImage;
  std::vector<TSnowFlake*> m_Flakes;
  std::vector<quorvan::bgfx_scene::SurfaceVertex> m_Vertices;
  uint32_t m_dwLastUpdate = 0;
  bool m_bUpdateTimeSet = false;
  std::function<uint32_t()> m_clock;
};
