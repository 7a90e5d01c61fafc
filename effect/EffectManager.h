#pragma once
// Owner of every registered effect and of the effect instances that play by index: registration by file
// name (keyed by the name's CRC), creation, control and destruction by index, one kept instance per cached
// effect, and the per-frame update and draw of all instances.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/FlatIdMap.h"
#include "core/MathHelpers.h"
#include "core/Singleton.h"

class CEffectData;
class CEffectInstance;

// The key of an effect file name: case-folding CRC-32 of the name with "\" turned into "/".
uint32_t GetEffectNameCRC(const char* fileName);

class CEffectManager : public CSingleton<CEffectManager> {
 public:
  static constexpr uint32_t kMaxIndex = 2100000000;
  static constexpr int kPreloadChecksPerUpdate = 8;

  CEffectManager();
  ~CEffectManager() override;

  bool RegisterEffect(const char* fileName, bool cache = false);
  bool RegisterEffectWithCRC(const char* fileName, uint32_t* crc, bool cache = false);
  bool GetEffectData(uint32_t crc, CEffectData** data) const;
  void SetEffectTextures(uint32_t crc, std::vector<std::string>& textures);
  bool AreEffectResourcesReady(CEffectData* data, bool* failed, bool urgent);

  uint32_t GetEmptyIndex();
  void CreateEffectInstance(uint32_t index, uint32_t crc);
  uint32_t CreateEffect(uint32_t crc, const Vector3& position, const Vector3& rotation);
  uint32_t CreateEffectByName(const char* fileName, const Vector3& position, const Vector3& rotation);
  bool DestroyEffectInstance(uint32_t index);
  void DeactivateEffectInstance(uint32_t index);
  bool IsAliveEffectInstance(uint32_t index) const;
  bool SelectEffectInstance(uint32_t index);
  // Selects an instance already looked up by its index (null: none), as SelectEffectInstance would.
  void SelectFoundInstance(CEffectInstance* instance) { m_selected = instance; }
  void SetSelectedInstanceMatrix(const Matrix4& matrix);
  void SetSelectedInstancePosition(float x, float y, float z);
  void ShowSelectedInstance();
  void HideSelectedInstance();

  void CreateDetachedEffectInstance(uint32_t crc, CEffectInstance** instance);
  bool ReleaseEffectInstance(CEffectInstance* instance);

  void Update();
  void Render();
  void UpdateSound();
  void DeleteAllInstances();
  void Destroy();
  void AppendPoolStats(std::string& text) const;

  // The instance playing under the index, or null.
  CEffectInstance* GetInstance(uint32_t index) const;
  // The same, for a caller that asks for one index every frame: `hint` (0 at first) keeps where the index
  // was found, which saves the search while no instance before it comes or goes.
  CEffectInstance* GetInstance(uint32_t index, size_t& hint) const { return m_instances.GetNear(index, hint, nullptr); }
  // Read access for tools and tests.
  size_t GetInstanceCount() const { return m_instances.size(); }
  size_t GetRegisteredCount() const { return m_registry.size(); }
  bool IsCached(uint32_t crc) const { return m_cache.count(crc) != 0; }
  size_t GetPreloadRequestCount() const { return m_preloadRequests.size(); }
  const std::vector<CEffectInstance*>& GetRenderList() const { return m_renderList; }
  void SetNextIndexForTest(uint32_t next) { m_nextIndex = next; }
  // How many updates have moved the instances: what was measured of them holds until it changes.
  uint32_t GetUpdateCount() const { return m_updateCount; }
  uint32_t GetNextIndex() const { return m_nextIndex; }

  // The world matrix of a placement: roll about z, then pitch about x, then yaw about y (degrees, as
  // rotation = (yaw, pitch, roll)), then the position.
  static Matrix4 BuildWorldMatrix(const Vector3& position, const Vector3& rotation);

 private:
  CEffectInstance* NewBoundInstance(CEffectData* data);
  void RequestResources(CEffectData* data, uint32_t priority);

  std::map<uint32_t, CEffectData*> m_registry;
  // Played by index, walked in ascending index every frame.
  TFlatIdMap<CEffectInstance*> m_instances;
  std::map<uint32_t, CEffectInstance*> m_cache;
  std::set<uint32_t> m_preloadRequests;
  CEffectInstance* m_selected = nullptr;
  uint32_t m_nextIndex = 1;
  uint32_t m_updateCount = 0;
  std::vector<CEffectInstance*> m_renderList;
};
