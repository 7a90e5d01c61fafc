// The sample server's wolf, points, skill and party reaching a client logged in through the sample login
// script: the client attacks the wolf until it dies, the damage numbers queue over both characters, the
// party holds the main character and the guard, and the wolf comes back to be fought again.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "UserInterface/NetworkGameLayer.h"
#include "UserInterface/network/NetworkActorManager.h"
#include "UserInterface/tests/ScriptRecorder.h"
#include "character/tests/CharacterTestSupport.h"
#include "core/KeySettings.h"
#include "player/PythonPlayer.h"
#include "tests/TestPaths.h"
#include "tests/WaitUntil.h"
#include "tests/fake_peer/NetSession.h"
#include "tests/fake_peer/RecordingGameLayer.h"
#include "tests/python_harness/PythonHarness.h"

extern char** environ;

namespace {

using fake_peer::CGameServer;

// The sample server program with its output on a pipe.
class CServerProcess {
 public:
  explicit CServerProcess(std::vector<std::string> args) {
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
  ~CServerProcess() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGTERM);
      int status = 0;
      ::waitpid(m_pid, &status, 0);
    }
    if (m_out >= 0) ::close(m_out);
  }
  void Signal(int number) {
    if (m_pid > 0) ::kill(m_pid, number);
  }
  // What the server wrote within timeoutMs, up to the first line end once something came.
  std::string Read(int timeoutMs) {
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

 private:
  pid_t m_pid = -1;
  int m_out = -1;
};

// Every race is ready at once.
class CReadyLoader : public INetworkActorLoader {
 public:
  bool PrepareRaceForScene(uint32_t, uint32_t, uint32_t, uint8_t, uint16_t, bool) override { return true; }
  void RequestBackgroundLoad(const std::string&, uint32_t) override {}
  bool IsInLoadPipeline(const std::string&) override { return false; }
};

// The stand-in game layer, but the player's points reach the player as the game's layer passes them.
class CPointsLayer : public CRecordingGameLayer {
 public:
  void SetPlayerStatus(uint32_t index, int64_t value) override {
    if (player) player->SetStatus(index, static_cast<uint32_t>(value));
  }
  CPythonPlayer* player = nullptr;
};

// The client's network objects come first, so that the characters' files are those of the pack manager
// made after them.
struct SSessionFirst {
  std::unique_ptr<CNetSession> session = std::make_unique<CNetSession>(false);
};

// The parameter: the server started with --wolf-on-signal, where a fallen wolf comes back only when the
// server is asked to (SIGUSR2), not a while after it fell.
class SampleCombat : public testing::TestWithParam<bool>,
                     public SSessionFirst,
                     public character_test::CCharacterFixture {
 protected:
  void SetUp() override {
    PythonHarnessInitialize();
    RegisterNetTestModules();
    // The wolf of the sample monster table, dressed in the tests' race.
    ShareRace(CGameServer::kSampleMonsterRace);
    monsters.monsters[CGameServer::kSampleMonsterRace].name = "Sample Wolf";
    player = std::make_unique<CPythonPlayer>();
    layer.player = player.get();
    SetNetworkGameLayer(&layer);
    window = script_recorder::MakeRecorder();
    session->stream->SetPhaseWindow(CPythonNetworkStream::PHASE_WINDOW_GAME, window);
    session->stream->GetActorManager().SetLoader(&loader);
  }
  void TearDown() override {
    session->stream->SetPhaseWindow(CPythonNetworkStream::PHASE_WINDOW_GAME, nullptr);
    Py_XDECREF(window);
    SetNetworkGameLayer(nullptr);
    player.reset();
  }
  // Steps the client (its packets and its actors) until the condition holds (the server fights on the
  // real clock).
  template <typename Done>
  bool StepUntil(CServerProcess& server, Done done) {
    return qv_test::WaitUntil([&] {
      if (done()) return true;
      session->Step();
      session->stream->GetActorManager().Update();
      log += server.Read(10);
      return false;
    });
  }
  // The sample login's state.
  static std::string LoginState() {
    PyObject* globals = PyModule_GetDict(PyImport_AddModule("__main__"));
    PyObject* state = PyRun_String("sample_combat_login.state", Py_eval_input, globals, globals);
    std::string text = state && PyUnicode_Check(state) ? PyUnicode_AsUTF8(state) : "";
    Py_XDECREF(state);
    PyErr_Clear();
    return text;
  }
  size_t Count(const std::string& prefix) {
    size_t n = 0;
    for (const std::string& call : script_recorder::Calls(window)) n += call.rfind(prefix, 0) == 0;
    return n;
  }

  CReadyLoader loader;
  CPointsLayer layer;
  std::unique_ptr<CPythonPlayer> player;
  PyObject* window = nullptr;
  std::string log;
};

