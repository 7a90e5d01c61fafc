// The recording back end: what a frame holds, budgets, frame numbers and injected failures. These tests
// also cover the front end's rules (discards, uniform carry-over, handle life) without a GPU.
#include "platform/bgfx/recording.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/bgfx/bgfx.h"
#include "platform/bgfx/tests/test_support.h"

using namespace bgfx_test;
namespace rec = bgfx::recording;

namespace {

// Each test starts with a freshly reset recorder, an initialised front end with a 320 x 200 back
// buffer, a working program and the layout of ColourVertex. A test makes ordinary bgfx calls, runs
// bgfx::frame(), then reads the result through rec::lastFrame() or rec::frames(). The recorder's
// settings and injected failures are shared global state, so SetUp and TearDown both reset it to
// keep tests independent. Draws, buffer updates and blits are checked after bgfx::frame(), since
// that is the call that turns them into a recorded frame.
class Recording : public ::testing::Test {
 protected:
  void SetUp() override {
    rec::reset();
    rec::setEnabled(true);
    bgfx::Init init;
    init.type = bgfx::RendererType::Direct3D11;  // whatever is asked, the platform's renderer answers
    init.resolution.width = 320;
    init.resolution.height = 200;
    // Kept small so that a test can use up the budget with a few allocations;
    // TransientBudgetIsPerFrameAndCanBeSet relies on this exact number.
    init.limits.transientVbSize = 4096;
    init.callback = &callback;
    // A fatal failure here skips the test body, but GoogleTest still runs TearDown, so
    // bgfx::shutdown() is reached even after a failed init.
    ASSERT_TRUE(bgfx::init(init));
    program = makeProgram(kColourVs, kColourFs);
    ASSERT_TRUE(bgfx::isValid(program));
    layout = colourLayout();
  }
  // Shutdown comes first, while the callback is still alive and the recorder still has its state;
  // only then is the recorder cleared for the next test.
  void TearDown() override {
    bgfx::shutdown();
    rec::reset();
  }

