#pragma once
// The player's own handling of what module "player" asks of the mouse, keys, camera, skill use and
// picking up: each request goes to the main character's player object.
#include "player/PythonPlayerModule.h"

class CPythonPlayer;

class CPlayerScriptInput : public IPlayerScriptInput {
 public:
  explicit CPlayerScriptInput(CPythonPlayer& player) : m_player(player) {}
  void SetMouseState(int32_t button, int32_t state) override;
  void SetMouseFunc(int32_t button, int32_t function) override;
  int32_t GetMouseFunc(int32_t button) override;
  void SetMouseMiddleButtonState(int32_t state) override;
  void SetAttackKeyState(bool pressed) override;
  void SetSingleDIKKeyState(int32_t key, bool pressed) override;
  void SetQuickCameraMode(bool on) override;
  void SetAutoCameraRotationSpeed(float speed) override;
  void ResetCameraRotation() override;
  void NEW_Attack() override;
  void EndMouseWalking() override;
  void OpenCharacterMenu(uint32_t vid) override;
  void RequestResourceMining(uint32_t vid, bool autoMining) override;
  bool IsSkillCoolTime(uint32_t slot) override;
  void ClickSkillSlot(uint32_t slot) override;
  void ChangeCurrentSkillNumberOnly(uint32_t slot) override;
  void UseGuildSkill(uint32_t slot) override;
  bool PickCloseItem() override;
  void PickCloseItems() override;
  void SendClickItemPacket(uint32_t vid) override;

 private:
  CPythonPlayer& m_player;
};
