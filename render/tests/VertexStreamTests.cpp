// Per-frame vertex streams on the recording back end with a small transient budget: the reserve rule,
// pooled buffers, their upload at frame end and their trimming after idle frames.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/bgfx/recording.h"
#include "render/Renderer.h"
#include "render/VertexStream.h"
#include "render/tests/RecordingDevice.h"

namespace {

namespace ui = quorvan::bgfx_ui;
// Three position, three normal and two texture floats of four bytes each; SetUp checks the layout
// against it.
constexpr uint32_t kStride = 32;
constexpr uint32_t kMeshReserve = 0x200000;

// Two streams share one layout and one transient budget, so what one of them takes is missing for
// the other. The layout is declared before the streams because they keep working with its address,
// and SetUp fills it before the first allocation.
class VertexStreams : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(device.started);
    layout.begin()
        .add(bgfx::Attrib::Position, 3, bgfx::AttribType::Float)
        .add(bgfx::Attrib::Normal, 3, bgfx::AttribType::Float)
        .add(bgfx::Attrib::TexCoord0, 2, bgfx::AttribType::Float)
        .end();
    ASSERT_EQ(layout.getStride(), kStride);
  }
  // Runs before the fixture's members are destroyed, so the streams give up their buffers while
  // the device still exists.
  void TearDown() override {
    mesh.Release();
    scene.Release();
  }
  // A frame with the transient budget for vertices (in vertices of 32 bytes).
  void NextFrame(uint32_t budgetVertices = 0) {
    // Zero leaves the earlier budget in force. Tests with a budget call this twice before
    // allocating: once to set it and once more to start a frame after that.
    if (budgetVertices) bgfx::recording::setTransientVbBudget(budgetVertices * kStride);
    ui::EndFrame();
    ui::BeginFrame(320, 240, false, 0);
    mesh.BeginFrame();
    scene.BeginFrame();
  }
  render_test::RecordingDevice device{320, 240};
  bgfx::VertexLayout layout;
  VertexStream mesh{&layout};
  VertexStream scene{&layout};
};

TEST_F(VertexStreams, RefusedCounts) {
  VertexStream::Allocation a;
  EXPECT_EQ(mesh.Allocate(0, a, 0), nullptr);
  // UINT32_MAX / 32 + 1 is 2^27 vertices, and times 32 that is 2^32 bytes, which wraps to 0 in 32
  // bits. Unchecked, it would look like a tiny request.
  EXPECT_EQ(mesh.Allocate(UINT32_MAX / kStride + 1, a, 0), nullptr) << "count times stride overflows";
  EXPECT_EQ(mesh.GetPooledBufferCount(), 0u);
}

// The budget is 65636 vertices. The first 100 leave exactly 65536, which the reserve rule still
// allows; one more would leave 65535 and goes to the pool.
TEST_F(VertexStreams, TheReserveSendsTheMeshStreamToThePoolFirst) {
  const uint32_t reserveVertices = kMeshReserve / kStride;  // 65536
  NextFrame(reserveVertices + 100);
  NextFrame();
  VertexStream::Allocation a, b, c;
  ASSERT_NE(mesh.Allocate(100, a, kMeshReserve), nullptr);
  EXPECT_FALSE(bgfx::isValid(a.pooled)) << "exactly the reserve is left";
  ASSERT_NE(mesh.Allocate(1, b, kMeshReserve), nullptr);
  EXPECT_TRUE(bgfx::isValid(b.pooled)) << "one more would eat into the reserve";
  // This fits only because the pooled vertex before it took nothing from the transient budget.
  ASSERT_NE(scene.Allocate(reserveVertices, c, 0), nullptr);
  EXPECT_FALSE(bgfx::isValid(c.pooled)) << "the scene stream uses the transient buffer to its end";
  ASSERT_NE(scene.Allocate(1, c, 0), nullptr);
  EXPECT_TRUE(bgfx::isValid(c.pooled));
}

