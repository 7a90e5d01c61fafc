#pragma once
// The client side of the global shop, the player market the server runs: the listings of the current
// market page, the player's own listings, a filtered copy for the interface, page and total counters,
// the market account's gold and cash, and the script object told when something changed.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/Singleton.h"
#include "player/PlayerInventory.h"

#pragma pack(push, 1)
// One listing, as the listing packets carry it.
struct SGlobalShopItem {
  uint8_t header = 0;
  uint32_t id = 0;
  uint8_t listKind = 0;  // 0 a market listing, else one of the player's own
  uint32_t vnum = 0;
  uint16_t count = 0;
  char description[256] = {};
  int64_t goldPrice = 0;
  int64_t cashPrice = 0;
  uint32_t alSockets[ITEM_SOCKET_SLOT_MAX_NUM] = {};
  SItemAttribute aAttr[ITEM_ATTRIBUTE_SLOT_MAX_NUM] = {};
  uint8_t status = 0;
  uint8_t buyerType = 0;
  int64_t listingTime = 0;
  int64_t saleTime = 0;
};

// A change of one listing's state.
struct SGlobalShopItemUpdate {
  uint8_t header = 0;
  uint32_t id = 0;
  uint8_t listKind = 0;
  uint8_t status = 0;
  uint8_t buyerType = 0;
  int64_t saleTime = 0;
};
#pragma pack(pop)
static_assert(sizeof(SGlobalShopItem) == 335);
static_assert(sizeof(SGlobalShopItemUpdate) == 16);

// The description field read within its 256 bytes, whether or not it holds a terminator.
std::string GetGlobalShopItemDescription(const SGlobalShopItem& item);

// Where the global shop's requests leave for the server.
class IGlobalShopPacketSender {
 public:
  virtual ~IGlobalShopPacketSender() = default;
  virtual bool SendGlobalShopOpenPacket() = 0;
  virtual bool SendGlobalShopClosePacket() = 0;
  virtual bool SendGlobalShopSellItemPacket(const SItemSlotPos& pos, uint16_t count, uint64_t goldPrice,
                                            uint64_t cashPrice, const std::string& description,
                                            bool flag) = 0;
  virtual bool SendGlobalShopBuyItemPacket(uint32_t id, uint8_t paymentKind) = 0;
  virtual bool SendGlobalShopRemoveItemPacket(uint32_t id) = 0;
  virtual bool SendGlobalShopRetireItemPacket(uint32_t id) = 0;
  virtual bool SendGlobalShopRefreshItemsPacket(uint32_t page, uint8_t listKind,
                                                const std::string& filter) = 0;
  virtual bool SendGlobalShopGoldDepositPacket(uint64_t amount) = 0;
  virtual bool SendGlobalShopGoldRetirePacket(uint64_t amount) = 0;
};

class CPythonGlobalShop : public CSingleton<CPythonGlobalShop> {
 public:
  // Script lists and server list kinds are numbered apart.
  enum EScriptList { LIST_MARKET = 0, LIST_FILTERED = 1, LIST_OWN = 2 };
  enum EServerKind { KIND_MARKET = 1, KIND_OWN = 2 };
  enum { STATUS_REMOVED = 2, FILTER_TEXT_LIMIT = 1024, FILTER_ITEM_LIMIT = 80, FILTER_SKILL_LIMIT = 40 };
  // Updates for own listings that have not arrived are kept up to this many.
  static constexpr size_t kPendingUpdateLimit = 1024;

  CPythonGlobalShop();
  ~CPythonGlobalShop() override;
  CPythonGlobalShop(const CPythonGlobalShop&) = delete;
  CPythonGlobalShop& operator=(const CPythonGlobalShop&) = delete;

  void SetPacketSender(IGlobalShopPacketSender* sender) { m_sender = sender; }
  IGlobalShopPacketSender* GetPacketSender() const { return m_sender; }

  void AppendItem(const SGlobalShopItem& item);
  void ReceiveItem(const SGlobalShopItem& item);
  void UpdateItem(const SGlobalShopItemUpdate& update);
  void ClearLists(uint8_t serverKind);
  void SetTabCounts(uint8_t serverKind, uint32_t page, uint32_t total);
  void SetGoldCash(int64_t gold, int64_t cash);
  void NotifyRefresh();
  void FilterItems() { m_filtered = m_market; }

  const std::vector<SGlobalShopItem>& GetList(int32_t scriptList) const;
  size_t GetListSize(int32_t scriptList) const { return GetList(scriptList).size(); }
  uint32_t GetPage(uint32_t serverKind) const;
  uint32_t GetTotalItems(uint32_t serverKind) const;
  int64_t GetGold() const { return m_gold; }
  int64_t GetCash() const { return m_cash; }
  size_t GetPendingUpdateCount() const { return m_pending.size(); }

  // The script object told of changes; held with a reference of its own until replaced or cleared.
  void SetHandler(PyObject* handler);
  PyObject* GetHandler() const { return m_handler; }
  void SetSearchName(const std::string& text);
  const std::string& GetSearchName() const { return m_searchName; }
  void SetTranslateSkillBook(const std::string& text) { m_skillBookText = text; }
  const std::string& GetTranslateSkillBook() const { return m_skillBookText; }

  void ResetItems();
  void Clear();
  void Reset();
  // The filter text of a list request: the text, with the items and skills whose texts hold it.
  std::string BuildSearchFilter(const std::string& text) const;

 private:
  std::vector<SGlobalShopItem>& ListOfKind(uint8_t listKind) { return listKind == 0 ? m_market : m_own; }
  static bool Contains(const std::vector<SGlobalShopItem>& list, uint32_t id);
  static void RemoveId(std::vector<SGlobalShopItem>& list, uint32_t id);

  std::string m_skillBookText;
  std::string m_searchName;
  int64_t m_gold = 0;
  int64_t m_cash = 0;
  std::vector<SGlobalShopItem> m_market;
  std::vector<SGlobalShopItem> m_filtered;
  std::vector<SGlobalShopItem> m_own;
  std::map<uint32_t, SGlobalShopItemUpdate> m_pending;
  uint32_t m_total[3] = {};
  uint32_t m_page[3] = {};
  PyObject* m_handler = nullptr;  // counted
  IGlobalShopPacketSender* m_sender = nullptr;
};
