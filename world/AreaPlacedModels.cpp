// The model objects of an area: trees through the forest, buildings as model things with their lower
// levels of detail, dungeon blocks, and the collision and height data of buildings and blocks.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "actor/AttributeData.h"
#include "actor/ModelThing.h"
#include "actor/ThingInstance.h"
#include "core/ErrorLog.h"
#include "resource/PackFiles.h"
#include "resource/Property.h"
#include "resource/ResourceManager.h"
#include "tree/forest/SpeedTreeForest.h"
#include "world/Area.h"
#include "world/DungeonBlock.h"
#include "world/MapOutdoor.h"

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

CResource* FindResource(const char* fileName) {
  CResourceManager* resources = CResourceManager::InstancePtr();
  return resources ? resources->GetResourcePointer(fileName) : nullptr;
}

void SetPortals(CGraphicObjectInstance* object, const CArea::SObjectData& data) {
  for (int k = 0; k < 8; ++k)
    if (data.abyPortalID[k] != 0) object->SetPortalID(k, data.abyPortalID[k]);
}

}  // namespace

bool IsBridgeModel(const CGraphicThingInstance* thing) {
  const CGraphicThing* base = thing ? thing->GetBaseThing() : nullptr;
  return base && Lower(base->GetFileNameString()).find("bridge") != std::string::npos;
}

void CArea::SetTree(SObjectInstance* instance, const SObjectData& data, const CProperty* property) {
  // A placed tree needs its file alone: the size and variance a tree property may carry are not used.
  std::string treeFile;
  if (!property || !property->GetString("TreeFile", treeFile)) return;
  // The tree goes into the forest of the area's own map: another map's forest may go before this area does.
  CSpeedTreeForestBgfx* forest =
      m_pOwnerOutdoorMap ? m_pOwnerOutdoorMap->GetForest() : CSpeedTreeForestBgfx::InstancePtr();
  // Trees stand upright whatever the rotation of their line.
  instance->pTree =
      forest ? forest->AddTreeInstance(data.position.x, data.position.y, data.position.z + data.fHeightBias,
                                       data.dwCRC, treeFile.c_str())
             : nullptr;
  instance->pForest = instance->pTree ? forest : nullptr;
  instance->dwType = PROPERTY_TYPE_TREE;
}

void CArea::SetBuilding(SObjectInstance* instance, const SObjectData& data, const CProperty* property) {
  TBuildingProperty building;
  if (!ReadBuildingProperty(property, building)) return;
  CGraphicThing* thing = dynamic_cast<CGraphicThing*>(FindResource(building.strFileName.c_str()));
  if (!thing) {
    SysErrFormat("CArea::SetBuilding: resource not found: %s", building.strFileName.c_str());
    return;
  }
  thing->AddReference();
  // A model still loading in the background cannot be placed yet.
  if (thing->CallOnIsEmpty()) {
    thing->Release();
    return;
  }
  const int32_t modelCount = thing->GetModelCount();
  const int32_t motionCount = thing->GetMotionCount();

  instance->dwType = PROPERTY_TYPE_BUILDING;
  // Taken from the pool it may have been placed before: it starts as a new one, shown and with its own
  // clock and bounds.
  CGraphicThingInstance* placed = CGraphicThingInstance::New();
  placed->ResetState();
  instance->pThingInstance = placed;
  placed->ReserveModelThing(modelCount);
  placed->ReserveModelInstance(modelCount);
  placed->RegisterModelThing(0, thing);
  SetPortals(placed, data);

  // Lower levels of detail sit beside the model as "<name>_lod_01.gr2" to "_lod_03.gr2"; the chain
  // ends at the first level that is missing.
  const std::string base = GetFileNameWithoutExtension(building.strFileName);
  for (int level = 1; level <= 3; ++level) {
    char suffix[16];
    std::snprintf(suffix, sizeof(suffix), "_lod_%.2d.gr2", level);
    const std::string name = base + suffix;
    if (!IsFileInPacksOrDisk(name.c_str())) break;
    CGraphicThing* lod = dynamic_cast<CGraphicThing*>(FindResource(name.c_str()));
    if (!lod) break;
    placed->AppendModelThing(0, lod);
  }
  for (int32_t j = 0; j < modelCount; ++j) placed->SetModelInstance(j, 0, j, -1);
  if (motionCount > 0) placed->RegisterMotionThing(0, thing);

  placed->SetPosition(data.position.x, data.position.y, data.position.z + data.fHeightBias);
  placed->SetRotation(data.fRotation[0], data.fRotation[1], data.fRotation[2]);
  instance->isShadowFlag = building.isShadowFlag ? 1 : 0;
  placed->RegisterToCulling();

  __LoadAttribute(instance, building.strAttributeDataFileName.c_str());
  thing->Release();
}