  // bgfx::init() is given a pointer to this member. As part of the fixture it outlives the
  // shutdown in TearDown, which a local in SetUp would not.
  Callback callback;
  bgfx::ProgramHandle program = BGFX_INVALID_HANDLE;
  bgfx::VertexLayout layout;
};

// Builds one frame with two draws and a touch in three views, then checks each part of the record.
// The calls are deliberately out of view order, so that sorting by view and the order of
// submission can be told apart.
TEST_F(Recording, KeepsViewsDrawsStatesUniformsAndPayloadsPerFrame) {
  EXPECT_EQ(bgfx::getRendererType(), bgfx::RendererType::OpenGL);
  bgfx::setViewName(9, "Quorvan UI");
  // The ratio is resolved against the init resolution, so the recorded rectangle comes out as 320
  // x 200.
  bgfx::setViewRect(9, 0, 0, bgfx::BackbufferRatio::Equal);
  bgfx::setViewMode(9, bgfx::ViewMode::Sequential);
  bgfx::setViewClear(1, BGFX_CLEAR_COLOR | BGFX_CLEAR_DEPTH, 0x050807ff, 1.0f, 0);
  bgfx::setViewRect(1, 0, 0, 160, 100);
  const float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
  const float proj[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  bgfx::setViewTransform(1, view, proj);

  bgfx::UniformHandle colour = bgfx::createUniform("u_colour", bgfx::UniformType::Vec4);
  bgfx::UniformHandle sampler = bgfx::createUniform("s_tex", bgfx::UniformType::Sampler);
  bgfx::TextureHandle tex = bgfx::createTexture2D(2, 2, false, 1, bgfx::TextureFormat::RGBA8);

  // Submitted UI first, world second: the frame lists view 1 before view 9.
  auto quadVerts = quad(0, 0, 1, 1, 0, rgba(1, 2, 3, 4));
  bgfx::TransientVertexBuffer tvb;
  bgfx::allocTransientVertexBuffer(&tvb, 6, layout);
  // Copies as many bytes as were allocated, so quad() must return at least the six vertices asked
  // for above.
  std::memcpy(tvb.data, quadVerts.data(), tvb.size);
  bgfx::setVertexBuffer(0, &tvb);
  const float c[4] = {0.25f, 0.5f, 0.75f, 1};
  bgfx::setUniform(colour, c);
  bgfx::setTexture(0, sampler, tex, 0x14A);
  bgfx::setScissor(1, 2, 3, 4);
  bgfx::setState(BGFX_STATE_WRITE_RGB | BGFX_STATE_WRITE_A | BGFX_STATE_BLEND_ALPHA);
  bgfx::submit(9, program);

  const float model[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 9, 9, 9, 1};
  uint32_t cache = bgfx::setTransform(model);
  bgfx::DynamicVertexBufferHandle dvb = bgfx::createDynamicVertexBuffer(6, layout);
  // Draws vertices 2 to 4 of the six. The record then holds only that range, so its first vertex
  // is quadVerts[2].
  bgfx::setVertexBuffer(0, dvb, 2, 3);
  bgfx::setState(0x10000400000002FULL);
  bgfx::submit(1, program);
  // Submits no geometry, yet view 3 still appears in the frame, with one entry marked touchOnly.
  bgfx::touch(3);
  // Updated after the submit that draws it.
  bgfx::update(dvb, 0, bgfx::copy(quadVerts.data(), uint32_t(quadVerts.size() * sizeof(ColourVertex))));
  uint32_t number = bgfx::frame();

  // A reference to the recorder's own frame; it is read in full before the next bgfx::frame()
  // makes another frame the last one.
  const rec::Frame& f = rec::lastFrame();
  EXPECT_EQ(f.number, number);
  ASSERT_EQ(f.views.size(), 3u);
  EXPECT_EQ(f.views[0].id, 1);
  EXPECT_EQ(f.views[1].id, 3);
  EXPECT_EQ(f.views[2].id, 9);
  EXPECT_EQ(f.views[2].name, "Quorvan UI");
  EXPECT_EQ(f.views[2].width, 320);
  EXPECT_EQ(f.views[2].height, 200);
  EXPECT_EQ(f.views[2].mode, bgfx::ViewMode::Sequential);
  EXPECT_EQ(f.views[0].clearRgba, 0x050807ffu);
  EXPECT_EQ(f.views[0].clearFlags, BGFX_CLEAR_COLOR | BGFX_CLEAR_DEPTH);
  EXPECT_TRUE(f.views[0].hasTransform);
  EXPECT_EQ(f.views[0].view[12], 5.0f);
  EXPECT_EQ(f.views[0].proj[0], 2.0f);

  ASSERT_EQ(f.draws.size(), 3u);
  const rec::Draw& world = f.draws[0];
  EXPECT_EQ(world.view, 1);
  // submitIndex keeps the order of the submit calls although the draws are sorted by view: the
  // world draw is first in the list but was submitted second.
  EXPECT_EQ(world.submitIndex, 1u);
  EXPECT_EQ(world.state, 0x10000400000002FULL);
  ASSERT_EQ(world.transform.size(), 16u);
  EXPECT_EQ(world.transform[12], 9.0f);
  EXPECT_GT(cache, 0u);
  EXPECT_EQ(world.vertexSource, rec::Source::Dynamic);
  EXPECT_EQ(world.startVertex, 2u);
  EXPECT_EQ(world.numVertices, 3u);
  ASSERT_EQ(world.vertices.size(), 3 * sizeof(ColourVertex));
  ColourVertex first;
  std::memcpy(&first, world.vertices.data(), sizeof(first));
  EXPECT_EQ(first.x, quadVerts[2].x) << "the end-of-frame update is what the earlier submit draws";
  // u_colour was set before the UI submit and was used up by it. A draw records the uniforms set
  // since the previous submit, not all current values.
  EXPECT_TRUE(world.uniforms.empty());

  EXPECT_TRUE(f.draws[1].touchOnly);
  EXPECT_EQ(f.draws[1].view, 3);

  const rec::Draw& ui = f.draws[2];
  EXPECT_EQ(ui.submitIndex, 0u);
  // The blend part is written as a number, so a change in what BGFX_STATE_BLEND_ALPHA expands to
  // fails here instead of changing both sides alike.
  EXPECT_EQ(ui.state, BGFX_STATE_WRITE_RGB | BGFX_STATE_WRITE_A | 0x6565000ULL);
  EXPECT_EQ(ui.scissor[0], 1);
  EXPECT_EQ(ui.scissor[3], 4);
  EXPECT_TRUE(ui.transform.empty());
  ASSERT_EQ(ui.bindings.size(), 1u);
  EXPECT_EQ(ui.bindings[0].texture.idx, tex.idx);
  EXPECT_EQ(ui.bindings[0].flags, 0x14Au);
  EXPECT_EQ(ui.bindings[0].sampler.idx, sampler.idx);
  // The sampler's stage travels with the binding, not as a uniform of its own.
  ASSERT_EQ(ui.uniforms.size(), 1u);
  EXPECT_EQ(ui.uniforms[0].name, "u_colour");
  EXPECT_EQ(ui.uniforms[0].values, std::vector<float>(c, c + 4));
  EXPECT_EQ(ui.vertexSource, rec::Source::Transient);
  EXPECT_EQ(ui.numVertices, 6u);
  EXPECT_EQ(0, std::memcmp(ui.vertices.data(), quadVerts.data(), ui.vertices.size()));
  EXPECT_EQ(f.bufferUpdates, 1u);
  EXPECT_EQ(f.transientVbUsed, 6 * sizeof(ColourVertex));

  // View settings persist; the next frame starts with no draws and fresh draw state.
  bgfx::touch(9);
  bgfx::frame();
  ASSERT_EQ(rec::frames().size(), 2u);
  EXPECT_EQ(rec::lastFrame().number, number + 1);
  ASSERT_EQ(rec::lastFrame().draws.size(), 1u);
  // Views 1 and 3 would sort ahead of view 9, so finding its name at index 0 also shows that views
  // without a submit or touch are left out of the frame.
  EXPECT_EQ(rec::lastFrame().views[0].name, "Quorvan UI");
}

// Three submits in the same view show the three cases: dropping the state alone, dropping
// everything by default, and drawing with nothing set.
TEST_F(Recording, DiscardFlagsDecideWhatTheNextSubmitKeeps) {
  bgfx::UniformHandle s = bgfx::createUniform("s_tex", bgfx::UniformType::Sampler);
  bgfx::TextureHandle tex = bgfx::createTexture2D(1, 1, false, 1, bgfx::TextureFormat::R8);
  bgfx::DynamicVertexBufferHandle dvb = bgfx::createDynamicVertexBuffer(3, layout);
  bgfx::setVertexBuffer(0, dvb);
  bgfx::setTexture(2, s, tex);
  bgfx::setState(BGFX_STATE_WRITE_Z | BGFX_STATE_DEPTH_TEST_LEQUAL);
  bgfx::submit(3, program, 0, BGFX_DISCARD_STATE);  // depth pre-pass keeps its bindings
  bgfx::setState(BGFX_STATE_WRITE_RGB);
  bgfx::submit(3, program);  // discards everything
  bgfx::submit(3, program);
  bgfx::frame();
  const auto& d = rec::lastFrame().draws;
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[1].state, BGFX_STATE_WRITE_RGB);
  ASSERT_EQ(d[1].bindings.size(), 1u);
  EXPECT_EQ(d[1].bindings[0].stage, 2);
  // Neither the vertex buffer nor the texture was set again after the first submit, so both reach
  // the second draw only because that submit discarded nothing but the state.
  EXPECT_EQ(d[1].vertexSource, rec::Source::Dynamic);
  EXPECT_TRUE(d[2].bindings.empty());
  EXPECT_EQ(d[2].vertexSource, rec::Source::None);
  EXPECT_EQ(d[2].state, BGFX_STATE_DEFAULT);

  // discard() drops pending state and uniforms without drawing.
  bgfx::UniformHandle u = bgfx::createUniform("u_x", bgfx::UniformType::Vec4);
  const float one[4] = {1, 1, 1, 1};
  bgfx::setUniform(u, one);
  bgfx::setState(BGFX_STATE_WRITE_A);
  bgfx::discard();
  bgfx::submit(3, program);
  bgfx::frame();
  ASSERT_EQ(rec::lastFrame().draws.size(), 1u);
  EXPECT_EQ(rec::lastFrame().draws[0].state, BGFX_STATE_DEFAULT);
  EXPECT_TRUE(rec::lastFrame().draws[0].uniforms.empty());
}

// Values set after a frame's last draw go to the next frame's first draw, and only they: a large frame
// before leaves none of its own values behind.
TEST_F(Recording, UniformsSetAfterTheLastDrawCarryIntoTheNextFrameAlone) {
  bgfx::UniformHandle u = bgfx::createUniform("u_x", bgfx::UniformType::Vec4, 2);
  for (int draw = 0; draw < 500; ++draw) {
    // Two Vec4 elements, the second starting at float 4. Draw 499 therefore has -499 in values[4],
    // which shows that each draw keeps its own copy and that the later value does not overwrite
    // it.
    const float pair[8] = {float(draw), 0, 0, 0, float(-draw), 0, 0, 0};
    bgfx::setUniform(u, pair, 2);
    bgfx::submit(3, program);
  }
  const float late[4] = {7, 8, 9, 10};
  // Sets one of the two elements, so the next frame must record 4 floats. Eight would mean that
  // values from the 500 draws had leaked through.
  bgfx::setUniform(u, late, 1);
  bgfx::frame();
  ASSERT_EQ(rec::lastFrame().draws.size(), 500u);
  EXPECT_EQ(rec::lastFrame().draws[499].uniforms[0].values[4], -499.0f);
  bgfx::submit(3, program);
  bgfx::submit(3, program);
  bgfx::frame();
  const auto& d = rec::lastFrame().draws;
  ASSERT_EQ(d.size(), 2u);
  ASSERT_EQ(d[0].uniforms.size(), 1u);
  EXPECT_EQ(d[0].uniforms[0].values, std::vector<float>(late, late + 4));
  EXPECT_TRUE(d[1].uniforms.empty());
}

// Every matrix element equals its index, so the first float of a recorded transform tells which
// matrix was used: 0 for the first, 16 for the second.
TEST_F(Recording, TransformCacheIsReusedAcrossDraws) {
  float mtx[32] = {};
  for (int i = 0; i < 32; ++i) mtx[i] = float(i);
  uint32_t cache = bgfx::setTransform(mtx, 2);
  bgfx::submit(3, program);
  // The cache index outlives the submit that first used it, within the same frame. Adding 1
  // selects the second matrix, and only that one is recorded.
  bgfx::setTransform(cache + 1);
  bgfx::submit(3, program);
  bgfx::setTransform(cache + 5);  // out of range: ignored
  bgfx::submit(3, program);
  bgfx::frame();
  const auto& d = rec::lastFrame().draws;
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0].transform.size(), 32u);
  ASSERT_EQ(d[1].transform.size(), 16u);
  EXPECT_EQ(d[1].transform[0], 16.0f);
  EXPECT_TRUE(d[2].transform.empty());
}

