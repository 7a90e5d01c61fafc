// The interface batch renderer on the recording back end: submission rules, vertex conversion, indices,
// batches, clipping, blend and sampler choices, masked quads and the 2D primitives.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/bgfx/recording.h"
#include "render/Renderer.h"
#include "render/UIRenderer.h"
#include "render/tests/RecordingDevice.h"

namespace {

namespace ui = quorvan::bgfx_ui;
using ui::UIVertex;
// Width and height differ so that a mix-up of the two shows in the expected clip-space values.
constexpr uint16_t kW = 320, kH = 240;

// Places vertex i at column i % 4 and row (i / 4) % 16, so vertex 5 lands at (1, 1) and rows
// repeat after 64 vertices. The four corners of a quad lie on one row: tests that use this look at
// counts, state and buffers, not at covered area.
std::vector<UIVertex> Quads(uint32_t count, uint32_t color = 0xFFFFFFFFu) {
  std::vector<UIVertex> v(count);
  for (uint32_t i = 0; i < count; ++i) v[i] = {float(i % 4), float(i / 4 % 16), 0, color, 0, 0};
  return v;
}

// GoogleTest builds a new fixture for each test, so each starts with its own recording device.
// Tests submit through the free functions and then call Flush to see what reached the interface
// view.
class UIBatch : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(device.started); }
  // Ends the frame and returns the draws of the interface view.
  std::vector<bgfx::recording::Draw> Flush() {
    // The frame has to end before the recorder can hand it out as the last one. The draws are
    // copied, so the result stays usable after the next frame begins.
    ui::EndFrame();
    std::vector<bgfx::recording::Draw> draws;
    for (const auto* d : bgfx::recording::lastFrame().drawsOf(ui::VIEW_UI)) draws.push_back(*d);
    // Opens the next frame at once, because submissions are refused while no frame is open; a test
    // can therefore submit again right after a Flush.
    ui::BeginFrame(kW, kH, false, 0);
    return draws;
  }
  // The index counts from the draw's own first vertex, not from the start of the shared buffer.
  // The bytes are copied out, which needs no alignment of the byte array. There is no range check,
  // so callers keep i below the draw's vertex count.
  static UIVertex VertexAt(const bgfx::recording::Draw& d, uint32_t i) {
    UIVertex v;
    std::memcpy(&v, d.vertices.data() + i * sizeof(UIVertex), sizeof(v));
    return v;
  }
  render_test::RecordingDevice device{kW, kH};
  // A default-constructed slot, passed wherever a draw has no texture of its own.
  ui::TextureSlot none;
};

// Quads need a multiple of four up to 768, lines an even count, strips and fans at least three. A
// list of five is accepted although five is no multiple of three.
TEST_F(UIBatch, VertexCountsMustFitTheKind) {
  struct Case {
    const char* name;
    uint32_t count;
    int32_t kind;
    bool accepted;
  } cases[] = {{"769 quad vertices", 769, ui::UI_PRIMITIVE_QUADS, false},
               {"768 quad vertices", 768, ui::UI_PRIMITIVE_QUADS, true},
               {"5 quad vertices", 5, ui::UI_PRIMITIVE_QUADS, false},
               {"odd line vertices", 3, ui::UI_PRIMITIVE_LINES, false},
               {"two-vertex strip", 2, ui::UI_PRIMITIVE_STRIP, false},
               {"two-vertex fan", 2, ui::UI_PRIMITIVE_FAN, false},
               {"five-vertex list", 5, ui::UI_PRIMITIVE_LIST, true},
               {"no vertices", 0, ui::UI_PRIMITIVE_LIST, false}};
  for (const Case& c : cases) {
    // At least one vertex is allocated, so the case with count zero still passes a real pointer
    // and is refused for its count alone.
    auto v = Quads(std::max(c.count, 1u));
    EXPECT_EQ(ui::SubmitVertices(v.data(), c.count, c.kind, none, 0, 0), c.accepted) << c.name;
    // Each case gets its own frame, which shows that a refused submission leaves no draw behind as
    // well as returning false.
    EXPECT_EQ(Flush().size(), c.accepted ? 1u : 0u) << c.name;
  }
  // Closes the frame that the last Flush opened, to reach the state between two frames.
  ui::EndFrame();
  auto v = Quads(4);
  EXPECT_FALSE(ui::SubmitVertices(v.data(), 4, ui::UI_PRIMITIVE_QUADS, none, 0, 0)) << "no frame open";
  ui::BeginFrame(kW, kH, false, 0);
  ui::BeginSceneRender();
  EXPECT_FALSE(ui::SubmitVertices(v.data(), 4, ui::UI_PRIMITIVE_QUADS, none, 0, 0))
      << "inside the scene block";
  ui::EndSceneRender();
}

