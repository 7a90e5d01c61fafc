/*
 * Keeps a list of falling flakes around a point ahead of the viewer and draws them as quads that
 * face the camera. Each Update moves the flakes, retires those that left the volume and, while
 * enabled, spawns a few more. Render then writes the scaled camera axes into each flake, and the
 * next Update sways the flake along that up axis. Retired flakes wait in a pool shared by all
 * instances.
 */
#include "world/SnowEnvironment.h"

#include <algorithm>
#include <cmath>

#include "core/Random.h"
#include "core/Timer.h"
#include "render/Camera.h"
#include "render/GraphicImage.h"
#include "resource/ResourceManager.h"

namespace {

constexpr const char* kSnowTexture = "d:/drel work/special/snow.dds";
// Flakes never fall farther than this below the viewer nor drift farther than this sideways.
constexpr float kFallDepth = 500.0f;
constexpr float kDriftLimit = 70000.0f;

// Removed flakes wait here for reuse, last in first out.
std::vector<TSnowFlake*>& FlakePool() {
  // Allocated once and never freed, so the list still exists if a snow object with static lifetime
  // is destroyed late in program exit.
  static std::vector<TSnowFlake*>* pool = new std::vector<TSnowFlake*>;
  return *pool;
}

float ClampQuarterSecond(float seconds) { return std::clamp(seconds, 0.0f, 0.25f); }

const CCamera* CurrentCamera() {
  const CCameraManager* cameras = CCameraManager::InstancePtr();
  return cameras ? cameras->GetCurrentCamera() : nullptr;
}

}  // namespace

CSnowEnvironment::CSnowEnvironment() : m_clock(XJTimer_GetMSec) {
  m_Flakes.reserve(kMaxFlakes);
  m_Vertices.reserve(size_t(kMaxFlakes) * 6);
}

CSnowEnvironment::~CSnowEnvironment() { Destroy(); }

size_t CSnowEnvironment::GetPooledFlakeCount() { return FlakePool().size(); }

// A reused flake is reset whole, which also zeroes its up axis: a new flake does not sway until
// Render has drawn it once.
TSnowFlake* CSnowEnvironment::NewFlake() {
  std::vector<TSnowFlake*>& pool = FlakePool();
  if (pool.empty()) return new TSnowFlake;
  TSnowFlake* flake = pool.back();
  pool.pop_back();
  *flake = TSnowFlake{};
  return flake;
}

void CSnowEnvironment::DeleteFlake(TSnowFlake* flake) { FlakePool().push_back(flake); }

bool CSnowEnvironment::Create() {
  CGraphicImage* image = GetResourceAsImage(kSnowTexture);
  if (!image) return false;
  // The picture loads on its first reference.
  m_SnowImage.AttachImage(image);
  if (!m_SnowImage.IsEmpty()) return true;
  m_SnowImage.Destroy();
  return false;
}

// Loads the picture only if none is held. If that fails the snow stays off, and the next call
// tries again.
void CSnowEnvironment::Enable() {
  if (m_SnowImage.IsEmpty())
    m_bEnabled = Create();
  else
    m_bEnabled = true;
}

void CSnowEnvironment::Destroy() {
  m_bEnabled = false;
  m_SnowImage.Destroy();
  m_Vertices.clear();
  for (TSnowFlake* flake : m_Flakes) delete flake;
  m_Flakes.clear();
  for (TSnowFlake* flake : FlakePool()) delete flake;
  FlakePool().clear();
}

void CSnowEnvironment::SetPosition(float x, float y, float z) {
  if (m_bEnabled || !m_Flakes.empty()) m_v3Position = {x, y, z};
}

