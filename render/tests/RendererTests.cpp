// Renderer start-up, frame cycle and views on the recording back end: module order, reset flags, views,
// the start-up capture and the device object.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/bgfx/recording.h"
#include "render/GraphicDevice.h"
#include "render/Renderer.h"
#include "render/tests/FakeModules.h"
#include "render/tests/RecordingDevice.h"

namespace {

namespace ui = quorvan::bgfx_ui;
namespace fs = std::filesystem;
using render_test::kFakeWindow;
using Calls = std::vector<std::string>;

// Drives the renderer through start-up, frames and shutdown, then checks what it left in the fake
// modules' call log and in the recorded frames and resets. Each fixture test begins with no
// renderer and no capture variable, and starts the device itself, so refusals and the state before
// start-up can be tested too. A frame runs from BeginFrame through an optional scene block to
// EndFrame, and only then do the tests read it from the recording. The call log accumulates, so
// tests clear it between phases to compare exact sequences. The two plain tests need no renderer:
// one checks the flag calculation, the other the screen size that CGraphicDevice shares through
// static state.
class RendererCycle : public testing::Test {
 protected:
  void SetUp() override {
    bgfx::recording::reset();
    bgfx::recording::setEnabled(true);
    fake_modules::Record().Reset();
    unsetenv(ui::kCaptureVariable);
  }
  // Also runs after tests that shut down themselves or got no renderer, because a shutdown without
  // one makes no module calls. The environment belongs to the whole process, so the variable is
  // removed here as well, for tests outside this fixture.
  void TearDown() override {
    ui::ShutdownDevice();
    bgfx::recording::reset();
    unsetenv(ui::kCaptureVariable);
  }
  Calls& Log() { return fake_modules::Record().calls; }
  // Runs one whole frame with the start-up size and settings, so it causes no back-buffer reset.
  // `world` decides whether the scene block runs, which is one of the two conditions for a frame
  // to count towards the start-up capture.
  void Frame(bool world) {
    ui::BeginFrame(320, 240, false, 0);
    if (world) {
      ui::BeginSceneRender();
      ui::EndSceneRender();
    }
    ui::EndFrame();
  }
};

// Vsync contributes 0x80 and the sample count is added to it: 2 gives 0x10, 4 gives 0x20, 8 gives
// 0x30, so vsync with 4 samples is 0x80 | 0x20 = 0xA0. Counts such as 3, 16 or -4 are not rounded
// to a neighbour; they add nothing, and vsync with 16 samples stays at 0x80.
TEST(ResetFlags, VsyncAndSampleCounts) {
  struct Case {
    bool vsync;
    int32_t samples;
    uint32_t flags;
  } cases[] = {{false, 0, 0x00}, {true, 0, 0x80},  {false, 2, 0x10}, {true, 4, 0xA0},
               {false, 8, 0x30}, {false, 3, 0x00}, {true, 16, 0x80}, {false, -4, 0x00}};
  for (const Case& c : cases)
    EXPECT_EQ(ui::ComputeResetFlags(c.vsync, c.samples), c.flags) << c.vsync << " " << c.samples;
}

TEST_F(RendererCycle, ModulesStartInOrderAndStopInReverse) {
  ASSERT_TRUE(ui::InitializeDevice(kFakeWindow, 320, 240, false, 0));
  EXPECT_TRUE(ui::IsDeviceCreated());
  EXPECT_EQ(Log(), (Calls{"terrain.Initialize", "mesh.Initialize", "scene.Initialize", "shadow.Initialize"}));
  EXPECT_FALSE(ui::InitializeDevice(kFakeWindow, 320, 240, false, 0)) << "a second start changes nothing";
  EXPECT_EQ(Log().size(), 4u);

  Log().clear();
  ui::ShutdownDevice();
  EXPECT_FALSE(ui::IsDeviceCreated());
  EXPECT_EQ(Log(), (Calls{"shadow.Shutdown", "scene.Shutdown", "mesh.Shutdown", "terrain.Shutdown"}));
  Log().clear();
  ui::ShutdownDevice();
  EXPECT_TRUE(Log().empty()) << "nothing to shut down twice";
  EXPECT_TRUE(ui::InitializeDevice(kFakeWindow, 320, 240, false, 0)) << "a renderer starts again";
}

// A failed start shuts down all four modules, including those that were not reached. With terrain
// failing, the log is terrain.Initialize followed by the four Shutdown calls, so a module's
// Shutdown has to cope with never having been initialised.
TEST_F(RendererCycle, AFailingModuleLeavesNoRenderer) {
  for (const char* failing : {"terrain", "mesh", "scene", "shadow"}) {
    SCOPED_TRACE(failing);
    fake_modules::Record().Reset();
    fake_modules::Record().failingModule = failing;
    EXPECT_FALSE(ui::InitializeDevice(kFakeWindow, 320, 240, false, 0));
    EXPECT_FALSE(ui::IsDeviceCreated());
    const Calls& calls = Log();
    ASSERT_FALSE(calls.empty());
    const std::string last = std::string(failing) + ".Initialize";
    auto it = std::find(calls.begin(), calls.end(), last);
    // Has to be an ASSERT: forming it + 1 from the end iterator would be undefined.
    ASSERT_NE(it, calls.end());
    // Compares everything after the failing call, so an Initialize of a later module would show up
    // as an extra entry.
    EXPECT_EQ(std::vector<std::string>(it + 1, calls.end()),
              (Calls{"shadow.Shutdown", "scene.Shutdown", "mesh.Shutdown", "terrain.Shutdown"}));
  }
}

TEST_F(RendererCycle, RefusedStartsLeaveNoRenderer) {
  EXPECT_FALSE(ui::InitializeDevice(nullptr, 320, 240, false, 0)) << "no window";
  EXPECT_FALSE(ui::InitializeDevice(kFakeWindow, 0, 240, false, 0)) << "no width";
  EXPECT_FALSE(ui::InitializeDevice(kFakeWindow, 320, 0, false, 0)) << "no height";
  // The arguments of the next call are valid, so only the armed Init failure can make it return
  // false.
  bgfx::recording::failNext(bgfx::recording::Failure::Init);
  EXPECT_FALSE(ui::InitializeDevice(kFakeWindow, 320, 240, false, 0)) << "renderer init fails";
  EXPECT_FALSE(ui::IsDeviceCreated());
  EXPECT_TRUE(Log().empty()) << "no module starts without a renderer";
}

TEST_F(RendererCycle, FrameBracketViewsAndSceneBlock) {
  ASSERT_TRUE(ui::InitializeDevice(kFakeWindow, 320, 240, false, 0));
  Log().clear();
  EXPECT_FALSE(ui::IsFrameOpen());
  ui::BeginFrame(320, 240, false, 0);
  EXPECT_TRUE(ui::IsFrameOpen());
  // The frame order differs from the start-up order: shadow comes first here but is initialised
  // last.
  EXPECT_EQ(Log(), (Calls{"shadow.BeginFrame", "terrain.BeginFrame", "mesh.BeginFrame", "scene.BeginFrame"}));
  Log().clear();
  ui::BeginSceneRender();
  EXPECT_FALSE(ui::IsFrameOpen()) << "interface draws are dropped inside the scene block";
  ui::EndSceneRender();
  EXPECT_TRUE(ui::IsFrameOpen());
  // Puts the view into the frame without a draw, so that findView has something to return below.
  bgfx::touch(ui::VIEW_SHADOW);
  ui::EndFrame();
  EXPECT_FALSE(ui::IsFrameOpen());
  EXPECT_EQ(Log(), (Calls{"mesh.BeginScene", "mesh.EndScene", "mesh.EndFrame", "scene.EndFrame"}));

  // Kept as a copy because its number is compared again after the next frame has been submitted,
  // and `shadow` points into it.
  const bgfx::recording::Frame frame = bgfx::recording::lastFrame();
  EXPECT_EQ(ui::GetLastFrameNumber(), frame.number);
  const bgfx::recording::View* shadow = frame.findView(ui::VIEW_SHADOW);
  ASSERT_NE(shadow, nullptr);
  EXPECT_EQ(shadow->width, 320);
  EXPECT_EQ(shadow->height, 240);

  // The screen-effects view is named, sequential and sized by every frame begin; clouds are sequential.
  ui::BeginFrame(320, 240, false, 0);
  bgfx::touch(ui::VIEW_SCREEN_EFFECTS);
  bgfx::touch(ui::VIEW_CLOUDS);
  ui::EndFrame();
  const auto& next = bgfx::recording::lastFrame();
  EXPECT_EQ(next.number, frame.number + 1);
  const bgfx::recording::View* effects = next.findView(ui::VIEW_SCREEN_EFFECTS);
  ASSERT_NE(effects, nullptr);
  EXPECT_EQ(effects->name, "Quorvan screen effects");
  EXPECT_EQ(effects->mode, bgfx::ViewMode::Sequential);
  EXPECT_EQ(effects->width, 320);
  EXPECT_EQ(next.findView(ui::VIEW_CLOUDS)->mode, bgfx::ViewMode::Sequential);
}

// The renderer compares each BeginFrame with the settings in force and resets the back buffer once
// for any difference, however many settings changed together.
TEST_F(RendererCycle, BackBufferResetsOnlyWhenASettingChanges) {
  ASSERT_TRUE(ui::InitializeDevice(kFakeWindow, 320, 240, false, 0));
  // Bound once and read after each later frame, so the test relies on this being the live list.
  const auto& resets = bgfx::recording::resets();
  Frame(false);
  Frame(false);
  EXPECT_TRUE(resets.empty()) << "the start-up size and flags stand";
  // resetsAfter is a running total. Repeating a step leaves it unchanged, while the last step
  // drops vsync and asks for an unsupported 3 samples, which together cost a single reset and end
  // with flags 0x00.
  struct Step {
    uint16_t width, height;
    bool vsync;
    int32_t samples;
    size_t resetsAfter;
    uint32_t flags;
  } steps[] = {{320, 240, true, 0, 1, 0x80}, {320, 240, true, 0, 1, 0x80}, {320, 240, true, 4, 2, 0xA0},
               {640, 480, true, 4, 3, 0xA0}, {640, 480, true, 4, 3, 0xA0}, {640, 480, false, 3, 4, 0x00}};
  for (const Step& s : steps) {
    ui::BeginFrame(s.width, s.height, s.vsync, s.samples);
    ui::EndFrame();
    // Stops the test on a mismatch, which also guarantees that back() has an element, since each
    // expected total is at least 1.
    ASSERT_EQ(resets.size(), s.resetsAfter);
    EXPECT_EQ(resets.back().flags, s.flags);
    EXPECT_EQ(resets.back().width, s.width);
    EXPECT_EQ(resets.back().height, s.height);
  }
}

// A frame counts only if the scene block ran and terrain was drawn. The first 160 frames meet one
// condition each and leave the count at zero, so the shot falls on the 60th frame that meets both.
TEST_F(RendererCycle, StartUpCaptureOnTheSixtiethFrameWithTerrainOnly) {
  // The process id keeps test processes running at the same time out of each other's directory.
  const fs::path dir = fs::temp_directory_path() / ("qv_capture_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "start").string();
  setenv(ui::kCaptureVariable, path.c_str(), 1);
  ASSERT_TRUE(ui::InitializeDevice(kFakeWindow, 320, 240, false, 0));

  // Adds up the shots of all recorded frames, so one taken in an earlier frame than expected is
  // caught too.
  auto shots = [] {
    size_t n = 0;
    for (const auto& f : bgfx::recording::frames()) n += f.screenShots.size();
    return n;
  };
  for (int i = 0; i < 80; ++i) Frame(true);  // world drawn, but no terrain
  fake_modules::Record().terrainDrawn = true;
  for (int i = 0; i < 80; ++i) Frame(false);  // terrain reported, world block never ran
  EXPECT_EQ(shots(), 0u);

  for (int i = 1; i <= 59; ++i) Frame(true);
  EXPECT_EQ(shots(), 0u) << "not in the 59th counted frame";
  Frame(true);
  // The request carries the path exactly as set in the variable; the .tga ending is added when the
  // file is written.
  ASSERT_EQ(bgfx::recording::lastFrame().screenShots, std::vector<std::string>{path});
  for (int i = 0; i < 70; ++i) Frame(true);
  EXPECT_EQ(shots(), 1u) << "once per process";
  EXPECT_TRUE(fs::exists(path + ".tga"));
  fs::remove_all(dir);
}

TEST_F(RendererCycle, OverlongCapturePathIsIgnored) {
  setenv(ui::kCaptureVariable, std::string(300, 'a').c_str(), 1);
  fake_modules::Record().terrainDrawn = true;
  ASSERT_TRUE(ui::InitializeDevice(kFakeWindow, 320, 240, false, 0));
  // Goes one frame past the sixtieth, where a usable path would have produced a shot.
  for (int i = 0; i < 61; ++i) Frame(true);
  for (const auto& f : bgfx::recording::frames()) EXPECT_TRUE(f.screenShots.empty());
}

// The result is max minus used, fitted into 32 bits. 256 MB with 56 MB used gives 200 MB; an
// unknown or negative figure gives 0; 150 used of 100 gives 0 instead of wrapping round; 1 << 40
// is capped at 0xFFFFFFFF.
TEST_F(RendererCycle, AvailableGpuMemory) {
  EXPECT_EQ(ui::GetAvailableGpuMemory(), 0u) << "no renderer";
  ASSERT_TRUE(ui::InitializeDevice(kFakeWindow, 320, 240, false, 0));
  struct Case {
    int64_t max, used;
    uint32_t expected;
  } cases[] = {{256 << 20, 56 << 20, 200u << 20}, {0, 0, 0}, {-1, 0, 0}, {100, -1, 0}, {100, 150, 0},
               {int64_t(1) << 40, 0, 0xFFFFFFFFu}};
  for (const Case& c : cases) {
    bgfx::recording::setGpuMemory(c.max, c.used);
    // A full frame lies between setting the figures and reading them, so the test does not depend
    // on the value changing in mid-frame.
    ui::BeginFrame(320, 240, false, 0);
    ui::EndFrame();
    EXPECT_EQ(ui::GetAvailableGpuMemory(), c.expected) << c.max << " " << c.used;
  }
}

TEST(GraphicDevice, CreateAndResizeCheckTheirSides) {
  CGraphicDevice device;
  // Starts at -1 so that a size of 0 written by GetScreenSize can be told from an output left
  // untouched.
  int32_t w = -1, h = -1;
  EXPECT_FALSE(device.Resize(800, 600)) << "not created";
  EXPECT_FALSE(device.Create(0, 600));
  // 65536 is the first value that no longer fits in 16 bits.
  EXPECT_FALSE(device.Create(800, 65536));
  EXPECT_FALSE(device.IsCreated());
  CGraphicBase::GetScreenSize(&w, &h);
  EXPECT_EQ(w, 0);
  ASSERT_TRUE(device.Create(800, 600));
  CGraphicBase::GetScreenSize(&w, &h);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 600);
  EXPECT_FALSE(device.Resize(70000, 10));
  CGraphicBase::GetScreenSize(&w, &h);
  EXPECT_EQ(w, 800) << "a refused resize changes nothing";
  ASSERT_TRUE(device.Resize(1024, 768));
  CGraphicBase::GetScreenSize(&w, &h);
  EXPECT_EQ(w, 1024);
  EXPECT_EQ(CGraphicBase::GetViewport().width, 1024u);
  // The size is static and outlives `device`, so the reset has to bring it back to 0.
  device.ResetState();
  CGraphicBase::GetScreenSize(&w, &h);
  EXPECT_EQ(w, 0);
}

}  // namespace
