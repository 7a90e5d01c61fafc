/*
 * Implements a family of script-driven UI widgets: buttons, two-state controls, a slider, a panel,
 * an arrow and a mouse-following tooltip. Input handlers change integer flags or a value and
 * report it to the Python handler through Raise. The per-frame OnUpdate methods then ease colours
 * or amounts towards what those flags ask for, and OnRender draws the eased values with flat bars,
 * lines, boxes and circles. Handlers that take focus on a click go through FocusWindow and must
 * test IsDestroyed before touching the widget again.
 */
#include "ui/QuorvanWidgets.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/SafeNumbers.h"
#include "render/GraphicImage.h"
#include "render/UIRenderer.h"
#include "ui/FontTexture.h"
#include "ui/WindowManager.h"

namespace UI {

namespace ui = quorvan::bgfx_ui;

namespace {

void FillRect(float l, float t, float r, float b, uint32_t color) { ui::RenderBar(l, t, r, b, color, color, 0, 0); }

// Does nothing when there is no window manager. Script may run while focus moves, which is why
// callers test IsDestroyed() straight afterwards.
void FocusWindow(CWindow* window) {
  if (CWindowManager* manager = CWindowManager::InstancePtr()) manager->SetFocus(window);
}

int32_t Round(float v) { return int32_t(RoundHalfAwayFromZero(v)); }

}  // namespace

// Blends the four 8-bit channels separately, alpha included, and gives exactly `from` at t <= 0
// and exactly `to` at t >= 1.
uint32_t LerpColor(uint32_t from, uint32_t to, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const int32_t a = int32_t((from >> shift) & 0xFF), b = int32_t((to >> shift) & 0xFF);
    int32_t v = a;
    if (a != b && t > 0.0f) {
      if (t >= 1.0f) {
        v = b;
      } else {
        v = Round(float(a) + float(b - a) * t);
        // A small t can round back to the start: 10 towards 12 at t = 0.1 gives 10.2, which rounds
        // to 10. Moving at least one unit, here to 11, matters because the button feeds its result
        // back in each frame and would otherwise stall short of the target.
        if (v == a) v += b > a ? 1 : -1;
        v = b > a ? std::min(v, b) : std::max(v, b);
      }
    }
    out |= uint32_t(v) << shift;
  }
  return out;
}

// Scales only the alpha byte and truncates it: alpha 255 at factor 0.45 is 114.75, stored as 114.
// The colour channels pass through untouched.
uint32_t ScaleAlpha(uint32_t color, float factor) {
  factor = std::clamp(factor, 0.0f, 1.0f);
  return uint32_t(float(color >> 24) * factor) << 24 | (color & 0x00FFFFFF);
}

// Right and bottom are exclusive edges, while RenderBox is given the last pixel: a box from 0 to
// 10 is drawn to 9. Empty or inverted rectangles draw nothing.
void DrawBorder(uint32_t color, float left, float top, float right, float bottom) {
  if (left < right && top < bottom) ui::RenderBox(left, top, right - 1, bottom - 1, color, 0, 0);
}

// Gives the share of the remaining distance to cover this frame. A speed of 0 or less jumps
// straight to the target, and the cap at 1 stops a long frame from overshooting: 0.016 s at speed
// 10 gives 0.16, while 0.5 s gives 1.
float AnimationFactor(float speed) { return speed <= 0.0f ? 1.0f : std::min(1.0f, GetWidgetDeltaSec() * speed); }

// ---- CQuorvanButton ----

CQuorvanButton::CQuorvanButton(PyObject* handler) : CWindow(handler) { AddFlag(FLAG_NOT_CAPTURE); }

void CQuorvanButton::SetColors(uint32_t normal, uint32_t hover, uint32_t pressed, uint32_t disabled,
                               uint32_t border) {
  m_normalColor = normal, m_hoverColor = hover, m_pressedColor = pressed, m_disabledColor = disabled;
  m_borderColor = border;
  // The shown colour restarts at normal, so a button that is hovered at this moment fades to its
  // hover colour instead of jumping.
  m_currentColor = normal;
  UpdateTargetColor();
}

// The order of the tests is the priority: disabled beats loading, loading beats pressed, pressed
// beats hovered. A loading button therefore keeps its normal colour under the pointer.
void CQuorvanButton::UpdateTargetColor() {
  if (!m_enabled) m_targetColor = m_disabledColor;
  else if (m_loading) m_targetColor = m_normalColor;
  else if (m_pressed) m_targetColor = m_pressedColor;
  else if (m_hovered) m_targetColor = m_hoverColor;
  else m_targetColor = m_normalColor;
}

// The tuple order (pressed, hovered, focused, enabled) is what script handlers unpack. Callers
// update their flags first, so the script sees the finished state.
void CQuorvanButton::NotifyStateChange() {
  Raise("OnStateChange", Py_BuildValue("(iiii)", m_pressed, m_hovered, m_focused, m_enabled));
}

