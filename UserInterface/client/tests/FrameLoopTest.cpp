// The frame loop's pacing on a driven clock, and the game window's message table.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include "UserInterface/Locale.h"
#include "UserInterface/client/PythonApplication.h"
#include "UserInterface/client/PythonApplicationModule.h"
#include "UserInterface/client/tests/ShellTestSupport.h"
#include "actor/AttributeData.h"
#include "actor/MaterialPalette.h"
#include "actor/RaceData.h"
#include "actor/RaceDefinition.h"
#include "actor/RaceMotionData.h"
#include "core/ErrorLog.h"
#include "features/PythonEventManager.h"
#include "platform/audio/tests/AudioTestSupport.h"
#include "render/Camera.h"
#include "render/CollisionInstance.h"
#include "render/PostProcess.h"
#include "render/Screen.h"
#include "resource/ResourceManager.h"
#include "resource/TivorPackManager.h"
#include "tests/python_harness/PythonHarness.h"
#include "ui/PythonGraphic.h"
#include "ui/tests/QuietIMEBackend.h"

namespace {

using shelltest::DrivenClock;
using shelltest::RecordingWindowManager;
using shelltest::ScopedWorkFolder;

class ApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app = std::make_unique<CPythonApplication>();
    ui.clock = &clock;
    app->SetWindowManager(&ui);
    app->SetSleepFunction([this](uint32_t ms) {
      ++sleeps;
      clock.Advance(ms);
    });
  }
  void TearDown() override { app.reset(); }

  // Runs passes until `ms` of the driven clock have gone, moving it by `step` after each pass; returns how
  // many of them ran an update step.
  int RunFor(uint32_t ms, uint32_t step) {
    const uint32_t start = clock.Now();
    int updates = 0;
    for (uint64_t passes = 0; clock.Now() - start < ms; ++passes) {
      // Passes that step or draw move no clock; far more of them than the time holds is a loop that
      // runs its steps back to back.
      if (passes > 4 * uint64_t(ms) + 100) {
        ADD_FAILURE() << "passes without end at " << clock.Now();
        break;
      }
      app->Process();
      if (app->IsUpdateRan()) ++updates;
      clock.Advance(step);
    }
    return updates;
  }

  // Moves the driven clock on until the program clock reads `ms`.
  void SetClockTo(uint32_t ms) { clock.Advance(ms - clock.Now()); }

  int64_t Send(uint32_t message, uint64_t wParam = 0, int64_t lParam = 0) {
    return app->Dispatch(SWindowMessage{message, wParam, lParam});
  }

  ScopedWorkFolder folder;
  DrivenClock clock;
  RecordingWindowManager ui;
  std::unique_ptr<CPythonApplication> app;
  int sleeps = 0;
};

TEST_F(ApplicationTest, FrameLimitPacesRendersAndSleepsWhenIdle) {
  app->SetFPS(60);
  RunFor(2050, 0);
  EXPECT_NEAR(app->GetRenderFPS(), 60.0, 1.0);
  EXPECT_NEAR(app->GetUpdateFPS(), 61.0, 1.5);
  EXPECT_GT(sleeps, 1500) << "an idle pass sleeps 1 ms";
}

TEST_F(ApplicationTest, WithoutLimitEveryPassRendersAndNothingSleeps) {
  RunFor(2050, 1);
  EXPECT_NEAR(app->GetRenderFPS(), 1000.0, 2.0);
  EXPECT_NEAR(app->GetUpdateFPS(), 61.0, 1.5);
  EXPECT_EQ(sleeps, 0);
}

TEST_F(ApplicationTest, StallRunsOneUpdateAndResetsTheSchedule) {
  RunFor(200, 1);
  clock.Advance(250);
  app->Process();
  EXPECT_TRUE(app->IsUpdateRan());
  app->Process();
  EXPECT_FALSE(app->IsUpdateRan()) << "no catching up after a stall";
  clock.Advance(15);
  app->Process();
  EXPECT_FALSE(app->IsUpdateRan());
  clock.Advance(2);
  app->Process();
  EXPECT_TRUE(app->IsUpdateRan()) << "the next step is one frame step after the stall";
}

// The program clock's milliseconds go round after 49.7 days. The loop keeps its pace across that: with a
// frame limit the renders keep to it and the idle passes sleep, without one every pass renders, and the
// update steps come sixty a second either way, whatever the schedules' phase at the wrap. A stop longer
// than half the clock's round (the process held for 25 days) starts them again from the time it ends.
TEST_F(ApplicationTest, TheLoopKeepsItsPaceAcrossTheClocksWrap) {
  constexpr uint32_t kHalfRound = 0x80000000u;
  struct SCase {
    const char* name;
    int32_t fps;
    uint32_t step;    // how far the clock moves after a pass (a limited loop also moves it by its sleeps)
    uint32_t before;  // how long the passes run from the last stretch's start to the wrap, in ms
    uint32_t stop;    // a stop of the whole process before that stretch, in ms
  } cases[] = {
      {"limit 60", 60, 0, 1000, 0},
      {"limit 60, another phase", 60, 0, 1009, 0},
      {"limit 60, a third phase", 60, 0, 1016, 0},
      {"limit 60, busy passes", 60, 3, 1001, 0},
      {"no limit", 0, 1, 1000, 0},
      {"no limit, another phase", 0, 1, 1008, 0},
      {"limit 60, a stop of 25 days", 60, 0, 1000, kHalfRound + 5000},
      {"no limit, a stop of 25 days", 0, 1, 1000, kHalfRound + 5000},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    app->SetFPS(c.fps);
    SetClockTo(0u - c.before - c.stop - 2000u);
    RunFor(2000, c.step);
    clock.Advance(c.stop);
    const int before = RunFor(c.before, c.step);
    if (clock.Now() >= 100u) {
      ADD_FAILURE() << "the passes stopped short of the wrap";
      continue;
    }
    sleeps = 0;
    const int after = RunFor(2100, c.step);
    EXPECT_NEAR(before, c.before / 16.5, 2.0) << "update steps before the wrap";
    EXPECT_NEAR(after, 2100 / 16.5, 2.0) << "update steps after it";
    EXPECT_NEAR(app->GetUpdateFPS(), 61.0, 1.5);
    if (c.fps > 0) {
      EXPECT_NEAR(app->GetRenderFPS(), 60.0, 1.0);
      if (c.step == 0) {
        EXPECT_GT(sleeps, 1500) << "an idle pass sleeps 1 ms";
      }
    } else {
      EXPECT_NEAR(app->GetRenderFPS(), 1000.0 / c.step, 2.0);
    }
  }
}

