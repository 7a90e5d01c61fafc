// What the game puts on the map that its files do not hold: the player's guild land marked square by
// square on the terrains of the window, effects on the targets the server points out, and one marker tree.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "core/Crc32.h"
#include "core/MathHelpers.h"
#include "core/Paths.h"
#include "effect/EffectManager.h"
#include "tree/forest/SpeedTreeForest.h"
#include "world/MapOutdoor.h"
#include "world/Terrain.h"

namespace {

constexpr int32_t kSquareSize = 100;                          // one mark square, one attribute square
constexpr int32_t kSquaresPerCell = kCellSize / kSquareSize;  // 256
constexpr uint32_t kNoEffect = 0xFFFFFFFFu;

// The global index of the mark square holding a coordinate: the cell times 256 plus the square inside it.
// Coordinates left of the map fall on negative indices, which no cell holds.
int64_t SquareIndex(int64_t v) { return v >= 0 ? v / kSquareSize : -((-v + kSquareSize - 1) / kSquareSize); }

Matrix4 Translation(float x, float y, float z) {
  Matrix4 m = Matrix4Identity();
  m.m[3][0] = x;
  m.m[3][1] = y;
  m.m[3][2] = z;
  return m;
}

}  // namespace

void CMapOutdoor::AppendGuildArea(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  m_GuildAreaList.push_back({x1, y1, x2, y2});
}

void CMapOutdoor::MarkGuildAreas() {
  using TMarkBuffer = std::array<uint8_t, kSquaresPerCell * kSquaresPerCell>;
  // Keyed by cell x + cell y * 256, so that every cell of the largest map has a key of its own.
  std::map<uint32_t, std::unique_ptr<TMarkBuffer>> buffers;

  for (const SGuildArea& area : m_GuildAreaList) {
    const int64_t gx1 = SquareIndex(area.x1), gx2 = SquareIndex(area.x2);
    const int64_t gy1 = SquareIndex(std::llabs(area.y1)), gy2 = SquareIndex(std::llabs(area.y2));
    if (gx1 > gx2 || gy1 > gy2) continue;
    // Only the cells of the window can be marked: the rectangle is cut to each of them, however large the
    // rectangle the server sent.
    for (uint32_t slot = 0; slot < kWindowSlots; ++slot) {
      CTerrain* terrain = m_apTerrainWindow[slot];
      if (!terrain) continue;
      uint16_t cx, cy;
      terrain->GetCoordinate(&cx, &cy);
      const int64_t left = int64_t(cx) * kSquaresPerCell, top = int64_t(cy) * kSquaresPerCell;
      const int64_t x0 = std::max(gx1, left), x1 = std::min(gx2, left + kSquaresPerCell - 1);
      const int64_t y0 = std::max(gy1, top), y1 = std::min(gy2, top + kSquaresPerCell - 1);
      if (x0 > x1 || y0 > y1) continue;
      auto& buffer = buffers[uint32_t(cx) + uint32_t(cy) * kSquaresPerCell];
      if (!buffer) buffer = std::make_unique<TMarkBuffer>(TMarkBuffer{});
      for (int64_t gy = y0; gy <= y1; ++gy) {
        uint8_t* row = buffer->data() + (gy - top) * kSquaresPerCell;
        std::fill(row + (x0 - left), row + (x1 - left) + 1, uint8_t(255));
      }
    }
  }

  for (const auto& [key, buffer] : buffers) {
    uint8_t slot;
    CTerrain* terrain = nullptr;
    if (GetTerrainNumFromCoord(int16_t(key % kSquaresPerCell), int16_t(key / kSquaresPerCell), &slot) &&
        GetLoadedTerrain(slot, &terrain))
      terrain->SetMarkedAreaMask(buffer->data());
  }
}

void CMapOutdoor::ClearGuildAreaMarks() {
  for (CTerrain* terrain : m_apTerrainWindow)
    if (terrain) terrain->ReleaseMarkedAreaMask();
}

uint32_t CMapOutdoor::SetTargetEffect(uint32_t id, float x, float y, float z, const char* effectFileName) {
  CEffectManager* effects = CEffectManager::InstancePtr();
  if (!effects) return 0;
  const auto it = m_TargetEffectMap.find(id);
  if (it != m_TargetEffectMap.end() && effects->SelectEffectInstance(it->second)) {
    effects->SetSelectedInstanceMatrix(Translation(x, y, z));
    return it->second;
  }
  if (it == m_TargetEffectMap.end() && !m_targetEffectBound.Admits(m_TargetEffectMap.size())) return 0;
  effects->RegisterEffect(effectFileName, false);
  const uint32_t index = effects->CreateEffectByName(effectFileName, {x, y, z}, {0.0f, 0.0f, 0.0f});
  m_TargetEffectMap[id] = index;
  return index;
}

// A deleted target's entry goes with its effect: the server names new targets for ever, and an entry left
// behind would keep an effect index the effect manager gives to another effect later.
void CMapOutdoor::DeleteTargetEffect(uint32_t id) {
  const auto it = m_TargetEffectMap.find(id);
  if (it == m_TargetEffectMap.end()) return;
  if (CEffectManager* effects = CEffectManager::InstancePtr()) effects->DestroyEffectInstance(it->second);
  m_TargetEffectMap.erase(it);
}

void CMapOutdoor::DeleteAllTargetEffects() {
  if (CEffectManager* effects = CEffectManager::InstancePtr())
    for (const auto& [id, index] : m_TargetEffectMap) effects->DestroyEffectInstance(index);
  m_TargetEffectMap.clear();
  m_targetEffectBound.Reset();
}

void CMapOutdoor::SetXMasTree(float x, float y, float z, const char* treeFileName,
                              const char* effectFileName) {
  ClearXMasTree();
  if (CSpeedTreeForestBgfx* forest = GetForest()) {
    std::string normalized;
    CopyNormalizedPath(treeFileName, normalized);
    const uint32_t key = CRC32ComputeNoCase(normalized.data(), normalized.size());
    m_pXMasTreeInstance = forest->AddTreeInstance(x, y, z, key, treeFileName);
  }
  if (CEffectManager* effects = CEffectManager::InstancePtr()) {
    effects->RegisterEffect(effectFileName, false);
    const uint32_t index = effects->CreateEffectByName(effectFileName, {x, y, z}, {0.0f, 0.0f, 0.0f});
    if (index) m_dwXMasEffectIndex = index;
  }
}

void CMapOutdoor::ClearXMasTree() {
  if (m_pXMasTreeInstance) {
    m_pXMasTreeInstance->Clear();
    if (CSpeedTreeForestBgfx* forest = GetForest())
      forest->RemoveTreeInstance(m_pXMasTreeInstance);
    m_pXMasTreeInstance = nullptr;
  }
  if (m_dwXMasEffectIndex != kNoEffect) {
    if (CEffectManager* effects = CEffectManager::InstancePtr())
      effects->DestroyEffectInstance(m_dwXMasEffectIndex);
    m_dwXMasEffectIndex = kNoEffect;
  }
}
