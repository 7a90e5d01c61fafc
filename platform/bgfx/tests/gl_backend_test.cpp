// Pixel tests of the OpenGL back end on a headless 64x64 context.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "platform/bgfx/bgfx.h"
#include "platform/bgfx/recording.h"
#include "platform/bgfx/tests/test_support.h"

using namespace bgfx_test;

namespace {

constexpr uint16_t kSize = 64;

// Channels are ints in RGBA order, whereas the screenshots hold BGRA bytes; at() does the
// reordering.
struct Rgba {
  int r, g, b, a;
};

// Starts the renderer for each test and offers the usual round: set up a view, submit quads, then
// grab() the frame and look at single pixels. Nothing is drawn until grab() or frame() runs, so
// everything for a picture must be submitted before it.
class GlBackend : public ::testing::Test {
 protected:
  void SetUp() override {
    bgfx::recording::reset();
    bgfx::Init init;
    init.resolution.width = kSize;
    init.resolution.height = kSize;
    init.callback = &callback;
    // Skipping here also keeps the test body from running. TearDown is still called, so shutdown
    // is reached after a failed init too.
    if (!bgfx::init(init)) GTEST_SKIP() << "no EGL display with OpenGL 4.5 here";
    ASSERT_EQ(bgfx::getRendererType(), bgfx::RendererType::OpenGL);
    colourProgram = makeProgram(kColourVs, kColourFs);
    ASSERT_TRUE(bgfx::isValid(colourProgram));
    layout = colourLayout();
  }
  void TearDown() override { bgfx::shutdown(); }

  // Covers the whole target and clears depth to 1.0, the far end, so that a first quad at any
  // nearer depth passes a LESS test. The colour is packed with red in the highest byte.
  void fullView(bgfx::ViewId id, uint32_t clearRgba, uint16_t flags = BGFX_CLEAR_COLOR | BGFX_CLEAR_DEPTH) {
    bgfx::setViewRect(id, 0, 0, kSize, kSize);
    bgfx::setViewClear(id, flags, clearRgba, 1.0f, 0);
  }

  // Submits one draw with vertices copied into a transient buffer, so v may be a temporary. The
  // fatal check inside ends this helper alone, not the test that called it.
  void drawQuad(bgfx::ViewId id, const std::vector<ColourVertex>& v, uint64_t state, uint32_t blendRgba = 0) {
    bgfx::TransientVertexBuffer tvb;
    bgfx::allocTransientVertexBuffer(&tvb, uint32_t(v.size()), layout);
    ASSERT_EQ(tvb.size, v.size() * sizeof(ColourVertex));
    std::memcpy(tvb.data, v.data(), tvb.size);
    bgfx::setVertexBuffer(0, &tvb);
    bgfx::setState(state, blendRgba);
    bgfx::submit(id, colourProgram);
  }

  // Executes the frame and returns the back buffer (BGRA8, top row first).
  std::vector<uint8_t> grab() {
    // Dropping older shots makes the count of 1 below refer to this frame.
    callback.shots.clear();
    // The request has to precede frame(), which delivers the picture to the callback; the invalid
    // handle stands for the back buffer.
    bgfx::requestScreenShot(BGFX_INVALID_HANDLE, "grab");
    bgfx::frame();
    EXPECT_EQ(callback.shots.size(), 1u);
    // A black picture of full size keeps at() within bounds after a missing shot, and the pixel
    // checks can go on to fail normally.
    if (callback.shots.empty()) return std::vector<uint8_t>(kSize * kSize * 4, 0);
    return callback.shots[0].data;
  }

  // Coordinates count from the top-left pixel. Pixel (5, 5) starts at byte (5 * 64 + 5) * 4 =
  // 1300, and its bytes B, G, R, A are returned as R, G, B, A.
  static Rgba at(const std::vector<uint8_t>& bgra, int x, int y) {
    const uint8_t* p = &bgra[(size_t(y) * kSize + x) * 4];
    return {p[2], p[1], p[0], p[3]};
  }

  // The small default tolerance absorbs rounding in blending and in float-to-byte conversion.
  static void expectNear(Rgba got, Rgba want, int tolerance = 2) {
    EXPECT_NEAR(got.r, want.r, tolerance);
    EXPECT_NEAR(got.g, want.g, tolerance);
    EXPECT_NEAR(got.b, want.b, tolerance);
    EXPECT_NEAR(got.a, want.a, tolerance);
  }

