#pragma once
// The window manager: the root, its six layers, the factory the scripts create windows through, the
// destroy queue, focus, lock and capture state, the attached icon, the layout size, and the routing of
// mouse, key and input-method events into the tree.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Singleton.h"
#include "ui/Window.h"

namespace UI {

enum EWindowType : int32_t {
  WINDOW_TYPE_WINDOW = 0,
  WINDOW_TYPE_SLOT = 1,
  WINDOW_TYPE_GRID_SLOT = 2,
  WINDOW_TYPE_TEXTLINE = 3,
  WINDOW_TYPE_MARKBOX = 4,
  WINDOW_TYPE_IMAGEBOX = 5,
  WINDOW_TYPE_EXPANDED_IMAGEBOX = 6,
  WINDOW_TYPE_ANI_IMAGEBOX = 7,
  WINDOW_TYPE_BUTTON = 8,
  WINDOW_TYPE_RADIOBUTTON = 9,
  WINDOW_TYPE_TOGGLEBUTTON = 10,
  WINDOW_TYPE_DRAGBUTTON = 11,
  WINDOW_TYPE_BOX = 12,
  WINDOW_TYPE_BAR = 13,
  WINDOW_TYPE_LINE = 14,
  WINDOW_TYPE_BAR3D = 15,
  WINDOW_TYPE_NUMBERLINE = 16,
  WINDOW_TYPE_QUORVAN_BUTTON = 17,
  WINDOW_TYPE_QUORVAN_TOOLTIP = 18,
  WINDOW_TYPE_QUORVAN_CHECKBOX = 19,
  WINDOW_TYPE_QUORVAN_RADIOBUTTON = 20,
  WINDOW_TYPE_QUORVAN_SLIDER = 21,
  WINDOW_TYPE_QUORVAN_PANEL = 22,
  WINDOW_TYPE_QUORVAN_CHEVRON = 23,
  WINDOW_TYPE_MOVE_TEXTLINE = 24,
  WINDOW_TYPE_MOVE_IMAGEBOX = 25,
  WINDOW_TYPE_CIRCLE = 26,
};

class CWindowManager : public CSingleton<CWindowManager> {
 public:
  using SteadyClock = std::function<int64_t()>;  // nanoseconds
  // Told the pointer's place (layout pixels) before each button event is handled.
  using PointerListener = std::function<void(int32_t x, int32_t y)>;

  CWindowManager();
  ~CWindowManager() override;

  // Creation and destruction.
  CWindow* CreateAndAttachWindow(PyObject* handler, int32_t type, const std::string& layer);
  CWindow* NewWindowOfType(PyObject* handler, int32_t type);
  void QueueWindowDeletion(CWindow* window);
  void DestroyPendingWindows();
  void DestroyWindowsAtShutdown();
  void ProcessFrame();
  void RenderTree();
  // The live window a script handle names, or null (destroyed, freed, made up).
  CWindow* FindWindowByHandle(uint64_t handle) const;
  size_t GetLiveWindowCount() const { return m_windows.size(); }

  // References.
  void NotifyHideWindow(CWindow* window);
  void ClearWindowReferences(CWindow* window);

  // Focus and lock.
  void SetFocus(CWindow* window);
  void KillFocus();
  CWindow* GetFocus() const { return m_focusWindow; }
  void LockWindow(CWindow* window);
  void UnlockWindow();

  // Placement.
  void SetTop(CWindow* window);
  void SetParent(CWindow* window, CWindow* parent);
  void SetPickAlways(CWindow* window);
  CWindow* GetLayer(const std::string& name) const;