TEST_F(Recording, TransientBudgetIsPerFrameAndCanBeSet) {
  const uint32_t stride = layout.getStride();
  EXPECT_EQ(bgfx::getAvailTransientVertexBuffer(100000, layout), 4096 / stride);
  bgfx::TransientVertexBuffer tvb;
  // These 100 vertices have to fit in 4096 bytes, so the layout's stride must stay at 40 or below
  // for this test to hold.
  bgfx::allocTransientVertexBuffer(&tvb, 100, layout);
  EXPECT_EQ(tvb.size, 100 * stride);
  EXPECT_EQ(bgfx::getAvailTransientVertexBuffer(100000, layout), (4096 - 100 * stride) / stride);
  // More than what is left: the rest is handed out and nothing after it.
  bgfx::allocTransientVertexBuffer(&tvb, 1000, layout);
  // Dividing and multiplying again rounds down to whole vertices. With a stride of 24, for
  // example, 1696 bytes would be left, giving 70 vertices or 1680 bytes, and the last 16 bytes
  // could not hold another.
  EXPECT_EQ(tvb.size, (4096 - 100 * stride) / stride * stride);
  bgfx::allocTransientVertexBuffer(&tvb, 1, layout);
  EXPECT_EQ(tvb.size, 0u);
  EXPECT_EQ(tvb.data, nullptr);
  EXPECT_EQ(bgfx::getAvailTransientVertexBuffer(1, layout), 0u);

  bgfx::frame();
  EXPECT_EQ(bgfx::getAvailTransientVertexBuffer(100000, layout), 4096 / stride)
      << "budget restored each frame";

  // The 3 extra bytes do not make up a vertex, so exactly 10 are available.
  rec::setTransientVbBudget(10 * stride + 3);
  bgfx::frame();
  EXPECT_EQ(bgfx::getAvailTransientVertexBuffer(100000, layout), 10u);
  // Another stride starts at the next multiple of its own size.
  bgfx::VertexLayout wide;
  // Three floats take 12 bytes and the skip adds 12, for a stride of 24.
  wide.begin().add(bgfx::Attrib::Position, 3, bgfx::AttribType::Float).skip(12).end();
  bgfx::allocTransientVertexBuffer(&tvb, 1, layout);
  bgfx::allocTransientVertexBuffer(&tvb, 1, wide);
  // The first allocation ends after one colour vertex. Rounding that offset up to a multiple of 24
  // gives byte 24, which is vertex 1 in the wide layout, as long as the colour stride is no more
  // than 24.
  EXPECT_EQ(tvb.startVertex, 1u);
  EXPECT_EQ(tvb.stride, 24);
}