  // The renderer is given a pointer to this object, so it must outlive shutdown; as a member it is
  // destroyed after TearDown.
  Callback callback;
  bgfx::ProgramHandle colourProgram = BGFX_INVALID_HANDLE;
  bgfx::VertexLayout layout;
};

// Writes colour and alpha with no depth test, depth write, culling or blending. Tests add the bits
// they are about.
constexpr uint64_t kWrite = BGFX_STATE_WRITE_RGB | BGFX_STATE_WRITE_A;

TEST_F(GlBackend, CapsFollowTheUpperLeftZeroToOneConvention) {
  const bgfx::Caps* caps = bgfx::getCaps();
  EXPECT_FALSE(caps->homogeneousDepth);
  EXPECT_FALSE(caps->originBottomLeft);
  EXPECT_TRUE(caps->formats[bgfx::TextureFormat::RGBA32F] & BGFX_CAPS_FORMAT_TEXTURE_VERTEX);
  EXPECT_TRUE(caps->formats[bgfx::TextureFormat::BGRA8] & BGFX_CAPS_FORMAT_TEXTURE_FRAMEBUFFER);
  EXPECT_TRUE(caps->formats[bgfx::TextureFormat::D24S8] & BGFX_CAPS_FORMAT_TEXTURE_FRAMEBUFFER);
  // The same flag pair is used for the read-back texture in the frame buffer test.
  EXPECT_TRUE(bgfx::isTextureValid(0, false, 1, bgfx::TextureFormat::BGRA8,
                                   BGFX_TEXTURE_BLIT_DST | BGFX_TEXTURE_READ_BACK));
}

// The view number decides the order of execution, and a view takes effect only if it is touched or
// drawn to in that frame.
TEST_F(GlBackend, ViewsClearAndRunInIdOrderWhateverTheSubmitOrder) {
  fullView(0, 0xff0000ff);  // red, whole target
  bgfx::setViewRect(1, 0, 0, kSize / 2, kSize);
  bgfx::setViewClear(1, BGFX_CLEAR_COLOR, 0x00ff00ff);  // green, left half
  bgfx::setViewRect(2, 0, 0, kSize, kSize);
  // If this view ran, its blue would cover the whole screen and fail both checks below.
  bgfx::setViewClear(2, BGFX_CLEAR_COLOR, 0x0000ffff);  // blue, but never touched
  bgfx::touch(1);
  bgfx::touch(0);
  auto px = grab();
  // Green here shows that view 1 cleared after view 0 although it was touched first.
  expectNear(at(px, 5, 5), {0, 255, 0, 255});
  expectNear(at(px, 60, 60), {255, 0, 0, 255});

  // A quad drawn on view 0 lies under view 1's clear, though it is submitted last.
  bgfx::touch(1);
  drawQuad(0, quad(-1, -1, 1, 1, 0.5f, rgba(255, 255, 0, 255)), kWrite);
  px = grab();
  expectNear(at(px, 5, 5), {0, 255, 0, 255});
  // The right half lies outside view 1's rectangle, so the yellow quad of view 0 remains. The
  // rectangles and clear colours were not set again for this second frame: they persist.
  expectNear(at(px, 60, 5), {255, 255, 0, 255});
}

TEST_F(GlBackend, SequentialViewKeepsSubmissionOrder) {
  fullView(0, 0x000000ff);
  bgfx::setViewMode(0, bgfx::ViewMode::Sequential);
  // Runs both colour orders, because a renderer that sorted its draws could get one of them right
  // by chance.
  for (bool redFirst : {true, false}) {
    uint32_t first = redFirst ? rgba(255, 0, 0, 255) : rgba(0, 0, 255, 255);
    uint32_t second = redFirst ? rgba(0, 0, 255, 255) : rgba(255, 0, 0, 255);
    drawQuad(0, quad(-1, -1, 1, 1, 0.5f, first), kWrite);
    // Clip space has y up, so this quad covers pixels with x below 32 and y from 32 on.
    drawQuad(0, quad(-1, -1, 0, 0, 0.5f, second), kWrite);
    auto px = grab();
    Rgba overlap = at(px, 10, 50);  // bottom-left quarter: both quads
    Rgba onlyFirst = at(px, 50, 10);
    EXPECT_EQ(overlap.r, redFirst ? 0 : 255) << "redFirst=" << redFirst;
    EXPECT_EQ(onlyFirst.r, redFirst ? 255 : 0) << "redFirst=" << redFirst;
  }
}

// Draws a red quad at depth 0.25 and then a blue one at 0.75 over a depth buffer cleared to 1.0,
// and varies whether the first leaves its depth and how the second is tested.
TEST_F(GlBackend, DepthTestAndWrite) {
  struct Case {
    const char* name;
    uint64_t nearState;
    // If the near quad wrote 0.25, then 0.75 fails LESS and passes GREATER. If it wrote nothing,
    // the buffer still holds 1.0 and 0.75 passes LESS, so blue wins.
    uint64_t farState;
    Rgba expected;
  };
  const Rgba red{255, 0, 0, 255}, blue{0, 0, 255, 255};
  const Case cases[] = {
      {"near writes depth, far fails LESS", kWrite | BGFX_STATE_WRITE_Z | BGFX_STATE_DEPTH_TEST_LESS,
       kWrite | BGFX_STATE_DEPTH_TEST_LESS, red},
      {"near without depth write", kWrite | BGFX_STATE_DEPTH_TEST_LESS, kWrite | BGFX_STATE_DEPTH_TEST_LESS,
       blue},
      {"far without depth test", kWrite | BGFX_STATE_WRITE_Z | BGFX_STATE_DEPTH_TEST_LESS, kWrite, blue},
      {"far passes GREATER", kWrite | BGFX_STATE_WRITE_Z | BGFX_STATE_DEPTH_TEST_LESS,
       kWrite | BGFX_STATE_DEPTH_TEST_GREATER, blue},
  };
  fullView(0, 0x000000ff);
  // The near quad must be drawn first for these outcomes, and sequential mode guarantees that.
  bgfx::setViewMode(0, bgfx::ViewMode::Sequential);
  for (const Case& c : cases) {
    drawQuad(0, quad(-1, -1, 1, 1, 0.25f, rgba(255, 0, 0, 255)), c.nearState);
    drawQuad(0, quad(-1, -1, 1, 1, 0.75f, rgba(0, 0, 255, 255)), c.farState);
    auto px = grab();
    SCOPED_TRACE(c.name);
    expectNear(at(px, 32, 32), c.expected);
  }
}

// Both vertex lists name the same triangle in opposite directions, so the cull flag alone decides
// whether it appears.
TEST_F(GlBackend, CullingFollowsOnScreenWinding) {
  // Clockwise on screen: top-left, top-right, bottom-left (clip space y up).
  const uint32_t white = rgba(255, 255, 255, 255);
  const std::vector<ColourVertex> clockwise = {
      {-1, 1, 0.5f, white}, {1, 1, 0.5f, white}, {-1, -1, 0.5f, white}};
  const std::vector<ColourVertex> counter = {
      {-1, 1, 0.5f, white}, {-1, -1, 0.5f, white}, {1, 1, 0.5f, white}};
  struct Case {
    uint64_t cull;
    bool clockwiseDrawn, counterDrawn;
  };
  const Case cases[] = {
      {0, true, true}, {BGFX_STATE_CULL_CW, false, true}, {BGFX_STATE_CULL_CCW, true, false}};
  fullView(0, 0x000000ff);
  for (const Case& c : cases) {
    drawQuad(0, clockwise, kWrite | c.cull);
    // Each winding gets its own frame: the clear between them removes the other triangle, which
    // would cover the same pixel.
    auto px = grab();
    EXPECT_EQ(at(px, 4, 4).r == 255, c.clockwiseDrawn) << "cull " << c.cull;
    drawQuad(0, counter, kWrite | c.cull);
    px = grab();
    EXPECT_EQ(at(px, 4, 4).r == 255, c.counterDrawn) << "cull " << c.cull;
  }
}

// The destination colour is laid down by the view's clear and the source by one full-screen quad,
// so each result follows from a single blend step.
TEST_F(GlBackend, BlendFactorsAndEquations) {
  struct Case {
    const char* name;
    uint64_t blend;
    // The constant blend colour, red in the highest byte: 0x80408040 gives factors 128, 64, 128,
    // 64, as the matching row expects from a white source.
    uint32_t factor;
    // Values follow the blend formula on 0..255. For "alpha" red is 255 * 128 / 255 = 128, blue
    // 255 * 127 / 255 = 127, and alpha 128 * 128 / 255 + 127, about 191. Reverse subtract is
    // destination minus source, clamped: 20 - 50 gives 0.
    Rgba src, dst, expected;
  };
  const Case cases[] = {
      {"alpha", BGFX_STATE_BLEND_ALPHA, 0, {255, 0, 0, 128}, {0, 0, 255, 255}, {128, 0, 127, 191}},
      {"add", BGFX_STATE_BLEND_ADD, 0, {100, 50, 0, 0}, {50, 50, 50, 255}, {150, 100, 50, 255}},
      {"multiply", BGFX_STATE_BLEND_MULTIPLY, 0, {128, 255, 0, 255}, {200, 100, 50, 255}, {100, 100, 0, 255}},
      {"screen", BGFX_STATE_BLEND_SCREEN, 0, {128, 0, 0, 255}, {128, 255, 0, 255}, {192, 255, 0, 255}},
      {"inverse alpha onto source alpha",
       BGFX_STATE_BLEND_FUNC(BGFX_STATE_BLEND_INV_SRC_ALPHA, BGFX_STATE_BLEND_SRC_ALPHA),
       0,
       {255, 0, 0, 64},
       {0, 255, 0, 255},
       {191, 64, 0, 112}},
      {"inverse destination colour plus one",
       BGFX_STATE_BLEND_FUNC(BGFX_STATE_BLEND_INV_DST_COLOR, BGFX_STATE_BLEND_ONE),
       0,
       {255, 255, 255, 255},
       {64, 0, 255, 255},
       {255, 255, 255, 255}},
      {"zero and source colour (modulate)",
       BGFX_STATE_BLEND_FUNC(BGFX_STATE_BLEND_ZERO, BGFX_STATE_BLEND_SRC_COLOR),
       0,
       {128, 64, 255, 255},
       {200, 200, 200, 255},
       {100, 50, 200, 255}},
      {"reverse subtract",
       BGFX_STATE_BLEND_ADD | BGFX_STATE_BLEND_EQUATION(BGFX_STATE_BLEND_EQUATION_REVSUB),
       0,
       {50, 50, 50, 0},
       {200, 20, 100, 255},
       {150, 0, 50, 255}},
      {"min", BGFX_STATE_BLEND_DARKEN, 0, {50, 200, 100, 255}, {100, 100, 100, 255}, {50, 100, 100, 255}},
      {"constant factor",
       BGFX_STATE_BLEND_FUNC(BGFX_STATE_BLEND_FACTOR, BGFX_STATE_BLEND_ZERO),
       0x80408040,
       {255, 255, 255, 255},
       {0, 0, 0, 0},
       {128, 64, 128, 64}},
      {"saturated source alpha",
       BGFX_STATE_BLEND_FUNC(BGFX_STATE_BLEND_SRC_ALPHA_SAT, BGFX_STATE_BLEND_ZERO),
       0,
       {255, 255, 255, 128},
       {0, 0, 0, 0},
       {128, 128, 128, 128}},
  };
  bgfx::setViewMode(0, bgfx::ViewMode::Sequential);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Sets the clear colour for each case by packing dst as 0xRRGGBBAA. The vertex colour of the
    // source goes through rgba() instead.
    fullView(0,
             uint32_t(c.dst.r) << 24 | uint32_t(c.dst.g) << 16 | uint32_t(c.dst.b) << 8 | uint32_t(c.dst.a));
    drawQuad(0,
             quad(-1, -1, 1, 1, 0.5f,
                  rgba(uint8_t(c.src.r), uint8_t(c.src.g), uint8_t(c.src.b), uint8_t(c.src.a))),
             kWrite | c.blend, c.factor);
    expectNear(at(grab(), 32, 32), c.expected);
  }
}

