// The texts the game draws over its world, through the game as its executable builds it: the numbers a
// fight's blows raise over two fighters, and the names over them and over a bystander walking behind them,
// frame after frame of a held attack. No number's picture crosses another number's, nor the glyphs of a
// name or a chat line over a head, as the frame is drawn. And the chat's word of a file found missing in a
// fight.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "UserInterface/client/PythonApplication.h"
#include "UserInterface/client/tests/ShellTestSupport.h"
#include "UserInterface/client/tests/UiDraws.h"
#include "UserInterface/network/PythonNetworkStream.h"
#include "UserInterface/tests/ScriptRecorder.h"
#include "character/PythonCharacterManager.h"
#include "character/PythonCharacterManagerModule.h"
#include "character/tests/CharacterTestSupport.h"
#include "effect/EffectData.h"
#include "effect/EffectInstance.h"
#include "effect/EffectManager.h"
#include "features/PythonChat.h"
#include "effect/ParticleInstance.h"
#include "effect/ParticleSystemData.h"
#include "effect/ParticleSystemInstance.h"
#include "effect/tests/ParticleFixtures.h"
#include "platform/bgfx/recording.h"
#include "render/Renderer.h"
#include "resource/GameFileDamage.h"
#include "tests/fake_peer/FakePeer.h"
#include "tests/fake_peer/GameApplicationWorld.h"
#include "tests/RecordingMessageBoxes.h"
#include "tests/python_harness/PythonHarness.h"
#include "ui/FontTexture.h"
#include "ui/tests/TextFiles.h"

// Named: the test sources are compiled together, and the other files' helpers share these names.
namespace world_texts {

using character_test::CCharacterFixture;
using fake_peer::Bytes;
using fake_peer::CharacterAdd;
using fake_peer::CharacterDetails;
using fake_peer::PacketWriter;

constexpr uint32_t kMainVID = 500, kWolfVID = 7, kBystanderVID = 9;
constexpr int32_t kWidth = 320, kHeight = 240;

struct SRect {
  float left, top, right, bottom;
  bool Crosses(const SRect& o) const {
    return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
  }
};

std::string Describe(const SRect& r) {
  return "[" + std::to_string(int(r.left)) + ", " + std::to_string(int(r.right)) + "] x [" +
         std::to_string(int(r.top)) + ", " + std::to_string(int(r.bottom)) + "]";
}

// Every glyph the interface drew in the frame, as the boxes of its triangles in window pixels.
std::vector<SRect> GlyphBoxes(const bgfx::recording::Frame& frame) {
  std::vector<SRect> boxes;
  for (const shelltest::SUiPrimitive& primitive : shelltest::UiPrimitives(frame)) {
    SRect box{1e9f, 1e9f, -1e9f, -1e9f};
    for (size_t k = 0; k < primitive.corners; ++k) {
      const float x = (primitive.x[k] + 1.0f) * kWidth / 2.0f, y = (1.0f - primitive.y[k]) * kHeight / 2.0f;
      box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x), std::max(box.bottom, y)};
    }
    if (box.right > box.left && box.bottom > box.top) boxes.push_back(box);
  }
  return boxes;
}

class WorldTexts : public testing::Test, public CCharacterFixture {
 protected:
  void SetUp() override {
    PythonHarnessInitialize();
    // The names are set in the interface's font, which the packs carry.
    const std::vector<uint8_t> font = ui_test::ReadDiskFile(ui_test::kDejaVuSans);
    if (font.empty()) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    files.Add(kRegularFontFile, std::string(font.begin(), font.end()));
    for (const auto& [name, lift] :
         {std::pair<const char*, int>{"target", 190}, {"damage", 105}, {"miss", 105}})
      files.Add(std::string(kDigits) + name + ".mse", RisingDigit(lift));
    world = std::make_unique<fake_peer::CGameApplicationWorld>(*this);
    ASSERT_TRUE(world->IsReady());
    // The numbers as the sample's start script registers them.
    initchrmgr();
    ASSERT_TRUE(RunPythonTestText(
        std::string("import chrmgr\n"
                    "d = '") +
            kDigits +
            "'\n"
            "chrmgr.RegisterCacheEffect(chrmgr.EFFECT_DAMAGE_TARGET, '', d + 'target.mse')\n"
            "chrmgr.RegisterCacheEffect(chrmgr.EFFECT_DAMAGE_SELFDAMAGE, '', d + 'damage.mse')\n"
            "chrmgr.RegisterCacheEffect(chrmgr.EFFECT_DAMAGE_SELFDAMAGE2, '', d + 'damage.mse')\n"
            "chrmgr.RegisterCacheEffect(chrmgr.EFFECT_DAMAGE_MISS, '', d + 'miss.mse')\n"
            "chrmgr.RegisterCacheEffect(chrmgr.EFFECT_DAMAGE_TARGETMISS, '', d + 'miss.mse')\n",
        "numbers.py"));
    for (const char* name : {"target", "damage", "miss"}) {
      CEffectData* data = nullptr;
      ASSERT_TRUE(CEffectManager::Instance().GetEffectData(
          GetEffectNameCRC((std::string(kDigits) + name + ".mse").c_str()), &data));
      numberData.push_back(data);
    }
    game = script_recorder::MakeRecorder();
    world->OpenGameWindow(game);
  }
  void TearDown() override {
    world.reset();
    Py_XDECREF(game);
  }

