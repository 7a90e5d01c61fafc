// The game phase's safebox, mall, global-shop, dragon-soul and loot-filter packets, read by the stream
// into the real storages and global shop, and the same packets from servers that lie about sizes, kinds
// and slots.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "UserInterface/NetworkGameLayer.h"
#include "UserInterface/network/PythonNetworkStream.h"
#include "UserInterface/tests/ScriptRecorder.h"
#include "core/ErrorLog.h"
#include "core/Timer.h"
#include "features/PythonGlobalShop.h"
#include "features/PythonSafeBox.h"
#include "platform/os/Clock.h"
#include "tests/fake_peer/FakePeer.h"
#include "tests/fake_peer/NetworkStreamTestAccess.h"
#include "tests/fake_peer/RecordingGameLayer.h"
#include "tests/python_harness/PythonHarness.h"

using fake_peer::Bytes;
using fake_peer::PacketWriter;
using fake_peer::SmallPacket;
using fake_peer::TextField;
using script_recorder::Calls;
using script_recorder::MakeRecorder;

namespace {

int64_t g_storageNowMs = 0;

PacketWriter& I64(PacketWriter& w, int64_t v) {
  const uint64_t u = static_cast<uint64_t>(v);
  return w.U32(static_cast<uint32_t>(u)).U32(static_cast<uint32_t>(u >> 32));
}

// An item of the safebox (85) or the mall (128) at a slot; the byte the client does not read is given.
Bytes StorageItem(uint8_t header, uint16_t slot, uint32_t vnum, uint8_t unread = 0) {
  PacketWriter w;
  w.U8(header).U8(3).U16(slot).U32(vnum).U8(7).U32(0x11).U32(0x22).U8(unread);
  w.U32(1001).U32(0xFFFFFFFE).U32(1003);
  for (int i = 0; i < 7; ++i) w.U8(static_cast<uint8_t>(i + 1)).U16(static_cast<uint16_t>(-10 * (i + 1)));
  return w.Get();
}

// What StorageItem's fields are once stored.
SInventoryItemRecord StoredItem(uint32_t vnum) {
  SInventoryItemRecord record;
  record.vnum = vnum;
  record.count = 7;
  record.flags = 0x11;
  record.anti_flags = 0x22;
  record.alSockets[0] = 1001;
  record.alSockets[1] = -2;
  record.alSockets[2] = 1003;
  for (int i = 0; i < 7; ++i)
    record.aAttr[i] = {static_cast<uint8_t>(i + 1), static_cast<int16_t>(-10 * (i + 1))};
  return record;
}

std::string Describe(const SInventoryItemRecord& r) {
  std::ostringstream out;
  out << r.vnum << " x" << int(r.count) << " f" << r.flags << " a" << r.anti_flags;
  // The record is packed: its fields are read by value.
  for (uint32_t i = 0; i < ITEM_SOCKET_SLOT_MAX_NUM; ++i) out << " s" << int32_t(r.alSockets[i]);
  for (uint32_t i = 0; i < ITEM_ATTRIBUTE_SLOT_MAX_NUM; ++i)
    out << " " << int(r.aAttr[i].bType) << ":" << int16_t(r.aAttr[i].sValue);
  return out.str();
}

// One listing of 335 bytes; its first byte is the header when it travels alone, else zero.
Bytes Listing(uint8_t first, uint32_t id, uint8_t kind,
              const Bytes& description256 = TextField("sword", 256)) {
  PacketWriter w;
  w.U8(first).U32(id).U8(kind).U32(10 + id).U16(3).Raw(description256);
  I64(w, 5000);
  I64(w, 20);
  w.U32(1).U32(2).U32(3);
  for (int i = 0; i < 7; ++i) w.U8(0).U16(0);
  w.U8(1).U8(0);
  I64(w, 1700000000);
  I64(w, 0);
  return w.Get();
}

// A page of listings of a server kind; the size field is the packet's own unless one is given.
Bytes Page(uint8_t kind, uint32_t page, uint32_t total, const std::vector<Bytes>& listings, int extra = 0) {
  PacketWriter w;
  w.U8(176).U16(0).U32(total).U32(page).U8(kind);
  for (const Bytes& listing : listings) w.Raw(listing);
  if (extra > 0) w.Zeros(static_cast<size_t>(extra));
  return w.PatchSize16(1).Get();
}

SGlobalShopItem ListingRecord(const Bytes& bytes) {
  SGlobalShopItem item;
  std::memcpy(&item, bytes.data(), sizeof(item));
  return item;
}

std::vector<Bytes> Listings(int n, uint32_t firstID) {
  std::vector<Bytes> out;
  for (int i = 0; i < n; ++i) out.push_back(Listing(0, firstID + static_cast<uint32_t>(i), 0));
  return out;
}

Bytes Update(uint32_t id, uint8_t kind, uint8_t status, uint8_t buyer, int64_t saleTime) {
  PacketWriter w;
  w.U8(175).U32(id).U8(kind).U8(status).U8(buyer);
  return I64(w, saleTime).Get();
}

std::string Ids(const std::vector<SGlobalShopItem>& list) {
  std::string out;
  for (const SGlobalShopItem& item : list)
    out += (out.empty() ? "" : ",") + std::to_string(uint32_t(item.id));
  return out;
}

std::string ReadFrom(const std::string& path, size_t* offset) {
  std::ifstream file(path, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (all.size() < *offset) *offset = 0;
  std::string fresh = all.substr(*offset);
  *offset = all.size();
  return fresh;
}

class StoragePacketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PythonHarnessInitialize();
    // Both logs go to files of a folder of the test's own, so the lines each packet writes can be read.
    home = std::filesystem::current_path();
    char pattern[] = "/tmp/qv_storage_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder = pattern;
    std::filesystem::current_path(folder);
    StartLogging(true);
    g_storageNowMs = 500000;
    os::OverrideMonotonicCounter([] { return g_storageNowMs; }, 1000);
    XJTimer_ResetForTest();
    CPythonNetworkStream::ResetRefreshTimeForTest();
    SetNetworkGameLayer(&layer);
    stream = std::make_unique<CPythonNetworkStream>();
    stream->SetRecvBufferSize(32 * 1024);
    stream->SetSendBufferSize(64 * 1024);
    peer = CNetworkStreamTestAccess::AttachSocketPair(*stream);
    ASSERT_GE(peer, 0);
    game = MakeRecorder();
    shopHandler = MakeRecorder();
    shop.SetHandler(shopHandler);
    stream->SetPhaseWindow(CPythonNetworkStream::PHASE_WINDOW_GAME, game);
    stream->EnterGamePhase();
    Receive({});
    GameCalls();
    Logs();
    layer.ClearCalls();
  }
  void TearDown() override {
    stream.reset();
    if (peer >= 0) ::close(peer);
    shop.Clear();
    Py_XDECREF(shopHandler);
    Py_XDECREF(game);
    SetNetworkGameLayer(nullptr);
    os::RestoreSystemClocks();
    XJTimer_ResetForTest();
    StopLoggingForTest();
    std::filesystem::current_path(home);
    std::filesystem::remove_all(folder);
  }
  // Feeds the bytes and reads everything buffered; the clock moves past the redraw interval first.
  void Receive(const Bytes& bytes) {
    g_storageNowMs += 1000;
    if (!bytes.empty()) {
      ASSERT_TRUE(
          CNetworkStreamTestAccess::FeedReceived(*stream, bytes.data(), static_cast<int>(bytes.size())));
    }
    for (int i = 0; i < 4 && (i == 0 || stream->GetRecvBytes() > 0); ++i)
      CNetworkStreamTestAccess::ProcessPackets(*stream);
  }
  std::vector<std::string> GameCalls() { return Take(game); }
  std::vector<std::string> ShopCalls() { return Take(shopHandler); }
  std::vector<std::string> Take(PyObject* recorder) {
    std::vector<std::string> out = Calls(recorder);
    PyObject_SetAttrString(recorder, "calls", PyList_New(0));
    return out;
  }
  // What the error log and the general log got since the last look.
  std::string Logs() { return ReadFrom("syserr.txt", &errorOffset) + ReadFrom("log.txt", &generalOffset); }
  int LaterPackets() {
    int n = 0;
    for (const std::string& call : layer.GetCalls()) n += call.rfind("SetServerTime(", 0) == 0;
    return n;
  }
  // Everything the storages and the global shop hold, in one line.
  std::string State() {
    std::ostringstream out;
    out << "safebox " << safeBox.GetCurrentSafeboxSize() << " money " << safeBox.GetMoney() << " mall "
        << safeBox.GetMallSize();
    for (uint32_t slot = 0; slot < safeBox.GetCurrentSafeboxSize(); ++slot) {
      const SInventoryItemRecord* item = nullptr;
      if (safeBox.GetItemData(slot, &item) && item->vnum) out << " s" << slot << "=" << Describe(*item);
    }
    for (uint32_t slot = 0; slot < safeBox.GetMallSize(); ++slot) {
      const SInventoryItemRecord* item = nullptr;
      if (safeBox.GetMallItemData(slot, &item) && item->vnum) out << " m" << slot << "=" << Describe(*item);
    }
    out << " market " << Ids(shop.GetList(0)) << " filtered " << Ids(shop.GetList(1)) << " own "
        << Ids(shop.GetList(2));
    for (uint32_t kind = 1; kind <= 2; ++kind)
      out << " page" << kind << " " << shop.GetPage(kind) << "/" << shop.GetTotalItems(kind);
    return out.str();
  }

