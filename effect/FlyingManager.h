#pragma once
// Owner of every fly script and of every projectile in flight. Scripts are registered by name (keyed by
// the CRC of the normalised file name) and, for projectiles the network and the scripts start by number,
// under small indices with a launch type.
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>

#include "core/ListBound.h"
#include "core/MathHelpers.h"
#include "core/Singleton.h"

class CFlyingData;
class CFlyingInstance;
class CFlyTarget;
class IFlyingActor;
class IMapTerrain;

class CFlyingManager : public CSingleton<CFlyingManager> {
 public:
  enum : uint8_t {
    INDEX_FLY_TYPE_NORMAL = 0,
    INDEX_FLY_TYPE_FIRE_CRACKER = 1,
    INDEX_FLY_TYPE_AUTO_FIRE = 2,
  };

  struct SIndexFlyData {
    uint8_t type;
    uint32_t crc;
  };

  // Projectiles in flight at once: more than a crowd of 5,000 characters' volleys need; a server starts
  // one a packet, and each flies for as long as its script's range takes.
  static constexpr size_t kMaxFlyingInstances = 2048;

  CFlyingManager();
  ~CFlyingManager() override;

  bool RegisterFlyingData(const char* fileName, uint32_t* crc);
  bool LoadFlyingData(const char* fileName);
  bool RegisterIndexFlyData(uint32_t index, uint8_t type, const char* fileName);

  CFlyingInstance* CreateFlyingInstance(uint32_t crc, const Vector3& start, const CFlyTarget& target,
                                        bool hitNotify);
  CFlyingInstance* CreateIndexedFlyingInstanceFlyTarget(uint32_t index, const Vector3& start,
                                                        const CFlyTarget& target);
  void CreateIndexedFly(uint32_t index, IFlyingActor* startActor, IFlyingActor* targetActor);

  void Update();
  void Render();
  void DeleteAllInstances();
  void DeleteAllData();
  void DestroyAll();

  void SetMapManager(IMapTerrain* map) { m_mapManager = map; }
  IMapTerrain* GetMapManager() const { return m_mapManager; }

  // Read access for tools and tests.
  CFlyingData* GetFlyingData(uint32_t crc) const;
  const std::list<CFlyingInstance*>& GetInstances() const { return m_instances; }
  const std::map<uint32_t, SIndexFlyData>& GetIndexTable() const { return m_indexTable; }
  size_t GetRegisteredCount() const { return m_registry.size(); }

 private:
  bool LoadData(const char* fileName, uint32_t crc, bool toErrorLog);

  std::map<uint32_t, CFlyingData*> m_registry;
  std::list<CFlyingInstance*> m_instances;
  CListBound m_instanceBound{"Projectiles in flight", kMaxFlyingInstances};
  std::map<uint32_t, SIndexFlyData> m_indexTable;
  IMapTerrain* m_mapManager = nullptr;
  uint32_t m_nextID = 0;
};
