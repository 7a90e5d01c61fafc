/*
 * Holds one square cell of an outdoor map: its raw height, attribute, water and shadow maps, the
 * ground and water patches built from them, and the blend masks of its ground textures. Terrains
 * come from a pool through New and go back through Delete. The map's settings must be copied
 * before the heights are loaded, because the normals depend on the height scale, and patches must
 * be built after both. Height, normal and attribute queries read the raw maps, not the patches.
 */
#include "world/Terrain.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "core/ErrorLog.h"
#include "core/Timer.h"
#include "render/GraphicImage.h"
#include "resource/PackFiles.h"
#include "resource/ResourceManager.h"
#include "world/MapOutdoor.h"
#include "world/TextureSet.h"

namespace {

// The pool every terrain comes from: terrains are large and a map reuses them cell after cell.
struct STerrainPool {
  // Lists the terrains in use as well as those at rest, while free has only the latter; the
  // difference in size is the number in use.
  std::vector<CTerrain*> all;
  std::vector<CTerrain*> free;
};

// Never destroyed, so that a map object that outlives the other statics can still give its cells back.
STerrainPool& Pool() {
  static STerrainPool* pool = new STerrainPool;
  return *pool;
}

// Put together byte by byte, low byte first, so the result does not depend on the host's byte
// order and p may sit at an odd address.
uint16_t ReadU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
int32_t ReadI32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

}  // namespace

// -------------------------------------------------------------------------------------------------------
// Raw maps

CTerrainImpl::CTerrainImpl() {
  std::memset(m_awRawHeightMap, 0, sizeof(m_awRawHeightMap));
  std::memset(m_abyAttrMap, 0, sizeof(m_abyAttrMap));
  std::memset(m_acNormalMap, 0, sizeof(m_acNormalMap));
  ClearWaterMap();
  CTerrainImpl::Clear();
}

CTerrainImpl::~CTerrainImpl() = default;

// Leaves the height, attribute, normal and water index maps as they are, so a reused terrain keeps
// them until they are loaded or cleared. Old water indexes give no water meanwhile, because the
// layer count is 0 and the heights are -1.
void CTerrainImpl::Clear() {
  std::fill(std::begin(m_lWaterHeight), std::end(m_lWaterHeight), -1);
  m_byNumWater = 0;
  std::fill(std::begin(m_awShadowMap), std::end(m_awShadowMap), uint16_t(0xFFFF));
  m_lViewRadius = 0;
  m_fHeightScale = 0.0f;
}

void CTerrainImpl::ClearAttrMap() { std::memset(m_abyAttrMap, 0, sizeof(m_abyAttrMap)); }

void CTerrainImpl::ClearWaterMap() {
  std::memset(m_abyWaterMap, 0xFF, sizeof(m_abyWaterMap));
  std::fill(std::begin(m_lWaterHeight), std::end(m_lWaterHeight), -1);
  m_byNumWater = 0;
}

bool CTerrainImpl::LoadHeightMap(const char* fileName) {
  CMappedFileBlock block;
  if (!ReadFileThroughPacks(&block, fileName)) {
    LogText("Error");
    SysErrFormat("CTerrainImpl::LoadHeightMap - %s OPEN ERROR", fileName);
    return false;
  }
  // A longer file is accepted and its tail ignored; a short one leaves the old heights in place.
  if (block.GetSize() < uint64_t(kHeightMapRawSize)) {
    SysErrFormat("CTerrainImpl::LoadHeightMap - %s FILE SIZE ERROR", fileName);
    return false;
  }
  const uint8_t* bytes = block.GetData();
  for (int i = 0; i < kHeightMapSize * kHeightMapSize; ++i) m_awRawHeightMap[i] = ReadU16(bytes + i * 2);
  return true;
}

bool CTerrainImpl::LoadAttrMap(const char* fileName) {
  CMappedFileBlock block;
  if (!ReadFileThroughPacks(&block, fileName)) {
    SysErrFormat("CTerrainImpl::LoadAttrMap - %s OPEN ERROR", fileName);
    return false;
  }
  const uint8_t* bytes = block.GetData();
  // The size is compared first, so the header is read only from a file of full length: the magic
  // and both sides as 16-bit values, then the map from byte 6.
  if (block.GetSize() != kAttrFileSize || ReadU16(bytes) != kAttrMapMagic ||
      ReadU16(bytes + 2) != kAttrMapSize || ReadU16(bytes + 4) != kAttrMapSize) {
    SysErrFormat("CTerrainImpl::LoadAttrMap - %s INVALID ATTRIBUTE MAP", fileName);
    return false;
  }
  std::memcpy(m_abyAttrMap, bytes + 6, sizeof(m_abyAttrMap));
  return true;
}

