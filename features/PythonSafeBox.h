#pragma once
// The client's copy of the two item storages the server opens for the character: the safebox, with its
// money, and the mall, where bought items arrive.
#include <cstdint>
#include <vector>

#include "core/Singleton.h"
#include "player/PlayerInventory.h"

class CPythonSafeBox : public CSingleton<CPythonSafeBox> {
 public:
  // Shown in pages of 5 x 9 slots; the server sizes the storages in rows of 5.
  enum { SAFEBOX_SLOT_X_COUNT = 5, SAFEBOX_SLOT_Y_COUNT = 9, SAFEBOX_PAGE_SIZE = 45 };

  CPythonSafeBox();
  ~CPythonSafeBox() override;

  // Both empty their storage; the safebox's resize also empties its money.
  void ResizeSafeBox(uint32_t rows);
  void ResizeMall(uint32_t rows);
  void SetItemData(uint32_t slot, const SInventoryItemRecord& item);
  void SetMallItemData(uint32_t slot, const SInventoryItemRecord& item);
  void DelItemData(uint32_t slot);
  void DelMallItemData(uint32_t slot);
  bool GetItemData(uint32_t slot, const SInventoryItemRecord** item) const;
  bool GetMallItemData(uint32_t slot, const SInventoryItemRecord** item) const;
  bool GetSlotItemID(uint32_t slot, uint32_t* vnum) const;
  bool GetMallSlotItemID(uint32_t slot, uint32_t* vnum) const;
  uint32_t GetCurrentSafeboxSize() const { return static_cast<uint32_t>(m_safeBox.size()); }
  uint32_t GetMallSize() const { return static_cast<uint32_t>(m_mall.size()); }
  void SetSafeBoxMoney(uint64_t money) { m_money = money; }
  uint64_t GetMoney() const { return m_money; }

 private:
  std::vector<SInventoryItemRecord> m_safeBox;
  std::vector<SInventoryItemRecord> m_mall;
  uint64_t m_money = 0;
};