TEST_F(VertexStreams, PooledBuffersSizesStartsAndUpload) {
  // With room for four transient vertices, the requests for 20, 10 and 70000 all have to use the
  // pool.
  NextFrame(4);
  NextFrame();
  VertexStream::Allocation a, b, big;
  auto* first = static_cast<uint8_t*>(scene.Allocate(20, a, 0));
  auto* second = static_cast<uint8_t*>(scene.Allocate(10, b, 0));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(a.pooled.idx, b.pooled.idx);
  EXPECT_EQ(a.startVertex, 0u);
  EXPECT_EQ(b.startVertex, 20u) << "consecutive in one buffer";
  EXPECT_EQ(second, first + 20 * kStride);
  // Too large for what is left of the first buffer, so a second one is made. A pooled buffer holds
  // 65536 vertices, or the requested count if that is larger.
  ASSERT_NE(scene.Allocate(70000, big, 0), nullptr);
  ASSERT_EQ(scene.GetPooledBufferCount(), 2u);
  EXPECT_EQ(scene.GetPooledBuffer(0).capacity, 65536u);
  EXPECT_EQ(scene.GetPooledBuffer(1).capacity, 70000u);

  // Written after the second buffer was created: a pointer from Allocate has to stay valid until
  // the frame ends, even when the pool grows.
  std::memset(second, 0x5A, 10 * kStride);
  const char* vs =
      "#version 450 core\nin vec3 a_position;\nvoid main() { gl_Position = vec4(a_position, 1.0); }\n";
  const char* fs = "#version 450 core\nout vec4 o;\nvoid main() { o = vec4(1.0); }\n";
  bgfx::ProgramHandle program =
      bgfx::createProgram(bgfx::createShader(bgfx::copy(vs, uint32_t(std::strlen(vs)))),
                          bgfx::createShader(bgfx::copy(fs, uint32_t(std::strlen(fs)))), true);
  // Bind selects the buffer together with the start and count of the allocation, which the
  // recorded draw shows as 20 and 10.
  scene.Bind(b);
  bgfx::submit(ui::VIEW_WORLD, program);
  // The stream uploads its pooled data here, so this has to come before the frame itself is ended.
  scene.EndFrame();
  ui::EndFrame();
  const auto data = bgfx::recording::bufferData(b.pooled);
  ASSERT_GE(data.size(), 30u * kStride);
  EXPECT_EQ(data[20 * kStride], 0x5A) << "uploaded at frame end";
  const auto draws = bgfx::recording::lastFrame().drawsOf(ui::VIEW_WORLD);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0]->startVertex, 20u);
  EXPECT_EQ(draws[0]->numVertices, 10u);
  bgfx::destroy(program);
  ui::BeginFrame(320, 240, false, 0);
}

TEST_F(VertexStreams, IdleTailBuffersGoAfter240Frames) {
  NextFrame(4);
  NextFrame();
  VertexStream::Allocation a, b;
  // Fills the first buffer completely, which forces the ten vertices that follow into a second
  // one.
  ASSERT_NE(scene.Allocate(65536, a, 0), nullptr);
  ASSERT_NE(scene.Allocate(10, b, 0), nullptr);
  ASSERT_EQ(scene.GetPooledBufferCount(), 2u);
  // Keep only the first buffer busy: the one behind it, idle for 240 frames, goes at the next frame begin.
  for (int frame = 1; frame <= 241; ++frame) {
    // Only the stream's own frame begins here; its idle count does not depend on the device's
    // frames. The 100 vertices fit the first buffer, so the second stays unused.
    scene.BeginFrame();
    ASSERT_NE(scene.Allocate(100, a, 0), nullptr);
    EXPECT_EQ(scene.GetPooledBufferCount(), frame <= 240 ? 2u : 1u) << frame;
  }
  // A busy buffer behind an idle one keeps both.
  ASSERT_NE(scene.Allocate(65536, b, 0), nullptr);
  // With 100 vertices already taken in the first buffer, a full 65536 did not fit there and a new
  // second buffer was made.
  ASSERT_EQ(scene.GetPooledBufferCount(), 2u);
  for (int frame = 0; frame < 300; ++frame) {
    scene.BeginFrame();
    ASSERT_NE(scene.Allocate(65536, a, 0), nullptr);
    ASSERT_NE(scene.Allocate(65536, b, 0), nullptr);
  }
  EXPECT_EQ(scene.GetPooledBufferCount(), 2u);
}

}  // namespace
