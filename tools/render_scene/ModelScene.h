#pragma once
// The character of the reference scene: an actor of the sample race, caught while its attack blends back
// into its wait, posed and skinned (on the GPU where palettes exist) and drawn by the actor.
#include <memory>

class CActorInstance;
class CGraphicImage;
class CRaceManager;

namespace model_fixture {
class CSampleRace;
}

class CModelScene {
 public:
  // The race's texts come through the packs the caller made over `race`.
  explicit CModelScene(model_fixture::CSampleRace& race);
  ~CModelScene();
  bool Create();
  // Inside the renderer's scene block, after the world set the world view's camera.
  void Draw();
  void Destroy();

 private:
  model_fixture::CSampleRace& m_race;
  std::unique_ptr<CRaceManager> m_races;
  std::unique_ptr<CActorInstance> m_actor;
  CGraphicImage* m_skin = nullptr;
};