// A picture's vertices go half a pixel on to the render target's pixel centres; a shape drawn without one
// goes a sixty-fourth of a pixel less, up and left, so that an edge on whole interface pixels covers the
// pixels the top-left rule gives it whatever the rasterizer's tie rule.
TEST_F(UIBatch, VerticesBecomeClipSpaceWithRedAndBlueExchanged) {
  // The first vertex carries a depth of 7 and four different colour bytes, so that a kept depth or
  // a wrong byte order shows. The last one, at (10, 10), is used for the position of a shape.
  const UIVertex v[4] = {
      {0, 0, 7, 0x80112233u, 0.25f, 0.75f}, {10, 0, 0, 0, 0, 0}, {0, 10, 0, 0, 0, 0}, {10, 10, 0, 0, 0, 0}};
  const uint32_t white = 0xFFFFFFFFu;
  // A real texture, even of one pixel, makes the draw a picture and selects the full half-pixel
  // shift; the same vertices with the empty slot take the shape's shift.
  const ui::TextureSlot picture = ui::CreateDynamicTexture(1, 1);
  ASSERT_NE(ui::GetTextureHandle(picture), bgfx::kInvalidHandle);
  ASSERT_TRUE(ui::SubmitVertices(v, 4, ui::UI_PRIMITIVE_QUADS, picture, 0, 0));
  ASSERT_TRUE(ui::SubmitVertices(v, 4, ui::UI_PRIMITIVE_QUADS, none, 0, 0));
  ui::RenderTexturedRect(ui::VIEW_UI, 10, 10, 5, 5, white, none, 0);
  auto draws = Flush();
  ASSERT_EQ(draws.size(), 3u);
  // The corner (10, 10) moves to 10.484375 on both axes. In x that is 20.96875 / 320 - 1, about
  // -0.9345; y is flipped, 1 - 20.96875 / 240, about 0.9126.
  const UIVertex shape = VertexAt(draws[1], 3);
  EXPECT_FLOAT_EQ(shape.x, (10.5f - 1.0f / 64) * 2 / kW - 1.0f);
  EXPECT_FLOAT_EQ(shape.y, 1.0f - (10.5f - 1.0f / 64) * 2 / kH);
  // Drops the shape's draw once it is checked, so from here draws[0] is the picture and draws[1]
  // the rectangle.
  draws.erase(draws.begin() + 1);
  const UIVertex first = VertexAt(draws[0], 0);
  // The corner at 0 moves to 0.5, and 0.5 * 2 / 320 - 1 is 1 / 320 - 1.
  EXPECT_FLOAT_EQ(first.x, 1.0f / kW - 1.0f);
  EXPECT_FLOAT_EQ(first.y, 1.0f - 1.0f / kH);
  EXPECT_EQ(first.z, 0.0f);
  uint8_t colour[4];
  // Read as bytes in memory order. On a little-endian machine 0x80112233 lies as 33 22 11 80; with
  // red and blue exchanged it lies as 11 22 33 80, which is red, green, blue, alpha.
  std::memcpy(colour, &first.color, 4);
  EXPECT_EQ(colour[0], 0x11);
  EXPECT_EQ(colour[1], 0x22);
  EXPECT_EQ(colour[2], 0x33);
  EXPECT_EQ(colour[3], 0x80);
  EXPECT_EQ(first.u, 0.25f);
  EXPECT_EQ(first.v, 0.75f);
  const UIVertex rect = VertexAt(draws[1], 0);
  // A rectangle given at 10 comes out at 10 - 1/64, without the half pixel that a submitted vertex
  // at 10 would get. It equals what the shape rule makes of a corner at 9.5.
  EXPECT_FLOAT_EQ(rect.x, (10.0f - 1.0f / 64) * 2 / kW - 1.0f);
  EXPECT_FLOAT_EQ(rect.y, 1.0f - (10.0f - 1.0f / 64) * 2 / kH);
  EXPECT_EQ(draws[1].state & BGFX_STATE_PT_MASK, BGFX_STATE_PT_TRISTRIP);
  ASSERT_EQ(draws[1].bindings.size(), 1u);
  EXPECT_EQ(draws[1].bindings[0].flags, BGFX_SAMPLER_U_CLAMP | BGFX_SAMPLER_V_CLAMP);
}

