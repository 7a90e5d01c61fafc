/*
 * Keeps the look and condition of a family of widgets as plain members with working defaults, so a
 * widget can be drawn before a script sets anything. The simple setters store or clamp their value
 * on the spot, while drawing, animation and input come in through the window hooks the classes
 * override. Animated widgets hold a current amount or colour beside the state it belongs to, so
 * the state can change at once and the picture can catch up over later updates. Colours are 32-bit
 * with alpha in the top byte.
 */
#pragma once
// The colour-drawn widget family: a flat button with gliding fill, focus border and loading bar; a
// three-state check box; a round option button; a value slider; a bordered panel; a flipping chevron;
// and a tooltip that follows the mouse and sizes itself to its text. They react to the mouse and, when
// focused, to keys (Return and Space press; the arrows step a slider).
#include <algorithm>

#include "render/GraphicImageInstance.h"
#include "ui/TextInstance.h"
#include "ui/Window.h"

namespace UI {

// These are DirectInput keyboard scan codes, not Windows virtual-key codes, where Return would be
// 13; a key from another source must be converted before it is compared with them.
enum : int32_t {
  KEY_RETURN = 28,
  KEY_SPACE = 57,
  KEY_UP = 200,
  KEY_LEFT = 203,
  KEY_RIGHT = 205,
  KEY_DOWN = 208,
};

// Each differing channel moves at least one step towards the target and never past it.
uint32_t LerpColor(uint32_t from, uint32_t to, float t);
uint32_t ScaleAlpha(uint32_t color, float factor);
// A one-pixel outline of (left, top)..(right - 1, bottom - 1); nothing for an empty rectangle.
void DrawBorder(uint32_t color, float left, float top, float right, float bottom);
// The share of the remaining distance an animation covers in this update step.
float AnimationFactor(float speed);

class CQuorvanButton : public CWindow {
 public:
  explicit CQuorvanButton(PyObject* handler);

  void SetColors(uint32_t normal, uint32_t hover, uint32_t pressed, uint32_t disabled, uint32_t border);
  // A negative speed is stored as 0, so an animation cannot be told to run away from its target.
  void SetAnimationSpeed(float speed) { m_animationSpeed = std::max(speed, 0.0f); }
  void SetFocusBorderColor(uint32_t color) { m_focusBorderColor = color; }
  void SetLoading(bool loading);
  void Enable();
  void Disable();
  bool IsDisabled() const { return !m_enabled; }
  bool IsPressed() const { return m_pressed != 0; }
  bool IsLoading() const { return m_loading != 0; }

  void OnRender() override;
  void OnUpdate() override;
  void OnSetFocus() override;
  void OnKillFocus() override;
  void OnMouseOverIn() override;
  void OnMouseOverOut() override;
  bool OnMouseLeftButtonDown() override;
  bool OnMouseLeftButtonUp() override;
  bool OnKeyDown(int32_t key) override;
  bool OnKeyUp(int32_t key) override;

 private:
  void UpdateTargetColor();
  void NotifyStateChange();

  // The flags are stored apart because several can hold at once: a button may be hovered, focused
  // and loading together.
  int32_t m_enabled = 1, m_hovered = 0, m_pressed = 0, m_focused = 0, m_loading = 0;
  float m_animationSpeed = 12.0f;
  float m_loadingPhase = 0.0f;
  uint32_t m_normalColor = 0xFF17231F, m_hoverColor = 0xFF23372F, m_pressedColor = 0xFF30483C;
  uint32_t m_disabledColor = 0xFF101513, m_borderColor = 0xFFB69B55, m_focusBorderColor = 0xFFF0D28A;
  // Both start at the normal colour, so a new button has no distance to glide until the target
  // changes.
  uint32_t m_currentColor = 0xFF17231F, m_targetColor = 0xFF17231F;
};

// What the check box and the radio button share: enabled, hovered and focused, each change told to the
// script by "OnStateChange", and Return and Space acting while focused.
class CQuorvanStateWidget : public CWindow {
 public:
  explicit CQuorvanStateWidget(PyObject* handler);
  void Enable();
  void Disable();
  bool IsDisabled() const { return !m_enabled; }

  void OnSetFocus() override;
  void OnKillFocus() override;
  void OnMouseOverIn() override;
  void OnMouseOverOut() override;

 protected:
  // Pure, so each derived class reports its own state. It must not be called from this class's
  // constructor or destructor, where the derived part does not exist.
  virtual void NotifyStateChange() = 0;
  // A disabled widget can still hold the focus, so both flags are tested: focused but disabled
  // gives false for Return, and focused and enabled gives false for an arrow key.
  bool KeyApplies(int32_t key) const { return m_enabled && m_focused && (key == KEY_RETURN || key == KEY_SPACE); }

