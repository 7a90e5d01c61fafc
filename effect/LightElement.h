#pragma once
// The light element: a point light that follows the element's position keys inside its effect, with a
// range that varies over each period.
#include <cstdint>

#include <cstddef>

#include "core/Pool.h"
#include "effect/EffectElementBase.h"
#include "render/LightRecord.h"

class CLightData : public CEffectElementBase {
 public:
  CLightData() { CLightData::OnClear(); }

  bool LoadLightScript(CTextFileLoader& loader);
  float GetDuration() const { return m_duration; }
  // Factor of the range table (1 without keys) times the maximum range; never negative.
  void GetRange(float time, float* range) const;
  // Fills a zeroed record: a point light at the first position key with the range at time 0.
  void FillLightRecord(SLightRecord* record) const;

  bool IsLoop() const { return m_loopFlag != 0; }
  uint32_t GetLoopCount() const { return m_loopCount; }

  static CLightData* New();
  static void Delete(CLightData* data);
  static void DestroyPool();
  static uint32_t GetPoolMadeCount() { return ms_pool.GetMadeCount(); }

 protected:
  void OnClear() override;
  bool OnLoadScript(CTextFileLoader& loader) override { return LoadLightScript(loader); }

 private:
  float m_maxRange = 300.0f;
  float m_duration = 1.0f;
  TFloatTimeEventTable m_rangeTable;
  float m_ambient[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  float m_diffuse[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  int32_t m_loopFlag = 0;
  uint32_t m_loopCount = 0;
  float m_attenuation[3] = {0.0f, 0.1f, 0.0f};

  static CDynamicPool<CLightData> ms_pool;
};

class CLightInstance : public CEffectElementBaseInstance {
 public:
  CLightInstance() { Initialize(); }
  ~CLightInstance() override;

  uint32_t GetLightId() const { return m_lightId; }

  static CLightInstance* New();
  static void Delete(CLightInstance* instance);
  static void DestroyPool();
  static uint32_t GetPoolMadeCount() { return ms_pool.GetMadeCount(); }

 protected:
  void OnSetDataPointer(CEffectElementBase* data) override;
  void OnInitialize() override;
  void OnDestroy() override;
  bool OnUpdate(float elapsed) override;
  void OnRender() override {}

 private:
  uint32_t m_lightId = 0;
  CLightData* m_data = nullptr;
  int32_t m_loopsLeft = 0;

  static CDynamicPool<CLightInstance> ms_pool;
};
