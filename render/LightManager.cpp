/*
 * Hands out ids for light records and passes up to three of the nearest usable ones to the mesh
 * module. Registering copies the caller's light into a pooled record; deleting puts record and id
 * on free lists, and the memory itself goes in Destroy. FlushLights rebuilds its candidates from
 * the live map at each call, so a change made through GetLight shows at the next flush.
 */
#include "render/LightManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/RenderModules.h"

CLightManager::CLightManager() = default;

CLightManager::~CLightManager() { Destroy(); }

void CLightManager::RegisterLight(uint32_t* outId, const SLightRecord& light) {
  uint32_t id;
  if (!m_freeIds.empty()) {
    id = m_freeIds.back();
    m_freeIds.pop_back();
  } else {
    // With no free id the live ids are exactly 1 to n, so n + 1 is unused. After lights 1, 2 and 3
    // and the deletion of 2, the next light takes 2 and the one after it 4.
    id = static_cast<uint32_t>(m_lights.size()) + 1;
  }

  SLightRecord* record;
  if (!m_freeRecords.empty()) {
    record = m_freeRecords.back();
    m_freeRecords.pop_back();
  } else {
    record = new SLightRecord{};
    m_allRecords.push_back(record);
  }

  *record = light;
  m_lights[id] = record;
  if (outId) *outId = id;
}

void CLightManager::DeleteLight(uint32_t id) {
  auto it = m_lights.find(id);
  if (it == m_lights.end()) return;
  // The record stays allocated for reuse, so a pointer got earlier from GetLight may soon describe
  // another light.
  m_freeRecords.push_back(it->second);
  m_lights.erase(it);
  m_freeIds.push_back(id);
}

SLightRecord* CLightManager::GetLight(uint32_t id) {
  auto it = m_lights.find(id);
  return it == m_lights.end() ? nullptr : it->second;
}

void CLightManager::SetLightPosition(SLightRecord* light, float x, float y, float z) {
  light->position = {x, y, z};
}

void CLightManager::SetLightRange(SLightRecord* light, float range) { light->range = range; }

void CLightManager::FlushLights(const float centre[3]) {
  m_candidates.clear();
  for (const auto& [id, light] : m_lights) {
    // Written as a negation so that a NaN range is skipped along with zero and negative ones.
    if (!(light->range > 0.0f)) continue;
    // A light nowhere has no distance to order by: left in, its NaN distance would break the sort and it
    // would take the place of a real light, and the shader would be handed its position.
    if (!std::isfinite(light->position.x) || !std::isfinite(light->position.y) ||
        !std::isfinite(light->position.z))
      continue;
    const float dx = light->position.x - centre[0];
    const float dy = light->position.y - centre[1];
    const float dz = light->position.z - centre[2];
    m_candidates.emplace_back(light, dx * dx + dy * dy + dz * dz);
  }

  const size_t nearest = std::min<size_t>(m_candidates.size(), 3);
  std::partial_sort(m_candidates.begin(), m_candidates.begin() + nearest, m_candidates.end(),
                    [](const auto& a, const auto& b) { return a.second < b.second; });

  float block[6][4];
  std::memset(block, 0, sizeof(block));
  for (size_t i = 0; i < nearest; ++i) {
    const SLightRecord& l = *m_candidates[i].first;
    float* where = block[2 * i];
    where[0] = l.position.x;
    where[1] = l.position.y;
    where[2] = l.position.z;
    where[3] = l.range;
    float* colour = block[2 * i + 1];
    colour[0] = l.diffuse.r + l.specular.r;
    colour[1] = l.diffuse.g + l.specular.g;
    colour[2] = l.diffuse.b + l.specular.b;
  }
  quorvan::bgfx_mesh::SetPointLights(block);
}

void CLightManager::Reset() {
  m_lights.clear();
  m_freeIds.clear();
  // Live records become free again without being deleted; with the map and the free ids both
  // empty, numbering restarts at 1.
  m_freeRecords = m_allRecords;
}

void CLightManager::Destroy() {
  m_lights.clear();
  m_freeIds.clear();
  m_candidates.clear();
  for (SLightRecord* record : m_allRecords) delete record;
  m_allRecords.clear();
  m_freeRecords.clear();
}
