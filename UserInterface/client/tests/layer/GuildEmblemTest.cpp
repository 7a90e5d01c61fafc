// Guild marks and symbols the client downloads, drawn as the game draws them: the game as its executable
// builds it reads its packs as the start-up sets them (archives only), the mark server of the test sends a
// guild's mark and symbol, and the symbol becomes the texture of the guild's building and the mark is
// drawn beside a guild member's name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "UserInterface/GuildMarkManager.h"
#include "UserInterface/Locale.h"
#include "UserInterface/client/PythonApplication.h"
#include "UserInterface/client/PythonApplicationModule.h"
#include "UserInterface/client/Startup.h"
#include "UserInterface/network/GuildMarkTransfer.h"
#include "UserInterface/network/PythonNetworkStream.h"
#include "UserInterface/tests/ScriptRecorder.h"
#include "actor/RaceManager.h"
#include "character/PythonCharacterManager.h"
#include "character/PythonTextTailModule.h"
#include "core/Lzo.h"
#include "platform/bgfx/recording.h"
#include "render/GraphicImage.h"
#include "render/Renderer.h"
#include "render/UIRenderer.h"
#include "render/tests/ImageFiles.h"
#include "resource/PackWriter.h"
#include "resource/TivorPackManager.h"
#include "resource/tests/PackTestSupport.h"
#include "tests/fake_peer/FakePeer.h"
#include "tests/fake_peer/GameApplicationWorld.h"
#include "tests/fake_peer/GameServers.h"
#include "tests/python_harness/PythonHarness.h"

// Named: the test sources are compiled together, and the other files' helpers share these names.
namespace guild_emblem {

using character_test::CCharacterFixture;
using fake_peer::Bytes;
using fake_peer::CharacterAdd;
using fake_peer::CharacterDetails;
using fake_peer::NameField;
using fake_peer::PacketWriter;

constexpr uint32_t kGuild = 5;  // the sample world's guild, whose mark is a red square on blue
constexpr uint32_t kBuildingRace = 14200;
constexpr uint32_t kMainVID = 500, kBuildingVID = 600, kMemberVID = 601;

Bytes AreaList(uint32_t guild) {
  return PacketWriter().U8(130).U16(3 + 24).U32(1).U32(1000).U32(1000).U32(50).U32(50).U32(guild).Get();
}

class DownloadedGuildEmblems : public testing::Test, public CCharacterFixture {
 protected:
  void SetUp() override {
    PythonHarnessInitialize();
    initapp();
    inittextTail();
    fake_peer::UseTestKeys();
    packtest::SetTestPackKeys();
    CPythonNetworkStream::ResetMarkDownloadTimeForTest();
    // The guild building: the test race's body, whose shape takes another texture in place of its own.
    files.Add(std::string(kFolder) + "building.msm",
              "Group ShapeData\n{\n PathName \"" + std::string(kFolder) +
                  "\"\n ShapeDataCount 1\n Group ShapeData00\n {\n  ShapeIndex 0\n  Model \"body.gr2\"\n"
                  "  Local_SourceSkin \"character.png\"\n  Local_TargetSkin \"character.png\"\n }\n}\n");
    world = std::make_unique<fake_peer::CGameApplicationWorld>(*this);
    ASSERT_TRUE(world->IsReady());
    ShareRace(kBuildingRace, CRaceManager::InstancePtr());
    CRaceData* building = nullptr;
    ASSERT_TRUE(CRaceManager::Instance().GetRaceDataPointer(kBuildingRace, &building));
    ASSERT_TRUE(building->LoadRaceData((std::string(kFolder) + "building.msm").c_str()));

    // From here on the game reads what the start-up gives it: its archives, which hold the races and the
    // map, and nothing else from disk.
    for (const std::string& name : PackArchiveNames()) {
      CQuorvanPackWriter writer;
      ASSERT_TRUE(writer.AddBytes(name + ".txt", packtest::Bytes(name), EPackCompression::Store));
      if (name == "root") {
        for (const auto& [path, bytes] : files.files)
          ASSERT_TRUE(writer.AddBytes(path, packtest::Bytes(bytes), EPackCompression::Store)) << path;
      }
      packtest::WriteFile("pack/" + name + ".qvp", packtest::BuildArchive(writer));
    }
    packs = std::make_unique<CTivorPackManager>();
    ASSERT_TRUE(InitializePacks("pack"));

    server.markLoginValue1 = server.markLoginValue2 = 0;
    server.symbols[kGuild] = render_test::EncodeImage("jpg", 64, 128, {}, 0xFF00FF00u);
    ASSERT_TRUE(markServer.Listen());
    world->Stream().SetMarkServer("127.0.0.1", markServer.GetPort());
    game = script_recorder::MakeRecorder();
    world->OpenGameWindow(game);
  }
  void TearDown() override {
    world.reset();
    Py_XDECREF(game);
    packs.reset();
    SetGuildSymbolPath("10");
    ResetAppModuleForTest();
  }

