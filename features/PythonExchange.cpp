/*
 * Stores the state of a trade and guards access to its fixed-size arrays. The public setters in
 * the header choose a side and pass it to the private static helpers here, which check the indexes
 * before writing. Writes out of range are dropped silently and reads out of range answer zero.
 */
#include "features/PythonExchange.h"

#include <cstring>

// Replaces both sides with default values. The trade-open flag and the money-input mode are
// separate and keep their values.
void CPythonExchange::ResetBothSides() {
  m_self = SExchangeSide();
  m_target = SExchangeSide();
}

void CPythonExchange::SetName(SExchangeSide& side, const char* name) {
  // A longer name is cut to 128 bytes; the array has one byte more, so the terminator fits. Null
  // gives an empty name.
  const size_t length = name ? strnlen(name, NAME_MAX_LEN) : 0;
  std::memcpy(side.name, name ? name : "", length);
  side.name[length] = '\0';
}

void CPythonExchange::SetItem(SExchangeSide& side, uint32_t slot, uint32_t vnum, uint8_t count) {
  // The slot is unsigned, so this one comparison also rejects a negative number converted by a
  // caller.
  if (slot >= EXCHANGE_ITEM_MAX_NUM) return;
  side.itemVnum[slot] = vnum;
  side.itemCount[slot] = count;
}

void CPythonExchange::SetSocket(SExchangeSide& side, uint32_t slot, uint32_t socket, uint32_t value) {
  if (slot >= EXCHANGE_ITEM_MAX_NUM || socket >= ITEM_SOCKET_SLOT_MAX_NUM) return;
  side.itemSockets[slot][socket] = value;
}

void CPythonExchange::SetAttribute(SExchangeSide& side, uint32_t slot, uint32_t index, uint8_t type,
                                   int16_t value) {
  if (slot >= EXCHANGE_ITEM_MAX_NUM || index >= ITEM_ATTRIBUTE_SLOT_MAX_NUM) return;
  side.itemAttributes[slot][index] = SItemAttribute{type, value};
}

uint32_t CPythonExchange::GetItemVnum(const SExchangeSide& side, uint32_t slot) {
  return slot < EXCHANGE_ITEM_MAX_NUM ? side.itemVnum[slot] : 0;
}

uint8_t CPythonExchange::GetItemCount(const SExchangeSide& side, uint32_t slot) {
  return slot < EXCHANGE_ITEM_MAX_NUM ? side.itemCount[slot] : 0;
}

uint32_t CPythonExchange::GetItemSocket(const SExchangeSide& side, uint32_t slot, uint32_t socket) {
  if (slot >= EXCHANGE_ITEM_MAX_NUM || socket >= ITEM_SOCKET_SLOT_MAX_NUM) return 0;
  return side.itemSockets[slot][socket];
}

CPythonExchange::SItemAttribute CPythonExchange::GetItemAttribute(const SExchangeSide& side, uint32_t slot,
                                                                  uint32_t index) {
  if (slot >= EXCHANGE_ITEM_MAX_NUM || index >= ITEM_ATTRIBUTE_SLOT_MAX_NUM) return {};
  return side.itemAttributes[slot][index];
}
