#pragma once
// What the script module "item" reaches of the items lying on the ground (their creation, removal,
// picking, per-frame update and drawing, and the sound files of using and dropping items) and the
// application's cursor position. The game installs its implementation.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/MathHelpers.h"

struct SGroundItemData {
  uint32_t vnum = 0;
  uint32_t count = 0;
  std::array<int32_t, 3> sockets{};
  std::array<std::pair<uint8_t, int16_t>, 7> attributes{};
};

class IGroundItemServices {
 public:
  virtual ~IGroundItemServices() = default;
  virtual void CreateItem(uint32_t vid, uint32_t vnum, float x, float y, float z, bool drop) = 0;
  // An item the server announces with its stack, sockets and attributes; services that keep none of
  // them create it as the plain call does.
  virtual void CreateItemWithDetails(uint32_t vid, float x, float y, float z, bool drop,
                                     const SGroundItemData& details) {
    CreateItem(vid, details.vnum, x, y, z, drop);
  }
  virtual void DeleteItem(uint32_t vid) = 0;
  // The name of the character the item is kept for; nothing for a VID not on the ground.
  virtual void SetItemOwnerName(uint32_t, const std::string&) {}
  // Every item on the ground taken away (the main character arrived anew).
  virtual void ClearGroundItems() {}
  // The sound of drinking a potion.
  virtual void PlayPotionSound() {}
  // False for a VID not on the ground.
  virtual bool GetGroundItemData(uint32_t vid, SGroundItemData* data) = 0;
  // The VID of the item under the mouse, false when there is none.
  virtual bool GetPickedItemID(uint32_t* vid) = 0;
  virtual void Update(int32_t cursorX, int32_t cursorY) = 0;
  virtual void Render() = 0;
  virtual void SetUseSoundFileName(int32_t index, const std::string& fileName) = 0;
  virtual void SetDropSoundFileName(int32_t index, const std::string& fileName) = 0;
  // The cursor in client pixels.
  virtual void GetCursorPosition(int32_t* x, int32_t* y) = 0;

  // The full announcement: stack size, three sockets and seven attributes (null: all zero).
  virtual void CreateItem(uint32_t vid, uint32_t vnum, float x, float y, float z, bool drop, uint32_t count,
                          const int32_t* sockets, const std::pair<uint8_t, int16_t>* attributes) {
    (void)count, (void)sockets, (void)attributes;
    CreateItem(vid, vnum, x, y, z, drop);
  }
  // False for a VID not on the ground; the name may be empty.
  virtual bool GetItemOwnerName(uint32_t, std::string*) { return false; }
  // The vnum, 0 for a VID not on the ground.
  virtual uint32_t GetGroundItemIndex(uint32_t vid) {
    SGroundItemData data;
    return GetGroundItemData(vid, &data) ? data.vnum : 0;
  }
  // Where the item is drawn now, in the characters' pixel convention.
  virtual bool GetGroundItemPosition(uint32_t, Vector3*) { return false; }
  // The nearest item to the pixel point within the distance.
  virtual bool GetCloseItem(float, float, uint32_t*, uint32_t) { return false; }
  virtual bool GetCloseMoney(float, float, uint32_t*, uint32_t) { return false; }
  // Up to `maximum` items within the distance, nearest first.
  virtual void GetCloseItems(float, float, std::vector<uint32_t>*, uint32_t, uint32_t) {}
  virtual void PlayItemUseSound(uint32_t) {}
  virtual void PlayItemDropSound(uint32_t) {}
};

// The services installed, else the ground items' manager when one exists, else null.
IGroundItemServices* GetGroundItemServices();
// Installs services (nullptr: none). The caller keeps them alive while installed.
void SetGroundItemServices(IGroundItemServices* services);