void CSnowEnvironment::Update() {
  if (!m_bEnabled && m_Flakes.empty()) return;
  const uint32_t now = Now();
  if (!m_bUpdateTimeSet) {
    m_bUpdateTimeSet = true;
    m_dwLastUpdate = now;
  }
  // The clock is unsigned: a difference read as negative is a clock that went back, and counts as none.
  const float dt = ClampQuarterSecond(float(int32_t(now - m_dwLastUpdate)) / 1000.0f);
  // Stored before the camera check, so time spent without a camera is dropped and not made up in
  // one jump afterwards.
  m_dwLastUpdate = now;

  const CCamera* camera = CurrentCamera();
  if (!camera) return;
  const Vector3& view = camera->GetView();
  const Vector3 centre{m_v3Position.x + 3500.0f * view.x, m_v3Position.y + 3500.0f * view.y, m_v3Position.z};

  for (TSnowFlake* flake : m_Flakes) {
    flake->position = flake->position + flake->velocity * dt;
    const float s = std::sin(flake->swayPhase);
    flake->position.x += s * flake->up.x / 10.0f;
    flake->position.y += s * flake->up.y / 10.0f;
    flake->swayPhase += dt * flake->swaySpeed;
    if (flake->position.z < centre.z - kFallDepth || std::fabs(flake->position.x - centre.x) > kDriftLimit ||
        std::fabs(flake->position.y - centre.y) > kDriftLimit)
      flake->alive = false;
  }
  // A partition keeps the dead pointers intact at the end of the list, so they can still be handed
  // to the pool before the erase.
  const auto dead =
      std::stable_partition(m_Flakes.begin(), m_Flakes.end(), [](const TSnowFlake* f) { return f->alive; });
  for (auto it = dead; it != m_Flakes.end(); ++it) DeleteFlake(*it);
  m_Flakes.erase(dead, m_Flakes.end());

  // Disabled snow stops here: flakes already in the air finish falling and the list runs empty by
  // itself.
  if (!m_bEnabled) return;
  // The list grows only below and never past kMaxFlakes, so the subtraction cannot wrap. With 2995
  // flakes alive, 5 are added instead of 10.
  const uint32_t spawn = std::min<uint32_t>(kSpawnPerUpdate, kMaxFlakes - uint32_t(m_Flakes.size()));
  for (uint32_t i = 0; i < spawn; ++i) {
    TSnowFlake* flake = NewFlake();
    // Direction and distance place the flake on a disc of 7000 units around the centre, 1500 to
    // 2000 above it. At 50 to 200 units a second it needs about 10 to 50 seconds to fall 500 below
    // a centre that stays put.
    const float angle = RandomFloatRange(0.0f, 36000.0f) / 100.0f * kDegreesToRadians;
    const float radius = RandomFloatRange(0.0f, 70000.0f) / 10.0f;
    flake->position = {centre.x + std::sin(angle) * radius, centre.y + std::cos(angle) * radius,
                       centre.z + RandomFloatRange(1500.0f, 2000.0f)};
    const float size = RandomFloatRange(2.0f, 7.0f);
    flake->halfWidth = flake->halfHeight = size;
    flake->velocity = {0.0f, 0.0f, RandomFloatRange(-200.0f, -50.0f)};
    flake->swaySpeed = RandomFloatRange(1.5f, 5.0f);
    flake->swayPhase = RandomFloatRange(-1.6f, 1.6f);
    m_Flakes.push_back(flake);
  }
}

void CSnowEnvironment::Render() {
  const CCamera* camera = CurrentCamera();
  if (!camera || m_SnowImage.IsEmpty() || m_Flakes.empty()) return;
  CGraphicImageTexture* texture = m_SnowImage.GetTexturePointer();
  if (!texture) return;
  const Vector3& cameraRight = camera->GetCross();
  const Vector3& cameraUp = camera->GetUp();
  m_Vertices.clear();
  for (TSnowFlake* flake : m_Flakes) {
    flake->right = cameraRight * flake->halfWidth;
    flake->up = cameraUp * flake->halfHeight;
    const Vector3& c = flake->position;
    // a and b are the left corners, cc and d the right ones; the two triangles below share the
    // edge from cc to b.
    const Vector3 a = c - flake->up - flake->right, b = c + flake->up - flake->right;
    const Vector3 cc = c - flake->up + flake->right, d = c + flake->up + flake->right;
    const auto vertex = [&](const Vector3& p, float u, float v) {
      m_Vertices.push_back({p.x, p.y, p.z, 0xFFFFFFFFu, u, v, 0.0f, 0.0f});
    };
    vertex(a, 0, 0);
    vertex(cc, 0, 1);
    vertex(b, 1, 0);
    vertex(cc, 0, 1);
    vertex(d, 1, 1);
    vertex(b, 1, 0);
  }
  const uint16_t handle = quorvan::bgfx_ui::GetTextureHandle(texture->GetUITexture());
  if (handle == bgfx::kInvalidHandle) return;
  quorvan::bgfx_scene::DrawEffect(m_Vertices.data(), uint32_t(m_Vertices.size()), Matrix4Identity(),
                                  bgfx::TextureHandle{handle}, 0, BGFX_STATE_BLEND_ALPHA, 0);
}
