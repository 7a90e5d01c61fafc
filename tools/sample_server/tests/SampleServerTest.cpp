// The sample server program as the sample installation runs it, and the sample login script logging in
// to it through module "net" up to the game phase.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "UserInterface/NetworkGameLayer.h"
#include "UserInterface/client/GameLayer.h"
#include "UserInterface/tests/ScriptRecorder.h"
#include "UserInterface/QuitMessage.h"
#include "core/KeySettings.h"
#include "features/MiniMapServices.h"
#include "features/PythonChat.h"
#include "features/PythonEventManager.h"
#include "features/PythonGuild.h"
#include "features/tests/FeatureTestSupport.h"
#include "features/tests/MiniMapServicesStandIn.h"
#include "tests/TestPaths.h"
#include "tests/WaitUntil.h"
#include "tests/fake_peer/NetSession.h"
#include "tests/fake_peer/RecordingGameLayer.h"
#include "tests/python_harness/PythonHarness.h"

extern char** environ;

namespace {

// Runs the program with its output on a pipe; reads the first line (at most timeoutMs).
class CChild {
 public:
  explicit CChild(std::vector<std::string> args) {
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    m_out = out[0];
  }
  ~CChild() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGTERM);
      Wait();
    }
    if (m_out >= 0) ::close(m_out);
  }
  std::string ReadLine(int timeoutMs) {
    std::string text;
    char buffer[512];
    pollfd watch{m_out, POLLIN, 0};
    while (::poll(&watch, 1, timeoutMs) > 0) {
      const ssize_t got = ::read(m_out, buffer, sizeof(buffer));
      if (got <= 0) break;
      text.append(buffer, static_cast<size_t>(got));
      if (text.find('\n') != std::string::npos) break;
    }
    return text;
  }
  int Wait() {
    int status = 0;
    if (m_pid > 0) ::waitpid(m_pid, &status, 0);
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t m_pid = -1;
  int m_out = -1;
};

// The keys the client speaks, written into `folder` for the sample server's "--keys"; the file's path.
std::string WriteKeys(const std::string& folder) {
  const std::string keys = folder + "/keys";
  std::ofstream file(keys);
  for (const char* name : {"locale_key_drel", "locale_key_we_korea", "auth_key_string", "auth_key_table_seed",
                           "auth_key_table_xor", "auth_key_table_add"})
    file << name << ' ' << *CKeySettings::Instance().Get(name) << '\n';
  return keys;
}

// The start of a script that logs in to the sample server at the ports through the sample login script:
// `arguments` are the login's beyond the ports; `lines` is there for it to report into.
std::string SampleLoginScript(unsigned auth, unsigned game, unsigned mark, const std::string& arguments) {
  return "import sys\n"
         "sys.path.insert(0, '" + std::string(QV_SAMPLE_SERVER_DIR) + "')\n"
         "import net_test, sample_login\n"
         "lines = []\n"
         "login = sample_login.SampleLogin(('127.0.0.1', " + std::to_string(auth) + "), ('127.0.0.1', " +
         std::to_string(game) + "), ('127.0.0.1', " + std::to_string(mark) + "),\n"
         "                                 " + arguments + ")\n"
         "login.Start()\n";
}

TEST(SampleServer, HelpNamesItsOptions) {
  CChild child({QV_SAMPLE_SERVER, "--help"});
  const std::string text = child.ReadLine(qv_test::kHangLimitMs);
  EXPECT_NE(text.find("--game-port"), std::string::npos) << text;
  EXPECT_EQ(child.Wait(), 0);
}

// Every option the help names is taken: with all of them given the servers come up.
TEST(SampleServer, EveryOptionItsHelpNamesIsAccepted) {
  PythonHarnessInitialize();
  RegisterNetTestModules();
  CNetSession session(false);
  const std::string keys = WriteKeys(session.folder);
  const std::vector<std::pair<std::string, std::string>> options = {
      {"--keys", keys},       {"--auth-port", "0"},         {"--game-port", "0"},
      {"--mark-port", "0"},   {"--account", "hero:secret"}, {"--locale", "we_korea"}};
  CChild help({QV_SAMPLE_SERVER, "--help"});
  std::string text, line;
  while (!(line = help.ReadLine(qv_test::kHangLimitMs)).empty()) text += line;
  help.Wait();
  std::vector<std::string> args = {QV_SAMPLE_SERVER};
  for (const auto& [name, value] : options) {
    EXPECT_NE(text.find("  " + name + " "), std::string::npos) << name << " is not in the help:\n" << text;
    args.push_back(name);
    args.push_back(value);
  }
  CChild server(args);
  const std::string ready = server.ReadLine(qv_test::kHangLimitMs);
  EXPECT_EQ(ready.rfind("ready: auth ", 0), 0u) << ready;

  CChild refused({QV_SAMPLE_SERVER, "--locale", ""});
  EXPECT_EQ(refused.Wait(), 2);
}

