#pragma once
// What the player's input reads around it: the mouse and the screen of the window manager, the keyboard,
// the frame time, the character and the ground point under the mouse, the map's blocking, the cursor and
// the current camera. The application installs the real ones; until it does the player has no input:
// no mouse, no key, no picked character, no ground point, no map and no camera.
#include <cstdint>

#include "core/MathHelpers.h"

class CCamera;

class IPlayerInput {
 public:
  virtual ~IPlayerInput() = default;
  virtual void GetMousePosition(int32_t* x, int32_t* y) = 0;
  virtual void GetScreenSize(int32_t* width, int32_t* height) = 0;
  // A key by its keyboard scan code.
  virtual bool IsKeyPressed(int32_t key) = 0;
  // The application's last frame time in seconds.
  virtual float GetFrameTime() = 0;
  // The character under the mouse after the last picking pass.
  virtual bool GetPickedActorVID(uint32_t* vid) = 0;
  // The ground point under the mouse as the background finds it (y as the world has it).
  virtual bool GetPickingPoint(Vector3* point) = 0;
  virtual bool IsMapLoaded() = 0;
  // The map's blocking attribute at a point in the characters' pixel convention.
  virtual bool IsBlockedAt(int32_t x, int32_t y) = 0;
  virtual void ChangeCursorShape(int32_t shape) = 0;
  virtual void SetCursorVisible(bool visible) = 0;
  // Whether the cursor is drawn by the game (then the system cursor is never shown or hidden).
  virtual bool IsSoftwareCursor() = 0;
  // Null while there is no camera.
  virtual CCamera* GetCurrentCamera() = 0;
};

// The input installed, null while there is none.
IPlayerInput* GetPlayerInput();
// Installs input services (nullptr: none). The caller keeps them alive while installed.
void SetPlayerInput(IPlayerInput* input);
