// Terrain and dynamic shadows on the OpenGL back end: level-of-detail seams without cracks, base, masked
// and overlay layers, and a caster's shadow with the 3 x 3 filter and the edge fade against the CPU model of
// the shadow map.
#include <gtest/gtest.h>

#include <cmath>

#include "render/modules/MeshModule.h"
#include "render/modules/SceneModule.h"
#include "render/modules/ShadowModule.h"
#include "render/modules/TerrainModule.h"
#include "render/modules/tests/ModuleTestSupport.h"
#include "render/shaders/WorldShaderReference.h"

namespace {

using namespace quorvan;
using module_test::PixelTest;
namespace ref = world_reference;

bgfx::TextureHandle Solid(float r, float g, float b) {
  const uint8_t rgba[4] = {uint8_t(r * 255 + 0.5f), uint8_t(g * 255 + 0.5f), uint8_t(b * 255 + 0.5f), 255};
  return bgfx::createTexture2D(1, 1, false, 1, bgfx::TextureFormat::RGBA8, 0, bgfx::copy(rgba, 4));
}

// Row-vector projection: clip x = (x + lean * z) * sx + ox, clip y = y * sy + oy, depth = 0.5 - z / 100.
Matrix4 Projection(float sx, float ox, float sy, float oy, float lean) {
  Matrix4 p{};
  p.m[0][0] = sx;
  p.m[1][1] = sy;
  p.m[2][0] = lean * sx;
  p.m[2][2] = -0.01f;
  p.m[3][0] = ox;
  p.m[3][1] = oy;
  p.m[3][2] = 0.5f;
  p.m[3][3] = 1.0f;
  return p;
}

std::vector<bgfx_terrain::Vertex> PatchVertices(float x0, float weight, bool hilly) {
  std::vector<bgfx_terrain::Vertex> v;
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 17; ++x) {
      const int gx = int(x0) + x;
      const float z = hilly ? float(((gx * 7 + y * 13) % 3) * 2) : 0.0f;
      v.push_back({x0 + x, float(y), z, weight, 0, 0, 1});
    }
  return v;
}

class TerrainPixels : public PixelTest {};

TEST_F(TerrainPixels, PatchesAtDifferentLevelsMeetWithoutCracks) {
  const auto white = Solid(1, 1, 1);
  const float diffuse[4] = {1, 1, 0, 0}, mask[4] = {};
  for (uint8_t level : {uint8_t(0), uint8_t(1), uint8_t(2)}) {
    auto left = PatchVertices(0, 0, true), right = PatchVertices(16, 0, true);
    auto a = bgfx_terrain::CreatePatch(left.data(), 289), b = bgfx_terrain::CreatePatch(right.data(), 289);
    Begin();
    // Leaning view: heights move vertices sideways on screen, so a seam between levels would open.
    bgfx_terrain::SetFog(Matrix4Identity(), Projection(2.0f / 34, -1, 2.0f / 16, -1, 0.5f), 0xFF000000, 0, 0, 0);
    ASSERT_TRUE(bgfx_terrain::DrawPatch(a, 17, 17, white, nullptr, diffuse, mask, {}, false, {}, 0));
    ASSERT_TRUE(bgfx_terrain::DrawPatch(b, 17, 17, white, nullptr, diffuse, mask, {}, false, {}, level));
    const auto pixels = End();
    int gaps = 0;
    // Columns around the seam at x = 16, rows inside the surface.
    for (int row = 2; row < 62; ++row)
      for (int col = 24; col < 40; ++col)
        if (At(pixels, col, row).r < 128) ++gaps;
    EXPECT_EQ(gaps, 0) << "level " << int(level);
  }
  bgfx::destroy(white);
}

