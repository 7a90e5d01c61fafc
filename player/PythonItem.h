#pragma once
// The items lying on the ground within view: each is the item's drop model on the terrain with the drop
// effect and a name tail, falls into place with a short tumble that ends in a drop sound chosen by the
// item's kind, and can be picked with the mouse or found by distance for picking up. The class also holds
// the sound files of using and dropping items and plays them on request.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "actor/ThingInstance.h"
#include "core/ListBound.h"
#include "core/MathHelpers.h"
#include "core/Pool.h"
#include "core/Singleton.h"
#include "player/GroundItemServices.h"

class CItemData;

// What the ground items reach around them: the map's heights, the effect manager, the item name tails,
// the sounds and the frame clock. The application connects the real ones.
class IGroundItemSurroundings {
 public:
  virtual ~IGroundItemSurroundings() = default;
  virtual float GetHeight(float x, float y) = 0;
  virtual bool GetTerrainNormal(int32_t x, int32_t y, Vector3* normal) = 0;
  // Registers an effect file without caching; the id it is known by afterwards.
  virtual uint32_t RegisterEffect(const char* fileName) = 0;
  virtual uint32_t CreateEffect(uint32_t effectId, const Vector3& position, const Vector3& rotation) = 0;
  virtual void DestroyEffectInstance(uint32_t index) = 0;
  virtual void RegisterItemTextTail(uint32_t vid, const std::string& text, CGraphicObjectInstance* owner) = 0;
  virtual void DeleteItemTextTail(uint32_t vid) = 0;
  virtual void SetItemTextTailOwner(uint32_t vid, const std::string& name) = 0;
  // The VID of the item name tail under the point, −1 when none.
  virtual uint32_t PickItemTextTail(int32_t x, int32_t y) = 0;
  virtual void PlaySound2D(const std::string& fileName) = 0;
  virtual void PlaySound3D(const Vector3& position, const std::string& fileName) = 0;
  // The frame clock in milliseconds.
  virtual uint32_t GetNowMSec() = 0;
  // The application's cursor in client pixels.
  virtual void GetCursorPosition(int32_t* x, int32_t* y) = 0;
};

class CPythonItem : public CSingleton<CPythonItem>, public IGroundItemServices {
 public:
  // Items kept on the ground: far more than a real server drops within sight.
  static constexpr size_t kMaxGroundItems = 5000;
  enum : uint32_t {
    USESOUND_NONE = 0,
    USESOUND_DEFAULT = 1,
    USESOUND_ARMOR = 2,
    USESOUND_WEAPON = 3,
    USESOUND_BOW = 4,
    USESOUND_ACCESSORY = 5,
    USESOUND_POTION = 6,
    USESOUND_PORTAL = 7,
    USESOUND_NUM = 8,
  };
  enum : uint32_t {
    DROPSOUND_DEFAULT = 0,
    DROPSOUND_ARMOR = 1,
    DROPSOUND_WEAPON = 2,
    DROPSOUND_BOW = 3,
    DROPSOUND_ACCESSORY = 4,
    DROPSOUND_NUM = 5,
  };
  static constexpr const char* kDropEffectFileName = "d:/drel work/effect/etc/dropitem/dropitem.mse";
  static constexpr uint32_t kDropMSec = 300;
  static constexpr uint32_t kNoItem = 0xFFFFFFFFu;

  using SAttribute = std::pair<uint8_t, int16_t>;

  struct SGroundItemInstance {
    virtual ~SGroundItemInstance() = default;
    // Forgets the owner, clears the model and destroys the drop effect.
    void Clear(IGroundItemSurroundings& surroundings);
    // One step of the drop tumble; on landing the drop sound plays at the rest position.
    void Update(CPythonItem& owner, uint32_t now);
    // Takes the model's box again, with a sphere around it in the world; called whenever the item has
    // moved or been posed.
    void UpdatePickBox();
    // Whether the cursor's ray (origin, direction and one over the direction's squared length) meets the
    // model's box: what the model's own ray test answers, on the box kept from when the item last moved
    // (an item lies still once landed).
    bool IntersectCursorRay(const Vector3& origin, const Vector3& direction, float inverseLengthSq) const;

