// Post-processing: the pass list each frame builds, targets and fall-backs, the effect timers, and each
// pass's pixels on the OpenGL back end against the shader's CPU reference.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/bgfx/recording.h"
#include "render/GraphicFeatureManager.h"
#include "render/PostProcess.h"
#include "render/Renderer.h"
#include "render/UIRenderer.h"
#include "render/shaders/PostProcessReference.h"
#include "render/tests/PixelTestSupport.h"
#include "render/tests/RecordingDevice.h"

namespace {

namespace ui = quorvan::bgfx_ui;
using Features = CGraphicFeatureManager;

// The feature switches of the four passes, all off unless named.
void EnableOnly(Features& features, std::initializer_list<int32_t> on) {
  // All four are switched off first, so the result does not depend on what an earlier call
  // enabled.
  for (int32_t r : {Features::RESOURCE_UNDERWATER_CAMERA, Features::RESOURCE_WATER_BUBBLES,
                    Features::RESOURCE_DEATH_CAMERA, Features::RESOURCE_POST_PROCESS})
    features.SetResourceEnabled(r, 0);
  for (int32_t r : on) features.SetResourceEnabled(r, 1);
}

// A hand-driven clock in microseconds. The function it returns captures this object's address, so
// the object must outlive every use of that function.
struct Clock {
  uint64_t now = 1000000;
  std::function<uint64_t()> Function() {
    return [this] { return now; };
  }
};

// Runs the passes on a recording device with a clock the test moves by hand. The post-processor is
// a single shared instance, so SetUp puts its strength, effects and death camera back to neutral
// before each test.
class PostProcessPasses : public testing::Test {
 protected:
  void SetUp() override {
    post.SetClock(clock.Function());
    post.SetStrength(1.0f);
    post.ResetEffects();
    post.SetDeathCamera(false);
    EnableOnly(features, {});
    device = std::make_unique<render_test::RecordingDevice>(320, 240);
    ASSERT_TRUE(device->started);
    // The counters run on across tests in the shared instance, so tests compare against this
    // snapshot and not against absolute numbers.
    post.GetDiagnostics(&before);
  }
  void TearDown() override {
    device.reset();
    // The fixture's clock is about to be destroyed, so the shared instance must stop calling it.
    post.SetClock(&GetSteadyMicroseconds);
  }
  // One frame: prepare, draw into the screen-effects view, run the passes; returns Prepare's answer.
  bool Frame(uint16_t width = 320, uint16_t height = 240) {
    ui::BeginFrame(width, height, false, 0);
    // Prepare comes after BeginFrame, which points the scene views at the back buffer, and before
    // any drawing, so that the scene lands in the target the passes read.
    const bool prepared = post.Prepare();
    // An empty submission is enough for the view to appear in the recorded frame, where the tests
    // look up its frame buffer.
    bgfx::touch(ui::VIEW_SCREEN_EFFECTS);
    post.RenderPasses();
    ui::EndFrame();
    return prepared;
  }
  const bgfx::recording::Frame& Last() { return bgfx::recording::lastFrame(); }
  CPostProcess::SDiagnostics Stats() {
    CPostProcess::SDiagnostics d;
    post.GetDiagnostics(&d);
    return d;
  }