TEST_F(Recording, FrameNumbersAndReadBack) {
  uint32_t a = bgfx::frame();
  uint32_t b = bgfx::frame();
  EXPECT_EQ(b, a + 1);
  rec::setNextFrameNumber(0xFFFFFFF0u);
  bgfx::TextureHandle target = bgfx::createTexture2D(2, 1, false, 1, bgfx::TextureFormat::BGRA8,
                                                     BGFX_TEXTURE_BLIT_DST | BGFX_TEXTURE_READ_BACK);
  rec::setReadBackData(target, {1, 2, 3, 4, 5, 6, 7, 8});
  uint8_t out[8] = {};
  // Returns the number of the frame after which the data can be read. The copy into out happens
  // inside bgfx::frame(), so the array has to stay alive until then.
  uint32_t ready = bgfx::readTexture(target, out);
  EXPECT_EQ(ready, 0xFFFFFFF0u);
  EXPECT_EQ(out[0], 0) << "nothing copied before the frame runs";
  EXPECT_EQ(bgfx::frame(), ready);
  EXPECT_EQ(out[7], 8);
  EXPECT_EQ(bgfx::frame(), 0xFFFFFFF1u);
  // Two frames have run since the request; the read-back belongs to the earlier one, hence the
  // second from the end.
  ASSERT_EQ(rec::frames()[rec::frames().size() - 2].readBacks.size(), 1u);

  // Blits copy the recorded texture contents.
  const uint8_t src[8] = {9, 9, 9, 9, 7, 7, 7, 7};
  bgfx::TextureHandle rt =
      bgfx::createTexture2D(2, 1, false, 1, bgfx::TextureFormat::BGRA8, BGFX_TEXTURE_RT, bgfx::copy(src, 8));
  bgfx::TextureHandle dst =
      bgfx::createTexture2D(2, 1, false, 1, bgfx::TextureFormat::BGRA8, BGFX_TEXTURE_BLIT_DST);
  // Asks for 5 x 5 texels at x = 1 of a texture 2 wide, so one texel is left after clipping. The
  // left source texel, all 9s, lands in the right half of dst and the left half stays zero.
  bgfx::blit(11, dst, 1, 0, rt, 0, 0, 5, 5);
  bgfx::frame();
  ASSERT_EQ(rec::lastFrame().blits.size(), 1u);
  EXPECT_EQ(rec::lastFrame().blits[0].width, 1) << "clipped to the destination";
  EXPECT_EQ(rec::textureData(dst), (std::vector<uint8_t>{0, 0, 0, 0, 9, 9, 9, 9}));
  // Another format of the same size, or a destination without the blit flag: nothing is copied.
  bgfx::TextureHandle depth =
      bgfx::createTexture2D(2, 1, false, 1, bgfx::TextureFormat::D24S8, BGFX_TEXTURE_RT);
  // D24S8 also takes 4 bytes per texel, so comparing sizes alone would let this blit through.
  bgfx::blit(11, dst, 0, 0, depth);
  bgfx::blit(11, rt, 0, 0, dst);
  bgfx::frame();
  EXPECT_TRUE(rec::lastFrame().blits.empty());
  EXPECT_EQ(bgfx::readTexture(dst, out), UINT32_MAX) << "no read-back flag";
}

