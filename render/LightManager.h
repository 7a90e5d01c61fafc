#pragma once
// Registry of the dynamic point lights of the world. Ids are small dense integers; once a frame the three
// lights nearest to the followed point are handed to the mesh module.
#include <cstdint>
#include <deque>
#include <map>
#include <utility>
#include <vector>

#include "core/Singleton.h"
#include "render/LightRecord.h"

class CLightManager : public CSingleton<CLightManager> {
 public:
  CLightManager();
  ~CLightManager() override;

  void RegisterLight(uint32_t* outId, const SLightRecord& light);
  void DeleteLight(uint32_t id);
  SLightRecord* GetLight(uint32_t id);
  void SetLightPosition(SLightRecord* light, float x, float y, float z);
  void SetLightRange(SLightRecord* light, float range);

  void FlushLights(const float centre[3]);

  void Reset();
  void Destroy();

 private:
  std::deque<uint32_t> m_freeIds;
  std::map<uint32_t, SLightRecord*> m_lights;
  std::vector<std::pair<SLightRecord*, float>> m_candidates;
  std::vector<SLightRecord*> m_allRecords;
  std::vector<SLightRecord*> m_freeRecords;
};
