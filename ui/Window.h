#pragma once
// The window tree: every interface window is a node with a name, a position relative to its parent, a
// size and alignment, a screen rectangle, flags, a shown state and the script object that receives its
// callbacks. Layers, filled bars, outline boxes and lines are the simplest windows and live here too.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <string>
#include <vector>

namespace UI {

enum EWindowFlag : uint32_t {
  FLAG_MOVABLE = 1,
  FLAG_LIMIT = 2,
  FLAG_DRAGABLE = 8,
  FLAG_ATTACH = 16,
  FLAG_RESTRICT_X = 32,
  FLAG_RESTRICT_Y = 64,
  FLAG_NOT_CAPTURE = 128,
  FLAG_FLOAT = 256,
  FLAG_NOT_PICK = 512,
  FLAG_IGNORE_SIZE = 1024,
  FLAG_RTL = 2048,
  FLAG_CLIP = 4096,
};

class CWindow {
 public:
  explicit CWindow(PyObject* handler);
  virtual ~CWindow();
  CWindow(const CWindow&) = delete;
  CWindow& operator=(const CWindow&) = delete;

  static uint32_t Type();
  static uint32_t ClassTypeId() { return Type(); }
  virtual bool IsType(uint32_t id) const { return id == Type(); }
  bool CallIsType(uint32_t id) const { return IsType(id); }
  virtual bool IsWindow() const { return true; }

  // Tree.
  void AddChild(CWindow* child);
  void DeleteChild(CWindow* child);
  void Clear();
  void ClearHandler();
  CWindow* GetParent() const { return m_parent; }
  void SetParentField(CWindow* parent) { m_parent = parent; }
  const std::vector<CWindow*>& GetChildren() const { return m_children; }
  size_t GetChildCount() const { return m_children.size(); }
  CWindow* GetTopLevelWindow();
  void SetTop(CWindow* child);

  // State.
  void Show();
  void Hide();
  bool IsShow() const { return m_shown; }
  bool IsRendering() const;
  bool IsInScreenBoundLayer() const;
  void SetName(const std::string& name) { m_name = name; }
  const std::string& GetName() const { return m_name; }
  void SetPosition(int32_t x, int32_t y);
  void SetSize(int32_t width, int32_t height);
  void SetHorizontalAlign(int32_t value);
  void SetVerticalAlign(int32_t value);
  void GetLocalPosition(int32_t* x, int32_t* y) const { *x = m_x, *y = m_y; }
  void GetMouseLocalPosition(int32_t* x, int32_t* y) const;
  bool IsIn(int32_t x, int32_t y) const;
  bool IsIn() const;
  int32_t GetWidth() const { return m_width; }
  int32_t GetHeight() const { return m_height; }
  int32_t GetX() const { return m_x; }
  int32_t GetY() const { return m_y; }
  int32_t GetLeft() const { return m_left; }
  int32_t GetTop() const { return m_top; }
  int32_t GetRight() const { return m_right; }
  int32_t GetBottom() const { return m_bottom; }
  void AddFlag(uint32_t flag) { m_flags |= flag; }
  void RemoveFlag(uint32_t flag) { m_flags &= ~flag; }
  bool IsFlag(uint32_t flag) const { return (m_flags & flag) != 0; }
  void SetLimitBias(int32_t left, int32_t right, int32_t top, int32_t bottom);
  void GetLimitBias(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) const;
  void SetResizable(bool resizable, int32_t minWidth, int32_t minHeight, int32_t maxWidth, int32_t maxHeight,
                    int32_t band);
  bool IsResizable() const { return m_resizable; }
  int32_t GetMinWidth() const { return m_minWidth; }
  int32_t GetMinHeight() const { return m_minHeight; }
  int32_t GetMaxWidth() const { return m_maxWidth; }
  int32_t GetMaxHeight() const { return m_maxHeight; }
  int32_t GetBorderBand() const { return m_borderBand; }
  void SetClippingMaskRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
  void ClearClippingMask() { m_clipMaskActive = false; }
  void SetScrollable() { m_scrollable = true; }
  bool IsScrollable() const { return m_scrollable; }
  PyObject* GetHandler() const { return m_handler; }

