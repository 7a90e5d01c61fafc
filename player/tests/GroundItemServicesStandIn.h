/*
 * Replaces the ground item services with an in-memory double whose commands append a readable line
 * to a call log. Creating, naming, deleting and clearing items also change two maps keyed by VID,
 * so a test can read back what the code under test left behind. The queries for data, picked item
 * and cursor answer without logging, the last two from values the test sets beforehand. A test
 * installs the shared object through the guard struct at the end and calls Reset to drop what an
 * earlier test left.
 */
#pragma once
// Ground items for the tests: the created items are kept so they can be read back, nothing is picked
// unless the test says so, and every call is recorded.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "player/GroundItemServices.h"

namespace ground_item_stand_in {

// The %g format keeps six significant digits and drops trailing zeros, so 100, 0.5 and 0 give
// "100, 0.5, 0". Expected log lines have to be written in that form.
inline std::string Floats(float x, float y, float z) {
  char text[96];
  std::snprintf(text, sizeof text, "%g, %g, %g", double(x), double(y), double(z));
  return text;
}

}  // namespace ground_item_stand_in

class CGroundItemServicesStandIn : public IGroundItemServices {
 public:
  using IGroundItemServices::CreateItem;
  // Declaring this override would hide any other CreateItem overloads of the base class, which is
  // why the using-declaration stands above it.
  void CreateItem(uint32_t vid, uint32_t vnum, float x, float y, float z, bool drop) override;
  void CreateItemWithDetails(uint32_t vid, float x, float y, float z, bool drop,
                             const SGroundItemData& details) override;
  void DeleteItem(uint32_t vid) override;
  void SetItemOwnerName(uint32_t vid, const std::string& name) override;
  void ClearGroundItems() override;
  void PlayPotionSound() override { m_calls.push_back("PlayPotionSound()"); }
  bool GetGroundItemData(uint32_t vid, SGroundItemData* data) override;
  bool GetPickedItemID(uint32_t* vid) override;
  void Update(int32_t cursorX, int32_t cursorY) override;
  void Render() override;
  void SetUseSoundFileName(int32_t index, const std::string& fileName) override;
  void SetDropSoundFileName(int32_t index, const std::string& fileName) override;
  void GetCursorPosition(int32_t* x, int32_t* y) override;

  // Test controls.
  void SetCursorPosition(int32_t x, int32_t y) { m_cursor = {x, y}; }
  void SetPickedItem(uint32_t vid) { m_picked = vid, m_hasPicked = true; }
  // The owner name set for a ground item, empty when none.
  std::string GetOwnerName(uint32_t vid) const;
  const std::vector<std::string>& GetCalls() const { return m_calls; }
  // Assigns a fresh object over this one, so items, owners, cursor, pick and log go together. The
  // address stays the same, so an installed pointer remains valid.
  void Reset() { *this = CGroundItemServicesStandIn(); }

 private:
  std::map<uint32_t, SGroundItemData> m_items;
  // A VID has an entry here only while it also has one in m_items.
  std::map<uint32_t, std::string> m_owners;
  std::pair<int32_t, int32_t> m_cursor{0, 0};
  uint32_t m_picked = 0;
  bool m_hasPicked = false;
  std::vector<std::string> m_calls;
};

// A process-wide one, for the tests that install it.
inline CGroundItemServicesStandIn& GetGroundItemServicesStandIn() {
  static CGroundItemServicesStandIn standIn;
  return standIn;
}

inline void CGroundItemServicesStandIn::CreateItem(uint32_t vid, uint32_t vnum, float x, float y, float z,
                                                   bool drop) {
  m_calls.push_back("CreateItem(" + std::to_string(vid) + ", " + std::to_string(vnum) + ", " +
                    ground_item_stand_in::Floats(x, y, z) + ", " + (drop ? "drop" : "placed") + ")");
  SGroundItemData data;
  data.vnum = vnum;
  data.count = 1;
  m_items[vid] = data;
}