  std::filesystem::path home, folder;
  size_t errorOffset = 0, generalOffset = 0;
  CRecordingGameLayer layer;
  CPythonSafeBox safeBox;
  CPythonGlobalShop shop;
  std::unique_ptr<CPythonNetworkStream> stream;
  PyObject* game = nullptr;
  PyObject* shopHandler = nullptr;
  int peer = -1;
};

// Safebox and mall
// -------------------------------------------------------------------------------------------

TEST_F(StoragePacketTest, SafeboxAndMallPacketsSizeFillAndEmptyTheirStorage) {
  struct SCase {
    const char* name;
    uint8_t open, item, del;
    const char* openEvent;
    const char* refresh;
    bool mall;
  };
  const SCase cases[] = {
      {"safebox", 88, 85, 86, "OpenSafeboxWindow(9,)", "RefreshSafebox()", false},
      {"mall", 122, 128, 129, "OpenMallWindow(9,)", "RefreshMall()", true},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    safeBox.SetSafeBoxMoney(500);
    auto size = [&] { return c.mall ? safeBox.GetMallSize() : safeBox.GetCurrentSafeboxSize(); };
    auto slot = [&](uint32_t i) {
      const SInventoryItemRecord* item = nullptr;
      EXPECT_TRUE(c.mall ? safeBox.GetMallItemData(i, &item) : safeBox.GetItemData(i, &item));
      return item ? Describe(*item) : std::string();
    };

    // Nine rows of five empty slots; only the safebox's own size packet empties its money.
    Receive(Bytes{c.open, 9});
    EXPECT_EQ(size(), 45u);
    EXPECT_EQ(safeBox.GetMoney(), c.mall ? 500u : 0u);
    EXPECT_EQ(GameCalls(), std::vector<std::string>{c.openEvent});

    // The item arrives in two deliveries: nothing is read until the whole 51 bytes are there. The byte
    // the client does not read reaches nothing.
    const Bytes item = StorageItem(c.item, 44, 27001, 0xAB);
    ASSERT_EQ(item.size(), 51u);
    Receive(Bytes(item.begin(), item.begin() + 30));
    EXPECT_EQ(slot(44), Describe(SInventoryItemRecord()));
    EXPECT_EQ(stream->GetRecvBytes(), 30);
    Receive(Bytes(item.begin() + 30, item.end()));
    EXPECT_EQ(slot(44), Describe(StoredItem(27001)));
    EXPECT_EQ(GameCalls(), std::vector<std::string>{c.refresh});

    Receive(Bytes{c.del, 44});
    EXPECT_EQ(slot(44), Describe(SInventoryItemRecord()));
    EXPECT_EQ(GameCalls(), std::vector<std::string>{c.refresh});
    EXPECT_EQ(stream->GetRecvBytes(), 0);
  }
}

