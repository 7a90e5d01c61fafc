// A map that does not load where the server puts the main character, through the game as its executable
// builds it: an atlas entry naming a folder the installation does not have, and a map whose settings give
// it no cell. The player is told, the game goes on, and the client goes back to the character selection
// the game's own way; a server that never takes it there ends the connection with the reason.
//
// Then every file a map reads, in an installation made by the map writer, missing, empty or cut in half:
// the player gets the map drawn, with ground under and around the main character, or the selection with
// the reason, never a world without ground.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "UserInterface/QuitMessage.h"
#include "UserInterface/background/PythonBackground.h"
#include "UserInterface/client/PythonApplication.h"
#include "UserInterface/client/tests/ShellTestSupport.h"
#include "UserInterface/network/PythonNetworkStream.h"
#include "UserInterface/tests/ScriptRecorder.h"
#include "character/tests/CharacterTestSupport.h"
#include "player/PythonPlayer.h"
#include "render/Camera.h"
#include "render/GraphicBase.h"
#include "tests/fake_peer/FakePeer.h"
#include "tests/fake_peer/GameApplicationWorld.h"
#include "tests/python_harness/PythonHarness.h"
#include "tools/mapwriter/MapWriter.h"
#include "tree/tests/SampleTrees.h"
#include "world/MapOutdoor.h"
#include "world/Terrain.h"
#include "world/TerrainPatch.h"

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

// The game with its loading phase driven by the test as its server.
class LoadingClient : public testing::Test, public CCharacterFixture {
 protected:
  void SetUp() override {
    PythonHarnessInitialize();
    handler = script_recorder::MakeRecorder();
    login = script_recorder::MakeRecorder();
    ClearQuitMessage();
  }
  void TearDown() override {
    world.reset();
    Py_XDECREF(handler);
    Py_XDECREF(login);
    ClearQuitMessage();
  }

