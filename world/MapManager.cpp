/*
 * Owns the current map and the environment records, and passes the game's queries on to that map.
 * Create must come before LoadMap, which reads the map's kind, loads it around a position, applies
 * environment 0 and only then marks it ready. Queries then fall into two groups: some need only a
 * map object, others need a ready one and answer with a neutral value until then. Positions given
 * as TMapPosition are turned into world positions before they reach the map.
 */
#include "world/MapManager.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "core/ErrorLog.h"
#include "core/GroupTextParser.h"
#include "core/TextFileLoader.h"
#include "core/Timer.h"
#include "effect/FlyingManager.h"
#include "resource/PackFiles.h"
#include "world/Area.h"
#include "world/MapOutdoor.h"

namespace {

constexpr uint32_t kNoMapReportIntervalMSec = 1000;

}  // namespace

// The manager enters itself as the physics world, the actors' background and the projectiles'
// terrain, so it must stay at one address while it is registered.
CMapManager::CMapManager() : m_ActorForest(m_Forest) {
  IPhysicsWorld::SetPhysicsWorld(this);
  // Tree-shaped actors place their trees in this map's forest.
  IActorForest::Set(&m_ActorForest);
  // A map manager that takes over from another keeps the background that was there before either.
  m_pPreviousBackground = IBackground::Get();
  // Taking the other manager's predecessor keeps this pointer from leading to a manager that may
  // be destroyed first.
  if (auto* other = dynamic_cast<CMapManager*>(m_pPreviousBackground))
    m_pPreviousBackground = other->m_pPreviousBackground;
  IBackground::Set(this);
  if (CFlyingManager* flying = CFlyingManager::InstancePtr()) flying->SetMapManager(this);
}

// Each service is given up only if it still points here, so destroying an old manager does not
// unhook a newer one that has already taken over.
CMapManager::~CMapManager() {
  Destroy();
  if (IPhysicsWorld::GetPhysicsWorld() == this) IPhysicsWorld::SetPhysicsWorld(nullptr);
  if (IActorForest::Get() == &m_ActorForest) IActorForest::Set(nullptr);
  if (IBackground::Get() == this) IBackground::Set(m_pPreviousBackground);
  if (CFlyingManager* flying = CFlyingManager::InstancePtr(); flying && flying->GetMapManager() == this)
    flying->SetMapManager(nullptr);
}

// Empties the map but keeps the object and the registered environments; Destroy is what releases
// them.
void CMapManager::Clear() {
  if (m_pkMap) m_pkMap->Clear();
}

CMapOutdoor* CMapManager::AllocMap() { return new CMapOutdoor(); }

// An existing map object is emptied and reused; otherwise AllocMap, which a derived class may
// override, supplies one that this manager then owns.
void CMapManager::Create() {
  if (m_pkMap)
    Clear();
  else
    m_pkMap.reset(AllocMap());
  // The map's areas find their properties here, not in another manager's registry, and keep their trees
  // in this manager's forest, which the map alone empties.
  if (m_pkMap) {
    m_pkMap->SetPropertyManager(&m_PropertyManager);
    m_pkMap->SetForest(&m_Forest);
  }
}

void CMapManager::Destroy() {
  m_EnvironmentDataMap.clear();
  // The registry owned the record this pointed to, so the pointer has to go with it.
  mc_pcurEnvironmentData = nullptr;
  if (m_pkMap) {
    m_pkMap->Clear();
    m_pkMap.reset();
  }
}

// A different atlas file name must be set before this call, since the table is read here.
void CMapManager::Initialize() {
  mc_pcurEnvironmentData = nullptr;
  LoadAtlasInfo();
}

bool CMapManager::IsMapLoaded() const { return m_pkMap && m_pkMap->IsReady(); }

