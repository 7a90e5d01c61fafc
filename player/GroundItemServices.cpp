#include "player/GroundItemServices.h"

#include <cstdio>

namespace {

IGroundItemServices* g_services = nullptr;

std::string Floats(float x, float y, float z) {
  char text[96];
  std::snprintf(text, sizeof text, "%g, %g, %g", double(x), double(y), double(z));
  return text;
}

}  // namespace

void CGroundItemServicesStandIn::CreateItem(uint32_t vid, uint32_t vnum, float x, float y, float z,
                                            bool drop) {
  m_calls.push_back("CreateItem(" + std::to_string(vid) + ", " + std::to_string(vnum) + ", " +
                    Floats(x, y, z) + ", " + (drop ? "drop" : "placed") + ")");
  SGroundItemData data;
  data.vnum = vnum;
  data.count = 1;
  m_items[vid] = data;
}

void CGroundItemServicesStandIn::CreateItemWithDetails(uint32_t vid, float x, float y, float z, bool drop,
                                                       const SGroundItemData& details) {
  m_calls.push_back("CreateItem(" + std::to_string(vid) + ", " + std::to_string(details.vnum) + ", " +
                    Floats(x, y, z) + ", " + (drop ? "drop" : "placed") + ", count " +
                    std::to_string(details.count) + ")");
  m_items[vid] = details;
  m_owners.erase(vid);
}

void CGroundItemServicesStandIn::DeleteItem(uint32_t vid) {
  m_calls.push_back("DeleteItem(" + std::to_string(vid) + ")");
  m_items.erase(vid);
  m_owners.erase(vid);
}

void CGroundItemServicesStandIn::SetItemOwnerName(uint32_t vid, const std::string& name) {
  m_calls.push_back("SetItemOwnerName(" + std::to_string(vid) + ", " + name + ")");
  if (m_items.count(vid)) m_owners[vid] = name;
}

void CGroundItemServicesStandIn::ClearGroundItems() {
  m_calls.push_back("ClearGroundItems()");
  m_items.clear();
  m_owners.clear();
}

std::string CGroundItemServicesStandIn::GetOwnerName(uint32_t vid) const {
  auto it = m_owners.find(vid);
  return it == m_owners.end() ? std::string() : it->second;
}

bool CGroundItemServicesStandIn::GetGroundItemData(uint32_t vid, SGroundItemData* data) {
  auto it = m_items.find(vid);
  if (it == m_items.end()) return false;
  *data = it->second;
  return true;
}

bool CGroundItemServicesStandIn::GetPickedItemID(uint32_t* vid) {
  if (m_hasPicked) *vid = m_picked;
  return m_hasPicked;
}

void CGroundItemServicesStandIn::Update(int32_t cursorX, int32_t cursorY) {
  m_calls.push_back("Update(" + std::to_string(cursorX) + ", " + std::to_string(cursorY) + ")");
}

void CGroundItemServicesStandIn::Render() { m_calls.push_back("Render()"); }

void CGroundItemServicesStandIn::SetUseSoundFileName(int32_t index, const std::string& fileName) {
  m_calls.push_back("SetUseSoundFileName(" + std::to_string(index) + ", " + fileName + ")");
}

void CGroundItemServicesStandIn::SetDropSoundFileName(int32_t index, const std::string& fileName) {
  m_calls.push_back("SetDropSoundFileName(" + std::to_string(index) + ", " + fileName + ")");
}

void CGroundItemServicesStandIn::GetCursorPosition(int32_t* x, int32_t* y) {
  *x = m_cursor.first;
  *y = m_cursor.second;
}

IGroundItemServices& GetGroundItemServices() {
  return g_services ? *g_services : GetGroundItemServicesStandIn();
}
void SetGroundItemServices(IGroundItemServices* services) { g_services = services; }
CGroundItemServicesStandIn& GetGroundItemServicesStandIn() {
  static CGroundItemServicesStandIn standIn;
  return standIn;
}
