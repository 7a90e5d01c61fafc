#pragma once
// What the effect scripts ask of the character layer: where the character selected through the
// character script module stands. The character layer installs its answer here; with none installed, no
// character is selected.
#include "core/MathHelpers.h"

class ISelectedCharacter {
 public:
  virtual ~ISelectedCharacter() = default;
  // The selected character's position; false when no character is selected.
  virtual bool GetSelectedPixelPosition(Vector3* position) = 0;
};

void SetSelectedCharacter(ISelectedCharacter* source);
ISelectedCharacter* GetSelectedCharacter();
