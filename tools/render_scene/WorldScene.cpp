/*
 * Builds a small world entirely from formulas and draws it with the render modules. Create fills
 * the GPU resources and poses the column both as bone matrices and as ready vertices; DrawWorld
 * then picks whichever of the two the renderer can use. Height is the one source for the ground,
 * so terrain, boxes and column agree about where it lies. DrawWorld also stores the camera
 * matrices that DrawDebug needs, so it has to run first. Destroy releases what Create made, even
 * when Create failed partway.
 */
#include "tools/render_scene/WorldScene.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/Screen.h"
#include "render/modules/ShadowModule.h"
#include "render/modules/SkinModule.h"

namespace {

using namespace quorvan;

// Vertices along a patch side, so 16 cells of 4 units: a patch spans 64 units and two of them
// cover the map's 128.
constexpr int kPatchSide = 17;
constexpr float kSpacing = 4.0f;
constexpr float kWaterLevel = -2.2f;

// Mixes the bits so that neighbouring inputs give unrelated results. It depends on nothing but its
// input, which makes the textures the same on every run and lets pictures be compared.
uint32_t Hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  return x ^ (x >> 16);
}

// A noisy RGBA8 texture around a base colour.
bgfx::TextureHandle NoiseTexture(uint16_t size, uint8_t r, uint8_t g, uint8_t b, int spread, uint32_t seed) {
  std::vector<uint8_t> rgba(size_t(size) * size * 4);
  for (uint32_t i = 0; i < uint32_t(size) * size; ++i) {
    // One offset serves all three channels, so the noise changes brightness more than hue. With a
    // spread of 22 the remainder is 0..44 and n is -22..22, taking a red of 70 to 48..92.
    const int n = int(Hash(i * 2654435761U + seed) % uint32_t(2 * spread + 1)) - spread;
    const uint8_t base[3] = {r, g, b};
    for (int c = 0; c < 3; ++c) rgba[i * 4 + c] = uint8_t(std::clamp(int(base[c]) + n, 0, 255));
    rgba[i * 4 + 3] = 255;
  }
  // bgfx::copy takes its own copy of the pixels, so the local vector may go when the function
  // returns.
  return bgfx::createTexture2D(size, size, false, 1, bgfx::TextureFormat::RGBA8, 0,
                               bgfx::copy(rgba.data(), uint32_t(rgba.size())));
}

// Soft white blobs, premultiplied, for the cloud layer.
bgfx::TextureHandle CloudTexture() {
  constexpr int w = 64, h = 32;
  std::vector<uint8_t> rgba(w * h * 4);
  const float blobs[][3] = {{12, 12, 7}, {22, 10, 6}, {40, 16, 8}, {52, 12, 6}, {30, 22, 5}};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float a = 0;
      for (const auto& b : blobs) {
        // Stretching y by 1.6 flattens the blobs: one of radius 7 reaches 7 texels sideways but
        // only about 4.4 up and down.
        const float d = std::hypot(x - b[0], (y - b[1]) * 1.6f) / b[2];
        // The strongest blob wins instead of the sum, so overlaps stay within 0..1.
        a = std::max(a, std::clamp(1.0f - d, 0.0f, 1.0f));
      }
      uint8_t* p = &rgba[(y * w + x) * 4];
      // The colour already carries the alpha: a cover of 0.5 gives 117 with alpha 127. Full cover
      // stops at 235, a little short of white.
      p[0] = p[1] = p[2] = uint8_t(a * 235);
      p[3] = uint8_t(a * 255);
    }
  return bgfx::createTexture2D(w, h, false, 1, bgfx::TextureFormat::RGBA8, 0,
                               bgfx::copy(rgba.data(), uint32_t(rgba.size())));
}

// The vertex layout of MESH_PLAIN, also copied byte for byte into m_columnCpu. Fields must keep
// their order and stay free of padding.
struct MeshVertex {
  float x, y, z, nx, ny, nz, u, v;
};

// The vertex layout of MESH_SKINNED. Weights are bytes that add up to 255, and each goes with the
// bone at the same place in index.
struct SkinnedVertex {
  float x, y, z;
  uint8_t weight[4];
  uint8_t index[4];
  float nx, ny, nz, u, v;
};