// The reflection of shiny surfaces drifts by the scripts' speed on each pass that updates and renders.
TEST_F(ApplicationTest, ShinySurfacesScrollAtTheScriptsSpeedOnceAnUpdate) {
  app->SetSpecularSpeed(0.25f);
  const float* scroll = CGrannyMaterial::GetSpecularScroll();
  const float u = scroll[0], v = scroll[1], w = scroll[2];
  app->Process();
  ASSERT_TRUE(app->IsUpdateRan());
  app->Process();
  ASSERT_FALSE(app->IsUpdateRan()) << "a pass that only renders";
  clock.Advance(17);
  app->Process();
  EXPECT_FLOAT_EQ(scroll[0] - u, 0.5f);
  EXPECT_FLOAT_EQ(scroll[1] - v, 0.5f);
  EXPECT_EQ(scroll[2], w);
}

// Positioned sounds are heard along the camera's view: a sound east of the centre plays on the right while
// the camera looks north, and on the left once it looks south.
TEST_F(ApplicationTest, TheListenerHearsAlongTheCamerasView) {
  std::map<std::string, std::string> files;
  const std::vector<uint8_t> wav = audio_test::MakeWav(1, 48000, 4800);
  files["fx/hit.wav"].assign(wav.begin(), wav.end());
  CTivorPackManager packs([&files](const std::string& path, CMappedFileBlock* block) {
    const auto it = files.find(path);
    if (it == files.end()) return false;
    if (block) block->AttachMemory(uint32_t(it->second.size()), it->second.data());
    return true;
  });
  audio::EngineConfig config;
  config.loopback = true;
  CSoundManager& sound = app->SoundManager();
  ASSERT_TRUE(sound.Create(config));
  app->SetCenterPosition(1000.0f, -2000.0f, 0.0f);
  float center[3];
  app->GetCenterPosition(&center[0], &center[1], &center[2]);
  const int32_t handle =
      sound.PlayAmbienceSound3D(center[0] + 1000.0f, -center[1], center[2], "fx/hit.wav", 0);
  ASSERT_GE(handle, 0);
  struct SCase {
    float rotation;
    float right;
  } cases[] = {{0.0f, 1.0f}, {180.0f, -1.0f}, {90.0f, 0.0f}};  // a thousand units make one
  for (const SCase& c : cases) {
    app->SetCamera(1500.0f, 30.0f, c.rotation, 0.0f);
    clock.Advance(17);
    app->Process();
    float relative[3];
    ASSERT_TRUE(sound.GetRelativePosition(handle, relative));
    EXPECT_NEAR(relative[0], c.right, 1e-3f) << "camera turned to " << c.rotation;
  }
  sound.Destroy();
}

TEST_F(ApplicationTest, HitchCountersTakeA40MsPass) {
  RunFor(100, 1);
  app->ResetFrameHitchStats();
  app->Process();
  ui.processFrameAdvance = 40;
  do {
    clock.Advance(1);
    app->Process();
  } while (!app->IsUpdateRan());
  ui.processFrameAdvance = 0;
  const auto& h = app->GetFrameHitchStats();
  EXPECT_EQ(h.hitches17, 1u);
  EXPECT_EQ(h.hitches34, 1u);
  EXPECT_EQ(h.hitches50, 0u);
  EXPECT_GE(h.longest, 40u);
  EXPECT_EQ(h.lastPass, h.hitchPass);
}

TEST_F(ApplicationTest, TypedCharactersReachTheEditorAndItsEventsTheWindows) {
  CIME& ime = app->PythonIME().IME();
  ime.EnableCaptureInput();
  ime.SetMax(10);
  ime.SetText("", 0);
  app->Dispatch({wm::CHAR, 'a', 0});
  app->Dispatch({wm::CHAR, 13, 0});
  EXPECT_EQ(ime.GetText(false), "a");
  // Each character the text took tells the interface first, so the keys typed stay the text's.
  EXPECT_EQ(ui.calls, (std::vector<std::string>{"typed", "imeupdate", "typed", "imereturn"}));
  ime.DisableCaptureInput();
  ui.calls.clear();
  app->Dispatch({wm::CHAR, 'b', 0});
  EXPECT_EQ(std::count(ui.calls.begin(), ui.calls.end(), "typed"), 0) << "no text takes the keyboard's input";
  ime.SetText("", 0);
}

// A source of input-method events: each event it reports becomes one message behind the pending ones.
TEST_F(ApplicationTest, InputMethodEventsArePostedInTurn) {
  struct CSource : IWindowEventSource {
    size_t polled = 2;
    size_t OnSdlEvent(const SDL_Event&) override { return 0; }
    size_t Poll() override { return std::exchange(polled, 0); }
  } source;
  SetWindowEventSource(&source);
  ASSERT_TRUE(app->IsMessage());
  EXPECT_TRUE(app->MessageProcess());
  EXPECT_TRUE(app->MessageProcess());
  EXPECT_FALSE(app->IsMessage());
  SetWindowEventSource(nullptr);
}

// An input method whose keyboard layout the test chooses.
class CLayoutBackend : public CQuietIMEBackend {
 public:
  SKeyboardLayout layout;
  int cancels = 0;
  SKeyboardLayout GetKeyboardLayout() override { return layout; }
  void CancelComposition() override { ++cancels; }
};