TEST_F(Recording, InjectedFailuresAndTestCaps) {
  // An injected failure is spent by the first matching call: the first creation fails and the
  // identical second one succeeds.
  rec::failNext(rec::Failure::Texture);
  EXPECT_FALSE(bgfx::isValid(bgfx::createTexture2D(4, 4, false, 1, bgfx::TextureFormat::RGBA8)));
  EXPECT_TRUE(bgfx::isValid(bgfx::createTexture2D(4, 4, false, 1, bgfx::TextureFormat::RGBA8)));

  rec::failNext(rec::Failure::FrameBuffer);
  EXPECT_FALSE(bgfx::isValid(bgfx::createFrameBuffer(8, 8, bgfx::TextureFormat::BGRA8)));
  // The one remaining texture is the RGBA8 one created above, which this test never destroys.
  EXPECT_EQ(rec::liveTextureCount(), 1u) << "the texture made for the failed frame buffer is gone";

  rec::failNext(rec::Failure::ReadTexture);
  bgfx::TextureHandle rb =
      bgfx::createTexture2D(1, 1, false, 1, bgfx::TextureFormat::BGRA8, BGFX_TEXTURE_READ_BACK);
  uint8_t out[4];
  EXPECT_EQ(bgfx::readTexture(rb, out), UINT32_MAX);

  rec::failNext(rec::Failure::Shader);
  EXPECT_FALSE(bgfx::isValid(makeProgram(kColourVs, kColourFs)));

  // The caps are edited in place and bgfx::getCaps() sees the change at once, with no new init or
  // frame.
  rec::caps().limits.maxTextureSize = 64;
  rec::caps().formats[bgfx::TextureFormat::BGRA8] = 0;
  EXPECT_EQ(bgfx::getCaps()->limits.maxTextureSize, 64u);
  EXPECT_FALSE(bgfx::isValid(bgfx::createTexture2D(65, 4, false, 1, bgfx::TextureFormat::RGBA8)));
  // 16384 x 16384 float texels come to 4 GiB: refused, not taken for the few bytes given.
  rec::caps().limits.maxTextureSize = 16384;
  EXPECT_FALSE(bgfx::isValid(
      bgfx::createTexture2D(16384, 16384, false, 1, bgfx::TextureFormat::RGBA32F, 0, bgfx::copy("abcd", 4))));
  // With its mip chain the size passes 4 GiB. In 32 bits it would wrap to 1431655760, a plausible
  // non-zero size, whereas the single level above wraps to exactly 0.
  EXPECT_FALSE(bgfx::isValid(bgfx::createTexture2D(16384, 16384, true, 1, bgfx::TextureFormat::RGBA32F)));
  rec::caps().limits.maxTextureSize = 64;
  EXPECT_FALSE(bgfx::isTextureValid(0, false, 1, bgfx::TextureFormat::BGRA8, BGFX_TEXTURE_BLIT_DST));
  // A device that renders into a format but cannot multisample it still has plain render targets.
  rec::caps().formats[bgfx::TextureFormat::RGBA8] =
      BGFX_CAPS_FORMAT_TEXTURE_2D | BGFX_CAPS_FORMAT_TEXTURE_FRAMEBUFFER;
  EXPECT_TRUE(bgfx::isTextureValid(0, false, 1, bgfx::TextureFormat::RGBA8, BGFX_TEXTURE_RT));
  EXPECT_FALSE(bgfx::isTextureValid(0, false, 1, bgfx::TextureFormat::RGBA8, BGFX_TEXTURE_RT_MSAA_X4));

  rec::setGpuMemory(1000, 300);
  bgfx::frame();
  EXPECT_EQ(bgfx::getStats()->gpuMemoryMax, 1000);
  EXPECT_EQ(bgfx::getStats()->gpuMemoryUsed, 300);

  // bgfx has to be down before init can be tried again. The successful init below is the one
  // TearDown shuts down.
  bgfx::shutdown();
  rec::failNext(rec::Failure::Init);
  bgfx::Init init;
  init.type = bgfx::RendererType::Noop;
  EXPECT_FALSE(bgfx::init(init));
  EXPECT_TRUE(bgfx::init(init));
  EXPECT_EQ(bgfx::getRendererType(), bgfx::RendererType::Noop);
}

