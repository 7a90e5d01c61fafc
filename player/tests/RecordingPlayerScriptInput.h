#pragma once
// The player module's requests of the mouse, keys, camera, skill use and picking up, recorded for the
// module's tests as "Name(arg, arg)"; each answers 0.
#include <cstdio>
#include <string>
#include <vector>

#include "player/PythonPlayerModule.h"

class CRecordingPlayerScriptInput : public IPlayerScriptInput {
 public:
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

  const std::vector<std::string>& GetCalls() const { return m_calls; }
  void ClearCalls() { m_calls.clear(); }

 private:
  static std::string Text(float value);
  void Record(std::string call) { m_calls.push_back(std::move(call)); }
  std::vector<std::string> m_calls;
};

// A process-wide recorder, for the tests that install it.
inline CRecordingPlayerScriptInput& GetRecordingPlayerScriptInput() {
  static CRecordingPlayerScriptInput recorder;
  return recorder;
}

inline std::string CRecordingPlayerScriptInput::Text(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", double(value));
  return text;
}

inline void CRecordingPlayerScriptInput::SetMouseState(int32_t button, int32_t state) {
  Record("SetMouseState(" + std::to_string(button) + ", " + std::to_string(state) + ")");
}
inline void CRecordingPlayerScriptInput::SetMouseFunc(int32_t button, int32_t function) {
  Record("SetMouseFunc(" + std::to_string(button) + ", " + std::to_string(function) + ")");
}
inline int32_t CRecordingPlayerScriptInput::GetMouseFunc(int32_t button) {
  Record("GetMouseFunc(" + std::to_string(button) + ")");
  return 0;
}
inline void CRecordingPlayerScriptInput::SetMouseMiddleButtonState(int32_t state) {
  Record("SetMouseMiddleButtonState(" + std::to_string(state) + ")");
}
inline void CRecordingPlayerScriptInput::SetAttackKeyState(bool pressed) {
  Record(std::string("SetAttackKeyState(") + (pressed ? "1" : "0") + ")");
}
inline void CRecordingPlayerScriptInput::SetSingleDIKKeyState(int32_t key, bool pressed) {
  Record("SetSingleDIKKeyState(" + std::to_string(key) + ", " + (pressed ? "1" : "0") + ")");
}
inline void CRecordingPlayerScriptInput::SetQuickCameraMode(bool on) {
  Record(std::string("SetQuickCameraMode(") + (on ? "1" : "0") + ")");
}
inline void CRecordingPlayerScriptInput::SetAutoCameraRotationSpeed(float speed) {
  Record("SetAutoCameraRotationSpeed(" + Text(speed) + ")");
}
inline void CRecordingPlayerScriptInput::ResetCameraRotation() { Record("ResetCameraRotation()"); }
inline void CRecordingPlayerScriptInput::NEW_Attack() { Record("NEW_Attack()"); }
inline void CRecordingPlayerScriptInput::EndMouseWalking() { Record("EndMouseWalking()"); }
inline void CRecordingPlayerScriptInput::OpenCharacterMenu(uint32_t vid) {
  Record("OpenCharacterMenu(" + std::to_string(vid) + ")");
}
inline void CRecordingPlayerScriptInput::RequestResourceMining(uint32_t vid, bool autoMining) {
  Record("RequestResourceMining(" + std::to_string(vid) + ", " + (autoMining ? "1" : "0") + ")");
}
inline bool CRecordingPlayerScriptInput::IsSkillCoolTime(uint32_t slot) {
  Record("IsSkillCoolTime(" + std::to_string(slot) + ")");
  return false;
}
inline void CRecordingPlayerScriptInput::ClickSkillSlot(uint32_t slot) {
  Record("ClickSkillSlot(" + std::to_string(slot) + ")");
}
inline void CRecordingPlayerScriptInput::ChangeCurrentSkillNumberOnly(uint32_t slot) {
  Record("ChangeCurrentSkillNumberOnly(" + std::to_string(slot) + ")");
}
inline void CRecordingPlayerScriptInput::UseGuildSkill(uint32_t slot) {
  Record("UseGuildSkill(" + std::to_string(slot) + ")");
}
inline bool CRecordingPlayerScriptInput::PickCloseItem() {
  Record("PickCloseItem()");
  return true;
}
inline void CRecordingPlayerScriptInput::PickCloseItems() { Record("PickCloseItems()"); }
inline void CRecordingPlayerScriptInput::SendClickItemPacket(uint32_t vid) {
  Record("SendClickItemPacket(" + std::to_string(vid) + ")");
}