TEST_F(GlBackend, ScissorIsCountedFromTheTopLeft) {
  fullView(0, 0x000000ff);
  // Position then size: columns 16 to 23 and rows 8 to 11. The checks below probe the first and
  // last pixel inside and the neighbours just outside.
  bgfx::setScissor(16, 8, 8, 4);
  drawQuad(0, quad(-1, -1, 1, 1, 0.5f, rgba(255, 255, 255, 255)), kWrite);
  auto px = grab();
  EXPECT_EQ(at(px, 16, 8).r, 255);
  EXPECT_EQ(at(px, 23, 11).r, 255);
  EXPECT_EQ(at(px, 15, 8).r, 0);
  EXPECT_EQ(at(px, 16, 12).r, 0);
  EXPECT_EQ(at(px, 16, 7).r, 0);
  // Row 55 would be lit if the rectangle were counted from the bottom, where it would cover rows
  // 52 to 55.
  EXPECT_EQ(at(px, 16, 64 - 9).r, 0);

  // The scissor belongs to one draw: the next draw covers everything.
  drawQuad(0, quad(-1, -1, 1, 1, 0.5f, rgba(0, 255, 0, 255)), kWrite);
  EXPECT_EQ(at(grab(), 0, 0).g, 255);
}

// Adds a textured program with a sampler and a tint colour to the base fixture.
class GlTexture : public GlBackend {
 protected:
  void SetUp() override {
    GlBackend::SetUp();
    // A skip raised in the base SetUp returns from that function alone. Without this check the
    // lines below would create resources on a renderer that never started.
    if (IsSkipped()) return;
    texProgram = makeProgram(kTexVs, kTexFs);
    ASSERT_TRUE(bgfx::isValid(texProgram));
    sampler = bgfx::createUniform("s_tex", bgfx::UniformType::Sampler);
    tint = bgfx::createUniform("u_tint", bgfx::UniformType::Vec4);
  }

  // Full-screen quad with texture coordinates u0..u1 left to right and v 0 at the top.
  void drawTextured(bgfx::TextureHandle tex, uint32_t flags, float u0, float u1,
                    const float* tintValue = nullptr) {
    // Two triangles. The vertices at y = 1, the top in clip space, get v = 0, so the first row of
    // texel data appears at the top of the screen.
    const TexVertex v[6] = {{-1, 1, 0.5f, u0, 0}, {1, 1, 0.5f, u1, 0},  {1, -1, 0.5f, u1, 1},
                            {-1, 1, 0.5f, u0, 0}, {1, -1, 0.5f, u1, 1}, {-1, -1, 0.5f, u0, 1}};
    bgfx::TransientVertexBuffer tvb;
    bgfx::VertexLayout l = texLayout();
    bgfx::allocTransientVertexBuffer(&tvb, 6, l);
    std::memcpy(tvb.data, v, sizeof(v));
    bgfx::setVertexBuffer(0, &tvb);
    static const float white[4] = {1, 1, 1, 1};
    // Set for every draw, with white when no tint is given, so a tint never carries over from an
    // earlier draw.
    bgfx::setUniform(tint, tintValue ? tintValue : white);
    // UINT32_MAX asks for the flags the texture was created with; other values, 0 included,
    // replace them for this draw.
    bgfx::setTexture(0, sampler, tex, flags);
    bgfx::setState(kWrite);
    bgfx::submit(0, texProgram);
  }

  bgfx::ProgramHandle texProgram = BGFX_INVALID_HANDLE;
  bgfx::UniformHandle sampler = BGFX_INVALID_HANDLE, tint = BGFX_INVALID_HANDLE;
};

