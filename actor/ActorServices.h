#pragma once
// What the actor asks of the world and the character layer around it: the forest that places trees for
// actors shaped as trees, and the map's blocking query. The map, the forest and the character manager
// install their own implementations; until they do, the actor places no tree and nothing is blocked.
#include <cstdint>

class CSpeedTreeWrapper;

// The forest of the current map, as far as tree-shaped actors use it.
class IActorForest {
 public:
  virtual ~IActorForest() = default;
  // A tree of the file at the world point; the tree type is loaded on first use. Null when it cannot be.
  virtual CSpeedTreeWrapper* AddTreeInstance(float x, float y, float z, uint32_t fileCrc, const char* fileName) = 0;
  virtual void RemoveTreeInstance(CSpeedTreeWrapper* tree) = 0;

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