void CQuorvanButton::SetLoading(bool loading) {
  m_loading = loading ? 1 : 0;
  // Dropping the press means that a release arriving after loading has ended cannot raise
  // CallEvent for a click begun before it.
  m_pressed = 0;
  // The phase is reset only on stopping, so calling SetLoading(true) again does not make the
  // moving bar jump.
  if (!loading) m_loadingPhase = 0.0f;
  UpdateTargetColor();
  NotifyStateChange();
}

void CQuorvanButton::Enable() {
  m_enabled = 1;
  // The mouse-over handlers ignore the pointer while disabled, so hover has to be read afresh
  // here.
  m_hovered = IsIn() ? 1 : 0;
  UpdateTargetColor();
  NotifyStateChange();
}

void CQuorvanButton::Disable() {
  m_enabled = m_hovered = m_pressed = 0;
  UpdateTargetColor();
  NotifyStateChange();
  // OnMouseOverOut returns early once the button is disabled, so the tooltip must be hidden now.
  Raise("HideToolTip");
}

void CQuorvanButton::OnSetFocus() {
  m_focused = 1;
  NotifyStateChange();
}

void CQuorvanButton::OnKillFocus() {
  // Losing focus cancels a press in progress; the later mouse or key release finds m_pressed at 0
  // and raises no CallEvent.
  m_pressed = m_focused = 0;
  UpdateTargetColor();
  NotifyStateChange();
}

void CQuorvanButton::OnMouseOverIn() {
  if (!m_enabled) return;
  m_hovered = 1;
  UpdateTargetColor();
  NotifyStateChange();
  Raise("ShowToolTip");
}

void CQuorvanButton::OnMouseOverOut() {
  if (!m_enabled) return;
  // Leaving the button also cancels the press, so coming back and releasing does not count as a
  // click.
  m_hovered = m_pressed = 0;
  UpdateTargetColor();
  NotifyStateChange();
  Raise("HideToolTip");
}

bool CQuorvanButton::OnMouseLeftButtonDown() {
  // A disabled or loading button returns true just like one that accepts the press, but changes
  // nothing.
  if (!m_enabled || m_loading) return true;
  m_pressed = 1;
  FocusWindow(this);
  // Moving focus may have destroyed this button, so no more state is touched and no event raised
  // in that case.
  if (IsDestroyed()) return true;
  UpdateTargetColor();
  NotifyStateChange();
  Raise("DownEvent");
  return true;
}

bool CQuorvanButton::OnMouseLeftButtonUp() {
  // A release counts only if this button took the press, which is what keeps a press begun
  // elsewhere from raising CallEvent here.
  if (!m_enabled || m_loading || !m_pressed) return true;
  m_pressed = 0;
  m_hovered = IsIn() ? 1 : 0;
  UpdateTargetColor();
  NotifyStateChange();
  Raise("CallEvent");
  return true;
}

bool CQuorvanButton::OnKeyDown(int32_t key) {
  if (!m_enabled || m_loading || !m_focused || (key != KEY_RETURN && key != KEY_SPACE)) return false;
  // Repeated key-downs from a held key are still claimed but change nothing; the action itself
  // waits for OnKeyUp.
  if (!m_pressed) {
    m_pressed = 1;
    UpdateTargetColor();
    NotifyStateChange();
  }
  return true;
}

bool CQuorvanButton::OnKeyUp(int32_t key) {
  // Requiring m_pressed keeps a key that went down before focus arrived from triggering the button
  // when it is let go.
  if (!m_enabled || m_loading || !m_focused || !m_pressed || (key != KEY_RETURN && key != KEY_SPACE)) return false;
  m_pressed = 0;
  UpdateTargetColor();
  NotifyStateChange();
  Raise("CallEvent");
  return true;
}

void CQuorvanButton::OnUpdate() {
  UpdateTargetColor();
  const float dt = GetWidgetDeltaSec();
  if (m_loading) {
    // The phase is an angle in radians advancing 1.8 per second, so one sweep there and back takes
    // about 3.5 seconds.
    m_loadingPhase += dt * 1.8f;
    constexpr float kTwoPi = 2 * std::numbers::pi_v<float>;
    // Taking the remainder rather than resetting to 0 keeps the bar's motion smooth across the
    // wrap.
    if (m_loadingPhase > kTwoPi) m_loadingPhase = std::fmod(m_loadingPhase, kTwoPi);
  }
  // Each frame covers a fraction of what is left, so the fade slows as it nears the target;
  // LerpColor's one-unit minimum makes it arrive. A speed of 0 or less switches at once.
  if (m_currentColor != m_targetColor)
    m_currentColor = m_animationSpeed > 0.0f ? LerpColor(m_currentColor, m_targetColor, dt * m_animationSpeed)
                                             : m_targetColor;
}

