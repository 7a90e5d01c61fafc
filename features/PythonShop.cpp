/*
 * Keeps the state behind the shop window and, apart from it, the stock of a private shop being
 * prepared. Titles and currencies are checked against m_tabCount, so the tab count has to be set
 * before them, while slot items are checked against the fixed array sizes. Calls with a flat slot
 * split it into tab and slot and go on through the per-tab calls. BuildPrivateShop hands a sorted
 * copy of m_stock to the sender.
 */
#include "features/PythonShop.h"

#include <algorithm>

#include "core/ErrorLog.h"

CPythonShop::CPythonShop() { ResetTabs(); }

CPythonShop::~CPythonShop() = default;

// Drops the private shop stock along with the tabs, so calling it while a stock is being put
// together loses that stock. The sender stays set.
void CPythonShop::ResetTabs() {
  m_isShopOpen = m_isPrivateShop = m_isMainPlayerPrivateShop = 0;
  m_stock.clear();
  m_tabCount = 1;
  for (SShopTab& tab : m_tabs) tab = SShopTab();
}

// A count of 0 becomes 1 and 7 becomes 3. Tabs beyond a lowered count keep their contents.
void CPythonShop::SetTabCount(uint8_t count) {
  m_tabCount = std::clamp<uint8_t>(count, 1, SHOP_TAB_COUNT_MAX);
}

void CPythonShop::Open(int32_t isPrivateShop, int32_t isMainPlayerPrivateShop) {
  m_isShopOpen = 1;
  m_isPrivateShop = isPrivateShop;
  m_isMainPlayerPrivateShop = isMainPlayerPrivateShop;
}

// Tabs and stock stay as they are, so slots can still be read after closing.
void CPythonShop::Close() { m_isShopOpen = m_isPrivateShop = m_isMainPlayerPrivateShop = 0; }

void CPythonShop::SetTabCurrency(uint8_t tab, uint8_t coinType) {
  if (tab >= m_tabCount) {
    SysErrFormat("Out of Index. tabIdx(%d) must be less than %d.", tab, SHOP_TAB_COUNT_MAX);
    return;
  }
  m_tabs[tab].coinType = coinType;
}

void CPythonShop::SetTabTitle(uint8_t tab, const std::string& name) {
  if (tab >= m_tabCount) {
    SysErrFormat("Out of Index. tabIdx(%d) must be less than %d.", tab, SHOP_TAB_COUNT_MAX);
    return;
  }
  m_tabs[tab].name = name;
}

uint8_t CPythonShop::GetTabCoinType(uint8_t tab) const {
  if (tab >= m_tabCount) {
    SysErrFormat("Out of Index. tabIdx(%d) must be less than %d.", tab, SHOP_TAB_COUNT_MAX);
    return 0xFF;
  }
  return m_tabs[tab].coinType;
}

// The pointer belongs to the tab's own string and goes stale once the title is set again or the
// tabs are reset.
const char* CPythonShop::GetTabName(uint8_t tab) const {
  if (tab >= m_tabCount) {
    SysErrFormat("Out of Index. tabIdx(%d) must be less than %d.", tab, SHOP_TAB_COUNT_MAX);
    return nullptr;
  }
  return m_tabs[tab].name.c_str();
}

void CPythonShop::SetTabSlotItem(uint8_t tab, uint32_t slot, const TShopSlotData& item) {
  if (tab >= SHOP_TAB_COUNT_MAX || slot >= SHOP_HOST_ITEM_MAX_NUM) {
    SysErrFormat("Out of Index. tabIdx(%d) must be less than %d. dwSlotPos(%d) must be less than %d", tab,
                 SHOP_TAB_COUNT_MAX, static_cast<int>(slot), SHOP_HOST_ITEM_MAX_NUM);
    return;
  }
  m_tabs[tab].items[slot] = item;
}

void CPythonShop::SetSlotItem(uint32_t flatSlot, const TShopSlotData& item) {
  const uint32_t tab = flatSlot / SHOP_HOST_ITEM_MAX_NUM;
  // Checked before the cast to a byte: flat slot 10240 gives tab 256, which would narrow to tab 0.
  // Flat slot 85 gives tab 2, slot 5.
  if (tab >= SHOP_TAB_COUNT_MAX) {
    SysErrFormat("Out of Index. tabIdx(%d) must be less than %d.", static_cast<int>(tab), SHOP_TAB_COUNT_MAX);
    return;
  }
  SetTabSlotItem(static_cast<uint8_t>(tab), flatSlot % SHOP_HOST_ITEM_MAX_NUM, item);
}

// On success *item points into m_tabs, so later writes to the slot show through it; on failure it
// is left untouched.
bool CPythonShop::GetTabSlotItemData(uint8_t tab, uint32_t slot, const TShopSlotData** item) const {
  if (tab >= SHOP_TAB_COUNT_MAX || slot >= SHOP_HOST_ITEM_MAX_NUM) {
    SysErrFormat("Out of Index. tabIdx(%d) must be less than %d. dwSlotPos(%d) must be less than %d", tab,
                 SHOP_TAB_COUNT_MAX, static_cast<int>(slot), SHOP_HOST_ITEM_MAX_NUM);
    return false;
  }
  *item = &m_tabs[tab].items[slot];
  return true;
}

bool CPythonShop::GetSlotItemData(uint32_t flatSlot, const TShopSlotData** item) const {
  const uint32_t tab = flatSlot / SHOP_HOST_ITEM_MAX_NUM;
  if (tab >= SHOP_TAB_COUNT_MAX) {
    SysErrFormat("Out of Index. tabIdx(%d) must be less than %d.", static_cast<int>(tab), SHOP_TAB_COUNT_MAX);
    return false;
  }
  return GetTabSlotItemData(static_cast<uint8_t>(tab), flatSlot % SHOP_HOST_ITEM_MAX_NUM, item);
}

void CPythonShop::AddPrivateShopItemStock(const SItemSlotPos& pos, uint8_t displayPos, uint64_t price) {
  SPrivateShopStockItem entry;
  entry.pos = pos;
  entry.price = price;
  entry.display_pos = displayPos;
  // A second entry for the same window and cell replaces the first.
  m_stock[pos] = entry;
}

void CPythonShop::DelPrivateShopItemStock(const SItemSlotPos& pos) { m_stock.erase(pos); }

uint64_t CPythonShop::GetPrivateShopItemPrice(const SItemSlotPos& pos) const {
  auto found = m_stock.find(pos);
  // 0 stands for an unlisted position as well as for a price of 0.
  return found == m_stock.end() ? 0 : found->second.price;
}

void CPythonShop::BuildPrivateShop(const std::string& name) {
  // The map yields entries by window type, then cell; display positions 5, 2, 5 go out as 2, 5, 5.
  // The stock itself is kept after sending.
  std::vector<SPrivateShopStockItem> items;
  items.reserve(m_stock.size());
  for (const auto& [pos, entry] : m_stock) items.push_back(entry);
  // Entries of one display position keep their stock order.
  std::stable_sort(items.begin(), items.end(),
                   [](const SPrivateShopStockItem& a, const SPrivateShopStockItem& b) {
                     return a.display_pos < b.display_pos;
                   });
  if (m_sender) m_sender->SendOpenPrivateShopPacket(name, items);
}
