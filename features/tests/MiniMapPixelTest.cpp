// The minimap drawn on the OpenGL back end over the sample map: the terrain's mini-map pictures inside the
// circle, nothing outside it, an NPC's dot in its name colour and the player's mark in the middle.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "character/InstanceBase.h"
#include "character/PythonCharacterManager.h"
#include "features/PythonMiniMap.h"
#include "render/GraphicBase.h"
#include "render/tests/FrameGrab.h"
#include "render/tests/RecordingDevice.h"
#include "world/tests/MapFixture.h"

namespace {

constexpr uint16_t kSize = 128;
constexpr float kCentreX = 30000.0f, kCentreY = 52000.0f;  // on the sample map's road, south of the lake

struct Rgb {
  int r, g, b;
};

class MiniMapPixels : public testing::Test {
 protected:
  void SetUp() override {
    fixture.map = mapwriter::SampleMapDescription();
    fixture.Write();
    bgfx::recording::reset();
    if (!quorvan::bgfx_ui::InitializeDevice(render_test::kFakeWindow, kSize, kSize, false, 0))
      GTEST_SKIP() << "no OpenGL 4.5 context here";
    started = true;
    CGraphicBase::SetupDeviceState(kSize, kSize);
    ASSERT_TRUE(fixture.Load(kCentreX, kCentreY));
    characters = std::make_unique<CPythonCharacterManager>(1, CPythonCharacterManager::SkinStep{});
    Add(1, CInstanceBase::TYPE_PC, kCentreX, kCentreY);
    ASSERT_TRUE(characters->SetMainInstance(1));
    Add(2, CInstanceBase::TYPE_NPC, kCentreX + 2000.0f, kCentreY);
    ASSERT_TRUE(CInstanceBase::RegisterNameColor(1, 255, 0, 0));
    miniMap = std::make_unique<CPythonMiniMap>(fixture.manager.get());
    miniMap->Create();
    miniMap->Show();
  }
  void TearDown() override {
    CInstanceBase::ClearNameTables();
    miniMap.reset();
    characters.reset();
    fixture.manager.reset();
    if (started) quorvan::bgfx_ui::ShutdownDevice();
  }
  void Add(uint32_t vid, uint8_t type, float x, float y) {
    CInstanceBase* instance = characters->RegisterInstance(vid);
    instance->SetVirtualID(vid);
    instance->SetInstanceType(type);
    instance->SetPixelPosition(Vector3{x, y, 0.0f});
  }
  std::vector<uint8_t> Draw() {
    quorvan::bgfx_ui::SetRenderModeActive(1);
    quorvan::bgfx_ui::BeginFrame(kSize, kSize, false, 0);
    bgfx::setViewClear(quorvan::bgfx_ui::VIEW_SHADOW, BGFX_CLEAR_COLOR | BGFX_CLEAR_DEPTH, 0x000000FF, 1.0f,
                       0);
    bgfx::touch(quorvan::bgfx_ui::VIEW_SHADOW);
    miniMap->Update(kCentreX, kCentreY);
    miniMap->Render(0, 0);
    std::vector<uint8_t> rgba = render_test::EndFrameAsRgba("minimap-pixels");
    if (rgba.size() != size_t(kSize) * kSize * 4) rgba.assign(size_t(kSize) * kSize * 4, 0);
    return rgba;
  }
  static Rgb At(const std::vector<uint8_t>& rgba, int x, int y) {
    const uint8_t* p = &rgba[(size_t(y) * kSize + x) * 4];
    return {p[0], p[1], p[2]};
  }

  world_test::CMapFixture fixture;
  std::unique_ptr<CPythonCharacterManager> characters;
  std::unique_ptr<CPythonMiniMap> miniMap;
  bool started = false;
};

TEST_F(MiniMapPixels, TerrainMarksAndTheCircleOverTheSampleMap) {
  const std::vector<uint8_t> frame = Draw();
  // Scale 2: a pixel is 100 map units; the middle of the window is the centre.
  struct Case {
    int x, y;
    const char* what;
  } ground[] = {
      {40, 64, "west of the player"}, {64, 30, "north"}, {90, 100, "south-east"}, {30, 80, "south-west"}};
  for (const Case& c : ground) {
    const auto want = mapwriter::MiniMapColour(fixture.map, kCentreX + (float(c.x) + 0.5f - 64.0f) * 100.0f,
                                               kCentreY + (float(c.y) + 0.5f - 64.0f) * 100.0f);
    const Rgb got = At(frame, c.x, c.y);
    EXPECT_NEAR(got.r, want[0], 24) << c.what;
    EXPECT_NEAR(got.g, want[1], 24) << c.what;
    EXPECT_NEAR(got.b, want[2], 24) << c.what;
  }
  for (const auto& corner : {std::pair{2, 2}, std::pair{125, 2}, std::pair{2, 125}, std::pair{125, 125}}) {
    const Rgb got = At(frame, corner.first, corner.second);
    EXPECT_LT(got.r + got.g + got.b, 30) << "outside the circle at " << corner.first << ", " << corner.second;
  }
  // The NPC 20 pixels east: its 4-pixel dot in its name colour, red.
  const Rgb npc = At(frame, 64 + 20, 64);
  EXPECT_GT(npc.r, 230);
  EXPECT_GT(npc.r - npc.g, 150);
  EXPECT_GT(npc.r - npc.b, 150);
  // The player's yellow arrow in the middle.
  const Rgb mark = At(frame, 64, 64);
  EXPECT_GT(mark.r, 220);
  EXPECT_GT(mark.g, 180);
  EXPECT_LT(mark.b, 110);
}

}  // namespace
