/*
 * Holds the safebox and the mall as two separate arrays of item records indexed by slot. A resize
 * must come first, since both start with no slots and an access outside the current size is logged
 * and refused. Setting and deleting overwrite a slot in place, so slot numbers stay put until the
 * next resize.
 */
#include "features/PythonSafeBox.h"

#include "core/ErrorLog.h"

namespace {

// The server sizes a storage in rows of this many slots.
constexpr uint32_t kSlotsPerRow = 5;

// Slots are unsigned, so one comparison is enough. The log prints the slot as signed, which shows
// a script's -1 as -1.
bool CheckSlot(const std::vector<SInventoryItemRecord>& slots, uint32_t slot, const char* operation) {
  if (slot < slots.size()) return true;
  SysErrFormat("CPythonSafeBox::%s(dwSlotIndex=%d) - Strange slot index", operation, static_cast<int>(slot));
  return false;
}

}  // namespace

CPythonSafeBox::CPythonSafeBox() = default;

CPythonSafeBox::~CPythonSafeBox() = default;

void CPythonSafeBox::ResizeSafeBox(uint32_t rows) {
  // The money is zeroed here, so a new amount must be set after the resize, not before.
  m_money = 0;
  // Assign replaces old contents as well as the size: 9 rows give 45 empty slots.
  m_safeBox.assign(static_cast<size_t>(rows) * kSlotsPerRow, SInventoryItemRecord());
}

void CPythonSafeBox::ResizeMall(uint32_t rows) {
  m_mall.assign(static_cast<size_t>(rows) * kSlotsPerRow, SInventoryItemRecord());
}

void CPythonSafeBox::SetItemData(uint32_t slot, const SInventoryItemRecord& item) {
  if (CheckSlot(m_safeBox, slot, "SetItemData")) m_safeBox[slot] = item;
}

void CPythonSafeBox::SetMallItemData(uint32_t slot, const SInventoryItemRecord& item) {
  if (CheckSlot(m_mall, slot, "SetMallItemData")) m_mall[slot] = item;
}

void CPythonSafeBox::DelItemData(uint32_t slot) {
  // An empty slot is a default record; the array does not shrink.
  if (CheckSlot(m_safeBox, slot, "DelItemData")) m_safeBox[slot] = SInventoryItemRecord();
}

void CPythonSafeBox::DelMallItemData(uint32_t slot) {
  if (CheckSlot(m_mall, slot, "DelMallItemData")) m_mall[slot] = SInventoryItemRecord();
}

// True means the slot exists, not that it holds an item. The pointer leads into the array, so do
// not keep it across a resize. On failure it is left unwritten.
bool CPythonSafeBox::GetItemData(uint32_t slot, const SInventoryItemRecord** item) const {
  if (!CheckSlot(m_safeBox, slot, "GetItemData")) return false;
  *item = &m_safeBox[slot];
  return true;
}

bool CPythonSafeBox::GetMallItemData(uint32_t slot, const SInventoryItemRecord** item) const {
  if (!CheckSlot(m_mall, slot, "GetMallItemData")) return false;
  *item = &m_mall[slot];
  return true;
}

// An empty slot succeeds with the vnum of a default record.
bool CPythonSafeBox::GetSlotItemID(uint32_t slot, uint32_t* vnum) const {
  if (!CheckSlot(m_safeBox, slot, "GetSlotItemID")) return false;
  *vnum = m_safeBox[slot].vnum;
  return true;
}

bool CPythonSafeBox::GetMallSlotItemID(uint32_t slot, uint32_t* vnum) const {
  if (!CheckSlot(m_mall, slot, "GetMallSlotItemID")) return false;
  *vnum = m_mall[slot].vnum;
  return true;
}