// A unit box from (-0.5, -0.5, 0) to (0.5, 0.5, 1).
void BoxMesh(std::vector<MeshVertex>& v, std::vector<uint16_t>& idx) {
  // Normal and two axes across each face.
  const float faces[6][3][3] = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
                                {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
                                {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}};
  // In this order the corners run anticlockwise seen from outside, because on each face the first
  // axis crossed with the second gives the normal. Swapping a face's axes would turn its triangles
  // inside out.
  const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  for (const auto& f : faces) {
    // Every face gets four vertices of its own, since a shared corner could not hold three
    // different normals: 24 vertices and 36 indices in all.
    const uint16_t base = uint16_t(v.size());
    for (const auto& c : corners) {
      float p[3];
      // For the +x face, corner (-1, -1) gives (0.5, -0.5, -0.5); the 0.5 added to z below lifts
      // it to height 0, so the box stands on its origin.
      for (int k = 0; k < 3; ++k) p[k] = 0.5f * (f[0][k] + c[0] * f[1][k] + c[1] * f[2][k]);
      v.push_back({p[0], p[1], p[2] + 0.5f, f[0][0], f[0][1], f[0][2], (c[0] + 1) * 0.5f, (c[1] + 1) * 0.5f});
    }
    for (uint16_t i : {0, 1, 2, 0, 2, 3}) idx.push_back(uint16_t(base + i));
  }
}

// Scales, then turns about z, then moves. Points are row vectors multiplied from the left, which
// is why the translation sits in the last row.
Matrix4 Placement(float x, float y, float z, float sx, float sy, float sz, float yaw) {
  Matrix4 m{};
  const float c = std::cos(yaw), s = std::sin(yaw);
  m.m[0][0] = c * sx, m.m[0][1] = s * sx;
  m.m[1][0] = -s * sy, m.m[1][1] = c * sy;
  m.m[2][2] = sz;
  m.m[3][0] = x, m.m[3][1] = y, m.m[3][2] = z, m.m[3][3] = 1;
  return m;
}

// Right-handed, looking down negative z, with depth 0..1: a point at z = -nearZ comes out at 0 and
// one at -farZ at 1 after the division by w, which is -z.
Matrix4 Perspective(float fovY, float aspect, float nearZ, float farZ) {
  const float h = 1.0f / std::tan(fovY * 0.5f), w = h / aspect;
  Matrix4 p{};
  p.m[0][0] = w;
  p.m[1][1] = h;
  p.m[2][2] = farZ / (nearZ - farZ);
  p.m[2][3] = -1.0f;
  p.m[3][2] = nearZ * farZ / (nearZ - farZ);
  return p;
}

// Points from the ground towards the sun.
const Vector3 kSun = Vector3Normalize({0.45f, -0.55f, 0.7f});

}  // namespace

// Uses no state, so it works before Create. The result stays within -5.5..4.5, and the ground dips
// under the water where it falls below kWaterLevel.
float CWorldScene::Height(float x, float y) const {
  return 3.0f * std::sin(x / 13.0f) * std::cos(y / 17.0f) + 2.0f * std::sin((x + y) / 23.0f) - 0.5f;
}