    uint32_t dwVirtualNumber = 0;
    uint32_t dwCount = 0;
    std::array<int32_t, 3> alSockets{};
    std::array<SAttribute, 7> aAttrs{};
    Vector3 v3EndPosition;
    Vector3 v3RotationAxis;
    Vector4 qEnd{0.0f, 0.0f, 0.0f, 1.0f};
    Vector3 v3Center;
    CGraphicThingInstance ThingInstance;
    uint32_t dwStartTime = 0;
    uint32_t dwEndTime = 0;
    uint32_t eDropSoundType = DROPSOUND_DEFAULT;
    bool bAnimEnded = true;
    uint32_t dwEffectInstanceIndex = 0;
    std::string stOwnership;
    // The model's box and a sphere around it in the world that most rays pass by, and the box's corners
    // in the world once a ray came near; no box when the model has none to test.
    void UpdatePickCorners() const;
    bool bHasPickBox = false;
    Vector3 v3PickLow, v3PickHigh;
    Vector3 v3PickCentre;
    float fPickRadiusSq = 0.0f;
    mutable bool bPickCornersValid = false;
    mutable std::array<Vector3, 8> av3PickCorners{};
  };

  explicit CPythonItem(IGroundItemSurroundings& surroundings);
  ~CPythonItem() override;
  CPythonItem(const CPythonItem&) = delete;
  CPythonItem& operator=(const CPythonItem&) = delete;

  using CSingleton<CPythonItem>::Instance;
  using CSingleton<CPythonItem>::InstancePtr;

  void RegisterDropEffect();
  void ClearGroundItems() override;
  void ReleaseAll();

  // ---- Ground items ----
  void CreateItem(uint32_t vid, uint32_t vnum, float x, float y, float z, bool drop) override;
  void CreateItem(uint32_t vid, uint32_t vnum, float x, float y, float z, bool drop, uint32_t count,
                  const int32_t* sockets, const SAttribute* attributes) override;
  void CreateItemWithDetails(uint32_t vid, float x, float y, float z, bool drop,
                             const SGroundItemData& details) override;
  void DeleteItem(uint32_t vid) override;
  void SetItemOwnerName(uint32_t vid, const std::string& name) override;
  bool GetItemOwnerName(uint32_t vid, std::string* name) override;
  uint32_t GetGroundItemIndex(uint32_t vid) override;
  bool GetGroundItemData(uint32_t vid, SGroundItemData* data) override;
  bool GetGroundItemPosition(uint32_t vid, Vector3* position) override;
  bool GetPickedItemID(uint32_t* vid) override;
  bool GetCloseItem(float x, float y, uint32_t* vid, uint32_t distance) override;
  bool GetCloseMoney(float x, float y, uint32_t* vid, uint32_t distance) override;
  void GetCloseItems(float x, float y, std::vector<uint32_t>* vids, uint32_t distance,
                     uint32_t maximum) override;
  void Update(int32_t cursorX, int32_t cursorY) override;
  // The pick step of the update, alone: the item under the current pick ray or the cursor's name tail.
  void UpdatePick(int32_t cursorX, int32_t cursorY) { m_dwPickedItemID = PickGroundItem(cursorX, cursorY); }
  void Render() override;
  void AppendStatistics(std::string* text) const;
  size_t GetGroundItemCount() const { return m_GroundItemInstanceMap.size(); }
  // The record on the ground under the VID, null when none.
  const SGroundItemInstance* FindGroundItem(uint32_t vid) const;

  // ---- Sounds ----
  void SetUseSoundFileName(int32_t index, const std::string& fileName) override;
  void SetDropSoundFileName(int32_t index, const std::string& fileName) override;
  void PlayItemUseSound(uint32_t vnum) override;
  void PlayPotionSound() override;
  void PlayItemDropSound(uint32_t vnum) override;
  void PlayDropSoundAt(uint32_t kind, const Vector3& position);
  static uint32_t GetDropSoundKind(const CItemData& item);
  static uint32_t GetUseSoundKind(const CItemData& item);

  void GetCursorPosition(int32_t* x, int32_t* y) override { m_surroundings.GetCursorPosition(x, y); }

  // The shortest-arc rotation that takes direction a to direction b, as (x, y, z, w).
  static Vector4 ShortestArc(const Vector3& a, const Vector3& b);
  // a, then b.
  static Vector4 QuaternionThen(const Vector4& a, const Vector4& b);
  static Vector3 Rotate(const Vector3& v, const Vector4& q);

 private:
  uint32_t PickGroundItem(int32_t cursorX, int32_t cursorY);
  void DestroyRecord(uint32_t vid, SGroundItemInstance* record);

  IGroundItemSurroundings& m_surroundings;
  std::map<uint32_t, SGroundItemInstance*> m_GroundItemInstanceMap;
  CListBound m_groundBound{"Items on the ground", kMaxGroundItems};
  CDynamicPool<SGroundItemInstance> m_GroundItemInstancePool;
  uint32_t m_dwDropItemEffectID = 0;
  uint32_t m_dwPickedItemID = kNoItem;
  std::array<std::string, USESOUND_NUM> m_astUseSoundFileName;
};
