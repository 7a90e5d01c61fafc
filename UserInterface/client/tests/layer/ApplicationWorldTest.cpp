// The application as the executable builds it, over a world of the test's own: what characters read of
// its settings and the scripts' switches, the monster switches refreshing the characters in the world, the
// camera drag of the frame loop over a loaded map, the point lights of effects reaching the meshes, and the
// render load the frame loop reads from the triangles the characters' models draw.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "UserInterface/NetworkGameLayer.h"
#include "UserInterface/PythonSystemModule.h"
#include "UserInterface/background/tests/BackgroundTestSupport.h"
#include "UserInterface/client/PythonApplication.h"
#include "UserInterface/client/PythonApplicationModule.h"
#include "UserInterface/client/tests/ShellTestSupport.h"
#include "UserInterface/client/tests/layer/DisplayPointer.h"
#include "UserInterface/network/PythonNetworkStream.h"
#include "actor/MaterialPalette.h"
#include "actor/tests/fixture/ModelFixture.h"
#include "character/PythonCharacterManager.h"
#include "character/tests/CharacterTestSupport.h"
#include "effect/EffectManager.h"
#include "platform/audio/tests/AudioTestSupport.h"
#include "platform/bgfx/recording.h"
#include "render/Camera.h"
#include "render/LightManager.h"
#include "render/LightRecord.h"
#include "render/modules/MeshModule.h"
#include "render/tests/ImageFiles.h"
#include "tests/fake_peer/GameApplicationWorld.h"
#include "tests/python_harness/PythonHarness.h"
#include "world/tests/WorldTestSupport.h"

namespace {

using character_test::CCharacterFixture;

::testing::AssertionResult RunScript(const std::string& script) { return RunPythonTestText(script, "wiring.py"); }

// ---- What characters ask of the application ----

class ApplicationCharacters : public testing::Test {
 protected:
  ApplicationCharacters() {
    PythonHarnessInitialize();
    initapp();
    initsystemSetting();
    app = std::make_unique<CPythonApplication>();
    services = &ICharacterApplication::Get();
  }
  ~ApplicationCharacters() override {
    world.reset();
    app.reset();
    ResetAppModuleForTest();
  }
  // Characters of the test race in a manager of their own, answered by the application.
  void MakeWorld() {
    world = std::make_unique<CCharacterFixture>();
    ICharacterApplication::Set(services);
  }

