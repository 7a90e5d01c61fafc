#pragma once
// A client's network objects beside the three loopback servers, in a temporary working folder, with
// the module "net" and a test module "net_test" for scripts:
//   Ports() -> (auth, game, mark)          Pump(timeoutMs, done=None) -> bool (steps client and servers)
//     (without done it steps for timeoutMs; with done it steps until done() holds, and then timeoutMs only
//     ends a hang: it is never taken to be shorter than a minute)
//   AuthAnswer(kind, text="")              kind: "accept", "refuse", "fail", "matrix", "silent"
//   GameLoginFailure(text)                 GamePrompts([headers])       MainCharacterKind(header)
//   SlotCount(n)  AccountEmpire(n)         GameSend(bytes)  AuthSend(bytes)  GameClose()
//   GameReceived() -> [headers]            GamePhase() -> int           HandshakeSynced() -> bool
//   Calls() -> [recorded game-layer calls, while the test installed GetRecordingGameLayer()]
//   ClearCalls()                           MarkLog() -> [str]
//   AuthLastAnswer() -> str                ServerSymbol(guild, bytes)    SetGuildID(id)
//   Phase() -> str (the client's phase name)                            MarkConnections() -> int
//   Queued() -> bytes (what the stream queued and has not flushed; taken)
#include <memory>
#include <string>

#include "UserInterface/GuildMarkManager.h"
#include "UserInterface/client/GameLayer.h"
#include "UserInterface/network/AccountConnector.h"
#include "UserInterface/network/GuildMarkTransfer.h"
#include "UserInterface/network/PythonNetworkStream.h"
#include "core/Lzo.h"
#include "resource/TivorPackManager.h"
#include "tests/fake_peer/GameServers.h"

class CNetSession {
 public:
  // Without servers the session only runs the client (for a server of its own process).
  explicit CNetSession(bool withServers = true);
  ~CNetSession();

  void Step();
  static CNetSession* Current() { return ms_current; }

  fake_peer::SServerWorld world;
  std::unique_ptr<fake_peer::CAuthServer> auth;
  std::unique_ptr<fake_peer::CGameServer> game;
  std::unique_ptr<fake_peer::CMarkServer> marks;
  std::string folder;
  std::string previousFolder;

  // The client's objects, in the order the application makes them.
  std::unique_ptr<CLZO> lzo;
  std::unique_ptr<CTivorPackManager> packs;
  std::unique_ptr<CGuildMarkManager> markManager;
  std::unique_ptr<CPythonNetworkStream> stream;
  std::unique_ptr<CAccountConnector> connector;
  std::unique_ptr<CGuildMarkDownloader> downloader;
  std::unique_ptr<CGuildMarkUploader> uploader;
  // The game's own layer, as the application installs it, over the stream and the game managers that
  // exist when the session is made; without a map manager its warps enter a game without a world.
  std::unique_ptr<CGameLayer> gameLayer;
  // Set once a script holds the program clock (net_test.HoldProgramClock); the session's end lets it go.
  bool clockHeld = false;

 private:
  static inline CNetSession* ms_current = nullptr;
};

// Registers "net" and "net_test" (once per process).
void RegisterNetTestModules();
