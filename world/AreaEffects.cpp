// The effect objects and ambience sound emitters of an area. Lamps are drawn only at night; emitters play
// their sound once per entry into their range, at intervals, or looped with a volume that fades with
// distance.
#include <algorithm>
#include <cmath>

#include "core/Crc32.h"
#include "core/ErrorLog.h"
#include "core/Paths.h"
#include "core/Random.h"
#include "core/Timer.h"
#include "effect/EffectInstance.h"
#include "effect/EffectManager.h"
#include "resource/Property.h"
#include "world/Area.h"

// May be null: the emitters then start nothing, and each use below tests the pointer first.
IAreaSoundPlayer* CArea::ms_pSoundPlayer = nullptr;
// When set, it replaces NowSec as the time source of PlayStep and must count in seconds too.
std::function<float()> CArea::ms_clock;
// Refilled by each RenderEffect call and shared by all areas. It borrows its pointers from one
// area's map, so its content means nothing once that call has returned.
std::vector<CEffectInstance*> CArea::ms_kVct_pkEffectScratch;

namespace {

// Falls back to the millisecond counter while no CTimer exists, divided by 1000 so that both
// sources give seconds.
float NowSec() {
  if (CTimer* timer = CTimer::InstancePtr()) return timer->GetNowSec();
  return float(XJTimer_GetMSec()) / 1000.0f;
}

}  // namespace

// The search respects case and slashes are not converted here, so the path must already have been
// through CopyNormalizedPath. Any folder in front of the name still matches.
bool IsLampEffectFile(const std::string& normalizedPath) {
  return normalizedPath.find("fire_ob-b1-013-lamp02.mse") != std::string::npos ||
         normalizedPath.find("fire_obj-0010.mse") != std::string::npos;
}

// ---- Effects ----

void CArea::SetEffect(SObjectInstance* instance, const SObjectData& data, const CProperty* property) {
  TEffectProperty effect;
  if (!ReadEffectProperty(property, effect)) return;
  std::string path;
  CopyNormalizedPath(effect.strFileName.c_str(), path);
  instance->dwType = PROPERTY_TYPE_EFFECT;
  // The CRC ignores case and is the key for both the lookup and the instance creation below. The
  // object keeps the same bits as a signed number, with -1 standing for no effect.
  const uint32_t crc = CRC32ComputeNoCase(path.data(), path.size());
  instance->dwEffectID = int32_t(crc);
  CEffectManager* effects = CEffectManager::InstancePtr();
  CEffectData* registered = nullptr;
  // Registration runs only if the lookup by CRC finds nothing, so a second object with the same
  // file reuses the registered data. On failure the object keeps its effect type but gets no
  // instance index.
  if (!effects || (!effects->GetEffectData(crc, &registered) && !effects->RegisterEffect(path.c_str()))) {
    instance->dwEffectID = -1;
    SysErrFormat("CArea::SetEffect effect register error %s\n", path.c_str());
    return;
  }
  CEffectInstance* created = nullptr;
  effects->CreateDetachedEffectInstance(crc, &created);
  if (!created) {
    instance->dwEffectID = -1;
    SysErrFormat("CArea::SetEffect effect instance create error %s\n", path.c_str());
    return;
  }
  const float toRadians = float(M_PI) / 180.0f;
  // Yaw comes from the second angle, pitch from the first and roll from the third. The position is
  // written into the fourth row afterwards, so the rotation does not turn it.
  Matrix4 world = MatrixRotationYawPitchRoll(
      {data.fRotation[1] * toRadians, data.fRotation[0] * toRadians, data.fRotation[2] * toRadians});
  world.m[3][0] = data.position.x;
  world.m[3][1] = data.position.y;
  world.m[3][2] = data.position.z + data.fHeightBias;
  created->SetWorldMatrix(world);

  // This index ties together the object, the instance map and the lamp set. UpdateEffects uses it
  // to clear all three when the effect ends.
  const int32_t index = m_iNextEffectIndex++;
  instance->dwEffectInstanceIndex = index;
  m_EffectInstanceMap.emplace(index, created);
  if (IsLampEffectFile(path)) m_kSet_LampEffectIndex.insert(index);
}

