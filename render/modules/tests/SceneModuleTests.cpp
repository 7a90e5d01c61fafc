// Scene module: the back end's clip conventions, blend translation, effect modes, sky and clouds, trees with
// the blocker, water and debug lines.
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "render/modules/SceneModule.h"
#include "render/modules/ShadowModule.h"
#include "render/modules/TerrainModule.h"
#include "render/modules/tests/ModuleTestSupport.h"
#include "render/shaders/WorldShaderReference.h"

namespace {

using namespace quorvan;
using bgfx_scene::SurfaceVertex;
using module_test::PixelTest;
using module_test::RecordingTest;
namespace ref = world_reference;

Matrix4 Identity() { return Matrix4Identity(); }

// Packs channels as 0xAARRGGBB, rounding to the nearest step: 0.5 gives 127.5 + 0.5 = 128, or
// 0x80. Nothing clamps, so each value must lie in 0..1; a larger one would spill into the
// neighbouring channel.
uint32_t Argb(float r, float g, float b, float a = 1.0f) {
  auto q = [](float v) { return uint32_t(v * 255.0f + 0.5f); };
  return q(a) << 24 | q(r) << 16 | q(g) << 8 | q(b);
}

// A clip-space rectangle as a triangle strip.
void Quad(SurfaceVertex out[4], float x0, float y0, float x1, float y1, float z, uint32_t color) {
  // The corners zigzag (left low, left high, right low, right high), which is the order a strip
  // needs to cover the rectangle with two triangles. The second coordinate of each texture pair is
  // 1 at y0 and 0 at y1, and both pairs are the same.
  out[0] = {x0, y0, z, color, 0, 1, 0, 1};
  out[1] = {x0, y1, z, color, 0, 0, 0, 0};
  out[2] = {x1, y0, z, color, 1, 1, 1, 1};
  out[3] = {x1, y1, z, color, 1, 0, 1, 0};
}

// One texel makes the sampled colour independent of the texture coordinates. bgfx::copy takes its
// own copy of the local array, so the array may go out of scope at once. The caller destroys the
// handle.
bgfx::TextureHandle SolidTexture(ref::Color c) {
  auto q = [](float v) { return uint8_t(v * 255.0f + 0.5f); };
  const uint8_t rgba[4] = {q(c.r), q(c.g), q(c.b), q(c.a)};
  return bgfx::createTexture2D(1, 1, false, 1, bgfx::TextureFormat::RGBA8, 0, bgfx::copy(rgba, 4));
}

class ScenePixels : public PixelTest {};

// The reported caps are checked first, then proved by drawing: the module's matrices and the pixel
// positions used by the other tests rest on these two conventions.
TEST_F(ScenePixels, BackEndUsesZeroToOneDepthAndTopLeftOrigin) {
  const bgfx::Caps* caps = bgfx::getCaps();
  ASSERT_NE(caps, nullptr);
  EXPECT_FALSE(caps->homogeneousDepth);
  EXPECT_FALSE(caps->originBottomLeft);
  Begin();
  bgfx_scene::SetViewTransform(3, Identity(), Identity());
  SurfaceVertex top[4], bottom[4];
  Quad(top, -1, 0, 1, 1, 0.5f, Argb(1, 0, 0));
  // Depth -0.5 lies inside the -1..1 convention but outside 0..1: it must be clipped away.
  Quad(bottom, -1, -1, 1, 0, -0.5f, Argb(0, 1, 0));
  // Blend state 0 sets no blend bits, so the quad replaces what is behind it, and the final 1
  // selects a triangle strip, matching the vertex order of Quad.
  bgfx_scene::DrawEffectVertices(top, 4, Identity(), BGFX_INVALID_HANDLE, 2, 0, 1);
  bgfx_scene::DrawEffectVertices(bottom, 4, Identity(), BGFX_INVALID_HANDLE, 2, 0, 1);
  const auto pixels = End();
  // Row 8 of 64 has its centre at clip y = 1 - 2 * 8.5 / 64, about 0.73, inside the red quad; row
  // 56 is at about -0.77, inside the green one. With a -1..1 depth range the green quad would land
  // at depth 0.25 and show. The colour 5, 8, 7 is what a frame holds where nothing was drawn.
  ExpectNear(At(pixels, 32, 8), 1, 0, 0, 2, "positive clip y is the top of the image");
  ExpectNear(At(pixels, 32, 56), 5 / 255.0f, 8 / 255.0f, 7 / 255.0f, 2, "negative depth is clipped");
}

// One effect mode with the two colours it combines. The expected result is not stored here but
// computed by the reference from the same three values.
struct EffectCase {
  int mode;
  ref::Color texture, vertex;
};

class EffectModes : public ScenePixels, public testing::WithParamInterface<EffectCase> {};

// Runs once per case: a one-texel texture and a single vertex colour fill the whole image, so the
// centre pixel stands for the mode's formula without any influence from interpolation or
// filtering.
TEST_P(EffectModes, MatchTheReference) {
  const EffectCase& c = GetParam();
  const bgfx::TextureHandle texture = SolidTexture(c.texture);
  Begin();
  bgfx_scene::SetViewTransform(3, Identity(), Identity());
  SurfaceVertex quad[4];
  Quad(quad, -1, -1, 1, 1, 0.5f, Argb(c.vertex.r, c.vertex.g, c.vertex.b, c.vertex.a));
  bgfx_scene::DrawEffectVertices(quad, 4, Identity(), texture, uint8_t(c.mode), 0, 1);
  const auto pixels = End();
  const ref::Color want = ref::Effect(c.mode, c.texture, c.vertex);
  // The reference receives the unrounded colours, while the drawn ones are rounded to bytes in the
  // texture, in the vertices and again in the image, hence a tolerance of 3 steps.
  ExpectNear(At(pixels, 32, 32), want.r, want.g, want.b, 3, "effect mode");
  bgfx::destroy(texture);
}

// The name generator builds the test name from the mode alone, and googletest requires unique
// names within a suite, so a second case for a mode already listed needs a different naming
// scheme.
INSTANTIATE_TEST_SUITE_P(
    Modes, EffectModes,
    testing::Values(EffectCase{2, {0.2f, 0.4f, 0.6f, 1}, {0.7f, 0.2f, 0.5f, 1}},
                    EffectCase{3, {0.2f, 0.4f, 0.6f, 1}, {0.7f, 0.2f, 0.5f, 1}},
                    EffectCase{4, {0.5f, 0.8f, 0.6f, 1}, {0.7f, 0.2f, 0.5f, 1}},
                    EffectCase{5, {0.5f, 0.8f, 0.3f, 1}, {0.7f, 0.2f, 0.5f, 1}},
                    EffectCase{6, {0.5f, 0.5f, 0.5f, 1}, {0.5f, 0.1f, 0.2f, 1}},
                    EffectCase{7, {0.5f, 0.8f, 0.6f, 1}, {0.7f, 0.2f, 0.5f, 1}},
                    EffectCase{8, {0.5f, 0.5f, 0.5f, 1}, {0.7f, 0.2f, 0.5f, 1}}),
    [](const testing::TestParamInfo<EffectCase>& info) { return "mode" + std::to_string(info.param.mode); });

// The sky goes to view 1 and the clouds to view 2. bgfx runs views in ascending order, so the
// clouds find the finished sky behind them; each view also needs its own transform.
TEST_F(ScenePixels, SkyAndCloudQuadsMatchTheReference) {
  const ref::Color cloudTexel{0.3f, 0.2f, 0.1f, 0.4f}, sky{0.1f, 0.3f, 0.6f, 1};
  const bgfx::TextureHandle cloud = SolidTexture(cloudTexel);
  Begin();
  bgfx_scene::SetViewTransform(1, Identity(), Identity());
  bgfx_scene::SetViewTransform(2, Identity(), Identity());
  SurfaceVertex quad[4];
  Quad(quad, -1, -1, 1, 1, 0.5f, Argb(sky.r, sky.g, sky.b));
  bgfx_scene::DrawSkyQuad(quad, Identity(), BGFX_INVALID_HANDLE);
  SurfaceVertex left[4];
  // The cloud covers only clip x from -1 to 0, the left 32 columns. One frame therefore gives both
  // results: column 48 is sky alone, column 16 is cloud over sky.
  Quad(left, -1, -1, 0, 1, 0.5f, Argb(0.2f, 0.2f, 0.2f));
  bgfx_scene::DrawCloudQuad(left, Identity(), cloud);
  const auto pixels = End();
  const ref::Color plain = ref::Backdrop(false, false, {}, sky);
  ExpectNear(At(pixels, 48, 32), plain.r, plain.g, plain.b, 2, "sky in its vertex colour");
  // Clouds blend with (one, inverse source colour) over the sky.
  const ref::Color c = ref::Backdrop(true, true, cloudTexel, {0.2f, 0.2f, 0.2f, 1});
  // The cloud colour is added whole and the sky is scaled by one minus the cloud's colour, channel
  // by channel. The cloud's alpha has no part in this sum.
  ExpectNear(At(pixels, 16, 32), c.r + (1 - c.r) * sky.r, c.g + (1 - c.g) * sky.g, c.b + (1 - c.b) * sky.b, 3,
             "cloud over sky");
  bgfx::destroy(cloud);
}

// Seen through a half-clear blocker, a tree surface shows only its nearest face, blended once over what lies
// behind it: a red card in front of a blue one drawn after it, in one draw of each kind.
TEST_F(ScenePixels, SeenThroughATreeSurfaceShowsOnlyItsNearestFace) {
  // The blocker's alpha of 0.5 is stored as the byte 128, which is why the expected blend below
  // uses 128 / 255 and not exactly one half.
  const bgfx::TextureHandle white = SolidTexture({1, 1, 1, 1}), blocker = SolidTexture({1, 1, 1, 0.5f});
  // Two clip-space squares in the middle, counter-clockwise seen from the viewer: red at depth 0.3, then
  // blue at 0.7.
  std::vector<SurfaceVertex> vertices;
  for (const auto& [z, colour] : {std::pair{0.3f, Argb(1, 0, 0)}, std::pair{0.7f, Argb(0, 0, 1)}})
    for (const auto& [x, y] : {std::pair{-0.5f, -0.5f}, {0.5f, -0.5f}, {-0.5f, 0.5f}, {0.5f, 0.5f}})
      vertices.push_back({x, y, z, colour, 0, 0, 0, 0});
  // Vertices 0 to 3 are the red square and 4 to 7 the blue one. Listing red first makes the
  // farther blue square come later, so drawing order alone cannot hide it.
  const std::vector<uint16_t> indices = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7};
  std::vector<SurfaceVertex> cards;
  // Leaf cards are drawn from a plain vertex list, so the twelve indices are expanded here. The
  // three kinds then draw exactly the same triangles in the same order.
  for (uint16_t i : indices) cards.push_back(vertices[i]);
  auto mesh = bgfx_scene::CreateTreeMesh(vertices.data(), 8, indices.data(), 12);
  ASSERT_TRUE(mesh);
  // Branches and fronds share one mesh and differ only in the last argument, true for fronds. Each
  // lambda makes a single call, since the two faces have to compete within one draw.
  const struct {
    const char* name;
    std::function<void()> draw;
  } kinds[] = {
      {"leaf cards", [&] { bgfx_scene::DrawTreeVertices(cards.data(), 12, Identity(), white, 0.0f); }},
      {"branches", [&] { bgfx_scene::DrawTreeMesh(mesh, Identity(), white, BGFX_INVALID_HANDLE, 0.0f, false); }},
      {"fronds", [&] { bgfx_scene::DrawTreeMesh(mesh, Identity(), white, BGFX_INVALID_HANDLE, 0.0f, true); }},
  };
  const float a = 128 / 255.0f;
  for (const auto& kind : kinds) {
    Begin();
    bgfx_scene::SetViewTransform(3, Identity(), Identity());
    bgfx_terrain::SetFog(Identity(), Identity(), 0xFF000000, 0, 0, 0);
    // The blocker is set by a call of its own and not passed to the draw, so it has to be in place
    // before the draw and cleared after it, or it would carry over to later tree draws.
    bgfx_scene::SetBlocker(blocker, 1.0f / kSize, -1.0f / kSize);
    kind.draw();
    bgfx_scene::SetBlocker(BGFX_INVALID_HANDLE, 0, 0);
    const auto pixels = End();
    // The squares reach only from -0.5 to 0.5, that is pixels 16 to 47, so pixel 2, 2 shows the
    // untouched background of this very frame.
    const module_test::Rgba bg = At(pixels, 2, 2);
    // Over a background of 5, 8, 7 this expects about 130, 4, 3. If the blue face were blended
    // after the red one, the blue channel would rise to about 130 as well.
    ExpectNear(At(pixels, 32, 32), a + bg.r / 255.0f * (1 - a), bg.g / 255.0f * (1 - a), bg.b / 255.0f * (1 - a), 3,
               kind.name);
  }
  bgfx::destroy(white);
  bgfx::destroy(blocker);
}

