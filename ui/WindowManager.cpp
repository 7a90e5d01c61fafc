/*
 * Keeps the tree of UI windows and routes mouse, key and input method events into it. Windows are
 * made here, registered under a numeric handle and hung below a fixed layer. Destroying one
 * unlinks and queues it; the memory goes in the next DestroyPendingWindows, which ProcessFrame
 * runs first, so dispatch code can still ask a window whether its own callback destroyed it. The
 * raw pointers for focus, hover, capture and locks are shared by the dispatch methods and purged
 * through ClearWindowReferences. Pointer positions are scaled from client pixels to layout units,
 * so both sizes must be set before mouse input means anything.
 */
#include "ui/WindowManager.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/ErrorLog.h"
#include "core/PythonUtils.h"
#include "core/SafeNumbers.h"
#include "ui/Button.h"
#include "ui/ImageBox.h"
#include "ui/QuorvanWidgets.h"
#include "ui/ShapeWindows.h"
#include "ui/SlotWindow.h"
#include "ui/TextInstance.h"
#include "ui/TextLine.h"

namespace UI {

namespace {

// Order matters: the constructor adds the layers in this sequence and FindWindowAt searches them
// from the last to the first, so a tooltip is met before a window of the layers named ahead of it.
const char* const kLayerNames[] = {"GAME", "UI_BOTTOM", "UI", "TOP_MOST", "CURTAIN", "TOOLTIP"};

// Climbs the parent links from the candidate. A window counts as part of its own subtree, and a
// null candidate or root gives false.
bool InSubtree(CWindow* candidate, CWindow* root) {
  for (CWindow* w = candidate; w; w = w->GetParent())
    if (w == root) return true;
  return false;
}

}  // namespace

// Root and layers get no handle and never enter m_windows. Scripts therefore cannot reach them
// through FindWindowByHandle, and the destructor has to delete them separately.
CWindowManager::CWindowManager() {
  m_root = new CWindow(nullptr);
  m_root->SetName("root");
  m_root->Show();
  for (const char* name : kLayerNames) {
    CWindow* layer = new CLayer(nullptr);
    layer->SetName(name);
    layer->Show();
    m_layerMap.emplace(name, layer);
    m_root->AddChild(layer);
    m_layers.push_back(layer);
  }
  // The Python interpreter must already be running here, and still be running when the destructor
  // releases these objects.
  m_emptyTuple = PyTuple_New(0);
  m_onUpdateName = PyUnicode_InternFromString("OnUpdate");
}

CWindowManager::~CWindowManager() {
  DestroyPendingWindows();
  // Windows the scripts never destroyed are freed here too, children and parents alike: no window
  // touches another while it is deleted.
  std::unordered_map<uint64_t, CWindow*> remaining;
  // The map is emptied before the first delete, so a lookup by handle made during a window's
  // destructor finds nothing and the loop walks a container nobody else changes.
  remaining.swap(m_windows);
  for (auto& [handle, window] : remaining) delete window;
  Py_CLEAR(m_onUpdateName);
  Py_CLEAR(m_emptyTuple);
  Py_CLEAR(m_mouseHandler);
  for (CWindow* layer : m_layers) delete layer;
  m_layers.clear();
  m_layerMap.clear();
  m_keyReceivers.clear();
  delete m_root;
}

// Hands out a new reference to the one shared tuple; the reference belongs to the caller, while
// the manager keeps its own until destruction.
PyObject* CWindowManager::SharedEmptyTuple() {
  Py_INCREF(m_emptyTuple);
  return m_emptyTuple;
}

CWindow* CWindowManager::GetLayer(const std::string& name) const {
  auto it = m_layerMap.find(name);
  return it == m_layerMap.end() ? nullptr : it->second;
}

// Creates the window and registers it in m_windows, which owns it from then on. An unknown type
// returns null with a Python ValueError set, and the caller must pass that error on. The new
// window has no parent yet.
CWindow* CWindowManager::NewWindowOfType(PyObject* handler, int32_t type) {
  CWindow* window = nullptr;
  switch (type) {
    case WINDOW_TYPE_WINDOW: window = new CWindow(handler); break;
    case WINDOW_TYPE_BOX: window = new CBox(handler); break;
    case WINDOW_TYPE_BAR: window = new CBar(handler); break;
    case WINDOW_TYPE_LINE: window = new CLine(handler); break;
    case WINDOW_TYPE_SLOT: window = new CSlotWindow(handler); break;
    case WINDOW_TYPE_GRID_SLOT: window = new CGridSlotWindow(handler); break;
    case WINDOW_TYPE_TEXTLINE: window = new CTextLine(handler); break;
    case WINDOW_TYPE_MARKBOX: window = new CMarkBox(handler); break;
    case WINDOW_TYPE_IMAGEBOX: window = new CImageBox(handler); break;
    case WINDOW_TYPE_EXPANDED_IMAGEBOX: window = new CExpandedImageBox(handler); break;
    case WINDOW_TYPE_ANI_IMAGEBOX: window = new CAniImageBox(handler); break;
    case WINDOW_TYPE_BUTTON: window = new CButton(handler); break;
    case WINDOW_TYPE_RADIOBUTTON: window = new CRadioButton(handler); break;
    case WINDOW_TYPE_TOGGLEBUTTON: window = new CToggleButton(handler); break;
    case WINDOW_TYPE_DRAGBUTTON: window = new CDragButton(handler); break;
    case WINDOW_TYPE_BAR3D: window = new CBar3D(handler); break;
    case WINDOW_TYPE_NUMBERLINE: window = new CNumberLine(handler); break;
    case WINDOW_TYPE_QUORVAN_BUTTON: window = new CQuorvanButton(handler); break;
    case WINDOW_TYPE_QUORVAN_TOOLTIP: window = new CQuorvanToolTip(handler); break;
    case WINDOW_TYPE_QUORVAN_CHECKBOX: window = new CQuorvanCheckBox(handler); break;
    case WINDOW_TYPE_QUORVAN_RADIOBUTTON: window = new CQuorvanRadioButton(handler); break;
    case WINDOW_TYPE_QUORVAN_SLIDER: window = new CQuorvanSlider(handler); break;
    case WINDOW_TYPE_QUORVAN_PANEL: window = new CQuorvanPanel(handler); break;
    case WINDOW_TYPE_QUORVAN_CHEVRON: window = new CQuorvanChevron(handler); break;
    case WINDOW_TYPE_MOVE_TEXTLINE: window = new CMoveTextLine(handler); break;
    case WINDOW_TYPE_MOVE_IMAGEBOX: window = new CMoveImageBox(handler); break;
    case WINDOW_TYPE_CIRCLE: window = new CCircle(handler); break;
    default: break;
  }
  if (!window) {
    PyErr_SetString(PyExc_ValueError, "Unknown window type");
    return nullptr;
  }
  // Handles count upwards and are not reused, so a script holding the handle of a deleted window
  // gets a failed lookup instead of some newer window.
  const uint64_t handle = m_nextHandle++;
  window->SetHandle(handle);
  m_windows.emplace(handle, window);
  return window;
}

// The layer is looked up before anything is created: a wrong name would otherwise leave a
// registered window without a parent.
CWindow* CWindowManager::CreateAndAttachWindow(PyObject* handler, int32_t type, const std::string& layer) {
  CWindow* layerWindow = GetLayer(layer);
  if (!layerWindow) {
    PyErr_SetString(PyExc_ValueError, "Unknown window layer");
    return nullptr;
  }
  CWindow* window = NewWindowOfType(handler, type);
  if (window) layerWindow->AddChild(window);
  return window;
}

// A window queued for deletion stays in the map until it is freed, so the destroyed mark is
// checked as well and such a window already counts as missing.
CWindow* CWindowManager::FindWindowByHandle(uint64_t handle) const {
  auto it = m_windows.find(handle);
  return it == m_windows.end() || it->second->IsDestroyed() ? nullptr : it->second;
}

// First half of destruction: the window leaves the tree and the shared pointers, but its memory
// stays until DestroyPendingWindows. Marking it first makes a second call, for instance from a
// callback raised below, return at once instead of queueing it twice.
void CWindowManager::QueueWindowDeletion(CWindow* window) {
  if (!window || window->IsDestroyed()) return;
  window->MarkDestroyed();
  ClearWindowReferences(window);
  if (CWindow* parent = window->GetParent()) parent->DeleteChild(window);
  window->Clear();
  m_destroyQueue.push_back(window);
}

void CWindowManager::DestroyPendingWindows() {
  // A destructor may queue further windows; drain until nothing is left.
  while (!m_destroyQueue.empty()) {
    // The queue is swapped out before the loop, because a destructor that queues another window
    // would otherwise grow the vector being iterated.
    std::vector<CWindow*> batch;
    batch.swap(m_destroyQueue);
    for (CWindow* window : batch) {
      // Callbacks raised since the window was queued cannot have stored it (destroyed windows are never
      // referenced), but a former parent may still hold it as a pending removal or child.
      ClearWindowReferences(window);
      m_windows.erase(window->GetHandle());
      delete window;
    }
  }
}

void CWindowManager::DestroyWindowsAtShutdown() { DestroyPendingWindows(); }

// Deletion happens here, between frames, and not inside the event callbacks that asked for it.
// Update then walks a tree without the queued windows.
void CWindowManager::ProcessFrame() {
  DestroyPendingWindows();
  m_root->Update();
}

void CWindowManager::RenderTree() { m_root->RenderTree(); }

// Drops input state held by the window or by anything below it, since a hidden parent hides its
// children too. The lock window and its stack are left alone; those go in ClearWindowReferences.
void CWindowManager::NotifyHideWindow(CWindow* window) {
  if (!window) return;
  if (m_overWindow && InSubtree(m_overWindow, window)) {
    CWindow* over = m_overWindow;
    // The member is cleared before the callback, so a callback that hides another window or asks
    // for the hover window does not meet this one again. Focus and resize hover below follow the
    // same pattern.
    m_overWindow = nullptr;
    over->OnMouseOverOut();
  }
  if (m_focusWindow && InSubtree(m_focusWindow, window)) {
    CWindow* focus = m_focusWindow;
    m_focusWindow = nullptr;
    focus->OnKillFocus();
  }
  std::erase_if(m_focusHistory, [&](CWindow* w) { return InSubtree(w, window); });
  // Entries with a null receiver stay: they mark a key whose release must reach nobody. Removing a
  // real receiver lets DispatchKeyUp route that release afresh.
  std::erase_if(m_keyReceivers, [&](const auto& entry) { return entry.second && InSubtree(entry.second, window); });
  // Only the taker is forgotten. The press remains taken, so DispatchKeyDown still withholds it
  // from the other windows.
  for (auto& [key, press] : m_unpolledPresses)
    if (press.taker && InSubtree(press.taker, window)) press.taker = nullptr;
  if (m_leftButtonWindow && InSubtree(m_leftButtonWindow, window)) m_leftButtonWindow = nullptr;
  if (m_middleButtonWindow && InSubtree(m_middleButtonWindow, window)) m_middleButtonWindow = nullptr;
  if (m_rightButtonWindow && InSubtree(m_rightButtonWindow, window)) m_rightButtonWindow = nullptr;
  bool resetEdges = false;
  if (m_resizingWindow && InSubtree(m_resizingWindow, window)) m_resizingWindow = nullptr, resetEdges = true;
  if (m_resizeHoverWindow && InSubtree(m_resizeHoverWindow, window)) {
    CWindow* hover = m_resizeHoverWindow;
    m_resizeHoverWindow = nullptr;
    resetEdges = true;
    hover->OnResizeCursor(0);
  }
  if (resetEdges) m_resizeEdges = 0;
}

// Runs once when a window is queued and again just before it is deleted. The subtree pass comes
// first and raises callbacks; the exact comparisons after it catch whatever those callbacks
// pointed back at this window.
void CWindowManager::ClearWindowReferences(CWindow* window) {
  NotifyHideWindow(window);
  for (CWindow** ref : {&m_focusWindow, &m_overWindow, &m_resizingWindow, &m_leftButtonWindow,
                        &m_middleButtonWindow, &m_rightButtonWindow, &m_lockWindow})
    if (*ref == window) *ref = nullptr;
  if (m_resizeHoverWindow == window) {
    m_resizeHoverWindow = nullptr;
    m_resizeEdges = 0;
    window->OnResizeCursor(0);
  }
  std::erase(m_lockStack, window);
  std::erase(m_focusHistory, window);
  std::erase(m_pickAlways, window);
  std::erase_if(m_keyReceivers, [&](const auto& entry) { return entry.second == window; });
  for (auto& [key, press] : m_unpolledPresses)
    if (press.taker == window) press.taker = nullptr;
}

// Moves the focus and remembers the old holder in m_focusHistory, newest last. Null is accepted
// and leaves no focus. With A, B and C focused in turn the history is A, B; focusing A again makes
// it B, C.
void CWindowManager::SetFocus(CWindow* window) {
  window = Live(window);
  // The new holder leaves the history, so a window appears there once at most and KillFocus cannot
  // hand the focus back to the window that is losing it.
  std::erase(m_focusHistory, window);
  if (window == m_focusWindow) return;
  CWindow* old = m_focusWindow;
  if (old) m_focusHistory.push_back(old);
  m_focusWindow = window;
  if (old) old->OnKillFocus();
  // The callback may have destroyed the new focus window.
  if (Live(m_focusWindow) && m_focusWindow == window) window->OnSetFocus();
}

// Gives the focus back to the most recent entry of the history, or to nobody when it is empty. The
// window losing it is not remembered. The new holder is told only if the old one's callback
// neither moved the focus nor destroyed it.
void CWindowManager::KillFocus() {
  if (!m_focusWindow) return;
  CWindow* old = m_focusWindow;
  CWindow* next = nullptr;
  if (!m_focusHistory.empty()) {
    next = m_focusHistory.back();
    m_focusHistory.pop_back();
  }
  m_focusWindow = next;
  old->OnKillFocus();
  if (next && m_focusWindow == next && Live(next)) next->OnSetFocus();
}

// Makes one window receive the input exclusively. The focus window is told it lost the focus but
// stays in m_focusWindow, so that UnlockWindow can return it.
void CWindowManager::LockWindow(CWindow* window) {
  window = Live(window);
  if (!window) return;
  if (m_focusWindow) m_focusWindow->OnKillFocus();
  // The focus callback just run may have destroyed the window about to be locked.
  if (!Live(window)) return;
  // Locking a window that waits in the stack moves it to the top instead of listing it twice. Lock
  // A, then B, then A again: the stack holds B, and the next unlock returns the lock to B.
  std::erase(m_lockStack, window);
  if (m_lockWindow && m_lockWindow != window) m_lockStack.push_back(m_lockWindow);
  m_lockWindow = window;
}

// Falls back to the previous lock if there is one. The focus window gets its focus callback only
// when the last lock ends.
void CWindowManager::UnlockWindow() {
  if (!m_lockWindow) return;
  if (!m_lockStack.empty()) {
    m_lockWindow = m_lockStack.back();
    m_lockStack.pop_back();
    return;
  }
  m_lockWindow = nullptr;
  if (m_focusWindow) m_focusWindow->OnSetFocus();
}

void CWindowManager::SetTop(CWindow* window) {
  if (window && window->GetParent()) window->GetParent()->SetTop(window);
}

// Moves a window with everything below it under another parent. UpdateRect comes last because the
// screen rectangle depends on the new parent. Null arguments and an unchanged parent do nothing.
void CWindowManager::SetParent(CWindow* window, CWindow* parent) {
  if (!window || !parent || window->GetParent() == parent) return;
  // A window may not become its own ancestor: the tree would turn into a cycle.
  if (InSubtree(parent, window)) return;
  if (CWindow* old = window->GetParent()) old->DeleteChild(window);
  parent->AddChild(window);
  window->UpdateRect();
}

// FindWindowAt tests these in the order they were registered, ahead of all layers, so the earliest
// one wins where two overlap.
void CWindowManager::SetPickAlways(CWindow* window) {
  if (Live(window)) m_pickAlways.push_back(window);
}

// Starts carrying an icon with the pointer. Its width and height are kept in eight bits, so they
// must lie within 0 to 255.
void CWindowManager::AttachIcon(int32_t type, int32_t itemIndex, int32_t slotNumber, int32_t width,
                                int32_t height) {
  m_attachedType = type, m_attachedItemIndex = itemIndex, m_attachedSlotNumber = slotNumber;
  m_attachedWidth = static_cast<uint8_t>(width), m_attachedHeight = static_cast<uint8_t>(height);
  m_attaching = true;
}

void CWindowManager::DeattachObject() {
  m_attaching = false;
  if (m_mouseHandler) {
    PyObject* handler = m_mouseHandler;
    // The script may replace the mouse handler from inside the call, which releases the manager's
    // reference; this extra one keeps the object alive until the call returns.
    Py_INCREF(handler);
    PyCallMethodNoResult(handler, "DeattachObject", SharedEmptyTuple());
    Py_DECREF(handler);
  }
}

void CWindowManager::SetMouseHandler(PyObject* handler) {
  // The new reference is taken before the old one is released, so setting the same handler again
  // cannot free it. Null removes the handler.
  Py_XINCREF(handler);
  Py_XSETREF(m_mouseHandler, handler);
}

// A size that is not positive is ignored and the last good one kept, because StoreMousePosition
// and GetAspect divide by these values.
void CWindowManager::StoreScreenResolution(int32_t width, int32_t height) {
  if (width > 0 && height > 0) m_clientWidth = width, m_clientHeight = height;
}

// Converts client pixels to layout units, rounding towards zero. With a layout 1024 wide in a
// client area 2048 wide, x = 500 becomes 250. The product is taken in 64 bits so that it cannot
// overflow before the division.
void CWindowManager::StoreMousePosition(int32_t x, int32_t y) {
  if (m_clientWidth == 0 || m_clientHeight == 0) return;
  m_mouseX = static_cast<int32_t>(int64_t(x) * m_layoutWidth / m_clientWidth);
  m_mouseY = static_cast<int32_t>(int64_t(y) * m_layoutHeight / m_clientHeight);
}

// Applies a new layout size to the layers. Children are repositioned only when an earlier size
// existed and differs, so the first call merely sizes the layers.
void CWindowManager::SetScreenSize(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return;
  width = HoldScreenCoordinate(width), height = HoldScreenCoordinate(height);
  const int32_t oldWidth = m_layoutWidth, oldHeight = m_layoutHeight;
  const bool changed = oldWidth > 0 && oldHeight > 0 && (oldWidth != width || oldHeight != height);
  if (changed) {
    // Grab offsets and resize rectangles were taken in the old layout and would make a captured
    // window jump, so captures and hover end before the size changes.
    ResetMouseCapture();
    if (CWindow* over = m_overWindow) {
      m_overWindow = nullptr;
      over->OnMouseOverOut();
    }
  }
  m_layoutWidth = width, m_layoutHeight = height;
  // For each layer the order is reposition, resize, then pull children inside, the last step
  // needing the new size. Tooltips are kept inside without being repositioned; GAME and CURTAIN
  // are only resized.
  for (auto& [name, layer] : m_layerMap) {
    const bool anchored = name == "UI_BOTTOM" || name == "UI" || name == "TOP_MOST";
    if (changed && anchored) layer->RepositionChildren(oldWidth, oldHeight, width, height);
    layer->SetSize(width, height);
    if (anchored || name == "TOOLTIP") layer->KeepChildrenInside();
  }
}

// The height is reported as at least 1, while the width may still be 0 before the first
// SetScreenSize.
void CWindowManager::GetLayoutSize(int32_t* width, int32_t* height) const {
  *width = m_layoutWidth;
  *height = std::max(m_layoutHeight, 1);
}

float CWindowManager::GetAspect() const {
  // Before the first client size the camera gets a square aspect rather than a division by zero.
  if (m_clientHeight == 0) return 1.0f;
  return float(m_clientWidth) / float(m_clientHeight);
}

// Adds the horizontal and vertical distance from the last left press. Pressed at (100, 100), the
// pointer at (106, 104) gives 6 + 4 = 10 and counts as dragging.
bool CWindowManager::IsDragging() const {
  return std::abs(m_mouseX - m_pressX) + std::abs(m_mouseY - m_pressY) >= 10;
}

// Time in nanoseconds. A clock set in m_clock must use the same unit, since the release deadline
// is computed from it.
int64_t CWindowManager::Now() const {
  if (m_clock) return m_clock();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The next left release is swallowed if it comes within half a second (500000000 ns). After that
// the flag has no effect beyond being cleared.
void CWindowManager::OnceIgnoreMouseLeftButtonUpEvent() {
  m_ignoreLeftRelease = true;
  m_ignoreDeadline = Now() + 500000000;
}

// Places a box inside a container by anchor name. A 100x40 box at bottom_right of 800x600 with
// offsets 10 and 5 lands at x = 700 - 10 = 690, y = 560 - 5 = 555. An unknown name returns false
// and leaves the outputs untouched.
bool CWindowManager::GetAnchorPosition(const std::string& name, int32_t width, int32_t height, int32_t offsetX,
                                       int32_t offsetY, int32_t containerWidth, int32_t containerHeight,
                                       int32_t* x, int32_t* y) {
  static const struct {
    const char* name;
    float fx, fy;
  } anchors[] = {{"top_left", 0, 0},         {"top_center", 0.5f, 0},    {"top_right", 1, 0},
                 {"center_left", 0, 0.5f},   {"center", 0.5f, 0.5f},     {"center_right", 1, 0.5f},
                 {"bottom_left", 0, 1},      {"bottom_center", 0.5f, 1}, {"bottom_right", 1, 1}};
  for (const auto& a : anchors) {
    if (name != a.name) continue;
    // The difference is formed in 64 bits against overflow. Halves are cut towards zero: 701 spare
    // pixels centre at 350, and a box 3 pixels too large starts at -1.
    float fx = std::trunc(float(int64_t(containerWidth) - width) * a.fx);
    float fy = std::trunc(float(int64_t(containerHeight) - height) * a.fy);
    // Offsets point inwards from the anchored edge, hence the subtraction at the right and bottom.
    // On a centred axis the offset is ignored.
    if (a.fx == 0) fx += float(offsetX);
    else if (a.fx == 1) fx -= float(offsetX);
    if (a.fy == 0) fy += float(offsetY);
    else if (a.fy == 1) fy -= float(offsetY);
    *x = SaturateToInt32(fx), *y = SaturateToInt32(fy);
    return true;
  }
  return false;
}

// Scales by the larger of the two ratios, so the content fills the container and the excess hangs
// over evenly. Content of 800x600 in 1600x900 gives ratios 2 and 1.5: scale 2, x = 0, y = (900 -
// 1200) / 2 = -150.
bool CWindowManager::GetCoverPlacement(int32_t contentWidth, int32_t contentHeight, int32_t containerWidth,
                                       int32_t containerHeight, int32_t* x, int32_t* y, float* scale) {
  if (contentWidth <= 0 || contentHeight <= 0 || containerWidth <= 0 || containerHeight <= 0) return false;
  *scale = std::max(float(containerHeight) / float(contentHeight), float(containerWidth) / float(contentWidth));
  // A content far narrower than its container is scaled far past it: the overhang saturates.
  *x = SaturateToInt32((double(containerWidth) - double(contentWidth) * *scale) * 0.5);
  *y = SaturateToInt32((double(containerHeight) - double(contentHeight) * *scale) * 0.5);
  return true;
}

// Takes the smaller ratio, so the whole design fits in the layout, then limits it. A design of
// 800x600 in a 1600x900 layout gives 1.5, or 1.25 if that is the maximum. The minimum is applied
// last and wins if the limits contradict each other.
bool CWindowManager::GetLayoutScale(float designWidth, float designHeight, float minimum, float maximum,
                                    float* scale) const {
  if (designWidth <= 0 || designHeight <= 0) return false;
  const float s = std::min(float(m_layoutHeight) / designHeight, float(m_layoutWidth) / designWidth);
  *scale = std::max(minimum, std::min(maximum, s));
  return true;
}

// ---- Input routing ----

CWindow* CWindowManager::FindWindowAt(int32_t x, int32_t y) {
  // With a lock active the search stays within the lock window, and neither the always-picked
  // windows nor the layers are consulted.
  if (m_lockWindow) return m_lockWindow->PickWindow(x, y);
  for (CWindow* w : m_pickAlways)
    if (w->IsRendering() && w->IsIn(x, y)) return w;
  // A layer that answers with itself has no window at this point, so the search goes on to the
  // layer beneath it.
  for (size_t i = m_layers.size(); i-- > 0;) {
    CWindow* picked = m_layers[i]->PickWindow(x, y);
    if (picked != m_layers[i]) return picked;
  }
  return nullptr;
}

CWindow* CWindowManager::FindResizableAncestor(CWindow* window) {
  for (CWindow* w = window; w; w = w->GetParent())
    if (w->IsResizable()) return w;
  return nullptr;
}

// Returns a bit set: 1 left, 2 right, 4 top, 8 bottom. For a window from 100 to 300 with a band of
// 6, x = 104 sets 1; with y in the bottom band as well the result is 9. If the window is so small
// that bands overlap, left and top win.
int32_t CWindowManager::GetResizeEdges(CWindow* window, int32_t x, int32_t y) {
  if (!window || !window->IsResizable()) return 0;
  const int32_t b = window->GetBorderBand();
  int32_t edges = 0;
  if (window->GetLeft() <= x && x <= window->GetLeft() + b) edges |= 1;
  else if (window->GetRight() - b <= x && x <= window->GetRight()) edges |= 2;
  if (window->GetTop() <= y && y <= window->GetTop() + b) edges |= 4;
  else if (window->GetBottom() - b <= y && y <= window->GetBottom()) edges |= 8;
  return edges;
}

// Records which window shows a resize cursor and for which edges. Repeating the same pair raises
// no callback, so moving along one border does not notify the window each time.
void CWindowManager::SetResizeHover(CWindow* window, int32_t edges) {
  window = Live(window);
  if (window == m_resizeHoverWindow && edges == m_resizeEdges) return;
  CWindow* previous = m_resizeHoverWindow;
  m_resizeHoverWindow = window;
  m_resizeEdges = edges;
  if (previous && previous != window) previous->OnResizeCursor(0);
  // The previous window's callback may have destroyed this one or set another hover, in which case
  // the cursor is no longer its business.
  if (window && Live(window) && m_resizeHoverWindow == window) {
    // Cursor kinds are 1 for a side edge, 2 for top or bottom, 3 for a corner and 0 for none:
    // edges 9 has bits from both groups and yields 3.
    const bool h = (edges & 3) != 0, v = (edges & 12) != 0;
    window->OnResizeCursor(h && v ? 3 : h ? 1 : v ? 2 : 0);
  }
}

// Works out the rectangle from the one stored at the press plus the whole distance moved since.
// Nothing accumulates, so a pointer that overshoots a limit and returns brings the edge back with
// it.
void CWindowManager::ResizeCapturedWindow(int32_t x, int32_t y) {
  CWindow* w = m_resizingWindow;
  if (!w || m_resizeEdges == 0) return;
  const int32_t dx = x - m_resizePressX, dy = y - m_resizePressY;
  CWindow* parent = w->GetParent();
  int32_t bl = 0, bt = 0, br = m_layoutWidth, bb = m_layoutHeight;
  if (parent) bl = parent->GetLeft(), bt = parent->GetTop(), br = parent->GetRight(), bb = parent->GetBottom();
  const int32_t availW = std::max(1, br - bl), availH = std::max(1, bb - bt);
  // Limits are cut to the space the parent offers, so a minimum larger than the parent cannot push
  // the window out of it. A maximum of 0 or less means that space is the only limit.
  const int32_t minW = std::min(w->GetMinWidth(), availW), minH = std::min(w->GetMinHeight(), availH);
  const int32_t maxW = w->GetMaxWidth() > 0 ? std::min(w->GetMaxWidth(), availW) : availW;
  const int32_t maxH = w->GetMaxHeight() > 0 ? std::min(w->GetMaxHeight(), availH) : availH;
  int32_t L = m_resizeLeft, T = m_resizeTop, R = m_resizeRight, B = m_resizeBottom;
  const int32_t e = m_resizeEdges;
  // The edge being dragged is held between the boundary and the minimum size. From left 100 and
  // right 300 with a minimum of 80, a move of +150 asks for 250 but stops at 220.
  if (e & 1) L = std::max(bl, std::min(m_resizeLeft + dx, m_resizeRight - minW));
  if (e & 2) R = std::min(br, std::max(m_resizeRight + dx, L + minW));
  if (e & 4) T = std::max(bt, std::min(m_resizeTop + dy, m_resizeBottom - minH));
  if (e & 8) B = std::min(bb, std::max(m_resizeBottom + dy, T + minH));
  // An excess over the maximum is taken off the dragged side, so the opposite edge stays where it
  // is. From 100 to 300 with a maximum of 250, dragging the right edge by +100 ends at 350.
  if (R - L > maxW) (e & 1) ? L = R - maxW : R = L + maxW;
  if (B - T > maxH) (e & 4) ? T = B - maxH : B = T + maxH;
  int32_t px = L, py = T;
  if (parent) px -= parent->GetLeft(), py -= parent->GetTop();
  w->SetPosition(px, py);
  w->SetSize(R - L, B - T);
  // The callback comes after position and size are both set, and the window is not touched
  // afterwards, so the callback is free to destroy it.
  w->OnResize(R - L, B - T);
}

// Ends a resize in progress and the resize cursor of this window. The left capture goes with the
// resize because the press set both to the same window.
void CWindowManager::ReleaseResizable(CWindow* window) {
  if (window && window == m_resizingWindow) {
    m_resizingWindow = nullptr;
    if (m_leftButtonWindow == window) m_leftButtonWindow = nullptr;
  }
  if (window && window == m_resizeHoverWindow) SetResizeHover(nullptr, 0);
}

// The captured windows receive no release callback; only the resize hover window is told, through
// its cursor.
void CWindowManager::ResetMouseCapture() {
  SetResizeHover(nullptr, 0);
  m_resizingWindow = m_leftButtonWindow = m_middleButtonWindow = m_rightButtonWindow = nullptr;
}

void CWindowManager::RaiseClickedUIWindow() {
  if (m_lockWindow) return;
  CWindow* layer = GetLayer("UI");
  if (!layer) return;
  if (CWindow* w = layer->FindTopLevelChildAt(m_mouseX, m_mouseY)) SetTop(w);
}

// Updates position, captured window, resize cursor and hover, in that order. Each step may run
// script callbacks that destroy windows, which is why the picked window is checked again between
// them.
void CWindowManager::DispatchMouseMove(int32_t x, int32_t y) {
  if (m_attaching) x = std::min(x, m_layoutWidth), y = std::min(y, m_layoutHeight);
  StoreMousePosition(x, y);
  CWindow* picked = FindWindowAt(m_mouseX, m_mouseY);
  if (m_showOverInWindowName && picked && picked->GetName() != m_lastOverInName) {
    LogFormat(" OverInWindowName [%s]\n", picked->GetName().c_str());
    m_lastOverInName = picked->GetName();
  }
  if (m_resizingWindow) {
    ResizeCapturedWindow(m_mouseX, m_mouseY);
  } else if (CWindow* w = m_leftButtonWindow) {
    if (w->IsFlag(FLAG_MOVABLE)) {
      // The grab offset is where inside the window the press landed. Pressed at 130 with the
      // window's left at 100 it is 30; a pointer at 180 puts the window at 150, or 100 relative to
      // a parent starting at 50.
      int32_t nx = m_mouseX - m_grabX, ny = m_mouseY - m_grabY;
      if (CWindow* p = w->GetParent()) nx -= p->GetLeft(), ny -= p->GetTop();
      if (w->IsFlag(FLAG_RESTRICT_X)) nx = w->GetX();
      if (w->IsFlag(FLAG_RESTRICT_Y)) ny = w->GetY();
      if (w->IsFlag(FLAG_LIMIT)) {
        int32_t bl, bt, br, bb;
        // The four values are margins to the layout edges. In a layout 800 wide with a right
        // margin of 10, a window 200 wide stops at x = 590.
        w->GetLimitBias(&bl, &bt, &br, &bb);
        if (nx < bl) nx = bl;
        else if (nx + w->GetWidth() >= m_layoutWidth - br) nx = m_layoutWidth - br - w->GetWidth();
        if (ny < bt) ny = bt;
        else if (ny + w->GetHeight() >= m_layoutHeight - bb) ny = m_layoutHeight - bb - w->GetHeight();
      }
      w->SetPosition(nx, ny);
      w->OnMoveWindow(nx, ny);
    } else if (w->IsFlag(FLAG_DRAGABLE)) {
      w->OnMouseDrag(m_mouseX - m_grabX, m_mouseY - m_grabY);
    }
  }
  // The callbacks above may have destroyed what was picked: pick again if so.
  if (picked && picked->IsDestroyed()) picked = FindWindowAt(m_mouseX, m_mouseY);
  // During a resize the hover stays with the window being resized, even when the pointer runs
  // ahead of its border.
  if (!m_resizingWindow) {
    CWindow* r = FindResizableAncestor(picked);
    SetResizeHover(r, GetResizeEdges(r, m_mouseX, m_mouseY));
  }
  if (picked && picked->IsDestroyed()) picked = FindWindowAt(m_mouseX, m_mouseY);
  if (picked != m_overWindow) {
    CWindow* old = m_overWindow;
    // No window counts as hovered while the leave callback runs, and the new one is recorded
    // before its enter callback, so both see consistent state.
    m_overWindow = nullptr;
    if (old) old->OnMouseOverOut();
    if (picked && !picked->IsDestroyed()) {
      m_overWindow = picked;
      picked->OnMouseOverIn();
    }
  }
  if (CWindow* over = Live(m_overWindow)) over->OnMouseOver();
}

// The pointer is polled once a frame, but a button event carries the position it happened at: a pointer
// moved and pressed (or let go) between two frames would meet the windows under its old position, and
// a button under the new one would see its press but never its release. Such a move is handled first.
// The world behind the windows is picked again at that position even when the poll already saw it: its
// pick was made before the poll, from the pointer of the frame before.
void CWindowManager::CatchUpPointer(int32_t x, int32_t y) {
  if (m_clientWidth == 0 || m_clientHeight == 0) return;
  int32_t cx = x, cy = y;
  // Repeats the limit DispatchMouseMove applies. Without it a carried icon past the edge would
  // look like a moved pointer on every button event.
  if (m_attaching) cx = std::min(cx, m_layoutWidth), cy = std::min(cy, m_layoutHeight);
  const int32_t lx = static_cast<int32_t>(int64_t(cx) * m_layoutWidth / m_clientWidth);
  const int32_t ly = static_cast<int32_t>(int64_t(cy) * m_layoutHeight / m_clientHeight);
  if (lx != m_mouseX || ly != m_mouseY) {
    DispatchMouseMove(x, y);
    // A hyperlink clicked is looked for at this position too.
    CGraphicTextInstance::SetHyperlinkMousePosition(m_mouseX, m_mouseY);
  }
  // At the place the event's handlers read (the button events store it unclamped).
  if (m_buttonPointerListener)
    m_buttonPointerListener(static_cast<int32_t>(int64_t(x) * m_layoutWidth / m_clientWidth),
                            static_cast<int32_t>(int64_t(y) * m_layoutHeight / m_clientHeight));
}

// The clicked window is raised before picking, so the press goes to the window now on top. A press
// on a resizable border starts a resize and is not passed on to the window under the pointer.
void CWindowManager::DispatchMouseLeftButtonDown(int32_t x, int32_t y) {
  CatchUpPointer(x, y);
  RaiseClickedUIWindow();
  StoreMousePosition(x, y);
  CWindow* w = FindWindowAt(m_mouseX, m_mouseY);
  if (!w) return;
  CWindow* r = FindResizableAncestor(w);
  const int32_t edges = GetResizeEdges(r, m_mouseX, m_mouseY);
  if (r && edges != 0) {
    m_resizingWindow = m_leftButtonWindow = r;
    m_resizePressX = m_mouseX, m_resizePressY = m_mouseY;
    // ResizeCapturedWindow measures from this rectangle until the button is released.
    m_resizeLeft = r->GetLeft(), m_resizeTop = r->GetTop(), m_resizeRight = r->GetRight(), m_resizeBottom = r->GetBottom();
    SetResizeHover(r, edges);
    return;
  }
  if (w->IsFlag(FLAG_ATTACH)) w = w->GetTopLevelWindow();
  // A window that refuses capture still gets the press, but its release is then offered to
  // whatever the pointer is over. Grab and press positions are stored before the callback so that
  // it can already rely on them.
  if (!w->IsFlag(FLAG_NOT_CAPTURE)) m_leftButtonWindow = w;
  m_grabX = m_mouseX - w->GetLeft(), m_grabY = m_mouseY - w->GetTop();
  m_pressX = m_mouseX, m_pressY = m_mouseY;
  w->OnMouseLeftButtonDown();
}

void CWindowManager::DispatchMouseLeftButtonUp(int32_t x, int32_t y) {
  if (m_ignoreLeftRelease) {
    // The request covers one release and is used up even when its deadline has passed; a late
    // release is then handled normally.
    m_ignoreLeftRelease = false;
    if (Now() < m_ignoreDeadline) return;
  }
  CatchUpPointer(x, y);
  StoreMousePosition(x, y);
  // The release that ends a resize is not passed to any window. The cursor is worked out again
  // because the pointer may now be over something else.
  if (m_resizingWindow) {
    m_resizingWindow = m_leftButtonWindow = nullptr;
    CWindow* r = FindResizableAncestor(FindWindowAt(m_mouseX, m_mouseY));
    SetResizeHover(r, GetResizeEdges(r, m_mouseX, m_mouseY));
    return;
  }
  CWindow* left = m_leftButtonWindow;
  // The captured window is asked first; if it declines, the hovered one gets the release. Hover is
  // read after that callback, which may have changed it.
  if (!(left && left->OnMouseLeftButtonUp()))
    if (CWindow* over = Live(m_overWindow)) over->OnMouseLeftButtonUp();
  m_leftButtonWindow = nullptr;
}

void CWindowManager::DispatchMouseLeftButtonDoubleClick(int32_t x, int32_t y) {
  CatchUpPointer(x, y);
  StoreMousePosition(x, y);
  if (CWindow* over = Live(m_overWindow)) over->OnMouseLeftButtonDoubleClick();
}

void CWindowManager::DispatchMouseRightButtonDown(int32_t x, int32_t y) {
  CatchUpPointer(x, y);
  RaiseClickedUIWindow();
  StoreMousePosition(x, y);
  // Unlike the left button, this uses the hover window instead of picking, and so depends on
  // CatchUpPointer having brought the hover up to the event's position.
  CWindow* w = Live(m_overWindow);
  if (!w) return;
  if (w->IsFlag(FLAG_ATTACH)) w = w->GetTopLevelWindow();
  if (!w->IsFlag(FLAG_NOT_CAPTURE)) m_rightButtonWindow = w;
  w->OnMouseRightButtonDown();
}

// A captured window that handles the release ends the matter and a carried icon stays attached.
// Otherwise the hovered window is offered it and the icon is dropped.
void CWindowManager::DispatchMouseRightButtonUp(int32_t x, int32_t y) {
  CatchUpPointer(x, y);
  if (CWindow* right = m_rightButtonWindow) {
    if (right->OnMouseRightButtonUp()) {
      m_rightButtonWindow = nullptr;
      return;
    }
  }
  if (CWindow* over = Live(m_overWindow)) over->OnMouseRightButtonUp();
  m_rightButtonWindow = nullptr;
  DeattachObject();
}

void CWindowManager::DispatchMouseMiddleButtonDown(int32_t x, int32_t y) {
  CatchUpPointer(x, y);
  StoreMousePosition(x, y);
  if (CWindow* over = Live(m_overWindow)) {
    m_middleButtonWindow = over;
    over->OnMouseMiddleButtonDown();
  }
}

void CWindowManager::DispatchMouseMiddleButtonUp(int32_t x, int32_t y) {
  CatchUpPointer(x, y);
  StoreMousePosition(x, y);
  CWindow* middle = m_middleButtonWindow;
  if (!(middle && middle->OnMouseMiddleButtonUp()))
    if (CWindow* over = Live(m_overWindow)) over->OnMouseMiddleButtonUp();
  m_middleButtonWindow = nullptr;
}

// Offers the wheel to the scrollable windows from the one under the pointer upwards until one
// handles it. The result is also true when a scrollable window was met but none scrolled; false
// means there was none at all.
bool CWindowManager::DispatchMouseWheel(int32_t x, int32_t y, int32_t delta) {
  StoreMousePosition(x, y);
  bool met = false;
  for (CWindow* w = FindWindowAt(m_mouseX, m_mouseY); w; w = w->GetParent()) {
    if (!w->IsScrollable()) continue;
    met = true;
    if (w->OnMouseWheelScroll(delta)) return true;
    if (w->IsDestroyed()) break;  // its parent link is gone
  }
  return met;
}

namespace {

constexpr int32_t kVirtualKeyTab = 0x09;
constexpr int32_t kVirtualKeyReturn = 0x0D;
constexpr int32_t kVirtualKeyEscape = 0x1B;
// This is a number of the polled keys by which m_unpolledPresses is indexed, not a virtual key
// code like the three above.
constexpr int32_t kEscapeKey = 1;

// Keys that type no text: the input method hands them on as events of their own (Return, Tab), or not at
// all (Escape), and whoever those reach decides who takes the press.
bool IsControlKey(int32_t virtualKey) {
  return virtualKey == kVirtualKeyTab || virtualKey == kVirtualKeyReturn || virtualKey == kVirtualKeyEscape;
}

}  // namespace

// Start of a press's path: noted here, possibly marked as taken by the input method or typed text,
// then consumed by DispatchKeyDown. A second press of the same key before that replaces the first.
// Keys outside 1 to 255 are ignored.
void CWindowManager::NotePressedKey(int32_t key, int32_t virtualKey) {
  if (key <= 0 || key > 255) return;
  m_unpolledPresses[key] = SUnpolledPress{virtualKey, false, nullptr};
}

void CWindowManager::NoteTextTyped() {
  CWindow* focus = m_focusWindow;
  // A lock window takes every key anyway.
  if (m_lockWindow || !focus || !focus->IsRendering()) return;
  // The text came from the letters pressed since the last poll, not from a Return or an Escape among
  // them: a Return the field left alone, or an Escape that closes it, goes on to the windows in its turn.
  for (auto& [key, press] : m_unpolledPresses)
    if (!press.taken && !IsControlKey(press.virtualKey)) {
      press.taken = true;
      press.taker = focus;
    }
}

// Matches by virtual key because the input method does not report the polled key number. Two keys
// may share one code, as both Enter keys do, and then each waiting press is marked.
void CWindowManager::TakeUnpolledPresses(int32_t virtualKey, CWindow* focus) {
  for (auto& [key, press] : m_unpolledPresses)
    if (press.virtualKey == virtualKey && !press.taken) {
      press.taken = true;
      // A window its own callback destroyed takes the press all the same, but is not kept.
      press.taker = Live(focus);
    }
}

// Delivers a press to the window that already took it, else to the lock window, else to the focus
// window, else to the tree. Whoever accepts is recorded so that the release finds it; an existing
// record for the key is kept, as emplace does not overwrite.
void CWindowManager::DispatchKeyDown(int32_t key) {
  if (auto it = m_unpolledPresses.find(key); it != m_unpolledPresses.end()) {
    const SUnpolledPress press = it->second;
    // Copied and erased before any callback runs, so a callback that notes or clears presses
    // cannot disturb the entry in use.
    m_unpolledPresses.erase(it);
    if (press.taken) {
      // The focus window took this press through the input method or its text: it gets the press as the
      // focus window it was then, and its release; no other window does.
      CWindow* taker = press.taker;
      if (taker) taker->OnKeyDown(key);
      // A taker gone meanwhile leaves the release to nobody as well.
      m_keyReceivers.emplace(key, taker && !taker->IsDestroyed() ? taker : nullptr);
      return;
    }
  }
  // A window destroyed by its own key callback is never recorded: its release would reach freed memory.
  if (CWindow* lock = m_lockWindow) {
    lock->OnKeyDown(key);
    if (!lock->IsDestroyed()) m_keyReceivers.emplace(key, lock);
    return;
  }
  if (CWindow* focus = m_focusWindow; focus && focus->IsShow() && focus->OnKeyDown(key)) {
    if (!focus->IsDestroyed()) m_keyReceivers.emplace(key, focus);
    return;
  }
  if (CWindow* w = m_root->OfferKeyDown(key); w && !w->IsDestroyed()) m_keyReceivers.emplace(key, w);
}

void CWindowManager::DispatchKeyUp(int32_t key) {
  // A release ends a press the poll raised already; a press of the key noted since is a later one, still
  // to be raised, and keeps what took it (Return held while it opened a field, then struck again to send
  // the line before the poll saw the first go up).
  auto it = m_keyReceivers.find(key);
  // The release follows the press even if focus or lock changed in between. A recorded null
  // receiver ends here and the release is dropped.
  if (it != m_keyReceivers.end()) {
    CWindow* w = it->second;
    m_keyReceivers.erase(it);
    if (Live(w)) w->OnKeyUp(key);
    return;
  }
  if (CWindow* lock = m_lockWindow) {
    lock->OnKeyUp(key);
    return;
  }
  // No record exists when the press was accepted by nobody or its receiver was hidden; such a
  // release takes the same order as a fresh press.
  if (CWindow* focus = m_focusWindow; focus && focus->OnKeyUp(key)) return;
  m_root->OfferKeyUp(key);
}

// The noted press is read but not removed, since DispatchKeyDown for the same key still has to
// consume it.
bool CWindowManager::DispatchPressEscapeKey() {
  // An Escape the focus window took through the input method, in the order the keys came, was its own:
  // it is offered to no other window (an open shop stays open when the Escape closed a field).
  if (auto it = m_unpolledPresses.find(kEscapeKey); it != m_unpolledPresses.end() && it->second.taken) return true;
  if (CWindow* lock = m_lockWindow) return lock->OnPressEscapeKey();
  return m_root->OfferEscapeKey();
}

// Here the focus window is asked before the tree, whereas an Escape that was not taken goes
// straight to the tree.
bool CWindowManager::DispatchPressExitKey() {
  if (CWindow* lock = m_lockWindow) return lock->OnPressExitKey();
  if (CWindow* focus = m_focusWindow; focus && focus->OnPressExitKey()) return true;
  return m_root->OfferExitKey();
}

// The key is a virtual key code, as TakeUnpolledPresses expects. Marking the press as taken keeps
// DispatchKeyDown from offering the same keystroke to other windows later.
void CWindowManager::DispatchIMEKeyDown(int32_t key) {
  if (CWindow* lock = m_lockWindow) lock->OnKeyDown(key);
  else if (CWindow* focus = m_focusWindow; focus && focus->IsRendering() && focus->OnIMEKeyDown(key))
    TakeUnpolledPresses(key, focus);
}

// The press is marked only when the focus window accepted the Return. If it declined, the press
// stays open and can still reach other windows through DispatchKeyDown.
bool CWindowManager::DispatchIMEReturn() {
  if (CWindow* lock = m_lockWindow) return lock->OnIMEReturn();
  if (CWindow* focus = m_focusWindow; focus && focus->IsRendering() && focus->OnIMEReturn()) {
    TakeUnpolledPresses(kVirtualKeyReturn, focus);
    return true;
  }
  return m_root->OfferIMEReturn();
}

bool CWindowManager::DispatchIMETab() {
  if (CWindow* lock = m_lockWindow) return lock->OnIMETab();
  if (CWindow* focus = m_focusWindow; focus && focus->IsRendering() && focus->OnIMETab()) {
    TakeUnpolledPresses(kVirtualKeyTab, focus);
    return true;
  }
  if (m_root->OfferIMETab()) return true;
  if (m_focusHistory.empty()) return false;
  // An unhandled Tab moves the focus to the oldest entry, which makes it go round: with C focused
  // and A, B remembered, it goes to A and leaves B, C, so the next Tab reaches B.
  CWindow* first = m_focusHistory.front();
  SetFocus(first);
  // The focus callbacks may have destroyed the window, and then it has no parents left to climb.
  if (first->IsDestroyed()) return false;
  CWindow* game = GetLayer("GAME");
  CWindow* w = first;
  // Looks upwards, through at most 20 windows, for the ancestor directly below the GAME layer and
  // raises it, so the newly focused field is not covered by its neighbours there.
  for (int i = 0; i < 20 && w; ++i, w = w->GetParent())
    if (w->GetParent() == game) {
      SetTop(w);
      break;
    }
  return false;
}

// These notifications go to the lock window, or else to the focus window if it is being rendered,
// and are otherwise dropped. They are not offered to the tree and report no result.
#define QV_IME_DISPATCH(Name)                                                    \
  void CWindowManager::Dispatch##Name() {                                        \
    if (CWindow* lock = m_lockWindow) lock->On##Name();                          \
    else if (CWindow* focus = m_focusWindow; focus && focus->IsRendering())      \
      focus->On##Name();                                                         \
  }
QV_IME_DISPATCH(IMEUpdate)
QV_IME_DISPATCH(IMEOpenCandidateList)
QV_IME_DISPATCH(IMECloseCandidateList)
QV_IME_DISPATCH(IMEOpenReadingWnd)
QV_IME_DISPATCH(IMECloseReadingWnd)
#undef QV_IME_DISPATCH

void CWindowManager::DispatchIMEChangeCodePage() {
  // Goes to the focus window even while a lock is active, unlike the notifications generated
  // above.
  if (CWindow* focus = m_focusWindow; focus && focus->IsRendering()) focus->OnIMEChangeCodePage();
}

}  // namespace UI
