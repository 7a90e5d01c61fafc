#include "UserInterface/client/InterfaceWindowManager.h"

#include "UserInterface/MSWindow.h"

CInterfaceWindowManager::CInterfaceWindowManager() : m_manager(std::make_unique<UI::CWindowManager>()) {}

CInterfaceWindowManager::~CInterfaceWindowManager() {
  m_manager->DestroyWindowsAtShutdown();
  m_manager.reset();
}

void CInterfaceWindowManager::DispatchPressExitKey() {
  if (!m_manager->DispatchPressExitKey()) PostQuitMessage(0);
}
