#include "world/MapOutdoor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "core/ErrorLog.h"
#include "core/GroupTextParser.h"
#include "core/Timer.h"
#include "render/GraphicImage.h"
#include "resource/GameFileDamage.h"
#include "resource/PackFiles.h"
#include "resource/Property.h"
#include "resource/ResourceManager.h"
#include "resource/TivorPackManager.h"
#include "tree/forest/SpeedTreeForest.h"
#include "world/Area.h"
#include "world/Terrain.h"
#include "world/TerrainPatch.h"

namespace {

using KeyedTokens = std::map<std::string, std::vector<std::string>>;

std::string CellFolder(const std::string& dataFolder, int32_t x, int32_t y) {
  char id[16];
  std::snprintf(id, sizeof(id), "%06u", unsigned(x * 1000 + y));
  return dataFolder + "\\" + id + "\\";
}

}  // namespace

CMapOutdoor::CMapOutdoor() : m_clock(XJTimer_GetMSec) {
  m_PCBlockerAlphaImage.AttachImage(GetResourceAsImage("d:/drel Work/special/PCBlockerAlpha.dds"));
  Initialize();
}

CMapOutdoor::~CMapOutdoor() {
  Destroy();
  ReleaseWaterTextures();
  m_PCBlockerAlphaImage.Destroy();
}

void CMapOutdoor::Clear() {
  ReleaseWaterTextures();
  Destroy();
  Initialize();
}

bool CMapOutdoor::Initialize() {
  for (int i = 0; i < kWindowSlots; ++i) {
    m_apTerrainWindow[i] = nullptr;
    m_apAreaWindow[i] = nullptr;
  }
  NewTerrainGeneration();
  m_lViewRadius = 0;
  m_fHeightScale = 0.0f;
  m_sMapSizeX = m_sMapSizeY = 0;
  m_sCenterCellX = m_sCenterCellY = -1;
  m_sPrevCenterCellX = m_sPrevCenterCellY = -1;
  m_wPatchCount = 0;
  m_lCurPatchX = m_lCurPatchY = 0;
  m_lPrevPatchX = m_lPrevPatchY = -1;
  m_bTerrainShadowTexture = false;
  m_wShadowMapSize = m_wShadowMapRequestSize = 512;
  m_fShadowDistance = 3500.0f;
  m_fShadowValue1 = 1.0f;
  m_fShadowValue2 = 0.8f;
  m_fPatchBuildParam = 400.0f;
  m_dwVisiblePartMask = 0xFFFFFFFFu;
  m_dwRenderedPatchNum = m_dwRenderedSplatNum = m_dwRenderedSplatNumSqSum = 0;
  m_dwTerrainPassCount = m_dwLayerDrawCount = 0;
  m_lSplatLimit = 50000;
  m_lTerrainRenderSort = 0;
  m_lBaseX = m_lBaseY = 0;
  m_fAreaUpdateRadius = 25600.0f;
  m_bTransparentTree = true;
  m_bDungeon = false;
  m_bPortal = false;
  m_strEnvironmentName.clear();
  m_bTerrainVisible = false;
  // The lists are emptied without giving their cells back: Destroy has given them back already.
  m_TerrainList.clear();
  m_PendingTerrainList.clear();
  m_AreaList.clear();
  m_PendingAreaList.clear();
  m_PatchRenderList.clear();
  // The marker tree went with the forest's trees; the target effects go, their entries stay.
  m_pXMasTreeInstance = nullptr;
  m_dwXMasEffectIndex = 0xFFFFFFFFu;
  DeleteAllTargetEffects();
  CMapBase::Clear();
  return true;
}

bool CMapOutdoor::Destroy() {
  ClearXMasTree();
  m_GuildAreaList.clear();
  m_bDungeon = false;
  m_bPortal = false;
  ClearTerrainLists();
  ClearAreaLists();
  DestroyPatchWindow();
  m_PCBlockerList.clear();
  ReleaseCharacterShadowTexture();
  // The pools are process-wide: they are emptied only once no other map holds cells of them.
  CTerrain::DestroySystem();
  CArea::ReleaseAllInstances();
  if (CSpeedTreeForestBgfx* forest = GetForest()) forest->RemoveAllTrees();
  return true;
}

