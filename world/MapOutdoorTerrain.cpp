// The patch window and the terrain draw: proxies laid over the patches of the loaded cells around the
// player, a quadtree over them culled against the view frustum each frame, and the surviving patches drawn
// nearest first, one texture layer at a time.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/ErrorLog.h"
#include "core/SafeNumbers.h"
#include "render/Camera.h"
#include "render/GraphicFeatureManager.h"
#include "render/GraphicImage.h"
#include "world/MapOutdoor.h"
#include "world/Terrain.h"
#include "world/TerrainPatch.h"

namespace {

// One patch is 16 height steps of 200 units.
constexpr int32_t kPatchSteps = 16;
// Two cells' worth of height steps: the farthest the window can reach into the neighbouring cells.
constexpr int32_t kMaxViewRadius = 2 * kTerrainXSize;
// Also the limit on layers: textures of the set from index 256 on are not drawn, since the layer
// number indexes the cache directly.
constexpr int kLayerCacheSize = 256;
// Normal and enhanced textures load lazily, at most this many in one draw.
constexpr uint32_t kLoadsPerDraw = 2;

// Division rounding towards minus infinity: the window reaches west and north of the centre cell, where
// the grid is negative, and each span must stop at the next patch border there too.
int32_t FloorDiv(int32_t a, int32_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

// What one texture layer needs for drawing, worked out once per draw and shared by all patches
// that show it. A handle of -1 means no texture; transform holds the x and y scale, then the x and
// y offset.
struct SLayerCacheEntry {
  uint16_t filled = 0;
  int16_t diffuse = -1;
  float transform[4] = {};
  int16_t normal = -1;
  uint16_t reserved = 0;
  float normalStrength = 0.0f;
  float specular = 0.0f;
  float value = 1.0f;
};

// Returns -1 for every way a texture can be absent. Cast back to uint16_t, -1 is 65535, the bgfx
// invalid handle, so a missing normal map can be passed on as it is.
int16_t HandleOf(const CGraphicImageInstance* image) {
  if (!image || image->IsEmpty()) return -1;
  CGraphicImageTexture* texture = image->GetTexturePointer();
  if (!texture) return -1;
  const uint16_t handle = quorvan::bgfx_ui::GetTextureHandle(texture->GetUITexture());
  return handle == bgfx::kInvalidHandle ? int16_t(-1) : int16_t(handle);
}

// Keeps DrawPatchList from writing the same error every frame; it is not reset, so the message
// comes once per run.
bool g_noPatchDrawnLogged = false;

}  // namespace

// -------------------------------------------------------------------------------------------------------
// Proxies and quadtree nodes

CTerrainPatchProxy::~CTerrainPatchProxy() { Clear(); }

void CTerrainPatchProxy::Clear() {
  m_bUsed = 0;
  m_sPatchNum = 0;
  // 255 is no slot of the window, so DrawPatchList would pass over such a proxy even without the
  // used flag.
  m_byTerrainNum = 255;
  m_pTerrainPatch = nullptr;
}

CTerrainQuadtreeNode::~CTerrainQuadtreeNode() {
  for (CTerrainQuadtreeNode*& child : children) {
    delete child;
    child = nullptr;
  }
}

namespace {

// The corners are inclusive, and an empty rectangle gives no node. A side of 3 splits at h = 1: NW
// is the single patch (0,0), NE is (1,0) to (2,0), SW is (0,1) to (0,2) and SE is the 2 x 2 rest.
// NE then splits again into two leaves, its southern children being empty. The caller owns the
// returned tree.
CTerrainQuadtreeNode* AllocQuadTreeNode(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t side) {
  if (x0 > x1 || y0 > y1) return nullptr;
  auto* node = new CTerrainQuadtreeNode;
  node->x0 = x0;
  node->y0 = y0;
  node->x1 = x1;
  node->y1 = y1;
  node->Size = std::max(x1 - x0, y1 - y0) + 1;
  // Index of the node's north-west patch in the proxy array. For a leaf this is the patch itself,
  // which is how the cull walk finds its proxy.
  node->PatchNum = x0 + y0 * side;
  if (node->Size > 1) {
    const int32_t h = node->Size / 2;
    node->children[CTerrainQuadtreeNode::NW] = AllocQuadTreeNode(x0, y0, x0 + h - 1, y0 + h - 1, side);
    node->children[CTerrainQuadtreeNode::NE] = AllocQuadTreeNode(x0 + h, y0, x1, y0 + h - 1, side);
    node->children[CTerrainQuadtreeNode::SW] = AllocQuadTreeNode(x0, y0 + h, x0 + h - 1, y1, side);
    node->children[CTerrainQuadtreeNode::SE] = AllocQuadTreeNode(x0 + h, y0 + h, x1, y1, side);
  }
  return node;
}

}  // namespace

// The render list goes too, because its entries are indices into the proxies deleted here. Calling
// it again does no harm, as both pointers are null by then.
void CMapOutdoor::DestroyPatchWindow() {
  delete m_pRootNode;
  m_pRootNode = nullptr;
  delete[] m_pPatchProxies;
  m_pPatchProxies = nullptr;
  m_PatchRenderList.clear();
}

void CMapOutdoor::CreatePatchWindow() {
  DestroyPatchWindow();
  // The window can only show the cells next to the player's: a settings file asking for more is held to
  // that, rather than sizing the window (and its proxies) by whatever number it holds.
  if (m_lViewRadius > kMaxViewRadius) {
    SysErrFormat("CMapOutdoor::Load : view radius %d is larger than %d; %d is used", m_lViewRadius,
                 kMaxViewRadius, kMaxViewRadius);
    m_lViewRadius = kMaxViewRadius;
  }
  // The window spans twice the radius in steps, and the 2 covers the division's remainder and a
  // span that begins inside a patch. A radius of 100 gives 200 / 16 + 2 = 14, which is what
  // AssignPatchProxies needs for it. A negative radius counts as 0.
  m_wPatchCount = uint16_t(std::max(0, m_lViewRadius) * 2 / kPatchSteps + 2);
  m_pPatchProxies = new CTerrainPatchProxy[size_t(m_wPatchCount) * m_wPatchCount];
}

// Needs the patch count from CreatePatchWindow. The nodes here only divide up the indices; their
// centres and radii come when AssignPatchProxies runs. Without a root DrawTerrainPatches draws
// nothing.
void CMapOutdoor::BuildQuadTree() {
  delete m_pRootNode;
  m_pRootNode = nullptr;
  if (m_wPatchCount == 0) {
    SysErrFormat(
        "MapOutdoor::BuildQuadTree : m_wPatchCount is zero, you must call ConvertPatchSplat before call this "
        "method.");
    return;
  }
  m_pRootNode = AllocQuadTreeNode(0, 0, m_wPatchCount - 1, m_wPatchCount - 1, m_wPatchCount);
  if (!m_pRootNode) SysErrFormat("CMapOutdoor::BuildQuadTree() RootNode is NULL");
}

// -------------------------------------------------------------------------------------------------------
// The window over the player's surroundings

// The streaming grid follows the player's patch: a new patch lays the proxies anew and may retire the
// cells on the far side.
void CMapOutdoor::UpdatePatchWindow(float x, float y) {
  // Taken in double before narrowing: a point far off the map lies in the edge patch, not past it.
  m_lCurPatchX =
      std::clamp(SaturateToInt32(std::floor(x) - double(m_lCenterOriginX)), 0, kCellSize - 1) / 3200;
  m_lCurPatchY =
      std::clamp(SaturateToInt32(std::floor(y) - double(m_lCenterOriginY)), 0, kCellSize - 1) / 3200;
  // While the player stays in one patch there is nothing to lay anew. UpdateLoad sets
  // m_lPrevPatchX to -1 when the centre cell changes; the clamped index is never negative, so the
  // test then fails and the proxies follow the new window.
  if (m_lCurPatchX == m_lPrevPatchX && m_lCurPatchY == m_lPrevPatchY) return;
  m_lPrevPatchX = m_lCurPatchX;
  m_lPrevPatchY = m_lCurPatchY;
  // Both calls take the patch's north-west corner in height steps, so patch 5 is passed as 80.
  // ScheduleCellStreaming deletes the cells that were already pending, so the proxies are laid
  // over the current window first.
  AssignPatchProxies(m_lCurPatchX * kPatchSteps, m_lCurPatchY * kPatchSteps);
  ScheduleCellStreaming(m_lCurPatchX * kPatchSteps, m_lCurPatchY * kPatchSteps);
}

// Walks the square from gx - r, gy - r up to gx + r, gy + r in height steps counted from the
// centre cell's corner, cut at patch borders. Each piece becomes one proxy, pointing at a patch of
// one of the nine window cells.
void CMapOutdoor::AssignPatchProxies(int32_t gx, int32_t gy) {
  if (!m_pPatchProxies || m_wPatchCount == 0) return;
  const int32_t side = m_wPatchCount;
  // Only the flag is cleared; an unused proxy may keep the pointer of an earlier window, so
  // readers must test isUsed before they touch the patch.
  for (int32_t i = 0; i < side * side; ++i) m_pPatchProxies[i].m_bUsed = 0;

  const int32_t r = m_lViewRadius;
  // The last step is gy + r - 1, since the end is exclusive. With gy = 16 and r = 100 the steps
  // run from -84 to 115, patches -6 to 7, which makes 14 rows.
  const int32_t rows = FloorDiv(gy + r - 1, kPatchSteps) - FloorDiv(gy - r, kPatchSteps) + 1;
  const int32_t columns = FloorDiv(gx + r - 1, kPatchSteps) - FloorDiv(gx - r, kPatchSteps) + 1;
  int32_t d = gy - r;
  for (int32_t i = 0; i < rows && i < side; ++i) {
    // The span ends at the next patch border or at the window's end. From d = -84 it ends at -80,
    // a piece of 4 steps; the following ones are 16 long until the end cuts the last.
    const int32_t e = std::min(FloorDiv(d, kPatchSteps) * kPatchSteps + kPatchSteps, gy + r);
    int32_t f = gx - r;
    for (int32_t j = 0; j < columns && j < side; ++j) {
      const int32_t g = std::min(FloorDiv(f, kPatchSteps) * kPatchSteps + kPatchSteps, gx + r);
      CTerrainPatchProxy& proxy = m_pPatchProxies[j + i * side];
      int32_t x0 = f, y0 = d;
      int32_t row = 1, column = 1;
      // Row 0 is the cell to the north, 1 the centre and 2 the south. As spans stop at patch
      // borders, none straddles two cells. With 128 steps to a cell, d = -84 becomes step 44 of
      // the northern cell, which is its patch row 2.
      if (y0 < 0 && e <= 0) {
        row = 0;
        y0 += kTerrainXSize;
      } else if (y0 >= kTerrainXSize && e > kTerrainXSize) {
        row = 2;
        y0 -= kTerrainXSize;
      }
      if (x0 < 0 && g <= 0) {
        column = 0;
        x0 += kTerrainXSize;
      } else if (x0 >= kTerrainXSize && g > kTerrainXSize) {
        column = 2;
        x0 -= kTerrainXSize;
      }
      proxy.m_byTerrainNum = uint8_t(row * 3 + column);
      CTerrain* terrain = m_apTerrainWindow[proxy.m_byTerrainNum];
      // After one shift a point two cells away is still out of range. It has no slot in the
      // window, so its proxy stays unused, as does one over an empty slot.
      if (terrain && x0 >= 0 && y0 >= 0 && x0 < kTerrainXSize && y0 < kTerrainXSize) {
        const int32_t px = x0 / kPatchSteps, py = y0 / kPatchSteps;
        if (CTerrainPatch* patch = terrain->GetTerrainPatchPtr(uint8_t(px), uint8_t(py))) {
          proxy.m_pTerrainPatch = patch;
          proxy.m_sPatchNum = int16_t(py * kPatchCountXY + px);
          proxy.m_bUsed = 1;
        }
      }
      f = g;
    }
    d = e;
  }
  // The tree keeps its shape, but its leaves now stand for other patches, so the spheres must be
  // measured again before the next cull.
  UpdateQuadTreeBounds(m_pRootNode);
}

// Each node scans its whole rectangle rather than joining its children's boxes, so its sphere
// encloses every used patch below it. Visit relies on this when it drops or accepts a whole
// branch.
void CMapOutdoor::UpdateQuadTreeBounds(CTerrainQuadtreeNode* node) {
  if (!node) return;
  const int32_t side = m_wPatchCount;
  float minX = 0, maxX = 0, minY = 0, maxY = 0, minZ = 0, maxZ = 0;
  const CTerrainPatchProxy& own = m_pPatchProxies[node->PatchNum];
  if (own.isUsed() && own.m_pTerrainPatch) {
    const CTerrainPatch& p = *own.m_pTerrainPatch;
    minX = p.m_fMinX, maxX = p.m_fMaxX, minY = p.m_fMinY, maxY = p.m_fMaxY, minZ = p.m_fMinZ,
    maxZ = p.m_fMaxZ;
  }
  for (int32_t y = node->y0; y <= node->y1; ++y) {
    for (int32_t x = node->x0; x <= node->x1; ++x) {
      const CTerrainPatchProxy& proxy = m_pPatchProxies[x + y * side];
      if (!proxy.isUsed() || !proxy.m_pTerrainPatch) continue;
      const CTerrainPatch& p = *proxy.m_pTerrainPatch;
      minX = std::min(minX, p.m_fMinX), maxX = std::max(maxX, p.m_fMaxX);
      minY = std::min(minY, p.m_fMinY), maxY = std::max(maxY, p.m_fMaxY);
      minZ = std::min(minZ, p.m_fMinZ), maxZ = std::max(maxZ, p.m_fMaxZ);
    }
  }
  node->center = {(minX + maxX) / 2.0f, (minY + maxY) / 2.0f, (minZ + maxZ) / 2.0f};
  const float dx = maxX - minX, dy = maxY - minY, dz = maxZ - minZ;
  // Half the box's diagonal, so the sphere reaches the corners: a flat patch of 3200 by 3200 gets
  // about 2263.
  node->radius = std::sqrt(dx * dx + dy * dy + dz * dz) / 2.0f;
  for (CTerrainQuadtreeNode* child : node->children) UpdateQuadTreeBounds(child);
}

// -------------------------------------------------------------------------------------------------------
// The terrain pass

namespace {

// State of one walk over the quadtree. The pointers are borrowed from the map for the length of
// the call; used leaves inside the frustum are appended to list.
struct SCullWalk {
  const float (*planes)[4];
  CTerrainPatchProxy* proxies;
  float eyeX, eyeMapY;
  std::vector<std::pair<float, int32_t>>* list;