TEST_F(ScenePixels, WaterIsTexturedFoggedAndTakesItsAlphaFromTheVertices) {
  const ref::Color water{0.1f, 0.4f, 0.7f, 1};
  const bgfx::TextureHandle texture = SolidTexture(water);
  // Two triangles as a plain list covering the whole image. The white vertex colour leaves the
  // texture's colour as it is, and its alpha byte 0x80 supplies the transparency.
  const bgfx_scene::WaterVertex v[6] = {{-1, -1, 0.3f, 0x80FFFFFF}, {-1, 1, 0.3f, 0x80FFFFFF},
                                        {1, -1, 0.3f, 0x80FFFFFF},  {1, -1, 0.3f, 0x80FFFFFF},
                                        {-1, 1, 0.3f, 0x80FFFFFF},  {1, 1, 0.3f, 0x80FFFFFF}};
  auto patch = bgfx_scene::CreateWaterPatch(v, 6);
  ASSERT_TRUE(patch);
  Begin();
  bgfx_scene::SetViewTransform(3, Identity(), Identity());
  bgfx_scene::DrawWater(patch, texture, 1.0f, 0.2f);  // raised by 0.2: depth 0.5
  const auto pixels = End();
  const float a = 128 / 255.0f;
  // The water covers every pixel, so the background cannot be sampled from this frame and is
  // written out, with the same values as in the depth test.
  const float bg[3] = {5 / 255.0f, 8 / 255.0f, 7 / 255.0f};
  // With an alpha of 128 / 255 this comes to about 15, 55, 93. Opaque water would give 26, 102,
  // 179, so taking the alpha from the texture, which is 1, would fail here.
  ExpectNear(At(pixels, 32, 32), water.r * a + bg[0] * (1 - a), water.g * a + bg[1] * (1 - a),
             water.b * a + bg[2] * (1 - a), 3, "half-transparent water");
  bgfx::destroy(texture);
}