void CMapOutdoor::ClearTerrainLists() {
  // Only this map's terrains go back: another map may hold terrains of the same pool.
  for (CTerrain* terrain : m_TerrainList) CTerrain::Delete(terrain);
  for (CTerrain* terrain : m_PendingTerrainList) CTerrain::Delete(terrain);
  m_TerrainList.clear();
  m_PendingTerrainList.clear();
  m_FailedTerrainCells.clear();
  m_sCenterCellX = m_sCenterCellY = -1;
  m_sPrevCenterCellX = m_sPrevCenterCellY = -1;
  for (CTerrain*& slot : m_apTerrainWindow) slot = nullptr;
  NewTerrainGeneration();
}

void CMapOutdoor::NewTerrainGeneration() {
  static uint64_t s_generations = 0;
  m_terrainGeneration = ++s_generations;
}

CPropertyManager* CMapOutdoor::GetPropertyManager() const {
  return m_pPropertyManager ? m_pPropertyManager : CPropertyManager::InstancePtr();
}

CSpeedTreeForestBgfx* CMapOutdoor::GetForest() const {
  return m_pForest ? m_pForest : CSpeedTreeForestBgfx::InstancePtr();
}

bool CMapOutdoor::SetMapSize(int32_t x, int32_t y) {
  // Checked before narrowing: 65537 would otherwise pass as 1.
  if (x <= 0 || y <= 0 || x > 256 || y > 256) return false;
  m_sMapSizeX = int16_t(x);
  m_sMapSizeY = int16_t(y);
  return true;
}

void CMapOutdoor::SetVisiblePart(int part, bool on) {
  const uint32_t bit = 1u << (uint32_t(part) % 32);
  m_dwVisiblePartMask = on ? (m_dwVisiblePartMask | bit) : (m_dwVisiblePartMask & ~bit);
}

bool CMapOutdoor::IsVisiblePart(int part) const {
  return (m_dwVisiblePartMask >> (uint32_t(part) % 32)) & 1u;
}

bool CMapOutdoor::GetLoadedTerrain(uint32_t slot, CTerrain** terrain) const {
  *terrain = slot < kWindowSlots ? m_apTerrainWindow[slot] : nullptr;
  return *terrain != nullptr;
}

bool CMapOutdoor::GetLoadedArea(uint32_t slot, CArea** area) const {
  *area = slot < kWindowSlots ? m_apAreaWindow[slot] : nullptr;
  return *area != nullptr;
}

bool CMapOutdoor::GetTerrainNumFromCoord(int16_t cellX, int16_t cellY, uint8_t* slot) const {
  const int32_t dx = cellX - m_sCenterCellX, dy = cellY - m_sCenterCellY;
  *slot = uint8_t(dy * 3 + dx + 4);
  // An offset of two columns can still make a slot number of the window; it names another cell.
  return *slot < kWindowSlots && dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1;
}

bool CMapOutdoor::IsTerrainLoaded(int16_t x, int16_t y) const {
  for (const CTerrain* terrain : m_TerrainList) {
    uint16_t tx, ty;
    terrain->GetCoordinate(&tx, &ty);
    if (int16_t(tx) == x && int16_t(ty) == y) return true;
  }
  return false;
}

bool CMapOutdoor::IsTerrainFailed(int16_t x, int16_t y) const {
  return m_FailedTerrainCells.count(uint32_t(x * 1000 + y)) != 0;
}

bool CMapOutdoor::IsWindowGroundLoaded() const {
  if (m_sCenterCellX < 0 || m_sCenterCellY < 0) return false;
  for (int32_t y = std::max(m_sCenterCellY - 1, 0); y <= std::min(m_sCenterCellY + 1, m_sMapSizeY - 1); ++y)
    for (int32_t x = std::max(m_sCenterCellX - 1, 0); x <= std::min(m_sCenterCellX + 1, m_sMapSizeX - 1); ++x)
      if (!m_apTerrainWindow[(y - m_sCenterCellY) * 3 + (x - m_sCenterCellX) + 4]) return false;
  return true;
}