  void Receive(const std::vector<Bytes>& packets) {
    ASSERT_TRUE(world->DeliverAll(packets));
    world->FramesUntilRead(17, 200);
  }
  // The main character entered at (1000, 1000) through the loading phase.
  void Enter() {
    world->NewSession();
    ASSERT_TRUE(world->Connect());
    world->Stream().EnterLoadingPhase();
    PacketWriter points;
    points.U8(16);
    for (int i = 0; i < 255; ++i) points.U32(0).U32(0);
    Receive({fake_peer::MainCharacter(kMainVID, 1000, 1000), points.Get(), Bytes{253, 5}});
    ASSERT_EQ(world->Stream().GetPhaseName(), "Game");
  }

  // The pictures of the numbers in the air, each number's digits together, in window pixels as the frame
  // drew them: its particles' quads through the world view's camera. A number's digits are made in one
  // frame, 30 units apart along the camera's left.
  std::vector<SRect> NumberBoxes(const bgfx::recording::Frame& frame) {
    CEffectManager& effects = CEffectManager::Instance();
    // The digits made since the last frame, grouped into their numbers.
    const size_t before = numbers.size();
    for (uint32_t index = nextIndex; index < effects.GetNextIndex(); ++index) {
      CEffectInstance* effect = effects.GetInstance(index);
      if (!effect ||
          std::find(numberData.begin(), numberData.end(), effect->GetEffectData()) == numberData.end())
        continue;
      const Matrix4& m = effect->GetWorldMatrix();
      const Vector3 at{m.m[3][0], m.m[3][1], m.m[3][2]};
      bool joined = false;
      if (numbers.size() > before && numbers.back().made == index - 1) {
        const Vector3 step = at - numbers.back().last;
        joined = std::fabs(Vector3LengthSq(step) - 900.0f) < 0.5f && std::fabs(step.z) < 0.01f;
      }
      if (!joined) numbers.push_back({});
      numbers.back().digits.push_back(index);
      numbers.back().made = index;
      numbers.back().last = at;
    }
    nextIndex = effects.GetNextIndex();

    const bgfx::recording::View* view = frame.findView(quorvan::bgfx_ui::VIEW_WORLD);
    std::vector<SRect> boxes;
    if (!view) return boxes;
    Matrix4 viewMatrix, projection;
    std::memcpy(&viewMatrix, view->view, sizeof viewMatrix);
    std::memcpy(&projection, view->proj, sizeof projection);
    const Matrix4 camera = Matrix4Multiply(viewMatrix, projection);
    for (const SNumber& number : numbers) {
      SRect box{1e9f, 1e9f, -1e9f, -1e9f};
      for (uint32_t index : number.digits) {
        CEffectInstance* effect = effects.GetInstance(index);
        if (!effect || !effect->IsAlive()) continue;
        for (size_t i = 0; i < effect->GetParticleSystemCount(); ++i) {
          const CParticleSystemInstance* system = effect->GetParticleSystem(i);
          for (size_t f = 0; f < system->GetTextureCount(); ++f) {
            for (CParticleInstance* particle : system->GetParticles(f)) {
              particle->BuildCorners(nullptr, particle->m_position, 0.0f);
              for (int k = 0; k < 4; ++k) {
                const Vector3 p = Vector3TransformCoord(particle->GetCorners()[k].position, camera);
                const float x = (p.x + 1.0f) * kWidth / 2.0f, y = (1.0f - p.y) * kHeight / 2.0f;
                box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x),
                       std::max(box.bottom, y)};
              }
            }
          }
        }
      }
      if (box.right > box.left) boxes.push_back(box);
    }
    return boxes;
  }

  static constexpr const char* kDigits = "d:/drel work/effect/affect/damagevalue/test_";
  std::unique_ptr<fake_peer::CGameApplicationWorld> world;
  PyObject* game = nullptr;
  std::vector<const CEffectData*> numberData;
  struct SNumber {
    std::vector<uint32_t> digits;
    uint32_t made = 0;
    Vector3 last;
  };
  std::vector<SNumber> numbers;
  uint32_t nextIndex = 0;
};

