/*
 * Answers the questions of the ground items and the player's input by forwarding each to the
 * application or to a manager. The map, background, sound, timer and cursor are reached through
 * the m_application reference. Effects, text tails, characters and cameras are looked up through
 * InstancePtr at each call, and the window manager is fetched anew too, so nothing here keeps a
 * pointer that could go stale. Where one of those is absent, the call does nothing or gives a
 * neutral answer.
 */
#include "UserInterface/client/PlayerWorldServices.h"

#include "UserInterface/client/PythonApplication.h"
#include "UserInterface/sound/SoundManager.h"
#include "character/PythonCharacterManager.h"
#include "character/PythonTextTail.h"
#include "effect/EffectManager.h"
#include "render/Camera.h"
#include "world/MapManager.h"

// ---- Ground items ----

float CApplicationGroundItemSurroundings::GetHeight(float x, float y) {
  return m_application.MapManager().GetHeight(x, y);
}

bool CApplicationGroundItemSurroundings::GetTerrainNormal(int32_t x, int32_t y, Vector3* normal) {
  return m_application.MapManager().GetTerrainNormal(x, y, normal);
}

uint32_t CApplicationGroundItemSurroundings::RegisterEffect(const char* fileName) {
  // Without an effect manager nothing writes id, so the caller gets 0.
  uint32_t id = 0;
  if (CEffectManager* effects = CEffectManager::InstancePtr())
    effects->RegisterEffectWithCRC(fileName, &id, false);
  return id;
}

uint32_t CApplicationGroundItemSurroundings::CreateEffect(uint32_t effectId, const Vector3& position,
                                                          const Vector3& rotation) {
  CEffectManager* effects = CEffectManager::InstancePtr();
  return effects ? effects->CreateEffect(effectId, position, rotation) : 0;
}

void CApplicationGroundItemSurroundings::DestroyEffectInstance(uint32_t index) {
  if (CEffectManager* effects = CEffectManager::InstancePtr()) effects->DestroyEffectInstance(index);
}

// The tail manager receives the caller's own character buffer and the bare owner pointer; no
// ownership is taken here.
void CApplicationGroundItemSurroundings::RegisterItemTextTail(uint32_t vid, const std::string& text,
                                                              CGraphicObjectInstance* owner) {
  if (CPythonTextTail* tails = CPythonTextTail::InstancePtr())
    tails->RegisterItemTextTail(vid, text.c_str(), owner);
}

void CApplicationGroundItemSurroundings::DeleteItemTextTail(uint32_t vid) {
  if (CPythonTextTail* tails = CPythonTextTail::InstancePtr()) tails->DeleteItemTextTail(vid);
}

void CApplicationGroundItemSurroundings::SetItemTextTailOwner(uint32_t vid, const std::string& name) {
  if (CPythonTextTail* tails = CPythonTextTail::InstancePtr()) tails->SetItemTextTailOwner(vid, name.c_str());
}

uint32_t CApplicationGroundItemSurroundings::PickItemTextTail(int32_t x, int32_t y) {
  CPythonTextTail* tails = CPythonTextTail::InstancePtr();
  // A missing manager gives kNoItem, not 0. The cast would turn a negative result into a large
  // number: -1 becomes 4294967295.
  return tails ? static_cast<uint32_t>(tails->Pick(x, y)) : CPythonItem::kNoItem;
}

void CApplicationGroundItemSurroundings::PlaySound2D(const std::string& fileName) {
  // An empty name means there is no sound to play.
  if (!fileName.empty()) m_application.SoundManager().PlaySound2D(fileName.c_str());
}

void CApplicationGroundItemSurroundings::PlaySound3D(const Vector3& position, const std::string& fileName) {
  if (!fileName.empty())
    m_application.SoundManager().PlaySound3D(position.x, position.y, position.z, fileName.c_str(), 1);
}

// This is the frame timer, which Process steps once an update and Rest moves on by the time it
// held back.
uint32_t CApplicationGroundItemSurroundings::GetNowMSec() { return m_application.Timer().GetNowMSec(); }

void CApplicationGroundItemSurroundings::GetCursorPosition(int32_t* x, int32_t* y) {
  // Asks the window itself, whereas CApplicationPlayerInput::GetMousePosition gives the window
  // manager's position; the two can differ between dispatched moves.
  m_application.GetMousePosition(x, y);
}

// ---- The player's input ----

// Without the interface's windows the mouse stands at the origin of an empty screen and no key is held.
void CApplicationPlayerInput::GetMousePosition(int32_t* x, int32_t* y) {
  *x = *y = 0;
  if (UI::IWindowManagerServices* windows = m_application.WindowManager()) windows->GetMousePosition(x, y);
}

void CApplicationPlayerInput::GetScreenSize(int32_t* width, int32_t* height) {
  *width = *height = 0;
  // Both sizes stay 0 without a window manager, so check them before dividing by them.
  if (UI::IWindowManagerServices* windows = m_application.WindowManager())
    windows->GetScreenSize(width, height);
}

bool CApplicationPlayerInput::IsKeyPressed(int32_t key) {
  UI::IWindowManagerServices* windows = m_application.WindowManager();
  return windows && windows->IsKeyPressed(key);
}

float CApplicationPlayerInput::GetFrameTime() { return m_application.GetGlobalElapsedTime(); }

bool CApplicationPlayerInput::GetPickedActorVID(uint32_t* vid) {
  CPythonCharacterManager* characters = CPythonCharacterManager::InstancePtr();
  // Without a character manager *vid is left unwritten: read it only after a true result.
  return characters && characters->GetPickedVID(vid);
}

bool CApplicationPlayerInput::GetPickingPoint(Vector3* point) {
  return m_application.Background().GetPickingPoint(point);
}

bool CApplicationPlayerInput::IsMapLoaded() { return m_application.MapManager().IsMapLoaded(); }

bool CApplicationPlayerInput::IsBlockedAt(int32_t x, int32_t y) {
  return m_application.MapManager().IsBlockedAt(x, y);
}

// Shape 0 can bring back an earlier cursor: after 2 and then 3, asking for 0 restores 2, since 3
// is not a persistent shape.
void CApplicationPlayerInput::ChangeCursorShape(int32_t shape) { m_application.ChangeCursorShape(shape); }

void CApplicationPlayerInput::SetCursorVisible(bool visible) {
  // With a software cursor the application only records the flag and leaves the system cursor
  // alone.
  m_application.SetCursorVisible(visible, false);
}

bool CApplicationPlayerInput::IsSoftwareCursor() { return m_application.IsSoftwareCursor(); }

CCamera* CApplicationPlayerInput::GetCurrentCamera() {
  CCameraManager* cameras = CCameraManager::InstancePtr();
  // The camera is borrowed and may be null. Fetch it again for each use, as an event camera can
  // replace the current one.
  return cameras ? cameras->GetCurrentCamera() : nullptr;
}