// Returns false when there is no map object, when the kind is not outdoor or when the map's own
// load fails. In the last two cases the map stays in place but not ready.
bool CMapManager::LoadMap(const std::string& name, const TMapPosition& position) {
  if (!m_pkMap) return false;
  CMapOutdoor& map = *m_pkMap;
  // Withdrawn first, so that queries which need a ready map give their neutral answers during the
  // load and after a failed one.
  map.ResetReady();
  map.SetName(name);
  map.LoadProperty();  // the kind read decides, not the result
  if (map.GetType() == CMapBase::MAPTYPE_INDOOR) {
    SysErrFormat("CMapManager::LoadMap() Indoor Map Load Failed");
    return false;
  }
  if (map.GetType() != CMapBase::MAPTYPE_OUTDOOR) {
    SysErrFormat("CMapManager::LoadMap() Invalid Map Type");
    return false;
  }
  if (!map.Load(ToWorldPosition(position))) {
    SysErrFormat("CMapManager::LoadMap() Outdoor Map Load Failed");
    return false;
  }
  // A map without its environment file is drawn under the plain sky of the defaults: the reader has named
  // the file, and the player is told of it as of any damaged file.
  const std::string& environment = map.GetEnvironmentDataName();
  if (!environment.empty() && !RegisterEnvironmentData(0, environment.c_str()))
    SysErrFormat("CMapManager::LoadMap(%s): the environment %s did not load", name.c_str(),
                 environment.c_str());
  SelectEnvironmentData(0);
  map.SetReady();
  return true;
}

bool CMapManager::UpdateLoad(const TMapPosition& position) {
  if (!m_pkMap) return false;
  return m_pkMap->UpdateLoad(ToWorldPosition(position));
}

void CMapManager::UpdateAreas(const TMapPosition& position) {
  if (m_pkMap) m_pkMap->UpdateAreas(ToWorldPosition(position));
}

bool CMapManager::RegisterEnvironmentData(uint32_t index, const char* fileName) {
  // The file is read into a separate record, so a failed read leaves the index's present record
  // and the pointers to it as they were.
  auto data = std::make_unique<TEnvironmentData>();
  if (!LoadEnvironmentData(fileName, data.get())) return false;
  auto& slot = m_EnvironmentDataMap[index];
  // The assignment below frees the old record, so both borrowed pointers to it are dropped first.
  // After replacing the record in force, the caller has to select an environment again.
  if (mc_pcurEnvironmentData == slot.get()) mc_pcurEnvironmentData = nullptr;
  if (m_pkMap && slot && m_pkMap->GetEnvironmentDataPtr() == slot.get()) m_pkMap->ForgetEnvironmentDataPtr();
  slot = std::move(data);
  return true;
}

// A missing index yields false and a null pointer, so the output is written either way.
bool CMapManager::GetEnvironmentData(uint32_t index, const TEnvironmentData** data) const {
  const auto it = m_EnvironmentDataMap.find(index);
  if (it == m_EnvironmentDataMap.end()) {
    *data = nullptr;
    return false;
  }
  *data = it->second.get();
  return true;
}

// The pointer is kept, not the contents, so the record must outlive its use. Without a map nothing
// is recorded. This path has the map refresh its sky, while ResetEnvironmentData has it only apply
// the settings.
void CMapManager::SetEnvironmentData(const TEnvironmentData* data) {
  if (!m_pkMap) return;
  if (!data) {
    SysErrFormat("null environment data");
    return;
  }
  mc_pcurEnvironmentData = data;
  m_pkMap->SetEnvironmentDataPtr(data);
}

void CMapManager::ResetEnvironmentData(const TEnvironmentData* data) {
  if (!m_pkMap) return;
  if (!data) {
    SysErrFormat("null environment data");
    return;
  }
  mc_pcurEnvironmentData = data;
  m_pkMap->ResetEnvironmentDataPtr(data);
}

// An index with no record leaves the environment in force unchanged.
void CMapManager::SelectEnvironmentData(uint32_t index) {
  const TEnvironmentData* data = nullptr;
  if (GetEnvironmentData(index, &data)) ResetEnvironmentData(data);
}

// A ratio of 0.3 is stored as 0.5 and one of 1.2 as 1.0, so fog distances can be shortened to half
// at most and never lengthened.
void CMapManager::SetFogDistanceRatio(float ratio) { m_fFogDistanceRatio = std::clamp(ratio, 0.5f, 1.0f); }

void CMapManager::ReportNoMap(const char* operation, float x, float y) {
  const uint32_t now = XJTimer_GetMSec();
  // The flag lets the first report out whatever the timer reads. Unsigned subtraction stays right
  // when the counter wraps: from 0xFFFFFF00 to 0x00000100 is 512 ms, still inside the interval.
  // The limit is shared by all callers, so one query's report also silences another's.
  if (m_bNoMapReported && now - m_dwLastNoMapReport < kNoMapReportIntervalMSec) return;
  m_bNoMapReported = true;
  m_dwLastNoMapReport = now;
  SysErrFormat("CMapManager::%s(%f, %f) - Accessing in a not initialized map", operation, x, y);
}