void CQuorvanButton::OnRender() {
  if (!IsShow()) return;
  const float l = float(m_left), t = float(m_top), r = float(m_right), b = float(m_bottom);
  FillRect(l, t, r, b, m_currentColor);
  DrawBorder(m_focused && m_enabled ? m_focusBorderColor : m_borderColor, l, t, r, b);
  if (m_loading && m_enabled && r - l > 8) {
    const float il = l + 1, ir = r - 1, w = ir - il;
    // For a button 102 wide, w is 100, the bar 24 and its travel 76. When w is under 12 the bar is
    // wider than the space, so travel becomes 0 and the right end is cut at `ir` below.
    const float bw = std::max(w * 0.24f, 12.0f), travel = std::max(w - bw, 0.0f);
    // Maps the sine from -1..1 to 0..1, so phase 0 starts the bar in the middle of its travel.
    const float x = il + (std::sin(m_loadingPhase) + 1) * 0.5f * travel;
    FillRect(x, b - 3, std::min(x + bw, ir), b - 1, m_focusBorderColor);
  }
  // Raised last so that anything the script draws lands on top of the button.
  Raise("OnRender");
}

// ---- CQuorvanStateWidget ----

CQuorvanStateWidget::CQuorvanStateWidget(PyObject* handler) : CWindow(handler) { AddFlag(FLAG_NOT_CAPTURE); }

void CQuorvanStateWidget::Enable() {
  m_enabled = 1;
  // Hover is read again because pointer events were ignored while disabled.
  m_hovered = IsIn() ? 1 : 0;
  NotifyStateChange();
}

void CQuorvanStateWidget::Disable() {
  m_enabled = m_hovered = 0;
  NotifyStateChange();
  // OnMouseOverOut does nothing once m_enabled is 0, so it cannot be left to hide the tooltip.
  Raise("HideToolTip");
}

void CQuorvanStateWidget::OnSetFocus() {
  m_focused = 1;
  NotifyStateChange();
}

void CQuorvanStateWidget::OnKillFocus() {
  m_focused = 0;
  NotifyStateChange();
}

void CQuorvanStateWidget::OnMouseOverIn() {
  if (!m_enabled) return;
  m_hovered = 1;
  NotifyStateChange();
  Raise("ShowToolTip");
}

void CQuorvanStateWidget::OnMouseOverOut() {
  if (!m_enabled) return;
  m_hovered = 0;
  NotifyStateChange();
  Raise("HideToolTip");
}

// ---- CQuorvanCheckBox ----

CQuorvanCheckBox::~CQuorvanCheckBox() { ReleaseCheckMark(); }

// The widget owns the instance taken from New and must hand it back through Delete. Clearing the
// pointer makes repeated calls harmless.
void CQuorvanCheckBox::ReleaseCheckMark() {
  if (m_checkMark) CGraphicExpandedImageInstance::Delete(m_checkMark);
  m_checkMark = nullptr;
}

void CQuorvanCheckBox::NotifyStateChange() {
  Raise("OnStateChange", Py_BuildValue("(iiii)", m_state, m_hovered, m_focused, m_enabled));
}

// State 0 is empty, 1 shows the mark and 2 shows a dash; other values are clamped, so 5 becomes 2.
// OnStateChange is raised even if nothing changed, but no toggle event is.
void CQuorvanCheckBox::SetState(int32_t state) {
  m_state = std::clamp(state, 0, 2);
  NotifyStateChange();
}

void CQuorvanCheckBox::SetColors(uint32_t box, uint32_t check, uint32_t hover, uint32_t border, uint32_t disabled) {
  m_boxColor = box, m_checkColor = check, m_hoverColor = hover, m_borderColor = border, m_disabledColor = disabled;
}

bool CQuorvanCheckBox::LoadCheckMark(const char* fileName) {
  // The old mark goes first, so after a failed load there is no image rather than the previous
  // one.
  ReleaseCheckMark();
  if (!fileName || !*fileName) return false;
  CGraphicImage* image = GetResourceAsImage(fileName);
  if (!image) return false;
  m_checkMark = CGraphicExpandedImageInstance::New();
  m_checkMark->AttachImage(image);
  // An image that attaches but turns out empty counts as a failed load, and the new instance is
  // released.
  if (m_checkMark->IsEmpty()) {
    ReleaseCheckMark();
    return false;
  }
  m_drawCheckMark = 0;
  return true;
}

// Both 0 and 2 go to 1, and 1 goes to 0, so toggling never produces the dash state.
void CQuorvanCheckBox::Toggle() {
  m_state = m_state == 1 ? 0 : 1;
  NotifyStateChange();
  Raise(m_state == 1 ? "OnToggleDown" : "OnToggleUp");
}

bool CQuorvanCheckBox::OnMouseLeftButtonDown() {
  if (!m_enabled) return true;
  FocusWindow(this);
  if (!IsDestroyed()) Toggle();
  return true;
}

// Only claims the key. The toggle happens on release, so a held key with repeats cannot flip the
// box back and forth.
bool CQuorvanCheckBox::OnKeyDown(int32_t key) { return KeyApplies(key); }

bool CQuorvanCheckBox::OnKeyUp(int32_t key) {
  if (!KeyApplies(key)) return false;
  Toggle();
  return true;
}

void CQuorvanCheckBox::OnUpdate() {
  const float f = AnimationFactor(m_animationSpeed);
  // Moves by a share of the gap: with f = 0.16 an empty box goes 0, 0.16, 0.2944 and so on. The
  // value only creeps up on its goal, hence the 0.01 thresholds when drawing.
  m_checkAmount += f * ((m_state != 0 ? 1.0f : 0.0f) - m_checkAmount);
  m_hoverAmount += f * ((m_hovered ? 1.0f : 0.0f) - m_hoverAmount);
}