  shelltest::ScopedWorkFolder folder;
  std::unique_ptr<CPythonApplication> app;
  ICharacterApplication* services = nullptr;
  std::unique_ptr<CCharacterFixture> world;
};

TEST_F(ApplicationCharacters, AnswersFromTheSettingsTheScriptsSwitchesAndTheSymbolsOnDisk) {
  ICharacterApplication& character = *services;
  // The settings' defaults: shadows within 3500, monster levels and the aggressive mark shown.
  EXPECT_EQ(character.GetShadowDistance(), 3500.0f);
  EXPECT_TRUE(character.IsShowMobLevel());
  EXPECT_TRUE(character.IsShowMobAIFlag());
  EXPECT_FALSE(character.IsHairColorEnabled());
  EXPECT_FALSE(character.IsArmorSpecularEnabled());
  EXPECT_EQ(character.GetGuildSymbolFileName(7), "") << "no symbol downloaded";

  EXPECT_TRUE(RunScript("import app, systemSetting\nsystemSetting.SetShadowDistance(5200)\n"
                  "app.SetHairColorEnable(1)\napp.SetArmorSpecularEnable(1)\n"));
  EXPECT_EQ(character.GetShadowDistance(), 5000.0f) << "on a step of 500";
  EXPECT_TRUE(character.IsHairColorEnabled());
  EXPECT_TRUE(character.IsArmorSpecularEnabled());
  EXPECT_TRUE(RunScript("import app\napp.SetHairColorEnable(0)\n"));
  EXPECT_FALSE(character.IsHairColorEnabled());

  shelltest::WriteFile("mark/10/007.jpg", "symbol");
  EXPECT_EQ(character.GetGuildSymbolFileName(7), "mark/10/007.jpg");
  EXPECT_EQ(character.GetGuildSymbolFileName(8), "");
}

// Switching the monster levels or the aggressive mark shows at once on every enemy in the world (levels
// on stones too), and leaves the other characters alone.
TEST_F(ApplicationCharacters, TheMonsterSwitchesRefreshTheEnemiesInTheWorld) {
  MakeWorld();
  world->monsters.monsters[CCharacterFixture::kMonsterRace] = {0, 12, "Wolf", true, 0};
  CInstanceBase* wolf = world->Create(5, CInstanceBase::TYPE_ENEMY);
  CInstanceBase* stone = world->Create(6, CInstanceBase::TYPE_STONE);
  CInstanceBase* guard = world->Create(7, CInstanceBase::TYPE_NPC);
  ASSERT_TRUE(wolf && stone && guard);
  const auto level = [this](uint32_t vid) {
    const auto& tail = world->textTails.tails[vid];
    return tail.hasLevel ? tail.level : std::string("none");
  };
  EXPECT_EQ(wolf->GetNameString(), "name5*");
  EXPECT_EQ(level(5), "Lv 12");

  struct SStep {
    const char* script;
    const char* wolfName;
    const char* wolfLevel;
    const char* stoneLevel;
  } steps[] = {
      {"systemSetting.SetShowMobLevel(0)", "name5*", "none", "none"},
      {"systemSetting.SetShowMobLevel(1)", "name5*", "Lv 12", "Lv 12"},
      {"systemSetting.SetShowMobAIFlag(0)", "Wolf", "Lv 12", "Lv 12"},
      {"systemSetting.SetShowMobAIFlag(1)", "Wolf*", "Lv 12", "Lv 12"},
  };
  for (const SStep& step : steps) {
    SCOPED_TRACE(step.script);
    ASSERT_TRUE(RunScript(std::string("import systemSetting\n") + step.script + "\n"));
    EXPECT_EQ(wolf->GetNameString(), step.wolfName);
    EXPECT_EQ(level(5), step.wolfLevel);
    EXPECT_EQ(level(6), step.stoneLevel);
    EXPECT_EQ(guard->GetNameString(), "name7");
    EXPECT_EQ(level(7), "none");
  }
}

// ---- The frame loop over a world ----

constexpr int32_t kFieldX = 102400, kFieldY = 51200;

class ApplicationWorld : public testing::Test {
 protected:
  ApplicationWorld() {
    files.AddErrorPicture();
    files.AddMap(background_test::FlatMap("field", 2, 400.0f));
    files.Add("AtlasInfo.txt", "field " + std::to_string(kFieldX) + " " + std::to_string(kFieldY) + " 2 2\n");
    app = std::make_unique<CPythonApplication>();
    app->SetWindowManager(&ui);
  }
  ~ApplicationWorld() override {
    app->SetWindowManager(nullptr);
    ShutDown();
    app.reset();
    CTerrain::DestroySystem();
  }
  // The shutdown of the game layer, once, as the start-up ends the game.
  void ShutDown() {
    if (!m_shutDown) app->Destroy();
    m_shutDown = true;
  }
  // The game background loads the field as a warp does.
  bool Warp() {
    CPythonBackground& background = app->Background();
    background.Destroy();
    background.Initialize();
    return background.WarpToGlobalPosition(kFieldX + 30000, kFieldY + 1000) && background.IsMapLoaded();
  }
  // One pass of the frame loop that runs an update step.
  void UpdatePass() {
    clock.Advance(17);
    app->Process();
    ASSERT_TRUE(app->IsUpdateRan());
  }