// ---- bookkeeping ----------------------------------------------------------------------------------------

TEST(SceneBlend, ConvertsEffectBlendNumbers) {
  // Destination 1 means zero in the row 9, 1, yet 12, 1 still yields full alpha blending: source
  // 12 settles both factors and the destination is ignored. Sources 0 and 14 come out as one, as
  // do destinations 0 and 12, while destination 13 beside source 5 gives the inverse source alpha.
  struct Case {
    uint32_t source, destination;
    uint64_t want;
  } cases[] = {
      {5, 6, BGFX_STATE_BLEND_ALPHA},
      {2, 2, BGFX_STATE_BLEND_FUNC(BGFX_STATE_BLEND_ONE, BGFX_STATE_BLEND_ONE)},
      {12, 1, BGFX_STATE_BLEND_ALPHA},
      {13, 1, UINT64_C(0x5656000)},
      {0, 0, BGFX_STATE_BLEND_FUNC(BGFX_STATE_BLEND_ONE, BGFX_STATE_BLEND_ONE)},
      {5, 13, BGFX_STATE_BLEND_ALPHA},
      {9, 1, BGFX_STATE_BLEND_FUNC(BGFX_STATE_BLEND_DST_COLOR, BGFX_STATE_BLEND_ZERO)},
      {14, 12, BGFX_STATE_BLEND_FUNC(BGFX_STATE_BLEND_ONE, BGFX_STATE_BLEND_ONE)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(bgfx_scene::ConvertBlendState(c.source, c.destination), c.want) << c.source << "," << c.destination;
}

class SceneRecording : public RecordingTest {};

// The same quad is sent to both calls without a texture. The sky must still draw in its vertex
// colour, whereas the cloud call must submit nothing, leaving view 2 empty.
TEST_F(SceneRecording, SkyDrawsWithoutTextureButCloudsDoNot) {
  Begin();
  SurfaceVertex quad[4];
  Quad(quad, -1, -1, 1, 1, 0.5f, 0x80FF0000);
  bgfx_scene::DrawSkyQuad(quad, Identity(), BGFX_INVALID_HANDLE);
  bgfx_scene::DrawCloudQuad(quad, Identity(), BGFX_INVALID_HANDLE);
  const auto& frame = End();
  std::vector<const bgfx::recording::Draw*> sky;
  // Entries marked touchOnly come from touching a view without geometry; they are left out so that
  // the count covers real draws only.
  for (const auto* d : frame.drawsOf(1))
    if (!d->touchOnly) sky.push_back(d);
  ASSERT_EQ(sky.size(), 1u);
  EXPECT_TRUE(frame.drawsOf(2).empty());
  EXPECT_EQ(sky[0]->state, UINT64_C(0x100000000000F));
  const auto* backdrop = Uniform(*sky[0], "u_backdrop");
  ASSERT_NE(backdrop, nullptr);
  EXPECT_EQ(backdrop->values[0], 0.0f);
  // Something is bound even though the caller gave no texture. Clamping in both directions keeps
  // filtering at the quad's border from picking up the opposite edge.
  ASSERT_FALSE(sky[0]->bindings.empty());
  EXPECT_EQ(sky[0]->bindings[0].flags, BGFX_SAMPLER_U_CLAMP | BGFX_SAMPLER_V_CLAMP);
  // Half-transparent red arrives as the bytes R, G, B, A.
  ASSERT_GE(sky[0]->vertices.size(), 16u);
  // The position takes bytes 0 to 11, so the colour starts at 12. The packed value 0x80FF0000 lies
  // in little-endian memory as 00 00 FF 80, so red and blue must be swapped on the way to get FF
  // 00 00 80.
  EXPECT_EQ(sky[0]->vertices[12], 0xFF);
  EXPECT_EQ(sky[0]->vertices[13], 0x00);
  EXPECT_EQ(sky[0]->vertices[14], 0x00);
  EXPECT_EQ(sky[0]->vertices[15], 0x80);
}

TEST_F(SceneRecording, TreeSurfacesWithTheBlockerAndInTheShadowPass) {
  const uint8_t white[4] = {255, 255, 255, 255};
  const bgfx::TextureHandle texture =
      bgfx::createTexture2D(1, 1, false, 1, bgfx::TextureFormat::RGBA8, 0, bgfx::copy(white, 4));
  SurfaceVertex tri[3] = {{0, 0, 0, 0xFFFFFFFF, 0, 0, 0, 0}, {1, 0, 0, 0xFFFFFFFF, 0, 0, 0, 0},
                          {0, 1, 0, 0xFFFFFFFF, 0, 0, 0, 0}};
  const uint16_t indices[3] = {0, 1, 2};
  auto mesh = bgfx_scene::CreateTreeMesh(tri, 3, indices, 3);
  ASSERT_TRUE(mesh);

  Begin();
  bgfx_scene::SetBlocker(texture, 1.0f / 320, -1.0f / 240);
  // The frond call comes first, so it owns draws 0 and 1 in the checks below, and the branch call
  // owns draws 2 and 3. The blocker factors match the 320 by 240 frame that Begin opens.
  bgfx_scene::DrawTreeMesh(mesh, Identity(), texture, BGFX_INVALID_HANDLE, 0.3f, true);
  bgfx_scene::DrawTreeMesh(mesh, Identity(), texture, BGFX_INVALID_HANDLE, 0.3f, false);
  bgfx_scene::SetBlocker(BGFX_INVALID_HANDLE, 0, 0);
  const auto world = End().drawsOf(3);
  ASSERT_EQ(world.size(), 4u);
  // Each a depth pre-pass, then colour blended where it is the nearest surface; two-sided without culling.
  EXPECT_EQ(world[0]->state, BGFX_STATE_MSAA | BGFX_STATE_WRITE_Z | BGFX_STATE_DEPTH_TEST_LEQUAL);
  // The pre-pass has already stored the nearest depth, so the equal test lets just that surface
  // through and each pixel is blended once. Writing depth again would add nothing.
  EXPECT_EQ(world[1]->state & BGFX_STATE_WRITE_Z, 0u);
  EXPECT_EQ(world[1]->state & BGFX_STATE_DEPTH_TEST_MASK, BGFX_STATE_DEPTH_TEST_EQUAL);
  EXPECT_EQ(world[1]->state & BGFX_STATE_BLEND_MASK, BGFX_STATE_BLEND_ALPHA);
  EXPECT_EQ(world[1]->state & BGFX_STATE_CULL_MASK, 0u);
  EXPECT_EQ(world[2]->state, UINT64_C(0x100005000000020));
  EXPECT_EQ(world[3]->state & BGFX_STATE_DEPTH_TEST_MASK, BGFX_STATE_DEPTH_TEST_EQUAL);
  // Branches are culled on their clockwise side in the colour pass, unlike the fronds, which show
  // both faces. Mesh indices for branches therefore have to run counter-clockwise as seen from
  // outside.
  EXPECT_EQ(world[3]->state & BGFX_STATE_CULL_CW, BGFX_STATE_CULL_CW);

  Begin();
  // The shadow map must exist before the pass begins; a result of 0 would mean there is nothing to
  // draw casters into.
  ASSERT_NE(bgfx_shadow::EnsureShadowMap(256), 0);
  bgfx_shadow::BeginShadowPass(Identity(), Identity(), 0, 0, 100, 15000, 1, 0);
  bgfx_scene::DrawTreeMesh(mesh, Identity(), texture, BGFX_INVALID_HANDLE, 0.3f, false);
  bgfx_shadow::EnableReceive();
  const auto& frame = End();
  // While the shadow pass is open the same tree call is routed to view 0 instead of view 3, and it
  // yields one draw rather than a pre-pass and colour pair.
  EXPECT_TRUE(frame.drawsOf(3).empty());
  std::vector<const bgfx::recording::Draw*> casters;
  for (const auto* d : frame.drawsOf(0))
    if (!d->touchOnly) casters.push_back(d);
  ASSERT_EQ(casters.size(), 1u);
  EXPECT_EQ(casters[0]->state, BGFX_STATE_CULL_CW | UINT64_C(0x400000001F));
  bgfx::destroy(texture);
}

TEST_F(SceneRecording, DebugLinesAndEffectPrimitives) {
  Begin();
  SurfaceVertex line[2] = {{0, 0, 0, 0xFFFFFFFF, 0, 0, 0, 0}, {1, 1, 1, 0xFFFFFFFF, 0, 0, 0, 0}};
  // Two vertices are enough even for the triangle kinds, because the recording back end only notes
  // the state of each draw and rasterises nothing.
  const int kinds[] = {0, 1, 2, 3, 4};
  for (int kind : kinds) bgfx_scene::DrawDebugLines(line, 2, Identity(), kind);
  const auto world = End().drawsOf(3);
  ASSERT_EQ(world.size(), 5u);
  // Indexed by kind. The 0 for kind 2 is deliberate: bgfx treats a state without any primitive
  // bits as a triangle list.
  const uint64_t want[] = {BGFX_STATE_PT_LINES, BGFX_STATE_PT_LINESTRIP, 0, BGFX_STATE_PT_TRISTRIP,
                           BGFX_STATE_PT_POINTS};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(world[i]->state & BGFX_STATE_PT_MASK, want[i]) << i;
    EXPECT_EQ(world[i]->state & BGFX_STATE_BLEND_MASK, BGFX_STATE_BLEND_ALPHA);
    // Without depth writes the lines can never hide something drawn after them.
    EXPECT_EQ(world[i]->state & BGFX_STATE_WRITE_Z, 0u);
  }
}

TEST_F(SceneRecording, ViewTransformRemapsDepthOnlyForHomogeneousBackEnds) {
  // A perspective-like matrix whose w is the negated z. Its depth and w columns both hold values
  // other than the identity's, so a remap that forgot to involve w would be noticed.
  Matrix4 proj = Identity();
  proj.m[2][2] = 0.5f;
  proj.m[3][2] = 0.25f;
  proj.m[2][3] = -1.0f;
  proj.m[3][3] = 0.0f;
  for (bool homogeneous : {false, true}) {
    // The capability is changed before the transform is set, as that call is the one expected to
    // consult it.
    bgfx::recording::caps().homogeneousDepth = homogeneous;
    Begin();
    bgfx_scene::SetViewTransform(3, Identity(), proj);
    // Nothing is drawn in this test, so the touch is what makes view 3 part of the frame and lets
    // findView return it.
    bgfx::touch(3);
    const auto* view = End().findView(3);
    ASSERT_NE(view, nullptr);
    // Mapping 0..1 depth to -1..1 replaces z by 2z - w. Element 10 becomes 2 * 0.5 - (-1) = 2 and
    // element 14 becomes 2 * 0.25 - 0 = 0.5; otherwise both stay at 0.5 and 0.25.
    EXPECT_FLOAT_EQ(view->proj[10], homogeneous ? 2 * 0.5f + 1.0f : 0.5f);
    EXPECT_FLOAT_EQ(view->proj[14], homogeneous ? 0.5f : 0.25f);
  }
}

}  // namespace