TEST_F(GlTexture, SamplerFlagsChooseWrapAndFilter) {
  // 2x2: red green / blue white. Row 0 of the data is the top of the image.
  const uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  bgfx::TextureHandle tex = bgfx::createTexture2D(
      2, 2, false, 1, bgfx::TextureFormat::RGBA8,
      BGFX_SAMPLER_POINT | BGFX_SAMPLER_U_CLAMP | BGFX_SAMPLER_V_CLAMP, bgfx::copy(texels, sizeof(texels)));
  ASSERT_TRUE(bgfx::isValid(tex));
  fullView(0, 0x000000ff);

  // Texture's own flags (point, clamp), u 0..2: the right half stays on the last column.
  drawTextured(tex, UINT32_MAX, 0.0f, 2.0f);
  auto px = grab();
  expectNear(at(px, 2, 2), {255, 0, 0, 255});
  // The coordinate at column x is 2 * (x + 0.5) / 64. Column 20 gives 0.64, the green texel;
  // column 60 gives 1.89, which clamping holds at green.
  expectNear(at(px, 20, 2), {0, 255, 0, 255});
  expectNear(at(px, 60, 2), {0, 255, 0, 255});
  expectNear(at(px, 2, 60), {0, 0, 255, 255});

  // Point with repeat: the right half starts the pattern again.
  drawTextured(tex, BGFX_SAMPLER_POINT, 0.0f, 2.0f);
  px = grab();
  // Column 36 has u = 1.14, which repeats as 0.14 and is red again; column 52 has 1.64, thus 0.64
  // and green.
  expectNear(at(px, 36, 2), {255, 0, 0, 255});
  expectNear(at(px, 52, 2), {0, 255, 0, 255});

  // Default flags (0): linear. Exactly between the two top texels the colours mix.
  drawTextured(tex, 0, 0.0f, 1.0f);
  px = grab();
  // At column 32 u is 0.508, nearly halfway between the texel centres 0.25 and 0.75. Nearest
  // filtering would return plain green with red 0, so a good share of both channels proves that
  // linear filtering is on.
  Rgba mid = at(px, 32, 0);
  EXPECT_GT(mid.r, 60);
  EXPECT_GT(mid.g, 60);
  bgfx::destroy(tex);
}

// An update issued after a draw, but before the frame ends, is already visible to that draw:
// uploads take effect ahead of the frame's draws.
TEST_F(GlTexture, UpdateAtFrameEndAndUniformTint) {
  bgfx::TextureHandle tex =
      bgfx::createTexture2D(4, 4, false, 1, bgfx::TextureFormat::BGRA8, BGFX_SAMPLER_POINT);
  ASSERT_TRUE(bgfx::isValid(tex));
  fullView(0, 0x000000ff);
  // The tint multiplies the sampled colour, so full red becomes 255 * 0.5, rounded to 128.
  const float halfRed[4] = {0.5f, 0, 0, 1};
  drawTextured(tex, UINT32_MAX, 0, 1, halfRed);
  // BGRA bytes of pure red, issued after the draw that samples it.
  std::vector<uint8_t> texels(4 * 4 * 4);
  for (size_t i = 0; i < 16; ++i) {
    texels[i * 4 + 0] = 0;
    texels[i * 4 + 1] = 0;
    texels[i * 4 + 2] = 255;
    texels[i * 4 + 3] = 255;
  }
  bgfx::updateTexture2D(tex, 0, 0, 0, 0, 4, 4, bgfx::copy(texels.data(), uint32_t(texels.size())));
  expectNear(at(grab(), 30, 30), {128, 0, 0, 255});
  bgfx::destroy(tex);
}

// Each sampler reads the stage its texture was bound to, in the draw that binds it: two samplers bound
// the other way round from their order in the shader, then swapped in the next draw of the same frame.
TEST_F(GlTexture, SamplersReadTheStagesTheirTexturesAreBoundTo) {
  // Shows what each sampler read: red comes from s_first alone and green from s_second alone.
  static const char* kTwoFs = R"(#version 450 core
in vec2 v_uv;
out vec4 o_color;
uniform sampler2D s_first;
uniform sampler2D s_second;
void main() { o_color = vec4(texture(s_first, v_uv).r, texture(s_second, v_uv).g, 0.0, 1.0); }
)";
  const bgfx::ProgramHandle two = makeProgram(kTexVs, kTwoFs);
  ASSERT_TRUE(bgfx::isValid(two));
  const bgfx::UniformHandle first = bgfx::createUniform("s_first", bgfx::UniformType::Sampler);
  const bgfx::UniformHandle second = bgfx::createUniform("s_second", bgfx::UniformType::Sampler);
  const uint8_t red[4] = {255, 0, 0, 255}, green[4] = {0, 255, 0, 255};
  const bgfx::TextureHandle redTexture =
      bgfx::createTexture2D(1, 1, false, 1, bgfx::TextureFormat::RGBA8, 0, bgfx::copy(red, 4));
  const bgfx::TextureHandle greenTexture =
      bgfx::createTexture2D(1, 1, false, 1, bgfx::TextureFormat::RGBA8, 0, bgfx::copy(green, 4));
  fullView(0, 0x000000ff);
  bgfx::setViewMode(0, bgfx::ViewMode::Sequential);
  const bgfx::VertexLayout l = texLayout();
  // Draws a vertical strip from x0 to x1 in clip space. The stage of each sampler is a parameter,
  // separate from the texture bound there.
  auto draw = [&](float x0, float x1, uint8_t firstStage, bgfx::TextureHandle firstTexture,
                  uint8_t secondStage, bgfx::TextureHandle secondTexture) {
    const TexVertex v[6] = {{x0, 1, 0.5f, 0, 0}, {x1, 1, 0.5f, 1, 0},  {x1, -1, 0.5f, 1, 1},
                            {x0, 1, 0.5f, 0, 0}, {x1, -1, 0.5f, 1, 1}, {x0, -1, 0.5f, 0, 1}};
    bgfx::TransientVertexBuffer tvb;
    bgfx::allocTransientVertexBuffer(&tvb, 6, l);
    std::memcpy(tvb.data, v, sizeof(v));
    bgfx::setVertexBuffer(0, &tvb);
    bgfx::setTexture(firstStage, first, firstTexture);
    bgfx::setTexture(secondStage, second, secondTexture);
    bgfx::setState(kWrite);
    bgfx::submit(0, two);
  };
  // Left: s_first on stage 1 sees red, s_second on stage 0 sees green: yellow.
  draw(-1, 0, 1, redTexture, 0, greenTexture);
  // Right: the stages swapped and the textures with them: s_first sees green (no red), s_second red (no
  // green): black.
  draw(0, 1, 0, greenTexture, 1, redTexture);
  const auto px = grab();
  // Had the samplers taken stages in shader order, s_first would read green and s_second red,
  // giving black here.
  expectNear(at(px, 8, 32), {255, 255, 0, 255});
  // Had the stages of the first draw stuck, s_first would still read stage 1, now red, and
  // s_second stage 0, now green, giving yellow here.
  expectNear(at(px, 56, 32), {0, 0, 0, 255});
  for (bgfx::TextureHandle t : {redTexture, greenTexture}) bgfx::destroy(t);
  bgfx::destroy(first);
  bgfx::destroy(second);
  bgfx::destroy(two);
}