  Features features;
  Clock clock;
  CPostProcess& post = CPostProcess::Instance();
  std::unique_ptr<render_test::RecordingDevice> device;
  CPostProcess::SDiagnostics before;
};

TEST_F(PostProcessPasses, NothingToDoLeavesTheSceneOnTheBackBuffer) {
  EXPECT_FALSE(Frame());
  // An invalid frame buffer handle on a view stands for the back buffer.
  EXPECT_FALSE(bgfx::isValid(Last().findView(ui::VIEW_SCREEN_EFFECTS)->frameBuffer));
  EXPECT_TRUE(Last().drawsOf(ui::VIEW_POST_PROCESS).empty());
}

TEST_F(PostProcessPasses, StrengthAloneIsOnePassIntoTheBackBuffer) {
  post.SetStrength(1.2f);
  ASSERT_TRUE(Frame());
  const bgfx::FrameBufferHandle scene = Last().findView(ui::VIEW_SCREEN_EFFECTS)->frameBuffer;
  EXPECT_TRUE(bgfx::isValid(scene)) << "the scene draws into its own target";
  const auto passes = Last().drawsOf(ui::VIEW_POST_PROCESS);
  ASSERT_EQ(passes.size(), 1u);
  const auto* view = Last().findView(ui::VIEW_POST_PROCESS);
  EXPECT_FALSE(bgfx::isValid(view->frameBuffer));
  EXPECT_EQ(view->name, "Quorvan post-process");
  // The pass must read the very texture the scene was drawn into.
  EXPECT_EQ(passes[0]->bindings[0].texture.idx, bgfx::getTexture(scene, 0).idx);
  bool found = false;
  for (const auto& u : passes[0]->uniforms) {
    if (u.name == "u_postEffect") {
      // The four values are the pass kind, its seconds, the underwater blend and the strength.
      // Kind 4 applies strength alone.
      EXPECT_EQ(u.values, (std::vector<float>{4.0f, 0.0f, 0.0f, 1.2f}));
      found = true;
    }
    if (u.name == "u_postTexel") {
      EXPECT_FLOAT_EQ(u.values[0], 1.0f / 320.0f);
    }
  }
  // Without this check, a draw that lacked the uniform would pass, since the loop would compare
  // nothing.
  EXPECT_TRUE(found);
  EXPECT_EQ(passes[0]->numVertices, 3u) << "one oversized triangle";
  post.SetStrength(1.0f);
  EXPECT_FALSE(Frame()) << "strength back at 1: nothing";
}

TEST_F(PostProcessPasses, UnderwaterWithSharpeningRunsThroughBothPingPongTargets) {
  EnableOnly(features, {Features::RESOURCE_UNDERWATER_CAMERA, Features::RESOURCE_WATER_BUBBLES,
                        Features::RESOURCE_POST_PROCESS});
  // The first update only starts the timer. The second, 0.1 s later, moves the blend to 0.1 /
  // 0.35, about 0.286.
  post.UpdateUnderwater(true);
  clock.now += 100000;
  post.UpdateUnderwater(true);
  ASSERT_TRUE(Frame());
  std::vector<const bgfx::recording::Draw*> passes;
  // Looks at one view more than the three passes need, so an unwanted fourth pass would be
  // counted.
  for (bgfx::ViewId v = 5; v <= 8; ++v)
    for (const auto* d : Last().drawsOf(v)) passes.push_back(d);
  ASSERT_EQ(passes.size(), 3u);
  // Kind 0 is the underwater camera, 1 the bubbles and 3 the sharpening, in the order they must
  // run.
  const std::vector<float> kinds = {0, 1, 3};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(passes[i]->view, 5 + i);
    for (const auto& u : passes[i]->uniforms) {
      if (u.name != "u_postEffect") continue;
      EXPECT_EQ(u.values[0], kinds[i]);
      // Seconds since going under for the water passes, since the death camera began for the others.
      EXPECT_NEAR(u.values[1], i < 2 ? 0.1f : 0.0f, 1e-6f);
      EXPECT_NEAR(u.values[2], 0.1f / 0.35f, 1e-6f);
    }
  }
  // The chain is scene to first target, first to second, second to back buffer. The two targets
  // must differ because the second pass reads one while it writes the other.
  const auto fb5 = Last().findView(5)->frameBuffer, fb6 = Last().findView(6)->frameBuffer;
  EXPECT_TRUE(bgfx::isValid(fb5));
  EXPECT_TRUE(bgfx::isValid(fb6));
  EXPECT_NE(fb5.idx, fb6.idx);
  EXPECT_FALSE(bgfx::isValid(Last().findView(7)->frameBuffer));
  EXPECT_EQ(passes[1]->bindings[0].texture.idx, bgfx::getTexture(fb5, 0).idx);
  EXPECT_EQ(passes[2]->bindings[0].texture.idx, bgfx::getTexture(fb6, 0).idx);
  EXPECT_EQ(Stats().passesRendered - before.passesRendered, 3u);
  EXPECT_EQ(Stats().framesPrepared - before.framesPrepared, 1u);