TEST_F(TerrainPixels, BaseMaskedAndOverlayLayersWithTheBakedShadow) {
  const ref::Color base{0.8f, 0.6f, 0.2f, 1}, layer{0.1f, 0.3f, 0.9f, 1}, baked{0.5f, 0.5f, 0.5f, 1};
  const auto baseTexture = Solid(base.r, base.g, base.b), layerTexture = Solid(layer.r, layer.g, layer.b),
             bakedTexture = Solid(baked.r, baked.g, baked.b);
  const uint8_t maskPixel = 128, overlayPixel = 200;
  auto mask = bgfx_terrain::CreateMask(&maskPixel, 1, 1);
  auto overlay = bgfx_terrain::CreateMask(&overlayPixel, 1, 1);
  const float weight = 0.5f;
  auto vertices = PatchVertices(0, weight, false);
  auto patch = bgfx_terrain::CreatePatch(vertices.data(), 289);
  const float diffuse[4] = {0.1f, 0.1f, 0, 0}, maskVector[4] = {0.1f, 0.1f, 0, 0};
  bgfx_terrain::ShadowInput shadow;
  shadow.texture = bakedTexture;
  shadow.vector[0] = shadow.vector[1] = 0.1f;
  for (bool withOverlay : {false, true}) {
    Begin();
    bgfx_terrain::SetFog(Matrix4Identity(), Projection(2.0f / 16, -1, 2.0f / 16, -1, 0), 0xFF000000, 0, 0, 0);
    ASSERT_TRUE(bgfx_terrain::DrawPatch(patch, 17, 17, baseTexture, nullptr, diffuse, maskVector, shadow, false,
                                        {}, 0));
    ASSERT_TRUE(bgfx_terrain::DrawPatch(patch, 17, 17, layerTexture, mask, diffuse, maskVector, shadow, true, {},
                                        0));
    if (withOverlay) {
      ASSERT_TRUE(bgfx_terrain::DrawPatchLayer(patch, 17, 17, overlay, maskVector, 0.5f, 0));
    }
    const auto pixels = End();
    // Baked shadow: 1 + weight x (texel - 1); masked layer blended by the mask; overlay white over it.
    const float sh = 1 + weight * (baked.r - 1), a = maskPixel / 255.0f, o = overlayPixel / 255.0f * 0.5f;
    float want[3] = {(base.r * (1 - a) + layer.r * a) * sh, (base.g * (1 - a) + layer.g * a) * sh,
                     (base.b * (1 - a) + layer.b * a) * sh};
    if (withOverlay)
      for (float& c : want) c = c * (1 - o) + o;
    ExpectNear(At(pixels, 32, 32), want[0], want[1], want[2], 3, withOverlay ? "with overlay" : "layers");
  }
  for (auto t : {baseTexture, layerTexture, bakedTexture}) bgfx::destroy(t);
}

// ---- dynamic shadow ----------------------------------------------------------------------------------------

class ShadowPixels : public PixelTest {
 protected:
  static constexpr uint16_t kMap = 200;
  static constexpr float kStrength = 0.6f;

  // Ground quad over [-10, 10]^2 at z = 0, caster quad over [-2, 2]^2 at z = 5; the light looks straight
  // down through the same orthographic projection the camera uses.
  std::vector<uint8_t> Render(float centreX, float radius, float third) {
    struct V {
      float x, y, z, nx, ny, nz, u, v;
    };
    const V ground[4] = {{-10, -10, 0, 0, 0, 1, 0, 0}, {10, -10, 0, 0, 0, 1, 0, 0}, {-10, 10, 0, 0, 0, 1, 0, 0},
                         {10, 10, 0, 0, 0, 1, 0, 0}};
    const V caster[4] = {{-2, -2, 5, 0, 0, 1, 0, 0}, {2, -2, 5, 0, 0, 1, 0, 0}, {-2, 2, 5, 0, 0, 1, 0, 0},
                         {2, 2, 5, 0, 0, 1, 0, 0}};
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    auto groundMesh = bgfx_mesh::CreateMesh(indices, 6, ground, 4, bgfx_mesh::MESH_PLAIN);
    auto casterMesh = bgfx_mesh::CreateMesh(indices, 6, caster, 4, bgfx_mesh::MESH_PLAIN);
    const auto white = Solid(1, 1, 1);
    bgfx_mesh::MeshState state;
    state.cullClockwise = false;
    const float light[6][4] = {{0, 0, 1, 0}, {1, 1, 1, 0}, {}, {1, 1, 1, 0}, {0, 0, 1, 0}, {}};
    std::memcpy(state.lighting, light, sizeof(light));
    bgfx_mesh::MeshPart part;
    part.indexCount = 6;
    part.diffuse = white;
    const Matrix4 projection = Projection(0.1f, 0, 0.1f, 0, 0);
    EXPECT_EQ(bgfx_shadow::EnsureShadowMap(kMap), kMap);
    Begin();
    bgfx_terrain::SetFog(Matrix4Identity(), projection, 0xFF000000, 0, 0, 0);
    bgfx_shadow::BeginShadowPass(Matrix4Identity(), projection, centreX, 0, radius, 15000, 1, third);
    bgfx_shadow::SetParameters(0, kStrength, -1000000);
    bgfx_mesh::DrawMesh(casterMesh, nullptr, Matrix4Identity(), &part, 1, state, 3, 0xFFFF);
    bgfx_shadow::EnableReceive();
    bgfx_mesh::DrawMesh(groundMesh, nullptr, Matrix4Identity(), &part, 1, state, 3, 0xFFFF);
    auto pixels = End();
    bgfx::destroy(white);
    return pixels;
  }

