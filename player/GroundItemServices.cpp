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

void CGroundItemServicesStandIn::DeleteItem(uint32_t vid) {
  m_calls.push_back("DeleteItem(" + std::to_string(vid) + ")");
  m_items.erase(vid);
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