bool CTerrainImpl::LoadWaterMap(const char* fileName) {
  CMappedFileBlock block;
  if (!ReadFileThroughPacks(&block, fileName)) {
    LogText("Error");
    SysErrFormat("CTerrainImpl::LoadWaterMap - %s OPEN ERROR", fileName);
    return false;
  }
  const uint64_t size = block.GetSize();
  const uint8_t* bytes = block.GetData();
  // The heights follow the map as 16-bit or as 32-bit values; the file's length says which.
  const bool valid = size >= kWaterFileHeadSize && ReadU16(bytes) == kWaterMapMagic &&
                     ReadU16(bytes + 2) == kWaterMapSize && ReadU16(bytes + 4) == kWaterMapSize;
  const uint32_t count = valid ? bytes[6] : 0;
  // With 3 layers the heights take 6 or 12 bytes after the head. With none both flags are true,
  // which makes no difference since no height is read.
  const bool shortHeights = valid && size == kWaterFileHeadSize + 2 * count;
  const bool longHeights = valid && size == kWaterFileHeadSize + 4 * count;
  if (!shortHeights && !longHeights) {
    SysErrFormat("CTerrainImpl::LoadWaterMap - %s INVALID WATER MAP", fileName);
    return false;
  }
  // Nothing changes until the file has passed its checks, so a failed load keeps the former water.
  // Heights past count become -1, which BuildTerrainPatch takes as no surface.
  std::memcpy(m_abyWaterMap, bytes + 7, sizeof(m_abyWaterMap));
  std::fill(std::begin(m_lWaterHeight), std::end(m_lWaterHeight), -1);
  const uint8_t* heights = bytes + kWaterFileHeadSize;
  for (uint32_t i = 0; i < count; ++i)
    m_lWaterHeight[i] = shortHeights ? int32_t(ReadU16(heights + 2 * i)) : ReadI32(heights + 4 * i);
  m_byNumWater = uint8_t(count);
  return true;
}

uint32_t CTerrainImpl::GetShadowMapColor(float x, float y) const {
  // x and y are measured from the cell's own corner. The negated test also sends NaN to plain
  // white.
  if (!(x >= 0.0f && y >= 0.0f && x < float(kCellSize) && y < float(kCellSize))) return 0xFFFFFFFFu;
  const int32_t tx = int32_t(std::floor(x / float(kCellSize) * 255.0f));
  const int32_t ty = int32_t(std::floor(y / float(kCellSize) * 255.0f));
  const uint16_t t = GetShadowTexel(tx, ty);
  const uint32_t rg = ((t >> 5) & 31u) * 8u;
  const uint32_t b = ((t >> 10) & 31u) * 8u;
  return 0xFF000000u | rg << 16 | rg << 8 | b;
}

// -------------------------------------------------------------------------------------------------------
// Patches

void CTerrainPatch::Clear() {
  m_pPatch.reset();
  m_pWaterPatch.reset();
  m_fMinX = m_fMaxX = m_fMinY = m_fMaxY = 0.0f;
  m_fMinZ = m_fMaxZ = 0.0f;
  m_byOutdoorMapByte = 0;
  m_bWaterExist = 0;
  m_lOutdoorMapValue = -1;
  m_byType = 0;
  m_bNeedUpdate = 1;
  m_dwWaterVertexCount = 0;
}

// -------------------------------------------------------------------------------------------------------
// Terrain life cycle

CTerrain::CTerrain() { Reset(); }

CTerrain::~CTerrain() = default;

CTerrain* CTerrain::New() {
  STerrainPool& pool = Pool();
  if (!pool.free.empty()) {
    CTerrain* terrain = pool.free.back();
    pool.free.pop_back();
    return terrain;
  }
  CTerrain* terrain = new CTerrain();
  pool.all.push_back(terrain);
  return terrain;
}

void CTerrain::Delete(CTerrain* terrain) {
  if (!terrain) return;
  terrain->Clear();
  STerrainPool& pool = Pool();
  // The search keeps a terrain given back twice from entering the list twice, which would let New
  // hand it to two owners.
  if (std::find(pool.free.begin(), pool.free.end(), terrain) == pool.free.end()) pool.free.push_back(terrain);
}

