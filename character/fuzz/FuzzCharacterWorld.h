#pragma once
// The character tests' race and character manager for a fuzz target: made once on first use, and torn
// down at exit with every pool its characters drew from, as the application does when it shuts down (the
// leak check runs after that).
#include <cstdlib>

#include "actor/AttributeData.h"
#include "actor/ItemData.h"
#include "actor/MaterialPalette.h"
#include "actor/ModelInstance.h"
#include "actor/RaceData.h"
#include "actor/RaceDefinition.h"
#include "actor/RaceMotionData.h"
#include "actor/ThingInstance.h"
#include "character/tests/CharacterTestSupport.h"
#include "core/GroupTextParser.h"
#include "effect/EffectData.h"
#include "effect/EffectInstance.h"
#include "effect/FlyTrace.h"
#include "effect/FlyingData.h"
#include "effect/FlyingInstance.h"
#include "effect/ParticleInstance.h"
#include "effect/WeaponTrace.h"
#include "render/CollisionInstance.h"
#include "render/GraphicImageInstance.h"

namespace character_fuzz {

inline character_test::CCharacterFixture*& FuzzWorldSlot() {
  static character_test::CCharacterFixture* world = nullptr;
  return world;
}

inline void DestroyFuzzWorld() {
  delete FuzzWorldSlot();
  FuzzWorldSlot() = nullptr;
  CInstanceBase::DestroySystem();
  NRaceData::ClearPools();
  CItemData::DestroyPool();
  CAttributeInstance::ClearPool();
  CGraphicThingInstance::ClearPool();
  CGrannyModelInstance::ClearPool();
  CWeaponTrace::ClearPool();
  CGrannyMaterial::DestroySphereMaps();
  CFlyingInstance::ClearPool();
  CFlyTrace::ClearPool();
  CFlyingData::ClearPool();
  CEffectInstance::ClearPool();
  CParticleInstance::DestroyPool();
  CBaseCollisionInstance::ClearPools();
  CEffectData::ClearPool();
  CGraphicImageInstance::DestroyPool();
  CRaceData::ClearPools();
  CRaceMotionData::ClearPool();
  CTextFileLoader::DestroyCache();
}

// The world, made with walking motions of the given stride on first use.
inline character_test::CCharacterFixture& FuzzWorld(float stride) {
  if (!FuzzWorldSlot()) {
    FuzzWorldSlot() = new character_test::CCharacterFixture();
    FuzzWorldSlot()->MakeWalkingMotions(stride);
    std::atexit(&DestroyFuzzWorld);
  }
  return *FuzzWorldSlot();
}

}  // namespace character_fuzz
