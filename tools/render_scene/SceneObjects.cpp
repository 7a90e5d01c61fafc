/*
 * Puts the sample trees and effects on the world's ground and draws them through the game's own
 * camera and managers. Create has to succeed before Draw, which uses the forest and the effects
 * without checking them. Destroy also copes with a Create that stopped halfway.
 */
#include "tools/render_scene/SceneObjects.h"

#include "render/GraphicBase.h"
#include "tree/Lighting.h"
#include "tree/TreeKitState.h"

namespace samples = scene_samples;

bool CSceneObjects::Create(const CWorldScene& world) {
  // Owned here only when nobody else has made one; otherwise m_cameras stays empty and Destroy
  // leaves the existing manager alone.
  if (!CCameraManager::InstancePtr()) m_cameras = std::make_unique<CCameraManager>();
  CCameraManager::Instance().SetCurrentCamera(CCameraManager::DEFAULT_CAMERA);
  m_targets = std::make_unique<CSceneTargets>(nullptr);

  ResetTreeKit();
  ResetLightTable();
  m_forest = std::make_unique<CSpeedTreeForest>();
  m_forest->SetupKitLight();
  // Along the far edge of the map, behind the boxes.
  const float trees[][3] = {{-52, 46, 0}, {-18, 58, 1}, {14, 50, 2}, {46, 40, 0}, {36, 62, 1}};
  for (const auto& t : trees) {
    const int kind = int(t[2]);
    // The kind picks the file and, plus one, the number passed with it, so both trees of kind 0
    // pass 1. Trunks start half a unit underground.
    if (!m_forest->AddTreeInstance(t[0], t[1], world.Height(t[0], t[1]) - 0.5f, uint32_t(kind + 1),
                                   samples::kTreeFiles[kind]))
      return false;
  }

  m_effects = std::make_unique<CEffectManager>();
  uint32_t spark = 0, square = 0;
  if (!m_effects->RegisterEffectWithCRC(samples::kSparkEffect, &spark) ||
      !m_effects->RegisterEffectWithCRC(samples::kSquareEffect, &square))
    return false;
  // The sparks hang over two of the world's boxes: this one's top is 6.5 above the ground, 5.5
  // below the spark.
  if (!m_effects->CreateEffect(spark, {-14, -22, world.Height(-14, -22) + 12}, {0, 0, 0}) ||
      !m_effects->CreateEffect(spark, {-30, 6, world.Height(-30, 6) + 9}, {0, 0, 0}) ||
      !m_effects->CreateEffect(square, {-32, -36, world.Height(-32, -36) + 5}, {0, 0, 0}))
    return false;
  for (int i = 0; i < 4; ++i) {
    m_samples.Advance(100);
    m_effects->Update();
  }
  return true;
}

void CSceneObjects::Draw(uint32_t width, uint32_t height) {
  // The game camera sees what the world's camera sees: trees choose their detail and effects their
  // billboards from it.
  CGraphicBase::SetPerspective(CWorldScene::kFieldOfView / kDegreesToRadians, float(width) / float(height),
                               CWorldScene::kNear, CWorldScene::kFar);
  const float* e = CWorldScene::kEye;
  const float* t = CWorldScene::kTarget;
  CGraphicBase::SetEyeCamera(e[0], e[1], e[2], t[0], t[1], t[2], 0, 0, 1);
  m_forest->AdvanceWindTime(0.0f);
  m_forest->AdvanceWindTime(0.8f);
  m_forest->DrawVisibleTrees(CSpeedTreeForest::DRAW_NORMAL, {});
  m_effects->Render();
}

void CSceneObjects::Destroy() {
  // Taken down in the reverse of Create's order.
  if (m_effects) m_effects->Destroy();
  m_effects.reset();
  m_forest.reset();
  m_targets.reset();
  m_cameras.reset();
}