void CTerrain::DestroySystem() {
  STerrainPool& pool = Pool();
  // Freeing a terrain still in use would leave its holder with a dangling pointer, so nothing is
  // freed until all have been given back.
  if (pool.free.size() != pool.all.size()) return;
  for (CTerrain* terrain : pool.all) delete terrain;
  pool.all.clear();
  pool.free.clear();
}


uint32_t CTerrain::GetHeldCount() { return uint32_t(Pool().all.size() - Pool().free.size()); }

void CTerrain::Clear() {
  m_pMarkedAreaMask.reset();
  for (auto& mask : m_apLayerMasks) mask.reset();
  std::fill(std::begin(m_aqwLayerPatchBits), std::end(m_aqwLayerPatchBits), 0);
  CTerrainImpl::Clear();
  Reset();
}

void CTerrain::Reset() {
  m_strAreaName.clear();
  m_wX = m_wY = 0xFFFF;
  m_bReady = 0;
  m_ShadowImageInstance.Destroy();
  m_MiniMapImageInstance.Destroy();
  for (CTerrainPatch& patch : m_TerrainPatchList) patch.Clear();
}

// Without an owner the former values stay. After a Clear that means a height scale of 0, with
// which heights read as 0 and computed normals point straight up.
void CTerrain::CopyMapSettings() {
  if (!m_pOwnerOutdoorMap) return;
  m_lViewRadius = m_pOwnerOutdoorMap->GetViewRadius();
  m_fHeightScale = m_pOwnerOutdoorMap->GetHeightScale();
}

// -------------------------------------------------------------------------------------------------------
// Loading

bool CTerrain::LoadHeightMap(const char* fileName) {
  const uint32_t start = XJTimer_GetMSec();
  if (!CTerrainImpl::LoadHeightMap(fileName)) return false;
  for (int32_t y = 0; y < kNormalMapSize; ++y)
    for (int32_t x = 0; x < kNormalMapSize; ++x) CalculateNormal(x, y);
  LogFormat("LoadHeightMap::CalculateNormal %u ms\n", XJTimer_GetMSec() - start);
  return true;
}

// Takes the height difference between the neighbours on either side, 400 units apart, and scales
// (dx, dy, 400) to a length of 127 to fit signed bytes. x keeps the sign of the slope, so readers
// negate it; dy is taken the other way round and needs no change. At x = 0 the neighbour at -1 is
// read, so GetRawHeight must accept it. Example: dx = 400, dy = 0 gives the bytes 89, 0, 89, while
// dx = -400 gives -90 for x because of the floor.
void CTerrain::CalculateNormal(int32_t x, int32_t y) {
  const float s = m_fHeightScale;
  const float dx = (float(GetRawHeight(x + 1, y)) - float(GetRawHeight(x - 1, y))) * s;
  const float dy = (float(GetRawHeight(x, y - 1)) - float(GetRawHeight(x, y + 1))) * s;
  const float f = 127.0f / std::sqrt(dx * dx + dy * dy + 400.0f * 400.0f);
  int8_t* n = &m_acNormalMap[(y * kNormalMapSize + x) * 3];
  n[0] = int8_t(std::floor(dx * f));
  n[1] = int8_t(std::floor(dy * f));
  n[2] = int8_t(std::floor(400.0f * f));
}

bool CTerrain::LoadAttrMap(const char* fileName) {
  const uint32_t start = XJTimer_GetMSec();
  LogFormat("LoadAttrMapFile %s ", fileName);
  const bool loaded = CTerrainImpl::LoadAttrMap(fileName);
  LogFormat("%u\n", XJTimer_GetMSec() - start);
  return loaded;
}

bool CTerrain::LoadShadowMap(const char* fileName) {
  const uint32_t start = XJTimer_GetMSec();
  LogFormat("LoadShadowMap %s ", fileName);
  CMappedFileBlock block;
  if (!ReadFileThroughPacks(&block, fileName)) {
    SysErrFormat(" CTerrain::LoadShadowMap - %s OPEN ERROR", fileName);
    return false;
  }
  if (block.GetSize() != kShadowFileSize) {
    SysErrFormat(" CTerrain::LoadShadowMap - %s SIZE ERROR", fileName);
    return false;
  }
  const uint8_t* bytes = block.GetData();
  for (int i = 0; i < kShadowMapSize * kShadowMapSize; ++i) m_awShadowMap[i] = ReadU16(bytes + i * 2);
  LogFormat("%u ms\n", XJTimer_GetMSec() - start);
  return true;
}

