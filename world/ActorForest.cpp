#include "world/ActorForest.h"

#include "tree/forest/SpeedTreeForest.h"

CGraphicObjectInstance* CActorForest::AddTreeInstance(float x, float y, float z, uint32_t fileCrc,
                                                      const char* fileName) {
  return m_forest.AddTreeInstance(x, y, z, fileCrc, fileName);
}

void CActorForest::RemoveTreeInstance(CGraphicObjectInstance* tree) {
  // Only trees of this forest come back here; anything else is not ours to remove.
  if (CSpeedTreeWrapper* wrapper = dynamic_cast<CSpeedTreeWrapper*>(tree))
    m_forest.RemoveTreeInstance(wrapper);
}
