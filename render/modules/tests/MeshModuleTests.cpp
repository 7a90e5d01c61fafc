// Mesh module: lit, fogged and sphere-mapped pixels against the CPU reference, two texture sets, colour
// modes, GPU skinning against the same mesh skinned on the CPU, and the draw rules on recordings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "render/modules/MeshModule.h"
#include "render/modules/ShadowModule.h"
#include "render/modules/SkinModule.h"
#include "render/modules/TerrainModule.h"
#include "render/modules/tests/ModuleTestSupport.h"
#include "render/shaders/WorldShaderReference.h"

namespace {

using namespace quorvan;
using bgfx_mesh::MeshPart;
using bgfx_mesh::MeshState;
using module_test::PixelTest;
using module_test::RecordingTest;
namespace ref = world_reference;

// CreateMesh takes raw memory, so the field order is the contract for MESH_PLAIN: position, normal
// and one texture coordinate pair, 32 bytes.
struct PlainVertex {
  float x, y, z, nx, ny, nz, u, v;
};
// The plain layout with a second coordinate pair at the end, as MESH_TWO_SETS reads it.
struct TwoSetVertex {
  float x, y, z, nx, ny, nz, u0, v0, u1, v1;
};
// Weights are bytes where 255 is full weight. An index names a slot in the draw's bone list, not a
// matrix in the array.
struct SkinnedVertex {
  float x, y, z;
  uint8_t weight[4];
  uint8_t index[4];
  float nx, ny, nz, u, v;
};
// EverySkinnedDrawReadsItsOwnWorldAndPalette builds its vertices as raw blocks of 40 bytes and
// depends on this size.
static_assert(sizeof(SkinnedVertex) == 40);

// Two triangles that share the diagonal from 1 to 2 and turn the same way.
const uint16_t kQuadIndices[6] = {0, 1, 2, 2, 1, 3};

// A clip-space quad facing +z (counter-clockwise seen from the viewer, so clockwise culling keeps it).
std::vector<PlainVertex> PlainQuad(float x0, float y0, float x1, float y1, float z) {
  // The four corners have the same texture coordinate, so the whole quad samples one point; in a
  // texture two texels wide, 0.25 is the centre of the left one.
  return {{x0, y0, z, 0, 0, 1, 0.25f, 0.5f},
          {x1, y0, z, 0, 0, 1, 0.25f, 0.5f},
          {x0, y1, z, 0, 0, 1, 0.25f, 0.5f},
          {x1, y1, z, 0, 0, 1, 0.25f, 0.5f}};
}

// Makes a texture one texel high and as wide as the list. Adding 0.5 rounds to the nearest byte,
// so 0.5 is stored as 128.
bgfx::TextureHandle Texture(std::initializer_list<ref::Color> texels, uint64_t flags = 0) {
  std::vector<uint8_t> rgba;
  for (const ref::Color& c : texels)
    for (float v : {c.r, c.g, c.b, c.a}) rgba.push_back(uint8_t(v * 255.0f + 0.5f));
  return bgfx::createTexture2D(uint16_t(texels.size()), 1, false, 1, bgfx::TextureFormat::RGBA8, flags,
                               bgfx::copy(rgba.data(), uint32_t(rgba.size())));
}

// Rounds a colour as Texture stores it, so the reference starts from the value the GPU samples:
// 0.5 becomes 128/255, not 0.5.
ref::Color Quantised(ref::Color c) {
  auto q = [](float v) { return std::round(v * 255.0f) / 255.0f; };
  return {q(c.r), q(c.g), q(c.b), q(c.a)};
}

class MeshPixels : public PixelTest {
 protected:
  // Identity matrices make mesh positions clip-space positions. Start and end are both 0 with no
  // density, which gives a fog scale of 0, so a test that wants fog calls SetFog again afterwards.
  void BeginWorld() {
    Begin();
    bgfx_terrain::SetFog(Matrix4Identity(), Matrix4Identity(), 0xFF000000, 0, 0, 0);
  }
};

// The name is also the suffix of the generated test name, so it has to be unique and made of
// letters, digits or underscores.
struct ColourCase {
  const char* name;
  int mode;
  float color[3];
  bool fog;
  bool specular;
};

class MeshColour : public MeshPixels, public testing::WithParamInterface<ColourCase> {};

// Fills the target with one quad and compares its centre pixel with the CPU reference, which is
// fed the same lights, texels and colour mode.
TEST_P(MeshColour, LitFoggedAndSphereMappedLikeTheReference) {
  const ColourCase& c = GetParam();
  const ref::Color texel = Quantised({0.6f, 0.5f, 0.4f, 1}), specularTexel = Quantised({0.2f, 0.3f, 0.1f, 1});
  const ref::Color fogColor{0x20 / 255.0f, 0x40 / 255.0f, 0x60 / 255.0f, 1};
  const auto diffuse = Texture({texel}), specular = Texture({specularTexel});
  const auto quad = PlainQuad(-1, -1, 1, 1, 0.5f);
  auto mesh = bgfx_mesh::CreateMesh(kQuadIndices, 6, quad.data(), 4, bgfx_mesh::MESH_PLAIN);
  ASSERT_TRUE(mesh);
  MeshState state;
  const float lighting[6][4] = {{0, 0, 1, 0},   {0.2f, 0.1f, 0.1f, 0}, {0.4f, 0.5f, 0.3f, 0},
                                {1, 0.9f, 0.8f, 0}, {0, 1, 1, 0},      {0.2f, 0.1f, 0, 0}};
  std::memcpy(state.lighting, lighting, sizeof(lighting));
  state.colorMode = c.mode;
  std::memcpy(state.color, c.color, sizeof(c.color));
  // A point light straight in front of the quad's centre, 0.75 of its range from every corner.
  const float corner = std::sqrt(2.0f + 1.0f);
  // The light sits at (0, 0, 1.5), one unit in front of the quad. Each corner is sqrt(3), about
  // 1.73, away, and the range is 1.73 / 0.75, about 2.31.
  const float points[6][4] = {{0, 0, 0.5f + 1.0f, corner / 0.75f}, {0.3f, 0.2f, 0.1f, 0}, {}, {}, {}, {}};
  bgfx_mesh::SetPointLights(points);
  MeshPart part;
  part.indexCount = 6;
  part.diffuse = diffuse;
  // The specular texture has one texel, so the sphere-map coordinates cannot change what is read,
  // and the reference only has to scale that texel by 0.5.
  if (c.specular) {
    part.specular = specular;
    part.specularValue = 0.5f;
    part.materialZ = 0.5f;
    part.materialW = 0.5f;
  }
  BeginWorld();
  // Linear fog from depth -1 to 1: the quad at depth 0.5 has a fog depth of -0.5, a fog factor of 0.25.
  if (c.fog) bgfx_terrain::SetFog(Matrix4Identity(), Matrix4Identity(), 0xFF204060, -1, 1, 0);
  // DrawMesh returns the number of triangles. 0xFFFF is what an invalid PalettePlacement packs to,
  // so this draw has no palette.
  EXPECT_EQ(bgfx_mesh::DrawMesh(mesh, nullptr, Matrix4Identity(), &part, 1, state, 3, 0xFFFF), 2u);
  const auto pixels = End();
  // One corner is enough for the reference: the four share the normal and the distance to the
  // point light, so the light is the same across the quad.
  const float n[3] = {0, 0, 1}, p[3] = {1, 1, 0.5f};
  const ref::Color light = ref::MeshVertexLight(n, p, lighting, points);
  const ref::Color spec = c.specular ? ref::Color{specularTexel.r * 0.5f, specularTexel.g * 0.5f,
                                                  specularTexel.b * 0.5f, 1}
                                     : ref::Color{0, 0, 0, 1};
  const ref::Color want =
      ref::MeshFragment(texel, light, 1.0f, spec, c.mode, c.color, c.fog ? 0.25f : 0.0f, fogColor);
  ExpectNear(At(pixels, 32, 32), want.r, want.g, want.b, 3, c.name);
  // Point lights are module state that outlives the test, so they are zeroed for the tests that
  // follow.
  const float zero[6][4] = {};
  bgfx_mesh::SetPointLights(zero);
  bgfx::destroy(diffuse);
  bgfx::destroy(specular);
}

INSTANTIATE_TEST_SUITE_P(Modes, MeshColour,
                         testing::Values(ColourCase{"lit", 0, {0, 0, 0}, false, false},
                                         ColourCase{"fogged", 0, {0, 0, 0}, true, false},
                                         ColourCase{"sphereMap", 0, {0, 0, 0}, false, true},
                                         ColourCase{"add", 1, {0.5f, 0, 0}, false, false},
                                         ColourCase{"multiply", 2, {0.5f, 0.2f, 1}, true, true}),
                         [](const testing::TestParamInfo<ColourCase>& info) { return info.param.name; });

// Seen through a half-clear blocker, a mesh shows only its nearest face, blended once over what lies behind
// it: a red wall in front of a blue one that is drawn after it, as the inner faces of a house are.
TEST_F(MeshPixels, SeenThroughAMeshShowsOnlyItsNearestFace) {
  const auto red = Texture({{1, 0, 0, 1}}), blue = Texture({{0, 0, 1, 1}}), blocker = Texture({{1, 1, 1, 0.5f}});
  // The wall at depth 0.3 is the nearer one, the wall at 0.7 lies behind it.
  std::vector<PlainVertex> walls = PlainQuad(-0.5f, -0.5f, 0.5f, 0.5f, 0.3f);
  for (const PlainVertex& v : PlainQuad(-0.5f, -0.5f, 0.5f, 0.5f, 0.7f)) walls.push_back(v);
  const uint16_t indices[12] = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7};
  auto mesh = bgfx_mesh::CreateMesh(indices, 12, walls.data(), 8, bgfx_mesh::MESH_PLAIN);
  ASSERT_TRUE(mesh);
  MeshPart parts[2];
  parts[0].indexCount = parts[1].indexCount = 6;
  parts[1].firstIndex = 6;
  parts[0].diffuse = red;
  parts[1].diffuse = blue;
  MeshState state;
  // Unlit: the vertex colour is the full material colour.
  const float lighting[6][4] = {{0, 0, 1, 0}, {1, 1, 1, 0}, {}, {1, 1, 1, 0}, {}, {}};
  std::memcpy(state.lighting, lighting, sizeof(lighting));
  BeginWorld();
  // The blocker is a single texel, so the two coordinate scales have no influence on what is read
  // from it.
  bgfx_mesh::SetBlocker(blocker, 1.0f / kSize, -1.0f / kSize);
  // Two parts of two triangles each. A mesh that is seen through is submitted in two passes, but
  // its triangles are counted once.
  EXPECT_EQ(bgfx_mesh::DrawMesh(mesh, nullptr, Matrix4Identity(), parts, 2, state, 3, 0xFFFF), 4u);
  // The blocker stays set until it is replaced, so it is taken away before other draws can see it.
  bgfx_mesh::SetBlocker(BGFX_INVALID_HANDLE, 0, 0);
  const auto pixels = End();
  // The blocker's alpha of 0.5 is stored as 128, so the expected blend uses 128/255 and not one
  // half.
  const float a = 128 / 255.0f;
  // The walls cover only the middle of the target, so a pixel near the corner still shows the
  // background.
  const module_test::Rgba bg = At(pixels, 2, 2);
  // Blending once gives a red of about 0.50 plus half the background; blending red twice would
  // give about 0.75, and a visible blue wall would raise the blue channel.
  ExpectNear(At(pixels, 32, 32), a + bg.r / 255.0f * (1 - a), bg.g / 255.0f * (1 - a), bg.b / 255.0f * (1 - a), 3,
             "the red wall once");
  for (const auto texture : {red, blue, blocker}) bgfx::destroy(texture);
}