void CArea::UpdateEffects() {
  CEffectManager* effects = CEffectManager::InstancePtr();
  for (auto it = m_EffectInstanceMap.begin(); it != m_EffectInstanceMap.end();) {
    CEffectInstance* effect = it->second;
    effect->Update();
    if (effect->IsAlive()) {
      ++it;
      continue;
    }
    // A one-shot effect that has ended is gone for good; its object keeps no effect.
    m_kSet_LampEffectIndex.erase(it->first);
    // Must run before the map entry is erased, because it still reads the entry's key. Otherwise
    // the object would go on naming an index that has no effect.
    for (SObjectInstance* instance : m_ObjectInstanceVector)
      if (instance && instance->dwEffectInstanceIndex == it->first) instance->dwEffectInstanceIndex = -1;
    if (effects) effects->ReleaseEffectInstance(effect);
    // The erase hands back the following entry, which keeps the loop valid; that is why the for
    // statement has no increment of its own.
    it = m_EffectInstanceMap.erase(it);
  }
}

// Updating comes first, so ended effects are gone before pointers are collected. Lamps are updated
// by day as well and are only left out of the drawing.
void CArea::RenderEffect() {
  UpdateEffects();
  ms_kVct_pkEffectScratch.clear();
  for (const auto& [index, effect] : m_EffectInstanceMap)
    if (ms_bNightMode || !m_kSet_LampEffectIndex.count(index)) ms_kVct_pkEffectScratch.push_back(effect);
  // Effects that compare equal keep the order in which the map gave them.
  std::stable_sort(ms_kVct_pkEffectScratch.begin(), ms_kVct_pkEffectScratch.end(),
                   [](const CEffectInstance* a, const CEffectInstance* b) { return a->CompareByData(*b); });
  for (CEffectInstance* effect : ms_kVct_pkEffectScratch) effect->Render();
}

// ---- Ambience ----

void CArea::SetAmbience(SObjectInstance* instance, const SObjectData& data, const CProperty* property) {
  SAmbienceInstance* ambience = ms_AmbienceInstancePool.Acquire();
  // A pooled emitter may still carry the state of its last use. Reset has to come before Play is
  // assigned below, since it reads the old Play to decide whether a loop must be stopped.
  ambience->Reset();
  if (!ReadAmbienceProperty(property, ambience->AmbienceData)) {
    ms_AmbienceInstancePool.Release(ambience);
    return;
  }
  instance->dwType = PROPERTY_TYPE_AMBIENCE;
  instance->pAmbienceInstance = ambience;
  ambience->fx = data.position.x;
  ambience->fy = data.position.y;
  ambience->fz = data.position.z + data.fHeightBias;
  ambience->dwRange = data.dwRange;
  ambience->fMaxVolumeAreaPercentage = data.fMaxVolumeAreaPercentage;
  const std::string& type = ambience->AmbienceData.strPlayType;
  // The comparison is exact, capitals included. Any other word leaves Play null, and
  // UpdateAmbience then passes the emitter over.
  if (type == "ONCE")
    ambience->Play = &SAmbienceInstance::PlayOnce;
  else if (type == "STEP")
    ambience->Play = &SAmbienceInstance::PlayStep;
  else if (type == "LOOP")
    ambience->Play = &SAmbienceInstance::PlayLoop;
  else
    ambience->Play = nullptr;
}

void CArea::UpdateAmbience(float x, float y, float z) {
  for (SAmbienceInstance* ambience : m_AmbienceCloneInstanceVector)
    if (ambience->dwRange != 0 && ambience->Play) ambience->Play(*ambience, x, y, z);
}

namespace {

// The listener's distance, whole units, as the ranges are.
uint32_t DistanceTo(const CArea::SAmbienceInstance& self, float x, float y, float z) {
  const float dx = self.fx - x, dy = self.fy - y, dz = self.fz - z;
  // The fraction is cut off on return: 99.9 becomes 99 and still lies inside a range of 100, while
  // 100.0 is outside.
  const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
  // Far beyond any range: saturate instead of converting an out-of-range float.
  return d >= 4294967040.0f ? 0xFFFFFFFFu : uint32_t(d);
}

}  // namespace

