#include "render/GraphicBase.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "core/Timer.h"

namespace {

// Rotation by the angle about the axis (right-hand rule), the axis normalised first: a zero axis gives a
// zero rotation part.
Matrix4 AxisRotation(float degrees, float x, float y, float z) {
  const Vector3 a = Vector3Normalize({x, y, z});
  float s, c;
  ScalarSinCos(degrees * kDegreesToRadians, &s, &c);
  const float t = 1.0f - c;
  Matrix4 m;
  m.m[0][0] = t * a.x * a.x + c;
  m.m[0][1] = t * a.x * a.y + s * a.z;
  m.m[0][2] = t * a.x * a.z - s * a.y;
  m.m[1][0] = t * a.x * a.y - s * a.z;
  m.m[1][1] = t * a.y * a.y + c;
  m.m[1][2] = t * a.y * a.z + s * a.x;
  m.m[2][0] = t * a.x * a.z + s * a.y;
  m.m[2][1] = t * a.y * a.z - s * a.x;
  m.m[2][2] = t * a.z * a.z + c;
  m.m[3][3] = 1.0f;
  return m;
}

uint32_t PackChannel(float v) {
  // NaN and values below 0 give 0, values above 1 give 255.
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  return static_cast<uint32_t>(v * 255.0f) & 0xFFu;
}

}  // namespace

Matrix4 CGraphicBase::ms_identityMatrix;
Matrix4 CGraphicBase::ms_viewMatrix;
Matrix4 CGraphicBase::ms_projectionMatrix;
Matrix4 CGraphicBase::ms_inverseViewMatrix;
Matrix4 CGraphicBase::ms_billboardMatrix;
Matrix4 CGraphicBase::ms_worldMatrix = Matrix4Identity();
std::vector<Matrix4> CGraphicBase::ms_worldStack;
int32_t CGraphicBase::ms_screenWidth = 0;
int32_t CGraphicBase::ms_screenHeight = 0;
SViewportState CGraphicBase::ms_viewport;
float CGraphicBase::ms_fieldOfView = 0.0f;
float CGraphicBase::ms_aspect = 0.0f;
float CGraphicBase::ms_nearDistance = 0.0f;
float CGraphicBase::ms_farDistance = 0.0f;
uint32_t CGraphicBase::ms_renderedPrimitiveCount = 0;
uint32_t CGraphicBase::ms_diffuseColor = 0xFFFFFFFFu;
uint32_t CGraphicBase::ms_clearColor = 0;
float CGraphicBase::ms_clearDepth = 1.0f;
uint8_t CGraphicBase::ms_clearStencil = 0;
Vector3 CGraphicBase::ms_cursorRayOrigin;
Vector3 CGraphicBase::ms_cursorRayDirection;
SRaySegment CGraphicBase::ms_pickRay;
uint32_t CGraphicBase::ms_cameraShakeEnd = 0;
int32_t CGraphicBase::ms_cameraShakeAmplitude = 0;
ViewVolume CGraphicBase::ms_viewVolume;

CGraphicBase::~CGraphicBase() = default;

void CGraphicBase::UpdateViewMatrix() {
  CCameraManager* manager = CCameraManager::InstancePtr();
  CCamera* camera = manager ? manager->GetCurrentCamera() : nullptr;
  if (!camera) return;
  ms_viewMatrix = camera->GetViewMatrix();
  UpdateViewDerivedMatrices();
}

void CGraphicBase::UpdateViewDerivedMatrices() {
  Vector4 det;
  const Matrix4 inverse = Matrix4Inverse(ms_viewMatrix, &det);
  if (det.x != 0.0f) ms_inverseViewMatrix = inverse;
  ms_billboardMatrix.m[0][0] = ms_inverseViewMatrix.m[0][0];
  ms_billboardMatrix.m[0][1] = ms_inverseViewMatrix.m[0][1];
  ms_billboardMatrix.m[1][0] = ms_inverseViewMatrix.m[1][0];
  ms_billboardMatrix.m[1][1] = ms_inverseViewMatrix.m[1][1];
}

void CGraphicBase::SetPerspective(float fieldOfView, float aspect, float nearZ, float farZ) {
  ms_fieldOfView = fieldOfView;
  ms_aspect = aspect;
  ms_nearDistance = nearZ;
  ms_farDistance = farZ;

  const float half = fieldOfView * kDegreesToRadians * 0.5f;
  const float c = std::cos(half) / std::sin(half);
  const float r = farZ / (nearZ - farZ);
  Matrix4 m;
  m.m[0][0] = c / aspect;
  m.m[1][1] = c;
  m.m[2][2] = r;
  m.m[2][3] = -1.0f;
  m.m[3][2] = r * nearZ;
  ms_projectionMatrix = m;
}

