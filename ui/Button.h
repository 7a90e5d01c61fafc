/*
 * Keeps four image instances inside each button and draws through a pointer that selects the
 * current one. CButton holds the enabled, pressed and flashing flags and declares the mouse
 * handlers. CRadioButton replaces the hover, press and release handlers, and CToggleButton changes
 * only the press on top of that. CDragButton derives straight from CButton and replaces the hover
 * and position handlers.
 */
#pragma once
// Image buttons: four images (up, over, down, disabled) and the press rules of the plain button, the
// radio button that stays down, the toggle button and the button the player drags inside an area.
#include <string>

#include "render/GraphicImageInstance.h"
#include "ui/Window.h"

namespace UI {

class CButton : public CWindow {
 public:
  explicit CButton(PyObject* handler);
  ~CButton() override;

  bool SetUpVisual(const char* fileName);
  bool SetOverVisual(const char* fileName);
  bool SetDownVisual(const char* fileName);
  bool SetDisableVisual(const char* fileName);
  std::string GetUpVisualFileName() const { return FileNameOf(m_upVisual); }
  std::string GetOverVisualFileName() const { return FileNameOf(m_overVisual); }
  std::string GetDownVisualFileName() const { return FileNameOf(m_downVisual); }
  void SetCurrentVisual(CGraphicImageInstance* visual);

  void SetUp();
  void Down();
  void Enable();
  void Disable();
  void Flash() { m_flashing = 1; }
  bool IsEnabled() const { return m_enabled != 0; }
  bool IsPressed() const { return m_pressed != 0; }

  void OnRender() override;
  void OnUpdate() override {}
  void OnChangePosition() override;
  void OnMouseOverIn() override;
  void OnMouseOverOut() override;
  bool OnMouseLeftButtonDown() override;
  bool OnMouseLeftButtonUp() override;
  bool OnMouseLeftButtonDoubleClick() override;

 protected:
  static std::string FileNameOf(const CGraphicImageInstance& visual);
  bool SetVisual(CGraphicImageInstance& visual, const char* fileName);
  // Asks IsIn() at the moment of the call, so it gives the right image even when the mouse moved
  // while another state was shown.
  void SetOverOrUpByMouse() { SetCurrentVisual(IsIn() ? &m_overVisual : &m_upVisual); }

  int32_t m_enabled = 1;
  int32_t m_pressed = 0;
  int32_t m_flashing = 0;
  // Null until a visual is chosen. SetOverOrUpByMouse points it at a member of this same object,
  // so it must not outlive or be copied away from the button.
  CGraphicImageInstance* m_currentVisual = nullptr;
  CGraphicImageInstance m_upVisual;
  CGraphicImageInstance m_overVisual;
  CGraphicImageInstance m_downVisual;
  CGraphicImageInstance m_disableVisual;
};

class CRadioButton : public CButton {
 public:
  explicit CRadioButton(PyObject* handler) : CButton(handler) {}
  void OnMouseOverIn() override;
  void OnMouseOverOut() override;
  bool OnMouseLeftButtonDown() override;
  // Reports the release as handled without running CButton's release code.
  bool OnMouseLeftButtonUp() override { return true; }
};

class CToggleButton : public CRadioButton {
 public:
  explicit CToggleButton(PyObject* handler) : CRadioButton(handler) {}
  bool OnMouseLeftButtonDown() override;
};

class CDragButton : public CButton {
 public:
  explicit CDragButton(PyObject* handler);
  void SetRestrictMovementArea(int32_t x, int32_t y, int32_t width, int32_t height);

  void OnChangePosition() override;
  void OnMouseOverIn() override;
  void OnMouseOverOut() override;

 private:
  // Held as edges, although SetRestrictMovementArea takes a corner and a size.
  int32_t m_areaLeft = 0, m_areaTop = 0, m_areaRight = 0, m_areaBottom = 0;
};

}  // namespace UI