// Draws the same quad with both layouts: the two-set mesh must read the opacity texture at its
// second coordinates, and the plain mesh must use its one pair for both textures.
TEST_F(MeshPixels, TwoTextureSetsReadTheOpacityTextureAtTheSecondCoordinates) {
  // White, so the pixel shows the colour of the opacity texel directly.
  const auto diffuse = Texture({{1, 1, 1, 1}});
  // Left texel dark red, right texel green; point sampling.
  const auto opacity = Texture({{0.5f, 0, 0, 1}, {0, 0.8f, 0, 1}},
                               BGFX_SAMPLER_POINT | BGFX_SAMPLER_U_CLAMP | BGFX_SAMPLER_V_CLAMP);
  std::vector<TwoSetVertex> quad;
  for (const PlainVertex& v : PlainQuad(-1, -1, 1, 1, 0.5f))
    quad.push_back({v.x, v.y, v.z, v.nx, v.ny, v.nz, 0.25f, 0.5f, 0.75f, 0.5f});
  auto twoSets = bgfx_mesh::CreateMesh(kQuadIndices, 6, quad.data(), 4, bgfx_mesh::MESH_TWO_SETS);
  const auto plainQuad = PlainQuad(-1, -1, 1, 1, 0.5f);
  auto plain = bgfx_mesh::CreateMesh(kQuadIndices, 6, plainQuad.data(), 4, bgfx_mesh::MESH_PLAIN);
  MeshState state;
  const float fullLight[6][4] = {{0, 0, 1, 0}, {1, 1, 1, 0}, {}, {1, 1, 1, 0}, {0, 0, 1, 0}, {}};
  std::memcpy(state.lighting, fullLight, sizeof(fullLight));
  MeshPart part;
  part.indexCount = 6;
  part.diffuse = diffuse;
  part.opacity = opacity;
  part.materialFlag = 1;
  for (bool two : {true, false}) {
    BeginWorld();
    bgfx_mesh::DrawMesh(two ? twoSets : plain, nullptr, Matrix4Identity(), &part, 1, state, 3, 0xFFFF);
    const auto pixels = End();
    if (two) ExpectNear(At(pixels, 32, 32), 0, 0.8f, 0, 2, "second set: right texel");
    else ExpectNear(At(pixels, 32, 32), 0.5f, 0, 0, 2, "plain: first coordinates for both");
  }
  bgfx::destroy(diffuse);
  bgfx::destroy(opacity);
}

