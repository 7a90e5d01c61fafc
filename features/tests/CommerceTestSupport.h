/*
 * Gives shop tests two ways to observe the code under test: the text it writes to stderr and the
 * requests it hands to its packet senders. LogOf wraps one step in a stderr capture and returns
 * its lines, while the two recording senders stand in for the real interfaces and store their
 * arguments in public vectors. A test passes a sender in, runs the code, then compares the
 * vectors, which keep call order and are not cleared here.
 */
#pragma once
// Shared by the shop, safebox and global-shop tests: error-log lines of a step, and the senders that
// record what would leave for the server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "features/PythonGlobalShop.h"
#include "features/PythonShop.h"

namespace commercetest {

// The error-log lines written while running the step, without their time stamps.
template <typename Step>
std::vector<std::string> LogOf(Step&& step) {
  ::testing::internal::CaptureStderr();
  // Only output between the two capture calls is returned. GoogleTest allows one stderr capture at
  // a time, so the step must not start its own.
  step();
  const std::string text = ::testing::internal::GetCapturedStderr();
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a newline still counts as a line.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    const size_t stamp = line.find(" :: ");
    // Skips the four characters of the separator: "12 :: bad item" becomes "bad item". A line
    // without it is kept whole.
    lines.push_back(stamp == std::string::npos ? line : line.substr(stamp + 4));
    start = end + 1;
  }
  return lines;
}

class CRecordingShopSender : public IShopPacketSender {
 public:
  bool SendOpenPrivateShopPacket(const std::string& name,
                                 const std::vector<SPrivateShopStockItem>& items) override {
    // Both vectors grow together, so names[i] belongs to shops[i].
    names.push_back(name);
    shops.push_back(items);
    return true;
  }
  std::vector<std::string> names;
  std::vector<std::vector<SPrivateShopStockItem>> shops;
};

// Each request as one line of text.
class CRecordingGlobalShopSender : public IGlobalShopPacketSender {
 public:
  bool SendGlobalShopOpenPacket() override { return Record("Open"); }
  bool SendGlobalShopClosePacket() override { return Record("Close"); }
  bool SendGlobalShopSellItemPacket(const SItemSlotPos& pos, uint16_t count, uint64_t gold, uint64_t cash,
                                    const std::string& description, bool flag) override {
    return Record("Sell " + std::to_string(pos.window_type) + " " + std::to_string(pos.cell) + " " +
                  std::to_string(count) + " " + std::to_string(gold) + " " + std::to_string(cash) + " " +
                  description + " " + std::to_string(flag));
  }
  bool SendGlobalShopBuyItemPacket(uint32_t id, uint8_t kind) override {
    // std::to_string prints the uint8_t as a number, so id 7 and kind 2 give "Buy 7 2".
    return Record("Buy " + std::to_string(id) + " " + std::to_string(kind));
  }
  bool SendGlobalShopRemoveItemPacket(uint32_t id) override { return Record("Remove " + std::to_string(id)); }
  bool SendGlobalShopRetireItemPacket(uint32_t id) override { return Record("Retire " + std::to_string(id)); }
  bool SendGlobalShopRefreshItemsPacket(uint32_t page, uint8_t kind, const std::string& filter) override {
    return Record("Refresh " + std::to_string(page) + " " + std::to_string(kind) + " " + filter);
  }
  bool SendGlobalShopGoldDepositPacket(uint64_t amount) override {
    return Record("Deposit " + std::to_string(amount));
  }
  bool SendGlobalShopGoldRetirePacket(uint64_t amount) override {
    return Record("Retire gold " + std::to_string(amount));
  }

  // Returning true makes each request look sent to the caller.
  bool Record(const std::string& line) {
    sent.push_back(line);
    return true;
  }
  std::vector<std::string> sent;
};

}  // namespace commercetest
