// What the character layer tells the main character's actor event handler reaches the player: the main
// character comes from the server's packets, the actor manager hands it to the player, which installs its
// event handler on it, and then the server's packets, the player's keys and skills and the frames of the
// game reach the character layer as in the game. Each thing the character layer reports shows in what
// the player does: the character-state packets it sends, the game window's calls, its walking.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "UserInterface/NetworkGameLayer.h"
#include "UserInterface/network/PythonNetworkStream.h"
#include "UserInterface/tests/ScriptRecorder.h"
#include "character/tests/CharacterTestSupport.h"
#include "core/Timer.h"
#include "platform/os/Clock.h"
#include "player/PythonPlayer.h"
#include "player/PythonPlayerEventHandler.h"
#include "player/PythonSkill.h"
#include "player/tests/PlayerInputTestSupport.h"
#include "player/tests/SkillTestSupport.h"
#include "tests/fake_peer/FakePeer.h"
#include "tests/fake_peer/NetworkStreamTestAccess.h"
#include "tests/fake_peer/RecordingGameLayer.h"
#include "tests/python_harness/PythonHarness.h"

// Named, not anonymous: the tests of this folder are built as one unit, whose other files have helpers of
// the same names.
namespace character_events {

using fake_peer::Bytes;
using fake_peer::PacketWriter;

using character_test::CCharacterFixture;

constexpr uint32_t kMainVID = 500;
constexpr uint32_t kSkill = 5;
constexpr uint32_t kSlot = 1;
constexpr uint32_t kAffect = 30;

// The server's update of a character (with arrow): its parts and its affect flags.
Bytes Update(uint32_t vid, uint32_t armor, uint64_t affects) {
  return PacketWriter()
      .U8(19)
      .U32(vid)
      .U32(armor)
      .U32(0)
      .U32(0)
      .U32(0)
      .U32(0)
      .U8(100)
      .U8(100)
      .U8(0)
      .U32(uint32_t(affects))
      .U32(uint32_t(affects >> 32))
      .U32(0)
      .U16(0)
      .U8(0)
      .U32(0)
      .U32(0)
      .U8(0)
      .Get();
}

class CharacterEvents : public testing::Test, public CCharacterFixture {
 protected:
  void SetUp() override {
    PythonHarnessInitialize();
    os::OverrideMonotonicCounter([] { return int64_t(500000); }, 1000);
    XJTimer_ResetForTest();
    CPythonNetworkStream::ResetRefreshTimeForTest();
    MakeWalkingMotions(100.0f);
    // The skill's motion plays the animation of the wait motion.
    CRaceData* race = nullptr;
    ASSERT_TRUE(races->GetRaceDataPointer(kPlayerRace, &race));
    const std::string wait = std::string(kFolder) + "m" + std::to_string(MOTION_MODE_GENERAL) + "_" +
                             std::to_string(MOTION_WAIT) + "_0.msa";
    ASSERT_NE(race->RegisterMotionData(MOTION_MODE_GENERAL, MOTION_SKILL, wait.c_str(), 100), nullptr);
    SetNetworkGameLayer(&layer);
    stream = std::make_unique<CPythonNetworkStream>();
    stream->SetRecvBufferSize(32 * 1024);
    stream->SetSendBufferSize(16 * 1024);
    game = script_recorder::MakeRecorder();
    stream->SetPhaseWindow(CPythonNetworkStream::PHASE_WINDOW_GAME, game);
    stream->EnterGamePhase();
    layer.ResetActors(kMainVID);
    stream->GetActorManager().ResetActors(kMainVID);
    stream->GetActorManager().SetLoader(&loader);

    player = std::make_unique<CPythonPlayer>();
    player->SetGameWindow(services.window);
    SetPlayerInput(&input);
    input.width = input.height = 600;
    // A skill that plays its motion, in the first slot.
    skills = std::make_unique<CPythonSkill>([this](uint32_t point) { return player->GetStatus(point); });
    files.Add("locale/test/skilldesc.txt",
              skilltest::Line(skilltest::DescFields(std::to_string(kSkill), "ACTIVE", "Slash")));
    ASSERT_TRUE(skills->RegisterSkillDesc("locale/test/SkillDesc.txt"));
    SSkillData* skill = nullptr;
    ASSERT_TRUE(skills->GetSkillData(kSkill, &skill));
    skill->strNeedSPFormula = "10";
    skill->dwFlag = SSkillData::SKILL_ATTRIBUTE_ATTACK_SKILL;

    Receive({fake_peer::CharacterAdd(kMainVID, CInstanceBase::TYPE_PC, kPlayerRace, 0, 0),
             fake_peer::CharacterDetails(kMainVID, "Hero")});
    main = manager->GetInstancePtr(kMainVID);
    ASSERT_NE(main, nullptr);
    ASSERT_EQ(main->GetActorInstance().GetEventHandler(), &CPythonPlayerEventHandler::GetSingleton())
        << "the actor manager gives the main character to the player, which installs its handler";
    player->SetSkill(kSlot, kSkill);
    player->SetSkillLevel(kSkill, 0, 1);
    player->SetStatus(CPythonPlayer::POINT_SP, 100);
    player->SetStatus(CPythonPlayer::POINT_HP, 100);
    services.clock.nowSec = 100.0f;
  }
  void TearDown() override {
    skills.reset();
    SetPlayerInput(nullptr);
    stream.reset();
    player.reset();
    Py_XDECREF(game);
    SetNetworkGameLayer(nullptr);
    os::RestoreSystemClocks();
    XJTimer_ResetForTest();
  }

