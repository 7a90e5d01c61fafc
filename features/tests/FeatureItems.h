#pragma once
// An item table of a few named items for the link and dialogue tests.
#include <cstring>
#include <initializer_list>
#include <utility>

#include "actor/ItemData.h"
#include "actor/ItemManager.h"

class CFeatureItems {
 public:
  CFeatureItems(std::initializer_list<std::pair<uint32_t, const char*>> items) {
    for (const auto& [vnum, name] : items) {
      TItemProtoRecord record{};
      record.dwVnum = vnum;
      std::strncpy(record.szName, name, sizeof record.szName - 1);
      std::strncpy(record.szLocaleName, name, sizeof record.szLocaleName - 1);
      m_manager.MakeItemData(vnum)->SetItemTableData(record);
    }
  }
  CItemManager& Manager() { return m_manager; }

 private:
  CItemManager m_manager;
};