// A layer installed for one test, and taken away however the test ends.
struct SInstalledLayer {
  explicit SInstalledLayer(INetworkGameLayer* layer) { SetNetworkGameLayer(layer); }
  ~SInstalledLayer() { SetNetworkGameLayer(nullptr); }
};

TEST(SampleServer, SampleLoginScriptEntersTheGame) {
  PythonHarnessInitialize();
  RegisterNetTestModules();
  CNetSession session(false);
  // The login alone is watched here: the speaker of the echoed chat line is one the test names.
  CRecordingGameLayer recording;
  SInstalledLayer installed(&recording);
  const std::string keys = WriteKeys(session.folder);
  CChild server({QV_SAMPLE_SERVER, "--keys", keys, "--auth-port", "0", "--game-port", "0", "--mark-port", "0",
                 "--account", "hero:secret"});
  const std::string ready = server.ReadLine(qv_test::kHangLimitMs);
  unsigned auth = 0, game = 0, mark = 0;
  ASSERT_EQ(std::sscanf(ready.c_str(), "ready: auth %u, game %u, mark %u", &auth, &game, &mark), 3) << ready;

  // The guild and the atlas hear from the server as the game phase begins.
  CPythonGuild guild;
  SMiniMapStandInInstalled atlasInstalled;
  CMiniMapServicesStandIn& atlas = GetMiniMapServicesStandIn();
  atlas.ClearCalls();

  ASSERT_TRUE(RunPythonTestText(
      SampleLoginScript(auth, game, mark, "account=('hero', 'secret'), report=lines.append") +
          "assert net_test.Pump(10000, login.Done), (login.state, lines)\n"
          "assert login.state == 'game', (login.state, login.error, lines)\n"
          "assert lines[0] == 'characters: Aldren, Brisa, Corvin', lines\n"
          "assert lines[-1].startswith('entered the game as Aldren'), lines\n",
      "sample_login_test.py"));

  // In the game phase the player's movement and chat reach the server, which logs them by name; the chat
  // line comes back, spoken by the main character, into the chat window.
  CFixedTextSource texts;
  CPythonChat chat{texts};
  CRecordingGameLayer* layer = &recording;
  SChatSpeaker self;
  self.isPC = true;
  self.hasMainInstance = true;
  layer->SetSpeaker(session.stream->GetMainActorVID(), self);
  ASSERT_TRUE(session.stream->SendCharacterStatePacket(100.0f, 200.0f, 90.0f, 1, 0));
  ASSERT_TRUE(
      RunPythonTestText("import net\nnet.SendChatPacket('hello from the sample')\n", "sample_chat.py"));
  std::string log;
  qv_test::WaitUntil([&] {
    session.Step();
    log += server.ReadLine(10);
    return log.find("received CHAT type=0 text='hello from the sample'") != std::string::npos &&
           log.find("received CHARACTER_STATE function=1 argument=0 rotation=18 x=100 y=200") !=
               std::string::npos &&
           !chat.GetStore().empty();
  });
  EXPECT_NE(log.find("enters the sample map at 30600, 32600"), std::string::npos) << log;
  EXPECT_NE(log.find("received CHARACTER_STATE function=1 argument=0 rotation=18 x=100 y=200"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("received CHAT type=0 text='hello from the sample'"), std::string::npos) << log;
  ASSERT_EQ(chat.GetStore().size(), 1u);
  EXPECT_EQ(chat.GetStore().front()->text->GetText(), "Aldren : hello from the sample");

  // The player's own "/quit" is answered with the command that ends the client, not said back.
  ClearQuitMessage();
  ASSERT_TRUE(RunPythonTestText("import net\nnet.SendChatPacket('/quit')\n", "sample_quit.py"));
  qv_test::WaitUntil([&] {
    session.Step();
    log += server.ReadLine(10);
    return IsQuitMessagePosted();
  });
  EXPECT_TRUE(IsQuitMessagePosted());
  EXPECT_NE(log.find("received CHAT type=0 text='/quit'"), std::string::npos) << log;
  EXPECT_NE(log.find("answers /quit with the command quit"), std::string::npos) << log;
  EXPECT_EQ(chat.GetStore().size(), 1u);
  ClearQuitMessage();

  // The main character's guild of two, and the guard's mark on the atlas.
  EXPECT_EQ(std::string(guild.GetInfoRecord().name), "Lanterns");
  // Its name is known by its id, as the name over the main character asks for it.
  std::string guildName;
  EXPECT_TRUE(guild.LookupGuildName(5, guildName));
  EXPECT_EQ(guildName, "Lanterns");
  ASSERT_EQ(guild.GetMemberCount(), 2u);
  EXPECT_EQ(guild.GetMemberByIndex(0)->name, "Aldren");
  EXPECT_EQ(guild.GetMemberByIndex(1)->name, "Tamsin");
  EXPECT_EQ(std::vector<std::string>(atlas.GetCalls().begin(), atlas.GetCalls().end()),
            (std::vector<std::string>{"ClearAtlasMarks()", "AddAtlasMark(1, 'Guard', 31000, 32200)"}));
}

// A character whose map does not load, or who is put where no map is: the sample login hears it, the
// client goes back to the selection through the sample server, and the script waits there for the
// player's choice instead of picking the same character into the same place again; the next choice enters
// the game.
TEST(SampleServer, SampleLoginGoesBackToTheSelectionWhenTheMapDoesNotLoad) {
  PythonHarnessInitialize();
  RegisterNetTestModules();
  const struct {
    EWarpResult result;
    const char* told;
  } cases[] = {
      {EWarpResult::NotLoaded, "the map meadow did not load"},
      {EWarpResult::NoMapThere, "no map covers the place the server sent the character to"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.told);
    CNetSession session(false);
    CRecordingGameLayer recording;
    recording.SetWarpResult(c.result, "meadow", 1);
    SInstalledLayer installed(&recording);
    const std::string keys = WriteKeys(session.folder);
    CChild server({QV_SAMPLE_SERVER, "--keys", keys, "--auth-port", "0", "--game-port", "0", "--mark-port",
                   "0", "--account", "hero:secret"});
    const std::string ready = server.ReadLine(qv_test::kHangLimitMs);
    unsigned auth = 0, game = 0, mark = 0;
    ASSERT_EQ(std::sscanf(ready.c_str(), "ready: auth %u, game %u, mark %u", &auth, &game, &mark), 3)
        << ready;

    const std::string told = c.told;
    ASSERT_TRUE(RunPythonTestText(
        SampleLoginScript(auth, game, mark, "account=('hero', 'secret'), report=lines.append") +
            "assert net_test.Pump(10000, lambda: login.state == 'reselect'), (login.state, login.error, "
            "lines)\n"
            "assert '" + told + "' in lines, lines\n"
            "assert lines[-1] == 'back to the selection: " + told + "', lines\n"
            "assert net_test.Phase() == 'Select', net_test.Phase()\n"
            "# Nothing is picked for the player, however long the selection waits.\n"
            "net_test.Pump(300)\n"
            "assert login.state == 'reselect', login.state\n"
            "login.Select(1)\n"
            "assert net_test.Pump(10000, login.Done), (login.state, login.error, lines)\n"
            "assert login.state == 'game', (login.state, login.error, lines)\n"
            "assert lines[-1].startswith('entered the game as Brisa'), lines\n",
        "sample_login_map_test.py"));
  }
}

// Steps the client and collects the server's output until the condition holds.
template <typename Done>
void StepUntil(CNetSession& session, CChild& server, std::string* log, Done done) {
  qv_test::WaitUntil([&] {
    if (done()) return true;
    session.Step();
    *log += server.ReadLine(10);
    return false;
  });
}

std::vector<std::string> CallsNamed(PyObject* recorder, const std::string& name) {
  std::vector<std::string> out;
  for (const std::string& call : script_recorder::Calls(recorder))
    if (call.rfind(name + "(", 0) == 0) out.push_back(call);
  return out;
}

// The guard whispers as the player enters; a click on the guard opens its dialogue, whose one button
// sends the answer back to the server.
TEST(SampleServer, TheGuardWhispersAndItsDialogueAnswersTheServer) {
  PythonHarnessInitialize();
  RegisterNetTestModules();
  CNetSession session(false);
  const std::string keys = WriteKeys(session.folder);
  CChild server({QV_SAMPLE_SERVER, "--keys", keys, "--auth-port", "0", "--game-port", "0", "--mark-port", "0"});
  const std::string ready = server.ReadLine(qv_test::kHangLimitMs);
  unsigned auth = 0, game = 0, mark = 0;
  ASSERT_EQ(std::sscanf(ready.c_str(), "ready: auth %u, game %u, mark %u", &auth, &game, &mark), 3) << ready;

  CFixedTextSource texts;
  CPythonEventManager events{texts};
  // The answers leave as the game sends them: through the session's game layer, by the game connection.
  CScriptAnswerSenders answers;
  events.SetPacketSenders(&answers);
  PyObject* window = script_recorder::MakeRecorder();
  ASSERT_NE(window, nullptr);
  session.stream->SetPhaseWindow(CPythonNetworkStream::PHASE_WINDOW_GAME, window);

  ASSERT_TRUE(RunPythonTestText(SampleLoginScript(auth, game, mark, "report=lambda line: None") +
                                    "assert net_test.Pump(10000, login.Done), login.state\n"
                                    "assert login.state == 'game', (login.state, login.error)\n",
                                "sample_guard_login.py"));

  std::string log;
  StepUntil(session, server, &log, [&] { return !CallsNamed(window, "OnRecvWhisper").empty(); });
  EXPECT_EQ(CallsNamed(window, "OnRecvWhisper"),
            std::vector<std::string>{
                "OnRecvWhisper(0, 'Guard', 'Guard: Welcome, Aldren. Come and see me if you need anything.')"});

  // The character is clicked through module "net", by the id the server gives the guard.
  ASSERT_TRUE(RunPythonTestText(
      "import net\nnet.SendOnClickPacket(" + std::to_string(fake_peer::CGameServer::kSampleGuardVID) + ")\n",
      "sample_guard_click.py"));
  StepUntil(session, server, &log, [&] { return !CallsNamed(window, "OpenQuestWindow").empty(); });
  const std::vector<std::string> opened = CallsNamed(window, "OpenQuestWindow");
  ASSERT_EQ(opened.size(), 1u) << log;
  int skin = -1, index = -1;
  ASSERT_EQ(std::sscanf(opened[0].c_str(), "OpenQuestWindow(%d, %d)", &skin, &index), 2) << opened[0];
  EXPECT_EQ(skin, 0);
  EXPECT_NE(log.find("received ON_CLICK vid=" + std::to_string(fake_peer::CGameServer::kSampleGuardVID)),
            std::string::npos)
      << log;

  // The box types the whole dialogue: its talk and one answer button.
  auto box = std::make_shared<CRecordingCallback>();
  events.SetEventHandler(index, box);
  events.AllProcessEventSet(index);
  EXPECT_EQ(std::count(box->m_calls.begin(), box->m_calls.end(), "MakeQuestion(1)"), 1);
  EXPECT_EQ(std::count(box->m_calls.begin(), box->m_calls.end(), "AppendQuestion('Thank you', 0)"), 1);

  events.SelectAnswer(index, 0);
  StepUntil(session, server, &log,
            [&] { return log.find("the guard hears the answer 0") != std::string::npos; });
  EXPECT_NE(log.find("received SCRIPT_ANSWER answer=0"), std::string::npos) << log;
  EXPECT_NE(log.find("the guard hears the answer 0"), std::string::npos) << log;
  session.stream->SetPhaseWindow(CPythonNetworkStream::PHASE_WINDOW_GAME, nullptr);
  Py_DECREF(window);
}

// With --soak the server keeps the game phase busy: the guard talks every few seconds, and wolves come,
// are fought and go; the client reads it all and stays in the game.
TEST(SampleServer, SoakTrafficTalksAndFightsOverAndOver) {
  PythonHarnessInitialize();
  RegisterNetTestModules();
  CNetSession session(false);
  const std::string keys = WriteKeys(session.folder);
  CChild server({QV_SAMPLE_SERVER, "--keys", keys, "--auth-port", "0", "--game-port", "0", "--mark-port", "0",
                 "--soak"});
  const std::string ready = server.ReadLine(qv_test::kHangLimitMs);
  unsigned auth = 0, game = 0, mark = 0;
  ASSERT_EQ(std::sscanf(ready.c_str(), "ready: auth %u, game %u, mark %u", &auth, &game, &mark), 3) << ready;
  PyObject* window = script_recorder::MakeRecorder();
  ASSERT_NE(window, nullptr);
  session.stream->SetPhaseWindow(CPythonNetworkStream::PHASE_WINDOW_GAME, window);
  ASSERT_TRUE(RunPythonTestText(SampleLoginScript(auth, game, mark, "report=lambda line: None") +
                                    "assert net_test.Pump(10000, login.Done), login.state\n"
                                    "assert login.state == 'game', (login.state, login.error)\n",
                                "sample_soak_login.py"));

  // The first fight ends about seven seconds into the game; the client is stepped meanwhile.
  std::string log;
  qv_test::WaitUntil(
      [&] {
        session.Step();
        log += server.ReadLine(10);
        return log.find("soak: fight 1 over") != std::string::npos;
      },
      qv_test::kHangLimit * 2);
  EXPECT_NE(
      log.find("soak: fight 1 over (vid " + std::to_string(fake_peer::CGameServer::kSoakWolfFirstVID) + ")"),
      std::string::npos)
      << log;
  EXPECT_TRUE(session.stream->IsOnline());
  EXPECT_EQ(log.find("unknown header"), std::string::npos) << log;
  session.stream->SetPhaseWindow(CPythonNetworkStream::PHASE_WINDOW_GAME, nullptr);
  Py_DECREF(window);
}

}  // namespace
