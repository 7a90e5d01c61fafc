// Effects and the forest drawn on the OpenGL back end through the scene targets: the spark and the square
// at the pixels where they must land, and a small forest with wind at two moments against a stored picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "UserInterface/scene/SceneTargets.h"
#include "UserInterface/scene/tests/SceneSamples.h"
#include "core/MappedFileBlock.h"
#include "effect/EffectData.h"
#include "effect/EffectManager.h"
#include "platform/bgfx/bimg.h"
#include "platform/bgfx/bx.h"
#include "render/Camera.h"
#include "render/GraphicBase.h"
#include "render/modules/TerrainModule.h"
#include "render/modules/tests/ModuleTestSupport.h"
#include "resource/TivorPackManager.h"
#include "tests/TestPaths.h"
#include "tree/Lighting.h"
#include "tree/TreeKitState.h"
#include "tree/forest/SpeedTreeForest.h"

namespace {

using module_test::Rgba;
namespace samples = scene_samples;

// Fixture for the effect and forest tests: it serves sample files through a pack manager, sets up
// the device and camera, and finds the pixel under a world point. Each test sets its own
// projection and eye.
class ScenePixels : public module_test::PixelTest {
 protected:
  // The callback reaches files through this, so files has to stay declared before packs: it is
  // then built first and destroyed last.
  ScenePixels() : packs([this](const std::string& path, CMappedFileBlock* block) { return files.Serve(path, block); }) {}

  void SetUp() override {
    module_test::PixelTest::SetUp();
    // The base may have skipped the test, and its skip does not leave this function, so the device
    // setup has to be passed over here.
    if (IsSkipped()) return;
    ASSERT_TRUE(CGraphicBase::SetupDeviceState(kSize, kSize));
    cameras.SetCurrentCamera(CCameraManager::DEFAULT_CAMERA);
  }

  // Opens a frame whose world view looks through the game camera, without fog.
  void BeginWorld() {
    Begin();
    quorvan::bgfx_terrain::SetFog(CGraphicBase::GetViewMatrix(), CGraphicBase::GetProjectionMatrix(), 0xFF000000, 0,
                                  0, 0);
  }

  // Where a world point lands in the picture.
  static void ToPixel(const Vector3& p, int* x, int* y) {
    // The point is a row vector multiplied by view times projection, then divided by w. Clip x
    // from -1 to 1 maps to 0 to kSize, and y is flipped because clip y points up while picture
    // rows run down. The result is not clamped.
    const Matrix4 m = Matrix4Multiply(CGraphicBase::GetViewMatrix(), CGraphicBase::GetProjectionMatrix());
    float clip[4];
    for (int c = 0; c < 4; ++c) clip[c] = p.x * m.m[0][c] + p.y * m.m[1][c] + p.z * m.m[2][c] + m.m[3][c];
    *x = int((clip[0] / clip[3] + 1) * 0.5f * kSize);
    *y = int((1 - clip[1] / clip[3]) * 0.5f * kSize);
  }
  static Rgba AtWorld(const std::vector<uint8_t>& pixels, const Vector3& p) {
    int x = 0, y = 0;
    ToPixel(p, &x, &y);
    // A point off the picture fails the test here, and the clamp below still keeps the read inside
    // the pixel buffer.
    EXPECT_TRUE(x >= 0 && x < kSize && y >= 0 && y < kSize) << x << ", " << y;
    return At(pixels, std::clamp(x, 0, kSize - 1), std::clamp(y, 0, kSize - 1));
  }

