/*
 * Keeps a tree of interface windows placed, drawn and fed with input, and passes events on to each
 * window's script handler. Positions and sizes are stored relative to the parent; UpdateRect turns
 * them into screen rectangles from the top down, and drawing, picking and the keep-inside rules
 * read those rectangles. The child list doubles as the stacking order: later children are drawn
 * over earlier ones and are asked first for input. Script callbacks can change the tree in the
 * middle of a walk, so Update defers removals and the input walks check their index again. Child
 * and parent pointers are not owned here; only the handler reference is counted.
 */
#include "ui/Window.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "core/Crc32.h"
#include "core/ErrorLog.h"
#include "core/PythonUtils.h"
#include "core/SafeNumbers.h"
#include "core/Timer.h"
#include "core/Utils.h"
#include "render/UIRenderer.h"
#include "ui/WindowManager.h"

namespace UI {

// The terminating zero is not hashed, so the id depends on the text of the name alone and equal
// names give equal ids.
uint32_t WindowTypeId(const char* className) {
  return CRC32Compute(className, std::char_traits<char>::length(className));
}

namespace {
float (*g_deltaClock)() = nullptr;
uint32_t (*g_msecClock)() = nullptr;
int64_t (*g_steadyClock)() = nullptr;
}  // namespace

// A replacement clock passes through the clamp as well, so one returning 1.0 yields 0.25. Without
// a timer instance the step is 0.
float GetWidgetDeltaSec() {
  if (g_deltaClock) return ClampQuarterSecond(g_deltaClock());
  CTimer* timer = CTimer::InstancePtr();
  return timer ? timer->GetClampedDeltaSec() : 0.0f;
}

uint32_t GetWidgetMSec() { return g_msecClock ? g_msecClock() : XJTimer_GetMSec(); }

int64_t GetWidgetSteadyNanoseconds() {
  if (g_steadyClock) return g_steadyClock();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SetWidgetClocksForTest(float (*delta)(), uint32_t (*msec)(), int64_t (*steady)()) {
  g_deltaClock = delta, g_msecClock = msec, g_steadyClock = steady;
}

// 2.5 gives floor(3.0) = 3 and -2.5 gives ceil(-3.0) = -3. Using floor(v + 0.5) for both signs
// would turn -2.5 into -2.
float RoundHalfAwayFromZero(float value) { return value >= 0 ? std::floor(value + 0.5f) : std::ceil(value - 0.5f); }

// The name is hashed once, on the first call; later type checks only compare integers.
uint32_t CWindow::Type() {
  static const uint32_t id = WindowTypeId("CWindow");
  return id;
}
uint32_t CLayer::Type() {
  static const uint32_t id = WindowTypeId("CLayer");
  return id;
}
uint32_t CBar::Type() {
  static const uint32_t id = WindowTypeId("CBar");
  return id;
}
uint32_t CBox::Type() {
  static const uint32_t id = WindowTypeId("CBox");
  return id;
}
uint32_t CLine::Type() {
  static const uint32_t id = WindowTypeId("CLine");
  return id;
}

// Takes a reference of its own, so the caller keeps the one it holds. A null handler is allowed.
CWindow::CWindow(PyObject* handler) : m_handler(handler) { Py_XINCREF(m_handler); }

CWindow::~CWindow() { Py_CLEAR(m_handler); }

// Appending puts the child on top of its siblings. Its screen rectangle is not recomputed here and
// follows the new parent at the next UpdateRect.
void CWindow::AddChild(CWindow* child) {
  m_children.push_back(child);
  child->m_parent = this;
}

// While Update walks the list the removal is only noted: erasing entry 1 during its own turn would
// shift entry 2 into its place, and the walk would skip it. The child's own parent pointer is not
// touched.
void CWindow::DeleteChild(CWindow* child) {
  if (m_updatingChildren) {
    m_pendingRemovals.push_back(child);
    return;
  }
  std::erase(m_children, child);
}

void CWindow::ClearHandler() { Py_CLEAR(m_handler); }

void CWindow::Clear() {
  // Children may be detached by callbacks raised while hiding; walk a copy.
  const std::vector<CWindow*> children = m_children;
  for (CWindow* child : children) child->Clear();
  m_children.clear();
  m_pendingRemovals.clear();
  m_parent = nullptr;
  // Dropped before Hide, so a callback raised on this window while the manager handles the hiding
  // finds no handler and does nothing.
  ClearHandler();
  Hide();
  m_clipMaskActive = false;
}

// Climbs until the parent is missing or is a layer, whose IsWindow is false. A window directly
// under a layer returns itself.
CWindow* CWindow::GetTopLevelWindow() {
  CWindow* window = this;
  while (window->m_parent && window->m_parent->IsWindow()) window = window->m_parent;
  return window;
}

// Only children with FLAG_FLOAT change their place in the stack; for others the call does nothing.
void CWindow::SetTop(CWindow* child) {
  if (!child->IsFlag(FLAG_FLOAT)) return;
  auto it = std::find(m_children.begin(), m_children.end(), child);
  if (it == m_children.end()) {
    SysErrFormat(" CWindow::SetTop - Failed to find child window\n");
    return;
  }
  m_children.erase(it);
  m_children.push_back(child);
  // Raised after the list is complete again, because the script may change the tree from within
  // this callback.
  child->OnTop();
}

// Only a direct child of a layer with one of these names qualifies; a window nested in another
// window does not.
bool CWindow::IsInScreenBoundLayer() const {
  if (!m_parent || m_parent->IsWindow()) return false;
  const std::string& n = m_parent->m_name;
  return n == "UI_BOTTOM" || n == "UI" || n == "TOP_MOST" || n == "TOOLTIP";
}

void CWindow::Show() {
  m_shown = true;
  if (IsInScreenBoundLayer()) KeepInsideParent();
}

// The manager is told first, so the window still counts as shown during the notification. It is
// told even if the window was hidden already.
void CWindow::Hide() {
  if (CWindowManager* manager = CWindowManager::InstancePtr()) manager->NotifyHideWindow(this);
  m_shown = false;
}

bool CWindow::IsRendering() const {
  for (const CWindow* w = this; w; w = w->m_parent)
    if (!w->m_shown) return false;
  return true;
}

void CWindow::GetMouseLocalPosition(int32_t* x, int32_t* y) const {
  int32_t mx = 0, my = 0;
  CWindowManager::Instance().GetMousePosition(&mx, &my);
  *x = mx - m_left;
  *y = my - m_top;
}

// Both edges count as inside: a window with left 10 and width 20 has right 30, and x = 30 still
// hits it.
bool CWindow::IsIn(int32_t x, int32_t y) const {
  return m_left <= x && x <= m_right && m_top <= y && y <= m_bottom;
}

bool CWindow::IsIn() const {
  int32_t x = 0, y = 0;
  CWindowManager::Instance().GetMousePosition(&x, &y);
  return IsIn(x, y);
}

void CWindow::SetPosition(int32_t x, int32_t y) {
  m_x = HoldScreenCoordinate(x), m_y = HoldScreenCoordinate(y);
  UpdateRect();
}
void CWindow::SetSize(int32_t width, int32_t height) {
  m_width = HoldScreenCoordinate(width), m_height = HoldScreenCoordinate(height);
  UpdateRect();
}
void CWindow::SetHorizontalAlign(int32_t value) {
  m_horizontalAlign = value;
  UpdateRect();
}
void CWindow::SetVerticalAlign(int32_t value) {
  m_verticalAlign = value;
  UpdateRect();
}

// The order here is left, right, top, bottom, while GetLimitBias fills left, top, right, bottom.
// All are plain integers, so the compiler does not notice a mix-up.
void CWindow::SetLimitBias(int32_t left, int32_t right, int32_t top, int32_t bottom) {
  m_limitLeft = HoldScreenCoordinate(left), m_limitRight = HoldScreenCoordinate(right);
  m_limitTop = HoldScreenCoordinate(top), m_limitBottom = HoldScreenCoordinate(bottom);
}
void CWindow::GetLimitBias(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) const {
  *left = m_limitLeft, *top = m_limitTop, *right = m_limitRight, *bottom = m_limitBottom;
}

void CWindow::SetResizable(bool resizable, int32_t minWidth, int32_t minHeight, int32_t maxWidth,
                           int32_t maxHeight, int32_t band) {
  minWidth = HoldScreenCoordinate(minWidth), minHeight = HoldScreenCoordinate(minHeight);
  maxWidth = HoldScreenCoordinate(maxWidth), maxHeight = HoldScreenCoordinate(maxHeight);
  band = HoldScreenCoordinate(band);
  m_resizable = resizable;
  // The minimums are settled first because the maximums are measured against them: minimum 100
  // with maximum 50 stores a maximum of 100. A maximum below 1 is stored as 0 and is not raised to
  // the minimum.
  m_minWidth = minWidth < 2 ? 1 : minWidth;
  m_minHeight = minHeight < 2 ? 1 : minHeight;
  m_maxWidth = maxWidth < 1 ? 0 : std::max(maxWidth, m_minWidth);
  m_maxHeight = maxHeight < 1 ? 0 : std::max(maxHeight, m_minHeight);
  m_borderBand = band < 2 ? 1 : band;
}

void CWindow::SetClippingMaskRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  left = HoldScreenCoordinate(left), top = HoldScreenCoordinate(top);
  right = HoldScreenCoordinate(right), bottom = HoldScreenCoordinate(bottom);
  m_clipLeft = left, m_clipTop = top;
  // A right edge left of the left edge collapses to an empty width: left 50 and right 20 give 50
  // to 50. The rectangle is never inverted.
  m_clipRight = std::max(left, right);
  m_clipBottom = std::max(top, bottom);
  m_clipMaskActive = true;
}

// Every number of a window's geometry lies within the interface's bound, its rectangle's edges too,
// however deep the window is nested: whatever the toolkit sums of them stays far inside 32 bits.
void CWindow::UpdateRect() {
  // Alignment 1 centres and adds the offset; 2 measures back from the parent's far edge to this
  // window's near edge. With parent height 600, own height 100 and m_y 10, centring gives 10 + 250
  // = 260 and alternative 2 gives 590. To fit inside under 2, m_y must therefore cover the
  // window's own height as well.
  const CWindow* p = m_parent;
  int64_t top = m_y;
  if (p) {
    if (m_verticalAlign == 1)
      top = m_y + (int64_t(p->m_height) - m_height) / 2;
    else if (m_verticalAlign == 2)
      top = int64_t(p->m_height) - m_y;
    top += p->m_top;
  }
  m_top = HoldScreenCoordinate(top);
  m_bottom = HoldScreenCoordinate(int64_t(m_top) + m_height);
  int64_t left = m_x;
  if (p) {
    // Each width is halved before subtracting, unlike the vertical case: parent 100 and own 51
    // give 50 - 25 = 25, where (100 - 51) / 2 would give 24.
    if (m_horizontalAlign == 1)
      left = m_x + (int64_t(p->m_width / 2) - m_width / 2);
    else if (m_horizontalAlign == 2)
      left = std::abs(int64_t(p->m_width)) - m_x;
    left += p->m_left;
  }
  m_left = HoldScreenCoordinate(left);
  m_right = HoldScreenCoordinate(int64_t(m_left) + m_width);
  // The children read this window's edges and size, so those must be final before the descent.
  // OnChangePosition comes last, when the whole subtree is in place.
  for (size_t i = 0; i < m_children.size(); ++i) m_children[i]->UpdateRect();
  OnChangePosition();
}

// Leaves m_x, m_y and the children as they are; a later UpdateRect on this window computes the
// rectangle from m_x and m_y again.
void CWindow::SetRectFields(int32_t left, int32_t top) {
  m_left = HoldScreenCoordinate(left), m_top = HoldScreenCoordinate(top);
  m_right = HoldScreenCoordinate(int64_t(m_left) + m_width);
  m_bottom = HoldScreenCoordinate(int64_t(m_top) + m_height);
}

void CWindow::KeepInsideParent() {
  const CWindow* p = m_parent;
  if (!p || m_width <= 0 || m_height <= 0 || p->m_width <= 0 || p->m_height <= 0) return;
  int32_t newLeft = p->m_left;
  // A window as wide as its parent or wider, or one starting left of it, goes to the parent's left
  // edge; one hanging over the right edge is pulled back. With a parent from 0 to 800, a window
  // 200 wide at 700 ends at 900 and moves to 600. The vertical axis works the same way.
  if (m_width < p->m_width && m_left >= p->m_left) newLeft = m_right > p->m_right ? p->m_right - m_width : m_left;
  int32_t newTop = p->m_top;
  if (m_height < p->m_height && m_top >= p->m_top) newTop = m_bottom > p->m_bottom ? p->m_bottom - m_height : m_top;
  const int32_t dx = newLeft - m_left, dy = newTop - m_top;
  if (dx == 0 && dy == 0) return;
  // Under alignment 2 the offset grows towards the near edge, so the shift changes sign. In a
  // parent 800 wide, m_x = 100 puts the window at 700; moving by -100 makes m_x 200 and the window
  // lands at 600.
  SetPosition(m_horizontalAlign == 2 ? m_x - dx : m_x + dx, m_verticalAlign == 2 ? m_y - dy : m_y + dy);
}

void CWindow::KeepChildrenInside() {
  for (size_t i = 0; i < m_children.size(); ++i) {
    CWindow* c = m_children[i];
    // Only shown children overlapping this window are corrected. One lying fully outside, or
    // merely touching an edge, stays where it is.
    if (c->m_shown && c->m_right > m_left && c->m_left < m_right && c->m_bottom > m_top && c->m_top < m_bottom)
      c->KeepInsideParent();
  }
}

void CWindow::LayoutGridOver(const std::vector<CWindow*>& items, int32_t columns, int32_t gapX, int32_t gapY,
                             int32_t originX, int32_t originY, int32_t cellWidth, int32_t cellHeight,
                             int32_t marginX, int32_t marginY) {
  if (columns <= 0) return;
  // A cell size of zero or less asks for measuring: the first item with a positive width supplies
  // it, and later items do not change it. Height is measured separately in the same way.
  for (const CWindow* w : items)
    if (cellWidth <= 0 && w->m_width > cellWidth) cellWidth = w->m_width;
  for (const CWindow* w : items)
    if (cellHeight <= 0 && w->m_height > cellHeight) cellHeight = w->m_height;
  if (cellWidth <= 0 || cellHeight <= 0) return;
  marginX = std::max(marginX, 0);
  marginY = std::max(marginY, 0);
  // Summed wide: the numbers are the scripts', a place past the bound stops there.
  const int64_t stepX = 2 * int64_t(marginX) + gapX + cellWidth,
                stepY = 2 * int64_t(marginY) + gapY + cellHeight;
  // Items fill row by row. With 3 columns, margin 2, gap 4 and cell width 32 the step is 4 + 4 +
  // 32 = 40; item 4 falls in column 1, row 1, so its x is the origin + 2 + 40.
  for (size_t n = 0; n < items.size(); ++n) {
    const int64_t column = int64_t(n % size_t(columns)), row = int64_t(n / size_t(columns));
    items[n]->SetPosition(HoldScreenCoordinate(int64_t(originX) + marginX + stepX * column),
                          HoldScreenCoordinate(int64_t(originY) + marginY + stepY * row));
  }
}

void CWindow::LayoutGrid(int32_t columns, int32_t gapX, int32_t gapY, int32_t originX, int32_t originY,
                         int32_t cellWidth, int32_t cellHeight, int32_t marginX, int32_t marginY) {
  // A copy keeps the order and count fixed even if an OnChangePosition override changes the child
  // list during placement.
  const std::vector<CWindow*> children = m_children;
  LayoutGridOver(children, columns, gapX, gapY, originX, originY, cellWidth, cellHeight, marginX, marginY);
}

int32_t CWindow::ReanchorOffset(int32_t offset, int32_t size, int32_t oldSpan, int32_t newSpan) {
  const int32_t oldFree = std::max(0, oldSpan - size), newFree = std::max(0, newSpan - size);
  if (oldFree == 0 || newFree == 0) return 0;
  const int32_t o = std::max(0, std::min(offset, oldFree));
  // Finds which anchor the window was nearest to: left edge, centre or right edge. The distances
  // are doubled so that the centre needs no halves. For size 100 and a span growing from 500 to
  // 700 the free space goes from 400 to 600: offset 30 stays 30, 210 keeps its 10 past the centre
  // and becomes 310, and 380 keeps its 20 from the right and becomes 580.
  const int32_t toLeft = 2 * o, toCentre = std::abs(2 * o - oldFree), toRight = 2 * (oldFree - o);
  int32_t result;
  if (toLeft <= toCentre && toLeft <= toRight) result = o;
  else if (toRight > toCentre) result = (newFree + 2 * o - oldFree) / 2;
  else result = o - oldFree + newFree;
  return std::clamp(result, 0, newFree);
}

void CWindow::RepositionChildren(int32_t oldWidth, int32_t oldHeight, int32_t newWidth, int32_t newHeight) {
  if (oldWidth <= 0 || oldHeight <= 0 || newWidth <= 0 || newHeight <= 0) return;
  // Overlap is judged against the old size laid from the current top left corner, using the
  // rectangles the children have at this moment.
  const int32_t L = m_left, T = m_top;
  for (size_t i = 0; i < m_children.size(); ++i) {
    CWindow* c = m_children[i];
    if (c->m_width <= 0 || c->m_height <= 0) continue;
    if (c->m_right > L && c->m_left < L + oldWidth && c->m_bottom > T && c->m_top < T + oldHeight) {
      // Overlapping children that are not windows, or that reach the old size in either direction,
      // are left alone. On an aligned axis the offset is kept, since UpdateRect already follows
      // the parent's size there.
      if (!c->IsWindow() || c->m_width >= oldWidth || c->m_height >= oldHeight) continue;
      const int32_t x = c->m_horizontalAlign == 0 ? ReanchorOffset(c->m_left - L, c->m_width, oldWidth, newWidth) : c->m_x;
      const int32_t y = c->m_verticalAlign == 0 ? ReanchorOffset(c->m_top - T, c->m_height, oldHeight, newHeight) : c->m_y;
      c->SetPosition(x, y);
    } else {
      // Children beyond the right or bottom edge move along with it: growing from 300 to 400 turns
      // m_x 310 into 410. Both offsets are worked out before SetSize, which recomputes the
      // rectangle tested here.
      const int32_t x = c->m_left >= L + oldWidth ? c->m_x - oldWidth + newWidth : c->m_x;
      const int32_t y = c->m_top >= T + oldHeight ? c->m_y - oldHeight + newHeight : c->m_y;
      // An outside child spanning the old width but not the old height takes the new width, and
      // the other way round. One that spans both keeps its size.
      if (c->m_width >= oldWidth && c->m_height < oldHeight) c->SetSize(newWidth, c->m_height);
      else if (c->m_width < oldWidth && c->m_height >= oldHeight) c->SetSize(c->m_width, newHeight);
      c->SetPosition(x, y);
    }
  }
}

void CWindow::Update() {
  if (!m_shown) return;
  if (!m_pendingRemovals.empty()) {
    for (CWindow* child : m_pendingRemovals) std::erase(m_children, child);
    m_pendingRemovals.clear();
  }
  // Runs before the updating flag is set by this walk, so a child removed in the window's own
  // update callback normally leaves the list at once.
  OnUpdate();
  // A window may be cleared by its own callback; its child list is then empty.
  const bool outer = !m_updatingChildren;
  m_updatingChildren = true;
  for (size_t i = 0; i < m_children.size(); ++i) m_children[i]->Update();
  if (outer) {
    m_updatingChildren = false;
    // Children removed during the walk leave the list now, so a freed window is never listed.
    for (CWindow* child : m_pendingRemovals) std::erase(m_children, child);
    m_pendingRemovals.clear();
  }
}

void CWindow::RenderTree() {
  if (!m_shown) return;
  const bool outline = CWindowManager::Instance().IsOutlineFlag();
  if (!m_clipMaskActive) {
    OnRender();
    if (outline) DrawOutline(0xFFFFFFFF);
  }
  // Without a mask the window has already drawn itself, so FLAG_CLIP cuts only its children. With
  // a mask, the window and its children are both cut, and the mask replaces the window's
  // rectangle.
  if (IsFlag(FLAG_CLIP) || m_clipMaskActive) {
    quorvan::bgfx_ui::UIRect rect{m_left, m_top, m_right, m_bottom};
    if (m_clipMaskActive) rect = {m_clipLeft, m_clipTop, m_clipRight, m_clipBottom};
    const quorvan::bgfx_ui::UIClipState previous = quorvan::bgfx_ui::PushClipRect(rect);
    if (m_clipMaskActive) {
      OnRender();
      if (outline) DrawOutline(0xFFFFFFFF);
    }
    for (size_t i = 0; i < m_children.size(); ++i) m_children[i]->RenderTree();
    // Restores the state from before the push; otherwise siblings drawn next would still be cut to
    // this rectangle.
    quorvan::bgfx_ui::SetClipRect(previous);
  } else {
    for (size_t i = 0; i < m_children.size(); ++i) m_children[i]->RenderTree();
  }
}

void CWindow::SubmitShape(const float* xy, uint32_t count, int32_t kind, uint32_t color) {
  // The buffer holds eight vertices, the number DrawOutline needs, so count must not exceed 8. xy
  // holds count pairs of x and y.
  quorvan::bgfx_ui::UIVertex vertices[8];
  for (uint32_t i = 0; i < count; ++i) vertices[i] = {xy[2 * i], xy[2 * i + 1], 0.0f, color, 0.0f, 0.0f};
  quorvan::bgfx_ui::SubmitVertices(vertices, count, kind, quorvan::bgfx_ui::TextureSlot{}, 0, 0);
}

void CWindow::DrawOutline(uint32_t color) const {
  const float l = float(m_left), t = float(m_top), r = float(m_right), b = float(m_bottom);
  // The points pair up into four separate segments: top, left, right and bottom. The bottom one
  // ends one unit further right, at r + 1.
  const float xy[16] = {l, t, r, t, l, t, l, b, r, t, r, b, l, b, r + 1, b};
  SubmitShape(xy, 8, quorvan::bgfx_ui::UI_PRIMITIVE_LINES, color);
}

void CBar::OnRender() {
  const float l = float(m_left), t = float(m_top), r = float(m_right), b = float(m_bottom);
  // A strip needs this zigzag order: its two triangles share the diagonal from bottom left to top
  // right. Listing the corners in a circle would not fill the rectangle.
  const float xy[8] = {l, t, l, b, r, t, r, b};
  SubmitShape(xy, 4, quorvan::bgfx_ui::UI_PRIMITIVE_STRIP, m_color);
}

void CBox::OnRender() { DrawOutline(m_color); }

// Runs from the rectangle's top left to its bottom right, so width 0 gives a vertical line and
// height 0 a horizontal one.
void CLine::OnRender() {
  const float xy[4] = {float(m_left), float(m_top), float(m_right), float(m_bottom)};
  SubmitShape(xy, 2, quorvan::bgfx_ui::UI_PRIMITIVE_LINES, m_color);
}

// Picking and offering walk the lists by index and re-check the bounds after every callback: a script
// may detach or destroy windows while the walk is under way (destroyed windows stay allocated until the
// next frame, so the pointers in hand stay valid).
CWindow* CWindow::PickWindow(int32_t x, int32_t y) {
  // Goes from the topmost child down and returns the deepest match. A child is entered when hit,
  // but also when it ignores its size or has a negative width. FLAG_NOT_PICK rules out only the
  // window itself: its children can still be picked, and if none is, the search goes on with the
  // siblings behind it.
  for (size_t i = m_children.size(); i-- > 0;) {
    CWindow* c = m_children[i];
    if (c->m_shown && (c->IsFlag(FLAG_IGNORE_SIZE) || c->IsIn(x, y) || c->m_width < 0))
      if (CWindow* picked = c->PickWindow(x, y)) return picked;
  }
  return IsFlag(FLAG_NOT_PICK) ? nullptr : this;
}

// Looks at direct children only. Unlike in PickWindow, FLAG_NOT_PICK passes over the child
// together with everything inside it.
CWindow* CWindow::FindTopLevelChildAt(int32_t x, int32_t y) {
  for (size_t i = m_children.size(); i-- > 0;) {
    CWindow* c = m_children[i];
    if (c->m_shown && c->IsIn(x, y) && !c->IsFlag(FLAG_NOT_PICK)) return c;
  }
  return nullptr;
}

// The window is asked before its children, and the one that handled the key is returned, or null
// if none did.
CWindow* CWindow::OfferKeyDown(int32_t key) {
  if (OnKeyDown(key)) return this;
  for (size_t i = m_children.size(); i-- > 0;) {
    // If a callback shrinks the list from 5 entries to 2 while i is 4, the indexes 3 and 2 are
    // passed over until i is valid again.
    if (i >= m_children.size()) continue;
    CWindow* c = m_children[i];
    if (c->m_shown)
      if (CWindow* w = c->OfferKeyDown(key)) return w;
  }
  return nullptr;
}

bool CWindow::OfferKeyUp(int32_t key) {
  if (OnKeyUp(key)) return true;
  for (size_t i = m_children.size(); i-- > 0;) {
    if (i >= m_children.size()) continue;
    CWindow* c = m_children[i];
    if (c->m_shown && c->OfferKeyUp(key)) return true;
  }
  return false;
}

// Children come before the window itself, the reverse of OfferKeyDown, so the innermost window on
// top gets the key first.
bool CWindow::OfferEscapeKey() {
  for (size_t i = m_children.size(); i-- > 0;) {
    if (i >= m_children.size()) continue;
    CWindow* c = m_children[i];
    if (c->m_shown && c->OfferEscapeKey()) return true;
  }
  return OnPressEscapeKey();
}

bool CWindow::OfferExitKey() {
  for (size_t i = m_children.size(); i-- > 0;) {
    if (i >= m_children.size()) continue;
    CWindow* c = m_children[i];
    // The descent enters hidden children too, but the callback is raised only on shown ones. The
    // window on which the walk starts is never asked itself.
    if (c->OfferExitKey()) return true;
    if (c->m_shown && c->OnPressExitKey()) return true;
  }
  return false;
}

namespace {
template <typename Own>
bool OfferIME(CWindow* window, Own own, bool (CWindow::*offer)()) {
  // IsRendering checks the ancestors as well, so a hidden child turns the offer down by itself and
  // the loop needs no shown test. The member pointer leads back to the public method, which
  // repeats these steps one level down.
  if (!window->IsRendering()) return false;
  if (own(window)) return true;
  const std::vector<CWindow*>& children = window->GetChildren();
  for (size_t i = children.size(); i-- > 0;) {
    if (i >= children.size()) continue;
    if ((children[i]->*offer)()) return true;
  }
  return false;
}
}  // namespace

// Written out separately because it carries a key, while the shared helper only takes offers
// without arguments.
bool CWindow::OfferIMEKeyDown(int32_t key) {
  if (!IsRendering()) return false;
  if (OnIMEKeyDown(key)) return true;
  for (size_t i = m_children.size(); i-- > 0;) {
    if (i >= m_children.size()) continue;
    if (m_children[i]->OfferIMEKeyDown(key)) return true;
  }
  return false;
}
bool CWindow::OfferIMEReturn() {
  return OfferIME(this, [](CWindow* w) { return w->OnIMEReturn(); }, &CWindow::OfferIMEReturn);
}
bool CWindow::OfferIMETab() {
  return OfferIME(this, [](CWindow* w) { return w->OnIMETab(); }, &CWindow::OfferIMETab);
}

// Callbacks. The handler is held for the length of the call: the script may destroy the window, which
// drops the window's own reference. From "Destroy" on, nothing reaches the handler, not even the focus
// and mouse-over losses the destruction itself causes.
void CWindow::Raise(const char* name, PyObject* args) {
  PyObject* handler = m_destroyed ? nullptr : m_handler;
  // Raise takes over the args reference, so callers can pass a fresh tuple straight in; with no
  // handler to receive it, it is released here.
  if (!handler) {
    Py_XDECREF(args);
    return;
  }
  if (!args) args = CWindowManager::Instance().SharedEmptyTuple();
  Py_INCREF(handler);
  PyCallMethodNoResult(handler, name, args);
  Py_DECREF(handler);
}

bool CWindow::RaiseHandled(const char* name, PyObject* args) {
  PyObject* handler = m_destroyed ? nullptr : m_handler;
  if (!handler) {
    Py_XDECREF(args);
    return false;
  }
  if (!args) args = CWindowManager::Instance().SharedEmptyTuple();
  Py_INCREF(handler);
  int32_t value = 0;
  const bool ok = PyCallMethodInt(handler, name, args, &value);
  Py_DECREF(handler);
  // A call that fails counts as not handled, so the offer goes on to the next window.
  return ok && value != 0;
}

void CWindow::OnRender() {
  if (m_handler && m_shown) Raise("OnRender");
}
void CWindow::OnUpdate() {
  // Bypasses Raise in order to use the manager's ready-made name object, so the destroyed check
  // and the hold on the handler are repeated here.
  if (!m_handler || !m_shown || m_destroyed) return;
  PyObject* handler = m_handler;
  Py_INCREF(handler);
  CWindowManager& manager = CWindowManager::Instance();
  PyCallMethodByNameObjectNoResult(handler, manager.OnUpdateName(), manager.SharedEmptyTuple());
  Py_DECREF(handler);
}
void CWindow::OnSetFocus() { Raise("OnSetFocus"); }
void CWindow::OnKillFocus() { Raise("OnKillFocus"); }
void CWindow::OnMouseDrag(int32_t x, int32_t y) { Raise("OnMouseDrag", Py_BuildValue("(ii)", x, y)); }
void CWindow::OnMouseOverIn() { Raise("OnMouseOverIn"); }
void CWindow::OnMouseOverOut() { Raise("OnMouseOverOut"); }
void CWindow::OnDrop() { Raise("OnDrop"); }
void CWindow::OnTop() { Raise("OnTop"); }
void CWindow::OnIMEUpdate() { Raise("OnIMEUpdate"); }
void CWindow::OnMoveWindow(int32_t x, int32_t y) { Raise("OnMoveWindow", Py_BuildValue("(ii)", x, y)); }
void CWindow::OnResize(int32_t width, int32_t height) { Raise("OnResize", Py_BuildValue("(ii)", width, height)); }
void CWindow::OnResizeCursor(int32_t kind) { Raise("OnResizeCursor", Py_BuildValue("(i)", kind)); }
bool CWindow::OnIMETab() { return RaiseHandled("OnIMETab"); }
bool CWindow::OnIMEReturn() { return RaiseHandled("OnIMEReturn"); }
bool CWindow::OnIMEKeyDown(int32_t key) { return RaiseHandled("OnIMEKeyDown", Py_BuildValue("(i)", key)); }
bool CWindow::OnIMEChangeCodePage() { return RaiseHandled("OnIMEChangeCodePage"); }
bool CWindow::OnIMEOpenCandidateList() { return RaiseHandled("OnIMEOpenCandidateList"); }
bool CWindow::OnIMECloseCandidateList() { return RaiseHandled("OnIMECloseCandidateList"); }
bool CWindow::OnIMEOpenReadingWnd() { return RaiseHandled("OnIMEOpenReadingWnd"); }
bool CWindow::OnIMECloseReadingWnd() { return RaiseHandled("OnIMECloseReadingWnd"); }
bool CWindow::OnMouseLeftButtonDown() { return RaiseHandled("OnMouseLeftButtonDown"); }
// Reports the release as handled whatever the script returns, even without a handler, unlike the
// right and middle buttons.
bool CWindow::OnMouseLeftButtonUp() {
  Raise("OnMouseLeftButtonUp");
  return true;
}
bool CWindow::OnMouseLeftButtonDoubleClick() { return RaiseHandled("OnMouseLeftButtonDoubleClick"); }
bool CWindow::OnMouseRightButtonDown() { return RaiseHandled("OnMouseRightButtonDown"); }
bool CWindow::OnMouseRightButtonUp() { return RaiseHandled("OnMouseRightButtonUp"); }
bool CWindow::OnMouseRightButtonDoubleClick() { return RaiseHandled("OnMouseRightButtonDoubleClick"); }
bool CWindow::OnMouseMiddleButtonDown() { return RaiseHandled("OnMouseMiddleButtonDown"); }
bool CWindow::OnMouseMiddleButtonUp() { return RaiseHandled("OnMouseMiddleButtonUp"); }
bool CWindow::OnMouseWheelScroll(int32_t delta) {
  // Only the low 16 bits count, read as signed: 120 gives "UP", while 65416 becomes -120 and gives
  // "DOWN". Zero also gives "DOWN".
  return RaiseHandled("OnMouseWheelScroll", Py_BuildValue("(s)", int16_t(delta) > 0 ? "UP" : "DOWN"));
}
bool CWindow::OnKeyDown(int32_t key) { return RaiseHandled("OnKeyDown", Py_BuildValue("(i)", key)); }
bool CWindow::OnKeyUp(int32_t key) { return RaiseHandled("OnKeyUp", Py_BuildValue("(i)", key)); }
bool CWindow::OnPressEscapeKey() { return RaiseHandled("OnPressEscapeKey"); }
bool CWindow::OnPressExitKey() { return RaiseHandled("OnPressExitKey"); }

}  // namespace UI
