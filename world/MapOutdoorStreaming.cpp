// Cell streaming: the 3 x 3 cells around the player are loaded as the player crosses into a new cell,
// the next ring is read ahead, and cells left behind wait in pending lists to be freed one at a time.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/ErrorLog.h"
#include "core/SafeNumbers.h"
#include "render/Camera.h"
#include "resource/ResourceManager.h"
#include "tree/forest/SpeedTreeForest.h"
#include "world/Area.h"
#include "world/MapOutdoor.h"
#include "world/Terrain.h"

namespace {

// The files of a cell read ahead for the ring beyond the window, in this order.
const char* const kPrefetchFileNames[10] = {
    "AreaProperty.txt", "height.raw",    "tile.raw",    "attr.atr",     "water.wtr",
    "shadowmap.dds",    "shadowmap.raw", "minimap.dds", "AreaData.txt", "AreaAmbienceData.txt"};

}  // namespace

bool CMapOutdoor::UpdateLoad(const TWorldPosition& position) {
  m_v3PlayerPos = position;
  const uint32_t start = Now();
  // The position is the main character's, which the server may place anywhere a float reaches: past
  // the map's ends it is clamped to the edge cells like any other point outside.
  const int32_t ix = SaturateToInt32(std::floor(position.x));
  const int32_t iy = SaturateToInt32(std::floor(std::fabs(position.y)));
  const int16_t cx = int16_t(std::clamp(ix / kCellSize, 0, std::max(0, m_sMapSizeX - 1)));
  const int16_t cy = int16_t(std::clamp(iy / kCellSize, 0, std::max(0, m_sMapSizeY - 1)));

  const bool centreSet = m_sPrevCenterCellX != -1 && m_sPrevCenterCellY != -1;
  if (!centreSet || cx != m_sCenterCellX || cy != m_sCenterCellY) {
    if (centreSet) {
      m_sPrevCenterCellX = m_sCenterCellX;
      m_sPrevCenterCellY = m_sCenterCellY;
    } else {
      m_sPrevCenterCellX = cx;
      m_sPrevCenterCellY = cy;
    }
    m_sCenterCellX = cx;
    m_sCenterCellY = cy;
    m_lCenterOriginX = kCellSize * cx;
    m_lCenterOriginY = kCellSize * cy;
    for (int16_t y = int16_t(std::max(cy - 1, 0)); y <= std::min(cy + 1, m_sMapSizeY - 1); ++y) {
      for (int16_t x = int16_t(std::max(cx - 1, 0)); x <= std::min(cx + 1, m_sMapSizeX - 1); ++x) {
        LoadTerrain(x, y);
        LoadArea(x, y);
      }
    }
    AssignWindows();
    m_lPrevPatchX = -1;
    PrefetchOuterCells(cx, cy);
    LogFormatLine("Update::Load spent %u ms\n", Now() - start);
  }

  if (CSpeedTreeForestBgfx* forest = GetForest())
    forest->AdvanceWindTime(float(Now()) / 1000.0f);
  ReleasePendingCells();
  UpdatePatchWindow(position.x, std::fabs(position.y));
  CollectPCBlockers(position);
  m_SkyBox.Update();
  // Objects stream around the viewer only while there is one to see them.
  if (CCameraManager* cameras = CCameraManager::InstancePtr(); cameras && cameras->GetCurrentCamera())
    UpdateWindowAreas();
  EnableHeightCache();
  return true;
}

void CMapOutdoor::AssignWindows() {
  OnPreAssignWindows();
  // Heights asked before a cell came into the window were its missing ground: they go.
  ResetHeightCache();
  for (int i = 0; i < kWindowSlots; ++i) {
    m_apTerrainWindow[i] = nullptr;
    m_apAreaWindow[i] = nullptr;
  }
  NewTerrainGeneration();
  const int32_t minX = std::max(m_sCenterCellX - 1, 0), maxX = std::min(m_sCenterCellX + 1, m_sMapSizeX - 1);
  const int32_t minY = std::max(m_sCenterCellY - 1, 0), maxY = std::min(m_sCenterCellY + 1, m_sMapSizeY - 1);
  for (CTerrain* terrain : m_TerrainList) {
    uint16_t tx, ty;
    terrain->GetCoordinate(&tx, &ty);
    if (tx < minX || tx > maxX || ty < minY || ty > maxY) continue;
    m_apTerrainWindow[(ty - m_sCenterCellY) * 3 + (tx - m_sCenterCellX) + 4] = terrain;
  }
  for (CArea* area : m_AreaList) {
    uint16_t ax, ay;
    area->GetCoordinate(&ax, &ay);
    if (ax < minX || ax > maxX || ay < minY || ay > maxY) continue;
    m_apAreaWindow[(ay - m_sCenterCellY) * 3 + (ax - m_sCenterCellX) + 4] = area;
  }
}