// Vertices are converted two at a time, and one by one at the end of an odd count: every vertex of draws
// of either, each with a colour of its own whose red and blue differ, a depth that goes and texture
// coordinates that stay, comes out as the formula gives it, to the bit.
TEST_F(UIBatch, EveryVertexOfADrawIsConvertedWhereverItFallsInIt) {
  // Counts of 3, 5 and 7 leave a last vertex over after the pairs, while 4 and the maximum have
  // none. Both shifts are used, through the picture flag.
  struct Case {
    const char* name;
    int32_t kind;
    uint32_t count;
    bool picture;
  } cases[] = {{"a fan of three", ui::UI_PRIMITIVE_FAN, 3, false},
               {"a quad", ui::UI_PRIMITIVE_QUADS, 4, true},
               {"a list of five", ui::UI_PRIMITIVE_LIST, 5, false},
               {"a strip of seven", ui::UI_PRIMITIVE_STRIP, 7, true},
               {"the most quads a draw takes", ui::UI_PRIMITIVE_QUADS, ui::kUIMaxVerticesPerDraw, false}};
  const ui::TextureSlot picture = ui::CreateDynamicTexture(1, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<UIVertex> v(c.count);
    // Positions run from negative to beyond the target, depth is never zero, and v is negative
    // zero at vertex 0 and at odd vertices. Vertex 0 has the colour 0x01000A0B, which must come
    // out as 0x010B0A00.
    for (uint32_t i = 0; i < c.count; ++i)
      v[i] = {float(i) * 3.25f - 40.0f, 500.0f - float(i) * 1.5f, float(i) + 1.0f,
              0x01000000u * (i + 1) + i * 0x010305u + 0x0A0B, float(i) / 8.0f, i % 2 ? -0.0f : -float(i)};
    ASSERT_TRUE(ui::SubmitVertices(v.data(), c.count, c.kind, c.picture ? picture : none, 0, 0));
    const auto draws = Flush();
    ASSERT_EQ(draws.size(), 1u);
    ASSERT_EQ(draws[0].vertices.size(), c.count * sizeof(UIVertex));
    const float shift = c.picture ? 0.5f : 0.5f - 1.0f / 64;
    // The scale is worked out first and then multiplied, because 2 / 320 is not exact in a float:
    // dividing after the multiplication could round differently and fail the bit comparison.
    const float sx = 2.0f / float(kW), sy = 2.0f / float(kH);
    for (uint32_t i = 0; i < c.count; ++i) {
      const UIVertex out = VertexAt(draws[0], i);
      // Alpha and green stay in place, while red moves down 16 bits and blue moves up 16.
      const uint32_t swapped =
          (v[i].color & 0xFF00FF00u) | ((v[i].color >> 16) & 0xFFu) | ((v[i].color & 0xFFu) << 16);
      const float expected[6] = {(v[i].x + shift) * sx - 1.0f, 1.0f - (v[i].y + shift) * sy, 0.0f,
                                 std::bit_cast<float>(swapped), v[i].u, v[i].v};
      const float got[6] = {out.x, out.y, out.z, std::bit_cast<float>(out.color), out.u, out.v};
      // Comparing bit patterns tells -0.0 from 0.0 and lets a colour whose bits form a NaN equal
      // itself, which a float comparison would never do.
      for (int field = 0; field < 6; ++field)
        ASSERT_EQ(std::bit_cast<uint32_t>(got[field]), std::bit_cast<uint32_t>(expected[field]))
            << "vertex " << i << ", field " << field;
    }
  }
}

