// A map that does not load where the server puts the main character, through the game as its executable
// builds it: an atlas entry naming a folder the installation does not have, and a map whose settings give
// it no cell. The player is told, the game goes on, and the client goes back to the character selection
// the game's own way; a server that never takes it there ends the connection with the reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "UserInterface/QuitMessage.h"
#include "UserInterface/background/PythonBackground.h"
#include "UserInterface/client/PythonApplication.h"
#include "UserInterface/network/PythonNetworkStream.h"
#include "UserInterface/tests/ScriptRecorder.h"
#include "character/tests/CharacterTestSupport.h"
#include "tests/fake_peer/FakePeer.h"
#include "tests/fake_peer/GameApplicationWorld.h"
#include "tests/python_harness/PythonHarness.h"
#include "tools/mapwriter/MapWriter.h"

using fake_peer::Bytes;

// Named: the test sources are compiled together, and the other files' helpers share these names.
namespace map_load_failure {

using character_test::CCharacterFixture;
using script_recorder::Calls;

constexpr int32_t kCell = 25600;
constexpr uint32_t kMainVID = 500;

bool Has(const std::vector<std::string>& calls, const std::string& call) {
  return std::find(calls.begin(), calls.end(), call) != calls.end();
}

class MapLoadFailure : public testing::Test, public CCharacterFixture {
 protected:
  void SetUp() override {
    PythonHarnessInitialize();
    // Beside the field: an entry whose folder is missing, and a whole map whose settings give it no size.
    mapwriter::SMapDescription broken;
    broken.name = "broken";
    broken.sizeX = broken.sizeY = 2;
    broken.writeAtlas = false;
    broken.textureSetName = "broken.txt";
    mapwriter::SGroundTexture grass;
    grass.file = "d:/drel work/terrainmaps/test/grass.tga";
    broken.textures = {grass};
    mapwriter::FileMap brokenFiles;
    mapwriter::WriteMapFiles(broken, brokenFiles);
    for (const auto& [path, bytes] : brokenFiles) files.Add(path, bytes);
    files.Add("broken/setting.txt",
              "ScriptType MapSetting\nViewRadius 128\nCellScale 1\nHeightScale 1\nMapSize 0 0\n"
              "TextureSet broken.txt\n");
    world = std::make_unique<fake_peer::CGameApplicationWorld>(
        *this, 1000000, "nowhere\t102400\t0\t2\t2\nbroken\t204800\t0\t2\t2\n");
    ASSERT_TRUE(world->IsReady());
    CPythonNetworkStream& stream = world->Stream();
    stream.SetRecvBufferSize(128 * 1024);
    stream.SetSendBufferSize(64 * 1024);
    handler = script_recorder::MakeRecorder();
    login = script_recorder::MakeRecorder();
    stream.SetHandler(handler);
    stream.SetPhaseWindow(CPythonNetworkStream::PHASE_WINDOW_LOGIN, login);
    ClearQuitMessage();
  }
  void TearDown() override {
    world.reset();
    Py_XDECREF(handler);
    Py_XDECREF(login);
    ClearQuitMessage();
  }

  void Receive(const Bytes& bytes) {
    ASSERT_TRUE(world->Deliver(bytes));
    world->FramesUntilRead(20, 200);
  }
  // The loading phase of a new session, and the main character at a global place.
  void EnterAt(int32_t x, int32_t y) {
    world->NewSession();
    ASSERT_TRUE(world->Connect());
    world->Stream().EnterLoadingPhase();
    for (PyObject* o : {handler, login}) PyObject_SetAttrString(o, "calls", PyList_New(0));
    Bytes main(151, 0);
    main[0] = 15;
    std::memcpy(main.data() + 1, &kMainVID, 4);
    std::memcpy(main.data() + 138, &x, 4);
    std::memcpy(main.data() + 142, &y, 4);
    Receive(main);
    // What the packet's handler queued leaves in the next frame.
    world->Frame(20);
  }
  // The client's packets since the last call, by header; chat lines by their text. Only what a loading
  // client sends is told apart: the enter-game packet, the client report, pings' answers and chat.
  std::vector<std::string> Sent() {
    const Bytes sent = world->TakeSent();
    std::vector<std::string> out;
    for (size_t at = 0; at < sent.size();) {
      const uint8_t header = sent[at];
      if (header == 3 && at + 3 <= sent.size()) {
        const size_t size = sent[at + 1] | (sent[at + 2] << 8);
        if (size < 5 || at + size > sent.size()) break;
        const char* text = reinterpret_cast<const char*>(sent.data() + at + 4);
        out.push_back(std::string(text, strnlen(text, size - 4)));
        at += size;
        continue;
      }
      const size_t size = header == 241 ? 67 : (header == 10 || header == 254) ? 1 : 0;
      if (size == 0) {
        out.push_back("unknown " + std::to_string(header));
        break;
      }
      out.push_back(std::to_string(header));
      at += size;
    }
    return out;
  }

