#include "world/MapOutdoor.h"

CMapOutdoor::CMapOutdoor() { Initialize(); }

CMapOutdoor::~CMapOutdoor() { Destroy(); }

void CMapOutdoor::Clear() {
  Destroy();
  Initialize();
}

bool CMapOutdoor::Initialize() {
  m_lTerrainRenderSort = 0;
  m_bTransparentTree = true;
  CMapBase::Clear();
  return true;
}

bool CMapOutdoor::Destroy() { return true; }

// Cells are not read yet: an outdoor map does not load.
bool CMapOutdoor::Load(const TWorldPosition&) { return false; }

bool CMapOutdoor::UpdateLoad(const TWorldPosition&) { return true; }

void CMapOutdoor::UpdateAreas(const TWorldPosition&) {}

float CMapOutdoor::GetHeight(float x, float y) { return GetTerrainHeight(x, y); }

void CMapOutdoor::Render() {}

void CMapOutdoor::ApplyEnvironmentSky() {}

void CMapOutdoor::RefreshEnvironmentSky() {}

float CMapOutdoor::GetTerrainHeight(float, float) { return 0.0f; }

bool CMapOutdoor::GetWaterHeight(int32_t, int32_t, int32_t*) { return false; }

bool CMapOutdoor::GetTerrainNormal(int32_t, int32_t, Vector3*) { return false; }

uint32_t CMapOutdoor::GetShadowMapColor(float, float) { return 0xFFFFFFFFu; }

bool CMapOutdoor::isAttrOn(int32_t, int32_t, uint8_t) { return false; }

bool CMapOutdoor::isAttrOn(float, float, uint8_t) { return false; }