  // The renderer made and a start script whose handler updates and draws the world, as the game runs.
  void DrawTheWorld(const char* name) {
    bgfx::recording::reset();
    bgfx::recording::setEnabled(true);
    ASSERT_TRUE(app->CMSWindow::Create(name, 4, 0, false, 0, nullptr, 102));
    ASSERT_TRUE(app->CreateDevice());
    // Shown, as the application shows its window once it is made: a window not shown draws nothing.
    app->Show(true);
    app->Dispatch({wm::SIZE, wm::SIZE_RESTORED, MakeLParam(320, 240)});
    PythonHarnessInitialize();
    initapp();
    ASSERT_TRUE(
        RunScript("import app\nclass Handler:\n    def Update(self, x, y):\n        app.UpdateGame()\n"
                  "    def Render(self):\n        app.RenderGame()\napp.SetMouseHandler(Handler())\n"));
  }
  void StopDrawing() {
    app->SetMouseHandler(nullptr);
    ShellRenderDevice().ShutdownDevice();
    bgfx::recording::reset();
  }
  // A looping lamp effect: its light lives as long as the effect.
  void AddLampEffect() {
    files.Add("effect/lamp.mse",
              "Group Light\n{\nDuration 1\nLoopFlag 1\nLoopCount 0\nAmbientColor 0 0 0 1\n"
              "DiffuseColor 1 0.5 0.25 1\nMaxRange 300\nAttenuation0 0\nAttenuation1 0.1\n"
              "Attenuation2 0\n}\n");
    ASSERT_TRUE(CEffectManager::Instance().RegisterEffect("effect/lamp.mse"));
  }

  shelltest::ScopedWorkFolder folder;
  shelltest::DrivenClock clock;
  shelltest::RecordingWindowManager ui;
  world_test::CWorldFiles files;
  std::unique_ptr<CPythonApplication> app;

