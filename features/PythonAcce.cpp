/*
 * Stores what the sash window shows, and separately the packet sender that requests go through.
 * Sending changes nothing here: the materials, price and result change only through the setters
 * below.
 */
#include "features/PythonAcce.h"

#include "features/AccePacketSender.h"

namespace {
IAccePacketSender* g_sender = nullptr;
}

IAccePacketSender* GetAccePacketSender() { return g_sender; }
void SetAccePacketSender(IAccePacketSender* sender) { g_sender = sender; }

void CPythonAcce::Clear() {
  m_price = 0;
  for (uint32_t& value : m_resultItem) value = 0;
  for (SItemPosition& material : m_materials) material = SItemPosition();
}

void CPythonAcce::AddMaterial(int32_t price, uint8_t slot, const SItemPosition& position) {
  if (slot >= WINDOW_MAX_MATERIALS) return;
  // Whatever window the item came from, the slot only records that it is in use.
  m_materials[slot] = SItemPosition{1, position.cell};
  // The price is taken only when slot 0 is filled, so a price passed with slot 1 is dropped.
  if (slot == 0) m_price = price;
}

void CPythonAcce::RemoveMaterial(int32_t price, uint8_t slot) {
  if (slot >= WINDOW_MAX_MATERIALS) return;
  m_materials[slot] = SItemPosition();
  // The mirror of AddMaterial: emptying slot 0 leaves the old price standing.
  if (slot == 1) m_price = price;
}

void CPythonAcce::SetResultItem(uint32_t value0, uint32_t value1, uint32_t value2) {
  m_resultItem[0] = value0;
  m_resultItem[1] = value1;
  m_resultItem[2] = value2;
}

bool CPythonAcce::GetMaterial(uint8_t slot, SItemPosition* position) const {
  // On false the caller's position is left untouched.
  if (slot >= WINDOW_MAX_MATERIALS) return false;
  *position = m_materials[slot];
  return true;
}