  // Set by the manager when the window is queued for deletion: from then on it is never referenced
  // again and raises nothing.
  void MarkDestroyed() { m_destroyed = true; }
  bool IsDestroyed() const { return m_destroyed; }
  uint64_t GetHandle() const { return m_handle; }
  void SetHandle(uint64_t handle) { m_handle = handle; }

  // Layout.
  void UpdateRect();
  void KeepInsideParent();
  void KeepChildrenInside();
  void LayoutGrid(int32_t columns, int32_t gapX, int32_t gapY, int32_t originX, int32_t originY,
                  int32_t cellWidth, int32_t cellHeight, int32_t marginX, int32_t marginY);
  static void LayoutGridOver(const std::vector<CWindow*>& items, int32_t columns, int32_t gapX, int32_t gapY,
                             int32_t originX, int32_t originY, int32_t cellWidth, int32_t cellHeight,
                             int32_t marginX, int32_t marginY);
  void RepositionChildren(int32_t oldWidth, int32_t oldHeight, int32_t newWidth, int32_t newHeight);
  static int32_t ReanchorOffset(int32_t offset, int32_t size, int32_t oldSpan, int32_t newSpan);

  // Frame.
  void Update();
  void RenderTree();
  void DrawOutline(uint32_t color) const;

  // Routing traversals.
  CWindow* PickWindow(int32_t x, int32_t y);
  CWindow* FindTopLevelChildAt(int32_t x, int32_t y);
  CWindow* OfferKeyDown(int32_t key);
  bool OfferKeyUp(int32_t key);
  bool OfferEscapeKey();
  bool OfferExitKey();
  bool OfferIMEKeyDown(int32_t key);
  bool OfferIMEReturn();
  bool OfferIMETab();

  // Events.
  virtual void OnRender();
  virtual void OnUpdate();
  virtual void OnChangePosition() {}
  virtual void OnSetFocus();
  virtual void OnKillFocus();
  virtual void OnMouseDrag(int32_t x, int32_t y);
  virtual void OnMouseOverIn();
  virtual void OnMouseOverOut();
  virtual void OnMouseOver() {}
  virtual void OnDrop();
  virtual void OnTop();
  virtual void OnIMEUpdate();
  virtual void OnMoveWindow(int32_t x, int32_t y);
  virtual void OnResize(int32_t width, int32_t height);
  virtual void OnResizeCursor(int32_t kind);
  virtual bool OnIMETab();
  virtual bool OnIMEReturn();
  virtual bool OnIMEKeyDown(int32_t key);
  virtual bool OnIMEChangeCodePage();
  virtual bool OnIMEOpenCandidateList();
  virtual bool OnIMECloseCandidateList();
  virtual bool OnIMEOpenReadingWnd();
  virtual bool OnIMECloseReadingWnd();
  virtual bool OnMouseLeftButtonDown();
  virtual bool OnMouseLeftButtonUp();
  virtual bool OnMouseLeftButtonDoubleClick();
  virtual bool OnMouseRightButtonDown();
  virtual bool OnMouseRightButtonUp();
  virtual bool OnMouseRightButtonDoubleClick();
  virtual bool OnMouseMiddleButtonDown();
  virtual bool OnMouseMiddleButtonUp();
  virtual bool OnMouseWheelScroll(int32_t delta);
  virtual bool OnKeyDown(int32_t key);
  virtual bool OnKeyUp(int32_t key);
  virtual bool OnPressEscapeKey();
  virtual bool OnPressExitKey();
  virtual void SetColor(uint32_t) {}
  virtual void SetMovePosition(float, float) {}
  virtual void SetMoveSpeed(float) {}
  virtual void MoveStart() {}
  virtual void MoveStop() {}
  virtual bool IsMoving() const { return false; }