// Packets that only raise events on the game window, at once.
TEST_F(StoragePacketTest, EventPacketsRaiseTheirCallbacks) {
  Bytes filter(36, 0);
  std::string filterRepr = "b'";
  for (size_t i = 0; i < filter.size(); ++i) {
    filter[i] = i % 3 == 0 ? 0 : static_cast<uint8_t>('a' + i % 26);
    filterRepr += filter[i] ? std::string(1, char(filter[i])) : std::string("\\x00");
  }
  filterRepr += "'";
  auto refine = [](uint8_t sub) { return PacketWriter().U8(209).U8(sub).U8(5).U16(700).Get(); };
  struct SCase {
    const char* name;
    Bytes packet;
    std::vector<std::string> calls;
  };
  std::vector<SCase> cases = {
      {"safebox money", PacketWriter().U8(84).U32(4000000000u).Get(), {"RefreshSafeboxMoney()"}},
      {"safebox error", Bytes{87}, {"OnSafeBoxError()"}},
      {"global shop open", Bytes{170}, {"BINARY_GlobalShopOpen()"}},
      {"global shop close", Bytes{171}, {"BINARY_GlobalShopClose()"}},
      {"dragon-soul window opens", refine(0), {"BINARY_DragonSoulRefineWindow_Open()"}},
      {"dragon-soul success", refine(11), {"BINARY_DragonSoulRefineWindow_RefineSucceed(5, 700)"}},
      {"dragon-soul 12", refine(12), {}},
      {"dragon-soul 255", refine(255), {}},
      {"loot filter: the 36 bytes, zeros included",
       PacketWriter().U8(211).Raw(filter).Get(),
       {"BINARY_LootFilter(" + filterRepr + ",)"}},
  };
  for (uint8_t sub = 1; sub <= 4; ++sub) cases.push_back({"dragon-soul, nothing to show", refine(sub), {}});
  for (uint8_t sub = 5; sub <= 10; ++sub)
    cases.push_back({"dragon-soul failure",
                     refine(sub),
                     {"BINARY_DragonSoulRefineWindow_RefineFail(" + std::to_string(sub) + ", 5, 700)"}});
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name + std::string(" ") + std::to_string(c.packet.size() > 1 ? c.packet[1] : 0));
    Receive(c.packet);
    EXPECT_EQ(GameCalls(), c.calls);
    EXPECT_EQ(stream->GetRecvBytes(), 0);
    EXPECT_EQ(Logs().find("does not handle"), std::string::npos);
  }
  EXPECT_EQ(safeBox.GetMoney(), 4000000000u);
}

