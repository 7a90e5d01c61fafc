/*
 * Keeps the client's copy of the global shop: market items, the player's own items, a filtered
 * list, page and item counts, and balances. Listings come in through ReceiveItem and AppendItem,
 * later changes through UpdateItem, and the script handler is told to redraw. An update for an own
 * item that is not listed yet waits in m_pending until its listing arrives. BuildSearchFilter
 * separately turns a search text into a filter string of matching item and skill ids.
 */
#include "features/PythonGlobalShop.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "actor/ItemManager.h"
#include "core/PythonUtils.h"
#include "player/PythonSkill.h"

namespace {

constexpr const char* kSkillBookText = "Livro de Skill";

// Writes the values as decimal numbers with commas between them and none at the end: 3 and 7 give
// "3,7".
template <typename T>
void AppendJoined(std::string& out, const std::vector<T>& values) {
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) out.push_back(',');
    out += std::to_string(static_cast<uint32_t>(values[i]));
  }
}

}  // namespace

std::string GetGlobalShopItemDescription(const SGlobalShopItem& item) {
  // The description is a fixed array that may be filled to its last byte with no terminator, so
  // the length is bounded by the array size.
  return std::string(item.description, strnlen(item.description, sizeof(item.description)));
}

CPythonGlobalShop::CPythonGlobalShop() { Reset(); }

// Reset goes through Clear, which lets go of the script handler.
CPythonGlobalShop::~CPythonGlobalShop() { Reset(); }

bool CPythonGlobalShop::Contains(const std::vector<SGlobalShopItem>& list, uint32_t id) {
  return std::any_of(list.begin(), list.end(), [id](const SGlobalShopItem& item) { return item.id == id; });
}

void CPythonGlobalShop::RemoveId(std::vector<SGlobalShopItem>& list, uint32_t id) {
  list.erase(
      std::remove_if(list.begin(), list.end(), [id](const SGlobalShopItem& item) { return item.id == id; }),
      list.end());
}

// Removes older copies of the id from all three lists first, so an item sent twice is replaced and
// an item that changes kind moves to the other list. Totals are not touched here.
void CPythonGlobalShop::AppendItem(const SGlobalShopItem& item) {
  const uint32_t id = item.id;  // a copy: the record's fields are packed
  RemoveId(m_market, id);
  RemoveId(m_own, id);
  RemoveId(m_filtered, id);
  if (item.listKind != 0) {
    SGlobalShopItem own = item;
    // An update may have arrived before this listing; its status, buyer type and sale time then
    // override those of the record.
    auto pending = m_pending.find(id);
    if (pending != m_pending.end()) {
      own.status = pending->second.status;
      own.buyerType = pending->second.buyerType;
      own.saleTime = pending->second.saleTime;
    }
    m_own.push_back(own);
  } else {
    m_market.push_back(item);
  }
}

void CPythonGlobalShop::ReceiveItem(const SGlobalShopItem& item) {
  // Must be looked up before AppendItem, which adds the id and would make every item look known.
  // Only a new own item raises the total.
  const bool known = Contains(ListOfKind(item.listKind), item.id);
  AppendItem(item);
  if (!known && item.listKind != 0) ++m_total[KIND_OWN];
}

void CPythonGlobalShop::UpdateItem(const SGlobalShopItemUpdate& update) {
  const uint32_t id = update.id;  // a copy: the record's fields are packed
  if (update.listKind != 0) {
    auto found =
        std::find_if(m_own.begin(), m_own.end(), [id](const SGlobalShopItem& item) { return item.id == id; });
    if (found == m_own.end()) {
      // Kept for the listing to come, within a bound: a server cannot grow the map without end.
      if (m_pending.size() < kPendingUpdateLimit || m_pending.count(id)) m_pending[id] = update;
      return;
    }
    // An own item leaves the list only with the removed status; other statuses are stored in it. A
    // market item below is dropped on any nonzero status.
    if (update.status == STATUS_REMOVED) {
      m_own.erase(found);
      // The total is unsigned, so it is kept from going below 0, where it would wrap to a huge
      // number.
      if (m_total[KIND_OWN] > 0) --m_total[KIND_OWN];
    } else {
      found->status = update.status;
      found->saleTime = update.saleTime;
      found->buyerType = update.buyerType;
    }
  } else {
    auto found = std::find_if(m_market.begin(), m_market.end(),
                              [id](const SGlobalShopItem& item) { return item.id == id; });
    if (found == m_market.end()) return;
    if (update.status != 0) {
      m_market.erase(found);
      if (m_total[KIND_MARKET] > 0) --m_total[KIND_MARKET];
    } else {
      found->saleTime = update.saleTime;
      found->buyerType = update.buyerType;
    }
  }
  // Reached only when a listed item was changed or removed; updates for unknown ids have returned
  // earlier.
  NotifyRefresh();
}