void CTerrain::LoadShadowTexture(const char* fileName) {
  const uint32_t start = XJTimer_GetMSec();
  CGraphicImage* image = fileName ? GetResourceAsImage(fileName) : nullptr;
  if (!image) {
    SysErrFormat("CTerrain::LoadShadowTexture: missing resource %s", fileName ? fileName : "<null>");
    m_ShadowImageInstance.Destroy();
    return;
  }
  m_ShadowImageInstance.AttachImage(image);
  if (CResourceManager* manager = CResourceManager::InstancePtr())
    manager->RequestBackgroundLoad(fileName, 2);
  LogFormat("CTerrain::LoadShadowTexture %u ms\n", XJTimer_GetMSec() - start);
}

void CTerrain::LoadMiniMapTexture(const char* fileName) {
  CGraphicImage* image = fileName ? GetResourceAsImage(fileName) : nullptr;
  m_MiniMapImageInstance.AttachImage(image);
  if (!image) {
    SysErrFormat("CTerrain::LoadMiniMapTexture: missing resource %s", fileName ? fileName : "<null>");
    return;
  }
  if (m_MiniMapImageInstance.IsEmpty())
    if (CResourceManager* manager = CResourceManager::InstancePtr())
      manager->RequestBackgroundLoad(fileName, 2);
}

CGraphicImageTexture* CTerrain::GetShadowTexture() const {
  if (m_ShadowImageInstance.IsEmpty()) return nullptr;
  return m_ShadowImageInstance.GetTexturePointer();
}

// -------------------------------------------------------------------------------------------------------
// Queries

float CTerrain::GetHeight(int32_t x, int32_t y) const {
  // x and y are world positions, so the cell's own corner is taken off first. The far edge still
  // counts as inside; anything beyond reads as height 0.
  const int32_t lx = x - int32_t(m_wX) * kCellSize;
  const int32_t ly = y - int32_t(m_wY) * kCellSize;
  if (lx < 0 || ly < 0 || lx > kCellSize || ly > kCellSize) return 0.0f;
  const int32_t i = lx / 200, j = ly / 200;
  const float fx = float(lx % 200), fy = float(ly % 200);
  const float s = m_fHeightScale;
  const float h00 = float(GetRawHeight(i, j)) * s;
  const float h11 = float(GetRawHeight(i + 1, j + 1)) * s;
  // Each quad is split along its diagonal from (i, j) to (i + 1, j + 1).
  if (fx > fy) {
    const float h10 = float(GetRawHeight(i + 1, j)) * s;
    // 0.005 is 1 / 200, the side of a quad. With h00 = 1000, h10 = 1100, h11 = 1200, fx = 150 and
    // fy = 50 the height is 1000 + 75 + 25 = 1100. On the diagonal both formulas agree, so the
    // surface has no step there.
    return h00 + fx * (h10 - h00) * 0.005f + fy * (h11 - h10) * 0.005f;
  }
  const float h01 = float(GetRawHeight(i, j + 1)) * s;
  return h00 + fy * (h01 - h00) * 0.005f + fx * (h11 - h01) * 0.005f;
}

bool CTerrain::GetNormal(int32_t x, int32_t y, Vector3* normal) const {
  // Positions off the cell are brought back into it, as if the cell repeated.
  const auto wrap = [](int32_t v) {
    // -1 becomes kCellSize - 1 and -kCellSize becomes 0. Exactly kCellSize is kept below, since
    // the far edge has normals of its own.
    if (v < 0) v = kCellSize - 1 - ((-v - 1) % kCellSize);
    while (v > kCellSize) v -= kCellSize;
    return v;
  };
  x = wrap(x);
  y = wrap(y);
  const int8_t* n = GetNormalBytes(x / 200, y / 200);
  normal->x = -float(n[0]) / 127.0f;
  normal->y = float(n[1]) / 127.0f;
  normal->z = float(n[2]) / 127.0f;
  return true;
}

uint8_t CTerrain::GetAttr(uint16_t x, uint16_t y) const {
  if (x >= kAttrMapSize || y >= kAttrMapSize) {
    LogFormat(
        "CTerrain::GetAttr Coordiante Error! Return 0... Input Coord - X : %d, Y : %d ( Limit X : %d, Y : "
        "%d)",
        x, y, kAttrMapSize, kAttrMapSize);
    return 0;
  }
  return m_abyAttrMap[y * kAttrMapSize + x];
}