void CGraphicBase::SetOrtho2d(float width, float height, float depth) {
  Matrix4 m;
  m.m[0][0] = 2.0f / width;
  m.m[1][1] = -2.0f / height;
  m.m[2][2] = -1.0f / depth;
  m.m[3][0] = -1.0f;
  m.m[3][1] = 1.0f;
  m.m[3][2] = 0.0f;
  m.m[3][3] = 1.0f;
  ms_projectionMatrix = m;
}

void CGraphicBase::SetOrtho3d(float width, float height, float nearZ, float farZ) {
  Matrix4 m;
  m.m[0][0] = 2.0f / width;
  m.m[1][1] = 2.0f / height;
  m.m[2][2] = 1.0f / (nearZ - farZ);
  m.m[3][2] = nearZ / (nearZ - farZ);
  m.m[3][3] = 1.0f;
  ms_projectionMatrix = m;
}

void CGraphicBase::SetViewport(uint32_t x, uint32_t y, uint32_t width, uint32_t height, float minDepth,
                               float maxDepth) {
  ms_viewport = {x, y, width, height, minDepth, maxDepth};
}

void CGraphicBase::GetScreenSize(int32_t* width, int32_t* height) {
  if (width) *width = ms_screenWidth;
  if (height) *height = ms_screenHeight;
}

void CGraphicBase::SetEyeCamera(float eyeX, float eyeY, float eyeZ, float targetX, float targetY,
                                float targetZ, float upX, float upY, float upZ) {
  CCamera* camera = CCameraManager::Instance().GetCurrentCamera();
  if (!camera) return;
  camera->SetViewParams({eyeX, eyeY, eyeZ}, {targetX, targetY, targetZ}, {upX, upY, upZ});
  UpdateViewMatrix();
}