// Follows handles through sharing by name, deferred destruction and use after destruction.
TEST_F(Recording, HandlesLiveUntilTheFrameThatMayUseThemHasRun) {
  bgfx::UniformHandle a = bgfx::createUniform("u_shared", bgfx::UniformType::Vec4, 6);
  bgfx::UniformHandle b = bgfx::createUniform("u_shared", bgfx::UniformType::Vec4);
  EXPECT_EQ(a.idx, b.idx);
  EXPECT_FALSE(bgfx::isValid(bgfx::createUniform("u_shared", bgfx::UniformType::Mat4)));
  bgfx::UniformInfo info;
  bgfx::getUniformInfo(a, info);
  EXPECT_STREQ(info.name, "u_shared");
  // The second creation asked for a single element, but the shared uniform keeps the larger count.
  EXPECT_EQ(info.num, 6);

  // An array uniform records only the count given.
  float values[6 * 4];
  for (int i = 0; i < 24; ++i) values[i] = float(i);
  bgfx::setUniform(a, values, 6);
  bgfx::submit(3, program);

  bgfx::TextureHandle tex = bgfx::createTexture2D(1, 1, false, 1, bgfx::TextureFormat::RGBA8);
  bgfx::UniformHandle s = bgfx::createUniform("s_tex", bgfx::UniformType::Sampler);
  bgfx::setTexture(0, s, tex);
  bgfx::submit(3, program);
  bgfx::destroy(tex);  // still drawn by this frame
  EXPECT_EQ(rec::liveTextureCount(), 1u);
  bgfx::frame();
  EXPECT_EQ(rec::liveTextureCount(), 0u);
  EXPECT_EQ(rec::lastFrame().draws[0].uniforms[0].values.size(), 24u);
  EXPECT_EQ(rec::lastFrame().draws[1].bindings[0].texture.idx, tex.idx);

  // A stale handle is refused, never a crash.
  bgfx::setTexture(0, s, tex);
  bgfx::submit(3, program);
  bgfx::frame();
  EXPECT_EQ(rec::lastFrame().draws[0].bindings[0].texture.idx, bgfx::kInvalidHandle);
}

