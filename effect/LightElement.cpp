/*
 * Reads a light's settings from an effect script and drives one light in the light manager from
 * them. The data object answers for range and position at a given time, while the instance counts
 * the loops and holds the id of its light. The light is registered on the first update that finds
 * a light manager, then moved and resized on each later one. OnDestroy takes it out again,
 * whichever way the element ends.
 */
#include "effect/LightElement.h"

#include "core/GroupTextParser.h"
#include "render/LightManager.h"

CDynamicPool<CLightData> CLightData::ms_pool;
CDynamicPool<CLightInstance> CLightInstance::ms_pool;

void CLightData::OnClear() {
  m_maxRange = 300.0f;
  m_duration = 1.0f;
  m_rangeTable.clear();
  m_ambient[0] = m_ambient[1] = m_ambient[2] = 0.5f;
  m_ambient[3] = 1.0f;
  m_diffuse[0] = m_diffuse[1] = m_diffuse[2] = 0.0f;
  m_diffuse[3] = 1.0f;
  m_loopFlag = 0;
  m_loopCount = 0;
  m_attenuation[0] = 0.0f;
  m_attenuation[1] = 0.1f;
  m_attenuation[2] = 0.0f;
}

// Duration and loop settings fall back to defaults, whereas colours, maximum range and attenuation
// are required. A false return leaves the values read so far in place.
bool CLightData::LoadLightScript(CTextFileLoader& loader) {
  if (!loader.ReadTokenFloat("duration", m_duration)) m_duration = 1.0f;
  if (!loader.ReadTokenInt("loopflag", m_loopFlag)) m_loopFlag = 0;
  if (!loader.ReadTokenUInt("loopcount", m_loopCount)) m_loopCount = 0;
  if (!loader.ReadTokenVec4("ambientcolor", m_ambient)) return false;
  if (!loader.ReadTokenVec4("diffusecolor", m_diffuse)) return false;
  if (!loader.ReadTokenFloat("maxrange", m_maxRange)) return false;
  if (!loader.ReadTokenFloat("attenuation0", m_attenuation[0])) return false;
  if (!loader.ReadTokenFloat("attenuation1", m_attenuation[1])) return false;
  if (!loader.ReadTokenFloat("attenuation2", m_attenuation[2])) return false;
  // Without usable keys the table is emptied, which makes GetRange use a factor of 1.
  if (!LoadFloatTimeEventTable(loader, "timeeventrange", m_rangeTable)) m_rangeTable.clear();
  return true;
}

void CLightData::GetRange(float time, float* range) const {
  float factor = 1.0f;
  if (!m_rangeTable.empty()) GetFloatTimeEventValue(time, m_rangeTable, &factor);
  *range = factor * m_maxRange;
  // Keys may carry a negative factor: -0.5 with a maximum range of 300 gives -150, which becomes
  // 0.
  if (*range < 0.0f) *range = 0.0f;
}

void CLightData::FillLightRecord(SLightRecord* record) const {
  record->type = 1;
  record->diffuse = {m_diffuse[0], m_diffuse[1], m_diffuse[2], m_diffuse[3]};
  record->specular = {m_ambient[0], m_ambient[1], m_ambient[2], m_ambient[3]};
  Vector3 p;
  GetPosition(0.0f, &p);
  record->position = {p.x, p.y, p.z};
  GetRange(0.0f, &record->range);
  record->attenuation0 = m_attenuation[0];
  record->attenuation1 = m_attenuation[1];
  record->attenuation2 = m_attenuation[2];
}

CLightData* CLightData::New() { return ms_pool.Acquire(); }

void CLightData::Delete(CLightData* data) {
  data->Clear();
  ms_pool.Release(data);
}

void CLightData::DestroyPool() { ms_pool.DestroyAll(); }

CLightInstance::~CLightInstance() { OnDestroy(); }

void CLightInstance::OnSetDataPointer(CEffectElementBase* data) {
  m_data = static_cast<CLightData*>(data);
  m_loopsLeft = static_cast<int32_t>(m_data->GetLoopCount());
}

void CLightInstance::OnInitialize() {
  m_lightId = 0;
  m_loopsLeft = 0;
  m_data = nullptr;
}

// Can run repeatedly, since the id is zeroed after the light is deleted. The manager is looked up
// each time because it may already be gone.
void CLightInstance::OnDestroy() {
  if (m_lightId != 0) {
    if (CLightManager* lights = CLightManager::InstancePtr()) lights->DeleteLight(m_lightId);
  }
  m_lightId = 0;
  m_data = nullptr;
}

bool CLightInstance::OnUpdate(float) {
  if (!IsActive() || !m_data || !m_localMatrix) {
    OnDestroy();
    return false;
  }
  float duration = m_data->GetDuration();
  if (duration <= 0.0f) {
    OnDestroy();
    return false;
  }
  if (m_localTime >= duration) {
    if (!m_data->IsLoop()) {
      OnDestroy();
      return false;
    }
    --m_loopsLeft;
    // A loop count of 3 falls to 2, 1 and 0 and so plays three periods. A count of 0 falls to -1,
    // is put back to 0 below and therefore never ends.
    if (m_loopsLeft == 0) {
      OnDestroy();
      return false;
    }
    if (m_loopsLeft < 0) m_loopsLeft = 0;
    // Subtracting keeps the overshoot: with a duration of 1.0, a time of 1.02 continues at 0.02.
    m_localTime -= duration;
  }

  CLightManager* lights = CLightManager::InstancePtr();
  if (!lights) return true;
  if (m_lightId == 0) {
    SLightRecord record{};
    m_data->FillLightRecord(&record);
    lights->RegisterLight(&m_lightId, record);
  }
  SLightRecord* light = lights->GetLight(m_lightId);
  // A light that cannot be found does not end the element; its time and loops go on.
  if (!light) return true;

  float range = 0.0f;
  m_data->GetRange(m_localTime, &range);
  lights->SetLightRange(light, range);
  Vector3 p;
  m_data->GetPosition(m_localTime, &p);
  // The key position is relative to the effect, so the local matrix carries it into the space the
  // light is placed in.
  Vector3 world = Vector3TransformCoord(p, *m_localMatrix);
  lights->SetLightPosition(light, world.x, world.y, world.z);
  return true;
}

CLightInstance* CLightInstance::New() { return ms_pool.Acquire(); }

void CLightInstance::Delete(CLightInstance* instance) {
  instance->Destroy();
  ms_pool.Release(instance);
}

void CLightInstance::DestroyPool() { ms_pool.DestroyAll(); }