void CArea::__LoadAttribute(SObjectInstance* instance, const char* fileName) {
  const bool exists = IsFileInPacksOrDisk(fileName);
  CAttributeData* data = dynamic_cast<CAttributeData*>(FindResource(fileName));
  if (!data) {
    SysErrFormat("CArea::__LoadAttribute: resource not found: %s", fileName);
    return;
  }
  CAttributeInstance* attribute = ms_AttributeInstancePool.Acquire();
  attribute->Clear();
  attribute->SetAttributeData(data);

  if (!exists) {
    const std::string path = Lower(fileName);
    const bool dungeon =
        path.find("/dungeon/") != std::string::npos || path.find("\\dungeon\\") != std::string::npos;
    if (data->CallOnIsEmpty() && !dungeon && instance->pThingInstance) {
      // A building without collision data still collides as its model's box. The box is made once, into
      // the data every building of this model shares, so it stays in model space without a rotation of
      // its own: each building's world matrix turns it with the building.
      Vector3 low, high;
      instance->pThingInstance->GetBoundBox(&low, &high);
      TCollisionDataRecord box;
      box.type = TCollisionDataRecord::TYPE_OBB;
      std::snprintf(box.name, sizeof(box.name), "%s", "DummyCollisionOBB");
      box.position = {(low.x + high.x) * 0.5f, (low.y + high.y) * 0.5f, (low.z + high.z) * 0.5f};
      box.dimensions[0] = (high.x - low.x) * 0.5f;
      box.dimensions[1] = (high.y - low.y) * 0.5f;
      box.dimensions[2] = (high.z - low.z) * 0.5f;
      box.rotation = {0.0f, 0.0f, 0.0f, 1.0f};
      data->AppendCollisionData(box);
    }
  }
  if (data->CallOnIsEmpty()) {
    attribute->Clear();
    ms_AttributeInstancePool.Release(attribute);
    return;
  }
  instance->pAttributeInstance = attribute;
}

void CArea::SetDungeonBlock(SObjectInstance* instance, const SObjectData& data, const CProperty* property) {
  TDungeonBlockProperty blockProperty;
  if (!ReadDungeonBlockProperty(property, blockProperty)) return;
  CDungeonBlock* block = ms_DungeonBlockInstancePool.Acquire();
  block->ResetState();
  if (!block->Load(blockProperty.strFileName.c_str())) {
    SysErrFormat("CArea::SetDungeonBlock: load failed: %s", blockProperty.strFileName.c_str());
    ms_DungeonBlockInstancePool.Release(block);
    return;
  }
  instance->dwType = PROPERTY_TYPE_DUNGEON_BLOCK;
  instance->pDungeonBlock = block;
  block->SetPosition(data.position.x, data.position.y, data.position.z + data.fHeightBias);
  block->SetRotation(data.fRotation[0], data.fRotation[1], data.fRotation[2]);
  block->Pose();
  block->BuildBoundingSphere();
  block->RegisterToCulling();
  SetPortals(block, data);
  __LoadAttribute(instance, blockProperty.strAttributeDataFileName.c_str());
}