void CQuorvanCheckBox::OnRender() {
  if (!IsShow()) return;
  // The box is a square of the smaller side, placed at the top left of the window.
  const int32_t size = std::min(m_width, m_height);
  if (size <= 0) return;
  const float s = float(size), l = float(m_left), t = float(m_top);
  uint32_t fill = m_disabledColor;
  if (m_enabled) {
    fill = LerpColor(m_boxColor, m_hoverColor, m_hoverAmount);
    // The check colour is laid over the hover blend, so the hover tint disappears as the box
    // becomes fully checked.
    if (m_checkAmount > 0.01f) fill = LerpColor(fill, m_checkColor, m_checkAmount);
  }
  FillRect(l, t, l + s, t + s, fill);
  DrawBorder(m_focused && m_enabled ? m_focusBorderColor : m_borderColor, l, t, l + s, t + s);
  // The mark fades with the check amount and is held at 55% when disabled: a full mark then has
  // alpha 140 of 255.
  const float k = (m_enabled ? 1.0f : 0.55f) * m_checkAmount;
  const uint32_t markColor = ScaleAlpha(0xFFF7F0D0, k);
  // The mark depends on m_state itself, so it vanishes at once on unchecking while the fill fades
  // out.
  if (m_state == 1 && m_checkMark && m_checkAmount > 0.01f) {
    const int32_t w = m_checkMark->GetWidth(), h = m_checkMark->GetHeight();
    if (w > 0 && h > 0) {
      // Leaves two pixels on each side and stretches each axis separately: in a 20-pixel box,
      // inner is 16 and a 32x16 image gets scales 0.5 and 1. The size test above prevents a
      // division by zero.
      const float inner = std::max(s - 4, 1.0f);
      m_checkMark->SetScale(inner / float(w), inner / float(h));
      m_checkMark->SetPosition(l + (s - inner) / 2, t + (s - inner) / 2);
      m_checkMark->SetDiffuseColor(1, 1, 1, k);
      m_checkMark->Render();
    }
  } else if (m_state == 1 && !m_checkMark && m_drawCheckMark && m_checkAmount > 0.01f) {
    ui::RenderLine(l + 0.22f * s, t + 0.52f * s, l + 0.43f * s, t + 0.72f * s, markColor, 0);
    ui::RenderLine(l + 0.43f * s, t + 0.72f * s, l + 0.82f * s, t + 0.28f * s, markColor, 0);
  } else if (m_state == 2 && m_checkAmount > 0.01f) {
    // The dash is two pixels high and inset by a quarter of the box, at least 3: a 20-pixel box
    // gets one from 5 to 15 across and 9 to 11 down.
    const float inset = std::max(0.25f * s, 3.0f), y = t + 0.5f * s - 1;
    FillRect(l + inset, y, l + s - inset, y + 2, markColor);
  }
  Raise("OnRender");
}

// ---- CQuorvanRadioButton ----

void CQuorvanRadioButton::NotifyStateChange() {
  Raise("OnStateChange", Py_BuildValue("(iiii)", m_selected, m_hovered, m_focused, m_enabled));
}

// Selecting twice does nothing, so OnSelect fires once per selection. A click never clears the
// button; that takes SetSelected(false), and other buttons are not touched here.
void CQuorvanRadioButton::Select() {
  if (m_selected) return;
  m_selected = 1;
  NotifyStateChange();
  Raise("OnSelect");
}

// Raises OnStateChange on every call but never OnSelect, so a script can set the state without
// triggering its own selection handler.
void CQuorvanRadioButton::SetSelected(bool selected) {
  m_selected = selected ? 1 : 0;
  NotifyStateChange();
}

void CQuorvanRadioButton::SetColors(uint32_t background, uint32_t accent, uint32_t hover, uint32_t border,
                                    uint32_t disabled) {
  m_backgroundColor = background, m_accentColor = accent, m_hoverColor = hover, m_borderColor = border;
  m_disabledColor = disabled;
}

bool CQuorvanRadioButton::OnMouseLeftButtonDown() {
  if (!m_enabled) return true;
  FocusWindow(this);
  if (!IsDestroyed()) Select();
  return true;
}

// Acts on key-down, unlike the check box; repeats are harmless because Select ignores a button
// that is already selected.
bool CQuorvanRadioButton::OnKeyDown(int32_t key) {
  if (!KeyApplies(key)) return false;
  Select();
  return true;
}

bool CQuorvanRadioButton::OnKeyUp(int32_t key) { return KeyApplies(key); }

void CQuorvanRadioButton::OnUpdate() {
  const float f = AnimationFactor(m_animationSpeed);
  m_selectAmount += f * ((m_selected ? 1.0f : 0.0f) - m_selectAmount);
  m_hoverAmount += f * ((m_hovered ? 1.0f : 0.0f) - m_hoverAmount);
}