// Renders a bent grid twice, from vertices skinned here and from a palette, and counts the pixels
// that differ.
TEST_F(MeshPixels, PalettesPoseTheMeshLikeCpuSkinning) {
  if (!bgfx_skin::IsAvailable()) GTEST_SKIP() << "no vertex texture fetch of float textures";
  EXPECT_TRUE(bgfx_mesh::IsSkinnedShadowAvailable()) << "the skinned caster program compiles too";
  // A 4 x 4 grid of vertices over two bones: the left column on bone 0, the right on bone 1, the middle
  // shared.
  std::vector<SkinnedVertex> skinned;
  std::vector<uint16_t> indices;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      // Across the columns the second weight is 0, 85, 170 and 255, and the first is the rest, so
      // each pair adds up to 255.
      const uint8_t w1 = uint8_t(x * 85);
      skinned.push_back({-0.5f + x / 3.0f, -0.5f + y / 3.0f, 0.5f, {uint8_t(255 - w1), w1, 0, 0}, {0, 1, 0, 0},
                         0, 0, 1, 0, 0});
    }
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) {
      const uint16_t i = uint16_t(y * 4 + x);
      // Nine cells of two triangles, the 18 that the draws below must report.
      indices.insert(indices.end(), {i, uint16_t(i + 1), uint16_t(i + 4), uint16_t(i + 4), uint16_t(i + 1),
                                     uint16_t(i + 5)});
    }
  // Bone 0 turns 20 degrees about z and moves left; bone 1 moves right and up. Bone list {2, 0}: the palette
  // holds matrices 2 and 0 of the array.
  float matrices[3][16] = {};
  const float a = 0.349f;
  // Matrices are in row order for row vectors, so the translation sits in elements 12 to 14.
  const float bone0[16] = {std::cos(a), std::sin(a), 0, 0, -std::sin(a), std::cos(a), 0, 0, 0, 0, 1, 0,
                           -0.2f,       0,           0, 1};
  const float bone1[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.3f, 0.2f, 0, 1};
  std::memcpy(matrices[2], bone0, sizeof(bone0));
  std::memcpy(matrices[0], bone1, sizeof(bone1));
  // Slot 0 of the palette takes matrix 2 and slot 1 takes matrix 0. A palette that ignored the
  // list would use matrix 0 and the zero matrix 1.
  const int32_t boneList[2] = {2, 0};
  // The same vertices skinned on the CPU, in the plain layout.
  std::vector<PlainVertex> cpu;
  for (const SkinnedVertex& v : skinned) {
    float out[3] = {};
    // Two rounds are enough, since the third and fourth weights are 0.
    for (int k = 0; k < 2; ++k) {
      const float* m = matrices[boneList[v.index[k]]];
      const float w = v.weight[k] / 255.0f;
      // Row vector times matrix, scaled by the weight. In the second column bone 0 counts 170/255
      // and bone 1 85/255, so the vertex ends a third of the way between the two poses.
      for (int r = 0; r < 3; ++r) out[r] += w * (v.x * m[r] + v.y * m[4 + r] + v.z * m[8 + r] + m[12 + r]);
    }
    // The normal can stay as it is: one bone turns about z and the other only moves, so (0, 0, 1)
    // is unchanged.
    cpu.push_back({out[0], out[1], out[2], 0, 0, 1, 0, 0});
  }
  auto mesh = bgfx_mesh::CreateMesh(indices.data(), uint32_t(indices.size()), skinned.data(), 16,
                                    bgfx_mesh::MESH_SKINNED);
  ASSERT_TRUE(mesh);
  const auto texture = Texture({{0.9f, 0.6f, 0.3f, 1}});
  MeshState state;
  state.cullClockwise = false;
  MeshPart part;
  part.indexCount = uint32_t(indices.size());
  part.diffuse = texture;

  BeginWorld();
  // CPU vertices replace the mesh's own and are read in the plain layout, so a skinned mesh can be
  // drawn without a palette.
  EXPECT_EQ(bgfx_mesh::DrawMesh(mesh, cpu.data(), Matrix4Identity(), &part, 1, state, 3, 0xFFFF), 18u);
  const auto reference = End();
  // The palette at the start of the texture, and after another draw's bones (matrix 1, all zero: a draw
  // that read them would collapse to a point).
  for (const uint32_t before : {0u, 3u}) {
    // Each round is a new frame whose palette fills from the start again; the two bones of the
    // previous round no longer count.
    BeginWorld();
    const int32_t others[3] = {1, 1, 1};
    if (before) {
      ASSERT_TRUE(bgfx_skin::BindPalette(&matrices[0][0], 3, others, before, false).IsValid());
    }
    const auto placement = bgfx_skin::BindPalette(&matrices[0][0], 3, boneList, 2, false);
    ASSERT_TRUE(placement.IsValid());
    // Offsets count bones, not texels: three bones bound earlier put this palette at 3.
    ASSERT_EQ(placement.offset, before);
    EXPECT_EQ(bgfx_mesh::DrawMesh(mesh, nullptr, Matrix4Identity(), &part, 1, state, 3, placement.Pack()),
              18u);
    const auto gpu = End();
    int differing = 0, covered = 0;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        const auto g = At(gpu, x, y), c = At(reference, x, y);
        // Small rounding differences between GPU and CPU arithmetic are tolerated in each channel.
        if (std::abs(g.r - c.r) > 3 || std::abs(g.g - c.g) > 3 || std::abs(g.b - c.b) > 3) ++differing;
        if (c.r > 100) ++covered;
      }
    // Guards against two empty images, which would agree perfectly.
    EXPECT_GT(covered, 300);
    // A few pixels may differ, since a tiny shift of an edge can turn a border pixel on or off.
    EXPECT_LE(differing, 8) << "pixels where the palette pose differs from the CPU pose, palette at "
                            << before;
  }
  bgfx::destroy(texture);
}