// -------------------------------------------------------------------------------------------------------
// Setting.txt

bool CMapOutdoor::LoadSetting(const char* fileName) {
  KeyedTokens keys;
  if (!ReadKeyedTokenFile(fileName, keys)) {
    SysErrFormat("MapOutdoor::LoadSetting(c_szFileName=%s) - LoadMultipleTextData", fileName);
    return false;
  }
  const auto find = [&](const char* key) -> const std::vector<std::string>* {
    const auto it = keys.find(key);
    return it == keys.end() ? nullptr : &it->second;
  };
  const char* const required[] = {"scripttype",  "viewradius", "cellscale",
                                  "heightscale", "mapsize",    "textureset"};
  const std::vector<std::string>* values[6];
  for (int i = 0; i < 6; ++i) {
    values[i] = find(required[i]);
    if (!values[i]) {
      SysErrFormat("MapOutdoor::LoadSetting(c_szFileName=%s) - FIND '%s' - FAILED", fileName, required[i]);
      return false;
    }
  }
  // A key read for its values must carry them; a short line counts as the key missing.
  const auto hasTokens = [&](int index, size_t count) {
    if (values[index]->size() >= count) return true;
    SysErrFormat("MapOutdoor::LoadSetting(c_szFileName=%s) - FIND '%s' - FAILED", fileName, required[index]);
    return false;
  };
  if (values[0]->empty() || values[0]->front() != "MapSetting") {
    SysErrFormat("MapOutdoor::LoadSetting(c_szFileName=%s) - Resourse Type ERROR", fileName);
    return false;
  }
  if (!hasTokens(1, 1)) return false;
  m_lViewRadius = int32_t(ParseDecimalSaturated(values[1]->front()));
  if (m_lViewRadius <= 0) {
    SysErrFormat("MapOutdoor::LoadSetting(c_szFileName=%s) - VIEWRADIUS IS NOT GREATER THAN 0", fileName);
    return false;
  }
  if (!hasTokens(3, 1)) return false;
  if (!ParseFiniteFloat((*values[3])[0], m_fHeightScale)) {
    SysErrFormat("MapOutdoor::LoadSetting(c_szFileName=%s) - HEIGHTSCALE IS NOT A NUMBER", fileName);
    return false;
  }
  if (!hasTokens(4, 2)) return false;
  const int32_t sizeX = int32_t(ParseDecimalSaturated((*values[4])[0]));
  const int32_t sizeY = int32_t(ParseDecimalSaturated((*values[4])[1]));
  // A size the map refuses would leave it standing with no cell to load: the settings fail.
  if (!SetMapSize(sizeX, sizeY)) {
    SysErrFormat("MapOutdoor::LoadSetting(c_szFileName=%s) - MAPSIZE %d %d IS OUT OF RANGE", fileName, sizeX,
                 sizeY);
    return false;
  }

  const auto visible = find("terrainvisible");
  m_bTerrainVisible = !visible || visible->empty() || ParseDecimalSaturated(visible->front()) != 0;
  if (const auto base = find("baseposition"); base && base->size() >= 2)
    SetBasePosition(int32_t(ParseDecimalSaturated((*base)[0])), int32_t(ParseDecimalSaturated((*base)[1])));

  m_fTerrainTexCoordBase = 1.0f / 3200.0f;
  // A set file named under its folder is taken as it stands; any other name is looked for in the folder.
  const std::string token = values[5]->empty() ? std::string() : values[5]->front();
  std::string folderPrefix = token.substr(0, 11);
  for (char& c : folderPrefix) c = FoldLowerAscii(c);
  const std::string setPath =
      (folderPrefix == "textureset\\" || folderPrefix == "textureset/") ? token : "textureset\\" + token;
  // A texture set that does not load leaves the ground untextured; the map itself stands, so the settings
  // after it are still read before the fault is reported.
  const bool textured = m_TextureSet.Load(setPath.c_str(), m_fTerrainTexCoordBase);
  // This map's set is the current one either way: emptied by the failed load, it draws no texture where
  // another map's set would paint the wrong ones.
  SetCurrentTextureSet(&m_TextureSet);
  if (!textured)
    SysErrFormat("MapOutdoor::LoadSetting(c_szFileName=%s) - LOAD TEXTURE SET(%s) ERROR", fileName,
                 setPath.c_str());

  if (const auto environment = find("environment")) {
    if (environment->empty())
      SysErrFormat("CMapOutdoor::LoadSetting(c_szFileName=%s) - Failed to load environment data\n", fileName);
    else
      m_strEnvironmentName = environment->front();
  }
  m_fWaterTexCoordBase = 1.0f / 800.0f;
  m_matSplatTexture = Matrix4{};
  m_matSplatTexture.m[0][0] = m_fTerrainTexCoordBase * 0.125f;
  m_matSplatTexture.m[1][1] = -m_fTerrainTexCoordBase * 0.125f;
  m_matSplatTexture.m[3][3] = 1.0f;
  SetShadowDistance(m_fShadowDistance);
  return textured;
}