  samples::CSceneSamples files;
  CTivorPackManager packs;
  CCameraManager cameras;
  CSceneTargets targets{nullptr};
};

// Compares red, green and blue; want needs three bytes, and alpha is not looked at.
void ExpectColour(Rgba got, const uint8_t* want, int tolerance, const char* what) {
  EXPECT_NEAR(got.r, want[0], tolerance) << what;
  EXPECT_NEAR(got.g, want[1], tolerance) << what;
  EXPECT_NEAR(got.b, want[2], tolerance) << what;
}

TEST_F(ScenePixels, ParticleAndMeshEffectsLandWhereTheyArePlaced) {
  CGraphicBase::SetPerspective(40.0f, 1.0f, 1.0f, 1000.0f);
  CGraphicBase::SetEyeCamera(0, -30, 0, 0, 0, 0, 0, 0, 1);
  CEffectManager effects;
  uint32_t spark = 0, square = 0;
  ASSERT_TRUE(effects.RegisterEffectWithCRC(samples::kSparkEffect, &spark));
  ASSERT_TRUE(effects.RegisterEffectWithCRC(samples::kSquareEffect, &square));
  // An effect number of 0 counts as a failed creation, so the test stops before it judges pixels
  // of an effect that is not there.
  ASSERT_NE(effects.CreateEffect(spark, {-6, 0, 2}, {0, 0, 0}), 0u);
  ASSERT_NE(effects.CreateEffect(square, {6, 0, -2}, {0, 0, 0}), 0u);
  for (int i = 0; i < 4; ++i) {
    // The clock moves before each update, so the effects have lived through four steps of 100 when
    // they are drawn.
    files.Advance(100);
    effects.Update();
  }

  BeginWorld();
  const auto before = End();
  BeginWorld();
  effects.Render();
  const auto pixels = End();
  // Taken from the frame drawn without effects, so it is the plain background whatever lands on
  // that pixel later.
  const Rgba background = At(before, 32, 32);
  // The spark adds its glow over the background; the square covers it with its face.
  Rgba glow = AtWorld(pixels, {-6, 0, 2});
  // The spark is additive, so its own colour is what remains after the background is taken away.
  // The square replaces what lies under it and is compared directly.
  glow = {glow.r - background.r, glow.g - background.g, glow.b - background.b, 255};
  ExpectColour(glow, samples::kSparkColour, 6, "the spark's centre");
  ExpectColour(AtWorld(pixels, {6, 0, -2}), samples::kSquareColour, 3, "the square's face");
  // Between them, and just past the square's side, nothing was drawn.
  const float outside = 6 + samples::kSquareHalfSide * 1.25f;
  // With a half side of 2, for example, the square would end at x = 8 and the second point would
  // lie at 8.5. The third is 10 below the spark.
  for (const Vector3& p : {Vector3{0, 0, 0}, Vector3{outside, 0, -2}, Vector3{-6, 0, -8}}) {
    const Rgba got = AtWorld(pixels, p);
    EXPECT_NEAR(got.r, background.r, 2) << p.x << ", " << p.z;
    EXPECT_NEAR(got.g, background.g, 2) << p.x << ", " << p.z;
    EXPECT_NEAR(got.b, background.b, 2) << p.x << ", " << p.z;
  }
  effects.Destroy();
}

// Two effects of one kind: the renderer gets their particles as one draw, and each glow lands where its
// effect is, as bright as one alone.
TEST_F(ScenePixels, TwoEffectsOfOneKindAreOneDrawWithBothGlowsInPlace) {
  CGraphicBase::SetPerspective(40.0f, 1.0f, 1.0f, 1000.0f);
  CGraphicBase::SetEyeCamera(0, -30, 0, 0, 0, 0, 0, 0, 1);
  CEffectManager effects;
  uint32_t spark = 0;
  ASSERT_TRUE(effects.RegisterEffectWithCRC(samples::kSparkEffect, &spark));
  const Vector3 places[2] = {{-6, 0, 2}, {6, 0, -2}};
  for (const Vector3& p : places) ASSERT_NE(effects.CreateEffect(spark, p, {0, 0, 0}), 0u);
  for (int i = 0; i < 4; ++i) {
    files.Advance(100);
    effects.Update();
  }

  BeginWorld();
  const auto before = End();
  // Read after the empty frame has ended, so the draws that any frame costs are already in it and
  // the effects account for the difference alone. Two sparks sent separately would add 2, not 1.
  const uint32_t drawsBefore = bgfx::getStats()->numDraw;
  BeginWorld();
  effects.Render();
  const auto pixels = End();
  EXPECT_EQ(bgfx::getStats()->numDraw, drawsBefore + 1);
  const Rgba background = At(before, 32, 32);
  // Joined particles must keep their own places: if both were drawn at one effect's position, the
  // other place would show no glow and the shared one too much.
  for (const Vector3& p : places) {
    Rgba glow = AtWorld(pixels, p);
    glow = {glow.r - background.r, glow.g - background.g, glow.b - background.b, 255};
    ExpectColour(glow, samples::kSparkColour, 6, "a spark's centre");
  }
  const Rgba between = AtWorld(pixels, {0, 0, 0});
  EXPECT_NEAR(between.r, background.r, 2);
  EXPECT_NEAR(between.g, background.g, 2);
  EXPECT_NEAR(between.b, background.b, 2);
  effects.Destroy();
}

// ---- forest ---------------------------------------------------------------------------------------------

std::vector<uint8_t> ReadPicture(const std::string& path, uint32_t* width, uint32_t* height) {
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A missing or empty file, like one that cannot be parsed, gives an empty vector and leaves
  // width and height untouched; the caller starts them at 0 and notices by that.
  if (bytes.empty()) return {};
  bx::DefaultAllocator allocator;
  bimg::ImageContainer* image =
      bimg::imageParse(&allocator, bytes.data(), uint32_t(bytes.size()), bimg::TextureFormat::RGBA8);
  if (!image) return {};
  const auto* data = static_cast<const uint8_t*>(image->m_data);
  // The parse was asked for RGBA8, so a pixel is 4 bytes. The copy has to be made before imageFree
  // releases the image's data.
  std::vector<uint8_t> rgba(data, data + size_t(image->m_width) * image->m_height * 4);
  *width = image->m_width;
  *height = image->m_height;
  bimg::imageFree(image);
  return rgba;
}

TEST_F(ScenePixels, ForestWithWindAtTwoMomentsMatchesTheStoredPicture) {
  // The tree kit and the light table outlive a single test, so both are reset before the forest
  // sets up its light; otherwise an earlier test could change the picture.
  ResetTreeKit();
  ResetLightTable();
  CSpeedTreeForest forest;
  forest.SetupKitLight();
  ASSERT_NE(forest.AddTreeInstance(-34, 0, 0, 1, samples::kTreeFiles[0]), nullptr);
  ASSERT_NE(forest.AddTreeInstance(0, 30, 0, 2, samples::kTreeFiles[1]), nullptr);
  ASSERT_NE(forest.AddTreeInstance(34, -10, 0, 3, samples::kTreeFiles[2]), nullptr);
  CGraphicBase::SetPerspective(50.0f, 1.0f, 10.0f, 20000.0f);
  CGraphicBase::SetEyeCamera(0, -115, 42, 0, 0, 36, 0, 0, 1);

  // Two moments side by side in one picture.
  std::vector<uint8_t> picture(size_t(kSize) * 2 * kSize * 4);
  std::vector<uint8_t> frames[2];
  const float moments[2] = {0.0f, 1.3f};
  for (int i = 0; i < 2; ++i) {
    forest.AdvanceWindTime(100.0f + moments[i]);
    BeginWorld();
    forest.DrawVisibleTrees(CSpeedTreeForest::DRAW_NORMAL, {});
    frames[i] = End();
    // Row y of frame i starts at pixel y * 2 * kSize + i * kSize. With kSize 64, row 1 of the
    // second frame starts at pixel 192, byte 768.
    for (int y = 0; y < kSize; ++y)
      std::copy_n(&frames[i][size_t(y) * kSize * 4], kSize * 4, &picture[(size_t(y) * kSize * 2 + size_t(i) * kSize) * 4]);
  }

  const std::string stored = std::string(QV_SCENE_TEST_DATA) + "/forest.png";
  // QV_WRITE_SCENE_PICTURES=FOLDER writes the picture there, to look at or to store in place of the old one.
  if (const char* out = std::getenv("QV_WRITE_SCENE_PICTURES")) {
    // Writing does not end the test: the comparison below still runs. The file is closed before
    // that, so a picture written into the test data folder is complete when it is read back as the
    // reference.
    bx::FileWriter writer;
    ASSERT_TRUE(writer.open((std::string(out) + "/forest.png").c_str()));
    bimg::imageWritePng(&writer, kSize * 2, kSize, kSize * 2 * 4, picture.data(), bimg::TextureFormat::RGBA8, false);
    writer.close();
  }
  // The trees are there: bark, and leaves where the alpha test keeps them.
  int drawn = 0, moved = 0;
  // The top left corner of the first frame stands for the background, so the camera must keep
  // trees out of that corner.
  const Rgba background = At(frames[0], 0, 0);
  for (size_t i = 0; i < frames[0].size(); i += 4) {
    // Red and green differences are summed against 12, and blue is ignored; the wind check
    // compares green alone between the two moments.
    if (std::abs(frames[0][i] - background.r) + std::abs(frames[0][i + 1] - background.g) > 12) ++drawn;
    if (std::abs(frames[0][i + 1] - frames[1][i + 1]) > 12) ++moved;
  }
  // At least a twentieth of the frame has to be covered: with kSize 64 that means more than 204 of
  // 4096 pixels.
  EXPECT_GT(drawn, kSize * kSize / 20);
  EXPECT_GE(moved, 8) << "the wind moved nothing";

  uint32_t width = 0, height = 0;
  const std::vector<uint8_t> reference = ReadPicture(stored, &width, &height);
  // These must be assertions that stop the test: the loop below indexes reference by the size of
  // picture, and an unread file leaves reference empty.
  ASSERT_EQ(width, uint32_t(kSize * 2)) << stored;
  ASSERT_EQ(height, uint32_t(kSize));
  // Another software rasteriser may round a few edge pixels differently.
  int differing = 0;
  for (size_t i = 0; i < picture.size(); i += 4)
    for (int c = 0; c < 3; ++c)
      if (std::abs(int(picture[i + c]) - int(reference[i + c])) > 16) {
        // A pixel counts once however many of its channels are off by more than 16, which is why
        // the channel loop ends here. Alpha is not compared.
        ++differing;
        break;
      }
  // One pixel in a hundred may differ: with kSize 64 the picture has 8192 pixels, so up to 81 are
  // allowed.
  EXPECT_LE(differing, int(picture.size() / 4 / 100)) << "pixels differing from " << stored;
}

}  // namespace