// The three draws share one vertex buffer and one index buffer. Indices are relative to
// startVertex, so the second and third draws count from 0 again although their vertices begin at 2
// and 10.
TEST_F(UIBatch, IndicesOfQuadsAndFansCountFromTheDrawsFirstVertex) {
  auto lines = Quads(2);
  auto quads = Quads(8);
  auto fan = Quads(5);
  ASSERT_TRUE(ui::SubmitVertices(lines.data(), 2, ui::UI_PRIMITIVE_LINES, none, 0, 0));
  ASSERT_TRUE(ui::SubmitVertices(quads.data(), 8, ui::UI_PRIMITIVE_QUADS, none, 0, 0));
  ASSERT_TRUE(ui::SubmitVertices(fan.data(), 5, ui::UI_PRIMITIVE_FAN, none, 0, 0));
  auto draws = Flush();
  ASSERT_EQ(draws.size(), 3u);
  EXPECT_EQ(draws[0].numIndices, 0u);
  EXPECT_EQ(draws[0].state & BGFX_STATE_PT_MASK, BGFX_STATE_PT_LINES);
  EXPECT_EQ(draws[1].startVertex, 2u);
  // Each quad becomes two triangles, 0 2 1 and 2 3 1. The corners are thus expected in strip
  // order, with 1 and 2 on the shared diagonal; the second quad is the same plus four.
  EXPECT_EQ(draws[1].indices, (std::vector<uint32_t>{0, 2, 1, 2, 3, 1, 4, 6, 5, 6, 7, 5}));
  EXPECT_EQ(draws[2].startVertex, 10u);
  // The two quads took 2 * 6 = 12 indices and the lines took none. The fan of five then adds three
  // triangles, all starting at its vertex 0.
  EXPECT_EQ(draws[2].firstIndex, 12u);
  EXPECT_EQ(draws[2].indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 0, 3, 4}));
  // Interface draws neither test nor write depth and cull nothing, so submission order alone
  // decides what lies on top and winding does not matter.
  for (const auto& d : draws) {
    EXPECT_EQ(d.state & (BGFX_STATE_WRITE_Z | BGFX_STATE_DEPTH_TEST_MASK | BGFX_STATE_CULL_MASK), 0u);
    EXPECT_EQ(d.state & BGFX_STATE_WRITE_MASK, BGFX_STATE_WRITE_RGB | BGFX_STATE_WRITE_A);
  }
}

// Ten draws of 768 fill vertices 0 to 7679 of the first batch and the eleventh no longer fits. The
// search does not go back: the small quad that follows joins the second batch at vertex 768.
TEST_F(UIBatch, FullBatchesAreSkippedForTheRestOfTheFrame) {
  auto big = Quads(768);
  for (int i = 0; i < 11; ++i)
    ASSERT_TRUE(ui::SubmitVertices(big.data(), 768, ui::UI_PRIMITIVE_QUADS, none, 0, 0));
  auto small = Quads(4);
  ASSERT_TRUE(ui::SubmitVertices(small.data(), 4, ui::UI_PRIMITIVE_QUADS, none, 0, 0));
  EXPECT_EQ(ui::GetUIBatchCount(), 2u);
  auto draws = Flush();
  ASSERT_EQ(draws.size(), 12u);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(draws[i].vertexHandle, draws[0].vertexHandle);
    EXPECT_EQ(draws[i].startVertex, uint32_t(i) * 768);
  }
  EXPECT_NE(draws[10].vertexHandle, draws[0].vertexHandle) << "the eleventh draw opens a second batch";
  EXPECT_EQ(draws[11].vertexHandle, draws[10].vertexHandle) << "the first batch takes nothing more";
  EXPECT_EQ(draws[11].startVertex, 768u);

  // After the frame change the first batch is filled from vertex 0 again. The count staying at two
  // shows that batches are kept for reuse and not freed with the frame.
  ASSERT_TRUE(ui::SubmitVertices(small.data(), 4, ui::UI_PRIMITIVE_QUADS, none, 0, 0));
  auto next = Flush();
  EXPECT_EQ(next[0].vertexHandle, draws[0].vertexHandle) << "batches are reused from the first next frame";
  EXPECT_EQ(next[0].startVertex, 0u);
  EXPECT_EQ(ui::GetUIBatchCount(), 2u);
}