  // The light factor the CPU model of the map gives for the ground under a screen pixel.
  static float Reference(int px, int py, float centreX, float radius, float third) {
    const float x = ((px + 0.5f) / kSize * 2 - 1) * 10, y = (1 - (py + 0.5f) / kSize * 2) * 10;
    const float rho = std::hypot(x - centreX, y) / radius;
    if (rho >= 1) return 1;
    const float u = x / 10 * 0.5f + 0.5f, v = -y / 10 * 0.5f + 0.5f, o = 1.0f / kMap;
    if (std::min(u, v) < o || std::max(u, v) > 1 - o) return 1;
    float s[3][3];
    for (int j = -1; j <= 1; ++j)
      for (int i = -1; i <= 1; ++i) {
        // A texel is covered when its centre lies inside the caster's [-2, 2] square.
        const float tx = (std::floor((u + i * o) * kMap) + 0.5f) / kMap, ty = (std::floor((v + j * o) * kMap) + 0.5f) / kMap;
        const bool covered = std::fabs((tx - 0.5f) * 20) < 2 && std::fabs((ty - 0.5f) * 20) < 2;
        s[j + 1][i + 1] = covered ? std::round(kStrength * 255) / 255 : 0;
      }
    return 1 - ref::ShadowFilter(s, third) * ref::ShadowFade(rho);
  }

  void ExpectRow(const std::vector<uint8_t>& pixels, int row, float centreX, float radius, float third) {
    for (int col = 0; col < kSize; ++col) {
      const float want = Reference(col, row, centreX, radius, third);
      EXPECT_NEAR(At(pixels, col, row).r, want * 255, 4) << "column " << col << " row " << row;
    }
  }
};

TEST_F(ShadowPixels, CasterShadowFallsWhereTheMapSaysWithTheFilter) {
  const auto pixels = Render(0, 100, 1.0f);
  EXPECT_NEAR(At(pixels, 32, 32).r, (1 - std::round(kStrength * 255) / 255) * 255, 3) << "under the caster";
  EXPECT_NEAR(At(pixels, 56, 8).r, 255, 2) << "open ground";
  for (int row : {25, 32, 38}) ExpectRow(pixels, row, 0, 100, 1.0f);
}

TEST_F(ShadowPixels, ShadowFadesTowardsTheEdgeOfItsRegion) {
  // The shadow centre 18.5 units left of the ground under the middle pixel, radius 20: that pixel lies at
  // 92.5 % of the radius.
  const float centreX = (32.5f / kSize * 2 - 1) * 10 - 18.5f;
  const auto pixels = Render(centreX, 20, 0.0f);
  EXPECT_NEAR(At(pixels, 32, 32).r, (1 - 0.5f * std::round(kStrength * 255) / 255) * 255, 4) << "half faded";
  for (int row : {30, 33}) ExpectRow(pixels, row, centreX, 20, 0.0f);
}

}  // namespace