// Needs only a map object, not a ready one, so heights can be asked for while a map is still
// loading.
float CMapManager::GetHeight(float x, float y) {
  if (!m_pkMap) {
    ReportNoMap("GetHeight", x, y);
    return 0.0f;
  }
  return m_pkMap->GetHeight(x, y);
}

float CMapManager::GetTerrainHeight(float x, float y) {
  if (!m_pkMap) {
    ReportNoMap("GetTerrainHeight", x, y);
    return 0.0f;
  }
  return m_pkMap->GetTerrainHeight(x, y);
}

uint64_t CMapManager::GetTerrainGeneration() const { return m_pkMap ? m_pkMap->GetTerrainGeneration() : 0; }

// Without a map the output is left untouched, so callers must check the result before using the
// height.
bool CMapManager::GetWaterHeight(int32_t x, int32_t y, int32_t* height) {
  if (!m_pkMap) return false;
  return m_pkMap->GetWaterHeight(x, y, height);
}

// The output is not written when no map is ready.
bool CMapManager::GetTerrainNormal(int32_t x, int32_t y, Vector3* normal) {
  if (!IsMapLoaded()) return false;
  return m_pkMap->GetTerrainNormal(x, y, normal);
}

uint32_t CMapManager::GetShadowMapColor(float x, float y) {
  // Opaque white, which leaves a colour multiplied by it unchanged.
  if (!IsMapLoaded()) return 0xFFFFFFFFu;
  return m_pkMap->GetShadowMapColor(x, y);
}

// False before a map is ready, so nothing counts as blocked or as water until then.
bool CMapManager::isAttrOnInt(int32_t x, int32_t y, uint8_t bits) {
  if (!IsMapLoaded()) return false;
  return m_pkMap->isAttrOn(x, y, bits);
}

bool CMapManager::isAttrOn(float x, float y, uint8_t bits) {
  if (!IsMapLoaded()) return false;
  return m_pkMap->isAttrOn(x, y, bits);
}

bool CMapManager::IsBlockedAt(float x, float y, float) {
  if (!IsMapLoaded()) return false;
  // The attribute query works in map coordinates, so y is turned: world (100, -200) asks about map
  // (100, 200). The height plays no part.
  return isAttrOn(x, -y, ATTRIBUTE_BLOCK);
}

// The position is already in map coordinates, so y is not turned here as it is in the float
// overload.
bool CMapManager::IsBlockedAt(int32_t x, int32_t y) { return isAttrOnInt(x, y, ATTRIBUTE_BLOCK); }

// Visits the loaded areas in slot order and passes over slots without one. The portal calls below
// therefore reach only areas loaded at that moment; an area that arrives later does not get the
// change from them.
void CMapManager::ForEachWindowArea(const std::function<void(CArea&)>& action) {
  if (!IsMapLoaded()) return;
  for (uint32_t slot = 0; slot < CMapOutdoor::kWindowSlots; ++slot) {
    CArea* area = nullptr;
    if (m_pkMap->GetLoadedArea(slot, &area)) action(*area);
  }
}

void CMapManager::ClearShowingPortalID() {
  ForEachWindowArea([](CArea& area) { area.ClearShowingPortalID(); });
}

void CMapManager::AddShowingPortalID(int32_t portalId) {
  ForEachWindowArea([portalId](CArea& area) { area.AddShowingPortalID(portalId); });
}

void CMapManager::RefreshPortal() {
  ForEachWindowArea([](CArea& area) { area.RefreshPortal(); });
}

void CMapManager::GetRenderedSplatNum(int32_t* patches, int32_t* splats, float* average,
                                      std::vector<int32_t>* textures) {
  *patches = 0;
  *splats = 0;
  *average = 0.0f;
  // The outputs are reset before the map is tested, so a caller without a map gets zeros and an
  // empty list, not values from an earlier call.
  textures->clear();
  if (!m_pkMap) return;
  *patches = int32_t(m_pkMap->GetRenderedPatchNum());
  *splats = int32_t(m_pkMap->GetRenderedSplatNum());
  // The test avoids dividing by zero when no patch was drawn. The value is the map's squared-sum
  // counter per patch: 90 over 10 patches gives 9.
  if (*patches) *average = float(m_pkMap->GetRenderedSplatNumSqSum()) / float(*patches);
  for (uint32_t index : m_pkMap->GetDrawnTextureList()) textures->push_back(int32_t(index));
}