  int32_t m_enabled = 1, m_hovered = 0, m_focused = 0;
};

class CQuorvanCheckBox : public CQuorvanStateWidget {
 public:
  explicit CQuorvanCheckBox(PyObject* handler) : CQuorvanStateWidget(handler) {}
  ~CQuorvanCheckBox() override;

  void SetState(int32_t state);
  // Passes just 0 or 1, so the third state can be reached through SetState alone.
  void SetChecked(bool checked) { SetState(checked ? 1 : 0); }
  int32_t GetState() const { return m_state; }
  // The third state counts as not checked here; a caller that must tell it from unchecked has to
  // use GetState.
  bool IsChecked() const { return m_state == 1; }
  void SetColors(uint32_t box, uint32_t check, uint32_t hover, uint32_t border, uint32_t disabled);
  void SetFocusBorderColor(uint32_t color) { m_focusBorderColor = color; }
  void SetAnimationSpeed(float speed) { m_animationSpeed = std::max(speed, 0.0f); }
  void SetDrawCheckMark(bool draw) { m_drawCheckMark = draw ? 1 : 0; }
  bool LoadCheckMark(const char* fileName);

  void OnRender() override;
  void OnUpdate() override;
  bool OnMouseLeftButtonDown() override;
  bool OnKeyDown(int32_t key) override;
  bool OnKeyUp(int32_t key) override;

 private:
  void Toggle();
  void NotifyStateChange() override;
  void ReleaseCheckMark();

  int32_t m_drawCheckMark = 1, m_state = 0;
  // Null until an image is loaded, so code that uses it must allow for a box without one.
  CGraphicExpandedImageInstance* m_checkMark = nullptr;
  // The amounts start at 0, which matches state 0 and a mouse that is elsewhere, so a new box
  // shows no opening animation.
  float m_animationSpeed = 12.0f, m_checkAmount = 0.0f, m_hoverAmount = 0.0f;
  uint32_t m_boxColor = 0xFF17231F, m_checkColor = 0xFFD8B15C, m_hoverColor = 0xFF294238;
  uint32_t m_borderColor = 0xFFB69B55, m_focusBorderColor = 0xFFF0D28A, m_disabledColor = 0xFF101513;
};

class CQuorvanRadioButton : public CQuorvanStateWidget {
 public:
  explicit CQuorvanRadioButton(PyObject* handler) : CQuorvanStateWidget(handler) {}

  void Select();
  void SetSelected(bool selected);
  bool IsSelected() const { return m_selected != 0; }
  void SetColors(uint32_t background, uint32_t accent, uint32_t hover, uint32_t border, uint32_t disabled);
  void SetAnimationSpeed(float speed) { m_animationSpeed = std::max(speed, 0.0f); }

  void OnRender() override;
  void OnUpdate() override;
  bool OnMouseLeftButtonDown() override;
  bool OnKeyDown(int32_t key) override;
  bool OnKeyUp(int32_t key) override;

 private:
  void NotifyStateChange() override;

  // Unselected, in step with the select amount of 0 below.
  int32_t m_selected = 0;
  float m_animationSpeed = 12.0f, m_selectAmount = 0.0f, m_hoverAmount = 0.0f;
  uint32_t m_backgroundColor = 0xFF17130E, m_accentColor = 0xFFD8B15C, m_hoverColor = 0xFF2B2116;
  uint32_t m_borderColor = 0xFF765A2D, m_disabledColor = 0xFF0A0907;
};

class CQuorvanSlider : public CWindow {
 public:
  explicit CQuorvanSlider(PyObject* handler);

  void ApplyValue(float value, bool notify);
  void SetRange(float a, float b);
  // A negative step becomes 0, which is also the default.
  void SetStep(float step) { m_step = std::max(step, 0.0f); }
  void SetVertical(bool vertical) { m_vertical = vertical ? 1 : 0; }
  // Kept as a share from 0 to 1: a scale of 1.5 is stored as 1.
  void SetKnobScale(float scale) { m_knobScale = std::clamp(scale, 0.0f, 1.0f); }
  void SetColors(uint32_t track, uint32_t fill, uint32_t knob, uint32_t knobHighlight, uint32_t border,
                 uint32_t disabled);
  void Enable() { m_enabled = 1; }
  void Disable();
  bool IsDisabled() const { return !m_enabled; }
  float GetValue() const { return m_value; }
  void SetValueFromMouse();