void CQuorvanRadioButton::OnRender() {
  if (!IsShow()) return;
  // The circle is at most 18 pixels across, however tall the window is, and is not drawn below 4.
  const int32_t d = std::min(m_height, 18);
  if (d < 4) return;
  const float R = float(d) / 2 - 1;
  const float cx = float(m_left) + float(d) / 2, cy = float(m_top) + float(m_height) / 2;
  const uint32_t fill = m_enabled ? LerpColor(m_backgroundColor, m_hoverColor, m_hoverAmount) : m_disabledColor;
  // Fills the disc with concentric circles one pixel apart: for d = 18, R is 8 and the radii run
  // 7, 6, down to 1. The ring at R is drawn separately.
  for (float r = R - 1; r > 0; r -= 1) ui::RenderCircle(cx, cy, 0, r, 24, fill);
  ui::RenderCircle(cx, cy, 0, R, 32, m_focused && m_enabled ? m_accentColor : m_borderColor);
  if (m_selectAmount > 0.01f) {
    const uint32_t dot = ScaleAlpha(m_accentColor, (m_enabled ? 1.0f : 0.55f) * m_selectAmount);
    // The dot grows and gains opacity together. At full size with R = 8 its radii are 3.84, 2.84,
    // 1.84 and 0.84.
    for (float r = std::max(R * 0.48f * m_selectAmount, 1.0f); r > 0; r -= 1) ui::RenderCircle(cx, cy, 0, r, 20, dot);
  }
  Raise("OnRender");
}

// ---- CQuorvanSlider ----

CQuorvanSlider::CQuorvanSlider(PyObject* handler) : CWindow(handler) { AddFlag(FLAG_DRAGABLE); }

// The single path for value changes: it clamps, snaps to the step, drops changes under 0.0001 and
// raises OnChange only if asked to.
void CQuorvanSlider::ApplyValue(float v, bool notify) {
  // A value that is no number has no place on the track.
  if (std::isnan(v)) return;
  v = std::max(std::min(v, m_maximum), m_minimum);
  if (m_step > 0.0f) {
    // Steps are counted from the minimum, not from 0. Rounding can pass the end, so the value is
    // clamped again: with range 0 to 11 and step 4, 11 is 2.75 steps, rounds to 12 and comes back
    // to 11.
    v = RoundHalfAwayFromZero((v - m_minimum) / m_step) * m_step + m_minimum;
    v = std::max(std::min(v, m_maximum), m_minimum);
  }
  if (std::fabs(v - m_value) < 0.0001f) return;
  m_value = v;
  if (notify) Raise("OnChange", Py_BuildValue("(f)", double(v)));
}

void CQuorvanSlider::SetRange(float a, float b) {
  // Ends that are no number leave the range as it was; the others lie within the world's bound, where
  // the track's length and a step along it are numbers.
  if (std::isnan(a) || std::isnan(b)) return;
  constexpr float kWorld = float(kWorldCoordinateLimit);
  a = std::clamp(a, -kWorld, kWorld), b = std::clamp(b, -kWorld, kWorld);
  if (a > b) std::swap(a, b);
  // Equal ends such as 5 and 5 become 5 to 6, because OnRender divides by the length of the range.
  if (a == b) b = a + 1;
  m_minimum = a, m_maximum = b;
  // A new range may move the value, but no OnChange is raised for it.
  ApplyValue(m_value, false);
  // A value that was already the nearest in range may still lie outside the new one.
  m_value = std::clamp(m_value, m_minimum, m_maximum);
}

void CQuorvanSlider::SetColors(uint32_t track, uint32_t fill, uint32_t knob, uint32_t knobHighlight,
                               uint32_t border, uint32_t disabled) {
  m_trackColor = track, m_fillColor = fill, m_knobColor = knob, m_knobHighlightColor = knobHighlight;
  m_borderColor = border, m_disabledColor = disabled;
}

void CQuorvanSlider::Disable() {
  // Clearing m_dragging ends a drag in progress, so enabling the slider again does not resume it.
  m_enabled = m_hovered = m_dragging = 0;
  Raise("HideToolTip");
}

// The knob is m_knobScale of the track, at least 14 and never longer than the track. At scale 0.1,
// a track of 200 gives 20 and one of 100 gives 14.
float CQuorvanSlider::KnobLength() const {
  const float len = Length();
  const float knob = m_knobScale > 0.0f ? std::max(len * m_knobScale, 14.0f) : 14.0f;
  return std::min(knob, len);
}

void CQuorvanSlider::SetValueFromMouse() {
  int32_t lx = 0, ly = 0;
  GetMouseLocalPosition(&lx, &ly);
  const float len = Length(), knob = KnobLength();
  // Half the knob is taken off so that its centre follows the pointer. With track 200 and knob 20,
  // a pointer at 100 gives 90 / 180 = 0.5. The divisor's minimum of 1 covers a knob that fills the
  // track.
  const float pos = float(m_vertical ? ly : lx) - knob / 2;
  const float t = std::clamp(pos / std::max(len - knob, 1.0f), 0.0f, 1.0f);
  ApplyValue(m_minimum + t * (m_maximum - m_minimum), true);
}