// Inside a batch only neighbouring effect triangle lists of the same settings become one draw: the draws keep
// their order, every other draw comes after what was held, and the end of the batch or of the frame draws the
// rest.
TEST_F(SceneRecording, EffectBatchJoinsOnlyNeighboursOfTheSameSettings) {
  const uint8_t white[4] = {255, 255, 255, 255};
  const bgfx::TextureHandle one =
      bgfx::createTexture2D(1, 1, false, 1, bgfx::TextureFormat::RGBA8, 0, bgfx::copy(white, 4));
  const bgfx::TextureHandle two =
      bgfx::createTexture2D(1, 1, false, 1, bgfx::TextureFormat::RGBA8, 0, bgfx::copy(white, 4));
  // Differs from the identity only by a shift of 5 along x, which is enough to count as another
  // setting, since joined triangles share one world matrix.
  Matrix4 moved = Identity();
  moved.m[3][0] = 5.0f;
  const uint64_t add = bgfx_scene::ConvertBlendState(5, 2);
  // The settings that decide whether two draws may join, plus a tag that travels in the vertex
  // colour. Reading the tags back shows which inputs ended up in which draw, and in what order.
  struct SDraw {
    const Matrix4* world;
    bgfx::TextureHandle texture;
    uint8_t mode;
    uint64_t blend;
    uint32_t primitive;
    uint8_t tag;  // the red byte of the draw's vertices
  };
  const Matrix4 identity = Identity();
  const SDraw draws[] = {
      {&identity, one, 6, add, 0, 1}, {&identity, one, 6, add, 0, 2},  // one draw
      {&identity, two, 6, add, 0, 3},                                  // another texture
      {&identity, one, 6, add, 0, 4},                                  // not joined to the first
      {&identity, one, 6, add, 1, 5},                                  // a strip is drawn alone
      {&moved, one, 6, add, 0, 6},   {&identity, one, 2, add, 0, 7},
      {&identity, one, 6, BGFX_STATE_BLEND_ALPHA, 0, 8}, {&identity, one, 6, BGFX_STATE_BLEND_ALPHA, 0, 9},
  };
  // One entry per expected draw, listing the tags it contains. Draw 4 equals draws 1 and 2 in its
  // settings but stays apart, because joining it backwards would move it ahead of draw 3 and
  // change the blending result.
  const std::vector<std::vector<uint8_t>> want = {{1, 2}, {3}, {4}, {5}, {6}, {7}, {8, 9}};

  Begin();
  bgfx_scene::BeginEffectBatch();
  for (const SDraw& d : draws) {
    // This array ends with each pass of the loop, so triangles that are held until later have to
    // be kept as a copy.
    SurfaceVertex tri[3];
    for (SurfaceVertex& v : tri) v = {0, 0, 0, 0xFF000000u | uint32_t(d.tag) << 16, 0, 0, 0, 0};
    bgfx_scene::DrawEffectVertices(tri, 3, *d.world, d.texture, d.mode, d.blend, d.primitive);
  }
  SurfaceVertex tri[3] = {{0, 0, 0, 0xFF0A0000u, 0, 0, 0, 0}, {1, 0, 0, 0xFF0A0000u, 0, 0, 0, 0},
                          {0, 1, 0, 0xFF0A0000u, 0, 0, 0, 0}};
  // A tree surface between two effect draws of the same settings: the first before it, the second after.
  bgfx_scene::DrawEffectVertices(tri, 3, identity, one, 6, add, 0);
  // Submitting the tree forces out the held effect first. No blocker is set here, so the tree
  // takes a single draw.
  bgfx_scene::DrawTreeVertices(tri, 3, identity, one, 0.5f);
  bgfx_scene::DrawEffectVertices(tri, 3, identity, one, 6, add, 0);
  bgfx_scene::EndEffectBatch();
  // Outside a batch every draw goes at once.
  bgfx_scene::DrawEffectVertices(tri, 3, identity, one, 6, add, 0);
  bgfx_scene::DrawEffectVertices(tri, 3, identity, one, 6, add, 0);
  const auto world = End().drawsOf(3);
  // Seven draws from the table, then effect, tree and effect from inside the batch, then two
  // outside it, twelve in all. The first effect after the table cannot join tags 8 and 9, as its
  // blend differs.
  ASSERT_EQ(world.size(), want.size() + 5);
  for (size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ(world[i]->numVertices, 3 * want[i].size()) << i;
    ASSERT_EQ(world[i]->vertices.size(), world[i]->numVertices * sizeof(SurfaceVertex)) << i;
    for (uint32_t v = 0; v < world[i]->numVertices; ++v) {
      // The colour's bytes R, G, B, A: the tag, nothing of green and blue, opaque.
      const uint8_t* colour = &world[i]->vertices[v * sizeof(SurfaceVertex) + 12];
      // Three vertices belong to each tag, so v / 3 picks it: in the first draw vertices 0 to 2
      // carry tag 1 and vertices 3 to 5 carry tag 2.
      EXPECT_EQ(colour[0], want[i][v / 3]) << i << ", vertex " << v;
      EXPECT_EQ(colour[1], 0) << i << ", vertex " << v;
      EXPECT_EQ(colour[2], 0) << i << ", vertex " << v;
      EXPECT_EQ(colour[3], 0xFF) << i << ", vertex " << v;
    }
  }
  EXPECT_EQ(world[3]->state & BGFX_STATE_PT_MASK, BGFX_STATE_PT_TRISTRIP);
  ASSERT_EQ(world[4]->transform.size(), 16u);
  // Element 12 of the flat matrix is m[3][0], the shift along x. It shows that the held draw kept
  // its own matrix and was not drawn with its neighbour's.
  EXPECT_EQ(world[4]->transform[12], 5.0f);
  const auto* mode = Uniform(*world[5], "u_effect");
  ASSERT_NE(mode, nullptr);
  EXPECT_EQ(mode->values[0], 2.0f);
  EXPECT_EQ(world[5]->state & BGFX_STATE_BLEND_MASK, add & BGFX_STATE_BLEND_MASK);
  EXPECT_EQ(world[6]->state & BGFX_STATE_BLEND_MASK, BGFX_STATE_BLEND_ALPHA);
  // The held effect, then the tree, then the effect after it and the two outside the batch.
  EXPECT_EQ(world[1]->bindings[0].texture.idx, two.idx);
  // Indices 7, 9, 10 and 11 are the effects and 8 is the tree, told apart by its program. Three
  // vertices each prove that the last four effects stayed separate despite equal settings.
  for (size_t i = 7; i < world.size(); ++i) {
    EXPECT_EQ(world[i]->program.idx == world[0]->program.idx, i != 8) << i;
    if (i != 8) {
      EXPECT_EQ(world[i]->numVertices, 3u) << i;
    }
  }

  // A batch still open when the frame ends is drawn in that frame.
  Begin();
  bgfx_scene::BeginEffectBatch();
  bgfx_scene::DrawEffectVertices(tri, 3, identity, one, 6, add, 0);
  bgfx_scene::DrawEffectVertices(tri, 3, identity, one, 6, add, 0);
  const auto held = End().drawsOf(3);
  // Comes after the frame has already drawn the held triangles; it only closes the batch so that
  // the open state does not outlast the test.
  bgfx_scene::EndEffectBatch();
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0]->numVertices, 6u);
  bgfx::destroy(one);
  bgfx::destroy(two);
}

