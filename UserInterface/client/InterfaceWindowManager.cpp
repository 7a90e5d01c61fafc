/*
 * Owns the window manager and its graphics, and adds what a plain forward lacks: an ordered
 * teardown, a fallback for closing and a pointer for hyperlinks.
 */
#include "UserInterface/client/InterfaceWindowManager.h"

#include "UserInterface/MSWindow.h"
#include "ui/FontTexture.h"
#include "ui/PythonImageModule.h"
#include "ui/TextInstance.h"

CInterfaceWindowManager::CInterfaceWindowManager()
    : m_manager(std::make_unique<UI::CWindowManager>()), m_graphic(std::make_unique<CPythonGraphic>()) {
  // Text lines name their fonts by identifier ("face:size.fnt").
  RegisterFontResourceFactory();
}

CInterfaceWindowManager::~CInterfaceWindowManager() {
  // The order is spelled out because members would otherwise go in reverse of declaration,
  // m_graphic before m_manager.
  m_manager->DestroyWindowsAtShutdown();
  m_manager.reset();
  DestroyScriptImages();
  m_graphic.reset();
}

void CInterfaceWindowManager::DispatchPressExitKey() {
  if (!m_manager->DispatchPressExitKey()) PostQuitMessage(0);
}

void CInterfaceWindowManager::DispatchMouseMove(int32_t x, int32_t y) {
  m_manager->DispatchMouseMove(x, y);
  // Hyperlinks get the position the manager reports after the move, not the raw arguments.
  int32_t mx = 0, my = 0;
  m_manager->GetMousePosition(&mx, &my);
  CGraphicTextInstance::SetHyperlinkMousePosition(mx, my);
}

void CInterfaceWindowManager::CKeyboard::OnKeyDown(int32_t key) {
  if (key == 1) m_manager.DispatchPressEscapeKey();
  m_manager.DispatchKeyDown(key);
}
