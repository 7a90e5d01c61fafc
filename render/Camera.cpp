#include "render/Camera.h"

#include <algorithm>
#include <cmath>

namespace {

// The manager exists from static initialisation to process exit.
CCameraManager s_cameraManager;

Vector3 TransformDirection(const Vector3& v, const Matrix4& m) {
  const Vector4 r = Vector4Transform({v.x, v.y, v.z, 0.0f}, m);
  return {r.x, r.y, r.z};
}

// Rotation by angle (degrees) about the world z axis.
Matrix4 RotationZ(float degrees) {
  float s, c;
  ScalarSinCos(degrees * kDegreesToRadians, &s, &c);
  Matrix4 m = Matrix4Identity();
  m.m[0][0] = c;
  m.m[0][1] = s;
  m.m[1][0] = -s;
  m.m[1][1] = c;
  return m;
}

float Length(const Vector3& v) { return std::sqrt(Vector3LengthSq(v)); }

bool IsFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

Vector3 HoldPosition(const Vector3& v) {
  constexpr float L = CCamera::kPositionLimit;
  return {std::clamp(v.x, -L, L), std::clamp(v.y, -L, L), std::clamp(v.z, -L, L)};
}

// An up vector far longer than a unit one would overflow the cross products it enters: only its
// direction counts, so it is brought down to unit size before them.
Vector3 HoldDirection(const Vector3& v) {
  const float longest = std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
  return longest > 1.0f ? v * (1.0f / longest) : v;
}

// A turn of any size is the same turn as its remainder; far out, the sine's argument reduction loses
// every digit and the rotation matrices it builds run to infinity.
float WithinOneTurn(float degrees) { return std::fmod(degrees, 360.0f); }

}  // namespace

float CCamera::ms_minDistance = 200.0f;
float CCamera::ms_maxDistance = 2500.0f;

CCamera::CCamera() { Update(); }

float CCamera::HoldCoordinate(float value) {
  constexpr float kWorld = float(kWorldCoordinateLimit);
  return std::isnan(value) ? 0.0f : std::clamp(value, -kWorld, kWorld);
}

bool CCamera::HoldPlacement(float target[3], float* distance, float* pitch, float* rotation) {
  for (float v : {target[0], target[1], target[2], *distance, *pitch, *rotation})
    if (!std::isfinite(v)) return false;
  for (int i = 0; i < 3; ++i) target[i] = HoldCoordinate(target[i]);
  *distance = std::clamp(*distance, ms_minDistance, ms_maxDistance);
  *pitch = std::clamp(*pitch, -80.0f, 80.0f);
  *rotation = WithinOneTurn(*rotation);
  return true;
}

CCamera::~CCamera() = default;

// A vector that is no number leaves the camera where it stood: nothing derived from it would be either.
void CCamera::SetViewParams(const Vector3& eye, const Vector3& target, const Vector3& up) {
  if (m_locked || !IsFinite(eye) || !IsFinite(target) || !IsFinite(up)) return;
  m_eye = HoldPosition(eye);
  m_target = HoldPosition(target);
  m_up = HoldDirection(up);
  Update();
}

void CCamera::SetEyePosition(const Vector3& eye) {
  if (m_locked || !IsFinite(eye)) return;
  m_eye = HoldPosition(eye);
  Update();
}

void CCamera::SetTarget(const Vector3& target) {
  if (m_locked || !IsFinite(target)) return;
  m_target = HoldPosition(target);
  Update();
}

void CCamera::SetUp(const Vector3& up) {
  if (m_locked || !IsFinite(up)) return;
  m_up = HoldDirection(up);
  Update();
}

void CCamera::Move(const Vector3& delta) {
  if (m_locked || !IsFinite(delta)) return;
  // Eye and target go together and stop where the first of them would leave the positions a camera can
  // stand at, so the view keeps its direction and its length.
  auto along = [](float d, float a, float b) {
    return std::max(-kPositionLimit - std::min(a, b), std::min(d, kPositionLimit - std::max(a, b)));
  };
  const Vector3 held{along(delta.x, m_eye.x, m_target.x), along(delta.y, m_eye.y, m_target.y),
                     along(delta.z, m_eye.z, m_target.z)};
  m_eye = HoldPosition(m_eye + held);
  m_target = HoldPosition(m_target + held);
  Update();
}

void CCamera::MoveFront(float amount) { Move(Vector3Normalize({m_view.x, m_view.y, 0.0f}) * amount); }

void CCamera::MoveLateral(float amount) { Move(Vector3Normalize(m_cross) * amount); }

void CCamera::MoveVertical(float amount) { Move({0.0f, 0.0f, amount}); }

void CCamera::MoveAlongUp(float amount) { Move(Vector3Normalize(m_up) * amount); }

