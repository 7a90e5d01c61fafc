#pragma once
// The placed objects of one terrain cell: buildings, trees, effects, ambience sound emitters and dungeon
// blocks. The cell's "AreaData.txt" and "AreaAmbienceData.txt" say where each object stands and which
// property (by CRC) says what it is; the area creates the objects from pooled parts, streams some of them
// by distance from the player, keeps the render lists the map's passes walk, and plays its ambience.
// Placement of models lives in AreaPlacedModels.cpp, effects and ambience in AreaEffects.cpp.
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/MathHelpers.h"
#include "core/Pool.h"
#include "render/Screen.h"
#include "world/PropertyTypes.h"

class CAttributeInstance;
class CDungeonBlock;
class CEffectInstance;
class CGraphicObjectInstance;
class CGraphicThingInstance;
class CMapOutdoor;
class CProperty;
class CSpeedTreeForestBgfx;
class CSpeedTreeWrapper;

// The sound player ambience emitters play through; the application installs its sound manager.
class IAreaSoundPlayer {
 public:
  virtual ~IAreaSoundPlayer() = default;
  // loopCount 0 repeats until stopped; the index of the playing sound, -1 when it could not play.
  virtual int32_t PlayAmbienceSound3D(float x, float y, float z, const char* fileName, int32_t loopCount) = 0;
  virtual void SetSoundInstanceVolume(int32_t index, float volume) = 0;
  virtual void StopSoundInstance(int32_t index) = 0;
};

class CArea {
 public:
  struct SObjectData {
    Vector3 position;  // z before the height bias
    uint32_t dwCRC = 0;
    uint8_t abyPortalID[8] = {};
    float fRotation[3] = {0.0f, 0.0f, 0.0f};  // degrees, in file order
    float fHeightBias = 0.0f;
    uint32_t dwRange = 0;                   // ambience only
    float fMaxVolumeAreaPercentage = 0.0f;  // ambience only
  };

  struct SAmbienceInstance;
  using TAmbiencePlayFunction = void (*)(SAmbienceInstance&, float, float, float);

  struct SAmbienceInstance : public CScreen {
    SAmbienceInstance() = default;
    ~SAmbienceInstance() override = default;

    float fx = 0.0f, fy = 0.0f, fz = 0.0f;
    uint32_t dwRange = 0;
    float fMaxVolumeAreaPercentage = 0.0f;
    int32_t iPlaySoundIndex = -1;
    float fNextPlayTime = 0.0f;
    TAmbienceProperty AmbienceData;
    TAmbiencePlayFunction Play = nullptr;

    static void PlayOnce(SAmbienceInstance& self, float x, float y, float z);
    static void PlayStep(SAmbienceInstance& self, float x, float y, float z);
    static void PlayLoop(SAmbienceInstance& self, float x, float y, float z);
    float GetVolume(float distance) const;
    // Stops a sound still playing and forgets the play state, so a reused emitter starts afresh.
    void Reset();
  };

  struct SObjectInstance {
    SObjectInstance() { Clear(); }
    virtual ~SObjectInstance() = default;
    void Clear();

    uint32_t dwType = PROPERTY_TYPE_NONE;
    CAttributeInstance* pAttributeInstance = nullptr;
    CSpeedTreeWrapper* pTree = nullptr;
    // The forest that holds pTree, which alone may remove it.
    CSpeedTreeForestBgfx* pForest = nullptr;
    uint32_t isShadowFlag = 0;
    CGraphicThingInstance* pThingInstance = nullptr;
    int32_t dwEffectID = -1;
    int32_t dwEffectInstanceIndex = -1;
    SAmbienceInstance* pAmbienceInstance = nullptr;
    CDungeonBlock* pDungeonBlock = nullptr;
  };

  CArea();
  virtual ~CArea();
  CArea(const CArea&) = delete;
  CArea& operator=(const CArea&) = delete;

  static CArea* New();
  static void Delete(CArea* area);
  // Deletes every object the area pools ever made; the map lets go of its areas first. While any area is
  // still held (another map still has its cells) nothing is deleted.
  static void ReleaseAllInstances();
  static uint32_t GetLiveAreaCount() { return ms_dwLiveAreaCount; }
  static void SetNightMode(bool on) { ms_bNightMode = on; }

  // Services of the ambience emitters: the sound player (none: silent) and the clock in seconds of
  // the intervals between plays (none: the frame timer's).
  static void SetSoundPlayer(IAreaSoundPlayer* player) { ms_pSoundPlayer = player; }
  static IAreaSoundPlayer* GetSoundPlayer() { return ms_pSoundPlayer; }
  static void SetClock(std::function<float()> clock) { ms_clock = std::move(clock); }

  void Clear();
  void SetCoordinate(uint16_t x, uint16_t y) {
    m_wX = x;
    m_wY = y;
  }
  void GetCoordinate(uint16_t* x, uint16_t* y) const {
    *x = m_wX;
    *y = m_wY;
  }
  void SetMapOutdoor(CMapOutdoor* map) { m_pOwnerOutdoorMap = map; }
  void EnablePortal(int32_t on);
  bool IsPortalEnabled() const { return m_bPortalEnable != 0; }

  // folder ends with a separator.
  bool Load(const char* folder);

  void AddShowingPortalID(int32_t id) { m_kSet_ShowingPortalID.insert(id); }
  void ClearShowingPortalID() { m_kSet_ShowingPortalID.clear(); }
  void RefreshPortal();