  // The game over the installation served now, its atlas the field's and `moreAtlas`; `damage` changes
  // the installation before the game starts. A world made before goes first.
  void StartGame(const std::string& moreAtlas, const fake_peer::CGameApplicationWorld::Damage& damage = {}) {
    world.reset();
    world = std::make_unique<fake_peer::CGameApplicationWorld>(*this, 1000000, moreAtlas, damage);
    ASSERT_TRUE(world->IsReady());
    CPythonNetworkStream& stream = world->Stream();
    stream.SetRecvBufferSize(128 * 1024);
    stream.SetSendBufferSize(64 * 1024);
    stream.SetHandler(handler);
    stream.SetPhaseWindow(CPythonNetworkStream::PHASE_WINDOW_LOGIN, login);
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
    const Bytes main = fake_peer::MainCharacter(kMainVID, uint32_t(x), uint32_t(y));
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
  // The interface's windows a test gives the game; they outlive the world, which TearDown ends.
  shelltest::RecordingWindowManager windows;
  PyObject* handler = nullptr;
  PyObject* login = nullptr;
};

class MapLoadFailure : public LoadingClient {
 protected:
  void SetUp() override {
    LoadingClient::SetUp();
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
    StartGame("nowhere\t102400\t0\t2\t2\nbroken\t204800\t0\t2\t2\n");
  }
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

// ---- Damaged installations --------------------------------------------------------------------------------

enum class EDamage { kMissing, kEmpty, kHalf };
constexpr EDamage kDamages[] = {EDamage::kMissing, EDamage::kEmpty, EDamage::kHalf};

const char* DamageName(EDamage damage) {
  switch (damage) {
    case EDamage::kMissing:
      return "missing";
    case EDamage::kEmpty:
      return "empty";
    case EDamage::kHalf:
      return "cut in half";
  }
  return "?";
}

void DamageFile(fake_peer::CGameApplicationWorld::ServedFiles& files, const std::string& path,
                EDamage damage) {
  const auto it = files.find(path);
  ASSERT_NE(it, files.end()) << path;
  if (damage == EDamage::kMissing)
    files.erase(it);
  else
    it->second.resize(damage == EDamage::kEmpty ? 0 : it->second.size() / 2);
}

// What the player gets from an installation with one file damaged.
enum class EOutcome {
  kDrawn,    // the map, with its ground under and around the main character
  kBack,     // told, and back at the character selection
  kLeftOut,  // the map drawn; a cell further off is left out, and its fault is logged once
};

// A file of the map: where it lies, "{m}" standing for the map's name and "{c}" for a cell's folder, and
// what each damage does to the player (missing, empty, cut in half). For a cell's file it is what the
// damage does in the cell the player enters or one around it; a cell further off that cannot be entered
// is left out instead.
struct SMapFile {
  const char* path;
  EOutcome outcome[3];
};
constexpr EOutcome kDrawn = EOutcome::kDrawn, kBack = EOutcome::kBack;
const SMapFile kMapFiles[] = {
    {"{m}/mapproperty.txt", {kBack, kBack, kBack}},
    {"{m}/setting.txt", {kBack, kBack, kBack}},
    // Without its texture set, or its textures, the ground is drawn untextured.
    {"textureset/{m}.txt", {kDrawn, kDrawn, kDrawn}},
    {"drel work/terrainmaps/{m}/grass.tga", {kDrawn, kDrawn, kDrawn}},
    {"drel work/terrainmaps/{m}/path.tga", {kDrawn, kDrawn, kDrawn}},
    {"{m}/{m}.msenv", {kDrawn, kDrawn, kDrawn}},
    {"{m}/atlas.sub", {kDrawn, kDrawn, kDrawn}},
    {"{m}/atlas.dds", {kDrawn, kDrawn, kDrawn}},
    {"locale/drel/map/{m}_point.txt", {kDrawn, kDrawn, kDrawn}},
    // A cell without its ground cannot be stood on; without its paint it is drawn bare.
    {"{m}/{c}/areaproperty.txt", {kBack, kBack, kBack}},
    {"{m}/{c}/height.raw", {kBack, kBack, kBack}},
    {"{m}/{c}/tile.raw", {kDrawn, kDrawn, kDrawn}},
    {"{m}/{c}/attr.atr", {kDrawn, kDrawn, kDrawn}},
    {"{m}/{c}/water.wtr", {kDrawn, kDrawn, kDrawn}},
    {"{m}/{c}/shadowmap.raw", {kDrawn, kDrawn, kDrawn}},
    {"{m}/{c}/shadowmap.dds", {kDrawn, kDrawn, kDrawn}},
    {"{m}/{c}/minimap.dds", {kDrawn, kDrawn, kDrawn}},
    {"{m}/{c}/areadata.txt", {kDrawn, kDrawn, kDrawn}},
    {"{m}/{c}/areaambiencedata.txt", {kDrawn, kDrawn, kDrawn}},
};

// Files the game reads once, at its start (the atlas, the placed objects' properties), or that every map
// shares (the sky's pictures, a tree's file): each damaged from the start in a game of its own. A place on
// no map is told with no map name. The water's thirty frames are pictures of one kind, and so are the five
// lens flares: one of each stands for them.
const SMapFile kSharedFiles[] = {
    {"atlasinfo.txt", {kBack, kBack, kBack}},
    {"property/damaged/conifer.prt", {kDrawn, kDrawn, kDrawn}},
    {"tree/damaged/conifer.spt", {kDrawn, kDrawn, kDrawn}},
    {"tree/damaged/pine_bark.dds", {kDrawn, kDrawn, kDrawn}},
    {"drel work/special/water/01.dds", {kDrawn, kDrawn, kDrawn}},
    {"drel work/environment/flare1.dds", {kDrawn, kDrawn, kDrawn}},
    {"drel work/environment/sample_cloud.dds", {kDrawn, kDrawn, kDrawn}},
    {"drel work/special/snow.dds", {kDrawn, kDrawn, kDrawn}},
    {"drel work/special/pcblockeralpha.dds", {kDrawn, kDrawn, kDrawn}},
};

std::string Replace(std::string text, const std::string& what, const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

// The tree every damaged map places beside the entry point, and its file.
constexpr uint32_t kTreeCRC = 3100101;
const char kTreeFile[] = "tree/damaged/conifer.spt";

// The maps of the damaged installations: three cells in a row, the player entering the first (0, 0),
// (1, 0) around it and (2, 0) further off; painted with two textures, a lake in each end cell, a tree by
// the entry point, a point on its atlas. Each has a place of its own in the atlas, and names of its own for
// every file but the tree's, so that what the game read of one map's files is never taken for another's.
mapwriter::SMapDescription DamagedMap(const std::string& name, int index) {
  mapwriter::SMapDescription map;
  map.name = name;
  map.sizeX = 3;
  map.sizeY = 1;
  map.baseX = 102400 + index * 3 * kCell;
  map.textureSetName = name + ".txt";
  map.environmentName = name + ".msenv";
  mapwriter::SGroundTexture grass;
  grass.file = "d:/drel work/terrainmaps/" + name + "/grass.tga";
  mapwriter::SGroundTexture path;
  path.file = "d:/drel work/terrainmaps/" + name + "/path.tga";
  path.rgb[0] = 150;
  map.textures = {grass, path};
  map.lakes = {{6000, 20000, 4000, 300}, {70000, 20000, 4000, 300}};
  map.paths = {{0, 12800, 76800, 12800, 800, 2}};
  map.atlasMarks = {{"NPC", 12000, 12000, "Keeper"}};
  map.objects = {{14000.0f, -12000.0f, 400.0f, kTreeCRC, "", 0.0f, {}}};
  map.properties = {{"damaged/conifer.prt",
                     kTreeCRC,
                     {{"PropertyType", {"Tree"}}, {"PropertyName", {"conifer"}}, {"TreeFile", {kTreeFile}}}}};
  return map;
}

// What the installation holds beside the maps: the file of their tree and its bark.
void AddTreeFile(actor_test::CRaceFiles& files) {
  const std::vector<uint8_t> tree = ConiferTree();
  files.Add(kTreeFile, std::string(tree.begin(), tree.end()));
  files.Add("tree/damaged/pine_bark.dds", mapwriter::DdsPicture(4, 4, std::vector<uint8_t>(4 * 4 * 4, 120)));
}

// The game registers the property files its packs list as it starts; the files served here are listed by
// no pack, so the tree's is registered as that walk would find it.
void RegisterTreeProperty() {
  CPythonBackground::Instance().GetPropertyManager().RegisterFile("property/damaged/conifer.prt");
}

constexpr int32_t kEntryX = kCell / 2, kEntryY = kCell / 2;
// Pictures of the minimap's window, not of a map, and the files kSharedFiles covers: the sky's, the atlas,
// the properties.
bool IsSharedFile(const std::string& path) {
  if (path.rfind("drel work/ui/", 0) == 0 || path == "atlasinfo.txt" || path.rfind("property/", 0) == 0)
    return true;
  static const mapwriter::FileMap sky = [] {
    mapwriter::FileMap art;
    mapwriter::WriteSkyArt(art);
    return art;
  }();
  return sky.count(path) != 0;
}

class DamagedInstallation : public LoadingClient {
 protected:
  // The ground the map writer made at a place of the map, and the height the game finds there.
  static float Ground(const mapwriter::SMapDescription& map, float x, float y) {
    return mapwriter::GroundHeight(map, x, y);
  }
  CMapOutdoor* Map() { return CPythonBackground::Instance().GetCurrentMap(); }

  // The game over `atlas`, the installation holding the tree the maps place: its property as a map's
  // files (`mapFiles`) carry it, its file and its bark, the property registered as the game's start finds it.
  void StartGameWithTree(const mapwriter::FileMap& mapFiles, const std::string& atlas,
                         const fake_peer::CGameApplicationWorld::Damage& damage = {}) {
    for (const auto& [path, bytes] : mapFiles)
      if (path.rfind("property/", 0) == 0) files.Add(path, bytes);
    AddTreeFile(files);
    StartGame(atlas, damage);
    RegisterTreeProperty();
  }

  // Frames at a place of the map, the main character there, the world updated and drawn.
  void StandAt(float x, float y) {
    GetNetworkGameLayer().SetCenterPosition(x, y, CPythonBackground::Instance().GetHeight(x, y));
    world->Frame(20);
  }

  // The map stands, with its ground under and around the player: each cell of the window that is on the
  // map and not `leftOut` has the ground the writer made, and the last frame drew every patch of ground
  // in view.
  void ExpectGround(const mapwriter::SMapDescription& map, int centreCell, int leftOut = -1) {
    CPythonBackground& background = CPythonBackground::Instance();
    ASSERT_TRUE(background.IsMapLoaded());
    EXPECT_EQ(background.GetCurrentMapName(), map.name);
    for (int cx = std::max(centreCell - 1, 0); cx <= std::min(centreCell + 1, map.sizeX - 1); ++cx) {
      const float x = float(cx * kCell + kCell / 2), y = float(kCell / 4);
      if (cx == leftOut) {
        EXPECT_FALSE(Map()->IsTerrainLoaded(int16_t(cx), 0)) << cx;
        continue;
      }
      EXPECT_NEAR(background.GetHeight(x, y), Ground(map, x, y), 1.0f) << "cell " << cx;
    }
    size_t onGround = 0;
    const CTerrainPatchProxy* proxies = Map()->GetPatchProxies();
    for (const auto& [distance, index] : Map()->GetPatchRenderList()) {
      const CTerrainPatchProxy& proxy = proxies[index];
      CTerrain* terrain = nullptr;
      if (proxy.isUsed() && proxy.m_sPatchNum >= 0 &&
          Map()->GetLoadedTerrain(proxy.m_byTerrainNum, &terrain) && proxy.m_pTerrainPatch &&
          proxy.m_pTerrainPatch->m_pPatch)
        ++onGround;
    }
    EXPECT_GT(onGround, 0u);
    EXPECT_EQ(Map()->GetRenderedPatchNum(), onGround);
  }

  // The player is told which map did not load ("" for no map there) and the client asks to go back to
  // the selection. A map that did not load leaves none standing; where no map is, the one of the session
  // before may still stand, but the player is not on it.
  void ExpectBack(const std::string& reason, const mapwriter::SMapDescription& map) {
    EXPECT_TRUE(Has(Calls(handler), "OnMapLoadFailure('" + reason + "',)"))
        << testing::PrintToString(Calls(handler));
    CPythonBackground& background = CPythonBackground::Instance();
    EXPECT_NE(background.GetCurrentMapName(), map.name);
    if (!reason.empty()) {
      EXPECT_FALSE(background.IsMapLoaded());
      EXPECT_EQ(background.GetCurrentMapName(), "");
    }
    const std::vector<std::string> sent = Sent();
    EXPECT_NE(std::find(sent.begin(), sent.end(), "/phase_select"), sent.end())
        << testing::PrintToString(sent);
  }

  // The player enters the map at the entry point, then walks into the cell around it, which brings the
  // cell further off in, back, and in again.
  void Play(const mapwriter::SMapDescription& map, EOutcome outcome, const std::string& backReason) {
    EnterAt(map.baseX + kEntryX, map.baseY + kEntryY);
    if (outcome == EOutcome::kBack) {
      ExpectBack(backReason, map);
      return;
    }
    for (const std::string& call : Calls(handler))
      EXPECT_EQ(call.rfind("OnMapLoadFailure", 0), std::string::npos);
    const std::vector<std::string> sent = Sent();
    EXPECT_EQ(std::find(sent.begin(), sent.end(), "/phase_select"), sent.end());
    StandAt(kEntryX, kEntryY);
    ExpectGround(map, 0);
    // Into the cell around the entry: the cell further off comes in, or is left out with its lines in
    // the log.
    testing::internal::CaptureStderr();
    StandAt(1.5f * kCell, kEntryY);
    const std::string walked = testing::internal::GetCapturedStderr();
    const int leftOut = outcome == EOutcome::kLeftOut ? 2 : -1;
    ExpectGround(map, 1, leftOut);
    if (leftOut >= 0) {
      EXPECT_NE(walked.find("CMapOutdoor::LoadTerrain"), std::string::npos) << walked;
      EXPECT_TRUE(Map()->IsTerrainFailed(2, 0));
    }
    // Back and in again: nothing more is read or told of the cells.
    testing::internal::CaptureStderr();
    StandAt(kEntryX, kEntryY);
    StandAt(1.5f * kCell, kEntryY);
    const std::string again = testing::internal::GetCapturedStderr();
    EXPECT_EQ(again.find("LoadTerrain"), std::string::npos) << again;
    ExpectGround(map, 1, leftOut);
  }
};

// Every file the map writer makes for a map, each damaged three ways, each in a map of its own beside the
// others in one installation.
TEST_F(DamagedInstallation, EveryFileOfAMapGivesTheMapOrTheSelection) {
  struct SRow {
    std::string file;  // the damaged file
    EDamage damage;
    EOutcome outcome;
    mapwriter::SMapDescription map;
  };
  std::vector<SRow> rows;
  const std::string cells[3] = {mapwriter::CellFolderName(0, 0), mapwriter::CellFolderName(1, 0),
                                mapwriter::CellFolderName(2, 0)};
  for (const SMapFile& file : kMapFiles) {
    const bool ofCell = std::string(file.path).find("{c}") != std::string::npos;
    for (int cell = 0; cell < (ofCell ? 3 : 1); ++cell) {
      for (EDamage damage : kDamages) {
        char name[16];
        std::snprintf(name, sizeof(name), "dmg%03zu", rows.size());
        EOutcome outcome = file.outcome[int(damage)];
        if (cell == 2 && outcome == EOutcome::kBack) outcome = EOutcome::kLeftOut;
        const std::string path = Replace(Replace(file.path, "{m}", name), "{c}", cells[cell]);
        rows.push_back({path, damage, outcome, DamagedMap(name, int(rows.size()))});
      }
    }
  }
  // The table holds every file the writer makes for a map.
  mapwriter::FileMap firstFiles;
  mapwriter::WriteMapFiles(rows.front().map, firstFiles);
  {
    std::set<std::string> covered;
    for (const SMapFile& file : kMapFiles)
      for (const std::string& cell : cells)
        covered.insert(Replace(Replace(file.path, "{m}", rows.front().map.name), "{c}", cell));
    for (const auto& [path, bytes] : firstFiles) {
      if (!IsSharedFile(path)) {
        EXPECT_TRUE(covered.count(path)) << path << " is in no row";
      }
    }
  }

  std::string atlas;
  for (const SRow& row : rows) atlas += mapwriter::AtlasLine(row.map);
  StartGameWithTree(firstFiles, atlas);
  for (const SRow& row : rows) {
    SCOPED_TRACE(row.file + " " + DamageName(row.damage));
    mapwriter::FileMap written;
    mapwriter::WriteMapFiles(row.map, written);
    for (const auto& [path, bytes] : written)
      if (!IsSharedFile(path)) files.Add(path, bytes);
    DamageFile(files.files, row.file, row.damage);
    Play(row.map, row.outcome, row.map.name);
  }
}

// The atlas and the sky's pictures, each damaged three ways, in a game of its own started with the damage.
TEST_F(DamagedInstallation, EveryFileOfTheStartOrOfAllMapsGivesTheMapOrTheSelection) {
  const mapwriter::SMapDescription map = DamagedMap("whole", 0);
  mapwriter::FileMap written;
  mapwriter::WriteMapFiles(map, written);
  // The table holds every picture of the sky, by its kind.
  for (const auto& [path, bytes] : written) {
    if (!IsSharedFile(path) || path.rfind("drel work/ui/", 0) == 0) continue;
    bool covered =
        path.rfind("drel work/special/water/", 0) == 0 || path.rfind("drel work/environment/flare", 0) == 0;
    for (const SMapFile& file : kSharedFiles) covered = covered || path == file.path;
    EXPECT_TRUE(covered) << path << " is in no row";
  }
  for (const SMapFile& file : kSharedFiles) {
    for (EDamage damage : kDamages) {
      SCOPED_TRACE(std::string(file.path) + " " + DamageName(damage));
      for (const auto& [path, bytes] : written)
        if (!IsSharedFile(path)) files.Add(path, bytes);
      StartGameWithTree(written, mapwriter::AtlasLine(map),
                        [&](fake_peer::CGameApplicationWorld::ServedFiles& served) {
                          DamageFile(served, file.path, damage);
                        });
      Play(map, file.outcome[int(damage)], "");
    }
  }
}

// A character comes from the cell around the entry toward the cell further off: the main character
// walking with the direction keys, straight east or slanting north of east, or a monster the server pushes
// east. Over whole ground it goes on into that cell. Where the cell's ground or its properties did not
// load, it stops at the cell's edge as at a wall, never a step beyond, and the slanting walk slides along
// the edge as far north as it goes over whole ground.
TEST_F(DamagedInstallation, ACharacterStopsAtTheEdgeOfACellLeftOut) {
  struct SMove {
    const char* name;
    float cameraRotation;  // the up key walks where the camera looks: 90 is east, less turns north
    bool slants;
    bool pushed;
  };
  const SMove moves[] = {{"walking east", 90.0f, false, false},
                         {"walking east-north-east", 60.0f, true, false},
                         {"pushed east", 90.0f, false, true}};
  struct SRow {
    std::string file;  // damaged in cell (2, 0); empty for none
    EDamage damage;
    const SMove* move;
    mapwriter::SMapDescription map;
  };
  std::vector<SRow> rows;
  const std::pair<std::string, EDamage> damages[] = {{"", EDamage::kMissing},
                                                     {"height.raw", EDamage::kMissing},
                                                     {"height.raw", EDamage::kHalf},
                                                     {"areaproperty.txt", EDamage::kMissing},
                                                     {"areaproperty.txt", EDamage::kHalf}};
  for (const auto& [file, damage] : damages) {
    for (const SMove& move : moves) {
      const std::string name = "walk" + std::to_string(rows.size());
      rows.push_back({file, damage, &move, DamagedMap(name, int(rows.size()))});
    }
  }
  // Walk and run carry the character 1000 units a second.
  MakeWalkingMotions(800.0f);
  {
    mapwriter::FileMap firstFiles;
    mapwriter::WriteMapFiles(rows.front().map, firstFiles);
    std::string atlas;
    for (const SRow& row : rows) atlas += mapwriter::AtlasLine(row.map);
    StartGameWithTree(firstFiles, atlas);
  }
  // The interface's windows: the screen the keys' directions turn on.
  windows.SetScreenSize(320, 240);
  world->Application().SetWindowManager(&windows);

  constexpr uint32_t kMonsterVID = 600;
  constexpr float kEdge = 2.0f * kCell;
  constexpr int32_t kStartX = 2 * kCell - 600, kStartY = kEntryY;
  std::map<const SMove*, Vector3> overWholeGround;
  for (const SRow& row : rows) {
    SCOPED_TRACE(row.map.name + " " + row.move->name + " " +
                 (row.file.empty() ? std::string("whole") : row.file + " " + DamageName(row.damage)));
    mapwriter::FileMap written;
    mapwriter::WriteMapFiles(row.map, written);
    for (const auto& [path, bytes] : written)
      if (!IsSharedFile(path)) files.Add(path, bytes);
    if (!row.file.empty())
      DamageFile(files.files, row.map.name + "/" + mapwriter::CellFolderName(2, 0) + "/" + row.file,
                 row.damage);

    // Entered in the first cell, the characters come into the game in the second: the one that moves
    // near the third, the main character standing further back while a monster is pushed.
    EnterAt(row.map.baseX + kEntryX, row.map.baseY + kEntryY);
    Receive(Bytes{253, 5});
    ASSERT_EQ(world->Stream().GetPhaseName(), "Game");
    const auto global = [&](int32_t x, int32_t y) {
      return std::pair{uint32_t(row.map.baseX + x), uint32_t(row.map.baseY + y)};
    };
    const auto [mainX, mainY] = global(row.move->pushed ? kCell + kCell / 2 : kStartX, kStartY);
    Receive(fake_peer::CharacterAdd(kMainVID, CInstanceBase::TYPE_PC, kPlayerRace, mainX, mainY));
    Receive(fake_peer::CharacterDetails(kMainVID, "Hero"));
    CPythonCharacterManager& characters = CPythonCharacterManager::Instance();
    CInstanceBase* mover = characters.GetMainInstancePtr();
    ASSERT_NE(mover, nullptr);
    if (row.move->pushed) {
      const auto [x, y] = global(kStartX, kStartY);
      Receive(fake_peer::CharacterAdd(kMonsterVID, CInstanceBase::TYPE_ENEMY, kMonsterRace, x, y));
      for (int i = 0; i < 20 && !characters.GetInstancePtr(kMonsterVID); ++i) world->Frame(100);
      mover = characters.GetInstancePtr(kMonsterVID);
      ASSERT_NE(mover, nullptr);
    }
    ASSERT_EQ(CPythonBackground::Instance().GetCurrentMapName(), row.map.name);
    ASSERT_NEAR(mover->GetPixelPosition().x, float(kStartX), 1.0f);
    EXPECT_EQ(Map()->IsTerrainFailed(2, 0), !row.file.empty());

    CPythonPlayer& player = CPythonPlayer::Instance();
    if (row.move->pushed) {
      const auto [x, y] = global(int32_t(kEdge) + 800, kStartY);
      Receive(fake_peer::PacketWriter().U8(5).U16(15).U32(kMonsterVID).U32(x).U32(y).Get());
    } else {
      // The player turns the camera, then holds the up key.
      CCamera* camera = CCameraManager::Instance().GetCurrentCamera();
      ASSERT_NE(camera, nullptr);
      CGraphicBase::SetPositionCamera(0.0f, 0.0f, 0.0f, camera->GetDistance(), camera->GetPitch(),
                                      row.move->cameraRotation);
      ASSERT_NEAR(camera->GetRotation(), row.move->cameraRotation, 0.5f);
      player.SetSingleDIKKeyState(CPythonPlayer::DIK_UP, true);
    }
    float furthest = 0.0f;
    for (int i = 0; i < 120; ++i) {
      world->Frame(20);
      furthest = std::max(furthest, mover->GetPixelPosition().x);
    }
    player.SetSingleDIKKeyState(CPythonPlayer::DIK_UP, false);
    const Vector3 at = mover->GetPixelPosition();
    if (row.file.empty()) {
      EXPECT_GT(at.x, kEdge + 500.0f);
      // Map y grows south.
      if (row.move->slants)
        EXPECT_LT(at.y, float(kStartY) - 1000.0f);
      else
        EXPECT_NEAR(at.y, float(kStartY), 1.0f);
      overWholeGround[row.move] = at;
      continue;
    }
    EXPECT_LT(furthest, kEdge);
    EXPECT_GT(at.x, kEdge - 50.0f);
    ASSERT_TRUE(overWholeGround.count(row.move));
    EXPECT_NEAR(at.y, overWholeGround[row.move].y, 30.0f);
  }
}

}  // namespace map_load_failure
