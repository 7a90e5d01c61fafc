// sample_server: the servers a sample installation logs in to. It keeps nothing on disk: the account,
// its characters and the guild marks live in memory until it ends (on SIGINT or SIGTERM). SIGUSR1 pings
// every client in the game at once, and the log says so: what a client sent before the answer it
// logs next was sent before the client read that ping. With --wolf-on-signal a fallen wolf comes back
// only on SIGUSR2.
#include <poll.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "UserInterface/Locale.h"
#include "core/KeySettings.h"
#include "core/Lzo.h"
#include "tests/fake_peer/GameServers.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

void Stop(int) { g_stop = 1; }

volatile std::sig_atomic_t g_ping = 0;

void Ping(int) { g_ping = 1; }

volatile std::sig_atomic_t g_wolf = 0;

void ReturnWolf(int) { g_wolf = 1; }

void PrintUsage(FILE* out) {
  std::fprintf(out,
               "usage: sample_server [options]\n"
               "  --keys FILE         settings file with the login keys (default: configs/keys)\n"
               "  --auth-port N       authentication server port (default 11002)\n"
               "  --game-port N       game server port (default 13000)\n"
               "  --mark-port N       mark server port (default 13001)\n"
               "  --account ID:PASS   the sample account (default sample:sample)\n"
               "  --locale NAME       the client's locale, which picks the login key (default drel)\n"
               "  --soak              keep traffic going in the game: the guard talks and wolves come,\n"
               "                      fight the wanderer and go, again and again\n"
               "  --wolf-on-signal    a fallen wolf comes back only on SIGUSR2, not a while after it\n"
               "                      fell (a client run at its own pace sees the whole fall)\n"
               "  --help              this text\n"
               "Serves on 127.0.0.1 until interrupted; prints \"ready\" once all three listen.\n");
}

bool ReadPort(const char* text, uint16_t* port) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (*end != '\0' || value < 0 || value > 65535) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string keys = "configs/keys";
  std::string account = "sample:sample";
  std::string locale = "drel";
  uint16_t authPort = 11002, gamePort = 13000, markPort = 13001;
  bool soak = false, wolfOnSignal = false;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--help") {
      PrintUsage(stdout);
      return 0;
    }
    if (option == "--soak" || option == "--wolf-on-signal") {
      (option == "--soak" ? soak : wolfOnSignal) = true;
      continue;
    }
    if (i + 1 >= argc) {
      PrintUsage(stderr);
      return 2;
    }
    const char* value = argv[++i];
    bool ok = true;
    if (option == "--keys")
      keys = value;
    else if (option == "--account")
      account = value;
    else if (option == "--locale")
      ok = *value != '\0' && (locale = value, true);
    else if (option == "--auth-port")
      ok = ReadPort(value, &authPort);
    else if (option == "--game-port")
      ok = ReadPort(value, &gamePort);
    else if (option == "--mark-port")
      ok = ReadPort(value, &markPort);
    else
      ok = false;
    if (!ok) {
      std::fprintf(stderr, "sample_server: bad option %s %s\n", option.c_str(), value);
      PrintUsage(stderr);
      return 2;
    }
  }
  const size_t colon = account.find(':');
  if (colon == std::string::npos || colon == 0) {
    std::fprintf(stderr, "sample_server: --account takes ID:PASSWORD\n");
    return 2;
  }
  if (!CKeySettings::Instance().LoadFile(keys)) {
    std::fprintf(stderr, "sample_server: cannot read %s\n", keys.c_str());
    return 1;
  }

  Locale_SetNameAndPath(locale.c_str(), ("locale/" + locale).c_str());
  CLZO lzo;
  fake_peer::SServerWorld world = fake_peer::SServerWorld::MakeSample(gamePort);
  fake_peer::SSampleAccount sample = world.accounts.begin()->second;
  world.accounts.clear();
  sample.id = account.substr(0, colon);
  sample.password = account.substr(colon + 1);
  world.accounts[sample.id] = sample;

  fake_peer::CAuthServer auth(world);
  fake_peer::CGameServer game(world);
  game.SetSoak(soak);
  game.SetWolfReturnsOnRequest(wolfOnSignal);
  fake_peer::CMarkServer marks(world);
  if (!auth.Listen(authPort) || !game.Listen(gamePort) || !marks.Listen(markPort)) {
    std::fprintf(stderr, "sample_server: cannot listen on 127.0.0.1 ports %u, %u and %u\n", authPort,
                 gamePort, markPort);
    return 1;
  }
  // With --game-port 0 the port is known only now; the characters carry it for a direct enter.
  for (auto& [id, entry] : world.accounts)
    for (SSimplePlayer& player : entry.players)
      if (player.id) player.port = game.GetPort();
  // The game phase's log: every packet a client sends there, by name.
  game.SetLogSink([](const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  });
  // Whoever started the server may stop reading its output; the server goes on serving.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGINT, Stop);
  std::signal(SIGTERM, Stop);
  std::signal(SIGUSR1, Ping);
  std::signal(SIGUSR2, ReturnWolf);
  std::printf("ready: auth %u, game %u, mark %u\n", auth.GetPort(), game.GetPort(), marks.GetPort());
  std::fflush(stdout);
  while (!g_stop) {
    auth.Step();
    if (g_ping) {
      g_ping = 0;
      game.PingNow();
    }
    if (g_wolf) {
      g_wolf = 0;
      game.ReturnWolfNow();
    }
    game.Step();
    marks.Step();
    ::poll(nullptr, 0, 2);
  }
  return 0;
}