// ---- bookkeeping ----------------------------------------------------------------------------------------

class MeshRecording : public RecordingTest {
 protected:
  std::vector<PlainVertex> quad = PlainQuad(-1, -1, 1, 1, 0.5f);
};

TEST_F(MeshRecording, RefusesMismatchedSkinningAndSkipsPartsOutOfRange) {
  auto plain = bgfx_mesh::CreateMesh(kQuadIndices, 6, quad.data(), 4, bgfx_mesh::MESH_PLAIN);
  // Without vertices the mesh can still be created; such a mesh is drawn from CPU vertices, as the
  // last draw of this test does.
  auto skinned = bgfx_mesh::CreateMesh(kQuadIndices, 6, nullptr, 4, bgfx_mesh::MESH_SKINNED);
  // At 2 bytes an index this is exactly 2^32 bytes, one more than a 32-bit size can hold.
  EXPECT_FALSE(bgfx_mesh::CreateMesh(kQuadIndices, 0x80000000u, nullptr, 4, 0));
  // At 32 bytes a plain vertex this also comes to 2^32 bytes.
  EXPECT_FALSE(bgfx_mesh::CreateMesh(kQuadIndices, 6, nullptr, 0x8000000u, 0));
  // Vertices may be missing, indices may not.
  EXPECT_FALSE(bgfx_mesh::CreateMesh(nullptr, 6, quad.data(), 4, 0));
  const MeshState state;
  Begin();
  // Of the six indices part 0 takes all and part 3 the last triangle; part 1 is empty and part 2
  // starts at the end. Drawing the four gives 2 + 1 = 3 triangles.
  MeshPart parts[4];
  parts[0].indexCount = 6;
  parts[1].firstIndex = 6;  // first = count, nothing to draw
  parts[2].firstIndex = 6;
  parts[2].indexCount = 3;
  parts[3].firstIndex = 3;
  parts[3].indexCount = 3;
  // A skinned mesh with neither a palette nor CPU vertices has no pose and is refused.
  EXPECT_EQ(bgfx_mesh::DrawMesh(skinned, nullptr, Matrix4Identity(), parts, 1, state, 3, 0xFFFF), 0u);
  // A plain vertex has no bone indices, so a valid-looking placement on a plain mesh is refused
  // too.
  const bgfx_skin::PalettePlacement fake{bgfx::TextureHandle{1}, 0};
  EXPECT_EQ(bgfx_mesh::DrawMesh(plain, nullptr, Matrix4Identity(), parts, 1, state, 3, fake.Pack()), 0u);
  EXPECT_EQ(bgfx_mesh::DrawMesh(plain, nullptr, Matrix4Identity(), parts, 4, state, 3, 0xFFFF), 3u);
  EXPECT_EQ(bgfx_mesh::DrawMesh(skinned, quad.data(), Matrix4Identity(), parts, 1, state, 3, 0xFFFF), 2u);
  const auto world = End().drawsOf(3);
  // The two refused draws and the two skipped parts leave no trace: two draws come from the plain
  // mesh and one from the CPU vertices.
  ASSERT_EQ(world.size(), 3u);
  EXPECT_EQ(world[0]->numIndices, 6u);
  EXPECT_EQ(world[1]->firstIndex, 3u);
  // CPU vertices go through a transient buffer, which lasts for one frame.
  EXPECT_EQ(world[2]->vertexSource, bgfx::recording::Source::Transient);
}