bool CWorldScene::Create() {
  // Terrain: two by two patches over -64..64.
  for (int py = 0; py < 2; ++py)
    for (int px = 0; px < 2; ++px) {
      std::vector<bgfx_terrain::Vertex> vertices;
      for (int j = 0; j < kPatchSide; ++j)
        for (int i = 0; i < kPatchSide; ++i) {
          // Patches overlap by one row of vertices: i = 16 of the first and i = 0 of the second
          // both land on x = 0, which leaves no gap.
          const float x = -64.0f + (px * 16 + i) * kSpacing, y = -64.0f + (py * 16 + j) * kSpacing;
          // Slopes are measured across 2 units, hence the 2 in the normal's z. Height also answers
          // outside the map, so edge vertices need no special case and both sides of a seam get
          // the same normal.
          const float dx = Height(x + 1, y) - Height(x - 1, y), dy = Height(x, y + 1) - Height(x, y - 1);
          const Vector3 n = Vector3Normalize({-dx, -dy, 2.0f});
          vertices.push_back({x, y, Height(x, y), 1.0f, n.x, n.y, n.z});
        }
      m_patches.push_back(bgfx_terrain::CreatePatch(vertices.data(), uint32_t(vertices.size())));
    }
  // A winding path across the map.
  std::vector<uint8_t> mask(64 * 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      // Distance along y from a sine curve around row 30. The mask is full up to 3 texels away and
      // gone at 5; at 4 it is half, 127.
      const float d = std::fabs(y - 30.0f - 9.0f * std::sin(x / 9.0f));
      mask[y * 64 + x] = uint8_t(std::clamp(1.0f - (d - 3.0f) / 2.0f, 0.0f, 1.0f) * 255);
    }
  m_pathMask = bgfx_terrain::CreateMask(mask.data(), 64, 64);
  m_grass = NoiseTexture(32, 70, 118, 48, 22, 1);
  m_dirt = NoiseTexture(32, 128, 100, 66, 18, 2);
  m_waterTexture = NoiseTexture(16, 40, 90, 140, 14, 3);
  m_crate = NoiseTexture(16, 150, 110, 60, 25, 4);
  m_stone = NoiseTexture(16, 150, 150, 155, 20, 5);
  m_clouds = CloudTexture();

  // One flat rectangle over the whole map, as two triangles sharing a diagonal.
  const bgfx_scene::WaterVertex water[6] = {{-64, -64, kWaterLevel, 0xB0FFFFFF}, {64, -64, kWaterLevel, 0xB0FFFFFF},
                                            {-64, 64, kWaterLevel, 0xB0FFFFFF},  {-64, 64, kWaterLevel, 0xB0FFFFFF},
                                            {64, -64, kWaterLevel, 0xB0FFFFFF},  {64, 64, kWaterLevel, 0xB0FFFFFF}};
  m_water = bgfx_scene::CreateWaterPatch(water, 6);

  std::vector<MeshVertex> box;
  std::vector<uint16_t> boxIndices;
  BoxMesh(box, boxIndices);
  m_box = bgfx_mesh::CreateMesh(boxIndices.data(), uint32_t(boxIndices.size()), box.data(), uint32_t(box.size()),
                                bgfx_mesh::MESH_PLAIN);

  // A column of 6 rings of 8, bending at mid height: bone 0 holds the base, bone 1 the top.
  std::vector<SkinnedVertex> column;
  std::vector<uint16_t> columnIndices;
  constexpr int kRings = 6, kSides = 8;
  for (int r = 0; r < kRings; ++r)
    for (int s = 0; s < kSides; ++s) {
      const float a = float(s) * 6.2831853f / kSides, z = float(r) * 2.4f;
      // Bone 1 takes over between heights 4 and 8. The rings at 4.8 and 7.2 get weights of 0.2 and
      // 0.8, stored as 51 and 204.
      const float w1 = std::clamp((z - 4.0f) / 4.0f, 0.0f, 1.0f);
      const uint8_t b1 = uint8_t(w1 * 255.0f + 0.5f);
      // Bone 0 gets the remainder instead of its own rounding, so the two weights always add up to
      // 255.
      column.push_back({1.2f * std::cos(a), 1.2f * std::sin(a), z, {uint8_t(255 - b1), b1, 0, 0}, {0, 1, 0, 0},
                        std::cos(a), std::sin(a), 0, float(s) / kSides, z / 12.0f});
    }
  for (int r = 0; r + 1 < kRings; ++r)
    for (int s = 0; s < kSides; ++s) {
      // The modulo closes the tube: side 7 joins back to side 0. The triangles face outwards,
      // wound like those of the box.
      const uint16_t a = uint16_t(r * kSides + s), b = uint16_t(r * kSides + (s + 1) % kSides);
      for (uint16_t i : {a, b, uint16_t(a + kSides), uint16_t(a + kSides), b, uint16_t(b + kSides)})
        columnIndices.push_back(i);
    }
  m_column = bgfx_mesh::CreateMesh(columnIndices.data(), uint32_t(columnIndices.size()), column.data(),
                                   uint32_t(column.size()), bgfx_mesh::MESH_SKINNED);
  // Bone 0 stays; bone 1 leans 30 degrees about x around the pivot at height 5.
  const float c = std::cos(0.52f), s = std::sin(0.52f);
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // The last row keeps the pivot in place: (0, 0, 5) maps to y = -5s + 5s = 0 and z = 5c + 5 - 5c
  // = 5. The top's centre, at height 12, moves about 3.5 towards negative y.
  const float lean[16] = {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 5.0f * s, 5.0f - 5.0f * c, 1};
  std::memcpy(m_bones[0], identity, sizeof(identity));
  std::memcpy(m_bones[1], lean, sizeof(lean));
  // The same pose on the CPU, for renderers without palettes.
  for (const SkinnedVertex& v : column) {
    MeshVertex out{0, 0, 0, 0, 0, 0, v.u, v.v};
    // Only the first two influences are summed, as the column leaves the other two at weight 0.
    // Normals skip the matrix's translation row.
    for (int k = 0; k < 2; ++k) {
      const float* m = m_bones[v.index[k]];
      const float w = v.weight[k] / 255.0f;
      out.x += w * (v.x * m[0] + v.y * m[4] + v.z * m[8] + m[12]);
      out.y += w * (v.x * m[1] + v.y * m[5] + v.z * m[9] + m[13]);
      out.z += w * (v.x * m[2] + v.y * m[6] + v.z * m[10] + m[14]);
      out.nx += w * (v.nx * m[0] + v.ny * m[4] + v.nz * m[8]);
      out.ny += w * (v.nx * m[1] + v.ny * m[5] + v.nz * m[9]);
      out.nz += w * (v.nx * m[2] + v.ny * m[6] + v.nz * m[10]);
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(&out);
    m_columnCpu.insert(m_columnCpu.end(), bytes, bytes + sizeof(out));
  }

  SLightRecord sun{};
  sun.type = 3;
  // Negated because a light record holds the way the light travels, while the terrain's SetLight
  // is given kSun as it is.
  sun.direction = {-kSun.x, -kSun.y, -kSun.z};
  sun.diffuse = {1.5f, 1.45f, 1.35f, 1};
  sun.specular = {0.05f, 0.05f, 0.08f, 1};
  bgfx_mesh::SetBackgroundLighting(sun);

  // Everything is attempted before the verdict. After a false result, whatever was made stays
  // until Destroy.
  bool ok = m_water && m_box && m_column && m_pathMask;
  for (const auto& patch : m_patches) ok = ok && patch;
  for (bgfx::TextureHandle t : {m_grass, m_dirt, m_waterTexture, m_crate, m_stone, m_clouds})
    ok = ok && bgfx::isValid(t);
  return ok;
}

void CWorldScene::DrawWorld(uint32_t width, uint32_t height, const SOptions& options) {
  const Vector3 eye{kEye[0], kEye[1], kEye[2]}, target{kTarget[0], kTarget[1], kTarget[2]};
  // The second argument points backwards, from target to eye, which puts the visible world at
  // negative z as Perspective expects. Both matrices are kept for DrawDebug.
  m_view = MatrixLookTo(eye, eye - target, {0, 0, 1});
  m_projection = Perspective(kFieldOfView, float(width) / float(height), kNear, kFar);
  bgfx_terrain::SetFog(m_view, m_projection, 0xFFB4C8DC, 90.0f, 260.0f, 0.0f);
  const float light[3] = {kSun.x, kSun.y, kSun.z}, eyePosition[3] = {eye.x, eye.y, eye.z};
  bgfx_terrain::SetLight(light, eyePosition);
  // The sky and clouds are drawn in clip space.
  bgfx_scene::SetViewTransform(1, Matrix4Identity(), Matrix4Identity());
  bgfx_scene::SetViewTransform(2, Matrix4Identity(), Matrix4Identity());

  // Indexed in the order Create pushed the patches: the first two cover y from -64 to 0, on the
  // camera's side.
  const uint8_t levels[4] = {0, 0, 1, 2};  // farther patches coarser
  // Sunk half a unit so the flat bottoms do not hover where the ground slopes away.
  const Matrix4 boxes[3] = {Placement(-14, -22, Height(-14, -22) - 0.5f, 7, 7, 7, 0.4f),
                            Placement(10, -6, Height(10, -6) - 0.5f, 5, 9, 12, -0.3f),
                            Placement(-30, 6, Height(-30, 6) - 0.5f, 10, 6, 5, 0.9f)};
  const Matrix4 column = Placement(6, -30, Height(6, -30) - 0.3f, 2, 2, 1.6f, 0.0f);
  bgfx_mesh::MeshState state = bgfx_mesh::BuildLightingUniforms(false);
  state.cullClockwise = false;
  bgfx_mesh::MeshPart boxPart;
  boxPart.indexCount = m_box->indexCount;
  boxPart.diffuse = m_crate;
  bgfx_mesh::MeshPart columnPart;
  columnPart.indexCount = m_column->indexCount;
  columnPart.diffuse = m_stone;
  const int32_t boneList[2] = {0, 1};

  // Shadow pass: terrain hides what lies under it, the boxes and the column cast.
  if (options.shadows && bgfx_shadow::EnsureShadowMap(1024) != 0) {
    // The light's view is a square 180 units wide around the map's centre. Depth runs from 0 at
    // the light's eye to 1 at 15000 units, so the centre, 1000 away, lies near 0.07.
    const float radius = 90.0f, depthRange = 15000.0f;
    const Vector3 lightEye = kSun * 1000.0f;
    Matrix4 ortho{};
    ortho.m[0][0] = ortho.m[1][1] = 1.0f / radius;
    ortho.m[2][2] = -1.0f / depthRange;
    ortho.m[3][3] = 1.0f;
    bgfx_shadow::BeginShadowPass(MatrixLookTo(lightEye, kSun, {0, 0, 1}), ortho, 0, 0, radius, depthRange, 1.0f,
                                 1.0f);
    bgfx_shadow::SetParameters(0, 0.0f, -1000000.0f);
    for (const auto& patch : m_patches) bgfx_terrain::DrawPatchShadow(patch, kPatchSide, kPatchSide);
    bgfx_shadow::SetParameters(0, 0.55f, -1000000.0f);
    for (const Matrix4& world : boxes) bgfx_mesh::DrawMesh(m_box, nullptr, world, &boxPart, 1, state, 3, 0xFFFF);
    bgfx_shadow::SetParameters(1, 0.5f, Height(6, -30) - 1.0f);
    // Needs both palettes and the skinned shadow program; otherwise the vertices posed in Create
    // are passed instead. 0xFFFF goes wherever no palette is bound.
    if (bgfx_skin::IsAvailable() && bgfx_mesh::IsSkinnedShadowAvailable()) {
      const auto placement = bgfx_skin::BindPalette(&m_bones[0][0], 2, boneList, 2, true);
      bgfx_mesh::DrawMesh(m_column, nullptr, column, &columnPart, 1, state, 3, placement.Pack());
    } else {
      bgfx_mesh::DrawMesh(m_column, m_columnCpu.data(), column, &columnPart, 1, state, 3, 0xFFFF);
    }
    // Comes after the last caster and ahead of the terrain and meshes that are drawn lit.
    bgfx_shadow::EnableReceive();
  }

  // Sky gradient and a cloud band.
  const bgfx_scene::SurfaceVertex sky[4] = {{-1, -1, 0.5f, 0xFFD2E2F2, 0, 1, 0, 1},
                                            {-1, 1, 0.5f, 0xFF5A8CD0, 0, 0, 0, 0},
                                            {1, -1, 0.5f, 0xFFD2E2F2, 1, 1, 1, 1},
                                            {1, 1, 0.5f, 0xFF5A8CD0, 1, 0, 1, 0}};
  // No texture here: the gradient comes from the corner colours alone.
  bgfx_scene::DrawSkyQuad(sky, Matrix4Identity(), BGFX_INVALID_HANDLE);
  const bgfx_scene::SurfaceVertex clouds[4] = {{-1, 0.35f, 0.5f, 0xFF000000, 0, 1, 0, 1},
                                               {-1, 1, 0.5f, 0xFF000000, 0, 0, 0, 0},
                                               {1, 0.35f, 0.5f, 0xFF000000, 2, 1, 2, 1},
                                               {1, 1, 0.5f, 0xFF000000, 2, 0, 2, 0}};
  bgfx_scene::DrawCloudQuad(clouds, Matrix4Identity(), m_clouds);

  // Terrain: grass, then the path through its mask.
  const float tiling[4] = {1.0f / 16, 1.0f / 16, 0, 0}, maskMap[4] = {1.0f / 128, 1.0f / 128, 0.5f, 0.5f};
  const bgfx_terrain::DetailInput detail;
  for (size_t i = 0; i < m_patches.size(); ++i) {
    bgfx_terrain::DrawPatch(m_patches[i], kPatchSide, kPatchSide, m_grass, nullptr, tiling, maskMap, {}, false,
                            detail, levels[i]);
    // Has to use the same level as the grass layer, so that both lie on exactly the same surface.
    bgfx_terrain::DrawPatch(m_patches[i], kPatchSide, kPatchSide, m_dirt, m_pathMask, tiling, maskMap, {}, true,
                            detail, levels[i]);
  }
  for (const Matrix4& world : boxes) bgfx_mesh::DrawMesh(m_box, nullptr, world, &boxPart, 1, state, 3, 0xFFFF);
  // This test is looser than the one in the shadow pass, so the column may be lit from the palette
  // while its shadow came from m_columnCpu. Both hold the same pose, made from m_bones.
  if (bgfx_skin::IsAvailable()) {
    const auto placement = bgfx_skin::BindPalette(&m_bones[0][0], 2, boneList, 2, true);
    bgfx_mesh::DrawMesh(m_column, nullptr, column, &columnPart, 1, state, 3, placement.Pack());
  } else {
    bgfx_mesh::DrawMesh(m_column, m_columnCpu.data(), column, &columnPart, 1, state, 3, 0xFFFF);
  }
  // Goes last, over the ground and meshes already in the picture.
  bgfx_scene::DrawWater(m_water, m_waterTexture, 1.0f / 8, 0.0f);
}

void CWorldScene::DrawDebug() const {
  // Repeats the column's place from DrawWorld, so the two must change together. The box is sized
  // for the column before it leans: radius 2.4 and height 19.2 after scaling.
  const float base = Height(6, -30) - 0.3f;
  const float x1 = 3.0f, y1 = -33.0f, x2 = 9.0f, y2 = -27.0f;
  // One unbroken strip: four edges round the bottom, one upright, four round the top. The other
  // three uprights are not drawn.
  const bgfx_scene::SurfaceVertex edges[10] = {
      {x1, y1, base, 0xFFFFE040, 0, 0, 0, 0},        {x2, y1, base, 0xFFFFE040, 0, 0, 0, 0},
      {x2, y2, base, 0xFFFFE040, 0, 0, 0, 0},        {x1, y2, base, 0xFFFFE040, 0, 0, 0, 0},
      {x1, y1, base, 0xFFFFE040, 0, 0, 0, 0},        {x1, y1, base + 20, 0xFFFFE040, 0, 0, 0, 0},
      {x2, y1, base + 20, 0xFFFFE040, 0, 0, 0, 0},   {x2, y2, base + 20, 0xFFFFE040, 0, 0, 0, 0},
      {x1, y2, base + 20, 0xFFFFE040, 0, 0, 0, 0},   {x1, y1, base + 20, 0xFFFFE040, 0, 0, 0, 0}};
  CScreen::RenderLines3d(edges, 10, m_view, m_projection, Matrix4Identity(), CScreen::LINE_STRIP);
}

void CWorldScene::Destroy() {
  m_patches.clear();
  m_pathMask.reset();
  m_water.reset();
  m_box.reset();
  m_column.reset();
  // Texture handles are plain numbers that free nothing by themselves. Marking each invalid
  // afterwards keeps a second call from destroying it again. This has to happen before the
  // renderer shuts down.
  for (bgfx::TextureHandle* t : {&m_grass, &m_dirt, &m_waterTexture, &m_clouds, &m_crate, &m_stone}) {
    if (bgfx::isValid(*t)) bgfx::destroy(*t);
    *t = BGFX_INVALID_HANDLE;
  }
}