// Global shop -----------------------------------------------------------------------------------------------

TEST_F(StoragePacketTest, ListingPagesOfUpToTenListingsReplaceTheListOfTheirKind) {
  for (int n = 0; n <= 10; ++n) {
    SCOPED_TRACE(n);
    // A listing of the previous page, a filtered copy, and an own listing the market page must not touch.
    shop.AppendItem(ListingRecord(Listing(0, 999, 0)));
    shop.AppendItem(ListingRecord(Listing(0, 77, 2)));
    shop.FilterItems();
    ShopCalls();
    const Bytes page = Page(1, 3, 57, Listings(n, 100));
    ASSERT_EQ(page.size(), 12u + 335u * n);
    Receive(page);
    std::string ids;
    for (int i = 0; i < n; ++i) ids += (i ? "," : "") + std::to_string(100 + i);
    EXPECT_EQ(Ids(shop.GetList(0)), ids);
    EXPECT_EQ(Ids(shop.GetList(1)), "");
    EXPECT_EQ(Ids(shop.GetList(2)), "77");
    EXPECT_EQ(shop.GetPage(1), 3u);
    EXPECT_EQ(shop.GetTotalItems(1), 57u);
    EXPECT_EQ(ShopCalls(), std::vector<std::string>{"BINARY_Refresh()"});
    EXPECT_EQ(stream->GetRecvBytes(), 0);
  }
  ASSERT_FALSE(shop.GetList(0).empty());
  EXPECT_EQ(GetGlobalShopItemDescription(shop.GetList(0)[0]), "sword");

  // An own page replaces the own listings and forgets the updates waiting for listings of its kind.
  Receive(Update(55, 2, 1, 0, 1));
  ASSERT_EQ(shop.GetPendingUpdateCount(), 1u);
  Receive(Page(2, 1, 1, {Listing(0, 60, 2)}));
  EXPECT_EQ(Ids(shop.GetList(2)), "60");
  EXPECT_EQ(shop.GetPendingUpdateCount(), 0u);
  EXPECT_EQ(shop.GetTotalItems(2), 1u);
  EXPECT_EQ(Ids(shop.GetList(0)), "100,101,102,103,104,105,106,107,108,109");
}

TEST_F(StoragePacketTest, SingleListingsUpdatesAndTheAccountReachTheGlobalShop) {
  // An own listing counts once towards the own total, however often it is sent.
  Receive(Listing(173, 7, 2));
  Receive(Listing(173, 7, 2));
  Receive(Listing(173, 8, 0));
  EXPECT_EQ(Ids(shop.GetList(2)), "7");
  EXPECT_EQ(Ids(shop.GetList(0)), "8");
  EXPECT_EQ(shop.GetTotalItems(2), 1u);
  EXPECT_EQ(ShopCalls(), std::vector<std::string>(3, "BINARY_Refresh()"));

  // A description that fills its field without a terminator is read within the field.
  Receive(Listing(173, 9, 0, Bytes(256, 'd')));
  EXPECT_EQ(GetGlobalShopItemDescription(shop.GetList(0).back()), std::string(256, 'd'));

  // An update for a listing still to come waits for it; a sale removes an own listing.
  Receive(Update(12, 2, 1, 4, 1700000500));
  EXPECT_EQ(ShopCalls().size(), 1u);  // only the refresh for the listing before
  Receive(Listing(173, 12, 2));
  const SGlobalShopItem arrived = shop.GetList(2).back();
  EXPECT_EQ(uint32_t(arrived.id), 12u);
  EXPECT_EQ(int(arrived.status), 1);
  EXPECT_EQ(int(arrived.buyerType), 4);
  EXPECT_EQ(int64_t(arrived.saleTime), 1700000500);
  Receive(Update(7, 2, 2, 0, 0));
  EXPECT_EQ(Ids(shop.GetList(2)), "12");
  EXPECT_EQ(shop.GetTotalItems(2), 1u);
  ShopCalls();

  // Gold and cash as signed 64-bit values.
  PacketWriter money;
  money.U8(174);
  I64(money, -5);
  I64(money, int64_t(1) << 40);
  Receive(money.Get());
  EXPECT_EQ(shop.GetGold(), -5);
  EXPECT_EQ(shop.GetCash(), int64_t(1) << 40);
  EXPECT_EQ(ShopCalls(), std::vector<std::string>{"BINARY_RefreshGoldCash(-5, 1099511627776)"});
  EXPECT_TRUE(GameCalls().empty());
}