 private:
  bool m_shutDown = false;
};

// While the camera is dragged over a loaded map, each update step turns it by the pointer's move and puts
// the pointer back where the drag began; a drag that moved the camera then ends as no click.
TEST_F(ApplicationWorld, TheFrameLoopTurnsADraggedCameraAndHoldsThePointer) {
  ASSERT_TRUE(Warp());
  ASSERT_TRUE(app->CMSWindow::Create("drag", 4, 0, false, 0, nullptr, 102));
  SDL_Window* window = app->GetWindowHandle();
  app->SetSize(400, 300);
  CCamera* camera = CCameraManager::Instance().GetCurrentCamera();
  ASSERT_NE(camera, nullptr);
  app->SetCamera(1500.0f, 30.0f, 0.0f, 100.0f);
  const auto pointer = [this] {
    int32_t x = 0, y = 0;
    app->CMSWindow::GetMousePosition(&x, &y);
    return std::make_pair(x, y);
  };

  SDL_WarpMouseInWindow(window, 100, 100);
  ASSERT_EQ(pointer(), std::make_pair(100, 100)) << "the display lets the test move the pointer";
  camera->BeginDrag(100, 100);
  UpdatePass();
  EXPECT_FALSE(camera->EndDrag()) << "a drag the pointer never moved is a click";

  const float rotation = camera->GetRotation();
  camera->BeginDrag(100, 100);
  SDL_WarpMouseInWindow(window, 160, 100);
  UpdatePass();
  EXPECT_EQ(pointer(), std::make_pair(100, 100)) << "the pointer goes back to where the drag began";
  EXPECT_GT(std::fabs(std::remainder(camera->GetRotation() - rotation, 360.0f)), 1.0f) << "the camera turned";
  EXPECT_TRUE(camera->EndDrag()) << "the release of a drag that turned the camera is no click";
}

// The light of an effect near the centre reaches the meshes the world draws next.
TEST_F(ApplicationWorld, AnEffectsLightReachesTheMeshesOfTheWorldFrame) {
  ASSERT_NE(CLightManager::InstancePtr(), nullptr) << "made with the application";
  AddLampEffect();
  app->SetCenterPosition(1000.0f, -2000.0f, 0.0f);
  const uint32_t lamp =
      CEffectManager::Instance().CreateEffectByName("effect/lamp.mse", Vector3{1100.0f, 2000.0f, 50.0f}, Vector3{});
  ASSERT_NE(lamp, 0u);

  DrawTheWorld("lights");
  float block[6][4] = {};
  for (int pass = 0; pass < 3; ++pass) UpdatePass();
  quorvan::bgfx_mesh::GetPointLights(block);
  StopDrawing();

  EXPECT_FLOAT_EQ(block[0][0], 1100.0f);
  EXPECT_FLOAT_EQ(block[0][1], 2000.0f);
  EXPECT_FLOAT_EQ(block[0][2], 50.0f);
  EXPECT_GT(block[0][3], 0.0f) << "its range";
  EXPECT_FLOAT_EQ(block[1][0], 1.0f);
  EXPECT_FLOAT_EQ(block[1][1], 0.5f);
  EXPECT_EQ(block[2][3], 0.0f) << "one light: the other slots are unused";
}

// Effects placed nowhere (a position that is not a number or infinite) take no light slot from the real
// lights near the centre, in whatever order the effects came, and the meshes never get their positions.
TEST_F(ApplicationWorld, LightsPlacedNowhereLeaveTheSlotsToTheNearestRealLights) {
  AddLampEffect();
  app->SetCenterPosition(1000.0f, -2000.0f, 0.0f);
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // Real lights 100, 200 and 300 units from the centre (digits), and lights nowhere (letters).
  const std::map<char, Vector3> places = {
      {'1', {1100.0f, 2000.0f, 0.0f}}, {'2', {1200.0f, 2000.0f, 0.0f}}, {'3', {1300.0f, 2000.0f, 0.0f}},
      {'n', {nan, 2000.0f, 0.0f}},     {'a', {nan, nan, nan}},          {'i', {1000.0f, inf, 0.0f}},
      {'m', {1000.0f, 2000.0f, -inf}},
  };
  const char* layouts[] = {"naim321", "123naim", "1n2a3im", "n3a2i1m", "nai123m", "3naim12"};
  DrawTheWorld("lights nowhere");
  for (const char* layout : layouts) {
    SCOPED_TRACE(layout);
    std::vector<uint32_t> effects;
    for (const char* c = layout; *c; ++c)
      effects.push_back(
          CEffectManager::Instance().CreateEffectByName("effect/lamp.mse", places.at(*c), Vector3{}));
    for (int pass = 0; pass < 3; ++pass) UpdatePass();
    float block[6][4] = {};
    quorvan::bgfx_mesh::GetPointLights(block);
    for (uint32_t effect : effects) CEffectManager::Instance().DestroyEffectInstance(effect);
    UpdatePass();

    for (int i = 0; i < 3; ++i) {
      EXPECT_FLOAT_EQ(block[2 * i][0], 1100.0f + 100.0f * float(i)) << "slot " << i;
      EXPECT_FLOAT_EQ(block[2 * i][1], 2000.0f) << "slot " << i;
      EXPECT_GT(block[2 * i][3], 0.0f) << "slot " << i;
    }
    for (const auto& v : block)
      for (float f : v) EXPECT_TRUE(std::isfinite(f));
  }
  StopDrawing();
}

// ---- The frame loop drawing the game's world ----

// The frame loop reads how many triangles the characters' models drew: a frame of more than 5,000 brings
// the view distance to the sight range the scripts set, and the module "app" reports the triangles a frame
// draws; a frame of fewer leaves the view distance alone.
TEST(ApplicationGameWorld, TheSightRangeFollowsTheTrianglesTheModelsDraw) {
  PythonHarnessInitialize();
  struct SCase {
    const char* name;
    int32_t bands;  // a body of four triangles a band
    bool sightRange;
  } cases[] = {
      {"a body of 16 triangles", 4, false},
      {"a body of 6,000 triangles", 1500, true},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CCharacterFixture races;
    const std::vector<uint8_t> body = model_fixture::CharacterFile(c.bands);
    races.files.Add(std::string(CCharacterFixture::kFolder) + "body.gr2",
                    std::string(body.begin(), body.end()));
    fake_peer::CGameApplicationWorld world(races);
    ASSERT_TRUE(world.IsReady());
    // The main character stands where the camera looks.
    constexpr int32_t kCentre = fake_peer::CGameApplicationWorld::kFieldCentre;
    CPythonCharacterManager& characters = CPythonCharacterManager::Instance();
    ASSERT_NE(characters.CreateInstance(CCharacterFixture::Record(
                  5, CInstanceBase::TYPE_NPC, CCharacterFixture::kMonsterRace, kCentre, kCentre)),
              nullptr);
    ASSERT_TRUE(characters.SetMainInstance(5));
    GetNetworkGameLayer().SetMainCharacterIndex(5);
    ASSERT_TRUE(RunScript("import app\napp.SetSightRange(7000)\n"));
    const float farClip = world.Application().Background().GetViewDistanceSet(0).m_fFarClip;
    ASSERT_NE(farClip, 7000.0f);
    // Two seconds and more of frames: the figures of a second are those of the second one, every frame of
    // which drew the body.
    for (int frame = 0; frame < 130; ++frame) world.Frame(17);
    EXPECT_EQ(world.Application().Background().GetViewDistanceSet(0).m_fFarClip,
              c.sightRange ? 7000.0f : farClip);
    const std::string drawn = std::to_string(4 * c.bands);
    EXPECT_TRUE(RunScript("import app\nassert app.GetFaceCount() == " + drawn + ", app.GetFaceCount()\n"))
        << "one body drawn a frame";
    EXPECT_TRUE(RunScript("import app\napp.SetSightRange(-1)\n"));
  }
}

// A minimised game rests a quarter of a second between its update steps, watching the game connection's
// socket meanwhile; the steps still answer the server and still notice when it falls silent, at the
// silence time-out and not a step before it.
TEST(ApplicationGameWorld, AMinimisedGameAnswersTheServerAndNoticesItsSilence) {
  PythonHarnessInitialize();
  CCharacterFixture races;
  fake_peer::CGameApplicationWorld world(races);
  ASSERT_TRUE(world.IsReady());
  ASSERT_TRUE(world.Connect());
  CPythonNetworkStream& stream = world.Stream();
  // Sized as the start scripts size them.
  stream.SetRecvBufferSize(128 * 1024);
  stream.SetSendBufferSize(4096);
  stream.EnterGamePhase();
  CPythonApplication& app = world.Application();
  // The window's messages so far (its showing), then its minimising.
  while (app.IsMessage()) app.MessageProcess();
  app.Dispatch({wm::SIZE, wm::SIZE_MINIMIZED, 0});
  // Each wait lets its time pass, unless a socket it watches is ready: then it ends at once, as the
  // game's wait does. What the pass before it did is seen when it begins.
  bool sending = false;
  const int gameSocket = stream.GetSocketToWatch(&sending);
  int socketWaits = 0;
  std::vector<uint8_t> sent;
  int64_t answeredAt = -1, lostAt = -1;
  app.SetMessageWaitFunction([&](uint32_t ms, const std::vector<SSocketWatch>& sockets) {
    if (answeredAt < 0 && !(sent = world.TakeSent()).empty()) answeredAt = world.NowMs();
    if (lostAt < 0 && !stream.IsOnline()) lostAt = world.NowMs();
    for (const SSocketWatch& watch : sockets) {
      socketWaits += watch.socket == gameSocket;
      pollfd ready{watch.socket, short(POLLIN | (watch.send ? POLLOUT : 0)), 0};
      if (::poll(&ready, 1, 0) > 0) return;
    }
    world.AdvanceClock(ms);
  });

  // A turn of the frame loop: a message when one waits, else a pass.
  const auto turn = [&app] {
    if (app.IsMessage())
      app.MessageProcess();
    else
      app.Process();
  };

  // A ping is answered by the next update step.
  world.TakeSent();
  ASSERT_TRUE(world.Deliver(std::vector<uint8_t>{44}));
  const int64_t pinged = world.NowMs();
  // (A bounded number of passes: a loop that never rests would never move the clock.)
  for (int pass = 0; answeredAt < 0 && pass < 100; ++pass) turn();
  EXPECT_EQ(sent, std::vector<uint8_t>{254}) << "the answer to the ping";
  EXPECT_LE(answeredAt - pinged, 17) << "at the first update step";
  EXPECT_GT(socketWaits, 0) << "the rest watches the game connection";

  // Then the server says nothing.
  const int64_t silence = CNetworkStream::GetSilenceTimeoutMSec();
  for (int pass = 0; lostAt < 0 && pass < 1000 && world.NowMs() - pinged < silence + 1000; ++pass) turn();
  EXPECT_FALSE(stream.IsOnline());
  EXPECT_GE(lostAt - answeredAt, silence);
  EXPECT_LE(lostAt - answeredAt, silence + 250) << "noticed at the first update step after the time-out";
  app.SetMessageWaitFunction(nullptr);
}

// The application created as the start script creates it, on an X server of the test's own: the window
// needs the system's cursors, which only a real display offers.
class ApplicationOnADisplay : public ApplicationWorld {
 protected:
  static void SetUpTestSuite() { xvfb.Start("640x480x24"); }
  static void TearDownTestSuite() { xvfb.Stop(); }
  void SetUp() override {
    if (!xvfb.Running()) GTEST_SKIP() << "no X display could be made (Xvfb is missing or did not start)";
    // The start-up has the interpreter running before the scripts create the application's window.
    PythonHarnessInitialize();
  }