void CMapManager::GetRenderedGraphicThingInstanceNum(uint32_t* first, uint32_t* second) {
  *first = m_pkMap ? m_pkMap->GetRenderedGraphicThingInstanceNum(0) : 0;
  *second = m_pkMap ? m_pkMap->GetRenderedGraphicThingInstanceNum(1) : 0;
}

void CMapManager::GetTerrainRenderStats(uint32_t* passes, uint32_t* layerDraws, uint32_t* textureCount) {
  *passes = m_pkMap ? m_pkMap->GetTerrainPassCount() : 0;
  *layerDraws = m_pkMap ? m_pkMap->GetLayerDrawCount() : 0;
  *textureCount = m_pkMap ? uint32_t(m_pkMap->GetDrawnTextureList().size()) : 0;
}

// Without a ready map the mode is dropped, not remembered, so it has to be set again after
// loading. SetTransparentTree behaves the same way.
void CMapManager::SetTerrainRenderSort(int32_t mode) {
  if (IsMapLoaded()) m_pkMap->SetTerrainRenderSort(mode);
}

void CMapManager::SetTransparentTree(bool transparent) {
  if (IsMapLoaded()) m_pkMap->SetTransparentTree(transparent);
}

// Tries the configured file name first, then the default one. False means that neither could be
// read or that the file is too large; a faulty line is skipped and does not fail the call.
bool CMapManager::LoadAtlasInfo() {
  CMappedFileBlock block;
  if (!ReadFileThroughPacks(&block, m_strAtlasInfoFileName.c_str()) &&
      !ReadFileThroughPacks(&block, "AtlasInfo.txt"))
    return false;
  // The line loader takes a signed 32-bit length, so a larger size would not survive the cast.
  if (block.GetSize() > 0x7FFFFFFF) return false;
  CMemoryTextFileLoader lines;
  lines.LoadLines(static_cast<int32_t>(block.GetSize()), reinterpret_cast<const char*>(block.GetData()));
  std::vector<std::string> tokens;
  for (uint32_t i = 0; i < lines.CountLines(); ++i) {
    // A name and four numbers; the name has no length limit here, unlike the fixed field it once was.
    if (!lines.TokenizeLine(i, tokens, " \t") || tokens.empty() || tokens.front().empty()) continue;
    TMapInfo info;
    info.m_strName = tokens.front();
    int64_t numbers[4] = {};  // base x, base y, width, height
    // Numbers a line leaves out stay zero, so a name with only a base gives a map of size zero
    // whose end equals its base.
    for (size_t k = 0; k < 4 && k + 1 < tokens.size(); ++k) numbers[k] = ParseDecimalSaturated(tokens[k + 1]);
    // Computed wide: a map whose corners fall outside the 32-bit world could not be found by position.
    const auto inWorld = [](int64_t value) { return value >= 0 && value <= int64_t{UINT32_MAX}; };
    const bool numbersFit = std::all_of(std::begin(numbers), std::end(numbers), inWorld);
    // Sizes count cells while bases and ends are world units: base 409600 and width 4 end at
    // 409600 + 4 * 25600 = 512000. From base 0 a width of 167772 still fits in 32 bits and 167773
    // does not. The -1 marks unfit input so that the one test below rejects both cases.
    const int64_t endX = numbersFit ? numbers[0] + numbers[2] * int64_t{kCellSize} : -1;
    const int64_t endY = numbersFit ? numbers[1] + numbers[3] * int64_t{kCellSize} : -1;
    if (!inWorld(endX) || !inWorld(endY)) {
      SysErrFormat(
          "CMapManager::LoadAtlasInfo - %s: base (%lld, %lld) and size (%lld, %lld) lie outside the world",
          info.m_strName.c_str(), static_cast<long long>(numbers[0]), static_cast<long long>(numbers[1]),
          static_cast<long long>(numbers[2]), static_cast<long long>(numbers[3]));
      continue;
    }
    // The checks above have placed every value within 32 bits, so these casts lose nothing.
    info.m_dwBaseX = static_cast<uint32_t>(numbers[0]);
    info.m_dwBaseY = static_cast<uint32_t>(numbers[1]);
    info.m_dwSizeX = static_cast<uint32_t>(numbers[2]);
    info.m_dwSizeY = static_cast<uint32_t>(numbers[3]);
    info.m_dwEndX = static_cast<uint32_t>(endX);
    info.m_dwEndY = static_cast<uint32_t>(endY);
    m_kVct_kMapInfo.push_back(std::move(info));
  }
  return true;
}