void CGraphicBase::SetAroundCamera(float distance, float pitch, float rotation, float targetHeight) {
  CCamera* camera = CCameraManager::Instance().GetCurrentCamera();
  // A view of a model close up may stand nearer than the game's camera: only a value that is no number
  // is refused here; the camera holds its eye and target within the world.
  if (!camera || !std::isfinite(distance) || !std::isfinite(targetHeight)) return;
  camera->SetViewParams({0.0f, -distance, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
  camera->RotateEyeAroundTarget(pitch, rotation);
  const Vector3 target = camera->GetTarget();
  camera->SetTarget({target.x, target.y, targetHeight});
  UpdateViewMatrix();
}

void CGraphicBase::SetPositionCamera(float x, float y, float z, float distance, float pitch, float rotation) {
  if (ms_cameraShakeAmplitude > 0 && MSecPassed(ms_cameraShakeEnd, XJTimer_GetMSec())) {
    x += static_cast<float>(rand() % ms_cameraShakeAmplitude) / 10.0f;
    y += static_cast<float>(rand() % ms_cameraShakeAmplitude) / 10.0f;
    z += static_cast<float>(rand() % ms_cameraShakeAmplitude) / 10.0f;
  }
  CCamera* camera = CCameraManager::Instance().GetCurrentCamera();
  // Scripts, camera files and servers place the camera through here: what they give is held to what a
  // camera can take, and a placement with a value that is no number leaves it where it stood.
  float target[3] = {x, y, z};
  if (!camera || !CCamera::HoldPlacement(target, &distance, &pitch, &rotation)) return;
  camera->SetViewParams({0.0f, -distance, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
  camera->RotateEyeAroundTarget(pitch, rotation);
  camera->Move({target[0], target[1], target[2]});
  UpdateViewMatrix();
}

void CGraphicBase::SetCameraShake(float seconds, int32_t amplitude) {
  // The duration comes from motion data: a negative or unreadable one shakes for no time, and a huge one
  // lasts as long as the clock's deadlines reach, rather than converting out of the clock's range.
  const uint32_t now = XJTimer_GetMSec();
  const float milliseconds = seconds * 1000.0f;
  uint32_t duration = 0;
  if (milliseconds >= static_cast<float>(INT32_MAX))
    duration = INT32_MAX;
  else if (milliseconds > 0.0f)
    duration = static_cast<uint32_t>(milliseconds);
  ms_cameraShakeEnd = MSecAfter(now, duration);
  ms_cameraShakeAmplitude = amplitude;
}

void CGraphicBase::ClearCameraShake() {
  ms_cameraShakeEnd = 0;
  ms_cameraShakeAmplitude = 0;
}

void CGraphicBase::PushMatrix() { ms_worldStack.push_back(ms_worldMatrix); }

void CGraphicBase::PopMatrix() {
  if (ms_worldStack.empty()) return;
  ms_worldMatrix = ms_worldStack.back();
  ms_worldStack.pop_back();
}

void CGraphicBase::Translate(float x, float y, float z) {
  Matrix4 t = Matrix4Identity();
  t.m[3][0] = x;
  t.m[3][1] = y;
  t.m[3][2] = z;
  MultMatrix(t);
}

void CGraphicBase::Rotate(float degrees, float axisX, float axisY, float axisZ) {
  MultMatrix(AxisRotation(degrees, axisX, axisY, axisZ));
}

void CGraphicBase::RotateLocal(float degrees, float axisX, float axisY, float axisZ) {
  MultMatrixLocal(AxisRotation(degrees, axisX, axisY, axisZ));
}

void CGraphicBase::RotateYawPitchRollLocal(float yaw, float pitch, float roll) {
  MultMatrixLocal(MatrixRotationYawPitchRoll(
      {pitch * kDegreesToRadians, yaw * kDegreesToRadians, roll * kDegreesToRadians}));
}

void CGraphicBase::Scale(float x, float y, float z) {
  Matrix4 s = Matrix4Identity();
  s.m[0][0] = x;
  s.m[1][1] = y;
  s.m[2][2] = z;
  MultMatrix(s);
}

void CGraphicBase::MultMatrix(const Matrix4& m) { ms_worldMatrix = Matrix4Multiply(ms_worldMatrix, m); }

void CGraphicBase::MultMatrixLocal(const Matrix4& m) { ms_worldMatrix = Matrix4Multiply(m, ms_worldMatrix); }

void CGraphicBase::GetEyePosition(float* x, float* y, float* z) {
  CCamera* camera = CCameraManager::Instance().GetCurrentCamera();
  if (!camera) return;
  const Vector3& eye = camera->GetEye();
  *x = eye.x;
  *y = eye.y;
  *z = eye.z;
}

void CGraphicBase::GetTargetPosition(float* x, float* y, float* z) {
  CCamera* camera = CCameraManager::Instance().GetCurrentCamera();
  if (!camera) return;
  const Vector3& target = camera->GetTarget();
  *x = target.x;
  *y = target.y;
  *z = target.z;
}

void CGraphicBase::BuildViewScaleMatrix(float s, Matrix4* out) {
  const Matrix4& v = ms_viewMatrix;
  Matrix4 m;
  m.m[0][0] = s * v.m[0][0];
  m.m[0][1] = -s * v.m[0][1];
  m.m[1][0] = s * v.m[1][0];
  m.m[1][1] = -s * v.m[1][1];
  m.m[2][0] = s * v.m[2][0];
  m.m[2][1] = -s * v.m[2][1];
  m.m[2][2] = 1.0f;
  m.m[3][0] = s;
  m.m[3][1] = -s;
  m.m[3][3] = 1.0f;
  *out = m;
}

uint32_t CGraphicBase::PackColorARGB(float r, float g, float b, float a) {
  return (PackChannel(a) << 24) | (PackChannel(r) << 16) | (PackChannel(g) << 8) | PackChannel(b);
}

void CGraphicBase::ResetDeviceState() {
  ms_worldStack.clear();
  ms_worldMatrix = Matrix4Identity();
  ms_screenWidth = 0;
  ms_screenHeight = 0;
  ms_viewport = SViewportState{};
}

bool CGraphicBase::SetupDeviceState(int32_t width, int32_t height) {
  ResetDeviceState();
  ms_identityMatrix = Matrix4Identity();
  ms_viewMatrix = ms_identityMatrix;
  ms_projectionMatrix = ms_identityMatrix;
  ms_inverseViewMatrix = ms_identityMatrix;
  ms_billboardMatrix = ms_identityMatrix;
  if (width <= 0 || height <= 0 || width > 65535 || height > 65535) return false;
  ms_screenWidth = width;
  ms_screenHeight = height;
  SetViewport(0, 0, static_cast<uint32_t>(width), static_cast<uint32_t>(height), 0.0f, 1.0f);
  return true;
}