  // The next frame points the scene views back at the back buffer until it prepares again.
  ui::BeginFrame(320, 240, false, 0);
  bgfx::touch(ui::VIEW_SCREEN_EFFECTS);
  ui::EndFrame();
  EXPECT_FALSE(bgfx::isValid(Last().findView(ui::VIEW_SCREEN_EFFECTS)->frameBuffer));
}

TEST_F(PostProcessPasses, StrengthIsClamped) {
  // The strength is held between 0.4 and 1.4, so 2.0 and 0.1 land on the two limits.
  post.SetStrength(2.0f);
  EXPECT_FLOAT_EQ(post.GetStrength(), 1.4f);
  post.SetStrength(0.1f);
  EXPECT_FLOAT_EQ(post.GetStrength(), 0.4f);
  ui::SetScreenEffectStrength(1.2f);
  EXPECT_FLOAT_EQ(post.GetStrength(), 1.2f) << "the interface's setting goes to the last pass";
}

TEST_F(PostProcessPasses, UnderwaterBlendFadesOverAThirdOfASecond) {
  post.UpdateUnderwater(true);
  EXPECT_EQ(post.GetUnderwaterBlend(), 0.0f) << "the first update has no time step";
  EXPECT_TRUE(post.IsUnderwater());
  for (int i = 0; i < 3; ++i) {
    clock.now += 100000;
    post.UpdateUnderwater(true);
  }
  // Three steps of 0.1 s over a fade of 0.35 s give about 0.857. A fourth would reach 1.143 and is
  // held at exactly 1.
  EXPECT_NEAR(post.GetUnderwaterBlend(), 0.3f / 0.35f, 1e-5f);
  clock.now += 100000;
  post.UpdateUnderwater(true);
  EXPECT_EQ(post.GetUnderwaterBlend(), 1.0f);
  // The whole second counts as 0.1 s, so the blend drops by 0.286 to about 0.714.
  clock.now += 1000000;  // a long frame moves the blend by one capped step only
  post.UpdateUnderwater(false);
  EXPECT_NEAR(post.GetUnderwaterBlend(), 1.0f - 0.1f / 0.35f, 1e-5f);
  // Three more steps would take off 0.857, more than is left, so the blend stops at exactly 0.
  for (int i = 0; i < 3; ++i) {
    clock.now += 100000;
    post.UpdateUnderwater(false);
  }
  EXPECT_EQ(post.GetUnderwaterBlend(), 0.0f);
  EXPECT_FALSE(post.IsUnderwater());
}

TEST_F(PostProcessPasses, DeathCameraNeedsItsSwitch) {
  post.SetDeathCamera(true);
  EXPECT_FALSE(Frame()) << "switch off: no death pass";
  EnableOnly(features, {Features::RESOURCE_DEATH_CAMERA});
  // The clock has not moved since the first call, so 2.5 s is the right time whichever of the two
  // calls starts the timer.
  post.SetDeathCamera(true);
  clock.now += 2500000;
  ASSERT_TRUE(Frame());
  const auto passes = Last().drawsOf(ui::VIEW_POST_PROCESS);
  ASSERT_EQ(passes.size(), 1u);
  for (const auto& u : passes[0]->uniforms) {
    if (u.name == "u_postEffect") {
      // Kind 2 after 2.5 s, with no underwater blend and neutral strength.
      EXPECT_EQ(u.values, (std::vector<float>{2.0f, 2.5f, 0.0f, 1.0f}));
    }
  }
}

TEST_F(PostProcessPasses, UnavailableTargetsFallBackUntilTheSizeChanges) {
  EnableOnly(features, {Features::RESOURCE_POST_PROCESS});
  // Makes the next frame buffer creation fail, so that Prepare finds no target.
  bgfx::recording::failNext(bgfx::recording::Failure::FrameBuffer);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(Frame());
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(Stats().framesUnavailable - before.framesUnavailable, 1u);
  EXPECT_EQ(features.GetResourceFallbackCount(Features::RESOURCE_POST_PROCESS), 1u);
  // No new failure is injected here; the frame is refused because the earlier fall-back is
  // remembered.
  EXPECT_FALSE(Frame()) << "the effect stays off after its fall-back";

  EXPECT_TRUE(Frame(640, 480)) << "a new size clears the fall-back";
  EXPECT_EQ(Stats().targetResizes - before.targetResizes, 1u);

  // Sixteen bytes cannot hold the three vertices of the triangle. The limit starts with the
  // following frame, so the first call below only gets past the old budget and its answer is not
  // checked.
  bgfx::recording::setTransientVbBudget(16);  // from the next frame on
  Frame(640, 480);
  EXPECT_FALSE(Frame(640, 480)) << "no room for the triangle";
  // Counted from the start of the test: one frame lost its target and one its vertex space.
  EXPECT_EQ(Stats().framesUnavailable - before.framesUnavailable, 2u);
}