// Loads a DDS file straight into a texture, then again with the first level skipped. The two
// levels have different colours, so the picture tells which one became the top.
TEST_F(GlTexture, CompressedTextureFromADdsFile) {
  // 8x8 DXT1 with two mips: mip 0 red, mip 1 green. Only mip 0 is sampled at full size.
  std::vector<uint8_t> file = ddsHeader({8, 8, 2, fourCC("DXT1"), 0, 0, 0, 0, 0, 0});
  // An 8x8 level is four 4x4 blocks; the 4x4 level below it is the single green block that
  // follows.
  for (int i = 0; i < 4; ++i) bc1Solid(file, 0xF800);
  bc1Solid(file, 0x07E0);
  bgfx::TextureInfo info{};
  bgfx::TextureHandle tex =
      bgfx::createTexture(bgfx::copy(file.data(), uint32_t(file.size())), BGFX_SAMPLER_POINT, 0, &info);
  ASSERT_TRUE(bgfx::isValid(tex));
  EXPECT_EQ(info.format, bgfx::TextureFormat::BC1);
  EXPECT_EQ(info.width, 8);
  EXPECT_EQ(info.numMips, 2);
  fullView(0, 0x000000ff);
  drawTextured(tex, UINT32_MAX, 0, 1);
  expectNear(at(grab(), 32, 32), {255, 0, 0, 255});

  // Skipping the first mip gives the 4x4 green one.
  bgfx::TextureHandle skipped =
      bgfx::createTexture(bgfx::copy(file.data(), uint32_t(file.size())), BGFX_SAMPLER_POINT, 1, &info);
  ASSERT_TRUE(bgfx::isValid(skipped));
  // The reported size is that of the first level kept, not of the file.
  EXPECT_EQ(info.width, 4);
  drawTextured(skipped, UINT32_MAX, 0, 1);
  expectNear(at(grab(), 32, 32), {0, 255, 0, 255});

  // One byte less cuts into the last level, and the whole file must then be refused.
  file.pop_back();
  EXPECT_FALSE(bgfx::isValid(bgfx::createTexture(bgfx::copy(file.data(), uint32_t(file.size())))))
      << "truncated file";
  bgfx::destroy(tex);
  bgfx::destroy(skipped);
}

// The vertex shader picks its colour from a 4x1 float texture, and the quads show the values
// unfiltered, one entry per quarter of the screen.
TEST_F(GlBackend, VertexShaderFetchesUnfilteredFloatTexels) {
  const float palette[4 * 4] = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 0.25f, 0.5f, 0.75f, 1};
  bgfx::TextureHandle tex = bgfx::createTexture2D(4, 1, false, 1, bgfx::TextureFormat::RGBA32F, 0,
                                                  bgfx::copy(palette, sizeof(palette)));
  ASSERT_TRUE(bgfx::isValid(tex));
  bgfx::ProgramHandle prog = makeProgram(kPaletteVs, kColourFs);
  ASSERT_TRUE(bgfx::isValid(prog));
  bgfx::UniformHandle s = bgfx::createUniform("s_palette", bgfx::UniformType::Sampler);
  fullView(0, 0x000000ff);
  // One quad per quarter of the screen, each naming a palette entry.
  const float xs[4][2] = {{-1, 0}, {0, 1}, {-1, 0}, {0, 1}};
  // Together with xs this places entry 0 top left, 1 top right, 2 bottom left and 3 bottom right.
  const float ys[4][2] = {{0, 1}, {0, 1}, {-1, 0}, {-1, 0}};
  for (int q = 0; q < 4; ++q) {
    // The palette index travels in the u coordinate and is the same for all six vertices of the
    // quad.
    const float idx = float(q);
    const TexVertex v[6] = {{xs[q][0], ys[q][0], 0.5f, idx, 0}, {xs[q][1], ys[q][0], 0.5f, idx, 0},
                            {xs[q][1], ys[q][1], 0.5f, idx, 0}, {xs[q][0], ys[q][0], 0.5f, idx, 0},
                            {xs[q][1], ys[q][1], 0.5f, idx, 0}, {xs[q][0], ys[q][1], 0.5f, idx, 0}};
    bgfx::TransientVertexBuffer tvb;
    bgfx::VertexLayout l = texLayout();
    bgfx::allocTransientVertexBuffer(&tvb, 6, l);
    std::memcpy(tvb.data, v, sizeof(v));
    bgfx::setVertexBuffer(0, &tvb);
    bgfx::setTexture(0, s, tex);
    bgfx::setState(kWrite);
    bgfx::submit(0, prog);
  }
  auto px = grab();
  expectNear(at(px, 10, 10), {255, 0, 0, 255});
  expectNear(at(px, 50, 10), {0, 255, 0, 255});
  expectNear(at(px, 10, 50), {0, 0, 255, 255});
  // The fractions 0.25, 0.5 and 0.75 become 64, 128 and 191 after rounding.
  expectNear(at(px, 50, 50), {64, 128, 191, 255});
  bgfx::destroy(prog);
  bgfx::destroy(tex);
}

// Follows a picture off screen: view 10 renders into a frame buffer, view 11 copies its colour to
// a read-back texture, and the bytes arrive in memory on the frame that readTexture named. This is
// done for two depth formats.
TEST_F(GlBackend, FrameBufferRenderedBlittedAndReadBackOnTheNamedFrame) {
  for (auto depthFormat : {bgfx::TextureFormat::D24S8, bgfx::TextureFormat::D16}) {
    SCOPED_TRACE(depthFormat);
    bgfx::TextureHandle attachments[2] = {
        bgfx::createTexture2D(16, 16, false, 1, bgfx::TextureFormat::BGRA8, BGFX_TEXTURE_RT),
        bgfx::createTexture2D(16, 16, false, 1, depthFormat, BGFX_TEXTURE_RT_WRITE_ONLY)};
    // Passing true hands both textures to the frame buffer, which is why the test destroys fb and
    // never the attachments themselves.
    bgfx::FrameBufferHandle fb = bgfx::createFrameBuffer(2, attachments, true);
    ASSERT_TRUE(bgfx::isValid(fb));
    bgfx::TextureHandle readBack = bgfx::createTexture2D(16, 16, false, 1, bgfx::TextureFormat::BGRA8,
                                                         BGFX_TEXTURE_BLIT_DST | BGFX_TEXTURE_READ_BACK);
    ASSERT_TRUE(bgfx::isValid(readBack));

    bgfx::setViewFrameBuffer(10, fb);
    bgfx::setViewRect(10, 0, 0, 16, 16);
    bgfx::setViewClear(10, BGFX_CLEAR_COLOR | BGFX_CLEAR_DEPTH, 0x204060ff);
    bgfx::setViewMode(10, bgfx::ViewMode::Sequential);
    const uint64_t depthState = kWrite | BGFX_STATE_WRITE_Z | BGFX_STATE_DEPTH_TEST_LESS;
    // Near yellow on the top half, then far magenta everywhere: the depth target keeps the top yellow.
    drawQuad(10, quad(-1, 0, 1, 1, 0.25f, rgba(255, 255, 0, 255)), depthState);
    // At depth 0.75 this quad fails against the 0.25 stored in the top half and passes against the
    // cleared 1.0 below, so magenta appears in the bottom half alone.
    drawQuad(10, quad(-1, -1, 1, 1, 0.75f, rgba(255, 0, 255, 255)), depthState);
    // View 11 runs after view 10, so the copy sees the finished picture.
    bgfx::blit(11, readBack, 0, 0, bgfx::getTexture(fb, 0));
    std::vector<uint8_t> pixels(16 * 16 * 4, 0);
    // Returns the number of the frame after which the data is there, or UINT32_MAX on refusal. The
    // destination must stay alive until that frame has run.
    uint32_t ready = bgfx::readTexture(readBack, pixels.data());
    ASSERT_NE(ready, UINT32_MAX);
    uint32_t submitted = bgfx::frame();
    EXPECT_EQ(submitted, ready);
    // BGRA8 rows, top first.
    EXPECT_EQ(std::vector<uint8_t>(pixels.begin(), pixels.begin() + 4),
              (std::vector<uint8_t>{0, 255, 255, 255}));
    // Row 15, column 3: the last row, well inside the magenta half. In BGRA order magenta is 255,
    // 0, 255, 255 and yellow above is 0, 255, 255, 255.
    const uint8_t* bottom = &pixels[(15 * 16 + 3) * 4];
    EXPECT_EQ(std::vector<uint8_t>(bottom, bottom + 4), (std::vector<uint8_t>{255, 0, 255, 255}));
    EXPECT_GT(bgfx::frame(), submitted);
    // The colour attachment was created as a render target without the read-back flag, so it
    // cannot be read directly.
    EXPECT_EQ(bgfx::readTexture(bgfx::getTexture(fb, 0), pixels.data()), UINT32_MAX)
        << "not a read-back texture";
    bgfx::destroy(readBack);
    bgfx::destroy(fb);
    // A view keeps its frame buffer between frames, so view 10 is sent back to the back buffer now
    // that fb is destroyed.
    bgfx::setViewFrameBuffer(10, BGFX_INVALID_HANDLE);
    bgfx::frame();
  }
}