// The player holds the attack key beside the wolf, which stands a step beyond it as the camera looks: its
// blows give the wolf 25 (the wolf dodges every third) and the wolf's bites give it 7, while a bystander
// stands or walks behind them, where their numbers rise, and says a line now and then. In every frame
// drawn, no number crosses another, nor a glyph of the names and the chat line; and every blow's number
// shows.
TEST_F(WorldTexts, NumbersOfTwoFightersKeepClearOfEachOtherAndOfTheNames) {
  struct SCase {
    const char* label;
    // The bystander's walk to and fro behind the fighters: the ends (server x) and the time a leg takes.
    uint32_t from, to, legMs;
    bool talks;
  };
  const SCase cases[] = {
      {"a bystander standing behind them", 1000, 1000, 0, false},
      {"a bystander walking to and fro behind them", 900, 1100, 1500, false},
      {"a bystander hurrying across behind them, talking", 600, 1400, 700, true},
  };
  monsters.monsters[kMonsterRace].name = "Wolf";
  CPythonCharacterManager& characters = CPythonCharacterManager::Instance();
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.label);
    Enter();
    Receive({CharacterAdd(kMainVID, CInstanceBase::TYPE_PC, kPlayerRace, 1000, 1000),
             CharacterDetails(kMainVID, "Aldren"),
             CharacterAdd(kWolfVID, CInstanceBase::TYPE_ENEMY, kMonsterRace, 1010, 910),
             CharacterAdd(kBystanderVID, CInstanceBase::TYPE_NPC, kPlayerRace, c.from, 400),
             CharacterDetails(kBystanderVID, "Wanderer")});
    // Each stands in the world once its race is loaded.
    ASSERT_TRUE(fake_peer::PumpUntil([&] { world->Frame(17); },
                                     [&] {
                                       return characters.GetMainInstancePtr() &&
                                              characters.GetInstancePtr(kWolfVID) &&
                                              characters.GetInstancePtr(kBystanderVID);
                                     }));
    // The wolf is the player's target.
    Receive({PacketWriter().U8(63).U32(kWolfVID).U8(100).Get()});
    // The camera looks down on them from behind the main character, as close as a number stands as tall as
    // a name in the window (as the sample's camera shows them in the sample's window).
    ASSERT_TRUE(RunPythonTestText("import app\napp.SetCamera(900.0, 20.0, 0.0, 100.0)\n", "camera.py"));
    for (int i = 0; i < 10; ++i) world->Frame(17);
    numbers.clear();
    nextIndex = CEffectManager::Instance().GetNextIndex();

    const auto damage = [](uint32_t vid, uint8_t flags, uint32_t amount) {
      return PacketWriter().U8(135).U32(vid).U8(flags).U32(amount).Get();
    };
    int blows = 0, framesWithNames = 0, crossings = 0;
    std::string first;
    for (int frame = 0; frame < 480; ++frame) {
      Bytes packets;
      const auto add = [&](const Bytes& p) { packets.insert(packets.end(), p.begin(), p.end()); };
      if (frame < 360 && frame % 24 == 0) {
        constexpr uint8_t kNormal = 1, kDodged = 4;
        add(damage(kWolfVID, frame % 72 == 48 ? kDodged : kNormal, 25));
        ++blows;
      }
      if (frame < 360 && frame % 41 == 5) {
        add(damage(kMainVID, 1, 7));
        ++blows;
      }
      const int legFrames = int(c.legMs / 17);
      if (c.legMs && frame % legFrames == 0) {
        const uint32_t x = (frame / legFrames) % 2 ? c.from : c.to;
        add(PacketWriter()
                .U8(3)
                .U8(1)
                .U8(0)
                .U8(18)
                .U32(kBystanderVID)
                .U32(x)
                .U32(400)
                .U32(uint32_t(world->NowMs()))
                .U32(c.legMs)
                .Get());
      }
      if (c.talks && frame % 100 == 30) {
        const std::string line = "Wanderer : fine weather";
        add(PacketWriter()
                .U8(4)
                .U16(uint16_t(9 + line.size()))
                .U8(0)
                .U32(kBystanderVID)
                .U8(0)
                .Raw(line.data(), line.size())
                .Get());
      }
      if (!packets.empty()) {
        ASSERT_TRUE(world->Deliver(packets));
      }
      world->Frame(17);
      ASSERT_FALSE(bgfx::recording::frames().empty());
      const bgfx::recording::Frame& drawn = bgfx::recording::frames().back();
      const std::vector<SRect> glyphs = GlyphBoxes(drawn);
      const std::vector<SRect> boxes = NumberBoxes(drawn);
      framesWithNames += !glyphs.empty();
      const auto crossed = [&](const std::string& what) {
        if (!crossings++) first = "frame " + std::to_string(frame) + ": " + what;
      };
      for (size_t i = 0; i < boxes.size(); ++i) {
        for (size_t j = i + 1; j < boxes.size(); ++j)
          if (boxes[i].Crosses(boxes[j]))
            crossed("numbers " + Describe(boxes[i]) + " and " + Describe(boxes[j]));
        for (const SRect& glyph : glyphs)
          if (boxes[i].Crosses(glyph))
            crossed("number " + Describe(boxes[i]) + " and glyph " + Describe(glyph));
      }
    }
    EXPECT_EQ(crossings, 0) << first;
    EXPECT_EQ(framesWithNames, 480) << "the names were drawn";
    EXPECT_EQ(int(numbers.size()), blows) << "every blow's number showed";
  }
}