  static inline shelltest::CXvfbVideo xvfb;
};

// Creating the application's window and renderer makes the sphere maps shiny surfaces reflect and empties
// the light registry of an earlier session; the shutdown lets both go.
TEST_F(ApplicationOnADisplay, CreationMakesTheSphereMapsAndAFreshLightRegistry) {
  files.images.Add("drel work/special/spheremap.jpg", render_test::EncodeImage("jpg", 4, 4));
  files.images.Add("drel work/special/spheremap01.jpg", render_test::EncodeImage("jpg", 4, 4, {}, 0xFF00FF00u));
  SLightRecord light{};
  light.range = 100.0f;
  CLightManager& lights = CLightManager::Instance();
  uint32_t earlier = 0;
  lights.RegisterLight(&earlier, light);
  lights.RegisterLight(&earlier, light);
  ASSERT_EQ(earlier, 2u);

  bgfx::recording::reset();
  bgfx::recording::setEnabled(true);
  ASSERT_TRUE(app->Create(nullptr, "create", 1024, 768));
  CGrannyMaterial material;
  for (uint8_t index : {0, 1}) {
    material.SetSpecularInfo(true, 20.0f, index);
    EXPECT_NE(material.GetSphereMapTexture(), nullptr) << "sphere map " << int(index);
  }
  material.SetSpecularInfo(true, 20.0f, 2);
  EXPECT_EQ(material.GetSphereMapTexture(), nullptr) << "only two are made";
  uint32_t id = 0;
  lights.RegisterLight(&id, light);
  EXPECT_EQ(id, 1u) << "the registry starts again at creation";

  ShutDown();
  material.SetSpecularInfo(true, 20.0f, 0);
  EXPECT_EQ(material.GetSphereMapTexture(), nullptr);
  EXPECT_EQ(lights.GetLight(id), nullptr);
  bgfx::recording::reset();
}

// The update step asks the display where the pointer is only while a camera drag is held, and once as the
// pointer comes into the window or leaves it: the window's events do not tell where a pointer that jumped
// in stands until it moves on, nor where one that left went. Otherwise they tell, taken or not: the step
// sends the display nothing, and the pointer is read where it went.
TEST_F(ApplicationOnADisplay, TheUpdateStepAsksTheDisplayOnlyWhileACameraDragIsHeld) {
  ASSERT_TRUE(Warp());
  ASSERT_TRUE(app->CMSWindow::Create("asks", 4, 0, false, 0, nullptr, 102));
  app->SetSize(400, 300);
  app->Show(true);
  shelltest::CDisplayPointer pointer(app->GetWindowHandle());
  ASSERT_TRUE(pointer.IsOpen());
  CCamera* camera = CCameraManager::Instance().GetCurrentCamera();
  ASSERT_NE(camera, nullptr);
  app->SetCamera(1500.0f, 30.0f, 0.0f, 100.0f);
  pointer.MoveTo(200, 150);
  while (app->IsMessage())
    if (!app->MessageProcess()) break;
  UpdatePass();
  struct SStep {
    const char* name;
    int32_t x, y;
    bool crosses;  // the window's edge: the video layer itself sends the display requests then
  } steps[] = {
      {"within the window", 120, 140, false},  {"within it again", 200, 60, false},
      {"out of it", 450, 100, true},           {"standing still out there", 450, 100, false},
      {"back into it in one jump", 30, 250, true}, {"standing still there", 30, 250, false},
      {"moving on", 40, 240, false},
  };
  for (const SStep& step : steps) {
    SCOPED_TRACE(step.name);
    pointer.MoveTo(step.x, step.y);
    ui.moves.clear();
    const uint64_t before = pointer.WindowRequests();
    UpdatePass();
    if (!step.crosses) {
      EXPECT_EQ(pointer.WindowRequests(), before) << "the display was asked";
    }
    ASSERT_FALSE(ui.moves.empty());
    EXPECT_EQ(ui.moves.back(), std::make_pair(step.x, step.y));
  }

  const float rotation = camera->GetRotation();
  camera->BeginDrag(40, 240);
  pointer.MoveTo(100, 240);
  const uint64_t before = pointer.WindowRequests();
  UpdatePass();
  EXPECT_GT(pointer.WindowRequests(), before) << "a drag asks where the pointer is now";
  EXPECT_GT(std::fabs(std::remainder(camera->GetRotation() - rotation, 360.0f)), 1.0f) << "the camera turned";
  EXPECT_EQ(pointer.Position(), std::make_pair(40, 240)) << "the pointer went back";
  EXPECT_TRUE(camera->EndDrag());
}

// The frame loop reads the pointer where the display has it now: over the game window, over a window of
// another program inside it (as a web page is), and outside it, whether or not the window's events have
// been taken since the pointer moved. A camera drag turns as far in each place and puts the pointer back.
TEST_F(ApplicationOnADisplay, TheFrameLoopReadsThePointerWhereTheDisplayHasIt) {
  ASSERT_TRUE(Warp());
  ASSERT_TRUE(app->CMSWindow::Create("pointer", 4, 0, false, 0, nullptr, 102));
  // The window's events taken, as the message loop takes them between the frame loop's passes.
  const auto takeEvents = [this] {
    while (app->IsMessage())
      if (!app->MessageProcess()) break;
  };
  app->SetSize(400, 300);
  app->Show(true);
  // The window is set up before the page comes: the video library leaks a little each time it handles a
  // new size or place of a window that has windows inside it.
  takeEvents();
  shelltest::CDisplayPointer pointer(app->GetWindowHandle());
  ASSERT_TRUE(pointer.IsOpen());
  pointer.Cover(150, 50, 100, 100);
  CCamera* camera = CCameraManager::Instance().GetCurrentCamera();
  ASSERT_NE(camera, nullptr);

  struct SCase {
    const char* place;
    int32_t fromX, fromY, toX, toY;
    bool eventsTaken;
  } cases[] = {
      {"over the window", 100, 200, 160, 200, false},
      {"over the window", 100, 200, 160, 200, true},
      {"onto the page", 100, 100, 160, 100, false},
      {"onto the page", 100, 100, 160, 100, true},
      {"within the page", 170, 80, 230, 80, true},
      {"out of the window", 360, 200, 420, 200, false},
      {"out of the window", 360, 200, 420, 200, true},
  };
  std::optional<float> firstTurn;
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.place << (c.eventsTaken ? ", events taken" : ", events not taken"));
    app->SetCamera(1500.0f, 30.0f, 0.0f, 100.0f);
    pointer.MoveTo(c.fromX, c.fromY);
    if (c.eventsTaken) takeEvents();
    ui.moves.clear();
    UpdatePass();
    ASSERT_FALSE(ui.moves.empty());
    EXPECT_EQ(ui.moves.back(), std::make_pair(c.fromX, c.fromY)) << "where the frame loop read the pointer";

    const float rotation = camera->GetRotation();
    camera->BeginDrag(c.fromX, c.fromY);
    pointer.MoveTo(c.toX, c.toY);
    if (c.eventsTaken) takeEvents();
    UpdatePass();
    const float turn = std::remainder(camera->GetRotation() - rotation, 360.0f);
    if (!firstTurn) firstTurn = turn;
    EXPECT_GT(std::fabs(turn), 1.0f) << "the camera turned";
    EXPECT_NEAR(turn, *firstTurn, 0.01f) << "as far as over the window";
    EXPECT_EQ(pointer.Position(), std::make_pair(c.fromX, c.fromY)) << "the pointer went back";
    EXPECT_TRUE(camera->EndDrag());
  }
}

}  // namespace