  // Per frame.
  void Update(float x, float y, float radius);
  void UpdateAmbience(float x, float y, float z);
  void CollectOpaqueObjects(std::vector<CGraphicObjectInstance*>& out) const;
  void CollectBlendedObjects(std::vector<CGraphicObjectInstance*>& out) const;
  void RenderDungeonBlock();
  void RenderEffect();
  void RenderShadowCasters(float x, float y, float radius, const Matrix4& lightView,
                           const Matrix4& lightProjection);
  void RenderCollision();

  uint32_t GetObjectDataCount() const { return uint32_t(m_ObjectDataVector.size()); }
  bool GetObjectDataPointer(uint32_t index, const SObjectData** data) const;
  uint32_t GetObjectInstanceCount() const { return uint32_t(m_ObjectInstanceVector.size()); }
  bool GetObjectInstancePointer(uint32_t index, const SObjectInstance** instance) const;

  // The render lists.
  const std::vector<CSpeedTreeWrapper*>& GetTreeList() const { return m_TreeCloneInstaceVector; }
  const std::vector<CGraphicThingInstance*>& GetBuildingList() const { return m_ThingCloneInstaceVector; }
  const std::vector<CDungeonBlock*>& GetDungeonBlockList() const { return m_DungeonBlockCloneInstanceVector; }
  const std::vector<CGraphicThingInstance*>& GetShadowList() const { return m_ShadowThingCloneInstaceVector; }
  const std::vector<SAmbienceInstance*>& GetAmbienceList() const { return m_AmbienceCloneInstanceVector; }
  size_t GetEffectCount() const { return m_EffectInstanceMap.size(); }
  const std::set<int32_t>& GetLampSet() const { return m_kSet_LampEffectIndex; }
  // Effects the last RenderEffect drew, in drawing order.
  const std::vector<CEffectInstance*>& GetRenderedEffects() const { return ms_kVct_pkEffectScratch; }
  uint32_t GetStreamCreateCount() const { return m_dwStreamCreateCount; }
  uint32_t GetStreamReleaseCount() const { return m_dwStreamReleaseCount; }
  bool IsDistanceStreamedSlot(uint32_t index) const {
    return index < m_StreamedFlags.size() && m_StreamedFlags[index] != 0;
  }

 protected:
  bool __LoadObject(const char* fileName);
  bool __LoadAmbience(const char* fileName);
  void CreateInstances();
  bool IsDistanceStreamed(const SObjectData& data) const;
  bool CreateObjectInstance(uint32_t index);
  void DeleteObjectInstance(uint32_t index);
  void ReleaseObjectInstance(SObjectInstance* instance);
  void SetObject(SObjectInstance* instance, const SObjectData& data, const CProperty* property);
  void Refresh();
  void UpdateStreamedObjects(float x, float y, float radius);
  void UpdateBuildings();
  void UpdateEffects();

  // Placed models.
  void SetTree(SObjectInstance* instance, const SObjectData& data, const CProperty* property);
  void SetBuilding(SObjectInstance* instance, const SObjectData& data, const CProperty* property);
  void SetDungeonBlock(SObjectInstance* instance, const SObjectData& data, const CProperty* property);
  void __LoadAttribute(SObjectInstance* instance, const char* fileName);
  // Effects and ambience.
  void SetEffect(SObjectInstance* instance, const SObjectData& data, const CProperty* property);
  void SetAmbience(SObjectInstance* instance, const SObjectData& data, const CProperty* property);

  std::vector<SObjectData> m_ObjectDataVector;
  std::vector<SObjectInstance*> m_ObjectInstanceVector;
  std::vector<uint8_t> m_StreamedFlags;
  std::vector<CSpeedTreeWrapper*> m_TreeCloneInstaceVector;
  std::vector<CGraphicThingInstance*> m_ThingCloneInstaceVector;
  std::vector<CDungeonBlock*> m_DungeonBlockCloneInstanceVector;
  std::vector<CGraphicThingInstance*> m_AniThingCloneInstanceVector;
  std::vector<CGraphicThingInstance*> m_ShadowThingCloneInstaceVector;
  std::vector<SAmbienceInstance*> m_AmbienceCloneInstanceVector;
  uint16_t m_wX = 255, m_wY = 255;
  CMapOutdoor* m_pOwnerOutdoorMap = nullptr;
  std::map<int32_t, CEffectInstance*> m_EffectInstanceMap;
  std::set<int32_t> m_kSet_LampEffectIndex;
  int32_t m_bPortalEnable = 0;
  std::set<int32_t> m_kSet_ShowingPortalID;
  uint32_t m_dwStreamCursor = 0;
  uint32_t m_dwStreamCreateCount = 0;
  uint32_t m_dwStreamReleaseCount = 0;
  int32_t m_iNextEffectIndex = 0;

  static CDynamicPool<SObjectInstance> ms_ObjectInstancePool;
  static CDynamicPool<CAttributeInstance> ms_AttributeInstancePool;
  static CDynamicPool<SAmbienceInstance> ms_AmbienceInstancePool;
  static CDynamicPool<CDungeonBlock> ms_DungeonBlockInstancePool;
  static CDynamicPool<CArea> ms_kPool;
  static bool ms_bNightMode;
  static uint32_t ms_dwLiveAreaCount;
  static IAreaSoundPlayer* ms_pSoundPlayer;
  static std::function<float()> ms_clock;
  static std::vector<CEffectInstance*> ms_kVct_pkEffectScratch;
};

// Whether the thing's base model file is a bridge (its name holds "bridge").
bool IsBridgeModel(const CGraphicThingInstance* thing);
// Whether the normalised effect path names one of the lamps drawn only at night.
bool IsLampEffectFile(const std::string& normalizedPath);
