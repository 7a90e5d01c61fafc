#pragma once
// What the effect scripts ask of the character layer: where the character selected through the
// character script module stands. The character layer installs its answer here; until it exists, the
// stand-in below holds one character that the start scripts and the tests place and select.
#include "core/MathHelpers.h"

class ISelectedCharacter {
 public:
  virtual ~ISelectedCharacter() = default;
  // The selected character's position; false when no character is selected.
  virtual bool GetSelectedPixelPosition(Vector3* position) = 0;
};

void SetSelectedCharacter(ISelectedCharacter* source);
ISelectedCharacter* GetSelectedCharacter();

// One character, selected or not. It installs itself for its lifetime.
class CSelectedCharacterStandIn : public ISelectedCharacter {
 public:
  CSelectedCharacterStandIn() { SetSelectedCharacter(this); }
  ~CSelectedCharacterStandIn() override {
    if (GetSelectedCharacter() == this) SetSelectedCharacter(nullptr);
  }
  CSelectedCharacterStandIn(const CSelectedCharacterStandIn&) = delete;
  CSelectedCharacterStandIn& operator=(const CSelectedCharacterStandIn&) = delete;

  void Select(const Vector3& position) {
    m_position = position;
    m_selected = true;
  }
  void Unselect() { m_selected = false; }

  bool GetSelectedPixelPosition(Vector3* position) override {
    if (m_selected) *position = m_position;
    return m_selected;
  }

 private:
  Vector3 m_position;
  bool m_selected = false;
};