// Servers that lie
// --------------------------------------------------------------------------------------------

// Each packet is refused or ignored alone: the storages and the global shop keep what they held, no event
// is raised, the packet's line is written, and the packets after it are still read.
TEST_F(StoragePacketTest, HostileStoragePacketsChangeNothing) {
  Receive(Bytes{88, 9});
  Receive(Bytes{122, 2});
  Receive(StorageItem(85, 0, 11));
  Receive(StorageItem(128, 0, 12));
  Receive(Page(1, 2, 30, Listings(2, 500)));
  Receive(Page(2, 1, 1, {Listing(0, 600, 2)}));
  GameCalls();
  ShopCalls();
  Logs();
  const std::string before = State();

  struct SCase {
    const char* name;
    Bytes packet;
    const char* line;
    bool ends = false;  // its length is not one its head allows: the stream cannot trust what follows
  };
  // (A page longer than ten listings is no packet at all: the framing ends the connection on it, see the
  // game phase's tests.)
  const SCase cases[] = {
      {"a safebox item past the last slot", StorageItem(85, 45, 13),
       "CPythonSafeBox::SetItemData(dwSlotIndex=45) - Strange slot index"},
      {"a safebox item at cell 65535", StorageItem(85, 65535, 13),
       "CPythonSafeBox::SetItemData(dwSlotIndex=65535) - Strange slot index"},
      {"a safebox slot removed past the last", Bytes{86, 200},
       "CPythonSafeBox::DelItemData(dwSlotIndex=200) - Strange slot index"},
      {"a mall item past the last slot", StorageItem(128, 10, 13),
       "CPythonSafeBox::SetMallItemData(dwSlotIndex=10) - Strange slot index"},
      {"a mall slot removed past the last", Bytes{129, 10},
       "CPythonSafeBox::DelMallItemData(dwSlotIndex=10) - Strange slot index"},
      {"a page of list kind 3", Page(3, 1, 1, Listings(1, 700)),
       "Recv GlobalShopReceiveItens Invalid Header"},
      {"a page of list kind 0", Page(0, 1, 1, Listings(1, 700)),
       "Recv GlobalShopReceiveItens Invalid Header"},
      {"page 0", Page(1, 0, 1, Listings(1, 700)), "Recv GlobalShopReceiveItens Invalid Header"},
      {"a listing and a part of one", Page(1, 1, 2, Listings(1, 700), 100),
       "Packet size its head rules out: header 176 packet size: 447", true},
      {"a listing one byte short", Page(1, 1, 1, {Bytes(334, 1)}),
       "Packet size its head rules out: header 176 packet size: 346", true},
      {"a listing one byte long", Page(1, 1, 1, Listings(1, 700), 1),
       "Packet size its head rules out: header 176 packet size: 348", true},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    peer = CNetworkStreamTestAccess::ReattachIfOffline(*stream, peer);
    layer.ClearCalls();
    Receive(PacketWriter().Raw(c.packet).Raw(SmallPacket(1)).Raw(SmallPacket(2)).Get());
    const std::string logs = Logs();
    EXPECT_NE(logs.find(c.line), std::string::npos) << logs;
    EXPECT_EQ(State(), before);
    EXPECT_TRUE(ShopCalls().empty());
    // A refused item leaves the window to redraw what it already shows; nothing else is raised.
    for (const std::string& call : GameCalls()) EXPECT_EQ(call.rfind("Refresh", 0), 0u) << call;
    EXPECT_EQ(LaterPackets(), c.ends ? 0 : 2);
    EXPECT_EQ(stream->IsOnline(), !c.ends);
    EXPECT_EQ(stream->GetRecvBytes(), 0);
  }
}

}  // namespace