// An effect the adapter cannot run falls back with the adapter's reason in the log.
TEST_F(PostProcessPasses, RefusedEffectLogsTheAdaptersReason) {
  EnableOnly(features, {Features::RESOURCE_POST_PROCESS, Features::RESOURCE_DEATH_CAMERA});
  // A texture limit of 256 is too small for both effects, so each must be refused with that
  // reason.
  features.SetCapabilities(256, true);
  post.SetDeathCamera(true);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(Frame());
  const std::string log = testing::internal::GetCapturedStderr();
  for (const char* resource : {"post_process", "death_camera"})
    EXPECT_NE(log.find(std::string("GRAPHICS_FALLBACK resource=") + resource +
                       " mode=Original reason=maximum texture size below minimum"),
              std::string::npos)
        << log;
  // No fall-back may be logged with an empty reason.
  EXPECT_EQ(log.find("reason=\n"), std::string::npos) << log;
  // Turned off again because the shared instance outlives this test.
  post.SetDeathCamera(false);
}

TEST(PostProcessFlags, MsaaTargets) {
  EXPECT_EQ(CPostProcess::GetMsaaTargetFlags(2), BGFX_TEXTURE_RT_MSAA_X2);
  EXPECT_EQ(CPostProcess::GetMsaaTargetFlags(4), BGFX_TEXTURE_RT_MSAA_X4);
  EXPECT_EQ(CPostProcess::GetMsaaTargetFlags(8), BGFX_TEXTURE_RT_MSAA_X8);
  // A sample count other than 2, 4 or 8 gives a plain render target without multisampling.
  EXPECT_EQ(CPostProcess::GetMsaaTargetFlags(3), BGFX_TEXTURE_RT);
  EXPECT_EQ(CPostProcess::GetMsaaTargetFlags(0), BGFX_TEXTURE_RT);
}

// ---- pixels ---------------------------------------------------------------------------------------------

