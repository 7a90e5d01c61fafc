/*
 * Forwards each script request straight to the player object given at construction, which must
 * outlive this adapter. The only work done here is on signed button, state and function numbers,
 * which pass through Unsigned first. No state is kept in between.
 */
#include "player/PlayerScriptInput.h"

#include "player/PythonPlayer.h"

namespace {

// Buttons, states and functions are small numbers; a negative one from a script names nothing.
uint32_t Unsigned(int32_t value) { return value < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(value); }

}  // namespace

void CPlayerScriptInput::SetMouseState(int32_t button, int32_t state) {
  // Each argument is mapped on its own: button 1 with state -1 arrives as 1 and 0xFFFFFFFF. Large
  // positive numbers pass unchanged, so the upper bound is left to the player.
  m_player.SetMouseState(Unsigned(button), Unsigned(state));
}
void CPlayerScriptInput::SetMouseFunc(int32_t button, int32_t function) {
  m_player.SetMouseFunc(Unsigned(button), Unsigned(function));
}
int32_t CPlayerScriptInput::GetMouseFunc(int32_t button) {
  // The cast undoes the mapping on the way out: an answer of 0xFFFFFFFF reaches the script as -1.
  return static_cast<int32_t>(m_player.GetMouseFunc(Unsigned(button)));
}
void CPlayerScriptInput::SetMouseMiddleButtonState(int32_t state) {
  m_player.SetMouseMiddleButtonState(Unsigned(state));
}
void CPlayerScriptInput::SetAttackKeyState(bool pressed) { m_player.SetAttackKeyState(pressed); }
void CPlayerScriptInput::SetSingleDIKKeyState(int32_t key, bool pressed) {
  // The key stays signed and skips Unsigned, so a negative key reaches the player as it is.
  m_player.SetSingleDIKKeyState(key, pressed);
}
void CPlayerScriptInput::SetQuickCameraMode(bool on) { m_player.SetQuickCameraMode(on); }
void CPlayerScriptInput::SetAutoCameraRotationSpeed(float speed) {
  m_player.SetAutoCameraRotationSpeed(speed);
}
void CPlayerScriptInput::ResetCameraRotation() { m_player.ResetCameraRotation(); }
void CPlayerScriptInput::NEW_Attack() { m_player.NEW_Attack(); }
void CPlayerScriptInput::EndMouseWalking() { m_player.EndMouseWalking(); }
// Character, item and skill slot numbers are already unsigned in the interface, so from here on
// they need no mapping.
void CPlayerScriptInput::OpenCharacterMenu(uint32_t vid) { m_player.OpenCharacterMenu(vid); }
void CPlayerScriptInput::RequestResourceMining(uint32_t vid, bool autoMining) {
  m_player.RequestResourceMining(vid, autoMining);
}
bool CPlayerScriptInput::IsSkillCoolTime(uint32_t slot) { return m_player.IsSkillCoolTime(slot); }
void CPlayerScriptInput::ClickSkillSlot(uint32_t slot) { m_player.ClickSkillSlot(slot); }
void CPlayerScriptInput::ChangeCurrentSkillNumberOnly(uint32_t slot) {
  m_player.ChangeCurrentSkillNumberOnly(slot);
}
void CPlayerScriptInput::UseGuildSkill(uint32_t slot) { m_player.UseGuildSkill(slot); }
bool CPlayerScriptInput::PickCloseItem() { return m_player.PickCloseItem(); }
void CPlayerScriptInput::PickCloseItems() { m_player.PickCloseItems(); }
void CPlayerScriptInput::SendClickItemPacket(uint32_t vid) { m_player.SendClickItemPacket(vid); }