  void OnRender() override;
  void OnSetFocus() override { m_focused = 1; }
  // Losing the focus ends a drag too. Without this a release delivered to another window would
  // leave the slider dragging.
  void OnKillFocus() override { m_dragging = 0, m_focused = 0; }
  void OnMouseDrag(int32_t x, int32_t y) override;
  void OnMouseOverIn() override;
  void OnMouseOverOut() override;
  bool OnMouseLeftButtonDown() override;
  bool OnMouseLeftButtonUp() override;
  bool OnKeyDown(int32_t key) override;

 private:
  // The length follows the orientation at the moment of the call: a window 20 wide and 200 high
  // gives 200 when vertical and 20 when not.
  float Length() const { return float(m_vertical ? m_height : m_width); }
  float KnobLength() const;

  int32_t m_enabled = 1, m_vertical = 0, m_hovered = 0, m_dragging = 0, m_focused = 0;
  // The defaults agree with each other: the value 0 lies at the lower end of the range 0 to 1.
  float m_minimum = 0.0f, m_maximum = 1.0f, m_value = 0.0f, m_step = 0.0f, m_knobScale = 0.0f;
  uint32_t m_trackColor = 0xFF17130E, m_fillColor = 0xFFD5A846, m_knobColor = 0xFFF5F3EA;
  uint32_t m_knobHighlightColor = 0xFFEDC66A, m_borderColor = 0xFF765A2D, m_disabledColor = 0xFF0A0907;
};

class CQuorvanPanel : public CWindow {
 public:
  explicit CQuorvanPanel(PyObject* handler);

  void SetColors(uint32_t fill, uint32_t outer, uint32_t inner, uint32_t highlight, uint32_t shadow);
  void SetFillColor(uint32_t fill) { m_fillColor = fill; }
  // Border, fill and effect colours have setters of their own, so a script can change one group
  // and leave the others as they were.
  void SetBorderColors(uint32_t outer, uint32_t inner) { m_outerColor = outer, m_innerColor = inner; }
  void SetEffectColors(uint32_t highlight, uint32_t shadow) { m_highlightColor = highlight, m_shadowColor = shadow; }
  void SetBorderSize(int32_t outer, int32_t inner);

  void OnRender() override;

 private:
  uint32_t m_fillColor = 0xFF050807, m_outerColor = 0xFF100B07, m_innerColor = 0xFF5C4728;
  // These two are translucent: alpha 0x42 is about 26 percent and 0xB8 about 72 percent, so what
  // lies beneath shows through.
  uint32_t m_highlightColor = 0x42D8B15C, m_shadowColor = 0xB8050302;
  int32_t m_outerSize = 1, m_innerSize = 1;
};

class CQuorvanChevron : public CWindow {
 public:
  explicit CQuorvanChevron(PyObject* handler);

  void SetDirection(int32_t direction);
  // Held to 1..4: 0 gives 1 and 9 gives 4. The member's default of 1 is the lower bound.
  void SetThickness(int32_t thickness) { m_inset = std::clamp(thickness, 1, 4); }
  void SetColor(uint32_t color) override { m_color = color; }
  int32_t GetDirection() const { return m_direction; }

  void OnRender() override;
  void OnUpdate() override;

 private:
  int32_t m_direction = 0;
  uint32_t m_color = 0xFFF0D28A;
  int32_t m_inset = 1;
  // Amount and target start equal, so a new chevron is at rest. The speed has no setter, and is
  // higher than the default of 12 used by the other animated widgets here.
  float m_flipAmount = 0.0f, m_flipTarget = 0.0f, m_animationSpeed = 22.0f;
};

class CQuorvanToolTip : public CWindow {
 public:
  explicit CQuorvanToolTip(PyObject* handler);
  ~CQuorvanToolTip() override;

  void SetText(const char* text);
  // The colour goes straight to the text instance and no copy is kept, so it cannot be read back
  // from the tooltip.
  void SetTextColor(uint32_t color) { m_text.SetFontColor(color); }
  void SetFontName(const char* name);
  void SetColors(uint32_t background, uint32_t border, uint32_t highlight, uint32_t shadow);
  void SetPadding(int32_t x, int32_t y);
  void SetMouseOffset(int32_t offset);
  void ResizeToText();
  void FollowMouse();

  void OnRender() override;
  void OnUpdate() override;
  void OnChangePosition() override;

 private:
  // Held by value, so the text lives exactly as long as the tooltip.
  CGraphicTextInstance m_text;
  int32_t m_paddingX = 10, m_paddingY = 7, m_mouseOffset = 14;
  uint32_t m_backgroundColor = 0xF20D0A07, m_borderColor = 0xFF765A2D, m_highlightColor = 0x66F0D28A;
  uint32_t m_shadowColor = 0xA0000000;
};

}  // namespace UI
