/*
 * Draws buttons from up, over, down and disabled images and turns mouse input into named events
 * sent through Raise. m_currentVisual points at one of the button's own images or at nothing, and
 * the state changes swap that pointer instead of copying images. Mouse handlers change the state
 * first and raise their event afterwards, so a handler meets the new state. The radio and toggle
 * variants keep m_pressed after the click, and the drag button keeps its position inside an area.
 */
#include "ui/Button.h"

#include <algorithm>

#include "core/SafeNumbers.h"
#include "render/GraphicImage.h"
#include "ui/WindowManager.h"

namespace UI {

CButton::CButton(PyObject* handler) : CWindow(handler) { AddFlag(FLAG_NOT_CAPTURE); }

CButton::~CButton() {
  // The pointer refers to one of the images destroyed below, so it is cleared first.
  m_currentVisual = nullptr;
  m_upVisual.Destroy();
  m_overVisual.Destroy();
  m_downVisual.Destroy();
  m_disableVisual.Destroy();
}

std::string CButton::FileNameOf(const CGraphicImageInstance& visual) {
  const CGraphicImage* image = visual.GetGraphicImagePointer();
  return image ? image->GetFileNameString() : std::string();
}

// Returns false for a null name or an image that turns out empty. The image held before is lost in
// that case too.
bool CButton::SetVisual(CGraphicImageInstance& visual, const char* fileName) {
  visual.AttachImage(fileName ? GetResourceAsImage(fileName) : nullptr);
  if (visual.IsEmpty()) {
    // An image that cannot be shown is not kept: its file name is no longer reported.
    visual.AttachImage(nullptr);
    return false;
  }
  return true;
}

// Only the up image sets the button's size and becomes the current one. On failure the size and
// the current pointer stay as they were.
bool CButton::SetUpVisual(const char* fileName) {
  if (!SetVisual(m_upVisual, fileName)) return false;
  SetSize(m_upVisual.GetWidth(), m_upVisual.GetHeight());
  SetCurrentVisual(&m_upVisual);
  return true;
}
bool CButton::SetOverVisual(const char* fileName) { return SetVisual(m_overVisual, fileName); }
bool CButton::SetDownVisual(const char* fileName) { return SetVisual(m_downVisual, fileName); }
bool CButton::SetDisableVisual(const char* fileName) { return SetVisual(m_disableVisual, fileName); }

void CButton::SetCurrentVisual(CGraphicImageInstance* visual) {
  m_currentVisual = visual;
  // OnChangePosition moves only the current image, so one that was hidden may still have an old
  // position and is placed here when it becomes current.
  if (visual) visual->SetPosition(float(m_left), float(m_top));
}

void CButton::SetUp() {
  SetCurrentVisual(&m_upVisual);
  m_pressed = 0;
}

void CButton::Down() {
  m_pressed = 1;
  SetCurrentVisual(&m_downVisual);
  Raise("DownEvent");
}

void CButton::Enable() {
  // SetUp also clears m_pressed, so enabling releases a button that was held down.
  SetUp();
  m_enabled = 1;
}

void CButton::Disable() {
  m_enabled = 0;
  // Without a disabled image the button keeps showing the current one.
  if (!m_disableVisual.IsEmpty()) SetCurrentVisual(&m_disableVisual);
}

// A button without an image still raises OnRender, but one hidden by flashing returns earlier and
// does not. At 1.2 s the half-second count is 2 and it is drawn; at 1.7 s it is 3 and it is
// hidden.
void CButton::OnRender() {
  if (!IsShow()) return;
  if (m_currentVisual) {
    // A flashing button blinks once a second while the mouse is elsewhere: hidden in odd half-seconds.
    if (m_flashing && !IsIn() && (GetWidgetSteadyNanoseconds() / 500000000) % 2 != 0) return;
    m_currentVisual->Render();
  }
  Raise("OnRender");
}

void CButton::OnChangePosition() {
  if (m_currentVisual) m_currentVisual->SetPosition(float(m_left), float(m_top));
}

void CButton::OnMouseOverIn() {
  if (!m_enabled) return;
  SetCurrentVisual(&m_overVisual);
  Raise("ShowToolTip");
}

void CButton::OnMouseOverOut() {
  if (!m_enabled) return;
  SetUp();
  Raise("HideToolTip");
}

bool CButton::OnMouseLeftButtonDown() {
  if (!m_enabled) return true;
  m_pressed = 1;
  Down();
  return true;
}

bool CButton::OnMouseLeftButtonUp() {
  // OnMouseOverOut clears m_pressed through SetUp, so a press that leaves the button before the
  // release raises no CallEvent.
  if (!m_enabled || !m_pressed) return true;
  m_pressed = 0;
  SetOverOrUpByMouse();
  Raise("CallEvent");
  return true;
}

bool CButton::OnMouseLeftButtonDoubleClick() {
  // The second press of a double click counts as a normal press, so its release can raise
  // CallEvent again.
  if (m_enabled) OnMouseLeftButtonDown();
  return true;
}

// ---- CRadioButton ----

void CRadioButton::OnMouseOverIn() {
  if (!m_enabled) return;
  // A pressed radio button keeps its down image while the mouse passes over it.
  if (!m_pressed) SetCurrentVisual(&m_overVisual);
  Raise("ShowToolTip");
}

void CRadioButton::OnMouseOverOut() {
  if (!m_enabled) return;
  if (!m_pressed) SetCurrentVisual(&m_upVisual);
  Raise("HideToolTip");
}

bool CRadioButton::OnMouseLeftButtonDown() {
  // A pressed radio button ignores further clicks. CallEvent comes with the press, not with the
  // release.
  if (!m_enabled || m_pressed) return true;
  Down();
  Raise("CallEvent");
  return true;
}

// ---- CToggleButton ----

bool CToggleButton::OnMouseLeftButtonDown() {
  if (!m_enabled) return true;
  if (m_pressed) {
    // SetUp clears m_pressed and shows the up image; the next call then picks the over image if
    // the mouse is still on the button.
    SetUp();
    SetOverOrUpByMouse();
    Raise("OnToggleUp");
  } else {
    Down();
    Raise("OnToggleDown");
  }
  return true;
}

// ---- CDragButton ----

CDragButton::CDragButton(PyObject* handler) : CButton(handler) {
  // Takes back the flag that the CButton constructor has just set.
  RemoveFlag(FLAG_NOT_CAPTURE);
  if (CWindowManager* manager = CWindowManager::InstancePtr()) {
    m_areaRight = manager->GetScreenWidth();
    m_areaBottom = manager->GetScreenHeight();
  }
}

void CDragButton::SetRestrictMovementArea(int32_t x, int32_t y, int32_t width, int32_t height) {
  m_areaLeft = HoldScreenCoordinate(x), m_areaTop = HoldScreenCoordinate(y);
  // The sum is made in 64 bits because x + width may exceed 32 bits, for example 2000000000 +
  // 2000000000.
  m_areaRight = HoldScreenCoordinate(int64_t(x) + width);
  m_areaBottom = HoldScreenCoordinate(int64_t(y) + height);
}

void CDragButton::OnChangePosition() {
  // The area is relative to the parent. The upper limit is applied last and wins: with an area of
  // 0 to 100 and a width of 30, x = 90 becomes 70. A button wider than the area goes to 0.
  int32_t x = std::max(m_x, m_areaLeft), y = std::max(m_y, m_areaTop);
  x = std::min(x, std::max(0, m_areaRight - m_width));
  y = std::min(y, std::max(0, m_areaBottom - m_height));
  m_x = x, m_y = y;
  int32_t left = x, top = y;
  if (m_parent) left += m_parent->GetLeft(), top += m_parent->GetTop();
  SetRectFields(left, top);
  // The children are updated after the button's own rectangle is set, because their place depends
  // on it.
  for (size_t i = 0; i < m_children.size(); ++i) m_children[i]->UpdateRect();
  CButton::OnChangePosition();
  // OnMove is raised only while the button is pressed, so a move made by code on a released button
  // stays silent.
  if (m_pressed) Raise("OnMove");
}

void CDragButton::OnMouseOverIn() {
  if (!m_enabled) return;
  CButton::OnMouseOverIn();
  Raise("OnMouseOverIn");
}

void CDragButton::OnMouseOverOut() {
  if (!m_enabled) return;
  CButton::OnMouseOverOut();
  Raise("OnMouseOverOut");
}

}  // namespace UI