// The first frame draws the same mesh into the world view and into view 10 with blocker, fog and
// point lights set; the second draws it during the shadow pass.
TEST_F(MeshRecording, BlockerOffscreenViewAndShadowPass) {
  auto mesh = bgfx_mesh::CreateMesh(kQuadIndices, 6, quad.data(), 4, bgfx_mesh::MESH_PLAIN);
  const uint8_t white[4] = {255, 255, 255, 255};
  const auto blocker = bgfx::createTexture2D(1, 1, false, 1, bgfx::TextureFormat::RGBA8, 0, bgfx::copy(white, 4));
  MeshPart part;
  part.indexCount = 6;
  const MeshState state;
  const float points[6][4] = {{1, 2, 3, 50}, {1, 1, 1, 0}};
  bgfx_mesh::SetPointLights(points);
  Begin();
  bgfx_terrain::SetFog(Matrix4Identity(), Matrix4Identity(), 0xFF000000, 10, 20, 0);
  bgfx_mesh::SetBlocker(blocker, 1.0f / 320, -1.0f / 240);
  bgfx_mesh::DrawMesh(mesh, nullptr, Matrix4Identity(), &part, 1, state, 3, 0xFFFF);
  bgfx_mesh::DrawMesh(mesh, nullptr, Matrix4Identity(), &part, 1, state, 10, 0xFFFF);
  bgfx_mesh::SetBlocker(BGFX_INVALID_HANDLE, 0, 0);
  const auto& frame = End();
  const auto world = frame.drawsOf(3);
  ASSERT_EQ(world.size(), 2u);
  // Seen through: the depth alone first, then the colour blended where the depth is the mesh's own.
  EXPECT_EQ(world[0]->state & (BGFX_STATE_WRITE_RGB | BGFX_STATE_WRITE_A | BGFX_STATE_BLEND_MASK), 0u);
  EXPECT_NE(world[0]->state & BGFX_STATE_WRITE_Z, 0u);
  EXPECT_EQ(world[1]->state & BGFX_STATE_WRITE_Z, 0u);
  EXPECT_EQ(world[1]->state & BGFX_STATE_BLEND_MASK, BGFX_STATE_BLEND_ALPHA);
  EXPECT_EQ(world[1]->state & BGFX_STATE_DEPTH_TEST_MASK, BGFX_STATE_DEPTH_TEST_EQUAL);
  // Fog from 10 to 20 has a scale of 1 / (20 - 10).
  EXPECT_EQ(Held(world, 1, "u_meshParameters")->values[1], 0.1f);
  EXPECT_EQ(Held(world, 1, "u_meshPointLights")->values[3], 50.0f);
  const auto offscreen = frame.drawsOf(10);
  ASSERT_EQ(offscreen.size(), 1u);
  // The offscreen view ignores the blocker, so the mesh takes one ordinary pass that writes its
  // own depth.
  EXPECT_NE(offscreen[0]->state & BGFX_STATE_WRITE_Z, 0u);
  // Fog, point lights and blocker belong to the world view; view 10 gets zeros although they are
  // set while it is drawn.
  const auto* parameters = Uniform(*offscreen[0], "u_meshParameters");
  EXPECT_EQ(parameters->values[0], 0.0f);
  EXPECT_EQ(parameters->values[1], 0.0f);
  EXPECT_EQ(Uniform(*offscreen[0], "u_meshPointLights")->values[3], 0.0f);
  EXPECT_EQ(Uniform(*offscreen[0], "u_meshBlocker")->values[2], 0.0f);

  // The shadow pass below needs a map, and the test stops here if none can be made.
  ASSERT_NE(bgfx_shadow::EnsureShadowMap(256), 0);
  Begin();
  bgfx_shadow::BeginShadowPass(Matrix4Identity(), Matrix4Identity(), 0, 0, 100, 15000, 1, 0);
  part.opacity = blocker;
  // Between BeginShadowPass and EnableReceive a mesh draw becomes a caster: it returns 0 and puts
  // nothing into view 3.
  EXPECT_EQ(bgfx_mesh::DrawMesh(mesh, nullptr, Matrix4Identity(), &part, 1, state, 3, 0xFFFF), 0u);
  bgfx_shadow::EnableReceive();
  const auto& shadowFrame = End();
  EXPECT_TRUE(shadowFrame.drawsOf(3).empty());
  std::vector<const bgfx::recording::Draw*> casters;
  // A touch is recorded as a draw without geometry and has to be left out of the count.
  for (const auto* d : shadowFrame.drawsOf(0))
    if (!d->touchOnly) casters.push_back(d);
  ASSERT_EQ(casters.size(), 1u);
  // The part now has an opacity texture, and its caster carries 0.33 as the third value.
  EXPECT_FLOAT_EQ(Uniform(*casters[0], "u_shadowCaster")->values[2], 0.33f);
  const float zero[6][4] = {};
  bgfx_mesh::SetPointLights(zero);
  bgfx::destroy(blocker);
}

