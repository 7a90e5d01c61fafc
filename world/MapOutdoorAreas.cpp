// The placed objects of the window's cells: one area per loaded cell, loaded with its terrain, updated
// and played every frame, and given back to the area pool when the map lets go of it.
#include <cstdio>

#include "core/ErrorLog.h"
#include "world/Area.h"
#include "world/MapOutdoor.h"

bool CMapOutdoor::IsAreaLoaded(int16_t x, int16_t y) const {
  for (const CArea* area : m_AreaList) {
    uint16_t ax, ay;
    area->GetCoordinate(&ax, &ay);
    if (int16_t(ax) == x && int16_t(ay) == y) return true;
  }
  return false;
}

bool CMapOutdoor::LoadArea(int16_t x, int16_t y) {
  if (IsAreaLoaded(x, y)) return true;
  char id[16];
  std::snprintf(id, sizeof(id), "%06u", unsigned(x * 1000 + y));
  const std::string folder = GetDataFolderName() + "\\" + id + "\\";
  CArea* area = CArea::New();
  area->SetMapOutdoor(this);
  area->SetCoordinate(uint16_t(x), uint16_t(y));
  if (!area->Load(folder.c_str())) SysErrFormat(" CMapOutdoor::LoadArea(%d, %d) LoadArea ERROR", x, y);
  m_AreaList.push_back(area);
  area->EnablePortal(m_bPortal);
  return true;
}

void CMapOutdoor::UpdateAreas(const TWorldPosition& position) {
  for (CArea* area : m_apAreaWindow)
    if (area) area->UpdateAmbience(position.x, position.y, position.z);
}

void CMapOutdoor::ClearAreaLists() {
  for (CArea* area : m_AreaList) CArea::Delete(area);
  for (CArea* area : m_PendingAreaList) CArea::Delete(area);
  m_AreaList.clear();
  m_PendingAreaList.clear();
  for (CArea*& slot : m_apAreaWindow) slot = nullptr;
}

void CMapOutdoor::EnablePortal(bool on) {
  m_bPortal = on;
  for (CArea* area : m_apAreaWindow)
    if (area) area->EnablePortal(on);
}

void CMapOutdoor::UpdateWindowAreas() {
  for (CArea* area : m_apAreaWindow)
    if (area) area->Update(m_v3PlayerPos.x, m_v3PlayerPos.y, m_fAreaUpdateRadius);
}