// Leaves the position and fMaxVolumeAreaPercentage as they were; SetAmbience writes them anew
// after a successful read.
void CArea::SAmbienceInstance::Reset() {
  // Only a looping sound is known to be still playing under its index; the index of a sound played
  // once may already belong to another sound.
  if (Play == &PlayLoop && iPlaySoundIndex != -1 && ms_pSoundPlayer)
    ms_pSoundPlayer->StopSoundInstance(iPlaySoundIndex);
  iPlaySoundIndex = -1;
  fNextPlayTime = 0.0f;
  Play = nullptr;
  dwRange = 0;
}

// Full volume up to a share of the range, then a straight fade to 0 at its edge. With range 1000
// and share 0.25, full is 250 and fade 750, so distance 625 gives 1 - 375 / 750 = 0.5.
float CArea::SAmbienceInstance::GetVolume(float distance) const {
  const float full = float(dwRange) * fMaxVolumeAreaPercentage;
  // A share of 0 means no fade at all: the sound has full volume throughout the range.
  if (full <= 0.0f || distance <= full) return 1.0f;
  const float fade = float(dwRange) - full;
  if (fade <= 0.0f) return 1.0f;
  return std::clamp(1.0f - (distance - full) / fade, 0.0f, 1.0f);
}

// An index of -1 means that the loop is not running. Entering the range starts it, each further
// call inside sets the volume anew, and leaving stops it.
void CArea::SAmbienceInstance::PlayLoop(SAmbienceInstance& self, float x, float y, float z) {
  const uint32_t d = DistanceTo(self, x, y, z);
  IAreaSoundPlayer* sound = ms_pSoundPlayer;
  if (d < self.dwRange) {
    if (self.iPlaySoundIndex == -1) {
      if (self.AmbienceData.AmbienceSoundVector.empty() || !sound) return;
      self.iPlaySoundIndex = sound->PlayAmbienceSound3D(
          self.fx, self.fy, self.fz, self.AmbienceData.AmbienceSoundVector.front().c_str(), 0);
      // A failed start leaves -1 behind, so the next call inside the range tries again.
      if (self.iPlaySoundIndex == -1) return;
    }
    if (sound) sound->SetSoundInstanceVolume(self.iPlaySoundIndex, self.GetVolume(float(d)));
    return;
  }
  if (self.iPlaySoundIndex != -1) {
    if (sound) sound->StopSoundInstance(self.iPlaySoundIndex);
    self.iPlaySoundIndex = -1;
  }
}

// Here the index serves as the mark that this visit has had its sound; it stays set after the
// sound has ended and blocks a repeat until the listener leaves.
void CArea::SAmbienceInstance::PlayOnce(SAmbienceInstance& self, float x, float y, float z) {
  if (DistanceTo(self, x, y, z) >= self.dwRange) {
    // Left the range: the next entry plays again. The sound itself plays to its end.
    self.iPlaySoundIndex = -1;
    return;
  }
  if (self.iPlaySoundIndex != -1 || self.AmbienceData.AmbienceSoundVector.empty() || !ms_pSoundPlayer) return;
  self.iPlaySoundIndex = ms_pSoundPlayer->PlayAmbienceSound3D(
      self.fx, self.fy, self.fz, self.AmbienceData.AmbienceSoundVector.front().c_str(), 1);
}

void CArea::SAmbienceInstance::PlayStep(SAmbienceInstance& self, float x, float y, float z) {
  if (DistanceTo(self, x, y, z) >= self.dwRange) {
    self.iPlaySoundIndex = -1;
    // Zero makes the next entry play at once instead of waiting for the rest of the old interval.
    self.fNextPlayTime = 0.0f;
    return;
  }
  const float now = ms_clock ? ms_clock() : NowSec();
  if (now <= self.fNextPlayTime || self.AmbienceData.AmbienceSoundVector.empty() || !ms_pSoundPlayer) return;
  self.iPlaySoundIndex = ms_pSoundPlayer->PlayAmbienceSound3D(
      self.fx, self.fy, self.fz, self.AmbienceData.AmbienceSoundVector.front().c_str(), 1);
  // Counted from the start of the sound, not its end. At time 10 with interval 5 and variation 2,
  // the next play falls between 15 and 17. The time is set even if the start failed, so a retry
  // waits as well.
  self.fNextPlayTime = now + self.AmbienceData.fPlayInterval +
                       RandomFloatRange(0.0f, self.AmbienceData.fPlayIntervalVariation);
}