// Two draws from the same vertex array inside one scene share an upload; a draw after the scene
// has ended uploads again, since the array may have changed by then.
TEST_F(MeshRecording, CpuVerticesAreUploadedOncePerScene) {
  auto mesh = bgfx_mesh::CreateMesh(kQuadIndices, 6, nullptr, 4, bgfx_mesh::MESH_PLAIN);
  MeshPart part;
  part.indexCount = 6;
  const MeshState state;
  Begin();
  bgfx_ui::BeginSceneRender();
  bgfx_mesh::DrawMesh(mesh, quad.data(), Matrix4Identity(), &part, 1, state, 3, 0xFFFF);
  bgfx_mesh::DrawMesh(mesh, quad.data(), Matrix4Identity(), &part, 1, state, 3, 0xFFFF);
  bgfx_ui::EndSceneRender();
  bgfx_mesh::DrawMesh(mesh, quad.data(), Matrix4Identity(), &part, 1, state, 3, 0xFFFF);
  const auto world = End().drawsOf(3);
  ASSERT_EQ(world.size(), 3u);
  // An equal start vertex means both draws read the same copy.
  EXPECT_EQ(world[0]->startVertex, world[1]->startVertex);
  EXPECT_NE(world[2]->startVertex, world[0]->startVertex);
}

// A draw leaves the lights, colour and parameters its view's previous mesh draw set as they are. Replayed in
// the order the layer runs them (views in ascending id, a view's draws in submission order, a uniform kept
// from one draw to the next), every draw still sees its own lights, fog, point lights, colour, opacity and
// material, in each view and in each frame.
TEST_F(MeshRecording, EveryDrawSeesItsOwnLightsWhereItsViewAlreadyHoldsThem) {
  auto mesh = bgfx_mesh::CreateMesh(kQuadIndices, 6, quad.data(), 4, bgfx_mesh::MESH_PLAIN);
  MeshPart part;
  part.indexCount = 6;
  part.materialZ = 0.5f;
  MeshState warm, cold;
  // The two states differ in light, colour and opacity, so a value left over from the other state
  // shows up in the comparison.
  warm.lighting[0][0] = 0.25f;
  cold.lighting[0][0] = -0.75f;
  warm.color[0] = 0.8f;
  cold.color[0] = 0.1f;
  warm.opacity = 0.6f;
  cold.opacity = 0.3f;
  // In view 3 the first frame runs warm, warm, cold, warm, warm, so the lights change at draws 1,
  // 3 and 4; the single draw in view 10 adds the fourth time.
  struct SDraw {
    int frame;
    bgfx::ViewId view;
    const MeshState* state;
  } draws[] = {{0, 3, &warm}, {0, 3, &warm}, {0, 10, &warm}, {0, 3, &cold},
               {0, 3, &warm}, {0, 3, &warm}, {1, 3, &warm}, {1, 10, &cold}};
  const float points[6][4] = {{1, 2, 3, 50}};
  bgfx_mesh::SetPointLights(points);
  // Runs on across the frames, so the table has to be ordered by frame.
  size_t next = 0;
  for (int frame = 0; frame < 2; ++frame) {
    Begin();
    std::vector<const SDraw*> drawn;
    for (; next < std::size(draws) && draws[next].frame == frame; ++next) {
      bgfx_mesh::DrawMesh(mesh, nullptr, Matrix4Identity(), &part, 1, *draws[next].state, draws[next].view, 0xFFFF);
      drawn.push_back(&draws[next]);
    }
    const bgfx::recording::Frame& recorded = End();
    // The expected draws in the order the layer runs them.
    std::stable_sort(drawn.begin(), drawn.end(), [](const SDraw* a, const SDraw* b) { return a->view < b->view; });
    std::vector<const bgfx::recording::Draw*> run;
    for (bgfx::ViewId view : {bgfx::ViewId(3), bgfx::ViewId(10)})
      for (const auto* d : recorded.drawsOf(view)) run.push_back(d);
    ASSERT_EQ(run.size(), drawn.size());
    // Created anew per frame, so a uniform that was only set in the previous frame fails the
    // presence check below.
    std::map<std::string, std::vector<float>> held;
    size_t logged = 0;
    for (size_t i = 0; i < run.size(); ++i) {
      // Replays the uniforms: a draw overwrites what it carries and inherits the rest from the
      // draw before it.
      for (const auto& u : run[i]->uniforms) held[u.name] = u.values;
      // Counts the draws that carried the lighting themselves instead of relying on the value
      // already held.
      logged += Uniform(*run[i], "u_meshLighting") != nullptr;
      ASSERT_TRUE(held.count("u_meshLighting") && held.count("u_meshPointLights") && held.count("u_meshFog"))
          << frame << " " << i;
      EXPECT_EQ(held["u_meshLighting"][0], drawn[i]->state->lighting[0][0]) << frame << " " << i;
      // View 10 must see its point lights zeroed, although the world view has them at 50.
      const float expectedPoint = drawn[i]->view == 10 ? 0.0f : 50.0f;
      EXPECT_EQ(held["u_meshPointLights"][3], expectedPoint) << frame << " " << i;
      ASSERT_TRUE(held.count("u_meshColor") && held.count("u_meshParameters") && held.count("u_meshMaterial") &&
                  held.count("u_meshBlocker"))
          << frame << " " << i;
      EXPECT_EQ(held["u_meshColor"][0], drawn[i]->state->color[0]) << frame << " " << i;
      EXPECT_EQ(held["u_meshParameters"][3], drawn[i]->state->opacity) << frame << " " << i;
      EXPECT_EQ(held["u_meshMaterial"][2], 0.5f) << frame << " " << i;
      EXPECT_EQ(held["u_meshBlocker"][2], 0.0f) << frame << " " << i;
    }
    // The first frame sets the lights four times for its six draws: once in view 10, and in view 3
    // where they change.
    if (frame == 0) {
      EXPECT_EQ(logged, 4u);
    }
  }
}