// Draws into an 8-sample target and samples its colour in a later view. The sampling draw must see
// the resolved picture, and all of it, whatever scissor was last in force.
TEST_F(GlTexture, SamplingAMultisampledTargetGivesTheResolvedImage) {
  bgfx::TextureHandle colour = bgfx::createTexture2D(
      32, 32, false, 1, bgfx::TextureFormat::BGRA8,
      BGFX_TEXTURE_RT_MSAA_X8 | BGFX_SAMPLER_POINT | BGFX_SAMPLER_U_CLAMP | BGFX_SAMPLER_V_CLAMP);
  bgfx::TextureHandle depth = bgfx::createTexture2D(32, 32, false, 1, bgfx::TextureFormat::D24S8,
                                                    BGFX_TEXTURE_RT_MSAA_X8 | BGFX_TEXTURE_RT_WRITE_ONLY);
  bgfx::TextureHandle both[2] = {colour, depth};
  bgfx::FrameBufferHandle fb = bgfx::createFrameBuffer(2, both, true);
  ASSERT_TRUE(bgfx::isValid(fb));
  bgfx::setViewFrameBuffer(1, fb);
  bgfx::setViewRect(1, 0, 0, 32, 32);
  bgfx::setViewClear(1, BGFX_CLEAR_COLOR | BGFX_CLEAR_DEPTH, 0x0000ffff);
  drawQuad(1, quad(-1, -1, 0, 1, 0.5f, rgba(255, 0, 0, 255)), kWrite | BGFX_STATE_MSAA);
  // The view's last draw is clipped to its top-left corner; the whole target is resolved all the same.
  bgfx::setScissor(0, 0, 4, 4);
  drawQuad(1, quad(-1, -1, 1, 1, 0.5f, rgba(0, 255, 0, 255)), kWrite | BGFX_STATE_MSAA);
  fullView(0, 0x000000ff);
  // View 0 runs before view 1: sample on view 2 instead.
  fullView(2, 0x000000ff);
  // The quad is built by hand because drawTextured submits to view 0, which runs before the target
  // is drawn.
  const TexVertex v[6] = {{-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 1, 0},  {1, -1, 0.5f, 1, 1},
                          {-1, 1, 0.5f, 0, 0}, {1, -1, 0.5f, 1, 1}, {-1, -1, 0.5f, 0, 1}};
  bgfx::TransientVertexBuffer tvb;
  bgfx::VertexLayout l = texLayout();
  bgfx::allocTransientVertexBuffer(&tvb, 6, l);
  std::memcpy(tvb.data, v, sizeof(v));
  bgfx::setVertexBuffer(0, &tvb);
  const float white[4] = {1, 1, 1, 1};
  bgfx::setUniform(tint, white);
  // The texture is fetched through the frame buffer, and the draw goes to view 2 so that view 1 is
  // complete by then.
  bgfx::setTexture(0, sampler, bgfx::getTexture(fb, 0));
  bgfx::setState(kWrite);
  bgfx::submit(2, texProgram);
  auto px = grab();
  expectNear(at(px, 2, 2), {0, 255, 0, 255});
  // The 32x32 target is shown at twice its size, so pixel (8, 32) is texel (4, 16), just outside
  // the scissored 4x4 corner. It would not be red if the resolve had been limited to that corner.
  expectNear(at(px, 8, 32), {255, 0, 0, 255});
  expectNear(at(px, 56, 32), {0, 0, 255, 255});
  bgfx::destroy(fb);
}

