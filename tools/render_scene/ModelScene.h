#pragma once
// The model of the reference scene: the sample character, loaded from a model file made at run time,
// posed by a motion, skinned (on the GPU where palettes exist) and drawn by its model instance.
#include <memory>

class CGraphicThing;
class CGraphicImage;
class CGrannyModelInstance;

class CModelScene {
 public:
  CModelScene();
  ~CModelScene();
  bool Create();
  // Inside the renderer's scene block, after the world set the world view's camera.
  void Draw();
  void Destroy();

 private:
  std::unique_ptr<CGraphicThing> m_character, m_motion;
  CGraphicImage* m_skin = nullptr;
  CGrannyModelInstance* m_instance = nullptr;
};