  // Attached icon.
  void AttachIcon(int32_t type, int32_t itemIndex, int32_t slotNumber, int32_t width, int32_t height);
  void DeattachObject();
  void SetAttaching(bool value) { m_attaching = value; }
  bool IsAttaching() const { return m_attaching; }
  void GetAttachingSize(int32_t* width, int32_t* height) const { *width = m_attachedWidth, *height = m_attachedHeight; }
  int32_t GetAttachedItemIndex() const { return m_attachedItemIndex; }
  int32_t GetAttachedSlotNumber() const { return m_attachedSlotNumber; }
  void SetMouseHandler(PyObject* handler);

  // Screen and mouse.
  void StoreScreenResolution(int32_t width, int32_t height);
  void StoreMousePosition(int32_t x, int32_t y);
  void GetMousePosition(int32_t* x, int32_t* y) const { *x = m_mouseX, *y = m_mouseY; }
  void SetScreenSize(int32_t width, int32_t height);
  int32_t GetScreenWidth() const { return m_layoutWidth; }
  int32_t GetScreenHeight() const { return m_layoutHeight; }
  void GetLayoutSize(int32_t* width, int32_t* height) const;
  float GetAspect() const;
  bool IsDragging() const;
  void OnceIgnoreMouseLeftButtonUpEvent();
  void SetOutlineFlag(bool on) { m_outline = on; }
  bool IsOutlineFlag() const { return m_outline; }
  void SetShowOverInWindowName(bool on) { m_showOverInWindowName = on; }
  void SetSteadyClockForTest(SteadyClock clock) { m_clock = std::move(clock); }
  // What lies under the pointer outside the windows (the world) is picked once a frame; a button event
  // comes between two frames, where the pointer may have gone since: the listener picks it again there
  // before any window handles the event.
  void SetButtonPointerListener(PointerListener listener) { m_buttonPointerListener = std::move(listener); }
  // Layout helpers of the scripts; false for the cases that give None.
  static bool GetAnchorPosition(const std::string& name, int32_t width, int32_t height, int32_t offsetX,
                                int32_t offsetY, int32_t containerWidth, int32_t containerHeight, int32_t* x,
                                int32_t* y);
  static bool GetCoverPlacement(int32_t contentWidth, int32_t contentHeight, int32_t containerWidth,
                                int32_t containerHeight, int32_t* x, int32_t* y, float* scale);
  bool GetLayoutScale(float designWidth, float designHeight, float minimum, float maximum, float* scale) const;

  // Input routing.
  CWindow* FindWindowAt(int32_t x, int32_t y);
  void DispatchMouseMove(int32_t x, int32_t y);
  void DispatchMouseLeftButtonDown(int32_t x, int32_t y);
  void DispatchMouseLeftButtonUp(int32_t x, int32_t y);
  void DispatchMouseLeftButtonDoubleClick(int32_t x, int32_t y);
  void DispatchMouseRightButtonDown(int32_t x, int32_t y);
  void DispatchMouseRightButtonUp(int32_t x, int32_t y);
  void DispatchMouseMiddleButtonDown(int32_t x, int32_t y);
  void DispatchMouseMiddleButtonUp(int32_t x, int32_t y);
  bool DispatchMouseWheel(int32_t x, int32_t y, int32_t delta);
  void DispatchKeyDown(int32_t key);
  void DispatchKeyUp(int32_t key);
  // A key went down at the game window (its key message, which comes before the keyboard's poll raises
  // the press). Should the focus window take that press through the input method first (its Return,
  // its Tab, the key itself, or the text it typed), the poll's press of the key goes to that window
  // alone: one press reaches one handler, even when taking it moved the focus.
  void NotePressedKey(int32_t key, int32_t virtualKey);
  // The focus window's text took what the keyboard typed: the presses of the keys that typed it, which
  // the poll has not raised yet, are that window's alone.
  void NoteTextTyped();
  bool DispatchPressEscapeKey();
  bool DispatchPressExitKey();
  void DispatchIMEKeyDown(int32_t key);
  bool DispatchIMEReturn();
  bool DispatchIMETab();
  void DispatchIMEUpdate();
  void DispatchIMEOpenCandidateList();
  void DispatchIMECloseCandidateList();
  void DispatchIMEOpenReadingWnd();
  void DispatchIMECloseReadingWnd();
  void DispatchIMEChangeCodePage();
  void ReleaseResizable(CWindow* window);
  void ResetMouseCapture();
  CWindow* GetOverWindow() const { return m_overWindow; }

