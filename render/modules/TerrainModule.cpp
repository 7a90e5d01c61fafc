/*
 * Draws ground patches into the world view and keeps the fog and light that those draws upload.
 * Vertices and mask pixels wait in Patch and Mask until a first draw turns them into GPU
 * resources, after which the CPU copies are freed. One static record holds the program, the
 * uniforms, the index buffers per level of detail and the single grid size that patches share.
 * Initialize has to succeed before anything draws, BeginFrame opens a frame, and SetFog and
 * SetLight must come before the draws that should see them. A patch's base is submitted before its
 * blended layers, since the world view keeps submission order.
 */
#include "render/modules/TerrainModule.h"

#include <cstring>

#include "render/modules/ModuleCommon.h"
#include "render/modules/SceneModule.h"
#include "render/modules/ShadowModule.h"
#include "render/shaders/WorldShaders.h"

namespace quorvan::bgfx_terrain {

namespace {

namespace ws = world_shaders;
using render_modules::Destroy;

// bgfx runs views in ascending id, so the sky's clear comes first and the world is drawn last over
// sky and clouds.
constexpr bgfx::ViewId kSkyView = 1, kCloudView = 2, kWorldView = 3;
constexpr uint64_t kBaseState = BGFX_STATE_MSAA | BGFX_STATE_WRITE_RGB | BGFX_STATE_WRITE_A |
                                BGFX_STATE_WRITE_Z | BGFX_STATE_DEPTH_TEST_LEQUAL;
// Layers blend over ground already drawn, so they leave depth unwritten; the less-or-equal test
// lets the same vertices pass at equal depth.
constexpr uint64_t kLayerState = BGFX_STATE_MSAA | BGFX_STATE_WRITE_RGB | BGFX_STATE_WRITE_A |
                                 BGFX_STATE_DEPTH_TEST_LEQUAL | BGFX_STATE_BLEND_ALPHA;
constexpr uint64_t kClamp = BGFX_SAMPLER_U_CLAMP | BGFX_SAMPLER_V_CLAMP;
// Ground with no texture to show: a plain earth grey (red, green, blue, alpha).
constexpr uint8_t kBareGroundColour[4] = {122, 116, 102, 255};

struct STerrain {
  // started also tells the Patch and Mask destructors whether their handles may still be
  // destroyed.
  bool started = false, drawn = false;
  // Both stay 0 until the first index buffer exists; from then on other grid sizes are refused.
  uint16_t patchWidth = 0, patchHeight = 0;
  // One buffer per level of detail, 0 to 2, created when a draw first asks for that level.
  bgfx::IndexBufferHandle levels[3] = {BGFX_INVALID_HANDLE, BGFX_INVALID_HANDLE, BGFX_INVALID_HANDLE};
  bgfx::TextureHandle white = BGFX_INVALID_HANDLE, bare = BGFX_INVALID_HANDLE;
  // fogValues[1] is positive for linear fog, negative for density fog and 0 for none; fogValues[2]
  // is rewritten by each DrawPatch.
  float fogColor[4] = {}, fogValues[4] = {}, light[4] = {}, eye[4] = {};
  bgfx::ProgramHandle program = BGFX_INVALID_HANDLE;
  bgfx::UniformHandle diffuseSampler = BGFX_INVALID_HANDLE, maskSampler = BGFX_INVALID_HANDLE,
                      shadowSampler = BGFX_INVALID_HANDLE, diffuse = BGFX_INVALID_HANDLE,
                      mask = BGFX_INVALID_HANDLE, shadow = BGFX_INVALID_HANDLE, fog = BGFX_INVALID_HANDLE,
                      parameters = BGFX_INVALID_HANDLE, normalSampler = BGFX_INVALID_HANDLE,
                      detail = BGFX_INVALID_HANDLE, lightVector = BGFX_INVALID_HANDLE,
                      eyeVector = BGFX_INVALID_HANDLE;
  bgfx::VertexLayout layout;
};

// Built on the first call, so a Patch or Mask destroyed before Initialize finds a record with
// started false.
STerrain& Terrain() {
  static STerrain terrain;
  return terrain;
}

// Serves Shutdown and the failing paths of Initialize, so it also runs on a record that is only
// partly filled. Fog and light values stay as they were.
void DestroyAll(STerrain& t) {
  for (bgfx::UniformHandle* u : {&t.diffuseSampler, &t.maskSampler, &t.shadowSampler, &t.diffuse, &t.mask,
                                 &t.shadow, &t.fog, &t.parameters, &t.normalSampler, &t.detail, &t.lightVector,
                                 &t.eyeVector})
    Destroy(*u);
  Destroy(t.white);
  Destroy(t.bare);
  Destroy(t.program);
  for (bgfx::IndexBufferHandle& level : t.levels) Destroy(level);
  // A width of 0 means no grid size is chosen yet, so the next Initialize may serve patches of
  // another size.
  t.patchWidth = t.patchHeight = 0;
  t.started = false;
}

}  // namespace

// A patch can outlive the module: once Shutdown has cleared started, its buffer handle is left
// alone.
Patch::~Patch() {
  if (Terrain().started) Destroy(vertexBuffer);
}

Mask::~Mask() {
  if (Terrain().started) Destroy(texture);
}

bool Initialize() {
  STerrain& t = Terrain();
  // Set before the steps that can fail; each failing path goes through DestroyAll, which clears it
  // again.
  t.started = true;
  // Must follow the field order of Vertex: 12 bytes of position, 4 of shadow weight carried as a
  // one-float texture coordinate, 12 of normal, 28 in all.
  t.layout.begin()
      .add(bgfx::Attrib::Position, 3, bgfx::AttribType::Float)
      .add(bgfx::Attrib::TexCoord0, 1, bgfx::AttribType::Float)
      .add(bgfx::Attrib::Normal, 3, bgfx::AttribType::Float)
      .end();
  bgfx::ShaderHandle vs = render_modules::CreateShader({ws::kHeader, ws::kTerrainVertex});
  bgfx::ShaderHandle fs =
      render_modules::CreateShader({ws::kHeader, ws::kFog, ws::kShadowReceiver, ws::kTerrainFragment});
  // No program owns the shaders yet, so if one failed the other has to be released here.
  if (!bgfx::isValid(vs) || !bgfx::isValid(fs)) {
    Destroy(vs);
    Destroy(fs);
    DestroyAll(t);
    return false;
  }
  // The last argument hands both shaders to the program, which is why they are not destroyed
  // separately.
  t.program = bgfx::createProgram(vs, fs, true);
  using UT = bgfx::UniformType;
  t.diffuseSampler = bgfx::createUniform("s_terrainDiffuse", UT::Sampler);
  t.maskSampler = bgfx::createUniform("s_terrainMask", UT::Sampler);
  t.shadowSampler = bgfx::createUniform("s_terrainShadow", UT::Sampler);
  t.diffuse = bgfx::createUniform("u_terrainDiffuse", UT::Vec4);
  t.mask = bgfx::createUniform("u_terrainMask", UT::Vec4);
  t.shadow = bgfx::createUniform("u_terrainShadow", UT::Vec4);
  t.fog = bgfx::createUniform("u_terrainFog", UT::Vec4);
  t.parameters = bgfx::createUniform("u_terrainParameters", UT::Vec4);
  t.normalSampler = bgfx::createUniform("s_terrainNormal", UT::Sampler);
  t.detail = bgfx::createUniform("u_terrainDetail", UT::Vec4);
  t.lightVector = bgfx::createUniform("u_terrainLight", UT::Vec4);
  t.eyeVector = bgfx::createUniform("u_terrainEye", UT::Vec4);
  using bgfx::isValid;
  // The two textures are created only when these four uniforms exist, so a failure among them
  // shows up below as an invalid white or bare texture.
  if (isValid(t.normalSampler) && isValid(t.detail) && isValid(t.lightVector) && isValid(t.eyeVector)) {
    t.white = render_modules::CreateWhiteTexture(kClamp);
    t.bare = bgfx::createTexture2D(1, 1, false, 1, bgfx::TextureFormat::RGBA8, kClamp,
                                   bgfx::copy(kBareGroundColour, sizeof(kBareGroundColour)));
  }
  bool ok = isValid(t.program) && isValid(t.white) && isValid(t.bare);
  // Checks the remaining eight uniforms; the four for detail and light are already covered through
  // the textures.
  for (bgfx::UniformHandle u : {t.diffuseSampler, t.maskSampler, t.shadowSampler, t.diffuse, t.mask, t.shadow,
                                t.fog, t.parameters})
    ok = ok && isValid(u);
  if (!ok) {
    DestroyAll(t);
    return false;
  }
  bgfx::setViewName(kWorldView, "Quorvan world");
  // Without sequential mode bgfx may reorder draws by state, and a blended layer could then run
  // before its ground.
  bgfx::setViewMode(kWorldView, bgfx::ViewMode::Sequential);
  return true;
}

void Shutdown() {
  if (Terrain().started) DestroyAll(Terrain());
}

void BeginFrame(uint16_t width, uint16_t height) {
  Terrain().drawn = false;
  for (bgfx::ViewId id : {kSkyView, kCloudView, kWorldView}) bgfx::setViewRect(id, 0, 0, width, height);
  bgfx::setViewClear(kWorldView, BGFX_CLEAR_NONE);
  bgfx::setViewClear(kSkyView, BGFX_CLEAR_COLOR | BGFX_CLEAR_DEPTH, 0x050807FF, 1.0f, 0);
  // A view without draws is skipped, clear included; the touch makes the sky's clear happen even
  // when no sky is drawn.
  bgfx::touch(kSkyView);
}

// True once a DrawPatch has succeeded since BeginFrame; layers and shadow casters do not count.
bool WasDrawn() { return Terrain().drawn; }

void SetFog(const Matrix4& view, const Matrix4& projection, uint32_t fogColor, float fogStart, float fogEnd,
            float density) {
  STerrain& t = Terrain();
  bgfx_scene::SetViewTransform(kSkyView, view, projection);
  bgfx_scene::SetViewTransform(kWorldView, view, projection);
  t.fogValues[0] = fogStart;
  // The colour is packed as alpha, red, green, blue from the top byte: 0xFF204060 gives 32/255,
  // 64/255 and 96/255, and its alpha is ignored.
  t.fogColor[0] = float((fogColor >> 16) & 0xFF) / 255.0f;
  t.fogColor[1] = float((fogColor >> 8) & 0xFF) / 255.0f;
  t.fogColor[2] = float(fogColor & 0xFF) / 255.0f;
  t.fogColor[3] = 0.0f;
  // A density wins over the range, and its minus sign keeps it apart from a linear scale, which is
  // positive. Start 10 and end 20 give 0.1; an empty or reversed range gives 0 instead of dividing
  // by zero.
  if (density > 0.0f) t.fogValues[1] = -density;
  else if (fogStart < fogEnd) t.fogValues[1] = 1.0f / (fogEnd - fogStart);
  else t.fogValues[1] = 0.0f;
  // bgfx wants red in the top byte: the shift pushes alpha out and an opaque one is added, so
  // 0xFF204060 becomes 0x204060FF.
  bgfx::setViewClear(kSkyView, BGFX_CLEAR_COLOR | BGFX_CLEAR_DEPTH, (fogColor << 8) | 0xFFu, 1.0f, 0);
}

// Copies the values; they reach the GPU with the next DrawPatch.
void SetLight(const float light[3], const float eye[3]) {
  STerrain& t = Terrain();
  for (int i = 0; i < 3; ++i) {
    t.light[i] = light[i];
    t.eye[i] = eye[i];
  }
  t.light[3] = t.eye[3] = 0.0f;
}

const float* GetFogColor() { return Terrain().fogColor; }
const float* GetFogParameters() { return Terrain().fogValues; }

// Makes no GPU call. With null vertices the patch stays empty, and EnsurePatchBuffer later refuses
// it because the count does not match the grid.
std::shared_ptr<Patch> CreatePatch(const Vertex* vertices, uint32_t count) {
  auto patch = std::make_shared<Patch>();
  if (vertices) patch->vertices.assign(vertices, vertices + count);
  return patch;
}

std::shared_ptr<Mask> CreateMask(const uint8_t* pixels, uint16_t width, uint16_t height) {
  auto mask = std::make_shared<Mask>();
  // One byte per pixel, widened to size_t before multiplying. With null pixels the size check in
  // EnsureMaskTexture fails.
  if (pixels) mask->pixels.assign(pixels, pixels + size_t(width) * height);
  mask->width = width;
  mask->height = height;
  return mask;
}

// Level 0 makes two triangles per cell; levels 1 and 2 merge blocks of 2 x 2 or 4 x 4 cells.
// Blocks on the patch border become fans that still use each border vertex, so neighbours at
// different levels meet without cracks. A 5 x 5 patch at level 2 is one block around vertex 12
// with four triangles per side: 16 triangles, 48 indices.
std::vector<uint16_t> BuildPatchIndices(uint16_t width, uint16_t height, uint8_t level) {
  const uint32_t w = width, h = height;
  std::vector<uint16_t> out;
  // At most 65535 vertices keeps the highest index at 65534, within 16 bits.
  if (w <= 1 || h <= 1 || w * h > 65535 || level > 2) return out;
  const uint32_t f = 1u << level;
  // Blocks must tile the patch exactly: 17 vertices are 16 cells and divide by 4, 18 vertices
  // leave one over and are refused.
  if ((w - 1) % f != 0 || (h - 1) % f != 0) return out;
  auto at = [w](uint32_t x, uint32_t y) { return uint16_t(x + w * y); };
  auto tri = [&out](uint16_t a, uint16_t b, uint16_t c) { out.insert(out.end(), {a, b, c}); };
  for (uint32_t y = 0; y + f < h; y += f) {
    for (uint32_t x = 0; x + f < w; x += f) {
      const bool left = x == 0, bottom = y + f == h - 1, right = x + f == w - 1, top = y == 0;
      // Level 0 must take this branch: with f = 1 a block has no vertex at its centre.
      if (level == 0 || !(left || bottom || right || top)) {
        tri(at(x, y), at(x, y + f), at(x + f, y));
        tri(at(x + f, y), at(x, y + f), at(x + f, y + f));
        continue;
      }
      const uint16_t c = at(x + f / 2, y + f / 2);
      // Each side walks from (x0, y0) towards (x1, y1), vertex by vertex on the patch border.
      auto side = [&](uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, bool border) {
        // A border side is cut at each vertex into f triangles; an inner side is one triangle,
        // matching the long edge of the block next to it.
        const uint32_t step = border ? 1 : f;
        // Adding a negative step to an unsigned start wraps round and still lands on the right
        // coordinate.
        const int dx = x1 > x0 ? 1 : (x1 < x0 ? -1 : 0), dy = y1 > y0 ? 1 : (y1 < y0 ? -1 : 0);
        for (uint32_t k = 0; k < f; k += step)
          tri(c, at(x0 + dx * int(k), y0 + dy * int(k)), at(x0 + dx * int(k + step), y0 + dy * int(k + step)));
      };
      // The four sides go round the block in one direction, which gives the fan the same winding
      // as the plain cells.
      side(x, y, x, y + f, left);
      side(x, y + f, x + f, y + f, bottom);
      side(x + f, y + f, x + f, y, right);
      side(x + f, y, x, y, top);
    }
  }
  return out;
}

bool GetPatchIndexBuffer(uint16_t width, uint16_t height, uint8_t level) {
  STerrain& t = Terrain();
  if (width <= 1 || height <= 1 || uint32_t(width) * height > 65535 || level > 2) return false;
  // The level buffers depend on the grid width, so a second size cannot share them.
  if (t.patchWidth != 0 && (t.patchWidth != width || t.patchHeight != height)) return false;
  if (bgfx::isValid(t.levels[level])) return true;
  const std::vector<uint16_t> indices = BuildPatchIndices(width, height, level);
  if (indices.empty()) return false;
  t.levels[level] = bgfx::createIndexBuffer(bgfx::copy(indices.data(), uint32_t(indices.size() * 2)));
  if (!bgfx::isValid(t.levels[level])) return false;
  // Recorded only after a buffer exists, so a failed creation does not fix the size.
  t.patchWidth = width;
  t.patchHeight = height;
  return true;
}

bool EnsurePatchBuffer(const std::shared_ptr<Patch>& patch, uint16_t width, uint16_t height, uint8_t level) {
  if (!patch || !GetPatchIndexBuffer(width, height, level)) return false;
  if (bgfx::isValid(patch->vertexBuffer)) return true;
  // The indices reach up to width * height - 1, so a shorter vertex array would be read past its
  // end.
  if (patch->vertices.size() != size_t(width) * height) return false;
  patch->vertexBuffer = bgfx::createVertexBuffer(
      bgfx::copy(patch->vertices.data(), uint32_t(patch->vertices.size() * sizeof(Vertex))), Terrain().layout);
  if (!bgfx::isValid(patch->vertexBuffer)) return false;
  // Swapping with an empty vector gives the memory back, which clear would not. It follows the
  // validity check, so a failed upload can be tried again.
  std::vector<Vertex>().swap(patch->vertices);
  return true;
}

bool EnsureMaskTexture(const std::shared_ptr<Mask>& mask) {
  if (!mask) return false;
  if (bgfx::isValid(mask->texture)) return true;
  if (mask->width == 0 || mask->height == 0 || mask->pixels.size() != size_t(mask->width) * mask->height)
    return false;
  mask->texture = bgfx::createTexture2D(mask->width, mask->height, false, 1, bgfx::TextureFormat::R8, kClamp,
                                        bgfx::copy(mask->pixels.data(), uint32_t(mask->pixels.size())));
  if (!bgfx::isValid(mask->texture)) return false;
  std::vector<uint8_t>().swap(mask->pixels);
  return true;
}

bool DrawPatch(const std::shared_ptr<Patch>& patch, uint16_t width, uint16_t height, bgfx::TextureHandle diffuse,
               const std::shared_ptr<Mask>& mask, const float diffuseVector[4], const float maskVector[4],
               const ShadowInput& shadow, bool useMask, const DetailInput& detail, uint8_t level) {
  STerrain& t = Terrain();
  // The refusals come before any uniform or texture is set, so a refused draw leaves nothing
  // behind for the next one.
  if (!t.started || !bgfx::isValid(diffuse) || (useMask && !mask)) return false;
  if (!EnsurePatchBuffer(patch, width, height, level)) return false;
  if (useMask && !EnsureMaskTexture(mask)) return false;
  t.fogValues[2] = useMask ? 1.0f : 0.0f;
  bgfx::setUniform(t.diffuse, diffuseVector);
  bgfx::setUniform(t.mask, maskVector);
  bgfx::setUniform(t.shadow, shadow.vector);
  bgfx::setUniform(t.fog, t.fogColor);
  bgfx::setUniform(t.parameters, t.fogValues);
  bgfx::setTexture(0, t.diffuseSampler, diffuse, 0);
  bgfx::setTexture(1, t.maskSampler, useMask ? mask->texture : t.white);
  // White fills the slot when there is no shadow texture, as it does for a missing mask or normal
  // map, so each sampler has a texture.
  bgfx::setTexture(2, t.shadowSampler, bgfx::isValid(shadow.texture) ? shadow.texture : t.white, kClamp);
  bgfx::setVertexBuffer(0, patch->vertexBuffer);
  bgfx::setIndexBuffer(t.levels[level]);
  const bool hasNormalMap = bgfx::isValid(detail.normalMap);
  // Without a normal map x and y are forced to 0, while z still applies.
  const float detailVector[4] = {hasNormalMap ? detail.x : 0.0f, hasNormalMap ? detail.y : 0.0f, detail.z, 0.0f};
  bgfx::setUniform(t.detail, detailVector);
  bgfx::setUniform(t.lightVector, t.light);
  bgfx::setUniform(t.eyeVector, t.eye);
  bgfx::setTexture(3, t.normalSampler, hasNormalMap ? detail.normalMap : t.white, 0);
  bgfx_shadow::BindShadowForDraw(true, kWorldView);
  // An unmasked patch is the opaque base and writes depth; a masked one blends over it.
  bgfx::setState(useMask ? kLayerState : kBaseState);
  bgfx::submit(kWorldView, t.program);
  t.drawn = true;
  return true;
}

bgfx::TextureHandle GetBareGroundTexture() { return Terrain().bare; }

bool DrawPatchLayer(const std::shared_ptr<Patch>& patch, uint16_t width, uint16_t height,
                    const std::shared_ptr<Mask>& mask, const float maskVector[4], float layerValue, uint8_t level) {
  STerrain& t = Terrain();
  if (!t.started || !EnsurePatchBuffer(patch, width, height, level) || !EnsureMaskTexture(mask)) return false;
  // A local array, so the stored fog survives for the next DrawPatch. Start, scale and mask flag
  // are 0, and the fourth value, 0 in DrawPatch, carries the layer value.
  const float parameters[4] = {0.0f, 0.0f, 0.0f, layerValue};
  bgfx::setUniform(t.parameters, parameters);
  bgfx::setUniform(t.mask, maskVector);
  // Point sampling replaces the mask's usual filtering, so the layer reads whole mask pixels
  // without blending neighbours.
  bgfx::setTexture(1, t.maskSampler, mask->texture, BGFX_SAMPLER_POINT | kClamp);
  bgfx::setVertexBuffer(0, patch->vertexBuffer);
  bgfx::setIndexBuffer(t.levels[level]);
  bgfx::setState(kLayerState);
  bgfx::submit(kWorldView, t.program);
  return true;
}

// Casts at level 0 whatever level the patch is drawn with; the view is left to SubmitCaster.
bool DrawPatchShadow(const std::shared_ptr<Patch>& patch, uint16_t width, uint16_t height) {
  STerrain& t = Terrain();
  if (!t.started || !EnsurePatchBuffer(patch, width, height, 0)) return false;
  bgfx::setVertexBuffer(0, patch->vertexBuffer);
  bgfx::setIndexBuffer(t.levels[0]);
  bgfx_shadow::SubmitCaster(BGFX_INVALID_HANDLE, BGFX_INVALID_HANDLE, -1.0f, 0, false);
  return true;
}

}  // namespace quorvan::bgfx_terrain
