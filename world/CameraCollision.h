#pragma once
// The game camera's step of every frame while a map is loaded: the pending rotation, pitch and zoom are
// applied and eased out, the eye is kept above the ground of the map, and the point the camera looks at
// rises as the camera comes closer.
class CCamera;
class CMapManager;

// One frame's step of the camera over the map's ground.
void UpdateCollision(CCamera& camera, CMapManager& map);
// Keeps the eye above the ground along the camera's view probe and eye probe; sets the view state to 1
// while the ground is in reach of them, else 0.
void CheckTerrainCollision(CCamera& camera, CMapManager& map);
