/*
 * Draws indexed triangle meshes, with vertices from a static buffer, from CPU memory or skinned
 * through a palette. CreateMesh only copies data, and the first DrawMesh creates the GPU buffers.
 * A frame runs BeginFrame, then draws, some between BeginScene and EndScene, then EndFrame, which
 * uploads the pooled vertices and the palette. Module() holds the shared programs, lights, blocker
 * and current state. DrawMesh takes its lighting from the MeshState it is given, usually prepared
 * by BuildLightingUniforms, but reads point lights and blocker from the module.
 */
#include "render/modules/MeshModule.h"

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>

#include "render/VertexStream.h"
#include "render/modules/ModuleCommon.h"
#include "render/modules/ShadowModule.h"
#include "render/modules/SkinModule.h"
#include "render/modules/TerrainModule.h"
#include "render/shaders/WorldShaders.h"

namespace quorvan::bgfx_mesh {

namespace {

namespace ws = world_shaders;
using render_modules::Destroy;

// Bytes left free in the transient buffer for its other users; beyond that, mesh vertices go to
// the stream's pool.
constexpr uint32_t kStreamReserve = 2u << 20;
constexpr uint64_t kClamp = BGFX_SAMPLER_U_CLAMP | BGFX_SAMPLER_V_CLAMP;

struct SMesh {
  bgfx::VertexLayout plainLayout, twoSetLayout, skinnedLayout;
  bgfx::ProgramHandle plain = BGFX_INVALID_HANDLE, twoSets = BGFX_INVALID_HANDLE, skinned = BGFX_INVALID_HANDLE;
  bgfx::UniformHandle diffuseSampler = BGFX_INVALID_HANDLE, opacitySampler = BGFX_INVALID_HANDLE,
                      fog = BGFX_INVALID_HANDLE, parameters = BGFX_INVALID_HANDLE, material = BGFX_INVALID_HANDLE,
                      color = BGFX_INVALID_HANDLE, specularSampler = BGFX_INVALID_HANDLE,
                      blockerVector = BGFX_INVALID_HANDLE, blockerSampler = BGFX_INVALID_HANDLE,
                      lighting = BGFX_INVALID_HANDLE, pointLights = BGFX_INVALID_HANDLE;
  bgfx::TextureHandle white = BGFX_INVALID_HANDLE;
  MeshState state;
  Material currentMaterial;
  SLightRecord background{}, character{};
  float pointLightBlock[6][4] = {};
  bgfx::TextureHandle blocker = BGFX_INVALID_HANDLE;
  float blockerScale[2] = {};
  float blockerEnabled = 0.0f;
  bool sceneOpen = false;
  // Keeps only the layout's address, so the stream can exist before Initialize fills the layout
  // in. The stride is read at each allocation.
  VertexStream stream{&plainLayout};
  // Vertices already uploaded in this scene, keyed by mesh and source address. The contents are
  // not compared, so the source array must not change between draws of one scene.
  std::map<std::pair<const Mesh*, const void*>, VertexStream::Allocation> uploads;
  // Every mesh draw sets these the same way while the lights stay: set once for a view's run of draws.
  render_modules::THeldUniform<24> heldLighting, heldPointLights;
  render_modules::THeldUniform<4> heldFog;
  // The parts of a model, and the models of a crowd, mostly draw with the same of these one after another.
  render_modules::THeldUniform<4> heldParameters, heldMaterial, heldColor, heldBlocker;
  // The point lights change a few times a frame at most: a view whose held block was set under the current
  // serial holds them already, and its draws skip even the comparison.
  uint32_t pointLightsSerial = 1;
  // Zero means that a view holds no lights. The serial starts at 1 and skips 0, so a fresh entry
  // never matches it.
  std::array<uint32_t, bgfx::kMaxViews> pointLightsHeldSerial{};
};

// Inlined: every draw reaches it several times.
[[gnu::always_inline]] inline SMesh& Module() {
  static SMesh module;
  return module;
}

void MovePointLightsSerial(SMesh& m) {
  if (++m.pointLightsSerial != 0) return;
  // The serial came round: no view holds the lights any more.
  m.pointLightsHeldSerial.fill(0);
  m.pointLightsSerial = 1;
}

// Every view's held values are set again by its next mesh draw.
void ForgetSharedValues() {
  SMesh& m = Module();
  m.heldLighting.Forget();
  m.heldPointLights.Forget();
  m.heldFog.Forget();
  m.heldParameters.Forget();
  m.heldMaterial.Forget();
  m.heldColor.Forget();
  m.heldBlocker.Forget();
  // Forgetting heldPointLights is not enough: a view whose serial still matched would skip the Set
  // call and draw without the lights being set again.
  MovePointLightsSerial(m);
}

// Creates the GPU buffers at the first draw and then drops the CPU copies. When a creation fails
// the copy is kept, so the next draw tries again. A mesh made without vertices gets only its index
// buffer.
bool EnsureBuffers(Mesh& mesh) {
  if (!bgfx::isValid(mesh.indexBuffer)) {
    mesh.indexBuffer = bgfx::createIndexBuffer(
        bgfx::copy(mesh.indices.data(), uint32_t(mesh.indices.size() * sizeof(uint16_t))));
    if (!bgfx::isValid(mesh.indexBuffer)) return false;
    // Swapping with an empty temporary gives the memory back, whereas clear() would keep the
    // capacity.
    std::vector<uint16_t>().swap(mesh.indices);
  }
  if (!mesh.vertices.empty()) {
    mesh.vertexBuffer = bgfx::createVertexBuffer(bgfx::copy(mesh.vertices.data(), uint32_t(mesh.vertices.size())),
                                                 GetVertexLayout(mesh.type));
    if (!bgfx::isValid(mesh.vertexBuffer)) return false;
    std::vector<uint8_t>().swap(mesh.vertices);
  }
  return true;
}

// Copies the caller's vertices into the stream. Inside a scene, draws on view 3 of the same mesh
// and array share one copy; elsewhere each call uploads again.
bool UploadDynamicVertices(const Mesh& mesh, const void* vertices, bgfx::ViewId view,
                           VertexStream::Allocation& allocation) {
  SMesh& m = Module();
  const bool cacheable = m.sceneOpen && view == 3;
  const auto key = std::make_pair(&mesh, vertices);
  if (cacheable) {
    auto it = m.uploads.find(key);
    if (it != m.uploads.end()) {
      allocation = it->second;
      return true;
    }
  }
  void* out = m.stream.Allocate(mesh.vertexCount, allocation, kStreamReserve);
  if (!out) return false;
  // CPU vertices are in the 32-byte plain layout whatever the mesh's type, which is why DrawMesh
  // pairs them with the plain program.
  std::memcpy(out, vertices, size_t(mesh.vertexCount) * 32);
  if (cacheable) m.uploads[key] = allocation;
  return true;
}

}  // namespace

Mesh::~Mesh() {
  // Without a valid plain program the module is not running, so a mesh that outlives Shutdown
  // leaves its handles alone.
  if (!bgfx::isValid(Module().plain)) return;
  Destroy(vertexBuffer);
  Destroy(indexBuffer);
}

// The strides are 32 bytes for plain and 40 for the two others. CreateMesh repeats these numbers,
// so a change of layout must be made in both places. An unknown type counts as plain.
const bgfx::VertexLayout& GetVertexLayout(int32_t type) {
  if (type == MESH_TWO_SETS) return Module().twoSetLayout;
  if (type == MESH_SKINNED) return Module().skinnedLayout;
  return Module().plainLayout;
}

bool Initialize() {
  SMesh& m = Module();
  using A = bgfx::Attrib;
  using T = bgfx::AttribType;
  m.plainLayout.begin().add(A::Position, 3, T::Float).add(A::Normal, 3, T::Float).add(A::TexCoord0, 2, T::Float).end();
  m.twoSetLayout.begin()
      .add(A::Position, 3, T::Float)
      .add(A::Normal, 3, T::Float)
      .add(A::TexCoord0, 2, T::Float)
      .add(A::TexCoord1, 2, T::Float)
      .end();
  bgfx::ShaderHandle plainVs = render_modules::CreateShader({ws::kHeader, ws::kSkinning, ws::kMeshVertex});
  bgfx::ShaderHandle twoSetVs = render_modules::CreateShader({ws::kHeader, "#define TWO_SETS\n", ws::kSkinning, ws::kMeshVertex});
  bgfx::ShaderHandle fs = render_modules::CreateShader({ws::kHeader, ws::kFog, ws::kShadowReceiver, ws::kMeshFragment});
  // The false argument leaves the shaders to this function, because the fragment shader is shared
  // by up to three programs. They are destroyed below, once each program holds its own reference.
  if (bgfx::isValid(plainVs) && bgfx::isValid(fs)) m.plain = bgfx::createProgram(plainVs, fs, false);
  if (bgfx::isValid(twoSetVs) && bgfx::isValid(fs)) m.twoSets = bgfx::createProgram(twoSetVs, fs, false);
  bgfx_skin::Initialize();
  if (bgfx_skin::IsAvailable() && bgfx::isValid(fs)) {
    // Position 12, weights 4, indices 4, normal 12 and texture coordinates 8 bytes make 40.
    // Weights are normalised, so 255 reads as 1.0; indices keep their integer values.
    m.skinnedLayout.begin()
        .add(A::Position, 3, T::Float)
        .add(A::Weight, 4, T::Uint8, true)
        .add(A::Indices, 4, T::Uint8, false, true)
        .add(A::Normal, 3, T::Float)
        .add(A::TexCoord0, 2, T::Float)
        .end();
    bgfx::ShaderHandle skinnedVs = render_modules::CreateShader({ws::kHeader, "#define SKINNED\n", ws::kSkinning, ws::kMeshVertex});
    if (bgfx::isValid(skinnedVs)) m.skinned = bgfx::createProgram(skinnedVs, fs, false);
    Destroy(skinnedVs);
  }
  Destroy(plainVs);
  Destroy(twoSetVs);
  Destroy(fs);
  if (!bgfx::isValid(m.plain) || !bgfx::isValid(m.twoSets)) return false;
  using UT = bgfx::UniformType;
  m.diffuseSampler = bgfx::createUniform("s_meshDiffuse", UT::Sampler);
  m.opacitySampler = bgfx::createUniform("s_meshOpacity", UT::Sampler);
  m.fog = bgfx::createUniform("u_meshFog", UT::Vec4);
  m.parameters = bgfx::createUniform("u_meshParameters", UT::Vec4);
  m.material = bgfx::createUniform("u_meshMaterial", UT::Vec4);
  m.color = bgfx::createUniform("u_meshColor", UT::Vec4);
  m.specularSampler = bgfx::createUniform("s_meshSpecular", UT::Sampler);
  m.blockerVector = bgfx::createUniform("u_meshBlocker", UT::Vec4);
  m.blockerSampler = bgfx::createUniform("s_meshBlocker", UT::Sampler);
  m.lighting = bgfx::createUniform("u_meshLighting", UT::Vec4, 6);
  m.pointLights = bgfx::createUniform("u_meshPointLights", UT::Vec4, 6);
  // The white texture is made only when both array uniforms exist, so the check of m.white below
  // covers those two, which the list leaves out.
  if (bgfx::isValid(m.lighting) && bgfx::isValid(m.pointLights)) m.white = render_modules::CreateWhiteTexture(0);
  bool ok = bgfx::isValid(m.white);
  for (bgfx::UniformHandle u : {m.diffuseSampler, m.opacitySampler, m.fog, m.parameters, m.material, m.color,
                                m.specularSampler, m.blockerVector, m.blockerSampler})
    ok = ok && bgfx::isValid(u);
  return ok;
}

// Returns the module to its initial state. The upload records go before the stream because they
// name its buffers, and the held values are forgotten before their uniforms are destroyed.
void Shutdown() {
  SMesh& m = Module();
  m.sceneOpen = false;
  m.uploads.clear();
  ForgetSharedValues();
  bgfx_skin::EndScene();
  m.stream.Release();
  bgfx_skin::Shutdown();
  Destroy(m.skinned);
  Destroy(m.lighting);
  Destroy(m.pointLights);
  std::memset(m.pointLightBlock, 0, sizeof(m.pointLightBlock));
  m.state = MeshState{};
  m.currentMaterial = Material{};
  m.background = SLightRecord{};
  m.character = SLightRecord{};
  for (bgfx::UniformHandle* u : {&m.diffuseSampler, &m.opacitySampler, &m.fog, &m.parameters, &m.material, &m.color,
                                 &m.specularSampler, &m.blockerVector, &m.blockerSampler})
    Destroy(*u);
  Destroy(m.white);
  Destroy(m.plain);
  Destroy(m.twoSets);
  // The blocker texture belongs to whoever set it, so only the handle is dropped.
  m.blocker = BGFX_INVALID_HANDLE;
  m.blockerScale[0] = m.blockerScale[1] = 0.0f;
  m.blockerEnabled = 0.0f;
}

void BeginFrame() {
  ForgetSharedValues();
  Module().stream.BeginFrame();
  bgfx_skin::BeginFrame();
}

void BeginScene() {
  Module().sceneOpen = true;
  bgfx_skin::BeginScene();
}

void EndScene() {
  Module().sceneOpen = false;
  // The records must not reach the next frame, where the stream hands the same ranges out again.
  Module().uploads.clear();
  bgfx_skin::EndScene();
}

void EndFrame() {
  ForgetSharedValues();
  Module().stream.EndFrame();
  bgfx_skin::UploadPalette();
}

// Copies indices and vertices, so the caller may free its arrays. Null vertices make a mesh that
// has to be drawn with CPU vertices. Returns null on empty input or before the module is ready.
std::shared_ptr<Mesh> CreateMesh(const uint16_t* indices, uint32_t indexCount, const void* vertices,
                                 uint32_t vertexCount, int32_t type) {
  if (!indices || indexCount == 0 || vertexCount == 0 || !bgfx::isValid(Module().plain)) return {};
  const uint64_t stride = type == MESH_TWO_SETS || type == MESH_SKINNED ? 40 : 32;
  // Byte sizes are later passed as 32-bit values. At 40 bytes, 107374182 vertices take 4294967280
  // bytes and pass, while one more does not; the index limit does the same for two-byte indices.
  if (stride * vertexCount > 0xFFFFFFFFull || indexCount > 0x7FFFFFFFu) return {};
  auto mesh = std::make_shared<Mesh>();
  mesh->indices.assign(indices, indices + indexCount);
  if (vertices) {
    const auto* bytes = static_cast<const uint8_t*>(vertices);
    mesh->vertices.assign(bytes, bytes + stride * vertexCount);
  }
  mesh->vertexCount = vertexCount;
  mesh->indexCount = indexCount;
  mesh->type = type;
  return mesh;
}

// Draws the parts in order with one transform and returns the triangles of the colour pass. It
// returns 0 both when it refuses the draw and in the shadow pass, so 0 does not by itself mean
// failure.
uint32_t DrawMesh(const std::shared_ptr<Mesh>& mesh, const void* cpuVertices, const Matrix4& world,
                  const MeshPart* parts, uint32_t partCount, const MeshState& state, bgfx::ViewId view,
                  uint64_t paletteWord) {
  SMesh& m = Module();
  if (!mesh || !parts || partCount == 0 || !bgfx::isValid(m.plain)) return 0;
  const bgfx_skin::PalettePlacement palette = bgfx_skin::PalettePlacement::Unpack(paletteWord);
  const bool skinnedDraw = palette.IsValid();
  // A valid palette needs a skinned mesh and its static vertices. Without a palette, a skinned
  // mesh can only be drawn from vertices already posed on the CPU.
  if (skinnedDraw && (mesh->type != MESH_SKINNED || cpuVertices)) return 0;
  if (!skinnedDraw && mesh->type == MESH_SKINNED && !cpuVertices) return 0;
  if (!EnsureBuffers(*mesh)) return 0;
  VertexStream::Allocation allocation;
  bgfx::ProgramHandle program = m.plain;
  if (cpuVertices) {
    if (!UploadDynamicVertices(*mesh, cpuVertices, view, allocation)) return 0;
  } else {
    if (!bgfx::isValid(mesh->vertexBuffer)) return 0;
    if (mesh->type == MESH_TWO_SETS) program = m.twoSets;
  }
  if (skinnedDraw) program = m.skinned;
  const bool shadowPass = bgfx_shadow::IsPassActive();
  // The shadow pass submits through the shadow module, so a missing colour program does not stop a
  // caster.
  if (!bgfx::isValid(program) && !shadowPass) return 0;

  // The matrix is stored once, and the returned index lets each part refer to it without another
  // copy.
  const uint32_t transform = bgfx::setTransform(&world);
  // Subtracting avoids the overflow that firstIndex + indexCount could have. With 300 indices, a
  // part of 20 from 290 fails because only 10 remain. Bad or empty parts are skipped and the rest
  // still draw.
  const auto inRange = [&mesh](const MeshPart& part) {
    return part.indexCount != 0 && part.firstIndex <= mesh->indexCount &&
           part.indexCount <= mesh->indexCount - part.firstIndex;
  };
  // A submit discards the bound buffers and transform, so this runs again before each one.
  const auto bindGeometry = [&](const MeshPart& part) {
    if (cpuVertices) m.stream.Bind(allocation);
    else bgfx::setVertexBuffer(0, mesh->vertexBuffer);
    bgfx::setTransform(transform);
    bgfx::setIndexBuffer(mesh->indexBuffer, part.firstIndex, part.indexCount);
    if (skinnedDraw) bgfx_skin::BindPaletteTexture(palette, &world, transform);
  };
  const auto opacityOf = [&state](const MeshPart& part) {
    return state.opacityTextures ? part.opacity : bgfx::TextureHandle BGFX_INVALID_HANDLE;
  };

  // A caster needs its geometry, its textures for the alpha test and nothing of the colour pass.
  if (shadowPass) {
    for (uint32_t i = 0; i < partCount; ++i) {
      const MeshPart& part = parts[i];
      if (!inRange(part)) continue;
      bindGeometry(part);
      const bgfx::TextureHandle opacity = opacityOf(part);
      // A negative reference becomes 0.33 for parts with an opacity texture, so that they are
      // still cut out in the shadow. Other references pass unchanged.
      const float reference = bgfx::isValid(opacity) && state.alphaReference < 0.0f ? 0.33f : state.alphaReference;
      bgfx_shadow::SubmitCaster(part.diffuse, opacity, reference, 0, skinnedDraw);
    }
    return 0;
  }

  // The offscreen view draws with zero fog parameters, zero point lights, no blocker and shadows
  // switched off.
  const bool offscreen = view == kOffscreenView;
  const float* fog = bgfx_terrain::GetFogParameters();
  const float parameters[4] = {offscreen ? 0.0f : fog[0], offscreen ? 0.0f : fog[1], state.alphaReference,
                               state.opacity};
  // If both flags are set, clockwise wins. Two-sided parts ignore the result.
  const uint64_t cull = state.cullClockwise          ? BGFX_STATE_CULL_CW
                        : state.cullCounterClockwise ? BGFX_STATE_CULL_CCW
                                                     : 0;
  const bool blockerActive = !offscreen && bgfx::isValid(m.blocker);
  uint64_t base = BGFX_STATE_MSAA | BGFX_STATE_WRITE_RGB | BGFX_STATE_WRITE_A | BGFX_STATE_DEPTH_TEST_LEQUAL;
  // With a blocker the pass below has already written the depth, so the colour pass leaves it
  // alone.
  if (state.depthWrite && !blockerActive) base |= BGFX_STATE_WRITE_Z;
  const uint64_t blend = blockerActive ? BGFX_STATE_BLEND_ALPHA : state.blend;
  const float color[4] = {state.color[0], state.color[1], state.color[2], float(state.colorMode)};
  static const float kZeroBlock[6][4] = {};
  static const float kZero[4] = {};
  const float blockerVector[4] = {m.blockerScale[0], m.blockerScale[1], m.blockerEnabled, 0.0f};

  // A see-through object is blended without writing depth; its depth is laid first, so that its colour
  // lands only where it is the object's nearest surface and its back and inner faces stay hidden.
  if (blockerActive) {
    for (uint32_t i = 0; i < partCount; ++i) {
      const MeshPart& part = parts[i];
      if (!inRange(part)) continue;
      bindGeometry(part);
      const bgfx::TextureHandle opacity = opacityOf(part);
      m.heldParameters.Set(m.parameters, view, parameters);
      m.heldBlocker.Set(m.blockerVector, view, kZero);
      bgfx::setTexture(0, m.diffuseSampler, bgfx::isValid(part.diffuse) ? part.diffuse : m.white);
      bgfx::setTexture(1, m.opacitySampler, bgfx::isValid(opacity) ? opacity : m.white);
      // Writes depth only. It uses the same program, transform and alpha reference as the colour
      // pass, because the equal test there needs exactly the same depths and the same cut-out
      // pixels.
      bgfx::setState(BGFX_STATE_MSAA | BGFX_STATE_WRITE_Z | BGFX_STATE_DEPTH_TEST_LEQUAL |
                     (part.twoSided ? 0 : cull));
      bgfx::submit(view, program);
    }
    // The depth test is one value inside a bit field, so the old one is cleared first; combining
    // both bits would select a different test.
    base = (base & ~BGFX_STATE_DEPTH_TEST_MASK) | BGFX_STATE_DEPTH_TEST_EQUAL;
  }

  uint32_t triangles = 0;
  for (uint32_t i = 0; i < partCount; ++i) {
    const MeshPart& part = parts[i];
    if (!inRange(part)) continue;
    bindGeometry(part);
    const bgfx::TextureHandle opacity = opacityOf(part);
    bgfx_shadow::BindShadowForDraw(!offscreen, view);
    m.heldLighting.Set(m.lighting, view, &state.lighting[0][0]);
    // One serial per view is enough, as the view alone decides between the zero block and the real
    // lights. A view number past the array always takes the comparing path.
    if (view >= m.pointLightsHeldSerial.size() || m.pointLightsHeldSerial[view] != m.pointLightsSerial) {
      m.heldPointLights.Set(m.pointLights, view, offscreen ? &kZeroBlock[0][0] : &m.pointLightBlock[0][0]);
      if (view < m.pointLightsHeldSerial.size()) m.pointLightsHeldSerial[view] = m.pointLightsSerial;
    }
    m.heldFog.Set(m.fog, view, bgfx_terrain::GetFogColor());
    m.heldParameters.Set(m.parameters, view, parameters);
    // Either the part or the state can ask for the override, which replaces texture, value and
    // both extra numbers together, even when the override texture is invalid.
    const bool useState = part.useStateSpecular || state.specularOverride;
    const bgfx::TextureHandle specular = useState ? state.specularTextureOverride : part.specular;
    const float specularValue = useState ? state.specularValueOverride : part.specularValue;
    const float z = useState ? state.specularExtraOverride : part.materialZ;
    const float w = useState ? state.specularExtraOverride : part.materialW;
    // The specular value counts only for opaque draws with a texture. After SetOpacity with 0.5
    // the blend is nonzero, so the value sent is 0.
    const bool sphereMap = bgfx::isValid(specular) && !blockerActive && state.blend == 0;
    const float material[4] = {part.materialFlag ? 1.0f : 0.0f, sphereMap ? specularValue : 0.0f, z, w};
    m.heldMaterial.Set(m.material, view, material);
    m.heldColor.Set(m.color, view, color);
    m.heldBlocker.Set(m.blockerVector, view, blockerActive ? blockerVector : kZero);
    bgfx::setTexture(0, m.diffuseSampler, bgfx::isValid(part.diffuse) ? part.diffuse : m.white);
    bgfx::setTexture(1, m.opacitySampler, bgfx::isValid(opacity) ? opacity : m.white);
    // Explicit 0 flags replace the sampling flags the texture was created with.
    bgfx::setTexture(2, m.specularSampler, bgfx::isValid(specular) ? specular : m.white, 0);
    bgfx::setTexture(3, m.blockerSampler, blockerActive ? m.blocker : m.white, kClamp);
    bgfx::setState(blend | base | (part.twoSided ? 0 : cull));
    bgfx::submit(view, program);
    // Indices form triangle lists, so 36 count as 12 triangles. The depth pass above is not
    // counted.
    triangles += part.indexCount / 3;
  }
  return triangles;
}

// Points at the live state. Changes to it reach a draw only through the copy BuildLightingUniforms
// makes, as DrawMesh uses the state it is passed.
MeshState* GetMeshState() { return &Module().state; }

// The caller provides the storage for the old state, which must not be null. Nested pushes need a
// separate one each and are popped in reverse order.
MeshState* PushMeshState(MeshState* saved, const MeshState& state) {
  *saved = Module().state;
  Module().state = state;
  return saved;
}

void PopMeshState(const MeshState& saved) { Module().state = saved; }
Material* GetMaterial() { return &Module().currentMaterial; }
void SetMaterial(const Material& material) { Module().currentMaterial = material; }
void SetBackgroundLighting(const SLightRecord& light) { Module().background = light; }
void SetCharacterLighting(const SLightRecord& light) { Module().character = light; }

// Returns a copy of the current state with the lighting rows filled in: 0 to 2 from the background
// light, 3 from the material, 4 and 5 from the character light. A light whose type is not 3, or a
// character light not asked for, leaves its rows as the state had them. Set lights and material
// first, since later changes do not reach the copy.
MeshState BuildLightingUniforms(bool withCharacterLight) {
  const SMesh& m = Module();
  MeshState lit = m.state;
  const Material& mat = m.currentMaterial;
  lit.lighting[3][0] = mat.diffuse[0];
  lit.lighting[3][1] = mat.diffuse[1];
  lit.lighting[3][2] = mat.diffuse[2];
  lit.lighting[3][3] = 0.0f;
  const SLightRecord& bg = m.background;
  if (bg.type == 3) {
    const float direction[3] = {bg.direction.x, bg.direction.y, bg.direction.z};
    const float specular[3] = {bg.specular.r, bg.specular.g, bg.specular.b};
    const float diffuse[3] = {bg.diffuse.r, bg.diffuse.g, bg.diffuse.b};
    for (int i = 0; i < 3; ++i) {
      // Negated, so the stored vector points towards the light.
      lit.lighting[0][i] = -direction[i];
      // With specular 0.3, ambient 0.5 and emissive 0.1 this gives (0.3 + 0.5) * 0.5 + 0.1 = 0.5.
      // The result is not clamped.
      lit.lighting[1][i] = (specular[i] + 0.5f) * mat.ambient[i] + mat.emissive[i];
      lit.lighting[2][i] = diffuse[i] * 0.5f;
    }
    lit.lighting[0][3] = lit.lighting[1][3] = lit.lighting[2][3] = 0.0f;
  }
  const SLightRecord& ch = m.character;
  if (withCharacterLight && ch.type == 3) {
    const float direction[3] = {ch.direction.x, ch.direction.y, ch.direction.z};
    const float diffuse[3] = {ch.diffuse.r, ch.diffuse.g, ch.diffuse.b};
    for (int i = 0; i < 3; ++i) {
      lit.lighting[4][i] = -direction[i];
      // Unlike the background's diffuse colour, this one is not halved.
      lit.lighting[5][i] = diffuse[i];
    }
    lit.lighting[4][3] = lit.lighting[5][3] = 0.0f;
  }
  return lit;
}

void SetOpacity(MeshState* state, float opacity) {
  // Written as a negated comparison so that NaN is turned away too. At 1 or more the state is
  // untouched, including any blend set earlier.
  if (!state || !(opacity < 1.0f)) return;
  state->blend = BGFX_STATE_BLEND_ALPHA;
  // Rounds to the steps of an 8-bit alpha: 0.5 becomes 128 and is stored as 128/255, about 0.502.
  // Negative values become 0.
  const uint32_t q = opacity <= 0.0f ? 0u : uint32_t(uint8_t(uint32_t(opacity * 255.0f + 0.5f)));
  state->opacity = float(q) / 255.0f;
}

// Stays in force for all later draws outside the offscreen view until it is set again; an invalid
// handle turns it off. The texture must stay alive meanwhile.
void SetBlocker(bgfx::TextureHandle texture, float uScale, float vScale) {
  SMesh& m = Module();
  m.blocker = texture;
  m.blockerScale[0] = uScale;
  m.blockerScale[1] = vScale;
  m.blockerEnabled = bgfx::isValid(texture) ? 1.0f : 0.0f;
}

void SetPointLights(const float block[6][4]) {
  SMesh& m = Module();
  std::memcpy(m.pointLightBlock, block, sizeof(float) * 24);
  // Without a new serial, views that already hold the old lights would keep drawing with them.
  MovePointLightsSerial(m);
}

// Together with SetPointLights this lets a caller save the block, change it and put it back.
void GetPointLights(float block[6][4]) { std::memcpy(block, Module().pointLightBlock, sizeof(float) * 24); }

// Both are needed: the skinned program built here and the shadow module's own caster.
bool IsSkinnedShadowAvailable() {
  return bgfx::isValid(Module().skinned) && bgfx_shadow::IsSkinnedCasterAvailable();
}

uint8_t ColorToByte(float value) {
  // NaN fails the comparison and gives 0. With the check for 1 below, the conversion stays in
  // range, and 0.5 gives 128.
  if (!(value > 0.0f)) return 0;
  if (value >= 1.0f) return 255;
  return uint8_t(value * 255.0f + 0.5f);
}

}  // namespace quorvan::bgfx_mesh