// The desktop's keyboard layout changing reaches the editor through the window's messages: a syllable
// being composed in the language left behind is dropped, and the windows hear of the change.
TEST_F(ApplicationTest, AKeyboardLayoutChangeReachesTheEditor) {
  ASSERT_TRUE(app->CMSWindow::Create("test", 4, 0, false, 0, nullptr, 102));
  CIME& ime = app->PythonIME().IME();
  CLayoutBackend backend;
  ime.SetBackend(&backend);
  ime.AttachToWindow(app->GetWindowHandle());
  ime.EnableCaptureInput();
  ime.SetMax(16);
  ime.SetText("", 0);
  const auto compose = [&ime] {
    SIMEComposition message;
    message.hasComposition = true;
    message.composition = u"\uD55C";
    ime.OnComposition(message);
  };
  // What the desktop sends when the layout changes, through the window's message pump.
  const auto layoutChanged = [this] {
    while (app->IsMessage()) app->MessageProcess();
    ui.calls.clear();
    SDL_Event e{};
    e.type = SDL_KEYMAPCHANGED;
    SDL_PushEvent(&e);
    while (app->IsMessage()) app->MessageProcess();
  };
  struct Case {
    const char* name;
    uint32_t hkl;
    bool isIME;
    bool dropsTheSyllable;
  };
  const Case cases[] = {
      {"to a Korean input method", 0xE0010412, true, true},
      {"to another layout of the same language", 0x0412, false, false},
      {"back to English", 0x0409, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    compose();
    ASSERT_EQ(CIME::GetCompositionLength(), 1);
    backend.layout.hkl = c.hkl;
    backend.layout.isIME = c.isIME;
    const int cancels = backend.cancels;
    layoutChanged();
    EXPECT_EQ(CIME::GetCompositionLength(), c.dropsTheSyllable ? 0 : 1);
    EXPECT_EQ(backend.cancels - cancels, c.dropsTheSyllable ? 1 : 0);
    EXPECT_EQ(std::count(ui.calls.begin(), ui.calls.end(), "imecodepage"), 1);
    EXPECT_EQ(ime.GetKeyboardLayoutId(), c.hkl);
    ime.CancelComposition();
  }
  ime.DisableCaptureInput();
  ime.DetachFromWindow();
  ime.SetBackend(nullptr);
  CIME::ResetForTest();
  app->CMSWindow::Destroy();
}

// The gamma setting, once applied, is the strength of the picture's last pass.
TEST_F(ApplicationTest, AppliedGammaSettingSetsThePictureStrength) {
  const struct {
    int32_t gamma;
    float strength;
  } cases[] = {{0, 0.4f}, {9, 1.0f}, {4, 1.4f}, {1, 0.7f}, {3, 1.2f}, {2, 1.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gamma);
    CPythonSystem::SClientSettings settings = app->System().GetConfig();
    settings.gamma = c.gamma;
    app->System().SetConfig(settings);
    ASSERT_TRUE(app->System().ApplyConfig());
    EXPECT_FLOAT_EQ(CPostProcess::Instance().GetStrength(), c.strength);
  }
}

// Shutting down empties the pools of collision shapes, height data and the races' descriptions: every
// object they made goes with the game.
TEST_F(ApplicationTest, ShutdownEmptiesThePools) {
  TCollisionDataRecord sphere;
  sphere.type = TCollisionDataRecord::TYPE_SPHERE;
  sphere.dimensions[0] = 10.0f;
  TCollisionDataRecord box = sphere;
  box.type = TCollisionDataRecord::TYPE_OBB;
  for (const TCollisionDataRecord& record : {sphere, box})
    CreateCollisionInstance(record, Matrix4Identity())->Release();
  CAttributeInstance::Delete(CAttributeInstance::New());
  CRaceData::Delete(CRaceData::New());
  g_motionModeDataPool.Release(g_motionModeDataPool.Acquire());
  CRaceMotionData::Delete(CRaceMotionData::New());
  NRaceData::g_collisionDataPool.Release(NRaceData::g_collisionDataPool.Acquire());
  NRaceData::g_attachingEffectDataPool.Release(NRaceData::g_attachingEffectDataPool.Acquire());
  const auto pooled = [] {
    return std::vector<size_t>{g_sphereCollisionPool.GetFreeCount(),
                               g_obbCollisionPool.GetFreeCount(),
                               CAttributeInstance::GetPooledCount(),
                               g_raceDataPool.GetFreeCount(),
                               g_motionModeDataPool.GetFreeCount(),
                               g_raceMotionDataPool.GetFreeCount(),
                               NRaceData::g_collisionDataPool.GetFreeCount(),
                               NRaceData::g_attachingEffectDataPool.GetFreeCount()};
  };
  for (size_t count : pooled()) ASSERT_GT(count, 0u);
  app->Destroy();
  EXPECT_EQ(pooled(), std::vector<size_t>(8, 0));
}

// A quit request from anywhere (a protocol error, a failed map load) ends the pump with its code, once.
TEST_F(ApplicationTest, AQuitRequestEndsThePumpWithItsCode) {
  PostQuitMessage(3);
  ASSERT_TRUE(app->IsMessage());
  EXPECT_FALSE(app->MessageProcess());
  EXPECT_EQ(app->GetExitCode(), 3);
  EXPECT_FALSE(IsQuitMessagePosted());
  EXPECT_FALSE(app->IsMessage());
}

TEST_F(ApplicationTest, LoadingStagesIgnoreIndexesOutOfRange) {
  app->RecordLoadingStage(3, 7);
  app->RecordLoadingStage(40, 5);
  EXPECT_EQ(app->GetLoadingStageStats(3), 7u);
  EXPECT_EQ(app->GetLoadingStageStats(40), 0u);
}

TEST_F(ApplicationTest, DoubleClickNeedsBothTimeAndDistance) {
  struct Case {
    const char* name;
    int32_t x1, y1, x2, y2;
    uint32_t gap;
    bool doubleClick;
  };
  const Case cases[] = {
      {"250 ms and 4 px", 10, 10, 14, 13, 250, true},
      {"5 px apart", 10, 10, 15, 10, 250, false},
      {"300 ms apart", 10, 10, 10, 10, 300, false},
      // Left of and above the window, as a drag with capture reports them.
      {"negative coordinates", -2, -3, 1, 0, 100, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui.calls.clear();
    clock.Advance(1000);
    Send(wm::LBUTTONDOWN, 0, MakeLParam(c.x1, c.y1));
    Send(wm::LBUTTONUP, 0, MakeLParam(c.x1, c.y1));
    clock.Advance(c.gap);
    Send(wm::LBUTTONDOWN, 0, MakeLParam(c.x2, c.y2));
    Send(wm::LBUTTONUP, 0, MakeLParam(c.x2, c.y2));
    const std::string second = "ldown " + std::to_string(c.x2) + "," + std::to_string(c.y2);
    std::vector<std::string> expected = {"ldown " + std::to_string(c.x1) + "," + std::to_string(c.y1),
                                         "lup " + std::to_string(c.x1) + "," + std::to_string(c.y1), second};
    if (c.doubleClick) expected.push_back("ldouble " + std::to_string(c.x2) + "," + std::to_string(c.y2));
    expected.push_back("lup " + std::to_string(c.x2) + "," + std::to_string(c.y2));
    EXPECT_EQ(ui.calls, expected);
  }
}

// The world is picked once a frame along the ray under the pointer; a button event between two frames
// casts that ray again where it happened, through the camera the world is drawn with, while the game
// picks the world.
TEST_F(ApplicationTest, AButtonEventCastsThePickRayAgainWhereItHappened) {
  ASSERT_TRUE(ui.pointerListener) << "the application listens to the windows' button events";
  app->OnSizeChange(800, 600);
  app->SetCenterPosition(1000.0f, -2000.0f, 0.0f);
  app->SetCamera(1500.0f, 30.0f, 45.0f, 100.0f);
  const CCamera* camera = CCameraManager::Instance().GetCurrentCamera();
  ASSERT_NE(camera, nullptr);
  const Vector3 eye = camera->GetEye(), target = camera->GetTarget();
  const auto direction = [] { return CScreen::GetPickRay().direction; };

  // Before the game picks the world, a press leaves the ray alone.
  const Vector3 before = direction();
  ui.pointerListener(400, 100);
  EXPECT_EQ(direction().z, before.z);

  app->UpdateGame();
  // The screen's centre looks at the camera's target.
  ui.pointerListener(400, 300);
  const Vector3 toTarget = target - eye;
  const float distance = std::sqrt(Vector3LengthSq(toTarget));
  const SRaySegment& ray = CScreen::GetPickRay();
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR((&ray.start.x)[i], (&eye.x)[i], 1e-2f) << "axis " << i;
    EXPECT_NEAR((&ray.direction.x)[i], (&toTarget.x)[i] / distance, 1e-4f) << "axis " << i;
  }
  // Higher on the screen, further up; lower, further down; the same pixel, the same ray.
  ui.pointerListener(400, 100);
  const float up = direction().z;
  ui.pointerListener(400, 500);
  const float down = direction().z;
  EXPECT_GT(up, toTarget.z / distance + 0.05f);
  EXPECT_LT(down, toTarget.z / distance - 0.05f);
  ui.pointerListener(400, 100);
  EXPECT_EQ(direction().z, up);

  // An update step that does not pick the world: presses leave the ray alone again.
  RunFor(20, 20);
  ui.pointerListener(400, 500);
  EXPECT_EQ(direction().z, up);

  app->SetWindowManager(nullptr);
  EXPECT_FALSE(ui.pointerListener) << "the windows no longer call an application they are not bound to";
}

TEST_F(ApplicationTest, CaptureIsCountedAndALostCaptureDropsTheRelease) {
  Send(wm::LBUTTONDOWN, 0, MakeLParam(1, 1));
  Send(wm::RBUTTONDOWN, 0, MakeLParam(2, 2));
  EXPECT_EQ(app->CaptureCount(), 2);
  Send(wm::LBUTTONUP, 0, MakeLParam(1, 1));
  EXPECT_TRUE(app->HoldsCapture()) << "the first release keeps the capture";
  Send(wm::RBUTTONUP, 0, MakeLParam(2, 2));
  EXPECT_FALSE(app->HoldsCapture());
  ui.calls.clear();
  Send(wm::MBUTTONDOWN, 0, MakeLParam(3, 3));
  app->LoseCapture();
  Send(wm::MBUTTONUP, 0, MakeLParam(3, 3));
  EXPECT_EQ(ui.calls, (std::vector<std::string>{"mdown 3,3"}));
}

// The mouse buttons held as the window leaves the foreground, through the video layer's events: each is
// let go to the windows at once, the keyboard is told the window left, and the buttons' own releases
// coming later reach nobody. Back in the foreground, the keyboard is told so.
TEST_F(ApplicationTest, LeavingTheForegroundLetsGoOfTheHeldButtons) {
  ASSERT_TRUE(app->CMSWindow::Create("held", 4, 0, false, 0, nullptr, 102));
  const uint32_t id = SDL_GetWindowID(app->GetWindowHandle());
  const auto windowEvent = [id](uint8_t what) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = id;
    e.window.event = what;
    SDL_PushEvent(&e);
  };
  const auto button = [id](uint8_t which, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = id;
    e.button.button = which;
    e.button.x = 30;
    e.button.y = 20;
    SDL_PushEvent(&e);
  };
  const auto takeMessages = [this] {
    while (app->IsMessage()) app->MessageProcess();
  };
  // The calls the windows received, without the pointer's place.
  const auto kinds = [this] {
    std::vector<std::string> out;
    for (const std::string& call : ui.calls) out.push_back(call.substr(0, call.find(' ')));
    return out;
  };
  const struct {
    const char* how;
    uint8_t leave, back;
  } ways[] = {{"deactivated", SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_FOCUS_GAINED},
              {"minimised", SDL_WINDOWEVENT_MINIMIZED, SDL_WINDOWEVENT_RESTORED}};
  const struct {
    std::vector<uint8_t> held;
    std::vector<std::string> downs, ups;
  } holds[] = {{{SDL_BUTTON_LEFT}, {"ldown"}, {"lup"}},
               {{SDL_BUTTON_MIDDLE, SDL_BUTTON_RIGHT}, {"mdown", "rdown"}, {"rup", "mup"}},
               {{SDL_BUTTON_RIGHT, SDL_BUTTON_LEFT, SDL_BUTTON_MIDDLE},
                {"rdown", "ldown", "mdown"},
                {"lup", "rup", "mup"}}};
  windowEvent(SDL_WINDOWEVENT_RESTORED);
  takeMessages();
  for (const auto& way : ways)
    for (const auto& hold : holds) {
      SCOPED_TRACE(testing::Message() << way.how << ", " << hold.held.size() << " button(s) held");
      ui.calls.clear();
      ui.foreground.clear();
      // Presses far apart in time: none of them a double click.
      clock.Advance(1000);
      for (uint8_t which : hold.held) button(which, true);
      takeMessages();
      ASSERT_EQ(kinds(), hold.downs);
      windowEvent(way.leave);
      takeMessages();
      std::vector<std::string> expected = hold.downs;
      expected.insert(expected.end(), hold.ups.begin(), hold.ups.end());
      EXPECT_EQ(kinds(), expected) << "let go as the window left";
      ASSERT_FALSE(ui.foreground.empty());
      EXPECT_FALSE(ui.foreground.back()) << "the keyboard is told the window left";
      EXPECT_EQ(app->CaptureCount(), 0);
      EXPECT_FALSE(app->HoldsCapture());
      for (uint8_t which : hold.held) button(which, false);
      takeMessages();
      EXPECT_EQ(kinds(), expected) << "the buttons' own releases reach nobody";
      windowEvent(way.back);
      takeMessages();
      EXPECT_TRUE(ui.foreground.back()) << "back in the foreground";
      // A press after the return is an ordinary one again.
      clock.Advance(1000);
      button(SDL_BUTTON_LEFT, true);
      button(SDL_BUTTON_LEFT, false);
      takeMessages();
      expected.insert(expected.end(), {"ldown", "lup"});
      EXPECT_EQ(kinds(), expected);
    }
  app->CMSWindow::Destroy();
}