void CQuorvanSlider::OnMouseDrag(int32_t, int32_t) {
  if (m_enabled && m_dragging) SetValueFromMouse();
}

void CQuorvanSlider::OnMouseOverIn() {
  if (!m_enabled) return;
  m_hovered = 1;
  Raise("ShowToolTip");
}

void CQuorvanSlider::OnMouseOverOut() {
  if (!m_enabled) return;
  // Dragging is left alone, so unlike a button press it survives the pointer leaving the slider.
  m_hovered = 0;
  Raise("HideToolTip");
}

bool CQuorvanSlider::OnMouseLeftButtonDown() {
  if (!m_enabled) return true;
  FocusWindow(this);
  if (IsDestroyed()) return true;
  m_dragging = 1;
  // A press anywhere on the slider moves the value there at once, without waiting for a drag.
  SetValueFromMouse();
  return true;
}

// Not gated on m_enabled, so a release always ends the drag.
bool CQuorvanSlider::OnMouseLeftButtonUp() {
  m_dragging = 0;
  return true;
}

bool CQuorvanSlider::OnKeyDown(int32_t key) {
  if (!m_enabled || !m_focused) return false;
  // Without a step, a key moves 1% of the range, so 2 on a range of 0 to 200. Up lowers the value
  // because a vertical track has its minimum at the top.
  const float delta = m_step > 0.0f ? m_step : (m_maximum - m_minimum) * 0.01f;
  if (key == KEY_LEFT || key == KEY_UP) ApplyValue(m_value - delta, true);
  else if (key == KEY_RIGHT || key == KEY_DOWN) ApplyValue(m_value + delta, true);
  else return false;
  return true;
}

void CQuorvanSlider::OnRender() {
  if (!IsShow()) return;
  const float L = float(m_left), T = float(m_top), W = float(m_width), H = float(m_height);
  const float t = (m_value - m_minimum) / (m_maximum - m_minimum);
  const float len = Length(), knob = KnobLength();
  const float cross = m_vertical ? W : H;
  const float thick = std::min(cross, 6.0f), kc = std::min(cross, 14.0f);
  float x0, x1, y0, y1;
  if (m_vertical) {
    x0 = L + float(Round((W - thick) / 2)), x1 = x0 + thick, y0 = T, y1 = T + H;
  } else {
    x0 = L, x1 = L + W, y0 = T + float(Round((H - thick) / 2)), y1 = y0 + thick;
  }
  // The track is a border-coloured bar with a smaller one on top, which leaves a one-pixel
  // outline; the knob below is built the same way.
  FillRect(x0, y0, x1 - 1, y1 - 1, m_borderColor);
  FillRect(x0 + 1, y0 + 1, x1 - 2, y1 - 2, m_enabled ? m_trackColor : m_disabledColor);
  // This is the knob's centre, where the fill ends: track 200, knob 20 and t = 0.5 give 90 + 10 =
  // 100 from the start.
  const float c = float(Round((len - knob) * t + knob / 2)) + (m_vertical ? T : L);
  const uint32_t fill = m_enabled ? m_fillColor : m_disabledColor;
  // The inner max keeps the upper bound from falling below the lower one on a tiny slider, which
  // std::clamp does not permit.
  if (m_vertical) FillRect(x0 + 1, y0 + 1, x1 - 2, std::clamp(c, y0 + 1, std::max(y0 + 1, y1 - 2)), fill);
  else FillRect(x0 + 1, y0 + 1, std::clamp(c, x0 + 1, std::max(x0 + 1, x1 - 2)), y1 - 2, fill);
  float kx0, ky0;
  // The knob travels over the track length less its own, so it stays inside the track at both
  // ends.
  if (m_vertical) kx0 = L + float(Round((W - kc) / 2)), ky0 = T + float(Round((H - knob) * t));
  else kx0 = L + float(Round((W - knob) * t)), ky0 = T + float(Round((H - kc) / 2));
  const float kx1 = kx0 + (m_vertical ? kc : knob), ky1 = ky0 + (m_vertical ? knob : kc);
  FillRect(kx0, ky0, kx1 - 1, ky1 - 1, m_focused && m_enabled ? m_knobHighlightColor : m_borderColor);
  const uint32_t knobColor = !m_enabled ? m_disabledColor
                             : (m_hovered || m_focused || m_dragging) ? m_knobHighlightColor
                                                                      : m_knobColor;
  FillRect(kx0 + 1, ky0 + 1, kx1 - 2, ky1 - 2, knobColor);
  if (m_enabled) ui::RenderLine(kx0 + 1, ky0 + 1, kx1 - 2, ky0 + 1, ScaleAlpha(m_knobHighlightColor, 0.45f), 0);
  Raise("OnRender");
}

// ---- CQuorvanPanel ----

CQuorvanPanel::CQuorvanPanel(PyObject* handler) : CWindow(handler) { AddFlag(FLAG_NOT_CAPTURE); }

void CQuorvanPanel::SetColors(uint32_t fill, uint32_t outer, uint32_t inner, uint32_t highlight, uint32_t shadow) {
  m_fillColor = fill, m_outerColor = outer, m_innerColor = inner, m_highlightColor = highlight;
  m_shadowColor = shadow;
}

