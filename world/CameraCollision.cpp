#include "world/CameraCollision.h"

#include <algorithm>
#include <cmath>

#include "render/Camera.h"
#include "world/MapManager.h"
#include "world/MapOutdoor.h"

namespace {

// The probes the ground is tested with: from the target towards the point below the eye, and down from
// the eye.
constexpr int kViewProbe = 5;
constexpr int kEyeProbe = 0;

bool PickGround(CMapManager& map, const SRaySegment& ray, Vector3* point) {
  CMapOutdoor* outdoor = map.GetCurrentMap();
  return outdoor && outdoor->GetPickingPointOnTerrain(ray, point);
}

// Half of the request is left for the next frame; what is left of it below one unit or degree is dropped.
float EaseOut(float pending) {
  pending *= 0.5f;
  return std::fabs(pending) < 1.0f ? 0.0f : pending;
}

}  // namespace

void CheckTerrainCollision(CCamera& camera, CMapManager& map) {
  const float reach = 2.0f * camera.GetEyeProbeLength();
  Vector3 hit;
  if (PickGround(map, camera.GetProbeSegment(kViewProbe), &hit)) {
    camera.SetViewState(1);
    const Vector3& eye = camera.GetEye();
    const Vector3& view = camera.GetView();
    // The ground a little behind the eye, asked in map coordinates (y turned) so that objects count too.
    const float px = std::floor(eye.x - reach * view.x), py = std::floor(eye.y - reach * view.y);
    const float ground = map.GetHeight(px, -py);
    const Vector3 lifted{eye.x, eye.y, ground + reach * view.z};
    if (lifted.z > eye.z) camera.SetEyePosition(lifted);
  } else {
    camera.SetViewState(0);
  }

  if (!PickGround(map, camera.GetProbeSegment(kEyeProbe), &hit)) {
    camera.SetViewState(0);
    return;
  }
  camera.SetViewState(1);
  if (std::sqrt(Vector3LengthSq(camera.GetEye() - hit)) < reach)
    camera.SetEyePosition(hit + camera.GetView() * reach);
}

void UpdateCollision(CCamera& camera, CMapManager& map) {
  camera.RotateEyeAroundTarget(camera.GetPendingPitch(), camera.GetPendingRotation());

  const float minimum = CCamera::GetCameraMinDistance(), maximum = CCamera::GetCameraMaxDistance();
  camera.SetDistance(std::clamp(camera.GetDistance() - camera.GetPendingZoom(), minimum, maximum));

  if (camera.GetCollision()) CheckTerrainCollision(camera, map);

  camera.SetPendingRotation(EaseOut(camera.GetPendingRotation()));
  camera.SetPendingZoom(EaseOut(camera.GetPendingZoom()));
  camera.SetPendingPitch(EaseOut(camera.GetPendingPitch()));

  // 100 at the farthest zoom, 150 at the nearest; a single allowed distance counts as the nearest.
  const float span = maximum - minimum;
  const float closeness = span > 0.0f ? (maximum - camera.GetDistance()) / span : 1.0f;
  camera.SetTargetHeight(closeness * 50.0f + 100.0f);
}