// A camera-setting file places the event camera; one of values that are no numbers places none, and a
// distance far out is held to the camera's largest, which the saved file gives back.
TEST_F(ApplicationTest, CameraSettingFilesLoadOnlyNumbersAndSaveAnyCamera) {
  CTivorPackManager files;  // no archive: files come from the working folder
  const CCamera* normal = CCameraManager::Instance().GetCurrentCamera();
  ASSERT_NE(normal, nullptr);
  const float pitch = normal->GetPitch();
  struct SCase {
    const char* name;
    std::string text;
  };
  const SCase refused[] = {
      {"not a number", "CenterPos nan 0 0\nCameraSetting 1000 10 20\nCmrPos 0 0 0\n"},
      {"infinite", "CenterPos 0 0 0\nCameraSetting inf 10 20\nCmrPos 0 0 0\n"},
      {"past the float range", "CenterPos 0 0 0\nCameraSetting 1000 10 20\nCmrPos 0 1e39 0\n"},
      {"too few values", "CenterPos 0 0 0\nCameraSetting 1000 10\nCmrPos 0 0 0\n"},
  };
  for (const SCase& c : refused) {
    shelltest::WriteFile(folder.path() / "camera.txt", c.text);
    EXPECT_FALSE(app->LoadCameraSetting("camera.txt")) << c.name;
    EXPECT_EQ(CCameraManager::Instance().GetCurrentCamera(), normal) << c.name;
    EXPECT_EQ(normal->GetPitch(), pitch) << c.name;
  }

  shelltest::WriteFile(folder.path() / "camera.txt",
                       "CenterPos 10 20 30\nCameraSetting 3e9 30 45\nCmrPos 0 0 0\n");
  ASSERT_TRUE(app->LoadCameraSetting("camera.txt"));
  EXPECT_NE(CCameraManager::Instance().GetCurrentCamera(), normal);
  app->SaveCameraSetting("saved.txt");
  const std::string saved = shelltest::ReadFile(folder.path() / "saved.txt");
  EXPECT_NE(saved.find("CameraSetting 2499.99"), std::string::npos) << saved;
  EXPECT_TRUE(app->LoadCameraSetting("saved.txt"));
  EXPECT_NEAR(CCameraManager::Instance().GetCurrentCamera()->GetDistance(), 2500.0f, 0.01f);
  app->SetDefaultCamera();
  EXPECT_EQ(CCameraManager::Instance().GetCurrentCamera(), normal);
}