  void Receive(const std::vector<Bytes>& packets) {
    ASSERT_TRUE(world->DeliverAll(packets));
    world->FramesUntilRead(20, 200);
  }
  // Frames of the game, the mark server answering between them, until `done`. The program clock moves a
  // millisecond a frame, so that a wait for the loader threads or the mark server, however long on a busy
  // machine, stays short of the game server's silence limit.
  bool FramesUntil(const std::function<bool()>& done) {
    return fake_peer::PumpUntil(
        [&] {
          markServer.Step();
          world->Frame(1);
        },
        done);
  }
  CGuildMarkDownloader& Downloader() { return CGuildMarkDownloader::Instance(); }
  CInstanceBase* Character(uint32_t vid) { return CPythonCharacterManager::Instance().GetInstancePtr(vid); }

  // The marks are fetched as at the character selection, then the session enters the game.
  void EnterTheGame() {
    world->Stream().StartMarkDownload();
    ASSERT_TRUE(FramesUntil([&] {
      return markServer.GetLog().size() >= 2 && Downloader().GetState() == CGuildMarkDownloader::STATE_OFFLINE;
    })) << ::testing::PrintToString(markServer.GetLog());
    world->NewSession();
    ASSERT_TRUE(world->Connect());
    world->Stream().EnterLoadingPhase();
    const Bytes main = fake_peer::MainCharacter(kMainVID, 1000, 1000);
    PacketWriter points;
    points.U8(16);
    for (int i = 0; i < 255; ++i) points.U32(0).U32(0);
    Receive({main, points.Get(), Bytes{253, 5}});
    ASSERT_EQ(world->Stream().GetPhaseName(), "Game");
    Receive({CharacterAdd(kMainVID, CInstanceBase::TYPE_PC, kPlayerRace, 1000, 1000),
             CharacterDetails(kMainVID, "Aldren")});
    ASSERT_TRUE(FramesUntil([&] { return Character(kMainVID) != nullptr; }));
  }