// The vertices of a draw must be readable from the recorded buffer after the frame ends, already
// converted: 0xFF0000FF has become 0xFFFF0000.
TEST_F(UIBatch, FrameEndUploadsEveryBatch) {
  auto v = Quads(4, 0xFF0000FFu);
  ASSERT_TRUE(ui::SubmitVertices(v.data(), 4, ui::UI_PRIMITIVE_QUADS, none, 0, 0));
  auto draws = Flush();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].vertices.size(), 4 * sizeof(UIVertex)) << "the draw sees the uploaded vertices";
  EXPECT_EQ(VertexAt(draws[0], 3).color, 0xFFFF0000u);
}

// Rectangles are left, top, right, bottom, while the recorded scissor is x, y, width, height. A
// push intersects with the rectangle in force and returns the state before it; handing that state
// to SetClipRect undoes the push.
TEST_F(UIBatch, ClipRectanglesNestClampAndRestore) {
  auto v = Quads(4);
  const ui::UIClipState outer = ui::PushClipRect({-20, 10, 100, 400});
  EXPECT_FALSE(outer.enabled);
  // The intersection of 0..100 by 10..240 with 50..200 by 0..100 is 50..100 by 10..100, hence the
  // scissor 50, 10, 50, 90.
  const ui::UIClipState inner = ui::PushClipRect({50, 0, 200, 100});
  ASSERT_TRUE(ui::SubmitVertices(v.data(), 4, ui::UI_PRIMITIVE_QUADS, none, 0, 0));
  // Back to the first rectangle, clamped to the target: left -20 becomes 0 and bottom 400 becomes
  // 240, so the scissor is 0, 10, 100, 230.
  ui::SetClipRect(inner);
  ASSERT_TRUE(ui::SubmitVertices(v.data(), 4, ui::UI_PRIMITIVE_QUADS, none, 0, 0));
  // This rectangle has nothing in common with the current one. The submission under it reports
  // success but records no draw, which is why only three draws are expected below.
  ui::PushClipRect({1000, 1000, 1200, 1200});
  EXPECT_TRUE(ui::SubmitVertices(v.data(), 4, ui::UI_PRIMITIVE_QUADS, none, 0, 0))
      << "clipped away is no failure";
  ui::SetClipRect(outer);
  ui::RenderTexturedRect(ui::VIEW_SCREEN_EFFECTS, 0, 0, 4, 4, 0xFFFFFFFFu, none, 0);
  ASSERT_TRUE(ui::SubmitVertices(v.data(), 4, ui::UI_PRIMITIVE_QUADS, none, 0, 0));
  auto draws = Flush();
  ASSERT_EQ(draws.size(), 3u);
  const uint16_t intersected[4] = {50, 10, 50, 90};
  const uint16_t clamped[4] = {0, 10, 100, 230};
  // All zeros is how the recorder shows a draw without a scissor.
  const uint16_t unclipped[4] = {0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(draws[0].scissor, intersected, sizeof(intersected)), 0);
  EXPECT_EQ(std::memcmp(draws[1].scissor, clamped, sizeof(clamped)), 0);
  EXPECT_EQ(std::memcmp(draws[2].scissor, unclipped, sizeof(unclipped)), 0);
  // Flush returns only the interface view, so the draw in the other view is fetched from the
  // recorder's last frame.
  const auto effects =
      bgfx::recording::frames()[bgfx::recording::frames().size() - 1].drawsOf(ui::VIEW_SCREEN_EFFECTS);
  ASSERT_EQ(effects.size(), 1u);
  EXPECT_EQ(effects[0]->scissor[2], 0) << "only the interface view is clipped";
}

