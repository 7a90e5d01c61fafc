#pragma once
// The one shared render state of the process: view, projection and world matrices, the world matrix
// stack, screen size and viewport, the current drawing colour, the cursor pick ray and the view volume.
// Everything that draws or reasons about the 3D view derives from this class and reads these statics;
// all of it is touched from the main thread only.
#include <cstdint>
#include <vector>

#include "core/MathHelpers.h"
#include "render/Camera.h"
#include "render/ViewVolume.h"

struct SViewportState {
  uint32_t x = 0, y = 0, width = 0, height = 0;
  float minDepth = 0.0f, maxDepth = 1.0f;
};

class CGraphicBase {
 public:
  virtual ~CGraphicBase();

  // View and projection.
  static void UpdateViewMatrix();
  // The inverse view and billboard matrices of the current view matrix.
  static void UpdateViewDerivedMatrices();
  // Projections from what scripts and files give: a value that is no number leaves the projection as it
  // was; the others are held to what a projection can take (a field of view between 1 and 179 degrees,
  // an aspect and sizes above zero, a near plane in front of the eye and a far one beyond it), so that
  // every matrix entry is a number.
  static void SetPerspective(float fieldOfView, float aspect, float nearZ, float farZ);
  static void SetOrtho2d(float width, float height, float depth);
  static void SetOrtho3d(float width, float height, float nearZ, float farZ);
  static void SetViewport(uint32_t x, uint32_t y, uint32_t width, uint32_t height, float minDepth,
                          float maxDepth);
  static void GetScreenSize(int32_t* width, int32_t* height);
  static const Matrix4& GetViewMatrix() { return ms_viewMatrix; }
  static const Matrix4& GetProjectionMatrix() { return ms_projectionMatrix; }
  static const Matrix4& GetInverseViewMatrix() { return ms_inverseViewMatrix; }
  static const Matrix4& GetBillboardMatrix() { return ms_billboardMatrix; }
  static const SViewportState& GetViewport() { return ms_viewport; }

  // Camera placement on the current camera; each ends with UpdateViewMatrix.
  static void SetEyeCamera(float eyeX, float eyeY, float eyeZ, float targetX, float targetY, float targetZ,
                           float upX, float upY, float upZ);
  static void SetAroundCamera(float distance, float pitch, float rotation, float targetHeight);
  static void SetPositionCamera(float x, float y, float z, float distance, float pitch, float rotation);
  static void SetCameraShake(float seconds, int32_t amplitude);
  static void ClearCameraShake();

  // World matrix stack; every product multiplies on the right unless it says Local.
  static void PushMatrix();
  static void PopMatrix();
  static void Translate(float x, float y, float z);
  static void Rotate(float degrees, float axisX, float axisY, float axisZ);
  static void RotateLocal(float degrees, float axisX, float axisY, float axisZ);
  static void RotateYawPitchRollLocal(float yaw, float pitch, float roll);
  static void Scale(float x, float y, float z);
  static void MultMatrix(const Matrix4& m);
  static void MultMatrixLocal(const Matrix4& m);
  static void SetWorldMatrix(const Matrix4& m) { ms_worldMatrix = m; }
  static void GetWorldMatrixCopy(Matrix4* out) { *out = ms_worldMatrix; }
  static const Matrix4& GetWorldMatrix() { return ms_worldMatrix; }
  static const Matrix4& GetIdentityMatrix() { return ms_identityMatrix; }
  static size_t GetWorldStackDepth() { return ms_worldStack.size(); }

  static float GetFieldOfView() { return ms_fieldOfView; }
  static void GetEyePosition(float* x, float* y, float* z);
  static void GetTargetPosition(float* x, float* y, float* z);
  static void BuildViewScaleMatrix(float scale, Matrix4* out);

  // Channels are clamped to 0..1 before packing, so an out-of-range value saturates.
  static uint32_t PackColorARGB(float r, float g, float b, float a);
  // Free GPU memory in bytes as the renderer reports it, 0 when unknown.
  static uint32_t GetAvailableTextureMemory();
  static uint32_t GetRenderedPrimitiveCount() { return ms_renderedPrimitiveCount; }
  static void ResetRenderedPrimitiveCount() { ms_renderedPrimitiveCount = 0; }
  static void AddRenderedPrimitiveCount(uint32_t count) { ms_renderedPrimitiveCount += count; }
  static void CopyVectorNegateY(const Vector3& in, Vector3* out) { *out = {in.x, -in.y, in.z}; }

  static uint32_t GetDiffuseColor() { return ms_diffuseColor; }
  static ViewVolume& GetViewVolume() { return ms_viewVolume; }

  // Device creation and destruction: the reset empties the world stack and forgets the screen; the set-up
  // makes every matrix identity and takes the back-buffer size (refused when a side is 0 or above 65535).
  static void ResetDeviceState();
  static bool SetupDeviceState(int32_t width, int32_t height);

 protected:
  static Matrix4 ms_identityMatrix;
  static Matrix4 ms_viewMatrix;
  static Matrix4 ms_projectionMatrix;
  static Matrix4 ms_inverseViewMatrix;
  static Matrix4 ms_billboardMatrix;
  static Matrix4 ms_worldMatrix;
  static std::vector<Matrix4> ms_worldStack;
  static int32_t ms_screenWidth;
  static int32_t ms_screenHeight;
  static SViewportState ms_viewport;
  static float ms_fieldOfView;
  static float ms_aspect;
  static float ms_nearDistance;
  static float ms_farDistance;
  static uint32_t ms_renderedPrimitiveCount;
  static uint32_t ms_diffuseColor;
  static uint32_t ms_clearColor;
  static float ms_clearDepth;
  static uint8_t ms_clearStencil;
  static Vector3 ms_cursorRayOrigin;
  static Vector3 ms_cursorRayDirection;
  static SRaySegment ms_pickRay;
  static uint32_t ms_cameraShakeEnd;
  static int32_t ms_cameraShakeAmplitude;
  static ViewVolume ms_viewVolume;
};