inline void CGroundItemServicesStandIn::CreateItemWithDetails(uint32_t vid, float x, float y, float z,
                                                              bool drop, const SGroundItemData& details) {
  // Logged under the name CreateItem as well; the trailing count tells the two apart. VID 7, vnum
  // 11, count 12 dropped at 1, 2, 0 gives "CreateItem(7, 11, 1, 2, 0, drop, count 12)".
  m_calls.push_back("CreateItem(" + std::to_string(vid) + ", " + std::to_string(details.vnum) + ", " +
                    ground_item_stand_in::Floats(x, y, z) + ", " + (drop ? "drop" : "placed") + ", count " +
                    std::to_string(details.count) + ")");
  m_items[vid] = details;
  m_owners.erase(vid);
}

inline void CGroundItemServicesStandIn::DeleteItem(uint32_t vid) {
  m_calls.push_back("DeleteItem(" + std::to_string(vid) + ")");
  m_items.erase(vid);
  m_owners.erase(vid);
}

inline void CGroundItemServicesStandIn::SetItemOwnerName(uint32_t vid, const std::string& name) {
  m_calls.push_back("SetItemOwnerName(" + std::to_string(vid) + ", " + name + ")");
  // The call is logged even for an unknown VID, but the name is kept only if the item exists.
  if (m_items.count(vid)) m_owners[vid] = name;
}

inline void CGroundItemServicesStandIn::ClearGroundItems() {
  m_calls.push_back("ClearGroundItems()");
  m_items.clear();
  m_owners.clear();
}

inline std::string CGroundItemServicesStandIn::GetOwnerName(uint32_t vid) const {
  auto it = m_owners.find(vid);
  return it == m_owners.end() ? std::string() : it->second;
}

inline bool CGroundItemServicesStandIn::GetGroundItemData(uint32_t vid, SGroundItemData* data) {
  auto it = m_items.find(vid);
  if (it == m_items.end()) return false;
  *data = it->second;
  return true;
}

inline bool CGroundItemServicesStandIn::GetPickedItemID(uint32_t* vid) {
  // Without a pick the caller's variable stays untouched. The picked VID is not checked against
  // m_items.
  if (m_hasPicked) *vid = m_picked;
  return m_hasPicked;
}

inline void CGroundItemServicesStandIn::Update(int32_t cursorX, int32_t cursorY) {
  m_calls.push_back("Update(" + std::to_string(cursorX) + ", " + std::to_string(cursorY) + ")");
}

inline void CGroundItemServicesStandIn::Render() { m_calls.push_back("Render()"); }

void CGroundItemServicesStandIn::SetUseSoundFileName(int32_t index, const std::string& fileName) {
  m_calls.push_back("SetUseSoundFileName(" + std::to_string(index) + ", " + fileName + ")");
}

inline void CGroundItemServicesStandIn::SetDropSoundFileName(int32_t index, const std::string& fileName) {
  m_calls.push_back("SetDropSoundFileName(" + std::to_string(index) + ", " + fileName + ")");
}

inline void CGroundItemServicesStandIn::GetCursorPosition(int32_t* x, int32_t* y) {
  *x = m_cursor.first;
  *y = m_cursor.second;
}

// Installs the process-wide ground items for the life of the object.
struct SGroundItemStandInInstalled {
  SGroundItemStandInInstalled() { SetGroundItemServices(&GetGroundItemServicesStandIn()); }
  // Uninstalls by setting null rather than the previous services, so these guards must not be
  // nested.
  ~SGroundItemStandInInstalled() { SetGroundItemServices(nullptr); }
  // A copy's destructor would uninstall the services while the first guard is still alive.
  SGroundItemStandInInstalled(const SGroundItemStandInInstalled&) = delete;
  SGroundItemStandInInstalled& operator=(const SGroundItemStandInInstalled&) = delete;
};