bool CTerrain::isAttrOn(uint16_t x, uint16_t y, uint8_t bits) const {
  if (x >= kAttrMapSize || y >= kAttrMapSize) {
    LogFormat(
        "CTerrain::isAttrOn Coordiante Error! Return false... Input Coord - X : %d, Y : %d ( Limit X : %d, Y "
        ": %d)",
        x, y, kAttrMapSize, kAttrMapSize);
    return false;
  }
  // With bits = 0x20 an attribute of 0x23 matches and 0x30 does not, although they share a bit;
  // flags in the low half of bits are then ignored. With bits of 15 or less one common flag is
  // enough.
  const uint8_t attr = m_abyAttrMap[y * kAttrMapSize + x];
  // Above the four flag bits the value names a region: it must match whole.
  if (bits > 15) return (bits & 0xF0) == (attr & 0xF0);
  return (bits & attr) != 0;
}

// Gives the stored height as it is, while the overload below halves it. A bad layer leaves the
// output untouched, so callers should set it beforehand; height must not be null.
void CTerrain::GetWaterHeight(uint8_t layer, int32_t* height) const {
  if (layer >= m_byNumWater) {
    LogFormat("CTerrain::GetWaterHeight WaterNum %d(Total Num %d) ERROR!", layer, m_byNumWater);
    return;
  }
  *height = m_lWaterHeight[layer];
}

bool CTerrain::GetWaterHeight(uint16_t x, uint16_t y, int32_t* height) const {
  if (!height || x >= kWaterMapSize || y >= kWaterMapSize) return false;
  const uint8_t layer = GetWaterLayer(x, y);
  // The no-water value 255 always ends here, since the count is a byte and cannot exceed 255.
  if (layer >= m_byNumWater) {
    LogFormat("CTerrain::GetWaterHeight (X %d, Y %d) ERROR!", x, y);
    return false;
  }
  *height = m_lWaterHeight[layer] / 2;
  return true;
}

CTerrainPatch* CTerrain::GetTerrainPatchPtr(uint8_t x, uint8_t y) {
  if (x >= kPatchCountXY || y >= kPatchCountXY) return nullptr;
  return &m_TerrainPatchList[y * kPatchCountXY + x];
}

void CTerrain::SetMarkedAreaMask(const uint8_t* pixels) {
  m_pMarkedAreaMask = quorvan::bgfx_terrain::CreateMask(pixels, kAttrMapSize, kAttrMapSize);
}

// -------------------------------------------------------------------------------------------------------
// Patch geometry

void CTerrain::BuildTerrainPatches() {
  for (int32_t py = 0; py < kPatchCountXY; ++py)
    for (int32_t px = 0; px < kPatchCountXY; ++px) BuildTerrainPatch(px, py);
}

