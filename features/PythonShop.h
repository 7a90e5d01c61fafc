#pragma once
// The shop window the character has open (an NPC shop or another player's private shop, up to three tabs
// of 40 slots) and the stock of the private shop the player is putting together.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/Singleton.h"
#include "player/PlayerInventory.h"

#pragma pack(push, 1)
// One shop slot as the server sends it.
struct TShopSlotData {
  uint32_t vnum = 0;
  int64_t price = 0;
  uint8_t count = 0;
  uint8_t reserved = 0;
  uint32_t alSockets[ITEM_SOCKET_SLOT_MAX_NUM] = {};
  SItemAttribute aAttr[ITEM_ATTRIBUTE_SLOT_MAX_NUM] = {};
};

// One entry of a private shop's stock, also its record in the open-private-shop packet.
struct SPrivateShopStockItem {
  uint32_t vnum = 0;
  uint8_t count = 0;
  SItemSlotPos pos;
  uint64_t price = 0;
  uint8_t display_pos = 0;
};
#pragma pack(pop)
static_assert(sizeof(TShopSlotData) == 47);
static_assert(sizeof(SPrivateShopStockItem) == 17);

// Where the shop's requests leave for the server.
class IShopPacketSender {
 public:
  virtual ~IShopPacketSender() = default;
  virtual bool SendOpenPrivateShopPacket(const std::string& name,
                                         const std::vector<SPrivateShopStockItem>& items) = 0;
};

class CPythonShop : public CSingleton<CPythonShop> {
 public:
  enum { SHOP_TAB_COUNT_MAX = 3, SHOP_HOST_ITEM_MAX_NUM = 40 };
  enum ECoinType : uint8_t { SHOP_COIN_TYPE_GOLD = 0, SHOP_COIN_TYPE_SECONDARY_COIN = 1 };

  struct SShopTab {
    uint8_t coinType = SHOP_COIN_TYPE_GOLD;
    std::string name;
    TShopSlotData items[SHOP_HOST_ITEM_MAX_NUM] = {};
  };

  CPythonShop();
  ~CPythonShop() override;

  void SetPacketSender(IShopPacketSender* sender) { m_sender = sender; }

  void ResetTabs();
  // Taken between 1 and 3: there are three tabs whatever the server says.
  void SetTabCount(uint8_t count);
  uint8_t GetTabCount() const { return m_tabCount; }
  void Open(int32_t isPrivateShop, int32_t isMainPlayerPrivateShop);
  void Close();
  int32_t IsShopOpen() const { return m_isShopOpen; }
  int32_t IsPrivateShop() const { return m_isPrivateShop; }
  int32_t IsMainPlayerPrivateShop() const { return m_isMainPlayerPrivateShop; }

  void SetTabCurrency(uint8_t tab, uint8_t coinType);
  void SetTabTitle(uint8_t tab, const std::string& name);
  // 255 for a tab past the tab count.
  uint8_t GetTabCoinType(uint8_t tab) const;
  // Null for a tab past the tab count.
  const char* GetTabName(uint8_t tab) const;

  void SetTabSlotItem(uint8_t tab, uint32_t slot, const TShopSlotData& item);
  // Slots counted over all tabs: 40 per tab.
  void SetSlotItem(uint32_t flatSlot, const TShopSlotData& item);
  bool GetTabSlotItemData(uint8_t tab, uint32_t slot, const TShopSlotData** item) const;
  bool GetSlotItemData(uint32_t flatSlot, const TShopSlotData** item) const;

  void AddPrivateShopItemStock(const SItemSlotPos& pos, uint8_t displayPos, uint64_t price);
  void DelPrivateShopItemStock(const SItemSlotPos& pos);
  uint64_t GetPrivateShopItemPrice(const SItemSlotPos& pos) const;
  void ClearPrivateShopStock() { m_stock.clear(); }
  // Sends the stock, by display position, as the player's private shop of that name.
  void BuildPrivateShop(const std::string& name);

 private:
  struct SPosLess {
    bool operator()(const SItemSlotPos& a, const SItemSlotPos& b) const {
      return a.window_type != b.window_type ? a.window_type < b.window_type : a.cell < b.cell;
    }
  };

  int32_t m_isShopOpen = 0;
  int32_t m_isPrivateShop = 0;
  int32_t m_isMainPlayerPrivateShop = 0;
  uint8_t m_tabCount = 1;
  SShopTab m_tabs[SHOP_TAB_COUNT_MAX];
  std::map<SItemSlotPos, SPrivateShopStockItem, SPosLess> m_stock;
  IShopPacketSender* m_sender = nullptr;
};