// Room written in place joins the held triangles of its settings; outside a batch its commit draws at once,
// and a commit never draws more than was reserved, nor anything for none.
TEST_F(SceneRecording, ReservedEffectRoomJoinsTheBatchOrDrawsAtItsCommit) {
  const Matrix4 identity = Identity();
  const uint64_t add = bgfx_scene::ConvertBlendState(5, 2);
  const auto fill = [](SurfaceVertex* room, uint32_t count, uint8_t tag) {
    for (uint32_t i = 0; i < count; ++i) room[i] = {float(i), 0, 0, 0xFF000000u | uint32_t(tag) << 16, 0, 0, 0, 0};
  };
  SurfaceVertex tri[3];
  fill(tri, 3, 1);

  Begin();
  bgfx_scene::BeginEffectBatch();
  bgfx_scene::DrawEffectVertices(tri, 3, identity, BGFX_INVALID_HANDLE, 6, add, 0);
  // Reserves more than is used: of the 12 vertices just 6 are filled and committed. They join the
  // 3 already held, giving one draw of 9.
  SurfaceVertex* room = bgfx_scene::ReserveEffectVertices(12, identity, BGFX_INVALID_HANDLE, 6, add);
  ASSERT_NE(room, nullptr);
  fill(room, 6, 2);
  bgfx_scene::CommitEffectVertices(6);
  // Each reservation is written through the pointer it returned, so the pointer is fetched anew
  // and not reused from the previous one.
  room = bgfx_scene::ReserveEffectVertices(6, identity, BGFX_INVALID_HANDLE, 6, add);
  ASSERT_NE(room, nullptr);
  bgfx_scene::CommitEffectVertices(0);  // every particle culled
  bgfx_scene::EndEffectBatch();
  room = bgfx_scene::ReserveEffectVertices(3, identity, BGFX_INVALID_HANDLE, 2, add);
  ASSERT_NE(room, nullptr);
  fill(room, 3, 3);
  // Commits 9 after reserving 3, so the count has to be cut to 3; otherwise the draw would read
  // vertices that nobody wrote.
  bgfx_scene::CommitEffectVertices(9);
  EXPECT_EQ(bgfx_scene::ReserveEffectVertices(0, identity, BGFX_INVALID_HANDLE, 2, add), nullptr);
  // The reservation of 0 just above returned null, so this commit has no room behind it and must
  // add no third draw.
  bgfx_scene::CommitEffectVertices(3);
  const auto world = End().drawsOf(3);
  ASSERT_EQ(world.size(), 2u);
  // Tag 1 is the ordinary draw, tag 2 the committed half of the first reservation, and tag 3 the
  // one made outside the batch.
  const std::vector<std::vector<uint8_t>> want = {{1, 1, 1, 2, 2, 2, 2, 2, 2}, {3, 3, 3}};
  for (size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ(world[i]->numVertices, want[i].size()) << i;
    for (size_t v = 0; v < want[i].size(); ++v)
      EXPECT_EQ(world[i]->vertices[v * sizeof(SurfaceVertex) + 12], want[i][v]) << i << ", vertex " << v;
  }
}