// Every way a script, a camera file or a server's event places the camera, with values far beyond any
// range: the camera takes each held to what it can take (a distance between the shared minimum and
// maximum, a pitch within 80 degrees of the horizon, eye and target within the world), the frames after
// move it on with every value a number, and the camera the game saves reads back. A placement with a
// value that is no number places nothing.
TEST_F(ApplicationTest, CameraPlacementsAreHeldToTheCamerasRange) {
  CTivorPackManager files;  // no archive: files come from the working folder
  PythonHarnessInitialize();
  ASSERT_NE(initapp(), nullptr);
  ASSERT_NE(initgrp(), nullptr);
  CCamera* normal = CCameraManager::Instance().GetCurrentCamera();
  ASSERT_NE(normal, nullptr);
  const std::string big = "2147483647", small = "-2147483648";
  const std::string event = "x;" + big + "|y;" + small + "|z;" + big + "|up;" + big + "|view;" + small +
                            "|cross;" + big + "|distance;" + big + "|rot;" + big + "|pitch;" + small;
  const std::string far = "1e30, -1e30, 1e30";
  const struct {
    const char* what;
    std::string script;  // Python; `camera_file(text)` writes camera.txt and loads it
    std::string events;  // a server's event text, run after the script
  } cases[] = {
      {"a camera file far out",
       "assert camera_file('CenterPos 1e30 -1e30 1e30\\nCameraSetting 1e20 1e20 1e20\\nCmrPos 1e20 -1e20 1e20\\n') == 1", ""},
      {"a camera file at the float range's ends",
       "assert camera_file('CenterPos 3.4e38 -3.4e38 0\\nCameraSetting -3.4e38 -1e9 3.4e38\\nCmrPos 3.4e38 0 -3.4e38\\n') == 1",
       ""},
      {"a camera file with a value that is no number",
       "assert camera_file('CenterPos 0 0 0\\nCameraSetting 1000 nan 20\\nCmrPos 0 0 0\\n') == 0", ""},
      {"the scripts' event camera", "app.SetCameraSetting(" + far + ", 1e20, 1e20, -1e20)", ""},
      {"the scripts' event camera, no number", "app.SetCameraSetting(0, 0, 0, float('nan'), 0, 0)", ""},
      {"the scripts' camera", "app.SetCamera(1e20, 1e20, -1e20, 1e20)", ""},
      {"the scripts' camera, no number", "app.SetCamera(float('inf'), 10, 10, float('nan'))", ""},
      {"the scripts' centre, far out and no number", "app.SetCenterPosition(float('nan'), 1e30, -3.4e38)", ""},
      {"a larger maximum distance", "app.SetCameraMaxDistance(1e30)\napp.SetCamera(1e20, 30, 0, 100)", ""},
      {"the drawing module's placement", "grp.SetPositionCamera(" + far + ", 1e30, 1e30, 1e30)", ""},
      {"the drawing module's eye", "grp.SetEyeCamera(" + far + ", -1e30, 1e30, -1e30, 1e30, 1e30, 1e30)", ""},
      {"the drawing module's view around", "grp.SetAroundCamera(1e30, 1e30, 1e30, 1e30)", ""},
      {"the camera keys at the largest speed",
       "app.SetCameraSpeed(2 ** 31 - 1)\napp.ZoomCamera(-2 ** 31)\napp.RotateCamera(2 ** 31 - 1)\n"
       "app.PitchCamera(-2 ** 31)",
       ""},
      {"a server's event camera", "", "[SET_CAMERA " + event + "]"},
      {"a server's blend to another far camera", "",
       "[SET_CAMERA " + event + "][BLEND_CAMERA x;" + small + "|y;" + big + "|distance;" + small + "|rot;" + small +
           "|pitch;" + big + "|blendtime;" + big + "]"},
  };
  // The views of the drawing module may stand nearer or farther than the game's camera; the frame's
  // placement holds the distance after them.
  auto held = [&](const std::string& when, bool distance = true) {
    SCOPED_TRACE(when);
    const CCamera* camera = CCameraManager::Instance().GetCurrentCamera();
    ASSERT_NE(camera, nullptr);
    for (const Vector3& v : {camera->GetEye(), camera->GetTarget()})
      for (float c : {v.x, v.y, v.z}) {
        EXPECT_TRUE(std::isfinite(c));
        EXPECT_LE(std::fabs(c), CCamera::kPositionLimit);
      }
    // Far out, a float's unit is a few world units.
    if (distance) {
      EXPECT_GE(camera->GetDistance(), CCamera::GetCameraMinDistance() - 8.0f);
      EXPECT_LE(camera->GetDistance(), CCamera::GetCameraMaxDistance() + 8.0f);
    }
    EXPECT_LE(std::fabs(camera->GetPitch()), 80.5f);
    EXPECT_TRUE(std::isfinite(camera->GetRotation()));
  };
  // Each case starts from the normal camera as the game leaves it.
  auto reset = [&] {
    app->SetDefaultCamera();
    normal->SetViewParams({0.0f, -1000.0f, 500.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    ASSERT_TRUE(RunPythonTestText("import app, grp\n"
                                  "def camera_file(text):\n"
                                  "    with open('camera.txt', 'w') as f:\n"
                                  "        f.write(text)\n"
                                  "    return app.LoadCameraSetting('camera.txt')\n" +
                                      c.script + "\n",
                                  "camera.py"));
    if (!c.events.empty()) {
      CPythonEventManager& events = CPythonEventManager::Instance();
      const int32_t box = events.RegisterEventSetFromString(c.events);
      ASSERT_GE(box, 0);
      events.AllProcessEventSet(box);
      events.ClearEventSet(box);
    }
    held("as placed", c.script.rfind("grp.", 0) != 0);
    for (int frame = 0; frame < 8; ++frame) {
      clock.Advance(20);
      app->Process();
    }
    held("frames later");
    // What the game saves it reads back.
    EXPECT_TRUE(RunPythonTestText("import app\n"
                                  "app.SaveCameraSetting('saved.txt')\n"
                                  "saved = open('saved.txt').read()\n"
                                  "assert 'nan' not in saved and 'inf' not in saved, saved\n"
                                  "assert app.LoadCameraSetting('saved.txt') == 1, saved\n"
                                  "app.SetDefaultCamera()\n"
                                  "app.SetCameraSpeed(100)\n"
                                  "for stop in (app.ZoomCamera, app.RotateCamera, app.PitchCamera):\n"
                                  "    stop(app.CAMERA_STOP)\n",
                                  "saved.py"));
    clock.Advance(20);
    app->Process();
    EXPECT_EQ(CCameraManager::Instance().GetCurrentCamera(), normal);
    held("back to the normal camera");
  }
  // The camera and its shared maximum as the other tests find them; the event box's text took the
  // default font, which the game lets go at shutdown, before its resources go.
  CCamera::SetCameraMaxDistance(2500.0f);
  normal->SetViewParams({0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
  DefaultFont_Release();
}

// The application's own numbers a script gives, far out or no number at all: the specular texture's
// scroll stays a number every frame after, and a text tail's life is whole milliseconds a 32-bit clock
// can count (the sanitizer build sees the conversion); a fog distance of no number leaves the fog as
// it was.
TEST_F(ApplicationTest, ScriptNumbersAreHeldToWhatTheySet) {
  PythonHarnessInitialize();
  ASSERT_NE(initapp(), nullptr);
  const auto any = [](CPythonApplication&) { return true; };
  const struct {
    const char* what;
    const char* script;
    std::function<bool(CPythonApplication&)> holds;
  } cases[] = {
      {"a specular scroll of no number", "app.SetSpecularSpeed(float('nan'))", any},
      {"a specular scroll far backwards", "app.SetSpecularSpeed(-3.4e38)", any},
      {"a text tail living for ever", "app.SetTextTailLivingTime(1e30)\napp.SetTextTailLivingTime(float('nan'))",
       any},
      {"a fog distance of no number", "app.SetMinFog(0)\napp.SetMinFog(float('nan'))",
       [](CPythonApplication& a) { return !a.Background().IsFogEnabled(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(RunPythonTestText(std::string("import app\n") + c.script + "\n", "app_numbers.py"));
    for (int frame = 0; frame < 8; ++frame) {
      clock.Advance(20);
      app->Process();
    }
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isfinite(CGrannyMaterial::GetSpecularScroll()[i]));
    EXPECT_TRUE(c.holds(*app));
    ASSERT_TRUE(RunPythonTestText("import app\napp.SetSpecularSpeed(0.007)\napp.SetTextTailLivingTime(5)\n",
                                  "app_defaults.py"));
  }
}

TEST_F(ApplicationTest, WheelCloseAndKeys) {
  Send(wm::MOUSEWHEEL, uint64_t(uint16_t(int16_t(-120))) << 16, MakeLParam(40, 50));
  EXPECT_EQ(ui.calls.back(), "wheel 40,50 -120");
  // With a web page open the wheel is left to it: the web page tests show that on a real page.
  ui.calls.clear();

  EXPECT_EQ(Send(wm::CLOSE), 0);
  EXPECT_EQ(ui.calls, (std::vector<std::string>{"exit"}));
  EXPECT_FALSE(app->IsMessage()) << "closing offers the exit key and posts no quit message";

  ui.calls.clear();
  Send(wm::KEYDOWN, 0x41, MakeKeyLParam(0x1E, false, false));
  Send(wm::KEYDOWN, 0x41, MakeKeyLParam(0x1E, true, false));  // held: a repeat is no new press
  EXPECT_EQ(ui.calls, (std::vector<std::string>{"pressed 30 65", "imekey 65", "imekey 65"}));
  EXPECT_EQ(Send(wm::SYSKEYUP, wm::VK_MENU), 0);
  EXPECT_EQ(Send(wm::SYSCOMMAND, wm::SC_KEYMENU | 3), 0);
}

TEST_F(ApplicationTest, CursorFallsBackToTheLastPersistentShape) {
  ASSERT_TRUE(app->CreateCursors());
  EXPECT_TRUE(app->ChangeCursorShape(9));
  EXPECT_TRUE(app->ChangeCursorShape(12));
  EXPECT_TRUE(app->ChangeCursorShape(0));
  EXPECT_EQ(app->GetCursorNumber(), 9);
  EXPECT_FALSE(app->ChangeCursorShape(99));
}

TEST(WindowMessages, SdlEventsMapToTheMessageTable) {
  SDL_Event e{};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.x = 5;
  e.button.y = -3;
  auto m = TranslateSdlEvent(e, 100, 200, 5, -3);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].message, uint32_t(wm::LBUTTONDOWN));
  EXPECT_EQ(LParamX(m[0].lParam), 5);
  EXPECT_EQ(LParamY(m[0].lParam), -3);

  e = SDL_Event{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.y = -1;
  m = TranslateSdlEvent(e, 100, 200, 7, 8);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(int16_t(uint16_t(m[0].wParam >> 16)), -120);
  EXPECT_EQ(LParamX(m[0].lParam), 107) << "the wheel carries screen coordinates";
  EXPECT_EQ(LParamY(m[0].lParam), 208);

  e = SDL_Event{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  m = TranslateSdlEvent(e, 0, 0, 0, 0);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].message, uint32_t(wm::CLOSE));

  e = SDL_Event{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_MINIMIZED;
  m = TranslateSdlEvent(e, 0, 0, 0, 0);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].wParam, uint64_t(wm::SIZE_MINIMIZED));

  e = SDL_Event{};
  e.type = SDL_KEYUP;
  e.key.keysym.sym = SDLK_LALT;
  m = TranslateSdlEvent(e, 0, 0, 0, 0);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].message, uint32_t(wm::SYSKEYUP));

  // Key messages carry the keyboard's code of the key, extended keys included, and whether they repeat.
  const struct {
    SDL_Scancode scancode;
    SDL_Keycode sym;
    bool repeat;
    int32_t code;
  } keys[] = {{SDL_SCANCODE_RETURN, SDLK_RETURN, false, 0x1C},
              {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, false, 0x9C},
              {SDL_SCANCODE_UP, SDLK_UP, true, 0xC8}};
  for (const auto& k : keys) {
    e = SDL_Event{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = k.scancode;
    e.key.keysym.sym = k.sym;
    e.key.repeat = k.repeat;
    m = TranslateSdlEvent(e, 0, 0, 0, 0);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].message, uint32_t(wm::KEYDOWN));
    EXPECT_EQ(KeyMessageCode(m[0].lParam), k.code);
    EXPECT_EQ(IsKeyMessageRepeat(m[0].lParam), k.repeat);
  }

  e = SDL_Event{};
  e.type = SDL_TEXTINPUT;
  std::snprintf(e.text.text, sizeof e.text.text, "a\xC3\xA9\xF0\x9F\x98\x80");
  m = TranslateSdlEvent(e, 0, 0, 0, 0);
  ASSERT_EQ(m.size(), 4u);
  EXPECT_EQ(m[1].wParam, 0xE9u);
  // An emoji (U+1F600) comes as its two UTF-16 surrogates, one character message each.
  EXPECT_EQ(m[2].wParam, 0xD83Du);
  EXPECT_EQ(m[3].wParam, 0xDE00u);

  e = SDL_Event{};
  e.type = SDL_KEYMAPCHANGED;
  m = TranslateSdlEvent(e, 0, 0, 0, 0);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].message, uint32_t(wm::INPUTLANGCHANGE));

  e = SDL_Event{};
  e.type = SDL_MOUSEMOTION;
  EXPECT_TRUE(TranslateSdlEvent(e, 0, 0, 0, 0).empty()) << "movement is polled, not sent";
}

}  // namespace

