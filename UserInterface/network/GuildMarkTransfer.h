#pragma once
// Guild marks and symbols travel over short connections to the mark server, apart from the game stream.
// The downloader fetches the mark list and the blocks of the mark images the client lacks, or the symbol
// pictures of given guilds; the uploader sends the player's guild's new mark or symbol. Both log in with
// the two values of the character list and switch to the locale's login key when the server says ready;
// without a valid key they end the connection instead. The downloader takes from the server only what it
// asked for: the mark list once and each image's blocks once, in answer to their requests, or the symbol
// of each guild asked for, once, into the locale's guild-symbol folder; the task ends when all of it has
// come. Anything else ends the connection. What the symbol downloads of a whole run may ask for and write
// is bounded over time (see kSymbolWindowMSec).
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "UserInterface/network/NetworkStream.h"
#include "core/Singleton.h"

class CGuildMarkDownloader : public CNetworkStream, public CSingleton<CGuildMarkDownloader> {
 public:
  enum ETask { TASK_NONE, TASK_MARKS, TASK_SYMBOLS };
  enum EState { STATE_OFFLINE, STATE_WORKING, STATE_DONE };

  CGuildMarkDownloader();
  ~CGuildMarkDownloader() override = default;

  bool ConnectMarks(const CSocketAddress& address, uint32_t value1, uint32_t value2);
  // Asks for the symbols of those guilds that may be asked for now, together with those a symbol task
  // under way has not asked for yet; with none, nothing connects and a task under way goes on.
  bool ConnectSymbols(const CSocketAddress& address, uint32_t value1, uint32_t value2,
                      const std::vector<uint32_t>& guildIDs);
  void Process();
  int GetState() const { return m_state; }

  // The symbol downloads of a run, whatever servers name and send, ask for at most kSymbolsPerWindow
  // guilds and write at most kSymbolBytesPerWindow bytes in each window of kSymbolWindowMSec on the
  // program clock. A guild is asked for at most once a window, and once its symbol is on disk, not again
  // in the run: the first request of a run carries the checksum of the file there, so that only a changed
  // symbol comes.
  static constexpr uint32_t kSymbolWindowMSec = 10 * 60 * 1000;
  static constexpr size_t kSymbolsPerWindow = 256;
  static constexpr size_t kSymbolBytesPerWindow = 4u << 20;

 protected:
  void OnConnected() override { m_state = STATE_WORKING; }
  void OnConnectFailed() override { Reset(); }
  void OnPeerClosed() override { Reset(); }
  void OnClosed() override { Reset(); }

 private:
  void Reset();
  void Fail();
  // False when the connection must end.
  bool Step();
  bool RecvHandshake();
  bool RecvPhase();
  bool RecvPing();
  bool RecvMarkList();
  bool RecvMarkBlocks();
  bool RecvSymbol();
  bool RequestBlockList();
  // Queues the symbol requests still to go, as many as the send buffer and the socket take now; the rest
  // go at the next steps.
  void SendSymbolRequests();
  void OpenSymbolWindow(uint32_t now);
  bool MayAskSymbol(uint32_t guildID, uint32_t now) const;
  void FinishSymbolsWhenAllHaveCome();
  void Finish();

  uint32_t m_value1 = 0, m_value2 = 0;
  int m_task = TASK_NONE;
  std::vector<uint32_t> m_guildIDs;
  int m_state = STATE_OFFLINE;
  uint8_t m_nextImageIndex = 0;
  // What the server still owes this task: the mark list once, then the blocks of the one image last
  // asked for; or each symbol asked for, once. Anything else ends the connection.
  bool m_requested = false;
  bool m_listAsked = false;
  int m_awaitedImage = -1;
  std::set<uint32_t> m_awaitedSymbols;
  // The symbols of this task not asked for yet.
  std::deque<uint32_t> m_symbolQueue;

  // Over the whole run, across tasks: when each guild was last asked for, and the window of the budget.
  std::map<uint32_t, uint32_t> m_symbolAskedAt;
  bool m_symbolWindowOpen = false;
  uint32_t m_symbolWindowStart = 0;
  size_t m_symbolsAskedInWindow = 0;
  size_t m_symbolBytesInWindow = 0;
};

class CGuildMarkUploader : public CNetworkStream, public CSingleton<CGuildMarkUploader> {
 public:
  enum EError { ERROR_NONE, ERROR_CONNECT, ERROR_LOAD, ERROR_WIDTH, ERROR_HEIGHT };
  enum EState { STATE_OFFLINE, STATE_WORKING, STATE_SENT };

  CGuildMarkUploader();
  ~CGuildMarkUploader() override = default;

  // The picture is checked before anything connects: a refused picture leaves no connection behind,
  // so nothing stale can be uploaded in its place.
  bool ConnectMark(const CSocketAddress& address, uint32_t value1, uint32_t value2, uint32_t guildID,
                   const char* fileName, int* error, uint64_t uploadKey);
  bool ConnectSymbol(const CSocketAddress& address, uint32_t value1, uint32_t value2, uint32_t guildID,
                     const char* fileName, int* error, uint64_t uploadKey);
  void Process();
  void Reset();
  int GetState() const { return m_state; }

 protected:
  void OnConnected() override { m_state = STATE_WORKING; }
  void OnConnectFailed() override { Reset(); }
  void OnPeerClosed() override { Reset(); }
  void OnClosed() override { Reset(); }

 private:
  bool Step();
  bool RecvHandshake();
  bool RecvPhase();
  bool RecvPing();
  bool Start(const CSocketAddress& address, uint32_t value1, uint32_t value2, uint32_t guildID,
             uint64_t uploadKey, int task, int* error);

  int m_state = STATE_OFFLINE;
  int m_task = 0;
  uint32_t m_value1 = 0, m_value2 = 0;
  uint32_t m_guildID = 0;
  uint64_t m_uploadKey = 0;
  uint8_t m_markPixels[16 * 12 * 4] = {};
  std::vector<uint8_t> m_symbol;
  uint32_t m_symbolCRC = 0;
};