// First checks that a buffer filled after the submit is read by that submit, then mixes static and
// transient buffers with 16-bit and 32-bit indices in one frame.
TEST_F(GlBackend, DynamicBufferUpdatedAtFrameEndIsSeenByAnEarlierSubmit) {
  bgfx::DynamicVertexBufferHandle vb = bgfx::createDynamicVertexBuffer(6, layout);
  ASSERT_TRUE(bgfx::isValid(vb));
  fullView(0, 0x000000ff);
  bgfx::setVertexBuffer(0, vb);
  bgfx::setState(kWrite);
  bgfx::submit(0, colourProgram);
  auto v = quad(-1, -1, 1, 1, 0.5f, rgba(0, 255, 255, 255));
  // The buffer was created without content and its draw is already submitted; the data only has to
  // arrive before the frame runs.
  bgfx::update(vb, 0, bgfx::copy(v.data(), uint32_t(v.size() * sizeof(ColourVertex))));
  expectNear(at(grab(), 32, 32), {0, 255, 255, 255});

  // Indexed draw from static buffers, first index and count honoured.
  const uint16_t indices[] = {0, 1, 2, 0, 2, 3, 0, 1, 2};
  auto corners = std::vector<ColourVertex>{{-1, -1, 0.5f, rgba(255, 0, 255, 255)},
                                           {0, -1, 0.5f, rgba(255, 0, 255, 255)},
                                           {0, 0, 0.5f, rgba(255, 0, 255, 255)},
                                           {-1, 0, 0.5f, rgba(255, 0, 255, 255)}};
  bgfx::VertexBufferHandle svb = bgfx::createVertexBuffer(
      bgfx::copy(corners.data(), uint32_t(corners.size() * sizeof(ColourVertex))), layout);
  bgfx::IndexBufferHandle ib = bgfx::createIndexBuffer(bgfx::copy(indices, sizeof(indices)));
  bgfx::setVertexBuffer(0, svb);
  // First index 0 and count 6 select two triangles, which make up the bottom-left quarter.
  bgfx::setIndexBuffer(ib, 0, 6);
  bgfx::setState(kWrite);
  bgfx::submit(0, colourProgram);
  // Transient 32-bit indices into a transient vertex buffer: the top-right quarter.
  auto topRight = quad(0, 0, 1, 1, 0.5f, rgba(255, 255, 255, 255));
  bgfx::TransientVertexBuffer tvb;
  bgfx::allocTransientVertexBuffer(&tvb, 6, layout);
  std::memcpy(tvb.data, topRight.data(), tvb.size);
  bgfx::TransientIndexBuffer tib;
  // The last argument asks for 32-bit indices, so the copy below must use uint32_t entries: 6 * 4
  // = 24 bytes.
  bgfx::allocTransientIndexBuffer(&tib, 6, true);
  ASSERT_FALSE(tib.isIndex16);
  // Reversing the order turns the winding round, which does not matter here because kWrite culls
  // nothing.
  const uint32_t order[6] = {5, 4, 3, 2, 1, 0};
  std::memcpy(tib.data, order, sizeof(order));
  bgfx::setVertexBuffer(0, &tvb);
  bgfx::setIndexBuffer(&tib);
  bgfx::setState(kWrite);
  bgfx::submit(0, colourProgram);
  auto px = grab();
  expectNear(at(px, 10, 50), {255, 0, 255, 255});
  expectNear(at(px, 50, 10), {255, 255, 255, 255});
  // The bottom-right quarter belongs to neither draw and must keep the clear colour.
  expectNear(at(px, 50, 50), {0, 0, 0, 255});
  bgfx::destroy(vb);
  bgfx::destroy(svb);
  bgfx::destroy(ib);
}

TEST_F(GlBackend, DrawWithoutVertexBufferUsesTheVertexCount) {
  // Computes positions from the vertex number: 0, 1 and 2 give (-1, -1), (3, -1) and (-1, 3), one
  // triangle large enough to cover the whole screen.
  const char* vs = R"(#version 450 core
out vec4 v_color;
void main() {
  vec2 p = vec2((gl_VertexID & 1) * 4 - 1, (gl_VertexID >> 1) * 4 - 1);
  gl_Position = vec4(p, 0.5, 1.0);
  v_color = vec4(1.0, 0.5, 0.0, 1.0);
}
)";
  bgfx::ProgramHandle prog = makeProgram(vs, kColourFs);
  ASSERT_TRUE(bgfx::isValid(prog));
  fullView(0, 0x000000ff);
  // With no vertex buffer bound, this count is the sole source for the number of vertices.
  bgfx::setVertexCount(3);
  bgfx::setState(kWrite);
  bgfx::submit(0, prog);
  expectNear(at(grab(), 40, 40), {255, 128, 0, 255});
  bgfx::destroy(prog);
}

TEST_F(GlBackend, ScreenShotCallbackReceivesTheBackBuffer) {
  // Four different bytes make a wrong channel order visible: red 0x11, green 0x22, blue 0x33 and
  // alpha 0x44 must arrive as 33, 22, 11, 44.
  fullView(0, 0x11223344);
  // The view has no draw, so without the touch it would not clear.
  bgfx::touch(0);
  bgfx::requestScreenShot(BGFX_INVALID_HANDLE, "shots/first");
  bgfx::frame();
  ASSERT_EQ(callback.shots.size(), 1u);
  const Shot& s = callback.shots[0];
  EXPECT_EQ(s.path, "shots/first");
  EXPECT_EQ(s.width, kSize);
  EXPECT_EQ(s.height, kSize);
  EXPECT_EQ(s.pitch, kSize * 4u);
  EXPECT_EQ(s.format, bgfx::TextureFormat::BGRA8);
  EXPECT_FALSE(s.yflip);
  ASSERT_EQ(s.data.size(), size_t(kSize) * kSize * 4);
  EXPECT_EQ(s.data[0], 0x33);
  EXPECT_EQ(s.data[1], 0x22);
  EXPECT_EQ(s.data[2], 0x11);
  EXPECT_EQ(s.data[3], 0x44);
  // Nothing requested, nothing delivered.
  bgfx::frame();
  EXPECT_EQ(callback.shots.size(), 1u);
}

TEST_F(GlBackend, BadShaderAndBadHandlesAreRefusedWithoutCrashing) {
  const char* broken = "void main() { gl_Position = nonsense; }";
  EXPECT_FALSE(bgfx::isValid(bgfx::createShader(bgfx::copy(broken, uint32_t(std::strlen(broken))))));
  bgfx::ShaderHandle vs = bgfx::createShader(bgfx::copy(kColourVs, uint32_t(std::strlen(kColourVs))));
  // Refusing the program must leave the shader alive; it is released on its own afterwards.
  EXPECT_FALSE(bgfx::isValid(bgfx::createProgram(vs, vs))) << "two vertex shaders";
  bgfx::destroy(vs);
  // A zero side is refused. The next texture needs 4 * 4 * 4 = 64 bytes and is offered 3.
  EXPECT_FALSE(bgfx::isValid(bgfx::createTexture2D(0, 4, false, 1, bgfx::TextureFormat::RGBA8)));
  EXPECT_FALSE(bgfx::isValid(
      bgfx::createTexture2D(4, 4, false, 1, bgfx::TextureFormat::RGBA8, 0, bgfx::copy("abc", 3))))
      << "too little data";
  // A draw with a stale program clears the view like a touch.
  fullView(0, 0x00ff00ff);
  // No program was created under this number. The draw must be dropped while the view still runs
  // its clear.
  bgfx::submit(0, bgfx::ProgramHandle{1234});
  expectNear(at(grab(), 0, 0), {0, 255, 0, 255});
}

// OpenGL keeps an error until it is read, so one raised by an earlier call could be mistaken for a
// failure of the next creation.
TEST_F(GlBackend, AnEarlierFailedCallDoesNotFailTheNextTextureCreation) {
  // A back buffer wider than the device allows fails inside the driver; the next reset is fine again.
  bgfx::reset(uint32_t(bgfx::getCaps()->limits.maxTextureSize) * 2, kSize);
  bgfx::reset(kSize, kSize);
  bgfx::TextureHandle tex = bgfx::createTexture2D(4, 4, false, 1, bgfx::TextureFormat::RGBA8);
  EXPECT_TRUE(bgfx::isValid(tex));
  bgfx::destroy(tex);
}

}  // namespace

