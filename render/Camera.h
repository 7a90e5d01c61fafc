#pragma once
// Cameras: eye, target and up, with everything derived from them (view matrices, pitch, heading,
// distance and the probe segments the map tests against the terrain), plus mouse drag and wheel input.
// The camera manager owns the cameras by number and knows the current one.
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>

#include "core/MathHelpers.h"
#include "core/SafeNumbers.h"
#include "core/Singleton.h"

// A segment with its unit direction and length; end = start + direction * length.
struct SRaySegment {
  Vector3 start;
  Vector3 end;
  Vector3 direction;
  float length = 0.0f;
};

class CCamera {
 public:
  enum { PROBE_SEGMENT_COUNT = 11 };

  CCamera();
  virtual ~CCamera();

  void SetViewParams(const Vector3& eye, const Vector3& target, const Vector3& up);
  void SetEyePosition(const Vector3& eye);
  void SetTarget(const Vector3& target);
  void SetUp(const Vector3& up);
  void Move(const Vector3& delta);
  void MoveFront(float amount);
  void MoveLateral(float amount);
  void MoveVertical(float amount);
  void MoveAlongUp(float amount);
  void MoveAlongView(float amount);
  void RotateEyeAroundTarget(float pitchDelta, float rotationDelta);
  void PitchAroundTarget(float pitchDelta) { RotateEyeAroundTarget(pitchDelta, 0.0f); }
  void RotateAroundTarget(float rotationDelta) { RotateEyeAroundTarget(0.0f, rotationDelta); }
  void RotateAroundPoint(const Vector3& point, float pitchDelta, float rotationDelta);
  void Zoom(float factor);
  void SetDistance(float distance);

  void Lock() { m_locked = true; }
  void Unlock() { m_locked = false; }
  bool IsLocked() const { return m_locked; }

  void BeginDrag(int32_t x, int32_t y);
  bool Drag(int32_t x, int32_t y, int32_t outPoint[2]);
  bool EndDrag();
  bool IsDragging() const { return !m_locked && m_dragging; }
  void SetWheelDelta(int32_t delta);
  void SetCameraSpeed(float value) {
    if (std::isfinite(value)) m_speed = value * 0.3f;
  }
  void SetTargetHeight(float height) {
    if (std::isfinite(height)) m_targetHeight = HoldCoordinate(height);
  }
  float GetTargetHeight() const { return m_targetHeight; }
  void SetViewState(int32_t state);
  int32_t GetViewState() const { return m_viewState; }
  int32_t GetPreviousViewState() const { return m_previousViewState; }
  void SetCollision(bool on) { m_collision = on; }
  bool GetCollision() const { return m_collision; }

  static void SetCameraMaxDistance(float distance);
  // Where an eye or a target can stand, in either direction of every axis: any place of the world seen
  // from the largest distance beyond it, with room to spare. Eye and target are held to it.
  static constexpr float kPositionLimit = 2.0f * float(kWorldCoordinateLimit);
  // A coordinate, a target height or a move held to the world's bound (kWorldCoordinateLimit); NaN
  // gives 0.
  static float HoldCoordinate(float value);
  // A placement as scripts, files and servers give it (target, distance, pitch and heading in degrees)
  // held to what a camera can take: the target to the world's bound, the distance to the shared minimum
  // and maximum, the pitch to 80 degrees either side of the horizon and the heading to one turn. False,
  // with nothing changed, when a value is no number at all.
  static bool HoldPlacement(float target[3], float* distance, float* pitch, float* rotation);
  static float GetCameraMinDistance() { return ms_minDistance; }
  static float GetCameraMaxDistance() { return ms_maxDistance; }

  const Vector3& GetEye() const { return m_eye; }
  const Vector3& GetTarget() const { return m_target; }
  const Vector3& GetUp() const { return m_up; }
  const Vector3& GetView() const { return m_view; }
  const Vector3& GetCross() const { return m_cross; }
  const Matrix4& GetViewMatrix() const { return m_viewMatrix; }
  const Matrix4& GetInverseViewMatrix() const { return m_inverseViewMatrix; }
  const Matrix4& GetBillboardMatrix() const { return m_billboardMatrix; }
  float GetPitch() const { return m_pitch; }
  float GetRotation() const { return m_rotation; }
  float GetDistance() const { return m_distance; }
  const SRaySegment& GetProbeSegment(int index) const { return m_probes[index]; }
  // The base length of the probes from the eye: how close the eye may come to the ground.
  float GetEyeProbeLength() const { return m_eyeProbeLength; }

  float GetPendingRotation() const { return m_pendingRotation; }
  float GetPendingPitch() const { return m_pendingPitch; }
  float GetPendingZoom() const { return m_pendingZoom; }
  void SetPendingRotation(float v) { m_pendingRotation = v; }
  void SetPendingPitch(float v) { m_pendingPitch = v; }
  void SetPendingZoom(float v) { m_pendingZoom = v; }

 private:
  void Update();
  void BuildProbes();

  int32_t m_viewState = 0;
  int32_t m_previousViewState = 0;
  bool m_locked = false;
  Vector3 m_eye{0.0f, 0.0f, 1.0f};
  Vector3 m_target{0.0f, 0.0f, 0.0f};
  Vector3 m_up{0.0f, 1.0f, 0.0f};
  Vector3 m_view;
  Vector3 m_cross;
  Matrix4 m_viewMatrix;
  Matrix4 m_inverseViewMatrix;
  Matrix4 m_billboardMatrix;
  float m_pitch = 0.0f;
  float m_rotation = 0.0f;
  float m_distance = 0.0f;
  SRaySegment m_probes[PROBE_SEGMENT_COUNT];
  float m_eyeProbeLength = 50.0f;
  float m_targetProbeOffset = 50.0f;
  float m_targetHeight = 100.0f;
  bool m_dragging = false;
  int32_t m_dragStart[2] = {-1, -1};
  float m_dragTotal[2] = {0.0f, 0.0f};  // vertical, horizontal
  float m_pendingRotation = 0.0f;
  float m_pendingZoom = 0.0f;
  float m_pendingPitch = 0.0f;
  float m_speed = 0.3f;
  bool m_collision = true;

  static float ms_minDistance;
  static float ms_maxDistance;
};

class CCameraManager : public CSingleton<CCameraManager> {
 public:
  enum : uint8_t {
    DEFAULT_CAMERA = 1,
    SECOND_CAMERA = 2,
    EVENT_CAMERA = 101,
  };

  CCameraManager();
  ~CCameraManager() override;

  void AddCamera(uint8_t number);
  bool RemoveCamera(uint8_t number);
  // An unknown number is ignored: the current camera stays.
  void SetCurrentCamera(uint8_t number);
  void RestorePreviousCamera();
  CCamera* GetCurrentCamera() const { return m_current; }
  uint8_t GetCurrentCameraNumber() const;
  bool IsCurrentCamera(uint8_t number) const;
  void SetCameraCollision(bool on);
  bool GetCameraCollision() const;

 private:
  std::map<uint8_t, std::unique_ptr<CCamera>> m_cameras;
  CCamera* m_current = nullptr;
  CCamera* m_previous = nullptr;
};