TEST_F(UIBatch, BlendAndSamplerFollowTheImageModes) {
  ui::SetRenderModeActive(0);
  for (int mode : {0, 1, 2, 3})
    EXPECT_EQ(ui::GetBlendStateForMode(mode), 0u) << "game render state: no blending";
  ui::SetRenderModeActive(1);
  // Gives source * (1 - destination) + destination, which can only brighten. Mode 2 below gives
  // destination * source, which can only darken.
  EXPECT_EQ(ui::GetBlendStateForMode(1),
            BGFX_STATE_BLEND_FUNC(BGFX_STATE_BLEND_INV_DST_COLOR, BGFX_STATE_BLEND_ONE));
  EXPECT_EQ(ui::GetBlendStateForMode(2),
            BGFX_STATE_BLEND_FUNC(BGFX_STATE_BLEND_ZERO, BGFX_STATE_BLEND_SRC_COLOR));
  EXPECT_EQ(ui::GetBlendStateForMode(0), BGFX_STATE_BLEND_ALPHA);
  // A mode without a case of its own falls back to alpha blending, as mode 0 does.
  EXPECT_EQ(ui::GetBlendStateForMode(7), BGFX_STATE_BLEND_ALPHA);
  EXPECT_EQ(ui::GetSamplerFlagsForMode(1), 0x14Au);
  EXPECT_EQ(ui::GetSamplerFlagsForMode(0), 0u);
  auto v = Quads(4);
  // The two last arguments differ on purpose: the first of them picks the sampler flags and the
  // second the blend state, so exchanging them would fail both checks below.
  ASSERT_TRUE(ui::SubmitVertices(v.data(), 4, ui::UI_PRIMITIVE_QUADS, none, 1, 2));
  auto draws = Flush();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].state & BGFX_STATE_BLEND_MASK,
            BGFX_STATE_BLEND_FUNC(BGFX_STATE_BLEND_ZERO, BGFX_STATE_BLEND_SRC_COLOR));
  EXPECT_EQ(draws[0].bindings[0].flags, 0x14Au);
  EXPECT_TRUE(bgfx::isValid(draws[0].bindings[0].texture)) << "the white texture stands in";
  // Leaves the mode as the test first set it, since it is set through a free function and not held
  // by the fixture.
  ui::SetRenderModeActive(0);
}

// False is for input that cannot be drawn: no mask, an empty rectangle or an empty quad. A valid
// quad that misses the rectangle returns true and draws nothing.
TEST_F(UIBatch, MaskedQuads) {
  auto mask = ui::CreateDynamicTexture(4, 4);
  ASSERT_TRUE(mask);
  const ui::UIRect rect{40, 20, 140, 70};
  EXPECT_FALSE(ui::RenderMaskedQuad(0, 0, 10, 10, none, none, rect)) << "no mask";
  EXPECT_FALSE(ui::RenderMaskedQuad(0, 0, 10, 10, none, mask, {40, 20, 40, 70})) << "empty rectangle";
  EXPECT_FALSE(ui::RenderMaskedQuad(50, 30, 0, 10, none, mask, rect)) << "empty quad";
  // The quad starts at x = 140, exactly the rectangle's right edge. Edges that only touch share no
  // pixel, and the next case shows the same on the left, where 30 + 10 = 40.
  EXPECT_TRUE(ui::RenderMaskedQuad(140, 30, 10, 10, none, mask, rect)) << "right of the rectangle";
  EXPECT_TRUE(ui::RenderMaskedQuad(30, 30, 10, 10, none, mask, rect)) << "touching its left edge only";
  ASSERT_TRUE(ui::RenderMaskedQuad(30, 10, 200, 200, none, mask, rect));
  auto draws = Flush();
  ASSERT_EQ(draws.size(), 1u);
  const auto& d = draws[0];
  // The quad reaches beyond the rectangle on every side, so the scissor is the whole rectangle:
  // 140 - 40 = 100 wide and 70 - 20 = 50 high.
  const uint16_t scissor[4] = {40, 20, 100, 50};
  EXPECT_EQ(std::memcmp(d.scissor, scissor, sizeof(scissor)), 0);
  auto maskRect = std::find_if(d.uniforms.begin(), d.uniforms.end(),
                               [](const auto& u) { return u.name == "u_uiMaskRect"; });
  ASSERT_NE(maskRect, d.uniforms.end());
  EXPECT_EQ(maskRect->values, (std::vector<float>{-0.4f, -0.4f, 3.2f, 4.8f}));
  ASSERT_EQ(d.bindings.size(), 2u);
  EXPECT_EQ(d.bindings[0].flags, 0x14Au);
  EXPECT_EQ(d.bindings[1].texture.idx, mask->GetHandle().idx);
  EXPECT_EQ(VertexAt(d, 0).color, 0xFF000000u) << "no texture: black through the mask";
  EXPECT_EQ(d.state & BGFX_STATE_BLEND_MASK, BGFX_STATE_BLEND_ALPHA);
}