// The digits' pictures of the damage numbers are not in the installation: the game reads them only once a
// blow raises a number, in the middle of a fight. Found missing there, they are told in the chat, and the
// game goes on: frames drawn, the server's packets read (its blows, its pings answered at the next update
// step); no box holds the frame loop.
TEST_F(WorldTexts, AFileFoundMissingInAFightIsToldInTheChatAndTheGameGoesOn) {
  qv_test::CRecordingMessageBoxes boxes;
  CPythonChat& chat = CPythonChat::Instance();
  // What the tests before this one met, and said.
  ForgetDamagedGameFilesForTest();
  chat.ClearAll();
  Enter();
  Receive({CharacterAdd(kMainVID, CInstanceBase::TYPE_PC, kPlayerRace, 1000, 1000),
           CharacterDetails(kMainVID, "Aldren"),
           CharacterAdd(kWolfVID, CInstanceBase::TYPE_ENEMY, kMonsterRace, 1010, 910)});
  CPythonCharacterManager& characters = CPythonCharacterManager::Instance();
  ASSERT_TRUE(fake_peer::PumpUntil([&] { world->Frame(17); }, [&] {
    return characters.GetMainInstancePtr() && characters.GetInstancePtr(kWolfVID);
  }));
  Receive({PacketWriter().U8(63).U32(kWolfVID).U8(100).Get()});
  const auto told = [&chat] {
    std::vector<std::string> lines;
    for (const CPythonChat::SChatLine* line : chat.GetStore())
      if (line->type == CPythonChat::CHAT_TYPE_INFO &&
          line->text->GetText().find("damagevalue/target_") != std::string::npos)
        lines.push_back(line->text->GetText());
    return lines;
  };
  ASSERT_TRUE(told().empty()) << "no number has risen yet";

  // The blows, a frame after another, and a ping now and then, answered as the connection is serviced
  // again: at the next update step.
  const uint32_t framesBefore = bgfx::recording::frames().empty() ? 0 : bgfx::recording::frames().back().number;
  int pings = 0, answers = 0;
  for (int frame = 0; frame < 120; ++frame) {
    if (frame % 30 == 0) {
      ASSERT_TRUE(world->Deliver(PacketWriter().U8(135).U32(kWolfVID).U8(1).U32(25).Get()));
    }
    if (frame % 30 == 15) {
      world->TakeSent();
      ASSERT_TRUE(world->Deliver(Bytes{44}));
      ++pings;
    }
    world->Frame(17);
    if (frame % 30 == 16) answers += world->TakeSent() == Bytes{254};
  }
  EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Boxes()[0].text;
  EXPECT_EQ(answers, pings) << "every ping answered at the next update step";
  ASSERT_FALSE(bgfx::recording::frames().empty());
  EXPECT_EQ(bgfx::recording::frames().back().number - framesBefore, 120u) << "a frame drawn every pass";

  // The pictures come in from the loader threads, and each is told as the frame loop finds it missing.
  const char* const digits[] = {"damagevalue/target_2.dds", "damagevalue/target_5.dds"};
  const auto named = [&](const char* digit) {
    int times = 0;
    for (const std::string& line : told()) times += line.find(digit) != std::string::npos;
    return times;
  };
  ASSERT_TRUE(fake_peer::PumpUntil([&] { world->Frame(17); }, [&] { return named(digits[0]) && named(digits[1]); }))
      << "the chat says which pictures are missing";
  for (int frame = 0; frame < 60; ++frame) world->Frame(17);
  const std::vector<std::string> lines = told();
  EXPECT_NE(lines[0].find("missing or damaged"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("Update the game to repair"), std::string::npos) << lines[0];
  // Each told once, however many numbers rise.
  for (const char* digit : digits) EXPECT_EQ(named(digit), 1) << digit;
  EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Boxes()[0].text;
}

}  // namespace world_texts