  // The packets, read as the game phase reads them, then the actor manager's frame.
  void Receive(const std::vector<Bytes>& packets) {
    for (const Bytes& p : packets)
      ASSERT_TRUE(CNetworkStreamTestAccess::FeedReceived(*stream, p.data(), int(p.size())));
    for (int i = 0; i < 20; ++i) CNetworkStreamTestAccess::ProcessPackets(*stream);
    stream->GetActorManager().Update();
  }
  // Frames of the characters and the player until the seconds have passed.
  void Steps(float seconds, float step = 1.0f / 60.0f) {
    for (float t = 0.0f; t < seconds - 1e-4f; t += step) {
      Frame(step);
      services.clock.msec += static_cast<uint32_t>(step * 1000.0f + 0.5f);
      input.frameTime = step;
      player->Update();
    }
  }
  // The function numbers of the character-state packets the player sent.
  std::vector<int> States() const {
    std::vector<int> functions;
    const std::string name = "SendCharacterStatePacket(";
    for (const std::string& call : services.sender.GetCalls()) {
      if (call.rfind(name, 0) != 0) continue;
      // (x, y, rotation, function, argument)
      size_t at = 0;
      for (int comma = 0; comma < 3; ++comma) at = call.find(',', at) + 1;
      functions.push_back(std::stoi(call.substr(at)));
    }
    return functions;
  }
  size_t Count(int function) const {
    size_t n = 0;
    for (int f : States()) n += f == function ? 1 : 0;
    return n;
  }
  bool Called(const std::string& call) const {
    const std::vector<std::string>& calls = services.window->calls;
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }
  bool Walking() const { return main->GetActorInstance().IsMovingMotion(); }
  void Key(bool down) { player->SetSingleDIKKeyState(CPythonPlayer::DIK_UP, down); }

  class CReadyLoader : public INetworkActorLoader {
   public:
    bool PrepareRaceForScene(uint32_t, uint32_t, uint32_t, uint8_t, uint16_t, bool) override { return true; }
    void RequestBackgroundLoad(const std::string&, uint32_t) override {}
    bool IsInLoadPipeline(const std::string&) override { return false; }
  } loader;
  CRecordingGameLayer layer;
  playertest::SPlayerServices services;
  playertest::CTestInput input;
  std::unique_ptr<CPythonNetworkStream> stream;
  std::unique_ptr<CPythonPlayer> player;
  std::unique_ptr<CPythonSkill> skills;
  PyObject* game = nullptr;
  CInstanceBase* main = nullptr;
};

// Each report in turn, on one main character: the walk, its stop, the armour's change while the key is
// held, affects, a skill, and last the death.
TEST_F(CharacterEvents, EveryReportOfTheCharacterLayerReachesThePlayer) {
  constexpr int kWait = 0, kMove = 1;
  Vector3 stood;
  struct SCase {
    const char* label;
    std::function<void()> act;
    std::function<void()> check;
  };
  const SCase cases[] = {
      {"a walk's frames report its moves, at most every 300 ms",
       [&] {
         Key(true);
         Steps(0.5f);
       },
       [&] {
         EXPECT_TRUE(Walking());
         EXPECT_GE(Count(kMove), 2u);
       }},
      {"frames too short to move a unit each report the walk every 100 ms",
       [&] { Steps(0.35f, 1.0f / 240.0f); },
       [&] {
         EXPECT_TRUE(Walking());
         EXPECT_EQ(Count(kMove), 0u);
         EXPECT_GE(Count(kWait), 3u);
       }},
      {"letting go of the key reports the stop", [&] { Key(false); },
       [&] {
         ASSERT_FALSE(States().empty());
         EXPECT_EQ(States(), std::vector<int>(States().size(), kWait));
         EXPECT_FALSE(Walking());
       }},
      {"the armour's new shape stops a walk on a held key",
       [&] {
         Key(true);
         Steps(0.2f);
         ASSERT_TRUE(Walking());
         services.sender.ClearCalls();
         Receive({Update(kMainVID, 12345, 0)});
         ASSERT_EQ(main->GetArmorShapeValue(), 12345u);
         // The stop is told to the server: the wait motion that ends the walk and the player's stop.
         ASSERT_FALSE(States().empty());
         EXPECT_EQ(States(), std::vector<int>(States().size(), kWait));
         services.sender.ClearCalls();
         Steps(0.1f);
         stood = main->GetPixelPosition();
         Steps(0.5f);
       },
       [&] {
         EXPECT_FALSE(Walking());
         const Vector3 now = main->GetPixelPosition();
         EXPECT_EQ(now.x, stood.x);
         EXPECT_EQ(now.y, stood.y);
         // Told once, not again every frame the key stays down.
         EXPECT_TRUE(States().empty());
         Key(false);
       }},
      {"an affect the server sets", [&] { Receive({Update(kMainVID, 12345, uint64_t(1) << kAffect)}); },
       [&] { EXPECT_TRUE(Called("SetAffect(" + std::to_string(kAffect) + ")")); }},
      {"an affect the server takes away", [&] { Receive({Update(kMainVID, 12345, 0)}); },
       [&] { EXPECT_TRUE(Called("ResetAffect(" + std::to_string(kAffect) + ")")); }},
      {"a skill the player uses", [&] { player->ClickSkillSlot(kSlot); },
       [&] {
         ASSERT_EQ(States().size(), 1u);
         EXPECT_NE(States()[0] & 0x80, 0);
       }},
      {"the death clears the affects", [&] { Receive({PacketWriter().U8(14).U32(kMainVID).Get()}); },
       [&] {
         EXPECT_TRUE(main->IsDead());
         EXPECT_TRUE(Called("ClearAffects()"));
       }},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.label);
    services.sender.ClearCalls();
    services.window->calls.clear();
    c.act();
    c.check();
  }
}

}  // namespace character_events
