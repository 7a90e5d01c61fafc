#pragma once
// Asks one server for the states of a list of channels and hands each answer to a script object
// ("NotifyChannelState"(channel id, state)). The script module "ServerStateChecker" drives it: the
// script adds the channels, sends the request and calls Update every frame while it waits. One answer
// serves one request; the channel list is emptied afterwards.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <string>
#include <vector>

#include "UserInterface/network/NetworkStream.h"
#include "core/Singleton.h"

class CServerStateChecker : public CSingleton<CServerStateChecker> {
 public:
  static constexpr uint8_t kRequestHeader = 206;
  static constexpr uint8_t kAnswerHeader = 210;
  // The most entries an answer may hold: 5 + 3 x 339 bytes still fit the 1024-byte receive buffer.
  static constexpr uint32_t kMaxAnswerEntries = 339;

  CServerStateChecker();
  ~CServerStateChecker() override;

  // Keeps a counted reference to the handler; None (or null) clears it.
  void Create(PyObject* handler);
  void AddChannel(int32_t channelID, const char* address, int32_t port);
  // Empties the channel list and closes the connection.
  void Initialize();
  void Request();
  void Update();


 private:
  friend class CServerStateCheckerTestAccess;

  struct SChannel {
    int32_t id;
    std::string address;
    int32_t port;
  };

  // The query connection; it remembers a connection that failed or dropped before the answer came.
  class CStateStream : public CNetworkStream {
   public:
    bool m_lost = false;

   protected:
    void OnConnectFailed() override;
    void OnPeerClosed() override;
  };

  void NotifyChannelState(int32_t channelID, int32_t state);
  void NotifyAllUnavailable();

  PyObject* m_handler = nullptr;
  std::vector<SChannel> m_channels;
  CStateStream m_stream;
};

// Registers the script module "ServerStateChecker" over the one checker.
PyObject* RegisterServerStateCheckerModule();