void CCamera::MoveAlongView(float amount) { Move(Vector3Normalize(m_view) * amount); }

void CCamera::RotateEyeAroundTarget(float pitchDelta, float rotationDelta) {
  if (m_locked || !std::isfinite(pitchDelta) || !std::isfinite(rotationDelta)) return;
  rotationDelta = WithinOneTurn(rotationDelta);
  // The eye never passes 80 degrees above or below the horizon.
  if (m_pitch + pitchDelta > 80.0f)
    pitchDelta = 80.0f - m_pitch;
  else if (m_pitch + pitchDelta < -80.0f)
    pitchDelta = -80.0f - m_pitch;

  const Matrix4 pitch = MatrixRotationAxis(Vector3Normalize(m_cross), pitchDelta * kDegreesToRadians);
  const Matrix4 turn = RotationZ(-rotationDelta);
  const Vector3 offset = TransformDirection(TransformDirection(m_eye - m_target, pitch), turn);
  m_eye = HoldPosition(m_target + offset);
  SetUp({0.0f, 0.0f, 1.0f});

  // The stored heading runs ahead of the derived one until the next update.
  m_rotation += rotationDelta;
  if (m_rotation > 360.0f)
    m_rotation -= 360.0f;
  else if (m_rotation < -360.0f)
    m_rotation += 360.0f;
}

void CCamera::RotateAroundPoint(const Vector3& point, float pitchDelta, float rotationDelta) {
  if (!IsFinite(point) || !std::isfinite(pitchDelta) || !std::isfinite(rotationDelta)) return;
  const Vector3 pivot = HoldPosition(point);
  pitchDelta = WithinOneTurn(pitchDelta);
  rotationDelta = WithinOneTurn(rotationDelta);
  const Matrix4 rotation =
      Matrix4Multiply(MatrixRotationAxis(Vector3Normalize(m_cross), pitchDelta * kDegreesToRadians),
                      RotationZ(-rotationDelta));
  m_eye = HoldPosition(pivot + TransformDirection(m_eye - pivot, rotation));
  m_target = HoldPosition(pivot + TransformDirection(m_target - pivot, rotation));
  m_up = TransformDirection(m_up, rotation);
  Update();
}

void CCamera::Zoom(float factor) {
  if (m_locked || factor == 1.0f || !std::isfinite(factor) || !(m_distance > 0.0f)) return;
  const float newDistance = std::max(ms_minDistance, std::min(ms_maxDistance, m_distance * factor));
  if (std::fabs(newDistance - m_distance) < 0.001f) return;
  m_eye = HoldPosition(m_target + (m_eye - m_target) * (newDistance / m_distance));
  Update();
}

void CCamera::SetDistance(float distance) { Zoom(distance / m_distance); }

void CCamera::BeginDrag(int32_t x, int32_t y) {
  if (m_locked) return;
  m_dragging = true;
  m_dragTotal[0] = m_dragTotal[1] = 0.0f;
  m_dragStart[0] = x;
  m_dragStart[1] = y;
}

bool CCamera::Drag(int32_t x, int32_t y, int32_t outPoint[2]) {
  if (m_locked) return false;
  if (!m_dragging) {
    m_dragStart[0] = x;
    m_dragStart[1] = y;
    outPoint[0] = x;
    outPoint[1] = y;
    return false;
  }
  float dy = static_cast<float>(y - m_dragStart[1]) * m_speed;
  float dx = static_cast<float>(x - m_dragStart[0]) * m_speed;
  m_dragTotal[0] += dy;
  m_dragTotal[1] += dx;
  // While the map's camera collision holds the camera against something, it may only turn away from it.
  if (m_viewState == 3)
    dx = std::max(0.0f, dx);
  else if (m_viewState == 2)
    dx = std::min(0.0f, dx);
  else if (m_viewState == 1)
    dy = std::max(0.0f, dy);
  m_pendingRotation = dx;
  m_pendingPitch = dy;
  // The caller puts the cursor back where the drag began.
  outPoint[0] = m_dragStart[0];
  outPoint[1] = m_dragStart[1];
  return true;
}

bool CCamera::EndDrag() {
  if (m_locked) return false;
  m_dragging = false;
  const float length = std::sqrt(m_dragTotal[0] * m_dragTotal[0] + m_dragTotal[1] * m_dragTotal[1]);
  m_dragTotal[0] = m_dragTotal[1] = 0.0f;
  return length >= 1.0f;
}

void CCamera::SetWheelDelta(int32_t delta) {
  if (m_locked) return;
  m_pendingZoom = static_cast<float>(delta) * m_speed;
}

void CCamera::SetViewState(int32_t state) {
  if (state == m_viewState) return;
  m_previousViewState = m_viewState;
  m_viewState = state;
}

