#pragma once
// What the actor asks of the world and the character layer around it: the forest that places trees for
// actors shaped as trees, and the map's blocking query. The map, the forest and the character manager
// install their own implementations; until they do, the actor places no tree and nothing is blocked.
#include <cstdint>
#include <vector>

#include "core/MathHelpers.h"
#include "effect/EffectServices.h"

class CGraphicObjectInstance;

// The forest of the current map, as far as tree-shaped actors use it.
class IActorForest {
 public:
  virtual ~IActorForest() = default;
  // A tree of the file at the world point; the tree type is loaded on first use. Null when it cannot be.
  // The tree is a placed object the actor moves and refreshes; the forest keeps it.
  virtual CGraphicObjectInstance* AddTreeInstance(float x, float y, float z, uint32_t fileCrc,
                                                  const char* fileName) = 0;
  virtual void RemoveTreeInstance(CGraphicObjectInstance* tree) = 0;

  static IActorForest* Get() { return ms_forest; }
  static void Set(IActorForest* forest) { ms_forest = forest; }

 private:
  static IActorForest* ms_forest;
};

// The map-blocking query of the character layer, over the map's attributes.
class IBackground {
 public:
  virtual ~IBackground() = default;
  // Whether the blocking attribute is set at the point, in map coordinates.
  virtual bool IsBlockedAt(int32_t x, int32_t y) = 0;

  static IBackground* Get() { return ms_background; }
  static void Set(IBackground* background) { ms_background = background; }

 private:
  static IBackground* ms_background;
};

// ---- Parts and motion events ----

// The application's sound player, as motion events and motion frame sounds use it.
class IActorSoundPlayer {
 public:
  virtual ~IActorSoundPlayer() = default;
  // Plays the file at the world point.
  virtual void PlaySound3D(float x, float y, float z, const char* fileName, int32_t playCount) = 0;
  // Plays every sound of the list whose frame is the given one at the world point. With throttle set,
  // sounds far from the listener and quick repeats of one file are skipped.
  virtual void PlayFrameSounds(const Vector3& position, uint32_t frame, const std::vector<SEffectSound>& sounds,
                               bool throttle) = 0;

  static IActorSoundPlayer* Get();
  static void Set(IActorSoundPlayer* player);
};

// The application's weapon-specular switch: while on (as at start-up), weapons get their item's specular.
void SetWeaponSpecularEnable(bool enable);
bool IsWeaponSpecularEnabled();