void CTerrain::BuildTerrainPatch(int32_t px, int32_t py) {
  CTerrainPatch& patch = m_TerrainPatchList[py * kPatchCountXY + px];
  if (!patch.m_bNeedUpdate) return;
  const float depthRange = m_pOwnerOutdoorMap ? m_pOwnerOutdoorMap->GetPatchBuildParam() : 400.0f;
  const Vector3 sun =
      m_pOwnerOutdoorMap ? m_pOwnerOutdoorMap->GetShadowSunDirection() : Vector3{0.0f, 0.0f, -1.0f};
  patch.Clear();

  const float minX = float(int32_t(m_wX) * kCellSize + px * 3200);
  const float minY = float(int32_t(m_wY) * kCellSize + py * 3200);
  patch.m_fMinX = minX;
  patch.m_fMaxX = minX + 3200.0f;
  patch.m_fMinY = minY;
  patch.m_fMaxY = minY + 3200.0f;
  float minZ = 999999.0f, maxZ = -999999.0f;
  int flat = 0, moderate = 0, steep = 0;
  const float s = m_fHeightScale;

  quorvan::bgfx_terrain::Vertex vertices[kPatchVertexCount];
  int v = 0;
  // There is one more vertex than quads on each side: the last row and column use the same raw
  // heights as the first ones of the next patch, so neighbours meet without a gap.
  for (int32_t r = 0; r <= kPatchXSize; ++r) {
    for (int32_t c = 0; c <= kPatchXSize; ++c, ++v) {
      const int32_t i = px * kPatchXSize + c, j = py * kPatchXSize + r;
      const float z = float(GetRawHeight(i, j)) * s;
      const int8_t* nb = GetNormalBytes(i, j);
      const Vector3 n{-float(nb[0]) / 127.0f, float(nb[1]) / 127.0f, float(nb[2]) / 127.0f};
      const float lengthSq = n.x * n.x + n.y * n.y + n.z * n.z;
      Vector3 m{0.0f, 0.0f, 1.0f};
      if (lengthSq > 0.000001f) {
        const float length = std::sqrt(lengthSq);
        m = {n.x / length, n.y / length, n.z / length};
      }
      float factor = 0.0f;
      if (m.z >= 0.45f) {
        // The factor eases from 0 to 1 as the surface turns towards the sun: a cosine of 0.08 or
        // less gives 0, 0.33 gives t = 0.5 and a factor of 0.5, and 0.58 or more gives 1. Surfaces
        // with m.z below 0.45 stay at 0 whatever the sun.
        const float t = std::clamp(2.0f * (-(sun.x * m.x + sun.y * m.y + sun.z * m.z) - 0.08f), 0.0f, 1.0f);
        factor = t * t * (3.0f - 2.0f * t);
      }
      // The mesh has y negated while the patch's bounds keep the map's own sign, so code that
      // compares the two must flip one.
      vertices[v] = {minX + 200.0f * float(c), -(minY + 200.0f * float(r)), z, factor, n.x, n.y, n.z};
      minZ = std::min(minZ, z);
      maxZ = std::max(maxZ, z);
      // The limits are the cosines of 60 and 30 degrees: steeper than 60 counts as steep, between
      // 30 and 60 as moderate.
      if (n.z < 0.5f)
        ++steep;
      else if (n.z < 0.8660254f)
        ++moderate;
      else
        ++flat;
    }
  }
  patch.m_fMinZ = minZ;
  patch.m_fMaxZ = maxZ;

  // Water quads: the surface of each water cell, faded by the depth at its corners. Room for a patch all
  // water is taken at once: growing a list quad by quad cost more than the quads themselves.
  const auto water = std::make_unique_for_overwrite<quorvan::bgfx_scene::WaterVertex[]>(
      size_t(kPatchXSize) * kPatchXSize * 6);
  uint32_t waterCount = 0;
  for (int32_t r = 0; r < kPatchXSize; ++r) {
    for (int32_t c = 0; c < kPatchXSize; ++c) {
      const int32_t i = px * kPatchXSize + c, j = py * kPatchXSize + r;
      const uint8_t layer = GetWaterLayer(i, j);
      if (layer == 255) continue;
      const int32_t w = m_lWaterHeight[layer];
      if (w == -1) continue;
      const int32_t corners[4][2] = {{i, j}, {i, j + 1}, {i + 1, j}, {i + 1, j + 1}};
      uint32_t alpha[4];
      bool any = false;
      for (int k = 0; k < 4; ++k) {
        // Depth is measured in raw height units, before the scale. With a range of 400 a depth of
        // 100 gives alpha 63, and the cap of 320 gives about 204. Ground above the surface clamps
        // to 0.
        const float depth =
            std::clamp(float(w) - float(GetRawHeight(corners[k][0], corners[k][1])), 0.0f, 0.8f * depthRange);
        alpha[k] = uint32_t(std::floor(depth / depthRange * 255.0f));
        any = any || alpha[k] != 0;
      }
      // A quad with no alpha at any corner would be invisible. One wet corner is enough to keep it
      // whole, which makes the shore fade out.
      if (!any) continue;
      const float x = minX + 200.0f * float(c), y = minY + 200.0f * float(r), z = float(w) * s;
      const auto vertex = [&](float vx, float vy, uint32_t a) {
        water[waterCount++] = {vx, -vy, z, a << 24 | 0xFFFFFFu};
      };
      vertex(x, y, alpha[0]);
      vertex(x, y + 200.0f, alpha[1]);
      vertex(x + 200.0f, y, alpha[2]);
      vertex(x + 200.0f, y, alpha[2]);
      vertex(x, y + 200.0f, alpha[1]);
      vertex(x + 200.0f, y + 200.0f, alpha[3]);
      patch.m_bWaterExist = 1;
    }
  }

  // Flat has to beat both others outright: 120 flat against 120 moderate makes the patch moderate,
  // and 120 flat against 120 steep makes it steep.
  if (flat > moderate && flat > steep)
    patch.m_byType = PATCH_TYPE_FLAT;
  else
    patch.m_byType = steep > moderate ? PATCH_TYPE_STEEP : PATCH_TYPE_MODERATE;

  patch.m_pPatch = quorvan::bgfx_terrain::CreatePatch(vertices, kPatchVertexCount);
  patch.m_dwWaterVertexCount = waterCount;
  if (waterCount != 0) patch.m_pWaterPatch = quorvan::bgfx_scene::CreateWaterPatch(water.get(), waterCount);
  patch.m_bNeedUpdate = 0;
}