  // The empty tuple every argument-less callback shares (new reference), and the interned "OnUpdate".
  PyObject* SharedEmptyTuple();
  PyObject* OnUpdateName() const { return m_onUpdateName; }

 private:
  void RaiseClickedUIWindow();
  // The focus window took the unpolled presses of the virtual key through the input method.
  void TakeUnpolledPresses(int32_t virtualKey, CWindow* focus);
  void CatchUpPointer(int32_t x, int32_t y);
  void SetResizeHover(CWindow* window, int32_t edges);
  void ResizeCapturedWindow(int32_t x, int32_t y);
  static int32_t GetResizeEdges(CWindow* window, int32_t x, int32_t y);
  static CWindow* FindResizableAncestor(CWindow* window);
  // Null for a window that may not be referenced any more.
  static CWindow* Live(CWindow* window) { return window && !window->IsDestroyed() ? window : nullptr; }
  int64_t Now() const;

  int32_t m_layoutWidth = 0, m_layoutHeight = 0;
  int32_t m_clientHeight = 0, m_clientWidth = 0;
  int32_t m_mouseX = 0, m_mouseY = 0;
  int32_t m_grabX = 0, m_grabY = 0;
  int32_t m_pressX = 0, m_pressY = 0;
  int32_t m_resizePressX = 0, m_resizePressY = 0;
  int32_t m_resizeLeft = 0, m_resizeTop = 0, m_resizeRight = 0, m_resizeBottom = 0;
  int32_t m_resizeEdges = 0;
  bool m_ignoreLeftRelease = false;
  int64_t m_ignoreDeadline = 0;
  PyObject* m_onUpdateName = nullptr;
  PyObject* m_emptyTuple = nullptr;
  PyObject* m_mouseHandler = nullptr;  // counted reference
  PointerListener m_buttonPointerListener;
  bool m_attaching = false;
  int32_t m_attachedType = 0, m_attachedItemIndex = 0, m_attachedSlotNumber = 0;
  uint8_t m_attachedWidth = 0, m_attachedHeight = 0;
  CWindow* m_focusWindow = nullptr;
  std::vector<CWindow*> m_focusHistory;
  CWindow* m_lockWindow = nullptr;
  std::vector<CWindow*> m_lockStack;
  CWindow* m_overWindow = nullptr;
  CWindow* m_resizingWindow = nullptr;
  CWindow* m_resizeHoverWindow = nullptr;
  CWindow* m_leftButtonWindow = nullptr;
  CWindow* m_rightButtonWindow = nullptr;
  CWindow* m_middleButtonWindow = nullptr;
  std::map<int32_t, CWindow*> m_keyReceivers;
  // Keys whose press the window received and the keyboard's poll has not raised yet.
  struct SUnpolledPress {
    int32_t virtualKey = 0;
    bool taken = false;
    CWindow* taker = nullptr;  // null once it is hidden or destroyed
  };
  std::map<int32_t, SUnpolledPress> m_unpolledPresses;
  std::vector<CWindow*> m_destroyQueue;
  std::vector<CWindow*> m_pickAlways;
  CWindow* m_root = nullptr;
  std::vector<CWindow*> m_layers;
  std::map<std::string, CWindow*> m_layerMap;
  std::unordered_map<uint64_t, CWindow*> m_windows;  // every window the factory made and not yet freed
  uint64_t m_nextHandle = 1;
  bool m_outline = false;
  bool m_showOverInWindowName = false;
  std::string m_lastOverInName;
  SteadyClock m_clock;
};

}  // namespace UI