void CQuorvanPanel::SetBorderSize(int32_t outer, int32_t inner) {
  m_outerSize = std::clamp(outer, 0, 8);
  m_innerSize = std::clamp(inner, 0, 8);
}

void CQuorvanPanel::OnRender() {
  if (!IsShow() || m_width <= 0 || m_height <= 0) return;
  const float l = float(m_left), t = float(m_top), r = float(m_right), b = float(m_bottom);
  // A colour with zero alpha switches its part of the panel off.
  auto shows = [](uint32_t c) { return (c >> 24) != 0; };
  if (shows(m_fillColor)) FillRect(l, t, r, b, m_fillColor);
  // Counts how far in the inner rings start. A transparent outer border still reserves its full
  // size; a visible one counts the rings that fitted.
  int32_t rings = m_outerSize;
  if (shows(m_outerColor)) {
    rings = 0;
    // Ring i needs more than 2 * i pixels both ways, so a panel 5 pixels wide takes at most three.
    for (int32_t i = 0; i < m_outerSize && 2 * i < m_width && 2 * i < m_height; ++i, ++rings)
      DrawBorder(m_outerColor, l + float(i), t + float(i), r - float(i), b - float(i));
  }
  if (shows(m_innerColor))
    for (int32_t j = 0; j < m_innerSize; ++j) {
      const int32_t k = rings + j;
      if (2 * k >= m_width || 2 * k >= m_height) break;
      DrawBorder(m_innerColor, l + float(k), t + float(k), r - float(k), b - float(k));
    }
  const int32_t s = m_outerSize + m_innerSize;
  // The bevel sits just inside both border widths and is dropped if nothing would be left within
  // them. The shadow is drawn after the highlight, so it wins where they meet.
  if (2 * s < m_width && 2 * s < m_height) {
    const float S = float(s);
    if (shows(m_highlightColor)) {
      ui::RenderLine(l + S, t + S, r - S - 1, t + S, m_highlightColor, 0);
      ui::RenderLine(l + S, t + S, l + S, b - S - 1, m_highlightColor, 0);
    }
    if (shows(m_shadowColor)) {
      ui::RenderLine(l + S, b - S - 1, r - S - 1, b - S - 1, m_shadowColor, 0);
      ui::RenderLine(r - S - 1, t + S, r - S - 1, b - S - 1, m_shadowColor, 0);
    }
  }
}

// ---- CQuorvanChevron ----

CQuorvanChevron::CQuorvanChevron(PyObject* handler) : CWindow(handler) {
  AddFlag(FLAG_NOT_CAPTURE);
  AddFlag(FLAG_NOT_PICK);
}

// Directions 0 and 1 differ only in the flip target, so changing between them is animated.
// Directions 2 and 3 take effect at once and leave the flip as it is.
void CQuorvanChevron::SetDirection(int32_t direction) {
  m_direction = std::clamp(direction, 0, 3);
  if (m_direction == 1) m_flipTarget = 1.0f;
  else if (m_direction == 0) m_flipTarget = 0.0f;
}

void CQuorvanChevron::OnUpdate() {
  const float diff = m_flipTarget - m_flipAmount;
  // Proportional easing only approaches its target, so the last hundredth is snapped.
  if (std::fabs(diff) <= 0.01f) m_flipAmount = m_flipTarget;
  else m_flipAmount += std::min(1.0f, GetWidgetDeltaSec() * m_animationSpeed) * diff;
}

void CQuorvanChevron::OnRender() {
  if (!IsShow() || m_width <= 0 || m_height <= 0 || (m_color >> 24) == 0) return;
  const float L = float(m_left), R = float(m_right - 1), T = float(m_top), B = float(m_bottom - 1);
  const float cx = (L + R) / 2, cy = (T + B) / 2;
  // `a` is the half-width less the inset, and `d` is 55% of it: a window 21 wide with inset 2
  // gives a = 8 and d = 4.4.
  const float a = std::max((R - L) / 2 - float(m_inset), 1.0f), d = std::max(a * 0.55f, 1.0f);
  const float px = float(Round(cx)), py = float(Round(cy));
  // Row (or column) i of `count` has half-width `half` at the wide end, falling to 0 at the tip.
  auto span = [](int32_t i, int32_t count, int32_t half) {
    // Integer division with rounding: 5 rows with half-width 8 give 8, 6, 4, 2, 0. A single row is
    // handled apart because it would divide by 0.
    return count == 1 ? half : ((count - i - 1) * half + (count - 1) / 2) / (count - 1);
  };
  if (m_direction <= 1) {
    // Positive points down and negative points up. Half-way through a flip it is 0, so the arrow
    // flattens to nothing and opens the other way.
    const float tip = d * (1 - 2 * m_flipAmount);
    const int32_t y0 = Round(cy - tip), y1 = Round(cy + tip), rows = std::abs(y1 - y0);
    const int32_t half = std::max(1, int32_t(std::floor(a)));
    for (int32_t i = 0; i < rows; ++i) {
      // The - 1 makes both orientations cover the same rows: 6 to 15 visits 6 up to 14, and 15 to
      // 6 visits 14 down to 6.
      const float y = float(y1 > y0 ? y0 + i : y0 - i - 1), w = float(span(i, rows, half));
      FillRect(px - w, y, px + 1 + w, y + 1, m_color);
    }
  } else {
    // Direction 2 starts its wide end on the right and so points left; 3 points right. The long
    // and short half-sizes swap roles.
    const float tip = m_direction == 2 ? -a : a;
    const int32_t x0 = Round(cx - tip), x1 = Round(cx + tip), columns = std::abs(x1 - x0);
    const int32_t half = std::max(1, int32_t(std::floor(d)));
    for (int32_t i = 0; i < columns; ++i) {
      const float x = float(x1 > x0 ? x0 + i : x0 - i - 1), h = float(span(i, columns, half));
      FillRect(x, py - h, x + 1, py + 1 + h, m_color);
    }
  }
}