// -------------------------------------------------------------------------------------------------------
// Terrain paint

bool CTerrain::LoadTerrainPaint(const char* fileName) {
  CMappedFileBlock block;
  if (!ReadFileThroughPacks(&block, fileName) || block.GetSize() < uint64_t(kTileMapRawSize)) {
    SysErrFormat("CTerrain::LoadTerrainPaint: invalid tile map %s", fileName);
    return false;
  }
  // AssembleTileMap uses the owner without a test and clamps cells to size - 1, so a map of at
  // least one cell is needed.
  if (!m_pOwnerOutdoorMap || m_pOwnerOutdoorMap->GetMapSizeX() < 1 || m_pOwnerOutdoorMap->GetMapSizeY() < 1)
    return false;

  // Every byte of these buffers is written before it is read.
  const auto grid = std::make_unique_for_overwrite<uint8_t[]>(size_t(kAssembledSize) * kAssembledSize);
  bool present[256] = {};
  AssembleTileMap(block.GetData(), grid.get(), present);

  // A tile index is a byte, hence the limit of 256. A current texture set must exist by now;
  // indexes at or beyond its count get no mask.
  const uint32_t count = std::min<uint32_t>(GetCurrentTextureSet()->GetTextureCount(), 256);
  std::fill(std::begin(m_aqwLayerPatchBits), std::end(m_aqwLayerPatchBits), 0);
  for (auto& mask : m_apLayerMasks) mask.reset();

  const auto mask = std::make_unique_for_overwrite<uint8_t[]>(size_t(kLayerMaskSize) * kLayerMaskSize);
  const auto smoothed = std::make_unique_for_overwrite<uint8_t[]>(size_t(kTileMapSize) * kTileMapSize);
  for (uint32_t t = 1; t < count; ++t) {
    if (!present[t]) continue;
    BuildLayerMask(grid.get(), uint8_t(t), mask.get());
    for (int y = 0; y < kTileMapSize; ++y) {
      for (int x = 0; x < kTileMapSize; ++x) {
        const uint8_t* row0 = &mask[size_t(y) * kLayerMaskSize + x];
        const uint8_t* row1 = row0 + kLayerMaskSize;
        const uint8_t* row2 = row1 + kLayerMaskSize;
        // Averages the texel with the mean of its eight neighbours, in whole numbers. A full texel
        // with four full neighbours gives 1020 / 8 = 127, then (127 + 255) / 2 = 191. An empty
        // texel with one full neighbour still gives 15, so the edge spreads by a texel.
        const int around = row0[0] + row0[1] + row0[2] + row1[0] + row1[2] + row2[0] + row2[1] + row2[2];
        smoothed[size_t(y) * kTileMapSize + x] = uint8_t((around / 8 + row1[1]) / 2);
      }
    }
    const uint64_t bits = GetLayerPatchBits(smoothed.get());
    m_aqwLayerPatchBits[t] = bits;
    if (bits) m_apLayerMasks[t] = quorvan::bgfx_terrain::CreateMask(smoothed.get(), kTileMapSize, kTileMapSize);
  }
  return true;
}