// Each case writes three 16-bit indices into a new buffer of four, which is 8 bytes. Both bytes of
// a value are equal, so the expected bytes do not depend on byte order.
TEST_F(Recording, DynamicBuffersGrowOnlyWhenAllowed) {
  struct Case {
    const char* name;
    uint16_t flags;
    // Counted in indices, not bytes. 0x80000000 doubled is 2^32, which would become offset 0 in
    // 32-bit arithmetic and overwrite the start of the buffer.
    uint32_t startIndex;
    std::vector<uint8_t> expected;  // the buffer's bytes after the frame
  };
  const uint16_t values[3] = {0x0101, 0x0202, 0x0303};
  const Case cases[] = {
      {"fits", 0, 1, {0, 0, 1, 1, 2, 2, 3, 3}},
      {"cut at the end", 0, 2, {0, 0, 0, 0, 1, 1, 2, 2}},
      {"starts beyond the end: dropped", 0, 9, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"start 4 GiB past the end: dropped, not wrapped", 0, 0x80000000u, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"resizable grows", BGFX_BUFFER_ALLOW_RESIZE, 3, {0, 0, 0, 0, 0, 0, 1, 1, 2, 2, 3, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bgfx::DynamicIndexBufferHandle ib = bgfx::createDynamicIndexBuffer(4, c.flags);
    ASSERT_TRUE(bgfx::isValid(ib));
    bgfx::update(ib, c.startIndex, bgfx::copy(values, sizeof(values)));
    bgfx::frame();
    EXPECT_EQ(rec::bufferData(ib), c.expected);
    bgfx::destroy(ib);
  }
  // Transient indices are recorded widened, relative to the draw's first index.
  bgfx::TransientIndexBuffer tib;
  bgfx::allocTransientIndexBuffer(&tib, 3);
  ASSERT_EQ(tib.size, 6u);
  std::memcpy(tib.data, values, 6);
  bgfx::setIndexBuffer(&tib, 1, 2);
  bgfx::submit(3, program);
  bgfx::frame();
  EXPECT_EQ(rec::lastFrame().draws[0].indices, (std::vector<uint32_t>{0x0202, 0x0303}));
  // Counts the whole allocation of three indices, not the two that the draw uses.
  EXPECT_EQ(rec::lastFrame().transientIbUsed, 6u);
}

TEST_F(Recording, ScreenShotsGoToTheCallbackWithTheSetPixels) {
  // Four bytes per pixel at the fixture's resolution; the size has to follow if SetUp changes it.
  std::vector<uint8_t> pixels(320 * 200 * 4, 0);
  pixels[0] = 0xAB;
  rec::setScreenShotPixels(pixels);
  // The invalid handle stands for the back buffer. The request is only queued here, and the
  // callback gets the picture during bgfx::frame().
  bgfx::requestScreenShot(BGFX_INVALID_HANDLE, "capture.tga");
  bgfx::frame();
  ASSERT_EQ(callback.shots.size(), 1u);
  EXPECT_EQ(callback.shots[0].path, "capture.tga");
  EXPECT_EQ(callback.shots[0].width, 320u);
  EXPECT_EQ(callback.shots[0].format, bgfx::TextureFormat::BGRA8);
  EXPECT_EQ(callback.shots[0].data[0], 0xAB);
  EXPECT_EQ(rec::lastFrame().screenShots, std::vector<std::string>{"capture.tga"});
}

}  // namespace
