#pragma once
// The two sides of a trade between the player and one other player: names, levels, up to twelve offered
// items with their sockets and attributes, the offered money and whether each side has accepted; a flag
// that a trade is open and the interface's money-input mode.
#include <cstdint>
#include <string>

#include "core/Singleton.h"

class CPythonExchange : public CSingleton<CPythonExchange> {
 public:
  static constexpr uint32_t EXCHANGE_ITEM_MAX_NUM = 12;
  static constexpr uint32_t ITEM_SOCKET_SLOT_MAX_NUM = 3;
  static constexpr uint32_t ITEM_ATTRIBUTE_SLOT_MAX_NUM = 7;
  static constexpr size_t NAME_MAX_LEN = 128;

  struct SItemAttribute {
    uint8_t type = 0;
    int16_t value = 0;
  };
  struct SExchangeSide {
    char name[NAME_MAX_LEN + 1] = {};
    uint32_t level = 0;
    uint32_t itemVnum[EXCHANGE_ITEM_MAX_NUM] = {};
    uint8_t itemCount[EXCHANGE_ITEM_MAX_NUM] = {};
    uint32_t itemSockets[EXCHANGE_ITEM_MAX_NUM][ITEM_SOCKET_SLOT_MAX_NUM] = {};
    SItemAttribute itemAttributes[EXCHANGE_ITEM_MAX_NUM][ITEM_ATTRIBUTE_SLOT_MAX_NUM] = {};
    uint8_t accepted = 0;
    uint64_t money = 0;
  };

  CPythonExchange() = default;
  ~CPythonExchange() override = default;

  void ResetBothSides();
  void StartTrading() { m_trading = 1; }
  void ResetTrading() { m_trading = 0; }
  bool IsTradeOpen() const { return m_trading != 0; }
  void SetElkMode(bool on) { m_moneyMode = on ? 1 : 0; }
  bool GetElkMode() const { return m_moneyMode != 0; }

  void SetOwnSideName(const char* name) { SetName(m_self, name); }
  void SetOtherSideName(const char* name) { SetName(m_target, name); }
  void SetOwnSideLevel(uint32_t level) { m_self.level = level; }
  void SetOtherSideLevel(uint32_t level) { m_target.level = level; }
  void SetOwnSideItem(uint32_t slot, uint32_t vnum, uint8_t count) { SetItem(m_self, slot, vnum, count); }
  void SetOtherSideItem(uint32_t slot, uint32_t vnum, uint8_t count) { SetItem(m_target, slot, vnum, count); }
  // Empties a slot; its sockets and attributes stay until it is filled again.
  void DelOwnSideItem(uint32_t slot) { SetItem(m_self, slot, 0, 0); }
  void DelOtherSideItem(uint32_t slot) { SetItem(m_target, slot, 0, 0); }
  void SetOwnSideItemSocket(uint32_t slot, uint32_t socket, uint32_t value) {
    SetSocket(m_self, slot, socket, value);
  }
  void SetOtherSideItemSocket(uint32_t slot, uint32_t socket, uint32_t value) {
    SetSocket(m_target, slot, socket, value);
  }
  void SetOwnSideItemAttribute(uint32_t slot, uint32_t index, uint8_t type, int16_t value) {
    SetAttribute(m_self, slot, index, type, value);
  }
  void SetOtherSideItemAttribute(uint32_t slot, uint32_t index, uint8_t type, int16_t value) {
    SetAttribute(m_target, slot, index, type, value);
  }
  void SetOwnSideElk(uint64_t money) { m_self.money = money; }
  void SetOtherSideElk(uint64_t money) { m_target.money = money; }
  void SetOwnSideAccept(uint8_t flag) { m_self.accepted = flag != 0; }
  void SetOtherSideAccept(uint8_t flag) { m_target.accepted = flag != 0; }

  const SExchangeSide& GetOwnSide() const { return m_self; }
  const SExchangeSide& GetOtherSide() const { return m_target; }

  // Reads of a side that answer 0 for a slot, socket or attribute index outside the side's arrays.
  static uint32_t GetItemVnum(const SExchangeSide& side, uint32_t slot);
  static uint8_t GetItemCount(const SExchangeSide& side, uint32_t slot);
  static uint32_t GetItemSocket(const SExchangeSide& side, uint32_t slot, uint32_t socket);
  static SItemAttribute GetItemAttribute(const SExchangeSide& side, uint32_t slot, uint32_t index);

 private:
  static void SetName(SExchangeSide& side, const char* name);
  static void SetItem(SExchangeSide& side, uint32_t slot, uint32_t vnum, uint8_t count);
  static void SetSocket(SExchangeSide& side, uint32_t slot, uint32_t socket, uint32_t value);
  static void SetAttribute(SExchangeSide& side, uint32_t slot, uint32_t index, uint8_t type, int16_t value);

  uint8_t m_trading = 0;
  uint8_t m_moneyMode = 0;
  SExchangeSide m_self;
  SExchangeSide m_target;
};