  // test says whether the planes still need checking. Once a node lies wholly inside all six, its
  // branch is taken without further tests.
  void Visit(CTerrainQuadtreeNode* node, bool test) {
    if (!node) return;
    const Vector3& c = node->center;
    if (test) {
      bool inside = true;
      for (int i = 0; i < 6; ++i) {
        const float* p = planes[i];
        // The centre is in map y and the planes are in world space, so y changes sign. With a
        // radius of 2263, a distance of -3000 drops the branch, 1000 means it crosses the plane
        // and its children are tested, and 2500 is inside.
        const float distance = p[0] * c.x + p[1] * -c.y + p[2] * c.z + p[3];
        if (distance <= -node->radius) return;
        if (distance < node->radius) inside = false;
      }
      if (inside) test = false;
    }
    if (node->Size == 1) {
      CTerrainPatchProxy& proxy = proxies[node->PatchNum];
      if (!proxy.isUsed()) return;
      proxy.m_v3Center = c;
      // The distance is the larger of the x and y differences, not the straight line: 3000 and
      // 5000 give 5000. It comes first in the pair so that sorting goes by distance.
      list->emplace_back(std::max(std::fabs(c.x - eyeX), std::fabs(eyeMapY - c.y)), node->PatchNum);
      return;
    }
    for (CTerrainQuadtreeNode* child : node->children) Visit(child, test);
  }
};

}  // namespace

void CMapOutdoor::DrawTerrainPatches() {
  // Cleared before the early return, so the statistics show zeros rather than the last frame's
  // figures when nothing can be drawn.
  m_dwRenderedPatchNum = m_dwRenderedSplatNum = m_dwRenderedSplatNumSqSum = 0;
  m_dwTerrainPassCount = m_dwLayerDrawCount = 0;
  m_DrawnTextureList.clear();
  m_PatchRenderList.clear();

  const CCameraManager* cameras = CCameraManager::InstancePtr();
  const CCamera* camera = cameras ? cameras->GetCurrentCamera() : nullptr;
  if (m_bDungeon || !m_pPatchProxies || !m_pRootNode || !camera) return;

  // Frustum planes from the columns of view x projection, each normalised by its normal's length.
  const Matrix4 m = Matrix4Multiply(GetViewMatrix(), GetProjectionMatrix());
  const auto column = [&](int j, float* out) {
    for (int i = 0; i < 4; ++i) out[i] = m.m[i][j];
  };
  float c0[4], c1[4], c2[4], c3[4];
  column(0, c0), column(1, c1), column(2, c2), column(3, c3);
  for (int i = 0; i < 4; ++i) {
    // Clip depth runs from 0 to w, so the near plane is the z column alone, while x and y run from
    // -w to w and need the w column on both sides.
    m_aFrustumPlane[0][i] = c2[i];
    m_aFrustumPlane[1][i] = c3[i] - c2[i];
    m_aFrustumPlane[2][i] = c3[i] + c0[i];
    m_aFrustumPlane[3][i] = c3[i] - c0[i];
    m_aFrustumPlane[4][i] = c3[i] + c1[i];
    m_aFrustumPlane[5][i] = c3[i] - c1[i];
  }
  // After this a plane's value at a point is a distance in world units, which Visit can compare
  // with a radius. A plane with no normal is left alone to avoid dividing by zero.
  for (float* plane : m_aFrustumPlane) {
    const float length = std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
    if (length > 0.0f)
      for (int i = 0; i < 4; ++i) plane[i] /= length;
  }

  const Vector3& eye = camera->GetEye();
  SCullWalk walk{m_aFrustumPlane, m_pPatchProxies, eye.x, -eye.y, &m_PatchRenderList};
  walk.Visit(m_pRootNode, true);
  // Nearest first, equal distances by patch index. The order also decides which patches get their
  // upper layers before DrawPatchList reaches the splat limit.
  std::sort(m_PatchRenderList.begin(), m_PatchRenderList.end());

  if (IsVisiblePart(PART_TERRAIN) && m_bTerrainVisible) {
    ++m_dwTerrainPassCount;
    DrawPatchList();
  }
}

void CMapOutdoor::DrawPatchList() {
  // The cache lives for one call, so a layer whose normal map had to wait for its turn is looked
  // at again on the next draw.
  SLayerCacheEntry cache[kLayerCacheSize];
  CGraphicFeatureManager* features = CGraphicFeatureManager::InstancePtr();
  const bool normalRuns =
      features && features->RequestResource(CGraphicFeatureManager::RESOURCE_TERRAIN_NORMAL, true, nullptr);
  const bool specularRuns =
      features && features->RequestResource(CGraphicFeatureManager::RESOURCE_TERRAIN_SPECULAR, true, nullptr);
  uint32_t loads = 0;

  std::vector<std::pair<float, int32_t>> sorted;
  const std::vector<std::pair<float, int32_t>>* order = &m_PatchRenderList;
  if (m_lTerrainRenderSort == 1) {
    // Sorts a copy by window cell, leaving the render list in its own order. The stable sort keeps
    // patches nearest first within each cell.
    sorted = m_PatchRenderList;
    std::stable_sort(sorted.begin(), sorted.end(), [&](const auto& a, const auto& b) {
      return m_pPatchProxies[a.second].m_byTerrainNum < m_pPatchProxies[b.second].m_byTerrainNum;
    });
    order = &sorted;
  }

  CTextureSet& textureSet = m_TextureSet;
  const uint32_t textureCount = std::min<uint32_t>(textureSet.GetTextureCount(), kLayerCacheSize);
  // Chooses a layer's textures. The enhanced diffuse is considered only once the normal map is
  // ready; until then, or if a load fails, the ordinary diffuse with its own transform is used.
  const auto fillEntry = [&](uint32_t i, SLayerCacheEntry& entry) {
    entry.filled = 1;
    TTerrainTexture& texture = textureSet.GetTexture(i);
    const float specular = specularRuns ? texture.fSpecularValue : 0.0f;
    const CGraphicImageInstance* diffuse = texture.ImageInstance.get();
    const Matrix4* transform = &texture.m_matTransform;
    if ((normalRuns || specular > 0.0f) && !texture.stNormalFilename.empty()) {
      bool ready = false;
      // Only first attempts count against the limit. A layer that needs both a normal and an
      // enhanced texture spends both loads, and the next new layer shows its plain diffuse until a
      // later draw.
      if (texture.bNormalLoadTried) {
        ready = textureSet.LoadNormalTexture(i);
      } else if (loads < kLoadsPerDraw) {
        ++loads;
        ready = textureSet.LoadNormalTexture(i);
      }
      if (ready) {
        entry.normal = HandleOf(texture.NormalImageInstance.get());
        // The normal map may be loaded for the specular term alone; a strength of 0 then keeps the
        // relief switched off.
        entry.normalStrength = normalRuns ? 0.42f : 0.0f;
        entry.specular = specular;
        entry.value = texture.fNormalSign;
        if (!texture.stEnhancedFilename.empty()) {
          bool enhanced = false;
          if (texture.bEnhancedLoadTried) {
            enhanced = textureSet.LoadEnhancedDiffuseTexture(i);
          } else if (loads < kLoadsPerDraw) {
            ++loads;
            enhanced = textureSet.LoadEnhancedDiffuseTexture(i);
          }
          if (enhanced) {
            diffuse = texture.EnhancedImageInstance.get();
            transform = &texture.m_matEnhancedTransform;
          }
        }
      }
    }
    entry.diffuse = HandleOf(diffuse);
    entry.transform[0] = transform->m[0][0];
    entry.transform[1] = transform->m[1][1];
    entry.transform[2] = transform->m[3][0];
    entry.transform[3] = transform->m[3][1];
  };

  uint32_t withGeometry = 0, layersWithTexture = 0;
  for (const auto& [distance, index] : *order) {
    const CTerrainPatchProxy& proxy = m_pPatchProxies[index];
    if (!proxy.isUsed() || proxy.m_sPatchNum < 0 || proxy.m_byTerrainNum >= kWindowSlots) continue;
    CTerrain* terrain = m_apTerrainWindow[proxy.m_byTerrainNum];
    CTerrainPatch* patch = proxy.m_pTerrainPatch;
    if (!terrain || !patch) continue;
    if (patch->m_pPatch) ++withGeometry;

    uint16_t cellX, cellY;
    terrain->GetCoordinate(&cellX, &cellY);
    const float cx = float(cellX), cy = float(cellY);
    quorvan::bgfx_terrain::ShadowInput shadow;
    shadow.vector[0] = 1.0f / 25800.0f;
    shadow.vector[1] = -1.0f / 25800.0f;
    // Taken as scale and offset, these place the cell in its shadow texture. The offset cancels
    // the cell's origin: at the west edge of any cell the x terms leave 0.005302326. World y is
    // negative, hence the negative scale.
    shadow.vector[2] = 0.005302326f - 25600.0f * cx / 25800.0f;
    shadow.vector[3] = 0.005302326f - 25600.0f * cy / 25800.0f;
    if (m_bTerrainShadowTexture) {
      if (CGraphicImageTexture* texture = terrain->GetShadowTexture())
        shadow.texture = {quorvan::bgfx_ui::GetTextureHandle(texture->GetUITexture())};
    }
    const Matrix4& s = m_matSplatTexture;
    const float cell[4] = {s.m[0][0], s.m[1][1], s.m[3][0] - s.m[0][0] * 25600.0f * cx,
                           s.m[1][1] * 25600.0f * cy + s.m[3][1]};
    const float reach = 200.0f * float(m_lViewRadius);
    // Detail level by share of the view distance. A radius of 128 steps reaches 25600 units, so
    // level 1 starts at 12800 and level 2 at 19200.
    const uint8_t level = distance >= 0.75f * reach ? 2 : distance >= 0.5f * reach ? 1 : 0;

    uint32_t drawn = 0;
    // Each layer keeps one bit per patch of the cell, so a layer not painted on this patch is
    // skipped without a draw.
    const uint64_t bit = uint64_t(1) << uint32_t(proxy.m_sPatchNum & 63);
    for (uint32_t i = 1; i < textureCount; ++i) {
      // The limit is tested only after a patch has its first layer, so patches beyond it still get
      // ground, just no further layers. Comparing as signed 64-bit keeps a negative limit
      // negative.
      if (drawn > 0 && int64_t(m_dwRenderedSplatNum) >= int64_t(m_lSplatLimit)) break;
      if (!(terrain->GetLayerPatchBits(i) & bit)) continue;
      SLayerCacheEntry& entry = cache[i];
      if (!entry.filled) fillEntry(i, entry);
      if (entry.diffuse == -1) continue;
      ++layersWithTexture;
      const quorvan::bgfx_terrain::DetailInput detail{bgfx::TextureHandle{uint16_t(entry.normal)},
                                                      entry.normalStrength, entry.specular, entry.value};
      // drawn counts only draws that succeeded. If the first layer fails, the next one is still
      // passed as the first and not as one laid over another.
      if (!quorvan::bgfx_terrain::DrawPatch(
              patch->m_pPatch, 17, 17, bgfx::TextureHandle{uint16_t(entry.diffuse)}, terrain->GetLayerMask(i),
              entry.transform, cell, shadow, drawn > 0, detail, level))
        continue;
      ++m_dwLayerDrawCount;
      ++m_dwRenderedSplatNum;
      ++drawn;
      // The list holds each texture index once, however many patches show it, so its size is the
      // number of different textures drawn.
      if (std::find(m_DrawnTextureList.begin(), m_DrawnTextureList.end(), i) == m_DrawnTextureList.end())
        m_DrawnTextureList.push_back(i);
    }
    // No texture of the set shows on this patch (the set did not load, only the base is painted here, or
    // the painted textures could not be read): its ground is drawn bare rather than left out.
    if (drawn == 0 && patch->m_pPatch) {
      static const float kPlainTransform[4] = {0.0f, 0.0f, 0.0f, 0.0f};
      if (quorvan::bgfx_terrain::DrawPatch(
              patch->m_pPatch, 17, 17, quorvan::bgfx_terrain::GetBareGroundTexture(), nullptr,
              kPlainTransform, cell, shadow, false, quorvan::bgfx_terrain::DetailInput{}, level)) {
        ++m_dwLayerDrawCount;
        ++m_dwRenderedSplatNum;
        ++drawn;
      }
    }
    if (drawn > 0) {
      ++m_dwRenderedPatchNum;
      m_dwRenderedSplatNumSqSum += drawn * drawn;
    }
  }

  // An empty list is normal when the view holds no terrain. Candidates without a single draw are
  // an error, and the two counts tell whether geometry or textures were lacking.
  if (m_dwRenderedPatchNum == 0 && !order->empty() && !g_noPatchDrawnLogged) {
    g_noPatchDrawnLogged = true;
    SysErrFormat(
        "BGFX terrain: no patch drawn from %zu candidates (%u with geometry, %u layers with textures)",
        order->size(), withGeometry, layersWithTexture);
  }
}

// average is the sum of squared layer counts over the patches drawn, not the plain mean: patches
// with 2 and 4 layers give (4 + 16) / 2 = 10. With no patch drawn it is 0. Only textures may be
// null.
void CMapOutdoor::GetRenderedSplatNum(int32_t* patches, int32_t* splats, float* average,
                                      std::vector<uint32_t>* textures) const {
  *patches = int32_t(m_dwRenderedPatchNum);
  *splats = int32_t(m_dwRenderedSplatNum);
  *average = m_dwRenderedPatchNum ? float(m_dwRenderedSplatNumSqSum) / float(m_dwRenderedPatchNum) : 0.0f;
  if (textures) *textures = m_DrawnTextureList;
}

// The figures belong to the latest DrawTerrainPatches call. The pass count is 0 or 1, and bare
// ground adds to the layer draws but not to the textures.
void CMapOutdoor::GetTerrainRenderStats(uint32_t* passes, uint32_t* layerDraws,
                                        uint32_t* textureCount) const {
  *passes = m_dwTerrainPassCount;
  *layerDraws = m_dwLayerDrawCount;
  *textureCount = uint32_t(m_DrawnTextureList.size());
}
