#pragma once
// The forest as the actor layer sees it: tree-shaped actors place their tree in the map's forest, keyed
// by their tree file's name.
#include "actor/ActorServices.h"

class CSpeedTreeForest;

class CActorForest : public IActorForest {
 public:
  explicit CActorForest(CSpeedTreeForest& forest) : m_forest(forest) {}

  CGraphicObjectInstance* AddTreeInstance(float x, float y, float z, uint32_t fileCrc,
                                          const char* fileName) override;
  void RemoveTreeInstance(CGraphicObjectInstance* tree) override;

 private:
  CSpeedTreeForest& m_forest;
};