namespace {

// A device that accepts every size, so that only the display rules decide.
class AcceptingDevice : public IRenderDevice {
 public:
  bool InitializeDevice(SDL_Window*, uint32_t, uint32_t, bool, uint32_t) override { return true; }
  void ShutdownDevice() override {}
  bool Resize(uint32_t, uint32_t) override { return true; }
  bool BeginFrame(uint32_t, uint32_t, bool, uint32_t) override { return false; }
  void EndFrame() override {}
  bool IsFrameOpen() const override { return false; }
  void Clear(uint32_t) override {}
};

TEST_F(ApplicationTest, DisplayConfigurationRollsBackARefusedMode) {
  AcceptingDevice device;
  SetShellRenderDevice(&device);
  StartLogging(false);
  ASSERT_TRUE(app->CMSWindow::Create("test", 4, 0, false, 0, nullptr, 102));
  EXPECT_TRUE(app->ApplyDisplayConfig(1024, 768, 32, 0, 3, true));
  EXPECT_FALSE(app->ApplyDisplayConfig(800, 600, 32, 0, 3, true)) << "windowed needs 1024 x 768";
  EXPECT_NE(shelltest::ReadFile("syserr.txt").find("ApplyDisplayConfig failed, restoring "), std::string::npos);
  EXPECT_TRUE(app->ApplyDisplayConfig(800, 600, 32, 0, 2, true)) << "borderless takes any size";
  app->CMSWindow::Destroy();
  StopLoggingForTest();
  SetShellRenderDevice(nullptr);
}

}  // namespace