// ---- CQuorvanToolTip ----

CQuorvanToolTip::CQuorvanToolTip(PyObject* handler) : CWindow(handler) {
  AddFlag(FLAG_NOT_CAPTURE);
  AddFlag(FLAG_NOT_PICK);
  m_text.SetFontColor(0xFFF5F3EA);
  m_text.SetHorizontalAlign(CGraphicTextInstance::HORIZONTAL_ALIGN_LEFT);
  m_text.SetVerticalAlign(CGraphicTextInstance::VERTICAL_ALIGN_TOP);
}

CQuorvanToolTip::~CQuorvanToolTip() { m_text.Clear(); }

void CQuorvanToolTip::SetText(const char* text) {
  m_text.SetText(text ? text : "");
  ResizeToText();
}

void CQuorvanToolTip::SetFontName(const char* name) {
  // A missing name or font leaves the current font and size unchanged. The name is given without
  // its extension.
  if (!name || !*name) return;
  CGraphicText* font = GetResourceAsFont((std::string(name) + ".fnt").c_str());
  if (!font) return;
  m_text.SetFont(font);
  ResizeToText();
}

void CQuorvanToolTip::SetColors(uint32_t background, uint32_t border, uint32_t highlight, uint32_t shadow) {
  m_backgroundColor = background, m_borderColor = border, m_highlightColor = highlight, m_shadowColor = shadow;
}

void CQuorvanToolTip::SetPadding(int32_t x, int32_t y) {
  m_paddingX = std::max(x, 0), m_paddingY = std::max(y, 0);
  ResizeToText();
}

void CQuorvanToolTip::SetMouseOffset(int32_t offset) {
  m_mouseOffset = std::max(offset, 0);
  FollowMouse();
}

void CQuorvanToolTip::ResizeToText() {
  // The text is updated before it is measured, so the size matches the text and font just set.
  // Text of 50x12 with padding 8 gives a 66x28 window.
  m_text.Update();
  int32_t w = 0, h = 0;
  m_text.GetTextSize(&w, &h);
  SetSize(std::max(w + 2 * m_paddingX, 1), std::max(h + 2 * m_paddingY, 1));
  // The position depends on the window's size, so it has to be worked out after SetSize.
  FollowMouse();
}

// Centres the tooltip on the pointer and lifts it above by the mouse offset, keeping 4 pixels from
// the left, right and top edges.
void CQuorvanToolTip::FollowMouse() {
  CWindowManager* manager = CWindowManager::InstancePtr();
  if (!manager) return;
  int32_t mx = 0, my = 0;
  manager->GetMousePosition(&mx, &my);
  const int32_t W = manager->GetScreenWidth();
  int32_t x = mx - m_width / 2;
  // On a screen 800 wide, a 100-wide tooltip with the pointer at 790 would start at 740 and is
  // pulled back to 696. One too wide for the screen starts at 4.
  x = std::min(x, std::max(4, W - m_width - 4));
  x = std::max(x, 4);
  const int32_t y = std::max(my - m_mouseOffset - m_height, 4);
  // Called every update, so the window is moved only when the result differs.
  if (x != m_x || y != m_y) SetPosition(x, y);
}

void CQuorvanToolTip::OnUpdate() {
  m_text.Update();
  FollowMouse();
}

void CQuorvanToolTip::OnChangePosition() {
  // The text holds its own position and must be moved along with the window.
  m_text.SetPosition(float(m_left + m_paddingX), float(m_top + m_paddingY), 0.0f);
}

void CQuorvanToolTip::OnRender() {
  if (!IsShow()) return;
  const float l = float(m_left), t = float(m_top), r = float(m_right), b = float(m_bottom);
  // Drawn first and shifted by two pixels, so the background covers all but a strip on the right
  // and bottom.
  FillRect(l + 2, t + 2, r + 2, b + 2, m_shadowColor);
  FillRect(l, t, r, b, m_backgroundColor);
  if (r > l && b > t) ui::RenderBox(l, t, r - 1, b - 1, m_borderColor, 0, 0);
  ui::RenderLine(l + 1, t + 1, r - 2, t + 1, m_highlightColor, 0);
  m_text.Render();
}

}  // namespace UI