TEST_P(SampleCombat, TheClientFightsTheWolfUntilItDiesBesideItsParty) {
  const std::string keys = session->folder + "/keys";
  {
    std::ofstream file(keys);
    for (const char* name : {"locale_key_drel", "locale_key_we_korea", "auth_key_string",
                             "auth_key_table_seed", "auth_key_table_xor", "auth_key_table_add"})
      file << name << ' ' << *CKeySettings::Instance().Get(name) << '\n';
  }
  std::vector<std::string> arguments = {
      QV_SAMPLE_SERVER, "--keys", keys, "--auth-port", "0", "--game-port", "0", "--mark-port", "0"};
  if (GetParam()) arguments.push_back("--wolf-on-signal");
  CServerProcess server(arguments);
  const std::string ready = server.Read(qv_test::kHangLimitMs);
  unsigned auth = 0, game = 0, mark = 0;
  ASSERT_EQ(std::sscanf(ready.c_str(), "ready: auth %u, game %u, mark %u", &auth, &game, &mark), 3) << ready;

  char script[1024];
  std::snprintf(script, sizeof(script),
                "import sys\n"
                "sys.path.insert(0, '%s')\n"
                "import net_test, sample_login\n"
                "login = sample_login.SampleLogin(('127.0.0.1', %u), ('127.0.0.1', %u), ('127.0.0.1', %u),\n"
                "                                 report=lambda line: None)\n"
                "login.Start()\n"
                "import builtins\n"
                "builtins.sample_combat_login = login\n",
                QV_SAMPLE_SERVER_DIR, auth, game, mark);
  ASSERT_TRUE(RunPythonTestText(script, "sample_combat_login.py"));

  // The client logs in and enters the game while its characters are made frame by frame. The main
  // character stands where the server put it; its appearance is completed here, as the character packets
  // would complete it, when the server has not done so within a few steps of the entry (the wolf and the
  // rest come two seconds after it).
  CPythonNetworkStream& stream = *session->stream;
  CNetworkActorManager& actors = stream.GetActorManager();
  // The interface gives the learnt skill a slot of the skill window.
  player->SetSkill(1, CGameServer::kSampleSkill);
  int stepsInGame = 0;
  uint32_t mainVID = 0;
  auto enteredGame = [&] {
    if (stream.GetPhaseName() == "Game") {
      mainVID = stream.GetMainActorVID();
      player->SetMainCharacterIndex(mainVID);
      if (!actors.FindActor(mainVID) && ++stepsInGame > 5) {
        SNetworkActorRecord self;
        self.vid = mainVID;
        self.type = CInstanceBase::TYPE_PC;
        self.race = kPlayerRace;
        self.name = "Aldren";
        self.SetPosition(CGameServer::kSampleMapX, CGameServer::kSampleMapY);
        actors.AppendActor(self);
      }
    }
    return LoginState() == "game";
  };
  ASSERT_TRUE(StepUntil(server, enteredGame)) << LoginState() << "\n" << log;
  ASSERT_NE(mainVID, 0u);
  ASSERT_NE(manager->GetMainInstancePtr(), nullptr);

  // The wolf appears beside the player; the main character's points, skill and party arrive with it.
  ASSERT_TRUE(StepUntil(server, [&] { return manager->GetInstancePtr(CGameServer::kSampleMonsterVID); }))
      << log;
  CInstanceBase* wolf = manager->GetInstancePtr(CGameServer::kSampleMonsterVID);
  EXPECT_EQ(wolf->GetNameString(), "Sample Wolf");
  ASSERT_TRUE(StepUntil(server, [&] { return Count("LinkPartyMember(") == 2; })) << log;
  // Every point the interface's gauges read, each current value with its most (the numbers of the
  // script module's HP, MAX_HP, SP, MAX_SP, STAMINA and MAX_STAMINA).
  const std::pair<uint32_t, int32_t> points[] = {{1, 12},
                                                 {5, CGameServer::kSampleMainHP},
                                                 {6, CGameServer::kSampleMainHP},
                                                 {7, CGameServer::kSampleMainSP},
                                                 {8, CGameServer::kSampleMainSP},
                                                 {9, CGameServer::kSampleMainStamina},
                                                 {10, CGameServer::kSampleMainStamina},
                                                 {11, CGameServer::kSampleMoney}};
  for (const auto& [point, value] : points) EXPECT_EQ(player->GetStatus(point), value) << "point " << point;
  EXPECT_EQ(player->GetSkillLevel(1), CGameServer::kSampleSkillLevel);
  EXPECT_EQ(stream.GetMainActorSkillGroup(), 1u);

  // The party window is told of two members, each bound to its character in view.
  EXPECT_EQ(Count("AddPartyMember("), 2u);
  CPythonPlayer::SPartyMemberRecord guard;
  ASSERT_TRUE(player->FindPartyMember(CGameServer::kSampleGuardPID, &guard));
  EXPECT_EQ(guard.strName, CGameServer::kSampleGuardName);
  EXPECT_EQ(guard.dwVID, CGameServer::kSampleGuardVID);
  EXPECT_TRUE(player->IsPartyMemberVID(mainVID));

  // Attack after attack until the wolf dies: its damage numbers, and those of its bites on the player.
  const int hitsToKill = CGameServer::kSampleMonsterHP / CGameServer::kSampleHit;
  for (int hit = 0; hit < hitsToKill && !wolf->IsDead(); ++hit) {
    const size_t queued = wolf->GetDamageQueue().size();
    ASSERT_TRUE(stream.SendBattleAttackPacket(0, CGameServer::kSampleMonsterVID));
    ASSERT_TRUE(StepUntil(server, [&] { return wolf->GetDamageQueue().size() > queued || wolf->IsDead(); }))
        << log;
  }
  ASSERT_TRUE(StepUntil(server, [&] { return wolf->IsDead(); })) << log;
  // The server's death reaches the wolf's motions: it plays its fall, not the pose it stood in.
  EXPECT_EQ(wolf->GetActorInstance().GetCurrentMotionIndex(), MOTION_DEAD);
  ASSERT_EQ(wolf->GetDamageQueue().size(), size_t(hitsToKill));
  EXPECT_EQ(wolf->GetDamageQueue().back().damage, uint32_t(CGameServer::kSampleHit));
  EXPECT_TRUE(wolf->GetDamageQueue().back().target);  // the board showed it as the target
  CInstanceBase* self = manager->GetMainInstancePtr();
  EXPECT_EQ(self->GetDamageQueue().size(), size_t(hitsToKill - 1));
  EXPECT_FALSE(self->IsDead());
  EXPECT_EQ(player->GetStatus(CPythonPlayer::POINT_HP),
            CGameServer::kSampleMainHP - (hitsToKill - 1) * CGameServer::kSampleMonsterHit);
  EXPECT_EQ(Count("SetHPTargetBoard(28929, 0)"), 1u);
  EXPECT_NE(log.find("the wolf dies"), std::string::npos) << log;

  if (GetParam()) {
    // Well past the while after which it comes back by itself, the fallen wolf still lies there; then the
    // server is asked for it.
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(CGameServer::kSampleMonsterReturnMSec + 1000);
    while (std::chrono::steady_clock::now() < until) {
      session->Step();
      actors.Update();
      log += server.Read(10);
    }
    const CInstanceBase* fallen = manager->GetInstancePtr(CGameServer::kSampleMonsterVID);
    EXPECT_TRUE(fallen && fallen->IsDead());
    EXPECT_EQ(log.find("the wolf comes back"), std::string::npos) << log;
    server.Signal(SIGUSR2);
  }
  // A while later the dead wolf is gone and a new one, alive and whole, stands in its place to be fought.
  ASSERT_TRUE(StepUntil(server, [&] {
    const CInstanceBase* back = manager->GetInstancePtr(CGameServer::kSampleMonsterVID);
    return back && !back->IsDead();
  })) << log;
  EXPECT_NE(log.find("the wolf comes back"), std::string::npos) << log;
  const size_t hitsBefore = Count("SetHPTargetBoard(28929, ");
  ASSERT_TRUE(stream.SendBattleAttackPacket(0, CGameServer::kSampleMonsterVID));
  ASSERT_TRUE(StepUntil(server, [&] { return Count("SetHPTargetBoard(28929, 75)") == 2; })) << log;
  EXPECT_EQ(Count("SetHPTargetBoard(28929, "), hitsBefore + 1);
}

INSTANTIATE_TEST_SUITE_P(WolfReturn, SampleCombat, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "OnSignal" : "ByItself";
                         });

}  // namespace