namespace {

// The window path, on SDL's offscreen video driver; and a handle that is no window, even one that points
// nowhere, falls back to headless.
// The predefined matrices compose the view transform of the view and the model transform of the draw:
// model first, then view, then projection, whichever predefined uniform a shader reads.
TEST_F(GlBackend, PredefinedUniformsComposeModelViewAndProjection) {
  auto translation = [](float x, float y) {
    // Matrices are column-major, so the translation sits in elements 12 and 13.
    std::array<float, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, 0, 1};
    return m;
  };
  auto scale = [](float sx, float sy) {
    std::array<float, 16> m{sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    return m;
  };
  // Scaling and translation do not commute, which lets the test tell the right order from the
  // wrong one.
  const auto model = scale(2, 2);              // acts first
  const auto view = translation(0.25f, 0.5f);  // then this
  struct Case {
    const char* name;
    const char* position;  // GLSL expression of gl_Position from p = vec4(a_position, 1.0)
    // The expressions that leave the projection out are paired with an identity here, so the
    // expected centre is the product of what the shader really reads.
    std::array<float, 16> proj;
    float x, y;  // where the quad's centre lands in clip space
  } cases[] = {
      {"model-view-projection", "u_modelViewProj * p", scale(0.5f, 0.5f), (0.1f * 2 + 0.25f) * 0.5f,
       0.5f * 0.5f},
      {"view-projection after model", "u_viewProj * (u_model * p)", scale(0.5f, 0.5f),
       (0.1f * 2 + 0.25f) * 0.5f, 0.5f * 0.5f},
      {"model-view", "u_modelView * p", scale(1, 1), 0.1f * 2 + 0.25f, 0.5f},
      {"view after model", "u_view * (u_model * p)", scale(1, 1), 0.1f * 2 + 0.25f, 0.5f},
  };
  for (const Case& c : cases) {
    // Assembles one vertex shader per case; the cases differ in the expression for gl_Position and
    // nothing else.
    const std::string vs = std::string(R"(#version 450 core
in vec3 a_position;
in vec4 a_color0;
out vec4 v_color;
uniform mat4 u_model;
uniform mat4 u_view;
uniform mat4 u_viewProj;
uniform mat4 u_modelView;
uniform mat4 u_modelViewProj;
void main() {
  vec4 p = vec4(a_position, 1.0);
  gl_Position = )") + c.position +
                           R"(;
  v_color = a_color0;
}
)";
    bgfx::ProgramHandle program = makeProgram(vs.c_str(), kColourFs);
    ASSERT_TRUE(bgfx::isValid(program)) << c.name;
    fullView(0, 0x000000ff);
    bgfx::setViewTransform(0, view.data(), c.proj.data());
    // A quad around (0.1, 0) in model space, small enough to land inside a few pixels.
    const auto v = quad(0.05f, -0.05f, 0.15f, 0.05f, 0.5f, rgba(255, 255, 255, 255));
    bgfx::TransientVertexBuffer tvb;
    bgfx::allocTransientVertexBuffer(&tvb, uint32_t(v.size()), layout);
    std::memcpy(tvb.data, v.data(), tvb.size);
    bgfx::setVertexBuffer(0, &tvb);
    bgfx::setTransform(model.data());
    bgfx::setState(kWrite);
    bgfx::submit(0, program);
    const auto px = grab();
    // Converts clip space to pixels, with y turned over. For the first case x = (0.1 * 2 + 0.25) *
    // 0.5 = 0.225 gives column 39, and y = 0.25 gives row 24.
    const int x = int((c.x + 1) * 0.5f * kSize), y = int((1 - c.y) * 0.5f * kSize);
    EXPECT_EQ(at(px, x, y).r, 255) << c.name << " at " << x << ", " << y;
    // Had the view acted first, the quad would sit elsewhere.
    const float wrongX = (0.1f + 0.25f) * 2 * (c.x / (0.1f * 2 + 0.25f));
    // Translating before scaling would put the first case at x = 0.35, column 43, while the quad
    // ends before column 41. The quotient in wrongX recovers the projection scale of the case, 0.5
    // or 1.
    EXPECT_EQ(at(px, int((wrongX + 1) * 0.5f * kSize), y).r, 0) << c.name;
    const auto identity = scale(1, 1);
    // Leaves view 0 with plain clip-space coordinates, since view transforms persist.
    bgfx::setViewTransform(0, identity.data(), identity.data());
    bgfx::destroy(program);
  }
}

// Runs the full cycle of init, draw, resize and shutdown for each of three window handles: a real
// SDL window, an address of something else, and an address that points nowhere. The last two must
// end in a headless context and behave alike.
TEST(GlContext, SdlWindowOrHeadlessFallback) {
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << SDL_GetError();
  SDL_Window* window = SDL_CreateWindow("renderer test", 0, 0, 32, 32, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!window) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    GTEST_SKIP() << SDL_GetError();
  }
  int notAWindow = 0;
  void* const wild = reinterpret_cast<void*>(uintptr_t(0x10));  // a dummy handle that points nowhere
  for (void* handle : {static_cast<void*>(window), static_cast<void*>(&notAWindow), wild}) {
    // Declared before init and destroyed at the end of the loop body, so it outlives the shutdown
    // below.
    Callback callback;
    bgfx::Init init;
    init.resolution.width = 32;
    init.resolution.height = 32;
    init.platformData.nwh = handle;
    init.callback = &callback;
    if (!bgfx::init(init)) {
      // The skip returns from the test at once, so the window and the video subsystem are released
      // first.
      SDL_DestroyWindow(window);
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      GTEST_SKIP() << "no OpenGL 4.5 context here";
    }
    // A rectangle given as a ratio follows the back buffer, so it need not be set again after the
    // resize.
    bgfx::setViewRect(0, 0, 0, bgfx::BackbufferRatio::Equal);
    bgfx::setViewClear(0, BGFX_CLEAR_COLOR, 0x00ff00ff);
    bgfx::touch(0);
    bgfx::requestScreenShot(BGFX_INVALID_HANDLE, "x");
    // The frame counter starts afresh with each init, so the first frame is number 1 for all three
    // handles.
    EXPECT_EQ(bgfx::frame(), 1u);
    ASSERT_EQ(callback.shots.size(), 1u);
    EXPECT_EQ(callback.shots[0].data[1], 255);
    // A resize follows into the back buffer.
    bgfx::reset(16, 8, BGFX_RESET_VSYNC);
    bgfx::touch(0);
    bgfx::requestScreenShot(BGFX_INVALID_HANDLE, "y");
    bgfx::frame();
    // The shots are not cleared between the frames, so the resized picture is the second entry.
    ASSERT_EQ(callback.shots.size(), 2u);
    EXPECT_EQ(callback.shots[1].width, 16u);
    EXPECT_EQ(callback.shots[1].height, 8u);
    bgfx::shutdown();
  }
  // The window goes only after the last shutdown, because a running renderer may still be using
  // it.
  SDL_DestroyWindow(window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