// -------------------------------------------------------------------------------------------------------
// Loading

void CMapOutdoor::LoadWaterTextures() {
  ReleaseWaterTextures();
  for (int i = 0; i < 30; ++i) {
    char path[64];
    std::snprintf(path, sizeof(path), "d:/drel Work/special/water/%02d.dds", i + 1);
    m_aWaterImage[i].AttachImage(GetResourceAsImage(path));
  }
}

void CMapOutdoor::ReleaseWaterTextures() {
  for (CGraphicImageInstance& image : m_aWaterImage) image.Destroy();
  m_waterFramesMade = false;
}

bool CMapOutdoor::Load(const TWorldPosition& position) {
  Destroy();
  // The size comes from this map's own settings only, never from the map loaded before.
  m_sMapSizeX = m_sMapSizeY = 0;
  const std::string settingPath = GetDataFolderName() + "\\Setting.txt";
  if (!LoadSetting(settingPath.c_str())) {
    SysErrFormat("CMapOutdoor::Load : LoadSetting(%s) Failed", settingPath.c_str());
    // Settings that stop before the map's size (no file, a missing key, a wrong type, no view, a size out
    // of range) leave a map of no cell, a void to stand in: it fails. Past the size only the texture set
    // can fail, and the map loads on with untextured ground.
    if (m_sMapSizeX == 0 || m_sMapSizeY == 0) return false;
  }
  CreatePatchWindow();
  BuildQuadTree();
  LoadWaterTextures();
  m_lPrevPatchX = -1;
  if (CSpeedTreeForestBgfx* forest = GetForest()) forest->SetupKitLight();
  if (CResourceManager* resources = CResourceManager::InstancePtr(); resources && resources->GetLoadingMode())
    m_TextureSet.Reload(m_fTerrainTexCoordBase);
  UpdateLoad(position);
  ResetHeightCache();
  // The player enters among the cells just loaded: a cell of them without its ground would leave the
  // player standing at the edge of a void, or in it. Such a map cannot be entered.
  if (!IsWindowGroundLoaded()) {
    SysErrFormat("CMapOutdoor::Load : the ground around cell (%d, %d) of %s did not load", m_sCenterCellX,
                 m_sCenterCellY, GetDataFolderName().c_str());
    Destroy();
    return false;
  }

  // The environment: the map's own file when its folder holds one, else the shared environment folder.
  const std::string& name = m_strEnvironmentName;
  const std::string local = GetDataFolderName() + "\\" + name;
  CTivorPackManager* packs = CTivorPackManager::InstancePtr();
  if (!name.empty() && packs && packs->FileExists(local.c_str())) {
    m_strEnvironmentDataName = local;
  } else if (!name.empty()) {
    m_strEnvironmentDataName = "d:/drel work/environment/" + name;
    // Neither folder holds it: the map's own file is named too, for the file that is missing may be
    // either.
    if (packs && !packs->FileExists(m_strEnvironmentDataName.c_str())) ReportDamagedGameFile(local);
  } else {
    // Named after the end of the map's name; a name too short for that has no environment file.
    m_strEnvironmentDataName = m_strName.size() >= 2 ? "d:/drel work/environment/" +
                                                           m_strName.substr(m_strName.size() - 2) + ".msenv"
                                                     : std::string();
  }
  return true;
}