 protected:
  // Raises the named callback on the handler; no-op without a handler.
  void Raise(const char* name, PyObject* args = nullptr);
  // Sets the rectangle directly (windows that place themselves without the alignment rules).
  void SetRectFields(int32_t left, int32_t top);
  // Raises a callback whose number result means handled.
  bool RaiseHandled(const char* name, PyObject* args = nullptr);
  // Submits a shape of untextured vertices to the interface batcher.
  static void SubmitShape(const float* xy, uint32_t count, int32_t kind, uint32_t color);

  std::string m_name;
  int32_t m_horizontalAlign = 0, m_verticalAlign = 0;
  int32_t m_x = 0, m_y = 0;
  int32_t m_width = 0, m_height = 0;
  int32_t m_left = 0, m_top = 0, m_right = 0, m_bottom = 0;
  int32_t m_limitLeft = 0, m_limitTop = 0, m_limitRight = 0, m_limitBottom = 0;
  bool m_shown = false;
  bool m_resizable = false;
  int32_t m_minWidth = 1, m_minHeight = 1;
  int32_t m_maxWidth = 0, m_maxHeight = 0;
  int32_t m_borderBand = 5;
  uint32_t m_flags = 0;
  bool m_clipMaskActive = false;
  int32_t m_clipLeft = 0, m_clipTop = 0, m_clipRight = 0, m_clipBottom = 0;
  PyObject* m_handler = nullptr;  // counted reference, dropped when the window is cleared
  CWindow* m_parent = nullptr;
  std::vector<CWindow*> m_children;
  bool m_updatingChildren = false;
  std::vector<CWindow*> m_pendingRemovals;
  bool m_scrollable = false;
  bool m_destroyed = false;
  uint64_t m_handle = 0;
};

class CLayer : public CWindow {
 public:
  explicit CLayer(PyObject* handler) : CWindow(handler) {}
  static uint32_t Type();
  bool IsType(uint32_t id) const override { return id == Type(); }
  bool IsWindow() const override { return false; }
};

// Shapes draw their own rectangle only; their handlers receive no "OnRender".
class CShapeWindow : public CWindow {
 public:
  explicit CShapeWindow(PyObject* handler) : CWindow(handler) {}
  void SetColor(uint32_t color) override { m_color = color; }

 protected:
  uint32_t m_color = 0xFF000000;
};

class CBar : public CShapeWindow {
 public:
  explicit CBar(PyObject* handler) : CShapeWindow(handler) {}
  static uint32_t Type();
  bool IsType(uint32_t id) const override { return id == Type(); }
  void OnRender() override;
};

class CBox : public CShapeWindow {
 public:
  explicit CBox(PyObject* handler) : CShapeWindow(handler) {}
  static uint32_t Type();
  bool IsType(uint32_t id) const override { return id == Type(); }
  void OnRender() override;
};

class CLine : public CShapeWindow {
 public:
  explicit CLine(PyObject* handler) : CShapeWindow(handler) {}
  static uint32_t Type();
  bool IsType(uint32_t id) const override { return id == Type(); }
  void OnRender() override;
};

uint32_t WindowTypeId(const char* className);

// The clocks the animated widgets read: the frame time clamped to 0..0.25 s, the program clock in
// milliseconds and a steady clock in nanoseconds. Tests replace them; a null function restores the real one.
float GetWidgetDeltaSec();
uint32_t GetWidgetMSec();
int64_t GetWidgetSteadyNanoseconds();
void SetWidgetClocksForTest(float (*delta)(), uint32_t (*msec)(), int64_t (*steady)());

// floor(v + 0.5) at or above zero, ceil(v - 0.5) below it.
float RoundHalfAwayFromZero(float value);

}  // namespace UI