// Empties the lists of one tab together with what depends on them. Page and total stay until
// SetTabCounts or ResetItems changes them.
void CPythonGlobalShop::ClearLists(uint8_t serverKind) {
  if (serverKind == KIND_MARKET) {
    m_market.clear();
    m_filtered.clear();
  } else if (serverKind == KIND_OWN) {
    m_own.clear();
    m_pending.clear();
  }
}

void CPythonGlobalShop::SetTabCounts(uint8_t serverKind, uint32_t page, uint32_t total) {
  if (serverKind > KIND_OWN) return;
  m_page[serverKind] = page;
  m_total[serverKind] = total;
}

void CPythonGlobalShop::SetGoldCash(int64_t gold, int64_t cash) {
  m_gold = gold;
  m_cash = cash;
  // The balances are stored before the call, so a handler that reads them back gets the new
  // values.
  if (m_handler)
    PyCallMethodNoResult(m_handler, "BINARY_RefreshGoldCash",
                         Py_BuildValue("(LL)", static_cast<long long>(gold), static_cast<long long>(cash)));
}

void CPythonGlobalShop::NotifyRefresh() {
  if (m_handler) PyCallMethodNoResult(m_handler, "BINARY_Refresh", Py_BuildValue("()"));
}

// Unknown list numbers fall back to the market list, so the returned reference is always valid.
const std::vector<SGlobalShopItem>& CPythonGlobalShop::GetList(int32_t scriptList) const {
  if (scriptList == LIST_FILTERED) return m_filtered;
  if (scriptList == LIST_OWN) return m_own;
  return m_market;
}

uint32_t CPythonGlobalShop::GetPage(uint32_t serverKind) const {
  // A page of 0 means none was set yet and is reported as 1, as is an unknown kind.
  if (serverKind > KIND_OWN || m_page[serverKind] == 0) return 1;
  return m_page[serverKind];
}

uint32_t CPythonGlobalShop::GetTotalItems(uint32_t serverKind) const {
  return serverKind > KIND_OWN ? 0 : m_total[serverKind];
}

void CPythonGlobalShop::SetHandler(PyObject* handler) {
  if (handler == m_handler) return;
  PyObject* old = m_handler;
  // The new handler is in place before the old reference is dropped, because releasing an object
  // can run Python code that comes back into this class.
  m_handler = handler;
  // Without a running interpreter, reference counts must not be touched, so only the pointer is
  // changed.
  if (!Py_IsInitialized()) return;
  Py_XINCREF(handler);
  Py_XDECREF(old);
}

void CPythonGlobalShop::SetSearchName(const std::string& text) {
  m_searchName = text;
  // Goes through unsigned char because tolower is undefined for negative values, which bytes above
  // 127 can be.
  for (char& c : m_searchName) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

void CPythonGlobalShop::ResetItems() {
  m_market.clear();
  m_filtered.clear();
  m_own.clear();
  m_pending.clear();
  std::fill(std::begin(m_total), std::end(m_total), 0u);
  std::fill(std::begin(m_page), std::end(m_page), 0u);
}

void CPythonGlobalShop::Clear() {
  SetHandler(nullptr);
  m_gold = m_cash = 0;
  ResetItems();
  m_skillBookText.clear();
}

void CPythonGlobalShop::Reset() {
  Clear();
  m_skillBookText = kSkillBookText;
}

// Appends the matching ids to the text: items 11 and 12 and skill 5 give text +
// "|item:11,12|skill:5". With no match the text is returned alone.
std::string CPythonGlobalShop::BuildSearchFilter(const std::string& text) const {
  std::vector<uint32_t> items;
  std::vector<int32_t> skills;
  if (const CItemManager* itemManager = CItemManager::InstancePtr())
    itemManager->SearchItemsByText(text, &items, FILTER_ITEM_LIMIT);
  if (const CPythonSkill* skillTable = CPythonSkill::InstancePtr())
    skillTable->SearchSkillsByText(text, &skills, FILTER_SKILL_LIMIT);
  if (items.empty() && skills.empty()) return text;

  std::string suffix;
  if (!items.empty()) {
    suffix += "|item:";
    AppendJoined(suffix, items);
  }
  if (!skills.empty()) {
    suffix += "|skill:";
    AppendJoined(suffix, skills);
  }
  if (suffix.size() >= FILTER_TEXT_LIMIT) {
    // Cuts at the last comma below the limit, so no id is split; what follows that comma is lost,
    // which can include the skill part. If there is no comma to cut at, the plain text is
    // returned.
    const size_t comma = suffix.rfind(',', FILTER_TEXT_LIMIT - 1);
    if (comma == std::string::npos) return text;
    suffix.resize(comma);
  }
  // If both do not fit below the limit together, the ids are sent without the text.
  if (text.size() + suffix.size() < FILTER_TEXT_LIMIT) return text + suffix;
  return suffix;
}