  std::unique_ptr<fake_peer::CGameApplicationWorld> world;
  PyObject* handler = nullptr;
  PyObject* login = nullptr;
};

struct SCase {
  const char* name;
  int32_t x;
  const char* map;
};
const SCase kCases[] = {
    {"an atlas entry naming a missing folder", 102400 + kCell, "nowhere"},
    {"settings that leave the map no cell", 204800 + kCell, "broken"},
};

TEST_F(MapLoadFailure, ThePlayerIsToldAndTakenBackToTheSelection) {
  for (const SCase& c : kCases) {
    SCOPED_TRACE(c.name);
    EnterAt(c.x, kCell);
    CPythonNetworkStream& stream = world->Stream();
    EXPECT_FALSE(IsQuitMessagePosted());
    EXPECT_TRUE(stream.IsOnline());
    EXPECT_TRUE(Has(Calls(handler), "OnMapLoadFailure('" + std::string(c.map) + "',)"))
        << Calls(handler).size();
    EXPECT_FALSE(CPythonBackground::Instance().IsMapLoaded());
    // The server leaves the loading only for the game: the enter-game packet goes once, the way back to the
    // selection after it; the scripts' own word that the world is loaded changes nothing.
    std::vector<std::string> sent = Sent();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "10"), 1);
    const auto back = std::find(sent.begin(), sent.end(), "/phase_select");
    ASSERT_NE(back, sent.end()) << testing::PrintToString(sent);
    EXPECT_LT(std::find(sent.begin(), sent.end(), "10"), back);
    EXPECT_TRUE(stream.SendEnterGamePacket());
    stream.StartGame();
    for (int i = 0; i < 3; ++i) world->Frame(100);
    sent = Sent();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "10"), 0);
    EXPECT_FALSE(Has(Calls(handler), "SetGamePhase()"));

    // The server takes the character into the game, then back to the selection.
    Receive(Bytes{253, 5});
    EXPECT_EQ(stream.GetPhaseName(), "Game");
    Receive(Bytes{253, 3});
    EXPECT_EQ(stream.GetPhaseName(), "Select");
    EXPECT_TRUE(Has(Calls(handler), "SetSelectEmpirePhase()") ||
                Has(Calls(handler), "SetSelectCharacterPhase()"));
    // The selection waits on the player again; nothing is owed.
    for (int i = 0; i < 60; ++i) world->Frame(1000);
    EXPECT_TRUE(stream.IsOnline());
    EXPECT_FALSE(IsQuitMessagePosted());

    // The field still loads where the next character stands.
    EnterAt(fake_peer::CGameApplicationWorld::kFieldCentre, fake_peer::CGameApplicationWorld::kFieldCentre);
    EXPECT_TRUE(CPythonBackground::Instance().IsMapLoaded());
    EXPECT_EQ(CPythonBackground::Instance().GetCurrentMapName(), "field");
  }
}

// A server that never takes the player back ends the connection once the answer time-out has passed, and
// the login window says the server did not answer.
TEST_F(MapLoadFailure, AServerThatDoesNotTakeThePlayerBackEndsTheConnection) {
  EnterAt(kCases[0].x, kCell);
  CPythonNetworkStream& stream = world->Stream();
  ASSERT_TRUE(stream.IsOnline());
  // It answers the enter-game packet and pings, but never leaves the game.
  Receive(Bytes{253, 5});
  for (int i = 0; i < 14; ++i) {
    world->Frame(1000);
    Receive(Bytes{44});
  }
  EXPECT_TRUE(stream.IsOnline());
  world->Frame(1000);
  EXPECT_FALSE(stream.IsOnline());
  EXPECT_TRUE(Has(Calls(login), "OnLoginFailure('TIMEOUT',)"));
  EXPECT_TRUE(Has(Calls(handler), "SetLoginPhase()"));
  EXPECT_FALSE(IsQuitMessagePosted());
}

}  // namespace map_load_failure
