/*
 * Draws the sky and cloud quads, water, trees and effect triangles of the world through bgfx views
 * 1 to 3. Initialize fills one static SScene with programs, uniforms and vertex layouts, and the
 * draw functions share it. Vertices given by pointer go through a per-frame stream, so such draws
 * belong between BeginFrame and EndFrame, while tree meshes and water patches keep their own
 * buffers. Effect triangle lists can be held back on the CPU and merged; other kinds of draw flush
 * them, and so does EndFrame.
 */
#include "render/modules/SceneModule.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "render/VertexStream.h"
#include "render/modules/ModuleCommon.h"
#include "render/modules/ShadowModule.h"
#include "render/modules/TerrainModule.h"
#include "render/shaders/WorldShaders.h"

namespace quorvan::bgfx_scene {

namespace {

namespace ws = world_shaders;
using render_modules::Destroy;

// By default bgfx runs views in ascending order of id, so sky, clouds and world are layered this
// way whatever order they are submitted in.
constexpr bgfx::ViewId kSkyView = 1, kCloudView = 2, kWorldView = 3;
// With no depth test and no depth write, the backdrop leaves the depth buffer alone and cannot
// hide anything drawn in the world view.
constexpr uint64_t kSkyState = BGFX_STATE_PT_TRISTRIP | BGFX_STATE_WRITE_RGB | BGFX_STATE_WRITE_A;
constexpr uint64_t kColourWrite = BGFX_STATE_WRITE_RGB | BGFX_STATE_WRITE_A;

struct SScene {
  bgfx::ProgramHandle backdrop = BGFX_INVALID_HANDLE, water = BGFX_INVALID_HANDLE,
                      effect = BGFX_INVALID_HANDLE, surface = BGFX_INVALID_HANDLE;
  bgfx::UniformHandle backdropSampler = BGFX_INVALID_HANDLE, backdropVector = BGFX_INVALID_HANDLE,
                      waterSampler = BGFX_INVALID_HANDLE, waterSurface = BGFX_INVALID_HANDLE,
                      waterFog = BGFX_INVALID_HANDLE, effectVector = BGFX_INVALID_HANDLE,
                      foliage = BGFX_INVALID_HANDLE, surfaceShadow = BGFX_INVALID_HANDLE,
                      surfaceFog = BGFX_INVALID_HANDLE, surfaceBlockerSampler = BGFX_INVALID_HANDLE,
                      surfaceBlocker = BGFX_INVALID_HANDLE;
  bgfx::TextureHandle white = BGFX_INVALID_HANDLE;
  bgfx::VertexLayout surfaceLayout, waterLayout;
  // The stream gets the layout's address while the layout is still empty. Initialize describes it
  // later, so it has to run before the first allocation, and the scene must stay at a fixed
  // address.
  VertexStream stream{&surfaceLayout};
  bgfx::TextureHandle blocker = BGFX_INVALID_HANDLE;
  float blockerVector[4] = {};
  // The effect triangles held back while a batch is open: the vertices of every draw since the last one of
  // other settings (the first heldCount of held, colours as effects give them) and the settings they share.
  // held only grows, so a frame's draws write into it without allocating.
  bool batching = false;
  std::vector<SurfaceVertex> held;
  uint32_t heldCount = 0;
  uint32_t reserved = 0;  // room handed out by the last reservation, not yet committed
  Matrix4 heldWorld{};
  bgfx::TextureHandle heldTexture = BGFX_INVALID_HANDLE;
  uint8_t heldMode = 0;
  uint64_t heldBlend = 0;
};

// The static is built on first use, so even code that runs before Initialize finds a scene whose
// handles are invalid.
SScene& Scene() {
  static SScene scene;
  return scene;
}

bgfx::ProgramHandle MakeProgram(std::initializer_list<const char*> vertex,
                                std::initializer_list<const char*> fragment) {
  return render_modules::CreateProgram(render_modules::CreateShader(vertex), render_modules::CreateShader(fragment),
                                       true);
}

// Copies vertices into the stream with red and blue swapped; null when no space is left.
bool StreamVertices(const SurfaceVertex* vertices, uint32_t count, VertexStream::Allocation& allocation,
                    uint32_t reserve) {
  auto* out = static_cast<SurfaceVertex*>(Scene().stream.Allocate(count, allocation, reserve));
  if (!out) return false;
  for (uint32_t i = 0; i < count; ++i) {
    out[i] = vertices[i];
    // The vertex layout reads colour as the bytes R, G, B, A. For example 0xFF102030 becomes
    // 0xFF302010, which lies in little-endian memory as 10 20 30 FF.
    out[i].color = render_modules::SwapRedBlue(vertices[i].color);
  }
  return true;
}

// Codes 1 to 11 follow the same numbering as bgfx's own factors, so a shift is the whole
// conversion: 5 becomes BGFX_STATE_BLEND_SRC_ALPHA and 6 becomes BGFX_STATE_BLEND_INV_SRC_ALPHA.
uint64_t BlendFactor(uint32_t code) { return uint64_t(code) << BGFX_STATE_BLEND_SHIFT; }

void SubmitEffect(const VertexStream::Allocation& allocation, const Matrix4& world, bgfx::TextureHandle texture,
                  uint8_t mode, uint64_t blend, uint64_t primitive) {
  SScene& s = Scene();
  const float vector[4] = {float(mode), 0.0f, 0.0f, 0.0f};
  bgfx::setUniform(s.effectVector, vector);
  bgfx::setTexture(0, s.backdropSampler, bgfx::isValid(texture) ? texture : s.white, 0);
  bgfx::setTransform(&world);
  s.stream.Bind(allocation);
  // Depth is tested but not written, so effects disappear behind solid surfaces without hiding
  // what is drawn after them. A primitive of 0 means a triangle list.
  bgfx::setState(blend | primitive | BGFX_STATE_MSAA | kColourWrite | BGFX_STATE_DEPTH_TEST_LEQUAL);
  bgfx::submit(kWorldView, s.effect);
}

// Draws the held effect triangles as one triangle list, in the order they came.
void FlushEffects() {
  SScene& s = Scene();
  const uint32_t count = s.heldCount;
  if (count == 0) return;
  // The count is cleared before the allocation, so when the stream has no room these triangles are
  // dropped and do not come back in a later flush. The vertices themselves stay in held and are
  // read below.
  s.heldCount = 0;
  VertexStream::Allocation allocation;
  auto* out = static_cast<SurfaceVertex*>(s.stream.Allocate(count, allocation, 0));
  if (!out) return;
  // Each vertex moves as two 16-byte halves, then its colour word is put back with red and blue swapped:
  // 0xAARRGGBB byte-reversed is 0xBBGGRRAA, and turned right by a byte 0xAABBGGRR.
  typedef uint32_t U4 __attribute__((vector_size(16)));
  static_assert(offsetof(SurfaceVertex, color) == 12 && sizeof(SurfaceVertex) == 2 * sizeof(U4),
                "the colour is the last word of a vertex's first half");
  const char* in = reinterpret_cast<const char*>(s.held.data());
  char* to = reinterpret_cast<char*>(out);
  for (uint32_t i = 0; i < count; ++i, in += sizeof(SurfaceVertex), to += sizeof(SurfaceVertex)) {
    U4 first, second;
    uint32_t colour;
    std::memcpy(&first, in, sizeof(U4));
    std::memcpy(&second, in + sizeof(U4), sizeof(U4));
    std::memcpy(&colour, in + offsetof(SurfaceVertex, color), sizeof(colour));
    colour = __builtin_bswap32(colour);
    // Traced for 0x80112233: the byte swap gives 0x33221180, and the turn right by eight bits
    // gives 0x80332211, the same result as SwapRedBlue.
    colour = (colour >> 8) | (colour << 24);
    std::memcpy(to, &first, sizeof(U4));
    std::memcpy(to + sizeof(U4), &second, sizeof(U4));
    // This store has to follow that of the first half, which has just written the unswapped colour
    // into the same four bytes.
    std::memcpy(to + offsetof(SurfaceVertex, color), &colour, sizeof(colour));
  }
  SubmitEffect(allocation, s.heldWorld, s.heldTexture, s.heldMode, s.heldBlend, 0);
}

bool SameEffectSettings(const SScene& s, const Matrix4& world, bgfx::TextureHandle texture, uint8_t mode,
                        uint64_t blend) {
  // The matrices are compared bit by bit, so 0.0 and -0.0 count as different. That costs an extra
  // draw but cannot merge triangles that belong to different transforms.
  return s.heldTexture.idx == texture.idx && s.heldMode == mode && s.heldBlend == blend &&
         std::memcmp(&s.heldWorld, &world, sizeof(Matrix4)) == 0;
}

// Room for count more held vertices of these settings, after drawing what is held of other settings.
SurfaceVertex* HoldRoom(uint32_t count, const Matrix4& world, bgfx::TextureHandle texture, uint8_t mode,
                        uint64_t blend) {
  SScene& s = Scene();
  // After a flush the stored settings are stale, so an empty hold takes this branch too;
  // FlushEffects then returns at once and the new settings are recorded.
  if (s.heldCount == 0 || !SameEffectSettings(s, world, texture, mode, blend)) {
    FlushEffects();
    s.heldWorld = world;
    s.heldTexture = texture;
    s.heldMode = mode;
    s.heldBlend = blend;
  }
  // The sum is made in size_t so that it cannot wrap at 32 bits before the check; heldCount has to
  // stay within uint32_t.
  const size_t need = size_t(s.heldCount) + count;
  if (need > UINT32_MAX) return nullptr;
  // Growth at least doubles: with 100 slots, a need of 120 gives 200 and a need of 500 gives 500.
  // Resizing may move the storage, so a pointer returned earlier is no longer valid after another
  // call.
  if (s.held.size() < need) s.held.resize(std::max(need, 2 * s.held.size()));
  // heldCount is left as it is; the caller raises it once the vertices are written.
  return s.held.data() + s.heldCount;
}

}  // namespace

TreeMesh::~TreeMesh() {
  // A valid surface program is the sign that the module is up. A mesh that outlives Shutdown finds
  // it invalid and makes no bgfx calls.
  if (!bgfx::isValid(Scene().surface)) return;
  Destroy(indexBuffer);
  Destroy(vertexBuffer);
}

WaterPatch::~WaterPatch() {
  if (bgfx::isValid(Scene().water)) Destroy(vertexBuffer);
}

// Creation goes on past a failure and the checks come at the end, so a false result can leave some
// resources made. Shutdown can release that partial set, because Destroy passes over invalid
// handles.
bool Initialize() {
  SScene& s = Scene();
  s.backdrop = MakeProgram({ws::kHeader, ws::kSurfaceVertex}, {ws::kHeader, ws::kSurfaceInputs, ws::kBackdropFragment});
  s.water = MakeProgram({ws::kHeader, ws::kWaterVertex}, {ws::kHeader, ws::kFog, ws::kWaterFragment});
  s.effect = MakeProgram({ws::kHeader, ws::kSurfaceVertex}, {ws::kHeader, ws::kSurfaceInputs, ws::kEffectFragment});
  s.surface = MakeProgram({ws::kHeader, ws::kSurfaceVertex},
                          {ws::kHeader, ws::kSurfaceInputs, ws::kFog, ws::kShadowReceiver, ws::kTreeSurfaceFragment});
  using UT = bgfx::UniformType;
  s.backdropSampler = bgfx::createUniform("s_backdrop", UT::Sampler);
  s.backdropVector = bgfx::createUniform("u_backdrop", UT::Vec4);
  s.waterSampler = bgfx::createUniform("s_water", UT::Sampler);
  s.waterSurface = bgfx::createUniform("u_waterSurface", UT::Vec4);
  s.waterFog = bgfx::createUniform("u_waterFog", UT::Vec4);
  s.effectVector = bgfx::createUniform("u_effect", UT::Vec4);
  s.foliage = bgfx::createUniform("u_foliage", UT::Vec4);
  s.surfaceShadow = bgfx::createUniform("s_surfaceShadow", UT::Sampler);
  s.surfaceFog = bgfx::createUniform("u_surfaceFog", UT::Vec4);
  s.surfaceBlockerSampler = bgfx::createUniform("s_surfaceBlocker", UT::Sampler);
  s.surfaceBlocker = bgfx::createUniform("u_surfaceBlocker", UT::Vec4);
  s.white = render_modules::CreateWhiteTexture(0);
  // This has to match SurfaceVertex byte for byte: 12 for position, 4 for colour, and 8 for each
  // of two texture coordinates, 32 in all. The true flag turns colour bytes 0 to 255 into 0.0 to
  // 1.0.
  s.surfaceLayout.begin()
      .add(bgfx::Attrib::Position, 3, bgfx::AttribType::Float)
      .add(bgfx::Attrib::Color0, 4, bgfx::AttribType::Uint8, true)
      .add(bgfx::Attrib::TexCoord0, 2, bgfx::AttribType::Float)
      .add(bgfx::Attrib::TexCoord1, 2, bgfx::AttribType::Float)
      .end();
  s.waterLayout.begin()
      .add(bgfx::Attrib::Position, 3, bgfx::AttribType::Float)
      .add(bgfx::Attrib::Color0, 4, bgfx::AttribType::Uint8, true)
      .end();
  bgfx::setViewName(kSkyView, "Quorvan sky");
  bgfx::setViewName(kCloudView, "Quorvan clouds");
  using bgfx::isValid;
  if (!isValid(s.backdrop) || !isValid(s.backdropSampler) || !isValid(s.backdropVector) || !isValid(s.white) ||
      !isValid(s.water) || !isValid(s.waterSampler) || !isValid(s.waterSurface) || !isValid(s.waterFog))
    return false;
  return isValid(s.effect) && isValid(s.effectVector) && isValid(s.surface) && isValid(s.foliage) &&
         isValid(s.surfaceShadow) && isValid(s.surfaceFog) && isValid(s.surfaceBlockerSampler) &&
         isValid(s.surfaceBlocker);
}

// Effects still held are thrown away, not drawn. Invalidating the programs also turns the draw
// functions' validity checks and the mesh destructors into early exits.
void Shutdown() {
  SScene& s = Scene();
  s.batching = false;
  s.heldCount = 0;
  s.held.clear();
  s.held.shrink_to_fit();
  s.stream.Release();
  Destroy(s.white);
  for (bgfx::UniformHandle* u :
       {&s.backdropSampler, &s.backdropVector, &s.waterSampler, &s.waterSurface, &s.waterFog, &s.effectVector,
        &s.foliage, &s.surfaceShadow, &s.surfaceFog, &s.surfaceBlockerSampler, &s.surfaceBlocker})
    Destroy(*u);
  for (bgfx::ProgramHandle* p : {&s.backdrop, &s.water, &s.effect, &s.surface}) Destroy(*p);
  // The blocker is forgotten but not destroyed, since the texture was handed in through SetBlocker
  // and not created here.
  s.blocker = BGFX_INVALID_HANDLE;
  std::memset(s.blockerVector, 0, sizeof(s.blockerVector));
}

void BeginFrame() { Scene().stream.BeginFrame(); }
void EndFrame() {
  // A batch left open still reaches this frame, before the stream's buffers are uploaded.
  FlushEffects();
  Scene().stream.EndFrame();
}

// Nothing needs flushing here: outside a batch, committed vertices are drawn at once, so none are
// waiting.
void BeginEffectBatch() { Scene().batching = true; }

// Batching is a flag and not a counter, so batches do not nest: the first end closes the batch
// however many begins came before it.
void EndEffectBatch() {
  FlushEffects();
  Scene().batching = false;
}

void SetViewTransform(uint16_t viewId, const Matrix4& view, const Matrix4& projection) {
  const bgfx::Caps* caps = bgfx::getCaps();
  if (caps && caps->homogeneousDepth) {
    Matrix4 remapped = projection;
    // Moves clip depth from the range 0 to w to the range -w to w, which homogeneousDepth asks
    // for. With w = 1, a depth of 0 becomes -1, 0.5 becomes 0 and 1 stays 1. The work is done on a
    // copy because the caller's matrix is const.
    for (auto& row : remapped.m) row[2] = 2.0f * row[2] - row[3];
    bgfx::setViewTransform(viewId, &view, &remapped);
    return;
  }
  bgfx::setViewTransform(viewId, &view, &projection);
}

std::shared_ptr<TreeMesh> CreateTreeMesh(const SurfaceVertex* vertices, uint32_t vertexCount,
                                         const uint16_t* indices, uint32_t indexCount) {
  SScene& s = Scene();
  if (!vertices || !indices || vertexCount == 0 || indexCount == 0 || !bgfx::isValid(s.surface)) return {};
  std::vector<SurfaceVertex> converted(vertices, vertices + vertexCount);
  for (SurfaceVertex& v : converted) v.color = render_modules::SwapRedBlue(v.color);
  auto mesh = std::make_shared<TreeMesh>();
  mesh->vertexBuffer = bgfx::createVertexBuffer(
      bgfx::copy(converted.data(), uint32_t(converted.size() * sizeof(SurfaceVertex))), s.surfaceLayout);
  mesh->indexBuffer = bgfx::createIndexBuffer(bgfx::copy(indices, indexCount * uint32_t(sizeof(uint16_t))));
  // If just one buffer was made, returning empty drops the last reference to mesh, and its
  // destructor releases that buffer.
  if (!bgfx::isValid(mesh->vertexBuffer) || !bgfx::isValid(mesh->indexBuffer)) return {};
  return mesh;
}

std::shared_ptr<WaterPatch> CreateWaterPatch(const WaterVertex* vertices, uint32_t vertexCount) {
  SScene& s = Scene();
  if (!vertices || vertexCount == 0 || !bgfx::isValid(s.water)) return {};
  auto patch = std::make_shared<WaterPatch>();
  // The vertices go up as they are given, without the red and blue swap that tree vertices get.
  patch->vertexBuffer =
      bgfx::createVertexBuffer(bgfx::copy(vertices, vertexCount * uint32_t(sizeof(WaterVertex))), s.waterLayout);
  patch->vertexCount = vertexCount;
  if (!bgfx::isValid(patch->vertexBuffer)) return {};
  return patch;
}

void DrawBackdrop(const SurfaceVertex* quad, const Matrix4& world, bgfx::TextureHandle texture, bool cloud) {
  SScene& s = Scene();
  FlushEffects();
  if (!quad || !bgfx::isValid(s.backdrop)) return;
  VertexStream::Allocation allocation;
  // The quad is drawn as a strip, so its four vertices must come in zigzag order: the triangles
  // are 0, 1, 2 and 1, 2, 3.
  if (!StreamVertices(quad, 4, allocation, 0)) return;
  const bool textured = bgfx::isValid(texture);
  const float vector[4] = {textured ? 1.0f : 0.0f, cloud ? 1.0f : 0.0f, 0.0f, 0.0f};
  bgfx::setUniform(s.backdropVector, vector);
  // Clamping keeps filtering at the sky quad's edges from mixing in texels of the opposite edge.
  // Clouds use the default wrap, so their coordinates may run past 1 and repeat.
  bgfx::setTexture(0, s.backdropSampler, textured ? texture : s.white,
                   cloud ? 0 : BGFX_SAMPLER_U_CLAMP | BGFX_SAMPLER_V_CLAMP);
  bgfx::setTransform(&world);
  s.stream.Bind(allocation);
  // Screen blending gives source + destination * (1 - source), so clouds can brighten the sky but
  // not darken it: 0.5 over 0.5 gives 0.75.
  bgfx::setState(cloud ? kSkyState | BGFX_STATE_BLEND_SCREEN : kSkyState);
  bgfx::submit(cloud ? kCloudView : kSkyView, s.backdrop);
}

void DrawSkyQuad(const SurfaceVertex* quad, const Matrix4& world, bgfx::TextureHandle texture) {
  DrawBackdrop(quad, world, texture, false);
}

void DrawCloudQuad(const SurfaceVertex* quad, const Matrix4& world, bgfx::TextureHandle texture) {
  if (bgfx::isValid(texture)) DrawBackdrop(quad, world, texture, true);
}

void DrawEffect(const SurfaceVertex* vertices, uint32_t count, const Matrix4& world, bgfx::TextureHandle texture,
                uint8_t mode, uint64_t blend, uint64_t primitive) {
  SScene& s = Scene();
  if (!vertices || count == 0 || !bgfx::isValid(s.effect)) return;
  // Strips stay out because joining two end to end would create triangles between them. A merged
  // list needs a multiple of three vertices, or its leftovers would pair up with the next draw's.
  if (s.batching && primitive == 0) {
    // Triangle lists of the same settings drawn one after another make one list: the triangles keep their
    // order, so the picture is the one separate draws would give.
    SurfaceVertex* out = HoldRoom(count, world, texture, mode, blend);
    if (!out) return;
    std::memcpy(out, vertices, size_t(count) * sizeof(SurfaceVertex));
    s.heldCount += count;
    return;
  }
  // What is held was asked for earlier, so it has to be submitted before this draw.
  FlushEffects();
  VertexStream::Allocation allocation;
  if (!StreamVertices(vertices, count, allocation, 0)) return;
  SubmitEffect(allocation, world, texture, mode, blend, primitive);
}

// Lets the caller write effect vertices straight into the held array, with colours still
// 0xAARRGGBB because the flush swaps them. Fill the room and commit before drawing or reserving
// anything else: a flush in between resets heldCount, and the room would no longer start where the
// commit counts from.
SurfaceVertex* ReserveEffectVertices(uint32_t count, const Matrix4& world, bgfx::TextureHandle texture, uint8_t mode,
                                     uint64_t blend) {
  SScene& s = Scene();
  // Cleared first, so that after a failed reservation the next commit adds nothing.
  s.reserved = 0;
  if (count == 0 || !bgfx::isValid(s.effect)) return nullptr;
  SurfaceVertex* room = HoldRoom(count, world, texture, mode, blend);
  if (room) s.reserved = count;
  return room;
}

void CommitEffectVertices(uint32_t used) {
  SScene& s = Scene();
  // A commit cannot exceed its reservation: with 60 reserved, committing 90 counts 60, while
  // committing 30 counts 30 and leaves the rest to be overwritten.
  used = std::min(used, s.reserved);
  s.reserved = 0;
  if (used == 0) return;
  s.heldCount += used;
  if (!s.batching) FlushEffects();
}

void DrawEffectVertices(const SurfaceVertex* vertices, uint32_t count, const Matrix4& world,
                        bgfx::TextureHandle texture, uint8_t mode, uint64_t blend, uint32_t primitive) {
  // primitive is the number in bgfx's primitive field, 0 for a triangle list and 1 for a triangle
  // strip, moved here into its place in the state word.
  DrawEffect(vertices, count, world, texture, mode, blend, uint64_t(primitive) << BGFX_STATE_PT_SHIFT);
}

void DrawDebugLines(const SurfaceVertex* vertices, uint32_t count, const Matrix4& world, int kind) {
  uint64_t primitive = 0;
  switch (kind) {
    case 0: primitive = BGFX_STATE_PT_LINES; break;
    case 1: primitive = BGFX_STATE_PT_LINESTRIP; break;
    case 3: primitive = BGFX_STATE_PT_TRISTRIP; break;
    case 4: primitive = BGFX_STATE_PT_POINTS; break;
    // Other kinds keep primitive at 0, a triangle list, and so can join an open batch.
    default: break;
  }
  DrawEffect(vertices, count, world, BGFX_INVALID_HANDLE, 2, BGFX_STATE_BLEND_ALPHA, primitive);
}

uint64_t ConvertBlendState(uint32_t source, uint32_t destination) {
  // Codes 12 and 13 settle both factors by themselves, so the destination is ignored for them.
  if (source == 12) return BGFX_STATE_BLEND_ALPHA;
  if (source == 13) return BGFX_STATE_BLEND_FUNC(BGFX_STATE_BLEND_INV_SRC_ALPHA, BGFX_STATE_BLEND_SRC_ALPHA);
  uint64_t dst = BGFX_STATE_BLEND_ONE;
  if (destination == 13) dst = BGFX_STATE_BLEND_INV_SRC_ALPHA;
  else if (destination == 1 || (destination >= 3 && destination <= 11)) dst = BlendFactor(destination);
  const uint64_t src = source >= 1 && source <= 11 ? BlendFactor(source) : BGFX_STATE_BLEND_ONE;
  return BGFX_STATE_BLEND_FUNC(src, dst);
}

void DrawTreeVertices(const SurfaceVertex* vertices, uint32_t count, const Matrix4& world,
                      bgfx::TextureHandle texture, float alphaReference) {
  SScene& s = Scene();
  // Held effects go out before the Bind below, since submitting them afterwards would use up the
  // vertices bound for the tree.
  FlushEffects();
  if (!vertices || count == 0 || !bgfx::isValid(texture)) return;
  VertexStream::Allocation allocation;
  if (!StreamVertices(vertices, count, allocation, 0)) return;
  s.stream.Bind(allocation);
  DrawSurface(world, texture, BGFX_INVALID_HANDLE, alphaReference, true);
}

void DrawTreeMesh(const std::shared_ptr<TreeMesh>& mesh, const Matrix4& world, bgfx::TextureHandle texture,
                  bgfx::TextureHandle shadowTexture, float alphaReference, bool twoSided) {
  if (!mesh || !bgfx::isValid(texture)) return;
  bgfx::setVertexBuffer(0, mesh->vertexBuffer);
  bgfx::setIndexBuffer(mesh->indexBuffer);
  DrawSurface(world, texture, shadowTexture, alphaReference, twoSided);
}

void DrawSurface(const Matrix4& world, bgfx::TextureHandle texture, bgfx::TextureHandle shadowTexture,
                 float alphaReference, bool twoSided) {
  SScene& s = Scene();
  FlushEffects();
  bgfx::setTransform(&world);
  // During the shadow pass the same call submits the geometry as a caster and stops, so nothing
  // reaches the world view.
  if (bgfx_shadow::IsPassActive()) {
    bgfx_shadow::SubmitCaster(texture, BGFX_INVALID_HANDLE, alphaReference, twoSided ? 0 : BGFX_STATE_CULL_CW,
                              false);
    return;
  }
  // Seen through, a surface first lays its depth and then blends its colour only where it is the nearest:
  // a leaf card behind another one, drawn later, does not cover it, and the cards do not pile up.
  const bool blocker = bgfx::isValid(s.blocker);
  const uint64_t cull = twoSided ? 0 : BGFX_STATE_CULL_CW;
  // The first pass has already stored the nearest depth, so EQUAL lets just that surface through.
  // It relies on both passes computing identical depths, which the shared program, transform and
  // vertices provide.
  const uint64_t depthTest = blocker ? BGFX_STATE_DEPTH_TEST_EQUAL : BGFX_STATE_DEPTH_TEST_LEQUAL;
  bgfx::setTexture(0, s.backdropSampler, texture, 0);
  if (blocker) {
    const float vector[4] = {alphaReference, 1.0f, 0.0f, 0.0f};
    bgfx::setUniform(s.foliage, vector);
    // No colour write is set, so this pass changes depth alone.
    bgfx::setState(BGFX_STATE_MSAA | BGFX_STATE_WRITE_Z | cull | BGFX_STATE_DEPTH_TEST_LEQUAL);
    // Discarding the state alone keeps the vertex and index buffers, transform and texture bound
    // for the second submit; the default flags would drop them after this one.
    bgfx::submit(kWorldView, s.surface, 0, BGFX_DISCARD_STATE);
  }
  bgfx_shadow::BindShadowForDraw(true, kWorldView);
  const float* fog = bgfx_terrain::GetFogParameters();
  const float vector[4] = {alphaReference, 0.0f, fog[0], fog[1]};
  bgfx::setUniform(s.foliage, vector);
  bgfx::setUniform(s.surfaceFog, bgfx_terrain::GetFogColor());
  bgfx::setUniform(s.surfaceBlocker, s.blockerVector);
  bgfx::setTexture(2, s.surfaceBlockerSampler, blocker ? s.blocker : s.white,
                   BGFX_SAMPLER_U_CLAMP | BGFX_SAMPLER_V_CLAMP);
  bgfx::setTexture(1, s.surfaceShadow, bgfx::isValid(shadowTexture) ? shadowTexture : s.white, 0);
  // With a blocker the depth is already laid, so the pass blends and leaves depth alone; without
  // one it writes colour and depth together.
  bgfx::setState((blocker ? BGFX_STATE_BLEND_ALPHA : BGFX_STATE_WRITE_Z) | depthTest | BGFX_STATE_MSAA |
                 kColourWrite | cull);
  bgfx::submit(kWorldView, s.surface);
}

void DrawWater(const std::shared_ptr<WaterPatch>& patch, bgfx::TextureHandle texture, float a, float b) {
  SScene& s = Scene();
  FlushEffects();
  if (!patch || !bgfx::isValid(texture) || !bgfx::isValid(s.water)) return;
  const float* fog = bgfx_terrain::GetFogParameters();
  const float surface[4] = {a, b, fog[0], fog[1]};
  bgfx::setUniform(s.waterSurface, surface);
  bgfx::setUniform(s.waterFog, bgfx_terrain::GetFogColor());
  bgfx::setTexture(0, s.waterSampler, texture, 0);
  // No transform is set, so bgfx uses the identity matrix and the patch's vertices must already be
  // in world space. With no index buffer either, they are drawn as a plain triangle list.
  bgfx::setVertexBuffer(0, patch->vertexBuffer);
  bgfx::setState(BGFX_STATE_BLEND_ALPHA | kColourWrite | BGFX_STATE_DEPTH_TEST_LEQUAL);
  bgfx::submit(kWorldView, s.water);
}

// The setting lasts until the next call or Shutdown and sends DrawSurface through its two passes.
// An invalid texture switches it off, with 0 in the third component telling the shader so. The
// texture must stay alive while it is set.
void SetBlocker(bgfx::TextureHandle texture, float uScale, float vScale) {
  SScene& s = Scene();
  s.blocker = texture;
  s.blockerVector[0] = uScale;
  s.blockerVector[1] = vScale;
  s.blockerVector[2] = bgfx::isValid(texture) ? 1.0f : 0.0f;
  s.blockerVector[3] = 0.0f;
}

}  // namespace quorvan::bgfx_scene
