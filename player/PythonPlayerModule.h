#pragma once
// The script module "player": the interface scripts' handle on the main character. The game window hands
// it mouse and key states and reads back name, race, points, skills, quick slots, party, target and
// marks; the item windows ask whether a scroll, stone or key fits an item, what it sells for and its link
// text; the emotion, effect and dragon-soul windows register icons and effects and send requests.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "player/PlayerInventory.h"

// Registers the module with its functions and constants, the inventory functions included. Returns the
// module (borrowed) or null.
PyObject* initPlayer();

// Adds the inventory functions and constants to the module. The functions reach the record through the
// callable, which answers null while there is none. False when the functions could not be added.
bool RegisterPlayerInventoryFunctions(PyObject* module,
                                      std::function<quorvan::player::PlayerInventory*()> inventory);

// The emotion icons the scripts registered, as image handles by emotion number; forgotten only by tests.
void ClearEmotionIconsForTest();

// ---- Input, skill use and picking up ----

// What the module asks of the player's mouse and key handling, camera, skill use and picking up. The
// application installs the player's own handling; while none is installed the calls do nothing and
// answer 0.
class IPlayerScriptInput {
 public:
  virtual ~IPlayerScriptInput() = default;
  virtual void SetMouseState(int32_t button, int32_t state) = 0;
  virtual void SetMouseFunc(int32_t button, int32_t function) = 0;
  virtual int32_t GetMouseFunc(int32_t button) = 0;
  virtual void SetMouseMiddleButtonState(int32_t state) = 0;
  virtual void SetAttackKeyState(bool pressed) = 0;
  virtual void SetSingleDIKKeyState(int32_t key, bool pressed) = 0;
  virtual void SetQuickCameraMode(bool on) = 0;
  virtual void SetAutoCameraRotationSpeed(float speed) = 0;
  virtual void ResetCameraRotation() = 0;
  virtual void NEW_Attack() = 0;
  virtual void EndMouseWalking() = 0;
  virtual void OpenCharacterMenu(uint32_t vid) = 0;
  virtual void RequestResourceMining(uint32_t vid, bool autoMining) = 0;
  virtual bool IsSkillCoolTime(uint32_t slot) = 0;
  virtual void ClickSkillSlot(uint32_t slot) = 0;
  virtual void ChangeCurrentSkillNumberOnly(uint32_t slot) = 0;
  virtual void UseGuildSkill(uint32_t slot) = 0;
  // True when an item lay within reach (and was asked for).
  virtual bool PickCloseItem() = 0;
  virtual void PickCloseItems() = 0;
  virtual void SendClickItemPacket(uint32_t vid) = 0;
};

// The handling installed, null while there is none (the requests do nothing and answer 0 then).
IPlayerScriptInput* GetPlayerScriptInput();
// Installs a handling (nullptr: none). The caller keeps it alive while installed.
void SetPlayerScriptInput(IPlayerScriptInput* input);
