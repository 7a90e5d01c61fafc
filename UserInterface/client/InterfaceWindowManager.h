#pragma once
// The application's window services over the interface toolkit's window manager. Made once the
// interpreter runs (the manager keeps script objects) and dropped before it stops.
#include <memory>

#include "UserInterface/ShellServices.h"
#include "ui/InputKeyboard.h"
#include "ui/PythonGraphic.h"
#include "ui/WindowManager.h"

class CInterfaceWindowManager : public UI::IWindowManagerServices {
 public:
  CInterfaceWindowManager();
  ~CInterfaceWindowManager() override;


  void DispatchPressEscapeKey() override { m_manager->DispatchPressEscapeKey(); }
  void DispatchKeyDown(int32_t key) override { m_manager->DispatchKeyDown(key); }
  void DispatchKeyUp(int32_t key) override { m_manager->DispatchKeyUp(key); }
  // The window's close button: offered to the windows; when none takes it the client closes, so a
  // set of scripts without an exit handler cannot keep the window open.
  void DispatchPressExitKey() override;
  void DispatchIMEKeyDown(uint32_t key) override { m_manager->DispatchIMEKeyDown(int32_t(key)); }
  void NotePressedKey(int32_t key, uint32_t virtualKey) override {
    m_manager->NotePressedKey(key, int32_t(virtualKey));
  }
  void NoteTextTyped() override { m_manager->NoteTextTyped(); }
  void DispatchMouseMove(int32_t x, int32_t y) override;
  void DispatchMouseLeftButtonDown(int32_t x, int32_t y) override { m_manager->DispatchMouseLeftButtonDown(x, y); }
  void DispatchMouseLeftButtonUp(int32_t x, int32_t y) override { m_manager->DispatchMouseLeftButtonUp(x, y); }
  void DispatchMouseLeftButtonDoubleClick(int32_t x, int32_t y) override {
    m_manager->DispatchMouseLeftButtonDoubleClick(x, y);
  }
  void DispatchMouseRightButtonDown(int32_t x, int32_t y) override { m_manager->DispatchMouseRightButtonDown(x, y); }
  void DispatchMouseRightButtonUp(int32_t x, int32_t y) override { m_manager->DispatchMouseRightButtonUp(x, y); }
  void DispatchMouseMiddleButtonDown(int32_t x, int32_t y) override { m_manager->DispatchMouseMiddleButtonDown(x, y); }
  void DispatchMouseMiddleButtonUp(int32_t x, int32_t y) override { m_manager->DispatchMouseMiddleButtonUp(x, y); }
  bool DispatchMouseWheel(int32_t x, int32_t y, int32_t delta) override {
    return m_manager->DispatchMouseWheel(x, y, delta);
  }
  void StoreScreenResolution(int32_t width, int32_t height) override {
    m_manager->StoreScreenResolution(width, height);
  }
  void SetScreenSize(int32_t width, int32_t height) override { m_manager->SetScreenSize(width, height); }
  void GetScreenSize(int32_t* width, int32_t* height) override {
    *width = m_manager->GetScreenWidth();
    *height = m_manager->GetScreenHeight();
  }
  void GetMousePosition(int32_t* x, int32_t* y) override { m_manager->GetMousePosition(x, y); }
  void SetButtonPointerListener(std::function<void(int32_t x, int32_t y)> listener) override {
    m_manager->SetButtonPointerListener(std::move(listener));
  }
  void ProcessFrame() override { m_manager->ProcessFrame(); }
  // The interface state of the frame (blending, the 2D projection), then the window tree.
  void RenderTree() override {
    m_graphic->SetInterfaceRenderState();
    m_manager->RenderTree();
  }
  void BindKeyboard(SDL_Window* window) override { m_keyboard.CreateKeyboardDevice(window); }
  void PollKeyboard() override { m_keyboard.PollKeyboard(); }
  void SetKeyboardForeground(bool foreground) override { m_keyboard.SetForeground(foreground); }
  bool IsKeyPressed(int32_t key) override { return m_keyboard.IsPressed(key) != 0; }
  void DispatchIMEUpdate() override { m_manager->DispatchIMEUpdate(); }
  void DispatchIMETab() override { m_manager->DispatchIMETab(); }
  void DispatchIMEReturn() override { m_manager->DispatchIMEReturn(); }
  void DispatchIMEChangeCodePage() override { m_manager->DispatchIMEChangeCodePage(); }
  void DispatchIMEOpenCandidateList() override { m_manager->DispatchIMEOpenCandidateList(); }
  void DispatchIMECloseCandidateList() override { m_manager->DispatchIMECloseCandidateList(); }
  void DispatchIMEOpenReadingWnd() override { m_manager->DispatchIMEOpenReadingWnd(); }
  void DispatchIMECloseReadingWnd() override { m_manager->DispatchIMECloseReadingWnd(); }

 private:
  // Key edges go to the windows: Escape is offered as the escape key first, then as a key like any other.
  class CKeyboard : public CInputKeyboard {
   public:
    explicit CKeyboard(UI::CWindowManager& manager) : m_manager(manager) {}
    void OnKeyDown(int32_t key) override;
    void OnKeyUp(int32_t key) override { m_manager.DispatchKeyUp(key); }

   private:
    UI::CWindowManager& m_manager;
  };

  std::unique_ptr<UI::CWindowManager> m_manager;
  std::unique_ptr<CPythonGraphic> m_graphic;
  CKeyboard m_keyboard{*m_manager};
};