void CCamera::SetCameraMaxDistance(float distance) {
  ms_maxDistance = std::max(ms_minDistance, std::min(distance, 3500.0f));
}

void CCamera::Update() {
  m_view = m_target - m_eye;
  m_distance = Length(m_view);
  m_view = Vector3Normalize(m_view);

  // Heading from the ground part of the view; a view straight up or down has no ground part and reads 90.
  const Vector3 ground = Vector3Normalize({m_view.x, m_view.y, 0.0f});
  m_rotation = std::acos(std::clamp(ground.y, -1.0f, 1.0f)) * kRadiansToDegrees;
  if (ground.x < 0.0f) m_rotation = -m_rotation;

  m_cross = Vector3Normalize(Vector3Cross(m_up, m_view));
  m_up = Vector3Normalize(Vector3Cross(m_view, m_cross));

  m_pitch = std::acos(std::clamp(m_up.z, -1.0f, 1.0f)) * kRadiansToDegrees;
  if (m_view.z > 0.0f) m_pitch = -m_pitch;

  m_viewMatrix = MatrixLookTo(m_eye, m_eye - m_target, m_up);
  Vector4 det;
  const Matrix4 inverse = Matrix4Inverse(m_viewMatrix, &det);
  if (det.x != 0.0f) {
    m_inverseViewMatrix = inverse;
    m_billboardMatrix = inverse;
    m_billboardMatrix.m[3][0] = m_billboardMatrix.m[3][1] = m_billboardMatrix.m[3][2] = 0.0f;
    m_billboardMatrix.m[3][3] = 1.0f;
  }

  BuildProbes();
}

void CCamera::BuildProbes() {
  const float L = m_eyeProbeLength;
  const float M = m_targetProbeOffset;
  const Vector3 D = m_eye - m_target;

  auto set = [this](int index, const Vector3& start, const Vector3& direction, float length) {
    SRaySegment& s = m_probes[index];
    s.start = start;
    s.direction = direction;
    s.length = length;
    s.end = start + direction * length;
  };
  auto fromTarget = [&](int index, const Vector3& offset) {
    set(index, m_target, Vector3Normalize(offset), Length(offset));
  };

  set(0, m_eye, m_up * -1.0f, 2.0f * L);
  set(1, m_eye, m_view, 4.0f * L);
  set(2, m_eye, m_view * -1.0f, L);
  set(3, m_eye, m_cross * -1.0f, 3.0f * L);
  set(4, m_eye, m_cross, 3.0f * L);
  fromTarget(5, D - m_up * L);
  set(6, m_target, Vector3Normalize(D), m_distance);
  fromTarget(7, D + m_cross * M);
  fromTarget(8, D + m_up * M);
  fromTarget(9, D - m_cross * M);
  fromTarget(10, D - m_up * M);
}

CCameraManager::CCameraManager() {
  AddCamera(DEFAULT_CAMERA);
  AddCamera(SECOND_CAMERA);
  SetCurrentCamera(DEFAULT_CAMERA);
}

CCameraManager::~CCameraManager() {
  m_current = m_previous = nullptr;
  m_cameras.clear();
}

void CCameraManager::AddCamera(uint8_t number) {
  if (!m_cameras.count(number)) m_cameras[number] = std::make_unique<CCamera>();
}

bool CCameraManager::RemoveCamera(uint8_t number) {
  auto it = m_cameras.find(number);
  if (it == m_cameras.end()) return false;
  // Nothing may keep pointing at a camera that is gone.
  if (m_current == it->second.get()) m_current = nullptr;
  if (m_previous == it->second.get()) m_previous = nullptr;
  m_cameras.erase(it);
  return true;
}

void CCameraManager::SetCurrentCamera(uint8_t number) {
  auto it = m_cameras.find(number);
  if (it == m_cameras.end()) return;
  CCamera* camera = it->second.get();
  if (camera != m_current) m_previous = m_current;
  m_current = camera;
}

void CCameraManager::RestorePreviousCamera() {
  m_current = m_previous;
  m_previous = nullptr;
}

uint8_t CCameraManager::GetCurrentCameraNumber() const {
  if (!m_current) return 0;
  for (const auto& [number, camera] : m_cameras)
    if (camera.get() == m_current) return number;
  return 0;
}

bool CCameraManager::IsCurrentCamera(uint8_t number) const {
  auto it = m_cameras.find(number);
  return it != m_cameras.end() && it->second.get() == m_current;
}

void CCameraManager::SetCameraCollision(bool on) {
  if (m_current) m_current->SetCollision(on);
}

bool CCameraManager::GetCameraCollision() const { return m_current && m_current->GetCollision(); }