// Lights moved between two draws of a view reach its next draw; a frame's start sets them again in every
// view.
TEST_F(MeshRecording, PointLightsMovedBetweenDrawsReachTheNextDrawOfTheView) {
  auto mesh = bgfx_mesh::CreateMesh(kQuadIndices, 6, quad.data(), 4, bgfx_mesh::MESH_PLAIN);
  MeshPart part;
  part.indexCount = 6;
  const MeshState state;
  // The real values in the table are not negative, so -1 can mean that the lights stay as they
  // are.
  constexpr float kKeep = -1.0f;
  struct SDraw {
    int frame;
    bgfx::ViewId view;
    float movedTo;  // the fourth value of the first light, moved before the draw; kKeep: left
  } draws[] = {{0, 3, 50}, {0, 3, kKeep}, {0, 3, 60},     {0, 10, kKeep}, {0, 3, kKeep}, {0, 3, 60},
               {0, 3, 70}, {1, 3, kKeep}, {1, 10, kKeep}, {1, 3, 80},     {1, 3, kKeep}};
  // Lives outside the frame loop, so the 70 set last in the first frame is what the second frame's
  // first draw must see.
  float lights[6][4] = {};
  size_t next = 0;
  for (int frame = 0; frame < 2; ++frame) {
    Begin();
    std::vector<std::pair<bgfx::ViewId, float>> expected;  // per draw: its view and the light it must see
    for (; next < std::size(draws) && draws[next].frame == frame; ++next) {
      // The table also sets 60 again while it already is 60, so setting an unchanged value is
      // covered too.
      if (draws[next].movedTo != kKeep) {
        lights[0][3] = draws[next].movedTo;
        bgfx_mesh::SetPointLights(lights);
      }
      bgfx_mesh::DrawMesh(mesh, nullptr, Matrix4Identity(), &part, 1, state, draws[next].view, 0xFFFF);
      // The expected value is taken at the time of the draw: a later move in the same frame must
      // not reach back to it.
      expected.push_back({draws[next].view, draws[next].view == 10 ? 0.0f : lights[0][3]});
    }
    const bgfx::recording::Frame& recorded = End();
    // A stable sort by view keeps the order of submission within each view, which is the order in
    // which the draws run.
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<const bgfx::recording::Draw*> run;
    for (bgfx::ViewId view : {bgfx::ViewId(3), bgfx::ViewId(10)})
      for (const auto* d : recorded.drawsOf(view)) run.push_back(d);
    ASSERT_EQ(run.size(), expected.size());
    std::vector<float> held;
    for (size_t i = 0; i < run.size(); ++i) {
      // A draw that carries no point lights keeps those of the draw before it.
      if (const auto* u = Uniform(*run[i], "u_meshPointLights")) held = u->values;
      // Six lights of four floats. The size is 0 if the first draw of a frame did not set the
      // lights.
      ASSERT_EQ(held.size(), 24u) << frame << " " << i;
      EXPECT_EQ(held[3], expected[i].second) << frame << " " << i;
    }
  }
  const float zero[6][4] = {};
  bgfx_mesh::SetPointLights(zero);
}