  PyObject* game = nullptr;
  // The block compressor the start-up makes before the game.
  CLZO lzo;
  std::unique_ptr<fake_peer::CGameApplicationWorld> world;
  std::unique_ptr<CTivorPackManager> packs;
  fake_peer::SServerWorld server = fake_peer::SServerWorld::MakeSample(0);
  fake_peer::CMarkServer markServer{server};
};

// The symbol a guild area brings becomes the texture of the guild's building, in the folder the scripts
// name, whatever capitals they name it with.
TEST_F(DownloadedGuildEmblems, ASymbolBecomesTheBuildingsTexture) {
  ASSERT_TRUE(RunPythonTestText("import app\napp.SetGuildSymbolPath('Lanterns')\n", "symbols.py"));
  EnterTheGame();
  Receive({AreaList(kGuild)});
  // The task ends once the symbol has come.
  ASSERT_TRUE(FramesUntil([&] {
    const std::vector<std::string>& served = markServer.GetLog();
    return std::find(served.begin(), served.end(), "symbol 5") != served.end() &&
           Downloader().GetState() == CGuildMarkDownloader::STATE_OFFLINE;
  }));
  const std::string symbol = "mark/lanterns/005.jpg";
  ASSERT_TRUE(std::filesystem::exists(symbol));

  // The guild's hall comes with its guild in its details, as a character of the world does.
  Receive({CharacterAdd(kBuildingVID, CInstanceBase::TYPE_NPC, kBuildingRace, 1200, 1000),
           CharacterDetails(kBuildingVID, "Hall", kGuild)});
  // It stands in the world once its race is loaded.
  ASSERT_TRUE(FramesUntil([&] { return Character(kBuildingVID) != nullptr; }));
  CInstanceBase* building = Character(kBuildingVID);
  const CGraphicImage* texture = building->GetActorInstance()
                                     .GetLODController(0)
                                     ->GetModelIntance()
                                     ->GetMaterialPalette()
                                     .GetMaterialRef(0)
                                     .GetImagePointer(0);
  CGraphicImage* downloaded = GetResourceAsImage(symbol.c_str());
  ASSERT_NE(downloaded, nullptr);
  EXPECT_EQ(texture, downloaded);
  EXPECT_EQ(downloaded->GetState(), CResource::STATE_EXIST);
  EXPECT_EQ(downloaded->GetWidth(), 64);
  EXPECT_EQ(downloaded->GetHeight(), 128);
}

// The guild's mark, fetched at the character selection, is drawn beside a member's guild name.
TEST_F(DownloadedGuildEmblems, AMarkIsDrawnBesideAMembersName) {
  EnterTheGame();
  const std::string markFile = "mark/_0.tga";
  ASSERT_TRUE(std::filesystem::exists(markFile));
  EXPECT_EQ(CGuildMarkManager::Instance().GetMarkID(kGuild), 0u);

  Receive({CharacterAdd(kMemberVID, CInstanceBase::TYPE_PC, kPlayerRace, 1100, 1000),
           CharacterDetails(kMemberVID, "Brisa", kGuild)});
  ASSERT_TRUE(FramesUntil([&] { return Character(kMemberVID) != nullptr; }));
  CGraphicImage* mark = GetResourceAsImage(markFile.c_str());
  ASSERT_NE(mark, nullptr);

  // The tails are drawn on the game's own device, in a frame of their own.
  bgfx::recording::clearFrames();
  quorvan::bgfx_ui::BeginFrame(320, 240, false, 0);
  ASSERT_TRUE(RunPythonTestText("import textTail\ntextTail.ShowCharacterTextTail(" + std::to_string(kMemberVID) +
                                    ")\ntextTail.UpdateShowingTextTail()\ntextTail.Render()\n",
                                "tails.py"));
  quorvan::bgfx_ui::EndFrame();
  ASSERT_EQ(mark->GetState(), CResource::STATE_EXIST);
  ASSERT_NE(mark->GetTexturePointer(), nullptr);
  const quorvan::bgfx_ui::TextureSlot& slot = mark->GetTexturePointer()->GetUITexture();
  ASSERT_TRUE(slot);
  const bgfx::TextureHandle handle = slot->GetHandle();
  int drawn = 0;
  for (const auto* draw : bgfx::recording::lastFrame().drawsOf(quorvan::bgfx_ui::VIEW_UI))
    for (const auto& binding : draw->bindings) drawn += binding.texture.idx == handle.idx;
  EXPECT_EQ(drawn, 1) << "the mark, once";
  // The mark as the server drew it: its first cell at the picture's bottom left, red inside blue.
  const std::vector<uint8_t> texels = bgfx::recording::textureData(handle);
  ASSERT_EQ(texels.size(), size_t{512} * 512 * 4);
  const auto redOrBlue = [&](int x, int y) {
    const uint8_t* texel = texels.data() + (size_t(y) * 512 + size_t(x)) * 4;
    return std::max(texel[0], texel[2]);
  };
  EXPECT_EQ(redOrBlue(8, 506), 220) << "the red inside";
  EXPECT_EQ(redOrBlue(1, 501), 200) << "the blue edge";
}

}  // namespace guild_emblem