TEST_F(UIBatch, PrimitivesAndTheCoolTimeFan) {
  ASSERT_TRUE(ui::RenderBar(0, 0, 10, 20, 0xFF0000FFu, 0xFFFF0000u, 0, 0));
  ASSERT_TRUE(ui::RenderBox(0, 0, 10, 10, 0xFFFFFFFFu, 0, 0));
  ASSERT_TRUE(ui::RenderRoundBox(0, 0, 10, 10, 0xFFFFFFFFu));
  // Six segments give six separate draws of two vertices. The next two calls, with two segments
  // and with a radius of zero, must add nothing, which leaves 3 + 6 draws.
  ui::RenderCircle(50, 50, 0, 10, 6, 0xFFFFFFFFu);
  ui::RenderCircle(50, 50, 0, 10, 2, 0xFFFFFFFFu);
  ui::RenderCircle(50, 50, 0, 0, 6, 0xFFFFFFFFu);
  auto draws = Flush();
  ASSERT_EQ(draws.size(), 3u + 6u);
  EXPECT_EQ(draws[0].numVertices, 4u);
  EXPECT_EQ(draws[1].numVertices, 8u);
  EXPECT_EQ(draws[2].numVertices, 16u);
  for (int i = 3; i < 9; ++i) EXPECT_EQ(draws[i].numVertices, 2u);
  // The last circle segment closes back on the first point.
  EXPECT_NEAR(VertexAt(draws[8], 1).x, VertexAt(draws[3], 0).x, 1e-5f);

  // The covered part is 1 - fraction of a turn, counter-clockwise from the top middle. Each eighth
  // of a turn spans half a side, and the position along it is linear: 0.9375 leaves 1/16, half of
  // an eighth, so the last point is (-0.5, -1). At 0 the outline ends where it began.
  struct Case {
    float fraction;
    std::vector<std::pair<float, float>> points;  // in units of the half size, from the centre
  } cases[] = {
      {1.0f, {}},
      {std::numeric_limits<float>::quiet_NaN(), {}},  // a cool time divided by zero draws nothing
      {0.9375f, {{0, 0}, {0, -1}, {-0.5f, -1}}},
      {0.5f, {{0, 0}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}}},
      {0.0f, {{0, 0}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}}},
  };
  for (const Case& c : cases) {
    ui::RenderCoolTimeBox(100, 100, 10, c.fraction);
    auto fan = Flush();
    if (c.points.empty()) {
      EXPECT_TRUE(fan.empty());
      continue;
    }
    ASSERT_EQ(fan.size(), 1u) << c.fraction;
    ASSERT_EQ(fan[0].numVertices, c.points.size()) << c.fraction;
    // A fan of n points has n - 2 triangles: the full box with ten points has 24 indices.
    EXPECT_EQ(fan[0].numIndices, 3 * (c.points.size() - 2));
    for (size_t i = 0; i < c.points.size(); ++i) {
      const UIVertex v = VertexAt(fan[0], uint32_t(i));
      const float shift = 0.5f - 1.0f / 64;  // a shape's
      EXPECT_NEAR(v.x, (100 + 10 * c.points[i].first + shift) * 2 / kW - 1, 1e-5f) << c.fraction << " " << i;
      EXPECT_NEAR(v.y, 1 - (100 + 10 * c.points[i].second + shift) * 2 / kH, 1e-5f) << c.fraction << " " << i;
      EXPECT_EQ(v.color, 0x80000000u);
    }
  }
}

}  // namespace