// A skinned draw's transform is a pair, its world matrix and a matrix carrying its palette offset. The parts
// of one mesh share the pair; every draw still reads its own world and palette, in each view and each frame
// (the first two frames make the same single draw, so a pair kept from the first would point at matrices
// the second never wrote).
TEST_F(MeshRecording, EverySkinnedDrawReadsItsOwnWorldAndPalette) {
  if (!bgfx_skin::IsAvailable()) GTEST_SKIP() << "no palette textures on this device";
  // The vertices can be zero because the test reads the recorded transforms and not the pixels.
  const std::vector<uint8_t> vertices(4 * 40);  // four skinned vertices, all zero
  auto skinned = bgfx_mesh::CreateMesh(kQuadIndices, 6, vertices.data(), 4, bgfx_mesh::MESH_SKINNED);
  auto plain = bgfx_mesh::CreateMesh(kQuadIndices, 6, quad.data(), 4, bgfx_mesh::MESH_PLAIN);
  MeshPart parts[2];
  // Each part is one triangle, so one mesh makes two draws that must share a transform pair.
  parts[0].indexCount = 3;
  parts[1].firstIndex = 3;
  parts[1].indexCount = 3;
  const MeshState state;
  float matrices[2][16] = {};
  for (auto& m : matrices) m[0] = m[5] = m[10] = m[15] = 1.0f;
  const int32_t bones[2] = {0, 1};
  struct SDraw {
    bgfx::ViewId view;
    int palette;  // which of the frame's placements; -1: a plain mesh
    float x;      // the world's translation
  };
  // The third frame mixes views, palettes and a plain mesh, with a different x per mesh, so a
  // transform taken from the wrong draw is noticed.
  const std::vector<SDraw> frames[] = {
      {{3, 0, 1}},
      {{3, 0, 1}},
      {{3, 0, 1}, {3, 0, 7}, {10, 0, 2}, {3, 1, 3}, {3, -1, 4}, {10, 1, 5}, {3, 0, 6}}};
  for (int frame = 0; frame < 3; ++frame) {
    const std::vector<SDraw>& draws = frames[frame];
    Begin();
    // The second placement repeats the first bone of the first one; bound as not cacheable, it
    // must still get an offset of its own, or the checks below could not tell the two apart.
    const bgfx_skin::PalettePlacement placements[2] = {bgfx_skin::BindPalette(&matrices[0][0], 2, bones, 2, false),
                                                       bgfx_skin::BindPalette(&matrices[0][0], 2, bones, 1, false)};
    ASSERT_TRUE(placements[0].IsValid() && placements[1].IsValid());
    ASSERT_NE(placements[0].offset, placements[1].offset);
    for (const SDraw& d : draws) {
      Matrix4 world = Matrix4Identity();
      // m[3][0] is float 12 of the matrix. The first mesh moves from x = 1 to 11 to 21 over the
      // frames, so a transform left from an earlier frame does not match.
      world.m[3][0] = d.x + float(frame) * 10.0f;
      const bool isSkinned = d.palette >= 0;
      EXPECT_EQ(bgfx_mesh::DrawMesh(isSkinned ? skinned : plain, nullptr, world, parts, 2, state, d.view,
                                    isSkinned ? placements[d.palette].Pack() : 0xFFFF),
                2u);
    }
    const bgfx::recording::Frame& recorded = End();
    for (bgfx::ViewId view : {bgfx::ViewId(3), bgfx::ViewId(10)}) {
      const auto run = recorded.drawsOf(view);
      size_t next = 0;
      for (const SDraw& d : draws) {
        // Draws are recorded per view, so the table is walked once per view, skipping the others,
        // while next follows the recorded draws.
        if (d.view != view) continue;
        // Each of its two parts is a draw of its own.
        for (int part = 0; part < 2; ++part, ++next) {
          ASSERT_LT(next, run.size()) << frame << " view " << view;
          const auto& transform = run[next]->transform;
          // A skinned draw has two matrices, 32 floats, and a plain one has its world matrix
          // alone.
          ASSERT_EQ(transform.size(), d.palette >= 0 ? 32u : 16u)
              << frame << " view " << view << " draw " << next;
          EXPECT_EQ(transform[12], d.x + float(frame) * 10.0f)
              << frame << " view " << view << " draw " << next;
          EXPECT_EQ(transform[0], 1.0f) << frame << " view " << view << " draw " << next;
          if (d.palette < 0) continue;
          // The second matrix starts at float 16 and holds the palette offset there, in bones; the
          // check below expects its other 15 floats to be 0.
          EXPECT_EQ(transform[16], float(placements[d.palette].offset))
              << frame << " view " << view << " draw " << next;
          EXPECT_TRUE(std::all_of(transform.begin() + 17, transform.end(), [](float v) { return v == 0.0f; }))
              << frame << " view " << view << " draw " << next;
        }
      }
      // Catches draws beyond the ones the table asks for.
      EXPECT_EQ(next, run.size()) << frame << " view " << view;
    }
  }
}

TEST(MeshState, OpacityLightingAndColourBytes) {
  MeshState state;
  bgfx_mesh::SetOpacity(&state, 0.5f);
  EXPECT_EQ(state.blend, BGFX_STATE_BLEND_ALPHA);
  // Opacity goes through a byte on its way: 0.5 becomes 128 and comes back as 128/255.
  EXPECT_FLOAT_EQ(state.opacity, 128.0f / 255.0f);
  MeshState untouched;
  // Full opacity leaves the state as it was: no blending, and the default of -1.
  bgfx_mesh::SetOpacity(&untouched, 1.0f);
  EXPECT_EQ(untouched.blend, 0u);
  EXPECT_EQ(untouched.opacity, -1.0f);
  // Opacity below 0 is clamped to 0.
  bgfx_mesh::SetOpacity(&state, -0.5f);
  EXPECT_EQ(state.opacity, 0.0f);
  // Values outside 0 to 1 are clamped, not a number gives 0, and 0.5 rounds up from 127.5 to 128.
  for (auto [value, want] : {std::pair{-1.0f, 0}, {std::nanf(""), 0}, {0.5f, 128}, {1.5f, 255}})
    EXPECT_EQ(bgfx_mesh::ColorToByte(value), want) << value;

  SLightRecord light{};
  light.type = 3;
  light.direction = {0, 0, -1};
  light.diffuse = {0.8f, 0.6f, 0.4f, 1};
  light.specular = {0.1f, 0.1f, 0.1f, 1};
  bgfx_mesh::SetBackgroundLighting(light);
  bgfx_mesh::SetCharacterLighting(light);
  bgfx_mesh::Material material;
  material.diffuse[0] = 0.5f;
  material.emissive[1] = 0.25f;
  bgfx_mesh::SetMaterial(material);
  const MeshState out = bgfx_mesh::BuildLightingUniforms(true);
  // Row 0 holds the direction towards the light, so (0, 0, -1) comes out with z = 1.
  EXPECT_FLOAT_EQ(out.lighting[0][2], 1.0f);
  EXPECT_FLOAT_EQ(out.lighting[1][0], 0.6f);
  // The material's emissive green of 0.25 is added on top of 0.6; red has no emissive part and
  // stays at 0.6.
  EXPECT_FLOAT_EQ(out.lighting[1][1], 0.85f);
  // The light's red of 0.8 times the material's diffuse red of 0.5.
  EXPECT_FLOAT_EQ(out.lighting[2][0], 0.4f);
  EXPECT_FLOAT_EQ(out.lighting[3][0], 0.5f);
  EXPECT_FLOAT_EQ(out.lighting[5][1], 0.6f);
  const MeshState noCharacter = bgfx_mesh::BuildLightingUniforms(false);
  EXPECT_FLOAT_EQ(noCharacter.lighting[4][2], 1.0f);  // the default second light stays
  // The two lights and the material are module state, so default values are put back for later
  // tests.
  bgfx_mesh::SetBackgroundLighting(SLightRecord{});
  bgfx_mesh::SetCharacterLighting(SLightRecord{});
  bgfx_mesh::SetMaterial(bgfx_mesh::Material{});
}

}  // namespace