bool CMapOutdoor::LoadWaterMap(CTerrain* terrain, const char* fileName) {
  const uint32_t start = Now();
  if (!terrain->CTerrainImpl::LoadWaterMap(fileName)) {
    terrain->ClearWaterMap();
    SysErrFormat("CMapOutdoor::LoadWaterMap LoadWaterMapFile(%s) Failed", fileName);
    return false;
  }
  LogFormat("LoadWaterMapFile %s %u\n", fileName, Now() - start);
  return true;
}

bool CMapOutdoor::LoadTerrain(int16_t x, int16_t y) {
  if (IsTerrainLoaded(x, y)) return true;
  if (IsTerrainFailed(x, y)) return false;
  if (ReadTerrain(x, y)) return true;
  m_FailedTerrainCells.insert(uint32_t(x * 1000 + y));
  return false;
}

bool CMapOutdoor::ReadTerrain(int16_t x, int16_t y) {
  const uint32_t start = Now();
  const std::string folder = CellFolder(GetDataFolderName(), x, y);

  KeyedTokens area;
  if (!ReadKeyedTokenFile((folder + "AreaProperty.txt").c_str(), area)) {
    SysErrFormat("CMapOutdoor::LoadTerrain AreaProperty Read Error\n");
    return false;
  }
  const auto scriptType = area.find("scripttype");
  if (scriptType == area.end()) {
    SysErrFormat("CMapOutdoor::LoadTerrain AreaProperty FileFormat Error 1\n");
    return false;
  }
  const auto areaName = area.find("areaname");
  if (areaName == area.end()) {
    SysErrFormat("CMapOutdoor::LoadTerrain AreaProperty FileFormat Error 2\n");
    return false;
  }
  if (scriptType->second.empty() || scriptType->second.front() != "AreaProperty") {
    SysErrFormat("CMapOutdoor::LoadTerrain AreaProperty FileFormat Error 3\n");
    return false;
  }

  CTerrain* terrain = CTerrain::New();
  terrain->Clear();
  terrain->SetMapOutdoor(this);
  terrain->SetCoordinate(uint16_t(x), uint16_t(y));
  terrain->CopyMapSettings();

  if (!LoadWaterMap(terrain, (folder + "water.wtr").c_str()))
    SysErrFormat(" CMapOutdoor::LoadTerrain(%d, %d) LoadWaterMap ERROR", x, y);
  if (!terrain->LoadHeightMap((folder + "height.raw").c_str())) {
    SysErrFormat(" CMapOutdoor::LoadTerrain(%d, %d) INVALID TERRAIN", x, y);
    CTerrain::Delete(terrain);
    return false;
  }
  // The ground stands without its paint: a cell whose tile map cannot be read is drawn bare, with the
  // paint's own line in the log, rather than left out as a hole the player could walk into.
  terrain->LoadTerrainPaint((folder + "tile.raw").c_str());
  if (!terrain->LoadAttrMap((folder + "attr.atr").c_str())) {
    // A pooled terrain still holds the attributes of the cell it showed before: none stand here.
    terrain->ClearAttrMap();
    SysErrFormat(" CMapOutdoor::LoadTerrain(%d, %d) LoadAttrMap ERROR", x, y);
  }
  terrain->LoadShadowTexture((folder + "shadowmap.dds").c_str());
  if (!terrain->LoadShadowMap((folder + "shadowmap.raw").c_str()))
    SysErrFormat(" CMapOutdoor::LoadTerrain(%d, %d) LoadShadowMap ERROR", x, y);
  terrain->LoadMiniMapTexture((folder + "minimap.dds").c_str());
  terrain->SetAreaName(areaName->second.empty() ? std::string() : areaName->second.front());
  terrain->BuildTerrainPatches();
  terrain->SetReady(true);
  LogFormat("CMapOutdoor::LoadTerrain %u\n", Now() - start);
  m_TerrainList.push_back(terrain);
  return true;
}