void CTerrain::AssembleTileMap(const uint8_t* ownTiles, uint8_t* grid, bool* present) {
  const int32_t sizeX = m_pOwnerOutdoorMap->GetMapSizeX(), sizeY = m_pOwnerOutdoorMap->GetMapSizeY();
  const int32_t cx = m_wX, cy = m_wY;
  // The 3 x 3 tile maps around the cell, each read at most once and used in place; a missing one reads
  // as zeros.
  static const std::vector<uint8_t> noTiles(kTileMapRawSize, 0);
  // These must live until the copying ends, because tiles and rows point straight into their data.
  CMappedFileBlock blocks[3][3];
  const uint8_t* tiles[3][3] = {};
  tiles[1][1] = ownTiles;
  const auto tilesOf = [&](int32_t dx, int32_t dy) -> const uint8_t* {
    const uint8_t*& found = tiles[dy + 1][dx + 1];
    if (!found) {
      char path[64];
      // Column and row share one number: cell (2, 3) is read from folder 002003. Cells are clamped
      // into the map beforehand, so neither part is negative.
      std::snprintf(path, sizeof(path), "\\%06u\\tile.raw", unsigned((cx + dx) * 1000 + (cy + dy)));
      const std::string name = m_pOwnerOutdoorMap->GetDataFolderName() + path;
      CMappedFileBlock& block = blocks[dy + 1][dx + 1];
      found = ReadFileThroughPacks(&block, name.c_str()) && block.GetSize() >= uint64_t(kTileMapRawSize)
                  ? block.GetData()
                  : noTiles.data();
    }
    return found;
  };
  // Row and column e of the assembled map come from the neighbour one step that way (or the cell itself
  // at the map's edge) and from its texel clamped into that neighbour's tile map.
  const auto offset = [](int e) { return e < 3 ? -1 : (e < 259 ? 0 : 1); };
  int32_t columnCell[kAssembledSize], columnTexel[kAssembledSize];
  for (int k = 0; k < kAssembledSize; ++k) {
    columnCell[k] = std::clamp(cx + offset(k), 0, sizeX - 1) - cx;
    // Cells advance by 256 texels, and the assembled map starts 2 texels early. Column 0 takes
    // texel 254 of the left neighbour, column 3 texel 1 of the cell itself and column 259 texel 1
    // of the right neighbour. At the map's left edge columns 0 to 2 all repeat texel 0.
    columnTexel[k] = std::clamp(k - 2 - 256 * columnCell[k], 0, kTileMapSize - 1);
  }
  for (int e = 0; e < kAssembledSize; ++e) {
    const int32_t dy = std::clamp(cy + offset(e), 0, sizeY - 1) - cy;
    const int32_t ty = std::clamp(e - 2 - 256 * dy, 0, kTileMapSize - 1);
    const uint8_t* rows[3] = {};
    uint8_t* out = grid + size_t(e) * kAssembledSize;
    for (int k = 0; k < kAssembledSize; ++k) {
      const int32_t dx = columnCell[k];
      if (!rows[dx + 1]) rows[dx + 1] = tilesOf(dx, dy) + size_t(ty) * kTileMapSize;
      const uint8_t index = rows[dx + 1][columnTexel[k]];
      out[k] = index;
      present[index] = true;
    }
  }
}

// Marks the texels of one texture and those of higher-numbered textures that touch it, diagonals
// included. For index 2, a 5 beside a 2 becomes 255 while a 1 beside a 2 stays 0. The grid must
// extend past the mask on each side, because neighbours are read without bounds checks.
void CTerrain::BuildLayerMask(const uint8_t* grid, uint8_t index, uint8_t* mask) const {
  for (int y = 0; y < kLayerMaskSize; ++y) {
    for (int x = 0; x < kLayerMaskSize; ++x) {
      const uint8_t* at = &grid[(y + 1) * kAssembledSize + (x + 1)];
      uint8_t value = 0;
      if (*at == index) {
        value = 255;
      } else if (*at > index) {
        // A higher texture next to this one lets this one show under its edge.
        for (int dy = -1; dy <= 1 && !value; ++dy)
          for (int dx = -1; dx <= 1; ++dx)
            if ((dx || dy) && at[dy * kAssembledSize + dx] == index) {
              value = 255;
              break;
            }
      }
      mask[y * kLayerMaskSize + x] = value;
    }
  }
}

// Sets a patch's bit, numbered as in m_TerrainPatchList, if a texel in its square is not zero.
// Squares are 34 texels wide but 32 apart: patch 0 covers 0 to 33 and patch 1 covers 32 to 65, so
// paint on the seam sets both bits. The 64-bit result allows at most 64 patches.
uint64_t CTerrain::GetLayerPatchBits(const uint8_t* smoothed) {
  uint64_t bits = 0;
  for (int py = 0; py < kPatchCountXY; ++py) {
    for (int px = 0; px < kPatchCountXY; ++px) {
      bool any = false;
      for (int y = py * 32; y <= py * 32 + 33 && !any; ++y)
        for (int x = px * 32; x <= px * 32 + 33; ++x)
          if (smoothed[y * kTileMapSize + x]) {
            any = true;
            break;
          }
      if (any) bits |= uint64_t(1) << (py * kPatchCountXY + px);
    }
  }
  return bits;
}