void CMapOutdoor::ScheduleCellStreaming(int32_t gx, int32_t gy) {
  if (m_TerrainList.size() < 10 && m_AreaList.size() < 10) return;
  ReleaseAllPendingCells();
  const int32_t westHalf = gx < 65 ? 1 : 0;
  const int32_t northHalf = gy < 65 ? 3 : 2;
  const int32_t cx = m_sCenterCellX, cy = m_sCenterCellY;
  // A cell two or more steps away goes only while the player stands in the half of the centre cell
  // farther from it: a cell on the side the player walks towards stays.
  const auto retired = [&](int32_t tx, int32_t ty) {
    if ((westHalf == 0 && tx < cx - 1) || (westHalf == 1 && tx > cx + 1)) return true;
    return (northHalf == 2 && ty < cy - 1) || (northHalf == 3 && ty > cy + 1);
  };
  std::vector<CTerrain*> victims;
  std::vector<CTerrain*> kept;
  for (CTerrain* terrain : m_TerrainList) {
    uint16_t tx, ty;
    terrain->GetCoordinate(&tx, &ty);
    (retired(tx, ty) ? victims : kept).push_back(terrain);
  }
  m_PendingTerrainList = std::move(victims);
  m_TerrainList = std::move(kept);
  std::vector<CArea*> areaVictims;
  std::vector<CArea*> areasKept;
  for (CArea* area : m_AreaList) {
    uint16_t ax, ay;
    area->GetCoordinate(&ax, &ay);
    (retired(ax, ay) ? areaVictims : areasKept).push_back(area);
  }
  m_PendingAreaList = std::move(areaVictims);
  m_AreaList = std::move(areasKept);
}

void CMapOutdoor::ReleasePendingCells() {
  const uint32_t now = Now();
  if (!m_bReleaseTimeSet) {
    m_bReleaseTimeSet = true;
    m_dwLastReleaseTime = now;
  }
  if (m_PendingTerrainList.empty() && m_PendingAreaList.empty()) return;
  if (now - m_dwLastReleaseTime < kReleaseIntervalMSec) return;
  // Only a pending cell is freed here: the loaded ones are still in the window.
  if (!m_PendingTerrainList.empty()) {
    CTerrain::Delete(m_PendingTerrainList.front());
    m_PendingTerrainList.erase(m_PendingTerrainList.begin());
    LogText("Delete Terrain \n");
  } else {
    CArea::Delete(m_PendingAreaList.front());
    m_PendingAreaList.erase(m_PendingAreaList.begin());
    LogText("Delete Area \n");
  }
  m_dwLastReleaseTime = now;
}

void CMapOutdoor::ReleaseAllPendingCells() {
  for (CTerrain* terrain : m_PendingTerrainList) CTerrain::Delete(terrain);
  m_PendingTerrainList.clear();
  for (CArea* area : m_PendingAreaList) CArea::Delete(area);
  m_PendingAreaList.clear();
}

void CMapOutdoor::PrefetchOuterCells(int16_t cx, int16_t cy) {
  CResourceManager* resources = CResourceManager::InstancePtr();
  if (!resources) return;
  resources->ReleaseStageRequests();
  for (int32_t y = std::max(cy - 2, 0); y <= std::min(cy + 2, m_sMapSizeY - 1); ++y) {
    for (int32_t x = std::max(cx - 2, 0); x <= std::min(cx + 2, m_sMapSizeX - 1); ++x) {
      if (std::abs(x - cx) <= 1 && std::abs(y - cy) <= 1) continue;
      for (const char* name : kPrefetchFileNames) {
        char path[512];
        std::snprintf(path, sizeof(path), "%s\\%06u\\%s", GetDataFolderName().c_str(), unsigned(x * 1000 + y),
                      name);
        resources->PrefetchFileOnce(path);
      }
    }
  }
}
