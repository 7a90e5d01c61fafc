#pragma once
// What the ground items and the player's input reach in the application: the map manager's heights,
// picking point and blocking, the effect and sound managers, the frame timer, the window manager's mouse,
// screen and keys, the character manager's picked character, the text tails of the items' names, the
// cursor and the current camera.
#include "player/PlayerInputServices.h"
#include "player/PythonItem.h"

class CPythonApplication;

class CApplicationGroundItemSurroundings : public IGroundItemSurroundings {
 public:
  explicit CApplicationGroundItemSurroundings(CPythonApplication& application) : m_application(application) {}
  float GetHeight(float x, float y) override;
  bool GetTerrainNormal(int32_t x, int32_t y, Vector3* normal) override;
  uint32_t RegisterEffect(const char* fileName) override;
  uint32_t CreateEffect(uint32_t effectId, const Vector3& position, const Vector3& rotation) override;
  void DestroyEffectInstance(uint32_t index) override;
  void RegisterItemTextTail(uint32_t vid, const std::string& text, CGraphicObjectInstance* owner) override;
  void DeleteItemTextTail(uint32_t vid) override;
  void SetItemTextTailOwner(uint32_t vid, const std::string& name) override;
  uint32_t PickItemTextTail(int32_t x, int32_t y) override;
  void PlaySound2D(const std::string& fileName) override;
  void PlaySound3D(const Vector3& position, const std::string& fileName) override;
  uint32_t GetNowMSec() override;
  void GetCursorPosition(int32_t* x, int32_t* y) override;

 private:
  CPythonApplication& m_application;
};

class CApplicationPlayerInput : public IPlayerInput {
 public:
  explicit CApplicationPlayerInput(CPythonApplication& application) : m_application(application) {}
  void GetMousePosition(int32_t* x, int32_t* y) override;
  void GetScreenSize(int32_t* width, int32_t* height) override;
  bool IsKeyPressed(int32_t key) override;
  float GetFrameTime() override;
  bool GetPickedActorVID(uint32_t* vid) override;
  bool GetPickingPoint(Vector3* point) override;
  bool IsMapLoaded() override;
  bool IsBlockedAt(int32_t x, int32_t y) override;
  void ChangeCursorShape(int32_t shape) override;
  void SetCursorVisible(bool visible) override;
  bool IsSoftwareCursor() override;
  CCamera* GetCurrentCamera() override;

 private:
  CPythonApplication& m_application;
};