namespace {

// A device that counts the frames the loop begins on it.
class CountingDevice : public IRenderDevice {
 public:
  bool InitializeDevice(SDL_Window*, uint32_t, uint32_t, bool, uint32_t) override { return true; }
  void ShutdownDevice() override {}
  bool Resize(uint32_t, uint32_t) override { return true; }
  bool BeginFrame(uint32_t, uint32_t, bool, uint32_t) override {
    ++frames;
    return false;
  }
  void EndFrame() override {}
  bool IsFrameOpen() const override { return false; }
  void Clear(uint32_t) override {}

  int frames = 0;
};

// Looked at by the pump on every turn of the loop: a loop that turns a thousand times without resting is
// spinning, and is ended as a message would end it.
class CSpinWatch : public IWindowEventSource {
 public:
  size_t OnSdlEvent(const SDL_Event&) override { return 0; }
  size_t Poll() override {
    if (++turns == 1000) PostQuitMessage(0);
    return 0;
  }
  size_t turns = 0;
};

// A window the desktop does not show draws nothing and spins no core: each pass of the loop ends on the
// wait for a window message, first until the next update step is due, then, with the connections' sockets
// watched too, until a quarter of a second after the last update step, so that update steps come four
// times a second. Pictures being loaded keep the update steps' pace. Shown again, the window draws on every
// pass and nothing waits.
TEST_F(ApplicationTest, AWindowNotShownDrawsNothingAndRestsBetweenUpdateSteps) {
  CountingDevice device;
  SetShellRenderDevice(&device);
  ASSERT_TRUE(app->CMSWindow::Create("rest", 4, 0, false, 0, nullptr, 102));
  app->SetSize(320, 240);
  app->Show(true);
  Send(wm::SIZE, wm::SIZE_RESTORED, MakeLParam(320, 240));
  while (app->IsMessage()) app->MessageProcess();

  // Each wait lets its time pass; the thirtieth ends the loop as a message would.
  std::vector<uint32_t> waits;
  app->SetMessageWaitFunction([&](uint32_t ms, const std::vector<SSocketWatch>&) {
    waits.push_back(ms);
    clock.Advance(ms);
    if (waits.size() == 30) PostQuitMessage(0);
  });
  CResourceManager& resources = CResourceManager::Instance();
  struct SCase {
    const char* name;
    std::function<void()> leave, back;
    bool loading;
  } cases[] = {
      {"minimised", [&] { Send(wm::SIZE, wm::SIZE_MINIMIZED); },
       [&] { Send(wm::SIZE, wm::SIZE_RESTORED, MakeLParam(320, 240)); }, false},
      {"hidden", [&] { app->Show(false); }, [&] { app->Show(true); }, false},
      {"hidden while loading", [&] { app->Show(false); }, [&] { app->Show(true); }, true},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    device.frames = 0;
    RunFor(100, 1);
    EXPECT_EQ(device.frames, 100) << "shown, every pass draws";
    EXPECT_TRUE(waits.empty());

    c.leave();
    resources.SetLoadingMode(c.loading ? 1 : 0);
    while (app->IsMessage()) app->MessageProcess();
    device.frames = 0;
    CSpinWatch watch;
    SetWindowEventSource(&watch);
    const uint32_t start = clock.Now();
    app->Loop();
    SetWindowEventSource(nullptr);
    resources.SetLoadingMode(0);
    EXPECT_LT(watch.turns, 100u) << "the loop spun";
    EXPECT_EQ(device.frames, 0) << "nothing is drawn";
    ASSERT_EQ(waits.size(), 30u) << "every pass ends on the wait";
    const uint32_t elapsed = clock.Now() - start;
    if (c.loading) {
      for (uint32_t ms : waits) EXPECT_LE(ms, 17u) << "no wait outlasts the next update step";
      EXPECT_GE(elapsed, 29u * 16u);
      EXPECT_LE(elapsed, 30u * 17u) << "an update step a pass";
    } else {
      for (size_t i = 0; i < waits.size(); ++i)
        if (i % 2 == 0)
          EXPECT_LE(waits[i], 17u) << "wait " << i << ": until the update step is due";
        else
          EXPECT_GE(waits[i], 233u) << "wait " << i << ": the rest of the quarter second";
      EXPECT_GE(elapsed, 14u * 250u);
      EXPECT_LE(elapsed, 15u * 250u) << "an update step a quarter second";
    }
    EXPECT_TRUE(app->IsUpdateRan()) << "the pass after a wait runs the update step it waited for";
    waits.clear();
    c.back();
    while (app->IsMessage()) app->MessageProcess();
  }
  app->CMSWindow::Destroy();
  SetShellRenderDevice(nullptr);
}

// The step timer is the game's time: effects, projectiles, weapon traces and shakes live by it. It keeps
// real time whatever the pace of the update steps: shown, a step comes every 16 or 17 ms and moves it as
// far; not shown, steps come a quarter of a second apart and each moves it by the time since the last.
TEST_F(ApplicationTest, TheStepTimerKeepsRealTimeShownOrNot) {
  ASSERT_TRUE(app->CMSWindow::Create("time", 4, 0, false, 0, nullptr, 102));
  app->SetSize(320, 240);
  app->Show(true);
  Send(wm::SIZE, wm::SIZE_RESTORED, MakeLParam(320, 240));
  while (app->IsMessage()) app->MessageProcess();
  // Each wait lets its time pass; ten seconds of them end the loop as a message would.
  uint32_t waitedUntil = 0;
  app->SetMessageWaitFunction([&](uint32_t ms, const std::vector<SSocketWatch>&) {
    clock.Advance(ms);
    if (int32_t(clock.Now() - waitedUntil) >= 0) PostQuitMessage(0);
  });
  struct SCase {
    const char* name;
    std::function<void()> leave, back;
    bool shown;
  } cases[] = {
      {"shown", [] {}, [] {}, true},
      {"minimised", [&] { Send(wm::SIZE, wm::SIZE_MINIMIZED); },
       [&] { Send(wm::SIZE, wm::SIZE_RESTORED, MakeLParam(320, 240)); }, false},
      {"hidden", [&] { app->Show(false); }, [&] { app->Show(true); }, false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunFor(100, 1);
    c.leave();
    while (app->IsMessage()) app->MessageProcess();
    const uint32_t gameStart = app->Timer().GetCurrentMSec(), start = clock.Now();
    if (c.shown) {
      RunFor(10000, 1);
    } else {
      waitedUntil = start + 10000;
      app->Loop();
    }
    // The loop ends where it ends: at most a step ahead of the game's time.
    const uint32_t elapsed = clock.Now() - start, game = app->Timer().GetCurrentMSec() - gameStart;
    EXPECT_GE(elapsed, 10000u);
    EXPECT_LE(game, elapsed + 17);
    EXPECT_GE(game + 17, elapsed) << "the game's time fell behind";
    c.back();
    while (app->IsMessage()) app->MessageProcess();
  }
  app->CMSWindow::Destroy();
}

// The wait ends as soon as a window message comes or bytes arrive on a watched socket, or at once when a
// message is already waiting or the quit message is posted; its limit is long so that only a wait that
// missed what came would reach it.
TEST_F(ApplicationTest, TheWaitForMessagesEndsWhenOneComesOrASocketIsReady) {
  ASSERT_TRUE(app->CMSWindow::Create("wait", 4, 0, false, 0, nullptr, 102));
  while (app->IsMessage()) app->MessageProcess();
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  const auto focus = [] {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    SDL_PushEvent(&e);
  };
  const auto bytes = [&pair] { ASSERT_EQ(::write(pair[1], "x", 1), 1); };
  struct SCase {
    const char* name;
    std::function<void()> before;
    bool fromAnotherThread, message;
  } cases[] = {
      {"a message already waiting", focus, false, true},
      {"the quit message posted", [] { PostQuitMessage(0); }, false, true},
      {"a message coming while it waits", focus, true, true},
      {"bytes arriving on a socket while it waits", bytes, true, false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::thread other;
    if (c.fromAnotherThread)
      other = std::thread(c.before);
    else
      c.before();
    app->WaitForMessage(600000, {SSocketWatch{pair[0], false}});
    if (other.joinable()) other.join();
    EXPECT_EQ(app->IsMessage(), c.message);
    while (app->IsMessage()) app->MessageProcess();
  }
  ::close(pair[0]);
  ::close(pair[1]);
  app->CMSWindow::Destroy();
}

}  // namespace
