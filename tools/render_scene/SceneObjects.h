#pragma once
// What stands in the reference world besides its ground: a small forest of the sample trees moved by the
// wind, and effects (a glowing spark and a square drawn from an effect mesh). They draw through the same
// scene targets as in the game.
#include <memory>

#include "UserInterface/scene/SceneTargets.h"
#include "UserInterface/scene/tests/SceneSamples.h"
#include "effect/EffectManager.h"
#include "render/Camera.h"
#include "tree/forest/SpeedTreeForest.h"
#include "tools/render_scene/WorldScene.h"

class CSceneObjects {
 public:
  // The samples serve the files through the packs the caller made over them.
  explicit CSceneObjects(scene_samples::CSceneSamples& samples) : m_samples(samples) {}
  // Places the trees on the world's ground and starts the effects; false when a file does not load.
  bool Create(const CWorldScene& world);
  // Inside the renderer's scene block, after the world: trees, then effects over everything.
  void Draw(uint32_t width, uint32_t height);
  void Destroy();

 private:
  scene_samples::CSceneSamples& m_samples;
  std::unique_ptr<CCameraManager> m_cameras;
  std::unique_ptr<CSceneTargets> m_targets;
  std::unique_ptr<CSpeedTreeForest> m_forest;
  std::unique_ptr<CEffectManager> m_effects;
};