class PostProcessPixels : public render_test::PixelTest {
 protected:
  void SetUp() override {
    // Draws a fixed pattern through one real pass and compares the result with the CPU reference.
    // The fixture keeps the pattern twice, as an image for the reference and as a texture for the
    // renderer.
    features = std::make_unique<Features>();
    PixelTest::SetUp();
    // A skip in the base SetUp only leaves that function, so without this return the code below
    // would create a texture with no device.
    if (IsSkipped()) return;
    CPostProcess::Instance().SetClock(clock.Function());
    CPostProcess::Instance().ResetEffects();
    CPostProcess::Instance().SetStrength(1.0f);
    pattern.width = pattern.height = kSize;
    pattern.rgba.resize(size_t(kSize) * kSize * 4);
    texture = ui::CreateDynamicTexture(kSize, kSize);
    ASSERT_TRUE(texture);
    void* pixels = nullptr;
    uint32_t pitch = 0;
    ASSERT_TRUE(texture->Lock(&pixels, &pitch));
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        uint8_t* p = &pattern.rgba[(size_t(y) * kSize + x) * 4];
        // Red rises with x and green with y, from 0 to 252, while blue switches between 50 and 200
        // in a checkerboard of 8-pixel squares. The pattern so has both smooth slopes and hard
        // edges.
        p[0] = uint8_t(x * 4), p[1] = uint8_t(y * 4), p[2] = ((x ^ y) & 8) ? 200 : 50, p[3] = 255;
        // Rows are stepped by the pitch the lock returned, which need not be the width times four.
        uint8_t* t = static_cast<uint8_t*>(pixels) + y * pitch + x * 4;
        // The texture takes its bytes as blue, green, red, alpha, while the reference image is red
        // first.
        t[0] = p[2], t[1] = p[1], t[2] = p[0], t[3] = p[3];
      }
    texture->Update();
  }
  void TearDown() override {
    // The texture is let go before the base TearDown shuts the device down.
    texture.reset();
    CPostProcess::Instance().SetDeathCamera(false);
    CPostProcess::Instance().SetStrength(1.0f);
    CPostProcess::Instance().ResetEffects();
    PixelTest::TearDown();
    // The clock member dies with the fixture, so the shared instance goes back to the steady
    // clock.
    CPostProcess::Instance().SetClock(&GetSteadyMicroseconds);
    features.reset();
  }
  // The pattern through the frame's passes; returns the largest channel difference from the reference.
  int RunAgainstReference(const std::array<float, 4>& effect) {
    // The effect holds kind, seconds, underwater blend and strength, and must describe the state
    // the caller has set up, because only the reference receives it.
    Begin();
    EXPECT_TRUE(CPostProcess::Instance().Prepare());
    // The reference computes a single pass, so exactly one may be active or the images could not
    // be compared.
    EXPECT_EQ(CPostProcess::Instance().GetPassCount(), 1u);
    ui::RenderTexturedRect(ui::VIEW_SCREEN_EFFECTS, 0, 0, kSize, kSize, 0xFFFFFFFFu, texture, 0);
    CPostProcess::Instance().RenderPasses();
    const auto px = End();
    int worst = 0;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        // Samples at pixel centres: pixel 0 of 64 is read at 0.5 / 64.
        const auto want =
            quorvan::post_reference::Pass(pattern, (x + 0.5f) / kSize, (y + 0.5f) / kSize, effect);
        const auto got = At(px, x, y);
        const int channels[3] = {got.r, got.g, got.b};
        for (int c = 0; c < 3; ++c)
          worst = std::max(worst, std::abs(channels[c] - int(std::lround(want[c] * 255))));
      }
    return worst;
  }

  std::unique_ptr<Features> features;
  Clock clock;
  quorvan::post_reference::Image pattern;
  ui::TextureSlot texture;
};

TEST_F(PostProcessPixels, EachPassMatchesItsReference) {
  auto& post = CPostProcess::Instance();
  // Strength only.
  EnableOnly(*features, {});
  post.SetStrength(1.2f);
  EXPECT_LE(RunAgainstReference({4, 0, 0, 1.2f}), 2) << "strength";
  // Back to neutral, so the later passes are compared at strength 1.
  post.SetStrength(1.0f);

  // Sharpening.
  EnableOnly(*features, {Features::RESOURCE_POST_PROCESS});
  EXPECT_LE(RunAgainstReference({3, 0, 0, 1}), 2) << "sharpen";

  // Death camera half-way to full grey.
  EnableOnly(*features, {Features::RESOURCE_DEATH_CAMERA});
  post.SetDeathCamera(true);
  // The 2.5 s added here are the seconds given to the reference.
  clock.now += 2500000;
  EXPECT_LE(RunAgainstReference({2, 2.5f, 0, 1}), 2) << "death camera";
  post.SetDeathCamera(false);

  // Under water: fully blended in, 5.74 s after going under (a bubble mid-screen).
  const uint64_t under = clock.now;
  post.UpdateUnderwater(true);
  // Four steps of 0.1 s exceed the 0.35 s fade, so the blend reaches 1.
  for (int i = 0; i < 4; ++i) {
    clock.now += 100000;
    post.UpdateUnderwater(true);
  }
  ASSERT_EQ(post.GetUnderwaterBlend(), 1.0f);
  // Only the clock jumps here. Without another update the blend stays at 1 while the effect's time
  // becomes 5.74 s.
  clock.now = under + 5740000;
  EnableOnly(*features, {Features::RESOURCE_UNDERWATER_CAMERA});
  EXPECT_LE(RunAgainstReference({0, 5.74f, 1, 1}), 3) << "underwater camera";
  // The two water effects are enabled in turn and never together, because each run allows one
  // pass.
  EnableOnly(*features, {Features::RESOURCE_WATER_BUBBLES});
  EXPECT_LE(RunAgainstReference({1, 5.74f, 1, 1}), 3) << "bubbles";
}

}  // namespace
